// The tactical map (multiplayer, key M): the whole screen a top-down map
// about the player's aircraft, a lettered and numbered grid of 2^27-unit
// squares, the route and contacts of the cockpit's map drawing, the own
// symbol and the name of the aircraft's own square. S and X zoom, the
// arrows pan (eight times faster with Ctrl), C centres again.
#include <algorithm>
#include <cstring>

#include "engine/draw/font.h"
#include "engine/system/app.h"
#include "engine/draw/line.h"
#include "engine/draw/textfmt.h"
#include "engine/input/key.h"
#include "platform/platform.h"
#include "render/cockpit.h"
#include "render/flight.h"
#include "render/pages.h"
#include "render/render.h"
#include "sim/client.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"

// Draws a full-screen map about the player's aircraft and changes its zoom and pan from the
// keyboard. FlightMap carries the view between the two sides: key handling writes zoom and pan,
// and the next drawing derives scale, cell size and grid origin from them. The grid has to be
// drawn before the own symbol and the labels, because those read the values it stores. Drawing and
// key handling both begin with map_Prepare, which starts the view afresh when the mission's stamp
// has changed.
FlightMapRecord FlightMap;
// Stamp of the mission FlightMap was set up for. Zero means none yet; the 1 added in mission_Stamp
// keeps a mission starting at tick 0 apart from that.
uint32_t flightmap_initialised = 0;

namespace {

constexpr int32_t kCellShift = 27;                       // one grid square is 2^27 world units
constexpr uint32_t kCellMask = (1u << kCellShift) - 1;
constexpr int32_t kLines = 34, kLinesBefore = 17;
constexpr int32_t kZoomStep = 0x200;
// A sixteenth of a grid square; with Ctrl, 8 * 2^23 is half a square.
constexpr int32_t kPanStep = 1 << 23;
constexpr uint32_t KEY_ESCAPE = 27;
constexpr int32_t kFrameW = 640, kFrameH = 480;

// Both helpers compute unsigned so that coordinates wrap at the 32-bit edge; signed overflow would
// be undefined.
int32_t negate(int32_t v) { return (int32_t)(0u - (uint32_t)v); }
int32_t add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

// The stamp of the running mission: the map starts afresh in each.
uint32_t mission_Stamp() { return Client.mission_start_tick + 1; }

void map_Prepare() {
    if (flightmap_initialised == mission_Stamp()) return;
    flightmap_initialised = mission_Stamp();
    // Clears the pan as well, so the starting zoom has to be set after it.
    FlightMap = FlightMapRecord{};
    FlightMap.zoom = FLIGHTMAP_ZOOM_START;
}

// The scale is in pixels per 2^32 world units: at scale 1024, half a square (2^26 units) gives 16
// pixels.
int32_t scaled_Offset(int64_t units) { return (int32_t)((units * (int64_t)FlightMap.scale) >> 32); }

void map_DrawLabels() {
    const BitmapFont* font = &FlightFonts[LFONT_KEY11];
    const uint8_t white = Render.named_colors[RENDER_WHITE];
    char text[8];
    for (int32_t i = 0; i < kLines; i++) {
        const int32_t x = FlightMap.origin_x + i * FlightMap.cell;
        if (x > 0 && x < kFrameW) {
            flightmap_ColumnName((uint32_t)(FlightMap.first_column + i) & 31u, text, sizeof text);
            Font_DrawShadowed(text, font, x, 0, white, 1);
        }
        const int32_t y = FlightMap.origin_y + i * FlightMap.cell;
        // Row numbers start below 16 to stay clear of the column letters along the top edge.
        if (y > 16 && y < kFrameH) {
            Str_Format("%d", text, sizeof text, (int32_t)((uint32_t)(FlightMap.first_row + i) & 31u));
            Font_DrawShadowed(text, font, 4, y - 4, white, 1);
        }
    }
}

}  // namespace

void flightmap_ColumnName(uint32_t index, char* out, size_t capacity) {
    index &= 31u;
    // Indexes 26 to 31 double the letter: 26 + 39 is 65, so 26 gives AA and 31 gives FF.
    if (index < 26) Str_Format("%c", out, capacity, (int32_t)('A' + index));
    else Str_Format("%c%c", out, capacity, (int32_t)(index + 39), (int32_t)(index + 39));
}

