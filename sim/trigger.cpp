// Mission event triggers: events raised by the AI, the objects, the
// player's client, the counters and the triggers themselves are matched
// against the conditions of the mission's triggers; a trigger whose
// conditions hold performs its action once. The trigger, counter and
// message records live in the loaded mission file and are changed in place.
//
// The mission file is outside input: every action argument is checked
// against the mission's tables before it is used, a trigger never runs
// again from inside its own action, and the nesting of raises inside
// actions is bounded.
#include "sim/trigger.h"

#include <cstdlib>
#include <cstring>

#include "engine/files/file.h"
#include "engine/files/strtab.h"
#include "engine/sound/sndtrig.h"
#include "sim/ai.h"
#include "sim/campaign.h"
#include "sim/game.h"
#include "sim/goal.h"
#include "sim/mission.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/trace.h"

EventKeyRecord EventKey;
TriggerStateRecord TriggerState = {0, 0, nullptr, 0, 0, ~0u};

namespace {

constexpr uint16_t kStaticBudget = 2048;

void trigger_StaticEnable(const DCB* object, uint32_t value) {
    Server_QueueEventC(EV_STATIC_ENABLE, value, kStaticBudget, EVENT_TO_ALL, 0, nullptr, object->position);
}
void trigger_QueueText(const char* text) { Server_QueueTextC(text, EVENT_TO_ALL, 0, nullptr, 0); }
// The campaign bank was loaded from the game folder with the level, and its
// messages are read from there when first played.
int32_t trigger_PlaySound(const char* name, const SoundEvent* request) {
    int disk_first = file_SetDiskFirst(1);
    int32_t voice = sndtrig_PlayByName(name, request, &CampaignSoundBank);
    file_SetDiskFirst(disk_first);
    return voice;
}

constexpr TriggerRoutines kDefaultRoutines = {
    Target_FindByTriggerId, Ai_TriggerStartFlight, Ai_TriggerActivate, Ai_TriggerStop,   Ai_SetRoute,
    Ai_SetFlightSide,       Ai_StartEscort,        Ai_StopEscort,      trigger_StaticEnable, trigger_QueueText,
    trigger_PlaySound,
};

}  // namespace

TriggerRoutines TriggerCalls = kDefaultRoutines;
void Trigger_ResetRoutines() { TriggerCalls = kDefaultRoutines; }

