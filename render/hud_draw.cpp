// Head-up display: the flight symbology drawn over the outside view — the
// pitch ladder, flight path marker and waterline, the heading, speed and
// altitude boxes, the readouts, status and warning texts, the waypoint and
// landing guidance, and the aids of the selected weapon with the target's
// designators and information.
#include <algorithm>
#include <cstring>

#include "engine/draw/circle.h"
#include "engine/draw/font.h"
#include "engine/draw/line.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/math/atan.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "render/camera.h"
#include "render/hud.h"
#include "render/hud_local.h"
#include "render/model.h"
#include "render/pages.h"
#include "render/render.h"
#include "sim/client.h"
#include "sim/flight_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/weapons.h"

namespace {

// Draws the flight symbology for one frame in a fixed sequence run by Hud_DrawSymbology. It first
// finds where the nose falls on the screen and whether a landing base is ahead, since later steps
// shift their texts by the one and change form by the other. Readout texts are then formatted into
// g_readouts and drawn from there. Directions are projected in 1/128 pixel and turned into whole
// pixels for drawing. Some results pass between steps through Hud: the impact cue joins its line
// to the stored flight path marker, and the off-screen arrow uses a flag left by an earlier
// frame's target markers.
constexpr int32_t kHalfTurn = 0x1000000;
// Rounded down, so nine rungs come to 8388603, just short of the quarter turn of 8388608.
constexpr int32_t kRung = 0xE38E3;          // 10 degrees
constexpr int32_t kNearZ = 0x1000;          // nearer than this counts as behind the eye
constexpr int32_t kGunRangeMax = 190 << 16;
constexpr uint32_t kFallLimit = 4096;       // steps of a bomb's fall

// Missile kinds 1 and 2: minimum and maximum range (whole units).
constexpr int32_t kRangeMin[3] = {0, 2280, 9120};
// Entry 0 only fills the index; step_RangeBar returns before the lookup unless the weapon is 1 or
// 2, so it never divides by that zero.
constexpr int32_t kRangeMax[3] = {0, 7600, 15200};

const ShapeCommand kWaterline[] = {{0, 0, 0, 0},  {1, -1, 2, 0}, {1, -2, 0, 0}, {1, -5, 0, 0}, {0, 0, 0, 0},
                                   {1, 1, 2, 0},  {1, 2, 0, 0},  {1, 5, 0, 0},  {2, 0, 0, 0}};
const ShapeCommand kImpactDiamond[] = {{0, -2, 0, 0}, {1, 0, -3, 0}, {1, 2, 0, 0},
                                       {1, 0, 3, 0},  {1, -2, 0, 0}, {2, 0, 0, 0}};
const ShapeCommand kLandingMarker[] = {{0, 0, -8, 0},  {1, -8, 0, 0},  {1, 0, 8, 0},    {1, 8, 0, 0},
                                       {1, 0, -8, 0},  {0, 10, 0, 0},  {1, 14, -4, 0},  {1, 22, 4, 0},
                                       {1, 26, 0, 0},  {0, -10, 0, 0}, {1, -14, -4, 0}, {1, -22, 4, 0},
                                       {1, -26, 0, 0}, {2, 0, 0, 0}};

// Hud_DrawSymbology sets it before the steps and clears it after them. The steps use it without a
// null test, so they may run only in between; hud_FormatReadouts sets it for its own duration.
DcbPlayer* g_air = nullptr;  // the aircraft of the frame being drawn

uint8_t named(uint8_t c) { return Render.named_colors[c]; }
// The shift rounds down, so -1 becomes pixel -1 and not 0.
int32_t px(int32_t v128) { return v128 >> 7; }
int32_t centre_X() { return px(Viewport.centre_x); }
int32_t centre_Y() { return px(Viewport.centre_y); }

// ---- Texts ----

// Formats text n of the game's table into TextScratch[1]; null when the
// table lacks it.
template <class... A>
const char* text_Format(int32_t n, A... args) {
    // The result sits in one shared scratch line, which the next call overwrites; draw it before
    // formatting another text.
    const StringTableEntry* e = hud_Entry(n);
    if (!e) return nullptr;
    Str_Format(e->text, TextScratch[1], TEXT_SCRATCH_SIZE, args...);
    return TextScratch[1];
}

// Draws text n (formatted) at its table position: shifted by the
// boresight when asked, clipped to the 3D window.
template <class... A>
void text_Draw(int32_t n, bool shifted, uint32_t font, uint8_t colour, A... args) {
    const char* t = text_Format(n, args...);
    if (!t) return;
    // Needs no null test: text_Format has just found the same entry.
    const StringTableEntry* e = hud_Entry(n);
    int32_t x = hud_Scaled(e->x), y = hud_Scaled(e->y);
    // The offset keeps the text in place relative to the nose while the view turns.
    if (shifted) {
        x += Hud.bore_px;
        y += Hud.bore_py;
    }
    Font_DrawString(t, hud_Font(font), x, y, colour, 6);
}

// Text n with no arguments, centred on its position (key16).
void text_DrawCentred(int32_t n) {
    const char* t = text_Format(n);
    if (!t) return;
    const StringTableEntry* e = hud_Entry(n);
    const BitmapFont* f = hud_Font(LFONT_KEY16);
    Font_DrawString(t, f, hud_Scaled(e->x) - Font_TextWidth(t, f) / 2, hud_Scaled(e->y), Hud.colour, 6);
}

// Right-aligned at the position of text `at` (not shifted), arial11.
void text_DrawRight(int32_t at, const char* t) {
    const StringTableEntry* e = hud_Entry(at);
    if (!e || !t) return;
    const BitmapFont* f = hud_Font(LFONT_ARIAL11);
    // The entry's x is the right edge, so the text grows to the left as it gets longer.
    Font_DrawString(t, f, hud_Scaled(e->x) - Font_TextWidth(t, f), hud_Scaled(e->y), Hud.colour, 6);
}

// ---- Geometry ----

// A direction of the world (relative to the eye) into view space, then
// to the screen (1/128 pixel); false when it is behind the eye.
bool view_Project(Vec3 v, ScreenPoint* out) {
    // Has to be set again on each call, because attitude_Direction loads its own angles into the
    // same current rotation. The vector is a copy, so the caller's stays unturned.
    Camera_UseInverseRotation();
    Math_TurnYxz(&v);
    // Tested before projecting, which leaves the output untouched on false; callers must not use
    // it then.
    if (v.z <= kNearZ) return false;
    Math_Project(&v, out);
    return true;
}

// The direction of an attitude (yaw, pitch) scaled to length.
Vec3 attitude_Direction(int32_t yaw, int32_t pitch, int32_t roll, Vec3 v) {
    Math_SetRotationAngles(yaw, pitch, roll);
    Math_TurnZxy(&v);
    return v;
}

int32_t bearing_To(const int32_t from[3], int32_t x, int32_t z) {
    // The differences are negated so that the angle can be compared with a yaw, as caret_Draw
    // does.
    return Math_Atan2(fx_Neg(fx_Sub(x, from[0])), fx_Neg(fx_Sub(z, from[2])));
}

int32_t bearing_ToHalf(const int32_t from[3], int32_t x, int32_t z) {
    // Each coordinate is halved before the subtraction, so points at opposite ends of the 32-bit
    // range still give a difference that fits. The angle is the same apart from rounding.
    return Math_Atan2(fx_Neg((x >> 1) - (from[0] >> 1)), fx_Neg((z >> 1) - (from[2] >> 1)));
}

int32_t distance_Half(const int32_t a[3], const int32_t b[3]) {
    // Returns half the distance, halved first so the differences cannot overflow. Callers make up
    // for it: the target range divides by 190 where the waypoint range divides a full length by
    // 380.
    Vec3 d = {(a[0] >> 1) - (b[0] >> 1), (a[1] >> 1) - (b[1] >> 1), (a[2] >> 1) - (b[2] >> 1)};
    return Math_FastLength(&d);
}

void box_Draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour) {
    x0 = hud_Scaled(x0);
    y0 = hud_Scaled(y0);
    x1 = hud_Scaled(x1);
    y1 = hud_Scaled(y1);
    Line_Draw(x0, y0, x1, y0, colour);
    Line_Draw(x1, y0, x1, y1, colour);
    Line_Draw(x1, y1, x0, y1, colour);
    Line_Draw(x0, y1, x0, y0, colour);
}

