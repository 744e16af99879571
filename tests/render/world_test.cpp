// The world's drawing: which blocks a view lists and how many, the ground
// and the objects it draws from low and high up and above the clouds, the
// haze of the ground's shades, the flat colours beyond the detail
// distance, the painter's order of objects and ground, a crowded block
// against the shared sort list, and the jitter the ground draws with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/input/key.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/sortlist.h"
#include "engine/net/net.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/sky.h"
#include "render/stars.h"
#include "render/terrain.h"
#include "render/tri.h"
#include "sim/client.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/local_local.h"
#include "sim/object.h"
#include "sim/server.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"
#include "tests/support/golden.h"

namespace {

int32_t fx(double units) { return (int32_t)std::lround(units * 65536.0); }
int32_t degrees(double d) { return (int32_t)std::lround(d / 360.0 * 0x2000000); }

constexpr int32_t kW = 160, kH = 120;
constexpr uint8_t kTexel = 50, kFlat = 60;

// What reached the rasteriser or an object's draw routine, in order.
struct Event {
    bool object;
    const DCB* who;
    int32_t max_z;               // ground: the largest view depth of the triangle
    int32_t min_x, max_x;        // ground: view x range
    uint32_t jitter, mode;       // ground: the raster state it was filled with
};
std::vector<Event> g_events;

void record_Fill(const RenderVertex* a, const RenderVertex* b, const RenderVertex* c, uint8_t*, uintptr_t) {
    g_events.push_back(Event{false, nullptr, std::max({a->view_z, b->view_z, c->view_z}),
                             std::min({a->view_x, b->view_x, c->view_x}), std::max({a->view_x, b->view_x, c->view_x}),
                             Raster.jitter_level, Raster.mode});
}

// An object's draw routine. Like the model drawer it leaves the view's
// near plane for models behind, and a high jitter level, as a model part
// with a large jitter byte would.
void record_Draw(DCB* o) {
    g_events.push_back(Event{true, o, o->view_pos[2], 0, 0, 0, 0});
    Raster.jitter_level = 9;
    Render.near_z = Render.view_param;
}

class WorldDraw : public testing::Test {
protected:
    std::vector<uint8_t> heights = std::vector<uint8_t>(TERRAIN_MAP_BYTES, 0);
    std::vector<uint8_t> shadows = std::vector<uint8_t>(TERRAIN_MAP_BYTES, 128);
    std::vector<DCB*> sector_heads = std::vector<DCB*>(OBJECT_GRID_CELLS, nullptr);
    std::vector<DCB*> world_grid = std::vector<DCB*>(OBJECT_GRID_CELLS, nullptr);
    std::vector<uint32_t> sector_stamps = std::vector<uint32_t>(OBJECT_GRID_CELLS, 0);
    std::vector<uint32_t> block_stamps = std::vector<uint32_t>(OBJECT_GRID_CELLS, 0);
    std::vector<uint8_t> shades = std::vector<uint8_t>(32 * 256);
    std::vector<uint8_t> frame = std::vector<uint8_t>(kW * kH, 0);
    std::vector<uint8_t> pixels = std::vector<uint8_t>(TERRAIN_TILE_BYTES, kTexel);
    std::vector<uint8_t> colours = std::vector<uint8_t>(TERRAIN_TILE_COLOURS, kFlat);
    uint8_t table[4] = {0, 0, 0, 0};
    std::vector<DCB> objects = std::vector<DCB>(2000);
    uint32_t used = 0;
    ViewportRecord saved_viewport{};
    RasterState saved_raster{};

