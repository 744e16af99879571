// Stand-in level loading: until mission files and region art are read, a
// fixed mission on an airfield: a handful of AI aircraft circling the
// field, vehicles driving round it and the field's buildings. It follows
// the real load's order and memory markers, so levels change and free the
// same way.
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/files/strtab.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/object.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/session.h"

LevelRecord Level;

namespace {

const char* const kMissionShapes[LEVEL_MISSION_SHAPES] = {"fgt_a.pak", "fgt_b.pak", "tank.pak", "hangar.pak",
                                                          "tower.pak"};

// The palette the world is drawn with, loaded by whichever side of this
// process loaded its level first.
bool g_world_palette_loaded = false;

constexpr int32_t kUnit = 0x10000;

// Aircraft circle the field 2000 units out at 0.5 units a tick; vehicles
// drive round it 700 units out at 0.05 units a tick. A turn of v / r
// radians a tick keeps them on their circle.
constexpr int32_t kAircraftRadius = 2000;
constexpr int32_t kAircraftSpeed = 0x8000;
constexpr int32_t kVehicleRadius = 700;
constexpr int32_t kVehicleSpeed = 0xCCC;
constexpr int32_t rate_For(int32_t speed, int32_t radius) {
    // (speed / 65536) / radius radians, in 2^25 units a turn.
    return (int32_t)((double)speed / 65536.0 / radius * (double)kAngleTurn / 6.283185307179586);
}

void level_SetName(char* field, uint32_t width, const char* text) {
    std::memset(field, 0, width);
    std::strncpy(field, text, width - 1);
}

// The forward direction of a heading at a speed, level flight.
void level_Direction(DCB* object) {
    object->direction[0] = fx_Mul(Math_Sin(object->yaw), object->speed);
    object->direction[1] = 0;
    object->direction[2] = fx_Mul(Math_Sin(fx_Add(object->yaw, kAngleQuarter)), object->speed);
}

// Think routine of the circling objects: a constant turn and a step along
// the heading.
void level_CircleThink(DCB* object) {
    level_Direction(object);
    for (int i = 0; i < 3; i++) object->step[i] = object->direction[i];
    Object_Move(object);
}

DCB* level_NewMover(uint32_t shape, int32_t angle, int32_t radius, int32_t height, int32_t speed, uint8_t state) {
    DCB* object = Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
    if (!object) return nullptr;
    // On the circle at angle, heading along it (a right-hand turn).
    int32_t r = radius * kUnit;
    object->position[0] = fx_Mul(Math_Sin(angle), r);
    object->position[2] = fx_Mul(Math_Sin(fx_Add(angle, kAngleQuarter)), r);
    object->position[1] = height;
    object->yaw = (int32_t)((uint32_t)fx_Add(angle, kAngleQuarter) & kAngleMask);
    object->yaw_rate = rate_For(speed, radius);
    object->speed = speed;
    object->type = (uint16_t)(Level.mission_shape_base + shape);
    object->shape = level_ShapeModel(object->type);
    object->scale = kUnit;
    object->draw = Object_Draw;
    object->think = level_CircleThink;
    object->state_flags = state;
    object->engine_flags = 1;
    object->hit_points = object->max_hit_points = 100;
    object->side_flags = 8;
    level_Direction(object);
    Dcb_QueueAdd(object);
    if (state) Rel_Register(object, &Server.pools);
    return object;
}

void level_NewStatic(uint32_t shape, int32_t x, int32_t z, int32_t yaw) {
    DCB* object = Dcb_Take(&Server.pools.pools[SERVER_POOL_STATICS]);
    if (!object) return;
    const int32_t ground[3] = {x, 0, z};
    object->position[0] = x;
    object->position[1] = Terrain_GetHeight(ground);
    object->position[2] = z;
    object->yaw = yaw;
    object->type = (uint16_t)(Level.mission_shape_base + shape);
    object->shape = level_ShapeModel(object->type);
    object->scale = kUnit;
    object->draw = Object_Draw;
    object->hit_points = object->max_hit_points = 100;
    object->hit_routine = Object_StaticHit;
    object->placement = Level.static_count;
    Object_RegisterStatic(object);
}

// The player's route: out along the runway, a box round the field and back.
void level_MakeRoute() {
    static const int32_t kPoints[LEVEL_ROUTE_POINTS][3] = {
        {0, 400, 3000}, {3000, 500, 3000}, {3000, 500, -3000}, {0, 300, -3000}};
    uint8_t* route = (uint8_t*)mem_Alloc(LEVEL_ROUTE_POINTS * PKT_WAYPOINT_SIZE, 4, 0, "Mission waypoints");
    Level.mission_waypoints = route;
    Level.mission_waypoint_count = route ? LEVEL_ROUTE_POINTS : 0;
    if (!route) return;
    std::memset(route, 0, LEVEL_ROUTE_POINTS * PKT_WAYPOINT_SIZE);
    for (uint32_t i = 0; i < LEVEL_ROUTE_POINTS; i++)
        for (uint32_t k = 0; k < 3; k++) proto_PutI32(route, i * PKT_WAYPOINT_SIZE + k * 4, kPoints[i][k] * kUnit);
}

// Both sides send every 2nd tick in single player, every 16th otherwise.
void level_SetSendRate(uint32_t* interval, uint32_t* shift, uint32_t* mask) {
    *shift = GameMode.single_player ? 1 : 4;
    *interval = 1u << *shift;
    *mask = *interval - 1;
}

// The region's palette becomes the screen palette. A missing file leaves
// the palette as it was: the world is then drawn in the menu's colours.
void level_LoadWorldPalette() {
    const char* name = "pal0101.pcx";
    // The region's pictures lie beside the game, not in its archive.
    int disk_first = file_SetDiskFirst(1);
    uint8_t* pixels = file_ExistsEx(name) ? pcx_LoadImage(name) : nullptr;
    file_SetDiskFirst(disk_first);
    if (!pixels) return;
    mem_Free(pixels);
    uint8_t rgb[768];
    std::memcpy(rgb, LoadedImage.palette, sizeof rgb);
    rgb[765] = rgb[766] = rgb[767] = 255;
    pal_SetEntries(rgb, 0, 256);
    display_RealizePalette();
    level_MatchStdColours();
    g_world_palette_loaded = true;
}

void level_ClearServerPart() {
    std::memset(Level.statics, 0, sizeof Level.statics);
    Level.static_count = 0;
    Level.mission_waypoints = nullptr;
    Level.mission_waypoint_count = 0;
}

}  // namespace

