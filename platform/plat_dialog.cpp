// Child windows, painting and input routing for the windows this layer
// draws, scroll bars, timers, focus, dialogs from templates (modal and
// modeless) with their keys, message boxes with buttons and the script's
// presses and answers.
#include "plat_dialog_local.h"
#include "plat_input_local.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

const char kDialogClass[] = "#Dialog";
// A modal dialog that nobody can answer (headless, the script run out)
// ends with IDCANCEL after this long without input.
constexpr uint32_t kUnansweredMs = 600000;

UiState* g_ui = new UiState();  // lives to the end of the process

bool is_mouse(uint32_t m) { return m >= WM_MOUSEMOVE && m <= WM_RBUTTONUP; }
bool is_key(uint32_t m) {
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

// The cast to int16_t restores the sign, which matters when a captured mouse leaves the window:
// make_lp(-5, 10) packs to 0x000AFFFB, and these two return -5 and 10 again.
int32_t lp_x(int32_t lp) { return (int16_t)(lp & 0xFFFF); }
int32_t lp_y(int32_t lp) { return (int16_t)((uint32_t)lp >> 16); }
int32_t make_lp(int32_t x, int32_t y) { return (int32_t)(((uint32_t)x & 0xFFFF) | (((uint32_t)y & 0xFFFF) << 16)); }

// The right and bottom edges are outside, so of two rectangles that share an edge only one holds a
// point on it.
bool in_rect(const int32_t r[4], int32_t x, int32_t y) { return x >= r[0] && y >= r[1] && x < r[2] && y < r[3]; }

// Rectangles that do not overlap leave an empty or inverted result; paint_tree tests for that
// before it draws.
void intersect(int32_t a[4], const int32_t b[4]) {
    a[0] = std::max(a[0], b[0]);
    a[1] = std::max(a[1], b[1]);
    a[2] = std::min(a[2], b[2]);
    a[3] = std::min(a[3], b[3]);
}

bool is_dialog(PlatHandle h) {
    UiWin* w = ui_Find(h);
    return w && w->kind == UiKind::Dialog;
}

// The client size of a top-level window from its outer rectangle.
void top_client_size(PlatHandle top, int* w, int* h) {
    int32_t r[4];
    plat_GetWindowRect(top, r);
    // Adjusting an empty rectangle yields the frame alone, so its width and height are what the
    // frame adds to a client area.
    int32_t frame[4] = {0, 0, 0, 0};
    plat_AdjustWindowRect(frame);
    *w = std::max(0, (r[2] - r[0]) - (frame[2] - frame[0]));
    *h = std::max(0, (r[3] - r[1]) - (frame[3] - frame[1]));
}

// The clip of a window's client area: it and every ancestor's client area.
void client_clip(PlatHandle h, int32_t out[4]) {
    // Coordinates here are absolute, meaning relative to the client area of the top-level window,
    // so rectangles from different depths can be intersected directly.
    ui_ClientRectAbs(h, out);
    for (PlatHandle p = plat_GetParent(h); p; p = plat_GetParent(p)) {
        int32_t c[4];
        ui_ClientRectAbs(p, c);
        intersect(out, c);
    }
}

// The deepest visible window at an absolute point of a top-level window.
PlatHandle hit_test(PlatHandle top, int32_t x, int32_t y) {
    PlatHandle at = top;
    // Each pass goes one level down. The limit bounds the walk, and the window reached by then is
    // the answer; it is top itself when no child is hit.
    for (int depth = 0; depth < 32; depth++) {
        std::vector<PlatHandle> kids = plat_GetChildren(at);
        PlatHandle found = 0;
        // Later children are painted over earlier ones by paint_tree, so the search runs backwards
        // to find the one on top.
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) {
            if (!plat_IsWindowVisible(*k)) continue;
            int32_t r[4];
            ui_WindowRectAbs(*k, r);
            if (in_rect(r, x, y)) {
                found = *k;
                break;
            }
        }
        if (!found) return at;
        // A point on a child's frame or bars belongs to the child itself.
        int32_t cr[4];
        ui_ClientRectAbs(found, cr);
        if (!in_rect(cr, x, y)) return found;
        at = found;
    }
    return at;
}

// An open combo list under the point, in this top-level window.
PlatHandle combo_list_at(PlatHandle top, int32_t x, int32_t y) {
    for (auto& [h, w] : ui().wins) {
        // A dropped list can lie over other controls, which hit_test would return instead, so
        // plat_UiRoute asks here first.
        if (w.kind != UiKind::Combo || !w.dropped || plat_GetTopLevel(h) != top) continue;
        int32_t r[4];
        if (ctl_ComboListRect(h, r) && in_rect(r, x, y)) return h;
    }
    return 0;
}

// The code goes in the high word and the id in the low one. ctl may be 0, when a key or the close
// box gave the command and no control stands behind it.
void send_command(PlatHandle dlg, uint32_t id, uint32_t code, PlatHandle ctl) {
    plat_SendMessage(dlg, WM_COMMAND, (code << 16) | (id & 0xFFFF), (int32_t)ctl);
}

// ---------------------------------------------------------------------------
// Painting

void paint_tree(PlatHandle h, UiSurface& s, const int32_t parent_clip[4], bool top) {
    // For the top-level window the visibility test is skipped, so a hidden one can still be
    // painted for a picture. Below it a hidden window drops out with its whole subtree.
    if (!top && !plat_IsWindowVisible(h)) return;
    int32_t wr[4], clip[4];
    ui_WindowRectAbs(h, wr);
    std::memcpy(clip, wr, sizeof clip);
    intersect(clip, parent_clip);
    // Children are clipped to this area too, so nothing below an empty clip could show.
    if (clip[0] >= clip[2] || clip[1] >= clip[3]) return;
    PlatDC nc;
    // The border and bars lie outside the client area, so they are drawn through a separate
    // context with its origin at 0,0 and absolute coordinates.
    gdi_InitDC(&nc, s.px.data(), s.w, s.w, s.h, 0, 0, clip);
    int32_t b = ui_BorderOf(h);
    if (b) gdi_Edge(&nc, wr[0], wr[1], wr[2], wr[3], false, b);
    UiWin* w = ui_Find(h);
    if (w && w->kind != UiKind::ScrollBar) {
        bool both = w->bars[SB_HORZ].shown && w->bars[SB_VERT].shown;
        for (int32_t bar = SB_HORZ; bar <= SB_VERT; bar++)
            if (w->bars[bar].shown) ui_PaintBar(&nc, h, bar);
        if (both) gdi_Fill(&nc, wr[2] - b - kBarSize, wr[3] - b - kBarSize, wr[2] - b, wr[3] - b, kFace);
    }
    int32_t cclip[4];
    ui_ClientRectAbs(h, cclip);
    intersect(cclip, clip);
    if (cclip[0] < cclip[2] && cclip[1] < cclip[3]) {
        // The background, then the window's own painting.
        bool control = w && w->kind != UiKind::None && w->kind != UiKind::Dialog;
        // Only plain windows and dialogs are filled here; a control's WM_PAINT starts on whatever
        // its parent has painted.
        if (!control) {
            PlatDC bg;
            gdi_InitDC(&bg, s.px.data(), s.w, s.w, s.h, 0, 0, cclip);
            gdi_Fill(&bg, cclip[0], cclip[1], cclip[2], cclip[3], (w && w->kind == UiKind::Dialog) ? kFace : kWindow);
        }
        // Sent, not posted, so the window has finished drawing before its children are painted
        // over it.
        plat_SendMessage(h, WM_PAINT, 0, 0);
        for (PlatHandle k : plat_GetChildren(h)) paint_tree(k, s, cclip, false);
    }
}

void paint_top(PlatHandle top) {
    auto it = ui().surfaces.find(top);
    // No surface means that this layer does not draw the window.
    if (it == ui().surfaces.end()) return;
    int w, h;
    top_client_size(top, &w, &h);
    UiSurface& s = it->second;
    if (s.w != w || s.h != h) {
        s.w = w;
        s.h = h;
        s.px.assign((size_t)w * h, kWindow);
    }
    s.dirty = false;
    if (w <= 0 || h <= 0) return;
    // While this is set, ui_Invalidate does nothing. Otherwise a WM_PAINT handler that invalidates
    // its own window would leave the surface dirty again after each paint.
    ui().painting = true;
    int32_t all[4] = {0, 0, w, h};
    paint_tree(top, s, all, true);
    // Open combo lists lie over everything else.
    for (auto& [ch, cw] : ui().wins) {
        if (cw.kind != UiKind::Combo || !cw.dropped || plat_GetTopLevel(ch) != top) continue;
        int32_t lr[4];
        if (!ctl_ComboListRect(ch, lr)) continue;
        PlatDC dc;
        gdi_InitDC(&dc, s.px.data(), s.w, s.w, s.h, 0, 0, all);
        ctl_PaintComboList(&dc, ch);
    }
    ui().painting = false;
    // A paint handler may have destroyed the window and its surface with it, so the entry is
    // looked up again before the pixels are handed over.
    auto again = ui().surfaces.find(top);
    if (again == ui().surfaces.end()) return;
    const PlatBackendTable* b = plat_CurrentBackend();
    if (b && b->present_rgb) b->present_rgb(top, again->second.px.data(), again->second.w, again->second.h);
}

