// The built-in behaviour programs, their assembler and the image checker.
//
// The programs are written below as a list of labels and instructions; a
// small assembler turns them into the program image at compile time (every
// label defined once, every jump to a defined label, every offset within its
// operand), and the checker then proves the image sound, also at compile
// time: every loop yields and every jump lands inside.
#include <array>
#include <string_view>
#include <vector>

#include "sim/bytecode.h"

namespace {

// ---- Source form ------------------------------------------------------------------

enum : uint8_t { SRC_LABEL, SRC_INSTR, SRC_JUMP16, SRC_JUMP24 };

// One element of the source list. A label takes no room in the image, while an instruction or jump
// takes one position. For jumps the offset bytes stay zero here and asm_Build fills them in, so a
// jump may name a label that stands further down the list.
struct Src {
    uint8_t kind;
    BcInstr ins;             // the operand bytes that are not a jump offset
    std::string_view label;  // SRC_LABEL: its name; jumps: their target
};

constexpr Src L(std::string_view name) { return {SRC_LABEL, {}, name}; }
constexpr Src I(uint8_t op, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) { return {SRC_INSTR, {op, b1, b2, b3}, {}}; }
// Puts the high byte first, as the instruction format asks: field code 0xe4 becomes b2 = 0x00, b3
// = 0xe4. Bits above the low 16 are dropped without a check.
constexpr Src I16(uint8_t op, uint8_t b1, int32_t v) { return I(op, b1, (uint8_t)((uint32_t)v >> 8), (uint8_t)v); }
// Keeps the low 24 bits, high byte first. A negative value survives as two's complement: -0x400000
// is 0xFFC00000 and is stored as C0 00 00.
constexpr Src I24(uint8_t op, int32_t v) {
    return I(op, (uint8_t)((uint32_t)v >> 16), (uint8_t)((uint32_t)v >> 8), (uint8_t)v);
}

constexpr Src YIELD() { return I(BC_OP_YIELD); }
constexpr Src JUMP(std::string_view to) { return {SRC_JUMP24, {BC_OP_JUMP, 0, 0, 0}, to}; }
constexpr Src CALL(std::string_view to) { return {SRC_JUMP24, {BC_OP_CALL, 0, 0, 0}, to}; }
// Has no flag mask, so all three operand bytes are free for the offset. In AVOID it follows CMP(1,
// 0) and leaves the climb once the height in r1 is no longer below the limit in r0.
constexpr Src JNNEG(std::string_view to) { return {SRC_JUMP24, {BC_OP_JNNEG, 0, 0, 0}, to}; }
// The mask is one byte, so C, Z and S can be tested but BC_FLAG_O (0x800) does not fit. The mask
// takes b1, which leaves a 16-bit offset in b2 and b3.
constexpr Src JCLR(uint8_t mask, std::string_view to) { return {SRC_JUMP16, {BC_OP_JCLR, mask, 0, 0}, to}; }
constexpr Src JSET(uint8_t mask, std::string_view to) { return {SRC_JUMP16, {BC_OP_JSET, mask, 0, 0}, to}; }
constexpr Src RETURN() { return I(BC_OP_RETURN); }
constexpr Src LOADR0(int32_t v) { return I24(BC_OP_LOADR0, v); }
constexpr Src LOADF(uint8_t r, uint16_t field) { return I16(BC_OP_LOADF, r, field); }
constexpr Src STOREF(uint8_t r, uint16_t field) { return I16(BC_OP_STOREF, r, field); }
constexpr Src ADD(uint8_t r, uint8_t s) { return I(BC_OP_ADD, r, s); }
constexpr Src SHL(uint8_t r, uint8_t n) { return I(BC_OP_SHL, r, n); }
constexpr Src CMP(uint8_t r, uint8_t s) { return I(BC_OP_CMP, r, s); }
constexpr Src DEC(uint8_t r) { return I(BC_OP_DEC, r); }
// The mask sets the range of the draw: 0x3F gives 0..63, and 1 gives a coin toss whose outcome the
// evasive programs read from the zero flag.
constexpr Src RAND(uint8_t r, uint16_t mask) { return I16(BC_OP_RAND, r, mask); }
constexpr Src WRAP(uint8_t r) { return I(BC_OP_WRAP, r); }
constexpr Src HEIGHT(uint8_t r) { return I(BC_OP_HEIGHT, r); }
constexpr Src SETSTATE(uint8_t s) { return I(BC_OP_SETSTATE, s); }
constexpr Src SETSPD(uint8_t s) { return I(BC_OP_SETSPD, s); }
constexpr Src SELTGT(uint8_t s) { return I(BC_OP_SELTGT, s); }

// A behaviour step repeated once per frame until it sets the condition bit.
#define BC_UNTIL(label, op) L(label), I(op), YIELD(), JCLR(1, label)

// Unshifted this is an eighth of a turn, which EVADE_DIVE_TURN uses as its pitch, negated. A
// quarter turn, 0x800000, would already set the top bit of a signed 24-bit operand, so the
// programs load this smaller base and shift it up.
constexpr int32_t kQuarterBase = 0x400000;  // shifted left by 1: a quarter turn; by 2: half a turn
// Operands for SETSTATE. The checker accepts states 0..10, so a new state above that also needs
// chk_Operands widened.
constexpr uint8_t kStateAvoiding = 7, kStateAttacking = 5, kStateLanding = 8, kStateBombing = 9;
constexpr uint8_t kStateWaypoint = 2, kStateFollowing = 4;

// ---- The programs ---------------------------------------------------------------------

constexpr Src kSource[] = {
    L("WAIT"), YIELD(), JUMP("WAIT"),

    L("TAXI"), BC_UNTIL("TAXI.a", BC_OP_TAXISTEER), BC_UNTIL("TAXI.b", BC_OP_TAXISTOP), I(BC_OP_ROUTECMD),
    JUMP("TAXI.a"),

    L("LINEUP"), BC_UNTIL("LINEUP.a", BC_OP_TURN), BC_UNTIL("LINEUP.b", BC_OP_TAKEOFF),
    BC_UNTIL("LINEUP.c", BC_OP_FLYATT), JUMP("ROUTE"),

    L("VLIFTOFF"), BC_UNTIL("VLIFTOFF.a", BC_OP_VLIFT), JUMP("ROUTE"),

    L("ROUTE"), I(BC_OP_ROLE), BC_UNTIL("ROUTE.a", BC_OP_FLYWP), I(BC_OP_WPREACHED), JUMP("ROUTE.a"),

    L("ESCORT"), I(BC_OP_ESCORT), YIELD(), JUMP("ESCORT"),
    L("AAA"), I(BC_OP_AAA), YIELD(), JUMP("AAA"),
    L("FLAK"), I(BC_OP_FLAK), YIELD(), JUMP("FLAK"),
    L("SAM"), I(BC_OP_SAM), YIELD(), JUMP("SAM"),
    L("SAMFLAK"), I(BC_OP_SAMFLAK), YIELD(), JUMP("SAMFLAK"),
    L("IDLE"), YIELD(), JUMP("IDLE"),

    // Level out, climb until 80 units above the highest ground corner, level
    // out, and go back to what was interrupted.
    L("AVOID"), SETSTATE(kStateAvoiding), BC_UNTIL("AVOID.a", BC_OP_LEVEL),
    L("AVOID.b"), HEIGHT(1), LOADR0(0x5000), SHL(0, 8), CMP(1, 0), JNNEG("AVOID.c"),
    LOADR0(0x280000), STOREF(0, BC_FIELD_AIM_PITCH), BC_UNTIL("AVOID.d", BC_OP_FLYATT), JUMP("AVOID.b"),
    BC_UNTIL("AVOID.c", BC_OP_LEVEL), I(BC_OP_RESUME),

    L("FORMATION"), I(BC_OP_FORM), YIELD(), JUMP("FORMATION"),

    L("BOMBRUN"), SETSTATE(kStateBombing), BC_UNTIL("BOMBRUN.a", BC_OP_APPROACH), I(BC_OP_RELEASE), YIELD(),
    JUMP("ROUTE"),

    L("ATTACK"), SETSTATE(kStateAttacking), BC_UNTIL("ATTACK.a", BC_OP_FLYATT),
    L("ATTACK.b"), I(BC_OP_CHKTGT), JCLR(1, "ATTACK.c"), BC_UNTIL("ATTACK.d", BC_OP_LEVEL), JUMP("ROUTE"),
    BC_UNTIL("ATTACK.c", BC_OP_APPROACH), I(BC_OP_RELEASE), YIELD(), BC_UNTIL("ATTACK.e", BC_OP_AFTERSHOT),
    JUMP("ATTACK.b"),

    // The landing roll ends with WAIT as the pending program; until the next
    // run the program falls into REATTACK, which must follow it.
    L("LAND"), SETSTATE(kStateLanding), BC_UNTIL("LAND.a", BC_OP_LANDROLL),
    L("REATTACK"), CALL("SUB_LEVEL"), JUMP("ATTACK"),

    L("RESUME_ROUTE"), SETSTATE(kStateWaypoint), SETSPD(1), BC_UNTIL("RESUME_ROUTE.a", BC_OP_REACHSPD),
    BC_UNTIL("RESUME_ROUTE.b", BC_OP_FLYWP), I(BC_OP_WPREACHED), JUMP("RESUME_ROUTE.b"),

    L("FOLLOW_LEADER"), SETSTATE(kStateFollowing), L("FOLLOW_LEADER.a"), I(BC_OP_FORM), YIELD(),
    JUMP("FOLLOW_LEADER.a"),

    // Condition bit clear after CHKTGT: a target was found.
    L("HUNT"), SELTGT(0), I(BC_OP_CHKTGT), JCLR(1, "ATTACK"), JUMP("FOLLOW_LEADER.a"),
    L("ASSIST"), SELTGT(1), JUMP("ATTACK"),
    L("ESCORT_HUNT"), SELTGT(3), I(BC_OP_CHKTGT), JSET(1, "HUNT"), JUMP("ATTACK"),
    L("JINK_LEFT_ATTACK"), CALL("SUB_YAW_LEFT"), CALL("SUB_YAW_RIGHT"), JUMP("ATTACK"),
    L("JINK_RIGHT_ATTACK"), CALL("SUB_YAW_RIGHT"), CALL("SUB_YAW_LEFT"), JUMP("ATTACK"),

    // ---- Subroutines (called from top level only: calls do not nest) ----
    L("SUB_LEVEL"), BC_UNTIL("SUB_LEVEL.a", BC_OP_LEVEL), RETURN(),

    // Cruise speed, then the type's pause (with the skill factor) and 0..63
    // frames more: r0 counts down to zero.
    L("SUB_CRUISE_PAUSE"), SETSPD(1), BC_UNTIL("SUB_CRUISE_PAUSE.a", BC_OP_REACHSPD), I(BC_OP_PAUSE),
    RAND(1, 0x3F), ADD(0, 1), L("SUB_CRUISE_PAUSE.b"), DEC(0), YIELD(), JCLR(BC_FLAG_Z, "SUB_CRUISE_PAUSE.b"),
    RETURN(),

    L("SUB_ROLL_HALF"), LOADF(1, BC_FIELD_ROLL), LOADR0(kQuarterBase), SHL(0, 2), ADD(1, 0), WRAP(1),
    STOREF(1, BC_FIELD_AIM_ROLL), BC_UNTIL("SUB_ROLL_HALF.a", BC_OP_FLYATT), RETURN(),

    L("SUB_PITCH_UP"), LOADF(1, BC_FIELD_PITCH), LOADR0(kQuarterBase), SHL(0, 1), ADD(1, 0),
    STOREF(1, BC_FIELD_AIM_PITCH), BC_UNTIL("SUB_PITCH_UP.a", BC_OP_FLYATT), RETURN(),

    L("SUB_PITCH_DOWN"), LOADF(1, BC_FIELD_PITCH), LOADR0(-kQuarterBase), SHL(0, 1), ADD(1, 0),
    STOREF(1, BC_FIELD_AIM_PITCH), BC_UNTIL("SUB_PITCH_DOWN.a", BC_OP_FLYATT), RETURN(),

    L("SUB_YAW_RIGHT"), LOADF(1, BC_FIELD_HEADING), LOADR0(kQuarterBase), SHL(0, 1), ADD(1, 0),
    STOREF(1, BC_FIELD_AIM_HEADING), BC_UNTIL("SUB_YAW_RIGHT.a", BC_OP_FLYATT), RETURN(),

    L("SUB_YAW_LEFT"), LOADF(1, BC_FIELD_HEADING), LOADR0(-kQuarterBase), SHL(0, 1), ADD(1, 0),
    STOREF(1, BC_FIELD_AIM_HEADING), BC_UNTIL("SUB_YAW_LEFT.a", BC_OP_FLYATT), RETURN(),

    // Wings level and nose level at once, and about face: no flying.
    L("SUB_FLIP"), LOADR0(0), STOREF(0, BC_FIELD_ROLL), STOREF(0, BC_FIELD_PITCH), LOADF(1, BC_FIELD_HEADING),
    LOADR0(kQuarterBase), SHL(0, 2), ADD(1, 0), WRAP(1), STOREF(1, BC_FIELD_HEADING), RETURN(),

    // ---- Evasive manoeuvres ----
    // The random branches: RAND r0 AND 1, then JCLR on the zero flag jumps
    // when the drawn bit is 1.
#define BC_EVADE_OPEN CALL("SUB_LEVEL")
#define BC_EVADE_CLOSE CALL("SUB_LEVEL"), CALL("SUB_CRUISE_PAUSE"), I(BC_OP_RESUME)

    L("EVADE_TURN"), BC_EVADE_OPEN, RAND(0, 1), JCLR(BC_FLAG_Z, "EVADE_TURN.r"), CALL("SUB_YAW_LEFT"),
    CALL("SUB_YAW_LEFT"), JUMP("EVADE_TURN.end"), L("EVADE_TURN.r"), CALL("SUB_YAW_RIGHT"), CALL("SUB_YAW_RIGHT"),
    L("EVADE_TURN.end"), BC_EVADE_CLOSE,

    L("EVADE_HALF_LOOP"), BC_EVADE_OPEN, CALL("SUB_PITCH_UP"), CALL("SUB_PITCH_UP"), CALL("SUB_ROLL_HALF"),
    CALL("SUB_FLIP"), BC_EVADE_CLOSE,

    L("EVADE_DIVE_TURN"), BC_EVADE_OPEN, CALL("SUB_ROLL_HALF"), LOADR0(-kQuarterBase), WRAP(0),
    STOREF(0, BC_FIELD_AIM_PITCH), BC_UNTIL("EVADE_DIVE_TURN.a", BC_OP_FLYATT), RAND(0, 1),
    JCLR(BC_FLAG_Z, "EVADE_DIVE_TURN.r"), CALL("SUB_YAW_LEFT"), CALL("SUB_YAW_LEFT"), JUMP("EVADE_DIVE_TURN.end"),
    L("EVADE_DIVE_TURN.r"), CALL("SUB_YAW_RIGHT"), CALL("SUB_YAW_RIGHT"), L("EVADE_DIVE_TURN.end"), BC_EVADE_CLOSE,

    L("EVADE_SPLIT"), BC_EVADE_OPEN, CALL("SUB_ROLL_HALF"), CALL("SUB_PITCH_DOWN"), CALL("SUB_PITCH_DOWN"),
    CALL("SUB_FLIP"), BC_EVADE_CLOSE,

    L("EVADE_WEAVE"), BC_EVADE_OPEN, CALL("SUB_PITCH_UP"), CALL("SUB_ROLL_HALF"), CALL("SUB_PITCH_DOWN"),
    CALL("SUB_PITCH_DOWN"), CALL("SUB_ROLL_HALF"), CALL("SUB_PITCH_UP"), BC_EVADE_CLOSE,

    L("EVADE_LOOP"), BC_EVADE_OPEN, CALL("SUB_PITCH_UP"), CALL("SUB_PITCH_UP"), CALL("SUB_PITCH_UP"),
    CALL("SUB_PITCH_UP"), BC_EVADE_CLOSE,

    L("EVADE_SCISSORS"), BC_EVADE_OPEN, RAND(0, 1), JCLR(BC_FLAG_Z, "EVADE_SCISSORS.r"), CALL("SUB_YAW_LEFT"),
    CALL("SUB_YAW_RIGHT"), CALL("SUB_YAW_RIGHT"), CALL("SUB_YAW_LEFT"), JUMP("EVADE_SCISSORS.end"),
    L("EVADE_SCISSORS.r"), CALL("SUB_YAW_RIGHT"), CALL("SUB_YAW_LEFT"), CALL("SUB_YAW_LEFT"), CALL("SUB_YAW_RIGHT"),
    L("EVADE_SCISSORS.end"), BC_EVADE_CLOSE,

    L("EVADE_TURN_CLIMB"), BC_EVADE_OPEN, RAND(0, 1), JCLR(BC_FLAG_Z, "EVADE_TURN_CLIMB.r"), CALL("SUB_YAW_LEFT"),
    CALL("SUB_YAW_LEFT"), JUMP("EVADE_TURN_CLIMB.up"), L("EVADE_TURN_CLIMB.r"), CALL("SUB_YAW_RIGHT"),
    CALL("SUB_YAW_RIGHT"), L("EVADE_TURN_CLIMB.up"), CALL("SUB_PITCH_UP"), CALL("SUB_PITCH_UP"),
    CALL("SUB_ROLL_HALF"), CALL("SUB_FLIP"), BC_EVADE_CLOSE,
#undef BC_EVADE_OPEN
#undef BC_EVADE_CLOSE
};
#undef BC_UNTIL

// The label of every program name.
constexpr std::string_view kNames[BC_PROGRAM_NAMES] = {
    "",
    "FORMATION",
    "HUNT",
    "ATTACK",
    "JINK_RIGHT_ATTACK",
    "JINK_LEFT_ATTACK",
    "ESCORT_HUNT",
    "RESUME_ROUTE",
    "WAIT",
    "TAXI",
    "LINEUP",
    "VLIFTOFF",
    "ROUTE",
    "ESCORT",
    "AAA",
    "FLAK",
    "SAM",
    "SAMFLAK",
    "IDLE",
    "AVOID",
    "BOMBRUN",
    "LAND",
    "REATTACK",
    "FOLLOW_LEADER",
    "ASSIST",
    "EVADE_TURN",
    "EVADE_HALF_LOOP",
    "EVADE_DIVE_TURN",
    "EVADE_SPLIT",
    "EVADE_WEAVE",
    "EVADE_LOOP",
    "EVADE_SCISSORS",
    "EVADE_TURN_CLIMB",
};

// ---- Assembler ----------------------------------------------------------------------

// Position 0 is none: the first instruction of the image is at 1.
constexpr size_t asm_Count() {
    // Must count just what asm_Build emits: position 0 plus one for each entry that is not a
    // label. The result is the size of the image array, so a new kind of source entry has to be
    // handled in asm_Count, asm_Label and asm_Build alike.
    size_t n = 1;
    for (const Src& s : kSource)
        if (s.kind != SRC_LABEL) n++;
    return n;
}
constexpr size_t kImageSize = asm_Count();

// Where a label stands; a missing or twice defined label stops the build.
constexpr uint32_t asm_Label(std::string_view name) {
    // Walks the source with the same numbering as asm_Build, starting at 1 and stepping over
    // labels. If the two walks ever counted differently, jumps would land on the wrong
    // instructions.
    uint32_t pc = 1, found = 0, count = 0;
    for (const Src& s : kSource) {
        if (s.kind != SRC_LABEL) {
            pc++;
        } else if (s.label == name) {
            // A label takes the position of the next instruction, and labels in a row share one.
            // In LAND, SETSTATE stands at the start, then the three instructions of BC_UNTIL
            // follow at +1 to +3, so REATTACK lands at +4.
            found = pc;
            count++;
        }
    }
    // A throw reached during constant evaluation is not a constant expression, so the compiler
    // rejects the initialiser of kImage or kStarts. This also catches a misspelt jump target,
    // whose count is 0.
    if (count != 1) throw "a label is missing or defined twice";
    return found;
}

constexpr std::array<BcInstr, kImageSize> asm_Build() {
    std::array<BcInstr, kImageSize> image{};
    // Fills the position that means "no program", so that the image index and the program counter
    // are the same number and no real program starts at 0.
    image[0] = {BC_OP_HALT, 0, 0, 0};
    uint32_t pc = 1;
    for (const Src& s : kSource) {
        if (s.kind == SRC_LABEL) {
            (void)asm_Label(s.label);  // defined once
            continue;
        }
        BcInstr ins = s.ins;
        if (s.kind != SRC_INSTR) {
            // Counted from the jump itself, not from the instruction after it. WAIT has YIELD at 1
            // and JUMP at 2, so its offset is 1 - 2 = -1, stored as FF FF FF. The jump back in
            // BC_UNTIL is -2.
            int32_t offset = (int32_t)asm_Label(s.label) - (int32_t)pc;
            if (s.kind == SRC_JUMP16) {
                if (offset < -32768 || offset > 32767) throw "a jump is out of range";
                // Only b2 and b3 are written, because b1 already holds the flag mask. The cast to
                // unsigned makes the shift work on the two's complement bits of a negative offset.
                ins.b2 = (uint8_t)((uint32_t)offset >> 8);
                ins.b3 = (uint8_t)offset;
            } else {
                // The range of a signed 24-bit number. Here all three operand bytes belong to the
                // offset, so b1 is overwritten too.
                if (offset < -(1 << 23) || offset >= (1 << 23)) throw "a jump is out of range";
                ins.b1 = (uint8_t)((uint32_t)offset >> 16);
                ins.b2 = (uint8_t)((uint32_t)offset >> 8);
                ins.b3 = (uint8_t)offset;
            }
        }
        // The counter moves on for instructions only; labels have left the loop body above. The
        // offset was worked out with pc still at this instruction.
        image[pc++] = ins;
    }
    return image;
}

// Being constexpr, this forces the whole assembly to happen in the build, which turns the throws
// above into build errors.
constexpr std::array<BcInstr, kImageSize> kImage = asm_Build();

constexpr std::array<uint32_t, BC_PROGRAM_NAMES> asm_Starts() {
    std::array<uint32_t, BC_PROGRAM_NAMES> starts{};
    // The index is the only link between a name in the enum and its label, so kNames must keep the
    // order of the enum. Slot 0 stays 0, the value for no program.
    for (uint32_t i = 1; i < BC_PROGRAM_NAMES; i++) starts[i] = asm_Label(kNames[i]);
    return starts;
}
constexpr std::array<uint32_t, BC_PROGRAM_NAMES> kStarts = asm_Starts();

// LAND ends by falling into REATTACK.
static_assert(kStarts[BC_REATTACK] == kStarts[BC_LAND] + 4);

// The starts a run may begin at: every named program (slot 0 is none).
constexpr std::array<uint32_t, BC_PROGRAM_NAMES - 1> kEntries = [] {
    // Drops slot 0 by shifting the starts down by one, because the checker reports an entry of 0
    // as lying outside the image.
    std::array<uint32_t, BC_PROGRAM_NAMES - 1> e{};
    for (uint32_t i = 1; i < BC_PROGRAM_NAMES; i++) e[i - 1] = kStarts[i];
    return e;
}();

// ---- Checker ------------------------------------------------------------------------

constexpr int32_t ins_Off24(const BcInstr& i) {
    // Puts the three bytes at the top of a 32-bit word, so that the arithmetic shift back by 8
    // extends the sign: FF FF FF becomes 0xFFFFFF00 and then -1.
    return (int32_t)(((uint32_t)i.b1 << 24) | ((uint32_t)i.b2 << 16) | ((uint32_t)i.b3 << 8)) >> 8;
}
// The step through int16_t extends the sign: FF FE gives -2. Field codes are read with ins_U16
// instead, which keeps them unsigned.
constexpr int32_t ins_Off16(const BcInstr& i) { return (int16_t)(uint16_t)((i.b2 << 8) | i.b3); }
constexpr uint16_t ins_U16(const BcInstr& i) { return (uint16_t)((i.b2 << 8) | i.b3); }

// Accepts just the six angle fields. A new field code needs an entry here, or an image that uses
// it fails with BC_CHECK_BAD_OPERAND.
constexpr bool chk_Field(uint16_t code) {
    return code == BC_FIELD_HEADING || code == BC_FIELD_PITCH || code == BC_FIELD_ROLL ||
           code == BC_FIELD_AIM_HEADING || code == BC_FIELD_AIM_PITCH || code == BC_FIELD_AIM_ROLL;
}

constexpr bool chk_Operands(const BcInstr& i) {
    // Registers are 0..3 and a shift may be at most 31. Opcodes without a case pass whatever their
    // bytes hold: jump offsets are judged later by their target in edges, and the masks of RAND,
    // JCLR and JSET are not limited.
    switch (i.op) {
        case BC_OP_LOADREG:
        case BC_OP_DEC:
        case BC_OP_RAND:
        case BC_OP_HEIGHT:
        case BC_OP_WRAP: return i.b1 <= 3;
        case BC_OP_SHL: return i.b1 <= 3 && i.b2 <= 31;
        case BC_OP_ADD:
        case BC_OP_CMP: return i.b1 <= 3 && i.b2 <= 3;
        case BC_OP_LOADF:
        case BC_OP_STOREF: return i.b1 <= 3 && chk_Field(ins_U16(i));
        case BC_OP_SELTGT:
        // The selectors accepted are 0, 1 and 3; 2 is refused for both opcodes.
        case BC_OP_SETSPD: return i.b1 == 0 || i.b1 == 1 || i.b1 == 3;
        case BC_OP_SETSTATE: return i.b1 <= 10;
        default: return true;
    }
}

// Successors of one state (pc, context: 0 none, else 1 + index of the call
// site). Continue edges run within one run; a yield edge is where the next
// run goes on.
struct ChkEdges {
    // Room for the largest case in edges, RESUME with five successors. An opcode with more than
    // six would need larger arrays, since add does not test the count.
    uint32_t pc[6];
    uint32_t ctx[6];
    uint32_t n;
    // Kept apart from pc[] because a yield ends the run: its target must be explored, but it must
    // not count as part of a loop within one run. When yields is set and this is 0, there is
    // nowhere to resume and run reports BC_CHECK_OUTSIDE.
    uint32_t yield_pc;  // 0: no yield edge
    bool yields;
};

// Explores states made of a program counter and the call site last entered, then looks for loops
// among the edges that do not yield. It is a template so that the same code serves the constexpr
// array in the build and a span at run time. The vectors are freed before the constant evaluation
// ends, as C++20 requires.
template <typename Image>
struct Checker {
    const Image& image;
    uint32_t n;
    std::span<const uint32_t> starts;  // built-in starts that opcodes go to by themselves
    // The inverse of sites, offset by one so that 0 can mean "no call". run fills both before its
    // first use of edges, which reads them for CALL and RETURN.
    std::vector<uint32_t> site_of;     // pc -> 1 + call-site index, 0 when not a call
    std::vector<uint32_t> sites;       // call-site index -> pc

