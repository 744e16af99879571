// AI flight and combat steps: steering, attitude targets, the route and its
// waypoint commands, targets within a flight, weapons, attack and bomb
// runs, formation and escort, reactions, evasion, countermeasures and
// ground avoidance. Taxi, take-off, landing and the ground sites are in
// sim/ai_ground.cpp.
//
// Every step works on one AI object for one server frame. Objects a step
// follows (target, leader, escorted object) may have been destroyed since
// the last frame: such an object is forgotten, never followed.
#include "sim/ai_steps.h"

#include <algorithm>

#include "engine/math/atan.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "render/terrain.h"
#include "sim/ai.h"
#include "sim/ai_local.h"
#include "sim/aircraft_types.h"
#include "sim/bytecode.h"
#include "sim/flight_local.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/trigger.h"
#include "sim/weapons.h"

namespace {

// The heading and pitch errors of the last steering, for the cone tests.
int32_t g_last_heading_error;
// Both errors belong to the file, not to one aircraft: Ai_SteerTo overwrites them, so a cone test
// must follow the steering of the same object with no other steering in between.
int32_t g_last_pitch_error;

// One world unit in 16.16 fixed point. A whole number times kUnits has to stay below 32768 to fit
// 32 bits; the widest search range here, 22800, does.
constexpr int32_t kUnits = 1 << 16;
constexpr int32_t kSixteenthTurn = kAngleTurn / 16;
constexpr int32_t k128thTurn = kAngleTurn / 128;
constexpr int32_t kTurnFactorScale = 0x88B8;  // 0.534
// Last index Ai_TurnFactor may use in ControlEffect.
constexpr uint32_t kControlEffectLast = 198;

// A negative limit counts as 0, so a negative rate stops the movement instead of reversing it.
// With a limit of 20, -50 becomes -20 and 7 stays 7.
int32_t clamp_abs(int32_t v, int32_t limit) {
    if (limit < 0) limit = 0;
    return v > limit ? limit : (v < -limit ? -limit : v);
}

// Signed value of an angle (-half turn .. just below half a turn).
int32_t signed_angle(int32_t a) { return fx_AngleDiff(a, 0); }
// Takes 64 bits so that the callers' sums cannot overflow before the mask. A negative sum wraps
// round to the matching positive angle.
int32_t wrap_angle(int64_t a) { return (int32_t)((uint64_t)a & kAngleMask); }

// Pins a 64-bit result to the 32-bit range. Plain truncation could turn a very large distance into
// a small or negative one.
int32_t saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v);
}

// The head of the object's flight: its leader when it is a wingman of
// its own group's flight (the lead may have been handed over), else itself.
DCB* flight_head(DcbAi* a) {
    // The group test matters for escorts: the leader of an escorting flight has the escorted
    // object in its leader field, and that object must not be taken for the head of the flight.
    if (a->wingman_flag && a->leader && a->leader->group == a->group && !Ai_IsGone(a->leader)) return a->leader;
    return a;
}

