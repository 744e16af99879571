// Start-up to the first frame of the main menu: the menu kit's first
// entry, the mission catalogue, the main menu's art and buttons and its
// first drawn frame, on the headless platform's fast clock. The intro is
// skipped: the benchmark runs in a folder linked to the game folder's
// files but its movies. The catalogue is built
// once per run, so only the first iteration pays for it; the catalogue
// has its own benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/display/display.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/input/key.h"
#include "engine/input/mouse.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "platform/plat_display.h"
#include "platform/platform.h"

#include <unistd.h>

namespace {

struct StartupBenchRecord {
    bool open = false, failed = false;
};
StartupBenchRecord g_startup;

std::filesystem::path g_folder;
void startup_RemoveFolder() {
    std::error_code ec;
    if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ec);
}

// A game folder without movies, made the current folder; it goes when the
// program ends.
bool startup_EnterFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec) / ("gyrfin_startup_bench_" + std::to_string(getpid()));
    g_folder = dir;
    std::atexit(startup_RemoveFolder);
    fs::remove_all(dir, ec);
    if (!fs::create_directories(dir, ec)) return false;
    for (const auto& e : fs::directory_iterator(GYRFIN_GAME_DIR, ec)) {
        if (e.path().extension() == ".kdv") continue;
        fs::create_symlink(e.path(), dir / e.path().filename(), ec);
    }
    fs::current_path(dir, ec);
    return !ec;
}

bool startup_Open() {
    StartupBenchRecord& b = g_startup;
    if (b.open) return !b.failed;
    b.open = true;
    if (!startup_EnterFolder()) return !(b.failed = true);
    PlatOptions o;
    o.headless = true;
    o.fast_clock = true;
    if (!plat_InitWith(o)) return !(b.failed = true);
    sys_RegisterClass(1);
    SysMgr = SystemRecord{};
    SysMgr.timer_wanted = 1;
    app_SetIdentity();
    if (!sys_CreateWindow(1, SW_SHOWNORMAL)) return !(b.failed = true);
    sys_InitTiming();
    sys_StartTimer(SysMgr.main_window);
    plat_ScreenSetModes({{640, 480, false}});
    app_InitToolServices(24u << 20);
    file_SetErrorBoxes(0);
    PffArchive* archive = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
    if (!archive) return !(b.failed = true);
    file_SetArchive(archive);
    file_SetDiskFirst(1);  // the banks, songs and palettes lie beside the archive
    display_Init();
    display_SetPageFlipping(0);
    pal_ClearImagePalette();
    pal_Init();
    key_Init();
    mouse_Init();
    Settings.full_screen = 1;
    Settings.menus_in_window = 0;
    Settings.music_on = 0;
    return true;
}

void BM_StartupToFirstMainMenuFrame(benchmark::State& state) {
    if (!startup_Open()) {
        state.SkipWithError("no headless window or no game archive");
        return;
    }
    for (auto _ : state) {
        menu_ForceModeReset();
        ModuleRunner = ModuleRunnerState{};
        MainMenuModule.enter();
        MainMenuModule.draw();
        benchmark::DoNotOptimize(Viewport.frame);
        state.PauseTiming();
        // Back to a program that has just started: no menu layer at all.
        MainMenuModule.leave();
        hotspot_Detach();
        menu_ReleaseKit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToFirstMainMenuFrame)->Unit(benchmark::kMillisecond);

}  // namespace
