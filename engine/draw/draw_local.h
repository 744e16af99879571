// Private helpers of the 2D drawing routines: the rectangles every write is
// kept inside.
#pragma once

#include <cstdint>

#include "engine/system/app.h"

// A rectangle x0 <= x < x1, y0 <= y < y1; empty when x0 >= x1 or y0 >= y1.
struct DrawRect {
    int32_t x0, y0, x1, y1;
};

inline bool draw_IsEmpty(const DrawRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

// The locked frame: its pitch by the viewport's rows. Empty while no frame
// is stored. Routines that the clip rectangle does not limit still stay
// inside this, so that no text or shape can leave the frame buffer.
inline DrawRect draw_FrameRect() {
    if (!Viewport.frame || Viewport.pitch <= 0 || Viewport.height <= 0) return {0, 0, 0, 0};
    return {0, 0, Viewport.pitch, Viewport.height};
}

// The clip rectangle cut to a buffer of the given pitch and rows.
inline DrawRect draw_ClipTo(int32_t pitch, int32_t rows) {
    DrawRect r = {Viewport.clip[0], Viewport.clip[1], Viewport.clip[2], Viewport.clip[3]};
    if (r.x0 < 0) r.x0 = 0;
    if (r.y0 < 0) r.y0 = 0;
    if (r.x1 > pitch) r.x1 = pitch;
    if (r.y1 > rows) r.y1 = rows;
    return r;
}

// The clip rectangle cut to the frame.
inline DrawRect draw_ClipRect() {
    if (!Viewport.frame) return {0, 0, 0, 0};
    return draw_ClipTo(Viewport.pitch, Viewport.height);
}

inline uint8_t* draw_FramePixel(int32_t x, int32_t y) {
    return Viewport.frame + (int64_t)y * Viewport.pitch + x;
}
