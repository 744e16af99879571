// Cockpit panel and multi-function displays: the six display pages, drawn
// full-screen in the cockpit page views, into the screen textures of the
// cockpit model while the pilot looks down, and as two small panels over
// the outside view.
#include "render/cockpit.h"

#include <algorithm>
#include <cstring>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/circle.h"
#include "engine/draw/font.h"
#include "engine/draw/line.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/math/atan.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/system/app.h"
#include "render/camera.h"
#include "render/cockpit_local.h"
#include "render/hud.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"

// Prepares a drawing target for the display pages and gives them helpers that turn page offsets
// into pixels. The page entries save the Viewport, point it at a screen rectangle, a texture or a
// small panel, set the centre, scale and mode in CockpitState, run the page routine and restore
// the Viewport. The pages know their target only through that shared state, so it must be set
// before any helper is used. The map overlay instead draws straight into the current clip
// rectangle.
CockpitStateRecord CockpitState;

// Render.cockpit_page and cockpit_OpenPanel count from 1, so page n is entry n - 1. The texture
// rectangles are in pixels of a 128 x 128 texture; the screen and panel rectangles are multiplied
// by Viewport.scale_2d.
const CockpitPage CockpitPages[COCKPIT_PAGES] = {
    {Cockpit_PageDamage, "Q47TOPS.PCX", {84, 68, 232, 168}, {20, 20, 108, 105}, {238, 4, 318, 84}},
    {Cockpit_PageAttitude, "Q47TOPLT.PCX", {89, 68, 230, 168}, {20, 20, 108, 103}, {256, 2, 319, 64}},
    {Cockpit_PageRadar, "Q47SCRS.PCX", {70, 28, 250, 212}, {18, 16, 108, 110}, {238, 4, 318, 84}},
    {Cockpit_PageNavigation, "Q47SCRN.PCX", {64, 23, 256, 216}, {18, 16, 108, 110}, {238, 4, 318, 84}},
    {Cockpit_PageAttack, "Q47SCRLT.PCX", {70, 26, 250, 212}, {18, 16, 108, 110}, {238, 4, 318, 84}},
    {Cockpit_PageStores, "Q47SCRBT.PCX", {64, 23, 256, 216}, {18, 16, 108, 110}, {238, 4, 318, 84}},
};

// The textures are laid out for 128 x 128 pixels.
constexpr int32_t kTextureSize = 128;
// The pitch-down window of the texture update, in 512 steps a turn.
constexpr int32_t kLookDownFirst = 270, kLookDownLast = 510;

// ---- Small helpers ---------------------------------------------------------------

uint8_t cockpit_Colour(uint32_t named) { return Render.named_colors[named]; }

// A missing text gives null, which cockpit_DrawText and cockpit_DrawCentred skip; code that uses
// it as a format must test it first.
const char* cockpit_Text(int32_t number) {
    if (!Game.text_table) return nullptr;
    const StringTableEntry* e = StrTab_Entry(number, Game.text_table);
    return e && e->text ? e->text : nullptr;
}

// page_scale is 16.16 fixed point: at 0x8000 an offset of 100 becomes 50. The shift rounds down,
// so -3 becomes -2 there. The product is 64 bits wide so that it cannot overflow.
int32_t cockpit_Scale(int32_t v) { return (int32_t)(((int64_t)v * CockpitState.page_scale) >> 16); }
int32_t cockpit_X(int32_t dx) { return CockpitState.centre_x + cockpit_Scale(dx); }
int32_t cockpit_Y(int32_t dy) { return CockpitState.centre_y + cockpit_Scale(dy); }

// False for the small panels as well, since cockpit_OpenPanel also sets texture_mode.
bool cockpit_FullPage() { return CockpitState.texture_mode == 0; }

DcbPlayer* cockpit_Aircraft() { return Player_Aircraft(CockpitState.aircraft); }

// Reads the damage of the player's own aircraft, whatever CockpitState.aircraft is. A flag past
// the table counts as undamaged.
bool cockpit_Damaged(uint32_t flag) { return flag < DAMAGE_SYSTEMS && OwnAircraft.damage[flag] != 0; }

