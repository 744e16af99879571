// The player's aircraft: flight model, controls, damage, wingman orders,
// death, crash and ejection.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// What the client's own aircraft keeps beyond its DCB.
struct OwnAircraftState {
    int32_t pitch_rate;     // the flight model's pitch rate (predicted in the player state)
    uint8_t lock_state;     // 0 none, 2 the weapon is locked
    uint8_t spare[3];
    uint32_t throttle;      // 0..100
    uint32_t gear;          // 0 up, 1 down
    uint32_t flaps;         // 0 up, else the setting
    uint32_t damage;        // damage level
    int32_t ground_height;  // height of the ground below, 16.16
    uint32_t on_ground;
};
extern OwnAircraftState OwnAircraft;

// The player's three loadout counts from the level block.
struct PilotLoadout {
    uint8_t counts[3];
};
extern PilotLoadout PilotLoad;

// Reads the controls for this tick (keyboard, joystick).
void Controls_Read();
// Zeroes the control sample (a session starts or restarts).
void Controls_Reset();
// The aircraft and controls step of one tick.
void Controls_Step();
// The think routines of the player's aircraft.
void Player_Think(DCB* aircraft);
void Player_Think2(DCB* aircraft);
// Part animation and draw routine of the player's aircraft.
void Player_PartAnim(DCB* aircraft);
void Player_Draw(DCB* aircraft);
// Resets the aircraft's flight state at a mission start.
void Player_Reset(DCB* aircraft);
// The server's copy of a player's aircraft back at the start of its player
// slot (DCB.slot_byte): on the ground, heading the start's yaw, at rest, no
// think routines (the client flies it).
void Player_RespawnAtSpawnPoint(DCB* aircraft);
// The server's wingman order from a player.
void Player_OrderWingman(DCB* aircraft, uint32_t order);
// Random damage of a hit level (1..3; 0 a scratch) to the player's aircraft.
void Player_RandomDamage(uint32_t level);
// A hit jolts the rotation rates of the aircraft.
void Flight_Jolt(DCB* aircraft, uint32_t level);
// Refreshes the flight model's derived values after its step changed.
void Flight_Refresh(DCB* aircraft);
// Death, crash and ejection: the lost-aircraft and respawn think routines
// and the ground crash.
void Player_LostAircraftThink(DCB* aircraft);
void Player_RespawnThink(DCB* aircraft);
void Player_GroundCrash(DCB* aircraft);
// The aircraft stops (a round was won).
void Player_Stop(DCB* aircraft);
