// Loading screen and game start.
#pragma once

#include <cstdint>

#include "engine/system/module.h"

// Fades the screen palette out or in, step by step: one palette upload per
// clock tick, the brightness level moving by step (levels 0..256). The
// fade out ends with a cleared screen.
void loading_FadeOut(int32_t step);
void loading_FadeIn(int32_t step);

// The loading screen: shows its picture over the last menu frame, plays the
// first campaign movie once per pilot, tears the menus down and makes
// ModuleRunner.game_module the next module.
extern const ModuleRecord LoadingModule;
void loading_DrawScreen();
