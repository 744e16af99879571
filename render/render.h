// Renderer records that the engine sets up.
#pragma once

#include <cstdint>

#include "render/raster.h"


// The named colours, palette indices matched to the current palette, in
// their order in RenderState.named_colors. The first ten are the text
// colour codes "~0" to "~9".
enum : uint8_t {
    RENDER_WHITE,
    RENDER_LIGHT_GREEN,
    RENDER_RED,
    RENDER_DARK_GREEN,
    RENDER_YELLOW,
    RENDER_CYAN,
    RENDER_GREY,
    RENDER_TEAL,
    RENDER_DARK_RED,
    RENDER_LIGHT_CYAN,
    RENDER_BLACK,
    RENDER_PURPLE,
    RENDER_PINK,
    RENDER_ORANGE,
    RENDER_NAMED_COLOURS
};

struct RenderState {
    int32_t near_z;
    uint8_t named_colors[RENDER_NAMED_COLOURS];
    uint8_t work_palette[768];    // the screen palette as the level load found it
    uint8_t region_palette[768];  // the region's palette at the level's time of day
    int32_t detail_distance;      // 16.16 view depth past which objects lose detail
    struct DCB* view_object;      // what the views are on
    int32_t eye[3];               // world position of the eye, 16.16
    int32_t view_param;           // the current view step's near plane for models, 16.16
    int32_t shade_offset;         // added to every terrain and far-object shade (cloud fade)
    int32_t model_shade_offset;   // added to every lit model shade
    double inv_65536;             // 1 / 65536 and 1 / 128: fixed point to double
    double inv_128;
};

struct SkyRecord {
    uint32_t words[4];
    uint32_t clear_word;      // the space colour's entry in all four bytes
    uint8_t fade_colour[3];   // the cloud fade's RGB
    uint32_t distance_scale;  // read multiplied by 4096
};

struct SceneShadesRecord {
    const uint8_t* smoke;  // shades toward the smoke colour
    const uint8_t* other;  // shades toward the haze colour
};

struct DebugSwitches {
    uint32_t mp_debug;
    uint32_t words[8];
};

extern RenderState Render;
extern SkyRecord Sky;
extern SceneShadesRecord SceneShades;
extern DebugSwitches Debug;