int level_CreateServerPools() {
    Server.pools = DcbPoolSet{};
    int ok = Dcb_CreatePool(sizeof(DcbPlayer), SERVER_SLOTS, &Server.pools.pools[SERVER_POOL_PLAYERS], &Server.pools);
    ok &= Dcb_CreatePool(sizeof(DcbAi), 500, &Server.pools.pools[SERVER_POOL_AI], &Server.pools);
    ok &= Dcb_CreatePool(sizeof(DcbEffect), 500, &Server.pools.pools[SERVER_POOL_WEAPONS], &Server.pools);
    ok &= Dcb_CreatePool(sizeof(DcbStatic), 600, &Server.pools.pools[SERVER_POOL_STATICS], &Server.pools);
    return ok;
}

int level_CreateClientPools() {
    Client.pools = DcbPoolSet{};
    int ok = Dcb_CreatePool(sizeof(DcbPlayer), 2, &Client.pools.pools[CLIENT_POOL_PLAYER], &Client.pools);
    ok &= Dcb_CreatePool(sizeof(DcbEffect), 700, &Client.pools.pools[CLIENT_POOL_EFFECTS], &Client.pools);
    if (!GameMode.server)
        ok &= Dcb_CreatePool(sizeof(DcbStatic), 600, &Client.pools.pools[CLIENT_POOL_STATICS], &Client.pools);
    ok &= Dcb_CreatePool(sizeof(DcbEffect), 8, &Client.pools.pools[CLIENT_POOL_DEBRIS], &Client.pools);
    ok &= Dcb_CreatePool(sizeof(DcbRemote), CLIENT_REMOTE_POOL, &Client.remote_pool, &Client.pools);
    return ok;
}

void level_StartPosition(uint32_t index, int32_t position[3], int32_t* yaw) {
    index %= 128;
    position[0] = fx_Wrap((int64_t)index * LEVEL_START_SPACING);
    position[1] = LEVEL_START_HEIGHT;
    position[2] = 0;
    *yaw = 0;  // north
}

