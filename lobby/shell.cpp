// The browser's shell: the frame window with its status bar, the content
// window that shows the page, loading pages by URL, following links,
// submitting forms, scrolling, the timed refresh, and the end of the run.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "lobby/html.h"
#include "lobby/image.h"
#include "lobby/page.h"
#include "platform/plat_display.h"

// Keeps a page buffer, its layout and three windows in step through one shared record. Page_Load
// fills Browser.page with a fetched page or a built error page; show_page lays it out, returns to
// the top and has Browser_Resize work out the scroll limits that scrolling keeps to.
// Main_WindowProc turns mouse, button and timer messages into loads, and the busy flag keeps them
// from starting a load inside a load. The quit flag tells the callers of a load not to show its
// result and ends the message loop. Browser_Init must succeed before Browser_Run, which finishes
// through Browser_Exit.
BrowserRecord Browser;

namespace {

constexpr const char* kFrameClass = "HTTP Client Parent";
constexpr const char* kContentClass = "HTTP Client Main";
constexpr uint32_t kStatusId = 100;

int64_t wall_clock() { return (int64_t)std::time(nullptr); }

// Cuts a string that is too long and always ends the result with a zero; only a capacity of 0
// leaves dest untouched.
void copy_text(char* dest, size_t capacity, const char* src) {
    if (!capacity) return;
    size_t n = std::strlen(src);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(dest, src, n);
    dest[n] = 0;
}

// Appends text to the page buffer with <, > and & written as entities.
void put_escaped(uint32_t* at, const char* text) {
    // The double quote is replaced as well, because Page_MakeError also writes the address inside
    // a quoted HREF.
    for (const char* p = text; *p; p++) {
        const char* piece = *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : *p == '&' ? "&amp;" : *p == '"' ? "&quot;" : nullptr;
        char one[2] = {*p, 0};
        if (!piece) piece = one;
        size_t n = std::strlen(piece);
        // Stops at the first piece that does not fit, so an entity is written whole or not at all
        // and *at stays below HTTP_PAGE_SIZE.
        if (*at + n >= HTTP_PAGE_SIZE) return;
        std::memcpy(Browser.page + *at, piece, n);
        *at += (uint32_t)n;
    }
}
void put_raw(uint32_t* at, const char* text) {
    size_t n = std::strlen(text);
    // A text that does not fit is left out entirely, not cut in the middle of a tag.
    if (*at + n >= HTTP_PAGE_SIZE) return;
    std::memcpy(Browser.page + *at, text, n);
    *at += (uint32_t)n;
}

void fatal(const char* text, const char* caption) {
    plat_MessageBoxEx(Browser.frame, text, caption, MB_OK | MB_ICONERROR);
    // The flag keeps Browser_Run from waiting for another message and keeps the callers of
    // Page_Load from showing a page; the posted quit message ends a message wait.
    Browser.quit = true;
    plat_PostQuitMessage(BROWSER_EXIT_CODE);
}

// Lays out the page buffer and shows it from its top.
void show_page() {
    // The layout comes first, because the title and the content size used below are read from
    // Page.
    Page_Layout((const char*)Browser.page, Browser.page_length, Browser.content);
    // Set before Browser_Resize, which clamps these offsets and places the form controls by them.
    Browser.scroll_x = Browser.scroll_y = 0;
    if (Browser.frame) plat_SetWindowTitle(Browser.frame, Page.title);
    Browser_Resize();
    if (Browser.content) plat_InvalidateRect(Browser.content);
}

// A load started by the user or the refresh: busy meanwhile, so that a
// second one is not started by the messages handled while it waits.
void navigate(const char* link) {
    char url[HTTP_URL_MAX];
    copy_text(url, sizeof url, link);  // the layout replaces the run that held it
    Browser.busy = true;
    plat_SetCursor(PlatCursor::Wait);
    Page_Load(url, true);
    // After a quit the buffer may be empty and the windows may be gone, so nothing is laid out.
    if (!Browser.quit) show_page();
    plat_SetCursor(PlatCursor::Arrow);
    Browser.busy = false;
}

// Follows the same busy and quit rules as navigate, but leaves it to Form_Submit to work out what
// is sent; show_page then lays out what is in the page buffer.
void submit(int32_t form) {
    Browser.busy = true;
    plat_SetCursor(PlatCursor::Wait);
    Form_Submit(form);
    if (!Browser.quit) show_page();
    plat_SetCursor(PlatCursor::Arrow);
    Browser.busy = false;
}

// A client rectangle starts at 0,0, so its right and bottom edges are the width and height,
// without the scroll bars.
void view_size(int32_t* w, int32_t* h) {
    int32_t r[4];
    plat_GetClientRect(Browser.content, r);
    *w = r[2];
    *h = r[3];
}

// Serves both bars: the low word of wparam is the scroll code, the high word the thumb position.
// The new offset is clamped to the limits from Browser_Resize before anything moves.
void scroll(int32_t bar, uint32_t wparam) {
    int32_t w = 0, h = 0;
    view_size(&w, &h);
    int32_t extent = bar == SB_VERT ? h : w;
    int32_t* pos = bar == SB_VERT ? &Browser.scroll_y : &Browser.scroll_x;
    int32_t max = bar == SB_VERT ? Browser.max_y : Browser.max_x;
    int32_t next = *pos;
    switch (wparam & 0xFFFF) {
    case SB_LINEUP: next -= BROWSER_LINE; break;
    case SB_LINEDOWN: next += BROWSER_LINE; break;
    // A page step keeps one line of the old view visible: with a 300-pixel view and a line of 20
    // it would move 280.
    case SB_PAGEUP: next -= extent - BROWSER_LINE; break;
    case SB_PAGEDOWN: next += extent - BROWSER_LINE; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: next = (int32_t)(wparam >> 16); break;
    case SB_TOP:
        // On the horizontal bar this code leaves next unchanged, so the function returns below
        // without repainting.
        if (bar == SB_VERT) next = 0;
        break;
    case SB_BOTTOM:
        if (bar == SB_VERT) next = max;
        break;
    default: return;
    }
    if (next > max) next = max;
    if (next < 0) next = 0;
    // Already at the limit or unmoved: skip the repaint and the moving of the controls.
    if (next == *pos) return;
    *pos = next;
    plat_SetScrollPos(Browser.content, bar, next, true);
    // Controls are placed with the same offsets that Page_Paint and Page_HitTest receive; if one
    // of them used others, fields, text and links would drift apart.
    Form_PlaceControls(w, Browser.scroll_x, Browser.scroll_y);
    plat_InvalidateRect(Browser.content);
}

}  // namespace

