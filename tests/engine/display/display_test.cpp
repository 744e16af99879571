// The display on the headless screen: palette rules, the 320-wide
// fallback, present gating, what each present shows, mode changes and the
// road from a PCX file to a snapshot.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "platform/plat_display.h"
#include "platform/plat_image.h"
#include "tests/engine/display/image_fixtures.h"
#include "tests/support/headless.h"

namespace {

// The palette of these tests: entry i = (i, 255 - i, i * 3), with entries
// 0 and 255 holding colours the screen must not show.
void test_Palette(uint8_t rgb[768]) {
    for (int i = 0; i < 256; i++) {
        // Each channel wraps at 256 for blue: entry 86 gives 258, stored as 2. Entry 0 comes out
        // as (0, 255, 0) and entry 255 as (255, 0, 253), so a display that passed them through
        // unchanged would be caught.
        rgb[i * 3] = (uint8_t)i;
        rgb[i * 3 + 1] = (uint8_t)(255 - i);
        rgb[i * 3 + 2] = (uint8_t)(i * 3);
    }
}

// A 320x240 picture packed at the start of the frame.
void draw_Small(uint8_t* frame) {
    // Rows are 320 bytes apart whatever the surface width is. Values wrap at 256: x = 10, y = 100
    // gives 310, stored as 54.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) frame[y * 320 + x] = (uint8_t)(x + 3 * y);
}

// The shown frame as RGB triples, through its own palette.
std::vector<uint8_t> shown_Rgb() {
    const PlatFrame& f = plat_LastFrame();
    std::vector<uint8_t> out;
    // Each pixel is an index into three-byte palette entries, so the result is three times as long
    // as the pixel list and two frames with different indices can still compare equal.
    for (uint8_t p : f.pixels) out.insert(out.end(), &f.palette[p * 3], &f.palette[p * 3] + 3);
    return out;
}

// Each test starts with a fresh window, the palette of test_Palette set and no display mode, so a
// test must set its own mode before it locks or presents.
class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        plat_ScreenSetModes({{640, 480, false}, {320, 240, true}});
        mem_Init();
        file_Init();
        display_Init();
        // Flipping starts off; the tests that need it turn it on before they set a mode.
        display_SetPageFlipping(0);
        pal_ClearImagePalette();
        pal_Init();
        uint8_t rgb[768];
        test_Palette(rgb);
        pal_SetEntries(rgb, 0, 256);
    }
    void TearDown() override {
        // The hooks write to a list owned by one test, so they are removed before the next one
        // presents.
        display_SetPrePresentHook(nullptr);
        display_SetPostPresentHook(nullptr);
        // A test may end in full screen or after a failed mode; going back to a window comes
        // before the window is closed.
        display_SetModeWindowedEx(640, 480, 1, 640, 480);
        test_Close();
    }
    // Shows a 320x240 picture in the current mode and gives what the screen shows.
    std::vector<uint8_t> show_Small() {
        uint8_t* f = display_Lock();
        // EXPECT, not ASSERT: a fatal gtest assertion returns without a value and cannot stand in
        // a function that returns a vector. The check of f below guards the drawing instead.
        EXPECT_NE(f, nullptr);
        if (f) draw_Small(f);
        display_Unlock();
        display_Present();
        return shown_Rgb();
    }
};

TEST_F(Screen, ColourZeroStaysBlackAndColour255White) {
    uint8_t rgb[768];
    test_Palette(rgb);
    display_LoadPaletteEntries(rgb);
    // The OR is 0 only if all three channels are 0, and the AND below is 255 only if all three are
    // 255.
    EXPECT_EQ(Display.entries[0].red | Display.entries[0].green | Display.entries[0].blue, 0);
    EXPECT_EQ(Display.entries[255].red & Display.entries[255].green & Display.entries[255].blue, 255);
    // Blue of 255 and green of 0 are channels where the input differs from the forced colour: 253
    // was given here, and 255 for the green of entry 0.
    EXPECT_EQ(Display.dib_info.colours[255].blue, 255);
    EXPECT_EQ(Display.dib_info.colours[0].green, 0);
    EXPECT_EQ(Display.entries[10].green, 245);
    EXPECT_EQ(Display.entries[10].flags, PC_RESERVED);
    EXPECT_EQ(Display.dib_info.colours[10].red, 10);
    EXPECT_EQ(Display.dib_info.colours[10].blue, 30);

    DisplayState plain = Display;
    // A scale of 256 is the identity, since v * 256 >> 8 is v, so the entries must match the
    // unscaled load byte for byte.
    display_LoadPaletteEntriesScaled(rgb, 256);
    EXPECT_EQ(std::memcmp(plain.entries, Display.entries, sizeof plain.entries), 0);
    display_LoadPaletteEntriesScaled(rgb, 128);
    EXPECT_EQ(Display.entries[200].red, 100);
    // The blue was already wrapped when the palette was built: 600 becomes 88, and half of that is
    // 44.
    EXPECT_EQ(Display.dib_info.colours[200].blue, (uint8_t)((600 % 256) * 128 >> 8));
    display_LoadPaletteEntriesScaled(rgb, 0);
    // The loop leaves out both ends: entry 255 stays white even at scale 0, as the next check
    // shows.
    for (int i = 1; i < 255; i++) ASSERT_EQ(Display.entries[i].red | Display.entries[i].green | Display.entries[i].blue, 0);
    EXPECT_EQ(Display.entries[255].green, 255);
}

