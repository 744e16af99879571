// The span routines: thirteen rows of fill modes, each with a set-up
// routine, a row routine and a {left-edge stepper, span} pair for no, flat
// and Gouraud shading, in two families: the plain one, which defines the
// result, and the quad one, which gives the same bytes with the per-pixel
// arithmetic of four pixels at a time in vector registers. Every routine
// is a template instance, so an inner loop holds no test of the mode: the
// texture shifts, gradients and tables are copied into locals once a
// scanline.
#include <bit>
#include <cstddef>
#include <cstring>

#include "render/raster_local.h"

// The quad family needs 128-bit integer vectors (every x86-64 has them).
#if defined(__SSE2__)
#define SPAN_QUAD_FAMILY 1
#include <emmintrin.h>
#else
#define SPAN_QUAD_FAMILY 0
#endif

namespace {

RasterWork& W = RasterFill;

// The highest 8.8 shade whose dithered level stays inside the table.
constexpr int64_t kTopShade = (int64_t)(kRasterShadeLevels - 1) << 8;
constexpr uint32_t kDitherStep = 0xA3;

// ---- Edge steppers ----

// Steps an edge down one row: the whole-column step, then one column more
// when the error term carries; a left edge's attributes follow its column.
template <bool UV, bool Shade>
inline void step_Edge(RasterEdge* e) {
    e->x += e->x_step;
    e->error += e->error_inc;
    if (e->error >= e->error_mod) {
        e->x++;
        e->error -= e->error_mod;
        if constexpr (UV) {
            e->u += W.du_dx;
            e->v += W.dv_dx;
        }
        if constexpr (Shade) e->shade += W.ds_dx;
    }
    if constexpr (UV) {
        e->u += e->u_step;
        e->v += e->v_step;
    }
    if constexpr (Shade) e->shade += e->shade_step;
}

constexpr RasterStepFn kStepX = step_Edge<false, false>;
constexpr RasterStepFn kStepShade = step_Edge<false, true>;
constexpr RasterStepFn kStepUV = step_Edge<true, false>;
constexpr RasterStepFn kStepUVShade = step_Edge<true, true>;

// ---- Row routine ----

// Runs rows scanlines from the frame row W.row on. Each runs from the left
// edge's column to (not including) the right edge's, clipped to the clip
// rectangle less margin pixels on each side; the attributes of pixels cut
// off on the left are stepped over. After each scanline the left edge
// steps by its stepper, the right one (whose attributes are not followed)
// by its column only.
template <bool Textured, int32_t Margin, class Step, class Span>
inline void walk_Rows(RasterEdge* left, RasterEdge* right, int32_t rows, Step step, Span span) {
    const int64_t x0 = (int64_t)Raster.clip[0] + Margin;
    const int64_t x1 = (int64_t)Raster.clip[2] - Margin;
    const std::ptrdiff_t pitch = Raster.pitch;
    const uint32_t du = W.du_dx, dv = W.dv_dx, ds = W.ds_dx;
    uint8_t* row = W.row;
    for (; rows > 0; rows--, row += pitch) {
        int64_t x = left->x;
        int64_t end = right->x;
        if (end > x) {
            uint32_t u = left->u, v = left->v, s = left->shade;
            if (x < x0) {
                const uint32_t n = (uint32_t)(uint64_t)(x0 - x);  // the attributes wrap, so n does too
                if constexpr (Textured) {
                    u += n * du;
                    v += n * dv;
                }
                s += n * ds;
                x = x0;
            }
            if (end > x1) end = x1;
            if (end > x) span(row + x, (int32_t)(end - x), u, v, s);
        }
        step(left);
        step_Edge<false, false>(right);
    }
    W.row = row;
}

// The row routine of a row whose pairs are (St0, Sp0), (St1, Sp1) and
// (St2, Sp2): the triangle's stepper and span are called directly (and
// inlined) when they are the row's own, through their pointers otherwise.
template <bool Textured, int32_t Margin, RasterStepFn St0, RasterSpanFn Sp0, RasterStepFn St1, RasterSpanFn Sp1,
          RasterStepFn St2, RasterSpanFn Sp2>
void row_Walk(RasterEdge* left, RasterEdge* right, int32_t rows) {
    const RasterStepFn st = left->stepper;
    const RasterSpanFn sp = W.span;
    if (st == St0 && sp == Sp0)
        walk_Rows<Textured, Margin>(
            left, right, rows, [](RasterEdge* e) { St0(e); },
            [](uint8_t* d, int32_t n, uint32_t u, uint32_t v, uint32_t s) { Sp0(d, n, u, v, s); });
    else if (st == St1 && sp == Sp1)
        walk_Rows<Textured, Margin>(
            left, right, rows, [](RasterEdge* e) { St1(e); },
            [](uint8_t* d, int32_t n, uint32_t u, uint32_t v, uint32_t s) { Sp1(d, n, u, v, s); });
    else if (st == St2 && sp == Sp2)
        walk_Rows<Textured, Margin>(
            left, right, rows, [](RasterEdge* e) { St2(e); },
            [](uint8_t* d, int32_t n, uint32_t u, uint32_t v, uint32_t s) { Sp2(d, n, u, v, s); });
    else
        walk_Rows<Textured, Margin>(left, right, rows, st, sp);
}

template <RasterSetupFn Setup, bool Textured, int32_t Margin, RasterStepFn St0, RasterSpanFn Sp0, RasterStepFn St1,
          RasterSpanFn Sp1, RasterStepFn St2, RasterSpanFn Sp2>
constexpr RasterRow row_Make() {
    return {Setup, row_Walk<Textured, Margin, St0, Sp0, St1, Sp1, St2, Sp2>, {{St0, Sp0}, {St1, Sp1}, {St2, Sp2}}};
}

// A row whose three pairs are the same.
template <RasterSetupFn Setup, bool Textured, int32_t Margin, RasterStepFn St, RasterSpanFn Sp>
constexpr RasterRow row_Same() {
    return row_Make<Setup, Textured, Margin, St, Sp, St, Sp, St, Sp>();
}

// ---- Pixel pipeline ----
//
// A span is a source (the texel or colour of each pixel in turn) and a
// shader (what the pixel becomes from the source and the frame pixel).

// The 8.8 shade of a span stays within the table's levels from its first
// pixel to its last, dither included: its levels need no clamping.
inline bool shade_InTable(uint32_t s, int32_t count) {
    const int64_t first = (int32_t)s;
    const int64_t last = first + (int64_t)(count - 1) * (int32_t)W.ds_dx;
    return first >= 0 && first <= kTopShade && last >= 0 && last <= kTopShade;
}

struct SrcColour {
    uint8_t c;
    uint8_t next() { return c; }
};

// Texels of a texture that repeats; u and v are fractions of it in the
// full 32-bit range.
template <bool Jitter>
struct SrcTexture {
    const uint8_t* tex;
    uint64_t us, vs;
    uint32_t vm, u, v, du, dv;
    uint32_t j, ji, jm;
    uint8_t next() {
        uint32_t uu = u, vv = v;
        if constexpr (Jitter) {
            vv += j;
            j = (j + ji) & jm;
            uu += j;
        }
        u += du;
        v += dv;
        return tex[(uint32_t)((uu * us) >> 32) | ((uint32_t)((vv * vs) >> 32) & vm)];
    }
};

template <bool Jitter>
SrcTexture<Jitter> src_Texture(uint32_t u, uint32_t v) {
    return {W.texture, W.u_scale, W.v_scale, W.v_mask, u, v, W.du_dx, W.dv_dx, W.jitter, W.jitter_inc, W.jitter_mask};
}

// Shaders. kFrame: the result depends on the frame pixel.
struct ShPlain {
    static constexpr bool kFrame = false;
    uint8_t apply(uint8_t t, uint8_t) const { return t; }
    void next() {}
};

struct ShRow {  // the source through one table row (flat shading)
    static constexpr bool kFrame = false;
    const uint8_t* row;
    uint8_t apply(uint8_t t, uint8_t) const { return row[t]; }
    void next() {}
};

struct ShFrameRow {  // the frame through one table row
    static constexpr bool kFrame = true;
    const uint8_t* row;
    uint8_t apply(uint8_t, uint8_t d) const { return row[d]; }
    void next() {}
};

// Gouraud shading: the level is the 8.8 shade plus the dither byte, which
// steps by 163 a pixel. Unclamped only where shade_InTable holds. OfFrame:
// the frame pixel is shaded rather than the source.
template <bool Clamp, bool OfFrame = false>
struct ShGouraud {
    static constexpr bool kFrame = OfFrame;
    const uint8_t* table;
    uint32_t s, ds, dither;
    uint32_t level_offset() const {
        if constexpr (Clamp) {
            const int32_t l = (int32_t)(s + dither) >> 8;
            return (uint32_t)(l < 0 ? 0 : (l > (int32_t)kRasterShadeLevels - 1 ? kRasterShadeLevels - 1 : l)) << 8;
        } else {
            return (s + dither) & 0xFF00u;
        }
    }
    uint8_t apply(uint8_t t, uint8_t d) const { return table[level_offset() | (OfFrame ? d : t)]; }
    void next() {
        s += ds;
        dither = (dither + kDitherStep) & 0xFFu;
    }
};

// The frame through a 256 x 256 table: [source][frame].
struct ShTrans {
    static constexpr bool kFrame = true;
    const uint8_t* table;
    uint8_t apply(uint8_t t, uint8_t d) const { return table[((uint32_t)t << 8) | d]; }
    void next() {}
};

// The source is a shade level applied to the frame.
struct ShShadeImage {
    static constexpr bool kFrame = true;
    const uint8_t* table;
    uint8_t apply(uint8_t t, uint8_t d) const {
        const uint32_t l = t < kRasterShadeLevels ? t : kRasterShadeLevels - 1;
        return table[(l << 8) | d];
    }
    void next() {}
};

// Byte k of a frame word.
constexpr uint32_t byte_Shift(int k) { return std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k; }

// Key0: a source byte of 0 leaves the frame pixel. A span that reads the
// frame does so a word at a time: eight pixels read, then eight written.
template <bool Key0, class Src, class Sh>
inline void span_Run(uint8_t* dst, int32_t count, Src& src, Sh& sh) {
    int32_t i = 0;
    if constexpr (Key0 || Sh::kFrame) {
        for (; i + 8 <= count; i += 8) {
            uint64_t old, out = 0;
            std::memcpy(&old, dst + i, 8);
            for (int k = 0; k < 8; k++) {
                const uint8_t t = src.next();
                const uint8_t d = (uint8_t)(old >> byte_Shift(k));
                uint8_t r = sh.apply(t, d);
                if constexpr (Key0) r = t ? r : d;
                out |= (uint64_t)r << byte_Shift(k);
                sh.next();
            }
            std::memcpy(dst + i, &out, 8);
        }
    }
    for (; i < count; i++) {
        const uint8_t t = src.next();
        const uint8_t d = dst[i];
        uint8_t r = sh.apply(t, d);
        if constexpr (Key0) r = t ? r : d;
        dst[i] = r;
        sh.next();
    }
}

// A Gouraud shader for the span, clamped only when its shades leave the
// table; the dither carries on to the next span.
template <bool Key0, bool OfFrame, class Src>
inline void span_Gouraud(uint8_t* dst, int32_t count, uint32_t s, Src& src) {
    if (shade_InTable(s, count)) {
        ShGouraud<false, OfFrame> sh{Raster.tri_shade_table, s, W.ds_dx, W.dither};
        span_Run<Key0>(dst, count, src, sh);
        W.dither = sh.dither;
    } else {
        ShGouraud<true, OfFrame> sh{Raster.tri_shade_table, s, W.ds_dx, W.dither};
        span_Run<Key0>(dst, count, src, sh);
        W.dither = sh.dither;
    }
}

// ---- Textured spans ----

// Rows 0 to 3: the texel written, flat shaded or Gouraud shaded.
template <bool Jitter, bool Key0, uint32_t Shading>
void span_Texture(uint8_t* dst, int32_t count, uint32_t u, uint32_t v, uint32_t s) {
    SrcTexture<Jitter> src = src_Texture<Jitter>(u, v);
    if constexpr (Shading == RASTER_PAIR_NONE) {
        ShPlain sh;
        span_Run<Key0>(dst, count, src, sh);
    } else if constexpr (Shading == RASTER_PAIR_FLAT) {
        ShRow sh{W.flat_row};
        span_Run<Key0>(dst, count, src, sh);
    } else {
        span_Gouraud<Key0, false>(dst, count, s, src);
    }
    if constexpr (Jitter) W.jitter = src.j;
}

// Rows 4 to 7: the texel blended into the frame (translucent or as a shade
// level); the shading kind does not change them.
template <bool Jitter, bool Key0, bool Trans>
void span_TextureBlend(uint8_t* dst, int32_t count, uint32_t u, uint32_t v, uint32_t) {
    SrcTexture<Jitter> src = src_Texture<Jitter>(u, v);
    if constexpr (Trans) {
        ShTrans sh{Raster.trans_table};
        span_Run<Key0>(dst, count, src, sh);
    } else {
        ShShadeImage sh{Raster.shade_table};
        span_Run<Key0>(dst, count, src, sh);
    }
    if constexpr (Jitter) W.jitter = src.j;
}

// ---- Colour spans ----

// Row 8 without shading and flat (the colour is shaded once per triangle).
// Spans are short: word stores, the last one overlapping, beat a call.
void span_Solid(uint8_t* dst, int32_t count, uint32_t, uint32_t, uint32_t) {
    const uint8_t c = (uint8_t)W.colour;
    if (count < 8) {
        for (int32_t i = 0; i < count; i++) dst[i] = c;
        return;
    }
    const uint64_t word = 0x0101010101010101ull * c;
    for (int32_t i = 0; i + 8 <= count; i += 8) std::memcpy(dst + i, &word, 8);
    std::memcpy(dst + count - 8, &word, 8);
}

void span_SolidGouraud(uint8_t* dst, int32_t count, uint32_t, uint32_t, uint32_t s) {
    SrcColour src{(uint8_t)W.colour};
    span_Gouraud<false, false>(dst, count, s, src);
}

// Row 9 without shading: the frame is left as it is.
void span_Nothing(uint8_t*, int32_t, uint32_t, uint32_t, uint32_t) {}

// The frame through one table row: flat shadow, translucent colour,
// colour as a shade level.
void span_FrameRow(uint8_t* dst, int32_t count, uint32_t, uint32_t, uint32_t) {
    SrcColour src{0};
    ShFrameRow sh{W.flat_row};
    span_Run<false>(dst, count, src, sh);
}

void span_ShadowGouraud(uint8_t* dst, int32_t count, uint32_t, uint32_t, uint32_t s) {
    SrcColour src{0};
    span_Gouraud<false, true>(dst, count, s, src);
}

// Row 10: each pixel takes the frame pixel from one to the left to two to
// the right of it, as a noise sequence picks; the row routine keeps the
// span two pixels inside the clip rectangle for it.
void span_Shimmer(uint8_t* dst, int32_t count, uint32_t, uint32_t, uint32_t) {
    uint32_t s = W.noise;
    for (int32_t i = 0; i < count; i++) {
        s = std::rotl(std::rotl(s, 11) + s, 3);
        const int32_t offset = ((int32_t)(s & 15) - 4) >> 2;
        dst[i] = dst[i + offset];
    }
    W.noise = s;
}

// ---- Set-up routines ----

inline void shade_ToPixels() { W.ds_dx = (uint32_t)((int32_t)W.ds_dx >> 8); }

// The textured rows: the texture's shifts, and u and v (gradients, left
// edges and their row steps) made fractions of the texture in the full
// 32-bit range, so that the texture repeats.
template <bool Jitter>
void setup_Texture() {
    const uint32_t w = Raster.tex_width_log2 < kRasterMaxTexLog2 ? Raster.tex_width_log2 : kRasterMaxTexLog2;
    const uint32_t h = Raster.tex_height_log2 < kRasterMaxTexLog2 ? Raster.tex_height_log2 : kRasterMaxTexLog2;
    W.u_scale = (uint64_t)1 << w;
    W.v_scale = (uint64_t)1 << (w + h);
    W.v_mask = (uint32_t)(((uint64_t)1 << (w + h)) - ((uint64_t)1 << w));
    W.tex_w = w;
    W.tex_h = h;
    W.du_dx <<= 16;
    W.dv_dx <<= 16;
    for (RasterEdge& e : W.edges) {
        if (!e.attributes || e.rows <= 0) continue;
        e.u <<= 16;
        e.v <<= 16;
        e.u_step <<= 16;
        e.v_step <<= 16;
    }
    shade_ToPixels();
    if (Raster.tri_shade_table) W.flat_row = Raster.tri_shade_table + W.flat_level;
    if constexpr (Jitter) {
        const uint32_t d = Raster_JitterShift();
        W.jitter_inc = kDitherStep << (24 - d);
        W.jitter_mask = 0xFFFFFFFFu >> d;
    }
}

void setup_Colour() { shade_ToPixels(); }

// Rows 11 and 12: the table row of the colour.
void setup_TransColour() {
    shade_ToPixels();
    if (Raster.trans_table) W.flat_row = Raster.trans_table + ((W.colour & 0xFFu) << 8);
}

void setup_ShadeColour() {
    shade_ToPixels();
    const uint32_t c = W.colour & 0xFFu;
    if (Raster.shade_table)
        W.flat_row = Raster.shade_table + ((c < kRasterShadeLevels ? c : kRasterShadeLevels - 1) << 8);
}

// Row 8: a flat shaded colour is shaded here, once.
void setup_Solid() {
    shade_ToPixels();
    if (W.pair == RASTER_PAIR_FLAT) W.colour = Raster.tri_shade_table[W.flat_level | (W.colour & 0xFFu)];
}

// Row 9: flat shading darkens the frame by the flat level.
void setup_Shadow() {
    shade_ToPixels();
    if (Raster.shade_table) W.flat_row = Raster.shade_table + W.flat_level;
}

template <bool Jitter, bool Key0>
constexpr RasterRow row_Texture() {
    return row_Make<setup_Texture<Jitter>, true, 0, kStepUV, span_Texture<Jitter, Key0, RASTER_PAIR_NONE>, kStepUV,
                    span_Texture<Jitter, Key0, RASTER_PAIR_FLAT>, kStepUVShade,
                    span_Texture<Jitter, Key0, RASTER_PAIR_GOURAUD>>();
}

template <bool Jitter, bool Key0, bool Trans>
constexpr RasterRow row_TextureBlend() {
    return row_Same<setup_Texture<Jitter>, true, 0, kStepUV, span_TextureBlend<Jitter, Key0, Trans>>();
}

template <RasterSetupFn Setup, RasterSpanFn Span, int32_t Margin = 0>
constexpr RasterRow row_Colour() {
    return row_Same<Setup, false, Margin, kStepX, Span>();
}

// ---- The quad family ----
//
// The same spans with the arithmetic of four pixels at a time in 128-bit
// registers: u, v, the jitter and the Gouraud shade and dither of four
// pixels in four 32-bit lanes, stepping and wrapping exactly as the plain
// spans do, give four texel indices and four shade-table rows at once; the
// lookups stay one a pixel. A span's last quad may be cut short: its lanes
// past the span are worked out and not written. The spans that do no such
// arithmetic are the plain ones.
#if SPAN_QUAD_FAMILY

enum : uint32_t { QUAD_U, QUAD_V, QUAD_SHADE, QUAD_JITTER };

inline __m128i quad_Splat(uint32_t x) { return _mm_set1_epi32((int32_t)x); }

inline __m128i quad_Load(const uint32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// x plus lane k times the gradient in lane k.
inline __m128i quad_Ramp(uint32_t x, uint32_t which) {
    return _mm_add_epi32(quad_Splat(x), quad_Load(W.quad_ramp[which]));
}

// Run by the quad family's set-up routines once the gradients are final.
void quad_Prepare() {
    const uint32_t g[4] = {W.du_dx, W.dv_dx, W.ds_dx, W.jitter_inc};
    for (uint32_t i = 0; i < 4; i++)
        for (uint32_t k = 0; k < 4; k++) {
            W.quad_ramp[i][k] = k * g[i];
            W.quad_step[i][k] = 4 * g[i];
        }
}

// Texel indices, ((v >> (32 - h)) << w) | (u >> (32 - w)), four at a time.
template <bool Jitter>
struct QuadTexture {
    __m128i u, v, du4, dv4, cu, cv, cw;
    __m128i j, ji, ji4, jm, jm_first;  // the jitter accumulator of each pixel
    void next(uint32_t* idx) {
        __m128i uu = u, vv = v;
        if constexpr (Jitter) {
            // v takes the accumulator as the pixel finds it (the triangle's
            // first pixel unmasked), u the stepped one.
            vv = _mm_add_epi32(vv, _mm_and_si128(j, jm_first));
            uu = _mm_add_epi32(uu, _mm_and_si128(_mm_add_epi32(j, ji), jm));
            j = _mm_and_si128(_mm_add_epi32(j, ji4), jm);
        }
        u = _mm_add_epi32(u, du4);
        v = _mm_add_epi32(v, dv4);
        const __m128i i = _mm_or_si128(_mm_sll_epi32(_mm_srl_epi32(vv, cv), cw), _mm_srl_epi32(uu, cu));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
    }
};

template <bool Jitter>
QuadTexture<Jitter> quad_TextureSource(uint32_t u, uint32_t v) {
    QuadTexture<Jitter> q;
    q.u = quad_Ramp(u, QUAD_U);
    q.v = quad_Ramp(v, QUAD_V);
    q.du4 = quad_Load(W.quad_step[QUAD_U]);
    q.dv4 = quad_Load(W.quad_step[QUAD_V]);
    q.cu = _mm_cvtsi32_si128((int32_t)(32 - W.tex_w));
    q.cv = _mm_cvtsi32_si128((int32_t)(32 - W.tex_h));
    q.cw = _mm_cvtsi32_si128((int32_t)W.tex_w);
    if constexpr (Jitter) {
        q.j = quad_Ramp(W.jitter, QUAD_JITTER);
        q.ji = quad_Splat(W.jitter_inc);
        q.ji4 = quad_Load(W.quad_step[QUAD_JITTER]);
        q.jm = quad_Splat(W.jitter_mask);
        q.jm_first = _mm_setr_epi32(-1, (int32_t)W.jitter_mask, (int32_t)W.jitter_mask, (int32_t)W.jitter_mask);
    }
    return q;
}

// The jitter accumulator after n pixels of the span.
inline uint32_t jitter_After(int32_t n) {
    return n > 0 ? (W.jitter + (uint32_t)n * W.jitter_inc) & W.jitter_mask : W.jitter;
}

// Gouraud shade-table rows, the level of (shade + dither) >> 8 times 256,
// four at a time; clamped to the table's levels or not, as ShGouraud.
template <bool Clamp>
struct QuadLevels {
    __m128i s, ds4, dither;
    void next(uint32_t* rows) {
        const __m128i sum = _mm_add_epi32(s, dither);
        __m128i l;
        if constexpr (Clamp) {
            l = _mm_srai_epi32(sum, 8);
            l = _mm_andnot_si128(_mm_srai_epi32(l, 31), l);  // below 0: 0
            const __m128i top = quad_Splat(kRasterShadeLevels - 1);
            const __m128i over = _mm_cmpgt_epi32(l, top);
            l = _mm_slli_epi32(_mm_or_si128(_mm_andnot_si128(over, l), _mm_and_si128(over, top)), 8);
        } else {
            l = _mm_and_si128(sum, quad_Splat(0xFF00));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), l);
        s = _mm_add_epi32(s, ds4);
        dither = _mm_and_si128(_mm_add_epi32(dither, quad_Splat(kDitherStep * 4)), quad_Splat(0xFF));
    }
};

template <bool Clamp>
QuadLevels<Clamp> quad_Levels(uint32_t s) {
    const __m128i dither =
        _mm_add_epi32(quad_Splat(W.dither), _mm_setr_epi32(0, kDitherStep, 2 * kDitherStep, 3 * kDitherStep));
    return {quad_Ramp(s, QUAD_SHADE), quad_Load(W.quad_step[QUAD_SHADE]), _mm_and_si128(dither, quad_Splat(0xFF))};
}

// Textured spans with a per-pixel shader (no shading, flat, the blends).
template <bool Jitter, bool Key0, class Sh>
inline void quad_Texture(uint8_t* dst, int32_t count, uint32_t u, uint32_t v, Sh& sh) {
    QuadTexture<Jitter> q = quad_TextureSource<Jitter>(u, v);
    const uint8_t* const tex = W.texture;
    alignas(16) uint32_t idx[4];
    for (int32_t i = 0; i < count; i += 4) {
        q.next(idx);
        const int32_t n = count - i < 4 ? count - i : 4;
        for (int32_t k = 0; k < n; k++) {
            const uint8_t t = tex[idx[k]];
            const uint8_t d = (Key0 || Sh::kFrame) ? dst[i + k] : 0;
            uint8_t r = sh.apply(t, d);
            if constexpr (Key0) r = t ? r : d;
            dst[i + k] = r;
        }
    }
    if constexpr (Jitter) W.jitter = jitter_After(count);
}

template <bool Jitter, bool Key0, bool Clamp>
inline void quad_TextureGouraud(uint8_t* dst, int32_t count, uint32_t u, uint32_t v, uint32_t s) {
    const uint8_t* const table = Raster.tri_shade_table;
    QuadTexture<Jitter> q = quad_TextureSource<Jitter>(u, v);
    QuadLevels<Clamp> lv = quad_Levels<Clamp>(s);
    const uint8_t* const tex = W.texture;
    alignas(16) uint32_t idx[4], rows[4];
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        q.next(idx);
        lv.next(rows);
        for (int32_t k = 0; k < 4; k++) {
            const uint8_t t = tex[idx[k]];
            if (!Key0 || t) dst[i + k] = table[rows[k] | t];
        }
    }
    if (i < count) {
        q.next(idx);
        lv.next(rows);
        for (int32_t k = 0; k < count - i; k++) {
            const uint8_t t = tex[idx[k]];
            if (!Key0 || t) dst[i + k] = table[rows[k] | t];
        }
    }
    W.dither = (W.dither + (uint32_t)count * kDitherStep) & 0xFFu;
    if constexpr (Jitter) W.jitter = jitter_After(count);
}

