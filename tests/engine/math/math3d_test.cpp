// Sine table, rotations, lengths, normals, projection and attitude angles,
// each against a reference computed here in double or exact integers.
#include "engine/math/math3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/math/fixed.h"
#include "engine/system/app.h"
#include "render/render.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnitsPerRadian = 0x2000000 / (2 * kPi);

double radians(int64_t angle) { return (double)angle / kUnitsPerRadian; }

// Round-half-even of n / 65536 for an exact 64-bit n, by integer steps.
int64_t round_div65536(int64_t n) {
    int64_t q = n >= 0 ? n / 65536 : -((-n + 65535) / 65536);  // floor
    int64_t r = n - q * 65536;                                  // 0 .. 65535
    if (r > 32768 || (r == 32768 && (q & 1) != 0)) q++;
    return q;
}

int64_t floor_div(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

TEST(MathSine, TableFollowsTruncatedSineWithinOneUnit) {
    for (int i = 0; i < kSineTableSize; i++) {
        double s = std::sin(2 * kPi * i / 512) * 65536;
        double expected = std::trunc(std::fmax(-65535.0, std::fmin(65535.0, s)));
        SCOPED_TRACE(i);
        EXPECT_LE(std::fabs(SineTable[i] - expected), 1.0);
        EXPECT_EQ(SineTable[i], SineTable[i % 512]) << "the last half turn repeats the first";
    }
    struct Row {
        int i;
        int32_t v;
    } rows[] = {{0, 0},     {1, 804},      {64, 46340}, {128, 65535}, {192, 46341},
                {256, 0},   {384, -65535}, {640, 65535}, {768, 0}};
    for (const Row& r : rows) EXPECT_EQ(SineTable[r.i], r.v) << "row " << r.i;
}

TEST(MathSine, ExactValuesAndWrapAround) {
    struct Case {
        int32_t angle, sine;
    } cases[] = {
        {0, 0}, {0x800000, 65535}, {0x1000000, 0}, {0x1800000, -65535},
        {0x8000, 402},                     // halfway between entries 0 and 1
        {-0x800000, -65535},               // a negative angle wraps
        {0x2000000 + 0x800000, 65535},     // more than a turn wraps
        {(int32_t)0xFE800000, 65535},      // bits above the 25 are ignored
        {0x1FFFFFF, -1},                   // just under a turn: -804 + floor(804 * 65535 / 65536)
        {0x802000, 65534},                 // 65535 + floor(-4 * 0x2000 / 65536): floored, not truncated
    };
    for (const Case& c : cases) EXPECT_EQ(Math_Sin(c.angle), c.sine) << std::hex << c.angle;
    EXPECT_EQ(Math_Sin(-0x800000), Math_Sin(0x1800000));
}

TEST(MathSine, InterpolatedSineFollowsTheTrueSine) {
    // Linear interpolation between 512 steps is within 1.3 units; the
    // table's truncation and the floor add one each.
    for (int64_t angle = -0x2000000; angle < 0x4000000; angle += 0x1357) {
        int32_t a = (int32_t)angle;
        EXPECT_NEAR(Math_Sin(a), std::sin(radians(angle)) * 65536, 3.5) << std::hex << a;
    }
}

TEST(MathSine, SinCos3FillsSineThenCosineForEachAngle) {
    SinCosSet s;
    Math_SinCos3(0, 0x800000, 0x1000000, &s);
    EXPECT_EQ(s.sin_a, 0);
    EXPECT_EQ(s.cos_a, 65535);
    EXPECT_EQ(s.sin_b, 65535);
    EXPECT_EQ(s.cos_b, 0);
    EXPECT_EQ(s.sin_c, 0);
    EXPECT_EQ(s.cos_c, -65535);

    const int32_t angles[] = {0x123456, -0x654321, 0x1FFFFFF, 0x7FFFFFFF, 0x3A5C3};
    for (int32_t a : angles) {
        Math_SinCos3(a, a, a, &s);
        EXPECT_EQ(s.sin_a, Math_Sin(a));
        EXPECT_EQ(s.sin_c, Math_Sin(a));
        EXPECT_EQ(s.cos_b, Math_Sin(fx_Add(a, 0x800000))) << std::hex << a;
    }
}

// Exact reference rotations from the integer sine and cosine.
Vec3 reference_rotate(char axis, const SinCosSet& set, Vec3 v) {
    int64_t x = v.x, y = v.y, z = v.z;
    switch (axis) {
    case 'y': {
        int64_t s = set.sin_a, c = set.cos_a;
        return {(int32_t)round_div65536(x * c + z * s), v.y, (int32_t)round_div65536(z * c - x * s)};
    }
    case 'x': {
        int64_t s = set.sin_b, c = set.cos_b;
        return {v.x, (int32_t)round_div65536(y * c + z * s), (int32_t)round_div65536(z * c - y * s)};
    }
    default: {
        int64_t s = set.sin_c, c = set.cos_c;
        return {(int32_t)round_div65536(x * c - y * s), (int32_t)round_div65536(y * c + x * s), v.z};
    }
    }
}

void rotate(char axis, const Vec3* in, Vec3* out) {
    if (axis == 'y') Math_RotateY(in, out);
    else if (axis == 'x') Math_RotateX(in, out);
    else Math_RotateZ(in, out);
}

void expect_vec(const Vec3& got, const Vec3& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

TEST(MathRotate, QuarterTurnAboutY) {
    SinCosSet s;
    Math_SinCos3(0x800000, 0, 0, &s);
    Math_SetRotation(&s);
    Vec3 v = {65536, 7, 0}, out;
    Math_RotateY(&v, &out);
    expect_vec(out, {0, 7, -65535});
}

TEST(MathRotate, EachAxisMatchesTheExactRoundedProduct) {
    const int32_t angles[][3] = {{0x123456, 0x1ABCDEF, 0x0FEDCBA}, {-0x400000, 0x2AAAAA, 0x1555555},
                                 {0x800000, 0x1000000, 0x1800000}, {0x3A5C3, -0x7, 0x1FFFFFF}};
    const Vec3 points[] = {{65536, 0, 0},         {0, 65536, 0},        {0, 0, 65536},
                           {123456789, -98765432, 55555555},          {-1, 1, -1},
                           {0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF},     {INT32_MIN / 2, 12345, -7}};
    for (const auto& a : angles) {
        SinCosSet set;
        Math_SinCos3(a[0], a[1], a[2], &set);
        Math_SetRotation(&set);
        for (const Vec3& p : points) {
            for (char axis : {'y', 'x', 'z'}) {
                SCOPED_TRACE(testing::Message() << axis << " " << std::hex << a[0] << " (" << p.x << ","
                                                << p.y << "," << p.z << ")");
                Vec3 out;
                rotate(axis, &p, &out);
                expect_vec(out, reference_rotate(axis, set, p));
                Vec3 same = p;  // in place
                rotate(axis, &same, &same);
                expect_vec(same, out);
            }
        }
    }
}

TEST(MathRotate, HalfwayResultsRoundToEven) {
    // A set of plain factors: cos 0.5 and sin 0 on every pair, so a value of
    // n gives exactly n / 2.
    SinCosSet half = {0, 32768, 0, 32768, 0, 32768};
    Math_SetRotation(&half);
    struct Case {
        int32_t in, out;
    } cases[] = {{1, 0}, {3, 2}, {5, 2}, {7, 4}, {-1, 0}, {-3, -2}, {-5, -2}, {4, 2}};
    for (const Case& c : cases) {
        Vec3 v = {c.in, c.in, c.in}, out;
        Math_RotateY(&v, &out);
        EXPECT_EQ(out.x, c.out) << c.in;
        EXPECT_EQ(out.z, c.out) << c.in;
        Math_RotateX(&v, &out);
        EXPECT_EQ(out.y, c.out) << c.in;
        Math_RotateZ(&v, &out);
        EXPECT_EQ(out.x, c.out) << c.in;
    }
}

TEST(MathRotate, EachSetStaysCurrentUntilTheNext) {
    SinCosSet a, b;
    Math_SinCos3(0x400000, 0, 0, &a);
    Math_SinCos3(0xC00000, 0, 0, &b);
    Math_SetRotation(&a);
    Vec3 v = {100000, 0, 0}, first, second, third;
    Math_RotateY(&v, &first);
    Math_RotateY(&v, &second);
    expect_vec(second, first);
    Math_SetRotation(&b);
    Math_RotateY(&v, &third);
    expect_vec(third, reference_rotate('y', b, v));
}

// round(sqrt(x^2 + y^2 + z^2)), exact for these magnitudes in long double.
int64_t reference_length(const Vec3& v) {
    long double s = (long double)v.x * v.x + (long double)v.y * v.y + (long double)v.z * v.z;
    return std::llround(std::sqrt(s));
}

TEST(MathLength, ExactLengthRoundsTheTrueLength) {
    const Vec3 cases[] = {{65536, 65536, 65536}, {3, -4, 0},      {0, 0, 0},          {1, 0, 0},
                          {-65536, 0, 0},        {1, 1, 1},       {123456, -654321, 111111},
                          {0x40000000, 0, 0},    {0x3FFFFFFF, 0x3FFFFFFF, 0}, {-7, 24, -60}};
    for (const Vec3& v : cases) {
        SCOPED_TRACE(testing::Message() << v.x << "," << v.y << "," << v.z);
        EXPECT_EQ(Math_Length(&v), reference_length(v));
    }
    Vec3 unit = {65536, 65536, 65536};
    EXPECT_EQ(Math_Length(&unit), 113512);
}

TEST(MathLength, FastLengthAddsFiveSixteenthsOfTheOthers) {
    struct Case {
        Vec3 v;
        int32_t len;
    } cases[] = {
        {{3, -4, 0}, 4},                   // 4 + floor(3 * 5 / 16)
        {{0, 0, 0}, 1},                    // never 0
        {{1, 1, 0}, 1},
        {{0, 0, -16}, 16},
        {{16, 16, 16}, 26},
        {{65536, 65536, 65536}, 106496},   // 65536 + 40960
        {{-100, 7, -200}, 233},            // 200 + floor(107 * 5 / 16)
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Math_FastLength(&c.v), c.len) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
    // Within 8% under (two equal components) and 10% over the true length
    // (the others 5/16 of the largest).
    const Vec3 spread[] = {{123456, -654321, 111111}, {65536, 65536, 65536}, {100000, 100000, 0},
                           {-9000, 0, 40000}, {320000, 1000000, -320000}};
    for (const Vec3& v : spread) {
        double exact = std::sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z);
        EXPECT_GE(Math_FastLength(&v), exact * 0.92);
        EXPECT_LE(Math_FastLength(&v), exact * 1.10);
    }
}

TEST(MathNormalize, FastNormalizeDividesByTheFastLength) {
    struct Case {
        Vec3 in, out;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 131072, 0}, {0, 65536, 0}},
        {{3, -4, 0}, {49152, -65536, 0}},
        {{-1, 0, 3}, {-21845, 0, 65536}},  // truncated toward zero, not floored
    };
    for (const auto& c : cases) {
        Vec3 v = c.in;
        Math_FastNormalize(&v);
        expect_vec(v, c.out);
    }
    // One dominant component: the length overestimates, so the result is a
    // little shorter than 65536.
    Vec3 v = {123456, -654321, 111111};
    Math_FastNormalize(&v);
    EXPECT_LT(Math_Length(&v), 65536);
    EXPECT_GT(Math_Length(&v), 65536 * 0.86);
}

