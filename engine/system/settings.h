// The settings record and the start-up configuration.
#pragma once

#include <cstdint>

struct StartupConfig {
    int32_t page_flipping;
    int32_t directsound;
    char soundfont[256];  // AUDIO/SOUNDFONT: the General MIDI soundfont the music plays through
};

extern StartupConfig Config;

void settings_ReadConfig();
void settings_Save();