// A filled rectangle, both corners included, inside the clip rectangle and
// the frame.
void cockpit_FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour) {
    if (!Viewport.frame) return;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const int32_t cx0 = std::max(Viewport.clip[0], 0), cy0 = std::max(Viewport.clip[1], 0);
    // The clip's right and bottom edges are exclusive while the corners given are inclusive, hence
    // the - 1 below: with a clip of 0 to 320, an x1 of 400 becomes 319.
    const int32_t cx1 = std::min(Viewport.clip[2], Viewport.pitch), cy1 = std::min(Viewport.clip[3], Viewport.height);
    x0 = std::max(x0, cx0);
    y0 = std::max(y0, cy0);
    x1 = std::min(x1, cx1 - 1);
    y1 = std::min(y1, cy1 - 1);
    for (int32_t y = y0; y <= y1; y++)
        if (x1 >= x0) std::memset(Viewport.frame + (int64_t)y * Viewport.pitch + x0, colour, (size_t)(x1 - x0 + 1));
}

void cockpit_Outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour) {
    Line_Draw(x0, y0, x1, y0, colour);
    Line_Draw(x1, y0, x1, y1, colour);
    Line_Draw(x1, y1, x0, y1, colour);
    Line_Draw(x0, y1, x0, y0, colour);
}

// A box of page offsets: filled (fill >= 0) and outlined.
void cockpit_Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t fill, uint8_t outline) {
    const int32_t a = cockpit_X(x0), b = cockpit_Y(y0), c = cockpit_X(x1), d = cockpit_Y(y1);
    if (fill >= 0) cockpit_FillRect(a, b, c, d, (uint8_t)fill);
    cockpit_Outline(a, b, c, d, outline);
}

// A filled triangle of pixel corners, inside the clip rectangle.
void cockpit_FillTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour) {
    if (!Viewport.frame) return;
    // The three swaps sort the corners from top to bottom, which the edge choice in the row loop
    // relies on.
    if (y1 < y0) std::swap(x0, x1), std::swap(y0, y1);
    if (y2 < y0) std::swap(x0, x2), std::swap(y0, y2);
    if (y2 < y1) std::swap(x1, x2), std::swap(y1, y2);
    const int32_t cy0 = std::max(Viewport.clip[1], 0), cy1 = std::min(Viewport.clip[3], Viewport.height);
    const int32_t cx0 = std::max(Viewport.clip[0], 0), cx1 = std::min(Viewport.clip[2], Viewport.pitch);
    for (int32_t y = std::max(y0, cy0); y <= y2 && y < cy1; y++) {
        // The long edge and the short edge of this row.
        auto edge = [y](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
            // A level edge has no slope and would divide by zero.
            if (by == ay) return (int64_t)ax;
            return (int64_t)ax + (int64_t)(bx - ax) * (y - ay) / (by - ay);
        };
        int64_t a = edge(x0, y0, x2, y2);
        // The short side changes edge at the middle corner. For (0,0), (10,10), (0,20) the long
        // edge stays at 0, and the short side is at 5 in row 5 and again in row 15.
        int64_t b = y < y1 ? edge(x0, y0, x1, y1) : edge(x1, y1, x2, y2);
        if (y1 == y0 && y == y0) b = std::min<int64_t>(x0, x1), a = std::max<int64_t>(x0, std::max(x1, x2));
        // The middle corner may lie on either side of the long edge, so the two ends can come in
        // either order.
        if (a > b) std::swap(a, b);
        const int64_t l = std::max<int64_t>(a, cx0), r = std::min<int64_t>(b, cx1 - 1);
        if (r >= l) std::memset(Viewport.frame + (int64_t)y * Viewport.pitch + l, colour, (size_t)(r - l + 1));
    }
}

void cockpit_Disc(int32_t x, int32_t y, int32_t radius, uint8_t colour) {
    if (radius <= 0 || !Viewport.frame) return;
    // The span table holds a fixed number of rows.
    if (y - radius < 0 || y + radius >= kCircleSpanRows) {
        // A disc whose rows would leave the span table shrinks to its centre pixel.
        cockpit_FillRect(x, y, x, y, colour);
        return;
    }
    Circle_BuildSpans(x, y, radius, colour);
    Circle_FillSpans(y - radius, 2 * radius, colour);
}

