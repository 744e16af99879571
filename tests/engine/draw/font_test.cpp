// Font sheets, string drawing with colour codes and tabs, clipped strings,
// wrapping and text blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/font.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "render/render.h"
#include "tests/engine/draw/draw_fixture.h"
#include "tests/support/files.h"

namespace {

// Sheet pictures: '.' 0, '|' band end, 'b' baseline, 'w' width marker,
// 's' spacing marker, '#' ink 9, '@' ink 200.
std::vector<uint8_t> sheet_From(std::initializer_list<const char*> rows) {
    std::vector<uint8_t> s;
    for (const char* r : rows)
        for (const char* p = r; *p; p++) {
            switch (*p) {
            case '|': s.push_back(1); break;
            case 'b': s.push_back(2); break;
            case 'w': s.push_back(3); break;
            case 's': s.push_back(4); break;
            case '#': s.push_back(9); break;
            case '@': s.push_back(200); break;
            default: s.push_back(0);
            }
        }
    return s;
}

// A font over a sheet the test owns, with a glyph table of 257 entries: the
// last one must never be written.
struct TestFont {
    std::vector<uint8_t> sheet;
    std::vector<GlyphEntry> table = std::vector<GlyphEntry>(257);
    BitmapFont font{};
    TestFont(std::vector<uint8_t> pixels, int32_t width) : sheet(std::move(pixels)) {
        table[256] = {0xABCD, 0xABCD, 0xAB, 0xAB, 0xABCD};
        font.sheet = sheet.data();
        font.glyphs = table.data();
        font.width = width;
        font.height = (int32_t)(sheet.size() / width);
        Font_BuildGlyphTable(&font);
    }
    bool tail_untouched() const { return table[256].x == 0xABCD && table[256].top == 0xABCD; }
};

// One band of two rows: glyph 0 (1 x 2), 1 (2 x 2 of colour 200), 2 (its
// top pixel only) and 3 (1 x 2).
TestFont small_Font() {
    return TestFont(sheet_From({"#..@@.#.#...", "#..@@.w.#..."}), 12);
}

void set_NamedColours() {
    for (int i = 0; i < RENDER_NAMED_COLOURS; i++) Render.named_colors[i] = (uint8_t)(100 + i);
}

TEST(FontSheet, BandsGlyphsMarkersAndTheLostRightEdge) {
    TestFont t(sheet_From({".#.w.##...",  //
                           "b#.w.#s..#",  //
                           "|.........",  //
                           "..........",  //
                           ".@@.#.....",  //
                           ".@@.#...##"}),
               10);
    const GlyphEntry* g = t.font.glyphs;
    auto same = [](const GlyphEntry& e, GlyphEntry w) {
        return e.x == w.x && e.width == w.width && e.height == w.height && e.present == w.present && e.top == w.top;
    };
    EXPECT_TRUE(same(g[0], {1, 1, 2, 1, 0}));
    EXPECT_TRUE(same(g[1], {3, 1, 2, 1, 0}));
    EXPECT_TRUE(same(g[2], {5, 2, 2, 1, 0}));
    EXPECT_FALSE(g[3].present);  // the run at the right edge is lost
    EXPECT_TRUE(same(g[16], {1, 2, 2, 1, 4}));
    EXPECT_TRUE(same(g[17], {4, 1, 2, 1, 4}));
    EXPECT_FALSE(g[18].present);
    EXPECT_EQ(t.font.baseline, 1);
    EXPECT_EQ(t.font.spacing, 1);
    EXPECT_EQ(t.font.glyph_count, 5);
    EXPECT_EQ(t.sheet[3], 0);       // width marker cleared
    EXPECT_EQ(t.sheet[10], 0);      // baseline cleared
    EXPECT_EQ(t.sheet[16], 4);      // spacing marker kept
    EXPECT_EQ(Font_GlyphAdvance(&t.font, 2), 2);
    EXPECT_EQ(Font_GlyphAdvance(&t.font, 'Z'), 0);
}

TEST(FontSheet, SeventeenthGlyphOfTheLastBandIsNotRecorded) {
    // Sixteen bands of one row; the last holds seventeen glyphs.
    std::vector<uint8_t> pixels;
    const int32_t w = 36;
    for (int b = 0; b < 16; b++) {
        for (int x = 0; x < w; x++) pixels.push_back(b == 15 ? (x % 2 == 0 && x < 34 ? 9 : 0) : (x == 2 ? 9 : 0));
        if (b < 15) {
            for (int x = 0; x < w; x++) pixels.push_back(x == 0 ? 1 : 0);
            for (int x = 0; x < w; x++) pixels.push_back(0);
        }
    }
    TestFont t(std::move(pixels), w);
    EXPECT_TRUE(t.tail_untouched());
    EXPECT_TRUE(t.font.glyphs[255].present);
    EXPECT_EQ(t.font.glyphs[255].x, 30);
    EXPECT_EQ(t.font.glyph_count, 15 + 16);
    // Without a band end marker a sheet is one band: characters 0 to 15.
    TestFont one(sheet_From({"#.#.", "#.#."}), 4);
    EXPECT_TRUE(one.font.glyphs[0].present && one.font.glyphs[1].present);
    EXPECT_EQ(one.font.glyphs[0].height, 2);
    // A band end marker in the last row leaves no band after it.
    TestFont end(sheet_From({".#..", "|..."}), 4);
    EXPECT_TRUE(end.font.glyphs[0].present);
    EXPECT_FALSE(end.font.glyphs[16].present);
}

TEST(FontText, ColourCodesAndDrawModes) {
    set_NamedColours();
    struct Row {
        const char* text;
        int32_t mode;
        int32_t code_before;
        uint8_t pixel;  // the first glyph's top-left pixel
        int32_t code_after;
    } rows[] = {
        {"\x01", 0, 0, 200, 0},
        {"\x01", 1, 4, 7, 4},
        {"~3\x01", 1, 0, 7, 3},       // mode 1 ignores codes, but they are read
        {"~3\x01", 3, 0, 224, 3},     // sheet colour + 8 * code
        {"\x01", 8, 2, 216, 2},
        {"~2\x01", 4, 0, 102, 2},     // named colour 2
        {"\x01", 4, 5, 105, 5},       // carried over from an earlier string
        {"\x01~9", 9, 1, 101, 9},
        {"~x\x01", 4, 6, 106, 6},     // "~x": the "~" is dropped, x is drawn
        {"\x01~", 0, 7, 200, 7},
    };
    for (const Row& r : rows) {
        TestFont t = small_Font();
        TestFrame f(12, 3);
        FontColorCode = r.code_before;
        Font_DrawString(r.text, &t.font, 0, 0, 7, r.mode);
        EXPECT_EQ(f.at(0, 0), r.pixel) << r.text << " mode " << r.mode;
        EXPECT_EQ(FontColorCode, r.code_after) << r.text;
    }
    FontColorCode = 0;
}

TEST(FontText, StringAndShadowPicture) {
    set_NamedColours();
    Render.named_colors[RENDER_BLACK] = 1;
    TestFont t = small_Font();
    TestFrame f(12, 4);
    FontColorCode = 0;
    // "~x" measures as nothing but draws x (missing: drawn as glyph 0).
    EXPECT_EQ(Font_TextWidth("\x01\x02~x\x03", &t.font), 3 + 2 + 2);
    Font_DrawShadowed("\x01\x02~2\x03~", &t.font, 1, 0, 0, 4);
    // The main pass starts with the shadow pass's last code (2, colour 102 '?').
    EXPECT_EQ(f.art(), test_Art({".??.?.?.....", ".??1.1?1....", "..11...1....", "............"}));
    FontColorCode = 0;
}

TEST(FontText, TabStops) {
    TestFont t = small_Font();
    std::memset(FontTabStops, 0, sizeof FontTabStops);
    struct Row {
        int32_t spacing;  // -1: no stops set
        int32_t x;
        const char* text;
        int32_t second_glyph_x;
    } rows[] = {
        {-1, 2, "\x03\t\x03", 4},    // all stops 0: the pen stays
        {-1, -3, "\t\x03\x03", 2},   // left of column 0 it moves to 0
        {5, 0, "\x03\t\x03", 5},
        {5, 6, "\x03\t\x03", 10},
        {1, 84, "\x03\t\x03", 86},   // past the last stop (80): stays
    };
    for (const Row& r : rows) {
        if (r.spacing >= 0) Font_SetTabStops(r.spacing);
        TestFrame f(100, 2);
        Font_DrawString(r.text, &t.font, r.x, 0, 7, 1);
        int32_t found = -1, seen = 0;
        for (int x = 0; x < 100; x++)
            if (f.at(x, 0) && ++seen == 2) found = x;
        EXPECT_EQ(found, r.second_glyph_x) << "stops " << r.spacing << " from " << r.x;
    }
    EXPECT_EQ(FontTabStops[79], 80);
    EXPECT_EQ(Font_TextWidth("\t", &t.font), 1);
    std::memset(FontTabStops, 0, sizeof FontTabStops);
}

TEST(FontText, OutsideTextNeverLeavesTheFrame) {
    TestFont t = small_Font();
    std::string long_text(500, '\x01');
    TestFrame f(16, 4);
    for (int32_t mode : {0, 1, 3, 4, 5, 6, 9}) {
        Font_DrawString(long_text.c_str(), &t.font, 10, 3, 7, mode);
        Font_DrawString(long_text.c_str(), &t.font, -1000, -1, 7, mode);
        Font_DrawShadowed(long_text.c_str(), &t.font, 15, 3, 7, mode);
    }
    Viewport.clip[0] = -50;
    Viewport.clip[2] = 500;
    Viewport.clip[3] = 500;
    Font_DrawShadowedClipped(long_text.c_str(), &t.font, 14, 2, 7, 1, 0x0105);
    EXPECT_NE(f.at(15, 3), 0);
    const std::vector<uint8_t> before = f.pixels;
    Font_DrawString("\x01", &t.font, 0, 0, 7, 10);  // no such mode
    Font_DrawString("\x01", &t.font, 0, 0, 7, -1);
    EXPECT_EQ(f.pixels, before);
}

TEST(FontText, ClippedStringBoxAndRows) {
    TestFont t = small_Font();
    {
        TestFrame f(12, 8);
        Font_DrawStringClipped("\x03\x03", &t.font, 3, 3, 7, 1, 5, 1);
        EXPECT_EQ(f.art(), test_Art({"............", "............", "..5555555...", "..5757555...",
                                     "..5757555...", "..5555555...", "............", "............"}));
    }
    {
        // The top row above y0 is skipped; mode 0 becomes the x-clipped 5.
        TestFrame f(6, 4);
        Viewport.clip[1] = 2;
        Viewport.clip[2] = 4;
        Font_DrawStringClipped("\x01\x01", &t.font, 0, 1, 7, 0, 5, 0);
        EXPECT_EQ(f.art(), test_Art({"......", "......", "??.?..", "......"}));
    }
    {
        TestFrame f(6, 4);
        Viewport.clip[3] = 2;
        Font_DrawStringClipped("\x01", &t.font, 0, 2, 7, 1, 5, 1);  // at y1: nothing
        Font_DrawStringClipped("\x01", &t.font, 0, 0, 7, 7, 5, 1);  // no clipped form of mode 7
        EXPECT_EQ(f.art(), test_Art({"......", "......", "......", "......"}));
    }
}

struct WrapRow {
    const char* text;
    uint16_t max_width;
    std::vector<std::string> lines;
};

std::vector<std::string> wrap(const TestFont& t, const char* text, uint16_t max_width, uint32_t size) {
    // The text and the lines buffer exactly as long as they are.
    std::vector<char> in(text, text + std::strlen(text) + 1);
    std::vector<char> out(size);
    TextBlock b{};
    b.lines = out.data();
    b.lines_size = size;
    b.max_width = max_width;
    Font_WrapText(in.data(), &t.font, &b);
    std::vector<std::string> lines;
    const char* p = out.data();
    for (int i = 0; i < b.line_count; i++) {
        lines.emplace_back(p);
        p += lines.back().size() + 1;
    }
    return lines;
}

TEST(FontWrap, WordsLinesAndBreaks) {
    TestFont t = small_Font();  // every printable character is 1 pixel wide
    const WrapRow rows[] = {
        {"ab cd ef", 5, {"ab ", "cd ef"}},
        {"abcde", 5, {"abcde"}},  // exactly max_width fits
        {"abcdefgh", 5, {"", "abcdefgh"}},
        {"ab cdefghij", 5, {"ab ", "cdefghij"}},
        {"ab\r\ncd", 5, {"ab", "cd"}},
        {"ab\r\n\r\ncd", 5, {"ab", "", "cd"}},
        {"ab\r\n", 5, {"ab", ""}},
        {"\r\nabcdefg", 5, {"", "", "abcdefg"}},
        {"", 5, {""}},
        {"ab\r", 5, {"ab", ""}},  // a bare CR at the end stays inside the text
        {"ab\rcd", 5, {"ab", "cd"}},
        {"~3ab cd", 3, {"~3ab ", "cd"}},
    };
    for (const WrapRow& r : rows) EXPECT_EQ(wrap(t, r.text, r.max_width, 64), r.lines) << r.text;
}

TEST(FontWrap, TheLinesBufferIsNeverOverrun) {
    TestFont t = small_Font();
    EXPECT_EQ(wrap(t, "ab cd ef gh", 3, 8), (std::vector<std::string>{"ab ", "cd "}));
    EXPECT_EQ(wrap(t, "abcdefghijkl", 100, 5), (std::vector<std::string>{"abcd"}));
    EXPECT_EQ(wrap(t, "abc", 100, 1), (std::vector<std::string>{""}));
    TextBlock none{};
    Font_WrapText("abc", &t.font, &none);
    EXPECT_EQ(none.line_count, 0);
}

TEST(FontWrap, TextBlockLinesAndColourReset) {
    set_NamedColours();
    TestFont t = small_Font();
    char buffer[32];
    TextBlock b{};
    b.lines = buffer;
    b.lines_size = sizeof buffer;
    b.max_width = 100;
    b.x = 1;
    b.y = 0;
    b.line_spacing = 3;
    Font_WrapText("\x03\r\n\x03\x03\r\n\r\n~5\x03", &t.font, &b);
    ASSERT_EQ(b.line_count, 4);
    struct Row {
        int32_t first, max;
        const char* art;
    } rows[] = {
        {0, 0, ".d........\n.d........\n..........\n.d.d......\n.d.d......\n..........\n..........\n"},
        {1, 2, ".d.d......\n.d.d......\n..........\n..........\n..........\n..........\n..........\n"},
        {3, 0, ".i........\n.i........\n..........\n..........\n..........\n..........\n..........\n"},
        {4, 0, "..........\n..........\n..........\n..........\n..........\n..........\n..........\n"},
    };
    for (const Row& r : rows) {
        // Named colour d is 13 + d, drawn as letters from 'd'; every block
        // starts from "~0" whatever code came before.
        for (int i = 0; i < 10; i++) Render.named_colors[i] = (uint8_t)(13 + i);
        TestFrame f(10, 7);
        FontColorCode = 8;
        Font_DrawTextBlock(&b, &t.font, 0, 4, r.first, r.max);
        EXPECT_EQ(f.art(), r.art) << "from " << r.first << " at most " << r.max;
    }
    FontColorCode = 0;
}

TEST(FontLoad, ReloadKeepsEntriesAndAMissingSheetDrawsNothing) {
    test_InitArenas(1 << 20);
    file_Init();
    TestFolder folder;
    pal_Init();
    for (int i = 0; i < 768; i++) LoadedImage.palette[i] = Palette.rgb[i] = (uint8_t)(i / 3);
    auto save = [](const char* name, std::vector<uint8_t> px, uint32_t w) {
        LoadedImage.width = w;
        LoadedImage.height = (uint32_t)(px.size() / w);
        ASSERT_EQ(pcx_SaveImage(name, px.data()), 0);
    };
    save("big.pcx", sheet_From({"#.#.#.#.", "#.#.#.#."}), 8);
    save("small.pcx", sheet_From({"#.#.", "#.#."}), 4);
    BitmapFont font{};
    Font_Load("big.pcx", &font, 2);
    ASSERT_NE(font.sheet, nullptr);
    EXPECT_EQ(font.flags, 2);
    EXPECT_TRUE(font.glyphs[3].present);
    GlyphEntry* table = font.glyphs;
    Font_Load("small.pcx", &font, 2);
    EXPECT_EQ(font.glyphs, table);
    EXPECT_EQ(font.width, 4);
    EXPECT_TRUE(font.glyphs[3].present);  // kept from the first sheet
    EXPECT_EQ(font.glyphs[3].x, 6);
    // Drawing it does not read outside the new sheet.
    TestFrame f(12, 2);
    Font_DrawString("\x03\x01", &font, 0, 0, 7, 1);
    EXPECT_EQ(f.art(), test_Art({"..7.........", "..7........."}));
    Font_Load("none.pcx", &font, 3);
    EXPECT_EQ(font.sheet, nullptr);
    Font_DrawString("\x01", &font, 0, 0, 7, 1);
    EXPECT_EQ(Font_TextWidth("\x01", &font), 2);
    EXPECT_EQ(f.art(), test_Art({"..7.........", "..7........."}));
}

}  // namespace