    constexpr uint32_t start(uint32_t name) const { return name < starts.size() ? starts[name] : 0; }

    // False when the instruction has no valid successors (return without call).
    constexpr bool edges(uint32_t pc, uint32_t ctx, ChkEdges& e) const {
        const BcInstr& i = image[pc];
        e.n = 0;
        e.yield_pc = 0;
        e.yields = false;
        // Targets come in as 64-bit values, so a negative or oversized sum is seen before it is
        // narrowed. Anything outside the image becomes 0, which run reports as BC_CHECK_OUTSIDE; a
        // jump to position 0 itself is refused the same way.
        auto add = [&](int64_t to, uint32_t c) {
            e.pc[e.n] = to < 0 || to >= (int64_t)n ? 0u : (uint32_t)to;
            e.ctx[e.n++] = c;
        };
        // A start that is missing or beyond the end of the image is left out rather than reported,
        // so a short test image can use ROLE or RESUME without holding the built-in programs.
        auto add_start = [&](uint32_t name) {
            uint32_t s = start(name);
            if (s && s < n) add(s, ctx);
        };
        switch (i.op) {
            case BC_OP_YIELD:
                // No continue edge is added, and this is what breaks a loop in the second pass of
                // run. A YIELD in the last position has no successor and leaves yield_pc at 0.
                e.yields = true;
                e.yield_pc = pc + 1 < n ? pc + 1 : 0;
                break;
            case BC_OP_HALT:
                // Yields and stays on itself: the next run meets the same instruction, so nothing
                // after it is reached from here.
                e.yields = true;
                e.yield_pc = pc;
                break;
            case BC_OP_JUMP: add((int64_t)pc + ins_Off24(i), ctx); break;
            // The new context replaces the old one instead of being stacked, in line with the rule
            // that calls do not nest. The instruction after the call gets no edge here; it is
            // reached through the RETURN.
            case BC_OP_CALL: add((int64_t)pc + ins_Off24(i), site_of[pc]); break;
            case BC_OP_RETURN:
                if (!ctx) return false;
                // Goes on after the call site and keeps the context set. Code after a call is
                // therefore examined once for each context that reaches it, which is why a state
                // is a pair and not just a program counter.
                add((int64_t)sites[ctx - 1] + 1, ctx);
                break;
            case BC_OP_JCLR:
            case BC_OP_JSET:
                // Both ways are followed, since the flags are not modelled. JCLR and JSET thus
                // look the same to the checker, and a branch that could never be taken is still
                // checked.
                add(pc + 1, ctx);
                add((int64_t)pc + ins_Off16(i), ctx);
                break;
            case BC_OP_JNNEG:
                add(pc + 1, ctx);
                add((int64_t)pc + ins_Off24(i), ctx);
                break;
            case BC_OP_ROUTECMD:
                add(pc + 1, ctx);
                add_start(BC_LINEUP);
                break;
            case BC_OP_ROLE:
                add(pc + 1, ctx);
                add_start(BC_ATTACK);
                add_start(BC_FORMATION);
                add_start(BC_ESCORT);
                break;
            case BC_OP_WPREACHED:
                add(pc + 1, ctx);
                add_start(BC_LAND);
                break;
            case BC_OP_RESUME:
                // There is no edge to pc + 1: the program goes on at one of these starts. That
                // lets AVOID and the evasive programs end in RESUME with the next program directly
                // behind them.
                add_start(BC_ROUTE);
                add_start(BC_FORMATION);
                add_start(BC_ATTACK);
                add_start(BC_BOMBRUN);
                add_start(BC_ESCORT);
                break;
            default: add(pc + 1, ctx); break;  // APPROACH counts as going on: it does when in position
        }
        return true;
    }

