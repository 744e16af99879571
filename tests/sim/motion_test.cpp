// Object motion, collision and the sector grid: attitude and motion, the
// ground test, the two grids, static objects with their damage and wrecks,
// the level lists, spawned shapes, the views and sounds an object leaves,
// the part animations, and the player's aircraft striking what it meets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/memory/mem.h"
#include "engine/sound/sndtrig.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/server_local.h"
#include "sim/weapons.h"
#include "tests/support/files.h"

namespace {

constexpr int32_t kUnit = 0x10000;

std::vector<std::string> g_calls;

void rec_Raise(uint32_t kind, uint32_t sub, uint32_t a, uint32_t b) {
    g_calls.push_back("raise " + std::to_string(kind) + " " + std::to_string(sub) + " " + std::to_string(a) + " " +
                      std::to_string(b));
}
void rec_Crash(DCB*) { g_calls.push_back("crash"); }
void rec_Explode(DCB*) { g_calls.push_back("explode"); }
const ObjectCallTable kRecorders = {rec_Raise, rec_Crash, rec_Explode};

// A model of a radius and base height (whole units) with its animation
// index in the file header's word at 56.
struct TestModel {
    PakModel model{};
    std::vector<uint8_t> file = std::vector<uint8_t>(72, 0);
    TestModel(const char* name, double radius, double base = 0, uint32_t animation = 7) {
        std::snprintf(model.name, sizeof model.name, "%s", name);
        model.radius = (uint32_t)std::lround(radius * kUnit);
        model.height_offset = (uint32_t)std::lround(base * kUnit);
        proto_PutU32(file.data(), 56, animation);
        model.file = file.data();
        model.file_size = (uint32_t)file.size();
    }
};

// The world the motion code works in: the grids, the level, small pools
// of the server and the client, and the server's event queue.
struct MotionWorld : testing::Test {
    void* anchor = nullptr;
    std::vector<DCB*> sector_heads = std::vector<DCB*>(OBJECT_GRID_CELLS);
    std::vector<uint32_t> sector_stamps = std::vector<uint32_t>(OBJECT_GRID_CELLS);
    std::vector<DCB*> world_grid = std::vector<DCB*>(OBJECT_GRID_CELLS);
    std::vector<uint8_t> heights;
    DCB* lists[3][LEVEL_LIST_OBJECTS] = {};
    std::vector<uint8_t> mission;
    TestModel house{"house", 6.0, 1.5, 0};
    TestModel hangar{"hangar", 20.0};
    TestModel husks[4] = {{"husk1", 1}, {"husk2", 2}, {"husk3", 4}, {"husk4", 8}};

    void SetUp() override {
        test_InitArenas(4 << 20);
        anchor = mem_Alloc(0, 4, 0, "motion test");
        g_calls.clear();
        ObjectCalls = kRecorders;
        ObjectGrid = ObjectGridState{};
        Terrain = TerrainRecord{};
        Terrain.sector_heads = sector_heads.data();
        Terrain.sector_stamps = sector_stamps.data();
        Terrain.world_grid = world_grid.data();
        Level = LevelRecord{};
        for (uint32_t i = 0; i < 3; i++) Level.level_lists[i] = lists[i];
        for (uint32_t i = 0; i < 4; i++) {
            Level.shapes[10 + i] = &husks[i].model;
            Level.named_shapes[LSHAPE_WRECK1 + i] = {&husks[i].model, 10 + i};
        }
        Level.shapes[20] = &house.model;
        Level.shapes[21] = &hangar.model;
        GameMode = GameModeFlags{};
        GameMode.server = GameMode.local_client = GameMode.single_player = 1;
        Game.campaign_work = CampaignState{};
        Game.bomb_targets_listed = 1;
        Game.text_table = nullptr;
        Mission = MissionRecord{};
        Render.current_view = nullptr;
        Render.view_mode = nullptr;
        for (ViewMode& v : ViewModes) v.subject = nullptr;
        ASSERT_EQ(Server_InitRecords(), 1);
        Server.pools = DcbPoolSet{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbStatic), 8, &Server.pools.pools[SERVER_POOL_STATICS], &Server.pools), 1);
        Client.pools = DcbPoolSet{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbPlayer), 2, &Client.pools.pools[CLIENT_POOL_PLAYER], &Client.pools), 1);
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 4, &Client.pools.pools[CLIENT_POOL_EFFECTS], &Client.pools), 1);
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbStatic), 8, &Client.pools.pools[CLIENT_POOL_STATICS], &Client.pools), 1);
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 2, &Client.pools.pools[CLIENT_POOL_DEBRIS], &Client.pools), 1);
    }
    void TearDown() override {
        mem_FreeFromAnchor(anchor);
        Server = ServerRecord{};
        Client.pools = DcbPoolSet{};
        Terrain = TerrainRecord{};
        Level = LevelRecord{};
        Mission = MissionRecord{};
        ObjectCalls = ObjectCallsDefault;
        for (ViewMode& v : ViewModes) v.subject = nullptr;
        Render.current_view = nullptr;
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }

    // A ground that rises along x: every tile corner at x tile t is 4t units high.
    void Slope() {
        heights.assign(TERRAIN_MAP_BYTES, 0);
        for (uint32_t z = 0; z < TERRAIN_SIZE; z++)
            for (uint32_t x = 0; x < 64; x++) heights[z * TERRAIN_SIZE + x] = (uint8_t)x;
        Terrain.height_map = heights.data();
    }
    // A mission of n placements whose destroyed-flag index is 100 + i.
    void Placements(uint32_t n) {
        mission.assign(n * MISSION_PLACEMENT_SIZE, 0);
        for (uint32_t i = 0; i < n; i++) proto_PutU32(mission.data() + i * MISSION_PLACEMENT_SIZE, PLACE_DESTROYED, 100 + i);
        Mission.mission = mission.data();
        Mission.layout.placement_count = n;
        Mission.layout.placements = 0;
    }
    DCB* Static(int32_t x, int32_t z, uint32_t shape = 20) {
        return Object_CreateStatic(x * kUnit, 0, z * kUnit, 0, shape);
    }
    // The server's queued events, oldest first: "type value".
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        for (ServerEvent* e = Server.event_queue; e; e = reinterpret_cast<ServerEvent*>(e->link.next))
            out.insert(out.begin(), std::to_string(proto_U16(e->message, 0)) + " " +
                                        std::to_string(proto_U16(e->message, 0) == EV_TEXT ? 0 : proto_U32(e->message, 8)));
        return out;
    }
};

