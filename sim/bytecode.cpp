// Behaviour bytecode interpreter: program state, every opcode, the start
// routines of the placement classes and the ground program table.
#include "sim/bytecode.h"

#include <algorithm>
#include <cstdio>

#include "engine/math/fixed.h"
#include "engine/math/random.h"
#include "render/terrain.h"
#include "sim/ai.h"
#include "sim/ai_local.h"
#include "sim/ai_steps.h"
#include "sim/aircraft_types.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/proto.h"
#include "sim/relations.h"

// Runs the behaviour programs of AI objects and picks the program each placed object starts with.
// Each think, Bc_Run takes over a pending program, then executes instructions from the object's
// program counter until one ends the frame; Bc_Think then does the per-frame bookkeeping and moves
// the object. Opcodes work on the object's own registers and flags, and flight or combat work goes
// through the BcSteps table, whose results mostly come back as the condition bit C. BcState is
// shared by all objects and holds the step count and last opcode that the error messages print.
BcStatics BcState;

namespace {
// Filled by position, so the order must match the members of BcStepRoutines. Many steps have the
// same signature, and two swapped entries would still compile.
constexpr BcStepRoutines kSteps = {
    Ai_FlyToWaypoint, Ai_WaypointReached, Ai_FlyToAttitude, Ai_LevelOut,      Ai_ReachSpeed,
    Ai_AttackApproach, Ai_BombApproach,   Ai_FireWeapon,    Ai_DropBomb,      Ai_AfterShot,
    Ai_TargetAhead,   Ai_KeepFormation,   Ai_Escort,        Ai_ChooseRole,    Ai_ResumeState,
    Ai_TaxiSteer,     Ai_TaxiToPoint,     Ai_StartNextMember, Ai_TurnToHeading, Ai_TakeOffRoll,
    Ai_VerticalLift,  Ai_LandingRoll,     Ai_SamSite,       Ai_AaaSite,       Ai_FlakBattery,
    Ai_SamAndFlak,    Target_FindNearest, Target_FindNearestAttacker, Terrain_GetMaxCornerHeight,
};
}  // namespace

// The interpreter looks up every step here at the moment of the call, so a replaced entry takes
// effect at the next instruction that uses it.
BcStepRoutines BcSteps = kSteps;
void Bc_ResetSteps() { BcSteps = kSteps; }

