// The start-up road of the test harness: GYRFIN_MISSION names a mission
// that the program flies at once, through the loading screen, as a
// single-player game; leaving the game quits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/display/display.h"
#include "engine/files/cfg.h"
#include "engine/files/file.h"
#include "engine/input/key.h"
#include "engine/net/net.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/loading.h"
#include "frontend/mainmenu.h"
#include "frontend/menu.h"
#include "frontend/pilot.h"
#include "platform/platform.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "sim/server.h"
#include "sim/trace.h"

namespace {

constexpr uint32_t kMissionNameMax = 15;

// Ends the program after a message, the way a fatal stop does, with the
// exit code given.
[[noreturn]] void menu_ExitWithMessage(const char* text, const char* caption, int code) {
    plat_MessageBox(SysMgr.main_window, text, caption);
    if (SysMgr.main_window) plat_DestroyWindow(SysMgr.main_window);
    sys_StopTimer();
    plat_Shutdown();
    std::exit(code);
}

// A mission name is a plain file name without extension.
bool menu_IsMissionName(const char* name) {
    size_t n = std::strlen(name);
    if (n == 0 || n > kMissionNameMax) return false;
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

void menu_SetMission(const char* name) {
    std::memset(LevelSelect.orf_name, 0, sizeof LevelSelect.orf_name);
    std::strncpy(LevelSelect.orf_name, name, sizeof LevelSelect.orf_name - 1);
}

// No briefing is flown through on this road: the aircraft carries the
// mission's own default loadout, as the briefing would give it.
void menu_TakeDefaultLoadout(const char* name) {
    char file[32];
    std::snprintf(file, sizeof file, "%.15s.ORF", name);
    uint8_t header[MISSION_HEADER_SIZE] = {};
    // Mission files lie loose in the game folder, beside the archive.
    const int disk_first = file_SetDiskFirst(1);
    const int32_t got = file_RawLoadBlockEx(file, header, 0, (int32_t)sizeof header);
    file_SetDiskFirst(disk_first);
    if (got != (int32_t)sizeof header) return;
    for (uint32_t k = 0; k < 3; k++) Pilot.loadout[k] = header[MHDR_LOADOUT + k];
}

void menu_ClearFrame() {
    uint8_t* frame = display_Lock();
    if (frame) std::memset(frame, 0, (size_t)Display.width * Display.height);
    display_Unlock();
    display_Present();
}

// What the game returns to: until there are screens to go back to, the
// program quits (the runner's quit, as the main menu's quit button does).
void quit_Enter() {
    ModuleRunner.quit = 1;
    ModuleRunner.next = nullptr;
}
uint32_t quit_Update() { return 1; }
void quit_Draw() { menu_ClearFrame(); }
const ModuleRecord kQuitModule = {quit_Enter, quit_Update, quit_Draw, nullptr, 0};

}  // namespace

uint32_t menu_StartNamedMission() {
    const char* mission = std::getenv("GYRFIN_MISSION");
    if (!mission || !*mission) return 0;
    if (!menu_IsMissionName(mission)) {
        char text[96];
        std::snprintf(text, sizeof text, "not a mission name: %.32s", mission);
        menu_ExitWithMessage(text, "GYRFIN_MISSION", 1);
    }
    Trace_Open();
    LevelSelect = LevelSelectRecord{};
    menu_SetMission(mission);
    menu_TakeDefaultLoadout(mission);
    GameMode = GameModeFlags{1, 1, 1, 0, 1, 0};
    Server_InstallNetCallbacks();
    // No pilot flies here, so there is no first campaign movie to show.
    Pilot.intro_seen = 1;
    ModuleRunner.game_module = &LocalGameModule;
    ModuleRunner.return_to = &kQuitModule;
    ModuleRunner.next = &LoadingModule;
    return 1;
}

