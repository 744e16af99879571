// Object drawing, seen through what reaches the triangle front end's fill
// hook: the level of detail by distance, the view-volume tests, lighting
// and distance shading, the painter's order of faces, multi-part
// placement, light points and ground shadows.
#include "render/model.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/math/math3d.h"
#include "engine/math/sortlist.h"
#include "engine/system/app.h"
#include "render/camera.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/stars.h"
#include "render/terrain.h"
#include "render/tri.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/object.h"

namespace {

int32_t fx(double units) { return (int32_t)std::lround(units * 65536.0); }
double units(int32_t v) { return v / 65536.0; }
int32_t degrees(double d) { return (int32_t)std::lround(d / 360.0 * 0x2000000); }

struct Drawn {
    RenderVertex p[3];
    uintptr_t texture;
    uint32_t mode;
    uint8_t flip;
    uint32_t jitter;
    const uint8_t* shades;
};
std::vector<Drawn> g_drawn;

void capture(const RenderVertex* a, const RenderVertex* b, const RenderVertex* c, uint8_t*, uintptr_t texture) {
    g_drawn.push_back(
        Drawn{{*a, *b, *c}, texture, Raster.mode, Raster.orientation_flip, Raster.jitter_level, Raster.tri_shade_table});
}

std::vector<uintptr_t> drawn_Colours() {
    std::vector<uintptr_t> out;
    for (const Drawn& d : g_drawn) out.push_back(d.texture);
    return out;
}

// A mesh built in memory, in the drawer's axes (x right, y up, z forward),
// model units (drawn at half size).
struct TestMesh {
    std::array<ModelMaterial, 8> mat{};
    std::array<RenderVertex, 64> vert{};
    std::array<ModelFace, 32> face{};
    std::array<ModelNormal, 64> norm{};
    std::array<ModelVector, 8> vec{};
    ModelMesh mesh{};

    uint32_t material(uint8_t colour, uint16_t flags = 0, uint8_t back = 0) {
        ModelMaterial& m = mat[mesh.material_count];
        m = ModelMaterial{};
        m.colour = colour;
        m.flags = flags;
        m.back_face = back;
        return mesh.material_count++;
    }
    uint32_t vertex(double x, double y, double z) {
        RenderVertex& v = vert[mesh.vertex_count];
        v = RenderVertex{};
        v.model_x = fx(x);
        v.model_y = fx(y);
        v.model_z = fx(z);
        return mesh.vertex_count++;
    }
    uint32_t normal(int32_t x, int32_t y, int32_t z) {
        norm[mesh.normal_count] = ModelNormal{x, y, z, {0, 0, 0, 0}};
        return mesh.normal_count++;
    }
    // A face over three vertices; every corner with the same normal.
    void add_Face(uint32_t m, uint32_t a, uint32_t b, uint32_t c, int32_t n = -1) {
        ModelFace& f = face[mesh.face_count++];
        f = ModelFace{};
        f.material = &mat[m];
        f.vertices[0] = &vert[a];
        f.vertices[1] = &vert[b];
        f.vertices[2] = &vert[c];
        for (int k = 0; k < 3; k++) f.normals[k] = n >= 0 ? &norm[n] : nullptr;
    }
    // A triangle across the view at model depth z (the camera looks along
    // +z), turned toward the eye unless reversed, its normal toward the eye.
    void triangle(uint32_t m, double x, double y, double z, double s, bool reversed = false) {
        uint32_t top = vertex(x, y + s, z), left = vertex(x - s, y - s, z), right = vertex(x + s, y - s, z);
        int32_t n = (int32_t)normal(0, 0, reversed ? 0x8000 : -0x8000);
        if (reversed) add_Face(m, top, right, left, n);
        else add_Face(m, top, left, right, n);
    }
    void vector(double x, double y, double z) { vec[mesh.vector_count++] = ModelVector{fx(x), fx(y), fx(z)}; }
    ModelMesh* done(double radius) {
        mesh.radius = fx(radius);
        mesh.materials = mat.data();
        mesh.vertices = vert.data();
        mesh.faces = face.data();
        mesh.normals = mesh.normal_count ? norm.data() : nullptr;
        mesh.vectors = vec.data();
        return &mesh;
    }
};

struct TestModel {
    std::array<TestMesh, 6> meshes;
    std::array<std::array<ModelPart, 6>, 4> parts{};
    std::array<PakObject, 4> lods{};
    PakModel model{};
    // A level of detail made of the meshes given, the first the root.
    ModelPart* lod(double switch_distance, std::initializer_list<int> mesh_indices, double radius = 4) {
        uint32_t i = model.object_count++;
        lods[i].switch_distance = (uint32_t)fx(switch_distance);
        lods[i].parts = parts[i].data();
        for (int m : mesh_indices) {
            ModelPart& p = parts[i][lods[i].part_count++];
            p = ModelPart{};
            p.mesh = meshes[m].done(radius);
        }
        model.objects = lods.data();
        return parts[i].data();
    }
};

struct ObjectDrawing : testing::Test {
    std::vector<uint8_t> frame = std::vector<uint8_t>(640 * 480);
    std::vector<uint8_t> ground = std::vector<uint8_t>(TERRAIN_MAP_BYTES);
    uint8_t smoke[8192] = {}, haze[8192] = {};
    LevelSelectRecord level_select{};
    DCB object{};
    // The shared records, as other tests left them: given back afterwards.
    RenderState saved_render{};
    ViewportRecord saved_viewport{};
    RasterState saved_raster{};
    SceneShadesRecord saved_shades{};
    GlareState saved_glare{};
    uint8_t* saved_height_map = nullptr;

