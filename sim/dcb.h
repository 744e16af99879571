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
struct DcbAi : DCB {       // AI aircraft and ground units
    uint32_t ai_program;       // program counter of its behaviour program (0 none)
    uint32_t ai_pending;       // program counter that takes over at its next run (0 none)
    uint8_t ai_state;          // AI state: 4 following its leader, 6 evading, 10 escorting...
    uint8_t ai_free_target;    // it may choose its own target
    uint8_t extra[182];
};
struct DcbEffect : DCB {   // weapons, effects, debris
    uint8_t extra[96];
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