namespace {

constexpr uint32_t kCycleFrames = 40;  // one second of server frames
constexpr uint32_t kRunningByte = 1;   // a spare byte of the record: its action is running
constexpr char kNoText[] = "NULLMSG";
constexpr uint32_t kMessageBits = 16;  // a completion's argument: generation << 16 | message

uint32_t trigger_Count() { return Mission.mission ? Mission.layout.trigger_count : 0; }
uint32_t counter_Count() { return Mission.mission ? Mission.layout.counter_count : 0; }

uint8_t* cond_Slot(uint8_t* t, uint32_t slot) { return t + TRIGGER_CONDITIONS + slot * TRIGGER_CONDITION_SIZE; }

// The slot's connective; a value no connective has ends the chain.
uint8_t cond_Connective(const uint8_t* s) {
    uint8_t c = s[TCOND_CONNECTIVE];
    return c <= TCOND_EXTENDED ? c : (uint8_t)TCOND_END;
}

bool trigger_Armed(const uint8_t* t) { return t[TRIGGER_STATE] == TRIGGER_ARMED && !t[kRunningByte]; }

bool cond_Matches(uint8_t* t, uint32_t slot) {
    const uint8_t* s = cond_Slot(t, slot);
    const EventKeyRecord& k = EventKey;
    if (s[TCOND_KIND] != (uint8_t)k.kind || proto_U16(s, TCOND_ID) != k.id) return false;
    if (s[TCOND_KIND2] != (uint8_t)k.kind2 || proto_U16(s, TCOND_ID2) != k.id2) return false;
    if (cond_Connective(s) != TCOND_EXTENDED) return true;
    if (slot + 1 >= TRIGGER_CONDITION_SLOTS) return false;  // an extension past the last slot
    const uint8_t* e = cond_Slot(t, slot + 1);
    return e[TCOND_KIND] == (uint8_t)k.kind3 && proto_U16(e, TCOND_ID) == k.id3;
}

// Runs the trigger's actions with the key and the nesting saved around
// them, so that the raises inside do not disturb the walk that called.
void trigger_RunSaved(uint32_t index) {
    EventKeyRecord saved = EventKey;
    Trigger_RunActions(index);
    EventKey = saved;
}

// ---- Actions -------------------------------------------------------------------------

DCB* flight_Leader(uint32_t group) { return group < MISSION_GROUPS ? Game.objects_by_id[group] : nullptr; }

// Waypoint list high byte, entry low byte: both must name an entry of the
// mission.
bool route_Valid(uint32_t packed, uint32_t* list, uint32_t* entry) {
    *list = packed >> 8;
    *entry = packed & 0xFF;
    uint32_t count = 0;
    return Level_WaypointList(*list, &count) && *entry < count;
}

bool action_StartFlight(uint32_t group) {
    DCB* leader = flight_Leader(group);
    return leader && TriggerCalls.start_flight(leader);
}

bool action_Reroute(DCB* object, uint32_t packed) {
    uint32_t list, entry;
    if (!route_Valid(packed, &list, &entry)) return false;
    if (object) TriggerCalls.set_route(object, list, entry);  // a missing object is skipped
    return true;
}

bool action_Object(uint32_t sub, uint32_t a1, uint32_t a3) {
    switch (sub) {
        case 0: return action_StartFlight(a1);
        case 1: {
            DCB* o = TriggerCalls.find_by_trigger_id(a1);
            if (!o) return false;
            TriggerCalls.activate(o);
            TriggerCalls.static_enable(o, 0);
            return true;
        }
        case 2: return action_Reroute(TriggerCalls.find_by_trigger_id(a1), a3);
        case 3: {
            DCB* o = TriggerCalls.find_by_trigger_id(a1);
            if (!o) return false;
            TriggerCalls.stop(o);
            TriggerCalls.static_enable(o, 1);
            return true;
        }
        default: return false;
    }
}

bool action_Flight(uint32_t sub, uint32_t a1, uint32_t a3) {
    if (a1 >= MISSION_GROUPS) return false;
    DCB* leader = flight_Leader(a1);
    switch (sub) {
        case 0: return action_StartFlight(a1);
        case 1: return action_Reroute(leader, a3);
        case 2:
        case 3:
            if (leader) TriggerCalls.set_side(leader, sub == 2);
            return true;
        case 4: {
            if (a3 >= MISSION_GROUPS) return false;
            DCB* escorted = flight_Leader(a3);
            if (leader && escorted && leader != escorted) TriggerCalls.start_escort(leader, escorted);
            return true;
        }
        case 5:
            if (leader) TriggerCalls.stop_escort(leader);
            return true;
        case 6:
        case 7:
        case 8: return true;
        default: return false;
    }
}

bool action_Counter(uint32_t sub, uint32_t c) {
    uint8_t* counter = Level_Counter(c);
    if (!counter) return false;
    uint32_t v = proto_U16(counter, COUNTER_VALUE);
    switch (sub) {
        case 0: v = 0; break;
        case 1: v = (v - 1) & 0xFFFF; break;
        case 2: v = (v + 1) & 0xFFFF; break;
        case 3: counter[COUNTER_RUNNING] = 1; return true;
        case 4: counter[COUNTER_RUNNING] = 0; return true;
        default: return false;
    }
    proto_PutU16(counter, COUNTER_VALUE, v);
    Trigger_CounterChanged(c, v);
    return true;
}

bool action_Goal(uint32_t packed) {
    uint32_t category = packed >> 8, index = packed & 0xFF;
    if (!goal_Entry(category, index)) return false;
    // A goal hidden by its condition, or achieved already, changes nothing.
    if (!goal_Mark(category, index)) return true;
    const GoalList& list = Goals.lists[category];
    Trace_Event(Server.frame, "goal", (int32_t)category, (int32_t)index, (int32_t)list.remaining);
    if (category == GOAL_FAIL) {
        if (Game.outcome == OUTCOME_OPEN) Game.outcome = OUTCOME_FAILURE;
        return true;
    }
    if (category == GOAL_BONUS) MissionTally.counters[TALLY_BONUS_GOALS]++;
    if (category == GOAL_PRIMARY && list.remaining == 0 && Game.outcome == OUTCOME_OPEN) {
        Game.outcome = OUTCOME_SUCCESS;
        Game.mission_won = 1;
        if (TriggerState.won_session == ~0u) TriggerState.won_session = Server.session_id;
    }
    return true;
}

bool action_Cv(uint32_t number, uint32_t clear) {
    if (number >= CAMPAIGN_CV_COUNT) return false;
    Game.campaign_work.cv[number] = clear ? 0 : 1;
    Trigger_RaiseEvent(TEV_CV, number, clear ? 1 : 0, 0);
    return true;
}

// Performs the trigger's action; false when it was not done (its object is
// missing, or an argument names nothing of this mission).
bool trigger_Perform(const uint8_t* t) {
    uint32_t kind = proto_U16(t, TRIGGER_ACTION), a1 = proto_U16(t, TRIGGER_ARG1), a2 = proto_U16(t, TRIGGER_ARG2),
             a3 = proto_U16(t, TRIGGER_ARG3);
    switch (kind) {
        case TACT_OBJECT: return action_Object(a2, a1, a3);
        case TACT_FLIGHT: return action_Flight(a2, a1, a3);
        case TACT_MESSAGE:
            if (!Level_Message(a1)) return false;
            Trigger_PlayMessage(a1);
            return true;
        case TACT_COUNTER: return action_Counter(a2, a1);
        case TACT_GOAL: return action_Goal(a3);
        case TACT_STOCK:
            if (a2 < CAMPAIGN_STOCK_COUNT) Game.campaign_work.stocks[a2] += a3;
            return true;
        case TACT_CV: return action_Cv(a1, a2);
        default: return false;
    }
}

bool counter_Compare(uint32_t comparison, uint32_t value, uint32_t with) {
    switch (comparison) {
        case 0: return value == with;
        case 1: return value > with;
        case 2: return value < with;
        default: return false;
    }
}

}  // namespace