    void SetUp() override {
        saved_viewport = Viewport;
        saved_raster = Raster;
        g_events.clear();
        std::fill(sector_heads.begin(), sector_heads.end(), nullptr);
        std::fill(world_grid.begin(), world_grid.end(), nullptr);
        used = 0;
        Terrain = TerrainRecord{};
        Terrain.height_map = heights.data();
        Terrain.shadow_map = shadows.data();
        Terrain.sector_heads = sector_heads.data();
        Terrain.sector_stamps = sector_stamps.data();
        Terrain.world_grid = world_grid.data();
        Terrain.block_stamps = block_stamps.data();
        Terrain.tile_count = 1;
        Terrain.tile_table = table;
        Terrain.pixels = pixels.data();
        Terrain.pixel_size = TERRAIN_TILE_BYTES;
        Terrain.tile_colours = colours.data();
        // Every level leaves a colour as it is: the picture shows the
        // colours the ground was drawn with.
        for (uint32_t l = 0; l < 32; l++)
            for (uint32_t c = 0; c < 256; c++) shades[l * 256 + c] = (uint8_t)c;
        SceneShades.other = SceneShades.smoke = shades.data();
        Level = LevelRecord{};
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        Render.shade_offset = 0;
        Render.view_param = 0x1000;
        Render.detail_distance = INT32_MAX;
        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = kW;
        Viewport.height = kH;
        Viewport.clip[2] = kW;
        Viewport.clip[3] = kH;
        Viewport.window_x1 = kW << 7;
        Viewport.window_y1 = kH << 7;
        Viewport.focal = kW * 256 / 320;
        Viewport.centre_x = kW / 2 * 128;
        Viewport.centre_y = kH / 2 * 128;
        Raster_UsePlainSpans();
        Raster_SetViewport();
        TriCalls.fill = record_Fill;
        Object_BeginFrame();
        look(0, 0);
        eye(12000, 50, 15000);
    }
    void TearDown() override {
        TriCalls.fill = Raster_FillTriangle;
        Terrain = TerrainRecord{};
        SceneShades = SceneShadesRecord{};
        Level = LevelRecord{};
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        Render.detail_distance = 0;
        Viewport = saved_viewport;
        Raster = saved_raster;
        SortLists.one.count = SortLists.three.count = 0;
    }
    void look(double yaw, double pitch) { Camera_SetViewAngles(degrees(yaw), degrees(pitch), 0); }
    void eye(double x, double y, double z) {
        Render.eye[0] = fx(x);
        Render.eye[1] = fx(y);
        Render.eye[2] = fx(z);
    }
    // An object at (right, up, ahead) units from the eye looking along +z.
    DCB* place(double right, double height, double ahead, bool is_static, uint8_t flags = 0) {
        DCB* o = &objects.at(used++);
        *o = DCB{};
        o->position[0] = Render.eye[0] + fx(right);
        o->position[1] = fx(height);
        o->position[2] = Render.eye[2] + fx(ahead);
        o->flags = flags;
        o->draw = record_Draw;
        if (is_static) {
            uint32_t cell = Object_CellOf(o->position);
            o->sector_next = world_grid[cell];
            world_grid[cell] = o;
        } else {
            Object_LinkSector(o);
        }
        return o;
    }
    int drawn(const DCB* o) const {
        return (int)std::count_if(g_events.begin(), g_events.end(), [o](const Event& e) { return e.object && e.who == o; });
    }
    int ground_fills() const {
        return (int)std::count_if(g_events.begin(), g_events.end(), [](const Event& e) { return !e.object; });
    }
    // Index of the object's draw among the events, or -1.
    int when(const DCB* o) const {
        for (size_t i = 0; i < g_events.size(); i++)
            if (g_events[i].object && g_events[i].who == o) return (int)i;
        return -1;
    }
};

// ---- Blocks and visibility -------------------------------------------------------------------

TEST_F(WorldDraw, LooksAheadIsAlongZ) {
    // The fixture's placing assumes the unturned view looks along +z.
    DCB* o = place(100, 50, 600, false);
    Camera_UseInverseRotation();
    Object_ToViewSpace(o);
    EXPECT_NEAR(o->view_pos[2], fx(600), fx(1));
    EXPECT_NEAR(o->view_pos[0], fx(100), fx(1));
}

TEST_F(WorldDraw, GroundAndObjectsByHeightAndCloudLayer) {
    struct Case {
        const char* name;
        double height;
        uint32_t above_clouds;
        bool ground_in_view, ground, moving, statics;
    };
    // Above the clouds the ground would be in view but is hidden by them.
    const Case cases[] = {
        {"low over the ground", 50, 0, true, true, true, true},
        {"high below the clouds", 1500, 0, true, true, true, true},
        {"at 5000 units", 5000, 0, false, false, true, false},
        {"above the cloud layer", 2300, 1, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        eye(12000, c.height, 15000);
        look(0, c.height > 1000 ? -30 : 0);
        Sky.above_clouds = c.above_clouds;
        // Both within 3072 units of the eye, 700 units below it (or on the
        // ground).
        double y = std::max(c.height - 700, 5.0);
        DCB* moving = place(-60, y, 1200, false);
        DCB* fixed = place(60, std::min(y, 20.0), 1200, true);
        Terrain_Draw();
        EXPECT_EQ(TerrainStats.faces_queued > 0, c.ground);
        EXPECT_EQ(TerrainStats.ground_blocks > 0, c.ground_in_view);
        EXPECT_EQ(ground_fills() > 0, c.ground);
        EXPECT_EQ(drawn(moving), c.moving ? 1 : 0);
        EXPECT_EQ(drawn(fixed), c.statics ? 1 : 0);
        TearDown();
    }
}

TEST_F(WorldDraw, TheBlockListStopsAt159DistinctBlocksFarFirst) {
    struct Case {
        double height, pitch, roll;
        bool full;
    };
    // Rolled, high up, the boxes reaching 3072 units around the eye see
    // more blocks than the list holds.
    const Case cases[] = {{50, 0, 0, false}, {1500, -10, 0, false}, {1900, -60, 0, false},
                          {900, 20, 0, false}, {3500, -5, 40, true}, {4000, -10, 45, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " pitch " << c.pitch << " roll " << c.roll);
        eye(12000, c.height, 15000);
        Camera_SetViewAngles(degrees(30), degrees(c.pitch), degrees(c.roll));
        Terrain_Draw();
        ASSERT_LE(TerrainStats.blocks, TERRAIN_BLOCK_LIST);
        EXPECT_GT(TerrainStats.blocks, 0u);
        if (c.full) {
            EXPECT_EQ(TerrainStats.blocks, TERRAIN_BLOCK_LIST);
        }
        std::set<uint32_t> cells;
        for (uint32_t i = 0; i < TerrainStats.blocks; i++) {
            cells.insert(TerrainBlocks[i].cell);
            if (i) {
                EXPECT_GE(TerrainBlocks[i - 1].distance, TerrainBlocks[i].distance) << "block " << i;
            }
        }
        EXPECT_EQ(cells.size(), TerrainStats.blocks);
    }
}

TEST_F(WorldDraw, ABlockBehindTheEyeIsNotListed) {
    look(0, 0);
    Terrain_Draw();
    for (uint32_t i = 0; i < TerrainStats.blocks; i++)
        EXPECT_GT(TerrainBlocks[i].dz, -fx(512)) << "block " << i << " lies wholly behind the eye";
}

TEST_F(WorldDraw, ObjectsAcrossTheWorldsWrapAreDrawn) {
    // The eye near the edge of the world, the object just across it.
    eye(65536 - 100, 50, 65536 - 300);
    DCB* across = place(0, 20, 600, false);
    EXPECT_LT((uint32_t)across->position[2], (uint32_t)fx(1000));
    Terrain_Draw();
    EXPECT_EQ(drawn(across), 1);
    EXPECT_GT(TerrainStats.faces_queued, 0u);
}

// ---- Shades ----------------------------------------------------------------------------------

TEST(WorldShade, HazeAndShadowByDepthHeightAndFade) {
    struct Case {
        const char* name;
        uint8_t cool;
        int32_t offset;
        double depth;
        uint32_t height, shadow;
        int32_t want;
    };
    // Haze from 2048 units with shift 6 (or from 1024 with shift 7 when
    // the region's haze is cool), worked by hand.
    const Case cases[] = {
        {"near: the shadow's level", 0, 0, 1000, 10, 128, 0x100000},
        {"behind the eye", 0, 0, -5, 10, 64, 0x80000},
        {"fade offset, capped at 31", 0, 0x4E0000, 1000, 10, 128, 0x1F0000},
        {"64 units into the haze", 0, 0, 2048 + 64, 10, 128, 0x10FFF0},
        {"haze start in deep shadow: raised", 0, 0, 2048, 10, 0, 0x8000},
        {"far: nearly all haze", 0, 0, 3000, 10, 128, 0x1EDFF0},
        {"very far: capped", 0, 0, 3199, 200, 255, 0x1F0000},
        {"cool haze over low ground", 1, 0, 1024 + 256, 32, 128, 0x10FDF0},
        {"cool haze spares high ground", 1, 0, 1024 + 256, 64, 128, 0xFFFF0},
    };
    const TerrainRecord saved = Terrain;
    const int32_t saved_offset = Render.shade_offset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Level.cool_haze = c.cool;
        Terrain.haze_start = c.cool ? 0x4000000 : 0x8000000;
        Terrain.haze_shift = c.cool ? 7 : 6;
        Render.shade_offset = c.offset;
        EXPECT_EQ(Terrain_VertexShade(fx(c.depth), c.height, c.shadow), c.want);
    }
    Level = LevelRecord{};
    Terrain = saved;
    Render.shade_offset = saved_offset;
}

TEST_F(WorldDraw, GroundVerticesCarryTheShadowMapsShade) {
    // Half the world in shadow level 8: the ground ahead is filled with
    // shade 8 where it is dark, 16 where it is lit.
    for (uint32_t z = 0; z < TERRAIN_SIZE; z++)
        for (uint32_t x = 0; x < TERRAIN_SIZE; x++) shadows[z * TERRAIN_SIZE + x] = x * 128 < 12000 ? 64 : 128;
    std::vector<int32_t> seen;
    TriCalls.fill = [](const RenderVertex* a, const RenderVertex*, const RenderVertex*, uint8_t*, uintptr_t) {
        g_events.push_back(Event{false, nullptr, a->shade, a->view_x, 0, 0, 0});
    };
    Terrain_Draw();
    int dark = 0, lit = 0;
    for (const Event& e : g_events) {
        if (e.max_z == 0x80000 && e.min_x < -fx(130)) dark++;
        if (e.max_z == 0x100000 && e.min_x > fx(130)) lit++;
        EXPECT_FALSE(e.max_z == 0x80000 && e.min_x > fx(130)) << "a lit tile drawn dark";
    }
    EXPECT_GT(dark, 0);
    EXPECT_GT(lit, 0);
}

// ---- Detail distance --------------------------------------------------------------------------

TEST_F(WorldDraw, BeyondTheDetailDistanceTheGroundTakesItsFlatColour) {
    struct Case {
        double distance;
        bool textured, flat;
    };
    const Case cases[] = {{1e9, true, false}, {300, true, true}, {0, false, true}};
    TriCalls.fill = Raster_FillTriangle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        std::fill(frame.begin(), frame.end(), 0);
        Render.detail_distance = c.distance > 30000 ? INT32_MAX : fx(c.distance);
        eye(12000, 20, 15000);
        look(0, -8);
        Terrain_Draw();
        int texel = 0, flat = 0, nearest_flat_row = -1, farthest_texel_row = kH;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                uint8_t p = frame[y * kW + x];
                if (p == kTexel) {
                    texel++;
                    farthest_texel_row = std::min(farthest_texel_row, y);
                }
                if (p == kFlat) {
                    flat++;
                    nearest_flat_row = std::max(nearest_flat_row, y);
                }
            }
        EXPECT_EQ(texel > 0, c.textured) << texel;
        EXPECT_EQ(flat > 0, c.flat) << flat;
        // The flat colour lies toward the horizon, the texture below it.
        if (c.textured && c.flat) {
            EXPECT_LE(nearest_flat_row, farthest_texel_row + 1);
        }
        // The lower half of the view is ground, all of it.
        int covered = 0;
        for (int i = kW * kH * 3 / 4; i < kW * kH; i++) covered += frame[i] == kTexel || frame[i] == kFlat;
        EXPECT_EQ(covered, kW * kH / 4);
    }
}

