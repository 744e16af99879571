// The multiplayer connection screen: the player's name, the connection
// type, and finding and joining sessions. Also what every multiplayer
// screen shares: the text entry and the text fields, the name check, the
// status codes, connecting and joining.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/handoff.h"
#include "frontend/loading.h"
#include "frontend/mainmenu.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/netscreens.h"
#include "frontend/options.h"
#include "frontend/pilot.h"
#include "platform/platform.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/trace.h"

// Runs the multiplayer connection screen and holds the text, status, connecting and joining
// routines that go with it. mplobby_Enter builds the screen; mplobby_Update then handles typing,
// the status line, scrolling and the buttons. Starting a search opens a link through
// mplobby_Connect, and the status line's update keeps refreshing the session list in Net.
// mplobby_OnJoin joins the session whose guid is selected, creates the local player and asks for
// the loading screen. Handlers do not switch screens themselves: they set ModuleRunner.next and
// menu_leave_now, and the next update ends the screen.
int text_AppendChar(char c, char* field, uint32_t size) {
    if (!field || size == 0) return 0;
    if ((uint8_t)c < 32 || (uint8_t)c > 126) return 0;
    size_t length = strnlen(field, size);
    if (length + 1 >= size) return 0;
    field[length] = c;
    field[length + 1] = 0;
    return 1;
}

// Session and player names follow the one rule for every name a player
// types (the pilot's).
int mplobby_NameIsVisible(const char* text) { return pilot_NameIsVisible(text) ? 1 : 0; }

// Code 1 is the first element, so code 8 gives text 247; 0 and anything above 10 give text 46.
// Joining yields codes 1 to 7, a return from a game can set 8, an empty phone number sets 9 and a
// link that does not open sets 10. A new code needs both a table element and a wider range check.
uint32_t mplobby_StatusText(int32_t code) {
    static const uint32_t texts[] = {40, 41, 49, 50, 51, 52, 53, 247, 34, 96};
    return code >= 1 && code <= 10 ? texts[code - 1] : 46;
}

// Counted in calls of mplobby_UpdateStatusLine, which takes one off each time, and not in timer
// ticks. Code 8 stays up twice as long as the others.
int32_t mplobby_StatusTime(int32_t code) { return code == 8 ? 320 : 160; }

// ---- connecting

int32_t mplobby_status = 0;
int32_t mplobby_status_timer = 0;
// The tick after which a modem search without an answer ends with code 4. Zero means that no
// deadline is set.
uint32_t mplobby_modem_deadline = 0;

namespace {
constexpr uint32_t kModemAnswerTicks = 2000;

void mplobby_SetStatus(int32_t code) {
    mplobby_status = code;
    mplobby_status_timer = mplobby_StatusTime(code);
}
}  // namespace

// The field may fill its whole size without a terminating zero, because strnlen never reads past
// field_size. The copy does end in zero and is cut to capacity - 1 characters. A null field gives
// an empty string, and the two buffers must not overlap, as memcpy is used.
void mplobby_CopyField(const char* field, uint32_t field_size, char* dest, uint32_t capacity) {
    if (!dest || capacity == 0) return;
    size_t n = field ? strnlen(field, field_size) : 0;
    if (n >= capacity) n = capacity - 1;
    if (n) std::memcpy(dest, field, n);
    dest[n] = 0;
}

// A preferred team outside 0 to 2 is sent as 0, so a bad setting never reaches the other players.
void mplobby_FillPlayerData(uint32_t* word) {
    if (!word) return;
    int32_t team = Settings.preferred_team;
    *word = team >= 0 && team <= 2 ? (uint32_t)team : 0;
}

void mplobby_SelectDriver(uint32_t driver) {
    // The test harness can run the TCP/IP games over the DirectPlay-like
    // service as well (GYRFIN_NETDRIVER=dplay).
    const char* wanted = std::getenv("GYRFIN_NETDRIVER");
    if (driver == 1 && wanted && std::strcmp(wanted, "dplay") == 0) driver = 0;
    net_SelectDriver(driver);
    net_Init();
}

// Returns 1 when the link is open and 0 after setting a status code, so the caller has only to
// stop its search. For the modem, 1 means just that the call was started: the answer is awaited
// later, by mplobby_UpdateStatusLine, up to the deadline set here. IPX, modem and serial failures
// show code 10, the others code 1.
int mplobby_Connect() {
    int32_t r = -1;
    switch (Settings.connection_type) {
        case 1:
            net_SelectDriver(0);
            net_Init();
            r = net_ConnectIpx();
            // This system has no IPX network: said as such.
            if (r != 0) {
                mplobby_SetStatus(10);
                return 0;
            }
            break;
        case 3: {
            char phone[sizeof Settings.phone_number];
            mplobby_CopyField(Settings.phone_number, sizeof Settings.phone_number, phone, sizeof phone);
            net_SelectDriver(0);
            net_Init();
            // Checked on the copy and before the call is placed, so the player reads about the
            // empty number and not about a failed link.
            if (!phone[0]) {
                mplobby_SetStatus(9);
                return 0;
            }
            const char* p = phone;
            r = net_ConnectModem(&p);
            if (r != 0) {
                mplobby_SetStatus(10);
                return 0;
            }
            mplobby_modem_deadline = SysTimer.tick_count + kModemAnswerTicks;
            return 1;
        }
        case 4: {
            net_SelectDriver(0);
            net_Init();
            // A port outside 1 to 4 falls back to port 1.
            uint32_t port = Settings.serial_port >= 1 && Settings.serial_port <= 4 ? (uint32_t)Settings.serial_port : 1;
            uint32_t words[5] = {port, (uint32_t)Settings.baud_rate, 0, 0, 0};
            r = net_ConnectSerial(words);
            if (r != 0) {
                mplobby_SetStatus(10);
                return 0;
            }
            break;
        }
        default: {  // online and TCP/IP: the linkmux driver
            char address[sizeof Settings.tcp_address];
            mplobby_CopyField(Settings.tcp_address, sizeof Settings.tcp_address, address, sizeof address);
            mplobby_SelectDriver(1);
            const char* a = address;
            r = net_ConnectTcpip(&a);
            break;
        }
    }
    if (r != 0) {
        mplobby_SetStatus(1);
        return 0;
    }
    return 1;
}

// ---- joining

