// The mission file (.ORF): header, the mission's shape names, the object
// placements, AI routes and waypoint lists, and the triggers, counters and
// radio messages of the mission script; and the creation of the level's
// objects from the placements.
//
// A mission file is outside input (missions can arrive through the update
// wizard): every count, offset and index is checked against the file and
// against the table it indexes before anything is read through it, and a
// damaged file is refused whole. Offsets stay offsets in memory: the
// accessors below resolve them on every call.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// Sizes of the file's records, in bytes.
constexpr uint32_t MISSION_HEADER_SIZE = 84;
constexpr uint32_t MISSION_SHAPE_NAME_SIZE = 16;
constexpr uint32_t MISSION_PLACEMENT_SIZE = 76;
constexpr uint32_t MISSION_LIST_ENTRY_SIZE = 8;  // {u32 count, u32 offset}
constexpr uint32_t MISSION_ROUTE_POINT_SIZE = 12;
constexpr uint32_t MISSION_WAYPOINT_SIZE = 20;
constexpr uint32_t MISSION_TRIGGER_SIZE = 76;
constexpr uint32_t MISSION_COUNTER_SIZE = 4;
constexpr uint32_t MISSION_MESSAGE_SIZE = 48;
constexpr uint32_t MISSION_MESSAGE_KEY_SIZE = 32;
constexpr uint32_t MISSION_MESSAGE_SOUND_SIZE = 16;

// Bounds of the tables the file indexes.
constexpr uint32_t MISSION_MAX_PLACEMENTS = 500;  // the LevelSlot table
constexpr uint32_t MISSION_MAX_SHAPES = 256;      // the level's shape slots
constexpr uint32_t MISSION_START_SLOTS = 16;
constexpr uint32_t MISSION_GROUPS = 128;          // Game.objects_by_id
constexpr uint32_t MISSION_DESTROYED_FLAGS = 2048;
constexpr uint32_t MISSION_CV_COUNT = 256;
constexpr uint32_t MISSION_REGIONS = 6;
constexpr uint32_t MISSION_TIMES_OF_DAY = 5;      // 0..4 in LevelSelect
constexpr uint32_t MISSION_STATIC_HP_CLASSES = 6;

// MissionHeader byte offsets (bytes not listed are not read).
enum : uint32_t {
    MHDR_REGION = 0,       // u8, 0-based
    MHDR_STOCKS = 1,       // 3 × u8: a campaign's initial weapon stocks
    MHDR_MISSION = 4,      // u32, 0-based
    MHDR_CAMPAIGN = 8,     // u32, 0-based
    MHDR_TIME_OF_DAY = 14, // u8, 1-based
    MHDR_LOADOUT = 20,     // 3 × u8: the default loadout
};

// LevelPlacement byte offsets.
enum : uint32_t {
    PLACE_X = 0,            // i32, 16.16
    PLACE_HEIGHT = 4,       // i32: v >= 0 a height of v >> 4, negative on the ground
    PLACE_Z = 8,            // i32, 16.16
    PLACE_DRAW_FLAGS = 12,  // u8, the object's draw flags × 2
    PLACE_KIND = 13,        // u8, PLACE_KIND_*
    PLACE_ACTIVE = 14,      // u8, 0 static object, nonzero active object
    PLACE_YAW = 15,         // u8, 1/256 turns
    PLACE_CLASS = 16,       // u8, PLACE_CLASS_*
    PLACE_TYPE = 17,        // u8
    PLACE_GROUP = 18,       // u8, 0..127
    PLACE_WAITS = 19,       // u8, waits for a trigger
    PLACE_ROUTE = 20,       // u8, ground-route list
    PLACE_WAYPOINTS = 21,   // u8, waypoint list
    PLACE_SKILL = 22,       // u8, 0..3
    PLACE_FORMATION = 23,   // u8, 0..7
    PLACE_CATEGORIES = 28,  // 6 × u8
    PLACE_PARKED = 36,      // u8
    PLACE_AIRBORNE = 37,    // u8
    PLACE_GRADED = 38,      // u8, 2 graded
    PLACE_GRADE = 39,       // u8
    PLACE_HAS_CV = 40,      // u8
    PLACE_CV = 41,          // u8
    PLACE_CV_NEGATE = 42,   // u8, 0 shown while set, nonzero shown while clear
    PLACE_FLAGS = 44,       // u8, placement flags
    PLACE_WEAPONS = 45,     // 3 × u8
    PLACE_SLOT = 64,        // u8, player start slot or AI flight slot
    PLACE_MAP_ICON = 66,    // u8, the mission map's marker 0..11
    PLACE_MAP_FLAGS = 67,   // u8, the mission map: 1 shown, 4 with a range ring
    PLACE_SHAPE = 68,       // u16, added to the mission shape base
    PLACE_BASE_MARKER = 70, // u8
    PLACE_DESTROYED = 72,   // u32, destroyed-flag index
};
enum : uint8_t {
    PLACE_KIND_START = 2,
    PLACE_KIND_ENEMY = 4,
    PLACE_KIND_FRIENDLY = 8,
    PLACE_KIND_NEUTRAL = 0x10,
};
enum : uint8_t {
    PLACE_CLASS_AIRCRAFT = 0,
    PLACE_CLASS_GROUND = 1,
    PLACE_CLASS_STATIC_AI = 2,
    PLACE_CLASS_BASE = 3,  // also: an indestructible static object
};
constexpr uint8_t PLACE_GRADED_MARK = 2;
constexpr uint8_t PLACE_WINGMAN_GROUP = 7;  // the player's wingmen: parked until the player takes off

