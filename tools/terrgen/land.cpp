// The land of a region: a coastal plain rising to a ridge of mountains,
// rivers that run from the mountains down to the west coast in valleys of
// their own, flat strips for runways, and the kind of ground at every
// block corner (sea, sand, fields, forest, rock, snow).
//
// The map wraps both ways: the sea is a band across the x seam with a coast
// on either side, and every noise repeats every 512 tiles.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/terrgen/terrgen.h"

namespace {

float wrap_F(float v, float n) {
    float r = std::fmod(v, n);
    return r < 0 ? r + n : r;
}

// Bilinear height between corners (tile coordinates, wrapping).
float height_At(const Land& land, float x, float z) {
    int ix = (int)std::floor(x), iz = (int)std::floor(z);
    float fx = x - (float)ix, fz = z - (float)iz;
    float a = land.h(ix, iz), b = land.h(ix + 1, iz), c = land.h(ix, iz + 1), d = land.h(ix + 1, iz + 1);
    return (a + (b - a) * fx) * (1 - fz) + (c + (d - c) * fx) * fz;
}

size_t block_Index(int bx, int bz) { return (size_t)wrap_Index(bz, kBlocks) * kBlocks + (size_t)wrap_Index(bx, kBlocks); }

// The edge bit of the step from one block to its neighbour, and back.
uint8_t step_Edge(int dx, int dz) { return dx > 0 ? EDGE_E : dx < 0 ? EDGE_W : dz > 0 ? EDGE_S : EDGE_N; }
uint8_t opposite(uint8_t e) { return e == EDGE_N ? EDGE_S : e == EDGE_S ? EDGE_N : e == EDGE_E ? EDGE_W : EDGE_E; }

std::pair<float, float> edge_Mid(uint8_t e) {
    switch (e) {
        case EDGE_N: return {2.0f, 0.0f};
        case EDGE_E: return {4.0f, 2.0f};
        case EDGE_S: return {2.0f, 4.0f};
        default: return {0.0f, 2.0f};
    }
}

// The block corner that two neighbouring edges share.
std::pair<float, float> shared_Corner(uint8_t a, uint8_t b) {
    uint8_t m = a | b;
    float x = (m & EDGE_E) ? 4.0f : 0.0f;
    float z = (m & EDGE_S) ? 4.0f : 0.0f;
    return {x, z};
}

// The centre line from edge a to edge b (0 for the block centre) through
// one block, as evenly spaced points in grid units.
std::vector<std::pair<float, float>> piece_Line(uint8_t a, uint8_t b, int points) {
    std::vector<std::pair<float, float>> out;
    auto mid = [](uint8_t e) { return e ? edge_Mid(e) : std::pair<float, float>{2.0f, 2.0f}; };
    bool bend = a && b && a != opposite(b);
    if (bend) {
        // A quarter circle of radius 2 about the corner the edges share.
        auto [cx, cz] = shared_Corner(a, b);
        auto [ax, az] = mid(a);
        auto [bx, bz] = mid(b);
        float a0 = std::atan2(az - cz, ax - cx), a1 = std::atan2(bz - cz, bx - cx);
        float d = a1 - a0;
        if (d > kTwoPi / 2) d -= kTwoPi;
        if (d < -kTwoPi / 2) d += kTwoPi;
        for (int i = 0; i <= points; i++) {
            float t = a0 + d * (float)i / (float)points;
            out.push_back({cx + 2.0f * std::cos(t), cz + 2.0f * std::sin(t)});
        }
        return out;
    }
    auto [ax, az] = mid(a);
    auto [bx, bz] = mid(b);
    for (int i = 0; i <= points; i++) {
        float t = (float)i / (float)points;
        out.push_back({ax + (bx - ax) * t, az + (bz - az) * t});
    }
    return out;
}

float segment_Distance(float px, float pz, float ax, float az, float bx, float bz) {
    float dx = bx - ax, dz = bz - az;
    float len = dx * dx + dz * dz;
    float t = len > 0 ? ((px - ax) * dx + (pz - az) * dz) / len : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    float ex = ax + dx * t - px, ez = az + dz * t - pz;
    return std::sqrt(ex * ex + ez * ez);
}

struct RiverSample {
    float x, z;  // tiles
    float bed;   // units
};

}  // namespace

