// Keyed copies, fills, shading, panels, pixels and the zoom.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/line.h"
#include "engine/memory/mem.h"
#include "render/render.h"
#include "tests/engine/draw/draw_fixture.h"
#include "tests/support/files.h"

namespace {

// A 3 x 2 sprite: 0 is the key, 255 is copied like any other colour.
const uint8_t kSprite[6] = {5, 0, 255, 0, 6, 7};

// The background is 1, so a key pixel shows as 1 where the frame was left alone. At (-1, -1) the
// sprite's first row and column fall away and its 6 and 7 land at x 0 and 1. With the clip
// starting at (2, 1), a copy placed at (1, 0) shows the same two pixels at x 2 and 3.
TEST(Blit, KeyedCopyIsClippedAtEveryEdge) {
    struct Row {
        int32_t x, y;
        int32_t clip[4];
        const char* art;
    } rows[] = {
        {2, 1, {0, 0, 8, 5}, "11111111\n11513111\n11167111\n11111111\n11111111\n"},
        {-1, -1, {0, 0, 8, 5}, "67111111\n11111111\n11111111\n11111111\n11111111\n"},
        {6, 4, {0, 0, 8, 5}, "11111111\n11111111\n11111111\n11111111\n11111151\n"},
        {1, 0, {2, 1, 5, 3}, "11111111\n11671111\n11111111\n11111111\n11111111\n"},
        {7, 3, {0, 0, 8, 5}, "11111111\n11111111\n11111111\n11111115\n11111111\n"},
    };
    for (const Row& r : rows) {
        TestFrame f(8, 5, 1);
        // TestFrame's constructor resets the clip to the whole frame, so a narrower one has to be
        // set after the frame is made.
        blit_SetClipRect(r.clip[0], r.clip[1], r.clip[2], r.clip[3]);
        blit_SetDest(f.pixels.data(), 8);
        blit_SetSource(kSprite, 3);
        blit_CopyTransparent(r.x, r.y, 3, 2, 0, 0);
        std::string want = r.art;
        // The pictures write colour 255 as '3', while art() prints it as '#'. The sprite holds no
        // real 3, so the swap is unambiguous.
        std::replace(want.begin(), want.end(), '3', '#');
        EXPECT_EQ(f.art(), want) << "at " << r.x << "," << r.y;
    }
}

TEST(Blit, ClippingRewritesTheRectangle) {
    TestFrame f(20, 4);
    std::vector<uint8_t> src(20 * 4, 9);
    blit_SetDest(f.pixels.data(), 20);
    blit_SetSource(src.data(), 20);
    blit_SetClipRect(5, 0, 20, 4);
    // The clip's left edge at 5 cuts 5 - 2 = 3 columns: the source start moves from 4 to 7 and the
    // width drops from 10 to 7, which keeps the right end at 12.
    blit_CopyTransparent(2, 0, 10, 1, 4, 0);
    EXPECT_EQ(BlitParams.dst_x, 5);
    EXPECT_EQ(BlitParams.src_x, 7);
    EXPECT_EQ(BlitParams.width, 7);
    EXPECT_EQ(f.art().substr(0, 21), ".....9999999........\n");
}

TEST(Blit, EmptyRectanglesTouchNothing) {
    TestFrame f(6, 4, 3);
    std::vector<uint8_t> src(24, 8);
    blit_SetDest(f.pixels.data(), 6);
    blit_SetSource(src.data(), 6);
    for (auto wh : {std::pair{0, 3}, {3, 0}, {-2, 3}, {3, -1}}) {
        blit_CopyTransparent(1, 1, wh.first, wh.second, 0, 0);
        // Blit_FillRect takes its rectangle from BlitParams, which the copy above may have
        // rewritten while clipping, so all four fields are set again.
        BlitParams.dst_x = 1;
        BlitParams.dst_y = 1;
        BlitParams.width = wh.first;
        BlitParams.height = wh.second;
        Blit_FillRect(9);
    }
    EXPECT_EQ(f.art(), test_Art({"333333", "333333", "333333", "333333"}));
}

TEST(Blit, FillsInFourByteGroupsAndSingles) {
    TestFrame f(8, 3);
    blit_SetDest(f.pixels.data(), 8);
    // Width 5 is one group of four and a single, width 3 is singles alone, and width 9 from x 6 is
    // clipped to the 2 columns left in the frame.
    for (auto [x, y, w] : {std::tuple{0, 0, 5}, {2, 1, 3}, {6, 2, 9}}) {
        BlitParams.dst_x = x;
        BlitParams.dst_y = y;
        BlitParams.width = w;
        BlitParams.height = 1;
        Blit_FillRect(4);
    }
    // The fill leaves its colour repeated in all four bytes, the form in which a group is written.
    EXPECT_EQ(BlitParams.colour_or_level, 0x04040404u);
    EXPECT_EQ(f.art(), test_Art({"44444...", "..444...", "......44"}));
}

TEST(Blit, AClipRectangleLargerThanTheFrameStaysInsideIt) {
    TestFrame f(7, 3);
    blit_SetClipRect(-100, -100, 1000, 1000);
    blit_SetDest(f.pixels.data(), 7);
    BlitParams.dst_x = -5;
    BlitParams.dst_y = -5;
    BlitParams.width = 50;
    BlitParams.height = 50;
    Blit_FillRect(2);
    EXPECT_EQ(f.art(), test_Art({"2222222", "2222222", "2222222"}));
    // With a pitch of 7, x 7 on row 0 would be index 7, the first pixel of row 1, and row 3 would
    // start at index 21, one past the buffer. The oversized clip must let neither through.
    Blit_PutPixel(7, 0, 9);
    Blit_PutPixel(0, 3, 9);
    EXPECT_EQ(f.art(), test_Art({"2222222", "2222222", "2222222"}));
}

TEST(Blit, ShadingNeedsATableAndALevelBelow32) {
    std::vector<uint8_t> table = test_AddingShadeTable();
    TestFrame f(4, 2, 5);
    blit_SetDest(f.pixels.data(), 4);
    f.pixels[0] = 0;
    Raster.shade_table = table.data();
    blit_ShadeRect(0, 0, 3, 2, 3);
    EXPECT_EQ(f.art(), test_Art({".885", "8885"}));
    // The level is kept as the offset of its 256-byte row in the table. Level 32 would give 8192,
    // the table's full size, so it must be refused.
    EXPECT_EQ(BlitParams.colour_or_level, 3u * 256);
    blit_ShadeRect(0, 0, 4, 2, 32);
    blit_ShadeRect(0, 0, 4, 2, 255);
    Raster.shade_table = nullptr;
    blit_ShadeRect(0, 0, 4, 2, 1);
    blit_DrawPanel(0, 0, 4, 2, 1);
    EXPECT_EQ(f.art(), test_Art({".885", "8885"}));
}

// Over colour 5 the light edges add 10 ('f' is 15), the dark ones add 2 and the inside adds 1.
// Corners add up: 'p' is 25, 'h' 17 and '9' twice dark. Position (3, 2) with size 4 x 3 puts the
// inner ring at x 3 to 7 and y 2 to 5, the outer ring one pixel further out, and leaves 3 x 2
// pixels inside.
TEST(Blit, PanelHasADoubleBevelAndAShadedInside) {
    std::vector<uint8_t> table = test_AddingShadeTable();
    Raster.shade_table = table.data();
    TestFrame f(10, 8, 5);
    blit_SetDest(f.pixels.data(), 10);
    LineState.colour = 77;
    blit_DrawPanel(3, 2, 4, 3, 1);
    // Corners that two lines plot are shaded twice.
    EXPECT_EQ(f.art(), test_Art({"5555555555", "55pfffffh5", "55fpfffh75", "55ff666775", "55ff666775",
                                 "55fh777975", "55h7777795", "5555555555"}));
    // The panel's lines overwrite the shared line colour, and it stays at the dark edge's level
    // instead of going back to 77.
    EXPECT_EQ(LineState.colour, 2u);
    // One pixel wide: the eight lines only.
    TestFrame g(6, 5, 5);
    blit_SetDest(g.pixels.data(), 6);
    blit_DrawPanel(2, 1, 1, 2, 20);
    EXPECT_EQ(g.art(), test_Art({"5pffh5", "5fph75", "5ff775", "5fh975", "5h7795"}));
    // The table is a local vector, so the global pointer to it must be dropped before the test
    // ends.
    Raster.shade_table = nullptr;
}

// The right and bottom clip edges are exclusive: (3, 2) is the last pixel inside a clip of 1, 1,
// 4, 3.
TEST(Blit, PutPixelKeepsToTheClipRectangle) {
    TestFrame f(5, 4);
    blit_SetClipRect(1, 1, 4, 3);
    struct Row {
        int32_t x, y;
        bool drawn;
    } rows[] = {{1, 1, true}, {3, 2, true}, {4, 2, false}, {2, 3, false}, {0, 1, false}, {1, 0, false}};
    for (const Row& r : rows) {
        std::fill(f.pixels.begin(), f.pixels.end(), 0);
        Blit_PutPixel(r.x, r.y, 7);
        EXPECT_EQ(std::count(f.pixels.begin(), f.pixels.end(), 7), r.drawn ? 1 : 0) << r.x << "," << r.y;
        if (r.drawn) {
            EXPECT_EQ(f.at(r.x, r.y), 7);
        }
    }
}

TEST(Blit, ZoomIsRepeatableAndReadsOnlyItsWindow) {
    // Shift 1 over 512 columns and 4 rows reads columns 0 to 255 and rows 0
    // to 2: the source is exactly that big, each value its column.
    std::vector<uint8_t> src(256 * 3);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 256; x++) src[y * 256 + x] = (uint8_t)x;
    TestFrame f(512, 4);
    blit_Zoom(src.data(), 256, 0, 0, 0, 0, 512, 4, 1);
    std::vector<uint8_t> first = f.pixels;
    blit_Zoom(src.data(), 256, 0, 0, 0, 0, 512, 4, 1);
    EXPECT_EQ(f.pixels, first);
    for (int x = 0; x < 512; x++) {
        // The step is 255 / 512 of a source column in 16.16 fixed point. A sample may land one
        // column beyond the truncated position: x 511 gives 254, so 255 is the furthest column
        // read.
        int sampled = f.at(x, 0), centre = (x * (255 << 7)) >> 16;
        EXPECT_TRUE(sampled == centre || sampled == centre + 1) << x;
    }
    // Shift 2 can read column 128: one past width >> shift.
    std::vector<uint8_t> narrow(129 * 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 129; x++) narrow[y * 129 + x] = (uint8_t)x;
    blit_Zoom(narrow.data(), 129, 0, 0, 0, 0, 512, 4, 2);
    // Values equal their column, so a 128 in the frame proves that the extra column is really read
    // and that a caller's source must include it.
    EXPECT_EQ(*std::max_element(f.pixels.begin(), f.pixels.end()), 128);
}

