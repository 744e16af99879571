// What the sky keeps to itself, and what its tests look at.
#pragma once

#include <array>
#include <cstdint>

constexpr uint32_t SKY_TEXTURE_SIZE = 256;  // texels a side; the texture repeats every 2048 units
constexpr uint32_t SKY_HAZE_LEVELS = 7;
constexpr int32_t SKY_LAYER_HALF = 256;     // units: the eye is inside the layer nearer than this
constexpr int32_t SKY_FADE_RANGE = 512;     // units: the fade starts this near
constexpr int32_t SKY_CLOUD_FAR = 20000;    // units: the cloud plane is drawn no farther ahead
constexpr uint32_t SKY_FADE_ENTRIES_LAST = 22;  // palette entries 1..22 fade toward the cloud colour

// The haze table: level L turns a texel t of 1..15 into max(1, t - L) and
// every other value into 1.
using SkyHazeRow = std::array<uint8_t, 256>;
extern const std::array<SkyHazeRow, SKY_HAZE_LEVELS> SkyHazeTable;

// The colour ramps, palette indices made at every level load: the band
// under the cloud plane, the two ramps toward the ground one after the
// other, the band under the cloud tops, and the ramp the upper band is
// being drawn with (the lower band reads its ramps where they are).
constexpr uint32_t SKY_UPPER_RAMP = 10;
constexpr uint32_t SKY_LOWER_RAMP = 16;
struct SkyRampsRecord {
    uint8_t below[SKY_UPPER_RAMP];   // ramp 1
    uint8_t lower[SKY_LOWER_RAMP];   // ramps 2 and 3
    uint8_t above[SKY_UPPER_RAMP];   // ramp 4
    uint8_t active[SKY_UPPER_RAMP];
};
extern SkyRampsRecord SkyRamps;

// The cloud fade of this frame: shade offsets and palette entries 1..22 of
// the work palette by the eye's distance from the layer.
void sky_FadeClouds();
