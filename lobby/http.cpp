// The browser's HTTP client and URLs.
#include "lobby/http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/plat_socket.h"
#include "update/wserr.h"

// Loads pages, pictures and form answers into a caller's buffer, from local files or over one-shot
// HTTP/1.0 connections. Url_Load is the full path: it resolves the link against the page bases,
// checks that the page may load it, reads the file or calls Http_Get, and on success can move the
// bases to the loaded URL. Http_Get and Http_Post build the request head and share run_request,
// which drives a non-blocking socket through wait_turn. Http holds the connection flag, time-out
// and last error for the one request in progress, so Http_Init must come before a request.
HttpState Http;
UrlBases PageBases;

namespace {

constexpr uint32_t kHeaderMax = 8192;  // request line and headers
constexpr uint32_t kWaitSliceMs = 250; // longest sleep between tries when no notice comes

uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? (uint8_t)(c - 'A' + 'a') : c; }

// The end of s is tested before the characters are compared, so an s shorter than the prefix gives
// false without reading past its terminator.
bool starts_nocase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (!*s || lower((uint8_t)*s) != lower((uint8_t)*prefix)) return false;
    return true;
}

void set_error(const char* text) { std::snprintf(Http.last_error, sizeof Http.last_error, "%s", text); }

void set_error_url(const char* fmt, const char* url) {
    // The URL is page content: only its printable part goes into the text.
    char clean[HTTP_URL_MAX];
    uint32_t n = 0;
    // One byte is kept back for the terminator; a longer URL is cut here, which is harmless in a
    // message.
    for (const char* p = url; *p && n + 1 < sizeof clean; ++p)
        clean[n++] = ((uint8_t)*p < 0x20 || (uint8_t)*p == 0x7F) ? '?' : *p;
    clean[n] = 0;
    // A long address is cut to the text's room, which is all it needs.
    if (std::snprintf(Http.last_error, sizeof Http.last_error, fmt, clean) < 0) Http.last_error[0] = 0;
}

int32_t socket_error(int32_t code) {
    // Callers return this result directly, and 0 would read as HTTP_OK or "go on trying". A
    // failure that left no error number therefore becomes WSAEINVAL.
    if (code == 0) code = WSAEINVAL;
    set_error(wserr_Text(code));
    return code;
}

// Host names: letters, digits, "-", "." and "_", with an optional ":port".
bool split_host(const char* host, char* name, uint32_t name_cap, uint16_t* port) {
    uint32_t n = 0;
    const char* p = host;
    for (; *p && *p != ':'; ++p) {
        uint8_t c = (uint8_t)*p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
        // The + 1 keeps room for the terminator: with a capacity of 256 the name may have 255
        // characters.
        if (!ok || n + 1 >= name_cap) return false;
        name[n++] = (char)c;
    }
    name[n] = 0;
    // Refuses an empty host as well as a bare port such as ":80".
    if (n == 0) return false;
    *port = HTTP_DEFAULT_PORT;
    if (*p == ':') {
        ++p;
        uint32_t v = 0;
        // A colon must be followed by at least one digit, so "host:" is refused and does not fall
        // back to the default port.
        if (!*p) return false;
        for (; *p; ++p) {
            if (*p < '0' || *p > '9') return false;
            v = v * 10 + (uint32_t)(*p - '0');
            // Testing after each digit keeps v from overflowing: it is at most 65535 before a
            // step, so at most 655359 after it. "8080" passes through 8, 80, 808 and 8080; "65536"
            // stops at its last digit.
            if (v > 65535) return false;
        }
        if (v == 0) return false;
        *port = (uint16_t)v;
    }
    return true;
}

// Appends text to the request; false when it does not fit.
bool put(char* req, uint32_t* len, const char* text, uint32_t n) {
    // Compares with the room left instead of adding to *len, so a huge n cannot wrap. It relies on
    // *len never exceeding kHeaderMax, which holds as long as the request grows through put alone.
    if (n > kHeaderMax - *len) return false;
    std::memcpy(req + *len, text, n);
    *len += n;
    return true;
}
bool put(char* req, uint32_t* len, const char* text) { return put(req, len, text, (uint32_t)std::strlen(text)); }

