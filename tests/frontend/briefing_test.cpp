// The mission briefing: the text assembled from the campaign table, the
// loadout and flight plan prepared on entry, the fly and back actions, the
// text's scroll range and the screen as it is drawn.
#include <cstdio>

#include "frontend/catalog.h"
#include "frontend/catalog_local.h"
#include "frontend/loading.h"
#include "frontend/pilot.h"
#include "sim/mission.h"
#include "tests/frontend/menukit_fixture.h"

namespace {

using menukit_test::KitFixture;

// The tests call the misbrief_ functions directly and read the outcome from the global Briefing,
// Pilot, LevelSelect and ModuleRunner records. Each test starts with a blank pilot, briefing and
// game mode and an empty catalog, so a test builds the catalog itself before it looks up a
// mission. GameMode and LevelSelect are saved and put back for the tests that follow.
struct BriefingTest : KitFixture {
    GameModeFlags saved_mode{};
    LevelSelectRecord saved_select{};

    void SetUp() override {
        KitFixture::SetUp();
        saved_mode = GameMode;
        saved_select = LevelSelect;
        GameMode = GameModeFlags{};
        Pilot = PilotRecord{};
        Briefing = BriefingState{};
        menu_LoadFonts();
        qckmis_ResetCatalog();
        Settings.best_campaign = 2;
        Settings.best_mission = 15;
    }
    void TearDown() override {
        qckmis_ResetCatalog();
        Pilot = PilotRecord{};
        Briefing = BriefingState{};
        GameMode = saved_mode;
        LevelSelect = saved_select;
        KitFixture::TearDown();
    }
    // A file of the folder, never written through a link into the game.
    void Put(const std::string& name, const std::string& bytes) {
        // Removing a link deletes the link and not its target, so the write then makes a plain
        // file in the folder.
        std::remove((folder.dir + "/" + name).c_str());
        folder.write(name, bytes);
    }
    void Tool(const char* tool, const std::string& in, const std::string& out) {
        // With the old output gone, a file found afterwards was written by this run and not by an
        // earlier case.
        std::remove((folder.dir + "/" + out).c_str());
        PlatProcessResult r = plat_RunProcess({std::string(GYRFIN_TOOLS_DIR) + "/" + tool, in, out}, {}, folder.dir, 20000);
        // A fatal check in a helper leaves just the helper: the failure is recorded, but the
        // calling test goes on.
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.output;
    }
    // Stand-alone campaign 29 with one mission whose briefing lines are given.
    void StandAlone(const std::string& brief_lines) {
        Put("camp29.txt", "[MISS 1 HEADERS]\nTITLE = TEST FLIGHT\n\n[MISS 1 BRIEF]\n" + brief_lines);
        Tool("strtab", "camp29.txt", "CAMP29.BIN");
        // The mission is nothing but a header, zero except for the two bytes set below. The string
        // is built by size so that its zero bytes are written to the file too.
        std::string header(MISSION_HEADER_SIZE, '\0');
        header[MHDR_TIME_OF_DAY] = 1;
        header[MHDR_LOADOUT] = 1;
        Put("C29M1.ORF", header);
    }
    // With multiplayer set, the catalog's selection names the mission. With it clear, Pilot.stage
    // and Pilot.mission do, which is how the campaign cases choose theirs.
    void Quick(uint32_t campaign, uint32_t mission) {
        GameMode.multiplayer = 1;
        MissionCatalog.selected_campaign = campaign;
        MissionCatalog.selected_mission = mission;
    }
    std::string Head() const {
        // String 194 heads the text of a stand-alone mission. If it is missing, the two line
        // breaks still remain.
        const StringTableEntry* e = StrTab_Entry(194, Game.text_table);
        return std::string(e && e->text ? e->text : "") + "\r\n\r\n";
    }
};

TEST_F(BriefingTest, TextFollowsTheLinesAndTheirConditions) {
    // The text of a line starts after its plus sign, and the condition before it tests a campaign
    // variable: (CV 5) shows the line while variable 5 is set, (CV !5) while it is clear. With cv5
    // at 0 the first case gives Hello, a line break and World; with 1 it stops after the break. A
    // last line with a plus and nothing behind it marks the briefing broken, while one without a
    // plus does not.
    struct Case {
        const char* name;
        const char* lines;
        uint8_t cv5;
        const char* body;
        uint8_t broken;
    } cases[] = {
        {"a line hidden while its variable is set", "LINE 1 = +Hello<CR>\nLINE 2 = (CV !5)+World\n", 0,
         "Hello\r\nWorld", 0},
        {"the hidden line leaves the rest", "LINE 1 = +Hello<CR>\nLINE 2 = (CV !5)+World\n", 1, "Hello\r\n", 0},
        {"a line shown while its variable is set", "LINE 1 = +A\nLINE 2 = (CV 5)+B\n", 1, "AB", 0},
        {"tabs are five blanks", "LINE 1 = +x<TAB>y\n", 0, "x     y", 0},
        {"an empty last line is a broken briefing", "LINE 1 = +Hello\nLINE 2 = +\n", 0, "Hello", 1},
        {"a line without a plus gives nothing", "LINE 1 = +Hello\nLINE 2 = no plus here\n", 0, "Hello", 0},
        {"no lines at all", "LINE 20 = +past the last line\n", 0, "", 1},
        {"a gap in the numbers is skipped", "LINE 1 = +one \nLINE 3 = +three\n", 0, "one three", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        StandAlone(k.lines);
        // The campaign file has just been rewritten, so the catalog is dropped and built again to
        // match it.
        qckmis_ResetCatalog();
        qckmis_BuildCatalog();
        GameMode.multiplayer = 0;  // the pilot's campaign state decides the conditions
        Pilot.stage = 29;
        Pilot.mission = 1;
        Pilot.campaign.cv[5] = k.cv5;
        Briefing = BriefingState{};
        misbrief_BuildText();
        ASSERT_NE(Briefing.text, nullptr);
        EXPECT_EQ(std::string(Briefing.text), Head() + k.body);
        EXPECT_EQ(Briefing.briefing_broken, k.broken);
        EXPECT_EQ(Game.campaign_text, nullptr);  // the table is freed again
        // The head line and the blank line under it count as well, so even an empty body gives
        // two.
        EXPECT_GE(Briefing.line_count, 2u);
    }
}

TEST_F(BriefingTest, CampaignHeadLineAndShippedBriefings) {
    qckmis_BuildCatalog();
    const StringTableEntry* c = StrTab_Entry(240, Game.text_table);
    const StringTableEntry* m = StrTab_Entry(241, Game.text_table);
    ASSERT_TRUE(c && m);
    for (uint32_t i = 0; i < MissionCatalog.visible_count; i++) {
        const MissionCatalogEntry& e = MissionCatalog.entries[i];
        SCOPED_TRACE(e.title);
        Quick(e.campaign, e.mission);
        Briefing = BriefingState{};
        misbrief_BuildText();
        ASSERT_NE(Briefing.text, nullptr);
        const StringTableEntry* alone = StrTab_Entry(194, Game.text_table);
        ASSERT_TRUE(alone);
        // A campaign mission is headed by string 240, the campaign number, string 241 and the
        // mission number; a stand-alone one by string 194 alone.
        const std::string head = e.standalone ? std::string(alone->text) + "\r\n\r\n"
                                              : std::string(c->text) + " " + std::to_string(e.campaign) + " " +
                                                    m->text + " " + std::to_string(e.mission) + "\r\n\r\n";
        EXPECT_EQ(std::string(Briefing.text).substr(0, head.size()), head);
        // The margin of 40 characters keeps a text that is little more than its head line from
        // passing.
        EXPECT_GT(std::strlen(Briefing.text), head.size() + 40);
        EXPECT_EQ(Briefing.briefing_broken, 0);
        EXPECT_EQ(std::string(Briefing.text).find('<'), std::string::npos);  // every token replaced
    }
    // No entry: nothing is built.
    Quick(9, 9);
    Briefing = BriefingState{};
    misbrief_BuildText();
    EXPECT_EQ(Briefing.text, nullptr);
    EXPECT_EQ(Briefing.line_count, 0u);
}

// The loadout_ready mark on the catalog entry decides whether anything is done: once it is 1,
// loadout and stocks stay as they are. Otherwise a quick mission gets the default loadout and 8 of
// each store, and the first campaign mission starts from the mission's own stocks less the
// loadout, 20 8 12 minus 2 2 4 giving 18 6 8.
TEST_F(BriefingTest, LoadoutIsPreparedOncePerMission) {
    qckmis_BuildCatalog();
    // C1M1: stocks 20 8 12, default loadout 2 2 4. C1M2: default 4 2 0.
    struct Case {
        const char* name;
        uint32_t multiplayer, mission;
        uint8_t ready;
        uint32_t loadout[3], stocks[3];
        // On a later mission the stores still loaded go back to the stocks before the new loadout
        // is taken, and no more is taken than is there. Loadout 1 1 1 and stocks 5 0 3 make 6 1 4;
        // the default 4 2 0 then takes 4 1 0 and leaves 2 0 4.
        uint32_t want_loadout[3], want_stocks[3];
    } cases[] = {
        {"quick mission", 1, 1, 0, {9, 9, 9}, {0, 0, 0}, {2, 2, 4}, {8, 8, 8}},
        {"quick mission already prepared", 1, 1, 1, {1, 0, 0}, {3, 3, 3}, {1, 0, 0}, {3, 3, 3}},
        {"first campaign mission", 0, 1, 0, {5, 5, 5}, {0, 0, 0}, {2, 2, 4}, {18, 6, 8}},
        {"first campaign mission entered again", 0, 1, 1, {1, 0, 0}, {19, 8, 12}, {1, 0, 0}, {19, 8, 12}},
        {"later mission refills from the stocks", 0, 2, 0, {1, 1, 1}, {5, 0, 3}, {4, 1, 0}, {2, 0, 4}},
        {"later mission with short stocks", 0, 2, 0, {0, 0, 0}, {3, 1, 0}, {3, 1, 0}, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameMode.multiplayer = k.multiplayer;
        MissionCatalog.selected_campaign = 1;
        MissionCatalog.selected_mission = k.mission;
        Pilot.stage = 1;
        Pilot.mission = (uint16_t)k.mission;
        // All marks are set beforehand so that clearing them shows. Just a campaign's first
        // mission, when not yet prepared, wipes them; one element is checked as a sample.
        std::memset(Pilot.campaign.destroyed, 1, sizeof Pilot.campaign.destroyed);
        for (int i = 0; i < 3; i++) {
            Pilot.loadout[i] = k.loadout[i];
            Pilot.campaign.stocks[i] = k.stocks[i];
        }
        MissionCatalogEntry* e = qckmis_CurrentEntry();
        ASSERT_NE(e, nullptr);
        e->loadout_ready = k.ready;
        misbrief_PrepareLoadout();
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(Pilot.loadout[i], k.want_loadout[i]) << i;
            EXPECT_EQ(Pilot.campaign.stocks[i], k.want_stocks[i]) << i;
        }
        EXPECT_EQ(e->loadout_ready, 1);
        const bool fresh_campaign = !k.multiplayer && k.mission == 1 && !k.ready;
        EXPECT_EQ(Pilot.campaign.destroyed[100], fresh_campaign ? 0 : 1);
    }
}

TEST_F(BriefingTest, FlightPlanIsTakenFromThePlayersStart) {
    // Writes a mission source and builds it into C29M1.ORF. The two forms differ in the kind of
    // the one placement: only a start gives the pilot a flight plan, a friendly aircraft with the
    // same route does not. The x values start at 1000, so a copied waypoint can be told from an
    // empty one.
    auto mission = [&](uint32_t waypoints, bool player) {
        std::string s = "header\n  region 1\n  time 1\n  campaign 29\n  mission 1\n  loadout 1 0 0\n"
                        "shape gyrfin.pak\n";
        s += player ? "placement p\n  kind start\n" : "placement p\n  kind friendly\n";
        s += "  class aircraft\n  group 0\n  slot 0\n  position 100 100\n  height 50\n  shape gyrfin.pak\n"
             "  waypoints route\n";
        s += "waypoints route\n";
        for (uint32_t i = 0; i < waypoints; i++)
            s += "  waypoint " + std::to_string(1000 + i) + " 300 " + std::to_string(2000 + i) + "\n";
        Put("c29m1.txt", s);
        Tool("orfbuild", "c29m1.txt", "C29M1.ORF");
    };
    struct Case {
        uint32_t waypoints;
        bool player;
        // The plan holds at most 32 waypoints, so a route of 40 is cut to 32. Without a player's
        // start the count is 0.
        uint32_t want;
    } cases[] = {{4, true, 4}, {32, true, 32}, {40, true, 32}, {4, false, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.waypoints);
        mission(k.waypoints, k.player);
        // A count above zero would be taken for an existing plan and kept, so each case starts
        // from a blank pilot.
        Pilot = PilotRecord{};
        Pilot.waypoint_count = 0;
        std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "C29M1.ORF");
        const uint32_t before_region = (uint32_t)LevelSelect.region;
        misbrief_BuildWaypoints();
        EXPECT_EQ(Pilot.waypoint_count, k.want);
        EXPECT_EQ((uint32_t)LevelSelect.region, before_region);  // the selection is left alone
        EXPECT_EQ(Mission.mission, nullptr);
        if (k.want) {
            // The last waypoint copied is filled (at most the 32nd of the
            // list: a longer copy runs off the record, which the address
            // checker stops).
            const uint8_t* last = Pilot.waypoints[k.want - 1];
            int32_t x;
            // The waypoint is stored as plain bytes, so its first coordinate is copied out and not
            // read through a cast pointer.
            std::memcpy(&x, last, 4);
            EXPECT_NE(x, 0);
        }
    }
    // A plan that exists is kept, unless the pilot has just moved on.
    Pilot.waypoint_count = 3;
    // The file left by the last case has no player's start, so a rebuild would give 0. The 3 that
    // remains shows that the plan was left alone.
    misbrief_BuildWaypoints();
    EXPECT_EQ(Pilot.waypoint_count, 3u);
    mission(5, true);
    // The count is still 3 here, so the 5 below can only come from this flag overriding the
    // existing plan.
    Pilot.mission_advanced = 1;
    misbrief_BuildWaypoints();
    EXPECT_EQ(Pilot.waypoint_count, 5u);
}

TEST_F(BriefingTest, FlyStartsTheLocalGameAndBackForgetsTheLoadout) {
    qckmis_BuildCatalog();
    Quick(1, 2);
    MissionCatalogEntry* e = qckmis_CurrentEntry();
    ASSERT_NE(e, nullptr);
    // The mark is set so that its clearing shows: flying uses up the preparation, and the next
    // entry to the briefing prepares the loadout afresh.
    e->loadout_ready = 1;
    menu_leave_now = 0;
    misbrief_Fly();
    EXPECT_STREQ(LevelSelect.orf_name, "C1M2.ORF");
    EXPECT_EQ(e->loadout_ready, 0);
    EXPECT_EQ(GameMode.server, 1u);
    EXPECT_EQ(GameMode.local_client, 1u);
    EXPECT_EQ(GameMode.single_player, 1u);
    EXPECT_EQ(GameMode.world_display, 1u);
    EXPECT_EQ(GameMode.multiplayer, 1u);  // still a quick mission
    // Flying fills three places in the runner: the loading screen comes next, the local game is
    // the module to play and the briefing is the one to return to.
    EXPECT_EQ(ModuleRunner.game_module, &LocalGameModule);
    EXPECT_EQ(ModuleRunner.next, &LoadingModule);
    EXPECT_EQ(ModuleRunner.return_to, &MisBriefModule);
    EXPECT_GT(Pilot.waypoint_count, 0u);  // the shipped mission's flight plan
    EXPECT_EQ(menu_leave_now, 1u);

    // Leaving already: nothing more happens.
    ModuleRunner = ModuleRunnerState{};
    // menu_leave_now is still 1 from the flight above, and that alone makes both actions do
    // nothing. The runner was emptied first so that any write to it would show.
    misbrief_Fly();
    misbrief_OnBack();
    EXPECT_EQ(ModuleRunner.next, nullptr);

    // No entry: nothing at all.
    menu_leave_now = 0;
    // The first flight set the server flag, so the modes are cleared or the check below would see
    // the old value.
    GameMode = GameModeFlags{};
    Quick(7, 7);
    misbrief_Fly();
    EXPECT_EQ(ModuleRunner.next, nullptr);
    EXPECT_EQ(GameMode.server, 0u);

    // Back: the flight plan and the prepared loadout go.
    Quick(1, 2);
    e->loadout_ready = 1;
    Pilot.waypoint_count = 4;
    menu_return_screen = &QuickMissionModule;
    // Back is ignored while menu_leave_now is set. It works here because the refused flight left
    // that at 0.
    misbrief_OnBack();
    EXPECT_EQ(ModuleRunner.next, &QuickMissionModule);
    EXPECT_EQ(e->loadout_ready, 0);
    EXPECT_EQ(Pilot.waypoint_count, 0u);
    // The fixture does not reset this global, so the test does.
    menu_return_screen = nullptr;
}

// A page is 224 pixels high: lines of 8 pixels give 28 to a page. A height of 0 counts as 1 pixel,
// giving 224, and a font taller than the page still gets one line. The last scroll position is the
// line count less one page, 57 - 28 = 29, or 0 with no scroll bar when the text fits on one page.
TEST_F(BriefingTest, TheLastScrollPositionShowsAFullPage) {
    struct Case {
        uint32_t lines;
        int32_t height;
        uint32_t per_page, last_first;
        uint8_t shown;
    } cases[] = {
        {10, 8, 28, 0, 0},   // one page: nothing to scroll
        {28, 8, 28, 0, 0},
        {56, 8, 28, 28, 1},  // exactly two pages: the second page is full
        {57, 8, 28, 29, 1},
        {5, 0, 224, 0, 0},   // an empty font never divides by zero
        {300, 500, 1, 299, 1},
    };
    for (const Case& k : cases) {
        misbrief_SetPages(k.lines, k.height);
        EXPECT_EQ(Briefing.lines_per_page, k.per_page) << k.lines;
        EXPECT_EQ(Briefing.last_first, k.last_first) << k.lines;
        EXPECT_EQ(Briefing.scroll_shown, k.shown) << k.lines;
    }
}

TEST_F(BriefingTest, ScreenOfTheFirstMission) {
    Game.text_table = nullptr;
    ModuleRunner.next = &MainMenuModule;  // as when coming from the menus
    qckmis_BuildCatalog();
    Quick(1, 1);
    MisBriefModule.enter();
    EXPECT_EQ(Briefing.mission_missing, 0);
    EXPECT_EQ(Briefing.loadout_missing, 0);
    EXPECT_EQ(Briefing.briefing_broken, 0);
    EXPECT_STREQ(LevelSelect.orf_name, "C1M1.ORF");
    for (int i = 0; i < 4; i++) {
        MisBriefModule.update();
        MisBriefModule.draw();
    }
    menu_redraw = 1;
    uint8_t* frame = display_Lock();
    ASSERT_NE(frame, nullptr);
    // The drawing goes to whatever Viewport.frame points at, so it is aimed at the locked frame
    // first. The comparison comes before the unlock because it reads the same memory.
    Viewport.frame = frame;
    misbrief_DrawScreen();
    menukit_test::golden_Compare(frame, Palette.rgb, "briefing_c1m1");
    display_Unlock();
    MisBriefModule.leave();

    // A mission that does not exist: its popup, and no fly.
    Quick(5, 5);
    MisBriefModule.enter();
    EXPECT_EQ(Briefing.mission_missing, 1);
    // The failed lookup leaves the file name of the mission before it in place, so the name alone
    // does not tell that a mission was found; mission_missing does.
    EXPECT_STREQ(LevelSelect.orf_name, "C1M1.ORF");
    // Cleared so that a module left from earlier cannot hide or imitate a start by the refused
    // flight.
    ModuleRunner.next = nullptr;
    misbrief_Fly();
    EXPECT_EQ(ModuleRunner.next, nullptr);
    MisBriefModule.leave();
}

}  // namespace
