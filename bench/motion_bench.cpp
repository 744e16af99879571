// One motion and collision step of a busy level, 500 objects in the grid:
// 200 remote copies carried on by their step and rates, 192 AI objects and
// effects advancing along their attitude, 8 bodies turning about their own
// axes (the player's aircraft, pilots, seats), 100 static objects in the
// world grid; all moving ones linked into the frame's sector grid, and the
// player's aircraft tested against what it could strike. Beside it the
// same step with every mover turning about its own axes, and the parts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/math/fixed.h"
#include "render/terrain.h"
#include "sim/dcb.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/relations.h"

namespace {

constexpr int32_t kUnit = 0x10000;
constexpr uint32_t kMovers = 400;
constexpr uint32_t kStatics = 100;

void bench_NoEnd(DCB*) {}

struct MotionScene {
    std::vector<DCB*> heads = std::vector<DCB*>(OBJECT_GRID_CELLS);
    std::vector<uint32_t> stamps = std::vector<uint32_t>(OBJECT_GRID_CELLS);
    std::vector<DCB*> grid = std::vector<DCB*>(OBJECT_GRID_CELLS);
    std::vector<DcbAi> movers = std::vector<DcbAi>(kMovers);
    std::vector<DcbStatic> statics = std::vector<DcbStatic>(kStatics);
    DcbPoolSet set{};
    DcbPool pool{};
    DcbPlayer aircraft{};
    uint32_t seed = 0x2545F491;

    int32_t random(int32_t span) {
        seed = seed * 1103515245u + 12345u;
        return (int32_t)((seed >> 8) % (uint32_t)span);
    }

    MotionScene() {
        Terrain_Clear();
        Terrain.sector_heads = heads.data();
        Terrain.sector_stamps = stamps.data();
        Terrain.world_grid = grid.data();
        ObjectCalls = ObjectCallTable{ObjectCallsDefault.raise_event, bench_NoEnd, bench_NoEnd};
        pool.set = &set;
        pool.record_size = sizeof(DcbPlayer);
        aircraft.pool = &pool;
        aircraft.hit_points = 0x400;
        aircraft.position[0] = aircraft.position[2] = 20000 * kUnit;
        aircraft.position[1] = 300 * kUnit;
        // Movers within 3000 units of the aircraft, a third of them in its
        // own block; all of them on its target list.
        for (DcbAi& o : movers) {
            int32_t spread = random(3) == 0 ? 500 : 6000;
            o.position[0] = aircraft.position[0] + (random(spread) - spread / 2) * kUnit;
            o.position[1] = (50 + random(800)) * kUnit;
            o.position[2] = aircraft.position[2] + (random(spread) - spread / 2) * kUnit;
            o.yaw = random(kAngleTurn);
            o.pitch = random(0x100000) - 0x80000;
            o.yaw_rate = random(0x4000) - 0x2000;
            o.roll_rate = random(0x2000) - 0x1000;
            o.speed = (1 + random(3)) * kUnit / 4;
            o.state_flags = 1;
            o.side_flags = 4;
            o.hit_points = 100;
            Rel_Register(&o, &set);
        }
        // Buildings around the aircraft, its own block holding a score of them.
        for (DcbStatic& s : statics) {
            int32_t spread = random(5) == 0 ? 400 : 8000;
            s.position[0] = aircraft.position[0] + (random(spread) - spread / 2 + 20) * kUnit;
            s.position[2] = aircraft.position[2] + (random(spread) - spread / 2 + 20) * kUnit;
            s.hit_points = 100;
            Object_LinkStatic(&s);
        }
    }
    ~MotionScene() {
        ObjectCalls = ObjectCallsDefault;
        Terrain_Clear();
    }
};

constexpr uint32_t kRemotes = 200, kBodies = 8;

void bench_LinkAndCollide(MotionScene& scene) {
    Object_BeginFrame();
    for (DcbAi& o : scene.movers) Object_LinkSector(&o);
    for (DcbStatic& s : scene.statics) Object_LinkSector(&s);
    benchmark::DoNotOptimize(Player_CheckCollisions(&scene.aircraft));
}

void BM_MotionStep500(benchmark::State& state) {
    MotionScene scene;
    for (DcbAi& o : scene.movers) {
        o.step[0] = o.speed / 3, o.step[2] = o.speed / 2;  // the remote copies' last report
        o.pitch_rate = o.roll_rate / 4;
    }
    for (auto _ : state) {
        uint32_t i = 0;
        for (DcbAi& o : scene.movers) {
            if (i < kRemotes) {
                Object_Move(&o);
            } else if (i < kMovers - kBodies) {
                Object_SimpleMove(&o);
            } else {
                Object_ApplyAngularRates(&o);
                Object_SimpleMove(&o);
            }
            i++;
        }
        bench_LinkAndCollide(scene);
    }
    state.SetItemsProcessed(state.iterations() * (kMovers + kStatics));
}
BENCHMARK(BM_MotionStep500);

void BM_MotionStep500AllTurning(benchmark::State& state) {
    MotionScene scene;
    for (auto _ : state) {
        for (DcbAi& o : scene.movers) {
            Object_ApplyAngularRates(&o);
            Object_SimpleMove(&o);
        }
        bench_LinkAndCollide(scene);
    }
    state.SetItemsProcessed(state.iterations() * (kMovers + kStatics));
}
BENCHMARK(BM_MotionStep500AllTurning);

// Its parts: the rates, the advance, the frame's sector links, the collision test.
void BM_MotionRates400(benchmark::State& state) {
    MotionScene scene;
    for (auto _ : state)
        for (DcbAi& o : scene.movers) Object_ApplyAngularRates(&o);
    state.SetItemsProcessed(state.iterations() * kMovers);
}
BENCHMARK(BM_MotionRates400);

void BM_MotionAdvance400(benchmark::State& state) {
    MotionScene scene;
    for (auto _ : state)
        for (DcbAi& o : scene.movers) Object_SimpleMove(&o);
    state.SetItemsProcessed(state.iterations() * kMovers);
}
BENCHMARK(BM_MotionAdvance400);

void BM_MotionLinkAndCollide500(benchmark::State& state) {
    MotionScene scene;
    for (auto _ : state) bench_LinkAndCollide(scene);
    state.SetItemsProcessed(state.iterations() * (kMovers + kStatics));
}
BENCHMARK(BM_MotionLinkAndCollide500);

}  // namespace
