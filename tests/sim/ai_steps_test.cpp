// AI flight and combat steps on small hand-made scenes: the weapon choice,
// the evasion pick, the lead hand-over, waypoint commands at the end of
// their list, the missile site's launchers, formation keeping without a
// usable leader, and ground avoidance in front of a ridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/math/fixed.h"
#include "engine/memory/mem.h"
#include "render/terrain.h"
#include "sim/ai.h"
#include "sim/ai_local.h"
#include "sim/ai_steps.h"
#include "sim/aircraft_types.h"
#include "sim/bytecode.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "tests/support/files.h"

namespace {

// Turns whole units into 16.16 fixed point. The shift runs on an unsigned value because
// left-shifting a negative signed one is not defined in older C++; U(-16) gives 0xFFF00000, which
// is -16 again. Inputs outside -32768 to 32767 lose their top bits.
constexpr int32_t U(int32_t units) { return (int32_t)((uint32_t)units << 16); }
// A quarter turn, so a full turn is 0x2000000 and an angle of 0x1FFFFFF lies one unit below zero.
// With yaw 0 pointing along +z, this heading points along +x.
constexpr int32_t kQuarter = 0x800000;

// The scene shared by the tests: fresh pools, empty lookup tables and no height map. Table-driven
// tests call SetUp and TearDown by hand around each case so that no aircraft or flight entry
// survives into the next one, then call SetUp once more so that the framework's own TearDown has a
// scene to take down.
struct AiSteps : testing::Test {
    void* anchor = nullptr;
    std::vector<uint8_t> heights;

    void SetUp() override {
        test_InitArenas(1 << 21);
        // Taken before the pools are created, so that TearDown can release from this point on.
        anchor = mem_Alloc(0, 4, 0, "ai steps test");
        Server.pools = DcbPoolSet{};
        Server.frame = 0;
        // A failed ASSERT here only returns from SetUp. The framework then skips the test body,
        // but a loop that called SetUp by hand carries on with its case.
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbAi), 24, &Server.pools.pools[SERVER_POOL_AI], &Server.pools), 1);
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 64, &Server.pools.pools[SERVER_POOL_WEAPONS], &Server.pools), 1);
        std::memset(Game.objects_by_id, 0, sizeof Game.objects_by_id);
        // Clears the flight table and the airborne tally, which the hand-over and take-off tests
        // read back by index.
        Ai = AiRecord{};
        std::memset(Mission.group_aircraft_on_ground, 0, sizeof Mission.group_aircraft_on_ground);
        Terrain_Clear();
        // Flat ground, but not yet in use: the map pointer stays unset until a test calls
        // use_heights().
        heights.assign(TERRAIN_MAP_BYTES, 0);
    }
    void TearDown() override {
        // Drops the terrain's pointer into heights before the vector is refilled by another SetUp
        // or destroyed with the fixture.
        Terrain_Clear();
        Server.pools = DcbPoolSet{};
        std::memset(Game.objects_by_id, 0, sizeof Game.objects_by_id);
        mem_FreeFromAnchor(anchor);
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }

    // An airborne AI aircraft of a type at a point, heading yaw, at cruise
    // speed, attacking fighters and bombers of the friendly side.
    DcbAi* aircraft(uint32_t type, int32_t x, int32_t y, int32_t z, int32_t yaw = 0, uint8_t group = 3) {
        DcbAi* a = static_cast<DcbAi*>(Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a pointer.
        EXPECT_NE(a, nullptr);
        if (!a) return nullptr;
        Dcb_Link(&Server.pools.active, a);
        Rel_Register(a, &Server.pools);
        a->type = AircraftType_Get(type);
        a->aircraft_type = (uint8_t)type;
        a->ai_kind = AI_KIND_AIRCRAFT;
        a->category = a->type->category;
        // Tests make an aircraft count as destroyed by setting hit_points to 0 afterwards.
        a->hit_points = a->max_hit_points = 512;
        a->position[0] = U(x), a->position[1] = U(y), a->position[2] = U(z);
        a->yaw = yaw & (int32_t)kAngleMask;
        a->speed = a->type->cruise_speed;
        a->turn_yaw = a->type->yaw_rate, a->turn_pitch = a->type->pitch_rate, a->turn_roll = a->type->roll_rate;
        // AI_ANGLE_NONE means no attitude is being sought on that axis; Ai_FlyToAttitude puts it
        // back once a target angle is reached.
        a->aim_yaw = a->aim_pitch = a->aim_roll = AI_ANGLE_NONE;
        a->state_flags = AI_ON_AIRBORNE;
        a->side_flags = AI_SIDE_ENEMY;
        a->target_mask = AI_SIDE_FRIENDLY;
        // Ground targets are left out on purpose: the lead hand-over test relies on a ground
        // target being refused.
        a->attack_mask = AI_CAT_FIGHTER | AI_CAT_BOMBER;
        // Mode 3 allows both short and long range; in the weapon table mode 1 allows only short
        // and mode 2 only long.
        a->range_mode = 3;
        a->group = group;
        a->skill = 3;
        a->frame_counter = 1;  // off every periodic check unless a test asks
        a->ai_state = AI_STATE_WAYPOINT;
        // Has to come after yaw is set, since the direction is derived from the attitude. A test
        // that changes yaw later does not get a new direction from here.
        Object_DirectionFromAttitude(a);
        return a;
    }
    // A friendly fighter to be shot at.
    DcbAi* friendly(int32_t x, int32_t y, int32_t z, uint8_t group = 20) {
        // Built like the others and then switched over: its side must match the other aircraft's
        // target mask, and its own mask must point back at them. The default group 20 keeps it out
        // of group 3, where the test flights live.
        DcbAi* t = aircraft(1, x, y, z, 0, group);
        t->side_flags = AI_SIDE_FRIENDLY;
        t->target_mask = AI_SIDE_ENEMY;
        return t;
    }
    // A flight: the leader of a group and its wingmen in slot order.
    void flight(DcbAi* leader, std::initializer_list<DcbAi*> wingmen) {
        // Sets up the three views of a flight that the code under test must keep in step: the
        // group's entry in objects_by_id, the wingman chain, and the flights table. For a leader l
        // with {w1, w2} the chain is l, w1, w2, the slots are 1 and 2, and the table holds w1 at
        // index 0 and w2 at index 1.
        Game.objects_by_id[leader->group] = leader;
        leader->wingman_flag = 0;
        DcbAi* prev = leader;
        uint8_t slot = 1;
        for (DcbAi* w : wingmen) {
            prev->wingman = w;
            w->leader = leader;
            w->wingman_flag = 1;
            w->flight_slot = slot;
            w->formation = 0;
            Ai.flights[leader->group][slot - 1] = w;
            slot++;
            prev = w;
        }
    }
    // Only the pointer is handed over, so the vector must not be resized while the map is in use.
    void use_heights() { Terrain.height_map = heights.data(); }
};