TEST(MathNormalize, NormalizeScalesToUnitLength) {
    Vec3 zero = {0, 0, 0};
    Math_Normalize(&zero);
    expect_vec(zero, {0, 0, 0});

    Vec3 v = {3 * 65536, -4 * 65536, 0};
    Math_Normalize(&v);
    expect_vec(v, {39321, -52428, 0});  // 0.6 and -0.8, truncated toward zero

    const Vec3 cases[] = {{123456, -654321, 111111}, {1 << 20, 2 << 20, 3 << 20}, {-65536, 0, 1}, {0x3FFFFFFF, 5, -0x20000000}};
    for (const Vec3& c : cases) {
        Vec3 n = c;
        Math_Normalize(&n);
        double len = std::sqrt((double)c.x * c.x + (double)c.y * c.y + (double)c.z * c.z);
        EXPECT_NEAR(n.x, c.x / len * 65536, 1.0);
        EXPECT_NEAR(n.y, c.y / len * 65536, 1.0);
        EXPECT_NEAR(n.z, c.z / len * 65536, 1.0);
    }
}

TEST(MathDot, SumsFlooredProductsWrappingAt32Bits) {
    struct Case {
        Vec3 a, b;
    } cases[] = {
        {{-1, 0, 0}, {1, 0, 0}},
        {{65536, 65536, 65536}, {65536, -65536, 32768}},
        {{123456, -654321, 111111}, {-98765, 4321, 77777}},
        {{0x7FFF0000, 0x7FFF0000, 0x7FFF0000}, {0x7FFF0000, 0x7FFF0000, 0x7FFF0000}},  // wraps
        {{INT32_MIN, 1, -1}, {INT32_MIN, -1, -1}},
    };
    for (const auto& c : cases) {
        int64_t sum = floor_div((int64_t)c.a.x * c.b.x, 65536) + floor_div((int64_t)c.a.y * c.b.y, 65536) +
                      floor_div((int64_t)c.a.z * c.b.z, 65536);
        EXPECT_EQ(Math_Dot(&c.a, &c.b), (int32_t)(uint32_t)(uint64_t)sum);
    }
    Vec3 a = {-1, 0, 0}, b = {1, 0, 0};
    EXPECT_EQ(Math_Dot(&a, &b), -1);
}

