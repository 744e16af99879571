// The star field, the sun's glare and flare, and the vapour trails: the
// stars the generator gives and where they land on the screen, the
// whitening from the sun and from flashes, the flare's sprites, and the
// trail segments' lives, ribbons, wingtips and drawing.
#include "render/stars.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/display/pal.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/system/app.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/pak.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/tri.h"
#include "sim/client.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "tests/support/files.h"

namespace {

// World lengths, g loads and blend factors are in 16.16 fixed point, so kOne is 1.0 and half a
// unit is 0x8000.
constexpr int32_t kOne = 0x10000;
// Rounds to the nearest step, so fx(19.4) is 1271398. The argument must stay within about 32768
// units either way, or the result no longer fits in 32 bits.
int32_t fx(double units) { return (int32_t)std::lround(units * 65536.0); }
double units(int32_t v) { return v / 65536.0; }
// A full turn is 0x2000000, so 90 degrees is 0x800000. The masks in the star field test cut angles
// in the same measure.
int32_t degrees(double d) { return (int32_t)std::lround(d / 360.0 * 0x2000000); }
constexpr double kPi = 3.14159265358979323846;

constexpr int32_t kW = 64, kH = 48;
// The frame is filled with this value, and a pixel counts as drawn when it differs. A test that
// drew in colour 250 would therefore see nothing change.
constexpr uint8_t kUntouched = 250;

// What reaches the rasteriser, with the sun's frame and scale of the moment.
struct Drawn {
    // The corners are copied by value, since the test looks at them long after the fill call has
    // returned.
    RenderVertex p[3];
    uintptr_t colour;
    uint32_t mode;
    uint8_t flip;
    // Frame and scale are read while the triangle is being drawn, because the flare sends all its
    // sprites through the one record Sky.sun. Afterwards that record could not tell what each
    // sprite had.
    uint8_t sun_frame;
    int32_t sun_scale;
};
// SetUp empties this, and so does a test that draws more than once and wants just the last batch.
std::vector<Drawn> g_drawn;

// Stands in for Raster_FillTriangle through TriCalls.fill, so triangles are recorded and no pixel
// is written. The last argument is kept as the colour: the trail test finds the segment's shade
// there.
void capture(const RenderVertex* a, const RenderVertex* b, const RenderVertex* c, uint8_t*, uintptr_t texture) {
    g_drawn.push_back(Drawn{{*a, *b, *c}, texture, Raster.mode, Raster.orientation_flip, Sky.sun.frame, Sky.sun.scale});
}

// A one-face mesh: a triangle across the view, centred on its origin.
struct SpriteMesh {
    ModelMaterial material{};
    std::array<RenderVertex, 3> vertices{};
    ModelFace face{};
    ModelMesh mesh{};
    ModelPart part{};
    PakObject lod{};
    PakModel model{};
    // The records point at one another inside this object, from model to level to part to mesh to
    // face. A copy would still point into the original, so the object is built once and used in
    // place.
    SpriteMesh() {
        material.colour = 200;
        // The corners add up to zero in both x and y, so the mean of the three drawn vertices is
        // the sprite's centre. The flare test relies on that.
        const double corners[3][2] = {{0, 40}, {-40, -20}, {40, -20}};
        for (int i = 0; i < 3; i++) {
            vertices[i].model_x = fx(corners[i][0]);
            vertices[i].model_y = fx(corners[i][1]);
        }
        face.material = &material;
        for (int i = 0; i < 3; i++) face.vertices[i] = &vertices[i];
        // Just covers the farthest corners: (40, -20) lies 44.7 from the origin.
        mesh.radius = fx(45);
        mesh.material_count = 1;
        mesh.vertex_count = 3;
        mesh.face_count = 1;
        mesh.materials = &material;
        mesh.vertices = vertices.data();
        mesh.faces = &face;
        part.mesh = &mesh;
        // The largest 32-bit value, as there is no second level to switch to.
        lod.switch_distance = 0xFFFFFFFF;
        lod.part_count = 1;
        lod.parts = &part;
        model.object_count = 1;
        model.objects = &lod;
    }
};

// The view, frame and records each test starts from.
class StarsTest : public testing::Test {
protected:
    std::vector<uint8_t> frame = std::vector<uint8_t>(kW * kH, kUntouched);
    // Taken when the fixture is constructed, before SetUp overwrites Viewport. Tests that call
    // SetUp again in a loop therefore don't replace the saved copy with the test's own view.
    const ViewportRecord saved_viewport = Viewport;

