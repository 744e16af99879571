// Dialogs, controls and drawing for the companion programs (the update
// wizard and the lobby browser): child windows inside top-level windows,
// dialogs built from templates in dialog units, the standard and common
// controls they hold, bitmaps with palettes, fonts and text metrics,
// window timers, scroll bars, cursors and message boxes with buttons.
//
// Everything is drawn by this layer into a 32-bit picture per top-level
// window: the sdl backend shows it in the window, the headless backend
// keeps it in memory (plat_GetWindowFrame). Text is DejaVu through
// FreeType ("Times New Roman" is the serif face, "Courier" the mono face,
// every other face the sans face); texts are 8-bit Windows code page 1252.
//
// Threads: windows belong to the thread that started the platform (the
// main thread). The calls marked "any thread" may be made from another
// thread: they are carried out by the main thread at its next message
// pump, in the order they were made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Messages, notifications and identifiers

enum : uint32_t {
    WM_SETTEXT = 0x000C,
    WM_INITDIALOG = 0x0110,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
};

// Notification codes in the high word of WM_COMMAND's wParam (the control's
// id in the low word, its handle in lParam).
enum : uint32_t { BN_CLICKED = 0, CBN_SELCHANGE = 1, EN_CHANGE = 0x0300 };

// Dialog results and the ids of the usual buttons.
enum : int32_t { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// WM_SIZE wParam.
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1 };

// Window, control and dialog styles (one set, so that they combine).
enum : uint32_t {
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_BORDER = 0x00800000,
    WS_VSCROLL = 0x00200000,
    WS_HSCROLL = 0x00100000,
    WS_GROUP = 0x00020000,
    WS_TABSTOP = 0x00010000,
    // the low 16 bits: each class reads its own
    SS_LEFT = 0x0000,
    SS_CENTER = 0x0001,
    SS_RIGHT = 0x0002,
    SS_BITMAP = 0x000E,   // a picture (plat_SetPicture)
    SS_SUNKEN = 0x1000,
    BS_PUSHBUTTON = 0x0000,
    BS_DEFPUSHBUTTON = 0x0001,
    BS_AUTOCHECKBOX = 0x0003,
    BS_GROUPBOX = 0x0007,
    BS_AUTORADIOBUTTON = 0x0009,
    ES_MULTILINE = 0x0004,
    ES_PASSWORD = 0x0020,
    ES_AUTOHSCROLL = 0x0080,
    ES_READONLY = 0x0800,
    SBS_HORZ = 0x0000,
    SBS_VERT = 0x0001,
    CBS_DROPDOWNLIST = 0x0003,
    // dialog templates
    DS_SETFOREGROUND = 0x0200,
    DS_CENTER = 0x0800,
};

// The classes of the built-in controls (class names for templates and
// plat_CreateChildWindow).
#define PLAT_CLASS_STATIC "STATIC"          // text, or a picture with SS_BITMAP
#define PLAT_CLASS_BUTTON "BUTTON"          // push button, check box, radio button, group box
#define PLAT_CLASS_EDIT "EDIT"              // single-line, or multi-line (read-only) with ES_MULTILINE
#define PLAT_CLASS_SCROLLBAR "SCROLLBAR"
#define PLAT_CLASS_COMBOBOX "COMBOBOX"      // drop-down list
#define PLAT_CLASS_PROGRESS "PROGRESS"      // progress bar
#define PLAT_CLASS_ANIMATE "ANIMATE"        // animation clip
#define PLAT_CLASS_STATUS "STATUS"          // status bar

