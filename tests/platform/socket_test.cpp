// Stream sockets on 127.0.0.1 with ports picked free: blocking calls with
// their time-outs, a close or shutdown from another thread ending a wait,
// the notices posted to a window and their order, a peer that resets, and
// the error numbers the programs print.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_socket.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kNotice = 3025;

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes of the system time, so the limits checked with this
// hold even if the clock is set during a test.
int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Startups are counted, so each test adds one and takes one away. Tests may leave sockets open:
// the cleanup that brings the count to zero closes them.
struct SocketTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(plat_SocketStartup(), 0); }
    void TearDown() override { EXPECT_EQ(plat_SocketCleanup(), 0); }

    // A socket listening on 127.0.0.1 at a port the system picked.
    PlatSocket listen_free(uint16_t* port) {
        PlatSocket l = plat_SocketOpen();
        EXPECT_NE(l, PLAT_INVALID_SOCKET);
        // Port 0 lets the system choose, so the number has to be read back with
        // plat_SocketLocalAddress before a client can use it.
        EXPECT_EQ(plat_SocketBind(l, PlatSockAddr{kLoopback, 0}), 0);
        EXPECT_EQ(plat_SocketListen(l, 5), 0);
        PlatSockAddr a;
        EXPECT_EQ(plat_SocketLocalAddress(l, &a), 0);
        *port = a.port;
        return l;
    }

    // A connected pair: client c, accepted server side a.
    void connect_pair(PlatSocket* c, PlatSocket* a) {
        uint16_t port = 0;
        PlatSocket l = listen_free(&port);
        *c = plat_SocketOpen();
        // One thread can do both halves, because the system completes the connection in the
        // listener's queue before accept is called.
        ASSERT_EQ(plat_SocketConnect(*c, PlatSockAddr{kLoopback, port}, 2000), 0) << plat_SocketLastError();
        PlatSockAddr peer;
        *a = plat_SocketAccept(l, &peer, 2000);
        ASSERT_NE(*a, PLAT_INVALID_SOCKET);
        EXPECT_EQ(peer.ip, kLoopback);
        // The accepted connection has a socket of its own and lives on without the listener.
        plat_SocketClose(l);
    }
};

