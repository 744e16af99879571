// Start-up: the switches, the viewport, and the ways the process ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/system/app.h"
#include "engine/system/cpu.h"
#include "engine/system/module.h"
#include "engine/system/sysmgr.h"
#include "render/render.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

TEST(AppSwitches, FoundInTheArgumentsOnly) {
    struct Row {
        const char* line;  // as upper-cased by app_Main
        const char* sw;
        bool found;
    } rows[] = {
        {"/HOME/DAVE/GAMES/GYRFIN/GYRFIN", "/D", false},
        {"/HOME/DAVE/GAMES/GYRFIN/GYRFIN /D", "/D", true},
        {"\"/DATA/MY GAMES/GYRFIN\" /LAUNCH", "/LAUNCH", true},
        {"\"/DATA/MY GAMES/GYRFIN\"", "/D", false},
        {"/OPT/LAUNCHER/GYRFIN", "/LAUNCH", false},
        {"GYRFIN /DEBUG", "/D", true},  // inside a longer word, as always
        {"GYRFIN HXSTATS", "HXSTATS", true},
        {"GYRFIN XHXSTATSX", "HXSTATS", true},
        {"GYRFIN /MPDBG", "/MPDBG", true},
        {"GYRFIN /MPDB", "/MPDBG", false},
        {"GYRFIN", "/LAUNCH", false},
        {"", "/D", false},
    };
    for (const Row& r : rows) EXPECT_EQ(app_HasSwitch(r.line, r.sw), r.found) << r.line << " " << r.sw;
}

TEST(AppViewport, Table) {
    struct Row {
        int32_t x0, y0, x1, y1, w, h;
        int32_t focal, scale, cx, cy;
    } rows[] = {
        {0, 2, 640, 480, 640, 480, 512, 131072, 40960, 30592},
        {0, 2, 320, 240, 320, 240, 256, 65536, 20480, 15232},
        {0, 0, 640, 480, 640, 480, 512, 131072, 40960, 30720},
        {10, 20, 110, 220, 400, 300, 256, 81920, 6400, 12800},
    };
    for (const Row& r : rows) {
        Render.near_z = 0;
        viewport_Set(r.x0, r.y0, r.x1, r.y1, r.w, r.h);
        EXPECT_EQ(Viewport.focal, r.focal);
        EXPECT_EQ(Viewport.scale_2d, r.scale);
        EXPECT_EQ(Viewport.centre_x, r.cx);
        EXPECT_EQ(Viewport.centre_y, r.cy);
        EXPECT_EQ(Viewport.pitch, r.w);
        EXPECT_EQ(Viewport.height, r.h);
        EXPECT_EQ(Viewport.window_y0, r.y0 << 7);
        EXPECT_EQ(Viewport.window_x1, r.x1 << 7);
        const int32_t clip[4] = {r.x0, r.y0, r.x1, r.y1};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(Viewport.clip[i], clip[i]);
            EXPECT_EQ(Raster.clip[i], clip[i]);
        }
        EXPECT_EQ(Raster.pitch, r.w);
        EXPECT_EQ(Render.near_z, 0x1000);
    }
}

TEST(AppIdentity, VersionGetsItsLetterOnce) {
    app_SetIdentity();
    app_SetIdentity();
    EXPECT_EQ(std::strlen(app_version), 11u);
    EXPECT_EQ(std::string(app_version, 10), "1.00.21.00");
    EXPECT_STREQ(SysMgr.app_name, "Q47 Gyrfin");
    EXPECT_EQ(SysMgr.timer_period, 25u);
}

TEST(Cpu, DetectWritesTheProbesThreeAnswers) {
    int cls = -1, fpu = -1, mmx = -1;
    Cpu_Detect(&cls, &fpu, &mmx);
    EXPECT_EQ(cls, 0x586);
    EXPECT_EQ(fpu, 1);
    EXPECT_EQ(mmx, plat_IsX86() ? 1 : 0);  // every x86-64 processor has MMX
}

// --- exit roads, each in a child process

void run_game_until_closed(void* dir) {
    // Saves and dumps go to the current folder: a scratch one.
    if (!plat_SetCurrentDir(*(const std::string*)dir)) _Exit(9);
    PlatOptions o;
    o.fast_clock = true;
    if (!plat_InitWith(o, "10 close\n")) _Exit(10);
    char line[] = "gyrfin";
    int rc = app_WinMain(1, 0, line, SW_SHOWNORMAL);
    // The shutdown hook ran (it raises the runner's abort flag).
    if (ModuleRunner.abort != 1) _Exit(11);
    if (SysMgr.quit != 1) _Exit(12);
    _Exit(rc);
}

TEST(AppExit, WindowClosedWhileAScreenRunsEndsWithZero) {
    std::string dir = plat_MakeTempDir("gyrfin-exit");
    PlatProcessResult r = plat_RunInChild(run_game_until_closed, &dir, 20000);
    plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

void run_escape(void* dir) {
    // Saves and dumps go to the current folder: a scratch one.
    if (!plat_SetCurrentDir(*(const std::string*)dir)) _Exit(9);
    PlatOptions o;
    o.fast_clock = true;
    // The test harness's mission road: the first mission at once, left by
    // Escape, Yes and Escape on the mission-over page.
    setenv("GYRFIN_MISSION", "C1M1", 1);
    if (!plat_InitWith(o, test_ShiftScript("40 key 0x1B\n41 key 0x59\n41 char 0x79\n42 key 0x1B\n", kMissionRoadTicks)))
        _Exit(10);
    char line[] = "gyrfin";
    int rc = app_WinMain(1, 0, line, SW_SHOWNORMAL);
    // Left by the runner, not by the window: then the entry function closed it.
    if (ModuleRunner.quit != 1 || ModuleRunner.previous == nullptr) _Exit(11);
    if (SysTimer.tick_count.load() < 40) _Exit(12);
    _Exit(rc);
}

TEST(AppExit, EscapeOnTheFirstScreenEndsWithZero) {
    std::string dir = plat_MakeTempDir("gyrfin-exit");
    test_LinkGameFolder(dir);  // the mission road flies the first mission
    PlatProcessResult r = plat_RunInChild(run_escape, &dir, 20000);
    plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

void run_fatal(void*) {
    if (!test_OpenGameWindow()) _Exit(10);
    app_FatalError("The mission file is damaged.", "Mission Error");
}

void run_packet_too_big(void*) {
    if (!test_OpenGameWindow()) _Exit(10);
    app_FatalPacketTooBig(20000);
}

TEST(AppExit, FatalStopsShowTheirBoxAndEndWith255) {
    struct Row {
        void (*fn)(void*);
        const char* box;
    } rows[] = {
        {run_fatal, "Mission Error: The mission file is damaged.\n"},
        {run_packet_too_big, "Server_SendToPLayer: Packet too big. Size = 20000\n"},
    };
    for (const Row& row : rows) {
        PlatProcessResult r = plat_RunInChild(row.fn, nullptr, 20000);
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_NE(r.output.find(row.box), std::string::npos) << r.output;
    }
}

}  // namespace
