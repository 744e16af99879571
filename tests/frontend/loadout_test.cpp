// The loadout: the rack's capacity with and without the extra hardpoints,
// the big weapons' blocking, unloading and compaction, the stocks kept
// whole, the mission's default loadout and the pilot's counts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/system/settings.h"
#include "frontend/catalog.h"
#include "frontend/loadout.h"
#include "frontend/pilot.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "tests/frontend/menukit_fixture.h"

namespace {

// Indices into LoadoutRows, not categories: the third row, ROW4, has index 2 and hangs weapons of
// LOADOUT_CAT4.
enum : uint32_t { ROW1 = 0, ROW2 = 1, ROW4 = 2 };

// A campaign mission in the catalogue whose default loadout is 2, 1, 1,
// and the pilot on it.
class LoadoutFixture : public testing::Test {
protected:
    // The catalogue is pointed at this member, so TearDown has to put the saved catalogue back
    // before the fixture is destroyed.
    MissionCatalogEntry entry{};
    MissionCatalogState saved_catalog{};
    SettingsRecord saved_settings{};

    void SetUp() override {
        saved_catalog = MissionCatalog;
        saved_settings = Settings;
        // Campaign and mission match the pilot's stage 1 and mission 2 set below; that match is
        // what makes this the current mission when loadout_Default looks for one.
        entry.campaign = 1;
        entry.mission = 2;
        entry.header[MHDR_LOADOUT] = 2;
        entry.header[MHDR_LOADOUT + 1] = 1;
        entry.header[MHDR_LOADOUT + 2] = 1;
        MissionCatalog = MissionCatalogState{};
        MissionCatalog.entries = &entry;
        MissionCatalog.filled = 1;
        GameMode = GameModeFlags{};
        Pilot = PilotRecord{};
        Pilot.stage = 1;
        Pilot.mission = 2;
        Loadout = LoadoutState{};
        Loadout.hovered = -1;
        Game = GameRecord{};
    }
    void TearDown() override {
        MissionCatalog = saved_catalog;
        Settings = saved_settings;
        Pilot = PilotRecord{};
        Loadout = LoadoutState{};
    }
    // The rack empty, and these stocks in the campaign.
    static void stocks(uint32_t a, uint32_t b, uint32_t c, uint32_t extra = 0) {
        Pilot.campaign.stocks[0] = a, Pilot.campaign.stocks[1] = b, Pilot.campaign.stocks[2] = c;
        // With nothing in the pilot's loadout, loadout_Setup hangs nothing and the whole amount
        // stays in stock.
        Pilot.loadout[0] = Pilot.loadout[1] = Pilot.loadout[2] = 0;
        Loadout.extra = 0;
        loadout_Setup();
        // The extras are switched on after the setup and through loadout_SetExtra, which also
        // writes Settings.extra_hardpoints; TearDown restores the saved settings.
        if (extra) loadout_SetExtra(1);
    }
    // Loads until a load is refused and returns how many went on. The refusal may come from a full
    // rack or an empty stock, so a test of capacity needs more stock than the rack can take.
    static uint32_t fill(uint32_t row) {
        uint32_t n = 0;
        while (loadout_LoadOne(row)) n++;
        return n;
    }
    // Tells three states apart: a weapon's category, 0xFF for a free pylon, and 0 for one that
    // holds no weapon but is blocked by a bomb, since a blocked pylon counts as occupied with
    // category 0.
    static uint32_t hung_on(uint32_t i) {
        return LoadoutHardpoints[i].occupied ? LoadoutHardpoints[i].category : 0xFF;
    }
};

using LoadoutRack = LoadoutFixture;
using LoadoutStock = LoadoutFixture;

TEST_F(LoadoutRack, CapacityOfEachCategoryWithAndWithoutExtraHardpoints) {
    // A stock of 40 is well above the largest capacity of 16, so it is the rack that ends each
    // fill. With 16 loaded, 24 stay in stock and loading is still refused.
    const struct {
        uint32_t extra, row, most;
    } cases[] = {{0, ROW1, 8}, {0, ROW2, 6}, {0, ROW4, 2}, {1, ROW1, 16}, {1, ROW2, 14}, {1, ROW4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "extra " << c.extra << " row " << c.row);
        stocks(40, 40, 40, c.extra);
        EXPECT_EQ(fill(c.row), c.most);
        EXPECT_EQ(LoadoutRows[c.row].loaded, c.most);
        EXPECT_EQ(LoadoutRows[c.row].stock, 40 - c.most);
        EXPECT_FALSE(loadout_CanLoad(c.row));
        EXPECT_TRUE(loadout_CanUnload(c.row));
    }
}

TEST_F(LoadoutRack, BigWeaponsBlockTheirNeighboursWithoutExtraHardpoints) {
    // Without extras missiles use pylons 0 to 7, rockets 2 to 7 and bombs 8 and 9. A bomb on 8
    // blocks 4 and 5, one on 9 blocks 6 and 7, and a weapon on a blocked pair keeps its bomb off.
    // So one bomb leaves 2, 3, 6 and 7 for rockets, and six missiles on 0 to 5 leave only the bomb
    // on 9.
    const struct {
        const char* what;
        uint32_t first_row, first_count;
        uint32_t then_row, then_most;
    } cases[] = {
        {"two bombs leave four pylons for missiles", ROW4, 2, ROW1, 4},
        {"two bombs leave two pylons for rockets", ROW4, 2, ROW2, 2},
        {"one bomb leaves four for rockets", ROW4, 1, ROW2, 4},
        {"missiles on 4 and 5 leave one bomb", ROW1, 6, ROW4, 1},
        {"missiles on 4 to 7 leave no bomb", ROW1, 8, ROW4, 0},
        {"rockets on every inner pylon leave no bomb", ROW2, 6, ROW4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stocks(40, 40, 40);
        for (uint32_t i = 0; i < c.first_count; i++) ASSERT_TRUE(loadout_LoadOne(c.first_row));
        EXPECT_EQ(fill(c.then_row), c.then_most);
    }
}

TEST_F(LoadoutRack, UnloadTakesTheHighestAndCompactsOnce) {
    stocks(10, 10, 10);
    ASSERT_TRUE(loadout_LoadOne(ROW1));  // 0
    ASSERT_TRUE(loadout_LoadOne(ROW1));  // 1
    ASSERT_TRUE(loadout_LoadOne(ROW2));  // 2
    ASSERT_TRUE(loadout_LoadOne(ROW2));  // 3
    // Pylons 2 and 3 are taken by the second row, so this one lands above them and leaves
    // something to move down later.
    ASSERT_TRUE(loadout_LoadOne(ROW1));  // 4
    ASSERT_EQ(hung_on(4), LOADOUT_CAT1);
    // Takes the rocket on 3, the higher of the two, and the missile on 4 then slides into the gap.
    // The move must not touch the counts: the rockets' stock goes 10, 9, 8 and back to 9, and the
    // missiles stay at 3 loaded.
    ASSERT_TRUE(loadout_UnloadOne(ROW2));
    EXPECT_EQ(hung_on(2), LOADOUT_CAT2);
    EXPECT_EQ(hung_on(3), LOADOUT_CAT1);  // moved down from 4
    EXPECT_EQ(hung_on(4), 0xFFu);
    EXPECT_EQ(LoadoutRows[ROW2].loaded, 1u);
    EXPECT_EQ(LoadoutRows[ROW2].stock, 9u);  // one back, not two
    EXPECT_EQ(LoadoutRows[ROW1].loaded, 3u);
}

TEST_F(LoadoutRack, UnloadingABombFreesItsPylons) {
    stocks(10, 10, 10);
    ASSERT_TRUE(loadout_LoadOne(ROW4));
    ASSERT_TRUE(loadout_LoadOne(ROW4));
    // The bomb on 9 goes first, which frees 6 and 7 while the one on 8 keeps its pair. Rockets
    // then fit on 2, 3, 6 and 7, the four counted at the end.
    ASSERT_TRUE(loadout_UnloadOne(ROW4));
    EXPECT_EQ(hung_on(8), LOADOUT_CAT4);
    EXPECT_EQ(hung_on(9), 0xFFu);
    EXPECT_EQ(hung_on(6), 0xFFu);
    EXPECT_EQ(hung_on(7), 0xFFu);
    EXPECT_EQ(hung_on(4), 0u);  // still blocked by the bomb on 8
    EXPECT_EQ(fill(ROW2), 4u);
}

TEST_F(LoadoutRack, SwitchingExtrasOnFreesTheBlockedPylons) {
    stocks(20, 20, 20);
    ASSERT_TRUE(loadout_LoadOne(ROW4));
    ASSERT_TRUE(loadout_LoadOne(ROW4));
    loadout_SetExtra(1);
    EXPECT_EQ(Settings.extra_hardpoints, 1);
    for (uint32_t i : {4u, 5u, 6u, 7u}) EXPECT_EQ(hung_on(i), 0xFFu) << i;
    // The same 16 as on an empty rack with extras, although two bombs were loaded before the
    // switch: with extras on, bombs take nothing from the missiles.
    EXPECT_EQ(fill(ROW1), 16u);
}

TEST_F(LoadoutStock, AnEmptyStockDisablesLoadingThoughPylonsAreFree) {
    stocks(0, 3, 0);
    EXPECT_FALSE(loadout_CanLoad(ROW1));
    EXPECT_FALSE(loadout_LoadOne(ROW1));
    EXPECT_TRUE(loadout_CanLoad(ROW2));
    EXPECT_FALSE(loadout_CanUnload(ROW2));
    EXPECT_FALSE(loadout_UnloadOne(ROW2));
    EXPECT_EQ(LoadoutRows[ROW2].stock, 3u);
    EXPECT_EQ(fill(ROW2), 3u);
    EXPECT_FALSE(loadout_CanLoad(ROW2));
    // The three rockets hang on 2, 3 and 4, so the next free pylon is 5 and the refusal above came
    // from the empty stock alone.
    EXPECT_EQ(loadout_FindHardpoint(LOADOUT_CAT2, 0), 5);  // a pylon is still free
}

TEST_F(LoadoutStock, SwitchingExtrasOffLoadsTheMissionsDefault) {
    stocks(20, 20, 20, 1);
    fill(ROW1);
    fill(ROW2);
    // Everything hung goes back to stock before the mission's 2, 1, 1 are loaded, so of 20
    // missiles 18 are left in stock whatever the rack held before.
    loadout_SetExtra(0);
    EXPECT_EQ(Settings.extra_hardpoints, 0);
    EXPECT_EQ(LoadoutRows[ROW1].loaded, 2u);
    EXPECT_EQ(LoadoutRows[ROW2].loaded, 1u);
    EXPECT_EQ(LoadoutRows[ROW4].loaded, 1u);
    EXPECT_EQ(LoadoutRows[ROW1].stock, 18u);
    EXPECT_EQ(loadout_CountHung(LOADOUT_CAT1), 2u);
    EXPECT_EQ(Loadout.hovered, -1);
}

TEST_F(LoadoutStock, DefaultWithoutAMissionEmptiesTheRack) {
    stocks(5, 5, 5);
    fill(ROW1);
    // Without entries there is no current mission. The five missiles hung above must return to
    // stock, not stay on the rack or vanish.
    MissionCatalog.entries = nullptr;
    loadout_Default();
    for (uint32_t r = 0; r < LOADOUT_ROWS; r++) {
        EXPECT_EQ(LoadoutRows[r].loaded, 0u);
        EXPECT_EQ(LoadoutRows[r].stock, 5u);
    }
}

TEST_F(LoadoutStock, SetupAndStoreKeepThePilotsWeapons) {
    // The pilot's stock does not include what is in the loadout, so each row's total is the sum of
    // the two. In the third case 1 in stock and 3 in the loadout make 4 bombs: 2 fit and 2 are
    // left. In the last case the total is held to 0xFFFF instead of wrapping, so 8 loaded leave
    // 65527.
    const struct {
        uint32_t stock[3], loadout[3];
        uint32_t loaded[3], left[3];
    } cases[] = {
        {{5, 5, 5}, {3, 2, 1}, {3, 2, 1}, {5, 5, 5}},
        {{0, 0, 0}, {20, 0, 0}, {8, 0, 0}, {12, 0, 0}},        // more than the rack holds stay in stock
        {{1, 1, 1}, {0, 0, 3}, {0, 0, 2}, {1, 1, 2}},
        {{0xFFFFFFFFu, 0, 0}, {0xFFFFFFFFu, 0, 0}, {8, 0, 0}, {0xFFFFu - 8, 0, 0}},  // a damaged file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loadout[0]);
        for (int k = 0; k < 3; k++) Pilot.campaign.stocks[k] = c.stock[k], Pilot.loadout[k] = c.loadout[k];
        Loadout.extra = 0;
        loadout_Setup();
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(LoadoutRows[k].loaded, c.loaded[k]) << k;
            EXPECT_EQ(LoadoutRows[k].stock, c.left[k]) << k;
        }
        // Storing writes both halves of each row back to the pilot, so weapons that did not fit
        // move from the loadout into the campaign stock.
        loadout_Store();
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(Pilot.loadout[k], c.loaded[k]) << k;
            EXPECT_EQ(Pilot.campaign.stocks[k], c.left[k]) << k;
        }
    }
}

