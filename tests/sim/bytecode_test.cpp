// The behaviour interpreter: instruction semantics over tiny hand-built
// programs, the pending program counter, the approach rhythm, the mission
// errors, the image checker, and the built-in programs driven through
// scripted steps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/math/fixed.h"
#include "engine/math/random.h"
#include "platform/platform.h"
#include "sim/ai_local.h"
#include "sim/ai_steps.h"
#include "sim/aircraft_types.h"
#include "sim/bytecode.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "sim/proto.h"
#include "tests/support/headless.h"

namespace {

// Marks an aim axis as having no target. Zero cannot serve for that, since 0 is a valid angle to
// fly to.
constexpr int32_t kNone = (int32_t)0x80000000u;
// A full turn is 0x2000000, so angles use 25 bits and wrap under the mask 0x1FFFFFF.
constexpr int32_t kQuarter = 0x800000, kHalf = 0x1000000;

BcInstr Op(uint8_t op, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) { return {op, b1, b2, b3}; }
// Stores the operand high byte first and drops the top eight bits, so -2 becomes FF FF FE. The
// interpreter extends the sign again, which limits the values to -0x800000 through 0x7FFFFF.
BcInstr Op24(uint8_t op, int32_t v) {
    uint32_t u = (uint32_t)v;
    return {op, (uint8_t)(u >> 16), (uint8_t)(u >> 8), (uint8_t)u};
}
// Keeps b1 for a register or mask and stores the low 16 bits of v, high byte first. How they are
// read depends on the instruction: FF FF is -1 as a jump offset but 65535 when LOADREG loads it.
BcInstr Op16(uint8_t op, uint8_t b1, int32_t v) {
    uint32_t u = (uint32_t)v;
    return {op, b1, (uint8_t)(u >> 8), (uint8_t)u};
}

// A program image for one test: position 0 is none, the program starts at 1.
std::vector<BcInstr> Image(std::initializer_list<BcInstr> body) {
    // The leading halt only takes up position 0, so that the n-th instruction of the body sits at
    // position n. A program counter of 0 means the object has no commands.
    std::vector<BcInstr> image{Op(BC_OP_HALT)};
    image.insert(image.end(), body);
    return image;
}

// What the scripted steps saw and answer.
struct Script {
    int approach_calls = 0, bomb_calls = 0, fire_calls = 0, drop_calls = 0;
    // Calls are counted from 1, so -1 matches none of them and the approach never gets into
    // position unless a test sets this.
    int approach_ready_on = -1;  // the call (1-based) that reports in position
    int role_calls = 0, resume_calls = 0, next_member_calls = 0;
    uint32_t pending_from_form = 0;  // FORM sets this pending program
    std::string moves;               // FLYATT: the attitude changes flown
};
// The step routines are plain function pointers and carry no state of their own, so the fakes
// share this one record. Tests that run several cases through it clear it before each case.
Script S;

// FLYATT arrives at once: each target set is flown and cleared.
bool fake_FlyAttitude(DCB* o) {
    DcbAi* a = static_cast<DcbAi*>(o);
    auto axis = [&](int32_t* aim, int32_t* value, char name) {
        if (*aim == kNone) return;
        // Subtracting as unsigned keeps the wrap-around defined for angles at opposite ends of the
        // range.
        int32_t delta = (int32_t)((uint32_t)*aim - (uint32_t)*value);
        S.moves += name;
        S.moves += delta == kQuarter ? "+" : delta == -kQuarter ? "-" : delta == kHalf || delta == -kHalf ? "h" : "?";
        *value = *aim;
        *aim = kNone;
    };
    axis(&a->aim_pitch, &a->pitch, 'P');
    axis(&a->aim_yaw, &a->yaw, 'Y');
    axis(&a->aim_roll, &a->roll, 'R');
    return true;
}
bool fake_Level(DCB* o) {
    o->pitch = o->roll = 0;
    return true;
}
bool fake_True(DCB*) { return true; }
// Answers true on one call only, the one whose number equals approach_ready_on, and false before
// and after it.
bool fake_Approach(DCB*) { return ++S.approach_calls == S.approach_ready_on; }
bool fake_BombApproach(DCB*) {
    S.bomb_calls++;
    return false;
}
void fake_Fire(DCB*) { S.fire_calls++; }
void fake_Drop(DCB*) { S.drop_calls++; }
// Leaves its order in ai_pending and does not touch the program counter, so the test can see when
// the interpreter takes it up.
void fake_Form(DCB* o) {
    if (S.pending_from_form) static_cast<DcbAi*>(o)->ai_pending = S.pending_from_form;
}
void fake_Role(DCB*) { S.role_calls++; }
void fake_Resume(DCB*) { S.resume_calls++; }  // leaves the program counter
void fake_NextMember(DCB*) { S.next_member_calls++; }
int32_t fake_Ground(const int32_t*) { return 0; }
bool fake_False(DCB*) { return false; }

// The pool AI records of these tests belong to (only its record size counts).
DcbPool AiPool = [] {
    // The record size is how the code under test tells an AI record from a plain DCB, so an object
    // with AI fields has to report sizeof(DcbAi).
    DcbPool p{};
    p.record_size = sizeof(DcbAi);
    return p;
}();

class BytecodeTest : public ::testing::Test {
protected:
    DcbAi a{};
    void SetUp() override {
        S = Script{};
        // An empty image selects the built-in programs, which Start and At rely on. Tests with a
        // tiny program of their own install it afterwards.
        Bc_UseImage({});
        // The reset has to come before the fakes, as it would replace them again. Steps not listed
        // below keep their normal routine.
        Bc_ResetSteps();
        BcSteps.fly_to_attitude = fake_FlyAttitude;
        BcSteps.level_out = fake_Level;
        BcSteps.reach_speed = fake_True;
        BcSteps.attack_approach = fake_Approach;
        BcSteps.bomb_approach = fake_BombApproach;
        BcSteps.fire_weapon = fake_Fire;
        BcSteps.drop_bomb = fake_Drop;
        BcSteps.after_shot = fake_True;
        BcSteps.keep_formation = fake_Form;
        BcSteps.choose_role = fake_Role;
        BcSteps.resume_state = fake_Resume;
        BcSteps.start_next_member = fake_NextMember;
        BcSteps.taxi_steer = fake_True;
        BcSteps.taxi_to_point = fake_True;
        BcSteps.max_corner_height = fake_Ground;
        BcSteps.fly_to_waypoint = fake_False;
        BcSteps.turn_to_heading = fake_False;
        a = DcbAi{};
        a.pool = &AiPool;
        // A zeroed record would ask for angle 0 on each axis, and fake_FlyAttitude would log a ?
        // for every one of them.
        a.aim_yaw = a.aim_pitch = a.aim_roll = kNone;
        a.type = AircraftTypes[0];
    }
    // The image and the step table are shared by the whole process, so both go back to their
    // defaults before another test runs.
    void TearDown() override {
        Bc_UseImage({});
        Bc_ResetSteps();
    }
    // Sets the program counter alone. Flags, registers and a pending program keep what the
    // previous run left in them.
    void Start(uint32_t name) { a.ai_program = Bc_ProgramStart(name); }
    // Gives a position within a named program, so the expected counters survive when the programs
    // before it grow. The offsets still change when the named program itself is edited.
    uint32_t At(uint32_t name, uint32_t offset = 0) { return Bc_ProgramStart(name) + offset; }
};

// ---- Semantics over tiny programs ----------------------------------------------------

TEST_F(BytecodeTest, ControlFlowOpcodesLandWhereTheirOffsetsSay) {
    // Each row gives the position after the last run and how many instructions that run executed,
    // with the closing yield or halt counted.
    struct Case {
        const char* what;
        std::vector<BcInstr> image;
        uint32_t start;
        int runs;
        uint32_t pc;  // after the runs
        int32_t r0, r2;
        uint32_t steps;  // of the last run
    };
    // Offsets count from the jump itself. In the first row the run loads at 2, jumps from 3 back
    // to 1 and yields there, which leaves the counter at 2 after three steps. The nested call
    // shows that there is one return position only: the call at 3 overwrites the return to 2 with
    // 4, so the run yields at 4 and stops on 5.
    const Case cases[] = {
        {"jump -2 goes back two",
         Image({Op(BC_OP_YIELD), Op24(BC_OP_LOADR0, 5), Op24(BC_OP_JUMP, -2)}), 2, 1, 2, 5, 0, 3},
        {"jump +2 skips one",
         Image({Op24(BC_OP_JUMP, 2), Op24(BC_OP_LOADR0, 1), Op(BC_OP_YIELD), Op(BC_OP_HALT)}), 1, 1, 4, 0, 0, 2},
        {"call and return come back after the call",
         Image({Op24(BC_OP_CALL, 3), Op16(BC_OP_LOADREG, 2, 7), Op(BC_OP_YIELD), Op24(BC_OP_LOADR0, 9),
                Op(BC_OP_RETURN)}),
         1, 1, 4, 9, 7, 5},
        {"a call inside a call loses the outer return",
         Image({Op24(BC_OP_CALL, 2), Op(BC_OP_HALT), Op24(BC_OP_CALL, 2), Op(BC_OP_YIELD), Op(BC_OP_RETURN)}), 1, 1, 5,
         0, 0, 4},
        {"halt never advances",
         Image({Op24(BC_OP_LOADR0, 3), Op(BC_OP_HALT)}), 1, 3, 2, 3, 0, 1},
        {"yield ends the run past itself",
         Image({Op(BC_OP_YIELD), Op(BC_OP_YIELD), Op(BC_OP_HALT)}), 1, 2, 3, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bc_UseImage(c.image);
        // All rows use the same record, so values loaded by the row before have to be cleared.
        a.registers[0] = a.registers[2] = 0;
        a.ai_program = c.start;
        for (int i = 0; i < c.runs; i++) Bc_Run(&a);
        EXPECT_EQ(a.ai_program, c.pc);
        EXPECT_EQ(a.registers[0], c.r0);
        EXPECT_EQ(a.registers[2], c.r2);
        EXPECT_EQ(BcState.step_count, c.steps);
    }
}

// JCLR jumps when all bits under the mask are clear, and JSET jumps when at least one is set. Mask
// 0x41 with flags 0x40 is therefore taken although only one of its two bits is set.
TEST_F(BytecodeTest, ConditionalJumpsTestTheFlagsUnderTheirMask) {
    struct Case {
        uint8_t op, mask;
        uint32_t flags;
        bool taken;
    } cases[] = {
        {BC_OP_JCLR, 1, 0x00, true},  {BC_OP_JCLR, 1, 0x01, false},    {BC_OP_JCLR, 0x40, 0x01, true},
        {BC_OP_JCLR, 0x40, 0x41, false}, {BC_OP_JSET, 0x80, 0x80, true}, {BC_OP_JSET, 0x02, 0xFD, false},
        {BC_OP_JSET, 0x41, 0x40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << (int)c.op << " mask " << (int)c.mask << " flags " << c.flags);
        // A taken jump goes from 1 to the yield at 3 and passes over the load, so register 0 stays
        // 0 exactly when the jump was taken.
        std::vector<BcInstr> image = Image({Op16(c.op, c.mask, 2), Op24(BC_OP_LOADR0, 1), Op(BC_OP_YIELD)});
        Bc_UseImage(image);
        a.registers[0] = 0;
        a.ai_flags = c.flags;
        a.ai_program = 1;
        Bc_Run(&a);
        EXPECT_EQ(a.registers[0], c.taken ? 0 : 1);
        EXPECT_EQ(a.ai_flags, c.flags);  // jumps leave the flags
    }
}

// The flags follow x86 rules for the operation behind each instruction. Comparing INT_MIN with 1
// gives INT_MAX, so O is set while S and C stay clear. Some results look odd on their own: DEC
// clears C, and a shift by 0 clears Z and S even though -8 is negative.
TEST_F(BytecodeTest, ArithmeticSetsTheProcessorFlagsOfItsResult) {
    // The sign constant carries an underscore because S is already the script record.
    constexpr uint32_t Z = BC_FLAG_Z, S_ = BC_FLAG_S, C = BC_FLAG_C, O = BC_FLAG_O;
    struct Case {
        const char* what;
        BcInstr ins;
        int32_t r1, r2;    // before
        uint32_t flags;    // before
        int32_t result;    // r1 after
        uint32_t expect;   // flags after
    } cases[] = {
        {"dec to zero clears C", Op(BC_OP_DEC, 1), 1, 0, C, 0, Z},
        {"dec below zero", Op(BC_OP_DEC, 1), 0, 0, 0, -1, S_},
        {"dec overflows", Op(BC_OP_DEC, 1), INT_MIN, 0, 0, INT_MAX, O},
        {"rand under mask 0", Op16(BC_OP_RAND, 1, 0), 77, 0, C | S_, 0, Z},
        {"wrap one turn and a bit", Op(BC_OP_WRAP, 1), 0x2000001, 0, C, 1, 0},
        {"wrap two turns", Op(BC_OP_WRAP, 1), 0x4000000, 0, 0, 0, Z},
        {"wrap a negative angle", Op(BC_OP_WRAP, 1), -1, 0, S_, 0x1FFFFFF, 0},
        {"shift by 0 clears C, Z and S", Op(BC_OP_SHL, 1, 0), -8, 0, C | Z | S_, -8, 0},
        {"shift a quarter base to half a turn", Op(BC_OP_SHL, 1, 2), 0x400000, 0, 0, 0x1000000, 0},
        {"shift out the top bit", Op(BC_OP_SHL, 1, 1), (int32_t)0x80000001u, 0, 0, 2, C | O},
        {"shift into the sign", Op(BC_OP_SHL, 1, 1), 0x40000000, 0, 0, INT_MIN, S_ | O},
        {"add overflows into the sign", Op(BC_OP_ADD, 1, 2), INT_MAX, 1, 0, INT_MIN, S_ | O},
        {"add carries to zero", Op(BC_OP_ADD, 1, 2), -1, 1, 0, 0, Z | C},
        {"add a negative step", Op(BC_OP_ADD, 1, 2), 0x100000, -0x800000, 0, -0x700000, S_ | C * 0},
        {"compare equal", Op(BC_OP_CMP, 1, 2), 5, 5, 0, 5, Z},
        {"compare below", Op(BC_OP_CMP, 1, 2), 3, 5, 0, 3, S_ | C},
        {"compare overflows", Op(BC_OP_CMP, 1, 2), INT_MIN, 1, 0, INT_MIN, O},
        {"setflags takes the masked bits", Op(BC_OP_SETFLAGS, 0x41, 0x40), 0, 0, 0x81, 0, 0xC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BcInstr> image = Image({c.ins, Op(BC_OP_YIELD)});
        Bc_UseImage(image);
        a.registers[1] = c.r1;
        a.registers[2] = c.r2;
        a.ai_flags = c.flags;
        a.ai_program = 1;
        Bc_Run(&a);
        EXPECT_EQ(a.registers[1], c.result);
        // The whole word is compared, so a stray bit fails the row, and the yield that ends the
        // program must leave the flags alone.
        EXPECT_EQ(a.ai_flags, c.expect);
    }
}

// The 24-bit load extends the sign and gives -0x400000, while the 16-bit load of 0xFFFF stays
// 65535. In the field instructions the first operand is the register and the second the field
// code.
TEST_F(BytecodeTest, LoadsSignExtendAndFieldsMapToTheAttitude) {
    std::vector<BcInstr> image = Image({
        Op24(BC_OP_LOADR0, -0x400000), Op16(BC_OP_LOADREG, 3, 0xFFFF), Op16(BC_OP_STOREF, 0, BC_FIELD_AIM_PITCH),
        Op16(BC_OP_LOADF, 1, BC_FIELD_ROLL), Op16(BC_OP_STOREF, 3, BC_FIELD_HEADING), Op(BC_OP_YIELD)});
    Bc_UseImage(image);
    a.roll = 0x123456;
    a.ai_program = 1;
    Bc_Run(&a);
    EXPECT_EQ(a.registers[0], -0x400000);
    EXPECT_EQ(a.registers[3], 0xFFFF);
    EXPECT_EQ(a.aim_pitch, -0x400000);
    EXPECT_EQ(a.registers[1], 0x123456);
    EXPECT_EQ(a.yaw, 0xFFFF);
    // The heading field is the yaw the object has now, not the yaw it is aiming for, so storing to
    // it must leave the aim unset.
    EXPECT_EQ(a.aim_yaw, kNone);
}

// The compare works out r1 - 5 and keeps only flags. With 3 the result is negative, the jump falls
// through, register 3 gets 1 and the yield at 4 leaves the counter on 5. With 5 or 7 the jump goes
// from 2 to 5, register 3 gets 2 and the run stays on the halt at 6.
TEST_F(BytecodeTest, JumpIfNotNegativeFollowsTheSignOfACompare) {
    for (int32_t r1 : {3, 5, 7}) {
        SCOPED_TRACE(r1);
        std::vector<BcInstr> image = Image({Op(BC_OP_CMP, 1, 2), Op24(BC_OP_JNNEG, 3), Op16(BC_OP_LOADREG, 3, 1),
                                            Op(BC_OP_YIELD), Op16(BC_OP_LOADREG, 3, 2), Op(BC_OP_HALT)});
        Bc_UseImage(image);
        a.registers[1] = r1;
        a.registers[2] = 5;
        a.registers[3] = 0;
        a.ai_program = 1;
        Bc_Run(&a);
        EXPECT_EQ(a.registers[3], r1 < 5 ? 1 : 2);
        EXPECT_EQ(a.ai_program, r1 < 5 ? 5u : 6u);  // past the yield, or on the halt
    }
}

TEST_F(BytecodeTest, PendingProgramTakesOverAtTheNextRunOnly) {
    std::vector<BcInstr> image = Image({Op(BC_OP_FORM), Op24(BC_OP_LOADR0, 1), Op(BC_OP_YIELD), Op24(BC_OP_LOADR0, 2),
                                        Op(BC_OP_YIELD), Op16(BC_OP_LOADREG, 2, 9), Op(BC_OP_HALT)});
    Bc_UseImage(image);
    // Position 6 is the load into register 2, outside the path of the first program, so a 9 there
    // proves that the pending program ran.
    S.pending_from_form = 6;
    a.ai_program = 1;
    Bc_Run(&a);
    EXPECT_EQ(a.registers[0], 1);  // the run went on where it was
    EXPECT_EQ(a.ai_program, 4u);
    EXPECT_EQ(a.ai_pending, 6u);
    S.pending_from_form = 0;
    Bc_Run(&a);
    // Had the first program resumed at 4, register 0 would now hold 2.
    EXPECT_EQ(a.registers[0], 1);  // the old program did not go on
    EXPECT_EQ(a.registers[2], 9);
    EXPECT_EQ(a.ai_program, 7u);
    EXPECT_EQ(a.ai_pending, 0u);
}

// ---- Built-in programs through scripted steps --------------------------------------------

TEST_F(BytecodeTest, ApproachOutOfPositionRunsEverySecondFrame) {
    static DcbAi target{};
    a.target = &target;
    // The approach is asked in frames 2, 4, 6 and 8, so the fourth call falls in frame 8 and the
    // shot in frame 9.
    S.approach_ready_on = 4;
    Start(BC_ATTACK);
    std::vector<int> calls;
    for (int frame = 1; frame <= 9; frame++) {
        // Comparing the counter around the run shows which frames asked for the approach, without
        // depending on the program counter.
        int before = S.approach_calls;
        Bc_Run(&a);
        if (S.approach_calls != before) calls.push_back(frame);
        if (frame == 2) {
            EXPECT_EQ(a.ai_program, At(BC_ATTACK, 11)) << "yields past the approach";
        }
        if (frame == 8) {
            EXPECT_EQ(S.fire_calls, 0);
        }
        if (frame == 9) {
            EXPECT_EQ(S.fire_calls, 1) << "the frame after the approach is ready releases";
        }
    }
    EXPECT_EQ(a.ai_state, AI_STATE_ATTACKING);
    EXPECT_EQ(calls, (std::vector<int>{2, 4, 6, 8}));
    EXPECT_EQ(S.bomb_calls, 0);
}

TEST_F(BytecodeTest, BomberApproachesAsABombRunAndDrops) {
    static DcbAi target{};
    a.target = &target;
    // Replaces the fake that counts and refuses, so the run gets into position on its first try.
    BcSteps.bomb_approach = fake_True;
    Start(BC_BOMBRUN);
    Bc_Run(&a);
    Bc_Run(&a);
    EXPECT_EQ(a.ai_state, AI_STATE_BOMBING);
    EXPECT_EQ(S.drop_calls, 1);
    EXPECT_EQ(S.fire_calls, 0);
    // The two approaches are separate steps, and a bomb run must never ask for the attack one.
    EXPECT_EQ(S.approach_calls, 0);
    Bc_Run(&a);  // back on the route: the role choice first
    EXPECT_EQ(S.role_calls, 1);
}

// Runs each evasion from its start to the resume step and compares the logged moves with the
// figures allowed. Turning figures have a left and a right form, chosen at random, so either
// string is accepted.
TEST_F(BytecodeTest, EvasiveManoeuvresFlyTheirFiguresAndResume) {
    struct Case {
        uint32_t name;
        std::vector<std::string> moves;  // either of these
        int32_t yaw_change;              // after the figure, wrapped
    } cases[] = {
        {BC_EVADE_TURN, {"Y+Y+", "Y-Y-"}, kHalf},
        {BC_EVADE_HALF_LOOP, {"P+P+Rh"}, kHalf},
        {BC_EVADE_DIVE_TURN, {"RhP?Y+Y+", "RhP?Y-Y-"}, kHalf},
        {BC_EVADE_SPLIT, {"RhP-P-"}, kHalf},
        {BC_EVADE_WEAVE, {"P+RhP-P-RhP+"}, 0},
        {BC_EVADE_LOOP, {"P+P+P+P+"}, 0},
        {BC_EVADE_SCISSORS, {"Y+Y-Y-Y+", "Y-Y+Y+Y-"}, 0},
        {BC_EVADE_TURN_CLIMB, {"Y+Y+P+P+Rh", "Y-Y-P+P+Rh"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S = Script{};
        // Starting off zero shows that the programs work from the present heading. A left turn
        // goes below zero from here: 0x100000 - 0x800000 is -0x700000.
        a.yaw = 0x100000;
        a.pitch = a.roll = 0;
        Start(c.name);
        int frames = 0;
        // The limit ends the test if a program never resumes. The longest pause for this type, 120
        // frames plus 63, lies far below it.
        while (S.resume_calls == 0 && frames < 2000) {
            Bc_Run(&a);
            frames++;
        }
        ASSERT_EQ(S.resume_calls, 1);
        // A state without a program of its own resumes on the route, in the
        // same run: the role choice, then the first leg.
        EXPECT_EQ(a.ai_program, At(BC_ROUTE, 3));
        EXPECT_EQ(S.role_calls, 1);
        bool known = false;
        for (const std::string& m : c.moves) known |= m == S.moves;
        EXPECT_TRUE(known) << S.moves;
        // The mask makes left and right equal, as minus half a turn and plus half a turn both give
        // 0x1000000. The half loop and the split log no yaw move and still end reversed, so their
        // programs rewrite the heading themselves.
        EXPECT_EQ((uint32_t)(a.yaw - 0x100000) & 0x1FFFFFF, (uint32_t)c.yaw_change);
        // fake_Level zeroes pitch and roll after the figure, so these two checks say little about
        // the flying; the logged moves are what prove it.
        EXPECT_EQ(a.pitch, 0);
        EXPECT_EQ(a.roll, 0);
    }
}

// The pause shrinks with skill and drops its fraction: 320 frames x 0.82 is 262.4, which gives
// 262. A random 0 to 63 frames are added to it.
TEST_F(BytecodeTest, CruisePauseWaitsThePauseTimesSkillPlusTheRandomFrames) {
    struct Case {
        uint32_t type, skill;
        int32_t pause;
    } cases[] = {{0, 0, 120}, {0, 3, 60}, {8, 1, 262}, {9, 2, 211}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " skill " << c.skill);
        S = Script{};
        a.type = AircraftTypes[c.type];
        a.skill = (uint8_t)c.skill;
        Start(BC_EVADE_LOOP);
        int frames = 0, counting_from = -1;
        while (S.resume_calls == 0 && frames < 5000) {
            Bc_Run(&a);
            frames++;
            // The loop is four moves of two characters each, so a length of 8 marks the frame in
            // which the figure ends and the counted part begins.
            if (counting_from < 0 && S.moves.size() == 8) counting_from = frames;  // the loop is flown
        }
        ASSERT_EQ(S.resume_calls, 1);
        // Register 1 still holds the random frames after the program has resumed, which allows an
        // exact frame count below.
        int32_t random = a.registers[1];
        EXPECT_GE(random, 0);
        EXPECT_LE(random, 63);
        EXPECT_EQ(a.target_speed, fx_Mul(a.type->cruise_speed, SkillSpeedFactor[c.skill]));
        // After the figure: one frame levelling, one reaching cruise, one
        // loading the count, the count down of r0 one frame each, and the
        // frame that resumes.
        EXPECT_EQ(frames - counting_from, 3 + c.pause + random);
    }
}

TEST_F(BytecodeTest, TaxiFollowsTheRouteCommandsAndLinesUp) {
    // A route entry is 12 bytes long, with its command at byte 8 and the command's argument at
    // byte 10. The positions stay zero, since the faked taxi steps do not read them.
    uint8_t route[3 * 12] = {};
    proto_PutU16(route, 8, 0);        // go on
    proto_PutU16(route, 12 + 8, 2);   // start the next member
    proto_PutU16(route, 24 + 8, 1);   // line up on heading 0x30 << 16
    proto_PutU16(route, 24 + 10, 0x30);
    a.route = route;
    a.route_count = 3;
    Start(BC_TAXI);
    // Each of the two entries takes three runs, so after six the route stands on entry 2 with the
    // line-up still to be carried out.
    for (int i = 0; i < 6; i++) Bc_Run(&a);  // two entries: steer, stop, command each
    EXPECT_EQ(a.route_current, 2u);
    EXPECT_EQ(S.next_member_calls, 1);
    Bc_Run(&a);
    EXPECT_EQ(a.ai_program, At(BC_LINEUP, 2)) << "went on at the line-up and turned in the same run";
    EXPECT_EQ(a.route_current, 2u) << "a line-up does not advance the route";
    // The argument 0x30 is the upper part of the angle and is shifted up by 16 bits.
    EXPECT_EQ(a.aim_yaw, 0x300000);
}

TEST_F(BytecodeTest, WingmanWithoutLeaderFliesTheRouteAlone) {
    // The role choice of the AI steps, run by the route program.
    BcSteps.choose_role = Ai_ChooseRole;
    static DcbAi leader{};
    leader = DcbAi{};
    leader.pool = &AiPool;
    leader.hit_points = 100;
    leader.ai_state = AI_STATE_WAYPOINT;
    leader.group = 3;
    enum { None, Own, InGroupTable } ;
    struct Case {
        const char* what;
        uint8_t wingman_flag;
        int leader;
        uint8_t state;
        uint32_t program, offset;  // where the run stopped
    } cases[] = {
        {"a wingman without a leader flies the route", 1, None, AI_STATE_WAYPOINT, BC_ROUTE, 3},
        {"a wingman finds its group's leader", 1, InGroupTable, AI_STATE_FOLLOWING, BC_FORMATION, 2},
        {"a wingman with its leader", 1, Own, AI_STATE_FOLLOWING, BC_FORMATION, 2},
        {"a leader flies the route", 0, None, AI_STATE_WAYPOINT, BC_ROUTE, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The wingman looks its leader up by group number, so slot 3 has to match the group given
        // to both records. With the slot empty and no leader of its own it falls back to the
        // route.
        Game.objects_by_id[3] = c.leader == InGroupTable ? &leader : nullptr;
        a.group = 3;
        a.hit_points = 100;
        a.wingman_flag = c.wingman_flag;
        a.leader = c.leader == Own ? &leader : nullptr;
        a.ai_state = AI_STATE_TAXI;
        // Clearing the speed makes sure that the cruise speed checked below was set during this
        // run.
        a.target_speed = 0;
        a.state_flags = AI_ON_AIRBORNE;
        Start(BC_ROUTE);
        Bc_Run(&a);
        EXPECT_EQ(a.ai_state, c.state);
        EXPECT_EQ(a.ai_program, At(c.program, c.offset));
        if (c.state == AI_STATE_WAYPOINT) {
            // The full cruise word is expected here, not one scaled by skill as SETSPD would give.
            EXPECT_EQ(a.target_speed, a.type->cruise_speed);
        }
    }
    // The group table is global, so the leader would otherwise turn up in later tests that use
    // group 3.
    Game.objects_by_id[3] = nullptr;
}

// Selector 0 takes the top speed, 1 the cruise speed and 3 an eighth of cruise, each multiplied by
// the factor for the skill. The pause has its own factors: at skill 1 the speed is scaled by
// 0xCCCC, about 0.8, and the pause by 0.82, so 120 frames become 98.
TEST_F(BytecodeTest, SetSpeedScalesBySkillAndPauseLoadsTheFrames) {
    struct Case {
        uint32_t type, skill;
        uint8_t selector;
        int32_t speed, pause;
    } cases[] = {
        {4, 1, 0, fx_Mul(0x19578, 0xCCCC), 98},       // top speed; 120 frames x 0.82
        {4, 1, 1, fx_Mul(0x14B22, 0xCCCC), 98},       // cruise
        {4, 1, 3, fx_Mul(0x14B22 / 8, 0xCCCC), 98},   // an eighth of cruise
        {0, 3, 1, 0x18132, 60},                       // the best pilots: full speed, half the pause
        {9, 0, 0, fx_Mul(0x12958, 0xC000), 320},      // the worst: three quarters, the whole pause
        {12, 9, 1, 0x655E, 160},                      // a skill past the table counts as the best
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " skill " << c.skill << " sel " << (int)c.selector);
        std::vector<BcInstr> image = Image({Op(BC_OP_SETSPD, c.selector), Op(BC_OP_PAUSE), Op(BC_OP_YIELD)});
        Bc_UseImage(image);
        a.type = AircraftTypes[c.type];
        a.skill = (uint8_t)c.skill;
        a.ai_flags = 0;
        a.ai_program = 1;
        Bc_Run(&a);
        EXPECT_EQ(a.target_speed, c.speed);
        EXPECT_EQ(a.registers[0], c.pause);
        // The flags started at 0, so the two instructions under test are what set this bit.
        EXPECT_EQ(a.ai_flags & BC_FLAG_C, BC_FLAG_C);
    }
}

TEST_F(BytecodeTest, GroundAvoidanceClimbsUntilEightyUnitsAboveTheCorners) {
    static int32_t height_above = 0;
    // Putting the ground a fixed distance below the object keeps the clearance equal to
    // height_above whatever its own height is. The variable is static because a lambda that
    // captures nothing is needed for a function pointer.
    BcSteps.max_corner_height = [](const int32_t* p) { return p[1] - height_above; };
    a.ai_state = AI_STATE_WAYPOINT;
    Start(BC_AVOID);
    height_above = 79 << 16;
    for (int i = 0; i < 4; i++) Bc_Run(&a);  // level, then a climb is ordered and flown
    EXPECT_EQ(a.ai_state, AI_STATE_AVOIDING_GROUND);
    // The climb is 0x280000 out of 0x2000000 for a full turn, a little over 28 degrees.
    EXPECT_EQ(a.pitch, 0x280000);
    EXPECT_EQ(S.resume_calls, 0);
    // Exactly 80 units is enough to end the climb, while 79 above was not, which pins the limit to
    // one unit.
    height_above = 80 << 16;
    // Stops at the first resume, since further runs would go on into the program that follows.
    for (int i = 0; i < 4 && !S.resume_calls; i++) Bc_Run(&a);
    EXPECT_EQ(S.resume_calls, 1);
    EXPECT_EQ(a.pitch, 0);
}

// SELTGT chooses a new target by its selector. CHKTGT keeps a target that is there, and otherwise
// searches only half as far, 11400 units against 22800, and only if the object may choose freely.
TEST_F(BytecodeTest, TargetSelectionAndCheckFollowTheirSelectors) {
    // These are static so that the lambdas below can reach them without a capture.
    static DcbAi leader{}, nearest{}, attacker{}, leaders_target{};
    static int32_t range_asked;
    static DCB* attacker_of;
    BcSteps.find_nearest = [](DCB*, int32_t range, uint32_t, uint32_t) -> DCB* {
        range_asked = range;
        return &nearest;
    };
    BcSteps.find_nearest_attacker = [](DCB* of) -> DCB* {
        attacker_of = of;
        return &attacker;
    };
    enum { NoLeader, LeaderWithTarget, LeaderTargetsUs, LeaderWithout };
    struct Case {
        const char* what;
        BcInstr ins;
        int leader;
        bool has_target, free_target;
        DCB* target;      // after
        int32_t range;    // searched, or 0
        uint32_t c;       // condition bit after (CHKTGT)
    } cases[] = {
        {"nearest", Op(BC_OP_SELTGT, 0), LeaderWithTarget, false, true, &nearest, 22800 << 16, 0},
        {"the leader's target", Op(BC_OP_SELTGT, 1), LeaderWithTarget, false, true, &leaders_target, 0, 0},
        {"the leader targets us: nearest", Op(BC_OP_SELTGT, 1), LeaderTargetsUs, false, true, &nearest, 22800 << 16, 0},
        {"no leader: nearest", Op(BC_OP_SELTGT, 1), NoLeader, false, true, &nearest, 22800 << 16, 0},
        {"the escorted one's attacker", Op(BC_OP_SELTGT, 3), LeaderWithout, true, true, &attacker, 0, 0},
        {"nothing escorted: none", Op(BC_OP_SELTGT, 3), NoLeader, true, true, nullptr, 0, 0},
        {"check finds its own", Op(BC_OP_CHKTGT), NoLeader, false, true, &nearest, 11400 << 16, 0},
        {"check keeps a target", Op(BC_OP_CHKTGT), NoLeader, true, true, &leaders_target, 0, 0},
        {"check may not choose", Op(BC_OP_CHKTGT), NoLeader, false, false, nullptr, 0, BC_FLAG_C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BcInstr> image = Image({c.ins, Op(BC_OP_YIELD)});
        Bc_UseImage(image);
        range_asked = 0;
        attacker_of = nullptr;
        // A leader whose target is this very object must not pass it on, or the object would
        // attack itself.
        leader.target = c.leader == LeaderWithTarget ? &leaders_target : c.leader == LeaderTargetsUs ? &a : nullptr;
        a.leader = c.leader == NoLeader ? nullptr : &leader;
        a.target = c.has_target ? &leaders_target : nullptr;
        a.ai_free_target = c.free_target;
        a.ai_flags = 0;
        a.ai_program = 1;
        Bc_Run(&a);
        EXPECT_EQ(a.target, c.target);
        EXPECT_EQ(range_asked, c.range);
        // The search has to be made for the escorted leader, not for the object itself, and must
        // not happen at all in the other rows.
        EXPECT_EQ(attacker_of, c.target == &attacker ? &leader : nullptr);
        if (c.ins.op == BC_OP_CHKTGT) {
            // C reports that there is no target after the check, so it is set only in the row
            // where none was found and none may be chosen.
            EXPECT_EQ(a.ai_flags & BC_FLAG_C, c.c);
        }
    }
}

// ---- Start routines and the ground programs ----------------------------------------------

TEST_F(BytecodeTest, AircraftStartsAsItsPlacementSays) {
    // The rows also settle which flag wins. Parked beats airborne and gives a waiting object on
    // the ground, and airborne beats the wait for a trigger, so the second row is active at once.
    struct Case {
        const char* what;
        uint8_t parked, airborne, waits, type, tally;
        uint32_t program;
        uint8_t state, state_flags, active;
        uint32_t counted;
    } cases[] = {
        {"parked", 1, 1, 0, 0, 1, BC_WAIT, AI_STATE_WAITING, AI_ON_GROUND, 0, 0},
        {"airborne, counted", 0, 1, 1, 0, 1, BC_ROUTE, AI_STATE_WAYPOINT, AI_ON_AIRBORNE, AI_ACTIVE, 1},
        {"airborne, not counted", 0, 1, 0, 3, 0, BC_ROUTE, AI_STATE_WAYPOINT, AI_ON_AIRBORNE, AI_ACTIVE, 0},
        {"taxis at once", 0, 0, 0, 2, 1, BC_TAXI, AI_STATE_TAXI, AI_ON_GROUND, AI_ACTIVE, 0},
        {"lifts off at once", 0, 0, 0, 11, 0, BC_VLIFTOFF, AI_STATE_TAXI, AI_ON_GROUND, AI_ACTIVE, 0},
        {"waits for a trigger", 0, 0, 1, 0, 0, BC_WAIT, AI_STATE_WAITING, AI_ON_GROUND, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t p[MISSION_PLACEMENT_SIZE] = {};
        p[PLACE_CLASS] = PLACE_CLASS_AIRCRAFT;
        p[PLACE_PARKED] = c.parked;
        p[PLACE_AIRBORNE] = c.airborne;
        p[PLACE_WAITS] = c.waits;
        p[PLACE_TYPE] = c.type;
        a = DcbAi{};
        a.pool = &AiPool;
        a.side_flags = AI_SIDE_ENEMY;
        a.type = AircraftTypes[c.type];
        a.placement_flags = c.tally ? AI_PLACE_TALLY : 0;
        // The counter is global and is not cleared between rows, so only its increase is checked.
        uint32_t before = Ai.airborne_counted[0];
        Bc_InitAircraft(&a, p);
        EXPECT_EQ(a.ai_program, Bc_ProgramStart(c.program));
        EXPECT_EQ(a.ai_state, c.state);
        EXPECT_EQ(a.state_flags & (AI_ON_AIRBORNE | AI_ON_GROUND), c.state_flags);
        EXPECT_EQ(a.activity & AI_ACTIVE, c.active);
        EXPECT_EQ(Ai.airborne_counted[0] - before, c.counted);
        // The object's own flag has to match the counter. Only an aircraft that starts in the air
        // and belongs to the tally gets it; the parked one has the tally flag too and stays
        // uncounted.
        EXPECT_EQ((a.side_flags & AI_SIDE_COUNTED) != 0, c.counted != 0);
    }
}

TEST_F(BytecodeTest, GroundProgramTableAndItsEmptyEntries) {
    // Indexed by ground type. A 0 marks a type without a program, for which the function has to
    // return 0 just as it does past the end of the table.
    const uint32_t expect[] = {BC_AAA,           0,       BC_SAM,    BC_IDLE, BC_FLAK,  BC_WAIT,
                               BC_SAMFLAK,       BC_RESUME_ROUTE, BC_FOLLOW_LEADER, BC_HUNT, BC_ASSIST, BC_HUNT,
                               BC_ESCORT_HUNT};
    for (uint32_t type = 0; type < 13; type++)
        EXPECT_EQ(Bc_GroundProgram(type), expect[type] ? Bc_ProgramStart(expect[type]) : 0u) << type;
    EXPECT_EQ(Bc_GroundProgram(13), 0u);
    EXPECT_EQ(Bc_GroundProgram(255), 0u);
}

TEST_F(BytecodeTest, SettingAGroundProgramNeverLeavesAThinkerWithoutCommands) {
    static DcbAi record{};
    DcbAi* unit = &record;
    unit->pool = &AiPool;
    unit->think = nullptr;
    // A leftover pending program would take over at the next run and replace the one just set, so
    // setting a program has to clear it.
    unit->ai_pending = 77;
    EXPECT_TRUE(Bc_SetGroundProgram(unit, 0));
    EXPECT_EQ(unit->ai_program, Bc_ProgramStart(BC_AAA));
    EXPECT_EQ(unit->ai_pending, 0u);
    EXPECT_EQ(unit->think, Bc_Think) << "a stopped unit thinks again when activated";
    // Three ways to have no program: an empty entry in the table, the first number past it and one
    // far outside.
    for (uint32_t none : {1u, 13u, 200u}) {
        EXPECT_FALSE(Bc_SetGroundProgram(unit, none));
        // A thinker with a program counter of 0 would end the mission with the error about missing
        // AI commands, so the think routine has to go as well.
        EXPECT_EQ(unit->think, nullptr) << none;
        EXPECT_EQ(unit->ai_program, 0u);
    }
    // Not an AI record: left alone.
    static DcbPool small{};
    // A plain DCB has no room for the program fields. Writing them would go past the end of the
    // record, so the size check has to come first.
    small.record_size = sizeof(DCB);
    DCB plain{};
    plain.pool = &small;
    plain.think = Bc_Think;
    EXPECT_FALSE(Bc_SetGroundProgram(&plain, 0));
    EXPECT_EQ(plain.think, Bc_Think);
}

// ---- Mission errors -------------------------------------------------------------------

struct ErrorCase {
    std::vector<BcInstr> image;
    uint32_t start;
    const char* text;
};

// Runs in a child process because a mission error ends the process. Exit code 10 marks a window
// that could not be opened, and 0 means that no error came, so neither can pass for the expected
// 255.
void run_Program(void* arg) {
    const ErrorCase* c = static_cast<const ErrorCase*>(arg);
    if (!test_OpenGameWindow()) _Exit(10);
    static DcbAi object{};
    object.ai_program = c->start;
    Bc_UseImage(c->image);
    // More than one run is needed, since some rows yield first and reach their bad position only
    // in the second run.
    for (int i = 0; i < 4; i++) Bc_Run(&object);
    _Exit(0);
}

TEST(BytecodeErrors, BrokenProgramsEndTheMissionWithTheirText) {
    // SC is the number of instructions finished in the present run, so it starts again after a
    // yield. CMD is -1 when the counter has left the image: the last row yields at 2 and begins
    // its next run at 3, past the end, with SC still 0. The endless jump is listed only in builds
    // without NDEBUG.
    const ErrorCase cases[] = {
        {Image({Op24(BC_OP_LOADR0, 1), Op(9)}), 1, " has an invalid cmd [CMD=9, SC = 1, LC = 9]!"},
        {Image({Op24(BC_OP_LOADR0, 1), Op(BC_OP_YIELD), Op(BC_OP_SETSTATE, 2), Op(51)}), 1,
         " has an invalid cmd [CMD=51, SC = 1, LC = 40]!"},
        {Image({Op(BC_OP_YIELD)}), 0, " has no AI commands!"},
        {Image({Op24(BC_OP_JUMP, 5)}), 1, " has an invalid cmd [CMD=-1, SC = 1, LC = 1]!"},
        {Image({Op(BC_OP_YIELD), Op(BC_OP_YIELD)}), 2, " has an invalid cmd [CMD=-1, SC = 0, LC = 0]!"},
#ifndef NDEBUG
        {Image({Op24(BC_OP_JUMP, 0)}), 1, " runs its AI commands without end [PC = 1]!"},
#endif
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        PlatProcessResult r = plat_RunInChild(run_Program, const_cast<ErrorCase*>(&c), 20000);
        // The exit code means something only if the child ended by itself, so this has to hold
        // first.
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.exit_code, 255) << r.output;
        EXPECT_NE(r.output.find("Mission Error: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    }
}

void run_AirStartInPlayerGroup(void*) {
    if (!test_OpenGameWindow()) _Exit(10);
    static DcbAi object{};
    object.group = AI_PLAYER_GROUP;
    object.type = AircraftTypes[0];
    uint8_t p[MISSION_PLACEMENT_SIZE] = {};
    p[PLACE_AIRBORNE] = 1;
    Bc_InitAircraft(&object, p);
    // Reached only if the start was accepted, which the parent then sees as exit code 0.
    _Exit(0);
}

TEST(BytecodeErrors, PlayersWingmenCannotStartInTheAir) {
    PlatProcessResult r = plat_RunInChild(run_AirStartInPlayerGroup, nullptr, 20000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.output.find("Mission Error: Pelko cannot start in the air!"), std::string::npos) << r.output;
}

// ---- The image checker -----------------------------------------------------------------

TEST(BytecodeChecker, BuiltInImagePassesAndEveryNameStartsInside) {
    std::span<const BcInstr> image = Bc_BuiltinImage();
    BcCheck check = Bc_CheckImage(image, Bc_BuiltinEntries());
    EXPECT_EQ(check.result, BC_CHECK_OK) << "at " << check.pc;
    // Name 0 stands for no program, so the walk begins at 1, and each start must be above 0
    // because position 0 is never part of a program.
    for (uint32_t name = 1; name < BC_PROGRAM_NAMES; name++) {
        EXPECT_GT(Bc_ProgramStart(name), 0u) << name;
        EXPECT_LT(Bc_ProgramStart(name), image.size()) << name;
    }
    EXPECT_EQ(Bc_ProgramStart(0), 0u);
    EXPECT_EQ(Bc_ProgramStart(BC_PROGRAM_NAMES), 0u);
    // The eight evasion names have to stay consecutive and in the order of the mask bits, since
    // bit n picks the program BC_EVADE_TURN + n.
    for (int bit = 0; bit < 8; bit++) EXPECT_EQ(Bc_EvasionStart(bit), Bc_ProgramStart(BC_EVADE_TURN + bit));
    EXPECT_EQ(Bc_EvasionStart(8), 0u);
    EXPECT_EQ(Bc_EvasionStart(-1), 0u);
}

// The position reported is that of the instruction at fault, not of the place it leads to: a jump
// of 3 from position 1 is reported at 1. Position 0 counts as outside although the image has an
// entry there. An approach is no substitute for a yield in a loop, because the run carries on when
// it is in position.
TEST(BytecodeChecker, FindsTheFaultsOfBrokenImages) {
    struct Case {
        const char* what;
        std::vector<BcInstr> image;
        uint32_t result, pc;
    } cases[] = {
        {"a yielding loop", Image({Op(BC_OP_FORM), Op(BC_OP_YIELD), Op24(BC_OP_JUMP, -2)}), BC_CHECK_OK, 0},
        {"a halt", Image({Op(BC_OP_HALT)}), BC_CHECK_OK, 0},
        {"a loop through a subroutine that yields",
         Image({Op24(BC_OP_CALL, 2), Op24(BC_OP_JUMP, -1), Op(BC_OP_YIELD), Op(BC_OP_RETURN)}), BC_CHECK_OK, 0},
        {"a loop without yield", Image({Op(BC_OP_FORM), Op16(BC_OP_JCLR, 1, -1), Op(BC_OP_HALT)}), BC_CHECK_NO_YIELD,
         1},
        {"a jump onto itself", Image({Op(BC_OP_YIELD), Op24(BC_OP_JUMP, 0)}), BC_CHECK_NO_YIELD, 2},
        {"a loop whose only stop is an approach", Image({Op(BC_OP_APPROACH), Op24(BC_OP_JUMP, -1)}), BC_CHECK_NO_YIELD,
         1},
        {"a loop through a subroutine that never yields",
         Image({Op24(BC_OP_CALL, 2), Op24(BC_OP_JUMP, -1), Op(BC_OP_RETURN)}), BC_CHECK_NO_YIELD, 3},
        {"a jump outside", Image({Op24(BC_OP_JUMP, 3), Op(BC_OP_HALT)}), BC_CHECK_OUTSIDE, 1},
        {"a jump to none", Image({Op16(BC_OP_JSET, 1, -1), Op(BC_OP_HALT)}), BC_CHECK_OUTSIDE, 1},
        {"falling off the end", Image({Op(BC_OP_YIELD), Op24(BC_OP_LOADR0, 1)}), BC_CHECK_OUTSIDE, 2},
        {"yielding at the end", Image({Op(BC_OP_FORM), Op(BC_OP_YIELD)}), BC_CHECK_OUTSIDE, 2},
        {"a return without call", Image({Op(BC_OP_YIELD), Op(BC_OP_RETURN)}), BC_CHECK_BAD_RETURN, 2},
        {"opcode 9", Image({Op(BC_OP_YIELD), Op(9)}), BC_CHECK_BAD_OPCODE, 2},
        {"opcode 51", Image({Op(51)}), BC_CHECK_BAD_OPCODE, 1},
        {"a field code of no field", Image({Op16(BC_OP_LOADF, 0, 0x24), Op(BC_OP_HALT)}), BC_CHECK_BAD_OPERAND, 1},
        {"register 4", Image({Op(BC_OP_DEC, 4), Op(BC_OP_HALT)}), BC_CHECK_BAD_OPERAND, 1},
        {"target selector 2", Image({Op(BC_OP_SELTGT, 2), Op(BC_OP_HALT)}), BC_CHECK_BAD_OPERAND, 1},
        {"speed selector 2", Image({Op(BC_OP_SETSPD, 2), Op(BC_OP_HALT)}), BC_CHECK_BAD_OPERAND, 1},
        {"state 11", Image({Op(BC_OP_SETSTATE, 11), Op(BC_OP_HALT)}), BC_CHECK_BAD_OPERAND, 1},
        {"unreached garbage is no fault", Image({Op(BC_OP_HALT), Op(9), Op24(BC_OP_JUMP, 0)}), BC_CHECK_OK, 0},
    };
    // The check follows the paths that start here, so the bad instructions behind a halt in the
    // last row are never looked at.
    const uint32_t entry = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BcCheck check = Bc_CheckImage(c.image, std::span<const uint32_t>(&entry, 1));
        EXPECT_EQ(check.result, c.result);
        // For an image that passes, the position carries no meaning and is not compared.
        if (c.result != BC_CHECK_OK) {
            EXPECT_EQ(check.pc, c.pc);
        }
    }
}

// Random answers drive the programs down both sides of their branches over many frames, which
// complements the static check of the image. The real steps would need a whole mission around the
// object, so they are all replaced.
TEST_F(BytecodeTest, EveryBuiltInProgramStaysInsideWhenSteppedAtRandom) {
    // A walk of every program with steps answering at random: every run
    // yields within a few instructions and every counter stays inside the
    // image.
    BcSteps.fly_to_attitude = [](DCB*) { return (Util_Random() & 1) != 0; };
    BcSteps.level_out = BcSteps.fly_to_attitude;
    BcSteps.reach_speed = BcSteps.fly_to_attitude;
    BcSteps.attack_approach = BcSteps.fly_to_attitude;
    BcSteps.bomb_approach = BcSteps.fly_to_attitude;
    BcSteps.after_shot = BcSteps.fly_to_attitude;
    BcSteps.fly_to_waypoint = BcSteps.fly_to_attitude;
    BcSteps.taxi_steer = BcSteps.fly_to_attitude;
    BcSteps.taxi_to_point = BcSteps.fly_to_attitude;
    BcSteps.turn_to_heading = BcSteps.fly_to_attitude;
    BcSteps.take_off_roll = BcSteps.fly_to_attitude;
    BcSteps.vertical_lift = BcSteps.fly_to_attitude;
    BcSteps.landing_roll = BcSteps.fly_to_attitude;
    BcSteps.target_ahead = BcSteps.fly_to_attitude;
    // These steps return nothing, so an empty routine is enough. The loop goes over pointers to
    // members to set each slot of the step table.
    for (auto step : {&BcStepRoutines::waypoint_reached, &BcStepRoutines::fire_weapon, &BcStepRoutines::drop_bomb,
                      &BcStepRoutines::keep_formation, &BcStepRoutines::escort, &BcStepRoutines::choose_role,
                      &BcStepRoutines::resume_state, &BcStepRoutines::start_next_member, &BcStepRoutines::sam_site,
                      &BcStepRoutines::aaa_site, &BcStepRoutines::flak_battery, &BcStepRoutines::sam_and_flak})
        BcSteps.*step = [](DCB*) {};
    BcSteps.find_nearest = [](DCB*, int32_t, uint32_t, uint32_t) -> DCB* { return nullptr; };
    BcSteps.find_nearest_attacker = [](DCB*) -> DCB* { return nullptr; };
    // Gives a ground height from 0 to just under 256 units, so the ground avoidance sees both
    // enough clearance and too little.
    BcSteps.max_corner_height = [](const int32_t*) { return (int32_t)(Util_Random() & 0xFFFFFF); };
    const size_t size = Bc_BuiltinImage().size();
    for (uint32_t name = 1; name < BC_PROGRAM_NAMES; name++) {
        SCOPED_TRACE(name);
        DcbAi o{};
        // Spreads the programs over the aircraft types, as speeds and pauses are read from the
        // type.
        o.type = AircraftTypes[name % AIRCRAFT_TYPES];
        o.aim_yaw = o.aim_pitch = o.aim_roll = kNone;
        o.ai_program = Bc_ProgramStart(name);
        for (int frame = 0; frame < 400; frame++) {
            Bc_Run(&o);
            // Asserts stop at the first bad counter; going on would make the next run end the
            // process with a mission error.
            ASSERT_GT(o.ai_program, 0u);
            ASSERT_LT(o.ai_program, size);
            // A run may pass through several instructions before it yields, but a count above 40
            // points to a path that circles without one.
            ASSERT_LE(BcState.step_count, 40u);
        }
    }
}

}  // namespace
