// The terrain: the height and land queries on small hand-made grids, the
// orientation tables, the depth-tile preparation (remap, halving), the
// loaders' checks on damaged files, and the region files the game ships.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/files/le.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "platform/platform.h"
#include "render/terrain.h"
#include "tests/engine/display/image_fixtures.h"

namespace {

// Each test builds its input in memory or in a temporary folder, hands it to the terrain code and
// reads the results from the global Terrain record and the message-box log. Terrain, Settings,
// Palette and LoadedImage are shared by the whole process, so SetUp puts them into a known state
// before a test. Tests that loop over a table call SetUp again for each row, so a row sees only
// its own tiles, maps and messages. Files in tmp outlast those calls, as the folder belongs to the
// fixture.
class TerrainTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::vector<uint8_t> heights = std::vector<uint8_t>(TERRAIN_MAP_BYTES, 0);

    // Safe to repeat within a test: the table loops rely on it to empty Terrain and the message
    // log. It also sets full detail (2), so a row wanting another detail must set it after this
    // call.
    void SetUp() override {
        mem_Init();
        file_Init();
        pal_Init();
        pal_SetMatchMode(0);
        pal_ClearImagePalette();
        Terrain_Clear();
        Settings.texture_detail = 2;
        plat_ClearMessageBoxLog();
    }
    // Terrain.height_map may point into heights, which goes away with the fixture, so the terrain
    // is cleared here and not left to the next test's SetUp.
    void TearDown() override {
        Terrain_Clear();
        Settings.texture_detail = 2;
    }
    // H(i, j): row j (tile z), column i (tile x).
    void set_H(uint32_t i, uint32_t j, uint8_t v) { heights[j * TERRAIN_SIZE + i] = v; }
    // pcx_SaveImage takes no size argument, so width and height go in through LoadedImage, which
    // keeps them afterwards. The returned path can be passed straight to a loader.
    std::string write_Pcx(const std::string& name, uint32_t w, uint32_t h, uint8_t fill) {
        std::vector<uint8_t> pixels((size_t)w * h, fill);
        LoadedImage.width = w;
        LoadedImage.height = h;
        EXPECT_EQ(pcx_SaveImage(tmp.path(name).c_str(), pixels.data()), 0);
        return tmp.path(name);
    }
};

// A tile is 128 units in 16.16, that is 128 * 65536 = 2^23. The 512 tiles of a side therefore
// cover exactly 2^32, and a 32-bit position wraps round the map by itself.
const int32_t kTile = 1 << 23;

// Whole units to 16.16. The shift is done unsigned so that negative or large values just lose
// their upper bits. world(127) is 0x7F0000, one unit short of kTile.
int32_t world(int32_t units) { return (int32_t)((uint32_t)units << 16); }

// A point whose y word is never to be read.
struct Point {
    // The filler in the y word has its top bit clear: a constant above INT32_MAX would be a
    // narrowing conversion in the brace initialiser and would not compile.
    int32_t p[3];
    Point(int32_t x, int32_t z) : p{x, 0x7eadbeef, z} {}
};

// A height byte counts four units, and a tile is two flat triangles meeting along the line from x0
// z0 to x1 z1. The centre shows which diagonal it is: corners 40, 80, 120 and 200 give (40 + 200)
// / 2 = 120, where the other diagonal would give 100.
TEST_F(TerrainTest, HeightFollowsTheTileTrianglesAndWraps) {
    // Tile (0, 0): corners 10, 20 (x1), 30 (z1), 50 (x1 z1) height bytes.
    set_H(0, 0, 10);
    set_H(1, 0, 20);
    set_H(0, 1, 30);
    set_H(1, 1, 50);
    // Tile (2, 0) falls steeply toward z1, for the rounding of negative steps.
    set_H(2, 0, 60);
    // With x0 z0 at 240 units and z1 at 40, one unit along z changes the height by -200 / 128 =
    // -1.56. Rounded down that is -2, hence 238; cutting toward zero would give 239.
    set_H(3, 0, 5);
    set_H(2, 1, 10);
    set_H(3, 1, 20);
    // The last column and row, read by the wrap.
    set_H(511, 0, 100);
    // Position -1 is unit 127 of the last tile. On x the height runs from 400 at column 511 to 40
    // at column 0: -360 * 127 / 128 = -357.2 rounds down to -358, leaving 42. On z it runs from 28
    // to 40, and 28 + 11 = 39.
    set_H(0, 511, 7);
    set_H(511, 511, 3);
    Terrain.height_map = heights.data();
    struct Case {
        const char* what;
        int32_t x, z;
        // The expected height in whole units. For fx 127, fz 0 it is 40 + 40 * 127 / 128 = 79.7,
        // cut to 79; for fx 0, fz 127 it is 40 + 80 * 127 / 128 = 119.4, cut to 119.
        int32_t units;
    } cases[] = {
        {"the x0/z0 corner", 0, 0, 40},
        {"the x1/z0 corner, from its own tile", kTile, 0, 80},
        {"fx 127, fz 0: the x1 side of the diagonal", world(127), 0, 79},
        {"fx 0, fz 127: the z1 side", 0, world(127), 119},
        {"the centre", world(64), world(64), 120},
        {"on the diagonal", world(32), world(32), 80},
        {"a falling step rounds down", 2 * kTile, world(1), 238},
        {"fractions below a unit are not read", world(64) + 0xFFFF, world(64) + 0xFFFF, 120},
        {"x = 2^32 - 1: column 511, then column 0", -1, 0, 42},
        {"x one tile below 0 is column 511", -kTile, 0, 400},
        {"z = 2^32 - 1: row 511, then row 0", 0, -1, 39},
        {"both wrap: tile (511, 511)", -kTile, -kTile, 12},
        {"positions wrap every 2^32", (int32_t)(512u << 23) + world(64), world(64), 120},
    };
    for (const Case& c : cases) {
        Point pt(c.x, c.z);
        EXPECT_EQ(Terrain_GetHeight(pt.p), world(c.units)) << c.what;
    }
}