// The path as it may stand in a request line: white space, control
// characters, quotes and bytes above 127 are percent-encoded.
bool put_path(char* req, uint32_t* len, const char* path) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char* p = path; *p; ++p) {
        // The unsigned value matters: a negative char would fail the range test and index kHex out
        // of bounds. A space becomes "%20" and byte 0xE9 becomes "%E9". A "%" passes unchanged, so
        // text the page has already encoded is not encoded twice.
        uint8_t c = (uint8_t)*p;
        if (c <= 0x20 || c >= 0x7F || c == '"') {
            char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            if (!put(req, len, esc, 3)) return false;
        } else if (!put(req, len, (const char*)&c, 1)) {
            return false;
        }
    }
    return true;
}

// Takes the host as the URL wrote it, so a ":port" goes into the header too; only the letter case
// is changed.
bool put_host_header(char* req, uint32_t* len, const char* host) {
    if (!put(req, len, "Host: ")) return false;
    for (const char* p = host; *p; ++p) {
        char c = (char)lower((uint8_t)*p);
        if (!put(req, len, &c, 1)) return false;
    }
    return put(req, len, "\r\n");
}

}  // namespace

uint32_t Http_StripHeaders(uint8_t* buffer, uint32_t got) {
    // An answer without a status line is taken to be all body and keeps its full length.
    if (got < 5 || std::memcmp(buffer, "HTTP/", 5) != 0) return got;
    for (uint32_t i = 0; i + 4 <= got; ++i) {
        // The first empty line ends the headers. For "HTTP/1.0 200 OK", an empty line and "hi" (21
        // bytes), the match is at 15, the body starts at 19 and 2 bytes are returned.
        if (std::memcmp(buffer + i, "\r\n\r\n", 4) == 0) {
            uint32_t start = i + 4;
            // Source and destination overlap whenever the body is longer than the headers, hence
            // memmove.
            std::memmove(buffer, buffer + start, got - start);
            return got - start;
        }
    }
    return got;
}

