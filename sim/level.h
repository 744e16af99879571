// The level: what a running game loads for its mission, and the level
// set-up routines the engine calls.
#pragma once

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

struct LevelRecord {
    DCB* player;                      // the player's aircraft (client side)
    const void* shapes[LEVEL_SHAPE_SLOTS];
    char shape_names[LEVEL_SHAPE_SLOTS][LEVEL_SHAPE_NAME];
    uint32_t shape_count;             // slots filled
    uint32_t mission_shape_base;      // first slot of the mission's own shapes
    uint32_t mission_shape_count;     // names the level block carries
    DCB* statics[LEVEL_MAX_STATICS];  // the level's static objects (static grid)
    uint32_t static_count;
    uint8_t* mission_waypoints;       // the player's route from the mission file, 20 bytes each
    uint32_t mission_waypoint_count;
    uint32_t sound_table[LEVEL_SOUND_TABLE];  // engine loops by model animation index
};
extern LevelRecord Level;

// The server's load: mission file, region files, shapes, sounds, objects,
// between "Server level_mem_start" and "Server level_mem_end". Returns 1
// when the level loaded.
int level_LoadServer();
// The client's load from the level block (already checked for size and
// counts by the client), between "Client level_mem_start" and "Client
// level_mem_end". Returns 1 when the level loaded.
int level_LoadClient(const uint8_t* block, uint32_t length);
// The model of a shape slot, or null for an empty or unknown slot.
const void* level_ShapeModel(uint32_t slot);
// The model animation index of a shape slot (0..7; 0 none).
uint32_t level_ShapeAnimation(uint32_t slot);