namespace {

// A span doesn't own its instructions: the array given to Bc_UseImage must stay alive while
// programs run from it. Passing an empty span goes back to the built-in image.
std::span<const BcInstr> g_image;  // empty: the built-in image

// World units in 16.16; a range has to stay below 32768 units to fit the signed 32 bits.
constexpr int32_t kCheckRange = 11400 << 16;   // CHKTGT: own target search
constexpr int32_t kSelectRange = 22800 << 16;  // SELTGT: nearest target
constexpr uint32_t kRouteEntrySize = 12;  // ground route: x, z, command, argument
constexpr uint32_t kRouteCommand = 8, kRouteArgument = 10;

// The ground program of each unit type (also used when a trigger activates
// an object).
constexpr uint32_t kGroundPrograms[] = {
    BC_AAA,          BC_PROGRAM_NAMES /* none */,
    BC_SAM,          BC_IDLE,
    BC_FLAK,         BC_WAIT,
    BC_SAMFLAK,      BC_RESUME_ROUTE,
    BC_FOLLOW_LEADER, BC_HUNT,
    BC_ASSIST,       BC_HUNT,
    BC_ESCORT_HUNT,
};
constexpr uint32_t kGroundTypes = sizeof kGroundPrograms / sizeof kGroundPrograms[0];
// The unit type is the index into the table, so a dropped line would give every later type its
// neighbour's program.
static_assert(kGroundTypes == 13);

std::span<const BcInstr> bc_Image() { return g_image.empty() ? Bc_BuiltinImage() : g_image; }

// ---- Mission errors -----------------------------------------------------------------

[[noreturn]] void bc_NoCommands(DcbAi* object) { Ai_MissionError("%s has no AI commands!", object); }

// The numbers go into the format first; the object's name takes the %s.
[[noreturn]] void bc_InvalidCommand(DcbAi* object, int32_t op, uint32_t steps, uint32_t last) {
    char format[96];
    // The doubled percent sign leaves a %s in the result for Ai_MissionError to fill with the
    // object's name.
    std::snprintf(format, sizeof format, "%%s has an invalid cmd [CMD=%d, SC = %d, LC = %d]!", (int)op, (int)steps,
                  (int)last);
    Ai_MissionError(format, object);
}

#ifndef NDEBUG
// Debug builds: a run past the step cap loops without yielding.
[[noreturn]] void bc_EndlessRun(DcbAi* object, uint32_t pc) {
    char format[96];
    std::snprintf(format, sizeof format, "%%s runs its AI commands without end [PC = %d]!", (int)pc);
    Ai_MissionError(format, object);
}
#endif

// ---- Operands and flags -------------------------------------------------------------

inline int32_t op_S24(const BcInstr& i) {
    // Builds the value in the top 24 bits and shifts it down so that the sign follows: bytes FF FF
    // FE become -2.
    return (int32_t)(((uint32_t)i.b1 << 24) | ((uint32_t)i.b2 << 16) | ((uint32_t)i.b3 << 8)) >> 8;
}
// The same for b2 and b3 alone: FF FC gives -4.
inline int32_t op_S16(const BcInstr& i) { return (int16_t)(uint16_t)((i.b2 << 8) | i.b3); }
inline uint32_t op_U16(const BcInstr& i) { return (uint32_t)((i.b2 << 8) | i.b3); }

// Builds the flags from nothing, so an opcode that assigns this result also clears C and O unless
// it adds them.
inline uint32_t flags_ZS(uint32_t result) {
    return (result == 0 ? BC_FLAG_Z : 0u) | ((result & 0x80000000u) ? BC_FLAG_S : 0u);
}
// Changes C only; Z, S and O from the last arithmetic survive a step call.
inline void flags_Condition(DcbAi* a, bool c) { a->ai_flags = (a->ai_flags & ~BC_FLAG_C) | (c ? BC_FLAG_C : 0u); }

// The field a field code names; null for a code that names none.
int32_t* bc_Field(DcbAi* a, int32_t code) {
    switch (code) {
        case BC_FIELD_HEADING: return &a->yaw;
        case BC_FIELD_PITCH: return &a->pitch;
        case BC_FIELD_ROLL: return &a->roll;
        case BC_FIELD_AIM_HEADING: return &a->aim_yaw;
        case BC_FIELD_AIM_PITCH: return &a->aim_pitch;
        case BC_FIELD_AIM_ROLL: return &a->aim_roll;
        default: return nullptr;
    }
}

// The skill indexes four-entry factor tables, so a value above 3 is read as 3.
inline uint32_t bc_Skill(const DcbAi* a) { return std::min<uint32_t>(a->skill, AIRCRAFT_SKILLS - 1); }

// ---- Opcodes with more to do ------------------------------------------------------------

// ROUTECMD: the command of the current ground-route entry. True when the
// program went on at the line-up.
bool bc_RouteCommand(DcbAi* a) {
    // Without a route, or past its last entry, the command does nothing and the index stays where
    // it is.
    if (!a->route || a->route_current >= a->route_count) return false;
    const uint8_t* entry = a->route + (size_t)a->route_current * kRouteEntrySize;
    uint32_t command = proto_U16(entry, kRouteCommand);
    if (command == 1) {
        // The 16-bit argument is the upper half of the heading: 0x0080 becomes 0x800000. The
        // unsigned cast keeps arguments from 0x8000 up from overflowing the shift.
        a->aim_yaw = (int32_t)((uint32_t)proto_U16(entry, kRouteArgument) << 16);
        // Replaces the pc + 1 that Bc_Run has already stored, so the run goes on in the line-up
        // program. The route index isn't advanced on this path.
        a->ai_program = Bc_ProgramStart(BC_LINEUP);
        return true;
    }
    // Any command other than 0 and 1 sends the next member off; 0 only moves to the next entry.
    if (command != 0) BcSteps.start_next_member(a);
    a->route_current++;
    return false;
}

void bc_SelectTarget(DcbAi* a, uint32_t selector) {
    if (selector == 1) {
        DCB* leader = a->leader;
        // Takes the leader's target unless that is this object itself. Otherwise control falls
        // through to the object's own search below.
        if (leader && leader->target && leader->target != a) {
            a->target = leader->target;
            return;
        }
    } else if (selector == 3) {
        // Looks for whoever attacks the leader and doesn't fall back to the general search:
        // without a leader the target is cleared.
        a->target = a->leader ? BcSteps.find_nearest_attacker(a->leader) : nullptr;
        return;
    }
    a->target = BcSteps.find_nearest(a, kSelectRange, a->target_mask, AI_ON_AIRBORNE);
}

void bc_SetSpeed(DcbAi* a, uint32_t selector) {
    int32_t speed = 0;
    if (const AircraftType* t = a->type) {
        // Selector 0 is top speed, 1 is cruise and any other value an eighth of cruise. For type
        // 0, cruise 0x18132 gives 0x3026 before the skill factor; an object without a type gets 0.
        speed = selector == 0 ? t->top_speed : selector == 1 ? t->cruise_speed : t->cruise_speed / 8;
    }
    a->target_speed = fx_Mul(speed, SkillSpeedFactor[bc_Skill(a)]);
    flags_Condition(a, true);
}

}  // namespace