template <bool Jitter, bool Key0, uint32_t Shading>
void quad_SpanTexture(uint8_t* dst, int32_t count, uint32_t u, uint32_t v, uint32_t s) {
    if constexpr (Shading == RASTER_PAIR_NONE) {
        ShPlain sh;
        quad_Texture<Jitter, Key0>(dst, count, u, v, sh);
    } else if constexpr (Shading == RASTER_PAIR_FLAT) {
        ShRow sh{W.flat_row};
        quad_Texture<Jitter, Key0>(dst, count, u, v, sh);
    } else if (shade_InTable(s, count)) {
        quad_TextureGouraud<Jitter, Key0, false>(dst, count, u, v, s);
    } else {
        quad_TextureGouraud<Jitter, Key0, true>(dst, count, u, v, s);
    }
}

template <bool Jitter, bool Key0, bool Trans>
void quad_SpanTextureBlend(uint8_t* dst, int32_t count, uint32_t u, uint32_t v, uint32_t) {
    if constexpr (Trans) {
        ShTrans sh{Raster.trans_table};
        quad_Texture<Jitter, Key0>(dst, count, u, v, sh);
    } else {
        ShShadeImage sh{Raster.shade_table};
        quad_Texture<Jitter, Key0>(dst, count, u, v, sh);
    }
}

