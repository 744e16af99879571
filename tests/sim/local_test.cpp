// The local game: server and client in one process over the loopback
// buffers, and the flight trace it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/system/settings.h"
#include "platform/plat_image.h"
#include "platform/plat_session.h"
#include "platform/platform.h"
#include "render/flight.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/local_local.h"
#include "sim/proto.h"
#include "sim/mission.h"
#include "sim/player.h"
#include "sim/server.h"
#include "sim/trace.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"
#include "tests/support/scratch.h"

namespace {

// ---------------------------------------------------------------------------
// The two copies, on buffers of exactly the loopback's size in the heap, so
// that a copy past their end is an overrun the address sanitizer reports.

struct LoopbackCopies : testing::Test {
    std::vector<uint8_t> to_server, to_client, packet;
    void SetUp() override {
        to_server.assign(LOOPBACK_BUFFER_SIZE, 0xEE);
        to_client.assign(LOOPBACK_BUFFER_SIZE, 0xEE);
        packet.assign(LOOPBACK_BUFFER_SIZE + 1, 0x5A);
        Loopback = LoopbackLink{};
        Loopback.to_server = to_server.data();
        Loopback.to_client = to_client.data();
        LocalStats = LocalLoopbackStats{};
    }
    void TearDown() override { Loopback = LoopbackLink{}; }
};

TEST_F(LoopbackCopies, APacketIsStoredUpToTheBufferSizeAndRefusedBeyond) {
    struct Case {
        bool to_server;
        uint32_t size;
        int stored;
    } cases[] = {
        {true, 1, 1},   {true, LOOPBACK_BUFFER_SIZE, 1},  {true, LOOPBACK_BUFFER_SIZE + 1, 0},
        {false, 1, 1},  {false, LOOPBACK_BUFFER_SIZE, 1}, {false, LOOPBACK_BUFFER_SIZE + 1, 0},
        {true, 0x7FFFFFFF, 0}, {false, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        int r = c.to_server ? Local_PutToServer(packet.data(), c.size) : Local_PutToClient(packet.data(), c.size);
        const std::vector<uint8_t>& buffer = c.to_server ? to_server : to_client;
        uint32_t full = c.to_server ? Loopback.to_server_full : Loopback.to_client_full;
        uint32_t size = c.to_server ? Loopback.to_server_size : Loopback.to_client_size;
        SCOPED_TRACE(testing::Message() << (c.to_server ? "to server " : "to client ") << c.size);
        EXPECT_EQ(r, c.stored);
        EXPECT_EQ(full, (uint32_t)c.stored);
        if (c.stored) {
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(std::memcmp(buffer.data(), packet.data(), c.size), 0);
            EXPECT_EQ(LocalStats.refused, 0u);
        } else {
            // Nothing copied, nothing claimed.
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(buffer, std::vector<uint8_t>(LOOPBACK_BUFFER_SIZE, 0xEE));
            EXPECT_EQ(LocalStats.refused, 1u);
        }
        // The other direction is untouched.
        EXPECT_EQ(c.to_server ? Loopback.to_client_full : Loopback.to_server_full, 0u);
    }
}

TEST_F(LoopbackCopies, ANewerPacketReplacesAnUnreadOneAndARefusedOneLeavesItAlone) {
    std::vector<uint8_t> first(100, 1), second(40, 2);
    ASSERT_EQ(Local_PutToClient(first.data(), 100), 1);
    ASSERT_EQ(Local_PutToClient(second.data(), 40), 1);
    EXPECT_EQ(Loopback.to_client_size, 40u);
    EXPECT_EQ(to_client[0], 2);
    EXPECT_EQ(to_client[40], 1);  // the rest of the older packet is not part of it
    // Refused: the packet waiting stays as it was, still unread.
    EXPECT_EQ(Local_PutToClient(packet.data(), LOOPBACK_BUFFER_SIZE + 1), 0);
    EXPECT_EQ(Loopback.to_client_full, 1u);
    EXPECT_EQ(Loopback.to_client_size, 40u);
    EXPECT_EQ(to_client[0], 2);
    EXPECT_EQ(LocalStats.to_client_copies, 2u);
}

TEST_F(LoopbackCopies, NoBufferNoCopy) {
    Loopback = LoopbackLink{};
    EXPECT_EQ(Local_PutToServer(packet.data(), 10), 0);
    EXPECT_EQ(Local_PutToClient(packet.data(), 10), 0);
    EXPECT_EQ(Loopback.to_server_full + Loopback.to_client_full, 0u);
    EXPECT_EQ(LocalStats.refused, 2u);
}

// ---------------------------------------------------------------------------
// A single-player game in this process: no network driver, headless window.

struct LocalGame : testing::Test {
    TestGameFolder folder;  // the game's data, and the first mission in it
    PffArchive* archive = nullptr;
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        test_StartClock();
        test_InitArenas(15728640, 1048576, 1048576);  // the game's own
        file_Init();
        archive = pff_Open((std::string(GYRFIN_GAME_DIR) + "/gyrfin.pff").c_str());
        file_SetArchive(archive);
        plat_ClearMessageBoxLog();
        Net = NetState{};
        Game = GameRecord{};
        Client = ClientRecord{};
        Server = ServerRecord{};
        Level = LevelRecord{};
        Loopback = LoopbackLink{};
        LevelSelect = LevelSelectRecord{};
        std::strcpy(LevelSelect.orf_name, "C1M1");
        GameMode = GameModeFlags{1, 1, 1, 0, 1, 0};
        ModuleRunner = ModuleRunnerState{};
        key_FlushEvents();
    }
    void TearDown() override {
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
        test_Close();
    }
    // Runs ticks; false (with a failure) when the game asked to leave.
    bool run(uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; i++) {
            if (Local_Tick() != 0) {
                ADD_FAILURE() << "the game left at tick " << i;
                return false;
            }
        }
        return true;
    }
    uint32_t blocks() {
        uint32_t n = 0, total = 0, wasted = 0;
        mem_GetStats(&n, &total, &wasted);
        return n;
    }
};