void cockpit_Circle(int32_t x, int32_t y, int32_t radius, uint8_t colour) {
    if (radius < 0) return;
    Circle_Draw(x, y, radius, colour);
}

// A point turned by an angle (25-bit, clockwise on the screen) and scaled by
// the page scale about (x, y).
void cockpit_Turn(int32_t dx, int32_t dy, int32_t angle, int32_t* out_x, int32_t* out_y) {
    // A full turn is 0x2000000, so adding a quarter, 0x800000, to the angle makes the sine a
    // cosine. For a quarter turn the offset (0,-5), straight up, becomes (5,0), to the right. This
    // only turns the offset: cockpit_DrawSymbol scales it before and adds the centre after.
    const int64_t s = Math_Sin(angle), c = Math_Sin(fx_Add(angle, 0x800000));
    const int64_t rx = (dx * c - dy * s) >> 16, ry = (dx * s + dy * c) >> 16;
    *out_x = (int32_t)rx;
    *out_y = (int32_t)ry;
}

// Op 0 moves the pen, op 1 draws a line from the last point and op 2 ends the list. The limit of
// 64 commands also ends a list without an end mark, so a longer symbol would be cut.
void cockpit_DrawSymbol(const ShapeCommand* commands, int32_t x, int32_t y, int32_t angle, uint8_t colour) {
    int32_t px = x, py = y;
    for (int32_t i = 0; i < 64 && commands[i].op != 2; i++) {
        int32_t tx, ty;
        cockpit_Turn(cockpit_Scale(commands[i].x), cockpit_Scale(commands[i].y), angle, &tx, &ty);
        tx += x;
        ty += y;
        // The line must be drawn before the pen moves to the new point.
        if (commands[i].op == 1) Line_Draw(px, py, tx, ty, colour);
        if (commands[i].op <= 1) px = tx, py = ty;
    }
}

// Text inside the clip rectangle; nothing for a missing text.
void cockpit_DrawText(const char* text, uint32_t font, int32_t x, int32_t y, uint8_t colour, int32_t box) {
    if (!text) return;
    // A negative box means no background; otherwise box is the background colour.
    Font_DrawStringClipped(text, &FlightFonts[font], x, y, colour, 1, box < 0 ? 0 : (uint8_t)box, box >= 0);
}

void cockpit_DrawCentred(const char* text, uint32_t font, int32_t x, int32_t y, uint8_t colour, int32_t box) {
    if (!text) return;
    cockpit_DrawText(text, font, x - Font_TextWidth(text, &FlightFonts[font]) / 2, y, colour, box);
}

// ---- Symbols ---------------------------------------------------------------------

#define M(x, y) {0, x, y, 0}
// Coordinates are page offsets from the symbol's centre, with negative y towards the top of the
// screen.
#define L(x, y) {1, x, y, 0}
#define END {2, 0, 0, 0}

// The nose is at (0,-5), so at angle 0 the symbol points up.
const ShapeCommand kOwnSymbol[] = {
    M(-1, -5), L(-1, -3), L(-2, -2), L(-2, 0), L(-5, 3), L(-5, 4), L(-3, 5), L(-4, 6), L(-2, 6), L(-1, 5), L(0, 5),
    L(1, 6),   L(3, 6),   L(2, 5),   L(4, 4),  L(4, 3),  L(1, 0),  L(1, -2), L(0, -3), L(0, -5), L(-1, -5), END};
// The moves between the strokes lift the pen, so separate outlines share one list.
const ShapeCommand kPlanView[] = {
    M(-28, 15), L(-36, 3), L(-80, 2), L(-80, 1), L(-36, -2), L(-32, -7), L(0, -10), L(32, -7), L(36, -2),
    L(80, 1),   L(80, 2),  L(36, 3),  L(28, 15), M(-22, -9), L(-36, -36), L(-18, -9), M(22, -9), L(36, -36),
    L(18, -9),  M(-9, -9), L(-3, -14), L(0, -15), L(3, -14), L(9, -9), END};
const ShapeCommand kStoreSmall[] = {M(-1, 0), L(-4, -4), L(0, -1), L(4, -4), L(1, 0),
                                    L(4, 4),  L(0, 1),   L(-4, 4), L(-1, 0), END};
