// The platform layer: the window system, messages, time, message boxes,
// file names and fault signals the game and its companion programs run on.
// Two backends stand behind it: "sdl" (a real window) and "headless"
// (no window; scripted input, a clock that tests can run fast, frames kept
// in memory). GYRFIN_BACKEND chooses; the default is sdl when a display
// is available, else headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Window messages (the values the game's window procedure understands)
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_NCLBUTTONDOWN = 0x00A1,
    WM_NCLBUTTONUP = 0x00A2,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_NCRBUTTONUP = 0x00A5,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_CAPTURECHANGED = 0x0215,
    MM_WOM_DONE = 0x03BD,
    WM_USER = 0x0400,
};

// System commands (WM_SYSCOMMAND wParam, low four bits masked off)
enum : uint32_t {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_NEXTWINDOW = 0xF040,
    SC_PREVWINDOW = 0xF050,
    SC_CLOSE = 0xF060,
    SC_KEYMENU = 0xF100,
    SC_RESTORE = 0xF120,
    SC_TASKLIST = 0xF130,
    SC_SCREENSAVE = 0xF140,
};

// Mouse key state bits in wParam of mouse messages
enum : uint32_t { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008 };

// Show commands
enum : int32_t { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_MINIMIZE = 6, SW_RESTORE = 9 };

// Virtual-key codes used by the platform layer itself
enum : uint32_t {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
    VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
    VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
    VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D,
    VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F4 = 0x73, VK_F10 = 0x79,
    VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
};

// Bit 24 of a key message's lParam marks an extended key; bit 29 says Alt
// was held; bit 30 the previous state; bit 31 a release.
constexpr int32_t KF_EXTENDED_BIT = 1 << 24;

using PlatHandle = uint32_t;  // window handles are plain numbers

// A routine handed to the main thread through the message queue. It never
// crosses a process boundary: only code of this process can post one.
using PlatRoutine = void (*)(uintptr_t arg);

struct PlatMsg {
    PlatHandle hwnd = 0;
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
    uint32_t time = 0;           // plat_TimeGetTime when posted
    PlatRoutine routine = nullptr;  // WM_USER only: the routine to run
    uintptr_t routine_arg = 0;
};

// A window procedure. Messages sent or dispatched to a window reach it.
using PlatWndProc = int32_t (*)(const PlatMsg& msg);

// ---------------------------------------------------------------------------
// Backend and process

enum class PlatBackendKind { Sdl, Headless };

// Chooses the backend (GYRFIN_BACKEND), the clock (GYRFIN_CLOCK), the input
// script (GYRFIN_INPUT) and the snapshot folder (GYRFIN_FRAMES). Returns
// false with a reason in plat_LastError when the backend cannot start.
bool plat_Init();
void plat_Shutdown();
bool plat_IsInitialised();
PlatBackendKind plat_Backend();
const std::string& plat_LastError();

// Settings taken from the environment, overridable for tests before plat_Init.
struct PlatOptions {
    bool headless = true;
    bool fast_clock = false;
    std::string input_script;  // path, empty for none
    std::string frames_dir;    // empty: snapshots are not written
};
// Tests call this instead of plat_Init to run a headless platform with the
// given options (an input script may be given as text instead of a path).
bool plat_InitWith(const PlatOptions& opts, const std::string& script_text = {});

// ---------------------------------------------------------------------------
// Windows and messages

// Registers a window class; returns 0 when the name is taken or empty.
uint32_t plat_RegisterClass(const char* class_name, PlatWndProc proc);
// Creates a top-level window of a registered class with the given client
// size. Returns 0 on failure (plat_LastError says why).
PlatHandle plat_CreateWindow(const char* class_name, const char* title, int x, int y,
                             int client_w, int client_h);
// Sends WM_DESTROY to the window procedure, then forgets the window.
bool plat_DestroyWindow(PlatHandle hwnd);
bool plat_IsWindow(PlatHandle hwnd);
void plat_ShowWindow(PlatHandle hwnd, int32_t show_cmd);
bool plat_IsMinimized(PlatHandle hwnd);
void plat_SetWindowTitle(PlatHandle hwnd, const char* title);
std::string plat_GetWindowTitle(PlatHandle hwnd);
// Outer rectangle {left, top, right, bottom} of a window.
void plat_GetWindowRect(PlatHandle hwnd, int32_t rect[4]);
// The desktop rectangle {0, 0, width, height}.
void plat_GetDesktopRect(int32_t rect[4]);
// Adds the frame of an overlapped window with a caption to a client rectangle.
void plat_AdjustWindowRect(int32_t rect[4]);
void plat_SetCapture(PlatHandle hwnd);
void plat_ReleaseCapture();

