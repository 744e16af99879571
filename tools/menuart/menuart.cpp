// menuart: the pictures of the menus, on the menu palette.
//
//   menuart GAME_DIR FONT_DIR OUT_DIR
//
// Reads the menu palette "pal.pcx", region 1's day palette with its colour
// tables, "ART.CFG" and the models in GAME_DIR, and the menu font sheets in
// FONT_DIR. Writes into OUT_DIR: the backdrop "eagle.pcx" and the screen
// pictures "mainmnu.pcx", "misbrief.pcx", "gyrldscr.pcx", "quikmis.pcx",
// "missmap.pcx", "loadout.pcx", "setmnu1.pcx", "setmnu2.pcx", "medals.pcx",
// "stats.pcx", "newcamp.pcx", "contcamp.pcx", "mltiply1.pcx" to
// "mltiply6.pcx", "host1.pcx", "waitscrn.pcx", "password.pcx" and
// "squadron.pcx" (colour 0 lets the backdrop show); the host screen's
// overlay "host2.pcx", the loadout's description panel "loadout2.pcx", the
// roster's plate "editplt.pcx", the options' knob "slider.pcx", the
// aircraft picture "q47front.pcx", the button pictures (three frames
// stacked: normal, lit, disabled), the pointers "cursor.pcx" and
// "cur0.pcx" to "cur9.pcx", the medals "medal1.pcx" to "medal5.pcx", the
// list thumb and frames, the padlock, the map markers, the stores markers
// and the credits pages "cred1.pcx" to "cred9.pcx".
// The aircraft are drawn by the game's own renderer, as pakview draws them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/font.h"
#include "engine/files/file.h"
#include "engine/math/math3d.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/pak.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/stars.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/object.h"

namespace {

constexpr int kW = 640, kH = 480;

int fail(const std::string& text) {
    std::fprintf(stderr, "menuart: %s\n", text.c_str());
    return 1;
}

uint8_t g_menu_rgb[768];
std::string g_out;
bool g_failed = false;

// Nearest menu colour among entries 1..254 (0 stays transparent, 255 is
// the screen's fixed white).
uint8_t menu_Colour(int r, int g, int b) {
    int best = 1;
    long best_d = 1L << 40;
    for (int i = 1; i < 255; i++) {
        const long dr = r - g_menu_rgb[i * 3], dg = g - g_menu_rgb[i * 3 + 1], db = b - g_menu_rgb[i * 3 + 2];
        const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return (uint8_t)best;
}

struct Rgb {
    int r, g, b;
};
Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {(int)std::lround(a.r + (b.r - a.r) * t), (int)std::lround(a.g + (b.g - a.g) * t),
            (int)std::lround(a.b + (b.b - a.b) * t)};
}
uint8_t col(Rgb c) { return menu_Colour(c.r, c.g, c.b); }

// An 8-bit picture on the menu palette.
struct Picture {
    int w, h;
    std::vector<uint8_t> px;
    Picture(int w_, int h_, uint8_t fill = 0) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
    uint8_t& at(int x, int y) { return px[(size_t)y * w + x]; }
    void put(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) at(x, y) = c;
    }
    void fill(int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = std::max(y0, 0); y < std::min(y1, h); y++)
            for (int x = std::max(x0, 0); x < std::min(x1, w); x++) at(x, y) = c;
    }
};

// A panel: a dark translucent-looking body with a light top-left edge and a
// dark bottom-right edge, in the steel blue of the menus.
void panel(Picture& p, int x0, int y0, int x1, int y1, Rgb body, bool sunken = false) {
    const Rgb light = mix(body, {220, 232, 250}, 0.55), dark = mix(body, {0, 0, 0}, 0.6);
    for (int y = y0; y < y1; y++) {
        const Rgb row = mix(body, mix(body, {0, 0, 0}, 0.35), (double)(y - y0) / std::max(1, y1 - y0));
        p.fill(x0, y, x1, y + 1, col(row));
    }
    const uint8_t a = col(sunken ? dark : light), b = col(sunken ? light : dark);
    p.fill(x0, y0, x1, y0 + 1, a);
    p.fill(x0, y0, x0 + 1, y1, a);
    p.fill(x0, y1 - 1, x1, y1, b);
    p.fill(x1 - 1, y0, x1, y1, b);
}