    // Also called by the tests themselves at the head of each table case, so it has to give the
    // same start however often it runs. Changes a case needs must come after the call, or they are
    // wiped.
    void SetUp() override {
        std::fill(frame.begin(), frame.end(), kUntouched);
        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = kW;
        Viewport.height = kH;
        // The right and bottom limits are in pixels and lie one past the last one drawn: with 64
        // here column 63 can be hit, with 63 it can't.
        Viewport.clip[2] = kW;
        Viewport.clip[3] = kH;
        // The window and the centre are in 1/128 of a pixel, so the right edge is 8192 and the
        // centre column 4096.
        Viewport.window_x1 = kW * 128;
        Viewport.window_y1 = kH * 128;
        // Equal to half the width: a point as far to the side as it is deep lands on the window's
        // edge, and one at x 16, z 32 lands 16 pixels from the centre.
        Viewport.focal = 32;
        Viewport.centre_x = kW / 2 * 128;
        Viewport.centre_y = kH / 2 * 128;
        Camera_SetViewAngles(0, 0, 0);
        Render.eye[0] = Render.eye[1] = Render.eye[2] = 0;
        Render.near_z = Render.view_param = 0x1000;
        Render.view_flags = 0;
        Render.palette_dirty = 0;
        // All three components of entry e become e, so entry 100 is (100, 100, 100). The glare
        // test takes the entry number as its old brightness.
        for (int i = 0; i < 768; i++) Render.work_palette[i] = (uint8_t)(i / 3);
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        Glare = GlareState{};
        LevelSelect = LevelSelectRecord{};
        g_drawn.clear();
    }
    // These records are global and outlive the fixture. Viewport.frame in particular points into
    // this object's vector, so it must be put back before the vector goes.
    void TearDown() override {
        Viewport = saved_viewport;
        TriCalls.fill = Raster_FillTriangle;
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        LevelSelect = LevelSelectRecord{};
        Render.view_flags = 0;
        Render.palette_dirty = 0;
    }
    int changed() const {
        int n = 0;
        for (uint8_t p : frame) n += p != kUntouched;
        return n;
    }
};

// ---- Stars ------------------------------------------------------------------------------------

uint32_t random_Step(uint32_t s) { return std::rotl(std::rotl(s, 11) + s, 3); }

// Repeats the generator's steps beside Stars_Init and compares star by star. Each star takes three
// values, in the order pitch, yaw, grey; one draw more or less would shift all the stars after it.
TEST_F(StarsTest, StarFieldFollowsTheGeneratorIntoTheUpperHalf) {
    pal_Init();
    pal_SetMatchMode(0);
    // A grey ramp in which entry k has brightness k, so the palette entry matched to a grey is the
    // brightness itself.
    for (int k = 1; k < 256; k++) Palette.rgb[k * 3] = Palette.rgb[k * 3 + 1] = Palette.rgb[k * 3 + 2] = (uint8_t)k;
    // The second round starts from wherever the first left the generator, so a field built from a
    // fixed seed would fail.
    for (int round = 0; round < 2; round++) {
        // The generator runs on from its last value: the next ones are known.
        uint32_t s = Util_Random2();
        Stars_Init();
        for (uint32_t i = 0; i < STARS_COUNT; i++) {
            s = random_Step(s);
            // The mask keeps the angle below 0x800000, a quarter turn. Its cosine can't be
            // negative, which puts the star in the upper half; yaw below has the full circle.
            const double pitch = (s & 0x7FFFFF) * 2 * kPi / 0x2000000;
            s = random_Step(s);
            const double yaw = (s & 0x1FFFFFF) * 2 * kPi / 0x2000000;
            s = random_Step(s);
            const StarPoint& star = Stars.stars[i];
            SCOPED_TRACE(i);
            // Stars lie on a sphere of radius 32 with pitch measured from straight up: pitch 0
            // gives (0, 32, 0). The tolerance leaves room for fixed-point sines.
            EXPECT_NEAR(units(star.x), -32 * std::sin(pitch) * std::sin(yaw), 0.005);
            EXPECT_NEAR(units(star.y), 32 * std::cos(pitch), 0.005);
            EXPECT_NEAR(units(star.z), -32 * std::sin(pitch) * std::cos(yaw), 0.005);
            EXPECT_GE(star.y, 0) << "every star above the horizon";
            EXPECT_EQ(star.grey, s & 7);
        }
    }
    // With the ramp above these are brightness levels nine apart: 159, 168, 177 and so on.
    for (uint32_t i = 0; i < STARS_GREYS; i++) EXPECT_EQ(Stars.greys[i], 159 + 9 * i);
}

// A star lands at the centre plus focal * x / z, with y going up the screen. For (19.4, 0, 20)
// that is 32 + 31.04, so column 63; for (0, 16, 32) it is row 24 - 16 = 8.
TEST_F(StarsTest, StarsLandWhereTheyAreSeen) {
    struct Case {
        const char* what;
        double x, y, z;
        double yaw, pitch, roll;
        int32_t clip_x1;
        int32_t want_x, want_y;  // -1: not drawn
    };
    const Case cases[] = {
        {"straight ahead", 0, 0, 32, 0, 0, 0, kW, kW / 2, kH / 2},
        {"straight up, looking up", 0, 32, 0, 0, 90, 0, kW, kW / 2, kH / 2},
        {"to the right, turned right", 32, 0, 0, 90, 0, 0, kW, kW / 2, kH / 2},
        {"above the centre", 0, 16, 32, 0, 0, 0, kW, kW / 2, kH / 2 - 16},
        {"right edge of the window", 19.4, 0, 20, 0, 0, 0, kW, kW - 1, kH / 2},
        {"past the clip's right edge", 19.4, 0, 20, 0, 0, 0, kW - 1, -1, -1},
        {"behind the eye", 0, 0, -32, 0, 0, 0, kW, -1, -1},
        {"behind, turned away", 0, 0, 32, 180, 0, 0, kW, -1, -1},
        {"far to the side", 32, 0, 0.5, 0, 0, 0, kW, -1, -1},
    };
    for (const Case& c : cases) {
        SetUp();
        // Narrowing the clip by one column, with the window left as it is, loses the star in
        // column 63. It is the clip that decides here.
        Viewport.clip[2] = c.clip_x1;
        Camera_SetViewAngles(degrees(c.yaw), degrees(c.pitch), degrees(c.roll));
        for (StarPoint& s : Stars.stars) s = StarPoint{0, 0, 0, 0};
        // The star holds an index into the greys, not a colour. Giving entry 5 the value 77 shows
        // that the pixel comes through the table.
        Stars.stars[0] = StarPoint{fx(c.x), fx(c.y), fx(c.z), 5};
        Stars.greys[5] = 77;
        // Every other star lies nowhere: at the eye itself.
        for (uint32_t i = 1; i < STARS_COUNT; i++) Stars.stars[i] = StarPoint{0, 0, 0, 0};
        Stars_Draw();
        SCOPED_TRACE(c.what);
        if (c.want_x < 0) {
            EXPECT_EQ(changed(), 0);
            continue;
        }
        // One star is one pixel, and the stars at the eye, with no depth, leave none.
        EXPECT_EQ(changed(), 1);
        EXPECT_EQ(frame[(size_t)c.want_y * kW + (size_t)c.want_x], 77);
    }
}

// ---- Sun and glare ----------------------------------------------------------------------------

TEST_F(StarsTest, SunStandsAtItsOffsetFromTheEye) {
    SpriteMesh sun;
    Level = LevelRecord{};
    Level.named_shapes[LSHAPE_SUN] = LevelShape{&sun.model, 37};
    // Takes the sun's model and type from the level's named shapes, so the level has to be filled
    // in first.
    Glare_Init();
    EXPECT_EQ(Sky.sun.shape, &sun.model);
    EXPECT_EQ(Sky.sun.type, 37);
    TriCalls.fill = capture;
    Render.eye[0] = fx(100);
    Render.eye[1] = fx(500);
    Render.eye[2] = fx(-300);
    // Looking along (1, 1, 1): the sun straight ahead.
    Camera_SetViewAngles(degrees(45), degrees(std::atan(1 / std::sqrt(2.0)) * 180 / kPi), 0);
    // Left over on purpose, so the zero expected below can only come from Glare_PlaceSun clearing
    // it.
    Glare.factor = kOne / 2;
    Glare_PlaceSun();
    EXPECT_EQ(Glare.factor, 0) << "rebuilt every frame";
    // The sun stands 1024 units from the eye along each axis: 100 + 1024, 500 + 1024 and -300 +
    // 1024. It moves with the eye and so never comes nearer.
    EXPECT_EQ(Sky.sun.position[0], fx(1124));
    EXPECT_EQ(Sky.sun.position[1], fx(1524));
    EXPECT_EQ(Sky.sun.position[2], fx(724));
    // Yaw 45 and pitch 35.26 degrees point along (1, 1, 1), so the whole distance, 1024 * sqrt(3)
    // or about 1773.6, is depth.
    EXPECT_NEAR(units(Sky.sun.view_pos[0]), 0, 1.0);
    EXPECT_NEAR(units(Sky.sun.view_pos[1]), 0, 1.0);
    EXPECT_NEAR(units(Sky.sun.view_pos[2]), 1024 * std::sqrt(3.0), 1.0);
    EXPECT_EQ(Sky.sun.flags, OBJECT_NO_VIEW_TEST | OBJECT_FACES_CAMERA | OBJECT_SCALED);
    EXPECT_EQ(Sky.sun.scale, 12 * kOne);
    ASSERT_EQ(g_drawn.size(), 1u) << "the sun's one face";
    EXPECT_EQ(g_drawn[0].sun_frame, 0);
    // Inside the clouds there is no sun.
    g_drawn.clear();
    Sky.inside_clouds = 1;
    // Had the sun been placed again, its x would now be 1024. The 1124 expected below shows that
    // inside the clouds the record is left as it was.
    Render.eye[0] = 0;
    Glare_PlaceSun();
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(Sky.sun.position[0], fx(1124));
    // Level still points at the local sun model, and the base TearDown doesn't reset it.
    Level = LevelRecord{};
}

TEST_F(StarsTest, GlareFromTheSunAndFromFlashes) {
    // A flash's place is in view space, with z ahead of the eye; the radius is how far its glare
    // reaches.
    struct Flash {
        double x, y, z, radius;
    };
    struct Case {
        const char* what;
        double sun_x, sun_y, sun_z;
        std::vector<Flash> flashes;
        uint32_t night, inside;
        // The factor and the whitening are checked apart, since at night or inside the clouds a
        // flash still raises the factor while the palette stays as it was.
        double factor;
        bool whitened;
    };
    // A flash dead ahead gives 1 - distance / radius: 50 of 100 gives 0.5, and 25 of 100 gives
    // 0.75. The two together make 1.25, which is held at 1. One at right angles to the view adds
    // nothing, even within its radius.
    const std::vector<Case> cases = {
        {"straight at the sun", 0, 0, 1000, {}, 0, 0, 1.0, true},
        {"the sun behind", 0, 0, -1000, {}, 0, 0, 0, false},
        {"the sun overhead", 0, 1000, 0, {}, 0, 0, 0, false},
        {"an explosion of radius 100 at 50 ahead", 0, 0, -1000, {{0, 0, 50, 100}}, 0, 0, 0.5, true},
        {"a flash beyond its radius", 0, 0, -1000, {{0, 0, 150, 100}}, 0, 0, 0, false},
        {"a flash at its radius", 0, 0, -1000, {{0, 0, 100, 100}}, 0, 0, 0, false},
        {"a flash to the side", 0, 0, -1000, {{50, 0, 0, 100}}, 0, 0, 0, false},
        {"two flashes", 0, 0, -1000, {{0, 0, 50, 100}, {0, 0, 25, 100}}, 0, 0, 1.0, true},
        {"the sun and a flash, capped", 0, 0, 1000, {{0, 0, 50, 100}}, 0, 0, 1.0, true},
        {"at night", 0, 0, 1000, {}, 1, 0, 0, false},
        {"a flash at night", 0, 0, -1000, {{0, 0, 50, 100}}, 1, 0, 0.5, false},
        {"inside the clouds", 0, 0, 1000, {{0, 0, 50, 100}}, 0, 1, 0.5, false},
    };
    for (const Case& c : cases) {
        SetUp();
        LevelSelect.night = c.night;
        Sky.inside_clouds = c.inside;
        Sky.sun.view_pos[0] = fx(c.sun_x);
        Sky.sun.view_pos[1] = fx(c.sun_y);
        Sky.sun.view_pos[2] = fx(c.sun_z);
        // The frame: the sun placed (the factor cleared), the flashes drawn,
        // then the flare.
        Glare.factor = 0;
        // Flashes add to the factor before the flare call, which adds the sun's share and whitens
        // the palette from the sum. One added later would miss this frame.
        for (const Flash& f : c.flashes) {
            DCB flash{};
            flash.view_pos[0] = fx(f.x);
            flash.view_pos[1] = fx(f.y);
            flash.view_pos[2] = fx(f.z);
            Glare_AddFlash(&flash, fx(f.radius));
        }
        Glare_DrawSunFlare();
        SCOPED_TRACE(c.what);
        // Allows one step of the fixed-point format.
        EXPECT_NEAR(units(Glare.factor), c.factor, 1.0 / 65536);
        EXPECT_EQ(Render.palette_dirty, c.whitened ? 1 : 0);
        EXPECT_EQ(Render.work_palette[0], 0) << "entry 0 is left alone";
        for (int e : {1, 100, 255}) {
            const int old = e;
            const double f = c.whitened ? c.factor : 0;
            // At factor 0.5 entry 100 goes to 177.5; the tolerance of one covers the rounding down
            // to bytes.
            EXPECT_NEAR(Render.work_palette[e * 3], old + (255 - old) * f, 1.0) << "entry " << e;
        }
    }
}

// The wanted values agree with old * (1 - f) and 255 * f each cut to a whole number, then added.
// For 100 at 1/4 that is 75 + 63 = 138; for 255 at 1/2 it is 127 + 127, so pure white loses a
// step.
TEST_F(StarsTest, WhiteningMixesTowardWhite) {
    struct Case {
        int32_t factor;
        uint8_t old, want;
    };
    const Case cases[] = {
        {0, 100, 100},        {kOne / 4, 100, 138}, {kOne / 4, 0, 63},  {kOne / 4, 255, 254},
        {kOne / 2, 100, 177}, {kOne, 100, 255},     {kOne, 0, 255},     {kOne / 2, 255, 254},
    };
    for (const Case& c : cases) {
        std::memset(Render.work_palette, c.old, sizeof Render.work_palette);
        Render.palette_dirty = 0;
        Glare.factor = c.factor;
        Glare_WhitenPalette();
        EXPECT_EQ(Render.work_palette[0], c.old) << "entry 0 is left alone";
        EXPECT_EQ(Render.work_palette[2], c.old);
        EXPECT_EQ(Render.work_palette[3], c.want) << c.factor << " " << (int)c.old;
        // The last byte of entry 255, so the loop must run to the very end of the palette.
        EXPECT_EQ(Render.work_palette[767], c.want);
        // Holds for factor 0 as well: this function marks the palette whatever the factor. It is
        // Glare_DrawSunFlare that leaves the palette alone when there is no glare.
        EXPECT_EQ(Render.palette_dirty, 1);
    }
}

TEST_F(StarsTest, FlareSpritesRunAlongTheLineThroughTheSun) {
    SpriteMesh sun;
    Sky.sun.shape = &sun.model;
    TriCalls.fill = capture;
    struct Case {
        const char* what;
        double x, y, z;
        uint32_t fading, view_flags, night, inside;
        size_t sprites;
    };
    // The flare depends on the angle to the view axis. (600, 0, 1000) has a cosine of 0.86 and is
    // drawn; (1000, 0, 600) has 0.51 and is not.
    const Case cases[] = {
        {"near the sun", 600, 0, 1000, 0, 0, 0, 0, 6},
        {"straight at it", 0, 0, 1000, 0, 0, 0, 0, 6},
        {"while the clouds fade", 600, 0, 1000, 1, 0, 0, 0, 0},
        {"from inside the aircraft", 600, 0, 1000, 0, VIEW_INTERNAL, 0, 0, 0},
        {"at night", 600, 0, 1000, 0, 0, 1, 0, 0},
        {"inside the clouds", 600, 0, 1000, 0, 0, 0, 1, 0},
        {"too far off the axis", 1000, 0, 600, 0, 0, 0, 0, 0},
        {"above and to the left", -300, 500, 1000, 0, 0, 0, 0, 6},
    };
    for (const Case& c : cases) {
        SetUp();
        Viewport.focal = 8;  // a wide view: every sprite of the flare on the screen
        // SetUp has just cleared Sky, and the sun's model with it.
        Sky.sun.shape = &sun.model;
        TriCalls.fill = capture;
        // The sun placed as every frame does before the terrain; then put
        // where the case has it.
        Glare_PlaceSun();
        // Placing the sun draws the sun too. Dropping that triangle leaves just the flare's
        // sprites to count.
        g_drawn.clear();
        Sky.fading = c.fading;
        Render.view_flags = c.view_flags;
        LevelSelect.night = c.night;
        Sky.inside_clouds = c.inside;
        Sky.sun.view_pos[0] = fx(c.x);
        Sky.sun.view_pos[1] = fx(c.y);
        Sky.sun.view_pos[2] = fx(c.z);
        Glare_DrawSunFlare();
        SCOPED_TRACE(c.what);
        ASSERT_EQ(g_drawn.size(), c.sprites);
        // The sprites borrow the sun's record, so its view position has to be back in place once
        // they are drawn.
        EXPECT_EQ(Sky.sun.view_pos[0], fx(c.x)) << "the sun keeps its place";
        if (!c.sprites) continue;
        const uint8_t frames[6] = {1, 2, 3, 3, 2, 3};
        const double scales[6] = {4, 2, 6, 2, 10, 6};
        // Signed distances from (0, 0, 512) along the line. With the sun straight ahead, the first
        // sprite is centred near depth 112 and the last near 1212.
        const double offsets[6] = {-400, -300, -256, 100, 400, 700};
        // The line from (0, 0, 512) toward the sun.
        const double lx = c.x, ly = c.y, lz = c.z - 512;
        const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
        double per_offset = 0;
        for (size_t i = 0; i < 6; i++) {
            const Drawn& d = g_drawn[i];
            EXPECT_EQ(d.sun_frame, frames[i]) << i;
            EXPECT_EQ(d.sun_scale, fx(scales[i])) << i;
            double cx = 0, cy = 0, cz = 0;
            for (const RenderVertex& p : d.p) {
                cx += units(p.view_x) / 3;
                cy += units(p.view_y) / 3;
                cz += units(p.view_z) / 3;
            }
            // Measures the centre from the line's anchor instead of from the eye.
            cz -= 512;
            // On the line, on the sun's side for a positive offset, at
            // distances in the offsets' proportions.
            const double along = (cx * lx + cy * ly + cz * lz) / ll;
            // What is left of the distance once the part along the line is taken out. Rounding can
            // make the difference slightly negative, and the max keeps the square root from giving
            // a NaN.
            const double off_line = std::sqrt(std::max(0.0, cx * cx + cy * cy + cz * cz - along * along));
            EXPECT_LT(off_line, 0.5) << i;
            // The first sprite sets the scale and the others must share it. A sprite on the wrong
            // side of the anchor would turn the ratio negative.
            if (i == 0) per_offset = along / offsets[0];
            EXPECT_NEAR(along / offsets[i], per_offset, 0.002) << i;
        }
        // The line's direction is normalised by the fast length: a little
        // long off the axes.
        EXPECT_GE(per_offset, 0.999);
        EXPECT_LT(per_offset, 1.1);
    }
}

// ---- Vapour trails ----------------------------------------------------------------------------

// An aircraft model: a first level of detail without vectors, a second
// whose first mesh holds the wingtips at vectors 30 and 31.
struct AircraftModel {
    std::array<ModelMesh, 2> meshes{};
    std::array<ModelPart, 2> parts{};
    std::array<PakObject, 2> lods{};
    std::vector<ModelVector> vectors;
    PakModel model{};
    // Both levels are always built, and lod_count merely sets how many the model admits to. With 1
    // the wingtip vectors exist but can't be reached. As in SpriteMesh, the pointers lead into the
    // object itself.
    AircraftModel(uint32_t lod_count, uint32_t vector_count) {
        vectors.assign(vector_count, ModelVector{0, 0, 0});
        // The guards let a test ask for a list too short to hold one or both wingtips.
        if (vector_count > 30) vectors[30] = ModelVector{fx(-20), fx(0.5), fx(-8)};
        if (vector_count > 31) vectors[31] = ModelVector{fx(20), fx(0.5), fx(-8)};
        for (int i = 0; i < 2; i++) {
            parts[i].mesh = &meshes[i];
            lods[i].part_count = 1;
            lods[i].parts = &parts[i];
        }
        meshes[1].vector_count = vector_count;
        meshes[1].vectors = vector_count ? vectors.data() : nullptr;
        model.object_count = lod_count;
        model.objects = lods.data();
    }
};

class TrailTest : public StarsTest {
protected:
    AircraftModel jet{2, 32};
    DcbPlayer* aircraft = nullptr;

