// The joystick.
#pragma once

int joy_InitDefault();
