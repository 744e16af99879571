// The game's loader of configuration files: through the file layer, into
// the system arena's "config file buffer", upper-cased.
#include <cstdint>

#include "engine/files/cfg.h"
#include "engine/files/cfg_local.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"

namespace {
void sys_release(void* p) { mem_SysFree(p); }
}  // namespace

int cfg_Open(const char* name) {
    if (!file_ExistsEx(name)) return 0;
    int32_t size = file_RawLoaderEx(name, nullptr);
    if (size < 0) return 0;
    char* buffer = (char*)mem_SysAllocNamed((uint32_t)size, "config file buffer");
    if (!buffer) return 0;
    if (file_RawLoaderEx(name, buffer) != size) {
        mem_SysFree(buffer);
        return 0;
    }
    cfg_Attach(buffer, (uint32_t)size, true, sys_release);
    return 1;
}