    void SetUp() override {
        StarsTest::SetUp();
        // The arenas come before the pools, which the calls below create. A repeated SetUp starts
        // with fresh arenas and a cleared Client, so no segment carries over from the case before.
        test_InitArenas(4 << 20);
        Level = LevelRecord{};
        Client = ClientRecord{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbPlayer), 1, &Client.pools.pools[CLIENT_POOL_PLAYER], &Client.pools), 1);
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 64, &Client.pools.pools[CLIENT_POOL_EFFECTS], &Client.pools), 1);
        aircraft = Player_Aircraft(Dcb_Take(&Client.pools.pools[CLIENT_POOL_PLAYER]));
        ASSERT_NE(aircraft, nullptr);
        aircraft->shape = &jet.model;
        aircraft->position[0] = fx(1000);
        aircraft->position[1] = fx(500);
        aircraft->position[2] = fx(2000);
        // Two units a tick along z. A new ribbon's first segment reaches back by this much.
        aircraft->velocity[2] = fx(2);
        // Above the 6 g at which trails begin, so a test that says nothing about load gets
        // segments.
        pull(7);
    }
    void TearDown() override {
        Client = ClientRecord{};
        Level = LevelRecord{};
        StarsTest::TearDown();
    }
    void pull(double g) { aircraft->gload = fx(g); }
    static bool deleted(const DCB* segment) { return segment->queue_state == DCB_QUEUE_DELETE; }
    // Ticks a segment lives: its think routine runs once a tick until it
    // leaves the game.
    static int lifetime(DCB* segment) {
        // Stops at the tick that marks the segment for deletion, so think isn't run on it again.
        // The bound turns a segment that never dies into -1 instead of an endless loop.
        for (int tick = 1; tick <= 100; tick++) {
            segment->think(segment);
            if (deleted(segment)) return tick;
        }
        return -1;
    }
};

