// The mouse: the last client position and button word of the main window,
// the one handler that every button and movement message is passed to as
// an event code, and the steps of the system cursor's display count.
#pragma once

#include <cstdint>

// Event codes passed to the handler.
enum : uint32_t {
    MOUSE_EVENT_MOVE = 1,
    MOUSE_EVENT_LEFT_DOWN = 2,
    MOUSE_EVENT_LEFT_UP = 4,
    MOUSE_EVENT_RIGHT_DOWN = 8,
    MOUSE_EVENT_RIGHT_UP = 16,
};

using MouseHandler = void (*)(uint32_t event, uint32_t buttons);

struct MouseState {
    uint32_t x;  // low 16 bits of the lParam, 0..65535 (negative positions wrap)
    uint32_t y;  // high 16 bits of the lParam
    uint32_t buttons;  // MK_ bits of the last message
    uint32_t unused[2];
    uint32_t shifted_x;  // x + offset_x
    uint32_t shifted_y;  // y + offset_y
    uint32_t offset_x;
    uint32_t offset_y;
    uint32_t handler_suppressed;
    MouseHandler handler;
};

extern MouseState Mouse;

void mouse_Init();
// buttons: the message's wParam (or the button word for non-client
// messages); client_area: 1 for client-area messages, whose lParam holds
// the position.
void mouse_OnMessage(uint32_t buttons, int32_t lParam, uint32_t message, int client_area);
void mouse_SetHandler(MouseHandler handler);
void mouse_SetHandlerSuppressed(uint32_t flag);
int mouse_HideCursor();
int mouse_ShowCursor();
int mouse_ForceHideCursor();
int mouse_ForceShowCursor();