int32_t mplobby_JoinSession(const NetSession* session, uint32_t ticks) {
    if (!session) return 1;
    char password[sizeof Settings.join_password];
    mplobby_CopyField(Settings.join_password, sizeof Settings.join_password, password, sizeof password);
    // Only the local copy is put in upper case; Settings.join_password stays as the player typed
    // it.
    for (char* p = password; *p; p++) *p = (char)std::toupper((unsigned char)*p);
    // A session without a password is not told the last one typed.
    if (!session->password_required) password[0] = 0;
    // Copied before the loop, so that the session record is not read again once messages are being
    // pumped.
    uint32_t index = session->index;
    uint32_t deadline = SysTimer.tick_count + ticks;
    for (;;) {
        sys_PumpMessages();
        int32_t r = net_JoinByIndex(index, password);
        if (r == 0) return 0;
        if (r == -2) return 2;
        if (r == -3) return 6;
        if (r != 1) return 1;
        // The signed difference survives a wrap of the tick counter. Started at 0xFFFFFFF0 with 32
        // ticks, the deadline is 0x10; at 0xFFFFFFF8 the difference is -24 and the wait goes on,
        // while at 0x11 it is 1 and the wait ends. Comparing the two values directly would give up
        // at once.
        if ((int32_t)(SysTimer.tick_count - deadline) > 0) {
            net_CancelJoin();
            return 4;
        }
        sys_IdleWait();
    }
}

// Sets the mode flags for a client in a multiplayer game before the player is created, because
// GameMode.server is passed along in that call. Only a result of 1 counts as a failure and gives
// code 5.
int32_t mplobby_MakeOwnPlayer() {
    GameMode.server = 0;
    GameMode.local_client = 0;
    GameMode.single_player = 0;
    GameMode.multiplayer = 1;
    GameMode.world_display = 1;
    char player[sizeof Settings.player_name];
    mplobby_CopyField(Settings.player_name, sizeof Settings.player_name, player, sizeof player);
    uint32_t data = 0;
    mplobby_FillPlayerData(&data);
    return net_CreatePlayer(player, GameMode.server, &data, sizeof data) == 1 ? 5 : 0;
}

// To be called after the session is joined: it creates the player and then asks for the server's
// id. The answers -1 and -2 become codes 7 and 4, and 0 means that the game can start.
int32_t mplobby_CreateOwnPlayer(uint32_t seconds) {
    if (int32_t code = mplobby_MakeOwnPlayer()) return code;
    int32_t r = net_GetServerId(seconds);
    if (r == -1) return 7;
    if (r == -2) return 4;
    return 0;
}

// ---------------------------------------------------------------- screens
// What the multiplayer screens share: building button lists, fitted text,
// the text fields and their typing, the draw and the leave.

char mplobby_edit_saved[128];

// Fills MenuButton by position, so any change to the order of that struct's fields must be
// followed here.
MenuButton netscreen_Button(uint32_t text, HotSpotRoutine routine, uint32_t kind, uint32_t placement,
                            uint32_t repeat, uint32_t state) {
    return MenuButton{text, routine, 0, nullptr, kind, 0, 0, placement, state, 0, 0, 0, repeat, 0};
}

// Copies the text and then drops characters from the end until it is no wider than width. Without
// a font only the capacity limits it. A null text leaves out empty, so the caller can draw it in
// any case.
void netscreen_FitText(const char* text, const BitmapFont* font, int32_t width, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (!text) return;
    Str_Format("%s", out, capacity, text);
    size_t n = std::strlen(out);
    while (n > 0 && font && Font_TextWidth(out, font) > width) out[--n] = 0;
}

// Gives an empty string and not null for a missing text, so the result can go straight into a
// format call.
const char* netscreen_Text(uint32_t number) {
    const StringTableEntry* e = StrTab_Entry((int32_t)number, Game.text_table);
    return e && e->text ? e->text : "";
}

void netscreen_DrawText(uint32_t number, const BitmapFont* font, uint8_t colour) {
    const StringTableEntry* e = StrTab_Entry((int32_t)number, Game.text_table);
    if (e && e->text && font) Font_DrawShadowed(e->text, font, e->x, e->y, colour, 0);
}

void mplobby_DrawTextField(const char* text, uint32_t field_size, int editing, int32_t x, int32_t y,
                           int32_t width) {
    if (!text || !Viewport.frame) return;
    const BitmapFont* normal = &MenuFonts[MFONT_ERIE12W_];
    const BitmapFont* typing = &MenuFonts[MFONT_ERIE12R_];
    char shown[160], plain[160];
    mplobby_CopyField(text, field_size, plain, sizeof plain);
    if (editing) {
        // The end of the text stays in sight while it is typed.
        const char* start = plain;
        // Each round drops one character from the front until the rest and the underscore fit. The
        // test of *start ends the loop even when the underscore alone is too wide.
        for (;;) {
            Str_Format("%s_", shown, sizeof shown, start);
            if (!*start || Font_TextWidth(shown, typing) <= width) break;
            start++;
        }
        // Red while typed, as every text field of the menus.
        Font_DrawString(shown, typing, x, y, Render.named_colors[RENDER_RED], 0);
        return;
    }
    netscreen_FitText(plain, normal, width, shown, sizeof shown);
    Font_DrawString(shown, normal, x, y, 0, 0);
}

// Empties the key queue into the field and returns 1 when typing is over, 0 while it goes on.
// Return and Escape leave at once, so later events stay in the queue for the next reader. There is
// no caret to move: Backspace and Delete both take off the last character.
int mplobby_TextEntryKeys(char* field, uint32_t size) {
    if (!field || size == 0) return 1;
    for (KeyEvent e = key_GetEvent(); e != 0; e = key_GetEvent()) {
        const uint32_t vk = key_EventVirtualKey(e);
        const uint8_t c = (uint8_t)key_EventChar(e);
        menu_redraw = 1;
        if (c >= 32 && c <= 126) {
            text_AppendChar((char)c, field, size);
        } else if (vk == VK_BACK || vk == VK_DELETE) {
            size_t n = strnlen(field, size);
            if (n) field[n - 1] = 0;
        } else if (vk == VK_ESCAPE) {
            // The whole field is cleared first, so nothing typed remains behind the terminator of
            // a shorter old text. The old text comes from netscreen_BeginEdit.
            std::memset(field, 0, size);
            mplobby_CopyField(mplobby_edit_saved, sizeof mplobby_edit_saved, field, size);
            return 1;
        } else if (vk == VK_RETURN) {
            return 1;
        }
    }
    return 0;
}

// Keeps the text that Escape brings back, so it has to run before the first key is handled. The
// copy holds 127 characters; a longer field would come back cut.
void netscreen_BeginEdit(const char* field, uint32_t size) {
    std::memset(mplobby_edit_saved, 0, sizeof mplobby_edit_saved);
    mplobby_CopyField(field, size, mplobby_edit_saved, sizeof mplobby_edit_saved);
    menu_redraw = 1;
}

void netscreen_Present(void (*draw)()) { menu_DrawFrame(draw); }

