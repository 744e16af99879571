// The settings record and the start-up configuration.
#pragma once

#include <cstdint>

struct StartupConfig {
    int32_t page_flipping;
    int32_t directsound;
};

extern StartupConfig Config;

void settings_ReadConfig();
void settings_Save();
