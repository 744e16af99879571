// The font-sheet tool run as a program, its sheets read by the font loader;
// and every font the build makes, drawn on a headless game screen.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/font.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "platform/platform.h"
#include "render/render.h"
#include "sim/level.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

// Checks the font sheets from two sides. The first two tests run the fontsheet program in a
// temporary folder, on system fonts found under this path, and look at the glyph tables the font
// loader gets from its sheets, or at its error messages. The last test takes the finished fonts
// from the game's archive, draws a line with each into a locked frame, and counts the pixels that
// reach the presented picture.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// The child works in the test's folder, so a bare output name such as "plain.pcx" is written
// there. The program's own path goes in front of the arguments.
PlatProcessResult fontsheet(const TestFolder& f, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(GYRFIN_TOOLS_DIR) + "/fontsheet");
    return plat_RunProcess(args, {}, f.dir, 20000);
}

// The sheet as the game loads it, with its pixels as written.
struct Sheet {
    BitmapFont font{};
    std::vector<uint8_t> raw;
    uint32_t width = 0, height = 0;
};

// Reads the same file twice: first as a plain picture, copied out and freed, then through
// Font_Load into the glyph table. The size has to be taken from LoadedImage before the second
// read. If the picture cannot be read, raw stays empty and both sizes stay 0, so callers test
// font.sheet before they rely on the rest.
Sheet load(const char* name) {
    Sheet s;
    uint8_t* p = pcx_LoadImage(name);
    if (p) {
        s.width = LoadedImage.width;
        s.height = LoadedImage.height;
        s.raw.assign(p, p + LoadedImage.size);
        mem_Free(p);
    }
    Font_Load(name, &s.font, 2);
    return s;
}

TEST(FontsheetTool, SheetsHoldEveryCharacterInBandsOfTheirRows) {
    test_InitArenas(4 << 20);
    file_Init();
    TestFolder f;
    PlatProcessResult plain = fontsheet(f, {kDejaVu + "DejaVuSans.ttf", "12", "plain.pcx"});
    ASSERT_TRUE(plain.exited && plain.exit_code == 0) << plain.output;
    // The shadow takes a row: 11 plain rows give the same size as 12 shadowed.
    PlatProcessResult narrow = fontsheet(f, {kDejaVu + "DejaVuSans.ttf", "11", "narrow.pcx"});
    ASSERT_EQ(narrow.exit_code, 0) << narrow.output;
    PlatProcessResult shadow = fontsheet(f, {kDejaVu + "DejaVuSans.ttf", "12", "shadow.pcx", "--shadow"});
    ASSERT_EQ(shadow.exit_code, 0) << shadow.output;
    PlatProcessResult mono = fontsheet(f, {kDejaVu + "DejaVuSans-Bold.ttf", "16", "mono.pcx", "--mono", "--middle"});
    ASSERT_EQ(mono.exit_code, 0) << mono.output;

    Sheet p = load("plain.pcx");
    ASSERT_NE(p.font.sheet, nullptr);
    const GlyphEntry* g = p.font.glyphs;
    EXPECT_TRUE(g[0].present);  // the fallback
    // Codes 1 to 31 and 127 must have no glyph. With 32 to 126 and 128 to 255 that makes 223 drawn
    // characters, besides the fallback at 0.
    for (int c = 1; c < 32; c++) EXPECT_FALSE(g[c].present) << c;
    for (int c = 32; c < 256; c++) EXPECT_EQ(g[c].present, c != 127) << c;
    EXPECT_EQ(g['A'].height, 12);
    EXPECT_EQ(p.font.spacing, 0);
    // Together with the next line this allows a baseline of 7 to 11 in a sheet of 12 rows: below
    // the middle, yet inside the glyph.
    EXPECT_LT(p.font.baseline, 12);
    EXPECT_GT(p.font.baseline, 6);
    // The last column is empty, so the last glyph of each band is kept.
    for (uint32_t y = 0; y < p.height; y++) EXPECT_EQ(p.raw[y * p.width + p.width - 1], 0) << y;
    EXPECT_GT(Font_TextWidth("W", &p.font), Font_TextWidth("i", &p.font));
    EXPECT_GT(Font_TextWidth(" ", &p.font), 1);

    // The shadow widens each box by one column; its spacing marker keeps
    // every advance as without it.
    Sheet s = load("shadow.pcx");
    Sheet n = load("narrow.pcx");
    EXPECT_EQ(s.font.spacing, 1);
    EXPECT_EQ(s.font.glyphs['A'].height, 12);
    // The sample has a wide and a narrow letter, the space, and 0xE9 from beyond ASCII, which the
    // cast passes on as 233 and not as a negative char.
    for (int c : {(int)'A', (int)'i', (int)' ', (int)'W', 0xE9}) {
        EXPECT_EQ(s.font.glyphs[c].width, n.font.glyphs[c].width + 1) << c;
        EXPECT_EQ(Font_GlyphAdvance(&s.font, (uint8_t)c), Font_GlyphAdvance(&n.font, (uint8_t)c)) << c;
    }

    // One-bit ink only, and the baseline marker in the capitals' middle.
    Sheet m = load("mono.pcx");
    std::set<uint8_t> inks;
    // Visits the 94 visible ASCII glyphs, leaving out the space. A glyph's pixel (x, y) lies in
    // the shared sheet at row top + y and column e.x + x, with the sheet's width as the row
    // length.
    for (int c = 33; c < 127; c++) {
        const GlyphEntry& e = m.font.glyphs[c];
        for (int y = 0; y < e.height; y++)
            for (int x = 0; x < e.width; x++) inks.insert(m.font.sheet[(e.top + y) * m.font.width + e.x + x]);
    }
    // The set must match exactly: a smoothed edge would add a third value, and a blank sheet would
    // lack the 40.
    EXPECT_EQ(inks, (std::set<uint8_t>{0, 40}));
    // Allows 4 to 9 in a sheet of 16 rows, which is higher than a baseline under the letters would
    // be.
    EXPECT_GT(m.font.baseline, 3);
    EXPECT_LT(m.font.baseline, 10);
}

