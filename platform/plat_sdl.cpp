// The SDL backend: a real window, its events as window messages, the
// 8-bit frame through its palette into a streaming texture, message boxes.
#include "plat_local.h"
#include "plat_input_local.h"
#include "plat_display.h"
#include "plat_sdl_local.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// What SDL holds for one of our windows. The window and renderer exist for as long as the entry is
// in g_wins; the texture is made at the first present and remade when the frame size differs from
// tex_w and tex_h. The pointers are plain, so sdl_destroy or sdl_shutdown must free them.
struct SdlWin {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tex_w = 0, tex_h = 0;
};

std::map<PlatHandle, SdlWin> g_wins;
// (Uint32)-1 is also what SDL_RegisterEvents returns on failure, so sdl_wake needs one test for
// both cases.
Uint32 g_wake_event = (Uint32)-1;
// True between a successful SDL_Init and sdl_shutdown; the calls that may come without video check
// it first.
bool g_video = false;
SDL_Cursor* g_cursors[3] = {nullptr, nullptr, nullptr};

// An event with no window of ours, such as one whose window has already gone, is credited to the
// main window.
PlatHandle handle_of(Uint32 window_id) {
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    for (auto& [h, s] : g_wins)
        if (s.window == w) return h;
    return plat_MainWindowHandle();
}

bool sdl_init(std::string* error) {
    // Must be set before any texture is created; "0" selects nearest-pixel scaling, so enlarged
    // frames keep hard edges.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // Keeps SDL from catching SIGINT and SIGTERM and turning them into SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        *error = SDL_GetError();
        return false;
    }
    g_video = true;
    g_wake_event = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    plat_SdlInputInit();
    return true;
}

// Textures go before their renderer, renderers before their window, and all of it before SDL_Quit.
// The cursor slots are cleared so that a later sdl_init starts with none cached.
void sdl_shutdown() {
    for (auto& [h, w] : g_wins) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        if (w.renderer) SDL_DestroyRenderer(w.renderer);
        if (w.window) SDL_DestroyWindow(w.window);
    }
    g_wins.clear();
    plat_SdlInputShutdown();
    for (SDL_Cursor*& c : g_cursors) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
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
    // Falls back to software drawing when no driver offers a renderer synchronised to the display.
    if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (!s.renderer) {
        *error = SDL_GetError();
        // The window is not in g_wins yet, so nothing else would free it.
        SDL_DestroyWindow(s.window);
        return false;
    }
    // Shows black until the first frame arrives, instead of undefined contents.
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderPresent(s.renderer);
    // Stored after everything has succeeded, so users of g_wins need no null check on the window
    // or renderer.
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
    case SW_RESTORE:
        // Restoring a window that is neither minimised nor maximised does
        // nothing (and some X servers without a window manager never answer).
        if (SDL_GetWindowFlags(w) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) SDL_RestoreWindow(w);
        break;
    default: SDL_ShowWindow(w); break;
    }
}

// Drains the SDL queue and posts window messages rather than acting on the events here. Input
// handling sees an event first; what it does not take is translated below.
void sdl_poll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Its sole purpose was to end sdl_wait.
        if (e.type == g_wake_event) continue;
        if (plat_SdlInputEvent(e, handle_of)) continue;
        switch (e.type) {
        case SDL_QUIT:
            if (plat_MainWindowHandle()) plat_PostMessage(plat_MainWindowHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case SDL_WINDOWEVENT: {
            PlatHandle w = handle_of(e.window.windowID);
            switch (e.window.event) {
            // Closing is requested as a system command; the SDL window stays until sdl_destroy is
            // called.
            case SDL_WINDOWEVENT_CLOSE: plat_PostMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                plat_PostMessage(w, WM_ACTIVATEAPP, 1, 0);
                plat_PostMessage(w, WM_SETFOCUS, 0, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                // The reverse of the order on gaining focus: focus goes first, then activation.
                plat_PostMessage(w, WM_KILLFOCUS, 0, 0);
                plat_PostMessage(w, WM_ACTIVATEAPP, 0, 0);
                break;
            case SDL_WINDOWEVENT_EXPOSED: plat_PostMessage(w, WM_PAINT, 0, 0); break;
            default: break;
            }
            break;
        }
        default: break;
        }
    }
}

// Passing no event leaves the arriving one in the queue for sdl_poll to handle.
void sdl_wait(uint32_t ms) { SDL_WaitEventTimeout(nullptr, (int)ms); }

// Queues an empty event so that a sdl_wait in progress returns before its time is up.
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
        // An unknown handle falls back to the window with the lowest handle, unlike
        // sdl_present_rgb, which drops the frame.
        it = g_wins.begin();
    }
    SdlWin& s = it->second;
    if (!s.texture || s.tex_w != f.width || s.tex_h != f.height) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
        if (!s.texture) return;
        s.tex_w = f.width;
        s.tex_h = f.height;
        // SDL then scales the frame to the window with its proportions kept, so resizing the
        // window does not need a new texture.
        SDL_RenderSetLogicalSize(s.renderer, f.width, f.height);
    }
    void* px;
    int pitch;
    if (SDL_LockTexture(s.texture, nullptr, &px, &pitch) != 0) return;
    uint32_t lut[256];
    plat_MakeColourTable(f.palette.data(), lut);
    // SDL gives the pitch in bytes and the conversion takes pixels, hence the division by 4. The
    // pitch may exceed the frame width, so it must not be replaced by f.width.
    plat_ConvertFrame(f.pixels.data(), f.width, f.height, f.width, lut, (uint32_t*)px, pitch / 4);
    SDL_UnlockTexture(s.texture);
    // Also blackens the bars beside a frame whose proportions differ from the window's.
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

