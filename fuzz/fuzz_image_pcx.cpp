// The picture loader on arbitrary bytes given as a PCX file (the probe,
// the header checks, the run-length decoder and the palette read).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/display/image.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir = plat_MakeTempDir("gyrfin-fuzz");
    static std::string path = dir + "/in.pcx";
    static bool started = [] {
        mem_Init();
        file_Init();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)started;
    // A PCX file always starts with its identification: give every input one.
    std::string bytes("\x0A\x05\x01\x08", 4);
    bytes.append((const char*)data, size);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    if (uint8_t* p = pcx_LoadImage(path.c_str())) mem_Free(p);
    // The decoder alone, on the same bytes.
    uint8_t out[4096];
    pcx_UnpackRle(data, (uint32_t)size, out, sizeof out);
    return 0;
}