    void SetUp() override {
        saved_render = Render;
        saved_viewport = Viewport;
        saved_raster = Raster;
        saved_shades = SceneShades;
        saved_glare = Glare;
        saved_height_map = Terrain.height_map;
        Terrain.height_map = nullptr;
        level_select = LevelSelect;
        LevelSelect = LevelSelectRecord{};
        Render = RenderState{};
        Raster_InitFpuConstants();
        SceneShades.smoke = smoke;
        SceneShades.other = haze;
        viewport_Set(0, 0, 640, 480, 640, 480);
        Viewport.frame = frame.data();
        Camera_SetViewAngles(0, 0, 0);
        Render.view_param = 0x4000;
        Raster.orientation_flip = 0;
        Raster.jitter_level = 0;
        Glare_Init();
        Object_InitLight();
        TriCalls.fill = capture;
        g_drawn.clear();
        object = DCB{};
        object.scale = 0x10000;
    }
    void TearDown() override {
        TriCalls.fill = Raster_FillTriangle;
        TriInput = TriInputState{};
        Terrain.height_map = saved_height_map;
        LevelSelect = level_select;
        Render = saved_render;
        Viewport = saved_viewport;
        Raster = saved_raster;
        SceneShades = saved_shades;
        Glare = saved_glare;
    }
    // The object at a world position (units), the eye at the origin
    // looking along +z, put in view space and drawn.
    void place(double x, double y, double z) {
        object.position[0] = fx(x);
        object.position[1] = fx(y);
        object.position[2] = fx(z);
        Camera_UseInverseRotation();
        Object_ToViewSpace(&object);
    }
    void draw(const TestModel& m) {
        object.shape = &m.model;
        g_drawn.clear();
        Object_Draw(&object);
    }
};

// ---------------------------------------------------------------------------
// Level of detail.

TEST_F(ObjectDrawing, LevelOfDetailByDistance) {
    auto m = std::make_unique<TestModel>();
    for (int i = 0; i < 3; i++) m->meshes[i].triangle(m->meshes[i].material((uint8_t)(10 + i)), 0, 0, 0, 1);
    m->lod(100, {0});
    m->lod(400, {1});
    m->lod(1600, {2});
    struct Row {
        double distance;
        int lod;
    } rows[] = {{20, 0}, {100, 0}, {100 + 1 / 65536.0, 1}, {400, 1}, {1000, 2}, {1600, 2}, {1600 + 1 / 65536.0, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.distance);
        place(0, 0, r.distance);
        object.shape = &m->model;
        EXPECT_EQ(Object_ChooseDetail(&object), r.lod);
        draw(*m);
        if (r.lod < 0) {
            EXPECT_TRUE(g_drawn.empty());
        } else {
            ASSERT_EQ(g_drawn.size(), 1u);
            EXPECT_EQ(g_drawn[0].texture, (uintptr_t)(10 + r.lod));
        }
    }
    object.shape = nullptr;
    EXPECT_EQ(Object_ChooseDetail(&object), -1);
}

// ---------------------------------------------------------------------------
// Size on the screen.

// A square card 20 units across (model units, drawn at half size) 400
// units ahead: its size on the screen follows the draw scale; a card drawn
// facing the camera stands level with the horizon under a rolled view (its
// corners turned back by the roll); and the sizes hold whether or not the
// render state's constants were set up before.
TEST_F(ObjectDrawing, CardsKeepTheirSizeOnTheScreen) {
    auto m = std::make_unique<TestModel>();
    TestMesh& t = m->meshes[0];
    const uint32_t mat = t.material(9, MODEL_MAT_DOUBLE_SIDED);
    const uint32_t a = t.vertex(-10, 10, 0), b = t.vertex(10, 10, 0), c = t.vertex(10, -10, 0), d = t.vertex(-10, -10, 0);
    t.add_Face(mat, a, d, c);
    t.add_Face(mat, a, c, b);
    m->lod(60000, {0}, 15);
    const double turned = std::cos(M_PI / 6) + std::sin(M_PI / 6);  // a square's box turned 30 degrees
    struct Case {
        const char* what;
        uint8_t flags;
        double scale, roll;
        bool constants;
        double units;  // the box across, in view units
    } cases[] = {
        {"plain", 0, 1, 0, true, 10},
        {"scaled up six times", OBJECT_SCALED, 6, 0, true, 60 * 2},
        {"facing the camera, scaled", OBJECT_FACES_CAMERA | OBJECT_SCALED, 6, 0, true, 120},
        {"facing a rolled camera", OBJECT_FACES_CAMERA | OBJECT_SCALED, 6, 30, true, 120 * turned},
        {"before the constants are set", OBJECT_FACES_CAMERA | OBJECT_SCALED, 6, 0, false, 120},
        {"plain, before the constants", 0, 1, 0, false, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.constants) Raster_InitFpuConstants();
        else Render.inv_65536 = Render.inv_128 = 0;
        object.flags = k.flags;
        object.scale = fx(k.scale * 2);
        Camera_SetViewAngles(0, 0, degrees(k.roll));
        place(0, 0, 400);
        draw(*m);
        ASSERT_EQ(g_drawn.size(), 2u);
        const double width = k.units * Viewport.focal / 400;
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (const Drawn& dr : g_drawn)
            for (const RenderVertex& v : dr.p) {
                x0 = std::min(x0, v.screen_x / 128.0), x1 = std::max(x1, v.screen_x / 128.0);
                y0 = std::min(y0, v.screen_y / 128.0), y1 = std::max(y1, v.screen_y / 128.0);
            }
        EXPECT_NEAR(x1 - x0, width, 1.0);
        EXPECT_NEAR(y1 - y0, width, 1.0);
        EXPECT_NEAR((x0 + x1) / 2, 320, 1.0);
        EXPECT_NEAR((y0 + y1) / 2, 240, 1.0);
    }
    Raster_InitFpuConstants();
}

// ---------------------------------------------------------------------------
// The view volume.

TEST_F(ObjectDrawing, FrustumOutcodes) {
    // r1 = 9r/8 sideways; y counts 5/4 and r2 = 5 r1 / 4 up and down.
    struct Row {
        const char* name;
        double x, y, z, r;
        uint32_t want;
    } rows[] = {
        {"ahead", 0, 0, 100, 1, 0},
        {"right edge, touching", 100 + 9, 0, 100, 8, 0},
        {"right edge, out", 100 + 9 + 0.01, 0, 100, 8, MODEL_OUT_RIGHT},
        {"left edge, touching", -109, 0, 100, 8, 0},
        {"left edge, out", -109.01, 0, 100, 8, MODEL_OUT_LEFT},
        {"top, touching", 0, (100 + 11.25) * 4 / 5, 100, 8, 0},
        {"top, out", 0, (100 + 11.25) * 4 / 5 + 0.01, 100, 8, MODEL_OUT_TOP},
        {"bottom, out", 0, -(100 + 11.25) * 4 / 5 - 0.01, 100, 8, MODEL_OUT_BOTTOM},
        {"right wins over top", 200, 200, 100, 1, MODEL_OUT_RIGHT},
        {"behind and to the left", -1, 0, -10, 1, MODEL_OUT_LEFT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Object_FrustumOutcode(fx(r.x), fx(r.y), fx(r.z), fx(r.r)), r.want);
    }
}

TEST_F(ObjectDrawing, VisibilityOfTheSphere) {
    TestMesh mesh;
    mesh.done(2);
    struct Row {
        const char* name;
        int32_t x, z;  // view, 16.16
        uint8_t flags;
        bool visible;
    } rows[] = {
        {"reaches 1/16 ahead", 0, 0x1000 - fx(2), 0, true},
        {"short of 1/16", 0, 0x1000 - fx(2) - 1, 0, false},
        {"just short of 3584", 0, fx(3584) - fx(2) - 1, 0, true},
        {"reaches 3584", 0, fx(3584) - fx(2), 0, false},
        {"far off to the right", fx(500), fx(100), 0, false},
        {"off to the right without the view test", fx(500), fx(100), OBJECT_NO_VIEW_TEST, true},
        {"beyond 3584 without the view test", 0, fx(3600), OBJECT_NO_VIEW_TEST, false},
        {"behind without the view test", 0, -fx(10), OBJECT_NO_VIEW_TEST, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        object.view_pos[0] = r.x;
        object.view_pos[1] = 0;
        object.view_pos[2] = r.z;
        object.flags = r.flags;
        EXPECT_EQ(Object_IsVisible(&object, &mesh.mesh), r.visible);
    }
}

TEST_F(ObjectDrawing, ObjectsOutsideTheViewOrFlaggedAreNotDrawn) {
    auto m = std::make_unique<TestModel>();
    m->meshes[0].triangle(m->meshes[0].material(5), 0, 0, 0, 1);
    m->lod(5000, {0}, 2);
    struct Row {
        const char* name;
        double x, z;
        uint8_t flags;
        size_t drawn;
    } rows[] = {
        {"ahead", 0, 50, 0, 1},
        {"not drawn flag", 0, 50, OBJECT_NOT_DRAWN, 0},
        {"beside the view", 300, 50, 0, 0},
        {"behind the eye", 0, -50, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        object.flags = r.flags;
        place(r.x, 0, r.z);
        draw(*m);
        EXPECT_EQ(g_drawn.size(), r.drawn);
    }
}

// ---------------------------------------------------------------------------
// Shading.

TEST_F(ObjectDrawing, FarObjectsAreShadedByDepth) {
    TestMesh mesh;
    for (int i = 0; i < 8; i++) mesh.vertex(0, 0, 0);
    mesh.done(1);
    struct Row {
        double depth;
        int32_t offset;
        int32_t shade;
    } rows[] = {
        {-10, 0, 0x108000},   {100, 0, 0x108000},
        {2048, 0, 0x108000},  // level 16.0 raised to the least, 16.5
        {2112, 0, 0x110000},  {2112, 0x8000, 0x118000}, {2400, 0, 0x158000},
        {3008, 0, 0x1F0000},  {3500, 0, 0x1F0000},      {2112, -0x20000, 0x108000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.depth);
        Render.shade_offset = r.offset;
        mesh.vert[0].view_z = fx(r.depth);
        Raster.tri_shade_table = nullptr;
        Object_ShadeByDistance(&mesh.mesh);
        EXPECT_EQ(mesh.vert[0].shade, r.shade);
        EXPECT_EQ(Raster.tri_shade_table, haze);
    }
}

// The world direction of a half-unit vector at a heading (about y).
Vec3 heading_Vector(double deg) {
    SinCosSet set;
    Math_SinCos3(degrees(deg), 0, 0, &set);
    Math_SetRotation(&set);
    Vec3 v = {0, 0, 0x8000};
    Math_RotateY(&v, &v);
    return v;
}

TEST_F(ObjectDrawing, DiffuseLightInTheObjectsFrame) {
    // The object's normal points along its nose (model +z); the object is
    // turned 30 degrees. Light from the world heading given: the diffuse
    // term is 40 + 128 cos(angle between the light and the turned normal),
    // never below 40 nor above 120.
    TestMesh mesh;
    int32_t n = (int32_t)mesh.normal(0, 0, 0x8000);
    uint32_t mat = mesh.material(1);
    mesh.vertex(0, 0, 0);
    mesh.done(1);
    struct Row {
        double light_heading;
        bool back;
        int32_t diffuse;
    } rows[] = {
        {30, false, 120},  // straight on: 168, capped
        {90, false, 104},  // 60 degrees: 40 + 64
        {150, false, 40},  // 120 degrees: below the floor
        {210, false, 40},  // from behind
        {210, true, 120},  // a back face takes the other side
        {90, true, 40},
    };
    object.yaw = degrees(30);
    place(0, 0, 100);
    ModelDraw.object = &object;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.light_heading);
        ModelLight = heading_Vector(r.light_heading);
        Object_PrepareLighting(&mesh.mesh);
        EXPECT_EQ(Raster.tri_shade_table, smoke);
        Object_ShadeVertex(&mesh.vert[0], &mesh.norm[n], &mesh.mat[mat], r.back);
        EXPECT_NEAR(mesh.vert[0].shade, r.diffuse * 8192, 8192) << "diffuse " << mesh.vert[0].shade / 8192.0;
    }
}

TEST_F(ObjectDrawing, TheSunLightsWhatFacesIt) {
    // The sun overhead: a face turned up is lit to the cap, one turned down
    // gets the floor.
    Glare.sun_offset[0] = Glare.sun_offset[2] = 0;
    Glare.sun_offset[1] = fx(1024);
    Object_InitLight();
    TestMesh mesh;
    int32_t up = (int32_t)mesh.normal(0, 0x8000, 0), down = (int32_t)mesh.normal(0, -0x8000, 0);
    uint32_t mat = mesh.material(1);
    mesh.vertex(0, 0, 0);
    mesh.done(1);
    place(0, -50, 100);
    ModelDraw.object = &object;
    Object_PrepareLighting(&mesh.mesh);
    Object_ShadeVertex(&mesh.vert[0], &mesh.norm[up], &mesh.mat[mat], false);
    EXPECT_EQ(mesh.vert[0].shade, 120 * 8192);
    Object_ShadeVertex(&mesh.vert[0], &mesh.norm[down], &mesh.mat[mat], false);
    EXPECT_EQ(mesh.vert[0].shade, 40 * 8192);
}

TEST_F(ObjectDrawing, VertexShadeRules) {
    // Light and eye straight along the normal, the overflow case of a unit
    // normal against the half-unit vectors.
    struct Row {
        const char* name;
        int32_t normal_z;  // the normal along +z
        double light_heading;
        uint8_t fixed, gain, power;
        uint16_t flags;
        int32_t model_offset;
        int32_t shade;
    } rows[] = {
        {"unit normal into the light: capped at 120", 0x10000, 0, 0, 0, 0, 0, 0, 120 * 8192},
        {"facing away: the floor 40", 0x8000, 180, 0, 0, 0, 0, 0, 40 * 8192},
        {"the model shade offset is added", 0x8000, 180, 0, 0, 0, 0, 0x18000, 40 * 8192 + 0x18000},
        {"fixed shade 128 is level 16", 0x8000, 180, 128, 0, 0, 0, 0x18000, 0x100000 + 0x18000},
        {"fixed shade without the offset", 0x8000, 180, 128, 0, 0, MODEL_MAT_FIXED_NO_OFFSET, 0x18000, 0x100000},
        {"fixed shade raised to level 1", 0x8000, 180, 2, 0, 0, 0, 0, 0x10000},
        {"highlight, first power, gain 8", 0x8000, 180, 0, 8, 1, 0, 0, (40 + 129) * 8192},
        {"highlight, second power, gain 8", 0x8000, 180, 0, 8, 2, 0, 0, (40 + 128) * 8192},
        {"highlight, fourth power, gain 9: 40 + 256 is past level 31", 0x8000, 180, 0, 9, 3, 0, 0, 0x1F0000},
        {"highlight gain without a power adds nothing", 0x8000, 180, 0, 8, 0, 0, 0, 40 * 8192},
        {"a power past the three adds nothing", 0x8000, 180, 0, 8, 7, 0, 0, 40 * 8192},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestMesh mesh;
        int32_t n = (int32_t)mesh.normal(0, 0, r.normal_z);
        uint32_t mat = mesh.material(1, r.flags);
        mesh.mat[mat].fixed_shade = r.fixed;
        mesh.mat[mat].highlight_gain = r.gain;
        mesh.mat[mat].highlight_power = r.power;
        mesh.vertex(0, 0, 0);
        mesh.done(1);
        // The eye straight ahead of the object's nose.
        object.yaw = degrees(180);
        place(0, 0, 100);
        ModelDraw.object = &object;
        ModelLight = heading_Vector(r.light_heading + 180);
        Render.model_shade_offset = r.model_offset;
        Object_PrepareLighting(&mesh.mesh);
        Object_ShadeVertex(&mesh.vert[0], &mesh.norm[n], &mesh.mat[mat], false);
        EXPECT_EQ(mesh.vert[0].shade, r.shade) << mesh.vert[0].shade / 8192.0;
    }
}

TEST_F(ObjectDrawing, NearObjectsAreLitFarObjectsHazed) {
    auto m = std::make_unique<TestModel>();
    m->meshes[0].triangle(m->meshes[0].material(5), 0, 0, 0, 4);
    m->lod(4000, {0}, 4);
    ModelLight = Vec3{0, 0, -0x8000};  // toward the eye: the face is lit
    place(0, 0, 200);
    draw(*m);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].shades, smoke);
    for (const RenderVertex& p : g_drawn[0].p) EXPECT_EQ(p.shade, 120 * 8192);
    EXPECT_EQ(Raster.tri_shade_table, haze) << "the haze table afterwards";
    place(0, 0, 2400);
    draw(*m);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].shades, haze);
    for (const RenderVertex& p : g_drawn[0].p) EXPECT_NEAR(p.shade, 0x158000, 0x100);
}

