// The main menu, the movie wrapper and the credits: where a movie is
// looked for and what playing one leaves behind, the intro only at program
// start, where every button leads, quitting, the shared main-menu button,
// the credit pages' timing and the clicks they take, the main menu's
// frame, and a whole headless run from start-up to quitting.
#include <filesystem>

#include "engine/display/movie.h"
#include "frontend/catalog.h"
#include "frontend/loading.h"
#include "frontend/mainmenu.h"
#include "frontend/pilot.h"
#include "tests/frontend/menukit_fixture.h"

// Weak, so the test links even when a screen is not built in: the address is then null, and the
// button test expects the note instead of the screen.
extern const ModuleRecord QuickMissionModule __attribute__((weak));
extern const ModuleRecord NewCampModule __attribute__((weak));
extern const ModuleRecord ContCampModule __attribute__((weak));
extern const ModuleRecord OptionsModule __attribute__((weak));
extern const ModuleRecord MpLobbyModule __attribute__((weak));

namespace mainmenu_test {
using namespace menukit_test;

// One frame with the clock moved on by hand, so timed things advance at a known rate. The result
// of update() is dropped; a test that needs it calls update() itself.
void run_Tick(const ModuleRecord& m) {
    m.update();
    m.draw();
    SysTimer.tick_count = SysTimer.tick_count + 1;
}

class MainMenu : public KitFixture {
protected:
    void SetUp() override {
        // A mission named in the caller's environment would send the main menu straight to the
        // loading screen.
        unsetenv("GYRFIN_MISSION");
        KitFixture::SetUp();
        Pilot = PilotRecord{};
        // These outlive a test: a width left from an earlier movie would look like a movie played
        // now, and the credits would open on the page where they stopped.
        AnimPlayer.width = AnimPlayer.height = 0;
        credit_current = credit_count = 0;
    }
    void TearDown() override {
        // Some tests end with the main menu still entered. Its memory is freed here, before the
        // fixture below shuts down, and the pointer is cleared so the next test does not free it
        // again.
        if (menu_screen_anchor) {
            mem_FreeFromAnchor(menu_screen_anchor);
            menu_screen_anchor = nullptr;
        }
        KitFixture::TearDown();
    }
    // Where a button's label stands, a few pixels inside it.
    static void button_Point(uint32_t text, int* x, int* y) {
        const StringTableEntry* e = StrTab_Entry((int32_t)text, Game.text_table);
        // A failed ASSERT returns from this helper only, which is also why the point comes back
        // through pointers. The caller then goes on with the values it started with.
        ASSERT_NE(e, nullptr) << "menu text " << text;
        *x = e->x + 8;
        *y = e->y + 8;
    }
    // Press and release are both sent before any update runs, so the next update finds a complete
    // click.
    static void click(int x, int y) {
        move(x, y);
        left_down(x, y);
        left_up(x, y);
    }
    // Enters the main menu as after another menu screen (no intro), and
    // lets the dissolve from that screen end.
    void enter_FromAnotherScreen() {
        // Setting up the transition before enter() is what makes the menu take this for a return
        // from another screen and skip the intro.
        trans_Init();
        MainMenuModule.enter();
        finish_Transition(MainMenuModule);
    }
    static void finish_Transition(const ModuleRecord& m) {
        // Bounded, so that a dissolve that does not finish fails the check below instead of
        // hanging the test.
        for (int n = 0; MenuTransition.active && n < 200; n++) run_Tick(m);
        ASSERT_EQ(MenuTransition.active, 0u);
    }
};

// ------------------------------------------------------------ movie lookup

struct LookupCase {
    const char* label;
    bool in_folder;        // the movie lies in the current folder
    const char* setup_cd;  // contents of "setup.cd", null for no file
    bool on_cd;            // the movie lies in folder hexm of the drive
    const char* expected;  // the path played, empty for none
};

// The first row has a copy in both places and the folder wins. In the second only the drive letter
// and colon of "D:\r\n" count and the line end is dropped. The last three give no usable drive, as
// a letter followed by a colon is needed, so the copy on D: is not found.
const LookupCase kLookups[] = {
    {"in the current folder", true, "D:", true, "lookup.kdv"},
    {"on the CD drive setup.cd names", false, "D:\r\n", true, "D:\\hexm\\lookup.kdv"},
    {"another drive letter", false, "e:", true, ""},  // the copy lies on D:
    {"not on the CD either", false, "D:", false, ""},
    {"no setup.cd", false, nullptr, true, ""},
    {"setup.cd empty", false, "", true, ""},
    {"setup.cd one byte", false, "D", true, ""},
    {"setup.cd not a drive", false, "..", true, ""},
};

TEST_F(MainMenu, AMovieIsLookedForInTheFolderThenOnTheCdDriveOfSetupCd) {
    for (const LookupCase& c : kLookups) {
        // The drives are plain folders named "D:" and "e:" under the current folder. All of it is
        // wiped for each case, or a movie left by the case before would be found again.
        std::filesystem::remove_all("D:");
        std::filesystem::remove_all("e:");
        std::filesystem::remove("lookup.kdv");
        std::filesystem::remove("setup.cd");
        if (c.in_folder) folder.write("lookup.kdv", "x");
        if (c.setup_cd) folder.write("setup.cd", c.setup_cd);
        if (c.on_cd) {
            std::filesystem::create_directories("D:/hexm");
            folder.write("D:/hexm/lookup.kdv", "x");
        }
        // Filled beforehand to show that a failed search empties the path: the expected string is
        // then "", not the old contents.
        char path[64] = "stale";
        const int found = mainmenu_FindMovie("lookup.kdv", path, sizeof path);
        EXPECT_EQ(found, c.expected[0] ? 1 : 0) << c.label;
        EXPECT_STREQ(path, c.expected) << c.label;
    }
    char tiny[8];
    EXPECT_EQ(mainmenu_FindMovie("lookup.kdv", tiny, sizeof tiny), 0) << "a path that does not fit is not cut";
}

// Counts the calls of the redraw function handed to mainmenu_PlayMovie, which is due once after a
// movie that played and not at all after a missing one.
int g_redraws = 0;
void count_Redraw() { g_redraws++; }

TEST_F(MainMenu, AMissingMovieIsSkippedSilentlyAndAPlayedOneRestoresPaletteAndVolume) {
    menu_EnterScreen();
    // A value of the test's own, so that a palette left behind by the movie cannot pass for the
    // one saved here.
    Palette.rgb[3] = 200;
    const std::vector<uint8_t> palette(Palette.rgb, Palette.rgb + 768);
    const int32_t volume = midi_GetVolume();
    // The call returns the setting it replaces, so the later calls with 0 both read the rule and
    // put it back; a 1 returned there would mean the player had left it switched on.
    file_SetDiskFirst(0);

    g_redraws = 0;
    mainmenu_PlayMovie("absent.kdv", count_Redraw);
    EXPECT_EQ(g_redraws, 0);
    EXPECT_EQ(AnimPlayer.width, 0u) << "nothing was opened";
    EXPECT_EQ(file_SetDiskFirst(0), 0) << "the disk-first rule is given back";

    mainmenu_PlayMovie("intro.kdv", count_Redraw);
    EXPECT_NE(AnimPlayer.width, 0u) << "the movie was played";
    EXPECT_EQ(g_redraws, 1);
    EXPECT_EQ(std::vector<uint8_t>(Palette.rgb, Palette.rgb + 768), palette);
    EXPECT_EQ(midi_GetVolume(), volume);
    EXPECT_EQ(file_SetDiskFirst(0), 0);
    // The movie has drawn over the menu, so the screen must be marked for drawing again.
    EXPECT_EQ(menu_redraw, 1u);
}

// ------------------------------------------------------------ the main menu

TEST_F(MainMenu, TheIntroPlaysWhenTheProgramStartsAndNotWhenTheMenuComesBack) {
    Settings.music_on = 1;
    // Nothing has set up the transition yet, which is how the menu knows that the program has just
    // started.
    MainMenuModule.enter();
    EXPECT_NE(AnimPlayer.width, 0u) << "intro.kdv was played";
    EXPECT_EQ(Midi.initialised.load(), 1u);
    ASSERT_NE(Midi.player, nullptr);
    EXPECT_EQ(Midi.player->state.load(), MIDI_PLAYING) << "gmenu1.mid plays after the intro";
    EXPECT_EQ(Midi.loop.load(), 1u);
    EXPECT_EQ(menu_music_wanted, 1u);
    EXPECT_EQ(GameMode.multiplayer, 0u);
    // The same file pointer after the second enter() shows that the song was left playing and not
    // loaded and started afresh.
    const MidiFile* song = Midi.player->file;
    MainMenuModule.leave();

    // Zeroed again, or the width left by the first intro would hide whether a second one was
    // played.
    AnimPlayer.width = 0;
    MainMenuModule.enter();
    EXPECT_EQ(AnimPlayer.width, 0u) << "no intro when coming back from another screen";
    EXPECT_EQ(Midi.player->file, song) << "the menu song plays on";
    EXPECT_EQ(Midi.player->state.load(), MIDI_PLAYING);
}

struct ButtonCase {
    uint32_t text;
    const ModuleRecord* screen;  // null: a screen this build does not hold
};

TEST_F(MainMenu, EveryButtonLeadsToItsScreenOrSaysItIsNotThere) {
    // The numbers are entries of the menu text table, which also give the place to click. Quit,
    // entry 66, has its own test because it leads to no screen.
    const ButtonCase cases[] = {
        {64, &QuickMissionModule}, {65, &MpLobbyModule}, {68, &OptionsModule}, {67, &CreditsModule},
        {69, &ContCampModule},     {70, &NewCampModule},
    };
    for (const ButtonCase& c : cases) {
        enter_FromAnotherScreen();
        // Reset after entering, so whatever next module is found below was set by the click.
        ModuleRunner = ModuleRunnerState{};
        int x = 0, y = 0;
        button_Point(c.text, &x, &y);
        click(x, y);
        uint32_t left = 0;
        // The click may take more than one update to lead out of the menu, so up to three are
        // allowed.
        for (int i = 0; i < 3 && !left; i++) {
            left = MainMenuModule.update();
            MainMenuModule.draw();
        }
        if (c.screen) {
            EXPECT_EQ(left, 1u) << "text " << c.text;
            EXPECT_EQ(ModuleRunner.next, c.screen) << "text " << c.text;
        } else {
            EXPECT_EQ(left, 0u) << "text " << c.text;
            EXPECT_EQ(ModuleRunner.next, nullptr);
            EXPECT_NE(MenuPopup.text, nullptr) << "text " << c.text << " says the screen is not there";
            // The note must be gone within 130 frames, each one clock tick long.
            for (int i = 0; i < 130; i++) run_Tick(MainMenuModule);
            EXPECT_EQ(MenuPopup.text, nullptr) << "the note goes after a while";
        }
        EXPECT_EQ(ModuleRunner.quit, 0u);
        MainMenuModule.leave();
        // Still set from leaving; the menu's buttons do nothing while it is set, so the next case
        // would see no reaction to its click.
        menu_leave_now = 0;
    }
}

TEST_F(MainMenu, QuitEndsTheProgramReleasingTheKitOnABlackScreen) {
    Settings.music_on = 1;
    MainMenuModule.enter();
    ASSERT_EQ(Midi.initialised.load(), 1u);
    // Puts the menu on the screen first, so the black frame checked at the end is the work of
    // quitting.
    run_Tick(MainMenuModule);
    int x = 0, y = 0;
    button_Point(66, &x, &y);
    click(x, y);
    uint32_t left = 0;
    // No draw is called here: the update that quits has to release the kit and show the black
    // frame by itself. The leave() at the end then runs with the kit already gone.
    for (int i = 0; i < 3 && !left; i++) left = MainMenuModule.update();
    ASSERT_EQ(left, 1u);
    EXPECT_EQ(ModuleRunner.quit, 1u);
    EXPECT_EQ(ModuleRunner.next, nullptr);
    EXPECT_EQ(Midi.initialised.load(), 0u);
    EXPECT_EQ(menu_fonts_loaded, 0u);
    EXPECT_EQ(MenuTransition.allocated, 0u);
    EXPECT_EQ(button_kind_count, 0u);
    const PlatFrame& f = plat_LastFrame();
    EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](uint8_t p) { return p == 0; }));
    MainMenuModule.leave();
}

