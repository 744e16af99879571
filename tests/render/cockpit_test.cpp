// The cockpit's display pages, panels and damage list, drawn into frames of
// our own from known aircraft states: texture rotation, zoom and rings,
// the failure line, contacts, engine dials, the damage list's lines,
// hostile state, and golden frames of every page.
//
// Golden frames live in tests/render/golden/cockpit_*.png as the page's
// rectangle through the region palette. After a deliberate change of look:
//   GYRFIN_UPDATE_GOLDEN=1 ./tests/gyrfin_tests --gtest_filter='CockpitGolden*'
// and look at the pictures before keeping them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/cockpit.h"
#include "render/hud.h"
#include "render/pak.h"
#include "render/raster.h"
#include "render/render.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/weapons.h"
#include "tests/support/files.h"

namespace {

// The pixel positions written in the tests are worked out for this frame size together with the 2D
// scale of 2.0 set in SetUp, so changing either means working them out again.
constexpr int32_t kW = 640, kH = 480;
// One world unit in 16.16 fixed point. Positions are int32_t, so a coordinate has to stay below
// 32768 units: the own aircraft at 10000 plus the farthest offset used with this factor, 9000,
// gives 19000 and still fits.
constexpr int32_t kUnit = 65536;

// Builds one known aircraft state in the engine's global records and points the viewport at a
// frame the test owns. A test then changes a few fields, draws through page() or a panel call, and
// counts pixels of a named colour in a rectangle. The globals outlive each test, so SetUp resets
// them and TearDown takes out the pointers to members of the fixture.
class CockpitTest : public ::testing::Test {
protected:
    std::vector<uint8_t> frame = std::vector<uint8_t>(kW * kH);
    // The own aircraft is made by hand and not taken from a pool, so it is given this header with
    // nothing but the record size filled in.
    DcbPool player_pool{};
    DcbPlayer own{};
    PffArchive* archive = nullptr;
    // Sized once and never resized, because the client's list, the radar contacts and target
    // fields hold plain pointers to these records.
    std::vector<DCB> others = std::vector<DCB>(8);

    // The order matters: memory arenas, then files and archive, then the palette, then the colours
    // matched against it, then fonts and texts, and last the aircraft and the viewport. Some tests
    // call it again in a loop, so it must bring back the full starting state and not rely on a new
    // fixture.
    void SetUp() override {
        test_InitArenas(8 << 20, 65536, 2 << 20);
        file_Init();
        archive = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
        ASSERT_NE(archive, nullptr);
        file_SetArchive(archive);
        pal_Init();
        pal_SetMatchMode(0);
        // Disk first holds for the palette picture alone, which is named by its path on disk. It
        // is switched back at once, as the fonts and texts below are asked for by bare name.
        file_SetDiskFirst(1);
        uint8_t* pal = pcx_LoadImage(GYRFIN_GAME_DIR "/pal0101.pcx");
        file_SetDiskFirst(0);
        ASSERT_NE(pal, nullptr);
        // The pixels are not wanted, just the palette, which is read from LoadedImage on the next
        // line and not from the freed block.
        mem_Free(pal);
        pal_SetEntries(LoadedImage.palette, 0, 256);
        // Comes after the palette entries are set, since the standard colours are matched against
        // them. C() and so every pixel check depends on the result.
        level_MatchStdColours();
        // The font table is global and may still hold the fonts of the test before, so every entry
        // is emptied before the two fonts are loaded.
        for (BitmapFont& f : FlightFonts) f = BitmapFont{};
        Font_Load("small640.pcx", &FlightFonts[LFONT_SMALL], 2);
        Font_Load("arial11n.pcx", &FlightFonts[LFONT_ARIAL11], 2);
        ASSERT_NE(FlightFonts[LFONT_SMALL].sheet, nullptr);
        Game = GameRecord{};
        Game.text_table = StrTab_Load("Q47GAME.BIN");
        ASSERT_NE(Game.text_table, nullptr);
        Raster.shade_table = blit_CreateShadeTable();

        Level = LevelRecord{};
        Client.remote_list = nullptr;
        Client.pools.active = nullptr;
        RadarContacts = RadarContactList{};
        OwnAircraft = OwnAircraftState{};
        PakTexture.count = 0;
        Hud.looking_away = 0;
        WeaponBay.flares = 30;
        WeaponBay.chaff = 30;

        player_pool.record_size = sizeof(DcbPlayer);
        own = DcbPlayer{};
        own.pool = &player_pool;
        own.position[0] = 10000 * kUnit;
        // Altitude has 4096 steps to a foot, so 16 feet make one world unit: 12 000 feet is 49 152
        // 000, or 750 units.
        own.position[1] = 12000 << 12;  // 12 000 feet
        own.position[2] = 10000 * kUnit;
        // A full turn is 0x2000000, which is 512 steps in the upper 16 bits. 0x400000 is 64 steps,
        // an eighth of a turn; the other yaw, pitch and roll values here use the same measure.
        own.yaw = 0x400000;  // 45 degrees
        own.side_flags = 2;
        own.state_flags = 1;
        own.radar_range = 0x10000;
        own.radar_mode = 1;
        own.gear = 0x40;
        own.throttle = 85;
        // Engine speed is percent times 256, while the throttle above is in plain percent.
        own.engine_speed = 85 << 8;
        own.weapon = 1;
        own.stores[0] = 4;
        own.stores[1] = 2;
        own.stores[2] = 0;
        own.gun_rounds = 480;
        OwnAircraft.ias = 420 << 16;
        Level.player = &own;
        for (DCB& o : others) o = DCB{};

        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = kW;
        Viewport.height = kH;
        // The right and lower limits are one past the last pixel. The left and upper ones stay 0
        // from the reset of the record.
        Viewport.clip[2] = Viewport.window_x1 = kW;
        Viewport.clip[3] = Viewport.window_y1 = kH;
        // 2.0 in 16.16: one page unit covers two pixels. That is why the tests multiply the boxes
        // in CockpitPages by 2.
        Viewport.scale_2d = 0x20000;
        Viewport.focal = 320;
        Viewport.centre_x = 320;
        Viewport.centre_y = 240;
        Render.view_object = &own;
        Render.view_flags = VIEW_COCKPIT_PAGE | VIEW_INTERNAL;
        Render.view_pitch = 0;
        Cockpit_Init();
        // Fixed failure-line speeds, whatever the random generator gave.
        for (int i = 0; i < 4; i++) CockpitState.failure_speed[i] = (uint8_t)(10 * i + 3);
        // Has to wait until the named colours are matched, because the frame is filled with
        // whatever index black has in this palette, not with 0.
        clear();
    }
    // Level, Render, Client and Viewport point into the fixture, which is destroyed after this, so
    // they are cleared here. The archive is taken out of use before it is closed. The archive
    // member keeps its old value, so a second TearDown without a SetUp between them would close it
    // twice.
    void TearDown() override {
        Level.player = nullptr;
        Render.view_object = nullptr;
        Client.remote_list = nullptr;
        RadarContacts = RadarContactList{};
        PakTexture.count = 0;
        Viewport.frame = nullptr;
        Game.text_table = nullptr;
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
    }

