// Weapons: guns, missiles, bombs, flak, flares and chaff.
//
// Weapons are objects of the weapon pools (DcbEffect records): the server
// flies the missiles, bombs, shells and flak bursts of the AI and of the
// players and applies their damage; the client makes the player's own
// bullets and decoys for immediate display and tells the server.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

struct DamageRecord {
    DCB* attacker;
    uint32_t damage;
    uint8_t damage_flags;   // set by the server's hit messages, 0 for server-side impacts
    int32_t multiplier;     // 16.16
    uint32_t damage_class;  // WEAPON_CLASS_*
    uint32_t weapon_id;     // DCB.id of the hitting weapon object
};
extern DamageRecord Damage;

// Weapon types (index of WeaponTypes).
enum : uint32_t {
    WEAPON_GUN = 0,
    WEAPON_SHORT_RANGE = 1,
    WEAPON_LONG_RANGE = 2,
    WEAPON_BOMB = 3,
    WEAPON_SAM = 4,
    WEAPON_AI_GUN = 5,  // 5..8: the AI's copies of 0..3
    WEAPON_AI_SHORT_RANGE = 6,
    WEAPON_AI_LONG_RANGE = 7,
    WEAPON_AI_BOMB = 8,
    WEAPON_FLAK = 9,
    WEAPON_TYPES = 10,
};
enum : uint32_t { WEAPON_CLASS_GUN = 0, WEAPON_CLASS_MISSILE = 1, WEAPON_CLASS_FLAK = 2 };
// Lock mask bits (state flags of lockable targets) and warning bits.
enum : uint8_t { WEAPON_LOCK_AIRBORNE = 1, WEAPON_LOCK_GROUND = 2 };
enum : uint8_t { WEAPON_WARN_INFRARED = 1, WEAPON_WARN_RADAR = 2 };
// Statistics kinds.
enum : uint16_t { WEAPON_STAT_OTHER = 0, WEAPON_STAT_SHORT = 1, WEAPON_STAT_LONG = 2, WEAPON_STAT_BOMB = 3 };

struct WeaponDecoyList;
struct LevelShape;
struct WeaponType {
    uint32_t name;                  // game text number
    DcbRoutine player_fire;         // the client routine that fires it for the player
    DcbRoutine ai_release;          // the AI's release routine
    uint32_t damage;
    uint32_t lifetime;              // powered lifetime, frames
    uint32_t lock_range;            // whole units
    int32_t top_turn_rate;          // 25-bit angle per frame
    int32_t turn_growth;            // per frame
    int32_t seeker_cone;            // largest heading or elevation offset the seeker keeps
    int32_t accel_growth;           // 16.16 per frame
    int32_t top_speed;              // 16.16
    uint32_t damage_class;          // WEAPON_CLASS_*
    DcbRoutine seeker;              // server guidance, or none
    DcbRoutine client_effect;       // trail on the clients, or none
    LevelShape* model;              // the level's model and slot, filled at session start
    uint8_t lock_mask;              // WEAPON_LOCK_*
    uint8_t warning;                // WEAPON_WARN_*: given to the target while it flies
    uint16_t stat_kind;             // WEAPON_STAT_*
    WeaponDecoyList* decoys;        // flares, chaff, or none
};
extern const WeaponType WeaponTypes[WEAPON_TYPES];

// A list of live decoys (flares or chaff), newest first.
struct WeaponDecoyList {
    DCB* head;
    uint32_t count;
};
extern WeaponDecoyList WeaponFlares, WeaponChaff;

// The shared release state: the current type, the lock state (2: a missile
// takes the launcher's target) and where the next decoy goes.
struct WeaponReleaseState {
    uint32_t type;
    uint32_t lock_state;
    DcbPool* decoy_pool;
    int32_t decoy_position[3];
    uint32_t decoy_silent;
};
extern WeaponReleaseState WeaponRelease;

// What the player's weapon bay keeps on the client.
struct WeaponBayState {
    uint32_t gun_tick;       // client frame of the last round (0 none yet)
    uint32_t missile_tick;   // client frame of the last missile
    uint32_t flares, chaff;  // decoys left in the dispenser
};
extern WeaponBayState WeaponBay;
constexpr uint32_t WEAPON_DECOYS = 30;          // flares and chaff each, per sortie
constexpr uint32_t WEAPON_GUN_INTERVAL = 5;     // client ticks between rounds
constexpr uint32_t WEAPON_MISSILE_INTERVAL = 20;
constexpr int32_t WEAPON_GUN_RANGE = 760 << 16; // how far a round flies
constexpr int32_t WEAPON_BOMB_RADIUS = 32 << 16;

// Weapon kinds of MSG_RELEASE / MSG_BOMB_RELEASE: 0 gun, 1 and 2 missiles,
// 3 bombs, 4 a flare, 5 chaff.
constexpr uint32_t WEAPON_KINDS = 8;
enum : uint32_t { WEAPON_KIND_FLARE = 4, WEAPON_KIND_CHAFF = 5 };

// Routines of other parts the weapons call. Tests put recorders in place;
// WeaponCallsDefault holds the real ones.
struct WeaponCallTable {
    void (*send_release)(uint32_t target_id, uint32_t weapon_kind);  // MSG_RELEASE
    void (*send_bomb)(const int32_t target[3], uint32_t weapon_kind, uint32_t target_mode);
    void (*send_launch)(DCB* projectile);                            // MSG_LAUNCH
};
extern WeaponCallTable WeaponCalls;
extern const WeaponCallTable WeaponCallsDefault;

