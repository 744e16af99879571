// Page layout: the page text into positioned text runs, pictures with
// their map areas, form controls, the background, the title and the timed
// refresh. No word wrap: each text token is one run at the pen.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "lobby/html.h"
#include "lobby/image.h"
#include "lobby/page.h"

// Turns the page's tokens into the positioned lists of Page, while Forms is filled through the
// form tags. Page_Layout clears the shared state L and Page, then sends each token to take_text or
// take_tag, which place items at L.pen and change L.style. Form_Tag gets the same pen, so controls
// and text share lines. After the last token, finish works out what needs the complete lists:
// centring widths, page extent, the areas of each picture and the refresh time. Positions are
// stored without scrolling or centring.
PageRecord Page;

namespace {

// Heights in tenths of a point, indexed by the SIZE attribute less one: SIZE 1 is index 0, or 8
// points, and SIZE 6 is index 5, or 24 points.
constexpr int32_t kFontSizes[6] = {80, 100, 120, 140, 180, 240};
// The height 120 must agree with kFontSizes at size index 2, because relative SIZE values step
// from the index while the font is made from the height.
constexpr PageStyle kInitialStyle = {0, 120, 2, 0x000000, 0};
constexpr uint32_t kLinkBlue = 0xFF0000;  // 0x0000FF written red-green-blue
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kFirstLineHeight = 16;

struct Column {
    int32_t width, x;
};

struct LayoutState {
    LayoutPen pen;
    PageStyle style;
    PageStyle stack[PAGE_STYLE_DEPTH];
    int32_t depth;
    Column columns[PAGE_COLUMN_MAX];
    int32_t column_count;
    // A line break owed after a closing P or heading. It is carried out only when text arrives, so
    // an opening P or heading, or a BR at the line start, can cancel it instead of doubling the
    // gap.
    bool pending_break;
    // Blank lines owed before the next item. They wait because their height is taken from that
    // item, which is not yet known when the tag is read.
    int32_t pending_blanks;
    bool in_title;
    bool in_link;
    char link[PAGE_LINK_MAX + 1];
    char map[PAGE_NAME_MAX + 1];
    uint32_t text_color, link_color;
    PlatFontId font;
};
LayoutState L;
HtmlToken g_token;
char g_text[HTML_PAGE_MAX];  // the private copy of the page laid out

// Cuts src to capacity - 1 bytes and terminates the result. src must be a real string, so callers
// check for missing attributes first.
void copy_text(char* dest, size_t capacity, const char* src) {
    if (!capacity) return;
    size_t n = std::strlen(src);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(dest, src, n);
    dest[n] = 0;
}

void push_style() {
    if (L.depth < PAGE_STYLE_DEPTH) L.stack[L.depth++] = L.style;
}
// A closing tag with nothing saved falls back to the bottom slot. Page_Layout puts the initial
// style there, so the slot holds a usable style even before the first push.
void pop_style() { L.style = L.depth > 0 ? L.stack[--L.depth] : L.stack[0]; }

// Moves down by the height of the last line that held an item. With nothing placed in between,
// line_height is unchanged, so two BR tags after a 20-pixel line move the pen 40 pixels.
void new_line() {
    L.pen.x = 0;
    L.pen.y += L.pen.line_height;
}

// A leading decimal number (with its sign), 0 when there is none; kept
// within +-100000 so that sums of them cannot overflow.
int32_t leading_number(const char* s) {
    while (*s == ' ' || *s == '\t') s++;
    // strtol stops at the first character that is not a digit, so "50%" gives 50, and it saturates
    // on huge input, which the limits below then bring into range.
    long v = std::strtol(s, nullptr, 10);
    if (v > 100000) v = 100000;
    if (v < -100000) v = -100000;
    return (int32_t)v;
}

// Sets the index and the height together, so the two cannot drift apart, and limits the index to
// the table.
void set_size(int32_t index) {
    if (index < 0) index = 0;
    if (index > 5) index = 5;
    L.style.size_index = index;
    L.style.height = kFontSizes[index];
}

// Handles relative and absolute sizes. From index 2, "+2" gives index 4 (18 points) and "-1" gives
// index 1 (10 points); a plain "3" gives index 2. The minus stays in the number passed on, so both
// relative cases add.
void font_size(const char* value) {
    if (const char* plus = std::strchr(value, '+')) {
        int32_t v = L.style.size_index + leading_number(plus + 1);
        set_size(v > 5 ? 5 : v);
    } else if (const char* minus = std::strchr(value, '-')) {
        int32_t v = L.style.size_index + leading_number(minus);
        set_size(v < 0 ? 0 : v);
    } else {
        set_size(leading_number(value) - 1);
    }
}

// Moves the pen down by the owed blank lines, each as high as the item about to be placed. At the
// very top of the page nothing is added, but the debt is still cleared. It must run before the
// item's y is taken from the pen.
void apply_blanks(int32_t per_line) {
    int32_t n = L.pending_blanks > 2 ? 2 : L.pending_blanks;
    if (L.pen.y != 0) L.pen.y += n * per_line;
    L.pending_blanks = 0;
}

// Text goes to the first taker: the title, then an open form option, then the page. Only the last
// case makes a run and moves the pen.
void take_text(const char* text) {
    if (L.in_title) {
        std::snprintf(Page.title, sizeof Page.title, "%s[%s]", PAGE_TITLE_PREFIX, text);
        return;
    }
    if (Form_OptionText(text)) return;
    bool blank = true;
    for (const char* c = text; *c; c++)
        if (!std::isspace((unsigned char)*c)) blank = false;
    // White space between tags at the start of a line makes no run and leaves an owed break
    // pending. After other items on the line it is kept, since it separates them.
    if (blank && L.pen.x == 0) return;
    if (L.pending_break) {
        L.pending_break = false;
        new_line();
    }
    // Once the list is full the index stays at 255, so a 257th run replaces the last one and the
    // write stays inside the array.
    int32_t index = Page.run_count < PAGE_RUN_MAX ? Page.run_count++ : PAGE_RUN_MAX - 1;
    PageRun& run = Page.runs[index];
    std::memset(&run, 0, sizeof run);
    copy_text(run.text, sizeof run.text, text);
    // Line ends inside a text token are not line breaks: they show as spaces.
    for (char* c = run.text; *c; c++)
        if (*c == '\r' || *c == '\n' || *c == '\t') *c = ' ';
    run.style = L.style;
    run.centre = (L.pen.in_center || L.style.centre) ? 1 : 0;
    PlatFontId font = Page_CreateFont(L.style.height, L.style.flags);
    int32_t cx = 0, cy = 0;
    // Measures the stored copy, after cutting and replacing line ends, in the font Page_Paint
    // makes from the same style. The width therefore fits what is drawn and what Page_HitTest
    // checks.
    plat_GetTextExtent(font, run.text, std::strlen(run.text), &cx, &cy);
    run.width = cx;
    run.height = cy;
    if (L.pen.in_row) {
        run.x = Layout_ItemX(L.pen);
        run.table = L.pen.table < PAGE_TABLE_MAX ? L.pen.table : -1;
    } else {
        run.x = L.pen.x;
        run.table = -1;
    }
    L.pen.x = run.x + run.width;
    apply_blanks(run.height);
    run.y = L.pen.y;
    Layout_Place(&L.pen, run.y, run.height);
    if (L.in_link) copy_text(run.link, sizeof run.link, L.link);
}

void take_image(const HtmlToken& t) {
    int32_t index = Page.image_count < PAGE_IMAGE_MAX ? Page.image_count++ : PAGE_IMAGE_MAX - 1;
    PageImage& img = Page.images[index];
    std::memset(&img, 0, sizeof img);
    img.cache = -1;
    const char* src = Html_Attr(t, "SRC");
    const char* map = Html_Attr(t, "USEMAP");
    // The leading # is dropped so that the name can equal a MAP tag's NAME in finish.
    if (map) copy_text(img.map, sizeof img.map, map[0] == '#' ? map + 1 : map);
    if (!src || !*src) return;
    copy_text(img.file, sizeof img.file, src);
    img.cache = Image_Get(nullptr, img.file);
    const ImageEntry* e = Image_Entry(img.cache);
    // A picture that cannot be had keeps its slot with zero size and does not move the pen, so the
    // text flows as if it were absent.
    if (!e) {
        img.cache = -1;
        return;
    }
    img.width = e->picture.width;
    img.height = e->picture.height;
    apply_blanks(img.height > kFirstLineHeight ? img.height : kFirstLineHeight);
    img.x = L.pen.x;
    img.y = L.pen.y;
    L.pen.x += img.width;
    img.centre = (L.pen.in_center || L.style.centre) ? 1 : 0;
    Layout_Place(&L.pen, img.y, img.height);
}

void take_area(const HtmlToken& t) {
    // Areas outside a named MAP are dropped. This also means no area has an empty map name, so a
    // picture without USEMAP matches none in finish.
    if (!L.map[0]) return;
    const char* coords = Html_Attr(t, "COORDS");
    const char* href = Html_Attr(t, "HREF");
    int32_t r[4];
    if (!coords || !href || std::sscanf(coords, "%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]) != 4) return;
    if (Page.area_count >= PAGE_AREA_MAX) return;  // the rest of the areas are left out
    PageArea& a = Page.areas[Page.area_count++];
    a.left = r[0];
    a.top = r[1];
    a.right = r[2];
    a.bottom = r[3];
    copy_text(a.href, sizeof a.href, href);
    copy_text(a.map, sizeof a.map, L.map);
}

void heading(const HtmlToken& t, int32_t level) {
    // Larger headings have lower levels: H1 is level 0 and takes index 5 (24 points), H6 takes
    // index 0 (8 points).
    static constexpr int32_t kIndex[6] = {5, 4, 3, 2, 1, 0};
    if (t.open) {
        push_style();
        L.style.flags |= STYLE_BOLD;
        set_size(kIndex[level]);
        L.pending_blanks = 1;
        L.pending_break = false;
        if (L.pen.x != 0) new_line();
        const char* align = Html_Attr(t, "ALIGN");
        if (align && strcasecmp(align, "CENTER") == 0) L.style.centre = 1;
    } else {
        pop_style();
        // Read before new_line, which sets x to 0. A heading that had content thus ends its own
        // line and owes one more break before the next text.
        bool was = L.pen.x != 0;
        new_line();
        if (was) L.pending_break = true;
    }
}

void take_tag(const HtmlToken& t) {
    switch (t.code) {
    case HTML_BODY:
        if (t.open) {
            if (const char* v = Html_Attr(t, "BACKGROUND")) copy_text(Page.background_image, sizeof Page.background_image, v);
            if (const char* v = Html_Attr(t, "BGCOLOR")) Color_FromHtml(v, &Page.background);
            if (const char* v = Html_Attr(t, "TEXT"))
                if (Color_FromHtml(v, &L.text_color)) L.style.color = L.text_color;
            if (const char* v = Html_Attr(t, "LINK")) Color_FromHtml(v, &L.link_color);
        }
        break;
    case HTML_CENTER:
        L.pen.in_center = t.open != 0;
        if (L.pen.x != 0) new_line();
        break;
    case HTML_MAP:
        if (t.open) {
            const char* name = Html_Attr(t, "NAME");
            copy_text(L.map, sizeof L.map, name ? name : "");
        } else {
            L.map[0] = 0;
        }
        break;
    case HTML_IMG:
        if (t.open) take_image(t);
        break;
    case HTML_META:
        if (t.open) {
            if (const char* v = Html_Attr(t, "CONTENT")) {
                int32_t s = leading_number(v);
                // A negative delay becomes 0, because -1 in refresh_seconds means that the page
                // has no refresh.
                Page.refresh_seconds = s < 0 ? 0 : s;
            }
            if (const char* v = Html_Attr(t, "URL")) copy_text(Page.refresh_url, sizeof Page.refresh_url, v);
        }
        break;
    case HTML_AREA:
        if (t.open) take_area(t);
        break;
    case HTML_TABLE:
        if (t.open) {
            push_style();
        } else {
            if (L.pen.table < PAGE_TABLE_MAX) {
                const Column* last = L.column_count ? &L.columns[L.column_count - 1] : nullptr;
                // The right edge of the last column is the table's width: columns of 100 and 50
                // start at 2 and 102, giving 152. It must be taken before column_count is cleared
                // below.
                Page.table_widths[L.pen.table] = last ? last->x + last->width : 0;
                Page.table_count = L.pen.table + 1;
            }
            // Numbers advance at the closing tag, so the runs of a table carry the number under
            // which its width is stored.
            L.pen.table++;
            L.depth = 0;
        }
        L.column_count = 0;
        break;
    case HTML_TR:
        if (t.open) {
            L.pen.in_row = true;
        } else {
            if (L.pen.x == 0) L.pending_break = false;
            new_line();
            L.pen.in_row = false;
        }
        L.pen.column = 0;
        L.style.flags &= ~(STYLE_BOLD | STYLE_ITALIC | STYLE_LINK);
        break;
    case HTML_TH:
        if (t.open) {
            const char* w = Html_Attr(t, "WIDTH");
            if (w && L.column_count < PAGE_COLUMN_MAX) {
                int32_t width = std::abs(leading_number(w));
                Column& c = L.columns[L.column_count];
                c.width = width;
                // Each column starts where the one before it ends; the first starts 2 pixels in.
                c.x = L.column_count ? L.columns[L.column_count - 1].x + L.columns[L.column_count - 1].width : 2;
                L.column_count++;
            }
        } else {
            L.pen.column++;
        }
        break;
    case HTML_TD:
        if (!t.open) L.pen.column++;
        break;
    case HTML_BR:
        if (t.open) {
            if (L.pen.x == 0) L.pending_break = false;
            new_line();
        }
        break;
    case HTML_FONT:
        if (t.open) {
            push_style();
            if (const char* v = Html_Attr(t, "COLOR")) Color_FromHtml(v, &L.style.color);
            if (const char* v = Html_Attr(t, "SIZE")) font_size(v);
        } else {
            pop_style();
        }
        break;
    case HTML_A:
        if (const char* v = Html_Attr(t, "HREF")) copy_text(L.link, sizeof L.link, v);
        if (t.open) {
            L.in_link = true;
            L.style.color = L.link_color;
            L.style.flags |= STYLE_LINK;
        } else {
            L.in_link = false;
            L.style.color = L.text_color;
            L.style.flags &= ~STYLE_LINK;
        }
        break;
    case HTML_TITLE: L.in_title = t.open != 0; break;
    case HTML_P:
        if (t.open) {
            L.pending_blanks = 1;
            L.pending_break = false;
            if (L.pen.x != 0) new_line();
        } else {
            if (L.pen.x != 0) new_line();
            L.pending_break = true;
        }
        break;
    case HTML_H1: case HTML_H2: case HTML_H3: case HTML_H4: case HTML_H5: case HTML_H6:
        // Relies on the six heading codes being consecutive and ascending, as the difference
        // indexes a table of six.
        heading(t, t.code - HTML_H1);
        break;
    case HTML_B:
    case HTML_I:
        if (t.open) {
            push_style();
            L.style.flags |= t.code == HTML_B ? STYLE_BOLD : STYLE_ITALIC;
        } else {
            pop_style();
        }
        break;
    case HTML_FORM: case HTML_SELECT: case HTML_OPTION: case HTML_INPUT:
        Form_Tag(t, &L.pen);
        break;
    default: break;
    }
}

// The line sum of a y: the widths of its runs and the pen advances of its
// controls outside tables.
int32_t line_width(int32_t y) {
    // Centred items on one line share this sum, so they shift together and keep their spacing:
    // runs of 40 and 60 pixels both get 100.
    int32_t sum = 0;
    for (int32_t i = 0; i < Page.run_count; i++)
        if (Page.runs[i].y == y && Page.runs[i].table < 0) sum += Page.runs[i].width;
    for (int32_t f = 0; f < FORM_MAX; f++)
        for (int32_t c = 0; c < Forms.forms[f].control_count; c++) {
            const FormControl& k = Forms.forms[f].controls[c];
            if (k.y == y && k.table < 0 && k.type != CONTROL_HIDDEN) sum += k.advance;
        }
    return sum;
}

// Gives 0 for a table whose width was not recorded, such as one never closed.
int32_t table_width(int32_t table) {
    return (table >= 0 && table < Page.table_count) ? Page.table_widths[table] : 0;
}

// Runs once after all tokens, since a line's width is known only when all its items are placed,
// and a table's only at its closing tag.
void finish() {
    int32_t right = 0, bottom = L.pen.y;
    for (int32_t i = 0; i < Page.run_count; i++) {
        PageRun& r = Page.runs[i];
        r.centre_width = r.table >= 0 ? table_width(r.table) : line_width(r.y);
        if (r.x + r.width > right) right = r.x + r.width;
        if (r.y + r.height > bottom) bottom = r.y + r.height;
    }
    for (int32_t i = 0; i < Page.image_count; i++) {
        const PageImage& m = Page.images[i];
        if (m.x + m.width > right) right = m.x + m.width;
        if (m.y + m.height > bottom) bottom = m.y + m.height;
    }
    for (int32_t f = 0; f < FORM_MAX; f++)
        for (int32_t c = 0; c < Forms.forms[f].control_count; c++) {
            FormControl& k = Forms.forms[f].controls[c];
            if (k.type == CONTROL_HIDDEN) continue;
            k.centre_width = k.table >= 0 ? table_width(k.table) : line_width(k.y);
            // Controls count too, so that a form at the foot of a page can be
            // scrolled to.
            if (k.x + k.width > right) right = k.x + k.width;
            if (k.y + k.height > bottom) bottom = k.y + k.height;
        }
    Page.content_width = right;
    Page.content_height = bottom;
    if (Page.background_image[0]) {
        Page.background_cache = Image_Get(nullptr, Page.background_image);
        if (!Image_Entry(Page.background_cache)) Page.background_cache = -1;
    }
    for (int32_t i = 0; i < Page.image_count; i++) {
        PageImage& m = Page.images[i];
        m.area_count = 0;
        // No limit is checked here: areas has room for PAGE_AREA_MAX indices and take_area stops
        // the page's list at that number.
        for (int32_t a = 0; a < Page.area_count; a++)
            if (std::strcmp(Page.areas[a].map, m.map) == 0) m.areas[m.area_count++] = (uint8_t)a;
    }
    if (Page.refresh_seconds >= 0) {
        int64_t now = Browser.clock ? Browser.clock() : (int64_t)std::time(nullptr);
        Page.refresh_time = now + Page.refresh_seconds;
    }
}

}  // namespace

int32_t Layout_ItemX(const LayoutPen& pen) {
    if (!pen.in_row) return pen.x;
    if (pen.column >= 0 && pen.column < L.column_count) return L.columns[pen.column].x;
    // A cell past the columns the table defined starts where they end.
    if (L.column_count == 0) return 2;
    const Column& last = L.columns[L.column_count - 1];
    return last.x + last.width;
}

// The first item on a new y sets the line height and later ones can only raise it: heights 20, 32
// and 18 give 32, which new_line then adds.
void Layout_Place(LayoutPen* pen, int32_t y, int32_t h) {
    if (y != pen->line_y) {
        pen->line_height = h;
        pen->line_y = y;
    } else if (h > pen->line_height) {
        pen->line_height = h;
    }
}

PlatFontId Page_CreateFont(int32_t height, uint32_t flags) {
    // 96 pixels to the inch.
    int32_t pixels = (int32_t)((height * 96 + 360) / 720);
    // The division gives 0 for heights under 4 tenths of a point, so one pixel is the least asked
    // for.
    if (pixels < 1) pixels = 1;
    return plat_CreateFont("Times New Roman", -pixels, (flags & STYLE_BOLD) ? 700 : 400, (flags & STYLE_ITALIC) != 0,
                           (flags & STYLE_LINK) != 0, (flags & STYLE_STRIKE) != 0);
}

bool Color_FromHtml(const char* value, uint32_t* color) {
    if (!value || value[0] != '#' || !std::isxdigit((unsigned char)value[1])) return false;
    // Red and blue change places on the way to the stored form: "#FF8000" is read as 0xFF8000 and
    // stored as 0x0080FF.
    unsigned long v = std::strtoul(value + 1, nullptr, 16) & 0xFFFFFF;
    *color = (uint32_t)(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
    return true;
}

// The old controls are destroyed first, while their records still name the windows.
void Page_Layout(const char* text, uint32_t length, PlatHandle content) {
    Form_DestroyControls();
    Form_Reset();
    Forms.parent = content;
    if (length > HTML_PAGE_MAX) length = HTML_PAGE_MAX;
    std::memcpy(g_text, text, length);
    std::memset(&L, 0, sizeof L);
    L.style = kInitialStyle;
    L.stack[0] = kInitialStyle;
    L.pen.line_height = kFirstLineHeight;
    // The pen points at the live style, so form tags see changes made by the tags around them.
    L.pen.style = &L.style;
    L.text_color = 0x000000;
    L.link_color = kLinkBlue;
    // Setting the counts to 0 empties the lists; old slots need no clearing because they are
    // filled again as they are taken.
    Page.run_count = Page.image_count = Page.area_count = Page.table_count = 0;
    Page.background = kWhite;
    Page.background_image[0] = 0;
    Page.background_cache = -1;
    Page.refresh_time = PAGE_NEVER;
    Page.refresh_seconds = -1;
    Page.refresh_url[0] = 0;
    std::snprintf(Page.title, sizeof Page.title, "%s[]", PAGE_TITLE_PREFIX);
    uint32_t pos = 0;
    Html_Begin(&pos);
    while (Html_NextToken(g_text, length, &pos, &g_token)) {
        if (g_token.code == HTML_TEXT)
            take_text(g_token.text);
        else
            take_tag(g_token);
    }
    finish();
}
