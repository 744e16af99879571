// Windows across processes: two processes find each other's windows by
// title, see a title change, post the few messages that may cross (and
// only those: never a routine), and a window of a process that has ended
// is no window. The registry folder is a scratch folder of the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plat_dialog.h"
#include "platform/plat_registry.h"
#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

// The peer searches for "Update Wizard" as part of a title, so those words have to stay in here;
// without them it would neither retitle its window nor post anything back.
const char kWizardTitle[] = "Hexmarrow Update Wizard v1.0.04";
const char kLobbyTitle[] = "Skyfabric 2.10 - [lobby]";

// The registry folder used by this process and the copies it forks.
struct RuntimeFolder {
    // Declared before dir, whose initialiser reads it; members are initialised in the order of
    // their declaration.
    ScratchDir scratch{"gyrfin_registry"};
    std::string dir = scratch + "/rt";
    std::string old;
    bool had = false;
    RuntimeFolder() {
        // The value is copied into old before setenv runs, because setenv may overwrite or free
        // what getenv points at.
        if (const char* o = std::getenv("GYRFIN_RUNTIME_DIR")) {
            old = o;
            had = true;
        }
        // Forked children inherit this, so a RuntimeFolder has to exist before plat_ForkChild is
        // called and before the platform starts.
        setenv("GYRFIN_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~RuntimeFolder() {
        if (had) setenv("GYRFIN_RUNTIME_DIR", old.c_str(), 1);
        else unsetenv("GYRFIN_RUNTIME_DIR");
    }
};

void start_platform() {
    PlatOptions o;
    o.headless = true;
    ASSERT_TRUE(plat_InitWith(o)) << plat_LastError();
}

// Each row is encoded and then decoded, and the verdict is taken from the decoder alone, so it is
// the receiving side that has to turn a forbidden message down.
TEST(RegistryMessages, OnlyTheFourKindsMayCross) {
    const PlatHandle h = 0x10010;
    // The arguments decide as much as the message number does. WM_USER passes with wParam 0 and a
    // handle in lParam, but is refused with wParam 1 or 0x00401000.
    const struct {
        const char* name;
        uint32_t message, wParam;
        int32_t lParam;
        bool crosses;
    } rows[] = {
        {"close", WM_CLOSE, 0, 0, true},
        {"minimise", WM_SYSCOMMAND, SC_MINIMIZE, 0, true},
        {"restore", WM_SYSCOMMAND, SC_RESTORE, 0, true},
        {"size minimised", WM_SIZE, SIZE_MINIMIZED, 0, true},
        {"size restored", WM_SIZE, SIZE_RESTORED, 0, true},
        {"user with a handle", WM_USER, 0, 0x10012, true},
        {"user carrying a routine", WM_USER, 0x00401000, 0, false},
        {"user with wParam 1", WM_USER, 1, 0, false},
        {"close with arguments", WM_CLOSE, 1, 0, false},
        {"system close", WM_SYSCOMMAND, SC_CLOSE, 0, false},
        {"maximise", WM_SYSCOMMAND, SC_MAXIMIZE, 0, false},
        {"size maximised", WM_SIZE, 2, 0, false},
        {"a key", WM_KEYDOWN, 'A', 0, false},
        {"a command", WM_COMMAND, 1, 0, false},
        {"quit", WM_QUIT, 0, 0, false},
        {"private message", WM_USER + 1, 0, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> bytes = plat_RegistryEncodeMessage(h, r.message, r.wParam, r.lParam);
        PlatHandle gh = 0;
        uint32_t gm = 0, gw = 0;
        int32_t gl = 0;
        EXPECT_EQ(plat_RegistryDecodeMessage(bytes, &gh, &gm, &gw, &gl), r.crosses);
        if (r.crosses) {
            EXPECT_EQ(gh, h);
            EXPECT_EQ(gm, r.message);
            EXPECT_EQ(gw, r.wParam);
            EXPECT_EQ(gl, r.lParam);
        }
    }
    // Anything but a whole message of the right form is refused.
    std::vector<uint8_t> good = plat_RegistryEncodeMessage(h, WM_CLOSE, 0, 0);
    PlatHandle gh;
    uint32_t gm, gw;
    int32_t gl;
    // One byte less and one byte more must both fail, so the length has to match exactly.
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1), longer = good, bad_magic = good;
    longer.push_back(0);
    bad_magic[0] ^= 1;
    std::vector<uint8_t> no_window = plat_RegistryEncodeMessage(0, WM_CLOSE, 0, 0);
    for (const auto* b : {&shorter, &longer, &bad_magic, &no_window})
        EXPECT_FALSE(plat_RegistryDecodeMessage(*b, &gh, &gm, &gw, &gl));
    EXPECT_FALSE(plat_RegistryDecodeMessage({}, &gh, &gm, &gw, &gl));
}

// The other program: a window titled as a lobby browser that reports what
// reaches it, one line each, until it is closed.
int32_t peer_proc(const PlatMsg& m) {
    // The test waits for lines by these prefixes and compares the size and user lines word for
    // word. SC_RESTORE has no case here: it goes on to plat_DefWindowProc, and the test expects a
    // WM_SIZE with its own line to come of it.
    switch (m.message) {
    case WM_SIZE: std::printf("size %u minimised %d\n", m.wParam, plat_IsMinimized(m.hwnd) ? 1 : 0); break;
    case WM_USER: std::printf("user %u %d routine %d\n", m.wParam, m.lParam, m.routine ? 1 : 0); break;
    case WM_CLOSE: std::printf("close\n"); break;
    default: break;
    }
    // The test reads this output while the peer still runs; a line left in the buffer would keep
    // read_until waiting.
    std::fflush(stdout);
    // Destroying the window makes plat_IsWindow(w) false in peer_main, which ends its loop.
    // Returning here keeps the default handler from getting a window that is gone.
    if (m.message == WM_CLOSE) {
        plat_DestroyWindow(m.hwnd);
        return 0;
    }
    return plat_DefWindowProc(m);
}

// Both ways out go through _Exit, so the forked copy does not return into the test code it was
// copied with.
void peer_main(void* arg) {
    bool tidy = arg != nullptr;  // whether it takes its windows away at the end
    PlatOptions o;
    o.headless = true;
    if (!plat_InitWith(o)) std::_Exit(3);
    plat_RegisterClass("HTTP Client Parent", peer_proc);
    PlatHandle w = plat_CreateWindow("HTTP Client Parent", kLobbyTitle, 0, 0, 100, 100);
    std::printf("ready %u\n", w);
    std::fflush(stdout);
    bool retitled = false, told = false;
    // A closed window is the normal way out. The bound of 1000 rounds ends the peer even when the
    // test has failed early and no WM_CLOSE comes.
    for (int i = 0; i < 1000 && plat_IsWindow(w); i++) {
        PlatMsg m;
        while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
        // Once the other side's window is there: a new title, and a message
        // back to that window with its handle.
        PlatHandle wizard = plat_FindWindowByTitle("Update Wizard", false);
        if (wizard && !retitled) {
            // The title changes before the "retitled" line is printed, because the test looks up
            // the new title as soon as it has read that line.
            plat_SetWindowTitle(w, "Skyfabric 2.10 - [skyfabric=abcdefghijklm hexmkey=\"127.000.000.001\"]");
            retitled = true;
            bool sent = plat_PostToWindow(wizard, WM_USER, 0, (int32_t)wizard);
            bool refused = !plat_PostToWindow(wizard, WM_USER, 0x00401000, 0);
            std::printf("retitled sent %d refused %d\n", sent ? 1 : 0, refused ? 1 : 0);
            std::fflush(stdout);
            told = true;
        }
        plat_WaitEvent(10);
    }
    (void)told;
    if (tidy) plat_Shutdown();
    // _Exit does not flush stdio, so whatever is still buffered would be lost without this.
    std::fflush(stdout);
    std::_Exit(0);
}

// Reads lines until one begins with prefix.
bool read_until(PlatChild& c, const std::string& prefix, std::string* line, uint32_t ms = 10000) {
    // ms limits the wait for one line and starts again with the next. Lines that do not match are
    // dropped, so callers have to ask for lines in the order the peer prints them.
    while (plat_ReadChildLine(c, ms, line))
        if (line->rfind(prefix, 0) == 0) return true;
    return false;
}

// The window procedure has no object to write to, so what it receives goes into a static list. The
// list outlives one pass of the test, which is why each pass clears it first.
struct Collector {
    static std::vector<PlatMsg> got;
    static int32_t proc(const PlatMsg& m) {
        got.push_back(m);
        return 0;
    }
};
std::vector<PlatMsg> Collector::got;

TEST(RegistryProcesses, TwoProgramsFindAndTellEachOther) {
    for (bool tidy : {true, false}) {
        SCOPED_TRACE(tidy ? "the peer shuts its platform down" : "the peer ends without a word");
        RuntimeFolder rt;
        Collector::got.clear();
        // Forked before start_platform, so the copy sets up a platform of its own. Its window is
        // also made first, which the check of the handle order below relies on.
        PlatChild peer = plat_ForkChild(peer_main, tidy ? (void*)1 : nullptr);
        ASSERT_GT(peer.pid, 0);
        std::string line;
        ASSERT_TRUE(read_until(peer, "ready ", &line)) << line;
        PlatHandle lobby = (PlatHandle)std::strtoul(line.c_str() + 6, nullptr, 10);
        ASSERT_NE(lobby, 0u);

        start_platform();
        EXPECT_EQ(plat_RegistryFolder(), rt.dir);
        EXPECT_EQ(fs::status(rt.dir).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_TRUE(plat_IsWindow(lobby));
        EXPECT_EQ(plat_GetWindowTitle(lobby), kLobbyTitle);
        EXPECT_EQ(plat_FindWindowByTitle("Skyfabric 2.10", false), lobby);
        EXPECT_EQ(plat_FindWindowByTitle(kLobbyTitle, true), lobby);
        EXPECT_EQ(plat_FindWindowByTitle("Skyfabric 2.10", true), 0u);  // not the whole title
        EXPECT_EQ(plat_FindWindowByTitle("Update Wizard", false), 0u);

        ASSERT_TRUE(plat_RegisterClass("UpdateWizard", Collector::proc));
        // This window sets the peer going: its loop finds the title, renames the lobby and posts
        // back. Checks on the first lobby title have to stand above this line.
        PlatHandle wizard = plat_CreateWindow("UpdateWizard", kWizardTitle, 0, 0, 0, 0);
        ASSERT_NE(wizard, 0u);
        EXPECT_NE(wizard, lobby);  // handles are unique across the processes
        std::vector<PlatWindowInfo> all = plat_EnumTopWindows();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].hwnd, lobby);  // in handle order: the peer's came first
        EXPECT_EQ(all[0].pid, peer.pid);
        EXPECT_EQ(all[0].class_name, "HTTP Client Parent");
        EXPECT_EQ(all[1].hwnd, wizard);
        EXPECT_EQ(all[1].title, kWizardTitle);

        // The peer has seen us: it changes its title and posts back.
        ASSERT_TRUE(read_until(peer, "retitled", &line)) << line;
        EXPECT_EQ(line, "retitled sent 1 refused 1");
        EXPECT_NE(plat_GetWindowTitle(lobby).find("hexmkey=\"127.000.000.001\""), std::string::npos);
        EXPECT_EQ(plat_FindWindowByTitle("skyfabric=abcdefghijklm", false), lobby);
        // The message comes from another process and may lag behind the printed line, so the queue
        // is polled, for at most 200 rounds.
        for (int i = 0; i < 200 && Collector::got.empty(); i++) {
            PlatMsg m;
            while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
            if (Collector::got.empty()) plat_WaitEvent(10);
        }
        std::vector<PlatMsg> user;
        for (const PlatMsg& m : Collector::got)
            if (m.message == WM_USER) user.push_back(m);
        ASSERT_EQ(user.size(), 1u);  // the one with a routine address never came
        EXPECT_EQ(user[0].wParam, 0u);
        EXPECT_EQ((PlatHandle)user[0].lParam, wizard);
        EXPECT_EQ(user[0].routine, nullptr);

        // Our messages to it: what may cross arrives, the rest is refused here.
        EXPECT_FALSE(plat_PostToWindow(lobby, WM_USER, 0x00401000, 0));
        EXPECT_FALSE(plat_PostToWindow(lobby, WM_KEYDOWN, 'A', 0));
        EXPECT_FALSE(plat_PostToWindow(lobby, WM_COMMAND, 1, 0));
        EXPECT_TRUE(plat_PostToWindow(lobby, WM_SIZE, SIZE_MINIMIZED, 0));
        ASSERT_TRUE(read_until(peer, "size", &line));
        EXPECT_EQ(line, "size 1 minimised 1");
        EXPECT_TRUE(plat_PostToWindow(lobby, WM_SYSCOMMAND, SC_RESTORE, 0));
        ASSERT_TRUE(read_until(peer, "size", &line));
        EXPECT_EQ(line, "size 0 minimised 0");
        EXPECT_TRUE(plat_PostToWindow(lobby, WM_USER, 0, (int32_t)wizard));
        ASSERT_TRUE(read_until(peer, "user", &line));
        // The peer prints lParam with %d while the handle is unsigned here; the two texts agree
        // for handles below 2^31.
        EXPECT_EQ(line, "user 0 " + std::to_string(wizard) + " routine 0");
        EXPECT_TRUE(plat_PostToWindow(lobby, WM_CLOSE, 0, 0));
        ASSERT_TRUE(read_until(peer, "close", &line));
        PlatProcessResult r = plat_WaitProcess(peer, 10000);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exit_code, 0) << r.output;

