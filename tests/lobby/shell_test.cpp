// The browser's shell: the start page and the window title, local pages
// that are missing, network failures shown as error pages, links, the busy
// flag against a slow lobby and the timed refresh, scrolling and the status
// bar, pictures of the shipped lobby pages drawn headless, and the real
// skyfabrc signing in to the loopback lobby and handing the game its
// markers through its window title.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lobby/image.h"
#include "lobby/page.h"
#include "platform/plat_dialog.h"
#include "platform/plat_registry.h"
#include "tests/lobby/lobby_harness.h"
#include "tests/support/scratch.h"

namespace {

// The join page's title has to begin with this text. Two tests build their expected titles from
// it, each adding the name of the game that was joined.
constexpr const char* kJoinMarkers = "skyfabric=GYRFINSQDN210 hexmkey=\"127.000.000.001\"";

// A relative name lands in the scratch folder, because SetUp has made it the current one. The
// temporary stream closes at the end of the statement, so the text is written out before the next
// line runs.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Packs a point as mouse messages carry it, x in the low 16 bits and y in the high 16: lp(30, 200)
// is 200 * 65536 + 30 = 13107230. The masks keep a negative x from spilling into y.
int32_t lp(int32_t x, int32_t y) { return (int32_t)((x & 0xFFFF) | ((y & 0xFFFF) << 16)); }

// Gives each test a headless platform and a scratch folder as the current folder. Browser_Init is
// left to the test, since startup.htm has to be written first. Browser, Page and Forms are
// globals, so their contents change with every page loaded.
class LobbyShell : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(site_.c_str()));
        PlatOptions o;
        o.headless = true;
        // A failure here skips the test body, but gtest still runs TearDown.
        ASSERT_TRUE(plat_InitWith(o)) << plat_LastError();
        plat_ClearMessageBoxLog();
    }
    // Ends the browser and drops its images while the platform they were made under is still up.
    // The old folder is restored last, before site_ is destroyed with the fixture.
    void TearDown() override {
        Browser_Exit();
        Image_Reset();
        plat_Shutdown();
        std::filesystem::current_path(old_dir_);
    }
    static int32_t view_width() {
        int32_t r[4];
        plat_GetClientRect(Browser.content, r);
        return r[2];
    }
    // Where the run with that link is drawn (false when there is none).
    static bool link_point(const char* link, int32_t* x, int32_t* y) {
        // Takes the first run whose link equals the text as the page wrote it, so a relative link
        // is looked up in its relative form. Page coordinates become window coordinates by adding
        // the centring shift and subtracting the scroll offsets. The extra 2 pixels put the point
        // inside the run: a run at (10, 40), not centred, with scroll_y 20 gives (12, 22).
        for (int32_t i = 0; i < Page.run_count; i++) {
            const PageRun& r = Page.runs[i];
            if (std::strcmp(r.link, link) != 0) continue;
            *x = r.x + (r.centre ? Page_CentreShift(view_width(), r.centre_width) : 0) + 2 - Browser.scroll_x;
            *y = r.y + 2 - Browser.scroll_y;
            return true;
        }
        return false;
    }
    // The message is sent, not posted, so the click has been handled by the time this returns and
    // tests can check the title at once. True means that the link was found, not that its page
    // loaded.
    static bool click_link(const char* link) {
        int32_t x = 0, y = 0;
        if (!link_point(link, &x, &y)) return false;
        plat_SendMessage(Browser.content, WM_LBUTTONDOWN, MK_LBUTTON, lp(x, y));
        return true;
    }
    static std::string title() { return plat_GetWindowTitle(Browser.frame); }
    // Ends the browser of the test so far (its frame's end posts a quit,
    // which is taken here) and starts it again.
    static bool restart() {
        // The first call in a test may come before any Browser_Init, so Browser_Exit has to cope
        // with a browser that was not started. The loop drops everything queued, not just the
        // quit, so that no old message reaches the new run. Browser_Init reads startup.htm as it
        // stands now, so callers write it beforehand.
        Browser_Exit();
        PlatMsg m;
        while (plat_PeekMessage(&m)) {
        }
        return Browser_Init();
    }
    static std::string status() { return plat_StatusGetText(Browser.status, 0); }
    ScratchDir site_{"lobby_shell"};
    std::filesystem::path old_dir_;
};