TEST(FontsheetTool, RefusesBadArguments) {
    TestFolder f;
    // Each row is one command line that must fail, with a piece of the message it must print.
    // Checking the text as well as the code shows that the program stopped for the expected reason
    // and not for another.
    struct Row {
        std::vector<std::string> args;
        const char* says;
    } rows[] = {
        {{"x.ttf"}, "usage"},
        {{kDejaVu + "DejaVuSans.ttf", "3", "o.pcx"}, "ROWS must be"},
        {{kDejaVu + "DejaVuSans.ttf", "12", "o.pcx", "--ink", "red"}, "RRGGBB"},
        {{kDejaVu + "DejaVuSans.ttf", "12", "o.pcx", "--bold"}, "unknown option"},
        {{f.dir + "/missing.ttf", "12", "o.pcx"}, "cannot open the font"},
    };
    for (const Row& r : rows) {
        PlatProcessResult res = fontsheet(f, r.args);
        EXPECT_EQ(res.exit_code, 1) << r.says;
        EXPECT_NE(res.output.find(r.says), std::string::npos) << res.output;
    }
}

// Every font sheet the build makes, from the game's archive, drawn on a
// screen of the headless game and snapshot.
TEST(BuiltFonts, EveryFontDrawsOnTheGameScreen) {
    // The rows column is both the expected glyph height and the step down the screen. The 21 fonts
    // take 309 rows, plus 2 of gap each and 2 at the top, so the last step ends at 353 and
    // everything fits in 480.
    const struct {
        const char* name;
        int rows;
        uint32_t flags;
    } fonts[] = {
        {"erie12w.pcx", 12, 3},  {"erie12w_.pcx", 12, 3}, {"erie12r.pcx", 12, 3},  {"erie12r_.pcx", 12, 3},
        {"erie15w.pcx", 15, 3},  {"erie15r.pcx", 15, 3},  {"erie15w_.pcx", 15, 3}, {"erie15r_.pcx", 15, 3},
        {"erie18r_.pcx", 18, 3}, {"erie18w_.pcx", 18, 3}, {"erie18r.pcx", 18, 3},  {"erie18w.pcx", 18, 3},
        {"erie21w.pcx", 21, 3},  {"erie21r.pcx", 21, 3},  {"erie21w_.pcx", 21, 3}, {"small640.pcx", 8, 2},
        {"small320.pcx", 7, 2},  {"arial11n.pcx", 11, 2}, {"key11bna.pcx", 11, 2}, {"key13bna.pcx", 13, 2},
        {"key16bna.pcx", 16, 2},
    };
    ASSERT_TRUE(test_OpenGameWindow());
    test_InitArenas(8 << 20, 65536, 2 << 20);
    file_Init();
    PffArchive* archive = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
    ASSERT_NE(archive, nullptr);
    file_SetArchive(archive);
    display_Init();
    pal_Init();
    display_SetModeWindowedEx(640, 480, 1, 640, 544);
    ASSERT_EQ(Display.ready, 1u);
    viewport_Set(0, 0, 640, 480, 640, 480);
    // The menus' palette.
    file_SetDiskFirst(1);
    uint8_t* pal = pcx_LoadImage(GYRFIN_GAME_DIR "/pal.pcx");
    ASSERT_NE(pal, nullptr);
    mem_Free(pal);
    file_SetDiskFirst(0);
    // Freeing the pixels above leaves the colours in LoadedImage, but another load would replace
    // them, so they are taken over before any font is read.
    pal_SetEntries(LoadedImage.palette, 0, 256);
    display_LoadPaletteEntries(Palette.rgb);
    // The named colours are used as palette indices from here on, for clearing, drawing and
    // counting, so this has to follow the palette change.
    level_MatchStdColours();

    Viewport.frame = display_Lock();
    ASSERT_NE(Viewport.frame, nullptr);
    // The whole frame starts at one known index; the count further down takes any other value as
    // ink.
    std::memset(Viewport.frame, Render.named_colors[RENDER_BLACK], 640 * 480);
    // Sized once before the loop, so the reference taken to each element stays valid.
    std::vector<BitmapFont> loaded(std::size(fonts));
    int32_t y = 2;
    std::vector<int32_t> tops;
    for (size_t i = 0; i < std::size(fonts); i++) {
        BitmapFont& font = loaded[i];
        Font_Load(fonts[i].name, &font, fonts[i].flags);
        ASSERT_NE(font.sheet, nullptr) << fonts[i].name;
        EXPECT_EQ(font.glyphs['A'].height, fonts[i].rows) << fonts[i].name;
        EXPECT_TRUE(font.glyphs[0].present) << fonts[i].name;
        std::string line = std::string(fonts[i].name) + "  The quick brown fox ~4jumps~0 over 1,234 lazy dogs!";
        tops.push_back(y);
        // Bit 1 of the flags picks the drawing call: fonts with 3 are drawn without a colour of
        // their own, fonts with 2 are given light green.
        if (fonts[i].flags & 1) Font_DrawString(line.c_str(), &font, 4, y, 0, 0);
        else Font_DrawShadowed(line.c_str(), &font, 4, y, Render.named_colors[RENDER_LIGHT_GREEN], 4);
        y += fonts[i].rows + 2;
    }
    display_Unlock();
    display_Present();
    const PlatFrame& frame = plat_LastFrame();
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    // Each font's line has ink of its own on the black screen.
    for (size_t i = 0; i < std::size(fonts); i++) {
        int ink = 0;
        // Counts only the rows of this font, from its recorded top. The 2 rows of gap are left
        // out, so a neighbour's line cannot stand in for a missing one.
        for (int r = tops[i]; r < tops[i] + fonts[i].rows; r++)
            for (int x = 0; x < 640; x++) ink += frame.pixels[(size_t)r * 640 + x] != Render.named_colors[RENDER_BLACK];
        EXPECT_GT(ink, 200) << fonts[i].name;
    }
    TestFolder out;
    EXPECT_TRUE(plat_WriteFramePng(out.dir + "/fonts.png"));
    EXPECT_GT(test_ReadFile(out.dir + "/fonts.png").size(), 1000u);
    // The archive is a global setting, so it is taken away before the window closes and does not
    // carry over into a later test.
    file_SetArchive(nullptr);
    test_Close();
}

}  // namespace
