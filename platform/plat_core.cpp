// Shared state of the platform layer: backend choice, windows, the message
// queue, time and timers, message boxes, frames and scripted input.
#include "plat_local.h"
#include "plat_crash.h"
#include "plat_display.h"
#include "plat_sdl_local.h"
#include "platform/plat_dialog.h"
#include "platform/plat_registry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <time.h>

namespace {

// One window of this process, either top-level or child. A parent of 0 marks a top-level window,
// and many functions below branch on that: a top-level window has a counterpart in the backend and
// an entry in the registry, while a child exists just here and in the plat_Ui code.
struct WindowRec {
    PlatWndProc proc = nullptr;
    std::string title;
    // Edges in the order left, top, right, bottom, so the width is rect[2] - rect[0].
    int32_t rect[4] = {0, 0, 0, 0};  // a child's: in its parent's client area
    bool minimized = false;
    bool visible = false;
    // child windows
    PlatHandle parent = 0;
    uint32_t id = 0;
    // plat_SetWindowEnabledFlag keeps the WS_DISABLED bit in step with enabled. plat_ShowWindow
    // changes visible alone, so ask that field for the present state, not the WS_VISIBLE bit.
    uint32_t style = 0;
    bool enabled = true;
    std::string class_name;
    std::vector<PlatHandle> children;  // in the order they were made
};

struct ClassRec {
    PlatWndProc proc = nullptr;
};

// A timer runs in one of two ways. With the fast clock advance_virtual fires it by
// next_deadline_ms and thread stays empty; with the real clock timer_thread fires it and keeps its
// own deadline.
struct TimerRec {
    uint32_t id = 0;
    uint32_t period = 25;
    PlatTimerProc proc = nullptr;
    uintptr_t user = 0;
    uint64_t next_deadline_ms = 0;  // fast clock
    // Atomic because the thread that kills the timer sets it while timer_thread reads it.
    std::atomic<bool> stop{false};
    std::thread thread;             // real clock
};

// The single instance is reached through S(). queue_lock guards queue and wake_pending, timer_lock
// guards the timers map and next_timer. The window map has no lock, so code on other threads must
// post a message instead of touching a window.
struct PlatState {
    bool initialised = false;
    // Points at a table from the start, so it is not null even before plat_InitWith. Whether that
    // backend is running is told by initialised.
    const PlatBackendTable* backend = &plat_HeadlessBackend;
    PlatOptions opts;
    std::string last_error;

    // time
    std::chrono::steady_clock::time_point start;
    // Atomic because messages posted from any thread are stamped with it through now_ms.
    std::atomic<uint64_t> virtual_ms{0};

    // windows (main thread)
    std::map<std::string, ClassRec> classes;
    std::map<PlatHandle, WindowRec> windows;
    PlatHandle next_handle = 0x10010;
    // Child handles start far above next_handle and wrap before 0x7FFFFFF0, so they stay positive
    // when one is passed as the int32_t lParam of a message.
    PlatHandle next_child = 0x40000000;
    PlatHandle main_hwnd = 0;
    PlatHandle capture = 0;

    // queue (any thread)
    std::mutex queue_lock;
    std::condition_variable queue_cv;
    std::deque<PlatMsg> queue;
    // Remembers a wake that arrives before the main thread begins to wait. Without it that
    // notification would be lost and the wait would run its full time.
    bool wake_pending = false;

    // timers
    std::mutex timer_lock;
    std::map<uint32_t, std::unique_ptr<TimerRec>> timers;
    // Starts at 1 because plat_TimerStart returns 0 for failure.
    uint32_t next_timer = 1;
    std::atomic<uint32_t> timer_events{0};

    // script
    std::vector<PlatScriptEvent> script;
    // Index of the next event to run. Events already run stay in script, so a script that is not
    // empty still marks a scripted run after its end.
    size_t script_pos = 0;

