// The browser's pictures: 8-bit run-length PCX only. Names ending in
// ".GIF", ".JPG" or ".PNG" are asked for as ".pcx". A picture is looked for
// first under its base name in the current folder, then loaded like a page
// (relative to the page bases). Decoded pictures stay in a cache for the
// life of the program; colour index 0 is transparent.
#pragma once

#include <cstdint>

#include "platform/plat_dialog.h"

constexpr int32_t IMAGE_CACHE_MAX = 511;
constexpr uint32_t IMAGE_NAME_MAX = 259;
constexpr int32_t IMAGE_SIDE_MAX = 2048;            // widest and tallest picture taken
constexpr uint64_t IMAGE_CACHE_BYTES = 64u << 20;   // pixels held by the whole cache

// One cached picture: the picture (palette colours, black where the index
// is 0) and its mask (white where the index is 0, black elsewhere), both
// 32-bit, rows top-down.
struct ImageEntry {
    PlatBitmap picture;
    PlatBitmap mask;
    char name[IMAGE_NAME_MAX + 1];  // as the page gave it
};

struct ImageCache {
    ImageEntry* entries;  // IMAGE_CACHE_MAX, made at the first use
    int32_t count;
    uint64_t bytes;
};
extern ImageCache Images;

// The cache index of the named picture, or -1 when it cannot be had.
int32_t Image_Get(PlatDC* device, const char* name);
// The cached entry of an index from Image_Get (null for any other index).
const ImageEntry* Image_Entry(int32_t index);
// Copies the whole bitmap to (x, y) with that raster operation.
void Image_Draw(PlatDC* device, const PlatBitmap& bitmap, int32_t x, int32_t y, uint32_t rop);
// Forgets every cached picture.
void Image_Reset();

// The run-length expansion: writes exactly count bytes to destination
// (zeros past the end of the source data); returns the source bytes used.
uint32_t Pcx_Unpack(const uint8_t* source, uint32_t source_length, uint8_t* destination, uint32_t count);
// Decodes a whole 8-bit version-5 PCX file into a picture and mask; false
// for anything else (and for pictures beyond IMAGE_SIDE_MAX).
bool Pcx_Decode(const uint8_t* file, uint32_t length, PlatBitmap* picture, PlatBitmap* mask);
