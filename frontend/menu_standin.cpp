// Stand-in for the front end until its screens exist: the first screen
// starts a single-player mission in the local game at once, and the launch
// screen hosts a dedicated server or joins a network game as "launch.cfg"
// says. Leaving the game quits the program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/display/display.h"
#include "engine/files/cfg.h"
#include "engine/files/file.h"
#include "engine/input/key.h"
#include "engine/net/net.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "platform/platform.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/server.h"
#include "sim/trace.h"

namespace {

constexpr uint32_t kMissionNameMax = 15;

// Ends the program after a message, the way a fatal stop does, with the
// exit code given.
[[noreturn]] void menu_ExitWithMessage(const char* text, const char* caption, int code) {
    plat_MessageBox(SysMgr.main_window, text, caption);
    if (SysMgr.main_window) plat_DestroyWindow(SysMgr.main_window);
    sys_StopTimer();
    plat_Shutdown();
    std::exit(code);
}

// A mission name is a plain file name without extension.
bool menu_IsMissionName(const char* name) {
    size_t n = std::strlen(name);
    if (n == 0 || n > kMissionNameMax) return false;
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

void menu_SetMission(const char* name) {
    std::memset(LevelSelect.orf_name, 0, sizeof LevelSelect.orf_name);
    std::strncpy(LevelSelect.orf_name, name, sizeof LevelSelect.orf_name - 1);
}

void menu_ClearFrame() {
    uint8_t* frame = display_Lock();
    if (frame) std::memset(frame, 0, (size_t)Display.width * Display.height);
    display_Unlock();
    display_Present();
}

// What the game returns to: until there are screens to go back to, the
// program quits (the runner's quit, as the main menu's quit button does).
void quit_Enter() {
    ModuleRunner.quit = 1;
    ModuleRunner.next = nullptr;
}
uint32_t quit_Update() { return 1; }
void quit_Draw() { menu_ClearFrame(); }
const ModuleRecord kQuitModule = {quit_Enter, quit_Update, quit_Draw, nullptr, 0};

// Makes a game module the next one; when it ends the program quits.
uint32_t menu_StartGame(const ModuleRecord* module) {
    ModuleRunner.game_module = module;
    ModuleRunner.return_to = &kQuitModule;
    ModuleRunner.next = module;
    return 1;
}

// Escape quits the program from a screen that waits.
uint32_t menu_QuitOnEscape() {
    while (KeyEvent e = key_GetEvent()) {
        if (key_EventVirtualKey(e) == VK_ESCAPE) {
            ModuleRunner.quit = 1;
            ModuleRunner.next = nullptr;
            return 1;
        }
    }
    return 0;
}

// The first screen: a single-player mission, campaign 1 mission 1 unless
// GYRFIN_MISSION names another.
void first_Enter() { Trace_Open(); }

uint32_t first_Update() {
    const char* mission = std::getenv("GYRFIN_MISSION");
    if (!mission || !*mission) mission = "C1M1";
    if (!menu_IsMissionName(mission)) {
        char text[96];
        std::snprintf(text, sizeof text, "not a mission name: %.32s", mission);
        menu_ExitWithMessage(text, "GYRFIN_MISSION", 1);
    }
    LevelSelect = LevelSelectRecord{};
    menu_SetMission(mission);
    GameMode = GameModeFlags{1, 1, 1, 0, 1, 0};
    Server_InstallNetCallbacks();
    return menu_StartGame(&LocalGameModule);
}

// The launch screen: "launch.cfg", section CONNECT.
struct LaunchTarget {
    int found;
    int32_t server;
    int32_t client;
    char address[32];
};
LaunchTarget g_launch;
uint32_t g_launch_done = 0;

void launch_ReadTarget() {
    g_launch = LaunchTarget{};
    int disk_first = file_SetDiskFirst(1);
    if (cfg_Open("launch.cfg")) {
        g_launch.found = 1;
        cfg_GetValue("CONNECT", "SERVER", nullptr, 0, &g_launch.server);
        cfg_GetValue("CONNECT", "CLIENT", nullptr, 0, &g_launch.client);
        // The reader leaves a value of exactly its maximum unterminated.
        cfg_GetValue("CONNECT", "ADDR", g_launch.address, sizeof g_launch.address - 1, nullptr);
        g_launch.address[sizeof g_launch.address - 1] = 0;
        char* a = g_launch.address;
        for (size_t n = std::strlen(a); n > 0 && (a[n - 1] == ' ' || a[n - 1] == '\t'); n--) a[n - 1] = 0;
        cfg_Close();
    }
    file_SetDiskFirst(disk_first);
}

// The game's network library, or the DirectPlay-like service when the test
// harness asks for it (GYRFIN_NETDRIVER=dplay).
void launch_SelectDriver() {
    const char* driver = std::getenv("GYRFIN_NETDRIVER");
    net_SelectDriver(driver && std::strcmp(driver, "dplay") == 0 ? 0 : 1);
    net_Init();
}

// Waits while a network step is still going: the step may run for its
// number of 25 ms ticks, and never less than its seconds of real time (a
// fast test clock must not outrun the network). False when the time is up
// or the program is to stop.
struct LaunchWait {
    uint32_t start_tick;
    std::chrono::steady_clock::time_point start_time;
    uint32_t ticks;
    std::chrono::milliseconds real;
};

LaunchWait launch_BeginWait(uint32_t ticks) {
    return LaunchWait{SysTimer.tick_count.load(), std::chrono::steady_clock::now(), ticks,
                      std::chrono::milliseconds((uint64_t)ticks * 25)};
}

bool launch_Wait(const LaunchWait& w) {
    sys_PumpMessages();
    if (ModuleRunner.abort) return false;
    sys_IdleWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool ticks_out = SysTimer.tick_count.load() - w.start_tick >= w.ticks;
    bool time_out = std::chrono::steady_clock::now() - w.start_time >= w.real;
    return !(ticks_out && time_out) && !ModuleRunner.abort;
}

void launch_Fail(const char* format, const char* address) {
    char text[160];
    std::snprintf(text, sizeof text, format, address);
    menu_ExitWithMessage(text, "Launch", 1);
}

// The player data sent with the player: the preferred team, little-endian.
void launch_PlayerData(uint8_t data[4]) {
    uint32_t team = (uint32_t)Settings.preferred_team;
    for (int i = 0; i < 4; i++) data[i] = (uint8_t)(team >> (8 * i));
}

uint32_t launch_HostDedicated() {
    launch_SelectDriver();
    const char* address = Settings.tcp_address;
    net_ConnectTcpip(&address);
    const char* name = Settings.game_name[0] ? Settings.game_name : "Gyrfin Server";
    uint32_t game_type = Settings.game_type == 1 ? 1u : 0u;
    int32_t players = game_type == 1 ? Settings.ctf_max_players : Settings.dm_max_players;
    const char* password = Settings.session_password[0] ? Settings.session_password : nullptr;
    int32_t r;
    LaunchWait w = launch_BeginWait(320);
    while ((r = net_HostSession(name, Settings.player_name, (uint32_t)players + 1, password, game_type, 0, 0, 0)) ==
           NET_CONNECTING) {
        if (!launch_Wait(w)) break;
    }
    if (ModuleRunner.abort) return 1;
    if (r != NET_OK) launch_Fail("Launch: cannot host a game at %s", Settings.tcp_address);
    Server_InstallNetCallbacks();
    uint8_t data[4];
    launch_PlayerData(data);
    if (net_CreatePlayer(Settings.player_name, 1, data, 4) == NET_FAIL)
        launch_Fail("Launch: cannot create the server's player at %s", Settings.tcp_address);
    GameMode = GameModeFlags{1, 0, 0, 1, 0, game_type};
    LevelSelect = LevelSelectRecord{};
    // Region 1 of the game type: its mission and its terrain layout.
    menu_SetMission(game_type == 1 ? "CTF01.ORF" : "DM01.ORF");
    std::snprintf(LevelSelect.ref_name, sizeof LevelSelect.ref_name, "%s", game_type == 1 ? "CTF01.REF" : "DM01.REF");
    return menu_StartGame(&ServerModule);
}

uint32_t launch_JoinGame() {
    launch_SelectDriver();
    net_StopEnumSessions();
    net_ClearSessions();
    const char* address = g_launch.address;
    if (net_ConnectTcpip(&address) != NET_OK) launch_Fail("Launch: no game found at %s", g_launch.address);
    LaunchWait w = launch_BeginWait(800);  // 20 s
    for (;;) {
        if (net_StartEnumSessions() < 0) break;
        if (Net.session_count > 0) break;
        if (!launch_Wait(w)) break;
    }
    if (ModuleRunner.abort) return 1;
    if (Net.session_count == 0) launch_Fail("Launch: no game found at %s", g_launch.address);

    const char* password = Settings.join_password[0] ? Settings.join_password : nullptr;
    int32_t r;
    w = launch_BeginWait(1600);
    while ((r = net_JoinByIndex(0, password)) == NET_CONNECTING) {
        if (!launch_Wait(w)) break;
    }
    if (ModuleRunner.abort) return 1;
    if (r == NET_WRONG_PASSWORD) launch_Fail("Launch: the game at %s wants another password", g_launch.address);
    if (r == NET_NO_NEW_PLAYERS) launch_Fail("Launch: the game at %s takes no new players", g_launch.address);
    if (r != NET_OK) launch_Fail("Launch: cannot join the game at %s", g_launch.address);

    GameMode = GameModeFlags{0, 0, 0, 1, 1, 0};
    uint8_t data[4];
    launch_PlayerData(data);
    if (net_CreatePlayer(Settings.player_name, GameMode.server, data, 4) == NET_FAIL)
        launch_Fail("Launch: cannot create the player in the game at %s", g_launch.address);
    w = launch_BeginWait(1600);
    while ((r = net_WaitServerId()) != 0) {
        if (!launch_Wait(w)) break;
    }
    if (ModuleRunner.abort) return 1;
    if (r != 0) launch_Fail("Launch: no answer from the game at %s", g_launch.address);
    return menu_StartGame(&ClientModule);
}

void launch_Enter() {
    Trace_Open();
    g_launch_done = 0;
    launch_ReadTarget();
}

uint32_t launch_Update() {
    // Without a launch file there is nothing to start: the screen waits
    // for Escape.
    if (!g_launch.found) return menu_QuitOnEscape();
    if (g_launch_done) return 1;
    g_launch_done = 1;
    return g_launch.server ? launch_HostDedicated() : launch_JoinGame();
}

void standin_Draw() { menu_ClearFrame(); }
}  // namespace

const ModuleRecord MainMenuModule = {first_Enter, first_Update, standin_Draw, nullptr, 0};
const ModuleRecord LaunchModule = {launch_Enter, launch_Update, standin_Draw, nullptr, 0};

