// The sky of one 640 x 480 frame: the cloud plane and the bands at a level
// and at a rolled attitude below the layer, and the cloud tops from above.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/system/app.h"
#include "render/render.h"
#include "render/sky.h"
#include "render/sky_local.h"

namespace {

// Times Sky_Draw into an 8-bit 640 x 480 buffer from four camera poses. Each benchmark hands a
// height and three angles to one shared routine, which fills the global viewport, sky, ramp and
// eye records, runs the loop, then puts the viewport back and resets the sky. Angles arrive in
// degrees and become integers with 0x2000000 to the full turn, so 90 becomes 0x800000.
int32_t bench_Degrees(double d) { return (int32_t)std::lround(d / 360.0 * 0x2000000); }

void bench_Sky(benchmark::State& state, double height, double yaw, double pitch, double roll) {
    std::vector<uint8_t> frame(640 * 480, 0);
    std::vector<uint8_t> texture(SKY_TEXTURE_SIZE * SKY_TEXTURE_SIZE);
    uint32_t s = 12345;
    for (uint8_t& t : texture) {
        s = s * 1103515245u + 12345u;
        // Texels run from 1 to 15 and are never 0: a top byte of 30 gives 1 + 30 % 15 = 1.
        t = (uint8_t)(1 + (s >> 24) % 15);
    }
    const ViewportRecord saved = Viewport;
    Viewport = ViewportRecord{};
    Viewport.frame = frame.data();
    Viewport.pitch = 640;
    Viewport.height = 480;
    Viewport.clip[1] = 2;
    Viewport.clip[2] = 640;
    Viewport.clip[3] = 480;
    Viewport.focal = 512;
    Viewport.centre_x = 320 * 128;
    Viewport.centre_y = 239 * 128;
    Viewport.view_angles[0] = bench_Degrees(yaw);
    Viewport.view_angles[1] = bench_Degrees(pitch);
    Viewport.view_angles[2] = bench_Degrees(roll);
    Sky = SkyRecord{};
    Sky.cloud_height = 2000;
    Sky.texture = texture.data();
    for (uint32_t i = 0; i < SKY_UPPER_RAMP; i++) SkyRamps.below[i] = SkyRamps.above[i] = (uint8_t)(32 + i);
    for (uint32_t i = 0; i < SKY_LOWER_RAMP; i++) SkyRamps.lower[i] = (uint8_t)(48 + i);
    Render.eye[0] = 0x12345678;
    // The height is 16.16 fixed point, so 600 becomes 39321600. With the clouds at 2000, 600 looks
    // from below them and 3000 from above.
    Render.eye[1] = (int32_t)std::lround(height * 65536.0);
    Render.eye[2] = 0x0abcdef0;
    for (auto _ : state) {
        Sky_Draw();
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    // The clip rows run from 2 to 480, which leaves 478 rows of 640 pixels.
    state.SetItemsProcessed(state.iterations() * 640 * 478);
    // Viewport.frame and Sky.texture point into vectors that die on return, so neither record may
    // keep its value.
    Viewport = saved;
    Sky = SkyRecord{};
    Sky.cloud_height = 2000;
}

void BM_SkyLevel(benchmark::State& state) { bench_Sky(state, 600, 30, 10, 0); }
BENCHMARK(BM_SkyLevel)->Unit(benchmark::kMicrosecond);

void BM_SkyRolled(benchmark::State& state) { bench_Sky(state, 600, 30, 10, 35); }
BENCHMARK(BM_SkyRolled)->Unit(benchmark::kMicrosecond);

void BM_SkyRolledSteep(benchmark::State& state) { bench_Sky(state, 600, 30, 25, 70); }
BENCHMARK(BM_SkyRolledSteep)->Unit(benchmark::kMicrosecond);

void BM_SkyAboveTheClouds(benchmark::State& state) { bench_Sky(state, 3000, 30, -10, 20); }
BENCHMARK(BM_SkyAboveTheClouds)->Unit(benchmark::kMicrosecond);

}  // namespace
