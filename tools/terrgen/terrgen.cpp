// terrgen: a region's terrain files from a seed and a few parameters, and
// the sky's cloud texture and the "network busy" icon.
//
//   terrgen region SOURCE.txt PALETTE.pcx OUTDIR [--preview OUT.png]
//                                        [--view BX BZ BLOCKS OUT.png]
//   terrgen sky SEED PALETTE.pcx OUT.pcx
//   terrgen netbusy OUT.pcx
//
// A region makes, in OUTDIR, "depth%02d.pcx" (heights), "water%02d.bmp"
// (land and water), "shadow%02d.pcx" (shade), "bin%02d.bin" (depth tiles)
// and each REF file the source names. The depth tiles use only the
// palette's terrain entries, with the palette itself as theirs, so the
// game's remap to that palette keeps every texel. --preview writes a top
// view of the whole region (8 pixels a block), --view a close one of
// BLOCKS x BLOCKS blocks from block BX, BZ (64 pixels a block).
//
// The source, one statement a line ("#" starts a comment):
//   region N                  the region number in the file names
//   seed N
//   coast WEST EAST           x of the two coasts (tiles); the sea wraps between them
//   ridge X HALF_WIDTH HEIGHT the mountains: centre x (tiles), half width (tiles), peak (units)
//   hills HEIGHT              rolling hills of the plain (units)
//   rivers N                  rivers from the mountains to the west coast
//   snow HEIGHT               the snow line (units)
//   tiles N                   at most N depth tiles (1..256)
//   entries FIRST-LAST ...    the palette entries textures may use
//   strip X Z LENGTH WIDTH HEIGHT   a flat strip for runways: north-west tile,
//                             tiles along z and x, height (units, a multiple of 4)
//   ref NAME SEED             a REF file and the seed of its tile choices
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/le.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "platform/platform.h"
#include "render/terrain.h"
#include "tools/terrgen/terrgen.h"

