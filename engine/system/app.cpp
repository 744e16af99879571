// Start-up and shutdown: the entry function, the game's main routine, the
// engine's initialisation order, the shutdown hook and the fatal stops.
#include "engine/system/app.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/input/joy.h"
#include "engine/input/key.h"
#include "engine/input/mouse.h"
#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/system/cpu.h"
#include "engine/system/crash.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "render/render.h"
#include "sim/client.h"
#include "sim/game.h"

// Takes the process from the platform entry point to its exit code. app_WinMain fills the system
// record, creates the window, starts the timer and runs app_Main under the fault handlers.
// app_Main brings the systems up in a fixed order, runs the modules, then saves the settings.
// Shutdown and fault handling reach this code through the hooks that app_InitSystems installs.
ViewportRecord Viewport;
const char* app_name = "Q47 Gyrfin";
char app_version[16] = "1.00.21.00";
uint32_t sys_stats_files = 0;
// Read once the systems are up and put back at the end of app_Main, or by app_OnException after a
// fault.
int32_t app_saved_music_volume = -1;
PffArchive* app_archive = nullptr;

namespace {
// The version letter of this build.
constexpr char kVersionSuffix = 'L';

// Stops the timer however the scope around app_Main is left, and before the fault handlers are
// removed.
struct StopTimerOnLeave {
    ~StopTimerOnLeave() { sys_StopTimer(); }
};
}  // namespace

// Skips the program's path, quoted or not, so that a folder name cannot pass for a switch. A
// quoted path may hold spaces; if its closing quote is absent, the result is an empty string.
const char* app_SwitchText(const char* line) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '"') {
        const char* q = std::strchr(p + 1, '"');
        return q ? q + 1 : p + std::strlen(p);
    }
    while (*p && *p != ' ' && *p != '\t') p++;
    return p;
}

// A case-sensitive substring search, so the line must already be in upper case; app_Main converts
// it first.
bool app_HasSwitch(const char* line, const char* upper_switch) {
    return std::strstr(app_SwitchText(line), upper_switch) != nullptr;
}

int app_WinMain(uint32_t instance, uint32_t, char* command_line, int32_t show_cmd) {
    if (!sys_RegisterClass(instance)) {
        plat_MessageBox(0, "Cannot register the window class HXGAMECLASS.", "SysMgr sys_RegisterClass");
        return 1;
    }
    // Clears the whole record, so it has to come before the processor fields, arena sizes and
    // identity are filled in.
    SysMgr = SystemRecord{};
    int cpu_class = 0, fpu = 0, mmx = 0;
    Cpu_Detect(&cpu_class, &fpu, &mmx);
    SysMgr.cpu_class = (uint32_t)cpu_class;
    SysMgr.has_fpu = (uint32_t)fpu;
    SysMgr.has_mmx = (uint32_t)mmx;
    app_SetArenaSizes();
    SysMgr.timer_wanted = 1;
    app_SetIdentity();
    if (!sys_CreateWindow(instance, show_cmd)) {
        char text[300];
        std::snprintf(text, sizeof text, "Cannot create the main window: %s", plat_LastError().c_str());
        plat_MessageBox(0, text, "SysMgr sys_CreateWindow");
        return 1;
    }
    sys_InitTiming();
    if (SysMgr.timer_wanted) sys_StartTimer(SysMgr.main_window);
    plat_InstallFaultHandlers(sys_ExceptionFilter);
    {
        StopTimerOnLeave stop_timer;
        app_Main(command_line);
    }
    plat_RemoveFaultHandlers();
    // Closing goes through the message queue: the loop runs until plat_GetMessage returns false,
    // and the wParam of the last message becomes the exit code.
    if (SysMgr.main_window) {
        plat_PostMessage(SysMgr.main_window, WM_CLOSE, 0, 0);
        PlatMsg m;
        while (plat_GetMessage(&m)) plat_DispatchMessage(m);
        return (int)m.wParam;
    }
    return 0;
}

void app_Main(char* command_line) {
    Viewport = ViewportRecord{};
    // Converts in place, so the caller's buffer must be writable. The cast is needed because
    // toupper is undefined for negative char values.
    for (char* p = command_line; *p; p++) *p = (char)std::toupper((unsigned char)*p);
    app_InitSystems(command_line);
    app_saved_music_volume = midi_GetVolume();
    menu_ForceModeReset();
    Raster.span_table = SysMgr.has_mmx ? &SpanTableMmx : &SpanTablePlain;
    // Must follow app_InitSystems, which clears Debug.
    if (app_HasSwitch(command_line, "/MPDBG")) Debug.mp_debug = 1;
    if (app_HasSwitch(command_line, "HXSTATS")) sys_stats_files = 1;
    const ModuleRecord* first = app_HasSwitch(command_line, "/LAUNCH") ? &LaunchModule : &MainMenuModule;
    module_Run(first);
    settings_Save();
    midi_SetVolume(app_saved_music_volume);
}

void app_SetArenaSizes() {
    SysMgr.main_arena_size = 15728640;
    SysMgr.scratch_arena_size = 1048576;
    SysMgr.system_arena_size = 1048576;
}