// ---- The interpreter ------------------------------------------------------------------

void Bc_UseImage(std::span<const BcInstr> image) { g_image = image; }

// The object must be an AI record, since the cast isn't checked. The run ends at YIELD, at HALT or
// at an APPROACH that isn't ready; a program has to reach one of these, or the frame never ends.
void Bc_Run(DCB* object) {
    DcbAi* a = static_cast<DcbAi*>(object);
    // A pending program is taken over only here, so a step that sets one during a run doesn't
    // disturb the instructions still to come this frame. Zero means no request.
    if (a->ai_pending) {
        a->ai_program = a->ai_pending;
        a->ai_pending = 0;
    }
    const std::span<const BcInstr> image = bc_Image();
    // The count starts anew for each run, but last_op keeps its value, so a bad first fetch
    // reports the opcode of an earlier run.
    BcState.step_count = 0;
    for (;;) {
        const uint32_t pc = a->ai_program;
        // Program counter 0 means no program, so the image's entry 0 can never be executed.
        if (pc == 0) bc_NoCommands(a);
        // Also catches a jump backwards past the start: the unsigned counter wraps to a huge
        // value. The -1 says that no opcode was read.
        if (pc >= image.size()) bc_InvalidCommand(a, -1, BcState.step_count, BcState.last_op);
        const BcInstr i = image[pc];
        if (i.op >= BC_OPCODES) bc_InvalidCommand(a, i.op, BcState.step_count, BcState.last_op);
        BcState.last_op = i.op;
        // Tested after last_op is stored, so the message shows 9 as both CMD and LC.
        if (i.op == 9) bc_InvalidCommand(a, i.op, BcState.step_count, BcState.last_op);
        BcState.step_count++;
#ifndef NDEBUG
        if (BcState.step_count > BC_DEBUG_STEP_CAP) bc_EndlessRun(a, pc);
#endif
        int32_t* r = a->registers;
        // Straight-line opcodes go on at the next instruction unless their
        // step moves the program counter itself.
        a->ai_program = pc + 1;
        switch (i.op) {
            // The counter already points past the YIELD, so the next frame resumes with the
            // following instruction.
            case BC_OP_YIELD: return;
            // Offsets count from the jump itself, not from the next instruction: at 100, an offset
            // of -3 goes to 97.
            case BC_OP_JUMP: a->ai_program = pc + (uint32_t)op_S24(i); break;
            case BC_OP_CALL:
                // There is one return slot, not a stack. A called program must return before
                // another CALL, or the first return point is lost.
                a->ai_return = pc;
                a->ai_program = pc + (uint32_t)op_S24(i);
                break;
            // The slot holds the address of the CALL, so the run goes on one past it: a CALL at 40
            // returns to 41.
            case BC_OP_RETURN: a->ai_program = a->ai_return + 1; break;
            // b1 selects the bits to change and b2 gives their values: flags 0101 with b1 0011 and
            // b2 0010 become 0110.
            case BC_OP_SETFLAGS: a->ai_flags = (a->ai_flags & ~(uint32_t)i.b1) | (i.b2 & i.b1); break;
            case BC_OP_JCLR:
                // Jumps only when all the masked bits are clear; JSET jumps when at least one is
                // set. The mask uses b1, which leaves 16 bits for the offset.
                if (!(a->ai_flags & i.b1)) a->ai_program = pc + (uint32_t)op_S16(i);
                break;
            case BC_OP_JSET:
                if (a->ai_flags & i.b1) a->ai_program = pc + (uint32_t)op_S16(i);
                break;
            case BC_OP_LOADR0: r[0] = op_S24(i); break;
            // The value isn't sign-extended, so this loads 0 to 65535; LOADR0 is the way to load a
            // negative number.
            case BC_OP_LOADREG: r[i.b1 & 3] = (int32_t)op_U16(i); break;
            case BC_OP_STOREF:
            case BC_OP_LOADF: {
                int32_t* field = bc_Field(a, i.op == BC_OP_LOADF ? (int32_t)op_U16(i) : op_S16(i));
                // This call doesn't return, so the field pointer is valid below.
                if (!field) bc_InvalidCommand(a, i.op, BcState.step_count, BcState.last_op);
                if (i.op == BC_OP_LOADF)
                    r[i.b1 & 3] = *field;
                else
                    *field = r[i.b1 & 3];
                break;
            }
            case BC_OP_FLYWP: flags_Condition(a, BcSteps.fly_to_waypoint(a)); break;
            case BC_OP_RELEASE:
                // The AI state, not the aircraft type, decides between weapon and bomb; APPROACH
                // chooses its step by the same test.
                if (a->ai_state == AI_STATE_ATTACKING)
                    BcSteps.fire_weapon(a);
                else
                    BcSteps.drop_bomb(a);
                flags_Condition(a, true);
                break;
            case BC_OP_GOTOWP: a->waypoint_current = i.b1; break;
            case BC_OP_CHKTGT:
                // Searches only when the object has no target and may choose freely; an existing
                // target is kept.
                if (!a->target && a->ai_free_target)
                    a->target = BcSteps.find_nearest(a, kCheckRange, a->target_mask, AI_ON_AIRBORNE);
                // The sense is inverted: C set means there is no target.
                flags_Condition(a, a->target == nullptr);
                break;
            case BC_OP_APPROACH: {
                bool ready = a->ai_state == AI_STATE_ATTACKING ? BcSteps.attack_approach(a) : BcSteps.bomb_approach(a);
                flags_Condition(a, ready);
                // The counter has already moved on, so the next frame starts after the APPROACH
                // with C clear, and the program itself must jump back to try again.
                if (!ready) return;
                break;
            }
            case BC_OP_REACHSPD: flags_Condition(a, BcSteps.reach_speed(a)); break;
            case BC_OP_LEVEL: flags_Condition(a, BcSteps.level_out(a)); break;
            case BC_OP_DEC: {
                // Only 0x80000000 overflows when decremented. From 0 the result is 0xFFFFFFFF and
                // sets S, so a loop closed by DEC and JNNEG with a register starting at 2 runs its
                // body three times.
                uint32_t v = (uint32_t)r[i.b1 & 3], result = v - 1;
                r[i.b1 & 3] = (int32_t)result;
                a->ai_flags = flags_ZS(result) | (v == 0x80000000u ? BC_FLAG_O : 0u);
                break;
            }
            case BC_OP_RAND: {
                // The operand is a bit mask, not a limit: 0x00FF gives 0 to 255. With 16 bits, S
                // is never set.
                uint32_t result = Util_Random() & op_U16(i);
                r[i.b1 & 3] = (int32_t)result;
                a->ai_flags = flags_ZS(result);
                break;
            }
            case BC_OP_FLYATT: flags_Condition(a, BcSteps.fly_to_attitude(a)); break;
            case BC_OP_ADD: {
                uint32_t x = (uint32_t)r[i.b1 & 3], y = (uint32_t)r[i.b2 & 3], result = x + y;
                r[i.b1 & 3] = (int32_t)result;
                // A sum smaller than x has wrapped, which is the carry. 0xFFFFFFFF + 1 gives Z and
                // C; 0x7FFFFFFF + 1 gives S and O.
                a->ai_flags = flags_ZS(result) | (result < x ? BC_FLAG_C : 0u) |
                              ((~(x ^ y) & (x ^ result) & 0x80000000u) ? BC_FLAG_O : 0u);
                break;
            }
            case BC_OP_SHL: {
                // Counts as the processor takes them (five bits); a shift by
                // 0 leaves the value and clears the flags.
                uint32_t n = i.b2 & 31, x = (uint32_t)r[i.b1 & 3];
                // Also keeps the carry line below from shifting by 32, which C++ leaves undefined.
                if (n == 0) {
                    a->ai_flags = 0;
                    break;
                }
                // The carry is the last bit pushed out. Shifting 0x80000001 by 1 gives 2 with C
                // set, and O as well because the sign changed.
                uint32_t result = x << n, carry = (x >> (32 - n)) & 1;
                r[i.b1 & 3] = (int32_t)result;
                uint32_t f = flags_ZS(result) | (carry ? BC_FLAG_C : 0u);
                if (n == 1 && (((result >> 31) & 1) != carry)) f |= BC_FLAG_O;
                a->ai_flags = f;
                break;
            }
            case BC_OP_INSIGHT: flags_Condition(a, BcSteps.target_ahead(a)); break;
            case BC_OP_FORM: BcSteps.keep_formation(a); break;
            case BC_OP_SELTGT: bc_SelectTarget(a, i.b1); break;
            // Points the counter back at the HALT, so each later run stops here at once until a
            // pending program replaces it.
            case BC_OP_HALT: a->ai_program = pc; return;
            case BC_OP_CMP: {
                // The registers stay as they are. Comparing 3 with 5 gives -2, which sets S, and C
                // because 3 is lower unsigned.
                uint32_t x = (uint32_t)r[i.b1 & 3], y = (uint32_t)r[i.b2 & 3], result = x - y;
                a->ai_flags = flags_ZS(result) | (x < y ? BC_FLAG_C : 0u) |
                              (((x ^ y) & (x ^ result) & 0x80000000u) ? BC_FLAG_O : 0u);
                break;
            }
            case BC_OP_JNNEG:
                // Looks at S alone and ignores O, so after CMP it means "not less" only while the
                // signed difference doesn't overflow.
                if (!(a->ai_flags & BC_FLAG_S)) a->ai_program = pc + (uint32_t)op_S24(i);
                break;
            case BC_OP_HEIGHT:
                // Height above the highest ground corner at the object's position, negative below
                // it. The flags don't change, so a program has to compare the register itself.
                r[i.b1 & 3] = (int32_t)((uint32_t)a->position[1] - (uint32_t)BcSteps.max_corner_height(a->position));
                break;
            case BC_OP_TAXISTOP: flags_Condition(a, BcSteps.taxi_to_point(a)); break;
            // The return value isn't needed: at a line-up the routine has already moved the
            // counter.
            case BC_OP_ROUTECMD: bc_RouteCommand(a); break;
            case BC_OP_TAXISTEER: flags_Condition(a, BcSteps.taxi_steer(a)); break;
            case BC_OP_TAKEOFF: flags_Condition(a, BcSteps.take_off_roll(a)); break;
            case BC_OP_TURN: flags_Condition(a, BcSteps.turn_to_heading(a)); break;
            case BC_OP_WPREACHED: BcSteps.waypoint_reached(a); break;
            case BC_OP_ROLE: BcSteps.choose_role(a); break;  // moves a wingman's counter
            case BC_OP_SAM: BcSteps.sam_site(a); break;
            case BC_OP_AAA: BcSteps.aaa_site(a); break;
            case BC_OP_SETSTATE: a->ai_state = i.b1; break;
            case BC_OP_SETSPD: bc_SetSpeed(a, i.b1); break;
            case BC_OP_PAUSE:
                // Only computes the number of frames; waiting is left to the program. A pause of
                // 120 at skill 3 (factor 0x8000) gives 60.
                r[0] = a->type ? fx_Mul((int32_t)a->type->pause, SkillPauseFactor[bc_Skill(a)]) : 0;
                break;
            case BC_OP_RESUME:
                // A state without a program of its own goes back to the route.
                a->ai_program = Bc_ProgramStart(BC_ROUTE);
                // Has to run after the default above is stored, so that the program it chooses is
                // the one that stays.
                BcSteps.resume_state(a);
                break;
            case BC_OP_WRAP: {
                uint32_t result = (uint32_t)r[i.b1 & 3] & kAngleMask;
                r[i.b1 & 3] = (int32_t)result;
                a->ai_flags = flags_ZS(result);
                break;
            }
            case BC_OP_VLIFT: flags_Condition(a, BcSteps.vertical_lift(a)); break;
            case BC_OP_AFTERSHOT: flags_Condition(a, BcSteps.after_shot(a)); break;
            case BC_OP_LANDROLL: flags_Condition(a, BcSteps.landing_roll(a)); break;
            case BC_OP_FLAK: BcSteps.flak_battery(a); break;
            case BC_OP_ESCORT: BcSteps.escort(a); break;
            case BC_OP_SAMFLAK: BcSteps.sam_and_flak(a); break;
            default: break;
        }
    }
}

