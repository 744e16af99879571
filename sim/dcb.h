// Object records and pools. Every object of the simulation is a DCB taken
// from a pool made when a level loads; queued network messages are elements
// of a DllList pool. Nothing is allocated or freed one by one at run time:
// records move between a pool's free list and the game's lists.
#pragma once

#include <cstddef>
#include <cstdint>

struct DCB;
struct DcbPool;
struct DcbPoolSet;
struct DamageRecord;

using DcbRoutine = void (*)(DCB* object);
using DcbHitRoutine = void (*)(DCB* object, DamageRecord* damage);

// Where a record stands with its pool's two queues.
enum : uint8_t { DCB_QUEUE_NONE = 0, DCB_QUEUE_ADD = 1, DCB_QUEUE_DELETE = 2 };

// The part every object record shares, whatever its pool. Size classes add
// their own fields after it (DcbPlayer, DcbAi, DcbEffect, DcbStatic,
// DcbRemote below; later parts of the simulation fill them).
struct DCB {
    uint8_t reset_mark;     // 1 after a pool reset, and when a remote copy is made
    uint8_t queue_state;    // DCB_QUEUE_*: which of its pool's queues holds it
    uint8_t flags;          // draw flags
    uint8_t frame;          // animation frame
    uint8_t is_free;        // on its pool's free list
    uint8_t spare0;
    uint16_t type;          // shape slot of the level
    const void* shape;      // model
    DcbRoutine draw;
    DcbRoutine part_anim;
    int32_t scale;          // draw scale, 16.16
    int32_t yaw, pitch, roll;  // attitude, 25-bit angles
    int32_t view_pos[3];    // camera-relative position
    int32_t position[3];    // world position, 16.16
    DcbPool* pool;          // the pool the record belongs to
    DCB* sector_next;       // free: next free record; in the game: next of its grid cell
    DCB* queue_next;        // next record in its pool's add or delete queue
    uint32_t id;            // serial from Dcb_Take (odd); a remote copy: the server object's id
    uint32_t net_id;        // id from Dcb_TakeNet
    uint8_t slot_byte;      // player slot index of a player's aircraft
    uint8_t target_mask;    // side flags this object attacks
    uint8_t side_flags;
    uint8_t state_flags;    // 1 airborne/aircraft, 2 aircraft, 8 missile, 0x10 bomb, 0x20 shell
    uint8_t delete_queued;  // bit 0: already in the delete queue
    uint8_t ai_bytes[3];    // AI bytes
    uint8_t group;          // first id byte (Game.objects_by_id index)
    uint8_t instance;       // second id byte
    uint8_t origin_flags;   // 1 launched for a player's release, 4 relayed for a client launch
    uint8_t net_flags;      // 1 targets the receiving player, 4 missile smoke, 8 kept while missing
    uint8_t ai_bytes2[2];
    uint8_t list_flags;
    uint8_t spare1;
    int16_t hit_points;
    int16_t max_hit_points;
    uint16_t trigger_id;
    uint16_t keep_count;    // remote copies: blocks survived while missing
    DCB* target_next;       // target list links; target_prev == DCB_OFF_LIST: left the list
    DCB* target_prev;
    DcbHitRoutine hit_routine;
    DcbRoutine destroyed_routine;
    int32_t direction[3];
    uint32_t placement;     // mission placement index
    uint8_t engine_flags;   // bit 0 engine running, bit 1 engine smoke
    uint8_t warning_flags;  // player aircraft: warnings gathered for the frame block
    uint16_t sent_stamp;    // server: send stamp of the near-object block that carried it last
    DCB* active_next;       // active list (or a client's remote list)
    DCB* active_prev;
    DcbRoutine think;
    DCB* owner;             // the launching object of a weapon
    DcbRoutine think2;
    int32_t speed;
    DCB* target;
    int32_t step[3];        // last movement
    int32_t yaw_rate, pitch_rate, roll_rate;
    int32_t counter;
    DCB* server_copy;       // remote copies in the local game: the server object
    int32_t goal[3];        // remote copies: last reported position
    int32_t control_angle;
    uint32_t sound_source;
    uint32_t sound_sample;
    uint32_t engine_glow;   // the engine-glow word of the part animation
    uint32_t waypoint_count;
    uint8_t* waypoints;     // 20 bytes each, the mission file's records
    uint32_t waypoint_current;
    uint32_t grid_cell;     // Terrain.world_grid cell + 1 the object is linked in, 0 none
    uint8_t identified;     // the player's radar has detected it (its type is known)
};

