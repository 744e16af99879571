// Going online: the update wizard, then the lobby, then the launch screen.
#include "frontend/handoff.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/files/strtab.h"
#include "engine/system/settings.h"
#include "engine/system/module.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "lobby/page.h"
#include "platform/plat_dialog.h"
#include "platform/plat_registry.h"
#include "sim/game.h"

// Takes the player from the menus to an online game by running two outside programs in turn.
// update_HandOff starts the wizard and waits for its window message, its end or a time limit;
// unless the wizard hangs or the game is ending, it then calls lobby_HandOff, which minimises the
// game and polls lobby_HandBackPresent. A hand-back makes the launch screen the next module.
// Handoff carries the state between these calls, above all the lobby's pid and window, which
// lobby_WatchHandBack and lobby_CloseWindow rely on later. The waits pump messages themselves and
// return when they are over.
HandoffState Handoff;

namespace {

constexpr const char* kLobbyProgram = "skyfabrc";
constexpr const char* kWizardProgram = "update";
constexpr const char* kLobbyArgument = "/NOLAUNCH=gyrfin";
constexpr const char* kWebOpener = "/usr/bin/xdg-open";
constexpr const char* kWebPage = "browser.htm";
constexpr const char* kLobbyKeyPath = "software\\hexmarrow\\skyfabric\\";
constexpr uint32_t kDefaultShowLimitMs = 30000;
constexpr uint32_t kDefaultRunLimitMs = 60u * 60u * 1000u;  // an hour: a slow line's whole update
constexpr uint32_t kReportGraceMs = 500;  // a report posted just before the wizard ended
constexpr size_t kRegistryFileMax = 64 * 1024;

uint32_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

bool ending() { return ModuleRunner.abort || SysMgr.quit || ModuleRunner.quit; }

void pump() {
    sys_PumpMessages();
    sys_IdleWait();
}

// Returns an empty string when program_dir is set and holds no executable of that name; callers
// take empty as not found. There is no fallback to the game's own folder in that case.
std::string program_file(const char* name) {
    if (Handoff.program_dir.empty()) return plat_ProgramPath(name);
    std::string p = Handoff.program_dir + "/" + name;
    return access(p.c_str(), X_OK) == 0 ? p : std::string();
}

const char* menu_text(int32_t n) {
    const StringTableEntry* e = Game.text_table ? StrTab_GetEntry(Game.text_table, n) : nullptr;
    return e && e->text ? e->text : "";
}

void show_box(const char* text) {
    plat_MessageBoxEx(SysMgr.main_window, text, SysMgr.app_name ? SysMgr.app_name : "",
                      MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST | MB_SETFOREGROUND);
}

void restore_game() {
    if (SysMgr.main_window && plat_IsMinimized(SysMgr.main_window)) plat_ShowWindow(SysMgr.main_window, SW_RESTORE);
    pump();
}

bool equals_nocase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// The carriage return is in the set so that lines of a file with CR LF ends, split at LF, compare
// equal to plain ones. A line of nothing but blanks gives an empty string.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string registry_path() {
    if (!Handoff.registry_file.empty()) return Handoff.registry_file;
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    if (cfg && cfg[0] == '/') return std::string(cfg) + "/gyrfin/registry.ini";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/gyrfin/registry.ini";
    return {};
}

// Whether the window is the lobby we started, by its title and process.
bool is_our_lobby(const PlatWindowInfo& w) {
    // The pid test keeps another program's window with the same marker from being taken. The title
    // is cut to 255 characters as in lobby_ReadTitle, so both judge the same text.
    return Handoff.lobby_pid > 0 && w.pid == Handoff.lobby_pid &&
           w.title.substr(0, LOBBY_TITLE_SIZE - 1).find(LOBBY_WINDOW_MARKER) != std::string::npos;
}

// A missing file fails to open, and a file another process holds locked fails flock. LOCK_NB makes
// that an answer at once instead of a wait that would stall the polling loop.
bool launch_file_free() {
    int fd = open(LOBBY_LAUNCH_FILE, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);  // the lock goes with the descriptor
    return free;
}

bool wizard_window_up() {
    for (const PlatWindowInfo& w : plat_EnumTopWindows())
        if (w.pid == Handoff.wizard.pid && w.title.find(UPDATE_WINDOW_MARKER) != std::string::npos) return true;
    return false;
}

}  // namespace

