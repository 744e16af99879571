// Sine table, rotations, lengths, normals, projection and attitude angles.
#include "engine/math/math3d.h"

#include <array>
#include <cmath>

#include "engine/math/atan.h"
#include "engine/math/fixed.h"
#include "engine/system/app.h"
#include "render/render.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInv65536 = 1.0 / 65536.0;

// sin x for 0 <= x <= pi/2 by its series; far more exact than the table's
// truncation needs (no entry lies within 1e-3 of an integer).
constexpr double series_sin(double x) {
    double term = x, sum = x;
    for (int n = 1; n < 16; n++) {
        term *= -x * x / (double)((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// Entry i is sin(2 pi i / 512) x 65536 truncated toward zero, magnitudes
// capped at 65535. The first quarter is computed and mirrored; entry 192
// (and its copy one turn on) is one unit above its mirror, entry 64.
constexpr std::array<int32_t, kSineTableSize> make_sine_table() {
    std::array<int32_t, kSineTableSize> t{};
    for (int i = 0; i <= 128; i++) {
        double s = series_sin(2.0 * kPi * i / 512.0) * 65536.0;
        int32_t v = (int32_t)s;
        t[i] = v > 65535 ? 65535 : v;
    }
    for (int i = 129; i <= 256; i++) t[i] = t[256 - i];
    for (int i = 257; i < 512; i++) t[i] = -t[i - 256];
    for (int i = 512; i < kSineTableSize; i++) t[i] = t[i - 512];
    t[192] += 1;
    t[192 + 512] += 1;
    return t;
}

constexpr std::array<int32_t, kSineTableSize> kSine = make_sine_table();
static_assert(kSine[0] == 0 && kSine[1] == 804 && kSine[64] == 46340 && kSine[128] == 65535);
static_assert(kSine[192] == 46341 && kSine[256] == 0 && kSine[384] == -65535);
static_assert(kSine[640] == 65535 && kSine[768] == 0);

// Interpolates between entries k and k + 1 with the 16-bit fraction f.
inline int32_t lerp_entry(uint32_t k, uint32_t f) {
    int32_t s0 = SineTable[k];
    int32_t s1 = SineTable[k + 1];
    return s0 + (int32_t)(((int64_t)(s1 - s0) * f) >> 16);
}

// The current rotation: the last set given to Math_SetRotation.
SinCosSet g_rotation = {0, 65536, 0, 65536, 0, 65536};

// round(n / 65536), ties to even, for an exact 64-bit n: the value a
// double-precision product of the 16.16 factors scaled by 1/65536 gets
// under round-to-nearest, without depending on the unit's rounding mode.
inline int32_t round_shift16(int64_t n) {
    int64_t q = n >> 16;
    int64_t r = n & 0xFFFF;
    q += (r > 0x8000) | ((r == 0x8000) & q);
    return fx_Wrap(q);
}

inline int32_t round_to_i32(double v) { return fx_Wrap(fx_RoundEven(v)); }

}  // namespace

// Computed by the compiler: the table is constant data.
constinit const std::array<int32_t, kSineTableSize> SineTable = kSine;

int32_t Math_Sin(int32_t angle) {
    uint32_t a = (uint32_t)angle & kAngleMask;
    return lerp_entry(a >> 16, a & 0xFFFF);
}

void Math_SinCos3(int32_t a, int32_t b, int32_t c, SinCosSet* out) {
    uint32_t ua = (uint32_t)a & kAngleMask, ub = (uint32_t)b & kAngleMask, uc = (uint32_t)c & kAngleMask;
    out->sin_a = lerp_entry(ua >> 16, ua & 0xFFFF);
    out->cos_a = lerp_entry((ua >> 16) + 128, ua & 0xFFFF);
    out->sin_b = lerp_entry(ub >> 16, ub & 0xFFFF);
    out->cos_b = lerp_entry((ub >> 16) + 128, ub & 0xFFFF);
    out->sin_c = lerp_entry(uc >> 16, uc & 0xFFFF);
    out->cos_c = lerp_entry((uc >> 16) + 128, uc & 0xFFFF);
}

void Math_SetRotation(const SinCosSet* set) { g_rotation = *set; }

// The products take 64 bits; each output reads both inputs first, so in and
// out may be the same vector.
void Math_RotateY(const Vec3* in, Vec3* out) {
    int64_t x = in->x, z = in->z, s = g_rotation.sin_a, c = g_rotation.cos_a;
    int32_t nx = round_shift16(x * c + z * s);
    int32_t nz = round_shift16(z * c - x * s);
    out->x = nx;
    out->y = in->y;
    out->z = nz;
}

void Math_RotateX(const Vec3* in, Vec3* out) {
    int64_t y = in->y, z = in->z, s = g_rotation.sin_b, c = g_rotation.cos_b;
    int32_t nz = round_shift16(z * c - y * s);
    int32_t ny = round_shift16(y * c + z * s);
    out->x = in->x;
    out->y = ny;
    out->z = nz;
}

void Math_RotateZ(const Vec3* in, Vec3* out) {
    int64_t x = in->x, y = in->y, s = g_rotation.sin_c, c = g_rotation.cos_c;
    int32_t nx = round_shift16(x * c - y * s);
    int32_t ny = round_shift16(y * c + x * s);
    out->x = nx;
    out->y = ny;
    out->z = in->z;
}

int32_t Math_Length(const Vec3* v) {
    double x = v->x * kInv65536, y = v->y * kInv65536, z = v->z * kInv65536;
    double sum = x * x + y * y + z * z;
    return round_to_i32(std::sqrt(sum) * 65536.0);
}

int32_t Math_FastLength(const Vec3* v) {
    uint32_t ax = fx_Abs(v->x), ay = fx_Abs(v->y), az = fx_Abs(v->z);
    uint64_t m, o;
    if (ax >= ay && ax >= az) m = ax, o = (uint64_t)ay + az;
    else if (ay >= az) m = ay, o = (uint64_t)ax + az;
    else m = az, o = (uint64_t)ax + ay;
    int32_t len = fx_Wrap((int64_t)(m + ((o * 0x5000) >> 16)));
    return len == 0 ? 1 : len;
}

void Math_FastNormalize(Vec3* v) {
    int32_t len = Math_FastLength(v);
    v->x = fx_Div(v->x, len);
    v->y = fx_Div(v->y, len);
    v->z = fx_Div(v->z, len);
}

void Math_Normalize(Vec3* v) {
    int32_t len = Math_Length(v);
    if (len == 0) return;  // the zero vector
    v->x = fx_Div(v->x, len);
    v->y = fx_Div(v->y, len);
    v->z = fx_Div(v->z, len);
}

int32_t Math_Dot(const Vec3* a, const Vec3* b) {
    return fx_Add(fx_Add(fx_Mul(a->x, b->x), fx_Mul(a->y, b->y)), fx_Mul(a->z, b->z));
}

void Math_TriangleNormal(const Vec3* p0, const Vec3* p1, const Vec3* p2, Vec3* out) {
    Vec3 e1 = {fx_Sub(p0->x, p1->x), fx_Sub(p0->y, p1->y), fx_Sub(p0->z, p1->z)};
    Vec3 e2 = {fx_Sub(p0->x, p2->x), fx_Sub(p0->y, p2->y), fx_Sub(p0->z, p2->z)};
    Math_FastNormalize(&e1);
    Math_FastNormalize(&e2);
    out->x = fx_Sub(fx_Mul(e1.y, e2.z), fx_Mul(e1.z, e2.y));
    out->y = fx_Sub(fx_Mul(e1.z, e2.x), fx_Mul(e1.x, e2.z));
    out->z = fx_Sub(fx_Mul(e1.x, e2.y), fx_Mul(e1.y, e2.x));
}

void Math_Project(const Vec3* v, ScreenPoint* out) {
    int32_t z = v->z;
    if (z < Render.near_z) z = Render.near_z;
    // Before the first viewport set-up the near distance is 0: never divide
    // by zero or project from behind the eye.
    if (z < 1) z = 1;
    int64_t k = ((int64_t)Viewport.focal * 4294967296LL) / z;
    // Wrapping 64-bit products: exact for every point in the data's range.
    int64_t px = (int64_t)((uint64_t)(int64_t)v->x * (uint64_t)k) >> 25;
    int64_t py = (int64_t)((uint64_t)(-(int64_t)v->y) * (uint64_t)k) >> 25;
    out->x = fx_Add(fx_Wrap(px), Viewport.centre_x);
    out->y = fx_Add(fx_Wrap(py), Viewport.centre_y);
}

void Math_AnglesFromVectors(Vec3* f, Vec3* u, std::span<int32_t, 3> angles) {
    int32_t yaw = Math_Atan2(fx_Neg(f->x), fx_Neg(f->z));
    int32_t s = Math_Sin(fx_Neg(yaw));
    int32_t c = Math_Sin(fx_Add(fx_Neg(yaw), kAngleQuarter));
    int32_t ux = u->x;
    u->x = fx_Add(fx_Mul(c, u->x), fx_Mul(s, u->z));
    u->z = fx_Sub(fx_Mul(c, u->z), fx_Mul(s, ux));
    f->z = fx_Sub(fx_Mul(c, f->z), fx_Mul(s, f->x));

    int32_t pitch = Math_Atan2(fx_Neg(f->y), fx_Neg(f->z));
    s = Math_Sin(pitch);
    c = Math_Sin(fx_Add(pitch, kAngleQuarter));
    u->y = fx_Sub(fx_Mul(c, u->y), fx_Mul(s, u->z));

    int32_t roll = Math_Atan2(u->x, fx_Neg(u->y));
    angles[0] = (int32_t)((uint32_t)yaw & kAngleMask);
    angles[1] = (int32_t)((uint32_t)pitch & kAngleMask);
    angles[2] = (int32_t)((uint32_t)roll & kAngleMask);
}

void Math_SetRotationAngles(int32_t yaw, int32_t pitch, int32_t roll) {
    SinCosSet set;
    Math_SinCos3(yaw, pitch, roll, &set);
    Math_SetRotation(&set);
}

void Math_TurnZxy(Vec3* v) {
    Math_RotateZ(v, v);
    Math_RotateX(v, v);
    Math_RotateY(v, v);
}

void Math_TurnYxz(Vec3* v) {
    Math_RotateY(v, v);
    Math_RotateX(v, v);
    Math_RotateZ(v, v);
}
