// The game over the network in real processes: a dedicated server and its
// clients, each a real program with its own copy of the game folder, and a
// hostile client beside them. Before them, in this process, the trace lines
// those runs are judged by, and the static objects a remote player is given
// again when the mission restarts or the level changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/system/settings.h"
#include "platform/plat_session.h"
#include "platform/platform.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/proto.h"
#include "sim/server.h"
#include "sim/server_local.h"
#include "sim/session.h"
#include "sim/trace.h"
#include "tests/sim/server_support.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace {

// ---------------------------------------------------------------------------
// Trace files, read back

// The trace of this process, in a scratch folder.
struct TraceFile {
    ScratchDir dir{"gyrfin-rigtrace"};
    std::string path = dir + "/trace.txt";
    void Open() {
        Trace_Close();
        setenv("GYRFIN_TRACE", path.c_str(), 1);
        Trace_Open();
        ASSERT_TRUE(Trace_IsOn());
    }
    void Close() {
        Trace_Close();
        unsetenv("GYRFIN_TRACE");
    }
    std::vector<TraceLine> Lines() const { return ReadTrace(path); }
    std::vector<std::string> Events(const std::string& kind) const { return EventsOf(Lines(), kind); }
};

}  // namespace

namespace server_test {
namespace {

// ---------------------------------------------------------------------------
// The server's trace: joins, departures, and every packet dropped whole

class ServerTraceTest : public ServerFixture {
protected:
    TraceFile trace;
    void SetUp() override {
        ServerFixture::SetUp();
        trace.Open();
    }
    void TearDown() override {
        trace.Close();
        ServerFixture::TearDown();
    }
    // The raw event lines written since the start: "event T KIND A B C".
    std::vector<std::string> RawLines() {
        std::ifstream in(trace.path);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

TEST_F(ServerTraceTest, AJoinAndADepartureAreTracedOnceEachWithSlotAndPlayer) {
    std::vector<std::string> want;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> lines;  // written by this step, frame 100 + step
    } steps[] = {
        {"a remote player joins", [&] { JoinRemote(0x101); }, {"joined 0 257 0"}},
        {"the local player joins", [&] { JoinLocal(); }, {"joined 1 0 0"}},
        {"the same remote player again", [&] { JoinRemote(0x101); }, {}},
        {"an unknown player leaves", [&] { Leave(0x999); }, {}},
        {"the remote player leaves", [&] { Leave(0x101); }, {"left 0 257 0"}},
        {"and leaves again", [&] { Leave(0x101); }, {}},
        {"a new player takes the free slot", [&] { JoinRemote(0x102); }, {"joined 0 258 0"}},
        {"the local player leaves", [&] { Leave(0); }, {"left 1 0 0"}},
    };
    uint32_t frame = 100;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Server.frame = ++frame;
        size_t before = trace.Lines().size();
        s.act();
        std::vector<TraceLine> lines = trace.Lines();
        std::vector<std::string> got;
        for (size_t i = before; i < lines.size(); i++) {
            std::ostringstream line;
            line << lines[i].kind;
            for (long long v : lines[i].numbers) line << " " << v;
            got.push_back(line.str());
        }
        EXPECT_EQ(got, s.lines);
        for (size_t i = before; i < lines.size(); i++) EXPECT_EQ(lines[i].t, (long long)frame) << "the server's frame";
    }
    // A full game: fifteen more find a slot, the seventeenth none and no line.
    Server.frame = 200;
    for (uint32_t i = 0; i < SERVER_SLOTS - 1; i++) ASSERT_NE(JoinRemote(0x200 + i), nullptr);
    EXPECT_EQ(JoinRemote(0x300), nullptr);
    std::vector<std::string> joined = trace.Events("joined");
    ASSERT_EQ(joined.size(), 3u + SERVER_SLOTS - 1);
    std::set<std::string> slots;
    for (size_t i = 3; i < joined.size(); i++) {
        std::istringstream s(joined[i]);
        long long slot = -1, id = -1;
        s >> slot >> id;
        EXPECT_EQ(id, 0x200 + (long long)(i - 3));
        EXPECT_NE(slot, 0) << "slot 0 is taken";
        slots.insert(std::to_string(slot));
    }
    EXPECT_EQ(slots.size(), SERVER_SLOTS - 1) << "each in a slot of its own";
    EXPECT_TRUE(trace.Events("refused").empty());
}

TEST_F(ServerTraceTest, EveryPacketDroppedWholeIsTracedWithItsSenderAndWhy) {
    PlayerSlot* a = JoinRemote(0x101);
    PlayerSlot* b = JoinRemote(0x102);
    Enter(a);
    Enter(b);
    Settle();
    auto state = [&](Packet& p, uint16_t index) {
        uint8_t* s = p.State(a, a->last_frame + 1);
        proto_PutU16(s, 22, index);
    };
    auto raw = [](std::vector<uint8_t> bytes) { return [bytes](Packet& p) { p.Raw(bytes); }; };
    struct Case {
        const char* what;
        uint32_t sender;
        std::function<void(Packet&)> fill;
        int why;  // 0: read, no line
    } cases[] = {
        {"its own state and a message", 0x101, [&](Packet& p) { state(p, 0), p.Msg(MSG_KEEPALIVE, 0x41); }, 0},
        {"hostile fields behind its own state", 0x101,
         [&](Packet& p) {
             state(p, 0);
             std::memset(p.Msg(MSG_CHAT, 0x43) + 12, 'A', MSG_CHAT_TEXT_SIZE);  // no end to the text
             proto_PutU16(p.Msg(MSG_RELEASE, 0x45), 12, 200);                 // no such weapon
             p.Raw({0x77, 0x77, 8, 0, 1, 2, 3, 4});                            // a kind it skips
         },
         0},
        {"the state of another player's slot", 0x101, [&](Packet& p) { state(p, 1); }, 2},
        {"the state of slot 16", 0x101, [&](Packet& p) { state(p, 16); }, 2},
        {"a message before the state", 0x101, [&](Packet& p) { p.Msg(MSG_KEEPALIVE, 0x47), state(p, 0); }, 2},
        {"a block kind of another protocol", 0x101, raw({0xFB, 0x03, 8, 0, 0xAB, 0xAB, 0xAB, 0xAB}), 2},
        {"a state block cut short", 0x101, raw({PKT_PLAYER_STATE, 0, 30, 0, 0, 0, 0, 0}), 2},
        {"nothing at all", 0x101, [](Packet&) {}, 2},
        {"one byte", 0x101, raw({PKT_PLAYER_STATE}), 2},
        {"a block of length 0", 0x101, [&](Packet& p) { state(p, 0), p.Raw({0x07, 0x10, 0, 0}); }, 3},
        {"a block past the end", 0x101, [&](Packet& p) { state(p, 0), p.Raw({0x07, 0x10, 200, 0, 1, 0, 0, 0}); }, 3},
        {"an acknowledgement of 1000 ids", 0x101,
         [&](Packet& p) { state(p, 0), p.Raw({0x02, 0x20, 12, 0, 0xE8, 0x03, 0, 0, 1, 0, 0, 0}); }, 3},
        {"a message shorter than its kind", 0x101,
         [&](Packet& p) { state(p, 0), p.Raw({0x03, 0x10, 10, 0, 9, 0, 0, 0, 1, 0}); }, 3},
        {"a second state of another slot", 0x101,
         [&](Packet& p) {
             state(p, 0);
             state(p, 1);
         },
         3},
        {"a sender that holds no slot", 0x999, [&](Packet& p) { state(p, 0); }, 1},
        {"the loopback with no local player", 0, [&](Packet& p) { state(p, 0); }, 1},
        {"the other player's own packet", 0x102,
         [&](Packet& p) { proto_PutU16(p.State(b, b->last_frame + 1), 22, b->index); }, 0},
    };
    Server.frame = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server.frame++;
        size_t before = RawLines().size();
        Packet p;
        c.fill(p);
        uint32_t size = p.Unended() ? p.End() : 0;
        Server_ReadPacket(p.data(), size, c.sender);
        std::vector<std::string> lines = RawLines();
        std::vector<std::string> got(lines.begin() + (long)before, lines.end());
        if (c.why == 0) {
            EXPECT_TRUE(got.empty()) << got.front();
            continue;
        }
        EXPECT_EQ(got, std::vector<std::string>{"event " + std::to_string(Server.frame) + " refused " +
                                                std::to_string(c.sender) + " " + std::to_string(c.why) + " 0"});
    }
    // The two packets of a that were read moved its frame on, the refused
    // ones did not.
    EXPECT_EQ(a->last_frame, 3u);
    EXPECT_EQ(b->last_frame, 2u);
}

// ---------------------------------------------------------------------------
// A remote player's static objects after a restart and a level change

class SessionStaticsTest : public ServerFixture {
protected:
    TestGameFolder folder;  // a mission with more static objects than one batch holds
    void SetUp() override {
        ServerFixture::SetUp();
        GameMode = GameModeFlags{1, 1, 0, 1, 0, 0};  // a network host that flies, nothing drawn
        LevelSelect = LevelSelectRecord{};
        std::strcpy(LevelSelect.orf_name, "C1M1.ORF");
        ASSERT_EQ(level_LoadServer(), 1);
        ASSERT_GT(Level.static_count, PKT_STATIC_MAX);
    }
    // Every batch the server sends the slot is acknowledged until none is left.
    void DeliverAll(PlayerSlot* slot) {
        for (int i = 0; i < 100 && slot->statics_left; i++) {
            Built built = Build(slot);
            const Block* statics = built.Find(PKT_STATIC_OBJECTS);
            ASSERT_NE(statics, nullptr);
            Packet p;
            p.State(slot, slot->last_frame + 1);
            p.AckStatics(proto_U16(statics->bytes.data(), 4));
            Read(p, slot);
        }
        ASSERT_EQ(slot->statics_left, 0u);
    }
    // The list names each static object of the level now loaded once.
    void ExpectWholeList(const PlayerSlot* slot) {
        ASSERT_EQ(slot->statics_left, Level.static_count);
        ASSERT_NE(slot->static_list, nullptr);
        std::set<const DCB*> level(Level.statics, Level.statics + Level.static_count), listed;
        for (uint32_t i = 0; i < slot->statics_left; i++) {
            EXPECT_EQ(level.count(slot->static_list[i].object), 1u) << "entry " << i << " is not of this level";
            listed.insert(slot->static_list[i].object);
        }
        EXPECT_EQ(listed.size(), level.size());
        EXPECT_EQ(slot->batch_size, 0u) << "no batch of the old list is waiting for its acknowledgement";
    }
};

TEST_F(SessionStaticsTest, ARemotePlayerIsGivenEveryStaticObjectAgainAfterARestartAndANextLevel) {
    PlayerSlot* local = JoinLocal();
    PlayerSlot* remote = JoinRemote(0x101);
    Enter(local);
    Enter(remote);
    ASSERT_EQ(remote->statics_left, Level.static_count);
    DeliverAll(remote);

    Session_Restart();
    {
        SCOPED_TRACE("restart");
        ExpectWholeList(remote);
        EXPECT_EQ(local->statics_left, 0u) << "the local player shares the server's objects";
        EXPECT_EQ(local->static_list, nullptr);
        // And they go out again, four at a time.
        Built built = Build(remote);
        const Block* statics = built.Find(PKT_STATIC_OBJECTS);
        ASSERT_NE(statics, nullptr);
        EXPECT_EQ(proto_U16(statics->bytes.data(), 6), PKT_STATIC_MAX);
    }
    // Half delivered when the level changes.
    Built built = Build(remote);
    Packet p;
    p.State(remote, remote->last_frame + 1);
    p.AckStatics(proto_U16(built.Find(PKT_STATIC_OBJECTS)->bytes.data(), 4));
    Read(p, remote);
    ASSERT_EQ(remote->statics_left, Level.static_count - PKT_STATIC_MAX);

    Session_NextLevel();
    {
        SCOPED_TRACE("next level");
        ExpectWholeList(remote);
        EXPECT_EQ(local->static_list, nullptr);
    }
    // Ready for the new level: still the whole list of the new level.
    Packet ready;
    ready.State(remote, remote->last_frame + 1);
    proto_PutU32(ready.Msg(MSG_READY, 0x9001), 8, remote->level_id);
    Read(ready, remote);
    ASSERT_EQ(remote->level_pending, 0u);
    ExpectWholeList(remote);
}

}  // namespace
}  // namespace server_test

