// The picture tools run as programs: crtbuild against the full search,
// imgconv both ways, palbuild's checks, and the palettes and tables the
// game folder ships.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "platform/plat_image.h"
#include "tests/engine/display/image_fixtures.h"

namespace {

// Runs the picture tools as child processes and checks their files with the engine's own loaders
// and colour matching, so a tool and the game have to agree on each format. The tests share global
// state: a load leaves its palette in LoadedImage, where the following lines pick it up, and the
// colour matcher works from a table set beforehand. Files the tests make go to a temporary folder,
// while the last test only reads the game folder.
PlatProcessResult tool(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(GYRFIN_TOOLS_DIR) + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return plat_RunProcess(argv, {}, "", 120000);
}

// Gives each test fresh memory, file and palette state and its own temporary folder.
class Tools : public ::testing::Test {
protected:
    TempFolder tmp;
    void SetUp() override {
        mem_Init();
        file_Init();
        pal_Init();
        pal_ClearImagePalette();
    }
    // Match mode and candidate table are global and outlive the test. Without this the next test
    // could match colours through a table that has already been freed.
    void TearDown() override {
        pal_SetMatchMode(0);
        pal_SetCandidateTable(nullptr);
    }
    // Returns a copy of the pixels and frees the loader's block, so callers own what they get. The
    // palette stays behind in LoadedImage until the next load. A picture that cannot be read gives
    // an empty vector.
    std::vector<uint8_t> load(const std::string& path) {
        uint8_t* p = pcx_LoadImage(path.c_str());
        if (!p) return {};
        std::vector<uint8_t> out(p, p + LoadedImage.size);
        mem_Free(p);
        return out;
    }
};

TEST_F(Tools, CandidateTablesAnswerAsTheFullSearch) {
    // A palette with ramps, near-duplicates and exact duplicates.
    std::string src = tmp.path("p.txt");
    // The ranges meet without gap or overlap from 0 to 255, as palbuild demands. The stream is a
    // temporary, so the file is flushed and closed at the end of this statement, before the tool
    // opens it.
    std::ofstream(src) << "colour 0 000000\nramp 1 100 101010 f08020 2040c0\nramp 101 200 00ff00 ff00ff\n"
                          "ramp 201 250 808080 818181\ncolour 251 0a0a0a\ncolour 252 0a0a0a\n"
                          "ramp 253 254 fefefe fdfdfd\ncolour 255 ffffff\n";
    PlatProcessResult r = tool("palbuild", {src, tmp.path("p.pcx")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = tool("crtbuild", {tmp.path("p.pcx"), tmp.path("p.crt")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ASSERT_FALSE(load(tmp.path("p.pcx")).empty());
    std::memcpy(Palette.rgb, LoadedImage.palette, 768);
    uint8_t* table = pal_LoadCandidateTable(tmp.path("p.crt").c_str());
    ASSERT_NE(table, nullptr);
    pal_SetCandidateTable(table);
    // Steps of 5, 6 and 7 give 52 x 43 x 37 = 82732 colours spread over the cube, at a fraction of
    // the cost of all 16 million.
    for (int r8 = 0; r8 < 256; r8 += 5)
        for (int g = 1; g < 256; g += 6)
            for (int b = 2; b < 256; b += 7) {
                uint8_t q[3] = {(uint8_t)r8, (uint8_t)g, (uint8_t)b};
                // Compares indices, not distances. Where two entries are equally near, as 251 and
                // 252 with the same colour, both searches must settle on the same one.
                ASSERT_EQ(Pal_MatchBuckets(q, Palette.rgb), Pal_MatchExhaustive(q, Palette.rgb))
                    << r8 << "," << g << "," << b;
            }
    // Listed entries are never 0, and each list is shorter than the palette.
    for (uint32_t k = 0; k < 64; k++) {
        // The table opens with 64 records of 4 bytes, whose first two hold the list's offset, low
        // byte first: 0x40, 0x01 means 320. At that offset stands the list's length, then its
        // entries.
        const uint8_t* list = table + (table[4 * k] | table[4 * k + 1] << 8);
        EXPECT_LT(list[0], 255) << k;
        for (int i = 1; i <= list[0]; i++) ASSERT_NE(list[i], 0);
    }
    mem_Free(table);
    // --use keeps the table to the ranges given.
    r = tool("crtbuild", {tmp.path("p.pcx"), tmp.path("q.crt"), "--use", "101-200"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<uint8_t> q = tmp.read("q.crt");
    ASSERT_TRUE(pal_CheckCandidateTable(q.data(), (uint32_t)q.size()));
    // The lists follow the 256 bytes of records back to back, so the walk needs no offsets: a
    // length of 5 at 256 puts the next list at 262.
    for (size_t i = 256; i < q.size();) {
        uint8_t n = q[i];
        for (size_t j = 1; j <= n; j++) ASSERT_TRUE(q[i + j] >= 101 && q[i + j] <= 200);
        i += 1 + n;
    }
    // This range takes in entry 0, which no list may hold, so the tool must refuse it.
    EXPECT_NE(tool("crtbuild", {tmp.path("p.pcx"), tmp.path("x.crt"), "--use", "0-9"}).exit_code, 0);
}

TEST_F(Tools, ImgconvShowsWhatTheGameLoadsAndMakesPcxFromPng) {
    // A 1-bit BMP as the game reads it, to PNG: packed bits, rows top-down.
    std::string bmp = tmp.write("w.bmp", bmp_File(32, 2, 1, 2, {{0x80, 0, 0, 0x01}, {0xFF, 0, 0, 0}}));
    PlatProcessResult r = tool("imgconv", {bmp, tmp.path("w.png")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    PlatRgbaImage png;
    std::string err;
    ASSERT_TRUE(plat_DecodePng(tmp.read("w.png"), &png, &err)) << err;
    ASSERT_EQ(png.width, 32);
    auto at = [&](int x, int y) { return png.rgba[(size_t)(y * 32 + x) * 4]; };  // red: colour i is (i + 2, ...)
    EXPECT_EQ(at(0, 0), 3);
    EXPECT_EQ(at(1, 0), 2);
    EXPECT_EQ(at(31, 0), 3);
    EXPECT_EQ(at(7, 1), 3);
    EXPECT_EQ(at(8, 1), 2);

    // PNG to PCX on a palette, and back: the same colours.
    // 200 colours: few enough to make the picture's own palette.
    std::vector<uint8_t> rgb(20 * 10 * 3);
    // Column sets red and row sets green, so no two pixels share a colour. Pixel 47 is column 7 of
    // row 2 and gets (84, 50, 90).
    for (size_t i = 0; i < 200; i++) {
        rgb[i * 3] = (uint8_t)(i % 20 * 12);
        rgb[i * 3 + 1] = (uint8_t)(i / 20 * 25);
        rgb[i * 3 + 2] = 90;
    }
    std::vector<uint8_t> art = plat_EncodePngRgb(rgb.data(), 20, 10);
    tmp.write("art.png", art);
    r = tool("imgconv", {tmp.path("art.png"), tmp.path("art.pcx")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = tool("imgconv", {tmp.path("art.pcx"), tmp.path("back.png")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ASSERT_TRUE(plat_DecodePng(tmp.read("back.png"), &png, &err)) << err;
    // The decoded picture has 4 bytes a pixel and the source 3, so the two are stepped separately
    // and alpha is left out.
    for (size_t i = 0; i < 200; i++)
        ASSERT_EQ(std::memcmp(&png.rgba[i * 4], &rgb[i * 3], 3), 0) << i;

    // With a palette: each pixel its nearest entry of that palette.
    r = tool("imgconv", {tmp.path("art.png"), tmp.path("pal.pcx"), "--palette", std::string(GYRFIN_GAME_DIR) + "/pal.pcx"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<uint8_t> px = load(tmp.path("pal.pcx"));
    uint8_t menu[768];
    // Copied out because LoadedImage is shared. These are the colours stored in the converted
    // picture itself.
    std::memcpy(menu, LoadedImage.palette, 768);
    ASSERT_EQ(px.size(), 200u);
    for (size_t i = 0; i < 200; i++) ASSERT_EQ(px[i], Pal_MatchExhaustive(&rgb[i * 3], menu)) << i;

    EXPECT_NE(tool("imgconv", {tmp.path("missing.pcx"), tmp.path("x.png")}).exit_code, 0);
    EXPECT_NE(tool("imgconv", {tmp.path("art.pcx")}).exit_code, 0);
}

TEST_F(Tools, PalbuildRefusesIncompletePalettes) {
    // Each text breaks one rule. In the first, the ramp stops at 253 and 255 is set alone, so 254
    // has no colour; in the second, 254 is set by the ramp and again by itself.
    struct Case {
        const char* what;
        const char* text;
    } cases[] = {
        {"an entry left out", "colour 0 000000\nramp 1 253 101010 202020\ncolour 255 ffffff\n"},
        {"an entry twice", "colour 0 000000\nramp 1 254 101010 202020\ncolour 254 000000\ncolour 255 ffffff\n"},
        {"entry 0 not black", "colour 0 010000\nramp 1 254 101010 202020\ncolour 255 ffffff\n"},
        {"entry 255 not white", "colour 0 000000\nramp 1 254 101010 202020\ncolour 255 fffffe\n"},
        {"a bad colour", "colour 0 000000\nramp 1 254 10101g 202020\ncolour 255 ffffff\n"},
        {"scaling an unset entry", "scale 1 2 808080\n"},
    };
    for (const Case& c : cases) {
        std::ofstream(tmp.path("bad.txt")) << c.text;
        EXPECT_NE(tool("palbuild", {tmp.path("bad.txt"), tmp.path("bad.pcx")}).exit_code, 0) << c.what;
    }
}

TEST_F(Tools, ShippedPalettesAndTablesKeepTheRules) {
    std::string game = GYRFIN_GAME_DIR;
    std::vector<std::string> palettes = {"pal.pcx"};
    for (int t = 1; t <= 5; t++) palettes.push_back("pal010" + std::to_string(t) + ".pcx");
    for (const std::string& p : palettes) {
        ASSERT_FALSE(load(game + "/" + p).empty()) << p;
        const uint8_t* rgb = LoadedImage.palette;
        // OR gives 0 only if all three parts are 0, and AND gives 255 only if all three are 255.
        // Entry 255 starts at byte 3 * 255 = 765.
        EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0) << p;
        EXPECT_EQ(rgb[765] & rgb[766] & rgb[767], 255) << p;
    }
    std::vector<std::string> tables = {"pal0101a.crt", "pal0101b.crt", "pal0101d.crt", "pal0101e.crt", "NIGHT.CRT"};
    for (int t = 1; t <= 5; t++) {
        tables.push_back("pal010" + std::to_string(t) + "c.crt");
        tables.push_back("pal010" + std::to_string(t) + "f.crt");
    }
    for (const std::string& t : tables) {
        uint8_t* table = pal_LoadCandidateTable((game + "/" + t).c_str());
        // A table that fails to load is reported and the loop goes on, so one run names all the
        // bad ones.
        EXPECT_NE(table, nullptr) << t;
        if (table) mem_Free(table);
    }
}

}  // namespace