Vec3 DirectionOf(DCB* o) {
    Object_DirectionFromAttitude(o);
    return {o->direction[0], o->direction[1], o->direction[2]};
}

double Angle(int32_t a) { return fx_AngleDiff(a, 0) * (360.0 / kAngleTurn); }

// ---- Motion ------------------------------------------------------------------------

TEST_F(MotionWorld, AttitudeGivesTheDirectionOfMotion) {
    struct Case {
        double yaw, pitch, roll;  // degrees
        double x, y, z;           // expected unit direction
    } cases[] = {
        {0, 0, 0, 0, 0, 1},   {90, 0, 0, 1, 0, 0},   {-90, 0, 0, -1, 0, 0}, {180, 0, 0, 0, 0, -1},
        {0, 90, 0, 0, 1, 0},  {0, -90, 0, 0, -1, 0}, {0, 0, 90, 0, 0, 1},   {90, 45, 30, 0.7071, 0.7071, 0},
    };
    for (const Case& c : cases) {
        DCB o{};
        o.yaw = (int32_t)(c.yaw / 360.0 * kAngleTurn) & (int32_t)kAngleMask;
        o.pitch = (int32_t)(c.pitch / 360.0 * kAngleTurn) & (int32_t)kAngleMask;
        o.roll = (int32_t)(c.roll / 360.0 * kAngleTurn) & (int32_t)kAngleMask;
        Vec3 d = DirectionOf(&o);
        SCOPED_TRACE(std::to_string(c.yaw) + " " + std::to_string(c.pitch) + " " + std::to_string(c.roll));
        EXPECT_NEAR(d.x / 65536.0, c.x, 0.002);
        EXPECT_NEAR(d.y / 65536.0, c.y, 0.002);
        EXPECT_NEAR(d.z / 65536.0, c.z, 0.002);
        // The velocity is the same direction scaled by the speed.
        o.speed = 3 * kUnit;
        Object_VelocityFromSpeed(&o);
        EXPECT_NEAR(o.direction[0] / 65536.0, 3 * c.x, 0.006);
        EXPECT_NEAR(o.direction[1] / 65536.0, 3 * c.y, 0.006);
        EXPECT_NEAR(o.direction[2] / 65536.0, 3 * c.z, 0.006);
    }
}

TEST_F(MotionWorld, AdvanceMovesByDirectionTimesSpeedAndWraps) {
    DCB o{};
    o.direction[0] = kUnit / 2;
    o.direction[1] = -kUnit;
    o.direction[2] = kUnit;
    o.step[0] = 11, o.step[1] = 22, o.step[2] = 33;
    o.position[2] = INT32_MAX - kUnit;  // the world wraps at 2^32
    // No speed: neither the position nor the last step changes.
    Object_Advance(&o);
    EXPECT_EQ(o.step[0], 11);
    EXPECT_EQ(o.step[2], 33);
    EXPECT_EQ(o.position[0], 0);
    o.speed = 4 * kUnit;
    Object_Advance(&o);
    EXPECT_EQ(o.step[0], 2 * kUnit);
    EXPECT_EQ(o.step[1], -4 * kUnit);
    EXPECT_EQ(o.step[2], 4 * kUnit);
    EXPECT_EQ(o.position[0], 2 * kUnit);
    EXPECT_EQ(o.position[1], -4 * kUnit);
    EXPECT_EQ(o.position[2], fx_Add(INT32_MAX - kUnit, 4 * kUnit));
    // The simple move takes its direction from the attitude first.
    DCB e{};
    e.speed = 3 * kUnit;
    e.yaw = kAngleQuarter;
    Object_SimpleMove(&e);
    EXPECT_NEAR(e.position[0], 3 * kUnit, 8);
    EXPECT_NEAR(e.position[2], 0, 8);
}

TEST_F(MotionWorld, ZeroRatesKeepTheAttitudeBitForBit) {
    const int32_t attitudes[][3] = {{0, 0, 0}, {0x123457, 0x7FFFFF, 0x1FFFFFF}, {0x1800000, 0x800000, 0x400001}};
    for (const auto& a : attitudes) {
        DCB o{};
        o.yaw = a[0], o.pitch = a[1], o.roll = a[2];
        Object_ApplyAngularRates(&o);
        EXPECT_EQ(o.yaw, a[0]);
        EXPECT_EQ(o.pitch, a[1]);
        EXPECT_EQ(o.roll, a[2]);
    }
}

