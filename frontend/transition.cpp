// The dissolve that carries every change of menu screen: the old screen
// dissolves into the backdrop picture, then the backdrop into the new
// screen, in the pixel order of a fixed random field.
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "frontend/menukit.h"

// Turns the page from one picture into another, with one random byte per pixel deciding when that
// pixel changes. After trans_Init, trans_Begin copies the displayed frame into the page;
// trans_Tick then raises the step and trans_Frame applies it. When phase 0 has reached the
// backdrop, the next screen is drawn and captured as the source for phase 1. The state lives in
// one record, and without its buffers trans_Begin and trans_Frame return at once.
ScreenTransition MenuTransition;

namespace {

// trans_Frame's inner loop runs a full 64 bytes from each base, so a remainder would carry it past
// the buffers.
static_assert(kMenuFrameBytes % 64 == 0, "the dissolve works in blocks of 64 pixels");

constexpr uint32_t rol32(uint32_t v, uint32_t n) { return (v << n) | (v >> (32 - n)); }

// A black backdrop when the picture is missing or not 640 x 480: the
// dissolve and the background then still have something to read.
void trans_LoadBackdrop() {
    ScreenTransition& t = MenuTransition;
    uint8_t* pixels = pcx_LoadImage("eagle.pcx");
    if (pixels && LoadedImage.width == 640 && LoadedImage.height == 480) {
        t.backdrop = pixels;
        return;
    }
    if (pixels) mem_Free(pixels);
    t.backdrop = static_cast<uint8_t*>(mem_Alloc(kMenuFrameBytes, 4, 0, "TRANSMASTER_BACKDROP_PTR"));
    if (t.backdrop) std::memset(t.backdrop, 0, kMenuFrameBytes);
}

}  // namespace

// For x = 1 the inner rotation gives 2048, the sum is 2049 and the result 16392. Zero maps to
// itself, so the seed must not be zero or every pixel would turn in the same frame.
uint32_t trans_FieldNext(uint32_t x) { return rol32(rol32(x, 11) + x, 3); }

void trans_Init() {
    ScreenTransition& t = MenuTransition;
    if (t.allocated) return;
    t = ScreenTransition{};
    // Taken before the buffers, so that one free from this anchor gives them all back, here on
    // failure and in trans_Free.
    t.anchor = mem_Alloc(0, 4, 0, "TRANS_MODULE_ANCHOR");
    t.page = static_cast<uint8_t*>(mem_Alloc(kMenuFrameBytes, 4, 0, "TRANSMASTER_PAGE_PTR"));
    t.next_frame = static_cast<uint8_t*>(mem_Alloc(kMenuFrameBytes, 4, 0, "TRANSMASTER_MENU_PTR"));
    t.field = static_cast<uint8_t*>(mem_Alloc(kMenuFrameBytes, 4, 0, "TRANSMASTER_RANDOM_PTR"));
    t.field_copy = static_cast<uint8_t*>(mem_Alloc(kMenuFrameBytes, 4, 0, "TRANSMASTER_RANDCPY_PTR"));
    if (t.page && t.next_frame && t.field && t.field_copy) trans_LoadBackdrop();
    if (!t.page || !t.next_frame || !t.field || !t.field_copy || !t.backdrop) {
        // Without its buffers the menus change screens without a dissolve.
        if (t.anchor) mem_FreeFromAnchor(t.anchor);
        t = ScreenTransition{};
        return;
    }
    std::memset(t.page, 0, kMenuFrameBytes);
    std::memset(t.next_frame, 0, kMenuFrameBytes);
    uint32_t x = kTransFieldSeed;
    for (uint32_t i = 0; i < kMenuFrameBytes / 4; i++) {
        x = trans_FieldNext(x);
        t.field[i * 4 + 0] = (uint8_t)x;
        t.field[i * 4 + 1] = (uint8_t)(x >> 8);
        t.field[i * 4 + 2] = (uint8_t)(x >> 16);
        t.field[i * 4 + 3] = (uint8_t)(x >> 24);
    }
    // trans_Frame changes the field as it runs; this untouched copy lets each phase start from the
    // same order.
    std::memcpy(t.field_copy, t.field, kMenuFrameBytes);
    t.allocated = 1;
}