// The escort place goes before the flight slot. Null means there is no place to keep (slot 0
// without an escort), and callers have to handle it.
const FormationEntry* entry_of(const DcbAi* a) {
    if (a->escort_entry) return &FormationEscort;
    return a->flight_slot ? Formation_Entry(a->formation, a->flight_slot) : nullptr;
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------------

bool Ai_IsGone(const DCB* object) {
    // The null test comes first, so callers may pass an empty target or leader field directly. Hit
    // points at or below zero already count as gone, before the object is freed.
    return !object || object->is_free || object->hit_points <= 0 || (object->delete_queued & 1);
}

bool Ai_IsAirborne(const DCB* object) {
    return object && (object->state_flags & AI_ON_AIRBORNE);
}

// Coordinates are halved before subtracting so that the difference fits 32 bits. Between x =
// -20000 and x = 20000 units the difference of 40000 would overflow; the halves give 20000. The
// doubled length is then pinned to the largest 32-bit value.
int32_t Ai_Distance(const int32_t a[3], const int32_t b[3]) {
    Vec3 d = {(b[0] >> 1) - (a[0] >> 1), (b[1] >> 1) - (a[1] >> 1), (b[2] >> 1) - (a[2] >> 1)};
    return saturate((int64_t)Math_FastLength(&d) * 2);
}

// Height plays no part here; Ai_Elevation covers it. Halving both differences leaves their ratio,
// and so the angle, practically unchanged.
int32_t Ai_Bearing(const int32_t from[3], const int32_t to[3]) {
    int32_t dx = (to[0] >> 1) - (from[0] >> 1), dz = (to[2] >> 1) - (from[2] >> 1);
    return Math_Atan2(-dx, -dz);
}

// The horizontal distance is estimated as the larger side plus half the smaller, without a square
// root. Sides of 400 and 300 give 550 instead of 500, so the angle comes out a little flatter than
// the true one; with one side at zero the estimate is exact.
int32_t Ai_Elevation(const int32_t from[3], const int32_t to[3]) {
    int32_t dx = (to[0] >> 1) - (from[0] >> 1), dy = (to[1] >> 1) - (from[1] >> 1);
    int32_t dz = (to[2] >> 1) - (from[2] >> 1);
    uint32_t ax = fx_Abs(dx), az = fx_Abs(dz);
    uint32_t big = std::max(ax, az), small = std::min(ax, az);
    int32_t h = saturate((int64_t)big + small / 2);
    return Math_Atan2(-dy, -h);
}

// Speed shifted right by 10 picks the table entry: 0x871C gives entry 33. Negative speeds use
// entry 0, and speeds from 198 * 1024 upward share the last entry.
int32_t Ai_TurnFactor(const DCB* object) {
    int32_t s = object->speed >> 10;
    uint32_t i = s < 0 ? 0u : std::min<uint32_t>((uint32_t)s, kControlEffectLast);
    return fx_Mul(ControlEffect[i], kTurnFactorScale);
}

// Writes just the pending program. ai_program keeps its value, and that is the one Ai_HandOverLead
// passes to a new leader.
void Ai_SetPending(DCB* object, uint32_t program) {
    if (DcbAi* a = Ai_Record(object)) a->ai_pending = Bc_ProgramStart(program);
}

// The rate, halved while damaged.
static int32_t ai_Rate(const DcbAi* a, int32_t rate) { return (a->activity & AI_DAMAGED) ? rate >> 1 : rate; }

// Turning above the corner speed costs speed.
static void ai_Bleed(DcbAi* a, int32_t applied) {
    // The loss is the size of the applied turn divided by 1024, in either direction: a step of
    // 0x4000 costs 16. At or below the corner speed, or without a type, nothing is lost.
    if (a->type && a->speed > a->type->corner_speed) a->speed = fx_Sub(a->speed, (int32_t)(fx_Abs(applied) >> 10));
}

// The bank of a turn: roll eases toward -64 x the applied turn.
static void ai_Bank(DcbAi* a, int32_t turn) {
    // The signed value makes the roll ease the short way. An unsigned angle just below a full turn
    // would be eased through almost the whole circle.
    int32_t roll = signed_angle(a->roll);
    int32_t want = saturate((int64_t)turn * -64);
    // A sixteenth of the gap per frame: a turn of 0x100 wants a roll of -0x4000, and from level
    // the first frame gives -0x400.
    a->roll = wrap_angle((int64_t)roll + ((int64_t)want - roll) / 16);
}

// ---- Steering ---------------------------------------------------------------------------

void Ai_SteerTo(DCB* object, const int32_t point[3]) {
    DcbAi* a = Ai_Record(object);
    if (!a || !point) return;
    // Taken once, before ai_Bleed lowers the speed, so the turn does not change the rate of the
    // climb in the same frame.
    int32_t factor = Ai_TurnFactor(a);

    int32_t herr = fx_AngleDiff(Ai_Bearing(a->position, point), a->yaw);
    // The step is the whole error when the rate allows it, so the nose lands on the bearing
    // without overshooting.
    int32_t turn = clamp_abs(herr, fx_Mul(ai_Rate(a, a->turn_yaw), factor));
    a->yaw = wrap_angle((int64_t)a->yaw + turn);
    ai_Bleed(a, turn);
    ai_Bank(a, turn);

    int32_t perr = fx_AngleDiff(Ai_Elevation(a->position, point), a->pitch);
    int32_t climb = clamp_abs(perr, fx_Mul(ai_Rate(a, a->turn_pitch), factor));
    ai_Bleed(a, climb);
    a->pitch = wrap_angle((int64_t)a->pitch + climb);
    // The direction vector is derived from the angles and must be rebuilt after they change;
    // Ai_CheckGround looks ahead along it.
    Object_DirectionFromAttitude(a);

    // These are the errors measured before this frame's step, not what is left after it.
    g_last_heading_error = herr;
    g_last_pitch_error = perr;
}

int32_t Ai_LastHeadingError() { return g_last_heading_error; }
int32_t Ai_LastPitchError() { return g_last_pitch_error; }

// Each axis must be less than a sixteenth of a turn (22.5 degrees) off. The axes are tested
// separately, so the window is square rather than round.
static bool ai_InCone() {
    return fx_Abs(g_last_heading_error) < (uint32_t)kSixteenthTurn &&
           fx_Abs(g_last_pitch_error) < (uint32_t)kSixteenthTurn;
}

// Moves pitch, yaw and roll toward their aims and returns true once all three aims are cleared to
// AI_ANGLE_NONE. An object without an AI record returns true at once, so nothing waits on it.
bool Ai_FlyToAttitude(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return true;
    // A frame that releases a flare or chaff flies no part of the manoeuvre; the aims stay set for
    // the next frame.
    if (a->ai_state == AI_STATE_EVADING && Ai_CheckCountermeasures(a)) return false;
    int32_t factor = Ai_TurnFactor(a);

    if (a->aim_pitch != AI_ANGLE_NONE) {
        int32_t err = fx_AngleDiff(a->aim_pitch, a->pitch);
        int32_t step = clamp_abs(err, fx_Mul(ai_Rate(a, a->turn_pitch), factor));
        // Pitching costs twice the speed of an equal turn in yaw.
        ai_Bleed(a, saturate((int64_t)step * 2));
        a->pitch = wrap_angle((int64_t)a->pitch + step);
        // An unclamped step equals the error, which means the aim was reached in this frame.
        if (step == err) a->aim_pitch = AI_ANGLE_NONE;
    }
    bool heading_done = false;
    // Yaw goes before roll because ai_Bank sets the roll during a turn. Working toward aim_roll in
    // the same frame would pull against it.
    if (a->aim_yaw != AI_ANGLE_NONE) {
        int32_t err = fx_AngleDiff(a->aim_yaw, a->yaw);
        int32_t step = clamp_abs(err, fx_Mul(ai_Rate(a, a->turn_yaw), factor));
        ai_Bleed(a, step);
        ai_Bank(a, step);
        a->yaw = wrap_angle((int64_t)a->yaw + step);
        if (step == err) {
            a->aim_yaw = AI_ANGLE_NONE;
            a->aim_roll = 0;  // wings level next
            heading_done = true;
        }
    } else if (a->aim_roll != AI_ANGLE_NONE) {
        int32_t err = fx_AngleDiff(a->aim_roll, a->roll);
        // Unlike pitch and yaw, the roll rate is not scaled by the turn factor, so it does not
        // depend on speed.
        int32_t step = clamp_abs(err, ai_Rate(a, a->turn_roll));
        a->roll = wrap_angle((int64_t)a->roll + step);
        if (step == err) a->aim_roll = AI_ANGLE_NONE;
    }
    Object_DirectionFromAttitude(a);
    // Reaching the heading does not finish the step: the wings still have to come level through
    // the aim_roll set above.
    if (heading_done) return false;
    return a->aim_pitch == AI_ANGLE_NONE && a->aim_yaw == AI_ANGLE_NONE && a->aim_roll == AI_ANGLE_NONE;
}

// Brings pitch and roll to zero and leaves yaw alone. The rates are used without the speed factor,
// and damage halves the correction instead of the rate.
bool Ai_LevelOut(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return true;
    auto level = [a](int32_t angle, int32_t rate) {
        int32_t v = signed_angle(angle);
        // While damaged, an angle of 10 gives -10, then -11 / 2 = -5. An angle of 1 gives -1, then
        // -2 / 2 = -1; plain halving would round that to 0 and the zero test at the end would
        // never succeed.
        int32_t correction = -v;
        // Halved while damaged, but never to nothing: the last unit still goes.
        if (a->activity & AI_DAMAGED) correction = (correction + (correction > 0) - (correction < 0)) / 2;
        return wrap_angle((int64_t)v + clamp_abs(correction, rate));
    };
    a->pitch = level(a->pitch, a->turn_pitch);
    a->roll = level(a->roll, a->turn_roll);
    Object_DirectionFromAttitude(a);
    return a->pitch == 0 && a->roll == 0;
}

// The speed toward a goal by at most step.
static void ai_ApproachSpeed(DcbAi* a, int32_t goal, int32_t step) {
    // The clamp lets the speed land exactly on the goal, which the equality test in Ai_ReachSpeed
    // depends on.
    a->speed = saturate((int64_t)a->speed + clamp_abs(saturate((int64_t)goal - a->speed), step));
}

bool Ai_ReachSpeed(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return true;
    // Returning true ends this step when ground avoidance has just been queued, though the target
    // speed may not be reached.
    if (Ai_CheckGround(a)) return true;
    ai_ApproachSpeed(a, a->target_speed, a->type ? a->type->acceleration : 0);
    return a->speed == a->target_speed;
}

// ---- The route ----------------------------------------------------------------------------

const uint8_t* Ai_CurrentWaypoint(const DCB* object) {
    // Null covers a missing object, a missing list and an index past the end. Otherwise the result
    // points into the object's own list at a raw record, to be read by its WAYPOINT_ offsets.
    if (!object || !object->waypoints || object->waypoint_current >= object->waypoint_count) return nullptr;
    return object->waypoints + (size_t)object->waypoint_current * MISSION_WAYPOINT_SIZE;
}

static void ai_WaypointPoint(const uint8_t* wp, int32_t out[3]) {
    out[0] = (int32_t)proto_U32(wp, WAYPOINT_X);
    out[1] = (int32_t)proto_U32(wp, WAYPOINT_Y);
    out[2] = (int32_t)proto_U32(wp, WAYPOINT_Z);
}

// Group number times 256 plus the low eight bits of the index: group 3, waypoint 5 gives 773.
static uint32_t ai_WaypointKey(const DcbAi* a) {
    return (uint32_t)a->waypoint_group * 256u + (a->waypoint_current & 0xFF);
}

// The same key is raised twice, under the group number and under the aircraft's own trigger_id.
static void ai_RaiseReached(DcbAi* a) {
    uint32_t key = ai_WaypointKey(a);
    Trigger_RaiseEvent(1, a->group, 5, key);
    Trigger_RaiseEvent(0, a->trigger_id, 6, key);
}

bool Ai_FlyToWaypoint(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return false;
    // An interruption ends the step in the same way as an arrival, events included. Both checks
    // can fall due on the same frame; the ground comes first, and if it acts no flare or chaff is
    // released.
    if (Ai_CheckGround(a) || Ai_CheckCountermeasures(a)) {
        ai_RaiseReached(a);
        return true;
    }
    // At most one search every 64 frames of this aircraft's own counter.
    if ((a->frame_counter & 63) == 0 && a->patrol) Ai_PatrolSearch(a);
    const uint8_t* wp = Ai_CurrentWaypoint(a);
    if (wp) {
        int32_t point[3];
        ai_WaypointPoint(wp, point);
        // Arrival means being within 200 units, since a moving aircraft would rarely meet the
        // exact point.
        if (Ai_Distance(a->position, point) < 200 * kUnits) {
            ai_RaiseReached(a);
            return true;
        }
        Ai_SteerTo(a, point);
    }
    // Without a route the aircraft flies on as it heads.
    if (a->type && a->speed < a->type->cruise_speed)
        a->speed += std::min(a->type->acceleration, a->type->cruise_speed - a->speed);
    return false;
}

// The waypoint after the current one; at the end of the list the flight
// keeps the last one (it counts as reached again, like a hold).
static void ai_NextWaypoint(DcbAi* a) {
    // Adding to the index instead of subtracting from the count keeps an empty list from wrapping
    // below zero.
    if (a->waypoint_current + 1 < a->waypoint_count) a->waypoint_current++;
}

// The guard ends the walk even if the wingman links should form a ring. The other walks along a
// flight use the same limit or one less.
static bool ai_IsTargetOfFlight(DCB* head, const DCB* target) {
    int guard = 0;
    for (DCB* m = head; m && guard <= (int)AI_FLIGHT_WINGMEN + 1; m = Ai_NextMember(m), guard++)
        if (m->target == target) return true;
    return false;
}

// A negative patrol value leaves each member's patrol setting as it is. Range mode 3, used by the
// attack commands, allows both long and short range in Ai_ChooseWeapon.
static void ai_SetFlightRangeMode(DCB* head, uint8_t range_mode, int patrol) {
    int guard = 0;
    for (DCB* m = head; m && guard <= (int)AI_FLIGHT_WINGMEN + 1; m = Ai_NextMember(m), guard++) {
        DcbAi* w = Ai_Record(m);
        if (!w) continue;
        w->range_mode = range_mode;
        if (patrol >= 0) w->patrol = (uint8_t)patrol;
    }
}

void Ai_WaypointReached(DCB* object) {
    DcbAi* a = Ai_Record(object);
    const uint8_t* wp = Ai_CurrentWaypoint(a);
    if (!a || !wp) return;
    // The waypoint's own settings go in before its command runs, so that commands 3 and 4 can
    // replace the range mode.
    ai_SetFlightRangeMode(flight_head(a), wp[WAYPOINT_RANGE], wp[WAYPOINT_PATROL]);
    uint32_t argument = proto_U16(wp, WAYPOINT_ARGUMENT);
    switch (proto_U16(wp, WAYPOINT_COMMAND)) {
    case 0:
    case 5:
    default: ai_NextWaypoint(a); break;
    case 1:
        // A number past the list keeps the flight at this waypoint.
        if (argument < a->waypoint_count) a->waypoint_current = argument;
        break;
    // The index stays, so the same point remains the current waypoint.
    case 2: break;
    case 3: {
        // The range mode has to be widened before Ai_AssignTarget, because Ai_ChooseWeapon refuses
        // targets outside the permitted ranges.
        ai_SetFlightRangeMode(flight_head(a), 3, -1);
        DCB* target = Target_FindByTriggerId(argument);
        if (target && !Ai_IsGone(target) && target != a && !ai_IsTargetOfFlight(flight_head(a), target))
            Ai_AssignTarget(flight_head(a), target);
        ai_NextWaypoint(a);
        break;
    }
    case 4: {
        ai_SetFlightRangeMode(flight_head(a), 3, -1);
        DCB* enemy = Ai_GroupLeader(argument);
        int guard = 0;
        // Each enemy gets at most one attacker, and the first one nobody can take ends the loop.
        // The head is looked up again on every pass because Ai_AssignTarget may hand the lead to
        // another member.
        for (DCB* e = enemy; e && guard <= (int)AI_FLIGHT_WINGMEN + 1; e = Ai_NextMember(e), guard++) {
            if (Ai_IsGone(e) || ai_IsTargetOfFlight(flight_head(a), e)) continue;
            if (!Ai_AssignTarget(flight_head(a), e)) break;
        }
        ai_NextWaypoint(a);
        break;
    }
    case 6: {
        // Only a formation of the table; a wingman past its entries keeps
        // the place it has.
        if (argument < FORMATIONS) {
            int guard = 0;
            for (DCB* m = Ai_NextMember(a); m && guard <= (int)AI_FLIGHT_WINGMEN; m = Ai_NextMember(m), guard++) {
                DcbAi* w = Ai_Record(m);
                if (w && w->flight_slot && Formation_Entry(argument, w->flight_slot)) w->formation = (uint8_t)argument;
            }
            a->formation = (uint8_t)argument;
        }
        ai_NextWaypoint(a);
        break;
    }
    case 7: a->ai_program = Bc_ProgramStart(BC_LAND); break;
    case 8: {
        DCB* escorted = Ai_GroupLeader(argument);
        if (escorted && escorted != a && !Ai_IsGone(escorted)) Ai_StartEscort(a, escorted);
        ai_NextWaypoint(a);
        break;
    }
    }
}

// ---- Targets within a flight ------------------------------------------------------------------

// Category bits of a possible target: an AI object's own, a player's
// aircraft counts as a fighter.
static uint8_t ai_CategoryOf(DCB* object) {
    if (const DcbAi* t = Ai_Record(object)) return t->category;
    return AI_CAT_FIGHTER;
}

// Gives the target to the first member, counted from the head, that is free, in a suitable state,
// allowed to attack this category and has a usable weapon. False means that nobody took it.
bool Ai_AssignTarget(DCB* head, DCB* target) {
    if (!head || Ai_IsGone(target)) return false;
    uint8_t category = ai_CategoryOf(target);
    int guard = 0;
    for (DCB* m = head; m && guard <= (int)AI_FLIGHT_WINGMEN + 1; m = Ai_NextMember(m), guard++) {
        DcbAi* w = Ai_Record(m);
        // A member whose target has gone counts as free, even though its target field is still
        // set.
        if (!w || w == target || Ai_IsGone(w) || (w->target && !Ai_IsGone(w->target))) continue;
        if (w->ai_state != AI_STATE_FOLLOWING && w->ai_state != AI_STATE_WAYPOINT && w->ai_state != AI_STATE_ESCORTING)
            continue;
        if (!(w->attack_mask & category)) continue;
        // Must be set before the weapon is chosen, since Ai_ChooseWeapon measures the distance to
        // it. It is taken back if no weapon fits.
        w->target = target;
        if (!Ai_ChooseWeapon(w)) {
            w->target = nullptr;
            continue;
        }
        // A leader leaving to attack first passes on the route. This comes before the pitch aim
        // below because the hand-over swaps slots, and entry_of then reads the new one.
        if (w->wingman_flag == 0) Ai_HandOverLead(w);
        w->ai_pending = Bc_ProgramStart(w->type ? w->type->attack_program : BC_ATTACK);
        w->ai_free_target = 0;
        // The attacker starts by holding its heading while pitching by the offset of its formation
        // place.
        w->aim_yaw = w->yaw;
        if (const FormationEntry* e = entry_of(w)) w->aim_pitch = wrap_angle((int64_t)w->pitch + e->pitch_offset);
        return true;
    }
    return false;
}

// Swaps the leader with the first living wingman in the following state. If there is none, the
// leader keeps the lead and nothing changes.
void Ai_HandOverLead(DCB* leader) {
    DcbAi* l = Ai_Record(leader);
    if (!l || l->wingman_flag != 0) return;
    // The member before the new leader in the chain, and the new leader.
    DcbAi* before = l;
    DcbAi* n = nullptr;
    int guard = 0;
    for (DCB* m = l->wingman; m && guard <= (int)AI_FLIGHT_WINGMEN; m = Ai_NextMember(m), guard++) {
        DcbAi* w = Ai_Record(m);
        if (!w) return;
        if (w->ai_state == AI_STATE_FOLLOWING && !Ai_IsGone(w)) {
            n = w;
            break;
        }
        before = w;
    }
    if (!n) return;

    // Chain: the two swap places.
    DCB* after = n->wingman;
    // With the chain L, W1, W2, W3 and W2 chosen, the result is W2, W1, L, W3. A direct neighbour
    // needs its own branch: n would otherwise be linked to itself.
    if (before == l) {
        n->wingman = l;
    } else {
        n->wingman = l->wingman;
        before->wingman = l;
    }
    l->wingman = after;
    // The old leader takes over the new leader's place in the formation, and the other way round.
    std::swap(l->flight_slot, n->flight_slot);
    std::swap(l->formation, n->formation);
    std::swap(l->escort_entry, n->escort_entry);

    // The new leader takes over the flight's work.
    n->ai_pending = l->ai_program;
    uint8_t wing_state = n->ai_state;
    n->ai_state = l->ai_state;
    n->saved_state = l->saved_state;
    l->ai_state = wing_state;
    // For an escorting flight this is the escorted object, so the escort goes on under the new
    // leader.
    n->leader = l->leader;
    // Pointers are copied, not the lists: both aircraft refer to the same waypoints, while each
    // has its own current index from here on.
    n->waypoints = l->waypoints;
    n->waypoint_count = l->waypoint_count;
    n->waypoint_current = l->waypoint_current;
    n->route = l->route;
    n->route_count = l->route_count;
    n->route_current = l->route_current;
    n->waypoint_group = l->waypoint_group;
    n->waypoint_index = l->waypoint_index;
    n->wingman_flag = 0;
    l->wingman_flag = 1;
    std::swap(l->destroyed_routine, n->destroyed_routine);
    // The group's entry changes only if it still names the old leader, so an entry for another
    // object is not overwritten.
    if (n->group < AI_GROUPS && Game.objects_by_id[n->group] == l) Game.objects_by_id[n->group] = n;
    // Runs after the slot swap, so the old leader enters the cell of its new slot; slot 2 is cell
    // 1.
    if (l->flight_slot && l->flight_slot <= AI_FLIGHT_WINGMEN && l->group < AI_GROUPS)
        Ai.flights[l->group][l->flight_slot - 1] = l;
    // The chain is already relinked, so this reaches the old leader as well and makes it follow
    // the new one.
    guard = 0;
    for (DCB* m = n->wingman; m && guard <= (int)AI_FLIGHT_WINGMEN; m = Ai_NextMember(m), guard++)
        if (DcbAi* w = Ai_Record(m)) w->leader = n;
}

// Offers airborne targets to the flight from the nearest outward. It stops when none is left, when
// the flight is already on the one found, or when nobody can take it.
void Ai_PatrolSearch(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return;
    constexpr int32_t range = 11400 * kUnits;
    bool plain = Ai.airborne_counted[0] > 0;  // counted enemy aircraft in the air
    int32_t beyond = 0;
    for (int guard = 0; guard < 32; guard++) {
        DCB* t = plain ? Target_FindNearestBeyond(a, range, beyond, a->target_mask, AI_ON_AIRBORNE)
                       : Target_FindVisibleBeyond(a, range, beyond, a->target_mask, AI_ON_AIRBORNE);
        if (!t) break;
        // Read straight after the search, because TargetScratch is shared and a later search may
        // overwrite it.
        int32_t d = TargetScratch.best_distance;  // the search's own measure
        // The distance must grow on each pass; otherwise the same target could be found again
        // until the guard runs out.
        if (d <= beyond) break;
        beyond = d;
        Ai_RaiseAttacked(t, a);
        if (ai_IsTargetOfFlight(flight_head(a), t)) break;
        if (!Ai_AssignTarget(flight_head(a), t)) break;
    }
}

bool Ai_ChooseWeapon(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || Ai_IsGone(a->target)) return false;
    // A bomber needs bombs and nothing else: neither distance nor range mode counts, and
    // armed_weapon is left alone.
    if (a->category & AI_CAT_BOMBER) return a->bombs > 0;
    if (!(a->category & AI_CAT_FIGHTER)) return false;
    // Mode 1 permits short range, 2 long range, 3 both; any other value permits neither, and a
    // fighter then gets no weapon.
    bool long_range = a->range_mode == 2 || a->range_mode == 3;
    bool short_range = a->range_mode == 1 || a->range_mode == 3;
    int32_t d = Ai_Distance(a->position, a->target->position);
    // Without long missiles this falls through to the next test. At 5000 units in mode 3 the
    // aircraft then arms short missiles or guns and closes in; in mode 2 it gets nothing.
    if (d > 2280 * kUnits) {
        if (!long_range) return false;
        if (a->long_missiles > 0) {
            a->armed_weapon = AI_WEAPON_LONG;
            return true;
        }
    }
    if (d > 760 * kUnits) {
        if (!short_range) return false;
        a->armed_weapon = a->short_missiles > 0 ? AI_WEAPON_SHORT : AI_WEAPON_GUNS;
        return true;
    }
    if (!short_range) return false;
    a->armed_weapon = AI_WEAPON_GUNS;
    return true;
}

