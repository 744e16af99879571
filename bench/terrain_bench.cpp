// The ground height query, as the simulation asks it dozens of times a
// tick: points scattered over the map, and points along a flight path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/terrain.h"

namespace {

std::vector<uint8_t> bench_HeightMap() {
    std::vector<uint8_t> map(TERRAIN_MAP_BYTES);
    uint32_t s = 12345;
    for (uint8_t& h : map) {
        s = s * 1103515245u + 12345u;
        h = (uint8_t)(s >> 24);
    }
    return map;
}

// Height queries from a start point stepping by (dx, dz) each call.
void bench_Heights(benchmark::State& state, uint32_t dx, uint32_t dz) {
    std::vector<uint8_t> map = bench_HeightMap();
    Terrain_Clear();
    Terrain.height_map = map.data();
    uint32_t x = 0x12345678, z = 0x9abcdef0;
    for (auto _ : state) {
        int32_t p[3] = {(int32_t)x, 0, (int32_t)z};
        benchmark::DoNotOptimize(Terrain_GetHeight(p));
        x += dx;
        z += dz;
    }
    state.SetItemsProcessed(state.iterations());
    Terrain_Clear();
}

void BM_TerrainGetHeightScattered(benchmark::State& state) { bench_Heights(state, 0x3b9aca07, 0x1f2e3d4d); }
BENCHMARK(BM_TerrainGetHeightScattered);

// About 250 knots each way: a few units a tick.
void BM_TerrainGetHeightAlongPath(benchmark::State& state) { bench_Heights(state, 0x00030000, 0x00018000); }
BENCHMARK(BM_TerrainGetHeightAlongPath);

}  // namespace
