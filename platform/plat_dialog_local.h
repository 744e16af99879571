// Private declarations of the dialog layer: the drawing context, the
// pictures of top-level windows, the per-window records of controls and
// scroll bars, and what the drawing, control and dialog files call of
// each other.
#pragma once

#include "plat_display.h"
#include "plat_local.h"
#include "platform/plat_dialog.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Drawing (plat_gdi.cpp)

struct PlatDC {
    uint32_t* px = nullptr;  // 0x00RRGGBB
    int stride = 0;          // pixels per row
    int target_w = 0, target_h = 0;
    int ox = 0, oy = 0;      // where the area's 0, 0 lies in the target
    int clip[4] = {0, 0, 0, 0};  // in target pixels
    uint32_t text = 0;       // 0x00RRGGBB
    uint32_t bk = 0xFFFFFF;
    int32_t bk_mode = PLAT_OPAQUE;
    PlatFontId font = 0;
    PlatHandle hwnd = 0;
};

inline uint32_t gdi_FromColorref(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Makes a context over a buffer (area origin ox, oy; clip in target pixels).
void gdi_InitDC(PlatDC* dc, uint32_t* px, int stride, int w, int h, int ox, int oy, const int32_t clip[4]);
// Area-relative drawing in 0x00RRGGBB colours.
void gdi_Fill(PlatDC* dc, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t rgb);
void gdi_Pixel(PlatDC* dc, int32_t x, int32_t y, uint32_t rgb);
void gdi_Frame(PlatDC* dc, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t rgb);
// A 3-D edge: raised (light top-left) or sunken (dark top-left), 1 or 2 pixels.
void gdi_Edge(PlatDC* dc, int32_t l, int32_t t, int32_t r, int32_t b, bool raised, int thickness);
// Text of one line at x, y (cell top), in colour rgb, without background.
void gdi_TextLine(PlatDC* dc, PlatFontId font, int32_t x, int32_t y, const char* text, size_t len, uint32_t rgb);
// Width of one line of text (no tab stops: a tab is 8 average widths).
int32_t gdi_LineWidth(PlatFontId font, const char* text, size_t len);
// Lines of a text laid out to a width (wrap: break between words), with
// tabs to stops of 8 average widths when tabs is set. Each line is a
// range of the text.
struct GdiLine {
    size_t start = 0, len = 0;
};
std::vector<GdiLine> gdi_LayOut(PlatFontId font, const char* text, size_t len, int32_t width, bool wrap,
                                bool single_line);
// Width of a line with tab stops expanded.
int32_t gdi_TabbedWidth(PlatFontId font, const char* text, size_t len);
void gdi_TabbedLine(PlatDC* dc, PlatFontId font, int32_t x, int32_t y, const char* text, size_t len, uint32_t rgb);
// A compressed PNG of a 0x00RRGGBB picture.
std::vector<uint8_t> gdi_EncodePng(const uint32_t* px, int width, int height);

// The classic palette of controls.
constexpr uint32_t kFace = 0xC0C0C0;
constexpr uint32_t kLight = 0xFFFFFF;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kDark = 0x000000;
constexpr uint32_t kWindow = 0xFFFFFF;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kGrayText = 0x808080;
constexpr uint32_t kHighlight = 0x000080;
constexpr uint32_t kHighlightText = 0xFFFFFF;
constexpr int kBarSize = 16;  // scroll bar thickness

// ---------------------------------------------------------------------------
// Window records (plat_dialog.cpp)

enum class UiKind { None, Dialog, Static, Button, Edit, ScrollBar, Combo, Progress, Animate, Status };

struct UiBar {
    PlatScrollInfo info;
    bool shown = false;
};

struct UiWin {
    UiKind kind = UiKind::None;
    UiBar bars[3];  // SB_HORZ, SB_VERT, SB_CTL
    // button
    bool checked = false;
    bool pressed = false;
    // static picture
    const PlatBitmap* picture = nullptr;
    // progress bar
    int32_t low = 0, high = 100, pos = 0, step = 10;
    // animation
    const PlatClip* clip = nullptr;
    int32_t frame = 0, from = 0, to = -1, repeat = 0;
    bool playing = false;
    // status bar
    std::vector<int32_t> parts;
    std::vector<std::string> part_text;
    // edit
    uint32_t limit = 30000;
    size_t caret = 0;
    int32_t scroll_x = 0;
    // combo box
    std::vector<std::string> items;
    int32_t sel = -1;
    bool dropped = false;
    int32_t hover = -1;
    // dialog
    PlatDlgProc dlg_proc = nullptr;
    uintptr_t param = 0;
    bool modal = false;
    bool ended = false;
    int32_t result = 0;
    PlatFontId font = 0;
    // scroll bar being pressed: which bar, which part, the thumb's grip
    int32_t press_bar = -1;
    int32_t press_part = -1;
    int32_t grip = 0;
};

// Top-level windows that this layer paints.
struct UiSurface {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    bool dirty = true;
};

struct UiTimer {
    PlatHandle hwnd = 0;
    uint32_t id = 0;
    uint32_t platform_timer = 0;
    std::atomic<bool> waiting{false};
};

struct UiState {
    std::map<PlatHandle, UiWin> wins;
    std::map<PlatHandle, UiSurface> surfaces;
    std::map<std::pair<PlatHandle, uint32_t>, std::unique_ptr<UiTimer>> timers;
    PlatHandle focus = 0;
    PlatHandle active = 0;
    PlatHandle capture = 0;
    std::vector<PlatScriptEvent> presses;  // waiting for their control
    std::mutex answer_lock;
    std::deque<int32_t> answers;
    PlatCursor cursor = PlatCursor::Arrow;
    uint32_t last_input_ms = 0;   // last mouse or key message, or dialog opened
    std::vector<PlatHandle> doomed;  // modeless dialogs ended, destroyed at the next pump
    bool painting = false;
    bool shift = false;  // Shift held, as the key messages routed here tell
};
UiState& ui();

// The record of a window (made when missing); null for no window.
UiWin* ui_Win(PlatHandle hwnd);
UiWin* ui_Find(PlatHandle hwnd);
// Geometry in the top-level window's picture: the window's outer rectangle
// and its client area, both absolute.
void ui_WindowRectAbs(PlatHandle hwnd, int32_t out[4]);
void ui_ClientRectAbs(PlatHandle hwnd, int32_t out[4]);
int32_t ui_BorderOf(PlatHandle hwnd);
void ui_Invalidate(PlatHandle hwnd);
// Makes a top-level window one this layer paints.
UiSurface* ui_Surface(PlatHandle top);

// Scroll bars (plat_dialog.cpp): geometry of a bar in absolute pixels, its
// painting, and its press/drag handling.
bool ui_BarRect(PlatHandle hwnd, int32_t bar, int32_t out[4]);
void ui_PaintBar(PlatDC* dc, PlatHandle hwnd, int32_t bar);
// A mouse message on a bar: true when it took it.
bool ui_BarMouse(PlatHandle hwnd, int32_t bar, uint32_t message, int32_t ax, int32_t ay);

// Controls (plat_controls.cpp)
void ctl_RegisterClasses();
int32_t ctl_Proc(const PlatMsg& m);
// The text of a control's window, and its font.
PlatFontId ctl_Font(PlatHandle hwnd);
void ctl_TextChanged(PlatHandle hwnd);
// Clicks a button as the user would: checks an automatic check box or radio
// button and tells the parent.
void ctl_ButtonClicked(PlatHandle hwnd);
bool ctl_IsPushButton(PlatHandle hwnd);
bool ctl_IsDefaultButton(PlatHandle hwnd);
bool ctl_IsRadio(PlatHandle hwnd);
bool ctl_TakesFocus(PlatHandle hwnd);
// A combo box's open list (absolute), when open.
bool ctl_ComboListRect(PlatHandle hwnd, int32_t out[4]);
void ctl_PaintComboList(PlatDC* dc, PlatHandle hwnd);
