// The menu palette and its popup box over a translucent panel, the
// two-page scroll frame, and the background every screen draws first.
#include <algorithm>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "frontend/menukit.h"
#include "render/render.h"
#include "sim/level.h"

// Keeps two pieces of shared menu state, the popup box and the scroll frame, and draws from them.
// menu_SetupPalette makes the popup ready; text, font and colour are set after it, then
// popup_Center places the box and a draw routine paints panel and text. The scroll frame holds an
// untouched picture and a working buffer; rows are drawn into the buffer, and the animation
// routines slide a pointer through it a step per call. popup_Clear and scroll_Reset drop the state
// without freeing memory.
PopupBox MenuPopup;
ScrollFrame MenuScroll;

void menu_SetupPalette(int32_t shade_level) {
    // Once ready, further calls change nothing until popup_Clear. The first call resets the box,
    // so text, font and colour set earlier are lost.
    if (MenuPopup.ready) return;
    MenuPopup = PopupBox{};
    uint8_t* pixels = pcx_LoadImage("pal.pcx");
    if (pixels) {
        mem_Free(pixels);
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(LoadedImage.palette);
        display_RealizePalette();
    }
    level_MatchStdColours();
    blit_SetClipRect(0, 0, 640, 480);
    MenuPopup.shade_level = shade_level < 1 ? 5 : shade_level;
    MenuPopup.ready = 1;
}

// Keeps the pointer, not a copy: the text must stay alive while the popup is drawn.
void popup_SetText(const char* text) { MenuPopup.text = text; }
void popup_SetFont(const BitmapFont* font) { MenuPopup.font = font; }
void popup_SetColour(int32_t colour) { MenuPopup.colour = colour; }

// Uses the text and font of this moment, so both are set first; a later change does not move the
// box. Without a usable font it assumes 120 by 20: centred on 320, 240 the corner is 260, 230.
void popup_Center(int32_t centre_x, int32_t centre_y) {
    int32_t w = 120, h = 20;
    if (MenuPopup.font && MenuPopup.font->glyphs) {
        w = MenuPopup.text ? Font_TextWidth(MenuPopup.text, MenuPopup.font) : 0;
        h = menu_FontHeight(MenuPopup.font);
    }
    MenuPopup.x = centre_x - (w >> 1);
    MenuPopup.y = centre_y - (h >> 1);
}

int popup_Rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    const PopupBox& p = MenuPopup;
    int32_t tw = 0, th = 0;
    if (p.font && p.font->glyphs) {
        tw = Font_TextWidth(p.text, p.font);
        th = menu_FontHeight(p.font);
    }
    if (tw == 0 && th == 0) return 0;  // no font: a zero-size panel
    // The panel never leaves the frame, however long the text.
    int32_t x0 = std::max(p.x - 10, 0), y0 = std::max(p.y - 10, 0);
    // Ten pixels of margin on each side: text of 120 by 20 at 260, 230 gives a panel at 250, 220
    // of 140 by 40.
    int32_t x1 = std::min(p.x + tw + 10, 640), y1 = std::min(p.y + th + 10, 480);
    if (x1 <= x0 || y1 <= y0) return 0;
    *x = x0;
    *y = y0;
    *w = x1 - x0;
    *h = y1 - y0;
    return 1;
}

namespace {
void popup_Text() {
    const PopupBox& p = MenuPopup;
    if (!p.font) return;
    // Mode 1 fills the glyphs with the colour, whatever the sheet's own.
    if (p.colour == -1) Font_DrawString(p.text, p.font, p.x, p.y, Render.named_colors[RENDER_WHITE], 1);
    else Font_DrawShadowed(p.text, p.font, p.x, p.y, (uint8_t)p.colour, 1);
}

void popup_Panel(int32_t x, int32_t y, int32_t w, int32_t h) {
    blit_SetDest(Viewport.frame, 640);
    blit_DrawPanel(x, y, w, h, MenuPopup.shade_level);
}
}  // namespace

void popup_DrawOver(const uint8_t* background, int32_t pitch) {
    if (!MenuPopup.ready || !MenuPopup.text || !Viewport.frame) return;
    int32_t x, y, w, h;
    if (popup_Rect(&x, &y, &w, &h)) {
        // The background is put back before shading, so repeated draws shade the same pixels
        // afresh instead of shading the previous panel again.
        if (background && pitch > 0) {
            blit_SetSource(background, pitch);
            blit_SetDest(Viewport.frame, 640);
            blit_CopyTransparent(x, y, w, h, x, y);
        }
        popup_Panel(x, y, w, h);
    }
    popup_Text();
}

void popup_Draw() {
    if (!MenuPopup.ready || !MenuPopup.text || !Viewport.frame) return;
    int32_t x, y, w, h;
    if (popup_Rect(&x, &y, &w, &h)) popup_Panel(x, y, w, h);
    popup_Text();
}

void popup_Clear() { MenuPopup = PopupBox{}; }

// ------------------------------------------------------------ scroll frame

void scroll_Reset() { MenuScroll = ScrollFrame{}; }

int scroll_Load(const char* picture, uint32_t pages) {
    if (pages == 0) return 0;
    uint8_t* pixels = pcx_LoadImage(picture);
    if (!pixels) return 0;
    const uint32_t width = LoadedImage.width, height = LoadedImage.height;
    // Demands at least one row per page, so page_height is never 0. On each failure path
    // MenuScroll is left as it was.
    if (width == 0 || height < pages) {
        mem_Free(pixels);
        return 0;
    }
    pal_RemapImage(pixels, LoadedImage.size);
    uint8_t* buffer = static_cast<uint8_t*>(mem_Alloc(width * height, 4, 0, "SCROLL_SCROLLFRAME_PTR"));
    if (!buffer) {
        mem_Free(pixels);
        return 0;
    }
    // The buffer starts blank; scroll_CopyPages must run before the picture shows in it.
    std::memset(buffer, 0, (size_t)width * height);
    ScrollFrame& s = MenuScroll;
    s = ScrollFrame{};
    s.picture = pixels;
    s.buffer = buffer;
    s.pages = pages;
    s.width = width;
    s.page_height = height / pages;
    s.first_page = s.view = s.view_forward = buffer;
    s.last_page = s.view_backward = buffer + (size_t)s.page_height * width;
    s.speed = 50;
    s.step_bytes = 50 * width;
    s.visible_width = 246;
    return 1;
}

