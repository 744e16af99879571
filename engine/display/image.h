// Pictures: PCX (version 5, run-length coded, 8 bits, palette at the end)
// and uncompressed BMP files in, PCX files out. The last picture read (or
// the one about to be written) is described by LoadedImage.
#pragma once

#include <cstdint>

struct LoadedImageRecord {
    uint8_t palette[768];  // RGB triples
    uint32_t width;
    uint32_t height;
    uint32_t size;  // bytes of decoded pixels
    uint32_t colours;
    uint32_t bits_per_pixel;
    // Channel positions and sizes of a 16-bit output form that no caller asks for.
    uint32_t red_shift, red_bits, green_shift, green_bits, blue_shift, blue_bits;
    uint32_t wanted_depth;
};
static_assert(sizeof(LoadedImageRecord) == 768 + 12 * 4);

extern LoadedImageRecord LoadedImage;

constexpr uint32_t kPcxHeaderSize = 128;
// Header, palette marker and palette: no PCX file is shorter than this plus
// one byte of coded data.
constexpr uint32_t kPcxOverhead = kPcxHeaderSize + 1 + 768;

uint8_t* pcx_LoadImage(const char* name);
uint8_t* pcx_LoadImageEx(const char* name, uint32_t depth);
uint32_t pcx_ProbeImage(const char* name);
// Decodes into destination, which holds LoadedImage.size bytes as the probe
// left it; -1 when the file cannot be read or is not the picture probed.
int32_t pcx_ReadImage(const char* name, uint8_t* destination);
int32_t pcx_DetectFormat();
int pcx_DecodePcx(uint8_t* destination);
int pcx_DecodeBmp(uint8_t* destination);
int pcx_ReadPcxHeader();
int pcx_ReadPcxPixels(uint8_t* destination);
int pcx_ReadPcxPalette();
int pcx_ReadBmpHeader();
int pcx_ReadBmpPixels(uint8_t* destination);
int pcx_ReadBmpPalette();
// Run-length decoding of source_size coded bytes into count pixels. Gives
// the pixels written: fewer than count when the coded data ends first.
uint32_t pcx_UnpackRle(const uint8_t* source, uint32_t source_size, uint8_t* destination, uint32_t count);
void pcx_FlipRows(uint8_t* pixels);
void pcx_HalveImage(uint8_t* pixels);

int pcx_SaveImage(const char* name, const uint8_t* pixels);
void pcx_MakeHeader(uint8_t header[kPcxHeaderSize]);
void pcx_WritePixels(const uint8_t* pixels);
// Codes one row through the 8000-byte output buffer and writes it out.
void pcx_EncodeRow(const uint8_t* row, uint32_t width, uint8_t* buffer);
void pcx_FlushBuffer(const uint8_t* buffer, uint32_t fill);
constexpr uint32_t kPcxOutputBuffer = 8000;
void pcx_WritePalette();
