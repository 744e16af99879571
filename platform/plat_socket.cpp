// TCP sockets over IPv4 with the socket library's calling style: handles
// of our own, error numbers of that library, time-outs on every wait, and
// notices to windows from one poll thread.
//
// Every descriptor is non-blocking inside; a "blocking" call waits in poll
// in short slices, so that a close from another thread ends it. A socket's
// descriptor is closed only when the last call using it has returned.
#include "platform/plat_socket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A close is noticed at most one slice late: a 120 ms wait with nothing happening polls for about
// 50, 50 and 20 ms and looks at the closing flag between the polls.
constexpr int kSliceMs = 50;  // longest single poll of a blocking call

// Shared by the handle table, by each call working on the socket and by the poll thread's present
// round. Closing takes it out of the table only, so the system cannot give the same descriptor
// number to a new socket while another thread still uses it.
struct Sock {
    int fd = -1;
    PlatSocket id = PLAT_INVALID_SOCKET;
    // Read without g_lock inside the waiting loops, hence atomic. It never goes back to false.
    std::atomic<bool> closing{false};
    // state (under g_lock)
    bool listening = false;
    // Set only by a connect on a non-blocking socket, and cleared by decide when the outcome is
    // known. A blocking connect goes straight to connected.
    bool connecting = false;
    bool connected = false;
    bool shut_send = false;
    bool hard_close = false;
    // notices (under g_lock)
    PlatHandle hwnd = 0;
    uint32_t message = 0;
    uint32_t events = 0;
    // The caller's view only: the descriptor itself does not block in either case, and this flag
    // decides whether a call waits. Nothing clears it once set.
    bool nonblocking = false;
    // Allows one FD_READ: posting it clears the flag, and the next recv or a new selection sets it
    // again, so a slow reader is not flooded with messages.
    bool read_armed = true;
    bool accept_armed = true;
    bool write_due = false;     // FD_WRITE to post without waiting
    bool write_wanted = false;  // FD_WRITE to post when room comes
    // Stays set once the end is seen, even through a new selection, and takes the socket out of
    // the waits for reading and for the end.
    bool eof = false;
    int32_t eof_error = 0;
    // Keeps FD_CLOSE to one per socket; selecting notices again does not reset it.
    bool close_posted = false;

    // Runs in whichever thread drops the last reference. With linger on and a time of zero, close
    // discards unsent bytes and resets the connection instead of ending it in order.
    ~Sock() {
        if (fd >= 0) {
            if (hard_close) {
                linger l{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            }
            ::close(fd);
        }
    }
};
using SockRef = std::shared_ptr<Sock>;

// Guards the table, the start count, the poll thread's object and the state fields of each Sock.
// It is not recursive: find, is_nonblocking and add_socket take it themselves and must not be
// called while it is held.
std::mutex g_lock;
int g_started = 0;
std::map<PlatSocket, SockRef> g_socks;
PlatSocket g_next_id = 100;
thread_local int32_t t_last_error = 0;

// the poll thread
std::thread g_poller;
// Cleanup sets it before waking the thread, so the woken loop sees it; start_poller clears it
// before a new thread begins.
std::atomic<bool> g_poller_stop{false};
// A pipe, read end first, made at the first start of the poll thread and kept for later ones. Both
// ends are non-blocking, so a wake-up cannot stall its caller and emptying the pipe comes to an
// end.
int g_wake[2] = {-1, -1};

// Its result lets a call end in a single return. Calls that give back a handle set the error here
// and return PLAT_INVALID_SOCKET themselves.
int32_t fail(int32_t code) {
    t_last_error = code;
    return PLAT_SOCKET_ERROR;
}
// Must come directly after the failed system call, before anything else can change errno.
int32_t fail_errno() { return fail(plat_SocketErrorFromErrno(errno)); }
int32_t ok(int32_t v = 0) {
    t_last_error = 0;
    return v;
}

// Takes no lock, so it may be called with g_lock held or not. When the pipe is full the write
// fails and nothing is lost, since the bytes already in it wake the poll.
void wake_poller() {
    if (g_wake[1] >= 0) {
        char c = 1;
        ssize_t n = ::write(g_wake[1], &c, 1);
        (void)n;
    }
}

// The socket of a handle (null with WSAENOTSOCK, or WSANOTINITIALISED).
SockRef find(PlatSocket s) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_started) {
        t_last_error = WSANOTINITIALISED;
        return nullptr;
    }
    auto it = g_socks.find(s);
    if (it == g_socks.end()) {
        t_last_error = WSAENOTSOCK;
        return nullptr;
    }
    // The copied reference keeps the Sock and its descriptor alive after the lock is released,
    // even if another thread closes the handle at once.
    return it->second;
}