// A waypoint record as the mission file holds it.
void put_waypoint(uint8_t* w, int32_t x, int32_t y, int32_t z, uint16_t command, uint16_t argument, uint8_t patrol = 0,
                  uint8_t range = 3) {
    // The fields are written at their byte offsets in the record, with positions in 16.16. The
    // caller provides MISSION_WAYPOINT_SIZE bytes; fields not written here keep what the buffer
    // held.
    proto_PutU32(w, WAYPOINT_X, (uint32_t)U(x));
    proto_PutU32(w, WAYPOINT_Y, (uint32_t)U(y));
    proto_PutU32(w, WAYPOINT_Z, (uint32_t)U(z));
    proto_PutU16(w, WAYPOINT_COMMAND, command);
    proto_PutU16(w, WAYPOINT_ARGUMENT, argument);
    w[WAYPOINT_PATROL] = patrol;
    w[WAYPOINT_RANGE] = range;
}

// ---- Weapon choice ------------------------------------------------------------------------

TEST_F(AiSteps, TheWeaponFollowsCategoryDistanceRangeModeAndStocks) {
    // NONE and BOMB are markers for the table only. NONE expects a refusal, while BOMB expects a
    // usable weapon without checking armed_weapon.
    enum { NONE = -1, GUNS = AI_WEAPON_GUNS, SHORT = AI_WEAPON_SHORT, LONG = AI_WEAPON_LONG, BOMB = 9 };
    struct Case {
        uint32_t type;  // 1 fighter, 9 bomber, 8 unarmed
        int32_t distance;
        uint8_t range_mode, short_missiles, long_missiles, bombs;
        int expected;
    } cases[] = {
        // Far: long range only when the mode allows it; without one, the next rule.
        {1, 3000, 3, 2, 2, 0, LONG},  {1, 3000, 2, 2, 2, 0, LONG},  {1, 3000, 1, 2, 2, 0, NONE},
        {1, 3000, 3, 2, 0, 0, SHORT}, {1, 3000, 3, 0, 0, 0, GUNS},  {1, 3000, 2, 2, 0, 0, NONE},
        // Middle: short range, then guns; never long range.
        {1, 1000, 3, 2, 2, 0, SHORT}, {1, 1000, 1, 2, 2, 0, SHORT}, {1, 1000, 1, 0, 2, 0, GUNS},
        {1, 1000, 2, 2, 2, 0, NONE},
        // Near: guns whenever short range is allowed.
        {1, 700, 3, 2, 2, 0, GUNS},   {1, 700, 1, 0, 0, 0, GUNS},   {1, 700, 2, 2, 2, 0, NONE},
        // An unknown range mode allows nothing.
        {1, 700, 0, 2, 2, 0, NONE},   {1, 3000, 4, 2, 2, 0, NONE},
        // Bombers need bombs whatever the distance; unarmed types have nothing.
        {9, 700, 1, 0, 0, 1, BOMB},   {9, 3000, 2, 0, 0, 3, BOMB},  {9, 1000, 3, 2, 2, 0, NONE},
        {8, 700, 3, 2, 2, 2, NONE},   {8, 3000, 3, 2, 2, 2, NONE},
    };
    for (const Case& c : cases) {
        SetUp();
        DcbAi* a = aircraft(c.type, 0, 1000, 0);
        // Same height and same x as the attacker, so the z offset alone is the distance.
        DcbAi* t = friendly(0, 1000, c.distance);
        a->target = t;
        a->range_mode = c.range_mode;
        a->short_missiles = c.short_missiles, a->long_missiles = c.long_missiles, a->bombs = c.bombs;
        // A filler that matches none of the expected weapons, so a case passes only if the call
        // itself wrote armed_weapon.
        a->armed_weapon = 0x55;
        bool usable = Ai_ChooseWeapon(a);
        std::string what = "type " + std::to_string(c.type) + " at " + std::to_string(c.distance) + " mode " +
                           std::to_string(c.range_mode) + " stocks " + std::to_string(c.short_missiles) + "/" +
                           std::to_string(c.long_missiles) + "/" + std::to_string(c.bombs);
        // Example: a fighter at 3000 units in mode 1 with 2/2 missiles is refused, because long
        // range is barred and short range does not reach. In mode 3 with 2/0 it falls through to
        // the short-range missile instead.
        EXPECT_EQ(usable, c.expected != NONE) << what;
        if (c.expected >= 0 && c.expected != BOMB) { EXPECT_EQ(a->armed_weapon, c.expected) << what; }
        TearDown();
    }
    SetUp();
}

// At 700 units in mode 3 a fighter would get its guns, so the refusals here can come only from the
// missing target and then from its zero hit points.
TEST_F(AiSteps, WithoutATargetOrWithAGoneOneThereIsNoWeapon) {
    DcbAi* a = aircraft(1, 0, 1000, 0);
    a->short_missiles = 2;
    EXPECT_FALSE(Ai_ChooseWeapon(a));
    DcbAi* t = friendly(0, 1000, 700);
    a->target = t;
    t->hit_points = 0;
    EXPECT_FALSE(Ai_ChooseWeapon(a));
}

TEST_F(AiSteps, AnApproachWithNoUsableWeaponForgetsTheTarget) {
    DcbAi* a = aircraft(1, 0, 1000, 0);
    // Together with a target 3000 units away this is a row of the weapon table that ends in a
    // refusal: short range is allowed but the target is too far for it.
    a->range_mode = 1;  // short range only
    a->short_missiles = 2;
    a->target = friendly(0, 1000, 3000);
    EXPECT_FALSE(Ai_AttackApproach(a));
    EXPECT_EQ(a->target, nullptr);
    // Giving up is not the end of the attack: the program that looks for another target is queued
    // at the same time.
    EXPECT_EQ(a->ai_pending, Bc_ProgramStart(BC_REATTACK));

    // A gone target is forgotten too, and never steered at.
    DcbAi* b = aircraft(1, 0, 1000, 0);
    DcbAi* gone = friendly(U(0), 1000, 500);
    b->target = gone;
    gone->hit_points = 0;
    int32_t yaw = b->yaw;
    EXPECT_FALSE(Ai_AttackApproach(b));
    EXPECT_EQ(b->target, nullptr);
    EXPECT_EQ(b->yaw, yaw);
}