// Waypoint (20 bytes) and route point (12 bytes) offsets.
enum : uint32_t {
    WAYPOINT_X = 0, WAYPOINT_Y = 4, WAYPOINT_Z = 8, WAYPOINT_COMMAND = 12, WAYPOINT_ARGUMENT = 14,
    WAYPOINT_PATROL = 16, WAYPOINT_RANGE = 17, WAYPOINT_CV_TYPE = 18, WAYPOINT_CV = 19,
};
enum : uint32_t { ROUTE_X = 0, ROUTE_Z = 4, ROUTE_COMMAND = 8, ROUTE_ARGUMENT = 10 };

// Trigger records: state, four 16-byte condition slots, action and its
// three arguments. Counters: u16 value, a spare byte, u8 running flag.
// Messages: text key (32) and sound name (16), each ending with a zero.
enum : uint32_t {
    TRIGGER_STATE = 0, TRIGGER_CONDITIONS = 4, TRIGGER_CONDITION_SIZE = 16, TRIGGER_CONDITION_SLOTS = 4,
    TRIGGER_ACTION = 68, TRIGGER_ARG1 = 70, TRIGGER_ARG2 = 72, TRIGGER_ARG3 = 74,
};
enum : uint32_t {
    TCOND_KIND = 0, TCOND_MOMENTARY = 1, TCOND_ID = 2, TCOND_KIND2 = 4, TCOND_ID2 = 6, TCOND_CONNECTIVE = 8,
    TCOND_MET = 9, TCOND_FRAME = 12,
};
enum : uint32_t { COUNTER_VALUE = 0, COUNTER_RUNNING = 3 };
enum : uint32_t { MESSAGE_KEY = 0, MESSAGE_SOUND = 32 };

// Where each section of a checked file lies: counts, and byte offsets from
// the start of the file. The route and waypoint offsets are those of their
// entry tables; an entry's own offset counts from there.
struct MissionLayout {
    uint32_t size;
    uint32_t shape_name_count, shape_names;
    uint32_t placement_count, placements;
    uint32_t route_group_count, route_groups;
    uint32_t waypoint_list_count, waypoint_lists;
    uint32_t trigger_count, triggers;
    uint32_t counter_count, counters;
    uint32_t message_count, messages;
};

// Sections, in file order, as a fault names them.
enum : uint32_t {
    MSEC_HEADER = 0, MSEC_SHAPES, MSEC_PLACEMENTS, MSEC_ROUTES, MSEC_WAYPOINTS, MSEC_TRIGGERS, MSEC_COUNTERS,
    MSEC_MESSAGES, MSEC_END, MSEC_COUNT,
};
constexpr uint32_t MISSION_NO_RECORD = 0xFFFFFFFFu;
constexpr uint32_t MISSION_FAULT_TEXT = 112;
// Why a file was refused: the section, the record within it (or
// MISSION_NO_RECORD when the fault is the section's own), and a text.
struct MissionFault {
    uint32_t section;
    uint32_t record;
    char text[MISSION_FAULT_TEXT];
};
extern const char* const MissionSectionNames[MSEC_COUNT];

