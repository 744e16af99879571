// Painting a laid-out page into the content window, and finding the link
// under the mouse.
#include <cstring>

#include "lobby/image.h"
#include "lobby/page.h"

namespace {

// Draws the lists that the layout left in Page and finds the link under a point. Both jobs start
// from the stored page positions and add the centring shift for the current client width, so a
// resized window needs no new layout. Page_Paint subtracts the scroll offsets to reach window
// positions, while Page_HitTest adds them to the point and compares in page positions. The two
// must apply the same shift, or links would answer beside their text. Right and bottom edges are
// exclusive, so touching items do not overlap.
bool inside(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return x >= left && x < right && y >= top && y < bottom;
}

}  // namespace

int32_t Page_CentreShift(int32_t client_width, int32_t centre_width) {
    // A width of 100 in a client of 640 gives 320 - 50 = 270. An item wider than the window gives
    // a negative result and stays at its own x.
    int32_t shift = client_width / 2 - centre_width / 2;
    return shift > 0 ? shift : 0;
}

void Page_Paint(PlatDC* dc, int32_t client_width, int32_t client_height, int32_t scroll_x, int32_t scroll_y) {
    // The background: a colour, or the picture tiled from the page's origin
    // over the larger of the page and the window.
    const ImageEntry* back = Image_Entry(Page.background_cache);
    if (back && back->picture.width > 0 && back->picture.height > 0) {
        int32_t w = Page.content_width > client_width + scroll_x ? Page.content_width : client_width + scroll_x;
        int32_t h = Page.content_height > client_height + scroll_y ? Page.content_height : client_height + scroll_y;
        int32_t tw = back->picture.width, th = back->picture.height;
        // Starts at the last tile edge at or before the scroll offset: scrolled by 250 with tiles
        // 100 high, y starts at 200 and is drawn at -50.
        for (int32_t y = (scroll_y / th) * th; y < h; y += th)
            for (int32_t x = (scroll_x / tw) * tw; x < w; x += tw)
                plat_BitBlt(dc, x - scroll_x, y - scroll_y, tw, th, back->picture, 0, 0, SRCCOPY);
    } else {
        const int32_t all[4] = {0, 0, client_width, client_height};
        plat_FillRect(dc, all, Page.background);
    }
    // Pictures: the mask ANDed, then the picture ORed, so that colour 0
    // lets the background through.
    for (int32_t i = 0; i < Page.image_count; i++) {
        const PageImage& m = Page.images[i];
        const ImageEntry* e = Image_Entry(m.cache);
        if (!e) continue;
        int32_t x = m.x - scroll_x + (m.centre ? Page_CentreShift(client_width, m.width) : 0);
        int32_t y = m.y - scroll_y;
        if (y >= client_height || y + m.height <= 0 || x >= client_width || x + m.width <= 0) continue;
        plat_BitBlt(dc, x, y, m.width, m.height, e->mask, 0, 0, SRCAND);
        plat_BitBlt(dc, x, y, m.width, m.height, e->picture, 0, 0, SRCPAINT);
    }
    plat_SetBkMode(dc, PLAT_TRANSPARENT);
    for (int32_t i = 0; i < Page.run_count; i++) {
        const PageRun& r = Page.runs[i];
        // Uses the width of the whole line or table, not of this run, so neighbouring runs keep
        // their distances.
        int32_t x = r.x - scroll_x + (r.centre ? Page_CentreShift(client_width, r.centre_width) : 0);
        int32_t y = r.y - scroll_y;
        if (y >= client_height || y + r.height <= 0) continue;
        plat_SelectFont(dc, Page_CreateFont(r.style.height, r.style.flags));
        plat_SetTextColor(dc, r.style.color);
        plat_TextOut(dc, x, y, r.text, std::strlen(r.text));
    }
}

const char* Page_HitTest(int32_t x, int32_t y, int32_t client_width, int32_t scroll_x, int32_t scroll_y) {
    int32_t px = x + scroll_x, py = y + scroll_y;
    for (int32_t i = 0; i < Page.run_count; i++) {
        const PageRun& r = Page.runs[i];
        if (!r.link[0]) continue;
        int32_t left = r.x + (r.centre ? Page_CentreShift(client_width, r.centre_width) : 0);
        if (inside(px, py, left, r.y, left + r.width, r.y + r.height)) return r.link;
    }
    for (int32_t i = 0; i < Page.image_count; i++) {
        const PageImage& m = Page.images[i];
        if (m.cache < 0) continue;
        int32_t left = m.x + (m.centre ? Page_CentreShift(client_width, m.width) : 0);
        // Area corners are relative to the picture, so they move with its shift. The first match
        // in page order wins.
        for (int32_t k = 0; k < m.area_count; k++) {
            const PageArea& a = Page.areas[m.areas[k]];
            if (inside(px, py, left + a.left, m.y + a.top, left + a.right, m.y + a.bottom)) return a.href;
        }
    }
    return nullptr;
}
