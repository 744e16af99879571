// The game frame of a network server with sixteen players in the game and
// about 300 objects: building the players' packets and reading them on a
// network client, one whole server tick and its parts, and the bytes each
// client is sent a second at the network and the single-player send rates.
//
// Everything runs in this process. The server is a dedicated one over the
// linkmux driver with a scripted library underneath: the players' packets
// come in through the driver's receive and the server's packets go out
// through its send, into one inbox per player. Sixteen small pilots stand in
// for the players' programs: each flies a circle in a formation, sends its
// state once per send interval, and acknowledges the events, the static
// objects and the level the server sends it, so the server stays in the
// steady state of a running game. One network client (the game's own client
// module) loads the level of slot 0 and reads the packets in the first
// benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/net/net.h"
#include "engine/net/net_local.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_linkmux.h"
#include "platform/platform.h"
#include "sim/client.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/object.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "sim/server_local.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kUnit = 0x10000;
constexpr double kTickSeconds = 0.025;
constexpr uint32_t kPlayers = SERVER_SLOTS;
constexpr uint32_t kObjects = 300;      // records in use over the server's pools
constexpr uint32_t kFirstNetId = 0x101;  // the transport's id of pilot 0
constexpr uint32_t kPilotPacket = 1024;  // the largest packet a pilot builds
constexpr uint32_t kWarmUpTicks = 640;   // 16 s: levels, statics and first events settled

const GameModeFlags kServerMode = {1, 0, 0, 1, 0, 0};  // a dedicated network server
const GameModeFlags kClientMode = {0, 0, 0, 1, 0, 0};  // a network client alone

// ---- The pilots --------------------------------------------------------------
//
// A pilot flies a circle of the formation: all sixteen turn round the same
// centre with their own offsets, so their views of the objects overlap as
// they do in a fight in one place.

constexpr double kFormationRadius = 400.0;  // units
constexpr double kFormationSpacing = 120.0;
constexpr double kPilotSpeed = 0.6;         // units a tick, about 230 knots

struct Pilot {
    uint32_t net_id;
    uint32_t frame;          // the frame number of its next state
    uint32_t session;
    uint32_t level_id;
    uint32_t ready_pending;  // the level block came: the next packet says ready
    uint32_t ack_batch, ack_batch_pending;
    uint32_t acks[PROTO_MAX_IDS];
    uint32_t ack_count;
    uint32_t message_serial;
    uint8_t out[kPilotPacket];
    uint32_t out_size;
    uint8_t inbox[SERVER_SEND_BUFFER_SIZE];
    uint32_t inbox_size;
    uint64_t bytes_in, packets_in;
    uint32_t largest_in;
};

struct SimBenchRecord {
    bool open;
    bool failed;
    Pilot pilots[kPlayers];
    // Pilot packets waiting in the transport, oldest first.
    uint32_t wire[kPlayers];
    uint32_t wire_head, wire_count;
    uint32_t interval;  // the send interval the world runs at
    uint32_t objects_in_pools;
    uint32_t lcg;
};
SimBenchRecord SimBench;

uint32_t simbench_Random() {
    SimBench.lcg = SimBench.lcg * 1664525u + 1013904223u;
    return SimBench.lcg >> 8;
}
double simbench_Uniform(double low, double high) { return low + (high - low) * (simbench_Random() / 16777216.0); }

int32_t simbench_Angle(double radians) {
    double turns = radians / 6.283185307179586;
    turns -= std::floor(turns);
    return (int32_t)((uint32_t)(turns * kAngleTurn) & kAngleMask);
}

// Where a pilot is at a tick: position in whole units and heading.
void pilot_Place(uint32_t index, uint32_t tick, double out[3], int32_t* yaw) {
    double theta = tick * (kPilotSpeed / kFormationRadius);
    double dx = ((double)(index % 4) - 1.5) * kFormationSpacing;
    double dz = ((double)(index / 4) - 1.5) * kFormationSpacing;
    out[0] = dx + kFormationRadius * std::sin(theta);
    out[1] = 300.0 + 10.0 * index;
    out[2] = dz + kFormationRadius * std::cos(theta);
    *yaw = simbench_Angle(theta + 1.5707963267948966);
}

