/*
 * Lets the wizard's transfer code run in a test without the real wizard window. RunWorker puts the
 * code under test on a second thread, while the calling thread dispatches the socket and transfer
 * messages that code depends on. The harness constructor and destructor reset the global state
 * they share with the wizard (Transfer, Ftp, the items, the loaded manifest), so only one harness
 * can be in use at a time. FakeFtp plays its steps on a thread of its own over loopback sockets,
 * stopping at the first failure; a test gives Address() to the client and calls Commands() when
 * the exchange is over.
 */
#include "tests/update/update_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "update/ftp.h"
#include "update/items.h"
#include "update/updcfg.h"
#include "update/update_local.h"
#include "update/verify.h"
#include "update/wizard.h"
#include "update/xfer.h"

namespace {

int32_t harness_proc(const PlatMsg& m) {
    if (m.message == WIZ_SOCKET) {
        FtpOnSocket(m.hwnd, m.wParam, m.lParam);
        return 0;
    }
    if (m.message == WIZ_TRANSFER) {
        File_OnTransfer(m.wParam, m.lParam);
        return 0;
    }
    return plat_DefWindowProc(m);
}

// Uses the steady clock, so a change of the system time cannot trigger or delay a timeout.
uint32_t ms_since(std::chrono::steady_clock::time_point t) {
    return (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// The order matters: the platform has to be up before the window is made, and the window has to
// exist before Transfer can point to it.
UpdHarness::UpdHarness(uint32_t timeout_ms) {
    PlatOptions o;
    o.headless = true;
    o.fast_clock = false;
    EXPECT_TRUE(plat_InitWith(o)) << plat_LastError();
    plat_RegisterClass("UpdateWizardTest", harness_proc);
    window = plat_CreateWindow("UpdateWizardTest", "UpdateWizardTest", 0, 0, 0, 0);
    EXPECT_NE(window, 0u) << plat_LastError();
    // The log may hold boxes from an earlier test, which Messages() would otherwise return as this
    // one's.
    plat_ClearMessageBoxLog();
    Transfer_Reset();
    // Set after Transfer_Reset, so the reset cannot undo it.
    Transfer.window = window;
    if (Ftp.initialised) FtpShutdown();
    Ftp.control_timeout_ms = timeout_ms;
    Ftp.data_timeout_ms = timeout_ms;
    ItemInit();
    Verify_Reset();
    UpdConf = UpdConfig{};
    item_SetSelfName("update");
}

// Takes things down in the opposite direction: the FTP client stops while its window still exists,
// and the platform goes last.
UpdHarness::~UpdHarness() {
    if (Ftp.initialised) FtpShutdown();
    Ftp.control_timeout_ms = 0;
    Ftp.data_timeout_ms = 0;
    ItemFreeAll();
    Verify_Reset();
    if (window) plat_DestroyWindow(window);
    plat_Shutdown();
}

// The worker is always joined, so a function that ignores the cancelling keeps this call from
// returning; timeout_ms limits when the run is cancelled, not how long the call takes.
bool UpdHarness::RunWorker(const std::function<void()>& fn, uint32_t timeout_ms) {
    std::atomic<bool> done{false};
    PlatHandle w = window;
    std::thread worker([&] {
        fn();
        done = true;
        // Wakes the waiting loop at once. done is set first, so the loop sees it when it wakes.
        plat_PostMessage(w, WM_NULL, 0, 0);
    });
    auto start = std::chrono::steady_clock::now();
    bool cancelled = false;
    while (!done) {
        PlatMsg m;
        while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
        // Cancels once and then goes on dispatching, because the worker may need further messages
        // to wind up.
        if (!cancelled && ms_since(start) > timeout_ms) {
            // Stop the run the way the wizard's Cancel does.
            cancelled = true;
            Transfer.cancelled = true;
            File_StopTransfer();
            FtpDisconnect();
        }
        // The short wait keeps the timeout check going even when no message arrives.
        plat_WaitEvent(20);
    }
    worker.join();
    // Handles what was posted after the last pass, the wake-up message included, so that it does
    // not turn up in the next run.
    PlatMsg m;
    while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
    return !cancelled;
}

std::vector<std::string> UpdHarness::Messages() {
    std::vector<std::string> out;
    for (const PlatBoxRecord& b : plat_MessageBoxLog())
        if (b.caption == WIZ_TITLE) out.push_back(b.text);
    return out;
}

// A fixed seed gives the same pair on each run; another text would give a key that the test key
// table does not match.
void upd_TestSecret(uint8_t secret[64]) {
    static const char seed_text[] = "gyrfin update test key seed 0001";
    uint8_t pub[VERIFY_KEY_SIZE];
    verify_KeyPair((const uint8_t*)seed_text, pub, secret);
}

// A failed ASSERT leaves only this helper, so the calling test goes on.
void upd_SignWithTestKey(const std::string& folder) {
    uint8_t secret[VERIFY_SECRET_SIZE];
    upd_TestSecret(secret);
    std::string why;
    ASSERT_TRUE(verify_SignFolder(folder.c_str(), secret, &why)) << why;
}

bool upd_LoadManifestOf(const std::string& folder) {
    std::string why;
    bool ok = Verify_Load((folder + "/" + VERIFY_MANIFEST_NAME).c_str(), (folder + "/" + VERIFY_SIGNATURE_NAME).c_str(),
                          &why);
    EXPECT_TRUE(ok) << why;
    return ok;
}

void upd_Touch(const std::string& path, uint32_t time) { ASSERT_EQ(upd_SetFileTime(path.c_str(), time), 0) << path; }

std::string upd_Hex(const std::string& bytes) { return verify_Hex((const uint8_t*)bytes.data(), bytes.size()); }

// FakeFtp ---------------------------------------------------------------

FakeFtp::FakeFtp(std::vector<FakeStep> steps) : steps_(std::move(steps)) {
    plat_SocketStartup();
    listener_ = plat_SocketOpen();
    // Port 0 lets the system pick a free one, which is read back below for Address().
    EXPECT_EQ(plat_SocketBind(listener_, PlatSockAddr{0x7F000001u, 0}), 0);
    EXPECT_EQ(plat_SocketListen(listener_, 2), 0);
    PlatSockAddr a;
    plat_SocketLocalAddress(listener_, &a);
    port_ = a.port;
    // Started last: the socket is already listening, so a client can connect as soon as the
    // constructor returns.
    thread_ = std::thread([this] { Run(); });
}

// The thread is joined before the sockets are closed, since Run may still be using them.
FakeFtp::~FakeFtp() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (PlatSocket s : {listener_, control_, data_})
        if (s != PLAT_INVALID_SOCKET) plat_SocketClose(s);
    plat_SocketCleanup();
}

std::string FakeFtp::Address() const { return "127.0.0.1:" + std::to_string(port_); }

// Run adds to commands_ without a lock, so the text is read only after the join.
std::string FakeFtp::Commands() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return commands_;
}

// Bytes after the line end stay in buffer_ for the next call: if "USER a" and "PASS b" arrive
// together, the first call returns "USER a" and the second needs no receive.
bool FakeFtp::ReadLine(std::string* line) {
    for (;;) {
        size_t nl = buffer_.find("\r\n");
        if (nl != std::string::npos) {
            *line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 2);
            return true;
        }
        if (stop_) return false;
        char buf[512];
        // The 100 ms limit is there so that stop_ is looked at regularly while the client is
        // silent.
        int32_t n = plat_SocketRecv(control_, buf, sizeof buf, 100);
        if (n == 0) return false;
        if (n < 0) {
            if (plat_SocketLastError() == WSAETIMEDOUT) continue;
            return false;
        }
        buffer_.append(buf, (size_t)n);
    }
}

