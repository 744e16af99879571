// Test support for the game server: a fixture with the server's records
// and small pools, recorders in place of the routines of other parts, a
// builder of client packets and a reader of the packets the server builds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/system/settings.h"
#include "frontend/squadron.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/proto.h"
#include "sim/server.h"
#include "sim/server_local.h"
#include "sim/weapons.h"

namespace server_test {

// One whole unit in 16.16 fixed point, so 1000 * kUnit is 65536000. Whole values have to stay
// within -32768 to 32767 to fit 32 bits.
constexpr int32_t kUnit = 0x10000;

// ---- Recorders of the routines the server calls ----------------------------

struct CallLog {
    // One line for each recorded call: the routine's name, then its numbers with spaces between,
    // so tests can compare plain strings.
    std::vector<std::string> lines;
    bool block_chat = false;
};
// Inline, so all test sources that include this header share a single log; SetUp empties it.
inline CallLog g_calls;

// A call without a target is written with the id 0.
inline void rec_Release(DCB*, uint32_t kind, DCB* target, DcbPoolSet*) {
    g_calls.lines.push_back("release " + std::to_string(kind) + " " + std::to_string(target ? target->id : 0));
}
// Of the point only x is kept, cut to whole units by the shift.
inline void rec_Bomb(DCB*, uint32_t kind, const int32_t* point, uint32_t mode, DcbPoolSet*) {
    g_calls.lines.push_back("bomb " + std::to_string(kind) + " " + std::to_string(point[0] >> 16) + " " +
                            std::to_string(mode));
}
inline void rec_Explosion(const int32_t*, uint32_t kind, DcbPool*) {
    g_calls.lines.push_back("explosion " + std::to_string(kind));
}
inline void rec_Wingman(DCB*, uint32_t order) { g_calls.lines.push_back("wingman " + std::to_string(order)); }
inline void rec_PlayerEvent(uint32_t kind, uint32_t id) {
    g_calls.lines.push_back("player_event " + std::to_string(kind) + " " + std::to_string(id));
}
inline void rec_Raise(uint32_t kind, uint32_t sub, uint32_t a, uint32_t b) {
    g_calls.lines.push_back("raise " + std::to_string(kind) + " " + std::to_string(sub) + " " + std::to_string(a) +
                            " " + std::to_string(b));
}
// Leaves no line in the log. The result is whatever the test has put in block_chat.
inline bool rec_Chat(const char*) { return g_calls.block_chat; }

// The entries are matched to the fields of ServerCallTable by position, so their order has to
// follow that table's.
inline const ServerCallTable kRecorders = {rec_Release, rec_Bomb,  rec_Explosion, rec_Wingman,
                                           rec_PlayerEvent, rec_Raise, rec_Chat};

// ---- A client's packet ---------------------------------------------------------

class Packet {
public:
    // The writer works directly in buf_, so the buffer gets its full size at once and is not
    // resized afterwards.
    Packet() { Proto_BeginWrite(&w_, buf_.data(), (uint32_t)buf_.size()); }
    // The state block of a slot at its aircraft's place, camera on it.
    uint8_t* State(const PlayerSlot* slot, uint32_t frame, uint32_t session = Server.session_id) {
        uint8_t* b = Proto_BeginBlock(&w_, PKT_PLAYER_STATE, PKT_PLAYER_STATE_SIZE);
        proto_PutU16(b, 22, slot->index);
        proto_PutU32(b, 30, frame);
        proto_PutU32(b, 42, session);
        // A slot without an aircraft is allowed: the block then gets just the slot, the frame and
        // the session.
        if (const DCB* a = slot->aircraft) {
            for (int i = 0; i < 3; i++) {
                // The position goes in twice: in full at bytes 4, 8 and 12, and as whole units at
                // 46, 48 and 50. A coordinate of 1000 * kUnit gives 1000 in the second set.
                proto_PutI32(b, 4 + 4 * i, a->position[i]);
                proto_PutI16(b, 46 + 2 * i, a->position[i] >> 16);
            }
            proto_PutI16(b, 16, proto_AngleOut(a->yaw));
            proto_PutI16(b, 18, proto_AngleOut(a->pitch));
            proto_PutI16(b, 20, proto_AngleOut(a->roll));
            b[28] = a->state_flags;
            b[24] = a->engine_flags;
        }
        return b;
    }
    // A client message of its protocol length.
    uint8_t* Msg(uint16_t type, uint32_t id) {
        // The length follows from the type, so a test fills in only the fields after the id. Null
        // comes back when no block could be begun.
        uint8_t* b = Proto_BeginBlock(&w_, type, Proto_ClientMessageLength(type));
        if (b) proto_PutU32(b, 4, id);
        return b;
    }
    void AckEvents(const std::vector<uint32_t>& ids) { Proto_WriteAcks(&w_, ids.data(), (uint32_t)ids.size()); }
    void AckStatics(uint16_t batch) { proto_PutU16(Proto_BeginBlock(&w_, PKT_ACK_OBJECTS, PKT_ACK_OBJECTS_SIZE), 4, batch); }
    // Raw bytes as they are, whatever they claim.
    void Raw(const std::vector<uint8_t>& bytes) {
        // Skips the block functions, so a test can put in headers or lengths that do not hold
        // together.
        uint8_t* p = Proto_Reserve(&w_, (uint32_t)bytes.size());
        if (p) std::memcpy(p, bytes.data(), bytes.size());
    }
    // The packet is complete only after this call, which also gives the size to pass on; Unended
    // tells the size written before it.
    uint32_t End() { return size_ = Proto_End(&w_); }
    uint32_t Unended() const { return w_.size; }
    const uint8_t* data() const { return buf_.data(); }

private:
    std::vector<uint8_t> buf_ = std::vector<uint8_t>(PROTO_MAX_PACKET);
    ProtoWriter w_{};
    uint32_t size_ = 0;
};

// The server knows the local player as sender 0, and a remote one by its network id.
inline uint32_t SenderOf(const PlayerSlot* slot) { return slot->remote ? slot->net_player : 0; }

// The two calls on p may be evaluated in either order: data() points to the same buffer before and
// after End.
inline void Read(Packet& p, const PlayerSlot* slot) { Server_ReadPacket(p.data(), p.End(), SenderOf(slot)); }

// ---- The server's packet, read back ----------------------------------------------------

struct Event {
    uint16_t type = 0;
    uint32_t id = 0;
    // The whole message with its header, so offsets here are the same as in the protocol: the id
    // at 4, the value at 8, the text at 10.
    std::vector<uint8_t> bytes;
    uint32_t value() const { return proto_U32(bytes.data(), 8); }
    std::string text() const {
        // A message of 10 bytes or fewer has no room for text. The length is also bounded by the
        // message, so a text without a terminating zero ends where the message does.
        if (bytes.size() <= 10) return {};
        size_t n = strnlen((const char*)bytes.data() + 10, bytes.size() - 10);
        return std::string((const char*)bytes.data() + 10, n);
    }
};

struct Block {
    uint16_t kind = 0;
    std::vector<uint8_t> bytes;
};

struct Built {
    uint32_t size = 0;
    std::vector<Block> blocks;
    std::vector<Event> events;
    std::vector<uint16_t> Kinds() const {
        std::vector<uint16_t> k;
        for (const Block& b : blocks) k.push_back(b.kind);
        return k;
    }
    // Gives the first block of the kind, or null. The pointer leads into this object, so the Built
    // has to be kept for as long as it is used.
    const Block* Find(uint16_t kind) const {
        for (const Block& b : blocks)
            if (b.kind == kind) return &b;
        return nullptr;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const Event& e : events)
            if (e.type == EV_TEXT) t.push_back(e.text());
        return t;
    }
    bool HasEvent(uint16_t type) const {
        for (const Event& e : events)
            if (e.type == type) return true;
        return false;
    }
};

