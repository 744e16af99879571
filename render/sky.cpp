// The sky: the cloud plane seen from below or, mirrored, from above, the
// colour bands toward the horizon, and the fade of the palette and the
// shades while the eye nears the cloud layer.
//
// The sky is drawn in half-resolution pixels, each filling a 2 x 2 block
// of the frame. Seen through the sky's angles, every line of the screen
// parallel to the horizon meets the cloud plane at one distance ahead, so
// the plane is drawn line by line: each line is a digital line with the
// horizon's slope, its distance found once, and its texture coordinates
// stepped along it. The lines of one frame share one Bresenham pattern and
// lie one half-resolution pixel apart, so together they cover every pixel
// once.
#include "render/sky.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "render/render.h"
#include "render/sky_local.h"
#include "sim/level.h"

namespace {

constexpr std::array<SkyHazeRow, SKY_HAZE_LEVELS> make_HazeTable() {
    std::array<SkyHazeRow, SKY_HAZE_LEVELS> t{};
    for (uint32_t level = 0; level < SKY_HAZE_LEVELS; level++)
        for (uint32_t v = 0; v < 256; v++) {
            int32_t c = 1;
            if (v >= 1 && v <= 15) c = std::max<int32_t>(1, (int32_t)v - (int32_t)level);
            t[level][v] = (uint8_t)c;
        }
    return t;
}

constexpr int32_t kOne = 0x10000;
constexpr int32_t kHalfTurn = 0x1000000;
// Sky pitches (in 1/512 turns) within 22.5 degrees of looking straight
// away from the layer: no sky.
constexpr uint32_t kAwayFirst = 0x160;
constexpr uint32_t kAwayLast = 0x1A0;

// Where the bands end, in units ahead and heights.
constexpr double kBandEndBelow = 30000.0;  // the upper band ends at height 0 this far ahead
constexpr double kBandEndAbove = 20000.0;  // above the layer: this far ahead ...
constexpr double kBandEndAboveHeight = -1000.0;  // ... at this height
constexpr double kGroundNear = 2048.0;     // the lower band ends at the ground this far ahead
constexpr double kHazeStart = 3072.0;      // units: haze level 0 up to here
constexpr double kHazeStep = 1024.0;       // units per haze level
constexpr double kTexelsPerUnit = 8192.0;  // 16.16 texels (a texel is 8 units)

constexpr uint32_t kDitherSeed = 0x2B0749C1;
constexpr uint32_t kMaxMajor = 2048;  // half-resolution pixels along a line

// Level.sky_ramps: the start and end colours of the four ramps.
enum : uint32_t {
    ART_RAMP1_START, ART_RAMP1_END, ART_RAMP2_START, ART_RAMP2_END,
    ART_RAMP3_START, ART_RAMP3_END, ART_RAMP4_START, ART_RAMP4_END,
};

inline uint32_t dither_Next(uint32_t s) { return std::rotl(std::rotl(s, 11) + s, 3); }

// The half-resolution frame of the 3D window.
struct SkyFrame {
    uint8_t* frame;
    int32_t pitch;
    int32_t x0, y0, x1, y1;      // the clip rectangle in pixels, x1 and y1 exclusive
    int32_t bx0, by0, bx1, by1;  // in blocks, inclusive
    bool whole_blocks;           // no block reaches outside the clip rectangle
};

inline void block_Put(const SkyFrame& w, int32_t bx, int32_t by, uint8_t c) {
    int32_t x = bx * 2, y = by * 2;
    uint8_t* p = w.frame + (size_t)y * (size_t)w.pitch + (size_t)x;
    if (w.whole_blocks) {
        p[0] = p[1] = c;
        p[w.pitch] = p[w.pitch + 1] = c;
        return;
    }
    for (int32_t j = 0; j < 2; j++)
        for (int32_t i = 0; i < 2; i++)
            if (x + i >= w.x0 && x + i < w.x1 && y + j >= w.y0 && y + j < w.y1) p[j * w.pitch + i] = c;
}

// The sky's view: half-resolution centre and focal length, and the sines
// and cosines of its angles.
struct SkyView {
    double cx, cy, focal;
    double sin_yaw, cos_yaw, sin_pitch, cos_pitch, sin_roll, cos_roll;
};

// What one line of the frame shows.
enum class LineKind { NOTHING, CLOUD, UPPER_BAND, LOWER_BAND };

// The heights and elevations that divide the sky, for the eye in hand.
struct SkyLayout {
    double eye_height;  // units above height 0 (the sky's eye)
    double plane;       // units from the eye up to the cloud plane
    bool above;
    double far_elevation;   // the cloud plane's far edge
    double band_end;        // the upper band's end
    double near_elevation;  // the lower band's end (below the layer, with the eye above height 0)
    bool lower_band;
};

SkyLayout layout_Make(double eye_height, double plane, bool above) {
    SkyLayout l;
    l.eye_height = eye_height;
    l.plane = plane;
    l.above = above;
    l.far_elevation = std::atan2(plane, (double)SKY_CLOUD_FAR);
    l.band_end = above ? std::atan2(kBandEndAboveHeight - eye_height, kBandEndAbove)
                       : std::atan2(-eye_height, kBandEndBelow);
    l.lower_band = !above && eye_height > 0;
    l.near_elevation = l.lower_band ? std::atan2(-eye_height, kGroundNear) : l.band_end;
    return l;
}

// Draws the layer through the sky's angles (Sky.yaw, .pitch, .roll) for
// the layout.
void sky_DrawLayer(const SkyLayout& layout) {
    if (!Viewport.frame || Viewport.focal <= 0 || Viewport.pitch <= 0) return;
    SkyFrame w;
    w.frame = Viewport.frame;
    w.pitch = Viewport.pitch;
    w.x0 = std::max(Viewport.clip[0], 0);
    w.y0 = std::max(Viewport.clip[1], 0);
    w.x1 = std::min(Viewport.clip[2], Viewport.pitch);
    w.y1 = std::min(Viewport.clip[3], Viewport.height);
    if (w.x0 >= w.x1 || w.y0 >= w.y1) return;
    w.bx0 = w.x0 / 2;
    w.by0 = w.y0 / 2;
    w.bx1 = (w.x1 - 1) / 2;
    w.by1 = (w.y1 - 1) / 2;
    w.whole_blocks = ((w.x0 | w.y0 | w.x1 | w.y1) & 1) == 0;

    SkyView v;
    v.cx = Viewport.centre_x / 256.0;
    v.cy = Viewport.centre_y / 256.0;
    v.focal = Viewport.focal / 2.0;
    SinCosSet sc;
    Math_SinCos3(Sky.yaw, Sky.pitch, Sky.roll, &sc);
    v.sin_yaw = sc.sin_a / 65536.0;
    v.cos_yaw = sc.cos_a / 65536.0;
    v.sin_pitch = sc.sin_b / 65536.0;
    v.cos_pitch = sc.cos_b / 65536.0;
    v.sin_roll = sc.sin_c / 65536.0;
    v.cos_roll = sc.cos_c / 65536.0;

    // The lines run along the major axis: x while the horizon is no
    // steeper than 45 degrees, y otherwise. One Bresenham pattern for all:
    // steps[j] is the number of minor steps taken by major position j.
    const bool x_major = std::fabs(v.cos_roll) >= std::fabs(v.sin_roll);
    const int32_t m0 = x_major ? w.bx0 : w.by0;
    int32_t m1 = x_major ? w.bx1 : w.by1;
    const int32_t n0 = x_major ? w.by0 : w.bx0;
    const int32_t n1 = x_major ? w.by1 : w.bx1;
    m1 = std::min<int32_t>(m1, m0 + (int32_t)kMaxMajor - 1);
    const int32_t count = m1 - m0 + 1;
    const int32_t step = v.sin_roll * v.cos_roll >= 0 ? 1 : -1;
    static int32_t steps[kMaxMajor];
    {
        const int64_t major = std::llround(std::fabs(x_major ? v.cos_roll : v.sin_roll) * 65536.0);
        const int64_t minor = std::llround(std::fabs(x_major ? v.sin_roll : v.cos_roll) * 65536.0);
        int64_t err = 2 * minor - major;
        int32_t taken = 0;
        steps[0] = 0;
        for (int32_t j = 1; j < count; j++) {
            if (err > 0) {
                taken++;
                err += 2 * (minor - major);
            } else {
                err += 2 * minor;
            }
            steps[j] = taken;
        }
    }
    const int32_t span = steps[count - 1];
    // Moving one pixel along each axis changes the lateral coordinate u
    // (along the horizon) by these.
    const double du_major = x_major ? v.cos_roll : v.sin_roll;
    const double du_minor = step * (x_major ? v.sin_roll : v.cos_roll);
    const ptrdiff_t major_stride = x_major ? 2 : 2 * (ptrdiff_t)w.pitch;
    const ptrdiff_t minor_stride = step * (x_major ? 2 * (ptrdiff_t)w.pitch : 2);

    // Texture coordinates of the eye (16.16 texels); x mirrored above the layer.
    uint32_t eye_x = (uint32_t)Render.eye[0];
    if (layout.above) eye_x = 0u - eye_x;
    const uint32_t eye_tx = eye_x >> 3;
    const uint32_t eye_tz = (uint32_t)Render.eye[2] >> 3;

    uint32_t seed = kDitherSeed;
    const int32_t k_first = step > 0 ? n0 - span : n0;
    const int32_t k_last = step > 0 ? n1 : n1 + span;
    for (int32_t k = k_first; k <= k_last; k++) {
        // The pixels of line k: major position j at minor k + step * steps[j].
        const int32_t lo = step > 0 ? n0 - k : k - n1;
        const int32_t hi = step > 0 ? n1 - k : k - n0;
        const int32_t j_first = (int32_t)(std::lower_bound(steps, steps + count, lo) - steps);
        const int32_t j_last = (int32_t)(std::upper_bound(steps, steps + count, hi) - steps) - 1;
        if (j_first > j_last) continue;

        // The line's height on the screen (along the rolled vertical) from
        // its first position, and its ray in the vertical plane of the
        // sky's heading.
        const double lx = (x_major ? m0 : k) + 0.5 - v.cx;
        const double ly = v.cy - ((x_major ? k : m0) + 0.5);
        const double vs = lx * v.sin_roll + ly * v.cos_roll;
        const double ray_y = vs * v.cos_pitch + v.focal * v.sin_pitch;
        const double ray_z = v.focal * v.cos_pitch - vs * v.sin_pitch;
        // Elevation from the nearer horizon (ahead, or behind over the top).
        const double elevation = std::atan2(ray_y, std::fabs(ray_z));

        LineKind kind = LineKind::NOTHING;
        if (elevation > layout.far_elevation) kind = LineKind::CLOUD;
        else if (elevation > layout.band_end) kind = LineKind::UPPER_BAND;
        else if (layout.lower_band && elevation > layout.near_elevation) kind = LineKind::LOWER_BAND;
        if (kind == LineKind::NOTHING) continue;

        // The first pixel.
        int32_t m = m0 + j_first;
        int32_t n = k + step * steps[j_first];
        const int32_t bx = x_major ? m : n, by = x_major ? n : m;
        uint8_t* p = w.frame + (size_t)(2 * by) * (size_t)w.pitch + (size_t)(2 * bx);

        if (kind == LineKind::CLOUD) {
            const double reach = layout.plane / ray_y;  // units along the ray per unit of it
            const double ahead = reach * ray_z;         // units ahead on the plane
            int32_t level = (int32_t)std::floor((std::fabs(ahead) - kHazeStart) / kHazeStep);
            level = std::clamp<int32_t>(level, 0, (int32_t)SKY_HAZE_LEVELS - 1);
            const uint8_t* haze = SkyHazeTable[(size_t)level].data();
            const double ax = bx + 0.5 - v.cx, ay = v.cy - (by + 0.5);
            const double u = ax * v.cos_roll - ay * v.sin_roll;
            const double side = reach * u;
            const double off_x = side * v.cos_yaw + ahead * v.sin_yaw;
            const double off_z = ahead * v.cos_yaw - side * v.sin_yaw;
            uint32_t tx = eye_tx + (uint32_t)(uint64_t)std::llround(off_x * kTexelsPerUnit);
            uint32_t tz = eye_tz + (uint32_t)(uint64_t)std::llround(off_z * kTexelsPerUnit);
            const double gx = reach * v.cos_yaw * kTexelsPerUnit, gz = -reach * v.sin_yaw * kTexelsPerUnit;
            const uint32_t tx_major = (uint32_t)(uint64_t)std::llround(gx * du_major);
            const uint32_t tz_major = (uint32_t)(uint64_t)std::llround(gz * du_major);
            const uint32_t tx_minor = (uint32_t)(uint64_t)std::llround(gx * du_minor);
            const uint32_t tz_minor = (uint32_t)(uint64_t)std::llround(gz * du_minor);
            const uint8_t* tex = Sky.texture;
            for (int32_t j = j_first; j <= j_last; j++) {
                if (j > j_first && steps[j] != steps[j - 1]) {
                    n += step;
                    p += minor_stride;
                    tx += tx_minor;
                    tz += tz_minor;
                }
                uint8_t texel = 0;
                if (tex) texel = tex[((tz >> 16) & 0xFF) * SKY_TEXTURE_SIZE + ((tx >> 16) & 0xFF)];
                const uint8_t c = haze[texel];
                if (w.whole_blocks) {
                    p[0] = p[1] = c;
                    p[w.pitch] = p[w.pitch + 1] = c;
                } else {
                    block_Put(w, x_major ? m0 + j : n, x_major ? n : m0 + j, c);
                }
                p += major_stride;
                tx += tx_major;
                tz += tz_major;
            }
            continue;
        }

        // A band: its ramp index (8.8) for the line, dithered per pixel.
        const uint8_t* ramp;
        int32_t last, index;
        if (kind == LineKind::UPPER_BAND) {
            ramp = SkyRamps.active;
            last = (int32_t)SKY_UPPER_RAMP - 1;
            const double t = (layout.far_elevation - elevation) / (layout.far_elevation - layout.band_end);
            index = (int32_t)std::lround(std::clamp(t, 0.0, 1.0) * last * 256.0);
        } else {
            ramp = SkyRamps.lower;
            last = (int32_t)SKY_LOWER_RAMP - 1;
            // Even in the inverse of the distance to the ground point.
            const double inverse = std::tan(-elevation) / layout.eye_height;
            const double t = (inverse - 1.0 / kBandEndBelow) / (1.0 / kGroundNear - 1.0 / kBandEndBelow);
            index = (int32_t)std::lround(std::clamp(t, 0.0, 1.0) * (last - 1) * 256.0);
        }
        for (int32_t j = j_first; j <= j_last; j++) {
            if (j > j_first && steps[j] != steps[j - 1]) {
                n += step;
                p += minor_stride;
            }
            seed = dither_Next(seed);
            const int32_t e = std::min((index + (int32_t)(seed & 0xFF)) >> 8, last);
            const uint8_t c = ramp[e];
            if (w.whole_blocks) {
                p[0] = p[1] = c;
                p[w.pitch] = p[w.pitch + 1] = c;
            } else {
                block_Put(w, x_major ? m0 + j : n, x_major ? n : m0 + j, c);
            }
            p += major_stride;
        }
    }
}

}  // namespace

