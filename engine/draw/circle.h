// Circle outlines and filled discs into the frame, clipped to the clip
// rectangle. A disc is Circle_BuildSpans(cx, cy, r, colour) followed by
// Circle_FillSpans(cy - r, 2 * r, colour).
#pragma once

#include <cstdint>

struct CircleSpan {
    int16_t min_x;  // -1: no point recorded in this row
    int16_t max_x;
};

constexpr int32_t kCircleSpanRows = 650;
extern CircleSpan CircleSpans[kCircleSpanRows];

struct CircleStateRecord {
    int32_t centre_x, centre_y, radius;
    uint8_t colour;
};
extern CircleStateRecord CircleState;

void Circle_Draw(int32_t centre_x, int32_t centre_y, int32_t radius, uint8_t colour);
void Circle_BuildSpans(int32_t centre_x, int32_t centre_y, int32_t radius, uint8_t colour);
void Circle_FillSpans(int32_t first_row, int32_t rows, uint8_t colour);

// The steps of the two above, on CircleState.
void Circle_PlotPoint(int32_t x, int32_t y);
void Circle_PlotOctants(int32_t x, int32_t y);
void Circle_ClearSpans();
void Circle_RecordSpanPoint(int32_t x, int32_t y);
void Circle_RecordSpanOctants(int32_t x, int32_t y);
