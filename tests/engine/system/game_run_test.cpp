// The game program itself, run headless from its game folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

// Runs the built game as a separate process in a scratch folder and judges it by its exit code,
// its output and the files it leaves. Input is a script of timed lines, written to input.txt and
// named to the game through the environment. The folder lasts as long as the GameRun object, so a
// test has to read its files before the object goes. The run method starts the program in the
// build folder; the settings test launches its own copy instead.
struct GameRun {
    std::string dir;
    GameRun() {
        dir = plat_MakeTempDir("gyrfin-run");
        test_LinkGameFolder(dir);
    }
    ~GameRun() { plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000); }
    PlatProcessResult run(const std::string& script, std::vector<std::string> args = {},
                          std::vector<std::string> env = {}) {
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before the game starts.
        std::ofstream(dir + "/input.txt") << script;
        std::vector<std::string> argv = {std::string(GYRFIN_GAME_DIR) + "/gyrfin"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> all = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast",
                                        "GYRFIN_INPUT=" + dir + "/input.txt"};
        all.insert(all.end(), env.begin(), env.end());  // the test's own settings win
        return plat_RunProcess(argv, all, dir, 60000);  // saves land in the scratch folder
    }
};

// The first screen is the main menu, after the introduction movie that a
// key skips.
TEST(GameRun, TheMainMenuAfterItsIntroClosesWithZero) {
    GameRun g;
    // The Escape key (0x1B) at 40 skips the movie, which leaves the menu on screen when the close
    // arrives at 80.
    PlatProcessResult r = g.run("40 key 0x1B\n80 close\n");
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

TEST(GameRun, CloseButtonExitsZero) {
    GameRun g;
    PlatProcessResult r = g.run("5 close\n", {"/launch"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

TEST(GameRun, SnapWritesTheLastFrameAsPng) {
    GameRun g;
    // The snap at 10 comes before the key at 40. Its name becomes the file name, first.png, in the
    // folder given by GYRFIN_FRAMES.
    PlatProcessResult r = g.run("10 snap first\n40 key 0x1B\n80 close\n", {}, {"GYRFIN_FRAMES=" + g.dir});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::ifstream in(g.dir + "/first.png", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size fields read below end at byte 23, so a shorter file must stop the test here.
    ASSERT_GT(png.size(), 24u);
    // A PNG has an 8-byte signature, then the length and type of its header chunk, which puts the
    // width at byte 16 and the height at 20. Both are big-endian: 640 is 00 00 02 80, or 2 * 256 +
    // 128.
    uint32_t w = (uint32_t)png[16] << 24 | (uint32_t)png[17] << 16 | (uint32_t)png[18] << 8 | png[19];
    uint32_t h = (uint32_t)png[20] << 24 | (uint32_t)png[21] << 16 | (uint32_t)png[22] << 8 | png[23];
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
}

TEST(GameRun, ReadsItsDataAndSavesTheSettingsOnExit) {
    // A game folder of its own: the programs and their configuration
    // copied from the build, the rest of the data linked, no save.
    GameRun g;
    std::string game = std::string(GYRFIN_GAME_DIR);
    for (const char* f : {"gyrfin", "gyrfin.pff", "gyrfin.cfg"}) {
        // The linked entry has to go first, or the copy would follow it back to the build's own
        // file. It also matters later, when the test overwrites gyrfin.cfg.
        std::filesystem::remove(g.dir + "/" + f);
        PlatProcessResult c = plat_RunProcess({"/bin/cp", game + "/" + f, g.dir + "/" + f}, {}, "", 10000);
        ASSERT_EQ(c.exit_code, 0) << f;
    }
    std::ofstream(g.dir + "/input.txt") << "40 key 0x1B\n80 close\n";
    PlatProcessResult r = plat_RunProcess(
        {g.dir + "/gyrfin"},
        {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_INPUT=" + g.dir + "/input.txt"}, g.dir, 60000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // These texts are looked for separately from the exit code, so a run that reports a bad file
    // and still ends with 0 fails.
    EXPECT_EQ(r.output.find("Cannot open file"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("damaged"), std::string::npos) << r.output;
    std::ifstream in(g.dir + "/gyrfin.sav", std::ios::binary);
    std::string sav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(sav.size(), 440u);
    // The explicit length keeps the terminating zero in the comparison.
    EXPECT_EQ(sav.substr(80, 8), std::string("BULLDOG\0", 8));
    // The baud rate, low byte first: 0xE100 is 57600.
    EXPECT_EQ(sav.substr(216, 4), std::string("\x00\xE1\x00\x00", 4));
    // The configuration file is read at start: its baud rate is saved.
    std::ofstream(g.dir + "/gyrfin.cfg", std::ios::binary) << "[CONNECTION]\r\nBAUDRATE=9600\r\n";
    // The save from the first run is still there with 57600 in it, so a new value can only come
    // from the changed configuration.
    r = plat_RunProcess({g.dir + "/gyrfin"},
                        {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_INPUT=" + g.dir + "/input.txt"},
                        g.dir, 60000);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::ifstream again(g.dir + "/gyrfin.sav", std::ios::binary);
    sav.assign((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    ASSERT_EQ(sav.size(), 440u);
    // 0x2580 is 9600, low byte first.
    EXPECT_EQ(sav.substr(216, 4), std::string("\x80\x25\x00\x00", 4));
}

TEST(GameRun, BadHarnessSettingsAreReported) {
    GameRun g;
    PlatProcessResult r = g.run("1 fly away\n");
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.output.find("unknown verb"), std::string::npos) << r.output;
    // The script is valid this time and run puts the test's setting after its own default, so the
    // message has to be about the backend.
    PlatProcessResult b = g.run("1 key 0x1B\n", {}, {"GYRFIN_BACKEND=window"});
    EXPECT_NE(b.exit_code, 0);
    EXPECT_NE(b.output.find("GYRFIN_BACKEND"), std::string::npos) << b.output;
}

}  // namespace
