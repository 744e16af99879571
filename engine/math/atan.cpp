// Arctangent by octant and table, and the altitude curve.
#include "engine/math/atan.h"

#include "engine/math/fixed.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// atan x for 0 <= x <= 1: reduced to |t| <= tan(pi/8) and summed as a
// series, far more exact than the table's floor needs.
constexpr double series_atan(double x) {
    double base = 0;
    if (x > 0.41421356237309503) {
        base = kPi / 4;
        x = (x - 1) / (x + 1);
    }
    double x2 = x * x, term = x, sum = x;
    for (int n = 1; n < 30; n++) {
        term *= -x2;
        sum += term / (2 * n + 1);
    }
    return base + sum;
}

constexpr std::array<uint16_t, kAtanTableSize> make_atan_table() {
    std::array<uint16_t, kAtanTableSize> t{};
    for (int i = 0; i < 4096; i++) t[i] = (uint16_t)(series_atan(i / 4096.0) * 65536.0 / kPi);
    t[4096] = 16381;
    return t;
}

constexpr std::array<uint16_t, kAtanTableSize> kAtan = make_atan_table();
static_assert(kAtan[0] == 0 && kAtan[1] == 5 && kAtan[4095] == 16381);

// T(small / large) for small <= large, large > 0.
inline int32_t ratio_angle(uint32_t small, uint32_t large) {
    return kAtan[((uint64_t)small << 12) / large];
}

struct CurvePoint {
    float altitude, value;
};
constexpr CurvePoint kCurve[5] = {
    {0.0f, 0.0015f}, {25000.0f, 0.002333f}, {50000.0f, 0.003892f}, {75000.0f, 0.0065f}, {100000.0f, 0.011375f},
};

}  // namespace

constinit const std::array<uint16_t, kAtanTableSize> AtanTable = kAtan;

int32_t Math_Atan2(int32_t a, int32_t b) {
    if (a == 0 && b == 0) return 0;
    uint32_t ua = fx_Abs(a), ub = fx_Abs(b);
    int32_t r;  // in table units, 0x20000 per turn
    if (a <= 0) {
        if (b <= 0) r = ua < ub ? ratio_angle(ua, ub) : 0x8000 - ratio_angle(ub, ua);
        else r = ua < ub ? 0x10000 - ratio_angle(ua, ub) : 0x8000 + ratio_angle(ub, ua);
    } else if (b < 0) {
        if (ua <= ub) {
            int32_t t = ratio_angle(ua, ub);
            r = t == 0 ? 0 : 0x20000 - t;
        } else {
            r = 0x18000 + ratio_angle(ub, ua);
        }
    } else {
        r = ua <= ub ? 0x10000 + ratio_angle(ua, ub) : 0x18000 - ratio_angle(ub, ua);
    }
    return r << 8;
}

float Math_AltitudeCurve(float h) {
    if (h <= kCurve[0].altitude) return kCurve[0].value;
    if (h >= kCurve[4].altitude) return kCurve[4].value;
    int s = 0;
    while (h > kCurve[s + 1].altitude) s++;  // a boundary belongs to the lower segment
    float f = (h - kCurve[s].altitude) * 0.00004f;
    float v = kCurve[s].value * (1.0f - f) + kCurve[s + 1].value * f;
    return v == 0.0f ? 0.00001f : v;
}

int32_t Math_AltitudeCurveDivide(int32_t value, int32_t altitude4096) {
    float x = (float)value * 1.52587e-5f;
    float h = (float)altitude4096 * 0.000244140596f;
    float q = x / Math_AltitudeCurve(h) * 65536.0f;
    // The quotient can leave the 32-bit range for large values near the
    // ground; it saturates rather than wraps.
    if (q >= 2147483648.0f) return INT32_MAX;
    if (q <= -2147483648.0f) return INT32_MIN;
    return (int32_t)fx_RoundEven(q);
}