std::vector<std::vector<std::pair<float, float>>> river_Shape(uint8_t edges) {
    std::vector<std::vector<std::pair<float, float>>> runs;
    std::vector<uint8_t> list;
    for (uint8_t e : {EDGE_N, EDGE_E, EDGE_S, EDGE_W})
        if (edges & e) list.push_back(e);
    if (list.size() == 2) {
        runs.push_back(piece_Line(list[0], list[1], 16));
    } else if (list.size() == 3) {
        // A through line and a branch into its middle.
        for (uint8_t e : list)
            if (!(edges & opposite(e))) {
                uint8_t other = e == EDGE_N || e == EDGE_S ? EDGE_E : EDGE_N;
                runs.push_back(piece_Line(other, opposite(other), 16));
                runs.push_back(piece_Line(e, 0, 8));
            }
    } else {
        for (uint8_t e : list) runs.push_back(piece_Line(e, 0, 8));
    }
    return runs;
}

float river_Distance(uint8_t edges, float x, float z) {
    float best = 1e9f;
    uint8_t n = 0;
    for (uint8_t e : {EDGE_N, EDGE_E, EDGE_S, EDGE_W}) n += (edges & e) ? 1 : 0;
    if (!n) return best;
    if (n == 2 && edges != (EDGE_N | EDGE_S) && edges != (EDGE_E | EDGE_W)) {
        // The bend: distance to the arc of radius 2, within its quarter.
        // Every point of the block lies in the arc's quarter about its corner.
        auto [cx, cz] = shared_Corner(edges, 0);
        float dx = x - cx, dz = z - cz;
        return std::fabs(std::sqrt(dx * dx + dz * dz) - 2.0f);
    }
    for (const auto& run : river_Shape(edges))
        for (size_t i = 0; i + 1 < run.size(); i++)
            best = std::min(best, segment_Distance(x, z, run[i].first, run[i].second, run[i + 1].first, run[i + 1].second));
    return best;
}