// Without a status bar the text is dropped, so callers need no check of their own.
void Browser_Status(const char* text) {
    if (Browser.status) plat_StatusSetText(Browser.status, 0, text);
}

// Builds the replacement page straight in Browser.page, over whatever a failed load left there.
// The caller still has to lay it out with show_page. All texts that come from outside go through
// put_escaped, so they show as text and cannot break the markup.
void Page_MakeError(const char* url, const char* reason, const char* detail) {
    uint32_t at = 0;
    put_raw(&at,
            "<HTML><HEAD><TITLE>Lobby unavailable</TITLE></HEAD>"
            "<BODY BGCOLOR=\"#14202E\" TEXT=\"#DCE6F0\" LINK=\"#FFC84A\"><CENTER><BR>"
            "<H2>The lobby cannot be reached</H2><P>");
    put_escaped(&at, reason);
    // The detail is left out when it is null, empty or would only repeat the reason.
    if (detail && *detail && std::strcmp(detail, reason) != 0) {
        put_raw(&at, "<BR>");
        put_escaped(&at, detail);
    }
    put_raw(&at, "<BR><FONT COLOR=\"#8FA3B8\" SIZE=2>");
    put_escaped(&at, url);
    put_raw(&at, "</FONT><P><A HREF=\"");
    // The failed address becomes the link target, so a click on it goes through navigate and loads
    // it again.
    put_escaped(&at, url);
    put_raw(&at, "\">Try again</A></CENTER></BODY></HTML>");
    Browser.page_length = at;
}