// The corner query gives the tile's own x0 z0 height, with no blending inside the tile; the other
// gives the largest of its four corners. Tile (5, 7) holds bytes 9, 12, 30 and 4, so the answers
// are 9 * 4 = 36 and 30 * 4 = 120. Tile (511, 511) reads 2, 6, 11 and 1 across both wraps, so 8
// and 44.
TEST_F(TerrainTest, CornerQueriesReadTheTileAndItsNeighboursWithWrap) {
    set_H(5, 7, 9);
    set_H(6, 7, 12);
    set_H(6, 8, 30);
    set_H(5, 8, 4);
    set_H(511, 511, 2);
    set_H(0, 511, 6);
    set_H(0, 0, 11);
    set_H(511, 0, 1);
    Terrain.height_map = heights.data();
    struct Case {
        const char* what;
        int32_t x, z;
        int32_t corner, highest;  // units
    } cases[] = {
        {"inside a tile", 5 * kTile + world(100), 7 * kTile + world(3), 36, 120},
        {"the highest corner may be another than x0 z0", 4 * kTile, 7 * kTile, 0, 36},
        {"the last tile takes row 0 and column 0", -1, -1, 8, 44},
    };
    for (const Case& c : cases) {
        Point pt(c.x, c.z);
        EXPECT_EQ(Terrain_GetCornerHeight(pt.p), world(c.corner)) << c.what;
        EXPECT_EQ(Terrain_GetMaxCornerHeight(pt.p), world(c.highest)) << c.what;
    }
}

// SetUp's Terrain_Clear has left the height and water maps null. The queries must answer without
// them: height 0, and land everywhere.
TEST_F(TerrainTest, WithoutItsGridsTheGroundIsFlatLand) {
    Point pt(0x12345678, -0x1234567);
    EXPECT_EQ(Terrain_GetHeight(pt.p), 0);
    EXPECT_EQ(Terrain_GetCornerHeight(pt.p), 0);
    EXPECT_EQ(Terrain_GetMaxCornerHeight(pt.p), 0);
    EXPECT_TRUE(Terrain_IsLand(pt.p));
}

// A set bit means land, and the highest bit of a byte is its leftmost tile: 0x10 in byte 37 is x =
// 37 * 8 + 3 = 299. The neighbours 298 and 300 catch a reversed bit order, and row 211 = 511 - 300
// catches a picture read upside down.
TEST_F(TerrainTest, LandBitsComeFromTheWaterPictureTopRowFirst) {
    // Rows given top-down; the file stores them bottom-up.
    std::vector<std::vector<uint8_t>> rows(512, std::vector<uint8_t>(64, 0));
    rows[0][0] = 0x80;    // x 0 of row 0
    rows[0][63] = 0x01;   // x 511 of row 0
    rows[511][0] = 0x40;  // x 1 of row 511
    rows[300][37] = 0x10; // x 299 of row 300
    std::vector<uint8_t> f = bmp_File(512, 512, 1, 2, rows);
    ASSERT_EQ(terrain_LoadWaterMap(tmp.write("water01.bmp", f).c_str()), 1);
    EXPECT_TRUE(plat_MessageBoxLog().empty());
    struct Case {
        uint32_t tx, tz;
        bool land;
    } cases[] = {
        {0, 0, true},     {1, 0, false},   {511, 0, true},  {510, 0, false}, {1, 511, true},
        {0, 511, false},  {299, 300, true}, {298, 300, false}, {300, 300, false}, {299, 211, false},
    };
    for (const Case& c : cases) {
        // Anywhere inside the tile, and one full wrap further.
        Point a((int32_t)(c.tx << 23) + world(100), (int32_t)(c.tz << 23) + world(5));
        // Adding 512 tiles adds 2^32, which the unsigned shift drops, so this is the same tile at
        // its x0 z0 corner.
        Point b((int32_t)((c.tx + 512) << 23), (int32_t)(c.tz << 23));
        EXPECT_EQ(Terrain_IsLand(a.p), c.land) << c.tx << "," << c.tz;
        EXPECT_EQ(Terrain_IsLand(b.p), c.land) << c.tx << "," << c.tz << " wrapped";
    }
    // Position -1 belongs to tile 511, not tile 0. The two points differ in their answer, so
    // mixing up x and z would show.
    Point west(-1, 0), north(0, -1);
    EXPECT_TRUE(Terrain_IsLand(west.p));    // column 511 of row 0
    EXPECT_FALSE(Terrain_IsLand(north.p));  // column 0 of row 511
}