// ---------------------------------------------------------------------------
// Painter's order.

TEST_F(ObjectDrawing, FacesAreDrawnFarFirstByTheirKeys) {
    // Face A at depths 100, 100, 400 (sum 600, nearest 100, farthest 400),
    // face B at 150, 250, 250 (650, 150, 250). The material's sort flag
    // counts three times the nearest or the farthest depth instead.
    constexpr uint16_t N = MODEL_MAT_SORT_NEAR, F = MODEL_MAT_SORT_FAR;
    struct Row {
        const char* name;
        uint16_t a_flags, b_flags;
        std::vector<uintptr_t> order;
    } rows[] = {
        {"sums: B 650 before A 600", 0, 0, {20, 10}},
        {"A by its farthest: 1200", F, 0, {10, 20}},
        {"B by its nearest: 450", 0, N, {10, 20}},
        {"A nearest 300, B farthest 750", N, F, {20, 10}},
        {"both by their farthest: 1200, 750", F, F, {10, 20}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = std::make_unique<TestModel>();
        TestMesh& mesh = m->meshes[0];
        uint32_t a = mesh.material(10, r.a_flags), b = mesh.material(20, r.b_flags);
        // View depth = 1000 + model z / 2.
        uint32_t a0 = mesh.vertex(-4, 4, -1800), a1 = mesh.vertex(-4, -4, -1800), a2 = mesh.vertex(4, -4, -1200);
        mesh.add_Face(a, a0, a1, a2);
        uint32_t b0 = mesh.vertex(6, 4, -1700), b1 = mesh.vertex(6, -4, -1500), b2 = mesh.vertex(14, -4, -1500);
        mesh.add_Face(b, b0, b1, b2);
        m->lod(4000, {0}, 1000);
        object.flags = OBJECT_NO_VIEW_TEST;
        place(0, 0, 1000);
        draw(*m);
        EXPECT_EQ(drawn_Colours(), r.order);
    }
}

TEST_F(ObjectDrawing, BackFaces) {
    // Seen from behind: a one-sided face is not drawn, a double-sided one is
    // drawn with the orientation flip, and one whose material marks a back
    // material takes the next material for it.
    struct Row {
        const char* name;
        uint16_t flags;
        uint8_t back;
        std::vector<uintptr_t> colours;
    } rows[] = {
        {"one-sided", 0, 0, {}},
        {"double-sided", MODEL_MAT_DOUBLE_SIDED, 0, {30}},
        {"double-sided with a back material", MODEL_MAT_DOUBLE_SIDED, PAK_BACK_NEXT, {31}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = std::make_unique<TestModel>();
        TestMesh& mesh = m->meshes[0];
        uint32_t front = mesh.material(30, r.flags, r.back);
        mesh.material(31, r.flags);
        mesh.triangle(front, 0, 0, 0, 2, true);
        m->lod(4000, {0});
        place(0, 0, 100);
        draw(*m);
        EXPECT_EQ(drawn_Colours(), r.colours);
        for (const Drawn& d : g_drawn) EXPECT_EQ(d.flip, 1);
        EXPECT_EQ(Raster.orientation_flip, 0) << "the flip is cleared after the face";
    }
}

TEST_F(ObjectDrawing, AnimationFramesPickTheirMaterial) {
    auto m = std::make_unique<TestModel>();
    TestMesh& mesh = m->meshes[0];
    uint32_t first = mesh.material(40);
    mesh.mat[first].frames = 4;
    for (uint8_t c = 41; c < 44; c++) mesh.material(c);
    mesh.triangle(first, 0, 0, 0, 2);
    m->lod(4000, {0});
    place(0, 0, 100);
    for (uint8_t frame : {0, 1, 3, 6}) {
        SCOPED_TRACE(frame);
        object.frame = frame;
        draw(*m);
        EXPECT_EQ(drawn_Colours(), std::vector<uintptr_t>{(uintptr_t)(40 + (frame & 3))});
    }
}

// ---------------------------------------------------------------------------
// Multi-part models.

ModelPart* two_Part_Model(TestModel& m) {
    // Root: a triangle at the origin and two attachment points.
    m.meshes[0].triangle(m.meshes[0].material(50), 0, 0, 0, 1);
    m.meshes[0].vector(10, 0, 0);
    m.meshes[0].vector(0, 8, 0);
    // Parts: one vertex of a triangle at their own origin.
    for (int i = 1; i <= 2; i++) {
        TestMesh& mesh = m.meshes[i];
        uint32_t c = mesh.material((uint8_t)(50 + i));
        uint32_t a = mesh.vertex(0, 0, 0), b = mesh.vertex(-1, -2, 0), d = mesh.vertex(1, -2, 0);
        mesh.add_Face(c, a, b, d);
    }
    return m.lod(4000, {0, 1, 2});
}

const Drawn* drawn_Colour(uintptr_t colour) {
    for (const Drawn& d : g_drawn)
        if (d.texture == colour) return &d;
    return nullptr;
}

TEST_F(ObjectDrawing, PartsSitAtTheRootsAttachmentPoints) {
    auto m = std::make_unique<TestModel>();
    ModelPart* parts = two_Part_Model(*m);
    parts[1].jitter = 3;
    // Part 2 turned a quarter turn about z (roll): its (1, -2) corner goes
    // to (2, 1).
    parts[2].roll = degrees(90);
    object.yaw = 0;
    place(5, 2, 100);
    draw(*m);
    ASSERT_EQ(g_drawn.size(), 3u);
    const Drawn* p1 = drawn_Colour(51);
    const Drawn* p2 = drawn_Colour(52);
    ASSERT_TRUE(p1 && p2);
    // At half size: part 1 at the root's (10, 0, 0), part 2 at (0, 8, 0).
    // (The rotations' sines and cosines stop one unit short of 1.0: a few
    // 1/65536 parts are lost on the way.)
    constexpr double kNear = 0.01;
    EXPECT_NEAR(units(p1->p[0].view_x), 5 + 5, kNear);
    EXPECT_NEAR(units(p1->p[0].view_y), 2, kNear);
    EXPECT_NEAR(units(p1->p[0].view_z), 100, kNear);
    EXPECT_EQ(p1->jitter, 3u) << "each face keeps its part's jitter level";
    EXPECT_NEAR(units(p2->p[0].view_x), 5, kNear);
    EXPECT_NEAR(units(p2->p[0].view_y), 2 + 4, kNear);
    EXPECT_NEAR(units(p2->p[2].view_x), 5 + 1, kNear);
    EXPECT_NEAR(units(p2->p[2].view_y), 2 + 4 + 0.5, kNear);
    EXPECT_EQ(Raster.jitter_level, 0u);
}

TEST_F(ObjectDrawing, AttachmentPointsTurnWithTheObject) {
    auto m = std::make_unique<TestModel>();
    two_Part_Model(*m);
    object.yaw = degrees(90);
    place(0, 0, 100);
    draw(*m);
    const Drawn* p1 = drawn_Colour(51);
    ASSERT_TRUE(p1);
    // The root's (10, 0, 0) point, turned a quarter turn about y, lies 5
    // units along z one way or the other; it stays level and centred.
    EXPECT_NEAR(std::fabs(units(p1->p[0].view_z) - 100), 5, 0.01);
    EXPECT_NEAR(units(p1->p[0].view_x), 0, 0.01);
    EXPECT_NEAR(units(p1->p[0].view_y), 0, 0.01);
}

TEST_F(ObjectDrawing, PartFlagsHideOrKeepFaces) {
    struct Row {
        const char* name;
        uint8_t part2_flags;
        uint32_t time_of_day;
        std::vector<uintptr_t> colours;  // sorted
    } rows[] = {
        {"all shown", 0, 0, {50, 51, 52}},
        {"hidden", MODEL_PART_HIDDEN, 0, {50, 51}},
        {"faces not drawn", MODEL_PART_NOT_DRAWN, 0, {50, 51}},
        {"not by day, at day", MODEL_PART_NOT_AT_DAY, 0, {50, 51}},
        {"not by day, at dusk", MODEL_PART_NOT_AT_DAY, 1, {50, 51, 52}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = std::make_unique<TestModel>();
        ModelPart* parts = two_Part_Model(*m);
        parts[2].flags = r.part2_flags;
        LevelSelect.time_of_day = r.time_of_day;
        place(0, 0, 100);
        draw(*m);
        std::vector<uintptr_t> got = drawn_Colours();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, r.colours);
    }
}

DCB* g_animated = nullptr;
ModelPart* g_anim_parts = nullptr;
uint32_t g_anim_lod = 99, g_anim_last = 99;
void hide_Part_One(DCB* object) {
    g_animated = object;
    g_anim_parts = ModelDraw.anim_parts;
    g_anim_lod = ModelDraw.anim_lod;
    g_anim_last = ModelDraw.anim_last;
    ModelDraw.anim_parts[1].flags |= MODEL_PART_HIDDEN;
}

TEST_F(ObjectDrawing, PartAnimationRunsBeforeThePartsArePlaced) {
    auto m = std::make_unique<TestModel>();
    ModelPart* parts = two_Part_Model(*m);
    object.part_anim = hide_Part_One;
    place(0, 0, 100);
    draw(*m);
    EXPECT_EQ(g_animated, &object);
    EXPECT_EQ(g_anim_parts, parts);
    EXPECT_EQ(g_anim_lod, 0u);
    EXPECT_EQ(g_anim_last, 2u);
    std::vector<uintptr_t> got = drawn_Colours();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<uintptr_t>{50, 52}));
}