void handoff_Reset() {
    Handoff.update_running = 0;
    Handoff.lobby_window = 0;
    Handoff.lobby_handback_taken = 0;
    Handoff.lobby_program_path[0] = 0;
    Handoff.address[0] = 0;
    Handoff.wizard = PlatChild{};
    Handoff.lobby = PlatChild{};
    Handoff.lobby_pid = -1;
    Handoff.wizard_window_seen = 0;
    Handoff.program_dir.clear();
    Handoff.registry_file.clear();
    Handoff.wizard_show_limit_ms = kDefaultShowLimitMs;
    Handoff.wizard_run_limit_ms = kDefaultRunLimitMs;
}

// ---------------------------------------------------------------------------
// The update wizard

int32_t update_OnUserMessage(uint32_t wParam, uint32_t lParam, int32_t* result) {
    // Accepts the message when lParam is our window's handle, the number the wizard was given as
    // its argument. A return of 0 leaves the message unhandled, 1 marks it as taken.
    if (wParam != 0 || lParam != SysMgr.main_window || SysMgr.main_window == 0) return 0;
    Handoff.update_running = 0;
    *result = 0;
    return 1;
}

HandoffResult update_HandOff() {
    // Without handoff_Reset the limits are still zero and would end the wait almost at once, so
    // zero is replaced by the default.
    if (Handoff.wizard_show_limit_ms == 0) Handoff.wizard_show_limit_ms = kDefaultShowLimitMs;
    if (Handoff.wizard_run_limit_ms == 0) Handoff.wizard_run_limit_ms = kDefaultRunLimitMs;
    std::string path = program_file(kWizardProgram);
    Handoff.update_running = 1;
    Handoff.wizard_window_seen = 0;
    // The hook is set before the program starts so that an early report isn't missed, and every
    // way out below puts the previous hook back.
    SysUserMessageHook previous = sys_SetUserMessageHook(update_OnUserMessage);
    Handoff.wizard = path.empty() ? PlatChild{} : plat_StartProgram({path, std::to_string(SysMgr.main_window)}, "");
    if (Handoff.wizard.pid < 0) {
        // No wizard: straight on to the lobby, the player told.
        Handoff.update_running = 0;
        sys_SetUserMessageHook(previous);
        show_box(menu_text(TEXT_NO_UPDATE_WIZARD));
        return lobby_HandOff(0);
    }
    auto start = std::chrono::steady_clock::now();
    // Waited for until it reports or ends: its window may come late, and
    // the lobby must not start while it replaces files. One that shows no
    // window, or never finishes, is given up after its limit.
    bool ended = false, hung = false;
    while (Handoff.update_running) {
        pump();
        if (ending()) {
            sys_SetUserMessageHook(previous);
            Handoff.update_running = 0;
            return HANDOFF_ABORTED;
        }
        int code = 0;
        if (plat_PollProcess(Handoff.wizard, &code)) {
            ended = true;
            break;
        }
        if (!Handoff.wizard_window_seen && wizard_window_up()) Handoff.wizard_window_seen = 1;
        uint32_t ms = elapsed_ms(start);
        // With the default limits a wizard that has shown no window is given up after 30000 ms;
        // once its window was seen, the one-hour limit alone counts.
        if ((!Handoff.wizard_window_seen && ms > Handoff.wizard_show_limit_ms) || ms > Handoff.wizard_run_limit_ms) {
            hung = true;
            break;
        }
    }
    // Its report may still be on the way when it has just ended.
    auto grace = std::chrono::steady_clock::now();
    while (ended && Handoff.update_running && elapsed_ms(grace) < kReportGraceMs && !ending()) pump();
    // Read before the flag is cleared. A report that arrived in the same turn as the time limit
    // still counts, so hung alone doesn't decide the failure below.
    bool reported = Handoff.update_running == 0;
    Handoff.update_running = 0;
    sys_SetUserMessageHook(previous);
    if (ending()) return HANDOFF_ABORTED;
    if (hung && !reported) {
        // It may be replacing files still: no lobby now; the game is the
        // player's again and the wizard is left to him.
        show_box(menu_text(TEXT_WIZARD_HUNG));
        restore_game();
        return HANDOFF_FAILED;
    }
    if (!reported) show_box(menu_text(TEXT_WIZARD_STOPPED));
    return lobby_HandOff(0);
}

// ---------------------------------------------------------------------------
// The lobby

