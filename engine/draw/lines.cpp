// Clipped lines (Bresenham), shapes, rectangles and dotted lines.
#include "engine/draw/line.h"

#include <cstring>
#include <utility>

#include "engine/draw/blit.h"
#include "engine/draw/draw_local.h"
#include "render/render.h"

// Draws lines, vector shapes, rectangles and dotted lines straight into the locked frame. A line
// is cut to the clip rectangle, its ends are stored in a global state record, and a plot routine
// walks between them pixel by pixel. Solid, shaded and dotted lines share that walk and differ
// only in what they do at each pixel. Rectangles and dots go through one fill routine that is
// bounded by the frame alone. The colour comes from LineState.colour for all of them, dotted lines
// included, so it must be set before the call.
LineStateRecord LineState;
DottedLineStateRecord DottedLineState;

namespace {

// y1 - trunc(a * b / c) with the product taken wide enough for any
// 32-bit coordinates.
int32_t clip_Move(int64_t from, int64_t a, int64_t b, int64_t c) {
    // Two 32-bit differences can multiply to about 2^64, too much for int64_t. For a line from
    // (-10, 0) to (10, 20) cut at column 0, this gives 20 - 10 * 20 / 20 = 10 as the new y0.
    return (int32_t)(from - (int64_t)((__int128)a * b / c));
}

// Cuts the segment to the clip rectangle (and the frame) in the fixed
// order: left and right for end 0, then for end 1, then top and bottom.
// False when nothing is left.
bool line_Clip(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
    const DrawRect c = draw_ClipRect();
    if (draw_IsEmpty(c)) return false;
    const int64_t X0 = c.x0, X1 = c.x1, Y0 = c.y0, Y1 = c.y1;
    if (x0 < X0) {
        // Both ends beyond the same edge means nothing is visible. The test also ensures that the
        // ends differ in x, so the division in clip_Move is never by zero; the other edges work
        // alike.
        if (x1 < X0) return false;
        y0 = clip_Move(y1, (int64_t)x1 - X0, (int64_t)y1 - y0, (int64_t)x1 - x0);
        x0 = (int32_t)X0;
    } else if (x0 >= X1) {
        if (x1 >= X1) return false;
        y0 = clip_Move(y1, (int64_t)x1 - (X1 - 1), (int64_t)y1 - y0, (int64_t)x1 - x0);
        // The right and bottom edges are exclusive, so an end is moved to the last column inside:
        // 319 when x1 of the rectangle is 320.
        x0 = (int32_t)(X1 - 1);
    }
    if (x1 < X0) {
        if (x0 < X0) return false;
        y1 = clip_Move(y0, (int64_t)x0 - X0, (int64_t)y0 - y1, (int64_t)x0 - x1);
        x1 = (int32_t)X0;
    } else if (x1 >= X1) {
        if (x0 >= X1) return false;
        y1 = clip_Move(y0, (int64_t)x0 - (X1 - 1), (int64_t)y0 - y1, (int64_t)x0 - x1);
        x1 = (int32_t)(X1 - 1);
    }
    // By now both x values lie inside the rectangle. The cuts below only pick an x between them,
    // so the columns need no second check.
    if (y0 < Y0) {
        if (y1 < Y0) return false;
        x0 = clip_Move(x1, (int64_t)x1 - x0, (int64_t)y1 - Y0, (int64_t)y1 - y0);
        y0 = (int32_t)Y0;
    } else if (y0 >= Y1) {
        if (y1 >= Y1) return false;
        x0 = clip_Move(x1, (int64_t)x1 - x0, (int64_t)y1 - (Y1 - 1), (int64_t)y1 - y0);
        y0 = (int32_t)(Y1 - 1);
    }
    if (y1 < Y0) {
        if (y0 < Y0) return false;
        x1 = clip_Move(x0, (int64_t)x0 - x1, (int64_t)y0 - Y0, (int64_t)y0 - y1);
        y1 = (int32_t)Y0;
    } else if (y1 >= Y1) {
        if (y0 >= Y1) return false;
        x1 = clip_Move(x0, (int64_t)x0 - x1, (int64_t)y0 - (Y1 - 1), (int64_t)y0 - y1);
        y1 = (int32_t)(Y1 - 1);
    }
    return true;
}

// The walk over the clipped end points of LineState or DottedLineState:
// calls visit(pixel pointer, x, y, upward x-major) for each of the D + 1
// pixels, from the end with the smaller major coordinate.
template <class Visit>
void line_Walk(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit visit) {
    const int32_t pitch = Viewport.pitch;
    int32_t dx = x0 > x1 ? x0 - x1 : x1 - x0;
    int32_t dy = y0 > y1 ? y0 - y1 : y1 - y0;
    // Steps along the longer axis so that the line has no gaps; exact diagonals and single points
    // take this branch.
    if (dx <= dy) {
        if (y0 >= y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const int32_t minor = x0 <= x1 ? 1 : -1;
        uint8_t* p = draw_FramePixel(x0, y0);
        // Starting at half the length centres the minor steps: dy 4 and dx 1 run the error through
        // 2, 1, 0, -1, so x moves after the third pixel and the columns are 0, 0, 0, 1, 1.
        int32_t x = x0, y = y0, error = dy >> 1;
        for (int32_t count = dy; count >= 0; count--) {
            visit(p, x, y, false);
            p += pitch;
            y++;
            error -= dx;
            if (error < 0) {
                p += minor;
                x += minor;
                error += dy;
            }
        }
    } else {
        if (x0 >= x1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        // Has to be read after the swap, since exchanging the ends reverses the vertical
        // direction.
        const bool up = y0 > y1;
        const int32_t minor = up ? -pitch : pitch;
        uint8_t* p = draw_FramePixel(x0, y0);
        int32_t x = x0, y = y0, error = dx >> 1;
        for (int32_t count = dx; count >= 0; count--) {
            visit(p, x, y, up);
            p++;
            x++;
            error -= dy;
            if (error < 0) {
                p += minor;
                y += up ? -1 : 1;
                error += dx;
            }
        }
    }
}

// Whether both end points of the line in LineState lie in the frame: the
// plot routines walk only between such points.
bool line_EndsInFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The walk stays within the box spanned by its two ends, so testing the ends covers every
    // pixel. Without a frame the rectangle is empty and the test fails.
    const DrawRect f = draw_FrameRect();
    return x0 >= f.x0 && x0 < f.x1 && x1 >= f.x0 && x1 < f.x1 && y0 >= f.y0 && y0 < f.y1 && y1 >= f.y0 && y1 < f.y1;
}

void line_Store(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    LineState.x0 = x0;
    LineState.y0 = y0;
    LineState.x1 = x1;
    LineState.y1 = y1;
    LineState.dx = x0 > x1 ? x0 - x1 : x1 - x0;
    LineState.dy = y0 > y1 ? y0 - y1 : y1 - y0;
}

}  // namespace

void Line_PlotSolid() {
    const uint8_t colour = (uint8_t)LineState.colour;
    if (!line_EndsInFrame(LineState.x0, LineState.y0, LineState.x1, LineState.y1)) return;
    line_Walk(LineState.x0, LineState.y0, LineState.x1, LineState.y1,
              [colour](uint8_t* p, int32_t, int32_t, bool) { *p = colour; });
}

void Line_PlotShaded() {
    const uint32_t level = LineState.colour & 0xFF;
    if (!Raster.shade_table || level >= kShadeLevels) return;
    if (!line_EndsInFrame(LineState.x0, LineState.y0, LineState.x1, LineState.y1)) return;
    // Each level has 256 bytes, indexed by the pixel already in the frame: level 3 uses bytes 768
    // to 1023.
    const uint8_t* row = Raster.shade_table + level * 256;
    line_Walk(LineState.x0, LineState.y0, LineState.x1, LineState.y1,
              [row](uint8_t* p, int32_t, int32_t, bool) { *p = row[*p]; });
}

void Line_Draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    LineState.plotter = LineState.shade_once ? Line_PlotShaded : Line_PlotSolid;
    // Cleared before clipping, so a line that is cut away entirely still uses up the shading
    // request.
    LineState.shade_once = 0;
    if (!line_Clip(x0, y0, x1, y1)) return;
    line_Store(x0, y0, x1, y1);
    LineState.plotter();
}

