// 16.16 fixed-point and 25-bit angle helpers.
//
// The game's arithmetic wraps at 32 bits and takes its products in 64 bits.
// Signed overflow is undefined in C++, so every wrapping step goes through
// uint32_t here, and right shifts of negative values are arithmetic (floor).
#pragma once

#include <cstdint>

// One turn in angle units, and the mask every routine applies to an angle.
constexpr int32_t kAngleTurn = 0x2000000;
constexpr uint32_t kAngleMask = 0x1FFFFFF;
constexpr int32_t kAngleQuarter = 0x800000;

// 32-bit wrapping add, subtract and negate.
constexpr int32_t fx_Add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
constexpr int32_t fx_Sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
constexpr int32_t fx_Neg(int32_t a) { return (int32_t)(0u - (uint32_t)a); }

// Truncates a 64-bit value to its low 32 bits.
constexpr int32_t fx_Wrap(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

// floor(a * b / 65536): the 64-bit product shifted right by 16, the result
// wrapped to 32 bits.
constexpr int32_t fx_Mul(int32_t a, int32_t b) { return fx_Wrap(((int64_t)a * b) >> 16); }

// floor(a * b / 65536) kept in 64 bits, for sums that wrap only at the end.
constexpr int64_t fx_Mul64(int32_t a, int32_t b) { return ((int64_t)a * b) >> 16; }

// (a * 65536) / b, a 64-bit dividend and a quotient truncated toward zero,
// wrapped to 32 bits. A zero divisor gives 0 instead of a fault.
constexpr int32_t fx_Div(int32_t a, int32_t b) {
    return b == 0 ? 0 : fx_Wrap(((int64_t)a * 65536) / b);
}

// Absolute value as an unsigned number, so that INT32_MIN has one.
constexpr uint32_t fx_Abs(int32_t a) { return a < 0 ? 0u - (uint32_t)a : (uint32_t)a; }

// The signed difference a - b of two angles, in -0x1000000 .. 0xFFFFFF:
// ((a << 7) - (b << 7)) >> 7.
constexpr int32_t fx_AngleDiff(int32_t a, int32_t b) {
    return (int32_t)(((uint32_t)a << 7) - ((uint32_t)b << 7)) >> 7;
}

// Rounds to the nearest integer, ties to even, whatever the floating-point
// unit's rounding mode. |v| must stay below 2^62.
constexpr int64_t fx_RoundEven(double v) {
    int64_t t = (int64_t)v;  // toward zero
    double frac = v - (double)t;  // exact
    if (frac > 0.5 || (frac == 0.5 && (t & 1) != 0)) t++;
    else if (frac < -0.5 || (frac == -0.5 && (t & 1) != 0)) t--;
    return t;
}
