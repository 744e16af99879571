// Terrain: the ground of a region. A height field of 512 x 512 tiles of 128
// units that wraps at its edges, the land/water and shadow grids beside it,
// and the depth tiles that texture it: one 128 x 128 texture per block of
// 4 x 4 tiles, named with its orientation by the REF file.
//
// World positions are 16.16 words: a tile is 2^23, a block 2^25, and the
// grids are addressed by the upper bits, so everything wraps every 2^32.
#pragma once

#include <cstdint>

struct DCB;

constexpr uint32_t TERRAIN_SIZE = 512;                          // tiles along x and z
constexpr uint32_t TERRAIN_MASK = TERRAIN_SIZE - 1;
constexpr uint32_t TERRAIN_BLOCKS = 128;                        // blocks along x and z
constexpr uint32_t TERRAIN_TILE_SHIFT = 23;                     // world bits below a tile index
constexpr uint32_t TERRAIN_MAP_BYTES = TERRAIN_SIZE * TERRAIN_SIZE;  // height and shadow maps
constexpr uint32_t TERRAIN_WATER_ROW = TERRAIN_SIZE / 8;         // water map: bytes per row
constexpr uint32_t TERRAIN_WATER_BYTES = TERRAIN_WATER_ROW * TERRAIN_SIZE;
constexpr uint32_t TERRAIN_REF_ORIENTATIONS = TERRAIN_BLOCKS * TERRAIN_BLOCKS;  // where they start
constexpr uint32_t TERRAIN_REF_BYTES = TERRAIN_REF_ORIENTATIONS + TERRAIN_BLOCKS * TERRAIN_BLOCKS / 2;
constexpr uint32_t TERRAIN_TILE_TEXELS = 128;                   // depth tile side as stored
constexpr uint32_t TERRAIN_TILE_BYTES = TERRAIN_TILE_TEXELS * TERRAIN_TILE_TEXELS;
constexpr uint32_t TERRAIN_TILE_COLOURS = 32;                   // flat colours per depth tile
constexpr uint32_t TERRAIN_PALETTE_BYTES = 256 * 4;             // the palette entries read
constexpr uint32_t TERRAIN_OFFSET_MASK = 0xFFFFFF;              // tile table: the offset bits

static_assert(TERRAIN_REF_BYTES == 24576);

struct TerrainRecord {
    uint8_t* water_map;    // 512 rows of 64 bytes; bit 7 - (x & 7) of byte x >> 3 set for land
    uint8_t* height_map;   // 512 x 512, row = tile z: the tile's x0/z0 corner height / 4 units
    uint8_t* ref_file;     // per block its depth tile, then its orientation nibbles
    uint8_t* shadow_map;   // 512 x 512 like the height map: shade levels x 8
    DCB** sector_heads;    // 128 x 128: this frame's moving objects per block
    uint32_t* block_stamps;   // 128 x 128: frame a block last joined the frame's block list
    DCB** world_grid;      // 128 x 128: static objects per block
    uint32_t* sector_stamps;  // 128 x 128: frame stamps of the moving-object lists
    uint8_t* depth_tiles;  // the "DEPTH TILES" block
    uint32_t depth_tiles_size;
    uint32_t tile_count;
    uint8_t* tile_table;   // tile_count words: low 24 bits the pixel offset, upper 8 kept
    uint32_t pixel_size;
    uint8_t* pixels;       // the tiles stacked, 2^tile_log2 texels wide
    uint32_t palette_entries;
    uint8_t* palette;      // blue, green, red, unused per entry
    uint8_t* tile_colours; // tile_count x 32 screen colours: two per sub-tile
    uint32_t tile_log2 = 7;          // 6 when the tiles were halved
    int32_t haze_start = 0x8000000;  // 16.16 view depth where haze begins
    uint32_t haze_shift = 6;
};

extern TerrainRecord Terrain;

// Forgets every grid and the depth tiles (the level's memory holds them and
// is freed with it): the record as at start-up.
void Terrain_Clear();

// Loaders, in the level loader's order. Each loads and checks one file and
// keeps it in Terrain; a file it cannot use is refused with a message box
// captioned with the loader's name, and the terrain goes on without it.
// 1 when the file was taken, 0 otherwise.
int terrain_LoadHeightMap(const char* name);  // 8-bit picture, 512 x 512
int terrain_LoadWaterMap(const char* name);   // 1-bit picture, 512 x 512
int terrain_LoadShadowMap(const char* name);  // 8-bit picture, 512 x 512
// Loads a depth-tile file whole as the "DEPTH TILES" block and prepares it.
int terrain_LoadDepthTiles(const char* name);
// 24576 bytes; every tile number must name a loaded depth tile and every
// orientation be 0..7.
int terrain_LoadRef(const char* name);

// Splits the "DEPTH TILES" block in Terrain.depth_tiles (of
// Terrain.depth_tiles_size bytes) into its fields, halves the tiles when the
// texture detail is below 2, and maps pixels and tile colours to the screen
// palette. A damaged block is freed and refused; a REF file already loaded
// that names a tile the block lacks is dropped.
void Terrain_PrepareDepthTiles();

