// The multiplayer screens: the connection screen, the host screen, the
// launch screen and the session password screen. Routines they share, and
// those the tests reach.
#pragma once

#include <cstdint>

#include "engine/net/net.h"
#include "engine/system/module.h"
#include "frontend/menukit.h"
#include "frontend/options.h"

// ---- the screens

extern const ModuleRecord MpLobbyModule;
extern const ModuleRecord HostModule;
extern const ModuleRecord PasswordModule;
extern const ModuleRecord SquadronModule;
// (The launch screen is LaunchModule, the first screen with /LAUNCH.)

// What the screens share: a button of a list; a text cut from its end to
// fit a width; a menu text (empty when missing) and one drawn at its place;
// a text field (while typed: its end and the typing mark); the screens'
// draw, entry and leave.
MenuButton netscreen_Button(uint32_t text, HotSpotRoutine routine, uint32_t kind, uint32_t placement,
                            uint32_t repeat, uint32_t state);
void netscreen_FitText(const char* text, const BitmapFont* font, int32_t width, char* out, uint32_t capacity);
const char* netscreen_Text(uint32_t number);
void netscreen_DrawText(uint32_t number, const BitmapFont* font, uint8_t colour);
void mplobby_DrawTextField(const char* text, uint32_t field_size, int editing, int32_t x, int32_t y,
                           int32_t width);
void netscreen_Present(void (*draw)());
void netscreen_BeginScreen(const char* anchor, void (*draw)());
void netscreen_Leave();
void netscreen_AddList(MenuButton* list);
void netscreen_EnableList(MenuButton* list, bool on);
void netscreen_Bind(OptionRecord* record, MenuButton* list, uint32_t back, uint32_t forward);
MenuButton* netscreen_ButtonOf(HotSpot* spot);

// The text being typed: the field as it was when typing began, kept for
// Escape. netscreen_BeginEdit keeps it.
extern char mplobby_edit_saved[128];
void netscreen_BeginEdit(const char* field, uint32_t size);
// Takes the queued keys for a field of size bytes: printable characters
// appended while they fit, Backspace or Delete removes the last, Escape
// puts the saved text back, Return ends. 1 when the typing ended.
int mplobby_TextEntryKeys(char* field, uint32_t size);

// ---- the connection screen

// Where a joined game goes (the loading screen) after the password screen.
extern const ModuleRecord* password_next_screen;
extern char mplobby_status_line[128];
extern uint32_t mplobby_searching;  // 0, or 1 TCP/IP, 2 IPX, 3 modem, 4 serial
extern uint32_t mplobby_joining;
extern int32_t mplobby_top_row;
extern NetGuid mplobby_selected_guid;  // all zero: none
extern char* mplobby_edit_field;       // the field being typed, or null

void mplobby_ResetSessions();
// Ends typing; a player name that shows nothing becomes the default one.
void mplobby_EndTextEntry();
void mplobby_SelectRow(uint32_t row);
// Moves the list by delta rows within its ends and sets the arrows and thumb.
void mplobby_Scroll(int32_t delta);
int32_t mplobby_ThumbY();
uint32_t mplobby_ArrowState(uint32_t text);
uint32_t mplobby_LobbyChoice();
void mplobby_OnSearch();
void mplobby_OnJoin();
void mplobby_OnEscape();
void mplobby_DrawScreen();
// Makes a network game the next thing: the loading screen, then the game
// module; when it ends the runner comes back to the screen given.
void mplobby_StartGame(const ModuleRecord* game, const ModuleRecord* back);
// Writes how a join ended (0 joined, else its status code) to the trace.
void mplobby_TraceJoin(int32_t code);
// Selects a network driver and starts it.
void mplobby_SelectDriver(uint32_t driver);

// ---- text entry (every text field of the menus)

// Appends a printable character when the field (size bytes with its
// terminator) still has room; 1 when it was appended.
int text_AppendChar(char c, char* field, uint32_t size);
// 1 when the text shows something: a character above '!' that is not part
// of a "~" colour code.
int mplobby_NameIsVisible(const char* text);
// The text number of a connection screen status code, and how many updates
// it stays up.
uint32_t mplobby_StatusText(int32_t code);
int32_t mplobby_StatusTime(int32_t code);

// ---- launch screen: where to connect

// The scrambling of a lobby title's address is undone with this base.
constexpr uint8_t LAUNCH_SCRAMBLE_BASE = 0xC0;
constexpr uint32_t LAUNCH_ADDRESS_SIZE = 32;
// The marker of the lobby window's title; the address follows it in quotes.
constexpr const char* LAUNCH_TITLE_MARKER = "hexmkey=\"";

struct LaunchTarget {
    uint32_t server;  // host a dedicated server
    uint32_t client;
    char address[LAUNCH_ADDRESS_SIZE];  // a dotted address, or empty
};

enum : int32_t { LAUNCH_NOTHING = 0, LAUNCH_JOIN = 1, LAUNCH_SERVE = 2 };