void Line_Draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
    LineState.colour = (uint32_t)colour;
    Line_Draw(x0, y0, x1, y1);
}

void Line_DrawShape(const ShapeCommand* commands, const int32_t origin[2], int32_t scale, uint8_t colour) {
    LineState.colour = colour;
    LineState.scale = scale;
    if (!commands) return;
    // Only op 2 stops the loop, so a list must contain it. The pen lives in LineState and outlasts
    // the call: a list that opens with op 1 draws from where the previous shape ended.
    for (const ShapeCommand* c = commands; c->op != 2; c++) {
        if (c->op > 1) continue;
        // With origin 1000 and scale 50, an x of -3 becomes 850.
        const int32_t x = (int32_t)(uint32_t)((int64_t)origin[0] + (int64_t)scale * c->x);
        const int32_t y = (int32_t)(uint32_t)((int64_t)origin[1] + (int64_t)scale * c->y);
        if (c->op == 1) Line_Draw(LineState.pen_x, LineState.pen_y, x, y);
        // The pen keeps the unclipped point, so the next segment starts at the true corner even
        // when that lies off screen.
        LineState.pen_x = x;
        LineState.pen_y = y;
    }
}

namespace {
// Fills the rectangle x0..x1, y0..y1 (ends included) cut to the frame.
void rect_Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour) {
    // The 64-bit parameters leave room for dot edges beyond the 32-bit range. An empty frame makes
    // x1 -1, and the test below then returns.
    const DrawRect f = draw_FrameRect();
    if (x0 < f.x0) x0 = f.x0;
    if (y0 < f.y0) y0 = f.y0;
    if (x1 >= f.x1) x1 = f.x1 - 1;
    if (y1 >= f.y1) y1 = f.y1 - 1;
    if (x0 > x1 || y0 > y1) return;
    for (int64_t y = y0; y <= y1; y++) std::memset(draw_FramePixel((int32_t)x0, (int32_t)y), colour, (size_t)(x1 - x0 + 1));
}

