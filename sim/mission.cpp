// The mission file: loading and checking it, the accessors of its records,
// and the creation of the level's objects from its placements.
#include <cstdio>
#include <cstring>

#include "engine/files/file.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/terrain.h"
#include "sim/ai.h"
#include "sim/bytecode.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/mission.h"

#include "sim/campaign.h"
#include "sim/object.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "sim/trigger.h"

// Loads a mission file into one memory block and hands out its records as pointers computed from
// that block and the offsets in Mission.layout. Level_LoadMission must come first: it reads the
// block, has Level_ParseMission check it, and settles the region and time of day.
// Level_CreateObjects then turns placements into static objects, recorded player starts or active
// objects from the server's pool, using placement bytes as table indexes on the strength of that
// check. The global Mission carries the state between these steps; while Mission.mission is null
// the accessors return null and creation returns 0.
MissionRecord Mission;
// Filled statically, so the working routines are in place before any call. The order must match
// the fields of MissionRoutines, here and in Level_ResetRoutines.
MissionRoutines MissionCalls = {campaign_DestroyedFlag, campaign_CvSet, Trigger_RaiseEvent, Object_ChooseWreck};

namespace {

constexpr const char* kMissionError = "Mission Error";
constexpr uint32_t kDestroyedEvent = 11;  // {TEV_OBJECT, trigger id, 11, 0}
// The value -1 seen as unsigned. It is also above MISSION_REGIONS, so outside single player, where
// the header does not replace it, the mission is refused.
constexpr uint32_t kRegionFromFile = 0xFFFFFFFFu;

// Static hit points by hit-point class.
constexpr int16_t kStaticHitPoints[MISSION_STATIC_HP_CLASSES] = {128, 256, 512, 1024, 16384, 4096};

void mission_Refuse(const char* text) { plat_MessageBox(SysMgr.main_window, text, kMissionError); }

// The file's name: the mission name, with ".ORF" when it has no extension.
void mission_FileName(char* out, uint32_t capacity) {
    // One byte longer than orf_name, which may fill its array without an ending zero.
    char name[sizeof LevelSelect.orf_name + 1];
    std::memcpy(name, LevelSelect.orf_name, sizeof LevelSelect.orf_name);
    name[sizeof LevelSelect.orf_name] = 0;
    // A dot anywhere counts as an extension: "M1" gives "M1.ORF", while "M1.DAT" stays as it is.
    std::snprintf(out, capacity, std::strchr(name, '.') ? "%s" : "%s.ORF", name);
}

// The allocator's header lies directly before the block, so this works only on the address the
// allocation returned, not on a pointer into the block.
uint32_t mission_BlockSize(const void* block) {
    return (reinterpret_cast<const MemBlockHeader*>(block) - 1)->size;
}

// Start is a byte offset from the file's beginning: placement 2 lies at start + 2 * 76, which is
// start + 152.
const uint8_t* mission_Record(uint32_t index, uint32_t count, uint32_t start, uint32_t size) {
    if (!Mission.mission || index >= count) return nullptr;
    return Mission.mission + start + index * size;
}

// An entry {count, offset} of a route-group or waypoint-list table. The
// checks at load keep every entry's points inside the file.
const uint8_t* mission_ListEntry(uint32_t index, uint32_t list_count, uint32_t table, uint32_t* count) {
    // Cleared before the tests, so a caller looping over the count does nothing when the result is
    // null.
    if (count) *count = 0;
    if (!Mission.mission || index >= list_count) return nullptr;
    const uint8_t* entry = Mission.mission + table + index * MISSION_LIST_ENTRY_SIZE;
    if (count) *count = proto_U32(entry, 0);
    // The entry's offset counts from its table, not from the file: a table at 1000 and an offset
    // of 40 give byte 1040.
    return Mission.mission + table + proto_U32(entry, 4);
}

// The height a placement's rule gives at x, z.
int32_t mission_Height(int32_t rule, int32_t x, int32_t z) {
    const int32_t ground[3] = {x, 0, z};
    // A rule of 160 gives the height 10; a negative rule takes the terrain height at x, z.
    return rule >= 0 ? rule >> 4 : Terrain_GetHeight(ground);
}

// A full turn is 1 << 25, so byte 64, a quarter turn, gives 0x800000.
int32_t mission_Yaw(const uint8_t* p) { return (int32_t)((uint32_t)p[PLACE_YAW] << 17); }

// Also serves active placements of class PLACE_CLASS_STATIC_AI. On null the slot stays cleared and
// no group count has changed.
DCB* mission_CreateStatic(const uint8_t* p, uint32_t index, uint32_t shape, bool destroyed) {
    LevelSlot* slot = &Mission.slots[index];
    DCB* object = Object_CreateStatic(proto_I32(p, PLACE_X), proto_I32(p, PLACE_HEIGHT), proto_I32(p, PLACE_Z),
                                      mission_Yaw(p), shape);
    if (!object) return nullptr;
    // The file holds the flags doubled: 6 becomes 3.
    object->flags = (uint8_t)(p[PLACE_DRAW_FLAGS] >> 1);
    object->side_flags = p[PLACE_KIND];
    if (destroyed) MissionCalls.choose_wreck(object);
    uint8_t group = p[PLACE_GROUP];
    // Raised before it is read, so the group's count doubles as the instance number and the first
    // static object gets 1.
    Mission.group_ground_alive[group]++;
    slot->kind = LEVEL_SLOT_STATIC;
    slot->group = group;
    slot->instance = Mission.group_ground_alive[group];
    // Read after the wreck choice, so the slot records the shape the object ends up with.
    slot->model = object->shape;
    object->group = group;
    object->instance = slot->instance;
    Ai_StaticSetup(object, p);
    Object_RegisterLists(object);
    // Runs before the trigger id, placement index, state flags and hit points are written: the
    // hook cannot rely on them, and anything it stores there is overwritten.
    if (Server.rules && Server.rules->static_created) Server.rules->static_created(object, p);
    object->trigger_id = (uint16_t)index;
    object->placement = index;
    object->state_flags = 2;
    object->hit_points = object->max_hit_points = level_StaticHitPoints(p[PLACE_CLASS], p[PLACE_TYPE]);
    if (Mission.static_list) Mission.static_list[index] = object;
    if (p[PLACE_CLASS] == PLACE_CLASS_BASE) Mission.landing_base_count++;
    return object;
}

// Makes no object: it fills only the start record and the level slot, and start->aircraft stays
// null from the clearing in Level_CreateObjects.
void mission_RecordStart(const uint8_t* p, uint32_t index, uint32_t shape) {
    uint8_t s = p[PLACE_SLOT];  // checked at load: below MISSION_START_SLOTS
    MissionStart* start = &Mission.starts[s];
    start->used = 1;
    start->position[0] = proto_I32(p, PLACE_X);
    start->position[1] = 0;
    start->position[2] = proto_I32(p, PLACE_Z);
    start->yaw = mission_Yaw(p);
    start->trigger_id = (uint16_t)index;
    start->shape = shape;
    start->model = level_ShapeModel(shape);
    start->placement = index;
    LevelSlot* slot = &Mission.slots[index];
    slot->kind = LEVEL_SLOT_START;
    slot->group = p[PLACE_GROUP];
    // Numbered by start slot, not by a running group count: start slot 0 gives instance 1.
    slot->instance = (uint8_t)(s + 1);
    slot->type = PLACE_KIND_START;
    slot->model = start->model;
    // The start counts as a living aircraft of its group from here on, before any aircraft is
    // attached to it.
    Mission.group_aircraft_alive[p[PLACE_GROUP]]++;
}

void mission_CreateActive(const uint8_t* p, uint32_t index, uint32_t shape) {
    uint8_t kind = p[PLACE_KIND];
    LevelSlot* slot = &Mission.slots[index];
    // These are static objects with AI on top. Destroyed is passed as false because the caller
    // drops destroyed active placements before this point.
    if (p[PLACE_CLASS] == PLACE_CLASS_STATIC_AI) {
        DCB* object = mission_CreateStatic(p, index, shape, false);
        if (!object) return;
        slot->type = kind;
        Ai_SetupFromPlacement(object, p);
        return;
    }
    DCB* object = Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
    // With no object to take, the placement is skipped and its slot stays cleared; the rest of the
    // level is still created.
    if (!object) return;
    int32_t x = proto_I32(p, PLACE_X), z = proto_I32(p, PLACE_Z);
    object->position[0] = x;
    object->position[1] = mission_Height(proto_I32(p, PLACE_HEIGHT), x, z);
    object->position[2] = z;
    object->yaw = mission_Yaw(p);
    object->pitch = object->roll = 0;
    object->type = (uint16_t)shape;
    object->shape = level_ShapeModel(shape);
    object->scale = 0x10000;
    Object_PlaceOnGround(object);
    object->draw = Object_Draw;
    object->hit_routine = Ai_HitObject;
    object->think2 = nullptr;
    object->counter = 0;
    object->flags = 0;
    // 8 equals PLACE_KIND_FRIENDLY, the setting for an enemy; a friendly object gets 4,
    // PLACE_KIND_ENEMY, at the end.
    object->target_mask = 8;
    object->part_anim = nullptr;  // every part shown
    object->net_flags = 8;
    object->side_flags = kind;
    object->trigger_id = (uint16_t)index;
    object->placement = index;
    // slot->kind keeps its cleared value, which equals LEVEL_SLOT_START, so only the type tells an
    // active object from a player start.
    slot->type = PLACE_KIND_ENEMY;
    slot->group = p[PLACE_GROUP];
    slot->model = object->shape;
    Ai_SetupFromPlacement(object, p);
    Bc_StartObject(object);
    // Must follow the setup calls, since this function never sets the speed itself. The sine a
    // quarter turn ahead is the cosine, so yaw 0 gives a direction of (0, 0, speed).
    object->direction[0] = fx_Mul(Math_Sin(object->yaw), object->speed);
    object->direction[1] = 0;
    object->direction[2] = fx_Mul(Math_Sin(fx_Add(object->yaw, kAngleQuarter)), object->speed);
    // side_flags began as kind, 4 or 8, so bit 0x80 can be set here only if one of the calls above
    // set it.
    if (!(object->side_flags & 0x80)) Dcb_QueueAdd(object);
    Rel_Register(object, &Server.pools);
    // Applied last, so the setup and registration calls above have already run with the enemy's
    // mask.
    if (kind == PLACE_KIND_FRIENDLY) {
        object->target_mask = 4;
        slot->type = PLACE_KIND_FRIENDLY;
    }
}

}  // namespace