TEST_F(TerrainTest, OrientationTablesMapBlockCornersToTheTexture) {
    // Sub-tile (row 0, column 0) corner 0 is block point (0, 0); sub-tile
    // (row 0, column 2) corner 3 is block point (3, 1).
    const int32_t lo = 0x200, hi = 0xFE00;
    // Bits 0 and 1 of an orientation mirror the tile, and bit 2 swaps the axes. For block point
    // (3, 1), orientation 1 gives u = 4 - 3 = 1 quarter and v = 1 quarter, both 0x4000.
    // Orientation 6 gives u = 4 - 1 = 3 and v = 4 - 3 = 1 quarters, 0xC000 and 0x4000.
    struct Case {
        uint32_t o;
        int32_t u0, v0;  // of (0, 0)
        int32_t u3, v3;  // of (3, 1)
    } cases[] = {
        {0, lo, lo, 0xC000, 0x4000}, {1, hi, lo, 0x4000, 0x4000}, {2, lo, hi, 0xC000, 0xC000},
        {3, hi, hi, 0x4000, 0xC000}, {4, lo, hi, 0x4000, 0x4000}, {5, lo, lo, 0x4000, 0xC000},
        {6, hi, hi, 0xC000, 0x4000}, {7, hi, lo, 0xC000, 0xC000},
    };
    for (const Case& c : cases) {
        const TerrainOrientation& t = Terrain_Orientations[c.o];
        EXPECT_EQ(t.u[0][0], c.u0) << "o" << c.o;
        EXPECT_EQ(t.v[0][0], c.v0) << "o" << c.o;
        EXPECT_EQ(t.u[2][3], c.u3) << "o" << c.o;
        EXPECT_EQ(t.v[2][3], c.v3) << "o" << c.o;
        // A sub-tile's corners step by a quarter of the tile, except where
        // they are kept inside its edges.
        for (int s = 0; s < 16; s++)
            for (int k = 0; k < 4; k++) {
                for (int32_t w : {t.u[s][k], t.v[s][k]})
                    EXPECT_TRUE(w == lo || w == hi || w == 0x4000 || w == 0x8000 || w == 0xC000) << "o" << c.o;
            }
    }
    // Orientation 5 lays the tile transposed over the block.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            for (int k = 0; k < 4; k++) {
                // Bit 0 of a corner number is its x side and bit 1 its z side; transposing swaps
                // them, so corner 1 becomes 2 while 0 and 3 stay. The sub-tile index must swap row
                // and column as well, hence 4 * c + r.
                int kt = (k & 1) * 2 + (k >> 1);
                EXPECT_EQ(Terrain_Orientations[5].u[4 * r + c][k], Terrain_Orientations[0].u[4 * c + r][kt]);
                EXPECT_EQ(Terrain_Orientations[5].v[4 * r + c][k], Terrain_Orientations[0].v[4 * c + r][kt]);
            }
}

