// Straight lines into the frame: clipped solid and shaded lines, vector
// shapes, rectangle outlines and fills, and dotted lines.
#pragma once

#include <cstdint>

using LinePlotRoutine = void (*)();

struct LineStateRecord {
    int32_t pen_x, pen_y;  // where the last shape command left the pen
    int32_t x0, x1, y0, y1;  // the line being drawn, after clipping
    int32_t dx, dy;
    uint32_t colour;  // low byte: the colour, or for a shaded line the shade level
    LinePlotRoutine plotter;
    int32_t scale;
    uint8_t shade_once;  // the next Line_Draw shades; cleared by every Line_Draw
};

using DotStampRoutine = void (*)(int32_t x, int32_t y);

struct DottedLineStateRecord {
    int32_t x0, x1, y0, y1;
    int32_t dx, dy;
    int32_t dot_size;
    int32_t spacing;
    DotStampRoutine stamp;
    int32_t start_phase;
};

// One command of a vector shape: op 0 moves the pen, 1 draws to the point,
// 2 ends the list; other ops are skipped.
struct ShapeCommand {
    uint16_t op;
    int16_t x, y;
    uint16_t reserved;
};
static_assert(sizeof(ShapeCommand) == 8);

extern LineStateRecord LineState;
extern DottedLineStateRecord DottedLineState;

// Clips the segment to the clip rectangle and plots it, both ends included,
// in LineState.colour (shaded when shade_once is set).
void Line_Draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void Line_Draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
void Line_PlotSolid();
// Draws nothing while no shade table is installed or the level is above 31.
void Line_PlotShaded();
void Line_DrawShape(const ShapeCommand* commands, const int32_t origin[2], int32_t scale, uint8_t colour);
// Not clipped to the clip rectangle; kept inside the frame.
void Line_DrawRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void Line_FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Clipped like Line_Draw; its dots are kept inside the frame only.
void Line_DrawDotted(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t dot_size, int32_t spacing, int32_t style);
void Line_PlotDotted();