    // boxes and frames
    std::mutex box_lock;
    std::vector<PlatBoxRecord> boxes;
    PlatFrame frame;
};

PlatState& S() {
    // No destructor runs at exit, which matters for timers still going: destroying a std::thread
    // that is still joinable ends the process through std::terminate.
    static PlatState* s = new PlatState();  // lives to the end of the process
    return *s;
}

// Milliseconds since reset_state, taken from virtual_ms with the fast clock and from the steady
// clock otherwise, so a change of the system time has no effect. Callers that cut it to 32 bits
// see it wrap after about 49.7 days.
uint64_t now_ms() {
    PlatState& s = S();
    if (s.opts.fast_clock) return s.virtual_ms.load();
    auto d = std::chrono::steady_clock::now() - s.start;
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Wakes the main thread from either kind of sleep in plat_WaitEvent: the condition variable covers
// the plain wait, the backend's wake covers a wait inside the backend. The flag is set under the
// lock, so a waiter cannot test it, miss the change and then sleep through the notification.
void wake_main() {
    PlatState& s = S();
    {
        std::lock_guard<std::mutex> g(s.queue_lock);
        s.wake_pending = true;
    }
    s.queue_cv.notify_all();
    if (s.backend && s.backend->wake && s.initialised) s.backend->wake();
}

// The inner scope releases queue_lock before wake_main, which takes the same lock; a std::mutex
// locked twice by one thread would deadlock.
void push_msg(const PlatMsg& m) {
    PlatState& s = S();
    {
        std::lock_guard<std::mutex> g(s.queue_lock);
        s.queue.push_back(m);
    }
    wake_main();
}

void post_key(PlatHandle w, uint32_t vk, bool up) {
    push_msg(PlatMsg{w, up ? (uint32_t)WM_KEYUP : (uint32_t)WM_KEYDOWN, vk, plat_KeyLParam(vk, up, false),
                     (uint32_t)now_ms(), nullptr, 0});
}

void post_mouse(PlatHandle w, uint32_t msg, uint32_t keys, uint32_t x, uint32_t y) {
    // The position is packed as x in the low 16 bits and y in the high 16. For x = 100 and y = 50
    // this gives 0x00320064.
    int32_t lp = (int32_t)((x & 0xFFFF) | ((y & 0xFFFF) << 16));
    push_msg(PlatMsg{w, msg, keys, lp, (uint32_t)now_ms(), nullptr, 0});
}

// Keys, characters and mouse input are posted, so they take the same way through the queue as live
// input. Press, Answer and Snap act at once instead: a Snap that follows a Key at the same tick
// runs while that key is still queued.
void run_script_event(const PlatScriptEvent& e) {
    PlatState& s = S();
    // Input goes to the active window (a dialog once one is open).
    PlatHandle w = plat_UiScriptTarget(s.main_hwnd);
    switch (e.verb) {
    case PlatScriptEvent::Key:
        post_key(w, e.a, false);
        post_key(w, e.a, true);
        break;
    case PlatScriptEvent::Down: post_key(w, e.a, false); break;
    case PlatScriptEvent::Up: post_key(w, e.a, true); break;
    case PlatScriptEvent::Char:
        push_msg(PlatMsg{w, WM_CHAR, e.a & 0xFF, 1, (uint32_t)now_ms(), nullptr, 0});
        break;
    case PlatScriptEvent::Text:
        // The unsigned type keeps bytes above 0x7F in the range 128 to 255; a signed char would be
        // extended to a huge wParam.
        for (unsigned char c : e.text) push_msg(PlatMsg{w, WM_CHAR, c, 1, (uint32_t)now_ms(), nullptr, 0});
        break;
    case PlatScriptEvent::Move: post_mouse(w, WM_MOUSEMOVE, 0, e.a, e.b); break;
    case PlatScriptEvent::Click:
        // The move goes first, so a window that tracks the pointer knows the place before the
        // button goes down.
        post_mouse(w, WM_MOUSEMOVE, 0, e.a, e.b);
        post_mouse(w, WM_LBUTTONDOWN, MK_LBUTTON, e.a, e.b);
        post_mouse(w, WM_LBUTTONUP, 0, e.a, e.b);
        break;
    case PlatScriptEvent::RClick:
        post_mouse(w, WM_MOUSEMOVE, 0, e.a, e.b);
        post_mouse(w, WM_RBUTTONDOWN, MK_RBUTTON, e.a, e.b);
        post_mouse(w, WM_RBUTTONUP, 0, e.a, e.b);
        break;
    case PlatScriptEvent::Close:
        // The close button: the system command that becomes WM_CLOSE.
        push_msg(PlatMsg{w, WM_SYSCOMMAND, SC_CLOSE, 0, (uint32_t)now_ms(), nullptr, 0});
        break;
    case PlatScriptEvent::Press:
    case PlatScriptEvent::Answer: plat_UiScriptEvent(e); break;
    case PlatScriptEvent::Snap:
        // plat_UiSnap gets the first try. The last presented frame is written just when that
        // returns false, and the error is printed when both fail.
        if (s.opts.frames_dir.empty()) {
            std::fprintf(stderr, "gyrfin: snap %s: GYRFIN_FRAMES is not set\n", e.text.c_str());
        } else if (!plat_UiSnap(w, s.opts.frames_dir + "/" + e.text + ".png") &&
                   !plat_WriteFramePng(s.opts.frames_dir + "/" + e.text + ".png")) {
            std::fprintf(stderr, "gyrfin: snap %s: cannot write the frame\n", e.text.c_str());
        }
        break;
    }
}

// Posts the scripted events that are due by now.
void deliver_script() {
    PlatState& s = S();
    uint64_t t = now_ms();
    // A tick is 25 ms, so an event at tick 4 is due at 100 ms. The cast comes before the
    // multiplication to keep large ticks from overflowing 32 bits. The loop stops at the first
    // event that is not due, which relies on load_script having sorted them.
    while (s.script_pos < s.script.size() && (uint64_t)s.script[s.script_pos].tick * 25 <= t) {
        run_script_event(s.script[s.script_pos]);
        s.script_pos++;
    }
}

uint64_t next_script_deadline() {
    PlatState& s = S();
    // With no event left the result is the largest value, so it drops out when a caller takes the
    // minimum of several deadlines.
    if (s.script_pos >= s.script.size()) return UINT64_MAX;
    return (uint64_t)s.script[s.script_pos].tick * 25;
}

// The callback runs on whichever thread calls this: the timer's own with the real clock, the one
// that moves virtual time with the fast clock. The count goes up after the callback has returned.
void fire_timer(TimerRec& t) {
    PlatState& s = S();
    t.proc(t.id, t.user);
    s.timer_events.fetch_add(1);
}

// Fast clock: move virtual time to `target`, firing every timer deadline on
// the way in order.
void advance_virtual(uint64_t target) {
    PlatState& s = S();
    // Each round searches the whole map again, because a callback may have added or removed
    // timers. Two timers started at 0 with periods 25 and 40, moved to 80, fire at 25, 40, 50, 75
    // and 80. On equal deadlines the lower id goes first, since the map is ordered by id and the
    // comparison is strict.
    for (;;) {
        TimerRec* due = nullptr;
        {
            std::lock_guard<std::mutex> g(s.timer_lock);
            for (auto& [id, t] : s.timers)
                if (t->next_deadline_ms <= target && (!due || t->next_deadline_ms < due->next_deadline_ms))
                    due = t.get();
        }
        if (!due) break;
        // The clock shows the timer's own deadline while its callback runs, not the final target.
        // It is moved forward only, so a deadline already behind leaves it alone.
        if (due->next_deadline_ms > s.virtual_ms.load()) s.virtual_ms.store(due->next_deadline_ms);
        // Done before the callback, which may kill this very timer and free the record. The period
        // is never 0, as plat_TimerStart refuses that; with 0 the same deadline would stay due and
        // the loop would not end.
        due->next_deadline_ms += due->period;
        // Called with timer_lock released, so the callback may itself start or kill timers.
        fire_timer(*due);
    }
    if (target > s.virtual_ms.load()) s.virtual_ms.store(target);
}

// Useful with the fast clock alone: timer_thread does not move next_deadline_ms on, so with the
// real clock the field keeps its first value.
uint64_t next_timer_deadline() {
    PlatState& s = S();
    std::lock_guard<std::mutex> g(s.timer_lock);
    uint64_t d = UINT64_MAX;
    for (auto& [id, t] : s.timers) d = std::min(d, t->next_deadline_ms);
    return d;
}

// Sleeps to absolute times, so the time a callback takes does not add up. With a period of 25 ms
// and a callback of 3 ms the wakes are still at 25, 50 and 75 ms after the start. After a callback
// that overruns, the following sleeps return at once until the thread has caught up.
void timer_thread(TimerRec* t) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!t->stop.load()) {
        next.tv_nsec += (long)t->period * 1000000L;
        // tv_nsec must stay below one second for clock_nanosleep. This is a loop because a period
        // may be longer than a second and need several carries.
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec++;
        }
        // A signal can end the sleep early with a nonzero result. The deadline is absolute, so
        // simply sleeping again loses no time.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
        }
        // The timer may have been stopped during the sleep; without this second test it would fire
        // once more.
        if (t->stop.load()) break;
        fire_timer(*t);
        wake_main();
    }
}

