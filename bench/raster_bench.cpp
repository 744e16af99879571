// The rasteriser on a 640 x 480 frame: each span family in pixels a
// second (two triangles covering the frame), the set-up of small
// triangles, and a frame of 2,000 textured, Gouraud-shaded triangles that
// cover the screen about twice.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/pak.h"
#include "render/raster.h"

namespace {

constexpr int32_t kW = 640, kH = 480, kPx = 128;

struct BenchTri {
    RenderVertex v[3];
};

RenderVertex bench_Vertex(int32_t x, int32_t y, int32_t u, int32_t v, int32_t shade) {
    RenderVertex r{};
    r.screen_x = x;
    r.screen_y = y;
    r.u = u;
    r.v = v;
    r.shade = shade;
    return r;
}

// The frame, the tables and a 64 x 64 texture, set up once.
struct BenchScene {
    std::vector<uint8_t> frame = std::vector<uint8_t>((size_t)kW * kH);
    std::vector<uint8_t> shades = std::vector<uint8_t>(32 * 256);
    std::vector<uint8_t> trans = std::vector<uint8_t>(256 * 256);
    std::vector<uint8_t> counting = std::vector<uint8_t>(256 * 256);
    std::vector<uint8_t> texture = std::vector<uint8_t>(64 * 64);
    BenchScene() {
        for (int l = 0; l < 32; l++)
            for (int c = 0; c < 256; c++)
                shades[l * 256 + c] = (uint8_t)(c * (l + 8) / 24 > 255 ? 255 : c * (l + 8) / 24);
        for (int s = 0; s < 256; s++)
            for (int d = 0; d < 256; d++) {
                trans[s * 256 + d] = (uint8_t)((s + d) / 2);
                counting[s * 256 + d] = (uint8_t)(d + 1);
            }
        for (int i = 0; i < 64 * 64; i++) texture[i] = (uint8_t)((i * 37 + (i >> 6) * 11) | 1);
        for (int i = 0; i < kW * kH; i++) frame[i] = (uint8_t)(i * 7);
    }
    void install(uint32_t mode, const SpanTable* table = &SpanTablePlain) {
        Raster = RasterState{};
        if (table == &SpanTableMmx)
            Raster_UseMmxSpans();
        else
            Raster_UsePlainSpans();
        Raster.mode = mode;
        Raster.flat_level = 12;
        Raster.tri_shade_table = shades.data();
        Raster.shade_table = shades.data();
        Raster.trans_table = trans.data();
        Raster.tex_width_log2 = Raster.tex_height_log2 = 6;
        Raster.jitter_level = 1;
        Raster.clip[0] = Raster.clip[1] = 0;
        Raster.clip[2] = kW;
        Raster.clip[3] = kH;
        Raster.pitch = kW;
    }
    uintptr_t source(uint32_t mode) const {
        return (mode & RASTER_TEXTURED) ? reinterpret_cast<uintptr_t>(texture.data()) : 77;
    }
    // The pixels the triangles fill, counted through the translucency table.
    int64_t pixels(const std::vector<BenchTri>& tris) {
        install(RASTER_TRANSLUCENT);
        Raster.trans_table = counting.data();
        std::vector<uint8_t> saved = frame;
        std::fill(frame.begin(), frame.end(), 0);
        for (const BenchTri& t : tris) Raster_FillTriangle(&t.v[0], &t.v[1], &t.v[2], frame.data(), 0);
        int64_t n = 0;
        for (uint8_t p : frame) n += p;
        frame = saved;
        return n;
    }
};

BenchScene& bench_Scene() {
    static BenchScene scene;
    return scene;
}

// Two triangles that fill the frame, the texture repeated across it with
// the shade running from dark to bright.
std::vector<BenchTri> bench_FullScreen() {
    const int32_t r = kW * kPx, b = kH * kPx;
    const RenderVertex tl = bench_Vertex(0, 0, 0, 0, 6 << 16), tr = bench_Vertex(r, 0, 10 << 16, 0, 26 << 16),
                       bl = bench_Vertex(0, b, 0, 7 << 16, 10 << 16),
                       br = bench_Vertex(r, b, 10 << 16, 7 << 16, 28 << 16);
    return {{{tl, bl, tr}}, {{tr, bl, br}}};
}

// A layer of a jittered grid of cells, each cut into two triangles.
void bench_GridLayer(std::vector<BenchTri>& out, std::mt19937& rng, int nx, int ny) {
    std::uniform_int_distribution<int32_t> jit(-3 * kPx, 3 * kPx), shade(4 << 16, 28 << 16), tex(0, 1 << 16);
    std::vector<RenderVertex> pts;
    for (int j = 0; j <= ny; j++)
        for (int i = 0; i <= nx; i++) {
            int32_t x = i * kW * kPx / nx + (i > 0 && i < nx ? jit(rng) : 0);
            int32_t y = j * kH * kPx / ny + (j > 0 && j < ny ? jit(rng) : 0);
            pts.push_back(bench_Vertex(x, y, i * (1 << 15) + tex(rng) / 8, j * (1 << 15) + tex(rng) / 8, shade(rng)));
        }
    auto at = [&](int i, int j) { return pts[j * (nx + 1) + i]; };
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            out.push_back({{at(i, j), at(i, j + 1), at(i + 1, j)}});
            out.push_back({{at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)}});
        }
}

