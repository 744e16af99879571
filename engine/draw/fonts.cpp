// Font sheets, glyph tables, string drawing, measuring and word wrapping.
#include "engine/draw/font.h"

#include <cstring>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/draw_local.h"
#include "engine/memory/mem.h"
#include "render/render.h"

// Turns 8-bit font sheets into glyph tables and uses them to draw, measure and wrap text. Loading
// scans the raw sheet before any palette remap, and the resulting table serves both drawing and
// measuring. A draw call picks a row routine by mode, sets up a pen with the rectangles it may
// write in, and walks the string glyph by glyph into the locked frame. Wrapping fills the caller's
// buffer with lines that the block drawing later prints one at a time. The colour code and the tab
// stops are globals shared between strings, so a code set in one string carries over to the next
// unless a text block resets it.
int32_t FontTabStops[kFontTabStops];
int32_t FontColorCode = 0;

namespace {

// Sheet value 0 is transparent in all three row routines: the target keeps the pixel it had.
void row_Copy(uint8_t* t, const uint8_t* s, int32_t count, uint8_t) {
    for (int32_t i = 0; i < count; i++)
        if (uint8_t p = s[i]) t[i] = p;
}

void row_Fill(uint8_t* t, const uint8_t* s, int32_t count, uint8_t value) {
    for (int32_t i = 0; i < count; i++)
        if (s[i]) t[i] = value;
}

// Shifts the ink by the value, modulo 256: ink 8 under colour code 2, whose value is 16, is
// written as 24.
void row_Add(uint8_t* t, const uint8_t* s, int32_t count, uint8_t value) {
    for (int32_t i = 0; i < count; i++)
        if (uint8_t p = s[i]) t[i] = (uint8_t)(p + value);
}

constexpr uint8_t kValueNone = 0, kValueColour = 1, kValueEightCodes = 2, kValueNamed = 3;

}  // namespace

// Entries 5 to 9 repeat the routine and value kind of entries 0 to 4. Font_DrawStringClipped
// relies on this when it adds 5 to its mode, so both halves must change together.
const FontDrawMode FontDrawModes[kFontDrawModes] = {
    {row_Copy, kValueNone, 0},      {row_Fill, kValueColour, 0}, {row_Copy, kValueNone, 0},
    {row_Add, kValueEightCodes, 0}, {row_Fill, kValueNamed, 0},  {row_Copy, kValueNone, 1},
    {row_Fill, kValueColour, 1},    {row_Copy, kValueNone, 0},   {row_Add, kValueEightCodes, 0},
    {row_Fill, kValueNamed, 1},
};

const FontDrawMode* Font_SelectPixelRoutine(int32_t mode) {
    if (mode < 0 || mode >= kFontDrawModes) return nullptr;
    return &FontDrawModes[mode];
}

// ---------------------------------------------------------------------------
// Loading and scanning

void Font_Load(const char* name, BitmapFont* font, uint32_t flags) {
    // The old sheet goes first and the size is zeroed, so every early return below leaves a font
    // that font_Usable rejects. The glyph table stays allocated for the next build.
    if (font->sheet) {
        mem_Free(font->sheet);
        font->sheet = nullptr;
    }
    font->width = 0;
    font->height = 0;
    uint8_t* sheet = pcx_LoadImage(name);
    if (!sheet) return;
    // A sheet is 8-bit, and its glyph entries count columns and rows in 16 bits.
    if (LoadedImage.width > 65535 || LoadedImage.height > 65535 ||
        LoadedImage.size != LoadedImage.width * LoadedImage.height) {
        mem_Free(sheet);
        return;
    }
    font->sheet = sheet;
    font->width = (int32_t)LoadedImage.width;
    font->height = (int32_t)LoadedImage.height;
    // The scan must come before the remap: it looks for the raw marker values, and remapping would
    // replace them with screen palette indices.
    if (flags & 2) Font_PrepareGlyphTable(font);
    if (flags & 1) pal_RemapImage(sheet, LoadedImage.size);
}