bool load_script(const PlatOptions& opts, const std::string& script_text) {
    PlatState& s = S();
    s.script.clear();
    s.script_pos = 0;
    std::string text = script_text;
    // Text handed in directly wins; the file named in the options is read when there is none.
    if (text.empty() && !opts.input_script.empty()) {
        std::ifstream in(opts.input_script, std::ios::binary);
        if (!in) {
            s.last_error = "cannot read the input script " + opts.input_script;
            return false;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    std::string err;
    if (!plat_ParseInputScript(text, &s.script, &err)) {
        s.last_error = "input script: " + err;
        return false;
    }
    // The sort is stable, so events with the same tick run in the order in which they were
    // written.
    std::stable_sort(s.script.begin(), s.script.end(),
                     [](const PlatScriptEvent& a, const PlatScriptEvent& b) { return a.tick < b.tick; });
    return true;
}

// Clears what a former run left behind, but not the timers, which plat_Shutdown has to kill first.
// next_handle and next_child are not reset either, so their numbering goes on across a restart.
void reset_state() {
    PlatState& s = S();
    plat_UiReset();
    s.classes.clear();
    s.windows.clear();
    s.main_hwnd = 0;
    s.capture = 0;
    {
        std::lock_guard<std::mutex> g(s.queue_lock);
        s.queue.clear();
        s.wake_pending = false;
    }
    s.boxes.clear();
    s.frame = PlatFrame{};
    s.virtual_ms.store(0);
    s.timer_events.store(0);
    s.start = std::chrono::steady_clock::now();
}

}  // namespace

// ---------------------------------------------------------------------------

PlatHandle plat_MainWindowHandle() { return S().main_hwnd; }

bool plat_InitWith(const PlatOptions& opts, const std::string& script_text) {
    PlatState& s = S();
    // A restart must end the old backend while s.backend still points at it, before the choice
    // below replaces it.
    if (s.initialised) plat_Shutdown();
    reset_state();
    s.opts = opts;
    s.backend = opts.headless ? &plat_HeadlessBackend : &plat_SdlBackend;
    if (!load_script(opts, script_text)) return false;
    std::string err;
    if (!s.backend->init(&err)) {
        s.last_error = std::string(s.backend->name) + ": " + err;
        return false;
    }
    // Set only after the backend has started. After a failure the platform counts as not started,
    // so plat_Shutdown makes no backend calls.
    s.initialised = true;
    plat_RegistryStart();
    return true;
}

// Builds the options from the environment. An empty GYRFIN_BACKEND or GYRFIN_CLOCK counts as
// unset, while an unknown value fails with a message instead of falling back to a default. With no
// backend named, headless is chosen when SDL has no display.
bool plat_Init() {
    PlatOptions o;
    const char* b = std::getenv("GYRFIN_BACKEND");
    if (b && *b) {
        if (std::strcmp(b, "sdl") == 0) o.headless = false;
        else if (std::strcmp(b, "headless") == 0) o.headless = true;
        else {
            S().last_error = std::string("GYRFIN_BACKEND must be sdl or headless, not ") + b;
            return false;
        }
    } else {
        o.headless = !plat_SdlDisplayAvailable();
    }
    const char* c = std::getenv("GYRFIN_CLOCK");
    if (c && *c) {
        if (std::strcmp(c, "fast") == 0) o.fast_clock = true;
        else if (std::strcmp(c, "real") != 0) {
            S().last_error = std::string("GYRFIN_CLOCK must be fast or real, not ") + c;
            return false;
        }
    }
    if (const char* i = std::getenv("GYRFIN_INPUT")) o.input_script = i;
    if (const char* f = std::getenv("GYRFIN_FRAMES")) o.frames_dir = f;
    return plat_InitWith(o);
}

void plat_Shutdown() {
    PlatState& s = S();
    // The ids are copied first because plat_TimerKill takes timer_lock itself and erases from the
    // map. Timers end before the backend does, so no callback runs against a backend that is
    // already down.
    std::vector<uint32_t> ids;
    {
        std::lock_guard<std::mutex> g(s.timer_lock);
        for (auto& [id, t] : s.timers) ids.push_back(id);
    }
    for (uint32_t id : ids) plat_TimerKill(id);
    if (s.initialised) {
        // Only top-level windows are known to the backend. The windows get no WM_DESTROY here;
        // their records are just dropped below.
        for (auto& [h, w] : s.windows)
            if (!w.parent) s.backend->destroy_window(h);
        s.backend->shutdown();
    }
    plat_UiReset();
    s.windows.clear();
    s.initialised = false;
    plat_RegistryStop();
}

bool plat_IsInitialised() { return S().initialised; }
PlatBackendKind plat_Backend() { return S().opts.headless ? PlatBackendKind::Headless : PlatBackendKind::Sdl; }
const std::string& plat_LastError() { return S().last_error; }

// ---------------------------------------------------------------------------
// Windows

uint32_t plat_RegisterClass(const char* class_name, PlatWndProc proc) {
    PlatState& s = S();
    // A name already in use is refused, not replaced. Otherwise the result is the number of
    // classes after the insertion, so the first one gets 1 and 0 is left to mean failure.
    if (!class_name || !*class_name || !proc || s.classes.count(class_name)) return 0;
    s.classes[class_name] = ClassRec{proc};
    return (uint32_t)s.classes.size();
}

PlatHandle plat_CreateWindow(const char* class_name, const char* title, int x, int y, int w, int h) {
    PlatState& s = S();
    if (!s.initialised) {
        s.last_error = "the platform is not started";
        return 0;
    }
    auto c = s.classes.find(class_name ? class_name : "");
    if (c == s.classes.end()) {
        s.last_error = std::string("no window class ") + (class_name ? class_name : "(null)");
        return 0;
    }
    // Top-level handles are unique across our processes when the registry
    // is there to count them.
    PlatHandle hwnd = plat_RegistryNewHandle();
    bool local_handle = hwnd == 0;
    if (local_handle) hwnd = s.next_handle;
    std::string err;
    if (!s.backend->create_window(hwnd, title ? title : "", x, y, w, h, &err)) {
        s.last_error = err;
        return 0;
    }
    // The counter moves after the backend has succeeded, so a failed creation uses up no handle.
    if (local_handle) s.next_handle += 2;
    WindowRec r;
    r.proc = c->second.proc;
    r.class_name = c->first;
    r.title = title ? title : "";
    // x, y, w and h describe the client area, while the record holds the outer frame. A window of
    // 640 by 480 at 100, 100 is stored as 96, 77, 744, 584. Unlike plat_CreateChildWindow, this
    // function sends no WM_CREATE.
    int32_t rect[4] = {0, 0, w, h};
    plat_AdjustWindowRect(rect);
    r.rect[0] = x + rect[0];
    r.rect[1] = y + rect[1];
    r.rect[2] = x + rect[2];
    r.rect[3] = y + rect[3];
    s.windows[hwnd] = r;
    // The first window becomes the main one, the default target of scripted input. When it is
    // destroyed the place falls free and the next window created takes it.
    if (!s.main_hwnd) s.main_hwnd = hwnd;
    plat_RegistryAdd(hwnd, class_name, r.title.c_str());
    return hwnd;
}

bool plat_DestroyWindow(PlatHandle hwnd) {
    PlatState& s = S();
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return false;
    // Children go first, the last made first.
    std::vector<PlatHandle> kids = it->second.children;
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) plat_DestroyWindow(*k);
    // The procedures of the children have run and may have destroyed this window too, so the old
    // iterator cannot be used.
    it = s.windows.find(hwnd);
    if (it == s.windows.end()) return false;
    PlatWndProc proc = it->second.proc;
    PlatMsg m{hwnd, WM_DESTROY, 0, 0, (uint32_t)now_ms(), nullptr, 0};
    proc(m);
    // Looked up again after WM_DESTROY for the same reason. If the handler has already removed the
    // window, the job is done and the result is true.
    it = s.windows.find(hwnd);
    if (it == s.windows.end()) return true;
    // Kept in a local because the record is erased before the last uses of it.
    PlatHandle parent = it->second.parent;
    plat_UiWindowDestroyed(hwnd);
    if (parent) {
        auto p = s.windows.find(parent);
        if (p != s.windows.end()) std::erase(p->second.children, hwnd);
    } else {
        s.backend->destroy_window(hwnd);
    }
    s.windows.erase(hwnd);
    if (!parent) plat_RegistryRemove(hwnd);
    if (parent) plat_UiWindowChanged(parent);
    if (s.capture == hwnd) s.capture = 0;
    if (s.main_hwnd == hwnd) s.main_hwnd = 0;
    return true;
}

