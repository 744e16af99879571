// cockpitgen: the six screen pictures of the cockpit's display panels, in
// the colours of a region's palette: a bevelled metal bezel with corner
// screws, labelled push buttons round the glass, and the dark glass where
// the game draws the display page.
//
//   cockpitgen PALETTE.pcx OUTDIR
//
// writes Q47TOPS.PCX, Q47TOPLT.PCX, Q47SCRS.PCX, Q47SCRN.PCX, Q47SCRLT.PCX
// and Q47SCRBT.PCX (128 x 128, the palette's colours; index 0 is never
// used, so no texel reads as transparent).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"

namespace {

constexpr int kSize = 128;

struct Rgb {
    int r, g, b;
};

struct Screen {
    const char* file;
    int glass[4];            // x0, y0, x1, y1 (x1, y1 exclusive): where the page is drawn
    const char* title;       // on the strip below the glass
    const char* left[4];     // button labels down the left side
    const char* right[4];    // and the right side
};

const Screen kScreens[] = {
    {"Q47TOPS.PCX", {20, 20, 108, 105}, "SYS", {"CHK", "ACK", "RST", "LMP"}, {"FLT", "ENG", "HYD", "ELE"}},
    {"Q47TOPLT.PCX", {20, 20, 108, 103}, "ADI", {"BRT", "DIM", "CAG", "NVG"}, {"ALT", "SPD", "HDG", "BAR"}},
    {"Q47SCRS.PCX", {18, 16, 108, 110}, "RDR", {"RNG", "SCN", "TWS", "STT"}, {"FLR", "CHF", "AUT", "JAM"}},
    {"Q47SCRN.PCX", {18, 16, 108, 110}, "NAV", {"ZM+", "ZM-", "WPT", "HDG"}, {"MRK", "TCN", "ILS", "RTE"}},
    {"Q47SCRLT.PCX", {18, 16, 108, 110}, "ATK", {"RNG", "LCK", "BRS", "ACM"}, {"MSL", "GUN", "BMB", "CCP"}},
    {"Q47SCRBT.PCX", {18, 16, 108, 110}, "STR", {"SEL", "JTS", "ARM", "SAF"}, {"RPM", "FUE", "BAY", "CMD"}},
};

// A 3 x 5 pixel font for the button labels: five rows of three columns,
// '#' set.
struct Glyph {
    char c;
    const char* rows[5];
};
const Glyph kGlyphs[] = {
    {'A', {"###", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {"###", "#..", "#..", "#..", "###"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}}, {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {"###", "#..", "#.#", "#.#", "###"}}, {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'J', {"..#", "..#", "..#", "#.#", "###"}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}}, {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}}, {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {"###", "#.#", "#.#", "#.#", "###"}}, {'P', {"###", "#.#", "###", "#..", "#.."}},
    {'Q', {"###", "#.#", "#.#", "###", "..#"}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {"###", "#..", "###", "..#", "###"}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}}, {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#.#", "#.#", "###", "###", "#.#"}}, {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}}, {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'+', {"...", ".#.", "###", ".#.", "..."}}, {'-', {"...", "...", "###", "...", "..."}},
};

const Glyph* find_Glyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

struct Canvas {
    std::vector<Rgb> px = std::vector<Rgb>(kSize * kSize, Rgb{60, 64, 70});
    void set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < kSize && y < kSize) px[(size_t)y * kSize + x] = c;
    }
    Rgb get(int x, int y) const { return px[(size_t)y * kSize + x]; }
    void fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) set(x, y, c);
    }
    // A raised (or, with inset, sunken) edge round the rectangle.
    void bevel(int x0, int y0, int x1, int y1, Rgb light, Rgb dark, bool inset) {
        const Rgb a = inset ? dark : light, b = inset ? light : dark;
        for (int x = x0; x < x1; x++) set(x, y0, a), set(x, y1 - 1, b);
        for (int y = y0; y < y1; y++) set(x0, y, a), set(x1 - 1, y, b);
    }
    void text(const char* s, int x, int y, Rgb c) {
        for (; *s; s++, x += 4) {
            const Glyph* g = find_Glyph(*s);
            if (!g) continue;
            for (int r = 0; r < 5; r++)
                for (int k = 0; k < 3; k++)
                    if (g->rows[r][k] == '#') set(x + k, y + r, c);
        }
    }
    int text_Width(const char* s) const { return (int)std::strlen(s) * 4 - 1; }
};

Rgb shade(Rgb c, double f) {
    auto k = [f](int v) { return std::max(0, std::min(255, (int)std::lround(v * f))); };
    return {k(c.r), k(c.g), k(c.b)};
}

void draw_Screw(Canvas& c, int cx, int cy) {
    for (int y = -3; y <= 3; y++)
        for (int x = -3; x <= 3; x++) {
            const double d = std::sqrt(x * x + y * y);
            if (d > 3.2) continue;
            // Lit from the top left.
            const double lit = 1.0 + 0.12 * (-x - y) / 3.0;
            c.set(cx + x, cy + y, shade(Rgb{150, 152, 156}, d > 2.4 ? 0.55 : lit));
        }
    for (int k = -2; k <= 2; k++) c.set(cx + k, cy - k, Rgb{40, 42, 46});  // the slot
}

