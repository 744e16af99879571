// The built-in controls: static text and pictures, buttons (push, check,
// radio, group), edits (single-line, and multi-line with a scroll bar),
// scroll bars, drop-down combo boxes, progress bars, animation clips and
// status bars; their painting, mouse and keys, and their calls.
#include "plat_dialog_local.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kAnimTimer = 0x7A11;  // the animation's own timer id

// Class names are matched whole and case counts. Any other name gives UiKind::None, for which
// ctl_Proc paints nothing and control() hands no window to the typed calls below.
UiKind kind_of_class(const std::string& c) {
    if (c == PLAT_CLASS_STATIC) return UiKind::Static;
    if (c == PLAT_CLASS_BUTTON) return UiKind::Button;
    if (c == PLAT_CLASS_EDIT) return UiKind::Edit;
    if (c == PLAT_CLASS_SCROLLBAR) return UiKind::ScrollBar;
    if (c == PLAT_CLASS_COMBOBOX) return UiKind::Combo;
    if (c == PLAT_CLASS_PROGRESS) return UiKind::Progress;
    if (c == PLAT_CLASS_ANIMATE) return UiKind::Animate;
    if (c == PLAT_CLASS_STATUS) return UiKind::Status;
    return UiKind::None;
}

// The low four bits of the style hold one type number, not separate flags, so callers compare the
// result with == and never test single bits.
uint32_t button_type(PlatHandle h) { return plat_GetWindowStyle(h) & 0x0F; }
bool is_multiline(PlatHandle h) { return (plat_GetWindowStyle(h) & ES_MULTILINE) != 0; }

// Never less than 1, since edit_lines, ctl_ComboListRect and combo_proc divide by it. When the
// metrics can't be read, 13 is used instead.
int32_t line_height(PlatFontId f) {
    PlatTextMetrics tm;
    return plat_GetTextMetrics(f, &tm) ? std::max(1, tm.height) : 13;
}

// Takes the right and bottom of the client rectangle as its size, which relies on that rectangle
// starting at 0, 0.
void client_size(PlatHandle h, int32_t* w, int32_t* hgt) {
    int32_t r[4];
    plat_GetClientRect(h, r);
    *w = r[2];
    *hgt = r[3];
}

// Sets every second pixel along the four sides. r and b lie just outside the rectangle, hence the
// - 1 on the right column and the bottom row.
void focus_rect(PlatDC* dc, int32_t l, int32_t t, int32_t r, int32_t b) {
    for (int32_t x = l; x < r; x += 2) {
        gdi_Pixel(dc, x, t, kDark);
        gdi_Pixel(dc, x, b - 1, kDark);
    }
    for (int32_t y = t; y < b; y += 2) {
        gdi_Pixel(dc, l, y, kDark);
        gdi_Pixel(dc, r - 1, y, kDark);
    }
}

// Draws a small picture from strings, one letter a pixel. A character without a case, such as '.',
// leaves the pixel as it was, so round shapes keep the background at their corners. n must not
// exceed the number of rows; each row ends at its own terminating zero.
void pattern(PlatDC* dc, int32_t x, int32_t y, const char* const* rows, int n) {
    for (int j = 0; j < n; j++)
        for (int i = 0; rows[j][i]; i++) {
            uint32_t c;
            switch (rows[j][i]) {
            case 'S': c = kShadow; break;
            case 'D': c = kDark; break;
            case 'L': c = kLight; break;
            case 'F': c = kFace; break;
            case 'W': c = kWindow; break;
            case 'X': c = kDark; break;
            default: continue;
            }
            gdi_Pixel(dc, x + i, y + j, c);
        }
}

// Packs the code into the high 16 bits of wParam and the control id into the low 16, with the
// control's handle in lParam. Code 1 from control 5 gives 0x00010005. The parent may react by
// destroying the control, so callers send this as their last step and don't touch their UiWin
// afterwards.
void notify_parent(PlatHandle h, uint32_t code) {
    PlatHandle parent = plat_GetParent(h);
    if (parent) plat_SendMessage(parent, WM_COMMAND, (code << 16) | (plat_GetDlgCtrlID(h) & 0xFFFF), (int32_t)h);
}

// The text shown by a control: its window text.
std::string text_of(PlatHandle h) { return plat_GetWindowTitle(h); }

bool g_setting_text = false;  // an edit changes its own text: keep its caret

// The flag is up only during the title change. A ctl_TextChanged in that time leaves the caret and
// scroll of a single-line edit where the editing code put them; at other times it moves the caret
// to the end.
void set_own_text(PlatHandle h, const std::string& t) {
    g_setting_text = true;
    plat_SetWindowTitle(h, t.c_str());
    g_setting_text = false;
}

// ---------------------------------------------------------------------------
// Static

void paint_static(PlatHandle h, PlatDC* dc) {
    UiWin* w = ui_Find(h);
    int32_t cw, ch;
    client_size(h, &cw, &ch);
    uint32_t style = plat_GetWindowStyle(h);
    gdi_Fill(dc, 0, 0, cw, ch, kFace);
    // The low five bits are the kind of static, compared as one number; SS_SUNKEN is tested apart
    // as a flag. A picture control without a picture shows just the plain face.
    if ((style & 0x1F) == SS_BITMAP) {
        if (w && w->picture) plat_BitBlt(dc, 0, 0, cw, ch, *w->picture, 0, 0, SRCCOPY);
        return;
    }
    std::string t = text_of(h);
    uint32_t flags = DT_WORDBREAK | DT_EXPANDTABS;
    if ((style & 0x1F) == SS_CENTER) flags |= DT_CENTER;
    else if ((style & 0x1F) == SS_RIGHT) flags |= DT_RIGHT;
    dc->bk_mode = PLAT_TRANSPARENT;
    dc->font = ctl_Font(h);
    dc->text = plat_IsWindowEnabled(h) ? kText : kGrayText;
    int32_t r[4] = {0, 0, cw, ch};
    plat_DrawText(dc, t.data(), t.size(), r, flags);
    // Drawn after the text, so that long text can't cover the edge lines.
    if (style & SS_SUNKEN) {
        gdi_Fill(dc, 0, 0, cw, 1, kShadow);
        gdi_Fill(dc, 0, 0, 1, ch, kShadow);
        gdi_Fill(dc, 0, ch - 1, cw, ch, kLight);
        gdi_Fill(dc, cw - 1, 0, cw, ch, kLight);
    }
}

// ---------------------------------------------------------------------------
// Buttons

