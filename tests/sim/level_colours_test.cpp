// The named colours follow the screen palette.
#include <gtest/gtest.h>

#include "engine/display/pal.h"
#include "render/render.h"
#include "sim/level.h"

namespace {

// Fills a palette with known colours, has level_MatchStdColours pick an entry for each named
// colour, and compares the picks with the entries planted. Most planted colours are a little off
// the pure one, so the match must be by nearness. The ramp stops at 63 and leaves entries 0 to 3
// all black, yet black must come out as 1.
TEST(LevelColours, EachNamedColourTakesItsNearestEntry) {
    pal_Init();
    pal_SetMatchMode(0);
    // A grey ramp with the fourteen colours put at known entries.
    for (int i = 0; i < 256; i++) Palette.rgb[i * 3] = Palette.rgb[i * 3 + 1] = Palette.rgb[i * 3 + 2] = (uint8_t)(i / 4);
    struct Row {
        uint8_t index;
        uint8_t rgb[3];
        int named;
    } rows[] = {
        {240, {250, 0, 0}, RENDER_RED},          {241, {255, 255, 255}, RENDER_WHITE},
        {242, {60, 250, 60}, RENDER_LIGHT_GREEN}, {243, {0, 120, 0}, RENDER_DARK_GREEN},
        {1, {0, 0, 0}, RENDER_BLACK},             {245, {255, 250, 0}, RENDER_YELLOW},
        {246, {128, 128, 130}, RENDER_GREY},      {247, {0, 255, 250}, RENDER_CYAN},
        {248, {170, 86, 255}, RENDER_PURPLE},     {249, {128, 250, 255}, RENDER_LIGHT_CYAN},
        {250, {0, 128, 120}, RENDER_TEAL},        {251, {255, 128, 120}, RENDER_PINK},
        {252, {120, 0, 0}, RENDER_DARK_RED},      {253, {255, 96, 10}, RENDER_ORANGE},
    };
    for (const Row& r : rows)
        for (int k = 0; k < 3; k++) Palette.rgb[r.index * 3 + k] = r.rgb[k];
    level_MatchStdColours();
    for (const Row& r : rows) EXPECT_EQ(Render.named_colors[r.named], r.index) << "named colour " << r.named;
    // The last colour asked for is orange.
    EXPECT_EQ(Palette.query_rgb[0], 255);
    EXPECT_EQ(Palette.query_rgb[1], 96);
    // The entry planted for orange has blue 10, so a 0 here shows that the query holds the colour
    // asked for, not the one matched.
    EXPECT_EQ(Palette.query_rgb[2], 0);
}

}  // namespace