static void ai_ForgetTarget(DcbAi* a, uint32_t program) {
    a->target = nullptr;
    a->ai_pending = Bc_ProgramStart(program);
}

void Ai_MatchSpeed(DCB* object, int32_t near_distance, int32_t target_speed, int32_t step) {
    DcbAi* a = Ai_Record(object);
    if (!a) return;
    // Near a living target the speed follows the target's, up or down. Farther away it is raised
    // toward target_speed but not lowered.
    if (!Ai_IsGone(a->target) && Ai_Distance(a->position, a->target->position) < near_distance) {
        ai_ApproachSpeed(a, a->target->speed, step);
        // Keeps a slow or standing target from drawing the attacker's speed below 0x871C.
        if (a->speed < 0x871C) a->speed = 0x871C;
    } else if (a->speed < target_speed) {
        a->speed += std::min(step, target_speed - a->speed);
    }
}

static void ai_ApproachSpeedLaw(DcbAi* a) {
    if (a->type) Ai_MatchSpeed(a, 760 * kUnits, a->type->cruise_speed, a->type->acceleration);
}

bool Ai_AttackApproach(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return false;
    if (Ai_CheckGround(a) || Ai_CheckCountermeasures(a)) {
        // An interrupted frame still adjusts the speed but does not steer.
        ai_ApproachSpeedLaw(a);
        return false;
    }
    if (Ai_IsGone(a->target)) {
        ai_ForgetTarget(a, BC_REATTACK);
        return false;
    }
    Ai_TargetReaction(a->target, a, false);
    // The weapon is chosen afresh each frame as the distance shrinks: with both missile types in
    // mode 3, long at 2300 units, short at 2200, guns at 700.
    if (Ai_IsGone(a->target) || !Ai_ChooseWeapon(a)) {
        ai_ForgetTarget(a, BC_REATTACK);
        return false;
    }
    Ai_SteerTo(a, a->target->position);
    // Firing distance in units for the armed weapon. Guns are armed from 760 units at the latest
    // but fired only below 380, so the aircraft keeps closing in between.
    int32_t range = a->armed_weapon == AI_WEAPON_LONG ? 7600 : a->armed_weapon == AI_WEAPON_SHORT ? 2280 : 380;
    bool in_position = Ai_Distance(a->position, a->target->position) < range * kUnits && ai_InCone();
    ai_ApproachSpeedLaw(a);
    return in_position;
}

