// The system manager: game clock, system-command filter, WM_USER routines
// and hooks, the quit message.
#include <gtest/gtest.h>

#include <thread>

#include "engine/system/sysmgr.h"
#include "tests/support/headless.h"

namespace {

// Each TEST_F runs with a headless game window open, so SysMgr.main_window is a live handle and
// messages can be sent to it. SysMgr and SysTimer are globals shared by the tests. The plain TEST
// cases have no such window and put back by hand what they change.
class SysMgrTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test_OpenGameWindow()); }
    void TearDown() override { test_Close(); }
};

TEST_F(SysMgrTest, ClockRisesThreeUnitsPerTick) {
    // The period is set before the clock starts because the increment is worked out from it at the
    // start: 25 ms x 120 / 1000 = 3 whole units and no fraction.
    SysMgr.timer_period = 25;
    test_StartClock();
    EXPECT_EQ(SysTimer.increment_high, 3u);
    EXPECT_EQ(SysTimer.increment_low, 0u);
    // 1000 ms at 25 ms a tick is 40 ticks, and 40 x 3 units is 120, one second of the 120 Hz
    // clock.
    plat_AdvanceClock(25 * 40);
    EXPECT_EQ(SysTimer.tick_count.load(), 40u);
    EXPECT_EQ(SysTimer.clock_120hz.load(), 120u);
    EXPECT_EQ(SysTimer.clock_fraction, 0u);
}

TEST_F(SysMgrTest, ClockIncrementForOtherPeriods) {
    // period x 120 / 1000 units of 1/120 s in 32.32 fixed point
    struct Row {
        // high holds the whole units and low the fraction, with its lowest eight bits clear. 10 ms
        // gives 1.2 units, and 0.2 x 2^32 is 0x33333333, kept as 0x33333300. 1 ms gives 0.12,
        // which is 0x1EB851EB, kept as 0x1EB85100.
        uint32_t period, high, low;
    } rows[] = {{25, 3, 0}, {10, 1, 0x33333300u}, {50, 6, 0}, {1, 0, 0x1EB85100u}};
    for (const Row& r : rows) {
        sys_StopTimer();
        SysMgr.timer_period = r.period;
        sys_StartTimer(SysMgr.main_window);
        EXPECT_EQ(SysTimer.increment_high, r.high) << r.period;
        EXPECT_EQ(SysTimer.increment_low, r.low) << r.period;
    }
}