// Walks the blocks in order and, inside an events block, the messages too. Everything is copied,
// so the result stays valid when the server reuses its buffer. Either walk stops at the first
// thing that does not read as a block, and what came before is kept.
inline Built Parse(const uint8_t* data, uint32_t size) {
    Built out;
    out.size = size;
    ProtoReader r;
    Proto_BeginRead(&r, data, size);
    uint16_t kind;
    const uint8_t* block;
    uint32_t length;
    while (Proto_NextBlock(&r, &kind, &block, &length) == PROTO_BLOCK) {
        out.blocks.push_back({kind, std::vector<uint8_t>(block, block + length)});
        if (kind != PKT_EVENTS) continue;
        ProtoMessageReader m;
        // The messages start after the block's own header, and their number is read from the 16
        // bits at byte 4.
        Proto_BeginMessages(&m, block + PKT_EVENTS_HEADER_SIZE, length - PKT_EVENTS_HEADER_SIZE, proto_U16(block, 4));
        uint16_t type;
        const uint8_t* msg;
        uint32_t n;
        while (Proto_NextMessage(&m, &type, &msg, &n) == PROTO_BLOCK)
            out.events.push_back({type, proto_U32(msg, 4), std::vector<uint8_t>(msg, msg + n)});
    }
    // Every packet the server builds ends with PKT_END.
    EXPECT_GE(size, PKT_END_SIZE);
    // The expectation above does not stop the function. Without this test a shorter packet would
    // make the unsigned subtraction wrap round and the read go far outside the data.
    if (size >= PKT_END_SIZE) { EXPECT_EQ(proto_U16(data, size - PKT_END_SIZE), PKT_END); }
    return out;
}