namespace {

// Owns the socket of one request. The destructor cancels its notices before closing it, so each
// return in run_request releases the socket without code of its own.
struct Request {
    PlatSocket s = PLAT_INVALID_SOCKET;
    uint32_t last_activity = 0;
    ~Request() {
        if (s != PLAT_INVALID_SOCKET) {
            plat_SocketAsyncSelect(s, 0, 0, 0);
            plat_SocketClose(s);
        }
    }
};

// Runs waiting window messages and sleeps until something happens, the
// slice passes or the time-out is reached. 0 to go on trying, or a code.
int32_t wait_turn(Request& rq) {
    PlatMsg m;
    bool woke = false;
    while (plat_PeekMessage(&m)) {
        if (m.message == WM_QUIT) {
            // The quit message has been taken off the queue here, so its code is kept in Http for
            // whoever must end the program.
            Http.quit_code = (int32_t)m.wParam;
            set_error("HTTP_ERR: Quit requested while loading.");
            return HTTP_QUIT;
        }
        // Notices carry the socket in wParam; only those of this request may report a connection
        // or wake the caller.
        if ((m.message == HTTP_CONNECT_NOTICE || m.message == HTTP_SOCKET_NOTICE) && m.wParam == (uint32_t)rq.s) {
            if (m.message == HTTP_CONNECT_NOTICE && (plat_SelectEvent(m.lParam) & FD_CONNECT)) {
                int32_t code = Http_OnConnect(m.lParam);
                if (code) return code;
            }
            woke = true;
            continue;
        }
        // Notices of sockets of earlier requests are dropped; everything
        // else goes to its window.
        if (m.message == HTTP_CONNECT_NOTICE || m.message == HTTP_SOCKET_NOTICE) continue;
        plat_DispatchMessage(m);
    }
    // A notice means the socket may be ready, so the caller tries again at once instead of
    // sleeping.
    if (woke) return 0;
    // The unsigned difference stays right when the millisecond clock wraps around. last_activity
    // moves when a phase starts or bytes pass, so this measures silence and not the length of the
    // whole request.
    uint32_t idle = plat_TimeGetTime() - rq.last_activity;
    if (idle >= Http.timeout_ms) return socket_error(WSAETIMEDOUT);
    uint32_t left = Http.timeout_ms - idle;
    // Sleeps no longer than the time left: with a time-out of 20000 ms, an idle time of 19900
    // gives 100 ms and one of 5000 gives the full slice of 250.
    plat_WaitEvent(left < kWaitSliceMs ? left : kWaitSliceMs);
    return 0;
}

// One request: connect, send head and body, receive into buffer until the
// server closes or the buffer is full.
int32_t run_request(const char* host, const char* head, uint32_t head_len, const char* body, uint32_t body_len,
                    uint8_t* buffer, uint32_t* size, PlatHandle window) {
    // *size is both capacity and result. The capacity is saved first and *size cleared, so the
    // early returns below report no bytes.
    uint32_t cap = *size;
    *size = 0;
    Http.truncated = false;
    if (!Http.initialised) return socket_error(WSANOTINITIALISED);
    // A time-out of 0 would make the idle test in wait_turn true at once and end the request at
    // its first wait.
    if (Http.timeout_ms == 0) Http.timeout_ms = HTTP_DEFAULT_TIMEOUT_MS;
    char name[HTTP_HOST_MAX];
    uint16_t port = HTTP_DEFAULT_PORT;
    if (!split_host(host, name, sizeof name, &port)) return socket_error(WSAHOST_NOT_FOUND);
    uint32_t ip = Http_Resolve(name);
    if (ip == 0) return socket_error(plat_SocketLastError() ? plat_SocketLastError() : WSAHOST_NOT_FOUND);

    Request rq;
    rq.s = plat_SocketOpen();
    if (rq.s == PLAT_INVALID_SOCKET) return socket_error(plat_SocketLastError());
    // Must be cleared before the connect starts, or the flag of an earlier request would end the
    // loop below too soon.
    Http.connected = false;
    // Notices are asked for before connecting, so that the result of the connect cannot slip by
    // unannounced.
    if (plat_SocketAsyncSelect(rq.s, window, HTTP_CONNECT_NOTICE, FD_CONNECT) != 0)
        return socket_error(plat_SocketLastError());
    rq.last_activity = plat_TimeGetTime();
    if (plat_SocketConnect(rq.s, PlatSockAddr{ip, port}, 0) != 0) {
        int32_t err = plat_SocketLastError();
        // WSAEWOULDBLOCK only says that the connect is under way; its outcome arrives through
        // Http_OnConnect.
        if (err != WSAEWOULDBLOCK) return socket_error(err);
    } else {
        Http.connected = true;
    }
    while (!Http.connected) {
        int32_t code = wait_turn(rq);
        if (code) return code;
    }
    if (plat_SocketAsyncSelect(rq.s, window, HTTP_SOCKET_NOTICE, FD_READ | FD_WRITE | FD_CLOSE) != 0)
        return socket_error(plat_SocketLastError());
    // Restarts the silence clock, so time spent connecting is not charged to the first send.
    rq.last_activity = plat_TimeGetTime();

    const char* parts[2] = {head, body};
    uint32_t lens[2] = {head_len, body_len};
    // The head goes first, then the body. A GET has a null body of length 0, for which the inner
    // loop does not run.
    for (int i = 0; i < 2; ++i) {
        uint32_t sent = 0;
        while (sent < lens[i]) {
            int32_t r = plat_SocketSend(rq.s, parts[i] + sent, lens[i] - sent, 0);
            if (r > 0) {
                // A send may take only part of the data; the next one continues from sent.
                sent += (uint32_t)r;
                rq.last_activity = plat_TimeGetTime();
                continue;
            }
            int32_t err = plat_SocketLastError();
            if (r == PLAT_SOCKET_ERROR && err != WSAEWOULDBLOCK) return socket_error(err);
            int32_t code = wait_turn(rq);
            if (code) return code;
        }
    }

    uint32_t got = 0;
    while (got < cap) {
        int32_t r = plat_SocketRecv(rq.s, buffer + got, cap - got, 0);
        if (r > 0) {
            got += (uint32_t)r;
            rq.last_activity = plat_TimeGetTime();
            continue;
        }
        // The server has closed its side, which marks the end of an answer here; Content-Length is
        // not looked at.
        if (r == 0) break;
        int32_t err = plat_SocketLastError();
        if (err != WSAEWOULDBLOCK) return socket_error(err);
        int32_t code = wait_turn(rq);
        if (code) return code;
    }
    // An answer of exactly cap bytes is flagged as well, since the loop stops before it could see
    // the close. This is set before the headers are removed, because they take up buffer space
    // too.
    Http.truncated = got == cap;
    *size = Http_StripHeaders(buffer, got);
    return HTTP_OK;
}

// Lets the request builders and Url_Allowed refuse a malformed host early, by the same rules
// run_request applies later.
bool valid_host(const char* host) {
    char name[HTTP_HOST_MAX];
    uint16_t port;
    return split_host(host, name, sizeof name, &port);
}

// Copies at most cap - 1 bytes; false when it did not fit.
bool copy_text(char* out, uint32_t cap, const char* a, uint32_t a_len, const char* b) {
    uint32_t b_len = (uint32_t)std::strlen(b);
    // a_len is checked first so that cap - a_len cannot wrap; the >= leaves a byte for the
    // terminator. On failure out is untouched.
    if (cap == 0 || a_len >= cap || b_len >= cap - a_len) return false;
    std::memmove(out, a, a_len);
    std::memcpy(out + a_len, b, b_len + 1);
    return true;
}

// A local path stays inside the browser's folder.
bool local_path_ok(const char* path) {
    if (!*path || *path == '/' || *path == '\\') return false;
    const char* part = path;
    for (const char* p = path;; ++p) {
        uint8_t c = (uint8_t)*p;
        // The terminator counts as a separator, so the last part of the path is checked like the
        // others.
        if (c == 0 || c == '/' || c == '\\') {
            // Only a part that is exactly ".." is refused; names such as "a..b" pass.
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (c == 0) break;
            part = p + 1;
        } else if (c < 0x20 || c == 0x7F || c == ':') {
            return false;
        }
    }
    return true;
}

int32_t load_file(const char* url, uint8_t* buffer, uint32_t cap, uint32_t* size) {
    const char* path = url + 7;
    std::string real = plat_ResolvePath(path);
    // Only plain files are read, and nothing may make the open wait.
    int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // The type and size are read from the open descriptor, so they belong to the very file that is
    // read below.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        set_error_url("Error opening: %s", path);
        return HTTP_FILE_OPEN;
    }
    // Compared in 64 bits, before the size is narrowed to 32 bits for the read loop.
    if ((uint64_t)st.st_size > cap) {
        ::close(fd);
        set_error_url("Error loading: %s file too large", path);
        return HTTP_FILE_TOO_LARGE;
    }
    uint32_t want = (uint32_t)st.st_size, got = 0;
    while (got < want) {
        ssize_t r = ::read(fd, buffer + got, want - got);
        if (r < 0 && errno == EINTR) continue;
        // End of file before want bytes means the file shrank meanwhile; the check after the loop
        // reports it as a read error.
        if (r <= 0) break;
        got += (uint32_t)r;
    }
    ::close(fd);
    if (got != want) {
        set_error_url("Read error loading: %s", path);
        return HTTP_FILE_READ;
    }
    *size = got;
    return HTTP_OK;
}

}  // namespace

