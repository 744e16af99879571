// What the in-flight page tests share: the game's string table and fonts
// from the game folder, region 1's palette with its named colours and
// panel shades, a 640 x 480 memory frame with a sky behind the pages, key
// events as the controls hand them to the display shell, and golden
// frames (GYRFIN_UPDATE_GOLDEN=1 writes them; look at each before keeping
// it).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "render/chat.h"
#include "render/flight.h"
#include "render/hud.h"
#include "render/pages.h"
#include "render/render.h"
#include "frontend/squadron.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"

namespace page_test {

constexpr int kW = 640, kH = 480;

class PageFixture : public testing::Test {
protected:
    TestGameFolder folder;
    std::vector<uint8_t> frame = std::vector<uint8_t>(kW * kH, 0);
    ViewportRecord saved_viewport{};
    SettingsRecord saved_settings{};
    PffArchive* archive = nullptr;

    void SetUp() override {
        saved_viewport = Viewport;
        saved_settings = Settings;
        test_InitArenas(15728640, 1048576, 1048576);
        file_Init();
        archive = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
        ASSERT_NE(archive, nullptr);
        file_SetArchive(archive);
        Game = GameRecord{};
        Level = LevelRecord{};
        GameMode = GameModeFlags{};
        FlightDisplay = FlightDisplayRecord{};
        FlightOverlay = FlightOverlayRecord{};
        FlightKey = FlightKeyRecord{};
        std::memset(static_cast<void*>(&Client), 0, sizeof Client);
        Client.squadron = -1;
        Keyboard = KeyboardState{};
        SquadronBuffer = nullptr;  // its block went with the last test's arenas
        Chat_Reset();
        ChatLine.target = 0;
        hudrep_Clear();
        Hud_Reset();
        FlightDisplay.view_keys_enabled = 1;
        flightpage_player_list_top = 0;
        flightmap_initialised = 0;
        flightpage_ForgetKeyHelp();
        Game.text_table = StrTab_Load("Q47GAME.BIN");
        ASSERT_NE(Game.text_table, nullptr);
        for (BitmapFont& f : FlightFonts) f = BitmapFont{};
        Font_Load("small640.pcx", &FlightFonts[LFONT_SMALL], 2);
        Font_Load("arial11n.pcx", &FlightFonts[LFONT_ARIAL11], 2);
        Font_Load("key13bna.pcx", &FlightFonts[LFONT_KEY13], 2);
        Font_Load("key16bna.pcx", &FlightFonts[LFONT_KEY16], 2);
        Font_Load("key11bna.pcx", &FlightFonts[LFONT_KEY11], 2);
        for (const BitmapFont& f : FlightFonts) ASSERT_NE(f.sheet, nullptr);
        LoadPalette();
        UseFrame();
        Sky();
    }
    void TearDown() override {
        pal_SetMatchMode(0);
        pal_SetCandidateTable(nullptr);
        file_SetDiskFirst(0);
        Viewport = saved_viewport;
        Settings = saved_settings;
        for (BitmapFont& f : FlightFonts) f = BitmapFont{};
        Game = GameRecord{};
        Level = LevelRecord{};
        GameMode = GameModeFlags{};
        FlightDisplay = FlightDisplayRecord{};
        FlightOverlay = FlightOverlayRecord{};
        FlightKey = FlightKeyRecord{};
        Keyboard = KeyboardState{};
        SquadronBuffer = nullptr;
        std::memset(static_cast<void*>(&Client), 0, sizeof Client);
        Chat_Reset();
        hudrep_Clear();
        Hud_Reset();
        flightpage_ForgetKeyHelp();
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
    }
    // Region 1's palette, its named colours and the shade table of the panels.
    void LoadPalette() {
        pal_Init();
        file_SetDiskFirst(1);  // the region's files lie beside the archive
        uint8_t* pixels = pcx_LoadImage("pal0101.pcx");
        ASSERT_NE(pixels, nullptr);
        mem_Free(pixels);
        std::memcpy(palette, LoadedImage.palette, sizeof palette);
        pal_SetEntries(palette, 0, 256);
        std::memcpy(Render.region_palette, palette, sizeof palette);
        std::memcpy(Render.work_palette, palette, sizeof palette);
        Level.crt[LCRT_N] = pal_LoadCandidateTable("pal0101a.crt");
        ASSERT_NE(Level.crt[LCRT_N], nullptr);
        pal_SetMatchMode(1);
        pal_SetCandidateTable(Level.crt[LCRT_N]);
        level_MatchStdColours();
        ASSERT_NE(blit_CreateShadeTable(), nullptr);
    }
    void UseFrame() {
        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = kW;
        Viewport.height = kH;
        Viewport.clip[2] = kW;
        Viewport.clip[3] = kH;
        Viewport.focal = kW * 256 / 320;
        Viewport.centre_x = kW / 2 * 128;
        Viewport.centre_y = kH / 2 * 128;
        Viewport.scale_2d = 0x20000;
    }
    // A daylight sky, pale at the horizon, deep blue above.
    void Sky() {
        for (int y = 0; y < kH; y++) {
            const uint8_t c = pal_NearestColor((uint8_t)(60 + y / 4), (uint8_t)(100 + y / 5), (uint8_t)(190 + y / 10));
            std::fill(frame.begin() + y * kW, frame.begin() + (y + 1) * kW, c);
        }
        std::copy(frame.begin(), frame.end(), sky.begin());
    }
    void RestoreSky() { std::copy(sky.begin(), sky.end(), frame.begin()); }

    // One key press as the controls hand it to the shell: its virtual key,
    // the character it typed, and Shift or Ctrl (KEY_FLAG_*).
    static void Press(uint32_t vk, uint32_t character = 0, uint32_t flags = 0) {
        FlightDisplay_HandleKey(vk | (character << 8) | (flags << 16));
    }
    // A typed character: its key (the upper-case letter for a letter) and itself.
    static void Type(char c) {
        uint32_t vk = (uint8_t)c;
        if (c >= 'a' && c <= 'z') vk = (uint32_t)(c - 'a' + 'A');
        else if (c == ' ') vk = 0x20;
        else if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z')) vk = 0xBA;  // a punctuation key
        Press(vk, (uint8_t)c);
    }
    // The frame: the sky, then the open page and the overlays as the shell draws them.
    void DrawPage() {
        RestoreSky();
        if (FlightDisplay.page && FlightDisplay.page->draw) FlightDisplay.page->draw();
    }
    // Pixels of the frame that differ from the sky in a rectangle.
    int Changed(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, kH); y++)
            for (int x = std::max(x0, 0); x < std::min(x1, kW); x++) n += frame[y * kW + x] != sky[y * kW + x];
        return n;
    }
    int Count(uint8_t colour, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, kH); y++)
            for (int x = std::max(x0, 0); x < std::min(x1, kW); x++) n += frame[y * kW + x] == colour;
        return n;
    }
    uint8_t Named(uint32_t c) const { return Render.named_colors[c]; }

    void Compare(const char* name) {
        SCOPED_TRACE(name);
        test_CompareGolden(test_GoldenPath("render", std::string("page_") + name), frame.data(), kW, kH, palette);
    }

    uint8_t palette[768]{};
    std::vector<uint8_t> sky = std::vector<uint8_t>(kW * kH, 0);
};

}  // namespace page_test