// Checks a whole mission file and fills layout. 1 when the file is sound;
// 0 with fault filled when it is not (layout is then not to be used).
int Level_CheckMission(const uint8_t* file, uint32_t size, MissionLayout* layout, MissionFault* fault);

// One entry per placement index, cleared before objects are created.
enum : uint8_t { LEVEL_SLOT_START = 0, LEVEL_SLOT_STATIC = 1 };
struct LevelSlot {
    uint8_t kind;      // LEVEL_SLOT_STATIC, or LEVEL_SLOT_START (also left for active objects)
    uint8_t group;     // group id byte
    uint8_t instance;  // running count within the group
    uint8_t type;      // 2 player start, 4 enemy, 8 friendly
    const void* model;
};

// A player's start slot.
struct MissionStart {
    uint32_t used;        // a placement filled this slot
    int32_t position[3];  // x, 0, z
    int32_t yaw;
    uint16_t trigger_id;  // the placement index
    uint32_t shape;       // shape slot
    const void* model;
    uint32_t placement;   // placement index
    DCB* aircraft;        // the player aircraft flying from this slot
};

// The loaded mission.
struct MissionRecord {
    uint8_t* mission;     // the file block, header first; null when none is loaded
    MissionLayout layout;
    LevelSlot slots[MISSION_MAX_PLACEMENTS];
    MissionStart starts[MISSION_START_SLOTS];
    DCB** static_list;    // block "Level.static_list": the static object of each placement
    uint32_t landing_base_count;
    uint8_t group_aircraft_alive[MISSION_GROUPS];
    uint8_t group_ground_alive[MISSION_GROUPS];
    uint8_t group_aircraft_on_ground[MISSION_GROUPS];  // aircraft of each group not yet airborne
};
extern MissionRecord Mission;

// The mission file named by LevelSelect.orf_name (".ORF" added when the
// name has no extension), loaded whole into the current arena and checked.
// In single player, when LevelSelect.region is -1, the header gives region
// and time of day. A time of day above 4 becomes 0; a region outside 0..5
// refuses the mission. 1 when loaded; 0 after a "Mission Error" box, with
// nothing loaded: the caller ends the mission.
int Level_LoadMission();
// Checks Mission.mission (size bytes) and fills Mission.layout; a damaged
// file is refused with a "Mission Error" box, its block freed, and 0.
int Level_ParseMission(uint32_t size);
// Forgets the loaded mission (its block goes with the level's memory).
void Level_ClearMission();
// Creates the level's objects from the placements (server side). 0 when no
// mission is loaded or memory ran out.
int Level_CreateObjects();
// 1 when the placement's CV condition hides it or its destroyed flag is set.
uint32_t Level_IsPlacementHiddenC(const uint8_t* placement);
// 1 when the placement's CV condition alone hides it.
uint32_t level_CvHidesPlacement(const uint8_t* placement);

// The loaded mission's records; null (and count 0) past the table.
const uint8_t* Level_Header();
const uint8_t* Level_Placement(uint32_t index);
const char* Level_ShapeName(uint32_t index);  // ends with a zero inside its 16 bytes
const uint8_t* Level_RouteGroup(uint32_t index, uint32_t* count);
const uint8_t* Level_WaypointList(uint32_t index, uint32_t* count);
uint8_t* Level_Trigger(uint32_t index);
uint8_t* Level_Counter(uint32_t index);
const uint8_t* Level_Message(uint32_t index);

// What object creation calls in the campaign state and the triggers. The
// defaults are the working campaign state's flag and variable reads
// (campaign_DestroyedFlag, campaign_CvSet) and Trigger_RaiseEvent, Object_ChooseWreck;
// a test may put its own in and call Level_ResetRoutines after.
struct MissionRoutines {
    uint32_t (*destroyed_flag)(uint32_t index);
    uint32_t (*cv_set)(uint32_t number);
    void (*raise_event)(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2);
    void (*choose_wreck)(DCB* object);
};
extern MissionRoutines MissionCalls;
void Level_ResetRoutines();

// Hit points of a static object by its class and type.
int16_t level_StaticHitPoints(uint8_t object_class, uint8_t type);