TEST_F(LocalGame, ASinglePlayerMissionRunsOnTheLoopbackAlone) {
    Local_Init();
    ASSERT_NE(Loopback.to_server, nullptr);
    ASSERT_NE(Loopback.to_client, nullptr);
    ASSERT_TRUE(run(300));  // with nothing from the network, no receive waits
    EXPECT_EQ(Client.level_loaded, 1u);
    ASSERT_NE(Level.player, nullptr);
    // Every packet of both sides went through the buffers: a single-player
    // server and client send every second tick, the network carried none.
    EXPECT_GE(LocalStats.to_client_copies, 148u);
    EXPECT_GE(LocalStats.to_server_copies, 145u);
    EXPECT_EQ(LocalStats.refused, 0u);
    EXPECT_EQ(Net.msgs_sent, 0u);
    EXPECT_EQ(Net.initialised, 0u);
    // What the server has was reported: the mission's aircraft and vehicles.
    EXPECT_GT(Dcb_CountList(Client.remote_list), 0u);
    // The player flies the aircraft of the mission's first start.
    EXPECT_TRUE(Mission.starts[0].used);
    EXPECT_EQ(Level.player->type, Mission.starts[0].shape);
    EXPECT_NE(Level.player->shape, nullptr);
    EXPECT_EQ(Server.slots[0].in_use, 1);
    EXPECT_EQ(Server.slots[0].remote, 0);
    Local_Shutdown();
}