sockaddr_in to_sa(const PlatSockAddr& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(a.ip);
    sa.sin_port = htons(a.port);
    return sa;
}

PlatSockAddr from_sa(const sockaddr_in& sa) {
    PlatSockAddr a;
    a.ip = ntohl(sa.sin_addr.s_addr);
    a.port = ntohs(sa.sin_port);
    return a;
}

bool is_nonblocking(Sock& k) {
    std::lock_guard<std::mutex> g(g_lock);
    return k.nonblocking;
}

// Waits until the descriptor is ready for `what` (POLLIN or POLLOUT; a hang-up
// or error counts as ready). 0, WSAEWOULDBLOCK (no wait wanted), WSAETIMEDOUT
// or WSAEINTR (closed meanwhile).
int32_t wait_ready(Sock& k, short what, uint32_t timeout_ms) {
    bool nb = is_nonblocking(k);
    // The deadline is fixed once, so the slices and interrupted polls do not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nb ? 0 : timeout_ms);
    for (;;) {
        if (k.closing.load()) return WSAEINTR;
        auto now = std::chrono::steady_clock::now();
        int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (left < 0) left = 0;
        pollfd p{k.fd, what, 0};
        int n = ::poll(&p, 1, (int)std::min<int64_t>(left, kSliceMs));
        // Closing shuts down the reading side, which itself makes the poll report the descriptor
        // ready. Without this second look the caller would go on as if data or a connection had
        // come.
        if (k.closing.load()) return WSAEINTR;
        if (n > 0) return 0;
        if (n < 0 && errno != EINTR) return plat_SocketErrorFromErrno(errno);
        // Tested after the poll, so even a time-out of 0 gets one look at the descriptor. It then
        // ends as WSAEWOULDBLOCK, while a 120 ms wait that ran out ends as WSAETIMEDOUT.
        if (left == 0) return (nb || timeout_ms == 0) ? WSAEWOULDBLOCK : WSAETIMEDOUT;
    }
}

SockRef add_socket(int fd) {
    auto k = std::make_shared<Sock>();
    k->fd = fd;
    std::lock_guard<std::mutex> g(g_lock);
    k->id = g_next_id++;
    if (g_next_id >= 0x7FFFFFF0) g_next_id = 100;
    g_socks[k->id] = k;
    return k;
}

// ---------------------------------------------------------------------------
// The poll thread: one round decides, from the state of every socket with
// notices, what to post and what to wait for.

struct Post {
    // The window, message and number are copied under g_lock, so the notice can be posted after
    // the lock is released.
    PlatHandle hwnd;
    uint32_t message;
    PlatSocket id;
    uint32_t event;
    int32_t error;
};

// A failed query counts as no bytes waiting, which holds back a read notice.
uint32_t pending_bytes(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return (uint32_t)n;
}

// Reading SO_ERROR also clears it in the system, so a second call would give 0; callers must use
// or keep the first answer.
int32_t socket_error(int fd) {
    int e = 0;
    socklen_t len = sizeof e;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return plat_SocketErrorFromErrno(errno);
    return e ? plat_SocketErrorFromErrno(e) : 0;
}

