// The direction of a 2D offset as an angle, and the altitude curve of the
// flight model.
#pragma once

#include <array>
#include <cstdint>

// Entry i is floor(atan(i / 4096) x 65536 / pi) for i < 4096 (one eighth of
// a turn is 16384 of these units); entry 4096 is 16381.
constexpr int kAtanTableSize = 4097;
extern const std::array<uint16_t, kAtanTableSize> AtanTable;

// The angle (0x2000000 per turn, 0 .. 0x1FFFFFF) for which -a and -b are
// proportional to its sine and cosine: 0 points along -b, a quarter turn
// along -a. (0, 0) gives 0.
int32_t Math_Atan2(int32_t a, int32_t b);

// The curve's value at an altitude, piecewise linear through five points
// 25000 apart, clamped at both ends (single precision).
float Math_AltitudeCurve(float altitude);

// A 16.16 value divided by the curve at altitude4096 / 4096, rounded to a
// 16.16 result (saturated at the ends of the 32-bit range).
int32_t Math_AltitudeCurveDivide(int32_t value, int32_t altitude4096);
