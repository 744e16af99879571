// The module runner: enters modules, updates them once per game tick with a
// bounded catch-up, draws them after catching up, and pumps messages.
#include "engine/system/module.h"

#include <cassert>

#include "engine/system/sysmgr.h"

ModuleRunnerState ModuleRunner;

namespace {
uint32_t g_tick_position = 0;
uint32_t g_last_result = 0;

bool check_abort() {
    if (!ModuleRunner.abort) return false;
    ModuleRunner.next = nullptr;
    ModuleRunner.quit = 1;
    return true;
}
}  // namespace

void module_RunFixedRate(const ModuleRecord* module) {
    assert(module->update && module->draw);
    g_last_result = 0;
    g_tick_position = SysTimer.tick_count.load();
    for (;;) {
        if (check_abort()) return;
        uint32_t updates = 0;
        // Every update of a burst runs, even after one asked to leave: the
        // modules keep returning nonzero while their leave request stands,
        // so the last result of the burst decides.
        while ((int32_t)(g_tick_position - SysTimer.tick_count.load()) < 0) {
            g_last_result = module->update();
            g_tick_position++;
            updates++;
            if (updates > 20 * SysTimer.tick_step.load()) g_tick_position = SysTimer.tick_count.load();
            if (check_abort()) return;
        }
        if (g_last_result) return;
        if (updates) module->draw();
        sys_PumpMessages();
        if (!updates) sys_IdleWait();  // nothing was due: wait for the tick
    }
}

void module_Run(const ModuleRecord* first) {
    ModuleRunner = ModuleRunnerState{};
    const ModuleRecord* current = first;
    while (current) {
        ModuleRunner.redraw_request = 0;
        if (current->enter) current->enter();
        module_RunFixedRate(current);
        if (current->leave && !ModuleRunner.abort) current->leave();
        ModuleRunner.previous = current;
        current = ModuleRunner.next;
        if (ModuleRunner.quit) break;
    }
}
