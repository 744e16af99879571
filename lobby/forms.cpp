// Forms: the FORM, SELECT, OPTION and INPUT tags laid out as control
// windows, Enter and Tab between a form's controls, and the submission of
// a form's data by HTTP POST.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "lobby/html.h"
#include "lobby/page.h"
#include "platform/plat_display.h"

// Tags from the tokenizer become controls in Forms: Form_Tag opens a form, gives each control a
// slot and a place on the layout pen, and creates its window when Forms.parent is set.
// Form_ControlProc then handles keys by looking the control up by its window handle. Form_Submit
// copies the windows' contents back into the record, encodes them, posts them and leaves the reply
// in Browser.page. Form_Reset clears the record without touching windows, so Form_DestroyControls
// must run before it and Forms.parent must be set after it.
FormsRecord Forms;

namespace {

constexpr int32_t kPenAdvance = 200;

// Copies what fits and ends it with a zero: with a capacity of 8, a text of 10 characters keeps
// its first 7. A capacity of 0 writes nothing.
void copy_text(char* dest, size_t capacity, const char* src) {
    if (!capacity) return;
    size_t n = std::strlen(src);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(dest, src, n);
    dest[n] = 0;
}

// Forms.count is the number of forms already closed, so it is also the index of the one being
// filled. Null once FORM_MAX forms have been closed.
PageForm* current_form() { return Forms.count < FORM_MAX ? &Forms.forms[Forms.count] : nullptr; }

// A new control in the current form; null when the page has used them up.
FormControl* new_control(int32_t type) {
    PageForm* f = current_form();
    if (!f || f->control_count >= FORM_CONTROL_MAX) return nullptr;
    FormControl* c = &f->controls[f->control_count++];
    // Opening a form resets only its control count, so the slot may still hold an old control's
    // texts and window handle.
    std::memset(c, 0, sizeof *c);
    c->type = type;
    c->max_length = (int32_t)FORM_TEXT_MAX;
    // -1 stands for a control outside any table; 0 would name the first one.
    c->table = -1;
    return c;
}

void place(FormControl* c, LayoutPen* pen, int32_t placed_height) {
    c->x = Layout_ItemX(*pen);
    c->y = pen->y;
    // The pen moves on by the same 200 whatever the control's width, and only after x has been
    // taken from it.
    pen->x += kPenAdvance;
    c->advance = kPenAdvance;
    c->table = (pen->in_row && pen->table < PAGE_TABLE_MAX) ? pen->table : -1;
    c->centre = (pen->in_center || (pen->style && pen->style->centre)) ? 1 : 0;
    Layout_Place(pen, c->y, placed_height);
}

// A type not listed here, such as CHECKBOX, gives CONTROL_NONE. Such a control keeps its slot and
// gets no window, and its name is sent with an empty value.
int32_t parse_type(const char* type) {
    if (!type) return CONTROL_TEXT;  // an INPUT without TYPE is a text field
    if (strcasecmp(type, "HIDDEN") == 0) return CONTROL_HIDDEN;
    if (strcasecmp(type, "TEXT") == 0) return CONTROL_TEXT;
    if (strcasecmp(type, "SUBMIT") == 0) return CONTROL_SUBMIT;
    if (strcasecmp(type, "PASSWORD") == 0) return CONTROL_PASSWORD;
    return CONTROL_NONE;
}

void take_input(const HtmlToken& t, LayoutPen* pen) {
    FormControl* c = new_control(parse_type(Html_Attr(t, "TYPE")));
    if (!c) return;
    c->text_count = 1;
    if (const char* v = Html_Attr(t, "NAME")) copy_text(c->name, sizeof c->name, v);
    if (const char* v = Html_Attr(t, "VALUE")) copy_text(c->texts[0], sizeof c->texts[0], v);
    const char* maxlength = Html_Attr(t, "MAXLENGTH");
    // Stays 0 when MAXLENGTH is missing, not a number, zero or negative. The field then takes up
    // to FORM_TEXT_MAX characters but is drawn 12 wide.
    int32_t given = 0;
    if (maxlength) {
        long n = std::strtol(maxlength, nullptr, 10);
        if (n > 0) given = n > (long)FORM_TEXT_MAX ? (int32_t)FORM_TEXT_MAX : (int32_t)n;
        if (given) c->max_length = given;
    }
    // These are complete without a size or a place: they take no room on the page, but
    // Form_BuildData still sends them.
    if (c->type == CONTROL_HIDDEN || c->type == CONTROL_NONE) return;
    FormMetrics m = Form_Metrics();
    if (c->type == CONTROL_SUBMIT) {
        c->width = (int32_t)std::strlen(c->texts[0]) * m.ave_width + 40;
        c->height = 7 * m.line_height / 4;
    } else {
        c->width = (given ? given : 12) * m.ave_width + 20;
        c->height = m.line_height + 8;
    }
    // The pen is told of 6 more than the control's own height, which leaves a gap under it.
    place(c, pen, c->height + 6);
    // Without a parent only the record is filled, so a page can be laid out with no windows at
    // all.
    if (Forms.parent) Form_CreateControl(c, Forms.parent);
}

// A list is sized and placed only here, because its width depends on the longest option and the
// options come after the SELECT tag. Also called for a closing tag with no open list, which then
// only clears the option state.
void close_list(LayoutPen* pen) {
    FormControl* c = Forms.list;
    Forms.list = nullptr;
    Forms.in_option = false;
    if (!c) return;
    FormMetrics m = Form_Metrics();
    int32_t longest = 0;
    for (int32_t i = 0; i < c->text_count; i++) {
        int32_t n = (int32_t)std::strlen(c->texts[i]);
        if (n > longest) longest = n;
    }
    // A longest option of 9 characters, each 7 wide, gives (9 + 1) * 7 + 20 = 90.
    c->width = (longest + 1) * m.ave_width + 20;
    c->height = m.line_height + 12;
    if (c->selected >= c->text_count) c->selected = 0;
    place(c, pen, c->height);
    if (Forms.parent) Form_CreateControl(c, Forms.parent);
}

// Appends raw bytes; false when they do not fit (with the terminator).
bool append(char* out, uint32_t capacity, uint32_t* length, const char* s) {
    size_t n = std::strlen(s);
    // The length leaves out the terminator, hence the 1. At length 5 in a capacity of 8, two more
    // characters fit and three do not. On failure the output stays as it was.
    if (*length + n + 1 > capacity) return false;
    std::memcpy(out + *length, s, n);
    *length += (uint32_t)n;
    out[*length] = 0;
    return true;
}

// The value a control sends.
const char* control_value(const FormControl& c) {
    switch (c.type) {
    case CONTROL_LIST:
        // A list without options has no valid selection and sends an empty value.
        if (c.selected < 0 || c.selected >= c.text_count) return "";
        // An option with no VALUE, or an empty one, sends its visible text instead.
        return c.values[c.selected][0] ? c.values[c.selected] : c.texts[c.selected];
    case CONTROL_HIDDEN:
    case CONTROL_TEXT:
    case CONTROL_PASSWORD: return c.texts[0];
    default: return "";
    }
}

bool visible_control(const FormControl& c) { return c.window != 0 && c.type != CONTROL_HIDDEN; }

void move_focus(int32_t form, int32_t from, int32_t step) {
    PageForm& f = Forms.forms[form];
    int32_t n = f.control_count;
    for (int32_t k = 1; k <= n; k++) {
        // The remainder of a negative number is negative in C++, so n is added and the remainder
        // taken again: from control 0 of 3 with step -1, -1 becomes 2. The last round comes back
        // to the starting control, so a lone control keeps the focus.
        int32_t i = ((from + step * k) % n + n) % n;
        if (visible_control(f.controls[i])) {
            plat_SetFocus(f.controls[i].window);
            return;
        }
    }
}

}  // namespace