TEST_F(LocalGame, TheClientSeesThisTicksServerStateAndTheServerReadsTheClientNextTick) {
    Local_Init();
    ASSERT_TRUE(run(10));
    ASSERT_EQ(Client.level_loaded, 1u);
    uint32_t server_sends = 0, client_sends = 0;
    for (int i = 0; i < 40; i++) {
        uint32_t server_frame = Server.frame, client_frame = Client.frame;
        uint32_t to_client = LocalStats.to_client_copies, to_server = LocalStats.to_server_copies;
        ASSERT_EQ(Local_Tick(), 0u);
        if (LocalStats.to_client_copies != to_client) {
            // Built and read within this tick: the frame number the server
            // had when it sent.
            server_sends++;
            EXPECT_EQ(Client.server_frame, server_frame) << "tick " << i;
            EXPECT_EQ(Loopback.to_client_full, 0u) << "the client read it";
        }
        if (LocalStats.to_server_copies != to_server) {
            client_sends++;
            EXPECT_EQ(Loopback.to_server_full, 1u) << "waits for the next tick";
            EXPECT_NE(Server.slots[0].last_frame, client_frame);
            ASSERT_EQ(Local_Tick(), 0u);
            EXPECT_EQ(Server.slots[0].last_frame, client_frame) << "read at the next tick";
        }
    }
    EXPECT_GT(server_sends, 5u);
    EXPECT_GT(client_sends, 5u);
    Local_Shutdown();
}

TEST_F(LocalGame, LeavingFreesBothBuffersAndASecondGameStartsClean) {
    uint32_t before = blocks();
    Local_Init();
    ASSERT_TRUE(run(60));
    Local_Shutdown();
    EXPECT_EQ(Loopback.to_server, nullptr);
    EXPECT_EQ(Loopback.to_client, nullptr);
    EXPECT_EQ(Loopback.to_server_full + Loopback.to_client_full + Loopback.to_server_size + Loopback.to_client_size,
              0u);
    uint32_t after_first = blocks();
    EXPECT_EQ(after_first, before);

    Game = GameRecord{};
    Local_Init();
    ASSERT_NE(Loopback.to_server, nullptr);
    ASSERT_NE(Loopback.to_client, nullptr);
    EXPECT_EQ(Loopback.to_server_full + Loopback.to_client_full, 0u);
    EXPECT_EQ(Loopback.to_server[0] | Loopback.to_client[0] | Loopback.to_server[LOOPBACK_BUFFER_SIZE - 1], 0);
    for (int i = 0; i < 4 && !Client.level_loaded; i++) ASSERT_TRUE(run(1));
    EXPECT_EQ(Client.level_loaded, 1u) << "the new game's first packets bring its level";
    ASSERT_TRUE(run(30));
    Local_Shutdown();
    EXPECT_EQ(blocks(), after_first);
}

TEST_F(LocalGame, EscapeInFlightLeavesTheGame) {
    Local_Init();
    ASSERT_TRUE(run(5));
    // Escape asks, Y answers, and Escape leaves the mission-over page.
    Config.yes_key = 'y';
    Config.no_key = 'n';
    key_PushEvent(VK_ESCAPE, 0);
    ASSERT_TRUE(run(1));
    EXPECT_EQ(Game.mission_end, MISSION_RUNNING) << "Escape alone only asks";
    EXPECT_TRUE(FlightDisplay_PageIs(PAGE_QUIT_PROMPT));
    key_PushEvent('Y', 0);
    key_SetEventChar('y');
    ASSERT_TRUE(run(1));
    EXPECT_TRUE(FlightDisplay_PageIs(PAGE_MISSION_OVER));
    key_PushEvent(VK_ESCAPE, 0);
    uint32_t left = 0;
    for (int i = 0; i < 40 && !left; i++) left = Local_Tick();
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(Game.mission_end, MISSION_LEAVE);
    Local_Shutdown();
    EXPECT_EQ(Game.mission_end, MISSION_RUNNING);
    EXPECT_EQ(ModuleRunner.next, nullptr) << "no screen to go back to: the program quits";
}