// ---------------------------------------------------------------------------
// Scroll bar geometry

struct BarGeom {
    bool vertical = true;
    int32_t rect[4] = {0, 0, 0, 0};
    int32_t len = 0, thick = 0, arrow = 0, track = 0, thumb = 0, thumb_at = 0;  // along the bar
    int32_t max_pos = 0;
};

bool bar_geom(PlatHandle h, int32_t bar, BarGeom* g) {
    UiWin* w = ui_Find(h);
    if (!w || !ui_BarRect(h, bar, g->rect)) return false;
    g->vertical = bar == SB_VERT || (bar == SB_CTL && (plat_GetWindowStyle(h) & SBS_VERT));
    g->len = g->vertical ? g->rect[3] - g->rect[1] : g->rect[2] - g->rect[0];
    g->thick = g->vertical ? g->rect[2] - g->rect[0] : g->rect[3] - g->rect[1];
    // On a bar too short for two square arrows, each gets half the length and next to no track is
    // left.
    g->arrow = std::min(g->thick, g->len / 2);
    g->track = std::max(0, g->len - 2 * g->arrow);
    const PlatScrollInfo& si = w->bars[bar].info;
    int64_t range = (int64_t)si.max - si.min + 1;
    // The last page has to end at max, so a range of 0 to 99 with a page of 10 stops at 90.
    // Without a page the position can go up to max itself.
    g->max_pos = si.page ? (int32_t)std::max<int64_t>(si.min, (int64_t)si.max - (int64_t)si.page + 1) : si.max;
    if (range <= 0 || g->track < 8) {
        g->thumb = 0;
        return true;
    }
    // The thumb covers the same share of the track as the page does of the range, but at least 8
    // pixels. A track of 168, a range of 100 and a page of 10 give 16. Without a page it is as
    // long as the bar is thick, if the track has room.
    int64_t t = si.page ? (int64_t)g->track * si.page / range : g->thick;
    g->thumb = (int32_t)std::clamp<int64_t>(t, 8, g->track);
    int64_t span = (int64_t)g->max_pos - si.min;
    // During a drag the thumb is drawn at track_pos, while pos waits for the owner to set it. For
    // 0 to 99 with a page of 10, an arrow of 16 and 152 pixels of free track, position 45 puts the
    // thumb at 16 + 45 * 152 / 90 = 92.
    int32_t pos = w->press_bar == bar && w->press_part == 2 ? si.track_pos : si.pos;
    g->thumb_at = g->arrow + (span > 0 ? (int32_t)(((int64_t)pos - si.min) * (g->track - g->thumb) / span) : 0);
    return true;
}

// 0 first arrow, 1 track before the thumb, 2 thumb, 3 track after, 4 last arrow.
int32_t bar_part(const BarGeom& g, int32_t along) {
    if (along < g.arrow) return 0;
    if (along >= g.len - g.arrow) return 4;
    // Without a thumb, each half of the track pages towards its own end.
    if (g.thumb == 0) return along < g.len / 2 ? 1 : 3;
    if (along < g.thumb_at) return 1;
    if (along < g.thumb_at + g.thumb) return 2;
    return 3;
}

void bar_notify(PlatHandle h, int32_t bar, uint32_t code, int32_t pos) {
    // Only the low 16 bits of the position fit in the message; during a drag the full value is in
    // track_pos, which plat_GetScrollInfo returns. A scroll bar control reports to its parent with
    // its own handle, while a window's own bars report to the window itself with 0.
    uint32_t wp = code | ((uint32_t)(pos & 0xFFFF) << 16);
    if (bar == SB_CTL) {
        bool vert = (plat_GetWindowStyle(h) & SBS_VERT) != 0;
        plat_SendMessage(plat_GetParent(h), vert ? WM_VSCROLL : WM_HSCROLL, wp, (int32_t)h);
    } else {
        plat_SendMessage(h, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, wp, 0);
    }
}

void draw_arrow(PlatDC* dc, int32_t cx, int32_t cy, int dir, uint32_t rgb) {
    // dir 0 up, 1 down, 2 left, 3 right: a small filled triangle.
    for (int i = 0; i < 4; i++) {
        // Row i is 2i + 1 pixels wide, so the four rows measure 1, 3, 5 and 7 from tip to base.
        // Pointing up, the tip is at cy - 2 and the base at cy + 1.
        for (int j = -i; j <= i; j++) {
            int32_t dx = 0, dy = 0;
            switch (dir) {
            case 0: dx = j, dy = i - 2; break;
            case 1: dx = j, dy = 1 - i; break;
            case 2: dx = i - 2, dy = j; break;
            default: dx = 1 - i, dy = j; break;
            }
            gdi_Pixel(dc, cx + dx, cy + dy, rgb);
        }
    }
}

void client_size_changed(PlatHandle h, int32_t old_w, int32_t old_h) {
    static int depth = 0;
    int32_t r[4];
    plat_GetClientRect(h, r);
    // A WM_SIZE handler may set scroll info, which can show or hide a bar and change the client
    // area again. The depth count ends such a cycle after five nested messages.
    if ((r[2] == old_w && r[3] == old_h) || depth > 4) return;
    depth++;
    plat_SendMessage(h, WM_SIZE, SIZE_RESTORED, make_lp(r[2], r[3]));
    depth--;
}

// ---------------------------------------------------------------------------
// Dialogs

bool dialog_key(PlatHandle dlg, const PlatMsg& m);

int32_t dialog_proc(const PlatMsg& m) {
    UiWin* w = ui_Find(m.hwnd);
    PlatDlgProc p = w ? w->dlg_proc : nullptr;
    // The dialog's own procedure sees a message first, and a nonzero result ends it there. Until
    // make_dialog has filled in the record there is no procedure, and messages fall through to the
    // defaults.
    int32_t r = p ? p(m) : 0;
    if (r) return r;
    switch (m.message) {
    // Closing becomes the same IDCANCEL command that Escape sends, so the procedure handles both
    // in one place. If it ignores the command, the dialog stays open.
    case WM_CLOSE: send_command(m.hwnd, IDCANCEL, BN_CLICKED, 0); return 0;
    case WM_SYSCOMMAND: return plat_DefWindowProc(m);
    default: return 0;
    }
}

std::string upper(const char* s) {
    std::string u;
    for (const char* p = s ? s : ""; *p; p++) u.push_back((char)std::toupper((unsigned char)*p));
    return u;
}

// The built-in class a template names (any case), else the name as given.
std::string class_for(const char* name) {
    std::string u = upper(name);
    for (const char* c : {PLAT_CLASS_STATIC, PLAT_CLASS_BUTTON, PLAT_CLASS_EDIT, PLAT_CLASS_SCROLLBAR,
                          PLAT_CLASS_COMBOBOX, PLAT_CLASS_PROGRESS, PLAT_CLASS_ANIMATE, PLAT_CLASS_STATUS})
        if (u == c) return c;
    return name ? name : "";
}

void base_units(PlatFontId font, int32_t* bx, int32_t* by) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    PlatTextMetrics tm;
    int32_t w = 0, h = 0;
    // Dialog units scale with the average letter width and the height of the font. 52 letters
    // measuring 310 pixels give 310 / 26 = 11, about twice the average, and (11 + 1) / 2 rounds
    // that to 6.
    plat_GetTextExtent(font, kAlphabet, 52, &w, &h);
    *bx = std::max(1, (w / 26 + 1) / 2);
    *by = plat_GetTextMetrics(font, &tm) ? std::max(1, tm.height) : 13;
}

