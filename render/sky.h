// The sky: cloud layer, horizon colour bands and the cloud fade.
//
// The cloud layer lies at Sky.cloud_height. Below it the eye sees its
// underside; above it the same drawing is made from the eye mirrored in
// the layer, which shows the cloud tops. Within 256 units of the layer the
// eye is inside it and no sky is drawn, and within 512 units the palette
// and the shades fade toward the cloud colour. The sky is drawn at half
// resolution: every computed pixel fills a 2 x 2 block of the frame.
#pragma once

#include <cstdint>

// At every level load, after the time of day's palette: the sky texture and
// the colour ramps of the current region and time.
void Sky_Init();
// The four colour ramps from the region's art colours (Level.sky_ramps).
void Sky_BuildRamps();
// steps palette entries from the start colour toward the end colour (the
// end colour itself is never reached); a missing colour counts as black.
void Sky_BuildRamp(uint8_t* out, uint32_t steps, const uint8_t* start, const uint8_t* end);
// The cloud fade's colour: the RGB of a screen palette entry.
void Sky_SetFadeColour(uint8_t entry);
// The sky of the 3D window, each frame of the world view. It also tells
// where the eye is: Sky.inside_clouds, Sky.above_clouds, Sky.fading.
void Sky_Draw();
