// The mouse: fed by the window procedure, read by the menus' hot-spot
// manager through its handler.
#include "engine/input/mouse.h"

#include "platform/plat_input.h"
#include "platform/platform.h"

// Keeps the latest mouse state in one shared block and passes each message on as an event code.
// mouse_OnMessage updates the block before calling the handler, so the handler can read current
// values there.
MouseState Mouse;

namespace {
uint32_t event_of(uint32_t message) {
    switch (message) {
    case WM_MOUSEMOVE: return MOUSE_EVENT_MOVE;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN: return MOUSE_EVENT_LEFT_DOWN;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: return MOUSE_EVENT_LEFT_UP;
    case WM_RBUTTONDOWN:
    case WM_NCRBUTTONDOWN: return MOUSE_EVENT_RIGHT_DOWN;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP: return MOUSE_EVENT_RIGHT_UP;
    // Unlisted messages still reach the handler, as event 0.
    default: return 0;
    }
}
}  // namespace

void mouse_Init() { Mouse = MouseState{}; }

void mouse_OnMessage(uint32_t buttons, int32_t lParam, uint32_t message, int client_area) {
    if (client_area) {
        // Non-client messages carry screen coordinates, which are not kept.
        Mouse.x = (uint32_t)lParam & 0xFFFF;
        // The unsigned cast stops sign extension: lParam 0xFFFF0010 gives y 65535.
        Mouse.y = (uint32_t)lParam >> 16;
    }
    // Non-client messages reuse the last client position; the unsigned sum wraps, so offset
    // 0xFFFFFFFF moves by -1.
    Mouse.shifted_x = Mouse.x + Mouse.offset_x;
    Mouse.shifted_y = Mouse.y + Mouse.offset_y;
    Mouse.buttons = buttons;
    if (Mouse.handler && !Mouse.handler_suppressed) Mouse.handler(event_of(message), buttons);
}

void mouse_SetHandler(MouseHandler handler) { Mouse.handler = handler; }
void mouse_SetHandlerSuppressed(uint32_t flag) { Mouse.handler_suppressed = flag; }

int mouse_HideCursor() { return plat_ShowCursor(false); }
int mouse_ShowCursor() { return plat_ShowCursor(true); }

int mouse_ForceHideCursor() {
    int count;
    // The count steps at least once, so an already hidden cursor sinks one deeper.
    do count = plat_ShowCursor(false);
    while (count >= 0);
    return count;
}

int mouse_ForceShowCursor() {
    int count;
    do count = plat_ShowCursor(true);
    while (count < 0);
    return count;
}
