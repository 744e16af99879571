// The triangle rasteriser: sorts the projected vertices, works out the
// per-pixel gradients, walks the edges with an exact integer DDA on the
// 1/128-pixel coordinates (top-left rule: a pixel is filled when its
// top-left corner lies inside, or on a top or left edge) and hands each
// scanline to the span routines of the mode's row.
#include <cstddef>
#include <initializer_list>

#include "engine/math/random.h"
#include "render/pak.h"
#include "render/raster_local.h"

RasterState Raster;
RasterWork RasterFill;

// The plain routines define the result; the quad family gives the same
// bytes faster.
const SpanTable SpanTablePlain = {"plain", SpanRowsPlain};
const SpanTable SpanTableMmx = {"mmx", SpanRowsMmx};

namespace {

RasterWork& W = RasterFill;

constexpr uint32_t kJitterStart = 0x1460000;

// x87-style rounding to the nearest integer (ties to even), saturated to
// the 32-bit range.
int32_t raster_Round(double g) {
    if (!(g > -2147483648.5)) return INT32_MIN;  // NaN too, though the area test keeps it away
    if (!(g < 2147483647.5)) return INT32_MAX;
    constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52: the sum keeps no fraction
    return (int32_t)((g + kMagic) - kMagic);
}

// Floor division with a non-negative remainder; m > 0.
template <class T>
inline T floor_Div(T n, T m, T* rem) {
    T q = n / m;
    T r = n - q * m;
    if (r < 0) {
        q--;
        r += m;
    }
    *rem = r;
    return q;
}

// The product's bits from 7 up: a gradient times a 1/128-pixel distance,
// back in the gradient's units, wrapping at 32 bits.
inline uint32_t prestep(uint32_t gradient, int64_t distance) {
    const uint64_t p = (uint64_t)(int64_t)(int32_t)gradient * (uint64_t)distance;
    return (uint32_t)((int64_t)p >> 7);
}

// Sets up the edge from t to b over the clipped rows; false when it has
// none. A left edge also gets its attributes at its first pixel and their
// steps per row.
bool raster_SetupEdge(RasterEdge* e, const RenderVertex* t, const RenderVertex* b, bool left) {
    int64_t first = ((int64_t)t->screen_y + 127) >> 7;
    if (first < Raster.clip[1]) first = Raster.clip[1];
    int64_t last = ((int64_t)b->screen_y + 127) >> 7;
    if (last > Raster.clip[3]) last = Raster.clip[3];
    if (last - first <= 0) {
        e->rows = 0;
        return false;
    }
    e->rows = (int32_t)(last - first);
    e->first_row = (int32_t)first;
    e->attributes = left;
    const int64_t dy = (int64_t)b->screen_y - t->screen_y;  // > 0: the edge has rows
    const int64_t dx = (int64_t)b->screen_x - t->screen_x;
    const int64_t py = 128 * first - t->screen_y;  // 0 <= py < dy
    e->error_mod = 128 * dy;
    // The first column at or right of the edge on row first.
    int64_t x;
    if (dy < (int64_t(1) << 30) && dx < (int64_t(1) << 30) && dx > -(int64_t(1) << 30)) {
        x = floor_Div<int64_t>(dx * py + dy * t->screen_x - 1, e->error_mod, &e->error) + 1;
    } else {
        __int128 r;
        x = (int64_t)floor_Div<__int128>((__int128)dx * py + (__int128)dy * t->screen_x - 1, e->error_mod, &r) + 1;
        e->error = (int64_t)r;
    }
    e->x = x;
    e->x_step = floor_Div<int64_t>(128 * dx, e->error_mod, &e->error_inc);
    e->u = e->v = e->shade = 0;
    e->u_step = e->v_step = e->shade_step = 0;
    if (!left) return true;
    const int64_t px = 128 * x - t->screen_x;
    const uint32_t step = (uint32_t)(uint64_t)e->x_step;
    if (Raster.mode & RASTER_TEXTURED) {
        e->u = (uint32_t)t->u + prestep(W.du_dx, px) + prestep(W.du_dy, py);
        e->v = (uint32_t)t->v + prestep(W.dv_dx, px) + prestep(W.dv_dy, py);
        if (Raster.mode & RASTER_JITTER) {
            const uint32_t half = 1u << (15 - Raster_JitterShift());
            e->u -= half;
            e->v -= half;
        }
        e->u_step = step * W.du_dx + W.du_dy;
        e->v_step = step * W.dv_dx + W.dv_dy;
    }
    if (Raster.mode & RASTER_GOURAUD) {
        e->shade = (uint32_t)((int32_t)((uint32_t)t->shade + prestep(W.ds_dx, px) + prestep(W.ds_dy, py)) >> 8);
        e->shade_step = (uint32_t)((int32_t)(step * W.ds_dx + W.ds_dy) >> 8);
    }
    return true;
}

// Whether the tables and the texture that the row and pair read are there.
bool raster_HasSources(uint32_t row, uint32_t pair) {
    switch (row) {
    case RASTER_ROW_TEXTURE:
    case RASTER_ROW_TEXTURE_KEY0:
    case RASTER_ROW_JITTER:
    case RASTER_ROW_JITTER_KEY0:
        return W.texture && (pair == RASTER_PAIR_NONE || Raster.tri_shade_table);
    case RASTER_ROW_JITTER_SHADE_IMAGE:
    case RASTER_ROW_SHADE_IMAGE:
        return W.texture && Raster.shade_table;
    case RASTER_ROW_TEXTURE_TRANSLUCENT:
    case RASTER_ROW_TEXTURE_TRANSLUCENT_KEY0:
        return W.texture && Raster.trans_table;
    case RASTER_ROW_SOLID:
        return pair == RASTER_PAIR_NONE || Raster.tri_shade_table;
    case RASTER_ROW_SHADOW:
        return pair == RASTER_PAIR_NONE || (pair == RASTER_PAIR_FLAT ? Raster.shade_table : Raster.tri_shade_table);
    case RASTER_ROW_SHIMMER:
        return true;
    case RASTER_ROW_TRANSLUCENT:
        return Raster.trans_table;
    default:
        return Raster.shade_table;
    }
}

}  // namespace

