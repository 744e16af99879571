// The browser's HTTP client and its URLs. A request is one HTTP/1.0
// connection: connect, send, read until the server closes or the buffer is
// full, close. While it waits the client keeps the program's message loop
// running (window messages are dispatched, a quit request ends the wait)
// and sleeps on the message queue, so nothing spins; every wait has a
// time-out.
//
// URLs: "FILE://path" (a file in the browser's folder), "HTTP://host/path"
// or "HTTP://host:port/path" (the port defaults to 80), schemes in any
// case; anything else is relative to the page bases. A page that came over
// HTTP never reads local files: FILE:// links, refreshes, pictures and form
// actions from it are refused. A local path must stay inside the folder
// (no absolute path, no "..").
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr uint32_t HTTP_PAGE_SIZE = 131072;  // the page buffer
constexpr uint32_t HTTP_URL_MAX = 1024;      // bytes of a URL, terminator included
constexpr uint32_t HTTP_HOST_MAX = 256;
constexpr uint16_t HTTP_DEFAULT_PORT = 80;
// Notices of the request's socket, posted to the window given to a request.
constexpr uint32_t HTTP_CONNECT_NOTICE = 1079;
constexpr uint32_t HTTP_SOCKET_NOTICE = 1080;  // read, write and close events
constexpr uint32_t HTTP_DEFAULT_TIMEOUT_MS = 20000;

// Result codes: 0, these, or a socket error number (WSAE...).
enum : int32_t {
    HTTP_OK = 0,
    HTTP_NO_MEMORY = 70,     // the request could not be built
    HTTP_QUIT = 71,          // a quit request arrived while waiting
    HTTP_BAD_URL = 72,       // a URL that cannot be read or is too long
    HTTP_REFUSED_LOCAL = 73, // a local file asked for by a page from HTTP
    HTTP_FILE_OPEN = 74,     // "Error opening: %s"
    HTTP_FILE_TOO_LARGE = 75,// "Error loading: %s file too large"
    HTTP_FILE_READ = 76,     // "Read error loading: %s"
};

struct HttpState {
    bool initialised;
    bool connected;           // set by the connect notice
    int32_t quit_code;        // wParam of the quit request that ended a wait
    uint32_t timeout_ms;      // longest silence of a request (connect, send, receive)
    bool truncated;           // the last answer filled the buffer: it may go on beyond it
    char last_error[512];
};
extern HttpState Http;

// The page bases: one for URLs beginning with "/" (root) and one for other
// relative URLs; both start as "FILE://".
struct UrlBases {
    char root[HTTP_URL_MAX];
    char relative[HTTP_URL_MAX];
};
extern UrlBases PageBases;

// Starts the socket library (10091 and "WS_ERR: Cannot initialize Windows
// sockets module." when it cannot; later requests then fail). Resets the
// page bases and the time-out.
int32_t Http_Init();
void Http_Shutdown();
// The dotted address (a.b.c.d as (a << 24) | ...) or the first address of
// the name; 0 when neither.
uint32_t Http_Resolve(const char* host);
// GET "/" + path from host ("name" or "name:port"). The answer goes into
// buffer (at most *size bytes); the status line and headers are removed
// when the answer has them. *size = the bytes left (0 on failure).
int32_t Http_Get(const char* host, const char* path, uint8_t* buffer, uint32_t* size, PlatHandle window);
// POST of data to path (with or without its leading "/") with Host,
// Content-Type (form encoding) and Content-Length; the answer is read into
// buffer like Http_Get's, headers removed. *size in: capacity, out: bytes.
int32_t Http_Post(const char* host, const char* path, const char* data, uint32_t data_length, uint8_t* buffer,
                  uint32_t* size, PlatHandle window);
// Removes the status line and headers of an answer of got bytes that
// begins with "HTTP/" and has an empty line; returns the bytes left (the
// body, moved to the start). Other answers are left as they are.
uint32_t Http_StripHeaders(uint8_t* buffer, uint32_t got);
// The connect notice's handler: an error sets its text and returns the
// code; otherwise the connected flag is set and 0 returned.
int32_t Http_OnConnect(int32_t lparam);

// URLs.
bool Url_IsFile(const char* url);
bool Url_IsHttp(const char* url);
void Url_ResetBases(UrlBases* bases);
// The absolute URL of a link seen on a page with these bases; false when
// it does not fit or is empty.
bool Url_Resolve(const UrlBases& bases, const char* link, char* out, uint32_t capacity);
// Splits "HTTP://host[:port]/path" into host (with the port, as written)
// and path (after its "/", possibly empty). False for other URLs.
bool Url_SplitHttp(const char* url, char* host, uint32_t host_capacity, char* path, uint32_t path_capacity);
// The bases a page loaded from url keeps for its own links.
void Url_KeepBase(UrlBases* bases, const char* url);
// Whether a page with these bases may load url (absolute): a page from
// HTTP loads only HTTP; a local path stays in the folder.
bool Url_Allowed(const UrlBases& bases, const char* url);
// Loads link, resolved against *bases, into buffer (capacity *size; out:
// the bytes loaded, 0 on any failure, so a failed load is an empty page).
// With keep_base the bases become the loaded URL's. The resolved URL is
// left in resolved when not null (capacity HTTP_URL_MAX). Errors leave
// their text in Http.last_error.
int32_t Url_Load(UrlBases* bases, const char* link, bool keep_base, uint8_t* buffer, uint32_t* size,
                 PlatHandle window, char* resolved);
