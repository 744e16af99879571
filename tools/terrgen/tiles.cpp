// Depth tiles that follow the land. Each block is described by the kinds of
// ground at its four corners and the edges its river crosses; turned by the
// eight orientations the renderer knows, many blocks share one description,
// and one tile (or a few variants of a common one) is painted for each.
// Along a tile's edge the picture depends only on the two corners and the
// river crossing of that edge, so neighbouring blocks meet without a seam
// in the kinds of ground.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "render/terrain.h"
#include "tools/terrgen/terrgen.h"

namespace {

// Corner i lies at x = (i & 1) * 4 and z = (i >> 1) * 4; sig_ToTexture depends on this order. The
// same struct describes a block on the map and a texture in its own frame.
struct Sig {
    uint8_t corner[4];  // kinds at (0, 0), (4, 0), (0, 4), (4, 4)
    uint8_t edges;      // EDGE_* a river crosses
};

// Three bits per corner, which suffices for kinds 0..5, then four bits of edges from bit 12.
// Corners sea, sea, sand, sand without a river give 1 << 6 | 1 << 9 = 576. Two descriptions are
// equal exactly when their codes are, so codes serve as map keys.
uint32_t sig_Code(const Sig& s) {
    return (uint32_t)s.corner[0] | (uint32_t)s.corner[1] << 3 | (uint32_t)s.corner[2] << 6 | (uint32_t)s.corner[3] << 9 |
           (uint32_t)s.edges << 12;
}

Sig sig_Decode(uint32_t code) {
    Sig s;
    for (int i = 0; i < 4; i++) s.corner[i] = (uint8_t)((code >> (3 * i)) & 7);
    s.edges = (uint8_t)(code >> 12);
    return s;
}

size_t block_Index(int bx, int bz) { return (size_t)wrap_Index(bz, kBlocks) * kBlocks + (size_t)wrap_Index(bx, kBlocks); }

// Only one corner is stored per block; the other three are read from the neighbours to the east,
// south and south-east. Adjoining blocks therefore read the same entries for the corners they
// share, and can't disagree about them.
Sig block_Sig(const Land& land, int bx, int bz) {
    Sig s;
    s.corner[0] = land.corner_kind[block_Index(bx, bz)];
    s.corner[1] = land.corner_kind[block_Index(bx + 1, bz)];
    s.corner[2] = land.corner_kind[block_Index(bx, bz + 1)];
    s.corner[3] = land.corner_kind[block_Index(bx + 1, bz + 1)];
    s.edges = land.river_edges[block_Index(bx, bz)];
    return s;
}

// What a block looks like in the texture's own frame when it shows the
// texture in orientation o.
Sig sig_ToTexture(const Sig& b, uint32_t o) {
    Sig t{};
    // Each block corner is sent through the renderer's mapping, and its kind is stored at the
    // texture corner it lands on. The mapped u and v are 0 or 4 here, so u / 4 + 2 * (v / 4) is
    // again an index 0..3.
    for (int i = 0; i < 4; i++) {
        int32_t u, v;
        Terrain_OrientPoint(o, (i & 1) * 4, (i >> 1) * 4, &u, &v);
        t.corner[u / 4 + 2 * (v / 4)] = b.corner[i];
    }
    // An edge is followed by its midpoint. After turning, one coordinate of the midpoint is still
    // 2 and the other is 0 or 4, so exactly one of the four tests below names the new edge.
    const struct {
        uint8_t edge;
        int32_t x, z;
    } mids[4] = {{EDGE_N, 2, 0}, {EDGE_E, 4, 2}, {EDGE_S, 2, 4}, {EDGE_W, 0, 2}};
    for (const auto& m : mids) {
        if (!(b.edges & m.edge)) continue;
        int32_t u, v;
        Terrain_OrientPoint(o, m.x, m.z, &u, &v);
        t.edges |= v == 0 ? EDGE_N : u == 4 ? EDGE_E : v == 4 ? EDGE_S : EDGE_W;
    }
    return t;
}

int edge_Count(uint8_t e) { return (e & 1) + ((e >> 1) & 1) + ((e >> 2) & 1) + ((e >> 3) & 1); }

// ---------------------------------------------------------------------------
// Painting

struct Rgb {
    float r, g, b;
};
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

// Noise in texels, not repeating: a few octaves from `cells` texels up.
float texel_Noise(uint32_t seed, float u, float v, float cells, int octaves = 3) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; o++) {
        Noise n{hash_Of(seed, 0x3c1u, (uint32_t)o)};
        sum += amp * n.at(u / cells, v / cells, 0);
        norm += amp;
        amp *= 0.5f;
        cells *= 0.5f;
    }
    return sum / norm;
}

