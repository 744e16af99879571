// Block operations on 8-bit pixel buffers: keyed copies, fills, shaded
// rectangles, bevelled panels, single pixels and the magnifying copy.
//
// The lowercase blit_ routines take plain arguments, store them in
// BlitParams and run the matching Blit_ routine, which reads the block.
#pragma once

#include <cstdint>

struct BlitParamBlock {
    const uint8_t* src;  // top-left of the source buffer
    uint8_t* dst;        // top-left of the destination buffer
    int32_t src_pitch;
    int32_t dst_pitch;
    int32_t src_x, src_y;
    int32_t dst_x, dst_y;
    int32_t width, height;
    uint32_t colour_or_level;  // the fill colour in all four bytes, or the shade level times 256
};

extern BlitParamBlock BlitParams;

// Shade levels run from 0 to this; a higher level is refused.
constexpr uint32_t kShadeLevels = 32;

void blit_SetClipRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void blit_SetDest(uint8_t* pixels, int32_t pitch);
void blit_SetSource(const uint8_t* pixels, int32_t pitch);
void blit_CopyTransparent(int32_t dst_x, int32_t dst_y, int32_t width, int32_t height, int32_t src_x, int32_t src_y);
void blit_ShadeRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level);
void blit_DrawPanel(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level);
// Makes a shade table for the screen palette and installs it in
// Raster.shade_table; null (and none installed) when it cannot be made.
uint8_t* blit_CreateShadeTable();
// Magnifying copy with a fixed dither into the frame. The caller keeps the
// source window inside its image; the destination is kept inside the frame.
void blit_Zoom(const uint8_t* source, int32_t source_pitch, int32_t source_x, int32_t source_y, int32_t dest_x,
               int32_t dest_y, int32_t width, int32_t rows, int32_t shift);

// Clips the destination rectangle of BlitParams to the clip rectangle (and
// to the destination's own rows and pitch); 0 when nothing is left.
int Blit_ClipRect();
void Blit_CopyTransparent();
void Blit_FillRect(uint8_t colour);
// Both draw nothing while no shade table is installed or the level is
// above 31.
void Blit_ShadeRect(uint8_t level);
void Blit_DrawPanel(uint8_t level);
void Blit_PutPixel(int32_t x, int32_t y, uint8_t colour);