// Gouraud shading of a colour (OfFrame false) or of the frame.
template <bool OfFrame, bool Clamp>
inline void quad_ColourGouraud(uint8_t* dst, int32_t count, uint32_t s) {
    const uint8_t* const table = Raster.tri_shade_table;
    const uint8_t c = (uint8_t)W.colour;
    QuadLevels<Clamp> lv = quad_Levels<Clamp>(s);
    alignas(16) uint32_t rows[4];
    for (int32_t i = 0; i < count; i += 4) {
        lv.next(rows);
        const int32_t n = count - i < 4 ? count - i : 4;
        for (int32_t k = 0; k < n; k++) dst[i + k] = table[rows[k] | (OfFrame ? dst[i + k] : c)];
    }
    W.dither = (W.dither + (uint32_t)count * kDitherStep) & 0xFFu;
}

template <bool OfFrame>
void quad_SpanColourGouraud(uint8_t* dst, int32_t count, uint32_t, uint32_t, uint32_t s) {
    if (shade_InTable(s, count))
        quad_ColourGouraud<OfFrame, false>(dst, count, s);
    else
        quad_ColourGouraud<OfFrame, true>(dst, count, s);
}

template <bool Jitter>
void setup_QuadTexture() {
    setup_Texture<Jitter>();
    quad_Prepare();
}

