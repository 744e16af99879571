// Private declarations of the platform layer: the backend routine table and
// the shared state both backends use.
#pragma once

#include "platform.h"

#include <vector>

#include <functional>
#include <string>

struct PlatFrame;
struct PlatWindowInfo;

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
    // Shows a window's 32-bit picture (0x00RRGGBB, rows top-down).
    void (*present_rgb)(PlatHandle hwnd, const uint32_t* pixels, int width, int height);
    // A box with buttons (MB_* type); false when none could be shown.
    bool (*message_box_ex)(PlatHandle owner, const char* text, const char* caption, uint32_t type, int32_t* answer);
    // 0 arrow, 1 hourglass, 2 hand.
    void (*set_cursor)(int kind);
};

extern const PlatBackendTable plat_HeadlessBackend;
extern const PlatBackendTable plat_SdlBackend;

// Whether a display is there for the SDL backend to open a window on.
bool plat_SdlDisplayAvailable();

// The first window made: scripted input goes to it.
PlatHandle plat_MainWindowHandle();

// Whether a handle is a window of this process (plat_IsWindow also answers
// for other processes' windows), and a top-level one.
bool plat_IsLocalWindow(PlatHandle hwnd);
bool plat_IsLocalTopLevel(PlatHandle hwnd);

// Work handed to the main thread (plat_registry.cpp): run at its next pump,
// in order; run at once when called on the main thread.
void plat_RunOnMainThread(std::function<void()> work);
void plat_RunMainThreadWork();
bool plat_OnMainThread();
// Off the main thread: queues the call for the main thread's next pump and
// answers true (the caller returns at once); on it, false.
inline bool plat_DeferToMainThread(std::function<void()> work) {
    if (plat_OnMainThread()) return false;
    plat_RunOnMainThread(std::move(work));
    return true;
}

// The cross-process window registry (plat_registry.cpp).
void plat_RegistryStart();
void plat_RegistryStop();
// A handle unique across the system; 0 when the registry is not there.
PlatHandle plat_RegistryNewHandle();
void plat_RegistryAdd(PlatHandle hwnd, const char* class_name, const char* title);
void plat_RegistryRetitle(PlatHandle hwnd, const char* title);
void plat_RegistryRemove(PlatHandle hwnd);
// A live top-level window of another process.
bool plat_RegistryForeign(PlatHandle hwnd, PlatWindowInfo* out);

// Window records the dialog layer reads (plat_core.cpp).
std::vector<PlatHandle> plat_GetChildren(PlatHandle hwnd);
std::string plat_GetClassName(PlatHandle hwnd);
// Sets the enabled flag only (returns the old one).
bool plat_SetWindowEnabledFlag(PlatHandle hwnd, bool enable);
void plat_LogMessageBox(const PlatBoxRecord& record);
// Whether an input script drives the run, and whether it has run out.
bool plat_ScriptedRun();
bool plat_ScriptFinished();
const PlatBackendTable* plat_CurrentBackend();
bool plat_FastClock();

// Hooks of the dialog layer (plat_dialog.cpp) that the core calls.
void plat_UiReset();
void plat_UiEnsureClasses();
// A window's text, visibility or children changed: paint it again.
void plat_UiWindowChanged(PlatHandle hwnd);
// A window moved or changed size (old: its rectangle before).
void plat_UiWindowMoved(PlatHandle hwnd, const int32_t old[4]);
void plat_UiWindowDestroyed(PlatHandle hwnd);
// Before a message is dispatched: may send it elsewhere (msg->hwnd) or
// take it (true: not dispatched further).
bool plat_UiRoute(PlatMsg* msg);
void plat_UiBeforePeek();
void plat_UiPaintDue();
PlatHandle plat_UiScriptTarget(PlatHandle main_hwnd);
void plat_UiScriptEvent(const PlatScriptEvent& e);
// Writes the picture of a window painted by the dialog layer; false when
// the window is not one.
bool plat_UiSnap(PlatHandle hwnd, const std::string& path);
