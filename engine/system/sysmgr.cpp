// The system manager: main window, window procedure, game clock, pump.
#include "engine/system/sysmgr.h"

#include <cstdio>
#include <cstdlib>

#include "engine/display/display.h"
#include "engine/input/key.h"
#include "engine/input/mouse.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "frontend/menu.h"

// Runs the main window, the game clock and the message pump that the rest of the game stands on.
// sys_PumpMessages dispatches queued messages to sys_WindowProc, which passes input to the key and
// mouse code and records focus in SysMgr.active. The timer calls sys_TimerTick on its own thread;
// it advances the counters in SysTimer while the game is active, and the main thread reads them.
// sys_InitTiming has to run before sys_StartTimer, which uses the start time it records.
// Destroying the window leads through sys_Shutdown, which stops the clock and runs the shutdown
// hook.
SystemRecord SysMgr;
SystemTimer SysTimer;
uint32_t sys_minimize_when_inactive = 1;
const char* const sys_class_name = "HXGAMECLASS";

namespace {
// Timer events seen when the idle wait last returned.
uint32_t g_events_at_last_wait = 0;

// The focus and run-while-inactive flags are plain words written on the main thread and read on
// the timer thread, so they are accessed through atomic_ref. Relaxed order is enough, as no other
// data is handed over with them.
uint32_t load_flag(uint32_t& word) { return std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed); }
void store_flag(uint32_t& word, uint32_t v) { std::atomic_ref<uint32_t>(word).store(v, std::memory_order_relaxed); }
}  // namespace

// ---------------------------------------------------------------------------
// Window and messages

int sys_RegisterClass(uint32_t) { return plat_RegisterClass(sys_class_name, sys_WindowProc) != 0 ? 1 : 0; }

int sys_CreateWindow(uint32_t instance, int32_t show_cmd) {
    char title[128] = "";
    if (SysMgr.app_name && SysMgr.version) std::snprintf(title, sizeof title, "%s %s", SysMgr.app_name, SysMgr.version);
    int32_t desk[4];
    plat_GetDesktopRect(desk);
    // Half the desktop less half the window: 1920x1080 gives left 960 - 320 = 640 and top 540 -
    // 240 = 300.
    int32_t left = ((desk[2] - desk[0]) >> 1) - 320;
    int32_t top = ((desk[3] - desk[1]) >> 1) - 240;
    SysMgr.instance = instance;
    // The client area is the full 640x480 the display presents into.
    PlatHandle hwnd = plat_CreateWindow(sys_class_name, title, left, top, 640, 480);
    SysMgr.main_window = hwnd;
    if (!hwnd) return 0;
    plat_GetWindowRect(hwnd, SysMgr.window_rect);
    plat_ShowWindow(hwnd, show_cmd);
    // Sent directly, so the first picture is presented without waiting for the pump.
    plat_SendMessage(hwnd, WM_PAINT, 0, 0);
    return 1;
}

int sys_FilterSysCommand(uint32_t command) {
    // The system uses the low four bits of the command itself, so they are masked off before
    // comparing. A result of 1 makes the window procedure swallow the command.
    switch (command & 0xFFF0) {
    case SC_KEYMENU: return 1;
    case SC_SCREENSAVE: return SysMgr.block_screen_saver ? 1 : 0;
    case SC_MINIMIZE: return SysMgr.block_minimize ? 1 : 0;
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW:
    case SC_TASKLIST: return SysMgr.block_task_switch ? 1 : 0;
    default: return 0;
    }
}