void Ai_FireWeapon(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return;
    switch (a->armed_weapon) {
    case AI_WEAPON_LONG:
    case AI_WEAPON_SHORT: {
        // A reference, so that the decrement below reaches the aircraft's own stock.
        uint8_t& stock = a->armed_weapon == AI_WEAPON_LONG ? a->long_missiles : a->short_missiles;
        // With no missile or no target nothing is launched, and shot_counter keeps its value.
        if (stock == 0 || Ai_IsGone(a->target)) break;
        stock--;
        Weapon_AiLaunchMissile(a);
        a->shot_counter = 1;  // the missile clears it when it ends
        break;
    }
    default:
        Weapon_AiGun(a);
        // Ai_AfterShot counts this down by one per call, so the tenth call reports the burst as
        // over.
        a->shot_counter = 10;
        break;
    }
}

bool Ai_AfterShot(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return true;
    if (Ai_IsGone(a->target)) {
        a->target = nullptr;
        a->shot_counter = 0;
        return true;
    }
    Ai_SteerTo(a, a->target->position);
    // Only guns count down here. A missile's 1 stays until the missile ends or the target is gone.
    if (a->armed_weapon == AI_WEAPON_GUNS && a->shot_counter > 0) a->shot_counter--;
    return a->shot_counter == 0;
}