void setup_QuadSolid() {
    setup_Solid();
    quad_Prepare();
}

void setup_QuadShadow() {
    setup_Shadow();
    quad_Prepare();
}

template <bool Jitter, bool Key0>
constexpr RasterRow row_QuadTexture() {
    return row_Make<setup_QuadTexture<Jitter>, true, 0, kStepUV, quad_SpanTexture<Jitter, Key0, RASTER_PAIR_NONE>,
                    kStepUV, quad_SpanTexture<Jitter, Key0, RASTER_PAIR_FLAT>, kStepUVShade,
                    quad_SpanTexture<Jitter, Key0, RASTER_PAIR_GOURAUD>>();
}

template <bool Jitter, bool Key0, bool Trans>
constexpr RasterRow row_QuadTextureBlend() {
    return row_Same<setup_QuadTexture<Jitter>, true, 0, kStepUV, quad_SpanTextureBlend<Jitter, Key0, Trans>>();
}

const RasterRow SpanRowsQuad[RASTER_ROWS] = {
    row_QuadTexture<false, false>(),
    row_QuadTexture<false, true>(),
    row_QuadTexture<true, false>(),
    row_QuadTexture<true, true>(),
    row_QuadTextureBlend<true, false, false>(),
    row_QuadTextureBlend<false, false, true>(),
    row_QuadTextureBlend<false, true, true>(),
    row_QuadTextureBlend<false, false, false>(),
    row_Make<setup_QuadSolid, false, 0, kStepX, span_Solid, kStepX, span_Solid, kStepShade,
             quad_SpanColourGouraud<false>>(),
    row_Make<setup_QuadShadow, false, 0, kStepX, span_Nothing, kStepX, span_FrameRow, kStepShade,
             quad_SpanColourGouraud<true>>(),
    row_Colour<setup_Colour, span_Shimmer, 2>(),
    row_Colour<setup_TransColour, span_FrameRow>(),
    row_Colour<setup_ShadeColour, span_FrameRow>(),
};