void trans_Free() {
    ScreenTransition& t = MenuTransition;
    if (!t.allocated) return;
    if (t.anchor) mem_FreeFromAnchor(t.anchor);
    t = ScreenTransition{};
}

void trans_ResetField() {
    ScreenTransition& t = MenuTransition;
    if (!t.field || !t.field_copy) return;
    std::memcpy(t.field, t.field_copy, kMenuFrameBytes);
    t.allocated = 1;
    t.done = 0;
    t.step = 0;
}

void trans_Begin() {
    ScreenTransition& t = MenuTransition;
    if (!t.allocated) return;
    trans_ResetField();
    uint8_t* frame = display_Lock();
    if (frame) {
        Viewport.frame = frame;
        trans_CopyPixels(t.page, frame, kMenuFrameBytes);
    }
    display_Unlock();
    t.phase = 0;
    t.active = 1;
}

// Set this after trans_Init, which resets the whole record when it allocates.
void trans_SetDrawRoutine(TransDrawRoutine routine) { MenuTransition.draw_routine = routine; }

void trans_Tick() {
    ScreenTransition& t = MenuTransition;
    if (t.step == 0 && t.active) ui_PlaySound(t.phase == 0 ? UI_SOUND_TRANSITION_OUT : UI_SOUND_TRANSITION_IN);
    // Stops at 255 instead of wrapping: 248 has only 7 left, so it becomes 255. At 255 no pixel
    // can wait, which guarantees an end.
    t.step = (255 - t.step < 8) ? 255 : (uint8_t)(t.step + 8);
}

void trans_CaptureNext(TransDrawRoutine routine) {
    ScreenTransition& t = MenuTransition;
    // While the routine draws, a nested trans_Frame returns at once and leaves the page alone.
    t.active = 0;
    if (routine) routine();
    if (Viewport.frame) trans_CopyPixels(t.next_frame, Viewport.frame, kMenuFrameBytes);
    t.active = 1;
}

void trans_Frame() {
    ScreenTransition& t = MenuTransition;
    if (!t.allocated || !t.active) return;
    const uint8_t* __restrict source = t.phase == 0 ? t.backdrop : t.next_frame;
    const uint8_t step = t.step;
    const uint8_t threshold = (uint8_t)(255 - step);
    uint8_t* __restrict field = t.field;
    uint8_t* __restrict page = t.page;
    // Branch-free over blocks of 64 pixels, so that the compiler makes
    // vector code of it.
    uint8_t pending = 0;
    for (uint32_t base = 0; base < kMenuFrameBytes; base += 64) {
        for (uint32_t i = base; i < base + 64; i++) {
            const uint8_t f = field[i];
            const uint8_t wait = (uint8_t)(0 - (uint8_t)(f < threshold));  // 0xFF while the pixel waits
            // A waiting byte is below 255 - step, so the sum cannot wrap. With one tick per frame,
            // a byte of 100 grows to 108, 124, 148, 180 and 220, then turns at step 48, where the
            // threshold is 207. A turned pixel stays turned, because the threshold only falls
            // within a phase.
            field[i] = (uint8_t)(f + (step & wait));
            page[i] = (uint8_t)((page[i] & wait) | (source[i] & (uint8_t)~wait));
            pending |= wait;
        }
    }
    t.done = pending ? 0 : 1;
    if (!t.done) return;
    trans_ResetField();
    trans_CaptureNext(t.draw_routine);
    t.phase++;
    if (t.phase >= 2) {
        // Must follow trans_CaptureNext, which sets active again.
        t.active = 0;
        t.phase = 0;
    }
    t.step = 0;
}

void trans_CopyPixels(uint8_t* destination, const uint8_t* source, uint32_t count) {
    if (destination && source && count) std::memcpy(destination, source, count);
}
