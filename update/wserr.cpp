// The socket error texts.
#include "update/wserr.h"

namespace {

// Pairs a Winsock error number with the sentence shown for it. The text is a string literal, so an
// entry owns nothing and its pointer stays valid for the whole run.
struct ErrorText {
    int32_t code;
    const char* text;
};

// The 10000 numbers are socket errors, the 11000 ones come from host name lookup. Each number
// stands here once; they are in ascending order for the reader only, as the search does not depend
// on it. A new text must begin with the same prefix as the others.
const ErrorText kTexts[] = {
    {10004, "WS_ERR: The (blocking) call was canceled through WSACancelBlockingCall."},
    {10013, "WS_ERR: Socket permission denied."},
    {10014, "WS_ERR: The parameter is not contained in a valid part of the user address space."},
    {10022, "WS_ERR: The socket not bound, or an unknown flag specified, or MSG_OOB specified for a socket with SO_OOBINLINE, or invalid len."},
    {10024, "WS_ERR: Too many open sockets."},
    {10035, "WS_ERR: The socket is marked as nonblocking and the receive operation would block."},
    {10036, "WS_ERR: A blocking Windows Sockets 1.1 call is in progress."},
    {10037, "WS_ERR: Operation already in progress."},
    {10038, "WS_ERR: The descriptor is not a socket."},
    {10039, "WS_ERR: Destination address required."},
    {10040, "WS_ERR: The message was too large to fit into the specified buffer and was truncated."},
    {10041, "WS_ERR: Protocol wrong type for socket."},
    {10042, "WS_ERR: Bad protocol option."},
    {10043, "WS_ERR: Protocol not supported."},
    {10044, "WS_ERR: Socket type not supported."},
    {10045, "WS_ERR: OOB is not supported with this socket, or the socket supports only send operations."},
    {10046, "WS_ERR: Protocol family not supported."},
    {10047, "WS_ERR: Address family not supported by protocol family."},
    {10048, "WS_ERR: Address already in use."},
    {10049, "WS_ERR: Cannot assign requested address."},
    {10050, "WS_ERR: The network subsystem has failed."},
    {10051, "WS_ERR: Network is unreachable."},
    {10052, "WS_ERR: The connection has been broken due to the remote host resetting."},
    {10053, "WS_ERR: The virtual circuit was terminated due to a time-out or other failure."},
    {10054, "WS_ERR: The virtual circuit was reset by the remote side executing an abortive close."},
    {10055, "WS_ERR: No buffer space available, queue full."},
    {10056, "WS_ERR: Socket is already connected."},
    {10057, "WS_ERR: The socket is not connected."},
    {10058, "WS_ERR: Can't recv on a socket after shutdown with how set to SD_RECEIVE or SD_BOTH."},
    {10060, "WS_ERR: The connection has been dropped because of a network failure or the peer failed to respond."},
    {10061, "WS_ERR: Connection refused."},
    {10064, "WS_ERR: Host is down."},
    {10065, "WS_ERR: No route to host."},
    {10067, "WS_ERR: Too many processes."},
    {10091, "WS_ERR: Network subsystem is unavailable."},
    {10092, "WS_ERR: WINSOCK.DLL version out of range."},
    {10093, "WS_ERR: A successful WSAStartup has not occurred"},
    {10101, "WS_ERR: Graceful shutdown in progress."},
    {11001, "WS_ERR: Host not found."},
    {11002, "WS_ERR: Non-authoritative host not found."},
    {11003, "WS_ERR: Non-recoverable error occurred during a database lookup."},
};

}  // namespace

// Searches the table from the start and returns the first match: 10061 gives "WS_ERR: Connection
// refused.", while 0 or 10059, which have no entry, run through to the fallback. The result is
// never null and must not be freed. The table is constant, so calls from several threads do not
// disturb each other.
const char* wserr_Text(int32_t code) {
    for (const ErrorText& e : kTexts)
        if (e.code == code) return e.text;
    // Keeps the common prefix, so callers can show it like any other text.
    return "WS_ERR: Unknown Winsock error";
}
