// Keyed copies, fills, shaded rectangles, panels, pixels and the zoom.
#include "engine/draw/blit.h"

#include <cstring>

#include "engine/display/pal.h"
#include "engine/draw/draw_local.h"
#include "engine/draw/line.h"
#include "render/render.h"

// Draws rectangles, panels and single pixels into 8-bit buffers, and magnifies pictures with a
// dither. The rectangle routines share BlitParams: destination and source are set first and stay
// set, then each call stores its rectangle, clips it in place and walks the rows that are left.
// Shading replaces each pixel by its entry in one row of Raster.shade_table, so that table has to
// be installed beforehand. Single pixels, the zoom and a panel's frame lines bypass the BlitParams
// destination and go to the frame.
BlitParamBlock BlitParams;

void blit_SetClipRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Viewport.clip[0] = x0;
    Viewport.clip[1] = y0;
    Viewport.clip[2] = x1;
    Viewport.clip[3] = y1;
}

void blit_SetDest(uint8_t* pixels, int32_t pitch) {
    BlitParams.dst = pixels;
    BlitParams.dst_pitch = pitch;
}

void blit_SetSource(const uint8_t* pixels, int32_t pitch) {
    BlitParams.src = pixels;
    BlitParams.src_pitch = pitch;
}

namespace {
void set_rect(int32_t x, int32_t y, int32_t width, int32_t height) {
    BlitParams.dst_x = x;
    BlitParams.dst_y = y;
    BlitParams.width = width;
    BlitParams.height = height;
}

// Cuts [pos, pos + size) to [lo, hi), moving the source position along;
// false when nothing is left before hi.
bool clip_axis(int32_t& pos, int32_t& size, int32_t& src, int32_t lo, int32_t hi) {
    if (pos < lo) {
        // Taken in 64 bits so that the difference cannot overflow. With lo = 0, pos = -3, size =
        // 10 and src = 5 become 0, 7 and 8.
        int64_t d = (int64_t)lo - pos;
        if (d >= size) return false;
        pos = lo;
        src = (int32_t)(src + d);
        size = (int32_t)(size - d);
    }
    // size turns zero or negative when pos lies at or past hi; Blit_ClipRect tests for that after
    // both axes.
    if ((int64_t)pos + size > hi) size = (int32_t)((int64_t)hi - pos);
    return true;
}
}  // namespace

void blit_CopyTransparent(int32_t dst_x, int32_t dst_y, int32_t width, int32_t height, int32_t src_x, int32_t src_y) {
    set_rect(dst_x, dst_y, width, height);
    BlitParams.src_x = src_x;
    BlitParams.src_y = src_y;
    Blit_CopyTransparent();
}

void blit_ShadeRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level) {
    set_rect(x, y, width, height);
    BlitParams.colour_or_level = (uint32_t)level;
    Blit_ShadeRect((uint8_t)level);
}

void blit_DrawPanel(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level) {
    set_rect(x, y, width, height);
    BlitParams.colour_or_level = (uint32_t)level;
    Blit_DrawPanel((uint8_t)level);
}

uint8_t* blit_CreateShadeTable() {
    uint8_t* table = pal_CreateShadeTable();
    Raster.shade_table = table;
    return table;
}

int Blit_ClipRect() {
    BlitParamBlock& b = BlitParams;
    if (!b.dst || b.dst_pitch <= 0) return 0;
    // The clip rectangle, and never past the destination's row or the
    // frame's last row.
    DrawRect c = draw_ClipTo(b.dst_pitch, Viewport.height);
    // BlitParams itself is cut, even when the result is 0, so the full rectangle has to be stored
    // again before the next draw.
    if (!clip_axis(b.dst_x, b.width, b.src_x, c.x0, c.x1)) return 0;
    if (!clip_axis(b.dst_y, b.height, b.src_y, c.y0, c.y1)) return 0;
    return b.width > 0 && b.height > 0;
}

void Blit_CopyTransparent() {
    if (!Blit_ClipRect() || !BlitParams.src) return;
    const BlitParamBlock& b = BlitParams;
    // Uses the source position that clipping has moved along. The source has no bounds check: the
    // caller keeps the rectangle inside its image.
    const uint8_t* s = b.src + (int64_t)b.src_y * b.src_pitch + b.src_x;
    uint8_t* d = b.dst + (int64_t)b.dst_y * b.dst_pitch + b.dst_x;
    const int32_t w = b.width;
    for (int32_t r = 0; r < b.height; r++) {
        // A row without key pixels is a plain copy; others a blend that the
        // compiler turns into vector code.
        if (!std::memchr(s, 0, (size_t)w)) {
            std::memcpy(d, s, (size_t)w);
        } else {
            for (int32_t c = 0; c < w; c++) {
                uint8_t p = s[c];
                d[c] = p ? p : d[c];
            }
        }
        s += b.src_pitch;
        d += b.dst_pitch;
    }
}

void Blit_FillRect(uint8_t colour) {
    BlitParams.colour_or_level = colour * 0x01010101u;
    if (!Blit_ClipRect()) return;
    const BlitParamBlock& b = BlitParams;
    uint8_t* d = b.dst + (int64_t)b.dst_y * b.dst_pitch + b.dst_x;
    const uint32_t quad = b.colour_or_level;
    // A width of 11 gives 2 groups of four and 3 single pixels.
    const int32_t groups = b.width >> 2, singles = b.width & 3;
    for (int32_t r = 0; r < b.height; r++) {
        uint8_t* p = d;
        for (int32_t g = 0; g < groups; g++, p += 4) std::memcpy(p, &quad, 4);
        for (int32_t k = 0; k < singles; k++) *p++ = colour;
        d += b.dst_pitch;
    }
}

