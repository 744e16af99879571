// The main loop's fixed costs: an empty message pump and one runner pass.
#include <benchmark/benchmark.h>

#include "engine/system/module.h"
#include "engine/system/sysmgr.h"

namespace {

// Times one call of the message pump and one module run of 1000 steps. Both benchmarks first bring
// up the platform with the fast clock, register the window class and open a window, in that order,
// skip with an error if that fails, and shut the platform down at the end.
bool open_window() {
    PlatOptions o;
    o.fast_clock = true;
    if (!plat_InitWith(o)) return false;
    sys_RegisterClass(1);
    SysMgr = SystemRecord{};
    return sys_CreateWindow(1, SW_SHOWNORMAL) != 0;
}

void BM_PumpEmptyQueue(benchmark::State& state) {
    if (!open_window()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(sys_PumpMessages());
    plat_Shutdown();
}
BENCHMARK(BM_PumpEmptyQueue);

int g_left;
void BM_RunnerTicks(benchmark::State& state) {
    if (!open_window()) {
        state.SkipWithError("no window");
        return;
    }
    // The lambdas capture nothing, so the countdown has to be a global. Set to 1000, it makes the
    // first one return 1 on its 1000th call, which matches the item count below.
    static const ModuleRecord m = {nullptr,
                                   [] { return (uint32_t)(--g_left <= 0); },
                                   [] { SysTimer.tick_count.fetch_add(1); }, nullptr, 0};
    for (auto _ : state) {
        g_left = 1000;
        SysTimer.tick_count.fetch_add(1);
        module_Run(&m);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    plat_Shutdown();
}
BENCHMARK(BM_RunnerTicks);

}  // namespace