// Chamfer distances (texels) to the nearest texel that `is_target` marks.
std::vector<float> distance_To(const std::vector<uint8_t>& kinds, bool (*is_target)(uint8_t)) {
    // Stands for "none in this tile". If no texel is a target the whole map keeps this value, and
    // tests such as "nearer than 4 texels" fail as they should.
    const float big = 1e6f;
    std::vector<float> d((size_t)kTexels * kTexels, big);
    for (size_t i = 0; i < d.size(); i++)
        if (is_target(kinds[i])) d[i] = 0;
    auto at = [&](int u, int v) -> float& { return d[(size_t)v * kTexels + (size_t)u]; };
    // The first pass carries distances right and down, from neighbours it has already settled; the
    // second runs backwards and brings in targets lying to the right or below. Both are needed. A
    // straight step costs 1 and a diagonal one 1.41.
    for (int v = 0; v < kTexels; v++)
        for (int u = 0; u < kTexels; u++) {
            float& c = at(u, v);
            if (u > 0) c = std::min(c, at(u - 1, v) + 1.0f);
            if (v > 0) c = std::min(c, at(u, v - 1) + 1.0f);
            if (u > 0 && v > 0) c = std::min(c, at(u - 1, v - 1) + 1.41f);
            if (u + 1 < kTexels && v > 0) c = std::min(c, at(u + 1, v - 1) + 1.41f);
        }
    for (int v = kTexels - 1; v >= 0; v--)
        for (int u = kTexels - 1; u >= 0; u--) {
            float& c = at(u, v);
            if (u + 1 < kTexels) c = std::min(c, at(u + 1, v) + 1.0f);
            if (v + 1 < kTexels) c = std::min(c, at(u, v + 1) + 1.0f);
            if (u + 1 < kTexels && v + 1 < kTexels) c = std::min(c, at(u + 1, v + 1) + 1.41f);
            if (u > 0 && v + 1 < kTexels) c = std::min(c, at(u - 1, v + 1) + 1.41f);
        }
    return d;
}

bool is_Water(uint8_t k) { return k == K_SEA || k == K_RIVER; }
bool is_Sea(uint8_t k) { return k == K_SEA; }
bool is_River(uint8_t k) { return k == K_RIVER; }
bool is_Land(uint8_t k) { return !is_Water(k); }

// A farmland patchwork: rectangles split from the tile, each a crop.
struct Parcel {
    // The far sides x1 and z1 are excluded, so neighbouring parcels share a number there without
    // sharing texels.
    int x0, z0, x1, z1;
    int crop;
    bool rows_along_x;
    int border;  // 0 none, 1 hedge, 2 track
};

void split_Parcels(uint32_t seed, int x0, int z0, int x1, int z1, int depth, std::vector<Parcel>* out) {
    int w = x1 - x0, h = z1 - z0;
    // The hash comes from the rectangle's place and depth, so a parcel's looks don't depend on the
    // order in which the others are split.
    uint32_t hs = hash_Of(seed, (uint32_t)x0, (uint32_t)z0, (uint32_t)depth);
    // Only sides of 36 texels or more are cut. The cut falls at 35 to 65 percent, so the smaller
    // piece of a 36-texel side still has 12 texels.
    bool can_x = w >= 36, can_z = h >= 36;
    bool small = w < 64 && h < 64;
    // Splitting ends when neither side can be cut; a rectangle with both sides below 64 also stops
    // early four times in ten, which mixes field sizes.
    if ((!can_x && !can_z) || (small && hash_Unit(hs) < 0.4f)) {
        // Percentages adding up to 100, one per entry of kCrops. A pick of 60 loses 30, then 22,
        // and the remaining 8 is below 16, so crop 2 is chosen. The loop stops at 7 at the latest,
        // keeping the index inside kCrops.
        static const float weights[] = {30, 22, 16, 8, 10, 6, 5, 3};
        float pick = hash_Unit(hash_U32(hs + 1)) * 100.0f;
        int crop = 0;
        for (; crop < 7 && pick >= weights[crop]; crop++) pick -= weights[crop];
        float b = hash_Unit(hash_U32(hs + 2));
        // Of the parcels, 55 percent get a hedge, 13 percent a track and the rest no border.
        out->push_back({x0, z0, x1, z1, crop, w > h, b < 0.55f ? 1 : b < 0.68f ? 2 : 0});
        return;
    }
    // The longer side is cut, or the only one that can be, with a hash bit settling a square. If x
    // can't be cut then z can, as otherwise the function would have returned above.
    bool along_x = can_x && (!can_z || w > h || (w == h && (hs & 1)));
    float t = 0.35f + 0.3f * hash_Unit(hash_U32(hs + 3));
    if (along_x) {
        int m = x0 + (int)((float)w * t);
        split_Parcels(seed, x0, z0, m, z1, depth + 1, out);
        split_Parcels(seed, m, z0, x1, z1, depth + 1, out);
    } else {
        int m = z0 + (int)((float)h * t);
        split_Parcels(seed, x0, z0, x1, m, depth + 1, out);
        split_Parcels(seed, x0, m, x1, z1, depth + 1, out);
    }
}