// Decides the notices of one socket (under g_lock); revents from the last poll.
void decide(Sock& k, short revents, std::vector<Post>* posts) {
    auto post = [&](uint32_t ev, int32_t err) { posts->push_back(Post{k.hwnd, k.message, k.id, ev, err}); };
    if (k.connecting) {
        // The first pass of a round comes with revents of 0 and so leaves a connect in progress
        // alone; only a poll result can end it.
        if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
        int32_t err = socket_error(k.fd);
        k.connecting = false;
        if (err == 0) {
            k.connected = true;
            // A successful connect falls through to the write part below, so FD_CONNECT and then
            // FD_WRITE go out in this order from one call. A failed one leaves connected false and
            // returns before that.
            k.write_due = true;
        }
        if (k.events & FD_CONNECT) post(FD_CONNECT, err);
    }
    if (k.listening) {
        if ((k.events & FD_ACCEPT) && k.accept_armed && (revents & POLLIN)) {
            // No further FD_ACCEPT until plat_SocketAccept has run; if more connections wait then,
            // the next poll reports them and a new notice goes out.
            k.accept_armed = false;
            post(FD_ACCEPT, 0);
        }
        return;
    }
    if (!k.connected) return;
    if (!k.eof && (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLIN))) {
        // The peer has closed when it says so, or when a look at the bytes
        // finds the end (not when the bytes have merely been read meanwhile).
        bool closed = (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        // POLLIN alone may mean bytes or the end. Peeking leaves the bytes for the caller: a
        // result of 0 is the end, while finding nothing to read is not.
        if (!closed) {
            char c;
            ssize_t n = ::recv(k.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
        if (closed) {
            k.eof = true;
            k.eof_error = socket_error(k.fd);
        }
    }
    uint32_t pending = pending_bytes(k.fd);
    // If FD_WRITE is not selected the flag stays set. Otherwise it is used up here, and later
    // write notices depend on a send that found no room.
    if ((k.events & FD_WRITE) && k.write_due) {
        k.write_due = false;
        post(FD_WRITE, 0);
    } else if ((k.events & FD_WRITE) && k.write_wanted && (revents & POLLOUT)) {
        k.write_wanted = false;
        post(FD_WRITE, 0);
    }
    // Goes by the bytes waiting, not by revents, so the first pass can post too: if 300 bytes wait
    // and a recv takes 100, the next round finds 200 and posts again.
    if ((k.events & FD_READ) && k.read_armed && pending > 0) {
        k.read_armed = false;
        post(FD_READ, 0);
    }
    // FD_CLOSE comes behind the notice for bytes still unread: with 40 bytes waiting and FD_READ
    // selected, the step above posts FD_READ and disarms it, then this one posts FD_CLOSE. Without
    // FD_READ selected it waits until the bytes are gone.
    if (k.eof && (k.events & FD_CLOSE) && !k.close_posted && (pending == 0 || !k.read_armed)) {
        k.close_posted = true;
        // 0 stands for an orderly end and a reset keeps its own code; other errors are reported as
        // WSAECONNABORTED.
        post(FD_CLOSE, k.eof_error == WSAECONNRESET || k.eof_error == 0 ? k.eof_error : WSAECONNABORTED);
    }
}

// What the poll waits for on one socket (under g_lock).
short wanted(const Sock& k) {
    short w = 0;
    // Both success and failure of a connect show up as readiness to write or as an error.
    if (k.connecting) return POLLOUT;
    if (k.listening) return ((k.events & FD_ACCEPT) && k.accept_armed) ? POLLIN : 0;
    if (!k.connected) return 0;
    // Bytes are waited for only while a read notice may go out (otherwise
    // bytes already there would wake every poll); the end is waited for
    // while a close notice may.
    if (!k.eof && (k.events & FD_READ) && k.read_armed) w |= POLLIN | POLLRDHUP;
    if (!k.eof && (k.events & FD_CLOSE) && !k.close_posted) w |= POLLRDHUP;
    // Asked for only after a send found no room; a connected socket usually has room, and waiting
    // for it all the time would keep the loop spinning.
    if ((k.events & FD_WRITE) && k.write_wanted) w |= POLLOUT;
    return w;
}

void poller_main() {
    std::vector<SockRef> socks;
    std::vector<pollfd> fds;
    std::vector<Post> posts;
    std::vector<short> revents;
    while (!g_poller_stop.load()) {
        // Dropping last round's references lets descriptors of sockets closed meanwhile go. This
        // is why closing a socket wakes the thread.
        socks.clear();
        fds.clear();
        posts.clear();
        // The pipe takes entry 0, so the socket at index i in socks has its poll entry at i + 1.
        fds.push_back(pollfd{g_wake[0], POLLIN, 0});
        {
            std::lock_guard<std::mutex> g(g_lock);
            for (auto& [id, k] : g_socks) {
                if (!k->events || k->closing.load()) continue;
                // Notices due without waiting go out at once.
                decide(*k, 0, &posts);
                // Each socket gets an entry even with nothing to wait for, to keep the two lists
                // in step; poll ignores a negative descriptor.
                socks.push_back(k);
                short w = wanted(*k);
                // Nothing wanted: left out (a hang-up would wake every poll).
                fds.push_back(pollfd{w ? k->fd : -1, w, 0});
            }
        }
        // Posted with g_lock released. The last value holds the event in its low 16 bits and the
        // error in its high 16: error 10054 puts 0x2746 in the upper half.
        for (const Post& p : posts)
            plat_PostMessage(p.hwnd, p.message, (uint32_t)p.id, (int32_t)((p.event & 0xFFFF) | ((uint32_t)p.error << 16)));
        // Starts over so that the waits are built from fresh state. This settles down, because
        // posting a notice clears the flag that allowed it.
        if (!posts.empty()) continue;
        // The limit of half a second makes the loop look at the stop flag and the due notices
        // again even without a wake-up.
        int n = ::poll(fds.data(), fds.size(), 500);
        if (n <= 0) continue;
        if (fds[0].revents & POLLIN) {
            char buf[64];
            // Empties the pipe; a byte left in it would end the next poll at once.
            while (::read(g_wake[0], buf, sizeof buf) > 0) {
            }
        }
        {
            std::lock_guard<std::mutex> g(g_lock);
            for (size_t i = 0; i < socks.size(); i++) {
                Sock& k = *socks[i];
                // The lock was free during the poll, so the socket may have been closed or its
                // notices switched off since the list was built.
                if (k.closing.load() || !k.events) continue;
                short r = fds[i + 1].revents;
                if (r) decide(k, r, &posts);
            }
        }
        for (const Post& p : posts)
            plat_PostMessage(p.hwnd, p.message, (uint32_t)p.id, (int32_t)((p.event & 0xFFFF) | ((uint32_t)p.error << 16)));
    }
}

// Starts the poll thread (under g_lock) when it is not running.
bool start_poller() {
    // The thread object stays joinable until cleanup moves it out, so there is at most one poll
    // thread for all sockets.
    if (g_poller.joinable()) return true;
    if (g_wake[0] < 0) {
        if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
            g_wake[0] = g_wake[1] = -1;
            return false;
        }
    }
    g_poller_stop.store(false);
    try {
        g_poller = std::thread(poller_main);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

int32_t plat_SocketErrorFromErrno(int e) {
    // Several system numbers may share one code: EAGAIN and EINPROGRESS both become
    // WSAEWOULDBLOCK, and a broken pipe is told as a reset connection.
    static const struct {
        int err;
        int32_t code;
    } table[] = {
        {EINTR, WSAEINTR},
        {EACCES, WSAEACCES},
        {EPERM, WSAEACCES},
        {EFAULT, WSAEFAULT},
        {EINVAL, WSAEINVAL},
        {EMFILE, WSAEMFILE},
        {ENFILE, WSAEMFILE},
        {EAGAIN, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEWOULDBLOCK},
        {EALREADY, WSAEALREADY},
        {ENOTSOCK, WSAENOTSOCK},
        {EBADF, WSAENOTSOCK},
        {EDESTADDRREQ, WSAEDESTADDRREQ},
        {EMSGSIZE, WSAEMSGSIZE},
        {EPROTOTYPE, WSAEPROTOTYPE},
        {ENOPROTOOPT, WSAENOPROTOOPT},
        {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
        {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
        {EOPNOTSUPP, WSAEOPNOTSUPP},
        {EPFNOSUPPORT, WSAEPFNOSUPPORT},
        {EAFNOSUPPORT, WSAEAFNOSUPPORT},
        {EADDRINUSE, WSAEADDRINUSE},
        {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
        {ENETDOWN, WSAENETDOWN},
        {ENETUNREACH, WSAENETUNREACH},
        {ENETRESET, WSAENETRESET},
        {ECONNABORTED, WSAECONNABORTED},
        {ECONNRESET, WSAECONNRESET},
        {EPIPE, WSAECONNRESET},
        {ENOBUFS, WSAENOBUFS},
        {ENOMEM, WSAENOBUFS},
        {EISCONN, WSAEISCONN},
        {ENOTCONN, WSAENOTCONN},
        {ESHUTDOWN, WSAESHUTDOWN},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNREFUSED, WSAECONNREFUSED},
        {EHOSTDOWN, WSAEHOSTDOWN},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
    };
    for (const auto& t : table)
        if (t.err == e) return t.code;
    return 10107;  // a system call failed: no text of its own
}

int32_t plat_SocketStartup() {
    std::lock_guard<std::mutex> g(g_lock);
    g_started++;
    return ok();
}

int32_t plat_SocketCleanup() {
    std::vector<SockRef> gone;
    std::thread poller;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_started) return fail(WSANOTINITIALISED);
        // Starts are counted: after two startups the first cleanup only lowers the count to 1, and
        // the second one closes the sockets.
        if (--g_started > 0) return ok();
        for (auto& [id, k] : g_socks) {
            k->closing.store(true);
            ::shutdown(k->fd, SHUT_RD);
            // Holds the references past the clearing of the table, so that no descriptor is closed
            // while g_lock is held.
            gone.push_back(k);
        }
        g_socks.clear();
        g_poller_stop.store(true);
        // Moved out so that it can be joined after the lock is released; the thread takes g_lock
        // in its rounds, and joining it here would deadlock.
        poller = std::move(g_poller);
    }
    wake_poller();
    if (poller.joinable()) poller.join();
    gone.clear();
    return ok();
}

int32_t plat_SocketLastError() { return t_last_error; }
void plat_SocketSetLastError(int32_t code) { t_last_error = code; }

bool plat_SocketParseAddress(const char* text, uint32_t* ip) {
    if (!text) return false;
    uint32_t v = 0;
    const char* p = text;
    for (int part = 0; part < 4; part++) {
        if (*p < '0' || *p > '9') return false;
        uint32_t n = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (uint32_t)(*p - '0');
            // At most three digits and 255 for each part: "007" is read as 7, while "0001" and
            // "256" are refused. Digits are always decimal, with no octal or hexadecimal reading.
            if (++digits > 3 || n > 255) return false;
            p++;
        }
        v = (v << 8) | n;
        if (part < 3) {
            if (*p != '.') return false;
            p++;
        }
    }
    // Text after the fourth part is refused, and the caller's value is written only once the whole
    // text has passed.
    if (*p) return false;
    *ip = v;
    return true;
}

int32_t plat_SocketResolve(const char* host, uint32_t* ip) {
    // Unlike most calls here, this one returns the error code itself, besides storing it as the
    // last error.
    if (!host || !*host) return (t_last_error = WSAHOST_NOT_FOUND);
    if (plat_SocketParseAddress(host, ip)) return ok();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int r = getaddrinfo(host, nullptr, &hints, &res);
    if (r != 0 || !res) {
        int32_t code = r == EAI_AGAIN ? WSATRY_AGAIN : r == EAI_FAIL ? WSANO_RECOVERY : WSAHOST_NOT_FOUND;
        if (res) freeaddrinfo(res);
        return (t_last_error = code);
    }
    *ip = ntohl(((const sockaddr_in*)res->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(res);
    return ok();
}

std::string plat_SocketAddressText(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

PlatSocket plat_SocketOpen() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_started) {
            t_last_error = WSANOTINITIALISED;
            return PLAT_INVALID_SOCKET;
        }
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail_errno();
        return PLAT_INVALID_SOCKET;
    }
    SockRef k = add_socket(fd);
    ok();
    return k->id;
}

int32_t plat_SocketClose(PlatSocket s) {
    SockRef k;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_started) return fail(WSANOTINITIALISED);
        auto it = g_socks.find(s);
        if (it == g_socks.end()) return fail(WSAENOTSOCK);
        k = it->second;
        // Removal and the closing flag change under one lock: a later call gets WSAENOTSOCK, and
        // one already under way sees the flag and ends with WSAEINTR at its next check.
        g_socks.erase(it);
        k->closing.store(true);
    }
    // Wakes a call waiting on it in another thread without sending anything;
    // the descriptor closes when the last user lets go.
    ::shutdown(k->fd, SHUT_RD);
    wake_poller();
    return ok();
}