// Waits for the client in slices of 100 ms, about 10 seconds in all, so that stop_ can end the
// wait early.
void FakeFtp::Run() {
    PlatSockAddr peer;
    for (int i = 0; i < 100 && !stop_ && control_ == PLAT_INVALID_SOCKET; i++)
        control_ = plat_SocketAccept(listener_, &peer, 100);
    if (control_ == PLAT_INVALID_SOCKET) {
        failure = "no control connection";
        return;
    }
    for (size_t i = 0; i < steps_.size() && failure.empty() && !stop_; i++) {
        const FakeStep& s = steps_[i];
        std::string where = "step " + std::to_string(i) + ": ";
        switch (s.op) {
            case FakeStep::Send:
                if (plat_SocketSend(control_, s.text.data(), (uint32_t)s.text.size(), 2000) != (int32_t)s.text.size())
                    failure = where + "send failed";
                break;
            case FakeStep::Expect: {
                std::string line;
                if (!ReadLine(&line)) {
                    failure = where + "no command, wanted " + s.text;
                    break;
                }
                // Recorded before the comparison, so an unexpected command shows up in Commands()
                // too.
                commands_ += line + "\n";
                if (line.compare(0, s.text.size(), s.text) != 0) failure = where + "got \"" + line + "\"";
                unsigned h[6];
                if (line.compare(0, 5, "PORT ") == 0 &&
                    std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]) == 6)
                    data_to_ = PlatSockAddr{h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3], (uint16_t)(h[4] << 8 | h[5])};
                break;
            }
            case FakeStep::DataConnect: {
                data_ = plat_SocketOpen();
                if (plat_SocketConnect(data_, data_to_, 2000) != 0) failure = where + "data connect failed";
                break;
            }
            case FakeStep::Intrude: {
                PlatSocket x = plat_SocketOpen();
                plat_SocketBind(x, PlatSockAddr{0x7F000002u, 0});
                if (plat_SocketConnect(x, data_to_, 2000) != 0) {
                    intruder_refused = true;  // not even let in
                } else {
                    plat_SocketSend(x, s.text.data(), (uint32_t)s.text.size(), 2000);
                    char c;
                    int32_t n = plat_SocketRecv(x, &c, 1, 2000);
                    // An end of stream or an error other than a timeout counts as refused. Silence
                    // for 2 seconds means the connection was kept, and so does a received byte.
                    intruder_refused = n == 0 || (n < 0 && plat_SocketLastError() != WSAETIMEDOUT);
                }
                plat_SocketClose(x);
                break;
            }
            case FakeStep::DataSend:
                if (plat_SocketSend(data_, s.text.data(), (uint32_t)s.text.size(), 2000) != (int32_t)s.text.size())
                    failure = where + "data send failed";
                break;
            case FakeStep::DataClose:
                // Closing the connection is what marks the end of the data in an FTP stream
                // transfer. The handle is cleared so the destructor does not close it again.
                plat_SocketClose(data_);
                data_ = PLAT_INVALID_SOCKET;
                break;
            case FakeStep::Sleep:
                // Sleeps in slices of 10 ms to notice stop_; 25 ms therefore becomes three slices.
                for (uint32_t t = 0; t < s.ms && !stop_; t += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                break;
        }
    }
    // The script is done: the commands that follow are recorded until the end.
    std::string line;
    while (!stop_ && ReadLine(&line)) commands_ += line + "\n";
}