// ---------------------------------------------------------------------------
// Light points.

TEST_F(ObjectDrawing, LightPointsAreWrittenIntoTheFrame) {
    struct Row {
        const char* name;
        uint8_t flags;
        uint32_t night;
        bool shown;
    } rows[] = {
        {"lights", MODEL_PART_LIGHTS, 0, true},
        {"night lights by day", MODEL_PART_LIGHTS | MODEL_PART_LIGHTS_NIGHT, 0, false},
        {"night lights at night", MODEL_PART_LIGHTS | MODEL_PART_LIGHTS_NIGHT, 1, true},
        {"no lights", 0, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = std::make_unique<TestModel>();
        TestMesh& mesh = m->meshes[0];
        mesh.vertex(0, 0, 0);
        mesh.vertex(40, 0, 0);
        mesh.vertex(4000, 0, 0);  // off the screen
        ModelPart* part = m->lod(4000, {0});
        part->flags = r.flags;
        part->colour = 99;
        LevelSelect.night = r.night;
        std::fill(frame.begin(), frame.end(), 0);
        place(0, 0, 100);
        draw(*m);
        size_t lit = (size_t)std::count(frame.begin(), frame.end(), 99);
        EXPECT_EQ(lit, r.shown ? 2u : 0u);
        if (r.shown) {
            // The vertex ahead lands on the view centre.
            EXPECT_EQ(frame[(size_t)(Viewport.centre_y >> 7) * 640 + (Viewport.centre_x >> 7)], 99);
        }
    }
}

// ---------------------------------------------------------------------------
// Shadows.

// The view pitch that looks down at half the horizontal distance.
const int32_t kLookDown = -degrees(26.565);

TEST_F(ObjectDrawing, AircraftLowOverTheGroundGetAShadow) {
    std::fill(ground.begin(), ground.end(), 10);  // the ground at 40 units
    Terrain.height_map = ground.data();
    auto m = std::make_unique<TestModel>();
    m->meshes[0].triangle(m->meshes[0].material(60), 0, 0, 0, 4);
    // The shadow's level of detail: flat, seen from above.
    TestMesh& flat = m->meshes[1];
    uint32_t c = flat.material(61);
    uint32_t a = flat.vertex(0, 0, 4), b = flat.vertex(-4, 0, -4), d = flat.vertex(4, 0, -4);
    flat.add_Face(c, a, b, d);
    flat.add_Face(c, a, d, b);
    m->lod(600, {0}, 4);
    m->lod(700, {1}, 4);
    struct Row {
        const char* name;
        double height;
        double back;  // the eye this far behind and half as far above
        std::vector<uintptr_t> colours;
    } rows[] = {
        {"199 units above the ground", 199 - 1 / 65536.0, 500, {61, 60}},
        {"200 units above", 200, 500, {60}},
        {"beyond its last level of detail", 20, 1000, {61}},
    };
    object.shape = &m->model;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The eye above and behind the aircraft, looking down on it.
        Render.eye[0] = 0;
        Render.eye[1] = fx(40 + r.height + r.back / 2);
        Render.eye[2] = fx(1000 - r.back);
        Camera_SetViewAngles(0, kLookDown, 0);
        object.position[0] = 0;
        object.position[1] = fx(40 + r.height);
        object.position[2] = fx(1000);
        int32_t height = object.position[1];
        g_drawn.clear();
        Camera_UseInverseRotation();
        Player_DrawAircraft(&object);
        EXPECT_EQ(object.position[1], height);
        EXPECT_EQ(drawn_Colours(), r.colours);
        // The shadow lies on the ground: its view positions are ground points.
        if (const Drawn* s = drawn_Colour(61)) {
            for (const RenderVertex& p : s->p) {
                SinCosSet forward;
                Math_SinCos3(Viewport.view_angles[0], Viewport.view_angles[1], Viewport.view_angles[2], &forward);
                Math_SetRotation(&forward);
                Vec3 w = {p.view_x, p.view_y, p.view_z};
                Math_RotateZ(&w, &w);
                Math_RotateX(&w, &w);
                Math_RotateY(&w, &w);
                EXPECT_NEAR(units(w.y + Render.eye[1]), 40, 0.05);
            }
        }
    }
}

}  // namespace