TEST_F(MainMenu, TheSharedMainMenuButtonClearsThePlanAndTheLoadoutUnlessLeaving) {
    MainMenuModule.enter();  // builds the catalogue
    // Outside multiplayer the current entry is found from the pilot's stage and mission, so this
    // has to be set before asking for it.
    GameMode.multiplayer = 0;
    Pilot.stage = 1;
    Pilot.mission = 1;
    MissionCatalogEntry* entry = qckmis_CurrentEntry();
    ASSERT_NE(entry, nullptr) << "campaign 1 mission 1 is in the catalogue";

    // The first pass acts as if the screen were already leaving, and the button must change
    // nothing; the second is the normal press. Plan, loadout mark and next module are set anew in
    // both, so neither pass leans on the other.
    for (int leaving = 1; leaving >= 0; leaving--) {
        Pilot.waypoint_count = 5;
        std::memset(Pilot.waypoints, 7, sizeof Pilot.waypoints);
        entry->loadout_ready = 1;
        ModuleRunner.next = nullptr;
        menu_leave_now = (uint32_t)leaving;
        mainmenu_OnMainMenuButton(nullptr, 0);
        EXPECT_EQ(Pilot.waypoint_count, leaving ? 5u : 0u);
        // This waypoint lies far beyond the count of 5, so the clearing has to cover the array and
        // not just the waypoints in use.
        EXPECT_EQ(Pilot.waypoints[31][19], leaving ? 7 : 0);
        EXPECT_EQ(entry->loadout_ready, leaving ? 1 : 0);
        EXPECT_EQ(ModuleRunner.next, leaving ? nullptr : &MainMenuModule);
        EXPECT_EQ(menu_leave_now, 1u);
    }
}

