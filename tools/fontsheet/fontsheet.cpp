// fontsheet: a font sheet for the game's bitmap fonts, rendered from a
// TrueType font.
//   fontsheet FONT.ttf ROWS OUT.pcx [--mono] [--ink RRGGBB] [--shadow] [--middle]
//
// The sheet holds 16 bands of ROWS rows, band b for the characters 16b to
// 16b + 15 (Windows-1252): band 0 holds only glyph 0, the box drawn for any
// character the sheet lacks; band 1 is empty; the printable characters
// follow. Each glyph is a run of columns with ink (8 and up) or width
// markers (3), ended by an empty column, and the sheet's last column is
// empty. Column 0 holds the band end markers (1) and the baseline marker
// (2), which sits on the row under the letters, or with --middle at the
// middle of the capitals (for text centred on a y).
//
// --mono    one-bit glyphs (for fonts drawn in one colour)
// --ink     the colour of the ink ramp's top (default ffffff)
// --shadow  a dark copy one pixel right and down behind every glyph; a
//           spacing marker (4) keeps the advances as without it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/system/app.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_font.h"

namespace {

constexpr int kBands = 16;
constexpr uint8_t kBandEnd = 1, kBaseline = 2, kWidthMark = 3, kSpacingMark = 4;
constexpr uint8_t kShadowInk = 8, kInkFirst = 9, kInkLast = 40;
constexpr int kCoverageCut = 48;  // coverage below this is background

int fail(const std::string& text) {
    std::fprintf(stderr, "fontsheet: %s\n", text.c_str());
    return 1;
}

// Windows-1252 code points of 0x80 to 0x9F; 0 where the code has none.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t code_Point(int c) {
    if (c >= 0x80 && c < 0xA0) return kCp1252High[c - 0x80];
    return (uint32_t)c;
}

// The characters of band b that the sheet holds, in order; a band holds a
// glyph for every code up to its last one, so none is shifted.
std::vector<int> band_Codes(int band) {
    std::vector<int> codes;
    if (band == 0) return {0};
    if (band == 1) return {};
    for (int c = band * 16; c < band * 16 + 16; c++)
        if (c != 127) codes.push_back(c);
    return codes;
}

struct Glyph {
    int left = 0, top = 0;  // box origin relative to the pen and the band's top row
    int width = 0, rows = 0;
    std::vector<uint8_t> ink;  // sheet values, width * rows
};

struct Options {
    std::string font, out;
    int rows = 0;
    bool mono = false, shadow = false, middle = false;
    uint8_t ink[3] = {255, 255, 255};
};

uint8_t ink_Value(uint8_t coverage, bool mono) {
    if (coverage < kCoverageCut) return 0;
    if (mono) return kInkLast;
    return (uint8_t)(kInkFirst + (coverage - kCoverageCut) * (kInkLast - kInkFirst) / (255 - kCoverageCut));
}

// A box outline from the capitals' top to the baseline.
Glyph glyph_Fallback(int rows, int baseline, int cap) {
    Glyph g;
    g.width = rows / 2 > 3 ? rows / 2 : 3;
    g.rows = rows;
    g.ink.assign((size_t)g.width * rows, 0);
    int y0 = baseline - cap;
    if (y0 < 0) y0 = 0;
    for (int y = y0; y < baseline && y < rows; y++)
        for (int x = 0; x < g.width - 1; x++)
            if (y == y0 || y == baseline - 1 || x == 0 || x == g.width - 2) g.ink[(size_t)y * g.width + x] = kInkLast;
    return g;
}

// The glyph in a box of band rows: ink placed from the pen at baseline,
// widened to the advance less one column, with its shadow.
Glyph glyph_Make(const PlatGlyph& r, const Options& o, int baseline) {
    const int s = o.shadow ? 1 : 0;
    int left = r.left < 0 ? r.left : 0;
    int right = r.advance - 1 + s;
    if (r.left + r.width + s > right) right = r.left + r.width + s;
    if (right <= left) right = left + 1;
    Glyph g;
    g.left = left;
    g.width = right - left;
    g.rows = o.rows;
    g.ink.assign((size_t)g.width * g.rows, 0);
    for (int y = 0; y < r.rows; y++) {
        const int row = baseline - r.top + y;
        for (int x = 0; x < r.width; x++) {
            const uint8_t v = ink_Value(r.coverage[(size_t)y * r.width + x], o.mono);
            const int col = r.left - left + x;
            if (!v) continue;
            if (row >= 0 && row < g.rows) g.ink[(size_t)row * g.width + col] = v;
            if (s && row + 1 >= 0 && row + 1 < g.rows && col + 1 < g.width) {
                uint8_t& under = g.ink[(size_t)(row + 1) * g.width + col + 1];
                if (!under) under = kShadowInk;
            }
        }
    }
    // The shadow may have gone under ink drawn later in the same row: ink wins.
    return g;
}

