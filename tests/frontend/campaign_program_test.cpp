// A whole campaign played from the menus of the real program, headless: a
// new pilot is made on the roster and flies campaign 1's missions in order,
// then campaign 2's, one run of the program per mission. Between the runs
// only the pilot's file carries the campaign: the mission reached, the
// stocks and the career. The flights themselves are not won by flying:
// GYRFIN_GOALS meets each mission's primary goals through the server's goal
// state; everything else (the menus, the saves, the progression) is the
// game's own.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frontend/pilot.h"
#include "platform/platform.h"
#include "sim/mission.h"
#include "tests/support/files.h"

namespace {

// Where the menu texts stand: the positions of the string table's sources.
std::map<int, std::pair<int, int>> MenuPositions() {
    std::map<int, std::pair<int, int>> out;
    const std::filesystem::path folder = std::filesystem::path(GYRFIN_SOURCE_DIR) / "data" / "strings";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("q47menu", 0) != 0 || entry.path().extension() != ".txt") continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            int n = 0, x = 0, y = 0;
            if (std::sscanf(line.c_str(), "%d @%d,%d", &n, &x, &y) == 3) out[n] = {x, y};
        }
    }
    return out;
}

constexpr uint32_t kBridgeDown = 10;  // campaign 2's variable: the Lenn bridge fell

struct CampaignProgram : testing::Test {
    TestGameFolder dir;
    std::map<int, std::pair<int, int>> spots = MenuPositions();

    // "TICK click X Y" a few pixels inside the button of a menu text.
    std::string click(int tick, int text) {
        auto s = spots.find(text);
        EXPECT_NE(s, spots.end()) << "menu text " << text;
        if (s == spots.end()) return {};
        return std::to_string(tick) + " click " + std::to_string(s->second.first + 8) + " " +
               std::to_string(s->second.second + 8) + "\n";
    }

    // One run of the program: the script, then the end of the run.
    void run(const std::string& script, const std::string& what) {
        dir.write("input.txt", script);
        std::vector<std::string> env = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_INPUT=input.txt",
                                        "GYRFIN_FRAMES=" + dir.dir, "GYRFIN_GOALS=20"};
        PlatProcessResult r = plat_RunProcess({dir.dir + "/gyrfin"}, env, dir.dir, 240000);
        ASSERT_TRUE(r.exited) << what << "\n" << r.output;
        ASSERT_EQ(r.exit_code, 0) << what << "\n" << r.output;
    }

    // The flight from the briefing's fly button: the goals are met 20
    // frames into it; Escape, yes, and Escape again leave the mission-over
    // page for the briefing of whatever comes next. Then the window closes.
    std::string fly_from_briefing(int tick) {
        return click(tick, 175) + std::to_string(tick + 420) + " key 0x1B\n" + std::to_string(tick + 440) +
               " key 0x59\n" + std::to_string(tick + 440) + " char 0x79\n" + std::to_string(tick + 520) +
               " key 0x1B\n" + std::to_string(tick + 700) + " close\n";
    }

    // The main menu after its opening film (skipped) and fade.
    std::string main_menu(int text) { return "20 key 0x20\n" + click(150, text); }

    PilotRecord pilot_file() {
        std::string bytes = dir.read("slot01.sav");
        EXPECT_EQ(bytes.size(), PILOT_RECORD_SIZE);
        PilotRecord p{};
        if (bytes.size() == PILOT_RECORD_SIZE) pilot_Decode((const uint8_t*)bytes.data(), &p);
        return p;
    }

    // A mission file's header bytes.
    std::array<uint8_t, 3> header_bytes(const char* mission, uint32_t at) {
        std::string s = test_ReadFile(dir.dir + "/" + mission + ".ORF");
        std::array<uint8_t, 3> out{};
        EXPECT_GE(s.size(), 84u) << mission;
        if (s.size() >= 84)
            for (uint32_t k = 0; k < 3; k++) out[k] = (uint8_t)s[at + k];
        return out;
    }
};

