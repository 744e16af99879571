// Decoding a 640x480 movie frame: a whole new picture (every block coded),
// and a frame where a small shape moves over a still one (mostly kept blocks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/display/movie.h"
#include "tools/kdvenc/kdv_writer.h"

namespace {

constexpr uint32_t kW = 640, kH = 480;

std::vector<uint8_t> picture(int shift) {
    std::vector<uint8_t> p(kW * kH);
    for (uint32_t y = 0; y < kH; y++)
        for (uint32_t x = 0; x < kW; x++) {
            // Bands, dithered pairs and detail, as a scene has.
            uint32_t v = (x / 4) % 3 == 0 ? 1 + y / 5 : (x / 4) % 3 == 1 ? 100 + ((x + y) & 1) : 150 + (x * y) % 90;
            p[y * kW + x] = (uint8_t)v;
        }
    for (uint32_t y = 200; y < 240; y++)
        for (uint32_t x = 100 + (uint32_t)shift; x < 180 + (uint32_t)shift; x++) p[y * kW + x] = 250;
    return p;
}

void decode(benchmark::State& state, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame(kW * kH, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Anim_DecodeFrame(data.data(), (uint32_t)data.size(), frame.data(), kW, kH));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

void BM_DecodeWholeFrame640x480(benchmark::State& state) {
    std::vector<uint8_t> p = picture(0);
    decode(state, kdv_EncodeFrame(p.data(), nullptr, kW, kH));
}

void BM_DecodeMovingShape640x480(benchmark::State& state) {
    std::vector<uint8_t> a = picture(0), b = picture(8);
    decode(state, kdv_EncodeFrame(b.data(), a.data(), kW, kH));
}

}  // namespace

BENCHMARK(BM_DecodeWholeFrame640x480);
BENCHMARK(BM_DecodeMovingShape640x480);