int32_t Page_Load(const char* url, bool keep_base) {
    char status[HTTP_URL_MAX + 16];
    std::snprintf(status, sizeof status, "Loading: %s", url);
    Browser_Status(status);
    // Worked out before Url_Load, which gets PageBases by address and may change it; the question
    // is where the page that asked came from.
    bool from_network = Url_IsHttp(PageBases.root) || Url_IsHttp(PageBases.relative);
    char resolved[HTTP_URL_MAX];
    // Goes in as the room in the buffer and is taken back as the page's length.
    uint32_t size = HTTP_PAGE_SIZE;
    // Cleared so that the text of an earlier failure cannot appear in this one's message.
    Http.last_error[0] = 0;
    int32_t code = Url_Load(&PageBases, url, keep_base, Browser.page, &size, Browser.frame, resolved);
    Browser.page_length = size;
    if (code == HTTP_OK) {
        // Only a success changes the current address and the load count; after an error page
        // Browser.url still names the last page that loaded.
        copy_text(Browser.url, sizeof Browser.url, resolved[0] ? resolved : url);
        Browser.loads++;
    } else if (code == HTTP_QUIT) {
        Browser.quit = true;
        Browser.page_length = 0;
    } else if (!from_network && (code == HTTP_FILE_OPEN || code == HTTP_FILE_TOO_LARGE || code == HTTP_FILE_READ ||
                                 (code == HTTP_BAD_URL && !Url_IsHttp(resolved)))) {
        // The browser's own pages are missing: nothing sensible can be shown.
        fatal(Http.last_error[0] ? Http.last_error : "Error opening the page.", "Fatal Error");
        Browser.page_length = 0;
    } else if (code == HTTP_REFUSED_LOCAL) {
        Page_MakeError(resolved[0] ? resolved : url, "A page from the lobby may not open files on this computer.");
    } else {
        Page_MakeError(resolved[0] ? resolved : url, "Error: Can't connect to URL", Http.last_error);
    }
    // Set after failures too, so the loading text does not stay behind.
    Browser_Status("Ready");
    return code;
}

// Works out which scroll bars are needed, the largest offsets, and where the windows and controls
// go. It runs after each layout and when the frame changes size; before both windows exist it
// returns at once, which covers size messages sent during creation.
void Browser_Resize() {
    if (!Browser.frame || !Browser.content) return;
    int32_t r[4];
    plat_GetClientRect(Browser.frame, r);
    int32_t fw = r[2], fh = r[3] - Browser.status_height;
    // A frame lower than its status bar would otherwise give a negative height.
    if (fh < 0) fh = 0;
    int32_t cw = Page.content_width, ch = Page.content_height;
    bool show_v = ch > fh, show_h = cw > fw;
    // One bar takes room from the other direction and can make the second bar necessary. With a
    // 600 by 380 area, 16-pixel bars and content of 590 by 500, the vertical bar leaves 584
    // across, so 590 no longer fits and both bars show. The limits are then 6 and 136.
    if (show_v && !show_h) show_h = cw > fw - Browser.vbar_width;
    if (show_h && !show_v) show_v = ch > fh - Browser.hbar_height;
    int32_t vw = fw - (show_v ? Browser.vbar_width : 0), vh = fh - (show_h ? Browser.hbar_height : 0);
    Browser.max_x = show_h ? cw - vw : 0;
    Browser.max_y = show_v ? ch - vh : 0;
    // The view may have grown or the content shrunk since the last scroll, so old offsets are
    // pulled back into range.
    if (Browser.scroll_x > Browser.max_x) Browser.scroll_x = Browser.max_x;
    if (Browser.scroll_y > Browser.max_y) Browser.scroll_y = Browser.max_y;
    if (Browser.scroll_x < 0) Browser.scroll_x = 0;
    if (Browser.scroll_y < 0) Browser.scroll_y = 0;
    PlatScrollInfo h;
    // A scroll bar's highest position is max - page + 1. In the example above that is 589 - 584 +
    // 1 = 6, the same as max_x.
    h.max = cw > 0 ? cw - 1 : 0;
    h.page = (uint32_t)(vw > 0 ? vw : 0);
    h.pos = Browser.scroll_x;
    plat_SetScrollInfo(Browser.content, SB_HORZ, h, true);
    plat_ShowScrollBar(Browser.content, SB_HORZ, show_h);
    PlatScrollInfo v;
    v.max = ch > 0 ? ch - 1 : 0;
    v.page = (uint32_t)(vh > 0 ? vh : 0);
    v.pos = Browser.scroll_y;
    plat_SetScrollInfo(Browser.content, SB_VERT, v, true);
    plat_ShowScrollBar(Browser.content, SB_VERT, show_v);
    // The window gets the full area; its scroll bars lie inside that and leave vw by vh for the
    // page.
    plat_MoveWindow(Browser.content, 0, 0, fw, fh);
    if (Browser.status) plat_StatusResize(Browser.status);
    Form_PlaceControls(vw, Browser.scroll_x, Browser.scroll_y);
    plat_InvalidateRect(Browser.content);
}

