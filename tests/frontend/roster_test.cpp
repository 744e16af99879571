// The pilot roster, driven headless by the pointer and the keys: a free
// slot becomes a saved pilot at once, names are typed and bounded, blank
// names are never given, deleting leaves an empty pilot, damaged files are
// left alone, and accepting leads to the briefing or the statistics.
#include <filesystem>

#include "frontend/pilot.h"
#include "tests/frontend/menukit_fixture.h"

namespace menukit_test {
namespace {

constexpr uint32_t kVkBack = 8, kVkReturn = 13, kVkEscape = 27;

// Drives NewCampModule through its enter, update, draw and leave hooks as the program would, with
// the pointer and key helpers of KitFixture. Screen positions and newcamp_selected_slot count
// slots from 0, while file names and Pilot.slot count from 1, so click_slot(2) answers to path(3)
// and saved(3).
struct Roster : KitFixture {
    void SetUp() override {
        KitFixture::SetUp();
        // These globals outlive a test, so they are put back to no pilot loaded, no slot chosen
        // and no name being typed; otherwise the outcome would hang on which test ran before.
        Pilot = PilotRecord{};
        GameMode = GameModeFlags{};
        LevelSelect = LevelSelectRecord{};
        menu_return_screen = nullptr;
        newcamp_selected_slot = -1;
        newcamp_editing = 0;
        newcamp_edit_name = nullptr;
    }
    void TearDown() override {
        // Tests that loop over cases have already left the screen themselves, so leave has to bear
        // being called a second time.
        NewCampModule.leave();
        Pilot = PilotRecord{};
        GameMode = GameModeFlags{};
        menu_return_screen = nullptr;
        KitFixture::TearDown();
    }
    // One frame of the screen. The tick count is moved on by hand after the draw, so the clock the
    // screen sees advances by one per frame whatever the real time.
    static void tick() {
        NewCampModule.update();
        NewCampModule.draw();
        SysTimer.tick_count = SysTimer.tick_count + 1;
    }
    // Enters the screen and waits out a dissolve from the screen before.
    static void enter() {
        NewCampModule.enter();
        tick();
        // The limit of 200 frames keeps a dissolve that does not finish from hanging the test run.
        for (int n = 0; MenuTransition.active && n < 200; n++) tick();
    }
    // A tick runs between press and release, so the screen meets them in separate updates, as with
    // a real button.
    static void click(int x, int y) {
        move(x, y);
        left_down(x, y);
        tick();
        left_up(x, y);
        tick();
    }
    // Rows are 30 pixels apart, so slot 2 is clicked at y = 108 + 60 = 168. The same row answers
    // at two places: x 212 picks the slot, x 320 opens its name for typing.
    static void click_slot(int k) { click(212, 108 + 30 * k); }
    static void click_name(int k) { click(320, 108 + 30 * k); }
    static void type(const char* text) {
        for (const char* c = text; *c; c++) {
            // The key a keyboard reports with the character.
            uint32_t vk = (*c >= 'a' && *c <= 'z') ? (uint32_t)(*c - 32) : (uint8_t)*c;
            // As key codes the character values of these three would mean other keys: 0x2E is
            // Delete, 0x2D is Insert and 0x7E is F15. They get the codes of their real keys
            // instead.
            if (*c == '.') vk = 0xBE;
            if (*c == '-') vk = 0xBD;
            if (*c == '~') vk = 0xC0;
            // The key code goes in the low byte and the character in the next: 'a' is key 0x41 and
            // character 0x61, so 0x6141 is sent. The cast to uint8_t keeps a negative char from
            // filling the higher bits.
            key(vk | (uint32_t)(uint8_t)*c << 8);
        }
        tick();
    }
    // Sends a bare key code with a zero character byte, which suits Enter, Esc and Backspace.
    static void press(uint32_t vk) {
        key(vk);
        tick();
    }
    std::string path(uint32_t slot) const {
        char n[16];
        pilot_FileName(slot, n, sizeof n);
        return folder.dir + "/" + n;
    }
    PilotRecord saved(uint32_t slot) const {
        // The folder's read and write take names relative to it, so the directory and the slash
        // after it (the + 1) are cut off again.
        const std::string s = folder.read(path(slot).substr(folder.dir.size() + 1));
        PilotRecord p{};
        // A file of the wrong size is reported but not decoded, and the caller gets an all-zero
        // record back. A fatal assertion cannot be used here, since the function returns a value.
        EXPECT_EQ(s.size(), PILOT_RECORD_SIZE) << "slot " << slot;
        if (s.size() == PILOT_RECORD_SIZE) pilot_Decode(reinterpret_cast<const uint8_t*>(s.data()), &p);
        return p;
    }
    void put(uint32_t slot, const PilotRecord& p) const {
        uint8_t b[PILOT_RECORD_SIZE];
        pilot_Encode(&p, b);
        folder.write(path(slot).substr(folder.dir.size() + 1), std::string(reinterpret_cast<char*>(b), sizeof b));
    }
    // The slot is left at 0, yet a pilot put in file 7 must load as Pilot.slot 7: the number
    // follows the file picked. The name is copied unchecked, so it must fit the field with its
    // terminator.
    static PilotRecord named(const char* name, uint32_t kills) {
        PilotRecord p{};
        std::strcpy(p.name, name);
        p.stage = 2;
        p.mission = 3;
        p.career.counters[STAT_AIR_KILLS] = kills;
        return p;
    }
};

TEST_F(Roster, AFreeSlotBecomesASavedPilotAtTheFirstClick) {
    enter();
    click_slot(2);
    ASSERT_TRUE(std::filesystem::exists(path(3))) << "written before any name is typed";
    PilotRecord want{};
    want.slot = 3;
    want.stage = want.mission = 1;
    const PilotRecord got = saved(3);
    // Comparing the whole record, and not a few fields, also catches anything left over from an
    // earlier pilot, since all but slot, stage and mission must be zero.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0);
    EXPECT_EQ(newcamp_selected_slot, 2);
    EXPECT_EQ(newcamp_editing, 1u);

    type("Ace");
    press(kVkReturn);
    EXPECT_EQ(newcamp_editing, 0u);
    EXPECT_STREQ(saved(3).name, "Ace");
    EXPECT_STREQ(pilot_slot_names[2], "Ace");
    EXPECT_EQ(ModuleRunner.next, nullptr) << "the Enter that ends typing does not accept";
}

TEST_F(Roster, TypedNamesAreBoundedAndOnlyVisibleNamesAreGiven) {
    struct Case {
        const char* what;
        const char* typed;
        int backspaces;
        uint32_t ending;   // Enter or Esc
        int selected;      // the slot afterwards, -1 none
        const char* name;  // in the slot's file
    };
    const Case cases[] = {
        {"twenty-five letters keep twenty-one", "ABCDEFGHIJKLMNOPQRSTUVWXY", 0, kVkReturn, 0, "ABCDEFGHIJKLMNOPQRSTU"},
        {"a backspace takes the last one", "RED", 1, kVkReturn, 0, "RE"},
        {"nothing typed lets the slot go", "", 0, kVkReturn, -1, ""},
        {"blanks are no name", "   ", 0, kVkReturn, -1, ""},
        {"colour codes alone are no name", "~5~6", 0, kVkReturn, -1, ""},
        {"Esc on a new pilot lets the slot go", "BOB", 0, kVkEscape, -1, ""},
        {"punctuation and digits are kept", "J.R. 2-1", 0, kVkReturn, 0, "J.R. 2-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case ends with a pilot in file 1, sometimes a named one. Without removing it the
        // next click would pick that pilot instead of making a new one.
        std::filesystem::remove(path(1));
        Pilot = PilotRecord{};
        enter();
        click_slot(0);
        type(c.typed);
        for (int i = 0; i < c.backspaces; i++) press(kVkBack);
        press(c.ending);
        EXPECT_EQ(newcamp_editing, 0u);
        EXPECT_EQ(newcamp_selected_slot, c.selected);
        // With no slot selected this is -1 + 1 = 0, the value that means no pilot is loaded; slot
        // 0 on screen is pilot 1.
        EXPECT_EQ(Pilot.slot, c.selected + 1);
        ASSERT_TRUE(std::filesystem::exists(path(1))) << "the fresh pilot's file stays";
        EXPECT_STREQ(saved(1).name, c.name);
        NewCampModule.leave();
    }
}

TEST_F(Roster, RenamingKeepsTheCareerAndABlankedNameComesBack) {
    put(2, named("ACE", 7));
    enter();
    EXPECT_STREQ(pilot_slot_names[1], "ACE");

    // Erased and clicked away from: the old name stays, nothing is lost.
    click_name(1);
    ASSERT_EQ(newcamp_editing, 1u);
    // Three backspaces empty the three letters of ACE, so the click elsewhere ends the typing with
    // a blank name.
    for (int i = 0; i < 3; i++) press(kVkBack);
    click(600, 250);
    EXPECT_EQ(newcamp_editing, 0u);
    EXPECT_STREQ(pilot_slot_names[1], "ACE");
    EXPECT_STREQ(saved(2).name, "ACE");
    // Picking the slot again shows whether it still counts as taken: treated as free, it would get
    // a fresh pilot with 0 kills in place of 7.
    click_slot(1);
    EXPECT_EQ(saved(2).career.counters[STAT_AIR_KILLS], 7u) << "the pilot was replaced by a new one";

    // Esc takes the name back; Enter gives the new one.
    click_name(1);
    type("X");
    press(kVkEscape);
    EXPECT_STREQ(pilot_slot_names[1], "ACE");
    click_name(1);
    // Typing starts at the end of the old name: one backspace leaves AC, and the text that follows
    // makes it ACE OF ACES.
    press(kVkBack);
    type("E OF ACES");
    press(kVkReturn);
    EXPECT_STREQ(saved(2).name, "ACE OF ACES");
    EXPECT_EQ(saved(2).career.counters[STAT_AIR_KILLS], 7u);
}

TEST_F(Roster, APilotWithoutANameIsNamedAgainNotReplaced) {
    put(4, named("", 12));
    enter();
    click_slot(3);
    EXPECT_EQ(newcamp_editing, 1u);
    type("LOST");
    press(kVkReturn);
    const PilotRecord p = saved(4);
    EXPECT_STREQ(p.name, "LOST");
    // The file existed with a blank name, so the click opens typing as on a free slot, but the
    // kills and the stage must come through from the old record.
    EXPECT_EQ(p.career.counters[STAT_AIR_KILLS], 12u);
    EXPECT_EQ(p.stage, 2);
}

TEST_F(Roster, DeletingLeavesAnEmptyPilotOfCampaignOne) {
    put(5, named("GONE", 3));
    enter();
    click_slot(4);
    click(300, 448);  // the delete button
    EXPECT_EQ(newcamp_selected_slot, -1);
    EXPECT_STREQ(pilot_slot_names[4], "");
    ASSERT_TRUE(std::filesystem::exists(path(5))) << "an empty pilot, not a missing file";
    // The pilot put there had stage 2, mission 3 and 3 kills. None of that may survive; what
    // remains equals the record a first click on a free slot writes.
    PilotRecord want{};
    want.slot = 5;
    want.stage = want.mission = 1;
    const PilotRecord got = saved(5);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0);
}

TEST_F(Roster, ADamagedFileIsReportedAndNeverWrittenOver) {
    folder.write("slot06.sav", std::string(100, 'x'));
    enter();
    // Both ways into a slot are tried, since picking it and opening its name could each lead to a
    // save over the file.
    click_slot(5);
    click_name(5);
    EXPECT_EQ(newcamp_selected_slot, -1);
    EXPECT_EQ(newcamp_editing, 0u);
    EXPECT_EQ(Pilot.slot, 0);
    EXPECT_EQ(folder.read("slot06.sav"), std::string(100, 'x'));
    ASSERT_NE(MenuPopup.text, nullptr);
    EXPECT_STREQ(MenuPopup.text, StrTab_Entry(277, Game.text_table)->text);
}

TEST_F(Roster, AcceptingLeadsToTheBriefingOrTheStatistics) {
    struct Case {
        uint8_t done;
        const ModuleRecord* next;
    };
    const Case cases[] = {{0, &MisBriefModule}, {1, &StatsModule}};
    for (const Case& c : cases) {
        PilotRecord p = named("KID", 1);
        p.campaign_done = c.done;
        // A count other than 0 in the file, so that the 0 expected after accepting proves it was
        // cleared and not just never set.
        p.waypoint_count = 9;
        put(7, p);
        // The case before left its next screen and its pilot in these globals, which would spoil
        // the check that Enter does nothing while no slot is chosen.
        ModuleRunner = ModuleRunnerState{};
        Pilot = PilotRecord{};
        enter();
        press(kVkReturn);
        EXPECT_EQ(ModuleRunner.next, nullptr) << "nothing chosen: Enter does nothing";
        click_slot(6);
        press(kVkReturn);
        EXPECT_EQ(ModuleRunner.next, c.next);
        EXPECT_EQ(menu_leave_now, 1u);
        EXPECT_EQ(menu_return_screen, &ContCampModule);
        // The level file is named from the pilot's stage 2 and mission 3.
        EXPECT_STREQ(LevelSelect.orf_name, "C2M3.ORF");
        EXPECT_EQ(Pilot.slot, 7);
        EXPECT_STREQ(Pilot.name, "KID");
        EXPECT_EQ(Pilot.waypoint_count, 0u);
        NewCampModule.leave();
    }
}

TEST_F(Roster, TheAcceptAndDeleteButtonsNeedAVisibleName) {
    put(1, named("ONE", 0));
    enter();
    EXPECT_EQ(button_art_ready, 1u);
    click_slot(1);  // a free slot, no name yet
    type("   ");
    tick();
    // The button is found through the position in its string table entry, and the click lands 4
    // pixels inside that corner.
    const StringTableEntry* fly = StrTab_Entry(175, Game.text_table);
    ASSERT_NE(fly, nullptr);
    click(fly->x + 4, fly->y + 4);
    EXPECT_EQ(ModuleRunner.next, nullptr) << "accepted with a blank name";
    click_slot(0);
    EXPECT_EQ(newcamp_selected_slot, 0);
    click(fly->x + 4, fly->y + 4);
    EXPECT_EQ(ModuleRunner.next, &MisBriefModule);
}

TEST_F(Roster, BackLeavesForTheMainMenuAndLetsAnUnnamedSlotGo) {
    enter();
    click_slot(8);
    press(kVkEscape);  // ends the typing
    press(kVkEscape);  // the screen's back
    EXPECT_EQ(ModuleRunner.next, &MainMenuModule);
    EXPECT_EQ(Pilot.slot, 0);
}

TEST_F(Roster, TheRosterLooksRight) {
    put(1, named("MAVERICK", 0));
    put(3, named("IRON EAGLE", 0));
    Pilot.slot = 3;
    enter();
    click_name(0);
    // Opening a second name while the first is still open must close the first unchanged; the text
    // typed next goes to IRON EAGLE.
    click_name(2);
    type(" II");
    // The pointer is part of the picture, so it is moved to a fixed place, and one more tick draws
    // it there before the frame is compared.
    move(600, 300);
    tick();
    golden_Compare(plat_LastFrame().pixels.data(), plat_LastFrame().palette.data(), "roster_typing");
}

}  // namespace
}  // namespace menukit_test