namespace {

// ---------------------------------------------------------------------------
// The client's trace: the players it learns of

constexpr uint32_t kClientSession = 9;

// A level block with no shapes and no route, and a roster of these names.
std::vector<uint8_t> LevelPacket(uint32_t slot, const std::vector<std::string>& names) {
    const uint32_t length = PKT_LEVEL_HEADER_SIZE + PKT_ROSTER_SIZE * (uint32_t)names.size();
    std::vector<uint8_t> p(length + PKT_END_SIZE, 0);
    uint8_t* b = p.data();
    proto_PutU16(b, 0, PKT_LEVEL);
    proto_PutU16(b, 2, length);
    proto_PutU32(b, 4, PROTO_VERSION);
    proto_PutU16(b, 8, slot);
    proto_PutI32(b, 16, 300 << 16);
    proto_PutU16(b, 40, (uint32_t)names.size());
    proto_PutU32(b, 42, kClientSession);
    proto_PutU32(b, 46, 1);
    std::memcpy(b + 68, "ref01.ref", 9);
    for (size_t i = 0; i < names.size(); i++) {
        uint8_t* r = b + PKT_LEVEL_HEADER_SIZE + PKT_ROSTER_SIZE * i;
        std::memcpy(r, names[i].data(), std::min<size_t>(names[i].size(), ROSTER_NAME_SIZE - 1));
        proto_PutU16(r, ROSTER_NAME_SIZE, 20 + (uint32_t)i);      // squadron
        proto_PutU16(r, ROSTER_NAME_SIZE + 2, (uint32_t)i & 1);  // side
    }
    proto_PutU16(b, length, PKT_END);
    return p;
}

struct PlayerInfo {
    uint32_t id;
    uint32_t index;
    std::string name;  // the whole field when 22 characters long
    uint16_t squadron, side;
};

// One packet of the server: its frame, then player information events.
std::vector<uint8_t> InfoPacket(uint32_t frame, const std::vector<PlayerInfo>& infos) {
    std::vector<uint8_t> p(PKT_FRAME_SIZE + PKT_EVENTS_HEADER_SIZE + 36 * infos.size() + PKT_END_SIZE, 0);
    uint8_t* b = p.data();
    proto_PutU16(b, 0, PKT_FRAME);
    proto_PutU16(b, 2, PKT_FRAME_SIZE);
    proto_PutU32(b, 4, frame);
    proto_PutU32(b, 12, kClientSession);
    uint8_t* e = b + PKT_FRAME_SIZE;
    proto_PutU16(e, 0, PKT_EVENTS);
    proto_PutU16(e, 2, PKT_EVENTS_HEADER_SIZE + 36 * (uint32_t)infos.size());
    proto_PutU16(e, 4, (uint32_t)infos.size());
    uint8_t* m = e + PKT_EVENTS_HEADER_SIZE;
    for (const PlayerInfo& i : infos) {
        proto_PutU16(m, 0, EV_PLAYER_INFO);
        proto_PutU16(m, 2, 36);
        proto_PutU32(m, 4, i.id);
        proto_PutU16(m, 8, i.index);
        std::memcpy(m + 10, i.name.data(), std::min<size_t>(i.name.size(), ROSTER_NAME_SIZE));
        proto_PutU16(m, 32, i.squadron);
        proto_PutU16(m, 34, i.side);
        m += 36;
    }
    proto_PutU16(m, 0, PKT_END);
    return p;
}

class ClientTraceTest : public testing::Test {
protected:
    TraceFile trace;
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        mem_Init();
        GameMode = GameModeFlags{0, 0, 0, 1, 0, 0};  // a network client, nothing drawn
        std::memset(static_cast<void*>(&Game), 0, sizeof Game);
        std::memset(static_cast<void*>(&Level), 0, sizeof Level);
        Loopback = LoopbackLink{};
        ModuleRunner.game_exit_code = 0;
        Client_Init();
        trace.Open();
    }
    void TearDown() override {
        trace.Close();
        Client_Shutdown();
        GameMode = GameModeFlags{};
        Game = GameRecord{};
        test_Close();
    }
    void Read(const std::vector<uint8_t>& p) { Client_ReadPacket(p.data(), (uint32_t)p.size()); }
};

