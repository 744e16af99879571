// The cross-process window registry: a file per top-level window in a
// private per-user folder, a counter file for handles unique across the
// system, and a datagram socket per process that carries the few messages
// one program may post to another's window. Also the queue of work that
// other threads hand to the main thread.
#include "plat_local.h"
#include "platform/plat_dialog.h"
#include "platform/plat_registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Lets the programs of one user find each other's top-level windows and pass them a few messages.
// plat_RegistryStart picks the folder, binds the socket and starts receiver_main; windows are then
// published under handles from plat_RegistryNewHandle. plat_PostToWindow finds the owner of a
// foreign handle and sends it a datagram, which the receiver there checks and hands through
// plat_RunOnMainThread to apply_remote. The state hangs on g_reg and is fetched through reg(),
// while the work queue has its own lock and does not depend on the folder.
constexpr PlatHandle kFirstHandle = 0x10010;
constexpr PlatHandle kLastHandle = 0x3FFFFFF0;  // child windows use handles above
constexpr size_t kMaxEntry = 8192;
const char kMagic[4] = {'G', 'Y', 'W', '1'};

// An empty folder means no window can be published. With a folder but sock at -1, entries still
// work and only incoming messages are lost. own is guarded by own_lock.
struct Registry {
    pid_t pid = 0;
    std::string folder;
    unsigned long long start_time = 0;
    int sock = -1;
    std::thread receiver;
    std::atomic<bool> stop{false};
    std::mutex own_lock;
    std::set<PlatHandle> own;  // entries this process wrote
};

Registry* g_reg = nullptr;  // replaced (never freed) after a fork

// Work for the main thread.
std::mutex g_ops_lock;
// Guarded by g_ops_lock and run in the order queued.
std::deque<std::function<void()>> g_ops;
// Set by plat_RegistryStart. Until then it matches no thread, so plat_RunOnMainThread queues
// everything.
std::thread::id g_main_thread;

// The start time of a process (clock ticks since boot), 0 when unknown.
unsigned long long process_start_time(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The name in parentheses may itself hold blanks and parentheses, so fields are counted from
    // the last closing one.
    const char* p = std::strrchr(buf, ')');
    if (!p) return 0;
    p++;
    // Fields after the name: state is field 3; the start time is field 22.
    for (int field = 3; field < 22 && *p; field++) {
        while (*p == ' ') p++;
        while (*p && *p != ' ') p++;
    }
    // The loop has stepped over fields 3 to 21 and stands before the blank ahead of field 22,
    // which strtoull skips.
    return std::strtoull(p, nullptr, 10);
}

// A process that has ended but not been waited for is a zombie: it has
// ended all the same.
bool process_ended_state(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    return p && p[1] == ' ' && (p[2] == 'Z' || p[2] == 'X');
}

// Pids are reused, so a live pid counts only if its start time matches the recorded one. A start
// time of 0 on either side is unknown and taken as a match. EPERM still proves that the process
// exists.
bool process_alive(pid_t pid, unsigned long long start_time) {
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    if (process_ended_state(pid)) return false;
    unsigned long long t = process_start_time(pid);
    return start_time == 0 || t == 0 || t == start_time;
}

// A folder that is ours alone: a real directory, owned by us, mode 0700.
bool safe_folder(const std::string& dir) {
    if (dir.empty()) return false;
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a folder fails the directory test.
    if (lstat(dir.c_str(), &st) != 0) return false;
    // Any right for group or others refuses the folder: 0750 & 077 leaves 050.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// GYRFIN_RUNTIME_DIR is final when set: if it is unsuitable the result is empty, with no fallback.
// An unsuitable XDG_RUNTIME_DIR falls through to the folder under /tmp.
std::string choose_folder() {
    const char* own = std::getenv("GYRFIN_RUNTIME_DIR");
    if (own && *own) return safe_folder(own) ? std::string(own) : std::string();
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg && xdg[0] == '/') {
        struct stat st;
        if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            std::string d = std::string(xdg) + "/gyrfin";
            if (safe_folder(d)) return d;
        }
    }
    std::string d = "/tmp/gyrfin-" + std::to_string((unsigned long)getuid());
    return safe_folder(d) ? d : std::string();
}

// Handle 0x10010 gives "w65552"; plat_EnumTopWindows relies on this form to read the handle back
// from the file name.
std::string entry_path(const std::string& folder, PlatHandle h) { return folder + "/w" + std::to_string(h); }
std::string socket_path(const std::string& folder, pid_t pid) { return folder + "/p" + std::to_string((int)pid) + ".sock"; }