FormMetrics Form_Metrics() {
    PlatTextMetrics tm;
    // Used when the font cannot be measured, so that controls still get a workable size.
    FormMetrics m{7, 16};
    if (plat_GetTextMetrics(plat_DialogFont(), &tm)) {
        m.ave_width = tm.ave_char_width;
        m.line_height = tm.height + tm.external_leading;
    }
    return m;
}

// Appends at *length, so calls can be chained into one buffer. On false, the pieces that did fit
// stay in the output, and the caller has to give the whole up.
bool Form_Encode(const char* text, char* out, uint32_t capacity, uint32_t* length) {
    static const char kHex[] = "0123456789ABCDEF";
    // Read as unsigned: a negative char is not a valid argument to isalnum, and would index kHex
    // below its start.
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        char piece[4] = {0, 0, 0, 0};
        if (std::isalnum(*p) || *p == '-' || *p == '_' || *p == '.' || *p == '*') {
            piece[0] = (char)*p;
        } else if (*p == ' ') {
            piece[0] = '+';
        } else {
            piece[0] = '%';
            // The high half of the byte comes first: '&' is 0x26 and becomes "%26", which keeps it
            // apart from the "&" between pairs.
            piece[1] = kHex[*p >> 4];
            piece[2] = kHex[*p & 15];
        }
        if (!append(out, capacity, length, piece)) return false;
    }
    return true;
}

