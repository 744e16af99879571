// Going online: the game runs the update wizard and waits for it, then
// starts the lobby (the lobby browser or the web browser), waits minimised
// for the lobby's hand-back and goes on to the launch screen, which joins
// the chosen server.
//
// The hand-back is either "launch.cfg" (free to open for exclusive use) or
// the title of the lobby window we started:
//   skyfabric=GYRFINSQDN210 hexmkey="127.000.000.001" <game>
// A title of any other window, or one whose address is not four dotted
// groups of three digits (each at most 255), is never taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr const char* LOBBY_WINDOW_MARKER = "skyfabric=GYRFINSQDN210";
constexpr const char* LOBBY_KEY_MARKER = "hexmkey=";
constexpr const char* LOBBY_LAUNCH_FILE = "launch.cfg";
constexpr const char* LOBBY_OUTPUT_FILE = "$$TMPEXE.$$";
constexpr const char* UPDATE_WINDOW_MARKER = "Update Wizard";
constexpr uint32_t LOBBY_PATH_SIZE = 1024;
constexpr uint32_t LOBBY_TITLE_SIZE = 256;
constexpr uint32_t LOBBY_ADDRESS_SIZE = 16;  // "255.255.255.255" and its end

// Texts of the menu table shown when the lobby cannot be had.
constexpr int32_t TEXT_NO_LOBBY_PROGRAM = 92;
constexpr int32_t TEXT_NO_WEB_BROWSER = 99;
// Texts of the boxes shown when a companion program fails the game.
constexpr int32_t TEXT_NO_UPDATE_WIZARD = 490;  // could not be started: on to the lobby
constexpr int32_t TEXT_WIZARD_STOPPED = 491;    // ended without its report: on to the lobby
constexpr int32_t TEXT_WIZARD_HUNG = 492;       // does not finish: the game stays
constexpr int32_t TEXT_LOBBY_STOPPED = 493;     // ended before a hand-back, not by its own close

enum HandoffResult : uint32_t {
    HANDOFF_LAUNCH = 0,   // the hand-back came: next screen LAUNCH
    HANDOFF_BACK = 1,     // the lobby went (or the game was restored) without one
    HANDOFF_FAILED = 2,   // no lobby could be started: a message was shown
    HANDOFF_ABORTED = 3,  // the game is ending
};

struct HandoffState {
    uint32_t update_running;        // cleared by the wizard's finishing message
    PlatHandle lobby_window;        // the lobby's main window, 0 none
    uint32_t lobby_handback_taken;  // this hand-back already led to LAUNCH
    char lobby_program_path[LOBBY_PATH_SIZE];
    char address[LOBBY_ADDRESS_SIZE];  // the checked address of the title hand-back
    PlatChild wizard;                  // the started programs
    PlatChild lobby;
    int32_t lobby_pid;                 // stays after the lobby ends
    uint32_t wizard_window_seen;
    // Settings of the game folder: where the companion programs lie ("":
    // beside the game), the emulated system registry's file ("": the
    // user's configuration folder), and how long a wizard that shows no
    // window is waited for.
    std::string program_dir;
    std::string registry_file;
    uint32_t wizard_show_limit_ms;
    // How long a wizard that shows its window is waited for at most.
    uint32_t wizard_run_limit_ms;
};
extern HandoffState Handoff;

// Forgets everything (the started programs are left running).
void handoff_Reset();

// The online branch of joining: the update wizard, then the lobby.
HandoffResult update_HandOff();
// The wizard's finishing message: WM_USER whose lParam is our window.
int32_t update_OnUserMessage(uint32_t wParam, uint32_t lParam, int32_t* result);

// Starts the lobby (window 0) or keeps waiting for the known lobby window,
// and sets up the launch screen when the hand-back is there.
HandoffResult lobby_HandOff(PlatHandle window);
// Whether the hand-back is there; remembers the lobby window on the way.
uint32_t lobby_HandBackPresent();
// The lobby screen's watch while the game is minimised: starts LAUNCH once
// per hand-back, and restores the game when the lobby window goes.
HandoffResult lobby_WatchHandBack();
// Leaving the connection screen backwards: closes the lobby window.
void lobby_CloseWindow();

// The argument vector for the player's online choice (0 web browser, 1
// lobby program); false when no lobby program is known.
bool lobby_BuildCommand(uint32_t choice, std::vector<std::string>* argv);
// "ExecPath" of the first lobby subkey of the emulated registry, into
// Handoff.lobby_program_path; false when missing, empty or too long.
bool reg_FindLobbyExecPath();
// The server address of a lobby title ("127.0.0.1" from
// hexmkey="127.000.000.001"); false, with address emptied, for a title
// without both markers or with an address of any other form.
bool lobby_ReadTitle(const char* title, char* address, size_t capacity);