TEST_F(LoadoutStock, NoWeaponIsMadeOrLostByAnySequence) {
    // The fixed seed makes a failure repeatable, and the run and step in the message say where it
    // happened.
    std::mt19937 random(47);
    for (int run = 0; run < 20; run++) {
        stocks(random() % 12, random() % 12, random() % 6, random() % 2);
        uint32_t total[LOADOUT_ROWS];
        for (uint32_t r = 0; r < LOADOUT_ROWS; r++) total[r] = LoadoutRows[r].loaded + LoadoutRows[r].stock;
        for (int step = 0; step < 200; step++) {
            const uint32_t row = random() % LOADOUT_ROWS;
            // Half the steps load and three in ten unload, so the rack tends to fill up and
            // refusals, blocking and compaction get exercised. Refused calls are fine here, hence
            // the ignored results.
            switch (random() % 10) {
                case 0: loadout_SetExtra(!Loadout.extra); break;
                case 1: loadout_Default(); break;
                case 2:
                case 3:
                case 4: loadout_UnloadOne(row); break;
                default: loadout_LoadOne(row); break;
            }
            // Every row is checked after every step, because an action on one row may move or
            // unload weapons of the others.
            for (uint32_t r = 0; r < LOADOUT_ROWS; r++) {
                ASSERT_EQ(LoadoutRows[r].loaded + LoadoutRows[r].stock, total[r]) << "run " << run << " step " << step;
                // The row's counter and the pylons are kept separately, so a compaction that moves
                // a weapon without keeping them in step shows up here.
                ASSERT_EQ(LoadoutRows[r].loaded, loadout_CountHung(LoadoutRows[r].category));
            }
        }
    }
}