// Two texts side by side centred in a layout box: the first in key16, the
// second (may be null) in arial11 two pixels lower.
void box_Text(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const char* big, const char* small) {
    const BitmapFont* f = hud_Font(LFONT_KEY16);
    const BitmapFont* s = hud_Font(LFONT_ARIAL11);
    // Both widths are added before centring, so the pair sits in the middle as one text; the
    // second then starts where the first ends.
    int32_t w = Font_TextWidth(big, f) + (small ? Font_TextWidth(small, s) : 0);
    int32_t x = hud_Scaled((x0 + x1) / 2) - w / 2;
    int32_t y = hud_Scaled((y0 + y1) / 2) - f->baseline;
    Font_DrawString(big, f, x, y, Hud.colour, 6);
    if (small) Font_DrawString(small, s, x + Font_TextWidth(big, f), y + 2, Hud.colour, 6);
}

// A text of the readouts at the position of text n.
void readout_Draw(int32_t n, const char* t, bool shifted, uint32_t font = LFONT_ARIAL11) {
    const StringTableEntry* e = hud_Entry(n);
    // An empty readout is how a missing text or value shows up here, and it draws nothing.
    if (!e || !t || !*t) return;
    int32_t x = hud_Scaled(e->x) + (shifted ? Hud.bore_px : 0), y = hud_Scaled(e->y) + (shifted ? Hud.bore_py : 0);
    Font_DrawString(t, hud_Font(font), x, y, Hud.colour, 6);
}

HudReadouts g_readouts;

// Text n formatted into a readout (empty when the table lacks it).
template <class... A>
void readout_Format(char* out, int32_t n, A... args) {
    // Emptied first, so a text missing from the table leaves an empty string and not the old
    // contents.
    out[0] = 0;
    if (const StringTableEntry* e = hud_Entry(n)) Str_Format(e->text, out, HUD_READOUT_SIZE, args...);
}

// The heading box's text: a compass point at 0, 90, 180 and 270 degrees
// (unless the landing cue shows), else the degrees.
void heading_Text(int32_t yaw, char* out) {
    int32_t deg = hud_HeadingDegrees(yaw);
    out[0] = 0;
    // 270 degrees gives entry 3 after HUDTEXT_NORTH. If the table lacks the entry, the text stays
    // empty and the next line writes the number.
    if (!Hud.landing_cue && deg % 90 == 0) readout_Format(out, HUDTEXT_NORTH + deg / 90);
    if (!out[0]) Str_Format("%d", out, HUD_READOUT_SIZE, deg);
}

// ---- The frame's steps ----

void step_Boresight() {
    int32_t yi = (Render.view_yaw >> 16) & 511, pi = (Render.view_pitch >> 16) & 511;
    // Angles are in steps of 1/512 turn. Yaw 480 to 511 and 0 to 32 is within 22.5 degrees of the
    // nose, and pitch 496 to 511 and 0 to 16 within 11.25; anything else counts as looking away.
    Hud.looking_away = (yi >= 33 && yi <= 479) || (pi >= 17 && pi <= 495);
    Vec3 nose = attitude_Direction(g_air->yaw, g_air->pitch, g_air->roll, Vec3{0, 0, 0x20000});
    ScreenPoint p{};
    if (view_Project(nose, &p)) {
        Hud.bore_x = p.x - Viewport.centre_x;
        Hud.bore_y = p.y - Viewport.centre_y;
    } else {
        // With the nose behind the eye there is no point to follow, so the symbols keep their
        // unshifted places.
        Hud.bore_x = Hud.bore_y = 0;
    }
    Hud.bore_px = Hud.bore_x >> 7;
    Hud.bore_py = Hud.bore_y >> 7;
}

void step_LandingCheck() {
    // Raised before the readouts are formatted, because heading_Text gives digits instead of
    // compass points while the cue is set.
    if (Hud_FindLandingBase(g_air)) Hud.landing_cue = 1;
    if (Hud.wrong_way && OwnAircraft.ias < HUD_OVERSPEED) text_DrawCentred(HUDTEXT_WRONG_WAY);
}

// A filled triangle of lines (rows between the corners).
void triangle_Fill(const int32_t p[3][2], uint8_t colour) {
    int32_t top = std::min({p[0][1], p[1][1], p[2][1]}), bottom = std::max({p[0][1], p[1][1], p[2][1]});
    top = std::max(top, Viewport.clip[1]);
    bottom = std::min(bottom, Viewport.clip[3] - 1);
    // For each row inside the clip window, finds the leftmost and rightmost crossing of the three
    // edges and joins them with one line.
    for (int32_t y = top; y <= bottom; y++) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (int e = 0; e < 3; e++) {
            const int32_t* a = p[e];
            const int32_t* b = p[(e + 1) % 3];
            if ((y < a[1] && y < b[1]) || (y > a[1] && y > b[1])) continue;
            // An edge from (0,0) to (10,5) crosses row 2 at 10 * 2 / 5 = 4. A level edge is kept
            // out of the division, whose divisor would be 0, and adds both its ends below.
            int32_t x = a[1] == b[1] ? a[0] : a[0] + (int32_t)((int64_t)(b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]));
            if (a[1] == b[1]) {
                lo = std::min({lo, a[0], b[0]});
                hi = std::max({hi, a[0], b[0]});
            }
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo <= hi) Line_Draw(lo, y, hi, y, colour);
    }
}

