// Going online: lobby titles and the addresses taken from them, the lobby's
// command line and the emulated registry, the hand-back through the launch
// file or the lobby window, the watch of the connection screen, the update
// wizard's wait (stand-ins that end, hang or are missing, and the real
// `update` reporting back), and the real `skyfabrc` signed in to the
// loopback lobby and joined through its form.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/handoff.h"
#include "frontend/menu.h"
#include "lobby/page.h"
#include "platform/plat_dialog.h"
#include "platform/plat_registry.h"
#include "sim/game.h"
#include "tests/lobby/lobby_harness.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"
#include "tests/support/scratch.h"
#include "tests/update/update_harness.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream truncates any old file and is closed at the end of the statement, so a
// program started or a file read on the next line sees the whole text. Binary mode keeps "\n" and
// "\r\n" exactly as the tests spell them.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string read(const std::string& path) { return test_ReadFile(path); }

void write_program(const std::string& path, const std::string& text) {
    write(path, text);
    fs::permissions(path, fs::perms(0755), fs::perm_options::replace);
}

// Sets environment variables for the programs the game starts, and puts
// the old values back.
struct EnvGuard {
    // Runs parallel to had: entry i of both belongs to the i-th call of set, and a name set twice
    // has two entries.
    std::vector<std::pair<std::string, std::string>> saved;
    // Tells a variable that was unset from one that was set to an empty text, since saved holds ""
    // for both.
    std::vector<bool> had;
    // Records the present state first and then changes it. A null value removes the variable,
    // which keeps a setting of the developer's own shell from reaching the child programs.
    void set(const char* name, const char* value) {
        const char* o = std::getenv(name);
        saved.emplace_back(name, o ? o : "");
        had.push_back(o != nullptr);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Undoes the changes newest first, so that the oldest value wins when a name was set twice:
    // with an old value A, then B, then C, the entries are A and B, and B is put back before A.
    // The test i-- > 0 compares before it decrements, so the body sees size-1 down to 0 and an
    // empty list is skipped.
    ~EnvGuard() {
        for (size_t i = saved.size(); i-- > 0;) {
            if (had[i]) setenv(saved[i].first.c_str(), saved[i].second.c_str(), 1);
            else unsetenv(saved[i].first.c_str());
        }
    }
};

// ---------------------------------------------------------------------------
// Titles

TEST(HandoffTitle, OnlyTheExactMarkerFormGivesAnAddress) {
    const struct {
        const char* title;
        const char* address;  // nullptr: refused
    } rows[] = {
        {"Skyfabric 2.10 - [skyfabric=GYRFINSQDN210 hexmkey=\"127.000.000.001\" Dawn Patrol]", "127.0.0.1"},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"010.001.000.100\"", "10.1.0.100"},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"192.168.000.010\"", "192.168.0.10"},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"255.255.255.254\" x", "255.255.255.254"},
        // markers missing or wrong
        {"hexmkey=\"127.000.000.001\"", nullptr},
        {"skyfabric=GYRFINSQDN210", nullptr},
        {"skyfabric=GYRFINSQDN2100 hexmkey=\"127.000.000.001\"", nullptr},
        {"skyfabric=OTHERTOKEN210 hexmkey=\"127.000.000.001\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=127.000.000.001", nullptr},
        // addresses of any other form
        {"skyfabric=GYRFINSQDN210 hexmkey=\"127.000.000.01\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"127.000.000.0011\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"127.000.000.001", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"127.0.0.1\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"256.000.000.001\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"127.000.000.999\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"127x000.000.001\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"evil.com.ab:80\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"12a.000.000.001\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"-27.000.000.001\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"000.000.000.000\"", nullptr},
        {"skyfabric=GYRFINSQDN210 hexmkey=\"", nullptr},
        {"", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        char address[LOBBY_ADDRESS_SIZE];
        // The buffer starts full of 'x' without a terminator, so the comparison with "" below
        // holds only if a refused title also clears the buffer.
        std::memset(address, 'x', sizeof address);
        bool ok = lobby_ReadTitle(r.title, address, sizeof address);
        EXPECT_EQ(ok, r.address != nullptr);
        EXPECT_STREQ(address, r.address ? r.address : "");
    }
    // Only the first 255 characters of a title are read: markers beyond
    // them are not there.
    std::string longer(300, 'a');
    // The 300 letters and the space put the marker at offset 301, well past the part that is read,
    // though the marker itself is valid.
    longer += " skyfabric=GYRFINSQDN210 hexmkey=\"127.000.000.001\"";
    char address[LOBBY_ADDRESS_SIZE];
    EXPECT_FALSE(lobby_ReadTitle(longer.c_str(), address, sizeof address));
    // A buffer too small for any address takes nothing.
    char small[8] = "xxxxxxx";
    EXPECT_FALSE(lobby_ReadTitle("skyfabric=GYRFINSQDN210 hexmkey=\"127.000.000.001\"", small, sizeof small));
    EXPECT_STREQ(small, "");
}

// ---------------------------------------------------------------------------
// The game window, the registry of windows and the menu texts

class HandoffTest : public testing::Test {
protected:
    // Must stay the first member: rt_ and bin_ are built from it, and members are initialised in
    // the order they are declared. It is also destroyed last, after env_ has put the environment
    // back.
    ScratchDir dir_{"handoff"};
    fs::path old_dir_;
    EnvGuard env_;
    PffArchive* archive_ = nullptr;
    SettingsRecord saved_settings_{};
    // The private runtime directory of this test, handed to the game and its child programs
    // through GYRFIN_RUNTIME_DIR.
    std::string rt_ = dir_ + "/rt";
    // Stands for the game's program folder. It starts empty, so a test has a lobby or a wizard
    // only if it puts one there.
    std::string bin_ = dir_ + "/bin";