// What the screen loaded is released through its anchor and not piece by piece, so pointers into
// that memory must be dropped as well. The background is dropped here; a screen with pictures of
// its own clears those after this call, as mplobby_Leave does.
void netscreen_Leave() {
    if (MenuTransition.allocated) trans_Begin();
    if (menu_screen_anchor) mem_FreeFromAnchor(menu_screen_anchor);
    menu_screen_anchor = nullptr;
    menu_background = nullptr;
    hotspot_Detach();
}

// The anchor is allocated before the text table, so that the table and whatever the screen loads
// later are released with it. The hot spot set is also made ready here, which is why
// netscreen_AddList and other spots must come after this call.
void netscreen_BeginScreen(const char* anchor, void (*draw)()) {
    menu_EnterScreen();
    trans_SetDrawRoutine(draw);
    menu_screen_anchor = mem_Alloc(0, 4, 0, anchor);
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    cursor_SetMoveCallback(&MenuHotSpots, nullptr);
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
    ModuleRunner.redraw_request = 1;
    menu_redraw = 1;
}

void netscreen_AddList(MenuButton* list) {
    menu_CreateButtonSpots(list);
    button_InstallList(list);
}

// The first entry without a routine ends the list. Buttons whose spot was not created are passed
// over.
void netscreen_EnableList(MenuButton* list, bool on) {
    for (MenuButton* b = list; b && b->routine; b++) {
        if (!b->spot) continue;
        if (on) hotspot_Enable(b->spot);
        else hotspot_Disable(b->spot);
    }
}

void netscreen_Bind(OptionRecord* record, MenuButton* list, uint32_t back, uint32_t forward) {
    record->back_button = button_Find(back, list);
    record->forward_button = button_Find(forward, list);
}

MenuButton* netscreen_ButtonOf(HotSpot* spot) { return spot ? static_cast<MenuButton*>(spot->user) : nullptr; }

// ------------------------------------------------------ the connection screen

const ModuleRecord* password_next_screen = nullptr;
char mplobby_status_line[128];
uint32_t mplobby_searching = 0;
uint32_t mplobby_joining = 0;
int32_t mplobby_top_row = 0;
NetGuid mplobby_selected_guid{};
char* mplobby_edit_field = nullptr;
uint32_t mplobby_edit_size = 0;