int32_t Http_Init() {
    Http.connected = false;
    Http.quit_code = 0;
    Http.timeout_ms = HTTP_DEFAULT_TIMEOUT_MS;
    Http.last_error[0] = 0;
    Url_ResetBases(&PageBases);
    // A repeated call resets the settings above but does not start the socket library twice, so
    // one Http_Shutdown balances it.
    if (Http.initialised) return 0;
    if (plat_SocketStartup() != 0) {
        set_error("WS_ERR: Cannot initialize Windows sockets module.");
        return WSASYSNOTREADY;
    }
    Http.initialised = true;
    return 0;
}

void Http_Shutdown() {
    if (Http.initialised) plat_SocketCleanup();
    Http.initialised = false;
}

uint32_t Http_Resolve(const char* host) {
    uint32_t ip = 0;
    if (!host || plat_SocketResolve(host, &ip) != 0) return 0;
    return ip;
}

int32_t Http_OnConnect(int32_t lparam) {
    int32_t err = plat_SelectError(lparam);
    if (err) return socket_error(err);
    Http.connected = true;
    return 0;
}

int32_t Http_Get(const char* host, const char* path, uint8_t* buffer, uint32_t* size, PlatHandle window) {
    char req[kHeaderMax];
    uint32_t len = 0;
    // "GET /" supplies the leading slash, so path is given without one. The final put adds the
    // empty line that ends the headers.
    if (!host || !path || !valid_host(host) || !put(req, &len, "GET /") || !put_path(req, &len, path) ||
        !put(req, &len, " HTTP/1.0\r\n") || !put_host_header(req, &len, host) || !put(req, &len, "\r\n")) {
        *size = 0;
        set_error_url("Error opening: %s", path ? path : "");
        return HTTP_BAD_URL;
    }
    return run_request(host, req, len, nullptr, 0, buffer, size, window);
}