void Level_ResetRoutines() {
    MissionCalls = MissionRoutines{campaign_DestroyedFlag, campaign_CvSet, Trigger_RaiseEvent, Object_ChooseWreck};
}

// The type counts only for static AI objects: type 3 gives 1024. A type of 6 or more, or another
// class except the base, gives 128.
int16_t level_StaticHitPoints(uint8_t object_class, uint8_t type) {
    if (object_class == PLACE_CLASS_BASE) return 0;  // indestructible
    if (object_class == PLACE_CLASS_STATIC_AI && type < MISSION_STATIC_HP_CLASSES) return kStaticHitPoints[type];
    return kStaticHitPoints[0];
}

// Frees nothing and drops the only global pointer to the block, so a caller that wants the block
// freed must do it first. Slots and starts keep their contents until Level_CreateObjects clears
// them.
void Level_ClearMission() {
    Mission.mission = nullptr;
    Mission.layout = MissionLayout{};
    Mission.static_list = nullptr;
}

// Expects Mission.mission to be set already. After a 0 the block is gone, so the caller must not
// use or free its own copy of the pointer.
int Level_ParseMission(uint32_t size) {
    MissionFault fault;
    if (Level_CheckMission(Mission.mission, size, &Mission.layout, &fault)) return 1;
    char name[40], text[200];
    mission_FileName(name, sizeof name);
    std::snprintf(text, sizeof text, "%s is damaged (%s): %s", name, MissionSectionNames[fault.section], fault.text);
    mission_Refuse(text);
    if (Mission.mission) mem_Free(Mission.mission);
    Level_ClearMission();
    return 0;
}