void land_Make(const RegionSource& src, Land* land) {
    const uint32_t seed = src.seed;
    const float sea_centre = wrap_F((src.coast_west + src.coast_east + (float)kMap) / 2.0f, (float)kMap);
    auto rel = [&](float x) { return wrap_F(x - sea_centre, (float)kMap); };
    Noise n_west{hash_Of(seed, 1)}, n_east{hash_Of(seed, 2)}, n_bays{hash_Of(seed, 3)}, n_ridge{hash_Of(seed, 4)};
    Noise n_crest{hash_Of(seed, 5)}, n_peaks{hash_Of(seed, 6)}, n_foot{hash_Of(seed, 7)}, n_hills{hash_Of(seed, 8)};

    land->height.assign((size_t)kMap * kMap, 0.0f);
    land->inland.assign((size_t)kMap * kMap, 0.0f);
    for (int z = 0; z < kMap; z++) {
        float fz = (float)z / kMap;
        float west = rel(src.coast_west + 70.0f * n_west.fbm(0.37f, fz, 3, 5));
        float east = rel(src.coast_east + 12.0f * n_east.fbm(0.71f, fz, 4, 4));
        float ridge = rel(src.ridge_x + 30.0f * n_ridge.fbm(0.13f, fz, 3, 3));
        float peak_scale = 0.78f + 0.3f * n_peaks.fbm(0.5f, fz, 4, 2);
        for (int x = 0; x < kMap; x++) {
            float fx = (float)x / kMap;
            float xs = rel((float)x);
            // Bays, headlands and islands near the coasts.
            float d = std::min(xs - west, east - xs) + 60.0f * n_bays.fbm(fx, fz, 8, 6, 0.6f);
            float across = (xs - ridge) / src.ridge_width;
            float crest = n_crest.ridged(fx, fz, 14, 6);
            float mountain = src.ridge_height * peak_scale * std::exp(-across * across) * (0.12f + 0.88f * std::pow(crest, 1.6f));
            float foot = 0.2f * src.ridge_height * std::exp(-across * across / 5.0f) * (0.5f + 0.5f * n_foot.fbm(fx, fz, 12, 4));
            float plain = 55.0f * (1.0f - std::exp(-std::max(d, 0.0f) / 45.0f));
            float hills = src.hills * (0.5f + 0.6f * n_hills.fbm(fx, fz, 20, 5, 0.45f)) * smooth_Step(2.0f, 30.0f, d);
            float rise = smooth_Step(0.0f, 24.0f, d);
            float h = d < 0 ? 0.0f : 2.0f + plain + hills + (foot + mountain) * rise;
            land->height[(size_t)z * kMap + x] = h;
            land->inland[(size_t)z * kMap + x] = d;
        }
    }

    // The strips, and the blocks beside them that rivers keep away from.
    land->strip_block.assign((size_t)kBlocks * kBlocks, 0);
    for (const StripSpec& s : src.strips)
        for (int bz = (s.z - 8) / 4 - 1; bz <= (s.z + s.length + 8) / 4; bz++)
            for (int bx = (s.x - 8) / 4 - 1; bx <= (s.x + s.width + 8) / 4; bx++) land->strip_block[block_Index(bx, bz)] = 1;

    // Rivers, from sources high on the ridge's west side down to the sea.
    land->river_edges.assign((size_t)kBlocks * kBlocks, 0);
    std::vector<int> river_of((size_t)kBlocks * kBlocks, -1);
    std::vector<float> block_bed((size_t)kBlocks * kBlocks, 0.0f);
    std::vector<RiverSample> samples;
    auto block_Height = [&](int bx, int bz) { return land->h(bx * 4 + 2, bz * 4 + 2); };
    auto block_Sea = [&](int bx, int bz) {
        return land->inland[(size_t)wrap_Index(bz * 4 + 2, kMap) * kMap + (size_t)wrap_Index(bx * 4 + 2, kMap)] < 0;
    };
    for (int r = 0; r < src.rivers; r++) {
        uint32_t rs = hash_Of(seed, 100, (uint32_t)r);
        int bz = (int)(((float)r + 0.5f + 0.5f * (hash_Unit(rs) - 0.5f)) * kBlocks / (float)src.rivers);
        float source_x = src.ridge_x - src.ridge_width * (0.1f + 0.35f * hash_Unit(hash_U32(rs)));
        int bx = (int)std::floor(wrap_F(source_x, (float)kMap) / 4.0f);
        if (river_of[block_Index(bx, bz)] >= 0 || land->strip_block[block_Index(bx, bz)]) continue;
        std::vector<std::pair<int, int>> path = {{bx, bz}};
        int join = -1;
        int last_dz = 0;
        for (int step = 0; step < 400; step++) {
            auto [cx, cz] = path.back();
            if (block_Sea(cx, cz)) break;
            // West most of the time, now and then north or south, keeping a
            // turn for a while; downhill is favoured.
            struct Option {
                int dx, dz;
                float weight;
            } options[3] = {{-1, 0, 5.0f}, {0, -1, 1.2f}, {0, 1, 1.2f}};
            float here = block_Height(cx, cz);
            float total = 0;
            for (Option& o : options) {
                int nx = cx + o.dx, nz = cz + o.dz;
                size_t ni = block_Index(nx, nz);
                if ((o.dz && o.dz == -last_dz) || land->strip_block[ni]) o.weight = 0;
                for (auto& p : path)
                    if (wrap_Index(p.first, kBlocks) == wrap_Index(nx, kBlocks) &&
                        wrap_Index(p.second, kBlocks) == wrap_Index(nz, kBlocks))
                        o.weight = 0;
                if (o.dz && o.dz == last_dz) o.weight *= 2.5f;
                float rise = block_Height(nx, nz) - here;
                o.weight *= std::exp(-std::clamp(rise, -60.0f, 60.0f) / 30.0f);
                total += o.weight;
            }
            if (total <= 0) break;
            float pick = hash_Unit(hash_Of(rs, (uint32_t)step, 7)) * total;
            Option chosen = options[0];
            for (Option& o : options) {
                if (o.weight <= 0) continue;
                chosen = o;
                if (pick < o.weight) break;
                pick -= o.weight;
            }
            last_dz = chosen.dz;
            int nx = cx + chosen.dx, nz = cz + chosen.dz;
            path.push_back({nx, nz});
            if (river_of[block_Index(nx, nz)] >= 0) {
                join = river_of[block_Index(nx, nz)];
                break;
            }
        }
        if (path.size() < 4) continue;
        for (size_t i = 0; i + 1 < path.size(); i++) {
            uint8_t e = step_Edge(path[i + 1].first - path[i].first, path[i + 1].second - path[i].second);
            land->river_edges[block_Index(path[i].first, path[i].second)] |= e;
            land->river_edges[block_Index(path[i + 1].first, path[i + 1].second)] |= opposite(e);
        }
        // The centre line, with the natural ground under it.
        std::vector<RiverSample> line;
        for (size_t i = 0; i < path.size(); i++) {
            uint8_t in = i ? opposite(step_Edge(path[i].first - path[i - 1].first, path[i].second - path[i - 1].second)) : 0;
            uint8_t out = i + 1 < path.size()
                              ? step_Edge(path[i + 1].first - path[i].first, path[i + 1].second - path[i].second)
                              : 0;
            auto pts = piece_Line(in, out, 12);
            for (size_t k = i ? 1 : 0; k < pts.size(); k++) {
                float x = (float)path[i].first * 4 + pts[k].first, z = (float)path[i].second * 4 + pts[k].second;
                line.push_back({x, z, height_At(*land, x, z)});
            }
        }
        // The bed only falls toward the mouth, and meets the river it joins.
        float bed = line[0].bed - 6.0f;
        for (RiverSample& s : line) {
            bed = std::max(0.0f, std::min(bed - 0.03f, s.bed - 2.0f));
            s.bed = bed;
        }
        std::vector<float> smooth(line.size());
        for (size_t i = 0; i < line.size(); i++) {
            float sum = 0;
            int n = 0;
            for (int k = -6; k <= 6; k++) {
                long j = std::clamp((long)i + k, 0L, (long)line.size() - 1);
                sum += line[(size_t)j].bed;
                n++;
            }
            smooth[i] = sum / (float)n;
        }
        float join_bed = join >= 0 ? block_bed[block_Index(path.back().first, path.back().second)] : 0.0f;
        for (size_t i = 0; i < line.size(); i++) {
            line[i].bed = join >= 0 ? std::max(smooth[i], join_bed) : smooth[i];
            if (join < 0 && i + 13 >= line.size()) line[i].bed = std::min(line[i].bed, 0.5f);
        }
        for (size_t i = 0; i < path.size(); i++) {
            size_t bi = block_Index(path[i].first, path[i].second);
            if (river_of[bi] < 0) {
                river_of[bi] = r;
                block_bed[bi] = line[std::min(line.size() - 1, i * 12 + 6)].bed;
            }
        }
        samples.insert(samples.end(), line.begin(), line.end());
    }

    // Valleys: each sample of a river's centre line cuts the ground down to
    // its bed, with a flat floor and sides that rise back to the land.
    std::vector<float> carved = land->height;
    const int reach = 10;
    for (const RiverSample& s : samples) {
        int x0 = (int)std::floor(s.x), z0 = (int)std::floor(s.z);
        for (int dz = -reach; dz <= reach + 1; dz++)
            for (int dx = -reach; dx <= reach + 1; dx++) {
                int x = x0 + dx, z = z0 + dz;
                float ex = (float)x - s.x, ez = (float)z - s.z;
                float d = std::sqrt(ex * ex + ez * ez);
                if (d > (float)reach) continue;
                size_t i = (size_t)wrap_Index(z, kMap) * kMap + (size_t)wrap_Index(x, kMap);
                float h = land->height[i];
                if (h <= s.bed || land->inland[i] < 0) continue;
                float c = s.bed + (h - s.bed) * std::pow(smooth_Step(1.3f, (float)reach, d), 0.8f);
                carved[i] = std::min(carved[i], c);
            }
    }
    land->height = carved;

    // The strips: level, blending into the ground around them.
    for (const StripSpec& s : src.strips)
        for (int z = s.z - 12; z <= s.z + s.length + 12; z++)
            for (int x = s.x - 12; x <= s.x + s.width + 12; x++) {
                float dx = (float)std::max({s.x - 1 - x, 0, x - (s.x + s.width + 1)});
                float dz = (float)std::max({s.z - 1 - z, 0, z - (s.z + s.length + 1)});
                float w = 1.0f - smooth_Step(0.0f, 10.0f, std::sqrt(dx * dx + dz * dz));
                float& h = land->h(x, z);
                h += (s.height - h) * w;
                // A strip is land, whatever the coast would have made of it.
                float& d = land->inland[(size_t)wrap_Index(z, kMap) * kMap + (size_t)wrap_Index(x, kMap)];
                if (w > 0) d = std::max(d, 6.0f * w);
            }

    // The kind of ground at each block corner.
    Noise n_snow{hash_Of(seed, 20)}, n_rock{hash_Of(seed, 21)}, n_forest{hash_Of(seed, 22)}, n_sand{hash_Of(seed, 23)};
    land->corner_kind.assign((size_t)kBlocks * kBlocks, K_FIELDS);
    for (int bz = 0; bz < kBlocks; bz++)
        for (int bx = 0; bx < kBlocks; bx++) {
            int x = bx * 4, z = bz * 4;
            float fx = (float)x / kMap, fz = (float)z / kMap;
            float h = land->h(x, z);
            float d = land->inland[(size_t)z * kMap + x];
            float slope = std::max(std::fabs(land->h(x + 2, z) - land->h(x - 2, z)),
                                   std::fabs(land->h(x, z + 2) - land->h(x, z - 2))) / 4.0f;
            bool near_strip = land->strip_block[block_Index(bx, bz)] || land->strip_block[block_Index(bx - 1, bz - 1)];
            uint8_t k;
            if (d < 0) k = K_SEA;
            else if (near_strip) k = K_FIELDS;
            else if (h > src.snow_line + 70.0f * n_snow.fbm(fx, fz, 16, 3)) k = K_SNOW;
            else if (h > src.snow_line * 0.74f + 90.0f * n_rock.fbm(fx, fz, 16, 3) || slope > 36.0f) k = K_ROCK;
            else if (d < 1.5f + 3.0f * n_sand.fbm(fx, fz, 32, 2) && h < 16.0f) k = K_SAND;
            else {
                // Woods on the hills and the mountain sides, farmland on the
                // plain and the valley floors, with copses among it.
                float f = 1.3f * n_forest.fbm(fx, fz, 10, 5, 0.6f) + 0.5f * smooth_Step(100.0f, 300.0f, h) + slope / 40.0f - 0.16f;
                k = f > 0.2f ? K_FOREST : K_FIELDS;
            }
            land->corner_kind[block_Index(bx, bz)] = k;
        }
    // A land corner unlike all eight around it takes their commonest kind.
    std::vector<uint8_t> kinds = land->corner_kind;
    for (int bz = 0; bz < kBlocks; bz++)
        for (int bx = 0; bx < kBlocks; bx++) {
            uint8_t k = land->corner_kind[block_Index(bx, bz)];
            if (k == K_SEA) continue;
            int count[K_KINDS] = {};
            bool alone = true;
            for (int dz = -1; dz <= 1; dz++)
                for (int dx = -1; dx <= 1; dx++) {
                    if (!dx && !dz) continue;
                    uint8_t n = land->corner_kind[block_Index(bx + dx, bz + dz)];
                    count[n]++;
                    if (n == k) alone = false;
                }
            if (!alone) continue;
            int best = -1;
            for (int c = 1; c < K_KINDS; c++)
                if (best < 0 || count[c] > count[best]) best = c;
            if (count[best] > 0) kinds[block_Index(bx, bz)] = (uint8_t)best;
        }
    land->corner_kind = kinds;
}
