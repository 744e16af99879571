// The game client against hand-built server packets: the level block, the
// near and static objects, the events with their repeats and acknowledgements,
// and the packet the client sends back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "frontend/squadron.h"
#include "render/camera.h"
#include "render/hud_local.h"
#include "sim/client.h"
#include "sim/client_local.h"
#include "sim/level.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/server.h"
#include "tests/support/headless.h"

namespace {

constexpr uint32_t kSession = 7;
// Any session other than the level's own. A frame block carrying it puts the client out of step
// with its level until a frame with the right session arrives.
constexpr uint32_t kOldSession = 6;
// One world unit in 16.16 fixed point. Angles use the same scale with 512 to a full turn, so a yaw
// of 0x400000 is 64 * kUnit, an eighth of a turn.
constexpr int32_t kUnit = 0x10000;

// ---- Server packets ----------------------------------------------------------

struct ServerPacket {
    // The writer is set up over this object's own array, so a packet is passed on by reference or
    // pointer and not copied. The zero fill lets the writers below set only the bytes a test cares
    // about.
    uint8_t data[PROTO_MAX_PACKET] = {};
    ProtoWriter w;
    ServerPacket() { Proto_BeginWrite(&w, data, sizeof data); }
    // Returns the start of the block, from which the offsets in the writers count. Kind and length
    // take the first four bytes, so a writer's own fields begin at 4. A block that does not fit
    // fails the test and gives null.
    uint8_t* Block(uint16_t kind, uint32_t length) {
        uint8_t* b = Proto_BeginBlock(&w, kind, length);
        EXPECT_NE(b, nullptr) << "test packet too big";
        return b;
    }
    // Closes the packet and hands it straight to the client's reader, with no tick or transport
    // between. ClientTest::Tick is the way to send one through the loopback instead.
    void Read() { Client_ReadPacket(data, Proto_End(&w)); }
};

// The defaults describe a block the client accepts. A test changes the one thing it is about, so a
// refusal can only come from that change.
struct LevelSpec {
    uint32_t version = PROTO_VERSION;
    uint32_t level_id = 1;
    uint32_t session = kSession;
    uint16_t slot = 3;
    int32_t position[3] = {100 * kUnit, 300 * kUnit, -200 * kUnit};
    int32_t yaw = 0x400000;
    uint16_t aircraft_shape = 0;
    std::vector<std::string> shapes = {"fgt_a.pak", "tank.pak"};
    uint32_t waypoints = 2;
    uint32_t roster = 2;
    uint8_t region = 0, time_of_day = 1;
    std::string ref = "ref01.ref";
    bool ref_unterminated = false;
    bool shape_unterminated = false;
    // -1 writes the true count. Any other value goes into the header while the records stay as
    // they are, which makes a block that lies about its contents.
    int32_t declared_shapes = -1, declared_roster = -1;  // counts other than those written
    uint32_t cut = 0;                                      // bytes missing at the end
};

// Lays the block out as a header, then 16 bytes for each shape name, 20 for each waypoint and 26
// for each roster entry. The defaults give 32 + 40 + 52 = 124 bytes after the header. Returns
// without writing when the packet has no room.
void WriteLevel(ServerPacket& p, const LevelSpec& s) {
    uint32_t length = PKT_LEVEL_HEADER_SIZE + (uint32_t)s.shapes.size() * 16 + s.waypoints * 20 + s.roster * 26 - s.cut;
    uint8_t* b = p.Block(PKT_LEVEL, length);
    if (!b) return;
    // The block is built at its full size in a zeroed scratch buffer, so every field has its place
    // even when the cut makes the real block too short to hold the last ones.
    uint8_t* full = new uint8_t[length + s.cut]();
    proto_PutU32(full, 4, s.version);
    proto_PutU16(full, 8, s.slot);
    proto_PutU16(full, 10, s.declared_shapes >= 0 ? (uint32_t)s.declared_shapes : (uint32_t)s.shapes.size());
    for (int i = 0; i < 3; i++) proto_PutI32(full, 12 + 4 * i, s.position[i]);
    proto_PutI32(full, 24, s.yaw);
    proto_PutU16(full, 36, s.aircraft_shape);
    proto_PutU16(full, 38, s.waypoints);
    proto_PutU16(full, 40, s.declared_roster >= 0 ? (uint32_t)s.declared_roster : s.roster);
    proto_PutU32(full, 42, s.session);
    proto_PutU32(full, 46, s.level_id);
    full[52] = s.region;
    full[53] = s.time_of_day;
    full[56] = 2;
    full[57] = 4;
    full[61] = 0xFF;
    // A name is copied up to 16 bytes and shorter ones are padded by the zero fill. A name of
    // exactly 16 characters therefore has no terminator, just like the filled field.
    if (s.ref_unterminated)
        std::memset(full + 68, 'R', 16);
    else
        std::memcpy(full + 68, s.ref.c_str(), s.ref.size() < 16 ? s.ref.size() : 16);
    uint8_t* q = full + PKT_LEVEL_HEADER_SIZE;
    for (const std::string& name : s.shapes) {
        if (s.shape_unterminated)
            std::memset(q, 'S', 16);
        else
            std::memcpy(q, name.c_str(), name.size() < 16 ? name.size() : 16);
        q += 16;
    }
    // Waypoint i begins with (i + 1) * 1000 units, so each can be told apart: the second, 20 bytes
    // in, starts with 2000 units.
    for (uint32_t i = 0; i < s.waypoints; i++, q += 20) proto_PutI32(q, 0, (int32_t)(i + 1) * 1000 * kUnit);
    // Entry i is named PILOT and its number, has its index at 22 and a side of 10 + i at 24. Entry
    // 1 is thus PILOT1 on side 11, which the level test looks for.
    for (uint32_t i = 0; i < s.roster; i++, q += 26) {
        std::string name = "PILOT" + std::to_string(i);
        std::memcpy(q, name.c_str(), name.size());
        proto_PutU16(q, 22, i);
        proto_PutU16(q, 24, 10 + i);
    }
    // The first four bytes are skipped because Block has already put the kind and the shortened
    // length there. Copying them from the scratch buffer would overwrite both with zeros.
    std::memcpy(b + 4, full + 4, length - 4);
    delete[] full;
}

// One 28-byte record. Positions are whole units, or eighths of a unit from the block's reference
// when flag 0x10 is set. Angles are in 512ths of a turn, and a speed of 256 is one unit a tick.
// The state decides how long the client keeps the object once it is no longer reported.
struct NearRecord {
    uint32_t id;
    int16_t pos[3] = {0, 0, 0};
    int16_t att[3] = {0, 0, 0};
    uint16_t speed = 0;
    uint8_t flags = 0;
    uint8_t state = 1;
    uint8_t shape = 1;
};

// The reference point matters only to records with flag 0x10 and is the origin when none is given.
// A declared count of -1 stands for the number of records really written.
void WriteNear(ServerPacket& p, const std::vector<NearRecord>& records, const int32_t reference[3] = nullptr,
               int32_t declared = -1) {
    uint8_t* b = p.Block(PKT_OBJECTS_NEAR, 18 + 28 * (uint32_t)records.size());
    if (!b) return;
    proto_PutU16(b, 4, declared >= 0 ? (uint32_t)declared : (uint32_t)records.size());
    for (int i = 0; i < 3; i++) proto_PutI32(b, 6 + 4 * i, reference ? reference[i] : 0);
    uint8_t* r = b + 18;
    for (const NearRecord& n : records) {
        proto_PutU32(r, 0, n.id);
        for (int i = 0; i < 3; i++) {
            proto_PutI16(r, 4 + 2 * i, n.pos[i]);
            proto_PutI16(r, 10 + 2 * i, n.att[i]);
        }
        proto_PutU16(r, 16, n.speed);
        r[19] = n.shape;
        r[20] = 1;
        r[21] = n.flags;
        r[22] = n.state;
        r[26] = 1;
        r += 28;
    }
}

// The client compares this session with that of its level. Near objects and some of the events act
// only while the two agree, so most tests need a matching frame before anything else.
void WriteFrame(ServerPacket& p, uint32_t frame, uint32_t session) {
    uint8_t* b = p.Block(PKT_FRAME, PKT_FRAME_SIZE);
    proto_PutU32(b, 4, frame);
    proto_PutU32(b, 12, session);
}

// Height is not a choice here: WriteStatics puts every object at 10 units. Static objects are
// looked up by x and z.
struct StaticRecord {
    int32_t x, z;
    uint16_t shape = 3;
};

// The batch number at 4 is what the client acknowledges and what lets it recognise a batch sent
// again. The count at 6 can be made to disagree with the records through declared.
void WriteStatics(ServerPacket& p, uint32_t batch, const std::vector<StaticRecord>& records, int32_t declared = -1) {
    uint8_t* b = p.Block(PKT_STATIC_OBJECTS, 8 + 26 * (uint32_t)records.size());
    proto_PutU16(b, 4, batch);
    proto_PutU16(b, 6, declared >= 0 ? (uint32_t)declared : (uint32_t)records.size());
    uint8_t* r = b + 8;
    for (const StaticRecord& s : records) {
        proto_PutI32(r, 0, s.x);
        proto_PutI32(r, 4, 10 * kUnit);
        proto_PutI32(r, 8, s.z);
        proto_PutU16(r, 18, s.shape);
        r += 26;
    }
}

using Event = std::vector<uint8_t>;

// Builds an event of zeros behind an 8-byte head of type, length and id. The value goes in at 8
// only when the event has room for it, so the length must be at least 8. Callers overwrite the
// fields from 8 on for events of another layout.
Event Ev(uint16_t type, uint32_t id, uint32_t length = 24, uint32_t value = 0) {
    Event e(length, 0);
    proto_PutU16(e.data(), 0, type);
    proto_PutU16(e.data(), 2, length);
    proto_PutU32(e.data(), 4, id);
    if (length >= 12) proto_PutU32(e.data(), 8, value);
    return e;
}

// The text starts at 10, after a sound number, and ends with a zero. The length is rounded up to
// an even number: LOST needs 10 + 4 + 1 = 15 bytes and gets 16, while HELLO fits its 16 exactly.
Event TextEv(uint32_t id, const std::string& text, uint16_t sound = 0) {
    uint32_t length = 10 + (uint32_t)text.size() + 1;
    length += length & 1;
    Event e = Ev(EV_TEXT, id, length);
    proto_PutU16(e.data(), 8, sound);
    std::memcpy(e.data() + 10, text.c_str(), text.size());
    return e;
}

// Events lie back to back after a 6-byte head, and nothing but each event's own length field says
// where the next begins. That is why a wrong length or count is worth testing.
void WriteEvents(ServerPacket& p, const std::vector<Event>& events, int32_t declared = -1) {
    uint32_t length = 6;
    for (const Event& e : events) length += (uint32_t)e.size();
    uint8_t* b = p.Block(PKT_EVENTS, length);
    proto_PutU16(b, 4, declared >= 0 ? (uint32_t)declared : (uint32_t)events.size());
    uint8_t* q = b + 6;
    for (const Event& e : events) {
        std::memcpy(q, e.data(), e.size());
        q += e.size();
    }
}

// The count here is 32 bits wide, with the ids from 8 on, and it always matches the list. The
// acknowledgement test builds its overlong list by hand.
void WriteAcks(ServerPacket& p, const std::vector<uint32_t>& ids) {
    uint8_t* b = p.Block(PKT_ACK_MESSAGES, 8 + 4 * (uint32_t)ids.size());
    proto_PutU32(b, 4, (uint32_t)ids.size());
    for (size_t i = 0; i < ids.size(); i++) proto_PutU32(b, 8 + 4 * (uint32_t)i, ids[i]);
}

// ---- The client's packet -------------------------------------------------------

struct SentBlock {
    // The bytes are a copy, so a parsed packet stays readable after the next send has reused the
    // client's buffer.
    uint16_t kind;
    std::vector<uint8_t> bytes;
};

// Every call is a real send: it uses up one of each queued message's tries and empties the list of
// ids to confirm. A test that wants to look at one packet twice must keep the returned blocks.
std::vector<SentBlock> SendAndParse() {
    Client_SendPacket();
    std::vector<SentBlock> out;
    ProtoReader r;
    // The reader gets the whole buffer and not the packet's length, so the loop depends on the
    // reader reporting the packet's end. Any result other than PROTO_DONE after the last block
    // fails the test.
    Proto_BeginRead(&r, Client.send_buffer, CLIENT_SEND_BUFFER_SIZE);
    uint16_t kind;
    const uint8_t* b;
    uint32_t length;
    int result;
    while ((result = Proto_NextBlock(&r, &kind, &b, &length)) == PROTO_BLOCK) out.push_back({kind, {b, b + length}});
    EXPECT_EQ(result, PROTO_DONE) << "the client's packet is not a clean run of blocks";
    return out;
}

// The ids a sent packet acknowledges, in order.
std::vector<uint32_t> AckedIds(const std::vector<SentBlock>& blocks) {
    // Repeats are kept, since an event received twice before a send has to be confirmed twice.
    std::vector<uint32_t> ids;
    for (const SentBlock& b : blocks) {
        if (b.kind != PKT_ACK_MESSAGES) continue;
        uint32_t n = proto_U32(b.bytes.data(), 4);
        for (uint32_t i = 0; i < n; i++) ids.push_back(proto_U32(b.bytes.data(), 8 + 4 * i));
    }
    return ids;
}

// Queued messages of a type.
std::vector<const ClientEvent*> Queued(uint16_t type) {
    // Walks the send queue from its head, where new messages other than hits are put, so the first
    // entry is the newest of its type. The pointers lead into the client's own pool and hold only
    // until a send or an acknowledgement frees the message.
    std::vector<const ClientEvent*> out;
    for (const DllElement* e = Client.send_queue ? &Client.send_queue->link : nullptr; e; e = e->next) {
        // The cast is right only while the link is the first member of ClientEvent, so that both
        // have the same address.
        const ClientEvent* m = reinterpret_cast<const ClientEvent*>(e);
        if (proto_U16(m->message, 0) == type) out.push_back(m);
    }
    return out;
}

// ---- The fixture ------------------------------------------------------------------

class ClientTest : public ::testing::Test {
protected:
    // Start sets this back to 0 and Frame raises it before use, so the frame that LoadLevel sends
    // is number 1 and the next is 2. The launch test depends on these numbers.
    uint32_t server_frame = 0;
    // The loopback holds only a pointer to the waiting packet, so the bytes must outlive the
    // ServerPacket they came from.
    uint8_t to_client[LOOPBACK_BUFFER_SIZE] = {};

    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        Start();
    }
    // The client shuts down first, while its globals still hold their values. The server's pools
    // are cleared as well because one near-object test creates a pool there.
    void TearDown() override {
        Client_Shutdown();
        Server.pools = DcbPoolSet{};
        Loopback = LoopbackLink{};
        GameMode = GameModeFlags{};
        test_Close();
    }

