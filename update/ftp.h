// The wizard's FTP client: one control connection with an anonymous
// login, and for each file an active-mode data connection on which the
// server connects back to a port the client listens on. The data
// connection's notices arrive on the main window (WIZ_SOCKET) and are
// handled there by FtpOnSocket; the control connection is used by the
// worker thread that fetches. Every wait has a time-out. Failures leave a
// text in FtpLastError() ("WS_ERR: ..." for socket errors, "FTP_ERR: ..."
// for protocol and file errors); with logging on, everything sent and
// received is appended to "hexmftp.log".
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "platform/plat_socket.h"

// Return codes.
enum : int32_t {
    FTP_OK = 0,
    FTP_NOT_CONNECTED = 4,       // FtpChangeDir
    FTP_NAME_TOO_LONG = 6,
    FTP_ALREADY_INIT = 8,
    FTP_ALREADY_CONNECTED = 9,
    FTP_BAD_REPLY = 10,          // a reply that does not begin with 1, 2 or 3
    FTP_NO_SOCKETS = 10091,
};
constexpr int32_t FTP_NEG = (int32_t)0x80000000u;
constexpr int32_t FTP_GET_NOT_CONNECTED = (int32_t)0x80000004u;
constexpr int32_t FTP_GET_BUSY = (int32_t)0x80000005u;
constexpr int32_t FTP_GET_FILE_ERROR = (int32_t)0x80000007u;

constexpr uint16_t FTP_PORT_FIRST = 3875;
constexpr uint16_t FTP_PORT_LAST = 18874;
constexpr uint32_t FTP_REPLY_SIZE = 65536;
constexpr uint32_t FTP_DATA_READ = 16384;
constexpr uint32_t FTP_NAME_MAX = 260;

struct FtpState {
    bool initialised;
    std::atomic<bool> log;
    std::atomic<PlatSocket> control;  // closed from the main thread on a cancel
    PlatSocket listener;
    PlatSocket data;
    uint16_t next_port;
    uint32_t server_ip;      // peer of the control connection
    uint32_t local_ip;       // our end of it
    char port_prefix[32];    // "PORT a,b,c,d,"
    char local_name[FTP_NAME_MAX + 1];
    int32_t file;            // the local file while a transfer is open, -1 otherwise
    std::atomic<bool> transfer_open;
    std::atomic<uint32_t> received;
    uint64_t expect;         // bytes the file must have, or may have at most
    bool expect_is_limit;
    bool final_reply_due;    // RETR was answered with 1xx: a final reply follows
    std::atomic<uint32_t> last_activity;  // plat_TimeGetTime of the data side's last sign of life
    uint32_t control_timeout_ms;
    uint32_t data_timeout_ms;
    char last_error[512];
    // Control replies: bytes received and not yet read as a reply.
    char pending[FTP_REPLY_SIZE];
    uint32_t pending_len;
    char reply[FTP_REPLY_SIZE];  // the last reply, terminated
    int32_t reply_code;
};
extern FtpState Ftp;

// The configured password of the anonymous login (an e-mail address).
constexpr const char* FTP_PASSWORD = "update@gyrfin.invalid";

int32_t FtpInit(bool log);
int32_t FtpShutdown();
// server: a dotted address or host name, optionally ":port" (21 when absent).
int32_t FtpConnect(PlatHandle window, const char* server, const char* user, const char* password);
void FtpDisconnect();
int32_t FtpChangeDir(PlatHandle window, const char* directory);
// Starts a transfer: remote into local, with size bytes exactly (or at
// most, with size_is_limit). 0 when the server took RETR; the file then
// arrives through FtpOnSocket, and FtpFinishTransfer ends it.
int32_t FtpGet(PlatHandle window, const char* remote, const char* local, uint32_t size, bool size_is_limit = false);
// After the data side has finished (WIZ_TRANSFER 1, 1): reads the
// server's final reply, which must be 2xx, and checks the size. 0, or a
// nonzero code with the text in FtpLastError().
int32_t FtpFinishTransfer();
// Closes the data sockets hard (listening and accepted).
void FtpStopTransfer();
// Ends an open transfer as failed: closes it and posts WIZ_TRANSFER
// (1, 0x20002). -1 when none was open.
int32_t FtpAbortTransfer(PlatHandle window);
// Fails an open transfer whose data side has been silent for longer than
// the data time-out; true when it did.
bool FtpCheckIdle(PlatHandle window);
// The handler of WIZ_SOCKET.
void FtpOnSocket(PlatHandle window, uint32_t socket, int32_t lparam);
const char* FtpLastError();

// Pieces with no connection behind them.
uint16_t ftp_NextPort(uint16_t port);
// "PORT a,b,c,d,hi,lo\r\n".
void ftp_PortCommand(uint32_t ip, uint16_t port, char out[64]);
// Splits "host" or "host:port"; false for a bad port or a host too long.
bool ftp_SplitServer(const char* server, char host[256], uint16_t* port);