// Each pair ends in "&", the last one too: a field "user" holding "a b" gives "user=a+b&" and
// returns 9. A form with nothing to send gives 0 and an empty text; -1 means the data did not fit.
int32_t Form_BuildData(const PageForm& form, char* out, uint32_t capacity) {
    if (!capacity) return -1;
    uint32_t length = 0;
    out[0] = 0;
    int32_t count = form.control_count < FORM_CONTROL_MAX ? form.control_count : FORM_CONTROL_MAX;
    for (int32_t i = 0; i < count; i++) {
        const FormControl& c = form.controls[i];
        if (c.type == CONTROL_SUBMIT) continue;
        if (!Form_Encode(c.name, out, capacity, &length) || !append(out, capacity, &length, "=") ||
            !Form_Encode(control_value(c), out, capacity, &length) || !append(out, capacity, &length, "&"))
            return -1;
    }
    return (int32_t)length;
}

void Form_Reset() {
    std::memset(&Forms, 0, sizeof Forms);
    // 0 is a valid option index, so "no option" needs its own value after the clearing.
    Forms.option = -1;
}

void Form_Tag(const HtmlToken& t, LayoutPen* pen) {
    switch (t.code) {
    case HTML_FORM:
        if (t.open) {
            PageForm* f = current_form();
            if (!f) return;
            f->control_count = 0;
            const char* action = Html_Attr(t, "ACTION");
            copy_text(f->action, sizeof f->action, action ? action : "");
            const char* method = Html_Attr(t, "METHOD");
            f->method = !method                          ? FORM_METHOD_NONE
                        : strcasecmp(method, "POST") == 0 ? FORM_METHOD_POST
                        : strcasecmp(method, "GET") == 0  ? FORM_METHOD_GET
                                                          : FORM_METHOD_OTHER;
        } else if (Forms.count < FORM_MAX) {
            // From here on, controls go to the next record. After the last one, current_form gives
            // null and further controls are dropped.
            Forms.count++;
        }
        break;
    case HTML_SELECT:
        if (t.open) {
            // A SELECT inside an unclosed one finishes the first, which would otherwise never be
            // sized or get a window.
            if (Forms.list) close_list(pen);
            FormControl* c = new_control(CONTROL_LIST);
            Forms.list = c;
            if (c) {
                if (const char* v = Html_Attr(t, "NAME")) copy_text(c->name, sizeof c->name, v);
            }
        } else {
            close_list(pen);
        }
        break;
    case HTML_OPTION:
        if (t.open) {
            FormControl* c = Forms.list;
            // When no slot was left for the list, its options are not taken and their text is
            // treated as ordinary page text.
            Forms.in_option = c != nullptr;
            // Stays -1 for an option past the limit, so Form_OptionText swallows its text without
            // storing it.
            Forms.option = -1;
            if (!c || c->text_count >= FORM_OPTION_MAX) return;  // options past the 32nd are left out
            int32_t i = c->text_count++;
            c->texts[i][0] = 0;
            c->values[i][0] = 0;
            // If several options are marked, the last one wins; if none is, the first stays
            // selected.
            if (Html_Attr(t, "SELECTED")) c->selected = i;
            if (const char* v = Html_Attr(t, "VALUE")) copy_text(c->values[i], sizeof c->values[i], v);
            Forms.option = i;
        } else {
            Forms.in_option = false;
            Forms.option = -1;
        }
        break;
    case HTML_INPUT:
        if (t.open) take_input(t, pen);
        break;
    default: break;
    }
}

// True means that the text belongs to an option and has been used up, even when it was blank or
// had no slot to go to. "  Blue " is stored as "Blue", and a later run within the same option
// replaces an earlier one.
bool Form_OptionText(const char* text) {
    if (!Forms.in_option) return false;
    while (std::isspace((unsigned char)*text)) text++;
    size_t n = std::strlen(text);
    while (n && std::isspace((unsigned char)text[n - 1])) n--;
    if (n && Forms.list && Forms.option >= 0) {
        char* dest = Forms.list->texts[Forms.option];
        if (n > FORM_TEXT_MAX) n = FORM_TEXT_MAX;
        std::memcpy(dest, text, n);
        dest[n] = 0;
    }
    return true;
}

