// The screen palette.
#pragma once

#include <cstdint>

struct PaletteState {
    uint8_t rgb[768];
    uint8_t query_rgb[3];
};

extern PaletteState Palette;

void pal_ClearImagePalette();
void pal_Init();