// The target list's mark for an object that has left it.
DCB* const DCB_OFF_LIST = reinterpret_cast<DCB*>(~uintptr_t{0});

// Size classes. Their extra fields belong to later parts; the pools only
// need their sizes.
struct SoundSample;
struct DcbPlayer : DCB {   // player aircraft
    int32_t pitch_rate_fm;     // the flight model's own pitch rate
    uint32_t invulnerable;     // counter of protected ticks
    // The aircraft's own fields: flight model, controls, damage and weapons.
    // Player_ResetAircraft zeroes everything from throttle through
    // pitch_accel.
    DCB* wingman;              // the aircraft's wingman, or none
    int32_t radar_range;       // radar scale, 16.16
    DcbRoutine control;        // control routine: Controls_FlyAircraft while the pilot flies
    uint8_t throttle;          // 0 idle cut, 60..100 military power, 110 afterburner
    uint8_t lock_mode;         // target lock mode
    uint16_t engine_speed;     // engine speed in 1/256 percent (8.8)
    uint8_t airbrake;          // 0 retracted, 0x20 extended
    uint8_t on_ground;         // 1 while the wheels are on the ground
    uint8_t gear;              // 0 down .. 0x40 up
    int8_t gear_motion;        // +1 retracting, -1 extending, 0 still
    uint8_t bays;              // weapon-bay doors 0 closed .. 0x20 open
    int8_t bay_motion;         // +1 opening, -1 closing, 0 still
    uint8_t weapon;            // selected weapon: 0 gun, 1, 2, 3 bombs
    uint8_t flaps;             // 0 up .. 0x40 down
    uint8_t bomb_cue;          // 0 none, 1 target in range, 2 release point
    uint8_t autopilot;         // 0 off, 1 wings level, 2 fly to waypoint
    int8_t flap_motion;        // +1 lowering, -1 raising, 0 still
    uint8_t radar_mode;        // 1 on, 0 off
    uint8_t gload_state;       // 0 normal, 1 blacking out, 2 redding out
    uint8_t input_flags;       // copies of the last input sample
    uint8_t command;
    uint8_t countermeasures;   // automatic release: bit 0 flares, bit 1 chaff
    int16_t nozzle;            // thrust-vector nozzle deflection
    int16_t roll_input, pitch_input, rudder_input;  // pilot inputs
    int32_t fuel;              // 16.16, 20000.0 when full
    int32_t gload;             // load factor in g, 16.16 (1.0 at rest)
    uint16_t gun_rounds;       // 480 when full
    uint16_t stores[3];        // counts of weapons 1, 2 and 3
    int32_t velocity[3];       // per tick, world frame
    DcbRoutine fire_override;  // replaces the normal fire routine when set
    uint16_t blackout;         // accumulated g stress
    uint16_t blackout_rest;    // the value blackout returns to
    int32_t pitch_accel;       // pitch-rate accumulator, damped each step
    const SoundSample* engine_sample;  // what the engine's sound source plays
    DCB* trails[2];            // the newest segment of the left and the right vapour trail, or none
    uint8_t extra[80];
};
struct AircraftType;
// AI aircraft and ground units. Besides these, the AI uses the common fields
// target_mask (sides it attacks), side_flags (AI_SIDE_*), state_flags
// (AI_ON_* in sim/ai_local.h), group, instance, hit points, trigger_id,
// target, speed, direction, and the waypoint list: waypoints (the list in
// the mission file), waypoint_count (its entries) and waypoint_current (the
// index of the waypoint flown to; the list's count or more: none).
struct DcbAi : DCB {
    uint8_t ai_kind;           // AI_KIND_AIRCRAFT 1, AI_KIND_GROUND 2
    uint8_t ground_flag;       // 0 aircraft, 1 ground or static unit (names and events)
    uint8_t placement_flags;   // from the placement: 1 counts in the tally, 2 bomb target, 4 never chosen by AI searches
    uint8_t category;          // one bit per object category: 2 fighter, 4 bomber, 8 unarmed, 0x10 ground unit, 0x20 static unit
    uint8_t activity;          // AI_ACTIVE 1, AI_DAMAGED 2 (below half its hit points: turns halved)
    uint8_t aircraft_type;     // aircraft type 0..12 (aircraft), unit kind (ground and static units)
    uint8_t skill;             // 0..3
    uint8_t formation;         // formation number 0..7 of its flight
    uint32_t frame_counter;    // frames thought; starts at a phase that spreads periodic work
    DCB* wingman;              // next flight member (leader -> wingmen in slot order; site -> launchers), or none
    DCB* leader;               // a wingman: its flight leader; an escorting leader: the escorted object;
                               // a launcher: the previous object of its site's chain; or none
    const AircraftType* type;  // aircraft: its type record; others none
    uint8_t* placement_record; // its 76-byte placement in the mission file
    int32_t visibility;        // 16.16: scales other searchers' range for it (1.0; 0.25 in group 7)
    int32_t turn_yaw, turn_pitch, turn_roll;  // 16.16 angle per frame: the type's rates x the skill factor
    int32_t aim_yaw, aim_pitch, aim_roll;     // target heading, pitch, roll, or AI_ANGLE_NONE
    int32_t target_speed;      // 16.16 units per frame
    uint32_t last_launch;      // launchers: the server frame of its last launch
    // Behaviour program state.
    int32_t registers[4];      // r0..r3
    uint32_t ai_return;        // return address of the last call (0 none)
    uint32_t ai_flags;         // bit 0 the condition bit; arithmetic flags after arithmetic opcodes
    uint32_t ai_program;       // program counter of its behaviour program (0 none)
    uint32_t ai_pending;       // program counter that takes over at its next run (0 none)
    // Ground route: the route group of the placement and the entry taxied to.
    const uint8_t* route;      // the group's first 12-byte entry in the mission file, or none
    uint32_t route_count;      // entries of the group
    uint32_t route_current;    // index of the current entry (route_count or more: none)
    uint8_t ai_state;          // AI state AI_STATE_*: 4 following its leader, 6 evading, 10 escorting...
    uint8_t patrol;            // 0/1: patrolling (from the waypoint)
    uint8_t ai_free_target;    // it may choose its own target
    uint8_t saved_state;       // state to return to after an evasion or ground avoidance
    uint8_t missile_warning;   // incoming missiles this frame: bit 0 infrared, bit 1 radar (cleared after every think)
    uint8_t wingman_flag;      // 0 leader, 1 wingman
    uint8_t waypoint_group;    // the placement's waypoint list number
    uint8_t waypoint_index;    // the index it started the list at (0)
    uint8_t attack_mask;       // categories it attacks (placement category byte 0)
    uint8_t category_mask2;    // placement category bytes of value 2 (read by no behaviour)
    uint8_t category_mask3;    // placement category bytes of value 3 (read by no behaviour)
    uint8_t range_mode;        // 1 short range only, 2 long range only, 3 any range
    uint8_t short_missiles;    // short-range missiles left
    uint8_t long_missiles;     // long-range missiles left
    uint8_t bombs;             // bombs left
    uint8_t armed_weapon;      // AI_WEAPON_* (sim/ai_steps.h)
    uint8_t shot_counter;      // gun burst frames left, or 1 while a fired missile flies
    uint8_t flight_slot;       // 0 leader, k the k-th wingman of its flight
    uint8_t spare_ai[2];
    uint8_t escort_entry;      // 1: keeps the escort entry on the escorted object (an escorting leader)
};
struct DcbEffect : DCB {   // weapons, effects, debris
    // Weapons (missiles, bullets, bombs, flak bursts, flares and chaff).
    uint8_t weapon_type;       // WeaponTypes index (sim/weapons.h); decoys: 1 flare, 2 chaff
    uint8_t weapon_flags;      // sim/weapons.cpp: dangerous, powered, launch phase, ignores statics, listed
    uint8_t guidance;          // guided bombs: 1 sinks, 2 holds its level
    uint8_t stat_kind;         // statistics kind of its hits
    int32_t lifetime;          // frames left (launch phase: frames of free fall left)
    int32_t turn_rate;         // missiles: current turn rate, 25-bit angle per frame
    int32_t accel;             // missiles: acceleration accumulator, 16.16
    uint32_t damage;           // damage of its hits
    uint32_t damage_class;     // WEAPON_CLASS_*
    uint32_t age;              // frames flown, for the checks every 16 frames
    uint32_t owner_id;         // DCB.id of owner and target when they were taken: a record
    uint32_t target_id;        // reused since is never followed
    DCB** hit_list;            // head of the object list it tests against (a target list)
    DcbRoutine end_notify;     // runs when the weapon ends or loses its target
    DCB* decoy_next;           // decoys: links of the flare or chaff list
    DCB* decoy_prev;
    int32_t velocity[3];       // missiles in the launch phase, bombs: per frame
    int32_t aim_point[3];      // guided bombs: the point aimed at; missiles: the launch phase's fall a frame
    int32_t sink;              // guided bombs: sink rate
    uint32_t decoy_generation; // decoys: the list generation they were pushed in
    uint8_t extra[96];
    // Effects (explosions, smoke, debris, wrecks). DCB.counter is their age
    // (the animation clock) and lifetime the ticks they have left.
    int32_t effect_timer;        // burning wreck: spawn timer; wreck smoke: growth per tick
    int32_t effect_velocity[3];  // pieces and puffs: per tick
    int32_t drift_x, drift_z;    // wreck smoke: per-tick acceleration (wind)
    uint8_t frame_shift;         // DCB.frame = age >> frame_shift
    uint8_t delay_flash;         // bomb-cluster sprite waiting to start: its flash comes later
    uint16_t flash_radius;       // screen flash radius of flashing sprites
    int32_t drag;                // debris chunks: speed lost per tick
    // The ejected pilot and his seat.
    int32_t pilot_velocity[3];   // per tick
    int32_t swing_pitch, swing_roll;  // pendulum under the canopy
    int32_t phase_ticks;         // ticks left in the current phase
    int32_t swing_count;         // ticks of the opening swing
    int32_t blend;               // shape morph position, 0..256
    int32_t blend_step;          // change of blend per tick
    DCB* seat;                   // the separated seat
    int32_t camera_settled;      // the seat-phase camera has reached its pitch
};
struct DcbStatic : DCB {   // static objects
};
struct DcbRemote : DCB {   // client copies of server objects
    uint8_t extra[32];
};

