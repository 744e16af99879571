// The joystick: the first joystick's axes scaled to a signed range around
// their centres, and its four buttons and hat, whose new presses are
// queued as key events of the keyboard.
#pragma once

#include <cstdint>

// Axis mask bits (joy_SetAxes): the same bits as the read flags.
enum : uint32_t { JOY_AXIS_X = 1, JOY_AXIS_Y = 2, JOY_AXIS_Z = 4, JOY_AXIS_R = 8 };

// Bits of Joystick.buttons.
enum : uint32_t {
    JOY_BUTTON_1 = 0x01,
    JOY_BUTTON_2 = 0x02,
    JOY_BUTTON_3 = 0x04,
    JOY_BUTTON_4 = 0x08,
    JOY_HAT_FORWARD = 0x10,
    JOY_HAT_BACK = 0x20,
    JOY_HAT_LEFT = 0x40,
    JOY_HAT_RIGHT = 0x80,
};

struct JoystickState {
    uint32_t no_joystick;
    uint32_t axis_mask;
    uint32_t read_flags;
    int32_t axis_x, axis_y, axis_z, axis_r;
    uint32_t centre_x, centre_y, centre_z, centre_r;
    uint32_t buttons;
    uint32_t button_key[8];
    uint32_t has_pov;
};

extern JoystickState Joystick;

// The axis scale factors (16.16), kept apart from the block: joy_Init
// leaves the scale of an axis with no span as it was.
struct JoystickScales {
    int32_t scale_z, scale_r, scale_x, scale_y;
};
extern JoystickScales JoyScales;

void joy_Init(uint32_t range);
void joy_InitDefault();
void joy_SetAxes(uint32_t mask);
void joy_MapButton(uint32_t bit_index, uint32_t key_code);
void joy_ReadAxes();
void joy_ReadButtons();
void joy_PushButtonKeys(uint32_t changed);
