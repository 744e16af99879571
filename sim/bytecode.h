// Behaviour bytecode interpreter: the programs AI objects run.
//
// Every computer-controlled object on the server runs a built-in program of
// four-byte instructions once per server frame, as its think routine: the
// interpreter executes instructions until one yields. Behaviour opcodes do
// one frame of flying through the AI steps (sim/ai_steps.h) and report
// through the condition bit. The AI and the triggers redirect a running
// program through its pending program counter (DcbAi::ai_pending), which
// takes over at the start of the object's next run. A step may also move
// the program counter itself (DcbAi::ai_program) while its opcode runs: the
// interpreter advances the counter before it calls the step, so the step's
// value is where the run goes on.
#pragma once

#include <cstdint>
#include <span>

#include "sim/dcb.h"

// ---- Programs ----------------------------------------------------------------------

// The built-in programs and evasive manoeuvres, by name (the subroutines
// they call are not started by name). The
// aircraft types, the AI steps, the triggers and the player's wingman orders
// start them through Bc_ProgramStart. The evasive manoeuvres follow each
// other in the order of their bits in an aircraft type's evasion mask.
enum : uint32_t {
    BC_FORMATION = 1,
    BC_HUNT,
    BC_ATTACK,
    BC_JINK_RIGHT_ATTACK,
    BC_JINK_LEFT_ATTACK,
    BC_ESCORT_HUNT,
    BC_RESUME_ROUTE,
    BC_WAIT,
    BC_TAXI,
    BC_LINEUP,
    BC_VLIFTOFF,
    BC_ROUTE,
    BC_ESCORT,
    BC_AAA,
    BC_FLAK,
    BC_SAM,
    BC_SAMFLAK,
    BC_IDLE,
    BC_AVOID,
    BC_BOMBRUN,
    BC_LAND,
    BC_REATTACK,
    BC_FOLLOW_LEADER,
    BC_ASSIST,
    BC_EVADE_TURN,        // mask bit 0
    BC_EVADE_HALF_LOOP,   // bit 1
    BC_EVADE_DIVE_TURN,   // bit 2
    BC_EVADE_SPLIT,       // bit 3
    BC_EVADE_WEAVE,       // bit 4
    BC_EVADE_LOOP,        // bit 5
    BC_EVADE_SCISSORS,    // bit 6
    BC_EVADE_TURN_CLIMB,  // bit 7
    BC_PROGRAM_NAMES,
};
constexpr uint32_t BC_EVASIONS = 8;
static_assert(BC_EVADE_TURN_CLIMB - BC_EVADE_TURN + 1 == BC_EVASIONS);

// The program counter at the start of a named program; 0 for no such name.
uint32_t Bc_ProgramStart(uint32_t name);
// The start of the evasive manoeuvre of a mask bit 0..7; 0 for another bit.
uint32_t Bc_EvasionStart(int bit);

// The ground program of a unit type (types 0..12; also used by the trigger
// that activates an object): its program counter, or 0 when the type has
// none (or is out of the table).
uint32_t Bc_GroundProgram(uint32_t type);
// Puts an AI object on the ground program of a type: program counter, no
// pending program, Bc_Think as its think routine. A type without one
// leaves the object without a think routine (it never thinks) and returns
// false, as does an object that is not an AI record (left alone).
bool Bc_SetGroundProgram(DCB* object, uint32_t type);

// ---- Objects ------------------------------------------------------------------------

// Starts an AI object's behaviour program after its creation (its AI part,
// with the placement record, is already set up): installs Bc_Think, then
// runs the start routine of the placement's class.
void Bc_StartObject(DCB* object);
// Start routines of the placement classes 0 (aircraft), 1 (ground unit) and
// 2 (AI-owned static object).
void Bc_InitAircraft(DcbAi* object, const uint8_t* placement);
void Bc_InitGroundUnit(DcbAi* object, const uint8_t* placement);
void Bc_InitStatic(DcbAi* object, const uint8_t* placement);
// The think routine of AI objects: one run of the program, then the
// frame's bookkeeping and one advance along its direction.
void Bc_Think(DCB* object);
// One run of the object's program: instructions until one yields. A
// program that reaches an invalid state ends the mission ("Mission Error").
void Bc_Run(DCB* object);