    uint8_t C(uint32_t named) const { return Render.named_colors[named]; }
    void clear() { std::memset(frame.data(), C(RENDER_BLACK), frame.size()); }
    // No bounds check: x must be in 0 to 639 and y in 0 to 479. count() and not_black() rest on
    // this too.
    uint8_t at(int x, int y) const { return frame[(size_t)y * kW + x]; }

    // Draws over what the frame already holds. A test that compares two drawings has to call
    // clear() between them.
    void page(uint32_t n) {
        Render.cockpit_page = n;
        Cockpit_DrawPage(&own);
    }
    // Objects linked into the client's list, at an offset from the own
    // aircraft in whole units.
    DCB* contact(size_t i, int32_t dx, int32_t dz, uint8_t side, uint8_t state) {
        // Each record can be linked once per list. Linking the same index again without emptying
        // the list first could make the record its own successor, and a walk along the list would
        // not end.
        DCB& o = others[i];
        o.position[0] = own.position[0] + dx * kUnit;
        // The contact starts at the own aircraft's altitude; a test that wants another height sets
        // it after this call.
        o.position[1] = own.position[1];
        o.position[2] = own.position[2] + dz * kUnit;
        o.side_flags = side;
        o.state_flags = state;
        // Put in at the front, so the list runs from the newest contact to the oldest.
        o.active_next = Client.remote_list;
        Client.remote_list = &o;
        return &o;
    }
    // The rectangle is half open: x1 and y1 are not counted, so (300, 0, 340, 24) covers 40 by 24
    // pixels.
    int count(int x0, int y0, int x1, int y1, uint8_t colour) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += at(x, y) == colour;
        return n;
    }
    int not_black(int x0, int y0, int x1, int y1) const {
        return (x1 - x0) * (y1 - y0) - count(x0, y0, x1, y1, C(RENDER_BLACK));
    }
};

// ---- Zoom and range rings -------------------------------------------------------

TEST_F(CockpitTest, ZoomIsClampedAndPicksTheRangeRings) {
    // The step is subtracted: 0x14000 with step -0xC000 gives 0x20000. A result outside 1.25 to
    // 100.0 ends on the limit. The last two rows use extreme steps; 0x14000 minus (INT32_MIN + 1)
    // does not fit in 32 bits and still has to end at 100.0. Rings are 10 and 20 above 3.33, 20
    // and 40 between the boundaries, 40 and 80 below 1.66, and exactly on a boundary the sets of
    // both sides are joined.
    const struct {
        int32_t zoom;  // set before the step
        int32_t step;
        int32_t expect_zoom;
        std::vector<int32_t> rings;
    } rows[] = {
        {0x14000, 0x1000, 0x14000, {40, 80}},      // below 1.25: stays
        {0x14000, -0xC000, 0x20000, {20, 40}},     // out to 2.0
        {0x640000, -0x10000, 0x640000, {10, 20}},  // above 100.0: stays
        {0x30000, 0, 0x30000, {20, 40}},
        {0x3547A, 0, 0x3547A, {10, 20, 40}},       // on the 3.33 boundary
        {0x1A8F5, 0, 0x1A8F5, {20, 40, 80}},       // on the 1.66 boundary
        {0x14000, INT32_MIN + 1, 0x640000, {10, 20}},
        {0x640000, INT32_MAX, 0x14000, {40, 80}},
    };
    for (const auto& r : rows) {
        CockpitState.map_zoom = r.zoom;
        Cockpit_SetZoom(r.step);
        EXPECT_EQ(CockpitState.map_zoom, r.expect_zoom) << std::hex << r.zoom << " step " << r.step;
        int32_t labels[4];
        const int32_t n = Cockpit_RingLabels(CockpitState.map_zoom, labels);
        // Just the first n labels are compared, as the call reports how many it filled in.
        EXPECT_EQ(std::vector<int32_t>(labels, labels + n), r.rings) << std::hex << CockpitState.map_zoom;
    }
    Cockpit_Init();
    EXPECT_EQ(CockpitState.map_zoom, 0x14000) << "a mission starts at 1.25";
}

TEST_F(CockpitTest, RingsAreDrawnAtTheirDistance) {
    // At zoom 2.0 and page scale 2.0 the map scale is 1024: the 20 ring
    // (7600 units) lies 118 pixels from the centre, the 40 ring 231.
    CockpitState.map_zoom = 0x20000;
    own.yaw = 0;
    page(3);
    const int cx = 320, cy = 240;
    // 7600 units times 1024 / 65536 is 118.75, cut to 118 pixels.
    EXPECT_EQ(at(cx + 118, cy), C(RENDER_WHITE));
    EXPECT_EQ(at(cx - 118, cy), C(RENDER_WHITE));
    // The 40 ring passes the page's lower corners (163 = 231 / sqrt 2).
    EXPECT_GT(count(cx + 161, cy + 161, cx + 166, cy + 166, C(RENDER_WHITE)), 0);
    EXPECT_GT(count(cx - 165, cy + 161, cx - 160, cy + 166, C(RENDER_WHITE)), 0);
    // This box lies 212 to 222 pixels from the centre, between the 20 ring at 118 and the 40 ring
    // at 231, so a white pixel here would mean a ring at the wrong distance or a filled one.
    EXPECT_EQ(count(cx + 150, cy + 150, cx + 158, cy + 158, C(RENDER_WHITE)), 0);
    // 58 pixels is about half of 118, where a 10 ring would be.
    EXPECT_NE(at(cx + 58, cy), C(RENDER_WHITE)) << "no 10 ring at zoom 2.0";
    EXPECT_NE(at(cx + 118, cy + 30), C(RENDER_WHITE)) << "only the ring, not a disc";
}