void bench_Fill(benchmark::State& state, const SpanTable* table, uint32_t mode, const std::vector<BenchTri>& tris) {
    BenchScene& scene = bench_Scene();
    const int64_t pixels = scene.pixels(tris);
    scene.install(mode, table);
    const uintptr_t src = scene.source(mode);
    for (auto _ : state) {
        for (const BenchTri& t : tris) Raster_FillTriangle(&t.v[0], &t.v[1], &t.v[2], scene.frame.data(), src);
        benchmark::ClobberMemory();
    }
    state.SetLabel(table->name);
    state.counters["Mpixels"] =
        benchmark::Counter((double)pixels * (double)state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["triangles/s"] =
        benchmark::Counter((double)tris.size() * (double)state.iterations(), benchmark::Counter::kIsRate);
}

// Each family with the plain routines and with the table start-up picks
// on a processor with vector units.
void BM_RasterSpans(benchmark::State& state, uint32_t mode) {
    bench_Fill(state, state.range(0) ? &SpanTableMmx : &SpanTablePlain, mode, bench_FullScreen());
}
#define RASTER_FAMILY(name, mode) BENCHMARK_CAPTURE(BM_RasterSpans, name, (uint32_t)(mode))->Arg(0)->Arg(1)
RASTER_FAMILY(flat, RASTER_COLOUR | RASTER_FLAT);
RASTER_FAMILY(gouraud, RASTER_COLOUR | RASTER_GOURAUD);
RASTER_FAMILY(textured, RASTER_TEXTURED);
RASTER_FAMILY(textured_flat, RASTER_TEXTURED | RASTER_FLAT);
RASTER_FAMILY(textured_gouraud, RASTER_TEXTURED | RASTER_GOURAUD);
RASTER_FAMILY(textured_key0_gouraud, RASTER_TEXTURED | RASTER_KEY0 | RASTER_GOURAUD);
RASTER_FAMILY(jittered_gouraud, RASTER_TEXTURED | RASTER_JITTER | RASTER_GOURAUD);
RASTER_FAMILY(translucent_texture, RASTER_TEXTURED | RASTER_TRANSLUCENT);
RASTER_FAMILY(translucent_colour, RASTER_TRANSLUCENT);
RASTER_FAMILY(shadow_gouraud, RASTER_SHADOW | RASTER_GOURAUD);
RASTER_FAMILY(shimmer, RASTER_SHIMMER);

// Small triangles (about 8 pixels each) scattered over the frame: the cost
// of sorting, gradients and edge set-up.
void BM_RasterSmallTriangles(benchmark::State& state) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int32_t> x(0, (kW - 8) * kPx), y(0, (kH - 8) * kPx), d(-kPx / 2, kPx / 2);
    std::vector<BenchTri> tris;
    for (int i = 0; i < 4096; i++) {
        const int32_t x0 = x(rng), y0 = y(rng);
        tris.push_back({{bench_Vertex(x0 + d(rng), y0 + d(rng), 0, 0, 8 << 16),
                         bench_Vertex(x0 + d(rng), y0 + 4 * kPx + d(rng), 0, 1 << 14, 12 << 16),
                         bench_Vertex(x0 + 4 * kPx + d(rng), y0 + d(rng), 1 << 14, 0, 20 << 16)}});
    }
    bench_Fill(state, state.range(0) ? &SpanTableMmx : &SpanTablePlain, RASTER_TEXTURED | RASTER_GOURAUD, tris);
}
BENCHMARK(BM_RasterSmallTriangles)->Arg(0)->Arg(1);

// The frame: two layers of 1,000 triangles each over the whole screen,
// Gouraud shaded or flat shaded.
void BM_RasterFrame(benchmark::State& state, uint32_t mode) {
    std::mt19937 rng(7);
    std::vector<BenchTri> tris;
    bench_GridLayer(tris, rng, 25, 20);
    bench_GridLayer(tris, rng, 25, 20);
    bench_Fill(state, state.range(0) ? &SpanTableMmx : &SpanTablePlain, mode, tris);
}
BENCHMARK_CAPTURE(BM_RasterFrame, textured_gouraud, (uint32_t)(RASTER_TEXTURED | RASTER_GOURAUD))
    ->Unit(benchmark::kMicrosecond)
    ->Arg(0)
    ->Arg(1);
BENCHMARK_CAPTURE(BM_RasterFrame, textured_flat, (uint32_t)(RASTER_TEXTURED | RASTER_FLAT))
    ->Unit(benchmark::kMicrosecond)
    ->Arg(0)
    ->Arg(1);

}  // namespace