TEST_F(ClientTraceTest, EachNamedPlayerOfTheLevelsRosterAndOfAnInformationEventIsTraced) {
    Read(LevelPacket(2, {"ALPHA", "", "CHARLIE"}));
    ASSERT_EQ(Client.level_loaded, 1u);
    EXPECT_EQ(trace.Events("player"), (std::vector<std::string>{"0 0 20", "2 0 22"})) << "an empty place is nobody";

    struct Case {
        const char* what;
        std::vector<PlayerInfo> infos;
        std::vector<std::string> lines;
        const char* roster_1;  // the name at index 1 after the packet
    } cases[] = {
        {"a newcomer", {{0x11, 1, "DELTA", 3, 1}}, {"1 1 3"}, "DELTA"},
        {"the same event again", {{0x11, 1, "DELTA", 3, 1}}, {}, "DELTA"},
        {"a change of side", {{0x13, 1, "DELTA", 3, 0}}, {"1 0 3"}, "DELTA"},
        {"a player who left", {{0x15, 1, "", 0xFFFF, 0xFFFF}}, {}, ""},
        {"an index past the roster", {{0x17, 16, "ECHO", 1, 1}, {0x19, 0xFFFF, "FOXTROT", 1, 1}}, {}, ""},
        {"a name that fills its field", {{0x1B, 1, std::string(ROSTER_NAME_SIZE, 'G'), 5, 1}}, {"1 1 5"},
         "GGGGGGGGGGGGGGGGGGGGG"},
        {"two at once", {{0x1D, 0, "ALPHA", 7, 1}, {0x1F, 15, "HOTEL", 8, 0}}, {"0 1 7", "15 0 8"}, "GGGGGGGGGGGGGGGGGGGGG"},
    };
    uint32_t frame = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = trace.Events("player").size();
        Read(InfoPacket(++frame, c.infos));
        std::vector<std::string> all = trace.Events("player");
        EXPECT_EQ(std::vector<std::string>(all.begin() + (long)before, all.end()), c.lines);
        EXPECT_STREQ(Game.roster[1].name, c.roster_1);
    }
}