// ---- Painter's order --------------------------------------------------------------------------

TEST_F(WorldDraw, FarObjectsBeforeNearGroundAndNearObjectsAfterFarGround) {
    DCB* far = place(0, 10, 2000, false);
    DCB* near = place(0, 10, 60, false);
    Terrain_Draw();
    const int f = when(far), n = when(near);
    ASSERT_GE(f, 0);
    ASSERT_GE(n, 0);
    EXPECT_LT(f, n);
    for (size_t i = 0; i < g_events.size(); i++) {
        const Event& e = g_events[i];
        if (e.object) continue;
        if (e.max_z < fx(400)) {
            EXPECT_GT((int)i, f) << "near ground drawn before the far object";
        }
        if (e.max_z > fx(1000)) {
            EXPECT_LT((int)i, n) << "far ground drawn after the near object";
        }
    }
}

TEST_F(WorldDraw, AMarkedStaticIsDrawnAfterTheGroundOfItsBlock) {
    struct Case {
        uint8_t flags;
        bool ground_after;
    };
    const Case cases[] = {{OBJECT_NO_VIEW_TEST, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << (int)c.flags);
        SetUp();
        // The eye over the middle of a block's column, the object in the
        // middle of the block 768 units ahead.
        eye(24 * 512 + 256, 30, 30 * 512);
        look(0, 0);
        DCB* flat = place(0, 0, 768, true, c.flags);
        Terrain_Draw();
        const int at = when(flat);
        ASSERT_GE(at, 0);
        const int32_t z = flat->view_pos[2];
        int after = 0;
        for (size_t i = (size_t)at + 1; i < g_events.size(); i++) {
            const Event& e = g_events[i];
            bool own_block = !e.object && e.min_x >= -fx(257) && e.max_x <= fx(257) && e.max_z >= z - fx(250) &&
                             e.max_z <= z + fx(260);
            after += own_block;
        }
        EXPECT_EQ(after > 0, c.ground_after) << after;
        TearDown();
    }
}