TEST_F(LobbyShell, TheStartPageIsReadFromTheCurrentFolder) {
    write("startup.htm", "<TITLE>Start</TITLE><A HREF=\"next.htm\">next</A>");
    write("next.htm", "<TITLE>Next page</TITLE>here");
    ASSERT_TRUE(Browser_Init());
    EXPECT_FALSE(Browser.quit);
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Start]");
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(Browser.loads, 1);
    // Its relative links resolve against the current folder.
    ASSERT_TRUE(click_link("next.htm"));
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Next page]");
    // The load ran inside the click, so the busy flag and the cursor must be back to normal
    // already.
    EXPECT_FALSE(Browser.busy);
    EXPECT_EQ(plat_GetCursor(), PlatCursor::Arrow);
    EXPECT_TRUE(plat_MessageBoxLog().empty());
}

// A missing local page is fatal: one message box, Browser.quit set and the fixed exit code. The
// first case fails inside Browser_Init, which still returns true; the second starts well and fails
// on the click.
TEST_F(LobbyShell, AMissingLocalPageEndsTheRun) {
    struct Case {
        const char* name;
        const char* start;  // "" for none
        const char* link;
        const char* text;
    } cases[] = {
        {"no start page", "", nullptr, "Error opening: startup.htm"},
        {"a link to a missing local page", "<A HREF=\"gone.htm\">gone</A>", "gone.htm", "Error opening: gone.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the page of the case before. Removing a file that does not exist is no
        // error.
        std::filesystem::remove("startup.htm");
        if (*c.start) write("startup.htm", c.start);
        plat_ClearMessageBoxLog();
        ASSERT_TRUE(restart());
        if (c.link) {
            EXPECT_FALSE(Browser.quit);
            ASSERT_TRUE(click_link(c.link));
        }
        EXPECT_TRUE(Browser.quit);
        // The log was cleared for this case, so exactly one box means the failure was reported
        // once.
        ASSERT_EQ(plat_MessageBoxLog().size(), 1u);
        EXPECT_EQ(plat_MessageBoxLog()[0].caption, "Fatal Error");
        EXPECT_EQ(plat_MessageBoxLog()[0].text, c.text);
        EXPECT_EQ(Browser_Run(), BROWSER_EXIT_CODE);
    }
}

// The counterpart of the missing local page: a refused connection, a forbidden link and a missing
// remote page each end on a page in the window, with no message box and no quit.
TEST_F(LobbyShell, TheNetworkNeverEndsTheRun) {
    LobbyServer server;
    ASSERT_TRUE(server.Start(site_.c_str(), {"--frozen"}));
    // Writes its own startup.htm, so the test's version has to be written after this call. The
    // served folder is also the current one, which is why remote.htm can be fetched through the
    // server.
    ASSERT_TRUE(lobby_MakeSite(site_, server.port));
    write("remote.htm", "<TITLE>Remote</TITLE><A HREF=\"file://startup.htm\">local</A><A HREF=\"/nowhere\">lost</A>");
    const std::string refused = "HTTP://127.0.0.1:1/";
    write("startup.htm", "<A HREF=\"" + refused + "\">down</A><A HREF=\"" + server.Url("/remote.htm") + "\">up</A>");
    ASSERT_TRUE(Browser_Init());
    struct Step {
        const char* name;
        std::string link;
        std::string want_title;
    } steps[] = {
        {"a lobby that refuses the connection", refused, "Skyfabric 2.10 - [Lobby unavailable]"},
        {"the error page offers the same address again", refused, "Skyfabric 2.10 - [Lobby unavailable]"},
    };
    // The second step clicks the same address on the error page itself, so it passes only if that
    // page carries the address as a link.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(click_link(s.link.c_str()));
        EXPECT_EQ(title(), s.want_title);
        EXPECT_FALSE(Browser.quit);
    }
    std::string page((const char*)Browser.page, Browser.page_length);
    EXPECT_NE(page.find("Error: Can't connect to URL"), std::string::npos);
    // A page from the lobby may not open local files; a missing remote page
    // is the lobby's own answer.
    ASSERT_TRUE(restart());
    ASSERT_TRUE(click_link(server.Url("/remote.htm").c_str()));
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Remote]");
    // The file exists and would open from a local page. The refusal comes from the link being on a
    // page fetched over HTTP.
    ASSERT_TRUE(click_link("file://startup.htm"));
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Lobby unavailable]");
    EXPECT_FALSE(Browser.quit);
    ASSERT_TRUE(restart());
    ASSERT_TRUE(click_link(server.Url("/remote.htm").c_str()));
    ASSERT_TRUE(click_link("/nowhere"));
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Not found]");
    EXPECT_TRUE(plat_MessageBoxLog().empty());
}