TEST(MathNormal, CrossProductOfTheNormalisedEdges) {
    // Edges along +x and +z: the normal points down (-y) at full length.
    Vec3 p0 = {1000, 2000, 3000}, p1 = {1000 - 131072, 2000, 3000}, p2 = {1000, 2000, 3000 - 196608}, n;
    Math_TriangleNormal(&p0, &p1, &p2, &n);
    expect_vec(n, {0, -65536, 0});
    // The reverse winding gives the opposite normal.
    Math_TriangleNormal(&p0, &p2, &p1, &n);
    expect_vec(n, {0, 65536, 0});

    // A skew triangle: along the double cross product of the edges, with the
    // length sin(angle) times the squares of the edges' fast-normalised scale.
    Vec3 q0 = {500000, -20000, 70000}, q1 = {100000, 300000, -50000}, q2 = {-200000, 10000, 400000};
    Math_TriangleNormal(&q0, &q1, &q2, &n);
    double e1[3] = {400000, -320000, 120000}, e2[3] = {700000, -30000, -330000};
    double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double clen = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    double nlen = std::sqrt((double)n.x * n.x + (double)n.y * n.y + (double)n.z * n.z);
    double cosine = (c[0] * n.x + c[1] * n.y + c[2] * n.z) / (clen * nlen);
    EXPECT_GT(cosine, 0.99999);
    // Each edge is scaled by 65536 / its fast length.
    double l1 = 400000 + std::floor((320000.0 + 120000.0) * 5 / 16);
    double l2 = 700000 + std::floor((30000.0 + 330000.0) * 5 / 16);
    EXPECT_NEAR(nlen, clen * 65536 / l1 * 65536 / l2 / 65536, 3.0);
}

