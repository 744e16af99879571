// Network games started from the menus by real programs: one player hosts
// from the host screen (playing along, or as a dedicated server) a game
// with a password; three others find it on the connection screen, join it,
// are asked for the password (one types a wrong one first), play, and go
// back through the menus to quit. Each program has its own copy of the game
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
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace {

constexpr uint32_t kProcessLimitMs = 120000;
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
    // Out of a flight: Escape asks, Y answers.
    Script& LeaveFlight(uint32_t t) { return Key(t, 0x1B).Key(t + 1, 0x59).At(t + 1, "char 0x79"); }
};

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

// The driver, and whether the host is a dedicated server.
class NetplayProgram : public testing::TestWithParam<std::tuple<const char*, bool>> {
protected:
    std::string driver = std::get<0>(GetParam());
    bool dedicated = std::get<1>(GetParam());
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
            WriteSettings(p->dir, s);
        }
    }

    // The host: the connection screen, the host screen, the password, the
    // server choice, fly; after the game back through the menus to quit.
    std::string HostScript() {
        Script s;
        s.Key(40, 0x20).Click(200, kMultiplayer).Click(300, kHost);
        s.Click(380, kHostPassword).Type(390, kPassword).Key(400, 0x0D);
        if (dedicated) s.Click(420, kDedicated);
        s.Click(460, kFly);
        s.LeaveFlight(1660);
        s.Key(1760, 0x1B).Key(1820, 0x1B);
        for (uint32_t t = 1900; t <= 2060; t += 80) s.Click(t, kQuit);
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
        for (uint32_t t = 520; t <= 840; t += 40) s.Click(t, kJoin);
        uint32_t t = 960;
        if (wrong_first) {
            s.Type(t, kWrongPassword).Key(t + 8, 0x0D);
            s.Click(t + 60, kPasswordMark);
            for (int i = 0; i < 6; i++) s.Key(t + 70 + i, 0x08);
            t += 100;
        }
        s.Type(t, kPassword).Key(t + 8, 0x0D);
        s.LeaveFlight(1520);
        s.Key(1620, 0x1B);
        for (uint32_t t = 1700; t <= 1860; t += 80) s.Click(t, kQuit);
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
}

INSTANTIATE_TEST_SUITE_P(Netplay, NetplayProgram,
                         testing::Combine(testing::Values("linkmux", "dplay"), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_dedicated" : "_hosted");
                         });

}  // namespace