struct DcbPool {
    DCB* free_head;
    DCB* last;           // the last record of the array
    uint32_t count;
    uint8_t* records;
    uint32_t record_size;
    DCB* add_queue;
    DCB* delete_queue;
    DcbPoolSet* set;
};

// An object's AI record, or null when the object is not one: only the AI
// pool holds records of that size, so the size tells them apart.
static_assert(sizeof(DcbAi) != sizeof(DcbPlayer) && sizeof(DcbAi) != sizeof(DcbEffect) &&
                  sizeof(DcbAi) != sizeof(DcbStatic) && sizeof(DcbAi) != sizeof(DcbRemote),
              "the AI record's size must be its own");
inline DcbAi* Dcb_AsAi(DCB* object) {
    return object && object->pool && object->pool->record_size == sizeof(DcbAi) ? static_cast<DcbAi*>(object)
                                                                                 : nullptr;
}
inline const DcbAi* Dcb_AsAi(const DCB* object) { return Dcb_AsAi(const_cast<DCB*>(object)); }

constexpr uint32_t DCB_POOL_SLOTS = 5;
struct DcbPoolSet {
    DcbPool pools[DCB_POOL_SLOTS];
    DCB* active;         // head of the active list
    DCB* targets;        // head of the target list
};

// The i-th record of a pool (no check: callers stay below count).
inline DCB* Dcb_Record(const DcbPool* pool, uint32_t i) {
    return reinterpret_cast<DCB*>(pool->records + (size_t)i * pool->record_size);
}