// ---------------------------------------------------------------------------
// Real processes: a dedicated server, two clients, and a hostile peer

// Input script times, in 25 ms ticks from each program's start. The clients
// leave after about ten seconds in the air, the server two seconds after
// them, so that it sees them go.
// (The launch screen passes through the loading screen, about 60 ticks,
// and on a loaded machine the start-up takes longer still: the clients
// have time to spare.)
constexpr uint32_t kClientEscape = 620;
constexpr uint32_t kServerEscape = 700;
// Every tick line of a client from its first flying tick to its last, at least.
constexpr size_t kLeastTicks = 350;
constexpr uint32_t kProcessLimitMs = 30000;

// What a finished game's traces tell of one client.
struct Pilot {
    ScratchDir dir;
    std::string name;
    ProgramRun run;
    std::vector<TraceLine> trace;
    explicit Pilot(const char* prefix, const char* pilot_name) : dir(prefix), name(pilot_name) {}
};

class GameRig : public testing::TestWithParam<const char*> {
protected:
    std::string driver = GetParam();
    std::string addr;
    ScratchDir server_dir{"gyrfin-rig-server"};
    Pilot alpha{"gyrfin-rig-alpha", "ALPHA ONE"}, bravo{"gyrfin-rig-bravo", "BRAVO TWO"};
    ProgramRun server;
    std::vector<TraceLine> server_trace;

