// Stand-in for the keyboard, mouse and joystick: a small key queue so that
// the first screen can see Escape, and a mouse block.
#include <cstring>

#include "engine/input/joy.h"
#include "engine/input/key.h"
#include "engine/input/mouse.h"

MouseBlock Mouse;

namespace {
uint32_t g_ring[16];
uint32_t g_read = 0, g_write = 0;
}  // namespace

int key_Init() {
    g_read = g_write = 0;
    return 0;
}
void key_OnKeyDown(uint32_t vk, int32_t) {
    uint32_t next = (g_write + 1) & 15;
    if (next == g_read) return;  // full: drop
    g_ring[g_write] = vk & 0xFF;
    g_write = next;
}
void key_OnKeyUp(uint32_t, int32_t) {}
void key_SetEventChar(uint32_t) {}
uint32_t key_GetEvent() {
    if (g_read == g_write) return 0;
    uint32_t e = g_ring[g_read];
    g_read = (g_read + 1) & 15;
    return e;
}
int key_ClearStates() { return 0; }
void key_FlushEvents() { g_read = g_write = 0; }
int key_SetNumLock(int) { return 1; }

void mouse_Init() { std::memset(&Mouse, 0, sizeof Mouse); }
void mouse_OnMessage(uint32_t, int32_t lParam, uint32_t, int client_area) {
    if (!client_area) return;
    Mouse.x = (int16_t)(lParam & 0xFFFF);
    Mouse.y = (int16_t)((uint32_t)lParam >> 16);
}
int mouse_HideCursor() { return --Mouse.show_count; }
int mouse_ShowCursor() { return ++Mouse.show_count; }
int mouse_ForceShowCursor() {
    while (Mouse.show_count < 0) Mouse.show_count++;
    return Mouse.show_count;
}

int joy_InitDefault() { return 0; }