// 1 when the text is a dotted address: four groups of one to three digits,
// each at most 255.
int launch_ValidAddress(const char* text);
// Drops the leading zeros of each group of a dotted address; a group of
// zeros keeps one.
void launch_StripZeros(char* address);
// The address a lobby window's title carries: the fifteen characters in
// quotes after the marker, scrambled or not. 1 with a valid address in out
// (zeros stripped), else 0 and out empty.
int launch_AddressFromTitle(const char* title, char* out, uint32_t capacity);
// Reads "launch.cfg" (from disk), or failing that the title of the lobby
// window this program started (null when there is none). Anything damaged
// leaves the target empty. Returns LAUNCH_NOTHING, LAUNCH_JOIN or LAUNCH_SERVE.
int32_t launch_ReadTarget(const char* lobby_title, LaunchTarget* target);
enum : uint32_t { LAUNCH_STEP_TICKS = 1600 };
// The launch screen's last step: makes the own player, then waits for the
// server's id until it comes or ticks pass. 0 done, else a status code:
// 5 the player was not made, 4 time-out.
int32_t launch_CreateOwnPlayer(uint32_t ticks);
// The text number of a launch step's error code.
uint32_t launch_ErrorText(int32_t code);
// Hosts the dedicated server a launch file asked for, from the host
// settings: 0 started, else the number of the text saying why not.
uint32_t launch_HostDedicated();
// The screen: a status row's text ("" while hidden), the running step
// (0 none), and its buttons.
const char* launch_RowText(uint32_t row);
uint32_t launch_Step();
void launch_OnBack();
void launch_OnRetry();
void launch_DrawScreen();

// ---- connecting (the connection screen and the host screen)

// The last failure of the connection screen: a status code and the updates
// it stays up.
extern int32_t mplobby_status;
extern int32_t mplobby_status_timer;
extern uint32_t mplobby_modem_deadline;
// Connects by Settings.connection_type: 1 connected; 0 failed, the status set.
int mplobby_Connect();
// The player data word sent with the own player: the preferred team.
void mplobby_FillPlayerData(uint32_t* word);
// Copies a settings text field into dest, cut to the field and terminated.
void mplobby_CopyField(const char* field, uint32_t field_size, char* dest, uint32_t capacity);

// ---- host screen

enum : uint32_t { HOST_STEPPERS = 9 };
// The numeric settings of the host screen, deathmatch first.
struct HostStepper {
    int32_t* value;
    int32_t low, high;
    uint32_t game_type;
};
// Fills the table of steppers (pointing into Settings).
void host_Steppers(HostStepper out[HOST_STEPPERS]);
// Moves a stepper by delta within its limits; returns the new value.
int32_t host_Step(const HostStepper& stepper, int32_t delta);
// 1 when the decrease (delta < 0) or increase button of a stepper can be pressed.
int host_StepEnabled(const HostStepper& stepper, int32_t delta);
// Brings every host setting within its limits.
void host_ClampSettings();
// 1 when the session name can be hosted.
int host_NameValid();
// The level of the active game type's region and time of day.
void host_SelectLevel();
// Hosts a session from the host settings: 0 started (the game module and
// the next screen set), else the number of the text saying why not. Every
// failure after the session was made closes it again.
uint32_t host_Start();
// The screen: its status line, the settings into and out of its records,
// the steppers' arrows by their limits, and its actions.
extern char host_status_line[128];
void host_StoreSettings();
void host_SetStepperStates();
uint32_t host_ButtonState(uint32_t text);
void host_EndTextEntry();
void host_OnBack();
void host_OnStart();
void host_DrawScreen();

// ---- joining (the connection, password and launch screens)

enum : uint32_t { MPLOBBY_JOIN_TICKS = 2000, MPLOBBY_MODEM_JOIN_TICKS = 8000, PASSWORD_JOIN_TICKS = 1200 };
struct NetSession;
// Joins a listed session within ticks, sending Settings.join_password only to
// a session that asks for one. 0 joined, else a status code: 1 error,
// 2 wrong password, 4 time-out, 6 the session takes no new players.
int32_t mplobby_JoinSession(const NetSession* session, uint32_t ticks);
// Makes the own player of a joined session and waits up to seconds for the
// server's id. 0 done (the client game flags set), else a status code:
// 5 the player was not made, 7 no server, 4 time-out.
int32_t mplobby_CreateOwnPlayer(uint32_t seconds);
// Sets the client game flags and makes the own player: 0 or status code 5.
int32_t mplobby_MakeOwnPlayer();

// ---- squadron screen (the table is in squadron.h)

void squadron_EndTextEntry();
void squadron_OnDone();
uint32_t squadron_Team();
void squadron_DrawScreen();

// ---- password screen

// Types a character into the join password (kept in capitals).
void password_TypeChar(char c);
// 1 when the accept button can be pressed: a password was typed.
int password_CanAccept();
// The accept of a password asked for by the connection screen: joins the
// session with the typed password, makes the own player and waits for the
// server. 0 joined, else the number of the text saying why not.
uint32_t password_Join(const NetSession* session);
// The screen: set when the player cancelled a password the launch screen
// asked for; the session's name; the accept button's state; its actions.
extern uint32_t password_cancelled;
extern char password_session_name[128];
uint32_t password_AcceptState();
void password_OnAccept();
void password_OnCancel();
void password_DrawScreen();