int32_t Main_WindowProc(const PlatMsg& m) {
    switch (m.message) {
    case WM_CREATE:
        Browser.scroll_x = Browser.scroll_y = Browser.max_x = Browser.max_y = 0;
        Browser.busy = false;
        plat_SetTimer(m.hwnd, BROWSER_TIMER_ID, BROWSER_TIMER_MS);
        return 0;
    case WM_PAINT: {
        PlatDC* dc = plat_BeginPaint(m.hwnd);
        if (dc) {
            int32_t r[4];
            plat_GetClientRect(m.hwnd, r);
            Page_Paint(dc, r[2], r[3], Browser.scroll_x, Browser.scroll_y);
            plat_EndPaint(m.hwnd, dc);
        }
        return 0;
    }
    case WM_HSCROLL: scroll(SB_HORZ, m.wParam); return 0;
    case WM_VSCROLL: scroll(SB_VERT, m.wParam); return 0;
    case WM_MOUSEMOVE: {
        // While a load runs, the loading text and the wait cursor must stay.
        if (Browser.busy) return 0;
        int32_t w = 0, h = 0;
        view_size(&w, &h);
        // The cast to int16_t keeps the sign: a low word of 0xFFFF is -1, not 65535.
        const char* link = Page_HitTest((int16_t)(m.lParam & 0xFFFF), (int16_t)(m.lParam >> 16), w, Browser.scroll_x,
                                        Browser.scroll_y);
        Browser_Status(link ? link : "Welcome");
        plat_SetCursor(link ? PlatCursor::Hand : PlatCursor::Arrow);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        if (Browser.busy) return 0;
        int32_t w = 0, h = 0;
        view_size(&w, &h);
        const char* link = Page_HitTest((int16_t)(m.lParam & 0xFFFF), (int16_t)(m.lParam >> 16), w, Browser.scroll_x,
                                        Browser.scroll_y);
        if (link) navigate(link);
        return 0;
    }
    case WM_COMMAND: {
        int32_t form = 0, control = 0;
        // The high word is the notification and the low word the control's id; lParam is the
        // button's window, from which Form_Find gets the form.
        if ((m.wParam >> 16) != BN_CLICKED || (m.wParam & 0xFFFF) != FORM_ID_SUBMIT) return 0;
        if (Browser.busy || !Form_Find((PlatHandle)m.lParam, &form, &control)) return 0;
        submit(form);
        return 0;
    }
    case WM_TIMER: {
        // A tick during a load is simply skipped. The refresh time is a point in time, not a
        // countdown, so a later tick still finds it due.
        if (m.wParam != BROWSER_TIMER_ID || Browser.busy) return 0;
        if (Page.refresh_time == PAGE_NEVER || !Page.refresh_url[0]) return 0;
        if (Browser.clock() < Page.refresh_time) return 0;
        navigate(Page.refresh_url);
        return 0;
    }
    default: return plat_DefWindowProc(m);
    }
}

