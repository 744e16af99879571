// terrgen as a program: the same source gives the same files, the files
// pass the game's own loaders, the source is checked; and the region the
// game ships is looked at through the game's terrain code: its strips are
// level land, water lies level and reaches the sea, the textures the REF
// files lay show the water the water map says, the shade falls as the sun
// does. The sky texture and the network icon are checked too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "platform/platform.h"
#include "render/terrain.h"
#include "tests/engine/display/image_fixtures.h"

namespace {

const std::string kGame = GYRFIN_GAME_DIR;

PlatProcessResult terrgen(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(GYRFIN_TOOLS_DIR) + "/terrgen"};
    argv.insert(argv.end(), args.begin(), args.end());
    return plat_RunProcess(argv, {}, "", 240000);
}

// Terrain, palette and settings are globals shared by all tests in this program, so each test that
// loads something begins here. The message box log is emptied too, because load_Region takes any
// entry in it as a refusal.
void reset_Services() {
    mem_Init();
    file_Init();
    pal_Init();
    pal_SetMatchMode(0);
    pal_ClearImagePalette();
    Terrain_Clear();
    Settings.texture_detail = 2;
    plat_ClearMessageBoxLog();
}

// The region's day palette, as the screen palette.
bool use_DayPalette() {
    // Only the palette is wanted. It stays in LoadedImage after the pixels are freed, and the
    // caller frees those. The 768 bytes are 256 entries of red, green and blue.
    uint8_t* p = pcx_LoadImage((kGame + "/pal0101.pcx").c_str());
    if (!p) return false;
    mem_Free(p);
    std::memcpy(Palette.rgb, LoadedImage.palette, 768);
    return true;
}

// Each pattern takes the region number in two digits, so region 7 has depth07.pcx. REF files are
// not listed, as a region may have several under names of their own.
const char* const kRegionFiles[] = {"depth%02d.pcx", "water%02d.bmp", "shadow%02d.pcx", "bin%02d.bin"};

// The pattern must hold exactly one integer conversion. Names of more than 31 characters are cut.
std::string name_Of(const char* pattern, int region) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, region);
    return name;
}

// Loads a region's files through the game's loaders; false on any refusal.
bool load_Region(const std::string& dir, int region, const std::string& ref) {
    // The chain stops at the first loader that refuses, so later maps are then not loaded. Callers
    // run reset_Services and use_DayPalette first.
    bool ok = terrain_LoadHeightMap((dir + "/" + name_Of("depth%02d.pcx", region)).c_str()) &&
              terrain_LoadWaterMap((dir + "/" + name_Of("water%02d.bmp", region)).c_str()) &&
              terrain_LoadShadowMap((dir + "/" + name_Of("shadow%02d.pcx", region)).c_str()) &&
              terrain_LoadDepthTiles((dir + "/" + name_Of("bin%02d.bin", region)).c_str()) &&
              terrain_LoadRef((dir + "/" + ref).c_str());
    // A loader that reports success but put up a message box still counts as a refusal.
    return ok && plat_MessageBoxLog().empty();
}

const char* kSmallSource =
    "region 7\nseed 99\ncoast 40 480\nridge 300 50 900\nhills 60\nrivers 3\nsnow 640\ntiles 20\n"
    "entries 1-31 64-143\nstrip 80 100 10 3 12\nref ref07.ref 5\nref DM07.REF 6\n";