bool plat_IsLocalWindow(PlatHandle hwnd) { return S().windows.count(hwnd) != 0; }
bool plat_IsLocalTopLevel(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    return it != S().windows.end() && it->second.parent == 0;
}

PlatHandle plat_CreateChildWindow(const char* class_name, const char* text, uint32_t style, int x, int y, int w,
                                  int h, PlatHandle parent, uint32_t id) {
    PlatState& s = S();
    plat_UiEnsureClasses();
    if (!s.initialised || !s.windows.count(parent)) {
        s.last_error = "no parent window";
        return 0;
    }
    auto c = s.classes.find(class_name ? class_name : "");
    if (c == s.classes.end()) {
        s.last_error = std::string("no window class ") + (class_name ? class_name : "(null)");
        return 0;
    }
    PlatHandle hwnd = s.next_child;
    s.next_child = s.next_child >= 0x7FFFFFF0 ? 0x40000000 : s.next_child + 2;
    WindowRec r;
    r.proc = c->second.proc;
    r.class_name = c->first;
    r.title = text ? text : "";
    // Relative to the client area of the parent, with no frame added, unlike the rectangle of a
    // top-level window.
    r.rect[0] = x;
    r.rect[1] = y;
    r.rect[2] = x + w;
    r.rect[3] = y + h;
    r.visible = (style & WS_VISIBLE) != 0;
    r.enabled = (style & WS_DISABLED) == 0;
    r.parent = parent;
    r.id = id;
    r.style = style | WS_CHILD;
    s.windows[hwnd] = r;
    // The record and the link in the parent must both be in place before WM_CREATE:
    // plat_SendMessage finds the procedure through the map, and the handler may ask for its parent
    // or its siblings.
    s.windows[parent].children.push_back(hwnd);
    plat_SendMessage(hwnd, WM_CREATE, 0, 0);
    plat_UiWindowChanged(hwnd);
    // The WM_CREATE handler may have destroyed the new window, in which case the caller gets 0 and
    // no dead handle.
    return s.windows.count(hwnd) ? hwnd : 0;
}

