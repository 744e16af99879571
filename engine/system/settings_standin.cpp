// Stand-in for the settings and configuration: defaults only, nothing saved.
#include "engine/system/settings.h"

StartupConfig Config;

void settings_ReadConfig() {
    Config.directsound = 1;
    Config.page_flipping = 1;
}
void settings_Save() {}
