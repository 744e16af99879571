// The sky: cloud layer, horizon colour bands and the cloud fade.
#pragma once

#include <cstdint>

// At every level load, after the time of day's palette: the sky texture and
// the colour ramps of the current region and time.
void Sky_Init();
// The cloud fade's colour: the RGB of a screen palette entry.
void Sky_SetFadeColour(uint8_t entry);