TEST_F(MotionWorld, RatesTurnAboutTheObjectsOwnAxes) {
    // One degree a tick for 30 ticks about each body axis, from attitudes
    // that include the nose straight up, where yaw and roll meet.
    const int32_t deg = kAngleTurn / 360;
    struct Case {
        int32_t yaw, pitch, roll;
        int axis;  // 0 yaw rate, 1 pitch rate, 2 roll rate
    } cases[] = {
        {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 2}, {40 * deg, 89 * deg, 0, 2}, {10 * deg, 0, 90 * deg, 1},
        {200 * deg, -30 * deg, 45 * deg, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        DCB o{};
        o.yaw = c.yaw & (int32_t)kAngleMask, o.pitch = c.pitch & (int32_t)kAngleMask, o.roll = c.roll & (int32_t)kAngleMask;
        Vec3 before = DirectionOf(&o);
        int32_t* rate = c.axis == 0 ? &o.yaw_rate : c.axis == 1 ? &o.pitch_rate : &o.roll_rate;
        *rate = deg;
        for (int i = 0; i < 30; i++) Object_ApplyAngularRates(&o);
        Vec3 after = DirectionOf(&o);
        double dot = ((double)before.x * after.x + (double)before.y * after.y + (double)before.z * after.z) / 65536.0 / 65536.0;
        if (c.axis == 2) {
            // A roll turns about the nose: the direction of motion stays.
            EXPECT_NEAR(dot, 1.0, 0.002);
        } else {
            // A yaw or pitch rate swings the nose by the angle turned.
            EXPECT_NEAR(std::acos(std::min(1.0, dot)) * 180 / M_PI, 30.0, 0.6);
        }
    }
    // Level flight: a yaw rate adds to the heading alone, a pitch rate to the pitch.
    DCB o{};
    o.yaw_rate = 5 * deg;
    Object_ApplyAngularRates(&o);
    EXPECT_NEAR(Angle(o.yaw), 5.0, 0.05);
    EXPECT_NEAR(Angle(o.pitch), 0.0, 0.05);
    DCB p{};
    p.pitch_rate = 5 * deg;
    Object_ApplyAngularRates(&p);
    EXPECT_NEAR(Angle(p.pitch), 5.0, 0.05);
    EXPECT_NEAR(Angle(p.yaw), 0.0, 0.05);
}

TEST_F(MotionWorld, AtGroundAtOrBelowTheInterpolatedHeight) {
    Slope();
    // In the middle of tile x = 2 the ground is 8 + 2 = 10 units high.
    const int32_t x = 2 * 128 * kUnit + 64 * kUnit, z = 5 * 128 * kUnit + 100 * kUnit;
    const int32_t point[3] = {x, 0, z};
    int32_t ground = Terrain_GetHeight(point);
    ASSERT_GT(ground, 0);
    ASSERT_GT(Terrain_GetMaxCornerHeight(point), ground);
    struct Case {
        int32_t y;
        bool at;
    } cases[] = {{ground, true}, {ground - 1, true}, {ground + 1, false}, {-kUnit, true}, {100 * kUnit, false}};
    for (const Case& c : cases) {
        DCB o{};
        o.position[0] = x, o.position[1] = c.y, o.position[2] = z;
        EXPECT_EQ(Object_AtGround(&o), c.at) << c.y;
    }
    // An object sinking one unit a tick reaches the ground on the tick it gets there.
    DCB o{};
    o.position[0] = x, o.position[1] = ground + 3 * kUnit + kUnit / 2, o.position[2] = z;
    o.direction[1] = -kUnit;
    o.speed = kUnit;
    int ticks = 0;
    while (!Object_AtGround(&o) && ticks < 10) {
        Object_Advance(&o);
        ticks++;
    }
    EXPECT_EQ(ticks, 4);
    EXPECT_LE(o.position[1], ground);
}

TEST_F(MotionWorld, RadiusAndFrameAnimation) {
    DCB o{};
    EXPECT_EQ(Object_GetRadius(&o), 0);
    o.shape = &house.model;
    EXPECT_EQ(Object_GetRadius(&o), 6 * kUnit);
    o.flags = 0x08;
    EXPECT_EQ(Object_GetRadius(&o), 0);
    // Every fourth tick the next frame.
    DCB a{};
    a.counter = 4;
    std::string frames;
    for (int i = 0; i < 9; i++) {
        Object_AnimateFrame(&a);
        frames += std::to_string(a.frame);
    }
    EXPECT_EQ(frames, "000111122");
}

// ---- Grids -------------------------------------------------------------------------

TEST_F(MotionWorld, CellsAreBlocksOf512UnitsTakenUnsigned) {
    struct Case {
        int64_t x, z;
        uint32_t cell;
    } cases[] = {{0, 0, 0},       {511, 0, 0},        {512, 0, 1},         {0, 512, 128},
                 {-1, 0, 127},    {0, -1, 127 * 128}, {65535, 65535, OBJECT_GRID_CELLS - 1}};
    for (const Case& c : cases) {
        const int32_t p[3] = {fx_Wrap(c.x * kUnit), 0, fx_Wrap(c.z * kUnit)};
        EXPECT_EQ(Object_CellOf(p), c.cell) << c.x << " " << c.z;
    }
}

TEST_F(MotionWorld, SectorListsLastOneDrawnFrame) {
    DCB a{}, b{}, c{};
    a.position[0] = 10 * kUnit;
    b.position[0] = 20 * kUnit;
    c.position[0] = 600 * kUnit;  // the next cell
    Object_BeginFrame();
    Object_LinkSector(&a);
    Object_LinkSector(&b);
    Object_LinkSector(&c);
    // Newest first.
    EXPECT_EQ(Object_SectorHead(0), &b);
    EXPECT_EQ(b.sector_next, &a);
    EXPECT_EQ(a.sector_next, nullptr);
    EXPECT_EQ(Object_SectorHead(1), &c);
    EXPECT_EQ(Object_SectorHead(2), nullptr);
    // The next frame: a cell nobody joined reads empty though it held
    // objects, and a cell joined again holds only the new ones.
    Object_BeginFrame();
    Object_LinkSector(&c);
    EXPECT_EQ(Object_SectorHead(0), nullptr);
    EXPECT_EQ(Object_SectorHead(1), &c);
    EXPECT_EQ(c.sector_next, nullptr);
    EXPECT_EQ(Object_SectorHead(OBJECT_GRID_CELLS), nullptr);
    // The stamp never comes back to the cleared grid's 0.
    ObjectGrid.frame_stamp = UINT32_MAX;
    Object_BeginFrame();
    EXPECT_NE(ObjectGrid.frame_stamp, 0u);
    EXPECT_EQ(Object_SectorHead(1), nullptr);
}

// Objects of a world-grid cell as a string of their x in whole units.
std::string CellList(uint32_t cell) {
    std::string s;
    int n = 0;
    for (const DCB* o = Object_StaticHead(cell); o && n < 20; o = o->sector_next, n++) s += std::to_string(o->position[0] >> 16) + " ";
    return s;
}

TEST_F(MotionWorld, GroundObjectsMovingBetweenCellsAreInExactlyOne) {
    DCB a{}, b{}, c{};
    a.position[0] = 1 * kUnit;
    b.position[0] = 2 * kUnit;
    c.position[0] = 3 * kUnit;
    for (DCB* o : {&a, &b, &c}) Object_LinkStatic(o);
    EXPECT_EQ(CellList(0), "3 2 1 ");
    EXPECT_EQ(b.hit_routine, Object_StaticHit);
    // The middle one drives into the next block, and on into the one after.
    b.position[0] = 700 * kUnit;
    Object_LinkStatic(&b);
    EXPECT_EQ(CellList(0), "3 1 ");
    EXPECT_EQ(CellList(1), "700 ");
    b.position[0] = 1100 * kUnit;
    Object_LinkStatic(&b);
    Object_LinkStatic(&b);  // still in the same block: no second entry
    EXPECT_EQ(CellList(1), "");
    EXPECT_EQ(CellList(2), "1100 ");
    // The head of a cell leaves it.
    c.position[2] = 600 * kUnit;
    Object_LinkStatic(&c);
    EXPECT_EQ(CellList(0), "1 ");
    EXPECT_EQ(CellList(128), "3 ");
    // A world-grid object is drawn from there: the frame's sectors leave its link alone.
    Object_BeginFrame();
    Object_LinkSector(&a);
    EXPECT_EQ(Object_SectorHead(0), nullptr);
    EXPECT_EQ(CellList(0), "1 ");
}

TEST_F(MotionWorld, ADeletedObjectLeavesTheWorldGridBeforeItsRecordIsReused) {
    DCB* a = Static(10, 10);
    DCB* b = Static(20, 10);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CellList(0), "20 10 ");
    Object_Delete(b);
    EXPECT_EQ(CellList(0), "10 ");
    Dcb_FlushDeletes(b->pool, &Server.pools.active);
    // The free record's link now chains the free list; the grid is untouched.
    EXPECT_EQ(CellList(0), "10 ");
    EXPECT_EQ(Object_StaticHead(0), a);
    EXPECT_EQ(a->sector_next, nullptr);
}