const ShapeCommand kStoreLarge[] = {M(-1, 0), L(-5, -5), L(0, -1), L(5, -5), L(1, 0),
                                    L(5, 5),  L(0, 1),   L(-5, 5), L(-1, 0), END};
const ShapeCommand kAttitudeCross[] = {M(-2, 0), L(-5, 0), M(2, 0), L(5, 0), M(0, -2), L(0, -5), M(0, 2), L(0, 5), END};
const ShapeCommand kStar[] = {M(-5, 0), L(-2, -1), L(-1, -2), L(0, -5), L(1, -2), L(2, -1), L(5, 0),
                              L(2, 1),  L(1, 2),   L(0, 5),   L(-1, 2), L(-2, 1), L(-5, 0), END};
const ShapeCommand kSquare[] = {M(-4, -4), L(4, -4), L(4, 4), L(-4, 4), L(-4, -4), END};
const ShapeCommand kTriangle[] = {M(0, -5), L(5, 4), L(-5, 4), L(0, -5), END};
const ShapeCommand kBaseMarker[] = {M(-5, -5), L(5, -5), L(5, 5), L(-5, 5), L(-5, -5), L(5, 5), M(5, -5), L(-5, 5), END};
const ShapeCommand kRunway[] = {M(-2, 6), L(-2, -6), L(2, -6), L(2, 6), L(-2, 6), END};

#undef M
#undef L
#undef END

// ---- Target save and restore ----------------------------------------------------

void Cockpit_SaveTarget() {
    CockpitStateRecord& s = CockpitState;
    s.saved_frame = Viewport.frame;
    s.saved_pitch = Viewport.pitch;
    s.saved_height = Viewport.height;
    s.saved_window[0] = Viewport.window_x0;
    s.saved_window[1] = Viewport.window_y0;
    s.saved_window[2] = Viewport.window_x1;
    s.saved_window[3] = Viewport.window_y1;
    std::memcpy(s.saved_clip, Viewport.clip, sizeof s.saved_clip);
    s.saved_centre_x = Viewport.centre_x;
    s.saved_centre_y = Viewport.centre_y;
    s.saved_focal = Viewport.focal;
    // The angles and both rotations are kept because Camera_SetViewAngles overwrites them for the
    // page.
    std::memcpy(s.saved_angles, Viewport.view_angles, sizeof s.saved_angles);
    std::memcpy(s.saved_rotation, Viewport.view_rotation, sizeof s.saved_rotation);
    std::memcpy(s.saved_inverse, Viewport.inverse_rotation, sizeof s.saved_inverse);
}

void Cockpit_RestoreTarget() {
    const CockpitStateRecord& s = CockpitState;
    Viewport.frame = s.saved_frame;
    Viewport.pitch = s.saved_pitch;
    Viewport.height = s.saved_height;
    Viewport.window_x0 = s.saved_window[0];
    Viewport.window_y0 = s.saved_window[1];
    Viewport.window_x1 = s.saved_window[2];
    Viewport.window_y1 = s.saved_window[3];
    std::memcpy(Viewport.clip, s.saved_clip, sizeof s.saved_clip);
    Viewport.centre_x = s.saved_centre_x;
    Viewport.centre_y = s.saved_centre_y;
    Viewport.focal = s.saved_focal;
    std::memcpy(Viewport.view_angles, s.saved_angles, sizeof s.saved_angles);
    std::memcpy(Viewport.view_rotation, s.saved_rotation, sizeof s.saved_rotation);
    std::memcpy(Viewport.inverse_rotation, s.saved_inverse, sizeof s.saved_inverse);
}

// The clip rectangle and 3D window (x1, y1 exclusive) and the page centre.
void cockpit_SetRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Viewport.clip[0] = Viewport.window_x0 = x0;
    Viewport.clip[1] = Viewport.window_y0 = y0;
    Viewport.clip[2] = Viewport.window_x1 = x1;
    Viewport.clip[3] = Viewport.window_y1 = y1;
    // For a page from 70 to 250 the centre is 160. Code that wants another centre, as the radar
    // panel does, must move it after this call.
    CockpitState.centre_x = (x0 + x1) / 2;
    CockpitState.centre_y = (y0 + y1) / 2;
}