bool Ai_BombApproach(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return false;
    if (Ai_CheckGround(a) || Ai_CheckCountermeasures(a)) return false;
    if (Ai_IsGone(a->target)) {
        ai_ForgetTarget(a, BC_ROUTE);
        return false;
    }
    // The aircraft steers for a point 1125 units above the target, and the distance test uses that
    // point too: level with it and 700 units short is close enough.
    int32_t point[3] = {a->target->position[0], saturate((int64_t)a->target->position[1] + 1125 * kUnits),
                        a->target->position[2]};
    Ai_SteerTo(a, point);
    return Ai_Distance(a->position, point) < 760 * kUnits;
}

void Ai_DropBomb(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || a->bombs == 0 || Ai_IsGone(a->target)) return;
    a->bombs--;
    Weapon_AiDropBomb(a);
}

// Turns toward the target and reports when the nose is within the cone; distance plays no part.
bool Ai_TargetAhead(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return false;
    if (Ai_IsGone(a->target)) {
        ai_ForgetTarget(a, BC_REATTACK);
        return false;
    }
    Ai_SteerTo(a, a->target->position);
    return ai_InCone();
}

// ---- Formation and escort -----------------------------------------------------------------------

// One frame of keeping the entry's place on the object led by.
static void ai_FormOn(DcbAi* a, const DCB* lead, const FormationEntry* e) {
    int32_t top = a->type ? a->type->top_speed : 0;
    // The leader's yaw alone turns the offset, so the place stays level while the leader banks or
    // climbs. Math_RotateY is given no angle, so the rotation has to be set first.
    SinCosSet sc;
    Math_SinCos3(lead->yaw, 0, 0, &sc);
    Math_SetRotation(&sc);
    Vec3 offset = {e->x, e->y, e->z};
    Math_RotateY(&offset, &offset);
    int32_t slot[3] = {saturate((int64_t)lead->position[0] + offset.x), saturate((int64_t)lead->position[1] + offset.y),
                       saturate((int64_t)lead->position[2] + offset.z)};
    int32_t d = Ai_Distance(a->position, slot);
    int32_t goal = lead->speed, divisor = 4;
    // This close to the place the bearing would swing with every small movement, so the aircraft
    // stops steering, rolls level and matches the leader's speed.
    if (d < 4 * kUnits) {
        a->roll = wrap_angle((int64_t)signed_angle(a->roll) - signed_angle(a->roll) / 16);
    } else {
        Ai_SteerTo(a, slot);
        if (fx_Abs(g_last_heading_error) < (uint32_t)k128thTurn || fx_Abs(g_last_pitch_error) < (uint32_t)k128thTurn) {
            // The speed advantage grows with the gap: at 100 units it is 6400 - 0x4FE = 5122. At
            // about 20 units it is nearly zero, and closer in the aircraft falls slightly below
            // the leader's speed.
            goal = saturate((int64_t)lead->speed - 0x4FE + d / 1024);
            // The larger divisor spreads the correction over many frames, which keeps the aircraft
            // from surging past its place.
            divisor = 128;
        }
    }
    int32_t change = clamp_abs(saturate(((int64_t)goal - a->speed) / divisor), top);
    a->speed = saturate((int64_t)a->speed + change);
    if (a->speed > top) a->speed = top;
}

