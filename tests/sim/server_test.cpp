// The game server: joins and departures, what it takes from a client's
// packet and what it refuses, reliable delivery, static objects, near
// objects, the message handlers, chat and hits on players.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/server.h"
#include "sim/server_local.h"
#include "tests/sim/server_support.h"

namespace server_test {
namespace {

// ---------------------------------------------------------------------------
// Joins and departures

class ServerJoin : public ServerFixture {
protected:
    // One bit for each slot index, bit i for slot i. A refused join is compared by this mask as
    // well as by the player count, since a join that freed one slot and took another would leave
    // the count as it was.
    uint32_t InUseMask() {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < SERVER_SLOTS; i++)
            if (Server.slots[i].in_use) mask |= 1u << i;
        return mask;
    }
    // Sends each player in a slot away by his sender id, so the next case of a table starts on an
    // empty server. Slots are looked up by index, and a slot that is not in use has no sender to
    // name.
    void LeaveAll() {
        for (uint32_t i = 0; i < SERVER_SLOTS; i++)
            if (Server.slots[i].in_use) Leave(SenderOf(&Server.slots[i]));
        // A fatal assertion in a void helper returns only from the helper. The calling test goes
        // on, marked as failed.
        ASSERT_EQ(Server.player_count, 0u);
    }
};

// Follows the local player from his join to his first packet. While his level is pending, the
// packet built for him holds the level block and nothing else, and sending uses the same bytes, so
// the loopback must receive exactly as many as Build returned. A remote player then takes the next
// slot, and the peak count follows the player count to 2.
TEST_F(ServerJoin, TheLocalPlayerGetsASlotWithoutANetworkPlayerAndItsLevelFirst) {
    PlayerSlot* local = JoinLocal();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->index, 0u);
    EXPECT_EQ(local->remote, 0);
    EXPECT_EQ(local->level_pending, 1u);
    EXPECT_EQ(local->level_id, 1u);
    EXPECT_EQ(Server.player_count, 1u);
    EXPECT_STREQ(local->name->name, "Local Pilot");
    ASSERT_NE(local->aircraft, nullptr);
    EXPECT_EQ(local->aircraft->hit_routine, Server_HitPlayer);

    Built level = Build(local);
    ASSERT_EQ(level.Kinds(), std::vector<uint16_t>{PKT_LEVEL});
    const std::vector<uint8_t>& b = level.blocks[0].bytes;
    EXPECT_EQ(proto_U32(b.data(), 4), PROTO_VERSION);
    EXPECT_EQ(proto_U16(b.data(), 8), 0u);
    EXPECT_EQ(proto_U32(b.data(), 42), Server.session_id);
    EXPECT_EQ(proto_U32(b.data(), 46), 1u);
    EXPECT_EQ(proto_U16(b.data(), 40), 16u) << "the roster of the player limit";
    // The roster is the last part of the block, with one entry for each place up to the player
    // limit. Going back 16 entries from the end therefore lands on entry 0, which belongs to slot
    // 0, the local player.
    EXPECT_STREQ((const char*)b.data() + b.size() - 16 * PKT_ROSTER_SIZE, "Local Pilot");

    // Its first packet goes through the loopback when its turn comes.
    std::vector<uint8_t> to_client(LOOPBACK_BUFFER_SIZE);
    // The loopback writes into memory the test owns. The buffer has the full LOOPBACK_BUFFER_SIZE
    // and stays in scope until the received bytes have been read.
    Loopback.to_client = to_client.data();
    Server.frame = 16;
    Server_SendPackets();
    EXPECT_EQ(Loopback.to_client_full, 1u);
    ASSERT_EQ(Loopback.to_client_size, level.size);
    EXPECT_EQ(proto_U16(to_client.data(), 0), PKT_LEVEL);

    PlayerSlot* remote = JoinRemote(0x101);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->index, 1u);
    EXPECT_EQ(remote->remote, 1);
    EXPECT_EQ(remote->net_player, 0x101u);
    EXPECT_STREQ(remote->name->name, "N/A") << "a player the transport gives no name";
    EXPECT_EQ(Server.player_count, 2u);
    EXPECT_EQ(Server.peak_players, 2u);
}

