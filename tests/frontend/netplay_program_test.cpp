// Network games started from the menus by real programs: one player hosts
// from the host screen (playing along, or as a dedicated server) a game
// with a password; three others find it on the connection screen, join it,
// are asked for the password (one types a wrong one first), play, and go
// back through the menus to quit. In the dedicated server's game over the
// DirectPlay-like driver they play a deathmatch round to its end first: on
// a test level whose starts come in pairs, a target ahead and a hunter
// behind it, every pilot flies the hunter's script (firing at whoever flies
// ahead of him), the first to shoot another down ends the round at the frag
// limit of one, and every pilot must hold the server's score table. Each program has its own copy of the game
// folder; they are judged by their traces. The password is never written
// to a trace or to the programs' output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/system/settings.h"
#include "platform/plat_session.h"
#include "platform/platform.h"
#include "sim/client.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace {

constexpr uint32_t kProcessLimitMs = 300000;
// A round's flight, in script ticks: each pilot leaves this long after he
// pressed Enter on the password, once the round has ended; the host after
// the pilots. The hunter's script fires from 2900 ticks, a time that lets
// a late hunter start; here everybody starts together, so its fire comes
// this much sooner, still after the spawn protection.
constexpr uint32_t kRoundTicks = 3500;
// The last click on Join: a loaded machine may list the game late.
constexpr uint32_t kLastJoin = 1000;
constexpr uint32_t kFireSooner = 700;
const char* const kPassword = "SECRET";
const char* const kWrongPassword = "WRONG";

// Where the player clicks: the middle of a button's label, by the menu
// texts' places (q47menu*.txt).
struct Point {
    int x, y;
};
constexpr Point kMultiplayer{505, 222};  // main menu
constexpr Point kQuit{505, 382};
constexpr Point kSearch{385, 254};  // connection screen
constexpr Point kJoin{385, 284};
constexpr Point kHost{385, 314};
constexpr Point kHostPassword{46, 172};  // host screen: the password's mark
constexpr Point kDedicated{242, 240};    // the server choice's forward arrow
constexpr Point kFly{546, 446};
constexpr Point kPasswordMark{346, 116};  // password screen

// Script lines, in 25 ms ticks from the program's start.
struct Script {
    std::ostringstream s;
    Script& At(uint32_t t, const std::string& line) {
        s << t << " " << line << "\n";
        return *this;
    }
    Script& Click(uint32_t t, Point p) {
        return At(t, "move " + std::to_string(p.x) + " " + std::to_string(p.y))
            .At(t + 2, "click " + std::to_string(p.x) + " " + std::to_string(p.y));
    }
    Script& Key(uint32_t t, int vk) { return At(t, "key " + std::to_string(vk)); }
    // Typing: each character's key, with the character it gives.
    Script& Type(uint32_t t, const std::string& text) {
        for (char c : text) {
            const int vk = c >= 'a' && c <= 'z' ? c - 32 : (unsigned char)c;
            Key(t, vk).At(t, "char " + std::to_string((unsigned char)c));
            t++;
        }
        return *this;
    }
    // A flight script of the round tests, its ticks moved by `offset`, and
    // from tick `from` on by `sooner` less.
    Script& Flight(uint32_t offset, const std::string& name, uint32_t from, uint32_t sooner) {
        std::istringstream in(test_ReadFile(std::string(GYRFIN_SOURCE_DIR) + "/tests/sim/scripts/" + name));
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '#') continue;
            std::istringstream f(l);
            uint32_t t = 0;
            std::string rest;
            f >> t;
            std::getline(f, rest);
            At(t + offset - (t >= from ? sooner : 0), rest.substr(rest.find_first_not_of(' ')));
        }
        return *this;
    }
    // Out of a flight: Escape asks, Y answers.
    Script& LeaveFlight(uint32_t t) { return Key(t, 0x1B).Key(t + 1, 0x59).At(t + 1, "char 0x79"); }
};

// The score tables of a trace, each as its "SLOT POINTS WINNER" lines
// written at one frame.
std::vector<std::vector<std::string>> ScoreTables(const std::vector<TraceLine>& trace) {
    std::vector<std::vector<std::string>> tables;
    long long frame = -1;
    for (const TraceLine& l : trace) {
        if (l.word != "event" || l.kind != "score" || l.numbers.size() != 3) continue;
        if (tables.empty() || l.t != frame) tables.emplace_back();
        frame = l.t;
        tables.back().push_back(std::to_string(l.numbers[0]) + " " + std::to_string(l.numbers[1]) + " " +
                                std::to_string(l.numbers[2]));
    }
    return tables;
}

void WriteSettings(const std::string& dir, const SettingsRecord& s) {
    uint8_t sav[SETTINGS_FILE_SIZE];
    settings_Encode(s, sav);
    std::ofstream(dir + "/gyrfin.sav", std::ios::binary).write((const char*)sav, sizeof sav);
}

struct Player {
    ScratchDir dir;
    std::string name;
    ProgramRun run;
    std::vector<TraceLine> trace;
    Player(const char* prefix, const char* n) : dir(prefix), name(n) {}
    std::string Output() const { return "\n--- " + name + ":\n" + run.result.output; }
};

