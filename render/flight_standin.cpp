// Stand-in flight display: until the renderer exists a frame is a plain
// horizon, sky above and ground below, turned by the player's roll and
// moved by the pitch.
#include <cstring>

#include "engine/display/display.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "render/flight.h"
#include "render/render.h"
#include "sim/level.h"

namespace {
// Pixels per turn of pitch (about a 60-degree view across 640 pixels).
constexpr int64_t kPixelsPerTurn = 3500;
uint32_t g_open_page = PAGE_NONE;
}  // namespace

void FlightDisplay_ResetForMission() { g_open_page = PAGE_NONE; }
void FlightDisplay_ApplyScreenMode() {}

void FlightDisplay_ComposeFrame() {
    uint8_t* frame = display_Lock();
    int32_t width = (int32_t)Display.width, height = (int32_t)Display.height;
    if (frame && width > 0 && height > 0) {
        const DCB* player = Level.player;
        int32_t roll = player ? player->roll : 0;
        int32_t pitch = player ? fx_AngleDiff(player->pitch, 0) : 0;
        // A point (dx, dy) from the centre, dy downward, lies below the
        // horizon when dx sin(roll) + dy cos(roll) > the pitch offset (nose
        // up puts the horizon below the centre).
        int64_t s = Math_Sin(roll), c = Math_Sin(fx_Add(roll, kAngleQuarter));
        int64_t offset = (int64_t)pitch * kPixelsPerTurn * 65536 / kAngleTurn;
        uint8_t sky = Render.named_colors[RENDER_LIGHT_CYAN], ground = Render.named_colors[RENDER_DARK_GREEN];
        int32_t cx = width / 2, cy = height / 2;
        for (int32_t y = 0; y < height; y++) {
            uint8_t* row = frame + (size_t)y * (size_t)width;
            int64_t v = (int64_t)(0 - cx) * s + (int64_t)(y - cy) * c;
            for (int32_t x = 0; x < width; x++, v += s) row[x] = v > offset ? ground : sky;
        }
    }
    display_Unlock();
    display_Present();
}

void FlightDisplay_ClearOverlay() { g_open_page = PAGE_NONE; }
void FlightDisplay_OpenPage(uint32_t page) { g_open_page = page; }
void FlightDisplay_ResetQuitPrompt() {}
void flightpage_ShowLoadingText() {}
void flightpage_DrawServerHeader() {}