TEST_F(TrailTest, SegmentsLiveLongerUnderMoreLoad) {
    struct Case {
        double g;
        int ticks;  // 0: no segment
    };
    // Each g past 6 adds five ticks: 1 at 6.0, 6 at 7.0, 11 at 8.0. From 8.25 to 12.0 nothing is
    // gained, so the life is capped. The sign doesn't matter: -7 lives as long as 7.
    const Case cases[] = {{5.9, 0}, {6.0, 1}, {7.0, 6}, {8.0, 11}, {8.25, 13}, {12.0, 13}, {-7.0, 6}, {-5.0, 0}};
    for (const Case& c : cases) {
        SetUp();
        pull(c.g);
        Trail_Update(aircraft);
        SCOPED_TRACE(c.g);
        if (!c.ticks) {
            EXPECT_EQ(aircraft->trails[0], nullptr);
            EXPECT_EQ(aircraft->trails[1], nullptr);
            EXPECT_EQ(Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_EFFECTS]), 64u);
            continue;
        }
        for (int side = 0; side < 2; side++) {
            DCB* segment = aircraft->trails[side];
            ASSERT_NE(segment, nullptr);
            EXPECT_EQ(segment->owner, aircraft);
            EXPECT_EQ(segment->draw, Trail_DrawSegment);
            EXPECT_EQ(segment->speed, 0) << "a segment stays where it was left";
            EXPECT_EQ(lifetime(segment), c.ticks);
            // The dying segment clears its owner's pointer. Otherwise the next segment would join
            // on to a record that has left the game.
            EXPECT_EQ(aircraft->trails[side], nullptr) << "its trail's next segment starts a new ribbon";
        }
    }
}