// The store count of a weapon kind of a player's aircraft on the server, or
// null for a kind or aircraft that has none.
int16_t* Weapon_StoreCount(DCB* aircraft, uint32_t kind);

// ---- Server side ---------------------------------------------------------------

// Selects the current weapon type (out-of-range types are ignored).
void Weapon_SetType(uint32_t type);
// A missile of the current type from the server weapon pool; null when none
// is made (pool empty, or a squadron mate's aircraft as target).
DCB* Weapon_CreateMissile(DCB* launcher);
// The AI launches its armed missile (armed weapon 1 short, 2 long range).
DCB* Weapon_AiLaunchMissile(DCB* aircraft);
// A surface-to-air missile at the launcher's target.
DCB* Weapon_LaunchSam(DCB* launcher);
// A bullet from the shooter (client effect pool for a player's aircraft on
// the client, else the server weapon pool).
DCB* Weapon_CreateBullet(DCB* shooter);
// An AI aircraft's round, drawn by the clients.
DCB* Weapon_AiGun(DCB* aircraft);
// A gun site's shell along heading and elevation, ignoring static objects.
DCB* Weapon_AaaSalvo(DCB* gun, int32_t heading, int32_t elevation);
// A flak burst at a point (4..7 frames, dangerous in its last three).
DCB* Weapon_FlakBurst(DCB* battery, const int32_t point[3]);
// Bombs: free fall, guided at a point (clamped to the world), the AI's
// (aimed at its target).
DCB* Weapon_DropBomb(DCB* aircraft);
DCB* Weapon_DropGuidedBomb(DCB* aircraft, const int32_t aim_point[3]);
DCB* Weapon_AiDropBomb(DCB* aircraft);
// A decoy at the release record's position, from its pool.
DCB* Weapon_ReleaseFlare();
DCB* Weapon_ReleaseChaff();
// The AI's decoys: server pool, silent, at its release point.
DCB* Weapon_AiReleaseFlare(DCB* aircraft);
DCB* Weapon_AiReleaseChaff(DCB* aircraft);
// True when the weapon is at or below the ground.
bool Weapon_AtGround(DCB* weapon);
// A bomb's steps, also used by the head-up display's prediction on a
// scratch record (velocity, aim point, guidance and sink are read).
void Weapon_BombFallStep(DcbEffect* bomb);
void Weapon_GuidedBombStep(DcbEffect* bomb);
// The hit routine of missiles: the burst event, then the missile ends.
void Weapon_MissileBurst(DCB* missile, DamageRecord* damage);
// The hit routine of bullets: the bullet ends.
void Weapon_BulletHit(DCB* bullet, DamageRecord* damage);
// A bomb at the ground: the blast within 32 units, the event, the end.
void Weapon_BombImpact(DCB* bomb);
// The blast multiplier (16.16) at a distance (16.16) from a bomb: 0.25 at
// the edge up to 1.0 at the centre, 0 at 32 units and beyond.
int32_t Weapon_BombFalloff(int32_t distance);
// The weapon's per-frame impact test: true when it hit something and ended.
bool Weapon_ImpactTest(DCB* weapon);
// The server launches a weapon of a kind (MSG_RELEASE): missiles at the
// target (or none), decoys; the weapon tests hits against the set's
// target list.
void Weapon_Release(DCB* aircraft, uint32_t kind, DCB* target, DcbPoolSet* set);
// MSG_BOMB_RELEASE: target mode 0 drops the bomb, else it is aimed at the
// point.
void Weapon_ReleaseBomb(DCB* aircraft, uint32_t kind, const int32_t point[3], uint32_t target_mode,
                        DcbPoolSet* set);
// The explosion of a kind at a position, its pieces from pool.
void Weapon_Explosion(const int32_t position[3], uint32_t kind, DcbPool* pool);
// One flight step of a client's copy of a missile.
void Weapon_FlightStep(DCB* missile);
// Smoke puffs behind a missile.
void Weapon_MissileSmoke(DCB* missile);
// A session starts: the weapons' models from the level, then the counters.
void Weapon_Init();
// The decoy lists emptied and the dispenser filled.
void Weapon_ResetCounters();

// ---- The player's weapons (client side) ------------------------------------------

constexpr uint32_t WEAPON_PREVIOUS = 0xFF;
// Selects weapon 0 (gun) .. 3 (bombs), or WEAPON_PREVIOUS; with the gun the
// aircraft's fire routine is the gun's.
void Weapon_Select(DCB* aircraft, uint32_t weapon);
void Weapon_SelectC(DCB* aircraft, uint32_t weapon);
// The trigger with a missile or bombs selected: the bay doors open (or
// close) for the release.
void Weapon_ReleaseRequest(DCB* aircraft);
// Every tick: with the bay open the selected weapon goes and the doors close.
void Weapon_BayStep(DCB* aircraft);
// The gun while the trigger is held.
void Weapon_PlayerGun(DCB* aircraft);
void Weapon_PlayerMissile(DCB* aircraft);
void Weapon_PlayerBomb(DCB* aircraft);
// The player's decoys.
void Weapon_PlayerFlare(DCB* aircraft);
void Weapon_PlayerChaff(DCB* aircraft);
