// The FTP client. The control connection is read line by line: bytes that
// arrive past the end of one reply stay for the next, so coalesced and
// split replies and multi-line replies are framed alike.
#include "update/ftp.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/plat_fileio.h"
#include "platform/plat_hash.h"
#include "update/update_local.h"
#include "update/updcfg.h"
#include "update/wizard.h"
#include "update/wserr.h"

// One shared state for a single control connection and a single transfer at a time. A worker sends
// commands and reads replies, while the main thread gets socket notices through FtpOnSocket, which
// accept the server's connection and fill the file. A download runs from FtpGet, through
// WIZ_TRANSFER messages posted to the window, to FtpFinishTransfer, which reads the closing reply
// and checks the size. FtpInit has to come first, then FtpConnect.
FtpState Ftp;

namespace {

// Guards the data side (listening and data sockets, the local file),
// which the main thread's notices and the worker's calls both touch.
std::mutex g_data;

constexpr uint32_t kControlTimeoutMs = 60000;
constexpr uint32_t kDataTimeoutMs = 60000;
// How many ports FtpGet tries in one call while each is found in use.
constexpr int kPortTries = 64;

// Milliseconds cut to 32 bits, which wrap after about 49.7 days. Use the value in unsigned
// differences, as FtpCheckIdle does, and don't compare two readings for order.
uint32_t now_ms() {
    using namespace std::chrono;
    return (uint32_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Appends to the log; a failed open or a short write turns logging off.
void log_bytes(const char* text, size_t n) {
    if (!Ftp.log || n == 0) return;
    // The file is opened and closed again for each piece, so what was logged before a crash is
    // already handed to the system. After one failure Ftp.log is false and later calls return at
    // once.
    std::FILE* f = std::fopen(upd_Local(UPD_FTP_LOG).c_str(), "ab");
    if (!f) {
        Ftp.log = false;
        return;
    }
    if (std::fwrite(text, 1, n, f) != n) Ftp.log = false;
    std::fclose(f);
}
void log_text(const char* text) { log_bytes(text, std::strlen(text)); }

void log_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_format(const char* fmt, ...) {
    // Longer text is cut to 1023 characters by vsnprintf; log_bytes has no such limit.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_text(buf);
}

void set_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(Ftp.last_error, sizeof Ftp.last_error, fmt, ap);
    va_end(ap);
    log_text(Ftp.last_error);
    log_text("\n");
}

// The socket error's text becomes the last error; the code is returned.
int32_t socket_error(int32_t code) {
    // Callers read 0 as success, so a failure for which the platform gives no code, such as a
    // short send, must not come back as 0.
    if (code == 0) code = WSAENOTCONN;
    set_error("%s", wserr_Text(code));
    return code;
}

std::string addr_text(const PlatSockAddr& a) { return plat_SocketAddressText(a.ip) + ":" + std::to_string(a.port); }

// Takes the handle by reference and resets it, so a second call on the same variable does nothing
// and later tests against PLAT_INVALID_SOCKET hold.
void close_socket(PlatSocket& s, bool hard) {
    if (s == PLAT_INVALID_SOCKET) return;
    if (hard) plat_SocketSetHardClose(s);
    plat_SocketClose(s);
    s = PLAT_INVALID_SOCKET;
}

// With g_data held: closes the data side and the local file.
void close_data_locked() {
    close_socket(Ftp.listener, true);
    close_socket(Ftp.data, true);
    if (Ftp.file >= 0) {
        plat_FileClose(Ftp.file);
        Ftp.file = -1;
    }
}

// With g_data held: the transfer ends as failed.
int32_t abort_locked(PlatHandle window) {
    // The flag lets a transfer be aborted once: a second abort, or one after on_data has finished
    // the file, gets -1 and posts nothing. The message carries 0x20002 for failure where on_data
    // posts 1 for success.
    if (!Ftp.transfer_open) return -1;
    close_data_locked();
    Ftp.transfer_open = false;
    plat_PostMessage(window, WIZ_TRANSFER, 1, 0x20002);
    return 0;
}

// Control replies ------------------------------------------------------

// One line of the control connection into out (CR LF or LF removed).
// 0, or a socket error number; a line longer than the buffer is an error.
int32_t next_line(char* out, size_t cap, bool* had_bytes) {
    // Serves a line from the buffer if one is complete, and otherwise receives more and looks
    // again. "220 ok\r\n" has its LF at index 7: the CR at 6 is dropped, 6 characters are copied
    // out, and 8 bytes leave the buffer.
    for (;;) {
        void* nl = std::memchr(Ftp.pending, '\n', Ftp.pending_len);
        if (nl) {
            size_t len = (size_t)((char*)nl - Ftp.pending);
            size_t keep = len > 0 && Ftp.pending[len - 1] == '\r' ? len - 1 : len;
            // A line too long for out is cut to cap - 1 characters, but the whole line is still
            // removed below, so the next call starts at a line's beginning.
            size_t n = keep < cap - 1 ? keep : cap - 1;
            std::memcpy(out, Ftp.pending, n);
            out[n] = 0;
            std::memmove(Ftp.pending, Ftp.pending + len + 1, Ftp.pending_len - len - 1);
            Ftp.pending_len -= (uint32_t)(len + 1);
            return 0;
        }
        // The buffer is full without a line end. Receiving into zero remaining bytes could return
        // 0 and be taken for a closed connection.
        if (Ftp.pending_len >= sizeof Ftp.pending) return WSAEMSGSIZE;
        // Copied once because FtpDisconnect may swap the handle out from another thread; the test
        // and the receive then use the same value.
        PlatSocket c = Ftp.control;
        if (c == PLAT_INVALID_SOCKET) return WSAENOTCONN;
        *had_bytes = false;
        int32_t n = plat_SocketRecv(c, Ftp.pending + Ftp.pending_len, sizeof Ftp.pending - Ftp.pending_len,
                                    Ftp.control_timeout_ms);
        if (n == 0) return WSAECONNRESET;
        if (n < 0) return plat_SocketLastError();
        // Bytes are logged as they arrive, which can include the start of a later reply.
        // read_reply therefore logs a note when a reply came wholly from the buffer.
        log_bytes(Ftp.pending + Ftp.pending_len, (size_t)n);
        Ftp.pending_len += (uint32_t)n;
    }
}

// Short lines are fine: the terminating zero fails its comparison and && stops before reading past
// it. A true result also means s[3] may be read, being at worst that zero.
bool digits3(const char* s) {
    return s[0] >= '1' && s[0] <= '5' && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9';
}

// Reads one whole reply (all lines of a multi-line one) into Ftp.reply.
// 0 when it begins with 1, 2 or 3; FTP_BAD_REPLY otherwise; a socket
// error number when the connection failed.
int32_t read_reply() {
    bool queued = true;  // stays true when the reply was already in the buffer
    char line[1024];
    int32_t e = next_line(line, sizeof line, &queued);
    if (e) return socket_error(e);
    size_t used = (size_t)std::snprintf(Ftp.reply, sizeof Ftp.reply, "%s", line);
    if (!digits3(line)) {
        set_error("FTP_ERR: Server response %s (%d bytes)", Ftp.reply, (int)used);
        return FTP_BAD_REPLY;
    }
    // A multi-line reply opens with "220-" and runs until a line starting with the same code and
    // then a space or nothing. Lines between may hold any text, even other numbers.
    if (line[3] == '-') {
        char code[4] = {line[0], line[1], line[2], 0};
        for (;;) {
            e = next_line(line, sizeof line, &queued);
            if (e) return socket_error(e);
            // Once Ftp.reply is full, further lines are still read but not kept; stopping early
            // would leave them to be taken as the next command's reply.
            if (used + 2 < sizeof Ftp.reply)
                used += (size_t)std::snprintf(Ftp.reply + used, sizeof Ftp.reply - used, "\r\n%s", line);
            if (std::strncmp(line, code, 3) == 0 && (line[3] == ' ' || line[3] == 0)) break;
        }
    }
    // snprintf returns the length it wanted to write, so after a cut used can exceed the buffer;
    // it is brought back to the length really stored.
    if (used >= sizeof Ftp.reply) used = sizeof Ftp.reply - 1;
    if (queued) log_text("Using Server response queue data\n");
    log_text("\n");
    // line now holds the last line, whose code equals the first one's. "226 Done" gives 2*100 +
    // 2*10 + 6 = 226.
    Ftp.reply_code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (Ftp.reply[0] == '1' || Ftp.reply[0] == '2' || Ftp.reply[0] == '3') return FTP_OK;
    set_error("FTP_ERR: Server response %s (%d bytes)", Ftp.reply, (int)used);
    return FTP_BAD_REPLY;
}

// Sends a command (ending in CR LF) and reads its reply.
int32_t command(const char* text) {
    // The password is kept out of the log; just the verb is written.
    if (std::strncmp(text, "PASS ", 5) == 0) log_text("PASS\r\n");
    else log_text(text);
    PlatSocket c = Ftp.control;
    if (c == PLAT_INVALID_SOCKET) return socket_error(WSAENOTCONN);
    uint32_t len = (uint32_t)std::strlen(text);
    // A partial send counts as failure too, since the server would be left with half a command and
    // the replies would no longer match.
    if (plat_SocketSend(c, text, len, Ftp.control_timeout_ms) != (int32_t)len)
        return socket_error(plat_SocketLastError());
    return read_reply();
}

// A command's result for FtpGet: socket errors with the top bit set.
int32_t get_result(int32_t r) { return r == FTP_OK || r == FTP_BAD_REPLY ? r : (r | FTP_NEG); }

// Refuses control characters, above all CR and LF, which would end the command early and make the
// rest a command of its own. The unsigned cast lets bytes from 128 up pass, where a signed char
// would be below 32.
bool line_safe(const char* s) {
    for (; *s; s++)
        if ((unsigned char)*s < 32) return false;
    return true;
}

// Data side (main thread) ----------------------------------------------

void on_accept(PlatHandle window, int32_t err) {
    if (err) {
        socket_error(err);
        abort_locked(window);
        return;
    }
    PlatSockAddr peer;
    PlatSocket s = plat_SocketAccept(Ftp.listener, &peer, 0);
    if (s == PLAT_INVALID_SOCKET) {
        int32_t e = plat_SocketLastError();
        // No connection is waiting after all; the listener stays open for the next notice.
        if (e == WSAEWOULDBLOCK) return;
        socket_error(e);
        abort_locked(window);
        return;
    }
    // Only the server the control connection goes to may deliver the file.
    if (peer.ip != Ftp.server_ip || Ftp.data != PLAT_INVALID_SOCKET) {
        log_format("Refused data connection from %s\n", addr_text(peer).c_str());
        close_socket(s, true);
        return;
    }
    // From here FtpOnSocket routes notices for this socket to on_data. The caller holds g_data, so
    // none is handled before the handle is stored.
    Ftp.data = s;
    plat_SocketAsyncSelect(s, window, WIZ_SOCKET, FD_READ | FD_CLOSE);
    close_socket(Ftp.listener, true);  // nobody else gets in
    Ftp.last_activity = now_ms();
    log_format("Received ftp server data connection from %s\n", addr_text(peer).c_str());
}

// Reads what waits on the data socket into the file. False when the
// transfer was ended as failed.
bool read_data(PlatHandle window, bool drain) {
    // Static, so shared by all calls; g_data, held by FtpOnSocket, keeps them one at a time.
    static char buf[FTP_DATA_READ];
    // With drain false this receives once per notice; with drain true it goes on until the socket
    // is empty or at its end.
    do {
        int32_t n = plat_SocketRecv(Ftp.data, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0) {
            int32_t e = plat_SocketLastError();
            if (e == WSAEWOULDBLOCK) return true;
            socket_error(e);
            abort_locked(window);
            return false;
        }
        Ftp.last_activity = now_ms();
        // Checked before writing, so the file does not grow past the size given. With expect 1000
        // and 900 received, a block of 200 makes 1100 and ends the transfer. The 64-bit sum cannot
        // wrap.
        if ((uint64_t)Ftp.received + (uint64_t)n > Ftp.expect) {
            set_error("FTP_ERR: %s is longer than %llu bytes.", Ftp.local_name, (unsigned long long)Ftp.expect);
            abort_locked(window);
            return false;
        }
        if (plat_FileWrite(Ftp.file, buf, (uint32_t)n) != n) {
            set_error("FTP_ERR: Error writing to %s for update.", Ftp.local_name);
            abort_locked(window);
            return false;
        }
        Ftp.received += (uint32_t)n;
        plat_PostMessage(window, WIZ_TRANSFER, 2, (int32_t)Ftp.received.load());
    } while (drain);
    return true;
}

void on_data(PlatHandle window, uint32_t event, int32_t err) {
    if (event & FD_READ) {
        if (err) {
            socket_error(err);
            abort_locked(window);
            return;
        }
        if (!read_data(window, false)) return;
    }
    if (event & FD_CLOSE) {
        log_text("ftp server data connection closed\n");
        if (err) {
            socket_error(err);
            abort_locked(window);
            return;
        }
        // Bytes can still be queued when the close notice is handled, so they are drained before
        // the file is closed.
        if (!read_data(window, true)) return;
        // The data side is done: the worker reads the final reply.
        if (Ftp.file >= 0 && plat_FileClose(Ftp.file) != 0) {
            // Cleared before abort_locked, which would otherwise close the same handle a second
            // time.
            Ftp.file = -1;
            set_error("FTP_ERR: Error closing %s.", Ftp.local_name);
            abort_locked(window);
            return;
        }
        Ftp.file = -1;
        close_data_locked();
        Ftp.transfer_open = false;
        plat_PostMessage(window, WIZ_TRANSFER, 1, 1);
    }
}

}  // namespace

// Counts up and wraps from FTP_PORT_LAST to FTP_PORT_FIRST. A value outside the range also leads
// back to the first port.
uint16_t ftp_NextPort(uint16_t port) { return port >= FTP_PORT_LAST || port < FTP_PORT_FIRST ? FTP_PORT_FIRST : (uint16_t)(port + 1); }

// The address and port go out as decimal bytes, highest first. 0xC0A80102 with port 5001 gives
// "PORT 192,168,1,2,19,137", as 19*256 + 137 = 5001.
void ftp_PortCommand(uint32_t ip, uint16_t port, char out[64]) {
    std::snprintf(out, 64, "PORT %u,%u,%u,%u,%u,%u\r\n", (unsigned)(ip >> 24) & 255u, (unsigned)(ip >> 16) & 255u,
                  (unsigned)(ip >> 8) & 255u, (unsigned)ip & 255u, (unsigned)(port >> 8), (unsigned)(port & 255));
}

// Splits at the last colon: "host:2121" gives "host" and 2121, and "host" alone gets port 21. An
// empty host, one over 255 characters, an empty or non-numeric port, and port 0 are refused.
bool ftp_SplitServer(const char* server, char host[256], uint16_t* port) {
    const char* colon = std::strrchr(server, ':');
    size_t n = colon ? (size_t)(colon - server) : std::strlen(server);
    if (n == 0 || n > 255) return false;
    std::memcpy(host, server, n);
    host[n] = 0;
    *port = 21;
    if (!colon) return true;
    uint32_t p = 0;
    const char* d = colon + 1;
    if (!*d) return false;
    for (; *d; d++) {
        if (*d < '0' || *d > '9') return false;
        p = p * 10 + (uint32_t)(*d - '0');
        // Tested at each digit, so p stays small enough that a long run of digits cannot overflow
        // it.
        if (p > 65535) return false;
    }
    if (p == 0) return false;
    *port = (uint16_t)p;
    return true;
}

int32_t FtpInit(bool log) {
    if (Ftp.initialised) {
        set_error("FTP_ERR: Attempt to reinitialize FTP module.");
        return FTP_ALREADY_INIT;
    }
    if (plat_SocketStartup() != 0) {
        set_error("WS_ERR: Cannot initialize Windows sockets module.");
        return FTP_NO_SOCKETS;
    }
    std::lock_guard<std::mutex> hold(g_data);
    Ftp.log = log;
    Ftp.control = PLAT_INVALID_SOCKET;
    Ftp.listener = Ftp.data = PLAT_INVALID_SOCKET;
    Ftp.file = -1;
    Ftp.transfer_open = false;
    Ftp.pending_len = 0;
    Ftp.last_error[0] = 0;
    // A timeout set before FtpInit is kept; zero means take the default.
    if (!Ftp.control_timeout_ms) Ftp.control_timeout_ms = kControlTimeoutMs;
    if (!Ftp.data_timeout_ms) Ftp.data_timeout_ms = kDataTimeoutMs;
    uint32_t r = 0;
    plat_RandomBytes(&r, sizeof r);
    Ftp.next_port = (uint16_t)(FTP_PORT_FIRST + r % 15000u);
    Ftp.initialised = true;
    return FTP_OK;
}

int32_t FtpShutdown() {
    // The control connection goes first, which wakes a worker blocked on a reply, and the sockets
    // are all closed before plat_SocketCleanup.
    FtpDisconnect();
    {
        std::lock_guard<std::mutex> hold(g_data);
        close_data_locked();
        Ftp.transfer_open = false;
    }
    Ftp.initialised = false;
    int32_t r = plat_SocketCleanup();
    return r ? socket_error(r) : FTP_OK;
}

int32_t FtpConnect(PlatHandle window, const char* server, const char* user, const char* password) {
    (void)window;
    if (Ftp.control != PLAT_INVALID_SOCKET) {
        set_error("FTP_ERR: Cannot reconnect until previous connection terminated.");
        return FTP_ALREADY_CONNECTED;
    }
    char host[256];
    uint16_t port = 21;
    if (!ftp_SplitServer(server ? server : "", host, &port)) return socket_error(WSAHOST_NOT_FOUND);
    uint32_t ip = 0;
    if (!plat_SocketParseAddress(host, &ip)) log_format("Attempting DNS lookup on %s\n", host);
    int32_t e = plat_SocketResolve(host, &ip);
    if (e) return socket_error(e);
    log_format("IP address for %s is: $%X\n", host, ip);
    PlatSocket s = plat_SocketOpen();
    if (s == PLAT_INVALID_SOCKET) return socket_error(plat_SocketLastError());
    plat_SocketSetKeepAlive(s, true);
    log_text("Connecting to ftp server\n");
    PlatSockAddr to{ip, port};
    if (plat_SocketConnect(s, to, Ftp.control_timeout_ms) != 0) {
        e = plat_SocketLastError();
        // Not yet in Ftp.control, so FtpDisconnect would not find this socket and it is closed
        // here.
        plat_SocketClose(s);
        return socket_error(e);
    }
    log_format("Received ftp server control connection from %s\n", addr_text(to).c_str());
    // Bytes left from an earlier connection would otherwise be read as this server's greeting.
    Ftp.pending_len = 0;
    Ftp.final_reply_due = false;
    // Stored before the greeting is read, since next_line and command take the socket from here
    // and FtpDisconnect can now interrupt the login.
    Ftp.control = s;
    Ftp.server_ip = ip;
    char text[300];
    int32_t r = read_reply();
    if (r == FTP_OK) {
        std::snprintf(text, sizeof text, "USER %s\r\n", user ? user : "anonymous");
        r = line_safe(user ? user : "") ? command(text) : FTP_BAD_REPLY;
    }
    if (r == FTP_OK) {
        std::snprintf(text, sizeof text, "PASS %s\r\n", password ? password : FTP_PASSWORD);
        r = line_safe(password ? password : "") ? command(text) : FTP_BAD_REPLY;
    }
    PlatSockAddr local;
    // The local end of the control connection is an address that the server can already be reached
    // from, so FtpGet listens there and names it in PORT.
    if (r == FTP_OK && plat_SocketLocalAddress(s, &local) != 0) r = socket_error(plat_SocketLastError());
    if (r != FTP_OK) {
        FtpDisconnect();
        return r;
    }
    Ftp.local_ip = local.ip;
    std::snprintf(Ftp.port_prefix, sizeof Ftp.port_prefix, "PORT %u,%u,%u,%u,", (unsigned)(local.ip >> 24) & 255u,
                  (unsigned)(local.ip >> 16) & 255u, (unsigned)(local.ip >> 8) & 255u, (unsigned)local.ip & 255u);
    return FTP_OK;
}

void FtpDisconnect() {
    // The exchange hands the socket to one caller, so two threads disconnecting together do not
    // close it twice.
    PlatSocket c = Ftp.control.exchange(PLAT_INVALID_SOCKET);
    if (c == PLAT_INVALID_SOCKET) return;
    plat_SocketShutdown(c, SD_BOTH);  // wakes a worker waiting for a reply
    plat_SocketClose(c);
}

int32_t FtpChangeDir(PlatHandle window, const char* directory) {
    (void)window;
    if (Ftp.control == PLAT_INVALID_SOCKET) {
        set_error("FTP_ERR: Cannot invoke FTP commands until connected.");
        return FTP_NOT_CONNECTED;
    }
    // With at most 255 characters, "CWD ", CR LF and the final zero make 262 bytes, which fit
    // text.
    if (!line_safe(directory) || std::strlen(directory) > 255) {
        set_error("FTP_ERR: Directory %s cannot be sent.", "(name)");
        return FTP_BAD_REPLY;
    }
    char text[300];
    std::snprintf(text, sizeof text, "CWD %s\r\n", directory);
    return command(text);
}

int32_t FtpGet(PlatHandle window, const char* remote, const char* local, uint32_t size, bool size_is_limit) {
    if (Ftp.control == PLAT_INVALID_SOCKET) {
        set_error("FTP_ERR: Cannot invoke FTP commands until connected.");
        return FTP_GET_NOT_CONNECTED;
    }
    if (Ftp.transfer_open) {
        set_error("FTP_ERR: Cannot invoke another file transfer until current transfer is complete.");
        return FTP_GET_BUSY;
    }
    if (std::strlen(local) > FTP_NAME_MAX || std::strlen(remote) > 255 || !line_safe(remote)) {
        set_error("FTP_ERR: File name %s too long.", line_safe(local) ? local : "(name)");
        FtpStopTransfer();
        return FTP_NAME_TOO_LONG;
    }
    Ftp.final_reply_due = false;
    {
        std::unique_lock<std::mutex> hold(g_data);
        std::snprintf(Ftp.local_name, sizeof Ftp.local_name, "%s", local);
        int e = upd_Delete(local);
        // No old file to delete is the normal case, not an error.
        if (e && e != UPD_ENOENT) {
            set_error("FTP_ERR: Error deleting %s", local);
            return FTP_GET_FILE_ERROR;
        }
        Ftp.file = plat_FileCreate(upd_Local(local).c_str());
        if (Ftp.file < 0) {
            set_error("FTP_ERR: Error creating %s", local);
            return FTP_GET_FILE_ERROR;
        }
        Ftp.expect = size;
        Ftp.expect_is_limit = size_is_limit;
        Ftp.received = 0;
        // A listening port on our end of the control connection; a port in
        // use is passed over.
        int32_t err = 0;
        uint16_t port = 0;
        for (int i = 0; i < kPortTries && Ftp.listener == PLAT_INVALID_SOCKET; i++) {
            port = Ftp.next_port;
            Ftp.next_port = ftp_NextPort(port);
            PlatSocket s = plat_SocketOpen();
            if (s == PLAT_INVALID_SOCKET) {
                err = plat_SocketLastError();
                break;
            }
            if (plat_SocketBind(s, PlatSockAddr{Ftp.local_ip, port}) != 0) {
                err = plat_SocketLastError();
                plat_SocketClose(s);
                // Just a port in use moves on to the next one; other errors end the search.
                if (err == WSAEADDRINUSE) continue;
                break;
            }
            if (plat_SocketListen(s, 5) != 0 ||
                plat_SocketAsyncSelect(s, window, WIZ_SOCKET, FD_READ | FD_ACCEPT | FD_CLOSE) != 0) {
                err = plat_SocketLastError();
                plat_SocketClose(s);
                break;
            }
            Ftp.listener = s;
            err = 0;
        }
        if (Ftp.listener == PLAT_INVALID_SOCKET) {
            close_data_locked();
            return socket_error(err ? err : WSAEADDRINUSE) | FTP_NEG;
        }
        // Set before the commands, because the server may connect, send everything and close
        // before the reply to RETR is read here. on_data then clears it, and it must not be set
        // again afterwards.
        Ftp.transfer_open = true;
        Ftp.last_activity = now_ms();
        char text[300];
        // The commands run with the data side unlocked, so that the main
        // thread can take the server's connection meanwhile.
        hold.unlock();
        int32_t r = command("TYPE I\r\n");
        if (r == FTP_OK) {
            // PORT has to precede RETR: it tells the server where to connect, and the listener is
            // already open by now.
            ftp_PortCommand(Ftp.local_ip, port, text);
            r = command(text);
        }
        if (r == FTP_OK) {
            std::snprintf(text, sizeof text, "RETR %s\r\n", remote);
            r = command(text);
            // A 1xx reply such as 150 announces the transfer and a second reply follows it; a 2xx
            // reply is already final, and waiting for another would run into the timeout.
            Ftp.final_reply_due = r == FTP_OK && Ftp.reply_code / 100 == 1;
        }
        hold.lock();
        // Failure here is reported by the return value; no WIZ_TRANSFER message is posted for it.
        if (r != FTP_OK) {
            close_data_locked();
            Ftp.transfer_open = false;
            return get_result(r);
        }
        Ftp.last_activity = now_ms();
    }
    return FTP_OK;
}

// Call it once the data side has ended. The flag is cleared before reading, so a second call does
// not wait for a reply that won't come.
int32_t FtpFinishTransfer() {
    int32_t r = FTP_OK;
    if (Ftp.final_reply_due) {
        Ftp.final_reply_due = false;
        log_text("Waiting for ftp server final disposition\n");
        r = get_result(read_reply());
        // read_reply also accepts 1xx and 3xx, but a finished transfer needs 2xx.
        if (r == FTP_OK && Ftp.reply_code / 100 != 2) {
            set_error("FTP_ERR: Server response %s (%d bytes)", Ftp.reply, (int)std::strlen(Ftp.reply));
            r = FTP_BAD_REPLY;
        }
    }
    // An exact size must match, which catches a connection that closed early. When the size is a
    // limit, a shorter file is accepted, and read_data has already refused a longer one.
    if (r == FTP_OK && !Ftp.expect_is_limit && Ftp.received != Ftp.expect) {
        set_error("FTP_ERR: %s arrived with %u bytes, not %llu.", Ftp.local_name, Ftp.received.load(),
                  (unsigned long long)Ftp.expect);
        r = FTP_BAD_REPLY;
    }
    return r;
}

// Ends the transfer without telling the window, unlike FtpAbortTransfer, which posts the failure
// message.
void FtpStopTransfer() {
    std::lock_guard<std::mutex> hold(g_data);
    close_data_locked();
    Ftp.transfer_open = false;
}

int32_t FtpAbortTransfer(PlatHandle window) {
    std::lock_guard<std::mutex> hold(g_data);
    return abort_locked(window);
}

bool FtpCheckIdle(PlatHandle window) {
    std::lock_guard<std::mutex> hold(g_data);
    // The unsigned difference stays right across the clock's wrap: from 0xFFFFFF00 to 0x100 is
    // 0x200, or 512 ms.
    if (!Ftp.transfer_open || now_ms() - Ftp.last_activity < Ftp.data_timeout_ms) return false;
    socket_error(WSAETIMEDOUT);
    return abort_locked(window) == 0;
}

void FtpOnSocket(PlatHandle window, uint32_t socket, int32_t lparam) {
    std::lock_guard<std::mutex> hold(g_data);
    PlatSocket s = (PlatSocket)socket;
    // A notice for a socket that is neither the current listener nor the current data socket, such
    // as one queued before the socket was closed, falls through without effect.
    if (s == PLAT_INVALID_SOCKET || s == Ftp.control) return;
    uint32_t event = plat_SelectEvent(lparam);
    int32_t err = plat_SelectError(lparam);
    if (s == Ftp.listener && (event & FD_ACCEPT)) on_accept(window, err);
    else if (s == Ftp.data) on_data(window, event, err);
}

const char* FtpLastError() { return Ftp.last_error; }
