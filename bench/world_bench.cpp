// The world's drawing in the first mission of the first campaign, loaded
// from the game folder and flown a few ticks: the terrain alone (ground and
// objects) at 50 and at 2,000 units above the ground, with the faces it
// submitted and the sort list's peak as counters, and the whole in-flight
// frame at low altitude (sky, stars, sun, terrain, objects, the head-up
// display and the present).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/files/file.h"
#include "engine/display/display.h"
#include "engine/display/pal.h"
#include "engine/files/pff.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/sky.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/local_local.h"
#include "sim/object.h"
#include "sim/server.h"

namespace {

struct WorldFixture {
    bool ready = false;
    PffArchive* archive = nullptr;
    WorldFixture() {
        PlatOptions o;
        o.headless = true;
        o.fast_clock = true;
        if (!plat_InitWith(o, "")) return;
        sys_RegisterClass(1);
        SysMgr = SystemRecord{};
        SysMgr.timer_wanted = 1;
        app_SetIdentity();
        SysMgr.main_arena_size = 15728640;
        SysMgr.scratch_arena_size = 1 << 20;
        SysMgr.system_arena_size = 1 << 20;
        mem_Init();
        mem_InitScratch();
        mem_InitSystem();
        if (!sys_CreateWindow(1, SW_SHOWNORMAL)) return;
        sys_InitTiming();
        sys_StartTimer(SysMgr.main_window);
        // The engine as start-up leaves it for the game.
        key_Init();
        display_Init();
        file_Init();
        pal_Init();
        settings_SetDefaults();
        Render = RenderState{};
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        Raster_InitFpuConstants();
        Raster_UsePlainSpans();
        display_SetModeWindowedEx(640, 480, 1, 640, 544);
        viewport_Set(0, 2, 640, 480, 640, 480);
        plat_SetCurrentDir(GYRFIN_GAME_DIR);
        archive = pff_Open("gyrfin.pff");
        file_SetArchive(archive);
        Game = GameRecord{};
        Client = ClientRecord{};
        Server = ServerRecord{};
        Level = LevelRecord{};
        Loopback = LoopbackLink{};
        LevelSelect = LevelSelectRecord{};
        std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "C1M1");
        GameMode = GameModeFlags{1, 1, 1, 0, 1, 0};
        Local_Init();
        for (int i = 0; i < 40; i++)
            if (Local_Tick() != 0) return;
        ready = Client.level_loaded && Level.player;
    }
};

WorldFixture& fixture() {
    static WorldFixture f;
    return f;
}

// The eye above the player's aircraft, looking along its heading and down
// by the pitch (degrees); the objects linked into their blocks as the
// client does each frame.
void bench_PlaceEye(double height, double pitch) {
    DCB* p = Level.player;
    int32_t ground = Terrain_GetHeight(p->position);
    Render.eye[0] = p->position[0];
    Render.eye[1] = ground + (int32_t)(height * 65536.0);
    Render.eye[2] = p->position[2];
    Camera_SetViewAngles(p->yaw, (int32_t)(-pitch / 360.0 * 0x2000000), 0);
    Sky.above_clouds = Sky.inside_clouds = 0;
    Object_BeginFrame();
    for (DCB* o = Client.remote_list; o; o = o->active_next) Object_LinkSector(o);
    for (DCB* o = Client.pools.active; o; o = o->active_next) Object_LinkSector(o);
}

void bench_Terrain(benchmark::State& state, double height, double pitch) {
    WorldFixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("C1M1 did not start from the game folder");
        return;
    }
    Viewport.frame = display_Lock();
    if (!Viewport.frame) {
        state.SkipWithError("no frame");
        return;
    }
    double faces = 0, peak = 0, blocks = 0, objects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench_PlaceEye(height, pitch);
        state.ResumeTiming();
        Terrain_Draw();
        faces += TerrainStats.faces_queued;
        peak = std::max(peak, (double)TerrainStats.sort_peak);
        blocks += TerrainStats.blocks;
        objects += TerrainStats.objects_queued;
        benchmark::ClobberMemory();
    }
    display_Unlock();
    const double n = (double)std::max<int64_t>(state.iterations(), 1);
    state.counters["faces"] = faces / n;
    state.counters["sort_peak"] = peak;
    state.counters["blocks"] = blocks / n;
    state.counters["objects"] = objects / n;
}

void BM_WorldTerrainAt50(benchmark::State& state) { bench_Terrain(state, 50, 5); }
BENCHMARK(BM_WorldTerrainAt50)->Unit(benchmark::kMicrosecond);

// Looking down on the ground below: from this high a level view sees none.
void BM_WorldTerrainAt2000(benchmark::State& state) { bench_Terrain(state, 2000, 40); }
BENCHMARK(BM_WorldTerrainAt2000)->Unit(benchmark::kMicrosecond);

// The whole frame as Client_Render draws it, from the player's own view
// at take-off, the eye lifted 50 units.
void BM_WorldWholeFrameLow(benchmark::State& state) {
    WorldFixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("C1M1 did not start from the game folder");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        bench_PlaceEye(50, 5);
        state.ResumeTiming();
        FlightDisplay_ComposeFrame();
        benchmark::ClobberMemory();
    }
    state.counters["faces"] = TerrainStats.faces_queued;
    state.counters["sort_peak"] = TerrainStats.sort_peak;
}
BENCHMARK(BM_WorldWholeFrameLow)->Unit(benchmark::kMicrosecond);

}  // namespace