        // Its window is gone, whether or not its program took it away.
        EXPECT_FALSE(plat_IsWindow(lobby));
        EXPECT_EQ(plat_GetWindowTitle(lobby), "");
        EXPECT_EQ(plat_FindWindowByTitle("Skyfabric", false), 0u);
        EXPECT_FALSE(plat_PostToWindow(lobby, WM_CLOSE, 0, 0));
        EXPECT_EQ(plat_EnumTopWindows().size(), 1u);
        EXPECT_FALSE(fs::exists(rt.dir + "/w" + std::to_string(lobby)));  // the stale entry is removed

        // Our own windows leave with the platform.
        plat_Shutdown();
        EXPECT_TRUE(plat_EnumTopWindows().empty());
    }
}

TEST(RegistryProcesses, StaleAndForgedEntriesAreNoWindows) {
    RuntimeFolder rt;
    start_platform();
    ASSERT_EQ(plat_RegistryFolder(), rt.dir);
    ASSERT_TRUE(plat_RegisterClass("Own", [](const PlatMsg&) -> int32_t { return 0; }));
    // A real window shows our pid as the registry reports it. It is destroyed again below, so that
    // the enumeration at the end has to be empty.
    PlatHandle own = plat_CreateWindow("Own", "own", 0, 0, 10, 10);
    std::vector<PlatWindowInfo> mine = plat_EnumTopWindows();
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(mine[0].hwnd, own);
    const int our_pid = mine[0].pid;
    plat_DestroyWindow(own);
    // A process that has ended (and been waited for).
    PlatChild gone = plat_SpawnProcess({"/bin/true"}, {}, "");
    ASSERT_GT(gone.pid, 0);
    // Copied before the wait, so the number is kept whatever happens to gone. The wait matters
    // too: an ended child that nobody has waited for still holds its pid.
    int dead_pid = gone.pid;
    plat_WaitProcess(gone, 10000);
    // The texts hold a pid and a second number, then the class, then the title. The second row
    // names a live process and must still fail, so a live pid alone does not make an entry valid.
    const struct {
        const char* name;
        std::string file;
        std::string text;
    } rows[] = {
        {"ended process", "w70000", std::to_string(dead_pid) + " 0\nUpdateWizard\nGhost Update Wizard"},
        {"our pid, another start", "w70002", std::to_string(our_pid) + " 1\nUpdateWizard\nReused Update Wizard"},
        {"no pid", "w70004", "x 0\nUpdateWizard\nBroken Update Wizard"},
        {"no class line", "w70006", std::to_string(our_pid) + " 0"},
        {"negative pid", "w70008", "-1 0\nUpdateWizard\nNegative Update Wizard"},
    };
    for (const auto& r : rows) {
        std::ofstream(rt.dir + "/" + r.file, std::ios::binary) << r.text;
        PlatHandle h = (PlatHandle)std::strtoul(r.file.c_str() + 1, nullptr, 10);
        EXPECT_FALSE(plat_IsWindow(h)) << r.name;
    }
    // Four of the five texts have a title ending in these words, so accepting one of those would
    // give a handle other than 0.
    EXPECT_EQ(plat_FindWindowByTitle("Update Wizard", false), 0u);
    EXPECT_TRUE(plat_EnumTopWindows().empty());
    EXPECT_FALSE(fs::exists(rt.dir + "/w70000"));
    plat_Shutdown();
}