// A wingman whose leader has gone looks up its group's leader. Null when
// the group has none (the wingman then flies the route alone).
static DCB* ai_FindLeader(DcbAi* a) {
    if (a->leader && !Ai_IsGone(a->leader)) return a->leader;
    a->leader = nullptr;
    // A flight leader does not look for anyone to follow.
    if (!a->wingman_flag) return nullptr;
    DCB* l = Ai_GroupLeader(a->group);
    // The lookup may return the wingman itself, which must not become its own leader.
    if (l == a || Ai_IsGone(l)) return nullptr;
    a->leader = l;
    return l;
}

// An aircraft still parked cannot keep a place in the air: an order that
// put it on formation or escort before its take-off is undone, and it
// waits again for its turn to taxi.
static bool ai_StillParked(DcbAi* a) {
    if (a->ai_kind != AI_KIND_AIRCRAFT || Ai_IsAirborne(a)) return false;
    a->ai_state = AI_STATE_WAITING;
    a->ai_pending = Bc_ProgramStart(BC_WAIT);
    a->speed = 0;
    return true;
}

void Ai_KeepFormation(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || ai_StillParked(a)) return;
    if (Ai_CheckGround(a) || Ai_CheckCountermeasures(a)) return;
    DCB* lead = ai_FindLeader(a);
    if (!lead) {
        // A leader continues its route; a wingman without one flies it alone.
        Ai_SetPending(a, a->wingman_flag ? BC_RESUME_ROUTE : BC_ROUTE);
        return;
    }
    const FormationEntry* e = entry_of(a);
    // A leader on the ground, or a missing place in the table, cannot be formed on, so the wingman
    // goes back to the route.
    if (!Ai_IsAirborne(lead) || !e) {
        Ai_SetPending(a, BC_RESUME_ROUTE);
        return;
    }
    ai_FormOn(a, lead, e);
}

