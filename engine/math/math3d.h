// Vector and angle arithmetic of the simulation and the renderer: the sine
// table, the current rotation, lengths, normals, dot products, projection
// to the screen and the angles of a forward and an up vector.
//
// Vectors are 16.16 fixed point (65536 is 1.0), y up. Angles have 0x2000000
// units per turn; only the low 25 bits count.
#pragma once

#include <array>
#include <cstdint>
#include <span>

struct Vec3 {
    int32_t x, y, z;
};
static_assert(sizeof(Vec3) == 12);

// 16.16 sines and cosines of three angles a, b, c.
struct SinCosSet {
    int32_t sin_a, cos_a;
    int32_t sin_b, cos_b;
    int32_t sin_c, cos_c;
};
static_assert(sizeof(SinCosSet) == 24);

// Screen position in 1/128 pixel.
struct ScreenPoint {
    int32_t x, y;
};

// 512 steps per turn over one and a half turns, so that a cosine (entry
// + 128) never wraps.
constexpr int kSineTableSize = 769;
extern const std::array<int32_t, kSineTableSize> SineTable;

int32_t Math_Sin(int32_t angle);
void Math_SinCos3(int32_t a, int32_t b, int32_t c, SinCosSet* out);

// Makes the set the current rotation, used by every rotation until the next
// call. Rotations round to nearest, ties to even; in and out may be the same.
void Math_SetRotation(const SinCosSet* set);
void Math_RotateY(const Vec3* in, Vec3* out);  // about y with the a pair
void Math_RotateX(const Vec3* in, Vec3* out);  // y-z plane with the b pair
void Math_RotateZ(const Vec3* in, Vec3* out);  // x-y plane with the c pair
// The current rotation from three angles (Math_SinCos3, Math_SetRotation).
void Math_SetRotationAngles(int32_t yaw, int32_t pitch, int32_t roll);
// Turns a vector in place as an attitude does: about z, then x, then y;
// and back: about y, then x, then z.
void Math_TurnZxy(Vec3* v);
void Math_TurnYxz(Vec3* v);

int32_t Math_Length(const Vec3* v);
int32_t Math_FastLength(const Vec3* v);  // m + 5/16 of the others, never 0
void Math_Normalize(Vec3* v);
void Math_FastNormalize(Vec3* v);
int32_t Math_Dot(const Vec3* a, const Vec3* b);
void Math_TriangleNormal(const Vec3* p0, const Vec3* p1, const Vec3* p2, Vec3* out);

// Perspective projection of a view-space point with the viewport's focal
// length and centre; z is raised to Render.near_z.
void Math_Project(const Vec3* v, ScreenPoint* out);

// Yaw, pitch and roll (each masked to 25 bits) of an attitude given by its
// forward and up vectors; both vectors are turned on the way.
void Math_AnglesFromVectors(Vec3* forward, Vec3* up, std::span<int32_t, 3> angles);
