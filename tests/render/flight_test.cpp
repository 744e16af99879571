// The in-flight frame: the horizon follows the player's attitude; the
// in-flight keys by game mode and open page; time compression; pages that
// block the held keys; the palette upload; the G-load tint; screenshots;
// the frame rate; what the fly-by and the map leave out of a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "render/camera.h"
#include "render/chat.h"
#include "render/flight.h"
#include "render/flight_local.h"
#include "render/hud.h"
#include "render/hud_local.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/sky.h"
#include "render/terrain.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

// The sky's colour bands are entry 200, its cloud plane entries 1..15;
// the ground is entry 100.
constexpr uint8_t kSky = 200, kGround = 100;
bool is_Sky(uint8_t c) { return c == kSky || (c >= 1 && c <= 15); }
const uint8_t kBandColour[4] = {200, 200, 200, 0};
uint8_t g_clouds[256 * 256];

KeyEvent key_Event(uint32_t code, uint8_t character = 0) {
    return (code & 0xFF) | (uint32_t)character << 8 | (code & 0x580) << 16;
}

uint32_t page_Number() {
    return FlightDisplay.page ? (uint32_t)(FlightDisplay.page - FlightPages) + 1 : PAGE_NONE;
}

struct FlightFrame : testing::Test {
    DCB player{};
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        test_InitArenas(1 << 20, 65536, 2u << 20);  // the frame lives in the system arena
        key_Init();
        display_Init();
        display_SetPageFlipping(0);
        pal_Init();
        display_SetModeWindowedEx(640, 480, 1, 640, 544);
        // The region: sky blues in 1..15, then a grey ramp, entry i (i, i, i).
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++) Render.region_palette[i * 3 + c] = (uint8_t)i;
        for (int i = 1; i <= 15; i++) {
            Render.region_palette[i * 3] = (uint8_t)(90 + 8 * i);
            Render.region_palette[i * 3 + 1] = (uint8_t)(140 + 6 * i);
            Render.region_palette[i * 3 + 2] = 230;
        }
        pal_SetEntries(Render.region_palette, 0, 256);
        // The sky: grey bands, clouds of the brightest blue, the layer high up.
        Level = LevelRecord{};
        for (const uint8_t*& r : Level.sky_ramps) r = kBandColour;
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        std::memset(g_clouds, 15, sizeof g_clouds);
        Sky_BuildRamps();
        Sky.texture = g_clouds;
        Render.palette_dirty = 0;
        Render.named_colors[RENDER_LIGHT_CYAN] = kSky;
        Render.named_colors[RENDER_DARK_GREEN] = kGround;
        Terrain_Clear();
        Game = GameRecord{};
        GameMode = GameModeFlags{};
        GameMode.single_player = GameMode.local_client = 1;
        Client.send_result = 0;
        Client.connection_lost = 0;
        Level.player = &player;
        player.side_flags = 2;
        player.hit_points = 100;
        FlightDisplay = FlightDisplayRecord{};
        FlightOverlay = FlightOverlayRecord{};
        Config.yes_key = 'y';  // as the locale's answer keys are read
        Config.no_key = 'n';
        FlightDisplay_ApplyScreenMode();
        FlightDisplay_ResetForMission();
        FlightDisplay_ResetFrameRate();
        QuitPrompt_Reset();
        for (ViewMode& v : ViewModes) v.step = 0;
        Camera_SetViewOffsets(-40 << 16, 20 << 16, 0, 5 << 16);
        Camera_StartMission(&player);
        hudrep_Init();
        Hud_Reset();  // as a mission start: no message lines showing
    }
    void TearDown() override {
        Level = LevelRecord{};
        Sky = SkyRecord{};
        Game = GameRecord{};
        GameMode = GameModeFlags{};
        FlightDisplay = FlightDisplayRecord{};
        SysTimer.tick_step = 1;
        test_Close();
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    uint8_t at(int x, int y) const { return plat_LastFrame().pixels[(size_t)y * 640 + x]; }
    // A tick of the client: the camera follows, then a frame is drawn.
    void frame() {
        Camera_Update();
        FlightDisplay_ComposeFrame();
    }
    void press(uint32_t code, uint8_t character = 0) { FlightDisplay_HandleKey(key_Event(code, character)); }
    // A shade table for the translucent panels, so that they show.
    void shade_Panels() { ASSERT_NE(blit_CreateShadeTable(), nullptr); }
};