bool save(const Picture& p, const std::string& name) {
    std::memcpy(LoadedImage.palette, g_menu_rgb, 768);
    LoadedImage.width = (uint32_t)p.w;
    LoadedImage.height = (uint32_t)p.h;
    LoadedImage.size = (uint32_t)(p.w * p.h);
    const std::string path = g_out + "/" + name;
    if (pcx_SaveImage(path.c_str(), p.px.data()) != 0) {
        fail("cannot write " + path);
        g_failed = true;
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ text

BitmapFont g_fonts[4];  // erie21w_, erie15w_, erie12w_, erie18r_
enum { F21, F15, F12, F18R };

void text(Picture& p, const char* s, int font, int x, int y, bool centre = false) {
    Viewport.frame = p.px.data();
    Viewport.pitch = p.w;
    Viewport.height = p.h;
    Viewport.clip[0] = Viewport.clip[1] = 0;
    Viewport.clip[2] = p.w;
    Viewport.clip[3] = p.h;
    if (centre) x -= Font_TextWidth(s, &g_fonts[font]) / 2;
    Font_DrawString(s, &g_fonts[font], x, y, 0, 0);
}

// ---------------------------------------------------------------- models

uint8_t* g_crt[4];
bool g_scene_ready = false;

const uint8_t* shades_Toward(const uint8_t* rgb0) {
    for (int i = 0; i < 3; i++) Palette.query_rgb[i] = rgb0[i];
    return pal_CreateShadeTable();
}

bool scene_Init() {
    Settings.texture_detail = 2;
    GameMode.world_display = 1;
    LevelSelect.region = 0;
    LevelSelect.time_of_day = 0;
    LevelSelect.night = 0;
    pal_Init();
    uint8_t* pixels = pcx_LoadImage("pal0101.pcx");
    if (!pixels) return false;
    mem_Free(pixels);
    uint8_t rgb[768];
    std::memcpy(rgb, LoadedImage.palette, sizeof rgb);
    rgb[765] = rgb[766] = rgb[767] = 255;
    pal_SetEntries(rgb, 0, 256);
    const char* const names[] = {"pal0101a.crt", "pal0101d.crt", "pal0101e.crt", "pal0101f.crt"};
    for (int i = 0; i < 4; i++)
        if (!(g_crt[i] = pal_LoadCandidateTable(names[i]))) return false;
    if (!file_ExistsEx("ART.CFG")) return false;
    level_ReadArtConfig("ART.CFG");
    level_SelectArtEntries();
    pal_SetMatchMode(1);
    pal_SetCandidateTable(g_crt[2]);
    Raster.trans_table = pal_CreateTransTable();
    pal_SetCandidateTable(g_crt[3]);
    SceneShades.other = shades_Toward(Level.sky_ramps[8]);
    SceneShades.smoke = shades_Toward(Level.sky_ramps[9]);
    pal_SetCandidateTable(g_crt[0]);
    Raster_InitFpuConstants();
    Raster_UsePlainSpans();
    Glare_Init();
    Object_InitLight();
    g_scene_ready = Raster.trans_table && SceneShades.other && SceneShades.smoke;
    return g_scene_ready;
}

int32_t angle_Of(double degrees) {
    double turns = std::fmod(degrees / 360.0, 1.0);
    if (turns < 0) turns += 1.0;
    return (int32_t)std::lround(turns * 0x2000000) & 0x1FFFFFF;
}

// Draws a model over the picture: the renderer draws on the region palette
// into a frame keyed with an unused index, and what it drew is matched to
// the menu palette. x, y shift the model's centre from the picture's.
bool model(Picture& p, const char* name, double yaw, double pitch, double distance_factor, int dx, int dy,
           double roll = 0) {
    if (!g_scene_ready) return false;
    pak_Reset();
    PakModel* m = pak_Load(name);
    if (!m || m->object_count == 0) {
        fail(std::string("cannot draw the model ") + name);
        g_failed = true;
        return false;
    }
    constexpr uint8_t kKey = 0;
    std::vector<uint8_t> frame((size_t)kW * kH, kKey);
    Viewport.frame = frame.data();
    viewport_Set(0, 0, kW, kH, kW, kH);
    Raster.tri_shade_table = SceneShades.other;
    const double distance = std::max(distance_factor * m->radius / 65536.0, 1.0);
    int32_t y = angle_Of(yaw), pt = angle_Of(pitch);
    SinCosSet set;
    Math_SinCos3(y, pt, 0, &set);
    Math_SetRotation(&set);
    Vec3 f = {0, 0, 0x10000};
    Math_RotateZ(&f, &f);
    Math_RotateX(&f, &f);
    Math_RotateY(&f, &f);
    if (f.y > 0) {
        pt = (int32_t)((0u - (uint32_t)pt) & 0x1FFFFFF);
        Math_SinCos3(y, pt, 0, &set);
        Math_SetRotation(&set);
        f = {0, 0, 0x10000};
        Math_RotateZ(&f, &f);
        Math_RotateX(&f, &f);
        Math_RotateY(&f, &f);
    }
    Render.eye[0] = (int32_t)std::lround(-(double)f.x * distance);
    Render.eye[1] = (int32_t)std::lround(-(double)f.y * distance);
    Render.eye[2] = (int32_t)std::lround(-(double)f.z * distance);
    Camera_SetViewAngles(y, pt, angle_Of(roll));
    Render.view_param = 0x4000;
    Render.shade_offset = Render.model_shade_offset = 0;
    DCB object{};
    object.shape = m;
    object.scale = 0x10000;
    object.draw = Object_Draw;
    Camera_UseInverseRotation();
    Object_ToViewSpace(&object);
    ModelDraw.lod_object = &m->objects[0];
    ModelDraw.lod = 0;
    Render.near_z = Render.view_param;
    if (ModelDraw.lod_object->part_count <= 1) Object_DrawMesh(&object);
    else Object_DrawParts(&object);
    Camera_UseInverseRotation();
    Raster.jitter_level = 0;
    const int ox = (p.w - kW) / 2 + dx, oy = (p.h - kH) / 2 + dy;
    if (std::getenv("MENUART_DEBUG"))
        std::fprintf(stderr, "%s: %ld pixels\n", name,
                     (long)std::count_if(frame.begin(), frame.end(), [](uint8_t c) { return c != kKey; }));
    for (int yy = 0; yy < kH; yy++)
        for (int xx = 0; xx < kW; xx++) {
            const uint8_t c = frame[(size_t)yy * kW + xx];
            if (c == kKey) continue;
            const uint8_t* rgb = &Palette.rgb[c * 3];
            p.put(xx + ox, yy + oy, menu_Colour(rgb[0], rgb[1], rgb[2]));
        }
    return true;
}

// ------------------------------------------------------------ backgrounds

// Evening sky over a dark sea of land, with a low sun.
void sky(Picture& p, int horizon) {
    const Rgb top = {6, 12, 30}, mid = {60, 100, 160}, pale = {150, 180, 220}, low = {240, 170, 70};
    for (int y = 0; y < p.h; y++) {
        Rgb c;
        if (y < horizon) {
            const double t = (double)y / horizon;
            c = t < 0.7 ? mix(top, mid, t / 0.7) : t < 0.9 ? mix(mid, pale, (t - 0.7) / 0.2) : mix(pale, low, (t - 0.9) / 0.1);
        } else {
            const double t = (double)(y - horizon) / std::max(1, p.h - horizon);
            c = mix({40, 44, 30}, {10, 14, 8}, std::sqrt(t));
        }
        const uint8_t a = col(c);
        // A slight dither between neighbouring rows hides the palette's steps.
        const Rgb c2 = y + 1 < horizon ? mix(c, low, 0.04) : c;
        const uint8_t b = col(c2);
        for (int x = 0; x < p.w; x++) p.at(x, y) = ((x + y) & 1) ? a : b;
    }
    // Ridges on the horizon.
    for (int x = 0; x < p.w; x++) {
        const double h = 10 + 8 * std::sin(x * 0.013) + 5 * std::sin(x * 0.041 + 1.3) + 3 * std::sin(x * 0.11);
        for (int y = horizon - (int)h; y < horizon; y++) p.put(x, y, col(mix({30, 36, 40}, {56, 60, 70}, (horizon - y) / h)));
    }
    // The sun.
    const int sx = p.w * 2 / 5, sy = horizon - 18;
    for (int y = sy - 40; y <= sy + 40; y++)
        for (int x = sx - 40; x <= sx + 40; x++) {
            const double d = std::hypot(x - sx, y - sy);
            if (y >= horizon - 2) continue;
            if (d < 12) p.put(x, y, col({255, 240, 192}));
            else if (d < 40 && ((x + y) & 1) && d < 12 + 28 * (1 - (double)(sy + 40 - y) / 80 * 0.5))
                p.put(x, y, col(mix({255, 200, 100}, {230, 150, 60}, (d - 12) / 28)));
        }
}

void make_Eagle() {
    Picture p(kW, kH);
    sky(p, 330);
    model(p, "gyrfin.pak", 210, 12, 2.0, -130, -10, -18);
    model(p, "fgt_a.pak", 200, 8, 5.0, 40, -150, -10);
    text(p, "GYRFIN", F21, 40, 28);
    text(p, "COMBAT FLIGHT", F15, 42, 54);
    save(p, "eagle.pcx");
}

// The main menu: a column of buttons at x 420, y 90 to 370, on a panel.
void make_MainMenu() {
    Picture p(kW, kH);
    panel(p, 396, 70, 620, 406, {30, 52, 90});
    text(p, "MAIN MENU", F15, 508, 46, true);
    save(p, "mainmnu.pcx");
}

// The briefing: the mission text on the left; on the right a picture of
// the aircraft in the air, framed, and its plate below; a strip of
// buttons along the bottom.
void make_Briefing() {
    Picture p(kW, kH);
    // The band reaches down to the panels: the backdrop's name stays hidden.
    panel(p, 20, 10, 620, 68, {30, 52, 90});
    text(p, "MISSION BRIEFING", F21, 320, 26, true);
    panel(p, 20, 72, 310, 420, {16, 28, 54}, true);
    panel(p, 324, 72, 620, 300, {16, 28, 54}, true);
    Picture view(292, 224);
    sky(view, 168);
    model(view, "gyrfin.pak", 215, 14, 3.4, 0, -14, -20);
    for (int y = 0; y < view.h; y++)
        for (int x = 0; x < view.w; x++) p.put(326 + x, 74 + y, view.at(x, y));
    panel(p, 324, 312, 620, 420, {30, 52, 90});
    text(p, "YOUR AIRCRAFT", F15, 472, 326, true);
    text(p, "GYRFIN TWIN-ENGINE FIGHTER", F12, 472, 356, true);
    text(p, "CANNON, HEAT-SEEKING AND", F12, 472, 374, true);
    text(p, "RADAR MISSILES, BOMBS", F12, 472, 390, true);
    panel(p, 20, 432, 620, 470, {30, 52, 90});
    save(p, "misbrief.pcx");
}

// The loading screen: the aircraft on the runway's heading, a caption band.
void make_Loading() {
    Picture p(kW, kH);
    model(p, "gyrfin.pak", 160, 18, 1.5, 0, -30, 0);
    panel(p, 120, 400, 520, 450, {30, 52, 90});
    text(p, "PREPARING FOR TAKE-OFF", F15, 320, 414, true);
    save(p, "gyrldscr.pcx");
}

// The aircraft from above and behind, nose up, for the loadout's
// hardpoints: the screen shows its top 173 rows at 28, 65, the wing's row
// of stations at y 137 from x 36 to 282, centred on x 159.
void make_Front() {
    Picture p(320, 340);
    model(p, "gyrfin.pak", 0, 32, 2.0, -1, -78, 0);
    save(p, "q47front.pcx");
}

// ------------------------------------------------------- screen frames
//
// The screens' own pictures lie over the backdrop (colour 0 lets it show):
// a headline band, panels behind the lists and texts, sunken wells behind
// the values a screen writes and the areas it restores, and a strip along
// the bottom for the buttons. Every screen keeps the same blues.

const Rgb kPanelBody = {30, 52, 90}, kWellBody = {16, 28, 54}, kPlateBody = {44, 78, 128};

// The headline band: a raised panel with a thin light rule near its foot.
void band(Picture& p, int x0, int y0, int x1, int y1) {
    panel(p, x0, y0, x1, y1, kPanelBody);
    p.fill(x0 + 8, y1 - 6, x1 - 8, y1 - 5, col(mix(kPanelBody, {220, 232, 250}, 0.3)));
}
void well(Picture& p, int x0, int y0, int x1, int y1) { panel(p, x0, y0, x1, y1, kWellBody, true); }
void plate(Picture& p, int x0, int y0, int x1, int y1) { panel(p, x0, y0, x1, y1, kPlateBody); }

// A faint rule across a panel.
void rule(Picture& p, int x0, int x1, int y) {
    p.fill(x0, y, x1, y + 1, col(mix(kPanelBody, {0, 0, 0}, 0.5)));
    p.fill(x0, y + 1, x1, y + 2, col(mix(kPanelBody, {220, 232, 250}, 0.25)));
}

void bottom_Strip(Picture& p) { panel(p, 20, 428, 620, 470, kPanelBody); }

// A framed picture of an aircraft, drawn by the renderer inside a well.
void portrait(Picture& p, int x0, int y0, int x1, int y1, const char* name, double yaw, double pitch,
              double distance, double roll) {
    well(p, x0, y0, x1, y1);
    Picture inner(x1 - x0 - 4, y1 - y0 - 4);
    for (int y = 0; y < inner.h; y++) {
        const Rgb c = mix({40, 70, 120}, {12, 20, 40}, (double)y / inner.h);
        for (int x = 0; x < inner.w; x++) inner.at(x, y) = col(c);
    }
    model(inner, name, yaw, pitch, distance, 0, 0, roll);
    for (int y = 0; y < inner.h; y++)
        for (int x = 0; x < inner.w; x++) p.at(x0 + 2 + x, y0 + 2 + y) = inner.at(x, y);
}

// Quick mission: the headline over the backdrop's name, the mission list
// (its pages drawn at 44, 93) with the scroll strip beside it, the
// description and the selected mission on the right.
void make_QuickMission() {
    Picture p(kW, kH);
    band(p, 36, 4, 300, 84);
    well(p, 38, 87, 296, 299);
    well(p, 298, 90, 334, 374);
    panel(p, 38, 304, 296, 374, kPanelBody);
    portrait(p, 44, 310, 290, 368, "fgt_b.pak", 270, 4, 9.0, 0);
    panel(p, 342, 96, 612, 272, kPanelBody);
    well(p, 348, 100, 606, 266);
    panel(p, 342, 282, 612, 334, kPanelBody);
    well(p, 348, 286, 606, 328);
    bottom_Strip(p);
    save(p, "quikmis.pcx");
}

// The mission map: the map fills 0..511 and is drawn by the screen; the
// picture gives the column on the right (the screen copies its last 128
// columns) with wells for the view pad, the waypoint controls and the
// legend.
void make_MissionMap() {
    Picture p(kW, kH);
    p.fill(0, 0, 512, kH, col(kWellBody));
    panel(p, 512, 0, 640, 480, kPanelBody);
    rule(p, 520, 632, 48);
    well(p, 516, 54, 636, 146);
    well(p, 516, 190, 636, 306);
    well(p, 516, 342, 636, 390);
    plate(p, 520, 430, 632, 466);
    save(p, "missmap.pcx");
}

// The loadout: the headline, a hangar floor behind the aircraft seen from
// above (drawn by the screen at 28, 65), the frame round the weapon rows
// (27, 238, 320 x 162), the description panel's place and the well of the
// hardpoint choice.
void make_Loadout() {
    Picture p(kW, kH);
    band(p, 20, 4, 360, 72);
    well(p, 22, 76, 352, 236);
    for (int x = 42; x < 340; x += 24) p.fill(x, 80, x + 1, 232, col(mix(kWellBody, {120, 150, 200}, 0.12)));
    for (int y = 92; y < 232; y += 24) p.fill(26, y, 348, y + 1, col(mix(kWellBody, {120, 150, 200}, 0.12)));
    p.fill(186, 80, 188, 232, col(mix(kWellBody, {240, 200, 80}, 0.25)));
    panel(p, 22, 234, 352, 404, kPanelBody);
    panel(p, 357, 238, 613, 400, kPanelBody);
    well(p, 365, 246, 605, 394);
    plate(p, 372, 396, 600, 426);
    well(p, 402, 399, 558, 422);
    bottom_Strip(p);
    save(p, "loadout.pcx");
}

// The description panel the loadout lays over its place while a row is
// pointed at: 256 x 162, the text inside 12..244 across.
void make_LoadoutPanel() {
    Picture p(256, 162);
    panel(p, 0, 0, 256, 162, kPlateBody);
    well(p, 8, 8, 248, 156);
    p.fill(14, 10, 242, 11, col(mix(kWellBody, {240, 200, 80}, 0.4)));
    save(p, "loadout2.pcx");
}

// The two options pages: the headline on the right, one panel for the
// rows with a rule under each caption, a well between each row's arrows
// (a groove for the sliders), the strip of buttons.
struct OptionRow {
    int y, x0, x1;
    bool slider;
};

void options_Page(const char* name, const std::vector<int>& captions, const std::vector<OptionRow>& rows) {
    Picture p(kW, kH);
    band(p, 316, 4, 604, 70);
    panel(p, 20, 70, 620, 422, kPanelBody);
    for (int y : captions) rule(p, 36, 200, y + 20);
    for (const OptionRow& r : rows) {
        well(p, r.x0, r.y - 3, r.x1, r.y + 25);
        if (r.slider) {
            const uint8_t groove = col({6, 10, 22}), lit = col({90, 120, 170});
            p.fill(377 + 2, r.y + 10, 542 + 14 - 2, r.y + 13, groove);
            p.fill(377 + 2, r.y + 13, 542 + 14 - 2, r.y + 14, lit);
            for (int k = 0; k <= 10; k++) {
                const int x = 377 + 7 + k * 165 / 10;
                p.fill(x, r.y + 17, x + 1, r.y + (k % 5 ? 20 : 22), lit);
            }
        }
    }
    bottom_Strip(p);
    save(p, name);
}

void make_Options() {
    options_Page("setmnu1.pcx", {80, 150, 285},
                 {{84, 362, 574, false},
                  {115, 362, 574, false},
                  {170, 362, 574, true},
                  {200, 362, 574, true},
                  {240, 362, 574, false},
                  {306, 362, 574, false},
                  {350, 362, 574, true}});
    std::vector<OptionRow> rows;
    for (int y : {88, 118, 148, 178, 242, 272, 302, 332, 362}) rows.push_back({y, 356, 562, false});
    options_Page("setmnu2.pcx", {80, 220}, rows);
}

// The knob of the options' sliders: 14 x 24, one frame, colour 0 around it.
void make_SliderKnob() {
    Picture p(14, 24);
    panel(p, 1, 0, 13, 24, {200, 206, 216});
    p.fill(6, 4, 8, 20, col({60, 70, 90}));
    p.fill(8, 4, 9, 20, col({250, 250, 250}));
    save(p, "slider.pcx");
}

// The medal case: five velvet-lined boxes at the places the screen takes
// from its table, the name and description wells below.
void make_MedalCase() {
    Picture p(kW, kH);
    band(p, 176, 4, 470, 70);
    panel(p, 20, 70, 620, 426, kPanelBody);
    const Rgb velvet = {18, 20, 52}, rim = {200, 160, 70};
    for (int i = 0; i < 5; i++) {
        const int x0 = 40 + i * 120, y0 = 120, x1 = x0 + 100, y1 = 260;
        panel(p, x0 - 6, y0 - 6, x1 + 6, y1 + 6, mix(rim, {0, 0, 0}, 0.45));
        panel(p, x0, y0, x1, y1, velvet, true);
        p.fill(x0 + 3, y0 + 3, x1 - 3, y0 + 4, col(mix(velvet, rim, 0.4)));
    }
    well(p, 36, 286, 604, 318);
    well(p, 36, 320, 604, 420);
    bottom_Strip(p);
    save(p, "medals.pcx");
}

// The pilot record: the pilot, the tallies, the weapons' table with a rule
// before each column, and the score, each in its well.
void make_Statistics() {
    Picture p(kW, kH);
    band(p, 214, 4, 442, 70);
    panel(p, 20, 70, 620, 422, kPanelBody);
    well(p, 30, 74, 610, 140);
    well(p, 30, 144, 610, 252);
    well(p, 30, 264, 610, 346);
    for (int x : {218, 343, 448}) p.fill(x, 268, x + 1, 342, col(mix(kWellBody, {120, 150, 200}, 0.3)));
    for (int y : {287, 307, 327}) p.fill(34, y, 606, y + 1, col(mix(kWellBody, {120, 150, 200}, 0.2)));
    well(p, 30, 362, 610, 392);
    bottom_Strip(p);
    save(p, "stats.pcx");
}

// The two roster screens: the headline box, the list of nine slots (the
// marks at x 200, the names from 250), an aircraft on the left and the
// strip of buttons (the accept area at 526..604 is restored from here).
void roster_Picture(const char* name, const char* model_name, double yaw, double roll, double distance) {
    Picture p(kW, kH);
    band(p, 316, 12, 600, 88);
    portrait(p, 20, 88, 172, 374, model_name, yaw, 22, distance, roll);
    panel(p, 180, 88, 470, 374, kPanelBody);
    well(p, 188, 94, 462, 368);
    for (int i = 1; i < 9; i++) rule(p, 194, 456, 94 + i * 30 - 2);
    bottom_Strip(p);
    save(p, name);
}

void make_Rosters() {
    roster_Picture("newcamp.pcx", "gyrfin.pak", 200, -12, 4.0);
    roster_Picture("contcamp.pcx", "fgt_c.pak", 200, 10, 5.2);
}

// The plate the pilot roster lays behind its delete button (at 290, 440)
// while a pilot is chosen; the picture lies at 28, 327 on the screen.
void make_EditPlate() {
    Picture p(396, 143);
    plate(p, 254, 104, 392, 140);
    save(p, "editplt.pcx");
}

// The multiplayer screen, one picture for each kind of connection: the
// headline on the right, the rows of the pilot's name, the connection and
// the kind's own choice (labels right-aligned at 322, values from 358),
// the session list (restored from here by the screen: 49, 225, 264 x 168)
// with its arrows and thumb track at x 283, and the column of the kind's
// buttons at x 380.
enum NetPanel { NET_ONLINE, NET_IPX, NET_TCPIP, NET_MODEM, NET_SERIAL, NET_BARE };

void make_NetScreen(const char* name, NetPanel kind) {
    Picture p(kW, kH);
    band(p, 316, 4, 604, 74);
    panel(p, 176, 74, 612, 194, kPanelBody);
    well(p, 356, 86, 566, 112);
    well(p, 356, 117, 562, 148);
    // The address, the phone number, the port or the lobby choice.
    if (kind != NET_IPX && kind != NET_BARE) well(p, 356, 155, 562, 186);
    if (kind == NET_ONLINE || kind == NET_BARE) {
        portrait(p, 38, 202, 318, 400, "gyrfin.pak", 140, 20, 4.0, -20);
    } else {
        panel(p, 38, 198, 318, 400, kPanelBody);
        rule(p, 44, 312, 221);
        well(p, 45, 225, 276, 394);
        well(p, 279, 234, 311, 394);
    }
    panel(p, 326, 236, 612, 368, kPanelBody);
    bottom_Strip(p);
    save(p, name);
}

// The host screen: the game's name, password, server and game type on
// the left (the status line at 40, 356), the rules on the right (labels
// at 280, each value between its arrows at 430 and 596; the screen
// restores the values' boxes from here).
void make_Host() {
    Picture p(kW, kH);
    band(p, 316, 4, 604, 70);
    panel(p, 20, 74, 264, 384, kPanelBody);
    well(p, 64, 110, 258, 136);
    well(p, 64, 164, 258, 190);
    rule(p, 32, 252, 222);
    well(p, 58, 230, 238, 261);
    well(p, 58, 288, 238, 319);
    well(p, 34, 348, 262, 376);
    panel(p, 270, 74, 620, 410, kPanelBody);
    for (int y = 92; y <= 372; y += 28) well(p, 452, y + 1, 594, y + 23);
    bottom_Strip(p);
    save(p, "host1.pcx");
    // Laid over the screen on every draw: a light line along the panels'
    // tops, nothing where texts go.
    Picture o(kW, kH);
    const uint8_t lit = col(mix(kPanelBody, {240, 200, 80}, 0.6));
    o.fill(24, 76, 260, 77, lit);
    o.fill(274, 76, 616, 77, lit);
    o.fill(24, 430, 616, 431, lit);
    save(o, "host2.pcx");
}

// The launch screen: the headline and the rows of progress (40, 150 to
// 270), an aircraft waiting beside them, the back and retry buttons.
void make_Launch() {
    Picture p(kW, kH);
    panel(p, 20, 80, 410, 304, kPanelBody);
    well(p, 26, 86, 404, 120);
    well(p, 30, 140, 400, 296);
    portrait(p, 420, 80, 620, 304, "transprt.pak", 220, 15, 6.0, -8);
    bottom_Strip(p);
    save(p, "waitscrn.pcx");
}

// The session password: the game's name (341, 82), the password field
// (371, 112) and the status (341, 172), labels right-aligned at 240.
void make_Password() {
    Picture p(kW, kH);
    band(p, 316, 4, 604, 70);
    panel(p, 120, 74, 620, 204, kPanelBody);
    well(p, 334, 76, 604, 100);
    well(p, 364, 106, 604, 130);
    well(p, 334, 166, 604, 190);
    portrait(p, 120, 212, 620, 410, "fgt_d.pak", 120, 12, 3.0, 10);
    bottom_Strip(p);
    save(p, "password.pcx");
}

// The squadron: its name and password fields (270, 124 and 270, 154), the
// preferred side between its arrows (336..596 at 182), and the two lines
// about squadrons at 40, 304 and 40, 324.
void make_Squadron() {
    Picture p(kW, kH);
    band(p, 316, 4, 604, 70);
    panel(p, 20, 74, 620, 216, kPanelBody);
    well(p, 264, 116, 500, 142);
    well(p, 264, 146, 500, 172);
    well(p, 334, 178, 598, 208);
    panel(p, 20, 224, 404, 410, kPanelBody);
    well(p, 28, 294, 396, 346);
    portrait(p, 412, 224, 620, 410, "fgt_a.pak", 240, 10, 5.0, -12);
    bottom_Strip(p);
    save(p, "squadron.pcx");
}

void make_NetScreens() {
    make_NetScreen("mltiply1.pcx", NET_TCPIP);
    make_NetScreen("mltiply2.pcx", NET_SERIAL);
    make_NetScreen("mltiply3.pcx", NET_IPX);
    make_NetScreen("mltiply4.pcx", NET_MODEM);
    make_NetScreen("mltiply5.pcx", NET_BARE);  // the frame alone: no connection kind of its own
    make_NetScreen("mltiply6.pcx", NET_ONLINE);
}

// -------------------------------------------------------------- buttons

// Three frames of one size stacked: normal, lit, disabled.
struct Frames {
    Picture p;
    int fh;
    Frames(int w, int h) : p(w, h * 3), fh(h) {}
};

const Rgb kBody = {40, 72, 120}, kLit = {200, 120, 30}, kOff = {70, 70, 74};

Rgb frame_Body(int f) { return f == 0 ? kBody : f == 1 ? kLit : kOff; }

void disc(Picture& p, int cx, int cy, double r, Rgb body, int top) {
    for (int y = (int)(cy - r - 1); y <= cy + r + 1; y++)
        for (int x = (int)(cx - r - 1); x <= cx + r + 1; x++) {
            const double d = std::hypot(x - cx + 0.5, y - cy + 0.5);
            if (d > r) continue;
            const double shade = 0.5 + 0.5 * ((cy - (y - top)) - (cy - r)) / (2 * r);
            Rgb c = mix(mix(body, {0, 0, 0}, 0.45), mix(body, {255, 255, 255}, 0.3), 1 - shade);
            if (d > r - 1.2) c = mix(body, {0, 0, 0}, 0.7);
            p.put(x, y, col(c));
        }
}

// A triangle pointing in direction (dx, dy) inside a square of side s.
void arrow(Picture& p, int x0, int y0, int s, int dx, int dy, Rgb c) {
    const double cx = x0 + s / 2.0, cy = y0 + s / 2.0, r = s * 0.3;
    for (int y = y0; y < y0 + s; y++)
        for (int x = x0; x < x0 + s; x++) {
            const double u = (x + 0.5 - cx) * dx + (y + 0.5 - cy) * dy;   // along
            const double v = -(x + 0.5 - cx) * dy + (y + 0.5 - cy) * dx;  // across
            if (u > -r * 0.6 && u < r && std::fabs(v) < (r - u) * 0.9) p.put(x, y, col(c));
        }
}

void make_RoundArrow(const char* name, int dx, int dy, int s) {
    Frames f(s, s);
    for (int i = 0; i < 3; i++) {
        disc(f.p, s / 2, i * s + s / 2, s / 2.0 - 0.5, frame_Body(i), i * s);
        arrow(f.p, 0, i * s, s, dx, dy, i == 2 ? Rgb{120, 120, 124} : Rgb{240, 240, 240});
    }
    save(f.p, name);
}

void make_SquareIcon(const char* name, int dx, int dy, int glyph, int s) {
    Frames f(s, s);
    for (int i = 0; i < 3; i++) {
        panel(f.p, 0, i * s, s, i * s + s, frame_Body(i), i == 1);
        const Rgb ink = i == 2 ? Rgb{120, 120, 124} : Rgb{240, 240, 240};
        const int cx = s / 2, cy = i * s + s / 2;
        if (glyph == 0) arrow(f.p, 0, i * s, s, dx, dy, ink);
        if (glyph == 1 || glyph == 2) f.p.fill(cx - s / 4, cy - 1, cx + s / 4, cy + 1, col(ink));
        if (glyph == 2) f.p.fill(cx - 1, cy - s / 4, cx + 1, cy + s / 4, col(ink));
        if (glyph == 3) disc(f.p, cx, cy, s / 6.0, i == 2 ? kOff : Rgb{240, 240, 240}, i * s);
    }
    save(f.p, name);
}

void make_Center() {
    const int w = 132, h = 26;
    Frames f(w, h);
    for (int i = 0; i < 3; i++) {
        panel(f.p, 0, i * h, w, i * h + h, frame_Body(i), i == 1);
        f.p.fill(3, i * h + 3, w - 3, i * h + 4, col(mix(frame_Body(i), {255, 255, 255}, 0.35)));
    }
    save(f.p, "center.pcx");
}

void make_Oval() {
    const int w = 34, h = 18;
    Frames f(w, h);
    for (int i = 0; i < 3; i++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const double ex = (x + 0.5 - w / 2.0) / (w / 2.0), ey = (y + 0.5 - h / 2.0) / (h / 2.0);
                const double d = ex * ex + ey * ey;
                if (d > 1) continue;
                const Rgb lamp = i == 0 ? Rgb{30, 60, 30} : i == 1 ? Rgb{140, 230, 120} : Rgb{60, 60, 64};
                Rgb c = mix(lamp, {255, 255, 255}, (1 - d) * (y < h / 2 ? 0.4 : 0.0));
                if (d > 0.75) c = mix(kBody, {0, 0, 0}, 0.4);
                f.p.put(x, i * h + y, col(c));
            }
    save(f.p, "ovlbutt.pcx");
}

// ------------------------------------------------------------- pointers

// The arrow pointer: white with a black rim, its point at the top left.
void make_Cursor() {
    static const char* const rows[] = {
        "X",           "XX",          "X.X",         "X..X",        "X...X",       "X....X",
        "X.....X",     "X......X",    "X.......X",   "X........X",  "X.........X", "X..........X",
        "X......XXXXX", "X...X..X",    "X..XX..X",    "X.X  X..X",   "XX   X..X",   "X     X..X",
        "      X..X",  "       XX"};
    Picture p(24, 24);
    const uint8_t white = col({248, 248, 248}), dark = col({8, 8, 8});
    for (int y = 0; y < (int)(sizeof rows / sizeof rows[0]); y++)
        for (int x = 0; rows[y][x]; x++) {
            if (rows[y][x] == 'X') p.at(x + 1, y + 1) = dark;
            if (rows[y][x] == '.') p.at(x + 1, y + 1) = white;
        }
    save(p, "cursor.pcx");
}

void make_MapCursors() {
    const int dirs[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    for (int i = 0; i < 8; i++) {
        Picture p(16, 16);
        const double len = std::hypot(dirs[i][0], dirs[i][1]);
        const double ux = dirs[i][0] / len, uy = dirs[i][1] / len;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                const double rx = x + 0.5 - 8, ry = y + 0.5 - 8;
                const double u = rx * ux + ry * uy, v = -rx * uy + ry * ux;
                const bool head = u > 0 && u < 7 && std::fabs(v) < (7 - u) * 0.8;
                const bool stem = u > -7 && u <= 0.5 && std::fabs(v) < 1.5;
                const bool in = head || stem;
                const bool edge = (u > -0.8 && u < 7.8 && std::fabs(v) < (7.8 - u) * 0.8 + 0.5) ||
                                  (u > -7.8 && u <= 1 && std::fabs(v) < 2.5);
                if (in) p.at(x, y) = col({250, 230, 140});
                else if (edge) p.at(x, y) = col({8, 8, 8});
            }
        save(p, "cur" + std::to_string(i) + ".pcx");
    }
    for (int k = 8; k < 10; k++) {
        Picture p(22, 22);
        const Rgb ink = k == 8 ? Rgb{140, 230, 120} : Rgb{240, 240, 240};
        for (int y = 0; y < 22; y++)
            for (int x = 0; x < 22; x++) {
                const double d = std::hypot(x + 0.5 - 11, y + 0.5 - 11);
                const bool ring = std::fabs(d - 8) < 0.9;
                const bool cross = (std::abs(x - 11) <= 0 || std::abs(y - 11) <= 0) && d > 3 && d < 11;
                if (ring && k == 8) p.at(x, y) = col(ink);
                if (cross) p.at(x, y) = col(ink);
            }
        p.put(11, 11, col(ink));
        save(p, "cur" + std::to_string(k) + ".pcx");
    }
}

// ---------------------------------------------------------------- medals

void make_Medals() {
    const Rgb ribbons[5][2] = {{{160, 20, 20}, {240, 240, 240}},
                               {{40, 72, 160}, {240, 200, 80}},
                               {{30, 110, 40}, {240, 240, 240}},
                               {{120, 24, 24}, {40, 72, 160}},
                               {{20, 20, 20}, {240, 200, 80}}};
    const Rgb metal[5] = {{200, 130, 50}, {200, 200, 210}, {240, 200, 80}, {200, 200, 210}, {240, 200, 80}};
    for (int m = 0; m < 5; m++) {
        Picture p(80, 120);
        for (int y = 0; y < 56; y++)
            for (int x = 16; x < 64; x++) {
                const int band = (x - 16) / 6;
                const Rgb c = (band % 3 == 1) ? ribbons[m][1] : ribbons[m][0];
                p.put(x, y, col(mix(c, {0, 0, 0}, y > 50 ? 0.3 : 0.0)));
            }
        const int cx = 40, cy = 84;
        for (int y = 52; y < 120; y++)
            for (int x = 0; x < 80; x++) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double a = std::atan2(dy, dx), d = std::hypot(dx, dy);
                const double star = 30 - 9 * (0.5 + 0.5 * std::cos(a * (m == 4 ? 8 : 5)));
                const double r = m % 2 ? 28 : star;
                if (d > r) continue;
                Rgb c = mix(metal[m], {255, 255, 255}, std::max(0.0, -(dx + dy) / 60));
                c = mix(c, {0, 0, 0}, std::max(0.0, (dx + dy) / 80));
                if (d > r - 2) c = mix(metal[m], {0, 0, 0}, 0.5);
                if (d < 8 && m >= 2) c = mix(ribbons[m][0], {0, 0, 0}, 0.2);
                p.put(x, y, col(c));
            }
        save(p, "medal" + std::to_string(m + 1) + ".pcx");
    }
}

// ---------------------------------------------------- sliders and frames

// The thumb of the list scroll bars.
void make_Slider() {
    Picture p(16, 24);
    panel(p, 0, 0, 16, 24, {120, 150, 200});
    for (int y = 8; y <= 14; y += 3) p.fill(4, y, 12, y + 1, col({30, 50, 90}));
    save(p, "hslider.pcx");
}

// The padlock of a session with a password.
void make_Lock() {
    Picture p(12, 14);
    const uint8_t metal = col({240, 200, 80}), dark = col({100, 70, 20});
    for (int y = 0; y < 6; y++)
        for (int x = 2; x < 10; x++) {
            const double d = std::hypot(x + 0.5 - 6, y + 0.5 - 6);
            if (d > 2.5 && d < 4.2 && y < 6) p.at(x, y) = dark;
        }
    p.fill(1, 6, 11, 14, metal);
    p.fill(1, 13, 11, 14, dark);
    p.fill(5, 8, 7, 11, dark);
    save(p, "lock.pcx");
}

// A two-page list frame: rows of faint rules on a dark ground, drawn over
// by the screens.
void make_ScrollFrame(const char* name, int w, int page_h, int rows) {
    Picture p(w, page_h * 2);
    for (int page = 0; page < 2; page++) {
        panel(p, 0, page * page_h, w, page * page_h + page_h, {14, 24, 46}, true);
        for (int r = 1; r < rows; r++) {
            const int y = page * page_h + r * page_h / rows;
            p.fill(6, y, w - 6, y + 1, col({40, 64, 104}));
        }
    }
    save(p, name);
}

// The map markers: a strip of 13 icons, 16 x 16, red or blue, normal or
// lit. The kinds: aircraft, helicopter, ship, primary target, truck, gun,
// missile site, radar, building, airfield, bridge, target, waypoint.
void make_Icons(const char* name, Rgb ink, bool lit) {
    const int s = 16;
    Picture p(s, s * 13);
    const uint8_t c = col(lit ? mix(ink, {255, 255, 255}, 0.45) : ink), k = col({8, 8, 8});
    auto box = [&](int i, int x0, int y0, int x1, int y1) { p.fill(x0, i * s + y0, x1, i * s + y1, c); };
    for (int i = 0; i < 13; i++) {
        switch (i) {
            case 0: box(i, 7, 1, 9, 15); box(i, 1, 6, 15, 9); box(i, 4, 12, 12, 14); break;           // aircraft
            case 1: box(i, 1, 3, 15, 4); box(i, 5, 5, 11, 11); box(i, 10, 7, 15, 8); break;           // helicopter
            case 2: box(i, 1, 9, 15, 13); box(i, 5, 5, 10, 9); box(i, 7, 2, 8, 5); break;             // ship
            case 3:  // primary target: a ring in a gun sight's cross
                for (int y = 0; y < s; y++)
                    for (int x = 0; x < s; x++)
                        if (std::fabs(std::hypot(x + 0.5 - 8, y + 0.5 - 8) - 5) < 1) p.at(x, i * s + y) = c;
                box(i, 7, 0, 9, 4); box(i, 7, 12, 9, 16); box(i, 0, 7, 4, 9); box(i, 12, 7, 16, 9); box(i, 7, 7, 9, 9);
                break;
            case 4: box(i, 1, 6, 10, 12); box(i, 10, 8, 15, 12); break;                              // truck
            case 5: box(i, 4, 9, 12, 13); for (int d = 0; d < 6; d++) box(i, 7 + d, 8 - d, 9 + d, 9 - d); break;  // gun
            case 6: box(i, 7, 1, 9, 12); box(i, 5, 10, 11, 12); box(i, 3, 13, 13, 15); break;         // missile site
            case 7: box(i, 7, 6, 9, 15); for (int d = 0; d < 7; d++) box(i, 1 + d, 1 + d / 2, 15 - d, 2 + d / 2); break;  // radar
            case 8: box(i, 2, 4, 14, 15); p.fill(4, i * s + 6, 6, i * s + 8, k); p.fill(10, i * s + 6, 12, i * s + 8, k); break;
            case 9: box(i, 1, 7, 15, 9); box(i, 7, 1, 9, 15); break;                                 // airfield
            case 10: box(i, 1, 6, 15, 8); box(i, 3, 8, 5, 13); box(i, 11, 8, 13, 13); break;         // bridge
            case 11:
                for (int y = 0; y < s; y++)
                    for (int x = 0; x < s; x++) {
                        const double d = std::hypot(x + 0.5 - 8, y + 0.5 - 8);
                        if (std::fabs(d - 6) < 1 || d < 2) p.at(x, i * s + y) = c;
                    }
                break;
            default:
                for (int y = 0; y < s; y++)
                    for (int x = 0; x < s; x++) {
                        const double d = std::abs(x - 8) + std::abs(y - 8);
                        if (d < 6) p.at(x, i * s + y) = d < 4 ? c : k;
                    }
                break;
        }
    }
    save(p, name);
}

// The loadout's stores markers on the aircraft, by size.
void make_Pips() {
    const struct {
        const char* name;
        int size;
    } pips[] = {{"smpip.pcx", 7}, {"medpip.pcx", 10}, {"bigpip.pcx", 13}};
    for (const auto& q : pips) {
        Picture p(q.size, q.size);
        disc(p, q.size / 2, q.size / 2, q.size / 2.0, {240, 170, 60}, 0);
        save(p, q.name);
    }
}

// The credits: nine pages over the evening sky, an aircraft on each.
void make_Credits() {
    static const char* const pages[9][4] = {
        {"GYRFIN", "COMBAT FLIGHT", "", ""},
        {"FLIGHT MODEL", "AND SIMULATION", "THE GYRFIN TEAM", ""},
        {"RENDERER", "TERRAIN, SKY AND MODELS", "THE GYRFIN TEAM", ""},
        {"MISSIONS", "AND CAMPAIGNS", "THE GYRFIN TEAM", ""},
        {"ARTIFICIAL PILOTS", "WINGMEN AND ENEMIES", "THE GYRFIN TEAM", ""},
        {"NETWORK PLAY", "DEATHMATCH AND CAPTURE THE FLAG", "THE GYRFIN TEAM", ""},
        {"MUSIC AND SOUND", "", "THE GYRFIN TEAM", ""},
        {"TESTING", "EVERY MISSION FLOWN", "THE GYRFIN TEAM", ""},
        {"THANK YOU", "FOR FLYING", "", "CLEAR SKIES, PILOT"},
    };
    const char* const models[9] = {"gyrfin.pak", "fgt_b.pak", "fgt_c.pak", "bomber.pak", "fgt_d.pak",
                                   "heli_atk.pak", "transprt.pak", "fgt_e.pak", "gyrfin.pak"};
    for (int i = 0; i < 9; i++) {
        Picture p(kW, kH);
        sky(p, 340 + (i % 3) * 10);
        model(p, models[i], 200 + i * 17, 10 + (i % 4) * 4, 3.0, -140 + (i % 2) * 280, 40, (i % 2 ? 14 : -14));
        const int x = (i % 2) ? 180 : 460;
        text(p, pages[i][0], F21, x, 120, true);
        text(p, pages[i][1], F15, x, 156, true);
        text(p, pages[i][2], F12, x, 196, true);
        text(p, pages[i][3], F15, x, 236, true);
        save(p, "cred" + std::to_string(i + 1) + ".pcx");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: menuart GAME_DIR FONT_DIR OUT_DIR");
    const std::string font_dir = argv[2];
    g_out = argv[3];
    if (g_out[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) g_out = std::string(cwd) + "/" + g_out;
    }
    std::string fonts = font_dir;
    if (fonts[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) fonts = std::string(cwd) + "/" + fonts;
    }
    if (chdir(argv[1]) != 0) return fail(std::string("cannot enter ") + argv[1]);
    app_InitToolServices(64u << 20);
    file_SetErrorBoxes(0);
    pal_ClearImagePalette();

    uint8_t* pixels = pcx_LoadImage("pal.pcx");
    if (!pixels) return fail("cannot read the menu palette pal.pcx");
    mem_Free(pixels);
    std::memcpy(g_menu_rgb, LoadedImage.palette, 768);

    // The fonts in the menu palette's colours, as the menus remap them.
    pal_Init();
    pal_SetEntries(g_menu_rgb, 0, 256);
    const char* const sheets[4] = {"erie21w_.pcx", "erie15w_.pcx", "erie12w_.pcx", "erie18r_.pcx"};
    for (int i = 0; i < 4; i++) {
        Font_Load((fonts + "/" + sheets[i]).c_str(), &g_fonts[i], 3);
        if (!g_fonts[i].sheet || !g_fonts[i].glyphs) return fail("cannot read the font " + fonts + "/" + sheets[i]);
    }

    // Pictures without models first, while the menu palette is current.
    make_MainMenu();
    make_Center();
    make_RoundArrow("ritebutt.pcx", 1, 0, 24);
    make_RoundArrow("leftbutt.pcx", -1, 0, 24);
    make_RoundArrow("upbutt.pcx", 0, -1, 24);
    make_RoundArrow("downbutt.pcx", 0, 1, 24);
    make_Oval();
    make_SquareIcon("panleft.pcx", -1, 0, 0, 20);
    make_SquareIcon("panup.pcx", 0, -1, 0, 20);
    make_SquareIcon("panrite.pcx", 1, 0, 0, 20);
    make_SquareIcon("pandown.pcx", 0, 1, 0, 20);
    make_SquareIcon("wayleft.pcx", -1, 0, 0, 20);
    make_SquareIcon("wayrite.pcx", 1, 0, 0, 20);
    make_SquareIcon("waydot.pcx", 0, 0, 3, 20);
    make_SquareIcon("zoommin.pcx", 0, 0, 1, 20);
    make_SquareIcon("zoompls.pcx", 0, 0, 2, 20);
    make_SquareIcon("zoomdot.pcx", 0, 0, 3, 20);
    make_Cursor();
    make_MapCursors();
    make_Medals();
    make_Slider();
    make_Lock();
    make_ScrollFrame("qkmisplt.pcx", 246, 200, 5);
    make_ScrollFrame("mb_scrol.pcx", 266, 220, 11);
    make_ScrollFrame("loscroll.pcx", 320, 160, 8);
    make_Icons("icons_r.pcx", {230, 60, 50}, false);
    make_Icons("icons_b.pcx", {90, 150, 230}, false);
    make_Icons("icons_rl.pcx", {230, 60, 50}, true);
    make_Icons("icons_bl.pcx", {90, 150, 230}, true);
    make_Pips();
    make_MissionMap();
    make_Loadout();
    make_LoadoutPanel();
    make_Options();
    make_SliderKnob();
    make_MedalCase();
    make_Statistics();
    make_EditPlate();

    // The pictures with aircraft: the renderer works on the region's palette.
    if (!scene_Init()) return fail("cannot set up the renderer (pal0101.pcx, its colour tables, ART.CFG)");
    make_Eagle();
    make_Briefing();
    make_Loading();
    make_Front();
    make_Credits();
    make_QuickMission();
    make_Rosters();
    make_NetScreens();
    make_Host();
    make_Launch();
    make_Password();
    make_Squadron();
    return g_failed ? 1 : 0;
}