void step_OffscreenArrow() {
    DCB* t = g_air->target;
    // The flag was left by step_TargetMarkers in an earlier frame, as that step runs after this
    // one.
    if (!Hud.target_offscreen || !t) return;
    Camera_UseInverseRotation();
    Object_ToViewSpace(t);
    int32_t dir = Math_Atan2(t->view_pos[0], fx_Neg(t->view_pos[1]));
    // The sine a quarter turn further on serves as the cosine.
    int32_t s = Math_Sin(dir), c = Math_Sin(dir + 0x800000);
    // The angle runs from up (0) through left: (-sin, -cos) on the screen
    // points toward the target.
    auto at = [&](int32_t along, int32_t across, int32_t out[2]) {
        out[0] = centre_X() + (int32_t)(((int64_t)-s * along + (int64_t)c * across) >> 16);
        out[1] = centre_Y() + (int32_t)(((int64_t)-c * along - (int64_t)s * across) >> 16);
    };
    int32_t r = hud_Scaled(110);
    int32_t p[3][2];
    // The tip lies 110 layout units from the centre; the two base corners are 8 pixels nearer and
    // 3 pixels to either side.
    at(r, 0, p[0]);
    at(r - 8, -3, p[1]);
    at(r - 8, 3, p[2]);
    triangle_Fill(p, named(RENDER_RED));
}

void step_RangeBar() {
    if (g_air->gear == 0 || (g_air->weapon != 1 && g_air->weapon != 2)) return;
    const int32_t mn = kRangeMin[g_air->weapon], mx = kRangeMax[g_air->weapon];
    Hud.range_min = mn;
    Hud.range_max = mx;
    // Pixels per whole unit in 16.16 for a bar 120 pixels high. Weapon 1 gives 7864320 / 7600 =
    // 1034, which puts its minimum range of 2280 at 230 - 35 = 195.
    Hud.range_scale = (120 << 16) / mx;
    const uint8_t c = Hud.colour;
    Line_Draw(448, 110, 448, 230, c);
    Line_Draw(440, 110, 448, 110, c);
    Line_Draw(440, 230, 448, 230, c);
    int32_t ymin = 230 - (int32_t)(((int64_t)mn * Hud.range_scale) >> 16);
    Line_Draw(440, ymin, 440, 230, c);
    Line_Draw(440, ymin, 448, ymin, c);
    if (DCB* t = g_air->target) {
        Vec3 d = {fx_Sub(t->position[0], g_air->position[0]), fx_Sub(t->position[1], g_air->position[1]),
                  fx_Sub(t->position[2], g_air->position[2])};
        int32_t dist = Math_FastLength(&d) >> 16;
        // A target at or beyond the maximum range gets no pointer, which would otherwise lie on or
        // above the bar's top.
        if (dist < mx) {
            int32_t y = 230 - (int32_t)(((int64_t)dist * Hud.range_scale) >> 16);
            Line_Draw(435, y - 4, 439, y, c);
            Line_Draw(435, y + 4, 439, y, c);
        }
    }
}

uint32_t weapon_Count(const DcbPlayer* a) {
    switch (a->weapon) {
        case 0: return a->gun_rounds;
        case 1: return a->stores[0];
        case 2: return a->stores[1];
        case 3: return a->stores[2];
        default: return 0;
    }
}

void step_WeaponCount() {
    // Weapons 0 to 3 pick consecutive table entries; a higher number would read an unrelated text.
    if (g_air->weapon > 3) return;
    readout_Draw(HUDTEXT_WEAPON_COUNT + g_air->weapon, g_readouts.weapon, false, LFONT_KEY13);
}

void step_StatusTexts() {
    const uint8_t c = Hud.colour;
    if (g_air->gear == 0) text_Draw(HUDTEXT_GEAR, true, LFONT_ARIAL11, c);
    if (g_air->airbrake) text_Draw(HUDTEXT_AIRBRAKE, true, LFONT_ARIAL11, c);
    if (g_air->flaps) text_Draw(HUDTEXT_FLAPS, true, LFONT_ARIAL11, c);
    if (g_air->radar_mode) text_Draw(HUDTEXT_RADAR, true, LFONT_ARIAL11, c);
    if (g_air->autopilot == 1 || g_air->autopilot == 2) {
        const char* t = text_Format(g_air->autopilot == 1 ? HUDTEXT_AUTOPILOT_LEVEL : HUDTEXT_AUTOPILOT_ROUTE);
        // Both autopilot texts are drawn at the route text's position, so switching mode does not
        // move the line.
        const StringTableEntry* at = hud_Entry(HUDTEXT_AUTOPILOT_ROUTE);
        if (t && at) Font_DrawShadowed(t, hud_Font(LFONT_SMALL), hud_Scaled(at->x), hud_Scaled(at->y), named(RENDER_RED), 1);
    }
}


void step_Readouts() {
    const HudReadouts& r = g_readouts;
    readout_Draw(HUDTEXT_CLIMB, r.climb, true);
    readout_Draw(HUDTEXT_MACH, r.mach, true);
    // Must choose the entry by the same test as hud_FormatReadouts, or the text would land at the
    // other one's position.
    readout_Draw(g_air->throttle == 110 ? HUDTEXT_AFTERBURNER : HUDTEXT_THROTTLE, r.throttle, true);
    readout_Draw(HUDTEXT_GLOAD, r.gload, true);
    readout_Draw(HUDTEXT_AOA, r.aoa, true);
    readout_Draw(HUDTEXT_FUEL, r.fuel, true);
    if (!GameMode.single_player && Client.game_kind == 1) {
        if (const char* t = text_Format(HUDTEXT_SCORE, Client.score)) {
            const StringTableEntry* e = hud_Entry(HUDTEXT_SCORE);
            Font_DrawShadowed(t, hud_Font(LFONT_KEY11), hud_Scaled(e->x), hud_Scaled(e->y), named(RENDER_CYAN), 1);
        }
    }
}

