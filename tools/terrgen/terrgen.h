// terrgen's parts: the region source, the land (heights, rivers, kinds of
// ground), the depth tiles made to follow it, and the small noise kit they
// share. Everything is decided by integer hashes of the seed, so one source
// always gives the same files.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMap = 512;          // tiles (height corners) along x and z
constexpr int kBlocks = 128;       // blocks along x and z
constexpr int kTexels = 128;       // texels along a depth tile
constexpr float kTwoPi = 6.2831853f;

// ---------------------------------------------------------------------------
// The source

struct StripSpec {
    int x = 0, z = 0;            // north-west tile
    int length = 12, width = 3;  // tiles along z and x
    float height = 8;            // units
};

struct RefSpec {
    std::string name;
    uint32_t seed = 1;
};

struct RegionSource {
    int region = 1;
    uint32_t seed = 1;
    float coast_west = 48, coast_east = 490;  // x of the coasts (tiles); the sea between them wraps
    float ridge_x = 340, ridge_width = 60, ridge_height = 900;
    float hills = 40;      // rolling hills (units)
    int rivers = 4;
    float snow_line = 640;  // units
    int max_tiles = 128;
    std::vector<std::pair<int, int>> entries;  // palette entries the textures may use (ranges)
    std::vector<StripSpec> strips;
    std::vector<RefSpec> refs;
};

// Reads a source file; false with a message naming the line.
bool source_Read(const std::string& path, RegionSource* out, std::string* error);

// ---------------------------------------------------------------------------
// Hashes and noise

inline uint32_t hash_U32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline uint32_t hash_Of(uint32_t a, uint32_t b, uint32_t c = 0, uint32_t d = 0) {
    return hash_U32(a ^ hash_U32(b + 0x9e3779b9U * (c + 1) + hash_U32(d + 0x632be5abU)));
}
// 0..1
inline float hash_Unit(uint32_t h) { return (float)(h >> 8) * (1.0f / 16777216.0f); }

inline int wrap_Index(int i, int n) {
    int r = i % n;
    return r < 0 ? r + n : r;
}

// One of 256 unit vectors, by the low bits of a hash.
inline const float* noise_Gradient(uint32_t h) {
    struct Table {
        float g[256][2];
        Table() {
            for (int i = 0; i < 256; i++) {
                g[i][0] = std::cos(kTwoPi * (float)i / 256.0f);
                g[i][1] = std::sin(kTwoPi * (float)i / 256.0f);
            }
        }
    };
    static const Table table;
    return table.g[h & 255];
}

// Gradient noise on a lattice that repeats every `period` cells (0: never).
struct Noise {
    uint32_t seed = 0;
    float at(float x, float y, int period) const {
        int ix = (int)std::floor(x), iy = (int)std::floor(y);
        float fx = x - (float)ix, fy = y - (float)iy;
        auto grad = [&](int cx, int cy, float dx, float dy) {
            if (period) {
                cx = wrap_Index(cx, period);
                cy = wrap_Index(cy, period);
            }
            const float* g = noise_Gradient(hash_Of(seed, (uint32_t)cx, (uint32_t)cy));
            return g[0] * dx + g[1] * dy;
        };
        auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
        float u = fade(fx), v = fade(fy);
        float n00 = grad(ix, iy, fx, fy), n10 = grad(ix + 1, iy, fx - 1, fy);
        float n01 = grad(ix, iy + 1, fx, fy - 1), n11 = grad(ix + 1, iy + 1, fx - 1, fy - 1);
        float a = n00 + (n10 - n00) * u, b = n01 + (n11 - n01) * u;
        return (a + (b - a) * v) * 1.4f;  // about -1..1
    }
    // Octaves over a square of side 1 that repeats: x, y in map fractions,
    // `period` lattice cells across it for the first octave.
    float fbm(float x, float y, int period, int octaves, float gain = 0.5f) const {
        float sum = 0, amp = 1, norm = 0;
        for (int o = 0; o < octaves; o++) {
            Noise n{hash_Of(seed, 0x51f1u, (uint32_t)o)};
            sum += amp * n.at(x * (float)period, y * (float)period, period);
            norm += amp;
            amp *= gain;
            period *= 2;
        }
        return sum / norm;
    }
    // Ridges: sharp crests where the noise crosses zero, 0..1.
    float ridged(float x, float y, int period, int octaves) const {
        float sum = 0, amp = 1, norm = 0, weight = 1;
        for (int o = 0; o < octaves; o++) {
            Noise n{hash_Of(seed, 0x7a3du, (uint32_t)o)};
            float r = 1.0f - std::fabs(n.at(x * (float)period, y * (float)period, period));
            r = r * r * weight;
            weight = std::fmin(1.0f, r * 1.5f);
            sum += amp * r;
            norm += amp;
            amp *= 0.5f;
            period *= 2;
        }
        return sum / norm;
    }
};