// Derived from page_scale and map_zoom, so it must be worked out again after either changes. With
// both at 0x10000 the result is 256.
void cockpit_UpdateMapScale() {
    CockpitState.map_scale = (int32_t)((((int64_t)256 * CockpitState.page_scale >> 16) * CockpitState.map_zoom) >> 16);
}

// ---- Entries -------------------------------------------------------------------

void Cockpit_Init() {
    CockpitStateRecord& s = CockpitState;
    s.map_zoom = COCKPIT_ZOOM_MIN;
    for (uint8_t& b : s.background) b = cockpit_Colour(RENDER_BLACK);
    s.texture_mode = 0;
    s.north_up = 0;
    s.unidentified_colour = pal_NearestColor(255, 255, 255);
    const uint8_t grey[3] = {128, 128, 128};
    // Palette entry 23 is given a middle grey, and the named grey is pointed at it.
    pal_SetEntries(grey, 23, 1);
    Render.named_colors[RENDER_GREY] = 23;
    s.failure_y = 20;
    // Keeps the low byte of each random number.
    for (uint8_t& v : s.failure_speed) v = (uint8_t)Util_Random();
    s.release_tick = 0;
    s.release_kind = 0;
}

void Cockpit_SetZoom(int32_t step) {
    // A positive step lowers the zoom. The difference is taken in 64 bits, so an extreme step
    // cannot wrap round before it is clamped.
    const int64_t z = (int64_t)CockpitState.map_zoom - step;
    CockpitState.map_zoom = (int32_t)std::clamp<int64_t>(z, COCKPIT_ZOOM_MIN, COCKPIT_ZOOM_MAX);
}

void Cockpit_DrawPage(DCB* aircraft) {
    const uint32_t page = Render.cockpit_page;
    // Page 0 draws nothing, and pages exist for the player's own aircraft alone.
    if (!aircraft || aircraft != Level.player || page < 1 || page > (uint32_t)COCKPIT_PAGES) return;
    const CockpitPage& p = CockpitPages[page - 1];
    if (!p.draw || !Viewport.frame) return;
    // Saved only after all the tests have passed, so each save meets its restore at the end.
    Cockpit_SaveTarget();
    // The view angles become those of the aircraft while the page draws, whichever way the pilot
    // looks.
    Camera_SetViewAngles(aircraft->yaw, aircraft->pitch, aircraft->roll);
    const int32_t k = Viewport.scale_2d;
    auto sc = [k](int32_t v) { return (int32_t)(((int64_t)v * k) >> 16); };
    // With a scale_2d of 0x20000 a corner at 84 lands on pixel 168. The page scale below is the
    // same factor, so offsets and rectangle grow together.
    cockpit_SetRect(sc(p.screen[0]), sc(p.screen[1]), sc(p.screen[2]), sc(p.screen[3]));
    CockpitState.page_scale = k;
    CockpitState.texture_mode = 0;
    CockpitState.aircraft = aircraft;
    p.draw();
    Cockpit_RestoreTarget();
}