// The order must match the weights in split_Parcels; entries 2 to 5 are also the ones
// ground_Colour draws with furrows.
const Rgb kCrops[8] = {
    {80, 116, 46},   // pasture
    {100, 136, 60},  // meadow
    {126, 158, 70},  // young crop
    {62, 96, 38},    // dark crop
    {184, 168, 112}, // wheat
    {120, 92, 60},   // ploughed
    {140, 134, 92},  // fallow
    {160, 140, 100}, // stubble
};

// Holds the palette by reference, so the palette must outlive the painter. Painting changes
// nothing in the painter itself, and the same code and variant give the same tile.
struct TilePainter {
    const Palette256& pal;
    uint32_t seed;

    // Works in passes: first a kind for every texel, then distances between the kinds, then
    // colours that use those distances, and last the share of water in each sub-tile. Colouring
    // can't be merged into the first pass, as a shore or bank depends on texels not yet decided.
    void paint(uint32_t code, uint32_t variant, std::vector<uint8_t>* pixels, std::vector<float>* water,
               std::vector<float>* sea) const {
        const Sig sig = sig_Decode(code);
        // Where the kinds of ground and the river lie depends on the
        // description alone, so that every variant (and every REF file's
        // choice among them) shows the same land and water.
        const uint32_t ks = hash_Of(seed, code, 0x6b1d);
        // This seed includes the variant and feeds only colours, parcels and dither. Using it for
        // the kinds would give variants different shores and break the water map shared by the REF
        // files.
        const uint32_t ts = hash_Of(seed, code, variant, 0x711e);
        std::vector<uint8_t> kinds((size_t)kTexels * kTexels);
        // Distance from the river's centre line in half widths, below 1 inside the river. The
        // starting 9 stands for well outside.
        std::vector<float> river_at((size_t)kTexels * kTexels, 9.0f);
        const int edges = edge_Count(sig.edges);
        for (int v = 0; v < kTexels; v++)
            for (int u = 0; u < kTexels; u++) {
                float s = ((float)u + 0.5f) / kTexels, t = ((float)v + 0.5f) / kTexels;
                // Bilinear shares of the four corners, adding up to 1. Toward an edge the two far
                // corners fade out, leaving the pair that the neighbouring block shares.
                float w[4] = {(1 - s) * (1 - t), s * (1 - t), (1 - s) * t, s * t};
                // Indexed by corner kind, so the corners must be below K_KINDS. K_RIVER equals
                // K_KINDS and may appear only as a texel kind.
                float weight[K_KINDS] = {};
                for (int i = 0; i < 4; i++) weight[sig.corner[i]] += w[i];
                // Ragged borders inside the tile, none at its edges.
                float window = std::min(1.0f, 8.0f * std::min({s, 1 - s, t, 1 - t}));
                // Only kinds present at some corner get noise, so a tile can't grow a patch of
                // ground none of its corners has. The window rises to its full 1 an eighth of the
                // tile, 16 texels, in from the edge.
                for (int k = 0; k < K_KINDS; k++)
                    if (weight[k] > 0) {
                        float amp = k == K_SEA ? 0.5f : 0.4f;
                        weight[k] += amp * window * texel_Noise(hash_Of(ks, (uint32_t)k), (float)u, (float)v, 36.0f, 4);
                    }
                int best = 0;
                // The strict comparison gives a tie to the lower kind, so the result does not
                // depend on anything but the weights.
                for (int k = 1; k < K_KINDS; k++)
                    if (weight[k] > weight[best]) best = k;
                uint8_t kind = (uint8_t)best;
                // Sea wins over the river, so a river running into the sea ends at the shoreline
                // instead of being drawn across the water.
                if (sig.edges && kind != K_SEA) {
                    float gx = 4 * s, gz = 4 * t;
                    // The winding fades to nothing at the tile's edges and is full one grid unit
                    // inside. The river thus crosses an edge at the same place in every tile, and
                    // meets its continuation next door.
                    float bend = 0.22f * std::min(1.0f, std::min({gx, 4 - gx, gz, 4 - gz}));
                    float wx = texel_Noise(hash_Of(ks, 50), (float)u, (float)v, 40.0f, 2);
                    float wz = texel_Noise(hash_Of(ks, 51), (float)u, (float)v, 40.0f, 2);
                    float rd = river_Distance(sig.edges, gx + bend * wx, gz + bend * wz);
                    // Half the river's width in grid units; 0.4 is about 13 texels at 32 texels a
                    // unit. The noise only roughens the bank slightly.
                    float hw = 0.4f + 0.03f * texel_Noise(hash_Of(ks, 52), (float)u, (float)v, 6.0f, 1);
                    // With a single crossing the river begins in this tile, so it narrows toward
                    // the centre: there the half width is 0.35 * 0.4 = 0.14 units, and from 1.8
                    // units outward it is full, so it fits the next block.
                    if (edges == 1) {
                        float cx = gx - 2, cz = gz - 2;
                        hw *= 0.35f + 0.65f * smooth_Step(0.0f, 1.8f, std::sqrt(cx * cx + cz * cz));
                    }
                    river_at[(size_t)v * kTexels + u] = rd / hw;
                    if (rd < hw) kind = K_RIVER;
                }
                kinds[(size_t)v * kTexels + u] = kind;
            }

        // The distances see this tile only; water just beyond its edge has no effect on the
        // colours here.
        std::vector<float> to_sea = distance_To(kinds, is_Sea);
        std::vector<float> to_river = distance_To(kinds, is_River);
        std::vector<float> to_land = distance_To(kinds, is_Land);

        std::vector<Parcel> parcels;
        split_Parcels(hash_U32(ts + 9), 0, 0, kTexels, kTexels, 0, &parcels);
        std::vector<uint16_t> parcel_of((size_t)kTexels * kTexels, 0);
        // The parcels cover the tile without gaps or overlaps, so every texel's starting 0 is
        // replaced by the number of its own parcel.
        for (size_t p = 0; p < parcels.size(); p++)
            for (int v = parcels[p].z0; v < parcels[p].z1; v++)
                for (int u = parcels[p].x0; u < parcels[p].x1; u++) parcel_of[(size_t)v * kTexels + u] = (uint16_t)p;

        pixels->assign((size_t)kTexels * kTexels, 0);
        for (int v = 0; v < kTexels; v++)
            for (int u = 0; u < kTexels; u++) {
                size_t i = (size_t)v * kTexels + u;
                float fu = (float)u, fv = (float)v;
                uint8_t kind = kinds[i];
                Rgb c{};
                if (kind == K_SEA) {
                    float n = texel_Noise(hash_Of(ts, 60), fu, fv, 48.0f, 3);
                    // Stretching v by 2.5 squeezes the noise that way, which leaves ripples longer
                    // along u than along v.
                    float waves = texel_Noise(hash_Of(ts, 61), fu * 1.0f, fv * 2.5f, 5.0f, 2);
                    c = mix(Rgb{24, 64, 112}, Rgb{30, 80, 132}, clamp_Unit(0.5f + 0.6f * n));
                    c = scale(c, 0.96f + 0.08f * waves);
                    float shore = to_land[i];
                    // Shallow water: the light blue is strongest at the land and gone 9 texels
                    // out. The next line adds foam to the texels directly touching land, at
                    // distance 1 or 1.41.
                    if (shore < 9) c = mix(Rgb{70, 132, 180}, c, shore / 9.0f);
                    if (shore < 1.5f) c = mix(c, Rgb{150, 200, 228}, 0.6f);
                } else if (kind == K_RIVER) {
                    float r = clamp_Unit(river_at[i]);
                    // Squaring keeps the middle dark and lightens mostly near the bank: halfway
                    // out, only a quarter of the lighter colour is mixed in.
                    c = mix(Rgb{34, 80, 128}, Rgb{62, 112, 156}, r * r);
                } else {
                    c = ground_Colour(kind, ts, fu, fv, parcels[parcel_of[i]], u, v);
                    float beach = to_sea[i];
                    // Beach sand replaces the ground's colour, so it has to come before the bank
                    // is darkened below. Rock and snow keep their own look down to the water.
                    if (beach < 4.0f && kind != K_ROCK && kind != K_SNOW) c = sand_Colour(ts, fu, fv, beach);
                    float bank = to_river[i];
                    // Darkest at the water: one texel away the mix is 1 / 2.5 * 0.6 = 0.24, so
                    // about three quarters of the colour is the dark green.
                    if (bank < 2.5f && kind != K_SNOW) c = mix(Rgb{44, 70, 30}, c, bank / 2.5f * 0.6f);
                }
                // One offset of up to 6 levels either way is added to all three channels, so it
                // shifts brightness and not hue. It breaks up the flat bands that a small set of
                // palette entries would otherwise leave.
                float dither = (hash_Unit(hash_Of(ts, (uint32_t)u, (uint32_t)v, 77)) - 0.5f) * 12.0f;
                (*pixels)[i] = palette_Nearest(pal, c.r + dither, c.g + dither, c.b + dither);
            }

        water->assign(16, 0.0f);
        sea->assign(16, 0.0f);
        for (int v = 0; v < kTexels; v++)
            for (int u = 0; u < kTexels; u++) {
                uint8_t k = kinds[(size_t)v * kTexels + u];
                // Sub-tiles are 32 x 32 texels, numbered along u and then v: texel (40, 70) is in
                // cell 2 * 4 + 1 = 9. Each texel adds 1 / 1024, so a cell that is all water
                // reaches exactly 1.
                int cell = (v / 32) * 4 + u / 32;
                if (is_Water(k)) (*water)[(size_t)cell] += 1.0f / 1024.0f;
                if (k == K_SEA) (*sea)[(size_t)cell] += 1.0f / 1024.0f;
            }
    }