void scroll_CopyPages() {
    ScrollFrame& s = MenuScroll;
    if (s.picture && s.buffer) std::memcpy(s.buffer, s.picture, (size_t)s.pages * s.width * s.page_height);
}

// Depends on the loaded width, so it follows scroll_Load, which would also put the speed back to
// 50.
void scroll_SetSpeed(uint32_t rows) {
    MenuScroll.speed = rows;
    MenuScroll.step_bytes = rows * MenuScroll.width;
}

void scroll_SetDirection(uint32_t direction) { MenuScroll.direction = direction; }
void scroll_SetView(uint8_t* view) { MenuScroll.view = view; }
void scroll_SetVisibleWidth(uint32_t width) { MenuScroll.visible_width = width; }

// Slides between first_page and last_page. Each call moves a whole step, or lands on the end when
// no more than a step is left: with 12 rows a step and 280 rows a page, 23 calls cover 276 rows
// and the 24th lands. view changes at the end, when the moving pointer also rewinds for the next
// slide.
void scroll_AnimatePage() {
    ScrollFrame& s = MenuScroll;
    if (!s.buffer) return;
    switch (s.direction) {
        case 1:
            menu_redraw = 1;
            s.animating = 1;
            if ((size_t)(s.last_page - s.view_forward) > s.step_bytes) s.view_forward += s.step_bytes;
            else s.view_forward = s.last_page;
            if (s.view_forward == s.last_page) {
                s.animating = 0;
                s.direction = 0;
                s.view_forward = s.first_page;
                s.view = s.last_page;
            }
            break;
        case 2:
            menu_redraw = 1;
            s.animating = 1;
            if ((size_t)(s.view_backward - s.first_page) > s.step_bytes) s.view_backward -= s.step_bytes;
            else s.view_backward = s.first_page;
            if (s.view_backward == s.first_page) {
                s.animating = 0;
                s.direction = 0;
                s.view_backward = s.last_page;
                s.view = s.first_page;
            }
            break;
        default: s.animating = 0; break;
    }
}

namespace {
// view and view_forward end up equal, so the next slide starts from what is shown.
void scroll_Finish(uint8_t* target) {
    ScrollFrame& s = MenuScroll;
    s.view_forward = s.view = target;
    s.animating = 0;
    s.direction = 0;
}
}  // namespace

// Slides by a distance from view, which stays put until scroll_Finish so that the target is the
// same on each call; view_forward does the moving in both directions. For 56 rows at 12 a step,
// four calls reach 48 and the fifth, with 8 left, jumps to the target. In directions 1 and 2 a
// step of 0 finishes at once.
void scroll_AnimateRows(uint32_t rows) {
    ScrollFrame& s = MenuScroll;
    if (!s.buffer) return;
    const size_t span = (size_t)rows * s.width;
    const size_t limit = (size_t)s.pages * s.page_height * s.width;
    switch (s.direction) {
        case 1: {
            // Never past the buffer's last page.
            const size_t offset = (size_t)(s.view - s.buffer);
            uint8_t* target = s.buffer + std::min(offset + span, limit - std::min(limit, (size_t)s.page_height * s.width));
            s.animating = 1;
            if (target > s.view_forward && (size_t)(target - s.view_forward) >= s.step_bytes && s.step_bytes) {
                s.view_forward += s.step_bytes;
                if (s.view_forward == target) scroll_Finish(target);
            } else {
                scroll_Finish(target);
            }
            break;
        }
        case 2:
        case 3:
            if (s.view == s.buffer) {
                // Already at the top: the slide is over.
                s.view_forward = s.buffer;
                s.animating = 0;
                s.direction = 0;
                break;
            }
            // Direction 2 goes back by rows, stopping at the top; direction 3 ignores rows and
            // runs all the way to the top.
            if (s.direction == 2) {
                const size_t offset = (size_t)(s.view - s.buffer);
                uint8_t* target = s.buffer + (offset > span ? offset - span : 0);
                s.animating = 1;
                if (s.view_forward > target && (size_t)(s.view_forward - target) >= s.step_bytes && s.step_bytes) {
                    s.view_forward -= s.step_bytes;
                    if (s.view_forward == target) scroll_Finish(target);
                } else {
                    scroll_Finish(target);
                }
            } else {
                s.animating = 1;
                if ((size_t)(s.view_forward - s.buffer) > s.step_bytes) s.view_forward -= s.step_bytes;
                else s.view_forward = s.buffer;
                if (s.view_forward == s.buffer) scroll_Finish(s.buffer);
            }
            break;
        default: s.animating = 0; break;
    }
}

// ------------------------------------------------------------- background

void menu_DrawBackground() {
    if (!Viewport.frame) return;
    // The backdrop goes down first as a plain copy, then the menu's own picture over it, its
    // transparent pixels leaving the backdrop visible.
    if (MenuTransition.allocated && MenuTransition.backdrop)
        trans_CopyPixels(Viewport.frame, MenuTransition.backdrop, kMenuFrameBytes);
    if (menu_background) {
        blit_SetSource(menu_background, 640);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(0, 0, 640, 480, 0, 0);
    }
}
