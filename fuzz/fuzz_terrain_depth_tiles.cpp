// The depth-tile preparation on arbitrary bytes given as the "DEPTH TILES"
// block: its checks, the halving at low detail and the remap. The block is
// made the last bytes of an arena of its own size, so that any read or
// write past it leaves the heap allocation and is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/display/pal.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "render/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the texture detail: odd halves the tiles.
    if (size < 1 || size > (64u << 20)) return 0;
    Settings.texture_detail = data[0] & 1 ? 0 : 2;
    uint32_t n = (uint32_t)(size - 1);
    // The base block's header, then this block's header and its bytes.
    SysMgr.main_arena_size = 32 + (n ? n : 1);
    if (mem_Init() != 0) return 0;
    pal_Init();
    uint8_t* block = (uint8_t*)mem_Alloc(n ? n : 1, 4, 0, "DEPTH TILES");
    if (!block) return 0;
    std::memcpy(block, data + 1, n);
    Terrain_Clear();
    Terrain.depth_tiles = block;
    Terrain.depth_tiles_size = n;
    Terrain_PrepareDepthTiles();
    if (Terrain.depth_tiles) {
        // Everything the renderer reads of a tile it was given.
        uint32_t tile = 1u << (2 * Terrain.tile_log2);
        volatile uint32_t sum = 0;
        for (uint32_t t = 0; t < Terrain.tile_count; t++) {
            const uint8_t* p = Terrain_TilePixels(t);
            sum = sum + p[0] + p[tile - 1] + Terrain.tile_colours[t * 32 + 31];
        }
        sum = sum + Terrain.palette[1023];
    }
    Terrain_Clear();
    return 0;
}