int Level_LoadMission() {
    Level_ClearMission();
    char name[40];
    mission_FileName(name, sizeof name);
    // Missions lie beside the game: updates bring new ones.
    int disk_first = file_SetDiskFirst(1);
    uint8_t* block = file_RawLoadFileEx(name);
    // Restored before the block is tested, so a failed load also leaves the setting as it was.
    file_SetDiskFirst(disk_first);
    if (!block) {
        char text[96];
        std::snprintf(text, sizeof text, "Cannot load the mission %s", name);
        mission_Refuse(text);
        return 0;
    }
    Mission.mission = block;
    if (!Level_ParseMission(mission_BlockSize(block))) return 0;
    if (GameMode.single_player && LevelSelect.region == kRegionFromFile) {
        LevelSelect.region = block[MHDR_REGION];
        // The header counts from 1: byte 3 becomes 2. Byte 0 wraps to 0xFFFFFFFF, which the range
        // test below turns into 0.
        LevelSelect.time_of_day = (uint32_t)block[MHDR_TIME_OF_DAY] - 1;
    }
    if (LevelSelect.time_of_day >= MISSION_TIMES_OF_DAY) LevelSelect.time_of_day = 0;
    // Tested wherever the region came from, the header or an earlier selection. Unlike the time of
    // day it has no fallback.
    if (LevelSelect.region >= MISSION_REGIONS) {
        char text[96];
        std::snprintf(text, sizeof text, "%s: region %d does not exist", name, (int32_t)LevelSelect.region);
        mission_Refuse(text);
        mem_Free(block);
        Level_ClearMission();
        return 0;
    }
    return 1;
}

const uint8_t* Level_Header() { return Mission.mission; }

const uint8_t* Level_Placement(uint32_t index) {
    const MissionLayout& l = Mission.layout;
    return mission_Record(index, l.placement_count, l.placements, MISSION_PLACEMENT_SIZE);
}

const char* Level_ShapeName(uint32_t index) {
    const MissionLayout& l = Mission.layout;
    return (const char*)mission_Record(index, l.shape_name_count, l.shape_names, MISSION_SHAPE_NAME_SIZE);
}