TEST_F(TerrainTest, ColourPairsFollowTheTextureSubTileAndSwapForMirrorsOneAndThree) {
    // Sub-tile (row 0, column 1): its centre (1.5, 0.5) lands in texture
    // sub-tile t; the pair is (2t, 2t + 1), swapped for orientations 1, 3.
    struct Case {
        // Worked for orientation 1: the centre (1.5, 0.5) mirrors to (2.5, 0.5), sub-tile 2, pair
        // (4, 5), swapped to (5, 4). For orientation 4 it lands at (0.5, 2.5), sub-tile 4 * 2 + 0
        // = 8, pair (16, 17).
        uint32_t o;
        uint8_t a, b;
    } cases[] = {{0, 2, 3}, {1, 5, 4}, {2, 26, 27}, {3, 29, 28}, {4, 16, 17}, {5, 8, 9}, {6, 22, 23}, {7, 14, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(Terrain_Orientations[c.o].colour[1][0], c.a) << "o" << c.o;
        EXPECT_EQ(Terrain_Orientations[c.o].colour[1][1], c.b) << "o" << c.o;
        // Every orientation uses each of the 32 colours once.
        bool seen[32] = {};
        for (int s = 0; s < 16; s++)
            for (int h = 0; h < 2; h++) {
                uint8_t i = Terrain_Orientations[c.o].colour[s][h];
                // Has to be an ASSERT, since the value indexes seen[32] on the next line. With 16
                // * 2 entries, all below 32 and none repeated, every colour is used.
                ASSERT_LT(i, 32) << "o" << c.o;
                EXPECT_FALSE(seen[i]) << "o" << c.o << " colour " << (int)i;
                seen[i] = true;
            }
    }
}

// ---------------------------------------------------------------------------
// Depth tiles

// A depth-tile file: tiles of 128 x 128 whose texel (x, y) is a pattern of
// the tile, offsets in the table as given; the file palette's entry i has a
// colour of its own; tile colours 3 + 5 * i + tile.
struct DepthFile {
    uint32_t rows = 256;                   // of the 128-wide pixel image
    // The lower 24 bits are the byte offset of a tile in the pixel data; the upper eight are
    // carried along. Tile 0 is placed after tile 1, so code that took tiles in file order and
    // ignored the offsets would fail.
    std::vector<uint32_t> table = {16384 | 0xAB000000u, 0 | 0x01000000u};
    uint32_t palette_bytes = 1024;
    // Values stay within 1 to 200, so the shift by one that the remap makes with shifted_Screen
    // cannot overflow a byte.
    static uint8_t texel(uint32_t row, uint32_t x) { return (uint8_t)(1 + (x * 3 + row * 7) % 200); }
    // Red alone equals i, so no two entries share a colour and an exact match has only one answer.
    static void file_Colour(uint32_t i, uint8_t rgb[3]) {
        rgb[0] = (uint8_t)i;
        rgb[1] = (uint8_t)(255 - i);
        rgb[2] = (uint8_t)((i * 37) & 255);
    }
    // Lays the file out as the loader expects it: tile count, offset table, pixel byte count,
    // pixels, palette byte count, palette as blue, green, red, zero, then 32 colour bytes per
    // tile. Numbers are little-endian. The counts come from the fields, so a changed field gives a
    // file that is consistent except for the fault wanted.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> f;
        auto u32 = [&](uint32_t v) {
            for (int k = 0; k < 4; k++) f.push_back((uint8_t)(v >> (8 * k)));
        };
        u32((uint32_t)table.size());
        for (uint32_t t : table) u32(t);
        u32(rows * 128);
        for (uint32_t r = 0; r < rows; r++)
            for (uint32_t x = 0; x < 128; x++) f.push_back(texel(r, x));
        u32(palette_bytes);
        for (uint32_t i = 0; i < palette_bytes / 4; i++) {
            uint8_t rgb[3];
            file_Colour(i & 255, rgb);
            f.push_back(rgb[2]);
            f.push_back(rgb[1]);
            f.push_back(rgb[0]);
            f.push_back(0);
        }
        for (size_t t = 0; t < table.size(); t++)
            for (uint32_t i = 0; i < 32; i++) f.push_back((uint8_t)(3 + 5 * i + t));
        return f;
    }
};

// The screen palette: file entry i sits at screen entry i + 1.
void shifted_Screen() {
    std::memset(Palette.rgb, 0, sizeof Palette.rgb);
    // File entry 255 has no place on the screen, but the file's pixels stop at 200 and its tile
    // colours at 3 + 5 * 31 + 1 = 159. Every index in use thus has an exact match one higher, and
    // a byte left unmapped is off by one.
    for (uint32_t j = 1; j < 256; j++) DepthFile::file_Colour(j - 1, &Palette.rgb[j * 3]);
}

TEST_F(TerrainTest, DepthTilesAreRemappedAndKeptWholeAtFullDetail) {
    shifted_Screen();
    DepthFile d;
    ASSERT_EQ(terrain_LoadDepthTiles(tmp.write("bin01.bin", d.bytes()).c_str()), 1);
    EXPECT_TRUE(plat_MessageBoxLog().empty());
    EXPECT_STREQ(mem_BlockName(Terrain.depth_tiles), "DEPTH TILES");
    EXPECT_EQ(Terrain.tile_log2, 7u);
    EXPECT_EQ(Terrain.tile_count, 2u);
    EXPECT_EQ(Terrain.pixel_size, 256u * 128);
    EXPECT_EQ(Terrain.palette_entries, 256u);
    EXPECT_EQ(Terrain.depth_tiles_size, (uint32_t)d.bytes().size());
    const uint8_t* t0 = Terrain_TilePixels(0);
    const uint8_t* t1 = Terrain_TilePixels(1);
    ASSERT_EQ(t0, Terrain.pixels + 16384);
    ASSERT_EQ(t1, Terrain.pixels);
    // A tile number equal to the count is already outside and gives null.
    EXPECT_EQ(Terrain_TilePixels(2), nullptr);
    for (uint32_t y = 0; y < 128; y += 9)
        for (uint32_t x = 0; x < 128; x += 5) {
            ASSERT_EQ(t0[y * 128 + x], DepthFile::texel(128 + y, x) + 1) << x << "," << y;
            ASSERT_EQ(t1[y * 128 + x], DepthFile::texel(y, x) + 1) << x << "," << y;
        }
    for (uint32_t t = 0; t < 2; t++)
        for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(Terrain.tile_colours[t * 32 + i], 3 + 5 * i + t + 1) << t << "," << i;
    // The picture palette the remap read is the file's.
    uint8_t rgb[3];
    DepthFile::file_Colour(77, rgb);
    // The file stores blue first and a fourth byte, while LoadedImage.palette holds three bytes
    // with red first, so this also checks the conversion.
    EXPECT_EQ(0, std::memcmp(&LoadedImage.palette[77 * 3], rgb, 3));
}

