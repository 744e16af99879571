// The mission triggers and the target searches at their worst: one server
// frame of 50 raises against 200 armed triggers of four conditions each that
// none of the raises matches (every slot of every trigger is compared), and
// a visible-beyond search over 200 candidates all in range, in the nose
// cone and in sight, listed farthest first so that every one of them
// becomes the best so far and pays for its line of sight.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "render/terrain.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "sim/mission_write.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/trigger.h"

namespace {

constexpr uint32_t kTriggers = 200;
constexpr uint32_t kRaisesPerFrame = 50;
constexpr uint32_t kCandidates = 200;
constexpr int32_t kUnit = 65536;

MissionTriggerBytes bench_Trigger(uint16_t n) {
    MissionTriggerBytes t{};
    for (uint32_t i = 0; i < TRIGGER_CONDITION_SLOTS; i++) {
        uint8_t* s = t.data() + TRIGGER_CONDITIONS + i * TRIGGER_CONDITION_SIZE;
        s[TCOND_KIND] = TEV_OBJECT;
        proto_PutU16(s, TCOND_ID, (uint16_t)(1000 + n));  // no raise below names these ids
        s[TCOND_KIND2] = (uint8_t)i;
        s[TCOND_CONNECTIVE] = i + 1 < TRIGGER_CONDITION_SLOTS ? TCOND_AND : TCOND_END;
    }
    proto_PutU16(t.data(), TRIGGER_ACTION, TACT_STOCK);
    return t;
}

void BM_TriggerFrame(benchmark::State& state) {
    MissionImage image;
    Mission_SetHeader(&image, 0, 0, 0, 1);
    image.shapes = {"fgt_a.pak"};
    for (uint16_t i = 0; i < kTriggers; i++) image.triggers.push_back(bench_Trigger(i));
    image.counters.resize(4);
    std::vector<uint8_t> file = Mission_Write(image);
    Mission = MissionRecord{};
    Mission.mission = file.data();
    MissionFault fault;
    if (!Level_CheckMission(file.data(), (uint32_t)file.size(), &Mission.layout, &fault)) {
        state.SkipWithError(fault.text);
        return;
    }
    Game = GameRecord{};
    Trigger_Reset();
    for (auto _ : state) {
        Trigger_Tick();
        for (uint32_t r = 0; r < kRaisesPerFrame; r++) Trigger_RaiseEvent(TEV_OBJECT, r, r & 15, 0);
        Server.frame++;
    }
    state.counters["raises/s"] =
        benchmark::Counter((double)state.iterations() * kRaisesPerFrame, benchmark::Counter::kIsRate);
    Mission = MissionRecord{};
}
BENCHMARK(BM_TriggerFrame);

void BM_FindVisibleBeyond(benchmark::State& state) {
    std::vector<uint8_t> heights(TERRAIN_MAP_BYTES, 0);
    TerrainRecord saved = Terrain;
    Terrain.height_map = heights.data();
    std::vector<DcbAi> records(kCandidates + 1);
    DcbPool pool{};
    DcbPoolSet set{};
    pool.set = &set;
    pool.record_size = sizeof(DcbAi);
    for (DcbAi& r : records) {
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        r.pool = &pool;
        r.state_flags = TSTATE_AIRBORNE;
        r.position[1] = 200 * kUnit;
        r.visibility = kUnit;
    }
    DcbAi& player = records[0];
    player.side_flags = TSIDE_PLAYER | TSIDE_FRIENDLY;
    // Farthest first, all ahead along +z within 15200 units and the cone.
    for (uint32_t i = kCandidates; i >= 1; i--) {
        DcbAi& c = records[i];
        c.side_flags = TSIDE_ENEMY;
        c.position[0] = (int32_t)((i % 7) * 50) * kUnit;
        c.position[2] = (int32_t)(15000 - i * 70) * kUnit;
        c.target_next = set.targets;
        set.targets = &c;
    }
    GameMode = GameModeFlags{};
    GameMode.single_player = 1;
    DCB* found = nullptr;
    for (auto _ : state) {
        found = Target_FindVisibleBeyond(&player, TARGET_RADAR_RANGE, 0, TSIDE_ENEMY, TSTATE_AIRBORNE);
        benchmark::DoNotOptimize(found);
    }
    if (found != &records[kCandidates]) state.SkipWithError("the search did not find the nearest candidate");
    state.counters["candidates/s"] =
        benchmark::Counter((double)state.iterations() * kCandidates, benchmark::Counter::kIsRate);
    Terrain = saved;
    GameMode = GameModeFlags{};
}
BENCHMARK(BM_FindVisibleBeyond);

}  // namespace
