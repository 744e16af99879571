// Stream sockets for the companion programs: TCP over IPv4 with the
// socket library's calling style (handles, SOCKET_ERROR and a per-thread
// last error numbered as the socket library numbers its errors), a
// time-out on every wait, and notices posted to a window when a socket
// becomes readable, writable, connected, closed or has a connection to
// accept.
//
// Notices: plat_SocketAsyncSelect(s, hwnd, message, events) makes the
// socket non-blocking and posts `message` to hwnd with wParam = the socket
// and lParam = event | (error << 16). Each notice is sent once and
// re-enabled by the call that consumes it:
//   FD_READ    when bytes wait to be read; again after each recv while
//              bytes still wait (recv re-enables it);
//   FD_WRITE   once after the connection is made or accepted, and again
//              after a send that ran out of room (returned WSAEWOULDBLOCK)
//              when room has come;
//   FD_ACCEPT  when a connection waits on a listening socket; again after
//              each accept;
//   FD_CONNECT once when a connect started on the socket ends (the error in
//              the high word when it failed);
//   FD_CLOSE   once when the peer has closed (0) or reset (WSAECONNRESET)
//              the connection. Bytes may still wait to be read then; their
//              FD_READ is always posted before the FD_CLOSE.
// events = 0 stops the notices (the socket stays non-blocking).
//
// Waits: blocking calls take a time-out in milliseconds and fail with
// WSAETIMEDOUT when it passes. A time-out of 0 does not wait: the call
// fails with WSAEWOULDBLOCK when it would have to. A socket with notices
// never waits: its calls behave as with a time-out of 0.
// plat_SocketShutdown from another thread wakes a recv blocked on the
// socket (it returns 0); plat_SocketClose from another thread makes any
// call blocked on it fail with WSAEINTR.
//
// All calls are thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

using PlatSocket = int32_t;
constexpr PlatSocket PLAT_INVALID_SOCKET = -1;
constexpr int32_t PLAT_SOCKET_ERROR = -1;

// Error numbers (those of the socket library the programs were written for).
enum : int32_t {
    WSAEINTR = 10004,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAEPROCLIM = 10067,
    WSASYSNOTREADY = 10091,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSAEDISCON = 10101,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
};

// Notice events (low word of a notice's lParam).
enum : uint32_t {
    FD_READ = 0x01,
    FD_WRITE = 0x02,
    FD_OOB = 0x04,
    FD_ACCEPT = 0x08,
    FD_CONNECT = 0x10,
    FD_CLOSE = 0x20,
};
inline uint32_t plat_SelectEvent(int32_t lParam) { return (uint32_t)lParam & 0xFFFF; }
inline int32_t plat_SelectError(int32_t lParam) { return (int32_t)(((uint32_t)lParam >> 16) & 0xFFFF); }

// How plat_SocketShutdown shuts.
enum : int32_t { SD_RECEIVE = 0, SD_SEND = 1, SD_BOTH = 2 };

// An IPv4 address and port. ip holds a.b.c.d as (a << 24) | (b << 16) |
// (c << 8) | d; 0 is "any" when binding.
struct PlatSockAddr {
    uint32_t ip = 0;
    uint16_t port = 0;
};

// Starts the socket library (version 1.1 asked for); 0 or an error number.
// Calls made before it fail with WSANOTINITIALISED.
int32_t plat_SocketStartup();
// Ends it: every socket still open is closed. 0 or an error number.
int32_t plat_SocketCleanup();
// The last error of the calling thread (0 after a call that succeeded).
int32_t plat_SocketLastError();
void plat_SocketSetLastError(int32_t code);
// The error number for a system error value (errno), WSAEINVAL-like
// fallbacks aside: the table the programs' messages rely on.
int32_t plat_SocketErrorFromErrno(int errno_value);

// "a.b.c.d" (four decimal parts of 0..255, nothing else) into ip; false
// for anything else.
bool plat_SocketParseAddress(const char* text, uint32_t* ip);
// A dotted address, or a host name looked up to its first IPv4 address.
// 0, or WSAHOST_NOT_FOUND / WSATRY_AGAIN / WSANO_RECOVERY.
int32_t plat_SocketResolve(const char* host, uint32_t* ip);
// "a.b.c.d" of an address.
std::string plat_SocketAddressText(uint32_t ip);

// A new TCP stream socket, or PLAT_INVALID_SOCKET.
PlatSocket plat_SocketOpen();
// Closes it (a hard close when plat_SocketSetHardClose was called: the peer
// sees a reset). 0 or SOCKET_ERROR (WSAENOTSOCK).
int32_t plat_SocketClose(PlatSocket s);
int32_t plat_SocketShutdown(PlatSocket s, int32_t how);
int32_t plat_SocketSetKeepAlive(PlatSocket s, bool on);
// Linger on with a time of 0: closing drops unsent data and resets.
int32_t plat_SocketSetHardClose(PlatSocket s);
// Binds to a local address (ip 0: any; port 0: one the system picks).
int32_t plat_SocketBind(PlatSocket s, const PlatSockAddr& local);
int32_t plat_SocketListen(PlatSocket s, int32_t backlog);
// Connects. With notices on, it returns SOCKET_ERROR with WSAEWOULDBLOCK
// at once and FD_CONNECT tells the end.
int32_t plat_SocketConnect(PlatSocket s, const PlatSockAddr& to, uint32_t timeout_ms);
// The next waiting connection (its peer in *peer when not null).
PlatSocket plat_SocketAccept(PlatSocket s, PlatSockAddr* peer, uint32_t timeout_ms);
// Blocking: sends all len bytes (or fails) within the time-out and returns
// len. With notices: sends what fits and returns the count (WSAEWOULDBLOCK
// when nothing fits).
int32_t plat_SocketSend(PlatSocket s, const void* data, uint32_t len, uint32_t timeout_ms);
// Up to cap bytes; 0 when the peer has closed; SOCKET_ERROR otherwise.
int32_t plat_SocketRecv(PlatSocket s, void* buf, uint32_t cap, uint32_t timeout_ms);
// Bytes waiting to be read.
int32_t plat_SocketPending(PlatSocket s, uint32_t* bytes);
int32_t plat_SocketLocalAddress(PlatSocket s, PlatSockAddr* out);
int32_t plat_SocketPeerAddress(PlatSocket s, PlatSockAddr* out);
// Notices to a window (see above); events 0 stops them.
int32_t plat_SocketAsyncSelect(PlatSocket s, PlatHandle hwnd, uint32_t message, uint32_t events);