int32_t Http_Post(const char* host, const char* path, const char* data, uint32_t data_length, uint8_t* buffer,
                  uint32_t* size, PlatHandle window) {
    char req[kHeaderMax];
    uint32_t len = 0;
    char length_line[48];
    // This line also carries the empty line that ends the headers, so it must be the last one put
    // into the request.
    std::snprintf(length_line, sizeof length_line, "Content-Length: %u\r\n\r\n", data_length);
    if (!path) path = "";
    // Drops one leading slash, because "POST /" already supplies it.
    if (*path == '/') ++path;
    if (!host || !valid_host(host) || (data_length && !data) || !put(req, &len, "POST /") ||
        !put_path(req, &len, path) || !put(req, &len, " HTTP/1.0\r\n") || !put_host_header(req, &len, host) ||
        !put(req, &len, "Content-Type: application/x-www-form-urlencoded\r\n") || !put(req, &len, length_line)) {
        *size = 0;
        set_error_url("Error opening: %s", path);
        return HTTP_BAD_URL;
    }
    return run_request(host, req, len, data, data_length, buffer, size, window);
}

bool Url_IsFile(const char* url) { return url && starts_nocase(url, "FILE://"); }
bool Url_IsHttp(const char* url) { return url && starts_nocase(url, "HTTP://"); }

void Url_ResetBases(UrlBases* bases) {
    std::snprintf(bases->root, sizeof bases->root, "FILE://");
    std::snprintf(bases->relative, sizeof bases->relative, "FILE://");
}

bool Url_Resolve(const UrlBases& bases, const char* link, char* out, uint32_t capacity) {
    if (!link || !out || capacity == 0) return false;
    // Control characters never reach a request line or a path; leading and
    // trailing spaces are the page's layout, not part of the address.
    char clean[HTTP_URL_MAX];
    uint32_t n = 0;
    for (const char* p = link; *p; ++p) {
        uint8_t c = (uint8_t)*p;
        // Control characters are dropped wherever they stand, so a link broken across lines in the
        // page is joined again.
        if (c < 0x20 || c == 0x7F) continue;
        if (c == ' ' && n == 0) continue;
        if (n + 1 >= sizeof clean) return false;
        clean[n++] = (char)c;
    }
    while (n > 0 && clean[n - 1] == ' ') --n;
    clean[n] = 0;
    if (n == 0) return false;
    if (Url_IsFile(clean) || Url_IsHttp(clean)) return copy_text(out, capacity, "", 0, clean);
    const char* base = clean[0] == '/' ? bases.root : bases.relative;
    char joined[HTTP_URL_MAX];
    if (!copy_text(joined, sizeof joined, base, (uint32_t)std::strlen(base), clean)) return false;
    return copy_text(out, capacity, "", 0, joined);
}

