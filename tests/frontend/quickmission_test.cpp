// The quick-mission screen: its arrows over an empty and a short list, row
// clicks past the end, the way on to the briefing, and the screen as drawn
// with the shipped missions.
#include "frontend/catalog.h"
#include "frontend/catalog_local.h"
#include "frontend/pilot.h"
#include "tests/frontend/menukit_fixture.h"

namespace {

using menukit_test::KitFixture;

struct QuickMissionTest : KitFixture {
    GameModeFlags saved_mode{};

    void SetUp() override {
        KitFixture::SetUp();
        saved_mode = GameMode;
        GameMode = GameModeFlags{};
        Pilot = PilotRecord{};
        qckmis_ResetCatalog();
        Settings.best_campaign = 2;
        Settings.best_mission = 15;
        Settings.quick_mission = 0;
        ModuleRunner.next = &MainMenuModule;
    }
    void TearDown() override {
        qckmis_ResetCatalog();
        Pilot = PilotRecord{};
        GameMode = saved_mode;
        KitFixture::TearDown();
    }
    // Runs the screen's update and draw as the runner does, n times.
    static void Ticks(int n) {
        for (int i = 0; i < n; i++) {
            QuickMissionModule.update();
            QuickMissionModule.draw();
        }
    }
    static void Click(int x, int y) {
        move(x, y);
        left_down(x, y);
        left_up(x, y);
        Ticks(6);  // a push button's routine runs on the next update
    }
    // The centre of a row of the list.
    static void ClickRow(uint32_t k) {
        const int32_t h = (int32_t)MenuScroll.page_height / 5;
        Click(60, 93 + (int32_t)k * h + h / 2);
    }
    static void ClickText(uint32_t text) {
        const StringTableEntry* e = StrTab_Entry((int32_t)text, Game.text_table);
        ASSERT_NE(e, nullptr);
        Click(e->x + 4, e->y + 4);
    }
};

TEST_F(QuickMissionTest, ArrowsOverEmptyAndShortLists) {
    // An empty list: neither arrow can move it, and nothing is divided by 0.
    MissionCatalog.entries = nullptr;
    MissionCatalog.visible_count = 0;
    MissionCatalog.first_row = 0;
    qckmis_UpdateArrows();
    EXPECT_EQ(qckmis_ArrowState(176), (uint32_t)BUTTON_DISABLED);
    EXPECT_EQ(qckmis_ArrowState(177), (uint32_t)BUTTON_DISABLED);
    EXPECT_EQ(MissionCatalog.first_row, 0u);
    EXPECT_EQ(qckmis_ThumbFromRow(0, 0, 20), QCKMIS_TRACK_TOP);

    struct Case {
        uint32_t visible, first_row;
        uint32_t want_first, up, down;
    } cases[] = {
        {1, 0, 0, BUTTON_DISABLED, BUTTON_DISABLED},
        {6, 0, 0, BUTTON_DISABLED, BUTTON_NORMAL},
        {6, 3, 3, BUTTON_NORMAL, BUTTON_NORMAL},
        {6, 5, 5, BUTTON_NORMAL, BUTTON_DISABLED},
        {6, 9, 5, BUTTON_NORMAL, BUTTON_DISABLED},  // past the end: back to the last row
    };
    for (const Case& k : cases) {
        MissionCatalog.visible_count = k.visible;
        MissionCatalog.first_row = k.first_row;
        qckmis_UpdateArrows();
        EXPECT_EQ(MissionCatalog.first_row, k.want_first) << k.visible << "/" << k.first_row;
        EXPECT_EQ(qckmis_ArrowState(176), k.up) << k.visible << "/" << k.first_row;
        EXPECT_EQ(qckmis_ArrowState(177), k.down) << k.visible << "/" << k.first_row;
    }
}

TEST_F(QuickMissionTest, RowsArrowsAndTheWayToTheBriefing) {
    qckmis_BuildCatalog();
    // The stand-alone sortie, then the campaigns' six missions.
    ASSERT_EQ(MissionCatalog.visible_count, 7u);
    Settings.quick_mission = (1 << 16) | 3;
    QuickMissionModule.enter();
    EXPECT_EQ(GameMode.multiplayer, 1u);
    EXPECT_EQ(qckmis_current_row, 3u);
    EXPECT_EQ(MissionCatalog.selected_campaign, 1u);
    EXPECT_EQ(MissionCatalog.selected_mission, 3u);
    Ticks(40);  // the dissolve in

    ClickRow(4);
    EXPECT_EQ(qckmis_current_row, 4u);
    EXPECT_EQ(MissionCatalog.selected_campaign, 1u);
    EXPECT_EQ(MissionCatalog.selected_mission, 4u);

    // The arrows take the list down to a single row at the top.
    for (int i = 0; i < 8; i++) ClickText(177);
    EXPECT_EQ(MissionCatalog.first_row, 6u);
    EXPECT_EQ(qckmis_ArrowState(177), (uint32_t)BUTTON_DISABLED);
    // Row 4 now names no entry: nothing changes.
    ClickRow(4);
    EXPECT_EQ(qckmis_current_row, 4u);
    ClickRow(0);
    EXPECT_EQ(qckmis_current_row, 6u);
    EXPECT_EQ(MissionCatalog.selected_campaign, 2u);
    EXPECT_EQ(MissionCatalog.selected_mission, 2u);

    // Enter leads to the briefing, and the choice is remembered.
    key(VK_RETURN);
    EXPECT_EQ(QuickMissionModule.update(), 1u);
    EXPECT_EQ(ModuleRunner.next, &MisBriefModule);
    EXPECT_EQ(menu_return_screen, &QuickMissionModule);
    QuickMissionModule.leave();
    EXPECT_EQ(Settings.quick_mission, (2 << 16) | 2);
    menu_return_screen = nullptr;
}

TEST_F(QuickMissionTest, ScreenWithTheShippedMissions) {
    qckmis_BuildCatalog();
    Settings.quick_mission = (1 << 16) | 2;
    QuickMissionModule.enter();
    Ticks(40);
    menu_redraw = 1;
    uint8_t* frame = display_Lock();
    ASSERT_NE(frame, nullptr);
    Viewport.frame = frame;
    qckmis_DrawScreen();
    menukit_test::golden_Compare(frame, Palette.rgb, "quickmission");
    display_Unlock();
    QuickMissionModule.leave();
}

}  // namespace