TEST_F(SysMgrTest, ClockStandsStillWithoutFocusUnlessAskedToRun) {
    SysMgr.timer_period = 25;
    test_StartClock();
    plat_AdvanceClock(100);
    ASSERT_EQ(SysTimer.tick_count.load(), 4u);
    plat_SendMessage(SysMgr.main_window, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(SysMgr.active, 0u);
    plat_AdvanceClock(100);
    EXPECT_EQ(SysTimer.tick_count.load(), 4u);
    EXPECT_EQ(SysTimer.clock_120hz.load(), 12u);
    // The 100 ms that passed without focus are not made up later: the count goes from 4 to 8, not
    // to 12.
    sys_SetRunWhileInactive(1);
    plat_AdvanceClock(100);
    EXPECT_EQ(SysTimer.tick_count.load(), 8u);
    // The flag is cleared before the focus returns, so the last two ticks can only come from the
    // focus. Ten ticks of 3 units make the 30 below.
    sys_SetRunWhileInactive(0);
    plat_SendMessage(SysMgr.main_window, WM_SETFOCUS, 0, 0);
    plat_AdvanceClock(50);
    EXPECT_EQ(SysTimer.tick_count.load(), 10u);
    EXPECT_EQ(SysTimer.clock_120hz.load(), 30u);
}

TEST_F(SysMgrTest, StopTimerIsSafeToRepeat) {
    test_StartClock();
    sys_StopTimer();
    sys_StopTimer();
    EXPECT_EQ(SysTimer.running, 0u);
    plat_AdvanceClock(100);
    EXPECT_EQ(SysTimer.tick_count.load(), 0u);
}

TEST(SysCommandFilter, Table) {
    // Windows keeps the low four bits of a system command for itself, so 0xF032 counts as 0xF030,
    // maximize, and passes with all three flags set. The flags are independent: the task list at
    // 0xF130 passes when just the other two are set.
    struct Row {
        uint32_t command;
        uint32_t block_task, block_min, block_saver;
        int swallowed;
    } rows[] = {
        {0xF100, 0, 0, 0, 1}, {0xF105, 0, 0, 0, 1},  // Alt, F10, Alt+Space: masked low bits too
        {0xF140, 0, 0, 0, 0}, {0xF140, 0, 0, 1, 1},  {0xF020, 0, 0, 0, 0}, {0xF020, 0, 1, 0, 1},
        {0xF040, 0, 0, 0, 0}, {0xF040, 1, 0, 0, 1},  {0xF050, 1, 0, 0, 1}, {0xF130, 1, 0, 0, 1},
        {0xF130, 0, 1, 1, 0}, {0xF060, 1, 1, 1, 0},  {0xF120, 1, 1, 1, 0}, {0xF032, 1, 1, 1, 0},
    };
    for (const Row& r : rows) {
        SysMgr.block_task_switch = r.block_task;
        SysMgr.block_minimize = r.block_min;
        SysMgr.block_screen_saver = r.block_saver;
        EXPECT_EQ(sys_FilterSysCommand(r.command), r.swallowed) << std::hex << r.command;
    }
    // The record is global, so the flags of the last row would otherwise reach the next test.
    SysMgr = SystemRecord{};
}

TEST_F(SysMgrTest, KeyMenuIsSwallowedButCloseGoesThrough) {
    plat_SendMessage(SysMgr.main_window, WM_SYSCOMMAND, SC_KEYMENU, 0);
    EXPECT_TRUE(plat_IsWindow(SysMgr.main_window));
    // Closing the window zeroes SysMgr.main_window, so the handle is copied first to ask about the
    // old window afterwards.
    PlatHandle w = SysMgr.main_window;
    plat_SendMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(plat_IsWindow(w));
    EXPECT_EQ(SysMgr.main_window, 0u);
    EXPECT_EQ(SysMgr.quit, 1u);
}

// These outlive a test, so each test that reads one resets it first.
std::thread::id g_ran_on;
uintptr_t g_ran_with;
void record_thread(uintptr_t arg) {
    g_ran_on = std::this_thread::get_id();
    g_ran_with = arg;
}

TEST_F(SysMgrTest, RoutinePostedFromAnotherThreadRunsOnTheMainThreadAtTheNextPump) {
    g_ran_on = {};
    g_ran_with = 0;
    std::thread t([] { sys_PostToMainThread(record_thread, 0x12345678); });
    // Joining first proves that the post is complete, so the zero below means the routine is
    // queued and not that the thread was slow.
    t.join();
    EXPECT_EQ(g_ran_with, 0u);  // nothing runs before the pump
    sys_PumpMessages();
    EXPECT_EQ(g_ran_on, std::this_thread::get_id());
    EXPECT_EQ(g_ran_with, 0x12345678u);
}

TEST_F(SysMgrTest, PlainWmUserWithNonzeroWParamRunsNothing) {
    // What another process could post: a number, not a routine.
    g_ran_with = 0;
    // wParam carries the bits of a real routine's address. If the window procedure took it for a
    // routine to call, 77 would turn up in g_ran_with.
    plat_PostMessage(SysMgr.main_window, WM_USER, (uint32_t)(uintptr_t)&record_thread, 77);
    sys_PumpMessages();
    EXPECT_EQ(g_ran_with, 0u);
}

uint32_t g_hook_lparam;
int32_t hook_accepts(uint32_t wParam, uint32_t lParam, int32_t* result) {
    EXPECT_EQ(wParam, 0u);
    // The result slot goes both ways: it brings in the message number, and the hook replaces it
    // with the answer that the sender gets back.
    EXPECT_EQ(*result, (int32_t)WM_USER);
    g_hook_lparam = lParam;
    *result = 42;
    return 1;
}

TEST_F(SysMgrTest, WmUserWithZeroWParamGoesToTheHook) {
    EXPECT_EQ(plat_SendMessage(SysMgr.main_window, WM_USER, 0, 5), 0);  // no hook yet
    EXPECT_EQ(sys_SetUserMessageHook(hook_accepts), nullptr);
    EXPECT_EQ(plat_SendMessage(SysMgr.main_window, WM_USER, 0, 0x10010), 42);
    EXPECT_EQ(g_hook_lparam, 0x10010u);
    // Setting a hook returns the one it replaces, so this also leaves no hook behind for later
    // tests.
    EXPECT_EQ(sys_SetUserMessageHook(nullptr), hook_accepts);
}

TEST_F(SysMgrTest, QuitMessageEndsThePumpAndIsConsumed) {
    plat_PostQuitMessage(0);
    g_ran_with = 0;
    sys_PostToMainThread(record_thread, 9);
    // The pump stops at the quit message and returns 0 without touching what is queued after it.
    // The second call returns 1 because the quit message is gone by then.
    EXPECT_EQ(sys_PumpMessages(), 0);
    EXPECT_EQ(g_ran_with, 0u);  // still queued behind the quit message
    EXPECT_EQ(sys_PumpMessages(), 1);
    EXPECT_EQ(g_ran_with, 9u);
}

int g_shutdowns;
TEST_F(SysMgrTest, DestroyRunsShutdownHookStopsTimerAndPostsQuit) {
    g_shutdowns = 0;
    test_StartClock();
    sys_SetShutdownHook([] { g_shutdowns++; });
    PlatHandle w = SysMgr.main_window;
    plat_SendMessage(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(g_shutdowns, 1);
    EXPECT_EQ(SysTimer.running, 0u);
    EXPECT_EQ(sys_minimize_when_inactive, 0u);
    PlatMsg m;
    ASSERT_TRUE(plat_PeekMessage(&m));
    EXPECT_EQ(m.message, (uint32_t)WM_QUIT);
    EXPECT_EQ(m.wParam, 0u);
    // Destroying the window cleared this global, and the fixture does not set it again.
    sys_minimize_when_inactive = 1;
}

TEST_F(SysMgrTest, WindowIsTitledAndHasTheFullClientArea) {
    EXPECT_EQ(plat_GetWindowTitle(SysMgr.main_window), "Q47 Gyrfin 1.00.21.00L");
    int32_t adj[4] = {0, 0, 640, 480};
    plat_AdjustWindowRect(adj);
    // Sizes are compared, not corners, so the window may stand anywhere on the screen.
    EXPECT_EQ(SysMgr.window_rect[2] - SysMgr.window_rect[0], adj[2] - adj[0]);
    EXPECT_EQ(SysMgr.window_rect[3] - SysMgr.window_rect[1], adj[3] - adj[1]);
}

TEST(SysMgrWindow, CreationFailsWithoutTheClass) {
    PlatOptions o;
    // The platform is started without registering the window class, so creation has to fail and
    // leave the handle at 0.
    ASSERT_TRUE(plat_InitWith(o));
    EXPECT_EQ(sys_CreateWindow(1, SW_SHOWNORMAL), 0);
    EXPECT_EQ(SysMgr.main_window, 0u);
    EXPECT_NE(plat_LastError().find("HXGAMECLASS"), std::string::npos);
    plat_Shutdown();
}

}  // namespace

namespace {

TEST_F(SysMgrTest, PumpNeverWaitsButTheIdleWaitSleepsToTheNextTick) {
    SysMgr.timer_period = 25;
    test_StartClock();
    uint32_t t0 = plat_TimeGetTime();
    for (int i = 0; i < 2049; i++) sys_PumpMessages();  // a busy network send pumps this often
    EXPECT_EQ(plat_TimeGetTime(), t0);
    sys_IdleWait();
    // The test clock moves by exactly one period: the wait itself carries time to the next tick,
    // and that tick is counted.
    EXPECT_EQ(plat_TimeGetTime(), t0 + 25);
    EXPECT_EQ(SysTimer.tick_count.load(), 1u);
    sys_PostToMainThread([](uintptr_t) {}, 0);
    sys_IdleWait();  // a message is waiting: no sleep
    EXPECT_EQ(plat_TimeGetTime(), t0 + 25);
}

}  // namespace
