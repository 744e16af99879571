// The joystick: read by the flight controls every tick; button and hat
// presses become key events so that any key's function can be put on them.
#include "engine/input/joy.h"

#include "engine/input/key.h"
#include "platform/plat_input.h"

JoystickState Joystick;
JoystickScales JoyScales;

namespace {
// The system's records for the joystick, kept beside the block.
PlatJoyCaps g_caps;
PlatJoyInfo g_pos;

constexpr uint32_t kJoystickId = 0;

int32_t scale_for(uint32_t range, uint32_t centre) {
    return (int32_t)(range << 16) / (int32_t)centre;
}

int32_t scaled(uint32_t position, uint32_t centre, int32_t scale) {
    int64_t offset = (int64_t)position - (int64_t)centre;
    return (int32_t)((offset * scale) >> 16);
}
}  // namespace

void joy_Init(uint32_t range) {
    Joystick = JoystickState{};
    if (plat_JoyGetDevCaps(kJoystickId, &g_caps) != JOYERR_NOERROR) {
        Joystick.no_joystick = 1;
        return;
    }
    Joystick.has_pov = (g_caps.caps & JOYCAPS_HASPOV) ? 1 : 0;
    joy_SetAxes(JOY_AXIS_X | JOY_AXIS_Y);
    struct Axis {
        uint32_t min, max;
        uint32_t* centre;
        int32_t* scale;
    } axes[] = {
        {g_caps.x_min, g_caps.x_max, &Joystick.centre_x, &JoyScales.scale_x},
        {g_caps.y_min, g_caps.y_max, &Joystick.centre_y, &JoyScales.scale_y},
        {g_caps.z_min, g_caps.z_max, &Joystick.centre_z, &JoyScales.scale_z},
        {g_caps.r_min, g_caps.r_max, &Joystick.centre_r, &JoyScales.scale_r},
    };
    for (const Axis& a : axes) {
        // Half the span: the axis's true centre, since the system's axes
        // start at 0. An axis without a span keeps its earlier scale.
        *a.centre = (a.max - a.min) >> 1;
        if (*a.centre != 0) *a.scale = scale_for(range, *a.centre);
    }
}

void joy_InitDefault() { joy_Init(1024); }

void joy_SetAxes(uint32_t mask) {
    Joystick.axis_mask = mask;
    Joystick.read_flags = mask & (JOY_RETURNX | JOY_RETURNY | JOY_RETURNZ | JOY_RETURNR);
}

void joy_MapButton(uint32_t bit_index, uint32_t key_code) { Joystick.button_key[bit_index & 7] = key_code; }

void joy_ReadAxes() {
    if (Joystick.no_joystick) {
        g_pos = PlatJoyInfo{};
    } else {
        g_pos.flags = Joystick.read_flags | JOY_RETURNCENTERED | JOY_USEDEADZONE;
        if (plat_JoyGetPosEx(kJoystickId, &g_pos) != JOYERR_NOERROR) {
            // A failed read reads as centred.
            g_pos.x = Joystick.centre_x;
            g_pos.y = Joystick.centre_y;
            g_pos.z = Joystick.centre_z;
            g_pos.r = Joystick.centre_r;
        }
    }
    uint32_t mask = Joystick.axis_mask;
    if (mask & JOY_AXIS_X) Joystick.axis_x = scaled(g_pos.x, Joystick.centre_x, JoyScales.scale_x);
    if (mask & JOY_AXIS_Y) Joystick.axis_y = scaled(g_pos.y, Joystick.centre_y, JoyScales.scale_y);
    if (mask & JOY_AXIS_Z) Joystick.axis_z = scaled(g_pos.z, Joystick.centre_z, JoyScales.scale_z);
    if (mask & JOY_AXIS_R) Joystick.axis_r = scaled(g_pos.r, Joystick.centre_r, JoyScales.scale_r);
}

void joy_ReadButtons() {
    bool ok = false;
    if (Joystick.no_joystick) {
        g_pos = PlatJoyInfo{};
    } else {
        g_pos.flags = JOY_RETURNBUTTONS | JOY_RETURNPOV;
        ok = plat_JoyGetPosEx(kJoystickId, &g_pos) == JOYERR_NOERROR;
    }
    if (!ok) {
        // No buttons and a centred hat: a stick that stops answering must
        // not leave its last buttons held for the rest of the run.
        g_pos.buttons = 0;
        g_pos.pov = JOY_POVCENTERED;
    }
    uint32_t now = g_pos.buttons & (JOY_BUTTON_1 | JOY_BUTTON_2 | JOY_BUTTON_3 | JOY_BUTTON_4);
    if (Joystick.has_pov && g_pos.pov != JOY_POVCENTERED) {
        switch (g_pos.pov) {
        case 0: now |= JOY_HAT_FORWARD; break;
        case 18000: now |= JOY_HAT_BACK; break;
        case 27000: now |= JOY_HAT_LEFT; break;
        case 9000: now |= JOY_HAT_RIGHT; break;
        default: break;  // the diagonals
        }
    }
    uint32_t previous = Joystick.buttons;
    Joystick.buttons = now;
    joy_PushButtonKeys(previous ^ now);
}

void joy_PushButtonKeys(uint32_t changed) {
    for (uint32_t i = 0; i < 8; i++) {
        uint32_t bit = 1u << i;
        // New presses only: releases and held buttons queue nothing.
        if ((changed & bit) && (Joystick.buttons & bit) && Joystick.button_key[i])
            key_PushEvent(Joystick.button_key[i], 0);
    }
}
