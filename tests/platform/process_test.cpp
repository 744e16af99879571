// Programs named by command lines: the splitting of a command line into
// arguments, a bare name meaning the program beside this one (never a
// search of PATH), output sent to a file made anew, and the exit code
// polled without waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

TEST(CommandLine, SplitsByTheUsualQuotingRules) {
    using V = std::vector<std::string>;
    const struct {
        const char* line;
        V args;
    } rows[] = {
        {"", {}},
        {"   \t ", {}},
        {"update.exe 65552", {"update.exe", "65552"}},
        {"  pack   gyrfin.pff  src.pff   /WORK  ", {"pack", "gyrfin.pff", "src.pff", "/WORK"}},
        {"swapgate.exe 65552 /FORCE", {"swapgate.exe", "65552", "/FORCE"}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"a \"\" d", {"a", "", "d"}},
        {"a b\"c d\"e f", {"a", "bc de", "f"}},
        {"a \"say \"\"hi\"\"\"", {"a", "say \"hi\""}},
        {"a \\\"b", {"a", "\"b"}},           // \" is a quote
        {"a \\\\\"b c\"", {"a", "\\b c"}},    // \\" is a backslash, then the quote groups
        {"a \\\\\\\"b", {"a", "\\\"b"}},      // \\\" is a backslash and a quote
        {"a b\\c\\\\d", {"a", "b\\c\\\\d"}},  // backslashes before no quote stay
        {"a \"unclosed quote", {"a", "unclosed quote"}},
        // The program itself is taken as written: no backslash rules, and
        // its quotes only group.
        {"\"C:\\Program Files\\skyfabrc.exe\" /NOLAUNCH=gyrfin", {"C:\\Program Files\\skyfabrc.exe", "/NOLAUNCH=gyrfin"}},
        {"C:\\games\\a\\\"b c", {"C:\\games\\a\\\"b", "c"}},
        {"prog\targ", {"prog", "arg"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(plat_SplitCommandLine(r.line), r.args);
    }
}

TEST(CommandLine, ABareNameIsTheProgramBesideThisOne) {
    const std::string self = plat_ProgramDir() + "/gyrfin_tests";
    ASSERT_TRUE(fs::exists(self));
    const struct {
        std::string name;
        std::string path;  // "" when there is no such program
    } rows[] = {
        {"gyrfin_tests", self},
        {"GYRFIN_TESTS", self},       // names match without regard to case
        {"gyrfin_tests.exe", self},   // and the ending of the other system may be left on
        {"Gyrfin_Tests.EXE", self},
        {"sh", ""},                   // PATH is never searched
        {"ls.exe", ""},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"/bin/sh", "/bin/sh"},       // a path is a path
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string got = plat_ProgramPath(r.name);
        if (r.path.empty()) {
            EXPECT_EQ(got, "");
        } else {
            EXPECT_TRUE(!got.empty() && fs::equivalent(got, r.path)) << got;
        }
    }
    // A file that is not a program, and a folder, are not programs.
    ScratchDir d("gyrfin_proc");
    std::ofstream(d + "/data.txt") << "not a program";
    EXPECT_EQ(plat_ProgramPath(d + "/data.txt"), "");
    EXPECT_EQ(plat_ProgramPath(d), "");
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(CommandLine, StartedProgramsWriteToAFreshFileAndArePolled) {
    ScratchDir d("gyrfin_proc");
    const std::string out = d + "/!tmpexec.$$$";
    std::ofstream(out) << "old contents that must go, longer than the new ones";
    PlatChild c = plat_StartProgram({"/bin/sh", "-c", "echo to the file; echo to stderr >&2; exit 3"}, out);
    ASSERT_GT(c.pid, 0);
    int code = -99;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!plat_PollProcess(c, &code) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(c.pid, -1);
    EXPECT_EQ(slurp(out), "to the file\n");
    EXPECT_FALSE(plat_PollProcess(c, &code));  // forgotten once it has ended

    // Arguments arrive as given, spaces and quotes and all: no shell between.
    PlatChild e = plat_StartProgram({"/bin/echo", "a b", "\"q\"", "$HOME", "x;y"}, out);
    ASSERT_GT(e.pid, 0);
    while (!plat_PollProcess(e, &code)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(slurp(out), "a b \"q\" $HOME x;y\n");

    // Not waiting: a program still running is not done; a signal shows as
    // 128 + its number.
    PlatChild s = plat_StartProgram({"/bin/sleep", "10"}, "");
    ASSERT_GT(s.pid, 0);
    EXPECT_FALSE(plat_PollProcess(s, &code));
    ASSERT_TRUE(plat_SignalProcess(s, 9));
    while (!plat_PollProcess(s, &code)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(code, 128 + 9);

    // What cannot start is reported at once, and makes no output file.
    const std::string none = d + "/none.out";
    EXPECT_EQ(plat_StartProgram({"no_such_program_here"}, none).pid, -1);
    EXPECT_EQ(plat_StartProgram({"sh", "-c", "true"}, none).pid, -1);  // not beside us
    EXPECT_EQ(plat_StartProgram({}, none).pid, -1);
    EXPECT_FALSE(fs::exists(none));
    EXPECT_EQ(plat_StartProgram({"/bin/true"}, d + "/no/such/folder/out").pid, -1);
}

}  // namespace
