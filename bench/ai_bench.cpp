// One server tick of the shipped mission with the most AI objects, every
// AI aircraft in the air flying its route (those parked or waiting for a
// trigger are lifted 400 units above the ground and sent along it), so that
// the behaviour programs, the steps they call, the searches of the sites
// and the weapons they release all run as in the thick of a mission.
//
// The level is the server's own load of the mission file (single-player
// rules for campaign missions, network rules for the others); the tick is
// Server_Tick itself, with no player connected.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/terrain.h"
#include "sim/ai_local.h"
#include "sim/aircraft_types.h"
#include "sim/bytecode.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/server.h"

namespace {

constexpr uint32_t kWarmUpTicks = 200;

struct AiBenchRecord {
    bool open = false, failed = false;
    PffArchive* archive = nullptr;
    std::string mission;
    uint32_t ai_objects = 0, aircraft = 0;
};
AiBenchRecord AiBench;

bool aibench_Network(const std::string& name) { return name.rfind("DM", 0) == 0 || name.rfind("CTF", 0) == 0; }

// Loads a mission as the server; false when it does not load.
bool aibench_Load(const std::string& name) {
    bool network = aibench_Network(name);
    GameMode = network ? GameModeFlags{1, 1, 0, 1, 1, 0} : GameModeFlags{1, 1, 1, 0, 1, 0};
    Game = GameRecord{};
    Server = ServerRecord{};
    LevelSelect = LevelSelectRecord{};
    std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "%s", name.c_str());
    if (network)
        std::snprintf(LevelSelect.ref_name, sizeof LevelSelect.ref_name, "%.*s.REF", (int)name.find('.'), name.c_str());
    return level_LoadServer() != 0;
}

void aibench_Unload() {
    mem_FreeRange(Server.level_mem_start, Server.level_mem_end);
    level_ForgetAll();
}

uint32_t aibench_CountAi() {
    const DcbPool& pool = Server.pools.pools[SERVER_POOL_AI];
    return pool.records ? pool.count - Dcb_CountFree(&pool) : 0;
}

// Every AI aircraft that is not flying yet takes to the air on its route.
uint32_t aibench_Launch() {
    const DcbPool& pool = Server.pools.pools[SERVER_POOL_AI];
    uint32_t flying = 0;
    for (uint32_t i = 0; i < pool.count; i++) {
        DCB* o = Dcb_Record(&pool, i);
        DcbAi* a = Ai_Record(o);
        if (o->is_free || !a || a->ai_kind != AI_KIND_AIRCRAFT || !a->type) continue;
        flying++;
        if (a->state_flags & AI_ON_AIRBORNE) continue;
        a->state_flags = AI_ON_AIRBORNE;
        a->activity |= AI_ACTIVE;
        a->position[1] = Terrain_GetHeight(a->position) + (400 << 16);
        a->speed = a->type->cruise_speed;
        a->ai_state = AI_STATE_WAYPOINT;
        a->ai_pending = Bc_ProgramStart(BC_ROUTE);
        if (!a->think) a->think = Bc_Think;
    }
    return flying;
}

// The aircraft's positions, to see afterwards that they moved.
struct AircraftPositions {
    int32_t p[500][3];
    uint32_t count;
};
void aibench_Positions(AircraftPositions* out) {
    const DcbPool& pool = Server.pools.pools[SERVER_POOL_AI];
    out->count = 0;
    for (uint32_t i = 0; i < pool.count && out->count < 500; i++) {
        DCB* o = Dcb_Record(&pool, i);
        DcbAi* a = Ai_Record(o);
        if (o->is_free || !a || a->ai_kind != AI_KIND_AIRCRAFT) continue;
        std::memcpy(out->p[out->count++], o->position, sizeof o->position);
    }
}

uint32_t aibench_Thinking() {
    uint32_t n = 0;
    for (DCB* o = Server.pools.active; o && n < 100000; o = o->active_next)
        if (o->think) n++;
    return n;
}

bool aibench_Fail(const char* why) {
    std::fprintf(stderr, "ai bench: %s\n", why);
    AiBench.failed = true;
    return false;
}

bool aibench_Open() {
    if (AiBench.open) return true;
    if (AiBench.failed) return false;
    PlatOptions o;
    o.headless = true;
    o.fast_clock = true;
    if (!plat_InitWith(o, "")) return aibench_Fail("no platform");
    SysMgr.main_arena_size = 32 << 20;
    SysMgr.scratch_arena_size = 1 << 20;
    SysMgr.system_arena_size = 1 << 20;
    mem_Init();
    mem_InitScratch();
    mem_InitSystem();
    file_Init();
    plat_SetCurrentDir(GYRFIN_GAME_DIR);
    AiBench.archive = pff_Open("gyrfin.pff");
    file_SetArchive(AiBench.archive);

    // The busiest mission: the most AI objects once loaded.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(GYRFIN_GAME_DIR, ec)) {
        if (e.path().extension() != ".ORF") continue;
        std::string name = e.path().filename().string();
        if (!aibench_Load(name)) {
            aibench_Unload();
            continue;
        }
        uint32_t n = aibench_CountAi();
        if (n > AiBench.ai_objects) AiBench.ai_objects = n, AiBench.mission = name;
        aibench_Unload();
    }
    if (AiBench.mission.empty()) return aibench_Fail("no mission loads from the game folder");
    if (!aibench_Load(AiBench.mission)) return aibench_Fail("the busiest mission did not load again");
    AiBench.aircraft = aibench_Launch();
    for (uint32_t i = 0; i < kWarmUpTicks; i++) Server_Tick();
    AiBench.open = true;
    return true;
}

void BM_AiServerTick(benchmark::State& state) {
    if (!aibench_Open()) {
        state.SkipWithError("the mission could not be set up");
        return;
    }
    static AircraftPositions before, after;
    aibench_Positions(&before);
    for (auto _ : state) Server_Tick();
    aibench_Positions(&after);
    uint32_t moved = 0;
    for (uint32_t i = 0; i < before.count && i < after.count; i++)
        moved += std::memcmp(before.p[i], after.p[i], sizeof before.p[i]) != 0;
    state.counters["aircraft_moved"] = moved;
    state.counters["thinking"] = aibench_Thinking();
    state.counters["ai_objects"] = AiBench.ai_objects;
    state.counters["aircraft"] = AiBench.aircraft;
    state.counters["active"] = (double)Dcb_CountList(Server.pools.active);
    state.SetLabel(AiBench.mission + " (goal: under 200 us)");
}
BENCHMARK(BM_AiServerTick)->Unit(benchmark::kMicrosecond);

}  // namespace