// ---- Static objects -----------------------------------------------------------------

TEST_F(MotionWorld, StaticObjectsStandWhereTheirPlacementSays) {
    Slope();
    struct Case {
        int32_t rule;       // placement height rule
        double height;      // expected height, whole units
    } cases[] = {{160 * kUnit, 10.0 + 1.5}, {0, 1.5}, {-1, 0}, {-0x7FFFFFFF, 0}};
    const int32_t x = 300 * kUnit, z = 40 * kUnit;  // tile 2 in x: the ground at 10 + (300 - 256) / 128 * 4 units
    const int32_t point[3] = {x, 0, z};
    double ground = Terrain_GetHeight(point) / 65536.0;
    for (const Case& c : cases) {
        DCB* o = Object_CreateStatic(x, c.rule, z, 64 << 17, 20);
        ASSERT_NE(o, nullptr);
        double want = c.rule < 0 ? ground + 1.5 : c.height;
        EXPECT_NEAR(o->position[1] / 65536.0, want, 1e-4) << c.rule;
        EXPECT_EQ(o->yaw, 64 << 17);
        EXPECT_EQ(o->pitch | o->roll, 0);
        EXPECT_EQ(o->hit_points, 100);
        EXPECT_EQ(o->max_hit_points, 100);
        EXPECT_EQ(o->side_flags & 0x80, 0x80);
        EXPECT_EQ(o->type, 20u);
        EXPECT_EQ(o->shape, &house.model);
        EXPECT_EQ(o->hit_routine, Object_StaticHit);
        EXPECT_EQ(o->draw, Object_Draw);
        EXPECT_EQ(o->part_anim, PartAnim_Frame);  // the house's animation index is 0
        EXPECT_EQ(o->pool, &Server.pools.pools[SERVER_POOL_STATICS]);
    }
    // The server keeps them in the level's statics and finds them by x and z.
    EXPECT_EQ(Level.static_count, 4u);
    EXPECT_EQ(Object_FindStaticAt(x, z), Level.statics[0]);
    EXPECT_EQ(Object_FindStaticAt(x, z + 1), nullptr);
    EXPECT_EQ(CellList(0), "300 300 300 300 ");
    // Four more fill the pool of eight; the ninth finds none.
    for (int i = 0; i < 4; i++) EXPECT_NE(Static(i, 0), nullptr);
    EXPECT_EQ(Static(9, 0), nullptr);
}

TEST_F(MotionWorld, TheClientsStaticsComeFromItsOwnPoolWithTheKeyedHit) {
    GameMode = GameModeFlags{};
    // The record's rule is the placement's >> 4: -1 stays on the ground,
    // 10 is a height of 10 units.
    DCB* ground = Object_CreateStaticClient(5 * kUnit, -1, 7 * kUnit, 0, 21);
    DCB* raised = Object_CreateStaticClient(9 * kUnit, 10 * kUnit, 7 * kUnit, 0, 21);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(ground->position[1], 0);
    EXPECT_EQ(raised->position[1], 10 * kUnit);
    EXPECT_EQ(ground->hit_routine, Client_SendHitKeyed);
    EXPECT_EQ(ground->pool, &Client.pools.pools[CLIENT_POOL_STATICS]);
    EXPECT_EQ(ground->part_anim, nullptr);  // the hangar's animation index 7 has none
    EXPECT_EQ(Level.static_count, 0u);      // entered when the client registers it
    ground->list_flags = 1;
    Object_RegisterStatic(ground);
    EXPECT_EQ(Object_FindStaticAt(5 * kUnit, 7 * kUnit), ground);
    EXPECT_EQ(Level.level_list_counts[LEVEL_LIST_SAM], 1u);
    // A process without a server takes the client's pool for the level's statics too.
    DCB* o = Static(1, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->pool, &Client.pools.pools[CLIENT_POOL_STATICS]);
}

