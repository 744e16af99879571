// The REF file loader on arbitrary bytes: the size and the checks of every
// tile number and orientation, then every block's look-up. The first byte
// is the number of depth tiles taken to be loaded; the file is read into
// an arena of its own size, so that a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir = plat_MakeTempDir("gyrfin-fuzz");
    static bool started = [] {
        file_Init();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)started;
    if (size < 1 || size > (1u << 20)) return 0;
    std::string path = dir + "/in.ref";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    uint32_t n = (uint32_t)(size - 1);
    SysMgr.main_arena_size = 32 + (n ? n : 1);
    if (mem_Init() != 0) return 0;
    Terrain_Clear();
    Terrain.tile_count = data[0];
    if (terrain_LoadRef(path.c_str())) {
        volatile uint32_t sum = 0;
        for (uint32_t bz = 0; bz < TERRAIN_BLOCKS; bz++)
            for (uint32_t bx = 0; bx < TERRAIN_BLOCKS; bx++) {
                uint32_t t = Terrain_BlockTile(bx, bz), o = Terrain_BlockOrientation(bx, bz);
                if ((data[0] && t >= data[0]) || o >= TERRAIN_ORIENTATIONS) std::abort();  // let through unchecked
                sum = sum + Terrain_Orientations[o].u[15][3];
            }
    }
    Terrain_Clear();
    return 0;
}