void step_Warnings() {
    const uint8_t red = named(RENDER_RED);
    uint32_t n = Hud.warning_index;
    if (n > 2) n = 0;
    if (n) {
        // Bit 4 of the frame counter is set for 16 frames and clear for 16, which makes the text
        // flash. In the clear half the return also holds back the flag warnings below.
        if (!(Client.frame & 0x10)) return;
        if (const char* t = text_Format(HUDTEXT_WARNING + (int32_t)n - 1)) {
            const StringTableEntry* e = hud_Entry(HUDTEXT_WARNING + (int32_t)n - 1);
            int32_t x = hud_Scaled(e->x) - Font_TextWidth(t, hud_Font(LFONT_SMALL)) / 2;
            Font_DrawString(t, hud_Font(LFONT_KEY13), x, hud_Scaled(e->y), red, 6);
        }
    }
    const uint8_t w = g_air->warning_flags;
    if (w & 2) text_Draw(HUDTEXT_CHAFF_WARNING, false, LFONT_KEY13, red);
    if (w & 1) text_Draw(HUDTEXT_MISSILE_WARNING, false, LFONT_KEY13, red);
    if (w & 4) text_Draw(HUDTEXT_TARGETED_WARNING, false, LFONT_KEY13, red);
}

void step_WaypointInfo() {
    readout_Draw(HUDTEXT_WAYPOINT, g_readouts.waypoint, true);
    // The waypoint's number is drawn even without waypoint data; range and task need the record.
    const uint8_t* wp = Flight_Waypoint(g_air);
    if (!wp) return;
    readout_Draw(HUDTEXT_WAYPOINT_RANGE, g_readouts.waypoint_range, true);
    readout_Draw(HUDTEXT_WAYPOINT_TASK, Hud_DescribeWaypoint(wp), true);
}

void step_LandingGuidance() {
    DCB* base = Hud.landing_base;
    if (!base) {
        Hud.landing_cue = 0;
        return;
    }
    // The aim point lies 120.0 behind the base, measured along the base's own heading.
    Vec3 back = attitude_Direction(base->yaw, 0, 0, Vec3{0, 0, -(120 << 16)});
    int32_t aim[3] = {fx_Add(base->position[0], back.x), base->position[1], fx_Add(base->position[2], back.z)};
    int32_t error = fx_AngleDiff(bearing_ToHalf(g_air->position, aim[0], aim[2]), base->yaw);
    Hud.landing_error = error;
    // Once the aim point is a quarter turn or more off the runway heading, the cue is dropped. The
    // later steps of this frame then draw the plain marker and heading.
    if (fx_Abs(error) >= (uint32_t)kAngleQuarter) {
        Hud.landing_cue = 0;
        return;
    }
    const uint8_t c = Hud.colour;
    // The deflection grows with the square of the error, and the sign is put back afterwards. One
    // step of 1/512 turn moves the bar 6 layout units, two steps 24.
    int64_t s = ((int64_t)error * error) >> 16;
    if (error < 0) s = -s;
    int64_t d = 6 * s;
    int32_t half = distance_Half(aim, g_air->position);
    // The limit is 760.0 as a half distance, 1520.0 in full. Closer in, the deflection shrinks in
    // proportion: at 760.0 in full it is halved.
    if (half < 0x2F80000) d = d * half / 0x2F80000;
    int32_t x = std::clamp(hud_Scaled(160 + (int32_t)(d >> 16)), 200, 440);
    Line_Draw(x, hud_Scaled(100), x, hud_Scaled(140), c);
    // The glide path: 2.8125 degrees up from the aim point.
    int32_t along = 2 * half;
    int32_t glide = fx_Add(aim[1], fx_Mul(along, Math_Sin(0x40000)));
    // Follows the aircraft's path for 80 steps, but takes as its height the gap between the glide
    // path and where the aircraft would then be. The bar thus shows where to put the flight path.
    Vec3 g = {fx_Mul(g_air->velocity[0], 80 << 16),
              fx_Sub(glide, fx_Add(g_air->position[1], fx_Mul(g_air->velocity[1], 80 << 16))),
              fx_Mul(g_air->velocity[2], 80 << 16)};
    ScreenPoint p{};
    if (view_Project(g, &p)) {
        int32_t y = std::clamp(px(p.y), 120, 360);
        Line_Draw(hud_Scaled(140), y, hud_Scaled(180), y, c);
    }
    char number[16];
    Str_Format("%d", number, sizeof number, hud_HeadingDegrees(base->yaw));
    Font_DrawString(number, hud_Font(LFONT_KEY16), 470, 188, c, 6);
    if (const char* t = text_Format(HUDTEXT_RUNWAY)) Font_DrawString(t, hud_Font(LFONT_KEY16), 470, 170, c, 6);
}

void step_FlightPathMarker() {
    const uint8_t c = Hud.colour;
    // Lengthened by 80 so that the small movement of one step becomes a direction long enough to
    // pass the near limit of view_Project.
    Vec3 v = {fx_Mul(g_air->velocity[0], 80 << 16), fx_Mul(g_air->velocity[1], 80 << 16),
              fx_Mul(g_air->velocity[2], 80 << 16)};
    ScreenPoint p{};
    bool moving = v.x || v.y || v.z;
    // An aircraft standing still has no direction of flight, so the marker goes to the nose.
    if (!moving) v = attitude_Direction(g_air->yaw, g_air->pitch, g_air->roll, Vec3{0, 0, 0x20000});
    if (view_Project(v, &p)) {
        // Stored for step_ImpactCue later in the frame. When the direction is behind the eye, the
        // former position stays.
        Hud.marker_x = p.x;
        Hud.marker_y = p.y;
        int32_t o[2] = {px(p.x), px(p.y)};
        if (Hud.landing_cue) {
            Line_DrawShape(kLandingMarker, o, 1, c);
        } else {
            int32_t r = hud_Scaled(2);
            Circle_Draw(o[0], o[1], r, c);
            Line_Draw(o[0] - r, o[1], o[0] - r - 4, o[1], c);
            Line_Draw(o[0] + r, o[1], o[0] + r + 4, o[1], c);
            Line_Draw(o[0], o[1] - r, o[0], o[1] - r - 4, c);
        }
    }
    int32_t w[2] = {centre_X() + Hud.bore_px, centre_Y() + Hud.bore_py};
    Line_DrawShape(kWaterline, w, 6, c);
}

// A steering caret on the heading scale for a bearing.
void caret_Draw(int32_t bearing, uint8_t colour) {
    // Whole steps of 1/512 turn, two layout units each: a bearing about 7 degrees off is 10 steps,
    // or 20 units from the centre.
    int32_t steps = fx_AngleDiff(bearing, g_air->yaw) >> 16;
    int32_t x = centre_X() + hud_Scaled(steps * 2);
    // Past either end of the scale the caret is held at the edge as a sideways arrowhead, which
    // still shows the way to turn.
    if (x < hud_Scaled(90)) {
        Line_Draw(hud_Scaled(90), hud_Scaled(32), hud_Scaled(87), hud_Scaled(35), colour);
        Line_Draw(hud_Scaled(90), hud_Scaled(38), hud_Scaled(87), hud_Scaled(35), colour);
    } else if (x > hud_Scaled(230)) {
        Line_Draw(hud_Scaled(230), hud_Scaled(32), hud_Scaled(233), hud_Scaled(35), colour);
        Line_Draw(hud_Scaled(230), hud_Scaled(38), hud_Scaled(233), hud_Scaled(35), colour);
    } else {
        int32_t y = hud_Scaled(31) + 1;
        Line_Draw(x, y, x - 4, y + 4, colour);
        Line_Draw(x, y, x + 4, y + 4, colour);
    }
}

