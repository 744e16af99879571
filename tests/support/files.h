// Test support for the memory and file services: arenas of chosen sizes,
// and a scratch folder that is the current folder while it lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sets the three arenas up again with these sizes (the main arena current).
void test_InitArenas(uint32_t main_size, uint32_t scratch_size = 65536, uint32_t system_size = 65536);

struct TestFolder {
    std::string dir, previous;
    TestFolder();
    ~TestFolder();
    // Writes a file in the folder (name relative to it).
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
};

std::string test_ReadFile(const std::string& path);

// Makes dir a game folder: a link to every file of the built game folder
// but its saves, so a game run there reads the game's data and writes its
// saves and logs into dir alone.
void test_LinkGameFolder(const std::string& dir);

// A scratch folder made a game folder (test_LinkGameFolder), current while
// it lives.
struct TestGameFolder : TestFolder {
    TestGameFolder() { test_LinkGameFolder(dir); }
};

// Script ticks on the GYRFIN_MISSION road before a script's events reach
// the flight one tick to one: the loading screen's stand-by time, then the
// level's fade-out and fade-in, whose ticks the first frames catch up on
// in a burst (an event timed inside the burst lands early).
constexpr int kMissionRoadTicks = 85;
// The input script with every event's tick moved on by ticks (comments and
// blank lines kept as they are).
std::string test_ShiftScript(const std::string& script, int ticks);