// The driver, whether the host is a dedicated server, and whether the
// game is played to the end of a round.
class NetplayProgram : public testing::TestWithParam<std::tuple<const char*, bool, bool>> {
protected:
    std::string driver = std::get<0>(GetParam());
    bool dedicated = std::get<1>(GetParam());
    bool round = std::get<2>(GetParam());
    std::string addr;
    Player host{"gyrfin-net-host", "HOST"};
    Player pilots[3] = {{"gyrfin-net-a", "ALPHA"}, {"gyrfin-net-b", "BRAVO"}, {"gyrfin-net-c", "CHARLIE"}};

    void SetUp() override {
        const uint16_t port = plat_PickFreePort();
        ASSERT_NE(port, 0);
        addr = "127.0.0.1:" + std::to_string(port);
        SettingsRecord saved = Settings;
        settings_SetDefaults();
        SettingsRecord defaults = Settings;
        Settings = saved;
        std::vector<Player*> all = {&host, &pilots[0], &pilots[1], &pilots[2]};
        for (Player* p : all) {
            PlatProcessResult c =
                plat_RunProcess({"/bin/cp", "-r", std::string(GYRFIN_GAME_DIR) + "/.", std::string(p->dir)}, {}, "", 60000);
            ASSERT_EQ(c.exit_code, 0) << c.output;
            // Each player's own settings: the TCP/IP network at the host's address.
            SettingsRecord s = defaults;
            std::snprintf(s.player_name, sizeof s.player_name, "%s", p->name.c_str());
            std::snprintf(s.tcp_address, sizeof s.tcp_address, "%s", addr.c_str());
            s.connection_type = 2;
            s.music_on = 0;
            // The host's game: a deathmatch of one round to one kill.
            s.game_type = 0;
            s.dm_region = 0;
            s.dm_frag_limit = 1;
            s.dm_rounds = 1;
            WriteSettings(p->dir, s);
        }
        // A round is played on the paired level, built over the host's DM01.
        if (!round) return;
        PlatProcessResult b = plat_RunProcess({std::string(GYRFIN_TOOLS_DIR) + "/orfbuild",
                                               std::string(GYRFIN_SOURCE_DIR) + "/tests/sim/data/dm_pairs4.txt",
                                               std::string(host.dir) + "/DM01.ORF"},
                                              {}, "", 30000);
        ASSERT_EQ(b.exit_code, 0) << b.output;
    }

    // The host: the connection screen, the host screen, the password, the
    // server choice, fly; after the game back through the menus to quit.
    std::string HostScript() {
        Script s;
        s.Key(40, 0x20).Click(200, kMultiplayer).Click(300, kHost);
        s.Click(380, kHostPassword).Type(390, kPassword).Key(400, 0x0D);
        if (dedicated) s.Click(420, kDedicated);
        s.Click(460, kFly);
        const uint32_t leave = round ? kLastJoin + 228 + kRoundTicks + 200 : kLastJoin + 820;
        s.LeaveFlight(leave);
        s.Key(leave + 100, 0x1B).Key(leave + 160, 0x1B);
        for (uint32_t t = leave + 240; t <= leave + 400; t += 80) s.Click(t, kQuit);
        return s.s.str();
    }
    // A pilot: search, join (again until the game is listed), the password
    // (first a wrong one when asked), fly; then back out and quit.
    std::string PilotScript(bool wrong_first) {
        Script s;
        s.Key(40, 0x20).Click(200, kMultiplayer).Click(300, kSearch);
        // On a loaded machine the game may be listed late: the join is
        // pressed again until well after; then the password screen has
        // had time to come in.
        for (uint32_t t = 520; t <= kLastJoin; t += 40) s.Click(t, kJoin);
        uint32_t t = kLastJoin + 120;
        if (wrong_first) {
            s.Type(t, kWrongPassword).Key(t + 8, 0x0D);
            s.Click(t + 60, kPasswordMark);
            for (int i = 0; i < 6; i++) s.Key(t + 70 + i, 0x08);
            t += 100;
        }
        s.Type(t, kPassword).Key(t + 8, 0x0D);
        if (round) s.Flight(t + 8 - 50, "dm_hunter.txt", 2900, kFireSooner);
        const uint32_t leave = round ? kLastJoin + 228 + kRoundTicks : kLastJoin + 680;
        s.LeaveFlight(leave);
        s.Key(leave + 100, 0x1B);
        for (uint32_t t = leave + 180; t <= leave + 340; t += 80) s.Click(t, kQuit);
        return s.s.str();
    }
    void Start(Player& p, const std::string& script) {
        std::ofstream(p.dir + "/input.txt") << script;
        p.run.Start({p.dir + "/gyrfin"},
                    {"GYRFIN_BACKEND=headless", "GYRFIN_INPUT=input.txt", "GYRFIN_TRACE=trace.txt",
                     "GYRFIN_NETDRIVER=" + driver, "GYRFIN_SOUNDFONT_FALLBACK="},
                    p.dir, kProcessLimitMs);
    }
    std::string Outputs() const {
        std::string s = host.Output();
        for (const Player& p : pilots) s += p.Output();
        return s;
    }
};

