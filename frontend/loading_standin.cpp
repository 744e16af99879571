// Stand-in palette fades: the screen palette is loaded at each level of the
// fade in turn, without waiting between the steps.
#include "engine/display/display.h"
#include "engine/display/pal.h"
#include "frontend/loading.h"

namespace {
void loading_Show(int32_t level) {
    display_LoadPaletteEntriesScaled(Palette.rgb, level);
    display_RealizePalette();
}
}  // namespace

void loading_FadeOut(int32_t step) {
    if (step > 0)
        for (int32_t level = 256 - step; level > 0; level -= step) loading_Show(level);
    loading_Show(0);
}

void loading_FadeIn(int32_t step) {
    if (step > 0)
        for (int32_t level = step; level < 256; level += step) loading_Show(level);
    loading_Show(256);
}