TEST_F(LobbyShell, ClicksAndRefreshesWaitWhileALoadIsServed) {
    LobbyServer server;
    // The delay of 2500 ms is longer than the start page's one-second refresh, so that refresh
    // falls due while /slow is still being answered.
    ASSERT_TRUE(server.Start(site_.c_str(), {"--frozen", "--slow-ms", "2500"}));
    ASSERT_TRUE(lobby_MakeSite(site_, server.port));
    // The start page refreshes after a second; its link is slow to answer,
    // and the slow page refreshes at once to the sign-in page.
    write("startup.htm", "<META CONTENT=\"1\" URL=\"" + server.Url("/games?pilot=early") + "\"><A HREF=\"" +
                             server.Url("/slow") + "\">slow</A>");
    ASSERT_TRUE(Browser_Init());
    int32_t x = 0, y = 0;
    ASSERT_TRUE(link_point(server.Url("/slow").c_str(), &x, &y));
    // A second click waits in the queue and arrives while the first is served.
    plat_PostMessage(Browser.content, WM_LBUTTONDOWN, MK_LBUTTON, lp(x, y));
    // Sent directly, so it is handled before the posted click above, which is still in the queue.
    // The call returns once the slow page has loaded.
    plat_SendMessage(Browser.content, WM_LBUTTONDOWN, MK_LBUTTON, lp(x, y));
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Slow answer]");
    EXPECT_FALSE(Browser.busy);
    // The start page is load 1, the slow page load 2 and the sign-in page, reached by the slow
    // page's own refresh, load 3. That refresh needs the pump to run.
    ASSERT_TRUE(lobby_Pump(5000, [] { return Browser.loads >= 3; }));
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Skyfabric Lobby - Pilot Sign-In]");
    std::vector<std::string> got = server.Requests();
    // Had the queued click been followed, there would be a second GET /slow here.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "GET /slow ");
    EXPECT_EQ(got[1], "GET / ");  // never the start page's refresh, which fell due meanwhile
}

TEST_F(LobbyShell, ScrollingAndTheStatusBar) {
    std::string page = "<TITLE>Long</TITLE><A HREF=\"top.htm\">top link</A>";
    // The lines make the page taller than the view, and the unbroken run of W makes it wider, so
    // both scroll bars have a range.
    for (int i = 0; i < 80; i++) page += "<BR>line " + std::to_string(i);
    page += "<BR>" + std::string(150, 'W');
    write("startup.htm", page);
    ASSERT_TRUE(Browser_Init());
    int32_t r[4];
    plat_GetClientRect(Browser.content, r);
    const int32_t h = r[3], w = r[2];
    ASSERT_GT(Browser.max_y, 0);
    ASSERT_GT(Browser.max_x, 0);
    EXPECT_EQ(Browser.max_y, Page.content_height - h);
    EXPECT_EQ(Browser.max_x, Page.content_width - w);
    // Each step starts from where the one before it ended, so their order matters. A line is 20
    // pixels and a page is the view less 20: with a view 400 high the first four steps give 20,
    // 400, 20 and 0. Thumb messages carry the position in the high word, and 5000 is cut back to
    // max_x.
    struct Step {
        uint32_t message;
        uint32_t wparam;
        int32_t want_x, want_y;
    } steps[] = {
        {WM_VSCROLL, SB_LINEDOWN, 0, 20},
        {WM_VSCROLL, SB_PAGEDOWN, 0, 20 + h - 20},
        {WM_VSCROLL, SB_PAGEUP, 0, 20},
        {WM_VSCROLL, SB_LINEUP, 0, 0},
        {WM_VSCROLL, SB_LINEUP, 0, 0},  // not above the top
        {WM_VSCROLL, SB_BOTTOM, 0, Browser.max_y},
        {WM_VSCROLL, SB_LINEDOWN, 0, Browser.max_y},  // nor below the bottom
        {WM_VSCROLL, SB_THUMBTRACK | (100u << 16), 0, 100},
        {WM_VSCROLL, SB_TOP, 0, 0},
        {WM_HSCROLL, SB_LINERIGHT, 20, 0},
        {WM_HSCROLL, SB_THUMBPOSITION | (5000u << 16), Browser.max_x, 0},
        {WM_HSCROLL, SB_TOP, Browser.max_x, 0},  // the horizontal bar has no top
        {WM_HSCROLL, SB_PAGELEFT, Browser.max_x - (w - 20), 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.wparam);
        plat_SendMessage(Browser.content, s.message, s.wparam, 0);
        EXPECT_EQ(Browser.scroll_x, s.want_x);
        EXPECT_EQ(Browser.scroll_y, s.want_y);
        EXPECT_EQ(plat_GetScrollPos(Browser.content, s.message == WM_VSCROLL ? SB_VERT : SB_HORZ),
                  s.message == WM_VSCROLL ? s.want_y : s.want_x);
    }
    // Hovering: the link and the hand over a link, "Welcome" elsewhere.
    plat_SendMessage(Browser.content, WM_HSCROLL, SB_THUMBPOSITION, 0);
    // Both offsets are 0 again, the vertical one since the SB_TOP step, so the link at the top of
    // the page is in view.
    int32_t x = 0, y = 0;
    ASSERT_TRUE(link_point("top.htm", &x, &y));
    plat_SendMessage(Browser.content, WM_MOUSEMOVE, 0, lp(x, y));
    EXPECT_EQ(status(), "top.htm");
    EXPECT_EQ(plat_GetCursor(), PlatCursor::Hand);
    plat_SendMessage(Browser.content, WM_MOUSEMOVE, 0, lp(x, y + 200));
    EXPECT_EQ(status(), "Welcome");
    EXPECT_EQ(plat_GetCursor(), PlatCursor::Arrow);
    // A shorter page needs no bars.
    write("short.htm", "short");
    plat_SendMessage(Browser.content, WM_MOUSEMOVE, 0, lp(x, y));
    // Loads and lays out the page by hand, with no click. Browser_Resize comes last because the
    // scroll ranges depend on the size of the page just laid out. Content smaller than the view
    // must give a range of 0, not a negative one.
    Page_Load("short.htm", true);
    Page_Layout((const char*)Browser.page, Browser.page_length, Browser.content);
    Browser_Resize();
    EXPECT_EQ(Browser.max_x, 0);
    EXPECT_EQ(Browser.max_y, 0);
    EXPECT_EQ(Browser.scroll_y, 0);
}

