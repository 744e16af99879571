// Mission event triggers.
#pragma once

#include <cstdint>

struct DCB;
struct SoundEvent;

// The event being raised: kind, id, kind2, id2 and a third pair. Only the
// low byte of each kind takes part in matching. Trigger_RaiseEvent writes
// the first four words; a raiser whose event carries a third pair writes
// kind3 and id3 first, others leave them as the last raiser left them.
struct EventKeyRecord {
    uint16_t kind, id, kind2, id2, kind3, id3;
};
extern EventKeyRecord EventKey;

// Event kinds.
enum : uint16_t {
    TEV_OBJECT = 0, TEV_FLIGHT = 1, TEV_GROUP = 2, TEV_COUNTER = 3, TEV_TRIGGER = 4, TEV_MESSAGE = 5,
    TEV_PLAYER = 6, TEV_CV = 7,
};
// Connectives of a condition slot to the next.
enum : uint8_t { TCOND_END = 0, TCOND_AND = 1, TCOND_OR = 2, TCOND_AND_NOT = 3, TCOND_EXTENDED = 4 };
// Action kinds.
enum : uint16_t {
    TACT_OBJECT = 0, TACT_FLIGHT = 1, TACT_MESSAGE = 3, TACT_COUNTER = 4, TACT_GOAL = 5, TACT_STOCK = 7, TACT_CV = 8,
};
// Trigger states, and the byte that marks a trigger whose action is running.
enum : uint8_t { TRIGGER_ARMED = 0, TRIGGER_FIRED = 1 };
constexpr uint32_t TRIGGER_RUNNING = 1;

// The engine's own state.
struct TriggerStateRecord {
    uint32_t cycle;          // 0..39: counter timers advance when it wraps
    uint32_t generation;     // changes at every reset: older message completions are dropped
    const uint8_t* mission;  // the mission file the generation belongs to
    uint32_t depth;          // raises nested inside actions
    uint32_t dropped;        // raises refused because the nesting was too deep
    uint32_t won_session;    // the server session the PRIMARY goals were completed in, or ~0
};
extern TriggerStateRecord TriggerState;
// Deepest nesting of raises inside actions; deeper raises are dropped.
constexpr uint32_t TRIGGER_MAX_DEPTH = 128;

// One tick of the triggers (server side).
void Trigger_Tick();
// Raises a mission event {kind, id, kind2, id2} (the third pair as
// EventKey holds it).
void Trigger_RaiseEvent(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2);
// The same with the third pair.
void Trigger_RaiseEventWith(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2, uint32_t kind3, uint32_t id3);
// Raises EventKey as it stands.
void Trigger_RaiseKey();
// Every trigger armed again and every counter stopped at 0: a session
// starts, after the working campaign state is ready and before the level's
// objects are made.
void Trigger_Reset();
// Tests every counter condition on the counter against its new value.
void Trigger_CounterChanged(uint32_t counter, uint32_t value);
// The trigger's conditions combined: true when it fires.
bool Trigger_Evaluate(uint32_t trigger);
// Evaluates the trigger and performs its action when it fires.
void Trigger_RunActions(uint32_t trigger);
// The completion of a message's sound (the sound player's routine; its
// argument carries the message and the reset it was played in).
void Trigger_MessageDone(uintptr_t arg);
// Plays a message of the mission: its text to every player, its sound
// from the campaign bank.
void Trigger_PlayMessage(uint32_t message);

// What the triggers call in the AI, the server and the sound player. The
// defaults are the real routines; a test may put its own in and call
// Trigger_ResetRoutines after.
struct TriggerRoutines {
    DCB* (*find_by_trigger_id)(uint32_t id);
    bool (*start_flight)(DCB* leader);
    void (*activate)(DCB* object);
    void (*stop)(DCB* object);
    void (*set_route)(DCB* object, uint32_t list, uint32_t entry);
    void (*set_side)(DCB* leader, bool friendly);
    void (*start_escort)(DCB* leader, DCB* escorted);
    void (*stop_escort)(DCB* leader);
    // EV_STATIC_ENABLE at the object's position to every player.
    void (*static_enable)(const DCB* object, uint32_t value);
    // A message text to every player.
    void (*queue_text)(const char* text);
    // sndtrig_PlayByName on the campaign bank.
    int32_t (*play_sound)(const char* name, const SoundEvent* request);
};
extern TriggerRoutines TriggerCalls;
void Trigger_ResetRoutines();
