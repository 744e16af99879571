// Private declarations of the input half of the platform layer: what the
// shared input code and the two backends' device code call of each other.
#pragma once

#include "plat_input.h"

union SDL_Event;

// A joystick reading as the device gives it: axes x, y, z, r in 0..65535,
// button bits, hat in hundredths of a degree or JOY_POVCENTERED.
struct PlatJoyRaw {
    uint32_t axes[4];
    uint32_t buttons;
    uint32_t pov;
};

// SDL backend (plat_sdl_input.cpp)
// Turns keyboard, text and mouse events into window messages; false for
// any other event. handle_of gives the window handle of an SDL window id.
bool plat_SdlInputEvent(const SDL_Event& e, PlatHandle (*handle_of)(uint32_t window_id));
// At start: the keyboard state from the system's lock keys.
void plat_SdlInputInit();
// Before SDL shuts down: closes the joystick.
void plat_SdlInputShutdown();
void plat_SdlShowCursor(bool visible);
bool plat_SdlJoyCaps(PlatJoyCaps* caps);
bool plat_SdlJoyRead(PlatJoyRaw* raw);

// Headless backend (plat_headless_input.cpp)
bool plat_HeadlessJoyCaps(PlatJoyCaps* caps);
bool plat_HeadlessJoyRead(PlatJoyRaw* raw);

// Shared (plat_input.cpp)
// Clears the keyboard state; toggles: 1 Caps Lock, 2 Num Lock, 4 Scroll Lock on.
void plat_InputReset(uint32_t toggles);
bool plat_KeyHeld(uint32_t vk);
bool plat_KeyToggled(uint32_t vk);