// Walks from the start page through sign-in and squadron room to the join page, comparing a
// picture of the whole frame at each stop.
TEST_F(LobbyShell, TheShippedLobbyPagesLookAsTheyDid) {
    LobbyServer server;
    ASSERT_TRUE(server.Start(site_.c_str(), {"--frozen"}));
    ASSERT_TRUE(lobby_MakeSite(site_, server.port));
    ASSERT_TRUE(Browser_Init());
    // The condition never holds, so the pump runs for its full 50 ms and lets pending drawing
    // finish before the picture is taken. A mismatch does not stop the walk, so one run reports
    // every picture that differs.
    auto snap = [&](const char* name) {
        lobby_Pump(50, [] { return false; });
        size_t differ = 0;
        std::string why;
        EXPECT_TRUE(lobby_MatchGolden(Browser.frame, name, &differ, &why)) << why;
    };
    // Sends the content window the command that a click on the submit button would cause, with the
    // control id in the low word and BN_CLICKED in the high word. The answer has been loaded when
    // it returns.
    auto submit = [&](int32_t form) {
        for (int32_t i = 0; i < Forms.forms[form].control_count; i++) {
            const FormControl& c = Forms.forms[form].controls[i];
            if (c.type == CONTROL_SUBMIT)
                plat_SendMessage(Browser.content, WM_COMMAND, FORM_ID_SUBMIT | (BN_CLICKED << 16), (int32_t)c.window);
        }
    };
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Skyfabric Lobby]");
    snap("lobby_start.png");
    ASSERT_TRUE(click_link(server.Url("/").c_str()));
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Skyfabric Lobby - Pilot Sign-In]");
    snap("lobby_signin.png");
    // The window text of an edit control is its value. Control 0 is sent as user and control 1 as
    // pass.
    plat_SetWindowTitle(Forms.forms[0].controls[0].window, "Falcon Lead");
    plat_SetWindowTitle(Forms.forms[0].controls[1].window, "hunter2");
    submit(0);
    EXPECT_EQ(title(), "Skyfabric 2.10 - [Skyfabric Lobby - Squadron Room]");
    // The pilot's name is form-encoded in the address, so its space appears as a plus sign.
    EXPECT_STREQ(Page.refresh_url, "/games?pilot=Falcon+Lead");
    snap("lobby_squadron.png");
    // Forms now describes the squadron room, so form 0 is no longer the sign-in form. Index 1 is
    // the second entry, which the service logs as game=2.
    plat_ComboSetCurSel(Forms.forms[0].controls[0].window, 1);
    submit(0);
    EXPECT_EQ(title(), std::string("Skyfabric 2.10 - [") + kJoinMarkers + " Iron Convoy]");
    snap("lobby_join.png");
    std::vector<std::string> got = server.Requests();
    ASSERT_EQ(got.size(), 3u);
    // The k field was not typed by the test, so it comes from the sign-in page itself. Each pair
    // in a body ends with an ampersand, the last one included.
    EXPECT_EQ(got[1], "POST /login user=Falcon+Lead&pass=hunter2&k=210&");
    EXPECT_EQ(got[2], "POST /join game=2&pilot=Falcon+Lead&");
}