    void SetUp() override {
        uint16_t port = plat_PickFreePort();
        ASSERT_NE(port, 0);
        addr = "127.0.0.1:" + std::to_string(port);
        SettingsRecord saved = Settings;
        settings_SetDefaults();
        SettingsRecord defaults = Settings;
        Settings = saved;
        for (const std::string& d : {std::string(server_dir), std::string(alpha.dir), std::string(bravo.dir)}) {
            PlatProcessResult c =
                plat_RunProcess({"/bin/cp", "-r", std::string(GYRFIN_GAME_DIR) + "/.", d}, {}, "", 30000);
            ASSERT_EQ(c.exit_code, 0) << c.output;
        }
        // The server listens where its settings say; each pilot flies under his name.
        SettingsRecord s = defaults;
        std::snprintf(s.tcp_address, sizeof s.tcp_address, "%s", addr.c_str());
        WriteSettings(server_dir, s);
        std::ofstream(server_dir + "/launch.cfg", std::ios::binary) << "[CONNECT]\r\nSERVER=1\r\n";
        for (Pilot* p : {&alpha, &bravo}) {
            s = defaults;
            std::snprintf(s.player_name, sizeof s.player_name, "%s", p->name.c_str());
            WriteSettings(p->dir, s);
            std::ofstream(p->dir + "/launch.cfg", std::ios::binary)
                << "[CONNECT]\r\nSERVER=0\r\nCLIENT=1\r\nADDR=" << addr << "\r\n";
        }
    }
    static void WriteSettings(const std::string& dir, const SettingsRecord& s) {
        uint8_t sav[SETTINGS_FILE_SIZE];
        settings_Encode(s, sav);
        std::ofstream(dir + "/gyrfin.sav", std::ios::binary).write((const char*)sav, sizeof sav);
    }
    static void StartGame(ProgramRun& run, const std::string& dir, uint32_t escape_tick, const std::string& driver) {
        // Escape asks, Y answers (a dedicated server leaves on the Escape).
        std::ofstream(dir + "/input.txt") << escape_tick << " key 0x1B\n"
                                          << escape_tick + 1 << " key 0x59\n"
                                          << escape_tick + 1 << " char 0x79\n";
        run.Start({dir + "/gyrfin", "/LAUNCH"},
                  {"GYRFIN_BACKEND=headless", "GYRFIN_INPUT=input.txt", "GYRFIN_TRACE=trace.txt",
                   "GYRFIN_NETDRIVER=" + driver},
                  dir, kProcessLimitMs);
    }
    // The server first, then both pilots; extra starts whatever else joins.
    void Play(const std::function<void()>& extra = {}) {
        StartGame(server, server_dir, kServerEscape, driver);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        StartGame(alpha.run, alpha.dir, kClientEscape, driver);
        StartGame(bravo.run, bravo.dir, kClientEscape, driver);
        if (extra) extra();
        alpha.run.Wait();
        bravo.run.Wait();
        server.Wait();
        server_trace = ReadTrace(server_dir + "/trace.txt");
        for (Pilot* p : {&alpha, &bravo}) p->trace = ReadTrace(p->dir + "/trace.txt");
    }
    std::string Outputs() const {
        return "\n--- server:\n" + server.result.output + "\n--- alpha:\n" + alpha.run.result.output +
               "\n--- bravo:\n" + bravo.run.result.output;
    }

