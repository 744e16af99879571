// Whole rounds of network games played by real processes: a dedicated
// server and its clients, each a real program with its own copy of the
// game folder, flying from input scripts on test levels. In deathmatch the
// starts come in pairs, a target ahead and a hunter behind it on the same
// line: the hunters shoot their targets down, and the first to reach the
// frag limit ends the round. In capture the flag a bomber of one team
// flies from the strip to the other team's only flag and bombs it, which
// ends the round for its team. Either way the score table every client
// writes when the win reaches it must be the server's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/system/settings.h"
#include "platform/plat_session.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace rounds_test {
namespace {

// The way out, in 25 ms ticks: every client leaves at one moment, when the
// hunters have flown this long from their start, the round has ended and
// the next level has come; the server five seconds after them, so that it
// sees them go.
constexpr uint32_t kHuntersStay = 4300;
constexpr uint32_t kServerStays = 200;
constexpr uint32_t kProcessLimitMs = 300000;
constexpr int32_t kFragLimit = 1;
// Capture the flag: every client leaves this long after the server starts.
constexpr uint32_t kBomberStays = 3600;

// One line of a score table: "SLOT POINTS WINNER".
struct ScoreLine {
    long long slot, points, winner;
    bool operator==(const ScoreLine&) const = default;
};
std::ostream& operator<<(std::ostream& o, const ScoreLine& s) {
    return o << "{slot " << s.slot << ", " << s.points << " points, winner " << s.winner << "}";
}

// The score lines of a trace in order; each table is one run of lines
// written at one frame.
std::vector<std::vector<ScoreLine>> ScoreTables(const std::vector<TraceLine>& trace) {
    std::vector<std::vector<ScoreLine>> tables;
    long long frame = -1;
    for (const TraceLine& l : trace) {
        if (l.word != "event" || l.kind != "score" || l.numbers.size() != 3) continue;
        if (tables.empty() || l.t != frame) tables.emplace_back();
        frame = l.t;
        tables.back().push_back({l.numbers[0], l.numbers[1], l.numbers[2]});
    }
    return tables;
}

struct Program {
    ScratchDir dir{"gyrfin-rounds"};
    ProgramRun run;
    std::vector<TraceLine> trace;
    long long slot = -1;  // the slot the server gave it
};

void WriteSettings(const std::string& dir, const SettingsRecord& s) {
    uint8_t sav[SETTINGS_FILE_SIZE];
    settings_Encode(s, sav);
    std::ofstream(dir + "/gyrfin.sav", std::ios::binary).write((const char*)sav, sizeof sav);
}

SettingsRecord DefaultSettings() {
    SettingsRecord saved = Settings;
    settings_SetDefaults();
    SettingsRecord defaults = Settings;
    Settings = saved;
    return defaults;
}

// A dedicated server and `clients` clients on the paired test level.
class Round {
public:
    std::string driver;
    uint32_t clients;
    Program server;
    std::vector<std::unique_ptr<Program>> pilots;
    std::string addr;

    bool ctf = false;

    Round(std::string d, uint32_t n, bool capture_the_flag = false)
        : driver(std::move(d)), clients(n), ctf(capture_the_flag) {}

    // Copies the game, builds the level over the server's DM01 (CTF01 in
    // capture the flag), writes each program's settings and launch file.
    void Prepare(int32_t frag_limit) {
        uint16_t port = plat_PickFreePort();
        ASSERT_NE(port, 0);
        addr = "127.0.0.1:" + std::to_string(port);
        for (uint32_t i = 0; i < clients; i++) pilots.push_back(std::make_unique<Program>());
        std::vector<Program*> all{&server};
        for (auto& p : pilots) all.push_back(p.get());
        for (Program* p : all) {
            PlatProcessResult c =
                plat_RunProcess({"/bin/cp", "-r", std::string(GYRFIN_GAME_DIR) + "/.", p->dir}, {}, "", 30000);
            ASSERT_EQ(c.exit_code, 0) << c.output;
        }
        const std::string level = ctf ? "ctf_pairs" : "dm_pairs";
        PlatProcessResult b = plat_RunProcess({std::string(GYRFIN_TOOLS_DIR) + "/orfbuild",
                                               std::string(GYRFIN_SOURCE_DIR) + "/tests/sim/data/" + level +
                                                   std::to_string(clients) + ".txt",
                                               server.dir + (ctf ? "/CTF01.ORF" : "/DM01.ORF")},
                                              {}, "", 30000);
        ASSERT_EQ(b.exit_code, 0) << b.output;

        SettingsRecord s = DefaultSettings();
        std::snprintf(s.tcp_address, sizeof s.tcp_address, "%s", addr.c_str());
        if (ctf) {
            // One round, the flags in the bombers' target lists, the
            // teams filled by turns.
            s.game_type = 1;
            s.ctf_region = 0;
            s.ctf_rounds = 1;
            s.ctf_max_players = 16;
            s.ctf_bomb_targets = 1;
            s.ctf_team_choice = 0;
        } else {
            s.game_type = 0;
            s.dm_region = 0;
            s.dm_frag_limit = frag_limit;
            s.dm_rounds = 1;
            s.dm_max_players = 16;
        }
        WriteSettings(server.dir, s);
        std::ofstream(server.dir + "/launch.cfg", std::ios::binary) << "[CONNECT]\r\nSERVER=1\r\n";
        for (uint32_t i = 0; i < clients; i++) {
            s = DefaultSettings();
            std::snprintf(s.player_name, sizeof s.player_name, "PILOT %u", i + 1);
            WriteSettings(pilots[i]->dir, s);
            std::ofstream(pilots[i]->dir + "/launch.cfg", std::ios::binary)
                << "[CONNECT]\r\nSERVER=0\r\nCLIENT=1\r\nADDR=" << addr << "\r\n";
        }
    }

