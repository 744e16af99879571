// The module runner: the game's one main loop over screen and game modules.
#pragma once

#include <cstdint>

struct ModuleRecord {
    void (*enter)();
    uint32_t (*update)();
    void (*draw)();
    void (*leave)();
    uint8_t mode;
};

struct ModuleRunnerState {
    uint32_t quit;
    const ModuleRecord* previous;
    const ModuleRecord* next;
    const ModuleRecord* return_to;
    uint32_t redraw_request;
    const ModuleRecord* game_module;
    uint32_t abort;
    uint32_t game_exit_code;
};

extern ModuleRunnerState ModuleRunner;

void module_Run(const ModuleRecord* first);
void module_RunFixedRate(const ModuleRecord* module);
