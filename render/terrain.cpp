// The terrain's files and the ground queries: loading and checking the
// height, water and shadow maps, the REF file and the depth tiles, and the
// height and land questions the simulation asks.
//
// Every size, offset and tile number in the files is checked before it is
// used: a damaged file is refused whole, never read past.
#include "render/terrain.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "sim/proto.h"

TerrainRecord Terrain;

namespace {

// The depth-tile file being loaded, for the messages of its preparation.
const char* g_depth_name = nullptr;

void refuse(const char* caption, const char* name, const char* why) {
    char text[300];
    std::snprintf(text, sizeof text, "Bad terrain file %s: %s", name, why);
    plat_MessageBox(SysMgr.main_window, text, caption);
}

// A map picture of 512 x 512 at the given depth, or null (refused).
uint8_t* load_Map(const char* caption, const char* name, uint32_t bits, uint32_t bytes) {
    uint8_t* pixels = pcx_LoadImage(name);
    if (!pixels) return nullptr;  // the file layer has said why
    if (LoadedImage.width != TERRAIN_SIZE || LoadedImage.height != TERRAIN_SIZE ||
        LoadedImage.bits_per_pixel != bits || LoadedImage.size != bytes) {
        mem_Free(pixels);
        refuse(caption, name, bits == 1 ? "not a 1-bit picture of 512 x 512" : "not an 8-bit picture of 512 x 512");
        return nullptr;
    }
    return pixels;
}

// Why a REF file cannot go with the loaded depth tiles, or null when it can.
const char* ref_Fault(const uint8_t* ref, uint32_t tile_count) {
    for (uint32_t i = 0; i < TERRAIN_REF_ORIENTATIONS / 2; i++) {
        uint8_t pair = ref[TERRAIN_REF_ORIENTATIONS + i];
        if ((pair & 15) >= TERRAIN_ORIENTATIONS || (pair >> 4) >= TERRAIN_ORIENTATIONS)
            return "an orientation above 7";
    }
    if (tile_count)
        for (uint32_t i = 0; i < TERRAIN_REF_ORIENTATIONS; i++)
            if (ref[i] >= tile_count) return "a tile number past the depth tiles";
    return nullptr;
}

void forget_DepthTiles() {
    Terrain.depth_tiles = nullptr;
    Terrain.depth_tiles_size = 0;
    Terrain.tile_count = 0;
    Terrain.tile_table = nullptr;
    Terrain.pixel_size = 0;
    Terrain.pixels = nullptr;
    Terrain.palette_entries = 0;
    Terrain.palette = nullptr;
    Terrain.tile_colours = nullptr;
    Terrain.tile_log2 = 7;
}

// Where the fields of a depth-tile block lie.
struct DepthLayout {
    uint32_t count;
    uint32_t pixels_at, pixel_size;
    uint32_t palette_at, palette_size;
    uint32_t colours_at;
};

// Checks a depth-tile block against its size and the tile size wanted
// (log2 7, or 6 for tiles halved from it): null when sound, else why not.
const char* depth_Fault(const uint8_t* b, uint32_t size, uint32_t log2, DepthLayout* out) {
    if (size < 4) return "shorter than its tile count";
    uint64_t n = proto_U32(b, 0);
    if (n == 0) return "no tiles";
    uint64_t at = 4 + 4 * n;
    if (at + 4 > size) return "tile table past the end";
    uint64_t s = proto_U32(b, (uint32_t)at);
    uint64_t pixels_at = at + 4;
    if (s < TERRAIN_TILE_BYTES || s % TERRAIN_TILE_TEXELS) return "pixel data not whole rows of a tile";
    if (pixels_at + s + 4 > size) return "pixel data past the end";
    uint64_t palette_at = pixels_at + s + 4;
    uint64_t p = proto_U32(b, (uint32_t)(palette_at - 4));
    if (p < TERRAIN_PALETTE_BYTES) return "palette of fewer than 256 entries";
    uint64_t colours_at = palette_at + p;
    if (colours_at + TERRAIN_TILE_COLOURS * n > size) return "palette or tile colours past the end";
    // The pixel data as the renderer will see it: halving keeps every
    // second row of the 128-wide image.
    uint64_t limit = log2 == 7 ? s : (s / TERRAIN_TILE_TEXELS / 2) * (TERRAIN_TILE_TEXELS / 2);
    uint64_t tile = (uint64_t)1 << (2 * log2);
    for (uint64_t i = 0; i < n; i++) {
        uint64_t offset = proto_U32(b, (uint32_t)(4 + 4 * i)) & TERRAIN_OFFSET_MASK;
        if (log2 != 7) offset /= 4;
        if (offset + tile > limit) return "a tile past the pixel data";
    }
    out->count = (uint32_t)n;
    out->pixels_at = (uint32_t)pixels_at;
    out->pixel_size = (uint32_t)s;
    out->palette_at = (uint32_t)palette_at;
    out->palette_size = (uint32_t)p;
    out->colours_at = (uint32_t)colours_at;
    return nullptr;
}

void point_Tile(const int32_t point[3], uint32_t* tx, uint32_t* tz) {
    *tx = ((uint32_t)point[0] >> TERRAIN_TILE_SHIFT) & TERRAIN_MASK;
    *tz = ((uint32_t)point[2] >> TERRAIN_TILE_SHIFT) & TERRAIN_MASK;
}

inline int32_t corner(uint32_t x, uint32_t z) {
    return Terrain.height_map[(z & TERRAIN_MASK) * TERRAIN_SIZE + (x & TERRAIN_MASK)];
}

inline int32_t to_World(int32_t units) { return (int32_t)((uint32_t)units << 16); }

// Orientation o maps grid point (x, z) of an n x n grid to (u, v).
constexpr void orient(uint32_t o, int32_t n, int32_t x, int32_t z, int32_t* u, int32_t* v) {
    switch (o & 7) {
        case 0: *u = x; *v = z; break;
        case 1: *u = n - x; *v = z; break;
        case 2: *u = x; *v = n - z; break;
        case 3: *u = n - x; *v = n - z; break;
        case 4: *u = z; *v = n - x; break;
        case 5: *u = z; *v = x; break;
        case 6: *u = n - z; *v = n - x; break;
        default: *u = n - z; *v = x; break;
    }
}

// A texture grid value 0..4 as a coordinate, kept half a texel inside the
// tile at its edges.
constexpr int32_t grid_Coordinate(int32_t g) { return g == 0 ? 0x200 : g == 4 ? 0xFE00 : g << 14; }

constexpr std::array<TerrainOrientation, TERRAIN_ORIENTATIONS> make_Orientations() {
    std::array<TerrainOrientation, TERRAIN_ORIENTATIONS> t{};
    for (uint32_t o = 0; o < TERRAIN_ORIENTATIONS; o++)
        for (int32_t r = 0; r < 4; r++)
            for (int32_t c = 0; c < 4; c++) {
                int32_t s = 4 * r + c;
                for (int32_t k = 0; k < 4; k++) {
                    int32_t u = 0, v = 0;
                    orient(o, 4, c + (k & 1), r + (k >> 1), &u, &v);
                    t[o].u[s][k] = grid_Coordinate(u);
                    t[o].v[s][k] = grid_Coordinate(v);
                }
                // The texture sub-tile the centre lands in, on a grid of halves.
                int32_t u2 = 0, v2 = 0;
                orient(o, 8, 2 * c + 1, 2 * r + 1, &u2, &v2);
                uint8_t tex = (uint8_t)(4 * (v2 / 2) + u2 / 2);
                bool swap = o == 1 || o == 3;
                t[o].colour[s][0] = (uint8_t)(2 * tex + (swap ? 1 : 0));
                t[o].colour[s][1] = (uint8_t)(2 * tex + (swap ? 0 : 1));
            }
    return t;
}

constexpr std::array<TerrainOrientation, TERRAIN_ORIENTATIONS> kOrientations = make_Orientations();

}  // namespace