void flightmap_SquareName(const int32_t position[3], char* out, size_t capacity) {
    char column[4];
    flightmap_ColumnName((uint32_t)(position[0] >> kCellShift) & 31u, column, sizeof column);
    // z is negated as in the grid, so rows count up as z falls. At x = z = 1.5 squares the column
    // is 1 and the row is -2 & 31, giving B,30.
    Str_Format("%s,%d", out, capacity, column, (int32_t)((uint32_t)(negate(position[2]) >> kCellShift) & 31u));
}

void flightmap_DrawGrid(int32_t x, int32_t z) {
    FlightMapRecord& m = FlightMap;
    const int64_t base = ((int64_t)256 * Viewport.scale_2d) >> 16;
    m.scale = (int32_t)((base * m.zoom) >> 16);
    m.cell = (int32_t)(((int64_t)m.scale * 0x800) >> 16);
    const int32_t nz = negate(z);
    m.origin_x = 320 - scaled_Offset((uint32_t)x & kCellMask) - kLinesBefore * m.cell;
    m.origin_y = 240 - scaled_Offset((uint32_t)nz & kCellMask) - kLinesBefore * m.cell;
    m.first_column = (x >> kCellShift) - kLinesBefore;
    m.first_row = (nz >> kCellShift) - kLinesBefore;
    const int32_t green = Render.named_colors[RENDER_DARK_GREEN];
    for (int32_t i = 0; i < kLines; i++) {
        const int32_t gx = m.origin_x + i * m.cell, gy = m.origin_y + i * m.cell;
        Line_Draw(gx, 0, gx, kFrameH - 1, green);
        Line_Draw(0, gy, kFrameW - 1, gy, green);
    }
}

void flightmap_Draw() {
    map_Prepare();
    if (!Viewport.frame) return;
    std::memset(Viewport.frame, Render.named_colors[RENDER_BLACK], (size_t)Viewport.pitch * (size_t)Viewport.height);
    const DCB* a = Level.player;
    if (!a) return;
    // The map is drawn about the aircraft moved by the pan; the aircraft
    // itself stays where it flies.
    const int32_t cx = add(a->position[0], FlightMap.pan_x), cz = add(a->position[2], FlightMap.pan_z);
    CockpitState.map_centre[0] = cx;
    CockpitState.map_centre[1] = a->position[1];
    CockpitState.map_centre[2] = cz;
    flightmap_DrawGrid(cx, cz);
    Cockpit_DrawMapOverlay(FlightMap.zoom);
    // The symbol moves against the pan: one square to the right at 32 pixels a cell puts it at 320
    // - 32 = 288.
    Cockpit_DrawOwnSymbol(320 - scaled_Offset(FlightMap.pan_x), 240 + scaled_Offset(FlightMap.pan_z));
    map_DrawLabels();
    char square[16];
    flightmap_SquareName(a->position, square, sizeof square);
    Font_DrawShadowed(square, &FlightFonts[LFONT_KEY16], 580, 450, Render.named_colors[RENDER_WHITE], 1);
}

void flightmap_HandleKey() {
    map_Prepare();
    if (FlightKey.last_char == 'M' || FlightKey.last_key == KEY_ESCAPE) {
        FlightDisplay.page = nullptr;
        FlightOverlay.map_mode = 0;
        return;
    }
    FlightDisplay_HandleToggleKeysC();
    FlightMapRecord& m = FlightMap;
    if (FlightKey.last_char == 'C') m.pan_x = m.pan_z = 0;
    // Ctrl speeds up the zoom steps as well as the pan.
    const int32_t step = Keyboard.key_down[VK_CONTROL] ? 8 : 1;
    if (Keyboard.key_down[(uint8_t)'S']) m.zoom += step * kZoomStep;
    if (Keyboard.key_down[(uint8_t)'X']) m.zoom -= step * kZoomStep;
    // Clamped after both keys are applied, so a held key stops at the limit.
    m.zoom = std::clamp(m.zoom, FLIGHTMAP_ZOOM_MIN, FLIGHTMAP_ZOOM_MAX);
    const int32_t pan = step * kPanStep;
    if (Keyboard.ext_key_down[VK_LEFT]) m.pan_x = add(m.pan_x, -pan);
    if (Keyboard.ext_key_down[VK_RIGHT]) m.pan_x = add(m.pan_x, pan);
    if (Keyboard.ext_key_down[VK_UP]) m.pan_z = add(m.pan_z, pan);
    if (Keyboard.ext_key_down[VK_DOWN]) m.pan_z = add(m.pan_z, -pan);
}