PlatFontId template_font(const PlatDlgTemplate& t) {
    // Point sizes outside 1 to 99 fall back to 8. At 96 dots per inch, 8 points become (768 + 36)
    // / 72 = 11 pixels, rounded.
    int32_t pts = t.font_points > 0 && t.font_points < 100 ? t.font_points : 8;
    return plat_CreateFont(t.font_face ? t.font_face : "MS Sans Serif", -((pts * 96 + 36) / 72), 400, false, false, false);
}

void units_to_pixels(PlatFontId font, int32_t r[4]) {
    int32_t bx, by;
    base_units(font, &bx, &by);
    // One base unit is 4 dialog units across and 8 down. With a base of 6 by 13, a size of 50 by
    // 14 units becomes 75 by 22 pixels; fractions are cut off.
    r[0] = r[0] * bx / 4;
    r[1] = r[1] * by / 8;
    r[2] = r[2] * bx / 4;
    r[3] = r[3] * by / 8;
}

// The controls of a dialog that take focus, in order.
std::vector<PlatHandle> tab_order(PlatHandle dlg, bool stops_only) {
    std::vector<PlatHandle> out;
    // Only direct children count, and their order is the order of the Tab key. dialog_key and
    // make_dialog ask for WS_TABSTOP controls first and settle for any that take focus if there
    // are none.
    for (PlatHandle k : plat_GetChildren(dlg)) {
        if (!plat_IsWindowVisible(k) || !plat_IsWindowEnabled(k) || !ctl_TakesFocus(k)) continue;
        if (stops_only && !(plat_GetWindowStyle(k) & WS_TABSTOP)) continue;
        out.push_back(k);
    }
    return out;
}

// The radio buttons of the group a control is in.
std::vector<PlatHandle> radio_group(PlatHandle ctl) {
    PlatHandle dlg = plat_GetParent(ctl);
    std::vector<PlatHandle> kids = plat_GetChildren(dlg), group;
    size_t at = std::find(kids.begin(), kids.end(), ctl) - kids.begin();
    if (at >= kids.size()) return group;
    size_t start = at;
    while (start > 0 && !(plat_GetWindowStyle(kids[start]) & WS_GROUP)) start--;
    // A group runs from a control with WS_GROUP up to the next one that has it, or to the ends of
    // the child list. Other controls in between are passed over, while hidden or disabled radio
    // buttons stay in for the caller to filter.
    for (size_t i = start; i < kids.size(); i++) {
        if (i > start && (plat_GetWindowStyle(kids[i]) & WS_GROUP)) break;
        if (ctl_IsRadio(kids[i])) group.push_back(kids[i]);
    }
    return group;
}

PlatHandle default_button(PlatHandle dlg) {
    for (PlatHandle k : plat_GetChildren(dlg))
        if (ctl_IsDefaultButton(k) && plat_IsWindowVisible(k) && plat_IsWindowEnabled(k)) return k;
    return 0;
}

bool dialog_key(PlatHandle dlg, const PlatMsg& m) {
    // Focus in another top-level window counts as none, so this dialog's keys cannot act on a
    // control outside it.
    PlatHandle focus = ui().focus && plat_GetTopLevel(ui().focus) == dlg ? ui().focus : 0;
    if (m.message == WM_CHAR) {
        // The characters of the keys handled below go nowhere.
        uint32_t c = m.wParam;
        if (c == '\t' || c == '\r' || c == 27) return true;
        if (c == ' ' && focus && (ctl_IsPushButton(focus) || ctl_IsRadio(focus) ||
                                  plat_GetClassName(focus) == PLAT_CLASS_BUTTON))
            return true;
        return false;
    }
    if (m.message != WM_KEYDOWN) return false;
    switch (m.wParam) {
    case VK_TAB: {
        std::vector<PlatHandle> order = tab_order(dlg, true);
        if (order.empty()) order = tab_order(dlg, false);
        if (order.empty()) return true;
        size_t at = std::find(order.begin(), order.end(), focus) - order.begin();
        bool back = ui().shift || plat_KeyHeld(VK_SHIFT);
        // If the focus is not in the list, at equals its size and the walk starts at the first
        // control in either direction. Otherwise it wraps: with three controls, going back from 0
        // gives (0 + 2) % 3 = 2.
        size_t next = at >= order.size() ? 0 : back ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
        plat_SetFocus(order[next]);
        return true;
    }
    case VK_RETURN: {
        // A focused push button takes Return in preference to the default button. With neither,
        // the dialog still gets IDOK, with no control behind it.
        if (focus && ctl_IsPushButton(focus)) {
            ctl_ButtonClicked(focus);
            return true;
        }
        PlatHandle def = default_button(dlg);
        if (def) ctl_ButtonClicked(def);
        else send_command(dlg, IDOK, BN_CLICKED, 0);
        return true;
    }
    case VK_ESCAPE: {
        PlatHandle cancel = plat_GetDlgItem(dlg, IDCANCEL);
        // A disabled Cancel button blocks Escape too. If the dialog has no such button, the
        // command is sent all the same.
        if (cancel && !plat_IsWindowEnabled(cancel)) return true;
        send_command(dlg, IDCANCEL, BN_CLICKED, cancel);
        return true;
    }
    case VK_SPACE:
        if (focus && plat_GetClassName(focus) == PLAT_CLASS_BUTTON) {
            ctl_ButtonClicked(focus);
            return true;
        }
        return false;
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT: {
        if (!focus || !ctl_IsRadio(focus)) return false;
        std::vector<PlatHandle> g;
        // Arrow keys stay within the group, wrap at its ends and skip buttons that cannot be used.
        // The move also clicks, so the selection follows the focus.
        for (PlatHandle r : radio_group(focus))
            if (plat_IsWindowVisible(r) && plat_IsWindowEnabled(r)) g.push_back(r);
        if (g.empty()) return true;
        size_t at = std::find(g.begin(), g.end(), focus) - g.begin();
        bool back = m.wParam == VK_UP || m.wParam == VK_LEFT;
        size_t next = at >= g.size() ? 0 : back ? (at + g.size() - 1) % g.size() : (at + 1) % g.size();
        plat_SetFocus(g[next]);
        ctl_ButtonClicked(g[next]);
        return true;
    }
    default: return false;
    }
}

PlatHandle make_dialog(const PlatDlgTemplate& t, PlatHandle owner, PlatDlgProc proc, uintptr_t param, bool modal) {
    plat_UiEnsureClasses();
    PlatFontId font = template_font(t);
    int32_t size[4] = {0, 0, t.cx, t.cy};
    units_to_pixels(font, size);
    int32_t w = size[2], h = size[3];
    int32_t x = 0, y = 0;
    int32_t desk[4];
    plat_GetDesktopRect(desk);
    // The desktop's centre is also the fallback when there is no local owner to place the dialog
    // against.
    if ((t.style & DS_CENTER) || !owner || !plat_IsLocalWindow(owner)) {
        x = desk[0] + (desk[2] - desk[0] - w) / 2;
        y = desk[1] + (desk[3] - desk[1] - h) / 2;
    } else {
        int32_t o[4];
        plat_GetWindowRect(owner, o);
        x = o[0] + 20;
        y = o[1] + 20;
    }
    PlatHandle dlg = plat_CreateWindow(kDialogClass, t.caption ? t.caption : "", x, y, w, h);
    if (!dlg) return 0;
    // The record has to be filled in before WM_INITDIALOG is sent: dialog_proc finds the procedure
    // through it, and plat_DialogParam the parameter.
    UiWin* d = ui_Win(dlg);
    d->kind = UiKind::Dialog;
    d->dlg_proc = proc;
    d->param = param;
    d->modal = modal;
    d->font = font;
    ui_Surface(dlg);
    for (size_t i = 0; i < t.item_count && t.items; i++) {
        const PlatDlgItem& it = t.items[i];
        int32_t r[4] = {it.x, it.y, it.cx, it.cy};
        units_to_pixels(font, r);
        std::string cls = class_for(it.class_name);
        // WS_VISIBLE is added to every item, so a control that should start hidden has to be
        // hidden in WM_INITDIALOG.
        PlatHandle c = plat_CreateChildWindow(cls.c_str(), it.text ? it.text : "", it.style | WS_VISIBLE, r[0], r[1],
                                              r[2], r[3], dlg, it.id);
        if (!c) {
            std::fprintf(stderr, "gyrfin: dialog %s: control %u of class %s cannot be made\n",
                         t.caption ? t.caption : "", it.id, cls.c_str());
        }
    }
    plat_SendMessage(dlg, WM_INITDIALOG, 0, 0);
    // The WM_INITDIALOG handler may have destroyed the dialog. If not, a focus it chose inside the
    // dialog is kept below.
    if (!plat_IsLocalWindow(dlg)) return 0;
    if (!ui().focus || plat_GetTopLevel(ui().focus) != dlg) {
        std::vector<PlatHandle> order = tab_order(dlg, true);
        if (order.empty()) order = tab_order(dlg, false);
        if (!order.empty()) plat_SetFocus(order[0]);
    }
    plat_ShowWindow(dlg, SW_SHOWNORMAL);
    plat_SetForegroundWindow(dlg);
    // Restarts the wait after which plat_DialogBox gives up on a dialog that nobody can answer.
    ui().last_input_ms = plat_TimeGetTime();
    ui_Invalidate(dlg);
    return dlg;
}