bool read_small_file(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    char buf[1024];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buf, (size_t)n);
        // Bounds the memory a huge file could take. Reads bring up to 1024 bytes, so the text ends
        // at 9216 bytes at most.
        if (out->size() > kMaxEntry) break;
    }
    close(fd);
    return true;
}

// Parses "PID START\nCLASS\nTITLE".
bool parse_entry(const std::string& text, PlatWindowInfo* info, unsigned long long* start) {
    size_t nl1 = text.find('\n');
    if (nl1 == std::string::npos) return false;
    size_t nl2 = text.find('\n', nl1 + 1);
    if (nl2 == std::string::npos) return false;
    const char* p = text.c_str();
    char* end = nullptr;
    long pid = std::strtol(p, &end, 10);
    // strtol must have stopped right at the blank, and the pid must fit the int32_t it is stored
    // in.
    if (end == p || *end != ' ' || pid <= 0 || pid > 0x7FFFFFFF) return false;
    const char* q = end + 1;
    unsigned long long st = std::strtoull(q, &end, 10);
    if (end == q || *end != '\n') return false;
    // Fields are filled only after every check has passed, so a malformed entry leaves info
    // untouched. The title is all that follows the second newline, cut to 4096 bytes, and may hold
    // newlines itself.
    info->pid = (int32_t)pid;
    info->class_name = text.substr(nl1 + 1, nl2 - nl1 - 1);
    info->title = text.substr(nl2 + 1, std::min<size_t>(text.size() - nl2 - 1, 4096));
    *start = st;
    return true;
}

bool write_entry(Registry& r, PlatHandle h, const char* cls, const std::string& title) {
    std::string text = std::to_string((int)r.pid) + " " + std::to_string(r.start_time) + "\n" + (cls ? cls : "") +
                       "\n" + title;
    std::string final_path = entry_path(r.folder, h);
    // The text goes to a temporary file that is then renamed over the entry, so a reader sees the
    // old entry or the new one, never half of one.
    std::string tmp = final_path + ".t" + std::to_string((int)r.pid);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    // close stands first so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(tmp.c_str(), final_path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// Reads the entry of a handle; false when there is none or its process has
// ended (a stale entry is removed).
bool lookup(Registry& r, PlatHandle h, PlatWindowInfo* info) {
    std::string text;
    if (!read_small_file(entry_path(r.folder, h), &text)) return false;
    unsigned long long start = 0;
    if (!parse_entry(text, info, &start)) return false;
    info->hwnd = h;
    if (!process_alive(info->pid, start)) {
        unlink(entry_path(r.folder, h).c_str());
        // The dead process cannot remove its socket any more, so it goes along with the entry.
        unlink(socket_path(r.folder, info->pid).c_str());
        return false;
    }
    return true;
}

uint32_t get_u32(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }
void put_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Whether a message may cross from another process.
bool may_cross(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam) {
    if (hwnd == 0) return false;
    // The sender tests this in plat_PostToWindow and the receiver again in
    // plat_RegistryDecodeMessage, so the receiver does not depend on the sender's check.
    switch (message) {
    case WM_CLOSE: return wParam == 0 && lParam == 0;
    // The low four bits of a system command are not part of its number: 0xF023 & 0xFFF0 is 0xF020,
    // SC_MINIMIZE.
    case WM_SYSCOMMAND: return (wParam & 0xFFF0) == SC_MINIMIZE || (wParam & 0xFFF0) == SC_RESTORE;
    case WM_SIZE: return wParam == SIZE_MINIMIZED || wParam == SIZE_RESTORED;
    case WM_USER: return wParam == 0;
    default: return false;
    }
}

// On the main thread: carries out a message that came from another process.
void apply_remote(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam) {
    // The window may have been closed while the message was under way.
    if (!plat_IsLocalTopLevel(hwnd)) return;
    // WM_SYSCOMMAND and WM_SIZE requests end alike: the window is shown in the new state and then
    // told of it with WM_SIZE, with lParam sent as 0.
    bool minimise = (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) ||
                    (message == WM_SIZE && wParam == SIZE_MINIMIZED);
    bool restore = (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_RESTORE) ||
                   (message == WM_SIZE && wParam == SIZE_RESTORED);
    if (message == WM_CLOSE) {
        plat_PostMessage(hwnd, WM_CLOSE, 0, 0);
    } else if (minimise) {
        plat_ShowWindow(hwnd, SW_MINIMIZE);
        plat_SendMessage(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    } else if (restore) {
        plat_ShowWindow(hwnd, SW_RESTORE);
        plat_SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, 0);
    } else if (message == WM_USER && wParam == 0) {
        plat_PostMessage(hwnd, WM_USER, 0, lParam);
    }
}

void receiver_main(Registry* r) {
    while (!r->stop.load()) {
        pollfd p{r->sock, POLLIN, 0};
        // The 200 ms limit lets the loop notice stop, so stop_registry does not wait long in join.
        if (poll(&p, 1, 200) <= 0) continue;
        uint8_t buf[64];
        char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov{buf, sizeof buf};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ssize_t n = recvmsg(r->sock, &mh, MSG_DONTWAIT);
        // A datagram cut to fit the 64-byte buffer cannot be a valid message, which has exactly 20
        // bytes.
        if (n <= 0 || (mh.msg_flags & MSG_TRUNC)) continue;
        // Only our own user's processes may post (the folder is private too).
        bool from_us = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred cr;
                std::memcpy(&cr, CMSG_DATA(c), sizeof cr);
                // The kernel supplies this uid because plat_RegistryStart sets SO_PASSCRED. A
                // message without credentials leaves from_us false and is dropped.
                from_us = cr.uid == getuid();
            }
        }
        if (!from_us) continue;
        PlatHandle hwnd;
        uint32_t message, wParam;
        int32_t lParam;
        if (!plat_RegistryDecodeMessage(std::span<const uint8_t>(buf, (size_t)n), &hwnd, &message, &wParam, &lParam))
            continue;
        // Captures by value, because these variables are gone by the time the main thread runs the
        // work.
        plat_RunOnMainThread([=] { apply_remote(hwnd, message, wParam, lParam); });
    }
}

