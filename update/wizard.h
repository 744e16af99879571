// What the update wizard's window and its transfer layer share: the
// private window messages and the two calls the transfer layer makes back
// into the wizard while it works.
#pragma once

#include <cstdint>

// Posted to the wizard's main window.
enum : uint32_t {
    WIZ_START = 0x401,      // start (posted by window creation)
    WIZ_INFO_DONE = 0x402,  // the information thread has finished
    WIZ_FINISH = 0x40B,     // end the program
    WIZ_TRANSFER = 3024,    // wParam 1: finished, lParam low word 1 success / 2 failure;
                            // wParam 2: bytes of the current file so far in lParam
    WIZ_SOCKET = 3025,      // a socket notice of the FTP data connection
};

// Posted to the progress dialog.
enum : uint32_t {
    DLG_CONNECT = 1027,
    DLG_DOWNLOAD = 1028,
    DLG_CLEANUP = 1029,
    DLG_DONE = 1030,
    DLG_PACKONLY = 1031,
};

// Every dialog and message box of the wizard carries this caption.
constexpr const char* WIZ_TITLE = "Hexmarrow Update Wizard v1.0.04";

// Shows text in a message box captioned with the wizard's title, on top of
// other windows, and sets the run's error flag (Transfer.error). Callable
// from the worker threads.
void WizMessage(const char* text);
// Refreshes the progress display from the transfer counters. The transfer
// layer calls it while it waits for a file and after each copy from a
// drive; at most one refresh a second does any work.
void WizProgress();

// ---------------------------------------------------------------------------
// The application: the program `update` (update/main.cpp runs Wiz_Main).

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

constexpr const char* WIZ_CLASS = "UpdateWizard";
constexpr const char* WIZ_DEFAULT_PRODUCT = "your Hexmarrow product";
constexpr const char* WIZ_SELF_UPDATER = "swapgate.exe";

// Exit codes of the program.
enum : int32_t { WIZ_EXIT_DONE = 0, WIZ_EXIT_CANCELLED = 1, WIZ_EXIT_ERROR = 2, WIZ_EXIT_SELF_UPDATE = 3 };

// The options of a command line.
struct WizOptions {
    bool qa, force, check, run, log, local, pack, compress;
    int64_t game;  // the game's main window, -1 when none
};
// Reads the options from the whole command line (upper-cased, searched
// for the option words; the leading decimal number is the game's window;
// an empty line means no game and a check).
WizOptions Wiz_ParseCommandLine(const char* line);

// The progress counters of the downloads, kept by WizProgress.
struct WizProgressState {
    std::mutex lock;
    bool started;            // the first call has recorded its time
    uint32_t start_time;     // seconds, when the downloads began
    uint32_t last_time;      // seconds, at the last refresh
    uint64_t last_bytes;     // bytes done overall at the last refresh
    uint64_t done;           // bytes done overall
    uint32_t elapsed;        // seconds summed over the refreshes
    double average;          // bytes per second over the whole download
    uint32_t file_percent, all_percent;
    uint64_t remaining_seconds;
};

struct WizardState {
    WizOptions opt;
    std::string command_line;  // as given, for the self-update program
    std::atomic<bool> declined, self_update, game_minimised, dialogs_shown, run_at_end, downloading;
    std::atomic<bool> finishing;
    char product[129];
    char exe[129];
    char dst[129];
    char tool[129];
    char source[129];
    bool have_schedule;      // "update.inf" held a time
    uint32_t schedule;       // the time it held
    uint32_t next_due;       // written at exit
    bool checked;            // a check went ahead (next_due is set)
    int32_t exit_code;
    PlatHandle main;
    std::atomic<PlatHandle> dialog;    // the dialog in front
    std::atomic<PlatHandle> contact;   // the contacting dialog
    std::atomic<PlatHandle> progress;  // the progress dialog
    std::thread info, work;
    bool connect_done, download_done, cleanup_done, done_done, pack_done;
    WizProgressState prog;
};
extern WizardState Wiz;

// Runs the program on a started platform: the hidden main window, the
// dialogs and the threads, until the end. Returns the exit code.
int32_t Wiz_Main(const char* command_line);
// Clears the application state (the threads must have been joined).
void Wiz_Reset();
// The refresh of WizProgress with the clock given (seconds): the tests
// call it with their own times.
void wiz_ProgressAt(uint32_t now);
// The dialogs (update/wizard_dialogs.cpp).
bool wiz_ShowAgreement();           // true when accepted
bool wiz_ShowWelcome();             // true for Next
PlatHandle wiz_OpenContacting();
PlatHandle wiz_OpenProgress();
// Sets a text of the progress dialog (any thread).
void wiz_ProgressText(uint32_t id, const char* text);
// Sets a progress bar of the progress dialog (any thread).
void wiz_ProgressBar(uint32_t id, int32_t pos);
// Plays (clip 107, 108 or 109) or stops (0) an animation of a dialog.
void wiz_Animate(PlatHandle dlg, uint32_t control, uint32_t clip);
// Steps of the application that the dialogs call back.
void wiz_OnProgressMessage(PlatHandle dlg, uint32_t message);
void wiz_CancelContacting();
bool wiz_AskCancel();