// Each case brings the server into a state with before, records the count and the mask, then tries
// one join too many. The two are split so that only the refused join lies between the recording
// and the comparison.
TEST_F(ServerJoin, AJoinThatCannotBeGivenASlotChangesNothing) {
    struct Case {
        const char* what;
        std::function<void()> before, join;
    } cases[] = {
        {"a seventeenth player",
         [&] {
             // The ids run upward from 0x100, one for each slot, so all slots are taken and 0x200
             // below is a player who is in none of them.
             for (uint32_t i = 0; i < SERVER_SLOTS; i++) ASSERT_NE(JoinRemote(0x100 + i), nullptr);
         },
         [&] { JoinRemote(0x200); }},
        {"a player who is in already", [&] { JoinRemote(0x101); }, [&] { JoinRemote(0x101); }},
        {"a second local player", [&] { JoinLocal(); }, [&] { JoinLocal(); }},
        {"the transport naming player 0", [&] { Server_InstallNetCallbacks(); },
         [&] {
             // Sender 0 stands for the local player, as the departures and the loopback case
             // further down use it, so a network join under that id must not give a slot. The
             // callback alone is not enough for the check: the join is judged after
             // Server_ApplyNotices has run.
             Net.last_sender = 0;
             Net.on_player_joined();
             Server_ApplyNotices();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        uint32_t count = Server.player_count, mask = InUseMask();
        c.join();
        EXPECT_EQ(Server.player_count, count);
        EXPECT_EQ(InUseMask(), mask);
        // Without this the slots filled by the first case would stay full, and the later joins
        // would be refused for lack of room and not for the reason their case names.
        LeaveAll();
    }
}

// The count goes 2, 2, 1, 1, 1: an unknown id takes nothing off, the first departure of 0x101
// takes one, its repeat and the departure of player 0 take none. The slot lookups at the end show
// that the right player went.
TEST_F(ServerJoin, AnUnknownOrRepeatedDepartureChangesNothing) {
    JoinRemote(0x101);
    JoinRemote(0x102);
    Leave(0x999);
    EXPECT_EQ(Server.player_count, 2u);
    Leave(0x101);
    EXPECT_EQ(Server.player_count, 1u);
    Leave(0x101);
    EXPECT_EQ(Server.player_count, 1u) << "no second count for the same player";
    Leave(0);
    EXPECT_EQ(Server.player_count, 1u) << "there is no local player to leave";
    EXPECT_NE(SlotOf(0x102), nullptr);
    EXPECT_EQ(SlotOf(0x101), nullptr);
}

TEST_F(ServerJoin, APlayerWhoLeavesTakesHisEventsAndANewPlayerStartsClean) {
    PlayerSlot* a = JoinRemote(0x101, "Alpha");
    Enter(a);
    Settle();
    uint32_t index = a->index;
    // The two texts cover the two places an event can wait. This one is distributed and so hangs
    // on the player's own pending list; the second stays in the server's common queue, addressed
    // to his slot. Both have to go when he leaves, or the next holder of the slot would get them.
    Server_QueueTextC("FOR ALPHA ONLY", EVENT_ONLY_SLOT, 0, a, 0);
    Server_DistributeEvents();
    ASSERT_NE(a->pending, nullptr);
    Server_QueueTextC("STILL QUEUED FOR ALPHA", EVENT_ONLY_SLOT, 0, a, 0);

    Leave(0x101);
    // The slot is part of the server and outlasts its player, so its fields can still be read
    // after the departure.
    EXPECT_EQ(a->in_use, 0);
    EXPECT_EQ(a->pending, nullptr);
    EXPECT_EQ(Server.player_count, 0u);
    EXPECT_EQ(Game.roster[index].name[0], 0) << "his roster name is emptied";

    PlayerSlot* b = JoinRemote(0x202, "Bravo");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->index, index) << "the same slot again";
    EXPECT_EQ(b->pending, nullptr);
    EXPECT_EQ(b->confirm_count, 0u);
    EXPECT_EQ(b->tag_count, 0u);
    EXPECT_EQ(b->score, 0);
    Enter(b);
    Server_DistributeEvents();
    std::vector<std::string> texts = Build(b).Texts();
    // The search minds upper and lower case, so it matches both queued texts but not the roster
    // name Alpha.
    for (const std::string& t : texts) EXPECT_EQ(t.find("ALPHA"), std::string::npos) << t;
}

// Compares the memory in use before the join with that after the departure. The static objects are
// made first for two reasons: their own blocks are then part of the starting figures, and the
// player gets a static list, which is one of the things the departure must release.
TEST_F(ServerJoin, ADepartureGivesBackEveryBlockTheJoinTook) {
    for (int32_t x : {100, 200, 300, 400, 500}) Static(x, 0);
    uint32_t blocks = 0, bytes = 0, wasted = 0;
    mem_GetStats(&blocks, &bytes, &wasted);
    PlayerSlot* a = JoinRemote(0x101);
    Enter(a);
    ASSERT_NE(a->static_list, nullptr);
    Build(a);
    Leave(0x101);
    uint32_t blocks_after = 0, bytes_after = 0;
    // Only blocks and bytes are compared. The third figure is read because the call returns it,
    // and is left out of the test.
    mem_GetStats(&blocks_after, &bytes_after, &wasted);
    EXPECT_EQ(blocks_after, blocks);
    EXPECT_EQ(bytes_after, bytes);
}

// ---------------------------------------------------------------------------
// Packets that are not the sender's own, or not whole, are dropped whole

class ServerHostile : public ServerFixture {};

// Nearly every bad packet also carries a sound state and a sound trigger, most of them ahead of
// the faulty part. A reader that acted on blocks as it went would move the aircraft or fire the
// trigger before it met the fault, so these cases pass only if the whole packet is checked before
// anything in it is applied.
TEST_F(ServerHostile, APacketThatIsNotWhollyTheSendersOwnIsDroppedWhole) {
    PlayerSlot* a = JoinRemote(0x101);
    PlayerSlot* b = JoinRemote(0x102);
    Enter(a);
    Enter(b);
    Settle();
    // Joining and entering may have logged calls. The log starts empty here so that the checks see
    // only what the packets below cause.
    g_calls = CallLog{};
    const uint32_t a_frame = a->last_frame, b_frame = b->last_frame;
    const int32_t a_x = a->aircraft->position[0], b_x = b->aircraft->position[0];

    // The trigger has id 0x51, kind 0 and value 1. When it is taken it leaves two lines in the
    // log, "player_event 0 1" and "raise 6 0 0 1".
    auto trigger = [](Packet& p) {
        uint8_t* t = p.Msg(MSG_TRIGGER, 0x51);
        proto_PutU16(t, 8, 0);
        proto_PutU16(t, 10, 1);
    };
    // Every packet moves the aircraft if it is read.
    auto state = [&](Packet& p, uint16_t index) {
        // The frame is one past the last taken, so the state is not refused as old. The slot index
        // at offset 22 is then overwritten with the one under test, and x is set 500 units away,
        // which gives a step that is not 0 if the report is accepted.
        uint8_t* s = p.State(a, a_frame + 1);
        proto_PutU16(s, 22, index);
        proto_PutI32(s, 4, a_x + 500 * kUnit);
    };
    // The raw blocks start with a 16-bit kind and a 16-bit length, low byte first. So 0xE8, 0x03
    // claims 1000 ids in a block of 16 bytes, which after 8 bytes of head and count has room for
    // 2; the next one claims 2 ids in 12 bytes, room for 1. A length of 0 would keep a reader on
    // the same block for ever.
    struct Case {
        const char* what;
        uint32_t sender;
        std::function<void(Packet&)> fill;
        bool read;  // the sound control case
    } cases[] = {
        {"another player's slot", 0x101, [&](Packet& p) { state(p, 1), trigger(p); }, false},
        {"slot 16", 0x101, [&](Packet& p) { state(p, 16), trigger(p); }, false},
        {"a free slot", 0x101, [&](Packet& p) { state(p, 9), trigger(p); }, false},
        {"a message before the state", 0x101, [&](Packet& p) { trigger(p), state(p, 0); }, false},
        {"a block of length 0", 0x101, [&](Packet& p) { state(p, 0), trigger(p), p.Raw({0x07, 0x10, 0, 0}); }, false},
        {"a block past the end", 0x101,
         [&](Packet& p) { state(p, 0), trigger(p), p.Raw({0x07, 0x10, 200, 0, 1, 0, 0, 0}); }, false},
        {"an acknowledgement of 1000 ids", 0x101,
         [&](Packet& p) { state(p, 0), trigger(p), p.Raw({0x02, 0x20, 16, 0, 0xE8, 0x03, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0}); },
         false},
        {"an acknowledgement longer than its block", 0x101,
         [&](Packet& p) { state(p, 0), trigger(p), p.Raw({0x02, 0x20, 12, 0, 2, 0, 0, 0, 1, 0, 0, 0}); }, false},
        {"a message shorter than its kind", 0x101,
         [&](Packet& p) { state(p, 0), trigger(p), p.Raw({0x03, 0x10, 10, 0, 9, 0, 0, 0, 1, 0}); }, false},
        {"a state block cut short", 0x101,
         [&](Packet& p) {
             // The block says 30 bytes and really has 30, so its length is consistent with the
             // packet. It is still too short for a player state, whose fields go past offset 46,
             // and the slot index at 22 lies within the part that is there.
             std::vector<uint8_t> cut(30, 0);
             cut[0] = PKT_PLAYER_STATE;
             cut[2] = 30;
             p.Raw(cut);
             trigger(p);
         },
         false},
        {"a sender that holds no slot", 0x999, [&](Packet& p) { state(p, 0), trigger(p); }, false},
        {"the loopback when no local player plays", 0, [&](Packet& p) { state(p, 0), trigger(p); }, false},
        {"an empty packet", 0x101, [&](Packet&) {}, false},
        {"the sound packet", 0x101, [&](Packet& p) { state(p, 0), trigger(p); }, true},
    };
    // All cases share one server and one set of starting values. That works because a dropped
    // packet changes nothing, and because the sound packet, which does change the frame and the
    // step, is the last in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packet p;
        c.fill(p);
        // A packet with content gets its end mark here. The empty one is left without it and goes
        // in with size 0.
        uint32_t size = p.Unended() ? p.End() : 0;
        Server_ReadPacket(p.data(), size, c.sender);
        if (c.read) {
            // The sound packet shows that the state and trigger used in the refused cases do act
            // when nothing is wrong with them. Without it the test would also pass on a server
            // that dropped everything.
            EXPECT_EQ(g_calls.lines, (std::vector<std::string>{"player_event 0 1", "raise 6 0 0 1"}));
            EXPECT_EQ(a->confirm_count, 1u);
            EXPECT_EQ(a->last_frame, a_frame + 1);
            EXPECT_NE(a->aircraft->step[0], 0);
            continue;
        }
        EXPECT_TRUE(g_calls.lines.empty());
        EXPECT_EQ(a->confirm_count, 0u);
        EXPECT_EQ(a->last_frame, a_frame);
        EXPECT_EQ(a->aircraft->step[0], 0);
        EXPECT_EQ(a->aircraft->position[0], a_x);
        // The other player is checked too, because the first case names his slot: the state must
        // land neither on him nor on the sender.
        EXPECT_EQ(b->confirm_count, 0u);
        EXPECT_EQ(b->last_frame, b_frame);
        EXPECT_EQ(b->aircraft->position[0], b_x);
        EXPECT_EQ(b->aircraft->step[0], 0);
        EXPECT_EQ(Server.event_queue, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Reliable delivery

class ServerDelivery : public ServerFixture {};

TEST_F(ServerDelivery, AnEventIsSentUntilAcknowledgedOrItsBudgetIsSpent) {
    PlayerSlot* a = JoinRemote(0x101);
    Enter(a);
    Settle();
    const int32_t where[3] = {0, 0, 0};
    // A budget is the number of packets an event is copied into without an acknowledgement. Each
    // round builds three packets more than that, so for a budget of 4 there are 7 builds, of which
    // 4 hold the event, and an event sent once too often would be counted.
    for (uint16_t budget : {1, 2, 4, 16}) {
        SCOPED_TRACE(budget);
        Server_QueueEventC(EV_MISSILE_BURST, 0, budget, EVENT_TO_ALL, 0, nullptr, where);
        Server_DistributeEvents();
        uint32_t sends = 0;
        for (uint32_t k = 0; k < budget + 3u; k++) sends += Build(a).HasEvent(EV_MISSILE_BURST) ? 1 : 0;
        EXPECT_EQ(sends, budget);
        EXPECT_EQ(a->pending, nullptr);
    }
    // Acknowledged after its first send, it is never copied again.
    Server_QueueEventC(EV_MISSILE_BURST, 0, 2048, EVENT_TO_ALL, 0, nullptr, where);
    // One build cannot use up a budget of 2048. If the pending list is empty after the next packet
    // is read, that is the work of the acknowledgement.
    Server_DistributeEvents();
    Built first = Build(a);
    ASSERT_EQ(first.events.size(), 1u);
    Packet ack;
    ack.State(a, a->last_frame + 1);
    // The event is acknowledged by the id it was given in this player's packet, so the id has to
    // be taken from a built packet and cannot be known beforehand.
    ack.AckEvents({first.events[0].id});
    Read(ack, a);
    EXPECT_EQ(a->pending, nullptr);
    EXPECT_FALSE(Build(a).HasEvent(EV_MISSILE_BURST));
}

// A client repeats a message until it sees it acknowledged, so the same id may arrive many times.
// The action must happen once, but each arrival must be confirmed, since an earlier confirmation
// may have been lost.
TEST_F(ServerDelivery, ARepeatedMessageActsOnceAndIsAcknowledgedEachTime) {
    PlayerSlot* a = JoinRemote(0x101);
    Enter(a);
    Settle();
    g_calls = CallLog{};
    // Each packet gets a newer frame than the last, but the message keeps id 5. The packets are
    // therefore accepted as new while the message in them is a repeat.
    auto send = [&](bool with_message) {
        Packet p;
        p.State(a, a->last_frame + 1);
        if (with_message) {
            uint8_t* t = p.Msg(MSG_TRIGGER, 5);
            proto_PutU16(t, 8, 0);
            proto_PutU16(t, 10, 3);
        }
        Read(p, a);
    };
    send(true);
    send(true);
    EXPECT_EQ(g_calls.lines, (std::vector<std::string>{"player_event 0 3", "raise 6 0 0 3"}));
    Built out = Build(a);
    const Block* acks = out.Find(PKT_ACK_MESSAGES);
    ASSERT_NE(acks, nullptr);
    // The list holds a count at offset 4 and the ids from offset 8 on. Two arrivals give a count
    // of 2 and id 5 twice: a repeat is added again and not merged.
    EXPECT_EQ(proto_U32(acks->bytes.data(), 4), 2u);
    EXPECT_EQ(proto_U32(acks->bytes.data(), 8), 5u);
    EXPECT_EQ(proto_U32(acks->bytes.data(), 12), 5u);
    EXPECT_EQ(Build(a).Find(PKT_ACK_MESSAGES), nullptr) << "the list is sent once";
    // After a packet without it, it is new again.
    send(false);
    send(true);
    // Two log lines for the first action and two for the second. The server does not keep old ids
    // for good, so a client must not leave a message out of a packet and then send it again under
    // the same id.
    EXPECT_EQ(g_calls.lines.size(), 4u);
}

TEST_F(ServerDelivery, OfOneHundredAndTwentyNineNewMessagesTheFirst128AreTaken) {
    PlayerSlot* a = JoinRemote(0x101);
    Enter(a);
    Settle();
    g_calls = CallLog{};
    Packet p;
    p.State(a, a->last_frame + 1);
    for (uint32_t i = 0; i < 129; i++) {
        // The ids are 1, 3, 5 and so on up to 257, while the value counts 0 to 128, so an id can't
        // be mistaken for a value in the checks. Each message taken logs two lines, which makes
        // 256 for the 128 taken.
        uint8_t* t = p.Msg(MSG_TRIGGER, 1 + 2 * i);
        proto_PutU16(t, 10, (uint16_t)i);
    }
    Read(p, a);
    EXPECT_EQ(g_calls.lines.size(), 2u * 128);
    Built out = Build(a);
    const Block* acks = out.Find(PKT_ACK_MESSAGES);
    ASSERT_NE(acks, nullptr);
    ASSERT_EQ(proto_U32(acks->bytes.data(), 4), 128u);
    // The message left over must not be in this list. A client that saw 257 acknowledged would
    // stop sending it, and the message would be lost.
    for (uint32_t i = 0; i < 128; i++) EXPECT_EQ(proto_U32(acks->bytes.data(), 8 + 4 * i), 1 + 2 * i);
    // The one left over comes again, and acts then.
    Packet again;
    again.State(a, a->last_frame + 1);
    proto_PutU16(again.Msg(MSG_TRIGGER, 1 + 2 * 128), 10, 128);
    Read(again, a);
    EXPECT_EQ(g_calls.lines.back(), "raise 6 0 0 128");
    EXPECT_EQ(g_calls.lines.size(), 2u * 129);
}

TEST_F(ServerDelivery, EventsGoOutOldestFirst) {
    PlayerSlot* a = JoinRemote(0x101);
    Enter(a);
    Settle();
    for (const char* t : {"ONE", "TWO", "THREE"}) Server_QueueTextC(t, EVENT_TO_ALL, 0, nullptr, 0);
    Server_DistributeEvents();
    // The fourth text is distributed on its own, after the first three are already on the player's
    // pending list. It has to be put behind them, and the order within one distribution has to be
    // kept as well.
    Server_QueueTextC("FOUR", EVENT_TO_ALL, 0, nullptr, 0);
    Server_DistributeEvents();
    EXPECT_EQ(Build(a).Texts(), (std::vector<std::string>{"ONE", "TWO", "THREE", "FOUR"}));
}

// Fills the player's whole event pool with texts of the greatest length and then acknowledges
// packet after packet until nothing is pending. It checks that no packet outgrows the send buffer,
// that the frame and near-objects blocks keep their place beside the backlog, and that each text
// arrives, in the order it was queued.
TEST_F(ServerDelivery, ABacklogNeverOverflowsThePacketAndTheRestFollows) {
    PlayerSlot* a = JoinRemote(0x101);
    Enter(a);
    Settle();
    // A full near-objects block to share the packet with.
    for (int32_t x = 10; x <= 250; x += 10) Object(SERVER_POOL_AI, x, 300, 0);
    std::vector<std::string> queued;
    for (uint32_t i = 0; i < SERVER_SLOT_EVENT_POOL; i++) {
        char text[EV_TEXT_MAX + 1];
        std::snprintf(text, sizeof text, "E%03u", i);
        std::string t = text;
        // The number at the front makes each text different, and the filling brings it to the
        // longest length that is not cut, so the texts can be compared whole at the end.
        t.resize(EV_TEXT_MAX, 'x');
        queued.push_back(t);
        Server_QueueTextC(t.c_str(), EVENT_ONLY_SLOT, 0, a, 0);
    }
    Server_DistributeEvents();
    std::vector<std::string> delivered;
    std::set<uint32_t> seen;
    uint32_t packets = 0;
    // The limit of 10 packets ends the loop if acknowledgements fail to clear the list. The
    // comparison of delivered with queued would then show what is missing.
    for (; a->pending && packets < 10; packets++) {
        Built out = Build(a);
        EXPECT_LE(out.size, SERVER_SEND_BUFFER_SIZE);
        const Block* near = out.Find(PKT_OBJECTS_NEAR);
        ASSERT_NE(near, nullptr) << "the near objects always fit";
        // The 25 objects placed above are more than the near records, so the block is at its
        // largest: all near records and one far object.
        EXPECT_EQ(proto_U16(near->bytes.data(), 4), SERVER_NEAR_RECORDS + 1);
        EXPECT_NE(out.Find(PKT_FRAME), nullptr);
        std::vector<uint32_t> ids;
        for (const Event& e : out.events) {
            ids.push_back(e.id);
            // An event that is sent a second time keeps its id, so only its first arrival counts
            // as a delivery.
            if (seen.insert(e.id).second) delivered.push_back(e.text());
        }
        // Makes sure the backlog really was too large for one packet. If the limits were raised so
        // far that all texts fitted at once, the rest of the test would no longer prove anything.
        if (packets == 0) { EXPECT_LT(out.events.size(), queued.size()) << "a full packet holds fewer"; }
        Packet ack;
        ack.State(a, a->last_frame + 1);
        ack.AckEvents(ids);
        Read(ack, a);
    }
    EXPECT_GT(packets, 1u);
    EXPECT_EQ(delivered, queued);
}

TEST_F(ServerDelivery, TheLevelBlockRepeatsUntilReadyNamesItsLevel) {
    PlayerSlot* a = JoinRemote(0x101);
    Flush();
    // Building a packet does not count as delivery. With no answer from the client, the second
    // packet is the level block again and still nothing else.
    for (int i = 0; i < 2; i++) EXPECT_EQ(Build(a).Kinds(), std::vector<uint16_t>{PKT_LEVEL});
    auto ready = [&](uint32_t level) {
        Packet p;
        p.State(a, a->last_frame + 1);
        // The message id is derived from the level, so the wrong and the right answer have
        // different ids. With one fixed id the second would be taken for a repeat of the first and
        // ignored.
        proto_PutU32(p.Msg(MSG_READY, 0x301 + 2 * level), 8, level);
        Read(p, a);
    };
    // An answer that names another level must not start the player, since he would then get
    // objects for a level he has not loaded.
    ready(a->level_id + 1);
    EXPECT_EQ(a->level_pending, 1u);
    EXPECT_EQ(Build(a).Kinds(), std::vector<uint16_t>{PKT_LEVEL});
    ready(a->level_id);
    EXPECT_EQ(a->level_pending, 0u);
    EXPECT_EQ(a->active, 1u);
    std::vector<uint16_t> kinds = Build(a).Kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds[0], PKT_FRAME);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), PKT_LEVEL), 0);
}