void Cockpit_UpdatePageTextures() {
    if (!(Render.view_flags & VIEW_PAGE_TEXTURES)) return;
    DCB* aircraft = Render.view_object;
    if (!aircraft || aircraft != Level.player) return;
    // The pitch is reduced to 512 steps a turn. Level gives 0 and is outside the window; -0x20000
    // gives 510, the first step that counts when the view drops.
    const int32_t look = (Render.view_pitch >> 16) & 511;
    if (look < kLookDownFirst || look > kLookDownLast) return;
    // One page is redrawn per call, so six calls that get this far go round them all. The counter
    // moves on before the texture is looked up, so a missing one does not hold up the rest.
    CockpitState.texture_counter = (CockpitState.texture_counter + 1) % COCKPIT_PAGES;
    const CockpitPage& p = CockpitPages[CockpitState.texture_counter];
    uint8_t* pixels = pak_FindTexture(p.texture);
    if (!pixels || !p.draw) return;
    // The rectangle is laid out for 128 x 128; a texture of another size
    // (one halved at low detail) gets it scaled to its own rows.
    const int32_t w = LoadedImage.width, h = LoadedImage.height;
    // Below 16 pixels a side the page is skipped.
    if (w < 16 || h < 16) return;
    Cockpit_SaveTarget();
    // From here on the page routines draw into the texture's own pixels, with its width as the row
    // length.
    Viewport.frame = pixels;
    Viewport.pitch = w;
    Viewport.height = h;
    // In a texture 64 pixels wide a corner at 20 moves to 20 * 64 / 128 = 10.
    const int32_t x0 = p.texture_rect[0] * w / kTextureSize, y0 = p.texture_rect[1] * h / kTextureSize;
    const int32_t x1 = p.texture_rect[2] * w / kTextureSize, y1 = p.texture_rect[3] * h / kTextureSize;
    cockpit_SetRect(x0, y0, x1, y1);
    // The scale is the texture rectangle's width over the screen rectangle's. For the first page
    // at full size that is 88 / 148, about 0.59.
    CockpitState.page_scale = (int32_t)(((int64_t)(x1 - x0) << 16) / std::max(1, p.screen[2] - p.screen[0]));
    CockpitState.texture_mode = 1;
    CockpitState.aircraft = aircraft;
    Camera_SetViewAngles(aircraft->yaw, aircraft->pitch, aircraft->roll);
    p.draw();
    CockpitState.texture_mode = 0;
    Cockpit_RestoreTarget();
}

// A small panel over the outside view: page's panel rectangle, shaded.
bool cockpit_OpenPanel(uint32_t page) {
    DCB* aircraft = Render.view_object;
    if (!aircraft || aircraft != Level.player || !Viewport.frame) return false;
    const CockpitPage& p = CockpitPages[page - 1];
    Cockpit_SaveTarget();
    const int32_t k = Viewport.scale_2d;
    auto sc = [k](int32_t v) { return (int32_t)(((int64_t)v * k) >> 16); };
    cockpit_SetRect(sc(p.panel[0]), sc(p.panel[1]), sc(p.panel[2]), sc(p.panel[3]));
    const int32_t pw = p.panel[2] - p.panel[0], sw = p.screen[2] - p.screen[0];
    // Page 4 has a panel 80 wide for a screen width of 192, so at a scale_2d of 0x10000 the page
    // scale is 27306, about 0.42.
    CockpitState.page_scale = (int32_t)((((int64_t)pw << 16) / sw * k) >> 16);
    CockpitState.texture_mode = 1;
    CockpitState.panel = 1;
    CockpitState.aircraft = aircraft;
    Camera_SetViewAngles(aircraft->yaw, aircraft->pitch, aircraft->roll);
    blit_SetDest(Viewport.frame, Viewport.pitch);
    blit_ShadeRect(Viewport.clip[0], Viewport.clip[1], Viewport.clip[2] - Viewport.clip[0],
                   Viewport.clip[3] - Viewport.clip[1], 6);
    return true;
}

void cockpit_ClosePanel() {
    CockpitState.texture_mode = 0;
    CockpitState.panel = 0;
    Cockpit_RestoreTarget();
}

// The clip rectangle grown by a pixel, lit from the top left.
void cockpit_DrawBevel() {
    const int32_t x0 = Viewport.clip[0] - 1, y0 = Viewport.clip[1] - 1;
    const int32_t x1 = Viewport.clip[2], y1 = Viewport.clip[3];
    const int32_t saved[4] = {Viewport.clip[0], Viewport.clip[1], Viewport.clip[2], Viewport.clip[3]};
    // The bevel lies one pixel outside the page, so the clip is widened for it. The right and
    // bottom edges are exclusive and need x1 + 1 and y1 + 1 for the lines at x1 and y1 to show.
    Viewport.clip[0] = std::max(0, x0);
    Viewport.clip[1] = std::max(0, y0);
    Viewport.clip[2] = x1 + 1;
    Viewport.clip[3] = y1 + 1;
    // Set anew before each of the four lines.
    LineState.shade_once = 1;
    Line_Draw(x0, y0, x1, y0, 12);
    LineState.shade_once = 1;
    Line_Draw(x0, y0, x0, y1, 12);
    LineState.shade_once = 1;
    Line_Draw(x1, y0, x1, y1, 7);
    LineState.shade_once = 1;
    Line_Draw(x0, y1, x1, y1, 7);
    std::memcpy(Viewport.clip, saved, sizeof saved);
}