// Scroll bars: which, and the codes in the low word of WM_HSCROLL /
// WM_VSCROLL (the position in the high word for the thumb codes; lParam is
// the scroll bar control, or 0 for a window's own bar).
enum : int32_t { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2 };
enum : uint32_t {
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// Message box types and icons.
enum : uint32_t {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_YESNO = 0x0004,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONWARNING = 0x0030,
    MB_ICONEXCLAMATION = 0x0030,
    MB_ICONINFORMATION = 0x0040,
    MB_DEFBUTTON2 = 0x0100,
    MB_SETFOREGROUND = 0x00010000,
    MB_TOPMOST = 0x00040000,
};

// System metrics.
enum : int32_t { SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3 };

// Colours in the order the programs write them: red in the low byte.
constexpr uint32_t plat_RGB(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }

// ---------------------------------------------------------------------------
// Child windows

// A child window of a registered class (or a built-in control class) at
// x, y in the parent's client area. WS_VISIBLE shows it; WS_VSCROLL and
// WS_HSCROLL give it its own scroll bars (hidden until their range is set);
// WS_BORDER a sunken edge. The procedure gets WM_CREATE first. 0 on failure.
PlatHandle plat_CreateChildWindow(const char* class_name, const char* text, uint32_t style, int x, int y, int w,
                                  int h, PlatHandle parent, uint32_t id);
PlatHandle plat_GetParent(PlatHandle hwnd);
// The top-level window a window is in (itself for a top-level window).
PlatHandle plat_GetTopLevel(PlatHandle hwnd);
uint32_t plat_GetDlgCtrlID(PlatHandle hwnd);
uint32_t plat_GetWindowStyle(PlatHandle hwnd);
// The client area {0, 0, width, height}: the window less its border and
// shown scroll bars.
void plat_GetClientRect(PlatHandle hwnd, int32_t rect[4]);
// Replaces a window's procedure (returns the old one for plat_CallWindowProc).
PlatWndProc plat_SetWindowProc(PlatHandle hwnd, PlatWndProc proc);
int32_t plat_CallWindowProc(PlatWndProc proc, const PlatMsg& msg);
// Any thread.
bool plat_EnableWindow(PlatHandle hwnd, bool enable);
bool plat_IsWindowEnabled(PlatHandle hwnd);
bool plat_IsWindowVisible(PlatHandle hwnd);
// Keyboard focus: key messages to a top-level window go to its focus window.
PlatHandle plat_SetFocus(PlatHandle hwnd);
PlatHandle plat_GetFocus();
// The active top-level window: scripted keys, characters and mouse events
// go to it. A dialog becomes active when it opens.
void plat_SetForegroundWindow(PlatHandle hwnd);
PlatHandle plat_GetActiveWindow();
// Marks a window to be painted again at the next pump; plat_UpdateWindow
// paints its top-level window at once.
void plat_InvalidateRect(PlatHandle hwnd);
void plat_UpdateWindow(PlatHandle hwnd);
// Moves the content of a window's client area by dx, dy (it is painted again).
void plat_ScrollWindow(PlatHandle hwnd, int32_t dx, int32_t dy);
int32_t plat_GetSystemMetric(int32_t which);
// plat_MoveWindow (plat_display.h) also moves a child window within its
// parent; a new size sends WM_SIZE (SIZE_RESTORED, width | height << 16).
// plat_SetWindowTitle sets a control's text (any thread, through
// plat_SetDlgItemText); plat_ShowWindow shows or hides a child window.

// ---------------------------------------------------------------------------
// Timers: WM_TIMER (wParam = id) to the window every ms milliseconds; at
// most one waits in the queue per timer. Setting an id again restarts it.
bool plat_SetTimer(PlatHandle hwnd, uint32_t id, uint32_t ms);
bool plat_KillTimer(PlatHandle hwnd, uint32_t id);

// ---------------------------------------------------------------------------
// Cursors
enum class PlatCursor { Arrow, Wait, Hand };
void plat_SetCursor(PlatCursor cursor);
PlatCursor plat_GetCursor();

// ---------------------------------------------------------------------------
// Bitmaps, fonts and drawing

// A device-independent picture, rows top-down: 8 bits per pixel through a
// palette, or 32 (0x00RRGGBB per pixel).
struct PlatBitmap {
    int width = 0;
    int height = 0;
    int bits = 8;                  // 8 or 32
    std::vector<uint8_t> index;    // bits 8: width * height palette indices
    std::vector<uint32_t> rgb;     // bits 32: width * height colours 0x00RRGGBB
    uint32_t palette[256] = {};    // bits 8: 0x00RRGGBB
};
// An 8-bit picture with a palette of 768 bytes of RGB (null: grey ramp).
PlatBitmap plat_MakeBitmap8(int width, int height, const uint8_t* pixels, const uint8_t* palette_rgb);
PlatBitmap plat_MakeBitmap32(int width, int height);
// The colour of a pixel as 0x00RRGGBB (0 outside the picture).
uint32_t plat_BitmapPixel(const PlatBitmap& bmp, int x, int y);

using PlatFontId = uint32_t;
// A font by face, pixel height and style (cached: the same arguments give
// the same font). height < 0: the character height |height| in pixels;
// height > 0: the cell height. weight 700 and above is bold. 0 on failure.
PlatFontId plat_CreateFont(const char* face, int32_t height, int32_t weight, bool italic, bool underline,
                           bool strike_out);
// The font controls and dialogs use (8 points at 96 dots per inch).
PlatFontId plat_DialogFont();
struct PlatTextMetrics {
    int32_t height = 0;  // ascent + descent
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internal_leading = 0;
    int32_t external_leading = 0;
    int32_t ave_char_width = 0;
    int32_t max_char_width = 0;
};
bool plat_GetTextMetrics(PlatFontId font, PlatTextMetrics* out);
// Width and height of a string in a font (tabs as 8 average widths).
void plat_GetTextExtent(PlatFontId font, const char* text, size_t len, int32_t* cx, int32_t* cy);

// A drawing context: a window's client area (clipped to it) or a bitmap.
struct PlatDC;
enum : int32_t { PLAT_TRANSPARENT = 1, PLAT_OPAQUE = 2 };
// Raster operations of plat_BitBlt.
enum : uint32_t { SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6 };
// DrawText flags.
enum : uint32_t {
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_SINGLELINE = 0x0020,
    DT_WORDBREAK = 0x0010,
    DT_EXPANDTABS = 0x0040,
};

// In a window procedure's WM_PAINT: the window's client area.
PlatDC* plat_BeginPaint(PlatHandle hwnd);
void plat_EndPaint(PlatHandle hwnd, PlatDC* dc);
// Drawing outside WM_PAINT (shown at the next pump), and text metrics.
PlatDC* plat_GetDC(PlatHandle hwnd);
void plat_ReleaseDC(PlatHandle hwnd, PlatDC* dc);
// Drawing into a 32-bit bitmap.
PlatDC* plat_CreateBitmapDC(PlatBitmap* target);
void plat_DeleteDC(PlatDC* dc);

void plat_SelectFont(PlatDC* dc, PlatFontId font);
void plat_SetTextColor(PlatDC* dc, uint32_t colorref);
void plat_SetBkColor(PlatDC* dc, uint32_t colorref);
void plat_SetBkMode(PlatDC* dc, int32_t mode);
// rect {left, top, right, bottom}, right and bottom excluded.
void plat_FillRect(PlatDC* dc, const int32_t rect[4], uint32_t colorref);
void plat_FrameRect(PlatDC* dc, const int32_t rect[4], uint32_t colorref);
// Text with its cell's top-left corner at x, y (underline and strike-out
// as the font says); the background of the cell is filled in opaque mode.
void plat_TextOut(PlatDC* dc, int32_t x, int32_t y, const char* text, size_t len);
// Text laid out in a rectangle; returns the height of the text drawn.
int32_t plat_DrawText(PlatDC* dc, const char* text, size_t len, const int32_t rect[4], uint32_t flags);
// Copies w x h pixels of src from sx, sy to x, y: SRCCOPY, SRCAND (AND of
// the colours) or SRCPAINT (OR).
void plat_BitBlt(PlatDC* dc, int32_t x, int32_t y, int32_t w, int32_t h, const PlatBitmap& src, int32_t sx,
                 int32_t sy, uint32_t rop);

// ---------------------------------------------------------------------------
// Dialogs

// One control of a template: class, id, text and rectangle in dialog units,
// and style (controls are visible; WS_DISABLED, WS_GROUP, WS_TABSTOP and
// the class's styles apply).
struct PlatDlgItem {
    const char* class_name = PLAT_CLASS_STATIC;
    uint32_t id = 0;
    const char* text = "";
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
};
// A dialog: its caption, style (DS_CENTER centres it on the desktop),
// font (points; the face as a name), size in dialog units and controls.
struct PlatDlgTemplate {
    const char* caption = "";
    uint32_t style = DS_CENTER;
    int32_t font_points = 8;
    const char* font_face = "MS Sans Serif";
    int16_t cx = 0, cy = 0;
    const PlatDlgItem* items = nullptr;
    size_t item_count = 0;
};
// Dialog units to pixels for a template's font (horizontal unit: a quarter
// of the font's average character width; vertical: an eighth of its height).
void plat_DialogUnitsToPixels(const PlatDlgTemplate& tmpl, int32_t rect[4]);

// A dialog procedure: returns nonzero when it handled the message. It gets
// WM_INITDIALOG once its controls are made (plat_DialogParam gives the
// param), WM_COMMAND from its controls (and IDOK for Enter when it has no
// default button, IDCANCEL for Escape and for closing it), WM_TIMER and the
// rest. WM_CLOSE not handled becomes WM_COMMAND IDCANCEL.
using PlatDlgProc = int32_t (*)(const PlatMsg& msg);
// A modal dialog: runs until plat_EndDialog and returns its result; -1
// when it cannot be made. A WM_QUIT taken meanwhile ends it (and is posted
// again for the caller's loop).
int32_t plat_DialogBox(const PlatDlgTemplate& tmpl, PlatHandle owner, PlatDlgProc proc, uintptr_t param);
// A modeless dialog: shown and returned at once (0 on failure). Its
// messages come through the caller's own loop.
PlatHandle plat_CreateDialog(const PlatDlgTemplate& tmpl, PlatHandle owner, PlatDlgProc proc, uintptr_t param);
uintptr_t plat_DialogParam(PlatHandle dlg);
bool plat_IsDialog(PlatHandle hwnd);
// Ends a modal dialog with a result; destroys a modeless one. Any thread.
bool plat_EndDialog(PlatHandle dlg, int32_t result);

PlatHandle plat_GetDlgItem(PlatHandle dlg, uint32_t id);
// Any thread.
bool plat_SetDlgItemText(PlatHandle dlg, uint32_t id, const char* text);
std::string plat_GetDlgItemText(PlatHandle dlg, uint32_t id);
// Any thread.
bool plat_CheckDlgButton(PlatHandle dlg, uint32_t id, bool checked);
bool plat_IsDlgButtonChecked(PlatHandle dlg, uint32_t id);
// Checks `check` and clears every other radio button from first to last.
// Any thread.
bool plat_CheckRadioButton(PlatHandle dlg, uint32_t first, uint32_t last, uint32_t check);
// Clicks a control as the mouse would (down and up at its centre), when it
// is visible and enabled; false otherwise. Tests and the input script use it.
bool plat_ClickDlgItem(PlatHandle dlg, uint32_t id);

// ---------------------------------------------------------------------------
// Control calls (by the control's handle)

// Static picture (SS_BITMAP): drawn at the control's top-left corner. The
// bitmap is not copied and must outlive its use. Any thread.
bool plat_SetPicture(PlatHandle ctl, const PlatBitmap* bmp);

// Progress bar: range (default 0..100), step (default 10), position. Any thread.
bool plat_ProgressSetRange(PlatHandle ctl, int32_t low, int32_t high);
bool plat_ProgressSetStep(PlatHandle ctl, int32_t step);
bool plat_ProgressSetPos(PlatHandle ctl, int32_t pos);
bool plat_ProgressStepIt(PlatHandle ctl);
int32_t plat_ProgressGetPos(PlatHandle ctl);

// Animation clip: a strip of frames side by side in one picture, shown
// one after another every period_ms. The clip is not copied.
struct PlatClip {
    const PlatBitmap* strip = nullptr;
    int32_t frame_width = 0;
    int32_t frames = 0;
    uint32_t period_ms = 100;
};
// Any thread. Open with null closes the clip.
bool plat_AnimateOpen(PlatHandle ctl, const PlatClip* clip);
// Plays frames from..to (to -1: the last), repeat times (-1: for ever).
bool plat_AnimatePlay(PlatHandle ctl, int32_t from, int32_t to, int32_t repeat);
bool plat_AnimateStop(PlatHandle ctl);
// The frame shown, and whether it plays (tests).
int32_t plat_AnimateFrame(PlatHandle ctl);
bool plat_AnimatePlaying(PlatHandle ctl);

// Status bar: made along the bottom of the parent's client area, the
// whole width; plat_StatusResize places it again after the parent is
// resized. Parts end at the given right edges (-1: at the right end).
PlatHandle plat_CreateStatusBar(PlatHandle parent, const char* text, uint32_t id);
void plat_StatusResize(PlatHandle ctl);
bool plat_StatusSetParts(PlatHandle ctl, const int32_t* right_edges, size_t count);
// Any thread.
bool plat_StatusSetText(PlatHandle ctl, size_t part, const char* text);
std::string plat_StatusGetText(PlatHandle ctl, size_t part);

// Scroll bars: a window's own (SB_HORZ, SB_VERT) or a scroll bar control
// (SB_CTL). A window's own bar shows while its range holds more than a
// page (or as plat_ShowScrollBar says last). Arrows scroll a line, the
// track a page, the thumb drags (SB_THUMBTRACK while it moves,
// SB_THUMBPOSITION when let go, then SB_ENDSCROLL); the window decides and
// sets the position itself.
struct PlatScrollInfo {
    int32_t min = 0;
    int32_t max = 0;
    uint32_t page = 0;
    int32_t pos = 0;
    int32_t track_pos = 0;  // the thumb's position while it is dragged
};
void plat_SetScrollInfo(PlatHandle hwnd, int32_t bar, const PlatScrollInfo& info, bool redraw);
PlatScrollInfo plat_GetScrollInfo(PlatHandle hwnd, int32_t bar);
void plat_SetScrollRange(PlatHandle hwnd, int32_t bar, int32_t min, int32_t max, bool redraw);
// Returns the previous position; pos is kept within the range.
int32_t plat_SetScrollPos(PlatHandle hwnd, int32_t bar, int32_t pos, bool redraw);
int32_t plat_GetScrollPos(PlatHandle hwnd, int32_t bar);
void plat_ShowScrollBar(PlatHandle hwnd, int32_t bar, bool show);

// Edit: the text is the window text. A multi-line edit wraps its text to
// its width and scrolls it with its scroll bar and the arrow, page, home
// and end keys; a single-line edit takes typed characters (backspace,
// delete, arrows, home and end), shows '*' for each with ES_PASSWORD and
// keeps at most plat_EditSetLimit characters.
bool plat_EditSetLimit(PlatHandle ctl, uint32_t max_chars);
// The first line shown of a multi-line edit.
int32_t plat_EditFirstVisibleLine(PlatHandle ctl);
int32_t plat_EditLineCount(PlatHandle ctl);

// Combo box (drop-down list): items, the selection (-1 none), opened by a
// click or Alt+Down; a choice sends CBN_SELCHANGE.
int32_t plat_ComboAddString(PlatHandle ctl, const char* text);
bool plat_ComboSetCurSel(PlatHandle ctl, int32_t index);
int32_t plat_ComboGetCurSel(PlatHandle ctl);
int32_t plat_ComboCount(PlatHandle ctl);
std::string plat_ComboGetItemText(PlatHandle ctl, int32_t index);

// ---------------------------------------------------------------------------
// Message boxes with buttons: MB_OK, MB_OKCANCEL or MB_YESNO, with an icon.
// Returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO). The box is
// kept in plat_MessageBoxLog with its type and answer. In a run with an
// input script, or headless, nobody answers: the box takes the oldest
// answer the script has given ("answer" verb) and not yet used, or its
// default button (the first, or the second with MB_DEFBUTTON2). Any thread.
int32_t plat_MessageBoxEx(PlatHandle owner, const char* text, const char* caption, uint32_t type);
// Queues an answer as the script's "answer" verb does (tests).
void plat_QueueBoxAnswer(int32_t answer);

// ---------------------------------------------------------------------------
// The picture of a top-level window (after the paints due): 0x00RRGGBB
// pixels of its client area.
struct PlatRgbFrame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
bool plat_GetWindowFrame(PlatHandle hwnd, PlatRgbFrame* out);
bool plat_WriteWindowPng(PlatHandle hwnd, const std::string& path);