TEST_F(MotionWorld, TheLevelListsTakeWhatTheListFlagsName) {
    struct Case {
        uint8_t list_flags, side_flags;
        uint8_t bomb_targets_listed;
        GameModeFlags mode;
        uint32_t sam, bomb, base, marker;
    } cases[] = {
        {0x01, 0x04, 1, {1, 1, 1, 0, 1, 0}, 1, 0, 0, 0},
        {0x04, 0x04, 1, {1, 1, 1, 0, 1, 0}, 0, 1, 0, 0},
        {0x04, 0x08, 1, {1, 1, 1, 0, 1, 0}, 0, 0, 0, 0},   // a friendly is no bomb target
        {0x04, 0x04, 0, {1, 1, 1, 0, 1, 0}, 0, 0, 0, 0},   // the rules list none
        {0x08, 0x08, 1, {1, 1, 1, 0, 1, 0}, 0, 0, 1, 0},
        {0x10, 0x04, 1, {1, 1, 1, 0, 1, 0}, 0, 0, 0, 1},
        {0x1D, 0x04, 1, {0, 0, 0, 1, 1, 0}, 1, 1, 1, 1},   // a network client
        {0x1D, 0x04, 1, {1, 0, 0, 1, 0, 0}, 0, 0, 0, 0},   // a dedicated server shows no world
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.list_flags) + " " + std::to_string(c.side_flags));
        Level.level_list_counts[0] = Level.level_list_counts[1] = Level.level_list_counts[2] = 0;
        Level.landing_base_count = 0;
        GameMode = c.mode;
        Game.bomb_targets_listed = c.bomb_targets_listed;
        DCB o{};
        o.list_flags = c.list_flags;
        o.side_flags = c.side_flags;
        Object_RegisterLists(&o);
        Object_RegisterLists(&o);  // a second time adds nothing
        EXPECT_EQ(Level.level_list_counts[LEVEL_LIST_SAM], c.sam);
        EXPECT_EQ(Level.level_list_counts[LEVEL_LIST_BOMB_TARGETS], c.bomb);
        EXPECT_EQ(Level.landing_base_count, c.base);
        EXPECT_EQ(Level.level_list_counts[LEVEL_LIST_BASE_MARKERS], c.marker);
        if (c.sam) {
            EXPECT_EQ(Level.level_lists[LEVEL_LIST_SAM][0], &o);
        }
        if (c.base) {
            EXPECT_EQ(Level.landing_bases[0], &o);
        }
    }
}

TEST_F(MotionWorld, AFullLevelListStaysFull) {
    std::vector<DCB> objects(LEVEL_LIST_OBJECTS + 3);
    for (DCB& o : objects) {
        o.list_flags = 0x09;
        Object_RegisterLists(&o);
    }
    EXPECT_EQ(Level.level_list_counts[LEVEL_LIST_SAM], LEVEL_LIST_OBJECTS);
    EXPECT_EQ(Level.landing_base_count, LEVEL_LIST_OBJECTS);
    EXPECT_EQ(Level.level_lists[LEVEL_LIST_SAM][LEVEL_LIST_OBJECTS - 1], &objects[LEVEL_LIST_OBJECTS - 1]);
    // The bomb target list next to it in memory is untouched.
    EXPECT_EQ(Level.level_lists[LEVEL_LIST_BOMB_TARGETS][0], nullptr);
}

TEST_F(MotionWorld, TheWreckFollowsTheSizeOfTheModel) {
    struct Case {
        int32_t radius;
        uint32_t entry;  // LSHAPE_WRECK*
    } cases[] = {{kUnit, LSHAPE_WRECK1},     {2 * kUnit, LSHAPE_WRECK1}, {2 * kUnit + 1, LSHAPE_WRECK2},
                 {8 * kUnit, LSHAPE_WRECK2}, {8 * kUnit + 1, LSHAPE_WRECK4}, {400 * kUnit, LSHAPE_WRECK4}};
    for (const Case& c : cases) {
        TestModel m{"thing", 0};
        m.model.radius = (uint32_t)c.radius;
        DCB o{};
        o.shape = &m.model;
        o.type = 99;
        Object_ChooseWreck(&o);
        EXPECT_EQ(o.shape, Level.named_shapes[c.entry].model) << c.radius;
        EXPECT_EQ(o.type, Level.named_shapes[c.entry].slot) << c.radius;
    }
    // Without the wreck model loaded the object keeps its own.
    Level.named_shapes[LSHAPE_WRECK4] = {};
    DCB o{};
    o.shape = &hangar.model;
    o.type = 21;
    Object_ChooseWreck(&o);
    EXPECT_EQ(o.shape, &hangar.model);
    EXPECT_EQ(o.type, 21u);
}

TEST_F(MotionWorld, AStaticObjectWearsDownAndThenLeavesItsWreck) {
    Placements(4);
    DCB* o = Static(10, 10, 21);
    ASSERT_NE(o, nullptr);
    o->trigger_id = 3;
    o->placement = 3;
    o->flags = 0x11;
    o->list_flags = 0x05;
    o->think = Object_SimpleMove;
    DamageRecord d{};
    d.damage = 80;
    d.multiplier = 0xC000;  // 60 of its 100
    d.weapon_id = 77;
    Object_StaticHit(o, &d);
    EXPECT_EQ(o->hit_points, 40);
    EXPECT_EQ(o->shape, &hangar.model);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"raise 0 3 4 0"}));
    EXPECT_EQ(Events(), (std::vector<std::string>{std::to_string(EV_OBJECT_DESTROYED) + " 77"}));
    EXPECT_EQ(Game.campaign_work.destroyed[103], 0);

    g_calls.clear();
    Object_StaticHit(o, &d);
    EXPECT_EQ(o->hit_points, 0);
    EXPECT_EQ(o->shape, &husks[3].model);  // radius 20: the largest wreck
    EXPECT_EQ(o->type, 13u);
    EXPECT_EQ(o->flags, 0);
    EXPECT_EQ(o->list_flags, 0);
    EXPECT_EQ(o->think, Object_SimpleMove);  // a level static keeps its routines
    EXPECT_EQ(g_calls, (std::vector<std::string>{"raise 0 3 4 0", "raise 0 3 11 0", "raise 0 3 0 0"}));
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            std::to_string(EV_OBJECT_DESTROYED) + " 77", std::to_string(EV_OBJECT_DESTROYED) + " 77",
                            std::to_string(EV_TEXT) + " 0", std::to_string(EV_GROUND_IMPACT) + " " + std::to_string(o->id),
                            std::to_string(EV_MODEL_CHANGE) + " 13"}));
    // The destroyed flag is the placement's own index, not its number.
    EXPECT_EQ(Game.campaign_work.destroyed[103], 1);
    EXPECT_EQ(Game.campaign_work.destroyed[3], 0);

    // A destroyed object takes no more hits.
    g_calls.clear();
    Object_StaticHit(o, &d);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Events().size(), 5u);
}