const TerrainOrientation Terrain_Orientations[TERRAIN_ORIENTATIONS] = {
    kOrientations[0], kOrientations[1], kOrientations[2], kOrientations[3],
    kOrientations[4], kOrientations[5], kOrientations[6], kOrientations[7],
};

void Terrain_OrientPoint(uint32_t o, int32_t x, int32_t z, int32_t* u, int32_t* v) { orient(o, 4, x, z, u, v); }

void Terrain_Clear() { Terrain = TerrainRecord{}; }

// ---------------------------------------------------------------------------
// Loading

int terrain_LoadHeightMap(const char* name) {
    uint8_t* map = load_Map("terrain_LoadHeightMap", name, 8, TERRAIN_MAP_BYTES);
    if (!map) return 0;
    Terrain.height_map = map;
    return 1;
}

int terrain_LoadWaterMap(const char* name) {
    uint8_t* map = load_Map("terrain_LoadWaterMap", name, 1, TERRAIN_WATER_BYTES);
    if (!map) return 0;
    Terrain.water_map = map;
    return 1;
}

int terrain_LoadShadowMap(const char* name) {
    uint8_t* map = load_Map("terrain_LoadShadowMap", name, 8, TERRAIN_MAP_BYTES);
    if (!map) return 0;
    Terrain.shadow_map = map;
    return 1;
}

