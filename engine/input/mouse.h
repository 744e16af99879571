// The mouse: position, buttons, the one handler and the cursor show count.
#pragma once

#include <cstdint>

struct MouseBlock {
    int32_t x;
    int32_t y;
    uint32_t buttons;  // bit 0 left, bit 1 right
    int32_t show_count;
};

extern MouseBlock Mouse;

void mouse_Init();
void mouse_OnMessage(uint32_t wParam, int32_t lParam, uint32_t message, int client_area);
int mouse_HideCursor();
int mouse_ShowCursor();
int mouse_ForceShowCursor();