const std::array<SkyHazeRow, SKY_HAZE_LEVELS> SkyHazeTable = make_HazeTable();
SkyRampsRecord SkyRamps;

void Sky_BuildRamp(uint8_t* out, uint32_t steps, const uint8_t* start, const uint8_t* end) {
    static const uint8_t kBlack[3] = {0, 0, 0};
    if (!out || steps == 0) return;
    if (!start) start = kBlack;
    if (!end) end = kBlack;
    int32_t step[3];
    for (int c = 0; c < 3; c++) step[c] = (int32_t)((((int32_t)end[c] - (int32_t)start[c]) * kOne) / (int32_t)steps);
    for (uint32_t i = 0; i < steps; i++) {
        for (int c = 0; c < 3; c++)
            Palette.query_rgb[c] = (uint8_t)((((int32_t)start[c] << 16) + (int32_t)i * step[c]) >> 16);
        out[i] = pal_MatchQueryColor();
    }
}

void Sky_BuildRamps() {
    const uint8_t* const* r = Level.sky_ramps;
    Sky_BuildRamp(SkyRamps.below, SKY_UPPER_RAMP, r[ART_RAMP1_START], r[ART_RAMP1_END]);
    Sky_BuildRamp(SkyRamps.lower, SKY_LOWER_RAMP / 2, r[ART_RAMP2_START], r[ART_RAMP2_END]);
    Sky_BuildRamp(SkyRamps.lower + SKY_LOWER_RAMP / 2, SKY_LOWER_RAMP / 2, r[ART_RAMP3_START], r[ART_RAMP3_END]);
    Sky_BuildRamp(SkyRamps.above, SKY_UPPER_RAMP, r[ART_RAMP4_START], r[ART_RAMP4_END]);
}