// The pilot's packet: its state where it will be at the server's next
// report, then what it owes the server.
void pilot_Build(Pilot* p, uint32_t index) {
    ProtoWriter w;
    Proto_BeginWrite(&w, p->out, sizeof p->out);
    uint8_t* b = Proto_BeginBlock(&w, PKT_PLAYER_STATE, PKT_PLAYER_STATE_SIZE);
    double at[3];
    int32_t yaw;
    pilot_Place(index, Server.frame + SimBench.interval, at, &yaw);
    for (int i = 0; i < 3; i++) {
        proto_PutI32(b, 4 + 4 * i, (int32_t)(at[i] * kUnit));
        proto_PutI16(b, 46 + 2 * i, (int32_t)at[i]);  // the camera rides in the cockpit
    }
    proto_PutI16(b, 16, proto_AngleOut(yaw));
    proto_PutU16(b, 22, index);
    b[24] = 1;  // engine running
    b[28] = 1;  // airborne
    proto_PutU32(b, 30, p->frame++);
    proto_PutU32(b, 42, p->session);
    if (p->ready_pending) {
        uint8_t* m = Proto_BeginBlock(&w, MSG_READY, Proto_ClientMessageLength(MSG_READY));
        proto_PutU32(m, 4, (index + 1) << 16 | ++p->message_serial);
        proto_PutU32(m, 8, p->level_id);
        p->ready_pending = 0;
    }
    if (p->ack_batch_pending) {
        proto_PutU16(Proto_BeginBlock(&w, PKT_ACK_OBJECTS, PKT_ACK_OBJECTS_SIZE), 4, p->ack_batch);
        p->ack_batch_pending = 0;
    }
    if (p->ack_count && Proto_WriteAcks(&w, p->acks, p->ack_count)) p->ack_count = 0;
    p->out_size = Proto_End(&w);
}

// What a pilot takes from the server's packet: its level, the static batch
// and the ids of the events to acknowledge.
void pilot_Read(Pilot* p) {
    ProtoReader r;
    Proto_BeginRead(&r, p->inbox, p->inbox_size);
    uint16_t kind;
    const uint8_t* block;
    uint32_t length;
    while (Proto_NextBlock(&r, &kind, &block, &length) == PROTO_BLOCK) {
        if (kind == PKT_LEVEL && length >= PKT_LEVEL_HEADER_SIZE) {
            uint32_t id = proto_U32(block, 46);
            if (id != p->level_id) {
                p->level_id = id;
                p->session = proto_U32(block, 42);
                p->ready_pending = 1;
            }
        } else if (kind == PKT_STATIC_OBJECTS && length >= PKT_STATIC_HEADER_SIZE) {
            p->ack_batch = proto_U16(block, 4);
            p->ack_batch_pending = 1;
        } else if (kind == PKT_EVENTS && length >= PKT_EVENTS_HEADER_SIZE) {
            ProtoMessageReader m;
            Proto_BeginMessages(&m, block + PKT_EVENTS_HEADER_SIZE, length - PKT_EVENTS_HEADER_SIZE,
                                proto_U16(block, 4));
            uint16_t type;
            const uint8_t* msg;
            uint32_t n;
            while (Proto_NextMessage(&m, &type, &msg, &n) == PROTO_BLOCK)
                Proto_AddId(p->acks, &p->ack_count, proto_U32(msg, 4));
        }
    }
    p->inbox_size = 0;
}

// The pilots whose turn it is this tick put their packets on the wire; a
// pilot speaks once it has its level.
void pilots_Send() {
    const uint32_t mask = SimBench.interval - 1;
    for (uint32_t i = 0; i < kPlayers; i++) {
        Pilot* p = &SimBench.pilots[i];
        if (!p->level_id || (i & mask) != (Server.frame & mask)) continue;
        pilot_Build(p, i);
        if (SimBench.wire_count < kPlayers) {
            SimBench.wire[(SimBench.wire_head + SimBench.wire_count) % kPlayers] = i;
            SimBench.wire_count++;
        }
    }
}