// ---- Texture rotation ---------------------------------------------------------

class CockpitTextures : public CockpitTest {
protected:
    // The pixel buffers behind the texture entries, one per entry and of the same index. They are
    // kept here because an entry holds only a pointer.
    std::vector<std::vector<uint8_t>> pixels;
    void SetUp() override {
        CockpitTest::SetUp();
        pixels.assign(COCKPIT_PAGES, {});
        // The textures go in by page order, which lets changed() turn an index into a page number
        // by adding 1.
        for (int i = 0; i < COCKPIT_PAGES; i++) add(CockpitPages[i].texture, 128, 128);
        Render.view_flags = VIEW_PAGE_TEXTURES | VIEW_INTERNAL;
        // 300 lies inside the range of pitch steps, 270 to 510, in which the textures are updated.
        Render.view_pitch = 300 << 16;
    }
    void add(const char* name, int w, int h) {
        const uint32_t i = PakTexture.count;
        // 0xEE marks a pixel nobody has drawn on. The buffer has exactly w times h bytes, with no
        // slack behind it to hide a write past the end.
        pixels[i].assign((size_t)w * h, 0xEE);
        PakTextureEntry& e = PakTexture.entries[i];
        e = PakTextureEntry{};
        std::snprintf(e.name, sizeof e.name, "%s", name);
        e.pixels = pixels[i].data();
        e.width = (uint16_t)w;
        e.height = (uint16_t)h;
        PakTexture.count = i + 1;
    }
    // The textures the frame drew into.
    std::vector<int> changed() {
        // Looking also resets: drawn pixels are set back to 0xEE, so each call reports what was
        // drawn since the call before. Calling it twice for one frame gives an empty second
        // answer.
        std::vector<int> out;
        for (int i = 0; i < COCKPIT_PAGES; i++) {
            bool any = false;
            for (uint8_t& p : pixels[i]) any |= p != 0xEE, p = 0xEE;
            if (any) out.push_back(i + 1);
        }
        return out;
    }
};

TEST_F(CockpitTextures, TwelveFramesLookingDownDrawEachScreenTwiceInTurn) {
    // The counter is stepped before the page is chosen: from 0 the first update draws page 2, and
    // from 5 it draws page 1.
    CockpitState.texture_counter = 0;  // as the program starts
    std::vector<int> order;
    for (int f = 0; f < 12; f++) {
        Cockpit_UpdatePageTextures();
        std::vector<int> c = changed();
        // Stops the test when no texture or more than one was drawn, which also keeps c[0] below
        // from reading an empty vector.
        ASSERT_EQ(c.size(), 1u) << "frame " << f;
        order.push_back(c[0]);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1}));
    EXPECT_EQ(Viewport.frame, frame.data()) << "the target is restored";
    EXPECT_EQ(Viewport.pitch, kW);
    EXPECT_EQ(Viewport.clip[2], kW);
}

// Three conditions have to hold together: the texture flag, a view pitch from 270 to 510 with both
// ends included, and the player's own aircraft as the viewed object. When one fails, the counter
// must stand still as well, so that the turn of the pages goes on where it stopped.
TEST_F(CockpitTextures, OnlyWhileLookingDownIntoTheCockpit) {
    const struct {
        uint32_t flags;
        int32_t pitch_index;
        bool viewed;
        bool drawn;
    } rows[] = {
        {VIEW_PAGE_TEXTURES | VIEW_INTERNAL, 270, true, true},
        {VIEW_PAGE_TEXTURES | VIEW_INTERNAL, 510, true, true},
        {VIEW_PAGE_TEXTURES | VIEW_INTERNAL, 269, true, false},
        {VIEW_PAGE_TEXTURES | VIEW_INTERNAL, 511, true, false},
        {VIEW_PAGE_TEXTURES | VIEW_INTERNAL, 0, true, false},
        {VIEW_INTERNAL, 300, true, false},
        {VIEW_PAGE_TEXTURES | VIEW_INTERNAL, 300, false, false},
    };
    for (const auto& r : rows) {
        Render.view_flags = r.flags;
        Render.view_pitch = r.pitch_index << 16;
        Render.view_object = r.viewed ? static_cast<DCB*>(&own) : &others[0];
        const uint32_t before = CockpitState.texture_counter;
        Cockpit_UpdatePageTextures();
        EXPECT_EQ(!changed().empty(), r.drawn) << r.flags << " " << r.pitch_index;
        EXPECT_EQ(CockpitState.texture_counter != before, r.drawn);
    }
}

TEST_F(CockpitTextures, SmallerOrMissingTexturesAreDrawnInsideThemselves) {
    // A screen texture halved at low detail (64 x 64) and one that is too
    // small to hold a page: every page drawn into them stays inside (the
    // sanitizer watches the exact-size buffers).
    PakTexture.count = 0;
    pixels.assign(COCKPIT_PAGES, {});
    add("Q47TOPS.PCX", 64, 64);
    add("Q47TOPLT.PCX", 64, 64);
    add("Q47SCRS.PCX", 64, 32);
    add("Q47SCRN.PCX", 8, 8);
    add("Q47SCRLT.PCX", 64, 64);  // Q47SCRBT.PCX is missing
    OwnAircraft.damage[DAMAGE_DISPLAYS] = 0;
    // An identified enemy within range gives the scope pages something to draw near the edges of
    // the small textures.
    contact(0, 500, 2000, 4, 1)->identified = 1;
    // Twelve updates go round the six pages twice, so each page gets its chance, including the one
    // whose texture is missing.
    for (int f = 0; f < 12; f++) Cockpit_UpdatePageTextures();
    // The halved textures were drawn, the tiny one left alone.
    int drawn = 0;
    for (int i = 0; i < 5; i++) {
        bool any = false;
        for (uint8_t p : pixels[i]) any |= p != 0xEE;
        // A texture counts once however many pixels changed. Of the five added, the one of 8 x 8
        // has to stay out, which leaves four.
        drawn += any;
        if (i == 3) {
            EXPECT_FALSE(any) << "an 8 x 8 texture holds no page";
        }
    }
    EXPECT_EQ(drawn, 4);
    EXPECT_EQ(Viewport.frame, frame.data());
}

