// The loading screen and the palette fades: the levels each fade uploads
// and the clock they follow, the first campaign movie once per pilot, the
// display mode the game starts in, the wait and the hand-over to the game
// module, the screen's frame, and the test harness's road to a mission.
#include "engine/display/movie.h"
#include "frontend/loading.h"
#include "frontend/mainmenu.h"
#include "frontend/pilot.h"
#include "tests/frontend/menukit_fixture.h"

namespace loading_test {
using namespace menukit_test;

// The red levels seen since the last clear, with neighbouring repeats dropped by record_Level, so
// its size counts changes of level and not presents.
std::vector<int> g_levels;
// Entry 1 of the palette is white: its red after each upload is the level.
void record_Level(int32_t, int32_t) {
    const int red = Display.entries[1].red;
    // The hook gets a call for every present, also when the palette has not changed. Dropping a
    // level equal to the last one keeps one entry per step of a fade.
    if (g_levels.empty() || g_levels.back() != red) g_levels.push_back(red);
}

uint32_t g_game_updates = 0;
void game_Enter() {}
uint32_t game_Update() {
    g_game_updates++;
    return 1;
}
void game_Draw() {}
const ModuleRecord kGame = {game_Enter, game_Update, game_Draw, nullptr, 0};

class Loading : public KitFixture {
protected:
    void SetUp() override {
        unsetenv("GYRFIN_MISSION");
        KitFixture::SetUp();
        Pilot = PilotRecord{};
        // The width serves as the sign that a movie was opened: zeroed here, it must still be zero
        // when none was played.
        AnimPlayer.width = 0;
        g_levels.clear();
        GameMode = GameModeFlags{1, 1, 1, 1, 1, 0};
    }
    void TearDown() override {
        // The clock test returns with its hook still installed, so it is taken out here before the
        // fixture below shuts down.
        display_SetPostPresentHook(nullptr);
        KitFixture::TearDown();
        GameMode = GameModeFlags{};
        LevelSelect = LevelSelectRecord{};
    }
    // Runs the loading screen until it asks to leave; the draws it took.
    int run_Screen() {
        int draws = 0;
        // The cap turns a screen that never asks to leave into a wrong draw count instead of an
        // endless loop.
        while (draws < 200) {
            // The update that asks to leave is followed by no draw, so a screen that leaves on its
            // second update counts one draw.
            if (LoadingModule.update()) break;
            LoadingModule.draw();
            draws++;
            SysTimer.tick_count = SysTimer.tick_count + 1;
        }
        return draws;
    }
};

struct FadeCase {
    bool out;
    int32_t step;
    std::vector<int> reds;  // entry 1's red at each upload
};

TEST_F(Loading, EachFadeUploadsItsLevelsInTurn) {
    display_SetModeWindowedEx(640, 480, 1, 640, 544);  // windowed: a present follows each upload
    // The reds fit 255 * level / 256 rounded down. Fading out by 64 the level goes 256, 192, 128,
    // 64, 0, which gives 255, 191, 127, 63, 0; fading in by 100 it goes 0, 100, 200, which gives
    // 0, 99, 199.
    const FadeCase cases[] = {
        {true, 64, {255, 191, 127, 63, 0}},
        {true, 128, {255, 127, 0}},
        {false, 32, {0, 31, 63, 95, 127, 159, 191, 223, 255}},
        {false, 100, {0, 99, 199}},  // 300 is past the top: the fade stops below full
    };
    for (const FadeCase& c : cases) {
        std::memset(Palette.rgb, 255, sizeof Palette.rgb);
        g_levels.clear();
        display_SetPostPresentHook(record_Level);
        if (c.out) loading_FadeOut(c.step);
        else loading_FadeIn(c.step);
        display_SetPostPresentHook(nullptr);
        EXPECT_EQ(g_levels, c.reds) << (c.out ? "out " : "in ") << c.step;
    }
    // A fade out ends on a cleared screen.
    uint8_t* frame = display_Lock();
    // Filled with a colour other than 0, so that the zeros found below can only come from the
    // fade's own clearing.
    std::memset(frame, 9, kMenuFrameBytes);
    display_Unlock();
    loading_FadeOut(64);
    const PlatFrame& f = plat_LastFrame();
    EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](uint8_t p) { return p == 0; }));
}

TEST_F(Loading, AFadeTakesOneClockTickPerUploadAndAStepOfZeroStillEnds) {
    test_StartClock();
    display_SetModeWindowedEx(640, 480, 1, 640, 544);
    std::memset(Palette.rgb, 255, sizeof Palette.rgb);
    display_SetPostPresentHook(record_Level);
    const uint32_t t0 = SysTimer.tick_count.load();
    loading_FadeIn(32);
    const uint32_t took = SysTimer.tick_count.load() - t0;
    EXPECT_EQ(g_levels.size(), 9u);
    // Nine uploads have eight gaps between them, one tick each. The upper bound leaves two ticks
    // for where the fade starts and ends within a tick.
    EXPECT_GE(took, 8u);
    EXPECT_LE(took, 10u);
    g_levels.clear();
    // A step of zero cannot move the level by itself, so the call returning at all is the main
    // check here; the list then shows that something was still uploaded.
    loading_FadeOut(0);
    EXPECT_FALSE(g_levels.empty());
}

// The two mode flags together tell the kinds of game apart: single_player alone is a campaign
// mission, both are a quick mission, multiplayer alone is a network game.
struct MovieCase {
    const char* label;
    uint32_t single_player, multiplayer;
    uint8_t intro_seen;
    bool plays;
};

