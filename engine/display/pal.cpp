// The screen palette and the colour questions of 8-bit drawing: nearest
// colours, remapping pictures, shade and translucency tables.
#include "engine/display/pal.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"

PaletteState Palette;

namespace {

using Ramp = std::array<uint8_t, 512>;

Ramp make_Ramp(double exponent) {
    Ramp r{};
    for (int i = 0; i < 256; i++) r[i] = (uint8_t)std::lround(255.0 * std::pow(i / 255.0, exponent));
    // The upper half repeats 255, so an index up to 511 saturates instead of leaving the table.
    for (int i = 256; i < 512; i++) r[i] = 255;
    return r;
}

// The two ramps undo each other up to rounding: 128 becomes 91 here, and g_from_linear turns 91
// back into 128.
const Ramp g_to_linear = make_Ramp(1.5);
const Ramp g_from_linear = make_Ramp(2.0 / 3.0);

const std::array<uint32_t, 512> g_squares = [] {
    std::array<uint32_t, 512> s{};
    // Component differences run from -255 to 255, so the offset keeps the index positive: d = -3
    // sits at 253 and holds 9.
    for (int d = -256; d < 256; d++) s[(size_t)(d + 256)] = (uint32_t)(d * d);
    return s;
}();

inline uint32_t distance(const uint8_t* a, const uint8_t* b) {
    return Pal_Squares[a[0] - b[0] + 256] + Pal_Squares[a[1] - b[1] + 256] + Pal_Squares[a[2] - b[2] + 256];
}

inline uint32_t rd32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace

const uint8_t* const Pal_ToLinear = g_to_linear.data();
const uint8_t* const Pal_FromLinear = g_from_linear.data();
const uint32_t* const Pal_Squares = g_squares.data();
PalMatcher Pal_CurrentMatcher = Pal_MatchExhaustive;

void pal_Init() {
    // This also drops the candidate pointer, so bucket matching falls back to the full search
    // until a table is set. The selected matcher lives outside Palette and stays as it was.
    Palette = PaletteState{};
    Palette.shade_levels = 32;
}

void pal_SetEntries(const uint8_t* rgb, int32_t first, int32_t count) {
    // Only the 256 entries there are.
    if (first < 0) first = 0;
    if (first > 256) first = 256;
    if (count < 0) count = 0;
    // first = 250 with count = 10 copies 6 triples.
    if (count > 256 - first) count = 256 - first;
    if (count) std::memcpy(&Palette.rgb[first * 3], rgb, (size_t)count * 3);
    display_LoadPaletteEntries(Palette.rgb);
}

uint8_t pal_NearestColor(uint8_t r, uint8_t g, uint8_t b) {
    // The colour stays behind in query_rgb, so a shade table built afterwards fades toward it.
    Palette.query_rgb[0] = r;
    Palette.query_rgb[1] = g;
    Palette.query_rgb[2] = b;
    return pal_MatchQueryColor();
}

uint8_t pal_MatchQueryColor() { return Pal_FindNearest(Palette.query_rgb, Palette.rgb); }

// Keeps the pointer, not a copy, so the table must outlive its use. Nothing is checked here; pass
// a table that pal_CheckCandidateTable accepted, or null.
void pal_SetCandidateTable(const uint8_t* table) { Palette.candidates = table; }
void pal_SetMatchMode(int32_t mode) { Pal_SelectMatcher(mode); }

uint8_t Pal_FindNearest(const uint8_t* query, const uint8_t* palette) { return Pal_CurrentMatcher(query, palette); }

void Pal_SelectMatcher(int32_t mode) { Pal_CurrentMatcher = mode == 0 ? Pal_MatchExhaustive : Pal_MatchBuckets; }

uint8_t Pal_MatchExhaustive(const uint8_t* q, const uint8_t* pal) {
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so some entry from 1 up wins.
    uint32_t best = 1u << 20;
    uint8_t result = 0;
    // Entry 0 is skipped because keyed copies treat it as transparent. On a tie the strict
    // comparison keeps the lowest index.
    for (int i = 1; i < 256; i++) {
        uint32_t d = distance(q, &pal[i * 3]);
        if (d < best) {
            best = d;
            result = (uint8_t)i;
        }
    }
    return result;
}

uint8_t Pal_MatchBuckets(const uint8_t* q, const uint8_t* pal) {
    const uint8_t* table = Palette.candidates;
    // Without a table (or with an empty list) the full search answers.
    if (!table) return Pal_MatchExhaustive(q, pal);
    // Colour (200, 100, 50) falls in bucket 3 * 16 + 1 * 4 + 0 = 52, whose offset is read at byte
    // 208 and counts from the table's start.
    const uint8_t* list = table + rd32(table + 4 * pal_BucketOf(q[0], q[1], q[2]));
    uint32_t n = list[0];
    if (!n) return Pal_MatchExhaustive(q, pal);
    uint32_t best = 1u << 28;
    uint8_t result = list[1];
    for (uint32_t k = 1; k <= n; k++) {
        uint8_t i = list[k];
        uint32_t d = distance(q, &pal[i * 3]);
        if (d < best) {
            best = d;
            result = i;
        }
    }
    return result;
}

void Pal_BuildShadeTable(const uint8_t* pal, uint8_t* table) {
    const int32_t half = (int32_t)Palette.shade_levels / 2;
    // With 32 levels half is 16 and step 4369, so row 15 reaches f = 65535, just short of the full
    // weight 65536. half must be at least 2, or this divides by zero.
    const uint32_t step = 65535u / (uint32_t)(half - 1);
    uint8_t c[3];
    // Rows 0 to half - 1: from black up to the colour.
    for (int32_t row = 0; row < half; row++) {
        uint32_t f = (uint32_t)row * step;
        uint8_t* t = table + row * 256;
        t[0] = 0;
        for (int i = 1; i < 256; i++) {
            for (int k = 0; k < 3; k++) {
                uint32_t v = (Pal_ToLinear[pal[i * 3 + k]] * f) >> 16;
                c[k] = Pal_FromLinear[v > 255 ? 255 : v];
            }
            t[i] = Pal_CurrentMatcher(c, pal);
        }
    }
    // Rows half to 2 * half - 1: from the colour toward query_rgb.
    for (int32_t row = 0; row < half; row++) {
        uint32_t f = (uint32_t)row * step;
        uint8_t* t = table + (half + row) * 256;
        t[0] = 0;
        for (int i = 1; i < 256; i++) {
            for (int k = 0; k < 3; k++) {
                // The weights add up to 65536: the first of these rows keeps the colour itself,
                // the last is almost wholly query_rgb.
                uint32_t v = (Pal_ToLinear[pal[i * 3 + k]] * (65536 - f) + Pal_ToLinear[Palette.query_rgb[k]] * f) >> 16;
                c[k] = Pal_FromLinear[v > 255 ? 255 : v];
            }
            t[i] = Pal_CurrentMatcher(c, pal);
        }
    }
}

void Pal_BuildTransTable(uint8_t* table) {
    const uint8_t* rgb = Palette.rgb;
    uint8_t c[3];
    for (int i = 0; i < 256; i++)
        for (int j = i; j < 256; j++) {
            for (int k = 0; k < 3; k++)
                c[k] = Pal_FromLinear[(Pal_ToLinear[rgb[i * 3 + k]] + Pal_ToLinear[rgb[j * 3 + k]]) >> 1];
            uint8_t v = Pal_CurrentMatcher(c, rgb);
            // Mixing is symmetric, so 32896 searches fill the 65536 cells.
            table[i * 256 + j] = v;
            table[j * 256 + i] = v;
        }
}

uint8_t* pal_CreateShadeTable() {
    uint8_t* t = (uint8_t*)mem_Alloc(Palette.shade_levels * 256, 65536, 0, "SHADE TABLE");
    if (!t) return nullptr;
    // The table is fixed to the palette and query_rgb of this moment and has to be rebuilt after
    // either changes.
    Pal_BuildShadeTable(Palette.rgb, t);
    return t;
}

uint8_t* pal_CreateTransTable() {
    uint8_t* t = (uint8_t*)mem_Alloc(65536, 65536, 0, "TRANS TABLE");
    if (!t) return nullptr;
    Pal_BuildTransTable(t);
    return t;
}

void Pal_BuildRemapTable(const uint8_t* image_palette, const uint8_t* screen_palette) {
    // Index 0 maps to itself, so key pixels stay transparent.
    Palette.remap_table[0] = 0;
    for (int i = 1; i < 256; i++) Palette.remap_table[i] = Pal_CurrentMatcher(&image_palette[i * 3], screen_palette);
}

void Pal_RemapPixels(const uint8_t* screen_palette, const uint8_t* image_palette, uint8_t* pixels, uint32_t count) {
    Pal_BuildRemapTable(image_palette, screen_palette);
    for (uint32_t i = 0; i < count; i++) pixels[i] = Palette.remap_table[pixels[i]];
}

void pal_RemapImage(uint8_t* pixels, uint32_t count) {
    Pal_RemapPixels(Palette.rgb, LoadedImage.palette, pixels, count);
}

bool pal_CheckCandidateTable(const uint8_t* data, uint32_t size) {
    if (!data || size < kCrtHeaderSize) return false;
    for (uint32_t k = 0; k < kCrtBuckets; k++) {
        uint32_t off = rd32(data + 4 * k);
        if (off >= size) return false;
        uint32_t n = data[off];
        // off is below size here, so the subtraction cannot wrap. With size 300 and off 298 one
        // byte follows the count: n = 1 passes, n = 2 fails.
        if (n == 0 || n > size - off - 1) return false;
    }
    return true;
}

uint8_t* pal_LoadCandidateTable(const char* name) {
    int32_t size = file_FileSizeEx(name);
    if (size < 0) return nullptr;
    uint8_t* table = file_RawLoadFileEx(name);
    if (!table) return nullptr;
    if (!pal_CheckCandidateTable(table, (uint32_t)size)) {
        mem_Free(table);
        char text[300];
        std::snprintf(text, sizeof text, "Bad colour table %s", name);
        plat_MessageBox(SysMgr.main_window, text, "pal_LoadCandidateTable");
        return nullptr;
    }
    // The table is not installed here; the caller owns it and hands it to pal_SetCandidateTable.
    return table;
}