// The table is cleared only when it is first allocated. A rebuild overwrites just the entries it
// finds glyphs for, so entries from an earlier sheet can remain.
void Font_PrepareGlyphTable(BitmapFont* font) {
    font->flags = 2;
    if (!font->glyphs) {
        font->glyphs = (GlyphEntry*)mem_AllocNoName(kFontGlyphs * sizeof(GlyphEntry), 4, 0);
        if (!font->glyphs) return;
        std::memset(font->glyphs, 0, kFontGlyphs * sizeof(GlyphEntry));
    }
    Font_BuildGlyphTable(font);
}

// Splits the sheet into bands by searching column 0 for the value 1. Spacing restarts at 0 here
// because the band scans add to it.
void Font_BuildGlyphTable(BitmapFont* font) {
    font->glyph_count = 0;
    font->spacing = 0;
    if (!font->sheet || !font->glyphs) return;
    const int32_t w = font->width, h = font->height;
    int32_t top = 0;
    for (int32_t band = 0; band < kFontBands && top < h; band++) {
        int32_t r = top;
        while (r < h && font->sheet[(size_t)r * w] != 1) r++;
        Font_ScanGlyphBand(font, band, top, r - top);
        // A last band without an end marker runs to the bottom of the sheet; it has been scanned
        // by now, and nothing follows it.
        if (r >= h) break;
        // Skips the marker row and the row below it: with top 0 and the marker in row 10, the band
        // has rows 0 to 9 and the next one starts at row 12.
        top = r + 2;
    }
}