// ---- Raising and evaluating --------------------------------------------------------------

void Trigger_RaiseEvent(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2) {
    EventKey.kind = (uint16_t)kind;
    EventKey.id = (uint16_t)id;
    EventKey.kind2 = (uint16_t)kind2;
    EventKey.id2 = (uint16_t)id2;
    Trigger_RaiseKey();
}

void Trigger_RaiseEventWith(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2, uint32_t kind3, uint32_t id3) {
    EventKey.kind3 = (uint16_t)kind3;
    EventKey.id3 = (uint16_t)id3;
    Trigger_RaiseEvent(kind, id, kind2, id2);
}

void Trigger_RaiseKey() {
    if (TriggerState.depth >= TRIGGER_MAX_DEPTH) {
        TriggerState.dropped++;
        return;
    }
    TriggerState.depth++;
    uint32_t n = trigger_Count();
    for (uint32_t i = 0; i < n; i++) {
        uint8_t* t = Level_Trigger(i);
        if (!t || !trigger_Armed(t)) continue;
        uint32_t slot = 0;
        while (slot < TRIGGER_CONDITION_SLOTS) {
            uint8_t* s = cond_Slot(t, slot);
            uint8_t connective = cond_Connective(s);
            bool skipped = s[TCOND_MET] && !s[TCOND_MOMENTARY];
            if (!skipped && cond_Matches(t, slot)) {
                s[TCOND_MET] = 1;
                proto_PutU32(s, TCOND_FRAME, Server.frame);
                trigger_RunSaved(i);
                break;  // an event marks at most one condition of a trigger
            }
            if (connective == TCOND_END) break;
            slot += connective == TCOND_EXTENDED ? 2 : 1;
        }
    }
    TriggerState.depth--;
}

