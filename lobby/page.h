// The browser's pages: the layout of a page into display lists (text runs,
// pictures with their image-map areas, form controls), their painting and
// hit testing, the forms and their submission, and the shell that loads
// pages into the two windows (frame and content) with the status bar.
//
// The layout has no word wrap: every text token is one run at the pen, and
// lines end only where the markup says so. Everything here lives in global
// records sized once; a page that asks for more runs, pictures, areas,
// tables, columns, forms, controls or options than they hold is cut, never
// followed outside them.
#pragma once

#include <cstdint>

#include "lobby/http.h"
#include "platform/plat_dialog.h"

// ---------------------------------------------------------------------------
// Page records

constexpr int32_t PAGE_RUN_MAX = 256;
constexpr int32_t PAGE_IMAGE_MAX = 64;
constexpr int32_t PAGE_AREA_MAX = 32;
constexpr int32_t PAGE_TABLE_MAX = 32;
constexpr int32_t PAGE_COLUMN_MAX = 512;
constexpr int32_t PAGE_STYLE_DEPTH = 256;
constexpr uint32_t PAGE_RUN_TEXT_MAX = 511;
constexpr uint32_t PAGE_LINK_MAX = 255;
constexpr uint32_t PAGE_NAME_MAX = 260;
constexpr int64_t PAGE_NEVER = -1;  // the refresh time of a page without one

constexpr const char* PAGE_TITLE_PREFIX = "Skyfabric 2.10 - ";

// Style flags.
enum : uint32_t { STYLE_BOLD = 1, STYLE_ITALIC = 2, STYLE_LINK = 4, STYLE_STRIKE = 8 };

struct PageStyle {
    uint32_t flags;
    int32_t height;      // tenths of a point
    int32_t size_index;  // 0..5
    uint32_t color;      // red in the low byte
    int32_t centre;
};
static_assert(sizeof(PageStyle) == 20);

struct PageRun {
    char text[PAGE_RUN_TEXT_MAX + 1];
    char link[PAGE_LINK_MAX + 1];
    int32_t x, y, width, height;
    PageStyle style;
    int32_t centre;
    int32_t centre_width;
    int32_t table;  // -1 outside tables
};

struct PageArea {
    int32_t left, top, right, bottom;  // relative to the picture
    char href[PAGE_NAME_MAX + 1];
    char map[PAGE_NAME_MAX + 1];
};

struct PageImage {
    char file[PAGE_NAME_MAX + 1];
    char map[PAGE_NAME_MAX + 1];
    int32_t x, y, width, height;
    int32_t centre;
    int32_t cache;  // Image_Get's index, -1 when it did not load
    int32_t area_count;
    uint8_t areas[PAGE_AREA_MAX];  // indices into Page.areas
};

struct PageRecord {
    PageRun runs[PAGE_RUN_MAX];
    int32_t run_count;
    PageImage images[PAGE_IMAGE_MAX];
    int32_t image_count;
    PageArea areas[PAGE_AREA_MAX];
    int32_t area_count;
    int32_t table_widths[PAGE_TABLE_MAX];
    int32_t table_count;
    uint32_t background;            // colour
    char background_image[PAGE_NAME_MAX + 1];
    int32_t background_cache;       // -1 none
    int32_t content_width, content_height;
    char title[PAGE_NAME_MAX + 64];
    int64_t refresh_time;           // seconds since 1970, PAGE_NEVER
    int32_t refresh_seconds;        // -1 none
    char refresh_url[PAGE_LINK_MAX + 1];
};
extern PageRecord Page;

// ---------------------------------------------------------------------------
// Forms

constexpr int32_t FORM_MAX = 16;
constexpr int32_t FORM_CONTROL_MAX = 16;
constexpr int32_t FORM_OPTION_MAX = 32;
constexpr uint32_t FORM_TEXT_MAX = 259;
constexpr uint32_t FORM_ACTION_MAX = 255;
constexpr uint32_t FORM_DATA_MAX = 16384;  // bytes of one submission's data

enum : int32_t { CONTROL_NONE = 0, CONTROL_LIST = 1, CONTROL_HIDDEN = 2, CONTROL_TEXT = 3, CONTROL_SUBMIT = 4,
                 CONTROL_PASSWORD = 5 };
enum : int32_t { FORM_METHOD_NONE = 0, FORM_METHOD_POST = 1, FORM_METHOD_GET = 2, FORM_METHOD_OTHER = -1 };
// Control ids of the windows.
enum : uint32_t { FORM_ID_SUBMIT = 1, FORM_ID_LIST = 2, FORM_ID_EDIT = 3 };

struct FormControl {
    int32_t type;
    char name[FORM_TEXT_MAX + 1];
    char texts[FORM_OPTION_MAX][FORM_TEXT_MAX + 1];   // option texts, or the value in the first
    char values[FORM_OPTION_MAX][FORM_TEXT_MAX + 1];  // option values
    int32_t selected;
    int32_t text_count;
    int32_t x, y, width, height;
    int32_t advance;  // how far the control moved the pen
    int32_t max_length;
    PlatHandle window;
    PlatWndProc old_proc;
    int32_t table;
    int32_t centre_width;
    int32_t centre;
};

struct PageForm {
    FormControl controls[FORM_CONTROL_MAX];
    int32_t control_count;
    char action[FORM_ACTION_MAX + 1];
    int32_t method;
};

struct FormsRecord {
    PageForm forms[FORM_MAX];
    int32_t count;        // forms begun on the page
    int32_t current;      // the form tags go to (-1: none may be taken)
    bool in_option;       // inside OPTION ... /OPTION
    PlatHandle parent;    // the window controls are made in (0: none)
    int32_t option;       // the option a text token names, -1 none
    FormControl* list;    // the selection list being read, null none
    bool shift;           // Shift held (for Shift+Tab)
};
extern FormsRecord Forms;