void Blit_ShadeRect(uint8_t level) {
    BlitParams.colour_or_level = (uint32_t)level << 8;
    const uint8_t* table = Raster.shade_table;
    if (!table || level >= kShadeLevels) return;
    if (!Blit_ClipRect()) return;
    const BlitParamBlock& b = BlitParams;
    // In a table from pal_CreateShadeTable, levels 0 to 15 run from black up to the colour and 16
    // to 31 from the colour toward query_rgb.
    const uint8_t* row = table + (size_t)level * 256;
    uint8_t* d = b.dst + (int64_t)b.dst_y * b.dst_pitch + b.dst_x;
    for (int32_t r = 0; r < b.height; r++) {
        // The result depends on what is already there, so shading the same area twice applies the
        // level twice.
        for (int32_t c = 0; c < b.width; c++) d[c] = row[d[c]];
        d += b.dst_pitch;
    }
}

namespace {
void panel_Frame(int32_t l, int32_t t, int32_t r, int32_t b) {
    // The last number is passed on to Line_Draw: 10 for the top and left edges, 2 for the right
    // and bottom ones, which makes the bevel.
    const int32_t lines[4][5] = {{l, t, r, t, 10}, {l, t, l, b, 10}, {r, t, r, b, 2}, {r, b, l, b, 2}};
    for (const auto& s : lines) {
        LineState.shade_once = 1;
        Line_Draw(s[0], s[1], s[2], s[3], s[4]);
    }
}
}  // namespace

void Blit_DrawPanel(uint8_t level) {
    // Tested before the lines are drawn, or a refused level would leave a frame without its shaded
    // inside.
    if (!Raster.shade_table || level >= kShadeLevels) return;
    BlitParamBlock& b = BlitParams;
    // The frame lines go into the frame through the line routine; the
    // inside into the destination.
    const int32_t l = b.dst_x, t = b.dst_y;
    // The corners are taken before Blit_ShadeRect clips BlitParams, so that the frame follows the
    // full rectangle.
    const int32_t r = (int32_t)((int64_t)b.dst_x + b.width), bottom = (int32_t)((int64_t)b.dst_y + b.height);
    panel_Frame(l, t, r, bottom);
    panel_Frame(l - 1, t - 1, r + 1, bottom + 1);
    // With x = 10 and width = 20 the frame lines stand at 10 and 30, the outer ones at 9 and 31,
    // and columns 11 to 29 are shaded.
    b.dst_x += 1;
    b.dst_y += 1;
    b.width -= 1;
    b.height -= 1;
    Blit_ShadeRect(level);
}

void Blit_PutPixel(int32_t x, int32_t y, uint8_t colour) {
    DrawRect c = draw_ClipRect();
    if (x < c.x0 || x >= c.x1 || y < c.y0 || y >= c.y1) return;
    *draw_FramePixel(x, y) = colour;
}

void blit_Zoom(const uint8_t* source, int32_t source_pitch, int32_t source_x, int32_t source_y, int32_t dest_x,
               int32_t dest_y, int32_t width, int32_t rows, int32_t shift) {
    // The step is 255/256 times 2^-shift in 16.16; a shift past 8 or below
    // -15 has no such step.
    if (!source || shift > 8 || shift < -15 || width <= 0 || rows <= 0) return;
    DrawRect f = draw_FrameRect();
    if (draw_IsEmpty(f)) return;
    // Source pixels per destination pixel in 16.16: shift 1 gives 32640, just under a half, so the
    // picture doubles in size.
    const uint32_t step = 255u << (8 - shift);
    const uint8_t* base = source + (int64_t)source_y * source_pitch + source_x;
    // A fixed seed, so the same call gives the same dither each time.
    uint32_t g = 0x12345678u;
    uint32_t v = 0;
    for (int32_t j = 0; j < rows; j++, v += step) {
        const int64_t y = (int64_t)dest_y + j;
        const uint8_t* row[4];
        // Four candidate rows, a quarter of a source pixel apart. At shift 1, destination row 1
        // has v = 32640, so k = 0 to 2 pick source row 0 and k = 3 picks row 1.
        for (uint32_t k = 0; k < 4; k++) row[k] = base + (int64_t)((v + k * 16384u) >> 16) * source_pitch;
        const bool row_inside = y >= f.y0 && y < f.y1;
        uint8_t* out = row_inside ? draw_FramePixel(0, (int32_t)y) : nullptr;
        uint32_t u = 0;
        for (int32_t i = 0; i < width; i++, u += step) {
            const uint32_t k = g & 3;
            const uint32_t a = ((g << 11) | (g >> 21)) + g;
            const int64_t x = (int64_t)dest_x + i;
            // The dither runs on over pixels outside the frame, so that what
            // is drawn does not depend on where the frame ends.
            if (out && x >= f.x0 && x < f.x1) out[x] = row[k][(u + (a & 0xFFFF)) >> 16];
            g = g + 1 + a;
        }
    }
}