TEST_F(MotionWorld, DestructionDetailsByGameAndFlags) {
    struct Case {
        uint32_t multiplayer;
        uint8_t side_flags;  // after the 0x80 of a level static is taken away or not
        bool flag_set, text, think_kept;
    } cases[] = {
        {0, 0x84, true, true, true},
        {1, 0x84, false, true, true},   // a network game keeps no campaign flags
        {0, 0x85, true, false, true},   // destruction not announced
        {0, 0x04, true, true, false},   // not a level static: it stops thinking
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.multiplayer) + " " + std::to_string(c.side_flags));
        Server_InitRecords();
        Server.pools = DcbPoolSet{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbStatic), 2, &Server.pools.pools[SERVER_POOL_STATICS], &Server.pools), 1);
        Game.campaign_work = CampaignState{};
        GameMode.multiplayer = c.multiplayer;
        Placements(1);
        DCB* o = Static(1, 1);
        ASSERT_NE(o, nullptr);
        o->side_flags = c.side_flags;
        o->think = Object_AnimateFrame;
        DamageRecord d{};
        d.damage = 1000;
        d.multiplier = kUnit;
        Object_StaticHit(o, &d);
        EXPECT_EQ(o->hit_points, 0);
        EXPECT_EQ(Game.campaign_work.destroyed[100], c.flag_set ? 1 : 0);
        bool text = false;
        for (const std::string& e : Events()) text |= e == std::to_string(EV_TEXT) + " 0";
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(o->think != nullptr, c.think_kept);
    }
}

TEST_F(MotionWorld, HugeOrNegativeDamageNeverWrapsTheHitPoints) {
    struct Case {
        uint32_t damage;
        int32_t multiplier;
        int16_t left;
    } cases[] = {{0xFFFFFFFF, 0x7FFFFFFF, 0}, {80, -0x10000, 100}, {0x10000, 1, 99}, {99, kUnit, 1}};
    for (const Case& c : cases) {
        DCB o{};
        o.hit_points = 100;
        DamageRecord d{};
        d.damage = c.damage;
        d.multiplier = c.multiplier;
        Object_StaticHit(&o, &d);
        EXPECT_EQ(o.hit_points, c.left) << c.damage << " " << c.multiplier;
    }
}

TEST_F(MotionWorld, OnGroundPlacementLiftsOnlyWhatStandsOnTheTerrain) {
    DCB tank{}, plane{};
    tank.shape = plane.shape = &house.model;
    plane.position[1] = 400 * kUnit;
    Object_PlaceOnGround(&tank);
    Object_PlaceOnGround(&plane);
    EXPECT_EQ(tank.position[1], 3 * kUnit / 2);
    EXPECT_EQ(plane.position[1], 400 * kUnit);
}

// ---- Effects, views and sound ---------------------------------------------------------

TEST_F(MotionWorld, SpawnedShapesStartAsSimpleMovers) {
    const int32_t point[3] = {5 * kUnit, 6 * kUnit, 7 * kUnit};
    DCB* used = Dcb_Take(&Client.pools.pools[CLIENT_POOL_EFFECTS]);
    ASSERT_NE(used, nullptr);
    used->target = used;  // what an earlier use left
    Dcb_Free(used->pool, used);
    DCB* e = Object_SpawnEffect(20, point);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pool, &Client.pools.pools[CLIENT_POOL_EFFECTS]);
    EXPECT_EQ(e->position[0], point[0]);
    EXPECT_EQ(e->position[2], point[2]);
    EXPECT_EQ(e->speed, 3 * kUnit);
    EXPECT_EQ(e->counter, 450);
    EXPECT_EQ(e->type, 20u);
    EXPECT_EQ(e->shape, &house.model);
    EXPECT_EQ(e->think, Object_SimpleMove);
    EXPECT_NE(e->think2, nullptr);
    EXPECT_EQ(e->draw, Object_Draw);
    EXPECT_EQ(e->target, nullptr);
    EXPECT_EQ(e->queue_state, DCB_QUEUE_ADD);
    e->think(e);
    EXPECT_NEAR(e->position[2], point[2] + 3 * kUnit, 8);
    // The small pool holds two here; a third spawn finds nothing.
    EXPECT_NE(Object_SpawnDebris(21, point), nullptr);
    EXPECT_NE(Object_SpawnDebris(21, point), nullptr);
    EXPECT_EQ(Object_SpawnDebris(21, point), nullptr);
}

TEST_F(MotionWorld, SoundFadesOneStepPerTwoUnits) {
    Render.eye[0] = Render.eye[1] = Render.eye[2] = 0;
    struct Case {
        int32_t distance;  // units along z
        uint32_t volume;
    } cases[] = {{0, 255}, {1, 255}, {2, 254}, {508, 1}, {509, 1}, {510, 0}, {4000, 0}, {32000, 0}};
    for (const Case& c : cases) {
        const int32_t point[3] = {0, 0, c.distance * kUnit};
        SoundRequest.volume = 999;
        SoundRequest.voice = 5;
        Object_SetSoundPosition(point);
        EXPECT_EQ(SoundRequest.volume, c.volume) << c.distance;
        EXPECT_EQ(SoundRequest.voice, -1);
        EXPECT_LE(SoundRequest.pan, 255u);
    }
}