// Fills in left, top, width and height, with 1024 by 768 when SDL cannot tell.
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

// Like sdl_present, but for pixels that are already 32-bit colour, and it also resizes the window
// to the picture whenever the texture is remade.
void sdl_present_rgb(PlatHandle h, const uint32_t* px, int width, int height) {
    auto it = g_wins.find(h);
    if (it == g_wins.end() || width <= 0 || height <= 0) return;
    SdlWin& s = it->second;
    if (!s.texture || s.tex_w != width || s.tex_h != height) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!s.texture) return;
        s.tex_w = width;
        s.tex_h = height;
        SDL_RenderSetLogicalSize(s.renderer, width, height);
        SDL_SetWindowSize(s.window, width, height);
    }
    void* dst;
    int pitch;
    if (SDL_LockTexture(s.texture, nullptr, &dst, &pitch) != 0) return;
    for (int y = 0; y < height; y++) {
        // Rows are stepped in bytes because the pitch may include padding.
        uint32_t* row = (uint32_t*)((uint8_t*)dst + (size_t)y * pitch);
        // Forces full opacity whatever the top byte held: 0x00102030 becomes 0xFF102030.
        for (int x = 0; x < width; x++) row[x] = 0xFF000000u | px[(size_t)y * width + x];
    }
    SDL_UnlockTexture(s.texture);
    SDL_RenderClear(s.renderer);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    SDL_RenderPresent(s.renderer);
}

// Reads type as bit fields: the low four bits choose the buttons, 0xF0 the icon and 0x0F00 the
// default button. Returns false, with *answer untouched, if no box could be shown. Type 0x134
// gives Yes and No with a warning icon and No as the default.
bool sdl_box_ex(PlatHandle owner, const char* text, const char* caption, uint32_t type, int32_t* answer) {
    if (!g_video) return false;
    SDL_MessageBoxButtonData buttons[2];
    int n = 0;
    bool second_default = (type & 0x0F00) == 0x0100;
    switch (type & 0x0F) {
    case 1:  // OK, Cancel
        buttons[0] = {second_default ? 0u : (Uint32)SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"};
        // The second button always takes Escape, and Return as well when it is the default.
        buttons[1] = {(Uint32)SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT | (second_default ? (Uint32)SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0u), 2, "Cancel"};
        n = 2;
        break;
    case 4:  // Yes, No
        buttons[0] = {second_default ? 0u : (Uint32)SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 6, "Yes"};
        buttons[1] = {(Uint32)SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT | (second_default ? (Uint32)SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0u), 7, "No"};
        n = 2;
        break;
    default:
        buttons[0] = {(Uint32)(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT), 1, "OK"};
        n = 1;
        break;
    }
    uint32_t icon = type & 0xF0;
    SDL_MessageBoxData data{};
    data.flags = icon == 0x10 ? SDL_MESSAGEBOX_ERROR : icon == 0x30 ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    // Another thread passes no owner: the windows belong to the main thread.
    auto it = owner ? g_wins.find(owner) : g_wins.end();
    data.window = it == g_wins.end() ? nullptr : it->second.window;
    data.title = caption;
    data.message = text;
    data.numbuttons = n;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return false;
    // Closing the box counts as its escape button.
    *answer = pressed < 0 ? (n == 2 ? buttons[1].buttonid : 1) : pressed;
    return true;
}

// System cursors are created on first use and kept until sdl_shutdown; a kind outside 0 to 2 is
// ignored.
void sdl_cursor(int kind) {
    if (!g_video || kind < 0 || kind > 2) return;
    static const SDL_SystemCursor ids[3] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_HAND};
    if (!g_cursors[kind]) g_cursors[kind] = SDL_CreateSystemCursor(ids[kind]);
    if (g_cursors[kind]) SDL_SetCursor(g_cursors[kind]);
}

}  // namespace

// The window remains owned by g_wins; callers must not destroy it or keep it past sdl_destroy.
SDL_Window* plat_SdlWindowOf(PlatHandle h) {
    auto it = g_wins.find(h);
    return it == g_wins.end() ? nullptr : it->second.window;
}

// Looks at the environment alone, without starting SDL; a variable that is set but empty does not
// count.
bool plat_SdlDisplayAvailable() {
    const char* d = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (wl && *wl);
}

// Filled by position, so the entries must stay in the order of the fields of PlatBackendTable.
const PlatBackendTable plat_SdlBackend = {
    "sdl",    sdl_init, sdl_shutdown, sdl_create, sdl_destroy, sdl_title,   sdl_show, sdl_poll,
    sdl_wait, sdl_wake, sdl_present,  sdl_box,    sdl_desktop, sdl_capture,
    sdl_present_rgb, sdl_box_ex, sdl_cursor,
};
