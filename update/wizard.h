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
