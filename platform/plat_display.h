// The screen: full-screen modes, the vertical blank, the present of an
// 8-bit screen image, and the planar VGA memory of the 320x240 planar mode.
//
// Full screen is the desktop's own mode with the game's picture scaled into
// it (SDL's desktop full screen); "setting a mode" picks the picture size.
// Every picture shown is 640x480: a 320-wide picture is shown doubled.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

struct PlatScreenMode {
    int width = 0;
    int height = 0;
    bool planar = false;  // shown through the planar VGA memory
};

// Whether a screen is there to show the game on (always, headless).
bool plat_ScreenAvailable();
// Full screen showing width x height pixels; false when the screen has no
// such mode. *planar tells whether the mode is planar.
bool plat_ScreenSetMode(PlatHandle hwnd, int width, int height, bool* planar);
// Back to the desktop's own mode, in the window.
void plat_ScreenRestoreDesktop(PlatHandle hwnd);
bool plat_ScreenIsFullscreen();
// Refresh rate of the screen the window is on, in Hz.
uint32_t plat_ScreenRefreshRate();
// Waits for the start of the next vertical blank (with the fast clock the
// virtual time moves to it).
void plat_ScreenWaitVerticalBlank();
// Moves a window so that its outer rectangle is {x, y, x + w, y + h}.
void plat_MoveWindow(PlatHandle hwnd, int32_t x, int32_t y, int32_t w, int32_t h);

// Shows an 8-bit picture with its palette (768 bytes of RGB) in the window:
// a 320-wide picture is doubled to fill the 640x480 client area.
void plat_PresentScreen(PlatHandle hwnd, const uint8_t* pixels, int width, int height, int pitch,
                        const uint8_t* palette_rgb);
// Shows the last picture again with another palette (a palette change of
// the screen is visible at once, without a new picture).
void plat_PresentPalette(PlatHandle hwnd, const uint8_t* palette_rgb);

// 8-bit pixels through a 256-entry table of 32-bit colours.
void plat_ConvertFrame(const uint8_t* src, int width, int height, int src_pitch, const uint32_t lut[256],
                       uint32_t* dst, int dst_pitch_pixels);
// The same with every pixel written as a 2x2 block.
void plat_ConvertFrameDoubled(const uint8_t* src, int width, int height, int src_pitch, const uint32_t lut[256],
                              uint32_t* dst, int dst_pitch_pixels);
// The table for a palette of 768 bytes of RGB: 0xFFRRGGBB.
void plat_MakeColourTable(const uint8_t* palette_rgb, uint32_t lut[256]);

// ---------------------------------------------------------------------------
// Planar VGA memory: four planes of 64 KB. Writes go to the planes the
// sequencer's map mask selects; the picture shown starts at the CRTC start
// address and is 240 rows of 80 bytes per plane, pixel x in plane x & 3.
void plat_VgaOut(uint16_t port, uint8_t value);
// Writes count bytes at offset into every plane the map mask selects.
void plat_VgaWrite(uint32_t offset, const uint8_t* src, uint32_t count);
// Loads the colour registers (768 bytes of RGB); the picture shown takes
// the new colours at once.
void plat_VgaSetColours(const uint8_t* palette_rgb);
// Starts the planar picture afresh (all planes 0, start address 0).
void plat_VgaReset(PlatHandle hwnd);
uint32_t plat_VgaStartAddress();

// ---------------------------------------------------------------------------
// Headless screen controls for tests.
// The modes the headless screen has (default: 640x480, and 320x240 planar).
void plat_ScreenSetModes(const std::vector<PlatScreenMode>& modes);
// How many vertical-blank waits have run.
uint32_t plat_ScreenVerticalBlankCount();