void Cockpit_DrawPanelRadar() {
    if (Hud.looking_away || !(Render.view_flags & VIEW_INTERNAL)) return;
    if (!cockpit_OpenPanel(4)) return;
    // Moves the own position down by a quarter of the height, so three quarters of the panel lie
    // above it: with rows 4 to 84 the centre goes from 44 to 64.
    CockpitState.centre_y += (Viewport.clip[3] - Viewport.clip[1]) / 4;
    cockpit_UpdateMapScale();
    cockpit_DrawScope();
    CockpitState.state_mask = 0x0D;
    CockpitState.side_mask = 0x0E;
    cockpit_DrawRangeRings();
    // Damaged displays lose the contacts, while the scope, the rings and the range text remain.
    if (!cockpit_Damaged(DAMAGE_DISPLAYS)) Cockpit_DrawContacts();
    if (const char* f = cockpit_Text(0xF5)) {
        char line[64];
        // The value is 100 divided by the zoom, in 16.16 fixed point: a zoom of 0x20000 gives 50.
        // The lower bound on the zoom keeps the divisor from being zero.
        Str_Format(f, line, sizeof line,
                   (int32_t)(((int64_t)100 << 32) / std::max(CockpitState.map_zoom, COCKPIT_ZOOM_MIN)));
        cockpit_DrawText(line, LFONT_SMALL, Viewport.clip[0] + 1, Viewport.clip[1] + 1, cockpit_Colour(RENDER_CYAN));
    }
    cockpit_DrawBevel();
    cockpit_ClosePanel();
}

void Cockpit_DrawPanelInstruments() {
    const uint32_t f = Render.view_flags;
    if (!(f & VIEW_INTERNAL) || (f & (VIEW_ZERO_OFFSETS | VIEW_PAGE_TEXTURES))) return;
    if (!cockpit_OpenPanel(2)) return;
    // Cockpit_RestoreTarget does not bring scale_2d back, so it is kept here.
    const int32_t scale_2d = Viewport.scale_2d, focal = Viewport.focal;
    Viewport.scale_2d = (int32_t)(((int64_t)0x43D7 * CockpitState.page_scale) >> 16);
    // The focal length shrinks with the panel: with a page scale of 29282, as page 2 has at a
    // scale_2d of 0x10000, it is 84.
    Viewport.focal = (int32_t)(((int64_t)190 * CockpitState.page_scale) >> 16);
    Cockpit_PageAttitude();
    Viewport.scale_2d = scale_2d;
    Viewport.focal = focal;
    if (DCB* a = CockpitState.aircraft) {
        const int32_t x = Viewport.clip[0] + 2;
        char line[64];
        if (const char* t = cockpit_Text(0xFE)) {
            // Height above the ground below the aircraft, where 4096 position units make one unit
            // shown.
            const int32_t above = fx_Sub(a->position[1], Terrain_GetHeight(a->position)) >> 12;
            Str_Format(t, line, sizeof line, above);
            cockpit_DrawText(line, LFONT_SMALL, x, Viewport.clip[3] - cockpit_Scale(12), cockpit_Colour(RENDER_WHITE));
        }
        const DcbPlayer* p = cockpit_Aircraft();
        const int32_t mode = p ? p->autopilot : 0;
        // Any mode but 1 and 2 gives null, and cockpit_DrawText then draws nothing.
        const char* t = mode == 1 ? cockpit_Text(0xFF) : mode == 2 ? cockpit_Text(0x100) : nullptr;
        cockpit_DrawText(t, LFONT_SMALL, x, Viewport.clip[3] - cockpit_Scale(6), cockpit_Colour(RENDER_RED));
    }
    cockpit_Outline(Viewport.clip[0], Viewport.clip[1] + 1, Viewport.clip[2] - 1, Viewport.clip[3] - 1,
                    cockpit_Colour(RENDER_WHITE));
    cockpit_ClosePanel();
}