bool parse_Args(int argc, char** argv, Options* o, std::string* error) {
    std::vector<std::string> plain;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--mono") o->mono = true;
        else if (a == "--shadow") o->shadow = true;
        else if (a == "--middle") o->middle = true;
        else if (a == "--ink" && i + 1 < argc) {
            std::string v = argv[++i];
            char* end = nullptr;
            unsigned long c = std::strtoul(v.c_str(), &end, 16);
            if (v.size() != 6 || *end) {
                *error = "--ink takes RRGGBB";
                return false;
            }
            o->ink[0] = (uint8_t)(c >> 16);
            o->ink[1] = (uint8_t)(c >> 8);
            o->ink[2] = (uint8_t)c;
        } else if (!a.empty() && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else {
            plain.push_back(a);
        }
    }
    if (plain.size() != 3) {
        *error = "usage: fontsheet FONT.ttf ROWS OUT.pcx [--mono] [--ink RRGGBB] [--shadow] [--middle]";
        return false;
    }
    o->font = plain[0];
    o->out = plain[2];
    char* end = nullptr;
    long rows = std::strtol(plain[1].c_str(), &end, 10);
    if (*end || rows < 5 || rows > 255) {
        *error = "ROWS must be 5 to 255";
        return false;
    }
    o->rows = (int)rows;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parse_Args(argc, argv, &o, &error)) return fail(error);

    // The largest size whose printable ASCII fits the band (its shadow too).
    PlatFontHandle font;
    int ascent = 0, descent = 0, size = o.rows;
    for (; size >= 3; size--) {
        font = plat_FontOpen(o.font, size, o.mono, &error);
        if (!font) return fail(error);
        ascent = descent = 0;
        for (int c = 33; c < 127; c++) {
            PlatGlyph g;
            if (!plat_FontRenderGlyph(font.get(), (uint32_t)c, &g)) continue;
            if (g.top > ascent) ascent = g.top;
            if (g.rows - g.top > descent) descent = g.rows - g.top;
        }
        if (ascent + descent + (o.shadow ? 1 : 0) <= o.rows) break;
    }
    if (size < 3) return fail("no size of " + o.font + " fits " + std::to_string(o.rows) + " rows");
    const int spare = o.rows - ascent - descent - (o.shadow ? 1 : 0);
    const int baseline = ascent + spare / 2;
    int cap = ascent;
    {
        PlatGlyph h;
        if (plat_FontRenderGlyph(font.get(), 'H', &h)) cap = h.top;
    }

    std::vector<std::vector<Glyph>> bands(kBands);
    int widest = 0;
    for (int b = 0; b < kBands; b++) {
        int w = 0;
        for (int c : band_Codes(b)) {
            PlatGlyph r;
            const uint32_t cp = code_Point(c);
            Glyph g = (c != 0 && cp && plat_FontRenderGlyph(font.get(), cp, &r)) ? glyph_Make(r, o, baseline)
                                                                                : glyph_Fallback(o.rows, baseline, cap);
            w += g.width + 1;
            bands[b].push_back(std::move(g));
        }
        if (w > widest) widest = w;
    }
    // Column 0 for the markers, an empty column, the glyphs each followed by
    // an empty column; that last one is the sheet's last column.
    const int width = 2 + widest;
    const int band_pitch = o.rows + 2;
    const int height = kBands * band_pitch - 2;
    if (width > 65535) return fail("the sheet would be wider than 65535 columns");
    std::vector<uint8_t> sheet((size_t)width * height, 0);
    auto at = [&](int x, int y) -> uint8_t& { return sheet[(size_t)y * width + x]; };
    for (int b = 0; b < kBands; b++) {
        const int top = b * band_pitch;
        if (b < kBands - 1) at(0, top + o.rows) = kBandEnd;
        int x = 2;
        for (const Glyph& g : bands[b]) {
            for (int gx = 0; gx < g.width; gx++) {
                bool inked = false;
                for (int gy = 0; gy < g.rows; gy++) {
                    const uint8_t v = g.ink[(size_t)gy * g.width + gx];
                    if (v) {
                        at(x + gx, top + gy) = v;
                        inked = true;
                    }
                }
                if (!inked) at(x + gx, top) = kWidthMark;
            }
            x += g.width + 1;
        }
    }
    const int marker_row = o.middle ? baseline - (cap + 1) / 2 : baseline;
    at(0, marker_row < 0 ? 0 : marker_row) = kBaseline;
    if (o.shadow) at(2, band_pitch) = kSpacingMark;  // in band 1, which has no glyphs

    uint8_t palette[768] = {};
    const uint8_t markers[8][3] = {{0, 0, 0},       {255, 0, 255},   {0, 255, 0},     {0, 0, 255},
                                   {255, 255, 0},   {96, 96, 96},    {128, 128, 128}, {160, 160, 160}};
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 3; k++) palette[i * 3 + k] = markers[i][k];
    for (int k = 0; k < 3; k++) palette[kShadowInk * 3 + k] = 16;
    for (int i = kInkFirst; i <= kInkLast; i++) {
        // From a third of the ink up to the ink itself.
        const int t = (i - kInkFirst) * 1000 / (kInkLast - kInkFirst);
        for (int k = 0; k < 3; k++) palette[i * 3 + k] = (uint8_t)(o.ink[k] * (333 + t * 667 / 1000) / 1000);
    }
    for (int i = kInkLast + 1; i < 256; i++)
        for (int k = 0; k < 3; k++) palette[i * 3 + k] = (uint8_t)i;

    app_InitToolServices(16u << 20);
    pal_ClearImagePalette();
    std::memcpy(LoadedImage.palette, palette, sizeof palette);
    LoadedImage.width = (uint32_t)width;
    LoadedImage.height = (uint32_t)height;
    if (pcx_SaveImage(o.out.c_str(), sheet.data()) != 0) return fail("cannot write " + o.out);
    return 0;
}