    // A network client with nothing drawn, fresh from Client_Init.
    void Start(GameModeFlags mode = GameModeFlags{}) {
        // Memory, mode flags and cleared globals come before Client_Init, so that the client
        // starts from a known state. Music is off and the squadron name empty, so a level load
        // queues no squadron message unless a test sets a name afterwards.
        mem_Init();
        GameMode = mode;
        std::memset(static_cast<void*>(&Game), 0, sizeof Game);
        std::memset(static_cast<void*>(&Level), 0, sizeof Level);
        ModuleRunner.game_exit_code = 0;
        Settings.music_on = 0;
        Settings.squadron_name[0] = 0;
        SquadronBuffer = nullptr;
        Loopback = LoopbackLink{};
        OwnAircraft = OwnAircraftState{};
        server_frame = 0;
        Client_Init();
    }
    // Used between the rows of a table to give each row a new client. The old client must shut
    // down before Start calls mem_Init and clears the globals it used.
    void Restart(GameModeFlags mode = GameModeFlags{}) {
        Client_Shutdown();
        Start(mode);
    }

    // Loads a level and then sends a frame of the same session, so the client comes out in step.
    // The ASSERT lines end only this helper when they fail, not the test that called it.
    void LoadLevel(const LevelSpec& s = LevelSpec{}) {
        ServerPacket p;
        WriteLevel(p, s);
        p.Read();
        ASSERT_EQ(Client.level_loaded, 1u);
        ASSERT_NE(Level.player, nullptr);
        Frame(s.session);
    }
    void Frame(uint32_t session) {
        ServerPacket p;
        WriteFrame(p, ++server_frame, session);
        p.Read();
    }
    // An empty list still sends a block. This is how the tests tell the client that an object is
    // no longer reported, which differs from sending nothing at all.
    void Near(const std::vector<NearRecord>& records) {
        ServerPacket p;
        WriteNear(p, records);
        p.Read();
    }
    void Events(const std::vector<Event>& events) {
        ServerPacket p;
        WriteEvents(p, events);
        p.Read();
    }
    // One client tick, with a packet waiting in the loopback when given.
    void Tick(ServerPacket* p = nullptr) {
        // The packet is copied into the fixture's buffer, and the full flag tells the client that
        // something waits there. The client clears the flag when it takes the packet.
        if (p) {
            uint32_t size = Proto_End(&p->w);
            std::memcpy(to_client, p->data, size);
            Loopback.to_client = to_client;
            Loopback.to_client_size = size;
            Loopback.to_client_full = 1;
        }
        Client_Tick();
    }
};

