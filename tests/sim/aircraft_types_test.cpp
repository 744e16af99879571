// Aircraft types and formations: the evasion choice by height band and
// skill, the formations' entries, the exact speed words and the programs the
// types start.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/ai_steps.h"
#include "sim/aircraft_types.h"
#include "sim/bytecode.h"

namespace {

// Converts to 16.16 fixed point by scaling with 65536, so Units(375) is 0x1770000. The cast
// truncates toward zero, and the argument has to stay below 32768 in magnitude to fit the int32_t.
// The figures in these tables are whole numbers, so they convert exactly.
constexpr int32_t Units(double u) { return (int32_t)(u * 65536.0); }

// The heights sit on both edges of the middle band. For type 0 at skill 2, 375 units gives 0x12,
// one fixed-point step more gives 0x16, and that mask holds until one step short of 1800, where
// 0x14 starts. Moving either limit or swapping a strict comparison for an inclusive one breaks a
// row here.
TEST(AircraftTypes, EvasionMaskFollowsHeightBandAndSkill) {
    struct Case {
        uint32_t type, skill;
        int32_t height;  // 16.16 above the highest ground corner
        uint16_t mask;
    } cases[] = {
        {0, 2, 0, 0x0012},
        {0, 2, Units(375), 0x0012},           // 375 is still low
        {0, 2, Units(375) + 1, 0x0016},       // just above: the middle band
        {0, 2, Units(1800) - 1, 0x0016},
        {0, 2, Units(1800), 0x0014},          // 1800 is already high
        {0, 2, Units(-50), 0x0012},           // below the corners (a valley)
        {4, 3, Units(375), 0x00F2},
        {4, 3, Units(1000), 0x00FE},
        {4, 3, Units(1800), 0x007C},
        {7, 0, Units(2000), 0x0015},
        {2, 1, Units(375), 0x0043},
        {4, 9, Units(1000), 0x00FE},          // a skill past the table counts as 3
        {12, 0, Units(5000), 0x0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " skill " << c.skill << " height " << c.height);
        EXPECT_EQ(AircraftType_EvasionMask(AircraftTypes[c.type], c.skill, c.height), c.mask);
    }
    // Without a type there is no table to read, so the answer falls back to the plain turn. A
    // caller therefore still gets a mask with one bit to pick.
    EXPECT_EQ(AircraftType_EvasionMask(nullptr, 0, 0), EVADE_BIT_TURN);
    // Types run from 0 to 12, which makes 13 the first index past the table.
    EXPECT_EQ(AircraftType_Get(13), nullptr);
    EXPECT_EQ(AircraftType_Get(12), AircraftTypes[12]);
}

// The low three bits of the random number give a starting bit, and the search climbs from there,
// wrapping from 7 to 0, until it meets a bit set in the mask. With mask 0x12 (bits 1 and 4) a
// start at 5 passes 5, 6, 7 and 0 and ends on 1.
TEST(AircraftTypes, EvasionChoiceTakesTheNextAllowedBitUpward) {
    struct Case {
        uint32_t type, skill;
        int32_t height;
        uint32_t random;
        int bit;
    } cases[] = {
        {0, 2, Units(375), 1, 1},     // 0x12: bit 1 allowed
        {0, 2, Units(375), 2, 4},     // bit 2 not: the next upward, 4
        {0, 2, Units(375), 5, 1},     // 5..7 not allowed: wraps to 0, on to 1
        {0, 2, Units(376), 2, 2},     // the middle band allows the dive turn
        {0, 2, Units(1800), 2, 2},
        {0, 2, Units(1800), 3, 4},
        {4, 3, Units(100), 0, 1},     // 0xF2
        {4, 3, Units(100), 2, 4},
        {4, 3, Units(100), 7, 7},
        {4, 3, Units(1800), 7, 2},    // 0x7C: 7 wraps to 0, 1 and on to 2
        {9, 0, Units(900), 6, 0},     // bombers only turn
        {3, 0, Units(375), 0x7F, 0},  // only the low three bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " skill " << c.skill << " height " << c.height
                                        << " random " << c.random);
        // The mask comes from the real type table, so a changed table entry can fail this test
        // even when the picking is right.
        uint16_t mask = AircraftType_EvasionMask(AircraftTypes[c.type], c.skill, c.height);
        // The cast to eight bits loses nothing, because the table test below requires the upper
        // byte of each mask to be zero.
        EXPECT_EQ(Ai_PickEvasion((uint8_t)mask, c.random), c.bit);
    }
}