void Sky_Init() {
    // The texture lives in the level's memory: the last level's is gone.
    Sky.texture = nullptr;
    uint8_t* texels = pcx_LoadImage("sky5.pcx");
    if (texels) {
        // Only a picture of the texture's size can be read by its texel rows.
        if (LoadedImage.width == SKY_TEXTURE_SIZE && LoadedImage.height == SKY_TEXTURE_SIZE &&
            LoadedImage.size >= SKY_TEXTURE_SIZE * SKY_TEXTURE_SIZE)
            Sky.texture = texels;
        else
            mem_Free(texels);
    }
    Sky_BuildRamps();
    // Above the cloud tops the frame shows the colour above the sky.
    Sky.cloud_top_fill = Sky.clear_word;
}

void Sky_SetFadeColour(uint8_t entry) {
    for (int i = 0; i < 3; i++) Sky.fade_colour[i] = Palette.rgb[entry * 3 + i];
}

void sky_FadeClouds() {
    const int64_t layer = (int64_t)Sky.cloud_height << 16;
    const int64_t d = std::llabs((int64_t)Render.eye[1] - layer);
    int64_t c;
    if (d <= (int64_t)SKY_FADE_RANGE << 16) {
        Sky.fading = 1;
        c = ((int64_t)SKY_FADE_RANGE << 16) - d;
    } else if (Sky.fading) {
        // One last frame puts the shades and colours back.
        Sky.fading = 0;
        c = 0;
    } else {
        return;
    }
    Render.shade_offset = Render.model_shade_offset = (int32_t)(c >> 2);
    const int64_t f = std::min<int64_t>(c >> 8, kOne);
    for (uint32_t i = 1; i <= SKY_FADE_ENTRIES_LAST; i++)
        for (uint32_t ch = 0; ch < 3; ch++) {
            uint8_t& e = Render.work_palette[i * 3 + ch];
            e = (uint8_t)(((int64_t)e * (kOne - f) + (int64_t)Sky.fade_colour[ch] * f) >> 16);
        }
    Render.palette_dirty = 1;
}