// Makes the pool: records of record_size bytes (at least sizeof(DCB)),
// allocated unnamed in the main arena, then reset. Returns 0 when there was
// no memory (the pool is then empty and every take gives null).
int Dcb_CreatePool(uint32_t record_size, uint32_t count, DcbPool* pool, DcbPoolSet* set);
void Dcb_ResetPool(DcbPool* pool);
DCB* Dcb_Take(DcbPool* pool);
// Clears a record of what its last use left; its pool and the ids the
// pool gave it stay.
void Dcb_ClearRecord(DCB* record);
DCB* Dcb_TakeNet(DcbPool* pool);
DCB* Dcb_TakeC(DcbPool* pool);
// Returns a record to its free list; a record already free is left alone.
void Dcb_Free(DcbPool* pool, DCB* record);
void Dcb_Link(DCB** head, DCB* record);
void Dcb_Unlink(DCB** head, DCB* record);
void Dcb_QueueAdd(DCB* record);
void Dcb_QueueDelete(DCB* record);
void Dcb_FlushAdds(DcbPool* pool, DCB** head);
void Dcb_FlushDeletes(DcbPool* pool, DCB** head);
// Deletions first, then additions, for each listed slot of the set.
void Dcb_FlushSet(DcbPoolSet* set, const uint32_t* slots, uint32_t slot_count);
uint32_t Dcb_CountFree(const DcbPool* pool);
uint32_t Dcb_CountList(const DCB* head);
// The object with that id on a list, or null.
DCB* Dcb_FindOnList(DCB* head, uint32_t id);

