// The launch screen's target: the server to join, or a dedicated server to
// host, named by a launch file or by the title of the lobby window. Both
// come from outside the program: only a well-formed dotted address is ever
// taken, and nothing else in them is followed.
#include <cstdio>
#include <cstring>

#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/draw/textfmt.h"
#include "engine/files/cfg.h"
#include "engine/files/file.h"
#include "engine/files/strtab.h"
#include "engine/net/net.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/handoff.h"
#include "frontend/mainmenu.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/netscreens.h"
#include "frontend/options.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/server.h"
#include "sim/trace.h"

namespace {
// Four groups of three digits and three dots: 4 * 3 + 3 = 15, as in 192.168.001.010.
constexpr uint32_t kTitleAddressLength = 15;

bool launch_IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Accepts four groups of one to three digits, each at most 255, with an optional port. Leading
// zeros pass in a group but not in the port.
int launch_ValidAddress(const char* text) {
    if (!text) return 0;
    uint32_t groups = 0;
    const char* p = text;
    for (;;) {
        uint32_t digits = 0, value = 0;
        while (launch_IsDigit(*p) && digits < 4) value = value * 10 + (uint32_t)(*p++ - '0'), digits++;
        // The digit loop stops at four, so value cannot overflow: 1234 leaves digits at 4 and is
        // refused here, as is an empty group.
        if (digits == 0 || digits > 3 || value > 255) return 0;
        groups++;
        if (*p == 0) return groups == 4;
        if (*p == ':' && groups == 4) break;
        // After the fourth group just the end or a colon is accepted, so "1.2.3.4." fails here.
        if (*p != '.' || groups == 4) return 0;
        p++;
    }
    // A port may follow: 1 to 65535, without leading zeros.
    p++;
    uint32_t digits = 0, port = 0;
    if (*p == '0') return 0;
    while (launch_IsDigit(*p) && digits < 6) port = port * 10 + (uint32_t)(*p++ - '0'), digits++;
    // Anything left after the digits fails. Six digits are enough to see that a port is too long,
    // and 65536 fails on its value.
    return *p == 0 && digits >= 1 && digits <= 5 && port >= 1 && port <= 65535;
}

void launch_StripZeros(char* address) {
    if (!address) return;
    char* out = address;
    const char* in = address;
    while (*in) {
        // One group: zeros dropped while another digit follows. A port
        // after the address is kept as it is.
        if (*in == ':') {
            while (*in) *out++ = *in++;
            break;
        }
        while (in[0] == '0' && launch_IsDigit(in[1])) in++;
        while (*in && *in != '.' && *in != ':') *out++ = *in++;
        if (*in == '.') *out++ = *in++;
    }
    *out = 0;
}

int launch_AddressFromTitle(const char* title, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return 0;
    // Emptied before the other checks, so from here on a failure leaves an empty string for the
    // caller.
    out[0] = 0;
    if (!title || capacity <= kTitleAddressLength) return 0;
    const char* marker = std::strstr(title, LAUNCH_TITLE_MARKER);
    if (!marker) return 0;
    const char* a = marker + std::strlen(LAUNCH_TITLE_MARKER);
    size_t length = 0;
    while (a[length] && a[length] != '"') length++;
    // The text between marker and closing quote must be exactly 15 characters; a title cut short
    // has no quote there and is refused.
    if (length != kTitleAddressLength || a[length] != '"') return 0;
    char address[kTitleAddressLength + 1];
    // A plain address starts with a digit, so a first character above '9' marks the scrambled
    // form. Each position is then undone with its own amount, the base less the index, in 8-bit
    // arithmetic.
    bool scrambled = a[0] > '9';
    for (uint32_t i = 0; i < kTitleAddressLength; i++)
        address[i] = scrambled ? (char)(uint8_t)((uint8_t)a[i] + (uint8_t)(LAUNCH_SCRAMBLE_BASE - i)) : a[i];
    address[kTitleAddressLength] = 0;
    // The fixed form: three digits to a group, dots at 3, 7 and 11.
    for (uint32_t i = 0; i < kTitleAddressLength; i++) {
        bool dot = i == 3 || i == 7 || i == 11;
        if (dot ? address[i] != '.' : !launch_IsDigit(address[i])) return 0;
    }
    launch_StripZeros(address);
    if (!launch_ValidAddress(address)) return 0;
    std::memcpy(out, address, std::strlen(address) + 1);
    return 1;
}

namespace {
// Reads the launch file. 0 when it cannot be opened.
int launch_ReadFile(LaunchTarget* target) {
    if (!cfg_Open("launch.cfg")) return 0;
    int32_t value = 0;
    // A nonzero SERVER settles it: CLIENT and ADDR are then not read.
    if (cfg_GetValue("CONNECT", "SERVER", nullptr, 0, &value) && value != 0) {
        target->server = 1;
        cfg_Close();
        return 1;
    }
    value = 0;
    if (cfg_GetValue("CONNECT", "CLIENT", nullptr, 0, &value)) target->client = (uint32_t)value;
    char text[64];
    std::memset(text, 0, sizeof text);
    if (cfg_GetValue("CONNECT", "ADDR", text, sizeof text - 1, nullptr)) {
        text[sizeof text - 1] = 0;
        size_t n = std::strlen(text);
        while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
            text[--n] = 0;
        // Measured before the zeros are stripped, so the copy below fits the address field.
        if (n < LAUNCH_ADDRESS_SIZE) {
            launch_StripZeros(text);
            // A bad address leaves the field empty, yet the result is still 1: it says that the
            // file was opened, not that it held a target.
            if (launch_ValidAddress(text)) std::memcpy(target->address, text, std::strlen(text) + 1);
        }
    }
    cfg_Close();
    return 1;
}
}  // namespace

// The launch file comes first, and the title is tried when the file cannot be opened. A file
// without a good address therefore gives LAUNCH_NOTHING, even if the title holds one.
int32_t launch_ReadTarget(const char* lobby_title, LaunchTarget* target) {
    if (!target) return LAUNCH_NOTHING;
    std::memset(target, 0, sizeof *target);
    int was_disk_first = file_SetDiskFirst(1);
    int from_file = launch_ReadFile(target);
    // The caller's disk-first setting is put back whether or not the file was read.
    file_SetDiskFirst(was_disk_first);
    if (from_file && target->server) return LAUNCH_SERVE;
    if (!from_file && launch_AddressFromTitle(lobby_title, target->address, sizeof target->address))
        target->client = 1;
    if (!target->address[0]) {
        target->client = 0;
        return LAUNCH_NOTHING;
    }
    return LAUNCH_JOIN;
}

// Returns 0 once net_WaitServerId gives 0, the code of mplobby_MakeOwnPlayer if that fails, or 4
// when the ticks run out. It blocks, so it pumps messages itself while waiting.
int32_t launch_CreateOwnPlayer(uint32_t ticks) {
    if (int32_t code = mplobby_MakeOwnPlayer()) return code;
    uint32_t deadline = SysTimer.tick_count + ticks;
    for (;;) {
        if (net_WaitServerId() == 0) return 0;
        // Compared as a signed difference so that a wrapping tick counter does not end the wait
        // early.
        if ((int32_t)(SysTimer.tick_count - deadline) > 0) return 4;
        sys_PumpMessages();
        sys_IdleWait();
    }
}

uint32_t launch_ErrorText(int32_t code) {
    static const uint32_t texts[] = {40, 41, 49, 50, 51, 52, 53};
    // Codes count from 1: code 4, the timeout above, picks entry 3, text 50. A code outside 1 to 7
    // gets text 46.
    return code >= 1 && code <= 7 ? texts[code - 1] : 46;
}

// ---------------------------------------------------------------- the screen
// Started with /LAUNCH, or by the lobby's hand-back: reads where to go, then
// joins that server step by step, a status row for each; or hosts the
// dedicated server the launch file asks for.

namespace {

enum : uint32_t { kRowsMax = 6, kBack = 109, kRetry = 251 };
// A good run passes through these in order and ends at STEP_NONE, which is also where failures and
// waits for the player rest.
enum LaunchStep : uint32_t { STEP_NONE, STEP_START, STEP_SEARCH, STEP_JOIN, STEP_SERVER_ID };

struct LaunchRow {
    char text[128];
    int32_t x, y;
    uint32_t visible;
};

LaunchRow g_rows[kRowsMax];
uint32_t g_step = STEP_NONE;
uint32_t g_server_mode = 0;
// Set once the search has connected, so that later updates repeat the session search without
// connecting again.
uint32_t g_connected = 0;
uint32_t g_step_tick = 0;
LaunchTarget g_target{};

void on_Back(HotSpot*, uint32_t) { launch_OnBack(); }
void on_Retry(HotSpot*, uint32_t) { launch_OnRetry(); }

MenuButton g_buttons[] = {
    netscreen_Button(kBack, on_Back, 20, 7, 0, BUTTON_NORMAL),
    netscreen_Button(kRetry, on_Retry, 20, 7, 0, BUTTON_NORMAL),
    {},
};
OptionRecord g_headline[] = {
    {{250}, 1, 0, nullptr, nullptr, 26, 89, 390, 118, &MenuFonts[MFONT_ERIE15W]},
    {},
};

// A row shows a menu text at the place of the row's first text, with the
// session's name or the waiting dots after it.
void launch_SetRow(uint32_t row, uint32_t position_text, const char* text, const char* extra) {
    if (row >= kRowsMax) return;
    const StringTableEntry* e = StrTab_Entry((int32_t)position_text, Game.text_table);
    LaunchRow& r = g_rows[row];
    r.x = e ? e->x : 40;
    // The fallback when the text table has no entry: rows 30 apart from 150, so row 2 sits at 210.
    r.y = e ? e->y : 150 + 30 * (int32_t)row;
    Str_Format("%s%s", r.text, sizeof r.text, text ? text : "", extra ? extra : "");
    r.visible = 1;
    // launch_DrawScreen paints the rows just when this is set; without it the new text would not
    // appear.
    menu_redraw = 1;
}

const char* launch_Dots() {
    static const char* const kDots[7] = {"", ".", "..", "...", "....", ".....", "......"};
    // One more dot every 40 ticks, starting over after 280: 130 ticks into the step gives index 3,
    // "...".
    return kDots[((SysTimer.tick_count - g_step_tick) / 40) % 7];
}

// Puts the reason in the failed step's row and stops the run. The row stays until launch_Target
// clears it, for example on retry.
void launch_Fail(uint32_t row, uint32_t position_text, int32_t code) {
    launch_SetRow(row, position_text, netscreen_Text(launch_ErrorText(code)), nullptr);
    g_step = STEP_NONE;
}

void launch_SetStep(uint32_t step) {
    g_step = step;
    g_step_tick = SysTimer.tick_count;
}

// The next try of the running step, once an update.
void launch_RunStep() {
    switch (g_step) {
        case STEP_START:
            launch_SetRow(0, 242, netscreen_Text(242), nullptr);
            g_connected = 0;
            launch_SetStep(STEP_SEARCH);
            break;
        case STEP_SEARCH: {
            if (!g_connected) {
                // Sessions and selection from an earlier search are dropped first, because the
                // search below takes whatever session has index 0.
                net_StopEnumSessions();
                net_ClearSessions();
                mplobby_selected_guid = NetGuid{};
                mplobby_SelectDriver(1);
                const char* address = g_target.address;
                if (net_ConnectTcpip(&address) != 0) {
                    launch_Fail(1, 246, 1);
                    break;
                }
                g_connected = 1;
            }
            launch_SetRow(1, 246, netscreen_Text(246), launch_Dots());
            // There is no time limit: the player stops it with back or retry.
            if (net_StartEnumSessions() < 0 || Net.session_count == 0) break;
            NetSession* s = net_FindSessionByIndex(0);
            if (!s) break;
            // The join runs in a later update and looks the session up again by this id, so no
            // session pointer is kept between updates.
            mplobby_selected_guid = s->instance;
            char name[NET_SESSION_NAME_MAX + 1];
            mplobby_CopyField(s->name, sizeof name, name, sizeof name);
            // Text 243 holds "%s" where the name goes; the name is only ever text.
            char found[128];
            const char* format = netscreen_Text(243);
            // The text is split at the mark and not used as a format itself. "Found %s!" with the
            // name Alpha is built from "Found ", "Alpha" and "!"; without a mark the name follows
            // the whole text.
            const char* mark = std::strstr(format, "%s");
            char before[128];
            mplobby_CopyField(format, mark ? (uint32_t)(mark - format) : 128, before, sizeof before);
            Str_Format("%s%s%s", found, sizeof found, before, name, mark ? mark + 2 : "");
            launch_SetRow(2, 243, found, nullptr);
            launch_SetStep(STEP_JOIN);
            break;
        }
        case STEP_JOIN: {
            NetSession* s = net_FindSessionByGuid(&mplobby_selected_guid);
            // The session has gone from the list since it was found: the run stops without an
            // error text.
            if (!s) {
                g_step = STEP_NONE;
                break;
            }
            // The player is sent to the password screen and comes back here through return_to. The
            // test on previous keeps the returning run from asking a second time.
            if (s->password_required && ModuleRunner.previous != &PasswordModule) {
                ModuleRunner.return_to = &LaunchModule;
                ModuleRunner.next = &PasswordModule;
                menu_leave_now = 1;
                g_step = STEP_NONE;
                break;
            }
            launch_SetRow(3, 248, netscreen_Text(248), nullptr);
            // Drawn now because the join below runs inside this update, and the new row would
            // otherwise not show until it is over.
            netscreen_Present(launch_DrawScreen);
            const int32_t code = mplobby_JoinSession(s, LAUNCH_STEP_TICKS);
            if (code) mplobby_TraceJoin(code);
            if (code) {
                launch_Fail(3, 248, code);
                break;
            }
            launch_SetStep(STEP_SERVER_ID);
            break;
        }
        case STEP_SERVER_ID: {
            launch_SetRow(4, 244, netscreen_Text(244), nullptr);
            netscreen_Present(launch_DrawScreen);
            const int32_t code = launch_CreateOwnPlayer(LAUNCH_STEP_TICKS);
            mplobby_TraceJoin(code);
            if (code) {
                launch_Fail(4, 244, code);
                break;
            }
            // Cleared before the game starts, so that no further update repeats the step.
            g_step = STEP_NONE;
            mplobby_StartGame(&ClientModule, &LaunchModule);
            break;
        }
        default: break;
    }
}

// Where to go: the launch file, or the address our own lobby window's
// title handed back (checked again here). A dedicated server is hosted at
// once.
void launch_Target() {
    for (LaunchRow& r : g_rows) r.visible = 0;
    g_step = STEP_NONE;
    // No title is passed, so just the launch file counts here; an address from the title arrives
    // through Handoff below.
    const int32_t what = launch_ReadTarget(nullptr, &g_target);
    g_server_mode = what == LAUNCH_SERVE ? 1 : 0;
    if (what == LAUNCH_SERVE) {
        const uint32_t why = launch_HostDedicated();
        if (why) launch_SetRow(0, 242, netscreen_Text(why), nullptr);
        return;
    }
    if (what == LAUNCH_NOTHING && Handoff.address[0]) {
        char address[LAUNCH_ADDRESS_SIZE];
        // Copied into a bounded local buffer and checked there before it becomes the target.
        mplobby_CopyField(Handoff.address, sizeof Handoff.address, address, sizeof address);
        if (launch_ValidAddress(address)) {
            std::memcpy(g_target.address, address, sizeof address);
            g_target.client = 1;
        }
    }
    if (!g_target.address[0]) {
        launch_SetRow(0, 252, netscreen_Text(252), nullptr);
        return;
    }
    // Just arms the run: the connecting is done by launch_RunStep in the following updates.
    launch_SetStep(STEP_START);
}

void launch_Enter() {
    Trace_Open();
    menu_music_wanted = 0;
    netscreen_BeginScreen("LAUNCH_MODULE_ANCHOR", launch_DrawScreen);
    audio_SetVolume((uint32_t)Settings.sound_volume);
    midi_SetVolume(Settings.music_volume);
    blit_CreateShadeTable();
    menu_background = mopt_LoadScreenPicture("waitscrn.pcx");
    menu_font = &MenuFonts[MFONT_ERIE15W];
    // Covers the whole 640 by 480 screen and is made before the buttons are added, so spots made
    // later lie in front of it. Moving off a button then enters this spot, which is what sends the
    // button its leave event.
    hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    netscreen_AddList(g_buttons);
    menu_SetEnterAction(nullptr);
    menu_SetEscapeAction(launch_OnBack);
    for (LaunchRow& r : g_rows) r = LaunchRow{};
    g_step = STEP_NONE;
    const ModuleRecord* game = ModuleRunner.game_module;
    const uint32_t exit_code = ModuleRunner.game_exit_code;
    // Exit code 1 shows text 247 and stays on this screen with no step running, so the game is not
    // joined again by itself.
    if (exit_code == 1) {
        launch_SetRow(0, 247, netscreen_Text(247), nullptr);
        ModuleRunner.game_module = nullptr;
        return;
    }
    // Back from a game this screen started: on to the connection screen, or out.
    if (game == &ClientModule || game == &ServerModule) {
        ModuleRunner.game_module = nullptr;
        ModuleRunner.game_exit_code = 0;
        launch_OnBack();
        return;
    }
    ModuleRunner.game_exit_code = 0;
    // A cancelled password uses up the flag and leaves the screen idle; the player can still go
    // back or retry.
    if (ModuleRunner.previous == &PasswordModule && password_cancelled) {
        password_cancelled = 0;
        return;
    }
    ModuleRunner.game_module = nullptr;
    launch_Target();
}

uint32_t launch_Update() {
    sys_PumpMessages();
    menu_HandleKeys();
    // A key or a button may already have asked to leave, and then no step may run.
    if (menu_leave_now) return 1;
    trans_Tick();
    button_UpdateList(g_buttons);
    // Steps wait for the transition to finish, since some of them block and would hold it up.
    if (g_step != STEP_NONE && !MenuTransition.active) launch_RunStep();
    return menu_leave_now ? 1 : 0;
}

void launch_Draw() { netscreen_Present(launch_DrawScreen); }

void launch_Leave() {
    netscreen_Leave();
    for (LaunchRow& r : g_rows) r.visible = 0;
    // The file is removed after a run that did not ask for a server, so a later launch does not
    // find the old target. For a dedicated server it is kept.
    if (!g_server_mode) std::remove("launch.cfg");
}

}  // namespace

const ModuleRecord LaunchModule = {launch_Enter, launch_Update, launch_Draw, launch_Leave, 0};

// Returns 0 when the game was started, otherwise the number of the text that tells why not, which
// launch_Target shows in row 0.
uint32_t launch_HostDedicated() {
    if (!host_NameValid()) return 53;
    Settings.dedicated_server = 1;
    const uint32_t why = host_Start();
    if (why) return why;
    mplobby_StartGame(&ServerModule, &LaunchModule);
    return 0;
}

// A hidden row or one out of range gives an empty string, not null.
const char* launch_RowText(uint32_t row) { return row < kRowsMax && g_rows[row].visible ? g_rows[row].text : ""; }
uint32_t launch_Step() { return g_step; }

void launch_OnBack() {
    // Once the screen is leaving, a second press must not change where it goes.
    if (menu_leave_now) return;
    if (menu_return_screen == &MpLobbyModule) {
        ModuleRunner.next = &MpLobbyModule;
        menu_leave_now = 1;
        return;
    }
    mainmenu_Quit();
}

void launch_OnRetry() {
    if (menu_leave_now) return;
    // launch_Target hides the old rows, and they vanish from the picture just when the background
    // is drawn again.
    menu_redraw = 1;
    // Starts over from reading the target, not from the step that failed.
    launch_Target();
}

void launch_DrawScreen() {
    // Without a frame menu_redraw stays set, so the full picture is drawn at a later call.
    if (!Viewport.frame) return;
    if (menu_redraw) {
        menu_DrawBackground();
        const BitmapFont* small = &MenuFonts[MFONT_SMALL640];
        for (const LaunchRow& r : g_rows) {
            if (!r.visible) continue;
            char line[160];
            netscreen_FitText(r.text, small, 255, line, sizeof line);
            Font_DrawString(line, small, r.x, r.y, Render.named_colors[RENDER_CYAN], 4);
        }
        menu_redraw = 0;
    }
    // Buttons and headline are drawn at each call, while background and rows wait for menu_redraw.
    menu_DrawButtons(g_buttons);
    mopt_DrawOptionLabels(g_headline);
}