TEST_F(LobbyShell, TheProgramSignsInAndHandsTheGameItsServer) {
    const std::string program = std::string(GYRFIN_GAME_DIR) + "/skyfabrc";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    LobbyServer server;
    ASSERT_TRUE(server.Start(site_.c_str(), {"--frozen"}));
    ASSERT_TRUE(lobby_MakeSite(site_, server.port));
    const std::string runtime = site_ + "/rt";
    // The browser process and this one share this folder, which is how the test gets to see the
    // other's windows. Replacing the permissions leaves access to the owner alone, whatever the
    // umask.
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // Ticks of 25 ms. The start page moves on to the lobby by itself after
    // two seconds; then the pilot types into the sign-in form (the call sign
    // field, Tab to the password, Tab to the button, Enter) and clicks Join
    // Game on the squadron room.
    write("input.txt",
          "160 click 355 245\n"
          "164 text Falcon Lead\n"
          "168 key 9\n"
          "170 text hunter2\n"
          "172 key 9\n"
          "174 key 13\n"
          "240 click 500 343\n");
    // The script has to be on disk before the program starts. Tick 160 is 4 seconds in, well past
    // the two-second refresh, and the Join Game click at tick 240 comes 1.65 seconds after Enter
    // at tick 174. The two arguments must make no difference.
    PlatChild child = plat_SpawnProcess(
        {program, "ignored", "arguments"},
        {"GYRFIN_BACKEND=headless", "GYRFIN_INPUT=" + site_ + "/input.txt", "GYRFIN_RUNTIME_DIR=" + runtime}, site_);
    ASSERT_GE(child.pid, 0);
    // This process looks at the same registry of windows as the browser.
    const char* old_runtime = std::getenv("GYRFIN_RUNTIME_DIR");
    // Copied, because the pointer from getenv may not outlive the setenv below. An empty value and
    // an unset one look alike here, and both end up unset afterwards.
    std::string saved = old_runtime ? old_runtime : "";
    setenv("GYRFIN_RUNTIME_DIR", runtime.c_str(), 1);
    // SetUp started the platform under the old runtime folder, so it is started again under the
    // new one.
    plat_Shutdown();
    PlatOptions o;
    o.headless = true;
    ASSERT_TRUE(plat_InitWith(o)) << plat_LastError();
    PlatHandle lobby = 0;
    std::string seen;
    // Polls for up to 300 * 50 ms = 15 seconds, enough for the script to play out, and looks just
    // at windows of the child. The last title seen is kept for the failure message.
    for (int i = 0; i < 300 && !lobby; i++) {
        for (const PlatWindowInfo& w : plat_EnumTopWindows())
            if (w.pid == child.pid) {
                seen = w.title;
                if (w.title.find("hexmkey=") != std::string::npos) lobby = w.hwnd;
            }
        if (!lobby) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(lobby, 0u) << "last title: " << seen;
    if (lobby) {
        // The script leaves the game list alone, so the first entry is joined: Dawn Patrol, logged
        // as game=1.
        EXPECT_EQ(seen, std::string("Skyfabric 2.10 - [") + kJoinMarkers + " Dawn Patrol]");
        // The markers stand in the middle of the title, so this lookup has to match part of a
        // title and still find the same window.
        EXPECT_EQ(plat_FindWindowByTitle("skyfabric=GYRFINSQDN210", false), lobby);
        EXPECT_TRUE(plat_PostToWindow(lobby, WM_CLOSE, 0, 0));
    }
    // Reached even when the window was not found, since the checks above are EXPECT and not
    // ASSERT. The child is waited for and the environment restored in either case.
    PlatProcessResult r = plat_WaitProcess(child, 10000);
    if (saved.empty())
        unsetenv("GYRFIN_RUNTIME_DIR");
    else
        setenv("GYRFIN_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, BROWSER_EXIT_CODE) << r.output;
    std::vector<std::string> got = server.Requests();
    // The order of the first three requests is fixed; later ones are allowed and not checked.
    ASSERT_GE(got.size(), 3u);
    // Comes from the start page's timed refresh, as the script has clicked nothing by then.
    EXPECT_EQ(got[0], "GET / ");
    EXPECT_EQ(got[1], "POST /login user=Falcon+Lead&pass=hunter2&k=210&");
    EXPECT_EQ(got[2], "POST /join game=1&pilot=Falcon+Lead&");
}

}  // namespace