// ---- The level block -----------------------------------------------------------------

using ClientLevelTest = ClientTest;

// A server repeats its level block until it is confirmed, so a known id must change nothing: the
// repeat has a different position to show whether it was applied. A new id must replace the level
// completely. The ready message is queued once for each level, and its value is the level id.
TEST_F(ClientLevelTest, RepeatedIdIsIgnoredAndNewIdReloadsInPlace) {
    LevelSpec first;
    LoadLevel(first);
    DCB* a = Level.player;
    EXPECT_EQ(a->position[0], first.position[0]);
    EXPECT_EQ(a->yaw, first.yaw);
    EXPECT_EQ(a->slot_byte, 3);
    // The player's slot fills the upper 16 bits, so slot 3 gives a base of 196608 and clients in
    // different slots number their objects from different ranges.
    EXPECT_EQ(Client.net_id_base, 3u << 16);
    EXPECT_EQ(Client.session_id, kSession);
    ASSERT_EQ(a->waypoint_count, 2u);
    EXPECT_EQ(proto_I32(a->waypoints, 20), 2000 * kUnit);
    EXPECT_STREQ(Game.roster[1].name, "PILOT1");
    EXPECT_EQ(Game.roster[1].side, 11);
    EXPECT_EQ(Client.squadron, -1);
    EXPECT_EQ(Client.loadout_kind, 2u);
    ASSERT_EQ(Queued(MSG_READY).size(), 1u);
    EXPECT_EQ(proto_U32(Queued(MSG_READY)[0]->message, 8), 1u);
    // A remote object is put in the first level so that the reload has something to drop. The
    // remote list must be empty after the second block.
    Near({NearRecord{.id = 77}});
    ASSERT_NE(Client_FindRemote(77), nullptr);
    uint32_t blocks = 0, total = 0, wasted = 0;
    // The number of memory blocks with one level loaded. The second level must end on the same
    // number, although its route is longer, or else something of the first was left allocated.
    mem_GetStats(&blocks, &total, &wasted);

    LevelSpec repeat = first;
    repeat.position[0] = 9000 * kUnit;
    ServerPacket p1;
    WriteLevel(p1, repeat);
    p1.Read();
    EXPECT_EQ(Level.player, a);
    EXPECT_EQ(Level.player->position[0], first.position[0]);
    EXPECT_EQ(Queued(MSG_READY).size(), 1u);

    LevelSpec next = first;
    next.level_id = 2;
    next.session = kSession + 5;
    next.position[0] = 4000 * kUnit;
    // Three waypoints where the first level had two, so a route kept from the old level would show
    // in the count.
    next.waypoints = 3;
    ServerPacket p2;
    WriteLevel(p2, next);
    p2.Read();
    ASSERT_EQ(Client.level_loaded, 1u);
    ASSERT_NE(Level.player, nullptr);
    EXPECT_EQ(Level.player->position[0], 4000 * kUnit);
    EXPECT_EQ(Level.player->waypoint_count, 3u);
    EXPECT_EQ(Client.level_id, 2u);
    EXPECT_EQ(Client.session_id, kSession + 5);
    EXPECT_EQ(Client.remote_list, nullptr);
    auto ready = Queued(MSG_READY);
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(proto_U32(ready[0]->message, 8), 2u);  // the newest at the head
    // The old level's memory, its route block included, went with it.
    uint32_t blocks_after = 0;
    mem_GetStats(&blocks_after, &total, &wasted);
    EXPECT_EQ(blocks_after, blocks);
}