int32_t plat_SocketShutdown(PlatSocket s, int32_t how) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    int h = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : how == SD_BOTH ? SHUT_RDWR : -1;
    if (h < 0) return fail(WSAEINVAL);
    if (::shutdown(k->fd, h) != 0) return fail_errno();
    // Noted only once the system has accepted the shutdown; from then on sends fail with
    // WSAESHUTDOWN before reaching the descriptor.
    if (how != SD_RECEIVE) {
        std::lock_guard<std::mutex> g(g_lock);
        k->shut_send = true;
    }
    wake_poller();
    return ok();
}

int32_t plat_SocketSetKeepAlive(PlatSocket s, bool on) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    int v = on ? 1 : 0;
    if (setsockopt(k->fd, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v) != 0) return fail_errno();
    return ok();
}

int32_t plat_SocketSetHardClose(PlatSocket s) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    linger l{1, 0};
    if (setsockopt(k->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return fail_errno();
    std::lock_guard<std::mutex> g(g_lock);
    // Makes the destructor set the zero linger time once more just before it closes the
    // descriptor.
    k->hard_close = true;
    return ok();
}

int32_t plat_SocketBind(PlatSocket s, const PlatSockAddr& local) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    sockaddr_in sa = to_sa(local);
    if (::bind(k->fd, (const sockaddr*)&sa, sizeof sa) != 0) return fail_errno();
    return ok();
}

