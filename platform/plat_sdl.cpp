// The SDL backend: a real window, its events as window messages, the
// 8-bit frame through its palette into a streaming texture, message boxes.
#include "plat_local.h"
#include "plat_display.h"
#include "plat_sdl_local.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

struct SdlWin {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tex_w = 0, tex_h = 0;
};

std::map<PlatHandle, SdlWin> g_wins;
Uint32 g_wake_event = (Uint32)-1;
bool g_video = false;

PlatHandle handle_of(Uint32 window_id) {
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    for (auto& [h, s] : g_wins)
        if (s.window == w) return h;
    return plat_MainWindowHandle();
}

// SDL scan codes to virtual-key codes.
uint32_t vk_of(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    default: return 0;
    }
}

bool extended_scancode(SDL_Scancode sc) {
    return sc == SDL_SCANCODE_KP_ENTER || sc == SDL_SCANCODE_RCTRL || sc == SDL_SCANCODE_RALT;
}

// UTF-8 text to single bytes of the Windows-1252 code page.
void post_text(PlatHandle w, const char* s) {
    static const uint16_t high[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    const unsigned char* p = (const unsigned char*)s;
    while (*p) {
        uint32_t cp;
        int n;
        if (*p < 0x80) { cp = *p; n = 1; }
        else if ((*p & 0xE0) == 0xC0) { cp = *p & 0x1F; n = 2; }
        else if ((*p & 0xF0) == 0xE0) { cp = *p & 0x0F; n = 3; }
        else if ((*p & 0xF8) == 0xF0) { cp = *p & 0x07; n = 4; }
        else { p++; continue; }
        bool ok = true;
        for (int i = 1; i < n; i++) {
            if ((p[i] & 0xC0) != 0x80) { ok = false; n = i; break; }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += n;
        if (!ok) continue;
        int byte = -1;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) byte = (int)cp;
        else
            for (int i = 0; i < 32; i++)
                if (high[i] && high[i] == cp) byte = 0x80 + i;
        if (byte >= 0) plat_PostMessage(w, WM_CHAR, (uint32_t)byte, 1);
    }
}

uint32_t mouse_keys() {
    Uint32 b = SDL_GetMouseState(nullptr, nullptr);
    SDL_Keymod m = SDL_GetModState();
    uint32_t k = 0;
    if (b & SDL_BUTTON_LMASK) k |= MK_LBUTTON;
    if (b & SDL_BUTTON_RMASK) k |= MK_RBUTTON;
    if (m & KMOD_SHIFT) k |= MK_SHIFT;
    if (m & KMOD_CTRL) k |= MK_CONTROL;
    return k;
}

int32_t mouse_lparam(int x, int y) {
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    return (int32_t)(((uint32_t)x & 0xFFFF) | (((uint32_t)y & 0xFFFF) << 16));
}

bool sdl_init(std::string* error) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        *error = SDL_GetError();
        return false;
    }
    g_video = true;
    g_wake_event = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    return true;
}

void sdl_shutdown() {
    for (auto& [h, w] : g_wins) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        if (w.renderer) SDL_DestroyRenderer(w.renderer);
        if (w.window) SDL_DestroyWindow(w.window);
    }
    g_wins.clear();
    if (g_video) SDL_Quit();
    g_video = false;
}

bool sdl_create(PlatHandle h, const char* title, int x, int y, int w, int hgt, std::string* error) {
    SdlWin s;
    s.window = SDL_CreateWindow(title, x, y, w, hgt, SDL_WINDOW_RESIZABLE);
    if (!s.window) {
        *error = SDL_GetError();
        return false;
    }
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (!s.renderer) {
        *error = SDL_GetError();
        SDL_DestroyWindow(s.window);
        return false;
    }
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderPresent(s.renderer);
    g_wins[h] = s;
    return true;
}

void sdl_destroy(PlatHandle h) {
    auto it = g_wins.find(h);
    if (it == g_wins.end()) return;
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    if (it->second.renderer) SDL_DestroyRenderer(it->second.renderer);
    if (it->second.window) SDL_DestroyWindow(it->second.window);
    g_wins.erase(it);
}

void sdl_title(PlatHandle h, const char* t) {
    auto it = g_wins.find(h);
    if (it != g_wins.end()) SDL_SetWindowTitle(it->second.window, t);
}

void sdl_show(PlatHandle h, int32_t cmd) {
    auto it = g_wins.find(h);
    if (it == g_wins.end()) return;
    SDL_Window* w = it->second.window;
    switch (cmd) {
    case SW_HIDE: SDL_HideWindow(w); break;
    case SW_MINIMIZE: SDL_MinimizeWindow(w); break;
    case SW_RESTORE: SDL_RestoreWindow(w); break;
    default: SDL_ShowWindow(w); break;
    }
}