// The length is 10 bytes of head, the characters and a closing zero, rounded up to an even number.
// For 0 characters that is 11, so 12; for 2 it is 13, so 14; for 127 it is 138 exactly. A text of
// 200 is cut to 127 and gives 138 as well.
TEST_F(ServerDelivery, ATextIsCutTo127CharactersAndPaddedToAnEvenLength) {
    struct Case {
        uint32_t characters;
        uint32_t length;
    } cases[] = {{0, 12}, {1, 12}, {2, 14}, {126, 138}, {127, 138}, {200, 138}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        Settle();
        std::string text(c.characters, 'T');
        Server_QueueTextC(text.c_str(), EVENT_TO_ALL, 2, nullptr, 0);
        ASSERT_NE(Server.event_queue, nullptr);
        const uint8_t* m = Server.event_queue->message;
        EXPECT_EQ(proto_U16(m, 2), c.length);
        EXPECT_EQ(proto_U16(m, 8), 2u) << "the sound kind";
        EXPECT_EQ(std::string((const char*)m + 10), text.substr(0, EV_TEXT_MAX));
        // The first byte checked is the closing zero and the others are padding. They must be
        // written as 0, so that no old memory goes out to the clients.
        for (uint32_t k = 10 + std::min(c.characters, EV_TEXT_MAX); k < c.length; k++) EXPECT_EQ(m[k], 0) << k;
    }
}

// Gives every part of the level block a value of its own and reads it back at its offset. The
// parts follow the 84-byte head without gaps: three shape names of 16 bytes take 84 to 131, the
// route starts at 132, and the roster comes right after the route.
TEST_F(ServerDelivery, TheLevelBlockCarriesTheMissionTheRouteAndTheRoster) {
    const char* shapes[] = {"fgt_a.pak", "fgt_b.pak", "tower.pak"};
    // The mission's shapes start at entry 2 of the level's table, not at 0. The block must carry
    // entries 2 to 4, so sending the table from its beginning would give other names.
    Level.mission_shape_base = 2;
    Level.mission_shape_count = 3;
    for (uint32_t i = 0; i < 3; i++) std::strcpy(Level.shape_names[2 + i], shapes[i]);
    uint8_t route[2 * PKT_WAYPOINT_SIZE];
    // Neighbouring bytes of the pattern differ by 7, giving 1, 8, 15 and so on, so a route copied
    // from a shifted place doesn't compare equal.
    for (uint32_t i = 0; i < sizeof route; i++) route[i] = (uint8_t)(i * 7 + 1);
    LevelSelect.region = 3;
    LevelSelect.time_of_day = 2;
    std::strcpy(LevelSelect.ref_name, "ref01.ref");
    Game.bomb_targets_listed = 1;
    // Two players under a limit of 4 leave two free places. The roster still has 4 entries, and
    // its size follows the limit and not the number of players.
    Server.player_limit = 4;
    PlayerSlot* local = JoinLocal();
    PlayerSlot* a = JoinRemote(0x101, "Alpha");
    a->squadron = 5;
    a->aircraft->waypoints = route;
    a->aircraft->waypoint_count = 2;
    a->aircraft->type = 9;
    Built out = Build(a);
    ASSERT_EQ(out.Kinds(), std::vector<uint16_t>{PKT_LEVEL});
    const uint8_t* b = out.blocks[0].bytes.data();
    const uint32_t length = PKT_LEVEL_HEADER_SIZE + 3 * PKT_LEVEL_SHAPE_SIZE + 2 * PKT_WAYPOINT_SIZE + 4 * PKT_ROSTER_SIZE;
    ASSERT_EQ(out.blocks[0].bytes.size(), length);
    EXPECT_EQ(proto_U16(b, 2), length);
    EXPECT_EQ(proto_U16(b, 8), a->index);
    EXPECT_EQ(proto_U16(b, 10), 3u);
    EXPECT_EQ(proto_I32(b, 12), a->aircraft->position[0]);
    EXPECT_EQ(proto_I32(b, 16), a->aircraft->position[1]);
    EXPECT_EQ(proto_U16(b, 36), 9u);
    EXPECT_EQ(proto_U16(b, 38), 2u);
    EXPECT_EQ(proto_U16(b, 40), 4u);
    EXPECT_EQ(b[52], 3);
    EXPECT_EQ(b[53], 2);
    EXPECT_EQ((int8_t)b[61], 5);
    EXPECT_EQ(b[65] & 1, 1) << "bomb targets listed";
    EXPECT_STREQ((const char*)b + 68, "ref01.ref");
    for (uint32_t i = 0; i < 3; i++) EXPECT_STREQ((const char*)b + 84 + 16 * i, shapes[i]);
    EXPECT_EQ(std::memcmp(b + 84 + 48, route, sizeof route), 0);
    const uint8_t* roster = b + 84 + 48 + sizeof route;
    EXPECT_STREQ((const char*)roster, "Local Pilot");
    EXPECT_STREQ((const char*)roster + PKT_ROSTER_SIZE, "Alpha");
    // A player without a squadron or side has -1 there, which is 0xFFFF when read as an unsigned
    // 16-bit value.
    EXPECT_EQ(proto_U16(roster, 22), 0xFFFFu) << "no squadron";
    EXPECT_EQ(proto_U16(roster, 24), 0xFFFFu) << "no side";
    EXPECT_EQ(roster[2 * PKT_ROSTER_SIZE], 0) << "a free roster entry";
    (void)local;
}

// ---------------------------------------------------------------------------
// Squadron names

class ServerSquadrons : public ServerFixture {};