// ---- Failure line --------------------------------------------------------------

TEST_F(CockpitTest, DisplayFailureLeavesOnlyTheMovingLineOnPagesThreeToSix) {
    contact(0, 500, 3000, 4, 1)->identified = 1;
    OwnAircraft.damage[DAMAGE_DISPLAYS] = 1;
    const uint8_t dark = C(RENDER_DARK_GREEN), light = C(RENDER_LIGHT_GREEN);
    for (uint32_t p = 3; p <= 6; p++) {
        clear();
        // Read before drawing, because the draw itself moves the line on. The four pages share
        // this one position, so each page starts from where the last one left it.
        const int32_t y0 = CockpitState.failure_y;
        page(p);
        // With the fixed speeds 3, 13, 23 and 33 the line moves 7, 17, 27 and 37 rows on pages 3
        // to 6. Past 470 it jumps back by 450: from 468 on page 3 it would reach 475 and so lands
        // on 25.
        int32_t y = y0 + CockpitState.failure_speed[p - 3] + 4;
        if (y > 470) y -= 450;
        EXPECT_EQ(CockpitState.failure_y, y) << "page " << p;
        const CockpitPage& pg = CockpitPages[p - 1];
        const int x0 = pg.screen[0] * 2, x1 = pg.screen[2] * 2, top = pg.screen[1] * 2, bottom = pg.screen[3] * 2;
        int lines = 0;
        for (int row = top; row < bottom; row++) {
            const int n = not_black(x0, row, x1, row + 1);
            // The line is three rows high over the full width of the page, dark, light, dark. Any
            // other row of the box must be black, which shows that the contact set above was not
            // drawn.
            if (row >= y && row < y + 3) {
                EXPECT_EQ(n, x1 - x0) << "page " << p << " row " << row;
                EXPECT_EQ(at(x0 + 5, row), row == y + 1 ? light : dark);
                lines++;
            } else {
                EXPECT_EQ(n, 0) << "page " << p << " row " << row;
            }
        }
        // Three rows are demanded only when the whole line lies in the page's box. When it is
        // partly or fully outside, any count passes, since the shared position also runs over rows
        // this page does not have.
        EXPECT_EQ(lines, y >= top && y + 3 <= bottom ? 3 : lines);
    }
    // Pages 1 and 2 keep working.
    clear();
    page(1);
    EXPECT_GT(not_black(0, 0, kW, kH), 500);
    clear();
    page(2);
    EXPECT_GT(count(178, 136, 460, 336, C(RENDER_CYAN)), 5000);
}

TEST_F(CockpitTest, RadarPanelHidesContactsWhileTheDisplaysAreOut) {
    Render.view_flags = VIEW_INTERNAL;
    own.yaw = 0;
    DCB* e = contact(0, 0, 2000, 4, 1);
    e->identified = 1;
    // Clears before it draws, so the second call cannot count red left over from the first.
    auto contact_pixels = [&] {
        clear();
        Cockpit_DrawPanelRadar();
        // The panel of page 4 at (476, 8)-(636, 168).
        return count(476, 8, 636, 168, C(RENDER_RED));
    };
    EXPECT_GT(contact_pixels(), 0);
    OwnAircraft.damage[DAMAGE_DISPLAYS] = 1;
    EXPECT_EQ(contact_pixels(), 0);
    EXPECT_GT(count(476, 8, 636, 168, C(RENDER_WHITE)), 50) << "the scope itself is still drawn";
    EXPECT_EQ(not_black(0, 0, 470, kH), 0) << "nothing outside the panel";
    // While the view is turned off the nose the panel is not drawn.
    Hud.looking_away = 1;
    clear();
    Cockpit_DrawPanelRadar();
    EXPECT_EQ(not_black(0, 0, kW, kH), 0);
}

// ---- Contacts ------------------------------------------------------------------

TEST_F(CockpitTest, ContactSymbolsByKindSideAndIdentity) {
    own.yaw = 0;
    CockpitState.map_zoom = 0x20000;
    // At zoom 2.0, 3000 units ahead is 46 pixels up from the page centre;
    // the symbols are 3 page units (6 pixels) across each way.
    struct Row {
        const char* what;
        uint32_t page;
        uint8_t side, state, identified;
        int32_t yaw;
        bool target;
        // 99 stands for a colour outside the named ones; the loop below swaps it for
        // CockpitState.unidentified_colour.
        uint32_t colour;  // named colour, or 99 the unidentified colour
        // Limits instead of exact counts, as the outline depends on rounding. A square 12 to 13
        // pixels wide has 144 to 169 pixels, inside 140 to 175; a triangle in the same space has
        // about half of that, and a disc lies between them.
        int min_pixels, max_pixels;
    } rows[] = {
        {"unidentified enemy: a filled square", 3, 4, 1, 0, 0, false, 99, 140, 175},
        {"unidentified, turned 45 degrees", 3, 4, 1, 0, 0x400000, false, 99, 130, 175},
        {"identified enemy: a red triangle", 3, 4, 1, 1, 0, false, RENDER_RED, 55, 95},
        {"identified friend: a green disc", 4, 8, 1, 1, 0, false, RENDER_LIGHT_GREEN, 90, 150},
        {"friend on the radar page: not shown", 3, 8, 1, 1, 0, false, RENDER_LIGHT_GREEN, 0, 0},
        {"ground enemy target: a small red circle", 3, 4, 2, 1, 0, true, RENDER_RED, 6, 20},
        {"ground enemy, no target: not on the scopes", 3, 4, 2, 1, 0, false, RENDER_RED, 0, 0},
    };
    for (const Row& r : rows) {
        // Every row uses others[0] again, so the list is emptied before the record is linked.
        Client.remote_list = nullptr;
        clear();
        DCB* c = contact(0, 0, 3000, r.side, r.state);
        c->identified = r.identified;
        c->yaw = r.yaw;
        // Set on every row, also to null, or the target of one row would stay on for the next.
        own.target = r.target ? c : nullptr;
        page(r.page);
        // The centre is at row 240 on page 3 and at row 335 on page 4. 3000 units times 1024 /
        // 65536 is 46.9, cut to 46 pixels above it.
        const int cy = (r.page == 3 ? 240 : 335) - 46;
        const uint8_t colour = r.colour == 99 ? CockpitState.unidentified_colour : C(r.colour);
        const int n = count(300, cy - 12, 340, cy + 12, colour);
        EXPECT_GE(n, r.min_pixels) << r.what;
        EXPECT_LE(n, r.max_pixels) << r.what;
    }
}