// The screen over the first campaign mission, as the briefing opens it.
struct LoadoutScreen : menukit_test::KitFixture {
    GameModeFlags saved_mode{};
    void SetUp() override {
        KitFixture::SetUp();
        saved_mode = GameMode;
        GameMode = GameModeFlags{};
        // With this flag set the current mission comes from the catalogue's selection, made below,
        // and not from the pilot's stage and mission.
        GameMode.multiplayer = 1;
        Pilot = PilotRecord{};
        menu_LoadFonts();
        // Cleared first so that the build starts from an empty catalogue, whatever an earlier test
        // left in it.
        qckmis_ResetCatalog();
        qckmis_BuildCatalog();
        MissionCatalog.selected_campaign = 1;
        MissionCatalog.selected_mission = 1;
        Settings.extra_hardpoints = 0;
        Pilot.loadout[0] = 2, Pilot.loadout[1] = 1, Pilot.loadout[2] = 1;
        Pilot.campaign.stocks[0] = 6, Pilot.campaign.stocks[1] = 4, Pilot.campaign.stocks[2] = 2;
    }
    void TearDown() override {
        qckmis_ResetCatalog();
        Pilot = PilotRecord{};
        GameMode = saved_mode;
        KitFixture::TearDown();
    }
    // Ignores what update() returns, so a request to leave is seen in ModuleRunner.next and not
    // here.
    static void run(int frames) {
        for (int i = 0; i < frames; i++) {
            LoadoutModule.update();
            LoadoutModule.draw();
        }
    }
};