namespace {

// Returns 1 so that callers can write "return fail(...)"; main passes that value on as the exit
// status.
int fail(const std::string& text) {
    std::fprintf(stderr, "terrgen: %s\n", text.c_str());
    return 1;
}

// The whole string must be a decimal number from lo to hi, both ends included. strtol stops at the
// first character it can't use, so "12x" leaves *end at 'x' and is refused. On failure *out keeps
// its old value.
bool parse_Int(const std::string& s, long lo, long hi, long* out) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parse_Float(const std::string& s, float lo, float hi, float* out) {
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    // The range test is written as a negated "inside" so that a NaN, which strtof accepts as text,
    // fails it too; "v < lo || v > hi" would let it through.
    if (s.empty() || *end || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

bool write_File(const std::string& path, const std::vector<uint8_t>& bytes) {
    return plat_WriteFileAtomic(path.c_str(), std::span<const uint8_t>(bytes.data(), bytes.size()));
}

// The size and palette travel through the shared LoadedImage, so each call overwrites what the
// last picture read left there. Code that still needs a loaded palette must have its own copy
// first, as read_Palette makes.
bool write_Pcx(const std::string& path, const uint8_t* pixels, int width, int height, const uint8_t palette[768]) {
    std::memcpy(LoadedImage.palette, palette, 768);
    LoadedImage.width = (uint32_t)width;
    LoadedImage.height = (uint32_t)height;
    return pcx_SaveImage(path.c_str(), pixels) == 0;
}

// A picture's palette, or false.
bool read_Palette(const std::string& path, uint8_t out[768]) {
    uint8_t* p = pcx_LoadImage(path.c_str());
    if (!p) return false;
    // Only the palette is wanted, so the pixels are given back at once; the palette is then taken
    // from LoadedImage, before another load or write_Pcx replaces it.
    mem_Free(p);
    std::memcpy(out, LoadedImage.palette, 768);
    return true;
}

// The pattern must hold exactly one int conversion: "depth%02d.pcx" with region 7 gives
// "depth07.pcx". A result longer than 31 characters would be cut.
std::string file_Name(const char* pattern, int region) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, region);
    return name;
}

// An uncompressed BMP of 1 bit per pixel: rows bottom-up on disk, colour 0
// water, colour 1 land.
std::vector<uint8_t> water_Bmp(const std::vector<uint8_t>& bits) {
    // A row is 512 / 8 = 64 bytes, already the multiple of 4 that BMP asks for, so no padding is
    // added. The pixels start at 62: 54 bytes of headers and two palette entries of 4 bytes.
    const uint32_t row = kMap / 8, pixels_at = 54 + 8;
    std::vector<uint8_t> f(pixels_at + row * kMap, 0);
    f[0] = 'B';
    f[1] = 'M';
    // The whole file is 62 + 64 * 512 = 32830 bytes. Header fields not set here stay 0 from the
    // vector's fill, which also means "no compression".
    le_Put32(&f[2], (uint32_t)f.size());
    le_Put32(&f[10], pixels_at);
    le_Put32(&f[14], 40);
    le_Put32(&f[18], kMap);
    le_Put32(&f[22], kMap);
    le_Put16(&f[26], 1);
    le_Put16(&f[28], 1);
    le_Put32(&f[34], row * kMap);
    le_Put32(&f[46], 2);
    le_Put32(&f[50], 2);
    const uint8_t quads[8] = {160, 80, 24, 0, 40, 120, 60, 0};  // blue, green, red, 0
    std::memcpy(&f[54], quads, 8);
    // Map row 0 is the northern one and BMP stores the bottom row first, so row z lands in file
    // row 511 - z. Within a row the bits are copied as they are, because tiles_MarkWater already
    // puts the leftmost tile in the highest bit.
    for (int z = 0; z < kMap; z++)
        std::memcpy(&f[pixels_at + (size_t)(kMap - 1 - z) * row], &bits[(size_t)z * row], row);
    return f;
}

// Lays out, in order: the tile count, an offset per tile, the texel byte count, the texels, the
// palette's byte count, 256 palette entries and 32 flat colours per tile. Two tiles give 4 + 8 + 4
// + 32768 + 4 + 1024 + 64 = 33876 bytes.
std::vector<uint8_t> depth_Tiles(const TileSet& set, const uint8_t palette[768]) {
    const uint32_t n = (uint32_t)set.tiles.size();
    const uint32_t s = n * (uint32_t)(kTexels * kTexels);
    std::vector<uint8_t> f(4 + 4 * n + 4 + s + 4 + 1024 + 32 * n, 0);
    uint32_t at = 0;
    le_Put32(&f[at], n);
    at += 4;
    // Offsets count from the first texel, not from the start of the file: tile 0 is at 0, tile 1
    // at 16384, tile 2 at 32768.
    for (uint32_t i = 0; i < n; i++, at += 4) le_Put32(&f[at], i * (uint32_t)(kTexels * kTexels));
    le_Put32(&f[at], s);
    at += 4;
    // The buffer was sized for exactly 16384 texels a tile. A tile of another size would shift
    // everything after it and no longer agree with the offsets above.
    for (const auto& t : set.tiles) {
        std::memcpy(&f[at], t.data(), t.size());
        at += (uint32_t)t.size();
    }
    le_Put32(&f[at], 1024);
    at += 4;
    // The palette arrives as red, green, blue and is stored as blue, green, red; the fourth byte
    // of each entry stays 0 from the fill.
    for (int i = 0; i < 256; i++, at += 4) {
        f[at] = palette[i * 3 + 2];
        f[at + 1] = palette[i * 3 + 1];
        f[at + 2] = palette[i * 3];
    }
    for (const auto& c : set.colours) {
        std::memcpy(&f[at], c.data(), 32);
        at += 32;
    }
    return f;
}

// One byte per block for the tile, then the orientations packed two to a byte, the even block in
// the low half. Orientations 3 and 5 for blocks 0 and 1 become 0x53. The packing ORs into zeroed
// bytes and needs values below 16.
std::vector<uint8_t> ref_File(const RefChoice& c) {
    std::vector<uint8_t> f(TERRAIN_REF_BYTES, 0);
    for (size_t b = 0; b < (size_t)kBlocks * kBlocks; b++) {
        f[b] = c.tile[b];
        f[TERRAIN_REF_ORIENTATIONS + b / 2] |= (uint8_t)(b & 1 ? c.orientation[b] << 4 : c.orientation[b]);
    }
    return f;
}

// Shade per height corner from a low sun in the north-west: the slope's
// light, and the shadows the ground casts. 100 is level ground in the sun.
std::vector<uint8_t> shadow_Map(const std::vector<uint8_t>& heights) {
    // A stored height is a quarter of the units, so it is multiplied back by 4. Indexes wrap,
    // which lets slopes and shadows run across the map's edges without a seam.
    auto h = [&](int x, int z) { return 4.0f * heights[(size_t)wrap_Index(z, kMap) * kMap + (size_t)wrap_Index(x, kMap)]; };
    const float lx = -0.56f, ly = 0.62f, lz = -0.55f;  // toward the sun
    const float lxz = std::sqrt(lx * lx + lz * lz);
    // A tile is 128 units wide. With lxz about 0.785 the ray climbs 128 * 0.62 / 0.785, about 101
    // units, for each tile walked toward the sun.
    const float rise = 128.0f * ly / lxz;              // units the sun's ray climbs per tile
    const float relief = 2.5f;                         // slopes drawn steeper than they are
    std::vector<uint8_t> out((size_t)kMap * kMap);
    for (int z = 0; z < kMap; z++)
        for (int x = 0; x < kMap; x++) {
            // The slope is taken between the two neighbours, two tiles or 256 units apart, so the
            // corner's own height plays no part in it.
            float gx = (h(x + 1, z) - h(x - 1, z)) / 256.0f * relief;
            float gz = (h(x, z + 1) - h(x, z - 1)) / 256.0f * relief;
            float len = std::sqrt(gx * gx + 1 + gz * gz);
            // The dot product of the ground's normal (-gx, 1, -gz), brought to length 1, with the
            // sun's direction. Level ground gives 0.62; slopes turned away from the sun would go
            // negative and are held at 0.
            float diffuse = std::max(0.0f, (-gx * lx + ly - gz * lz) / len);
            float h0 = h(x, z);
            // Walks toward the sun one tile at a time, comparing the ground with the ray. Ground
            // can't be higher than 255 * 4 = 1020 units, so the walk ends once the ray is above
            // that: from height 0 this happens at step 11, well short of the limit of 96.
            for (int i = 1; i < 96; i++) {
                float ray = h0 + rise * (float)i;
                if (ray > 1020.0f) break;
                float px = (float)x + lx / lxz * (float)i, pz = (float)z + lz / lxz * (float)i;
                int ix = (int)std::floor(px), iz = (int)std::floor(pz);
                float fx = px - (float)ix, fz = pz - (float)iz;
                // The ray seldom passes through a corner exactly, so the ground's height there is
                // blended from the four corners around it.
                float g = (h(ix, iz) * (1 - fx) + h(ix + 1, iz) * fx) * (1 - fz) + (h(ix, iz + 1) * (1 - fx) + h(ix + 1, iz + 1) * fx) * fz;
                // Ground must stand more than 2 units above the ray to block it. The first hit
                // leaves a quarter of the direct light and ends the walk, so several hills in line
                // don't darken the corner further.
                if (g > ray + 2.0f) {
                    diffuse *= 0.25f;
                    break;
                }
            }
            // The 0.42 is light that reaches even unlit ground. Level ground in the sun has
            // diffuse 0.62, giving 0.42 + 0.58 * 0.62 = 0.78, stored as 99; the same ground in
            // shadow comes to 65, and a slope facing the sun squarely to 127.
            float shade = 0.42f + 0.58f * diffuse / ly * 0.62f;
            out[(size_t)z * kMap + x] = (uint8_t)std::lround(std::clamp(127.0f * shade, 0.0f, 127.0f));
        }
    return out;
}

// Where texture point (u, v) of a block's tile falls, orientation o, grid
// units 0..4 (the renderer's mapping, between the grid points too).
void orient_Point(uint32_t o, float x, float z, float* u, float* v) {
    // The orientations are asked only at (0, 0), (4, 0) and (0, 4). The first gives the origin and
    // the other two the steps along x and z, which is enough to place fractional points as well.
    int32_t u0, v0, ux, vx, uz, vz;
    Terrain_OrientPoint(o, 0, 0, &u0, &v0);
    Terrain_OrientPoint(o, 4, 0, &ux, &vx);
    Terrain_OrientPoint(o, 0, 4, &uz, &vz);
    *u = (float)u0 + (float)(ux - u0) * x / 4.0f + (float)(uz - u0) * z / 4.0f;
    *v = (float)v0 + (float)(vx - v0) * x / 4.0f + (float)(vz - v0) * z / 4.0f;
}

bool write_View(const std::string& path, int bx0, int bz0, int blocks, int per_block, const TileSet& set,
                const RefChoice& ref, const std::vector<uint8_t>& shadow, const uint8_t palette[768]) {
    const int w = blocks * per_block;
    std::vector<uint8_t> rgb((size_t)w * w * 3);
    for (int py = 0; py < w; py++)
        for (int px = 0; px < w; px++) {
            // Blocks wrap, so a view that starts at block 127 goes on with block 0 instead of
            // leaving the map.
            int bx = wrap_Index(bx0 + px / per_block, kBlocks), bz = wrap_Index(bz0 + py / per_block, kBlocks);
            // The pixel's centre within its block, in grid units: at 8 pixels a block the first
            // pixel is at 0.25 and the last at 3.75.
            float x = ((float)(px % per_block) + 0.5f) * 4.0f / (float)per_block;
            float z = ((float)(py % per_block) + 0.5f) * 4.0f / (float)per_block;
            size_t b = (size_t)bz * kBlocks + (size_t)bx;
            // The texels under the pixel, averaged.
            const int span = std::max(1, kTexels / per_block), step = std::max(1, span / 4);
            float colour[3] = {};
            int count = 0;
            // At 8 pixels a block a pixel covers 16 x 16 texels and every fourth is read each way,
            // 16 samples in all; at 64 pixels it covers 2 x 2 and all 4 are read.
            for (int sy = 0; sy < span; sy += step)
                for (int sx = 0; sx < span; sx += step) {
                    float u, v;
                    float ox = ((float)sx - (float)span / 2) / 32.0f, oz = ((float)sy - (float)span / 2) / 32.0f;
                    // Samples near a block's border are held inside it, because the neighbour may
                    // show another tile. The upper limit stays below 4, as 4 * 32 = 128 is one
                    // past the last texel.
                    orient_Point(ref.orientation[b], std::clamp(x + ox, 0.0f, 3.999f), std::clamp(z + oz, 0.0f, 3.999f), &u, &v);
                    int tu = std::clamp((int)(u * 32.0f), 0, kTexels - 1), tv = std::clamp((int)(v * 32.0f), 0, kTexels - 1);
                    uint8_t texel = set.tiles[ref.tile[b]][(size_t)tv * kTexels + (size_t)tu];
                    for (int c = 0; c < 3; c++) colour[c] += palette[texel * 3 + c];
                    count++;
                }
            // The shade between the corners, level ground in the sun as 1.
            float sx = (float)bx * 4 + x, sz = (float)bz * 4 + z;
            int ix = (int)std::floor(sx), iz = (int)std::floor(sz);
            float fx = sx - (float)ix, fz = sz - (float)iz;
            auto s = [&](int cx, int cz) { return (float)shadow[(size_t)wrap_Index(cz, kMap) * kMap + (size_t)wrap_Index(cx, kMap)]; };
            // Blends the four corner shades around the pixel. Dividing by 100 lets slopes facing
            // the sun brighten the texel colour above its own value, which is why the result is
            // capped at 255 below.
            float shade = ((s(ix, iz) * (1 - fx) + s(ix + 1, iz) * fx) * (1 - fz) + (s(ix, iz + 1) * (1 - fx) + s(ix + 1, iz + 1) * fx) * fz) / 100.0f;
            for (int c = 0; c < 3; c++)
                rgb[((size_t)py * w + (size_t)px) * 3 + (size_t)c] = (uint8_t)std::min(255.0f, colour[c] / (float)count * shade);
        }
    std::vector<uint8_t> png = plat_EncodePngRgb(rgb.data(), w, w);
    return write_File(path, png);
}

int region_Main(const std::vector<std::string>& args) {
    if (args.size() < 3) return fail("usage: terrgen region SOURCE.txt PALETTE.pcx OUTDIR [--preview OUT.png] [--view BX BZ BLOCKS OUT.png]");
    std::string preview, view;
    long view_x = 0, view_z = 0, view_blocks = 0;
    // Options follow the three fixed arguments. An option without all its values fails the length
    // test and ends up as "unknown option".
    for (size_t i = 3; i < args.size(); i++) {
        if (args[i] == "--preview" && i + 1 < args.size()) {
            preview = args[++i];
        } else if (args[i] == "--view" && i + 4 < args.size()) {
            if (!parse_Int(args[i + 1], 0, kBlocks - 1, &view_x) || !parse_Int(args[i + 2], 0, kBlocks - 1, &view_z) ||
                !parse_Int(args[i + 3], 1, 32, &view_blocks))
                return fail("--view wants block x and z (0..127) and 1..32 blocks");
            view = args[i + 4];
            i += 4;
        } else {
            return fail("unknown option " + args[i]);
        }
    }
    RegionSource src;
    std::string error;
    if (!source_Read(args[0], &src, &error)) return fail(error);
    // At least one REF file is required because choices[0] later decides the water map, the
    // sea-level heights and both views.
    if (src.refs.empty()) return fail(args[0] + ": names no REF file");
    if (src.entries.empty()) return fail(args[0] + ": names no palette entries for the textures");

    app_InitToolServices(64u << 20);
    pal_ClearImagePalette();
    Palette256 pal;
    if (!read_Palette(args[1], pal.rgb)) return fail("cannot read the palette picture " + args[1]);
    // Ranges are inclusive. Entries named twice are simply added twice; the search for the nearest
    // colour gives the same answer either way.
    for (auto [first, last] : src.entries)
        for (int e = first; e <= last; e++) pal.terrain_entries.push_back((uint8_t)e);
    // Must come after the terrain entries are filled in: the lookup cube is built from them once
    // and doesn't follow later changes.
    palette_Prepare(&pal);

    Land land;
    land_Make(src, &land);
    // The maker holds plain pointers to the land and the palette, so both must outlive its use in
    // tiles_Make.
    TileMaker maker{&land, &pal, src.seed, src.max_tiles};
    TileSet set;
    std::vector<RefChoice> choices;
    std::string report;
    tiles_Make(maker, src.refs, &set, &choices, &report);
    std::vector<uint8_t> water;
    // This must run before the heights are rounded and shaded below, as it also lowers land.height
    // to 0 wherever the chosen tiles show sea. Run later, the depth and shadow pictures would keep
    // the old shoreline.
    tiles_MarkWater(set, choices[0], &land, &water);

    std::vector<uint8_t> heights((size_t)kMap * kMap);
    // One step of the picture is 4 units: a height of 640 becomes 160. Anything above 1020 is held
    // at 255 rather than wrapping round to low ground.
    for (size_t i = 0; i < heights.size(); i++) heights[i] = (uint8_t)std::clamp(std::lround(land.height[i] / 4.0f), 0L, 255L);
    std::vector<uint8_t> shadow = shadow_Map(heights);

    uint8_t greys[768];
    // A plain grey ramp, so a pixel's index and its brightness are the same number when the
    // picture is opened.
    for (int i = 0; i < 256; i++) greys[i * 3] = greys[i * 3 + 1] = greys[i * 3 + 2] = (uint8_t)i;
    const std::string dir = args[2] + "/";
    const int r = src.region;
    // The writes run in this order and stop at the first that fails; files already written are
    // left in place.
    if (!write_Pcx(dir + file_Name("depth%02d.pcx", r), heights.data(), kMap, kMap, greys) ||
        !write_File(dir + file_Name("water%02d.bmp", r), water_Bmp(water)) ||
        !write_Pcx(dir + file_Name("shadow%02d.pcx", r), shadow.data(), kMap, kMap, greys) ||
        !write_File(dir + file_Name("bin%02d.bin", r), depth_Tiles(set, pal.rgb)))
        return fail("cannot write the terrain files in " + args[2]);
    // tiles_Make returns one choice per REF statement in the same order, so index i pairs a name
    // with its tiles.
    for (size_t i = 0; i < src.refs.size(); i++)
        if (!write_File(dir + src.refs[i].name, ref_File(choices[i]))) return fail("cannot write " + dir + src.refs[i].name);
    if (!preview.empty() && !write_View(preview, 0, 0, kBlocks, 8, set, choices[0], shadow, pal.rgb))
        return fail("cannot write " + preview);
    if (!view.empty() && !write_View(view, (int)view_x, (int)view_z, (int)view_blocks, 64, set, choices[0], shadow, pal.rgb))
        return fail("cannot write " + view);

    // A set bit is a land tile, so counting the bits of the water map gives the land area, out of
    // 262144.
    uint32_t land_tiles = 0;
    for (uint8_t b : water)
        for (int k = 0; k < 8; k++) land_tiles += (b >> k) & 1;
    std::printf("region %d: %s; %u of %u tiles land\n", r, report.c_str(), land_tiles, kMap * kMap);
    // A tile is 1 << 23 in world coordinates, so tile 2 prints as 0x01000000. The sums are
    // unsigned 32-bit: a strip ending at tile 512 prints an end of 0x00000000, the same place as
    // tile 0.
    for (const StripSpec& s : src.strips)
        std::printf("strip: tiles x %d..%d, z %d..%d at height %g (world x 0x%08x..0x%08x, z 0x%08x..0x%08x)\n", s.x,
                    s.x + s.width, s.z, s.z + s.length, (double)s.height, (uint32_t)s.x << 23,
                    (uint32_t)(s.x + s.width) << 23, (uint32_t)s.z << 23, (uint32_t)(s.z + s.length) << 23);
    return 0;
}

int sky_Main(const std::vector<std::string>& args) {
    long seed = 0;
    if (args.size() != 3 || !parse_Int(args[0], 0, 0x7fffffff, &seed)) return fail("usage: terrgen sky SEED PALETTE.pcx OUT.pcx");
    app_InitToolServices(16u << 20);
    pal_ClearImagePalette();
    uint8_t palette[768];
    // The sky's texels are indexes only; the palette picture supplies the colours saved along with
    // them.
    if (!read_Palette(args[1], palette)) return fail("cannot read the palette picture " + args[1]);
    std::vector<uint8_t> texels = sky_Make((uint32_t)seed);
    if (!write_Pcx(args[2], texels.data(), 256, 256, palette)) return fail("cannot write " + args[2]);
    return 0;
}

int netbusy_Main(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail("usage: terrgen netbusy OUT.pcx");
    app_InitToolServices(16u << 20);
    pal_ClearImagePalette();
    int w = 0, h = 0;
    uint8_t palette[768];
    // The icon brings its own size and palette, so this mode needs no palette picture.
    std::vector<uint8_t> pixels = netbusy_Make(&w, &h, palette);
    if (!write_Pcx(args[0], pixels.data(), w, h, palette)) return fail("cannot write " + args[0]);
    return 0;
}

}  // namespace