    Rgb sand_Colour(uint32_t ts, float u, float v, float to_sea) const {
        float n = texel_Noise(hash_Of(ts, 70), u, v, 20.0f, 3);
        float ripples = std::sin((u * 0.8f + v * 0.5f) + 3.0f * texel_Noise(hash_Of(ts, 71), u, v, 24.0f, 1));
        Rgb c = mix(Rgb{212, 200, 166}, Rgb{190, 172, 134}, clamp_Unit(0.5f + 0.7f * n));
        c = scale(c, 0.97f + 0.03f * ripples);
        // Wet sand, darkest at the waterline. Inland sand is drawn with a distance of 9 and so
        // skips this.
        if (to_sea < 2.5f) c = mix(Rgb{150, 132, 100}, c, to_sea / 2.5f);
        return c;
    }

    Rgb ground_Colour(uint8_t kind, uint32_t ts, float u, float v, const Parcel& p, int iu, int iv) const {
        switch (kind) {
            case K_SAND:
                return sand_Colour(ts, u, v, 9.0f);
            case K_FIELDS: {
                Rgb c = kCrops[p.crop];
                // The parcel's corner is part of the seed, so two adjoining fields of the same
                // crop still get different mottling.
                float n = texel_Noise(hash_Of(ts, 80, (uint32_t)p.x0, (uint32_t)p.z0), u, v, 14.0f, 3);
                c = scale(c, 0.93f + 0.12f * n);
                if (p.crop >= 2 && p.crop <= 5) {
                    // Furrows that run along x must change with v, and the other way round. Every
                    // third line of texels is darkened.
                    float along = p.rows_along_x ? v : u;
                    float furrow = std::fmod(along, 3.0f) < 1.0f ? 0.88f : 1.0f;
                    c = scale(c, furrow);
                }
                // Only the low x and low z sides are drawn. The other two belong to the
                // neighbouring parcels' low sides, so a boundary is one texel wide and not two.
                bool edge = iu == p.x0 || iv == p.z0;
                if (edge && p.border == 1) {
                    float tree = hash_Unit(hash_Of(ts, (uint32_t)iu, (uint32_t)iv, 81));
                    c = tree < 0.25f ? Rgb{28, 44, 20} : Rgb{40, 62, 26};
                } else if (edge && p.border == 2) {
                    c = Rgb{164, 146, 114};
                } else if (edge) {
                    c = scale(c, 0.9f);
                }
                return c;
            }
            case K_FOREST: {
                // Crowns lit from the north-west with shade between them,
                // in stands of darker and lighter trees.
                float crowns = texel_Noise(hash_Of(ts, 90), u, v, 3.0f, 2);
                // The same noise read 0.8 texels further south-east is subtracted, giving the
                // slope of the crowns: positive where they rise toward the north-west.
                float lit = crowns - texel_Noise(hash_Of(ts, 90), u + 0.8f, v + 0.8f, 3.0f, 2);
                float clumps = texel_Noise(hash_Of(ts, 91), u, v, 12.0f, 2);
                float stands = texel_Noise(hash_Of(ts, 92), u, v, 44.0f, 2);
                Rgb c = mix(Rgb{26, 44, 18}, Rgb{58, 88, 34}, clamp_Unit(0.5f + 0.7f * stands + 0.2f * clumps));
                c = scale(c, 0.9f + 0.5f * lit + 0.12f * crowns);
                if (crowns < -0.45f) c = scale(c, 0.7f);                    // gaps in the canopy
                if (clumps + 0.35f * stands < -0.6f) c = Rgb{92, 120, 54};  // a clearing
                return c;
            }
            case K_ROCK: {
                // Faces and gullies, scree below them, and some grass.
                float faces = texel_Noise(hash_Of(ts, 103), u, v, 56.0f, 2);
                float n = texel_Noise(hash_Of(ts, 100), u, v, 20.0f, 4);
                // Bands running mostly along u, bent by the same noise that mottles the rock so
                // that they don't look ruled.
                float strata = std::sin(v * 0.45f + u * 0.12f + 4.0f * n);
                // The absolute value is small only where the noise crosses zero, which traces thin
                // winding lines: the darkest below 0.06 and a softer rim up to 0.12.
                float gullies = std::fabs(texel_Noise(hash_Of(ts, 101), u, v, 14.0f, 3));
                Rgb c = mix(Rgb{76, 70, 62}, Rgb{150, 142, 124}, clamp_Unit(0.5f + 0.6f * faces + 0.35f * n + 0.1f * strata));
                if (gullies < 0.06f) c = scale(c, 0.62f);
                else if (gullies < 0.12f) c = scale(c, 0.82f);
                float grass = texel_Noise(hash_Of(ts, 102), u, v, 22.0f, 3);
                // Grass comes in gradually: nothing at 0.38, and at 0.58 the full 80 percent mix.
                if (grass > 0.38f) c = mix(c, Rgb{80, 100, 50}, std::min(1.0f, (grass - 0.38f) * 5.0f) * 0.8f);
                return c;
            }
            // Only snow arrives here, since paint colours sea and river texels itself.
            default: {  // snow
                float n = texel_Noise(hash_Of(ts, 110), u, v, 20.0f, 3);
                float rocks = texel_Noise(hash_Of(ts, 111), u, v, 12.0f, 3);
                Rgb c = scale(Rgb{236, 238, 240}, 0.9f + 0.1f * clamp_Unit(0.5f + n));
                if (rocks < -0.5f) c = Rgb{112, 106, 96};
                else if (rocks < -0.38f) c = Rgb{176, 176, 176};
                return c;
            }
        }
    }
};

}  // namespace