// The pixels of a depth tile, or null when there is no such tile.
const uint8_t* Terrain_TilePixels(uint32_t tile);
// A block's depth tile number and texture orientation from the REF file
// (block indexes wrap; 0 without a REF file).
uint32_t Terrain_BlockTile(uint32_t block_x, uint32_t block_z);
uint32_t Terrain_BlockOrientation(uint32_t block_x, uint32_t block_z);

// Draws the ground and every object of the visible blocks, far first, into
// the 3D window (the world view, each frame).
void Terrain_Draw();

// ---- Drawing -------------------------------------------------------------------------------
//
// The blocks around the eye that the view may see are listed far first and
// opened ten at a time: an open block has its 5 x 5 ground vertices, its
// 32 ground faces and its objects in the shared sort list, which is drawn
// 200 items at a time, far first, between openings.

constexpr uint32_t TERRAIN_BLOCK_LIST = 159;        // blocks listed per frame at most
constexpr uint32_t TERRAIN_SLOTS = 10;              // blocks open at once
constexpr uint32_t TERRAIN_SLOT_VERTICES = 25;
constexpr uint32_t TERRAIN_SLOT_FACES = 32;
constexpr uint32_t TERRAIN_SLOT_OBJECTS = 64;       // objects of a block drawn at most
constexpr int32_t TERRAIN_ROUND_ITEMS = 200;        // sort-list items drawn between openings
constexpr uint32_t TERRAIN_RASTER_MODE = 0x2008;    // textured, jittered texture coordinates
constexpr int32_t TERRAIN_BOX_REACH = 0xC000000;    // 3072.0: the boxes' reach below and above the eye
constexpr int32_t TERRAIN_GROUND_TOP = 0x3FC0000;   // 1020.0: the highest ground
constexpr int32_t TERRAIN_MARKED_OBJECT_RAISE = 0x1000000;  // 256.0
constexpr int32_t TERRAIN_MARKED_GROUND_RAISE = 0x1C00000;  // 448.0
constexpr int32_t TERRAIN_MAX_SHADE = 0x1F0000;     // 31.0
constexpr int32_t TERRAIN_MIN_HAZED_SHADE = 0x8000; // 0.5

// A block of this frame's list.
struct TerrainBlockEntry {
    int32_t dx, dz;          // 16.16: its x0/z0 corner from the eye
    uint32_t block_x, block_z;
    uint32_t cell;           // block_z x 128 + block_x
    uint8_t ground_visible;
    uint8_t marked;          // holds static objects drawn after the ground around them
    uint16_t distance;       // of its centre from the eye, 16.16 >> 13
    uint16_t refs;           // its items still in the sort list
};

// What the last Terrain_Draw did.
struct TerrainDrawStats {
    uint32_t blocks;          // listed
    uint32_t ground_blocks;   // of them with their ground visible
    uint32_t faces_queued;    // ground faces put in the sort list
    uint32_t objects_queued;  // objects put in the sort list
    uint32_t objects_capped;  // objects of crowded blocks left out
    uint32_t rounds;
    int32_t sort_peak;        // most items the sort list held
};
extern TerrainDrawStats TerrainStats;
// This frame's block list, far first after the draw (TerrainStats.blocks
// entries).
extern TerrainBlockEntry TerrainBlocks[TERRAIN_BLOCK_LIST];

// The shade of a ground vertex (16.16 level, 0.5..31.0 once hazed) at view
// depth view_z, from its height and shadow bytes, with the haze of the
// region (Terrain.haze_start, Terrain.haze_shift, Level.cool_haze) and
// Render.shade_offset.
int32_t Terrain_VertexShade(int32_t view_z, uint32_t height_byte, uint32_t shadow_byte);

// Ground queries. The point is a position of three words (x, y, z); only x
// and z are read. Without a height map the ground is flat at 0, without a
// water map it is all land.
int32_t Terrain_GetHeight(const int32_t point[3]);            // 16.16, on the drawn triangles
int32_t Terrain_GetCornerHeight(const int32_t point[3]);      // the tile's x0/z0 corner
int32_t Terrain_GetMaxCornerHeight(const int32_t point[3]);   // highest of the tile's corners
bool Terrain_IsLand(const int32_t point[3]);

// How a block lays its depth tile: for orientation o, sub-tile s = 4 * row
// + column of the block and corner k (0 = (c, r), 1 = (c + 1, r), 2 = (c,
// r + 1), 3 = (c + 1, r + 1)), the texture coordinates u and v (16.16, 0..1
// over the tile); and for the sub-tile's two triangles the indexes 0..31 of
// their flat colours in the tile's colours.
struct TerrainOrientation {
    int32_t u[16][4];
    int32_t v[16][4];
    uint8_t colour[16][2];
};

constexpr uint32_t TERRAIN_ORIENTATIONS = 8;
extern const TerrainOrientation Terrain_Orientations[TERRAIN_ORIENTATIONS];

// The texture grid point (0..4 each way) that block grid point (x, z) shows
// under orientation o.
void Terrain_OrientPoint(uint32_t o, int32_t x, int32_t z, int32_t* u, int32_t* v);
