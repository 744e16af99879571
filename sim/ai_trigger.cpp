// AI pilots: what the mission triggers do to AI objects (start a waiting
// flight, activate or stop an object, re-route it, change a flight's side,
// end an escort). Server side, inside the trigger's action.
//
// The trigger finds the objects and checks its arguments; these routines
// still refuse anything that is not an AI record, and walk flight chains
// only as far as a flight can be long.
#include "sim/ai.h"
#include "sim/ai_local.h"
#include "sim/aircraft_types.h"
#include "sim/bytecode.h"
#include "sim/level.h"

namespace {

// Side flags and the target-side mask a side change gives.
constexpr uint8_t kTargetsOfFriendly = AI_SIDE_ENEMY;                     // 4
constexpr uint8_t kTargetsOfEnemy = AI_SIDE_FRIENDLY | AI_SIDE_PLAYER;    // 10
// A flight is its leader and at most its wingman slots; the walk stops
// there even on a chain gone wrong.
constexpr uint32_t kFlightBound = AI_FLIGHT_WINGMEN + 1;

// The object starts its aircraft type's start program (taxi or vertical
// lift-off) at its next think.
void aitrig_StartAircraft(DcbAi* a) {
    a->ai_pending = Bc_ProgramStart(a->type ? a->type->start_program : BC_TAXI);
    a->ai_state = AI_STATE_TAXI;
    a->activity |= AI_ACTIVE;
    // A stopped object has no think routine left; the program needs it.
    a->think = Bc_Think;
}

void aitrig_SetSide(DcbAi* a, bool friendly) {
    // An airborne aircraft counted for one side is counted for the other.
    bool counted = (a->side_flags & AI_SIDE_COUNTED) != 0;
    if (counted) {
        uint32_t& was = Ai.airborne_counted[Ai_TallySide(a)];
        if (was) was--;
    }
    a->side_flags = (uint8_t)((a->side_flags & ~(AI_SIDE_ENEMY | AI_SIDE_FRIENDLY)) |
                              (friendly ? AI_SIDE_FRIENDLY : AI_SIDE_ENEMY));
    a->target_mask = friendly ? kTargetsOfFriendly : kTargetsOfEnemy;
    if (counted) Ai.airborne_counted[Ai_TallySide(a)]++;
}

}  // namespace

bool Ai_TriggerStartFlight(DCB* leader) {
    DcbAi* a = Ai_Record(leader);
    if (!a || a->ai_kind != AI_KIND_AIRCRAFT || a->hit_points <= 0 || a->ai_state != AI_STATE_WAITING) return false;
    aitrig_StartAircraft(a);
    return true;
}

void Ai_TriggerActivate(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || a->hit_points <= 0) return;
    if (a->ai_kind == AI_KIND_GROUND) {
        // A unit type without a ground program keeps no think routine.
        Bc_SetGroundProgram(a, a->aircraft_type);
        a->ai_state = AI_STATE_TAXI;
        a->activity |= AI_ACTIVE;
    } else if (a->ai_kind == AI_KIND_AIRCRAFT && a->ai_state == AI_STATE_WAITING) {
        // An aircraft has no ground program: it starts as a flight does.
        aitrig_StartAircraft(a);
    }
}

void Ai_TriggerStop(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return;
    a->think = nullptr;
    a->ai_state = AI_STATE_WAITING;
}

void Ai_SetRoute(DCB* object, uint32_t list, uint32_t entry) {
    DcbAi* a = Ai_Record(object);
    uint32_t count = 0;
    const uint8_t* points = list <= 0xFF ? Level_WaypointList(list, &count) : nullptr;
    if (!a || !points || entry >= count) return;
    a->waypoints = const_cast<uint8_t*>(points);
    a->waypoint_count = count;
    a->waypoint_current = entry;
    a->waypoint_group = (uint8_t)list;
    a->waypoint_index = (uint8_t)entry;
}

void Ai_SetFlightSide(DCB* leader, bool friendly) {
    DCB* o = leader;
    for (uint32_t n = 0; o && n < kFlightBound; n++) {
        DcbAi* a = Ai_Record(o);
        if (!a) break;
        aitrig_SetSide(a, friendly);
        o = a->wingman;
    }
}

void Ai_StopEscort(DCB* leader) {
    DcbAi* l = Ai_Record(leader);
    // A wingman's leader is its flight's: only a leader escorts.
    if (!l || l->wingman_flag || !l->leader) return;
    l->leader = nullptr;
    if (l->ai_state == AI_STATE_ESCORTING) l->ai_pending = Bc_ProgramStart(BC_RESUME_ROUTE);
}
