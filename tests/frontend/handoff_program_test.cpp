// Going online with every program real, played from the game's menus:
// from the main menu the game goes online and runs the real `update` (the
// test build), which finds one signed update on a real FTP server on
// loopback, a new lobby start page; the wizard closes the game, applies the
// update and starts the game again. The restarted game goes online the
// same way: the wizard has nothing due and reports back, the real
// `skyfabrc` opens the lobby through the new start page from the loopback
// lobby service, the pilot signs in and joins a game, and the game takes
// its server from the lobby window's title, joins the dedicated server
// hosting it, and flies until the pilot leaves.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/handoff.h"
#include "platform/plat_dialog.h"
#include "platform/plat_registry.h"
#include "platform/plat_linkmux.h"
#include "sim/game.h"
#include "tests/lobby/lobby_harness.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/scratch.h"
#include "tests/update/update_harness.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t T_LIST = 1700000000u;

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A game folder's file made a file of its own (the folder links the built
// game's files, which an update must never write through).
void own_copy(const std::string& dir, const std::string& name, const std::string& from) {
    fs::remove(dir + "/" + name);
    fs::copy_file(from, dir + "/" + name);
}

void write_settings(const std::string& dir, const SettingsRecord& s) {
    uint8_t sav[SETTINGS_FILE_SIZE];
    settings_Encode(s, sav);
    std::ofstream(dir + "/gyrfin.sav", std::ios::binary).write((const char*)sav, sizeof sav);
}

struct EnvGuard {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<bool> had;
    void set(const char* name, const char* value) {
        const char* o = std::getenv(name);
        saved.emplace_back(name, o ? o : "");
        had.push_back(o != nullptr);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvGuard() {
        for (size_t i = saved.size(); i-- > 0;) {
            if (had[i]) setenv(saved[i].first.c_str(), saved[i].second.c_str(), 1);
            else unsetenv(saved[i].first.c_str());
        }
    }
};

// The events of a trace file of one kind, "A B C" each, and its tick lines.
struct Trace {
    std::vector<std::string> events;  // "KIND A B C"
    size_t ticks = 0;
    explicit Trace(const std::string& path) {
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);) {
            std::istringstream s(l);
            std::string word, t;
            s >> word >> t;
            if (word == "tick") ticks++;
            if (word != "event") continue;
            std::string kind, rest;
            s >> kind;
            std::getline(s, rest);
            events.push_back(kind + rest);
        }
    }
    size_t count(const std::string& kind) const {
        size_t n = 0;
        for (const std::string& e : events) n += e == kind || e.rfind(kind + " ", 0) == 0;
        return n;
    }
    std::string last() const { return events.empty() ? "" : events.back(); }
};

bool sanitizer_quiet(const std::string& output) {
    return output.find("AddressSanitizer") == std::string::npos && output.find("runtime error") == std::string::npos &&
           output.find("LeakSanitizer") == std::string::npos;
}

bool process_alive(int32_t pid) {
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0) return errno != ESRCH;
    // A zombie waiting for its parent has ended too.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// Whether nothing listens on the UDP port of 127.0.0.1 the game uses.
bool port_free(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return free;
}

// The programs a test started, directly or through the game: none of them
// outlives it, however it ends.
struct Started {
    std::vector<int32_t> pids;
    void add(int32_t pid) {
        if (pid > 0) pids.push_back(pid);
    }
    ~Started() {
        for (int32_t pid : pids)
            if (process_alive(pid)) kill(pid, SIGKILL);
    }
};

struct SettingsGuard {
    SettingsRecord saved = Settings;
    ~SettingsGuard() { Settings = saved; }
};

// Waits until pred holds, ms at most.
template <typename P>
bool wait_for(uint32_t ms, P pred) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A window of a process other than these whose title holds the text.
PlatWindowInfo window_with(const std::string& text, const std::vector<int32_t>& not_of) {
    for (const PlatWindowInfo& w : plat_EnumTopWindows()) {
        bool excluded = false;
        for (int32_t p : not_of) excluded |= w.pid == p;
        if (!excluded && w.title.find(text) != std::string::npos) return w;
    }
    return PlatWindowInfo{};
}

