// Cockpit panel and multi-function displays.
#pragma once

#include <cstdint>

struct DCB;

// The cockpit's state at a client mission start and end: map zoom, page
// backgrounds, texture mode, contact colours, failure lines.
void Cockpit_Init();
// The page textures the cockpit model shows, drawn anew.
void Cockpit_UpdatePageTextures();
// A full-screen cockpit page of the aircraft (Render.cockpit_page).
void Cockpit_DrawPage(DCB* aircraft);
// The two small panels over the outside view: attitude and radar.
void Cockpit_DrawPanelInstruments();
void Cockpit_DrawPanelRadar();
// The map zoom less step (16.16).
void Cockpit_SetZoom(int32_t step);
// The own-aircraft symbol at (x, y), turned by the aircraft's heading, at
// the current page scale (the tactical map).
void Cockpit_DrawOwnSymbol(int32_t x, int32_t y);
// Route and contacts north-up about the clip rectangle's centre with the
// given zoom; the map zoom is kept. CockpitState.map_centre is the world
// point at the centre.
void Cockpit_DrawMapOverlay(int32_t zoom);
// Closure of the target on the own aircraft in knots (positive closing).
int32_t Cockpit_ClosureRate(const DCB* own, const DCB* target);

constexpr int32_t COCKPIT_PAGES = 6;
constexpr int32_t COCKPIT_ZOOM_MIN = 0x14000;   // 1.25
constexpr int32_t COCKPIT_ZOOM_MAX = 0x640000;  // 100.0

// A page routine.
using CockpitPageRoutine = void (*)();
struct CockpitPage {
    CockpitPageRoutine draw;
    const char* texture;       // the cockpit model's screen texture
    int16_t screen[4];         // x0, y0, x1, y1: full-page view, layout units
    int16_t texture_rect[4];   // in a 128 x 128 texture, pixels
    int16_t panel[4];          // small panel, layout units
};
extern const CockpitPage CockpitPages[COCKPIT_PAGES];

struct CockpitStateRecord {
    // The 2D target as the page found it.
    uint8_t* saved_frame;
    int32_t saved_pitch, saved_height;
    int32_t saved_window[4];
    int32_t saved_clip[4];
    int32_t saved_centre_x, saved_centre_y, saved_focal;
    int32_t saved_angles[3];
    int32_t saved_rotation[9], saved_inverse[9];
    int32_t page_scale;  // 16.16
    int32_t map_zoom;    // 16.16, COCKPIT_ZOOM_MIN..COCKPIT_ZOOM_MAX
    int32_t map_scale;   // world 16.16 distance x map_scale >> 32 = pixels
    int32_t centre_x, centre_y;
    uint8_t texture_mode;  // drawing into a texture or a small panel
    uint8_t panel;         // a small panel over the outside view
    uint8_t north_up;      // the tactical map: not turned by the heading
    uint8_t background[8];
    uint8_t unidentified_colour;
    uint8_t colour;
    uint32_t state_mask, side_mask;
    uint32_t texture_counter;  // 0..5, the page drawn last into its texture
    int32_t failure_y;
    uint8_t failure_speed[4];  // pages 3..6
    int32_t map_centre[3];     // world point the map is drawn about
    DCB* aircraft;             // the aircraft of the page being drawn
    uint32_t noise;            // damage bar noise generator
    uint32_t release_tick;     // the stores page's falling store
    int32_t release_x, release_y;
    uint32_t release_kind;
};
extern CockpitStateRecord CockpitState;

// The ring labels the map scopes show at the current zoom (10, 20, 40,
// 80), written to labels; returns how many.
int32_t Cockpit_RingLabels(int32_t zoom, int32_t labels[4]);
// The dial angle (512 steps a turn) of an engine or throttle value in
// percent, values above 100 shown as 105.
int32_t Cockpit_DialAngle(int32_t percent);

// The damage list: the full-screen form of page 1.
void dmglist_Draw();
int32_t dmglist_DrawTitle(int32_t text, uint8_t colour, int32_t y);
int32_t dmglist_DrawLine(int32_t label, const uint32_t* flag, int32_t y, int32_t damaged_text);
// Line order of the damage list and the damage bars: flag, label text.
struct DamageLine {
    uint8_t flag;
    uint16_t label;
};
constexpr int32_t DAMAGE_LINES = 14;
extern const DamageLine DamageLines[DAMAGE_LINES];