RasterChoice Raster_ChooseRow(uint32_t mode) {
    RasterChoice c;
    if (mode & RASTER_TEXTURED) {
        if (mode & RASTER_KEY0)
            c.row = (mode & RASTER_TRANSLUCENT) ? RASTER_ROW_TEXTURE_TRANSLUCENT_KEY0
                    : (mode & RASTER_JITTER)    ? RASTER_ROW_JITTER_KEY0
                                                : RASTER_ROW_TEXTURE_KEY0;
        else if (mode & RASTER_SHADE_IMAGE)
            c.row = (mode & RASTER_JITTER) ? RASTER_ROW_JITTER_SHADE_IMAGE : RASTER_ROW_SHADE_IMAGE;
        else if (mode & RASTER_TRANSLUCENT)
            c.row = RASTER_ROW_TEXTURE_TRANSLUCENT;
        else if (mode & RASTER_JITTER)
            c.row = RASTER_ROW_JITTER;
        else
            c.row = RASTER_ROW_TEXTURE;
    } else {
        c.row = (mode & RASTER_SHADE_IMAGE)   ? RASTER_ROW_SHADE_COLOUR
                : (mode & RASTER_SHADOW)      ? RASTER_ROW_SHADOW
                : (mode & RASTER_SHIMMER)     ? RASTER_ROW_SHIMMER
                : (mode & RASTER_TRANSLUCENT) ? RASTER_ROW_TRANSLUCENT
                                              : RASTER_ROW_SOLID;
    }
    c.pair = (mode & RASTER_GOURAUD) ? RASTER_PAIR_GOURAUD : (mode & RASTER_FLAT) ? RASTER_PAIR_FLAT : RASTER_PAIR_NONE;
    return c;
}