PlatWindowInfo window_of(int32_t pid) {
    for (const PlatWindowInfo& w : plat_EnumTopWindows())
        if (w.pid == pid) return w;
    return PlatWindowInfo{};
}

// Asks a program to close through its window, then makes sure it is gone.
void close_program(int32_t pid) {
    PlatWindowInfo w = window_of(pid);
    if (w.hwnd) plat_PostToWindow(w.hwnd, WM_CLOSE, 0, 0);
    if (!wait_for(10000, [&] { return !process_alive(pid); }) && pid > 0) kill(pid, SIGKILL);
}

// Where the screens take their clicks (640x480 client coordinates).
constexpr int kMultiplayerX = 508, kMultiplayerY = 222;  // main menu, MULTIPLAYER
constexpr int kJoinX = 420, kJoinY = 287;                // connection screen, JOIN THE GAME
constexpr int kParkX = 20, kParkY = 470;

// The game played as a player would, every program real and each in its
// own process. Each program reads the input script when it starts; the
// test writes the next program's script once the one before has read its.
TEST(HandoffProgram, UpdateThenLobbyThenJoinFromTheMenus) {
    auto t0 = Clock::now();
    SettingsGuard settings_guard;
    settings_SetDefaults();
    const SettingsRecord defaults = Settings;
    ASSERT_TRUE(port_free(PLAT_LINKMUX_PORT)) << "the game's port is taken on this machine";

    TestGameFolder player;  // the player's game folder, current here
    const std::string game = player.dir;
    ScratchDir scratch("gyrfin-handoff-e2e");
    const std::string rt = scratch + "/rt", srv = scratch + "/srv", site = scratch + "/site";
    for (const std::string& d : {rt, srv + "/gyrfin", site}) fs::create_directories(d);
    fs::permissions(rt, fs::perms::owner_all, fs::perm_options::replace);
    own_copy(game, "update", std::string(GYRFIN_TOOLS_DIR) + "/update_testkey");
    own_copy(game, "startup.htm", std::string(GYRFIN_GAME_DIR) + "/startup.htm");
    own_copy(game, "gyrfin", std::string(GYRFIN_GAME_DIR) + "/gyrfin");  // the wizard starts no link
    const std::string old_start = test_ReadFile(game + "/startup.htm");
    ASSERT_FALSE(old_start.empty());

    // The lobby service and its site; the update brings the start page
    // that leads to it.
    LobbyServer lobby;
    ASSERT_TRUE(lobby.Start(site, {"--frozen"}));
    ASSERT_TRUE(lobby_MakeSite(site, lobby.port));
    const std::string new_start = test_ReadFile(site + "/startup.htm");
    ASSERT_NE(new_start, old_start);

    // The update server: the list (the game started again at the end), the
    // new page and the signed manifest of both.
    write(srv + "/gyrfin/startup.htm", new_start);
    write(srv + "/gyrfin/gyrfin.upd", "[HEADER]\r\nEXE=gyrfin\r\nPRODUCT=Gyrfin\r\n[COPY]\r\nCOPY=startup.htm," +
                                          std::to_string(T_LIST) + "," + std::to_string(new_start.size()) + "\r\n");
    upd_SignWithTestKey(srv + "/gyrfin");
    RealFtp ftp(srv);
    ASSERT_TRUE(ftp.up) << "the FTP server did not start (python3-pyftpdlib)";
    write(game + "/UPDATE.WIZ", "[HEADER]\r\nCMD=gyrfin.upd\r\nURL=" + ftp.address() + "\r\nDIR=/gyrfin/\r\nPRD=3\r\n");
    write(game + "/update.inf", "[UPDATE]\r\nDAT=0\r\n");  // a check is due
    // The pilot goes online with the lobby program.
    SettingsRecord s = defaults;
    std::snprintf(s.player_name, sizeof s.player_name, "%s", "FALCON LEAD");
    s.connection_type = 0;
    s.lobby_program = 1;
    write_settings(game, s);

    // The dedicated server that hosts the lobby's game, on the game's port.
    ScratchDir server_dir("gyrfin-handoff-server");
    test_LinkGameFolder(server_dir);
    SettingsRecord hs = defaults;
    std::snprintf(hs.tcp_address, sizeof hs.tcp_address, "%s", "127.0.0.1");
    write_settings(server_dir, hs);
    write(server_dir + "/launch.cfg", "[CONNECT]\r\nSERVER=1\r\n");
    // It leaves (Escape, Y) well after the pilot has: both clocks start
    // together, when the game has been started again.
    write(server_dir + "/input.txt", "1500 key 0x1B\n1501 key 0x59\n1501 char 0x79\n");

    EnvGuard env;
    env.set("GYRFIN_RUNTIME_DIR", rt.c_str());
    env.set("GYRFIN_BACKEND", "headless");
    env.set("GYRFIN_INPUT", "input.txt");
    env.set("GYRFIN_TRACE", "trace.txt");
    env.set("GYRFIN_FRAMES", nullptr);
    env.set("GYRFIN_CLOCK", nullptr);
    env.set("GYRFIN_MISSION", nullptr);
    env.set("GYRFIN_NETDRIVER", nullptr);
    PlatOptions o;
    o.headless = true;
    ASSERT_TRUE(plat_InitWith(o)) << plat_LastError();  // to see the programs' windows
    struct PlatDown {
        ~PlatDown() { plat_Shutdown(); }
    } plat_down;

    PlatChild server;
    Started started;

    // The game from its main menu: a key ends the introduction movie,
    // MULTIPLAYER, and on the connection screen JOIN THE GAME.
    const std::string menus = "30 key 0x10\n90 move " + std::to_string(kParkX) + " " + std::to_string(kParkY) +
                              "\n100 click " + std::to_string(kMultiplayerX) + " " + std::to_string(kMultiplayerY) +
                              "\n150 move " + std::to_string(kParkX) + " " + std::to_string(kParkY) +
                              "\n160 click " + std::to_string(kJoinX) + " " +
                              std::to_string(kJoinY) + "\n";
    write(game + "/input.txt", menus);
    PlatChild first = plat_StartProgram({game + "/gyrfin"}, game + "/first.log");
    ASSERT_GT(first.pid, 0);
    const int32_t first_pid = first.pid;
    started.add(first_pid);
    PlatWindowInfo first_window;
    ASSERT_TRUE(wait_for(20000, [&] { return (first_window = window_of(first_pid)).hwnd != 0; }))
        << test_ReadFile(game + "/first.log");

    // ---- 1. The update: the wizard's pages (Next, then Finish once it is
    // done); it closes the game, applies the update and starts the game again.
    write(game + "/input.txt", "0 press 1026\n0 press 1010\n0 press 1026\n");
    PlatWindowInfo wizard;
    ASSERT_TRUE(wait_for(30000, [&] { return (wizard = window_with("Update Wizard", {first_pid})).hwnd != 0; }))
        << "the game did not start the wizard\n" << test_ReadFile(game + "/first.log");
    started.add(wizard.pid);
    // The restarted game goes online the same way, and flies a while in
    // the game it joins before it leaves it (Escape, Y).
    write(game + "/input.txt", menus + "1200 key 0x1B\n1201 key 0x59\n1201 char 0x79\n");
    PlatProcessResult first_end = plat_WaitProcess(first, 60000);
    EXPECT_TRUE(first_end.exited) << "the wizard did not close the game";
    EXPECT_EQ(first_end.exit_code, 0) << test_ReadFile(game + "/first.log");
    PlatWindowInfo again;
    ASSERT_TRUE(wait_for(30000, [&] {
        again = window_with(first_window.title, {first_pid, wizard.pid});
        return again.hwnd != 0 && again.title == first_window.title;
    })) << "the game was not started again\n" << test_ReadFile(game + "/first.log");
    started.add(again.pid);
    EXPECT_EQ(test_ReadFile(game + "/startup.htm"), new_start) << "the signed page is in place";
    EXPECT_FALSE(fs::is_symlink(game + "/startup.htm"));
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(again.pid) + "/cwd", ec), fs::path(game));
    server = plat_SpawnProcess({server_dir + "/gyrfin", "/LAUNCH"}, {}, server_dir);
    ASSERT_GT(server.pid, 0);
    started.add(server.pid);

    // ---- 2. Online again: the wizard has nothing due and reports back;
    // the lobby (through the new start page) moves on to its squadron
    // room; the pilot signs in (call sign, Tab, password, Tab, Enter) and
    // joins the first game.
    write(game + "/input.txt",
          "160 click 355 245\n164 text Falcon Lead\n168 key 9\n170 text hunter2\n172 key 9\n174 key 13\n"
          "240 click 500 343\n");
    PlatWindowInfo lobby_window;
    ASSERT_TRUE(wait_for(60000, [&] {
        return (lobby_window = window_with("skyfabric=", {first_pid, again.pid, server.pid})).hwnd != 0;
    })) << "no lobby window";
    started.add(lobby_window.pid);
    // ---- 3. The launch: the game joins the address of the hand-back and
    // flies until its pilot leaves.
    const std::string trace_path = game + "/trace.txt";
    bool ended = wait_for(150000, [&] { return Trace(trace_path).count("mission_end") > 0; });
    EXPECT_TRUE(ended) << "the restarted game never flew and left a game";
    const std::vector<std::string> requests = lobby.Requests();
    Trace client_trace(trace_path);

    // Everything is closed again: the lobby, the game, the server.
    PlatWindowInfo lobby_now = window_with("skyfabric=", {first_pid, again.pid, server.pid});
    const int32_t lobby_pid = lobby_now.hwnd ? lobby_now.pid : lobby_window.pid;
    PlatProcessResult server_end = plat_WaitProcess(server, 60000);
    close_program(again.pid);
    close_program(lobby_pid);
    Trace server_trace(server_dir + "/trace.txt");

    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("GET /", 0), 0u) << "the lobby was reached through the new start page";
    EXPECT_NE(std::find(requests.begin(), requests.end(), "POST /login user=Falcon+Lead&pass=hunter2&k=210&"),
              requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "POST /join game=1&pilot=Falcon+Lead&"), requests.end());
    EXPECT_NE(lobby_now.title.find("hexmkey=\"127.000.000.001\""), std::string::npos) << lobby_now.title;
    EXPECT_EQ(server_trace.count("joined"), 1u) << "the pilot took a seat on the server\n"
                                                << test_ReadFile(server_dir + "/trace.txt").substr(0, 3000) << "\n---\n"
                                                << server_end.output.substr(0, 3000) << "\n--- client:\n"
                                                << test_ReadFile(trace_path).substr(0, 1500);
    EXPECT_EQ(server_trace.count("left"), 1u) << "and the server saw him go";
    EXPECT_GE(client_trace.ticks, 100u) << "he flew";
    EXPECT_EQ(client_trace.count("mission_end 1 " + std::to_string(GAME_EXIT_NORMAL) + " 0"), 1u)
        << "left by the pilot's own Escape";
    const std::string logs = test_ReadFile(game + "/first.log") + server_end.output;
    EXPECT_TRUE(sanitizer_quiet(logs)) << logs;
    EXPECT_TRUE(server_end.exited) << server_end.output;
    EXPECT_EQ(server_end.exit_code, 0) << server_end.output;
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("the whole run took %.1f s\n", secs);
}

}  // namespace