// The control's place and size must be set before the call. The sizes given at creation are only
// provisional; plat_MoveWindow sets the real ones below.
PlatHandle Form_CreateControl(FormControl* c, PlatHandle parent) {
    PlatHandle w = 0;
    switch (c->type) {
    case CONTROL_SUBMIT:
        w = plat_CreateChildWindow(PLAT_CLASS_BUTTON, c->texts[0][0] ? c->texts[0] : "SUBMIT",
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 200, 18, parent,
                                   FORM_ID_SUBMIT);
        break;
    case CONTROL_TEXT:
        w = plat_CreateChildWindow(PLAT_CLASS_EDIT, c->texts[0], WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                                   0, 0, 164, 12, parent, FORM_ID_EDIT);
        break;
    case CONTROL_PASSWORD:
        // A password field starts empty, even if the tag gave it a VALUE.
        w = plat_CreateChildWindow(PLAT_CLASS_EDIT, "",
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, 0, 0,
                                   164, 28, parent, FORM_ID_EDIT);
        break;
    case CONTROL_LIST:
        w = plat_CreateChildWindow(PLAT_CLASS_COMBOBOX, "COMBOBOX",
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 0,
                                   c->width, c->height, parent, FORM_ID_LIST);
        break;
    default: return 0;
    }
    // The control then stays in the record without a window and is sent with the text its tag
    // gave.
    if (!w) return 0;
    c->window = w;
    if (c->type == CONTROL_TEXT || c->type == CONTROL_PASSWORD) plat_EditSetLimit(w, (uint32_t)c->max_length);
    if (c->type == CONTROL_LIST) {
        // Added in order, because Form_Submit takes the combo box's index as the index into texts
        // and values.
        for (int32_t i = 0; i < c->text_count; i++) plat_ComboAddString(w, c->texts[i]);
        plat_ComboSetCurSel(w, c->selected);
    }
    plat_MoveWindow(w, c->x, c->y, c->width, c->height);
    // Replaced last, so the messages caused by the setup above still go to the control's own
    // procedure.
    c->old_proc = plat_SetWindowProc(w, Form_ControlProc);
    return w;
}

void Form_DestroyControls() {
    // Goes over all the records, not just Forms.count of them: a form that was never closed is not
    // counted but may have windows.
    for (int32_t f = 0; f < FORM_MAX; f++)
        for (int32_t i = 0; i < Forms.forms[f].control_count && i < FORM_CONTROL_MAX; i++) {
            FormControl& c = Forms.forms[f].controls[i];
            if (c.window) plat_DestroyWindow(c.window);
            // Cleared only after the destruction, so messages sent while the window goes away
            // still find their control and its old procedure. A second call then finds nothing to
            // destroy.
            c.window = 0;
        }
}

bool Form_Find(PlatHandle window, int32_t* form, int32_t* control) {
    // Controls without a window hold 0, so a zero handle would match one of them.
    if (!window) return false;
    for (int32_t f = 0; f < FORM_MAX; f++)
        for (int32_t i = 0; i < Forms.forms[f].control_count && i < FORM_CONTROL_MAX; i++)
            if (Forms.forms[f].controls[i].window == window) {
                *form = f;
                *control = i;
                return true;
            }
    return false;
}

int32_t Form_ControlProc(const PlatMsg& msg) {
    int32_t f = 0, i = 0;
    if (!Form_Find(msg.hwnd, &f, &i)) return plat_DefWindowProc(msg);
    FormControl& c = Forms.forms[f].controls[i];
    PlatWndProc old = c.old_proc;
    if (msg.wParam == VK_SHIFT && (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP))
        Forms.shift = msg.message == WM_KEYDOWN;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && c.type == CONTROL_SUBMIT) {
        // Enter is passed on as a button click: the control's id in the low 16 bits, the
        // notification in the high ones. It is posted, so the parent acts on it after this
        // procedure has returned.
        plat_PostMessage(plat_GetParent(msg.hwnd), WM_COMMAND, FORM_ID_SUBMIT | (BN_CLICKED << 16),
                         (int32_t)msg.hwnd);
        return 0;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
        move_focus(f, i, Forms.shift ? -1 : 1);
        return 0;
    }
    // Tab and Enter do not go into a field as characters.
    if (msg.message == WM_CHAR && (msg.wParam == '\t' || (msg.wParam == '\r' && c.type == CONTROL_SUBMIT))) return 0;
    return old ? plat_CallWindowProc(old, msg) : plat_DefWindowProc(msg);
}

