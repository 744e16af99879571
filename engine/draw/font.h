// Bitmap fonts: font sheets scanned into glyph tables, strings drawn with
// colour codes ("~" and a digit) and tab stops, shadows, clipped strings
// with a box, and texts wrapped into blocks of lines.
//
// A sheet is an 8-bit picture; while it is scanned its values mean: 0
// background, 1 band end (column 0), 2 baseline (cleared), 3 width marker
// (cleared), 4 spacing marker, 8 and above ink. Band b holds the characters
// 16b to 16b + 15, left to right.
#pragma once

#include <cstdint>

struct GlyphEntry {
    uint16_t x;      // first column in the sheet
    uint16_t width;  // columns
    uint8_t height;  // rows of its band
    uint8_t present;
    uint16_t top;  // its band's top row
};
static_assert(sizeof(GlyphEntry) == 8);

constexpr int32_t kFontGlyphs = 256;
constexpr int32_t kFontBands = 16;
constexpr int32_t kFontGlyphsPerBand = 16;

struct BitmapFont {
    uint8_t* sheet;      // width * height pixels, rows width bytes apart
    GlyphEntry* glyphs;  // 256 entries, made on the first build and kept
    int32_t width;
    int32_t height;
    int32_t spacing;  // subtracted from every advance
    uint8_t flags;
    uint8_t glyph_count;
    uint16_t baseline;  // row within a band
};

struct TextBlock {
    char* lines;  // the caller's buffer: NUL-terminated lines one after another
    uint16_t max_width;
    uint16_t line_count;
    uint16_t x, y;
    uint16_t line_spacing;
    uint32_t lines_size;  // bytes of the lines buffer; wrapping never writes past it
};

// What Font_MeasureWord finds of the next word.
struct FontWord {
    int32_t width;
    int32_t length;        // bytes, the ending blank or line break included
    int32_t break_length;  // bytes of the line break (CR, or CR LF); 0 without one
    uint8_t break_flag;
    uint8_t end_flag;
};

// A row routine: draws count sheet pixels of a glyph row into the target.
using FontRowRoutine = void (*)(uint8_t* target, const uint8_t* sheet, int32_t count, uint8_t value);
struct FontDrawMode {
    FontRowRoutine row;
    uint8_t value_kind;  // 0 none, 1 the colour argument, 2 eight times the code, 3 the named colour of the code
    uint8_t clip_x;      // 1: only columns inside the clip rectangle are written
};

constexpr int32_t kFontTabStops = 80;
constexpr int32_t kFontDrawModes = 10;
extern int32_t FontTabStops[kFontTabStops];
extern int32_t FontColorCode;
extern const FontDrawMode FontDrawModes[kFontDrawModes];

// flags bit 0: remap the sheet to the screen palette; bit 1: build the
// glyph table. A sheet that cannot be loaded leaves the font without one,
// and a font without a sheet or glyph table draws and measures nothing.
void Font_Load(const char* name, BitmapFont* font, uint32_t flags);
void Font_PrepareGlyphTable(BitmapFont* font);
void Font_BuildGlyphTable(BitmapFont* font);
void Font_ScanGlyphBand(BitmapFont* font, int32_t band, int32_t top, int32_t rows);
int32_t Font_GlyphAdvance(const BitmapFont* font, uint8_t c);
int32_t Font_TextWidth(const char* text, const BitmapFont* font);
int32_t Font_CenterX(const char* text, const BitmapFont* font);
void Font_SetTabStops(int32_t spacing);

// Every draw stays inside the frame; modes 5, 6 and 9 and the clipped
// strings also inside the clip rectangle.
void Font_DrawString(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour, int32_t mode);
void Font_DrawShadowed(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour, int32_t mode);
void Font_DrawStringClipped(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                            int32_t mode, uint8_t box_colour, uint8_t box_flag);
void Font_DrawShadowedClipped(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                              int32_t mode, uint16_t box);
void Font_MeasureWord(const char* text, const BitmapFont* font, FontWord* word);
void Font_WrapText(const char* text, const BitmapFont* font, TextBlock* block);
void Font_DrawTextBlock(const TextBlock* block, const BitmapFont* font, uint8_t colour, int32_t mode,
                        int32_t first_line, int32_t max_lines);

const FontDrawMode* Font_SelectPixelRoutine(int32_t mode);