PlatHandle plat_GetParent(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    return it == S().windows.end() ? 0 : it->second.parent;
}

PlatHandle plat_GetTopLevel(PlatHandle hwnd) {
    PlatState& s = S();
    // The limit makes the walk end even if the parent links formed a ring. A top-level window
    // yields itself; an unknown handle or a chain deeper than 64 yields 0.
    for (int depth = 0; depth < 64; depth++) {
        auto it = s.windows.find(hwnd);
        if (it == s.windows.end()) return 0;
        if (!it->second.parent) return hwnd;
        hwnd = it->second.parent;
    }
    return 0;
}

uint32_t plat_GetDlgCtrlID(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    return it == S().windows.end() ? 0 : it->second.id;
}

uint32_t plat_GetWindowStyle(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    return it == S().windows.end() ? 0 : it->second.style;
}

// Returns a copy, so the caller can destroy windows while going through the list.
std::vector<PlatHandle> plat_GetChildren(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    return it == S().windows.end() ? std::vector<PlatHandle>() : it->second.children;
}

std::string plat_GetClassName(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    return it == S().windows.end() ? std::string() : it->second.class_name;
}

// The old procedure is returned so that the new one can pass messages on to it with
// plat_CallWindowProc. A null result means that nothing was changed.
PlatWndProc plat_SetWindowProc(PlatHandle hwnd, PlatWndProc proc) {
    auto it = S().windows.find(hwnd);
    if (it == S().windows.end() || !proc) return nullptr;
    PlatWndProc old = it->second.proc;
    it->second.proc = proc;
    return old;
}

int32_t plat_CallWindowProc(PlatWndProc proc, const PlatMsg& msg) { return proc ? proc(msg) : 0; }

bool plat_SetWindowEnabledFlag(PlatHandle hwnd, bool enable) {
    auto it = S().windows.find(hwnd);
    if (it == S().windows.end()) return false;
    // The result is the former state, not success: false means that the window was disabled
    // before, or that the handle is unknown.
    bool was = it->second.enabled;
    it->second.enabled = enable;
    if (enable) it->second.style &= ~WS_DISABLED;
    else it->second.style |= WS_DISABLED;
    return was;
}

bool plat_IsWindowEnabled(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    return it != S().windows.end() && it->second.enabled;
}

bool plat_IsWindowVisible(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    return it != S().windows.end() && it->second.visible;
}

// Windows of other processes count as well when the registry knows them, so true does not mean
// that a WindowRec exists here.
bool plat_IsWindow(PlatHandle hwnd) { return plat_IsLocalWindow(hwnd) || plat_RegistryForeign(hwnd, nullptr); }