inline Built Build(PlayerSlot* slot) { return Parse(Server.send_buffer, Server_BuildPacket(slot)); }

// The types of the events queued since the last distribution, oldest first.
inline std::vector<uint16_t> QueuedTypes() {
    // The queue's head is the newest event, so each type is inserted at the front to come out
    // oldest first. The cast from the link to the event relies on the link being the event's first
    // member.
    std::vector<uint16_t> types;
    for (ServerEvent* ev = Server.event_queue; ev; ev = reinterpret_cast<ServerEvent*>(ev->link.next))
        types.insert(types.begin(), proto_U16(ev->message, 0));
    return types;
}

inline std::vector<std::string> QueuedTexts() {
    std::vector<std::string> texts;
    // The same walk as in QueuedTypes, keeping the texts alone; here too the text starts at byte
    // 10.
    for (ServerEvent* ev = Server.event_queue; ev; ev = reinterpret_cast<ServerEvent*>(ev->link.next))
        if (proto_U16(ev->message, 0) == EV_TEXT) texts.insert(texts.begin(), std::string((const char*)ev->message + 10));
    return texts;
}

// Unlinks each element before giving it back to the slot's pool. DllList_Unlink moves head on,
// which ends the loop, and the slot's own pointer is cleared last so that it does not lead to
// freed elements.
inline void ClearPending(PlayerSlot* slot) {
    DllElement* head = slot->pending ? &slot->pending->link : nullptr;
    while (head) {
        DllElement* e = head;
        DllList_Unlink(&head, e);
        DllList_Free(&slot->event_pool, e);
    }
    slot->pending = nullptr;
}

// Mounts the game's archive long enough to load a file from it.
struct Archive {
    PffArchive* archive = nullptr;
    Archive() {
        file_Init();
        archive = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
        EXPECT_NE(archive, nullptr);
        // The mounted archive is a single global setting. A second Archive replaces the first, and
        // its end leaves none mounted, so two should not overlap.
        file_SetArchive(archive);
    }
    ~Archive() {
        // Taken out of the file system before it is closed, so no lookup can go through a closed
        // archive.
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
    }
};

// ---- The fixture --------------------------------------------------------------------

class ServerFixture : public ::testing::Test {
protected:
    char saved_name[sizeof Settings.player_name] = {};
    // The records are cleared before Server_InitRecords builds the server's own. The pools are
    // then made here by hand in small sizes, and the values that the tests count on, such as
    // session 7 and frame 1, are set last.
    void SetUp() override {
        std::memcpy(saved_name, Settings.player_name, sizeof saved_name);
        std::memset(Settings.player_name, 0, sizeof Settings.player_name);
        std::strcpy(Settings.player_name, "Local Pilot");
        GameMode = GameModeFlags{1, 1, 0, 1, 1, 0};  // a host that flies
        Game = GameRecord{};
        Level = LevelRecord{};
        Loopback = LoopbackLink{};
        Net = NetState{};
        SquadronBuffer = nullptr;
        ASSERT_EQ(Server_InitRecords(), 1);
        // One aircraft for each slot; the other three pools hold 64 objects each.
        ASSERT_TRUE(Dcb_CreatePool(sizeof(DcbPlayer), SERVER_SLOTS, &Server.pools.pools[SERVER_POOL_PLAYERS], &Server.pools));
        ASSERT_TRUE(Dcb_CreatePool(sizeof(DcbAi), 64, &Server.pools.pools[SERVER_POOL_AI], &Server.pools));
        ASSERT_TRUE(Dcb_CreatePool(sizeof(DcbEffect), 64, &Server.pools.pools[SERVER_POOL_WEAPONS], &Server.pools));
        ASSERT_TRUE(Dcb_CreatePool(sizeof(DcbStatic), 64, &Server.pools.pools[SERVER_POOL_STATICS], &Server.pools));
        // These three describe one interval: 1 shifted left by 4 is 16, and 15 is the mask for it.
        // A test that changes one has to keep them in step.
        Server.send_interval = 16;
        Server.send_shift = 4;
        Server.send_mask = 15;
        Server.frame = 1;
        Server.session_id = 7;
        Server.player_limit = 16;
        Server.respawn_option = 1;
        g_calls = CallLog{};
        // The table is a global: from here to TearDown the server's calls into other parts end up
        // in g_calls.
        ServerCalls = kRecorders;
    }
    void TearDown() override {
        // The real routines are back before the shutdown, so whatever it calls through the table
        // is not recorded.
        ServerCalls = ServerCallsDefault;
        // The server is shut down while the other records still hold what it worked with; they are
        // cleared after it.
        Server_Shutdown();
        Game = GameRecord{};
        Level = LevelRecord{};
        Loopback = LoopbackLink{};
        Net = NetState{};
        GameMode = GameModeFlags{};
        SquadronBuffer = nullptr;
        std::memcpy(Settings.player_name, saved_name, sizeof saved_name);
    }

