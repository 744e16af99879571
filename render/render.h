// Renderer records that the engine sets up.
#pragma once

#include <cstdint>

#include "render/raster.h"
#include "sim/dcb.h"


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
    // The camera (render/camera.h).
    struct ViewMode* view_mode;      // the view asked for, applied at the end of the frame
    struct ViewMode* current_view;
    struct ViewMode* view_last;      // the view applied last
    struct ViewMode* view_previous;  // where a temporary view returns to
    uint32_t view_flags;             // VIEW_* of the current view step
    uint32_t cockpit_page;           // 1..6 in the cockpit page views, 8 in the other internal views
    int32_t view_yaw, view_pitch, view_roll;  // the live look offsets
    int32_t orbit_distance;          // 16.16
    uint8_t camera_placed;           // the fly-by eye is placed; the orbit's eye height has started
    int32_t look_at_yaw, look_at_pitch;
    uint8_t palette_dirty;           // the work palette changed this frame: upload it
};

struct SkyRecord {
    int32_t yaw, pitch, roll;  // the angles the sky is drawn at: the view's, or their mirror above the layer
    int32_t eye_height;        // 16.16: the eye's height, or its mirror in the layer
    uint32_t cloud_height;     // whole units, read multiplied by 4096
    uint32_t clear_word;       // the space colour's entry in all four bytes
    uint8_t fade_colour[3];    // the cloud fade's RGB
    uint32_t inside_clouds;    // the eye was inside the cloud layer last frame
    uint32_t above_clouds;     // or above it
    uint32_t backdrop_fill;    // the fill of the frame behind the sky, in all four bytes
    uint32_t cloud_top_fill;   // the fill above the cloud tops, in all four bytes
    uint32_t fading;           // the eye was within 512 units of the layer last frame
    const uint8_t* texture;    // the cloud texture, 256 x 256 texels of 1..15
    DCB sun;                   // the sun or the moon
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