TEST_F(LocalGame, ARestartInPlaceClearsScoresAndPutsEverythingBackAtItsStart) {
    Local_Init();
    ASSERT_TRUE(run(20));
    uint32_t session = Server.session_id;
    // What the mission made: its moving objects and the player, its static objects.
    const uint32_t movers = Dcb_CountList(Server.pools.active), buildings = Level.static_count;
    ASSERT_GT(movers, 1u);
    ASSERT_GT(buildings, 0u);
    for (int restart = 1; restart <= 2; restart++) {
        SCOPED_TRACE(restart);
        Server.slots[0].score = 5;
        DCB* aircraft = Server.slots[0].aircraft;
        ASSERT_NE(aircraft, nullptr);
        aircraft->position[0] = 5000 << 16;
        Game.mission_end = MISSION_RESTART;
        ASSERT_EQ(Local_Tick(), 0u);
        EXPECT_EQ(Game.mission_end, MISSION_RUNNING);
        EXPECT_EQ(Server.session_id, session + (uint32_t)restart);
        EXPECT_EQ(Server.slots[0].score, 0);
        EXPECT_EQ(aircraft->position[0], Mission.starts[0].position[0]);
        EXPECT_EQ(aircraft->position[2], Mission.starts[0].position[2]);
        EXPECT_EQ(Level.static_count, buildings);
        // The client starts over too, at the start the level gave it (its
        // first step may settle the wheels on the runway).
        ASSERT_NE(Level.player, nullptr);
        EXPECT_EQ(Level.player->position[0], Client.start_position[0]);
        EXPECT_EQ(Level.player->position[2], Client.start_position[2]);
        EXPECT_NEAR(Level.player->position[1], Client.start_position[1], 0x10000);
        EXPECT_EQ(Client.remote_list, nullptr);
        ASSERT_TRUE(run(20));
        EXPECT_GT(Dcb_CountList(Client.remote_list), 0u) << "reports of the new session arrive";
        EXPECT_EQ(Dcb_CountList(Server.pools.active), movers);
    }
    Local_Shutdown();
}

TEST_F(LocalGame, TheNextLevelReplacesTheOldOneInTheSameMemory) {
    Local_Init();
    ASSERT_TRUE(run(20));
    uint32_t session = Server.session_id, level = Server.slots[0].level_id, client_level = Client.level_id;
    const uint32_t movers = Dcb_CountList(Server.pools.active), buildings = Level.static_count;
    uint32_t before = blocks();
    Server.restart_request = 2;
    ASSERT_TRUE(run(20));
    EXPECT_EQ(Server.session_id, session + 1);
    EXPECT_EQ(Server.slots[0].level_id, level + 1);
    EXPECT_NE(Client.level_id, client_level) << "the client took the new level";
    EXPECT_EQ(Client.level_loaded, 1u);
    EXPECT_EQ(Server.slots[0].level_pending, 0u) << "and said so";
    EXPECT_EQ(Dcb_CountList(Server.pools.active), movers);
    EXPECT_EQ(Level.static_count, buildings);
    EXPECT_EQ(blocks(), before) << "the old level's memory was given back";
    Local_Shutdown();
}

TEST_F(LocalGame, CampaignOneMissionOneFliesRestartsAndEnds) {
    uint32_t before = blocks();
    Local_Init();
    ASSERT_TRUE(run(1000));
    ASSERT_EQ(Client.level_loaded, 1u);
    EXPECT_TRUE(plat_MessageBoxLog().empty()) << plat_MessageBoxLog().front().text;
    uint32_t session = Server.session_id;
    Game.mission_end = MISSION_RESTART;
    ASSERT_TRUE(run(1000));
    EXPECT_EQ(Server.session_id, session + 1);
    EXPECT_EQ(Client.level_loaded, 1u);
    ASSERT_NE(Level.player, nullptr);
    EXPECT_GT(Dcb_CountList(Client.remote_list), 0u);
    // The pilot leaves: the module says so at once and gives its memory back.
    Game.mission_end = MISSION_LEAVE;
    EXPECT_EQ(Local_Tick(), 1u);
    Local_Shutdown();
    EXPECT_EQ(blocks(), before);
    EXPECT_TRUE(plat_MessageBoxLog().empty()) << plat_MessageBoxLog().front().text;
}

