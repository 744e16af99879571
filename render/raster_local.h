// The rasteriser's inside: the edge records, the working state of the
// triangle being filled, and the routine tables of the span families.
#pragma once

#include <cstdint>

#include "render/raster.h"

struct RasterEdge;

// The routines of a span table row. The set-up routine readies the
// triangle's gradients and texture parameters for its row; the row routine
// runs a number of scanlines between a left and a right edge, each clipped
// and handed to the span routine, stepping the left edge with its stepper
// (which moves an edge down one row) and the right edge by its column.
using RasterSetupFn = void (*)();
using RasterRowFn = void (*)(RasterEdge* left, RasterEdge* right, int32_t rows);
using RasterStepFn = void (*)(RasterEdge* edge);
// One scanline of count pixels from dst: u, v as fractions of the texture
// in the full 32-bit range, shade in 8.8.
using RasterSpanFn = void (*)(uint8_t* dst, int32_t count, uint32_t u, uint32_t v, uint32_t shade);

struct RasterPair {
    RasterStepFn stepper;  // steps the left edge
    RasterSpanFn span;
};

// Pairs by shading kind.
enum : uint32_t { RASTER_PAIR_NONE, RASTER_PAIR_FLAT, RASTER_PAIR_GOURAUD, RASTER_PAIRS };

struct RasterRow {
    RasterSetupFn setup;
    RasterRowFn row;
    RasterPair pairs[RASTER_PAIRS];
};

// The rows of a span table.
enum : uint32_t {
    RASTER_ROW_TEXTURE,
    RASTER_ROW_TEXTURE_KEY0,
    RASTER_ROW_JITTER,
    RASTER_ROW_JITTER_KEY0,
    RASTER_ROW_JITTER_SHADE_IMAGE,
    RASTER_ROW_TEXTURE_TRANSLUCENT,
    RASTER_ROW_TEXTURE_TRANSLUCENT_KEY0,
    RASTER_ROW_SHADE_IMAGE,
    RASTER_ROW_SOLID,
    RASTER_ROW_SHADOW,
    RASTER_ROW_SHIMMER,
    RASTER_ROW_TRANSLUCENT,
    RASTER_ROW_SHADE_COLOUR,
    RASTER_ROWS
};

struct RasterChoice {
    uint32_t row;   // RASTER_ROW_*
    uint32_t pair;  // RASTER_PAIR_*
};
// The row and shading pair that a mode word draws with.
RasterChoice Raster_ChooseRow(uint32_t mode);

// The shade tables hold 32 levels of 256 colours.
constexpr uint32_t kRasterShadeLevels = 32;
// The widest texture side the texel fetch allows (log2).
constexpr uint32_t kRasterMaxTexLog2 = 16;

// One edge of the triangle. Columns and the error terms are 64-bit so that
// no projected coordinate can overflow them; the attributes wrap at 32 bits
// as fractions do.
struct RasterEdge {
    int32_t rows;
    int64_t x_step;  // whole columns per row
    int64_t x;       // first column at or right of the edge on the current row
    int32_t first_row;
    int64_t error_inc;  // 128 * dx mod error_mod
    int64_t error_mod;  // 128 * dy
    int64_t error;
    uint32_t u, v, shade;  // on a left edge: the attributes at column x
    uint32_t u_step, v_step, shade_step;
    RasterStepFn stepper;  // a left edge's; a right edge steps its column only
    uint32_t attributes;   // nonzero on a left edge
};

enum : uint32_t { RASTER_EDGE_LONG, RASTER_EDGE_UPPER, RASTER_EDGE_LOWER, RASTER_EDGES };

// The state of the triangle being filled.
struct RasterWork {
    uint8_t* row;                     // frame row of the current scanline
    const RenderVertex* vertices[3];  // sorted top to bottom
    RasterEdge edges[RASTER_EDGES];
    uint32_t row_index, pair;
    uint32_t colour;  // the solid colour (flat shaded once per triangle on the solid row)
    const uint8_t* texture;
    // Per-pixel gradients: u, v in 16.16 until the set-up routine turns
    // them into 32-bit fractions; shade in 16.16, then 8.8.
    uint32_t du_dx, dv_dx, du_dy, dv_dy, ds_dx, ds_dy;
    uint32_t flat_level;      // flat level * 256, clamped to the table
    const uint8_t* flat_row;  // the shade-table row of the flat level
    // The texel of (u, v) in a 2^w x 2^h texture, ((v >> (32 - h)) << w) |
    // (u >> (32 - w)), is formed by multiplies, with no shift by a count:
    // (u * 2^w) >> 32 | ((v * 2^(w + h)) >> 32 & v_mask).
    uint64_t u_scale, v_scale;
    uint32_t v_mask;
    uint32_t tex_w, tex_h;  // log2 size, clamped
    // The quad family's steps: lane k of a ramp holds k times the gradient
    // (u, v, shade, jitter), a step four times it in every lane.
    alignas(16) uint32_t quad_ramp[4][4];
    alignas(16) uint32_t quad_step[4][4];
    uint32_t jitter, jitter_inc, jitter_mask;
    uint32_t dither;      // low byte used
    uint32_t noise;       // the shimmer seed
    uint8_t orientation;  // the long edge is on the left
    RasterSetupFn setup;
    RasterRowFn row_routine;
    RasterStepFn stepper;
    RasterSpanFn span;
};
extern RasterWork RasterFill;

// The routine rows of the span families: the plain ones, and the quad
// family's (the arithmetic of four pixels at a time in vector registers),
// the plain ones again where there are no such registers.
extern const RasterRow SpanRowsPlain[RASTER_ROWS];
extern const RasterRow* const SpanRowsMmx;

// d of the jitter: the texture's log2 width less the jitter level, kept
// where the jitter range and its shifts stay defined.
inline uint32_t Raster_JitterShift() {
    const uint32_t w = Raster.tex_width_log2 < kRasterMaxTexLog2 ? Raster.tex_width_log2 : kRasterMaxTexLog2;
    const int64_t d = (int64_t)w - (int64_t)Raster.jitter_level;
    return d < 0 ? 0 : (d > 15 ? 15 : (uint32_t)d);
}