bool dialog_ended(PlatHandle d) {
    UiWin* w = ui_Find(d);
    return !w || w->ended;
}

// A press of the script: a visible, enabled control of that id in a
// visible dialog, the active one first.
bool try_press(uint32_t id) {
    std::vector<PlatHandle> dialogs;
    // A dialog that lacks the control, or has it hidden or disabled, passes the press on to the
    // next one in this list.
    if (ui().active && is_dialog(ui().active)) dialogs.push_back(ui().active);
    for (auto it = ui().wins.rbegin(); it != ui().wins.rend(); ++it)
        if (it->second.kind == UiKind::Dialog && it->first != ui().active) dialogs.push_back(it->first);
    for (PlatHandle d : dialogs) {
        if (!plat_IsWindowVisible(d) || dialog_ended(d)) continue;
        if (plat_ClickDlgItem(d, id)) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and geometry

UiState& ui() { return *g_ui; }

UiWin* ui_Find(PlatHandle hwnd) {
    // Looks up without creating, so null means that this layer keeps no record of the window. The
    // record is erased in plat_UiWindowDestroyed, so a pointer to it must not be used after a
    // message that could destroy the window.
    auto it = ui().wins.find(hwnd);
    return it == ui().wins.end() ? nullptr : &it->second;
}

UiWin* ui_Win(PlatHandle hwnd) {
    // Unlike ui_Find this creates the record on first use; the test keeps handles that are not
    // local windows out of the table.
    if (!plat_IsLocalWindow(hwnd)) return nullptr;
    return &ui().wins[hwnd];
}

int32_t ui_BorderOf(PlatHandle hwnd) {
    // The frame of a top-level window is accounted for in top_client_size, so only child windows
    // have a border here.
    if (!plat_GetParent(hwnd)) return 0;
    return (plat_GetWindowStyle(hwnd) & WS_BORDER) ? 2 : 0;
}

void ui_WindowRectAbs(PlatHandle hwnd, int32_t out[4]) {
    // This and ui_ClientRectAbs call each other up the parent chain until a top-level window ends
    // it with a client area at 0,0. A child at 10,10 in a parent placed at 50,40 with a border of
    // 2 comes out at 62,52.
    PlatHandle parent = plat_GetParent(hwnd);
    if (!parent) {
        int w, h;
        top_client_size(hwnd, &w, &h);
        out[0] = out[1] = 0;
        out[2] = w;
        out[3] = h;
        return;
    }
    int32_t r[4], pc[4];
    plat_GetWindowRect(hwnd, r);
    ui_ClientRectAbs(parent, pc);
    out[0] = pc[0] + r[0];
    out[1] = pc[1] + r[1];
    out[2] = pc[0] + r[2];
    out[3] = pc[1] + r[3];
}

void ui_ClientRectAbs(PlatHandle hwnd, int32_t out[4]) {
    ui_WindowRectAbs(hwnd, out);
    if (!plat_GetParent(hwnd)) return;
    int32_t b = ui_BorderOf(hwnd);
    out[0] += b;
    out[1] += b;
    out[2] -= b;
    out[3] -= b;
    UiWin* w = ui_Find(hwnd);
    if (w && w->kind != UiKind::ScrollBar) {
        if (w->bars[SB_VERT].shown) out[2] -= kBarSize;
        if (w->bars[SB_HORZ].shown) out[3] -= kBarSize;
    }
    // Borders and bars can take more room than a tiny window has; the size then becomes 0 instead
    // of negative.
    out[2] = std::max(out[0], out[2]);
    out[3] = std::max(out[1], out[3]);
}

UiSurface* ui_Surface(PlatHandle top) {
    if (!plat_IsLocalTopLevel(top)) return nullptr;
    auto it = ui().surfaces.find(top);
    if (it == ui().surfaces.end()) {
        // A window is painted by this layer from the moment it has a surface. The new one is
        // marked dirty, and its pixels are allocated by paint_top or plat_GetDC.
        it = ui().surfaces.emplace(top, UiSurface{}).first;
        it->second.dirty = true;
    }
    return &it->second;
}

void ui_Invalidate(PlatHandle hwnd) {
    PlatHandle top = plat_GetTopLevel(hwnd);
    // The whole top-level window is marked, not just this child's area, and nothing is drawn yet.
    // Calls made during painting are dropped.
    if (!top || ui().painting) return;
    auto it = ui().surfaces.find(top);
    if (it != ui().surfaces.end()) it->second.dirty = true;
}

bool ui_BarRect(PlatHandle hwnd, int32_t bar, int32_t out[4]) {
    UiWin* w = ui_Find(hwnd);
    if (!w || bar < SB_HORZ || bar > SB_CTL) return false;
    if (bar == SB_CTL) {
        if (w->kind != UiKind::ScrollBar) return false;
        ui_WindowRectAbs(hwnd, out);
        return true;
    }
    if (!w->bars[bar].shown || !plat_GetParent(hwnd)) return false;
    int32_t r[4];
    ui_WindowRectAbs(hwnd, r);
    int32_t b = ui_BorderOf(hwnd);
    r[0] += b;
    r[1] += b;
    r[2] -= b;
    r[3] -= b;
    if (bar == SB_VERT) {
        out[0] = r[2] - kBarSize;
        out[1] = r[1];
        out[2] = r[2];
        // Where both bars are shown each stops short of the other, leaving the corner square that
        // paint_tree fills. In a 200 by 100 window with a border of 2 and bars 16 wide, the
        // vertical bar covers x 182 to 198 and y 2 to 82.
        out[3] = r[3] - (w->bars[SB_HORZ].shown ? kBarSize : 0);
    } else {
        out[0] = r[0];
        out[1] = r[3] - kBarSize;
        out[2] = r[2] - (w->bars[SB_VERT].shown ? kBarSize : 0);
        out[3] = r[3];
    }
    return out[2] > out[0] && out[3] > out[1];
}

void ui_PaintBar(PlatDC* dc, PlatHandle hwnd, int32_t bar) {
    BarGeom g;
    if (!bar_geom(hwnd, bar, &g)) return;
    const int32_t* r = g.rect;
    // Turns two distances along the bar into a rectangle across its full thickness, so the drawing
    // below needs no separate vertical and horizontal versions.
    auto part_rect = [&](int32_t a, int32_t b, int32_t out[4]) {
        if (g.vertical) {
            out[0] = r[0], out[1] = r[1] + a, out[2] = r[2], out[3] = r[1] + b;
        } else {
            out[0] = r[0] + a, out[1] = r[1], out[2] = r[0] + b, out[3] = r[3];
        }
    };
    // The track, dithered.
    int32_t t[4];
    part_rect(g.arrow, g.len - g.arrow, t);
    for (int32_t y = t[1]; y < t[3]; y++)
        for (int32_t x = t[0]; x < t[2]; x++) gdi_Pixel(dc, x, y, ((x + y) & 1) ? kLight : kFace);
    UiWin* w = ui_Find(hwnd);
    bool pressed_first = w && w->press_bar == bar && w->press_part == 0;
    bool pressed_last = w && w->press_bar == bar && w->press_part == 4;
    int32_t a[4];
    part_rect(0, g.arrow, a);
    gdi_Fill(dc, a[0], a[1], a[2], a[3], kFace);
    gdi_Edge(dc, a[0], a[1], a[2], a[3], !pressed_first, 2);
    draw_arrow(dc, (a[0] + a[2]) / 2, (a[1] + a[3]) / 2, g.vertical ? 0 : 2, kDark);
    part_rect(g.len - g.arrow, g.len, a);
    gdi_Fill(dc, a[0], a[1], a[2], a[3], kFace);
    gdi_Edge(dc, a[0], a[1], a[2], a[3], !pressed_last, 2);
    draw_arrow(dc, (a[0] + a[2]) / 2, (a[1] + a[3]) / 2, g.vertical ? 1 : 3, kDark);
    if (g.thumb > 0) {
        part_rect(g.thumb_at, g.thumb_at + g.thumb, a);
        gdi_Fill(dc, a[0], a[1], a[2], a[3], kFace);
        gdi_Edge(dc, a[0], a[1], a[2], a[3], true, 2);
    }
}

bool ui_BarMouse(PlatHandle hwnd, int32_t bar, uint32_t message, int32_t ax, int32_t ay) {
    UiWin* w = ui_Find(hwnd);
    BarGeom g;
    if (!w || !bar_geom(hwnd, bar, &g)) return false;
    int32_t along = g.vertical ? ay - g.rect[1] : ax - g.rect[0];
    PlatScrollInfo& si = w->bars[bar].info;
    if (message == WM_LBUTTONDOWN) {
        int32_t part = bar_part(g, along);
        w->press_bar = bar;
        w->press_part = part;
        // Capture brings later mouse messages here even when the pointer leaves the bar, so the
        // release that ends the press is not missed.
        ui().capture = hwnd;
        ui_Invalidate(hwnd);
        // Indexed by the result of bar_part. Entry 2 is a filler, because pressing the thumb
        // starts a drag and sends nothing yet.
        static const uint32_t codes[5] = {SB_LINEUP, SB_PAGEUP, 0, SB_PAGEDOWN, SB_LINEDOWN};
        if (part == 2) {
            // The distance from the thumb's start to the pointer is kept for the whole drag, so
            // the thumb does not jump when it is grabbed.
            w->grip = along - g.thumb_at;
            si.track_pos = si.pos;
        } else {
            bar_notify(hwnd, bar, codes[part], 0);
        }
        return true;
    }
    if (w->press_bar != bar) return false;
    if (message == WM_MOUSEMOVE && w->press_part == 2) {
        int32_t room = g.track - g.thumb;
        int32_t off = std::clamp(along - w->grip - g.arrow, 0, std::max(0, room));
        int64_t span = (int64_t)g.max_pos - si.min;
        // The reverse of the thumb_at formula, rounded. With room 152 and span 90, an offset of 76
        // gives (6840 + 76) / 152 = 45. A thumb that fills the track can only mean min.
        int32_t pos = room > 0 ? si.min + (int32_t)((off * span + room / 2) / room) : si.min;
        if (pos != si.track_pos) {
            si.track_pos = pos;
            ui_Invalidate(hwnd);
            bar_notify(hwnd, bar, SB_THUMBTRACK, pos);
        }
        return true;
    }
    if (message == WM_LBUTTONUP) {
        // Part and position are copied and the press is cleared before any message goes out,
        // because a handler may change or erase the record. pos is left alone: unless the owner
        // sets it, the thumb returns to its old place.
        int32_t part = w->press_part;
        int32_t pos = si.track_pos;
        w->press_bar = -1;
        w->press_part = -1;
        if (ui().capture == hwnd) ui().capture = 0;
        ui_Invalidate(hwnd);
        if (part == 2) bar_notify(hwnd, bar, SB_THUMBPOSITION, pos);
        bar_notify(hwnd, bar, SB_ENDSCROLL, 0);
        return true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Hooks of the core

void plat_UiReset() {
    UiState& u = ui();
    // Each timer is stopped before its UiTimer is freed, since timer_fired works through a raw
    // pointer to it.
    for (auto& [key, t] : u.timers) plat_TimerKill(t->platform_timer);
    u.timers.clear();
    u.wins.clear();
    u.surfaces.clear();
    u.focus = u.active = u.capture = 0;
    u.presses.clear();
    {
        // Answers have a lock of their own because message boxes can also be raised off the main
        // thread.
        std::lock_guard<std::mutex> g(u.answer_lock);
        u.answers.clear();
    }
    u.doomed.clear();
    u.cursor = PlatCursor::Arrow;
    u.painting = false;
    u.shift = false;
}

void plat_UiEnsureClasses() {
    if (!plat_IsInitialised()) return;
    // Registering a name twice is refused, so this is cheap after the first time.
    plat_RegisterClass(kDialogClass, dialog_proc);
    ctl_RegisterClasses();
}

void plat_UiWindowChanged(PlatHandle hwnd) {
    PlatHandle top = plat_GetTopLevel(hwnd);
    if (!top) return;
    if (top != hwnd) ui_Surface(top);  // a window with children is painted here
    if (plat_GetClassName(hwnd) == PLAT_CLASS_EDIT) ctl_TextChanged(hwnd);
    ui_Invalidate(hwnd);
}

void plat_UiWindowMoved(PlatHandle hwnd, const int32_t old[4]) {
    int32_t r[4];
    plat_GetWindowRect(hwnd, r);
    bool resized = (r[2] - r[0]) != (old[2] - old[0]) || (r[3] - r[1]) != (old[3] - old[1]);
    bool painted = ui().surfaces.count(plat_GetTopLevel(hwnd)) != 0;
    ui_Invalidate(hwnd);
    // A top-level window that this layer does not paint gets no WM_SIZE from here. A move without
    // a change of size only repaints.
    if (resized && (plat_GetParent(hwnd) || painted)) {
        int32_t c[4];
        plat_GetClientRect(hwnd, c);
        if (plat_GetClassName(hwnd) == PLAT_CLASS_EDIT) ctl_TextChanged(hwnd);
        plat_SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, make_lp(c[2], c[3]));
    }
}

void plat_UiWindowDestroyed(PlatHandle hwnd) {
    UiState& u = ui();
    for (auto it = u.timers.begin(); it != u.timers.end();) {
        // Timers are keyed by window and id, so the first half of the key picks out those of this
        // window.
        if (it->first.first == hwnd) {
            plat_TimerKill(it->second->platform_timer);
            it = u.timers.erase(it);
        } else {
            ++it;
        }
    }
    if (u.focus == hwnd) u.focus = 0;
    if (u.active == hwnd) u.active = 0;
    if (u.capture == hwnd) u.capture = 0;
    std::erase(u.doomed, hwnd);
    // Done before the records go: for a child window, the top-level window has to repaint the area
    // it covered.
    ui_Invalidate(hwnd);
    u.wins.erase(hwnd);
    u.surfaces.erase(hwnd);
}

// Returns true when the message is used up here, and false when it should still be delivered,
// possibly with its window and coordinates rewritten. Mouse and key messages are expected at the
// top-level window; ones already addressed to a child pass unchanged.
bool plat_UiRoute(PlatMsg* m) {
    UiState& u = ui();
    if (m->message == WM_TIMER) {
        auto it = u.timers.find({m->hwnd, m->wParam});
        // The posted tick has been fetched, so timer_fired may post the next one.
        if (it != u.timers.end()) it->second->waiting.store(false);
        return false;
    }
    if (m->message == WM_PAINT && u.surfaces.count(m->hwnd)) {
        // A paint request only marks the surface, so several requests before plat_UiPaintDue cost
        // one repaint.
        ui_Invalidate(m->hwnd);
        return true;
    }
    if (m->message == WM_ACTIVATEAPP && m->wParam && plat_IsLocalTopLevel(m->hwnd)) u.active = m->hwnd;
    if (is_mouse(m->message)) {
        PlatHandle top = plat_GetTopLevel(m->hwnd);
        if (!top || top != m->hwnd) return false;
        u.last_input_ms = plat_TimeGetTime();
        int32_t ax = lp_x(m->lParam), ay = lp_y(m->lParam);
        PlatHandle target = 0;
        // A capture comes first, then an open combo list, then the window under the pointer.
        if (u.capture && plat_GetTopLevel(u.capture) == top) target = u.capture;
        if (!target) target = combo_list_at(top, ax, ay);
        if (!target) {
            if (plat_GetChildren(top).empty() && u.surfaces.count(top) == 0) return false;
            target = hit_test(top, ax, ay);
            // A click outside an open combo list closes it.
            if (m->message == WM_LBUTTONDOWN)
                for (auto& [h, w] : u.wins)
                    if (w.kind == UiKind::Combo && w.dropped && h != target && plat_GetTopLevel(h) == top) {
                        w.dropped = false;
                        ui_Invalidate(h);
                    }
        }
        if (target != top && !plat_IsWindowEnabled(target)) return true;
        UiWin* w = ui_Find(target);
        if (w && target != top) {
            // Once a press on a bar has begun, that bar gets the mouse messages until the button
            // is released.
            if (w->press_bar >= 0) return ui_BarMouse(target, w->press_bar, m->message, ax, ay);
            for (int32_t bar = SB_HORZ; bar <= SB_CTL; bar++) {
                int32_t br[4];
                if (ui_BarRect(target, bar, br) && in_rect(br, ax, ay)) {
                    if (m->message == WM_LBUTTONDOWN) return ui_BarMouse(target, bar, m->message, ax, ay);
                    // Other mouse messages over a window's own bar are swallowed, as the point is
                    // outside its client area. A scroll bar control receives them like an ordinary
                    // window.
                    if (bar != SB_CTL) return true;
                }
            }
        }
        // Focus moves before the click is delivered, so the control already has it when it handles
        // the click.
        if (m->message == WM_LBUTTONDOWN && target != top && ctl_TakesFocus(target)) plat_SetFocus(target);
        int32_t cr[4];
        ui_ClientRectAbs(target, cr);
        m->hwnd = target;
        // The receiver gets coordinates relative to its own client area. Under capture or over a
        // combo list they can be negative or beyond its size.
        m->lParam = make_lp(ax - cr[0], ay - cr[1]);
        return false;
    }
    if (is_key(m->message)) {
        PlatHandle top = plat_GetTopLevel(m->hwnd);
        if (!top || top != m->hwnd) return false;
        u.last_input_ms = plat_TimeGetTime();
        // Shift is remembered from the messages themselves, so Tab in dialog_key also sees a Shift
        // that came only as a message and that plat_KeyHeld does not report.
        if (m->wParam == VK_SHIFT && (m->message == WM_KEYDOWN || m->message == WM_KEYUP))
            u.shift = m->message == WM_KEYDOWN;
        // The dialog has first pick of the navigation keys; what it does not use goes to the
        // focused control.
        if (is_dialog(top) && dialog_key(top, *m)) return true;
        if (u.focus && u.focus != top && plat_GetTopLevel(u.focus) == top) m->hwnd = u.focus;
        return false;
    }
    return false;
}

void plat_UiBeforePeek() {
    UiState& u = ui();
    if (!u.doomed.empty()) {
        std::vector<PlatHandle> d;
        // Destroying a window removes it from u.doomed in plat_UiWindowDestroyed, so the loop runs
        // over a list of its own.
        d.swap(u.doomed);
        for (PlatHandle h : d) plat_DestroyWindow(h);
    }
    while (!u.presses.empty()) {
        // Presses keep their order: one whose control cannot be pressed yet stays at the front and
        // holds back those behind it until a later call.
        if (!try_press(u.presses.front().a)) break;
        u.presses.erase(u.presses.begin());
    }
}

void plat_UiPaintDue() {
    // Painting runs window code that may add or remove surfaces, so the handles are collected
    // first; paint_top skips those gone by then.
    std::vector<PlatHandle> due;
    for (auto& [h, s] : ui().surfaces)
        if (s.dirty) due.push_back(h);
    for (PlatHandle h : due) paint_top(h);
}

PlatHandle plat_UiScriptTarget(PlatHandle main_hwnd) {
    PlatHandle a = ui().active;
    // Script input goes to the active window while that exists, and to the main window otherwise.
    return (a && plat_IsLocalTopLevel(a)) ? a : main_hwnd;
}

void plat_UiScriptEvent(const PlatScriptEvent& e) {
    if (e.verb == PlatScriptEvent::Answer) {
        plat_QueueBoxAnswer((int32_t)e.a);
    } else if (e.verb == PlatScriptEvent::Press) {
        ui().presses.push_back(e);
        // The press is tried at once, after any earlier ones; if no dialog can take it yet, it
        // waits in the queue.
        plat_UiBeforePeek();
    }
}

bool plat_UiSnap(PlatHandle hwnd, const std::string& path) {
    if (!ui().surfaces.count(hwnd)) return false;
    return plat_WriteWindowPng(hwnd, path);
}

// ---------------------------------------------------------------------------
// Public: windows

void plat_GetClientRect(PlatHandle hwnd, int32_t rect[4]) {
    // Stays all zero for a window that is not local. Otherwise the origin is 0,0, and the last two
    // values are the width and height.
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (!plat_IsLocalWindow(hwnd)) return;
    int32_t a[4];
    ui_ClientRectAbs(hwnd, a);
    rect[2] = a[2] - a[0];
    rect[3] = a[3] - a[1];
}

bool plat_EnableWindow(PlatHandle hwnd, bool enable) {
    // When the call is deferred to the main thread, true says only that it was handed over, not
    // that the window was found.
    if (plat_DeferToMainThread([=] { plat_EnableWindow(hwnd, enable); })) return true;
    if (!plat_IsLocalWindow(hwnd)) return false;
    plat_SetWindowEnabledFlag(hwnd, enable);
    if (!enable && ui().focus == hwnd) {
        PlatHandle top = plat_GetTopLevel(hwnd);
        ui().focus = 0;
        if (is_dialog(top)) {
            // The flag is already cleared, so tab_order leaves this control out and the focus goes
            // to the first tab stop still usable.
            std::vector<PlatHandle> order = tab_order(top, true);
            if (!order.empty()) plat_SetFocus(order[0]);
        }
    }
    ui_Invalidate(hwnd);
    return true;
}

PlatHandle plat_SetFocus(PlatHandle hwnd) {
    UiState& u = ui();
    PlatHandle old = u.focus;
    if (hwnd && !plat_IsLocalWindow(hwnd)) return old;
    if (old == hwnd) return old;
    // Set before the messages go out, so a handler that calls plat_GetFocus sees the new window.
    u.focus = hwnd;
    if (old && plat_IsLocalWindow(old)) {
        plat_SendMessage(old, WM_KILLFOCUS, 0, 0);
        ui_Invalidate(old);
    }
    if (hwnd) {
        plat_SendMessage(hwnd, WM_SETFOCUS, 0, 0);
        ui_Invalidate(hwnd);
    }
    return old;
}

PlatHandle plat_GetFocus() { return ui().focus; }

void plat_SetForegroundWindow(PlatHandle hwnd) {
    PlatHandle top = plat_GetTopLevel(hwnd);
    // This is only recorded: the active window decides where script input goes and which dialog
    // try_press asks first.
    if (top) ui().active = top;
}

PlatHandle plat_GetActiveWindow() { return ui().active; }

void plat_InvalidateRect(PlatHandle hwnd) {
    PlatHandle top = plat_GetTopLevel(hwnd);
    if (!top) return;
    // Creates the surface if needed, so the first call for a local window hands its painting over
    // to this layer.
    ui_Surface(top);
    ui_Invalidate(hwnd);
}

void plat_UpdateWindow(PlatHandle hwnd) {
    PlatHandle top = plat_GetTopLevel(hwnd);
    if (top && ui_Surface(top)) paint_top(top);
}

// No pixels are moved. The distances are ignored and the window's next WM_PAINT draws everything
// anew.
void plat_ScrollWindow(PlatHandle hwnd, int32_t, int32_t) { plat_InvalidateRect(hwnd); }

int32_t plat_GetSystemMetric(int32_t which) {
    int32_t d[4];
    switch (which) {
    case SM_CXSCREEN: plat_GetDesktopRect(d); return d[2] - d[0];
    case SM_CYSCREEN: plat_GetDesktopRect(d); return d[3] - d[1];
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return kBarSize;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Public: painting contexts

PlatDC* plat_BeginPaint(PlatHandle hwnd) { return plat_GetDC(hwnd); }
void plat_EndPaint(PlatHandle hwnd, PlatDC* dc) { plat_ReleaseDC(hwnd, dc); }

PlatDC* plat_GetDC(PlatHandle hwnd) {
    PlatHandle top = plat_GetTopLevel(hwnd);
    UiSurface* s = top ? ui_Surface(top) : nullptr;
    if (!s) return nullptr;
    int w, h;
    top_client_size(top, &w, &h);
    if (s->w != w || s->h != h) {
        s->w = w;
        s->h = h;
        s->px.assign((size_t)w * h, kWindow);
        // Reallocating blanks the pixels, so the window needs a full paint besides what the caller
        // is about to draw.
        s->dirty = true;
    }
    int32_t cr[4], clip[4];
    ui_ClientRectAbs(hwnd, cr);
    client_clip(hwnd, clip);
    PlatDC* dc = new PlatDC();
    // The origin is the client corner, so the caller draws from 0,0, while the clip stays in
    // absolute coordinates. The context is set up on the surface's current pixels and has to go
    // back through plat_ReleaseDC, which deletes it.
    gdi_InitDC(dc, s->px.data(), s->w, s->w, s->h, cr[0], cr[1], clip);
    dc->hwnd = hwnd;
    UiWin* wr = ui_Find(hwnd);
    if (wr && wr->font) dc->font = wr->font;
    return dc;
}

void plat_ReleaseDC(PlatHandle hwnd, PlatDC* dc) {
    delete dc;
    // Drawn outside the paint: shown at the next pump.
    if (!ui().painting) {
        PlatHandle top = plat_GetTopLevel(hwnd);
        auto it = ui().surfaces.find(top);
        const PlatBackendTable* b = plat_CurrentBackend();
        // A dirty surface is not presented now, since paint_top will redraw and present it anyway.
        if (it != ui().surfaces.end() && !it->second.dirty && b && b->present_rgb)
            b->present_rgb(top, it->second.px.data(), it->second.w, it->second.h);
    }
}

// ---------------------------------------------------------------------------
// Public: timers and cursors

namespace {
void timer_fired(uint32_t, uintptr_t user) {
    UiTimer* t = (UiTimer*)user;
    // exchange lets only the first tick through until plat_UiRoute clears the flag, so a slow
    // reader finds one WM_TIMER waiting per timer instead of a growing backlog.
    if (!t->waiting.exchange(true)) plat_PostMessage(t->hwnd, WM_TIMER, t->id, 0);
}
}  // namespace

bool plat_SetTimer(PlatHandle hwnd, uint32_t id, uint32_t ms) {
    if (!plat_IsLocalWindow(hwnd) || ms == 0) return false;
    // The same id on the same window replaces the earlier timer.
    plat_KillTimer(hwnd, id);
    auto t = std::make_unique<UiTimer>();
    t->hwnd = hwnd;
    t->id = id;
    // The callback keeps a raw pointer. Moving the unique_ptr into the map leaves the object where
    // it is, so the pointer stays valid.
    t->platform_timer = plat_TimerStart(ms, timer_fired, (uintptr_t)t.get());
    if (!t->platform_timer) return false;
    ui().timers[{hwnd, id}] = std::move(t);
    return true;
}

bool plat_KillTimer(PlatHandle hwnd, uint32_t id) {
    auto it = ui().timers.find({hwnd, id});
    if (it == ui().timers.end()) return false;
    plat_TimerKill(it->second->platform_timer);
    ui().timers.erase(it);
    return true;
}

void plat_SetCursor(PlatCursor cursor) {
    ui().cursor = cursor;
    const PlatBackendTable* b = plat_CurrentBackend();
    if (b && b->set_cursor) b->set_cursor((int)cursor);
}

PlatCursor plat_GetCursor() { return ui().cursor; }

// ---------------------------------------------------------------------------
// Public: scroll bars

void plat_SetScrollInfo(PlatHandle hwnd, int32_t bar, const PlatScrollInfo& info, bool redraw) {
    UiWin* w = ui_Win(hwnd);
    if (!w || bar < SB_HORZ || bar > SB_CTL) return;
    if (bar != SB_CTL && !(plat_GetWindowStyle(hwnd) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) return;
    // Measured first, so that client_size_changed can tell whether showing or hiding the bar
    // changed the client area.
    int32_t before[4];
    plat_GetClientRect(hwnd, before);
    UiBar& b = w->bars[bar];
    b.info.min = info.min;
    b.info.max = std::max(info.min, info.max);
    int64_t range = (int64_t)b.info.max - b.info.min + 1;
    b.info.page = (uint32_t)std::min<int64_t>(info.page, range);
    int32_t max_pos = b.info.page ? (int32_t)std::max<int64_t>(b.info.min, (int64_t)b.info.max - b.info.page + 1) : b.info.max;
    b.info.pos = std::clamp(info.pos, b.info.min, max_pos);
    b.info.track_pos = b.info.pos;
    // A window's bar shows only if there is something to scroll: 0 to 9 with a page of 9 shows it,
    // a page of 10 hides it.
    if (bar != SB_CTL) b.shown = info.max > info.min && (info.page == 0 || (int64_t)info.page <= (int64_t)info.max - info.min);
    if (redraw) ui_Invalidate(hwnd);
    if (bar != SB_CTL) client_size_changed(hwnd, before[2], before[3]);
}

PlatScrollInfo plat_GetScrollInfo(PlatHandle hwnd, int32_t bar) {
    UiWin* w = ui_Find(hwnd);
    if (!w || bar < SB_HORZ || bar > SB_CTL) return PlatScrollInfo{};
    return w->bars[bar].info;
}

void plat_SetScrollRange(PlatHandle hwnd, int32_t bar, int32_t min, int32_t max, bool redraw) {
    PlatScrollInfo i = plat_GetScrollInfo(hwnd, bar);
    i.min = min;
    i.max = max;
    // Without a page the position can reach max itself. The old position is carried over and
    // clamped to the new range.
    i.page = 0;
    plat_SetScrollInfo(hwnd, bar, i, redraw);
}

int32_t plat_SetScrollPos(PlatHandle hwnd, int32_t bar, int32_t pos, bool redraw) {
    UiWin* w = ui_Find(hwnd);
    if (!w || bar < SB_HORZ || bar > SB_CTL) return 0;
    UiBar& b = w->bars[bar];
    int32_t old = b.info.pos;
    int32_t max_pos = b.info.page ? (int32_t)std::max<int64_t>(b.info.min, (int64_t)b.info.max - b.info.page + 1) : b.info.max;
    // Positions out of range are clamped, not refused. No scroll message is sent, so a WM_VSCROLL
    // handler can call this without triggering itself.
    b.info.pos = std::clamp(pos, b.info.min, max_pos);
    b.info.track_pos = b.info.pos;
    if (redraw) ui_Invalidate(hwnd);
    return old;
}

int32_t plat_GetScrollPos(PlatHandle hwnd, int32_t bar) { return plat_GetScrollInfo(hwnd, bar).pos; }

void plat_ShowScrollBar(PlatHandle hwnd, int32_t bar, bool show) {
    UiWin* w = ui_Win(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return;
    if (!(plat_GetWindowStyle(hwnd) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) return;
    int32_t before[4];
    plat_GetClientRect(hwnd, before);
    // Holds until the next plat_SetScrollInfo, which works out shown afresh from the range and
    // page.
    w->bars[bar].shown = show;
    ui_Invalidate(hwnd);
    client_size_changed(hwnd, before[2], before[3]);
}

// ---------------------------------------------------------------------------
// Public: dialogs

void plat_DialogUnitsToPixels(const PlatDlgTemplate& tmpl, int32_t rect[4]) { units_to_pixels(template_font(tmpl), rect); }

int32_t plat_DialogBox(const PlatDlgTemplate& tmpl, PlatHandle owner, PlatDlgProc proc, uintptr_t param) {
    PlatHandle dlg = make_dialog(tmpl, owner, proc, param, true);
    if (!dlg) return -1;
    int32_t result = -1;
    for (;;) {
        // Looked up on each pass, because a dispatched message may have destroyed the dialog; the
        // result then stays -1.
        UiWin* w = ui_Find(dlg);
        if (!w || !plat_IsLocalWindow(dlg)) break;
        if (w->ended) {
            result = w->result;
            break;
        }
        PlatMsg m;
        if (plat_PeekMessage(&m)) {
            if (m.message == WM_QUIT) {
                // Posted again so that the message loop outside this one sees the quit too.
                plat_PostQuitMessage((int32_t)m.wParam);
                break;
            }
            plat_DispatchMessage(m);
            continue;
        }
        // Only a headless or scripted run whose script is finished and has no press pending
        // counts; in other cases the dialog waits without limit.
        bool unanswerable = (plat_Backend() == PlatBackendKind::Headless || plat_ScriptedRun()) && plat_ScriptFinished() &&
                            ui().presses.empty();
        if (unanswerable && plat_TimeGetTime() - ui().last_input_ms > kUnansweredMs) {
            std::fprintf(stderr, "gyrfin: dialog \"%s\" had no answer; it is cancelled\n", plat_GetWindowTitle(dlg).c_str());
            w->ended = true;
            w->result = IDCANCEL;
            continue;
        }
        // The wait is bounded, so the loop comes back to check the time limit even when no event
        // arrives.
        plat_WaitEvent(50);
    }
    if (plat_IsLocalWindow(dlg)) plat_DestroyWindow(dlg);
    return result;
}

PlatHandle plat_CreateDialog(const PlatDlgTemplate& tmpl, PlatHandle owner, PlatDlgProc proc, uintptr_t param) {
    return make_dialog(tmpl, owner, proc, param, false);
}

uintptr_t plat_DialogParam(PlatHandle dlg) {
    UiWin* w = ui_Find(dlg);
    return w ? w->param : 0;
}

bool plat_IsDialog(PlatHandle hwnd) { return is_dialog(hwnd); }

bool plat_EndDialog(PlatHandle dlg, int32_t result) {
    if (plat_DeferToMainThread([=] { plat_EndDialog(dlg, result); })) return true;
    UiWin* w = ui_Find(dlg);
    if (!w || w->kind != UiKind::Dialog) return false;
    // Only flagged, since the dialog may be in the middle of handling a message. A modal one is
    // destroyed by plat_DialogBox once its loop sees the flag.
    w->ended = true;
    w->result = result;
    if (!w->modal) {
        // Destroyed at the next pump: a control of it may be the caller.
        plat_ShowWindow(dlg, SW_HIDE);
        // Ending a dialog twice must not list its handle twice, or plat_UiBeforePeek would destroy
        // it twice.
        if (std::find(ui().doomed.begin(), ui().doomed.end(), dlg) == ui().doomed.end()) ui().doomed.push_back(dlg);
    }
    // A message that does nothing gives a waiting loop something to fetch, so it notices the end
    // sooner.
    plat_PostMessage(0, WM_NULL, 0, 0);
    return true;
}

PlatHandle plat_GetDlgItem(PlatHandle dlg, uint32_t id) {
    // With duplicate ids the first child wins, and children of children are not searched.
    for (PlatHandle k : plat_GetChildren(dlg))
        if (plat_GetDlgCtrlID(k) == id) return k;
    return 0;
}

bool plat_SetDlgItemText(PlatHandle dlg, uint32_t id, const char* text) {
    if (!plat_OnMainThread()) {
        // The caller's text may be gone by the time the main thread runs the call, so the closure
        // carries its own copy.
        std::string t = text ? text : "";
        plat_RunOnMainThread([=] { plat_SetDlgItemText(dlg, id, t.c_str()); });
        return true;
    }
    PlatHandle c = plat_GetDlgItem(dlg, id);
    if (!c) return false;
    plat_SetWindowTitle(c, text ? text : "");
    return true;
}

std::string plat_GetDlgItemText(PlatHandle dlg, uint32_t id) {
    PlatHandle c = plat_GetDlgItem(dlg, id);
    return c ? plat_GetWindowTitle(c) : std::string();
}

bool plat_CheckDlgButton(PlatHandle dlg, uint32_t id, bool checked) {
    if (plat_DeferToMainThread([=] { plat_CheckDlgButton(dlg, id, checked); })) return true;
    PlatHandle c = plat_GetDlgItem(dlg, id);
    UiWin* w = ui_Find(c);
    if (!w || w->kind != UiKind::Button) return false;
    // Sets the mark alone: no command is sent to the dialog, and other buttons keep their state.
    w->checked = checked;
    ui_Invalidate(c);
    return true;
}

bool plat_IsDlgButtonChecked(PlatHandle dlg, uint32_t id) {
    UiWin* w = ui_Find(plat_GetDlgItem(dlg, id));
    return w && w->kind == UiKind::Button && w->checked;
}

bool plat_CheckRadioButton(PlatHandle dlg, uint32_t first, uint32_t last, uint32_t check) {
    if (plat_DeferToMainThread([=] { plat_CheckRadioButton(dlg, first, last, check); })) return true;
    if (!plat_IsLocalWindow(dlg) || first > last) return false;
    for (PlatHandle k : plat_GetChildren(dlg)) {
        uint32_t id = plat_GetDlgCtrlID(k);
        UiWin* w = ui_Find(k);
        if (id < first || id > last || !w || w->kind != UiKind::Button) continue;
        // Each button with an id from first to last is rewritten, so a check outside that range
        // clears them all.
        w->checked = id == check;
        ui_Invalidate(k);
    }
    return true;
}

bool plat_ClickDlgItem(PlatHandle dlg, uint32_t id) {
    PlatHandle c = plat_GetDlgItem(dlg, id);
    if (!c || !plat_IsWindowVisible(c) || !plat_IsWindowEnabled(c) || !plat_IsWindowVisible(dlg)) return false;
    for (PlatHandle p = plat_GetParent(c); p && p != dlg; p = plat_GetParent(p))
        if (!plat_IsWindowVisible(p) || !plat_IsWindowEnabled(p)) return false;
    int32_t r[4];
    ui_WindowRectAbs(c, r);
    int32_t x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
    PlatHandle top = plat_GetTopLevel(c);
    // The click is posted to the top-level window at the control's centre, in the form
    // plat_UiRoute expects of mouse input. True means that it was queued, not that it has been
    // handled.
    plat_PostMessage(top, WM_MOUSEMOVE, 0, make_lp(x, y));
    plat_PostMessage(top, WM_LBUTTONDOWN, MK_LBUTTON, make_lp(x, y));
    plat_PostMessage(top, WM_LBUTTONUP, 0, make_lp(x, y));
    return true;
}

// ---------------------------------------------------------------------------
// Public: message boxes

namespace {
bool box_takes(uint32_t type, int32_t answer) {
    switch (type & 0x0F) {
    case MB_OKCANCEL: return answer == IDOK || answer == IDCANCEL;
    // A yes/no box has no Cancel button, so IDCANCEL does not fit it.
    case MB_YESNO: return answer == IDYES || answer == IDNO;
    default: return answer == IDOK;
    }
}
}  // namespace

void plat_QueueBoxAnswer(int32_t answer) {
    std::lock_guard<std::mutex> g(ui().answer_lock);
    ui().answers.push_back(answer);
}

int32_t plat_MessageBoxEx(PlatHandle owner, const char* text, const char* caption, uint32_t type) {
    const char* t = text ? text : "";
    const char* c = caption ? caption : "";
    uint32_t kind = type & 0x0F;
    // The low four bits choose the buttons; kinds other than these two are treated as a plain OK
    // box.
    if (kind != MB_OKCANCEL && kind != MB_YESNO) kind = MB_OK;
    bool second = (type & MB_DEFBUTTON2) != 0;
    int32_t answer = kind == MB_YESNO ? (second ? IDNO : IDYES) : kind == MB_OKCANCEL ? (second ? IDCANCEL : IDOK) : IDOK;
    const PlatBackendTable* b = plat_CurrentBackend();
    bool shown = false;
    // A scripted run does not open a real box. Off the main thread the owner is withheld from the
    // backend.
    if (b && !plat_ScriptedRun() && b->message_box_ex)
        shown = b->message_box_ex(plat_OnMainThread() ? owner : 0, t, c, kind | (type & ~0x0Fu), &answer);
    if (!shown) {
        // Nobody to answer: the oldest answer of the script that this box
        // has a button for, else its default button.
        std::lock_guard<std::mutex> g(ui().answer_lock);
        // Answers that do not fit stay queued for a later box. With IDOK and IDYES waiting, a
        // yes/no box takes IDYES and leaves IDOK.
        for (auto it = ui().answers.begin(); it != ui().answers.end(); ++it) {
            if (box_takes(kind, *it)) {
                answer = *it;
                ui().answers.erase(it);
                break;
            }
        }
        std::fprintf(stderr, "%s: %s\n", c, t);
    }
    plat_LogMessageBox(PlatBoxRecord{c, t, type, answer});
    return answer;
}

// ---------------------------------------------------------------------------
// Public: pictures of windows

bool plat_GetWindowFrame(PlatHandle hwnd, PlatRgbFrame* out) {
    PlatHandle top = plat_GetTopLevel(hwnd);
    auto it = ui().surfaces.find(top);
    if (!top || it == ui().surfaces.end() || !out) return false;
    // Pending changes are painted first so the picture is current. That can run code which
    // destroys the window, hence the second lookup.
    if (it->second.dirty) paint_top(top);
    it = ui().surfaces.find(top);
    if (it == ui().surfaces.end()) return false;
    out->width = it->second.w;
    out->height = it->second.h;
    out->pixels = it->second.px;
    return out->width > 0 && out->height > 0;
}

bool plat_WriteWindowPng(PlatHandle hwnd, const std::string& path) {
    PlatRgbFrame f;
    if (!plat_GetWindowFrame(hwnd, &f)) return false;
    std::vector<uint8_t> png = gdi_EncodePng(f.pixels.data(), f.width, f.height);
    return !png.empty() && plat_WriteFileAtomic(path.c_str(), png);
}