TEST(Blit, ZoomKeepsToTheFrame) {
    std::vector<uint8_t> src(64 * 64, 3);
    TestFrame f(16, 8);
    // From (10, 5) the 32 x 16 area is cut to 6 x 3 pixels, and from (-8, -8) the 16 x 16 one to
    // the top-left 8 x 8.
    blit_Zoom(src.data(), 64, 0, 0, 10, 5, 32, 16, 0);
    blit_Zoom(src.data(), 64, 0, 0, -8, -8, 16, 16, 0);
    blit_Zoom(src.data(), 64, 0, 0, 0, 0, 4, 4, 9);  // no such step: refused
    EXPECT_EQ(f.art(), test_Art({"33333333........", "33333333........", "33333333........",
                                 "33333333........", "33333333........", "33333333..333333",
                                 "33333333..333333", "33333333..333333"}));
}

TEST(Blit, CreateShadeTableInstallsTheTableOrNone) {
    test_InitArenas(1 << 20);
    pal_Init();
    for (int i = 0; i < 256; i++) Palette.rgb[i * 3] = Palette.rgb[i * 3 + 1] = Palette.rgb[i * 3 + 2] = (uint8_t)i;
    uint8_t* t = blit_CreateShadeTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Raster.shade_table, t);
    // The table starts on a 256-byte boundary, so the low byte of a row's address is zero.
    EXPECT_EQ(((uintptr_t)t) & 0xFF, 0u);
    // A table takes 32 * 256 = 8192 bytes, more than these arenas offer. The failure must also
    // clear Raster.shade_table, which still points at the table from the earlier arenas.
    test_InitArenas(4096);
    EXPECT_EQ(blit_CreateShadeTable(), nullptr);
    EXPECT_EQ(Raster.shade_table, nullptr);
    test_InitArenas(1 << 20);
}

}  // namespace