namespace {

enum : uint32_t { kText = 20, kLabel = 21, kEdit = 8, kLeft = 2, kRight = 1, kUp = 6, kDown = 7 };
enum : uint32_t { kHostText = 45, kJoinText = 60, kSearchText = 90 };
enum : uint32_t { kRows = 7, kListText = 89, kNameText = 20, kAddressText = 25, kPhoneText = 26 };
constexpr int32_t kTrackTop = 260, kTrackBottom = 360, kFieldWidth = 200, kRowWidth = 217;
constexpr const char* kPanelPictures[5] = {"mltiply6.pcx", "mltiply3.pcx", "mltiply1.pcx", "mltiply4.pcx",
                                           "mltiply2.pcx"};
// Indexed by connection type; the value is kept in mplobby_searching while a search runs. Type 1
// gives 2 and type 2 gives 1, so the two numbers must not be mixed up. Type 0 has 0 because it
// does not search, and 3 is what the modem checks look for.
constexpr uint32_t kSearchCodes[5] = {0, 2, 1, 3, 4};
constexpr int32_t kPorts[4] = {1, 2, 3, 4};

uint32_t g_dots = 0, g_dot_counter = 0, g_refresh_counter = 0;
int32_t g_thumb_y = kTrackTop;
uint32_t g_saved_run_inactive = 0;
uint8_t* g_panels[5] = {};
uint8_t *g_lock = nullptr, *g_thumb = nullptr;
uint32_t g_lock_w = 0, g_lock_h = 0, g_thumb_w = 0, g_thumb_h = 0;
HotSpot* g_row_spots[kRows] = {};

void on_EditName(HotSpot*, uint32_t);
void on_EditAddress(HotSpot*, uint32_t);
void on_EditPhone(HotSpot*, uint32_t);
void on_ConnectionArrow(HotSpot*, uint32_t);
void on_LobbyChoice(HotSpot*, uint32_t);
void on_SerialPort(HotSpot*, uint32_t);
void on_Back(HotSpot*, uint32_t) { mplobby_OnEscape(); }
void on_Join(HotSpot*, uint32_t) { mplobby_OnJoin(); }
void on_Search(HotSpot*, uint32_t) { mplobby_OnSearch(); }
void on_Host(HotSpot*, uint32_t);
void on_Squadron(HotSpot*, uint32_t);
void on_ScrollUp(HotSpot*, uint32_t) { mplobby_Scroll(-1); }
void on_ScrollDown(HotSpot*, uint32_t) { mplobby_Scroll(1); }
void on_Row(HotSpot*, uint32_t row) { mplobby_SelectRow(row); }
// A label needs a routine even though it does nothing, because a null routine marks the end of a
// button list.
void on_Nothing(HotSpot*, uint32_t) {}
void on_Away(HotSpot*, uint32_t) { mplobby_EndTextEntry(); }

MenuButton g_main[] = {
    netscreen_Button(17, on_EditName, kEdit, 5, 0, BUTTON_NORMAL),
    netscreen_Button(18, on_ConnectionArrow, kLeft, 0, 1, BUTTON_NORMAL),
    netscreen_Button(19, on_ConnectionArrow, kRight, 0, 1, BUTTON_NORMAL),
    netscreen_Button(10, on_Nothing, kLabel, 6, 0, BUTTON_DISABLED),
    netscreen_Button(11, on_Nothing, kLabel, 6, 0, BUTTON_DISABLED),
    netscreen_Button(109, on_Back, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(43, on_ScrollUp, kUp, 5, 1, BUTTON_DISABLED),
    netscreen_Button(44, on_ScrollDown, kDown, 5, 1, BUTTON_DISABLED),
    {},
};
MenuButton g_online[] = {
    netscreen_Button(61, on_LobbyChoice, kLeft, 0, 1, BUTTON_NORMAL),
    netscreen_Button(62, on_LobbyChoice, kRight, 0, 1, BUTTON_NORMAL),
    netscreen_Button(63, on_Nothing, kLabel, 6, 0, BUTTON_DISABLED),
    netscreen_Button(kJoinText, on_Join, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(57, on_Squadron, kText, 7, 0, BUTTON_NORMAL),
    {},
};
MenuButton g_ipx[] = {
    netscreen_Button(kHostText, on_Host, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(kJoinText, on_Join, kText, 7, 0, BUTTON_DISABLED),
    netscreen_Button(kSearchText, on_Search, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(57, on_Squadron, kText, 7, 0, BUTTON_NORMAL),
    {},
};
MenuButton g_tcpip[] = {
    netscreen_Button(kHostText, on_Host, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(24, on_EditAddress, kEdit, 5, 0, BUTTON_NORMAL),
    netscreen_Button(kSearchText, on_Search, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(kJoinText, on_Join, kText, 7, 0, BUTTON_DISABLED),
    netscreen_Button(57, on_Squadron, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(28, on_Nothing, kLabel, 6, 0, BUTTON_DISABLED),
    {},
};
MenuButton g_modem[] = {
    netscreen_Button(36, on_Host, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(35, on_Search, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(21, on_EditPhone, kEdit, 5, 0, BUTTON_NORMAL),
    netscreen_Button(27, on_Nothing, kLabel, 6, 0, BUTTON_DISABLED),
    {},
};
MenuButton g_serial[] = {
    netscreen_Button(kHostText, on_Host, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(kJoinText, on_Join, kText, 7, 0, BUTTON_DISABLED),
    netscreen_Button(kSearchText, on_Search, kText, 7, 0, BUTTON_NORMAL),
    netscreen_Button(22, on_SerialPort, kLeft, 0, 1, BUTTON_NORMAL),
    netscreen_Button(23, on_SerialPort, kRight, 0, 1, BUTTON_NORMAL),
    netscreen_Button(29, on_Nothing, kLabel, 6, 0, BUTTON_DISABLED),
    {},
};
// Indexed by connection type, as are kPanelPictures, kSearchCodes, g_panels and the texts in
// g_selector: online, IPX, TCP/IP, modem, serial. Adding or moving a type means changing them all.
MenuButton* const g_panel_lists[5] = {g_online, g_ipx, g_tcpip, g_modem, g_serial};

OptionRecord g_selector[] = {
    {{56, 13, 16, 14, 15}, 5, 0, nullptr, nullptr, 358, 119, 560, 145, &MenuFonts[MFONT_ERIE12W_]},
    {{12}, 1, 0, nullptr, nullptr, 316, 4, 604, 74, &MenuFonts[MFONT_ERIE21W_]},
    {},
};
OptionRecord g_lobby_choice[] = {
    {{58, 59}, 2, 0, nullptr, nullptr, 358, 157, 560, 183, &MenuFonts[MFONT_ERIE12W_]},
    {},
};
OptionRecord g_port_choice[] = {
    {{30, 31, 32, 33}, 4, 0, nullptr, nullptr, 358, 157, 560, 183, &MenuFonts[MFONT_ERIE12W_]},
    {},
};

// Keeps a stored type outside 0 to 4 from indexing past the panel arrays by treating it as TCP/IP.
uint32_t mplobby_Type() {
    int32_t t = Settings.connection_type;
    return t >= 0 && t <= 4 ? (uint32_t)t : 2;
}

bool mplobby_GuidIsSet() {
    for (uint8_t b : mplobby_selected_guid.bytes)
        if (b) return true;
    return false;
}

void mplobby_SetStatusCode(int32_t code) {
    mplobby_status = code;
    mplobby_status_timer = mplobby_StatusTime(code);
}

void mplobby_DrawNow() {
    if (!MenuTransition.active) netscreen_Present(mplobby_DrawScreen);
}

// Changes the button's own text number, which is also the key button_Find goes by. While a search
// runs the button is number 39 and cannot be found as 90 or 35. The routine is compared too, so
// that no other button with the same number is renamed.
void mplobby_SetSearchLabel(uint32_t from, uint32_t to) {
    for (MenuButton* list : g_panel_lists)
        for (MenuButton* b = list; b->routine; b++)
            if (b->text == from && b->routine == on_Search) b->text = to;
}

void mplobby_ToggleSearch() {
    menu_redraw = 1;
    const uint32_t type = mplobby_Type();
    if (!mplobby_searching) {
        if (type == 0) return;
        // Has to come before the label and the search code are set, because the reset puts the
        // labels back and clears mplobby_searching.
        mplobby_ResetSessions();
        mplobby_SetSearchLabel(type == 3 ? 35u : (uint32_t)kSearchText, 39);
        mplobby_searching = kSearchCodes[type];
        g_refresh_counter = 80;  // the first enumeration at the next update
    } else {
        mplobby_searching = 0;
        mplobby_SetSearchLabel(39, type == 3 ? 35u : (uint32_t)kSearchText);
        net_StopEnumSessions();
    }
}

void mplobby_LoadPanelOptions() {
    if (mplobby_Type() == 1) g_lobby_choice[0].current = 0;
    if (mplobby_Type() == 4)
        for (uint32_t i = 0; i < 4; i++)
            if (kPorts[i] == Settings.serial_port) g_port_choice[0].current = i;
}

// The type is stored first, since mplobby_Type reads it back from Settings to decide whether the
// serial port is to be stored too.
void mplobby_StoreSettings() {
    Settings.connection_type = (int32_t)g_selector[0].current;
    if (mplobby_Type() == 4 && g_port_choice[0].current < 4) Settings.serial_port = kPorts[g_port_choice[0].current];
}

// All panels are disabled before the chosen one is enabled, so that spots of panels that are not
// drawn do not react to the mouse. For the online type, which has no session list, the scroll
// arrows are hidden and their spots switched off.
void mplobby_ShowPanel() {
    for (MenuButton* list : g_panel_lists) netscreen_EnableList(list, false);
    const uint32_t type = mplobby_Type();
    netscreen_EnableList(g_panel_lists[type], true);
    if (g_panels[type]) menu_background = g_panels[type];
    const uint32_t arrows = type == 0 ? BUTTON_HIDDEN : BUTTON_DISABLED;
    button_SetState(g_main, 43, arrows, 0);
    button_SetState(g_main, 44, arrows, 0);
    for (uint32_t text : {43u, 44u})
        if (MenuButton* b = button_Find(text, g_main); b && b->spot) {
            if (type == 0) hotspot_Disable(b->spot);
            else hotspot_Enable(b->spot);
        }
    menu_redraw = 1;
}

NetSession* mplobby_SessionAt(uint32_t index) {
    for (NetSession* s = Net.session_head; s; s = s->next)
        if (s->index == index) return s;
    return nullptr;
}

// The selection is kept as a guid and not as a pointer or a row, because each refresh clears the
// session list. A session found again stays selected wherever it now stands; one that is gone
// gives null.
NetSession* mplobby_Selected() {
    if (!mplobby_GuidIsSet()) return nullptr;
    return net_FindSessionByGuid(&mplobby_selected_guid);
}

void mplobby_LoadArt() {
    blit_CreateShadeTable();
    g_panels[0] = mopt_LoadScreenPicture(kPanelPictures[0]);
    for (uint32_t t = 1; t < 5; t++) {
        uint8_t* p = pcx_LoadImage(kPanelPictures[t]);
        // The drawing copies from the background as a 640-wide frame, so a picture of any other
        // size is not used as one.
        if (p && LoadedImage.width == 640 && LoadedImage.height == 480) {
            pal_RemapImage(p, kMenuFrameBytes);
        } else {
            // Until the panel has its own picture it shares the first one.
            if (p) mem_Free(p);
            p = g_panels[0];
        }
        g_panels[t] = p;
    }
    g_lock = pcx_LoadImage("lock.pcx");
    g_lock_w = g_lock ? LoadedImage.width : 0;
    g_lock_h = g_lock ? LoadedImage.height : 0;
    if (g_lock) pal_RemapImage(g_lock, g_lock_w * g_lock_h);
    g_thumb = pcx_LoadImage("hslider.pcx");
    g_thumb_w = g_thumb ? LoadedImage.width : 0;
    g_thumb_h = g_thumb ? LoadedImage.height : 0;
    // The thumb must leave the track room to move.
    if (g_thumb && g_thumb_h < 100) {
        pal_RemapImage(g_thumb, g_thumb_w * g_thumb_h);
    } else {
        g_thumb = nullptr;
        g_thumb_w = g_thumb_h = 0;
    }
    menu_font = &MenuFonts[MFONT_ERIE15W_];
}

// The spots start disabled; mplobby_DrawSessionList enables those whose row shows a session. If
// the list's text entry is missing, fixed coordinates stand in for its position.
void mplobby_CreateRowSpots() {
    const StringTableEntry* e = StrTab_Entry(kListText, Game.text_table);
    const int32_t x = e ? e->x : 49, y = e ? e->y : 203;
    for (uint32_t i = 0; i < kRows; i++) {
        g_row_spots[i] = menu_AddSpot(x, y + 44 + 17 * (int32_t)i, kRowWidth, 16, 0, 3, on_Row, i, nullptr);
        if (g_row_spots[i]) hotspot_Disable(g_row_spots[i]);
    }
}

// Turns the height of the press into a first row. With 17 sessions and a thumb of 20, a press at
// 300 gives 40 / 80 * 10 = row 5. The press is held on the track first, so the row stays between 0
// and count - 7. mplobby_Scroll(0) then places the thumb and sets the arrows from that row.
void mplobby_OnThumbSpot(HotSpot*, uint32_t) {
    const int32_t count = (int32_t)Net.session_count;
    if (count <= (int32_t)kRows) return;
    const int32_t h = (int32_t)g_thumb_h;
    int32_t y = MenuHotSpots.last_y;
    if (y < kTrackTop) y = kTrackTop;
    if (y > kTrackBottom - h) y = kTrackBottom - h;
    mplobby_top_row = (int32_t)((double)(y - kTrackTop) / (double)(100 - h) * (double)(count - (int32_t)kRows));
    mplobby_Scroll(0);
}

void mplobby_DrawSessionList() {
    const StringTableEntry* e = StrTab_Entry(kListText, Game.text_table);
    const int32_t x = e ? e->x : 49, y = e ? e->y : 203;
    const BitmapFont* small = &MenuFonts[MFONT_SMALL640];
    // The list is drawn on each frame, while the whole background is drawn only on request, so the
    // strip behind the list is restored here. Without this the old status text and names would
    // show through the new ones.
    if (menu_background) {
        blit_SetSource(menu_background, 640);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(x, y + 22, 264, 168, x, y + 22);
    }
    netscreen_DrawText(kListText, &MenuFonts[MFONT_ERIE15W_], Render.named_colors[RENDER_GREY]);
    char line[160];
    netscreen_FitText(mplobby_status_line, small, kRowWidth, line, sizeof line);
    Font_DrawString(line, small, x + 4, y + 25, Render.named_colors[RENDER_RED], 4);
    NetSession* s = Net.session_head;
    for (int32_t skip = 0; s && skip < mplobby_top_row; skip++) s = s->next;
    const NetSession* selected = mplobby_Selected();
    for (uint32_t i = 0; i < kRows; i++) {
        const int32_t ry = y + 44 + 17 * (int32_t)i;
        blit_SetDest(Viewport.frame, 640);
        blit_DrawPanel(x, ry - 3, kRowWidth, 16, s && s == selected ? 20 : 8);
        // The spot follows what the row shows, so an empty row cannot be clicked.
        if (g_row_spots[i]) {
            if (s) hotspot_Enable(g_row_spots[i]);
            else hotspot_Disable(g_row_spots[i]);
        }
        if (!s) continue;
        char name[NET_SESSION_NAME_MAX + 1];
        mplobby_CopyField(s->name, NET_SESSION_NAME_MAX + 1, name, sizeof name);
        netscreen_FitText(name, small, 200, line, sizeof line);
        Font_DrawString(line, small, x + 3, ry, Render.named_colors[s == selected ? RENDER_WHITE : RENDER_CYAN], 0);
        if (s->password_required && g_lock) {
            blit_SetSource(g_lock, (int32_t)g_lock_w);
            blit_SetDest(Viewport.frame, 640);
            blit_CopyTransparent(x + 202, ry - 1, (int32_t)g_lock_w, (int32_t)g_lock_h, 0, 0);
        }
        s = s->next;
    }
    if (g_thumb) {
        blit_SetSource(g_thumb, (int32_t)g_thumb_w);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(283, g_thumb_y, (int32_t)g_thumb_w, (int32_t)g_thumb_h, 0, 0);
    }
}

// The button only moves between disabled and normal here; a hover or pressed state is left alone
// while joining is possible. Online and modem are skipped: online keeps its join button enabled,
// and the modem panel has none.
void mplobby_DrawJoinArea() {
    MenuButton* join = button_Find(kJoinText, g_panel_lists[mplobby_Type()]);
    if (!join || mplobby_Type() == 0 || mplobby_Type() == 3) return;
    const bool can = mplobby_Selected() != nullptr && !mplobby_joining;
    if (!can) join->state = BUTTON_DISABLED;
    else if (join->state == BUTTON_DISABLED) join->state = BUTTON_NORMAL;
    contcamp_DrawAcceptArea(menu_background, 640, join, kJoinText, 75, 76, 7, can ? 0 : -1);
}

// Chooses between three lines: a standing text when nothing goes on, the text of a status code,
// which comes before a search, and the search text with its moving dots. It is also what drives
// the search, by listing the sessions anew at intervals. mplobby_Update does not call it during a
// join, so the joining text stays.
void mplobby_UpdateStatusLine() {
    if (!mplobby_searching && !mplobby_status) {
        Str_Format("%s", mplobby_status_line, sizeof mplobby_status_line, mplobby_Type() ? netscreen_Text(42) : "");
        g_dots = 0;
        return;
    }
    if (mplobby_status) {
        Str_Format("%s", mplobby_status_line, sizeof mplobby_status_line,
                   netscreen_Text(mplobby_StatusText(mplobby_status)));
        if (--mplobby_status_timer < 0) {
            mplobby_status = mplobby_status_timer = 0;
            g_dots = 0;
            mplobby_status_line[0] = 0;
        }
        // A status code ends a running search. The code survives, because the stopping half of
        // mplobby_ToggleSearch does not touch it.
        if (mplobby_searching) mplobby_ToggleSearch();
        return;
    }
    static const char* const kDots[8] = {"", ".", "..", "...", "....", ".....", "......", "......."};
    if (++g_dot_counter >= 22) {
        g_dot_counter = 0;
        // The mask takes 7 back to 0, which matches the eight strings in kDots.
        g_dots = (g_dots + 1) & 7;
        menu_redraw = 1;
    }
    const bool modem = mplobby_searching == 3;
    // A search starts with the counter at 80, so the first update makes it 81 and lists the
    // sessions at once. After that the counter starts from 0, and each further listing comes on
    // the 81st update.
    if (++g_refresh_counter < 81) {
        Str_Format("%s%s", mplobby_status_line, sizeof mplobby_status_line, netscreen_Text(modem ? 47 : 48),
                   kDots[g_dots]);
        return;
    }
    g_refresh_counter = 0;
    // The old list is dropped before the new listing, so that a session that has closed does not
    // linger.
    net_ClearSessions();
    const int32_t r = net_StartEnumSessions();
    if (modem) {
        Str_Format("%s%s", mplobby_status_line, sizeof mplobby_status_line, netscreen_Text(r == 1 ? 47 : 38),
                   kDots[g_dots]);
        // The signed difference copes with a wrap of the tick counter, and the first test keeps an
        // unset deadline from counting as passed. A late answer gives code 4, a failed call code
        // 3.
        const bool late = mplobby_modem_deadline && (int32_t)(SysTimer.tick_count - mplobby_modem_deadline) > 0;
        if (late || r == -1) {
            if (late) mplobby_modem_deadline = 0;
            mplobby_SetStatusCode(late ? 4 : 3);
            Str_Format("%s", mplobby_status_line, sizeof mplobby_status_line,
                       netscreen_Text(mplobby_StatusText(mplobby_status)));
            mplobby_ToggleSearch();
            return;
        }
    } else if (r == -1) {
        mplobby_SetStatusCode(1);
    } else {
        Str_Format("%s%s", mplobby_status_line, sizeof mplobby_status_line, netscreen_Text(48), kDots[g_dots]);
    }
    menu_redraw = 1;
    // Only when the selected session is no longer in the list does the top visible row take its
    // place, so the player's own choice outlives a refresh.
    if (!mplobby_Selected() && Net.session_count > 0) mplobby_SelectRow(0);
    // A peer that calls in is not joined unasked: the player presses join.
}

void mplobby_SetEdit(char* field, uint32_t size, uint32_t button) {
    // Closes the edit in progress first. It clears the field pointer and the saved text, so
    // calling it after the lines below would undo them.
    mplobby_EndTextEntry();
    mplobby_edit_field = field;
    mplobby_edit_size = size;
    netscreen_BeginEdit(field, size);
    for (MenuButton* list : {g_main, g_tcpip, g_modem}) button_SetState(list, button, BUTTON_HOVER, 1);
}

void on_EditName(HotSpot*, uint32_t) { mplobby_SetEdit(Settings.player_name, sizeof Settings.player_name, 17); }
void on_EditAddress(HotSpot*, uint32_t) { mplobby_SetEdit(Settings.tcp_address, sizeof Settings.tcp_address, 24); }
void on_EditPhone(HotSpot*, uint32_t) { mplobby_SetEdit(Settings.phone_number, sizeof Settings.phone_number, 21); }

void on_ConnectionArrow(HotSpot* spot, uint32_t) {
    mplobby_EndTextEntry();
    // The order matters: the serial port is stored while the old type still holds, and the search
    // is stopped before the type changes, because mplobby_ToggleSearch picks the label to restore
    // from the type.
    mplobby_StoreSettings();
    if (mplobby_searching) mplobby_ToggleSearch();
    mplobby_ResetSessions();
    mopt_StepOption(netscreen_ButtonOf(spot), g_selector);
    Settings.connection_type = (int32_t)g_selector[0].current;
    mplobby_ShowPanel();
    mplobby_LoadPanelOptions();
    mplobby_Scroll(0);
}

void on_LobbyChoice(HotSpot* spot, uint32_t) {
    if (mplobby_searching) mplobby_ToggleSearch();
    mplobby_ResetSessions();
    mopt_StepOption(netscreen_ButtonOf(spot), g_lobby_choice);
    Settings.lobby_program = (int32_t)g_lobby_choice[0].current;
}

void on_SerialPort(HotSpot* spot, uint32_t) {
    if (mplobby_searching) mplobby_ToggleSearch();
    mopt_StepOption(netscreen_ButtonOf(spot), g_port_choice);
    mplobby_EndTextEntry();
}

void mplobby_Go(const ModuleRecord* screen) {
    // Once a screen change is under way, further presses are ignored and cannot replace the chosen
    // screen.
    if (menu_leave_now || MenuTransition.active) return;
    mplobby_EndTextEntry();
    ModuleRunner.next = screen;
    menu_leave_now = 1;
}
void on_Host(HotSpot*, uint32_t) { mplobby_Go(&HostModule); }
void on_Squadron(HotSpot*, uint32_t) { mplobby_Go(&SquadronModule); }

// Builds the screen from the bottom up: the anchor and texts first, then pictures, hot spots and
// buttons, and last the state that depends on them. mplobby_ShowPanel needs the spots and pictures
// to exist, and the thumb's track is made only when its picture was loaded.
void mplobby_Enter() {
    std::remove("launch.cfg");
    mplobby_status_line[0] = 0;
    menu_leave_now = 0;
    mplobby_status = mplobby_status_timer = 0;
    g_dots = g_dot_counter = g_refresh_counter = 0;
    // Kept so that mplobby_Leave can put it back; this screen goes on running while its window is
    // inactive.
    g_saved_run_inactive = SysMgr.run_clock_inactive;
    sys_SetRunWhileInactive(1);
    if (Handoff.lobby_window && plat_IsWindow(Handoff.lobby_window)) {
        if (SysMgr.main_window && !plat_IsMinimized(SysMgr.main_window))
            plat_ShowWindow(SysMgr.main_window, SW_MINIMIZE);
        plat_ShowWindow(Handoff.lobby_window, SW_RESTORE);
    }
    menu_music_wanted = 1;
    netscreen_BeginScreen("MPLOBBY_MODULE_ANCHOR", mplobby_DrawScreen);
    GameMode.multiplayer = 1;
    mplobby_LoadArt();
    HotSpot* away = hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    // This spot covers the whole screen, so a press beside the fields ends the typing.
    hotspot_AddHandler(away, HS_LEFT_DOWN, on_Away, 0);
    netscreen_AddList(g_main);
    for (MenuButton* list : g_panel_lists) netscreen_AddList(list);
    mplobby_CreateRowSpots();
    // The thumb's track: a press pages or drags the list.
    if (g_thumb) {
        HotSpot* track = hotspot_Create(&MenuHotSpots, 280, kTrackTop, 280 + 2 * (int32_t)g_thumb_w, kTrackBottom,
                                        nullptr);
        hotspot_AddHandler(track, HS_LEFT_DOWN, mplobby_OnThumbSpot, 0);
    }
    netscreen_Bind(&g_selector[0], g_main, 18, 19);
    netscreen_Bind(&g_lobby_choice[0], g_online, 61, 62);
    netscreen_Bind(&g_port_choice[0], g_serial, 22, 23);
    for (MenuButton* list : {g_ipx, g_tcpip, g_serial}) button_SetState(list, kJoinText, BUTTON_DISABLED, 0);
    mplobby_edit_field = nullptr;
    mplobby_EndTextEntry();
    // Writes the checked type back, so that an invalid stored value does not reach mplobby_Connect
    // or the selector.
    Settings.connection_type = (int32_t)mplobby_Type();
    g_selector[0].current = (uint32_t)Settings.connection_type;
    g_lobby_choice[0].current = Settings.lobby_program ? 1 : 0;
    mplobby_ShowPanel();
    net_CloseSession();
    mplobby_ResetSessions();
    mplobby_LoadPanelOptions();
    menu_SetEnterAction(mplobby_OnJoin);
    menu_SetEscapeAction(mplobby_OnEscape);
    // Must stay after mplobby_ResetSessions, which would clear the code again.
    if (ModuleRunner.game_exit_code == 1) mplobby_SetStatusCode(8);
    // Shown once: coming back from another screen does not show it again.
    ModuleRunner.game_exit_code = 0;
    menu_return_screen = nullptr;
    ModuleRunner.game_module = nullptr;
}

uint32_t mplobby_Update() {
    // While the player is in the lobby the game waits minimised for its hand-back.
    if (SysMgr.main_window && plat_IsMinimized(SysMgr.main_window) && !menu_leave_now && Handoff.lobby_window)
        lobby_WatchHandBack();
    sys_PumpMessages();
    // Runs before menu_HandleKeys, so that while a field is being edited its keys are taken as
    // text, and only what is left over can trigger the Enter and Escape actions.
    if (mplobby_edit_field && mplobby_TextEntryKeys(mplobby_edit_field, mplobby_edit_size)) mplobby_EndTextEntry();
    menu_HandleKeys();
    if (!mplobby_joining) mplobby_UpdateStatusLine();
    // A refresh can shorten the list, so the first row, the thumb and the arrows are brought back
    // into range on each update.
    mplobby_Scroll(0);
    if (menu_leave_now) return 1;
    if (button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
    button_UpdateList(g_main);
    for (MenuButton* list : g_panel_lists) button_UpdateList(list);
    trans_Tick();
    return 0;
}

void mplobby_Draw() { netscreen_Present(mplobby_DrawScreen); }

void mplobby_Leave() {
    sys_SetRunWhileInactive(g_saved_run_inactive);
    // Stored before the search is stopped, as the type decides which label the search button gets
    // back.
    mplobby_StoreSettings();
    if (mplobby_searching) mplobby_ToggleSearch();
    netscreen_Leave();
    // The pictures went with the anchor in netscreen_Leave, so their pointers are cleared and not
    // freed one by one. Several panels may also share the first picture, which must not be freed
    // twice.
    for (uint8_t*& p : g_panels) p = nullptr;
    g_lock = g_thumb = nullptr;
    for (HotSpot*& s : g_row_spots) s = nullptr;
    mplobby_edit_field = nullptr;
}

}  // namespace

const ModuleRecord MpLobbyModule = {mplobby_Enter, mplobby_Update, mplobby_Draw, mplobby_Leave, 0};

void mplobby_ResetSessions() {
    mplobby_searching = 0;
    mplobby_status = mplobby_status_timer = 0;
    mplobby_joining = 0;
    // Renames each stop button to 90, the modem's included; the loop that follows gives the
    // modem's search button its own number, 35.
    mplobby_SetSearchLabel(39, kSearchText);
    for (MenuButton* b = g_modem; b->routine; b++)
        if (b->routine == on_Search) b->text = 35;
    net_StopEnumSessions();
    net_ClearSessions();
    mplobby_top_row = 0;
    mplobby_selected_guid = NetGuid{};
    menu_redraw = 1;
}

// Closes whatever edit is open and may be called when there is none, as most handlers do before
// acting. It is also where the player's name is checked: one that pilot_NameIsVisible turns down
// is replaced by menu text 37, so nobody joins without a readable name.
void mplobby_EndTextEntry() {
    for (MenuButton* list : {g_main, g_tcpip, g_modem})
        for (uint32_t text : {17u, 24u, 21u}) button_SetState(list, text, BUTTON_NORMAL, 0);
    std::memset(mplobby_edit_saved, 0, sizeof mplobby_edit_saved);
    mplobby_edit_field = nullptr;
    mplobby_edit_size = 0;
    char name[sizeof Settings.player_name];
    mplobby_CopyField(Settings.player_name, sizeof Settings.player_name, name, sizeof name);
    if (!mplobby_NameIsVisible(name)) {
        std::memset(Settings.player_name, 0, sizeof Settings.player_name);
        mplobby_CopyField(netscreen_Text(37), 64, Settings.player_name, sizeof Settings.player_name);
    }
    menu_redraw = 1;
}

// The old selection is dropped first, so choosing an empty row leaves nothing selected. The lookup
// goes by the session's index while the drawing counts along the list, so the two agree only as
// long as the indexes run 0, 1, 2 in list order.
void mplobby_SelectRow(uint32_t row) {
    mplobby_selected_guid = NetGuid{};
    if (row >= kRows) return;
    if (NetSession* s = mplobby_SessionAt((uint32_t)mplobby_top_row + row)) mplobby_selected_guid = s->instance;
    menu_redraw = 1;
}

// Moves the first row by delta, or with 0 just brings it into range and updates the thumb and
// arrows. With 17 sessions the last first row is 10; at row 5 a thumb of 20 stands at 5 / 10 * 80
// + 260 = 340 - 40 = 300. That is the reverse of mplobby_OnThumbSpot.
void mplobby_Scroll(int32_t delta) {
    const int32_t count = (int32_t)Net.session_count;
    const int32_t last = count > (int32_t)kRows ? count - (int32_t)kRows : 0;
    mplobby_top_row += delta;
    if (mplobby_top_row > last) mplobby_top_row = last;
    if (mplobby_top_row < 0) mplobby_top_row = 0;
    const int32_t h = (int32_t)g_thumb_h;
    g_thumb_y = last >= 1 ? (int32_t)((double)mplobby_top_row / (double)last * (double)(100 - h)) + kTrackTop
                          : kTrackTop;
    if (g_thumb_y > kTrackBottom - h) g_thumb_y = kTrackBottom - h;
    if (g_thumb_y < kTrackTop) g_thumb_y = kTrackTop;
    // The update calls this with 0 each time, so a redraw is asked for only on a real step.
    if (delta) menu_redraw = 1;
    for (uint32_t text : {43u, 44u}) {
        MenuButton* b = button_Find(text, g_main);
        // A hidden arrow belongs to the online panel, and a pressed one is in use; neither may be
        // overwritten.
        if (!b || b->state == BUTTON_HIDDEN || b->state == BUTTON_PRESSED) continue;
        const bool can = count > (int32_t)kRows && (text == 43 ? mplobby_top_row > 0 : mplobby_top_row < last);
        if (!can) b->state = BUTTON_DISABLED;
        else if (b->state == BUTTON_DISABLED) b->state = BUTTON_NORMAL;
    }
}

int32_t mplobby_ThumbY() { return g_thumb_y; }
uint32_t mplobby_ArrowState(uint32_t text) {
    const MenuButton* b = button_Find(text, g_main);
    return b ? b->state : BUTTON_HIDDEN;
}
uint32_t mplobby_LobbyChoice() { return g_lobby_choice[0].current; }

void mplobby_OnSearch() {
    if (menu_leave_now) return;
    menu_redraw = 1;
    mplobby_EndTextEntry();
    mplobby_status = 0;
    const bool starting = !mplobby_searching;
    mplobby_ToggleSearch();
    // The link is opened after the search is switched on, because starting resets the status and
    // would wipe the code of a failed attempt. On failure the second toggle stops the search and
    // leaves the code on view.
    if (starting && mplobby_searching && !mplobby_Connect()) mplobby_ToggleSearch();
}

// Online hands over to update_HandOff. For the other types a session must be selected; one with a
// password goes to the password screen without joining here. Otherwise the join blocks until it
// ends, and then either a status code is shown or the game is started.
void mplobby_OnJoin() {
    if (menu_leave_now || mplobby_joining || MenuTransition.active) return;
    if (mplobby_Type() == 0) {
        mplobby_EndTextEntry();
        mplobby_StoreSettings();
        update_HandOff();
        return;
    }
    menu_redraw = 1;
    mplobby_EndTextEntry();
    NetSession* session = mplobby_Selected();
    if (!session) return;
    if (session->password_required) {
        ModuleRunner.game_module = &ClientModule;
        ModuleRunner.return_to = &MpLobbyModule;
        menu_return_screen = &MpLobbyModule;
        password_next_screen = &LoadingModule;
        ModuleRunner.next = &PasswordModule;
        menu_leave_now = 1;
        return;
    }
    // mplobby_JoinSession pumps messages, so another press can arrive while it waits; this flag
    // turns it away. It stays set after a successful join and is cleared by the reset when the
    // screen is entered again.
    mplobby_joining = 1;
    Str_Format("%s", mplobby_status_line, sizeof mplobby_status_line, netscreen_Text(54));
    // Drawn at once, because the join below blocks and no ordinary frame would show the text in
    // time.
    mplobby_DrawNow();
    const bool modem = mplobby_searching == 3;
    int32_t code = mplobby_JoinSession(session, modem ? MPLOBBY_MODEM_JOIN_TICKS : MPLOBBY_JOIN_TICKS);
    if (code == 1 && modem) code = 3;
    // The player is created only after the session has been joined. A failed join keeps its own
    // code.
    if (code == 0) code = mplobby_CreateOwnPlayer(50);
    mplobby_TraceJoin(code);
    if (code) {
        mplobby_SetStatusCode(code);
        mplobby_joining = 0;
        return;
    }
    mplobby_StartGame(&ClientModule, &MpLobbyModule);
    Str_Format("%s", mplobby_status_line, sizeof mplobby_status_line, netscreen_Text(55));
}

void mplobby_TraceJoin(int32_t code) {
    // The trace tells how each join ended (never with what was typed).
    Trace_Open();
    Trace_Event(0, "join", code, 0, 0);
}

// Only records what comes next: the loading screen, the game module behind it and the screen to
// return to. The change itself happens when the next update sees menu_leave_now.
void mplobby_StartGame(const ModuleRecord* game, const ModuleRecord* back) {
    Trace_Open();
    password_next_screen = &LoadingModule;
    ModuleRunner.game_module = game;
    ModuleRunner.return_to = back;
    menu_return_screen = back;
    ModuleRunner.next = &LoadingModule;
    menu_leave_now = 1;
}

void mplobby_OnEscape() {
    if (menu_leave_now) return;
    lobby_CloseWindow();
    mplobby_EndTextEntry();
    ModuleRunner.next = &MainMenuModule;
    std::remove("$$TMPEXE.$$");
    menu_leave_now = 1;
}

void mplobby_DrawScreen() {
    if (!Viewport.frame) return;
    // The full background is drawn only after a request and the flag is cleared at once, so a
    // handler that changes something outside the session list must set menu_redraw or the old
    // image stays.
    if (menu_redraw) {
        menu_DrawBackground();
        menu_redraw = 0;
    }
    const uint32_t type = mplobby_Type();
    menu_DrawButtons(g_main);
    menu_DrawButtons(g_panel_lists[type]);
    const StringTableEntry* name = StrTab_Entry(kNameText, Game.text_table);
    if (name)
        mplobby_DrawTextField(Settings.player_name, sizeof Settings.player_name,
                              mplobby_edit_field == Settings.player_name, name->x, name->y, kFieldWidth);
    if (type == 2 || type == 3) {
        const bool tcp = type == 2;
        const StringTableEntry* f = StrTab_Entry(tcp ? kAddressText : kPhoneText, Game.text_table);
        char* field = tcp ? Settings.tcp_address : Settings.phone_number;
        if (f) mplobby_DrawTextField(field, 32, mplobby_edit_field == field, f->x, f->y, kFieldWidth);
    }
    if (type != 0) mplobby_DrawSessionList();
    mplobby_DrawJoinArea();
    mopt_DrawOptionLabels(g_selector);
    if (type == 0) mopt_DrawOptionLabels(g_lobby_choice);
    if (type == 4) mopt_DrawOptionLabels(g_port_choice);
}