void pilots_Read() {
    for (Pilot& p : SimBench.pilots)
        if (p.inbox_size) pilot_Read(&p);
}

// ---- The scripted linkmux library ---------------------------------------------------

int32_t wire_Ok() { return LINKMUX_OK; }
int32_t wire_InitTcpip(const char*) { return LINKMUX_OK; }
int32_t wire_Enum(LinkmuxSessionDesc*, uint32_t, LinkmuxEnumCallback, uint32_t, uint32_t) { return LINKMUX_OK; }
int32_t wire_Desc(LinkmuxSessionDesc*) { return LINKMUX_OK; }
int32_t wire_CreatePlayer(uint32_t* id, LinkmuxPlayerInfo*, uint32_t) { return *id = 1, LINKMUX_OK; }
int32_t wire_ServerId(uint32_t* id) { return *id = 1, LINKMUX_OK; }
int32_t wire_GetMessage(void* buffer, uint32_t* size, uint32_t* sender) {
    if (SimBench.wire_count == 0) return *size = 0, LINKMUX_NO_MESSAGE;
    const Pilot& p = SimBench.pilots[SimBench.wire[SimBench.wire_head]];
    SimBench.wire_head = (SimBench.wire_head + 1) % kPlayers;
    SimBench.wire_count--;
    uint32_t n = p.out_size < *size ? p.out_size : *size;
    std::memcpy(buffer, p.out, n);
    *size = p.out_size;
    *sender = p.net_id;
    return LINKMUX_OK;
}
int32_t wire_PlayerName(uint32_t id, LinkmuxPlayerInfo* info) {
    std::memset(info, 0, sizeof *info);
    std::snprintf(info->name, sizeof info->name, "Pilot %u", id - kFirstNetId + 1);
    return LINKMUX_OK;
}
int32_t wire_SendToServer(const void*, uint32_t) { return LINKMUX_OK; }
int32_t wire_SendToClient(const void* data, uint32_t size, uint32_t id) {
    uint32_t index = id - kFirstNetId;
    if (index >= kPlayers || size > SERVER_SEND_BUFFER_SIZE) return LINKMUX_FAILED;
    Pilot& p = SimBench.pilots[index];
    std::memcpy(p.inbox, data, size);
    p.inbox_size = size;
    p.bytes_in += size;
    p.packets_in++;
    if (size > p.largest_in) p.largest_in = size;
    return LINKMUX_OK;
}
int32_t wire_Destroy(uint32_t) { return LINKMUX_OK; }
void wire_Cancel() {}

const LinkmuxApi kWire = {wire_Ok,         wire_InitTcpip,    wire_Enum,       wire_Ok,         wire_Desc,
                          wire_Desc,       wire_CreatePlayer, wire_ServerId,   wire_GetMessage, wire_PlayerName,
                          wire_SendToServer, wire_SendToClient, wire_Destroy,  wire_Ok,         wire_Cancel,
                          wire_Ok,         wire_Ok};

// ---- The world ---------------------------------------------------------------------------

// The AI objects turn on circles: a constant turn and a step along the
// heading, as the level's own movers do.
void simbench_CircleThink(DCB* o) {
    o->direction[0] = fx_Mul(Math_Sin(o->yaw), o->speed);
    o->direction[1] = 0;
    o->direction[2] = fx_Mul(Math_Sin(fx_Add(o->yaw, kAngleQuarter)), o->speed);
    for (int i = 0; i < 3; i++) o->step[i] = o->direction[i];
    Object_Move(o);
}