TEST_F(TrailTest, RibbonRunsOnFromTheLastSegment) {
    struct Case {
        const char* what;
        double yaw;
        // Left wingtip (model vector 30 halved, turned) and the half-width.
        double tip_x, tip_z, half_x, half_z;
    };
    // Model vectors count half, so (-20, 0.5, -8) is a tip at (-10, 0.25, -4). Yaw 90 takes x, z
    // to z, -x, which gives (-4, 10), and turns the half-width (1/32, 0) into (0, -1/32).
    const Case cases[] = {
        {"heading +z", 0, -10, -4, 1.0 / 32, 0},
        {"heading +x", 90, -4, 10, 0, -1.0 / 32},
    };
    for (const Case& c : cases) {
        SetUp();
        aircraft->yaw = degrees(c.yaw);
        Trail_Update(aircraft);
        SCOPED_TRACE(c.what);
        DCB* first = aircraft->trails[0];
        ASSERT_NE(first, nullptr);
        // A copy, so the end points can still be compared after the aircraft has moved on and left
        // its next segment.
        const TrailSegment a = *Trail_Segment(first);
        // The wingtip's edge across the trail.
        EXPECT_NEAR(units(a.end[0][0]), 1000 + c.tip_x - c.half_x, 1e-3);
        EXPECT_NEAR(units(a.end[1][0]), 1000 + c.tip_x + c.half_x, 1e-3);
        EXPECT_NEAR(units(a.end[0][1]), 500.25, 1e-3);
        EXPECT_NEAR(units(a.end[0][2]), 2000 + c.tip_z - c.half_z, 1e-3);
        EXPECT_NEAR(units(a.end[1][2]), 2000 + c.tip_z + c.half_z, 1e-3);
        // A new ribbon starts one tick's flight back.
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(a.start[k][0], a.end[k][0]);
            EXPECT_EQ(a.start[k][1], a.end[k][1]);
            // The step back follows the velocity, not the heading: it is along z even when the
            // aircraft is turned to +x.
            EXPECT_EQ(a.start[k][2], a.end[k][2] - fx(2));
        }
        // Halfway between two opposite corners, so the record's position is the middle of the
        // ribbon.
        for (int i = 0; i < 3; i++) EXPECT_EQ(first->position[i], a.end[0][i] + (a.start[1][i] - a.end[0][i]) / 2);
        EXPECT_NEAR(units(a.radius), 1.0, 1e-3) << "half the edge along the trail";
        // The right wingtip mirrors the left.
        const TrailSegment& right = *Trail_Segment(aircraft->trails[1]);
        EXPECT_NEAR(units(right.end[0][0]) - 1000, c.yaw == 0 ? 10 - 1.0 / 32 : -4, 1e-3);
        // The next tick's segment starts where this one ends.
        aircraft->position[2] += fx(2);
        Trail_Update(aircraft);
        DCB* second = aircraft->trails[0];
        ASSERT_NE(second, first);
        const TrailSegment& b = *Trail_Segment(second);
        for (int k = 0; k < 2; k++)
            for (int i = 0; i < 3; i++) EXPECT_EQ(b.start[k][i], a.end[k][i]);
    }
}