TEST_F(TerrainTest, LowDetailHalvesTheTilesAndQuartersTheirOffsets) {
    for (int32_t detail : {0, 1}) {
        SetUp();
        // Must follow SetUp, which puts the detail back to 2. Both 0 and 1 count as low detail.
        Settings.texture_detail = detail;
        shifted_Screen();
        DepthFile d;
        ASSERT_EQ(terrain_LoadDepthTiles(tmp.write("bin01.bin", d.bytes()).c_str()), 1) << detail;
        EXPECT_TRUE(plat_MessageBoxLog().empty());
        EXPECT_EQ(Terrain.tile_log2, 6u);
        EXPECT_EQ(Terrain.pixel_size, 128u * 64);
        // The offsets quartered, the upper eight bits kept.
        EXPECT_EQ(le_Get32(Terrain.tile_table), 0xAB000000u | 4096);
        EXPECT_EQ(le_Get32(Terrain.tile_table + 4), 0x01000000u);
        // The pixel byte count sits after the tile count (4 bytes) and two offsets (8 bytes), so
        // at 12. It has to be rewritten with the new size, or the block could no longer be walked
        // from its own fields.
        EXPECT_EQ(le_Get32(Terrain.depth_tiles + 12), 128u * 64);  // the block's own size field
        // Every second texel of every second row, remapped.
        const uint8_t* t0 = Terrain_TilePixels(0);
        const uint8_t* t1 = Terrain_TilePixels(1);
        ASSERT_EQ(t0, Terrain.pixels + 4096);
        for (uint32_t y = 0; y < 64; y += 3)
            for (uint32_t x = 0; x < 64; x += 7) {
                // Tile 0 began at row 128 of the full image (16384 / 128) and now begins at row 64
                // of the halved one (4096 / 64). Its texel (x, y) is the full tile's (2x, 2y),
                // taken as it is and not averaged.
                ASSERT_EQ(t0[y * 64 + x], DepthFile::texel(128 + 2 * y, 2 * x) + 1) << x << "," << y;
                ASSERT_EQ(t1[y * 64 + x], DepthFile::texel(2 * y, 2 * x) + 1) << x << "," << y;
            }
        // Palette and tile colours moved down with the block shrunk round them.
        EXPECT_EQ(Terrain.palette, Terrain.pixels + 8192 + 4);
        EXPECT_EQ(le_Get32(Terrain.palette - 4), 1024u);
        uint8_t rgb[3];
        DepthFile::file_Colour(200, rgb);
        EXPECT_EQ(Terrain.palette[200 * 4 + 2], rgb[0]);
        EXPECT_EQ(Terrain.palette[200 * 4], rgb[2]);
        EXPECT_EQ(Terrain.tile_colours, Terrain.palette + 1024);
        for (uint32_t t = 0; t < 2; t++)
            for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(Terrain.tile_colours[t * 32 + i], 3 + 5 * i + t + 1);
        // Adds up to 9300 bytes. Only the pixel part shrinks, from 32768 to 8192; the palette and
        // the tile colours keep their size.
        EXPECT_EQ(Terrain.depth_tiles_size, 4u + 8 + 4 + 8192 + 4 + 1024 + 64);
        EXPECT_EQ(Terrain.tile_colours + 64, Terrain.depth_tiles + Terrain.depth_tiles_size);
        EXPECT_STREQ(mem_BlockName(Terrain.depth_tiles), "DEPTH TILES");
    }
}