// Having a weapon and being in position are separate questions. At 500 units guns are the choice,
// yet the shot is out of their 380-unit range, so the approach must go on.
TEST_F(AiSteps, AnApproachIsInPositionOnlyInRangeAndInTheNoseCone) {
    struct Case {
        int32_t tx, tz;  // target position (same height)
        uint8_t short_missiles;
        bool in_position;
    } cases[] = {
        {0, 300, 0, true},     // guns, dead ahead within 380
        {0, 500, 0, false},    // guns, out of their range
        {0, 2000, 2, true},    // short-range missile within 2280
        {300, -100, 0, false}, // behind: the nose cannot come round in one frame
    };
    for (const Case& c : cases) {
        SetUp();
        DcbAi* a = aircraft(1, 0, 1000, 0);
        a->short_missiles = c.short_missiles;
        // The last case lies about 316 units away (300 across, 100 back), well inside gun range,
        // so only the heading can make it fail.
        a->target = friendly(c.tx, 1000, c.tz);
        EXPECT_EQ(Ai_AttackApproach(a), c.in_position) << c.tx << "," << c.tz;
        TearDown();
    }
    SetUp();
}

// ---- Attitude ------------------------------------------------------------------------------------

TEST_F(AiSteps, LevellingOutEndsWingsLevelEvenWhenDamaged) {
    struct Case {
        int32_t pitch, roll;
        bool damaged;
    } cases[] = {
        {0x123457, -0x345679, false}, {0x123457, -0x345679, true},
        {-1, 1, true},                {0x1FFFFFF, 3, true},  // the last units of a correction
    };
    for (const Case& c : cases) {
        DcbAi* a = aircraft(1, 0, 1000, 0);
        // Negative angles are stored wrapped into one turn: a pitch of -1 becomes 0x1FFFFFF.
        // Levelling has to take the short way up through zero from there.
        a->pitch = c.pitch & (int32_t)kAngleMask;
        a->roll = c.roll & (int32_t)kAngleMask;
        // The damaged rows repeat the healthy case and add angles of a few units, where a
        // correction that rounds down to nothing would never finish.
        if (c.damaged) a->activity |= AI_DAMAGED;
        // The limit of 400 turns a correction that never converges into a failed test instead of
        // an endless loop.
        int frames = 0;
        while (!Ai_LevelOut(a) && frames < 400) frames++;
        EXPECT_LT(frames, 400) << std::hex << c.pitch << " " << c.roll << (c.damaged ? " damaged" : "");
        // Exactly zero, not merely close to it: a leftover unit would mean that levelling stopped
        // early.
        EXPECT_EQ(a->pitch, 0);
        EXPECT_EQ(a->roll, 0);
    }
}

// Progress is read from the aim fields, which the routine clears one by one as it reaches them.
TEST_F(AiSteps, AttitudeTargetsAreReachedPitchFirstThenHeadingThenWingsLevel) {
    DcbAi* a = aircraft(1, 0, 1000, 0);
    a->aim_pitch = 0x100000;
    a->aim_yaw = kQuarter;
    int pitch_done = -1, heading_done = -1, frames = 0;
    // The body runs only after calls that return false. Pitch and heading are therefore recorded
    // only if they finish before the last call, which the wings-level step at the end ensures.
    while (!Ai_FlyToAttitude(a) && frames < 2000) {
        frames++;
        if (pitch_done < 0 && a->aim_pitch == AI_ANGLE_NONE) pitch_done = frames;
        if (heading_done < 0 && a->aim_yaw == AI_ANGLE_NONE) {
            heading_done = frames;
            EXPECT_EQ(a->aim_roll, 0);  // the wings come level last
        }
    }
    ASSERT_LT(frames, 2000);
    EXPECT_GT(pitch_done, 0);
    // Pitch and heading may finish in the same frame, but heading may not come first.
    EXPECT_GE(heading_done, pitch_done);
    EXPECT_EQ(a->pitch, 0x100000);
    EXPECT_EQ(a->yaw, kQuarter);
    EXPECT_EQ(a->roll, 0);
}

// ---- Evasion ------------------------------------------------------------------------------------

TEST_F(AiSteps, AnEvasionBitNotAllowedGivesTheNextAllowedOneUpwardWrapping) {
    // The search starts at the drawn bit and goes up until it meets an allowed one. Mask 0x21
    // allows bits 0 and 5: a draw of 3 passes 3 and 4 and stops at 5, a draw of 6 passes 6 and 7
    // and wraps to 0. Mask 0x52 allows 1, 4 and 6, so a draw of 2 gives 4. An empty mask must end
    // with -1 rather than search forever.
    struct Case {
        uint8_t mask;
        uint32_t random;
        int bit;
    } cases[] = {
        {0x21, 0, 0},          {0x21, 5, 5},          {0x21, 3, 5},  // drawn, drawn, next upward
        {0x21, 6, 0},          {0x21, 7, 0},                         // wraps from 7 to 0
        {0x80, 0, 7},          {0x52, 2, 4},          {0xFF, 6, 6},
        {0x01, 0xFFFFFFF9, 0}, // only the low three bits of the draw count
        {0x00, 3, -1},         // nothing allowed
    };
    for (const Case& c : cases) {
        // 0xFFFFFFF9 has low bits 001, so with mask 0x01 the search starts at bit 1 and comes
        // round to 0.
        EXPECT_EQ(Ai_PickEvasion(c.mask, c.random), c.bit) << std::hex << (int)c.mask << " " << c.random;
    }
}

TEST_F(AiSteps, AnEvasionStartsAnAllowedManoeuvreAndKeepsTheStateToResume) {
    DcbAi* a = aircraft(0, 0, 3000, 0);  // type 0, skill 3, high band
    a->ai_state = AI_STATE_ATTACKING;
    Ai_BeginEvasion(a);
    EXPECT_EQ(a->ai_state, AI_STATE_EVADING);
    EXPECT_EQ(a->saved_state, AI_STATE_ATTACKING);
    // The same type, skill and height as the aircraft above; a different height could select
    // another mask and make the check below meaningless.
    uint16_t mask = AircraftType_EvasionMask(a->type, 3, U(3000));
    bool allowed = false;
    // The test does not fix the draw, so it accepts the start of whichever manoeuvre the mask
    // allows, and fails for one whose bit is clear.
    for (int bit = 0; bit < 8; bit++)
        if ((mask >> bit) & 1) allowed |= a->ai_pending == Bc_EvasionStart(bit);
    EXPECT_TRUE(allowed) << a->ai_pending;

    // A second manoeuvre on top of the first still resumes the attack.
    Ai_BeginEvasion(a);
    // The state is already AI_STATE_EVADING at the second call. Saving it again would lose the
    // attack and leave the aircraft resuming an evasion.
    EXPECT_EQ(a->saved_state, AI_STATE_ATTACKING);

    // On the ground nothing starts.
    DcbAi* g = aircraft(0, 500, 0, 0);
    g->state_flags = AI_ON_GROUND;
    g->ai_state = AI_STATE_WAITING;
    Ai_BeginEvasion(g);
    EXPECT_EQ(g->ai_state, AI_STATE_WAITING);
    // Zero means that no program is waiting to start.
    EXPECT_EQ(g->ai_pending, 0u);
}