// The records are sent one for each request, in index order. Record 0 comes unasked, record 1 is
// empty and skipped, record 2 comes on the first request, and record 6 is never sent because it
// lies beyond the player limit of 4.
TEST_F(ServerSquadrons, TheNamesGoToARemotePlayerOneAtATimeOnRequest) {
    std::vector<SquadronRecord> records(SQUADRON_RECORDS);
    std::strcpy(records[0].name, "Aces");
    std::strcpy(records[2].name, "Hawks");
    std::strcpy(records[6].name, "Beyond the limit");
    SquadronBuffer = records.data();
    Server.player_limit = 4;
    PlayerSlot* local = JoinLocal();
    PlayerSlot* a = JoinRemote(0x101);
    Enter(local);
    Enter(a);
    // Walks the common event queue and returns each squadron name as its record index and text. On
    // the way it checks that every name goes to the remote player alone, although the local player
    // has entered too.
    auto names = [&] {
        std::vector<std::string> out;
        for (ServerEvent* ev = Server.event_queue; ev; ev = reinterpret_cast<ServerEvent*>(ev->link.next)) {
            if (proto_U16(ev->message, 0) != EV_SQUADRON_NAME) continue;
            EXPECT_EQ(ev->mode, EVENT_ONLY_SLOT);
            EXPECT_EQ(ev->slot, a);
            EXPECT_EQ(proto_U16(ev->message, 10), 1u) << "more on request";
            out.push_back(std::to_string(proto_U16(ev->message, 8)) + " " + std::string((const char*)ev->message + 12));
        }
        return out;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"0 Aces"}) << "started by the first packet, for the remote player only";
    uint32_t id = 0x601;
    auto request = [&] {
        // Empties the queue first, so that names() sees only the answer to this request and not
        // the name sent before.
        Settle();
        Packet p;
        p.State(a, a->last_frame + 1);
        proto_PutU16(p.Msg(MSG_REQUEST, id += 2), 8, 2);
        Read(p, a);
    };
    request();
    EXPECT_EQ(names(), std::vector<std::string>{"2 Hawks"}) << "empty records are skipped";
    request();
    EXPECT_TRUE(names().empty()) << "none within the player limit";
    // Joining a squadron makes it the player's and tells everybody.
    Settle();
    Packet p;
    p.State(a, a->last_frame + 1);
    uint8_t* m = p.Msg(MSG_SQUADRON, id += 2);
    Proto_PutText(m + 8, SQUADRON_NAME_SIZE, "Hawks");
    Read(p, a);
    // Hawks is record 2, and the slot and the roster entry must agree on that index.
    EXPECT_EQ(a->squadron, 2);
    EXPECT_EQ(a->name->squadron, 2u);
    EXPECT_EQ(QueuedTypes(), (std::vector<uint16_t>{EV_TEXT, EV_SQUADRON_JOINED, EV_SQUADRON_NAME, EV_PLAYER_INFO}));
}

// Forming and joining a squadron is announced to everybody, with the new
// member's squadron id to him alone and the squadron's name to all; a wrong
// password is told only to the player who gave it, and changes nothing.
TEST_F(ServerSquadrons, FormingAndJoiningAreAnnouncedAndAWrongPasswordOnlyToldToThePlayer) {
    ASSERT_TRUE(LoadGameTexts());
    // Starts with an empty squadron list, so the first squadron formed gets record 0. The squadron
    // number 0 in the steps and the look at record 0 at the end rely on it.
    squadron_InitBuffer();
    PlayerSlot* a = JoinRemote(0x101, "ACE");
    PlayerSlot* b = JoinRemote(0x102, "BEAR");
    Enter(a);
    Enter(b);
    // The steps build on each other and must stay in this order. The first forms the squadron, the
    // second fails on its password, the third joins with the right one, and the fourth repeats the
    // third by a player who is a member by then.
    struct Step {
        PlayerSlot* who;
        const char* name;
        const char* password;
        const char* text;  // the one text queued
        uint16_t text_mode;
        int32_t squadron;  // the player's afterwards; -1 none
        bool told;         // the id to him and the name to all
    } steps[] = {
        {a, "HAWKS", "PW", "ACE ~5HAS FORMED ~4HAWKS ~5SQUADRON", EVENT_TO_ALL, 0, true},
        {b, "HAWKS", "NO", "WRONG PASSWORD FOR HAWKS SQUADRON", EVENT_ONLY_SLOT, -1, false},
        {b, "HAWKS", "PW", "BEAR ~5HAS JOINED ~4HAWKS ~5SQUADRON", EVENT_TO_ALL, 0, true},
        {b, "HAWKS", "PW", nullptr, 0, 0, false},  // a member already: nothing to tell
    };
    uint32_t id = 0x701;
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(st.who == a ? "ACE" : "BEAR") + " " + st.password);
        Settle();
        int32_t before = st.who->squadron;
        Packet p;
        p.State(st.who, st.who->last_frame + 1);
        uint8_t* m = p.Msg(MSG_SQUADRON, id += 2);
        Proto_PutText(m + 8, SQUADRON_NAME_SIZE, st.name);
        Proto_PutText(m + 30, SQUADRON_PASSWORD_SIZE, st.password);
        Read(p, st.who);
        // A step with -1 expects no change, so the player is compared with his squadron from
        // before the step and not with -1 itself.
        EXPECT_EQ(st.squadron < 0 ? before : st.squadron, st.who->squadron);
        std::vector<std::string> texts = QueuedTexts();
        if (st.text) {
            ASSERT_EQ(texts, std::vector<std::string>{st.text});
        } else {
            EXPECT_TRUE(texts.empty());
        }
        bool joined = false, named = false;
        for (ServerEvent* ev = Server.event_queue; ev; ev = reinterpret_cast<ServerEvent*>(ev->link.next)) {
            uint16_t type = proto_U16(ev->message, 0);
            if (type == EV_TEXT) {
                EXPECT_EQ(ev->mode, st.text_mode);
                if (st.text_mode == EVENT_ONLY_SLOT) {
                    EXPECT_EQ(ev->slot, st.who);
                }
            } else if (type == EV_SQUADRON_JOINED) {
                joined = true;
                EXPECT_EQ(ev->mode, EVENT_ONLY_SLOT);
                EXPECT_EQ(ev->slot, st.who);
                // The id goes only to the player who joined, so it is he who learns which record
                // is his. Others get the name event, from which they can show the squadron but not
                // take it for their own.
                EXPECT_EQ(proto_U32(ev->message, 8), (uint32_t)st.squadron);
            } else if (type == EV_SQUADRON_NAME) {
                named = true;
                EXPECT_EQ(ev->mode, EVENT_TO_ALL);
                EXPECT_EQ(std::string((const char*)ev->message + 12), st.name);
            }
        }
        EXPECT_EQ(joined, st.told);
        EXPECT_EQ(named, st.told);
    }
    // Two members after four messages: neither the wrong password nor the repeated joining was
    // counted.
    EXPECT_EQ(SquadronBuffer[0].members, 2u);
}

// ---------------------------------------------------------------------------
// Static objects

class ServerStatics : public ServerFixture {};

TEST_F(ServerStatics, RemotePlayersGetFourAtATimeNearestFirstTheLocalPlayerNone) {
    // The objects are created out of order, so a list sent in order of creation would fail. Ten
    // objects at four to a batch give batches of 4, 4 and 2.
    for (int32_t x : {500, 100, 900, 300, 700, 200, 1000, 400, 800, 600}) Static(x, 0);
    PlayerSlot* a = JoinRemote(0x101);
    PlayerSlot* local = JoinLocal();
    Enter(a);
    Enter(local);
    // The expected order by distance is the order of x only if the player is at x 0.
    ASSERT_EQ(a->aircraft->position[0], 0);
    // Builds a packet and returns the x of each static object in it as whole units; positions have
    // 16 fraction bits, hence the shift. If the packet has no such block, the list is empty and
    // the id is left untouched.
    auto batch = [&](uint16_t* id) {
        Built out = Build(a);
        std::vector<int32_t> xs;
        const Block* s = out.Find(PKT_STATIC_OBJECTS);
        if (!s) return xs;
        *id = proto_U16(s->bytes.data(), 4);
        uint32_t n = proto_U16(s->bytes.data(), 6);
        EXPECT_EQ(s->bytes.size(), PKT_STATIC_HEADER_SIZE + PKT_STATIC_RECORD_SIZE * n);
        for (uint32_t i = 0; i < n; i++)
            xs.push_back(proto_I32(s->bytes.data(), PKT_STATIC_HEADER_SIZE + PKT_STATIC_RECORD_SIZE * i) >> 16);
        return xs;
    };
    auto ack = [&](uint16_t id) {
        Packet p;
        p.State(a, a->last_frame + 1);
        p.AckStatics(id);
        Read(p, a);
    };
    // No batch has this number at first, so finding 0 afterwards shows that the batch wrote it.
    uint16_t id = 0xFFFF;
    const std::vector<int32_t> first = {100, 200, 300, 400};
    EXPECT_EQ(batch(&id), first);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(batch(&id), first) << "repeated until acknowledged";
    // Only the number of the batch now being sent moves the list on. An acknowledgement of any
    // other, such as a late or false one, must not skip objects the client never got.
    ack(5);
    EXPECT_EQ(batch(&id), first) << "another batch's acknowledgement";
    ack(0);
    EXPECT_EQ(batch(&id), (std::vector<int32_t>{500, 600, 700, 800}));
    EXPECT_EQ(id, 1);
    ack(1);
    EXPECT_EQ(batch(&id), (std::vector<int32_t>{900, 1000}));
    EXPECT_EQ(id, 2);
    ack(2);
    EXPECT_TRUE(batch(&id).empty());
    // The list lives only until the last batch is acknowledged and is released then, not when that
    // batch is sent.
    EXPECT_EQ(a->static_list, nullptr);
    EXPECT_EQ(a->statics_left, 0u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(Build(local).Find(PKT_STATIC_OBJECTS), nullptr);
}

// ---------------------------------------------------------------------------
// Near objects

class ServerNear : public ServerFixture {
protected:
    PlayerSlot* a = nullptr;
    void SetUp() override {
        ServerFixture::SetUp();
        a = JoinRemote(0x101);
        Enter(a);
        Settle();
        // Aircraft and camera at (0, 1000, 0).
        for (int i = 0; i < 3; i++) a->aircraft->position[i] = a->eye[i] = i == 1 ? 1000 * kUnit : 0;
    }
    // The part of a near record the tests look at. Flag 0x10 marks a position relative to the
    // camera in eighths of a unit, 0x20 the far object of the block, and 0x01 an object that aims
    // at the player.
    struct Record {
        uint32_t id;
        int16_t x, y, z;
        uint8_t flags;
    };
    // Builds one packet and reads its near-objects block. Each call moves the far queue on by one,
    // so two calls in a row don't return the same far object, and a test must not call it merely
    // to look.
    std::vector<Record> Near() {
        Built out = Build(a);
        std::vector<Record> r;
        const Block* b = out.Find(PKT_OBJECTS_NEAR);
        EXPECT_NE(b, nullptr);
        if (!b) return r;
        uint32_t n = proto_U16(b->bytes.data(), 4);
        EXPECT_EQ(b->bytes.size(), PKT_NEAR_HEADER_SIZE + PKT_NEAR_RECORD_SIZE * n);
        for (uint32_t i = 0; i < n; i++) {
            const uint8_t* p = b->bytes.data() + PKT_NEAR_HEADER_SIZE + PKT_NEAR_RECORD_SIZE * i;
            r.push_back({proto_U32(p, 0), proto_I16(p, 4), proto_I16(p, 6), proto_I16(p, 8), p[21]});
        }
        return r;
    }
};

TEST_F(ServerNear, NearTheAircraftARecordIsRelativeInEighthsFartherItIsAbsolute) {
    DCB* near = Object(SERVER_POOL_AI, 1000, 1000, 0);
    DCB* far = Object(SERVER_POOL_AI, 2000, 1000, 0);
    std::vector<Record> r = Near();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].id, near->id);
    EXPECT_TRUE(r[0].flags & 0x10);
    // An offset of 1000 units in eighths is 8000, and the equal heights give 0. The object at 2000
    // is sent with its plain world position instead, so its y is 1000 and not 0.
    EXPECT_EQ(r[0].x, 1000 * 8);
    EXPECT_EQ(r[0].y, 0);
    EXPECT_EQ(r[1].id, far->id);
    EXPECT_FALSE(r[1].flags & 0x10);
    EXPECT_EQ(r[1].x, 2000);
    EXPECT_EQ(r[1].y, 1000);
}