TEST_F(CockpitTest, MissileAimedAtThePlayerIsAWhitePixelWithARedLine) {
    own.yaw = 0;
    CockpitState.map_zoom = 0x20000;
    DCB* m = contact(0, 3000, 0, 4, 8);
    m->target = &own;
    page(3);
    // 3000 units east: 46 pixels right of the centre.
    EXPECT_EQ(at(366, 240), C(RENDER_WHITE));
    // Exactly one white pixel in the box: the missile has no symbol of its own size, and no ring
    // passes here.
    EXPECT_EQ(count(360, 235, 372, 246, C(RENDER_WHITE)), 1);
    EXPECT_GT(count(330, 239, 366, 242, C(RENDER_RED)), 25) << "the line toward the own symbol";
    // Aimed elsewhere: no line.
    clear();
    m->target = &others[1];
    page(3);
    EXPECT_EQ(at(366, 240), C(RENDER_WHITE));
    EXPECT_EQ(count(330, 235, 366, 245, C(RENDER_RED)), 0);
}

// ---- Stores page ---------------------------------------------------------------

TEST_F(CockpitTest, EngineDialAngles) {
    // The pointer runs back 3.84 steps of a 512-step turn per percent, starting at 256. For 50
    // that is 256 - 192 = 64; for 100 it is 256 - 384 = -128, which wraps to 384. Anything above
    // 100 counts as 105: 256 - 403 = -147, which wraps to 365. Below 0 counts as 0.
    const struct {
        int32_t percent, angle;
    } rows[] = {
        {0, 256},    // straight down
        {50, 64},    // a quarter turn on
        {100, 384},  // three quarters of a turn on
        {101, 365},  // above 100 drawn as 105
        {250, 365},
        {-5, 256},
    };
    for (auto r : rows) EXPECT_EQ(Cockpit_DialAngle(r.percent), r.angle) << r.percent;
}

TEST_F(CockpitTest, EnginePointerTurnsWhiteAboveFullPower) {
    // Left dial at page (-32, -56): pixel (256, 127) with the page centre
    // (320, 239); the pointer is 24 pixels long and turns clockwise.
    struct Row {
        uint16_t engine;
        uint32_t colour;
        int dx, dy;  // a pixel along the pointer from the dial centre
    } rows[] = {
        {0, RENDER_YELLOW, 0, 14},          // down
        {100 << 8, RENDER_YELLOW, 14, 0},   // three quarters on: right
        {110 << 8, RENDER_WHITE, 14, 3},    // shown as 105, a little further
        {50 << 8, RENDER_YELLOW, -10, -10}, // up and left
    };
    own.throttle = 0;
    for (const Row& r : rows) {
        clear();
        own.engine_speed = r.engine;
        page(6);
        // The probe lies about 14 pixels from the centre, well inside the pointer's 24, so a small
        // change of its length does not matter.
        EXPECT_EQ(at(256 + r.dx, 127 + r.dy), C(r.colour)) << r.engine;
        EXPECT_EQ(at(384 + r.dx, 127 + r.dy), C(r.colour)) << "right dial " << r.engine;
    }
    // A failed left engine shows three quarters of the value: 75 % points
    // up, a little right, while the right dial stays at 100 %.
    clear();
    own.engine_speed = 100 << 8;
    OwnAircraft.damage[DAMAGE_LEFT_ENGINE] = 1;
    page(6);
    // Three quarters of 100 is 75, and 256 - 288 = -32 wraps to 480. That is 22.5 degrees right of
    // straight up, so 14 pixels along the pointer is about 5 right and 13 up.
    EXPECT_EQ(Cockpit_DialAngle(75), 480);
    EXPECT_EQ(at(256 + 5, 127 - 13), C(RENDER_YELLOW));
    EXPECT_EQ(at(384 + 14, 127), C(RENDER_YELLOW));
}

// ---- Damage list ---------------------------------------------------------------

TEST_F(CockpitTest, DamageListLinesFollowTheFixedOrder) {
    // Each row sets a single flag and then checks all 14 lines: the named line has to show the
    // fault and the 13 others the intact text, 340, in light green. A flag wired to the wrong line
    // thus fails twice.
    struct Row {
        uint32_t flag;
        uint32_t value;
        int line;        // 0-based
        int32_t text;    // the state text shown
        uint32_t colour;
    } rows[] = {
        {DAMAGE_LINK, 1, 0, 353, RENDER_RED},
        {DAMAGE_DISPENSER, 1, 13, 341, RENDER_RED},
        {DAMAGE_WEAPONS, 1, 2, 341, RENDER_RED},
        {DAMAGE_RUDDER, 1, 7, 341, RENDER_RED},
        {DAMAGE_ELEVATOR, 1, 8, 341, RENDER_RED},
        {DAMAGE_RADAR, 2, 1, 340, RENDER_RED},  // set, but not 1: intact text in red
    };
    Render.view_flags = VIEW_COCKPIT_PAGE;
    // Measures the ink of one state text: the distance from the leftmost to the rightmost pixel
    // that is not black, or 0 for an empty line. The colour handed back is that of the last such
    // pixel, which is enough because a text has one colour.
    auto state_of = [&](int line, uint8_t* colour) {
        // The state text ends at x 476; its width tells which text it is.
        const int y = 154 + 12 * line;
        int left = 476, right = 0;
        *colour = 0;
        for (int yy = y; yy < y + 11; yy++)
            for (int x = 330; x < 480; x++)
                if (at(x, yy) != C(RENDER_BLACK)) left = std::min(left, x), right = std::max(right, x), *colour = at(x, yy);
        return right >= left ? right - left + 1 : 0;
    };
    auto width_of = [&](int32_t text) {
        return Font_TextWidth(StrTab_Entry(text, Game.text_table)->text, &FlightFonts[LFONT_ARIAL11]);
    };
    for (const Row& r : rows) {
        OwnAircraft = OwnAircraftState{};
        OwnAircraft.damage[r.flag] = r.value;
        clear();
        page(1);
        for (int line = 0; line < 14; line++) {
            uint8_t colour;
            const int w = state_of(line, &colour);
            const bool this_line = line == r.line;
            // The ink of a text is a little narrower than its advance.
            int32_t shown = 0, best = 1000;
            // The text is recognised by width: the one whose advance less 2 is nearest to the
            // measured ink wins. This works as long as the three texts differ clearly in width in
            // this font.
            for (int32_t t : {340, 341, 353}) {
                const int d = std::abs(width_of(t) - 2 - w);
                if (d < best) best = d, shown = t;
            }
            EXPECT_EQ(shown, this_line ? r.text : 340) << "flag " << r.flag << " line " << line << " width " << w;
            EXPECT_EQ(colour, this_line ? C(r.colour) : C(RENDER_LIGHT_GREEN)) << "flag " << r.flag << " line " << line;
        }
    }
    // The title in light green above the lines, centred on the view.
    EXPECT_GT(count(240, 130, 400, 141, C(RENDER_LIGHT_GREEN)), 30);
}