    // The order matters: the environment is set before the window opens and before any child is
    // forked, the archive is current before the text table is loaded from it, and the records are
    // reset before the test's own values go in.
    void SetUp() override {
        old_dir_ = fs::current_path();
        fs::create_directories(rt_);
        fs::permissions(rt_, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(bin_);
        // Relative names such as "launch.cfg" resolve in the scratch directory from here on. Tests
        // that move on to bin_ rely on TearDown to come back.
        fs::current_path(fs::path(dir_.c_str()));
        env_.set("GYRFIN_RUNTIME_DIR", rt_.c_str());
        saved_settings_ = Settings;
        ASSERT_TRUE(test_OpenGameWindow());
        test_InitArenas(4u << 20);
        file_Init();
        file_SetErrorBoxes(0);
        archive_ = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
        ASSERT_NE(archive_, nullptr);
        file_SetArchive(archive_);
        // Has to come before the table is loaded, because assigning a fresh record would wipe the
        // text_table pointer.
        Game = GameRecord{};
        Game.text_table = StrTab_Load("Q47MENU.BIN");
        ASSERT_NE(Game.text_table, nullptr);
        ModuleRunner = ModuleRunnerState{};
        menu_leave_now = 0;
        handoff_Reset();
        // Set after handoff_Reset, so that the reset cannot overwrite them. Every later reset
        // inside a test has to set both again.
        Handoff.program_dir = bin_;
        Handoff.registry_file = dir_ + "/registry.ini";
        plat_ClearMessageBoxLog();
    }
    // Runs even when an ASSERT in SetUp failed, which is why the archive is checked before it is
    // closed. Children are ended first, while Handoff still holds their process ids.
    void TearDown() override {
        for (PlatChild* c : {&Handoff.wizard, &Handoff.lobby})
            if (c->pid > 0) {
                plat_SignalProcess(*c, 9);
                plat_WaitProcess(*c, 5000);
            }
        handoff_Reset();
        Game = GameRecord{};
        // Detached before it is closed, so that the file layer is not left with a pointer to a
        // closed archive.
        file_SetArchive(nullptr);
        if (archive_) pff_Close(archive_);
        test_Close();
        Settings = saved_settings_;
        ModuleRunner = ModuleRunnerState{};
        menu_leave_now = 0;
        // Leaves the scratch directory before dir_ is destroyed.
        fs::current_path(old_dir_);
    }
    // Copies the text into a std::string. It needs Game.text_table, so it can be used in a test's
    // row tables, which are built after SetUp, but not in static data.
    static std::string text(int32_t n) { return StrTab_GetEntry(Game.text_table, n)->text; }
    // The texts in the order the boxes were shown, so that comparing the whole list also catches a
    // box too many or in the wrong order.
    static std::vector<std::string> boxes() {
        std::vector<std::string> all;
        for (const PlatBoxRecord& b : plat_MessageBoxLog()) all.push_back(b.text);
        return all;
    }
    static void pump_for(uint32_t ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            sys_PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// ---------------------------------------------------------------------------
// The command line and the registry

TEST_F(HandoffTest, TheLobbyIsTheGameFoldersOrTheRegistrysProgram) {
    // Key and value names match in any case, and blanks around "=", quotes and "\r\n" are
    // accepted. Only direct subkeys of the product's key are looked at, and the first one decides:
    // if A has no ExecPath, the one in B is not used, whereas A\B is passed over and C is taken. A
    // bare name turns into "./skyfabrc".
    const struct {
        const char* what;
        uint32_t choice;
        bool local;            // skyfabrc beside the game
        const char* registry;  // the registry file, nullptr: none
        std::vector<std::string> argv;  // empty: no lobby program
    } rows[] = {
        {"the web browser", 0, true, nullptr, {"/usr/bin/xdg-open", dir_ + "/browser.htm"}},
        {"the game folder's program first", 1, true,
         "[Software\\Hexmarrow\\Skyfabric\\2.10]\nExecPath=/opt/other/skyfabrc\n",
         {bin_ + "/skyfabrc", "/NOLAUNCH=gyrfin"}},
        {"the registry's path", 1, false, "[SOFTWARE\\HEXMARROW\\SKYFABRIC\\2.10]\r\nexecpath = /opt/sky/skyfabrc\r\n",
         {"/opt/sky/skyfabrc", "/NOLAUNCH=gyrfin"}},
        {"a path with spaces stays one argument", 1, false,
         "[Software\\Hexmarrow\\Skyfabric\\2.10]\nExecPath=\"/opt/Sky Fabric/skyfabrc\"\n",
         {"/opt/Sky Fabric/skyfabrc", "/NOLAUNCH=gyrfin"}},
        {"only the first subkey counts", 1, false,
         "[Software\\Hexmarrow\\Skyfabric\\A]\nOther=1\n[Software\\Hexmarrow\\Skyfabric\\B]\nExecPath=/b/skyfabrc\n",
         {}},
        {"a deeper key is not a subkey", 1, false,
         "[Software\\Hexmarrow\\Skyfabric\\A\\B]\nExecPath=/deep/skyfabrc\n[Software\\Hexmarrow\\Skyfabric\\C]\n"
         "ExecPath=/c/skyfabrc\n",
         {"/c/skyfabrc", "/NOLAUNCH=gyrfin"}},
        {"a bare name is not a program of the game folder", 1, false,
         "[Software\\Hexmarrow\\Skyfabric\\1]\nExecPath=skyfabrc\n", {"./skyfabrc", "/NOLAUNCH=gyrfin"}},
        {"another product's key", 1, false, "[Software\\Hexmarrow\\Other\\1]\nExecPath=/x/skyfabrc\n", {}},
        {"an empty value", 1, false, "[Software\\Hexmarrow\\Skyfabric\\1]\nExecPath=\n", {}},
        {"a value too long for its buffer", 1, false, nullptr, {}},
        {"no registry", 1, false, nullptr, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Both files go before each row, so that no row inherits a program or a registry from the
        // one before. Removing a file that does not exist is not an error here.
        fs::remove(bin_ + "/skyfabrc");
        fs::remove(Handoff.registry_file);
        if (r.local) write_program(bin_ + "/skyfabrc", "#!/bin/sh\n");
        if (r.registry) write(Handoff.registry_file, r.registry);
        // This row is picked by its description because its text has to be computed: a slash and
        // LOBBY_PATH_SIZE letters, one character more than the whole buffer even before the
        // terminator.
        if (std::strstr(r.what, "too long"))
            write(Handoff.registry_file,
                  "[Software\\Hexmarrow\\Skyfabric\\1]\nExecPath=/" + std::string(LOBBY_PATH_SIZE, 'p') + "\n");
        // A leftover entry shows that the list is replaced and not added to, and that it is
        // emptied when there is no program to run.
        std::vector<std::string> argv = {"left over"};
        EXPECT_EQ(lobby_BuildCommand(r.choice, &argv), !r.argv.empty());
        EXPECT_EQ(argv, r.argv);
        // Holds for the overlong path too: whatever was stored is still terminated within its
        // buffer.
        EXPECT_LT(std::strlen(Handoff.lobby_program_path), (size_t)LOBBY_PATH_SIZE);
    }
}

TEST_F(HandoffTest, NoLobbyProgramOrNoStartShowsTheBoxAndGivesTheGameBack) {
    // With no program found, the plain text is shown. With a path that was tried and could not be
    // started, the error code follows the same text.
    const struct {
        const char* what;
        uint32_t choice;
        const char* registry;
        std::string box;
    } rows[] = {
        {"no lobby program at all", 1, nullptr, text(TEXT_NO_LOBBY_PROGRAM)},
        {"the registry's program is not there", 1, "[Software\\Hexmarrow\\Skyfabric\\1]\nExecPath=/nowhere/skyfabrc\n",
         text(TEXT_NO_LOBBY_PROGRAM) + " ERROR(2)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        plat_ClearMessageBoxLog();
        fs::remove(Handoff.registry_file);
        if (r.registry) write(Handoff.registry_file, r.registry);
        Settings.lobby_program = (int32_t)r.choice;
        // An address file lies ready in each row, and the hand-off must fail all the same: without
        // a lobby, an old launch file is not a hand-back.
        write("launch.cfg", "[CONNECT]\nADDR=10.0.0.1\n");
        EXPECT_EQ(lobby_HandOff(0), HANDOFF_FAILED);
        EXPECT_EQ(boxes(), std::vector<std::string>{r.box});
        // Stops the test here if no box was logged, since the next check reads element 0.
        ASSERT_FALSE(plat_MessageBoxLog().empty());
        // Masked with the three flags, so that other bits in the type do not matter while each of
        // these must be set.
        EXPECT_EQ(plat_MessageBoxLog()[0].type & (MB_ICONEXCLAMATION | MB_TOPMOST | MB_SETFOREGROUND),
                  (uint32_t)(MB_ICONEXCLAMATION | MB_TOPMOST | MB_SETFOREGROUND));
        EXPECT_FALSE(plat_IsMinimized(SysMgr.main_window)) << "the game is usable again";
        EXPECT_EQ(ModuleRunner.next, nullptr);
        EXPECT_EQ(Handoff.lobby.pid, -1);
    }
    // Guards the rows above: an empty text from the table would let them match a box that tells
    // the player nothing.
    EXPECT_FALSE(text(TEXT_NO_LOBBY_PROGRAM).empty());
}

TEST_F(HandoffTest, ALobbyThatDiesOrHangsLeavesTheGameUsable) {
    const struct {
        const char* what;
        const char* lobby;
        int action;  // after 300 ms: 0 nothing, 1 the player restores the game, 2 the game ends
        HandoffResult result;
        bool restored;
        std::string box;  // "": none
    } rows[] = {
        {"dies at once", "#!/bin/sh\nexit 1\n", 0, HANDOFF_BACK, true, text(TEXT_LOBBY_STOPPED) + " ERROR(1)"},
        {"is killed", "#!/bin/sh\nkill -9 $$\n", 0, HANDOFF_BACK, true, text(TEXT_LOBBY_STOPPED) + " ERROR(137)"},
        {"closed by the player before choosing", "#!/bin/sh\nexit 3\n", 0, HANDOFF_BACK, true, ""},
        {"hangs, the player brings the game back", "#!/bin/sh\nexec sleep 30\n", 1, HANDOFF_BACK, true, ""},
        {"hangs, the game ends", "#!/bin/sh\nexec sleep 30\n", 2, HANDOFF_ABORTED, false, ""},
    };
    Settings.lobby_program = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        plat_ClearMessageBoxLog();
        write_program(bin_ + "/skyfabrc", r.lobby);
        ModuleRunner = ModuleRunnerState{};
        // Static because the lambda posted to the main thread captures nothing, yet has to read
        // it. It is assigned before the thread starts, so both later readers see this row's value.
        static int action = 0;
        action = r.action;
        std::atomic<bool> finished{false};
        // With an action it waits 6 * 50 = 300 ms and then acts. Without one it is a watchdog that
        // ends the game after 200 * 50 ms = 10 s, so that a hand-off that does not return cannot
        // block the test run.
        std::thread player([&] {
            for (int i = 0; i < (action ? 6 : 200) && !finished; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (finished) return;
            // The window and ModuleRunner belong to the main thread, so the change is posted there
            // and takes effect while lobby_HandOff pumps messages.
            sys_PostToMainThread(
                [](uintptr_t) {
                    if (action == 1) plat_ShowWindow(SysMgr.main_window, SW_RESTORE);
                    else ModuleRunner.abort = 1;
                },
                0);
        });
        auto start = std::chrono::steady_clock::now();
        HandoffResult got = lobby_HandOff(0);
        // Set before the join, so that the thread gives up within one 50 ms step. The join itself
        // cannot be left out: the thread refers to finished, and destroying a joinable thread ends
        // the program.
        finished = true;
        player.join();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(got, r.result);
        // Half of the watchdog's 10 s, so a hand-off that only ended because the watchdog stepped
        // in fails here.
        EXPECT_LT(ms, 5000) << "not the watchdog's end";
        EXPECT_EQ(!plat_IsMinimized(SysMgr.main_window), r.restored);
        EXPECT_EQ(ModuleRunner.next, nullptr);
        EXPECT_EQ(boxes(), r.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.box});
        if (Handoff.lobby.pid > 0) {
            plat_SignalProcess(Handoff.lobby, 9);
            plat_WaitProcess(Handoff.lobby, 5000);
        }
        // The row in which the game ends leaves the window minimized, so it is restored for
        // whatever follows.
        plat_ShowWindow(SysMgr.main_window, SW_RESTORE);
    }
}

// ---------------------------------------------------------------------------
// Windows of other processes

// A window of another process with the title given; WM_USER lParam n
// changes its title to the n-th of the titles given, WM_CLOSE ends it.
struct FakeWindowArgs {
    // Slot 0 is the title at creation. A null slot is unused, and a request for it is not
    // acknowledged.
    const char* titles[3];
};

// Reports to the test through standard output, one line for each event, which FakeWindow::said
// reads. The flush is needed because output to a pipe is buffered and would otherwise stay in the
// child.
int32_t fake_proc(const PlatMsg& m) {
    switch (m.message) {
    case WM_SIZE: std::printf("size %u\n", m.wParam); break;
    case WM_CLOSE:
        std::printf("close\n");
        plat_DestroyWindow(m.hwnd);
        break;
    default: break;
    }
    std::fflush(stdout);
    return plat_DefWindowProc(m);
}

// The whole life of the child process. It leaves through _Exit and does not return, so the exit
// handlers and static destructors copied from the test program do not run a second time. If the
// platform cannot start, no "ready" line is printed and the parent's hwnd stays 0.
void fake_main(void* arg) {
    const FakeWindowArgs* a = static_cast<const FakeWindowArgs*>(arg);
    PlatOptions o;
    o.headless = true;
    if (!plat_InitWith(o)) std::_Exit(3);
    plat_RegisterClass("FakeLobby", fake_proc);
    PlatHandle w = plat_CreateWindow("FakeLobby", a->titles[0], 0, 0, 100, 100);
    std::printf("ready %u\n", w);
    std::fflush(stdout);
    // The turns are counted, so the child ends by itself even if the test program dies without
    // killing it.
    for (int i = 0; i < 3000 && plat_IsWindow(w); i++) {
        PlatMsg m;
        while (plat_PeekMessage(&m)) {
            // Handled before dispatch because fake_proc has no access to the titles. The line is
            // printed after the title has changed, so whoever reads "title 1" can rely on the new
            // title being in place.
            if (m.message == WM_USER && m.lParam >= 0 && m.lParam < 3 && a->titles[m.lParam]) {
                plat_SetWindowTitle(w, a->titles[m.lParam]);
                std::printf("title %d\n", m.lParam);
                std::fflush(stdout);
                continue;
            }
            plat_DispatchMessage(m);
        }
        plat_WaitEvent(10);
    }
    plat_Shutdown();
    std::_Exit(0);
}

struct FakeWindow {
    PlatChild child;
    PlatHandle hwnd = 0;
    // Blocks until the child has its window, reading the handle from the line: "ready 42" gives
    // 42, after the 6 characters of "ready ". If the child ends or stays silent for 10 s, hwnd
    // remains 0, which the tests check right after construction.
    explicit FakeWindow(const FakeWindowArgs* args) {
        child = plat_ForkChild(fake_main, const_cast<FakeWindowArgs*>(args));
        std::string line;
        while (plat_ReadChildLine(child, 10000, &line))
            if (line.rfind("ready ", 0) == 0) {
                hwnd = (PlatHandle)std::strtoul(line.c_str() + 6, nullptr, 10);
                break;
            }
    }
    // Killed rather than asked to close, so that a child that no longer answers cannot hold up the
    // test.
    ~FakeWindow() {
        if (child.pid > 0) {
            plat_SignalProcess(child, 9);
            plat_WaitProcess(child, 5000);
        }
    }
    // Waits for a line it printed.
    bool said(const std::string& want, uint32_t ms = 5000) {
        // Lines that do not match are read and dropped, so expected lines must be asked for in the
        // order they are printed. The time limit applies to each line, not to the whole wait.
        std::string line;
        while (plat_ReadChildLine(child, ms, &line))
            if (line == want) return true;
        return false;
    }
    // Returns only after the child has confirmed the change, so the next look at the window list
    // cannot find the old title. A failed ASSERT leaves this function but not the calling test.
    void retitle(int32_t n) {
        ASSERT_TRUE(plat_PostToWindow(hwnd, WM_USER, 0, n));
        ASSERT_TRUE(said("title " + std::to_string(n)));
    }
};

const char* const kHandBack = "Skyfabric 2.10 - [skyfabric=GYRFINSQDN210 hexmkey=\"010.001.000.100\" Iron Convoy]";
// Has the squadron marker but no address, so it identifies the lobby without being a hand-back.
const char* const kRoom = "Skyfabric 2.10 - [skyfabric=GYRFINSQDN210 Squadron room]";

TEST_F(HandoffTest, TheHandBackIsAFreeLaunchFileOrOurLobbysTitle) {
    {
        SCOPED_TRACE("the launch file: free counts, held elsewhere does not");
        EXPECT_EQ(lobby_HandBackPresent(), 0u);
        write("launch.cfg", "[CONNECT]\nCLIENT=1\nADDR=10.0.0.1\n");
        EXPECT_EQ(lobby_HandBackPresent(), 1u);
        // A lock taken with flock belongs to the open file and not to the process. This separate
        // descriptor therefore blocks the code under test just as another program would, and
        // closing it releases the lock.
        int fd = open("launch.cfg", O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        EXPECT_EQ(lobby_HandBackPresent(), 0u) << "the writer still has it";
        close(fd);
        EXPECT_EQ(lobby_HandBackPresent(), 1u);
        // Removed so that the checks below depend on window titles alone.
        fs::remove("launch.cfg");
    }
    static const FakeWindowArgs ours = {{kHandBack, kRoom, nullptr}};
    static const FakeWindowArgs stranger = {
        {"Skyfabric 2.10 - [skyfabric=GYRFINSQDN210 hexmkey=\"066.066.066.066\" Trap]", nullptr, nullptr}};
    FakeWindow other(&stranger);
    ASSERT_NE(other.hwnd, 0u);
    {
        SCOPED_TRACE("the right title in a window of a program we did not start");
        EXPECT_EQ(lobby_HandBackPresent(), 0u);
        EXPECT_EQ(Handoff.lobby_window, 0u) << "a stranger's window is never ours to close";
        EXPECT_STREQ(Handoff.address, "");
    }
    FakeWindow lobby(&ours);
    ASSERT_NE(lobby.hwnd, 0u);
    Handoff.lobby_pid = lobby.child.pid;
    {
        SCOPED_TRACE("our lobby's title, with the launch file deleted");
        EXPECT_EQ(lobby_HandBackPresent(), 1u);
        EXPECT_EQ(Handoff.lobby_window, lobby.hwnd);
        EXPECT_STREQ(Handoff.address, "10.1.0.100");
    }
    {
        SCOPED_TRACE("our lobby without the address marker: known, no hand-back");
        lobby.retitle(1);
        // Cleared so that the next call has to find the window again, this time by process and
        // squadron marker without an address.
        Handoff.lobby_window = 0;
        EXPECT_EQ(lobby_HandBackPresent(), 0u);
        EXPECT_EQ(Handoff.lobby_window, lobby.hwnd);
    }
}

TEST_F(HandoffTest, TheWatchStartsLaunchOncePerHandBackAndRestoresTheGameWhenTheLobbyGoes) {
    // The order is the reverse of the test before: here title 0 is the squadron room and title 1
    // the hand-back.
    static const FakeWindowArgs ours = {{kRoom, kHandBack, nullptr}};
    FakeWindow lobby(&ours);
    ASSERT_NE(lobby.hwnd, 0u);
    Handoff.lobby_pid = lobby.child.pid;
    Settings.lobby_program = 1;
    // A program that could be started is in place, so the later check for pid -1 means that the
    // watch chose not to start one.
    write_program(bin_ + "/skyfabrc", "#!/bin/sh\n");
    plat_ShowWindow(SysMgr.main_window, SW_MINIMIZE);

    EXPECT_EQ(lobby_WatchHandBack(), HANDOFF_BACK) << "the squadron room is no hand-back";
    EXPECT_EQ(Handoff.lobby_window, lobby.hwnd);
    EXPECT_TRUE(plat_IsMinimized(SysMgr.main_window));

    lobby.retitle(1);
    EXPECT_EQ(lobby_WatchHandBack(), HANDOFF_LAUNCH);
    EXPECT_EQ(ModuleRunner.next, &LaunchModule);
    EXPECT_EQ(menu_leave_now, 1u);
    EXPECT_STREQ(Handoff.address, "10.1.0.100");
    EXPECT_FALSE(plat_IsMinimized(SysMgr.main_window));
    EXPECT_TRUE(lobby.said("size 1")) << "the lobby steps aside";
    EXPECT_EQ(Handoff.lobby.pid, -1) << "a known lobby is not started again";

    // Not in a block of its own, so this trace stays active to the end of the test and a failure
    // in the last part shows both texts.
    SCOPED_TRACE("back from the game with the marker still there");
    // Undoes by hand what the launch left behind. A launch requested a second time for the same
    // marker would then show up in ModuleRunner.next.
    ModuleRunner.next = nullptr;
    menu_leave_now = 0;
    plat_ShowWindow(SysMgr.main_window, SW_MINIMIZE);
    EXPECT_EQ(lobby_WatchHandBack(), HANDOFF_BACK);
    EXPECT_EQ(ModuleRunner.next, nullptr);
    lobby.retitle(0);
    // Seeing the title without the address once is what makes the watch ready again. Without this
    // step the same address coming back would not count as new.
    EXPECT_EQ(lobby_WatchHandBack(), HANDOFF_BACK);
    EXPECT_EQ(Handoff.lobby_handback_taken, 0u) << "the marker has gone once";
    lobby.retitle(1);
    EXPECT_EQ(lobby_WatchHandBack(), HANDOFF_LAUNCH) << "a new hand-back";

    SCOPED_TRACE("the lobby closes without a hand-back");
    lobby.retitle(0);
    plat_ShowWindow(SysMgr.main_window, SW_MINIMIZE);
    EXPECT_EQ(lobby_WatchHandBack(), HANDOFF_BACK);
    lobby_CloseWindow();
    EXPECT_TRUE(lobby.said("close"));
    for (int i = 0; i < 200 && plat_IsWindow(lobby.hwnd); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Handoff.lobby_window = lobby.hwnd;  // as the screen knew it
    EXPECT_EQ(lobby_WatchHandBack(), HANDOFF_BACK);
    EXPECT_EQ(Handoff.lobby_window, 0u);
    EXPECT_FALSE(plat_IsMinimized(SysMgr.main_window)) << "the game comes back";
}

// ---------------------------------------------------------------------------
// The update wizard

TEST_F(HandoffTest, OnlyTheReportNamingOurWindowEndsTheWizardsWait) {
    // Both parameters have to fit: the first must be 0 and the second our own window handle. A
    // report for a neighbouring handle or for no window leaves the wait running.
    const struct {
        uint32_t wparam;
        uint32_t lparam;
        bool ends;
    } rows[] = {
        {0, SysMgr.main_window, true},
        {0, SysMgr.main_window + 1, false},
        {0, 0, false},
        {1, SysMgr.main_window, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lparam);
        // Set anew for each row, because the accepted report clears it.
        Handoff.update_running = 1;
        int32_t result = 77;
        EXPECT_EQ(update_OnUserMessage(r.wparam, r.lparam, &result) != 0, r.ends);
        EXPECT_EQ(Handoff.update_running, r.ends ? 0u : 1u);
    }
}

// The wizard in every way it can end, the real one (the test build) where
// it can be made to, stand-ins where it cannot: what the game does next
// and what the player is told. No lobby program is there, so a hand-off
// that goes on shows that box.
TEST_F(HandoffTest, TheWizardsEndInEveryWayLeavesTheGameUsableAndTellsThePlayer) {
    // The real wizard's cases differ only in the files beside it. Done has its configuration and a
    // future date, FirstRunUnanswered the configuration without a schedule, Error a schedule
    // without the configuration, and Cancelled neither but a scripted key press. None leaves the
    // folder empty, and Script uses the row's own program.
    enum Setup { None, Script, Done, Cancelled, Error, FirstRunUnanswered };
    const std::string no_wizard = text(TEXT_NO_UPDATE_WIZARD), stopped = text(TEXT_WIZARD_STOPPED),
                      hung = text(TEXT_WIZARD_HUNG), no_lobby = text(TEXT_NO_LOBBY_PROGRAM);
    const struct {
        const char* what;
        Setup setup;
        const char* script;  // the stand-in program (Script)
        int player;          // 0 nothing, 1 the wizard is killed once its window is up, 2 the game ends
        HandoffResult result;
        // A wizard that ended, whether well or badly, lets the hand-off go on to the lobby, which
        // adds the no_lobby text. One that still hangs stops the hand-off, so only its own box
        // appears.
        std::vector<std::string> boxes;  // of the game; the wizard's own go to its window
        // The 2500 ms rows lie below the 4000 ms limit for showing a window, so they pass only if
        // a missing or ended wizard is noticed without waiting that limit out.
        uint32_t max_ms;
    } rows[] = {
        {"done, nothing was due", Done, nullptr, 0, HANDOFF_FAILED, {no_lobby}, 15000},
        {"cancelled: the agreement refused", Cancelled, nullptr, 0, HANDOFF_FAILED, {no_lobby}, 15000},
        {"an error: it has no configuration", Error, nullptr, 0, HANDOFF_FAILED, {no_lobby}, 15000},
        {"missing", None, nullptr, 0, HANDOFF_FAILED, {no_wizard, no_lobby}, 2500},
        {"dies with its window up", FirstRunUnanswered, nullptr, 1, HANDOFF_FAILED, {stopped, no_lobby}, 15000},
        {"hangs with its window up", FirstRunUnanswered, nullptr, 0, HANDOFF_FAILED, {hung}, 15000},
        {"ends at once without a report", Script, "#!/bin/sh\necho \"$@\" > ../wizard_args.txt\nexit 3\n", 0,
         HANDOFF_FAILED, {stopped, no_lobby}, 2500},
        {"hangs without a window", Script, "#!/bin/sh\nexec sleep 30\n", 0, HANDOFF_FAILED, {hung}, 12000},
        {"the game ends meanwhile", Script, "#!/bin/sh\nexec sleep 30\n", 2, HANDOFF_ABORTED, {}, 3000},
    };
    fs::current_path(fs::path(bin_));
    env_.set("GYRFIN_BACKEND", "headless");
    env_.set("GYRFIN_INPUT", (dir_ + "/wizard_input.txt").c_str());
    Settings.lobby_program = 1;
    // One day ahead (86400 seconds), so the schedule cannot fall due while the test runs.
    const uint32_t future = (uint32_t)std::time(nullptr) + 86400;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        plat_ClearMessageBoxLog();
        // Needed for more than a clean start: copy_file throws if its target already exists.
        for (const char* f : {"update", "UPDATE.WIZ", "update.inf"}) fs::remove(bin_ + "/" + f);
        write(dir_ + "/wizard_input.txt", r.setup == Cancelled ? "0 press 2\n" : "");
        if (r.setup == Script) write_program(bin_ + "/update", r.script);
        if (r.setup != None && r.setup != Script)
            fs::copy_file(std::string(GYRFIN_TOOLS_DIR) + "/update_testkey", bin_ + "/update");
        if (r.setup == Done || r.setup == FirstRunUnanswered)
            write(bin_ + "/UPDATE.WIZ", "[HEADER]\r\nCMD=gyrfin.upd\r\nDRIVE=X\r\nDIR=" + dir_ + "/srv\r\nPRD=3\r\n");
        if (r.setup == Done) write(bin_ + "/update.inf", "[UPDATE]\r\nDAT=" + std::to_string(future) + "\r\n");
        if (r.setup == Error) write(bin_ + "/update.inf", "[UPDATE]\r\nDAT=0\r\n");
        Handoff.wizard_show_limit_ms = 4000;  // an ended wizard is not waited for that long
        Handoff.wizard_run_limit_ms = 6000;
        ModuleRunner = ModuleRunnerState{};
        // The player (or the system) acts from another thread: the wizard
        // is killed once its window is up, or the game is told to end.
        static std::atomic<int> action{0};
        action = r.player;
        std::atomic<bool> finished{false};
        // Acts only in rows that name a player. Action 2 ends the game after 300 ms, action 1
        // looks for the wizard's window every 50 ms for up to 10 s, and with 0 the thread ends at
        // once because the loop condition fails.
        std::thread player([&] {
            if (action == 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                sys_PostToMainThread([](uintptr_t) { ModuleRunner.abort = 1; }, 0);
                return;
            }
            for (int i = 0; action == 1 && i < 200 && !finished; i++) {
                // Windows of this process are skipped, so the kill below cannot hit the test
                // program itself.
                for (const PlatWindowInfo& w : plat_EnumTopWindows())
                    if (w.pid != (int32_t)getpid() && w.title.find(UPDATE_WINDOW_MARKER) != std::string::npos) {
                        kill(w.pid, SIGKILL);
                        return;
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        auto start = std::chrono::steady_clock::now();
        HandoffResult got = update_HandOff();
        // Taken before the join, so the player thread's last sleep does not count towards the
        // row's limit.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        finished = true;
        player.join();
        EXPECT_EQ(got, r.result);
        EXPECT_LT(ms, r.max_ms);
        EXPECT_EQ(boxes(), r.boxes);
        EXPECT_EQ(SysMgr.wm_user_hook, nullptr) << "the hook is given back";
        EXPECT_EQ(Handoff.update_running, 0u);
        EXPECT_FALSE(plat_IsMinimized(SysMgr.main_window)) << "the game is the player's again";
        EXPECT_EQ(Handoff.lobby.pid, -1);
        // After the hung and aborted rows the wizard is still alive. Its window would confuse the
        // search in a later row, so it is ended here.
        if (Handoff.wizard.pid > 0) {
            plat_SignalProcess(Handoff.wizard, 9);
            plat_WaitProcess(Handoff.wizard, 5000);
        }
        ModuleRunner.abort = 0;
    }
    // Left by the row whose script echoes its arguments. The comparison covers the whole file, so
    // the handle must be the only argument.
    EXPECT_EQ(read(dir_ + "/wizard_args.txt"), std::to_string(SysMgr.main_window) + "\n")
        << "the wizard is given our window in decimal";
}

// A wizard that updates the game closes it: the hand-off stops there and
// no lobby is started for a game that is ending. The real wizard does so
// for an update and for a new copy of itself.
TEST_F(HandoffTest, AWizardThatClosesTheGameEndsTheHandOff) {
    const struct {
        const char* what;
        bool self_update;
    } rows[] = {{"an update", false}, {"a new wizard", true}};
    fs::current_path(fs::path(bin_));
    env_.set("GYRFIN_BACKEND", "headless");
    env_.set("GYRFIN_INPUT", (dir_ + "/wizard_input.txt").c_str());
    Settings.lobby_program = 1;
    // Would leave a file behind if it were run, which the check at the end of each row looks for.
    // It makes a wrongly started lobby visible even after it has ended.
    write_program(bin_ + "/skyfabrc", "#!/bin/sh\necho started > lobby_started.txt\n");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets a server folder of its own, so the command file and signature of the first
        // cannot serve the second.
        const std::string srv = dir_ + "/srv" + (r.self_update ? "2" : "1");
        fs::create_directories(srv);
        fs::remove(bin_ + "/update");
        fs::copy_file(std::string(GYRFIN_TOOLS_DIR) + "/update_testkey", bin_ + "/update");
        fs::remove(bin_ + "/swapgate");
        fs::copy_file(std::string(GYRFIN_TOOLS_DIR) + "/swapgate", bin_ + "/swapgate");
        const std::string fresh = "#!/bin/sh\necho \"$@\" > new_wizard.txt\n";
        if (r.self_update) {
            write(srv + "/UPDATE.EXE", fresh);
            // The last number is the size of the file offered, taken from the text itself so that
            // the two cannot drift apart when the script is edited.
            write(srv + "/gyrfin.upd", "[HEADER]\r\n[PRECHECK]\r\nUPD=UPDATE.EXE,1700000000," +
                                           std::to_string(fresh.size()) + "\r\n");
        } else {
            write(srv + "/copy.dat", "new copy");
            // The 8 is the length of "new copy" and has to change with that text.
            write(srv + "/gyrfin.upd", "[HEADER]\r\n[COPY]\r\nCOPY=copy.dat,1700000000,8\r\n");
        }
        // Comes after the files in the server folder are written, so that the signature is made
        // over their final content.
        upd_SignWithTestKey(srv);
        write(bin_ + "/UPDATE.WIZ", "[HEADER]\r\nCMD=gyrfin.upd\r\nDRIVE=X\r\nDIR=" + srv + "\r\nPRD=3\r\n");
        write(bin_ + "/update.inf", "[UPDATE]\r\nDAT=0\r\n");
        // Next on the welcome page, Finish on the progress page.
        write(dir_ + "/wizard_input.txt", r.self_update ? "" : "0 press 1026\n0 press 1010\n0 press 1026\n");
        plat_ClearMessageBoxLog();
        // Kept because SysMgr.main_window is 0 after the hand-off, while the old value is still
        // needed to check the window and the new wizard's argument.
        const uint32_t game = SysMgr.main_window;
        EXPECT_EQ(update_HandOff(), HANDOFF_ABORTED);
        EXPECT_EQ(SysMgr.main_window, 0u) << "the game's window was closed";
        EXPECT_FALSE(plat_IsWindow(game));
        EXPECT_EQ(SysMgr.wm_user_hook, nullptr);
        EXPECT_EQ(Handoff.lobby.pid, -1);
        EXPECT_TRUE(boxes().empty());
        // The hand-off returns as soon as the game is closed, with the wizard still at work, so
        // the copied file and the exit code can only be checked after this wait.
        PlatProcessResult w = plat_WaitProcess(Handoff.wizard, 20000);
        EXPECT_TRUE(w.exited);
        EXPECT_EQ(w.exit_code, r.self_update ? 3 : 0) << w.output;
        if (r.self_update) {
            // The new wizard is a process of its own and may write its file after the old one has
            // ended. This polls for up to 250 * 20 ms = 5 s.
            for (int i = 0; i < 250 && read(bin_ + "/new_wizard.txt").empty(); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(read(bin_ + "/new_wizard.txt"), std::to_string(game) + "\n")
                << "the new wizard goes on for the same game";
        } else {
            EXPECT_EQ(read(bin_ + "/copy.dat"), "new copy");
        }
        EXPECT_FALSE(fs::exists(bin_ + "/lobby_started.txt"));
        // The game is started anew for the next row.
        test_Close();
        ASSERT_TRUE(test_OpenGameWindow());
        // Same order as in SetUp: the reset first, then the two paths it would otherwise undo.
        handoff_Reset();
        Handoff.program_dir = bin_;
        Handoff.registry_file = dir_ + "/registry.ini";
    }
}

TEST_F(HandoffTest, TheRealWizardReportsBackAndTheGameGoesOn) {
    // The test build of the wizard in the game's folder, with nothing due:
    // it tells the game at once and ends.
    fs::copy_file(std::string(GYRFIN_TOOLS_DIR) + "/update_testkey", bin_ + "/update");
    fs::create_directories(dir_ + "/srv");
    write(bin_ + "/UPDATE.WIZ", "[HEADER]\r\nCMD=gyrfin.upd\r\nDRIVE=X\r\nDIR=" + dir_ + "/srv\r\nPRD=3\r\n");
    uint32_t future = (uint32_t)std::time(nullptr) + 86400;
    write(bin_ + "/update.inf", "[UPDATE]\r\nDAT=" + std::to_string(future) + "\r\n");
    fs::current_path(fs::path(bin_));
    env_.set("GYRFIN_BACKEND", "headless");
    env_.set("GYRFIN_INPUT", nullptr);
    Settings.lobby_program = 1;
    // Seen on the way: the report arrives through the cross-process registry.
    static uint32_t reports = 0;
    // The static is initialised only once per process, so it is cleared here in case the test is
    // repeated in the same run.
    reports = 0;
    // Wraps the real handler and counts the messages it accepts. The function is static because
    // the hook is a plain function pointer, and the counter is static because a local struct
    // cannot use the test's ordinary variables.
    struct Spy {
        static int32_t hook(uint32_t w, uint32_t l, int32_t* res) {
            int32_t r = update_OnUserMessage(w, l, res);
            if (r) reports++;
            return r;
        }
    };
    Handoff.wizard_show_limit_ms = 20000;
    // Does by hand what the hand-off does around its wait. Flag and hook are in place before the
    // program starts, since a wizard with nothing to do may report straight away.
    Handoff.update_running = 1;
    sys_SetUserMessageHook(Spy::hook);
    PlatChild wiz = plat_StartProgram({bin_ + "/update", std::to_string(SysMgr.main_window)}, "");
    ASSERT_GT(wiz.pid, 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The report arrives as a window message, so it is handled only while messages are pumped. The
    // 20 s limit lets a lost report fail the checks below instead of blocking the run.
    while (Handoff.update_running && std::chrono::steady_clock::now() < end) {
        sys_PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Handoff.update_running, 0u) << "the wizard's report ended the wait";
    EXPECT_EQ(reports, 1u);
    PlatProcessResult r = plat_WaitProcess(wiz, 10000);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Taken out so that the hand-off below installs its own hook and not the counting one.
    sys_SetUserMessageHook(nullptr);
    // The whole hand-off with it: on to the lobby (none here: its box).
    plat_ClearMessageBoxLog();
    // The failure comes from the missing lobby and not from the wizard, which is why the one box
    // expected is the lobby's.
    EXPECT_EQ(update_HandOff(), HANDOFF_FAILED);
    EXPECT_EQ(boxes(), std::vector<std::string>{text(TEXT_NO_LOBBY_PROGRAM)});
    EXPECT_EQ(read(bin_ + "/update.inf").find(std::to_string(future)) != std::string::npos, true)
        << "nothing was due: the schedule stays";
}

// ---------------------------------------------------------------------------
// The real lobby browser against the loopback lobby

TEST_F(HandoffTest, TheRealLobbyIsJoinedThroughItsFormAndTheGameTakesItsServer) {
    const std::string program = std::string(GYRFIN_GAME_DIR) + "/skyfabrc";
    ASSERT_TRUE(fs::exists(program)) << program;
    LobbyServer server;
    ASSERT_TRUE(server.Start(dir_.c_str(), {"--frozen"}));
    // Needs the running server, because the port is known only after it has started.
    ASSERT_TRUE(lobby_MakeSite(dir_, server.port));
    // Ticks of 25 ms: the start page moves on to the lobby by itself; the
    // pilot signs in (call sign, Tab, password, Tab, Enter) and clicks
    // Join Game on the first game of the squadron room.
    write(dir_ + "/input.txt",
          "160 click 355 245\n"
          "164 text Falcon Lead\n"
          "168 key 9\n"
          "170 text hunter2\n"
          "172 key 9\n"
          "174 key 13\n"
          "240 click 500 343\n");
    env_.set("GYRFIN_BACKEND", "headless");
    env_.set("GYRFIN_INPUT", (dir_ + "/input.txt").c_str());
    // Removed so that values from the surrounding environment do not reach the lobby along with
    // the input script.
    env_.set("GYRFIN_CLOCK", nullptr);
    env_.set("GYRFIN_FRAMES", nullptr);
    // Replaces the empty bin_ by the real game folder, where skyfabrc was found above.
    Handoff.program_dir = GYRFIN_GAME_DIR;
    Settings.lobby_program = 1;
    write("launch.cfg", "[CONNECT]\nADDR=66.66.66.66\n");  // a stale one is not the hand-back

    // Should the lobby never hand back, the game is told to end.
    std::atomic<bool> finished{false};
    // Gives the lobby 1200 * 50 ms = 60 s. The end is posted to the main thread, where
    // lobby_HandOff sees it and returns something other than HANDOFF_LAUNCH.
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !finished; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!finished) sys_PostToMainThread([](uintptr_t) { ModuleRunner.abort = 1; }, 0);
    });
    HandoffResult got = lobby_HandOff(0);
    finished = true;
    watchdog.join();

    EXPECT_EQ(got, HANDOFF_LAUNCH);
    EXPECT_STREQ(Handoff.address, "127.0.0.1");
    EXPECT_EQ(ModuleRunner.next, &LaunchModule);
    EXPECT_FALSE(fs::exists("launch.cfg")) << "deleted before the lobby starts";
    EXPECT_TRUE(fs::exists(LOBBY_OUTPUT_FILE));
    EXPECT_FALSE(plat_IsMinimized(SysMgr.main_window));
    ASSERT_NE(Handoff.lobby_window, 0u);
    PlatWindowInfo seen;
    // Looks the window up by its handle, so that process id and title are read from the list of
    // windows and not from what Handoff remembers.
    for (const PlatWindowInfo& w : plat_EnumTopWindows())
        if (w.hwnd == Handoff.lobby_window) seen = w;
    EXPECT_EQ(seen.pid, Handoff.lobby_pid);
    EXPECT_NE(seen.title.find("hexmkey=\"127.000.000.001\" Dawn Patrol"), std::string::npos) << seen.title;

    // Back on the connection screen the marker is still there: no second
    // launch. Leaving the screen backwards closes the lobby.
    ModuleRunner.next = nullptr;
    plat_ShowWindow(SysMgr.main_window, SW_MINIMIZE);
    EXPECT_EQ(lobby_WatchHandBack(), HANDOFF_BACK);
    EXPECT_EQ(ModuleRunner.next, nullptr);
    lobby_CloseWindow();
    // Checked before waiting for the process, so closing the lobby window must remove the file
    // itself.
    EXPECT_FALSE(fs::exists(LOBBY_OUTPUT_FILE));
    PlatProcessResult r = plat_WaitProcess(Handoff.lobby, 10000);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, BROWSER_EXIT_CODE);
    std::vector<std::string> requests = server.Requests();
    // Stops before the indexing below if the lobby sent too little. The first request is not
    // examined.
    ASSERT_GE(requests.size(), 3u);
    // Blanks appear as "+" as usual in form data. The join below carries the same call sign, which
    // was typed only once, at the sign-in.
    EXPECT_EQ(requests[1], "POST /login user=Falcon+Lead&pass=hunter2&k=210&");
    EXPECT_EQ(requests[2], "POST /join game=1&pilot=Falcon+Lead&");
}

}  // namespace