TEST_F(FlightFrame, SkyAboveGroundBelowMovedByPitchAndTurnedByRoll) {
    struct Case {
        int32_t pitch, roll;
        int x, y;
        uint8_t colour;
    } cases[] = {
        {0, 0, 320, 10, kSky},           {0, 0, 320, 470, kGround},
        {0, 0, 320, 235, kSky},          {0, 0, 320, 245, kGround},         // the horizon through the centre
        {0x100000, 0, 320, 260, kSky},   {-0x100000, 0, 320, 220, kGround},  // nose up 11 degrees: horizon lower
        {0, 0x1000000, 320, 10, kGround}, {0, 0x1000000, 320, 470, kSky},    // upside down
        {0, 0x800000, 10, 240, 0},       {0, 0x800000, 630, 240, 1},          // on a wing: left and right differ
    };
    player.position[1] = 100 << 16;  // flying, well above the flat ground
    for (const Case& c : cases) {
        player.pitch = c.pitch;
        player.roll = c.roll;
        frame();
        ASSERT_EQ(plat_LastFrame().width, 640);
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " roll " << c.roll << " at " << c.x << "," << c.y);
        if (c.colour == kSky) {
            EXPECT_TRUE(is_Sky(at(c.x, c.y))) << (int)at(c.x, c.y);
        } else if (c.colour > 1) {
            EXPECT_EQ(at(c.x, c.y), c.colour);
        } else {
            EXPECT_NE(at(10, 240) == kGround, at(630, 240) == kGround);
            EXPECT_EQ(at(10, 10) == kGround, at(10, 470) == kGround) << "the horizon stands upright";
            EXPECT_EQ(is_Sky(at(10, 10)), is_Sky(at(10, 470)));
        }
    }
}

TEST_F(FlightFrame, WithoutAnAircraftTheHorizonIsLevel) {
    Level.player = nullptr;
    Camera_StartMission(nullptr);
    frame();
    // The corners of the 3D window; the border rows above and below it
    // are cleared.
    EXPECT_TRUE(is_Sky(at(0, 3)));
    EXPECT_EQ(at(639, 477), kGround);
    for (int y : {0, 1, 2, 478, 479}) EXPECT_EQ(at(320, y), 0) << y;
}