// Each failing row breaks just one condition of the first: the beat, the distance, the side or the
// heading.
TEST_F(AiSteps, AnAttackerBehindAndAlignedMakesTheCandidateEvade) {
    struct Case {
        const char* what;
        int32_t ax, az, ayaw;
        uint32_t attacker_counter;
        bool evades;
    } cases[] = {
        {"behind, same heading", 0, -1000, 0, 64, true},
        {"behind but off the 64-frame beat", 0, -1000, 0, 65, false},
        {"too far behind", 0, -1600, 0, 64, false},
        {"ahead", 0, 1000, 0, 64, false},
        {"behind, crossing", 0, -1000, kQuarter, 64, false},
    };
    for (const Case& c : cases) {
        SetUp();
        DcbAi* cand = aircraft(1, 0, 1000, 0);
        DcbAi* att = friendly(c.ax, 1000, c.az);
        att->yaw = c.ayaw;
        // The beat is counted on the attacker here. The candidate's own counter stays at 1 from
        // aircraft(), so it cannot be what triggers the evasion.
        att->frame_counter = c.attacker_counter;
        Ai_ConsiderEvasion(cand, att, false);
        EXPECT_EQ(cand->ai_state == AI_STATE_EVADING, c.evades) << c.what;
        TearDown();
    }
    SetUp();
}

// ---- Targets within a flight ----------------------------------------------------------------------