void plat_ShowWindow(PlatHandle hwnd, int32_t cmd) {
    PlatState& s = S();
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return;
    if (cmd == SW_MINIMIZE) it->second.minimized = true;
    else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) it->second.minimized = false;
    // Every command but SW_HIDE makes the window visible, SW_MINIMIZE included, so a minimized
    // window still counts as visible.
    it->second.visible = cmd != SW_HIDE;
    if (it->second.parent) {
        plat_UiWindowChanged(hwnd);
        return;
    }
    s.backend->show_window(hwnd, cmd);
}

bool plat_IsMinimized(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    return it != S().windows.end() && it->second.minimized;
}

void plat_SetWindowTitle(PlatHandle hwnd, const char* title) {
    PlatState& s = S();
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return;
    it->second.title = title ? title : "";
    if (it->second.parent) {
        plat_UiWindowChanged(hwnd);
        return;
    }
    s.backend->set_title(hwnd, it->second.title.c_str());
    plat_RegistryRetitle(hwnd, it->second.title.c_str());
}

std::string plat_GetWindowTitle(PlatHandle hwnd) {
    auto it = S().windows.find(hwnd);
    // A handle that is not ours is looked up in the registry, which gives the titles of windows in
    // other processes.
    if (it != S().windows.end()) return it->second.title;
    PlatWindowInfo info;
    return plat_RegistryForeign(hwnd, &info) ? info.title : std::string();
}

void plat_GetWindowRect(PlatHandle hwnd, int32_t rect[4]) {
    auto it = S().windows.find(hwnd);
    for (int i = 0; i < 4; i++) rect[i] = it == S().windows.end() ? 0 : it->second.rect[i];
}

void plat_MoveWindow(PlatHandle hwnd, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto it = S().windows.find(hwnd);
    if (it == S().windows.end()) return;
    int32_t r[4] = {x, y, x + w, y + h};
    int32_t old[4];
    std::memcpy(old, it->second.rect, sizeof old);
    std::memcpy(it->second.rect, r, sizeof r);
    // The new rectangle is already stored at this point, so the old one is passed along for code
    // that needs both. The record is then looked up again instead of keeping the iterator across
    // the call.
    plat_UiWindowMoved(hwnd, old);
    it = S().windows.find(hwnd);
    if (it == S().windows.end() || it->second.parent) return;
    // The headless backend needs no call: there the stored rectangle is all there is to move.
    if (S().initialised && S().backend == &plat_SdlBackend) plat_SdlMoveWindow(hwnd, x, y, w, h);
}

void plat_GetDesktopRect(int32_t rect[4]) {
    PlatState& s = S();
    if (s.initialised) s.backend->desktop_rect(rect);
    else {
        rect[0] = rect[1] = 0;
        rect[2] = 1024;
        rect[3] = 768;
    }
}

void plat_AdjustWindowRect(int32_t rect[4]) {
    // A sizing frame of 4 and a caption of 19 pixels, as a classic desktop.
    rect[0] -= 4;
    // 23 is the caption of 19 plus the frame of 4. A client area of 640 by 480 thus grows to 648
    // by 507.
    rect[1] -= 23;
    rect[2] += 4;
    rect[3] += 4;
}

void plat_SetCapture(PlatHandle hwnd) {
    PlatState& s = S();
    if (!plat_IsWindow(hwnd)) return;
    PlatHandle old = s.capture;
    // Stored before the old window hears of it, so its handler already finds the new capture.
    // Taking the capture again for the same window sends no message.
    s.capture = hwnd;
    s.backend->set_capture(hwnd, true);
    if (old && old != hwnd) plat_SendMessage(old, WM_CAPTURECHANGED, 0, (int32_t)hwnd);
}

void plat_ReleaseCapture() {
    PlatState& s = S();
    PlatHandle old = s.capture;
    if (!old) return;
    // Cleared before the message goes out: a handler that calls plat_ReleaseCapture again returns
    // at once instead of recursing.
    s.capture = 0;
    s.backend->set_capture(old, false);
    plat_SendMessage(old, WM_CAPTURECHANGED, 0, 0);
}

// ---------------------------------------------------------------------------
// Messages

bool plat_PostMessage(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam) {
    // A routine can only come through plat_PostRoutine; a plain WM_USER
    // with a nonzero wParam carries none and runs nothing.
    push_msg(PlatMsg{hwnd, message, wParam, lParam, (uint32_t)now_ms(), nullptr, 0});
    return true;
}

bool plat_PostRoutine(PlatHandle hwnd, PlatRoutine routine, uintptr_t arg) {
    if (!routine) return false;
    push_msg(PlatMsg{hwnd, WM_USER, 1, 0, (uint32_t)now_ms(), routine, arg});
    return true;
}

void plat_PostQuitMessage(int32_t exit_code) {
    // Goes to the end of the queue like other messages, so what was posted earlier is still
    // handled before the quit. The exit code travels in wParam.
    push_msg(PlatMsg{0, WM_QUIT, (uint32_t)exit_code, 0, (uint32_t)now_ms(), nullptr, 0});
}

// Calls the procedure directly on the caller's thread and returns its result, passing by the queue
// and plat_UiRoute. An unknown handle gives 0.
int32_t plat_SendMessage(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam) {
    auto it = S().windows.find(hwnd);
    if (it == S().windows.end()) return 0;
    PlatMsg m{hwnd, message, wParam, lParam, (uint32_t)now_ms(), nullptr, 0};
    return it->second.proc(m);
}