void Bc_Think(DCB* object) {
    DcbAi* a = static_cast<DcbAi*>(object);
    Bc_Run(a);
    // Cleared after the run, so the program has seen the warning; one raised later stays until the
    // next think.
    a->missile_warning = 0;
    a->frame_counter++;
    // The animation frame advances once every 8 thinks, and the byte wraps to 0 after 2048.
    a->frame = (uint8_t)(a->frame_counter / 8);
    Ai_ProximityEvents(a);
    Object_Advance(a);
}

// ---- Ground programs -------------------------------------------------------------------

uint32_t Bc_GroundProgram(uint32_t type) { return type < kGroundTypes ? Bc_ProgramStart(kGroundPrograms[type]) : 0; }

bool Bc_SetGroundProgram(DCB* object, uint32_t type) {
    DcbAi* a = Ai_Record(object);
    if (!a) return false;
    // A request left over from before would otherwise replace the new program at the next run.
    a->ai_pending = 0;
    a->ai_program = Bc_GroundProgram(type);
    // Without a program the object must not think, because Bc_Run reports a counter of 0 as a
    // mission error.
    a->think = a->ai_program ? Bc_Think : nullptr;
    return a->ai_program != 0;
}

// ---- Start routines ----------------------------------------------------------------------

void Bc_InitAircraft(DcbAi* a, const uint8_t* p) {
    // Everything starts on the ground; only the airborne branch below swaps the two flags.
    a->state_flags = (uint8_t)((a->state_flags & ~AI_ON_AIRBORNE) | AI_ON_GROUND);
    // The placement bytes are tested in order of rank: parked wins over airborne, and airborne
    // over waiting.
    if (p[PLACE_PARKED]) {
        a->ai_state = AI_STATE_WAITING;
        a->ai_program = Bc_ProgramStart(BC_WAIT);
    } else if (p[PLACE_AIRBORNE]) {
        if (a->group == AI_PLAYER_GROUP) Ai_MissionError("Pelko cannot start in the air!", a);
        a->ai_program = Bc_ProgramStart(BC_ROUTE);
        a->ai_state = AI_STATE_WAYPOINT;
        a->state_flags = (uint8_t)((a->state_flags & ~AI_ON_GROUND) | AI_ON_AIRBORNE);
        a->activity |= AI_ACTIVE;
        if (a->placement_flags & AI_PLACE_TALLY) Ai_CountAirborne(a);
    } else if (!p[PLACE_WAITS]) {
        const AircraftType* t = a->type ? a->type : AircraftType_Get(p[PLACE_TYPE]);
        // A type outside the table leaves the program at 0, which Bc_Run reports when the object
        // first thinks with nothing pending.
        a->ai_program = t ? Bc_ProgramStart(t->start_program) : 0;
        a->ai_state = AI_STATE_TAXI;
        a->activity |= AI_ACTIVE;
    } else {
        a->ai_state = AI_STATE_WAITING;
        a->ai_program = Bc_ProgramStart(BC_WAIT);
    }
}