// The 18 nearest objects, at 100 to 1800, are in every block. The place after them goes round the
// rest, one object to a block, so that distant objects also reach the client in time.
TEST_F(ServerNear, EighteenNearestAndOneFarObjectInTurn) {
    std::vector<DCB*> line;
    for (int32_t x = 100; x <= 2000; x += 100) line.push_back(Object(SERVER_POOL_AI, x, 1000, 0));
    for (int32_t x : {3000, 4000, 5000}) line.push_back(Object(SERVER_POOL_AI, x, 1000, 0));
    Object(SERVER_POOL_AI, 6000, 1000, 0, 0);  // on the ground: never in the far queue
    // The far object of each block: the next of the queue not in it already.
    const int32_t fars[] = {1900, 2000, 3000, 4000, 5000, 1900};
    // Six blocks show 1900, 2000, 3000, 4000 and 5000 and then 1900 again. The object at 6000
    // would come between 5000 and 1900 if objects on the ground were queued.
    for (int32_t far_x : fars) {
        SCOPED_TRACE(far_x);
        std::vector<Record> r = Near();
        ASSERT_EQ(r.size(), SERVER_NEAR_RECORDS + 1);
        for (uint32_t i = 0; i < SERVER_NEAR_RECORDS; i++) {
            EXPECT_EQ(r[i].id, line[i]->id);
            EXPECT_FALSE(r[i].flags & 0x20);
        }
        EXPECT_TRUE(r.back().flags & 0x20);
        EXPECT_EQ(r.back().x, far_x);
    }
}

// The target at 2200 is farther than 20 other objects and would not be among the nearest. Being
// the target, it takes the first record, and the nearest fill the other 17 with 100 to 1700. The
// object at 1800 is pushed out and becomes the far one.
TEST_F(ServerNear, ThePlayersTargetComesFirst) {
    std::vector<DCB*> line;
    for (int32_t x = 100; x <= 2000; x += 100) line.push_back(Object(SERVER_POOL_AI, x, 1000, 0));
    DCB* target = Object(SERVER_POOL_AI, 2200, 1000, 0);
    a->aircraft->target = target;
    target->target = a->aircraft;
    std::vector<Record> r = Near();
    ASSERT_EQ(r.size(), SERVER_NEAR_RECORDS + 1);
    EXPECT_EQ(r[0].id, target->id);
    EXPECT_TRUE(r[0].flags & 0x01) << "it aims at the player";
    for (uint32_t i = 1; i < SERVER_NEAR_RECORDS; i++) EXPECT_EQ(r[i].id, line[i - 1]->id);
    EXPECT_EQ(r.back().x, 1800);
}

TEST_F(ServerNear, AnOffsetFromAFarCameraIsNeverCutToSixteenBits) {
    DCB* target = Object(SERVER_POOL_AI, 100, 1000, 0);
    a->aircraft->target = target;
    // From this camera the target is 4900 units away in the negative direction. In eighths that is
    // -39200, below the -32768 a 16-bit field can hold, so the record must carry the world
    // position 100, although the target is close to the aircraft.
    a->eye[0] = 5000 * kUnit;  // the camera far from the aircraft
    std::vector<Record> r = Near();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].id, target->id);
    EXPECT_FALSE(r[0].flags & 0x10);
    EXPECT_EQ(r[0].x, 100);
}

TEST_F(ServerNear, TheFarQueueHoldsAtMost399AndWritesNothingPastItsBlock) {
    // Makes 21 objects more than the queue can take, in a pool made larger for this test. They
    // start at 3000, far enough out that none is a near record, so each block holds just the one
    // far object.
    const uint32_t many = SERVER_FAR_QUEUE + 21;
    ASSERT_TRUE(Dcb_CreatePool(sizeof(DcbAi), many, &Server.pools.pools[SERVER_POOL_AI], &Server.pools));
    std::vector<DCB*> far;
    for (uint32_t i = 0; i < many; i++) far.push_back(Object(SERVER_POOL_AI, 3000 + 10 * (int32_t)i, 1000, 0));
    // Remembers an element of the player's event pool, which lies in memory after the queue. A
    // write past the queue's end could damage it, and its owner is checked for that at the end.
    const DllElement* first = DllList_Element(&a->event_pool, 0);
    // Reads the queue out entry by entry. The order must be nearest first, and the 21 farthest
    // objects are the ones left out.
    for (uint32_t block = 0; block < SERVER_FAR_QUEUE; block++) {
        std::vector<Record> r = Near();
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0].id, far[block]->id) << block;
    }
    // The queue array has one entry more than it holds objects, kept for this mark. It is the last
    // entry that may be written when the queue is full.
    EXPECT_EQ(a->far_queue[SERVER_FAR_QUEUE].object, nullptr) << "its end mark";
    // The queue used up, it starts again from the nearest.
    std::vector<Record> r = Near();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, far[0]->id);
    // The per-player memory after the queue is whole.
    EXPECT_EQ(mem_BlockName(a->event_pool.elements), std::string("DLL List"));
    EXPECT_EQ(first->owner, &a->event_pool);
}

TEST_F(ServerNear, NeitherThePlayersOwnAircraftNorARelayedRoundIsSent) {
    DCB* round = Object(SERVER_POOL_WEAPONS, 50, 1000, 0);
    // This flag marks the round as relayed. It is nearer than the other object, so it would be the
    // first record if it were not left out.
    round->origin_flags = 4;
    DCB* other = Object(SERVER_POOL_AI, 60, 1000, 0);
    std::vector<Record> r = Near();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, other->id);
}

// ---------------------------------------------------------------------------
// The player state

class ServerPlayerState : public ServerFixture {};

// A report does not move the aircraft at once but sets a step for each tick. With 16 ticks to the
// next state, a difference of 240 units gives 15 a tick; 4 ticks later 12 remain, which gives 20.
// At 13 or 30 ticks the full 16 are used again and the count starts from 0.
TEST_F(ServerPlayerState, TheAircraftBlendsTowardTheReportOverTheTicksLeft) {
    PlayerSlot* a = JoinRemote(0x101);
    Enter(a);
    struct Case {
        uint32_t ticks_since_state;
        double ticks;       // the report is spread over these
        uint32_t since_after;
    } cases[] = {{0, 16, 0}, {4, 12, 4}, {13, 16, 0}, {30, 16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks_since_state);
        a->ticks_since_state = c.ticks_since_state;
        a->next_state_tick = 16;
        // Reading a packet sets the step without moving the aircraft, so each case can place its
        // report 240 units from the position found here.
        const int32_t x = a->aircraft->position[0];
        Packet p;
        uint8_t* s = p.State(a, a->last_frame + 1);
        proto_PutI32(s, 4, x + 240 * kUnit);
        proto_PutI16(s, 46, 77);
        Read(p, a);
        EXPECT_NEAR(a->aircraft->step[0] / 65536.0, 240 / c.ticks, 0.01);
        EXPECT_EQ(a->ticks_since_state, c.since_after);
        // The camera, unlike the aircraft, takes the reported value at once. It arrives in whole
        // units.
        EXPECT_EQ(a->eye[0], 77 * kUnit);
    }
    // A stale frame or another session is not taken.
    const int32_t step = a->aircraft->step[0];
    for (uint32_t session : {Server.session_id, Server.session_id + 1}) {
        Packet p;
        // The first round has the right session and a frame that is already taken, the second a
        // new frame and the wrong session. Each thus has one fault only, and the step must stay as
        // the last case left it.
        uint8_t* s = p.State(a, session == Server.session_id ? a->last_frame : a->last_frame + 1, session);
        proto_PutI32(s, 4, a->aircraft->position[0] - 800 * kUnit);
        Read(p, a);
        EXPECT_EQ(a->aircraft->step[0], step);
    }
}

// A client names its target in each state it sends, so the server raises the trigger only when the
// target changes. The lock goes to the targeted player as a flag in his next frame block and is
// cleared when that has been built.
TEST_F(ServerPlayerState, ANewTargetIsToldOnceAndALockWarnsTheTargetedPlayer) {
    PlayerSlot* a = JoinRemote(0x101);
    PlayerSlot* b = JoinRemote(0x102);
    Enter(a);
    Enter(b);
    DCB* o = Object(SERVER_POOL_AI, 100, 300, 0);
    o->trigger_id = 42;
    g_calls = CallLog{};
    auto aim = [&](DCB* target, uint8_t lock) {
        Packet p;
        uint8_t* s = p.State(a, a->last_frame + 1);
        proto_PutU32(s, 34, target->id);
        s[27] = lock;
        Read(p, a);
    };
    aim(o, 0);
    aim(o, 0);
    // Two reports of the same target gave one line, with the object's trigger id 42 at its end.
    EXPECT_EQ(g_calls.lines, std::vector<std::string>{"raise 6 0 1 42"});
    EXPECT_EQ(a->aircraft->target, o);
    aim(b->aircraft, 2);
    EXPECT_EQ(a->aircraft->target, b->aircraft);
    Built frame = Build(b);
    const Block* f = frame.Find(PKT_FRAME);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bytes[8] & 4, 4);
    Built next = Build(b);
    ASSERT_NE(next.Find(PKT_FRAME), nullptr);
    EXPECT_EQ(next.Find(PKT_FRAME)->bytes[8], 0) << "cleared once sent";
}