TEST(AircraftTypes, SpeedWordsAreTheExactOnesAndRoundToTheirFigures) {
    struct Case {
        int32_t top, takeoff, cruise, corner;
        double top_f, takeoff_f, cruise_f, corner_f;
    } cases[] = {
        {0x21CA0, 0x5E9C, 0x18132, 0xC42C, 2.1118, 0.3696, 1.5047, 0.7663},
        {0x18132, 0x6F81, 0x136DC, 0xDB9C, 1.5047, 0.4356, 1.2143, 0.8578},
        {0x187F4, 0x6C20, 0x136DC, 0xDB9C, 1.5311, 0.4224, 1.2143, 0.8578},
        {0x19217, 0x6C20, 0x13D9E, 0xDB9C, 1.5707, 0.4224, 1.2407, 0.8578},
        {0x19578, 0x5E9C, 0x14B22, 0x10000, 1.5839, 0.3696, 1.2935, 1.0},
        {0x1662A, 0x655E, 0x136DC, 0x10000, 1.3991, 0.3960, 1.2143, 1.0},
        {0x16CEC, 0x655E, 0x13D9E, 0xDCC8, 1.4255, 0.3960, 1.2407, 0.8624},
        {0x17A70, 0x5E9C, 0x14460, 0xDB9C, 1.4783, 0.3696, 1.2671, 0.8578},
        {0x11BD4, 0x655E, 0x100CC, 0xC000, 1.1087, 0.3960, 1.0031, 0.75},
        {0x12958, 0x655E, 0x100CC, 0xC000, 1.1615, 0.3960, 1.0031, 0.75},
        {0x8728, 0x9C40, 0x8066, 0xC000, 0.5280, 0.6104, 0.5016, 0.75},
        {0x14460, 0x9C40, 0x12958, 0xC000, 1.2671, 0.6104, 1.1615, 0.75},
        {0x72E2, 0x9C40, 0x655E, 0xC000, 0.4488, 0.6104, 0.3960, 0.75},
    };
    // The loop uses the type number as the index into the rows, so the table needs one row for
    // each type, in type order.
    static_assert(sizeof cases / sizeof cases[0] == AIRCRAFT_TYPES);
    // A figure rounded to four decimals may be off by up to 0.00005. The tolerance of 0.00006
    // admits that and still catches a figure whose last digit is wrong: 0x5E9C is 24220, and 24220
    // / 65536 is 0.36957, which passes as 0.3696.
    auto near = [](int32_t word, double figure) { return std::fabs(word / 65536.0 - figure) < 0.00006; };
    for (uint32_t t = 0; t < AIRCRAFT_TYPES; t++) {
        SCOPED_TRACE(t);
        const Case& c = cases[t];
        const AircraftType* type = AircraftTypes[t];
        EXPECT_EQ(type->top_speed, c.top);
        EXPECT_EQ(type->takeoff_speed, c.takeoff);
        EXPECT_EQ(type->cruise_speed, c.cruise);
        EXPECT_EQ(type->corner_speed, c.corner);
        EXPECT_TRUE(near(c.top, c.top_f) && near(c.takeoff, c.takeoff_f) && near(c.cruise, c.cruise_f) &&
                    near(c.corner, c.corner_f));
        // Take-off comes before cruise, cruise before top speed, except for
        // the vertical types, which lift off and hover.
        if (t < 10) {
            // Types 10 and 12 would fail this check, as their take-off word 0x9C40 lies above
            // their cruise words 0x8066 and 0x655E.
            EXPECT_LT(type->takeoff_speed, type->cruise_speed);
        }
        // This order holds for the vertical types too; type 12 has the closest pair among them,
        // 0x655E against 0x72E2.
        EXPECT_LT(type->cruise_speed, type->top_speed);
    }
}

