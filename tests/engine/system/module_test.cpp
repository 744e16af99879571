// The module runner: catch-up bursts, tick steps, re-entry and abort.
#include <gtest/gtest.h>

#include "engine/system/module.h"
#include "engine/system/sysmgr.h"
#include "tests/support/headless.h"

namespace {

// Drives module_Run with small modules that count their own calls. Most tests leave the clock
// stopped and post ticks to the main thread, so the size of each backlog is exact. The draw
// callbacks usually post one more tick, because without it no further update would come and the
// module could not leave. The callbacks take no arguments and so share global counters, which the
// fixture resets before each test.
struct Counts {
    int enters = 0, updates = 0, draws = 0, leaves = 0;
    // Stays at -1 until the first draw, which tells "not drawn yet" from a draw after no updates.
    int updates_at_first_draw = -1;
    uint32_t position_matches_counter_at_draw = 0;
};
Counts C;
int g_leave_after_draws = 1;

// Runs when the main thread handles the posted message and not at the time of posting, so the
// ticks arrive while the module is already running.
void add_ticks(uintptr_t n) { SysTimer.tick_count.fetch_add((uint32_t)n); }

void m_enter() { C.enters++; }
// The first burst sees no draws and returns 0, which lets the draw happen. The update after the
// last wanted draw returns 1.
uint32_t m_update() {
    C.updates++;
    return C.draws >= g_leave_after_draws ? 1 : 0;
}
void m_draw() {
    C.draws++;
    if (C.updates_at_first_draw < 0) C.updates_at_first_draw = C.updates;
    // One more tick so that the module can leave.
    sys_PostToMainThread(add_ticks, 1);
}
void m_leave() { C.leaves++; }
const ModuleRecord kCounting = {m_enter, m_update, m_draw, m_leave, 0};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        C = Counts{};
        g_leave_after_draws = 1;
        ASSERT_TRUE(test_OpenGameWindow());
    }
    void TearDown() override { test_Close(); }
};

TEST_F(RunnerTest, BacklogOfHundredTicksGivesTwentyOneUpdatesAndOneDraw) {
    SysTimer.tick_step.store(1);
    sys_PostToMainThread(add_ticks, 100);  // arrives at the first pump
    module_Run(&kCounting);
    EXPECT_EQ(C.updates_at_first_draw, 21);
    EXPECT_EQ(C.draws, 1);
    // The backlog was dropped: one tick after the draw gives one update.
    EXPECT_EQ(C.updates, 22);
    EXPECT_EQ(C.enters, 1);
    EXPECT_EQ(C.leaves, 1);
    EXPECT_EQ(ModuleRunner.previous, &kCounting);
}

TEST_F(RunnerTest, TickStepBoundsTheBurst) {
    struct Row {
        uint32_t step;
        uint32_t backlog;
        // The rows fit a limit of 20 * step + 1 updates in a burst: step 0 gives 1, step 1 gives
        // 21 and step 2 gives 41. A backlog below the limit, such as 10 at step 2, is run in full.
        int burst;
    } rows[] = {{0, 100, 1}, {2, 100, 41}, {2, 10, 10}, {1, 5, 5}};
    for (const Row& r : rows) {
        C = Counts{};
        SysTimer.tick_step.store(r.step);
        sys_PostToMainThread(add_ticks, r.backlog);
        module_Run(&kCounting);
        EXPECT_EQ(C.updates_at_first_draw, r.burst) << "step " << r.step << " backlog " << r.backlog;
    }
    // The step is global, and the tests that do not set it count one update for each tick.
    SysTimer.tick_step.store(1);
}

TEST_F(RunnerTest, TickStepTwoGivesTwoUpdatesPerTimerEvent) {
    SysTimer.tick_step.store(2);
    test_StartClock();
    // Nothing here posts ticks, so only the started clock moves the module on. The enter and leave
    // entries are null, which the runner has to accept.
    static const ModuleRecord timed = {nullptr, [] { C.updates++; return (uint32_t)(C.draws >= 4 ? 1 : 0); },
                                       [] { C.draws++; }, nullptr, 0};
    module_Run(&timed);
    // Four draws, each after one timer event of two ticks; the fifth burst leaves.
    EXPECT_EQ(C.draws, 4);
    EXPECT_EQ(C.updates, 10);
    SysTimer.tick_step.store(1);
}