void stop_registry(Registry* r) {
    if (!r) return;
    r->stop.store(true);
    // The receiver polls sock, so it must have ended before the descriptor is closed and its
    // number can be reused.
    if (r->receiver.joinable()) r->receiver.join();
    if (r->sock >= 0) close(r->sock);
    r->sock = -1;
    if (!r->folder.empty()) {
        std::lock_guard<std::mutex> g(r->own_lock);
        for (PlatHandle h : r->own) unlink(entry_path(r->folder, h).c_str());
        r->own.clear();
        unlink(socket_path(r->folder, r->pid).c_str());
    }
}

// Null before plat_RegistryStart, after plat_RegistryStop and in a forked copy. The parent's
// object is dropped there, not deleted: destroying its joinable std::thread would terminate the
// process.
Registry* reg() {
    // A forked copy has none of its parent's threads: it starts afresh.
    if (g_reg && g_reg->pid != getpid()) g_reg = nullptr;
    return g_reg;
}

}  // namespace

// ---------------------------------------------------------------------------
// Work for the main thread

void plat_RunOnMainThread(std::function<void()> work) {
    // On the main thread the work runs at once, ahead of anything still queued.
    if (std::this_thread::get_id() == g_main_thread) {
        work();
        return;
    }
    {
        std::lock_guard<std::mutex> g(g_ops_lock);
        g_ops.push_back(std::move(work));
    }
    plat_PostMessage(0, WM_NULL, 0, 0);  // wakes the main thread's wait
}

// Runs until the queue is empty, including work added meanwhile. The lock is released before each
// piece runs, so other threads can queue more and the work may take its time.
void plat_RunMainThreadWork() {
    for (;;) {
        std::function<void()> w;
        {
            std::lock_guard<std::mutex> g(g_ops_lock);
            if (g_ops.empty()) return;
            w = std::move(g_ops.front());
            g_ops.pop_front();
        }
        w();
    }
}

bool plat_OnMainThread() { return std::this_thread::get_id() == g_main_thread; }

// ---------------------------------------------------------------------------
// Registry lifetime (the core calls these)