TEST(SocketErrors, SystemErrorsMapToTheNumbersThatArePrinted) {
    // Several system errors may share one number: ECONNRESET and EPIPE both give WSAECONNRESET,
    // and EAGAIN and EINPROGRESS both give WSAEWOULDBLOCK.
    const struct {
        int err;
        int32_t code;
    } rows[] = {
        {ECONNREFUSED, WSAECONNREFUSED}, {EADDRINUSE, WSAEADDRINUSE}, {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNRESET, WSAECONNRESET},     {EPIPE, WSAECONNRESET},      {EAGAIN, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEWOULDBLOCK},   {ENOTCONN, WSAENOTCONN},     {EHOSTUNREACH, WSAEHOSTUNREACH},
        {ENETUNREACH, WSAENETUNREACH},   {EBADF, WSAENOTSOCK},        {EMFILE, WSAEMFILE},
        {EACCES, WSAEACCES},             {EINVAL, WSAEINVAL},         {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    };
    for (const auto& r : rows) EXPECT_EQ(plat_SocketErrorFromErrno(r.err), r.code) << "errno " << r.err;
    // An error without a number of its own gets none of the known ones.
    int32_t other = plat_SocketErrorFromErrno(ENOENT);
    for (const auto& r : rows) EXPECT_NE(other, r.code);
    EXPECT_NE(other, 0);
}

TEST(SocketErrors, DottedAddressesOnly) {
    const struct {
        const char* text;
        bool ok;
        uint32_t ip;
    } rows[] = {
        {"127.0.0.1", true, kLoopback}, {"200.1.2.3", true, 0xC8010203}, {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF}, {"256.1.1.1", false, 0}, {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0}, {" 1.2.3.4", false, 0}, {"1.2.3.4 ", false, 0}, {"1..3.4", false, 0},
        {"1234.1.1.1", false, 0}, {"a.b.c.d", false, 0}, {"", false, 0}, {"1.2.3.-4", false, 0},
    };
    for (const auto& r : rows) {
        uint32_t ip = 0x5A5A5A5A;
        EXPECT_EQ(plat_SocketParseAddress(r.text, &ip), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(ip, r.ip) << r.text;
        }
    }
    EXPECT_EQ(plat_SocketAddressText(0xC8010203), "200.1.2.3");
}

TEST(SocketErrors, CallsBeforeStartupFail) {
    // Another test of this process may have left the library started.
    int started = 0;
    while (plat_SocketCleanup() == 0) started++;
    // The error comes from the cleanup that ended the loop above, the one call too many.
    EXPECT_EQ(plat_SocketLastError(), WSANOTINITIALISED);
    EXPECT_EQ(plat_SocketOpen(), PLAT_INVALID_SOCKET);
    EXPECT_EQ(plat_SocketLastError(), WSANOTINITIALISED);
    // The socket number is arbitrary. The missing startup has to be reported ahead of a bad
    // socket, or the error would be WSAENOTSOCK.
    EXPECT_EQ(plat_SocketAsyncSelect(100, 0, kNotice, FD_READ), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSANOTINITIALISED);
    // Started twice, it takes two cleanups to end.
    EXPECT_EQ(plat_SocketStartup(), 0);
    EXPECT_EQ(plat_SocketStartup(), 0);
    EXPECT_EQ(plat_SocketCleanup(), 0);
    PlatSocket s = plat_SocketOpen();
    EXPECT_NE(s, PLAT_INVALID_SOCKET);
    EXPECT_EQ(plat_SocketCleanup(), 0);
    EXPECT_EQ(plat_SocketClose(s), PLAT_SOCKET_ERROR);  // closed by the last cleanup
    // Puts back the startups that the first loop took away, so tests that run later find the count
    // as it was.
    for (int i = 0; i < started; i++) plat_SocketStartup();
}

TEST_F(SocketTest, ResolvesDottedAndLocalNamesToIpv4) {
    uint32_t ip = 0;
    EXPECT_EQ(plat_SocketResolve("127.0.0.1", &ip), 0);
    EXPECT_EQ(ip, kLoopback);
    // Cleared so that the address left by the first lookup cannot satisfy the check after the
    // second one.
    ip = 0;
    EXPECT_EQ(plat_SocketResolve("localhost", &ip), 0);
    EXPECT_EQ(ip >> 24, 127u);  // never the IPv6 loopback
    // Names ending in .invalid are reserved and do not exist. The error number is the return value
    // itself here, not something to fetch with plat_SocketLastError.
    EXPECT_EQ(plat_SocketResolve("no-such-host.invalid", &ip), WSAHOST_NOT_FOUND);
    EXPECT_EQ(plat_SocketResolve("", &ip), WSAHOST_NOT_FOUND);
}

TEST_F(SocketTest, BlockingTransferAndOrderlyClose) {
    PlatSocket c, a;
    connect_pair(&c, &a);
    // The zero byte, 0x1a and 0xff show that the data is not treated as text. With the closing
    // zero, sizeof msg is 15: 11 characters, these three bytes and the terminator.
    const char msg[] = "220 ready\r\n\0\x1a\xff";
    ASSERT_EQ(plat_SocketSend(a, msg, sizeof msg, 2000), (int32_t)sizeof msg);
    std::string got;
    char buf[64];
    // A stream keeps no message borders, so the 15 bytes may arrive in several pieces and are
    // gathered until all are there.
    while (got.size() < sizeof msg) {
        int32_t n = plat_SocketRecv(c, buf, sizeof buf, 2000);
        ASSERT_GT(n, 0) << plat_SocketLastError();
        got.append(buf, (size_t)n);
    }
    EXPECT_EQ(got, std::string(msg, sizeof msg));
    uint32_t pending = 99;
    EXPECT_EQ(plat_SocketPending(c, &pending), 0);
    EXPECT_EQ(pending, 0u);

    PlatSockAddr local, peer;
    ASSERT_EQ(plat_SocketLocalAddress(c, &local), 0);
    ASSERT_EQ(plat_SocketPeerAddress(a, &peer), 0);
    EXPECT_EQ(local.ip, peer.ip);
    EXPECT_EQ(local.port, peer.port);

    EXPECT_EQ(plat_SocketClose(a), 0);
    EXPECT_EQ(plat_SocketRecv(c, buf, sizeof buf, 2000), 0);  // the peer closed
    EXPECT_EQ(plat_SocketClose(c), 0);
    // No socket is opened between the two closes, so the old number cannot belong to a new socket
    // and has to be unknown.
    EXPECT_EQ(plat_SocketClose(c), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAENOTSOCK);
    EXPECT_EQ(plat_SocketSend(c, "x", 1, 100), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAENOTSOCK);
}

TEST_F(SocketTest, EveryWaitEndsWithItsTimeOut) {
    PlatSocket c, a;
    connect_pair(&c, &a);
    char buf[8];
    auto t = Clock::now();
    EXPECT_EQ(plat_SocketRecv(c, buf, sizeof buf, 150), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAETIMEDOUT);
    // The lower limit is 10 ms below the time-out to allow for rounding; the upper one is loose so
    // that a busy machine still passes.
    EXPECT_GE(ms_since(t), 140);
    EXPECT_LT(ms_since(t), 2000);
    // A time-out of 0 does not wait at all.
    EXPECT_EQ(plat_SocketRecv(c, buf, sizeof buf, 0), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAEWOULDBLOCK);

    uint16_t port;
    PlatSocket l = listen_free(&port);
    t = Clock::now();
    EXPECT_EQ(plat_SocketAccept(l, nullptr, 150), PLAT_INVALID_SOCKET);
    EXPECT_EQ(plat_SocketLastError(), WSAETIMEDOUT);
    EXPECT_LT(ms_since(t), 2000);

    // A peer that never reads: sending fills the buffers, then times out.
    std::vector<uint8_t> big(1 << 20, 0x55);
    int32_t r = 0;
    t = Clock::now();
    // A send that fits in the buffers succeeds, so it takes repeated ones to fill them: up to 64
    // of 1 MiB each. At 200 ms a call, the time-outs add up to at most 12.8 s, below the limit of
    // 20 s.
    for (int i = 0; i < 64 && r != PLAT_SOCKET_ERROR; i++) r = plat_SocketSend(c, big.data(), (uint32_t)big.size(), 200);
    EXPECT_EQ(r, PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAETIMEDOUT);
    EXPECT_LT(ms_since(t), 20000);
}

TEST_F(SocketTest, RefusedAndBadCalls) {
    // A port nobody listens on: bound once, then let go.
    PlatSocket p = plat_SocketOpen();
    ASSERT_EQ(plat_SocketBind(p, PlatSockAddr{kLoopback, 0}), 0);
    PlatSockAddr a;
    ASSERT_EQ(plat_SocketLocalAddress(p, &a), 0);
    plat_SocketClose(p);
    PlatSocket c = plat_SocketOpen();
    EXPECT_EQ(plat_SocketConnect(c, PlatSockAddr{kLoopback, a.port}, 2000), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAECONNREFUSED);

    // Two listeners on one port.
    uint16_t port;
    PlatSocket l = listen_free(&port);
    PlatSocket l2 = plat_SocketOpen();
    // The first listener has to be open still at this point, since it is what keeps the port in
    // use.
    EXPECT_EQ(plat_SocketBind(l2, PlatSockAddr{kLoopback, port}), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAEADDRINUSE);

    PlatSocket fresh = plat_SocketOpen();
    EXPECT_EQ(plat_SocketSend(fresh, "x", 1, 100), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAENOTCONN);
    EXPECT_EQ(plat_SocketAccept(fresh, nullptr, 100), PLAT_INVALID_SOCKET);
    EXPECT_EQ(plat_SocketLastError(), WSAEINVAL);
    // 7 is none of the SD_ values, so the argument is what gets refused here.
    EXPECT_EQ(plat_SocketShutdown(fresh, 7), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAEINVAL);
    (void)l;
}

TEST_F(SocketTest, ShutdownOrCloseFromAnotherThreadEndsABlockedRecv) {
    struct Row {
        bool close;
        int32_t result;
        int32_t error;
    } rows[] = {{false, 0, 0}, {true, PLAT_SOCKET_ERROR, WSAEINTR}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.close ? "close" : "shutdown");
        PlatSocket c, a;
        connect_pair(&c, &a);
        // 12345 is no possible result for a buffer of 16 bytes, so a recv that stored nothing
        // would show.
        int32_t result = 12345, error = 0;
        auto t = Clock::now();
        std::thread waiter([&] {
            char buf[16];
            result = plat_SocketRecv(c, buf, sizeof buf, 10000);
            error = plat_SocketLastError();
        });
        // Gives the waiter time to be inside recv. Its own time-out is 10 s, so ending within 3 s
        // shows that the close or shutdown woke it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (row.close) plat_SocketClose(c);
        else plat_SocketShutdown(c, SD_BOTH);
        // The join comes before result and error are read, as the waiter writes both without a
        // lock.
        waiter.join();
        EXPECT_LT(ms_since(t), 3000);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(error, row.error);
        // After a shutdown the socket no longer sends.
        if (!row.close) {
            EXPECT_EQ(plat_SocketSend(c, "x", 1, 100), PLAT_SOCKET_ERROR);
            EXPECT_EQ(plat_SocketLastError(), WSAESHUTDOWN);
        }
    }
}