namespace {

uint8_t nearest_Entry(const Palette256& pal, float r, float g, float b) {
    // Without terrain entries the answer is index 1. Among equally near entries the first listed
    // is kept, because the comparison below is strict.
    uint8_t best = pal.terrain_entries.empty() ? 1 : pal.terrain_entries[0];
    float best_d = 1e30f;
    for (uint8_t e : pal.terrain_entries) {
        float dr = r - pal.rgb[e * 3], dg = g - pal.rgb[e * 3 + 1], db = b - pal.rgb[e * 3 + 2];
        // Weighted toward green, as the eye is.
        float d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (d < best_d) {
            best_d = d;
            best = e;
        }
    }
    return best;
}

}  // namespace

// Each cell covers 4 levels per channel and is asked for their middle: cell 10 covers 40..43 and
// uses 41.5. The full search thus runs 262144 times once, instead of for each texel. Run this
// again if the terrain entries or colours change.
void palette_Prepare(Palette256* pal) {
    pal->cube.assign(64 * 64 * 64, 0);
    for (int r = 0; r < 64; r++)
        for (int g = 0; g < 64; g++)
            for (int b = 0; b < 64; b++)
                pal->cube[(size_t)(r * 64 + g) * 64 + (size_t)b] =
                    nearest_Entry(*pal, (float)r * 4 + 1.5f, (float)g * 4 + 1.5f, (float)b * 4 + 1.5f);
}