// Goes column by column and takes each run of inked columns as one glyph. The first glyph of band
// 4 lands in slot 64, the code of '@', and the next in slot 65, 'A'.
void Font_ScanGlyphBand(BitmapFont* font, int32_t band, int32_t top, int32_t rows) {
    const int32_t w = font->width;
    int32_t slot = band * kFontGlyphsPerBand;
    const int32_t slot_end = slot + kFontGlyphsPerBand;
    bool open = false;
    int32_t start = 0;
    for (int32_t x = 0; x < w; x++) {
        bool inked = false;
        uint8_t* p = font->sheet + (size_t)top * w + x;
        for (int32_t r = 0; r < rows; r++, p += w) {
            const uint8_t v = *p;
            // A width marker counts as ink but is erased, which gives a blank character such as
            // the space a width without drawing anything.
            if (v == 3) {
                inked = true;
                *p = 0;
            } else if (v >= 8) {
                inked = true;
            } else if (v == 2) {
                // The row is relative to the band's top, and the last baseline pixel scanned
                // decides. The pixel is cleared so that it is not drawn, and it does not widen the
                // glyph.
                font->baseline = (uint16_t)r;
                *p = 0;
            } else if (v == 4) {
                font->spacing++;
            }
        }
        // A glyph is recorded at the first blank column after it: ink from column 10 with column
        // 17 blank gives x 10 and width 7.
        if (inked && !open) {
            open = true;
            start = x;
        } else if (!inked && open) {
            open = false;
            // A band owns sixteen entries: glyphs past the sixteenth have
            // no character and are not recorded.
            if (slot < slot_end) {
                font->glyphs[slot] = {(uint16_t)start, (uint16_t)(x - start), (uint8_t)rows, 1, (uint16_t)top};
                slot++;
                font->glyph_count++;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Measuring

int32_t Font_GlyphAdvance(const BitmapFont* font, uint8_t c) {
    if (!font->glyphs) return 0;
    // One blank column follows each glyph, less the sheet's spacing: width 7 with spacing 1
    // advances by 7.
    return font->glyphs[c].width + 1 - font->spacing;
}

int32_t Font_TextWidth(const char* text, const BitmapFont* font) {
    if (!text || !font->glyphs) return 0;
    int64_t width = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '~') {
            // A tilde at the very end has no second byte; stepping over it would carry the loop
            // past the NUL.
            if (!p[1]) break;
            p++;
            continue;
        }
        width += Font_GlyphAdvance(font, (uint8_t)*p);
    }
    return (int32_t)width;
}

int32_t Font_CenterX(const char* text, const BitmapFont* font) {
    // Gives the left column for centred text: a centre_x of 20480 is column 160, and a text 100
    // wide then starts at 110.
    return (Viewport.centre_x >> 7) - (Font_TextWidth(text, font) >> 1);
}

void Font_SetTabStops(int32_t spacing) {
    // The first stop is one spacing in, not 0: spacing 40 gives 40, 80 and so on up to 3200. The
    // product is unsigned so that a huge spacing wraps instead of overflowing.
    for (int32_t i = 1; i <= kFontTabStops; i++) FontTabStops[i - 1] = (int32_t)((uint32_t)i * (uint32_t)spacing);
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// The work of one string: the pen, the chosen row routine and the
// rectangles its pixels are kept inside.
struct FontPen {
    const BitmapFont* font;
    // Kept in 64 bits so that the advances of a long string cannot overflow it.
    int64_t column;
    int32_t y;
    const FontDrawMode* mode;
    uint8_t colour;
    DrawRect columns;  // x0, x1: the columns written
    DrawRect rows;     // y0, y1: the rows written
};

// Evaluated for each visible glyph, so a colour code in mid-string affects the glyphs after it.
// FontColorCode is a public global, hence the range check before it indexes the named colours.
uint8_t pen_Value(const FontPen& pen) {
    const int32_t d = FontColorCode >= 0 && FontColorCode <= 9 ? FontColorCode : 0;
    switch (pen.mode->value_kind) {
    case kValueColour: return pen.colour;
    case kValueEightCodes: return (uint8_t)(8 * d);
    case kValueNamed: return Render.named_colors[d];
    default: return 0;
    }
}

// One glyph at the pen; returns the drawn glyph's advance.
int32_t Font_DrawGlyph(FontPen& pen, uint8_t c) {
    const BitmapFont* f = pen.font;
    const GlyphEntry* g = &f->glyphs[c];
    // A character without a glyph is drawn as character 0 and takes that glyph's advance.
    if (!g->present) g = &f->glyphs[0];
    const int32_t advance = g->width + 1 - f->spacing;
    // An entry kept from an earlier, larger sheet is not drawn.
    if ((int32_t)g->x + g->width > f->width || (int32_t)g->top + g->height > f->height) return advance;
    int64_t x0 = pen.column, x1 = pen.column + g->width;
    if (x0 < pen.columns.x0) x0 = pen.columns.x0;
    if (x1 > pen.columns.x1) x1 = pen.columns.x1;
    int64_t y0 = pen.y, y1 = (int64_t)pen.y + g->height;
    if (y0 < pen.rows.y0) y0 = pen.rows.y0;
    if (y1 > pen.rows.y1) y1 = pen.rows.y1;
    // A glyph that is wholly cut away still returns its advance, so the rest of the string keeps
    // its place.
    if (x0 >= x1 || y0 >= y1) return advance;
    const uint8_t value = pen_Value(pen);
    // The source start moves by as much as the left and top were cut: a glyph 8 wide at column -3
    // is drawn from its fourth column on, 5 pixels per row.
    const uint8_t* s = f->sheet + (size_t)(g->top + (y0 - pen.y)) * f->width + g->x + (x0 - pen.column);
    uint8_t* t = draw_FramePixel((int32_t)x0, (int32_t)y0);
    for (int64_t y = y0; y < y1; y++) {
        pen.mode->row(t, s, (int32_t)(x1 - x0), value);
        t += Viewport.pitch;
        s += f->width;
    }
    return advance;
}

// Takes the first stop strictly beyond the pen, which relies on ascending stops. They are frame
// columns, not offsets from the string's start: with spacing 40, a pen at 40 goes to 80. Past the
// last stop the pen stays put.
void Font_NextTabStop(FontPen& pen) {
    for (int32_t stop : FontTabStops) {
        if (stop > pen.column) {
            pen.column = stop;
            return;
        }
    }
}

void font_DrawText(const char* text, FontPen& pen) {
    for (const char* p = text; *p; p++) {
        const char c = *p;
        if (c == '~') {
            // Only a digit is consumed with the tilde. Before any other byte the tilde alone is
            // dropped, and that byte is drawn.
            if (p[1] >= '0' && p[1] <= '9') {
                FontColorCode = p[1] - '0';
                p++;
            }
            continue;
        }
        if (c == 9) {
            Font_NextTabStop(pen);
            continue;
        }
        pen.column += Font_DrawGlyph(pen, (uint8_t)c);
    }
}

// The glyph code below uses these pointers unchecked, so every public draw has to pass this test
// first.
bool font_Usable(const char* text, const BitmapFont* font) {
    return text && font && font->sheet && font->glyphs && Viewport.frame;
}

}  // namespace

void Font_DrawString(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour, int32_t mode) {
    const FontDrawMode* m = Font_SelectPixelRoutine(mode);
    if (!m || !font_Usable(text, font)) return;
    // No mode clips rows; every mode stays inside the frame.
    const DrawRect frame = draw_FrameRect();
    FontPen pen = {font, x, y, m, colour, m->clip_x ? draw_ClipRect() : frame, frame};
    font_DrawText(text, pen);
}

void Font_DrawShadowed(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                       int32_t mode) {
    // The shadow is drawn first so that the text covers it. Mode 1 fills with the given colour, so
    // colour codes do not tint the shadow.
    Font_DrawString(text, font, x + 1, y + 1, Render.named_colors[RENDER_BLACK], 1);
    Font_DrawString(text, font, x, y, colour, mode);
}

void Font_DrawStringClipped(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                            int32_t mode, uint8_t box_colour, uint8_t box_flag) {
    // Only modes 0 to 4 are accepted, because 5 is added below to reach the second half of the
    // mode table.
    if (mode < 0 || mode > 4 || !font_Usable(text, font)) return;
    const int32_t h = font->glyphs[0].height;
    const int32_t* clip = Viewport.clip;
    const int32_t width = Font_TextWidth(text, font);
    // Skips strings wholly outside the clip rectangle, taking the height of glyph 0 for the whole
    // string.
    if (y >= clip[3] || (int64_t)y + h < clip[1] || x >= clip[2] || (int64_t)x + width < clip[0]) return;
    if (box_flag) {
        BlitParams.dst = Viewport.frame;
        BlitParams.dst_pitch = Viewport.pitch;
        // The box starts one pixel left of and above the text, and it must be filled before the
        // glyphs or it would cover them.
        BlitParams.dst_x = x - 1;
        BlitParams.dst_y = y - 1;
        BlitParams.width = width + 3;
        BlitParams.height = h + 2;
        Blit_FillRect(box_colour);
    }
    const DrawRect c = draw_ClipRect();
    FontPen pen = {font, x, y, &FontDrawModes[mode + 5], colour, c, c};
    font_DrawText(text, pen);
}

void Font_DrawShadowedClipped(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                              int32_t mode, uint16_t box) {
    // The low byte is the colour and the high byte the flag: 0x010F means a box in colour 15.
    const uint8_t box_colour = (uint8_t)box, box_flag = (uint8_t)(box >> 8);
    Font_DrawStringClipped(text, font, x + 1, y + 1, Render.named_colors[RENDER_BLACK], 1, box_colour, box_flag);
    Font_DrawStringClipped(text, font, x, y, colour, mode, box_colour, box_flag);
}

// ---------------------------------------------------------------------------
// Wrapping

void Font_MeasureWord(const char* text, const BitmapFont* font, FontWord* word) {
    *word = FontWord{};
    // Reads up to and including the next blank or line break. The blank counts in width and
    // length, a colour code only in length: "~2Hi there" gives length 5 and the width of "Hi ".
    for (;;) {
        const char c = text[word->length];
        if (c == 0) {
            word->end_flag = 1;
            return;
        }
        if (c == '~' && text[word->length + 1] >= '0' && text[word->length + 1] <= '9') {
            word->length += 2;
            continue;
        }
        if (c == 13) {
            // The LF of a CR LF pair goes with the CR; a bare CR is a break
            // of its own, and the byte after it is kept.
            word->break_flag = 1;
            word->break_length = text[word->length + 1] == 10 ? 2 : 1;
            word->length += word->break_length;
            return;
        }
        word->width += Font_GlyphAdvance(font, (uint8_t)c);
        word->length += 1;
        if (c == ' ') return;
    }
}

namespace {
// The lines buffer of a text block, written front to back; the last byte
// is kept for the NUL that ends the last line.
struct LineWriter {
    char* out;
    uint32_t used, size;
    // With size 8 at most seven bytes are stored, and further ones are dropped. The size must be
    // at least 1, which Font_WrapText checks beforehand.
    bool full() const { return used + 1 >= size; }
    void put(char c) {
        if (!full()) out[used++] = c;
    }
};
}  // namespace

void Font_WrapText(const char* text, const BitmapFont* font, TextBlock* block) {
    block->line_count = 0;
    if (!block->lines || block->lines_size == 0) return;
    LineWriter w = {block->lines, 0, block->lines_size};
    block->line_count = 1;
    if (!text) text = "";
    int32_t line_width = 0;
    for (;;) {
        FontWord word;
        Font_MeasureWord(text, font, &word);
        // A word that does not fit moves whole to a new line: at width 80 of 100, a word of 30
        // starts the next line, whose width is then 30. Words are not split. The comparison is in
        // signed 16 bits, so widths have to stay below 32768.
        if ((int16_t)(line_width + word.width) > (int16_t)block->max_width && block->line_count < UINT16_MAX) {
            block->line_count++;
            w.put(0);
            line_width = word.width;
        } else {
            line_width += word.width;
        }
        // The break bytes are not copied; the NUL written below takes their place.
        const int32_t n = word.length - word.break_length;
        for (int32_t i = 0; i < n; i++) w.put(text[i]);
        text += word.length;
        if (word.break_flag && block->line_count < UINT16_MAX) {
            block->line_count++;
            w.put(0);
            line_width = 0;
        }
        if (word.end_flag || w.full()) break;
    }
    // The last line ends here, also when the buffer has filled up; then the
    // lines are the ones that fitted.
    const bool filled = w.full();
    w.out[w.used] = 0;
    // Once the buffer is full, line_count may include lines whose NUL was dropped, so the stored
    // NULs are counted instead. With 3 bytes and "ab" plus a CR the count had reached 2, but only
    // one line is there.
    if (filled) {
        uint32_t lines = 0;
        for (uint32_t i = 0; i <= w.used; i++) lines += w.out[i] == 0;
        block->line_count = (uint16_t)(lines < UINT16_MAX ? lines : UINT16_MAX);
    }
}

void Font_DrawTextBlock(const TextBlock* block, const BitmapFont* font, uint8_t colour, int32_t mode,
                        int32_t first_line, int32_t max_lines) {
    FontColorCode = 0;
    if (first_line < 0) first_line = 0;
    int32_t n = block->line_count - first_line;
    // A max_lines of 0 means all remaining lines. With 10 lines, first_line 7 and max_lines 5,
    // three are drawn.
    if (max_lines != 0 && max_lines < n) n = max_lines;
    if (n <= 0 || !block->lines) return;
    const char* p = block->lines;
    const char* end = block->lines + block->lines_size;
    // Each line must end inside the buffer.
    auto next_line = [&](const char* line) -> const char* {
        const void* nul = std::memchr(line, 0, (size_t)(end - line));
        return nul ? (const char*)nul + 1 : nullptr;
    };
    for (int32_t i = 0; i < first_line && p; i++) p = p < end ? next_line(p) : nullptr;
    for (int32_t k = 0; k < n && p && p < end; k++) {
        const char* after = next_line(p);
        if (!after) return;
        // Rows count from the first line drawn, so that line sits at the block's y whatever
        // first_line is. An empty line draws nothing but still takes its row.
        if (*p) Font_DrawString(p, font, block->x, block->y + k * block->line_spacing, colour, mode);
        p = after;
    }
}