    // The joins of the server's trace: network player id -> {slot, frame}.
    struct Seat {
        long long slot = -1, joined = -1, left = -1;
        int joins = 0, departures = 0;
    };
    std::map<uint32_t, Seat> Seats() const {
        std::map<uint32_t, Seat> seats;
        for (const TraceLine& l : server_trace) {
            if (l.word != "event" || l.numbers.size() != 3) continue;
            uint32_t id = (uint32_t)l.numbers[1];
            if (l.kind == "joined") {
                seats[id].slot = l.numbers[0];
                seats[id].joined = l.t;
                seats[id].joins++;
            } else if (l.kind == "left") {
                EXPECT_EQ(seats[id].slot, l.numbers[0]) << "left from the slot it joined";
                seats[id].left = l.t;
                seats[id].departures++;
            }
        }
        return seats;
    }

    // Everything both pilots and the server must show after a clean game:
    // the seats of the two pilots, found among all seats.
    void CheckCleanGame(const std::map<uint32_t, Seat>& pilots) {
        ASSERT_TRUE(server.result.exited) << Outputs();
        EXPECT_EQ(server.result.exit_code, 0) << Outputs();
        EXPECT_LT(server.seconds, kServerEscape * 0.025 + 5) << "the server answered its Escape late";
        for (const TraceLine& l : server_trace) EXPECT_NE(l.word, "tick") << "a dedicated server flies nothing";
        ASSERT_EQ(pilots.size(), 2u) << Outputs();
        std::set<long long> pilot_slots;
        for (const auto& [id, seat] : pilots) {
            SCOPED_TRACE("network player " + std::to_string(id));
            EXPECT_EQ(seat.joins, 1);
            EXPECT_EQ(seat.departures, 1) << "the server saw the pilot go";
            pilot_slots.insert(seat.slot);
        }
        EXPECT_EQ(pilot_slots.size(), 2u) << "a slot each";

        for (Pilot* p : {&alpha, &bravo}) {
            SCOPED_TRACE(p->name);
            ASSERT_TRUE(p->run.result.exited) << Outputs();
            EXPECT_EQ(p->run.result.exit_code, 0) << Outputs();
            // One tick line for each tick of the flight, none missing.
            long long last = -1;
            size_t ticks = 0, gaps = 0;
            for (const TraceLine& l : p->trace) {
                if (l.word != "tick") continue;
                if (last >= 0 && l.t != last + 1) gaps++;
                last = l.t;
                ticks++;
            }
            EXPECT_GE(ticks, kLeastTicks) << Outputs();
            EXPECT_EQ(gaps, 0u) << "the tick numbers run on without a gap";
            ASSERT_FALSE(p->trace.empty());
            const TraceLine& end = p->trace.back();
            EXPECT_EQ(end.kind, "mission_end");
            EXPECT_EQ(end.numbers, (std::vector<long long>{1, GAME_EXIT_NORMAL, 0})) << "left by its own Escape";
            // Each pilot knows of both.
            std::set<long long> known;
            for (const TraceLine& l : p->trace)
                if (l.kind == "player" && !l.numbers.empty()) known.insert(l.numbers[0]);
            for (long long slot : pilot_slots) EXPECT_EQ(known.count(slot), 1u) << "no player line for slot " << slot;
        }
        // Nobody was let go early: the server held each pilot's slot for as
        // many of its frames as the pilot flew ticks, and its frames kept
        // coming at the pace of the clock.
        size_t fewest = std::min(TickCount(alpha), TickCount(bravo));
        for (const auto& [id, seat] : pilots) {
            SCOPED_TRACE("network player " + std::to_string(id));
            EXPECT_GE(seat.left - seat.joined, (long long)fewest - 40) << Outputs();
            EXPECT_LE(seat.left, (long long)kServerEscape) << "a departure after the server's own end";
        }
    }
    static size_t TickCount(const Pilot& p) {
        size_t n = 0;
        for (const TraceLine& l : p.trace) n += l.word == "tick";
        return n;
    }
};

