// The game server over a scripted transport: joins and departures the
// transport reports, a departure in the middle of the sends, floods, and
// the turns in which the players' packets go out.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/net/net_local.h"
#include "platform/plat_linkmux.h"
#include "sim/rules.h"
#include "tests/sim/server_support.h"

namespace server_test {
namespace {

// ---------------------------------------------------------------------------
// A scripted linkmux library: messages waiting to be read, what was sent to
// whom, and the name and data of joining players.

struct LmIn {
    // Sender 0 marks the transport's own events, as lm_Event builds them; a player's packet
    // carries the player's id, such as 0x101.
    uint32_t sender;
    std::vector<uint8_t> bytes;
};
struct LmSent {
    uint32_t to;
    std::vector<uint8_t> bytes;
};
// One script serves the whole file. SetUp and TearDown both replace it with a fresh one, so no
// message, name or hook passes from one test to the next.
struct LmScript {
    std::deque<LmIn> in;
    std::vector<LmSent> sent;
    std::string name = "Wingman";
    std::vector<uint8_t> data;
    // Runs inside lm_SendToClient, so a test can act while the server's send loop is still under
    // way.
    std::function<void(uint32_t)> during_send;
};
LmScript lm;

int32_t lm_Ok() { return 0; }
int32_t lm_InitTCPIP(const char*) { return 0; }
int32_t lm_Enum(LinkmuxSessionDesc*, uint32_t, LinkmuxEnumCallback, uint32_t, uint32_t) { return 0; }
int32_t lm_Desc(LinkmuxSessionDesc*) { return 0; }
int32_t lm_CreatePlayer(uint32_t* id, LinkmuxPlayerInfo*, uint32_t) { return *id = 0x55, 0; }
int32_t lm_ServerId(uint32_t* id) { return *id = 0x77, 0; }
// On entry *size is the room in the buffer, on return the full length of the message, even when
// the copy was cut to fit. An empty queue gives size 0 and LINKMUX_NO_MESSAGE.
int32_t lm_GetMessage(void* buffer, uint32_t* size, uint32_t* sender) {
    if (lm.in.empty()) return *size = 0, LINKMUX_NO_MESSAGE;
    // Copied before the pop, which destroys the queued element.
    LmIn m = lm.in.front();
    lm.in.pop_front();
    size_t n = std::min<size_t>(m.bytes.size(), *size);
    if (n) std::memcpy(buffer, m.bytes.data(), n);
    *size = (uint32_t)m.bytes.size();
    *sender = m.sender;
    return LINKMUX_OK;
}
// A name that fills the field leaves no terminating zero. The data pointer is borrowed from
// lm.data and holds only until a test assigns new data.
int32_t lm_PlayerName(uint32_t, LinkmuxPlayerInfo* info) {
    std::memset(info->name, 0, sizeof info->name);
    std::memcpy(info->name, lm.name.data(), std::min(lm.name.size(), sizeof info->name));
    info->data = lm.data.empty() ? nullptr : lm.data.data();
    info->data_size = (uint32_t)lm.data.size();
    return LINKMUX_OK;
}
int32_t lm_SendToServer(const void*, uint32_t) { return 0; }
// The packet is recorded before the hook runs, so a hook already finds it at the end of lm.sent.
int32_t lm_SendToClient(const void* data, uint32_t size, uint32_t id) {
    lm.sent.push_back({id, std::vector<uint8_t>((const uint8_t*)data, (const uint8_t*)data + size)});
    if (lm.during_send) lm.during_send(id);
    return LINKMUX_OK;
}
int32_t lm_Destroy(uint32_t) { return 0; }
void lm_Cancel() {}

const LinkmuxApi kScriptedLinkmux = {lm_Ok,         lm_InitTCPIP,    lm_Enum,         lm_Ok,      lm_Desc,  lm_Desc,
                                     lm_CreatePlayer, lm_ServerId,   lm_GetMessage,   lm_PlayerName, lm_SendToServer,
                                     lm_SendToClient, lm_Destroy,    lm_Ok,           lm_Cancel,  lm_Ok,    lm_Ok};

// Eight bytes, low byte first: the type in bytes 0 and 1, two zero bytes, the value in bytes 4 to
// 7. The value 0x300 becomes 00 03 00 00.
std::vector<uint8_t> lm_Event(uint16_t type, uint32_t value) {
    return {(uint8_t)type, (uint8_t)(type >> 8), 0, 0, (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
            (uint8_t)(value >> 24)};
}

class ServerNet : public ServerFixture {
protected:
    // The base fixture clears Net, so it has to run first; the hosting flag and the callbacks set
    // here would otherwise be wiped.
    void SetUp() override {
        ServerFixture::SetUp();
        lm = LmScript{};
        lmnet_SetApi(&kScriptedLinkmux);
        net_SelectDriver(1);
        ASSERT_EQ(net_Init(), 0);
        Net.hosting = 1;
        Server_InstallNetCallbacks();
    }
    // The server goes down before the driver is closed under it. The driver choice and the library
    // table are globals that outlive the test, so both are set back here.
    void TearDown() override {
        ServerFixture::TearDown();
        net_Close();
        Net = NetState{};
        net_CurrentDriver = &net_DirectPlayDriver;
        lmnet_SetApi(nullptr);
        lm = LmScript{};
    }
    // Queues a copy of the finished bytes, so the packet may go out of scope before the server
    // reads it.
    void Arrive(uint32_t sender, Packet& p) {
        uint32_t n = p.End();
        lm.in.push_back({sender, std::vector<uint8_t>(p.data(), p.data() + n)});
    }
    // One id for each packet in the order of sending; a player sent to twice appears twice.
    std::vector<uint32_t> SentTo() {
        std::vector<uint32_t> ids;
        for (const LmSent& s : lm.sent) ids.push_back(s.to);
        return ids;
    }
};

// Server_Receive only notes a join or departure; Server_ApplyNotices is what fills or frees the
// slot. Both directions are checked before and after that call.
TEST_F(ServerNet, TheTransportsJoinsAndDeparturesWaitForTheTicksFixedPoint) {
    lm.name = std::string(128, 'N');  // the whole field, no end
    lm.in.push_back({0, lm_Event(LINKMUX_EVENT_JOINED, 0x300)});
    Server_Receive();
    EXPECT_EQ(SlotOf(0x300), nullptr) << "not while the receive pass runs";
    EXPECT_EQ(Server.player_count, 0u);
    Server_ApplyNotices();
    PlayerSlot* s = SlotOf(0x300);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->remote, 1);
    EXPECT_EQ(std::string(s->name->name), std::string(ROSTER_NAME_SIZE - 1, 'N')) << "cut to 21 characters";
    EXPECT_EQ(Server.player_count, 1u);

    lm.in.push_back({0, lm_Event(LINKMUX_EVENT_LEFT, 0x300)});
    Server_Receive();
    EXPECT_NE(SlotOf(0x300), nullptr);
    Server_ApplyNotices();
    EXPECT_EQ(SlotOf(0x300), nullptr);
    EXPECT_EQ(Server.player_count, 0u);
}

// The rules' choice of a slot reads the joining player's data; this one
// does not look whether the slot is taken.
PlayerSlot* rules_ChooseByRequest() {
    const uint8_t* d = (const uint8_t*)Net.joined_data;
    // The whole condition picks between 5 and 6, and d is tested before it is read: the data {1,
    // 0, 0, 0} gives slot 5, no data gives slot 6.
    return &Server.slots[d && Net.joined_size >= 4 && d[0] == 1 ? 5 : 6];
}
GameRules ChoosingRules() {
    GameRules r{};
    r.choose_slot = rules_ChooseByRequest;
    return r;
}
// Server.rules keeps a pointer to this table, so it has to outlive the test body.
const GameRules kChoosingRules = ChoosingRules();

// The data of a join must be kept with its notice. Each join gets a receive pass of its own,
// because lm.data is one shared value that the second join changes.
TEST_F(ServerNet, TheRulesChooseTheSlotFromTheJoiningPlayersDataEvenAfterTheWait) {
    Server.rules = &kChoosingRules;
    lm.data = {1, 0, 0, 0};  // asks for the team of slot 5
    lm.in.push_back({0, lm_Event(LINKMUX_EVENT_JOINED, 0x300)});
    Server_Receive();
    lm.data = {};  // asks for nothing
    lm.in.push_back({0, lm_Event(LINKMUX_EVENT_JOINED, 0x301)});
    Server_Receive();
    // By the fixed point the transport holds nobody's data any more.
    Net.joined_data = nullptr;
    // With these cleared, 0x300 can still reach slot 5 only if its four bytes were saved when the
    // event was read.
    Net.joined_size = 0;
    Server_ApplyNotices();
    ASSERT_NE(SlotOf(0x300), nullptr);
    ASSERT_NE(SlotOf(0x301), nullptr);
    EXPECT_EQ(SlotOf(0x300)->index, 5u);
    EXPECT_EQ(SlotOf(0x301)->index, 6u);
    // A slot in use is no slot: the join is refused.
    lm.data = {1, 0, 0, 0};
    // 0x302 asks for slot 5, which 0x300 holds. The rule hands it out unchecked, so the server
    // itself has to refuse, and the count stays at 2.
    lm.in.push_back({0, lm_Event(LINKMUX_EVENT_JOINED, 0x302)});
    Server_Receive();
    Server_ApplyNotices();
    EXPECT_EQ(SlotOf(0x302), nullptr);
    EXPECT_EQ(Server.player_count, 2u);
}

// Freeing a slot while the send loop walks the slots would pull it from under the loop. Both ways
// to report a departure are tried, and both have to wait for Server_ApplyNotices.
TEST_F(ServerNet, ADepartureDuringTheSendsWaitsUntilTheyAreDone) {
    struct Case {
        const char* what;
        std::function<void()> notify;
    } cases[] = {
        {"the transport's notice", [] { Net.on_player_left(); }},
        {"a direct call", [] { Server_OnPlayerLeft(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerSlot* a = JoinRemote(0x101);
        PlayerSlot* b = JoinRemote(0x102);
        Enter(a);
        Enter(b);
        Server.send_mask = 0;  // everybody every frame
        lm.sent.clear();
        bool told = false;
        // Acts once, during the send to the first player, while the second has still to be served.
        lm.during_send = [&](uint32_t to) {
            if (to != 0x101 || told) return;
            told = true;
            // The departure handler takes no argument; it learns who left from Net.last_sender.
            Net.last_sender = 0x101;
            c.notify();
        };
        Server_SendPackets();
        // The hook holds references to locals of this round, so it is dropped before they go.
        lm.during_send = nullptr;
        EXPECT_TRUE(told);
        EXPECT_EQ(SentTo(), (std::vector<uint32_t>{0x101, 0x102})) << "the loop ran to its end";
        EXPECT_EQ(a->in_use, 1) << "not freed under the loop";
        EXPECT_EQ(Server.player_count, 2u);
        Server_ApplyNotices();
        EXPECT_EQ(SlotOf(0x101), nullptr);
        EXPECT_EQ(Server.player_count, 1u);
        // The second player leaves too, so the next case again counts exactly two after its joins.
        Leave(0x102);
        Server.send_mask = 15;
    }
}

// The cap bounds one receive pass, not the queue: what is left over waits in order for the next
// pass and is not lost.
TEST_F(ServerNet, AFloodIsReadAtMostTheCapInOnePassAndGarbageIsDropped) {
    PlayerSlot* a = JoinRemote(0x101);
    PlayerSlot* b = JoinRemote(0x102);
    PlayerSlot* c = JoinRemote(0x103);
    Enter(a);
    Enter(b);
    Enter(c);
    // Enter has already advanced last_frame, so the checks below are relative to these values.
    const uint32_t a0 = a->last_frame, b0 = b->last_frame, c0 = c->last_frame, c_acks = c->confirm_count;
    const uint32_t flood = SERVER_RECEIVE_CAP + 44;
    for (uint32_t i = 1; i <= flood; i++) {
        Packet p;
        // Every packet carries the next frame number, so last_frame tells how many of them were
        // read.
        p.State(a, a0 + i);
        Arrive(0x101, p);
    }
    Packet from_b;
    from_b.State(b, b0 + 1);
    Arrive(0x102, from_b);
    Server_Receive();
    EXPECT_EQ(a->last_frame, a0 + SERVER_RECEIVE_CAP);
    EXPECT_EQ(b->last_frame, b0) << "still waiting behind the flood";
    // 44 packets of the flood and the one from the second player remain.
    EXPECT_EQ(lm.in.size(), 45u);
    Server_Receive();
    EXPECT_EQ(a->last_frame, a0 + flood);
    EXPECT_EQ(b->last_frame, b0 + 1);
    EXPECT_TRUE(lm.in.empty());

    // A peer sending garbage: its packets go, the next player's is read.
    for (uint32_t i = 0; i < 20; i++) {
        // Lengths run from 64 to 83 bytes, and the fill depends on k and i alone, so a failure
        // repeats exactly.
        std::vector<uint8_t> junk(64 + i);
        for (size_t k = 0; k < junk.size(); k++) junk[k] = (uint8_t)(k * 37 + i * 11);
        lm.in.push_back({0x103, junk});
    }
    Packet again;
    // The frame must be newer than b0 + 1, which was read above, or last_frame could not show that
    // this packet got through.
    again.State(b, b0 + 2);
    Arrive(0x102, again);
    Server_Receive();
    EXPECT_EQ(c->last_frame, c0);
    // No part of the garbage may pass for a message that needs an acknowledgement.
    EXPECT_EQ(c->confirm_count, c_acks);
    EXPECT_EQ(b->last_frame, b0 + 2);
}

TEST_F(ServerNet, ADedicatedServerCountsThePacketsOfEachFrame) {
    GameMode.local_client = 0;
    GameMode.world_display = 0;
    std::vector<uint32_t> traffic(SERVER_TRAFFIC, 0);
    Server.traffic = traffic.data();
    PlayerSlot* a = JoinRemote(0x101);
    Enter(a);
    Server.traffic_index = 5;
    // A count left from an earlier round: the receive pass must start the entry afresh and end
    // with 3, not 102.
    traffic[5] = 99;
    for (uint32_t i = 1; i <= 3; i++) {
        Packet p;
        p.State(a, a->last_frame + i);
        Arrive(0x101, p);
    }
    Server_Receive();
    EXPECT_EQ(traffic[5], 3u);
    // The array is a local of this test, so the server lets go of it before the fixture shuts it
    // down.
    Server.traffic = nullptr;
    GameMode.local_client = 1;
}

// With an interval of 16, the player in slot n is sent to when the low four bits of the frame
// equal n. Frame 17 has phase 1 and serves 0x102; phases 3 to 15 serve nobody.
TEST_F(ServerNet, EachPlayerIsSentInItsOwnTurn) {
    for (uint32_t id : {0x101u, 0x102u, 0x103u}) ASSERT_NE(JoinRemote(id), nullptr);
    for (uint32_t frame = 0; frame < 32; frame++) {
        SCOPED_TRACE(frame);
        Server.frame = frame;
        lm.sent.clear();
        Server_SendPackets();
        uint32_t phase = frame & 15;
        std::vector<uint32_t> expected;
        if (phase < 3) expected.push_back(0x101 + phase);
        EXPECT_EQ(SentTo(), expected);
    }
}

TEST_F(ServerNet, InSinglePlayerTheLocalPlayerIsSentEverySecondFrame) {
    GameMode.single_player = 1;
    // The three values belong together: the interval is 1 shifted left by send_shift, and the mask
    // is the interval less one.
    Server.send_interval = 2;
    Server.send_shift = 1;
    Server.send_mask = 1;
    std::vector<uint8_t> to_client(LOOPBACK_BUFFER_SIZE);
    Loopback.to_client = to_client.data();
    ASSERT_NE(JoinLocal(), nullptr);
    for (uint32_t frame = 0; frame < 8; frame++) {
        // Emptied as if the client had taken the packet; otherwise the flag set in frame 0 would
        // still stand in frame 1.
        Loopback.to_client_full = 0;
        Server.frame = frame;
        Server_SendPackets();
        EXPECT_EQ(Loopback.to_client_full, frame % 2 == 0 ? 1u : 0u) << frame;
    }
    EXPECT_TRUE(lm.sent.empty()) << "nothing of it goes to the network";
}

}  // namespace
}  // namespace server_test
