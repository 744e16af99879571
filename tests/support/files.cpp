/*
 * Gives tests the engine's memory arenas and a private folder to work in. A global environment
 * sets up the arenas before the first test, and a test that needs other sizes sets them up again.
 * The folder object moves the current directory of the whole process, so relative paths land in it
 * until it is destroyed. Helpers fill a folder with links to the game's data and move the ticks of
 * input scripts.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <filesystem>

#include "engine/display/display.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"

void test_InitArenas(uint32_t main_size, uint32_t scratch_size, uint32_t system_size) {
    SysMgr.main_arena_size = main_size;
    SysMgr.scratch_arena_size = scratch_size;
    SysMgr.system_arena_size = system_size;
    ASSERT_EQ(mem_Init(), 0);
    ASSERT_EQ(mem_InitScratch(), 0);
    ASSERT_EQ(mem_InitSystem(), 0);
    // The display's buffers lived in the arenas just made anew: a test that
    // presents a frame after this must set a mode of its own first.
    Display.frame_buffer = nullptr;
    Display.render = Display.primary = Display.back_buffer = nullptr;
    Display.ready = 0;
}

TestFolder::TestFolder() {
    dir = plat_MakeTempDir("gyrfin-files");
    // Taken before the switch, because the destructor goes back to it.
    previous = std::filesystem::current_path().string();
    EXPECT_TRUE(plat_SetCurrentDir(dir));
}

TestFolder::~TestFolder() {
    // The process leaves the folder first, so that it does not stand in a directory that is being
    // removed.
    EXPECT_TRUE(plat_SetCurrentDir(previous));
    plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000);
}

void TestFolder::write(const std::string& name, const std::string& bytes) const {
    // The unnamed stream closes at the end of this statement, so the bytes can be read back once
    // write returns.
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

std::string TestFolder::read(const std::string& name) const { return test_ReadFile(dir + "/" + name); }

std::string test_ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {
// Every test process starts with the game's arenas, as the game has them
// from start-up on.
struct GameArenas : testing::Environment {
    void SetUp() override {
        SysMgr.main_arena_size = 15728640;
        SysMgr.scratch_arena_size = 1048576;
        SysMgr.system_arena_size = 1048576;
        mem_Init();
        mem_InitScratch();
        mem_InitSystem();
    }
};
// Runs during static initialization; gtest owns the environment from here on and deletes it.
testing::Environment* const g_arenas = testing::AddGlobalTestEnvironment(new GameArenas);
}  // namespace

void test_LinkGameFolder(const std::string& dir) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& e : fs::directory_iterator(GYRFIN_GAME_DIR)) {
        std::string name = e.path().filename().string();
        // Writing through a link would change the built folder's own file, so these names get
        // none.
        if (name == "gyrfin.sav" || name == "MEMSTATS.TXT") continue;
        std::error_code ec;
        fs::create_symlink(e.path(), fs::path(dir) / name, ec);
        ASSERT_FALSE(ec) << name << ": " << ec.message();
    }
}

std::string test_ShiftScript(const std::string& script, int ticks) {
    std::string out;
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        const std::string line = script.substr(at, end - at);
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') digits++;
        // Only digits followed by a space count as a tick: with ticks 85, "10 x" becomes "95 x",
        // while a bare "10" stays as it is.
        if (digits > 0 && digits < line.size() && line[digits] == ' ')
            out += std::to_string(std::stol(line.substr(0, digits)) + ticks) + line.substr(digits);
        else
            out += line;
        // A last line without a newline does not gain one.
        if (end < script.size()) out += '\n';
        at = end + 1;
    }
    return out;
}
