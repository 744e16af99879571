// The present's 8-to-32-bit conversion of a 640x480 frame against a plain
// copy of the same 1.2 MB, and PCX decoding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/display/image.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "platform/plat_display.h"
#include "platform/platform.h"

namespace {

// Measures the conversion of a paletted frame to 32-bit pixels, a plain copy of the same output
// size, the ratio of the two, and the unpacking of PCX rows. The first three share Frame, which
// fills source, colour table and buffers before the timing starts. The PCX benchmark makes its own
// input by saving a picture to a temporary file and reading it back.
constexpr int kW = 640, kH = 480;

struct Frame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kW * kH);
    std::vector<uint32_t> out = std::vector<uint32_t>(kW * kH);
    std::vector<uint32_t> copy_src = std::vector<uint32_t>(kW * kH, 0x12345678u);
    uint32_t lut[256];
    Frame() {
        // Takes bits 24 to 31 of the product, which scatters neighbouring pixels over the colour
        // table: i = 1 gives 158 and i = 2 gives 60. A smooth picture would look up the same few
        // entries again and again.
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint8_t)((i * 2654435761u) >> 24);
        uint8_t pal[768];
        for (int i = 0; i < 768; i++) pal[i] = (uint8_t)(i * 7);
        plat_MakeColourTable(pal, lut);
    }
};

void BM_ConvertFrame640x480(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        plat_ConvertFrame(f.pixels.data(), kW, kH, kW, f.lut, f.out.data(), kW);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    // Counts the 4 bytes written per pixel, not the one read, so the rate can be set beside that
    // of the memcpy benchmark.
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_ConvertFrame640x480);

void BM_Memcpy1_2MB(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        std::memcpy(f.out.data(), f.copy_src.data(), (size_t)kW * kH * 4);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_Memcpy1_2MB);

// Both in one run, alternating, so that the ratio compares like with like.
void BM_ConvertToMemcpyRatio(benchmark::State& state) {
    Frame f;
    using clock = std::chrono::steady_clock;
    double convert = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        plat_ConvertFrame(f.pixels.data(), kW, kH, kW, f.lut, f.out.data(), kW);
        benchmark::ClobberMemory();
        auto t1 = clock::now();
        std::memcpy(f.out.data(), f.copy_src.data(), (size_t)kW * kH * 4);
        benchmark::ClobberMemory();
        auto t2 = clock::now();
        // Sums over all iterations, so the ratio weighs whole runs instead of single noisy passes.
        // 0.3 s of converting against 0.2 s of copying gives 1.5. The benchmark's own time covers
        // both operations.
        convert += std::chrono::duration<double>(t1 - t0).count();
        copy += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["convert_over_memcpy"] = copy > 0 ? convert / copy : 0;
}
BENCHMARK(BM_ConvertToMemcpyRatio);

// Decoding the coded rows of a 640x480 picture with runs and detail.
void BM_PcxDecode640x480(benchmark::State& state) {
    mem_Init();
    file_Init();
    std::vector<uint8_t> px(kW * kH);
    // Tiles of 24 x 16 pixels: two in three hold (x + y) / 5, which gives runs of five equal
    // pixels, and the third holds x * y, which changes quickly. At x = 24, y = 0 the tile sum is 1
    // and the pixel is 4.
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) px[y * kW + x] = (uint8_t)((x / 24 + y / 16) % 3 ? (x + y) / 5 : (x * y) & 0xFF);
    std::string dir = plat_MakeTempDir("gyrfin-bench");
    std::string path = dir + "/b.pcx";
    // pcx_SaveImage is given only a path and pixels, so the picture's size has to be in
    // LoadedImage before the call.
    LoadedImage.width = kW;
    LoadedImage.height = kH;
    pcx_SaveImage(path.c_str(), px.data());
    std::vector<uint8_t> file;
    if (std::FILE* fp = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(fp)) != EOF) file.push_back((uint8_t)c);
        std::fclose(fp);
    }
    std::remove(path.c_str());
    // Drops the 128-byte header and the 768 palette bytes at the end, so that the timed call gets
    // the coded rows.
    std::vector<uint8_t> coded(file.begin() + 128, file.end() - 768);
    std::vector<uint8_t> out(kW * kH);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pcx_UnpackRle(coded.data(), (uint32_t)coded.size(), out.data(), kW * kH));
        benchmark::ClobberMemory();
    }
    // The rate is in unpacked bytes; coded_bytes shows how many went in.
    state.SetBytesProcessed(state.iterations() * kW * kH);
    state.counters["coded_bytes"] = (double)coded.size();
}
BENCHMARK(BM_PcxDecode640x480);

}  // namespace
