// The triangle rasteriser: one projected triangle filled into the 8-bit
// frame, scanline by scanline, by the span routines of its fill mode.
#pragma once

#include <cstdint>

struct RenderVertex;

// Mode word bits (Raster.mode). The low three come from the triangle front
// end, the rest from the material or the caller.
enum : uint32_t {
    RASTER_GOURAUD = 0x1,
    RASTER_FLAT = 0x2,
    RASTER_COLOUR = 0x4,
    RASTER_TEXTURED = 0x8,
    RASTER_KEY0 = 0x10,
    RASTER_SHADE_IMAGE = 0x80,
    RASTER_SHADOW = 0x100,
    RASTER_TRANSLUCENT = 0x200,
    RASTER_JITTER = 0x2000,
    RASTER_SHIMMER = 0x4000,
};

struct RasterRow;  // one row of a span table: set-up, row routine, three {stepper, span} pairs

struct SpanTable {
    const char* name;
    const RasterRow* rows;  // 13 rows
};

// The rasteriser's state that callers set before Raster_FillTriangle; the
// rasteriser's own working state lives beside it in raster.cpp.
struct RasterState {
    const SpanTable* span_table;
    uint32_t mode;                 // RASTER_* bits
    uint32_t flat_level;           // shade level of flat shading (0..31)
    const uint8_t* tri_shade_table;  // shades the triangle's texels and colours
    const uint8_t* trans_table;    // translucency: [source][destination], 256 x 256
    const uint8_t* shade_table;    // shades what is already in the frame
    uint32_t tex_width_log2, tex_height_log2;
    uint32_t jitter_level;
    uint8_t orientation_flip;      // the triangle is a back face (or the clipper turned it)
    int32_t clip[4];               // x0, y0, x1, y1 in pixels; x1, y1 exclusive
    int32_t pitch;
};

extern RasterState Raster;
extern const SpanTable SpanTableMmx;
extern const SpanTable SpanTablePlain;

// Fills one triangle of projected vertices (screen x, y in 1/128 pixel, u,
// v, shade) into frame; texture is the texel pointer or, for a solid
// colour, the colour in its low byte. The vertices come in front-face
// order, (x0 - x1)(y0 - y2) - (y0 - y1)(x0 - x2) <= 0 on screen (y down);
// a back face is drawn when Raster.orientation_flip asks for it, and is
// otherwise left out. A pixel is filled when its top-left corner lies
// inside the triangle, or on a left or top edge. Nothing is drawn for a
// triangle of no area, nor when the mode needs a table (or texture) that
// is not set.
void Raster_FillTriangle(const RenderVertex* p0, const RenderVertex* p1, const RenderVertex* p2, uint8_t* frame,
                         uintptr_t texture);
// Forgets the jitter accumulator and the texture parameters of the spans.
void Raster_ResetState();
// The span table in use: the plain routines, which define the result, or
// the "mmx" ones, which give the same bytes faster; each then resets.
void Raster_UseMmxSpans();
void Raster_UsePlainSpans();

// Start-up and viewport set-up of the triangle code.
void Raster_InitFpuConstants();
void Raster_SetViewport();
