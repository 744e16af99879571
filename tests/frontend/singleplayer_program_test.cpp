// The single-player road through the real program: it opens on the main
// menu (the intro skipped with a key), and for every shipped campaign
// mission in turn goes to the quick-mission screen, picks the mission's
// row, reads its briefing, flies it for a few seconds with the throttle
// open, quits the flight, lands back on that briefing, goes back to the
// quick-mission screen and on to the main menu; at the end the main
// menu's QUIT ends the program with exit code 0.
//
// The script runs on the program's own 25 ms ticks; each step waits well
// beyond what the screens' transitions and the loading screen take, and
// the run is judged by the trace (which mission each game started, its
// ticks, its end) and by the frames it photographed, not by ticks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/system/settings.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

// Where the screens take their clicks (640x480 client coordinates).
constexpr int kQuickMissionX = 508, kQuickMissionY = 182;  // main menu, QUICK MISSION
constexpr int kQuitX = 508, kQuitY = 382;                   // main menu, QUIT
constexpr int kRowX = 150, kRowY0 = 113, kRowStep = 40;     // quick mission, middle of row 0
constexpr int kRowUpX = 315, kRowUpY = 132;                 // quick mission, row-up arrow
constexpr int kRowDownX = 315, kRowDownY = 342;             // quick mission, row-down arrow
constexpr int kParkX = 20, kParkY = 470;                    // the pointer out of every button's way
// Two frames of one screen may differ by where the pointer is drawn (the
// pointer picture is at most 22 x 22), nothing else.
constexpr long long kPointerPixels = 2 * 22 * 22;

// Generous waits, in ticks: a screen change with its transition, the
// loading screen and the start of the game, the flight itself.
constexpr int kScreenWait = 60;
constexpr int kGameWait = 150;
constexpr int kFlightTicks = 100;
constexpr int kMissionOverWait = 40;

// The shipped missions in the order the quick-mission list shows them
// once all are reached: the stand-alone sortie, then the campaigns'.
constexpr std::array<std::array<int, 2>, 7> kMissions = {
    {{29, 1}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}}};

// An input script written step by step, each step some ticks after the last.
struct Script {
    int tick = 0;
    std::ostringstream text;
    Script& wait(int ticks) {
        tick += ticks;
        return *this;
    }
    Script& line(const std::string& what) {
        text << tick << " " << what << "\n";
        return *this;
    }
    Script& key(int vk) { return line("key " + std::to_string(vk)); }
    Script& click(int x, int y) { return line("click " + std::to_string(x) + " " + std::to_string(y)); }
    Script& park() { return line("move " + std::to_string(kParkX) + " " + std::to_string(kParkY)); }
    Script& snap(const std::string& name) { return line("snap " + name); }
};

// One game of the trace: the mission it started and what its ticks show.
struct TracedGame {
    int campaign = -1, mission = -1;
    int ticks = 0;
    long long top_throttle = 0;
    int ends = 0;
    long long end_how = -1;
};

// The trace cut at each "mission" line (the start of a game).
std::vector<TracedGame> read_Games(const std::string& path, int* orphan_lines) {
    std::ifstream in(path);
    std::vector<TracedGame> games;
    *orphan_lines = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string word;
        long long t = 0;
        s >> word >> t;
        if (word == "event") {
            std::string kind;
            long long a = 0, b = 0, c = 0;
            s >> kind >> a >> b >> c;
            if (kind == "mission") {
                games.push_back(TracedGame{(int)a, (int)b, 0, 0, 0, -1});
                continue;
            }
            if (games.empty()) {
                (*orphan_lines)++;
                continue;
            }
            if (kind == "mission_end") {
                games.back().ends++;
                games.back().end_how = a;
            }
        } else if (word == "tick") {
            if (games.empty()) {
                (*orphan_lines)++;
                continue;
            }
            // X Y Z AGL KNOTS HEADING PITCH ROLL THROTTLE GEAR FLAPS DAMAGE
            long long v[12] = {};
            for (long long& x : v) s >> x;
            if (!s) continue;
            games.back().ticks++;
            games.back().top_throttle = std::max(games.back().top_throttle, v[8]);
        }
    }
    return games;
}

