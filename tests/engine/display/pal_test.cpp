// Nearest colours, candidate tables, shade, translucency and remap tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "tests/engine/display/image_fixtures.h"

namespace {

// A fixture palette of well separated colours: entry i spreads over the
// cube by its bits, no two alike, entry 0 black.
std::vector<uint8_t> spread_Palette() {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 256; i++) {
        p[i * 3] = (uint8_t)((i & 7) * 36 + 3);
        p[i * 3 + 1] = (uint8_t)(((i >> 3) & 7) * 36 + 3);
        p[i * 3 + 2] = (uint8_t)((i >> 6) * 80 + 10);
    }
    p[0] = p[1] = p[2] = 0;
    return p;
}

// A ".crt" image from its lists.
std::vector<uint8_t> crt_Of(const std::vector<std::vector<uint8_t>>& lists) {
    std::vector<uint8_t> t(256, 0);
    for (size_t k = 0; k < 64; k++) {
        put32(t, k * 4, (uint32_t)t.size());
        t.push_back((uint8_t)lists[k].size());
        t.insert(t.end(), lists[k].begin(), lists[k].end());
    }
    return t;
}

class Palettes : public ::testing::Test {
protected:
    void SetUp() override {
        mem_Init();
        file_Init();
        pal_Init();
        pal_SetMatchMode(0);
    }
    void TearDown() override {
        pal_SetMatchMode(0);
        pal_SetCandidateTable(nullptr);
    }
};

TEST_F(Palettes, LinearLightRampsAndSquares) {
    EXPECT_EQ(Pal_ToLinear[0], 0);
    EXPECT_EQ(Pal_ToLinear[128], 91);
    EXPECT_EQ(Pal_ToLinear[255], 255);
    EXPECT_EQ(Pal_FromLinear[91], 128);
    EXPECT_EQ(Pal_FromLinear[1], 6);
    EXPECT_EQ(Pal_ToLinear[300], 255);
    EXPECT_EQ(Pal_FromLinear[511], 255);
    EXPECT_EQ(Pal_Squares[0], 65536u);  // d = -256
    EXPECT_EQ(Pal_Squares[256 + 255], 65025u);
}

TEST_F(Palettes, ExhaustiveSearchSkipsZeroAndTakesTheLowestOfEqualColours) {
    std::vector<uint8_t> p(768, 200);
    p[0] = p[1] = p[2] = 0;
    for (int i : {9, 5}) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = 10;
    uint8_t black[3] = {0, 0, 0}, grey[3] = {200, 200, 200}, near_grey[3] = {190, 205, 199};
    EXPECT_EQ(Pal_MatchExhaustive(black, p.data()), 5);     // colour 0 itself is never chosen
    EXPECT_EQ(Pal_MatchExhaustive(grey, p.data()), 1);      // 250 equal entries: the lowest
    EXPECT_EQ(Pal_MatchExhaustive(near_grey, p.data()), 1);
    std::memcpy(Palette.rgb, p.data(), 768);
    EXPECT_EQ(pal_NearestColor(12, 9, 11), 5);
    EXPECT_EQ(Palette.query_rgb[1], 9);
}

TEST_F(Palettes, BucketSearchTriesOnlyTheListedEntriesInOrder) {
    std::vector<uint8_t> p = spread_Palette();
    std::vector<std::vector<uint8_t>> lists(64, std::vector<uint8_t>{7, 3});
    lists[pal_BucketOf(255, 0, 128)] = {0, 4};
    p[7 * 3] = 100, p[7 * 3 + 1] = 100, p[7 * 3 + 2] = 110;  // 7 and 3 equally far from (100, 100, 100)
    p[3 * 3] = 100, p[3 * 3 + 1] = 100, p[3 * 3 + 2] = 90;
    p[0] = 250, p[1] = 10, p[2] = 140;  // colour 0 as the palette holds it: nearest to (255, 0, 128)
    std::vector<uint8_t> t = crt_Of(lists);
    ASSERT_TRUE(pal_CheckCandidateTable(t.data(), (uint32_t)t.size()));
    pal_SetCandidateTable(t.data());
    pal_SetMatchMode(1);
    uint8_t q1[3] = {100, 100, 100}, q2[3] = {255, 0, 128}, q3[3] = {3, 3, 10};
    EXPECT_EQ(pal_BucketOf(255, 0, 128), 50u);
    EXPECT_EQ(Pal_FindNearest(q1, p.data()), 7);  // equal distances: the one listed first
    EXPECT_EQ(Pal_FindNearest(q2, p.data()), 0);  // 0 can come back when listed
    EXPECT_EQ(Pal_FindNearest(q3, p.data()), 3);  // only listed entries: not the exact 1
    pal_SetCandidateTable(nullptr);               // no table: the full search answers
    EXPECT_EQ(Pal_FindNearest(q3, p.data()), 1);
    pal_SetMatchMode(0);
    pal_SetCandidateTable(t.data());
    EXPECT_EQ(Pal_FindNearest(q3, p.data()), 1);
}

