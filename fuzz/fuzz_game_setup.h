// What the two game-packet fuzz targets share: a headless platform with
// the game's arenas, made once per process.
#pragma once

#include "engine/system/app.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"

inline bool fuzz_OpenGame() {
    PlatOptions o;
    o.headless = true;
    o.fast_clock = true;
    if (!plat_InitWith(o, "")) return false;
    sys_RegisterClass(1);
    SysMgr = SystemRecord{};
    app_SetIdentity();
    if (!sys_CreateWindow(1, SW_SHOWNORMAL)) return false;
    app_SetArenaSizes();
    app_InitMemory();
    return true;
}
