// The software mouse pointer of the full-screen menus: drawn into the frame
// just before it is presented, the pixels under it put back just after.
#include <algorithm>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/draw/blit.h"
#include "engine/input/mouse.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "frontend/menukit.h"

// Draws the menu pointer as pixels in the frame around a present: cursor_PrePresent clamps the
// position, saves the frame under the picture and paints it, and cursor_PostPresent writes the
// saved pixels back. Both work from MenuCursor, so its position, hot offset and size have to stay
// the same between the two calls. cursor_Start installs these hooks for full-screen display and
// loads the picture the first time; in a window it removes them and shows the system pointer
// instead. cursor_Shutdown takes the hooks out and releases the memory.
SoftCursor MenuCursor;

namespace {

// The rectangle of the pointer picture in a frame, cut to the frame.
struct CursorRect {
    int32_t x, y, w, h;     // in the frame
    int32_t sx, sy;         // first picture column and row
};

// Cuts the picture to the frame and returns false when nothing of it is left. With x 3, hot_x 8
// and width 32 the left edge is -5, so sx becomes 5, w 27 and x 0: the first five picture columns
// are skipped.
bool cursor_Rect(int32_t frame_width, int32_t frame_height, CursorRect* r) {
    const SoftCursor& c = MenuCursor;
    int32_t x = c.x - c.hot_x, y = c.y - c.hot_y;
    int32_t w = (int32_t)c.width, h = (int32_t)c.height, sx = 0, sy = 0;
    if (x < 0) { sx = -x; w += x; x = 0; }
    if (y < 0) { sy = -y; h += y; y = 0; }
    w = std::min(w, frame_width - x);
    h = std::min(h, frame_height - y);
    if (w <= 0 || h <= 0) return false;
    *r = CursorRect{x, y, w, h, sx, sy};
    return true;
}

}  // namespace

// Loads the picture twice: image is the working copy that cursor_SetImage overwrites, stock the
// untouched one for cursor_RestoreImage. When either load fails or the sizes differ, the sizes
// become 0 and save_under null, so both present hooks skip the drawing.
void cursor_Load(const char* picture) {
    SoftCursor& c = MenuCursor;
    if (c.active) return;
    if (!picture) picture = "cursor.pcx";
    c.anchor = mem_Alloc(0, 4, 0, "CURSOR_MODULE_ANCHOR");
    c.image = pcx_LoadImage(picture);
    c.width = c.image ? LoadedImage.width : 0;
    c.height = c.image ? LoadedImage.height : 0;
    c.stock = pcx_LoadImage(picture);
    c.stock_width = c.stock ? LoadedImage.width : 0;
    c.stock_height = c.stock ? LoadedImage.height : 0;
    if (!c.image || !c.stock || c.width != c.stock_width || c.height != c.stock_height) {
        c.width = c.height = c.stock_width = c.stock_height = 0;
        c.save_under = nullptr;
        return;
    }
    c.save_under = static_cast<uint8_t*>(mem_Alloc(c.width * c.height, 4, 0, "CURSOR_SCRATCH_PTR"));
    if (!c.save_under) c.width = c.height = c.stock_width = c.stock_height = 0;
}

void cursor_Start(const char* picture, HotSpotSet* set, HotSpotMoveRoutine routine) {
    if (!Display.windowed) {
        display_SetPrePresentHook(cursor_PrePresent);
        display_SetPostPresentHook(cursor_PostPresent);
        cursor_Show();
        mouse_ForceHideCursor();
    } else {
        display_SetPrePresentHook(nullptr);
        display_SetPostPresentHook(nullptr);
        cursor_Hide();
        mouse_ForceShowCursor();
    }
    // Loading and the start position happen once; a later call while active switches the hooks and
    // the visibility alone. active has to be set before cursor_SetMoveCallback, which does nothing
    // without it.
    if (!MenuCursor.active) {
        cursor_Load(picture);
        MenuCursor.x = (int16_t)(uint16_t)Mouse.x;
        MenuCursor.y = (int16_t)(uint16_t)Mouse.y;
        MenuCursor.active = 1;
        MenuCursor.visible = Display.windowed ? 0 : 1;
        cursor_SetMoveCallback(set, routine);
    }
}

void cursor_SetMoveCallback(HotSpotSet* set, HotSpotMoveRoutine routine) {
    if (!MenuCursor.active || !set) return;
    hotspot_SetMoveCallback(set, routine ? routine : cursor_MoveTo);
}

void cursor_MoveTo(int32_t x, int32_t y) {
    MenuCursor.x = x;
    MenuCursor.y = y;
}

