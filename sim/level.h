// The level: what a running game loads for its mission, and the level
// set-up routines the engine calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/dcb.h"

// One named colour: the RGB matched and the byte that receives the index.
struct NamedColorSpec {
    uint32_t red, green, blue;
    uint8_t* destination;  // null ends the table
};

extern const NamedColorSpec NamedColorSpecs[];

// Matches each named colour to its nearest entry of the screen palette and
// stores it in Render.named_colors. Runs after every new screen palette.
void level_MatchStdColours();

constexpr uint32_t LEVEL_SHAPE_SLOTS = 256;
constexpr uint32_t LEVEL_SHAPE_NAME = 16;
constexpr uint32_t LEVEL_MAX_STATICS = 600;
constexpr uint32_t LEVEL_SOUND_TABLE = 8;
constexpr uint32_t LEVEL_NAMED_SOUNDS = 8;
constexpr uint32_t LEVEL_REGIONS = 6;
constexpr uint32_t LEVEL_TIMES_OF_DAY = 5;
constexpr uint32_t LEVEL_ART_ENTRIES = 11;     // four sky ramps' start and end, haze, smoke, space
constexpr uint32_t LEVEL_LIST_OBJECTS = 64;    // each of the three level lists
// The three level lists, in the order of LevelRecord.level_lists.
enum : uint32_t { LEVEL_LIST_SAM = 0, LEVEL_LIST_BOMB_TARGETS = 1, LEVEL_LIST_BASE_MARKERS = 2 };
constexpr uint32_t LEVEL_GRID_BYTES = 65536;   // each of the four world grids
constexpr uint32_t LEVEL_NETWORK_SHAPE_BASE = 64;  // network games number mission shapes from here
constexpr uint32_t LEVEL_PILOT_SHAPES = 15;    // seat, parachutes and splat (single player)

// A shape slot some code draws by name: the model and its slot number.
struct LevelShape {
    const void* model;
    uint32_t slot;
};

// The named shape slots of the fixed list, in load order.
enum : uint32_t {
    LSHAPE_SIDEWINDER, LSHAPE_AMRAAM, LSHAPE_TRAIL,
    LSHAPE_WRECK1, LSHAPE_WRECK2, LSHAPE_WRECK3, LSHAPE_WRECK4,
    LSHAPE_FLAMES, LSHAPE_SMOKE, LSHAPE_DEBRIS, LSHAPE_BULLET, LSHAPE_BOMB, LSHAPE_CHAFF, LSHAPE_FLARE,
    LSHAPE_EXPLOSION1, LSHAPE_EXPLOSION2, LSHAPE_EXPLOSION3, LSHAPE_EXPLOSION4, LSHAPE_EXPLOSION5,
    LSHAPE_SPLASH1, LSHAPE_SPLASH2, LSHAPE_SPLASH3, LSHAPE_FLAK,
    LSHAPE_FIXED,  // 23 fixed shapes
    // single player only
    LSHAPE_SEAT = LSHAPE_FIXED, LSHAPE_PARACHUTE_FIRST,  // 13 parachute stages follow the seat
    LSHAPE_SPLAT = LSHAPE_SEAT + LEVEL_PILOT_SHAPES - 1,
    LSHAPE_SUN,    // the sun by day, the moon otherwise
    LSHAPE_COUNT,
};
constexpr uint32_t LEVEL_PARACHUTE_STAGES = LSHAPE_SPLAT - LSHAPE_PARACHUTE_FIRST;

// Indices of the named sounds.
enum : uint32_t {
    LSOUND_MIL_INTERNAL, LSOUND_MIL_EXTERNAL, LSOUND_AFT_INTERNAL, LSOUND_AFT_EXTERNAL, LSOUND_GROUND_FLAMES,
    LSOUND_TARGET_LOCK, LSOUND_INCOMING_MISSILE, LSOUND_BEING_TARGETED,
};