void Form_PlaceControls(int32_t client_width, int32_t scroll_x, int32_t scroll_y) {
    for (int32_t f = 0; f < FORM_MAX; f++)
        for (int32_t i = 0; i < Forms.forms[f].control_count && i < FORM_CONTROL_MAX; i++) {
            const FormControl& c = Forms.forms[f].controls[i];
            if (!c.window) continue;
            // The stored position is the one on the page and is not changed, so this can be
            // repeated after each scroll or resize: y 300 with a scroll of 120 lands at 180.
            int32_t x = c.x + (c.centre ? Page_CentreShift(client_width, c.centre_width) : 0);
            plat_MoveWindow(c.window, x - scroll_x, c.y - scroll_y, c.width, c.height);
        }
}

int32_t Form_Submit(int32_t index) {
    if (index < 0 || index >= FORM_MAX) return HTTP_BAD_URL;
    PageForm& form = Forms.forms[index];
    for (int32_t i = 0; i < form.control_count && i < FORM_CONTROL_MAX; i++) {
        FormControl& c = form.controls[i];
        // Hidden controls, and those whose window could not be made, keep the text from their tag.
        if (!c.window) continue;
        if (c.type == CONTROL_TEXT || c.type == CONTROL_PASSWORD) {
            std::string text = plat_GetWindowTitle(c.window);
            size_t n = text.find_first_of("\r\n");
            if (n == std::string::npos) n = text.size();
            if (n > FORM_TEXT_MAX) n = FORM_TEXT_MAX;
            std::memcpy(c.texts[0], text.data(), n);
            c.texts[0][n] = 0;
        } else if (c.type == CONTROL_LIST) {
            int32_t sel = plat_ComboGetCurSel(c.window);
            // With nothing chosen in the box, the earlier selection stays.
            if (sel >= 0 && sel < c.text_count) c.selected = sel;
        }
    }
    char status[HTTP_URL_MAX + 16];
    std::snprintf(status, sizeof status, "Loading: %s", form.action);
    Browser_Status(status);
    // A form without ACTION is sent to the page it is on.
    char url[HTTP_URL_MAX];
    bool resolved = form.action[0] ? Url_Resolve(PageBases, form.action, url, sizeof url)
                                   : (copy_text(url, sizeof url, Browser.url), url[0] != 0);
    char host[HTTP_HOST_MAX], path[HTTP_URL_MAX];
    if (!resolved || !Url_SplitHttp(url, host, sizeof host, path, sizeof path)) {
        Page_MakeError(form.action, "This form cannot be sent there: the lobby takes forms only over the network.");
        Browser_Status("Ready");
        return HTTP_BAD_URL;
    }
    // One buffer serves all calls, so two submissions must not overlap.
    static char data[FORM_DATA_MAX];
    int32_t length = Form_BuildData(form, data, sizeof data);
    if (length < 0) {
        Page_MakeError(url, "The form holds more than can be sent.");
        Browser_Status("Ready");
        return HTTP_NO_MEMORY;
    }
    // Goes in as the room in Browser.page and comes back as the length of the reply.
    uint32_t size = HTTP_PAGE_SIZE;
    int32_t code = Http_Post(host, path, data, (uint32_t)length, Browser.page, &size, Browser.frame);
    // The program is closing, so no error page is made and the page is left empty.
    if (code == HTTP_QUIT) {
        Browser.quit = true;
        Browser.page_length = 0;
        return code;
    }
    if (code != HTTP_OK) {
        Page_MakeError(url, "Error: Can't connect to URL", Http.last_error);
        Browser_Status("Ready");
        return code;
    }
    Browser.page_length = size;
    // The base and the address are changed only once the reply has arrived, so that relative links
    // in the new page start from its own address.
    Url_KeepBase(&PageBases, url);
    copy_text(Browser.url, sizeof Browser.url, url);
    Browser.loads++;
    Browser_Status("Ready");
    return HTTP_OK;
}