// A block of another protocol version must make the client leave without touching what it has,
// whether or not a level is loaded. The tick afterwards returns 1, which is how the module learns
// that the client wants to leave.
TEST_F(ClientLevelTest, WrongVersionLeavesWithExitCodeOne) {
    struct Row {
        const char* name;
        bool level_before;
    } rows[] = {{"while waiting for the level", false}, {"in a level", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        DCB* before = nullptr;
        if (row.level_before) {
            LoadLevel();
            before = Level.player;
        }
        size_t ready = Queued(MSG_READY).size();
        LevelSpec bad;
        bad.version = PROTO_VERSION - 1;
        // An id the client has not seen, so the block is judged on its version and not passed over
        // as a repeat.
        bad.level_id = 9;
        ServerPacket p;
        WriteLevel(p, bad);
        p.Read();
        EXPECT_EQ(Game.mission_end, MISSION_LEAVE);
        EXPECT_EQ(ModuleRunner.game_exit_code, GAME_EXIT_VERSION);
        EXPECT_EQ(Client.level_loaded, row.level_before ? 1u : 0u);
        EXPECT_EQ(Level.player, before);
        EXPECT_EQ(Queued(MSG_READY).size(), ready);
        EXPECT_EQ(Client_Tick(), 1u) << "the module leaves";
    }
}

// Each row spoils one thing in an acceptable block. Some counts are too large in themselves,
// others claim more than the block holds: 40 declared roster entries would take 1040 bytes where
// 52 were written. The block must be refused as a whole, before any part of it reaches the game's
// state.
TEST_F(ClientLevelTest, HostileBlocksLoadNothing) {
    struct Row {
        const char* name;
        std::function<void(LevelSpec&)> change;
    } rows[] = {
        {"roster of 500", [](LevelSpec& s) { s.roster = 500; }},
        {"roster of 129", [](LevelSpec& s) { s.roster = 129; }},
        {"roster count beyond the block", [](LevelSpec& s) { s.declared_roster = 40; }},
        {"257 shapes", [](LevelSpec& s) { s.shapes.assign(257, "a.pak"); }},
        {"shape count beyond the block", [](LevelSpec& s) { s.declared_shapes = 300; }},
        {"shape name with a path", [](LevelSpec& s) { s.shapes[1] = "../etc/passwd"; }},
        {"shape name of 16 characters", [](LevelSpec& s) { s.shapes[0] = "../../etc/passwd"; }},
        {"shape name without terminator", [](LevelSpec& s) { s.shape_unterminated = true; }},
        {"empty shape name", [](LevelSpec& s) { s.shapes[0] = ""; }},
        {"REF name without terminator", [](LevelSpec& s) { s.ref_unterminated = true; }},
        {"REF name with a path", [](LevelSpec& s) { s.ref = "/etc/passwd"; }},
        {"block shorter than its counts", [](LevelSpec& s) { s.cut = 1; }},
        {"header cut short", [](LevelSpec& s) {
             // Without shapes, waypoints and roster the block is only its header, so cutting one
             // byte shortens the header itself and not a list behind it.
             s.shapes.clear();
             s.waypoints = s.roster = 0;
             s.cut = 1;
         }},
        {"region 6", [](LevelSpec& s) { s.region = 6; }},
        {"time of day 5", [](LevelSpec& s) { s.time_of_day = 5; }},
        {"slot 16", [](LevelSpec& s) { s.slot = 16; }},
        {"aircraft shape 256", [](LevelSpec& s) { s.aircraft_shape = 256; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        LevelSpec bad;
        row.change(bad);
        ServerPacket p;
        WriteLevel(p, bad);
        p.Read();
        EXPECT_EQ(Client.level_loaded, 0u);
        // The checks cover each place a half-read block could leave a trace: level memory, the
        // player, the ready message, the roster and the mission end. The mission keeps running,
        // unlike after a wrong version.
        EXPECT_EQ(Client.level_mem_start, nullptr) << "nothing was loaded";
        EXPECT_EQ(Level.player, nullptr);
        EXPECT_EQ(Client.send_queue, nullptr);
        EXPECT_EQ(Game.roster[0].name[0], 0);
        EXPECT_EQ(Game.mission_end, MISSION_RUNNING);
        // A sound block of the same id still loads afterwards.
        LoadLevel();
    }
}

// A join message is queued with the first level of a network game and never in single player. The
// second block has a new id, so the level really is reloaded and the unchanged count is not just
// the effect of an ignored repeat.
TEST_F(ClientLevelTest, SquadronJoinedOnFirstNetworkLevelOnly) {
    struct Row {
        const char* name;
        uint32_t single_player;
        size_t expected;
    } rows[] = {{"network game", 0, 1}, {"single player", 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GameModeFlags mode{};
        mode.single_player = row.single_player;
        // The restart has to come before the names are set, because Start empties the squadron
        // name. The level load then finds the name and queues the join.
        Restart(mode);
        std::strcpy(Settings.squadron_name, "TALONS");
        std::strcpy(Settings.squadron_password, "SECRET");
        LoadLevel();
        auto joins = Queued(MSG_SQUADRON);
        ASSERT_EQ(joins.size(), row.expected);
        if (row.expected) {
            EXPECT_STREQ(reinterpret_cast<const char*>(joins[0]->message + 8), "TALONS");
            EXPECT_STREQ(reinterpret_cast<const char*>(joins[0]->message + 30), "SECRET");
        }
        LevelSpec next;
        next.level_id = 2;
        ServerPacket p;
        WriteLevel(p, next);
        p.Read();
        EXPECT_EQ(Queued(MSG_SQUADRON).size(), row.expected) << "a level change joins no second time";
        Settings.squadron_name[0] = 0;
    }
}

// ---- Near objects ---------------------------------------------------------------------

using ClientNearTest = ClientTest;

// State bits 1 and 2 mark aircraft, which survive 100 near-object blocks that do not name them and
// go with the 101st. States 0 and 8 go with the first such block. The last check counts the free
// records, so an object that is dropped but never returned would be noticed.
TEST_F(ClientNearTest, MissingAircraftAreKeptAHundredBlocksGroundObjectsNone) {
    struct Row {
        const char* name;
        uint8_t state;
        uint32_t kept_blocks;
    } rows[] = {
        {"airborne", 1, 100}, {"aircraft", 2, 100}, {"ground object", 0, 0}, {"missile alone", 8, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        LoadLevel();
        Near({NearRecord{.id = 41, .state = row.state}});
        ASSERT_NE(Client_FindRemote(41), nullptr);
        for (uint32_t i = 0; i < row.kept_blocks; i++) Near({});
        EXPECT_NE(Client_FindRemote(41), nullptr) << "after " << row.kept_blocks << " blocks without it";
        Near({});
        EXPECT_EQ(Client_FindRemote(41), nullptr);
        EXPECT_EQ(Dcb_CountFree(&Client.remote_pool), CLIENT_REMOTE_POOL) << "its record is back in the pool";
    }
}

// Follows one object through the ways a report can be applied: first placement, blending from the
// present position, a jump, and a position relative to a reference point.
TEST_F(ClientNearTest, NewObjectsArePlacedKnownOnesBlend) {
    LoadLevel();
    // New: placed at the reported position (no speed: nothing to step back).
    Near({NearRecord{.id = 5, .pos = {100, 20, -50}, .att = {500, 0, 0}}});
    DCB* o = Client_FindRemote(5);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->position[0], 100 * kUnit);
    EXPECT_EQ(o->position[2], -50 * kUnit);
    EXPECT_EQ(o->yaw, 500 * kUnit);
    EXPECT_EQ(o->step[0], 0);
    // Hits on a remote object are not decided here. The routine set on it queues a message for the
    // server.
    EXPECT_EQ(o->hit_routine, Client_SendHit);

    // Known: the position stays, the step covers the way to the report in
    // one interval (16 ticks), the yaw turns the short way round.
    Near({NearRecord{.id = 5, .pos = {110, 20, -50}, .att = {10, 0, 0}}});
    ASSERT_EQ(Client_FindRemote(5), o);
    // The block itself moves nothing. It only sets the goal and the step, 10 units over 16 ticks
    // or 40960 a tick, and later ticks do the moving.
    EXPECT_EQ(o->position[0], 100 * kUnit);
    EXPECT_EQ(o->goal[0], 110 * kUnit);
    EXPECT_EQ(o->step[0], 10 * kUnit / 16);
    EXPECT_EQ(o->step[1], 0);
    EXPECT_EQ(o->yaw_rate, 22 * kUnit / 16) << "from 500/512 to 10/512 of a turn is 22/512 forward";

    // Flag 0x20: straight to the report.
    Near({NearRecord{.id = 5, .pos = {300, 20, -50}, .flags = 0x20}});
    EXPECT_EQ(o->position[0], 300 * kUnit);
    EXPECT_EQ(o->step[0], 0);
    EXPECT_EQ(o->yaw, 0);

    // A relative record: the reference plus the value in eighths of a unit.
    int32_t reference[3] = {1000 * kUnit, 50 * kUnit, 2000 * kUnit};
    // With flag 0x10 the x value 12 means 12 / 8 = 1.5 units and the y value -4 means half a unit
    // down, which puts the object at 1001.5, 49.5 and 2000.
    ServerPacket p;
    WriteNear(p, {NearRecord{.id = 6, .pos = {12, -4, 0}, .flags = 0x10}}, reference);
    p.Read();
    DCB* r = Client_FindRemote(6);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->position[0], 1000 * kUnit + 12 * kUnit / 8);
    EXPECT_EQ(r->position[1], 50 * kUnit - 4 * kUnit / 8);
    EXPECT_EQ(r->position[2], 2000 * kUnit);
}

// A new object with speed is set back along its heading by 16 of its own steps, here from z = 50
// to about 34. After one interval of 16 ticks it arrives where the server reported it, moving at
// its true speed.
TEST_F(ClientNearTest, MovingNewObjectStartsSixteenStepsBack) {
    LoadLevel();
    // Heading north (yaw 0) at 1.0 a tick.
    Near({NearRecord{.id = 8, .pos = {0, 100, 50}, .speed = 256}});
    DCB* o = Client_FindRemote(8);
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->step[2], kUnit, 4) << "one unit a tick, as the sine table gives it";
    EXPECT_EQ(o->step[0], 0);
    EXPECT_EQ(o->position[2], 50 * kUnit - 16 * o->step[2]);
    EXPECT_EQ(o->position[0], 0);
}

// Blocks are due every 16 ticks, and the blend is stretched or shortened to end on that schedule.
// The arrivals fall on ticks 16, 36, 46 and 76. At 36 the block is 4 late and is blended over 12
// ticks (65536 / 12 = 5461); at 46 it is 2 early and gets 18 (3640). At 76 it is 12 late, so the
// schedule starts afresh with a full 16 (4096).
TEST_F(ClientNearTest, BlendTimingFollowsThePacketsArrival) {
    LoadLevel();
    ASSERT_EQ(Client.objects_interval, 16u);
    ServerPacket first;
    WriteNear(first, {NearRecord{.id = 9, .pos = {0, 100, 0}, .state = 0}});
    Tick(&first);
    DCB* o = Client_FindRemote(9);
    ASSERT_NE(o, nullptr);
    struct Row {
        uint32_t ticks;        // since the previous near-objects block
        int32_t factor;        // 65536 / the ticks the block is blended over
        bool timing_restarts;
    } rows[] = {{16, 4096, false}, {20, 5461, false}, {10, 3640, false}, {30, 4096, true}, {16, 4096, false}};
    int16_t x = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ticks);
        // The loop runs one tick fewer than the row says, because the tick that delivers the
        // packet is the last of them.
        for (uint32_t t = 1; t < row.ticks; t++) Tick();
        x += 64;
        ServerPacket p;
        WriteNear(p, {NearRecord{.id = 9, .pos = {x, 100, 0}, .state = 0}});
        // Taken just before the tick that reads the block, since the new step is worked out from
        // where the object stands at that moment, wherever the earlier blend left it.
        int32_t before = o->position[0];
        Tick(&p);
        ASSERT_EQ(Client_FindRemote(9), o);
        // The way is held in 64 bits because the product below does not fit in 32: 64 units alone,
        // times 4096, come to about 17 billion.
        int64_t way = (int64_t)x * kUnit - before;
        EXPECT_EQ(o->step[0], (int32_t)((way * row.factor) >> 16));
        if (row.timing_restarts) {
            EXPECT_EQ(Client.tick, 0u);
            EXPECT_EQ(Client.next_objects_tick, 2 * Client.objects_interval);
        }
    }
}

// The declared count must fit the block's length. Three records need 18 + 84 = 102 bytes where the
// block has 74, and then not even the records that are there are used.
TEST_F(ClientNearTest, HostileCountsCreateNothing) {
    struct Row {
        const char* name;
        uint32_t written;
        int32_t declared;
    } rows[] = {{"count 3 with 2 records", 2, 3}, {"count 65535 with 1 record", 1, 65535}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        LoadLevel();
        std::vector<NearRecord> records;
        for (uint32_t i = 0; i < row.written; i++) records.push_back(NearRecord{.id = 100 + i});
        ServerPacket p;
        WriteNear(p, records, nullptr, row.declared);
        p.Read();
        EXPECT_EQ(Dcb_CountFree(&Client.remote_pool), CLIENT_REMOTE_POOL);
        EXPECT_EQ(Client.remote_list, nullptr);
    }
    // One id reported twice in a block makes one object.
    Restart();
    LoadLevel();
    Near({NearRecord{.id = 3}, NearRecord{.id = 3, .pos = {5, 0, 0}}});
    EXPECT_EQ(Dcb_CountFree(&Client.remote_pool), CLIENT_REMOTE_POOL - 1);
    // The second record with the same id finds the object that the first one made, so one pool
    // record is taken and one new object counted.
    EXPECT_EQ(Client.new_count, 1u);
}