TEST_F(Loading, TheFirstCampaignMoviePlaysOncePerPilotAndNeverInAQuickMission) {
    const MovieCase cases[] = {
        {"a pilot's first campaign mission", 1, 0, 0, true},
        {"a later campaign mission", 1, 0, 1, false},
        {"a quick mission", 1, 1, 0, false},
        {"a network game", 0, 1, 0, false},
    };
    for (const MovieCase& c : cases) {
        Pilot.intro_seen = c.intro_seen;
        GameMode = GameModeFlags{1, 1, c.single_player, c.multiplayer, 1, 0};
        // Reset for each case, or the next module left by the case before would satisfy the last
        // check.
        ModuleRunner = ModuleRunnerState{};
        ModuleRunner.game_module = &kGame;
        AnimPlayer.width = 0;
        LoadingModule.enter();
        const int draws = run_Screen();
        EXPECT_EQ(AnimPlayer.width != 0, c.plays) << c.label;
        // The mark is set only by playing the movie. A quick mission leaves it at 0, so the pilot
        // still gets the movie with the first campaign mission.
        EXPECT_EQ(Pilot.intro_seen, c.plays ? 1 : c.intro_seen) << c.label;
        EXPECT_EQ(draws, c.plays ? 2 : 1) << c.label << ": the movie takes one draw, leaving the next";
        LoadingModule.leave();
        EXPECT_EQ(ModuleRunner.next, &kGame);
    }
}

struct ModeCase {
    int32_t full_screen;
    uint32_t windowed_menus;
    uint32_t windowed_game;
};

TEST_F(Loading, TheGameStartsFullScreenWhenTheOptionSaysSo) {
    // The option can take the game out of the window but not into one: windowed menus with the
    // option off stay windowed, while full-screen menus lead to a full-screen game either way.
    const ModeCase cases[] = {{1, 1, 0}, {0, 1, 1}, {1, 0, 0}, {0, 0, 0}};
    for (const ModeCase& c : cases) {
        display_SetModeWindowedEx(640, 480, (int32_t)c.windowed_menus, 640, 544);
        menu_display_mode = (int32_t)c.windowed_menus;  // the menus' mode is set
        Settings.full_screen = c.full_screen;
        ModuleRunner = ModuleRunnerState{};
        ModuleRunner.game_module = &kGame;
        LoadingModule.enter();
        // Checked before the first update, so the display mode has to be switched by enter()
        // itself.
        EXPECT_EQ(Display.windowed, c.windowed_game) << c.full_screen << " " << c.windowed_menus;
        EXPECT_EQ((uint32_t)Viewport.windowed_in_flight, c.windowed_game);
        run_Screen();
        LoadingModule.leave();
    }
}

TEST_F(Loading, LeavingWaitsASecondThenHandsOverToTheGameModuleWithTheMenusGone) {
    test_StartClock();
    Pilot.intro_seen = 1;
    Settings.music_on = 1;
    ModuleRunner.game_module = &kGame;
    LoadingModule.enter();
    run_Screen();
    // Read after the screen's last frame, so the 40 ticks asked for below have to pass inside
    // leave().
    const uint32_t last_draw = SysTimer.tick_count.load();
    LoadingModule.leave();
    EXPECT_GE(SysTimer.tick_count.load() - last_draw, 40u);
    EXPECT_EQ(ModuleRunner.next, &kGame);
    EXPECT_EQ(menu_fonts_loaded, 0u);
    EXPECT_EQ(MenuTransition.allocated, 0u);
    EXPECT_EQ(Game.text_table, nullptr) << "the Game record is cleared";
    EXPECT_EQ(Midi.initialised.load(), 1u) << "the game's music player is ready";
    EXPECT_EQ(SysMgr.run_clock_inactive, 0u) << "a single-player game stops while inactive";

    // A network game, entered after the first leave() has already released the fonts and the
    // transition: enter() has to work from that state too.
    GameMode = GameModeFlags{0, 0, 0, 1, 1, 0};
    ModuleRunner.game_module = &kGame;
    LoadingModule.enter();
    run_Screen();
    LoadingModule.leave();
    EXPECT_EQ(SysMgr.run_clock_inactive, 1u) << "a network game runs on while inactive";
}

TEST_F(Loading, TheLoadingScreenLooksRight) {
    trans_Init();
    Pilot.intro_seen = 1;
    ModuleRunner.game_module = &kGame;
    LoadingModule.enter();
    // loading_DrawScreen draws through Viewport.frame, so the pointer is set from the lock first,
    // and the picture reaches plat_LastFrame only with the present after the unlock.
    Viewport.frame = display_Lock();
    loading_DrawScreen();
    display_Unlock();
    display_Present();
    golden_Compare(plat_LastFrame().pixels.data(), plat_LastFrame().palette.data(), "loading");
    run_Screen();
    LoadingModule.leave();
}

TEST_F(Loading, GyrfinMissionGoesStraightThroughTheLoadingScreenToTheLocalGame) {
    setenv("GYRFIN_MISSION", "C1M2", 1);
    ModuleRunner = ModuleRunnerState{};
    MainMenuModule.enter();
    // The very first update asks to leave, with no click or key given.
    EXPECT_EQ(MainMenuModule.update(), 1u);
    MainMenuModule.leave();
    unsetenv("GYRFIN_MISSION");
    EXPECT_EQ(ModuleRunner.next, &LoadingModule);
    EXPECT_EQ(ModuleRunner.game_module, &LocalGameModule);
    EXPECT_NE(ModuleRunner.return_to, nullptr);
    EXPECT_STREQ(LevelSelect.orf_name, "C1M2");
    EXPECT_EQ(GameMode.single_player, 1u);
    EXPECT_EQ(GameMode.server, 1u);
    // This is a fresh start of the main menu, where the intro would otherwise play; the mission
    // variable has to suppress it.
    EXPECT_EQ(AnimPlayer.width, 0u) << "no intro on this road";
}

}  // namespace loading_test