TEST_F(TrailTest, NewRibbonAfterItsSegmentsAreGone) {
    pull(6.0);
    Trail_Update(aircraft);
    DCB* first = aircraft->trails[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lifetime(first), 1);
    aircraft->position[0] += fx(7);
    Trail_Update(aircraft);
    const TrailSegment& t = *Trail_Segment(aircraft->trails[0]);
    // The aircraft moved in x alone, so a segment joined to the old one would start and end at the
    // same z.
    EXPECT_EQ(t.start[0][2], t.end[0][2] - fx(2)) << "not joined to the dead segment";

    // A restart empties the effect pool under the aircraft's newest
    // segments: the next one starts a new ribbon too.
    pull(9);
    Trail_Update(aircraft);
    // The aircraft's trail pointers now lead to records that are back in the pool. Trail_Update
    // has to notice this, since no think routine ran to clear them.
    Dcb_ResetPool(&Client.pools.pools[CLIENT_POOL_EFFECTS]);
    Trail_Update(aircraft);
    const TrailSegment& u = *Trail_Segment(aircraft->trails[0]);
    EXPECT_EQ(u.start[0][2], u.end[0][2] - fx(2));
    EXPECT_EQ(u.start[0][0], u.end[0][0]);
}

TEST_F(TrailTest, FullPoolLeavesTheTrailWithoutASegment) {
    Client = ClientRecord{};
    ASSERT_EQ(Dcb_CreatePool(sizeof(DcbPlayer), 1, &Client.pools.pools[CLIENT_POOL_PLAYER], &Client.pools), 1);
    ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 1, &Client.pools.pools[CLIENT_POOL_EFFECTS], &Client.pools), 1);
    aircraft = Player_Aircraft(Dcb_Take(&Client.pools.pools[CLIENT_POOL_PLAYER]));
    ASSERT_NE(aircraft, nullptr);
    aircraft->shape = &jet.model;
    pull(7);
    Trail_Update(aircraft);
    // The left wingtip is served first and takes the single record, which leaves the right one
    // with none.
    EXPECT_NE(aircraft->trails[0], nullptr);
    EXPECT_EQ(aircraft->trails[1], nullptr);
    DCB* left = aircraft->trails[0];
    Trail_Update(aircraft);
    // The pointer is cleared although the older segment is still alive, so the trail doesn't go on
    // from it once there is room again.
    EXPECT_EQ(aircraft->trails[0], nullptr) << "the pool is empty";
    EXPECT_EQ(aircraft->trails[1], nullptr);
    EXPECT_FALSE(deleted(left));
}

