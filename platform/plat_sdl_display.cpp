// The SDL backend's screen: desktop full screen, the window's position and
// the refresh rate of the screen it is on.
#include <SDL.h>

#include "platform/plat_local.h"

#include "platform/plat_sdl_local.h"

bool plat_SdlScreenAvailable() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetNumVideoDisplays() > 0; }

bool plat_SdlSetFullscreen(PlatHandle hwnd, bool on) {
    SDL_Window* w = plat_SdlWindowOf(hwnd);
    if (!w) return false;
    return SDL_SetWindowFullscreen(w, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

uint32_t plat_SdlRefreshRate() {
    SDL_Window* w = plat_SdlWindowOf(plat_MainWindowHandle());
    int display = w ? SDL_GetWindowDisplayIndex(w) : 0;
    SDL_DisplayMode m;
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &m) != 0 || m.refresh_rate <= 0) return 60;
    return (uint32_t)m.refresh_rate;
}

void plat_SdlMoveWindow(PlatHandle hwnd, int32_t x, int32_t y, int32_t w, int32_t h) {
    SDL_Window* win = plat_SdlWindowOf(hwnd);
    if (!win) return;
    // The rectangle is the outer one: take the frame off for SDL's client size.
    int32_t frame[4] = {0, 0, 0, 0};
    plat_AdjustWindowRect(frame);
    SDL_SetWindowSize(win, w - (frame[2] - frame[0]), h - (frame[3] - frame[1]));
    SDL_SetWindowPosition(win, x - frame[0], y - frame[1]);
}
