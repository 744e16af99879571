// The named colours, matched to the screen palette.
#include "engine/display/pal.h"
#include "render/render.h"
#include "sim/level.h"

// Ties fixed RGB values to the Render bytes that hold their palette indices, and refills those
// bytes by a nearest-colour search over the table.
const NamedColorSpec NamedColorSpecs[] = {
    {255, 0, 0, &Render.named_colors[RENDER_RED]},
    {255, 255, 255, &Render.named_colors[RENDER_WHITE]},
    {60, 255, 60, &Render.named_colors[RENDER_LIGHT_GREEN]},
    {0, 128, 0, &Render.named_colors[RENDER_DARK_GREEN]},
    {0, 0, 0, &Render.named_colors[RENDER_BLACK]},
    {255, 255, 0, &Render.named_colors[RENDER_YELLOW]},
    {128, 128, 128, &Render.named_colors[RENDER_GREY]},
    {0, 255, 255, &Render.named_colors[RENDER_CYAN]},
    {175, 86, 255, &Render.named_colors[RENDER_PURPLE]},
    {128, 255, 255, &Render.named_colors[RENDER_LIGHT_CYAN]},
    {0, 128, 128, &Render.named_colors[RENDER_TEAL]},
    {255, 128, 128, &Render.named_colors[RENDER_PINK]},
    {128, 0, 0, &Render.named_colors[RENDER_DARK_RED]},
    {255, 96, 0, &Render.named_colors[RENDER_ORANGE]},
    {0, 0, 0, nullptr},
};

// The stored indices fit one palette only, so level_LoadWorldPalette calls this after
// pal_SetEntries; earlier, the search would match the old colours.
void level_MatchStdColours() {
    // The null destination ends the walk, not the colour, since black is also 0, 0, 0; new rows go
    // before the last.
    for (const NamedColorSpec* s = NamedColorSpecs; s->destination; s++)
        *s->destination = pal_NearestColor((uint8_t)s->red, (uint8_t)s->green, (uint8_t)s->blue);
}
