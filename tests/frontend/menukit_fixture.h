// What the menu kit tests share: a headless game window in full screen,
// the game's archive with the menus' art, the menu string table, the
// audio device capturing what plays, mouse and key input as the window
// hands it on, and a clean kit before and after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/input/mouse.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/sound/mixer.h"
#include "engine/sound/sndtrig.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "platform/plat_audio.h"
#include "platform/plat_display.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "render/render.h"
#include "sim/game.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"
#include "tests/support/golden.h"

namespace menukit_test {

// Every kit record back to its state at start-up (the arenas their blocks
// lived in are made again by each test).
inline void kit_Forget() {
    MenuTransition = ScreenTransition{};
    MenuCursor = SoftCursor{};
    MenuPopup = PopupBox{};
    MenuScroll = ScrollFrame{};
    MenuHotSpots = HotSpotSet{};
    hotspot_current_set = &MenuHotSpots;
    std::memset(ButtonKinds, 0, sizeof ButtonKinds);
    button_kind_count = button_load_failed = button_art_ready = button_repeat_armed = 0;
    button_anchor = nullptr;
    for (BitmapFont& f : MenuFonts) f = BitmapFont{};
    menu_fonts_loaded = 0;
    menu_fonts_anchor = menu_screen_anchor = nullptr;
    menu_background = nullptr;
    menu_font = nullptr;
    menu_display_mode = -1;
    menu_redraw = menu_music_wanted = menu_leave_now = menu_fade_in_pending = 0;
    menu_enter_action = menu_escape_action = nullptr;
    menu_screenshot_number = menu_screenshot_failed = menu_song_started = 0;
    std::memset(MenuMissionData, 0, sizeof MenuMissionData);
    menu_mission_block = nullptr;
}

class KitFixture : public testing::Test {
protected:
    TestGameFolder folder;  // the current folder, a game folder: screenshots land here
    PffArchive* archive = nullptr;
    SettingsRecord saved_settings{};
    ViewportRecord saved_viewport{};

    void SetUp() override {
        saved_settings = Settings;
        saved_viewport = Viewport;
        ASSERT_TRUE(test_OpenGameWindow());
        plat_ScreenSetModes({{640, 480, false}});
        test_InitArenas(24u << 20, 1u << 20, 1u << 20);
        file_Init();
        file_SetErrorBoxes(0);
        archive = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
        ASSERT_NE(archive, nullptr);
        file_SetArchive(archive);
        file_SetDiskFirst(1);  // the game's banks and songs lie beside the archive
        display_Init();
        display_SetPageFlipping(0);
        pal_ClearImagePalette();
        pal_Init();
        Keyboard = KeyboardState{};
        key_Init();
        mouse_Init();
        audio_InitEx(0);
        kit_Forget();
        Settings.full_screen = 1;
        Settings.menus_in_window = 0;
        Settings.music_on = 0;
        Settings.music_volume = 40000;
        ModuleRunner = ModuleRunnerState{};
        Game = GameRecord{};
        Game.text_table = StrTab_Load("Q47MENU.BIN");
        ASSERT_NE(Game.text_table, nullptr);
    }
    void TearDown() override {
        hotspot_Detach();
        menu_ReleaseKit();
        if (Midi.initialised.load()) midi_Shutdown();
        audio_Close();
        display_SetPrePresentHook(nullptr);
        display_SetPostPresentHook(nullptr);
        display_SetModeWindowedEx(640, 480, 1, 640, 480);  // gives the full-screen surfaces back
        kit_Forget();
        Game = GameRecord{};
        file_SetDiskFirst(0);
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
        test_Close();
        Settings = saved_settings;
        Viewport = saved_viewport;
    }

    // Mouse messages as the window passes them on (client area).
    static void mouse(uint32_t message, uint32_t buttons, int x, int y) {
        mouse_OnMessage(buttons, (int32_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x), message, 1);
    }
    static void move(int x, int y, uint32_t buttons = 0) { mouse(WM_MOUSEMOVE, buttons, x, y); }
    static void left_down(int x, int y) { mouse(WM_LBUTTONDOWN, MK_LBUTTON, x, y); }
    static void left_up(int x, int y) { mouse(WM_LBUTTONUP, 0, x, y); }
    // A key press queued as the keyboard hands it on: virtual key and flags.
    static void key(uint32_t vk, uint32_t flags = 0) {
        if (Keyboard.locked) return;
        Keyboard.ring[Keyboard.write_index] = vk | (flags << 16);
        Keyboard.write_index = (Keyboard.write_index + 1) & (KEY_RING_SIZE - 1);
    }
    // How many voices play the named interface sound.
    static uint32_t playing(const char* name) {
        BankSound* s = sndtrig_FindSound(name, &MainSoundBank);
        return s && s->sample ? Mixer_CountPlaying(s->sample) : 0;
    }
    static uint32_t playing_any() {
        uint32_t n = 0;
        for (const char* s : {"BUTTON_CLICK_DOWN", "SCREEN_TRANSITION_OUT", "SCREEN_TRANSITION_IN", "SCROLL"})
            n += playing(s);
        return n;
    }
    static void stop_sounds() {
        Mixer_StopAll();
    }
};

// Compares a frame with a golden picture in tests/frontend/golden
// (GYRFIN_UPDATE_GOLDEN=1 writes it; look at it before keeping it).
inline void golden_Compare(const uint8_t* frame, const uint8_t* palette, const char* name) {
    SCOPED_TRACE(name);
    test_CompareGolden(test_GoldenPath("frontend", name), frame, 640, 480, palette);
}

}  // namespace menukit_test
