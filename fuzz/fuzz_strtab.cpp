// The string-table loader on hostile table files, and lookups in what it
// accepts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "engine/files/file.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = plat_MakeTempDir("fuzz_strtab") + "/input.bin";
    static bool ready = [] {
        SysMgr.main_arena_size = 1 << 22;
        mem_Init();
        file_Init();
        return true;
    }();
    (void)ready;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    StringTable* t = StrTab_Load(path.c_str());
    if (!t) return 0;
    // Every text ends inside the file it came from.
    for (uint32_t i = 0; i < StrTab_Count(t) && i < 256; i++)
        if (std::strlen(StrTab_GetEntry(t, (int32_t)i)->text) >= size) __builtin_trap();
    StrTab_FindEntry(t, "MEDALS", "MD_BOX1_UL");
    StrTab_FindEntry(t, "MISS 1 HEADERS", "TITLE");
    StrTab_FindEntry(t, "", "");
    mem_Free(t);
    return 0;
}