int32_t plat_SocketListen(PlatSocket s, int32_t backlog) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    if (::listen(k->fd, backlog) != 0) return fail_errno();
    std::lock_guard<std::mutex> g(g_lock);
    // Set after the system has accepted the call, since plat_SocketAccept relies on it. The
    // wake-up then lets the poll thread add this socket to its waits.
    k->listening = true;
    k->accept_armed = true;
    wake_poller();
    return ok();
}

int32_t plat_SocketConnect(PlatSocket s, const PlatSockAddr& to, uint32_t timeout_ms) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    {
        // Answered from our own flags, before the system is asked.
        std::lock_guard<std::mutex> g(g_lock);
        if (k->connected) return fail(WSAEISCONN);
        if (k->connecting) return fail(WSAEALREADY);
        if (k->listening) return fail(WSAEINVAL);
    }
    sockaddr_in sa = to_sa(to);
    int r = ::connect(k->fd, (const sockaddr*)&sa, sizeof sa);
    if (r != 0 && errno != EINPROGRESS) return fail_errno();
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (k->nonblocking) {
            // The end, even an immediate one, comes as FD_CONNECT.
            k->connecting = true;
            wake_poller();
            return fail(WSAEWOULDBLOCK);
        }
        if (r == 0) {
            k->connected = true;
            return ok();
        }
    }
    int32_t w = wait_ready(*k, POLLOUT, timeout_ms);
    // A time-out of 0 makes wait_ready say WSAEWOULDBLOCK, which a blocking caller should see as a
    // time-out.
    if (w == WSAEWOULDBLOCK) w = WSAETIMEDOUT;
    if (w != 0) return fail(w);
    // Readiness says only that the attempt is over; the socket's error tells whether it succeeded.
    int32_t err = socket_error(k->fd);
    if (err) return fail(err);
    std::lock_guard<std::mutex> g(g_lock);
    k->connected = true;
    return ok();
}

