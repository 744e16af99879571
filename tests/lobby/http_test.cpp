// The browser's URLs and HTTP client: resolution and the local-file rules
// as tables, then whole requests against servers on 127.0.0.1: a scripted
// one in a thread (exact request bytes, answers, the page-size cut, a
// silent server) and a real python3 http.server for form posts.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lobby/http.h"
#include "platform/plat_socket.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

// Resolves one link as if it stood on the given page. A null page leaves the bases empty, as on
// the start page, and "(none)" stands for a link that Url_Resolve refuses.
std::string resolve_on(const char* page, const char* link) {
    UrlBases b;
    Url_ResetBases(&b);
    if (page) Url_KeepBase(&b, page);
    char out[HTTP_URL_MAX];
    if (!Url_Resolve(b, link, out, sizeof out)) return "(none)";
    return out;
}

TEST(LobbyUrl, LinksResolveAgainstThePageTheyAreOn) {
    struct {
        // The page's own address, from which Url_KeepBase takes the bases.
        const char* page;  // null: the start page, which keeps no base
        const char* link;
        const char* expect;
    } cases[] = {
        {nullptr, "lobby.htm", "FILE://lobby.htm"},
        {nullptr, "HTTP://host/a.htm", "HTTP://host/a.htm"},
        {"HTTP://host/a/b.htm", "/x.htm", "HTTP://host/x.htm"},
        {"HTTP://host/a/b.htm", "c.htm", "HTTP://host/a/c.htm"},
        {"HTTP://host", "c.htm", "HTTP://host/c.htm"},
        {"HTTP://host/", "c.htm", "HTTP://host/c.htm"},
        {"HTTP://host", "/c.htm", "HTTP://host/c.htm"},
        {"http://127.0.0.1:8080/games/list.htm", "join.htm", "http://127.0.0.1:8080/games/join.htm"},
        {"HTTP://127.0.0.1:8080/games/list.htm", "/", "HTTP://127.0.0.1:8080/"},
        {"HTTP://host/a/b.htm", "file://startup.htm", "file://startup.htm"},
        {"HTTP://host/a/b.htm", "  c.htm\r\n", "HTTP://host/a/c.htm"},
        {"HTTP://host/a/b.htm", "c\r\nHost: evil.htm", "HTTP://host/a/cHost: evil.htm"},
        {"FILE://pages/start.htm", "next.htm", "FILE://pages/next.htm"},
        {"HTTP://host/a/b.htm", "", "(none)"},
        {"HTTP://host/a/b.htm", " \r\n", "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_on(c.page, c.link), c.expect) << (c.page ? c.page : "(start)") << " + " << c.link;

    // As long as the whole output buffer, so even without the folder in front there is no room for
    // the terminator. Such a link is refused, not cut.
    const std::string huge(HTTP_URL_MAX, 'x');
    EXPECT_EQ(resolve_on("HTTP://host/a/", huge.c_str()), "(none)");
}

// Two rules meet here. What the link may name depends on the page: file addresses are allowed
// while no HTTP page has set the bases, in either spelling of the scheme. What an address may look
// like holds even from the start page: no absolute path, no ".." with either kind of slash, and
// for HTTP a host without spaces or line ends and a port that is present and within range.
TEST(LobbyUrl, PagesFromTheServerNeverReachLocalFiles) {
    struct {
        const char* page;
        const char* url;
        bool allowed;
    } cases[] = {
        {nullptr, "FILE://startup.htm", true},
        {nullptr, "file://pics/logo.pcx", true},
        {nullptr, "HTTP://127.0.0.1:8080/x.htm", true},
        {"HTTP://host/a.htm", "FILE://startup.htm", false},
        {"HTTP://host/a.htm", "file://startup.htm", false},
        {"HTTP://host/a.htm", "HTTP://other/b.htm", true},
        {nullptr, "FILE:///etc/passwd", false},
        {nullptr, "FILE://../secret.htm", false},
        {nullptr, "FILE://a/../../secret.htm", false},
        {nullptr, "FILE://a\\..\\..\\secret.htm", false},
        {nullptr, "FILE://", false},
        {nullptr, "HTTP://ho st/x", false},
        {nullptr, "HTTP://host\r\nX: y/x", false},
        {nullptr, "HTTP://host:99999/x", false},
        {nullptr, "HTTP://host:/x", false},
        {nullptr, "HTTP:///x", false},
        {nullptr, "GOPHER://host/x", false},
    };
    for (const auto& c : cases) {
        UrlBases b;
        Url_ResetBases(&b);
        // Keeping an HTTP base is what marks the page as coming from a server.
        if (c.page) Url_KeepBase(&b, c.page);
        EXPECT_EQ(Url_Allowed(b, c.url), c.allowed) << (c.page ? c.page : "(start)") << " -> " << c.url;
    }
}

// Headers are cut off when the answer begins with a status line and has an empty line that ends
// the head. If either is missing, the bytes stay as they are, so a bare page that happens to
// contain an empty line loses nothing.
TEST(LobbyUrl, HeadersAreRemovedOnlyFromAnswersThatHaveThem) {
    struct {
        std::string answer;
        std::string body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<P>hi", "<P>hi"},
        {"HTTP/1.1 404 Not Found\r\n\r\n<TITLE>gone</TITLE>", "<TITLE>gone</TITLE>"},
        {"HTTP/1.0 200 OK\r\n\r\n", ""},
        {"HTTP/1.0 200 OK\r\nNo-End: x\r\n", "HTTP/1.0 200 OK\r\nNo-End: x\r\n"},
        {"<P>no headers\r\n\r\nat all", "<P>no headers\r\n\r\nat all"},
        {"HTTP/", "HTTP/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Holds exactly the answer's bytes with no terminator, so the search for the empty line
        // has to respect the length.
        std::vector<uint8_t> buf(c.answer.begin(), c.answer.end());
        // The body is moved to the front of the buffer and its new length returned, which is why
        // the comparison reads from the start.
        uint32_t n = Http_StripHeaders(buf.data(), (uint32_t)buf.size());
        EXPECT_EQ(std::string((const char*)buf.data(), n), c.body) << c.answer;
    }
}

// A server that takes one connection, reads the request head (and as much
// body as Content-Length says), answers with a script and closes; or,
// when silent, takes the connection and says nothing.
struct ScriptServer {
    PlatSocket listener = PLAT_INVALID_SOCKET;
    uint16_t port = 0;
    // Set answer and silent before start(), because the server thread reads them without a lock.
    std::string answer;
    bool silent = false;
    // Written by the server thread, so a test reads it after joining the thread.
    std::string request;
    // Set from the test's thread while serve() runs, hence atomic.
    std::atomic<bool> stop{false};
    std::thread thread;

    // The socket is already listening when the constructor returns, so a client may connect before
    // the thread reaches its accept.
    ScriptServer() {
        plat_SocketStartup();
        listener = plat_SocketOpen();
        // Port 0 lets the system choose a free port; the chosen one is read back below.
        plat_SocketBind(listener, PlatSockAddr{kLoopback, 0});
        plat_SocketListen(listener, 4);
        PlatSockAddr a;
        plat_SocketLocalAddress(listener, &a);
        port = a.port;
    }
    void start() { thread = std::thread([this] { serve(); }); }
    void serve() {
        // The limit on the wait lets the thread end, and the join return, even when no client ever
        // connects.
        PlatSocket c = plat_SocketAccept(listener, nullptr, 5000);
        if (c == PLAT_INVALID_SOCKET) return;
        if (silent) {
            // Keeps the connection open without a word for at most 500 * 10 ms = 5 s and looks at
            // stop after each sleep, so a finished test need not wait out the rest.
            for (int i = 0; i < 500 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            plat_SocketClose(c);
            return;
        }
        char buf[4096];
        size_t head_end = std::string::npos;
        size_t want = 0;
        // A request can arrive in several pieces. The loop collects them until the head is
        // complete and the announced body has arrived too.
        while (!stop) {
            int32_t r = plat_SocketRecv(c, buf, sizeof buf, 2000);
            if (r <= 0) break;
            request.append(buf, (size_t)r);
            // Searches the whole request so far, so an empty line split over two receives is still
            // found. Once head_end is set, the search is not repeated.
            if (head_end == std::string::npos && (head_end = request.find("\r\n\r\n")) != std::string::npos) {
                size_t cl = request.find("Content-Length: ");
                // 4 is the length of the empty line's "\r\n\r\n" and 16 that of "Content-Length:
                // ". A POST with a 7-byte body therefore waits for head_end + 4 + 7 bytes, a GET
                // for head_end + 4.
                want = head_end + 4 + (cl != std::string::npos && cl < head_end ? std::stoul(request.substr(cl + 16)) : 0);
            }
            if (head_end != std::string::npos && request.size() >= want) break;
        }
        plat_SocketSend(c, answer.data(), (uint32_t)answer.size(), 5000);
        // Ending the sending side tells the client that the answer is complete, which matters for
        // scripts that give no Content-Length.
        plat_SocketShutdown(c, SD_SEND);
        plat_SocketClose(c);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    // Stops and joins before closing the listener the thread may still be using. Tests that joined
    // already leave nothing joinable, and a thread still joinable when destroyed would end the
    // program.
    ~ScriptServer() {
        stop = true;
        if (thread.joinable()) thread.join();
        plat_SocketClose(listener);
        plat_SocketCleanup();
    }
};

// Borrows a free port from the system and gives it back at once, so a connection to it finds no
// listener and is refused.
uint16_t closed_port() {
    PlatSocket s = plat_SocketOpen();
    plat_SocketBind(s, PlatSockAddr{kLoopback, 0});
    PlatSockAddr a;
    plat_SocketLocalAddress(s, &a);
    plat_SocketClose(s);
    return a.port;
}

// User and system time of the whole process, so the server thread's share is counted too; a silent
// server spends its time asleep and adds little.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
           (double)u.ru_stime.tv_usec / 1e6;
}

int g_dispatched = 0;
// Counts the test's own message, WM_USER + 5, and answers 0 to the rest.
int32_t count_proc(const PlatMsg& m) {
    if (m.message == WM_USER + 5) ++g_dispatched;
    return 0;
}

// Starts the platform and the HTTP client anew for each test and owns the page buffer the requests
// write into.
class LobbyHttp : public ::testing::Test {
protected:
    // As large as the biggest page the client is meant to hold, so the limits in the tests are
    // those of the client.
    std::vector<uint8_t> page = std::vector<uint8_t>(HTTP_PAGE_SIZE);
    void SetUp() override {
        PlatOptions o;
        o.headless = true;
        ASSERT_TRUE(plat_InitWith(o)) << plat_LastError();
        // Http is a global, so the flag may still be set from earlier use; clearing it makes
        // Http_Init do its work again.
        Http.initialised = false;
        ASSERT_EQ(Http_Init(), 0);
        g_dispatched = 0;
    }
    void TearDown() override {
        Http_Shutdown();
        plat_Shutdown();
    }
    // Fetches a path and returns the body. size goes in as the buffer's capacity and comes back as
    // the number of bytes stored.
    std::string get(const std::string& host, const char* path, int32_t* code) {
        uint32_t size = (uint32_t)page.size();
        *code = Http_Get(host.c_str(), path, page.data(), &size, 0);
        return std::string((const char*)page.data(), size);
    }
};

// Compares the request byte for byte. The host is sent in lower case, the path gains its leading
// slash, the space becomes %20 and the head ends with an empty line.
TEST_F(LobbyHttp, GetSendsExactBytesAndShowsTheBody) {
    ScriptServer srv;
    srv.answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<TITLE>Lobby</TITLE>";
    srv.start();
    int32_t code;
    std::string body = get("LOCALHOST:" + std::to_string(srv.port), "games/list one.htm", &code);
    // After the join the request is complete and no other thread touches it.
    srv.thread.join();
    ASSERT_EQ(code, HTTP_OK) << Http.last_error;
    EXPECT_EQ(srv.request, "GET /games/list%20one.htm HTTP/1.0\r\nHost: localhost:" + std::to_string(srv.port) + "\r\n\r\n");
    EXPECT_EQ(body, "<TITLE>Lobby</TITLE>");
}

// The result code speaks of the transfer, not of the server's status: a 404 page is shown like any
// other, and a connection closed without a byte is an empty page, not an error.
TEST_F(LobbyHttp, AnswersAreShownWhateverTheirStatus) {
    struct {
        const char* what;
        std::string answer;
        std::string body;
    } cases[] = {
        {"a 404 with a body", "HTTP/1.0 404 Not Found\r\nServer: t\r\n\r\n<H1>No such game</H1>", "<H1>No such game</H1>"},
        {"an answer without headers", "<P>bare", "<P>bare"},
        {"an empty answer", "", ""},
    };
    for (const auto& c : cases) {
        ScriptServer srv;
        srv.answer = c.answer;
        srv.start();
        int32_t code;
        // An empty path must be requested as "/", which the check of the first request line
        // confirms.
        std::string body = get(srv.host(), "", &code);
        srv.thread.join();
        EXPECT_EQ(code, HTTP_OK) << c.what;
        EXPECT_EQ(body, c.body) << c.what;
        // rfind with position 0 tests whether the request begins with this text.
        EXPECT_EQ(srv.request.rfind("GET / HTTP/1.0\r\n", 0), 0u) << c.what;
    }
}

// An answer longer than the buffer is shown as far as it fits and still counts as HTTP_OK.
TEST_F(LobbyHttp, LongAnswersAreCutAtThePageSize) {
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    std::string body;
    // A running alphabet, so a piece lost or stored twice would most likely shift the letters and
    // show in the comparison.
    for (uint32_t i = 0; body.size() < HTTP_PAGE_SIZE + 5000; ++i) body += (char)('a' + i % 26);
    ScriptServer srv;
    srv.answer = head + body;
    srv.start();
    int32_t code;
    std::string got = get(srv.host(), "big.htm", &code);
    srv.stop = true;
    srv.thread.join();
    ASSERT_EQ(code, HTTP_OK) << Http.last_error;
    // The head counts towards the limit: the cut is made on the raw answer and the headers are
    // removed afterwards, which leaves the page size less the head's length.
    ASSERT_EQ(got.size(), HTTP_PAGE_SIZE - head.size());
    EXPECT_EQ(got, body.substr(0, got.size()));
}

// Url_Load changes the bases only when the page arrives. Otherwise the links of the page still on
// show would resolve against a server that never answered.
TEST_F(LobbyHttp, RefusedConnectionLeavesAnEmptyPage) {
    // A page that loads keeps its server's bases...
    ScriptServer srv;
    srv.answer = "HTTP/1.0 200 OK\r\n\r\n<A HREF=next.htm>on</A>";
    srv.start();
    UrlBases b;
    Url_ResetBases(&b);
    const std::string first = "HTTP://" + srv.host() + "/games/list.htm";
    uint32_t size = (uint32_t)page.size();
    int32_t code = Url_Load(&b, first.c_str(), true, page.data(), &size, 0, nullptr);
    srv.thread.join();
    ASSERT_EQ(code, HTTP_OK) << Http.last_error;
    EXPECT_EQ(std::string((const char*)page.data(), size), "<A HREF=next.htm>on</A>");
    EXPECT_EQ(std::string(b.root), "HTTP://" + srv.host());
    // The root has no closing slash and the folder has one, which is how links with and without a
    // leading slash are joined to them.
    EXPECT_EQ(std::string(b.relative), "HTTP://" + srv.host() + "/games/");

    // ...one that cannot be had leaves an empty page and the old bases.
    const uint16_t port = closed_port();
    // A base different from both servers used here, so the last check can tell "unchanged" from
    // "set to something new".
    Url_KeepBase(&b, "HTTP://127.0.0.1/old.htm");
    // Filled with a visible letter so the zeros checked below must have been written by the failed
    // load.
    std::memset(page.data(), 'o', page.size());
    // size still holds the length of the first page and has to become the capacity again.
    size = (uint32_t)page.size();
    const std::string url = "HTTP://127.0.0.1:" + std::to_string(port) + "/new.htm";
    code = Url_Load(&b, url.c_str(), true, page.data(), &size, 0, nullptr);
    EXPECT_EQ(code, WSAECONNREFUSED);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(page[0], 0);
    EXPECT_EQ(page[255], 0);
    EXPECT_EQ(std::string(Http.last_error).rfind("WS_ERR: ", 0), 0u) << Http.last_error;
    EXPECT_STREQ(b.root, "HTTP://127.0.0.1") << "a failed load keeps the old bases";
}

// Covers three things about the wait: it ends at the timeout, it sleeps while waiting, and it
// keeps delivering window messages so the program stays responsive.
TEST_F(LobbyHttp, SilentServerTimesOutWithoutSpinning) {
    ScriptServer srv;
    srv.silent = true;
    srv.start();
    // Short enough for a test, long enough to measure the processor time against it.
    Http.timeout_ms = 600;
    // A message waiting for a window of the program still reaches it.
    ASSERT_NE(plat_RegisterClass("LobbyHttpTest", count_proc), 0u);
    PlatHandle w = plat_CreateWindow("LobbyHttpTest", "t", 0, 0, 50, 50);
    ASSERT_NE(w, 0u);
    // Posted before the request starts, and no code here pumps messages, so it can reach
    // count_proc only from inside the wait.
    plat_PostMessage(w, WM_USER + 5, 0, 0);
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    int32_t code;
    std::string body = get(srv.host(), "wait.htm", &code);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    // Releases the silent server at once instead of letting it sit out its 5 seconds.
    srv.stop = true;
    srv.thread.join();
    plat_DestroyWindow(w);
    EXPECT_EQ(code, WSAETIMEDOUT);
    EXPECT_TRUE(body.empty());
    // A little below the 600 ms timeout to allow for coarse timers; the upper bound leaves room
    // for a busy machine.
    EXPECT_GE(wall, 0.5);
    EXPECT_LT(wall, 3.0);
    // For a wait of 0.6 s this allows 0.18 s of processor time, while a polling loop without sleep
    // would use nearly all of it.
    EXPECT_LT(cpu, 0.3 * wall) << "the wait must sleep, not spin";
    EXPECT_EQ(g_dispatched, 1);
}

// The quit message is posted beforehand, so the wait meets it early. The request must give up with
// HTTP_QUIT and hand on the exit code, since the message itself has been taken from the queue.
TEST_F(LobbyHttp, QuitRequestEndsTheWait) {
    ScriptServer srv;
    srv.silent = true;
    srv.start();
    plat_PostQuitMessage(3);
    int32_t code;
    const auto t0 = std::chrono::steady_clock::now();
    std::string body = get(srv.host(), "wait.htm", &code);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    srv.stop = true;
    srv.thread.join();
    EXPECT_EQ(code, HTTP_QUIT);
    EXPECT_EQ(Http.quit_code, 3);
    EXPECT_TRUE(body.empty());
    EXPECT_LT(wall, 2.0);
}

// Runs Url_Load over files in a scratch directory: what loads, what each failure reports and which
// pages may ask for local files.
TEST_F(LobbyHttp, LocalFilesLoadOnlyFromLocalPages) {
    ScratchDir dir("lobbyhttp");
    // File addresses are relative to the current directory, so the test moves into the scratch
    // directory and returns to this one at the end.
    const std::string here = fs::current_path().string();
    ASSERT_TRUE(plat_SetCurrentDir(dir));
    { std::ofstream("startup.htm", std::ios::binary) << "<TITLE>Start</TITLE>"; }
    { std::ofstream("big.htm", std::ios::binary) << std::string(HTTP_PAGE_SIZE + 1, 'b'); }
    { std::ofstream("fits.htm", std::ios::binary) << std::string(HTTP_PAGE_SIZE, 'f'); }
    // A folder and a pipe with page names: both exist but neither is a regular file, so both must
    // fail to open.
    fs::create_directory("folder.htm");
    // Opening a pipe for reading normally blocks until a writer comes, so a loader that did not
    // look at the file type would hang here.
    ASSERT_EQ(mkfifo("pipe.htm", 0600), 0);

    struct {
        const char* page;  // the page the link is on (null: the start)
        const char* link;
        int32_t code;
        // A file of exactly HTTP_PAGE_SIZE loads and one byte more fails with size 0. Unlike a
        // server's answer, a local file is not cut to fit.
        uint32_t size;
        // A file that cannot be opened is reported by its path alone, a refused address in full
        // with its scheme.
        const char* error;
    } cases[] = {
        {nullptr, "file://startup.htm", HTTP_OK, 20, ""},
        {nullptr, "FILE://fits.htm", HTTP_OK, HTTP_PAGE_SIZE, ""},
        {nullptr, "FILE://missing.htm", HTTP_FILE_OPEN, 0, "Error opening: missing.htm"},
        {nullptr, "FILE://big.htm", HTTP_FILE_TOO_LARGE, 0, "Error loading: big.htm file too large"},
        {nullptr, "FILE://folder.htm", HTTP_FILE_OPEN, 0, "Error opening: folder.htm"},
        {nullptr, "FILE://pipe.htm", HTTP_FILE_OPEN, 0, "Error opening: pipe.htm"},
        {nullptr, "FILE://../startup.htm", HTTP_REFUSED_LOCAL, 0, "Error opening: FILE://../startup.htm"},
        {"HTTP://127.0.0.1/lobby/list.htm", "FILE://startup.htm", HTTP_REFUSED_LOCAL, 0,
         "Error opening: FILE://startup.htm"},
    };
    for (const auto& c : cases) {
        UrlBases b;
        Url_ResetBases(&b);
        if (c.page) Url_KeepBase(&b, c.page);
        std::memset(page.data(), 'o', page.size());
        uint32_t size = (uint32_t)page.size();
        char resolved[HTTP_URL_MAX];
        // Clears the message of the row before, so the text compared below belongs to this load.
        Http.last_error[0] = 0;
        EXPECT_EQ(Url_Load(&b, c.link, true, page.data(), &size, 0, resolved), c.code) << c.link;
        EXPECT_EQ(size, c.size) << c.link;
        if (c.code != HTTP_OK) {
            EXPECT_STREQ(Http.last_error, c.error) << c.link;
            // The buffer was filled with 'o', so a zero here means the failed load emptied the
            // page.
            EXPECT_EQ(page[0], 0) << c.link;
        }
    }
    // A local page keeps its folder as both bases.
    UrlBases b;
    Url_ResetBases(&b);
    uint32_t size = (uint32_t)page.size();
    ASSERT_EQ(Url_Load(&b, "file://startup.htm", true, page.data(), &size, 0, nullptr), HTTP_OK);
    EXPECT_EQ(std::string((const char*)page.data(), size), "<TITLE>Start</TITLE>");
    // The file lies directly in the current directory, so nothing but the scheme is left as its
    // folder.
    EXPECT_STREQ(b.relative, "file://");
    EXPECT_STREQ(b.root, "file://");
    // Leaves the scratch directory before dir goes out of scope at the end of the test.
    plat_SetCurrentDir(here);
}

// A python3 http.server with one POST handler that writes what it was
// sent to a file and answers with a page naming the body.
const char* kPostServer = R"PY(
import http.server, sys
out = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        n = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(n)
        with open(out, 'wb') as f:
            f.write(self.path.encode() + b'\n')
            f.write((self.headers.get('Host') or '').encode() + b'\n')
            f.write((self.headers.get('Content-Type') or '').encode() + b'\n')
            f.write(body)
        page = b'<TITLE>skyfabric=ABCDEFGHIJKLM</TITLE>got ' + body
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(page)))
        self.end_headers()
        self.wfile.write(page)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.handle_request()
)PY";

// Sends a form to an independent HTTP server, so the client is not judged only by the scripted
// server of these tests.
TEST_F(LobbyHttp, PostReachesARealServerWhole) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    ScratchDir dir("lobbypost");
    const std::string script = std::string(dir) + "/post.py", record = std::string(dir) + "/got.txt";
    { std::ofstream(script) << kPostServer; }
    PlatChild child = plat_SpawnProcess({"/usr/bin/python3", script, record}, {}, "");
    std::string line;
    // The script prints its port as its first line once it is listening, so this read both gives
    // the port and waits until the server can take a connection.
    ASSERT_TRUE(plat_ReadChildLine(child, 10000, &line)) << "the python3 server did not start";
    const std::string host = "127.0.0.1:" + line;
    const std::string data = "user=a+b&k=1&";
    uint32_t size = (uint32_t)page.size();
    int32_t code = Http_Post(host.c_str(), "/cgi/join", data.data(), (uint32_t)data.size(), page.data(), &size, 0);
    // The script handles a single request and then ends by itself, so waiting for it also makes
    // sure the record file is finished before it is read.
    PlatProcessResult end = plat_WaitProcess(child, 10000);
    ASSERT_EQ(code, HTTP_OK) << Http.last_error;
    EXPECT_EQ(std::string((const char*)page.data(), size), "<TITLE>skyfabric=ABCDEFGHIJKLM</TITLE>got " + data);
    std::ifstream in(record, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The record has the path, the Host and the Content-Type on a line each and then the raw body,
    // which must arrive still encoded, with its closing "&".
    EXPECT_EQ(got, "/cgi/join\n" + host + "\napplication/x-www-form-urlencoded\n" + data);
    EXPECT_TRUE(end.exited);
}

// Checks the head of a POST byte for byte against the scripted server: "join" gains its slash, and
// Content-Length is 7, the length of "name=x&", with nothing sent after the body.
TEST_F(LobbyHttp, PostHeadIsExact) {
    const std::string data = "name=x&";
    ScriptServer srv;
    srv.answer = "HTTP/1.0 200 OK\r\n\r\nthanks";
    srv.start();
    uint32_t size = (uint32_t)page.size();
    int32_t code = Http_Post(srv.host().c_str(), "join", data.data(), (uint32_t)data.size(), page.data(), &size, 0);
    srv.thread.join();
    ASSERT_EQ(code, HTTP_OK) << Http.last_error;
    EXPECT_EQ(srv.request, "POST /join HTTP/1.0\r\nHost: " + srv.host() +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\nname=x&");
    EXPECT_EQ(std::string((const char*)page.data(), size), "thanks");
}

}  // namespace