TEST_F(TrailTest, OnlyAModelWithWingtipsLeavesTrails) {
    struct Case {
        const char* what;
        uint32_t lods, vectors;
        bool trails;
    };
    const Case cases[] = {
        {"two levels, 32 vectors", 2, 32, true},
        {"two levels, 40 vectors", 2, 40, true},
        {"one level of detail", 1, 32, false},
        {"31 vectors", 2, 31, false},
        {"no vectors", 2, 0, false},
    };
    for (const Case& c : cases) {
        SetUp();
        AircraftModel model(c.lods, c.vectors);
        // The model lives for one pass of the loop. SetUp points the aircraft back at jet before
        // it is used again.
        aircraft->shape = &model.model;
        Trail_Update(aircraft);
        EXPECT_EQ(aircraft->trails[0] != nullptr, c.trails) << c.what;
        EXPECT_EQ(aircraft->trails[1] != nullptr, c.trails) << c.what;
        if (!c.trails) {
            // A refused trail must not cost the pool a record either.
            EXPECT_EQ(Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_EFFECTS]), 64u) << c.what;
        }
    }
    // No model, or a record that is no player aircraft.
    SetUp();
    aircraft->shape = nullptr;
    Trail_Update(aircraft);
    EXPECT_EQ(aircraft->trails[0], nullptr);
    DCB* effect = Dcb_Take(&Client.pools.pools[CLIENT_POOL_EFFECTS]);
    // The effect gets a model that does have wingtips, so it can only be turned away for what kind
    // of record it is. The one record missing from the pool is the test's own.
    effect->shape = &jet.model;
    Trail_Update(effect);
    EXPECT_EQ(Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_EFFECTS]), 63u);
}