// The level stays loaded throughout and only the session in the last frame block changes. The same
// near block is ignored under the old session and taken once a frame of the right session has
// come.
TEST_F(ClientNearTest, OutsideTheSessionNearObjectsAreIgnored) {
    LoadLevel();
    Frame(kOldSession);
    Near({NearRecord{.id = 12}});
    EXPECT_EQ(Client_FindRemote(12), nullptr);
    Frame(kSession);
    Near({NearRecord{.id = 12}});
    EXPECT_NE(Client_FindRemote(12), nullptr);
}

// When client and server share a process, a remote object can take its place directly from the
// server's object. The test checks both that it follows closely and that it stops as soon as that
// object is gone, even though the memory is in use again.
TEST_F(ClientNearTest, LocalCopyFollowsItsServerObjectWhileItLasts) {
    LoadLevel();
    // The local game: a server object in this process.
    GameMode.server = GameMode.local_client = 1;
    // The flags were zero while the client started, so no server exists yet. The test creates the
    // one pool it needs and links an object into the active list for the client to find by its id.
    ASSERT_EQ(Dcb_CreatePool(sizeof(DcbAi), 4, &Server.pools.pools[SERVER_POOL_AI], &Server.pools), 1);
    DCB* s = Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
    ASSERT_NE(s, nullptr);
    s->position[0] = 50 * kUnit;
    s->step[0] = 2 * kUnit;
    s->yaw = 0x123456;
    Dcb_Link(&Server.pools.active, s);
    // The report says 49 while the server's object stands at 50. The two differ so that the
    // result, 50 plus a step of 2, shows which of them the copy follows.
    Near({NearRecord{.id = s->id, .pos = {49, 0, 0}, .state = 0}});
    DCB* o = Client_FindRemote(s->id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->server_copy, s);
    Tick();
    EXPECT_EQ(o->position[0], 52 * kUnit) << "the server's position plus one step";
    EXPECT_EQ(o->yaw, 0x123456);

    // The server object goes and its record is taken by another object: the
    // copy lets go and moves on its own.
    Dcb_Unlink(&Server.pools.active, s);
    Dcb_Free(&Server.pools.pools[SERVER_POOL_AI], s);
    DCB* other = Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
    // The pool hands out the record just freed, so the pointer the client kept is again that of a
    // live object. Comparing pointers would not reveal the change.
    ASSERT_EQ(other, s);
    // A position far away, so that a copy still following the record would jump visibly. Instead
    // it must move by its own step.
    other->position[0] = 9000 * kUnit;
    int32_t before = o->position[0];
    Tick();
    EXPECT_EQ(o->server_copy, nullptr);
    EXPECT_EQ(o->position[0], before + o->step[0]);
}

// ---- Static objects ----------------------------------------------------------------------

using ClientStaticTest = ClientTest;

// The flag is needed because 0 is a valid batch number. A return value of 0 alone could mean
// either batch 0 or no acknowledgement.
uint32_t AckedBatch(const std::vector<SentBlock>& blocks, bool* found) {
    *found = false;
    for (const SentBlock& b : blocks)
        if (b.kind == PKT_ACK_OBJECTS) {
            *found = true;
            return proto_U16(b.bytes.data(), 4);
        }
    return 0;
}

// The server repeats a batch until it hears that it arrived, so a repeat must be confirmed again
// or it would be sent for ever, but must not add its objects twice. The total goes 2, 2, 3, 3, 7
// as batches of 2, 1 and 4 records come in, the first two of them twice.
TEST_F(ClientStaticTest, ResentBatchIsAcknowledgedAgainAndAppliedOnce) {
    LoadLevel();
    bool acked;
    struct Step {
        uint32_t batch;
        size_t records;
        uint32_t statics_after;
    } steps[] = {{0, 2, 2}, {0, 2, 2}, {1, 1, 3}, {1, 1, 3}, {2, 4, 7}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.batch);
        std::vector<StaticRecord> records;
        // The x position is ten times the batch number plus the record's index, so no two objects
        // share a place. The lookup at x = 20 after the loop finds the first record of batch 2.
        for (size_t i = 0; i < s.records; i++)
            records.push_back({(int32_t)(s.batch * 10 + i) * kUnit, 5 * kUnit});
        ServerPacket p;
        WriteStatics(p, s.batch, records);
        p.Read();
        EXPECT_EQ(Client.statics_received, s.statics_after);
        auto sent = SendAndParse();
        EXPECT_EQ(AckedBatch(sent, &acked), s.batch);
        EXPECT_TRUE(acked);
    }
    DCB* o = Object_FindStaticAt(20 * kUnit, 5 * kUnit);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->hit_routine, Client_SendHitKeyed);
    // Nothing read since the last packet: no acknowledgement.
    AckedBatch(SendAndParse(), &acked);
    EXPECT_FALSE(acked);
}