PlatRgbaImage read_Frame(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    PlatRgbaImage image;
    std::string error;
    plat_DecodePng(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &image, &error);
    return image;
}

// Pixels that differ between two frames of one size (-1 when either is missing).
long long differing_Pixels(const PlatRgbaImage& a, const PlatRgbaImage& b) {
    if (a.rgba.empty() || a.width != b.width || a.height != b.height) return -1;
    long long n = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        if (std::memcmp(&a.rgba[i], &b.rgba[i], 3) != 0) n++;
    return n;
}

void write_Settings(const std::string& dir, int best_campaign, int best_mission) {
    const SettingsRecord kept = Settings;
    settings_SetDefaults();
    SettingsRecord s = Settings;
    Settings = kept;
    s.music_on = 0;  // no soundfont needed
    s.best_campaign = best_campaign;
    s.best_mission = best_mission;
    uint8_t bytes[SETTINGS_FILE_SIZE];
    settings_Encode(s, bytes);
    std::ofstream out(dir + "/gyrfin.sav", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

TEST(SinglePlayerProgram, EveryShippedMissionPickedBriefedFlownAndLeft) {
    TestGameFolder dir;
    // A pilot who has reached the last shipped mission: every campaign
    // mission is listed.
    write_Settings(dir.dir, 2, 2);

    Script s;
    s.wait(30).key(0x1B);  // the intro movie: any key skips it
    s.wait(kScreenWait).park().wait(2).snap("menu_first");
    for (size_t i = 0; i < kMissions.size(); i++) {
        const std::string n = std::to_string(i);
        s.wait(4).click(kQuickMissionX, kQuickMissionY).wait(kScreenWait);
        // The list opens on the page of the last mission flown: up to its
        // top, then rows past the fifth come up with the row-down arrow.
        for (size_t k = 0; k < kMissions.size(); k++) s.click(kRowUpX, kRowUpY).wait(12);
        int row = (int)i;
        for (; row > 4; row--) s.click(kRowDownX, kRowDownY).wait(12);
        s.click(kRowX, kRowY0 + row * kRowStep).wait(10);
        s.key(0x0D).wait(kScreenWait).park().wait(2).snap("brief_" + n);
        s.key(0x0D).wait(kGameWait);  // fly: the loading screen, then the game
        s.key(0x30).wait(kFlightTicks);  // full throttle, a few seconds winding up
        s.snap("flight_" + n);
        s.key(0x1B).wait(4).key(0x59).line("char 0x79").wait(kMissionOverWait);  // quit the flight
        s.key(0x1B).wait(kScreenWait + 20);  // leave the mission-over page: back to the briefing
        s.park().wait(2).snap("back_" + n);
        s.key(0x1B).wait(kScreenWait);  // back to the quick-mission screen
        s.key(0x1B).wait(kScreenWait);  // and to the main menu
    }
    s.park().wait(2).snap("menu_last");
    s.click(kQuitX, kQuitY);
    dir.write("input.txt", s.text.str());

    const std::vector<std::string> env = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast",   "GYRFIN_INPUT=input.txt",
                                          "GYRFIN_TRACE=trace.txt",  "GYRFIN_FRAMES=.",     "GYRFIN_SOUNDFONT_FALLBACK="};
    const PlatProcessResult r = plat_RunProcess({dir.dir + "/gyrfin"}, env, dir.dir, 300000);
    ASSERT_TRUE(r.exited) << "the program did not end by itself (QUIT not reached?)\n" << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;

    // One game per pick, each the mission picked, each flown and left.
    int orphans = 0;
    const std::vector<TracedGame> games = read_Games(dir.dir + "/trace.txt", &orphans);
    EXPECT_EQ(orphans, 0) << "trace lines before any game started";
    ASSERT_EQ(games.size(), kMissions.size()) << r.output;
    for (size_t i = 0; i < games.size(); i++) {
        SCOPED_TRACE("pick " + std::to_string(i));
        EXPECT_EQ(games[i].campaign, kMissions[i][0]);
        EXPECT_EQ(games[i].mission, kMissions[i][1]);
        EXPECT_GT(games[i].ticks, kFlightTicks / 2) << "the game hardly ran";
        EXPECT_EQ(games[i].top_throttle, 100) << "the flight did not take the throttle";
        EXPECT_EQ(games[i].ends, 1);
        EXPECT_EQ(games[i].end_how, 1) << "the mission did not end by leaving it";
    }

    // Each briefing is its own mission's, and the flight came back to it.
    std::vector<PlatRgbaImage> briefs;
    for (size_t i = 0; i < kMissions.size(); i++) {
        SCOPED_TRACE("pick " + std::to_string(i));
        const std::string n = std::to_string(i);
        briefs.push_back(read_Frame(dir.dir + "/brief_" + n + ".png"));
        const PlatRgbaImage back = read_Frame(dir.dir + "/back_" + n + ".png");
        const PlatRgbaImage flight = read_Frame(dir.dir + "/flight_" + n + ".png");
        ASSERT_GT(briefs.back().width, 0) << "no briefing frame";
        const long long same = differing_Pixels(briefs.back(), back);
        EXPECT_GE(same, 0);
        EXPECT_LT(same, kPointerPixels) << "after the flight the player is not on its briefing";
        EXPECT_GT(differing_Pixels(briefs.back(), flight), 640 * 480 / 2) << "the flight frame is not the game's";
        for (size_t j = 0; j < i; j++)
            EXPECT_GT(differing_Pixels(briefs[j], briefs[i]), 4 * kPointerPixels) << "same as pick " << j;
    }
    // Back on the main menu at the end, as at the start.
    const long long menu = differing_Pixels(read_Frame(dir.dir + "/menu_first.png"), read_Frame(dir.dir + "/menu_last.png"));
    EXPECT_GE(menu, 0);
    EXPECT_LT(menu, kPointerPixels);
}

// A pilot who has reached campaign 1, mission 2 finds the stand-alone
// sortie and the campaign's first two missions on the list: a click on the
// row below them (mission 3, not reached) picks nothing, and the mission
// flown is still the second.
TEST(SinglePlayerProgram, MissionsNotYetReachedCannotBePicked) {
    TestGameFolder dir;
    write_Settings(dir.dir, 1, 2);

    Script s;
    s.wait(30).key(0x1B).wait(kScreenWait);
    s.click(kQuickMissionX, kQuickMissionY).wait(kScreenWait);
    s.click(kRowX, kRowY0 + 2 * kRowStep).wait(10);
    s.click(kRowX, kRowY0 + 3 * kRowStep).wait(10);
    s.key(0x0D).wait(kScreenWait);
    s.key(0x0D).wait(kGameWait);
    s.key(0x1B).wait(4).key(0x59).line("char 0x79").wait(kMissionOverWait);
    s.key(0x1B).wait(kScreenWait + 20);
    s.key(0x1B).wait(kScreenWait);
    s.key(0x1B).wait(kScreenWait);
    s.click(kQuitX, kQuitY);
    dir.write("input.txt", s.text.str());

    const std::vector<std::string> env = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_INPUT=input.txt",
                                          "GYRFIN_TRACE=trace.txt", "GYRFIN_SOUNDFONT_FALLBACK="};
    const PlatProcessResult r = plat_RunProcess({dir.dir + "/gyrfin"}, env, dir.dir, 120000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    int orphans = 0;
    const std::vector<TracedGame> games = read_Games(dir.dir + "/trace.txt", &orphans);
    ASSERT_EQ(games.size(), 1u) << r.output;
    EXPECT_EQ(games[0].campaign, 1);
    EXPECT_EQ(games[0].mission, 2);
    EXPECT_EQ(games[0].ends, 1);
}