TEST_F(MainMenu, TheMainMenuLooksRight) {
    MainMenuModule.enter();
    // The pointer is part of the picture, so it is put at a fixed place, away from the buttons,
    // before the frame is compared.
    move(600, 20);
    run_Tick(MainMenuModule);
    run_Tick(MainMenuModule);
    golden_Compare(plat_LastFrame().pixels.data(), plat_LastFrame().palette.data(), "mainmenu");
    // The hovered button lights up.
    int x = 0, y = 0;
    button_Point(64, &x, &y);
    move(x, y);
    run_Tick(MainMenuModule);
    golden_Compare(plat_LastFrame().pixels.data(), plat_LastFrame().palette.data(), "mainmenu_hover");
}

// ------------------------------------------------------------ the credits

TEST_F(MainMenu, EachCreditPageStands241TicksAndTheFirstFollowsTheNinth) {
    trans_Init();
    CreditsModule.enter();
    ASSERT_EQ(credit_count, 9u);
    for (uint32_t i = 0; i < 9; i++) EXPECT_NE(CreditPages[i].picture, nullptr) << CreditPages[i].name;
    std::vector<uint32_t> stands;
    uint32_t page = credit_current, ticks = 0;
    // Ten pages of 241 ticks need 2410 updates; the limit ends the loop if the pages stop turning.
    while (stands.size() < 10 && ticks < 5000) {
        // Only update() runs and the clock is not moved by the test, so a page's time is counted
        // in updates here.
        CreditsModule.update();
        ticks++;
        if (credit_current != page) {
            stands.push_back(ticks);
            ticks = 0;
            EXPECT_EQ(credit_current, (page + 1) % 9);
            page = credit_current;
            EXPECT_EQ(MenuTransition.active, 1u) << "each page dissolves into the next";
            MenuTransition.active = 0;  // the dissolve's frames are not drawn here
        }
    }
    EXPECT_EQ(stands, std::vector<uint32_t>(10, 241));
    // The credits start on page 0, and ten changes over nine pages go once round and one further:
    // 10 % 9 is 1.
    EXPECT_EQ(page, 1u);
    CreditsModule.leave();
}

