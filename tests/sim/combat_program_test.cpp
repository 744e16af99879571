// Air combat in the game itself: the gunnery sortie (C29M1) flown from a
// script through the real program, judged by its flight trace. A pilot
// who fights shoots the two target helicopters, flying straight up the
// runway's line, down with a missile and his guns and wins; one who does
// not fight is shot down by the enemy fighters and loses.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/weapons.h"
#include "tests/support/files.h"

namespace combat_test {
namespace {

// One event line of the trace: "event T KIND A B C".
struct TraceEvent {
    long long tick;
    std::string kind;
    std::array<long long, 3> v;
    size_t line;  // in the trace, from 1: the order things happened in
};

struct Sortie {
    std::vector<TraceEvent> events;
    long long ticks = 0;  // tick lines
    std::string output;
    int exit_code = -1;
    bool exited = false;

    std::vector<TraceEvent> Of(const std::string& kind) const {
        std::vector<TraceEvent> out;
        for (const TraceEvent& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    // The first event of a kind, or none (tick -1).
    TraceEvent First(const std::string& kind) const {
        for (const TraceEvent& e : events)
            if (e.kind == kind) return e;
        return TraceEvent{-1, kind, {}, 0};
    }
};

// Flies the sortie with the script in tests/sim/scripts/NAME.
Sortie Fly(const std::string& script_name) {
    TestGameFolder dir;
    std::string script = test_ReadFile(std::string(GYRFIN_SOURCE_DIR) + "/tests/sim/scripts/" + script_name);
    EXPECT_FALSE(script.empty()) << script_name;
    dir.write("input.txt", script);
    std::vector<std::string> env = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_MISSION=C29M1",
                                    "GYRFIN_INPUT=input.txt", "GYRFIN_TRACE=trace.txt"};
    PlatProcessResult r = plat_RunProcess({dir.dir + "/gyrfin"}, env, dir.dir, 900000);
    Sortie s;
    s.output = r.output;
    s.exited = r.exited;
    s.exit_code = r.exit_code;
    std::ifstream in(dir.dir + "/trace.txt");
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        n++;
        std::istringstream f(line);
        std::string word;
        f >> word;
        if (word == "tick") {
            s.ticks++;
            continue;
        }
        TraceEvent e{};
        e.line = n;
        if (word == "event" && f >> e.tick >> e.kind >> e.v[0] >> e.v[1] >> e.v[2]) s.events.push_back(e);
    }
    return s;
}

bool IsAiWeapon(long long type) { return type >= WEAPON_AI_GUN && type <= WEAPON_AI_BOMB; }

// Goal lines are "goal CATEGORY INDEX REMAINING".
constexpr long long kPrimary = 0, kSecondary = 1, kFail = 3;

TEST(CombatProgram, AMissileAndTheGunsShootDownBothTargetsAndWinTheSortie) {
    Sortie s = Fly("combat_fight.txt");
    ASSERT_TRUE(s.exited) << s.output;
    EXPECT_EQ(s.exit_code, 0) << s.output;
    ASSERT_GT(s.ticks, 1000);

    // The player's weapons strike the two helicopters and nothing else: the
    // radar missile, locked on the nearer, takes one; the guns the other.
    long long missile_object = -1, gun_object = -1;
    size_t missile_line = 0, last_gun_line = 0;
    int missiles = 0, gun_hits = 0;
    for (const TraceEvent& h : s.Of("hit")) {
        ASSERT_FALSE(IsAiWeapon(h.v[0])) << "the player was shot at, tick " << h.tick;
        if (h.v[0] == WEAPON_LONG_RANGE) {
            missiles++;
            missile_object = h.v[1];
            missile_line = h.line;
        } else {
            ASSERT_EQ(h.v[0], WEAPON_GUN) << "tick " << h.tick;
            if (gun_object < 0) gun_object = h.v[1];
            EXPECT_EQ(h.v[1], gun_object) << "the rounds struck a second object at tick " << h.tick;
            gun_hits++;
            last_gun_line = h.line;
        }
    }
    for (const TraceEvent& by : s.Of("hit_by")) EXPECT_EQ(by.v[2], 0) << "an AI's shot at tick " << by.tick;
    EXPECT_EQ(missiles, 1);
    EXPECT_GE(gun_hits, 3);
    EXPECT_NE(missile_object, gun_object);
    EXPECT_GT(last_gun_line, missile_line) << "the missile first, the guns after";

    // Both down: the only primary goal is achieved, with the last of the
    // player's hits; nothing of his is lost.
    std::vector<TraceEvent> goals = s.Of("goal");
    ASSERT_FALSE(goals.empty());
    EXPECT_EQ(goals.front().v, (std::array<long long, 3>{kPrimary, 0, 0})) << "primary 1, none left";
    EXPECT_GT(goals.front().line, last_gun_line);
    for (const TraceEvent& g : goals) EXPECT_NE(g.v[0], kFail) << "tick " << g.tick;
    for (const char* kind : {"killed", "destroyed_player", "crashed", "collided", "ejected"})
        EXPECT_TRUE(s.Of(kind).empty()) << kind;
    // Left by the quit prompt and the mission-over page.
    TraceEvent end = s.First("mission_end");
    ASSERT_NE(end.line, 0u) << "the mission did not end";
    EXPECT_EQ(end.v[0], 1) << "left the mission";
    EXPECT_GT(end.line, goals.front().line);
}

TEST(CombatProgram, TheFightersShootDownAPlayerWhoDoesNotFight) {
    Sortie s = Fly("combat_idle.txt");
    ASSERT_TRUE(s.exited) << s.output;
    EXPECT_EQ(s.exit_code, 0) << s.output;
    ASSERT_GT(s.ticks, 1000);

    // Every hit is on the one aircraft, the player's, and every shot was an
    // AI's (the helicopters carry nothing: the fighters'), a missile among
    // them; then the server reports him shot down.
    std::vector<TraceEvent> hits = s.Of("hit");
    ASSERT_FALSE(hits.empty());
    bool missile = false;
    for (const TraceEvent& h : hits) {
        EXPECT_EQ(h.v[1], hits.front().v[1]) << "one aircraft was shot at";
        missile |= IsAiWeapon(h.v[0]) && h.v[0] != WEAPON_AI_GUN;
    }
    EXPECT_TRUE(missile) << "no AI missile struck";
    std::vector<TraceEvent> shooters = s.Of("hit_by");
    EXPECT_EQ(shooters.size(), hits.size()) << "each hit names its shooter";
    for (const TraceEvent& by : shooters) {
        EXPECT_EQ(by.v[1], hits.front().v[1]);
        EXPECT_EQ(by.v[2], 1) << "shooter " << by.v[0] << " is not an AI, tick " << by.tick;
        EXPECT_NE(by.v[0], 0) << "tick " << by.tick;
        EXPECT_NE(by.v[0], by.v[1]) << "shot by itself";
    }
    TraceEvent killed = s.First("killed");
    ASSERT_NE(killed.line, 0u) << "the player was not shot down";
    EXPECT_EQ(killed.v[0], 0) << "no respawn in a single-player sortie";
    EXPECT_GT(killed.line, hits.front().line);
    for (const char* kind : {"crashed", "collided"})
        for (const TraceEvent& e : s.Of(kind)) EXPECT_GT(e.line, killed.line) << kind << " before he was shot down";

    // The loss fails the sortie: the fail goal and no primary.
    std::vector<TraceEvent> goals = s.Of("goal");
    bool failed = false;
    for (const TraceEvent& g : goals) {
        EXPECT_NE(g.v[0], kPrimary) << "tick " << g.tick;
        EXPECT_NE(g.v[0], kSecondary) << "tick " << g.tick;
        if (g.v[0] != kFail) continue;
        failed = true;
        EXPECT_GT(g.line, killed.line);
    }
    EXPECT_TRUE(failed) << "the loss of the aircraft is the fail goal";
    TraceEvent end = s.First("mission_end");
    ASSERT_NE(end.line, 0u) << "the mission did not end";
    EXPECT_GT(end.line, killed.line);
}

}  // namespace
}  // namespace combat_test