bool Url_SplitHttp(const char* url, char* host, uint32_t host_capacity, char* path, uint32_t path_capacity) {
    if (!Url_IsHttp(url)) return false;
    const char* h = url + 7;
    const char* slash = std::strchr(h, '/');
    uint32_t host_len = slash ? (uint32_t)(slash - h) : (uint32_t)std::strlen(h);
    if (host_len == 0 || host_len >= host_capacity) return false;
    std::memcpy(host, h, host_len);
    host[host_len] = 0;
    return copy_text(path, path_capacity, "", 0, slash ? slash + 1 : "");
}

void Url_KeepBase(UrlBases* bases, const char* url) {
    if (Url_IsHttp(url)) {
        char host[HTTP_HOST_MAX], path[HTTP_URL_MAX];
        if (!Url_SplitHttp(url, host, sizeof host, path, sizeof path)) return;
        std::snprintf(bases->root, sizeof bases->root, "HTTP://%s", host);
        if (path[0]) {
            const char* last = std::strrchr(url, '/');
            copy_text(bases->relative, sizeof bases->relative, url, (uint32_t)(last - url + 1), "");
        } else {
            std::snprintf(bases->relative, sizeof bases->relative, "HTTP://%s/", host);
        }
        return;
    }
    const char* last = std::strrchr(url, '/');
    if (!last) return;
    uint32_t n = (uint32_t)(last - url + 1);
    if (n >= HTTP_URL_MAX) return;
    copy_text(bases->relative, sizeof bases->relative, url, n, "");
    copy_text(bases->root, sizeof bases->root, url, n, "");
}

bool Url_Allowed(const UrlBases& bases, const char* url) {
    if (Url_IsHttp(url)) {
        char host[HTTP_HOST_MAX], path[HTTP_URL_MAX];
        return Url_SplitHttp(url, host, sizeof host, path, sizeof path) && valid_host(host);
    }
    if (!Url_IsFile(url)) return false;
    // One HTTP base is enough to bar local files.
    if (Url_IsHttp(bases.root) || Url_IsHttp(bases.relative)) return false;
    return local_path_ok(url + 7);
}

int32_t Url_Load(UrlBases* bases, const char* link, bool keep_base, uint8_t* buffer, uint32_t* size,
                 PlatHandle window, char* resolved) {
    uint32_t cap = *size;
    *size = 0;
    Http.truncated = false;
    // Clears the start of the buffer so that after a failed load the previous page's text does not
    // stand there.
    std::memset(buffer, 0, cap < 256 ? cap : 256);
    char url[HTTP_URL_MAX];
    if (resolved) resolved[0] = 0;
    if (!Url_Resolve(*bases, link, url, sizeof url)) {
        set_error_url("Error opening: %s", link ? link : "");
        return HTTP_BAD_URL;
    }
    // Filled in before the permission check, so the caller also learns the address of a refused
    // load.
    if (resolved) std::memcpy(resolved, url, std::strlen(url) + 1);
    if (!Url_Allowed(*bases, url)) {
        set_error_url(Url_IsFile(url) ? "Error opening: %s" : "Error: Can't connect to URL %s", url);
        return Url_IsFile(url) ? HTTP_REFUSED_LOCAL : HTTP_BAD_URL;
    }
    int32_t code;
    if (Url_IsFile(url)) {
        code = load_file(url, buffer, cap, size);
    } else {
        char host[HTTP_HOST_MAX], path[HTTP_URL_MAX];
        // The result needs no check: Url_Allowed has already split the same URL with the same
        // buffer sizes.
        Url_SplitHttp(url, host, sizeof host, path, sizeof path);
        *size = cap;
        code = Http_Get(host, path, buffer, size, window);
    }
    if (code != HTTP_OK) {
        *size = 0;
        return code;
    }
    // Reached only after a successful load, so a failed one leaves the page's links resolving as
    // before.
    if (keep_base) Url_KeepBase(bases, url);
    return HTTP_OK;
}
