// Star field, sun glare and vapour trails.
//
// The stars are 512 fixed directions in the upper half of the sky, drawn
// as single pixels where the sky is dark or the eye is above the clouds.
// The sun (or the moon) is a camera-facing model at a fixed offset from
// the eye, drawn before the terrain so that the ground hides it; looking
// near it, or near a bright explosion, whitens the palette for the frame,
// and a lens flare of six sprites runs along the line through it. Under a
// high load the player's aircraft leaves vapour trails from its wingtips:
// ribbons of short-lived segments that darken or lighten the frame under
// them through the shade table.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

constexpr uint32_t STARS_COUNT = 512;
constexpr uint32_t STARS_GREYS = 8;

// A star: its direction (16.16, 32.0 long) and its grey 0..7.
struct StarPoint {
    int32_t x, y, z;
    uint32_t grey;
};
static_assert(sizeof(StarPoint) == 16);

struct StarField {
    StarPoint stars[STARS_COUNT];
    uint8_t greys[STARS_GREYS];  // palette indices of the eight greys
};
extern StarField Stars;

struct GlareState {
    int32_t factor;          // 16.16, 0..1.0: this frame's whitening of the palette
    int32_t sun_cosine;      // 16.16: the sun's direction against the view axis, last flare
    int32_t sun_offset[3];   // 16.16: the sun from the eye
};
extern GlareState Glare;

// A client mission start: the star field drawn anew, and the sun placed and
// its glare made ready.
void Stars_Init();
void Glare_Init();
// The times of day whose sky is dark enough for stars: of the game's times
// (0 day, 1 dusk, 2 night, 3 moonlit night, 4 dawn), the two nights.
bool Stars_TimeIsStarry(uint32_t time_of_day);
// Whether this frame of the world view shows the stars: not from inside
// the cloud layer, and at a starry time of day or from above the layer.
bool Stars_Shown();
// Each frame of the world view: the stars (when shown), the sun placed
// before the terrain, its flare after it.
void Stars_Draw();
void Glare_PlaceSun();
void Glare_DrawSunFlare();
// A flash drawn this frame (its view position known) brightens the frame
// when it is near and straight ahead.
void Glare_AddFlash(const DCB* object, int32_t radius);
// Palette entries 1..255 of the work palette toward white by Glare.factor.
void Glare_WhitenPalette();

// Each tick of the player's aircraft: under 6 g or more a segment is added
// to each wingtip trail.
void Trail_Update(DCB* aircraft);
// A segment's think and draw routines.
void Trail_SegmentLife(DCB* segment);
void Trail_DrawSegment(DCB* segment);

// A trail segment's own fields, kept in its effect record.
struct TrailSegment {
    int32_t life;         // 16.16, 16.0..25.0; also the shade level it draws at
    int32_t start[2][3];  // the edge it starts from (world)
    int32_t end[2][3];    // the edge it ends at (world)
    int32_t radius;       // 16.16
};
// The segment fields of an effect record, or null for a record too small
// to hold them.
TrailSegment* Trail_Segment(DCB* segment);