// The AI steps and services the behaviour opcodes call (normally those of
// sim/ai_steps.h, sim/relations.h and the terrain); tests and benchmarks may
// put others in place and call Bc_ResetSteps after.
struct BcStepRoutines {
    bool (*fly_to_waypoint)(DCB*);    // FLYWP
    void (*waypoint_reached)(DCB*);   // WPREACHED
    bool (*fly_to_attitude)(DCB*);    // FLYATT
    bool (*level_out)(DCB*);          // LEVEL
    bool (*reach_speed)(DCB*);        // REACHSPD
    bool (*attack_approach)(DCB*);    // APPROACH, attacking
    bool (*bomb_approach)(DCB*);      // APPROACH, otherwise
    void (*fire_weapon)(DCB*);        // RELEASE, attacking
    void (*drop_bomb)(DCB*);          // RELEASE, otherwise
    bool (*after_shot)(DCB*);         // AFTERSHOT
    bool (*target_ahead)(DCB*);       // INSIGHT
    void (*keep_formation)(DCB*);     // FORM
    void (*escort)(DCB*);             // ESCORT
    void (*choose_role)(DCB*);        // ROLE
    void (*resume_state)(DCB*);       // RESUME
    bool (*taxi_steer)(DCB*);         // TAXISTEER
    bool (*taxi_to_point)(DCB*);      // TAXISTOP
    void (*start_next_member)(DCB*);  // ROUTECMD
    bool (*turn_to_heading)(DCB*);    // TURN
    bool (*take_off_roll)(DCB*);      // TAKEOFF
    bool (*vertical_lift)(DCB*);      // VLIFT
    bool (*landing_roll)(DCB*);       // LANDROLL
    void (*sam_site)(DCB*);           // SAM
    void (*aaa_site)(DCB*);           // AAA
    void (*flak_battery)(DCB*);       // FLAK
    void (*sam_and_flak)(DCB*);       // SAMFLAK
    DCB* (*find_nearest)(DCB* searcher, int32_t range, uint32_t side_mask, uint32_t state_mask);  // CHKTGT, SELTGT
    DCB* (*find_nearest_attacker)(DCB* object);                   // SELTGT 3
    int32_t (*max_corner_height)(const int32_t point[3]);        // HEIGHT
};
extern BcStepRoutines BcSteps;
void Bc_ResetSteps();

// ---- Instructions -------------------------------------------------------------------

// Opcode, then the operand bytes. 16- and 24-bit operands are big-endian
// inside the instruction; jump offsets count instructions from the jumping
// instruction itself.
struct BcInstr {
    uint8_t op, b1, b2, b3;
};
static_assert(sizeof(BcInstr) == 4);