void app_InitMemory() {
    // Without its arenas the game cannot take a single block: stop here.
    if (mem_Init() != 0 || mem_InitScratch() != 0 || mem_InitSystem() != 0)
        app_FatalError("Not enough memory to start the game.", "MemMgr mem_Init");
}

// A main_arena_size of 0 keeps the game's own size. The override has to be in place before
// app_InitMemory runs.
void app_InitToolServices(uint32_t main_arena_size) {
    app_SetArenaSizes();
    if (main_arena_size) SysMgr.main_arena_size = main_arena_size;
    app_InitMemory();
    file_Init();
    file_SetErrorBoxes(1);
}

void app_InitSystems(char* command_line) {
    app_InitMemory();
    key_Init();
    display_Init();
    file_Init();
    pal_ClearImagePalette();
    pal_Init();
    joy_InitDefault();
    sys_PumpMessages();
    net_SelectDriver(1);
    net_Init();
    sys_SetDumpStackLength(64);
    key_SetNumLock(0);
    Debug = DebugSwitches{};
    SceneShades.smoke = nullptr;
    SceneShades.other = nullptr;
    Render = RenderState{};
    Sky = SkyRecord{};
    Game = GameRecord{};
    Client = ClientRecord{};
    Loopback = LoopbackLink{};
    LevelSelect = LevelSelectRecord{};
    SysMgr.block_screen_saver = 1;
    // The archive may fail to open; start-up goes on with a null app_archive, hence the test
    // below.
    app_archive = pff_Open("gyrfin.pff");
    file_SetArchive(app_archive);
    if (app_archive) app_archive->show_errors = 0;
    file_SetErrorBoxes(1);
    // Disk-first lookup is on just while the configuration is read. The /D switch turns it on
    // again further down for the rest of the run.
    file_SetDiskFirst(1);
    // Must precede the audio and page-flipping calls below, which take their arguments from
    // Config.
    settings_ReadConfig();
    file_SetDiskFirst(0);
    audio_InitEx(Config.directsound ? 0 : 2);
    if (app_HasSwitch(command_line, "/D")) file_SetDiskFirst(1);
    mouse_HideCursor();
    sys_SetShutdownHook(app_OnShutdown);
    sys_SetExceptionHook(app_OnException);
    Sky.cloud_height = 2000;
    Raster_InitFpuConstants();
    display_SetPageFlipping(Config.page_flipping);
    Viewport.windowed_in_flight = 1;
    mouse_ForceShowCursor();
    display_SetModeWindowedEx(640, 480, 1, 640, 544);
    viewport_Set(0, 2, 640, 480, 640, 480);
}

void app_SetIdentity() {
    SysMgr.timer_period = 25;
    size_t n = std::strlen(app_version);
    if (n == 10) {
        app_version[n] = kVersionSuffix;
        app_version[n + 1] = 0;
    }
    SysMgr.version = app_version;
    SysMgr.app_name = app_name;
    SysMgr.timer_wanted = 1;
    SysTimer.tick_step.store(1);
}

void app_OnShutdown() {
    audio_Close();
    display_RestoreMode();
    net_Close();
    mouse_ShowCursor();
    midi_Shutdown();
    ModuleRunner.abort = 1;
}

// Does not return, so callers such as app_InitMemory need no error path after it.
void app_FatalError(const char* text, const char* caption) {
    plat_MessageBox(SysMgr.main_window, text, caption);
    sys_FatalExit();
}

void app_FatalPacketTooBig(int32_t size) {
    char text[128];
    std::snprintf(text, sizeof text, "Packet too big. Size = %d", (int)size);
    app_FatalError(text, "Server_SendToPLayer");
}

void viewport_Set(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height) {
    Viewport.clip[0] = x0;
    Viewport.clip[1] = y0;
    Viewport.clip[2] = x1;
    Viewport.clip[3] = y1;
    // Window edges are kept in 1/128 pixel. The shift is done unsigned so that a negative edge is
    // not shifted as a signed value.
    Viewport.window_x0 = (int32_t)((uint32_t)x0 << 7);
    Viewport.window_y0 = (int32_t)((uint32_t)y0 << 7);
    Viewport.window_x1 = (int32_t)((uint32_t)x1 << 7);
    Viewport.window_y1 = (int32_t)((uint32_t)y1 << 7);
    Viewport.pitch = width;
    Viewport.height = height;
    // Whole multiples of 320 only: widths 640 and 800 both give 512, and a width below 320 gives
    // 0.
    Viewport.focal = (int32_t)((uint32_t)(width / 320) << 8);
    // 16.16 with the fraction kept: 640 gives 131072 (2.0) and 800 gives 163840 (2.5).
    Viewport.scale_2d = (int32_t)(((int64_t)width << 16) / 320);
    Viewport.centre_x = (int32_t)((uint32_t)(Viewport.window_x1 - Viewport.window_x0) >> 1);
    // Half the window's size, without its origin: edges 2 and 480 give 30592, which is 239 pixels.
    Viewport.centre_y = (int32_t)((uint32_t)(Viewport.window_y1 - Viewport.window_y0) >> 1);
    // Called last, once the fields above hold the new values.
    Raster_SetViewport();
}