void step_HeadingBox() {
    box_Draw(152, 20, 168, 28, Hud.colour);
    char shown[HUD_READOUT_SIZE];
    heading_Text(g_air->yaw, shown);
    box_Text(152, 20, 168, 28, shown, nullptr);
    // The carets are measured from the nose's heading, so they are left out when the view is
    // turned away; the heading itself stays.
    if (Hud.looking_away) return;
    if (const uint8_t* wp = Flight_Waypoint(g_air))
        caret_Draw(bearing_To(g_air->position, proto_I32(wp, WAYPOINT_X), proto_I32(wp, WAYPOINT_Z)), Hud.colour);
    if (DCB* t = g_air->target; t && (g_air->radar_mode || g_air->weapon == 3))
        caret_Draw(bearing_To(g_air->position, t->position[0], t->position[2]), named(RENDER_RED));
}

void step_SpeedBox() {
    box_Draw(65, 106, 89, 114, Hud.colour);
    box_Text(65, 106, 89, 114, g_readouts.speed, nullptr);
}

void step_AltitudeBox() {
    box_Draw(231, 106, 253, 114, Hud.colour);
    box_Text(231, 106, 253, 114, g_readouts.alt_thousands, g_readouts.alt_rest);
}

void step_GunPipper() {
    DCB* t = g_air->target;
    int32_t range = kGunRangeMax;
    if (t) {
        Vec3 d = {fx_Sub(t->position[0], g_air->position[0]), fx_Sub(t->position[1], g_air->position[1]),
                  fx_Sub(t->position[2], g_air->position[2])};
        range = std::min(Math_FastLength(&d), kGunRangeMax);
    }
    // A scratch object takes the attitude and the rates, so turning it by one step leaves the real
    // aircraft as it is.
    DCB scratch{};
    scratch.yaw = g_air->yaw;
    scratch.pitch = g_air->pitch;
    scratch.roll = g_air->roll;
    scratch.yaw_rate = OwnAircraft.attitude_change[0];
    scratch.pitch_rate = OwnAircraft.attitude_change[1];
    scratch.roll_rate = OwnAircraft.attitude_change[2];
    Object_ApplyAngularRates(&scratch);
    // The negative factor sets the aim back against the turn. At range 100.0 it is -25.0, so a yaw
    // change of 0x1000 a step moves the aim by -0x19000.
    int32_t k = fx_Neg(range / 4);
    // The lead: the turn of one step carried on for the rounds' flight
    // (a quarter of the range in ticks), the other way.
    int32_t dyaw = fx_Mul(fx_AngleDiff(scratch.yaw, g_air->yaw), k);
    int32_t dpitch = fx_Mul(fx_AngleDiff(scratch.pitch, g_air->pitch), k);
    int32_t droll = fx_Mul(fx_AngleDiff(scratch.roll, g_air->roll), k);
    Vec3 aim = attitude_Direction(fx_Add(g_air->yaw, dyaw), fx_Add(g_air->pitch, dpitch), fx_Add(g_air->roll, droll),
                                  Vec3{0, 0, range});
    ScreenPoint p{};
    if (view_Project(aim, &p)) {
        // Smoothing works relative to the nose, and the boresight is added back for drawing.
        // Otherwise a turn of the view would drag the pipper behind it.
        p.x -= Hud.bore_x;
        p.y -= Hud.bore_y;
        // Closes a quarter of the gap per frame. Integer division leaves a gap below 4/128 pixel
        // as it is, so the pipper comes to rest there.
        Hud.pipper_x += (p.x - Hud.pipper_x) / 4;
        Hud.pipper_y += (p.y - Hud.pipper_y) / 4;
    }
    int32_t x = px(Hud.pipper_x) + Hud.bore_px, y = px(Hud.pipper_y) + Hud.bore_py;
    int32_t r = hud_Scaled(6), r2 = hud_Scaled(7);
    const uint8_t c = Hud.colour;
    Circle_Draw(x, y, r, c);
    // A line of no length marks the centre point.
    Line_Draw(x, y, x, y, c);
    Line_Draw(x - r2, y, x - r, y, c);
    Line_Draw(x + r, y, x + r2, y, c);
    Line_Draw(x, y - r2, x, y - r, c);
    Line_Draw(x, y + r, x, y + r2, c);
}

void step_ImpactCue() {
    if (OwnAircraft.bomb_cue != 0 || !Hud_CheckBombAttitude(g_air)) return;
    // A free-falling bomb released now: where it meets the ground.
    DcbEffect bomb{};
    std::memcpy(bomb.position, g_air->position, sizeof bomb.position);
    std::memcpy(bomb.velocity, g_air->velocity, sizeof bomb.velocity);
    bomb.yaw = g_air->yaw;
    bomb.pitch = g_air->pitch;
    bomb.speed = g_air->speed;
    bomb.weapon_type = WEAPON_BOMB;
    bomb.state_flags = 0x10;
    // Steps the local bomb until it reaches the ground; the limit ends the loop if it never does.
    for (uint32_t i = 0; i < kFallLimit && !Weapon_AtGround(&bomb); i++) Weapon_BombFallStep(&bomb);
    const int32_t* p = bomb.position;
    // view_Project takes directions from the eye, so the world position has to be made relative to
    // it first.
    Vec3 rel = {fx_Sub(p[0], Render.eye[0]), fx_Sub(p[1], Render.eye[1]), fx_Sub(p[2], Render.eye[2])};
    ScreenPoint s{};
    if (!view_Project(rel, &s)) return;
    const uint8_t c = Hud.colour;
    int32_t o[2] = {px(s.x), px(s.y)};
    Line_DrawShape(kImpactDiamond, o, 5, c);
    // Relies on step_FlightPathMarker having stored the marker earlier in the frame.
    Line_Draw(o[0], o[1], px(Hud.marker_x), px(Hud.marker_y), c);
    Circle_Draw(o[0], o[1], 1, c);
}

