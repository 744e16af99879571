// Test support for the update wizard's logic: a headless window that
// routes the FTP client's socket and transfer notices as the wizard's main
// window does, a worker thread run while this thread handles them, the
// tests' signing key, and a scripted FTP server in this process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_socket.h"
#include "platform/platform.h"

struct UpdHarness {
    PlatHandle window = 0;
    // Clears the wizard's shared state (transfer, FTP client, items,
    // manifest) and makes the window. FTP waits are cut to timeout_ms.
    explicit UpdHarness(uint32_t timeout_ms = 5000);
    ~UpdHarness();
    // Runs fn on a worker thread while this thread handles the window's
    // messages; false (after cancelling the run) when it has not ended
    // within timeout_ms.
    bool RunWorker(const std::function<void()>& fn, uint32_t timeout_ms = 20000);
    // The texts of the message boxes shown with the wizard's title.
    static std::vector<std::string> Messages();
};

// The tests' signing key (its public half is in the test key table).
void upd_TestSecret(uint8_t secret[64]);
// Writes update.man and update.sig of a folder with the tests' key.
void upd_SignWithTestKey(const std::string& folder);
// Loads the manifest of a folder as the wizard would after fetching it.
bool upd_LoadManifestOf(const std::string& folder);
// Sets a file's modification time (seconds since 1970).
void upd_Touch(const std::string& path, uint32_t time);
std::string upd_Hex(const std::string& bytes);

// A scripted FTP server on 127.0.0.1 (port picked free) serving one
// control connection. Steps run in order on the server's thread.
struct FakeStep {
    enum Op {
        Send,         // text on the control connection
        Expect,       // a command line beginning with text (the step fails otherwise)
        DataConnect,  // connect to the address of the last PORT command
        Intrude,      // connect to it from 127.0.0.2 and send text
        DataSend,     // text on the data connection
        DataClose,
        Sleep,        // ms milliseconds
    } op;
    std::string text = {};
    uint32_t ms = 0;
};

struct FakeFtp {
    explicit FakeFtp(std::vector<FakeStep> steps);
    ~FakeFtp();
    std::string Address() const;  // "127.0.0.1:port"
    // Waits for the script to end; the commands received, one a line.
    std::string Commands();
    std::string failure;          // the first step that went wrong
    bool intruder_refused = false;

  private:
    void Run();
    bool ReadLine(std::string* line);
    std::vector<FakeStep> steps_;
    PlatSocket listener_ = PLAT_INVALID_SOCKET, control_ = PLAT_INVALID_SOCKET, data_ = PLAT_INVALID_SOCKET;
    uint16_t port_ = 0;
    PlatSockAddr data_to_{};
    std::string buffer_, commands_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
};
