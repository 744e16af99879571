// What the engine needs of the front end.
#pragma once

#include <cstdint>

#include "engine/system/module.h"

extern const ModuleRecord MainMenuModule;
extern const ModuleRecord LaunchModule;
extern uint32_t menu_leave_now;

void menu_ForceModeReset();
void util_NoAction();
