// Stand-in player aircraft: until the flight model exists the aircraft flies
// straight along its heading at its speed, and Escape leaves the mission
// (in place of the in-flight quit prompt).
#include "engine/input/key.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "platform/platform.h"
#include "render/terrain.h"
#include "sim/game.h"
#include "sim/level_local.h"
#include "sim/mission.h"
#include "sim/player.h"

OwnAircraftState OwnAircraft;
PilotLoadout PilotLoad;

void Controls_Read() {
    while (KeyEvent e = key_GetEvent()) {
        if (key_EventVirtualKey(e) == VK_ESCAPE && Game.mission_end == MISSION_RUNNING)
            Game.mission_end = MISSION_LEAVE;
    }
}

void Controls_Step() {}

// The stand-in keeps no control sample.
void Controls_Reset() {}

void Player_Think(DCB* aircraft) {
    if (!aircraft) return;
    // Forward along heading and pitch: x = sin(yaw) cos(pitch), y = sin(pitch),
    // z = cos(yaw) cos(pitch).
    int32_t cos_pitch = Math_Sin(fx_Add(aircraft->pitch, kAngleQuarter));
    int32_t forward = fx_Mul(cos_pitch, aircraft->speed);
    aircraft->direction[0] = fx_Mul(Math_Sin(aircraft->yaw), forward);
    aircraft->direction[1] = fx_Mul(Math_Sin(aircraft->pitch), aircraft->speed);
    aircraft->direction[2] = fx_Mul(Math_Sin(fx_Add(aircraft->yaw, kAngleQuarter)), forward);
    for (int i = 0; i < 3; i++) {
        aircraft->step[i] = aircraft->direction[i];
        aircraft->position[i] = fx_Add(aircraft->position[i], aircraft->step[i]);
    }
    OwnAircraft.ground_height = Terrain_GetHeight(aircraft->position);
    OwnAircraft.on_ground = aircraft->position[1] <= OwnAircraft.ground_height;
}

void Player_Think2(DCB*) {}
void Player_PartAnim(DCB*) {}
void Player_Draw(DCB*) {}

void Player_Reset(DCB* aircraft) {
    OwnAircraft = OwnAircraftState{};
    OwnAircraft.throttle = 80;
    if (!aircraft) return;
    aircraft->speed = LEVEL_START_SPEED;
    aircraft->yaw_rate = aircraft->pitch_rate = aircraft->roll_rate = 0;
    OwnAircraft.ground_height = Terrain_GetHeight(aircraft->position);
}

void Player_RespawnAtSpawnPoint(DCB* aircraft) {
    if (!aircraft) return;
    // The start tables hold one start per player slot; a slot byte past them
    // takes the start of its index modulo their size. Without a loaded
    // mission they belong to no mission: the aircraft stands at the origin.
    static const MissionStart kNone{};
    const MissionStart& start = Mission.mission ? Mission.starts[aircraft->slot_byte % MISSION_START_SLOTS] : kNone;
    // Every start is on the ground.
    aircraft->position[0] = start.position[0];
    aircraft->position[2] = start.position[2];
    aircraft->position[1] = Terrain_GetHeight(aircraft->position);
    aircraft->yaw = (int32_t)((uint32_t)start.yaw & kAngleMask);
    aircraft->pitch = aircraft->roll = 0;
    aircraft->yaw_rate = aircraft->pitch_rate = aircraft->roll_rate = 0;
    aircraft->speed = 0;
    for (int i = 0; i < 3; i++) aircraft->step[i] = aircraft->direction[i] = 0;
    aircraft->target = nullptr;
    aircraft->state_flags = 2;  // on the ground
    aircraft->hit_points = aircraft->max_hit_points = 0x400;
    aircraft->think = aircraft->think2 = nullptr;
}

void Player_OrderWingman(DCB*, uint32_t) {}
void Player_RandomDamage(uint32_t) {}
void Flight_Jolt(DCB*, uint32_t) {}
void Flight_Refresh(DCB*) {}
void Player_LostAircraftThink(DCB*) {}
void Player_RespawnThink(DCB*) {}
void Player_GroundCrash(DCB*) {}

void Player_Stop(DCB* aircraft) {
    if (!aircraft) return;
    aircraft->speed = 0;
    for (int i = 0; i < 3; i++) aircraft->step[i] = aircraft->direction[i] = 0;
}