TEST_P(GameRig, ThreeProcessGame) {
    Play();
    std::map<uint32_t, Seat> seats = Seats();
    CheckCleanGame(seats);
    EXPECT_TRUE(EventsOf(server_trace, "refused").empty()) << "good clients' packets are all read";
}

TEST_P(GameRig, HostileClientChangesNothingForTheOthers) {
    ProgramRun hostile;
    Play([&] {
        std::vector<std::string> argv = {std::string(GYRFIN_TOOLS_DIR) + "/netpeer", driver, "client", "addr=" + addr,
                                         "game=hostile", "time=" + std::to_string(kServerEscape * 25 + 1500),
                                         std::string("libdir=") + GYRFIN_GAME_DIR};
        hostile.Start(argv, {"GYRFIN_BACKEND=headless"}, "", kProcessLimitMs);
    });
    hostile.Wait();
    std::string dump = Outputs() + "\n--- hostile:\n" + hostile.result.output;

    // It really played badly.
    ASSERT_NE(hostile.After("hostile-level slot="), "?") << dump;
    std::string sent = hostile.After("hostile-sent ");
    ASSERT_NE(sent, "?") << dump;
    EXPECT_GT(std::atoi(sent.c_str()), 0);
    const uint32_t hostile_id = (uint32_t)std::strtoul(hostile.After("player 0 ").c_str(), nullptr, 10);
    ASSERT_NE(hostile_id, 0u) << dump;

    std::map<uint32_t, Seat> seats = Seats();
    ASSERT_EQ(seats.count(hostile_id), 1u) << "the hostile peer held a slot" << dump;
    EXPECT_EQ(seats[hostile_id].slot, std::atoll(hostile.After("hostile-level slot=").c_str()));
    std::map<uint32_t, Seat> pilots = seats;
    pilots.erase(hostile_id);
    CheckCleanGame(pilots);

    // Its bad packets, and only its, were refused, for both reasons a
    // holder of a slot can give.
    std::set<long long> why;
    size_t refused = 0;
    for (const TraceLine& l : server_trace) {
        if (l.kind != "refused") continue;
        ASSERT_EQ(l.numbers.size(), 3u);
        EXPECT_EQ((uint32_t)l.numbers[0], hostile_id) << "a good client's packet was refused" << dump;
        why.insert(l.numbers[1]);
        refused++;
    }
    EXPECT_GE(refused, 10u) << dump;
    EXPECT_LE(refused, (size_t)std::atoi(sent.c_str())) << "more refused than it sent" << dump;
    EXPECT_EQ(why, (std::set<long long>{2, 3})) << dump;
}

INSTANTIATE_TEST_SUITE_P(SimDrivers, GameRig, testing::Values("linkmux", "dplay"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
