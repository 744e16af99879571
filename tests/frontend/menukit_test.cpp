// The menu kit: the display mode each screen entry chooses, the key loop
// with its screenshots and the keys held during a transition, the menu
// music across screens, the kit's blocks across screens and after its
// release, and a test screen built from the kit, driven by keys and the
// mouse, compared with golden frames.
#include <filesystem>

#include "tests/frontend/menukit_fixture.h"

namespace menukit_test {
namespace {

// ------------------------------------------------------ the test screen

uint32_t g_quick = 0, g_multi = 0, g_enter = 0, g_escape = 0;

// Shared by the first button and the disabled third one, so a click that wrongly gets through to
// the third shows up in g_quick.
void on_Quick(HotSpot*, uint32_t) { g_quick++; }
void on_Multi(HotSpot*, uint32_t) { g_multi++; }
void on_Enter() { g_enter++; }
void on_Escape() { g_escape++; }

// Three buttons and a last entry left zeroed; the list goes to the kit's button routines without a
// count.
MenuButton g_list[4];

// Rebuilds the list and clears the counters before each test, because clicks and tests change the
// buttons' states in place.
void list_Reset() {
    for (MenuButton& b : g_list) b = MenuButton{};
    g_list[0] = MenuButton{64, on_Quick, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    g_list[1] = MenuButton{65, on_Multi, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    g_list[2] = MenuButton{66, on_Quick, 0, nullptr, 0, 0, 0, 0, BUTTON_DISABLED, 0, 0, 0, 0, 0};
    g_quick = g_multi = g_enter = g_escape = 0;
}

// The background goes first because it would cover the buttons. The same routine is given to the
// transition, so a dissolve and a plain frame paint the same screen.
void screen_DrawScreen() {
    menu_DrawBackground();
    menu_DrawButtons(g_list);
}

// Sets up a screen in the order the kit needs: the entry flags, the kit's own blocks, the screen's
// anchor and picture, then the hot spots and buttons.
void screen_Enter() {
    // The fade-in is asked for only while no transition has been allocated, as on a first entry;
    // later entries are covered by the transition that screen_Leave begins.
    menu_fade_in_pending = MenuTransition.allocated ? 0 : 1;
    menu_music_wanted = 1;
    menu_EnterScreen();
    trans_SetDrawRoutine(screen_DrawScreen);
    // Must come after menu_EnterScreen, which sets up the kit's blocks. screen_Leave frees from
    // this anchor onwards, so a kit block allocated behind it would be lost with the screen.
    menu_screen_anchor = mem_Alloc(0, 4, 0, "TEST_MODULE_ANCHOR");
    menu_background = pcx_LoadImage("mainmnu.pcx");
    menu_font = &MenuFonts[MFONT_ERIE15W_];
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
    cursor_SetMoveCallback(&MenuHotSpots, nullptr);
    // The spots go into the set, so they can be made only after hotspot_InitSet has prepared it.
    menu_CreateButtonSpots(g_list);
    button_InstallList(g_list);
    menu_SetEnterAction(on_Enter);
    menu_SetEscapeAction(on_Escape);
}

// Messages are pumped first so that keys and clicks which have just arrived count in this update.
// Keys are handled before trans_Tick, so a key held back by a transition acts one update after the
// transition ends.
uint32_t screen_Update() {
    sys_PumpMessages();
    menu_HandleKeys();
    // A request to leave ends the update at once, before buttons or the transition are touched;
    // the result 1 means leave.
    if (menu_leave_now) return 1;
    if (button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
    button_UpdateList(g_list);
    trans_Tick();
    return 0;
}

void screen_Draw() {
    Viewport.frame = display_Lock();
    // During a transition the frame is composed in the transition's own page and copied over
    // whole; otherwise the screen is painted straight into the locked frame.
    if (MenuTransition.active) {
        trans_Frame();
        trans_CopyPixels(Viewport.frame, MenuTransition.page, kMenuFrameBytes);
    } else {
        screen_DrawScreen();
    }
    display_Unlock();
    display_Present();
}

// Begins the transition while the screen being left is still whole, then frees its blocks. The
// pointers are cleared because their blocks are gone, while the kit's blocks, allocated before the
// anchor, stay.
void screen_Leave() {
    if (MenuTransition.allocated) trans_Begin();
    mem_FreeFromAnchor(menu_screen_anchor);
    menu_screen_anchor = nullptr;
    menu_background = nullptr;
    hotspot_Detach();
}

// One tick of the screen: update, then draw.
void tick() {
    screen_Update();
    screen_Draw();
    SysTimer.tick_count = SysTimer.tick_count + 1;
}

class MenuKit : public KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        list_Reset();
    }
    // With the kit already set up, leaving begins a transition and entering puts the new screen
    // behind it, so a test finds MenuTransition.active set afterwards.
    void change_Screen() {
        screen_Leave();
        screen_Enter();
    }
    // Ticks until the transition is over; the number of ticks it took.
    int finish_Transition() {
        int n = 0;
        // The limit of 200 ends the loop even if the transition never does.
        while (MenuTransition.active && n < 200) {
            tick();
            n++;
        }
        return n;
    }
};

// ------------------------------------------------------------ display mode

struct ModeCase {
    // -1 is unset, 0 full screen, 1 windowed; after an entry it equals Display.windowed.
    int32_t mode;  // menu_display_mode before the entry
    int32_t in_window, full_screen;
    uint32_t windowed;  // Display.windowed before the entry
    bool sets;          // display_SetModeWindowedEx is called
    uint32_t after;     // Display.windowed after
};

// With the mode unset, the entry sets one from the settings, except when menus belong in a window
// and the display is already windowed (-1, 1, 0, 1). Once chosen, the mode stays: 0, 0, 0, 0
// remains full screen although full_screen is off. Menus in a window still override a full-screen
// choice, so 0, 1, 1, 0 switches to windowed.
TEST_F(MenuKit, TheDisplayModeFollowsTheSettingsOnlyWhenUnsetOrWhenMenusMustBeWindowed) {
    const ModeCase cases[] = {
        {-1, 0, 1, 1, true, 0},  {-1, 0, 1, 0, true, 0},  {-1, 0, 0, 0, true, 1},  {-1, 0, 0, 1, true, 1},
        {-1, 1, 1, 0, true, 1},  {-1, 1, 0, 1, false, 1}, {0, 0, 0, 0, false, 0},  {0, 1, 1, 0, true, 1},
        {1, 0, 1, 1, false, 1},  {1, 1, 1, 1, false, 1},
    };
    for (const ModeCase& c : cases) {
        display_SetModeWindowedEx(640, 480, (int32_t)c.windowed, 640, 544);
        menu_display_mode = c.mode;
        Settings.menus_in_window = c.in_window;
        Settings.full_screen = c.full_screen;
        // The height 1 is a marker: if it is still there after the entry, no mode was set.
        Display.surface_height = 1;  // every mode set writes it
        screen_Enter();
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " in_window " << c.in_window << " full "
                                        << c.full_screen << " windowed " << c.windowed);
        EXPECT_EQ(Display.surface_height != 1, c.sets);
        EXPECT_EQ(Display.windowed, c.after);
        EXPECT_EQ(menu_display_mode, (int32_t)c.after);
        // A second entry with the same settings leaves the mode alone.
        screen_Leave();
        Display.surface_height = 1;
        screen_Enter();
        EXPECT_EQ(Display.surface_height, 1u) << "the second entry set the mode again";
        screen_Leave();
    }
}

// Tells the two modes apart by the present hooks and MenuCursor.visible: full screen has a
// pre-present hook and shows the menu's own pointer, a window has neither.
TEST_F(MenuKit, AFullScreenEntryHidesTheSystemPointerAndAWindowedOneShowsIt) {
    screen_Enter();
    EXPECT_EQ(Display.windowed, 0u);
    EXPECT_NE(Display.pre_present_hook, nullptr);
    EXPECT_EQ(MenuCursor.visible, 1u) << "the first screen already shows the menu pointer";
    screen_Leave();
    Settings.menus_in_window = 1;
    menu_ForceModeReset();
    screen_Enter();
    EXPECT_EQ(Display.windowed, 1u);
    EXPECT_EQ(Display.pre_present_hook, nullptr);
    EXPECT_EQ(Display.post_present_hook, nullptr);
    EXPECT_EQ(MenuCursor.visible, 0u);
    EXPECT_EQ(Viewport.windowed_in_flight, 1);
}

// ---------------------------------------------------------------- key loop

TEST_F(MenuKit, CtrlF12WritesNumberedScreenshotsAndOtherF12KeysWriteNothing) {
    screen_Enter();
    tick();
    struct KeyCase {
        uint32_t flags;
        const char* writes;
    } cases[] = {
        {KEY_FLAG_CTRL, "menu0.pcx"},  {0, nullptr}, {KEY_FLAG_CTRL | KEY_FLAG_SHIFT, nullptr},
        {KEY_FLAG_CTRL | KEY_FLAG_EXTENDED, nullptr}, {KEY_FLAG_CTRL, "menu1.pcx"},
    };
    size_t files = 0;
    for (const KeyCase& c : cases) {
        // 123 is the virtual key of F12. Control must be the only flag: adding shift or the
        // extended flag writes nothing.
        key(123, c.flags);
        menu_HandleKeys();
        if (c.writes) {
            files++;
            EXPECT_TRUE(std::filesystem::exists(folder.dir + "/" + c.writes)) << c.writes;
        }
        size_t n = 0;
        // Counts whatever begins with "menu", so a shot written under an unexpected number is
        // caught too. The count stays at 1 through the three refused keys and reaches 2 with
        // menu1.pcx.
        for (const auto& e : std::filesystem::directory_iterator(folder.dir))
            n += e.path().filename().string().rfind("menu", 0) == 0;
        EXPECT_EQ(n, files) << "after flags " << c.flags;
    }
    // The shot is the frame on the screen, in the screen's palette.
    Viewport.frame = display_Lock();
    // Copied out because the frame may be read only between lock and unlock.
    std::vector<uint8_t> shown(Viewport.frame, Viewport.frame + kMenuFrameBytes);
    display_Unlock();
    uint8_t* pixels = pcx_LoadImage((folder.dir + "/menu1.pcx").c_str());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(LoadedImage.width, 640u);
    EXPECT_EQ(LoadedImage.height, 480u);
    EXPECT_EQ(std::memcmp(pixels, shown.data(), kMenuFrameBytes), 0);
    EXPECT_EQ(std::memcmp(LoadedImage.palette, Palette.rgb, 768), 0);
}

// The next number is one above the highest found, not the first gap: menu0 and MENU7 give menu8.
// Upper case counts as well, while menu3x.pcx is passed over because its name is not just a
// number.
TEST_F(MenuKit, ScreenshotsContinueAfterTheHighestInTheFolderAndAFailureIsReported) {
    folder.write("menu0.pcx", "old");
    folder.write("MENU7.PCX", "older");
    folder.write("menu3x.pcx", "not a screenshot");
    screen_Enter();
    tick();
    key(123, KEY_FLAG_CTRL);
    menu_HandleKeys();
    EXPECT_TRUE(std::filesystem::exists(folder.dir + "/menu8.pcx"));
    EXPECT_EQ(folder.read("menu0.pcx"), "old") << "an earlier run's shot was written over";
    EXPECT_EQ(menu_screenshot_failed, 0u);
    // A folder that has gone: nothing can be written there.
    const std::string gone = folder.dir + "/gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    // Called directly rather than by key, so that the result 0 can be checked along with the
    // failure flag.
    EXPECT_EQ(menu_SaveScreenshot(), 0);
    EXPECT_EQ(menu_screenshot_failed, 1u);
    // Back to a folder that exists, before the fixture cleans up.
    std::filesystem::current_path(folder.dir);
}

// The expected counts add up over the cases: 13 and 32 raise enter to 2, then 27 and 8 raise
// escape to 2, and the letter key 65 changes neither. With a null action, Enter is simply ignored.
TEST_F(MenuKit, EnterSpaceEscapeAndBackspaceRunTheScreensActions) {
    screen_Enter();
    const struct {
        uint32_t vk;
        uint32_t enter, escape;
    } cases[] = {{13, 1, 0}, {32, 2, 0}, {27, 2, 1}, {8, 2, 2}, {65, 2, 2}};
    for (const auto& c : cases) {
        key(c.vk);
        menu_HandleKeys();
        EXPECT_EQ(g_enter, c.enter) << "key " << c.vk;
        EXPECT_EQ(g_escape, c.escape) << "key " << c.vk;
    }
    menu_SetEnterAction(nullptr);
    key(13);
    menu_HandleKeys();
    EXPECT_EQ(g_enter, 2u);
}

TEST_F(MenuKit, AKeyPressedDuringATransitionActsWhenItEnds) {
    screen_Enter();
    tick();
    // The first entry has allocated the transition, so this change starts one.
    change_Screen();
    ASSERT_EQ(MenuTransition.active, 1u);
    tick();
    key(13);
    for (int i = 0; i < 5; i++) tick();
    EXPECT_EQ(g_enter, 0u) << "the key acted during the transition";
    const int ticks = finish_Transition();
    // Counts only the ticks still left, after the six already run above.
    EXPECT_LE(ticks, 2 * 34);
    // One more tick is needed because an update handles keys before it moves the transition on:
    // the update that ends the transition has already passed its key step.
    tick();
    EXPECT_EQ(g_enter, 1u) << "the key was lost";
}

// ------------------------------------------------------------------ music

TEST_F(MenuKit, MusicOffShutsThePlayerDownOnEveryEntry) {
    // The player is started by hand, here and again before the second entry, so that each entry
    // has something to shut down.
    midi_Init();
    ASSERT_EQ(Midi.initialised.load(), 1u);
    Settings.music_on = 0;
    screen_Enter();
    EXPECT_EQ(Midi.initialised.load(), 0u);
    midi_Init();
    change_Screen();
    EXPECT_EQ(Midi.initialised.load(), 0u);
    EXPECT_EQ(menu_song_started, 0u);
}

TEST_F(MenuKit, TheMenuSongStartsOnceAndPlaysOnAcrossScreens) {
    Settings.music_on = 1;
    ModuleRunner.next = &LaunchModule;  // not the main menu, which starts its own song
    screen_Enter();
    ASSERT_EQ(Midi.initialised.load(), 1u);
    ASSERT_EQ(menu_song_started, 1u);
    ASSERT_NE(Midi.player, nullptr);
    EXPECT_EQ(Midi.player->state.load(), MIDI_PLAYING);
    EXPECT_EQ(Midi.loop.load(), 1u);
    // The file pointer is kept because a changed song would also report MIDI_PLAYING.
    const MidiFile* song = Midi.player->file;
    for (int i = 0; i < 3; i++) {
        change_Screen();
        finish_Transition();
    }
    EXPECT_EQ(menu_song_started, 1u) << "the song was started again";
    EXPECT_EQ(Midi.player->file, song);
    EXPECT_EQ(Midi.player->state.load(), MIDI_PLAYING);
}

// ----------------------------------------------------------------- blocks

bool is_Block(const void* p, const char* name) {
    // A pointer for which no name is found gives false, rather than passing null to strcmp.
    const char* n = mem_BlockName(p);
    return n && std::strcmp(n, name) == 0;
}

// Two screen changes must leave the kit's blocks in place under their own names; only
// menu_ReleaseKit takes them away, and a later entry must build them again.
TEST_F(MenuKit, TheKitsBlocksOutliveScreenChangesAndGoWithTheRelease) {
    screen_Enter();
    change_Screen();
    finish_Transition();
    change_Screen();
    finish_Transition();
    EXPECT_TRUE(is_Block(MenuTransition.anchor, "TRANS_MODULE_ANCHOR"));
    EXPECT_TRUE(is_Block(MenuTransition.page, "TRANSMASTER_PAGE_PTR"));
    EXPECT_TRUE(is_Block(MenuCursor.anchor, "CURSOR_MODULE_ANCHOR"));
    EXPECT_TRUE(is_Block(MenuCursor.save_under, "CURSOR_SCRATCH_PTR"));
    EXPECT_TRUE(is_Block(button_anchor, "BUTTON_MODULE_ANCHOR"));
    EXPECT_TRUE(is_Block(menu_fonts_anchor, "MENU_MODULE_ANCHOR"));
    EXPECT_NE(MenuFonts[MFONT_ERIE15W_].sheet, nullptr);
    EXPECT_EQ(button_art_ready, 1u);
    EXPECT_EQ(button_kind_count, kButtonKinds);
    // The anchors lie in the order transition, cursor, buttons, fonts, all
    // before the screen's.
    const uint32_t blocks_before = [] {
        uint32_t b, t, w;
        mem_GetStats(&b, &t, &w);
        return b;
    }();
    // Compares addresses: a lower anchor lies earlier in the arena. If a kit anchor lay behind the
    // screen's, leaving the screen would free it.
    EXPECT_LT(MenuTransition.anchor, MenuCursor.anchor);
    EXPECT_LT(MenuCursor.anchor, button_anchor);
    EXPECT_LT(button_anchor, menu_fonts_anchor);
    EXPECT_LT(menu_fonts_anchor, menu_screen_anchor);
    screen_Leave();
    // The screen goes first, then the kit, the reverse of the order in which they were allocated.
    menu_ReleaseKit();
    uint32_t blocks, total, wasted;
    mem_GetStats(&blocks, &total, &wasted);
    EXPECT_LT(blocks, blocks_before);
    EXPECT_EQ(MenuTransition.allocated, 0u);
    EXPECT_EQ(MenuCursor.active, 0u);
    EXPECT_EQ(button_anchor, nullptr);
    EXPECT_EQ(menu_fonts_loaded, 0u);
    EXPECT_EQ(MenuPopup.ready, 0u);
    EXPECT_EQ(Display.pre_present_hook, nullptr);
    // Entering again sets the whole kit up again.
    screen_Enter();
    EXPECT_EQ(MenuTransition.allocated, 1u);
    EXPECT_EQ(button_art_ready, 1u);
    EXPECT_EQ(menu_fonts_loaded, 1u);
}

// A font whose picture cannot be found and a null font both measure 1, never 0; loaded fonts give
// their real heights, such as 15 and 21.
TEST_F(MenuKit, AnEmptyFontMeasuresOneRowHigh) {
    BitmapFont empty{};
    Font_Load("nosuchfont.pcx", &empty, 3);
    EXPECT_EQ(menu_FontHeight(&empty), 1);
    EXPECT_EQ(menu_FontHeight(nullptr), 1);
    screen_Enter();
    EXPECT_EQ(menu_FontHeight(&MenuFonts[MFONT_ERIE15W_]), 15);
    EXPECT_EQ(menu_FontHeight(&MenuFonts[MFONT_ERIE21W]), 21);
}

// ---------------------------------------------------- golden test screen

const PlatFrame& shown() { return plat_LastFrame(); }

// Follows one screen through idle, pressed, dissolving and changed states. The steps build on each
// other, so a new step in the middle alters the later pictures.
TEST_F(MenuKit, TheTestScreenLooksRightThroughHoverPressAndTransition) {
    move(300, 300);
    screen_Enter();
    tick();
    golden_Compare(shown().pixels.data(), shown().palette.data(), "kit_screen");

    // Pressing a button: the click, the lit frame, the routine on the next
    // update, the pressed frame for four more.
    plat_AudioClearCapture();
    // This point lies on the second button, which is why g_list[1] is checked; the same x at y 378
    // lies on the disabled third.
    move(560, 218);
    left_down(560, 218);
    EXPECT_EQ(g_list[1].state, BUTTON_PRESSED);
    EXPECT_EQ(playing("BUTTON_CLICK_DOWN"), 1u);
    // The press has only marked the button so far; its routine runs in this tick's update.
    tick();
    EXPECT_EQ(g_multi, 1u);
    golden_Compare(shown().pixels.data(), shown().palette.data(), "kit_pressed");
    left_up(560, 218);
    // Moves the clock on in ten steps of 25, pumping messages each time, so that the click's sound
    // reaches the capture.
    for (int i = 0; i < 10; i++) {
        plat_AdvanceClock(25);
        sys_PumpMessages();
    }
    int peak = 0;
    // Widened to int before abs, so that a sample of -32768 gives 32768.
    for (int16_t v : plat_AudioCaptured()) peak = std::max(peak, std::abs((int)v));
    EXPECT_GT(peak, 1000) << "the click is heard";

    // The disabled button takes no click.
    left_down(560, 378);
    left_up(560, 378);
    tick();
    EXPECT_EQ(g_quick, 0u);

    // Part-way through the dissolve to the backdrop, then the new screen
    // (without its second button).
    change_Screen();
    // Hidden only after the change, so the new screen differs from the old one and the dissolve
    // has something to show.
    g_list[1].state = BUTTON_HIDDEN;
    for (int i = 0; i < 4; i++) tick();
    EXPECT_EQ(MenuTransition.active, 1u);
    EXPECT_EQ(MenuTransition.phase, 0u);
    golden_Compare(shown().pixels.data(), shown().palette.data(), "kit_dissolve");
    finish_Transition();
    // With the transition over, this frame is painted by screen_DrawScreen itself, not copied from
    // the transition's page.
    tick();
    golden_Compare(shown().pixels.data(), shown().palette.data(), "kit_after");
}

}  // namespace
}  // namespace menukit_test