// The sky ramp, haze, smoke and space colours of one region and time:
// red, green, blue and a zero byte each.
struct LevelArtColours {
    uint8_t rgb0[LEVEL_ART_ENTRIES][4];
};

// Colour-search tables of the region, used by the nearest-colour search.
enum : uint32_t { LCRT_A, LCRT_C, LCRT_D, LCRT_E, LCRT_F, LCRT_N, LCRT_COUNT };

// The flight fonts.
enum : uint32_t { LFONT_SMALL, LFONT_ARIAL11, LFONT_KEY13, LFONT_KEY16, LFONT_KEY11, LFONT_COUNT };

#include "engine/draw/font.h"
struct SoundSample;

struct LevelRecord {
    // The mission part, cleared at every restart and level change.
    DCB* statics[LEVEL_MAX_STATICS];  // the level's static objects (static grid)
    uint32_t static_count;
    uint32_t level_list_counts[3];    // entries in each of level_lists
    DCB* landing_bases[LEVEL_LIST_OBJECTS];  // the landing-base table
    uint32_t landing_base_count;
    // The rest lives as long as the level.
    DCB* player;                      // the player's aircraft (client side)
    const void* shapes[LEVEL_SHAPE_SLOTS];
    char shape_names[LEVEL_SHAPE_SLOTS][LEVEL_SHAPE_NAME];
    uint32_t shape_count;             // slots filled
    uint32_t mission_shape_base;      // first slot of the mission's own shapes
    uint32_t mission_shape_count;     // names the level block carries
    LevelShape named_shapes[LSHAPE_COUNT];
    uint8_t* mission_waypoints;       // the player's route, 20 bytes a point (stand-ins only)
    uint32_t mission_waypoint_count;
    SoundSample* sound_table[LEVEL_SOUND_TABLE];   // engine loops by model animation index
    SoundSample* named_sounds[LEVEL_NAMED_SOUNDS];  // LSOUND_*
    LevelArtColours art[LEVEL_REGIONS][LEVEL_TIMES_OF_DAY];
    uint8_t cool_haze;                // of the current region and time
    const uint8_t* sky_ramps[LEVEL_ART_ENTRIES];  // the current region and time's entries
    uint8_t* crt[LCRT_COUNT];
    DCB** level_lists[3];             // "SAM List", "Level.bomb_target_list", "Level.base_marker_list"
    uint8_t sky_fade_colour;          // the palette entry nearest (239, 239, 239)
    uint32_t load_tick;               // tick count when the server's load began
};
extern LevelRecord Level;
// The flight fonts (LFONT_*), their sheets in the level's memory.
extern BitmapFont FlightFonts[LFONT_COUNT];
constexpr size_t LEVEL_MISSION_PART = offsetof(LevelRecord, player);

// Clears the mission part of Level (restart and level change).
void level_ClearHead();
// Forgets everything a level load set up, the whole Level record with it:
// the module's memory, which held it, is being freed.
void level_ForgetAll();
// Zeroes the four world grids.
void level_ClearGrids();

// The server's load: mission file, region files, shapes, sounds, objects,
// between "Server level_mem_start" and "Server level_mem_end". Returns 1
// when the level loaded; 0 after a "Mission Error" (the mission then ends).
int level_LoadServer();
// The client's load from the level block (already checked for size and
// counts by the client), between "Client level_mem_start" and "Client
// level_mem_end". Returns 1 when the level loaded.
int level_LoadClient(const uint8_t* block, uint32_t length);
// The model of a shape slot, or null for an empty or unknown slot.
const void* level_ShapeModel(uint32_t slot);
// The model animation index of a shape slot (0..7; 0 none).
uint32_t level_ShapeAnimation(uint32_t slot);
// The shape slot name (ends with a zero inside its 16 bytes); "" past the table.
const char* level_ShapeName(uint32_t slot);
// Joystick axes and buttons as the settings say.
void level_SetupControls();
