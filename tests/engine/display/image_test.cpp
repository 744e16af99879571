// The picture reader and writer: PCX codes, round trips through our writer,
// foreign PCX files, BMP files, hostile files, halving and screenshots.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "tests/engine/display/image_fixtures.h"

namespace {

class Images : public ::testing::Test {
protected:
    TempFolder tmp;
    void SetUp() override {
        mem_Init();
        file_Init();
        pal_ClearImagePalette();
    }
    // Saves a picture with palette entry i = (i, i, 255 - i); gives the file.
    std::vector<uint8_t> save(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
        LoadedImage.width = w;
        LoadedImage.height = h;
        for (int i = 0; i < 256; i++) {
            LoadedImage.palette[i * 3] = LoadedImage.palette[i * 3 + 1] = (uint8_t)i;
            LoadedImage.palette[i * 3 + 2] = (uint8_t)(255 - i);
        }
        EXPECT_EQ(pcx_SaveImage(tmp.path(name).c_str(), px.data()), 0);
        return tmp.read(name);
    }
    std::vector<uint8_t> load(const std::string& path) {
        uint8_t* p = pcx_LoadImage(path.c_str());
        if (!p) return {};
        std::vector<uint8_t> out(p, p + LoadedImage.size);
        mem_Free(p);
        return out;
    }
    // Nothing is left open: reading the current file fails.
    bool no_file_open() {
        uint8_t b;
        return file_ReadEx(&b, 1) < 0;
    }
};

std::vector<uint8_t> coded_rows(const std::vector<uint8_t>& file) {
    return std::vector<uint8_t>(file.begin() + 128, file.end() - 769);
}

TEST_F(Images, RowCodesFollowTheRunRules) {
    std::vector<uint8_t> run64(64, 0x07);
    struct Row {
        const char* what;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> codes;
    } rows[] = {
        {"one low pixel", {0x05}, {0xC1, 0x05}},
        {"64 equal bytes", run64, {0xFF, 0x07, 0xC1, 0x07}},
        {"a lone high byte mid-row", {0xC8, 0x01}, {0xC1, 0xC8, 0xC1, 0x01}},
        {"a lone low byte mid-row", {0x10, 0x20, 0x20}, {0x10, 0xC2, 0x20}},
        {"runs of two", {0x01, 0x01, 0xFE, 0xFE}, {0xC2, 0x01, 0xC2, 0xFE}},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> f = save("r.pcx", (uint32_t)r.pixels.size(), 1, r.pixels);
        EXPECT_EQ(coded_rows(f), r.codes) << r.what;
    }
}

TEST_F(Images, HeaderOfAWrittenPicture) {
    std::vector<uint8_t> f = save("h.pcx", 3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_GE(f.size(), 128u + 769u);
    std::vector<uint8_t> expect(128, 0);
    expect[0] = 10, expect[1] = 5, expect[2] = 1, expect[3] = 8;
    put16(expect, 8, 2);    // xmax
    put16(expect, 10, 1);   // ymax
    expect[65] = 1;         // planes
    put16(expect, 66, 3);   // bytes per line
    put16(expect, 68, 1);
    put16(expect, 70, 12);
    put16(expect, 72, 10);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 128), expect);
    // Each row coded by itself, then the marker and the palette.
    EXPECT_EQ(coded_rows(f), (std::vector<uint8_t>{1, 2, 0xC1, 3, 4, 5, 0xC1, 6}));
    EXPECT_EQ(f[f.size() - 769], 12);
    EXPECT_EQ(f[f.size() - 768 + 3 * 200 + 2], 55);
}

TEST_F(Images, WrittenPicturesReadBackExactly) {
    // Sizes that make runs cross the 63 limit and the 8000-byte buffer.
    struct Size {
        uint32_t w, h;
    } sizes[] = {{1, 1}, {2, 3}, {130, 5}, {640, 480}, {9000, 2}};
    for (const Size& s : sizes) {
        std::vector<uint8_t> px((size_t)s.w * s.h);
        for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(((i / 70) % 3 == 0) ? 0xD0 : (i * 7) % 256);
        save("rt.pcx", s.w, s.h, px);
        uint8_t pal[768];
        std::memcpy(pal, LoadedImage.palette, 768);
        pal_ClearImagePalette();
        EXPECT_EQ(load(tmp.path("rt.pcx")), px) << s.w << "x" << s.h;
        EXPECT_EQ(LoadedImage.width, s.w);
        EXPECT_EQ(LoadedImage.height, s.h);
        EXPECT_EQ(LoadedImage.bits_per_pixel, 8u);
        EXPECT_EQ(std::memcmp(LoadedImage.palette, pal, 768), 0);
    }
}

