// Level set-up routines that the engine calls.
#pragma once

#include <cstdint>

// One named colour: the RGB matched and the byte that receives the index.
struct NamedColorSpec {
    uint32_t red, green, blue;
    uint8_t* destination;  // null ends the table
};

extern const NamedColorSpec NamedColorSpecs[];

// Matches each named colour to its nearest entry of the screen palette and
// stores it in Render.named_colors. Runs after every new screen palette.
void level_MatchStdColours();