// Closure in knots, positive while closing.
int32_t closure_Knots(const DCB* t) {
    int32_t own_dir[3] = {g_air->velocity[0], g_air->velocity[1], g_air->velocity[2]};
    Vec3 now = {fx_Sub(t->position[0], g_air->position[0]), fx_Sub(t->position[1], g_air->position[1]),
                fx_Sub(t->position[2], g_air->position[2])};
    Vec3 next = {fx_Sub(fx_Add(t->position[0], t->direction[0]), fx_Add(g_air->position[0], own_dir[0])),
                 fx_Sub(fx_Add(t->position[1], t->direction[1]), fx_Add(g_air->position[1], own_dir[1])),
                 fx_Sub(fx_Add(t->position[2], t->direction[2]), fx_Add(g_air->position[2], own_dir[2]))};
    // The distance now less the distance one step later, so it is positive while the two draw
    // together.
    int32_t closure = Math_FastLength(&now) - Math_FastLength(&next);
    // hud_Knots shifts its argument left by 4 in 32 bits; 0x7FFFFFF becomes 0x7FFFFFF0 and still
    // fits. It also reads it as unsigned, so the sign is put back at the end.
    int32_t magnitude = (int32_t)std::min<uint32_t>(fx_Abs(closure), 0x7FFFFFF);
    // As the indicated airspeed: knots / 665 over the altitude curve.
    int32_t shown = Math_AltitudeCurveDivide(hud_Knots(magnitude) / 665, g_air->position[1]) >> 16;
    return closure < 0 ? -shown : shown;
}

void step_TargetInfo() {
    DCB* t = g_air->target;
    if (!t || !(g_air->radar_mode || g_air->weapon == 3)) return;
    text_DrawRight(HUDTEXT_TARGET_NAME, g_readouts.target_name);
    // Until the target is identified, its name line is all that shows.
    if (!t->identified) return;
    text_DrawRight(HUDTEXT_TARGET_RANGE, g_readouts.target_range);
    text_DrawRight(HUDTEXT_CLOSURE, g_readouts.closure);
}

// Draws a line solid or dotted.
void line_Kind(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool solid, uint8_t colour) {
    if (solid) {
        Line_Draw(x0, y0, x1, y1, colour);
    } else {
        // The dotted call takes no colour argument, so the colour has to be set in LineState
        // beforehand.
        LineState.colour = colour;
        Line_DrawDotted(x0, y0, x1, y1, 1, 2, 0);
    }
}

void marker_Draw(DCB* o, bool current) {
    if (!(g_air->radar_mode || g_air->weapon == 3)) return;
    Hud.current_target = current;
    Hud.draw_colour = current && g_air->bomb_cue == 2 ? named(RENDER_RED) : Hud.colour;
    // A nonzero result drops the marker. The off-screen flag is left as it is, so a current target
    // rejected here raises no arrow.
    if (Target_LineOfSight(g_air, o)) return;
    Camera_UseInverseRotation();
    Object_ToViewSpace(o);
    Vec3 v = {o->view_pos[0], o->view_pos[1], o->view_pos[2]};
    ScreenPoint p{};
    if (v.z > kNearZ) Math_Project(&v, &p);
    const int32_t x = px(p.x), y = px(p.y);
    // Depth is tested first: for a point too near or behind the eye nothing was projected, and x
    // and y are merely 0.
    if (v.z <= kNearZ || x < Viewport.clip[0] || x >= Viewport.clip[2] || y < Viewport.clip[1] || y >= Viewport.clip[3]) {
        if (current) Hud.target_offscreen = 1;
        return;
    }
    const int32_t s = hud_Scaled(8);
    const uint8_t c = Hud.draw_colour;
    auto box = [&](int32_t h) {
        line_Kind(x - h, y - h, x + h, y - h, current, c);
        line_Kind(x + h, y - h, x + h, y + h, current, c);
        line_Kind(x + h, y + h, x - h, y + h, current, c);
        line_Kind(x - h, y + h, x - h, y - h, current, c);
    };
    // With weapon 3 all objects get a plain box. Otherwise the bit 8 in side_flags gives a crossed
    // box and the rest a triangle; solid lines mark the current target, dotted ones the others.
    if (g_air->weapon == 3) {
        box(s);
    } else if (o->side_flags & 8) {
        box(s);
        int32_t h = s + 2;
        line_Kind(x - h, y - h, x + h, y + h, current, c);
        line_Kind(x + h, y - h, x - h, y + h, current, c);
    } else {
        // A triangle pointing the target's way: its heading relative to the
        // own turned about the vertical (screen y as depth), then rolled.
        int32_t rel = fx_Sub(o->yaw, g_air->yaw);
        // With equal headings and no roll the apex is straight above the point. A relative heading
        // of half a turn makes the cosine -1 and puts it below.
        int32_t sr = Math_Sin(rel), cr = Math_Sin(rel + 0x800000);
        int32_t sl = Math_Sin(fx_Neg(g_air->roll)), cl = Math_Sin(fx_Neg(g_air->roll) + 0x800000);
        auto turn = [&](int32_t ax, int32_t ay, int32_t out[2]) {
            int32_t tx = (int32_t)(((int64_t)ax * cr - (int64_t)ay * sr) >> 16);
            int32_t ty = (int32_t)(((int64_t)ax * sr + (int64_t)ay * cr) >> 16);
            out[0] = x + (int32_t)(((int64_t)tx * cl - (int64_t)ty * sl) >> 16);
            out[1] = y + (int32_t)(((int64_t)tx * sl + (int64_t)ty * cl) >> 16);
        };
        int32_t a[2], b[2], apex[2], nose[2];
        turn(-s, s, a);
        turn(s, s, b);
        turn(0, -s, apex);
        turn(0, -s - 8, nose);
        line_Kind(a[0], a[1], b[0], b[1], current, c);
        line_Kind(b[0], b[1], apex[0], apex[1], current, c);
        line_Kind(apex[0], apex[1], a[0], a[1], current, c);
        line_Kind(apex[0], apex[1], nose[0], nose[1], current, c);
    }
    if (current) {
        char alt[16];
        // Altitude in thousands of feet as a 16.16 value, since 4096 units make a foot: 10000 feet
        // is 40960000, and times 16 over 1000 that is 10.0.
        Str_Format("%2.1fp", alt, sizeof alt, fx_Wrap((int64_t)o->position[1] * 16 / 1000));
        Font_DrawString(alt, hud_Font(LFONT_ARIAL11), x + s - 5, y + s - 5, Hud.colour, 6);
    }
}

void step_TargetMarkers() {
    // Cleared here and raised again by marker_Draw, so the flag is current when the next frame
    // draws the arrow.
    Hud.target_offscreen = 0;
    DCB* t = g_air->target;
    uint32_t n = std::min<uint32_t>(RadarContacts.count, RADAR_CONTACTS);
    for (uint32_t i = 0; i < n; i++)
        if (DCB* o = RadarContacts.contacts[i]; o && o != t) marker_Draw(o, false);
    // Drawn after the other contacts, so its solid marker lies on top; the loop skips it to avoid
    // a second, dotted one.
    if (t) {
        marker_Draw(t, true);
        Hud.current_target = 0;
        if (g_air->bomb_cue == 2 && OwnAircraft.ias < HUD_OVERSPEED && !(t->side_flags & 8))
            text_DrawCentred(g_air->weapon == 3 ? HUDTEXT_RELEASE : HUDTEXT_SHOOT);
    }
}

}  // namespace