// An AI object on a circle round a centre within the players' near range:
// four in five are aircraft, the rest vehicles on the ground.
bool simbench_AddMover() {
    DCB* o = Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
    if (!o) return false;
    bool aircraft = simbench_Random() % 5 != 0;
    double r = simbench_Uniform(0, 1000), a = simbench_Uniform(0, 6.283185307179586);
    double radius = aircraft ? simbench_Uniform(150, 500) : simbench_Uniform(80, 300);
    double speed = aircraft ? simbench_Uniform(0.3, 0.7) : simbench_Uniform(0.03, 0.08);
    double start = simbench_Uniform(0, 6.283185307179586);
    o->position[0] = (int32_t)((r * std::sin(a) + radius * std::sin(start)) * kUnit);
    o->position[1] = aircraft ? (int32_t)(simbench_Uniform(150, 700) * kUnit) : 0;
    o->position[2] = (int32_t)((r * std::cos(a) + radius * std::cos(start)) * kUnit);
    o->yaw = simbench_Angle(start + 1.5707963267948966);
    o->speed = (int32_t)(speed * kUnit);
    o->yaw_rate = simbench_Angle(speed / radius);
    o->type = (uint16_t)(Level.mission_shape_base + (aircraft ? 1 : 2));
    o->shape = level_ShapeModel(o->type);
    o->scale = kUnit;
    o->draw = Object_Draw;
    o->think = simbench_CircleThink;
    o->state_flags = aircraft ? 1 : 0;
    o->engine_flags = 1;
    o->hit_points = o->max_hit_points = 100;
    o->side_flags = 8;
    Dcb_QueueAdd(o);
    if (aircraft) Rel_Register(o, &Server.pools);
    return true;
}

uint32_t simbench_CountObjects() {
    uint32_t n = 0;
    for (const DcbPool& pool : Server.pools.pools)
        if (pool.records) n += pool.count - Dcb_CountFree(&pool);
    return n;
}

void simbench_SetInterval(uint32_t interval) {
    SimBench.interval = interval;
    Server.send_interval = interval;
    Server.send_mask = interval - 1;
    Server.send_shift = 0;
    while ((1u << Server.send_shift) < interval) Server.send_shift++;
}

// The time spent in each part of a tick, in seconds.
struct TickParts {
    double slots, objects, receive, distribute, build, read, send;
    uint64_t packets, bytes, near_records;
};

double simbench_Since(Clock::time_point* t) {
    Clock::time_point now = Clock::now();
    double s = std::chrono::duration<double>(now - *t).count();
    *t = now;
    return s;
}

// One server tick in the order of Server_Tick, each part timed; the packet
// of each slot due is built, read by the client when asked, and sent.
void simbench_TickInParts(TickParts* t, bool client_reads) {
    pilots_Send();
    Clock::time_point c = Clock::now();
    Server_ApplyNotices();
    if (Server.rules && Server.rules->frame) Server.rules->frame();
    Server_StepSlots();
    t->slots += simbench_Since(&c);
    Server_StepObjects();
    t->objects += simbench_Since(&c);
    Server_Receive();
    Server_ApplyNotices();
    t->receive += simbench_Since(&c);
    Server_DistributeEvents();
    t->distribute += simbench_Since(&c);
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        PlayerSlot* slot = &Server.slots[i];
        if (!slot->in_use || !(slot->active || slot->level_pending)) continue;
        if ((i & Server.send_mask) != (Server.frame & Server.send_mask)) continue;
        uint32_t size = Server_BuildPacket(slot);
        t->build += simbench_Since(&c);
        if (client_reads) {
            GameMode = kClientMode;
            Client_ReadPacket(Server.send_buffer, size);
            GameMode = kServerMode;
            t->read += simbench_Since(&c);
            t->near_records += Client.object_count;
        }
        if (size) Server_SendToPLayer(slot, size);
        t->send += simbench_Since(&c);
        t->packets++;
        t->bytes += size;
    }
    Server_ApplyNotices();
    Server.frame++;
    pilots_Read();
}

// The real tick, with the pilots on the wire around it; returns its time.
double simbench_Tick() {
    pilots_Send();
    Clock::time_point c = Clock::now();
    Server_Tick();
    double s = simbench_Since(&c);
    pilots_Read();
    return s;
}

void simbench_Run(uint32_t ticks) {
    for (uint32_t i = 0; i < ticks; i++) simbench_Tick();
}

// The world at a send interval: switched and settled.
void simbench_UseInterval(uint32_t interval) {
    if (SimBench.interval == interval) return;
    simbench_SetInterval(interval);
    simbench_Run(4 * 16);
}

bool simbench_Fail(const char* why) {
    std::fprintf(stderr, "sim bench: %s\n", why);
    SimBench.failed = true;
    return false;
}

