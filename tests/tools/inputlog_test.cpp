// inputlog, run as people run it (headless, from an input script): it
// prints exactly the key events, characters and mouse events the game's
// window procedure receives.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

// Feeds a written input script to the inputlog program under the headless backend and compares the
// whole output as one string, so a missing, extra or reordered line fails as surely as a wrong
// value.
TEST(InputLog, PrintsWhatTheScriptSends) {
    std::string dir = plat_MakeTempDir("gyrfin-inputlog");
    ASSERT_FALSE(dir.empty());
    std::string script = dir + "/input.txt";
    std::ofstream(script) << "1 key 0x41\n1 char 0x61\n"
                             "2 down 0x10\n2 key 0xBA\n2 char 0x3A\n2 up 0x10\n"
                             "3 down 0x11\n3 key 0x56\n3 char 0x16\n3 up 0x11\n"
                             "4 key 0x25\n"
                             "5 click 10 470\n"
                             "6 close\n";
    PlatProcessResult r = plat_RunProcess({std::string(GYRFIN_TOOLS_DIR) + "/inputlog"},
                                          {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_INPUT=" + script},
                                          dir, 30000);
    // The folder goes before the checks, because a failed ASSERT leaves the test at once.
    plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The code is the flags joined with the key: 0x100 | 0xba = 0x1ba. A char joins the line of
    // the key before it, and is quoted only if printable. Key releases print nothing, while one
    // click gives three mouse lines.
    EXPECT_EQ(r.output,
              "joystick: none\n"
              "key vk=0x41 flags=0x000 code=0x041 char=0x61 'a'\n"
              "key vk=0x10 flags=0x100 code=0x110\n"
              "key vk=0xba flags=0x100 code=0x1ba char=0x3a ':'\n"
              "key vk=0x11 flags=0x400 code=0x411\n"
              "key vk=0x56 flags=0x400 code=0x456 char=0x16\n"
              "key vk=0x25 flags=0x080 code=0x0a5\n"
              "mouse move x=10 y=470 buttons=0x00\n"
              "mouse left-down x=10 y=470 buttons=0x01\n"
              "mouse left-up x=10 y=470 buttons=0x00\n");
}

}  // namespace