    constexpr BcCheck run(std::span<const uint32_t> entries) {
        // The upper limit comes from the work list, which packs the program counter into 16 bits.
        // Below 2 there is no instruction besides position 0.
        if (n < 2 || n > 0x10000) return {n < 2 ? BC_CHECK_OUTSIDE : BC_CHECK_TOO_BIG, 0};
        site_of.assign(n, 0);
        for (uint32_t pc = 1; pc < n; pc++)
            if (image[pc].op == BC_OP_CALL) {
                sites.push_back(pc);
                site_of[pc] = (uint32_t)sites.size();
            }
        const uint64_t states = (uint64_t)n * (sites.size() + 1);
        // Bounds memory and also keeps the context within its 16 bits. There are fewer call sites
        // than instructions, so with n * (sites + 1) at most 4194304, sites + 1 is at most 2048.
        if (states > (1u << 22)) return {BC_CHECK_TOO_BIG, 0};
        // Numbers the states row by row, one row of n for each context. With n = 100, pc 7 in
        // context 2 is 207, and r % n and r / n turn it back into 7 and 2.
        auto index = [&](uint32_t pc, uint32_t ctx) { return (size_t)ctx * n + pc; };

        // Every state a run can be in, with its instruction checked.
        std::vector<uint8_t> seen(states, 0);
        // Each item holds the program counter in the low 16 bits and the context in the high 16.
        // An entry is pushed as its bare program counter, which is context 0.
        std::vector<uint32_t> work;
        for (uint32_t e : entries) {
            if (e == 0 || e >= n) return {BC_CHECK_OUTSIDE, e};
            if (!seen[index(e, 0)]) {
                seen[index(e, 0)] = 1;
                work.push_back(e);
            }
        }
        // Counts continue edges into each state, not predecessors: a conditional jump with offset
        // 1 adds two to the same state, and the second pass takes both away again.
        std::vector<uint32_t> indegree(states, 0);
        std::vector<size_t> reached;
        while (!work.empty()) {
            uint32_t s = work.back();
            work.pop_back();
            uint32_t pc = s & 0xFFFF, ctx = s >> 16;
            reached.push_back(index(pc, ctx));
            const BcInstr& i = image[pc];
            // The order matters: the opcode and operands are checked before edges interprets the
            // instruction. The first fault met ends the check, so an image with several faults
            // shows one at a time.
            if (i.op >= BC_OPCODES || i.op == 9) return {BC_CHECK_BAD_OPCODE, pc};
            if (!chk_Operands(i)) return {BC_CHECK_BAD_OPERAND, pc};
            ChkEdges e{};
            if (!edges(pc, ctx, e)) return {BC_CHECK_BAD_RETURN, pc};
            if (e.yields && !e.yield_pc) return {BC_CHECK_OUTSIDE, pc};
            // Runs one pass beyond the continue edges; the extra pass handles the yield edge if
            // there is one. Only the continue edges raise indegree.
            for (uint32_t k = 0; k <= e.n; k++) {
                uint32_t to, c;
                if (k < e.n) {
                    to = e.pc[k];
                    c = e.ctx[k];
                    if (!to) return {BC_CHECK_OUTSIDE, pc};
                    indegree[index(to, c)]++;
                } else if (e.yields) {
                    to = e.yield_pc;
                    c = ctx;
                } else {
                    break;
                }
                if (!seen[index(to, c)]) {
                    // Marked when pushed, not when taken out, so a state enters the list once and
                    // the loop ends even though the programs themselves run for ever.
                    seen[index(to, c)] = 1;
                    work.push_back(to | (c << 16));
                }
            }
        }

        // Continue edges only: whatever cannot be peeled off from the
        // states no continue edge enters lies on (or behind) a loop that
        // never yields.
        for (size_t r : reached)
            if (indegree[r] == 0) work.push_back((uint32_t)(r % n) | (uint32_t)(r / n) << 16);
        size_t peeled = 0;
        // Removes states that no remaining continue edge enters. For FORM, YIELD, JUMP back, taken
        // alone, JUMP goes first, then FORM, then YIELD: all three are peeled. Without the YIELD,
        // FORM and JUMP would each keep one edge from the other and neither could go.
        while (!work.empty()) {
            uint32_t s = work.back();
            work.pop_back();
            peeled++;
            ChkEdges e{};
            // The result can be ignored: these states passed the same call in the first pass,
            // where a failure would have ended the check.
            edges(s & 0xFFFF, s >> 16, e);
            for (uint32_t k = 0; k < e.n; k++)
                if (--indegree[index(e.pc[k], e.ctx[k])] == 0) work.push_back(e.pc[k] | (e.ctx[k] << 16));
        }
        // A shortfall means a loop within one run. The state reported is the first one reached
        // that still has an edge into it, so it may stand behind the loop rather than on it.
        if (peeled != reached.size())
            for (size_t r : reached)
                if (indegree[r] != 0) return {BC_CHECK_NO_YIELD, (uint32_t)(r % n)};
        return {BC_CHECK_OK, 0};
    }
};

template <typename Image>
constexpr BcCheck chk_Image(const Image& image, uint32_t n, std::span<const uint32_t> entries,
                            std::span<const uint32_t> starts) {
    // The last two members start empty and are filled by run, so a Checker serves for a single
    // check.
    Checker<Image> c{image, n, starts, {}, {}};
    return c.run(entries);
}

static_assert(chk_Image(kImage, (uint32_t)kImageSize, kEntries, kStarts).result == BC_CHECK_OK,
              "the built-in behaviour programs do not pass the checker");

}  // namespace

// The span refers to a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const BcInstr> Bc_BuiltinImage() { return kImage; }

// In the order of the enum without slot 0: element i belongs to program name i + 1.
std::span<const uint32_t> Bc_BuiltinEntries() { return kEntries; }

uint32_t Bc_ProgramStart(uint32_t name) { return name > 0 && name < BC_PROGRAM_NAMES ? kStarts[name] : 0; }

// Relies on the evasive names being consecutive in the enum: bit 2 gives BC_EVADE_TURN + 2, which
// is BC_EVADE_DIVE_TURN. The range test comes before the cast, so a negative bit gives 0.
uint32_t Bc_EvasionStart(int bit) {
    return bit >= 0 && bit < (int)BC_EVASIONS ? kStarts[BC_EVADE_TURN + (uint32_t)bit] : 0;
}

// The built-in starts are passed even for another image. Where such a start falls inside that
// image, the instructions there are checked as a possible target of ROUTECMD, ROLE, WPREACHED or
// RESUME.
BcCheck Bc_CheckImage(std::span<const BcInstr> image, std::span<const uint32_t> entries) {
    return chk_Image(image, (uint32_t)image.size(), entries, kStarts);
}
