// The display: screen modes full screen or in the window, the frame the game
// draws into, presenting it, and the palette the screen shows.
#pragma once

#include <cstdint>

struct DisplayRect {
    int32_t left, top, right, bottom;
};

// A colour of the screen palette: {red, green, blue, flags}.
struct DisplayPaletteEntry {
    uint8_t red, green, blue, flags;
};
constexpr uint8_t PC_RESERVED = 0x01;
constexpr uint8_t PC_NOCOLLAPSE = 0x04;

// A colour of the windowed picture's colour table: {blue, green, red, 0}.
struct DisplayRgbQuad {
    uint8_t blue, green, red, reserved;
};

struct DisplayBitmapHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // negative: rows top-down
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t image_size;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t colours_used;
    uint32_t colours_important;
};
static_assert(sizeof(DisplayBitmapHeader) == 40);

struct DisplayBitmapInfo {
    DisplayBitmapHeader header;
    DisplayRgbQuad colours[256];
};

// An 8-bit surface in memory: the render surface, the primary (what the
// screen shows) and the flip chain's back buffer.
struct DisplaySurface {
    uint8_t* pixels;
    uint32_t width, height, pitch;
    uint32_t locked;
};

using DisplayPresentRoutine = void (*)();
using DisplayHook = void (*)(int32_t width, int32_t height);

struct DisplayState {
    // Mode and geometry
    uint32_t width, height;
    uint32_t surface_width, surface_height;
    uint32_t windowed;  // 1 while the game runs in its window
    uint32_t bits_per_pixel;
    uint32_t page_flipping;
    uint32_t allow_doubling;
    uint32_t modex;
    uint16_t modex_page;
    uint32_t primary_pitch;
    DisplayRect dest_rect, source_rect;
    uint32_t ready;  // a mode is set: presents do something
    DisplayPresentRoutine present;
    DisplayHook pre_present_hook, post_present_hook;

    // Palette
    DisplayPaletteEntry entries[256];
    DisplayBitmapInfo dib_info;
    uint32_t gdi_palette;  // nonzero once the identity palette exists

    // The screen device and its surfaces
    uint32_t ddraw;                    // the screen device is open
    DisplaySurface* primary;
    DisplaySurface* render;
    DisplaySurface* back_buffer;
    uint32_t dd_palette;               // the full-screen palette exists
    DisplayPaletteEntry dd_palette_entries[256];

    // Windowed path
    uint8_t* frame_buffer;
    uint32_t was_windowed;
    uint32_t exclusive;
};

extern DisplayState Display;

int display_Init();
void display_SetPageFlipping(int32_t flag);
void display_SetPrePresentHook(DisplayHook hook);
void display_SetPostPresentHook(DisplayHook hook);
int display_CreateMode(int32_t width, int32_t height, int32_t surface_width, int32_t surface_height);
int display_SetMode(int32_t width, int32_t height);
int display_SetModeEx(int32_t width, int32_t height, int32_t surface_width, int32_t surface_height);
int display_SetModeWindowed(int32_t width, int32_t height, int32_t windowed);
int display_SetModeWindowedEx(int32_t width, int32_t height, int32_t windowed, int32_t surface_width,
                              int32_t surface_height);
uint8_t* display_Lock();
void display_Unlock();
uint8_t* display_LockPrimary();
void display_UnlockPrimary();
void display_RestoreLost();
void display_WaitVerticalBlank();
int display_UsePixelDoubling();
void display_Present();
void display_RestoreMode();
void display_LoadPaletteEntries(const uint8_t* rgb);
void display_LoadPaletteEntriesScaled(const uint8_t* rgb, int32_t level);
void display_RealizePalette();
void display_SetPalette(const uint8_t* rgb);
void display_SetNoStaticPalette();
void display_ClearSystemPalette();
void display_CreateIdentityPalette(uint32_t window);

// Present routines
void display_PresentWindowed();
void display_PresentBlit();
void display_PresentModeX();
void display_PresentDoubled();
// Copies every fourth byte of the source into planar video memory.
void display_CopyPlane(uint32_t dest_offset, const uint8_t* source, uint32_t count);