// The runner keeps updating a module through the rest of a catch-up burst
// after it asked to leave: the leaving game writes its mission_end line
// once all the same.
TEST_F(LocalGame, ALeavingGameTracesItsEndOnceHoweverOftenItIsUpdated) {
    ScratchDir trace_dir{"gyrfin-endtrace"};
    const std::string path = trace_dir + "/trace.txt";
    setenv("GYRFIN_TRACE", path.c_str(), 1);
    Trace_Open();
    Local_Init();
    ASSERT_TRUE(run(200));
    Game.mission_end = MISSION_LEAVE;
    for (int i = 0; i < 4; i++) EXPECT_EQ(Local_Tick(), 1u);
    Local_Shutdown();
    Trace_Close();
    unsetenv("GYRFIN_TRACE");
    std::ifstream in(path);
    int ends = 0;
    for (std::string l; std::getline(in, l);)
        if (l.find(" mission_end ") != std::string::npos) ends++;
    EXPECT_EQ(ends, 1);
}

// ---------------------------------------------------------------------------
// The trace lines.

struct TraceLines : testing::Test {
    ScratchDir dir{"gyrfin-trace"};
    std::string path;
    void SetUp() override {
        path = dir + "/trace.txt";
        setenv("GYRFIN_TRACE", path.c_str(), 1);
        OwnAircraft = OwnAircraftState{};
    }
    void TearDown() override {
        Trace_Close();
        unsetenv("GYRFIN_TRACE");
    }
    std::vector<std::string> lines() {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

TEST_F(TraceLines, ATickLineGivesPositionHeightSpeedAndAttitudeInItsUnits) {
    const int32_t origin[3] = {0, 0, 0};
    ASSERT_EQ(Terrain_GetHeight(origin), 0);  // the ground the heights below are over
    struct Case {
        int32_t y, speed, yaw, pitch, roll;
        const char* fields;  // AGL KNOTS HEADING PITCH ROLL
    } cases[] = {
        {0x1388000, 0x9999, 0, 0, 0, "5000 227 0 0 0"},                     // 312.5 units up, 0.6 a tick
        {0x10000, 0x10000, 0x800000, 0x400000, 0x1000000, "16 378 90 45 -180"},
        {-0x8000, 0, 0x1FFFFFF, -0x400000, -0x800000, "-8 0 359 -45 -90"},   // angles wrap to 25 bits
        {0, 0x20000, 0x3800000, 0x1FC00000, 0x7FFFFFFF, "0 757 270 -45 0"},  // only the low 25 bits count
        {0, 0, 0, 0x900000, 0, "0 0 0 90 0"},                               // past straight up reads 90
    };
    Trace_Open();
    ASSERT_TRUE(Trace_IsOn());
    // A player aircraft's record: throttle 80, gear down, flaps 2, the
    // radar and the rudder damaged (the derived link flag is not shown).
    DcbPool pool{};
    pool.record_size = sizeof(DcbPlayer);
    DcbPlayer a{};
    a.pool = &pool;
    a.throttle = 80;
    a.gear = 0;
    a.flaps = 2;
    OwnAircraft = OwnAircraftState{};
    OwnAircraft.damage[DAMAGE_LINK] = 1;
    OwnAircraft.damage[DAMAGE_RADAR] = 1;
    OwnAircraft.damage[DAMAGE_RUDDER] = 1;
    a.position[0] = -0x123456;
    a.position[2] = 0x7FFFFFFF;
    uint32_t tick = 7;
    for (const Case& c : cases) {
        a.position[1] = c.y;
        a.speed = c.speed;
        a.yaw = c.yaw;
        a.pitch = c.pitch;
        a.roll = c.roll;
        Trace_Tick(tick++, &a);
    }
    Trace_Tick(tick, nullptr);  // no aircraft, no line
    std::vector<std::string> got = lines();  // flushed line by line: readable before the close
    ASSERT_EQ(got.size(), std::size(cases));
    tick = 7;
    for (size_t i = 0; i < got.size(); i++) {
        std::ostringstream want;
        want << "tick " << tick++ << " -1193046 " << cases[i].y << " 2147483647 " << cases[i].fields << " 80 1 2 10";
        EXPECT_EQ(got[i], want.str());
    }
}

TEST_F(TraceLines, EventLinesKeepTheirKindOneWord) {
    Trace_Open();
    Trace_Event(12, "mission_end", 1, 0, 0);
    Trace_Event(13, "two words", -5, 6, -7);
    Trace_Event(14, "", 0, 0, 0);
    Trace_Event(15, nullptr, 1, 2, 3);
    Trace_Close();
    EXPECT_FALSE(Trace_IsOn());
    Trace_Event(16, "after", 0, 0, 0);  // closed: written nowhere
    std::vector<std::string> want = {"event 12 mission_end 1 0 0", "event 13 two_words -5 6 -7", "event 14 ? 0 0 0",
                                     "event 15 ? 1 2 3"};
    EXPECT_EQ(lines(), want);
}

TEST_F(TraceLines, WithoutTheVariableNothingIsWritten) {
    unsetenv("GYRFIN_TRACE");
    Trace_Open();
    EXPECT_FALSE(Trace_IsOn());
    DCB a{};
    Trace_Tick(1, &a);
    Trace_Event(1, "x", 0, 0, 0);
    EXPECT_FALSE(std::ifstream(path).good());
}

// ---------------------------------------------------------------------------
// The game program, headless, from a copy of the game folder.

struct GameProgram : testing::Test {
    ScratchDir dir{"gyrfin-local"};
    void SetUp() override {
        PlatProcessResult c =
            plat_RunProcess({"/bin/cp", "-r", std::string(GYRFIN_GAME_DIR) + "/.", dir}, {}, "", 30000);
        ASSERT_EQ(c.exit_code, 0) << c.output;
        std::remove((dir + "/gyrfin.sav").c_str());
    }
    PlatProcessResult run(const std::string& script, std::vector<std::string> env, std::vector<std::string> args = {},
                          uint32_t limit_ms = 90000) {
        std::ofstream(dir + "/input.txt") << script;
        std::vector<std::string> all = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_INPUT=input.txt"};
        all.insert(all.end(), env.begin(), env.end());
        std::vector<std::string> argv = {dir + "/gyrfin"};
        argv.insert(argv.end(), args.begin(), args.end());
        return plat_RunProcess(argv, all, dir, limit_ms);
    }
    std::vector<std::string> read_lines(const std::string& name) {
        std::ifstream in(dir + "/" + name);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

std::vector<long long> fields_of(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<long long> out;
    for (long long v; in >> v;) out.push_back(v);
    return out;
}

TEST_F(GameProgram, TheMissionRoadFliesTheFirstMissionAndEscapeQuitsWithATrace) {
    PlatProcessResult r = run(test_ShiftScript("200 key 0x1B\n201 key 0x59\n201 char 0x79\n202 key 0x1B\n", kMissionRoadTicks),
                              {"GYRFIN_MISSION=C1M1", "GYRFIN_TRACE=trace.txt"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("Cannot open file"), std::string::npos) << r.output;
    std::vector<std::string> lines = read_lines("trace.txt");
    ASSERT_GT(lines.size(), 150u);
    // The player's start in the first mission's file.
    std::string orf = test_ReadFile(dir + "/C1M1.ORF");
    MissionLayout layout;
    MissionFault fault;
    ASSERT_EQ(Level_CheckMission((const uint8_t*)orf.data(), (uint32_t)orf.size(), &layout, &fault), 1) << fault.text;
    long long start_x = 0, start_z = 0;
    bool found = false;
    for (uint32_t i = 0; i < layout.placement_count && !found; i++) {
        const uint8_t* p = (const uint8_t*)orf.data() + layout.placements + i * MISSION_PLACEMENT_SIZE;
        if (p[PLACE_KIND] != PLACE_KIND_START || !p[PLACE_ACTIVE] || p[PLACE_SLOT] != 0) continue;
        start_x = proto_I32(p, PLACE_X);
        start_z = proto_I32(p, PLACE_Z);
        found = true;
    }
    ASSERT_TRUE(found);
    long long last_tick = -1;
    size_t ticks = 0;
    for (const std::string& l : lines) {
        if (l.rfind("tick ", 0) != 0) continue;
        std::vector<long long> f = fields_of(l);
        ASSERT_EQ(f.size(), 13u) << l;
        if (last_tick >= 0) {
            EXPECT_EQ(f[0], last_tick + 1) << l;
        } else {
            EXPECT_EQ(f[1], start_x) << "the first tick finds the player at the mission's start: " << l;
            EXPECT_EQ(f[3], start_z) << l;
        }
        last_tick = f[0];
        ticks++;
    }
    // About one line per tick until Escape.
    EXPECT_GT(ticks, 150u);
    EXPECT_LT(ticks, 260u);
    ASSERT_EQ(lines.back().rfind("event ", 0), 0u) << lines.back();
    // event T mission_end A B C: A is the value that ended the mission.
    std::istringstream event(lines.back());
    std::string word, kind;
    long long at = -1, value = -1;
    event >> word >> at >> kind >> value;
    EXPECT_EQ(kind, "mission_end") << lines.back();
    EXPECT_EQ(value, MISSION_LEAVE) << lines.back();
    EXPECT_GE(at, last_tick) << "written in the tick that left";
    EXPECT_LE(at, last_tick + 1);
}

TEST_F(GameProgram, TheMissionVariableIsCheckedBeforeAnythingStarts) {
    struct Case {
        const char* mission;
        int exit_code;
        const char* output;  // expected in the output, or null
    } cases[] = {
        {"DM01", 0, nullptr},
        {"C2M3", 0, nullptr},
        {"../C1M1", 1, "GYRFIN_MISSION: not a mission name"},
        {"C1M1.ORF", 1, "GYRFIN_MISSION: not a mission name"},
        {"ABCDEFGHIJKLMNOP", 1, "GYRFIN_MISSION: not a mission name"},  // 16 characters
    };
    for (const Case& c : cases) {
        PlatProcessResult r = run(test_ShiftScript("30 key 0x1B\n31 key 0x59\n31 char 0x79\n32 key 0x1B\n", kMissionRoadTicks),
                                  {std::string("GYRFIN_MISSION=") + c.mission});
        ASSERT_TRUE(r.exited) << c.mission << r.output;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.mission << r.output;
        if (c.output) {
            EXPECT_NE(r.output.find(c.output), std::string::npos) << c.mission << r.output;
        }
    }
}

// The launch screen's search has no time limit: with nobody at the
// address it is still looking long after any join would have timed out,
// until the player goes back, which ends a /LAUNCH start.
TEST_F(GameProgram, ALaunchFileNamingNoGameSearchesUntilThePlayerGoesBack) {
    uint16_t port = plat_PickFreePort();
    ASSERT_NE(port, 0);
    std::string addr = "127.0.0.1:" + std::to_string(port);
    // Blanks after the address run past the reader's 31 characters: the
    // value is cut there, ended, and its blanks are dropped.
    std::ofstream(dir + "/launch.cfg", std::ios::binary)
        << "[CONNECT]\r\nSERVER=0\r\nCLIENT=1\r\nADDR=" << addr << std::string(40, ' ') << "\r\n";
    PlatProcessResult r = run("3400 snap searching\n3500 key 0x1B\n", {"GYRFIN_FRAMES=" + std::string(dir)}, {"/LAUNCH"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(std::ifstream(dir + "/searching.png").good()) << "the screen was gone before the player left";
    EXPECT_EQ(r.output.find("no game found"), std::string::npos) << r.output;
}

TEST_F(GameProgram, WithoutALaunchFileTheLaunchScreenWaitsForEscape) {
    PlatProcessResult r = run("60 key 0x1B\n", {}, {"/LAUNCH"}, 30000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

// A dedicated server and a network client, each a real program started
// from its launch file, over each network driver.
class LaunchRoad : public testing::TestWithParam<const char*> {
protected:
    ScratchDir server_dir{"gyrfin-server"}, client_dir{"gyrfin-client"};
    void SetUp() override {
        for (const std::string& d : {std::string(server_dir), std::string(client_dir)}) {
            PlatProcessResult c =
                plat_RunProcess({"/bin/cp", "-r", std::string(GYRFIN_GAME_DIR) + "/.", d}, {}, "", 30000);
            ASSERT_EQ(c.exit_code, 0) << c.output;
            std::remove((d + "/gyrfin.sav").c_str());
        }
    }
    PlatProcessResult run(const std::string& dir, const std::string& script) {
        std::ofstream(dir + "/input.txt") << script;
        return plat_RunProcess({dir + "/gyrfin", "/LAUNCH"},
                               {"GYRFIN_BACKEND=headless", "GYRFIN_INPUT=input.txt", "GYRFIN_TRACE=trace.txt",
                                "GYRFIN_FRAMES=" + dir, std::string("GYRFIN_NETDRIVER=") + GetParam()},
                               dir, 60000);
    }
};

TEST_P(LaunchRoad, AClientJoinsADedicatedServerFliesAndBothQuitOnEscape) {
    uint16_t port = plat_PickFreePort();
    ASSERT_NE(port, 0);
    std::string addr = "127.0.0.1:" + std::to_string(port);
    // The server listens where its settings' TCP/IP address says.
    settings_SetDefaults();
    std::snprintf(Settings.tcp_address, sizeof Settings.tcp_address, "%s", addr.c_str());
    uint8_t sav[SETTINGS_FILE_SIZE];
    settings_Encode(Settings, sav);
    settings_SetDefaults();
    std::ofstream(server_dir + "/gyrfin.sav", std::ios::binary).write((const char*)sav, sizeof sav);
    std::ofstream(server_dir + "/launch.cfg", std::ios::binary) << "[CONNECT]\r\nSERVER=1\r\n";
    std::ofstream(client_dir + "/launch.cfg", std::ios::binary)
        << "[CONNECT]\r\nSERVER=0\r\nCLIENT=1\r\nADDR=" << addr << "\r\n";

    // Real time: the server stops after 15 s, the client 10 s after it
    // starts, which leaves it several seconds to find and join the game on
    // a loaded machine.
    PlatProcessResult server;
    std::thread host([&] { server = run(server_dir, "560 snap status\n600 key 0x1B\n"); });
    PlatProcessResult client = run(client_dir, "400 key 0x1B\n401 key 0x59\n401 char 0x79\n402 key 0x1B\n");
    host.join();
    ASSERT_TRUE(server.exited) << server.output;
    ASSERT_TRUE(client.exited) << client.output;
    EXPECT_EQ(server.exit_code, 0) << server.output;
    EXPECT_EQ(client.exit_code, 0) << client.output;

    // The client had its level from the server: it traced its flight.
    std::ifstream in(client_dir + "/trace.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    size_t ticks = 0;
    for (const std::string& l : lines) ticks += l.rfind("tick ", 0) == 0;
    EXPECT_GT(ticks, 150u) << client.output;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("event ", 0), 0u);
    EXPECT_NE(lines.back().find(" mission_end 1 "), std::string::npos) << lines.back();
    // The server's status screen is shown in colours: its palette is the
    // region's, not the black it starts in.
    {
        std::ifstream png(server_dir + "/status.png", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
        PlatRgbaImage picture;
        std::string error;
        ASSERT_TRUE(plat_DecodePng(bytes, &picture, &error)) << error;
        size_t lit = 0;
        for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
            lit += picture.rgba[i] + picture.rgba[i + 1] + picture.rgba[i + 2] > 120;
        EXPECT_GT(lit, 500u) << "the slot lines and figures are drawn in visible colours";
    }
    // The server flies nothing itself.
    std::ifstream server_trace(server_dir + "/trace.txt");
    std::string first;
    std::getline(server_trace, first);
    EXPECT_EQ(first.rfind("tick ", 0), std::string::npos) << first;
}

INSTANTIATE_TEST_SUITE_P(Drivers, LaunchRoad, testing::Values("linkmux", "dplay"));

}  // namespace
