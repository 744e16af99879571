// The system manager: the game's main window, its window procedure, the
// periodic game clock, the message pump and the hooks the rest of the game
// installs.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

using SysHook = void (*)();
using SysUserMessageHook = int32_t (*)(uint32_t wParam, uint32_t lParam, int32_t* result);

struct SystemRecord {
    const char* app_name;
    const char* version;
    uint32_t timer_period;
    uint32_t timer_wanted;
    uint32_t main_arena_size;
    uint32_t scratch_arena_size;
    uint32_t system_arena_size;
    PlatHandle main_window;
    uint32_t instance;
    uint32_t active;
    uint32_t capture_wanted;
    uint32_t captured;
    int32_t window_rect[4];
    uint32_t cpu_class;
    uint32_t has_fpu;
    uint32_t has_mmx;
    uint32_t wait_key_on_crash;
    uint32_t block_task_switch;
    uint32_t block_minimize;
    uint32_t block_screen_saver;
    uint32_t run_clock_inactive;
    uint32_t dump_enabled;
    const char* dump_file_name;
    uint32_t dump_stack_dwords;
    uint32_t quit;
    SysHook shutdown_hook;
    SysHook exception_hook;
    SysUserMessageHook wm_user_hook;
};

// The game clock. tick_count and clock_120hz have a writer on the timer
// thread and readers on the main thread: they are atomic words.
struct SystemTimer {
    uint32_t timer_id;
    uint32_t resolution;
    std::atomic<uint32_t> tick_count;
    std::atomic<uint32_t> tick_step;
    std::atomic<uint32_t> clock_120hz;
    uint32_t clock_fraction;
    uint32_t increment_high;
    uint32_t increment_low;
    uint32_t start_time;
    uint32_t running;
};

extern SystemRecord SysMgr;
extern SystemTimer SysTimer;
extern uint32_t sys_minimize_when_inactive;

// The window class name of the game.
extern const char* const sys_class_name;

// Window and messages
int sys_RegisterClass(uint32_t instance);
int sys_CreateWindow(uint32_t instance, int32_t show_cmd);
int32_t sys_WindowProc(const PlatMsg& msg);
int sys_FilterSysCommand(uint32_t command);
int sys_PumpMessages();
// Waits for the next timer event (or a message) when none has come since the
// last call: loops that wait for time to pass call it after the pump, so an
// idle game does not spin a core.
void sys_IdleWait();
SysUserMessageHook sys_SetUserMessageHook(SysUserMessageHook hook);
void sys_SetShutdownHook(SysHook routine);
void sys_SetExceptionHook(SysHook routine);
void sys_CallExceptionHook();
void sys_Shutdown();
[[noreturn]] void sys_FatalExit();
void sys_CaptureMouse();
void sys_ReleaseMouse();
// Posts a routine to run with arg on the main thread at the next pump.
bool sys_PostToMainThread(PlatRoutine routine, uintptr_t arg);

// Timer
void sys_InitTiming();
void sys_StartTimer(PlatHandle window);
void sys_StopTimer();
void sys_TimerTick(uint32_t timer_id, uintptr_t user);
void sys_SetRunWhileInactive(uint32_t flag);

// Crash-dump settings
void sys_SetDumpFileName(const char* name);
void sys_SetDumpStackLength(uint32_t count);
void sys_SetDumpEnabled(uint32_t flag);
