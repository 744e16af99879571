// Private declarations of the platform layer: the backend routine table and
// the shared state both backends use.
#pragma once

#include "platform.h"

#include <string>

struct PlatFrame;

// One backend: the routines that differ between a real window and none.
struct PlatBackendTable {
    const char* name;
    bool (*init)(std::string* error);
    void (*shutdown)();
    bool (*create_window)(PlatHandle hwnd, const char* title, int x, int y, int w, int h,
                          std::string* error);
    void (*destroy_window)(PlatHandle hwnd);
    void (*set_title)(PlatHandle hwnd, const char* title);
    void (*show_window)(PlatHandle hwnd, int32_t show_cmd);
    // Turns pending native events into posted messages.
    void (*poll)();
    // Blocks until a native event arrives, wake is called, or ms pass.
    void (*wait)(uint32_t ms);
    // Thread-safe: ends a wait early.
    void (*wake)();
    void (*present)(PlatHandle hwnd, const PlatFrame& frame);
    // Returns false when no box could be shown (the caller logs it instead).
    bool (*message_box)(PlatHandle owner, const char* text, const char* caption);
    void (*desktop_rect)(int32_t rect[4]);
    void (*set_capture)(PlatHandle hwnd, bool on);
};

extern const PlatBackendTable plat_HeadlessBackend;
extern const PlatBackendTable plat_SdlBackend;

// Whether a display is there for the SDL backend to open a window on.
bool plat_SdlDisplayAvailable();

// The first window made: scripted input goes to it.
PlatHandle plat_MainWindowHandle();