void sdl_key(const SDL_KeyboardEvent& k, bool up) {
    uint32_t vk = vk_of(k.keysym.scancode);
    if (!vk) return;
    PlatHandle w = handle_of(k.windowID);
    bool alt = (k.keysym.mod & KMOD_ALT) != 0;
    int32_t lp = plat_KeyLParam(vk, up, alt);
    if (extended_scancode(k.keysym.scancode)) lp |= KF_EXTENDED_BIT;
    if (!up && k.repeat) lp |= 1 << 30;
    bool sys = alt || vk == VK_F10 || vk == VK_MENU;
    uint32_t msg = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
    plat_PostMessage(w, msg, vk, lp);
}

void sdl_poll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == g_wake_event) continue;
        switch (e.type) {
        case SDL_QUIT:
            if (plat_MainWindowHandle()) plat_PostMessage(plat_MainWindowHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case SDL_WINDOWEVENT: {
            PlatHandle w = handle_of(e.window.windowID);
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: plat_PostMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                plat_PostMessage(w, WM_ACTIVATEAPP, 1, 0);
                plat_PostMessage(w, WM_SETFOCUS, 0, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                plat_PostMessage(w, WM_KILLFOCUS, 0, 0);
                plat_PostMessage(w, WM_ACTIVATEAPP, 0, 0);
                break;
            case SDL_WINDOWEVENT_EXPOSED: plat_PostMessage(w, WM_PAINT, 0, 0); break;
            default: break;
            }
            break;
        }
        case SDL_KEYDOWN: sdl_key(e.key, false); break;
        case SDL_KEYUP: sdl_key(e.key, true); break;
        case SDL_TEXTINPUT: post_text(handle_of(e.text.windowID), e.text.text); break;
        case SDL_MOUSEMOTION:
            plat_PostMessage(handle_of(e.motion.windowID), WM_MOUSEMOVE, mouse_keys(), mouse_lparam(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            uint32_t msg;
            if (e.button.button == SDL_BUTTON_LEFT) msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            else if (e.button.button == SDL_BUTTON_RIGHT) msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            else break;
            plat_PostMessage(handle_of(e.button.windowID), msg, mouse_keys(), mouse_lparam(e.button.x, e.button.y));
            break;
        }
        default: break;
        }
    }
}

void sdl_wait(uint32_t ms) { SDL_WaitEventTimeout(nullptr, (int)ms); }

void sdl_wake() {
    if (!g_video || g_wake_event == (Uint32)-1) return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = g_wake_event;
    SDL_PushEvent(&e);
}

void sdl_present(PlatHandle h, const PlatFrame& f) {
    auto it = g_wins.find(h);
    if (it == g_wins.end()) {
        if (g_wins.empty()) return;
        it = g_wins.begin();
    }
    SdlWin& s = it->second;
    if (!s.texture || s.tex_w != f.width || s.tex_h != f.height) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
        if (!s.texture) return;
        s.tex_w = f.width;
        s.tex_h = f.height;
        SDL_RenderSetLogicalSize(s.renderer, f.width, f.height);
    }
    void* px;
    int pitch;
    if (SDL_LockTexture(s.texture, nullptr, &px, &pitch) != 0) return;
    uint32_t lut[256];
    plat_MakeColourTable(f.palette.data(), lut);
    plat_ConvertFrame(f.pixels.data(), f.width, f.height, f.width, lut, (uint32_t*)px, pitch / 4);
    SDL_UnlockTexture(s.texture);
    SDL_RenderClear(s.renderer);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    SDL_RenderPresent(s.renderer);
}

bool sdl_box(PlatHandle owner, const char* text, const char* caption) {
    if (!g_video) return false;
    auto it = g_wins.find(owner);
    SDL_Window* w = it == g_wins.end() ? nullptr : it->second.window;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, w) == 0;
}

void sdl_desktop(int32_t r[4]) {
    SDL_DisplayMode m;
    r[0] = r[1] = 0;
    if (g_video && SDL_GetDesktopDisplayMode(0, &m) == 0) {
        r[2] = m.w;
        r[3] = m.h;
    } else {
        r[2] = 1024;
        r[3] = 768;
    }
}

void sdl_capture(PlatHandle, bool on) { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

}  // namespace

SDL_Window* plat_SdlWindowOf(PlatHandle h) {
    auto it = g_wins.find(h);
    return it == g_wins.end() ? nullptr : it->second.window;
}

bool plat_SdlDisplayAvailable() {
    const char* d = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (wl && *wl);
}

const PlatBackendTable plat_SdlBackend = {
    "sdl",    sdl_init, sdl_shutdown, sdl_create, sdl_destroy, sdl_title,   sdl_show, sdl_poll,
    sdl_wait, sdl_wake, sdl_present,  sdl_box,    sdl_desktop, sdl_capture,
};
