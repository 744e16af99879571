// Level routines shared by the level, session and object code.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// The server's pool set for a level (slots 0..3); 0 when memory ran out.
int level_CreateServerPools();
// The client's pool set and remote pool; 0 when memory ran out.
int level_CreateClientPools();
// The mission's objects on the server: AI aircraft, ground vehicles and the
// static objects of the field.
void level_CreateObjects();
// The start of player slot index (position, 16.16; heading).
void level_StartPosition(uint32_t index, int32_t position[3], int32_t* yaw);
// Shape slots of the mission's shapes.
enum : uint32_t {
    LEVEL_SHAPE_FIGHTER = 0,
    LEVEL_SHAPE_ENEMY = 1,
    LEVEL_SHAPE_TANK = 2,
    LEVEL_SHAPE_HANGAR = 3,
    LEVEL_SHAPE_TOWER = 4,
    LEVEL_MISSION_SHAPES = 5,
};
// The stand-in mission's numbers other code and tests rely on.
constexpr uint32_t LEVEL_AI_AIRCRAFT = 8;
constexpr uint32_t LEVEL_GROUND_VEHICLES = 4;
constexpr uint32_t LEVEL_FIELD_STATICS = 24;
constexpr uint32_t LEVEL_ROUTE_POINTS = 4;
constexpr int32_t LEVEL_START_SPACING = 600 << 16;     // between player starts
constexpr int32_t LEVEL_START_HEIGHT = 0x1388000;      // 312.5 units, 5000 ft
constexpr int32_t LEVEL_START_SPEED = 0x9999;          // 0.6 units a tick, about 227 knots
