// Weapons: guns, missiles, bombs, flak, flares and chaff.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

struct DamageRecord {
    DCB* attacker;
    uint32_t damage;
    uint8_t damage_flags;
    int32_t multiplier;  // 16.16
    uint32_t damage_class;
    uint32_t weapon_id;
};
extern DamageRecord Damage;

constexpr uint32_t WEAPON_KINDS = 8;

// The store count of a weapon kind on a player's aircraft, or null for a
// kind the aircraft cannot carry.
int16_t* Weapon_StoreCount(DCB* aircraft, uint32_t kind);
// The server launches a weapon of a kind from an aircraft at a target (or
// none), hitting what is on the target list of set.
void Weapon_Release(DCB* aircraft, uint32_t kind, DCB* target, DcbPoolSet* set);
// A bomb from an aircraft: target mode 0 drops it, else it is aimed at the
// point.
void Weapon_ReleaseBomb(DCB* aircraft, uint32_t kind, const int32_t point[3], uint32_t target_mode,
                        DcbPoolSet* set);
// The explosion of a kind at a position, its pieces from pool.
void Weapon_Explosion(const int32_t position[3], uint32_t kind, DcbPool* pool);
// One flight step of a missile.
void Weapon_FlightStep(DCB* missile);
// Smoke puffs behind a missile.
void Weapon_MissileSmoke(DCB* missile);
// A session starts: the weapons' models from the level, the decoy lists
// emptied.
void Weapon_Init();

// The player's weapons (client side).
constexpr uint32_t WEAPON_PREVIOUS = 0xFF;
// Selects weapon 0 (gun) .. 3 (bombs), or WEAPON_PREVIOUS; with the gun the
// aircraft's fire routine is the gun's.
void Weapon_Select(DCB* aircraft, uint32_t weapon);
// The trigger with a missile or bombs selected: the bay doors open (or
// close) for the release.
void Weapon_ReleaseRequest(DCB* aircraft);
// Every tick: with the bay open the selected weapon goes and the doors close.
void Weapon_BayStep(DCB* aircraft);
// The gun while the trigger is held.
void Weapon_PlayerGun(DCB* aircraft);
// The player's decoys.
void Weapon_PlayerFlare(DCB* aircraft);
void Weapon_PlayerChaff(DCB* aircraft);
