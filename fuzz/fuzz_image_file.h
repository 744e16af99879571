// Shared by the picture fuzz targets: the input, behind a fixed start, is
// written to a scratch file and loaded through the picture loader.
#pragma once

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

inline void fuzz_LoadAsPicture(const char* name, const std::string& start, const uint8_t* data, size_t size) {
    static std::string dir = plat_MakeTempDir("gyrfin-fuzz");
    static bool started = [] {
        mem_Init();
        file_Init();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)started;
    std::string path = dir + "/" + name;
    std::string bytes = start;
    bytes.append((const char*)data, size);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    if (uint8_t* p = pcx_LoadImage(path.c_str())) mem_Free(p);
}