// ---------------------------------------------------------------------------
// Message handlers: each field is checked before it acts

class ServerMessages : public ServerFixture {};

// Sends one message to a case and compares three things exactly: the calls into the game, the
// kinds of events queued, and whatever else the case checks. A refused message has empty lists for
// the first two, so any effect at all makes it fail.
TEST_F(ServerMessages, EachMessageActsOnlyOnFieldsInItsRange) {
    ASSERT_TRUE(LoadGameTexts());
    PlayerSlot* a = JoinRemote(0x101, "Alpha");
    Enter(a);
    const std::string fighter = Formatted(366, "Alpha"), bomber = Formatted(367, "Alpha");
    ASSERT_NE(fighter, bomber);
    // These point at the live store counts of the aircraft. The cases fill or empty a store
    // through them and read the result there.
    int16_t* missiles = Weapon_StoreCount(a->aircraft, 1);
    int16_t* bombs = Weapon_StoreCount(a->aircraft, 3);
    ASSERT_TRUE(missiles && bombs);
    // The fill function runs before the packet is read, so a case can also use it to set the
    // aircraft's stores or hit points. The cases run in order on the same player, and some use
    // what the one before left: a side that is none must leave the bomber side 1 standing, and the
    // crash of a wreck needs the hit points 0 from the crash before it.
    struct Case {
        const char* what;
        uint16_t type;
        std::function<void(uint8_t*)> fill;
        std::vector<std::string> calls;
        std::vector<uint16_t> events;
        std::function<void()> check;
    } cases[] = {
        {"wingman order 0", MSG_WINGMAN_ORDER, [](uint8_t* m) { proto_PutU16(m, 8, 0); }, {"wingman 0"}, {}, {}},
        {"wingman order 9", MSG_WINGMAN_ORDER, [](uint8_t* m) { proto_PutU16(m, 8, 9); }, {"wingman 9"}, {}, {}},
        {"wingman order 10", MSG_WINGMAN_ORDER, [](uint8_t* m) { proto_PutU16(m, 8, 10); }, {}, {}, {}},
        {"a control action", MSG_TRIGGER, [](uint8_t* m) { proto_PutU16(m, 8, 0), proto_PutU16(m, 10, 7); },
         {"player_event 0 7", "raise 6 0 0 7"}, {}, {}},
        {"a take-off", MSG_TRIGGER, [](uint8_t* m) { proto_PutU16(m, 8, 5); }, {"player_event 5 0", "raise 6 0 5 0"}, {}, {}},
        {"a target lock only the server raises", MSG_TRIGGER, [](uint8_t* m) { proto_PutU16(m, 8, 1), proto_PutU16(m, 10, 4); },
         {}, {}, {}},
        {"a mission entry only the server raises", MSG_TRIGGER, [](uint8_t* m) { proto_PutU16(m, 8, 4); }, {}, {}, {}},
        {"a loss outside single player", MSG_TRIGGER, [](uint8_t* m) { proto_PutU16(m, 8, 11); }, {}, {}, {}},
        {"a small explosion", MSG_EXPLOSION, [](uint8_t* m) { proto_PutU16(m, 14, 0); }, {"explosion 0"}, {EV_BLAST}, {}},
        {"a large explosion", MSG_EXPLOSION, [](uint8_t* m) { proto_PutU16(m, 14, 1); }, {"explosion 1"}, {EV_BLAST}, {}},
        {"an unknown explosion", MSG_EXPLOSION, [](uint8_t* m) { proto_PutU16(m, 14, 7); }, {}, {}, {}},
        {"the fighter side", MSG_SIDE_CHANGE, [](uint8_t* m) { proto_PutU16(m, 8, 0); }, {}, {EV_PLAYER_INFO, EV_TEXT},
         [&] {
             EXPECT_EQ(QueuedTexts(), std::vector<std::string>{fighter});
             EXPECT_EQ(a->side, 0);
             EXPECT_EQ(a->name->side, 0);
         }},
        {"the bomber side", MSG_SIDE_CHANGE, [](uint8_t* m) { proto_PutU16(m, 8, 1); }, {}, {EV_PLAYER_INFO, EV_TEXT},
         [&] { EXPECT_EQ(QueuedTexts(), std::vector<std::string>{bomber}); }},
        {"a side that is none", MSG_SIDE_CHANGE, [](uint8_t* m) { proto_PutU16(m, 8, 2); }, {}, {},
         [&] { EXPECT_EQ(a->side, 1); }},
        {"a missile from a full store", MSG_RELEASE, [&](uint8_t* m) { *missiles = 2, proto_PutU16(m, 12, 1); },
         {"release 1 0"}, {}, [&] { EXPECT_EQ(*missiles, 1); }},
        {"a missile from an empty store", MSG_RELEASE, [&](uint8_t* m) { *missiles = 0, proto_PutU16(m, 12, 1); }, {}, {},
         [&] { EXPECT_EQ(*missiles, 0); }},
        {"weapon kind 200", MSG_RELEASE, [&](uint8_t* m) { *missiles = 2, proto_PutU16(m, 12, 200); }, {}, {},
         [&] { EXPECT_EQ(*missiles, 2); }},
        {"a bomb aimed at a point", MSG_BOMB_RELEASE,
         [&](uint8_t* m) { *bombs = 1, proto_PutI32(m, 8, 500 * kUnit), m[20] = 3, m[21] = 1; }, {"bomb 3 500 1"}, {},
         [&] { EXPECT_EQ(*bombs, 0); }},
        {"a bomb from an empty bay", MSG_BOMB_RELEASE, [&](uint8_t* m) { *bombs = 0, m[20] = 3; }, {}, {}, {}},
        {"a chat line without its end", MSG_CHAT, [](uint8_t* m) { std::memset(m + 12, 'A', MSG_CHAT_TEXT_SIZE); }, {}, {},
         {}},
        {"a hit on nothing", MSG_HIT, [](uint8_t* m) { proto_PutU32(m, 8, 0x7777777); }, {}, {}, {}},
        {"a crash in the air", MSG_CRASHED, [&](uint8_t*) { a->aircraft->hit_points = 10; }, {}, {EV_EXPLOSION, EV_SCORES},
         [&] {
             EXPECT_EQ(a->aircraft->hit_points, 0);
             // A crash in flight costs one point. The next case sets the score back to 0 and
             // crashes the wreck, which shows the explosion again but takes no second point.
             EXPECT_EQ(a->score, -1);
         }},
        {"a crash of a wreck", MSG_CRASHED, [&](uint8_t*) { a->score = 0; }, {}, {EV_EXPLOSION},
         [&] { EXPECT_EQ(a->score, 0); }},
        {"shot down", MSG_SHOT_DOWN, [](uint8_t* m) { proto_PutI32(m, 8, 4321 * kUnit); }, {}, {EV_GROUND_IMPACT, EV_TEXT},
         [&] {
             EXPECT_EQ(a->aircraft->position[0], 4321 * kUnit);
             std::vector<std::string> t = QueuedTexts();
             ASSERT_EQ(t.size(), 1u);
             bool known = false;
             // The server picks one of several texts, numbers 291 to 294, so the test accepts any
             // of them with the player's name put in.
             for (int32_t n = 291; n <= 294; n++) known |= t[0] == Formatted(n, "Alpha");
             EXPECT_TRUE(known) << t[0];
         }},
        {"the scores after a new round", MSG_REQUEST,
         [](uint8_t* m) { proto_PutU16(m, 8, 3), proto_PutU32(m, 10, Server.session_id); }, {}, {EV_SCORES},
         [&] { EXPECT_EQ(Server.event_queue->mode, EVENT_ONLY_SLOT); }},
        {"the scores of another round", MSG_REQUEST,
         [](uint8_t* m) { proto_PutU16(m, 8, 3), proto_PutU32(m, 10, Server.session_id + 1); }, {}, {}, {}},
    };
    uint32_t id = 0x901;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        g_calls = CallLog{};
        // A line of chat blocks those that follow for a while. The chat case must be refused for
        // its missing end and not for such a block.
        a->chat_block = 0;
        Packet p;
        p.State(a, a->last_frame + 1);
        c.fill(p.Msg(c.type, id += 2));
        Read(p, a);
        EXPECT_EQ(g_calls.lines, c.calls);
        EXPECT_EQ(QueuedTypes(), c.events);
        // A message with a bad field is confirmed like a good one. Otherwise the client would go
        // on repeating a message that can never be accepted.
        EXPECT_EQ(a->confirm_count, 1u) << "acknowledged all the same";
        if (c.check) c.check();
    }
}

// In single player the release goes through whether the store holds 0 or 3, and the count stays as
// it was. In the network cases above the same message takes one from the store, or is refused when
// it is empty.
TEST_F(ServerMessages, InSinglePlayerAReleaseUsesNoStores) {
    GameMode.single_player = 1;
    PlayerSlot* a = JoinLocal();
    Enter(a);
    int16_t* stores = Weapon_StoreCount(a->aircraft, 2);
    ASSERT_NE(stores, nullptr);
    for (int16_t before : {0, 3}) {
        *stores = before;
        g_calls = CallLog{};
        Packet p;
        p.State(a, a->last_frame + 1);
        // The id depends on the store count, 0x41 for 0 and 0x47 for 3, so the second release is
        // not taken for a repeat.
        proto_PutU16(p.Msg(MSG_RELEASE, 0x41 + 2 * (uint32_t)before), 12, 2);
        Read(p, a);
        EXPECT_EQ(g_calls.lines, std::vector<std::string>{"release 2 0"});
        EXPECT_EQ(*stores, before);
    }
}

