/*
 * Opens and closes a game window on the headless platform, with the clock started separately by
 * the tests that need it.
 */
#include "tests/support/headless.h"

#include <gtest/gtest.h>

#include "engine/system/app.h"

bool test_OpenGameWindow(const std::string& script) {
    PlatOptions o;
    o.headless = true;
    o.fast_clock = true;
    if (!plat_InitWith(o, script)) {
        ADD_FAILURE() << plat_LastError();
        return false;
    }
    EXPECT_EQ(sys_RegisterClass(1), 1);
    // Clearing resets the whole record, so timer_wanted is set after it.
    SysMgr = SystemRecord{};
    SysMgr.timer_wanted = 1;
    app_SetIdentity();
    if (!sys_CreateWindow(1, SW_SHOWNORMAL)) {
        ADD_FAILURE() << "no window: " << plat_LastError();
        return false;
    }
    sys_InitTiming();
    return true;
}

void test_StartClock() { sys_StartTimer(SysMgr.main_window); }

void test_Close() {
    // The timer was started on the main window, so it stops before that window goes.
    sys_StopTimer();
    SysMgr.shutdown_hook = nullptr;
    if (SysMgr.main_window) plat_DestroyWindow(SysMgr.main_window);
    plat_Shutdown();
}