class MathProject : public testing::Test {
protected:
    void SetUp() override {
        saved_viewport_ = Viewport;
        saved_render_ = Render;
        viewport_Set(0, 0, 640, 480, 640, 480);  // focal 512, centre (40960, 30720), near 0x1000
    }
    void TearDown() override {
        Viewport = saved_viewport_;
        Render = saved_render_;
    }
    // x * focal * 128 / z + centre, in 1/128 pixel.
    static double reference_x(double x, double z) { return x * Viewport.focal * 128 / z + Viewport.centre_x; }
    static double reference_y(double y, double z) { return -y * Viewport.focal * 128 / z + Viewport.centre_y; }

private:
    ViewportRecord saved_viewport_;
    RenderState saved_render_;
};

TEST_F(MathProject, PerspectiveAboutTheCentre) {
    ASSERT_EQ(Viewport.focal, 512);
    ASSERT_EQ(Render.near_z, 0x1000);
    const Vec3 points[] = {{0, 0, 65536},          {65536, 65536, 65536},   {-65536, 32768, 131072},
                           {1234567, -765432, 9999999}, {-5, 5, 0x1000},    {3000000, 2000000, 0x7FFFFFFF},
                           {-40000, -30000, 0x1001}};
    for (const Vec3& p : points) {
        ScreenPoint s;
        Math_Project(&p, &s);
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y << "," << p.z);
        EXPECT_NEAR(s.x, reference_x(p.x, p.z), 1.0);
        EXPECT_NEAR(s.y, reference_y(p.y, p.z), 1.0);
    }
    // Exact where k divides evenly: z = 2.0 gives k = 512 * 2^32 / 2^17 = 2^24.
    Vec3 p = {65536, -65536, 131072};
    ScreenPoint s;
    Math_Project(&p, &s);
    EXPECT_EQ(s.x, 40960 + 32768);
    EXPECT_EQ(s.y, 30720 + 32768);  // screen y grows downward
    Vec3 q = {-1, 1, 131072};
    Math_Project(&q, &s);
    EXPECT_EQ(s.x, 40960 - 1);  // floor(-1 * 2^24 / 2^25)
    EXPECT_EQ(s.y, 30720 - 1);
}