void cursor_Show() {
    if (MenuCursor.active) MenuCursor.visible = 1;
}

void cursor_Hide() {
    if (MenuCursor.active) MenuCursor.visible = 0;
}

void cursor_SetImage(const uint8_t* pixels, uint32_t width, uint32_t height) {
    SoftCursor& c = MenuCursor;
    if (!c.active || !c.image || !pixels) return;
    std::memset(c.image, 0, (size_t)c.stock_width * c.stock_height);
    // The working picture and the saved pixels are the stock picture's
    // size: a larger picture is cut to it.
    const uint32_t w = std::min(width, c.stock_width), h = std::min(height, c.stock_height);
    // Rows are packed at the new width w, because the drawing steps through image by c.width,
    // which becomes w below. Pixels of 0 stay see-through.
    for (uint32_t r = 0; r < h; r++) std::memcpy(c.image + (size_t)r * w, pixels + (size_t)r * width, w);
    c.width = w;
    c.height = h;
}

void cursor_RestoreImage() {
    SoftCursor& c = MenuCursor;
    if (!c.active || !c.image || !c.stock) return;
    std::memcpy(c.image, c.stock, (size_t)c.stock_width * c.stock_height);
    c.width = c.stock_width;
    c.height = c.stock_height;
}

void cursor_SetHotOffset(int32_t x, int32_t y) {
    MenuCursor.hot_x = x;
    MenuCursor.hot_y = y;
}

void cursor_ClearHotOffset() { cursor_SetHotOffset(0, 0); }

// The hooks are removed before the memory is released, so no present can reach freed pixels.
// Resetting the whole struct also clears the hot offset and lets cursor_Start load again.
void cursor_Shutdown() {
    if (!MenuCursor.active) return;
    display_SetPrePresentHook(nullptr);
    display_SetPostPresentHook(nullptr);
    if (MenuCursor.anchor) mem_FreeFromAnchor(MenuCursor.anchor);
    MenuCursor = SoftCursor{};
}

// The upper bound is tested last and wins over the lower one. In a 640 wide frame a 32 wide
// picture stops at x 608.
void cursor_Clamp(int32_t frame_width, int32_t frame_height) {
    SoftCursor& c = MenuCursor;
    int32_t x = (int16_t)(uint16_t)c.x, y = (int16_t)(uint16_t)c.y;
    if (x < c.hot_x) x = c.hot_x;
    if (x >= frame_width - (int32_t)c.width) x = frame_width - (int32_t)c.width;
    if (y <= c.hot_y) y = c.hot_y;
    if (y >= frame_height - (int32_t)c.height) y = frame_height - (int32_t)c.height;
    c.x = x;
    c.y = y;
}

void cursor_PrePresent(int32_t frame_width, int32_t frame_height) {
    SoftCursor& c = MenuCursor;
    if (!c.active) return;
    cursor_Clamp(frame_width, frame_height);
    if (!c.visible || !c.save_under || !c.image) return;
    uint8_t* frame = display_Lock();
    if (frame) {
        Viewport.frame = frame;
        CursorRect r;
        if (cursor_Rect(frame_width, frame_height, &r)) {
            // A plain copy: the pixels of every colour go back after the present.
            for (int32_t row = 0; row < r.h; row++)
                std::memcpy(c.save_under + (size_t)(r.sy + row) * c.width + r.sx,
                            frame + (size_t)(r.y + row) * frame_width + r.x, (size_t)r.w);
            for (int32_t row = 0; row < r.h; row++) {
                const uint8_t* s = c.image + (size_t)(r.sy + row) * c.width + r.sx;
                uint8_t* d = frame + (size_t)(r.y + row) * frame_width + r.x;
                for (int32_t i = 0; i < r.w; i++)
                    if (s[i]) d[i] = s[i];
            }
        }
    }
    display_Unlock();
}

// Computes the rectangle again rather than keeping it from cursor_PrePresent. save_under is laid
// out like the picture, so the same sx and sy offsets find the pixels.
void cursor_PostPresent(int32_t frame_width, int32_t frame_height) {
    SoftCursor& c = MenuCursor;
    if (!c.active || !c.visible || !c.save_under) return;
    uint8_t* frame = display_Lock();
    if (frame) {
        CursorRect r;
        if (cursor_Rect(frame_width, frame_height, &r))
            for (int32_t row = 0; row < r.h; row++)
                std::memcpy(frame + (size_t)(r.y + row) * frame_width + r.x,
                            c.save_under + (size_t)(r.sy + row) * c.width + r.sx, (size_t)r.w);
    }
    display_Unlock();
}