int32_t sys_WindowProc(const PlatMsg& m) {
    switch (m.message) {
    case WM_DESTROY:
        // Runs while main_window still holds the handle, so the shutdown hook can use it.
        sys_Shutdown();
        plat_PostQuitMessage(0);
        SysMgr.main_window = 0;
        return 0;
    case WM_SETFOCUS:
        store_flag(SysMgr.active, 1);
        // Losing the capture clears captured but not capture_wanted, so a wanted capture is taken
        // again when focus returns.
        if (SysMgr.capture_wanted && !SysMgr.captured) sys_CaptureMouse();
        return 0;
    case WM_KILLFOCUS:
        // Releases that happen in another window do not arrive here; without the clearing, a key
        // held at the switch would stay down.
        key_ClearStates();
        store_flag(SysMgr.active, 0);
        return 0;
    case WM_PAINT: display_Present(); return 0;
    case WM_CLOSE:
        // Destroying the window can deactivate the game, and the WM_ACTIVATEAPP branch would then
        // ask a closing window to minimize.
        sys_minimize_when_inactive = 0;
        plat_DestroyWindow(m.hwnd);
        return 0;
    case WM_ACTIVATEAPP:
        if (m.wParam) {
            if (!Display.windowed) plat_SendMessage(m.hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
            midi_Resume();
        } else {
            // The command comes back through WM_SYSCOMMAND, so block_minimize can still refuse it.
            if (!Display.windowed && sys_minimize_when_inactive)
                plat_SendMessage(m.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            midi_Pause();
        }
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP: {
        // For these messages wParam is a hit-test code, not a button mask, so the mask is kept by
        // hand: 1 for left, 2 for right. The default procedure still runs, to keep the title bar
        // working.
        uint32_t bit = (m.message == WM_NCLBUTTONDOWN || m.message == WM_NCLBUTTONUP) ? 1u : 2u;
        if (m.message == WM_NCLBUTTONDOWN || m.message == WM_NCRBUTTONDOWN) Mouse.buttons |= bit;
        else Mouse.buttons &= ~bit;
        mouse_OnMessage(Mouse.buttons, m.lParam, m.message, 0);
        return plat_DefWindowProc(m);
    }
    case WM_KEYDOWN: key_OnKeyDown(m.wParam, m.lParam); return 0;
    case WM_KEYUP: key_OnKeyUp(m.wParam, m.lParam); return 0;
    case WM_CHAR: key_SetEventChar(m.wParam); return 0;
    case WM_SYSKEYDOWN:
        // The game records the key and the system still gets it for its own Alt combinations.
        key_OnKeyDown(m.wParam, m.lParam);
        return plat_DefWindowProc(m);
    case WM_SYSKEYUP:
        key_OnKeyUp(m.wParam, m.lParam);
        return plat_DefWindowProc(m);
    case WM_COMMAND: return 0;
    case WM_SYSCOMMAND:
        if (sys_FilterSysCommand(m.wParam)) return 0;
        return plat_DefWindowProc(m);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: mouse_OnMessage(m.wParam, m.lParam, m.message, 1); return 0;
    case WM_CAPTURECHANGED: SysMgr.captured = 0; return 0;
    case MM_WOM_DONE: audio_OnWaveDone(); return 0;
    case WM_USER:
        if (m.wParam != 0) {
            // Only routines posted from inside this process carry one.
            if (m.routine) m.routine(m.routine_arg);
            return 0;
        }
        if (SysMgr.wm_user_hook) {
            // The result starts as the message number and is returned if the hook answers nonzero
            // without changing it.
            int32_t result = (int32_t)m.message;
            if (SysMgr.wm_user_hook(0, (uint32_t)m.lParam, &result)) return result;
        }
        return 0;
    default: return plat_DefWindowProc(m);
    }
}

int sys_PumpMessages() {
    PlatMsg m;
    while (plat_PeekMessage(&m)) {
        // Returns at once on quit, leaving later messages queued and skipping midi_Idle.
        if (m.message == WM_QUIT) return 0;
        plat_DispatchMessage(m);
    }
    midi_Idle();
    return 1;
}

void sys_IdleWait() {
    // Sleep until the next timer event or message rather than spin, unless
    // one has come since the last wait returned.
    if (SysTimer.running && plat_TimerEventCount() == g_events_at_last_wait) {
        uint32_t period = SysMgr.timer_period ? SysMgr.timer_period : 25;
        plat_WaitEvent(period + 5);
    }
    g_events_at_last_wait = plat_TimerEventCount();
}

bool sys_PostToMainThread(PlatRoutine routine, uintptr_t arg) { return plat_PostRoutine(SysMgr.main_window, routine, arg); }

SysUserMessageHook sys_SetUserMessageHook(SysUserMessageHook hook) {
    // The old hook is returned so that the caller can put it back later.
    SysUserMessageHook old = SysMgr.wm_user_hook;
    SysMgr.wm_user_hook = hook;
    return old;
}

void sys_SetShutdownHook(SysHook routine) { SysMgr.shutdown_hook = routine; }
void sys_SetExceptionHook(SysHook routine) { SysMgr.exception_hook = routine; }

void sys_CallExceptionHook() {
    if (SysMgr.exception_hook) SysMgr.exception_hook();
}

void sys_Shutdown() {
    // The clock stops first, so the hook runs with no more ticks arriving.
    sys_StopTimer();
    if (SysMgr.shutdown_hook) SysMgr.shutdown_hook();
    SysMgr.quit = 1;
    util_NoAction();
}

void sys_FatalExit() {
    if (SysMgr.main_window) plat_DestroyWindow(SysMgr.main_window);
    // No thread of ours may run on while the exit handlers do.
    sys_StopTimer();
    plat_Shutdown();
    std::exit(-1);
}

void sys_CaptureMouse() {
    SysMgr.capture_wanted = 1;
    SysMgr.captured = 1;
    plat_SetCapture(SysMgr.main_window);
}

void sys_ReleaseMouse() {
    SysMgr.capture_wanted = 0;
    SysMgr.captured = 0;
    plat_ReleaseCapture();
}

// ---------------------------------------------------------------------------
// Timer

void sys_InitTiming() {
    SysTimer.timer_id = 0;
    SysTimer.resolution = 0;
    SysTimer.tick_count.store(0);
    SysTimer.tick_step.store(1);
    SysTimer.clock_120hz.store(0);
    SysTimer.clock_fraction = 0;
    SysTimer.increment_high = 0;
    SysTimer.increment_low = 0;
    SysTimer.running = 0;
    // Counts as active from the start, so the clock does not depend on a first focus message.
    store_flag(SysMgr.active, 1);
    mouse_Init();
    SysTimer.start_time = plat_TimeGetTime();
    SysMgr.dump_file_name = nullptr;
    SysMgr.dump_stack_dwords = 64;
    SysMgr.dump_enabled = 1;
    g_events_at_last_wait = plat_TimerEventCount();
}

void sys_StartTimer(PlatHandle) {
    uint32_t min_p = 0, max_p = 0;
    plat_TimerGetDevCaps(&min_p, &max_p);
    // Takes the finest resolution offered, at least 1 ms but not above the device's maximum.
    uint32_t res = min_p > 1 ? min_p : 1;
    if (res >= max_p) res = max_p;
    SysTimer.resolution = res;
    plat_TimeBeginPeriod(res);
    uint32_t period = SysMgr.timer_period;
    if (period) {
        // Counts of a 120 Hz clock per timer period, with 24 fraction bits. A 25 ms period gives
        // exactly 3; 10 ms gives 1.2, so increment_high is 1 and increment_low is 858993408, about
        // 0.2 of 2^32. The product needs 64 bits.
        int64_t q64 = ((int64_t)120 * ((int64_t)1 << 24) * (int64_t)period) / 1000;
        uint32_t q = (uint32_t)q64;
        SysTimer.increment_high = (uint32_t)((int32_t)q >> 24);
        SysTimer.increment_low = q << 8;
    } else {
        SysTimer.increment_high = 0;
        SysTimer.increment_low = 0;
    }
    // The increments and the fraction are plain words used by the timer thread, so they are set
    // before the timer starts.
    SysTimer.clock_120hz.store(0);
    SysTimer.clock_fraction = 0;
    // Without a period the timer still ticks at 25 ms, but the zero increments leave clock_120hz
    // standing.
    SysTimer.timer_id = plat_TimerStart(period ? period : 25, sys_TimerTick, SysTimer.start_time);
    if (!SysTimer.timer_id) {
        // Without the clock no screen would ever move.
        plat_MessageBox(SysMgr.main_window, "Cannot start the game timer.", "SysMgr sys_StartTimer");
        sys_FatalExit();
    }
    SysTimer.running = 1;
}

void sys_StopTimer() {
    // The running flag makes a second call harmless, which matters because several shutdown paths
    // lead here.
    if (SysMgr.timer_wanted && SysTimer.running) {
        plat_TimeEndPeriod(SysTimer.resolution);
        plat_TimerKill(SysTimer.timer_id);
        SysTimer.running = 0;
    }
}

void sys_TimerTick(uint32_t, uintptr_t) {
    // Without focus both clocks stand still, unless sys_SetRunWhileInactive has set its flag.
    if (load_flag(SysMgr.active) || load_flag(SysMgr.run_clock_inactive)) {
        SysTimer.tick_count.fetch_add(SysTimer.tick_step.load(std::memory_order_relaxed));
        uint32_t low = SysTimer.clock_fraction;
        uint32_t sum = low + SysTimer.increment_low;
        // An unsigned sum smaller than its operand has wrapped, which is one whole count. At 10 ms
        // five ticks add up to 256 short of 2^32, so the sixth is the first to carry and adds 2
        // instead of 1.
        uint32_t carry = sum < low ? 1 : 0;
        SysTimer.clock_fraction = sum;
        SysTimer.clock_120hz.fetch_add(SysTimer.increment_high + carry);
    }
}

void sys_SetRunWhileInactive(uint32_t flag) { store_flag(SysMgr.run_clock_inactive, flag); }

// Keeps the pointer, not a copy, so the text must outlive its use.
void sys_SetDumpFileName(const char* name) { SysMgr.dump_file_name = name; }
void sys_SetDumpStackLength(uint32_t count) { SysMgr.dump_stack_dwords = count; }
void sys_SetDumpEnabled(uint32_t flag) { SysMgr.dump_enabled = flag; }