// ---- Limits --------------------------------------------------------------------------------

TEST_F(WorldDraw, ACrowdedBlockIsCappedAndTheSortListNeverOverflows) {
    // 1500 objects in the block 600 units ahead, a lone one elsewhere.
    std::vector<DCB*> crowd;
    for (int i = 0; i < 1500; i++) crowd.push_back(place(-200 + (i % 40) * 10, 10 + i / 40, 600, i % 3 == 0));
    DCB* lone = place(900, 10, 1500, false);
    Terrain_Draw();
    int crowd_drawn = 0;
    for (const DCB* o : crowd) crowd_drawn += drawn(o);
    EXPECT_EQ(crowd_drawn, (int)TERRAIN_SLOT_OBJECTS);
    EXPECT_EQ(TerrainStats.objects_capped, 1500u - TERRAIN_SLOT_OBJECTS);
    EXPECT_EQ(drawn(lone), 1);
    EXPECT_LE(TerrainStats.sort_peak, kSortListCapacity);
    EXPECT_GT(ground_fills(), 0);
    EXPECT_EQ(SortLists.one.count, 0);
}

TEST_F(WorldDraw, EveryBlocksItemsAreDrawnOnceWhateverTheRounds) {
    // More items than one round draws, spread over many blocks.
    std::vector<DCB*> all;
    for (int i = 0; i < 300; i++) all.push_back(place(-1200 + (i % 30) * 80, 10, 100 + (i / 30) * 250, i % 2 == 0));
    Terrain_Draw();
    EXPECT_GT(TerrainStats.rounds, 1u);
    EXPECT_GT(TerrainStats.faces_queued + TerrainStats.objects_queued, (uint32_t)TERRAIN_ROUND_ITEMS);
    int visible = 0;
    for (const DCB* o : all) {
        EXPECT_LE(drawn(o), 1);
        visible += drawn(o);
    }
    EXPECT_EQ((uint32_t)visible, TerrainStats.objects_queued);
    EXPECT_GT(ground_fills(), 0);
}