bool reg_FindLobbyExecPath() {
    Handoff.lobby_program_path[0] = 0;
    std::string file = registry_path();
    if (file.empty()) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string text(kRegistryFileMax + 1, '\0');
    // The buffer is one byte over the limit: getting 65537 bytes means the file is too long,
    // without asking for its size.
    in.read(text.data(), (std::streamsize)text.size());
    size_t got = (size_t)in.gcount();
    if (got > kRegistryFileMax) return false;  // not a file of ours
    text.resize(got);
    // Sections are keys under the machine's root ("[Software\...\Name]");
    // the first subkey of the lobby's key is the one taken.
    std::istringstream lines(text);
    std::string line;
    bool in_first = false, seen_first = false;
    // A section whose key is the lobby path followed by Main matches without regard to case and
    // leaves sub as Main, so the lines after it are searched for ExecPath. A deeper key ending in
    // Main\Extra leaves a backslash in sub and is passed over.
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (in_first) return false;  // its section ended without the value
            if (line.back() != ']' || seen_first) continue;
            std::string key = line.substr(1, line.size() - 2);
            size_t n = std::strlen(kLobbyKeyPath);
            if (key.size() <= n || !equals_nocase(key.substr(0, n), kLobbyKeyPath)) continue;
            std::string sub = key.substr(n);
            if (sub.find('\\') != std::string::npos) continue;
            in_first = seen_first = true;
            continue;
        }
        if (!in_first) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || !equals_nocase(trim(line.substr(0, eq)), "ExecPath")) continue;
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // The copy takes value.size() + 1 bytes, so 1023 characters is the longest path that fits.
        // A null byte inside would cut the path short when it is later read as a C string.
        if (value.empty() || value.size() >= LOBBY_PATH_SIZE || value.find('\0') != std::string::npos) return false;
        std::memcpy(Handoff.lobby_program_path, value.c_str(), value.size() + 1);
        return true;
    }
    return false;
}

bool lobby_BuildCommand(uint32_t choice, std::vector<std::string>* argv) {
    argv->clear();
    if (choice == 0) {
        char cwd[4096];
        std::string page = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + kWebPage : std::string(kWebPage);
        *argv = {kWebOpener, page};
        return true;
    }
    std::string local = program_file(kLobbyProgram);
    if (!local.empty()) {
        *argv = {local, kLobbyArgument};
        return true;
    }
    if (!reg_FindLobbyExecPath()) return false;
    // One argument however many spaces the path holds; a bare name would
    // mean a program of the game folder, so it is made a path.
    std::string p = Handoff.lobby_program_path;
    if (p.find('/') == std::string::npos) p = "./" + p;
    *argv = {p, kLobbyArgument};
    return true;
}

bool lobby_ReadTitle(const char* title, char* address, size_t capacity) {
    if (!capacity) return false;
    address[0] = 0;
    if (!title || capacity < LOBBY_ADDRESS_SIZE) return false;
    char t[LOBBY_TITLE_SIZE];
    size_t n = strnlen(title, LOBBY_TITLE_SIZE - 1);
    std::memcpy(t, title, n);
    t[n] = 0;
    const char* mark = std::strstr(t, LOBBY_WINDOW_MARKER);
    if (!mark) return false;
    char after = mark[std::strlen(LOBBY_WINDOW_MARKER)];
    if (after != ' ' && after != 0) return false;  // a longer token is another one
    const char* key = std::strstr(t, LOBBY_KEY_MARKER);
    if (!key || key[std::strlen(LOBBY_KEY_MARKER)] != '"') return false;
    const char* a = key + std::strlen(LOBBY_KEY_MARKER) + 1;
    if (strnlen(a, 16) < 16 || a[15] != '"') return false;
    char out[LOBBY_ADDRESS_SIZE];
    size_t o = 0;
    uint32_t nonzero = 0;
    for (int g = 0; g < 4; g++) {
        const char* d = a + g * 4;
        if (g < 3 && d[3] != '.') return false;
        uint32_t v = 0;
        for (int i = 0; i < 3; i++) {
            if (d[i] < '0' || d[i] > '9') return false;
            // 001 runs through 0, 0 and 1, so v is 1 and %u prints it without the leading zeros.
            // 256 to 999 pass the digit test and are refused below.
            v = v * 10 + (uint32_t)(d[i] - '0');
        }
        if (v > 255) return false;
        nonzero |= v;
        int w = std::snprintf(out + o, sizeof out - o, g ? ".%u" : "%u", v);
        if (w < 0 || (size_t)w >= sizeof out - o) return false;
        o += (size_t)w;
    }
    if (!nonzero) return false;
    std::memcpy(address, out, o + 1);
    return true;
}

// The windows are listed even when the launch file is already free, because this is also where
// lobby_window is learned. A title with the lobby marker but no valid address sets the window
// without counting as a hand-back.
uint32_t lobby_HandBackPresent() {
    uint32_t present = launch_file_free() ? 1 : 0;
    for (const PlatWindowInfo& w : plat_EnumTopWindows()) {
        if (!is_our_lobby(w)) continue;
        Handoff.lobby_window = w.hwnd;
        char address[LOBBY_ADDRESS_SIZE];
        if (w.title.find(LOBBY_KEY_MARKER) != std::string::npos &&
            lobby_ReadTitle(w.title.c_str(), address, sizeof address)) {
            std::memcpy(Handoff.address, address, sizeof address);
            present = 1;
        }
    }
    return present;
}

