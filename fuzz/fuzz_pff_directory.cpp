// The archive reader on hostile archive files: open, look members up and
// load each of them whole.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"

namespace {
// Supplies the one scratch path to which each input is written, then opened as an archive whose
// members are looked up, loaded, and read in part. The memory arenas and file layer are set up
// once, before the first open.
std::string path() {
    static std::string p = plat_MakeTempDir("fuzz_pff") + "/input.pff";
    return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        SysMgr.main_arena_size = 1 << 22;
        SysMgr.system_arena_size = 1 << 20;
        mem_Init();
        mem_InitSystem();
        file_Init();
        return true;
    }();
    (void)ready;
    std::FILE* f = std::fopen(path().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    plat_ClearMessageBoxLog();
    PffArchive* a = pff_Open(path().c_str());
    if (!a) return 0;
    // Stops at 64 entries, so a huge count in the header cannot stall a run.
    for (uint32_t i = 0; i < a->header.entry_count && i < 64; i++) {
        // The directory name may fill all 16 bytes; the seventeenth stays zero and ends the
        // string.
        char name[17] = {};
        for (int k = 0; k < 16; k++) name[k] = a->directory[i].name[k];
        if (uint8_t* b = pff_RawLoadFile(name, a)) mem_Free(b);
        uint8_t block[32];
        pff_RawLoadBlock(name, block, 4, 8, a);
        pff_Seek(-768, 2, a);
        pff_Read(block, sizeof block, a);
    }
    pff_Exists("MAINMNU.PCX", a);
    pff_Close(a);
    return 0;
}
