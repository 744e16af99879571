// The screen palette, nearest-colour searches, colour candidate tables and
// the shade and translucency tables.
#pragma once

#include <cstdint>

struct PaletteState {
    uint8_t rgb[768];        // the screen palette: every search looks here
    uint8_t query_rgb[3];    // the colour asked for; a shade table's far end
    uint8_t remap_table[256];
    const uint8_t* candidates;  // the current ".crt" candidate table, or none
    uint32_t shade_levels;      // 32
};

extern PaletteState Palette;

// A nearest-colour search: query triple, 256-triple palette.
using PalMatcher = uint8_t (*)(const uint8_t* query, const uint8_t* palette);
extern PalMatcher Pal_CurrentMatcher;
extern const uint8_t* const Pal_ToLinear;    // 512 entries: x^1.5 ramp, then 255s
extern const uint8_t* const Pal_FromLinear;  // 512 entries: x^(2/3) ramp, then 255s
extern const uint32_t* const Pal_Squares;    // index d + 256 holds d * d, d = -256..255

// A ".crt" file: 64 u32 bucket offsets, then per bucket a count and indices.
constexpr uint32_t kCrtBuckets = 64;
constexpr uint32_t kCrtHeaderSize = kCrtBuckets * 4;
// The bucket of a colour: top two bits of each component, red first.
inline uint32_t pal_BucketOf(uint8_t r, uint8_t g, uint8_t b) { return (r >> 6) * 16u + (g >> 6) * 4u + (b >> 6); }
// Whether size bytes hold a sound candidate table: every offset inside,
// every list non-empty and inside.
bool pal_CheckCandidateTable(const uint8_t* data, uint32_t size);
// Loads a ".crt" file whole and checks it; none (with a message) when it
// cannot be read or is not sound.
uint8_t* pal_LoadCandidateTable(const char* name);

int pal_ClearImagePalette();  // clears LoadedImage (images)
void pal_Init();
void pal_SetEntries(const uint8_t* rgb, int32_t first, int32_t count);
uint8_t pal_NearestColor(uint8_t r, uint8_t g, uint8_t b);
uint8_t pal_MatchQueryColor();
void pal_SetCandidateTable(const uint8_t* table);
void pal_SetMatchMode(int32_t mode);
uint8_t* pal_CreateShadeTable();
uint8_t* pal_CreateTransTable();
void pal_RemapImage(uint8_t* pixels, uint32_t count);

uint8_t Pal_FindNearest(const uint8_t* query, const uint8_t* palette);
void Pal_SelectMatcher(int32_t mode);
uint8_t Pal_MatchExhaustive(const uint8_t* query, const uint8_t* palette);
uint8_t Pal_MatchBuckets(const uint8_t* query, const uint8_t* palette);
void Pal_BuildShadeTable(const uint8_t* palette, uint8_t* table);
void Pal_BuildTransTable(uint8_t* table);
void Pal_BuildRemapTable(const uint8_t* image_palette, const uint8_t* screen_palette);
void Pal_RemapPixels(const uint8_t* screen_palette, const uint8_t* image_palette, uint8_t* pixels, uint32_t count);