TEST_F(CockpitTest, DamageBarsShowEachSystemInTexturesAndPanels) {
    std::vector<uint8_t> tex(128 * 128, 0xEE);
    PakTextureEntry& e = PakTexture.entries[0];
    e = PakTextureEntry{};
    std::snprintf(e.name, sizeof e.name, "Q47TOPS.PCX");
    e.pixels = tex.data();
    e.width = e.height = 128;
    PakTexture.count = 1;
    Render.view_flags = VIEW_PAGE_TEXTURES | VIEW_INTERNAL;
    Render.view_pitch = 300 << 16;
    OwnAircraft.damage[DAMAGE_FLAPS] = 1;  // row 5
    // The counter steps to 6 and the turn starts again at page 1, the one page whose texture is
    // present here.
    CockpitState.texture_counter = 5;      // the next page is 1
    Cockpit_UpdatePageTextures();
    // Counts one colour in a row's status bar. The bars are 10 pixels wide and 4 high, with 5 rows
    // from one to the next: row 5 covers y 53 to 56.
    auto status = [&](int row, uint8_t colour) {
        int n = 0;
        for (int y = 28 + 5 * row; y < 32 + 5 * row; y++)
            for (int x = 92; x < 102; x++) n += tex[(size_t)y * 128 + x] == colour;
        return n;
    };
    for (int row = 0; row < 14; row++) {
        const uint8_t on = row == 5 ? C(RENDER_RED) : C(RENDER_LIGHT_GREEN);
        const uint8_t off = row == 5 ? C(RENDER_LIGHT_GREEN) : C(RENDER_RED);
        EXPECT_GT(status(row, on), 20) << row;  // 40 pixels, about a quarter blanked
        EXPECT_LT(status(row, on), 40) << row;
        // The opposite colour must not show up at all, so a bar is either wholly intact or wholly
        // failed.
        EXPECT_EQ(status(row, off), 0) << row;
    }
    // The page's outside (the texture's bezel) is left as it was.
    EXPECT_EQ(tex[5 * 128 + 5], 0xEE);
    EXPECT_EQ(tex[120 * 128 + 120], 0xEE);
}

// ---- Hostile state -------------------------------------------------------------

TEST_F(CockpitTest, OutOfRangeStateIsRefusedOrClamped) {
    // Each row spoils one part of an otherwise usable state and names the page that reads it. For
    // pages outside 1 to 6 nothing may be drawn. For the others the draw has to come back with the
    // frame and clip limit as they were; what the picture looks like is not checked.
    struct Row {
        const char* what;
        void (*set)(DcbPlayer& own);
        uint32_t page;
    } rows[] = {
        {"page 0", [](DcbPlayer&) {}, 0},
        {"page 7", [](DcbPlayer&) {}, 7},
        {"page 8 (internal views)", [](DcbPlayer&) {}, 8},
        {"huge page", [](DcbPlayer&) {}, 0xFFFFFFFFu},
        {"radar count past its list", [](DcbPlayer&) { RadarContacts.count = 1000; }, 5},
        {"level list count past its list", [](DcbPlayer&) { Level.level_list_counts[LEVEL_LIST_SAM] = 100000; }, 4},
        {"landing bases past the table", [](DcbPlayer&) { Level.landing_base_count = 100000; }, 4},
        {"weapon past the kinds", [](DcbPlayer& o) { o.weapon = 200, o.gear = 0x40; }, 6},
        {"stores above the stations", [](DcbPlayer& o) { o.stores[0] = o.stores[1] = o.stores[2] = 60000; }, 6},
        {"bay closing with no stores", [](DcbPlayer& o) { o.bay_motion = -1, o.stores[0] = 0; }, 6},
        {"engine far past full", [](DcbPlayer& o) { o.engine_speed = 0xFFFF, o.throttle = 255; }, 6},
        {"route far away", [](DcbPlayer&) {}, 4},
        {"extreme attitude", [](DcbPlayer& o) { o.pitch = 0x7FFFFFFF, o.roll = INT32_MIN; }, 2},
        {"position at the ends of the world", [](DcbPlayer& o) { o.position[0] = INT32_MIN, o.position[1] = INT32_MAX; }, 5},
    };
    // A waypoint record is 20 bytes, and its first 12 are three int32_t coordinates. The points
    // lie at opposite ends of the number range, so a plain difference to the own position can
    // overflow.
    std::vector<uint8_t> route(20 * 3, 0);
    for (int i = 0; i < 3; i++) {
        const int32_t v[3] = {INT32_MAX - i, 0, INT32_MIN + i};
        std::memcpy(&route[i * 20], v, 12);
    }
    std::vector<DCB*> sams(LEVEL_LIST_OBJECTS, nullptr);
    sams[0] = &others[3];
    others[3].list_flags = 2;
    for (const Row& r : rows) {
        // Starts every row from the full default state, so the damage done by one row cannot reach
        // the next. The fields below are set after it because it resets Level, RadarContacts and
        // the aircraft.
        SetUp();
        Level.level_lists[LEVEL_LIST_SAM] = sams.data();
        own.waypoints = route.data();
        own.waypoint_count = 3;
        // Past the 3 waypoints on purpose, and in every row, so the route's index is out of range
        // on whichever page reads it.
        own.waypoint_current = 77;
        RadarContacts.contacts[0] = &others[4];
        RadarContacts.count = 1;
        others[4].state_flags = 1;
        others[4].side_flags = 4;
        // Runs last, so that the row's bad values replace the usable ones set above, such as a
        // radar count of 1000 in place of 1.
        r.set(own);
        page(r.page);
        if (r.page < 1 || r.page > 6) {
            EXPECT_EQ(not_black(0, 0, kW, kH), 0) << r.what;
        }
        EXPECT_EQ(Viewport.frame, frame.data()) << r.what;
        EXPECT_EQ(Viewport.clip[2], kW) << r.what;
        TearDown();
    }
    // The loop ended with a TearDown, and the test framework calls it once more after the body.
    // Without a fresh SetUp the same archive would be closed twice.
    SetUp();
}