PlatSocket plat_SocketAccept(PlatSocket s, PlatSockAddr* peer, uint32_t timeout_ms) {
    SockRef k = find(s);
    if (!k) return PLAT_INVALID_SOCKET;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!k->listening) {
            t_last_error = WSAEINVAL;
            return PLAT_INVALID_SOCKET;
        }
    }
    // As recv does for reads, accept takes the accept notice back up once done.
    struct Rearm {
        Sock* k;
        // Runs on each return below, failures included, and leaves the last error as it was. The
        // plain pointer holds because k was declared earlier and so is destroyed later.
        ~Rearm() {
            {
                std::lock_guard<std::mutex> g(g_lock);
                k->accept_armed = true;
            }
            wake_poller();
        }
    } rearm{k.get()};
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        int fd = ::accept4(k->fd, (sockaddr*)&sa, &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // The new socket enters the table with no events selected, so the poll thread passes
            // it over until the block below has filled in its state.
            SockRef n = add_socket(fd);
            {
                std::lock_guard<std::mutex> g(g_lock);
                n->connected = true;
                // An accepted socket takes the listening socket's notices.
                n->hwnd = k->hwnd;
                n->message = k->message;
                n->events = k->events;
                n->nonblocking = k->nonblocking;
                // It is connected from the start, so its first FD_WRITE needs no wait.
                n->write_due = true;
            }
            if (peer) *peer = from_sa(sa);
            wake_poller();
            ok();
            return n->id;
        }
        // A connection that was dropped before it could be taken is no failure of the listening
        // socket; the loop waits for another.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) {
            fail_errno();
            return PLAT_INVALID_SOCKET;
        }
        int32_t w = wait_ready(*k, POLLIN, timeout_ms);
        if (w != 0) {
            fail(w);
            return PLAT_INVALID_SOCKET;
        }
    }
}