bool Trigger_Evaluate(uint32_t trigger) {
    uint8_t* t = Level_Trigger(trigger);
    if (!t) return false;
    bool result = false;
    uint8_t joined_by = TCOND_END;  // the connective before the condition
    for (uint32_t slot = 0; slot < TRIGGER_CONDITION_SLOTS;) {
        const uint8_t* s = cond_Slot(t, slot);
        bool value = s[TCOND_MET] && (!s[TCOND_MOMENTARY] || proto_U32(s, TCOND_FRAME) == Server.frame);
        uint8_t connective = cond_Connective(s);
        uint32_t next = slot + 1;
        if (connective == TCOND_EXTENDED) {
            // The extension's connective takes the place of the condition's.
            connective = slot + 1 < TRIGGER_CONDITION_SLOTS ? cond_Connective(cond_Slot(t, slot + 1)) : (uint8_t)TCOND_END;
            if (connective == TCOND_EXTENDED) connective = TCOND_END;
            next = slot + 2;
        }
        if (slot == 0) result = value;
        else if (joined_by == TCOND_AND) result = result && value;
        else if (joined_by == TCOND_OR) result = result || value;
        else if (joined_by == TCOND_AND_NOT && value) result = false;
        if (connective == TCOND_END) break;
        joined_by = connective;
        slot = next;
    }
    return result;
}

void Trigger_RunActions(uint32_t trigger) {
    uint8_t* t = Level_Trigger(trigger);
    if (!t || !trigger_Armed(t) || !Trigger_Evaluate(trigger)) return;
    // Marked while its action runs: nothing the action raises can run this
    // trigger again.
    t[kRunningByte] = TRIGGER_RUNNING;
    bool done = trigger_Perform(t);
    t[kRunningByte] = 0;
    if (!done) return;
    t[TRIGGER_STATE] = TRIGGER_FIRED;
    Trace_Event(Server.frame, "trigger", (int32_t)trigger, (int32_t)proto_U16(t, TRIGGER_ACTION),
                (int32_t)proto_U16(t, TRIGGER_ARG1));
    Trigger_RaiseEvent(TEV_TRIGGER, trigger, 0, 0);
}

void Trigger_CounterChanged(uint32_t counter, uint32_t value) {
    uint32_t n = trigger_Count();
    for (uint32_t i = 0; i < n; i++) {
        uint8_t* t = Level_Trigger(i);
        if (!t || !trigger_Armed(t)) continue;
        bool extension = false;  // the slot is the extension of the one before
        for (uint32_t slot = 0; slot < TRIGGER_CONDITION_SLOTS; slot++) {
            uint8_t* s = cond_Slot(t, slot);
            uint8_t connective = cond_Connective(s);
            if (!extension && s[TCOND_KIND] == TEV_COUNTER && proto_U16(s, TCOND_ID) == counter) {
                s[TCOND_MET] = counter_Compare(s[TCOND_KIND2], value & 0xFFFF, proto_U16(s, TCOND_ID2)) ? 1 : 0;
                if (trigger_Armed(t)) trigger_RunSaved(i);
            }
            if (connective == TCOND_END) break;
            extension = !extension && connective == TCOND_EXTENDED;
        }
    }
}

// ---- Frames and reset ---------------------------------------------------------------------

// The test harness's stand-in for a flight that wins: with GYRFIN_GOALS=N
// a single-player mission has its shown primary goals met N server frames
// after it starts, through the goals' own action.
namespace {
uint32_t g_harness_goals_due = 0;

void trigger_ArmHarnessGoals() {
    g_harness_goals_due = 0;
    const char* v = std::getenv("GYRFIN_GOALS");
    if (!v || !GameMode.single_player) return;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    if (end == v || *end || n == 0 || n > 1000000) return;
    g_harness_goals_due = Server.frame + (uint32_t)n;
}

void trigger_HarnessGoals() {
    if (!g_harness_goals_due || Server.frame < g_harness_goals_due) return;
    g_harness_goals_due = 0;
    for (uint32_t i = 0; i < Goals.lists[GOAL_PRIMARY].count && i < 256; i++) action_Goal((GOAL_PRIMARY << 8) | i);
}
}  // namespace