void plat_RegistryStart() {
    // The calling thread becomes the main thread, so this must be called from the one that will
    // run plat_RunMainThreadWork.
    g_main_thread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> g(g_ops_lock);
        g_ops.clear();
    }
    // A repeated start first withdraws the old entries and socket.
    if (Registry* old = reg()) {
        stop_registry(old);
        delete old;
        g_reg = nullptr;
    }
    Registry* r = new Registry();
    r->pid = getpid();
    r->start_time = process_start_time(r->pid);
    r->folder = choose_folder();
    // Set before the socket is tried: the early returns below leave a registry that can publish
    // and look up windows but receives nothing.
    g_reg = r;
    if (r->folder.empty()) return;
    std::string sp = socket_path(r->folder, r->pid);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path needs room for its closing zero; a deep folder can make it too long for a socket
    // address.
    if (sp.size() >= sizeof sa.sun_path) return;
    std::memcpy(sa.sun_path, sp.c_str(), sp.size() + 1);
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // A socket file left by an ended process with the same pid would make bind fail.
    unlink(sp.c_str());
    if (bind(s, (const sockaddr*)&sa, sizeof sa) != 0) {
        close(s);
        return;
    }
    chmod(sp.c_str(), 0600);
    r->sock = s;
    // std::thread throws when the system can start no more threads; the registry then goes on
    // without a receiver.
    try {
        r->receiver = std::thread(receiver_main, r);
    } catch (...) {
        close(s);
        r->sock = -1;
    }
}

void plat_RegistryStop() {
    Registry* r = reg();
    if (!r) return;
    stop_registry(r);
    delete r;
    g_reg = nullptr;
}

PlatHandle plat_RegistryNewHandle() {
    Registry* r = reg();
    if (!r || r->folder.empty()) return 0;
    std::string path = r->folder + "/next";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    // The lock spans reading and rewriting the counter, so two processes cannot draw the same
    // number.
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return 0;
    }
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    unsigned long v = n > 0 ? std::strtoul(buf, nullptr, 10) : 0;
    // A new or unreadable counter gives 0 and so starts at kFirstHandle. The very first call
    // returns 65552 and stores 65554, as handles go up in steps of 2.
    PlatHandle h = (v < kFirstHandle || v > kLastHandle) ? kFirstHandle : (PlatHandle)v;
    // Skip a handle whose entry still stands (a counter that wrapped).
    for (int tries = 0; tries < 64 && access(entry_path(r->folder, h).c_str(), F_OK) == 0; tries++)
        h = h + 2 > kLastHandle ? kFirstHandle : h + 2;
    PlatHandle next = h + 2 > kLastHandle ? kFirstHandle : h + 2;
    std::string text = std::to_string(next) + "\n";
    // Emptied first, because after a wrap "65552" is shorter than "1073741808" and old digits
    // would be left behind it.
    bool ok = ftruncate(fd, 0) == 0 && pwrite(fd, text.data(), text.size(), 0) == (ssize_t)text.size();
    flock(fd, LOCK_UN);
    close(fd);
    return ok ? h : 0;
}

void plat_RegistryAdd(PlatHandle hwnd, const char* class_name, const char* title) {
    Registry* r = reg();
    if (!r || r->folder.empty()) return;
    // The handle joins own only once its file is written, and own decides what this process may
    // retitle or remove.
    if (write_entry(*r, hwnd, class_name, title ? title : "")) {
        std::lock_guard<std::mutex> g(r->own_lock);
        r->own.insert(hwnd);
    }
}

void plat_RegistryRetitle(PlatHandle hwnd, const char* title) {
    Registry* r = reg();
    if (!r || r->folder.empty()) return;
    {
        std::lock_guard<std::mutex> g(r->own_lock);
        if (!r->own.count(hwnd)) return;
    }
    PlatWindowInfo info;
    std::string text;
    unsigned long long start;
    std::string cls;
    // The class name is kept only in the entry, so it is read back before the whole file is
    // rewritten with the new title.
    if (read_small_file(entry_path(r->folder, hwnd), &text) && parse_entry(text, &info, &start)) cls = info.class_name;
    write_entry(*r, hwnd, cls.c_str(), title ? title : "");
}

void plat_RegistryRemove(PlatHandle hwnd) {
    Registry* r = reg();
    if (!r || r->folder.empty()) return;
    std::lock_guard<std::mutex> g(r->own_lock);
    // erase returns 0 for a handle this process did not publish, which keeps other programs'
    // entries in place.
    if (r->own.erase(hwnd)) unlink(entry_path(r->folder, hwnd).c_str());
}