TEST_F(FlightFrame, KeysByGameModeAndOpenPage) {
    enum Mode { SINGLE, MULTI, SINGLE_REMOTE };
    struct Case {
        const char* name;
        Mode mode;
        uint32_t open_page;
        uint32_t code;
        uint8_t character;
        uint32_t page;        // open afterwards
        uint32_t view;        // asked for (0 none)
        uint32_t tick_step;
        const char* message;  // the newest message (null: none given)
    } cases[] = {
        {"F12 compresses time", SINGLE, PAGE_NONE, 0x7B, 0, PAGE_NONE, 0, 6, "6X TIME COMPRESSION"},
        {"F10 compresses less", SINGLE, PAGE_NONE, 0x79, 0, PAGE_NONE, 0, 2, "2X TIME COMPRESSION"},
        {"F12 in multiplayer", MULTI, PAGE_NONE, 0x7B, 0, PAGE_NONE, 0, 1, nullptr},
        {"F12 without the server here", SINGLE_REMOTE, PAGE_NONE, 0x7B, 0, PAGE_NONE, 0, 1, nullptr},
        {"Ctrl+Shift+F12 is no compression", SINGLE, PAGE_NONE, 0x57B, 0, PAGE_NONE, 0, 1, nullptr},
        {"F3 under the quit prompt", SINGLE, PAGE_QUIT_PROMPT, 0x72, 0, PAGE_QUIT_PROMPT, 3, 1, nullptr},
        {"T under the quit prompt", SINGLE, PAGE_QUIT_PROMPT, 0x54, 't', PAGE_QUIT_PROMPT, 0, 1, nullptr},
        {"F12 under the quit prompt", SINGLE, PAGE_QUIT_PROMPT, 0x7B, 0, PAGE_QUIT_PROMPT, 0, 1, nullptr},
        {"T opens the chat", MULTI, PAGE_NONE, 0x54, 't', PAGE_CHAT, 0, 1, nullptr},
        {"Escape opens the quit prompt", SINGLE, PAGE_NONE, 0x1B, 27, PAGE_QUIT_PROMPT, 0, 1, nullptr},
        {"Escape closes it", SINGLE, PAGE_QUIT_PROMPT, 0x1B, 27, PAGE_NONE, 0, 1, nullptr},
        {"N closes it", SINGLE, PAGE_QUIT_PROMPT, 0x4E, 'n', PAGE_NONE, 0, 1, nullptr},
        {"Ctrl+N does not", SINGLE, PAGE_QUIT_PROMPT, 0x44E, 'n', PAGE_QUIT_PROMPT, 0, 1, nullptr},
        {"Pause opens the pause page", SINGLE, PAGE_NONE, 0x13, 0, PAGE_PAUSE, 0, 1, nullptr},
        {"Pause in multiplayer", MULTI, PAGE_NONE, 0x13, 0, PAGE_NONE, 0, 1, nullptr},
        {"Escape on the pause page", SINGLE, PAGE_PAUSE, 0x1B, 27, PAGE_QUIT_PROMPT, 0, 1, nullptr},
        {"W opens the command menu", SINGLE, PAGE_NONE, 0x57, 'w', PAGE_COMMAND_MENU, 0, 1, nullptr},
        {"Ctrl+Scroll Lock too", SINGLE, PAGE_NONE, 0x491, 0, PAGE_COMMAND_MENU, 0, 1, nullptr},
        {"W in multiplayer", MULTI, PAGE_NONE, 0x57, 'w', PAGE_NONE, 0, 1, nullptr},
        {"M in multiplayer opens the map", MULTI, PAGE_NONE, 0x4D, 'm', PAGE_FLIGHT_MAP, 0, 1, nullptr},
        {"F3 on the map", MULTI, PAGE_FLIGHT_MAP, 0x72, 0, PAGE_FLIGHT_MAP, 0, 1, nullptr},
        {"P in multiplayer", MULTI, PAGE_NONE, 0x50, 'p', PAGE_PLAYER_LIST, 0, 1, nullptr},
        {"P in single player", SINGLE, PAGE_NONE, 0x50, 'p', PAGE_NONE, 0, 1, nullptr},
        {"F7 before any missile", SINGLE, PAGE_NONE, 0x76, 0, PAGE_NONE, 0, 1, nullptr},
        {"keypad 7 picks the first display", SINGLE, PAGE_NONE, 0x24, 0, PAGE_NONE, 8, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMode.single_player = c.mode != MULTI;
        GameMode.local_client = c.mode != SINGLE_REMOTE && c.mode != MULTI;
        FlightDisplay_ResetForMission();
        Render.view_mode = nullptr;
        if (c.open_page) FlightDisplay_OpenPage(c.open_page);
        if (c.open_page == PAGE_FLIGHT_MAP) FlightOverlay.map_mode = 1;
        uint32_t messages = hud_MessageCount();
        press(c.code, c.character);
        EXPECT_EQ(page_Number(), c.page);
        EXPECT_EQ(Render.view_mode ? (uint32_t)(Render.view_mode - ViewModes) + 1 : 0u, c.view);
        EXPECT_EQ(SysTimer.tick_step.load(), c.tick_step);
        if (c.message) {
            ASSERT_EQ(hud_MessageCount(), messages + 1);
            EXPECT_STREQ(hud_RecentMessage(0), c.message);
        } else {
            EXPECT_EQ(hud_MessageCount(), messages);
        }
        EXPECT_EQ(Game.mission_end, MISSION_RUNNING);
    }
}

TEST_F(FlightFrame, TogglesAndTheirConditions) {
    struct Case {
        const char* name;
        bool single, view_keys;
        uint32_t code;
        uint8_t FlightDisplayRecord::*toggle;  // null: an overlay word below
        uint32_t FlightOverlayRecord::*overlay;
        bool toggles;
    } cases[] = {
        {"M shows the goals", true, true, 0x4D, &FlightDisplayRecord::goals_shown, nullptr, true},
        {"K shows the scores in multiplayer", false, true, 0x4B, &FlightDisplayRecord::scores_shown, nullptr, true},
        {"K in single player", true, true, 0x4B, &FlightDisplayRecord::scores_shown, nullptr, false},
        {"slash with Shift shows the key help", true, true, 0x1BF, &FlightDisplayRecord::key_help_shown, nullptr, true},
        {"M with the view keys off", true, false, 0x4D, &FlightDisplayRecord::goals_shown, nullptr, false},
        {"keypad 8 shows the panel", true, false, 0x26, &FlightDisplayRecord::hud_panel_shown, nullptr, true},
        {"Y shows the message log", true, true, 0x59, nullptr, &FlightOverlayRecord::log_shown, true},
        {"Q without teams", false, true, 0x51, nullptr, &FlightOverlayRecord::roster_shown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMode.single_player = c.single;
        FlightDisplay_ResetForMission();
        FlightDisplay.view_keys_enabled = c.view_keys;
        Client.game_kind = 0;
        press(c.code);
        uint32_t now = c.toggle ? FlightDisplay.*c.toggle : FlightOverlay.*c.overlay;
        EXPECT_EQ(now, c.toggles ? 1u : 0u);
        press(c.code);
        now = c.toggle ? FlightDisplay.*c.toggle : FlightOverlay.*c.overlay;
        EXPECT_EQ(now, 0u) << "pressed again it is off";
    }
    // Q with a team: the roster.
    GameMode.single_player = 0;
    Client.game_kind = 2;
    press(0x51);
    EXPECT_EQ(FlightOverlay.roster_shown, 1u);
    // The HUD colour stays inside 0..6.
    Settings.hud_colour = 6;
    press(0xBE);
    EXPECT_EQ(Settings.hud_colour, 6);
    press(0xBC);
    EXPECT_EQ(Settings.hud_colour, 5);
    Settings.hud_colour = 0;
    press(0xBC);
    EXPECT_EQ(Settings.hud_colour, 0);
    // The display keys work under any page.
    FlightDisplay_OpenPage(PAGE_CHAT);
    press(0x50D);
    EXPECT_EQ(FlightDisplay.pending_action, 3);
    int32_t windowed = Viewport.windowed_in_flight;
    press(0x456);
    EXPECT_EQ(Viewport.windowed_in_flight, windowed ? 0 : 1);
    EXPECT_EQ(FlightDisplay.pending_mode, 2);
    EXPECT_EQ(page_Number(), PAGE_CHAT);
    FlightDisplay.pending_mode = 0;
    FlightDisplay.pending_action = 0;
    Viewport.windowed_in_flight = windowed;
}

TEST_F(FlightFrame, StickMovementCancelsTimeCompression) {
    struct Case {
        int16_t roll, pitch, rudder;
        bool cancels;
    } cases[] = {
        {0, 0, 0, false},     {64, 0, 0, false},   {65, 0, 0, true},   {-65, 0, 0, true},
        {0, 512, 0, false},   {0, -512, 0, false}, {0, 513, 0, true},  {0, -513, 0, true},
        {0, 0, 64, false},    {0, 0, -65, true},   {64, 512, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.roll << " " << c.pitch << " " << c.rudder);
        FlightDisplay_SetTimeCompression(3);
        ASSERT_EQ(SysTimer.tick_step.load(), 6u);
        uint32_t messages = hud_MessageCount();
        FlightStickSample stick{c.roll, c.pitch, c.rudder};
        EXPECT_EQ(FlightDisplay_IsStickMoved(stick), c.cancels);
        FlightDisplay_CancelTimeCompression(stick);
        EXPECT_EQ(SysTimer.tick_step.load(), c.cancels ? 1u : 6u);
        EXPECT_EQ(FlightDisplay.time_step, c.cancels ? 0 : 3);
        if (c.cancels) EXPECT_STREQ(hud_RecentMessage(0), "1X TIME COMPRESSION");
        else EXPECT_EQ(hud_MessageCount(), messages);
    }
    // At one tick a step there is nothing to cancel: no message.
    FlightDisplay_SetTimeCompression(0);
    uint32_t messages = hud_MessageCount();
    FlightDisplay_CancelTimeCompression(FlightStickSample{127, 1023, 127});
    EXPECT_EQ(hud_MessageCount(), messages);
}

TEST_F(FlightFrame, EveryPageButThePauseBlocksTheHeldKeys) {
    struct Case {
        uint32_t page;
        uint8_t blocks;
    } cases[] = {
        {PAGE_NONE, 0}, {PAGE_PAUSE, 0}, {PAGE_QUIT_PROMPT, 1}, {PAGE_CHAT, 1},
        {PAGE_MISSION_OVER, 1}, {PAGE_SCORES, 1}, {PAGE_EJECTED, 1},
    };
    Camera_SwitchViewC(Camera_View(VIEW_CHASE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        FlightDisplay.page = FlightDisplay_Page(c.page);
        frame();
        EXPECT_EQ(FlightDisplay.page_blocks_keys, c.blocks);
        // The held keys follow: S closes the orbit only when not blocked.
        Render.orbit_distance = 10 << 16;
        Keyboard.key_down['S'] = 1;
        FlightDisplay_HandleHeldKeys();
        Keyboard.key_down['S'] = 0;
        EXPECT_EQ(Render.orbit_distance, c.blocks ? 10 << 16 : (10 << 16) - 0x1000);
    }
}

TEST_F(FlightFrame, PaletteUploadsTheWorkPaletteOnceDirtyThenTheRegionsOnce) {
    uint8_t work[768], other[768];
    for (int i = 0; i < 768; i++) {
        work[i] = (uint8_t)(255 - i / 3);
        other[i] = 7;
    }
    auto screen_is = [](const uint8_t* rgb) { return std::memcmp(Palette.rgb, rgb, 768) == 0; };
    // A dirty frame.
    std::memcpy(Render.work_palette, work, 768);
    Render.palette_dirty = 1;
    FlightDisplay_UploadPalette();
    EXPECT_TRUE(screen_is(work));
    EXPECT_EQ(Render.palette_dirty, 0);
    EXPECT_EQ(FlightDisplay.palette_changed, 1);
    // The next clean frame puts the region's palette back.
    FlightDisplay_UploadPalette();
    EXPECT_TRUE(screen_is(Render.region_palette));
    EXPECT_EQ(FlightDisplay.palette_changed, 0);
    // Later clean frames upload nothing.
    pal_SetEntries(other, 0, 256);
    FlightDisplay_UploadPalette();
    EXPECT_TRUE(screen_is(other));
    // A frame of the world view resets the work palette from the region's.
    std::memcpy(Render.work_palette, work, 768);
    frame();
    EXPECT_EQ(std::memcmp(Render.work_palette, Render.region_palette, 768), 0);
}

TEST_F(FlightFrame, GloadTintDarkensOrReddensAndLeavesTheLevelAlone) {
    struct Case {
        const char* name;
        uint32_t kind, level;
        uint8_t grey;               // entry 200 after the tint, all three channels alike
        uint8_t red, green;         // or these, for a redout
        bool redout;
    } cases[] = {
        {"blackout at its start", 1, 4096, 200, 0, 0, false},
        {"half a blackout", 1, 6144, 100, 0, 0, false},
        {"full blackout", 1, 8192, 0, 0, 0, false},
        {"beyond full", 1, 20000, 0, 0, 0, false},
        {"half a redout", 2, 6144, 0, 196, 100, true},
        {"full redout", 2, 9000, 0, 192, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlightDisplay_ResetWorkPalette();
        FlightDisplay.gload_kind = c.kind;
        FlightDisplay.gload_level = c.level;
        Render.palette_dirty = 0;
        FlightDisplay_ApplyGloadTint();
        EXPECT_EQ(FlightDisplay.gload_level, c.level) << "the flight model's level is not written";
        EXPECT_EQ(Render.palette_dirty, 1);
        const uint8_t* e = &Render.work_palette[200 * 3];
        if (c.redout) {
            EXPECT_EQ(e[0], c.red);
            EXPECT_EQ(e[1], c.green);
            EXPECT_EQ(e[2], c.green);
        } else {
            EXPECT_EQ(e[0], c.grey);
            EXPECT_EQ(e[1], c.grey);
            EXPECT_EQ(e[2], c.grey);
        }
        EXPECT_EQ(Render.work_palette[0], 0) << "entry 0 stays";
    }
    // Two frames in a row tint alike: the level is not used up.
    FlightDisplay.gload_kind = 1;
    FlightDisplay.gload_level = 6144;
    frame();
    uint8_t first = Palette.rgb[200 * 3];
    frame();
    EXPECT_EQ(Palette.rgb[200 * 3], first);
    EXPECT_EQ(first, 100);
    // Outside the internal views there is no tint.
    Camera_SwitchViewC(Camera_View(VIEW_CHASE));
    frame();
    frame();
    EXPECT_EQ(Palette.rgb[200 * 3], 200);
}

TEST_F(FlightFrame, ScreenshotsFollowTheHighestShotAndHoldTheSceneOnly) {
    TestFolder folder;
    folder.write("SNAP0001.PCX", "x");
    folder.write("snap0007.pcx", "x");
    shade_Panels();
    player.pitch = 0x80000;  // a horizon across the frame
    // The shot is taken with the quit prompt open and the label showing.
    FlightDisplay_OpenPage(PAGE_QUIT_PROMPT);
    FlightDisplay.label_tick = SysTimer.tick_count.load();
    press(0x50D);
    frame();
    EXPECT_STREQ(hud_RecentMessage(0), "Saved SNAP0008.PCX");
    std::vector<uint8_t> shown = plat_LastFrame().pixels;
    uint8_t* pixels = pcx_LoadImage("SNAP0008.PCX");
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(LoadedImage.width, 640u);
    EXPECT_EQ(LoadedImage.height, 480u);
    EXPECT_EQ(std::memcmp(LoadedImage.palette, Render.work_palette, 768), 0);
    // The same scene without the prompt and the label.
    FlightDisplay.page = nullptr;
    FlightDisplay.label_tick = SysTimer.tick_count.load() - FLIGHT_LABEL_TICKS;
    // The message the shot gave ("Saved ...") came after it: it has shown its time.
    HudMessages.last_tick = SysTimer.tick_count.load() - HUD_SHOW_TICKS - 1;
    frame();
    const std::vector<uint8_t>& scene = plat_LastFrame().pixels;
    size_t differ_shown = 0;
    for (int y = 3; y < 478; y++) {
        for (int x = 0; x < 640; x++) {
            size_t i = (size_t)y * 640 + x;
            ASSERT_EQ(pixels[i], scene[i]) << x << "," << y;
            differ_shown += pixels[i] != shown[i];
        }
    }
    EXPECT_GT(differ_shown, 1000u) << "the prompt and the label were on the screen, not in the shot";
    mem_Free(pixels);
    // The next shot, and one after a new mission, go on counting.
    press(0x50D);
    frame();
    EXPECT_STREQ(hud_RecentMessage(0), "Saved SNAP0009.PCX");
    FlightDisplay_ResetForMission();
    press(0x50D);
    frame();
    EXPECT_STREQ(hud_RecentMessage(0), "Saved SNAP0010.PCX");
    EXPECT_EQ(folder.read("SNAP0001.PCX"), "x") << "no earlier shot is written over";
}

TEST_F(FlightFrame, FrameRateIsSampledEvery40TicksAndRounded) {
    struct Call {
        uint32_t tick;
        int32_t rate;
    };
    struct Case {
        const char* name;
        std::vector<Call> calls;
    } cases[] = {
        {"39 ticks are not a sample", {{1000, 0}, {1010, 0}, {1039, 0}}},
        {"40 ticks are", {{1000, 0}, {1010, 0}, {1020, 0}, {1039, 0}, {1040, 5 * 65536}}},
        // 3 frames in 41 ticks: 191812.68 frames/s x 65536 rounds up.
        {"rounded to the nearest", {{2000, 0}, {2020, 0}, {2041, 191813}}},
        // The frame after a sample opens the next one at its own tick.
        {"a new sample starts with the next frame",
         {{0, 0}, {40, 2 * 65536}, {60, 2 * 65536}, {80, 2 * 65536}, {99, 2 * 65536}, {100, 4 * 65536}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlightDisplay_ResetFrameRate();
        for (const Call& k : c.calls) {
            SysTimer.tick_count = k.tick;
            EXPECT_EQ(FlightDisplay_GetFrameRate(), k.rate) << "at " << k.tick;
        }
    }
}

TEST_F(FlightFrame, TheMissionOverViewShowsNoPageButTheLabel) {
    shade_Panels();
    struct Case {
        const char* name;
        uint32_t flyby;
        uint8_t page_drawn, blocks;
    } cases[] = {{"flying", 0, 1, 1}, {"the mission-over view", 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlightDisplay_OpenPage(PAGE_CHAT);
        ChatLine.active = 0;
        FlightDisplay.mission_over_view = c.flyby;
        FlightDisplay.label_tick = SysTimer.tick_count.load();
        frame();
        EXPECT_EQ(ChatLine.active, c.page_drawn);
        EXPECT_EQ(FlightDisplay.page_blocks_keys, c.blocks);
        // The label's panel shades the sky at its corner; below it the sky
        // is as drawn.
        EXPECT_FALSE(is_Sky(at(4, 20)));
        EXPECT_TRUE(is_Sky(at(4, 100)));
    }
}

TEST_F(FlightFrame, MapModeKeepsTheBordersAndShowsNoLabel) {
    shade_Panels();
    FlightDisplay.label_tick = SysTimer.tick_count.load();
    // The map fills the frame with its black (here 77): the border rows the
    // world view clears keep it, and no view label is drawn over it.
    Render.named_colors[RENDER_BLACK] = 77;
    uint8_t* f = display_Lock();
    std::memset(f, 0, 640 * 480);
    display_Unlock();
    GameMode.single_player = 0;
    press(0x4D);
    ASSERT_EQ(page_Number(), PAGE_FLIGHT_MAP);
    frame();
    auto blacks = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += at(x, y) == 77;
        return n;
    };
    // Grid lines and labels cross the map; the rest of each border row is its black.
    EXPECT_GT(blacks(0, 0, 640, 1), 320);
    EXPECT_GT(blacks(0, 479, 640, 480), 320);
    EXPECT_GE(blacks(0, 1, 640, 3), 640);
    EXPECT_EQ(at(4, 20), 77) << "no label";
    // A view switch ends map mode and closes the map.
    press(0x71);
    EXPECT_EQ(Render.view_mode, nullptr) << "the map ignores the view keys";
    Camera_SwitchViewC(Camera_View(VIEW_HEAD_UP));
    EXPECT_EQ(FlightOverlay.map_mode, 0u);
    EXPECT_EQ(page_Number(), PAGE_NONE);
}

TEST_F(FlightFrame, QuittingFromThePauseResumesTheSoundAndLeavesOutThePause) {
    Audio.enabled = 1;
    SysTimer.tick_count = 5000;
    press(0x13);
    ASSERT_EQ(page_Number(), PAGE_PAUSE);
    EXPECT_EQ(Audio.paused.load(), 1u);
    SysTimer.tick_count = 5300;
    press(0x1B, 27);
    ASSERT_EQ(page_Number(), PAGE_QUIT_PROMPT);
    Game.paused_ticks = 11;
    press(0x59, 'y');
    EXPECT_EQ(page_Number(), PAGE_MISSION_OVER);
    EXPECT_EQ(Game.outcome, OUTCOME_QUIT);
    EXPECT_EQ(Audio.paused.load(), 0u) << "the sound effects play again";
    EXPECT_EQ(Game.paused_ticks, 11u + 300u);
    EXPECT_EQ(FlightDisplay.music_paused, 0);
    Audio.enabled = 0;
    Audio.paused = 0;
    // A won mission keeps its outcome; in multiplayer the game just ends.
    struct Case {
        bool single;
        uint32_t outcome, expect_outcome, expect_page;
        uint8_t mission_end;
    } cases[] = {
        {true, OUTCOME_SUCCESS, OUTCOME_SUCCESS, PAGE_MISSION_OVER, MISSION_RUNNING},
        {true, OUTCOME_FAILURE, OUTCOME_QUIT, PAGE_MISSION_OVER, MISSION_RUNNING},
        {false, OUTCOME_OPEN, OUTCOME_OPEN, PAGE_NONE, MISSION_LEAVE},
    };
    for (const Case& c : cases) {
        GameMode.single_player = c.single;
        FlightDisplay_ResetForMission();
        Game.outcome = c.outcome;
        press(0x1B, 27);
        press(0x59, 'y');
        EXPECT_EQ(Game.outcome, c.expect_outcome);
        EXPECT_EQ(page_Number(), c.expect_page);
        EXPECT_EQ(Game.mission_end, c.mission_end);
    }
}

}  // namespace