// Thread-safe: queue a message for the main thread's queue.
bool plat_PostMessage(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam);
// Thread-safe: queue a routine to run on the main thread at the next pump
// (as WM_USER to hwnd with a nonzero wParam).
bool plat_PostRoutine(PlatHandle hwnd, PlatRoutine routine, uintptr_t arg);
void plat_PostQuitMessage(int32_t exit_code);
// Calls the window procedure at once (main thread).
int32_t plat_SendMessage(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam);
// Takes the next message without waiting; false when the queue is empty.
bool plat_PeekMessage(PlatMsg* out);
// Waits for the next message; false once WM_QUIT is taken (its wParam in out).
bool plat_GetMessage(PlatMsg* out);
// Hands a message to its window's procedure.
int32_t plat_DispatchMessage(const PlatMsg& msg);
// The default handling of a message (close, system commands, Alt+F4).
int32_t plat_DefWindowProc(const PlatMsg& msg);
// Blocks until a message is posted, a timer fires, or max_ms pass. With the
// fast clock the virtual time jumps to the next thing due instead.
void plat_WaitEvent(uint32_t max_ms);

// ---------------------------------------------------------------------------
// Time

// Milliseconds since the platform started (virtual with the fast clock).
uint32_t plat_TimeGetTime();
using PlatTimerProc = void (*)(uint32_t timer_id, uintptr_t user);
void plat_TimerGetDevCaps(uint32_t* min_period, uint32_t* max_period);
void plat_TimeBeginPeriod(uint32_t ms);
void plat_TimeEndPeriod(uint32_t ms);
// Starts a periodic timer on absolute deadlines; the callback runs on a
// timer thread (with the fast clock: on the waiting thread). 0 on failure.
uint32_t plat_TimerStart(uint32_t period_ms, PlatTimerProc proc, uintptr_t user);
void plat_TimerKill(uint32_t timer_id);
// Counts timer events of every timer since start.
uint32_t plat_TimerEventCount();
// Tests with the fast clock: advance virtual time by ms, firing timers due.
void plat_AdvanceClock(uint32_t ms);

// ---------------------------------------------------------------------------
// Message boxes: an OK box owned by a window. The SDL backend shows a real
// box; headless writes "caption: text" to standard error and keeps it.
void plat_MessageBox(PlatHandle owner, const char* text, const char* caption);
struct PlatBoxRecord {
    std::string caption;
    std::string text;
    uint32_t type = 0;    // MB_* of plat_MessageBoxEx (0: an OK box)
    int32_t answer = 1;   // the button pressed (IDOK = 1)
};
const std::vector<PlatBoxRecord>& plat_MessageBoxLog();
void plat_ClearMessageBoxLog();

// ---------------------------------------------------------------------------
// Frames: the last presented 8-bit frame with its palette (256 RGB triples).
void plat_PresentFrame(PlatHandle hwnd, const uint8_t* pixels, int width, int height, int pitch,
                       const uint8_t* palette_rgb);
struct PlatFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;   // width * height indices
    std::vector<uint8_t> palette;  // 768 bytes
    uint32_t presents = 0;
};
const PlatFrame& plat_LastFrame();
// Writes the last frame through its palette as a PNG file.
bool plat_WriteFramePng(const std::string& path);
// Encodes 8-bit RGB pixels (width*height*3) as a PNG image.
std::vector<uint8_t> plat_EncodePngRgb(const uint8_t* rgb, int width, int height);

// ---------------------------------------------------------------------------
// Input script: one event a line, "TICK VERB ARGS".
struct PlatScriptEvent {
    uint32_t tick = 0;
    enum Verb { Key, Down, Up, Char, Text, Move, Click, RClick, Close, Snap, Press, Answer } verb = Key;
    uint32_t a = 0, b = 0;
    std::string text;
};
// Parses a script; false with a message naming the line on the first error.
bool plat_ParseInputScript(std::string_view text, std::vector<PlatScriptEvent>* out,
                           std::string* error);
// Whether a virtual key is an extended key (its messages carry bit 24).
bool plat_IsExtendedKey(uint32_t vk);
// The lParam of a key message for vk (repeat 1, scan code, extended bit).
int32_t plat_KeyLParam(uint32_t vk, bool up, bool alt);