TEST_F(AiSteps, TheLeadGoesOnlyToAMemberFollowingItWithChainAndPlacesSwapped) {
    struct Case {
        const char* what;
        uint8_t w1_state, w2_state;
        int new_leader;  // 0 none, 1 wingman 1, 2 wingman 2
    } cases[] = {
        {"wingman 1 follows", AI_STATE_FOLLOWING, AI_STATE_FOLLOWING, 1},
        {"wingman 1 attacks, wingman 2 follows", AI_STATE_ATTACKING, AI_STATE_FOLLOWING, 2},
        {"nobody follows", AI_STATE_ATTACKING, AI_STATE_EVADING, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        DcbAi* l = aircraft(1, 0, 1000, 0);
        DcbAi* w1 = aircraft(1, 20, 1000, -16);
        DcbAi* w2 = aircraft(1, -20, 1000, -16);
        flight(l, {w1, w2});
        // Three zeroed records are enough, since only the pointer, the index and the group are
        // compared.
        std::vector<uint8_t> route(3 * MISSION_WAYPOINT_SIZE, 0);
        l->waypoints = route.data();
        l->waypoint_count = 3;
        // The index, the group and program 77 below are values that no fresh aircraft has here, so
        // finding them on the new leader shows that they were handed over.
        l->waypoint_current = 2;
        l->waypoint_group = 4;
        l->ai_program = 77;
        w1->ai_state = c.w1_state;
        w2->ai_state = c.w2_state;
        DcbAi* members[3] = {l, w1, w2};
        Ai_HandOverLead(l);
        SCOPED_TRACE(c.what);
        // With nobody following, the call must change nothing: a leader cannot give the lead to a
        // wingman that is attacking or evading.
        if (c.new_leader == 0) {
            EXPECT_EQ(Game.objects_by_id[3], l);
            EXPECT_EQ(l->wingman, w1);
            EXPECT_EQ(w1->wingman, w2);
            EXPECT_EQ(l->wingman_flag, 0);
            EXPECT_EQ(w1->flight_slot, 1);
            // The continue skips the TearDown at the end of the loop, so the scene is taken down
            // here.
            TearDown();
            continue;
        }
        DcbAi* n = members[c.new_leader];
        // Works because flight() numbers slots from 1 in the order in which members[] lists the
        // wingmen.
        uint8_t slot = (uint8_t)c.new_leader;
        EXPECT_EQ(Game.objects_by_id[3], n);
        EXPECT_EQ(n->wingman_flag, 0);
        EXPECT_EQ(l->wingman_flag, 1);
        EXPECT_EQ(n->flight_slot, 0);
        EXPECT_EQ(l->flight_slot, slot);  // the old leader takes the new one's place
        EXPECT_EQ(Ai.flights[3][slot - 1], l);
        EXPECT_EQ(n->ai_state, AI_STATE_WAYPOINT);
        // The route program goes over as pending, so the new leader starts it afresh.
        EXPECT_EQ(n->ai_pending, 77u);
        EXPECT_EQ(n->waypoints, route.data());
        EXPECT_EQ(n->waypoint_current, 2u);
        EXPECT_EQ(n->waypoint_group, 4);
        // The chain, from the new leader, holds every member once.
        std::vector<DCB*> chain;
        // The limit of 5 ends the walk if a wrong swap has closed the chain into a ring; the
        // comparison below then fails on the length.
        for (DCB* m = n; m && chain.size() < 5; m = Ai_NextMember(m)) chain.push_back(m);
        // The two swap places and anyone between them stays put: l, w1, w2 becomes w1, l, w2 when
        // wingman 1 takes over, and w2, w1, l when wingman 2 does.
        std::vector<DCB*> expected =
            c.new_leader == 1 ? std::vector<DCB*>{w1, l, w2} : std::vector<DCB*>{w2, w1, l};
        EXPECT_EQ(chain, expected);
        for (DcbAi* m : members)
            if (m != n) { EXPECT_EQ(m->leader, n); }
        TearDown();
    }
    SetUp();
}

TEST_F(AiSteps, ALeaderTakingATargetHandsOverTheLeadFirst) {
    DcbAi* l = aircraft(1, 0, 1000, 0);
    DcbAi* w1 = aircraft(1, 20, 1000, -16);
    DcbAi* w2 = aircraft(1, -20, 1000, -16);
    flight(l, {w1, w2});
    // Both must be following, or the hand-over would find nobody to take the lead.
    w1->ai_state = w2->ai_state = AI_STATE_FOLLOWING;
    DcbAi* t1 = friendly(0, 1000, 1500);
    DcbAi* t2 = friendly(100, 1000, 1500);

    ASSERT_TRUE(Ai_AssignTarget(l, t1));
    EXPECT_EQ(l->target, t1);
    EXPECT_EQ(l->ai_pending, Bc_ProgramStart(BC_ATTACK));
    // The lead has moved before the attack begins, so the rest of the flight keeps a leader that
    // flies the route.
    EXPECT_EQ(Game.objects_by_id[3], w1);
    EXPECT_EQ(l->aim_yaw, l->yaw);
    // The break climbs by its formation entry's pitch offset (wingman 1 of
    // formation 0: 20).
    EXPECT_EQ(l->aim_pitch, U(20));

    // The next target goes to the next free member.
    ASSERT_TRUE(Ai_AssignTarget(w1, t2));
    // Comparing two booleans with != is an exclusive or: exactly one of the two free members has
    // the target. The third member is already busy with t1.
    EXPECT_NE(w1->target == t2, w2->target == t2);

    // A member that cannot attack the target's category is passed over.
    DcbAi* t3 = friendly(0, 1000, 900);
    // None of the flight has the ground category in its attack mask. The request goes through
    // Ai_GroupLeader because the previous assignment may have moved the lead again.
    t3->category = AI_CAT_GROUND;
    EXPECT_FALSE(Ai_AssignTarget(Ai_GroupLeader(3), t3));
}

// Two reactions share one call but not one range: at 5000 units the escort already takes the
// attacker while the target flies on, and at 600 both happen. Off the beat neither does, unless
// the immediate flag skips the wait.
TEST_F(AiSteps, ATargetsEscortTakesTheAttackerAndANearAttackerMakesItEvade) {
    struct Case {
        const char* what;
        int32_t attacker_z;
        uint32_t target_counter;
        bool immediate;
        bool escort_takes, evades;
    } cases[] = {
        {"far, on the beat", 5000, 64, false, true, false},
        {"near, on the beat", 600, 64, false, true, true},
        {"near, off the beat", 600, 65, false, false, false},
        {"near, at once", 600, 65, true, true, true},
        {"beyond the escort's reach", 12000, 64, false, false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        DcbAi* target = aircraft(1, 0, 1000, 0);
        // Here the beat runs on the target's own counter, unlike Ai_ConsiderEvasion, where the
        // attacker's counts.
        target->frame_counter = c.target_counter;
        // In group 9, outside the target's group. What ties it to the target is its leader pointer
        // together with the escorting state.
        DcbAi* escort = aircraft(1, 64, 1016, -64, 0, 9);
        escort->leader = target;
        escort->ai_state = AI_STATE_ESCORTING;
        escort->escort_entry = 1;
        DcbAi* attacker = friendly(0, 1000, c.attacker_z);
        Ai_TargetReaction(target, attacker, c.immediate);
        EXPECT_EQ(escort->target == attacker, c.escort_takes) << c.what;
        EXPECT_EQ(target->ai_state == AI_STATE_EVADING, c.evades) << c.what;
        TearDown();
    }
    SetUp();
}

// ---- Waypoint commands -----------------------------------------------------------------------------------

TEST_F(AiSteps, WaypointCommandsAtTheEndOfTheListStayInsideIt) {
    // The rule behind the table is that the index never reaches count. With two records, a go-to
    // with argument 2 is one past the end and leaves index 0 alone, and the next command at index
    // 1 stays at 1.
    struct Case {
        uint16_t command, argument;
        uint32_t index, count;
        uint32_t expected_index;
    } cases[] = {
        {0, 0, 0, 2, 1},   {0, 0, 1, 2, 1},     // next, and at the end it holds
        {1, 0, 1, 2, 0},   {1, 2, 0, 2, 0},     // go to 0; a number past the list holds
        {1, 0xFFFF, 1, 2, 1},
        {2, 0, 1, 2, 1},                        // hold
        {3, 999, 1, 2, 1}, {4, 200, 1, 2, 1},   // nothing to attack, at the end
        {5, 0, 0, 3, 1},   {5, 0, 2, 3, 2},
        {6, 1, 1, 2, 1},   {6, 9, 1, 2, 1},     // a formation past the table is ignored
        {7, 0, 1, 2, 1},
        {8, 3, 1, 2, 1},   {8, 300, 1, 2, 1},   // itself, and a group past the table
        {9, 0, 1, 2, 1},   {0xFFFF, 0, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        DcbAi* l = aircraft(1, 0, 1000, 0);
        DcbAi* w = aircraft(1, 20, 1000, -16);
        flight(l, {w});
        std::vector<uint8_t> list(c.count * MISSION_WAYPOINT_SIZE);
        // The same command goes into each record, so a result does not depend on which one is
        // read. Patrol 1 and range 2 differ from the aircraft's starting values, which makes their
        // copy to the wingman visible.
        for (uint32_t i = 0; i < c.count; i++)
            put_waypoint(&list[i * MISSION_WAYPOINT_SIZE], 0, 1000, 1000 * (int32_t)i, c.command, c.argument, 1, 2);
        l->waypoints = list.data();
        l->waypoint_count = c.count;
        l->waypoint_current = c.index;
        // A placeholder program, so that the switch to landing under command 7 can be seen.
        l->ai_program = 5;
        Ai_WaypointReached(l);
        std::string what = "command " + std::to_string(c.command) + " arg " + std::to_string(c.argument);
        EXPECT_EQ(l->waypoint_current, c.expected_index) << what;
        EXPECT_EQ(w->patrol, 1) << what;
        // The attack commands are left out because they do not leave the record's range in place;
        // the next test shows mode 3 after a record that asks for 1.
        if (c.command != 3 && c.command != 4) { EXPECT_EQ(w->range_mode, 2) << what; }
        if (c.command == 7) { EXPECT_EQ(l->ai_program, Bc_ProgramStart(BC_LAND)) << what; }
        // Group 3 is the leader's own and 300 is past the table; neither may start an escort.
        if (c.command == 8) { EXPECT_NE(l->ai_state, AI_STATE_ESCORTING) << what; }
        // An index of FORMATIONS or more must leave the wingman's formation at 0, as flight() set
        // it.
        if (c.command == 6) { EXPECT_EQ(w->formation, c.argument < FORMATIONS ? c.argument : 0) << what; }
        TearDown();
    }
    SetUp();
}

TEST_F(AiSteps, AttackAndEscortCommandsReachTheFlight) {
    DcbAi* l = aircraft(1, 0, 1000, 0);
    DcbAi* w = aircraft(1, 20, 1000, -16);
    flight(l, {w});
    w->ai_state = AI_STATE_FOLLOWING;
    // Two targets for two attackers, in a group of their own so that the command can name them by
    // number.
    DcbAi* el = friendly(0, 1000, 1200, 30);
    DcbAi* ew = friendly(30, 1000, 1180, 30);
    flight(el, {ew});
    std::vector<uint8_t> list(3 * MISSION_WAYPOINT_SIZE);
    put_waypoint(&list[0], 0, 1000, 0, 4, 30, 0, 1);
    put_waypoint(&list[MISSION_WAYPOINT_SIZE], 0, 1000, 1000, 8, 30);
    put_waypoint(&list[2 * MISSION_WAYPOINT_SIZE], 0, 1000, 2000, 0, 0);
    l->waypoints = list.data();
    l->waypoint_count = 3;

    Ai_WaypointReached(l);  // attack group 30: both its members are taken
    EXPECT_EQ(l->range_mode, 3);
    EXPECT_EQ(w->range_mode, 3);
    DcbAi* head = Ai_Record(Ai_GroupLeader(3));
    ASSERT_NE(head, nullptr);
    // Which member gets which target is left open; what matters is that the two targets are shared
    // out and not both given to one aircraft.
    bool both = (l->target == el && w->target == ew) || (l->target == ew && w->target == el);
    EXPECT_TRUE(both);
    EXPECT_EQ(l->waypoint_current, 1u);

    DcbAi* e = aircraft(1, 0, 1000, 0, 0, 40);
    std::vector<uint8_t> list2(2 * MISSION_WAYPOINT_SIZE);
    put_waypoint(&list2[0], 0, 1000, 0, 8, 30);
    e->waypoints = list2.data();
    e->waypoint_count = 2;
    Ai_WaypointReached(e);
    EXPECT_EQ(e->ai_state, AI_STATE_ESCORTING);
    // An escort uses the leader field for the aircraft it protects, even though that one is in
    // another group.
    EXPECT_EQ(e->leader, el);
    EXPECT_EQ(e->ai_program, Bc_ProgramStart(BC_ESCORT));
    // The record carries patrol 0, so this value comes from the escort command itself.
    EXPECT_EQ(e->patrol, 1);
}

// ---- Formation ------------------------------------------------------------------------------------------

TEST_F(AiSteps, AWingmanWithNoLeaderToFollowFliesTheRouteAlone) {
    struct Case {
        const char* what;
        int leader;  // 0 none in the group, 1 airborne, 2 on the ground, 3 destroyed
        bool parked;  // the wingman itself is still on the ground
        uint32_t pending;
    } cases[] = {
        {"no leader anywhere", 0, false, BC_RESUME_ROUTE},
        {"leader on the ground", 2, false, BC_RESUME_ROUTE},
        {"leader destroyed, none in the group", 3, false, BC_RESUME_ROUTE},
        {"leader airborne", 1, false, 0},
        {"ordered into formation while parked: it waits again", 1, true, BC_WAIT},
    };
    for (const Case& c : cases) {
        SetUp();
        // Linked by hand rather than with flight(): objects_by_id stays empty for this group, so
        // when the leader is destroyed no replacement can be found through it.
        DcbAi* w = aircraft(1, 20, 1000, -16, 0, AI_PLAYER_GROUP);
        w->wingman_flag = 1;
        w->flight_slot = 1;
        if (c.leader) {
            DcbAi* l = aircraft(1, 0, 1000, 0, 0, AI_PLAYER_GROUP);
            w->leader = l;
            if (c.leader == 2) l->state_flags = AI_ON_GROUND;
            if (c.leader == 3) l->hit_points = 0;
        }
        if (c.parked) w->state_flags = AI_ON_GROUND;
        Ai_KeepFormation(w);
        if (c.parked) {
            EXPECT_EQ(w->ai_state, AI_STATE_WAITING) << c.what;
        }
        // A zero in the table means that nothing may be queued, not that a program numbered 0
        // starts.
        EXPECT_EQ(w->ai_pending, c.pending ? Bc_ProgramStart(c.pending) : 0u) << c.what;
        // The pointer to the dead leader must go, or the wingman would try to follow it again.
        if (c.leader == 3) { EXPECT_EQ(w->leader, nullptr) << c.what; }
        TearDown();
    }
    SetUp();
}

TEST_F(AiSteps, AWingmanClosesOnItsSlotAndHoldsItThere) {
    DcbAi* l = aircraft(1, 0, 1000, 0);
    DcbAi* w = aircraft(1, 200, 1000, -300);
    flight(l, {w});
    w->ai_state = AI_STATE_FOLLOWING;
    // Formation 0 and slot 1 are what flight() gave the wingman.
    const FormationEntry* e = Formation_Entry(0, 1);
    int32_t first = 0;
    for (int f = 0; f < 8000; f++) {
        w->frame_counter = 1;  // keep the periodic checks out of the way
        // Steering comes first and movement second, so the slot measured below belongs to the same
        // frame as the wingman's new position.
        Ai_KeepFormation(w);
        Object_Advance(l);
        Object_Advance(w);
        // The entry's offsets are added without turning them, which is right only because the
        // leader flies at yaw 0 throughout.
        int32_t slot[3] = {l->position[0] + e->x, l->position[1] + e->y, l->position[2] + e->z};
        int32_t d = Ai_Distance(w->position, slot);
        if (f == 0) first = d;
        // It closes in and then trails its slot by the small margin that
        // keeps it from overrunning (about 20 units), never more.
        if (f >= 7000) {
            ASSERT_LT(d, U(24)) << "frame " << f << ", started " << (first >> 16) << " units off";
        }
        // Checked in each frame, also while closing in: the wingman may not cut through its leader
        // on the way to the slot.
        ASSERT_GT(Ai_Distance(w->position, l->position), U(10)) << "frame " << f;
        ASSERT_LE(w->speed, w->type->top_speed);
    }
}

// ---- On the ground ---------------------------------------------------------------------------------------

TEST_F(AiSteps, TheTakeOffRollEndsAirborneAndTheLastOfAGroupEmptiesItsGroundCount) {
    DcbAi* a = aircraft(1, 0, 0, 0);
    DcbAi* b = aircraft(1, 40, 0, 0);
    for (DcbAi* x : {a, b}) {
        x->state_flags = AI_ON_GROUND;
        x->speed = 0;
        x->ai_state = AI_STATE_TAXI;
        // Marks both as part of the group's ground count, which is set to match them below.
        x->placement_flags = AI_PLACE_TALLY;
    }
    Mission.group_aircraft_on_ground[3] = 2;
    int frames = 0;
    while (!Ai_TakeOffRoll(a) && frames < 2000) frames++;
    // Reaching the limit would mean that the aircraft never got up to take-off speed.
    ASSERT_LT(frames, 2000);
    EXPECT_GE(a->speed, a->type->takeoff_speed);
    EXPECT_TRUE(a->state_flags & AI_ON_AIRBORNE);
    EXPECT_FALSE(a->state_flags & AI_ON_GROUND);
    EXPECT_EQ(a->ai_state, AI_STATE_WAYPOINT);
    EXPECT_EQ(a->aim_pitch, 0x140000);
    // The count drops when the aircraft leaves the ground, not when its roll begins, and only by
    // its own one.
    EXPECT_EQ(Mission.group_aircraft_on_ground[3], 1);
    EXPECT_EQ(Ai.airborne_counted[0], 1u);
    // Leaving the ground again (a loss in the air) counts nothing more.
    Ai_LeftGround(a);
    EXPECT_EQ(Mission.group_aircraft_on_ground[3], 1);
    // Takes the other way out: b leaves the ground from waiting, without a roll, and must be
    // counted off just the same.
    b->ai_state = AI_STATE_WAITING;
    Ai_LeftGround(b);
    Ai_LeftGround(b);  // never below zero
    EXPECT_EQ(Mission.group_aircraft_on_ground[3], 0);
}

TEST_F(AiSteps, TheLandingRollStopsOnTheWaypointAndParks) {
    // Starts 3 units up and 30 units to the side of the waypoint, so the roll has to settle and
    // steer as well as brake.
    DcbAi* a = aircraft(1, 0, 3, 0);
    std::vector<uint8_t> list(2 * MISSION_WAYPOINT_SIZE);
    put_waypoint(&list[0], 30, 0, 200, 7, 0);
    put_waypoint(&list[MISSION_WAYPOINT_SIZE], 30, 0, 900, 2, 0);
    a->waypoints = list.data();
    a->waypoint_count = 2;
    a->ai_state = AI_STATE_LANDING;
    int frames = 0;
    // The roll only sets heading and speed; Object_Advance does the moving, so without it the
    // waypoint would never come closer.
    while (!Ai_LandingRoll(a) && frames < 5000) {
        Object_Advance(a);
        frames++;
    }
    ASSERT_LT(frames, 5000);
    EXPECT_EQ(a->speed, 0);
    // Compared exactly: the aircraft must stand on the waypoint itself, however coarse its last
    // step was.
    EXPECT_EQ(a->position[0], U(30));
    EXPECT_EQ(a->position[2], U(200));
    EXPECT_EQ(a->ai_state, AI_STATE_WAITING);
    EXPECT_EQ(a->ai_pending, Bc_ProgramStart(BC_WAIT));
    EXPECT_TRUE(a->state_flags & AI_ON_GROUND);
    // The landing waypoint is used up, so the route goes on from the second record.
    EXPECT_EQ(a->waypoint_current, 1u);
}

// ---- Missile site --------------------------------------------------------------------------------------

TEST_F(AiSteps, EachLauncherFiresAtMostOnceIn4800FramesTheClosestHeadingFirst) {
    DcbAi* site = aircraft(1, 0, 0, 0, 0, 50);
    // aircraft() builds an airborne fighter, so the kind, state and category that the site depends
    // on are replaced here.
    site->ai_kind = AI_KIND_GROUND;
    site->state_flags = AI_ON_GROUND | AI_ON_SAM_SITE;
    site->category = AI_CAT_GROUND;
    DcbAi* north = aircraft(1, 10, 0, 0, 0, 50);
    DcbAi* east = aircraft(1, -10, 0, 0, kQuarter, 50);
    for (DcbAi* l : {north, east}) {
        l->ai_kind = AI_KIND_GROUND;
        l->state_flags = AI_ON_GROUND;
        // The launchers do not think for themselves; the only call in the loop is the site's, and
        // it fires them.
        l->side_flags |= AI_SIDE_NO_THINK;
        // Wraps below zero on purpose: at frame 0 the unsigned difference 0 - last_launch is
        // exactly AI_LAUNCHER_READY, so both start out rested.
        l->last_launch = 0u - AI_LAUNCHER_READY;
    }
    // North comes first in the chain, so if east fires first, it was chosen for its heading and
    // not for its place.
    site->wingman = north;
    north->wingman = east;
    DcbAi* t = friendly(2000, 500, 100);  // east of the site
    t->speed = 0;

    std::vector<uint32_t> launches[2];
    uint32_t last[2] = {north->last_launch, east->last_launch};
    // Long enough for each launcher to fire, rest for more than 4800 frames and fire again.
    for (uint32_t f = 0; f < 12000; f++) {
        Server.frame = f;
        site->frame_counter = f;
        Ai_SamSite(site);
        DcbAi* ls[2] = {north, east};
        for (int i = 0; i < 2; i++)
            if (ls[i]->last_launch != last[i]) {
                // A changed last_launch is the sign of a launch, since the missiles themselves are
                // cleared away each frame.
                last[i] = ls[i]->last_launch;
                launches[i].push_back(f);
                EXPECT_EQ(ls[i]->target, t);
            }
        // Missiles are not flown here: keep the pool from filling up.
        Dcb_ResetPool(&Server.pools.pools[SERVER_POOL_WEAPONS]);
    }
    // Fatal checks, because the comparison below reads the first element of both lists.
    ASSERT_FALSE(launches[1].empty());
    ASSERT_FALSE(launches[0].empty());
    EXPECT_LT(launches[1][0], launches[0][0]) << "the launcher facing the target goes first";
    for (const auto& l : launches) {
        for (size_t i = 1; i < l.size(); i++) { EXPECT_GT(l[i] - l[i - 1], 4800u); }
        EXPECT_GE(l.size(), 2u);  // and fires again once rested
    }
}

TEST_F(AiSteps, AMissileSiteIgnoresTargetsOutOfReachOrOnTheGround) {
    struct Case {
        const char* what;
        int32_t x, y;
        uint8_t state_flags;
    } cases[] = {
        {"beyond 3800 units", 3900, 500, AI_ON_AIRBORNE},
        {"on the ground", 1000, 0, AI_ON_GROUND},
    };
    for (const Case& c : cases) {
        SetUp();
        DcbAi* site = aircraft(1, 0, 0, 0, 0, 50);
        site->state_flags = AI_ON_GROUND;
        DcbAi* launcher = aircraft(1, 10, 0, 0, 0, 50);
        launcher->state_flags = AI_ON_GROUND;
        // Rested, and with the site's counter at 0, so that only the target's distance or state
        // can hold the launcher back.
        launcher->last_launch = 0u - AI_LAUNCHER_READY;
        site->wingman = launcher;
        DcbAi* t = friendly(c.x, c.y, 0);
        t->state_flags = c.state_flags;
        site->frame_counter = 0;
        Ai_SamSite(site);
        EXPECT_EQ(launcher->last_launch, 0u - AI_LAUNCHER_READY) << c.what;
        TearDown();
    }
    SetUp();
}

// ---- Ground avoidance ---------------------------------------------------------------------------------

// A ridge across the world: from tile row 10 (z 1280 units) the ground
// rises 40 units a tile (128 units) to 600 units at row 25, stays there to
// row 30 and falls again.
constexpr int32_t kRidgeTop = 600, kRidgeEndZ = 31 * 128;
// One step in a height byte is 4 units: row 25 gets 10 * 15 = 150, which is 600 units. After row
// 30 it drops 25 a row, so row 31 is at 500 units and row 36 is back at 0.
void raise_ridge(std::vector<uint8_t>& h) {
    for (uint32_t j = 10; j <= 36; j++) {
        uint32_t v = j <= 25 ? 10 * (j - 10) : j <= 30 ? 150 : 150 - 25 * (j - 30);
        // Rows run along z and columns along x; filling whole rows leaves no way around the ridge.
        for (uint32_t i = 0; i < TERRAIN_SIZE; i++) h[j * TERRAIN_SIZE + i] = (uint8_t)v;
    }
}

TEST_F(AiSteps, GroundAvoidanceReactsAtMost16FramesAfterTheRidgeComesIntoTheWay) {
    raise_ridge(heights);
    use_heights();
    // The check runs on a beat of the aircraft's own counter, so the start is varied over 0, 3, 6,
    // 9, 12 and 15 to meet the ridge at different points of the beat.
    for (uint32_t phase = 0; phase < 16; phase += 3) {
        DcbAi* a = aircraft(1, 1000, 300, 0);
        a->frame_counter = phase;
        int first_blocked = -1, acted = -1;
        for (int f = 0; f < 3000 && acted < 0; f++) {
            // The point 200 frames ahead on the present course. The sight line is tested before
            // Ai_CheckGround and before the move, so both judge the same position, and acting in
            // the very frame of blocking counts as a delay of 0.
            int32_t ahead[3];
            for (int i = 0; i < 3; i++)
                ahead[i] = a->position[i] + (int32_t)((int64_t)fx_Mul(a->direction[i], a->speed) * 200);
            if (first_blocked < 0 && Target_SegmentBlocked(a, ahead)) first_blocked = f;
            if (Ai_CheckGround(a)) acted = f;
            a->frame_counter++;
            Object_Advance(a);
        }
        ASSERT_GE(first_blocked, 0) << "phase " << phase;
        // Acting earlier than the sight line is blocked would be a false alarm.
        ASSERT_GE(acted, first_blocked) << "phase " << phase;
        EXPECT_LT(acted - first_blocked, 16) << "phase " << phase;
        EXPECT_EQ(a->ai_state, AI_STATE_AVOIDING_GROUND);
        EXPECT_EQ(a->saved_state, AI_STATE_WAYPOINT);
        EXPECT_EQ(a->ai_pending, Bc_ProgramStart(BC_AVOID));
        // Already avoiding: no second take-over.
        a->frame_counter = 32;
        EXPECT_FALSE(Ai_CheckGround(a));
        // This loop does not rebuild the scene, so the aircraft is taken out of the active list
        // before the next one flies the same path.
        Dcb_Unlink(&Server.pools.active, a);
        Rel_Release(a);
    }
}

TEST_F(AiSteps, AFlightHeadingAtARidgeClimbsUntil80UnitsAboveItsHighestCorner) {
    raise_ridge(heights);
    use_heights();
    DcbAi* a = aircraft(1, 1000, 300, 0);
    std::vector<uint8_t> list(2 * MISSION_WAYPOINT_SIZE);
    // Beyond the ridge but at only 300 units, so following the route alone would lead into ground
    // that rises to 600.
    put_waypoint(&list[0], 1000, 300, 12000, 0, 0);
    put_waypoint(&list[MISSION_WAYPOINT_SIZE], 1000, 300, 13000, 2, 0);
    a->waypoints = list.data();
    a->waypoint_count = 2;
    a->think = Bc_Think;
    a->ai_program = Bc_ProgramStart(BC_ROUTE);
    // The aircraft is its group's leader, as one flying a route should be.
    Game.objects_by_id[a->group] = a;
    int avoidances = 0;
    uint8_t state = a->ai_state;
    int32_t best_above = INT32_MIN;  // the most height above the corners in this avoidance
    for (int f = 0; f < 6000 && a->position[2] < U(kRidgeEndZ); f++) {
        Bc_Think(a);
        // Measured from the highest corner of the tile rather than from the ground right below,
        // because that is the height the climb is judged by.
        int32_t above = a->position[1] - Terrain_GetMaxCornerHeight(a->position);
        ASSERT_GT(a->position[1], Terrain_GetHeight(a->position)) << "flew into the ground at frame " << f;
        if (a->ai_state == AI_STATE_AVOIDING_GROUND) {
            // Each avoidance is judged by its own climb: height gained in an earlier one must not
            // excuse breaking off the next too soon.
            if (state != AI_STATE_AVOIDING_GROUND) avoidances++, best_above = INT32_MIN;
            best_above = std::max(best_above, above);
        }
        // Back on the route only after climbing to 80 units above the
        // highest corner of the ground below.
        if (state == AI_STATE_AVOIDING_GROUND && a->ai_state == AI_STATE_WAYPOINT) {
            EXPECT_GE(best_above, U(80)) << "frame " << f;
        }
        // Holds the state of the previous frame, which is how the start and the end of an
        // avoidance are recognised above.
        state = a->ai_state;
    }
    // Without this the test could pass without an avoidance ever having run.
    EXPECT_GE(avoidances, 1);
    EXPECT_GE(a->position[2], U(kRidgeEndZ)) << "never crossed the ridge";
    // The loop ends at row 31, where the ground has already fallen to 500 units, so this is the
    // height of the ridge at that point.
    EXPECT_GT(a->position[1], U(kRidgeTop) - U(100));
}

}  // namespace