TEST_F(Images, ForeignPcxRunsCrossRowsAndPaddedLinesLoadWider) {
    // 3 bytes per line (a 2-wide picture padded), 2 rows: one run of 4
    // crosses the row boundary.
    std::string p = tmp.write("f.pcx", pcx_File({0x09, 0xC4, 0x33, 0x0A}, 3, 10, 11));
    EXPECT_EQ(load(p), (std::vector<uint8_t>{0x09, 0x33, 0x33, 0x33, 0x33, 0x0A}));
    EXPECT_EQ(LoadedImage.width, 3u);
    EXPECT_EQ(LoadedImage.height, 2u);
    EXPECT_EQ(LoadedImage.palette[3 * 7 + 1], 248);
    // A run of 0 writes nothing; a run past the picture is cut.
    p = tmp.write("g.pcx", pcx_File({0xC0, 0x55, 0x01, 0xFF, 0x02}, 2, 0, 1));
    EXPECT_EQ(load(p), (std::vector<uint8_t>{0x01, 0x02, 0x02, 0x02}));
}

TEST_F(Images, BmpFilesOfEightAndFewerBits) {
    // 8-bit with colours used 0: a 256-entry table, pixels from 1078.
    std::vector<uint8_t> f = bmp_File(4, 2, 8, 0, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    ASSERT_EQ(f.size(), 1078u + 8u);
    EXPECT_EQ(load(tmp.write("a.bmp", f)), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(LoadedImage.colours, 256u);
    EXPECT_EQ(LoadedImage.palette[3 * 9], 11);       // red from byte 2
    EXPECT_EQ(LoadedImage.palette[3 * 9 + 2], 9);    // blue from byte 0

    // 1-bit, 32 wide, 3 rows, 2 colours: packed as stored, rows top-down.
    f = bmp_File(32, 3, 1, 2, {{0x80, 0, 0, 0x01}, {0xFF, 0x00, 0xFF, 0x00}, {0x0F, 0xF0, 0x55, 0xAA}});
    EXPECT_EQ(load(tmp.write("w.bmp", f)),
              (std::vector<uint8_t>{0x80, 0, 0, 0x01, 0xFF, 0x00, 0xFF, 0x00, 0x0F, 0xF0, 0x55, 0xAA}));
    EXPECT_EQ(LoadedImage.wanted_depth, 1u);
    EXPECT_EQ(LoadedImage.bits_per_pixel, 1u);
    EXPECT_EQ(LoadedImage.colours, 2u);
    EXPECT_EQ(LoadedImage.palette[3 * 1], 3);

    // 4-bit: two pixels a byte, depth 4 until the next load.
    f = bmp_File(4, 2, 4, 16, {{0x12, 0x34}, {0x56, 0x78}});
    EXPECT_EQ(load(tmp.write("s.bmp", f)), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(LoadedImage.wanted_depth, 4u);
}

TEST_F(Images, CorruptFilesAreRefusedAndLeaveNothingOpen) {
    std::vector<uint8_t> good_pcx = pcx_File({0xC4, 0x01}, 2, 0, 1);
    std::vector<uint8_t> short_pcx(good_pcx.begin(), good_pcx.begin() + 120);
    std::vector<uint8_t> headerless(good_pcx.begin(), good_pcx.begin() + 896);
    std::vector<uint8_t> upside = pcx_File({0xC4, 0x01}, 2, 5, 4);
    std::vector<uint8_t> zero_width = pcx_File({0xC4, 0x01}, 0, 0, 1);
    std::vector<uint8_t> starved = pcx_File({0xC2, 0x01}, 2, 0, 1);   // 2 of 4 pixels, then the marker
    std::vector<uint8_t> lone_code = pcx_File({0x01, 0x02, 0x03, 0xC5}, 2, 0, 1);
    lone_code.erase(lone_code.end() - 769);  // no marker: the data ends on a run code
    std::vector<uint8_t> huge = pcx_File({0xC1, 0x01}, 0xFFFF, 0, 0xFFFF);
    std::vector<uint8_t> many_colours = bmp_File(4, 1, 8, 0, {{1, 2, 3, 4}});
    put32(many_colours, 46, 1000);
    std::vector<uint8_t> negative = bmp_File(4, 1, 8, 0, {{1, 2, 3, 4}});
    put32(negative, 22, (uint32_t)-1);
    std::vector<uint8_t> cut_bmp = bmp_File(4, 4, 8, 0, {{1, 2, 3, 4}});
    std::vector<uint8_t> deep = bmp_File(1, 1, 24, 1, {{1, 2, 3, 0}});
    std::vector<uint8_t> packed = bmp_File(1, 1, 1, 2, {{0x80}});  // a 1-bit row is not a whole byte
    std::vector<uint8_t> squeezed = bmp_File(4, 1, 8, 0, {{1, 2, 3, 4}});
    put32(squeezed, 30, 1);  // run-length compressed
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"neither PCX nor BMP", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"empty file", {}},
        {"PCX shorter than its header", short_pcx},
        {"PCX without room for a palette", headerless},
        {"ymax below ymin", upside},
        {"zero bytes per line", zero_width},
        {"coded data that ends too soon", starved},
        {"a run code without its byte", lone_code},
        {"a size the data cannot fill", huge},
        {"BMP with 1000 colours", many_colours},
        {"BMP with a negative height", negative},
        {"BMP shorter than its pixels", cut_bmp},
        {"BMP of 24 bits", deep},
        {"BMP rows of part bytes", packed},
        {"compressed BMP", squeezed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pcx_LoadImage(tmp.write("bad", c.bytes).c_str()), nullptr) << c.what;
        EXPECT_TRUE(no_file_open()) << c.what;
    }
    EXPECT_EQ(pcx_LoadImage(tmp.path("missing.pcx").c_str()), nullptr);
    EXPECT_EQ(pcx_ReadImage(tmp.path("missing.pcx").c_str(), good_pcx.data()), -1);
    EXPECT_EQ(load(tmp.write("good.pcx", good_pcx)), (std::vector<uint8_t>{1, 1, 1, 1}));
}

TEST_F(Images, RunLengthDecoderStopsAtEitherEnd) {
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    const uint8_t codes[] = {0xC3, 0x04, 0x05, 0xC9, 0x06};
    EXPECT_EQ(pcx_UnpackRle(codes, sizeof codes, out, 6), 6u);  // the last run is cut at 6
    EXPECT_EQ(out[3], 0x05);
    EXPECT_EQ(out[5], 0x06);
    EXPECT_EQ(out[6], 0xEE);
    EXPECT_EQ(pcx_UnpackRle(codes, 4, out, 8), 4u);  // a run code as the last byte is not read past
}

TEST_F(Images, HalvingKeepsEverySecondPixelOfEverySecondRow) {
    LoadedImage.width = 640;
    LoadedImage.height = 480;
    std::vector<uint8_t> px(640 * 480);
    for (uint32_t y = 0; y < 480; y++)
        for (uint32_t x = 0; x < 640; x++) px[y * 640 + x] = (uint8_t)(x * 3 + y * 5 + (x & 1) * 100 + (y & 1) * 50);
    pcx_HalveImage(px.data());
    EXPECT_EQ(LoadedImage.width, 320u);
    EXPECT_EQ(LoadedImage.height, 240u);
    for (uint32_t y = 0; y < 240; y++)
        for (uint32_t x = 0; x < 320; x++) ASSERT_EQ(px[y * 320 + x], (uint8_t)(2 * x * 3 + 2 * y * 5)) << x << "," << y;
}

TEST_F(Images, ScreenshotOfTheScreenPalette) {
    // A screenshot: 640x480 from the frame with the screen palette, as the
    // shot keys do, under the numbered names they use.
    pal_Init();
    for (int i = 0; i < 256; i++) {
        Palette.rgb[i * 3] = (uint8_t)(i ^ 0x5A);
        Palette.rgb[i * 3 + 1] = (uint8_t)(i * 3);
        Palette.rgb[i * 3 + 2] = (uint8_t)(255 - i);
    }
    std::vector<uint8_t> frame(640 * 480);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = (uint8_t)((i % 640) / 3 + (i / 640) % 7);
    for (int shot = 1; shot <= 2; shot++) {
        char name[32];
        std::snprintf(name, sizeof name, "SNAP%04d.PCX", shot);
        std::memcpy(LoadedImage.palette, Palette.rgb, 768);
        LoadedImage.width = 640;
        LoadedImage.height = 480;
        frame[0] = (uint8_t)shot;
        ASSERT_EQ(pcx_SaveImage(tmp.path(name).c_str(), frame.data()), 0);
    }
    pal_ClearImagePalette();
    EXPECT_EQ(load(tmp.path("snap0002.pcx")), frame);  // names match whatever their case
    EXPECT_EQ(std::memcmp(LoadedImage.palette, Palette.rgb, 768), 0);
    EXPECT_EQ(load(tmp.path("SNAP0001.PCX"))[0], 1);
    // A file that cannot be created: -1.
    EXPECT_EQ(pcx_SaveImage(tmp.path("no/such/folder/SNAP0003.PCX").c_str(), frame.data()), -1);
}

}  // namespace
