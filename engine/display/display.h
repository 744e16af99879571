// The display: screen modes, the frame to draw into, presenting it.
#pragma once

#include <cstdint>

struct DisplayState {
    uint32_t windowed;  // 1 while the game runs in its window
    uint32_t ready;     // a mode is set: presents do something
    uint32_t page_flipping;
    int32_t width;
    int32_t height;
};

extern DisplayState Display;

int display_Init();
void display_Present();
uint8_t* display_Lock();
void display_Unlock();
void display_RestoreMode();
void display_SetPageFlipping(int32_t flag);
int display_SetModeWindowed(int32_t width, int32_t height, int32_t flag);
int display_SetModeWindowedEx(int32_t width, int32_t height, int32_t flag, int32_t surface_width,
                              int32_t surface_height);