#endif  // SPAN_QUAD_FAMILY

}  // namespace

const RasterRow SpanRowsPlain[RASTER_ROWS] = {
    row_Texture<false, false>(),              // texture
    row_Texture<false, true>(),               // texture, texel 0 transparent
    row_Texture<true, false>(),               // jittered texture
    row_Texture<true, true>(),                // jittered texture, texel 0 transparent
    row_TextureBlend<true, false, false>(),   // jittered shade image
    row_TextureBlend<false, false, true>(),   // translucent texture
    row_TextureBlend<false, true, true>(),    // translucent texture, texel 0 transparent
    row_TextureBlend<false, false, false>(),  // shade image
    row_Make<setup_Solid, false, 0, kStepX, span_Solid, kStepX, span_Solid, kStepShade, span_SolidGouraud>(),
    row_Make<setup_Shadow, false, 0, kStepX, span_Nothing, kStepX, span_FrameRow, kStepShade, span_ShadowGouraud>(),
    row_Colour<setup_Colour, span_Shimmer, 2>(),     // heat shimmer
    row_Colour<setup_TransColour, span_FrameRow>(),  // translucent colour
    row_Colour<setup_ShadeColour, span_FrameRow>(),  // colour as a shade level
};

#if SPAN_QUAD_FAMILY
const RasterRow* const SpanRowsMmx = SpanRowsQuad;
#else
const RasterRow* const SpanRowsMmx = SpanRowsPlain;
#endif