// The engine, the server with its sixteen players and 300 objects, and the
// client with slot 0's level, made once per process.
bool simbench_Open() {
    if (SimBench.open) return true;
    if (SimBench.failed) return false;
    SimBench = SimBenchRecord{};
    SimBench.lcg = 12345;

    PlatOptions o;
    o.headless = true;
    o.fast_clock = true;
    if (!plat_InitWith(o, "")) return simbench_Fail("no platform");
    sys_RegisterClass(1);
    SysMgr = SystemRecord{};
    app_SetIdentity();
    if (!sys_CreateWindow(1, SW_SHOWNORMAL)) return simbench_Fail("no window");
    app_SetArenaSizes();
    app_InitMemory();

    Settings.dm_max_players = kPlayers;
    Settings.music_on = 0;
    Settings.squadron_name[0] = 0;
    Game = GameRecord{};
    Level = LevelRecord{};
    LevelSelect = LevelSelectRecord{};
    Loopback = LoopbackLink{};
    Net = NetState{};
    lmnet_SetApi(&kWire);
    net_SelectDriver(1);
    if (net_Init() != 0) return simbench_Fail("no transport");
    Net.hosting = 1;

    GameMode = kServerMode;
    Server_Init();
    if (!Server.slots || Game.mission_end) return simbench_Fail("the server did not start");
    simbench_SetInterval(Server.send_interval);
    for (uint32_t i = 0; i < kPlayers; i++) {
        SimBench.pilots[i].net_id = kFirstNetId + i;
        SimBench.pilots[i].frame = 1;
        Net.last_sender = kFirstNetId + i;
        Net.joined_data = nullptr;
        Net.joined_size = 0;
        Server_OnPlayerJoined();
    }
    if (Server.player_count != kPlayers) return simbench_Fail("not every player got a slot");
    while (simbench_CountObjects() < kObjects)
        if (!simbench_AddMover()) return simbench_Fail("the AI pool is full");

    // The client takes the level block the server builds for slot 0.
    PlayerSlot* first = &Server.slots[0];
    uint32_t size = Server_BuildPacket(first);
    GameMode = kClientMode;
    Client_Init();
    Client_ReadPacket(Server.send_buffer, size);
    GameMode = kServerMode;
    if (!Client.level_loaded) return simbench_Fail("the client did not load its level");

    simbench_Run(kWarmUpTicks);
    for (uint32_t i = 0; i < kPlayers; i++) {
        const PlayerSlot& s = Server.slots[i];
        if (!s.active || s.level_pending || s.statics_left) return simbench_Fail("a player is not in the game");
    }
    SimBench.objects_in_pools = simbench_CountObjects();
    SimBench.open = true;
    return true;
}

void simbench_WorldCounters(benchmark::State& state) {
    state.counters["players"] = (double)Server.player_count;
    state.counters["objects"] = (double)SimBench.objects_in_pools;
    state.counters["active"] = (double)Dcb_CountList(Server.pools.active);
}

// ---- The benchmarks --------------------------------------------------------------------------