TEST_F(Screen, TheFallbackOfA320WideFullScreenMode) {
    struct Row {
        const char* what;
        std::vector<PlatScreenMode> modes;
        int call;  // 0 SetMode, 1 SetModeEx, 2 SetModeWindowedEx
        // The surface size counts only for calls 1 and 2; the rows for SetMode leave it 0.
        int32_t windowed, sw, sh;
        uint32_t width, surface_width, surface_height;
        DisplayPresentRoutine present;
    } rows[] = {
        {"SetMode: 640x480 doubled", {{640, 480, false}}, 0, 0, 0, 0, 640, 640, 480, display_PresentDoubled},
        {"SetModeEx: a 640x480 surface", {{640, 480, false}}, 1, 0, 320, 240, 640, 640, 480, display_PresentDoubled},
        {"SetModeWindowedEx: the caller's surface", {{640, 480, false}}, 2, 0, 640, 544, 640, 640, 544,
         display_PresentDoubled},
        {"windowed: never falls back", {{640, 480, false}}, 2, 1, 320, 240, 320, 320, 240, display_PresentWindowed},
        {"a planar 320x240 mode", {{640, 480, false}, {320, 240, true}}, 0, 0, 0, 0, 320, 320, 240,
         display_PresentModeX},
        {"a plain 320x240 mode", {{320, 240, false}}, 0, 0, 0, 0, 320, 320, 240, display_PresentBlit},
    };
    for (const Row& r : rows) {
        plat_ScreenSetModes(r.modes);
        display_SetPageFlipping(1);  // the planar mode takes no back buffer even so
        // SetMode and SetModeEx are given no windowed argument, so the flag is put in place before
        // the call.
        Display.windowed = (uint32_t)r.windowed;
        int result = r.call == 0   ? display_SetMode(320, 240)
                     : r.call == 1 ? display_SetModeEx(320, 240, r.sw, r.sh)
                                   : display_SetModeWindowedEx(320, 240, r.windowed, r.sw, r.sh);
        EXPECT_EQ(result, 0) << r.what;
        EXPECT_EQ(Display.width, r.width) << r.what;
        EXPECT_EQ(Display.surface_width, r.surface_width) << r.what;
        EXPECT_EQ(Display.surface_height, r.surface_height) << r.what;
        EXPECT_EQ(Display.present, r.present) << r.what;
        EXPECT_EQ(Display.ready, 1u) << r.what;
        if (r.present == display_PresentModeX) {
            EXPECT_EQ(Display.back_buffer, nullptr);
        }
    }
    display_SetModeWindowedEx(640, 480, 1, 640, 480);
    // Pixel doubling is refused in a window, and the refusal must leave the present routine as it
    // was.
    EXPECT_EQ(display_UsePixelDoubling(), -1);
    EXPECT_EQ(Display.present, display_PresentWindowed);
}

TEST_F(Screen, PresentsOnlyWhenActiveAndAModeIsSet) {
    // Static so that the hooks below can reach it without a capture; a lambda that captures does
    // not convert to a plain function pointer. It is cleared because it outlives the test body.
    static std::vector<int> calls;
    calls.clear();
    display_SetPrePresentHook([](int32_t w, int32_t h) { calls.push_back(w * 10000 + h); });
    display_SetPostPresentHook([](int32_t, int32_t) { calls.push_back(-1); });
    uint32_t before = plat_LastFrame().presents;
    display_Present();  // no mode yet
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(display_SetModeWindowedEx(640, 480, 1, 640, 544), 0);
    SysMgr.active = 0;
    display_Present();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(plat_LastFrame().presents, before);
    SysMgr.active = 1;
    display_Present();
    // 640 * 10000 + 480 is 6400480: the hook gets the mode's height, not the 544 of the surface,
    // and runs before the post hook.
    EXPECT_EQ(calls, (std::vector<int>{6400480, -1}));
    EXPECT_EQ(plat_LastFrame().presents, before + 1);
}