// Notices go to a window of a headless platform on the real clock.
struct SocketNoticeTest : SocketTest {
    PlatHandle win = 0;
    void SetUp() override {
        SocketTest::SetUp();
        PlatOptions o;
        o.headless = true;
        ASSERT_TRUE(plat_InitWith(o)) << plat_LastError();
        plat_RegisterClass("SocketNotices", [](const PlatMsg&) -> int32_t { return 0; });
        win = plat_CreateWindow("SocketNotices", "notices", 0, 0, 10, 10);
        ASSERT_NE(win, 0u);
    }
    // Undoes SetUp in reverse: the window goes before the platform it belongs to, and the sockets
    // last.
    void TearDown() override {
        plat_DestroyWindow(win);
        plat_Shutdown();
        SocketTest::TearDown();
    }
    struct Notice {
        PlatSocket s;
        uint32_t event;
        int32_t error;
    };
    // The notices that arrive within ms (stops early after `count`).
    std::vector<Notice> take(uint32_t ms, size_t count = 1000) {
        std::vector<Notice> out;
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        // Messages that are not notices for win are dropped without being dispatched. An empty
        // result means the whole of ms has passed in silence, so each check for "no notice" costs
        // its full time.
        while (Clock::now() < end && out.size() < count) {
            PlatMsg m;
            while (plat_PeekMessage(&m) && out.size() < count)
                if (m.message == kNotice && m.hwnd == win)
                    out.push_back(Notice{(PlatSocket)m.wParam, plat_SelectEvent(m.lParam), plat_SelectError(m.lParam)});
            if (out.size() < count) plat_WaitEvent(20);
        }
        return out;
    }
    // Joins the notices into one text for comparison, with an error in brackets when there is one:
    // a read and then a reset give "read close(10054)".
    static std::string names(const std::vector<Notice>& v) {
        std::string s;
        for (const Notice& n : v) {
            const char* name = n.event == FD_READ      ? "read"
                               : n.event == FD_WRITE   ? "write"
                               : n.event == FD_ACCEPT  ? "accept"
                               : n.event == FD_CONNECT ? "connect"
                               : n.event == FD_CLOSE   ? "close"
                                                       : "?";
            s += std::string(s.empty() ? "" : " ") + name;
            if (n.error) s += "(" + std::to_string(n.error) + ")";
        }
        return s;
    }
};