TEST_F(CampaignProgram, ANewPilotFliesBothCampaignsInOrderAcrossRestarts) {
    // The first run: a new campaign, the pilot made in the first slot and
    // named, then straight on to the first mission.
    std::string first = main_menu(70) + click(320, 253);
    int t = 360;
    for (char c : std::string("ACE")) {
        char line[48];
        std::snprintf(line, sizeof line, "%d key 0x%02X\n%d char 0x%02X\n", t, c, t, c);
        first += line;
        t++;
    }
    first += "380 key 0x0D\n" + click(420, 175) + fly_from_briefing(560);
    ASSERT_NO_FATAL_FAILURE(run(first, "C1M1"));

    struct Step {
        const char* flown;
        uint16_t stage, mission;  // where the pilot stands afterwards
        uint16_t mission_advanced, campaign_advanced;
        uint8_t done;
        const char* stocks_from;  // the campaign's first mission: its stocks are the campaign's
    } steps[] = {
        {"C1M1", 1, 2, 1, 0, 0, "C1M1"}, {"C1M2", 1, 3, 1, 0, 0, "C1M1"}, {"C1M3", 1, 4, 1, 0, 0, "C1M1"},
        {"C1M4", 2, 1, 1, 1, 0, "C1M1"}, {"C2M1", 2, 2, 1, 0, 0, "C2M1"}, {"C2M2", 2, 2, 0, 0, 1, "C2M1"},
    };
    uint32_t score = 0;
    for (size_t i = 0; i < std::size(steps); i++) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.flown);
        if (std::string(s.flown) == "C2M2") {
            // What the night strike left: the game remembers the Lenn
            // bridge down (campaign variable 10) in the pilot's file.
            std::string bytes = dir.read("slot01.sav");
            ASSERT_EQ(bytes.size(), PILOT_RECORD_SIZE);
            EXPECT_EQ(bytes[120 + kBridgeDown], 0);
            bytes[120 + kBridgeDown] = 1;
            dir.write("slot01.sav", bytes);
        }
        if (i > 0) {
            // Every later run resumes the campaign: the pilot's slot leads
            // straight to the briefing of the mission the file names.
            ASSERT_NO_FATAL_FAILURE(run(main_menu(69) + click(320, 253) + fly_from_briefing(480), s.flown));
        }
        PilotRecord p = pilot_file();
        EXPECT_EQ(p.slot, 1u);
        EXPECT_STREQ(p.name, "ACE");
        EXPECT_EQ(p.stage, s.stage);
        EXPECT_EQ(p.mission, s.mission);
        EXPECT_EQ(p.mission_advanced, s.mission_advanced);
        EXPECT_EQ(p.campaign_advanced, s.campaign_advanced);
        EXPECT_EQ(p.campaign_done, s.done);
        EXPECT_EQ(p.intro_seen, 1u);
        // The mission flew with its own loadout, taken from the stocks the
        // file carried in; nothing was fired, so loaded and in stock still
        // make up the campaign's stocks.
        const std::array<uint8_t, 3> loadout = header_bytes(s.flown, MHDR_LOADOUT);
        const std::array<uint8_t, 3> stocks = header_bytes(s.stocks_from, MHDR_STOCKS);
        for (uint32_t k = 0; k < 3; k++) {
            EXPECT_EQ(p.loadout[k], loadout[k]) << "store " << k;
            EXPECT_EQ(p.campaign.stocks[k] + p.loadout[k], stocks[k]) << "store " << k;
        }
        // Each won mission adds its score to the career.
        EXPECT_GT(p.career.counters[STAT_SCORE], score);
        score = p.career.counters[STAT_SCORE];
        EXPECT_EQ(p.career.counters[STAT_AIRCRAFT_LOST], 0u);
        // The campaign's variables went through the mission and back.
        EXPECT_EQ(p.campaign.cv[kBridgeDown], std::string(s.flown) == "C2M2" ? 1u : 0u);
        // No other slot was written.
        for (int other = 2; other <= 9; other++) {
            char name[16];
            std::snprintf(name, sizeof name, "slot%02d.sav", other);
            EXPECT_FALSE(std::filesystem::exists(dir.dir + "/" + name)) << name;
        }
    }
}

}  // namespace