// Per iteration, 16 ticks: each slot's packet is built on its tick and read
// by the client. The time is that of the builds and reads alone.
void SimFrameBuildAndRead(benchmark::State& state) {
    if (!simbench_Open()) {
        state.SkipWithError("the world could not be made");
        return;
    }
    simbench_UseInterval(16);
    TickParts t{};
    for (auto _ : state) {
        double before = t.build + t.read;
        for (uint32_t i = 0; i < SimBench.interval; i++) simbench_TickInParts(&t, true);
        state.SetIterationTime(t.build + t.read - before);
    }
    state.SetItemsProcessed((int64_t)t.packets);
    state.SetBytesProcessed((int64_t)t.bytes);
    if (t.packets) {
        state.counters["packet_bytes"] = (double)t.bytes / (double)t.packets;
        state.counters["build_us"] = t.build * 1e6 / (double)t.packets;
        state.counters["read_us"] = t.read * 1e6 / (double)t.packets;
        state.counters["near_records"] = (double)t.near_records / (double)t.packets;
    }
    state.counters["client_remotes"] = (double)Dcb_CountList(Client.remote_list);
    simbench_WorldCounters(state);
}
BENCHMARK(SimFrameBuildAndRead)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One tick. whole: Server_Tick itself, the pilots' packets of the tick
// arriving through the driver. parts: the same steps called one by one and
// timed (without the message pump and the status keys).
void SimServerTick(benchmark::State& state) {
    if (!simbench_Open()) {
        state.SkipWithError("the world could not be made");
        return;
    }
    simbench_UseInterval(16);
    const bool parts = state.range(0) != 0;
    TickParts t{};
    uint64_t ticks = 0, bytes0 = 0, packets0 = 0;
    for (const Pilot& p : SimBench.pilots) bytes0 += p.bytes_in, packets0 += p.packets_in;
    for (auto _ : state) {
        if (parts) {
            double before = t.slots + t.objects + t.receive + t.distribute + t.build + t.send;
            simbench_TickInParts(&t, false);
            state.SetIterationTime(t.slots + t.objects + t.receive + t.distribute + t.build + t.send - before);
        } else {
            state.SetIterationTime(simbench_Tick());
        }
        ticks++;
    }
    if (parts && ticks) {
        state.counters["slots_us"] = t.slots * 1e6 / (double)ticks;
        state.counters["objects_us"] = t.objects * 1e6 / (double)ticks;
        state.counters["receive_us"] = t.receive * 1e6 / (double)ticks;
        state.counters["distribute_us"] = t.distribute * 1e6 / (double)ticks;
        state.counters["build_us"] = t.build * 1e6 / (double)ticks;
        state.counters["send_us"] = t.send * 1e6 / (double)ticks;
    }
    uint64_t bytes = 0, packets = 0;
    for (const Pilot& p : SimBench.pilots) bytes += p.bytes_in, packets += p.packets_in;
    if (ticks) state.counters["packets_per_tick"] = (double)(packets - packets0) / (double)ticks;
    if (packets > packets0) state.counters["packet_bytes"] = (double)(bytes - bytes0) / (double)(packets - packets0);
    simbench_WorldCounters(state);
}
BENCHMARK(SimServerTick)->Arg(0)->Arg(1)->ArgName("parts")->UseManualTime()->Unit(benchmark::kMicrosecond);

// The bytes the server sends each client: per iteration one send interval
// of real ticks, so that every slot is sent one packet. interval 16 is the
// network rate (2.5 packets a second), 2 the single-player rate (20).
void SimBytesPerClient(benchmark::State& state) {
    if (!simbench_Open()) {
        state.SkipWithError("the world could not be made");
        return;
    }
    const uint32_t interval = (uint32_t)state.range(0);
    simbench_UseInterval(interval);
    uint64_t bytes0 = 0, packets0 = 0, ticks = 0;
    for (Pilot& p : SimBench.pilots) bytes0 += p.bytes_in, packets0 += p.packets_in, p.largest_in = 0;
    for (auto _ : state) {
        double s = 0;
        for (uint32_t i = 0; i < interval; i++) s += simbench_Tick();
        state.SetIterationTime(s);
        ticks += interval;
    }
    uint64_t bytes = 0, packets = 0;
    uint32_t largest = 0;
    for (const Pilot& p : SimBench.pilots) {
        bytes += p.bytes_in;
        packets += p.packets_in;
        if (p.largest_in > largest) largest = p.largest_in;
    }
    bytes -= bytes0;
    packets -= packets0;
    const double seconds = (double)ticks * kTickSeconds;
    if (packets && seconds > 0) {
        state.counters["packet_bytes"] = (double)bytes / (double)packets;
        state.counters["packets_per_s_per_client"] = (double)packets / kPlayers / seconds;
        state.counters["bytes_per_s_per_client"] = (double)bytes / kPlayers / seconds;
    }
    state.counters["largest_packet"] = (double)largest;
    simbench_WorldCounters(state);
    simbench_UseInterval(16);
}
// A fixed 16 s of game time at each rate: the same figures every run.
BENCHMARK(SimBytesPerClient)->Arg(16)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SimBytesPerClient)->Arg(2)->Iterations(320)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
