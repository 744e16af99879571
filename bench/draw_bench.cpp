// 2D drawing: glyphs, line pixels, and full-frame copies against memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/draw/line.h"
#include "engine/math/random.h"
#include "engine/system/app.h"

namespace {

// Times the software 2D routines on a 640 x 480 frame of one byte per pixel: text, lines, keyed
// copies and fills, with memcpy as the yardstick. Each benchmark first declares a Frame, which
// points the global Viewport at its own pixels, so the Frame has to live as long as anything draws
// through it. The blit routines also need their destination, and the copy its source, set
// beforehand.
constexpr int kW = 640, kH = 480;

struct Frame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kW * kH, 0);
    Frame() {
        Viewport.frame = pixels.data();
        Viewport.pitch = kW;
        Viewport.height = kH;
        Viewport.clip[0] = Viewport.clip[1] = 0;
        Viewport.clip[2] = kW;
        Viewport.clip[3] = kH;
    }
};

// A sheet of one band, 12 rows: glyph c is 7 columns of a letter-like
// pattern, characters 0 to 15 (drawn as bytes 1 to 8 and 10 to 15).
struct SheetFont {
    std::vector<uint8_t> sheet;
    std::vector<GlyphEntry> table = std::vector<GlyphEntry>(256);
    BitmapFont font{};
    // Glyph g starts at column 8 * g and leaves its eighth column blank. Column 0 is solid and the
    // others are set where (x + y + g) % 3 is 0, so g = 1 has a pixel at x = 2, y = 0, which is
    // sheet column 10. The font points into this object's vectors and must be filled in before the
    // glyph table is built from it.
    SheetFont() {
        const int w = 16 * 8 + 1, h = 12;
        sheet.assign(w * h, 0);
        for (int g = 0; g < 16; g++)
            for (int y = 0; y < h; y++)
                for (int x = 0; x < 7; x++)
                    if ((x + y + g) % 3 == 0 || x == 0) sheet[y * w + g * 8 + x] = 200;
        font.sheet = sheet.data();
        font.glyphs = table.data();
        font.width = w;
        font.height = h;
        Font_BuildGlyphTable(&font);
    }
};

void BM_DrawGlyphs(benchmark::State& state) {
    Frame f;
    SheetFont s;
    std::string text;
    // Bytes 1 to 8 in turn; a 0 would end the C string early.
    for (int i = 0; i < 80; i++) text += (char)(1 + i % 8);
    const int32_t mode = (int32_t)state.range(0);
    for (auto _ : state) {
        // Rows are 13 pixels apart and glyphs 12 high, so the last row starts at 455 and ends
        // within the 480 lines.
        for (int row = 0; row < 36; row++) Font_DrawString(text.c_str(), &s.font, 0, row * 13, 7, mode);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 36 * 80);
    state.SetLabel("items = glyphs");
}
BENCHMARK(BM_DrawGlyphs)->Arg(0)->Arg(1)->Arg(4)->Arg(6);

void BM_LinePixels(benchmark::State& state) {
    Frame f;
    std::vector<int32_t> ends(4 * 1024);
    for (size_t i = 0; i < ends.size(); i += 4) {
        // Ends may lie outside the frame, so clipping is part of the measured work: remainders 0
        // and 799 give x = -80 and 719, while the last column is 639.
        ends[i] = (int32_t)(Util_Random2() % 800) - 80;
        ends[i + 1] = (int32_t)(Util_Random2() % 600) - 60;
        ends[i + 2] = (int32_t)(Util_Random2() % 800) - 80;
        ends[i + 3] = (int32_t)(Util_Random2() % 600) - 60;
    }
    // The pixels drawn, counted once by drawing into a clear frame.
    int64_t pixels = 0;
    for (size_t i = 0; i < ends.size(); i += 4) {
        // Cleared for every line, so that a pixel crossed by several lines counts once for each of
        // them, just as the timed loop draws it.
        std::fill(f.pixels.begin(), f.pixels.end(), 0);
        Line_Draw(ends[i], ends[i + 1], ends[i + 2], ends[i + 3], 1);
        pixels += std::count(f.pixels.begin(), f.pixels.end(), 1);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < ends.size(); i += 4) Line_Draw(ends[i], ends[i + 1], ends[i + 2], ends[i + 3], 9);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetLabel("items = line pixels");
}
BENCHMARK(BM_LinePixels);

// Full 640 x 480 frames: memcpy, the keyed copy of a picture with a key
// pixel in every eight, and of a picture without key pixels.
void BM_FrameMemcpy(benchmark::State& state) {
    Frame f;
    std::vector<uint8_t> src(kW * kH, 5);
    for (auto _ : state) {
        std::memcpy(f.pixels.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
}
BENCHMARK(BM_FrameMemcpy);

void BM_FrameKeyedCopy(benchmark::State& state) {
    Frame f;
    std::vector<uint8_t> src(kW * kH);
    // The values 1 to 200 never equal the key, 0. With the argument 1, every eighth pixel from i =
    // 3 becomes 0; as 640 is a multiple of 8, these form upright stripes at columns 3, 11, 19 and
    // so on.
    for (size_t i = 0; i < src.size(); i++) src[i] = state.range(0) && i % 8 == 3 ? 0 : (uint8_t)(1 + i % 200);
    blit_SetDest(f.pixels.data(), kW);
    blit_SetSource(src.data(), kW);
    for (auto _ : state) {
        blit_CopyTransparent(0, 0, kW, kH, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
    state.SetLabel(state.range(0) ? "keyed" : "plain (no key pixels)");
}
BENCHMARK(BM_FrameKeyedCopy)->Arg(1)->Arg(0);

void BM_FrameFill(benchmark::State& state) {
    Frame f;
    blit_SetDest(f.pixels.data(), kW);
    for (auto _ : state) {
        // Blit_FillRect is passed only the colour, so the rectangle goes through BlitParams.
        // Setting it on every pass keeps each fill at the full frame, whatever the call leaves in
        // those fields.
        BlitParams.dst_x = BlitParams.dst_y = 0;
        BlitParams.width = kW;
        BlitParams.height = kH;
        Blit_FillRect(3);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FrameFill);

}  // namespace