TEST_F(Palettes, CandidateTablesAreCheckedAgainstTheirSize) {
    std::vector<std::vector<uint8_t>> lists(64, std::vector<uint8_t>{1, 2, 3});
    std::vector<uint8_t> good = crt_Of(lists);
    std::vector<uint8_t> past = good, empty = crt_Of(lists), long_count = good;
    put32(past, 4 * 9, (uint32_t)good.size());  // an offset at the end of the file
    lists[20].clear();
    empty = crt_Of(lists);
    long_count[good.size() - 4] = 4;  // the last list claims one more entry than there is
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"a sound table", good, true},
        {"shorter than its offsets", std::vector<uint8_t>(good.begin(), good.begin() + 255), false},
        {"an offset past the file", past, false},
        {"an empty list", empty, false},
        {"a list past the file", long_count, false},
    };
    TempFolder tmp;
    for (const Case& c : cases) {
        EXPECT_EQ(pal_CheckCandidateTable(c.bytes.data(), (uint32_t)c.bytes.size()), c.ok) << c.what;
        plat_ClearMessageBoxLog();
        uint8_t* t = pal_LoadCandidateTable(tmp.write("t.crt", c.bytes).c_str());
        EXPECT_EQ(t != nullptr, c.ok) << c.what;
        EXPECT_EQ(plat_MessageBoxLog().size(), c.ok ? 0u : 1u) << c.what;
        if (t) mem_Free(t);
    }
}

// The shade and translucency formulas, computed here from the definitions.
uint8_t to_lin(uint8_t x) { return (uint8_t)std::lround(255.0 * std::pow(x / 255.0, 1.5)); }
uint8_t from_lin(uint32_t x) { return x > 255 ? 255 : (uint8_t)std::lround(255.0 * std::pow(x / 255.0, 2.0 / 3.0)); }

TEST_F(Palettes, ShadeTableRowsFollowTheFormula) {
    std::vector<uint8_t> p = spread_Palette();
    std::memcpy(Palette.rgb, p.data(), 768);
    Palette.query_rgb[0] = 255, Palette.query_rgb[1] = 96, Palette.query_rgb[2] = 0;
    uint8_t* t = pal_CreateShadeTable();
    ASSERT_NE(t, nullptr);
    uint8_t target[3] = {255, 96, 0};
    uint8_t toward = Pal_MatchExhaustive(target, p.data());
    for (int row = 0; row < 32; row++) {
        uint32_t f = (uint32_t)(row % 16) * 4369;
        EXPECT_EQ(t[row * 256], 0) << row;
        for (int c = 1; c < 256; c++) {
            uint8_t want[3];
            for (int k = 0; k < 3; k++) {
                uint32_t x = to_lin(p[c * 3 + k]);
                uint32_t v = row < 16 ? (x * f) >> 16 : (x * (65536 - f) + to_lin(target[k]) * f) >> 16;
                want[k] = from_lin(v);
            }
            ASSERT_EQ(t[row * 256 + c], Pal_MatchExhaustive(want, p.data())) << "row " << row << " colour " << c;
        }
    }
    // Row 16 is the colour itself, row 31 the target, row 0 black's nearest.
    for (int c = 1; c < 256; c++) {
        EXPECT_EQ(t[16 * 256 + c], c);
        EXPECT_EQ(t[31 * 256 + c], toward);
        EXPECT_EQ(t[c], t[1]);
    }
    mem_Free(t);
}

TEST_F(Palettes, TranslucencyTableIsTheSymmetricBlend) {
    std::vector<uint8_t> p = spread_Palette();
    std::memcpy(Palette.rgb, p.data(), 768);
    uint8_t* t = pal_CreateTransTable();
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 256; i++)
        for (int j = 0; j < 256; j++) {
            ASSERT_EQ(t[i * 256 + j], t[j * 256 + i]);
            if ((i * 7 + j) % 13) continue;  // the formula on a sample of pairs
            uint8_t want[3];
            for (int k = 0; k < 3; k++) want[k] = from_lin(((uint32_t)to_lin(p[i * 3 + k]) + to_lin(p[j * 3 + k])) >> 1);
            ASSERT_EQ(t[i * 256 + j], Pal_MatchExhaustive(want, p.data())) << i << "," << j;
        }
    for (int i = 1; i < 256; i++) EXPECT_EQ(t[i * 257], i);
    EXPECT_NE(t[0], 0);  // colour 0 blended with itself: the nearest of 1 to 255
    mem_Free(t);
}

TEST_F(Palettes, RemappingKeepsZeroAndFindsTheNearestScreenColour) {
    std::vector<uint8_t> screen = spread_Palette();
    std::memcpy(Palette.rgb, screen.data(), 768);
    // The picture's colour i is the screen's colour 255 - i, slightly off.
    for (int i = 0; i < 256; i++)
        for (int k = 0; k < 3; k++) {
            uint8_t c = screen[(255 - i) * 3 + k];
            LoadedImage.palette[i * 3 + k] = (uint8_t)(c == 255 ? 254 : c + 1);
        }
    std::vector<uint8_t> px = {0, 1, 2, 0, 200, 255};
    pal_RemapImage(px.data(), (uint32_t)px.size());
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 254, 253, 0, 55, 1}));  // 255 is black + 1: not 0
    EXPECT_EQ(Palette.remap_table[0], 0);
}

TEST_F(Palettes, SetEntriesStaysWithinThePaletteAndReloadsTheDisplay) {
    uint8_t rgb[768];
    for (int i = 0; i < 768; i++) rgb[i] = (uint8_t)(i * 5);
    pal_SetEntries(rgb, 0, 256);
    EXPECT_EQ(std::memcmp(Palette.rgb, rgb, 768), 0);
    Display.entries[7].red = 1;
    pal_SetEntries(rgb + 300, 0, 0);  // nothing copied, the display still reloaded
    EXPECT_EQ(std::memcmp(Palette.rgb, rgb, 768), 0);
    EXPECT_EQ(Display.entries[7].red, rgb[21]);
    uint8_t ten[30];
    std::memset(ten, 9, sizeof ten);
    pal_SetEntries(ten, 250, 10);  // only six entries are there
    EXPECT_EQ(Palette.rgb[255 * 3 + 2], 9);
    EXPECT_EQ(Palette.rgb[249 * 3], rgb[249 * 3]);
}

}  // namespace