void Cockpit_DrawOwnSymbol(int32_t x, int32_t y) {
    const DCB* a = Level.player;
    // The scale is zero until something has set it, and a zero scale would shrink the symbol to a
    // point.
    if (CockpitState.page_scale == 0) CockpitState.page_scale = Viewport.scale_2d;
    cockpit_DrawSymbol(kOwnSymbol, x, y, a ? a->yaw : 0, cockpit_Colour(RENDER_WHITE));
}

// The caller's Viewport and clip rectangle are used as they are and not saved. The zoom and
// north_up are put back at the end; the other fields of CockpitState keep the overlay's values,
// and the page entries set their own.
void Cockpit_DrawMapOverlay(int32_t zoom) {
    const int32_t saved_zoom = CockpitState.map_zoom;
    CockpitState.map_zoom = zoom;
    CockpitState.centre_x = (Viewport.clip[0] + Viewport.clip[2]) / 2;
    CockpitState.centre_y = (Viewport.clip[1] + Viewport.clip[3]) / 2;
    CockpitState.north_up = 1;
    CockpitState.aircraft = Level.player;
    CockpitState.page_scale = Viewport.scale_2d;
    CockpitState.texture_mode = 0;
    CockpitState.panel = 0;
    // Must follow the changes to the zoom and the page scale above.
    cockpit_UpdateMapScale();
    CockpitState.state_mask = 0x0D;
    CockpitState.side_mask = 0x0E;
    // The route is drawn first, so that the contacts lie over it.
    cockpit_DrawRoute();
    Cockpit_DrawContacts();
    CockpitState.north_up = 0;
    CockpitState.map_zoom = saved_zoom;
}

// Compares the distance now with the distance after both aircraft have moved by their direction
// vectors. The result is positive when they close, negative when they part and 0 when either is
// missing.
int32_t Cockpit_ClosureRate(const DCB* own, const DCB* target) {
    if (!own || !target) return 0;
    Vec3 now = {fx_Sub(target->position[0], own->position[0]), fx_Sub(target->position[1], own->position[1]),
                fx_Sub(target->position[2], own->position[2])};
    Vec3 next = {fx_Add(now.x, fx_Sub(target->direction[0], own->direction[0])),
                 fx_Add(now.y, fx_Sub(target->direction[1], own->direction[1])),
                 fx_Add(now.z, fx_Sub(target->direction[2], own->direction[2]))};
    const int64_t closure = (int64_t)Math_FastLength(&now) - Math_FastLength(&next);
    // The conversion works on the magnitude and the sign returns at the end, so closing and
    // parting round alike.
    const int64_t magnitude = closure < 0 ? -closure : closure;
    const int64_t knots = ((magnitude << 4) * 0x17AF28) >> 32;
    // 665 knots make 0x10000, that is 1.0 in 16.16 fixed point, and 1330 make 0x20000. The limit
    // keeps the value within 32 bits for the cast below.
    const int64_t mach = std::min<int64_t>((knots << 16) / 665, INT32_MAX);
    const int32_t value = Math_AltitudeCurveDivide((int32_t)mach, own->position[1]) >> 16;
    return closure < 0 ? -value : value;
}

// Fills in the labels that fit the zoom, in rising order, and returns their count. Above 0x3547A
// (about 3.33) they are 10 and 20, between the two limits 20 and 40, below 0x1A8F5 (about 1.66) 40
// and 80. Exactly on a limit both neighbours apply and there are three, such as 10, 20 and 40, so
// four places are enough.
int32_t Cockpit_RingLabels(int32_t zoom, int32_t labels[4]) {
    int32_t n = 0;
    if (zoom >= 0x3547A) labels[n++] = 10;
    if (zoom >= 0x1A8F5) labels[n++] = 20;
    if (zoom <= 0x3547A) labels[n++] = 40;
    if (zoom <= 0x1A8F5) labels[n++] = 80;
    return n;
}

// The dial covers 384 of 512 steps, three quarters of a turn, with the angle falling as the
// percentage rises: 0 gives 256, 50 gives 64 and 100 gives -128, which wraps to 384. Anything
// above 100 is shown as 105, a fixed place just past the full mark, at 365.
int32_t Cockpit_DialAngle(int32_t percent) {
    if (percent > 100) percent = 105;
    if (percent < 0) percent = 0;
    return (256 - percent * 384 / 100) & 511;
}