void Trigger_Tick() {
    trigger_HarnessGoals();
    TriggerState.cycle = TriggerState.cycle + 1 >= kCycleFrames ? 0 : TriggerState.cycle + 1;
    if (TriggerState.cycle != 0) return;
    uint32_t n = counter_Count();
    for (uint32_t c = 0; c < n; c++) {
        uint8_t* counter = Level_Counter(c);
        if (!counter || counter[COUNTER_RUNNING] != 1) continue;
        uint32_t v = (proto_U16(counter, COUNTER_VALUE) + 1) & 0xFFFF;
        proto_PutU16(counter, COUNTER_VALUE, v);
        Trigger_CounterChanged(c, v);
    }
}

void Trigger_Reset() {
    TriggerState.cycle = 0;
    TriggerState.depth = 0;
    TriggerState.generation = (TriggerState.generation + 1) & ((1u << kMessageBits) - 1);
    TriggerState.mission = Mission.mission;
    uint32_t n = trigger_Count();
    for (uint32_t i = 0; i < n; i++) {
        uint8_t* t = Level_Trigger(i);
        if (!t) continue;
        t[TRIGGER_STATE] = TRIGGER_ARMED;
        t[kRunningByte] = 0;
        for (uint32_t slot = 0; slot < TRIGGER_CONDITION_SLOTS; slot++) {
            uint8_t* s = cond_Slot(t, slot);
            s[TCOND_MET] = 0;
            proto_PutU32(s, TCOND_FRAME, 0);
        }
    }
    uint32_t counters = counter_Count();
    for (uint32_t c = 0; c < counters; c++) {
        uint8_t* counter = Level_Counter(c);
        if (!counter) continue;
        counter[COUNTER_RUNNING] = 0;
        proto_PutU16(counter, COUNTER_VALUE, 0);
    }
    for (uint32_t c = 0; c < counters; c++) Trigger_CounterChanged(c, 0);
    for (uint32_t v = 0; v < CAMPAIGN_CV_COUNT; v++) Trigger_RaiseEvent(TEV_CV, v, Game.campaign_work.cv[v] ? 0 : 1, 0);
    trigger_ArmHarnessGoals();
}

// ---- Messages -------------------------------------------------------------------------------

void Trigger_PlayMessage(uint32_t message) {
    const uint8_t* m = Level_Message(message);
    if (!m) return;
    // Both names end inside their fields (the loader checks it); the copies
    // end there whatever the file holds.
    char key[MISSION_MESSAGE_KEY_SIZE], sound[MISSION_MESSAGE_SOUND_SIZE];
    std::memcpy(key, m + MESSAGE_KEY, sizeof key);
    std::memcpy(sound, m + MESSAGE_SOUND, sizeof sound);
    key[sizeof key - 1] = 0;
    sound[sizeof sound - 1] = 0;
    if (std::strcmp(key, kNoText) != 0 && Game.campaign_text) {
        const StringTableEntry* e = StrTab_Find(Goals.text_section, key, Game.campaign_text);
        if (e && e->text) TriggerCalls.queue_text(e->text);
    }
    SoundEvent request{};
    request.pitch = 0;
    request.pan = 0;
    request.volume = 255;
    request.voice = -1;
    request.flags = SNDTRIG_NOTIFY;
    request.routine = Trigger_MessageDone;
    request.arg = ((uintptr_t)TriggerState.generation << kMessageBits) | (message & 0xFFFF);
    // 0: nothing could be played; -1: the bank refused it (no such sound,
    // or its repeat limit). Either way no completion will come.
    if (TriggerCalls.play_sound(sound, &request) <= 0) Trigger_RaiseEvent(TEV_MESSAGE, message, 0, 0);
}

void Trigger_MessageDone(uintptr_t arg) {
    uint32_t generation = (uint32_t)(arg >> kMessageBits), message = (uint32_t)(arg & 0xFFFF);
    // A completion of an earlier session, or of a mission since unloaded.
    if (!Mission.mission || Mission.mission != TriggerState.mission || generation != TriggerState.generation) return;
    if (!Level_Message(message)) return;
    Trigger_RaiseEvent(TEV_MESSAGE, message, 0, 0);
}