// ---------------------------------------------------------------------------
// Files: names match case-insensitively and "\" is read as "/".
// Returns the path of the existing file or folder that the name means, or
// the name as written (with "/" separators) when none exists yet.
std::string plat_ResolvePath(const char* name);
bool plat_FileExists(const char* name);
bool plat_DirExists(const char* name);
// Writes data to a temporary file beside the target, then renames it.
bool plat_WriteFileAtomic(const char* name, std::span<const uint8_t> data);
// The same with the given permission bits (0600 for files that hold secrets).
bool plat_WriteFileReplacing(const char* name, std::span<const uint8_t> data, unsigned mode);
std::string plat_ProgramDir();

// ---------------------------------------------------------------------------
// Fault signals: the guarded region of the game's main routine.
struct PlatFaultInfo {
    int signal = 0;
    int code = 0;
    uintptr_t address = 0;   // faulting data address, when the signal has one
    const void* context = nullptr;  // the processor context (ucontext_t)
    bool from_outside = false;      // sent by another process (kill)
};
using PlatFaultFilter = void (*)(const PlatFaultInfo& info);
// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack, and a terminate handler. After the filter has run the
// default action ends the process with the same signal.
void plat_InstallFaultHandlers(PlatFaultFilter filter);
void plat_RemoveFaultHandlers();

// ---------------------------------------------------------------------------
// Processor
bool plat_CpuHasMmx();
bool plat_IsX86();

// ---------------------------------------------------------------------------
// Processes: programs are started by argument vector, never through a shell.
struct PlatProcessResult {
    bool started = false;
    bool exited = false;     // ended by exit (exit_code valid)
    int exit_code = -1;
    int signal = 0;          // ended by this signal
    bool timed_out = false;  // killed after the time limit
    std::string output;      // standard output and error, when captured
};
// Runs argv[0] with the arguments, in dir (empty: the current folder), with
// env entries "NAME=value" added to the environment. Waits at most
// timeout_ms, then kills it.
PlatProcessResult plat_RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                  const std::string& dir, uint32_t timeout_ms);
// The same in steps: start, signal, wait (output collected while waiting).
struct PlatChild {
    int pid = -1;
    int out_fd = -1;
};
PlatChild plat_SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const std::string& dir);
bool plat_SignalProcess(const PlatChild& child, int signal);
// Reads the child's output up to its first line feed (the line without it);
// false when none came within timeout_ms.
bool plat_ReadChildLine(PlatChild& child, uint32_t timeout_ms, std::string* line);
PlatProcessResult plat_WaitProcess(PlatChild& child, uint32_t timeout_ms);
bool plat_SetCurrentDir(const std::string& dir);
// Runs fn(arg) in a forked copy of this process and reports how it ended,
// with what it wrote to standard error.
PlatProcessResult plat_RunInChild(void (*fn)(void*), void* arg, uint32_t timeout_ms);
// The same without waiting: the copy's standard output and error come to
// child.out_fd (plat_ReadChildLine, plat_WaitProcess); it ends with exit
// code 0 when fn returns.
PlatChild plat_ForkChild(void (*fn)(void*), void* arg);
// A new empty folder under the system's temporary folder.
std::string plat_MakeTempDir(const char* prefix);

// Programs named by the companion programs' command lines.
// Splits a command line into arguments by the usual rules of the programs'
// runtime: white space separates; double quotes group (and "" inside quotes
// is one quote); 2n backslashes before a quote are n backslashes and the
// quote groups, 2n+1 are n and a literal quote; other backslashes are
// literal. The first argument (the program) is taken as written: up to the
// first white space, or between its quotes.
std::vector<std::string> plat_SplitCommandLine(std::string_view line);
// The file a program name means: a bare name (no "/" or "\\") is the program
// of that name in this program's folder (plat_ProgramDir; matched without
// regard to case, and a ".exe" ending may be left off the file), never a
// search of PATH; any other name is a path as given. "" when there is none.
std::string plat_ProgramPath(const std::string& name);
// Starts a program (argv[0] found by plat_ProgramPath) without waiting and
// without a shell: its standard output goes to output_file (created anew;
// empty: this program's own), standard input and error are this program's.
// child.pid is -1 when it could not be started.
PlatChild plat_StartProgram(const std::vector<std::string>& argv, const std::string& output_file);
// Whether a started program has ended, without waiting: true with its exit
// code (128 + the signal when a signal ended it) once it has; the child is
// then forgotten (pid -1).
bool plat_PollProcess(PlatChild& child, int* exit_code);
