// The transfer layer: files come from the FTP server, or, when
// "UPDATE.WIZ" names a DRIVE, by plain copies from a folder; the rest of
// the wizard does not know which. Failures are shown with WizMessage.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

// Shared between the wizard's threads: each field is written by one side
// and read by the other.
struct TransferState {
    std::atomic<bool> finished;         // the current transfer has ended
    std::atomic<int32_t> result;        // 1 success, 2 failure
    std::atomic<uint32_t> current_done; // bytes of the current file received
    std::atomic<uint64_t> finished_bytes;  // bytes of the files finished
    std::atomic<uint64_t> current_size;    // size of the current file
    std::atomic<uint64_t> total;           // bytes to fetch
    std::atomic<bool> cancelled;
    std::atomic<bool> error;
    std::atomic<bool> abort;
    // Settings of the run, made before the first call.
    bool drive_mode;       // DRIVE named: copies from drive_dir
    bool local;            // /LOCAL: nothing is fetched
    bool log;              // /LOG
    char drive_dir[260];   // the folder the copies come from
    PlatHandle window;     // the wizard's main window (socket and transfer notices)
};
extern TransferState Transfer;

// Clears the shared state and the settings.
void Transfer_Reset();

// Drive mode: 1. FTP mode: starts the FTP client; 0 (message shown) on failure.
int FileInit(PlatHandle window);
void FileExit();
// server is a host name or dotted address, optionally with ":port".
int FileConnect(PlatHandle window, const char* server);
void FileDisconnect();
// FTP mode: CWD. Drive mode: the copies come from directory from now on.
int FileChangeDir(PlatHandle window, const char* directory);
// Fetches remote into local, which must then have exactly size bytes.
// Returns the bytes fetched (an empty file is a success), -1 on failure.
int64_t FileGet(PlatHandle window, const char* remote, const char* local, uint32_t size);
// The same for a file of unknown size up to max bytes (the update list,
// the manifest and its signature); a longer one fails.
int64_t FileGetUpTo(PlatHandle window, const char* remote, const char* local, uint32_t max);
// 0 once the transfer has finished or the run was cancelled; else waits a
// little, refreshes the progress and returns 1.
int FilePump();
// Modification time of a local file in seconds since 1970, 0 when absent.
uint32_t FileTime(const char* name);
// The handler of WIZ_TRANSFER on the main window.
void File_OnTransfer(uint32_t wParam, int32_t lParam);
// Stops a transfer that is open (closing its data connection).
void File_StopTransfer();