int terrain_LoadRef(const char* name) {
    int32_t size = file_FileSizeEx(name);
    uint8_t* ref = file_RawLoadFileEx(name);
    if (!ref) return 0;
    const char* why = size != (int32_t)TERRAIN_REF_BYTES ? "not 24576 bytes" : ref_Fault(ref, Terrain.tile_count);
    if (why) {
        mem_Free(ref);
        refuse("terrain_LoadRef", name, why);
        return 0;
    }
    Terrain.ref_file = ref;
    return 1;
}

int terrain_LoadDepthTiles(const char* name) {
    int32_t size = file_FileSizeEx(name);
    uint8_t* block = file_RawLoadFileEx(name);
    if (!block) return 0;
    if (size < 0) {
        mem_Free(block);
        return 0;
    }
    mem_SetName(block, "DEPTH TILES");
    Terrain.depth_tiles = block;
    Terrain.depth_tiles_size = (uint32_t)size;
    g_depth_name = name;
    Terrain_PrepareDepthTiles();
    g_depth_name = nullptr;
    return Terrain.depth_tiles != nullptr;
}

void Terrain_PrepareDepthTiles() {
    uint8_t* block = Terrain.depth_tiles;
    uint32_t size = Terrain.depth_tiles_size;
    if (!block) {
        forget_DepthTiles();
        return;
    }
    uint32_t log2 = Settings.texture_detail < 2 ? 6 : 7;
    DepthLayout f{};
    if (const char* why = depth_Fault(block, size, log2, &f)) {
        mem_Free(block);
        forget_DepthTiles();
        refuse("Terrain_PrepareDepthTiles", g_depth_name ? g_depth_name : "DEPTH TILES", why);
        return;
    }

    // The file palette, as the picture palette the remap reads.
    const uint8_t* quads = block + f.palette_at;
    for (uint32_t i = 0; i < 256; i++) {
        LoadedImage.palette[i * 3] = quads[i * 4 + 2];
        LoadedImage.palette[i * 3 + 1] = quads[i * 4 + 1];
        LoadedImage.palette[i * 3 + 2] = quads[i * 4];
    }

    uint32_t pixel_size = f.pixel_size;
    if (log2 == 6) {
        LoadedImage.width = TERRAIN_TILE_TEXELS;
        LoadedImage.height = f.pixel_size / TERRAIN_TILE_TEXELS;
        pcx_HalveImage(block + f.pixels_at);
        pixel_size = LoadedImage.width * LoadedImage.height;
        for (uint32_t i = 0; i < f.count; i++) {
            uint32_t entry = proto_U32(block, 4 + 4 * i);
            proto_PutU32(block, 4 + 4 * i, (entry & ~TERRAIN_OFFSET_MASK) | ((entry & TERRAIN_OFFSET_MASK) / 4));
        }
        // Palette size, palette and tile colours move down behind the
        // quarter-size pixels; the block keeps the file's layout.
        uint32_t tail = 4 + f.palette_size + TERRAIN_TILE_COLOURS * f.count;
        std::memmove(block + f.pixels_at + pixel_size, block + f.palette_at - 4, tail);
        proto_PutU32(block, f.pixels_at - 4, pixel_size);
        uint32_t shrunk = f.pixels_at + pixel_size + tail;
        // When the block cannot be moved it stays as it is, only longer.
        if (uint8_t* moved = (uint8_t*)mem_Realloc(block, shrunk, 4)) block = moved;
        uint32_t drop = f.pixel_size - pixel_size;
        f.palette_at -= drop;
        f.colours_at -= drop;
        f.pixel_size = pixel_size;
        size = shrunk;
    }

    Terrain.depth_tiles = block;
    Terrain.depth_tiles_size = size;
    Terrain.tile_count = f.count;
    Terrain.tile_table = block + 4;
    Terrain.pixel_size = f.pixel_size;
    Terrain.pixels = block + f.pixels_at;
    Terrain.palette_entries = f.palette_size / 4;
    Terrain.palette = block + f.palette_at;
    Terrain.tile_colours = block + f.colours_at;
    Terrain.tile_log2 = log2;

    pal_RemapImage(Terrain.pixels, Terrain.pixel_size);
    for (uint32_t i = 0; i < TERRAIN_TILE_COLOURS * f.count; i++) {
        const uint8_t* q = Terrain.palette + 4 * Terrain.tile_colours[i];
        Palette.query_rgb[0] = q[2];
        Palette.query_rgb[1] = q[1];
        Palette.query_rgb[2] = q[0];
        Terrain.tile_colours[i] = pal_MatchQueryColor();
    }

    // A REF file loaded before these tiles must name only tiles they hold.
    if (Terrain.ref_file && ref_Fault(Terrain.ref_file, Terrain.tile_count)) {
        mem_Free(Terrain.ref_file);
        Terrain.ref_file = nullptr;
        refuse("Terrain_PrepareDepthTiles", "REF", "a tile number past the depth tiles");
    }
}