void rect_Order(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
    if (x0 >= x1) std::swap(x0, x1);
    if (y0 >= y1) std::swap(y0, y1);
}
}  // namespace

void Line_DrawRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    rect_Order(x0, y0, x1, y1);
    const uint8_t colour = (uint8_t)LineState.colour;
    // Each side is cut to the frame by itself, so a side outside the frame vanishes instead of
    // being drawn along the frame's border.
    rect_Fill(x0, y0, x1, y0, colour);
    rect_Fill(x0, y1, x1, y1, colour);
    rect_Fill(x0, y0, x0, y1, colour);
    rect_Fill(x1, y0, x1, y1, colour);
}

void Line_FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    rect_Order(x0, y0, x1, y1);
    rect_Fill(x0, y0, x1, y1, (uint8_t)LineState.colour);
}

namespace {
void dot_StampSolid(int32_t x, int32_t y) {
    const int32_t s = DottedLineState.dot_size;
    if (s <= 0) return;
    // An odd size centres on the point, while an even one reaches one pixel further left and up:
    // at x 10, size 3 covers 9 to 11 and size 4 covers 8 to 11.
    const int64_t left = (int64_t)x - s / 2, top = (int64_t)y - s / 2;
    rect_Fill(left, top, left + s - 1, top + s - 1, (uint8_t)LineState.colour);
}
}  // namespace

void Line_DrawDotted(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t dot_size, int32_t spacing, int32_t style) {
    DottedLineStateRecord& d = DottedLineState;
    d.dot_size = dot_size;
    d.spacing = spacing;
    // Style 0, solid square dots, is the only style there is.
    (void)style;
    d.stamp = dot_StampSolid;
    d.start_phase = 1;
    // The ends are clipped before plotting, so the dot pattern starts at the visible end, not at
    // the original one.
    if (!line_Clip(x0, y0, x1, y1)) return;
    d.x0 = x0;
    d.y0 = y0;
    d.x1 = x1;
    d.y1 = y1;
    d.dx = x0 > x1 ? x0 - x1 : x1 - x0;
    d.dy = y0 > y1 ? y0 - y1 : y1 - y0;
    Line_PlotDotted();
}

void Line_PlotDotted() {
    DottedLineStateRecord& d = DottedLineState;
    // The stamp is null until the first Line_DrawDotted sets it, so an earlier direct call draws
    // nothing.
    if (!d.stamp || !line_EndsInFrame(d.x0, d.y0, d.x1, d.y1)) return;
    int32_t countdown = d.start_phase;
    line_Walk(d.x0, d.y0, d.x1, d.y1, [&](uint8_t*, int32_t x, int32_t y, bool up) {
        countdown--;
        // The two tests give different patterns. With spacing 4, dots fall on pixels 1, 6 and 11
        // of the walk, but on pixels 0, 4 and 8 when a mostly horizontal line rises to the right.
        if (up ? countdown <= 0 : countdown < 0) {
            d.stamp(x, y);
            countdown = d.spacing;
        }
    });
}
