// Stand-in for the settings and configuration: defaults only, nothing saved.
#include "engine/system/settings.h"

#include <cstdio>

StartupConfig Config;

void settings_ReadConfig() {
    Config.directsound = 1;
    Config.page_flipping = 1;
    std::snprintf(Config.soundfont, sizeof Config.soundfont, "%s", "/usr/share/sounds/sf2/FluidR3_GM.sf2");
}
void settings_Save() {}