TEST_F(TerrainTest, DamagedDepthTileFilesAreRefused) {
    auto with = [](auto change) {
        DepthFile d;
        change(d);
        return d.bytes();
    };
    std::vector<uint8_t> good = DepthFile().bytes();
    std::vector<uint8_t> cut = good, big_n = good, big_s = good, no_tiles = good;
    cut.pop_back();
    // Makes the tile count 0x3F0000FF, whose offset table could not fit in the file.
    big_n[0] = 0xFF, big_n[3] = 0x3F;
    // The pixel byte count becomes 0xFFFF80. It is a multiple of 128, so the row check lets it
    // through and only the check against the file's length can refuse it.
    big_s[12] = 0x80, big_s[13] = 0xFF, big_s[14] = 0xFF;  // whole rows, past the end
    no_tiles[0] = 0;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t detail;
    } cases[] = {
        {"shorter than its count", std::vector<uint8_t>(good.begin(), good.begin() + 3), 2},
        {"no tiles", no_tiles, 2},
        {"a tile table past the end", big_n, 2},
        {"pixel data past the end", big_s, 2},
        {"pixel data not whole rows", with([](DepthFile& d) { d.rows = 127; }), 2},
        {"tile colours cut short", cut, 2},
        {"a palette of 255 entries", with([](DepthFile& d) { d.palette_bytes = 1020; }), 2},
        {"a tile past the pixel data", with([](DepthFile& d) { d.table[1] = 16384 + 128; }), 2},
        {"an offset past the pixel data", with([](DepthFile& d) { d.table[0] = 0xFFFFFF; }), 2},
        {"a tile past the halved pixel data",
         with([](DepthFile& d) {
             // The image is 129 * 128 = 16512 bytes, and a full tile at 128 ends exactly there.
             // Halved, the offset is 32 and the tile 4096 bytes, ending at 4128, but the 64 whole
             // rows left hold only 4096.
             d.rows = 129;
             d.table = {128};
         }),
         0},
    };
    for (const Case& c : cases) {
        SetUp();
        Settings.texture_detail = c.detail;
        EXPECT_EQ(terrain_LoadDepthTiles(tmp.write("bad.bin", c.bytes).c_str()), 0) << c.what;
        // One refusal gives one message. ASSERT is needed because the next line reads entry 0.
        ASSERT_EQ(plat_MessageBoxLog().size(), 1u) << c.what;
        EXPECT_EQ(plat_MessageBoxLog()[0].caption, "Terrain_PrepareDepthTiles") << c.what;
        EXPECT_EQ(Terrain.depth_tiles, nullptr) << c.what;
        EXPECT_EQ(Terrain.tile_count, 0u) << c.what;
        EXPECT_EQ(Terrain_TilePixels(0), nullptr) << c.what;
    }
    // The same odd-sized image holds its tile at full detail.
    SetUp();
    DepthFile odd;
    odd.rows = 129;
    odd.table = {128};
    EXPECT_EQ(terrain_LoadDepthTiles(tmp.write("odd.bin", odd.bytes()).c_str()), 1);
    EXPECT_TRUE(plat_MessageBoxLog().empty());
}

// ---------------------------------------------------------------------------
// REF files and maps

std::vector<uint8_t> ref_Bytes(uint8_t tile, uint8_t orientations) {
    // The whole file is filled with the tile number first, then the orientation part is
    // overwritten. An orientation byte serves two blocks: 0x12 gives 2 to even columns and 1 to
    // odd ones.
    std::vector<uint8_t> f(TERRAIN_REF_BYTES, tile);
    std::memset(&f[TERRAIN_REF_ORIENTATIONS], orientations, TERRAIN_REF_BYTES - TERRAIN_REF_ORIENTATIONS);
    return f;
}

TEST_F(TerrainTest, RefFilesNameTilesAndOrientationsPerBlock) {
    DepthFile d;
    ASSERT_EQ(terrain_LoadDepthTiles(tmp.write("bin01.bin", d.bytes()).c_str()), 1);
    std::vector<uint8_t> f = ref_Bytes(0, 0);
    f[0] = 1;                                  // block (0, 0)
    f[127 * 128 + 5] = 1;                      // block (5, 127)
    // The low nibble belongs to the even column, so 0x53 is 3 for block (0, 0) and 5 for block (1,
    // 0). A row of 128 blocks takes 64 bytes, which puts block (4, 1) at 64 + 4 / 2.
    f[TERRAIN_REF_ORIENTATIONS] = 0x53;        // blocks (0, 0) and (1, 0)
    f[TERRAIN_REF_BYTES - 1] = 0x70;           // block (127, 127)
    f[TERRAIN_REF_ORIENTATIONS + 64 + 2] = 0x06;  // block (4, 1)
    ASSERT_EQ(terrain_LoadRef(tmp.write("ref01.ref", f).c_str()), 1);
    EXPECT_TRUE(plat_MessageBoxLog().empty());
    struct Case {
        uint32_t bx, bz, tile, orientation;
    } cases[] = {{0, 0, 1, 3}, {1, 0, 0, 5}, {5, 127, 1, 0}, {127, 127, 0, 7}, {4, 1, 0, 6}, {5, 1, 0, 0},
                 {128, 0, 1, 3}, {5, 255, 1, 0}};
    // Block numbers wrap at 128: (128, 0) reads block (0, 0), and (5, 255) reads (5, 127).
    for (const Case& c : cases) {
        EXPECT_EQ(Terrain_BlockTile(c.bx, c.bz), c.tile) << c.bx << "," << c.bz;
        EXPECT_EQ(Terrain_BlockOrientation(c.bx, c.bz), c.orientation) << c.bx << "," << c.bz;
    }
}

