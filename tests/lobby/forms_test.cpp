// Forms: the data a form sends (form encoding, which controls count and
// with what value), the layout of the form tags into control records and
// windows, Enter and Tab between a form's controls, and submissions to the
// loopback lobby service, which logs what arrived.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lobby/page.h"
#include "platform/plat_display.h"
#include "tests/lobby/lobby_harness.h"
#include "tests/support/scratch.h"

namespace {

// ---------------------------------------------------------------------------
// The data of a form, from control records made by hand

struct Ctl {
    // Picks which rule Form_BuildData applies: a list sends a chosen option, a submit button sends
    // nothing, a text, hidden or password control sends its first text.
    int32_t type;
    const char* name;
    // For a list each pair is one option. The other controls in these tables hold a single pair
    // whose first string is the text to send and whose second stays empty.
    std::vector<std::pair<const char*, const char*>> texts;  // text, value
    // Index into texts. It matters for lists, and the default of 0 stands for the first option.
    int32_t selected = 0;
};

// Fills a heap copy of the record the browser normally gets from the form tags, so the encoding
// can be tested without a page or windows. Strings are copied with strcpy into fixed arrays, so a
// table row has to stay within the record's control, option and length limits.
std::unique_ptr<PageForm> make_form(const std::vector<Ctl>& controls) {
    auto f = std::make_unique<PageForm>();
    // control_count and each text_count must start at zero, because the loops below use them as
    // the next free index.
    std::memset(f.get(), 0, sizeof *f);
    for (const Ctl& c : controls) {
        // The count is raised in the same step that picks the slot, so k is already part of the
        // form while it is being filled.
        FormControl& k = f->controls[f->control_count++];
        k.type = c.type;
        std::strcpy(k.name, c.name);
        for (auto& [text, value] : c.texts) {
            std::strcpy(k.texts[k.text_count], text);
            std::strcpy(k.values[k.text_count], value);
            k.text_count++;
        }
        k.selected = c.selected;
    }
    return f;
}

// Runs each hand-made form through Form_BuildData and compares the whole string. Pairs are name,
// "=", value and "&", and the last pair keeps its "&" as well: the text "a b" under "user"
// followed by "1" under "k" gives "user=a+b&k=1&".
TEST(LobbyFormData, EachControlSendsItsValueFormEncoded) {
    struct Case {
        const char* name;
        std::vector<Ctl> controls;
        const char* want;
    } cases[] = {
        {"a text and a hidden field",
         {{CONTROL_TEXT, "user", {{"a b", ""}}}, {CONTROL_HIDDEN, "k", {{"1", ""}}}},
         "user=a+b&k=1&"},
        {"a list sends the selected option's value",
         {{CONTROL_LIST, "game", {{"Dawn Patrol", "1"}, {"Iron Convoy", "2"}}, 1}},
         "game=2&"},
        {"a list without SELECTED sends its first option",
         {{CONTROL_LIST, "game", {{"Dawn Patrol", "1"}, {"Iron Convoy", "2"}}, 0}},
         "game=1&"},
        {"an option without VALUE sends its text", {{CONTROL_LIST, "game", {{"Dawn Patrol", ""}}, 0}},
         "game=Dawn+Patrol&"},
        {"submit buttons send nothing",
         {{CONTROL_SUBMIT, "go", {{"Sign In", ""}}}, {CONTROL_PASSWORD, "pass", {{"x", ""}}}},
         "pass=x&"},
        {"reserved characters cannot add or change fields", {{CONTROL_TEXT, "user", {{"a&b=c+d%e", ""}}}},
         "user=a%26b%3Dc%2Bd%25e&"},
        {"bytes above 127 are escaped", {{CONTROL_TEXT, "user", {{"\xE9t\xE9", ""}}}}, "user=%E9t%E9&"},
        {"names are encoded too", {{CONTROL_HIDDEN, "call sign", {{"", ""}}}}, "call+sign=&"},
        {"a control of another type sends its name only", {{CONTROL_NONE, "box", {{"on", ""}}}}, "box=&"},
        {"an empty form sends nothing", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make_form(c.controls);
        char out[512];
        int32_t n = Form_BuildData(*f, out, sizeof out);
        // The return value is the length without the terminator, so the form without controls
        // returns 0 and still leaves a terminated empty string in out.
        EXPECT_EQ(n, (int32_t)std::strlen(c.want));
        EXPECT_STREQ(out, c.want);
    }
}

// Checks the size limit from both sides: the exact fit succeeds and one byte less returns -1
// instead of a shortened string, since a cut string would look like a valid but different
// submission.
TEST(LobbyFormData, DataThatDoesNotFitIsRefused) {
    auto f = make_form({{CONTROL_TEXT, "user", {{"a b", ""}}}, {CONTROL_HIDDEN, "k", {{"1", ""}}}});
    char out[64];
    EXPECT_EQ(Form_BuildData(*f, out, 14), 13);  // "user=a+b&k=1&" and its terminator
    // The 13 characters themselves would fit here. The terminator would not, and that is enough to
    // refuse.
    EXPECT_EQ(Form_BuildData(*f, out, 13), -1);
    EXPECT_EQ(Form_BuildData(*f, out, 6), -1);   // cut inside an escape
    // Escaping triples each "&", so the limit has to be checked against the encoded length.
    // Unescaped, "u=&&&&&" is 7 characters and would pass for 10 bytes; encoded it is 2 + 12 + 1 =
    // 15.
    auto g = make_form({{CONTROL_TEXT, "u", {{"&&&&", ""}}}});
    EXPECT_EQ(Form_BuildData(*g, out, 10), -1);  // "u=%26%26%26%26&" is 15
    // 15 characters and the terminator fill the 16 bytes exactly.
    EXPECT_EQ(Form_BuildData(*g, out, 16), 15);
}

// ---------------------------------------------------------------------------
// The form tags laid out

int32_t g_commands = 0;
// Both parameters come from the latest WM_COMMAND. SetUp resets the counter but not these two, so
// read them only after g_commands shows that a command came in.
uint32_t g_command_wparam = 0;
int32_t g_command_lparam = 0;

// Window procedure of the host window. It stands in for the browser's own window and records the
// WM_COMMAND that a clicked button sends to its parent; other messages get the default handling.
int32_t host_proc(const PlatMsg& m) {
    if (m.message == WM_COMMAND) {
        g_commands++;
        g_command_wparam = m.wParam;
        g_command_lparam = m.lParam;
        return 0;
    }
    return plat_DefWindowProc(m);
}

// Gives each test a headless platform, a cleared Browser and one host window, then lets layout()
// turn a piece of HTML into the global Forms and Page records that the tests read.
class LobbyForms : public ::testing::Test {
protected:
    void SetUp() override {
        PlatOptions o;
        o.headless = true;
        ASSERT_TRUE(plat_InitWith(o)) << plat_LastError();
        // Browser is a global that outlives a test, so the URL and page of the test before must
        // not leak into this one.
        std::memset(&Browser, 0, sizeof Browser);
        // Has to follow the memset, which would wipe the pointer again. A clock that stays at 0
        // keeps time out of the results.
        Browser.clock = [] { return (int64_t)0; };
        Url_ResetBases(&PageBases);
        g_commands = 0;
        // The class must exist before plat_CreateWindow can name it.
        plat_RegisterClass("LobbyFormsHost", host_proc);
        host_ = plat_CreateWindow("LobbyFormsHost", "forms", 0, 0, 640, 480);
        ASSERT_NE(host_, 0u);
        // One window plays both parts, so the controls' parent is also the window whose procedure
        // counts the commands.
        Browser.frame = host_;
        Browser.content = host_;
        Http_Init();
    }
    // Takes things down in the reverse order of SetUp: the control windows go while the platform
    // that owns them still runs, and the platform goes last.
    void TearDown() override {
        Form_DestroyControls();
        Http_Shutdown();
        plat_Shutdown();
    }
    // With windows false the parent passed is 0, and the tests then look at the records alone.
    // With true the controls become real child windows of host_.
    void layout(const std::string& html, bool windows) {
        Page_Layout(html.data(), (uint32_t)html.size(), windows ? host_ : 0);
    }
    // Returns a reference into the global Forms without a range check. The next layout() reuses
    // the same records, so copy out whatever must outlast it.
    static FormControl& control(int32_t form, int32_t i) { return Forms.forms[form].controls[i]; }
    PlatHandle host_ = 0;
};

// Lays out four forms that differ in METHOD (POST, lower-case get, PUT and none) and in their
// controls, then checks the records, the pen positions and the data each form would send.
TEST_F(LobbyForms, TheFormTagsBecomeControlRecords) {
    // Expected sizes are computed from the font's measures, so the test does not depend on which
    // font the platform supplies.
    const FormMetrics m = Form_Metrics();
    layout("<FORM ACTION=\"/login\" METHOD=POST><INPUT NAME=user VALUE=\"a b\"><INPUT TYPE=HIDDEN NAME=k VALUE=1>"
           "<INPUT TYPE=SUBMIT>after</FORM>"
           "<FORM ACTION=\"join\" METHOD=get><SELECT NAME=game><OPTION VALUE=1>Dawn Patrol<OPTION VALUE=2 SELECTED>"
           "Iron Convoy</SELECT><INPUT TYPE=TEXT NAME=note MAXLENGTH=10><INPUT TYPE=PASSWORD NAME=pw></FORM>"
           "<FORM METHOD=PUT><SELECT NAME=s><OPTION>only</OPTION></SELECT><INPUT TYPE=CHECKBOX NAME=box></FORM>"
           "<FORM></FORM>",
           false);
    ASSERT_EQ(Forms.count, 4);
    const PageForm& login = Forms.forms[0];
    EXPECT_STREQ(login.action, "/login");
    EXPECT_EQ(login.method, FORM_METHOD_POST);
    ASSERT_EQ(login.control_count, 3);
    EXPECT_EQ(login.controls[0].type, CONTROL_TEXT);  // an INPUT without TYPE
    EXPECT_EQ(login.controls[1].type, CONTROL_HIDDEN);
    EXPECT_EQ(login.controls[2].type, CONTROL_SUBMIT);
    char data[256];
    Form_BuildData(login, data, sizeof data);
    EXPECT_STREQ(data, "user=a+b&k=1&");
    // Sizes from the controls' font; every visible control moves the pen 200.
    EXPECT_EQ(login.controls[0].width, 12 * m.ave_width + 20);
    // Edit fields are one line plus 8 high; the button below uses one and three quarter lines,
    // rounded down. A line height of 16 would give 24 and 28.
    EXPECT_EQ(login.controls[0].height, m.line_height + 8);
    EXPECT_EQ(login.controls[2].width, 40);  // no VALUE: only the margin
    EXPECT_EQ(login.controls[2].height, 7 * m.line_height / 4);
    EXPECT_EQ(login.controls[0].x, 0);
    // The hidden field between the two takes no room: the button stands one step of 200 after the
    // text field, not two.
    EXPECT_EQ(login.controls[2].x, 200);
    // Two visible controls at 200 each put the text that follows at 400.
    EXPECT_EQ(Page.runs[0].x, 400);  // "after"
    const PageForm& join = Forms.forms[1];
    EXPECT_EQ(join.method, FORM_METHOD_GET);
    ASSERT_EQ(join.control_count, 3);
    const FormControl& list = join.controls[0];
    EXPECT_EQ(list.type, CONTROL_LIST);
    EXPECT_EQ(list.text_count, 2);
    EXPECT_STREQ(list.texts[1], "Iron Convoy");
    EXPECT_EQ(list.selected, 1);
    // Both options are 11 characters long, so the list is 12 average characters plus 20 wide.
    EXPECT_EQ(list.width, ((int32_t)std::strlen("Iron Convoy") + 1) * m.ave_width + 20);
    // MAXLENGTH=10 replaces the 12 characters that the login form's user field, which has no
    // MAXLENGTH, was given.
    EXPECT_EQ(join.controls[1].width, 10 * m.ave_width + 20);
    EXPECT_EQ(join.controls[1].max_length, 10);
    EXPECT_EQ(join.controls[2].type, CONTROL_PASSWORD);
    Form_BuildData(join, data, sizeof data);
    // SELECTED stands on the second option, so its VALUE of 2 is sent. The two empty fields still
    // send their names.
    EXPECT_STREQ(data, "game=2&note=&pw=&");
    // A METHOD that is neither GET nor POST is told apart from a missing one, which the fourth
    // form shows with FORM_METHOD_NONE.
    EXPECT_EQ(Forms.forms[2].method, FORM_METHOD_OTHER);
    Form_BuildData(Forms.forms[2], data, sizeof data);
    // The option has no VALUE and sends its text; the checkbox is a type the form code does not
    // know and sends just its name.
    EXPECT_STREQ(data, "s=only&box=&");
    EXPECT_EQ(Forms.forms[3].method, FORM_METHOD_NONE);
    // Option texts are not drawn.
    for (int32_t i = 0; i < Page.run_count; i++) EXPECT_STRNE(Page.runs[i].text, "Dawn Patrol");
}

// Controls inside table cells must follow the cell's position and remember the table and centring
// they belong to. The page has no FORM tag, yet the controls still land in form 0.
TEST_F(LobbyForms, ControlsInTablesAndCentredLines) {
    layout("<CENTER><TABLE><TR><TH WIDTH=120>Call sign</TH><TH WIDTH=190><INPUT NAME=user></TH></TR>"
           "<TR><TD></TD><TD><INPUT TYPE=SUBMIT VALUE=Go></TD></TR></TABLE></CENTER>"
           "<INPUT TYPE=HIDDEN NAME=k VALUE=1>",
           false);
    const FormControl& user = control(0, 0);
    const FormControl& go = control(0, 1);
    // The first column's WIDTH of 120 plus 2. The button below has the same x although the cell to
    // its left is empty, so the column keeps its width in that row.
    EXPECT_EQ(user.x, 122);
    EXPECT_EQ(go.x, 122);
    EXPECT_GT(go.y, user.y);
    EXPECT_EQ(user.table, 0);
    EXPECT_EQ(user.centre, 1);
    // 120 and 190 for the two columns plus 2 make 312.
    EXPECT_EQ(user.centre_width, 312);  // the table's width
    // The hidden field stands after the table, and -1 marks a control outside any table.
    EXPECT_EQ(control(0, 2).table, -1);
    // The page must be at least tall enough to reach the button's lower edge, even though no text
    // stands there.
    EXPECT_GE(Page.content_height, go.y + go.height);
}

// Asks for 20 forms, 20 controls and 40 options, more than the fixed arrays hold. The first ones
// must be kept in order and the surplus dropped without touching the records beside them.
TEST_F(LobbyForms, PagesThatAskForTooManyFormsControlsOrOptions) {
    std::string forms, controls, options;
    for (int i = 0; i < 20; i++) forms += "<FORM ACTION=\"f" + std::to_string(i) + "\"><INPUT TYPE=HIDDEN NAME=a></FORM>";
    for (int i = 0; i < 20; i++) controls += "<INPUT TYPE=HIDDEN NAME=c" + std::to_string(i) + ">";
    for (int i = 0; i < 40; i++) options += "<OPTION VALUE=" + std::to_string(i) + ">o" + std::to_string(i);
    // The stray INPUT comes after the surplus forms, so it also checks a control that arrives once
    // the form array is full.
    layout(forms + "<INPUT NAME=stray>", false);
    EXPECT_EQ(Forms.count, FORM_MAX);
    // Forms are numbered from f0, so f15 in the last slot shows that the first 16 were kept and
    // that later ones did not overwrite it.
    EXPECT_STREQ(Forms.forms[FORM_MAX - 1].action, "f15");
    layout("<FORM>" + controls + "</FORM>", false);
    // Each layout starts again at form 0, so this count belongs to the new page and not to the 20
    // forms before.
    EXPECT_EQ(Forms.forms[0].control_count, FORM_CONTROL_MAX);
    EXPECT_STREQ(Forms.forms[0].controls[FORM_CONTROL_MAX - 1].name, "c15");
    layout("<FORM><SELECT NAME=s>" + options + "</SELECT></FORM>", false);
    EXPECT_EQ(Forms.forms[0].controls[0].text_count, FORM_OPTION_MAX);
    EXPECT_STREQ(Forms.forms[0].controls[0].texts[FORM_OPTION_MAX - 1], "o31");
    // Controls before any FORM belong to the first form.
    layout("<INPUT TYPE=HIDDEN NAME=early VALUE=1><FORM ACTION=x><INPUT TYPE=HIDDEN NAME=late></FORM>", false);
    char data[64];
    Form_BuildData(Forms.forms[0], data, sizeof data);
    EXPECT_STREQ(data, "late=&");  // the FORM empties the controls before it
}

// Checks the windows made for the controls, the focus order under Tab and Shift+Tab, the command
// sent by Enter, and that the next layout removes the windows.
TEST_F(LobbyForms, ControlWindowsTabAndEnter) {
    layout("<FORM ACTION=a><INPUT TYPE=HIDDEN NAME=k VALUE=1><INPUT NAME=user VALUE=\"Red Baron\">"
           "<INPUT TYPE=PASSWORD NAME=pw VALUE=secret><SELECT NAME=g><OPTION>one<OPTION SELECTED>two</SELECT>"
           "<INPUT TYPE=SUBMIT></FORM>"
           "<FORM ACTION=b><INPUT NAME=other></FORM>",
           true);
    // These references point into the global Forms and are good until the layout("nothing") at the
    // end.
    FormControl& hidden = control(0, 0);
    FormControl& user = control(0, 1);
    FormControl& pw = control(0, 2);
    FormControl& list = control(0, 3);
    FormControl& go = control(0, 4);
    // A hidden field has a record but no window, so code that walks the controls has to expect a
    // zero handle.
    EXPECT_EQ(hidden.window, 0u);
    ASSERT_TRUE(user.window && pw.window && list.window && go.window);
    EXPECT_EQ(plat_GetWindowTitle(user.window), "Red Baron");
    EXPECT_EQ(plat_GetWindowTitle(pw.window), "");  // a password field starts empty
    // A button without VALUE gets a default title, while its width below is still the bare 40
    // computed for an empty VALUE.
    EXPECT_EQ(plat_GetWindowTitle(go.window), "SUBMIT");
    EXPECT_EQ(plat_GetDlgCtrlID(go.window), FORM_ID_SUBMIT);
    EXPECT_EQ(plat_GetDlgCtrlID(user.window), FORM_ID_EDIT);
    EXPECT_EQ(plat_GetDlgCtrlID(list.window), FORM_ID_LIST);
    EXPECT_EQ(plat_ComboCount(list.window), 2);
    EXPECT_EQ(plat_ComboGetCurSel(list.window), 1);
    int32_t r[4];
    plat_GetWindowRect(go.window, r);
    // The rectangle is left, top, right, bottom, so this difference is the width.
    EXPECT_EQ(r[2] - r[0], 40);
    // Tab goes round the visible controls of its own form.
    struct Step {
        PlatHandle from;
        bool shift;
        PlatHandle to;
    } steps[] = {
        {user.window, false, pw.window},
        {list.window, false, go.window},
        {go.window, false, user.window},  // the last wraps to the first, past the hidden one
        {user.window, true, go.window},   // and back
        {pw.window, true, user.window},
        {control(1, 0).window, false, control(1, 0).window},  // alone in its form
    };
    // Tab works from the control that receives the key, so the focus is put on it first. Shift is
    // sent as its own key press before Tab.
    for (const Step& s : steps) {
        plat_SetFocus(s.from);
        if (s.shift) plat_SendMessage(s.from, WM_KEYDOWN, VK_SHIFT, 0);
        plat_SendMessage(s.from, WM_KEYDOWN, VK_TAB, 0);
        // Releasing Shift keeps it from counting as held in the next step, which may be a plain
        // Tab.
        if (s.shift) plat_SendMessage(s.from, WM_KEYUP, VK_SHIFT, 0);
        EXPECT_EQ(plat_GetFocus(), s.to);
    }
    // Enter on the button clicks it for the window that holds it; Enter in a
    // field does not.
    plat_SendMessage(user.window, WM_KEYDOWN, VK_RETURN, 0);
    plat_SendMessage(go.window, WM_KEYDOWN, VK_RETURN, 0);
    // Pumps messages until host_proc has counted a command, with 2000 as the limit so a missing
    // click fails the test instead of hanging it.
    lobby_Pump(2000, [] { return g_commands > 0; });
    // One and not two: Enter went to the user field first, and a command from there would be
    // counted as well.
    EXPECT_EQ(g_commands, 1);
    // A WM_COMMAND carries the control's id in the low 16 bits and the notification code in the
    // high ones; lParam holds the control's window.
    EXPECT_EQ(g_command_wparam, FORM_ID_SUBMIT | (BN_CLICKED << 16));
    EXPECT_EQ((PlatHandle)g_command_lparam, go.window);
    int32_t f = -1, i = -1;
    // Goes back from a window to its record. The index counts the hidden field too, so the button
    // is control 4 although it is the fourth visible one.
    ASSERT_TRUE(Form_Find(go.window, &f, &i));
    EXPECT_EQ(f, 0);
    EXPECT_EQ(i, 4);
    // The next page destroys them.
    PlatHandle old = user.window;
    // The handle was copied beforehand because this layout clears the record that user refers to.
    layout("nothing", true);
    EXPECT_FALSE(plat_IsWindow(old));
}

// Submits forms through Form_Submit to a running lobby service and compares its request log with
// what was typed. The steps build on each other, since each submission changes Browser.url and the
// bases that the next form resolves against.
TEST_F(LobbyForms, SubmissionsReachTheLobbyAsSent) {
    ScratchDir site("lobby_forms");
    LobbyServer server;
    ASSERT_TRUE(server.Start(site, {"--frozen"}));
    // Comes after Start because the site needs the port the server was given.
    ASSERT_TRUE(lobby_MakeSite(site, server.port));
    // The page came from /lobby/index.htm: a relative ACTION resolves
    // against its folder on the first submission.
    Url_KeepBase(&PageBases, server.Url("/lobby/index.htm").c_str());
    // Browser.url has to agree with the base, as it would after really loading the page.
    std::strcpy(Browser.url, server.Url("/lobby/index.htm").c_str());
    layout("<FORM ACTION=\"login\"><INPUT NAME=user><INPUT TYPE=PASSWORD NAME=pass>"
           "<INPUT TYPE=HIDDEN NAME=k VALUE=\"a&b\"><INPUT TYPE=SUBMIT VALUE=Go></FORM>",
           true);
    // Setting the title stands for typing. The log further down shows that the submission takes
    // its values from the windows, as these fields have no VALUE in the HTML.
    plat_SetWindowTitle(control(0, 0).window, "Red Baron");
    plat_SetWindowTitle(control(0, 1).window, "p@ss word");
    ASSERT_EQ(Form_Submit(0), HTTP_OK);
    // The base keeps the folder with its closing slash, so "login" becomes /lobby/login.
    EXPECT_EQ(std::string(PageBases.relative), server.Url("/lobby/"));
    EXPECT_EQ(std::string(Browser.url), server.Url("/lobby/login"));
    // The answer is the next page; a root ACTION goes to the host's root.
    layout("<FORM ACTION=\"/login\"><INPUT NAME=user VALUE=\"Falcon Lead\"><INPUT NAME=pass VALUE=x></FORM>", true);
    ASSERT_EQ(Form_Submit(0), HTTP_OK);
    // The page is taken by its length, not as a terminated string.
    std::string answer((const char*)Browser.page, Browser.page_length);
    EXPECT_NE(answer.find("SQUADRON ROOM"), std::string::npos);
    EXPECT_NE(answer.find("Falcon Lead"), std::string::npos);
    // A form without ACTION goes back to its own page.
    layout("<FORM><INPUT TYPE=HIDDEN NAME=again VALUE=1></FORM>", true);
    // Browser.url is /login after the submission before, and that is where the third request goes.
    ASSERT_EQ(Form_Submit(0), HTTP_OK);
    std::vector<std::string> got = server.Requests();
    ASSERT_EQ(got.size(), 3u);
    // "@" and "&" inside values are escaped while the separators stay plain, and the submit button
    // is absent. The form has no METHOD and still goes out as a POST.
    EXPECT_EQ(got[0], "POST /lobby/login user=Red+Baron&pass=p%40ss+word&k=a%26b&");
    EXPECT_EQ(got[1], "POST /login user=Falcon+Lead&pass=x&");
    EXPECT_EQ(got[2], "POST /login again=1&");
    // A page from the lobby cannot post to a local file: an error page, no request.
    layout("<FORM ACTION=\"file://startup.htm\"><INPUT NAME=a></FORM>", true);
    // The bases now belong to an HTTP page, so the file address is refused before anything is
    // sent. The request count below staying at 3 confirms it.
    EXPECT_NE(Form_Submit(0), HTTP_OK);
    answer.assign((const char*)Browser.page, Browser.page_length);
    EXPECT_NE(answer.find("Lobby unavailable"), std::string::npos);
    EXPECT_EQ(server.Requests().size(), 3u);
}

}  // namespace
