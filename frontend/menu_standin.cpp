// Stand-in for the front end until its screens exist: a first module that
// clears the frame and leaves the game on Escape.
#include <cstring>

#include "engine/display/display.h"
#include "engine/input/key.h"
#include "frontend/menu.h"
#include "platform/platform.h"

uint32_t menu_leave_now = 0;

namespace {
int32_t g_menu_mode = 0;
uint32_t g_menu_mode_reset = 0;

uint32_t standin_Update() {
    while (uint32_t e = key_GetEvent()) {
        if ((e & 0xFF) == VK_ESCAPE) {
            ModuleRunner.quit = 1;
            ModuleRunner.next = nullptr;
            return 1;
        }
    }
    return 0;
}

void standin_Draw() {
    uint8_t* frame = display_Lock();
    if (frame) std::memset(frame, 0, (size_t)Display.width * Display.height);
    display_Unlock();
    display_Present();
}
}  // namespace

const ModuleRecord MainMenuModule = {nullptr, standin_Update, standin_Draw, nullptr, 0};
const ModuleRecord LaunchModule = {nullptr, standin_Update, standin_Draw, nullptr, 0};

void menu_ForceModeReset() {
    g_menu_mode = -1;
    g_menu_mode_reset = 1;
    (void)g_menu_mode;
    (void)g_menu_mode_reset;
}

void util_NoAction() {}