// True only for a window of another live process; otherwise out is left as it was.
bool plat_RegistryForeign(PlatHandle hwnd, PlatWindowInfo* out) {
    Registry* r = reg();
    if (!r || r->folder.empty() || hwnd == 0) return false;
    PlatWindowInfo info;
    if (!lookup(*r, hwnd, &info) || info.pid == (int32_t)r->pid) return false;
    if (out) *out = info;
    return true;
}

// ---------------------------------------------------------------------------
// Public calls

std::string plat_RegistryFolder() {
    Registry* r = reg();
    return r ? r->folder : choose_folder();
}

std::vector<PlatWindowInfo> plat_EnumTopWindows() {
    std::vector<PlatWindowInfo> out;
    Registry* r = reg();
    std::string folder = r ? r->folder : choose_folder();
    if (folder.empty()) return out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    std::vector<PlatHandle> handles;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        // Passes over the counter file "next" and the sockets, whose names begin with p.
        if (n[0] != 'w' || !n[1]) continue;
        char* end = nullptr;
        unsigned long v = std::strtoul(n + 1, &end, 10);
        // Trailing text rules out the temporary files of write_entry, such as "w65552.t1234".
        if (*end || v == 0 || v > 0xFFFFFFFFul) continue;
        handles.push_back((PlatHandle)v);
    }
    closedir(d);
    // readdir gives no fixed order; sorting makes plat_FindWindowByTitle return the lowest
    // matching handle.
    std::sort(handles.begin(), handles.end());
    // Lookup needs only the folder, so windows can be listed without a started registry.
    Registry tmp;
    tmp.folder = folder;
    for (PlatHandle h : handles) {
        PlatWindowInfo info;
        // Listing also cleans up, since lookup deletes the entries of ended processes.
        if (lookup(r ? *r : tmp, h, &info)) out.push_back(info);
    }
    return out;
}

PlatHandle plat_FindWindowByTitle(const char* text, bool exact) {
    if (!text) return 0;
    for (const PlatWindowInfo& w : plat_EnumTopWindows()) {
        if (exact ? w.title == text : w.title.find(text) != std::string::npos) return w.hwnd;
    }
    return 0;
}

bool plat_PostToWindow(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam) {
    // Messages to windows of this process are not limited by may_cross.
    if (plat_IsLocalWindow(hwnd)) return plat_PostMessage(hwnd, message, wParam, lParam);
    if (!may_cross(hwnd, message, wParam, lParam)) return false;
    Registry* r = reg();
    PlatWindowInfo info;
    if (!r || !plat_RegistryForeign(hwnd, &info)) return false;
    std::vector<uint8_t> bytes = plat_RegistryEncodeMessage(hwnd, message, wParam, lParam);
    std::string sp = socket_path(r->folder, info.pid);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (sp.size() >= sizeof sa.sun_path) return false;
    std::memcpy(sa.sun_path, sp.c_str(), sp.size() + 1);
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    // With MSG_DONTWAIT a receiver whose queue is full makes the call fail instead of blocking.
    // Success means the datagram was delivered to the socket, not that the window has acted on it.
    ssize_t n = sendto(s, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, (const sockaddr*)&sa, sizeof sa);
    close(s);
    return n == (ssize_t)bytes.size();
}

// Twenty bytes: the magic and four 32-bit numbers, low byte first whatever the machine. Handle
// 0x10010 is sent as 10 00 01 00.
std::vector<uint8_t> plat_RegistryEncodeMessage(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam) {
    std::vector<uint8_t> b(20);
    std::memcpy(b.data(), kMagic, 4);
    put_u32(&b[4], hwnd);
    put_u32(&b[8], message);
    put_u32(&b[12], wParam);
    put_u32(&b[16], (uint32_t)lParam);
    return b;
}

// The outputs are written only when size, magic and may_cross all pass.
bool plat_RegistryDecodeMessage(std::span<const uint8_t> bytes, PlatHandle* hwnd, uint32_t* message, uint32_t* wParam,
                                int32_t* lParam) {
    if (bytes.size() != 20 || std::memcmp(bytes.data(), kMagic, 4) != 0) return false;
    PlatHandle h = get_u32(&bytes[4]);
    uint32_t m = get_u32(&bytes[8]);
    uint32_t w = get_u32(&bytes[12]);
    int32_t l = (int32_t)get_u32(&bytes[16]);
    if (!may_cross(h, m, w, l)) return false;
    *hwnd = h;
    *message = m;
    *wParam = w;
    *lParam = l;
    return true;
}