TEST(AircraftTypes, ProgramsCategoriesAndHitPointsByType) {
    for (uint32_t t = 0; t < AIRCRAFT_TYPES; t++) {
        SCOPED_TRACE(t);
        const AircraftType* type = AircraftTypes[t];
        EXPECT_EQ(type->start_program, t >= 10 ? BC_VLIFTOFF : BC_TAXI);
        EXPECT_EQ(type->route_program, (uint32_t)BC_ROUTE);
        EXPECT_EQ(type->attack_program, t == 9 ? BC_BOMBRUN : BC_ATTACK);
        // A start of 0 means there is no such program, so this ties the type table to names the
        // built-in image really defines.
        EXPECT_NE(Bc_ProgramStart(type->start_program), 0u);
        uint8_t category = t == 9 ? AIRCRAFT_BOMBER : (t == 8 || t == 12) ? AIRCRAFT_UNARMED : AIRCRAFT_FIGHTER;
        EXPECT_EQ(type->category, category);
        EXPECT_EQ(type->hit_points, t == 0 ? 4096 : t >= 10 ? 400 : 512);
        EXPECT_EQ(type->pause, t < 8 ? 120 : 320);
        // The masks are nested by height band and then by skill, and the two loops visit every
        // cell, including those the mask test above does not sample.
        for (const auto& band : type->evasion)
            for (uint16_t w : band) {
                // An empty mask would leave the upward search of Ai_PickEvasion without a bit to
                // stop at.
                EXPECT_NE(w, 0);
                // Just eight manoeuvres exist, one for each of bits 0 to 7, so a higher bit would
                // name nothing.
                EXPECT_EQ(w & ~0xFF, 0);
            }
    }
}

// Wingmen are numbered from 1 while the entries are stored from 0, so wingman k uses entry k - 1.
// Number 0 is the leader, and a number above the count gets null instead of a neighbouring
// formation's entry.
TEST(Formations, EntryCountsLimitTheFlights) {
    const uint32_t counts[FORMATIONS] = {4, 4, 5, 8, 8, 3, 3, 5};
    for (uint32_t f = 0; f < FORMATIONS; f++) {
        SCOPED_TRACE(f);
        EXPECT_EQ(Formations[f].count, counts[f]);
        EXPECT_EQ(Formation_Capacity(f), counts[f]);
        EXPECT_EQ(Formation_Entry(f, 0), nullptr) << "the leader has no entry";
        EXPECT_EQ(Formation_Entry(f, 1), &Formations[f].entries[0]);
        EXPECT_EQ(Formation_Entry(f, counts[f]), &Formations[f].entries[counts[f] - 1]);
        EXPECT_EQ(Formation_Entry(f, counts[f] + 1), nullptr);
        EXPECT_EQ(Formation_Entry(f, 200), nullptr);
    }
    // An index just past the last formation gives a capacity of 0 and no entry, so the two
    // functions agree that nobody can fly in it.
    EXPECT_EQ(Formation_Capacity(FORMATIONS), 0u);
    EXPECT_EQ(Formation_Entry(FORMATIONS, 1), nullptr);
}

TEST(Formations, EntriesAreUnitsAndBreakPitchesAsRawWords) {
    struct Case {
        uint32_t formation, wingman;
        FormationEntry e;
    } cases[] = {
        {0, 2, {Units(-20), 0, Units(-16), Units(20)}},
        {1, 4, {Units(80), 0, Units(-64), Units(20)}},
        {2, 1, {Units(50), 0, Units(2), 0}},
        {3, 8, {Units(-50), 0, Units(-70), Units(-15)}},
        {4, 6, {Units(60), 0, Units(40), Units(15)}},
        {5, 1, {0, 0, Units(50), 0}},
        {6, 1, {0, 0, Units(-50), 0}},
        {7, 5, {0, 0, Units(-500), Units(10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "formation " << c.formation << " wingman " << c.wingman);
        const FormationEntry* e = Formation_Entry(c.formation, c.wingman);
        // The lines below read through the pointer, so a missing entry has to end the test here.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->x, c.e.x);
        EXPECT_EQ(e->y, c.e.y);
        EXPECT_EQ(e->z, c.e.z);
        EXPECT_EQ(e->pitch_offset, c.e.pitch_offset);
    }
    // 20 is the raw word added to a 25-bit pitch (about 14 degrees up).
    EXPECT_EQ(Formation_Entry(0, 1)->pitch_offset, 0x140000);
    EXPECT_EQ(FormationEscort.x, Units(64));
    EXPECT_EQ(FormationEscort.y, Units(16));
    EXPECT_EQ(FormationEscort.z, Units(-64));
    EXPECT_EQ(FormationEscort.pitch_offset, 0);
    // No wingman sits on its leader.
    for (uint32_t f = 0; f < FORMATIONS; f++)
        for (uint32_t k = 0; k < Formations[f].count; k++) {
            const FormationEntry& e = Formations[f].entries[k];
            // Height is left out on purpose of the rule: x and z decide alone, so an entry
            // directly above or below its leader fails as well. One of the two is enough, as with
            // formation 5, whose first wingman has x 0 and z 50.
            EXPECT_TRUE(e.x != 0 || e.z != 0) << f << " " << k;
        }
}

}  // namespace