int32_t plat_SocketSend(PlatSocket s, const void* data, uint32_t len, uint32_t timeout_ms) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    bool nb;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (k->shut_send) return fail(WSAESHUTDOWN);
        if (!k->connected) return fail(WSAENOTCONN);
        nb = k->nonblocking;
    }
    // The count is returned as a signed 32-bit number, which could not hold more.
    if (len > 0x7FFFFFFF) return fail(WSAEMSGSIZE);
    const uint8_t* p = (const uint8_t*)data;
    uint32_t sent = 0;
    // One deadline for the whole message: each later wait gets only the time that is left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (sent < len) {
        if (k->closing.load()) return fail(WSAEINTR);
        // MSG_NOSIGNAL turns a broken connection into an error code; otherwise SIGPIPE could end
        // the process.
        ssize_t n = ::send(k->fd, p + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += (uint32_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail_errno();
        if (nb) {
            std::lock_guard<std::mutex> g(g_lock);
            // Asks for an FD_WRITE when room comes. If 600 of 1000 bytes went out, the call
            // returns 600 and the caller sends the other 400 after that notice.
            k->write_wanted = true;
            wake_poller();
            if (sent > 0) return ok((int32_t)sent);
            return fail(WSAEWOULDBLOCK);
        }
        auto now = std::chrono::steady_clock::now();
        int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (left <= 0 || timeout_ms == 0) return fail(timeout_ms == 0 ? WSAEWOULDBLOCK : WSAETIMEDOUT);
        int32_t w = wait_ready(*k, POLLOUT, (uint32_t)left);
        if (w == WSAEWOULDBLOCK) w = WSAETIMEDOUT;
        if (w != 0) return fail(w);
    }
    return ok((int32_t)sent);
}