void paint_button(PlatHandle h, PlatDC* dc) {
    UiWin* w = ui_Find(h);
    if (!w) return;
    int32_t cw, ch;
    client_size(h, &cw, &ch);
    uint32_t type = button_type(h);
    bool enabled = plat_IsWindowEnabled(h);
    bool focused = plat_GetFocus() == h;
    PlatFontId font = ctl_Font(h);
    int32_t lh = line_height(font);
    std::string t = text_of(h);
    uint32_t ink = enabled ? kText : kGrayText;
    gdi_Fill(dc, 0, 0, cw, ch, kFace);
    // The frame starts half a line down, so the caption straddles its top side. A dark and a light
    // frame one pixel apart make the line look engraved.
    if (type == BS_GROUPBOX) {
        int32_t top = lh / 2;
        gdi_Frame(dc, 0, top, cw - 1, ch - 1, kShadow);
        gdi_Frame(dc, 1, top + 1, cw, ch, kLight);
        int32_t tw = gdi_LineWidth(font, t.data(), t.size());
        if (!t.empty()) {
            // Wipes the frame behind the caption. The text starts at 8 and the wiped strip runs
            // from 6 to 10 + tw, which leaves a gap of two pixels on either side.
            gdi_Fill(dc, 6, 0, 10 + tw, lh, kFace);
            gdi_TextLine(dc, font, 8, 0, t.data(), t.size(), ink);
        }
        return;
    }
    // Types 2 and 4 look like the automatic check box and radio button, but a click on them only
    // tells the parent: ctl_ButtonClicked changes checked for the automatic types alone.
    if (type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON || type == 2 || type == 4) {
        bool radio = type == BS_AUTORADIOBUTTON || type == 4;
        // Centres the mark, 13 pixels high, in the control. With a height of 20 it starts at (20 -
        // 13) / 2 = 3.
        int32_t by = (ch - 13) / 2;
        if (radio) {
            static const char* const ring[12] = {
                "....SSSS....", "..SSDDDDSS..", ".SDDWWWWDDL.", ".SDWWWWWWFL.", "SDWWWWWWWWFL", "SDWWWWWWWWFL",
                "SDWWWWWWWWFL", "SDWWWWWWWWFL", ".SDWWWWWWFL.", ".SFFWWWWFFL.", "..LLFFFFLL..", "....LLLL....",
            };
            pattern(dc, 0, by, ring, 12);
            if (w->checked) {
                static const char* const dot[4] = {".XX.", "XXXX", "XXXX", ".XX."};
                pattern(dc, 4, by + 4, dot, 4);
            }
        } else {
            gdi_Fill(dc, 0, by, 13, by + 13, enabled ? kWindow : kFace);
            gdi_Edge(dc, 0, by, 13, by + 13, false, 2);
            if (w->checked) {
                static const char* const tick[7] = {"......X", ".....XX", "X...XXX", "XX.XXX.", "XXXXX..", ".XXX...", "..X...."};
                pattern(dc, 3, by + 3, tick, 7);
            }
        }
        int32_t ty = (ch - lh) / 2;
        gdi_TextLine(dc, font, 17, ty, t.data(), t.size(), ink);
        if (focused) {
            // The focus rectangle hugs the label, not the whole control, and is cut at the right
            // edge when the label is too long.
            int32_t tw = gdi_LineWidth(font, t.data(), t.size());
            focus_rect(dc, 15, ty - 1, std::min(cw, 17 + tw + 2), ty + lh + 1);
        }
        return;
    }
    // A push button.
    bool def = type == BS_DEFPUSHBUTTON || (focused && enabled);
    int32_t l = 0, tp = 0, r = cw, b = ch;
    if (def) {
        gdi_Frame(dc, 0, 0, cw, ch, kDark);
        l++, tp++, r--, b--;
    }
    if (w->pressed) {
        gdi_Frame(dc, l, tp, r, b, kShadow);
    } else {
        gdi_Edge(dc, l, tp, r, b, true, 2);
    }
    int32_t shift = w->pressed ? 1 : 0;
    int32_t rr[4] = {l + shift, tp + shift, r + shift, b + shift};
    dc->font = font;
    dc->bk_mode = PLAT_TRANSPARENT;
    // A disabled label is drawn twice: first light and one pixel down and right, then gray on top,
    // which makes it look embossed. The order matters, as the second copy has to cover the first.
    if (!enabled) {
        dc->text = kLight;
        int32_t emb[4] = {rr[0] + 1, rr[1] + 1, rr[2] + 1, rr[3] + 1};
        plat_DrawText(dc, t.data(), t.size(), emb, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    dc->text = ink;
    plat_DrawText(dc, t.data(), t.size(), rr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (focused) focus_rect(dc, l + 3, tp + 3, r - 3, b - 3);
}

// Runs a click from press to release. The press takes the capture, moves while captured make
// pressed follow the pointer in and out of the button, and the release clicks only if the button
// is still down and the pointer inside. Dragging off before letting go therefore cancels the
// click.
int32_t button_mouse(const PlatMsg& m) {
    UiWin* w = ui_Find(m.hwnd);
    if (!w || button_type(m.hwnd) == BS_GROUPBOX) return 0;
    int32_t cw, ch;
    client_size(m.hwnd, &cw, &ch);
    // The halves are read as signed 16-bit numbers, because a captured pointer can be left of or
    // above the control. A low half of 0xFFFF is x = -1, not 65535.
    int32_t x = (int16_t)(m.lParam & 0xFFFF), y = (int16_t)((uint32_t)m.lParam >> 16);
    bool in = x >= 0 && y >= 0 && x < cw && y < ch;
    switch (m.message) {
    case WM_LBUTTONDOWN:
        w->pressed = true;
        ui().capture = m.hwnd;
        ui_Invalidate(m.hwnd);
        return 0;
    case WM_MOUSEMOVE:
        // Redraws only when the pointer crosses the edge, not on every move.
        if (ui().capture == m.hwnd && w->pressed != in) {
            w->pressed = in;
            ui_Invalidate(m.hwnd);
        }
        return 0;
    case WM_LBUTTONUP: {
        // A release without a press on this button is ignored.
        if (ui().capture != m.hwnd) return 0;
        ui().capture = 0;
        bool was = w->pressed;
        w->pressed = false;
        ui_Invalidate(m.hwnd);
        if (was && in) ctl_ButtonClicked(m.hwnd);  // last: the parent may destroy us
        return 0;
    }
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Edits

struct EditLines {
    std::string text;
    std::vector<GdiLine> lines;
    int32_t height = 13;
    int32_t visible = 1;
};

// Lays the text out afresh from the current title, font and width on each call. Nothing is kept
// between calls, so there is no stored layout to go stale, but each call costs a full layout.
EditLines edit_lines(PlatHandle h) {
    EditLines e;
    e.text = text_of(h);
    PlatFontId f = ctl_Font(h);
    int32_t cw, ch;
    client_size(h, &cw, &ch);
    // The 4 pixels taken off are the margins: paint_edit starts its lines at x = 2 and leaves as
    // much on the right.
    e.lines = gdi_LayOut(f, e.text.data(), e.text.size(), std::max(1, cw - 4), true, false);
    e.height = line_height(f);
    // Counts whole lines only, and at least one. A height of 70 with lines of 13 gives 5;
    // paint_edit still draws the cut-off sixth.
    e.visible = std::max(1, ch / e.height);
    return e;
}

// The first line shown, kept within the text.
int32_t edit_top(UiWin* w, const EditLines& e) {
    int32_t last = std::max(0, (int32_t)e.lines.size() - e.visible);
    return std::clamp(w->bars[SB_VERT].info.pos, 0, last);
}

// Accepts any line number and clamps it, so callers may step below 0 or past the end without
// checking. track_pos is set along with pos so that the two agree.
void edit_scroll_to(PlatHandle h, int32_t line) {
    UiWin* w = ui_Find(h);
    if (!w) return;
    EditLines e = edit_lines(h);
    int32_t last = std::max(0, (int32_t)e.lines.size() - e.visible);
    w->bars[SB_VERT].info.pos = std::clamp(line, 0, last);
    w->bars[SB_VERT].info.track_pos = w->bars[SB_VERT].info.pos;
    ui_Invalidate(h);
}

// Sets the vertical bar's range from the laid-out text: max is the last line's index and page the
// number of whole lines shown. 20 lines with 5 visible give 0 to 19 with a page of 5.
void edit_update_bar(PlatHandle h) {
    UiWin* w = ui_Find(h);
    if (!w || !is_multiline(h)) return;
    EditLines e = edit_lines(h);
    PlatScrollInfo si;
    si.min = 0;
    si.max = std::max(0, (int32_t)e.lines.size() - 1);
    si.page = (uint32_t)e.visible;
    si.pos = w->bars[SB_VERT].info.pos;
    if (plat_GetWindowStyle(h) & WS_VSCROLL) {
        plat_SetScrollInfo(h, SB_VERT, si, true);
        // The bar takes width: lay the text out again for the new width.
        e = edit_lines(h);
        si.max = std::max(0, (int32_t)e.lines.size() - 1);
        si.page = (uint32_t)e.visible;
        plat_SetScrollInfo(h, SB_VERT, si, true);
    } else {
        // Without a scroll bar the position is still kept in the same place, so keys can scroll
        // the text through edit_top and edit_scroll_to.
        w->bars[SB_VERT].info = si;
    }
}

// One star for each byte, so the caret, a byte index into the real text, is also right for
// measuring the masked text.
std::string shown_text(PlatHandle h, const std::string& t) {
    return (plat_GetWindowStyle(h) & ES_PASSWORD) ? std::string(t.size(), '*') : t;
}

// Shifts the text sideways just enough to show the caret. With 100 pixels of room and no scroll, a
// caret at 130 gives scroll_x = 30. A caret that falls left of the view is shown about a third of
// the way in: at 50 with scroll_x = 80 the result is 50 - 33 = 17, so some text before it can be
// seen.
void edit_keep_caret_visible(PlatHandle h, UiWin* w) {
    std::string s = shown_text(h, text_of(h));
    PlatFontId f = ctl_Font(h);
    int32_t cw, ch;
    client_size(h, &cw, &ch);
    int32_t at = gdi_LineWidth(f, s.data(), std::min(w->caret, s.size()));
    int32_t room = std::max(1, cw - 4);
    if (at - w->scroll_x > room) w->scroll_x = at - room;
    if (at < w->scroll_x) w->scroll_x = std::max(0, at - room / 3);
}

void paint_edit(PlatHandle h, PlatDC* dc) {
    UiWin* w = ui_Find(h);
    if (!w) return;
    int32_t cw, ch;
    client_size(h, &cw, &ch);
    bool enabled = plat_IsWindowEnabled(h);
    gdi_Fill(dc, 0, 0, cw, ch, enabled ? kWindow : kFace);
    PlatFontId f = ctl_Font(h);
    uint32_t ink = enabled ? kText : kGrayText;
    if (is_multiline(h)) {
        EditLines e = edit_lines(h);
        int32_t top = edit_top(w, e);
        // Goes on while a line's top is inside the window, so a partly visible last line is drawn
        // too.
        for (int32_t i = top, y = 0; i < (int32_t)e.lines.size() && y < ch; i++, y += e.height)
            gdi_TabbedLine(dc, f, 2, y, e.text.data() + e.lines[i].start, e.lines[i].len, ink);
        return;
    }
    std::string s = shown_text(h, text_of(h));
    int32_t lh = line_height(f);
    int32_t y = std::max(0, (ch - lh) / 2);
    gdi_TextLine(dc, f, 2 - w->scroll_x, y, s.data(), s.size(), ink);
    if (plat_GetFocus() == h && enabled) {
        // The same offset as the text line above, plus the width of the text before the caret. The
        // min guards against a caret left beyond a text that has become shorter.
        int32_t x = 2 - w->scroll_x + gdi_LineWidth(f, s.data(), std::min(w->caret, s.size()));
        gdi_Fill(dc, x, y, x + 1, y + lh, kDark);
    }
}

// A multi-line edit only scrolls here: its keys move the view and typed characters are ignored. A
// single-line edit has a caret and can be changed. Each change goes the same way: new text through
// set_own_text, caret brought into view, redraw, and EN_CHANGE to the parent last.
int32_t edit_proc(const PlatMsg& m) {
    UiWin* w = ui_Find(m.hwnd);
    if (!w) return 0;
    bool multi = is_multiline(m.hwnd);
    bool readonly = (plat_GetWindowStyle(m.hwnd) & ES_READONLY) != 0;
    switch (m.message) {
    case WM_VSCROLL: {
        if (!multi) return 0;
        EditLines e = edit_lines(m.hwnd);
        int32_t top = edit_top(w, e);
        switch (m.wParam & 0xFFFF) {
        case SB_LINEUP: top--; break;
        case SB_LINEDOWN: top++; break;
        case SB_PAGEUP: top -= e.visible; break;
        case SB_PAGEDOWN: top += e.visible; break;
        case SB_THUMBTRACK:
        // The dragged position is the upper half of wParam, which limits it to 65535.
        case SB_THUMBPOSITION: top = (int32_t)(m.wParam >> 16); break;
        case SB_TOP: top = 0; break;
        // One past the last line is fine here and for VK_END, as edit_scroll_to cuts it back to
        // the last full page.
        case SB_BOTTOM: top = (int32_t)e.lines.size(); break;
        default: return 0;
        }
        edit_scroll_to(m.hwnd, top);
        return 0;
    }
    case WM_KEYDOWN: {
        if (multi) {
            EditLines e = edit_lines(m.hwnd);
            int32_t top = edit_top(w, e);
            switch (m.wParam) {
            case VK_UP: top--; break;
            case VK_DOWN: top++; break;
            case VK_PRIOR: top -= e.visible; break;
            case VK_NEXT: top += e.visible; break;
            case VK_HOME: top = 0; break;
            case VK_END: top = (int32_t)e.lines.size(); break;
            default: return 0;
            }
            edit_scroll_to(m.hwnd, top);
            return 0;
        }
        std::string t = text_of(m.hwnd);
        // The title may have been changed since the caret was last set, so it is brought back into
        // range before it is used as an index.
        w->caret = std::min(w->caret, t.size());
        switch (m.wParam) {
        case VK_LEFT:
            if (w->caret > 0) w->caret--;
            break;
        case VK_RIGHT:
            if (w->caret < t.size()) w->caret++;
            break;
        case VK_HOME: w->caret = 0; break;
        case VK_END: w->caret = t.size(); break;
        case VK_DELETE:
            // Removes the byte after the caret, which stays put. At the end of the text or in a
            // read-only edit nothing changes and the parent isn't told.
            if (!readonly && w->caret < t.size()) {
                t.erase(w->caret, 1);
                set_own_text(m.hwnd, t);
                edit_keep_caret_visible(m.hwnd, ui_Find(m.hwnd));
                ui_Invalidate(m.hwnd);
                notify_parent(m.hwnd, EN_CHANGE);
                return 0;
            }
            break;
        default: return 0;
        }
        edit_keep_caret_visible(m.hwnd, w);
        ui_Invalidate(m.hwnd);
        return 0;
    }
    case WM_CHAR: {
        if (multi || readonly) return 0;
        std::string t = text_of(m.hwnd);
        w->caret = std::min(w->caret, t.size());
        uint32_t c = m.wParam & 0xFF;
        // 8 is backspace: the caret steps back first, and the byte it then stands on is removed.
        // "abc" with the caret at 2 becomes "ac" with the caret at 1.
        if (c == 8) {
            if (w->caret == 0) return 0;
            t.erase(--w->caret, 1);
        } else if (c >= 32 && c != 127) {
            // The limit counts bytes and holds back typing only. A longer text set from outside
            // stays, and can be shortened but not added to.
            if (t.size() >= w->limit) return 0;
            t.insert(t.begin() + (ptrdiff_t)w->caret, (char)c);
            w->caret++;
        } else {
            return 0;
        }
        set_own_text(m.hwnd, t);
        // Looked up again, because the title change runs outside code and the old pointer is not
        // to be relied on after it.
        w = ui_Find(m.hwnd);
        if (!w) return 0;
        edit_keep_caret_visible(m.hwnd, w);
        ui_Invalidate(m.hwnd);
        notify_parent(m.hwnd, EN_CHANGE);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (!multi) {
            // A click puts the caret at the end of the text, wherever in the field it lands.
            w->caret = text_of(m.hwnd).size();
            ui_Invalidate(m.hwnd);
        }
        return 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Combo boxes (drop-down lists)

int32_t field_height(PlatHandle h) { return line_height(ctl_Font(h)) + 8; }

// An index out of range means no selection: -1 and an empty title. Selection and title are both
// set before the parent is told, so it sees the new state when it asks. CBN_SELCHANGE is sent only
// for a real change, and only when notify is true; plat_ComboSetCurSel passes false, so a
// program's own choice isn't reported.
void combo_set(PlatHandle h, int32_t sel, bool notify) {
    UiWin* w = ui_Find(h);
    if (!w) return;
    sel = (sel >= 0 && sel < (int32_t)w->items.size()) ? sel : -1;
    bool changed = sel != w->sel;
    w->sel = sel;
    set_own_text(h, sel >= 0 ? ui_Find(h)->items[(size_t)sel] : std::string());
    ui_Invalidate(h);
    if (changed && notify) notify_parent(h, CBN_SELCHANGE);
}

// Clears hover, so a caller that wants the marked item must read it before closing. The capture is
// given up only if this combo box still holds it.
void combo_close(PlatHandle h, UiWin* w) {
    w->dropped = false;
    w->hover = -1;
    if (ui().capture == h) ui().capture = 0;
    ui_Invalidate(h);
}

void paint_combo(PlatHandle h, PlatDC* dc) {
    UiWin* w = ui_Find(h);
    if (!w) return;
    int32_t cw, ch;
    client_size(h, &cw, &ch);
    bool enabled = plat_IsWindowEnabled(h);
    gdi_Fill(dc, 0, 0, cw, ch, enabled ? kWindow : kFace);
    gdi_Edge(dc, 0, 0, cw, ch, false, 2);
    int32_t bx = cw - 2 - kBarSize;
    gdi_Fill(dc, bx, 2, cw - 2, ch - 2, kFace);
    gdi_Edge(dc, bx, 2, cw - 2, ch - 2, !w->dropped, 2);
    int32_t ax = bx + kBarSize / 2, ay = ch / 2;
    // The arrow: four rows, each a pixel shorter on both sides, 7, 5, 3 and 1 pixels wide.
    for (int i = 0; i < 4; i++) gdi_Fill(dc, ax - 3 + i, ay - 1 + i, ax + 4 - i, ay + i, kDark);
    PlatFontId f = ctl_Font(h);
    int32_t lh = line_height(f);
    std::string t = w->sel >= 0 && w->sel < (int32_t)w->items.size() ? w->items[(size_t)w->sel] : std::string();
    bool focused = plat_GetFocus() == h && !w->dropped;
    if (focused) gdi_Fill(dc, 3, 3, bx - 1, ch - 3, kHighlight);
    gdi_TextLine(dc, f, 4, (ch - lh) / 2, t.data(), t.size(), focused ? kHighlightText : enabled ? kText : kGrayText);
}

// Opening marks the selected item and takes the capture, so that moves and clicks on the list,
// which lies outside the window, still arrive here. While the list is open the mouse and keys move
// only the hover mark; the selection changes on release over an item or on Return.
int32_t combo_proc(const PlatMsg& m) {
    UiWin* w = ui_Find(m.hwnd);
    if (!w) return 0;
    int32_t x = (int16_t)(m.lParam & 0xFFFF), y = (int16_t)((uint32_t)m.lParam >> 16);
    int32_t cw, ch;
    client_size(m.hwnd, &cw, &ch);
    int32_t lh = line_height(ctl_Font(m.hwnd));
    // The list: below the field, one line per item.
    auto item_at = [&](int32_t py) -> int32_t {
        int32_t lr[4], wr[4];
        if (!ctl_ComboListRect(m.hwnd, lr)) return -1;
        ui_ClientRectAbs(m.hwnd, wr);
        int32_t ay = wr[1] + py, ax = wr[0] + x;
        if (ax < lr[0] || ax >= lr[2] || ay < lr[1] + 1 || ay >= lr[3] - 1) return -1;
        int32_t i = (ay - lr[1] - 1) / lh;
        return i < (int32_t)w->items.size() ? i : -1;
    };
    switch (m.message) {
    case WM_LBUTTONDOWN:
        // With the list open, a press on the field or outside closes it. A press on an item does
        // nothing yet: WM_LBUTTONUP picks it. One can therefore click twice, or press on the
        // field, drag to an item and let go; letting go over the field leaves the list open.
        if (w->dropped) {
            if (item_at(y) < 0 && !(x >= 0 && y >= 0 && x < cw && y < ch)) combo_close(m.hwnd, w);
            else if (x >= 0 && y >= 0 && x < cw && y < ch) combo_close(m.hwnd, w);
            return 0;
        }
        w->dropped = true;
        w->hover = w->sel;
        ui().capture = m.hwnd;
        ui_Invalidate(m.hwnd);
        return 0;
    case WM_MOUSEMOVE:
        if (w->dropped) {
            int32_t i = item_at(y);
            // Leaving the list keeps the last mark, since -1 is not taken over.
            if (i >= 0 && i != w->hover) {
                w->hover = i;
                ui_Invalidate(m.hwnd);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (w->dropped) {
            int32_t i = item_at(y);
            if (i >= 0) {
                combo_close(m.hwnd, w);
                combo_set(m.hwnd, i, true);  // last: the parent may act on it
            }
        }
        return 0;
    case WM_SYSKEYDOWN:
    case WM_KEYDOWN: {
        bool alt_down = m.message == WM_SYSKEYDOWN && (m.wParam == VK_DOWN || m.wParam == VK_UP);
        if (alt_down || m.wParam == VK_F4) {
            if (w->dropped) combo_close(m.hwnd, w);
            else {
                w->dropped = true;
                w->hover = w->sel;
                ui().capture = m.hwnd;
                ui_Invalidate(m.hwnd);
            }
            return 0;
        }
        if (m.message != WM_KEYDOWN) return 0;
        if ((m.wParam == VK_RETURN || m.wParam == VK_ESCAPE) && w->dropped) {
            // Read before combo_close, which resets hover to -1. Escape closes too but drops the
            // pick, so the old selection stays.
            int32_t pick = w->hover;
            combo_close(m.hwnd, w);
            if (m.wParam == VK_RETURN && pick >= 0) combo_set(m.hwnd, pick, true);
            return 0;
        }
        int32_t n = (int32_t)w->items.size();
        if (n == 0) return 0;
        // Starts from the mark while open and from the selection while closed. With nothing chosen
        // (-1), both Up and Down lead to item 0. At either end the index stays, and combo_set then
        // sends no message.
        int32_t cur = w->dropped ? w->hover : w->sel;
        int32_t next = cur;
        if (m.wParam == VK_UP || m.wParam == VK_LEFT) next = std::max(0, cur - 1);
        else if (m.wParam == VK_DOWN || m.wParam == VK_RIGHT) next = std::min(n - 1, cur + 1);
        else if (m.wParam == VK_HOME) next = 0;
        else if (m.wParam == VK_END) next = n - 1;
        else return 0;
        if (w->dropped) {
            w->hover = next;
            ui_Invalidate(m.hwnd);
        } else {
            combo_set(m.hwnd, next, true);
        }
        return 0;
    }
    // An open list doesn't outlive the focus; it closes without changing the selection.
    case WM_KILLFOCUS:
        if (w->dropped) combo_close(m.hwnd, w);
        return 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Progress bars, animations, status bars

void paint_progress(PlatHandle h, PlatDC* dc) {
    UiWin* w = ui_Find(h);
    if (!w) return;
    int32_t cw, ch;
    client_size(h, &cw, &ch);
    gdi_Fill(dc, 0, 0, cw, ch, kFace);
    gdi_Fill(dc, 0, 0, cw, 1, kShadow);
    gdi_Fill(dc, 0, 0, 1, ch, kShadow);
    gdi_Fill(dc, 0, ch - 1, cw, ch, kLight);
    gdi_Fill(dc, cw - 1, 0, cw, ch, kLight);
    int32_t inner = cw - 4;
    // 64-bit, as the distance between two 32-bit limits, and its product with the width, may not
    // fit in 32 bits. An empty range stops on the next line, before the division.
    int64_t span = (int64_t)w->high - w->low;
    if (inner <= 0 || span <= 0) return;
    // For a range of 0 to 200, pos 50 and 100 pixels inside, 50 * 100 / 200 = 25 pixels are
    // filled.
    int32_t filled = (int32_t)(((int64_t)w->pos - w->low) * inner / span);
    // Blocks are two thirds as wide as they are high, with a gap of 2 between them. With 25 pixels
    // to fill and a block of 10, they cover 0 to 10, 12 to 22 and 24 to 25; the last one is cut at
    // the filled length.
    int32_t block = std::max(2, (ch - 4) * 2 / 3);
    for (int32_t x = 0; x < filled; x += block + 2)
        gdi_Fill(dc, 2 + x, 2, 2 + std::min(x + block, filled), ch - 2, kHighlight);
}

void paint_animate(PlatHandle h, PlatDC* dc) {
    UiWin* w = ui_Find(h);
    if (!w) return;
    int32_t cw, ch;
    client_size(h, &cw, &ch);
    gdi_Fill(dc, 0, 0, cw, ch, kFace);
    if (!w->clip || !w->clip->strip || w->clip->frame_width <= 0) return;
    // The frames stand side by side in one picture, so frame n starts at n times the frame width.
    plat_BitBlt(dc, 0, 0, std::min(cw, w->clip->frame_width), ch, *w->clip->strip, w->frame * w->clip->frame_width, 0,
                SRCCOPY);
}

// The frame a run ends on. A negative to, or one beyond the clip, means the clip's last frame:
// with 10 frames, -1 and 50 both give 9.
int32_t last_frame(const UiWin* w) {
    if (!w->clip || w->clip->frames <= 0) return 0;
    int32_t last = w->clip->frames - 1;
    return (w->to < 0 || w->to > last) ? last : w->to;
}

// Moves one frame on for each timer message. At the end of a run a negative repeat starts over
// without limit; a positive one counts the runs. With repeat = 2 the first end lowers it to 1 and
// jumps back to from, the second lowers it to 0 and stops on the last frame.
void animate_tick(PlatHandle h) {
    UiWin* w = ui_Find(h);
    // A tick that still arrives after plat_AnimateStop or plat_AnimateOpen changes nothing.
    if (!w || !w->playing) return;
    if (w->frame < last_frame(w)) {
        w->frame++;
    } else if (w->repeat < 0) {
        w->frame = w->from;
    } else if (--w->repeat > 0) {
        w->frame = w->from;
    } else {
        w->playing = false;
        plat_KillTimer(h, kAnimTimer);
    }
    ui_Invalidate(h);
}

void paint_status(PlatHandle h, PlatDC* dc) {
    UiWin* w = ui_Find(h);
    if (!w) return;
    int32_t cw, ch;
    client_size(h, &cw, &ch);
    gdi_Fill(dc, 0, 0, cw, ch, kFace);
    gdi_Fill(dc, 0, 0, cw, 1, kLight);
    PlatFontId f = ctl_Font(h);
    int32_t lh = line_height(f);
    int32_t left = 2;
    for (size_t i = 0; i < w->parts.size(); i++) {
        // Each part is stored as its right edge; a negative one reaches to the end of the bar. In
        // a bar 300 wide, {100, -1} gives 2 to 100 and 102 to 298.
        int32_t right = w->parts[i] < 0 ? cw - 2 : std::min(cw - 2, w->parts[i]);
        // A part that ends at or before the previous one is skipped, and left stays where it is
        // for the next.
        if (right <= left) continue;
        gdi_Fill(dc, left, 2, right, 3, kShadow);
        gdi_Fill(dc, left, 2, left + 1, ch - 1, kShadow);
        gdi_Fill(dc, left, ch - 2, right, ch - 1, kLight);
        gdi_Fill(dc, right - 1, 2, right, ch - 1, kLight);
        const std::string& t = i < w->part_text.size() ? w->part_text[i] : std::string();
        // A copy with a narrower clip keeps long text inside its part, while dc keeps the full
        // clip for the parts that follow. The clip is in the picture's coordinates, so dc->ox and
        // dc->oy are added to it, but not to the text position.
        PlatDC inner = *dc;
        int32_t c[4] = {dc->ox + left + 1, dc->oy + 3, dc->ox + right - 1, dc->oy + ch - 2};
        inner.clip[0] = std::max(inner.clip[0], c[0]);
        inner.clip[1] = std::max(inner.clip[1], c[1]);
        inner.clip[2] = std::min(inner.clip[2], c[2]);
        inner.clip[3] = std::min(inner.clip[3], c[3]);
        gdi_TabbedLine(&inner, f, left + 4, (ch - lh) / 2, t.data(), t.size(), kText);
        left = right + 2;
    }
}

void paint_control(PlatHandle h, UiKind k) {
    PlatDC* dc = plat_BeginPaint(h);
    // Without a drawing context there is nothing to end either, so plat_EndPaint is skipped.
    if (!dc) return;
    switch (k) {
    case UiKind::Static: paint_static(h, dc); break;
    case UiKind::Button: paint_button(h, dc); break;
    case UiKind::Edit: paint_edit(h, dc); break;
    case UiKind::Combo: paint_combo(h, dc); break;
    case UiKind::Progress: paint_progress(h, dc); break;
    case UiKind::Animate: paint_animate(h, dc); break;
    case UiKind::Status: paint_status(h, dc); break;
    case UiKind::ScrollBar: {
        // The bar is drawn in the picture's own coordinates.
        dc->ox = dc->oy = 0;
        ui_PaintBar(dc, h, SB_CTL);
        break;
    }
    default: break;
    }
    plat_EndPaint(h, dc);
}

// The check at the door of the typed calls: it gives nullptr for an unknown handle and also for a
// control of another kind, so a progress call on an edit fails instead of changing fields that
// mean nothing there.
UiWin* control(PlatHandle h, UiKind k) {
    UiWin* w = ui_Find(h);
    return (w && w->kind == k) ? w : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

void ctl_RegisterClasses() {
    for (const char* c : {PLAT_CLASS_STATIC, PLAT_CLASS_BUTTON, PLAT_CLASS_EDIT, PLAT_CLASS_SCROLLBAR,
                          PLAT_CLASS_COMBOBOX, PLAT_CLASS_PROGRESS, PLAT_CLASS_ANIMATE, PLAT_CLASS_STATUS})
        plat_RegisterClass(c, ctl_Proc);
}

// The way in for all messages to these controls. WM_CREATE works out the kind and stores it; every
// later message reads it from there. Painting, focus, timer and size are handled here for all
// kinds, and what remains goes to the button, edit or combo code. Other kinds ignore the rest.
int32_t ctl_Proc(const PlatMsg& m) {
    PlatHandle h = m.hwnd;
    if (m.message == WM_CREATE) {
        UiWin* w = ui_Win(h);
        if (!w) return 0;
        w->kind = kind_of_class(plat_GetClassName(h));
        if (w->kind == UiKind::ScrollBar) {
            w->bars[SB_CTL].shown = true;
            w->bars[SB_CTL].info.max = 100;
        } else if (w->kind == UiKind::Status) {
            // A new status bar has one part across its full width, which shows the text it was
            // created with.
            w->parts = {-1};
            w->part_text = {plat_GetWindowTitle(h)};
        } else if (w->kind == UiKind::Combo) {
            int32_t r[4];
            plat_GetWindowRect(h, r);
            // The height asked for at creation is replaced by that of the field. The list isn't
            // part of the window and is measured by ctl_ComboListRect.
            int32_t fh = field_height(h);
            if (r[3] - r[1] != fh) plat_MoveWindow(h, r[0], r[1], r[2] - r[0], fh);
        }
        return 0;
    }
    UiWin* w = ui_Find(h);
    if (!w) return plat_DefWindowProc(m);
    UiKind k = w->kind;
    switch (m.message) {
    case WM_PAINT: paint_control(h, k); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        ui_Invalidate(h);
        if (k == UiKind::Combo) return combo_proc(m);
        return 0;
    case WM_TIMER:
        if (k == UiKind::Animate && m.wParam == kAnimTimer) animate_tick(h);
        return 0;
    case WM_SIZE:
        // A new width wraps multi-line text differently, so the line count and the bar have to be
        // worked out again.
        if (k == UiKind::Edit) ctl_TextChanged(h);
        return 0;
    default: break;
    }
    switch (k) {
    case UiKind::Button:
        if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP || m.message == WM_MOUSEMOVE) return button_mouse(m);
        return 0;
    case UiKind::Edit: return edit_proc(m);
    case UiKind::Combo: return combo_proc(m);
    default: return 0;
    }
}

// The font belongs to the parent, so the controls in one window share it. Without one the common
// dialog font is used.
PlatFontId ctl_Font(PlatHandle hwnd) {
    UiWin* p = ui_Find(plat_GetParent(hwnd));
    return (p && p->font) ? p->font : plat_DialogFont();
}

// For multi-line text only the bar is brought up to date. For a single line the caret goes to the
// end and the view is worked out from the left again, unless the edit is changing its own text.
void ctl_TextChanged(PlatHandle hwnd) {
    UiWin* w = ui_Find(hwnd);
    if (!w || w->kind != UiKind::Edit) return;
    if (is_multiline(hwnd)) {
        edit_update_bar(hwnd);
        return;
    }
    if (g_setting_text) return;
    w->caret = text_of(hwnd).size();
    w->scroll_x = 0;
    edit_keep_caret_visible(hwnd, w);
}

// Carries out a click: switches the check mark or radio group first, then tells the parent, so its
// handler already finds the new state. The message comes last because the parent may destroy the
// button.
void ctl_ButtonClicked(PlatHandle hwnd) {
    UiWin* w = ui_Find(hwnd);
    if (!w || w->kind != UiKind::Button) return;
    uint32_t type = button_type(hwnd);
    if (type == BS_GROUPBOX) return;
    if (type == BS_AUTOCHECKBOX) {
        w->checked = !w->checked;
        ui_Invalidate(hwnd);
    } else if (type == BS_AUTORADIOBUTTON) {
        // Checks this one and clears the rest of its group.
        PlatHandle dlg = plat_GetParent(hwnd);
        std::vector<PlatHandle> kids = plat_GetChildren(dlg);
        // A group runs from a control with WS_GROUP up to the next one that has it. For the
        // children A (WS_GROUP), B, C and D (WS_GROUP), a click on C walks back from 2 to 0, then
        // goes through A, B and C and stops at D. If the button isn't among the children, at
        // equals their number and neither loop runs.
        size_t at = std::find(kids.begin(), kids.end(), hwnd) - kids.begin();
        size_t start = at;
        while (start > 0 && start < kids.size() && !(plat_GetWindowStyle(kids[start]) & WS_GROUP)) start--;
        for (size_t i = start; i < kids.size(); i++) {
            if (i > start && (plat_GetWindowStyle(kids[i]) & WS_GROUP)) break;
            UiWin* r = ui_Find(kids[i]);
            // Other kinds of control may stand inside the group; they are passed over and don't
            // end it.
            if (r && r->kind == UiKind::Button && button_type(kids[i]) == BS_AUTORADIOBUTTON) {
                r->checked = kids[i] == hwnd;
                ui_Invalidate(kids[i]);
            }
        }
    }
    notify_parent(hwnd, BN_CLICKED);
}

bool ctl_IsPushButton(PlatHandle hwnd) {
    return control(hwnd, UiKind::Button) && button_type(hwnd) <= BS_DEFPUSHBUTTON;
}
bool ctl_IsDefaultButton(PlatHandle hwnd) {
    return control(hwnd, UiKind::Button) && button_type(hwnd) == BS_DEFPUSHBUTTON;
}
bool ctl_IsRadio(PlatHandle hwnd) {
    return control(hwnd, UiKind::Button) && (button_type(hwnd) == BS_AUTORADIOBUTTON || button_type(hwnd) == 4);
}
bool ctl_TakesFocus(PlatHandle hwnd) {
    UiWin* w = ui_Find(hwnd);
    if (!w) return false;
    if (w->kind == UiKind::Button) return button_type(hwnd) != BS_GROUPBOX;
    return w->kind == UiKind::Edit || w->kind == UiKind::Combo;
}

// The open list's rectangle, or false when it is closed; drawing and hit testing both use it, so
// they agree on where the rows are. It hangs directly below the field and is as wide.
bool ctl_ComboListRect(PlatHandle hwnd, int32_t out[4]) {
    UiWin* w = control(hwnd, UiKind::Combo);
    if (!w || !w->dropped) return false;
    int32_t wr[4];
    ui_WindowRectAbs(hwnd, wr);
    int32_t lh = line_height(ctl_Font(hwnd));
    int32_t n = std::max<int32_t>(1, (int32_t)w->items.size());
    PlatHandle top = plat_GetTopLevel(hwnd);
    int32_t cr[4];
    plat_GetClientRect(top, cr);
    int32_t below = cr[3] - wr[3];
    // As many rows as there are items, but no more than fit above the bottom of the top-level
    // window, and at least one. With 10 items, lines of 13 and 80 pixels below, (80 - 2) / 13 = 6
    // rows; the 2 is for the frame.
    int32_t rows = std::max<int32_t>(1, std::min<int32_t>(n, std::max<int32_t>(1, (below - 2) / lh)));
    out[0] = wr[0];
    out[1] = wr[3];
    out[2] = wr[2];
    out[3] = wr[3] + rows * lh + 2;
    return true;
}

void ctl_PaintComboList(PlatDC* dc, PlatHandle hwnd) {
    UiWin* w = control(hwnd, UiKind::Combo);
    int32_t r[4];
    if (!w || !ctl_ComboListRect(hwnd, r)) return;
    PlatFontId f = ctl_Font(hwnd);
    int32_t lh = line_height(f);
    gdi_Fill(dc, r[0], r[1], r[2], r[3], kWindow);
    gdi_Frame(dc, r[0], r[1], r[2], r[3], kDark);
    // The clip keeps text and highlight off the frame. The list rectangle goes in without adding
    // dc->ox and dc->oy, so dc must come with its origin at 0, 0, unlike in paint_status.
    PlatDC inner = *dc;
    inner.clip[0] = std::max(inner.clip[0], r[0] + 1);
    inner.clip[1] = std::max(inner.clip[1], r[1] + 1);
    inner.clip[2] = std::min(inner.clip[2], r[2] - 1);
    inner.clip[3] = std::min(inner.clip[3], r[3] - 1);
    for (size_t i = 0; i < w->items.size(); i++) {
        int32_t y = r[1] + 1 + (int32_t)i * lh;
        if (y >= r[3] - 1) break;
        bool hot = (int32_t)i == w->hover;
        if (hot) gdi_Fill(&inner, r[0] + 1, y, r[2] - 1, y + lh, kHighlight);
        gdi_TextLine(&inner, f, r[0] + 3, y, w->items[i].data(), w->items[i].size(), hot ? kHighlightText : kText);
    }
}

// ---------------------------------------------------------------------------
// Public: control calls

bool plat_SetPicture(PlatHandle ctl, const PlatBitmap* bmp) {
    if (plat_DeferToMainThread([=] { plat_SetPicture(ctl, bmp); })) return true;
    UiWin* w = control(ctl, UiKind::Static);
    if (!w) return false;
    w->picture = bmp;
    ui_Invalidate(ctl);
    return true;
}

bool plat_ProgressSetRange(PlatHandle ctl, int32_t low, int32_t high) {
    if (plat_DeferToMainThread([=] { plat_ProgressSetRange(ctl, low, high); })) return true;
    UiWin* w = control(ctl, UiKind::Progress);
    // A reversed range is refused, since std::clamp needs low <= high. Equal limits are allowed,
    // and the bar then shows nothing filled.
    if (!w || high < low) return false;
    w->low = low;
    w->high = high;
    w->pos = std::clamp(w->pos, low, high);
    ui_Invalidate(ctl);
    return true;
}

bool plat_ProgressSetStep(PlatHandle ctl, int32_t step) {
    if (plat_DeferToMainThread([=] { plat_ProgressSetStep(ctl, step); })) return true;
    UiWin* w = control(ctl, UiKind::Progress);
    if (!w) return false;
    w->step = step;
    return true;
}

bool plat_ProgressSetPos(PlatHandle ctl, int32_t pos) {
    if (plat_DeferToMainThread([=] { plat_ProgressSetPos(ctl, pos); })) return true;
    UiWin* w = control(ctl, UiKind::Progress);
    if (!w) return false;
    w->pos = std::clamp(pos, w->low, w->high);
    ui_Invalidate(ctl);
    return true;
}

bool plat_ProgressStepIt(PlatHandle ctl) {
    if (plat_DeferToMainThread([=] { plat_ProgressStepIt(ctl); })) return true;
    UiWin* w = control(ctl, UiKind::Progress);
    if (!w) return false;
    // Past the end it starts again from the beginning.
    int64_t next = (int64_t)w->pos + w->step;
    // What goes past the end is carried over to the start: 0 to 100 at 95 with a step of 10 gives
    // 105, then 0 + 5 % 100 = 5. Reaching the end exactly stays there. The max keeps the divisor
    // from being 0 when both limits are equal.
    w->pos = next > w->high ? w->low + (int32_t)((next - w->high) % std::max<int64_t>(1, (int64_t)w->high - w->low))
                            : (int32_t)next;
    w->pos = std::clamp(w->pos, w->low, w->high);
    ui_Invalidate(ctl);
    return true;
}

int32_t plat_ProgressGetPos(PlatHandle ctl) {
    UiWin* w = control(ctl, UiKind::Progress);
    return w ? w->pos : 0;
}

bool plat_AnimateOpen(PlatHandle ctl, const PlatClip* clip) {
    if (plat_DeferToMainThread([=] { plat_AnimateOpen(ctl, clip); })) return true;
    UiWin* w = control(ctl, UiKind::Animate);
    if (!w) return false;
    // The old run ends before the clip is replaced, so no frame number from it is used with the
    // new one.
    plat_KillTimer(ctl, kAnimTimer);
    w->playing = false;
    w->frame = 0;
    // An incomplete clip is treated like none: the control goes blank and the call returns false.
    // Passing null on purpose clears it and returns true. The clip is kept by pointer and must
    // outlive its use here.
    w->clip = (clip && clip->strip && clip->frames > 0 && clip->frame_width > 0) ? clip : nullptr;
    ui_Invalidate(ctl);
    return clip == nullptr || w->clip != nullptr;
}

bool plat_AnimatePlay(PlatHandle ctl, int32_t from, int32_t to, int32_t repeat) {
    if (plat_DeferToMainThread([=] { plat_AnimatePlay(ctl, from, to, repeat); })) return true;
    UiWin* w = control(ctl, UiKind::Animate);
    // Zero runs are refused, as animate_tick would lower the count and still show one.
    if (!w || !w->clip || repeat == 0) return false;
    w->from = std::clamp(from, 0, w->clip->frames - 1);
    // Stored as given, even when negative or too large; last_frame brings it into range at each
    // tick.
    w->to = to;
    w->repeat = repeat;
    w->frame = w->from;
    w->playing = true;
    ui_Invalidate(ctl);
    // A period of 0 is raised to 1 millisecond. The first frame is shown at once and stays for one
    // period, since the timer only moves on from it.
    return plat_SetTimer(ctl, kAnimTimer, std::max<uint32_t>(1, w->clip->period_ms));
}

bool plat_AnimateStop(PlatHandle ctl) {
    if (plat_DeferToMainThread([=] { plat_AnimateStop(ctl); })) return true;
    UiWin* w = control(ctl, UiKind::Animate);
    if (!w) return false;
    // The frame stays where it is, so the picture freezes and doesn't go back to the start.
    w->playing = false;
    plat_KillTimer(ctl, kAnimTimer);
    return true;
}

int32_t plat_AnimateFrame(PlatHandle ctl) {
    UiWin* w = control(ctl, UiKind::Animate);
    return w ? w->frame : 0;
}

bool plat_AnimatePlaying(PlatHandle ctl) {
    UiWin* w = control(ctl, UiKind::Animate);
    return w && w->playing;
}

// Puts the bar along the bottom of the parent, one text line plus 8 pixels high. It doesn't follow
// later size changes by itself; plat_StatusResize has to be called for that.
PlatHandle plat_CreateStatusBar(PlatHandle parent, const char* text, uint32_t id) {
    int32_t cr[4];
    plat_GetClientRect(parent, cr);
    int32_t h = line_height(plat_DialogFont()) + 8;
    PlatHandle s = plat_CreateChildWindow(PLAT_CLASS_STATUS, text ? text : "", WS_VISIBLE, 0, cr[3] - h, cr[2], h, parent, id);
    return s;
}

void plat_StatusResize(PlatHandle ctl) {
    if (!control(ctl, UiKind::Status)) return;
    int32_t cr[4], r[4];
    plat_GetClientRect(plat_GetParent(ctl), cr);
    plat_GetWindowRect(ctl, r);
    int32_t h = r[3] - r[1];
    plat_MoveWindow(ctl, 0, cr[3] - h, cr[2], h);
}

bool plat_StatusSetParts(PlatHandle ctl, const int32_t* right_edges, size_t count) {
    UiWin* w = control(ctl, UiKind::Status);
    // The edges should rise from left to right, because paint_status leaves out a part that
    // doesn't end beyond the one before.
    if (!w || !right_edges || count == 0 || count > 256) return false;
    w->parts.assign(right_edges, right_edges + count);
    // Keeps both lists equally long. Texts of parts that remain are kept, and new parts start
    // empty.
    w->part_text.resize(count);
    ui_Invalidate(ctl);
    return true;
}

bool plat_StatusSetText(PlatHandle ctl, size_t part, const char* text) {
    if (!plat_OnMainThread()) {
        // The text is copied before the call moves to the main thread, as the caller's pointer may
        // be gone by the time it runs there.
        std::string t = text ? text : "";
        plat_RunOnMainThread([=] { plat_StatusSetText(ctl, part, t.c_str()); });
        return true;
    }
    UiWin* w = control(ctl, UiKind::Status);
    if (!w || part >= w->part_text.size()) return false;
    w->part_text[part] = text ? text : "";
    // The first part is also the window's title, matching WM_CREATE, which fills part 0 from it.
    if (part == 0) plat_SetWindowTitle(ctl, w->part_text[0].c_str());
    ui_Invalidate(ctl);
    return true;
}

std::string plat_StatusGetText(PlatHandle ctl, size_t part) {
    UiWin* w = control(ctl, UiKind::Status);
    return (w && part < w->part_text.size()) ? w->part_text[part] : std::string();
}

bool plat_EditSetLimit(PlatHandle ctl, uint32_t max_chars) {
    UiWin* w = control(ctl, UiKind::Edit);
    if (!w) return false;
    // 0 stands for the default of 30000 bytes. A text already longer isn't cut.
    w->limit = max_chars ? max_chars : 30000;
    return true;
}

int32_t plat_EditFirstVisibleLine(PlatHandle ctl) {
    UiWin* w = control(ctl, UiKind::Edit);
    if (!w || !is_multiline(ctl)) return 0;
    // Works from a fresh layout, so the answer holds even if the stored position is now beyond the
    // text.
    return edit_top(w, edit_lines(ctl));
}

int32_t plat_EditLineCount(PlatHandle ctl) {
    if (!control(ctl, UiKind::Edit)) return 0;
    if (!is_multiline(ctl)) return 1;
    // Counts lines as wrapped at the present width, so the number can change when the edit is
    // resized.
    return (int32_t)edit_lines(ctl).lines.size();
}

// Returns the new item's index, or -1 for a wrong control or a full list of 32767 items. The
// selection stays as it is, even for the first item.
int32_t plat_ComboAddString(PlatHandle ctl, const char* text) {
    UiWin* w = control(ctl, UiKind::Combo);
    if (!w || w->items.size() >= 0x7FFF) return -1;
    w->items.push_back(text ? text : "");
    ui_Invalidate(ctl);
    return (int32_t)w->items.size() - 1;
}

bool plat_ComboSetCurSel(PlatHandle ctl, int32_t index) {
    UiWin* w = control(ctl, UiKind::Combo);
    // -1 is allowed and clears the selection. Other bad indexes are refused here, so combo_set
    // doesn't quietly turn them into -1.
    if (!w || index < -1 || index >= (int32_t)w->items.size()) return false;
    combo_set(ctl, index, false);
    return true;
}

int32_t plat_ComboGetCurSel(PlatHandle ctl) {
    UiWin* w = control(ctl, UiKind::Combo);
    return w ? w->sel : -1;
}

int32_t plat_ComboCount(PlatHandle ctl) {
    UiWin* w = control(ctl, UiKind::Combo);
    return w ? (int32_t)w->items.size() : 0;
}

std::string plat_ComboGetItemText(PlatHandle ctl, int32_t index) {
    UiWin* w = control(ctl, UiKind::Combo);
    return (w && index >= 0 && index < (int32_t)w->items.size()) ? w->items[(size_t)index] : std::string();
}