TEST_F(TerrainTest, DamagedRefFilesAreRefused) {
    DepthFile d;  // two tiles
    // The base files use the highest values allowed, tile 1 of two and orientation 7, or plain
    // zeros. The single byte changed below is then the only reason for a refusal.
    std::vector<uint8_t> high_tile = ref_Bytes(1, 0x77), odd_nibble = ref_Bytes(0, 0), even_nibble = ref_Bytes(0, 0);
    high_tile[9000] = 2;
    odd_nibble[TERRAIN_REF_ORIENTATIONS + 100] = 0x80;
    even_nibble[TERRAIN_REF_BYTES - 1] = 0x0F;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a byte short", std::vector<uint8_t>(TERRAIN_REF_BYTES - 1, 0)},
        {"a byte long", std::vector<uint8_t>(TERRAIN_REF_BYTES + 1, 0)},
        {"a tile number past the tiles", high_tile},
        {"an odd block's orientation of 8", odd_nibble},
        {"an even block's orientation of 15", even_nibble},
    };
    for (const Case& c : cases) {
        SetUp();
        // The tiles come first here, because a REF file's tile numbers can be checked only against
        // a known tile count.
        ASSERT_EQ(terrain_LoadDepthTiles(tmp.write("bin01.bin", d.bytes()).c_str()), 1);
        EXPECT_EQ(terrain_LoadRef(tmp.write("bad.ref", c.bytes).c_str()), 0) << c.what;
        ASSERT_EQ(plat_MessageBoxLog().size(), 1u) << c.what;
        EXPECT_EQ(plat_MessageBoxLog()[0].caption, "terrain_LoadRef") << c.what;
        EXPECT_EQ(Terrain.ref_file, nullptr) << c.what;
    }
    // Loaded before the tiles, a REF file is checked when they come.
    SetUp();
    // With no tiles loaded the tile numbers cannot be judged yet, so the file is taken. Loading
    // the tiles then succeeds but drops the REF file with one message; a file that fits stays.
    ASSERT_EQ(terrain_LoadRef(tmp.write("early.ref", high_tile).c_str()), 1);
    ASSERT_EQ(terrain_LoadDepthTiles(tmp.write("bin01.bin", d.bytes()).c_str()), 1);
    EXPECT_EQ(Terrain.ref_file, nullptr);
    EXPECT_EQ(plat_MessageBoxLog().size(), 1u);
    SetUp();
    ASSERT_EQ(terrain_LoadRef(tmp.write("early.ref", ref_Bytes(1, 0x12)).c_str()), 1);
    ASSERT_EQ(terrain_LoadDepthTiles(tmp.write("bin01.bin", d.bytes()).c_str()), 1);
    EXPECT_NE(Terrain.ref_file, nullptr);
    EXPECT_TRUE(plat_MessageBoxLog().empty());
}

