// What the SDL backend's screen file needs of the SDL backend itself.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct SDL_Window;

// The SDL window of a window handle, or null.
SDL_Window* plat_SdlWindowOf(PlatHandle hwnd);
bool plat_SdlScreenAvailable();
bool plat_SdlSetFullscreen(PlatHandle hwnd, bool on);
uint32_t plat_SdlRefreshRate();
void plat_SdlMoveWindow(PlatHandle hwnd, int32_t x, int32_t y, int32_t w, int32_t h);