bool plat_PeekMessage(PlatMsg* out) {
    PlatState& s = S();
    // The sources of new messages are all served before the queue is looked at, so input that has
    // just arrived is returned by this same call. A message that is returned has been removed from
    // the queue.
    plat_RunMainThreadWork();
    if (s.initialised) s.backend->poll();
    deliver_script();
    plat_UiBeforePeek();
    {
        std::lock_guard<std::mutex> g(s.queue_lock);
        if (!s.queue.empty()) {
            *out = s.queue.front();
            s.queue.pop_front();
            return true;
        }
    }
    // Nothing waits: windows to paint are painted now.
    plat_UiPaintDue();
    return false;
}

bool plat_GetMessage(PlatMsg* out) {
    for (;;) {
        // False means WM_QUIT, and the message has still been filled in for its exit code. The
        // wait below is bounded, so the work done in plat_PeekMessage gets its turn even when
        // nothing wakes the thread.
        if (plat_PeekMessage(out)) return out->message != WM_QUIT;
        plat_WaitEvent(100);
    }
}

int32_t plat_DispatchMessage(const PlatMsg& msg) {
    if (msg.message == WM_QUIT) return 0;
    // Mouse input goes to the child window under it, keys to the focus,
    // and dialogs take their keys (Tab, Enter, Escape, arrows) first.
    PlatMsg routed = msg;
    // Routing works on a copy, as the message may get another target window while the caller's
    // stays as it was. A true result means that it has been dealt with.
    if (plat_UiRoute(&routed)) return 0;
    auto it = S().windows.find(routed.hwnd);
    if (it == S().windows.end()) return 0;
    return it->second.proc(routed);
}