TEST_F(Screen, EveryRoadShowsA320x240PictureAlike) {
    // The window stretches it, the planar mode shows its pages, the
    // fallback doubles it into the primary: the screen shows the same.
    std::vector<uint8_t> want;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            // Each picture pixel covers a 2x2 block. At x = 21, y = 201 the index is 10 + 300 =
            // 310, wrapped to 54, which shows as (54, 201, 162).
            uint8_t p = (uint8_t)(x / 2 + 3 * (y / 2));
            uint8_t c[3] = {p, (uint8_t)(255 - p), (uint8_t)(p * 3)};
            if (p == 0) c[0] = c[1] = c[2] = 0;
            if (p == 255) c[0] = c[1] = c[2] = 255;
            want.insert(want.end(), c, c + 3);
        }
    ASSERT_EQ(display_SetModeWindowedEx(320, 240, 1, 320, 240), 0);
    EXPECT_EQ(show_Small(), want) << "windowed";

    display_SetPageFlipping(1);
    ASSERT_EQ(display_SetModeWindowed(320, 240, 0), 0);
    ASSERT_EQ(Display.present, display_PresentModeX);
    display_RealizePalette();
    // A planar address holds four pixels, one in each plane, so a page takes 320 * 240 / 4 = 19200
    // addresses. The fourth present must come round to page 0 again.
    for (uint32_t page : {0u, 19200u, 38400u, 0u}) {
        EXPECT_EQ(show_Small(), want) << "planar page " << page;
        EXPECT_EQ(plat_VgaStartAddress(), page);
    }

    plat_ScreenSetModes({{640, 480, false}});
    ASSERT_EQ(display_SetModeWindowed(320, 240, 0), 0);
    ASSERT_EQ(Display.present, display_PresentDoubled);
    display_RealizePalette();
    EXPECT_EQ(show_Small(), want) << "doubled";
}

TEST_F(Screen, FullScreenShowsTheBlitOrFlipWithTheRealizedPalette) {
    for (int flipping : {0, 1}) {
        display_SetPageFlipping(flipping);
        ASSERT_EQ(display_SetModeWindowedEx(640, 480, 0, 640, 544), 0);
        EXPECT_TRUE(plat_ScreenIsFullscreen());
        EXPECT_EQ(Display.back_buffer != nullptr, flipping == 1);
        display_RealizePalette();
        for (int frame = 1; frame <= 3; frame++) {
            uint8_t* f = display_Lock();
            ASSERT_NE(f, nullptr);
            // The whole 544-row surface is filled, though the screen shows only the first 480
            // rows. Each row holds its number plus the frame number, so no two of the three frames
            // look alike.
            for (int i = 0; i < 640 * 544; i++) f[i] = (uint8_t)(i / 640 + frame);
            display_Unlock();
            display_Present();
            const PlatFrame& shown = plat_LastFrame();
            ASSERT_EQ(shown.width, 640);
            ASSERT_EQ(shown.height, 480);
            // The last visible row. In frame 1 it holds 480, wrapped to 224; a stale page from the
            // frame before would be one lower.
            EXPECT_EQ(shown.pixels[479 * 640], (uint8_t)(479 + frame)) << flipping << " " << frame;
            EXPECT_EQ(shown.palette[10 * 3 + 2], 30);
        }
        // A palette change shows at once, without a new frame.
        uint8_t dark[768] = {};
        display_SetPalette(dark);
        EXPECT_EQ(plat_LastFrame().palette[10 * 3 + 2], 0);
        EXPECT_EQ(plat_LastFrame().palette[255 * 3], 255);
        uint8_t rgb[768];
        test_Palette(rgb);
        // The second pass expects blue 30 in entry 10 again, so the dark palette must not stay
        // behind.
        display_SetPalette(rgb);
    }
}

TEST_F(Screen, AFailedModeLeavesNothingToLockOrPresent) {
    ASSERT_EQ(display_SetModeWindowedEx(640, 480, 0, 640, 480), 0);
    // 800x600 is not in the mode list. A good mode was set first, so this also proves that its
    // surface is no longer handed out after the failure.
    EXPECT_EQ(display_SetModeWindowed(800, 600, 0), -1);
    EXPECT_EQ(Display.ready, 0u);
    EXPECT_EQ(display_Lock(), nullptr);
    EXPECT_EQ(display_LockPrimary(), nullptr);
    uint32_t before = plat_LastFrame().presents;
    display_Present();
    // Called directly, these go round the gate in display_Present and must themselves draw nothing
    // without a mode.
    display_PresentDoubled();
    display_PresentBlit();
    EXPECT_EQ(plat_LastFrame().presents, before);
    // The next windowed mode gives the desktop its mode back.
    ASSERT_EQ(display_SetModeWindowedEx(640, 480, 1, 640, 544), 0);
    EXPECT_FALSE(plat_ScreenIsFullscreen());
    EXPECT_NE(display_Lock(), nullptr);
}