TEST_F(WorldDraw, TheGroundSetsItsOwnRasterStateWhateverAnObjectLeft) {
    Raster.jitter_level = 12;  // left by an earlier model
    Render.view_param = fx(400);  // a view whose models stop 400 units out
    DCB* far = place(-100, 10, 2500, true);
    place(0, 10, 300, false);
    Terrain_Draw();
    const int first_object = when(far);
    ASSERT_GE(first_object, 0);
    int ground = 0, near_ground_after_object = 0;
    for (size_t i = 0; i < g_events.size(); i++) {
        const Event& e = g_events[i];
        if (e.object) continue;
        ground++;
        near_ground_after_object += (int)i > first_object && e.max_z >= fx(200) && e.max_z < fx(400);
        EXPECT_EQ(e.jitter, 0u);
        EXPECT_EQ(e.mode & (RASTER_TEXTURED | RASTER_JITTER), TERRAIN_RASTER_MODE);
    }
    EXPECT_GT(ground, 0);
    // The ground nearer than the models' near plane is still drawn.
    EXPECT_GT(near_ground_after_object, 10);
    EXPECT_EQ(Raster.jitter_level, 0u);
}

TEST_F(WorldDraw, WithoutTilesTheGroundIsDrawnInFlatColours) {
    Terrain.pixels = nullptr;
    Terrain.tile_count = 0;
    Terrain.tile_colours = nullptr;
    Render.named_colors[RENDER_DARK_GREEN] = 77;
    TriCalls.fill = Raster_FillTriangle;
    Terrain_Draw();
    int green = 0;
    for (int i = kW * kH * 3 / 4; i < kW * kH; i++) green += frame[i] == 77;
    EXPECT_EQ(green, kW * kH / 4);
}

TEST_F(WorldDraw, WithoutAHeightMapTheGroundIsAPlainToTheHorizon) {
    struct Case {
        double height, pitch;
        uint32_t above_clouds;
        int ground_rows;  // of the lower half, whole rows of the plain's colour
    };
    // The horizon through the middle of the view when it looks level, even
    // from the ground itself, 47 rows lower looking 20 degrees up (focal
    // 128); none above the clouds.
    const Case cases[] = {{0, 0, 0, kH / 2}, {50, 0, 0, kH / 2}, {50, 20, 0, kH / 2 - 47}, {2300, 0, 1, 0}};
    Terrain.height_map = nullptr;
    Terrain.tile_colours = nullptr;
    Render.named_colors[RENDER_DARK_GREEN] = 77;
    TriCalls.fill = Raster_FillTriangle;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " pitch " << c.pitch);
        std::fill(frame.begin(), frame.end(), 0);
        eye(12000, c.height, 15000);
        look(0, c.pitch);
        Sky.above_clouds = c.above_clouds;
        Terrain_Draw();
        int rows = 0, sky = 0;
        for (int y = 0; y < kH; y++) {
            bool whole = std::all_of(&frame[y * kW], &frame[y * kW + kW], [](uint8_t p) { return p == 77; });
            if (y >= kH / 2) rows += whole;
            if (y < kH / 2 - 2) sky += std::count(&frame[y * kW], &frame[y * kW + kW], (uint8_t)77);
        }
        EXPECT_NEAR(rows, c.ground_rows, 2);
        EXPECT_EQ(sky, 0);
    }
}

}  // namespace

namespace {

// ---- The world of the missions ----------------------------------------------------------------
//
// A mission started in this process from the game folder and flown a few
// ticks, then its world drawn as the world view draws it (backdrop, sky,
// stars, sun, terrain with every object, the sun's glare) into a 160 x 120
// window with the game's field of view, from eyes placed above the
// player's aircraft. The pictures are kept in tests/render/golden/ with
// the frame's work palette and compared colour for colour. After a
// deliberate change of look, regenerate them with
//   GYRFIN_UPDATE_GOLDEN=1 ./tests/gyrfin_tests --gtest_filter='WorldGolden*'
// and look at them before keeping them.

struct WorldView {
    const char* name;
    double height;  // above the ground under the player
    double back;    // units behind the player along its heading
    double yaw, pitch;  // degrees: yaw from the player's heading, or from north when absolute
    bool absolute = false;
    bool glare = false;  // the sun whitens the frame
};

class WorldGolden : public testing::Test {
protected:
    TestGameFolder folder;
    PffArchive* archive = nullptr;
    std::vector<uint8_t> frame = std::vector<uint8_t>(kW * kH, 0);

