// inputlog: prints what the game receives from the keyboard, the mouse and
// the joystick, for checking devices. It opens the game's window through
// the platform with the game's own window procedure, so every key event,
// character and mouse event arrives exactly as it does in the game.
//
//   inputlog [--ticks N]     stop after N ticks of 25 ms (default: when the window closes)
//
// Each line is one thing received:
//   key vk=0x41 flags=0x400 code=0x441 char=0x01
//   mouse left-down x=320 y=240 buttons=0x01
//   joy x=0 y=-1024 z=0 r=0 buttons=0x10
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/input/joy.h"
#include "engine/input/key.h"
#include "engine/input/mouse.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_input.h"
#include "platform/platform.h"

namespace {

const char* event_name(uint32_t event) {
    switch (event) {
    case MOUSE_EVENT_MOVE: return "move";
    case MOUSE_EVENT_LEFT_DOWN: return "left-down";
    case MOUSE_EVENT_LEFT_UP: return "left-up";
    case MOUSE_EVENT_RIGHT_DOWN: return "right-down";
    case MOUSE_EVENT_RIGHT_UP: return "right-up";
    default: return "?";
    }
}

void print_mouse(uint32_t event, uint32_t buttons) {
    // Signed, as the menus read the position.
    std::printf("mouse %s x=%d y=%d buttons=0x%02x\n", event_name(event), (int)(int16_t)Mouse.x,
                (int)(int16_t)Mouse.y, buttons);
}

void print_key(KeyEvent e) {
    uint32_t c = key_EventChar(e);
    std::printf("key vk=0x%02x flags=0x%03x code=0x%03x", key_EventVirtualKey(e), key_EventFlags(e), key_EventCode(e));
    if (c) {
        std::printf(" char=0x%02x", c);
        if (c >= 0x20 && c < 0x7F) std::printf(" '%c'", (char)c);
    }
    std::printf("\n");
}

struct JoyReading {
    int32_t x, y, z, r;
    uint32_t buttons;
    bool operator==(const JoyReading&) const = default;
};

void present_blank() {
    static std::vector<uint8_t> frame(640 * 480, 0);
    static uint8_t palette[768] = {};
    plat_PresentFrame(SysMgr.main_window, frame.data(), 640, 480, 640, palette);
}

}  // namespace

int main(int argc, char** argv) {
    long tick_limit = -1;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--ticks") == 0 && i + 1 < argc) {
            char* end = nullptr;
            tick_limit = std::strtol(argv[++i], &end, 10);
            if (!end || *end || tick_limit < 0) {
                std::fprintf(stderr, "inputlog: --ticks needs a number of ticks\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: inputlog [--ticks N]\n");
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!plat_Init()) {
        std::fprintf(stderr, "inputlog: %s\n", plat_LastError().c_str());
        return 1;
    }
    if (!sys_RegisterClass(1)) {
        std::fprintf(stderr, "inputlog: cannot register the window class\n");
        plat_Shutdown();
        return 1;
    }
    SysMgr = SystemRecord{};
    SysMgr.app_name = "gyrfin";
    SysMgr.version = "input log";
    SysMgr.timer_period = 25;
    SysMgr.timer_wanted = 1;
    if (!sys_CreateWindow(1, SW_SHOWNORMAL)) {
        std::fprintf(stderr, "inputlog: cannot open the window: %s\n", plat_LastError().c_str());
        plat_Shutdown();
        return 1;
    }
    sys_InitTiming();
    sys_StartTimer(SysMgr.main_window);
    // As the game starts its input.
    key_Init();
    key_SetNumLock(0);
    joy_InitDefault();
    joy_SetAxes(JOY_AXIS_X | JOY_AXIS_Y | JOY_AXIS_Z | JOY_AXIS_R);
    mouse_SetHandler(print_mouse);
    present_blank();
    if (Joystick.no_joystick) std::printf("joystick: none\n");
    else std::printf("joystick: present, hat %s\n", Joystick.has_pov ? "yes" : "no");

    JoyReading last{};
    uint32_t last_tick = SysTimer.tick_count.load();
    while (SysMgr.main_window && sys_PumpMessages()) {
        while (KeyEvent e = key_GetEvent()) print_key(e);
        uint32_t tick = SysTimer.tick_count.load();
        if (tick == last_tick) {
            sys_IdleWait();
            continue;
        }
        last_tick = tick;
        if (!Joystick.no_joystick) {
            joy_ReadAxes();
            joy_ReadButtons();
            JoyReading now{Joystick.axis_x, Joystick.axis_y, Joystick.axis_z, Joystick.axis_r, Joystick.buttons};
            if (!(now == last))
                std::printf("joy x=%d y=%d z=%d r=%d buttons=0x%02x\n", now.x, now.y, now.z, now.r, now.buttons);
            last = now;
        }
        if (tick % 8 == 0) present_blank();
        if (tick_limit >= 0 && (long)tick >= tick_limit) break;
    }
    sys_StopTimer();
    SysMgr.shutdown_hook = nullptr;
    if (SysMgr.main_window) plat_DestroyWindow(SysMgr.main_window);
    plat_Shutdown();
    return 0;
}