// The id counters: one for Dcb_Take across every pool of the process (never
// reset), one for Dcb_TakeNet. Dcb_TakeNet ORs in DcbNetIdBase (the client's
// player slot index << 16).
extern uint32_t DcbSerialCounter;
extern uint32_t DcbNetCounter;
extern uint32_t DcbNetIdBase;

// Queued network messages.
struct DllList;
struct DllElement {
    DllList* owner;
    DllElement* prev;
    DllElement* next;
    uint32_t serial;
    uint8_t in_use;
    uint8_t spare[3];
};

struct DllList {
    DllElement* free_head;
    DllElement* last;
    uint32_t count;
    uint8_t* elements;
    uint32_t element_size;
    uint32_t serial;
};

inline DllElement* DllList_Element(const DllList* pool, uint32_t i) {
    return reinterpret_cast<DllElement*>(pool->elements + (size_t)i * pool->element_size);
}

// Allocates "DLL List" (element_size × count, at least sizeof(DllElement)
// each) in the main arena, zeroes it and chains every element as free.
int DllList_Create(uint32_t element_size, uint32_t count, DllList* pool);
DllElement* DllList_Take(DllList* pool);
DllElement* DllList_TakeC(DllList* pool);
// Returns an element to its free list; an element already free is left alone.
void DllList_Free(DllList* pool, DllElement* element);
void DllList_Push(DllElement** head, DllElement* element);
void DllList_Append(DllElement** head, DllElement* element);
void DllList_Unlink(DllElement** head, DllElement* element);
uint32_t DllList_CountFree(const DllList* pool);
