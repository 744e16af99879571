// Stand-in for the display and palette: a 640x480 frame in memory shown
// through the platform with a grey ramp palette (entry 0 black, 255 white).
#include <cstring>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/pal.h"
#include "engine/system/sysmgr.h"

// Keeps one frame of bytes in memory and hands it, together with the palette, to the platform for
// showing. Setting a mode sizes the frame and marks the display ready; until then display_Lock
// gives null and display_Present does nothing. pal_Init fills the palette that display_Present
// passes on.
DisplayState Display;
PaletteState Palette;

namespace {
std::vector<uint8_t> g_frame;
}

int display_Init() {
    Display = DisplayState{};
    return 1;
}

void display_Present() {
    if (!Display.ready || g_frame.empty()) return;
    plat_PresentFrame(SysMgr.main_window, g_frame.data(), Display.width, Display.height, Display.width, Palette.rgb);
}

uint8_t* display_Lock() { return g_frame.empty() ? nullptr : g_frame.data(); }
void display_Unlock() {}
void display_RestoreMode() {}
void display_SetPageFlipping(int32_t flag) { Display.page_flipping = flag ? 1 : 0; }

int display_SetModeWindowedEx(int32_t width, int32_t height, int32_t, int32_t surface_width, int32_t surface_height) {
    Display.windowed = 1;
    Display.width = width;
    Display.height = height;
    int32_t w = surface_width > width ? surface_width : width;
    int32_t h = surface_height > height ? surface_height : height;
    // Each side takes the larger of screen and surface: 640x480 with a 640x544 surface gives
    // 348160 zeroed bytes. The block may move, so no pointer from display_Lock may be kept across
    // a mode change.
    g_frame.assign((size_t)w * h, 0);
    Display.ready = 1;
    return 1;
}

int display_SetModeWindowed(int32_t width, int32_t height, int32_t flag) {
    return display_SetModeWindowedEx(width, height, flag, width, height);
}

void pal_ClearImagePalette() {}
void pal_Init() {
    for (int i = 0; i < 256; i++) Palette.rgb[i * 3] = Palette.rgb[i * 3 + 1] = Palette.rgb[i * 3 + 2] = (uint8_t)i;
}