void Sky_Draw() {
    Sky.backdrop_fill = Sky.clear_word;
    const int64_t layer = (int64_t)Sky.cloud_height << 16;
    const int64_t half = (int64_t)SKY_LAYER_HALF << 16;
    const int64_t eye = Render.eye[1];
    const int32_t view_yaw = Viewport.view_angles[0];
    const int32_t view_pitch = Viewport.view_angles[1];
    const int32_t view_roll = Viewport.view_angles[2];
    int64_t sky_eye;
    if (eye <= layer - half) {
        Sky.above_clouds = 0;
        Sky.yaw = (int32_t)((uint32_t)view_yaw & kAngleMask);
        Sky.pitch = (int32_t)((uint32_t)view_pitch & kAngleMask);
        Sky.roll = view_roll;
        sky_eye = eye;
    } else if (eye < layer + half) {
        sky_FadeClouds();
        Sky.inside_clouds = 1;
        return;
    } else {
        // The eye mirrored in the layer looks up at the cloud tops.
        Sky.above_clouds = 1;
        Sky.yaw = (int32_t)((0u - (uint32_t)view_yaw) & kAngleMask);
        Sky.pitch = (int32_t)(((uint32_t)kAngleTurn - (uint32_t)view_pitch) & kAngleMask);
        Sky.roll = fx_AngleDiff(fx_Add(view_roll, kHalfTurn), 0);
        sky_eye = 2 * layer - eye;
        Sky.backdrop_fill = Sky.cloud_top_fill;
    }
    Sky.eye_height = fx_Wrap(sky_eye);
    const uint32_t pitch_step = (uint32_t)Sky.pitch >> 16;
    if (pitch_step >= kAwayFirst && pitch_step <= kAwayLast) {
        sky_FadeClouds();
        Sky.inside_clouds = 0;
        return;
    }
    Sky.roll = fx_AngleDiff(Sky.roll, 0);
    sky_FadeClouds();
    Sky.inside_clouds = 0;
    std::memcpy(SkyRamps.active, Sky.above_clouds ? SkyRamps.above : SkyRamps.below, SKY_UPPER_RAMP);
    const double eye_height = (double)sky_eye / 65536.0;
    const double plane = (double)(layer - sky_eye) / 65536.0;
    sky_DrawLayer(layout_Make(eye_height, plane, Sky.above_clouds != 0));
}