void draw_Button(Canvas& c, int x, int y, int w, int h, const char* label) {
    const Rgb face{84, 88, 94};
    c.fill(x, y, x + w, y + h, face);
    c.bevel(x, y, x + w, y + h, Rgb{136, 140, 146}, Rgb{30, 32, 36}, false);
    c.text(label, x + (w - c.text_Width(label)) / 2, y + (h - 5) / 2, Rgb{232, 232, 220});
}

void draw_Screen(const Screen& s, Canvas& c) {
    // The bezel: brushed metal, darker toward the bottom, a raised rim.
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const double grain = 0.03 * std::sin(x * 1.7 + y * 0.3) + 0.02 * std::sin(y * 2.9);
            c.set(x, y, shade(Rgb{70, 74, 80}, 1.05 - 0.2 * y / kSize + grain));
        }
    c.bevel(0, 0, kSize, kSize, Rgb{120, 124, 130}, Rgb{24, 26, 30}, false);
    c.bevel(1, 1, kSize - 1, kSize - 1, Rgb{98, 102, 108}, Rgb{36, 38, 42}, false);
    // The glass, sunk into the bezel with a dark lip.
    const int* g = s.glass;
    c.fill(g[0] - 3, g[1] - 3, g[2] + 3, g[3] + 3, Rgb{26, 28, 30});
    c.bevel(g[0] - 3, g[1] - 3, g[2] + 3, g[3] + 3, Rgb{110, 114, 120}, Rgb{18, 18, 20}, true);
    for (int y = g[1]; y < g[3]; y++)
        for (int x = g[0]; x < g[2]; x++) {
            // A faint sheen across the top left of the glass.
            const double sheen = std::max(0.0, 1.0 - ((x - g[0]) + (y - g[1])) / 60.0);
            c.set(x, y, Rgb{10 + (int)(14 * sheen), 22 + (int)(16 * sheen), 16 + (int)(14 * sheen)});
        }
    // Buttons down both sides of the glass, where the bezel has room.
    const int left_w = g[0] - 7, right_w = kSize - g[2] - 7;
    const int pitch = (g[3] - g[1]) / 4;
    for (int i = 0; i < 4; i++) {
        const int y = g[1] + i * pitch + (pitch - 9) / 2;
        if (left_w >= 10) draw_Button(c, 3, y, left_w, 9, s.left[i]);
        if (right_w >= 10) draw_Button(c, g[2] + 4, y, right_w, 9, s.right[i]);
    }
    // The title plate under the glass, between two screws.
    const int strip = g[3] + 3, room = kSize - 2 - strip;
    if (room >= 8) {
        const int w = c.text_Width(s.title) + 8, x = (kSize - w) / 2, y = strip + (room - 9) / 2;
        c.fill(x, y, x + w, y + 9, Rgb{30, 32, 36});
        c.bevel(x, y, x + w, y + 9, Rgb{20, 20, 22}, Rgb{104, 108, 114}, false);
        c.text(s.title, x + 4, y + 2, Rgb{236, 200, 90});
    }
    // Screws in the four corners.
    draw_Screw(c, 6, 6);
    draw_Screw(c, kSize - 7, 6);
    draw_Screw(c, 6, kSize - 7);
    draw_Screw(c, kSize - 7, kSize - 7);
}

// The nearest palette entry other than 0.
uint8_t nearest(const uint8_t* palette, Rgb c) {
    int best = 1;
    long best_d = -1;
    for (int i = 1; i < 256; i++) {
        const long dr = palette[i * 3] - c.r, dg = palette[i * 3 + 1] - c.g, db = palette[i * 3 + 2] - c.b;
        const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (best_d < 0 || d < best_d) best_d = d, best = i;
    }
    return (uint8_t)best;
}

int fail(const std::string& text) {
    std::fprintf(stderr, "cockpitgen: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: cockpitgen PALETTE.pcx OUTDIR");
    app_InitToolServices(16u << 20);
    uint8_t* p = pcx_LoadImage(argv[1]);
    if (!p) return fail(std::string("cannot read the palette picture ") + argv[1]);
    mem_Free(p);
    uint8_t palette[768];
    std::memcpy(palette, LoadedImage.palette, sizeof palette);
    for (const Screen& s : kScreens) {
        Canvas c;
        draw_Screen(s, c);
        std::vector<uint8_t> pixels(kSize * kSize);
        for (int i = 0; i < kSize * kSize; i++) pixels[(size_t)i] = nearest(palette, c.px[(size_t)i]);
        std::memcpy(LoadedImage.palette, palette, sizeof palette);
        LoadedImage.width = kSize;
        LoadedImage.height = kSize;
        const std::string path = std::string(argv[2]) + "/" + s.file;
        if (pcx_SaveImage(path.c_str(), pixels.data()) != 0) return fail("cannot write " + path);
    }
    return 0;
}