// ---- Values of the readouts ---------------------------------------------------------------------------

int32_t hud_HeadingDegrees(int32_t yaw) {
    uint32_t y = (uint32_t)yaw & kAngleMask;
    // The small addition keeps exact angles from truncating to the degree below: a quarter turn
    // gives 90.35, cut to 90. The mask brings a yaw just under a full turn back to 0, so 360 never
    // appears.
    uint32_t v = (y + (y > (uint32_t)kHalfTurn ? 0x10000u : 0x8000u)) & kAngleMask;
    return (int32_t)(((uint64_t)v * 0xB400) >> 32);
}

void hud_AltitudeParts(int32_t y, int32_t* thousands, int32_t* rest) {
    // 4096 units make a foot, and heights below zero read 0. The rest is cut to tens under 10000
    // feet and to hundreds above: 9876 gives 9 and 870, 12345 gives 12 and 300.
    int32_t feet = std::max(0, y >> 12);
    *thousands = feet / 1000;
    int32_t r = feet % 1000;
    *rest = feet < 10000 ? r - r % 10 : r - r % 100;
}

int32_t hud_ClimbRate(int32_t velocity_y) {
    int32_t v = (int32_t)(((int64_t)velocity_y * 0x9600) >> 16);
    // Shifts the magnitude so that descents round toward zero like climbs. A velocity of -17 gives
    // -9 and then 0, where a plain shift would give -10.
    if (velocity_y < 0) v = -(int32_t)((((int64_t)-velocity_y) * 0x9600) >> 16);
    return v / 10 * 10;
}

int32_t hud_Mach(int32_t speed) {
    int64_t knots = (((int64_t)(uint32_t)speed << 4) * 0x17AF28) >> 32;
    // 16.16 with 665 knots as 1.0, whatever the altitude: a speed of 0x10000 is 378 knots, about
    // 0.57.
    return fx_Wrap((knots << 16) / 665);
}

// ---- The pitch ladder ---------------------------------------------------------------------------------

void Hud_DrawPitchLadder() {
    DcbPlayer* a = Player_Aircraft(Level.player);
    if (!a || !Viewport.frame) return;
    int32_t saved[4];
    // The narrowed window must not reach the steps that follow, so the old one is put back at the
    // end; no path returns in between.
    std::memcpy(saved, Viewport.clip, sizeof saved);
    const bool own_clip = !Hud.panel_mode && !(Render.view_flags & VIEW_COCKPIT_PAGE);
    if (own_clip) {
        Viewport.clip[0] = std::max(saved[0], hud_Scaled(80));
        Viewport.clip[1] = std::max(saved[1], hud_Scaled(50));
        Viewport.clip[2] = std::min(saved[2], hud_Scaled(240));
        Viewport.clip[3] = std::min(saved[3], hud_Scaled(180));
    }
    const uint8_t c = Hud.colour;
    // The nose's heading and climb angle: past the vertical the nose looks
    // the other way, so the pitch folds back into -90..+90 degrees.
    int32_t pitch = fx_AngleDiff(a->pitch, 0);
    int32_t heading = a->yaw;
    if (pitch > kAngleQuarter || pitch < -kAngleQuarter) {
        // A pitch of 100 degrees becomes 80 with the heading turned round, and -100 becomes -80.
        pitch = (pitch > 0 ? kHalfTurn : -kHalfTurn) - pitch;
        heading = fx_Add(heading, kHalfTurn);
    }
    // Rungs every 10 degrees from 20 below the pitch to 30 above.
    int32_t base = pitch >= 0 ? pitch / kRung : -((-pitch + kRung - 1) / kRung);
    for (int32_t k = base - 2; k <= base + 3; k++) {
        if (k < -9 || k > 9) continue;
        const int32_t rung = k * kRung;
        Vec3 ends[2] = {{-5 << 16, 0, 42 << 16}, {5 << 16, 0, 42 << 16}};
        ScreenPoint p[2], lower;
        bool ok = true;
        // Stops at the first failure; a rung with either end behind the eye is left out whole.
        for (int e = 0; e < 2; e++) ok = ok && view_Project(attitude_Direction(heading, rung, 0, ends[e]), &p[e]);
        Vec3 mid{0, 0, 42 << 16};
        // A point about a third of a degree lower shows which side of the rung is down on the
        // screen at any roll.
        ok = ok && view_Project(attitude_Direction(heading, rung - 0x8000, 0, mid), &lower);
        if (!ok) continue;
        int32_t x0 = px(p[0].x), y0 = px(p[0].y), x1 = px(p[1].x), y1 = px(p[1].y);
        int64_t dx = x1 - x0, dy = y1 - y0;
        // Approximates the length without a root: 40 by 30 gives 40 + 9 = 49 for a true 50. The
        // minimum of 1 keeps the divisions below from dividing by zero.
        int64_t len = std::max<int64_t>(1, (int64_t)std::max(std::abs(dx), std::abs(dy)) +
                                               (int64_t)std::min(std::abs(dx), std::abs(dy)) * 5 / 16);
        // Unit along the rung (16.16) and toward lower pitch.
        int64_t ux = dx * 65536 / len, uy = dy * 65536 / len;
        int64_t mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        int64_t nx = -uy, ny = ux;
        // A negative dot product means the normal points toward higher pitch, so it is reversed;
        // the ticks then run toward lower pitch.
        if ((px(lower.x) - mx) * nx + (px(lower.y) - my) * ny < 0) {
            nx = -nx;
            ny = -ny;
        }
        auto P = [](int64_t base_v, int64_t unit, int32_t n) { return (int32_t)(base_v + ((unit * n) >> 16)); };
        // Each half of a rung is drawn for the outer part of its length,
        // which leaves the middle open around the flight path marker.
        const int32_t seg = std::max<int32_t>(hud_Scaled(8), (int32_t)(len * 3 / 8)), tick = hud_Scaled(3);
        // The horizon runs 32 pixels past the rung's ends and has neither ticks nor labels.
        if (k == 0) {
            Line_Draw(P(x0, -ux, 32), P(y0, -uy, 32), P(x0, ux, seg), P(y0, uy, seg), c);
            Line_Draw(P(x1, ux, 32), P(y1, uy, 32), P(x1, -ux, seg), P(y1, -uy, seg), c);
            continue;
        }
        const bool above = k > 0;
        for (int e = 0; e < 2; e++) {
            int32_t ex = e ? x1 : x0, ey = e ? y1 : y0;
            // Points from this end toward the middle; the right end needs the reversed direction.
            int64_t in_x = e ? -ux : ux, in_y = e ? -uy : uy;
            int32_t ix = P(ex, in_x, seg), iy = P(ey, in_y, seg);
            int32_t tx = P(ex, nx, tick), ty = P(ey, ny, tick);
            // Rungs above the horizon are solid, those below dotted.
            if (above) {
                Line_Draw(ex, ey, ix, iy, c);
                Line_Draw(ex, ey, tx, ty, c);
            } else {
                LineState.colour = c;
                Line_DrawDotted(ex, ey, ix, iy, 1, 2, 0);
                Line_DrawDotted(ex, ey, tx, ty, 1, 2, 0);
            }
            if (!Hud.panel_mode) {
                char label[8];
                Str_Format("%d", label, sizeof label, k * 10);
                int32_t lx = P(ex, -in_x, hud_Scaled(6)) - 3, ly = P(ey, -in_y, hud_Scaled(6)) - 1;
                const BitmapFont* f = hud_Font(LFONT_ARIAL11);
                const int32_t w = Font_TextWidth(label, f);
                // The left label is moved by its own width, so that it ends beside the rung and
                // does not cover it.
                if (e == 0) lx -= w;
                ly -= f->baseline / 2;
                // Labels go only where they fit inside the ladder's window.
                if (lx >= Viewport.clip[0] && lx + w <= Viewport.clip[2] && ly >= Viewport.clip[1] &&
                    ly + f->baseline <= Viewport.clip[3])
                    Font_DrawString(label, f, lx, ly, c, 6);
            }
        }
    }
    std::memcpy(Viewport.clip, saved, sizeof saved);
}