const uint8_t* Level_RouteGroup(uint32_t index, uint32_t* count) {
    return mission_ListEntry(index, Mission.layout.route_group_count, Mission.layout.route_groups, count);
}

const uint8_t* Level_WaypointList(uint32_t index, uint32_t* count) {
    return mission_ListEntry(index, Mission.layout.waypoint_list_count, Mission.layout.waypoint_lists, count);
}

// Triggers keep their state inside the file block, so a write through this pointer changes the
// loaded mission until the file is loaded again.
uint8_t* Level_Trigger(uint32_t index) {
    const MissionLayout& l = Mission.layout;
    return const_cast<uint8_t*>(mission_Record(index, l.trigger_count, l.triggers, MISSION_TRIGGER_SIZE));
}

uint8_t* Level_Counter(uint32_t index) {
    const MissionLayout& l = Mission.layout;
    return const_cast<uint8_t*>(mission_Record(index, l.counter_count, l.counters, MISSION_COUNTER_SIZE));
}

const uint8_t* Level_Message(uint32_t index) {
    const MissionLayout& l = Mission.layout;
    return mission_Record(index, l.message_count, l.messages, MISSION_MESSAGE_SIZE);
}

// With PLACE_CV_NEGATE 0 a set variable shows the placement and a clear one hides it; nonzero
// swaps the two. A null placement, or one without a condition, is not hidden.
uint32_t level_CvHidesPlacement(const uint8_t* p) {
    if (!p || !p[PLACE_HAS_CV]) return 0;
    uint32_t set = MissionCalls.cv_set(p[PLACE_CV]) != 0;
    return p[PLACE_CV_NEGATE] ? set : !set;
}

uint32_t Level_IsPlacementHiddenC(const uint8_t* p) {
    if (!p) return 0;
    if (level_CvHidesPlacement(p)) return 1;
    return MissionCalls.destroyed_flag(proto_U32(p, PLACE_DESTROYED)) != 0;
}

int Level_CreateObjects() {
    if (!Mission.mission) return 0;
    // Group counts must start at zero because they number the instances, and skipped placements
    // rely on their slots being empty.
    std::memset(Mission.slots, 0, sizeof Mission.slots);
    std::memset(Mission.starts, 0, sizeof Mission.starts);
    std::memset(Mission.group_aircraft_alive, 0, sizeof Mission.group_aircraft_alive);
    std::memset(Mission.group_ground_alive, 0, sizeof Mission.group_ground_alive);
    Mission.landing_base_count = 0;
    uint32_t n = Mission.layout.placement_count;  // checked at load: at most MISSION_MAX_PLACEMENTS
    Mission.static_list = (DCB**)mem_Alloc(n * (uint32_t)sizeof(DCB*), alignof(DCB*), 0, "Level.static_list");
    if (!Mission.static_list) return 0;
    // Entries stay null for placements that get no static object, so readers must test them.
    std::memset(Mission.static_list, 0, n * sizeof(DCB*));

    // Skipping never shifts the numbering: i is the placement's index in the file, and also its
    // slot, static_list entry and trigger id.
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* p = Level_Placement(i);
        // Both must hold: a graded placement of grade 0 is created, one of grade 1 is not.
        if (p[PLACE_GRADED] == PLACE_GRADED_MARK && p[PLACE_GRADE] > 0) continue;
        // The player's wingman group flies in single player too: its first
        // aircraft becomes the wingman the player gives orders to (in network
        // games the group's aircraft fly their routes alone).
        if (level_CvHidesPlacement(p)) continue;
        // A shape slot past the level's table names no model: nothing to place.
        uint32_t shape = Level.mission_shape_base + proto_U16(p, PLACE_SHAPE);
        if (shape >= LEVEL_SHAPE_SLOTS) continue;
        bool destroyed = MissionCalls.destroyed_flag(proto_U32(p, PLACE_DESTROYED)) != 0;
        // Raised for active placements too, although only a static one still gets an object, shown
        // as its wreck.
        if (destroyed) MissionCalls.raise_event(0, i, kDestroyedEvent, 0);
        if (!p[PLACE_ACTIVE]) {
            mission_CreateStatic(p, i, shape, destroyed);
        } else if (p[PLACE_KIND] == PLACE_KIND_START) {
            mission_RecordStart(p, i, shape);
        } else if (p[PLACE_KIND] == PLACE_KIND_ENEMY || p[PLACE_KIND] == PLACE_KIND_FRIENDLY) {
            // A destroyed active placement leaves no object, and an active one of another kind,
            // such as PLACE_KIND_NEUTRAL, creates nothing.
            if (!destroyed) mission_CreateActive(p, i, shape);
        }
    }
    return 1;
}