TEST_F(MathProject, PointsAtAndBehindTheNearPlaneProjectAtIt) {
    for (int32_t near : {0x1000, 0x4000}) {
        Render.near_z = near;
        Vec3 at = {50000, -70000, near};
        ScreenPoint ref;
        Math_Project(&at, &ref);
        EXPECT_NEAR(ref.x, reference_x(at.x, near), 1.0);
        EXPECT_NEAR(ref.y, reference_y(at.y, near), 1.0);
        for (int32_t z : {near - 1, near / 2, 1, 0, -1, -0x100000, INT32_MIN}) {
            Vec3 behind = {50000, -70000, z};
            ScreenPoint s;
            Math_Project(&behind, &s);
            EXPECT_EQ(s.x, ref.x) << "near " << near << " z " << z;
            EXPECT_EQ(s.y, ref.y) << "near " << near << " z " << z;
        }
        Vec3 beyond = {50000, -70000, near + 1};
        ScreenPoint s;
        Math_Project(&beyond, &s);
        EXPECT_LT(s.x, ref.x);
    }
}

TEST_F(MathProject, ZeroNearDistanceNeverDividesByZero) {
    // Before the first viewport set-up the near distance is still 0.
    Render.near_z = 0;
    for (int32_t z : {0, -1, -65536, INT32_MIN}) {
        Vec3 p = {3, -2, z};
        ScreenPoint s;
        Math_Project(&p, &s);
        Vec3 one = {3, -2, 1};
        ScreenPoint t;
        Math_Project(&one, &t);
        EXPECT_EQ(s.x, t.x);
        EXPECT_EQ(s.y, t.y);
    }
}

// Body to world: roll about z, then pitch about x, then yaw about y.
Vec3 orient(int32_t yaw, int32_t pitch, int32_t roll, Vec3 v) {
    SinCosSet s;
    Math_SinCos3(yaw, pitch, roll, &s);
    Math_SetRotation(&s);
    Math_RotateZ(&v, &v);
    Math_RotateX(&v, &v);
    Math_RotateY(&v, &v);
    return v;
}

TEST(MathAngles, AnglesFromVectorsRecoverTheAttitude) {
    const int32_t attitudes[][3] = {
        {0, 0, 0},          {0x400000, 0, 0},          {0x1C00000, 0, 0},         {0x1000000, 0x200000, 0},
        {0x123456, 0x1F00000, 0x345678}, {0x1ABCDEF, 0x500000, 0x1800000}, {0x800000, -0x600000, 0x1000000},
        {0xFFFFFF, 0x100, 0x1FFFF00},    {0x1234567, 0x7A0000, 0x0ABCDEF},
    };
    for (const auto& a : attitudes) {
        SCOPED_TRACE(testing::Message() << std::hex << a[0] << " " << a[1] << " " << a[2]);
        Vec3 f = orient(a[0], a[1], a[2], {0, 0, 65536});
        Vec3 u = orient(a[0], a[1], a[2], {0, 65536, 0});
        const Vec3 f_in = f;
        int32_t out[3] = {-1, -1, -1};
        Math_AnglesFromVectors(&f, &u, out);
        for (int i = 0; i < 3; i++) {
            EXPECT_GE(out[i], 0);
            EXPECT_LE(out[i], 0x1FFFFFF);
            // Within about 0.03 degree: the arctangent table's step and the
            // vectors' 16.16 rounding.
            EXPECT_LE(std::abs(fx_AngleDiff(out[i], a[i])), 0xC00) << "angle " << i;
        }
        // The vectors come back turned by -yaw (and the up vector by -pitch):
        // the forward's x and y are untouched, its z is the horizontal length,
        // the up vector is left rolled by the roll alone.
        EXPECT_EQ(f.x, f_in.x);
        EXPECT_EQ(f.y, f_in.y);
        // (The table's sines are a few units off the true ones at each turn.)
        EXPECT_NEAR(f.z, std::cos(radians(a[1])) * 65536, 16.0);
        EXPECT_NEAR(u.x, -std::sin(radians(a[2])) * 65536, 16.0);
        EXPECT_NEAR(u.y, std::cos(radians(a[2])) * 65536, 16.0);
    }
}

}  // namespace
