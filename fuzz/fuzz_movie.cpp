// The movie reader on arbitrary bytes given as a ".kdv" file: chunk
// buffering, header, palette, sound and frame chunks, through every frame
// to the end, on the headless screen; then the frame decoder alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/movie.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir = plat_MakeTempDir("gyrfin-fuzz");
    static std::string path = dir + "/in.kdv";
    static bool started = [] {
        PlatOptions o;
        o.headless = true;
        o.fast_clock = true;
        plat_InitWith(o);
        sys_RegisterClass(1);
        SysMgr = SystemRecord{};
        app_SetArenaSizes();
        app_SetIdentity();
        sys_CreateWindow(1, SW_HIDE);
        sys_InitTiming();  // no timer: frames are shown as soon as decoded
        app_InitMemory();
        display_Init();
        display_SetModeWindowedEx(640, 480, 1, 640, 544);
        file_Init();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)started;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    Anim_Open(path.c_str());
    for (int frames = 0; !AnimPlayer.failed && frames < 256; frames++)
        if (!Anim_PlayFrame()) break;
    Anim_Close();
    // The decoder alone over a small frame, on the same bytes.
    std::vector<uint8_t> frame(64 * 16, 1);
    Anim_DecodeFrame(data, (uint32_t)size, frame.data(), 64, 16);
    return 0;
}
