// The keyboard: the tables of keys held now and the queue of key events.
//
// A KeyEvent is one queued key press in 32 bits: bits 0-7 the virtual-key
// code, bits 8-15 the character the press produced (0 when none), bits
// 16-31 the flags KEY_FLAG_CTRL, KEY_FLAG_SHIFT and KEY_FLAG_EXTENDED.
// An event of value 0 means there is none. Readers that want one key code
// lay the flags over the virtual key: vk | (event >> 16 & 0x580).
#pragma once

#include <cstdint>

using KeyEvent = uint32_t;

enum : uint32_t {
    KEY_FLAG_EXTENDED = 0x80,
    KEY_FLAG_SHIFT = 0x100,
    KEY_FLAG_CTRL = 0x400,
};

constexpr uint32_t key_EventVirtualKey(KeyEvent e) { return e & 0xFF; }
constexpr uint32_t key_EventChar(KeyEvent e) { return (e >> 8) & 0xFF; }
constexpr uint32_t key_EventFlags(KeyEvent e) { return e >> 16; }
// The virtual key with the flags laid over it (0x456 is Ctrl+V).
constexpr uint32_t key_EventCode(KeyEvent e) { return key_EventVirtualKey(e) | key_EventFlags(e); }

constexpr uint32_t KEY_RING_SIZE = 128;

struct KeyboardState {
    // Indexed by the whole virtual-key code, so that no code shares an
    // entry with another (Scroll Lock, 0x91, must not read as Ctrl).
    uint8_t key_down[256];      // non-extended keys held; [VK_CONTROL] also by the right Ctrl
    uint8_t ext_key_down[256];  // extended keys held (arrows, cursor block, right Ctrl and Alt)
    KeyEvent ring[KEY_RING_SIZE];
    uint32_t read_index;
    uint32_t write_index;
    KeyEvent* last_pushed;  // where the next character goes; null when it has nowhere to go
    uint32_t locked;
};

extern KeyboardState Keyboard;

int key_Init();
void key_OnKeyDown(uint32_t vk, int32_t key_data);
void key_OnKeyUp(uint32_t vk, int32_t key_data);
void key_PushEvent(uint32_t key_code, int32_t key_data);
void key_SetEventChar(uint32_t character);
KeyEvent key_GetEvent();
int key_ClearStates();
void key_FlushEvents();
uint32_t key_SetQueueLock(uint32_t flag);
// Sets the Num Lock state of the keyboard; the result is the system's
// (0 when the keyboard state could not be read or written).
int key_SetNumLock(int state);
