// The triangle front end: what it hands the rasteriser (seen through the
// TriCalls.fill hook) for the far and near clips, the splitter, the shading
// decision, the ground's detail distance, and the face classification.
#include "render/tri.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/math/math3d.h"
#include "engine/system/app.h"
#include "render/raster.h"
#include "render/render.h"

namespace {

struct Drawn {
    RenderVertex p[3];
    uint32_t mode;
    uint32_t flat_level;
    uint8_t flip;
    uintptr_t texture;
};
std::vector<Drawn> g_drawn;

void capture(const RenderVertex* a, const RenderVertex* b, const RenderVertex* c, uint8_t*, uintptr_t texture) {
    g_drawn.push_back(Drawn{{*a, *b, *c}, Raster.mode, Raster.flat_level, Raster.orientation_flip, texture});
}

int32_t fx(double units) { return (int32_t)std::lround(units * 65536.0); }
double units(int32_t v) { return v / 65536.0; }

RenderVertex vertex(double x, double y, double z, int32_t u = 0, int32_t v = 0, int32_t shade = 0x100000) {
    RenderVertex r{};
    r.view_x = fx(x);
    r.view_y = fx(y);
    r.view_z = fx(z);
    r.u = u;
    r.v = v;
    r.shade = shade;
    Vec3 p = {r.view_x, r.view_y, r.view_z};
    ScreenPoint s;
    Math_Project(&p, &s);
    r.screen_x = s.x;
    r.screen_y = s.y;
    return r;
}

// Screen winding: front-face order has this <= 0 (y down).
int64_t winding(const RenderVertex& a, const RenderVertex& b, const RenderVertex& c) {
    return ((int64_t)a.screen_x - b.screen_x) * ((int64_t)a.screen_y - c.screen_y) -
           ((int64_t)a.screen_y - b.screen_y) * ((int64_t)a.screen_x - c.screen_x);
}
// Whether the rasteriser takes the triangle as a front face.
bool seen_Front(const Drawn& d) { return (winding(d.p[0], d.p[1], d.p[2]) <= 0) != (d.flip != 0); }

// Whether the triangle turns its front to the eye, from its view positions
// alone (for corners behind the eye the screen says nothing).
bool faces_Eye(const RenderVertex& a, const RenderVertex& b, const RenderVertex& c) {
    double p[3][3] = {{(double)a.view_x, (double)a.view_y, (double)a.view_z},
                      {(double)b.view_x, (double)b.view_y, (double)b.view_z},
                      {(double)c.view_x, (double)c.view_y, (double)c.view_z}};
    double e1[3], e2[3], s[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = p[0][k] - p[1][k];
        e2[k] = p[0][k] - p[2][k];
        s[k] = p[0][k] + p[1][k] + p[2][k];
    }
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return -(s[0] * n[0] + s[1] * n[1] + s[2] * n[2]) <= 0;
}

bool same(const RenderVertex& a, const RenderVertex& b) {
    return a.view_x == b.view_x && a.view_y == b.view_y && a.view_z == b.view_z && a.screen_x == b.screen_x &&
           a.screen_y == b.screen_y && a.u == b.u && a.v == b.v && a.shade == b.shade;
}

// p is the point of the edge f-o at depth plane: every attribute on the
// line, to the precision of a 16.16 cut fraction, and its screen position
// the projection of its view position.
void expect_OnEdge(const RenderVertex& p, const RenderVertex& f, const RenderVertex& o, int32_t plane) {
    EXPECT_EQ(p.view_z, plane);
    double t = ((double)plane - f.view_z) / ((double)o.view_z - f.view_z);
    auto check = [t](int32_t got, int32_t a, int32_t b, const char* what) {
        double want = a + (double)(b - a) * t;
        EXPECT_NEAR(got, want, std::fabs((double)(b - a)) / 65536.0 * 2 + 2) << what;
    };
    check(p.view_x, f.view_x, o.view_x, "x");
    check(p.view_y, f.view_y, o.view_y, "y");
    check(p.u, f.u, o.u, "u");
    check(p.v, f.v, o.v, "v");
    check(p.shade, f.shade, o.shade, "shade");
    Vec3 v = {p.view_x, p.view_y, p.view_z};
    ScreenPoint s;
    Math_Project(&v, &s);
    EXPECT_EQ(p.screen_x, s.x);
    EXPECT_EQ(p.screen_y, s.y);
}

struct TriFront : testing::Test {
    std::vector<uint8_t> frame = std::vector<uint8_t>(640 * 480);
    // The shared records, as other tests left them: given back afterwards.
    RenderState saved_render{};
    ViewportRecord saved_viewport{};
    RasterState saved_raster{};
    SceneShadesRecord saved_shades{};
    void SetUp() override {
        saved_render = Render;
        saved_viewport = Viewport;
        saved_raster = Raster;
        saved_shades = SceneShades;
        Render = RenderState{};
        Raster_InitFpuConstants();
        viewport_Set(0, 0, 640, 480, 640, 480);
        Viewport.frame = frame.data();
        Raster.mode = 0;
        Raster.orientation_flip = 0;
        Raster.flat_level = 0;
        TriInput = TriInputState{};
        TriCalls.fill = capture;
        g_drawn.clear();
    }
    void TearDown() override {
        TriCalls.fill = Raster_FillTriangle;
        TriInput = TriInputState{};
        Render = saved_render;
        Viewport = saved_viewport;
        Raster = saved_raster;
        SceneShades = saved_shades;
    }
};

// ---------------------------------------------------------------------------
// The two clips: which vertices lie beyond the plane decides the pieces.

struct ClipRow {
    const char* name;
    bool beyond[3];
};
const ClipRow kClipRows[] = {
    {"none", {false, false, false}},  {"first", {true, false, false}}, {"second", {false, true, false}},
    {"third", {false, false, true}},  {"first two", {true, true, false}}, {"outer two", {true, false, true}},
    {"last two", {false, true, true}}, {"all", {true, true, true}},
};

// Checks the pieces of one clip of the triangle v against the plane, drawn
// with the caller's orientation flip caller_flip.
void expect_Pieces(const ClipRow& row, const RenderVertex v[3], int32_t plane, uint8_t caller_flip) {
    SCOPED_TRACE(row.name);
    int beyond = row.beyond[0] + row.beyond[1] + row.beyond[2];
    bool original_front = faces_Eye(v[0], v[1], v[2]) != (caller_flip != 0);
    if (beyond == 3) {
        EXPECT_TRUE(g_drawn.empty());
        return;
    }
    if (beyond == 0) {
        ASSERT_EQ(g_drawn.size(), 1u);
        for (int k = 0; k < 3; k++) EXPECT_TRUE(same(g_drawn[0].p[k], v[k]));
        EXPECT_EQ(g_drawn[0].flip, caller_flip);
        return;
    }
    if (beyond == 2) {
        // (A, P1, P2): A the vertex in front, P1 and P2 on the edges to the
        // other two in their order.
        int a = !row.beyond[0] ? 0 : !row.beyond[1] ? 1 : 2;
        int b1 = a == 0 ? 1 : 0, b2 = a == 2 ? 1 : 2;
        ASSERT_EQ(g_drawn.size(), 1u);
        const Drawn& d = g_drawn[0];
        EXPECT_TRUE(same(d.p[0], v[a]));
        expect_OnEdge(d.p[1], v[a], v[b1], plane);
        expect_OnEdge(d.p[2], v[a], v[b2], plane);
    } else {
        // (A1, P2, A2) then (A1, P1, P2): B the vertex beyond, A1 and A2 the
        // others in their order, P1 on A1-B and P2 on A2-B.
        int b = row.beyond[0] ? 0 : row.beyond[1] ? 1 : 2;
        int a1 = b == 0 ? 1 : 0, a2 = b == 2 ? 1 : 2;
        ASSERT_EQ(g_drawn.size(), 2u);
        const Drawn& d0 = g_drawn[0];
        const Drawn& d1 = g_drawn[1];
        EXPECT_TRUE(same(d0.p[0], v[a1]));
        expect_OnEdge(d0.p[1], v[a2], v[b], plane);
        EXPECT_TRUE(same(d0.p[2], v[a2]));
        EXPECT_TRUE(same(d1.p[0], v[a1]));
        expect_OnEdge(d1.p[1], v[a1], v[b], plane);
        EXPECT_TRUE(same(d1.p[2], d0.p[1]));
    }
    // Every piece is drawn with the orientation of the face it came from.
    for (const Drawn& d : g_drawn) EXPECT_EQ(seen_Front(d), original_front);
    EXPECT_EQ(Raster.orientation_flip, caller_flip) << "the caller's flip comes back";
}

TEST_F(TriFront, FarClipPiecesFollowWhichVerticesLieBeyond) {
    for (uint8_t caller_flip : {0, 1}) {
        for (const ClipRow& row : kClipRows) {
            double z[3];
            for (int k = 0; k < 3; k++) z[k] = row.beyond[k] ? 3400.0 + 50 * k : 3000.0 + 40 * k;
            RenderVertex v[3] = {vertex(-300, 200, z[0], 0x10000, 0, 0x100000),
                                 vertex(0, -250, z[1], 0x30000, 0x20000, 0x180000),
                                 vertex(350, 180, z[2], 0x8000, 0x40000, 0x0C0000)};
            RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
            g_drawn.clear();
            Raster.orientation_flip = caller_flip;
            Raster_DrawTriangle(ptr, 7);
            expect_Pieces(row, v, TRI_FAR_Z, caller_flip);
        }
    }
}

TEST_F(TriFront, NearClipPiecesFollowWhichVerticesLieBehind) {
    // Depths within 0.625 of each other: the splitter hands the triangle to
    // the near clip as it is.
    Render.near_z = 0x1000;
    for (uint8_t caller_flip : {0, 1}) {
        for (const ClipRow& row : kClipRows) {
            double z[3];
            for (int k = 0; k < 3; k++) z[k] = row.beyond[k] ? -0.1 - 0.05 * k : 0.3 + 0.04 * k;
            RenderVertex v[3] = {vertex(-0.02, 0.015, z[0], 0x10000, 0, 0x100000),
                                 vertex(0.0, -0.02, z[1], 0x30000, 0x20000, 0x180000),
                                 vertex(0.02, 0.015, z[2], 0x8000, 0x40000, 0x0C0000)};
            RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
            g_drawn.clear();
            Raster.orientation_flip = caller_flip;
            Raster_DrawTriangle(ptr, 7);
            expect_Pieces(row, v, Render.near_z, caller_flip);
        }
    }
}

TEST_F(TriFront, NothingNearerThanTheNearPlaneReachesTheRasteriser) {
    // A model's near plane is its view step's: every piece of a triangle
    // that crosses it stays at or beyond it.
    Render.near_z = 0x4000;
    RenderVertex v[3] = {vertex(-0.1, 0.1, -3.0), vertex(0.0, -0.1, 2.0), vertex(0.1, 0.1, 6.0)};
    RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
    Raster_DrawTriangle(ptr, 3);
    ASSERT_FALSE(g_drawn.empty());
    bool reaches_plane = false;
    for (const Drawn& d : g_drawn)
        for (const RenderVertex& p : d.p) {
            EXPECT_GE(p.view_z, Render.near_z);
            reaches_plane |= p.view_z == Render.near_z;
        }
    EXPECT_TRUE(reaches_plane);
}

// ---------------------------------------------------------------------------
// The splitter.

double view_Area(const RenderVertex& a, const RenderVertex& b, const RenderVertex& c) {
    double e1[3] = {units(b.view_x - a.view_x), units(b.view_y - a.view_y), units(b.view_z - a.view_z)};
    double e2[3] = {units(c.view_x - a.view_x), units(c.view_y - a.view_y), units(c.view_z - a.view_z)};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
}

bool within_Spread(const Drawn& d) {
    int64_t z0 = d.p[0].view_z, z1 = d.p[1].view_z, z2 = d.p[2].view_z;
    int64_t m = std::max({z0, z1, z2, (int64_t)1});
    int64_t threshold = std::max((m * 0x2aaa) >> 16, (int64_t)TRI_MIN_SPLIT_SPREAD);
    return std::llabs(z0 - z1) <= threshold && std::llabs(z1 - z2) <= threshold && std::llabs(z2 - z0) <= threshold;
}

TEST_F(TriFront, SplitterDividesANearTriangleUntilEveryPieceIsShallow) {
    RenderVertex v[3] = {vertex(0, 0, 5, 0, 0, 0x100000), vertex(-30, -20, 100, 0x40000, 0, 0x080000),
                         vertex(30, -20, 100, 0, 0x40000, 0x1F0000)};
    RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
    Raster_DrawTriangle(ptr, 5);
    ASSERT_GT(g_drawn.size(), 4u);
    double area = 0;
    bool original_front = faces_Eye(v[0], v[1], v[2]);
    ASSERT_EQ(original_front, winding(v[0], v[1], v[2]) <= 0);
    for (const Drawn& d : g_drawn) {
        EXPECT_TRUE(within_Spread(d));
        EXPECT_EQ(seen_Front(d), original_front);
        area += view_Area(d.p[0], d.p[1], d.p[2]);
    }
    // Nothing lost and nothing drawn twice: the pieces tile the triangle.
    EXPECT_NEAR(area, view_Area(v[0], v[1], v[2]), view_Area(v[0], v[1], v[2]) * 1e-4);
    // The texture coordinates and shades are carried on linearly: the
    // deepest pieces still span the whole range.
    int32_t umax = 0, smax = 0;
    for (const Drawn& d : g_drawn)
        for (const RenderVertex& p : d.p) {
            umax = std::max(umax, p.u);
            smax = std::max(smax, p.shade);
        }
    EXPECT_EQ(umax, 0x40000);
    EXPECT_EQ(smax, 0x1F0000);
}

TEST_F(TriFront, SplitterDropsPiecesOffTheWindow) {
    struct Row {
        const char* name;
        double x[3], y[3];
        bool any_drawn;
    } rows[] = {
        {"partly right of the window", {0.4, 40, 90}, {0, -20, 20}, true},
        {"wholly right of the window", {4.5, 90, 90}, {0, 0, 10}, false},
        {"wholly above the window", {0, -10, 10}, {4, 80, 80}, false},
        {"wholly below the window", {0, -10, 10}, {-4, -80, -80}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_drawn.clear();
        RenderVertex v[3] = {vertex(r.x[0], r.y[0], 5), vertex(r.x[1], r.y[1], 100), vertex(r.x[2], r.y[2], 100)};
        RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
        Raster_DrawTriangle(ptr, 5);
        EXPECT_EQ(!g_drawn.empty(), r.any_drawn);
        const ViewportRecord& w = Viewport;
        for (const Drawn& d : g_drawn) {
            bool right = true, left = true, above = true, below = true;
            for (const RenderVertex& p : d.p) {
                right &= p.screen_x > w.window_x1;
                left &= p.screen_x < w.window_x0;
                below &= p.screen_y > w.window_y1;
                above &= p.screen_y < w.window_y0;
            }
            EXPECT_FALSE(right || left || below || above);
            EXPECT_TRUE(within_Spread(d));
        }
    }
}

TEST_F(TriFront, SplitterEndsOnAGroundTriangleFromUnderTheEyeToTheFarPlane) {
    // The ground one unit below the eye, from just ahead of it to 3000
    // units: a great depth spread near the eye, the worst the splitter gets.
    Render.near_z = TRI_TERRAIN_NEAR_Z;
    RenderVertex v[3] = {vertex(0, -1, 0.3), vertex(-1500, -1, 3000), vertex(1500, -1, 3000)};
    RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
    Raster_DrawTriangle(ptr, 9);
    ASSERT_FALSE(g_drawn.empty());
    EXPECT_LT(g_drawn.size(), 20000u);
    for (const Drawn& d : g_drawn) EXPECT_TRUE(within_Spread(d));
}

// ---------------------------------------------------------------------------
// The shading decision of the final draw.

TEST_F(TriFront, ShadingFollowsTheVertexShades) {
    constexpr uint32_t kMaterialBits = 0x2000 | RASTER_KEY0;
    static uint8_t texels[16];
    struct Row {
        const char* name;
        uint32_t value;  // TRI_TEXTURED or a colour
        int32_t shade[3];
        uint32_t low_bits;  // expected
        uint32_t flat_level;
    } rows[] = {
        {"colour, one shade", 42, {0x0C0000, 0x0C0000, 0x0C0000}, RASTER_FLAT | RASTER_COLOUR, 12},
        {"colour, shades apart in the low four bits only", 42, {0x0C0000, 0x0C000F, 0x0C0007},
         RASTER_FLAT | RASTER_COLOUR, 12},
        {"colour at level 16", 42, {0x100000, 0x100000, 0x100000}, RASTER_FLAT | RASTER_COLOUR, 16},
        {"colour, shades differ", 42, {0x0C0000, 0x0C0010, 0x0C0000}, RASTER_GOURAUD | RASTER_COLOUR, 0},
        {"texture at level 16: drawn as it is", TRI_TEXTURED, {0x100000, 0x100000, 0x100000}, 0, 0},
        {"texture at level 15", TRI_TEXTURED, {0x0F0000, 0x0F0000, 0x0F0000}, RASTER_FLAT, 15},
        {"texture at 16 with low-bit noise", TRI_TEXTURED, {0x100003, 0x100000, 0x10000C}, 0, 0},
        {"texture, shades differ", TRI_TEXTURED, {0x100000, 0x0F0000, 0x100000}, RASTER_GOURAUD, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_drawn.clear();
        RenderVertex v[3] = {vertex(-10, 10, 100, 0, 0, r.shade[0]), vertex(0, -10, 100, 0, 0, r.shade[1]),
                             vertex(10, 10, 100, 0, 0, r.shade[2])};
        RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
        // Low bits of the last triangle must not survive; the material's stay.
        Raster.mode = kMaterialBits | RASTER_TEXTURED * (r.value == TRI_TEXTURED) | 7;
        Raster.flat_level = 0;
        TriInput.texture = (uintptr_t)texels;
        Raster_DrawTriangle(ptr, r.value);
        ASSERT_EQ(g_drawn.size(), 1u);
        const Drawn& d = g_drawn[0];
        EXPECT_EQ(d.mode & 7, r.low_bits);
        EXPECT_EQ(d.mode & ~7u, kMaterialBits | RASTER_TEXTURED * (r.value == TRI_TEXTURED));
        if (r.low_bits & RASTER_FLAT) {
            EXPECT_EQ(d.flat_level, r.flat_level);
        }
        EXPECT_EQ(d.texture, r.value == TRI_TEXTURED ? (uintptr_t)texels : (uintptr_t)r.value);
        // Vertex shades reach the rasteriser whole (it reads 16.16).
        for (int k = 0; k < 3; k++) EXPECT_EQ(d.p[k].shade, r.shade[k]);
        EXPECT_EQ(TriInput.solid, 0) << "the solid-colour flag is cleared on return";
    }
}

TEST_F(TriFront, AShadeBeyondTheTablesTakesTheLastLevel) {
    RenderVertex v[3] = {vertex(-10, 10, 100, 0, 0, 0x2A0000), vertex(0, -10, 100, 0, 0, 0x2A0000),
                         vertex(10, 10, 100, 0, 0, 0x2A0000)};
    RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
    Raster_DrawTriangle(ptr, 42);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].flat_level, 31u);
}

TEST_F(TriFront, NoFrameNoDrawing) {
    Viewport.frame = nullptr;
    RenderVertex v[3] = {vertex(-10, 10, 100), vertex(0, -10, 100), vertex(10, 10, 100)};
    RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
    Raster_DrawTriangle(ptr, 42);
    EXPECT_TRUE(g_drawn.empty());
}

// ---------------------------------------------------------------------------
// The ground's variant.

TEST_F(TriFront, GroundBeyondTheDetailDistanceTakesItsFlatColour) {
    static uint8_t tile[64];
    static uint8_t haze[8192], smoke[8192];
    SceneShades.other = haze;
    SceneShades.smoke = smoke;
    Render.detail_distance = fx(1000);
    struct Row {
        const char* name;
        double first_depth;
        int32_t detail;
        uint32_t value;
        bool flat_colour;
    } rows[] = {
        {"nearer than the detail distance", 800, fx(1000), TRI_TEXTURED, false},
        {"at the detail distance", 1000, fx(1000), TRI_TEXTURED, true},
        {"beyond it", 1200, fx(1000), TRI_TEXTURED, true},
        {"behind the eye counts as depth 0", -5, 0, TRI_TEXTURED, true},
        {"behind the eye with some detail", -5, fx(10), TRI_TEXTURED, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_drawn.clear();
        Render.detail_distance = r.detail;
        Render.near_z = 0x1000;
        RenderVertex v[3] = {vertex(-10, -10, r.first_depth), vertex(10, -10, 900), vertex(0, -10, 950)};
        // Terrain at depth: all three at least 19.5 away unless the first is
        // behind the eye.
        RenderVertex* ptrs[3] = {&v[0], &v[1], &v[2]};
        TerrainFace face{};
        face.fallback_colour = 77;
        face.texture = tile;
        for (int k = 0; k < 3; k++) face.vertices[k] = ptrs[k];
        const int32_t uv[6] = {0x200, 0x400, 0xFE00, 0x800, 0x4000, 0xFE00};
        for (int k = 0; k < 6; k++) face.uv[k] = uv[k];
        Raster.mode = 0x2008;
        Raster.tri_shade_table = nullptr;
        TriInput.texture = (uintptr_t)tile;
        TriInput.face = &face;
        Raster_DrawTerrainTriangle(&face, r.value);
        EXPECT_EQ(Raster.tri_shade_table, haze);
        ASSERT_FALSE(g_drawn.empty());
        for (const Drawn& d : g_drawn) {
            if (r.flat_colour) {
                EXPECT_EQ(d.texture, 77u);
                EXPECT_EQ(d.mode & RASTER_TEXTURED, 0u);
                EXPECT_NE(d.mode & RASTER_COLOUR, 0u);
            } else {
                EXPECT_EQ(d.texture, (uintptr_t)tile);
                EXPECT_EQ(d.mode & ~7u, 0x2008u);
            }
        }
        // The face's texture coordinates went into its vertices.
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(v[k].u, uv[2 * k]);
            EXPECT_EQ(v[k].v, uv[2 * k + 1]);
        }
        EXPECT_EQ(TriInput.solid, 0);
    }
}

TEST_F(TriFront, GroundNearTheEyeIsSplitWithItsOwnNearPlane) {
    RenderVertex v[3] = {vertex(0, -1, 2), vertex(-20, -1, 60), vertex(20, -1, 60)};
    RenderVertex* ptrs[3] = {&v[0], &v[1], &v[2]};
    TerrainFace face{};
    for (int k = 0; k < 3; k++) face.vertices[k] = ptrs[k];
    Render.near_z = 0x1000;
    Raster.mode = 0;
    Raster_DrawTerrainTriangle(&face, 12);
    EXPECT_EQ(Render.near_z, TRI_TERRAIN_NEAR_Z);
    EXPECT_GT(g_drawn.size(), 1u);
    for (const Drawn& d : g_drawn) EXPECT_EQ(d.texture, 12u);
}

// ---------------------------------------------------------------------------
// Face classification.

TEST_F(TriFront, ClassificationOnTheScreen) {
    struct Row {
        const char* name;
        double p[3][3];
        int want;
    } rows[] = {
        // Counter-clockwise on the screen (y down) is a front face.
        {"front", {{0, 1, 10}, {-1, -1, 10}, {1, -1, 10}}, TRI_FRONT},
        {"back", {{0, 1, 10}, {1, -1, 10}, {-1, -1, 10}}, TRI_BACK},
        {"edge on counts as front", {{0, 0, 10}, {1, 0, 10}, {2, 0, 10}}, TRI_FRONT},
        {"all behind the near plane", {{0, 1, -1}, {-1, -1, -1}, {1, -1, -1}}, TRI_CULLED},
        {"all left of the window", {{-50, 1, 10}, {-60, -1, 10}, {-40, -1, 10}}, TRI_CULLED},
        {"all right of the window", {{50, 1, 10}, {40, -1, 10}, {60, -1, 10}}, TRI_CULLED},
        {"all above the window", {{0, 50, 10}, {-1, 40, 10}, {1, 40, 10}}, TRI_CULLED},
        {"all below the window", {{0, -40, 10}, {-1, -50, 10}, {1, -50, 10}}, TRI_CULLED},
        {"across the window's left edge", {{-50, 1, 10}, {-60, -1, 10}, {0, -1, 10}}, TRI_FRONT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RenderVertex v[3];
        for (int k = 0; k < 3; k++) v[k] = vertex(r.p[k][0], r.p[k][1], r.p[k][2]);
        RenderVertex* ptr[3] = {&v[0], &v[1], &v[2]};
        EXPECT_EQ(Terrain_ClassifyTriangle(ptr), r.want);
    }
}

TEST_F(TriFront, ClassificationOfFacesCrossingTheNearPlaneAgreesWithTheScreen) {
    // A face in front of the eye is classified on the screen; the same
    // face with one corner moved behind the near plane (within its plane,
    // on the same side of the opposite edge) is classified from its view
    // positions, and must come out the same, for either winding.
    struct Plane {
        const char* name;
        double p[3][3];
        double moved[3];  // where corner 1 moves to
    } planes[] = {
        {"ground below", {{0, -1, 8}, {-2, -1, 4}, {2, -1, 4}}, {-2, -1, -3}},
        {"wall ahead, tilted", {{0, 2, 6}, {-2, -1, 3}, {2, -1, 3}}, {-6, -7, -3}},
        {"wall to the right", {{3, 0, 6}, {3, -1, 2}, {3, 1, 2}}, {3, -3, -2}},
    };
    for (const Plane& pl : planes) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(pl.name) + (reversed ? ", reversed" : ""));
            RenderVertex v[3], w[3];
            for (int k = 0; k < 3; k++) v[k] = w[k] = vertex(pl.p[k][0], pl.p[k][1], pl.p[k][2]);
            w[1] = vertex(pl.moved[0], pl.moved[1], pl.moved[2]);
            if (reversed) {
                std::swap(v[1], v[2]);
                std::swap(w[1], w[2]);
            }
            ASSERT_EQ(faces_Eye(v[0], v[1], v[2]), faces_Eye(w[0], w[1], w[2])) << "the fixture keeps the winding";
            RenderVertex* pv[3] = {&v[0], &v[1], &v[2]};
            RenderVertex* pw[3] = {&w[0], &w[1], &w[2]};
            int on_screen = Terrain_ClassifyTriangle(pv);
            ASSERT_NE(on_screen, TRI_CULLED);
            EXPECT_EQ(on_screen, faces_Eye(v[0], v[1], v[2]) ? TRI_FRONT : TRI_BACK);
            ASSERT_LT(std::min({w[0].view_z, w[1].view_z, w[2].view_z}), Render.near_z);
            EXPECT_EQ(Terrain_ClassifyTriangle(pw), on_screen);
        }
    }
}

// ---------------------------------------------------------------------------
// Start-up and viewport set-up.

TEST_F(TriFront, StartUpRestoresRoundingAndTheConversionConstants) {
    std::fesetround(FE_UPWARD);
    Render.inv_65536 = Render.inv_128 = 0;
    Raster_InitFpuConstants();
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(Render.inv_65536, 1.0 / 65536.0);
    EXPECT_EQ(Render.inv_128, 1.0 / 128.0);
}

}  // namespace