// ---- The frame ------------------------------------------------------------------------------------------

void Hud_DrawSymbology() {
    DcbPlayer* a = Player_Aircraft(Level.player);
    if (!a || !Viewport.frame) return;
    g_air = a;
    Hud.landing_cue = 0;
    Hud.panel_mode = 0;
    // Gives palette indexes 23 to 29; a setting outside 0 to 6 takes the nearest end.
    Hud.colour = (uint8_t)(23 + std::clamp(Settings.hud_colour, 0, 6));
    Hud.draw_colour = Hud.colour;
    step_Boresight();
    step_LandingCheck();
    hud_FormatReadouts(a, &g_readouts);
    step_OffscreenArrow();
    step_RangeBar();
    step_WeaponCount();
    if (!Hud.looking_away) {
        Hud_DrawPitchLadder();
        step_StatusTexts();
        step_Readouts();
        step_Warnings();
        step_WaypointInfo();
    }
    // Comes before the flight path marker because it may withdraw the cue, which decides the
    // marker's shape.
    if (Hud.landing_cue) step_LandingGuidance();
    if (!Hud.looking_away) step_FlightPathMarker();
    if (OwnAircraft.ias >= HUD_OVERSPEED) text_DrawCentred(HUDTEXT_OVERSPEED);
    step_HeadingBox();
    step_SpeedBox();
    step_AltitudeBox();
    // With gear at 0 the weapon aids and target markers are left out, and the off-screen flag
    // keeps its last value.
    if (a->gear != 0) {
        if (!Hud.looking_away) {
            if (a->weapon == 0) step_GunPipper();
            else if (a->weapon == 3) step_ImpactCue();
        }
        step_TargetInfo();
        step_TargetMarkers();
    }
    g_air = nullptr;
}

// ---- The readouts' texts ------------------------------------------------------------------------------

void hud_FormatReadouts(const DcbPlayer* a, HudReadouts* out) {
    *out = HudReadouts{};
    if (!a) return;
    // closure_Knots reads the aircraft from g_air. Saving and restoring it lets this function run
    // inside a frame as well as outside one.
    DcbPlayer* saved = g_air;
    g_air = const_cast<DcbPlayer*>(a);
    readout_Format(out->climb, HUDTEXT_CLIMB, hud_ClimbRate(a->velocity[1]));
    readout_Format(out->mach, HUDTEXT_MACH, hud_Mach(a->speed));
    if (a->throttle == 110) readout_Format(out->throttle, HUDTEXT_AFTERBURNER);
    else readout_Format(out->throttle, HUDTEXT_THROTTLE, (uint32_t)a->throttle);
    readout_Format(out->gload, HUDTEXT_GLOAD, a->gload);
    for (char* c = out->gload; *c; c++)
        if (*c == '+') *c = ' ';
    // Turns the angle into degrees in 16.16: a full turn of 0x2000000 gives 360.0.
    readout_Format(out->aoa, HUDTEXT_AOA, fx_Wrap(((int64_t)OwnAircraft.aoa * 0xB400) >> 16));
    readout_Format(out->fuel, HUDTEXT_FUEL, (a->fuel < 0 ? 0 : a->fuel >> 16) / 1000);
    heading_Text(a->yaw, out->heading);
    Str_Format("%d", out->speed, HUD_READOUT_SIZE, OwnAircraft.ias >> 16);
    int32_t th = 0, rest = 0;
    hud_AltitudeParts(a->position[1], &th, &rest);
    Str_Format("%d", out->alt_thousands, HUD_READOUT_SIZE, th);
    // Padded to three digits because it stands right after the thousands: 5070 feet reads 5 and
    // 070.
    Str_Format("%03d", out->alt_rest, HUD_READOUT_SIZE, rest);
    if (a->weapon <= 3) readout_Format(out->weapon, HUDTEXT_WEAPON_COUNT + a->weapon, weapon_Count(a));
    readout_Format(out->waypoint, HUDTEXT_WAYPOINT, a->waypoint_current + 1);
    if (const uint8_t* wp = Flight_Waypoint(a)) {
        // The height is set to 0, so the range is measured over the ground.
        Vec3 d = {fx_Sub(proto_I32(wp, WAYPOINT_X), a->position[0]), 0, fx_Sub(proto_I32(wp, WAYPOINT_Z), a->position[2])};
        readout_Format(out->waypoint_range, HUDTEXT_WAYPOINT_RANGE, Math_FastLength(&d) / 380);
    }
    if (const DCB* t = a->target) {
        // For an unidentified target range and closure stay empty, as the record was cleared at
        // the start.
        if (t->identified) {
            Target_ObjectName(t, out->target_name, HUD_READOUT_SIZE);
            readout_Format(out->target_range, HUDTEXT_TARGET_RANGE, distance_Half(t->position, a->position) / 190);
            readout_Format(out->closure, HUDTEXT_CLOSURE, closure_Knots(t));
        } else {
            readout_Format(out->target_name, HUDTEXT_UNKNOWN_TARGET);
        }
    }
    g_air = saved;
}
