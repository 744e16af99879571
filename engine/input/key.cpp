// The keyboard: the window procedure feeds key messages in; the flight
// controls poll the held tables every tick, and screens read the queue.
#include "engine/input/key.h"

#include <cstring>

#include "platform/plat_input.h"
#include "platform/platform.h"

KeyboardState Keyboard;

namespace {
bool is_extended(int32_t key_data) { return (key_data & KF_EXTENDED_BIT) != 0; }

void mark_key(uint32_t vk, int32_t key_data, uint8_t held) {
    uint32_t i = vk & 0xFF;
    if (is_extended(key_data)) {
        Keyboard.ext_key_down[i] = held;
        // The right-hand Ctrl counts as Ctrl for the modifier flags.
        if (i == VK_CONTROL) Keyboard.key_down[VK_CONTROL] = held;
    } else {
        Keyboard.key_down[i] = held;
    }
}
}  // namespace

int key_Init() {
    std::memset(&Keyboard, 0, sizeof Keyboard);
    Keyboard.last_pushed = nullptr;
    return 0;
}

void key_OnKeyDown(uint32_t vk, int32_t key_data) {
    mark_key(vk, key_data, 1);
    key_PushEvent(vk, key_data);
}

void key_OnKeyUp(uint32_t vk, int32_t key_data) { mark_key(vk, key_data, 0); }

void key_PushEvent(uint32_t key_code, int32_t key_data) {
    // A press that queues nothing must not hand its character to an
    // older event still waiting in the queue.
    if (Keyboard.locked) {
        Keyboard.last_pushed = nullptr;
        return;
    }
    uint32_t slot = Keyboard.write_index;
    uint32_t next = (slot + 1) & (KEY_RING_SIZE - 1);
    if (next == Keyboard.read_index) {
        // Full: 127 presses are waiting. Filling the last slot would make
        // the queue read as empty and lose them all, so this one is dropped.
        Keyboard.last_pushed = nullptr;
        return;
    }
    uint32_t flags = 0;
    if (Keyboard.key_down[VK_CONTROL]) flags = KEY_FLAG_CTRL;
    if (Keyboard.key_down[VK_SHIFT]) flags += KEY_FLAG_SHIFT;
    if (is_extended(key_data)) flags += KEY_FLAG_EXTENDED;
    Keyboard.ring[slot] = (key_code & 0xFF) | (flags << 16);
    Keyboard.last_pushed = &Keyboard.ring[slot];
    Keyboard.write_index = next;
}

void key_SetEventChar(uint32_t character) {
    KeyEvent* e = Keyboard.last_pushed;
    if (!e) return;
    *e = (*e & ~0xFF00u) | ((character & 0xFF) << 8);
}

KeyEvent key_GetEvent() {
    if (Keyboard.read_index == Keyboard.write_index) return 0;
    KeyEvent e = Keyboard.ring[Keyboard.read_index];
    Keyboard.read_index = (Keyboard.read_index + 1) & (KEY_RING_SIZE - 1);
    return e;
}

int key_ClearStates() {
    std::memset(Keyboard.key_down, 0, sizeof Keyboard.key_down);
    std::memset(Keyboard.ext_key_down, 0, sizeof Keyboard.ext_key_down);
    return 0;
}

void key_FlushEvents() {
    Keyboard.read_index = 0;
    Keyboard.write_index = 0;
}

uint32_t key_SetQueueLock(uint32_t flag) {
    Keyboard.locked = flag;
    return flag;
}

int key_SetNumLock(int state) {
    uint8_t keys[256];
    if (!plat_GetKeyboardState(keys)) return 0;
    keys[VK_NUMLOCK] = (uint8_t)state;
    return plat_SetKeyboardState(keys) ? 1 : 0;
}
