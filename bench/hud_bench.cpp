// The head-up display of one 640 x 480 frame: the symbology in a turning
// dogfight with the gun (ladder, readouts, boxes, pipper, three contacts and
// the target's block), the same with bombs selected (the impact point's
// whole fall is stepped every frame), and the four message lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/draw/font.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/hud.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"

namespace {

// Times the drawing of the head-up display alone, on a scene that stands still. A shared fixture
// brings up the platform, memory arenas, archive, fonts and viewport, then places the player's
// aircraft and three radar contacts in the engine's globals. The benchmarks fetch that fixture
// before anything else, because the drawing calls take no arguments and work from that global
// state. They then set the weapon or queue the messages, and redraw over the same 8-bit frame in
// their loops.
int32_t bench_Degrees(double d) { return (int32_t)std::lround(d / 360.0 * 0x2000000) & 0x1FFFFFF; }
// Real number to 16.16 fixed point, rounded to nearest: 0.6 becomes 39322. The result must fit 32
// bits, so values have to stay below 32768 in size; the 20000 used for the position gives
// 1310720000.
int32_t bench_Fx(double v) { return (int32_t)std::lround(v * 65536.0); }

// Globals such as Viewport, Level and RadarContacts keep pointers into this object, so it must
// neither move nor die while a benchmark can still draw.
struct HudFixture {
    std::vector<uint8_t> frame = std::vector<uint8_t>(640 * 480, 0);
    PffArchive* archive = nullptr;
    DcbPool pool{}, other_pool{};
    DcbPlayer air{};
    DcbPlayer contacts[3]{};
    HudFixture() {
        PlatOptions o;
        o.fast_clock = true;
        plat_InitWith(o, "");
        // The arena sizes are filled in before the mem_ calls that set the arenas up: 16 MB for
        // the main one, 1 MB each for the other two.
        SysMgr.main_arena_size = 16 << 20;
        SysMgr.scratch_arena_size = 1 << 20;
        SysMgr.system_arena_size = 1 << 20;
        mem_Init();
        mem_InitScratch();
        mem_InitSystem();
        file_Init();
        // The archive is opened by its bare name, so the current folder has to be the game folder
        // first; the text table and fonts are loaded only after the archive is installed.
        plat_SetCurrentDir(GYRFIN_GAME_DIR);
        archive = pff_Open("gyrfin.pff");
        file_SetArchive(archive);
        Game.text_table = StrTab_Load("Q47GAME.BIN");
        Font_Load("small640.pcx", &FlightFonts[LFONT_SMALL], 2);
        Font_Load("arial11n.pcx", &FlightFonts[LFONT_ARIAL11], 2);
        Font_Load("key13bna.pcx", &FlightFonts[LFONT_KEY13], 2);
        Font_Load("key16bna.pcx", &FlightFonts[LFONT_KEY16], 2);
        Font_Load("key11bna.pcx", &FlightFonts[LFONT_KEY11], 2);
        Render.named_colors[RENDER_RED] = 240;
        Render.named_colors[RENDER_CYAN] = 245;
        Render.named_colors[RENDER_BLACK] = 250;
        Render.near_z = 0x4000;
        Render.view_flags = VIEW_HUD;
        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = 640;
        Viewport.height = 480;
        Viewport.clip[2] = 640;
        Viewport.clip[3] = 480;
        Viewport.focal = 512;
        // The centre carries seven fractional bits: 320 * 128 is 40960 for the middle column of
        // 640.
        Viewport.centre_x = 320 * 128;
        Viewport.centre_y = 240 * 128;
        Viewport.scale_2d = 0x20000;
        Settings.hud_colour = 3;
        pool.record_size = other_pool.record_size = sizeof(DcbPlayer);
        air.pool = &pool;
        air.position[0] = air.position[2] = bench_Fx(20000);
        // The height is scaled by 4096, not 65536: 12000 << 12 is 49152000, which equals 750 whole
        // units on the 16.16 scale of the other two axes.
        air.position[1] = 12000 << 12;
        air.yaw = bench_Degrees(40);
        air.pitch = bench_Degrees(8);
        // A negative angle wraps into one turn of 0x2000000: -35 degrees rounds to -3262236, and
        // the mask makes it 30292196, the same as 325 degrees.
        air.roll = bench_Degrees(-35);
        air.velocity[0] = bench_Fx(0.6);
        air.velocity[1] = bench_Fx(0.1);
        air.velocity[2] = bench_Fx(0.75);
        air.speed = bench_Fx(1.0);
        air.gear = 0x40;
        air.radar_mode = 1;
        air.throttle = 100;
        air.gload = bench_Fx(4.5);
        air.fuel = bench_Fx(14000);
        air.gun_rounds = 400;
        air.stores[2] = 4;
        OwnAircraft.ias = 450 << 16;
        OwnAircraft.attitude_change[0] = 0x8000;
        OwnAircraft.attitude_change[1] = 0x4000;
        // The contacts step away from the aircraft: offsets of 400, 60, 600 for the first, 550,
        // 20, 700 for the second and 700, -20, 800 for the third, which is thus below the player.
        for (int i = 0; i < 3; i++) {
            DcbPlayer& c = contacts[i];
            c.pool = &other_pool;
            c.side_flags = 4;
            c.identified = 1;
            c.position[0] = air.position[0] + bench_Fx(400 + 150 * i);
            c.position[1] = air.position[1] + bench_Fx(60 - 40 * i);
            c.position[2] = air.position[2] + bench_Fx(600 + 100 * i);
            RadarContacts.contacts[i] = &c;
        }
        RadarContacts.count = 3;
        air.target = &contacts[0];
        Level.player = &air;
        Camera_SetViewAngles(air.yaw, air.pitch, air.roll);
        // The eye sits at the aircraft's own position and the camera has its angles, so the view
        // is straight along the nose.
        std::memcpy(Render.eye, air.position, sizeof Render.eye);
        Hud_Init();
    }
};

// Built on the first call and kept until the program ends, so the set-up cost stays outside the
// timed loops and is paid once.
HudFixture& fixture() {
    static HudFixture f;
    return f;
}

void bench_Symbology(benchmark::State& state, uint8_t weapon) {
    HudFixture& f = fixture();
    if (!Game.text_table) {
        state.SkipWithError("no game texts in the game folder");
        return;
    }
    // Set on each run, since the benchmarks share one aircraft and an earlier one may have left
    // another weapon selected.
    f.air.weapon = weapon;
    for (auto _ : state) {
        Hud_DrawSymbology();
        benchmark::DoNotOptimize(f.frame.data());
        benchmark::ClobberMemory();
    }
}

void BM_HudDogfightGun(benchmark::State& state) { bench_Symbology(state, 0); }
BENCHMARK(BM_HudDogfightGun)->Unit(benchmark::kMicrosecond);

// The impact point falls from 12000 feet every frame.
void BM_HudBombsHigh(benchmark::State& state) { bench_Symbology(state, 3); }
BENCHMARK(BM_HudBombsHigh)->Unit(benchmark::kMicrosecond);

void BM_HudMessageLines(benchmark::State& state) {
    HudFixture& f = fixture();
    for (const char* m : {"~2BANDIT, TWO O'CLOCK HIGH", "WINGMAN: ENGAGING", "TARGET DESTROYED", "~4FUEL LOW"})
        Hud_AddMessage(m);
    for (auto _ : state) {
        // The messages are queued once, before timing; renewing the tick makes them count as just
        // posted however long the loop runs.
        HudMessages.last_tick = SysTimer.tick_count.load();
        Hud_DrawMessages();
        benchmark::DoNotOptimize(f.frame.data());
    }
}
BENCHMARK(BM_HudMessageLines)->Unit(benchmark::kMicrosecond);

}  // namespace