TEST_F(CockpitTest, PagesAndPanelsWithoutTextsOrAircraft) {
    // No string table: pages are drawn without their texts.
    Game.text_table = nullptr;
    for (uint32_t p = 1; p <= 6; p++) page(p);
    Render.view_flags = VIEW_INTERNAL;
    Cockpit_DrawPanelRadar();
    Cockpit_DrawPanelInstruments();
    // Another object viewed, or no player: nothing at all.
    clear();
    // Four refused calls follow: both panels with another object viewed, a page for an object that
    // is not the player, and a page while there is no player. None may draw, so one check of the
    // whole frame at the end covers them all.
    Render.view_object = &others[0];
    Cockpit_DrawPanelRadar();
    Cockpit_DrawPanelInstruments();
    Render.view_flags = VIEW_COCKPIT_PAGE;
    Render.cockpit_page = 3;
    Cockpit_DrawPage(&others[0]);
    Level.player = nullptr;
    Cockpit_DrawPage(&own);
    EXPECT_EQ(not_black(0, 0, kW, kH), 0);
}

TEST_F(CockpitTest, InstrumentsPanelRestoresTheViewport) {
    Render.view_flags = VIEW_INTERNAL;
    Cockpit_DrawPanelInstruments();
    // The panel is drawn smaller than a page and in its own rectangle. Scale, focal length and
    // clip must be put back, or whatever is drawn next in the frame would be laid out for the
    // panel.
    EXPECT_EQ(Viewport.scale_2d, 0x20000);
    EXPECT_EQ(Viewport.focal, 320);
    EXPECT_EQ(Viewport.clip[0], 0);
    EXPECT_EQ(Viewport.clip[3], kH);
    // The panel of page 2 at (512, 4)-(638, 128) has the horizon in it.
    EXPECT_GT(count(512, 4, 638, 128, C(RENDER_CYAN)), 1000);
    EXPECT_EQ(not_black(0, 0, 500, kH), 0);
    // With the pitch-offset flags it is not drawn.
    clear();
    Render.view_flags = VIEW_INTERNAL | VIEW_ZERO_OFFSETS;
    Cockpit_DrawPanelInstruments();
    EXPECT_EQ(not_black(0, 0, kW, kH), 0);
}