TEST(RegistryProcesses, AFolderOthersCanReachIsNotUsed) {
    RuntimeFolder rt;
    fs::create_directories(rt.dir);
    // This is mode 0755: others may read and enter the folder but not write to it, and that is
    // already enough to have it refused.
    fs::permissions(rt.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    start_platform();
    EXPECT_EQ(plat_RegistryFolder(), "");
    // Windows still work within the process; nothing is published.
    ASSERT_TRUE(plat_RegisterClass("Local", [](const PlatMsg&) -> int32_t { return 0; }));
    PlatHandle w = plat_CreateWindow("Local", "Update Wizard", 0, 0, 10, 10);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(plat_IsWindow(w));
    // Our own window has exactly this title and exists, yet it is not found: the search by title
    // depends on the registry, while plat_IsWindow does not.
    EXPECT_EQ(plat_FindWindowByTitle("Update Wizard", false), 0u);
    EXPECT_TRUE(fs::is_empty(rt.dir));
    plat_Shutdown();

    // A link in its place is refused too.
    fs::remove_all(rt.dir);
    fs::create_directories(rt.scratch + "/elsewhere");
    // The target gets owner-only rights, so that the link itself is the one thing left to object
    // to.
    fs::permissions(rt.scratch + "/elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(rt.scratch + "/elsewhere", rt.dir);
    start_platform();
    EXPECT_EQ(plat_RegistryFolder(), "");
    plat_Shutdown();
}

}  // namespace