TEST_F(SocketNoticeTest, ConnectionNoticesComeInOrderAndReadIsReEnabledByRecv) {
    uint16_t port;
    PlatSocket l = listen_free(&port);
    ASSERT_EQ(plat_SocketAsyncSelect(l, win, kNotice, FD_ACCEPT | FD_READ | FD_CLOSE), 0);
    PlatSocket c = plat_SocketOpen();
    ASSERT_EQ(plat_SocketAsyncSelect(c, win, kNotice, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE), 0);
    // With notices a connect does not wait.
    EXPECT_EQ(plat_SocketConnect(c, PlatSockAddr{kLoopback, port}, 2000), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAEWOULDBLOCK);

    std::vector<Notice> n = take(2000, 3);
    ASSERT_EQ(n.size(), 3u) << names(n);
    // The listener's accept and the client's connect, then its write.
    std::string client_side, server_side;
    // The notices are sorted by socket because the order between the two sockets is not fixed;
    // only the order within each one is checked.
    for (const Notice& x : n) (x.s == c ? client_side : server_side) += names({x}) + " ";
    EXPECT_EQ(client_side, "connect write ");
    EXPECT_EQ(server_side, "accept ");

    PlatSocket a = plat_SocketAccept(l, nullptr, 0);
    ASSERT_NE(a, PLAT_INVALID_SOCKET);
    // Nothing waits to be read: a recv would block, so it fails at once.
    char buf[32];
    // This socket was not passed to plat_SocketAsyncSelect itself. It takes over the listener's
    // setting, which makes it non-blocking, so the 5000 ms are not waited.
    EXPECT_EQ(plat_SocketRecv(a, buf, sizeof buf, 5000), PLAT_SOCKET_ERROR);
    EXPECT_EQ(plat_SocketLastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(take(200).empty());  // the accepted socket asked for no write notice

    // Ten bytes: one read notice; a recv of four leaves six, which brings
    // another; reading them all brings none.
    ASSERT_EQ(plat_SocketSend(a, "0123456789", 10, 1000), 10);
    n = take(2000, 1);
    ASSERT_EQ(names(n), "read");
    EXPECT_EQ(n[0].s, c);
    EXPECT_TRUE(take(150).empty());  // not again until recv
    // Taking 4 of the 10 bytes is what allows the next read notice, and the 6 that remain are the
    // reason for one.
    ASSERT_EQ(plat_SocketRecv(c, buf, 4, 0), 4);
    n = take(2000, 1);
    ASSERT_EQ(names(n), "read");
    ASSERT_EQ(plat_SocketRecv(c, buf, sizeof buf, 0), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_TRUE(take(200).empty());

    // The peer sends its last bytes and closes: read, then close.
    ASSERT_EQ(plat_SocketSend(a, "end", 3, 1000), 3);
    plat_SocketClose(a);
    n = take(2000, 2);
    EXPECT_EQ(names(n), "read close");
    // The close notice does not discard data: the last three bytes can still be read, and the recv
    // after them returns 0.
    ASSERT_EQ(plat_SocketRecv(c, buf, sizeof buf, 0), 3);
    EXPECT_EQ(plat_SocketRecv(c, buf, sizeof buf, 0), 0);
    EXPECT_TRUE(take(200).empty());  // close is posted once
}

TEST_F(SocketNoticeTest, APeerThatVanishesAndAConnectThatFails) {
    PlatSocket c, a;
    connect_pair(&c, &a);
    ASSERT_EQ(plat_SocketAsyncSelect(c, win, kNotice, FD_READ | FD_CLOSE), 0);
    // Makes the close reset the connection instead of ending it in order, so the client's close
    // notice carries WSAECONNRESET.
    ASSERT_EQ(plat_SocketSetHardClose(a), 0);
    plat_SocketClose(a);
    std::vector<Notice> n = take(2000, 1);
    EXPECT_EQ(names(n), "close(" + std::to_string(WSAECONNRESET) + ")");

    PlatSocket p = plat_SocketOpen();
    ASSERT_EQ(plat_SocketBind(p, PlatSockAddr{kLoopback, 0}), 0);
    PlatSockAddr free_addr;
    plat_SocketLocalAddress(p, &free_addr);
    plat_SocketClose(p);
    PlatSocket d = plat_SocketOpen();
    ASSERT_EQ(plat_SocketAsyncSelect(d, win, kNotice, FD_CONNECT | FD_WRITE | FD_CLOSE), 0);
    // The call fails at once because connects with notices do not wait; the refusal itself is told
    // by the notice taken next.
    EXPECT_EQ(plat_SocketConnect(d, PlatSockAddr{kLoopback, free_addr.port}, 1000), PLAT_SOCKET_ERROR);
    n = take(2000, 1);
    EXPECT_EQ(names(n), "connect(" + std::to_string(WSAECONNREFUSED) + ")");
    EXPECT_TRUE(take(200).empty());  // no write or close notice for a connection never made

    // Notices stopped: nothing more is posted for the socket.
    PlatSocket e, f;
    connect_pair(&e, &f);
    ASSERT_EQ(plat_SocketAsyncSelect(e, win, kNotice, FD_READ), 0);
    ASSERT_EQ(plat_SocketAsyncSelect(e, win, kNotice, 0), 0);
    plat_SocketSend(f, "zz", 2, 1000);
    EXPECT_TRUE(take(300).empty());
    char buf[4];
    // The two bytes have arrived although no notice told of them. Stopping the notices ends the
    // posting and leaves the data alone.
    EXPECT_EQ(plat_SocketRecv(e, buf, sizeof buf, 0), 2);  // still non-blocking
}

}  // namespace