    void start(const char* mission) {
        ASSERT_TRUE(test_OpenGameWindow());
        test_StartClock();
        test_InitArenas(15728640, 1048576, 1048576);
        file_Init();
        pal_Init();
        archive = pff_Open((std::string(GYRFIN_GAME_DIR) + "/gyrfin.pff").c_str());
        file_SetArchive(archive);
        plat_ClearMessageBoxLog();
        Net = NetState{};
        Game = GameRecord{};
        Client = ClientRecord{};
        Server = ServerRecord{};
        Level = LevelRecord{};
        Loopback = LoopbackLink{};
        LevelSelect = LevelSelectRecord{};
        std::strcpy(LevelSelect.orf_name, mission);
        GameMode = GameModeFlags{1, 1, 1, 0, 1, 0};
        ModuleRunner = ModuleRunnerState{};
        key_FlushEvents();
        // What start-up sets before any level: the settings, the spans and
        // the cloud layer's height.
        settings_SetDefaults();
        Raster_UsePlainSpans();
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        Local_Init();
        for (int i = 0; i < 20; i++) ASSERT_EQ(Local_Tick(), 0u);
        ASSERT_EQ(Client.level_loaded, 1u);
        ASSERT_NE(Level.player, nullptr);
        // The star field comes from a generator that runs on through every
        // test of the process: a fixed one keeps the pictures the same in
        // any order.
        for (uint32_t i = 0; i < STARS_COUNT; i++) {
            const double pitch = std::fmod(i * 0.618034, 1.0) * M_PI / 2, yaw = std::fmod(i * 0.7548777, 1.0) * 2 * M_PI;
            Stars.stars[i] = StarPoint{fx(32 * std::cos(pitch) * std::sin(yaw)), fx(32 * std::sin(pitch)),
                                       fx(32 * std::cos(pitch) * std::cos(yaw)), i % STARS_GREYS};
        }
    }
    void TearDown() override {
        if (Client.level_loaded) Local_Shutdown();
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
        test_Close();
        Settings = SettingsRecord{};
        Terrain = TerrainRecord{};
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
    }
    // Two frames of the world (the backdrop follows what the sky found the
    // frame before), the second kept.
    const std::vector<uint8_t>& shoot(const WorldView& v) {
        const ViewportRecord saved = Viewport;
        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = kW;
        Viewport.height = kH;
        Viewport.clip[2] = kW;
        Viewport.clip[3] = kH;
        Viewport.window_x1 = kW << 7;
        Viewport.window_y1 = kH << 7;
        Viewport.focal = kW * 256 / 320;
        Viewport.centre_x = kW / 2 * 128;
        Viewport.centre_y = kH / 2 * 128;
        Raster_SetViewport();
        const DCB* p = Level.player;
        const int32_t yaw = fx_Wrap((v.absolute ? 0 : (int64_t)p->yaw) + degrees(v.yaw));
        Camera_SetViewAngles(yaw, degrees(v.pitch), 0);
        const double heading = (double)p->yaw / 0x2000000 * 2 * M_PI;
        Render.eye[0] = fx_Wrap((int64_t)p->position[0] - fx(v.back * std::sin(heading)));
        Render.eye[2] = fx_Wrap((int64_t)p->position[2] - fx(v.back * std::cos(heading)));
        Render.eye[1] = Terrain_GetHeight(Render.eye) + fx(v.height);
        for (int pass = 0; pass < 2; pass++) {
            std::fill(frame.begin(), frame.end(), 0);
            if (Sky.inside_clouds || Sky.above_clouds) std::fill(frame.begin(), frame.end(), (uint8_t)Sky.backdrop_fill);
            std::memcpy(Render.work_palette, Render.region_palette, 768);
            Sky_Draw();
            if (Stars_Shown()) Stars_Draw();
            Glare_PlaceSun();
            Object_BeginFrame();
            for (DCB* o = Client.remote_list; o; o = o->active_next) Object_LinkSector(o);
            for (DCB* o = Client.pools.active; o; o = o->active_next) Object_LinkSector(o);
            Camera_UseInverseRotation();
            Terrain_Draw();
            Glare_DrawSunFlare();
        }
        Viewport = saved;
        Raster_SetViewport();
        return frame;
    }
    void compare(const char* name, const std::vector<uint8_t>& got) {
        SCOPED_TRACE(name);
        test_CompareGolden(test_GoldenPath("render", std::string("world_") + name), got.data(), kW, kH,
                           Render.work_palette);
    }
    void fly(const char* mission, const std::vector<WorldView>& views) {
        start(mission);
        if (HasFatalFailure()) return;
        for (const WorldView& v : views) {
            SCOPED_TRACE(v.name);
            compare(v.name, shoot(v));
            EXPECT_EQ(Glare.factor > 0, v.glare) << Glare.factor;
        }
        for (const PlatBoxRecord& b : plat_MessageBoxLog()) ADD_FAILURE() << b.caption << ": " << b.text;
    }
};

TEST_F(WorldGolden, FirstMissionByDay) {
    fly("C1M1", {
                    {"day_low", 40, 400, 0, -4},
                    {"day_field", 120, 900, 20, -10},
                    {"day_high", 1200, 1500, 60, -50},
                    {"day_above", 2600, 0, 30, -12},
                    {"day_sun", 60, 0, 43, 29, true, true},
                });
}

// Every field's runway is laid as pieces drawn right after their block's
// ground: each such piece must lie wholly inside its block, or the nearer
// block's ground would be drawn over the part that sticks out. The pieces
// run along the field, and a landing base of the field's side stands
// within 512 units of the runway's middle.
TEST_F(WorldGolden, RunwayPiecesLieWhollyInTheirBlocks) {
    struct Case {
        const char* mission;
        uint32_t fields;
    };
    const Case cases[] = {{"C1M1", 1}, {"C1M4", 1}, {"C2M1", 1}, {"CTF01", 2}, {"DM01", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        start(c.mission);
        if (HasFatalFailure()) return;
        std::vector<const DCB*> pieces;
        for (uint32_t cell = 0; cell < TERRAIN_BLOCKS * TERRAIN_BLOCKS; cell++) {
            for (const DCB* o = Object_StaticHead(cell); o; o = o->sector_next) {
                if (!(o->flags & OBJECT_NO_VIEW_TEST)) continue;
                pieces.push_back(o);
                const PakModel* m = static_cast<const PakModel*>(o->shape);
                ASSERT_NE(m, nullptr);
                // The block's corner and the piece's corners, in world units.
                const double bx = (double)(cell % TERRAIN_BLOCKS) * 512, bz = (double)(cell / TERRAIN_BLOCKS) * 512;
                Math_SetRotationAngles(o->yaw, o->pitch, o->roll);
                for (uint32_t l = 0; l < m->object_count; l++) {
                    const PakObject& lod = m->objects[l];
                    for (uint32_t p = 0; p < lod.part_count; p++) {
                        const ModelMesh* mesh = lod.parts[p].mesh;
                        for (uint32_t i = 0; i < mesh->vertex_count; i++) {
                            const RenderVertex& v = mesh->vertices[i];
                            Vec3 w = {v.model_x / 2, v.model_y / 2, v.model_z / 2};  // drawn at half size
                            Math_TurnZxy(&w);
                            const double x = ((uint32_t)o->position[0] + (int64_t)w.x) / 65536.0 - bx;
                            const double z = ((uint32_t)o->position[2] + (int64_t)w.z) / 65536.0 - bz;
                            ASSERT_TRUE(x >= 0 && x <= 512 && z >= 0 && z <= 512)
                                << "a piece at " << o->position[0] / 65536.0 << "," << o->position[2] / 65536.0
                                << " reaches " << x + bx << "," << z + bz << " outside its block";
                        }
                    }
                }
            }
        }
        // Eight pieces a field, in a line along z.
        ASSERT_EQ(pieces.size(), 8 * c.fields);
        std::sort(pieces.begin(), pieces.end(), [](const DCB* a, const DCB* b) {
            return a->position[0] != b->position[0] ? a->position[0] < b->position[0] : a->position[2] < b->position[2];
        });
        for (uint32_t f = 0; f < c.fields; f++) {
            const DCB* const* run = &pieces[8 * f];
            for (int i = 1; i < 8; i++) {
                EXPECT_EQ(run[i]->position[0], run[0]->position[0]);
                EXPECT_EQ(run[i]->position[2] - run[i - 1]->position[2], fx(64)) << "pieces end to end";
            }
            const int64_t mx = run[0]->position[0], mz = ((int64_t)run[0]->position[2] + run[7]->position[2]) / 2;
            bool base = false;
            for (uint32_t i = 0; i < Level.landing_base_count && i < LEVEL_LIST_OBJECTS; i++) {
                const DCB* b = Level.landing_bases[i];
                if (std::find(pieces.begin(), pieces.end(), b) != pieces.end()) continue;
                base |= b->side_flags == run[0]->side_flags && std::llabs(b->position[0] - mx) <= fx(512) &&
                        std::llabs(b->position[2] - mz) <= fx(512);
            }
            EXPECT_TRUE(base) << "the field's landing base";
        }
        TearDown();
        archive = nullptr;
    }
}

// The sun by day and the moon by night, looked at straight on in a full
// 640 x 480 view: each is a disc of many pixels round the middle of the
// view, never a point.
TEST_F(WorldGolden, SunAndMoonAreDiscsRoundTheirPlace) {
    struct Case {
        const char* mission;
        const char* what;
        int min_pixels, min_width;
    };
    const Case cases[] = {{"C1M1", "the sun by day", 120, 14}, {"C2M1", "the moon by night", 60, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.mission);
        if (HasFatalFailure()) return;
        constexpr int32_t w = 640, h = 480;
        std::vector<uint8_t> big(w * h, 0);
        const ViewportRecord saved = Viewport;
        Viewport = ViewportRecord{};
        Viewport.frame = big.data();
        Viewport.pitch = w;
        Viewport.height = h;
        Viewport.clip[2] = w;
        Viewport.clip[3] = h;
        Viewport.window_x1 = w << 7;
        Viewport.window_y1 = h << 7;
        Viewport.focal = w * 256 / 320;
        Viewport.centre_x = w / 2 * 128;
        Viewport.centre_y = h / 2 * 128;
        Raster_SetViewport();
        // Straight at the sun's place: up and to the right of north.
        Camera_SetViewAngles(degrees(45), degrees(std::atan(1 / std::sqrt(2.0)) * 180 / M_PI), 0);
        Render.eye[0] = Level.player->position[0];
        Render.eye[2] = Level.player->position[2];
        Render.eye[1] = Terrain_GetHeight(Render.eye) + fx(100);
        Glare_PlaceSun();
        Viewport = saved;
        Raster_SetViewport();
        int pixels = 0, x0 = w, x1 = -1, y0 = h, y1 = -1;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (big[(size_t)y * w + x]) {
                    pixels++;
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        EXPECT_GE(pixels, c.min_pixels) << x1 - x0 + 1 << " x " << y1 - y0 + 1;
        EXPECT_LE(pixels, 64 * 64) << "a disc, not the sky";
        EXPECT_GE(x1 - x0 + 1, c.min_width);
        EXPECT_NEAR(y1 - y0, x1 - x0, 2) << "round";
        EXPECT_NEAR((x0 + x1) / 2, w / 2, 2);
        EXPECT_NEAR((y0 + y1) / 2, h / 2, 2);
        TearDown();
        archive = nullptr;
    }
}

TEST_F(WorldGolden, SecondCampaignByNight) {
    fly("C2M1", {
                    {"night_low", 40, 400, 0, 10},
                    // Looking at the moon: no glare at night.
                    {"night_high", 1500, 0, 45, 33, true},
                    {"night_above", 2600, 0, 30, -8},
                });
}

// ---- The game flown headless ------------------------------------------------------------------
//
// The game started on a mission with the head-up view chosen and a frame
// snapped; the frame's pixels sorted into classes by colour. Below the view
// label and above the horizon (row 235 in this view) lies the sky; the
// head-up symbology sits lower.

struct PixelClasses {
    int sky = 0, clouds = 0, ground = 0, stars = 0;
    std::set<uint32_t> ground_colours;
};

PixelClasses classify(const PlatRgbaImage& img) {
    PixelClasses c;
    auto at = [&img](int x, int y) { return &img.rgba[((size_t)y * img.width + x) * 4]; };
    for (int y = 60; y < 478; y++) {
        for (int x = 1; x < 639; x++) {
            const uint8_t* p = at(x, y);
            const int r = p[0], g = p[1], b = p[2];
            if (b > r + 30 && b >= g) {
                (r >= 170 ? c.clouds : c.sky)++;
            } else if (g > b + 10 || (r > b + 30 && g > b)) {
                c.ground++;
                c.ground_colours.insert((uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b);
            } else if (y > 245 && r < 170) {
                c.ground++;  // the runway's tarmac below the horizon, grey by day, darker by night
            }
            // A star: a lone grey point brighter than all round it.
            if (y < 225 && r == g && g == b && r >= 150) {
                bool lone = true;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        const uint8_t* q = at(x + dx, y + dy);
                        if ((dx || dy) && q[0] + q[1] + q[2] >= 3 * r - 120) lone = false;
                    }
                c.stars += lone;
            }
        }
    }
    return c;
}

TEST(WorldFlown, DayAndNightFramesShowTheirGroundSkyCloudsAndStars) {
    struct Case {
        const char* mission;
        bool day;
    };
    const Case cases[] = {{"C1M1", true}, {"C2M1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        TestGameFolder folder;
        folder.write("input.txt", "40 key 0x71\n100 snap frame\n110 close\n");
        PlatProcessResult r = plat_RunProcess({folder.dir + "/gyrfin"},
                                              {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast",
                                               std::string("GYRFIN_MISSION=") + c.mission, "GYRFIN_INPUT=input.txt",
                                               "GYRFIN_FRAMES=" + folder.dir},
                                              folder.dir, 120000);
        ASSERT_TRUE(r.exited) << r.output;
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const std::string bytes = test_ReadFile(folder.dir + "/frame.png");
        PlatRgbaImage img;
        std::string error;
        ASSERT_TRUE(plat_DecodePng({(const uint8_t*)bytes.data(), bytes.size()}, &img, &error)) << error;
        ASSERT_EQ(img.width, 640u);
        ASSERT_EQ(img.height, 480u);
        const PixelClasses k = classify(img);
        const int total = 638 * 418;
        // Fields, woods and hedges: the ground is textured, not one colour.
        EXPECT_GT(k.ground, total / 5);
        EXPECT_GE(k.ground_colours.size(), 8u);
        EXPECT_GT(k.sky, total / 20);
        if (c.day) {
            EXPECT_GT(k.clouds, total / 200) << "the cloud layer's light texels";
            EXPECT_EQ(k.stars, 0) << "no stars by day below the clouds";
        } else {
            EXPECT_GE(k.stars, 8);
            EXPECT_EQ(k.clouds, 0) << "no daylit clouds at night";
        }
    }
}

}  // namespace