TEST_F(CockpitTest, MapOverlayIsNorthUpAboutTheGivenCentreAndKeepsTheZoom) {
    // The tactical map: the aircraft heads east, the map is centred 2000
    // units south of it; a contact 3000 units north of the centre is drawn
    // straight above the clip rectangle's centre, with its name below it.
    own.yaw = 0x800000;
    // Differs from the 0x20000 handed to the overlay, so the check after the call can tell a kept
    // zoom from one that was overwritten.
    CockpitState.map_zoom = 0x30000;
    CockpitState.map_centre[0] = own.position[0];
    CockpitState.map_centre[1] = own.position[1];
    CockpitState.map_centre[2] = own.position[2] - 2000 * kUnit;
    DCB* c = contact(0, 0, 1000, 4, 1);
    c->identified = 1;
    OwnAircraft.link_flag = 1;
    Cockpit_DrawMapOverlay(0x20000);
    EXPECT_EQ(CockpitState.map_zoom, 0x30000);
    EXPECT_EQ(CockpitState.north_up, 0);
    // 3000 units at zoom 2.0: 46 pixels above (320, 240).
    EXPECT_GT(count(314, 188, 326, 200, C(RENDER_RED)), 20);
    EXPECT_EQ(count(200, 150, 300, 330, C(RENDER_RED)), 0) << "not turned by the heading";
    EXPECT_GT(count(250, 200, 390, 225, C(RENDER_YELLOW)), 10) << "its name below it";
    // The own symbol, turned by the heading: wider than tall when heading east.
    clear();
    Cockpit_DrawOwnSymbol(320, 240);
    // Starts with the limits the wrong way round, so an empty frame gives a width of -640 and a
    // height of -480, and the comparison fails instead of passing by chance.
    int x0 = 640, x1 = 0, y0 = 480, y1 = 0;
    for (int y = 220; y < 260; y++)
        for (int x = 300; x < 340; x++)
            if (at(x, y) == C(RENDER_WHITE)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    EXPECT_GT(x1 - x0, y1 - y0);
}

TEST_F(CockpitTest, ClosureRateSignAndSize) {
    DCB t{};
    t.position[0] = own.position[0];
    t.position[1] = own.position[1];
    t.position[2] = own.position[2] + 5000 * kUnit;
    own.direction[0] = own.direction[1] = 0;
    // Speeds along the line to the target, which is straight ahead on the third axis. A positive
    // rate means the distance shrinks, and equal speeds in the same direction have to give exactly
    // 0.
    const struct {
        int32_t own_dz, target_dz;
        int sign;
    } rows[] = {
        {20 * kUnit, 0, 1},       // flying at it
        {0, 20 * kUnit, -1},      // it runs away
        {10 * kUnit, 10 * kUnit, 0},
    };
    for (auto r : rows) {
        own.direction[2] = r.own_dz;
        t.direction[2] = r.target_dz;
        const int32_t c = Cockpit_ClosureRate(&own, &t);
        EXPECT_EQ((c > 0) - (c < 0), r.sign) << c;
    }
    own.direction[2] = 20 * kUnit;
    t.direction[2] = 0;
    const int32_t towards = Cockpit_ClosureRate(&own, &t);
    t.direction[2] = -20 * kUnit;
    EXPECT_GT(Cockpit_ClosureRate(&own, &t), towards) << "head on closes faster";
    // Without an own aircraft the rate is 0 and nothing is read through the null pointer.
    EXPECT_EQ(Cockpit_ClosureRate(nullptr, &t), 0);
}

// ---- Golden frames -------------------------------------------------------------

class CockpitGolden : public CockpitTest {
protected:
    // Four waypoint records of 20 bytes. It is a member because own.waypoints points into it while
    // the pages are drawn.
    std::vector<uint8_t> route = std::vector<uint8_t>(20 * 4, 0);

    void SetUp() override {
        CockpitTest::SetUp();
        // A scene of contacts around the aircraft, a route and a target.
        own.yaw = 0x300000;
        own.pitch = 0x0C0000;
        own.roll = 0x1F00000;
        CockpitState.map_zoom = 0x20000;
        DCB* bandit = contact(0, 2500, 4200, 4, 1);
        bandit->identified = 1;
        bandit->yaw = 0x1800000;
        bandit->speed = 6 * kUnit;
        // 4000 feet above the own aircraft. It comes after contact(), which set both to the same
        // height.
        bandit->position[1] = own.position[1] + (4000 << 12);
        DCB* unknown = contact(1, -3500, 2500, 4, 1);
        unknown->yaw = 0x200000;
        unknown->speed = 5 * kUnit;
        DCB* wing = contact(2, -1200, -1500, 8, 1);
        wing->identified = 1;
        wing->speed = 5 * kUnit;
        DCB* tank = contact(3, 4000, -3000, 4, 2);
        tank->identified = 1;
        DCB* missile = contact(4, 1500, 1500, 4, 8);
        missile->target = &own;
        own.target = bandit;
        RadarContacts.contacts[0] = bandit;
        RadarContacts.contacts[1] = unknown;
        RadarContacts.count = 2;
        const int32_t points[4][2] = {{-2000, -3000}, {1500, 6000}, {6000, 9000}, {9000, 3000}};
        for (int i = 0; i < 4; i++) {
            const int32_t v[3] = {own.position[0] + points[i][0] * kUnit, 0, own.position[2] + points[i][1] * kUnit};
            std::memcpy(&route[i * 20], v, 12);
            route[i * 20 + 12] = i == 2 ? 3 : 1;
        }
        own.waypoints = route.data();
        own.waypoint_count = 4;
        own.waypoint_current = 1;
        // Two failures give the damage and stores pages something to show. The displays stay
        // intact, as otherwise pages 3 to 6 would hold no more than the failure line.
        OwnAircraft.damage[DAMAGE_RADAR] = 1;
        OwnAircraft.damage[DAMAGE_LEFT_ENGINE] = 1;
        own.engine_speed = 96 << 8;
        own.throttle = 100;
        own.weapon = 2;
        WeaponBay.flares = 12;
        WeaponBay.chaff = 7;
    }

    // Draws one page, cuts out its rectangle and compares it with the stored picture pixel by
    // pixel. With the update variable set to exactly 1 it writes the picture first and then reads
    // it back, so an update run compares the page with itself and passes whatever it looks like.
    void check(uint32_t n, const char* name) {
        clear();
        page(n);
        const CockpitPage& p = CockpitPages[n - 1];
        int x0 = p.screen[0] * 2, y0 = p.screen[1] * 2, w = (p.screen[2] - p.screen[0]) * 2,
            h = (p.screen[3] - p.screen[1]) * 2;
        // The damage list is laid out on the screen, past the page's box.
        if (n == 1) x0 = 150, y0 = 120, w = 340, h = 200;
        std::vector<uint8_t> rgb;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) {
                // Colours are compared, not palette indexes, so two indexes with the same colour
                // count as equal, and a change of the palette shows up as a difference.
                const uint8_t* c = &Palette.rgb[at(x, y) * 3];
                rgb.insert(rgb.end(), {c[0], c[1], c[2]});
            }
        const std::string path = std::string(GYRFIN_SOURCE_DIR) + "/tests/render/golden/" + name + ".png";
        const char* update = std::getenv("GYRFIN_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            const std::vector<uint8_t> png = plat_EncodePngRgb(rgb.data(), w, h);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), (std::streamsize)png.size());
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        PlatRgbaImage img;
        std::string error;
        ASSERT_TRUE(plat_DecodePng(file, &img, &error)) << path << ": " << error;
        // Both sizes are checked before the loop, which uses w and h to index the decoded picture
        // and would read past its end if that were smaller.
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        int differ = 0;
        // The stored picture has four bytes a pixel and the drawn one three. The alpha byte is not
        // compared.
        for (size_t i = 0; i < (size_t)w * h; i++)
            differ += img.rgba[i * 4] != rgb[i * 3] || img.rgba[i * 4 + 1] != rgb[i * 3 + 1] ||
                      img.rgba[i * 4 + 2] != rgb[i * 3 + 2];
        EXPECT_EQ(differ, 0) << name << ": " << differ << " pixels differ from " << path;
    }
};

TEST_F(CockpitGolden, DamageList) { check(1, "cockpit_damage"); }
TEST_F(CockpitGolden, Attitude) { check(2, "cockpit_attitude"); }
TEST_F(CockpitGolden, Radar) { check(3, "cockpit_radar"); }
TEST_F(CockpitGolden, Navigation) { check(4, "cockpit_navigation"); }
TEST_F(CockpitGolden, Attack) { check(5, "cockpit_attack"); }
TEST_F(CockpitGolden, Stores) { check(6, "cockpit_stores"); }

}  // namespace