void Ai_StartEscort(DCB* leader, DCB* escorted) {
    DcbAi* l = Ai_Record(leader);
    if (!l || !escorted || escorted == leader || Ai_IsGone(escorted)) return;
    // A flight still on the ground cannot take up an escort.
    if (!Ai_IsAirborne(l)) return;
    l->ai_state = AI_STATE_ESCORTING;
    // ai_program is set along with the pending one so that a hand-over before the switch also
    // passes on the escort.
    l->ai_program = l->ai_pending = Bc_ProgramStart(BC_ESCORT);
    // The flight's leader alone forms on the escorted object. Its wingmen keep their leader and
    // just get the wider range mode and patrol from the loop below.
    l->leader = escorted;
    l->escort_entry = 1;
    int guard = 0;
    for (DCB* m = l; m && guard <= (int)AI_FLIGHT_WINGMEN + 1; m = Ai_NextMember(m), guard++)
        if (DcbAi* w = Ai_Record(m)) {
            w->range_mode = 3;
            w->patrol = 1;
        }
}

void Ai_Escort(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || ai_StillParked(a)) return;
    if (Ai_CheckGround(a) || Ai_CheckCountermeasures(a)) return;
    const FormationEntry* e = entry_of(a);
    if (Ai_IsGone(a->leader) || !e) {
        a->leader = nullptr;
        // Cleared so that entry_of goes back to the ordinary flight slot.
        a->escort_entry = 0;
        // Called for its effect on the leader field: a wingman finds its group's leader again, a
        // flight leader stays without one.
        ai_FindLeader(a);
        Ai_SetPending(a, BC_ROUTE);
        return;
    }
    ai_FormOn(a, a->leader, e);
}

void Ai_ChooseRole(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return;
    DCB* lead = a->wingman_flag ? ai_FindLeader(a) : nullptr;
    if (!lead) {
        // A leader, or a wingman with no leader to follow: it flies the route.
        a->target_speed = a->type ? a->type->cruise_speed : a->speed;
        a->ai_state = AI_STATE_WAYPOINT;
        return;
    }
    const DcbAi* l = Ai_Record(lead);
    // A leader without an AI record is always followed. Under an AI leader that is not flying its
    // route, a wingman without AI_SIDE_WINGMAN may pick its own target.
    bool follow = (a->side_flags & AI_SIDE_WINGMAN) || !l || l->ai_state == AI_STATE_WAYPOINT;
    if (!follow) {
        DCB* t = Target_FindNearest(a, 22800 * kUnits, a->target_mask, AI_ON_AIRBORNE);
        if (t && !Ai_IsGone(t)) {
            a->target = t;
            a->ai_state = AI_STATE_ATTACKING;
            a->ai_program = Bc_ProgramStart(BC_ATTACK);
            return;
        }
    }
    // A leader from another group is an escorted object, not the head of the own flight.
    if (lead->group != a->group) {
        a->ai_state = AI_STATE_ESCORTING;
        a->ai_program = Bc_ProgramStart(BC_ESCORT);
    } else {
        a->ai_state = AI_STATE_FOLLOWING;
        a->ai_program = Bc_ProgramStart(BC_FORMATION);
    }
}

void Ai_ResumeState(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return;
    // Returns to the state saved by Ai_BeginEvasion or Ai_CheckGround. States without a case below
    // restart with the route program.
    a->ai_state = a->saved_state;
    uint32_t program = BC_ROUTE;
    switch (a->ai_state) {
    case AI_STATE_FOLLOWING: program = BC_FORMATION; break;
    case AI_STATE_ATTACKING: program = BC_ATTACK; break;
    case AI_STATE_BOMBING: program = BC_BOMBRUN; break;
    case AI_STATE_ESCORTING: program = BC_ESCORT; break;
    default: break;
    }
    a->ai_program = Bc_ProgramStart(program);
}