TEST_F(MainMenu, AClickDuringTheDissolveIsIgnoredAndOneOnAStandingPageLeaves) {
    trans_Init();
    CreditsModule.enter();
    // The first page arrives through a dissolve, as from the main menu.
    trans_Begin();
    run_Tick(CreditsModule);
    // The dissolve begun above is still running after one frame, so the whole click falls into it.
    left_down(320, 240);
    left_up(320, 240);
    EXPECT_EQ(CreditsModule.update(), 0u);
    EXPECT_EQ(ModuleRunner.next, nullptr);
    finish_Transition(CreditsModule);
    golden_Compare(plat_LastFrame().pixels.data(), plat_LastFrame().palette.data(), "credits");
    left_down(320, 240);
    // The press alone is enough to leave; no release has been sent.
    EXPECT_EQ(CreditsModule.update(), 1u);
    EXPECT_EQ(ModuleRunner.next, &MainMenuModule);
    CreditsModule.leave();

    // Escape and Enter leave too.
    for (uint32_t vk : {27u, 13u}) {
        // Cleared for each key, or the main menu set as next by the click before would pass for
        // the key's doing.
        ModuleRunner = ModuleRunnerState{};
        CreditsModule.enter();
        finish_Transition(CreditsModule);
        key(vk);
        EXPECT_EQ(CreditsModule.update(), 1u) << vk;
        EXPECT_EQ(ModuleRunner.next, &MainMenuModule);
        CreditsModule.leave();
    }
}