void level_CreateObjects() {
    // Aircraft at 250 to 390 units (4000 to 6200 ft), evenly round the circle.
    for (uint32_t i = 0; i < LEVEL_AI_AIRCRAFT; i++)
        level_NewMover(LEVEL_SHAPE_ENEMY, (int32_t)(i * (kAngleTurn / LEVEL_AI_AIRCRAFT)), kAircraftRadius,
                       (250 + 20 * (int32_t)i) * kUnit, kAircraftSpeed, 1);
    for (uint32_t i = 0; i < LEVEL_GROUND_VEHICLES; i++)
        level_NewMover(LEVEL_SHAPE_TANK, (int32_t)(i * (kAngleTurn / LEVEL_GROUND_VEHICLES)), kVehicleRadius, 0,
                       kVehicleSpeed, 0);
    // Two rows of hangars along the runway with a tower at each end of a
    // row, 150 units apart.
    for (uint32_t i = 0; i < LEVEL_FIELD_STATICS; i++) {
        uint32_t row = i / 12, place = i % 12;
        int32_t x = (row ? 250 : -250) * kUnit;
        int32_t z = ((int32_t)place - 6) * 150 * kUnit;
        bool tower = place == 0 || place == 11;
        level_NewStatic(tower ? LEVEL_SHAPE_TOWER : LEVEL_SHAPE_HANGAR, x, z, row ? kAngleQuarter : -kAngleQuarter);
    }
}

int level_LoadServer() {
    Server.level_mem_start = mem_Alloc(0, 4, 0, "Server level_mem_start");
    level_ClearServerPart();
    g_world_palette_loaded = false;
    Game.text_table = StrTab_Load("Q47GAME.BIN");

    // The mission: region 1 in the time of day chosen, its shapes, the
    // player's route.
    LevelSelect.region = 0;
    if (LevelSelect.time_of_day > 4) LevelSelect.time_of_day = 0;
    level_SetName(LevelSelect.ref_name, sizeof LevelSelect.ref_name, "ref01.ref");
    Level.mission_shape_base = 0;
    Level.mission_shape_count = LEVEL_MISSION_SHAPES;
    Level.shape_count = LEVEL_MISSION_SHAPES;
    for (uint32_t i = 0; i < LEVEL_MISSION_SHAPES; i++) {
        level_SetName(Level.shape_names[i], LEVEL_SHAPE_NAME, kMissionShapes[i]);
        Level.shapes[i] = nullptr;  // models come with the model loader
    }
    level_MakeRoute();
    // Every server takes the region's palette, a dedicated one too: its
    // status screen is drawn in it.
    level_LoadWorldPalette();

    int ok = level_CreateServerPools();
    Session_Start();

    level_SetSendRate(&Server.send_interval, &Server.send_shift, &Server.send_mask);
    Server.level_mem_end = mem_Alloc(0, 4, 0, "Server level_mem_end");
    return ok && Server.level_mem_start && Server.level_mem_end;
}

int level_LoadClient(const uint8_t*, uint32_t) {
    Client.level_mem_start = mem_Alloc(0, 4, 0, "Client level_mem_start");
    if (!GameMode.server) {
        Game.text_table = StrTab_Load("Q47GAME.BIN");
        g_world_palette_loaded = false;
    }
    // The local game's server loaded the palette already unless it had no
    // world to show.
    if (GameMode.world_display && !g_world_palette_loaded) level_LoadWorldPalette();
    int ok = level_CreateClientPools();
    level_SetSendRate(&Client.objects_interval, &Client.send_shift, &Client.send_mask);
    Client.level_mem_end = mem_Alloc(0, 4, 0, "Client level_mem_end");
    if (ok && Client.level_mem_start && Client.level_mem_end) return 1;
    // Out of memory: give back what this load took, so that trying again
    // does not take more.
    if (Client.level_mem_start) mem_FreeFromAnchor(Client.level_mem_start);
    Client.level_mem_start = Client.level_mem_end = nullptr;
    Client.pools = DcbPoolSet{};
    Client.remote_pool = DcbPool{};
    if (!GameMode.server) Game.text_table = nullptr;
    return 0;
}

const void* level_ShapeModel(uint32_t slot) { return slot < LEVEL_SHAPE_SLOTS ? Level.shapes[slot] : nullptr; }

uint32_t level_ShapeAnimation(uint32_t) { return 0; }