// ---- Reactions and evasion ---------------------------------------------------------------------------

void Ai_TargetReaction(DCB* target, DCB* attacker, bool immediate) {
    if (!target || !attacker || !Ai_IsAirborne(target)) return;
    if (target->side_flags & AI_SIDE_PLAYER) {
        target->warning_flags |= 4;
        return;
    }
    DcbAi* t = Ai_Record(target);
    // Unless immediate, the target reacts on every 64th frame of its own counter, however many
    // attackers call this.
    if (!t || (!immediate && (t->frame_counter & 63) != 0)) return;
    int32_t d = Ai_Distance(attacker->position, target->position);
    if (d < 11400 * kUnits) {
        // The first living airborne escort from another group is asked to engage the attacker, and
        // the search ends there whether or not it accepts.
        for (DCB* o = Server.pools.active; o; o = o->active_next) {
            DcbAi* e = Ai_Record(o);
            if (e && e->leader == target && e->group != t->group && Ai_IsAirborne(e) && !Ai_IsGone(e)) {
                Ai_AssignTarget(e, attacker);
                break;
            }
        }
    }
    if (d < 760 * kUnits && t->ai_state != AI_STATE_EVADING) Ai_BeginEvasion(t);
}

void Ai_ConsiderEvasion(DCB* candidate, DCB* attacker, bool immediate) {
    DcbAi* c = Ai_Record(candidate);
    if (!c || (c->side_flags & AI_SIDE_PLAYER) || !Ai_IsAirborne(c) || c->ai_state == AI_STATE_EVADING) return;
    // An immediate call skips the timing, distance and heading tests below.
    if (immediate) {
        Ai_BeginEvasion(c);
        return;
    }
    if (!attacker) return;
    const DcbAi* att = Ai_Record(attacker);
    // An attacker without an AI record has no counter of its own here, so the server frame sets
    // the interval.
    uint32_t counter = att ? att->frame_counter : Server.frame;
    if ((counter & 63) != 0) return;
    if (Ai_Distance(c->position, attacker->position) >= 1520 * kUnits) return;
    // The attacker's bearing relative to the candidate's heading. The mask makes it positive, so
    // one range test covers the window of 0x400000 to either side of 0x1000000.
    uint32_t behind = (uint32_t)(Ai_Bearing(c->position, attacker->position) - c->yaw) & kAngleMask;
    if (behind < 0xC00000u || behind > 0x1400000u) return;
    if (fx_Abs(fx_AngleDiff(attacker->yaw, c->yaw)) > 0x300000u) return;
    Ai_BeginEvasion(c);
}

// Starts at a random bit and takes the first allowed one, wrapping after bit 7. Mask 0x12 gives 4
// for a start of 2 and 1 for a start of 5; an empty mask gives -1.
int Ai_PickEvasion(uint8_t allowed_mask, uint32_t random) {
    for (uint32_t i = 0; i < 8; i++) {
        uint32_t bit = (random + i) & 7;
        if (allowed_mask & (1u << bit)) return (int)bit;
    }
    return -1;
}

void Ai_BeginEvasion(DCB* object) {
    DcbAi* a = Ai_Record(object);
    // An aircraft on the ground does not fly manoeuvres (a wingman's order
    // given before take-off is left alone).
    if (!a || !Ai_IsAirborne(a) || a->ai_kind != AI_KIND_AIRCRAFT) return;
    // Height above the terrain, not above zero, decides which manoeuvres are allowed.
    int32_t height = saturate((int64_t)a->position[1] - Terrain_GetMaxCornerHeight(a->position));
    uint16_t mask = AircraftType_EvasionMask(a->type, a->skill, height);
    int bit = Ai_PickEvasion((uint8_t)mask, Util_Random());
    // With no manoeuvre allowed the aircraft keeps its state and program.
    if (bit < 0) return;
    // A manoeuvre flown on top of another keeps the state saved before it.
    if (a->ai_state != AI_STATE_EVADING) a->saved_state = a->ai_state;
    a->ai_state = AI_STATE_EVADING;
    a->ai_pending = Bc_EvasionStart(bit);
}

bool Ai_CheckCountermeasures(DCB* object) {
    DcbAi* a = Ai_Record(object);
    // Needs a missile warning and a skill of at least 2, and acts at most once in 128 frames.
    if (!a || !a->missile_warning || a->skill <= 1 || (a->frame_counter & 127) != 0) return false;
    // Bit 0 of the warning selects a flare, and it wins when other bits are set too.
    if (a->missile_warning & 1) Weapon_AiReleaseFlare(a);
    else Weapon_AiReleaseChaff(a);
    if (a->ai_state != AI_STATE_EVADING) Ai_BeginEvasion(a);
    // True even if no manoeuvre could be started, so the calling step still treats the frame as
    // interrupted.
    return true;
}

bool Ai_CheckGround(DCB* object) {
    DcbAi* a = Ai_Record(object);
    // Looks ahead every 16th frame, and not while already avoiding the ground, which would
    // overwrite the saved state with the avoiding one.
    if (!a || (a->frame_counter & 15) != 0 || a->ai_state == AI_STATE_AVOIDING_GROUND) return false;
    int32_t ahead[3];
    // The probe point lies 200 times direction times speed ahead, so a faster aircraft looks
    // farther.
    for (int i = 0; i < 3; i++)
        ahead[i] = saturate((int64_t)a->position[i] + (int64_t)fx_Mul(a->direction[i], a->speed) * 200);
    if (!Target_SegmentBlocked(a, ahead)) return false;
    a->saved_state = a->ai_state;
    a->ai_state = AI_STATE_AVOIDING_GROUND;
    a->ai_pending = Bc_ProgramStart(BC_AVOID);
    return true;
}