TEST_F(Screen, LeavingFullScreenPutsTheWindowBack) {
    int32_t created[4];
    std::memcpy(created, SysMgr.window_rect, sizeof created);
    ASSERT_EQ(display_SetModeWindowedEx(640, 480, 0, 640, 480), 0);
    // The window is moved while full screen, so the old rectangle can come back only if the
    // display restores it.
    plat_MoveWindow(SysMgr.main_window, 5, 6, 100, 100);
    ASSERT_EQ(display_SetModeWindowedEx(640, 480, 1, 640, 544), 0);
    int32_t now[4];
    plat_GetWindowRect(SysMgr.main_window, now);
    EXPECT_EQ(std::vector<int32_t>(now, now + 4), std::vector<int32_t>(created, created + 4));
    EXPECT_FALSE(plat_ScreenIsFullscreen());
}

TEST_F(Screen, VerticalBlankWaitsFollowTheRefreshFullScreenOnly) {
    ASSERT_EQ(display_SetModeWindowedEx(640, 480, 1, 640, 480), 0);
    uint32_t waits = plat_ScreenVerticalBlankCount();
    display_WaitVerticalBlank();
    EXPECT_EQ(plat_ScreenVerticalBlankCount(), waits);
    ASSERT_EQ(display_SetModeWindowedEx(640, 480, 0, 640, 480), 0);
    // Moves the clock 5 ms on so that the first wait need not start on a blank.
    plat_AdvanceClock(5);
    uint32_t hz = plat_ScreenRefreshRate();
    uint32_t last = plat_TimeGetTime();
    for (int i = 0; i < 3; i++) {
        display_WaitVerticalBlank();
        uint32_t t = plat_TimeGetTime();
        // At the next blank: the first millisecond at or after k / hz seconds.
        uint32_t k = t * hz / 1000;
        // Rounding k / hz up to whole milliseconds must give t back. At 60 Hz, t = 17 gives k = 1
        // and 1059 / 60 = 17, while t = 16 gives k = 0 and fails.
        EXPECT_EQ((k * 1000 + hz - 1) / hz, t) << t;
        EXPECT_GT(t, last);
        EXPECT_LE(t - last, 1000 / hz + 1);
        last = t;
    }
    EXPECT_EQ(plat_ScreenVerticalBlankCount(), waits + 3);
}

TEST_F(Screen, APcxShownThroughTheDisplaySnapsPixelForPixel) {
    TempFolder tmp;
    // The picture and its palette, written by our writer.
    std::vector<uint8_t> px(640 * 480);
    // The first row alone runs through all 256 indices, from 0 to 639 * 2 / 5 = 255; lower rows
    // shift them and wrap.
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)((i % 640) * 2 / 5 + (i / 640) / 3);
    uint8_t rgb[768];
    for (int i = 0; i < 256; i++) {
        rgb[i * 3] = (uint8_t)(i * 7);
        rgb[i * 3 + 1] = (uint8_t)(i / 2);
        rgb[i * 3 + 2] = (uint8_t)(250 - i / 3);
    }
    // Entries 0 and 255 are made black and white beforehand, because the display forces those
    // colours and the snapshot is compared with this palette.
    std::memset(rgb, 0, 3);
    std::memset(rgb + 765, 255, 3);
    // The save call is passed only a path and pixels; the palette and size go in through
    // LoadedImage.
    std::memcpy(LoadedImage.palette, rgb, 768);
    LoadedImage.width = 640;
    LoadedImage.height = 480;
    ASSERT_EQ(pcx_SaveImage(tmp.path("shown.pcx").c_str(), px.data()), 0);

    for (int windowed : {1, 0}) {
        pal_ClearImagePalette();
        ASSERT_EQ(display_SetModeWindowedEx(640, 480, windowed, 640, 544), 0);
        uint8_t* pic = pcx_LoadImage(tmp.path("shown.pcx").c_str());
        ASSERT_NE(pic, nullptr);
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_RealizePalette();
        // Picture and surface are both 640 wide, so one copy fills the first 480 rows; the 64 rows
        // below are not shown.
        std::memcpy(display_Lock(), pic, 640 * 480);
        display_Unlock();
        mem_Free(pic);
        display_Present();
        ASSERT_TRUE(plat_WriteFramePng(tmp.path("snap.png")));
        PlatRgbaImage png;
        std::string err;
        ASSERT_TRUE(plat_DecodePng(tmp.read("snap.png"), &png, &err)) << err;
        ASSERT_EQ(png.width, 640);
        ASSERT_EQ(png.height, 480);
        // The PNG has four bytes a pixel against three in the palette; alpha is not compared.
        // ASSERT stops at the first wrong channel instead of reporting thousands.
        for (size_t i = 0; i < px.size(); i++)
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(png.rgba[i * 4 + k], rgb[px[i] * 3 + k]) << "windowed " << windowed << " pixel " << i;
    }
}

}  // namespace