const uint8_t* Terrain_TilePixels(uint32_t tile) {
    if (!Terrain.pixels || tile >= Terrain.tile_count) return nullptr;
    return Terrain.pixels + (proto_U32(Terrain.tile_table, 4 * tile) & TERRAIN_OFFSET_MASK);
}

uint32_t Terrain_BlockTile(uint32_t block_x, uint32_t block_z) {
    if (!Terrain.ref_file) return 0;
    return Terrain.ref_file[(block_z & (TERRAIN_BLOCKS - 1)) * TERRAIN_BLOCKS + (block_x & (TERRAIN_BLOCKS - 1))];
}

uint32_t Terrain_BlockOrientation(uint32_t block_x, uint32_t block_z) {
    if (!Terrain.ref_file) return 0;
    uint32_t i = (block_z & (TERRAIN_BLOCKS - 1)) * TERRAIN_BLOCKS + (block_x & (TERRAIN_BLOCKS - 1));
    uint8_t pair = Terrain.ref_file[TERRAIN_REF_ORIENTATIONS + i / 2];
    return i & 1 ? pair >> 4 : pair & 15;
}

// ---------------------------------------------------------------------------
// Ground queries

int32_t Terrain_GetCornerHeight(const int32_t point[3]) {
    if (!Terrain.height_map) return 0;
    uint32_t tx, tz;
    point_Tile(point, &tx, &tz);
    return to_World(4 * corner(tx, tz));
}

int32_t Terrain_GetMaxCornerHeight(const int32_t point[3]) {
    if (!Terrain.height_map) return 0;
    uint32_t tx, tz;
    point_Tile(point, &tx, &tz);
    int32_t h = corner(tx, tz);
    int32_t h1 = corner(tx + 1, tz), h2 = corner(tx + 1, tz + 1), h3 = corner(tx, tz + 1);
    if (h1 > h) h = h1;
    if (h2 > h) h = h2;
    if (h3 > h) h = h3;
    return to_World(4 * h);
}

int32_t Terrain_GetHeight(const int32_t point[3]) {
    if (!Terrain.height_map) return 0;
    uint32_t tx, tz;
    point_Tile(point, &tx, &tz);
    // Whole units inside the tile.
    int32_t fx = (point[0] >> 16) & 127;
    int32_t fz = (point[2] >> 16) & 127;
    int32_t a, b, c;
    if (fx <= fz) {
        a = 4 * corner(tx, tz);
        b = 4 * corner(tx, tz + 1);
        c = 4 * corner(tx + 1, tz + 1);
    } else {
        fx = 128 - fx;
        fz = 128 - fz;
        a = 4 * corner(tx + 1, tz + 1);
        b = 4 * corner(tx + 1, tz);
        c = 4 * corner(tx, tz);
    }
    int32_t h = a + (((b - a) * fz) >> 7) + (((c - b) * fx) >> 7);
    return to_World(h);
}

bool Terrain_IsLand(const int32_t point[3]) {
    if (!Terrain.water_map) return true;
    uint32_t tx, tz;
    point_Tile(point, &tx, &tz);
    return (Terrain.water_map[tz * TERRAIN_WATER_ROW + (tx >> 3)] >> (7 - (tx & 7))) & 1;
}