TEST_F(RunnerTest, NonzeroInTheMiddleOfABurstDoesNotStopIt) {
    // Static, because only a lambda without captures converts to the plain function pointer in the
    // record. It is set to 0 separately so that a repeated run starts afresh.
    static int calls;
    calls = 0;
    static const ModuleRecord m = {
        nullptr, [] { ++calls; return (uint32_t)(calls == 3 || calls >= 11 ? 1 : 0); },
        [] { C.draws++; sys_PostToMainThread(add_ticks, 1); }, nullptr, 0};
    // Ten ticks stay below the limit of 21, so they make one burst. Call 3 returns 1 in the middle
    // of it and call 10 returns 0 at its end.
    sys_PostToMainThread(add_ticks, 10);
    module_Run(&m);
    // The burst ran all ten; its last result (0) kept the module, which drew
    // once and left at the next update.
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(C.draws, 1);
}

int g_reentries;
// first_update needs the address before the record can be defined, since the record in turn names
// functions that come later.
extern const ModuleRecord kReentered;
uint32_t first_update() {
    ModuleRunner.next = &kReentered;
    return 1;
}
void tick_draw() { sys_PostToMainThread(add_ticks, 1); }
void reenter_enter() {
    g_reentries++;
    sys_PostToMainThread(add_ticks, 1);
}
// Each entry leaves at its first update. The third one also raises quit, without which the runner
// would enter the module for ever.
uint32_t reenter_update() {
    if (g_reentries == 3) ModuleRunner.quit = 1;
    return 1;  // next not written: the same module again
}
const ModuleRecord kFirst = {[] { sys_PostToMainThread(add_ticks, 1); }, first_update, tick_draw, nullptr, 0};
const ModuleRecord kReentered = {reenter_enter, reenter_update, tick_draw, nullptr, 0};

TEST_F(RunnerTest, ModuleLeavingWithoutNamingNextIsEnteredAgain) {
    g_reentries = 0;
    module_Run(&kFirst);
    EXPECT_EQ(g_reentries, 3);
    EXPECT_EQ(ModuleRunner.previous, &kReentered);
}

// Unlike the test above, no module has written next, so there is nothing to enter again.
TEST_F(RunnerTest, FirstModuleThatNamesNoSuccessorEndsTheRunner) {
    static int enters;
    enters = 0;
    static const ModuleRecord m = {[] { enters++; sys_PostToMainThread(add_ticks, 1); }, [] { return (uint32_t)1; },
                                   tick_draw, nullptr, 0};
    module_Run(&m);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(ModuleRunner.next, nullptr);
}

TEST_F(RunnerTest, NullFirstModuleReturnsAtOnce) {
    // A value that is not 0 beforehand shows that the runner clears the flag even when it has no
    // module to run.
    ModuleRunner.quit = 7;
    module_Run(nullptr);
    EXPECT_EQ(ModuleRunner.quit, 0u);  // cleared, nothing ran
    EXPECT_EQ(ModuleRunner.previous, nullptr);
}

void raise_abort() { ModuleRunner.abort = 1; }

TEST_F(RunnerTest, WindowDestroyedInsideAnUpdateAbortsWithoutLeave) {
    sys_SetShutdownHook(raise_abort);
    static int updates_after;
    updates_after = 0;
    static const ModuleRecord m = {
        nullptr,
        [] {
            // The first update destroys the window, and the shutdown hook then raises abort. Five
            // ticks are waiting, so a burst that ignored the flag would make four more calls and
            // count them.
            if (SysMgr.main_window) plat_DestroyWindow(SysMgr.main_window);
            else updates_after++;
            return (uint32_t)0;
        },
        tick_draw, m_leave, 0};
    sys_PostToMainThread(add_ticks, 5);
    module_Run(&m);
    EXPECT_EQ(updates_after, 0);  // the burst stopped at the abort
    EXPECT_EQ(C.leaves, 0);
    EXPECT_EQ(ModuleRunner.next, nullptr);
    EXPECT_EQ(ModuleRunner.quit, 1u);
    EXPECT_EQ(SysMgr.quit, 1u);
}

}  // namespace