    // Escape asks, Y answers (a dedicated server leaves on the Escape).
    // In capture the flag the role is chosen first, in case the next
    // round's choice is open.
    void Start(Program& p, const std::string& script, uint32_t escape) {
        std::string text =
            script.empty() ? "" : test_ReadFile(std::string(GYRFIN_SOURCE_DIR) + "/tests/sim/scripts/" + script);
        if (ctf && !script.empty())
            text += std::to_string(escape - 20) + " key 0x31\n" + std::to_string(escape - 20) + " char 0x31\n";
        std::ofstream(p.dir + "/input.txt") << text << escape << " key 0x1B\n"
                                            << escape + 1 << " key 0x59\n"
                                            << escape + 1 << " char 0x79\n";
        p.run.Start({p.dir + "/gyrfin", "/LAUNCH"},
                    {"GYRFIN_BACKEND=headless", "GYRFIN_INPUT=input.txt", "GYRFIN_TRACE=trace.txt",
                     "GYRFIN_NETDRIVER=" + driver},
                    p.dir, kProcessLimitMs);
    }

    // The server's joins so far, and the slots they gave.
    std::vector<std::string> Joins() const { return EventsOf(ReadTrace(server.dir + "/trace.txt"), "joined"); }
    bool WaitForJoins(size_t n) const {
        for (int wait = 0; wait < 600; wait++) {
            if (Joins().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The server first; then the targets all at once, and once each holds
    // a slot (the lower half), the hunters (the upper half). Every client
    // leaves at the same moment, the hunters' time in the air after the
    // latest moment they may start; the server two seconds after that.
    void Play() {
        const uint32_t half = clients / 2;
        const uint32_t hunters_by = 200 + 60 * clients;  // ticks from the server's start
        const uint32_t leave = hunters_by + kHuntersStay;
        auto t0 = std::chrono::steady_clock::now();
        auto now_tick = [&] {
            return (uint32_t)(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 40);
        };
        Start(server, "", leave + kServerStays);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (uint32_t i = 0; i < half; i++) Start(*pilots[i], "dm_target.txt", leave - now_tick());
        targets_joined = WaitForJoins(half);
        hunters_start = now_tick();
        if (targets_joined && hunters_start <= hunters_by)
            for (uint32_t i = half; i < clients; i++) Start(*pilots[i], "dm_hunter.txt", leave - now_tick());
        for (auto& p : pilots) p->run.Wait();
        server.run.Wait();
        server.trace = ReadTrace(server.dir + "/trace.txt");
        for (auto& p : pilots) p->trace = ReadTrace(p->dir + "/trace.txt");
        // Each client's slot, from the start it first stood on: the
        // levels' pairs stand 45 units apart from the west, the targets at
        // z 25500, the hunters at z 25150.
        const long long west = 9152 - 45 * (long long)half / 2 + (half % 2 == 0 ? 22 : 0);
        for (auto& p : pilots) {
            for (const TraceLine& l : p->trace) {
                if (l.word != "tick" || l.numbers.size() < 3) continue;
                long long x = l.numbers[0] >> 16, z = l.numbers[2] >> 16, k = (x - west) / 45;
                if ((x - west) % 45 == 0 && k >= 0 && k < half && (z == 25500 || z == 25150))
                    p->slot = k + (z == 25150 ? half : 0);
                break;
            }
        }
    }
    bool targets_joined = false;
    uint32_t hunters_start = 0;

    // Capture the flag: the clients one after another, each once the one
    // before holds a slot, so that the teams take them by turns (client k
    // in slot k: the even ones the flag-8 team, the odd ones the flag-4
    // team). Client 1 is the bomber; everybody leaves together.
    void PlayCaptureTheFlag() {
        const uint32_t leave = kBomberStays;
        auto t0 = std::chrono::steady_clock::now();
        auto now_tick = [&] {
            return (uint32_t)(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 40);
        };
        Start(server, "", leave + kServerStays);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        targets_joined = true;
        for (uint32_t i = 0; i < clients && targets_joined; i++) {
            uint32_t now = now_tick();
            if (now >= leave) {
                targets_joined = false;
                break;
            }
            Start(*pilots[i], i == 1 ? "ctf_bomber.txt" : "ctf_fighter.txt", leave - now);
            targets_joined = WaitForJoins(i + 1);
        }
        for (auto& p : pilots) p->run.Wait();
        server.run.Wait();
        server.trace = ReadTrace(server.dir + "/trace.txt");
        for (auto& p : pilots) p->trace = ReadTrace(p->dir + "/trace.txt");
        // Each client's slot from its start: slots 0 and 1 side by side at
        // z 25500, 2 and 3 behind them at z 25150, the odd ones east.
        for (auto& p : pilots) {
            for (const TraceLine& l : p->trace) {
                if (l.word != "tick" || l.numbers.size() < 3) continue;
                long long x = l.numbers[0] >> 16, z = l.numbers[2] >> 16;
                if ((x == 9129 || x == 9174) && (z == 25500 || z == 25150))
                    p->slot = (x == 9174 ? 1 : 0) + (z == 25150 ? 2 : 0);
                break;
            }
        }
    }

    std::string Outputs() const {
        std::string out = "\n--- server:\n" + server.run.result.output;
        for (size_t i = 0; i < pilots.size(); i++)
            out += "\n--- client " + std::to_string(i) + ":\n" + pilots[i]->run.result.output;
        return out;
    }

    // Everything a deathmatch round to the frag limit must show.
    void CheckDeathmatch(int32_t frag_limit) {
        ASSERT_TRUE(server.run.result.exited) << Outputs();
        EXPECT_EQ(server.run.result.exit_code, 0) << Outputs();
        ASSERT_TRUE(targets_joined) << "the targets did not all join" << Outputs();
        ASSERT_LE(hunters_start, 200 + 60 * clients) << "the targets joined too late";
        const long long half = clients / 2;
        for (uint32_t i = 0; i < clients; i++) {
            SCOPED_TRACE("client " + std::to_string(i));
            if (i < half) {
                EXPECT_TRUE(pilots[i]->slot >= 0 && pilots[i]->slot < half) << "not a target's start";
            } else {
                EXPECT_GE(pilots[i]->slot, half) << "not a hunter's start";
            }
            ASSERT_TRUE(pilots[i]->run.result.exited) << Outputs();
            EXPECT_EQ(pilots[i]->run.result.exit_code, 0) << Outputs();
        }
        // The server ended one round, with every player in its table (as
        // many as it holds), best first; the winner is a hunter who made
        // the frag limit, the only one to score.
        std::vector<std::vector<ScoreLine>> tables = ScoreTables(server.trace);
        ASSERT_EQ(tables.size(), 1u) << "the round never ended" << Outputs();
        const std::vector<ScoreLine>& table = tables.front();
        ASSERT_EQ(table.size(), std::min<size_t>(clients, 8));
        const long long winner = table.front().winner;
        EXPECT_EQ(table.front().slot, winner);
        EXPECT_EQ(table.front().points, frag_limit);
        EXPECT_GE(winner, half) << "a target won";
        // The winner's own target was shot down, and nobody but targets.
        for (uint32_t i = 0; i < clients; i++) {
            SCOPED_TRACE("client " + std::to_string(i));
            bool shot = !EventsOf(pilots[i]->trace, "killed").empty();
            if (pilots[i]->slot == winner - half) {
                EXPECT_TRUE(shot) << "the winner's target flies on";
            }
            if (i >= half) {
                EXPECT_FALSE(shot) << "a hunter was shot down";
            }
        }
        for (size_t i = 1; i < table.size(); i++) {
            EXPECT_EQ(table[i].winner, winner);
            EXPECT_LE(table[i].points, table[i - 1].points) << "not best first";
            EXPECT_LT(table[i].points, frag_limit) << "two reached the limit";
        }
        // Every client wrote the same table when the win reached it, and
        // the server saw each leave by his own Escape.
        EXPECT_EQ(EventsOf(server.trace, "left").size(), clients) << Outputs();
        for (uint32_t i = 0; i < clients; i++) {
            SCOPED_TRACE("client " + std::to_string(i));
            std::vector<std::vector<ScoreLine>> seen = ScoreTables(pilots[i]->trace);
            ASSERT_EQ(seen.size(), 1u) << "the win did not reach the client";
            EXPECT_EQ(seen.front(), table);
        }
    }
};

// A capture-the-flag round: the bomber's team wins, every client agrees
// with the server's table.
void CheckCaptureTheFlag(Round& round) {
    ASSERT_TRUE(round.server.run.result.exited) << round.Outputs();
    EXPECT_EQ(round.server.run.result.exit_code, 0) << round.Outputs();
    ASSERT_TRUE(round.targets_joined) << "the clients did not all join" << round.Outputs();
    for (uint32_t i = 0; i < round.clients; i++) {
        SCOPED_TRACE("client " + std::to_string(i));
        EXPECT_EQ(round.pilots[i]->slot, (long long)i) << "not its team's start";
        ASSERT_TRUE(round.pilots[i]->run.result.exited) << round.Outputs();
        EXPECT_EQ(round.pilots[i]->run.result.exit_code, 0) << round.Outputs();
    }
    // The bomber let a bomb go on the release cue, guided to the flag...
    std::vector<std::string> bombs = EventsOf(round.pilots[1]->trace, "bomb");
    EXPECT_TRUE(std::any_of(bombs.begin(), bombs.end(), [](const std::string& b) { return b.rfind("1 ", 0) == 0; }))
        << "no guided bomb: " << bombs.size() << " released";
    // ...and it fell on the north flag: the server's one score table names
    // the flag-4 team (ids 3 to 6) the winner.
    std::vector<std::vector<ScoreLine>> tables = ScoreTables(round.server.trace);
    ASSERT_EQ(tables.size(), 1u) << "the round never ended" << round.Outputs();
    const std::vector<ScoreLine>& table = tables.front();
    ASSERT_EQ(table.size(), (size_t)round.clients);
    const long long team = table.front().winner;
    EXPECT_TRUE(team >= 3 && team <= 6) << "the flag-8 team won: " << team;
    std::vector<long long> slots;
    for (const ScoreLine& l : table) {
        EXPECT_EQ(l.winner, team);
        slots.push_back(l.slot);
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<long long>{0, 1, 2, 3}));
    EXPECT_EQ(EventsOf(round.server.trace, "left").size(), round.clients) << round.Outputs();
    for (uint32_t i = 0; i < round.clients; i++) {
        SCOPED_TRACE("client " + std::to_string(i));
        std::vector<std::vector<ScoreLine>> seen = ScoreTables(round.pilots[i]->trace);
        ASSERT_EQ(seen.size(), 1u) << "the win did not reach the client";
        EXPECT_EQ(seen.front(), table);
    }
}

// A game over one driver with this many clients: four (two pairs) over
// both drivers, and sixteen, the most a game holds (eight pairs; the score
// table holds the best eight).
struct RoundGame {
    const char* driver;
    uint32_t clients;
};

class RoundsProgram : public testing::TestWithParam<RoundGame> {};

TEST_P(RoundsProgram, DeathmatchEndsAtTheFragLimitWithTheServersScoresOnEveryClient) {
    Round round(GetParam().driver, GetParam().clients);
    round.Prepare(kFragLimit);
    round.Play();
    round.CheckDeathmatch(kFragLimit);
}

// Capture the flag over each driver.
class CaptureTheFlagProgram : public testing::TestWithParam<const char*> {};

TEST_P(CaptureTheFlagProgram, ABombedFlagEndsTheRoundForTheBombersTeamOnEveryClient) {
    Round round(GetParam(), 4, true);
    round.Prepare(kFragLimit);
    round.PlayCaptureTheFlag();
    CheckCaptureTheFlag(round);
}

INSTANTIATE_TEST_SUITE_P(Games, CaptureTheFlagProgram, testing::Values("linkmux", "dplay"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Games, RoundsProgram,
                         testing::Values(RoundGame{"linkmux", 4}, RoundGame{"dplay", 4}, RoundGame{"linkmux", 16}),
                         [](const auto& info) { return info.param.driver + std::to_string(info.param.clients); });

}  // namespace
}  // namespace rounds_test