int32_t Parent_WindowProc(const PlatMsg& m) {
    switch (m.message) {
    case WM_SIZE:
        if (m.wParam != SIZE_MINIMIZED) Browser_Resize();
        return 0;
    case WM_PAINT:
        if (Browser.content) plat_InvalidateRect(Browser.content);
        return 0;
    case WM_DESTROY:
        // The handles are cleared first, so that later calls which test them leave the destroyed
        // windows alone. The quit message then ends the loop in Browser_Run.
        Browser.frame = Browser.content = Browser.status = 0;
        plat_PostQuitMessage(BROWSER_EXIT_CODE);
        return 0;
    default: return plat_DefWindowProc(m);
    }
}

bool Browser_Init() {
    // Clears handles, flags and sizes alike, so it must not run while an earlier run's windows are
    // still open.
    std::memset(&Browser, 0, sizeof Browser);
    Browser.clock = wall_clock;
    Image_Reset();
    // Both classes stay registered for the life of the process.
    plat_RegisterClass(kFrameClass, Parent_WindowProc);
    plat_RegisterClass(kContentClass, Main_WindowProc);
    int32_t desk[4];
    plat_GetDesktopRect(desk);
    int32_t outer[4] = {0, 0, BROWSER_WIDTH, BROWSER_HEIGHT};
    plat_AdjustWindowRect(outer);
    // Takes the border off the wanted size: if the frame adds 8 pixels, cw is BROWSER_WIDTH - 8,
    // and the whole window comes out at BROWSER_WIDTH.
    int32_t cw = 2 * BROWSER_WIDTH - (outer[2] - outer[0]), ch = 2 * BROWSER_HEIGHT - (outer[3] - outer[1]);
    // Centres the window; on a desktop smaller than the window it starts at 0, so the top left
    // corner stays on screen.
    int32_t x = (desk[2] - BROWSER_WIDTH) / 2, y = (desk[3] - BROWSER_HEIGHT) / 2;
    Browser.frame = plat_CreateWindow(kFrameClass, PAGE_TITLE_PREFIX, x > 0 ? x : 0, y > 0 ? y : 0, cw, ch);
    if (!Browser.frame) return false;
    plat_ShowWindow(Browser.frame, SW_SHOWNORMAL);
    Browser.status = plat_CreateStatusBar(Browser.frame, "Ready", kStatusId);
    // Without a status bar the height stays 0 from the clearing above and the page gets the whole
    // client area.
    if (Browser.status) {
        int32_t sr[4];
        plat_GetWindowRect(Browser.status, sr);
        Browser.status_height = sr[3] - sr[1];
    }
    Browser.vbar_width = plat_GetSystemMetric(SM_CXVSCROLL);
    Browser.hbar_height = plat_GetSystemMetric(SM_CYHSCROLL);
    Browser.content = plat_CreateChildWindow(kContentClass, "CHILD", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0,
                                             0, cw, ch - Browser.status_height, Browser.frame, 0);
    if (!Browser.content) return false;
    Http_Init();
    Url_ResetBases(&PageBases);
    Page_Load(BROWSER_START_PAGE, false);
    // If the start page failed fatally, Init still returns true; Browser_Run then sees the quit
    // flag and ends at once.
    if (!Browser.quit) show_page();
    return true;
}

int32_t Browser_Run() {
    PlatMsg m;
    while (!Browser.quit && plat_GetMessage(&m)) plat_DispatchMessage(m);
    Browser_Exit();
    return BROWSER_EXIT_CODE;
}

// Also runs after the user closed the frame; the handles are 0 by then, and the timer and window
// calls are skipped.
void Browser_Exit() {
    if (Browser.content) plat_KillTimer(Browser.content, BROWSER_TIMER_ID);
    Form_DestroyControls();
    if (Browser.frame) plat_DestroyWindow(Browser.frame);
    Browser.frame = Browser.content = Browser.status = 0;
    Http_Shutdown();
}