// A batch holds one to four records, and four are accepted in the test above. Sending no
// acknowledgement matters as much as applying nothing, because a confirmed batch would not be sent
// again.
TEST_F(ClientStaticTest, MalformedBatchesAreNeitherAppliedNorAcknowledged) {
    struct Row {
        const char* name;
        size_t written;
        int32_t declared;
    } rows[] = {{"count 0", 0, 0}, {"count 5", 5, 5}, {"count 4 with room for 3", 3, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        LoadLevel();
        std::vector<StaticRecord> records;
        for (size_t i = 0; i < row.written; i++) records.push_back({(int32_t)i * kUnit, 0});
        ServerPacket p;
        WriteStatics(p, 0, records, row.declared);
        p.Read();
        EXPECT_EQ(Client.statics_received, 0u);
        bool acked;
        AckedBatch(SendAndParse(), &acked);
        EXPECT_FALSE(acked);
    }
    // A record naming a shape outside the table is skipped, its batch still
    // taken.
    Restart();
    LoadLevel();
    ServerPacket p;
    // Two records go in and one is counted. A bad shape number costs only its own record, unlike a
    // bad count, which costs the whole batch.
    WriteStatics(p, 0, {{0, 0, 256}, {kUnit, 0, 2}});
    p.Read();
    EXPECT_EQ(Client.statics_received, 1u);
}

// ---- Events ----------------------------------------------------------------------------------

using ClientEventTest = ClientTest;

// Scores, player state and team win concern the running round and act only when the last frame has
// the level's session. Text, player info and the two squadron events act in either case. All seven
// are confirmed in both rows, since the server would otherwise keep repeating them.
TEST_F(ClientEventTest, OldSessionEventsAreAcknowledgedButOnlyAlwaysEventsAct) {
    struct Row {
        const char* name;
        uint32_t frame_session;
        bool in_step_act;
    } rows[] = {{"old session", kOldSession, false}, {"own session", kSession, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        LoadLevel();
        // The player state event below brings the hit points to 0, so they need a different value
        // first to show whether it acted.
        Level.player->hit_points = 100;
        Frame(row.frame_session);
        // A count of one and a single pair at 12, slot 2 with score 5. The length of 16 is exactly
        // 12 + 4, so the count and the event's size agree.
        Event scores = Ev(EV_SCORES, 101, 16, 1);
        proto_PutU16(scores.data(), 12, 2);
        proto_PutI16(scores.data(), 14, 5);
        Event info = Ev(EV_PLAYER_INFO, 105, 36);
        proto_PutU16(info.data(), 8, 4);
        std::memcpy(info.data() + 10, "ACE", 3);
        Event squadron = Ev(EV_SQUADRON_NAME, 107, 34);
        proto_PutU16(squadron.data(), 8, 2);
        std::memcpy(squadron.data() + 12, "EAGLES", 6);
        std::vector<Event> events = {scores,
                                     Ev(EV_PLAYER_STATE, 102, 24, 1),
                                     Ev(EV_TEAM_WIN, 103, 24, 3),
                                     TextEv(104, "HELLO"),
                                     info,
                                     Ev(EV_SQUADRON_JOINED, 106, 24, 9),
                                     squadron};
        Events(events);
        EXPECT_EQ(Client.score_count, row.in_step_act ? 1u : 0u);
        EXPECT_EQ(Level.player->hit_points, row.in_step_act ? 0 : 100);
        EXPECT_EQ(Client.winning_team, row.in_step_act ? 3u : 0u);
        ASSERT_NE(hud_RecentMessage(0), nullptr);
        EXPECT_STREQ(hud_RecentMessage(0), "HELLO");
        EXPECT_STREQ(Game.roster[4].name, "ACE");
        EXPECT_EQ(Client.squadron, 9);
        ASSERT_NE(SquadronBuffer, nullptr);
        EXPECT_STREQ(SquadronBuffer[2].name, "EAGLES");
        EXPECT_EQ(AckedIds(SendAndParse()), (std::vector<uint32_t>{101, 102, 103, 104, 105, 106, 107}));
    }
}

// A repeat is recognised by comparing with the ids of the events block before it, not with a full
// history. ONE is therefore shown once for two blocks in a row, but again after a block that held
// only TWO: three lines in all.
TEST_F(ClientEventTest, RepeatedEventIsHandledOnceAndAcknowledgedEachTime) {
    LoadLevel();
    uint32_t shown = hud_MessageCount();
    Events({TextEv(11, "ONE")});
    Events({TextEv(11, "ONE")});
    EXPECT_EQ(hud_MessageCount(), shown + 1);
    EXPECT_EQ(AckedIds(SendAndParse()), (std::vector<uint32_t>{11, 11}));
    // After a block without it, the same id is news again.
    Events({TextEv(13, "TWO")});
    Events({TextEv(11, "ONE")});
    EXPECT_EQ(hud_MessageCount(), shown + 3);
    EXPECT_EQ(AckedIds(SendAndParse()), (std::vector<uint32_t>{13, 11}));
    EXPECT_TRUE(AckedIds(SendAndParse()).empty()) << "the confirm list empties with each send";
}

// The list of ids to confirm has room for 128, which does not limit the events handled. Ids run 1,
// 3, 5 and so on, so the last one confirmed is 255. The event with id 257 is still shown, but goes
// unconfirmed.
TEST_F(ClientEventTest, AtMost128IdsAreAcknowledgedAllAreHandled) {
    LoadLevel();
    uint32_t shown = hud_MessageCount();
    std::vector<Event> events;
    for (uint32_t i = 0; i < 129; i++) events.push_back(TextEv(1 + 2 * i, "X"));
    Events(events);
    EXPECT_EQ(hud_MessageCount(), shown + 129);
    auto acked = AckedIds(SendAndParse());
    ASSERT_EQ(acked.size(), 128u);
    EXPECT_EQ(acked.back(), 1u + 2 * 127);
}

// Each row breaks one limit: an index outside a table, an event shorter than its fields, a count
// above what was sent, or a text that is too long or has no end. The events must be dropped
// without changing the roster or the scores. Two rows do show a text: one of 127 characters, and
// one good event under a count that is too high.
TEST_F(ClientEventTest, HostileEventsStayInsideTheirTables) {
    // The name field is filled with N up to 22 bytes with no terminator, or as far as a shorter
    // event reaches, so any write into the roster would show.
    auto roster_entry = [](uint16_t index, uint32_t length = 36) {
        Event e = Ev(EV_PLAYER_INFO, 21, length);
        proto_PutU16(e.data(), 8, index);
        std::memset(e.data() + 10, 'N', length - 10 < 22 ? length - 10 : 22);
        return e;
    };
    // n is the count the event claims and pairs is how many it holds. With 3 and 2 the event is 20
    // bytes long, where 24 would be needed.
    auto scores = [](uint32_t n, uint32_t pairs) {
        Event e = Ev(EV_SCORES, 23, 12 + 4 * pairs, n);
        for (uint32_t i = 0; i < pairs; i++) proto_PutU16(e.data(), 12 + 4 * i, i);
        return e;
    };
    auto text_of = [](uint32_t characters, bool terminated) {
        Event e = Ev(EV_TEXT, 25, 10 + characters + (terminated ? 2 : 0));
        std::memset(e.data() + 10, 'T', characters);
        return e;
    };
    struct Row {
        const char* name;
        std::vector<Event> events;
        int32_t declared;
        uint32_t texts_shown;
    } rows[] = {
        {"player info index 200", {roster_entry(200)}, -1, 0},
        {"player info index 16", {roster_entry(16)}, -1, 0},
        {"player info cut short", {roster_entry(2, 24)}, -1, 0},
        {"scores n = 50", {scores(50, 50)}, -1, 0},
        {"scores n beyond the event", {scores(3, 2)}, -1, 0},
        {"text without terminator", {text_of(128, false)}, -1, 0},
        {"text of 200 characters", {text_of(200, true)}, -1, 0},
        {"text of 127 characters", {text_of(127, true)}, -1, 1},
        {"count beyond the block", {TextEv(27, "FIRST")}, 5, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        LoadLevel();
        // A copy of the entire roster as the level left it. Comparing all of it also catches a
        // write into an entry other than the one named by the event.
        RosterEntry roster[GAME_ROSTER_SIZE];
        std::memcpy(roster, Game.roster, sizeof roster);
        uint32_t shown = hud_MessageCount();
        ServerPacket p;
        WriteEvents(p, row.events, row.declared);
        p.Read();
        EXPECT_EQ(std::memcmp(roster, Game.roster, sizeof roster), 0) << "the roster is untouched";
        EXPECT_EQ(Client.score_count, 0u);
        EXPECT_EQ(hud_MessageCount(), shown + row.texts_shown);
        if (row.texts_shown && hud_RecentMessage(0)) {
            EXPECT_LE(std::strlen(hud_RecentMessage(0)), 127u);
        }
    }
    // A message whose length runs past its block ends the block there.
    Restart();
    LoadLevel();
    ServerPacket p;
    // The block has 24 bytes for events, and the text event in it really takes 16. Its length
    // field is then raised to 200, which no longer fits, so the text must not appear.
    uint8_t* b = p.Block(PKT_EVENTS, 6 + 24);
    proto_PutU16(b, 4, 1);
    Event e = TextEv(29, "LOST");
    proto_PutU16(e.data(), 2, 200);
    std::memcpy(b + 6, e.data(), e.size());
    uint32_t shown = hud_MessageCount();
    p.Read();
    EXPECT_EQ(hud_MessageCount(), shown);
    // A squadron name for a record past the buffer is dropped.
    Event far = Ev(EV_SQUADRON_NAME, 31, 34);
    // The first index past the end. Besides not being stored, the event must not make the client
    // send a request.
    proto_PutU16(far.data(), 8, SQUADRON_RECORDS);
    proto_PutU16(far.data(), 10, 1);
    Events({far});
    EXPECT_TRUE(Queued(MSG_REQUEST).empty());
}

// The server can end the game by a quit event or by server info with all three values at -1; a
// single other value makes it ordinary information. A next-round event always moves the client to
// the new session, and its value decides between going on (1) and leaving (2).
TEST_F(ClientEventTest, ServerEndsTheGameOrStartsTheNextRound) {
    auto next_round = [](uint16_t value, uint32_t session) {
        Event e = Ev(EV_NEXT_ROUND, 41, 14);
        proto_PutU16(e.data(), 8, value);
        proto_PutU32(e.data(), 10, session);
        return e;
    };
    auto info = [](uint32_t a, uint32_t b, uint32_t c) {
        Event e = Ev(EV_SERVER_INFO, 43, 20, a);
        proto_PutU32(e.data(), 12, b);
        proto_PutU32(e.data(), 16, c);
        return e;
    };
    struct Row {
        const char* name;
        Event event;
        uint8_t mission_end;
        uint32_t exit_code;
        uint32_t session_after;
        bool request;
    } rows[] = {
        {"server quit", Ev(EV_SERVER_QUIT, 45), MISSION_LEAVE, GAME_EXIT_SERVER_ENDED, kSession, false},
        {"server info all -1", info(~0u, ~0u, ~0u), MISSION_LEAVE, GAME_EXIT_SERVER_ENDED, kSession, false},
        {"server info", info(~0u, ~0u, 5), MISSION_RUNNING, GAME_EXIT_NORMAL, kSession, false},
        {"next round", next_round(1, 30), MISSION_NEXT_ROUND, GAME_EXIT_NORMAL, 30, true},
        {"last round", next_round(2, 31), MISSION_LEAVE_AFTER_ROUND, GAME_EXIT_NORMAL, 31, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        LoadLevel();
        Frame(kOldSession);  // handled whatever the session
        Events({row.event});
        EXPECT_EQ(Game.mission_end, row.mission_end);
        EXPECT_EQ(ModuleRunner.game_exit_code, row.exit_code);
        EXPECT_EQ(Client.session_id, row.session_after);
        auto requests = Queued(MSG_REQUEST);
        ASSERT_EQ(requests.size(), row.request ? 1u : 0u);
        if (row.request) {
            // The request is of kind 3 and carries the new session, 30, taken from the event.
            // After the last round nothing is requested, as the client is about to leave.
            EXPECT_EQ(proto_U16(requests[0]->message, 8), 3u);
            EXPECT_EQ(proto_U32(requests[0]->message, 10), 30u);
        }
    }
}

// The event tells in which server frame the shot was fired, in 16 bits only. The difference from
// the present frame must be taken in 16 bits too: 2 - 0xFFFE gives 4. The projectile then starts
// four ticks along its path, at z = 4 * 4 = 16 units, instead of where it was fired.
TEST_F(ClientEventTest, LaunchCatchesUpTheTicksOnItsWay) {
    LoadLevel();
    Frame(kSession);  // server frame 2
    Event e = Ev(EV_LAUNCH, 51, 46, 9001);
    proto_PutI32(e.data(), 12, 10 * kUnit);
    proto_PutI32(e.data(), 32, kUnit);  // direction: north
    proto_PutU16(e.data(), 42, 0xFFFE);  // four frames back, across the 16-bit wrap
    Events({e});
    DCB* o = nullptr;
    // A new object goes into its pool's add queue first and not straight into the active list, so
    // the search follows queue_next.
    for (DCB* q = Client.pools.pools[CLIENT_POOL_EFFECTS].add_queue; q; q = q->queue_next)
        if (q->id == 9001) o = q;
    ASSERT_NE(o, nullptr) << "the projectile waits to join the active list";
    EXPECT_EQ(o->position[0], 10 * kUnit);
    EXPECT_EQ(o->position[2], 4 * 4 * kUnit) << "four ticks at four units a tick";
}

// ---- Sending -------------------------------------------------------------------------------

using ClientSendTest = ClientTest;

// A message is sent again with every packet until it is acknowledged or its budget runs out. The
// send that finds the budget used up still goes out, hence 5 sends for a budget of 4. Afterwards
// the record must return to the pool, or lost acknowledgements would drain it.
TEST_F(ClientSendTest, UnacknowledgedMessagesAreSentTheirBudgetPlusOne) {
    DCB target{};
    target.id = 99;
    struct Row {
        const char* name;
        std::function<void()> queue;
        uint16_t type;
        uint32_t sends;
    } rows[] = {
        {"trigger, budget 4", [] { Client_SendTrigger(11, 2); }, MSG_TRIGGER, 5},
        {"hit, budget 4", [&] { Client_SendHit(&target, nullptr); }, MSG_HIT, 5},
        {"chat, budget 2048", [] { Client_SendChatC("HI", 0); }, MSG_CHAT, 2049},
        {"ready, budget 2048", [] { Client_SendReady(4); }, MSG_READY, 2049},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        row.queue();
        uint32_t sends = 0;
        // More packets than the largest budget allows, 2049, so the count proves that the sending
        // stopped and was not merely cut off by the loop.
        for (int i = 0; i < 3000; i++)
            for (const SentBlock& b : SendAndParse()) sends += b.kind == row.type;
        EXPECT_EQ(sends, row.sends);
        EXPECT_EQ(DllList_CountFree(&Client.event_pool), CLIENT_EVENT_POOL) << "the message went back to the pool";
    }
}

// An acknowledgement removes the message with that id from the queue, and an id that matches
// nothing has no effect. The trigger is never acknowledged and shows the contrast: after 11
// packets it has used its five sends.
TEST_F(ClientSendTest, AcknowledgedMessageIsNeverSentAgain) {
    Client_SendChatC("ONCE", 0);
    Client_SendTrigger(1, 1);
    auto chat = Queued(MSG_CHAT);
    ASSERT_EQ(chat.size(), 1u);
    uint32_t id = proto_U32(chat[0]->message, 4);
    EXPECT_EQ(id % 2, 1u) << "message ids are odd serials";
    SendAndParse();
    ServerPacket p;
    WriteAcks(p, {id, 12345});
    p.Read();
    for (int i = 0; i < 10; i++)
        for (const SentBlock& b : SendAndParse()) EXPECT_NE(b.kind, MSG_CHAT);
    EXPECT_EQ(Queued(MSG_TRIGGER).size(), 0u) << "the trigger ran out of its budget meanwhile";
    // An acknowledgement list longer than its block is dropped whole.
    Client_SendReady(3);
    uint32_t ready = proto_U32(Queued(MSG_READY)[0]->message, 4);
    ServerPacket bad;
    // Twelve bytes hold the count and one id, yet the count says two. The one id present is that
    // of the queued ready message, so its staying in the queue shows that no part of the list was
    // used.
    uint8_t* b = bad.Block(PKT_ACK_MESSAGES, 12);
    proto_PutU32(b, 4, 2);
    proto_PutU32(b, 8, ready);
    bad.Read();
    EXPECT_EQ(Queued(MSG_READY).size(), 1u);
}

// Messages other than hits are put at the head of the queue and hits behind them all. The three
// others therefore come out in reverse order, while the two hits keep the order in which they were
// made.
TEST_F(ClientSendTest, HitsGoLastEverythingElseNewestFirst) {
    DCB a{}, b{};
    a.id = 1001;
    b.id = 1003;
    Client_SendTrigger(1, 1);
    Client_SendHit(&a, nullptr);
    Client_SendChatC("X", 0);
    Client_SendHitKeyed(&b, nullptr);
    Client_SendRequest(2, 5);
    std::vector<uint16_t> order;
    // The state and acknowledgement blocks are not queued messages, so they are left out of the
    // comparison.
    for (const SentBlock& s : SendAndParse())
        if (s.kind != PKT_PLAYER_STATE && s.kind != PKT_ACK_MESSAGES) order.push_back(s.kind);
    EXPECT_EQ(order, (std::vector<uint16_t>{MSG_REQUEST, MSG_CHAT, MSG_TRIGGER, MSG_HIT, MSG_HIT_KEYED}));
}

// The state sent is a forecast: position 16 ticks ahead, angles 8. With these values x is 100 + 16
// * 0.5 = 108, yaw 10 + 8 = 18, and roll -3 - 8 / 8 = -4. Positions go out in 16.16 fixed point,
// angles as whole 512ths of a turn.
TEST_F(ClientSendTest, PlayerStateCarriesThePredictionToTheNextSend) {
    LoadLevel();
    DCB* a = Level.player;
    a->position[0] = 100 * kUnit;
    a->step[0] = kUnit / 2;
    a->yaw = 10 * kUnit;
    a->yaw_rate = kUnit;
    a->pitch_rate = 50 * kUnit;  // the object's rate: not the one predicted
    // Pitch is predicted from this rate and gives 8 * 0.25 = 2. Using the object's own rate of 50
    // would give 400, so a mix-up of the two cannot go unnoticed.
    OwnAircraft.pitch_rate = kUnit / 4;
    a->roll = -(3 * kUnit);
    a->roll_rate = -kUnit / 8;
    a->state_flags = 1;
    a->engine_flags = 1;
    OwnAircraft.lock_state = 2;
    Camera.position[0] = 123 * kUnit;
    Client.frame = 33;
    auto sent = SendAndParse();
    ASSERT_FALSE(sent.empty());
    // The state block must come first in the packet, ahead of acknowledgements and queued
    // messages.
    ASSERT_EQ(sent[0].kind, PKT_PLAYER_STATE);
    ASSERT_EQ(sent[0].bytes.size(), PKT_PLAYER_STATE_SIZE);
    const uint8_t* s = sent[0].bytes.data();
    EXPECT_EQ(proto_I32(s, 4), 108 * kUnit) << "position plus 16 steps";
    EXPECT_EQ(proto_I16(s, 16), 18) << "yaw plus 8 ticks of its rate";
    EXPECT_EQ(proto_I16(s, 18), 2);
    EXPECT_EQ(proto_I16(s, 20), -4);
    EXPECT_EQ(proto_U16(s, 22), 3u);
    EXPECT_EQ(s[24], 1);
    EXPECT_EQ(s[27], 2);
    EXPECT_EQ(s[28], 1);
    EXPECT_EQ(proto_U32(s, 30), 33u);
    EXPECT_EQ(proto_U32(s, 42), kSession);
    EXPECT_EQ(proto_I16(s, 46), 123);
}

// The largest packet the client can be made to build: every message record holds a chat line of
// full length, and 128 ids wait to be confirmed. All of it must come out in a single send with
// nothing left behind. The three chats beyond the pool's size are simply not queued.
TEST_F(ClientSendTest, FullMessagePoolStillFitsOnePacket) {
    std::string line(127, 'C');
    for (uint32_t i = 0; i < CLIENT_EVENT_POOL + 3; i++) Client_SendChatC(line.c_str(), 1);
    EXPECT_EQ(Queued(MSG_CHAT).size(), CLIENT_EVENT_POOL) << "the pool gives no more";
    std::vector<Event> events;
    for (uint32_t i = 0; i < 128; i++) events.push_back(Ev(EV_RESPAWN, 1 + 2 * i));
    Events(events);
    auto sent = SendAndParse();
    uint32_t chats = 0;
    for (const SentBlock& b : sent) chats += b.kind == MSG_CHAT;
    EXPECT_EQ(chats, CLIENT_EVENT_POOL);
    EXPECT_EQ(AckedIds(sent).size(), 128u);
    // The chats are still queued after the send because their budget is far from used up. The text
    // starts at 12 and has 127 characters, so its terminator is at 139.
    const ClientEvent* first = Queued(MSG_CHAT)[0];
    EXPECT_EQ(proto_U16(first->message, 8), 1u);
    EXPECT_EQ(first->message[12 + 127], 0) << "the text ends inside its field";
}

// ---- The tick ----------------------------------------------------------------------------------

using ClientTickTest = ClientTest;

// A tick returns 1 for the two codes that leave the game and 0 for the others. When the client
// stays, the code is put back to running so that it acts once. Only the next round clears the
// remote objects, and the session is not changed by any of them, since that is the business of the
// event that announces the round.
TEST_F(ClientTickTest, MissionEndCodes) {
    struct Row {
        uint8_t mission_end;
        uint32_t result;
        bool remotes_kept;
    } rows[] = {
        {MISSION_RUNNING, 0, true},
        {MISSION_LEAVE, 1, true},
        {MISSION_RESTART, 0, true},  // no server here: nothing to restart
        {MISSION_NEXT_ROUND, 0, false},
        {MISSION_LEAVE_AFTER_ROUND, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((int)row.mission_end);
        Restart();
        LoadLevel();
        Near({NearRecord{.id = 61}});
        uint32_t session = Client.session_id;
        Game.mission_end = row.mission_end;
        EXPECT_EQ(Client_Tick(), row.result);
        if (row.result == 0) {
            EXPECT_EQ(Game.mission_end, MISSION_RUNNING);
        }
        EXPECT_EQ(Client.session_id, session);
        EXPECT_EQ(Client_FindRemote(61) != nullptr, row.remotes_kept);
    }
}

// Before a level is there, a tick neither counts frames nor advances the object timing; it only
// looks for packets. The level block then arrives through the loopback, which also shows that this
// path is served while waiting.
TEST_F(ClientTickTest, WaitingClientOnlyReceives) {
    uint32_t frame = Client.frame;
    for (int i = 0; i < 5; i++) EXPECT_EQ(Client_Tick(), 0u);
    EXPECT_EQ(Client.frame, frame);
    EXPECT_EQ(Client.tick, 0u);
    ServerPacket p;
    WriteLevel(p, LevelSpec{});
    Tick(&p);
    EXPECT_EQ(Client.level_loaded, 1u);
    EXPECT_EQ(Loopback.to_client_full, 0u) << "the packet was taken";
}

// A transport of the test's own: packets handed out in order with their
// sender, and the sends counted.
struct FakeNet {
    // The sender is stored with the bytes because the client judges a packet by who sent it.
    struct Packet {
        std::vector<uint8_t> bytes;
        uint32_t sender;
    };
    std::vector<Packet> inbox;
    size_t next = 0;
    uint32_t receives = 0, sends = 0;
    int32_t send_result = 0;
};
// The driver's entries are plain function pointers with no context argument, so the fake transport
// has to keep its state in a global. The fixture resets it before each test.
FakeNet g_net;

// Gives out one packet a call and null once the inbox has been used up. Size and sender are passed
// through Net, as the client reads them from there and not from the return value.
uint8_t* fake_Receive() {
    g_net.receives++;
    if (g_net.next >= g_net.inbox.size()) return nullptr;
    FakeNet::Packet& p = g_net.inbox[g_net.next++];
    Net.last_size = (uint32_t)p.bytes.size();
    Net.last_sender = p.sender;
    return p.bytes.data();
}

int32_t fake_SendToServer(const void*, uint32_t) {
    g_net.sends++;
    return g_net.send_result;
}

class ClientNetTest : public ClientTest {
protected:
    // A copy of the DirectPlay driver in which only receive and sendToServer are replaced.
    // Everything else keeps the entries of the real one, and the shared driver itself is not
    // altered.
    NetDriver driver = net_DirectPlayDriver;
    const NetDriver* saved = nullptr;
    void SetUp() override {
        g_net = FakeNet{};
        driver.receive = fake_Receive;
        driver.sendToServer = fake_SendToServer;
        // The driver is exchanged before the base SetUp, so that the client starts with it in
        // place. TearDown goes the other way round and shuts the client down before the old driver
        // returns.
        saved = net_CurrentDriver;
        net_CurrentDriver = &driver;
        ClientTest::SetUp();
    }
    void TearDown() override {
        ClientTest::TearDown();
        net_CurrentDriver = saved;
        Net.server_id = 0;
    }
    // The bytes are copied into the inbox, so the packet may go out of scope before a tick picks
    // it up.
    void Deliver(ServerPacket& p, uint32_t sender) {
        uint32_t size = Proto_End(&p.w);
        g_net.inbox.push_back({{p.data, p.data + size}, sender});
    }
};

// Both packets hold the same level block and only the sender differs, so the refusal of the first
// can have no other cause.
TEST_F(ClientNetTest, OnlyTheServersPacketsAreRead) {
    Net.server_id = 5;
    ServerPacket from_peer, from_server;
    WriteLevel(from_peer, LevelSpec{});
    WriteLevel(from_server, LevelSpec{});
    Deliver(from_peer, 9);
    Client_Tick();
    EXPECT_EQ(Client.level_loaded, 0u) << "a packet from another player";
    Deliver(from_server, 5);
    Client_Tick();
    EXPECT_EQ(Client.level_loaded, 1u);
    // The send result is kept for the lag display.
    g_net.send_result = NET_SEND_BUSY;
    while (Client.frame & Client.send_mask) Client_Tick();
    // The client sends only on frames whose bits under send_mask are all zero. The loop above
    // ticks until such a frame is next, so the following tick must add exactly one send.
    uint32_t sends = g_net.sends;
    Client_Tick();
    EXPECT_EQ(g_net.sends, sends + 1);
    EXPECT_EQ(Client.send_result, NET_SEND_BUSY);
}

// Client and server of a local game share one driver. If the client took a packet from it, the
// server would never see that packet, so the client's tick must not call receive at all.
TEST_F(ClientNetTest, LocalClientLeavesTheNetworkToTheServer) {
    LoadLevel();
    // Set after the level has loaded, so that the client starts and loads as an ordinary network
    // client and only the tick under test runs in local mode.
    GameMode.server = GameMode.local_client = 1;
    ServerPacket p;
    WriteEvents(p, {TextEv(3, "FOR THE SERVER")});
    Deliver(p, 9);
    uint32_t shown = hud_MessageCount();
    Client_Tick();
    EXPECT_EQ(g_net.receives, 0u);
    EXPECT_EQ(g_net.next, 0u) << "the packet waits for the server's receive";
    EXPECT_EQ(hud_MessageCount(), shown);
}

// Client_Init installs the three callbacks through which the network layer reports trouble. A
// timeout notice only informs the player and leaves connection_lost at 0, while the server leaving
// sets it to 1.
TEST_F(ClientTickTest, ConnectionNoticesReachTheHud) {
    ASSERT_NE(Net.on_session_lost, nullptr);
    ASSERT_NE(Net.on_server_left, nullptr);
    ASSERT_NE(Net.on_server_timeout, nullptr);
    Net.on_server_timeout(12);
    EXPECT_STREQ(hud_RecentMessage(0), "~2SERVER TIMEOUT - 12 SECONDS");
    EXPECT_EQ(Client.connection_lost, 0u);
    Net.on_server_left();
    EXPECT_STREQ(hud_RecentMessage(0), "CONNECTION TO SERVER LOST!");
    EXPECT_EQ(Client.connection_lost, 1u);
}

}  // namespace
