// The continue-campaign screen, driven headless: what the entry chooses, a
// click on a pilot going straight on to its mission (briefing or
// statistics), empty and damaged slots doing nothing, the keys and the look.
#include <filesystem>

#include "frontend/pilot.h"
#include "tests/frontend/menukit_fixture.h"

namespace menukit_test {
namespace {

// Drives ContCampModule by hand, calling its enter, update, draw and leave where the game's module
// runner would. Pilot records are written to slot files first, then mouse and key events are given
// and a tick lets the screen act on them. The outcome is read from the globals it sets: the slot
// chosen, the loaded Pilot, the mission file names in LevelSelect and the next module in
// ModuleRunner.
constexpr uint32_t kVkReturn = 13, kVkEscape = 27;

struct Continue : KitFixture {
    void SetUp() override {
        KitFixture::SetUp();
        Pilot = PilotRecord{};
        GameMode = GameModeFlags{};
        LevelSelect = LevelSelectRecord{};
        menu_return_screen = nullptr;
        contcamp_selected_slot = -1;
    }
    void TearDown() override {
        // Some tests have left the screen already, so leave must bear a second call.
        ContCampModule.leave();
        Pilot = PilotRecord{};
        GameMode = GameModeFlags{};
        menu_return_screen = nullptr;
        KitFixture::TearDown();
    }
    static void tick() {
        ContCampModule.update();
        ContCampModule.draw();
        SysTimer.tick_count = SysTimer.tick_count + 1;
    }
    static void enter() {
        ContCampModule.enter();
        tick();
        // Runs the opening transition to its end before a test acts. The limit of 200 frames keeps
        // a stuck transition from hanging the test.
        for (int n = 0; MenuTransition.active && n < 200; n++) tick();
    }
    // Rows are 30 pixels apart and k counts from 0, so click_slot(1) clicks at y 138 on the pilot
    // in slot 2. Press and release each get a frame of their own.
    static void click_slot(int k) {
        const int x = 212, y = 108 + 30 * k;
        move(x, y);
        left_down(x, y);
        tick();
        left_up(x, y);
        tick();
    }
    static void press(uint32_t vk) {
        key(vk);
        tick();
    }
    void put(uint32_t slot, const PilotRecord& p) const {
        uint8_t b[PILOT_RECORD_SIZE];
        pilot_Encode(&p, b);
        char n[16];
        pilot_FileName(slot, n, sizeof n);
        folder.write(n, std::string(reinterpret_cast<char*>(b), sizeof b));
    }
    static PilotRecord pilot(const char* name, uint16_t stage, uint16_t mission, uint8_t done) {
        PilotRecord p{};
        std::strcpy(p.name, name);
        p.stage = stage;
        p.mission = mission;
        p.campaign_done = done;
        // This and mission_advanced are not zero, so the click test can see both cleared after
        // loading.
        p.waypoint_count = 4;
        p.mission_advanced = 1;
        return p;
    }
};

TEST_F(Continue, TheEntryChoosesThePilotsSlotOnlyWhenItHoldsANamedPilot) {
    struct Case {
        const char* what;
        int file;  // 0 none, 1 named pilot, 2 pilot without a name, 3 damaged
        uint16_t slot;
        int32_t chosen;
        uint16_t slot_after;
    };
    // Pilot.slot counts from 1 with 0 for none, while the chosen slot counts from 0 with -1 for
    // none: slot 4 becomes 3. A slot that cannot be used is also cleared in Pilot.
    const Case cases[] = {
        {"a named pilot", 1, 4, 3, 4},
        {"a file emptied since", 2, 4, -1, 0},
        {"no file", 0, 4, -1, 0},
        {"a damaged file", 3, 4, -1, 0},
        {"no pilot", 1, 0, -1, 0},
        {"a slot beyond the roster", 1, 12, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder.dir + "/slot04.sav");
        if (c.file == 1) put(4, pilot("ACE", 1, 2, 0));
        if (c.file == 2) put(4, pilot("", 1, 2, 0));
        if (c.file == 3) folder.write("slot04.sav", "short");
        Pilot = PilotRecord{};
        Pilot.slot = c.slot;
        enter();
        EXPECT_EQ(contcamp_selected_slot, c.chosen);
        EXPECT_EQ(Pilot.slot, c.slot_after);
        ContCampModule.leave();
    }
}

// campaign_done alone decides where the click leads: 0 to the briefing, 1 to the statistics. Stage
// 2 and mission 1 give the file names C2M1.
TEST_F(Continue, AClickOnAPilotGoesStraightToItsMission) {
    struct Case {
        uint8_t done;
        const ModuleRecord* next;
    };
    const Case cases[] = {{0, &MisBriefModule}, {1, &StatsModule}};
    for (const Case& c : cases) {
        put(2, pilot("VIPER", 2, 1, c.done));
        // Clears the module chosen in the case before, which could otherwise pass for this one's.
        ModuleRunner = ModuleRunnerState{};
        Pilot = PilotRecord{};
        enter();
        click_slot(1);
        EXPECT_EQ(menu_leave_now, 1u) << "no confirmation is asked";
        EXPECT_EQ(ModuleRunner.next, c.next);
        EXPECT_EQ(menu_return_screen, &ContCampModule);
        EXPECT_EQ(Pilot.slot, 2);
        EXPECT_STREQ(Pilot.name, "VIPER");
        EXPECT_EQ(Pilot.waypoint_count, 0u);
        EXPECT_EQ(Pilot.mission_advanced, 0);
        EXPECT_STREQ(LevelSelect.orf_name, "C2M1.ORF");
        EXPECT_STREQ(LevelSelect.ref_name, "C2M1.REF");
        ContCampModule.leave();
    }
}

TEST_F(Continue, EmptyAndDamagedSlotsTakeNoClickAndNoFileChanges) {
    folder.write("slot06.sav", std::string(3000, 'z'));
    enter();
    click_slot(0);  // no file
    EXPECT_EQ(menu_leave_now, 0u);
    EXPECT_EQ(contcamp_selected_slot, -1);
    // Row 5 is slot 6, the file of 3000 bytes written above.
    click_slot(5);  // damaged
    EXPECT_EQ(menu_leave_now, 0u);
    EXPECT_EQ(contcamp_selected_slot, -1);
    ASSERT_NE(MenuPopup.text, nullptr) << "the player is told why";
    press(kVkReturn);
    EXPECT_EQ(menu_leave_now, 0u) << "Enter with nothing chosen";
    EXPECT_EQ(folder.read("slot06.sav"), std::string(3000, 'z'));
    EXPECT_FALSE(std::filesystem::exists(folder.dir + "/slot01.sav")) << "this screen creates no pilot";
}

TEST_F(Continue, EnterGoesOnWithTheChosenPilotAndEscReturnsToTheMainMenu) {
    put(8, pilot("HAWK", 1, 3, 0));
    // Set before entering, because the entry makes the choice that Enter then acts on without a
    // click.
    Pilot.slot = 8;
    enter();
    press(kVkReturn);
    EXPECT_EQ(ModuleRunner.next, &MisBriefModule);
    EXPECT_STREQ(LevelSelect.orf_name, "C1M3.ORF");
    ContCampModule.leave();
    ModuleRunner = ModuleRunnerState{};
    enter();
    press(kVkEscape);
    EXPECT_EQ(ModuleRunner.next, &MainMenuModule);
}

TEST_F(Continue, TheScreenLooksRight) {
    put(1, pilot("MAVERICK", 1, 2, 0));
    put(2, pilot("GOOSE", 2, 1, 0));
    put(5, pilot("ICEMAN", 1, 4, 1));
    // Parks the pointer far to the right of the slots, which are clicked at x 212, so that it
    // rests on none of them in the picture.
    move(600, 300);
    enter();
    golden_Compare(plat_LastFrame().pixels.data(), plat_LastFrame().palette.data(), "continue_nothing_chosen");
}

}  // namespace
}  // namespace menukit_test
