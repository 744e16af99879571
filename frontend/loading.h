// Loading screen and game start.
#pragma once

#include <cstdint>

// Fades the screen palette out or in, step by step.
void loading_FadeOut(int32_t step);
void loading_FadeIn(int32_t step);