void Bc_InitGroundUnit(DcbAi* a, const uint8_t* p) {
    if (p[PLACE_PARKED]) {
        a->ai_state = AI_STATE_WAITING;
        // A parked unit keeps the Bc_Think that Bc_StartObject gave it and runs the waiting
        // program.
        a->ai_program = Bc_ProgramStart(BC_WAIT);
        return;
    }
    a->ai_state = AI_STATE_TAXI;
    a->activity |= AI_ACTIVE;
    // May set think back to null when the unit type has no ground program.
    Bc_SetGroundProgram(a, p[PLACE_TYPE]);
}

void Bc_InitStatic(DcbAi* a, const uint8_t*) {
    // These objects only animate: their think routine never enters the interpreter, so both
    // program fields are cleared.
    a->think = Object_AnimateFrame;
    a->ai_program = 0;
    a->ai_pending = 0;
}

void Bc_StartObject(DCB* object) {
    DcbAi* a = Ai_Record(object);
    // An object that isn't an AI record, or has no placement record, is left unchanged.
    if (!a || !a->placement_record) return;
    // Set before the class routines run, because some of them replace it with another routine or
    // null.
    a->think = Bc_Think;
    const uint8_t* p = a->placement_record;
    switch (p[PLACE_CLASS]) {
        case PLACE_CLASS_AIRCRAFT: Bc_InitAircraft(a, p); break;
        case PLACE_CLASS_GROUND: Bc_InitGroundUnit(a, p); break;
        case PLACE_CLASS_STATIC_AI: Bc_InitStatic(a, p); break;
        default: a->think = nullptr; break;  // a landing base has no behaviour
    }
}