TEST_F(MotionWorld, ViewsOfARemovedObjectShowItsReplacement) {
    DCB gone{}, wreck{}, player{};
    Render.current_view = Camera_View(VIEW_CHASE);
    Camera_View(VIEW_CHASE)->subject = &gone;
    Camera_View(VIEW_FLY_BY)->subject = &gone;
    Camera_View(VIEW_COCKPIT)->subject = &player;
    Object_ReplaceInViews(&gone, &wreck);
    EXPECT_EQ(Camera_View(VIEW_CHASE)->subject, &wreck);
    EXPECT_EQ(Camera_View(VIEW_FLY_BY)->subject, &wreck);
    EXPECT_EQ(Camera_View(VIEW_COCKPIT)->subject, &player);
    EXPECT_EQ(Render.current_view, Camera_View(VIEW_CHASE));
    // Without a replacement the current view goes back to the cockpit, and
    // no view keeps the object.
    Camera_View(VIEW_WRECK)->subject = &wreck;
    Object_ReplaceInViews(&wreck, nullptr);
    EXPECT_EQ(Render.current_view, Camera_View(VIEW_COCKPIT));
    for (const ViewMode& v : ViewModes) EXPECT_NE(v.subject, &wreck);
}

// ---- Part animation ------------------------------------------------------------------

// Draws a level of detail of n parts through a callback: the parts live in
// a block of exactly n, so a write past them is caught.
struct PartRun {
    std::vector<ModelPart> parts;
    PartRun(uint32_t n, uint32_t lod, DCB* object, DcbRoutine callback, uint8_t flags = 0x02) : parts(n) {
        for (ModelPart& p : parts) p.flags = flags, p.yaw = p.pitch = p.roll = 12345;
        ModelDraw.anim_parts = parts.empty() ? nullptr : parts.data();
        ModelDraw.anim_lod = lod;
        ModelDraw.anim_last = n - 1;
        callback(object);
    }
    bool hidden(uint32_t i) const { return (parts[i].flags & MODEL_PART_HIDDEN) != 0; }
};

TEST_F(MotionWorld, PartAnimationsNeverWritePastTheLastPart) {
    const DcbRoutine callbacks[] = {PartAnim_Frame, PartAnim_Gear, PartAnim_GearTurret, PartAnim_Aircraft,
                                    PartAnim_Rotor, PartAnim_TwinRotor, PartAnim_ShowAll};
    for (DcbRoutine cb : callbacks)
        for (uint32_t n : {0u, 1u, 3u, 5u, 6u, 12u, 29u, 30u})
            for (uint32_t lod : {0u, 1u, 2u}) {
                DCB o{};
                o.state_flags = 1;
                o.engine_flags = 1;
                o.control_angle = 0x10000;
                o.roll_rate = 0x1000;
                PartRun run(n, lod, &o, cb);
                for (const ModelPart& p : run.parts) EXPECT_EQ(p.flags & 0x02, 0x02);  // other flags kept
            }
}

TEST_F(MotionWorld, PartAnimationsShowTurnAndHideTheirParts) {
    DCB o{};
    // Gear: on the ground all shown, airborne parts 3 and 4 hidden.
    {
        PartRun run(5, 0, &o, PartAnim_Gear, 0x82);
        for (uint32_t i = 0; i < 5; i++) EXPECT_FALSE(run.hidden(i));
    }
    o.state_flags = 1;
    {
        PartRun run(5, 1, &o, PartAnim_Gear);
        EXPECT_FALSE(run.hidden(2));
        EXPECT_TRUE(run.hidden(3));
        EXPECT_TRUE(run.hidden(4));
    }
    {
        PartRun run(5, 2, &o, PartAnim_Gear);  // the far level of detail is left alone
        EXPECT_FALSE(run.hidden(3));
    }
    // The turret follows the turning angle.
    o.control_angle = 0x123456;
    {
        PartRun run(6, 0, &o, PartAnim_GearTurret);
        EXPECT_EQ(run.parts[5].yaw, 0x123456);
    }
    // Rotors spin at eight times the angle while airborne.
    o.control_angle = 0x10000;
    {
        PartRun run(5, 0, &o, PartAnim_Rotor);
        EXPECT_TRUE(run.hidden(1));
        EXPECT_FALSE(run.hidden(3));
        EXPECT_EQ(run.parts[3].yaw, 0x80000);
        EXPECT_EQ(run.parts[4].pitch, 0x80000);
    }
    {
        PartRun run(5, 0, &o, PartAnim_TwinRotor);
        EXPECT_EQ(run.parts[4].yaw, (int32_t)((0u - 0x80000u) & kAngleMask));
        EXPECT_EQ(run.parts[4].pitch, 12345);
    }
    // An AI aircraft: flaperons by the roll rate, burner by the engine.
    o.roll_rate = 0x100;
    o.pitch_rate = 0x10;
    o.engine_flags = 1;
    {
        PartRun run(30, 1, &o, PartAnim_Aircraft);
        EXPECT_EQ(run.parts[2].pitch, 0x400);
        EXPECT_EQ(run.parts[1].pitch, (int32_t)((0u - 0x400u) & kAngleMask));
        EXPECT_EQ(run.parts[13].pitch, (int32_t)((0u - 0x80u) & kAngleMask));
        EXPECT_EQ(run.parts[9].pitch, 0);
        EXPECT_TRUE(run.hidden(8));   // gear up in the air
        EXPECT_TRUE(run.hidden(25));
        EXPECT_FALSE(run.hidden(28));
        EXPECT_EQ(o.frame, 1);
    }
    o.engine_flags = 2;  // smoke only
    {
        PartRun run(30, 2, &o, PartAnim_Aircraft);
        EXPECT_TRUE(run.hidden(29));
        EXPECT_EQ(o.frame, 0);
    }
    {
        PartRun run(4, 0, &o, PartAnim_ShowAll);
        run.parts[2].flags |= MODEL_PART_HIDDEN;
        PartAnim_ShowAll(&o);
        EXPECT_FALSE(run.hidden(2));
        EXPECT_EQ(run.parts[2].flags, 0x02);
    }
}

