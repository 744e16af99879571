// The cockpit's drawing per frame: the navigation page full-screen with
// many contacts and a route, the attack page, one screen texture, and the
// two small panels over the outside view. (Texts are left out: no string
// table is loaded here.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/system/app.h"
#include "render/camera.h"
#include "render/cockpit.h"
#include "render/pak.h"
#include "render/render.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"

namespace {

// Times the cockpit drawing into a 640 x 480 buffer in memory. The drawing code takes its input
// from globals, so each benchmark builds a CockpitScene, which points Viewport, Level, Render,
// Client and PakTexture at its own members, and then sets the view flags that choose the kind of
// view. The timed loop makes the drawing calls alone. The scene must outlive them, and its
// destructor takes the pointers out of the globals again.
constexpr int32_t kUnit = 65536;

struct CockpitScene {
    std::vector<uint8_t> frame = std::vector<uint8_t>(640 * 480, 0);
    std::vector<uint8_t> texture = std::vector<uint8_t>(128 * 128, 0);
    std::vector<DCB> contacts = std::vector<DCB>(60);
    std::vector<uint8_t> route = std::vector<uint8_t>(20 * 12, 0);
    DcbPool pool{};
    DcbPlayer own{};
    // Member initialisers run before the constructor's body, so this keeps the Viewport as it was
    // before the body overwrites it; the destructor puts it back.
    ViewportRecord saved = Viewport;

    CockpitScene() {
        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = 640;
        Viewport.height = 480;
        Viewport.clip[2] = 640;
        Viewport.clip[3] = 480;
        Viewport.scale_2d = 0x20000;
        Viewport.focal = 320;
        for (uint32_t i = 0; i < RENDER_NAMED_COLOURS; i++) Render.named_colors[i] = (uint8_t)(16 + i * 8);
        pool.record_size = sizeof(DcbPlayer);
        own.pool = &pool;
        own.position[0] = own.position[2] = 20000 * kUnit;
        // The same 16.16 scale as the other coordinates: 10000 << 12 equals 625 * kUnit.
        own.position[1] = 10000 << 12;
        own.yaw = 0x300000;
        own.radar_mode = 1;
        own.radar_range = 0x10000;
        own.gear = 0x40;
        own.weapon = 1;
        own.stores[0] = 4;
        own.stores[1] = 4;
        own.engine_speed = 90 << 8;
        own.throttle = 90;
        Level.player = &own;
        Render.view_object = &own;
        Client.remote_list = nullptr;
        for (size_t i = 0; i < contacts.size(); i++) {
            DCB& c = contacts[i];
            c = DCB{};
            // Scatters the contacts from 6000 units below to 5999 above the own position on each
            // axis. For i = 1, 7919 - 6000 gives 1919 in x and 8729 - 6000 gives 2729 in z. The
            // cast before the multiplication turns the unsigned difference back into a negative
            // number where it wrapped.
            c.position[0] = own.position[0] + (int32_t)((i * 7919) % 12000 - 6000) * kUnit;
            c.position[1] = own.position[1];
            c.position[2] = own.position[2] + (int32_t)((i * 104729) % 12000 - 6000) * kUnit;
            c.side_flags = i % 3 == 0 ? 8 : 4;
            // Multiples of 5 are tested first, so i = 35 gets 2 and not 8.
            c.state_flags = i % 5 == 0 ? 2 : i % 7 == 0 ? 8 : 1;
            c.identified = i % 2;
            c.yaw = (int32_t)(i * 0x123456);
            c.speed = 20 * kUnit;
            // Each contact goes to the head of the list, so contact 59 ends up first. The links
            // point into the vector, which must not be resized afterwards.
            c.active_next = Client.remote_list;
            Client.remote_list = &c;
        }
        OwnAircraft.link_flag = 1;
        for (int i = 0; i < 12; i++) {
            // Twelve route points of 20 bytes each; only the 12 bytes of position are filled and
            // the rest stays zero. The first lies 8000 units below the own x and the last 8500
            // above it.
            const int32_t p[3] = {own.position[0] + (i * 1500 - 8000) * kUnit, 0,
                                  own.position[2] + ((i * 3700) % 9000 - 4000) * kUnit};
            std::memcpy(&route[(size_t)i * 20], p, 12);
        }
        own.waypoints = route.data();
        own.waypoint_count = 12;
        Cockpit_Init();
        // Set after Cockpit_Init, so that the initialisation cannot replace it.
        CockpitState.map_zoom = 0x20000;
        PakTextureEntry& e = PakTexture.entries[0];
        e = PakTextureEntry{};
        std::strcpy(e.name, "Q47SCRN.PCX");
        e.pixels = texture.data();
        e.width = e.height = 128;
        PakTexture.count = 1;
    }
    ~CockpitScene() {
        // These globals point into the scene's members, which are destroyed right after this body,
        // so they have to be cleared here.
        Level.player = nullptr;
        Render.view_object = nullptr;
        Client.remote_list = nullptr;
        PakTexture.count = 0;
        OwnAircraft = OwnAircraftState{};
        Viewport = saved;
    }
};

void bench_Page(benchmark::State& state, uint32_t page) {
    CockpitScene scene;
    Render.view_flags = VIEW_COCKPIT_PAGE | VIEW_INTERNAL;
    Render.cockpit_page = page;
    for (auto _ : state) {
        Cockpit_DrawPage(&scene.own);
        benchmark::DoNotOptimize(scene.frame.data());
        benchmark::ClobberMemory();
    }
}

void BM_CockpitNavigationPage(benchmark::State& state) { bench_Page(state, 4); }
BENCHMARK(BM_CockpitNavigationPage)->Unit(benchmark::kMicrosecond);
void BM_CockpitAttackPage(benchmark::State& state) { bench_Page(state, 5); }
BENCHMARK(BM_CockpitAttackPage)->Unit(benchmark::kMicrosecond);
void BM_CockpitStoresPage(benchmark::State& state) { bench_Page(state, 6); }
BENCHMARK(BM_CockpitStoresPage)->Unit(benchmark::kMicrosecond);

// Looking down into the cockpit: one screen texture a frame.
void BM_CockpitTexture(benchmark::State& state) {
    CockpitScene scene;
    Render.view_flags = VIEW_PAGE_TEXTURES | VIEW_INTERNAL;
    Render.view_pitch = 300 << 16;
    for (auto _ : state) {
        // Put back on every pass, so that each iteration draws the same page whatever the update
        // does to the counter.
        CockpitState.texture_counter = 2;  // page 4 next
        Cockpit_UpdatePageTextures();
        benchmark::DoNotOptimize(scene.texture.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CockpitTexture)->Unit(benchmark::kMicrosecond);

// The outside view with the panels shown: radar and attitude.
void BM_CockpitPanels(benchmark::State& state) {
    CockpitScene scene;
    Render.view_flags = VIEW_INTERNAL;
    for (auto _ : state) {
        Cockpit_DrawPanelRadar();
        Cockpit_DrawPanelInstruments();
        benchmark::DoNotOptimize(scene.frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CockpitPanels)->Unit(benchmark::kMicrosecond);

}  // namespace