TEST_F(ServerMessages, ALaunchIsRelayedToPlayersNearItButNotBackToItsSender) {
    PlayerSlot* a = JoinRemote(0x101);
    PlayerSlot* b = JoinRemote(0x102);
    PlayerSlot* c = JoinRemote(0x103);
    for (PlayerSlot* s : {a, b, c}) Enter(s);
    Settle();
    // One player is 500 units from the launch and the other 5000, so the first is in range of the
    // event and the second is not.
    b->aircraft->position[0] = a->aircraft->position[0] + 500 * kUnit;
    c->aircraft->position[0] = a->aircraft->position[0] + 5000 * kUnit;
    const uint32_t free_before = Dcb_CountFree(&Server.pools.pools[SERVER_POOL_WEAPONS]);
    Packet p;
    p.State(a, a->last_frame + 3);
    uint8_t* m = p.Msg(MSG_LAUNCH, 0x71);
    for (int i = 0; i < 3; i++) proto_PutI32(m, 12 + 4 * i, a->aircraft->position[i]);
    proto_PutI32(m, 24, 0x10000);  // straight along x
    // The launch frame is sent as its low 16 bits. The state is at last_frame + 3 and the launch
    // at last_frame, so the server has three frames of flight to make up for.
    proto_PutU16(m, 42, (a->last_frame + 3 - 3) & 0xFFFF);  // three frames on its way
    Read(p, a);
    EXPECT_EQ(Dcb_CountFree(&Server.pools.pools[SERVER_POOL_WEAPONS]), free_before) << "the record goes back";
    Server_DistributeEvents();
    std::vector<Event> launches;
    // The loop's reference to events keeps the whole built packet alive until the loop ends,
    // although it has no name of its own.
    for (const Event& e : Build(b).events)
        if (e.type == EV_LAUNCH) launches.push_back(e);
    ASSERT_EQ(launches.size(), 1u);
    // The round is passed on where it is by now, not where it was launched: three frames along x
    // come to 12 units. The direction of 0x10000 is 1 with 16 fraction bits.
    EXPECT_EQ(proto_I32(launches[0].bytes.data(), 12), a->aircraft->position[0] + 3 * 2 * 2 * kUnit);
    EXPECT_FALSE(Build(a).HasEvent(EV_LAUNCH)) << "the sender has its own";
    EXPECT_FALSE(Build(c).HasEvent(EV_LAUNCH)) << "too far to see it";
}

TEST_F(ServerMessages, ALaunchWithAnOverlongDirectionIsHeldToUnitLength) {
    PlayerSlot* a = JoinRemote(0x101);
    PlayerSlot* b = JoinRemote(0x102);
    for (PlayerSlot* s : {a, b}) Enter(s);
    Settle();
    b->aircraft->position[0] = a->aircraft->position[0] + 500 * kUnit;
    // Hostile directions far past unit length: three frames late, the round
    // lands beside its sender (and is seen by b) only if the direction was
    // held; half the frame counter late, the catch-up must not overflow.
    for (uint32_t late : {3u, 0x8000u}) {
        SCOPED_TRACE(late);
        Packet p;
        p.State(a, a->last_frame + 3);
        // The late value is part of the id as well, so the two launches have different ids and the
        // second is not dropped as a repeat.
        uint8_t* m = p.Msg(MSG_LAUNCH, 0x73 + 2 * late);
        for (int i = 0; i < 3; i++) proto_PutI32(m, 12 + 4 * i, a->aircraft->position[i]);
        proto_PutI32(m, 24, INT32_MAX);
        proto_PutI32(m, 28, INT32_MIN);
        proto_PutU16(m, 42, (a->last_frame + 3 - late) & 0xFFFF);
        Read(p, a);
        Server_DistributeEvents();
        std::vector<Event> launches;
        for (const Event& e : Build(b).events)
            if (e.type == EV_LAUNCH) launches.push_back(e);
        // Only the launch that is three frames late is examined. For the other the point is that
        // reading it, with 0x8000 frames to make up, does not overflow.
        if (late == 3) {
            ASSERT_EQ(launches.size(), 1u);
            // Each component is held to 1 either way and keeps its sign: the largest positive
            // value becomes 0x10000 and the largest negative one -0x10000.
            EXPECT_EQ(proto_I32(launches[0].bytes.data(), 24), 0x10000);
            EXPECT_EQ(proto_I32(launches[0].bytes.data(), 28), -0x10000);
        }
    }
}

TEST_F(ServerMessages, AHitOnAStaticSparesTheSendersOwnSideInANetworkGame) {
    // The hit routine is a plain function pointer, so the lambda set as one can't capture
    // anything. The list is static to be within its reach and is cleared for each case.
    static std::vector<std::string> hits;
    struct Case {
        uint32_t single_player;
        uint8_t static_side;
        bool hit;
    } cases[] = {{0, 4, false}, {0, 8, true}, {1, 4, true}};
    PlayerSlot* a = JoinRemote(0x101);
    Enter(a);
    // The sender shares bit 4 with the static object in the first and third case and no bit in the
    // second. The first is spared for that reason, while in single player the same object is hit.
    a->aircraft->side_flags = 4 | 2;
    DCB* o = Static(320, -40);
    o->hit_routine = [](DCB* object, DamageRecord* d) {
        hits.push_back(std::to_string(object->position[0] >> 16) + " " + std::to_string(d->damage));
    };
    uint32_t id = 0xA01;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.static_side);
        hits.clear();
        GameMode.single_player = c.single_player;
        o->side_flags = c.static_side;
        Packet p;
        p.State(a, a->last_frame + 1);
        uint8_t* m = p.Msg(MSG_HIT_KEYED, id += 2);
        // The object is named by its place and not by an id. It is found by x and z alone, so the
        // wrong height of 999 still leads to the object at 320, -40.
        proto_PutI32(m, 12, 320 * kUnit);
        proto_PutI32(m, 16, 999 * kUnit);  // the height is not part of the key
        proto_PutI32(m, 20, -40 * kUnit);
        Read(p, a);
        EXPECT_EQ(hits, c.hit ? std::vector<std::string>{"320 80"} : std::vector<std::string>{});
    }
}

TEST_F(ServerMessages, GameMessagesOfAnotherSessionAreNotTaken) {
    PlayerSlot* a = JoinRemote(0x101, "Alpha");
    Enter(a);
    Settle();
    g_calls = CallLog{};
    Packet p;
    p.State(a, a->last_frame + 1, Server.session_id - 1);
    proto_PutU16(p.Msg(MSG_TRIGGER, 0xB1), 8, 0);
    uint8_t* chat = p.Msg(MSG_CHAT, 0xB3);
    Proto_PutText(chat + 12, MSG_CHAT_TEXT_SIZE, "Alpha ~0- still here");
    Read(p, a);
    EXPECT_TRUE(g_calls.lines.empty()) << "the trigger belongs to the old session";
    EXPECT_EQ(QueuedTexts(), std::vector<std::string>{"Alpha ~0- still here"}) << "chat is always taken";
    // One id is confirmed, that of the chat line. The trigger of the other session is not
    // acknowledged, unlike a message with a bad field in the right session, which is.
    ASSERT_EQ(a->confirm_count, 1u);
    EXPECT_EQ(a->confirm_buffer[0], 0xB3u);
}

TEST_F(ServerMessages, ARespawnWithoutAPositionReachesEveryPlayer) {
    PlayerSlot* a = JoinRemote(0x101);
    PlayerSlot* b = JoinRemote(0x102);
    Enter(a);
    Enter(b);
    Settle();
    b->aircraft->position[0] = 30000 * kUnit;  // far beyond the event's range from anything
    Packet p;
    p.State(a, a->last_frame + 1);
    uint8_t* m = p.Msg(MSG_STATUS, 0x61);
    proto_PutU16(m, 8, 8 | 1);
    proto_PutI32(m, 10, 25 * kUnit);  // at its start: no mission, the origin
    a->aircraft->hit_points = 0;      // shot down: only a dead aircraft respawns
    Read(p, a);
    EXPECT_EQ(a->aircraft->position[0], 25 * kUnit);
    // A step left over from before would carry the aircraft away from its new place on the next
    // tick.
    EXPECT_EQ(a->aircraft->step[0], 0);
    EXPECT_EQ(a->aircraft->hit_points, 0x400);
    Server_DistributeEvents();
    // The sender gets the event too, and the player 30000 units away as well. Both must learn
    // which aircraft is back, so the event names it by its id.
    for (PlayerSlot* s : {a, b}) {
        Built out = Build(s);
        ASSERT_TRUE(out.HasEvent(EV_RESPAWN)) << s->index;
        for (const Event& e : out.events)
            if (e.type == EV_RESPAWN) { EXPECT_EQ(e.value(), a->aircraft->id); }
    }
}

// ---------------------------------------------------------------------------
// Chat

class ServerChat : public ServerFixture {
protected:
    PlayerSlot* a = nullptr;
    // Raised for each line, so no line is taken for a repeat of the one before.
    uint32_t id = 0x501;
    void SetUp() override {
        ServerFixture::SetUp();
        a = JoinRemote(0x101, "Alpha");
        Enter(a);
        Settle();
    }
    // Sends one line as a client would, in a packet of its own with a new frame. The text goes out
    // as given, with the speaker's name in it, because the client writes the name and the server
    // has to check it.
    void Say(const char* text, uint16_t team = 0) {
        Packet p;
        p.State(a, a->last_frame + 1);
        uint8_t* m = p.Msg(MSG_CHAT, id += 2);
        proto_PutU16(m, 8, team);
        Proto_PutText(m + 12, MSG_CHAT_TEXT_SIZE, text);
        Read(p, a);
    }
};

// A line raises the block by 40 whether it passes or not, and ten ticks take 10 off. So the values
// are 40, then 30 + 40 = 70, 60 + 40 = 100 and 90 + 40 = 130. Someone who keeps on typing keeps
// himself blocked.
TEST_F(ServerChat, LinesTenTicksApartOnlyTheFirstPassesAndEachDroppedOneProlongsTheBlock) {
    struct Step {
        const char* line;
        uint32_t block_after;
    } steps[] = {{"Alpha ~0- one", 40}, {"Alpha ~0- two", 70}, {"Alpha ~0- three", 100}, {"Alpha ~0- four", 130}};
    for (const Step& s : steps) {
        Say(s.line);
        EXPECT_EQ(a->chat_block, s.block_after) << s.line;
        // One call is one tick for all slots, and the block counts down by 1 in it.
        for (int t = 0; t < 10; t++) Server_StepSlots();
    }
    EXPECT_EQ(QueuedTexts(), std::vector<std::string>{"Alpha ~0- one"});
    // Once the block runs out, a line passes again.
    for (int t = 0; t < 130; t++) Server_StepSlots();
    Say("Alpha ~0- five");
    EXPECT_EQ(QueuedTexts().back(), "Alpha ~0- five");
}