// Blocks until a hand-back, the end of the lobby, the player restoring the game or the game
// ending. With a window given it starts no program and keeps the address already read.
HandoffResult lobby_HandOff(PlatHandle window) {
    PlatHandle game = SysMgr.main_window;
    if (game && !plat_IsMinimized(game)) plat_ShowWindow(game, SW_MINIMIZE);
    pump();
    uint32_t choice = Settings.lobby_program ? 1 : 0;
    std::vector<std::string> argv;
    if (!lobby_BuildCommand(choice, &argv)) {
        show_box(menu_text(TEXT_NO_LOBBY_PROGRAM));
        restore_game();
        return HANDOFF_FAILED;
    }
    std::remove(LOBBY_LAUNCH_FILE);
    if (window == 0) {
        // The start may fail without setting errno; the zero set here lets that case show ENOENT
        // instead of a stale error.
        errno = 0;
        PlatChild child = plat_StartProgram(argv, LOBBY_OUTPUT_FILE);
        if (child.pid < 0) {
            unsigned long code = errno ? (unsigned long)errno : (unsigned long)ENOENT;
            char text[300];
            std::snprintf(text, sizeof text, "%s ERROR(%lu)",
                          menu_text(choice ? TEXT_NO_LOBBY_PROGRAM : TEXT_NO_WEB_BROWSER), code);
            show_box(text);
            restore_game();
            return HANDOFF_FAILED;
        }
        Handoff.lobby = child;
        Handoff.lobby_pid = child.pid;
        Handoff.lobby_window = 0;
        // A launch-file hand-back brings no address, so one left from an earlier lobby has to go.
        Handoff.address[0] = 0;
    }
    bool back = false, lobby_failed = false;
    int lobby_code = 0;
    // Restoring the game window by hand ends this wait. Without a main window there is nothing to
    // restore, so the last line of the loop leaves it after one turn.
    while (!game || plat_IsMinimized(game)) {
        pump();
        if (ending()) return HANDOFF_ABORTED;
        if (lobby_HandBackPresent()) {
            back = true;
            break;
        }
        if (Handoff.lobby_window && !plat_IsWindow(Handoff.lobby_window)) {
            Handoff.lobby_window = 0;
            break;
        }
        // The lobby program ending without a window of its own is the end
        // of the wait; the web browser's opener ends at once by design.
        if (choice && Handoff.lobby.pid > 0 && plat_PollProcess(Handoff.lobby, &lobby_code)) {
            lobby_failed = lobby_code != BROWSER_EXIT_CODE;  // not closed by the player
            if (!Handoff.lobby_window) break;
        }
        if (!game) break;
    }
    if (Handoff.lobby_window && plat_IsWindow(Handoff.lobby_window))
        plat_PostToWindow(Handoff.lobby_window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    restore_game();
    // One last look, as the hand-back may have come between the last poll and the game's return.
    if (!back) back = lobby_HandBackPresent() != 0;
    if (!back && lobby_failed) {
        char text[300];
        std::snprintf(text, sizeof text, "%s ERROR(%lu)", menu_text(TEXT_LOBBY_STOPPED), (unsigned long)lobby_code);
        show_box(text);
    }
    if (!back) return HANDOFF_BACK;
    // The flag keeps lobby_WatchHandBack from starting all this again for the same hand-back.
    // menu_leave_now ends the current menu so that the runner can go on to LaunchModule.
    Handoff.lobby_handback_taken = 1;
    ModuleRunner.next = &LaunchModule;
    menu_leave_now = 1;
    return HANDOFF_LAUNCH;
}

// While a hand-back stays present it is acted on once; the flag is cleared when a call finds none,
// so the next hand-back counts as new.
HandoffResult lobby_WatchHandBack() {
    if (lobby_HandBackPresent()) {
        if (!Handoff.lobby_handback_taken) return lobby_HandOff(Handoff.lobby_window);
        return HANDOFF_BACK;
    }
    Handoff.lobby_handback_taken = 0;
    if (Handoff.lobby_window && !plat_IsWindow(Handoff.lobby_window)) {
        Handoff.lobby_window = 0;
        restore_game();
    }
    return HANDOFF_BACK;
}

void lobby_CloseWindow() {
    if (Handoff.lobby_window && plat_IsWindow(Handoff.lobby_window))
        plat_PostToWindow(Handoff.lobby_window, WM_CLOSE, 0, 0);
    Handoff.lobby_window = 0;
    std::remove(LOBBY_OUTPUT_FILE);
}