TEST_F(TrailTest, SegmentShadesTheFrameUnderItAtItsLife) {
    Trail_Update(aircraft);
    DCB* segment = aircraft->trails[0];
    ASSERT_NE(segment, nullptr);
    TrailSegment* t = Trail_Segment(segment);
    TriCalls.fill = capture;
    struct Case {
        const char* what;
        double z;        // the ribbon's depth ahead of the eye
        bool reversed;   // its edges the other way round
        double life;
        size_t faces;
    };
    // The life of 16.9 checks that the shade is the whole part, 16. The last three cases fail on
    // position alone.
    const Case cases[] = {
        {"ahead", 20, false, 25, 2},
        {"ahead, the other way round", 20, true, 25, 2},
        {"an older one", 20, false, 16.9, 2},
        {"behind the eye", -20, false, 25, 0},
        {"beyond the far limit", 3600, false, 25, 0},
        {"out to the side", 0.5, false, 25, 0},
    };
    std::vector<uint8_t> flips;
    for (const Case& c : cases) {
        g_drawn.clear();
        // A square ribbon across the view: end edge on top, start edge below.
        const double x = c.z == 0.5 ? 40 : 0;
        // Mirrors the ribbon left to right, which reverses the winding of its triangles without
        // moving its outline.
        const double s = c.reversed ? -1 : 1;
        const double corners[4][2] = {{-s, 1}, {s, 1}, {-s, -1}, {s, -1}};
        // Points straight into the segment's record, so writing the corners replaces the ribbon
        // that Trail_Update laid.
        int32_t* points[4] = {t->end[0], t->end[1], t->start[0], t->start[1]};
        for (int i = 0; i < 4; i++) {
            points[i][0] = fx(x + corners[i][0]);
            points[i][1] = fx(corners[i][1]);
            points[i][2] = fx(c.z);
        }
        segment->position[0] = fx(x);
        segment->position[1] = 0;
        segment->position[2] = fx(c.z);
        // Covers the corners, which lie 1.41 from the middle. Position and radius must move with
        // the corners, as the segment carries both beside them.
        t->radius = fx(1.5);
        t->life = fx(c.life);
        Trail_DrawSegment(segment);
        SCOPED_TRACE(c.what);
        ASSERT_EQ(g_drawn.size(), c.faces);
        for (const Drawn& d : g_drawn) {
            EXPECT_EQ(d.colour, (uintptr_t)std::floor(c.life));
            EXPECT_TRUE(d.mode & RASTER_SHADE_IMAGE);
            EXPECT_TRUE(d.mode & RASTER_COLOUR);
            EXPECT_EQ(d.flip, g_drawn[0].flip) << "both faces face the same way";
        }
        // Keeps the two cases that differ only in winding; the older segment is left out by its
        // life.
        if (c.faces && c.life == 25) flips.push_back(g_drawn[0].flip);
    }
    ASSERT_EQ(flips.size(), 2u);
    EXPECT_NE(flips[0], flips[1]) << "a ribbon seen from behind is drawn turned";
    // The flip is set for the segment's own triangles and put back, or whatever is drawn next
    // would inherit it.
    EXPECT_EQ(Raster.orientation_flip, 0);
}

}  // namespace
