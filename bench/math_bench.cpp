// Per-vertex math: rotations, projections, the arctangent, and a full sort
// list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/math/atan.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/math/sortlist.h"
#include "engine/system/app.h"

namespace {

// Times the fixed-point math on arrays of 1024 pseudo-random points, and the sort on a full list
// of random keys. Inputs and global state such as the rotation and the viewport are prepared
// before each loop, so only the math calls and the loop around them are measured. Results go
// through DoNotOptimize, without which the compiler could drop the work.
std::vector<Vec3> points(size_t n) {
    std::vector<Vec3> v(n);
    for (auto& p : v) {
        // 24 random bits less half their range: -0x800000 to 0x7FFFFF, spread evenly about zero.
        p.x = (int32_t)(Util_Random2() & 0xFFFFFF) - 0x800000;
        p.y = (int32_t)(Util_Random2() & 0xFFFFFF) - 0x800000;
        // Depth runs from 0x1000 to 0x1000FFF, so it is never zero or negative and the points can
        // be projected.
        p.z = (int32_t)(Util_Random2() & 0xFFFFFF) + 0x1000;
    }
    return v;
}

// One vertex oriented: Y, X and Z in place, as the renderer does per point.
void BM_RotateYXZ(benchmark::State& state) {
    std::vector<Vec3> v = points(1024);
    SinCosSet s;
    Math_SinCos3(0x123456, 0x345678, 0x56789A, &s);
    Math_SetRotation(&s);
    for (auto _ : state) {
        for (Vec3& p : v) {
            // Works on a copy, so each pass rotates the same input and rounding does not build up
            // in the array.
            Vec3 q = p;
            Math_RotateY(&q, &q);
            Math_RotateX(&q, &q);
            Math_RotateZ(&q, &q);
            benchmark::DoNotOptimize(q);
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_RotateYXZ);

void BM_Project(benchmark::State& state) {
    // Math_Project is handed only the point, so the viewport has to be set beforehand.
    viewport_Set(0, 0, 640, 480, 640, 480);
    std::vector<Vec3> v = points(1024);
    for (auto _ : state) {
        for (const Vec3& p : v) {
            ScreenPoint s;
            Math_Project(&p, &s);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_Project);

void BM_Atan2(benchmark::State& state) {
    std::vector<Vec3> v = points(1024);
    // Moves depth to -0x7FF000 to 0x800FFF, so that the arctangent meets all four quadrants.
    for (auto& p : v) p.z -= 0x800000;
    for (auto _ : state) {
        for (const Vec3& p : v) benchmark::DoNotOptimize(Math_Atan2(p.x, p.z));
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_Atan2);

void BM_FastLength(benchmark::State& state) {
    std::vector<Vec3> v = points(1024);
    for (auto _ : state) {
        for (const Vec3& p : v) benchmark::DoNotOptimize(Math_FastLength(&p));
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_FastLength);

// A full list of random depths, sorted far to near.
void BM_SortFullList(benchmark::State& state) {
    std::vector<int32_t> keys(kSortListCapacity);
    for (auto& k : keys) k = (int32_t)(Util_Random2() & 0xFFFFF);
    for (auto _ : state) {
        // Emptying the list first keeps the appends within its capacity, and refilling gives the
        // sort unsorted keys again; the refill is timed too.
        SortLists.two.count = 0;
        for (int32_t k : keys) Sort_Append(&SortLists.two, nullptr, k);
        Sort_ListTwoDescending();
        benchmark::DoNotOptimize(SortLists.two.entries[0].key);
    }
    // One item is a whole list, not one entry.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SortFullList);

}  // namespace