TEST_F(TerrainTest, MapsOfTheWrongShapeAreRefused) {
    std::vector<std::vector<uint8_t>> bits(512, std::vector<uint8_t>(64, 0xFF));
    std::vector<std::vector<uint8_t>> bytes(512, std::vector<uint8_t>(512, 1));
    std::string one_bit = tmp.write("one.bmp", bmp_File(512, 512, 1, 2, bits));
    std::string eight_bit_bmp = tmp.write("eight.bmp", bmp_File(512, 512, 8, 0, bytes));
    std::string square = write_Pcx("square.pcx", 512, 512, 3);
    std::string narrow = write_Pcx("narrow.pcx", 256, 512, 3);
    std::string short_one = write_Pcx("short.pcx", 512, 511, 3);
    std::string half_water = tmp.write("half.bmp", bmp_File(512, 256, 1, 2, std::vector<std::vector<uint8_t>>(256, bits[0])));
    using Loader = int (*)(const char*);
    struct Case {
        const char* what;
        Loader load;
        std::string file;
        const char* caption;  // null: taken
        // Points at the field in Terrain, not at its value, so it is read after the load and shows
        // what the loader left there.
        uint8_t* const* slot;
    } cases[] = {
        {"a height map", terrain_LoadHeightMap, square, nullptr, &Terrain.height_map},
        {"an 8-bit BMP height map", terrain_LoadHeightMap, eight_bit_bmp, nullptr, &Terrain.height_map},
        {"a narrow height map", terrain_LoadHeightMap, narrow, "terrain_LoadHeightMap", &Terrain.height_map},
        {"a short height map", terrain_LoadHeightMap, short_one, "terrain_LoadHeightMap", &Terrain.height_map},
        {"a 1-bit height map", terrain_LoadHeightMap, one_bit, "terrain_LoadHeightMap", &Terrain.height_map},
        {"a shadow map", terrain_LoadShadowMap, square, nullptr, &Terrain.shadow_map},
        {"a narrow shadow map", terrain_LoadShadowMap, narrow, "terrain_LoadShadowMap", &Terrain.shadow_map},
        {"a water map", terrain_LoadWaterMap, one_bit, nullptr, &Terrain.water_map},
        {"an 8-bit water map", terrain_LoadWaterMap, square, "terrain_LoadWaterMap", &Terrain.water_map},
        {"half a water map", terrain_LoadWaterMap, half_water, "terrain_LoadWaterMap", &Terrain.water_map},
    };
    for (const Case& c : cases) {
        // Empties the slot too, so a null slot after a refusal and a filled one after success both
        // come from this row's load.
        SetUp();
        EXPECT_EQ(c.load(c.file.c_str()), c.caption ? 0 : 1) << c.what;
        if (c.caption) {
            ASSERT_EQ(plat_MessageBoxLog().size(), 1u) << c.what;
            EXPECT_EQ(plat_MessageBoxLog()[0].caption, c.caption) << c.what;
            EXPECT_EQ(*c.slot, nullptr) << c.what;
        } else {
            EXPECT_TRUE(plat_MessageBoxLog().empty()) << c.what;
            ASSERT_NE(*c.slot, nullptr) << c.what;
        }
    }
    // A height map taken is the picture's pixels, row 0 first.
    SetUp();
    std::vector<uint8_t> pixels(TERRAIN_MAP_BYTES, 0);
    // Row 3, column 2, so the height turns up at tile (2, 3) as 25 * 4 = 100 units. Unequal
    // coordinates would expose swapped axes or a flipped picture.
    pixels[3 * 512 + 2] = 25;
    LoadedImage.width = LoadedImage.height = 512;
    ASSERT_EQ(pcx_SaveImage(tmp.path("depth01.pcx").c_str(), pixels.data()), 0);
    ASSERT_EQ(terrain_LoadHeightMap(tmp.path("depth01.pcx").c_str()), 1);
    Point pt(2 * kTile, 3 * kTile);
    EXPECT_EQ(Terrain_GetHeight(pt.p), world(100));
    // A missing file leaves the terrain without it.
    SetUp();
    EXPECT_EQ(terrain_LoadShadowMap(tmp.path("none.pcx").c_str()), 0);
    EXPECT_EQ(Terrain.shadow_map, nullptr);
}

// ---------------------------------------------------------------------------
// The shipped files

TEST_F(TerrainTest, EveryShippedTerrainFileLoadsClean) {
    const std::string game = GYRFIN_GAME_DIR;
    // The depth tiles are remapped to the region's day palette, as the
    // level loader has it by then.
    uint8_t* pal = pcx_LoadImage((game + "/pal0101.pcx").c_str());
    ASSERT_NE(pal, nullptr);
    // Only the palette is wanted. It stays in LoadedImage when the pixels are freed.
    mem_Free(pal);
    uint8_t day[768];
    // Kept in a local copy, since SetUp clears the picture palette and the map loads below read
    // pictures of their own.
    std::memcpy(day, LoadedImage.palette, 768);
    for (int32_t detail : {2, 0}) {
        SetUp();
        std::memcpy(Palette.rgb, day, 768);
        Settings.texture_detail = detail;
        EXPECT_EQ(terrain_LoadHeightMap((game + "/depth01.pcx").c_str()), 1);
        EXPECT_EQ(terrain_LoadWaterMap((game + "/water01.bmp").c_str()), 1);
        EXPECT_EQ(terrain_LoadShadowMap((game + "/shadow01.pcx").c_str()), 1);
        EXPECT_EQ(terrain_LoadDepthTiles((game + "/bin01.bin").c_str()), 1);
        EXPECT_GE(Terrain.tile_count, 16u);
        // A REF file names a block's tile with one byte, so no more than 256 tiles can be reached.
        EXPECT_LE(Terrain.tile_count, 256u);
        EXPECT_EQ(Terrain.tile_log2, detail < 2 ? 6u : 7u);
        // Read after the depth tiles, so every tile number is checked against the real count at
        // once. The slot is emptied before each file.
        for (const char* ref : {"ref01.ref", "DM01.REF", "CTF01.REF"}) {
            Terrain.ref_file = nullptr;
            EXPECT_EQ(terrain_LoadRef((game + "/" + ref).c_str()), 1) << ref;
        }
        // Any message fails the test and is printed with its caption and text, even if the loader
        // returned 1.
        for (const PlatBoxRecord& b : plat_MessageBoxLog()) ADD_FAILURE() << b.caption << ": " << b.text;
    }
}

}  // namespace
