// pakbuild's own pieces: the geometry of the primitives, the texture
// generators, the picture import and the preview renderer (the language is
// described in pakbuild.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "render/pak_write.h"

namespace pb {

struct Vec {
    double x = 0, y = 0, z = 0;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator*(Vec a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(Vec a, Vec b);
Vec cross(Vec a, Vec b);
double length(Vec a);
Vec normalise(Vec a);

// A rotation in the game's order: roll about z, then pitch about x, then
// yaw about y (degrees); positive pitch lifts the nose, positive yaw turns
// it to +x.
Vec rotate(Vec p, double yaw, double pitch, double roll);

// One triangle of a primitive, in part space (feet, game axes), wound so
// that cross(p1 - p0, p2 - p0) points out of the surface.
struct Tri {
    Vec p[3];
    double u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    Vec n[3];
    int material = 0;
    int smooth = -1;  // smoothing group: corners of one group share averaged normals
};

// A convex polygon given in any order around; it is wound to face away
// from `inside` (or toward `outside` when facing is set), split into a fan
// and appended. Degenerate pieces are dropped.
struct Poly {
    std::vector<Vec> p;
    std::vector<double> u, v;
};
void emit_Poly(std::vector<Tri>& out, const Poly& poly, Vec inside, int material, int smooth);
// The same with a known outward direction.
void emit_PolyFacing(std::vector<Tri>& out, const Poly& poly, Vec outward, int material, int smooth);
// Keep every triangle, even one without area (models whose vertices
// another pose of the same model must match one for one).
extern bool g_keep_all;
// Averages the normals of every smoothing group at shared positions; the
// other triangles get their face normal.
void compute_Normals(std::vector<Tri>& tris);

// Texture generators. Pixels are RGBA; alpha below 128 is transparent.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<Rgba> pixels;
};
// kind and its arguments as written; frame / frames for animated kinds.
bool make_Texture(const std::string& kind, const std::vector<std::string>& args, uint32_t width, uint32_t height,
                  int frame, int frames, Picture* out, std::string* error);
// Palette-coded image for the model file: colour 0 only for transparent
// texels, at most 255 other colours.
void quantise_Picture(const Picture& pic, PakImageDesc* img);
bool parse_Colour(const std::string& s, Rgba* out);
// An 8-bit PCX picture of exactly width x height, its indices and palette
// taken as they are; false with the reason in error.
bool read_Picture(const std::string& path, uint32_t width, uint32_t height, PakImageDesc* img, std::string* error);

// The three-view preview of a model file's description.
bool write_Preview(const PakModelDesc& model, const std::string& path, std::string* error);

}  // namespace pb
