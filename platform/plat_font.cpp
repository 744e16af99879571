// TrueType rendering through FreeType.
#include "platform/plat_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// Opens a TrueType face at a fixed pixel size and turns single characters of it into coverage
// bitmaps. plat_FontOpen settles the size and the mono choice, and rendering and metrics then work
// from that state. FreeType renders into the face's one glyph slot, so each result is copied out
// to the caller's PlatGlyph.
struct PlatFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool mono = false;
};

// The face goes before the library that made it; either may be null after a failed open.
void PlatFontCloser::operator()(PlatFont* font) const {
    if (!font) return;
    if (font->face) FT_Done_Face(font->face);
    if (font->library) FT_Done_FreeType(font->library);
    delete font;
}

PlatFontHandle plat_FontOpen(const std::string& path, int pixel_size, bool mono, std::string* error) {
    // The handle owns the record from here, so the early returns free what was opened.
    PlatFontHandle font(new PlatFont);
    font->mono = mono;
    if (FT_Init_FreeType(&font->library) != 0) {
        *error = "FreeType cannot start";
        return nullptr;
    }
    if (FT_New_Face(font->library, path.c_str(), 0, &font->face) != 0) {
        *error = "cannot open the font " + path;
        return nullptr;
    }
    if (pixel_size < 1 || FT_Set_Pixel_Sizes(font->face, 0, (FT_UInt)pixel_size) != 0) {
        *error = "the font " + path + " has no size " + std::to_string(pixel_size);
        return nullptr;
    }
    return font;
}

bool plat_FontRenderGlyph(PlatFont* font, uint32_t code_point, PlatGlyph* out) {
    FT_UInt index = FT_Get_Char_Index(font->face, code_point);
    if (index == 0) return false;
    FT_Int32 load = font->mono ? (FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) : (FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT);
    if (FT_Load_Glyph(font->face, index, load) != 0) return false;
    FT_GlyphSlot slot = font->face->glyph;
    if (FT_Render_Glyph(slot, font->mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_LIGHT) != 0) return false;
    const FT_Bitmap& b = slot->bitmap;
    out->width = (int)b.width;
    out->rows = (int)b.rows;
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    // Advances are in 64ths of a pixel; adding 32 rounds to nearest: 415 gives 447 >> 6 = 6.
    out->advance = (int)((slot->advance.x + 32) >> 6);
    out->coverage.assign((size_t)out->width * out->rows, 0);
    for (int y = 0; y < out->rows; y++) {
        const unsigned char* row = b.buffer + (ptrdiff_t)y * b.pitch;
        for (int x = 0; x < out->width; x++) {
            uint8_t v;
            // One-bit rows pack eight pixels a byte, leftmost highest: x = 10 is bit 5 of byte 1.
            if (b.pixel_mode == FT_PIXEL_MODE_MONO) v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            else v = row[x];
            out->coverage[(size_t)y * out->width + x] = v;
        }
    }
    return true;
}

bool plat_FontGetMetrics(PlatFont* font, PlatFontMetrics* out) {
    if (!font || !font->face || !font->face->size) return false;
    const FT_Size_Metrics& m = font->face->size->metrics;
    // Rounded up, so a partial row counts whole: 705 gives 768 >> 6 = 12. The descender is
    // negative below the baseline.
    out->ascent = (int)((m.ascender + 63) >> 6);
    out->descent = (int)((-m.descender + 63) >> 6);
    out->line_height = (int)((m.height + 32) >> 6);
    return true;
}