// Text metrics of the controls' font: average character width and the
// text height plus external leading.
struct FormMetrics {
    int32_t ave_width;
    int32_t line_height;
};
FormMetrics Form_Metrics();

// The form data of a form: NAME=value& for every control but submit
// buttons, form-encoded (space as "+", reserved and non-ASCII bytes as
// %XX). Values of text and password fields are taken as the records hold
// them. Returns the length, or -1 when it does not fit in capacity.
int32_t Form_BuildData(const PageForm& form, char* out, uint32_t capacity);
// Appends one form-encoded text to out at *length; false when it does not fit.
bool Form_Encode(const char* text, char* out, uint32_t capacity, uint32_t* length);

// Layout of the form tags (called by Page_Layout with the layout's pen).
struct LayoutPen;
void Form_Reset();
void Form_Tag(const struct HtmlToken& token, LayoutPen* pen);
// A text token inside an OPTION: true when it was taken as the option's text.
bool Form_OptionText(const char* text);
// Creates the window of a control (children of the content window); none
// for hidden inputs and unknown types.
PlatHandle Form_CreateControl(FormControl* control, PlatHandle parent);
void Form_DestroyControls();
int32_t Form_ControlProc(const PlatMsg& msg);
// The form and control of a control window (false when it is none of ours).
bool Form_Find(PlatHandle window, int32_t* form, int32_t* control);
// Places every control window at its position less the scroll offsets,
// centred ones moved by max(0, client width / 2 - centring width / 2).
void Form_PlaceControls(int32_t client_width, int32_t scroll_x, int32_t scroll_y);
// Submits a form: its fields' values from their windows, the data posted
// to its ACTION resolved against the page bases, the answer in the page
// buffer. Returns the request's result code.
int32_t Form_Submit(int32_t form);

// ---------------------------------------------------------------------------
// Layout

// The layout's pen, shared with the form tags.
struct LayoutPen {
    int32_t x, y;
    int32_t line_height, line_y;
    bool in_row;
    int32_t column;  // 0-based index of the current cell's column
    int32_t table;   // the table being laid out (its number)
    bool in_center;
    const PageStyle* style;
};
// The x of the current cell in a table row, else the pen's x.
int32_t Layout_ItemX(const LayoutPen& pen);
// Places an item of height h at y (the line height follows it).
void Layout_Place(LayoutPen* pen, int32_t y, int32_t h);

// Lays out text (length bytes, not NUL-terminated) into Page and Forms.
// With a content window the form controls get windows and the window is
// painted again; with 0 the lists are only computed (tests, benchmarks).
void Page_Layout(const char* text, uint32_t length, PlatHandle content);
// The font of a style (height in tenths of a point, flags as above).
PlatFontId Page_CreateFont(int32_t height, uint32_t flags);
// A colour attribute "#RRGGBB" as red in the low byte; false when the
// value is not in that form (the colour is then left as it was).
bool Color_FromHtml(const char* value, uint32_t* color);

// ---------------------------------------------------------------------------
// Painting and hit testing

// The right shift of a centred item: max(0, client width / 2 - width / 2).
int32_t Page_CentreShift(int32_t client_width, int32_t centre_width);
// Paints the page into dc for a client area of that size, scrolled.
void Page_Paint(PlatDC* dc, int32_t client_width, int32_t client_height, int32_t scroll_x, int32_t scroll_y);
// The link under a point of the client area (runs with a link first, then
// image areas); null when there is none.
const char* Page_HitTest(int32_t x, int32_t y, int32_t client_width, int32_t scroll_x, int32_t scroll_y);

// ---------------------------------------------------------------------------
// The shell

constexpr int32_t BROWSER_WIDTH = 656;
constexpr int32_t BROWSER_HEIGHT = 536;
constexpr int32_t BROWSER_LINE = 20;   // pixels of a scroll line
constexpr uint32_t BROWSER_TIMER_ID = 1;
constexpr uint32_t BROWSER_TIMER_MS = 1000;
constexpr int32_t BROWSER_EXIT_CODE = 3;
constexpr const char* BROWSER_START_PAGE = "file://startup.htm";

struct BrowserRecord {
    PlatHandle frame, content, status;
    int32_t status_height, vbar_width, hbar_height;
    int32_t scroll_x, scroll_y, max_x, max_y;
    bool busy;
    bool quit;
    uint8_t page[HTTP_PAGE_SIZE];
    uint32_t page_length;
    char url[HTTP_URL_MAX];  // the page shown
    int32_t loads;           // pages loaded since start (tests)
    int64_t (*clock)();      // seconds since 1970
};
extern BrowserRecord Browser;

// Makes the windows and loads and lays out the start page; false when the
// windows cannot be made. Browser_Run runs the message loop until the
// window is closed (or a fatal error) and returns the exit code, 3.
bool Browser_Init();
int32_t Browser_Run();
void Browser_Exit();
// Loads a URL (relative to the page bases) into the page buffer (the
// caller lays it out). A local page that cannot be read ends the program
// after its message box; a page from the network that cannot be had, or a
// local file asked for by a page from the network, becomes an error page.
// Returns the load's result code.
int32_t Page_Load(const char* url, bool keep_base);
// The error page shown for url: the reason, and the detail when not null.
void Page_MakeError(const char* url, const char* reason, const char* detail = nullptr);
// Sets the scroll bars and the content window from the content and
// client sizes.
void Browser_Resize();
// The status bar's text.
void Browser_Status(const char* text);
int32_t Main_WindowProc(const PlatMsg& msg);
int32_t Parent_WindowProc(const PlatMsg& msg);