TEST_P(NetplayProgram, FourPlayersHostFindJoinWithThePasswordAndPlay) {
    auto t0 = std::chrono::steady_clock::now();
    Start(host, HostScript());
    for (int i = 0; i < 3; i++) Start(pilots[i], PilotScript(i == 0));
    host.run.Wait();
    for (Player& p : pilots) p.run.Wait();
    RecordProperty("seconds", std::to_string((int)std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    host.trace = ReadTrace(host.dir + "/trace.txt");
    for (Player& p : pilots) p.trace = ReadTrace(p.dir + "/trace.txt");

    // Everyone went back through the menus and quit.
    for (const Player* p : {&host, &pilots[0], &pilots[1], &pilots[2]}) {
        SCOPED_TRACE(p->name);
        ASSERT_TRUE(p->run.result.exited) << Outputs();
        EXPECT_EQ(p->run.result.exit_code, 0) << Outputs();
    }
    // The host's server took each pilot in a slot of his own, and saw him go.
    std::set<long long> joined, left;
    for (const TraceLine& l : host.trace) {
        if (l.word != "event" || l.numbers.size() != 3 || l.numbers[1] == 0) continue;  // 0: the host's own player
        if (l.kind == "joined") joined.insert(l.numbers[1]);
        if (l.kind == "left") left.insert(l.numbers[1]);
    }
    EXPECT_EQ(joined.size(), 3u) << Outputs();
    EXPECT_EQ(left, joined) << "every pilot left";
    size_t host_ticks = 0;
    for (const TraceLine& l : host.trace) host_ticks += l.word == "tick";
    if (dedicated) EXPECT_EQ(host_ticks, 0u) << "a dedicated server flies nothing";
    else EXPECT_GT(host_ticks, 200u) << "the host flew along";

    for (int i = 0; i < 3; i++) {
        const Player& p = pilots[i];
        SCOPED_TRACE(p.name);
        // The joins as the pilot's screens ended them: the wrong password
        // refused (status 2), then joined.
        std::vector<std::string> joins = EventsOf(p.trace, "join");
        const std::vector<std::string> want =
            i == 0 ? std::vector<std::string>{"2 0 0", "0 0 0"} : std::vector<std::string>{"0 0 0"};
        EXPECT_EQ(joins, want) << Outputs();
        size_t ticks = 0;
        for (const TraceLine& l : p.trace) ticks += l.word == "tick";
        EXPECT_GT(ticks, 200u) << "the pilot flew";
        std::vector<std::string> ends = EventsOf(p.trace, "mission_end");
        ASSERT_FALSE(ends.empty()) << Outputs();
        EXPECT_EQ(ends.back(), "1 " + std::to_string(GAME_EXIT_NORMAL) + " 0") << "left by his own Escape";
    }
    // The password is nowhere in the clear: not in a trace, not in the output.
    for (const Player* p : {&host, &pilots[0], &pilots[1], &pilots[2]}) {
        std::ifstream in(p->dir + "/trace.txt");
        std::stringstream all;
        all << in.rdbuf();
        EXPECT_EQ(all.str().find(kPassword), std::string::npos) << p->name;
        EXPECT_EQ(p->run.result.output.find(kPassword), std::string::npos) << p->name;
        EXPECT_EQ(p->run.result.output.find(kWrongPassword), std::string::npos) << p->name;
    }
    // The round ended at the frag limit: the server's table holds every
    // player, the winner first with his one kill. Every pilot holds it.
    std::vector<std::vector<std::string>> tables = ScoreTables(host.trace);
    if (!round) {
        EXPECT_TRUE(tables.empty()) << "no round ended";
        return;
    }
    ASSERT_EQ(tables.size(), 1u) << "the round never ended" << Outputs();
    const std::vector<std::string>& table = tables.front();
    ASSERT_EQ(table.size(), 3u);
    std::istringstream first(table.front());
    long long slot = -1, points = -1, winner = -2;
    first >> slot >> points >> winner;
    EXPECT_EQ(slot, winner);
    EXPECT_EQ(points, 1);
    for (size_t i = 1; i < table.size(); i++) {
        std::istringstream line(table[i]);
        long long other = -1, other_points = -1;
        line >> other >> other_points;
        EXPECT_LT(other_points, 1) << "two reached the limit";
        EXPECT_NE(other, winner);
    }
    for (const Player& p : pilots) {
        SCOPED_TRACE(p.name);
        std::vector<std::vector<std::string>> seen = ScoreTables(p.trace);
        ASSERT_EQ(seen.size(), 1u) << "the win did not reach the pilot";
        EXPECT_EQ(seen.front(), table);
    }
}

INSTANTIATE_TEST_SUITE_P(Netplay, NetplayProgram,
                         testing::Values(std::make_tuple("linkmux", false, false), std::make_tuple("linkmux", true, false),
                                         std::make_tuple("dplay", false, false), std::make_tuple("dplay", true, true)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_dedicated" : "_hosted") +
                                    (std::get<2>(info.param) ? "_round" : "");
                         });

}  // namespace