// ------------------------------------------------------- a whole run

// Pixels of a snapshot that differ from a golden frame (the pointer's
// place may differ); -1 when either picture cannot be read.
int differing_Pixels(const std::string& snapshot, const char* golden) {
    auto load = [](const std::string& path, PlatRgbaImage* img) {
        const std::string bytes = test_ReadFile(path);
        std::string error;
        // The size is checked along with the decoding because the loop below reads 640 by 480
        // pixels from both pictures without looking at their sizes.
        return !bytes.empty() && plat_DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()), img, &error) &&
               img->width == 640 && img->height == 480;
    };
    PlatRgbaImage a, b;
    if (!load(snapshot, &a) || !load(std::string(GYRFIN_SOURCE_DIR) + "/tests/frontend/golden/" + golden + ".png", &b))
        return -1;
    int n = 0;
    // Four bytes a pixel, of which the first three are compared, so alpha is ignored. A pixel
    // counts once however many of its colours differ.
    for (size_t i = 0; i < 640u * 480u; i++)
        n += std::memcmp(&a.rgba[i * 4], &b.rgba[i * 4], 3) != 0;
    return n;
}

TEST_F(MainMenu, HeadlessRunStartSkipTheIntroCreditsBackAndQuit) {
    // Closes the platform the fixture opened, since this test starts its own with a script and
    // goes through start-up step by step.
    test_Close();
    int cx = 0, cy = 0, qx = 0, qy = 0;
    button_Point(67, &cx, &cy);
    button_Point(66, &qx, &qy);
    char script[320];
    // Each line holds a time and an action. The snapshots sit between the clicks with room for the
    // dissolves to end, and the close at 5000 is a fallback that stops a run in which quitting
    // failed.
    std::snprintf(script, sizeof script,
                  "20 key 0x20\n"           // skips the intro
                  "100 snap menu\n"
                  "120 click %d %d\n"       // credits
                  "300 snap credits\n"
                  "400 click 320 240\n"     // back to the menu
                  "600 snap back\n"
                  "700 click %d %d\n"       // quit
                  "5000 close\n",
                  cx, cy, qx, qy);
    PlatOptions o;
    o.headless = true;
    o.fast_clock = true;
    o.frames_dir = folder.dir;
    ASSERT_TRUE(plat_InitWith(o, script)) << plat_LastError();
    ASSERT_EQ(sys_RegisterClass(1), 1);
    SysMgr = SystemRecord{};
    // Set after the record is reset, which would wipe it, and before the window and the timing are
    // set up.
    SysMgr.timer_wanted = 1;
    app_SetIdentity();
    ASSERT_TRUE(sys_CreateWindow(1, SW_SHOWNORMAL));
    sys_InitTiming();
    plat_ScreenSetModes({{640, 480, false}});
    display_Init();
    display_SetPageFlipping(0);
    mouse_Init();
    key_Init();
    audio_InitEx(0);
    test_StartClock();
    // Returns only when the program ends, so the whole script plays inside this call and
    // everything below looks at what it left.
    module_Run(&MainMenuModule);
    EXPECT_EQ(ModuleRunner.quit, 1u);
    EXPECT_EQ(ModuleRunner.abort, 0u) << "the quit button ended the run, not the window";
    EXPECT_EQ(ModuleRunner.previous, &MainMenuModule);
    // Ending before 5000 shows that the script's fallback close was not needed.
    EXPECT_LT(SysTimer.tick_count.load(), 5000u);
    const std::string snaps = o.frames_dir;
    const int menu = differing_Pixels(snaps + "/menu.png", "mainmenu");
    const int credits = differing_Pixels(snaps + "/credits.png", "credits");
    const int back = differing_Pixels(snaps + "/back.png", "mainmenu");
    // Out of 307200 pixels fewer than 1000 may differ, which leaves room for the pointer standing
    // elsewhere. The lower bound catches the -1 of a snapshot that is missing or cannot be read.
    EXPECT_TRUE(menu >= 0 && menu < 1000) << menu;
    EXPECT_TRUE(credits >= 0 && credits < 1000) << credits;
    EXPECT_TRUE(back >= 0 && back < 1000) << back;
}

}  // namespace mainmenu_test
