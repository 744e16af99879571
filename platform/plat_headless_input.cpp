// The headless backend's joystick: a fake device that tests set up and
// move. Keys and mouse come from the input script (plat_core.cpp).
#include "plat_input_local.h"

namespace {
PlatJoyFake g_fake;
}

void plat_SetFakeJoystick(const PlatJoyFake& fake) { g_fake = fake; }

bool plat_HeadlessJoyCaps(PlatJoyCaps* caps) {
    if (!g_fake.present || g_fake.failing) return false;
    *caps = g_fake.caps;
    return true;
}

bool plat_HeadlessJoyRead(PlatJoyRaw* raw) {
    if (!g_fake.present || g_fake.failing) return false;
    for (int i = 0; i < 4; i++) raw->axes[i] = g_fake.axes[i];
    raw->buttons = g_fake.buttons;
    raw->pov = g_fake.pov;
    return true;
}