TEST(TerrgenRegion, OneSourceAlwaysGivesTheSameFilesAndAnotherSeedOtherLand) {
    TempFolder tmp;
    std::string source = kSmallSource;
    std::ofstream(tmp.path("a.txt")) << source;
    size_t at = source.find("seed 99");
    // replace changes source itself, which is harmless only because a.txt has been written by now.
    // The stream is a temporary, so the file is closed before the tool reads it.
    std::ofstream(tmp.path("b.txt")) << source.replace(at, 7, "seed 98");
    for (const char* d : {"one", "two", "other"}) ASSERT_TRUE(std::filesystem::create_directory(tmp.path(d)));
    PlatProcessResult r = terrgen({"region", tmp.path("a.txt"), kGame + "/pal0101.pcx", tmp.path("one")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = terrgen({"region", tmp.path("a.txt"), kGame + "/pal0101.pcx", tmp.path("two")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = terrgen({"region", tmp.path("b.txt"), kGame + "/pal0101.pcx", tmp.path("other")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<std::string> files = {"ref07.ref", "DM07.REF"};
    for (const char* pattern : kRegionFiles) files.push_back(name_Of(pattern, 7));
    for (const std::string& f : files) {
        std::vector<uint8_t> one = tmp.read("one/" + f), two = tmp.read("two/" + f);
        // Two missing files would compare equal, so the first must have content.
        ASSERT_FALSE(one.empty()) << f;
        EXPECT_TRUE(one == two) << f << " differs between two runs";
    }
    // Only the height and water maps are required to change with the seed.
    EXPECT_FALSE(tmp.read("one/depth07.pcx") == tmp.read("other/depth07.pcx"));
    EXPECT_FALSE(tmp.read("one/water07.bmp") == tmp.read("other/water07.bmp"));
    // What it writes, the game takes; with no more tiles than asked for.
    reset_Services();
    ASSERT_TRUE(use_DayPalette());
    EXPECT_TRUE(load_Region(tmp.path("one"), 7, "DM07.REF"));
    EXPECT_LE(Terrain.tile_count, 20u);
    // Repeats the text of each message box, so that a refused load says why.
    for (const PlatBoxRecord& b : plat_MessageBoxLog()) ADD_FAILURE() << b.caption << ": " << b.text;
}

TEST(TerrgenRegion, SourcesAreCheckedBeforeAnythingIsMade) {
    // Each line is added to a source that the test above shows to be accepted, so the complaint
    // must be about that line. The strip of height 7 fails because a step of the height map is 4
    // units, so 8 would do and 7 cannot be stored; the tile count fails because a byte ends at
    // 255.
    struct Case {
        const char* what;
        const char* line;
        const char* message;
    } cases[] = {
        {"an unknown statement", "mountains 3", "line 13: unknown statement mountains"},
        {"coasts too close", "coast 100 120", "line 13: coast wants"},
        {"a ridge above the highest height", "ridge 300 50 2000", "line 13: ridge wants"},
        {"a strip height the map cannot hold", "strip 10 10 5 2 7", "line 13: strip wants"},
        {"a strip off the map", "strip 600 10 5 2 8", "line 13: strip wants"},
        {"a backward range of entries", "entries 40-30", "line 13: entries wants"},
        {"too many tiles for a REF byte", "tiles 300", "line 13: tiles must be"},
        {"a REF name with a folder", "ref ../x.ref 1", "line 13: ref wants"},
    };
    TempFolder tmp;
    ASSERT_TRUE(std::filesystem::create_directory(tmp.path("out")));
    for (const Case& c : cases) {
        std::ofstream(tmp.path("s.txt")) << kSmallSource << c.line << "\n";
        PlatProcessResult r = terrgen({"region", tmp.path("s.txt"), kGame + "/pal0101.pcx", tmp.path("out")});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    }
    // All the cases above wrote to the same folder, so one look after the loop covers them.
    EXPECT_TRUE(tmp.read("out/depth07.pcx").empty());
    // Without a REF file or palette entries there is nothing to lay.
    std::string no_refs = kSmallSource;
    // Cutting here removes both ref lines and leaves the other ten as they were.
    no_refs = no_refs.substr(0, no_refs.find("ref ref07"));
    std::ofstream(tmp.path("s.txt")) << no_refs;
    PlatProcessResult r = terrgen({"region", tmp.path("s.txt"), kGame + "/pal0101.pcx", tmp.path("out")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("names no REF file"), std::string::npos) << r.output;
}

// ---------------------------------------------------------------------------
// Region 1 as shipped

struct Strip {
    // x and z are the strip's low corner in tiles; length runs along z and width along x. The
    // height is in world units, four to a step of the height map.
    int x, z, length, width, height;
};

// Reads the strips from the source the region is made from, so the test follows any change there.
// Lines with another keyword or with a number missing are passed over. If the file cannot be
// opened the list is empty, which the caller must check, or its loop would test nothing.
std::vector<Strip> region1_Strips() {
    std::ifstream in(std::string(GYRFIN_SOURCE_DIR) + "/data/terrain/region1.txt");
    std::vector<Strip> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string key;
        Strip s{};
        if (w >> key && key == "strip" && w >> s.x >> s.z >> s.length >> s.width >> s.height) out.push_back(s);
    }
    return out;
}

// Loads the shipped region afresh for each test, palette before maps, and clears it afterwards, so
// that a test may change the global Terrain without touching the next.
class Region1 : public ::testing::Test {
protected:
    void SetUp() override {
        reset_Services();
        ASSERT_TRUE(use_DayPalette());
        ASSERT_TRUE(load_Region(kGame, 1, "ref01.ref"));
    }
    void TearDown() override { Terrain_Clear(); }
    // Coordinates wrap, as the map repeats every 512 tiles: H(-1, 0) reads column 511. The result
    // is the stored step; times 4 it is the height in world units.
    static int H(int x, int z) { return Terrain.height_map[(z & 511) * 512 + (x & 511)]; }
    static bool land(int x, int z) {
        x &= 511;
        z &= 511;
        // One bit a tile, 64 bytes a row, highest bit first, and a set bit means land. For tile
        // (10, 2) that is byte 2 * 64 + 1 = 129, shifted right by 5.
        return (Terrain.water_map[z * 64 + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    // Whether a palette entry is a colour of water.
    static bool watery(uint8_t i) {
        // Blue must lead red clearly and not fall behind green. Red 40, green 80, blue 120 passes;
        // a snowy 200, 200, 210 does not, as 210 is not above 230.
        const uint8_t* c = &Palette.rgb[i * 3];
        return c[2] > c[0] + 30 && c[2] >= c[1];
    }
    // The water fraction of each depth tile's texture sub-tiles.
    std::vector<double> cell_water;
    // Must run before shown_Water, which reads cell_water without checking that it is filled. A
    // tile of 128 by 128 texels has sixteen cells of 32 by 32, so each watery texel adds 1/1024 to
    // its cell. Texel x 70, y 40 belongs to cell 1 * 4 + 2 = 6.
    void measure_Tiles() {
        cell_water.assign(Terrain.tile_count * 16, 0.0);
        for (uint32_t t = 0; t < Terrain.tile_count; t++) {
            const uint8_t* p = Terrain_TilePixels(t);
            for (int y = 0; y < 128; y++)
                for (int x = 0; x < 128; x++) cell_water[t * 16 + (y / 32) * 4 + x / 32] += watery(p[y * 128 + x]) / 1024.0;
        }
    }
    // The water fraction of the texture sub-tile that tile (tx, tz) shows.
    double shown_Water(int tx, int tz) const {
        // A block is 4 by 4 tiles and shows one depth tile in some orientation. Tile (9, 6) lies
        // in block (2, 1) at place 2 * 4 + 1 = 9. Unlike H and land, this does not wrap, so tx and
        // tz must be within 0 to 511.
        uint32_t bx = (uint32_t)tx / 4, bz = (uint32_t)tz / 4;
        uint32_t o = Terrain_BlockOrientation(bx, bz);
        int s = (tz % 4) * 4 + tx % 4;
        // The orientation table tells which cell of the depth tile lands on this place in the
        // block; dropping the lowest bit of the entry leaves the cell's number.
        int cell = Terrain_Orientations[o].colour[s][0] >> 1;
        return cell_water[Terrain_BlockTile(bx, bz) * 16 + cell];
    }
};

TEST_F(Region1, StripsAreLevelLandAtTheirHeight) {
    std::vector<Strip> strips = region1_Strips();
    ASSERT_FALSE(strips.empty());
    for (const Strip& s : strips) {
        // The bounds are inclusive because these are corners, and a strip 3 tiles wide has 4 of
        // them across. The land check inside leaves out the last row and column, which belong to
        // tiles beyond the strip.
        for (int z = s.z; z <= s.z + s.length; z++)
            for (int x = s.x; x <= s.x + s.width; x++) {
                ASSERT_EQ(H(x, z) * 4, s.height) << "strip at " << s.x << "," << s.z << ": corner " << x << "," << z;
                if (x < s.x + s.width && z < s.z + s.length) {
                    ASSERT_TRUE(land(x, z)) << x << "," << z;
                }
            }
        // A point anywhere on the strip stands at its height.
        int32_t p[3] = {(int32_t)((uint32_t)s.x << 23) + 0x123456, 0, (int32_t)((uint32_t)(s.z + 1) << 23) + 0x654321};
        // In p a tile is 1 << 23, so 512 tiles fill the 32 bits exactly; the shift is done
        // unsigned because from tile 256 on it reaches the sign bit. The odd amounts added put the
        // point inside a tile, not on a corner. The height comes back with 16 fraction bits: 12
        // becomes 786432.
        EXPECT_EQ(Terrain_GetHeight(p), s.height << 16);
    }
}

TEST_F(Region1, WaterLiesLevelWithSeaAcrossTheSeamAndLandInland) {
    int sea_band = 0, inland = 0, water = 0, sloping_water = 0, steepest = 0, high = 0;
    for (int z = 0; z < 512; z++) {
        // The 17 columns from 504 through 511 and on to 8, across the seam where the map joins
        // itself.
        for (int x = -8; x <= 8; x++) sea_band += !land(x, z);
        for (int x = 160; x < 300; x++) inland += land(x, z);
        for (int x = 0; x < 512; x++) {
            high = std::max(high, H(x, z));
            if (land(x, z)) continue;
            // A tile's slope is the spread of its four corners; at the last row or column H wraps
            // to the other side.
            int lo = std::min({H(x, z), H(x + 1, z), H(x, z + 1), H(x + 1, z + 1)});
            int hi = std::max({H(x, z), H(x + 1, z), H(x, z + 1), H(x + 1, z + 1)});
            water++;
            // More than 2 steps, which is 8 world units.
            sloping_water += hi - lo > 2;
            steepest = std::max(steepest, hi - lo);
        }
    }
    // At least 80 percent of the band must be sea, 6963 of 8704 tiles, and below that 90 percent
    // of the inland columns must be land, 64512 of 71680.
    EXPECT_GT(sea_band, 512 * 17 * 8 / 10);
    EXPECT_GT(inland, 512 * 140 * 9 / 10);
    // Sea and lowland rivers lie level; only mountain streams fall, and
    // none as steeply as the mountains around them.
    EXPECT_LT(sloping_water, water / 100);
    // At most 16 steps between the corners of any water tile.
    EXPECT_LE(steepest * 4, 64);
    EXPECT_GT(high * 4, 800);  // mountains
}

TEST_F(Region1, RiversRunThroughTheLandToTheSea) {
    // Water reached from the sea band, eight ways.
    std::vector<uint8_t> reached(512 * 512, 0);
    // Tiles still to be spread from. They are taken from the end, but the order does not affect
    // which tiles are reached in the end.
    std::vector<std::pair<int, int>> todo;
    for (int z = 0; z < 512; z++)
        if (!land(0, z)) {
            reached[z * 512] = 1;
            todo.push_back({0, z});
        }
    while (!todo.empty()) {
        auto [x, z] = todo.back();
        todo.pop_back();
        for (int dz = -1; dz <= 1; dz++)
            for (int dx = -1; dx <= 1; dx++) {
                // Wrapping lets the fill cross the seam, so sea on the far side of column 0 counts
                // as joined.
                int nx = (x + dx) & 511, nz = (z + dz) & 511;
                if (land(nx, nz) || reached[nz * 512 + nx]) continue;
                // Marked when pushed, not when popped, so no tile is queued twice and the loop
                // must end.
                reached[nz * 512 + nx] = 1;
                todo.push_back({nx, nz});
            }
    }
    // Far inland, each river crossing is a run of water joined to the sea.
    int crossings = 0;
    // Counts where runs of reached water begin down column 220. Adding 511 steps back one row with
    // wrapping, so a run over rows 510, 511, 0 and 1 counts once, at 510.
    for (int z = 0; z < 512; z++) crossings += reached[z * 512 + 220] && !reached[((z + 511) & 511) * 512 + 220];
    EXPECT_GE(crossings, 3);
}

TEST_F(Region1, TexturesShowTheWaterTheWaterMapSays) {
    measure_Tiles();
    int wrong = 0, water = 0;
    for (int tz = 0; tz < 512; tz++)
        for (int tx = 0; tx < 512; tx++) {
            // A cell shows water from a third of its texels on, which is 342 of 1024; shores mix
            // both, so a cell need not be all water.
            bool shows_water = shown_Water(tx, tz) >= 1.0 / 3.0;
            water += shows_water;
            // Equal means wrong: water shown on a land tile, or land shown on a water tile.
            wrong += shows_water == land(tx, tz);
        }
    // Without this a map and textures that both lack water would pass. Up to 16 of the 262144
    // tiles may disagree.
    EXPECT_GT(water, 20000);
    EXPECT_LE(wrong, 16);
    // The other REF files choose other tiles and ways to lay them, but show
    // the same water.
    for (const char* ref : {"DM01.REF", "CTF01.REF"}) {
        std::vector<uint8_t> single(Terrain.ref_file, Terrain.ref_file + TERRAIN_REF_BYTES);
        // The region's own REF data is set aside and the pointer cleared, so that the loader's
        // result can be freed below and the first one put back for the next round and for
        // TearDown. cell_water stays valid throughout, since the depth tiles are not reloaded.
        uint8_t* first = Terrain.ref_file;
        Terrain.ref_file = nullptr;
        ASSERT_EQ(terrain_LoadRef((kGame + "/" + ref).c_str()), 1);
        // If the file held the same layout, agreeing with the water map would prove nothing new.
        EXPECT_FALSE(std::equal(single.begin(), single.end(), Terrain.ref_file)) << ref;
        int differ = 0;
        for (int tz = 0; tz < 512; tz++)
            for (int tx = 0; tx < 512; tx++) differ += (shown_Water(tx, tz) >= 1.0 / 3.0) == land(tx, tz);
        EXPECT_LE(differ, 16) << ref;
        mem_Free(Terrain.ref_file);
        Terrain.ref_file = first;
    }
}

TEST_F(Region1, TexturesAreOfTheLandUnderThem) {
    // Blocks high in the mountains are white with snow; blocks of level
    // lowland are green or brown, never grey or white.
    std::vector<double> mean(Terrain.tile_count * 3, 0.0);
    // Averages each tile's colour; every one of its 16384 texels adds its share.
    for (uint32_t t = 0; t < Terrain.tile_count; t++) {
        const uint8_t* p = Terrain_TilePixels(t);
        for (int i = 0; i < 128 * 128; i++)
            for (int c = 0; c < 3; c++) mean[t * 3 + c] += Palette.rgb[p[i] * 3 + c] / 16384.0;
    }
    int snowy = 0, lowland = 0;
    for (uint32_t bz = 0; bz < 128; bz++)
        for (uint32_t bx = 0; bx < 128; bx++) {
            int lo = 255, hi = 0, water = 0;
            // Four tiles have five corners, the fifth shared with the next block. Water is counted
            // only for the sixteen tiles of the block itself.
            for (int z = 0; z <= 4; z++)
                for (int x = 0; x <= 4; x++) {
                    lo = std::min(lo, H(bx * 4 + x, bz * 4 + z));
                    hi = std::max(hi, H(bx * 4 + x, bz * 4 + z));
                    if (x < 4 && z < 4) water += !land(bx * 4 + x, bz * 4 + z);
                }
            const double* m = &mean[Terrain_BlockTile(bx, bz) * 3];
            double r = m[0], g = m[1], b = m[2];
            // The lowest corner decides, so the whole block is at step 170 or above.
            if (lo * 4 >= 680) {
                snowy++;
                EXPECT_GT((r + g + b) / 3, 170) << "block " << bx << "," << bz;
            }
            // Lowland means steps 6 to 30, at most 3 steps of spread and no water tile. Blocks
            // between this and the snow are not judged, as their colour may be either.
            if (hi * 4 <= 120 && hi - lo <= 3 && water == 0 && hi * 4 >= 24) {
                lowland++;
                // Grey and white have nearly equal green and blue, so a lead of 10 rules them out.
                EXPECT_GT(g, b + 10) << "block " << bx << "," << bz;
            }
        }
    // Guards against a map where no block met the conditions and nothing was checked.
    EXPECT_GT(snowy, 0);
    EXPECT_GT(lowland, 100);
}

TEST_F(Region1, ShadeIsBrightOnSlopesTowardTheSunAndDarkAway) {
    // The sun stands in the north-west: the ground lit best where it rises
    // toward +x and +z.
    double toward = 0, away = 0;
    int n_toward = 0, n_away = 0;
    for (int z = 0; z < 512; z++)
        for (int x = 0; x < 512; x++) {
            // The slope is measured over two tiles, from one neighbour to the other, wrapping at
            // the edges. A difference of 4 is thus a rise of 16 world units across two tiles.
            int gx = H(x + 1, z) - H(x - 1, z), gz = H(x, z + 1) - H(x, z - 1);
            uint8_t s = Terrain.shadow_map[z * 512 + x];
            EXPECT_LE(s, 127);  // never past full light into haze
            // Only ground that rises both ways counts as facing the sun, and only ground that
            // falls both ways as facing away; level ground and mixed slopes would blur the
            // averages.
            if (gx >= 4 && gz >= 4) toward += s, n_toward++;
            if (gx <= -4 && gz <= -4) away += s, n_away++;
        }
    // These also keep the divisions below from dividing by zero.
    ASSERT_GT(n_toward, 100);
    ASSERT_GT(n_away, 100);
    EXPECT_GT(toward / n_toward, away / n_away + 25);
}

TEST_F(Region1, DepthTilesKeepTheirColoursOnTheRegionPalette) {
    // The file's palette is the region's own, so the remap keeps every
    // texel's colour.
    for (uint32_t i = 0; i < 256; i++) {
        // The terrain palette has four bytes an entry in the order blue, green, red; the screen
        // palette has three, red first.
        EXPECT_EQ(Terrain.palette[i * 4 + 2], Palette.rgb[i * 3]) << i;
        EXPECT_EQ(Terrain.palette[i * 4 + 1], Palette.rgb[i * 3 + 1]) << i;
        EXPECT_EQ(Terrain.palette[i * 4], Palette.rgb[i * 3 + 2]) << i;
    }
    std::ifstream in(kGame + "/bin01.bin", std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(raw.size(), 8u + Terrain.pixel_size);
    // The texels follow 8 bytes of header and 4 bytes for each tile; with 20 tiles they would
    // begin at byte 88.
    const uint8_t* stored = raw.data() + 8 + 4 * Terrain.tile_count;
    // Counts texels whose colour changed, not their index: the loader may pick another entry as
    // long as it holds the same colour.
    int moved = 0;
    for (uint32_t i = 0; i < Terrain.pixel_size; i++)
        moved += std::memcmp(&Palette.rgb[stored[i] * 3], &Palette.rgb[Terrain.pixels[i] * 3], 3) != 0;
    EXPECT_EQ(moved, 0);
}

// ---------------------------------------------------------------------------
// The other pictures

TEST(TerrgenPictures, SkyIsRepeatingCloudInTexelsOneToFifteen) {
    reset_Services();
    uint8_t* p = pcx_LoadImage((kGame + "/sky5.pcx").c_str());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(LoadedImage.width, 256u);
    ASSERT_EQ(LoadedImage.height, 256u);
    int lo = 255, hi = 0;
    // The last column and the last row hold 256 + 256 - 1 = 511 texels, the shared corner counted
    // once. Their right or lower neighbour is on the opposite edge, so their sum shows the joint,
    // and each sum is divided by its own count of texels.
    double seam = 0, inner = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            int t = p[y * 256 + x];
            lo = std::min(lo, t);
            hi = std::max(hi, t);
            int right = p[y * 256 + ((x + 1) & 255)], below = p[((y + 1) & 255) * 256 + x];
            double step = std::abs(t - right) + std::abs(t - below);
            (x == 255 || y == 255 ? seam : inner) += step;
        }
    mem_Free(p);
    // Both ends must be met exactly: index 0 may not occur, and the cloud has to use the full
    // range up to 15.
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 15);
    // Across the edges the texture runs on as smoothly as inside it.
    EXPECT_LT(seam / 511, 1.5 * inner / (256 * 256 - 511) + 0.5);
    // The output folder does not exist, so the tool must report the failed write through its exit
    // code.
    PlatProcessResult r = terrgen({"sky", "5", kGame + "/pal0101.pcx", "/nonexistent/sky.pcx"});
    EXPECT_EQ(r.exit_code, 1);
}

TEST(TerrgenPictures, NetBusyIsASmallIconOnAClearGround) {
    reset_Services();
    uint8_t* p = pcx_LoadImage((kGame + "/NETBUSY.PCX").c_str());
    ASSERT_NE(p, nullptr);
    uint32_t w = LoadedImage.width, h = LoadedImage.height;
    EXPECT_LE(w, 64u);
    EXPECT_LE(h, 64u);
    EXPECT_EQ(p[0], 0);  // the corner is clear
    bool used[256] = {};
    // One byte a pixel, so w * h covers the picture and an index cannot go past the 256 flags.
    for (uint32_t i = 0; i < w * h; i++) used[p[i]] = true;
    int colours = 0;
    for (bool u : used) colours += u;
    // The clear ground is one of the five, so the icon itself needs at least four colours.
    EXPECT_GE(colours, 5);
    mem_Free(p);
}

}  // namespace