int32_t plat_DefWindowProc(const PlatMsg& m) {
    switch (m.message) {
    case WM_CLOSE: plat_DestroyWindow(m.hwnd); return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system, so they are masked
        // off before the comparison. SC_CLOSE is sent on as WM_CLOSE through the window's own
        // procedure, which can refuse; the window is destroyed when that message comes back here.
        switch (m.wParam & 0xFFF0) {
        case SC_CLOSE: plat_SendMessage(m.hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: plat_ShowWindow(m.hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: plat_ShowWindow(m.hwnd, SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 of lParam tells that Alt is held, so this is Alt+F4 and takes the same path as
        // the close button.
        if (m.wParam == VK_F4 && (m.lParam & (1 << 29)))
            plat_SendMessage(m.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    default: return 0;
    }
}

void plat_WaitEvent(uint32_t max_ms) {
    PlatState& s = S();
    {
        std::lock_guard<std::mutex> g(s.queue_lock);
        if (!s.queue.empty()) return;
    }
    uint64_t now = now_ms();
    uint64_t target = now + max_ms;
    // The wait ends early for the next scripted event. At 1000 ms with a limit of 100, an event at
    // tick 42 gives a target of 1050; one at tick 36, due at 900 and so late, gives 1000, which
    // means no wait. The inner maximum keeps the target from falling behind now.
    target = std::min(target, std::max(now, next_script_deadline()));
    // The fast clock does not sleep: time jumps to the nearest of the limit, the next scripted
    // event and the next timer. Stopping at each timer deadline lets the caller handle what that
    // callback posted before time goes on.
    if (s.opts.fast_clock) {
        if (s.initialised) s.backend->poll();
        target = std::min(target, std::max(now, next_timer_deadline()));
        advance_virtual(target);
        deliver_script();
        return;
    }
    if (target <= now) {
        deliver_script();
        return;
    }
    uint32_t ms = (uint32_t)(target - now);
    if (s.initialised && s.backend->wait) {
        s.backend->wait(ms);
    } else {
        std::unique_lock<std::mutex> g(s.queue_lock);
        // The predicate guards against spurious wakeups and returns at once if a wake came in
        // after the queue was tested above.
        s.queue_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return s.wake_pending || !s.queue.empty(); });
    }
    {
        std::lock_guard<std::mutex> g(s.queue_lock);
        // Cleared after either kind of wait; if left set, the next wait on the condition variable
        // would return at once.
        s.wake_pending = false;
    }
    deliver_script();
}

// ---------------------------------------------------------------------------
// Time

uint32_t plat_TimeGetTime() { return (uint32_t)now_ms(); }

void plat_TimerGetDevCaps(uint32_t* min_period, uint32_t* max_period) {
    if (min_period) *min_period = 1;
    if (max_period) *max_period = 1000000;
}

void plat_TimeBeginPeriod(uint32_t) {}
void plat_TimeEndPeriod(uint32_t) {}

uint32_t plat_TimerStart(uint32_t period_ms, PlatTimerProc proc, uintptr_t user) {
    PlatState& s = S();
    if (!proc || period_ms == 0) return 0;
    auto t = std::make_unique<TimerRec>();
    // Stays valid after the move below: the map owns the record through a unique_ptr, so the
    // record itself does not change its address.
    TimerRec* raw = t.get();
    uint32_t id;
    {
        std::lock_guard<std::mutex> g(s.timer_lock);
        id = s.next_timer++;
        t->id = id;
        t->period = period_ms;
        t->proc = proc;
        t->user = user;
        t->next_deadline_ms = now_ms() + period_ms;
        s.timers[id] = std::move(t);
    }
    if (!s.opts.fast_clock) {
        try {
            raw->thread = std::thread(timer_thread, raw);
        } catch (...) {
            // No thread could be started, so the record is taken out again and the caller sees the
            // failure as 0.
            std::lock_guard<std::mutex> g(s.timer_lock);
            s.timers.erase(id);
            return 0;
        }
    }
    return id;
}

void plat_TimerKill(uint32_t timer_id) {
    PlatState& s = S();
    std::unique_ptr<TimerRec> t;
    {
        // The record leaves the map under the lock, but the join below happens with the lock
        // released. A callback still running may want timer_lock, and joining while holding it
        // would deadlock. Since the thread looks at stop after its sleep, the join can take up to
        // about one period.
        std::lock_guard<std::mutex> g(s.timer_lock);
        auto it = s.timers.find(timer_id);
        if (it == s.timers.end()) return;
        t = std::move(it->second);
        s.timers.erase(it);
    }
    t->stop.store(true);
    if (t->thread.joinable()) {
        if (t->thread.get_id() == std::this_thread::get_id()) t->thread.detach();
        else t->thread.join();
    }
}

uint32_t plat_TimerEventCount() { return S().timer_events.load(); }

void plat_TimersHalt() {
    PlatState& s = S();
    // Tries the lock without waiting, so the caller cannot be blocked by a thread that holds it;
    // in that case nothing is stopped. The flags are only set, not followed by a join, so each
    // timer thread ends after its current sleep.
    std::unique_lock<std::mutex> g(s.timer_lock, std::try_to_lock);
    if (!g.owns_lock()) return;
    for (auto& [id, t] : s.timers) t->stop.store(true);
}

void plat_AdvanceClock(uint32_t ms) {
    PlatState& s = S();
    if (!s.opts.fast_clock) return;
    // Timers on the way fire first, on this thread, then the scripted events that have come due
    // are delivered.
    advance_virtual(s.virtual_ms.load() + ms);
    deliver_script();
}

// ---------------------------------------------------------------------------
// Message boxes

void plat_MessageBox(PlatHandle owner, const char* text, const char* caption) {
    PlatState& s = S();
    const char* t = text ? text : "";
    const char* c = caption ? caption : "";
    plat_LogMessageBox(PlatBoxRecord{c, t, 0, 1});
    // A scripted run has nobody to answer a modal box: it is logged instead.
    bool scripted = !s.opts.input_script.empty() || !s.script.empty();
    bool shown = s.initialised && !scripted && s.backend->message_box(owner, t, c);
    if (!shown) std::fprintf(stderr, "%s: %s\n", c, t);
}

const std::vector<PlatBoxRecord>& plat_MessageBoxLog() { return S().boxes; }
void plat_ClearMessageBoxLog() {
    std::lock_guard<std::mutex> g(S().box_lock);
    S().boxes.clear();
}

void plat_LogMessageBox(const PlatBoxRecord& record) {
    std::lock_guard<std::mutex> g(S().box_lock);
    S().boxes.push_back(record);
}

bool plat_ScriptedRun() {
    PlatState& s = S();
    return !s.opts.input_script.empty() || !s.script.empty();
}

bool plat_ScriptFinished() {
    PlatState& s = S();
    // Also true from the start when there is no script.
    return s.script_pos >= s.script.size();
}

const PlatBackendTable* plat_CurrentBackend() { return S().initialised ? S().backend : nullptr; }

bool plat_FastClock() { return S().opts.fast_clock; }

// ---------------------------------------------------------------------------
// Frames

void plat_PresentFrame(PlatHandle hwnd, const uint8_t* pixels, int width, int height, int pitch,
                       const uint8_t* palette_rgb) {
    PlatState& s = S();
    // The pitch may exceed the width but not fall below it, or the row copies below would run into
    // the next row.
    if (!pixels || width <= 0 || height <= 0 || pitch < width) return;
    PlatFrame& f = s.frame;
    f.width = width;
    f.height = height;
    f.pixels.resize((size_t)width * height);
    // Rows are packed without their padding. With a width of 640 and a pitch of 648, row 2 is read
    // at offset 1296 and stored at 1280.
    for (int y = 0; y < height; y++) std::memcpy(&f.pixels[(size_t)y * width], pixels + (size_t)y * pitch, width);
    // 256 colours of three bytes each. Filling with zeros first makes the frame black when no
    // palette is given, rather than keeping the former colours.
    f.palette.assign(768, 0);
    if (palette_rgb) std::memcpy(f.palette.data(), palette_rgb, 768);
    f.presents++;
    if (s.initialised) s.backend->present(hwnd, f);
}

const PlatFrame& plat_LastFrame() { return S().frame; }

bool plat_WriteFramePng(const std::string& path) {
    const PlatFrame& f = S().frame;
    // The size is 0 until a frame has been presented, so there is nothing to write.
    if (f.width <= 0 || f.height <= 0) return false;
    std::vector<uint8_t> rgb((size_t)f.width * f.height * 3);
    for (size_t i = 0; i < f.pixels.size(); i++) {
        // Each pixel is a palette index: 5 takes bytes 15 to 17. The highest index, 255, ends at
        // byte 767, within the 768 that plat_PresentFrame sets up.
        const uint8_t* p = &f.palette[(size_t)f.pixels[i] * 3];
        rgb[i * 3 + 0] = p[0];
        rgb[i * 3 + 1] = p[1];
        rgb[i * 3 + 2] = p[2];
    }
    std::vector<uint8_t> png = plat_EncodePngRgb(rgb.data(), f.width, f.height);
    return plat_WriteFileAtomic(path.c_str(), png);
}
