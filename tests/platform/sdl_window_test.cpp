// The sdl backend for real: the game opens its window on a virtual X
// display, is driven by a script, photographed, and leaves on Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

TEST(SdlWindow, GameRunsDrivenAndPhotographedUnderAVirtualDisplay) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb here";
    std::string dir = plat_MakeTempDir("gyrfin-sdl");
    test_LinkGameFolder(dir);
    // Xvfb picks a free display itself and tells us its number.
    PlatChild x = plat_SpawnProcess({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                    {}, dir);
    ASSERT_GT(x.pid, 0);
    std::string number;
    ASSERT_TRUE(plat_ReadChildLine(x, 20000, &number)) << "Xvfb did not start";
    std::string name = ":" + number;

    std::ofstream(dir + "/input.txt") << "20 snap shown\n40 key 0x1B\n80 close\n";
    PlatProcessResult r = plat_RunProcess({std::string(GYRFIN_GAME_DIR) + "/gyrfin"},
                                          {"DISPLAY=" + name, "GYRFIN_BACKEND=sdl", "GYRFIN_CLOCK=fast", "GYRFIN_INPUT=" + dir + "/input.txt",
                                           "GYRFIN_FRAMES=" + dir, "ASAN_OPTIONS=detect_leaks=0"},
                                          dir, 60000);
    plat_SignalProcess(x, SIGTERM);
    plat_WaitProcess(x, 10000);
    EXPECT_FALSE(r.timed_out) << r.output;
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::ifstream in(dir + "/shown.png", std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 24u) << r.output;
    EXPECT_EQ(((uint32_t)png[18] << 8) | png[19], 640u);
    EXPECT_EQ(((uint32_t)png[22] << 8) | png[23], 480u);
    plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000);
}

}  // namespace
