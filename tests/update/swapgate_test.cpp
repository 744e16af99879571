// The self-update program: the wizard's new copy moved over the wizard,
// the old mode kept, and the wizard started again with its arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/files.h"
#include "update/update_local.h"

namespace fs = std::filesystem;

namespace {

// The program's path goes in front of the caller's arguments, and the run happens in the test
// folder with its runtime directory inside it, so tests share no state there.
PlatProcessResult swapgate(const TestFolder& f, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(GYRFIN_TOOLS_DIR) + "/swapgate");
    fs::create_directories(f.dir + "/runtime");
    fs::permissions(f.dir + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    return plat_RunProcess(args, {"GYRFIN_RUNTIME_DIR=" + f.dir + "/runtime"}, f.dir, 20000);
}

TEST(UpdateSwapgate, MovesTheNewCopyOverKeepingTheModeAndRestartsIt) {
    TestFolder f;
    f.write("update", "#!/bin/sh\necho old > ran.txt\n");
    upd_SetMode("update", 0750);
    // Each argument is followed by a bar, so "two words" arriving as one argument can be told from
    // two.
    const std::string fresh = "#!/bin/sh\nprintf '%s|' \"$@\" > ran.txt\n";
    f.write("UPDATE.NEW", fresh);
    // Differs from the old program's 0750, so the mode check below can tell which one was kept;
    // with 0600 the script could not be executed.
    upd_SetMode("UPDATE.NEW", 0600);
    upd_SetFileTime("UPDATE.NEW", 1700000000u);
    PlatProcessResult r = swapgate(f, {"4711", "/FORCE", "two words"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(f.read("update"), fresh);
    EXPECT_FALSE(upd_Exists("UPDATE.NEW"));
    unsigned mode = 0;
    ASSERT_TRUE(upd_GetMode("update", &mode));
    EXPECT_EQ(mode, 0750u) << "the old program's mode";
    EXPECT_EQ(upd_FileTime("update"), 1700000000u) << "the new copy's time, so it is not fetched again";
    // The restarted script may still be running after swapgate has exited, so its file is polled
    // for up to 3 seconds (300 times 10 ms).
    for (int i = 0; i < 300 && f.read("ran.txt").empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The file can be non-empty before the last argument is in it, hence one more short wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(f.read("ran.txt"), "4711|/FORCE|two words|") << "the same arguments, one by one";
}

TEST(UpdateSwapgate, WithoutANewCopyNothingChanges) {
    TestFolder f;
    f.write("update", "#!/bin/sh\necho old > ran.txt\n");
    upd_SetMode("update", 0755);
    PlatProcessResult r = swapgate(f, {"1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("no UPDATE.NEW"), std::string::npos) << r.output;
    EXPECT_EQ(f.read("update"), "#!/bin/sh\necho old > ran.txt\n");
    // Gives a script started by mistake time to create ran.txt; checking at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(upd_Exists("ran.txt")) << "the old wizard is not started either";
}

}  // namespace
