// TrueType fonts rendered to coverage bitmaps (the font-sheet tool).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PlatFont;
struct PlatFontCloser {
    void operator()(PlatFont* font) const;
};
using PlatFontHandle = std::unique_ptr<PlatFont, PlatFontCloser>;

// Opens a font file at a size in pixels (the em height). mono: glyphs are
// rendered on or off, with hinting for one-bit output. Null with a reason.
PlatFontHandle plat_FontOpen(const std::string& path, int pixel_size, bool mono, std::string* error);

// One rendered glyph: coverage 0..255 per pixel, rows top-down; left and top
// place the bitmap from the pen on the baseline (top counts up).
struct PlatGlyph {
    int width = 0, rows = 0;
    int left = 0, top = 0;
    int advance = 0;  // whole pixels
    std::vector<uint8_t> coverage;
};

// False when the font has no glyph for the code point or cannot render it.
bool plat_FontRenderGlyph(PlatFont* font, uint32_t code_point, PlatGlyph* out);

// The face's vertical metrics at the size opened, in whole pixels: ascent
// above the baseline, descent below it, and the line height the face gives.
struct PlatFontMetrics {
    int ascent = 0;
    int descent = 0;
    int line_height = 0;
};
bool plat_FontGetMetrics(PlatFont* font, PlatFontMetrics* out);