void Raster_FillTriangle(const RenderVertex* p0, const RenderVertex* p1, const RenderVertex* p2, uint8_t* frame,
                         uintptr_t texture) {
    W.jitter = kJitterStart;
    W.colour = (uint32_t)texture;
    W.texture = reinterpret_cast<const uint8_t*>(texture);
    W.dither = 0;

    // Sort by y. The comparison chain fixes where ties go; an odd
    // permutation of the input puts the long edge on the left.
    const int32_t a = p0->screen_y, b = p1->screen_y, c = p2->screen_y;
    const RenderVertex *s0, *s1, *s2;
    bool odd;
    if (a < b) {
        if (c < a) {
            s0 = p2, s1 = p0, s2 = p1, odd = false;
        } else if (b < c) {
            s0 = p0, s1 = p1, s2 = p2, odd = false;
        } else {
            s0 = p0, s1 = p2, s2 = p1, odd = true;
        }
    } else {
        if (c < b) {
            s0 = p2, s1 = p1, s2 = p0, odd = true;
        } else if (a < c) {
            s0 = p1, s1 = p0, s2 = p2, odd = true;
        } else {
            s0 = p1, s1 = p2, s2 = p0, odd = false;
        }
    }
    W.vertices[0] = s0;
    W.vertices[1] = s1;
    W.vertices[2] = s2;
    W.orientation = (uint8_t)(odd ^ (Raster.orientation_flip != 0));

    // The row and pair of the mode.
    const RasterChoice choice = Raster_ChooseRow(Raster.mode);
    const SpanTable* const table = Raster.span_table ? Raster.span_table : &SpanTablePlain;
    const RasterRow& row = table->rows[choice.row];
    W.row_index = choice.row;
    W.pair = choice.pair;
    W.setup = row.setup;
    W.row_routine = row.row;
    W.stepper = row.pairs[choice.pair].stepper;
    W.span = row.pairs[choice.pair].span;
    W.flat_level = (Raster.flat_level < kRasterShadeLevels ? Raster.flat_level : kRasterShadeLevels - 1) << 8;
    if (choice.row == RASTER_ROW_SHIMMER) W.noise = Util_Random();
    if (!raster_HasSources(choice.row, choice.pair)) return;

    // The area: zero draws nothing (and would give infinite gradients). It
    // is tested exactly; the gradients are worked out in doubles.
    const int64_t ia = (int64_t)s1->screen_x - s2->screen_x, ib = (int64_t)s0->screen_y - s2->screen_y;
    const int64_t ic = (int64_t)s0->screen_x - s2->screen_x, id = (int64_t)s1->screen_y - s2->screen_y;
    if ((__int128)ia * ib == (__int128)ic * id) return;
    constexpr double k = 1.0 / 128.0;
    const double A = (double)ia * k, B = (double)ib * k, C = (double)ic * k, D = (double)id * k;
    const double area = A * B - C * D;
    if (area == 0) return;  // too thin for a double: nothing to fill

    RasterEdge* const long_edge = &W.edges[RASTER_EDGE_LONG];
    RasterEdge* const upper = &W.edges[RASTER_EDGE_UPPER];
    RasterEdge* const lower = &W.edges[RASTER_EDGE_LOWER];
    const bool long_left = W.orientation != 0;
    long_edge->attributes = 0;
    upper->attributes = 0;
    lower->attributes = 0;
    upper->rows = 0;
    lower->rows = 0;

    // Nothing of the triangle lies in the clip rows: done before the
    // gradients are worked out.
    {
        int64_t first = ((int64_t)s0->screen_y + 127) >> 7;
        int64_t last = ((int64_t)s2->screen_y + 127) >> 7;
        if (first < Raster.clip[1]) first = Raster.clip[1];
        if (last > Raster.clip[3]) last = Raster.clip[3];
        if (last - first <= 0) return;
    }

    // Gradients per pixel.
    const double inv = 1.0 / area;
    auto gradients = [&](int32_t q0, int32_t q1, int32_t q2, uint32_t* dx, uint32_t* dy) {
        const double d1 = (double)q1 - q2, d0 = (double)q0 - q2;
        *dx = (uint32_t)raster_Round((d1 * B - d0 * D) * inv);
        *dy = (uint32_t)raster_Round(-(d1 * C - d0 * A) * inv);
    };
    W.du_dx = W.dv_dx = W.du_dy = W.dv_dy = W.ds_dx = W.ds_dy = 0;
    if (Raster.mode & RASTER_TEXTURED) {
        gradients(s0->u, s1->u, s2->u, &W.du_dx, &W.du_dy);
        gradients(s0->v, s1->v, s2->v, &W.dv_dx, &W.dv_dy);
    }
    if (Raster.mode & RASTER_GOURAUD) gradients(s0->shade, s1->shade, s2->shade, &W.ds_dx, &W.ds_dy);

    // Edges: the left ones carry the attributes.
    raster_SetupEdge(long_edge, s0, s2, long_left);
    raster_SetupEdge(upper, s0, s1, !long_left);
    raster_SetupEdge(lower, s1, s2, !long_left);
    long_edge->stepper = long_left ? W.stepper : nullptr;
    upper->stepper = lower->stepper = long_left ? nullptr : W.stepper;

    W.setup();

    W.row = frame + (std::ptrdiff_t)long_edge->first_row * Raster.pitch;
    for (RasterEdge* half : {upper, lower}) {
        if (half->rows <= 0) continue;
        if (long_left)
            W.row_routine(long_edge, half, half->rows);
        else
            W.row_routine(half, long_edge, half->rows);
    }
}

void Raster_ResetState() {
    W.jitter = 0;
    W.u_scale = W.v_scale = 1;
    W.v_mask = 0;
    W.jitter_inc = W.jitter_mask = 0;
}

void Raster_UseMmxSpans() {
    Raster.span_table = &SpanTableMmx;
    Raster_ResetState();
}

void Raster_UsePlainSpans() {
    Raster.span_table = &SpanTablePlain;
    Raster_ResetState();
}
