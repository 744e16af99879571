// The transfer layer over the FTP client or plain copies from a folder.
#include "update/xfer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "update/ftp.h"
#include "update/update_local.h"
#include "update/wizard.h"

TransferState Transfer;

namespace {

// The worker waits here for the main thread's transfer notice.
std::mutex g_wait;
std::condition_variable g_notice;

constexpr uint32_t kPumpWaitMs = 250;  // the display is refreshed at least this often

void message_file(const char* remote, int code) {
    char text[512], line[600];
    std::snprintf(text, sizeof text, "ERROR: File (%s) could not be found or opened.", remote);
    if (code) std::snprintf(line, sizeof line, "%s (%d)", text, code);
    else std::snprintf(line, sizeof line, "%s", text);
    WizMessage(line);
}

// The bytes of the file just done join the finished files.
void file_done() {
    // Moves the count from the current file to the finished ones: 1000 finished and 500 current
    // become 1500 and 0.
    Transfer.finished_bytes += Transfer.current_done.load();
    Transfer.current_done = 0;
}

// A negative size means the file could not be read and never fits. With limit, size is a maximum,
// so 99 bytes fit 100; without it they do not.
bool size_fits(int64_t got, uint32_t size, bool limit) { return got >= 0 && (limit ? got <= size : got == size); }

int64_t drive_get(const char* remote, const char* local, uint32_t size, bool limit) {
    std::string from = std::string(Transfer.drive_dir) + "/" + remote;
    int e = upd_Copy(from.c_str(), local);
    int64_t got = e ? -1 : upd_FileSize(local);
    if (e || got < 0) {
        message_file(remote, e ? e : UPD_ENOENT);
        upd_Delete(local);
        return -1;
    }
    if (!size_fits(got, size, limit)) {
        char text[512];
        std::snprintf(text, sizeof text, "ERROR: File (%s) has %lld bytes, not %u.", remote, (long long)got, size);
        WizMessage(text);
        upd_Delete(local);
        return -1;
    }
    Transfer.current_done = (uint32_t)got;
    file_done();
    return got;
}

int64_t ftp_get(PlatHandle window, const char* remote, const char* local, uint32_t size, bool limit) {
    Transfer.finished = false;
    Transfer.result = 0;
    Transfer.current_done = 0;
    int32_t r = FtpGet(window, remote, local, size, limit);
    if (r != FTP_OK) {
        // A negative result sets abort for the whole run; a positive one fails this file alone.
        if (r < 0) Transfer.abort = true;
        if (!Transfer.cancelled) WizMessage(FtpLastError());
        upd_Delete(local);
        file_done();
        return -1;
    }
    while (FilePump()) {
    }
    if (Transfer.cancelled) {
        FtpStopTransfer();
        upd_Delete(local);
        file_done();
        return -1;
    }
    bool data_ok = Transfer.result == 1;
    char data_error[512];
    // Copied now because finishing the transfer below may replace the last error, and a data
    // failure should be reported with its own text.
    std::snprintf(data_error, sizeof data_error, "%s", FtpLastError());
    // The final reply is read in either case, so the next command gets its own.
    r = FtpFinishTransfer();
    if (!data_ok || r != FTP_OK) {
        if (r < 0) Transfer.abort = true;
        WizMessage(data_ok ? FtpLastError() : data_error);
        upd_Delete(local);
        file_done();
        return -1;
    }
    int64_t got = upd_FileSize(local);
    if (!size_fits(got, size, limit)) {
        message_file(remote, 0);
        upd_Delete(local);
        file_done();
        return -1;
    }
    // Set to the size on disk so that the last refresh shows the complete file before file_done
    // moves the count.
    Transfer.current_done = (uint32_t)got;
    WizProgress();
    file_done();
    return got;
}

}  // namespace

void Transfer_Reset() {
    Transfer.finished = false;
    Transfer.result = 0;
    Transfer.current_done = 0;
    Transfer.finished_bytes = 0;
    Transfer.current_size = 0;
    Transfer.total = 0;
    Transfer.cancelled = false;
    Transfer.error = false;
    Transfer.abort = false;
    Transfer.drive_mode = false;
    Transfer.local = false;
    Transfer.log = false;
    Transfer.drive_dir[0] = 0;
    Transfer.window = 0;
}

int FileInit(PlatHandle window) {
    Transfer.window = window;
    if (Transfer.drive_mode) return 1;
    if (FtpInit(Transfer.log) != FTP_OK) {
        WizMessage(FtpLastError());
        return 0;
    }
    return 1;
}

void FileExit() {
    if (!Transfer.drive_mode) FtpShutdown();
}

int FileConnect(PlatHandle window, const char* server) {
    if (Transfer.drive_mode) return 1;
    if (FtpConnect(window, server, "anonymous", FTP_PASSWORD) != FTP_OK) {
        WizMessage(FtpLastError());
        return 0;
    }
    return 1;
}

void FileDisconnect() {
    if (!Transfer.drive_mode) FtpDisconnect();
}

int FileChangeDir(PlatHandle window, const char* directory) {
    if (Transfer.drive_mode) {
        // The drive's folder is the directory itself, "/" between parts.
        std::snprintf(Transfer.drive_dir, sizeof Transfer.drive_dir, "%s", directory);
        // Backslashes become slashes because drive_get joins folder and file name with "/".
        for (char* p = Transfer.drive_dir; *p; p++)
            if (*p == '\\') *p = '/';
        return 1;
    }
    if (FtpChangeDir(window, directory) != FTP_OK) {
        WizMessage(FtpLastError());
        return 0;
    }
    return 1;
}

int64_t FileGet(PlatHandle window, const char* remote, const char* local, uint32_t size) {
    return Transfer.drive_mode ? drive_get(remote, local, size, false) : ftp_get(window, remote, local, size, false);
}

int64_t FileGetUpTo(PlatHandle window, const char* remote, const char* local, uint32_t max) {
    return Transfer.drive_mode ? drive_get(remote, local, max, true) : ftp_get(window, remote, local, max, true);
}

int FilePump() {
    if (Transfer.finished || Transfer.cancelled) return 0;
    if (!Transfer.drive_mode) FtpCheckIdle(Transfer.window);
    {
        std::unique_lock<std::mutex> hold(g_wait);
        // The condition is tested again on each wake-up, so a stray notice does not end the wait.
        // The time limit returns control for the display and idle check even when no notice comes.
        g_notice.wait_for(hold, std::chrono::milliseconds(kPumpWaitMs),
                          [] { return Transfer.finished.load() || Transfer.cancelled.load(); });
    }
    WizProgress();
    return 1;
}

uint32_t FileTime(const char* name) { return upd_FileTime(name); }

void File_OnTransfer(uint32_t wParam, int32_t lParam) {
    if (wParam == 2) {
        Transfer.current_done = (uint32_t)lParam;
        return;
    }
    if (wParam != 1) return;  // information texts
    {
        // Taking the lock keeps the notice from falling between the worker's test and its sleep.
        // The result is stored before finished, so whoever sees finished also sees the result.
        std::lock_guard<std::mutex> hold(g_wait);
        Transfer.result = lParam & 0xFFFF;
        Transfer.finished = true;
    }
    g_notice.notify_all();
}

void File_StopTransfer() {
    if (!Transfer.drive_mode) FtpStopTransfer();
    // Wakes a waiting FilePump, which leaves its wait early only if cancelled or finished is
    // already set.
    g_notice.notify_all();
}