bool source_Read(const std::string& path, RegionSource* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    // Statements are gathered in a local copy that starts from the defaults, and *out is assigned
    // only after the last line has passed. A source with an error leaves the caller's data alone.
    RegionSource src;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        // Without a '#', find returns npos and substr keeps the whole line. A line that is only a
        // comment has no words left and is skipped, but still counts in the line number.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        auto bad = [&](const std::string& what) {
            *error = path + " line " + std::to_string(number) + ": " + what;
            return false;
        };
        const std::string& key = w[0];
        long n = 0;
        // The number of words is part of each match, so a known statement with too few or too many
        // values falls through to "unknown statement". When a single-value statement is repeated,
        // the last one wins; entries, strip and ref add up instead.
        if (key == "region" && w.size() == 2) {
            if (!parse_Int(w[1], 1, 99, &n)) return bad("region must be 1..99");
            src.region = (int)n;
        } else if (key == "seed" && w.size() == 2) {
            if (!parse_Int(w[1], 0, 0x7fffffff, &n)) return bad("bad seed");
            src.seed = (uint32_t)n;
        } else if (key == "coast" && w.size() == 3) {
            if (!parse_Float(w[1], 0, kMap, &src.coast_west) || !parse_Float(w[2], 0, kMap, &src.coast_east) ||
                src.coast_east <= src.coast_west + 64)
                return bad("coast wants west and east x, 0..512, at least 64 apart");
        } else if (key == "ridge" && w.size() == 4) {
            if (!parse_Float(w[1], 0, kMap, &src.ridge_x) || !parse_Float(w[2], 4, 256, &src.ridge_width) ||
                !parse_Float(w[3], 0, 1020, &src.ridge_height))
                return bad("ridge wants x (0..512), half width (4..256) and height (0..1020)");
        } else if (key == "hills" && w.size() == 2) {
            if (!parse_Float(w[1], 0, 400, &src.hills)) return bad("hills must be 0..400");
        } else if (key == "rivers" && w.size() == 2) {
            if (!parse_Int(w[1], 0, 16, &n)) return bad("rivers must be 0..16");
            src.rivers = (int)n;
        } else if (key == "snow" && w.size() == 2) {
            if (!parse_Float(w[1], 0, 2000, &src.snow_line)) return bad("snow must be 0..2000");
        } else if (key == "tiles" && w.size() == 2) {
            // The upper limit keeps tile numbers 0..255 within the byte a REF file has for them.
            // The lower one leaves room for the six river shapes that tiles_Make keeps whatever
            // the budget.
            if (!parse_Int(w[1], 8, 256, &n)) return bad("tiles must be 8..256");
            src.max_tiles = (int)n;
        } else if (key == "entries" && w.size() >= 2) {
            // The second number is read with the first as its lower limit, so "40-30" is refused.
            // Entry 0 can't be named.
            for (size_t i = 1; i < w.size(); i++) {
                size_t dash = w[i].find('-');
                long first = 0, last = 0;
                if (dash == std::string::npos || !parse_Int(w[i].substr(0, dash), 1, 255, &first) ||
                    !parse_Int(w[i].substr(dash + 1), first, 255, &last))
                    return bad("entries wants ranges FIRST-LAST within 1..255");
                src.entries.push_back({(int)first, (int)last});
            }
        } else if (key == "strip" && w.size() == 6) {
            StripSpec s;
            long x, z, len, wid;
            // The height must be a multiple of 4 because the depth picture stores quarters: 8
            // units is exactly 2, while 10 could not be stored.
            if (!parse_Int(w[1], 0, kMap - 1, &x) || !parse_Int(w[2], 0, kMap - 1, &z) || !parse_Int(w[3], 1, 64, &len) ||
                !parse_Int(w[4], 1, 16, &wid) || !parse_Float(w[5], 0, 1020, &s.height) || std::fmod(s.height, 4.0f) != 0)
                return bad("strip wants x, z (0..511), length (1..64), width (1..16) and a height that is a multiple of 4");
            s.x = (int)x;
            s.z = (int)z;
            s.length = (int)len;
            s.width = (int)wid;
            src.strips.push_back(s);
        } else if (key == "ref" && w.size() == 3) {
            // The name is appended to the output directory, so one with a '/' is refused.
            if (!parse_Int(w[2], 0, 0x7fffffff, &n) || w[1].find('/') != std::string::npos || w[1].size() > 15)
                return bad("ref wants a plain file name (at most 15 characters) and a seed");
            src.refs.push_back({w[1], (uint32_t)n});
        } else {
            return bad("unknown statement " + key);
        }
    }
    *out = src;
    return true;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return fail("usage: terrgen region|sky|netbusy ...");
    std::string mode = args[0];
    // The mode is removed, so each of the three functions below finds its own first argument at
    // args[0].
    args.erase(args.begin());
    if (mode == "region") return region_Main(args);
    if (mode == "sky") return sky_Main(args);
    if (mode == "netbusy") return netbusy_Main(args);
    return fail("unknown mode " + mode + " (region, sky or netbusy)");
}
