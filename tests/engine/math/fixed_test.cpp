// Wrapping helpers and the signed difference of two angles.
#include "engine/math/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// The difference a - b taken modulo one turn, as the nearest signed value
// in [-half turn, half turn).
int64_t reference_angle_diff(int64_t a, int64_t b) {
    int64_t d = (a - b) % 0x2000000;
    if (d < 0) d += 0x2000000;
    if (d >= 0x1000000) d -= 0x2000000;
    return d;
}

TEST(FixedAngle, SignedDifferenceWrapsAroundTheTurn) {
    struct Case {
        int32_t a, b;
    } cases[] = {
        {0x100, 0x80},                  // small positive
        {0x80, 0x100},                  // small negative
        {0x10, 0x1FFFFF0},              // across zero: +0x20
        {0x1FFFFF0, 0x10},              // across zero: -0x20
        {0x0FFFFFF, 0},                 // just under half a turn
        {0x1000000, 0},                 // half a turn: -0x1000000
        {0, 0x1000000},
        {0x7FFFFFFF, 0},                // high bits beyond the 25 ignored
        {INT32_MIN, INT32_MAX},
        {-0x800000, 0x800000},          // negative angle: half a turn apart
        {-1, 0x1FFFFFF},                // the same angle written two ways
        {0x2000000 + 5, 3},             // more than one turn
        {0x1234567, 0x0765432},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " - " << c.b);
        EXPECT_EQ(fx_AngleDiff(c.a, c.b), reference_angle_diff(c.a, c.b));
    }
}

TEST(FixedArithmetic, ProductsFloorAndWrapWithoutOverflow) {
    EXPECT_EQ(fx_Mul(-1, 1), -1);                 // floor, not toward zero
    EXPECT_EQ(fx_Mul(0x18000, 0x18000), 0x24000);  // 1.5 * 1.5
    EXPECT_EQ(fx_Mul(-0x18000, 0x18000), -0x24000);
    // 32768.0 * 2.0 = 65536.0 leaves the 16.16 range and wraps.
    EXPECT_EQ(fx_Mul(0x7FFF0000, 0x20000), (int32_t)0xFFFE0000);
    EXPECT_EQ(fx_Add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(fx_Sub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(fx_Neg(INT32_MIN), INT32_MIN);
    EXPECT_EQ(fx_Abs(INT32_MIN), 0x80000000u);
}

TEST(FixedArithmetic, DivisionTruncatesTowardZero) {
    EXPECT_EQ(fx_Div(1, 3), 21845);
    EXPECT_EQ(fx_Div(-1, 3), -21845);
    EXPECT_EQ(fx_Div(0x30000, 0x20000), 0x18000);
    EXPECT_EQ(fx_Div(-0x30000, 0x20000), -0x18000);
    EXPECT_EQ(fx_Div(INT32_MIN, -0x10000), INT32_MIN);  // 32768.0 wraps
    EXPECT_EQ(fx_Div(5, 0), 0);
}

TEST(FixedArithmetic, RoundingGoesToNearestWithTiesToEven) {
    struct Case {
        double v;
        int64_t expected;
    } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {0.4999999, 0}, {0.5000001, 1}, {-0.5000001, -1}, {7.0, 7}, {-7.0, -7},
        {2147483647.5, 2147483648LL}, {-2147483648.5, -2147483648LL},
        {4503599627370495.5, 4503599627370496LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(fx_RoundEven(c.v), c.expected);
        EXPECT_EQ(fx_RoundEven(c.v), (int64_t)std::nearbyint(c.v));  // under the default mode
    }
}

}  // namespace