    // The id 0 asks for the local player, which is the first slot in use that is not remote. Null
    // means that nobody by that id has a slot.
    PlayerSlot* SlotOf(uint32_t net_player) {
        for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
            PlayerSlot* s = &Server.slots[i];
            if (s->in_use && (net_player ? s->remote && s->net_player == net_player : !s->remote)) return s;
        }
        return nullptr;
    }
    PlayerSlot* JoinLocal() {
        Net.last_sender = 0;
        // No data comes with a local join, and this clears any that an earlier one left.
        Net.joined_data = nullptr;
        Server_OnPlayerJoined();
        return SlotOf(0);
    }
    // Calls the join handler directly, without a transport event or a wait for the notices. The
    // result is null when the join was refused. A name, if given, is written over the one the join
    // produced.
    PlayerSlot* JoinRemote(uint32_t id, const char* name = nullptr) {
        Net.last_sender = id;
        Server_OnPlayerJoined();
        PlayerSlot* s = SlotOf(id);
        if (s && name) Proto_PutText(reinterpret_cast<uint8_t*>(s->name->name), ROSTER_NAME_SIZE, name);
        return s;
    }
    void Leave(uint32_t id) {
        Net.last_sender = id;
        Server_OnPlayerLeft();
    }
    // Every queued add and delete of the pools takes effect.
    void Flush() {
        // The four pools that SetUp created.
        static const uint32_t all[] = {0, 1, 2, 3};
        Dcb_FlushSet(&Server.pools, all, 4);
    }
    // The player's first state and the ready for its level: in the game.
    void Enter(PlayerSlot* slot) {
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_NE(slot, nullptr);
        Flush();
        Packet p;
        // One frame newer than the last, so the server takes the state as new.
        p.State(slot, slot->last_frame + 1);
        // The ready has to name the level the slot was given. The id depends on the slot, 0x7001
        // for slot 0 and 0x7003 for slot 1, so players entering together do not share one.
        proto_PutU32(p.Msg(MSG_READY, 0x7001 + 2 * slot->index), 8, slot->level_id);
        Read(p, slot);
        ASSERT_EQ(slot->level_pending, 0u);
        ASSERT_EQ(slot->active, 1u);
    }
    // The events queued so far are handed out and forgotten.
    void Settle() {
        // Distributed first, because events still in the server's queue would otherwise reach the
        // players after the clearing.
        Server_DistributeEvents();
        for (uint32_t i = 0; i < SERVER_SLOTS; i++)
            if (Server.slots[i].in_use) {
                ClearPending(&Server.slots[i]);
                // Also forgets the messages that still wait to be acknowledged to this player.
                Server.slots[i].confirm_count = 0;
            }
    }
    // An object of a pool on the active list at a place (whole units).
    DCB* Object(uint32_t pool, int32_t x, int32_t y, int32_t z, uint8_t state_flags = 1) {
        // Taken from the pool and linked to the active list at once, so no Flush is needed before
        // the server finds it. The default state flag 1 means flying.
        DCB* o = Dcb_Take(&Server.pools.pools[pool]);
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        o->position[0] = x * kUnit;
        o->position[1] = y * kUnit;
        o->position[2] = z * kUnit;
        o->state_flags = state_flags;
        o->hit_points = 100;
        Dcb_Link(&Server.pools.active, o);
        return o;
    }
    // Statics are entered in the level's table and not in the active list. The height is not set
    // here; a test that needs one writes position[1] itself.
    DCB* Static(int32_t x, int32_t z) {
        DCB* o = Dcb_Take(&Server.pools.pools[SERVER_POOL_STATICS]);
        EXPECT_NE(o, nullptr);
        o->position[0] = x * kUnit;
        o->position[2] = z * kUnit;
        o->hit_points = 100;
        Level.statics[Level.static_count++] = o;
        return o;
    }
    bool LoadGameTexts() {
        // Mounted for this load alone. When it goes, no archive is mounted at all, so a test that
        // needs one for longer opens it after this call.
        Archive archive;
        Game.text_table = StrTab_Load("Q47GAME.BIN");
        return Game.text_table != nullptr;
    }
    // Builds the expected text from the server's own template, so a test does not repeat the
    // wording. The second string may be left out for a text with a single conversion.
    std::string Formatted(int32_t number, const char* a, const char* b = nullptr) {
        char text[TEXT_SCRATCH_SIZE];
        Str_Format(Server_Text(number), text, sizeof text, a, b);
        return text;
    }
};

}  // namespace server_test