TEST_F(LoadoutScreen, ShowsThePilotsWeaponsAndClicksMoveThemOneAtATime) {
    ASSERT_NE(qckmis_CurrentEntry(), nullptr);
    LoadoutModule.enter();
    run(40);  // past the dissolve
    EXPECT_EQ(LoadoutRows[0].loaded, 2u);
    EXPECT_EQ(LoadoutRows[0].stock, 6u);
    menu_redraw = 1;
    uint8_t* frame = display_Lock();
    ASSERT_NE(frame, nullptr);
    Viewport.frame = frame;
    loadout_DrawScreen();
    // Compared while the frame is still locked, since the picture is read straight from it and not
    // from a present.
    menukit_test::golden_Compare(frame, Palette.rgb, "loadout_c1m1");
    display_Unlock();

    // The first row's load arrow, then the second row's unload arrow.
    const struct {
        int x, y;
        uint32_t row, loaded, stock;
    } clicks[] = {{240, 272, 0, 3, 5}, {172, 326, 1, 0, 5}};
    for (const auto& c : clicks) {
        move(c.x, c.y);
        // Frames run between the move, the press and the release so that the screen meets each of
        // them separately. The button is down for one frame, and the row has to change by exactly
        // one weapon.
        run(12);
        left_down(c.x, c.y);
        run(1);
        left_up(c.x, c.y);
        run(12);
        EXPECT_EQ(LoadoutRows[c.row].loaded, c.loaded) << c.x;
        EXPECT_EQ(LoadoutRows[c.row].stock, c.stock) << c.x;
    }
    key(VK_ESCAPE);
    run(1);
    EXPECT_EQ(ModuleRunner.next, &MisBriefModule);
    // The pilot's record is checked before leave(), so the update that handles Escape must already
    // have stored it: one missile moved on, 2 to 3 and 6 to 5, and one rocket off, 1 to 0 and 4 to
    // 5.
    EXPECT_EQ(Pilot.loadout[0], 3u);
    EXPECT_EQ(Pilot.campaign.stocks[0], 5u);
    EXPECT_EQ(Pilot.loadout[1], 0u);
    EXPECT_EQ(Pilot.campaign.stocks[1], 5u);
    LoadoutModule.leave();
}

}  // namespace
