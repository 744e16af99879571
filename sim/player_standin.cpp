// Stand-in player aircraft: the server's respawn, the draw routine and the
// death sequences until they exist.
#include "engine/math/fixed.h"
#include "render/terrain.h"
#include "sim/game.h"
#include "sim/level_local.h"
#include "sim/mission.h"
#include "sim/player.h"

void Player_Draw(DCB*) {}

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

void Player_LostAircraftThink(DCB*) {}
void Player_RespawnThink(DCB*) {}

void Player_Stop(DCB* aircraft) {
    if (!aircraft) return;
    aircraft->speed = 0;
    for (int i = 0; i < 3; i++) aircraft->step[i] = aircraft->direction[i] = 0;
    if (DcbPlayer* a = Player_Aircraft(aircraft))
        for (int i = 0; i < 3; i++) a->velocity[i] = 0;
}