uint8_t palette_Nearest(const Palette256& pal, float r, float g, float b) {
    // An unprepared palette still works, through the slow search, which uses the exact colour
    // rather than its cell.
    if (pal.cube.empty()) return nearest_Entry(pal, r, g, b);
    // Dither and lighting can push a channel below 0 or above 255, so the cell is held within
    // 0..63. A value of 130 falls in cell 32.
    auto level = [](float v) {
        int i = (int)(v / 4.0f);
        return i < 0 ? 0 : i > 63 ? 63 : i;
    };
    return pal.cube[(size_t)(level(r) * 64 + level(g)) * 64 + (size_t)level(b)];
}

void tiles_Make(const TileMaker& maker, const std::vector<RefSpec>& refs, TileSet* set, std::vector<RefChoice>* choices,
                std::string* report) {
    const Land& land = *maker.land;
    // Every block's description in its canonical orientation.
    std::vector<uint32_t> block_code((size_t)kBlocks * kBlocks);
    std::vector<Sig> block_sig((size_t)kBlocks * kBlocks);
    // An ordered map, so going through it gives the same sequence on each run.
    std::map<uint32_t, uint32_t> counts;
    for (int bz = 0; bz < kBlocks; bz++)
        for (int bx = 0; bx < kBlocks; bx++) {
            Sig s = block_Sig(land, bx, bz);
            uint32_t best = ~0u;
            // The lowest code over all orientations stands for the whole group. One sand corner
            // among sea codes as 1, 8, 64 or 512 depending on where it lies, and the lowest of
            // those reached is used, so turned copies are counted together.
            for (uint32_t o = 0; o < TERRAIN_ORIENTATIONS; o++) best = std::min(best, sig_Code(sig_ToTexture(s, o)));
            block_sig[block_Index(bx, bz)] = s;
            block_code[block_Index(bx, bz)] = best;
            counts[best]++;
        }

    // The descriptions painted: the commonest of each river shape first,
    // then by how often they occur.
    std::vector<std::pair<uint32_t, uint32_t>> by_count;
    for (auto& [code, n] : counts) by_count.push_back({n, code});
    // Commonest first. Equal counts are settled by the code, since std::sort keeps no order among
    // equals and the tile numbers must come out the same each time.
    std::sort(by_count.begin(), by_count.end(), [](auto& a, auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    std::vector<uint32_t> kept;
    std::map<int, bool> shape_kept;
    for (auto& [n, code] : by_count) {
        uint8_t e = sig_Decode(code).edges;
        // Turning can carry a bend to another bend but not to a straight river, so the two need
        // separate keys: two opposite edges give 5, two neighbouring ones 4. The possible keys are
        // 0, 2, 4, 5, 6 and 8.
        int shape = edge_Count(e) * 2 + (e == (EDGE_N | EDGE_S) || e == (EDGE_E | EDGE_W) ? 1 : 0);
        if (!shape_kept[shape]) {
            shape_kept[shape] = true;
            kept.push_back(code);
        }
    }
    // The rest of the budget goes to the commonest descriptions left; find skips those already
    // kept for their river shape.
    for (auto& [n, code] : by_count)
        if ((int)kept.size() < maker.max_tiles && std::find(kept.begin(), kept.end(), code) == kept.end())
            kept.push_back(code);
    // Variants of the common ones, as many as the tile budget allows.
    std::vector<uint32_t> variants(kept.size(), 1);
    int total = (int)kept.size();
    // Variants are handed out in rounds, one each, so that the commonest description can't use up
    // the budget alone. A count of 600 gives 600 / 180 = 3, so it grows from 1 to 3 variants and
    // stops; none gets more than 6.
    for (bool grew = true; grew && total < maker.max_tiles;) {
        grew = false;
        for (size_t i = 0; i < kept.size() && total < maker.max_tiles; i++)
            if (counts[kept[i]] / 180 > variants[i] && variants[i] < 6) {
                variants[i]++;
                total++;
                grew = true;
            }
    }
    std::map<uint32_t, uint32_t> first_tile;
    uint32_t next = 0;
    // Variants of one description get consecutive numbers. The painting loop further down must add
    // tiles in this same order, or the numbers will point at the wrong pictures.
    for (size_t i = 0; i < kept.size(); i++) {
        first_tile[kept[i]] = next;
        next += variants[i];
    }

    // Each block: the painted description it shows, and the orientations
    // that show it; a description not painted takes the nearest painted one
    // with the same river.
    std::vector<uint32_t> shown((size_t)kBlocks * kBlocks);
    std::vector<std::vector<uint8_t>> orientations((size_t)kBlocks * kBlocks);
    uint32_t stand_ins = 0;
    for (size_t b = 0; b < shown.size(); b++) {
        const Sig& s = block_sig[b];
        int best_diff = 99;
        for (uint32_t code : kept) {
            // If the block's own description was painted, all others are passed over and the match
            // is exact.
            if (first_tile.count(block_code[b]) && code != block_code[b]) continue;
            Sig k = sig_Decode(code);
            for (uint32_t o = 0; o < TERRAIN_ORIENTATIONS; o++) {
                Sig t = sig_ToTexture(s, o);
                if (t.edges != k.edges) continue;
                int diff = 0;
                for (int i = 0; i < 4; i++) diff += t.corner[i] != k.corner[i];
                // A better match starts the list of orientations afresh. An equally good one adds
                // to it only for the same description, so between descriptions the earlier in
                // `kept` stays, and every orientation listed belongs to shown[b].
                if (diff < best_diff) {
                    best_diff = diff;
                    shown[b] = code;
                    orientations[b].clear();
                }
                if (diff == best_diff && shown[b] == code) orientations[b].push_back((uint8_t)o);
            }
        }
        if (best_diff) stand_ins++;
    }

    TilePainter painter{*maker.palette, maker.seed};
    set->tiles.clear();
    set->colours.clear();
    set->cell_water.clear();
    set->cell_sea.clear();
    set->codes.clear();
    for (size_t i = 0; i < kept.size(); i++)
        for (uint32_t v = 0; v < variants[i]; v++) {
            std::vector<uint8_t> pixels;
            std::vector<float> water, sea;
            painter.paint(kept[i], v, &pixels, &water, &sea);
            // The flat colours: per texture sub-tile the triangle on the
            // (0, 0)-(1, 1) diagonal's lower side, then the upper.
            std::vector<uint8_t> flat(32);
            for (int cell = 0; cell < 16; cell++) {
                float sum[2][3] = {}, n[2] = {};
                for (int y = 0; y < 32; y++)
                    for (int x = 0; x < 32; x++) {
                        uint8_t p = pixels[(size_t)((cell / 4) * 32 + y) * kTexels + (size_t)((cell % 4) * 32 + x)];
                        // Texels on the diagonal count to the first half, which gets 528 of the
                        // 1024 and the other 496. Neither count can be 0 in the division below.
                        int half = y >= x ? 0 : 1;
                        for (int c = 0; c < 3; c++) sum[half][c] += maker.palette->rgb[p * 3 + c];
                        n[half]++;
                    }
                for (int half = 0; half < 2; half++)
                    flat[(size_t)(2 * cell + half)] =
                        palette_Nearest(*maker.palette, sum[half][0] / n[half], sum[half][1] / n[half], sum[half][2] / n[half]);
            }
            // The vectors of the set run in parallel, so index n must mean the same tile in each.
            set->tiles.push_back(std::move(pixels));
            set->colours.push_back(std::move(flat));
            set->cell_water.push_back(std::move(water));
            set->cell_sea.push_back(std::move(sea));
            set->codes.push_back(kept[i]);
        }

    choices->clear();
    for (const RefSpec& r : refs) {
        RefChoice c;
        c.tile.resize(shown.size());
        c.orientation.resize(shown.size());
        for (size_t b = 0; b < shown.size(); b++) {
            size_t k = (size_t)(std::find(kept.begin(), kept.end(), shown[b]) - kept.begin());
            // The hash takes the REF file's own seed and the block's number, so each file gets its
            // own mix of variants while sharing one tile set.
            uint32_t h = hash_Of(r.seed, (uint32_t)b, 0x4ef);
            c.tile[b] = (uint8_t)(first_tile[shown[b]] + h % variants[k]);
            // A tile of one kind of ground may lie any way it fits; any
            // other lies the same way in every REF file, so that the water
            // map fits them all.
            Sig d = sig_Decode(shown[b]);
            bool plain = !d.edges && d.corner[0] == d.corner[1] && d.corner[0] == d.corner[2] && d.corner[0] == d.corner[3];
            // (Every river shape has a painted tile, so some orientation fits.)
            const std::vector<uint8_t>& fits = orientations[b];
            // Hashing h again keeps the orientation from following the variant chosen from h
            // itself. Blocks that aren't plain take the first orientation that fits, which doesn't
            // involve the REF seed.
            c.orientation[b] = fits.empty() ? 0 : fits[plain ? hash_U32(h) % fits.size() : 0];
        }
        choices->push_back(std::move(c));
    }

    char text[200];
    std::snprintf(text, sizeof text, "%zu block descriptions, %zu painted in %u tiles, %u blocks shown a near one",
                  counts.size(), kept.size(), next, stand_ins);
    *report = text;
}

void tiles_MarkWater(const TileSet& set, const RefChoice& ref, Land* land, std::vector<uint8_t>* water_bits) {
    water_bits->assign((size_t)kMap / 8 * kMap, 0);
    // Sea is kept apart from water in general: a river tile is marked as water too, but its ground
    // must keep its height.
    std::vector<uint8_t> sea_tile((size_t)kMap * kMap, 0);
    for (int bz = 0; bz < kBlocks; bz++)
        for (int bx = 0; bx < kBlocks; bx++) {
            size_t b = block_Index(bx, bz);
            uint32_t tile = ref.tile[b], o = ref.orientation[b];
            for (int s = 0; s < 16; s++) {
                // The flat colours are stored as 2 * cell + half, so halving the colour index the
                // renderer uses for square s gives the texture sub-tile it shows in this
                // orientation. Reading cell s directly would be wrong for turned blocks.
                int cell = Terrain_Orientations[o].colour[s][0] >> 1;
                int tx = bx * 4 + s % 4, tz = bz * 4 + s / 4;
                // A third is enough to count as water: 342 of a cell's 1024 texels, while 341
                // leave it land.
                bool water = set.cell_water[tile][(size_t)cell] >= 1.0f / 3.0f;
                // The leftmost tile is the highest bit, as a 1-bit BMP has it: tile 10 is bit 0x20
                // of byte 1.
                if (!water) (*water_bits)[(size_t)tz * (kMap / 8) + (size_t)(tx >> 3)] |= (uint8_t)(0x80 >> (tx & 7));
                if (set.cell_sea[tile][(size_t)cell] >= 1.0f / 3.0f) sea_tile[(size_t)tz * kMap + (size_t)tx] = 1;
            }
        }
    // Where the tiles show sea the ground is at sea level.
    for (int z = 0; z < kMap; z++)
        for (int x = 0; x < kMap; x++)
            if (sea_tile[(size_t)z * kMap + (size_t)x]) {
                // All four corners are lowered so that the tile lies flat. They are shared, so a
                // land tile next to it now slopes down to the shore, and at x or z 511 the far
                // corners wrap to index 0.
                land->h(x, z) = 0;
                land->h(x + 1, z) = 0;
                land->h(x, z + 1) = 0;
                land->h(x + 1, z + 1) = 0;
            }
}