TEST_F(ServerChat, ALineIsPassedOnOnlyUnderTheSendersOwnName) {
    // The sender needs a squadron for the team line to pass, and the number must come back in the
    // queued event, which is how the line finds its readers.
    a->squadron = 3;
    struct Case {
        const char* text;
        uint16_t team;
        bool passed;
        uint16_t mode;
    } cases[] = {
        {"Alpha ~0- hello", 0, true, EVENT_TO_ALL},
        {"~1[SQD] Alpha ~1- hold the line", 1, true, EVENT_SQUADRON},
        {"Bravo ~0- hello", 0, false, 0},
        {"~4--- SERVER WILL SHUT DOWN ---", 0, false, 0},
        {"Alpha ~0- squadron only", 1, false, 0},
        {"Alphabet ~0- hello", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Settle();
        // Each line said raises the block by 40, so without this the second case and those after
        // it would be refused for speaking too soon.
        a->chat_block = 0;
        Say(c.text, c.team);
        if (!c.passed) {
            EXPECT_EQ(Server.event_queue, nullptr);
            continue;
        }
        ASSERT_EQ(QueuedTexts(), std::vector<std::string>{c.text});
        EXPECT_EQ(Server.event_queue->mode, c.mode);
        if (c.mode == EVENT_SQUADRON) { EXPECT_EQ(Server.event_queue->squadron, 3); }
    }
}

TEST_F(ServerChat, ALineTheFilterRefusesIsAnsweredToTheSenderAlone) {
    // Makes the test's chat filter refuse the line. The name at its front is right, so nothing
    // else stands in its way.
    g_calls.block_chat = true;
    Say("Alpha ~0- something rude");
    ASSERT_EQ(QueuedTexts(), std::vector<std::string>{"~4CHAT TEXT NOT ACCEPTED DUE TO CONTENT"});
    EXPECT_EQ(Server.event_queue->mode, EVENT_ONLY_SLOT);
    EXPECT_EQ(Server.event_queue->slot, a);
}

// ---------------------------------------------------------------------------
// Hits on a player's aircraft

class ServerHit : public ServerFixture {
protected:
    PlayerSlot* a = nullptr;
    PlayerSlot* b = nullptr;
    void SetUp() override {
        ServerFixture::SetUp();
        // A fatal failure in SetUp keeps the test itself from running, so no test compares against
        // texts that were not loaded.
        ASSERT_TRUE(LoadGameTexts());
        a = JoinRemote(0x101, "Alpha");
        b = JoinRemote(0x102, "Bravo");
        Enter(a);
        Enter(b);
        Settle();
    }
    // Hits the second player's aircraft through the routine stored in it, the way the game does.
    // The multiplier 0x10000 is a factor of 1, so the damage counts as given: 0x100 takes an
    // aircraft from 0x400 to 0x300.
    void Hit(DCB* attacker, uint32_t damage) {
        DamageRecord d{};
        d.attacker = attacker;
        d.damage = damage;
        d.multiplier = 0x10000;
        d.weapon_id = 0x1234;
        b->aircraft->hit_routine(b->aircraft, &d);
    }
};

TEST_F(ServerHit, AKillInANetworkGameScoresAndIsAnnounced) {
    Hit(a->aircraft, 0x400);
    EXPECT_EQ(b->aircraft->hit_points, 0);
    EXPECT_EQ(a->score, 1);
    // The order matters as well as the kinds, since events are delivered in the order they are
    // queued. The player's own state comes before the explosion, the text and the scores.
    EXPECT_EQ(QueuedTypes(), (std::vector<uint16_t>{EV_OBJECT_DESTROYED, EV_PLAYER_HIT, EV_PLAYER_STATE, EV_EXPLOSION,
                                                     EV_TEXT, EV_SCORES}));
    std::vector<std::string> texts = QueuedTexts();
    ASSERT_EQ(texts.size(), 1u);
    std::set<std::string> kills;
    for (int32_t n = 287; n <= 290; n++) kills.insert(Formatted(n, "Alpha", "Bravo"));
    // Four different texts show that each number was found and filled in. If some were missing and
    // came out alike, the search below would prove less.
    EXPECT_EQ(kills.size(), 4u);
    EXPECT_TRUE(kills.count(texts[0])) << texts[0];
    Server_DistributeEvents();
    Built victim = Build(b);
    for (const Event& e : victim.events)
        if (e.type == EV_PLAYER_STATE) { EXPECT_EQ(e.value(), Server.respawn_option); }
    EXPECT_FALSE(Build(a).HasEvent(EV_PLAYER_STATE)) << "the state goes to the victim only";
    Settle();
    // The victim's hit points are 0 by now. A second hit must give neither events nor another
    // point, or a wreck could be shot at for the score.
    Hit(a->aircraft, 0x400);
    EXPECT_EQ(Server.event_queue, nullptr) << "a wreck takes no more hits";
    EXPECT_EQ(a->score, 1);
}

// Each case turns on one protection and fires a hit that would kill. Three of them stop the hit
// before anything is queued; the invulnerable cheat lets it show as a hit but takes no hit points.
TEST_F(ServerHit, AHitIsNotTakenWhileTheAircraftIsSpared) {
    struct Case {
        const char* what;
        std::function<void()> spare;
        std::vector<uint16_t> events;
    } cases[] = {
        {"a squadron mate", [&] { a->squadron = b->squadron = 2; }, {}},
        {"the can't-be-hit cheat", [&] { Game.cheat_cant_be_hit = 1; }, {}},
        {"the invulnerability counter", [&] { static_cast<DcbPlayer*>(b->aircraft)->invulnerable = 9; }, {}},
        {"the invulnerable cheat", [&] { Game.cheat_invulnerable = 1; }, {EV_OBJECT_DESTROYED, EV_PLAYER_HIT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        c.spare();
        Hit(a->aircraft, 0x400);
        EXPECT_EQ(b->aircraft->hit_points, 0x400);
        EXPECT_EQ(a->score, 0);
        EXPECT_EQ(QueuedTypes(), c.events);
        // The protections are taken off again after each case, so that the next one stands on its
        // own and the last hit meets none.
        a->squadron = b->squadron = -1;
        Game.cheat_cant_be_hit = Game.cheat_invulnerable = 0;
        static_cast<DcbPlayer*>(b->aircraft)->invulnerable = 0;
    }
    // Without squadrons (-1 both) the hit is taken.
    Hit(a->aircraft, 0x100);
    // Both players have squadron -1 here. The two are equal, but -1 means none, so it must not
    // make them squadron mates.
    EXPECT_EQ(b->aircraft->hit_points, 0x300);
}

// The aircraft is destroyed as in a network game, but the kill is neither counted nor announced.
TEST_F(ServerHit, InSinglePlayerAKillGivesNoScore) {
    GameMode.single_player = 1;
    GameMode.local_client = 0;
    Hit(a->aircraft, 0x400);
    EXPECT_EQ(b->aircraft->hit_points, 0);
    EXPECT_EQ(a->score, 0);
    std::vector<uint16_t> types = QueuedTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), EV_TEXT), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), EV_SCORES), 0);
}

TEST_F(ServerHit, AClientsHitMessageTakesEightyAtAFactorOfAHalfToOne) {
    Packet p;
    p.State(a, a->last_frame + 1);
    proto_PutU32(p.Msg(MSG_HIT, 0x81), 8, b->aircraft->id);
    Read(p, a);
    // The message carries no damage of its own; the server takes 80 times a factor between a half
    // and 1, so 40 to 80. From 0x400, which is 1024, that leaves 944 to 984, and the test accepts
    // the whole range.
    EXPECT_GE(b->aircraft->hit_points, 0x400 - 80);
    EXPECT_LE(b->aircraft->hit_points, 0x400 - 40);
    EXPECT_EQ(QueuedTypes(), (std::vector<uint16_t>{EV_OBJECT_DESTROYED, EV_PLAYER_HIT}));
}

TEST_F(ServerHit, TheInvulnerableTimeRunsOutInTheAirWithANotice) {
    auto* p = static_cast<DcbPlayer*>(b->aircraft);
    p->invulnerable = 3;
    b->aircraft->state_flags = 0;  // on the ground it does not run
    Server_StepSlots();
    EXPECT_EQ(p->invulnerable, 3u);
    b->aircraft->state_flags = 1;
    // The counter is at 3 and five ticks are run. The two extra ones show that it stops at 0 and
    // that the notice is queued once and not again on each later tick.
    for (int t = 0; t < 5; t++) Server_StepSlots();
    EXPECT_EQ(p->invulnerable, 0u);
    ASSERT_EQ(QueuedTexts(), std::vector<std::string>{"~4--- INVULNERABLE TIME IS UP ---"});
    EXPECT_EQ(Server.event_queue->slot, b);
    EXPECT_EQ(Server.event_queue->mode, EVENT_ONLY_SLOT);
}

// ---------------------------------------------------------------------------
// Scores

class ServerScores : public ServerFixture {};

TEST_F(ServerScores, PlayersRankBestFirstAndAtMostEightAreListed) {
    const int32_t scores[] = {3, -1, 7, 7, 0, 2, 9, 1, 5, 4};
    // The server is empty, so the players take slots 0 to 9 in the order they join, and the index
    // into the scores is also the slot index.
    for (uint32_t i = 0; i < std::size(scores); i++) JoinRemote(0x101 + i)->score = scores[i];
    PlayerSlot* ranked[EV_SCORES_MAX];
    ASSERT_EQ(Server_RankPlayers(ranked), EV_SCORES_MAX);
    // The scores in this order are 9, 7, 7, 5, 4, 3, 2, 1. Slots 2 and 3 both have 7 and stay in
    // slot order, while slot 4 with 0 and slot 1 with -1 are ninth and tenth and drop out.
    const uint32_t order[] = {6, 2, 3, 8, 9, 0, 5, 7};  // slot indices: ties keep slot order
    for (uint32_t i = 0; i < EV_SCORES_MAX; i++) EXPECT_EQ(ranked[i]->index, order[i]);
    // Says for whom the scores are meant. This has to be set before Server_QueueScores, which
    // takes no arguments.
    EventRequest.mode = EVENT_TO_ALL;
    EventRequest.slot = nullptr;
    Server_QueueScores();
    ASSERT_NE(Server.event_queue, nullptr);
    const uint8_t* m = Server.event_queue->message;
    // The head with the count takes 12 bytes, and each player listed adds 4, a slot index and a
    // signed score of 16 bits each. For eight players that is 44.
    EXPECT_EQ(proto_U16(m, 2), 12 + 4 * EV_SCORES_MAX);
    EXPECT_EQ(proto_U32(m, 8), EV_SCORES_MAX);
    for (uint32_t i = 0; i < EV_SCORES_MAX; i++) {
        EXPECT_EQ(proto_U16(m, 12 + 4 * i), order[i]);
        EXPECT_EQ(proto_I16(m, 14 + 4 * i), scores[order[i]]);
    }
}

}  // namespace
}  // namespace server_test