TEST_F(MotionWorld, PartAnimationByTheModelsIndex) {
    struct Case {
        uint32_t index;
        DcbRoutine want;
    } cases[] = {{0, PartAnim_Frame},  {1, PartAnim_Gear},        {2, PartAnim_GearTurret}, {3, PartAnim_Aircraft},
                 {4, PartAnim_Rotor},  {5, PartAnim_TwinRotor},   {6, nullptr},             {7, nullptr},
                 {8, nullptr},         {0xFFFFFFFF, nullptr}};
    for (const Case& c : cases) {
        TestModel m{"m", 1, 0, c.index};
        DCB o{};
        o.shape = &m.model;
        o.part_anim = PartAnim_ShowAll;
        Object_SetPartAnimation(&o);
        EXPECT_EQ(o.part_anim, c.want) << c.index;
    }
    // A header too short to hold the index gives none.
    TestModel m{"m", 1, 0, 1};
    m.model.file_size = 40;
    DCB o{};
    o.shape = &m.model;
    Object_SetPartAnimation(&o);
    EXPECT_EQ(o.part_anim, nullptr);
}

// ---- The player's aircraft strikes what it meets ---------------------------------------------

struct Collisions : MotionWorld {
    DcbPlayer* aircraft = nullptr;
    void SetUp() override {
        MotionWorld::SetUp();
        aircraft = Player_Aircraft(Dcb_Take(&Client.pools.pools[CLIENT_POOL_PLAYER]));
        ASSERT_NE(aircraft, nullptr);
        aircraft->hit_points = 0x400;
        aircraft->position[0] = 100 * kUnit;
        aircraft->position[1] = 50 * kUnit;
        aircraft->position[2] = 100 * kUnit;
        aircraft->state_flags = 1;
        aircraft->side_flags = 0xA;
    }
    // An aircraft of the client's target list at an offset from the player's.
    DCB* Other(double dx, uint8_t side = 4, uint8_t state = 1) {
        DCB* o = Dcb_Take(&Client.pools.pools[CLIENT_POOL_EFFECTS]);
        for (int i = 0; i < 3; i++) o->position[i] = aircraft->position[i];
        o->position[0] += (int32_t)(dx * kUnit);
        o->shape = &house.model;  // radius 6: it strikes nearer than 4.5
        o->hit_points = 10;
        o->side_flags = side;
        o->state_flags = state;
        Rel_Register(o, &Client.pools);
        return o;
    }
};

TEST_F(Collisions, FlyingIntoABuildingEndsTheFlight) {
    struct Case {
        double dx;     // building's offset in units (radius 6: struck nearer than 4.5)
        bool on_ground;
        const char* result;
    } cases[] = {{4.49, false, "explode"}, {4.49, true, "crash"}, {4.5, false, ""}, {0, false, "explode"},
                 {-3, true, "crash"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        std::fill(world_grid.begin(), world_grid.end(), nullptr);
        g_calls.clear();
        aircraft->hit_points = 0x400;
        aircraft->on_ground = c.on_ground ? 1 : 0;
        DCB building{};
        building.shape = &house.model;
        building.hit_points = 100;
        for (int i = 0; i < 3; i++) building.position[i] = aircraft->position[i];
        building.position[0] += (int32_t)std::lround(c.dx * kUnit);
        Object_LinkStatic(&building);
        bool hit = *c.result != 0;
        EXPECT_EQ(Player_CheckCollisions(aircraft), hit);
        EXPECT_EQ(g_calls, hit ? std::vector<std::string>{c.result} : std::vector<std::string>{});
        EXPECT_EQ(aircraft->hit_points, hit ? 0 : 0x400);
        Object_UnlinkStatic(&building);
    }
}

TEST_F(Collisions, WhatIsNotStruck) {
    struct Case {
        const char* what;
        uint8_t list_flags;
        int16_t building_hp;
        int16_t aircraft_hp;
        int32_t aircraft_z, building_z;  // units
    } cases[] = {
        {"a landing base", 0x08, 100, 0x400, 100, 101},
        {"a wreck", 0, 0, 0x400, 100, 101},
        {"by a dead aircraft", 0, 100, 0, 100, 101},
        {"in the next block", 0, 100, 0x400, 511, 513},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        aircraft->hit_points = c.aircraft_hp;
        aircraft->position[2] = c.aircraft_z * kUnit;
        DCB building{};
        building.shape = &hangar.model;  // radius 20: struck nearer than 15
        building.hit_points = c.building_hp;
        building.list_flags = c.list_flags;
        building.position[0] = aircraft->position[0];
        building.position[1] = aircraft->position[1];
        building.position[2] = c.building_z * kUnit;
        Object_LinkStatic(&building);
        EXPECT_FALSE(Player_CheckCollisions(aircraft));
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(aircraft->hit_points, c.aircraft_hp);
        Object_UnlinkStatic(&building);
    }
}

TEST_F(Collisions, AnotherAircraftIsStruckByItsSize) {
    DCB* far = Other(4.6);
    EXPECT_FALSE(Player_CheckCollisions(aircraft));
    DCB* friendly = Other(-2, 8, 2);
    EXPECT_TRUE(Player_CheckCollisions(aircraft));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"explode"}));
    EXPECT_EQ(aircraft->hit_points, 0);
    // Neither weapons (no side) nor the aircraft itself on the list count.
    aircraft->hit_points = 0x400;
    g_calls.clear();
    Rel_Release(far);
    Rel_Release(friendly);
    Other(1, 0, 8);
    Rel_Register(aircraft, &Client.pools);
    EXPECT_FALSE(Player_CheckCollisions(aircraft));
    // A building out of reach in the cell does not hide a nearer aircraft.
    DCB building{};
    building.shape = &house.model;
    building.hit_points = 100;
    for (int i = 0; i < 3; i++) building.position[i] = aircraft->position[i];
    building.position[0] += 5 * kUnit;
    Object_LinkStatic(&building);
    Other(0.5);
    EXPECT_TRUE(Player_CheckCollisions(aircraft));
    Object_UnlinkStatic(&building);
}

}  // namespace