inline float clamp_Unit(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

inline float smooth_Step(float a, float b, float x) {
    float t = (x - a) / (b - a);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

// ---------------------------------------------------------------------------
// The land

// Kinds of ground, in the order the tile signatures are coded.
enum Kind : uint8_t { K_SEA, K_SAND, K_FIELDS, K_FOREST, K_ROCK, K_SNOW, K_KINDS };
// Texel kinds beyond the ground kinds.
constexpr uint8_t K_RIVER = 6;

// Edges of a block (or a tile's texture) in the river masks.
enum : uint8_t { EDGE_N = 1, EDGE_E = 2, EDGE_S = 4, EDGE_W = 8 };

struct Land {
    std::vector<float> height;      // kMap x kMap corners, units
    std::vector<float> inland;      // signed distance from the coast (tiles), below 0 at sea
    std::vector<uint8_t> corner_kind;  // kBlocks x kBlocks: kind at each block's x0/z0 corner
    std::vector<uint8_t> river_edges;  // kBlocks x kBlocks: edges a river crosses
    std::vector<uint8_t> strip_block;  // kBlocks x kBlocks: 1 under or beside a flat strip
    float& h(int x, int z) { return height[(size_t)wrap_Index(z, kMap) * kMap + (size_t)wrap_Index(x, kMap)]; }
    float h(int x, int z) const { return height[(size_t)wrap_Index(z, kMap) * kMap + (size_t)wrap_Index(x, kMap)]; }
};

void land_Make(const RegionSource& src, Land* land);

// The centre line of a block's river pieces, as points in block grid units
// (0..4), one run per piece: from the middle of each edge toward the centre,
// or a bend between two neighbouring edges.
std::vector<std::vector<std::pair<float, float>>> river_Shape(uint8_t edges);
// Distance (grid units) from a point of the block to its river's centre line.
float river_Distance(uint8_t edges, float x, float z);

// ---------------------------------------------------------------------------
// Depth tiles

struct TileSet {
    std::vector<std::vector<uint8_t>> tiles;     // 128 x 128 palette indexes each
    std::vector<std::vector<uint8_t>> colours;   // 32 flat colours each
    std::vector<std::vector<float>> cell_water;  // 16 fractions of water each (texture sub-tiles)
    std::vector<std::vector<float>> cell_sea;    // 16 fractions of sea each
    std::vector<uint32_t> codes;                 // the signature each tile was made for
};

struct Palette256 {
    uint8_t rgb[768];
    std::vector<uint8_t> terrain_entries;  // the entries textures may use
    std::vector<uint8_t> cube;             // 64 x 64 x 64: the nearest of them, by the colour's upper bits
};

// Fills the palette's lookup cube from its terrain entries.
void palette_Prepare(Palette256* pal);

// One REF file's choice per block: tile and orientation.
struct RefChoice {
    std::vector<uint8_t> tile, orientation;  // kBlocks x kBlocks
};

struct TileMaker {
    const Land* land = nullptr;
    const Palette256* palette = nullptr;
    uint32_t seed = 0;
    int max_tiles = 128;
};

// Makes the tile set for the land and every REF file's choices.
void tiles_Make(const TileMaker& maker, const std::vector<RefSpec>& refs, TileSet* set, std::vector<RefChoice>* choices,
                std::string* report);
// The water map (1 bit per tile, set for land) the first REF file's tiles
// show, and the heights put level with the sea where they show sea.
void tiles_MarkWater(const TileSet& set, const RefChoice& ref, Land* land, std::vector<uint8_t>* water_bits);

// The nearest terrain entry of the palette to an RGB colour.
uint8_t palette_Nearest(const Palette256& pal, float r, float g, float b);

// ---------------------------------------------------------------------------
// The other pictures

// A cloud texture of 256 x 256 that repeats, texels 1..15.
std::vector<uint8_t> sky_Make(uint32_t seed);
// The "network busy" icon and its palette.
std::vector<uint8_t> netbusy_Make(int* width, int* height, uint8_t palette[768]);