enum : uint8_t {
    BC_OP_YIELD = 0,
    BC_OP_JUMP = 1,
    BC_OP_CALL = 2,
    BC_OP_RETURN = 3,
    BC_OP_SETFLAGS = 4,
    BC_OP_JCLR = 5,
    BC_OP_JSET = 6,
    BC_OP_LOADR0 = 7,
    BC_OP_LOADREG = 8,
    // 9: no opcode
    BC_OP_STOREF = 10,
    BC_OP_FLYWP = 11,
    BC_OP_RELEASE = 12,
    BC_OP_GOTOWP = 13,
    BC_OP_CHKTGT = 14,
    BC_OP_APPROACH = 15,
    BC_OP_REACHSPD = 16,
    BC_OP_LEVEL = 17,
    BC_OP_DEC = 18,
    BC_OP_RAND = 19,
    BC_OP_FLYATT = 20,
    BC_OP_LOADF = 21,
    BC_OP_ADD = 22,
    BC_OP_SHL = 23,
    BC_OP_INSIGHT = 24,
    BC_OP_FORM = 25,
    BC_OP_SELTGT = 26,
    BC_OP_HALT = 27,
    BC_OP_CMP = 28,
    BC_OP_JNNEG = 29,
    BC_OP_HEIGHT = 30,
    BC_OP_TAXISTOP = 31,
    BC_OP_ROUTECMD = 32,
    BC_OP_TAXISTEER = 33,
    BC_OP_TAKEOFF = 34,
    BC_OP_TURN = 35,
    BC_OP_WPREACHED = 36,
    BC_OP_ROLE = 37,
    BC_OP_SAM = 38,
    BC_OP_AAA = 39,
    BC_OP_SETSTATE = 40,
    BC_OP_SETSPD = 41,
    BC_OP_PAUSE = 42,
    BC_OP_RESUME = 43,
    BC_OP_WRAP = 44,
    BC_OP_VLIFT = 45,
    BC_OP_AFTERSHOT = 46,
    BC_OP_LANDROLL = 47,
    BC_OP_FLAK = 48,
    BC_OP_ESCORT = 49,
    BC_OP_SAMFLAK = 50,
    BC_OPCODES = 51,
};

// Flag bits of the program's flags word.
enum : uint32_t {
    BC_FLAG_C = 0x001,  // the condition bit (carry after arithmetic)
    BC_FLAG_Z = 0x040,
    BC_FLAG_S = 0x080,
    BC_FLAG_O = 0x800,
};

// Field codes of LOADF and STOREF.
enum : uint16_t {
    BC_FIELD_HEADING = 0x18,
    BC_FIELD_PITCH = 0x1c,
    BC_FIELD_ROLL = 0x20,
    BC_FIELD_AIM_HEADING = 0xe0,
    BC_FIELD_AIM_PITCH = 0xe4,
    BC_FIELD_AIM_ROLL = 0xe8,
};

// The built-in program image. Position 0 holds no program (a program
// counter of 0 is none).
std::span<const BcInstr> Bc_BuiltinImage();
// The image the interpreter runs: the built-in one, or (for tests) another;
// an empty span restores the built-in image. Program counters index it.
void Bc_UseImage(std::span<const BcInstr> image);

// What the checker of a program image found.
enum : uint32_t {
    BC_CHECK_OK = 0,
    BC_CHECK_BAD_OPCODE,    // opcode 9 or above 50
    BC_CHECK_BAD_OPERAND,   // register, field code, selector or state out of range
    BC_CHECK_OUTSIDE,       // a jump, a fall-through or a resumption leaves the image
    BC_CHECK_NO_YIELD,      // a loop runs without yielding
    BC_CHECK_BAD_RETURN,    // a RETURN reached without a call
    BC_CHECK_TOO_BIG,       // the image is larger than the checker handles
};
struct BcCheck {
    uint32_t result;  // BC_CHECK_*
    uint32_t pc;      // the instruction at fault
};
// Proves an image sound from its entry points: every instruction reached
// has a valid opcode and operands, every jump, fall-through and resumption
// lands inside the image, every RETURN is reached through a call, and every
// loop passes through a yielding instruction. The program starts that
// opcodes jump to by themselves (route command, role choice, resumption,
// landing) are taken from the built-in names when they lie in the image.
BcCheck Bc_CheckImage(std::span<const BcInstr> image, std::span<const uint32_t> entries);
// The program counters of every built-in program name.
std::span<const uint32_t> Bc_BuiltinEntries();

// Interpreter statics kept for the error text: instructions executed in the
// current run and the opcode before the current one.
struct BcStatics {
    uint32_t step_count;
    uint32_t last_op;
};
extern BcStatics BcState;
// Most instructions one run may execute in a debug build before the
// mission ends with an error.
constexpr uint32_t BC_DEBUG_STEP_CAP = 1000;
