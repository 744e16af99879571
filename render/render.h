// Renderer records that the engine sets up.
#pragma once

#include <cstdint>

struct SpanTable {
    const char* name;
};

struct RasterState {
    const uint8_t* shade_table;
    const SpanTable* span_table;
    int32_t clip[4];
    int32_t pitch;
};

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
};

struct SkyRecord {
    uint32_t words[4];
    uint32_t distance_scale;  // read multiplied by 4096
};

struct SceneShadesRecord {
    const uint8_t* smoke;
    const uint8_t* other;
};

struct DebugSwitches {
    uint32_t mp_debug;
    uint32_t words[8];
};

extern RasterState Raster;
extern RenderState Render;
extern SkyRecord Sky;
extern SceneShadesRecord SceneShades;
extern DebugSwitches Debug;
extern const SpanTable SpanTableMmx;
extern const SpanTable SpanTablePlain;

void Raster_InitFpuConstants();
void Raster_SetViewport();