int32_t plat_SocketRecv(PlatSocket s, void* buf, uint32_t cap, uint32_t timeout_ms) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!k->connected) return fail(WSAENOTCONN);
    }
    // Once the call has taken its bytes, the read notice is taken back up
    // (posted again while bytes still wait).
    auto rearm = [&] {
        {
            std::lock_guard<std::mutex> g(g_lock);
            k->read_armed = true;
        }
        wake_poller();
    };
    if (cap > 0x7FFFFFFF) cap = 0x7FFFFFFF;
    for (;;) {
        if (k->closing.load()) return fail(WSAEINTR);
        ssize_t n = ::recv(k->fd, buf, cap, MSG_DONTWAIT);
        // With room in the buffer, 0 means that the peer has ended its sending; it is returned as
        // success.
        if (n >= 0) {
            rearm();
            return ok((int32_t)n);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Kept aside because taking the lock and writing to the pipe in rearm may change
            // errno.
            int e = errno;
            rearm();
            return fail(plat_SocketErrorFromErrno(e));
        }
        int32_t w = wait_ready(*k, POLLIN, timeout_ms);
        if (w != 0) {
            // A recv that found nothing also allows the next read notice; otherwise a reader told
            // WSAEWOULDBLOCK would not hear of later bytes.
            rearm();
            return fail(w);
        }
    }
}

int32_t plat_SocketPending(PlatSocket s, uint32_t* bytes) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    int n = 0;
    if (ioctl(k->fd, FIONREAD, &n) != 0) return fail_errno();
    *bytes = n > 0 ? (uint32_t)n : 0;
    return ok();
}

int32_t plat_SocketLocalAddress(PlatSocket s, PlatSockAddr* out) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(k->fd, (sockaddr*)&sa, &len) != 0) return fail_errno();
    *out = from_sa(sa);
    return ok();
}

int32_t plat_SocketPeerAddress(PlatSocket s, PlatSockAddr* out) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getpeername(k->fd, (sockaddr*)&sa, &len) != 0) return fail_errno();
    *out = from_sa(sa);
    return ok();
}

int32_t plat_SocketAsyncSelect(PlatSocket s, PlatHandle hwnd, uint32_t message, uint32_t events) {
    SockRef k = find(s);
    if (!k) return PLAT_SOCKET_ERROR;
    std::lock_guard<std::mutex> g(g_lock);
    // Selecting no events needs no thread: it stops the notices, but the socket stays
    // non-blocking.
    if (events && !start_poller()) return fail(WSAENOBUFS);
    k->hwnd = hwnd;
    k->message = message;
    k->events = events & (FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
    k->nonblocking = true;
    // Selecting again starts the notices afresh for the present state.
    k->read_armed = true;
    k->accept_armed = true;
    // A socket that is already connected gets an FD_WRITE at once, as its caller may have missed
    // the moment of connecting.
    k->write_due = k->connected && !k->eof;
    k->write_wanted = false;
    wake_poller();
    return ok();
}
