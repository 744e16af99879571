// The arctangent and the altitude curve against double-precision references.
#include "engine/math/atan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/math/fixed.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(MathAtanTable, EntriesAreTheFlooredArctangent) {
    for (int i = 0; i < 4096; i++) {
        EXPECT_EQ(AtanTable[i], (uint16_t)std::floor(std::atan(i / 4096.0) * 65536 / kPi)) << i;
    }
    EXPECT_EQ(AtanTable[4096], 16381);
}

TEST(MathAtan2, ExactDirections) {
    struct Case {
        int32_t a, b, angle;
    } cases[] = {
        {0, 0, 0},
        {0, -100, 0},
        {-100, 0, 0x800000},
        {0, 100, 0x1000000},
        {100, 0, 0x1800000},
        {-5, -5, (0x8000 - 16381) << 8},  // a hair above an eighth of a turn
        {1, -1000000, 0},                 // never a whole turn
        {-1, -4096, 5 << 8},              // ratio 1/4096: table entry 1
        {1, -4096, 0x2000000 - (5 << 8)}, // the same mirrored below zero
        {INT32_MIN, 0, 0x800000},         // magnitudes of INT32_MIN
        {0, INT32_MIN, 0},
        {INT32_MIN, INT32_MIN, (0x8000 - 16381) << 8},
        {INT32_MAX, INT32_MIN, (0x20000 - 16381) << 8},  // ratio just under 1: entry 4095
        // The diagonals: the table's last entry away from the axis each
        // case measures from.
        {-9, 9, (0x8000 + 16381) << 8},
        {9, 9, (0x10000 + 16381) << 8},
        {9, -9, (0x20000 - 16381) << 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Math_Atan2(c.a, c.b), c.angle) << c.a << ", " << c.b;
    }
}

// The angle for which -a and -b point along its sine and cosine, in units of
// 0x2000000 per turn, 0 .. one turn.
double reference_atan2(double a, double b) {
    double t = std::atan2(-a, -b);
    if (t < 0) t += 2 * kPi;
    return t * 0x2000000 / (2 * kPi);
}

TEST(MathAtan2, FollowsTheTrueAngleInEveryOctant) {
    // The table's step of 1/4096 in the ratio and its floor keep the error
    // below 6.1 table units (1560 angle units).
    const int32_t mags[] = {1, 2, 3, 7, 100, 4095, 4096, 4097, 65536, 123457, 1000000, 0x7FFFFFFF};
    for (int32_t p : mags) {
        for (int32_t q : mags) {
            for (int sa : {-1, 1}) {
                for (int sb : {-1, 1}) {
                    int32_t a = sa * p, b = sb * q;
                    int32_t got = Math_Atan2(a, b);
                    SCOPED_TRACE(testing::Message() << a << ", " << b);
                    ASSERT_GE(got, 0);
                    ASSERT_LE(got, 0x1FFFFFF);
                    double want = reference_atan2(a, b);
                    double err = std::fabs(got - want);
                    if (err > 0x1000000) err = 0x2000000 - err;  // across zero
                    EXPECT_LE(err, 1560.0);
                }
            }
        }
    }
    // A sweep round the circle at radius 1.0.
    for (int step = 0; step < 4096; step++) {
        double t = 2 * kPi * step / 4096;
        int32_t a = (int32_t)std::lround(-65536 * std::sin(t)), b = (int32_t)std::lround(-65536 * std::cos(t));
        double want = reference_atan2(a, b);
        double err = std::fabs(Math_Atan2(a, b) - want);
        if (err > 0x1000000) err = 0x2000000 - err;
        EXPECT_LE(err, 1600.0) << step;  // and the rounding of a and b
    }
}

// The curve in double precision from its five points.
double reference_curve(double h) {
    const double alt[] = {0, 25000, 50000, 75000, 100000};
    const double val[] = {0.0015, 0.002333, 0.003892, 0.0065, 0.011375};
    if (h <= 0) return val[0];
    if (h >= 100000) return val[4];
    int s = 0;
    while (h > alt[s + 1]) s++;
    double f = (h - alt[s]) / 25000;
    return val[s] * (1 - f) + val[s + 1] * f;
}

TEST(MathAltitudeCurve, PiecewiseLinearThroughItsPoints) {
    EXPECT_FLOAT_EQ(Math_AltitudeCurve(12500), 0.0019165f);
    EXPECT_EQ(Math_AltitudeCurve(150000), 0.011375f);
    EXPECT_EQ(Math_AltitudeCurve(100000), 0.011375f);
    EXPECT_EQ(Math_AltitudeCurve(0), 0.0015f);
    EXPECT_EQ(Math_AltitudeCurve(-5000), 0.0015f);
    EXPECT_EQ(Math_AltitudeCurve(25000), 0.002333f);  // a boundary: the end of the lower segment
    EXPECT_EQ(Math_AltitudeCurve(75000), 0.0065f);
    const float heights[] = {1, 999.5f, 24999, 25001, 37500, 49999.9f, 62000, 74000, 88888, 99999};
    for (float h : heights) {
        EXPECT_NEAR(Math_AltitudeCurve(h) / reference_curve(h), 1.0, 2e-6) << h;
    }
}

TEST(MathAltitudeCurve, DivideScalesBySingleFactorsAndRounds) {
    // x = value * 1.52587e-5 and h = altitude4096 * 0.000244140596: the
    // factors are a little below 1/65536 and 1/4096.
    struct Case {
        int32_t value, altitude4096;
    } cases[] = {
        {65536, 0},
        {65536, 12500 * 4096},
        {-65536, 12500 * 4096},
        {1, 0},
        {100, 100000 * 4096},
        {0x123456, 30000 * 4096},
        {-0x7654, 99999 * 4096},
        {655360, 500000 * 4096},  // above the last point
    };
    for (const Case& c : cases) {
        double x = c.value * 1.52587e-5, h = c.altitude4096 * 0.000244140596;
        double want = x / reference_curve(h) * 65536;
        int32_t got = Math_AltitudeCurveDivide(c.value, c.altitude4096);
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.altitude4096);
        EXPECT_NEAR(got, want, std::fabs(want) * 1e-6 + 0.5);
    }
    EXPECT_EQ(Math_AltitudeCurveDivide(0, 5000 * 4096), 0);
    // 1.0 at sea level is about 666.66 in 16.16; the exact 1/65536 would
    // give 43690667, the game's factor 43690412.
    EXPECT_NEAR(Math_AltitudeCurveDivide(65536, 0), 43690412, 50);
}

TEST(MathAltitudeCurve, DivideSaturatesOutsideTheRange) {
    EXPECT_EQ(Math_AltitudeCurveDivide(INT32_MAX, 0), INT32_MAX);
    EXPECT_EQ(Math_AltitudeCurveDivide(INT32_MIN, 0), INT32_MIN);
    EXPECT_EQ(Math_AltitudeCurveDivide(0x7FFFFFF, 0), INT32_MAX);
}

}  // namespace
