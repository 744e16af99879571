// Midpoint circles: outlines point by point, discs through a span table.
#include "engine/draw/circle.h"

#include <cstring>

#include "engine/draw/draw_local.h"

CircleSpan CircleSpans[kCircleSpanRows];
CircleStateRecord CircleState;

namespace {

// The walk over one octant; visit(x, y) gets each step's point.
template <class Visit>
void circle_Walk(int32_t radius, Visit visit) {
    int64_t x = 0, y = radius, d = 1 - (int64_t)radius;
    while (x <= y) {
        visit((int32_t)x, (int32_t)y);
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            y--;
        }
        x++;
    }
}

// The rows the span table covers, within the clip rectangle.
DrawRect span_Rect() {
    DrawRect c = draw_ClipRect();
    if (c.y1 > kCircleSpanRows) c.y1 = kCircleSpanRows;
    if (c.x1 > INT16_MAX) c.x1 = INT16_MAX;
    return c;
}

}  // namespace

void Circle_PlotPoint(int32_t x, int32_t y) {
    const int64_t px = (int64_t)CircleState.centre_x + x, py = (int64_t)CircleState.centre_y + y;
    const DrawRect c = draw_ClipRect();
    if (px < c.x0 || px >= c.x1 || py < c.y0 || py >= c.y1) return;
    *draw_FramePixel((int32_t)px, (int32_t)py) = CircleState.colour;
}

namespace {
// The eight points of the circle that (x, y) stands for, in their order.
void each_octant(int32_t x, int32_t y, void (*point)(int32_t, int32_t)) {
    point(x, y);
    point(x, -y);
    point(-x, -y);
    point(-x, y);
    point(y, -x);
    point(y, x);
    point(-y, x);
    point(-y, -x);
}
}  // namespace

void Circle_PlotOctants(int32_t x, int32_t y) { each_octant(x, y, Circle_PlotPoint); }

void Circle_Draw(int32_t centre_x, int32_t centre_y, int32_t radius, uint8_t colour) {
    CircleState = {centre_x, centre_y, radius, colour};
    if (draw_IsEmpty(draw_ClipRect())) return;
    circle_Walk(radius, Circle_PlotOctants);
}

void Circle_ClearSpans() {
    const DrawRect c = span_Rect();
    int64_t first = (int64_t)CircleState.centre_y - CircleState.radius;
    int64_t end = (int64_t)CircleState.centre_y + CircleState.radius;
    if (first < c.y0) first = c.y0;
    if (end > c.y1) end = c.y1;
    for (int64_t row = first; row < end; row++) CircleSpans[row] = {-1, 0};
}

void Circle_RecordSpanPoint(int32_t x, int32_t y) {
    const DrawRect c = span_Rect();
    const int64_t row = (int64_t)CircleState.centre_y + y;
    // Row y1 itself is recorded, as long as the table has it.
    if (row < c.y0 || row > c.y1 || row >= kCircleSpanRows || c.x0 > c.x1) return;
    // A point left or right of the clip rectangle is recorded on its edge,
    // so that a disc across the edge is cut there.
    int64_t column = (int64_t)CircleState.centre_x + x;
    if (column < c.x0) column = c.x0;
    if (column > c.x1) column = c.x1;
    CircleSpan& s = CircleSpans[row];
    const int16_t col = (int16_t)column;
    if (s.min_x == -1) {
        s.min_x = col;
    } else if (col <= s.min_x) {
        if (s.min_x > s.max_x) s.max_x = s.min_x;
        s.min_x = col;
    } else if (col > s.max_x) {
        s.max_x = col;
    }
}

void Circle_RecordSpanOctants(int32_t x, int32_t y) { each_octant(x, y, Circle_RecordSpanPoint); }

void Circle_BuildSpans(int32_t centre_x, int32_t centre_y, int32_t radius, uint8_t colour) {
    CircleState = {centre_x, centre_y, radius, colour};
    Circle_ClearSpans();
    if (draw_IsEmpty(draw_ClipRect())) return;
    circle_Walk(radius, Circle_RecordSpanOctants);
}

void Circle_FillSpans(int32_t first_row, int32_t rows, uint8_t colour) {
    const DrawRect c = span_Rect();
    int64_t first = first_row, end = (int64_t)first_row + rows;
    if (first < c.y0) first = c.y0;
    if (end > c.y1) end = c.y1;
    for (int64_t row = first; row < end; row++) {
        const CircleSpan s = CircleSpans[row];
        if (s.min_x == -1 || s.max_x == -1 || s.max_x - s.min_x <= 0) continue;
        // Spans recorded under another clip rectangle are cut to this one.
        int32_t x0 = s.min_x < c.x0 ? c.x0 : s.min_x;
        int32_t x1 = s.max_x > c.x1 ? c.x1 : s.max_x;
        if (x1 > x0) std::memset(draw_FramePixel(x0, (int32_t)row), colour, (size_t)(x1 - x0));
    }
}
