// The transport, the session list and both drivers over scripted services.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/net/net.h"
#include "engine/net/net_local.h"
#include "platform/plat_dplay.h"
#include "platform/plat_linkmux.h"
#include "tests/support/headless.h"

namespace {

// ---------------------------------------------------------------------------
// A scripted linkmux library

struct LmMessage {
    // The value the fake library returns for this message. Anything but 0 stands for a failed
    // receive.
    int32_t result;
    uint32_t sender;
    std::vector<uint8_t> bytes;
    uint32_t reported = 0;  // size written back when nonzero
};

// Holds what the fake library will answer and counts what the driver asked of it. SetUp replaces
// it before each test, so nothing queued or counted is left over from another one.
struct LmScript {
    int inits = 0, closes = 0, stops = 0, joins = 0, sends = 0, destroys = 0;
    // One answer is used up per call, from the front. An empty queue answers 0, success, so a test
    // scripts only the calls it cares about.
    std::deque<int32_t> join_results, send_results;
    int32_t host_result = 0, tcpip_result = 0;
    std::deque<LmMessage> messages;
    std::vector<LinkmuxSessionDesc> sessions;
    LinkmuxSessionDesc last_join{};
    bool player_known = true;
    std::vector<uint8_t> player_data = {9, 8, 7, 6};
    std::string player_name = "Wingman";
};
LmScript lms;
int g_pumped = 0;
// Runs only when the window's queue is processed, so the counter shows that the driver let
// messages through between two offers of a send.
void count_pump(uintptr_t) { g_pumped++; }

int32_t lm_Init() { return lms.inits++, 0; }
int32_t lm_InitTCPIP(const char*) { return lms.tcpip_result; }
// Reports the scripted sessions before it returns, so a test can look at the session list right
// after the call.
int32_t lm_EnumSessions(LinkmuxSessionDesc*, uint32_t, LinkmuxEnumCallback cb, uint32_t, uint32_t) {
    for (const LinkmuxSessionDesc& d : lms.sessions) cb(&d);
    return 0;
}
int32_t lm_StopEnumSessions() { return lms.stops++, 0; }
int32_t lm_JoinSession(LinkmuxSessionDesc* d) {
    lms.joins++;
    // A copy, because the driver's descriptor need not outlive the call and the test looks at it
    // later.
    lms.last_join = *d;
    int32_t r = lms.join_results.empty() ? 0 : lms.join_results.front();
    if (!lms.join_results.empty()) lms.join_results.pop_front();
    return r;
}
int32_t lm_HostSession(LinkmuxSessionDesc*) { return lms.host_result; }
int32_t lm_CreatePlayer(uint32_t* id, LinkmuxPlayerInfo*, uint32_t) { return *id = 0x55, 0; }
int32_t lm_GetServerId(uint32_t* id) { return *id = 0x77, 0; }
int32_t lm_GetMessage(void* buffer, uint32_t* size, uint32_t* sender) {
    // An empty queue returns a nonzero result and size 0, which ends the driver's receive loop.
    if (lms.messages.empty()) return *size = 0, 2;
    LmMessage m = lms.messages.front();
    lms.messages.pop_front();
    // The copy keeps to the size the caller offered, while the size written back may be larger.
    // That lets a test report a false length without damaging memory.
    size_t n = std::min<size_t>(m.bytes.size(), *size);
    if (n) std::memcpy(buffer, m.bytes.data(), n);
    *size = m.reported ? m.reported : (uint32_t)m.bytes.size();
    *sender = m.sender;
    return m.result;
}
int32_t lm_GetPlayerName(uint32_t, LinkmuxPlayerInfo* info) {
    // Stands for a player that left before the driver asked about it.
    if (!lms.player_known) return 1;
    std::memset(info->name, 'N', sizeof info->name);  // no terminator
    // Points into the script itself, so the data stays readable until the script is replaced.
    info->data = lms.player_data.data();
    info->data_size = (uint32_t)lms.player_data.size();
    return 0;
}
// Shared by both send routines, so a single queue scripts them whichever one the driver picks.
int32_t lm_Send() {
    lms.sends++;
    int32_t r = lms.send_results.empty() ? 0 : lms.send_results.front();
    if (!lms.send_results.empty()) lms.send_results.pop_front();
    // Posted at the moment of the busy answer. If the driver handles its messages before trying
    // again, each busy answer adds one to the counter.
    if (r == LINKMUX_BUSY) plat_PostRoutine(SysMgr.main_window, count_pump, 0);
    return r;
}
int32_t lm_SendToServer(const void*, uint32_t) { return lm_Send(); }
int32_t lm_SendToClient(const void*, uint32_t, uint32_t) { return lm_Send(); }
int32_t lm_DestroyPlayer(uint32_t) { return lms.destroys++, 0; }
int32_t lm_CloseSession() { return 0; }
void lm_CancelJoin() {}
int32_t lm_CloseTCPIP() { return 0; }
int32_t lm_Close() { return lms.closes++, 0; }

// The entries are matched by position, so their order must follow the order of the fields in
// LinkmuxApi.
const LinkmuxApi kFakeLinkmux = {lm_Init,         lm_InitTCPIP,    lm_EnumSessions,  lm_StopEnumSessions, lm_JoinSession,
                                 lm_HostSession,  lm_CreatePlayer, lm_GetServerId,   lm_GetMessage,       lm_GetPlayerName,
                                 lm_SendToServer, lm_SendToClient, lm_DestroyPlayer, lm_CloseSession,     lm_CancelJoin,
                                 lm_CloseTCPIP,   lm_Close};

// Builds the 8 bytes of an event, low byte first: a 16-bit type, two zero bytes and a 32-bit
// value. Type 0x1050 with value 31 becomes 50 10 00 00 1F 00 00 00.
std::vector<uint8_t> event(uint16_t type, uint32_t value) {
    return {(uint8_t)type, (uint8_t)(type >> 8), 0, 0, (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
            (uint8_t)(value >> 24)};
}

// ---------------------------------------------------------------------------
// A scripted play service: the platform's table with some routines replaced

struct DpSent {
    DPID from, to;
    uint32_t flags;
    std::vector<uint8_t> bytes;
};
struct DpIncoming {
    DPID from;
    std::vector<uint8_t> bytes;
};
// The counterpart of LmScript for the play service. An empty send queue means success, and the
// open, enum and create results hold for every call until a test changes them.
struct DpScript {
    std::deque<HRESULT> send_results;
    std::vector<DpSent> sent;
    std::deque<DpIncoming> incoming;
    HRESULT open_result = DP_OK, enum_result = DP_OK, create_result = DP_OK;
    int receives = 0, plays_made = 0, sends = 0;
    DPID server_player = 0x900;
    // Time moves on by the step at each reading, so waits of several seconds finish at once and
    // take the same number of turns in every run.
    uint32_t clock = 0, clock_step = 100;
    std::vector<std::string> modem_elements;
    // Read when use_fake_dp() builds the table, so it must be set before that.
    bool accept_any_provider = false;
};
DpScript dps;
// Global because the driver is given its address, and because a test may exchange single routines
// while the driver is open.
DPlayApi fake_dp;

HRESULT dp_Send(DPlay*, DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) {
    // Counts every offer, while the list of sent messages below grows only on success. The
    // difference is what the retry test measures.
    dps.sends++;
    HRESULT r = dps.send_results.empty() ? DP_OK : dps.send_results.front();
    if (!dps.send_results.empty()) dps.send_results.pop_front();
    if (r == DPERR_BUSY) plat_PostRoutine(SysMgr.main_window, count_pump, 0);
    if (r == DP_OK) dps.sent.push_back({from, to, flags, std::vector<uint8_t>((const uint8_t*)data, (const uint8_t*)data + size)});
    return r;
}
HRESULT dp_Count(DPlay*, DPID, uint32_t* count) { return *count = (uint32_t)dps.incoming.size(), DP_OK; }
HRESULT dp_Receive(DPlay*, DPID* from, DPID*, uint32_t, void* buffer, uint32_t* size) {
    dps.receives++;
    if (dps.incoming.empty()) return DPERR_NOMESSAGES;
    DpIncoming m = dps.incoming.front();
    dps.incoming.pop_front();
    // The message has already been taken off the queue, so one that is too long is lost, and the
    // driver gets only its size.
    if (m.bytes.size() > *size) {
        *size = (uint32_t)m.bytes.size();
        return DPERR_BUFFERTOOSMALL;
    }
    std::memcpy(buffer, m.bytes.data(), m.bytes.size());
    *size = (uint32_t)m.bytes.size();
    *from = m.from;
    return DP_OK;
}
HRESULT dp_Open(DPlay*, DPSESSIONDESC2*, uint32_t) { return dps.open_result; }
HRESULT dp_Enum(DPlay*, DPSESSIONDESC2*, uint32_t, DPEnumSessionsCallback, void*, uint32_t) { return dps.enum_result; }
HRESULT dp_Create(DPlay*, DPID* id, DPNAME*, void*, const void*, uint32_t, uint32_t) {
    // A failed creation leaves the caller's id untouched, so the test can see whether the driver
    // then uses it.
    if (dps.create_result == DP_OK) *id = 0x321;
    return dps.create_result;
}
// Only the scripted server player carries the flag, which lets the driver tell the server's
// messages from another player's.
HRESULT dp_Flags(DPlay*, DPID id, uint32_t* flags) {
    return *flags = id == dps.server_player ? (uint32_t)DPPLAYER_SERVERPLAYER : 0u, DP_OK;
}
uint32_t dp_Clock() { return dps.clock += dps.clock_step; }
HRESULT dp_CoCreate(DPlay** out) {
    // The count reveals whether a connect reused the play object or replaced it. The object itself
    // comes from the platform's own routine.
    dps.plays_made++;
    return plat_DPlay.CoCreatePlay(out);
}
HRESULT dp_InitConnection(DPlay*, const void*, uint32_t) { return DP_OK; }
HRESULT dp_CompoundAddress(DPlayLobby* lobby, const DPCOMPOUNDADDRESSELEMENT* el, uint32_t count, void* buffer,
                           uint32_t* size) {
    // Keeps the modem elements with their full length, including zero bytes, and then passes the
    // whole address on unchanged.
    for (uint32_t i = 0; i < count; i++)
        if (std::memcmp(el[i].guidDataType.b, DPAID_Modem.b, 16) == 0)
            dps.modem_elements.emplace_back((const char*)el[i].lpData, el[i].dwDataSize);
    return plat_DPlay.CreateCompoundAddress(lobby, el, count, buffer, size);
}

void use_fake_dp() {
    // Starts from the platform's table, so routines that aren't replaced below keep their real
    // behaviour.
    fake_dp = plat_DPlay;
    fake_dp.Send = dp_Send;
    fake_dp.GetMessageCount = dp_Count;
    fake_dp.Receive = dp_Receive;
    fake_dp.Open = dp_Open;
    fake_dp.EnumSessions = dp_Enum;
    fake_dp.CreatePlayer = dp_Create;
    fake_dp.GetPlayerFlags = dp_Flags;
    fake_dp.TimeGetTime = dp_Clock;
    fake_dp.CoCreatePlay = dp_CoCreate;
    if (dps.accept_any_provider) fake_dp.InitializeConnection = dp_InitConnection;
    fake_dp.CreateCompoundAddress = dp_CompoundAddress;
    dpnet_SetApi(&fake_dp);
}

// Gives the raw bytes of a record, followed by extra data, as they would lie in one received
// message. It copies memory as it stands, so it suits plain records only.
template <typename T>
std::vector<uint8_t> bytes_of(const T& record, std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> b((const uint8_t*)&record, (const uint8_t*)&record + sizeof record);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// ---------------------------------------------------------------------------

std::vector<std::string> g_calls;
// The handler gets no argument, so the player is read from the shared state, where the driver must
// have put the id before the call.
void h_joined() { g_calls.push_back("joined " + std::to_string(Net.last_sender)); }
void h_left() { g_calls.push_back("left " + std::to_string(Net.last_sender)); }
void h_server_left() { g_calls.push_back("server-left"); }
void h_lost() { g_calls.push_back("lost"); }
void h_timeout(uint32_t s) { g_calls.push_back("timeout " + std::to_string(s)); }

class Net_ : public ::testing::Test {
protected:
    void SetUp() override {
        // The window has to exist first, since the fake send routines post to it when they answer
        // busy.
        ASSERT_TRUE(test_OpenGameWindow());
        lms = LmScript{};
        dps = DpScript{};
        g_pumped = 0;
        g_calls.clear();
        lmnet_SetApi(&kFakeLinkmux);
        // Without a table of its own the driver uses the platform's service; open_dplay() puts the
        // scripted one in place.
        dpnet_SetApi(nullptr);
    }
    void TearDown() override {
        // Closing comes first, while the scripted tables and the chosen driver are still in place
        // for the calls it makes.
        net_Close();
        // Clears the handlers and counters as well, which would otherwise carry over into the next
        // test.
        Net = NetState{};
        net_CurrentDriver = &net_DirectPlayDriver;
        dpnet_SetApi(nullptr);
        lmnet_SetApi(nullptr);
        test_Close();
    }
    void open_linkmux() {
        net_SelectDriver(1);
        ASSERT_EQ(net_Init(), 0);
    }
    void open_dplay() {
        // The table must be in place before net_Init(), which already creates a play object
        // through it.
        use_fake_dp();
        net_SelectDriver(0);
        ASSERT_EQ(net_Init(), 0);
    }
};

// ---------------------------------------------------------------------------
// Driver selection

TEST_F(Net_, SelectingADriverClosesTheOldOneOnlyWhenItChanges) {
    // The first selection is a change even when it names the current table.
    net_SelectDriver(0);
    EXPECT_EQ(Net.selected_driver, &net_DirectPlayDriver);
    EXPECT_EQ(lms.closes, 0);

    open_linkmux();
    EXPECT_EQ(lms.inits, 1);
    // A session in the list shows below whether a selection cleared it: selecting the same driver
    // keeps it, changing the driver drops it.
    net_AddSession("a", nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);
    net_SelectDriver(1);  // the same again: nothing closes
    EXPECT_EQ(net_Init(), 0);
    EXPECT_EQ(lms.closes, 0);
    EXPECT_EQ(lms.inits, 1);
    EXPECT_EQ(Net.session_count, 1u);

    net_SelectDriver(0);  // the other: linkmux closes itself first
    EXPECT_EQ(lms.closes, 1);
    EXPECT_EQ(Net.initialised, 0u);
    EXPECT_EQ(Net.session_count, 0u);
    EXPECT_EQ(Net.session_head, nullptr);
    EXPECT_EQ(Net.last_message, nullptr);
    EXPECT_EQ(net_CurrentDriver, &net_DirectPlayDriver);
}

// The quiet result differs by operation: -1 for joining and enumerating, null where a pointer is
// returned, and 0 for sending, hosting and creating a player. A 0 from those therefore doesn't
// prove that anything was done.
TEST_F(Net_, WithoutInitEveryOperationGivesItsQuietResult) {
    net_SelectDriver(1);
    NetSession s{};
    EXPECT_EQ(net_JoinSession(&s, nullptr), -1);
    EXPECT_EQ(net_JoinByIndex(0, nullptr), -1);
    EXPECT_EQ(net_StartEnumSessions(), -1);
    EXPECT_EQ(net_Receive(), nullptr);
    EXPECT_EQ(net_GetPlayerName(1), nullptr);
    EXPECT_EQ(net_SendToServer("x", 1), 0);
    EXPECT_EQ(net_HostSession("s", "p", 4, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(net_CreatePlayer("p", 0, nullptr, 0), 0);
    EXPECT_EQ(net_Disconnect(), 1);
    // Shows that the calls stopped before the library and did not just hide its answer.
    EXPECT_EQ(lms.sends + lms.joins, 0);
    net_SelectDriver(0);
    EXPECT_EQ(net_Disconnect(), 1);
    EXPECT_EQ(net_ConnectIpx(), 1);
    EXPECT_EQ(net_GetServerId(5), -1);
}

// ---------------------------------------------------------------------------
// Sends with busy retry, through both drivers

TEST_F(Net_, BusySendsAreOfferedAtMost2049Times) {
    struct Case {
        int busy;          // busy answers before the last one
        bool then_ok;      // the last answer
        int32_t result;
        int offers;
    } cases[] = {
        {0, true, 0, 1},
        {2048, true, 0, 2049},
        {2049, false, 2, 2049},  // still busy: given up after the 2049th
        {0, false, 1, 1},        // plain failure
    };
    for (int driver = 0; driver < 2; driver++) {
        if (driver == 1) open_linkmux();
        else open_dplay();
        for (const Case& c : cases) {
            lms.send_results.clear();
            dps.send_results.clear();
            int32_t busy = driver ? (int32_t)LINKMUX_BUSY : DPERR_BUSY;
            int32_t fail = driver ? 1 : DPERR_GENERIC;
            for (int i = 0; i < c.busy; i++) (driver ? lms.send_results : dps.send_results).push_back(busy);
            // At 2049 busy answers there is no later offer to use a final answer, so none is
            // queued.
            if (c.busy < 2049) (driver ? lms.send_results : dps.send_results).push_back(c.then_ok ? 0 : fail);
            lms.sends = 0;
            dps.sends = 0;
            g_pumped = 0;
            // This counter runs on over the cases, so only the difference tells what one send
            // added.
            uint32_t sent_before = Net.msgs_sent;
            int32_t r = net_SendToPlayer("abc", 3, 7);
            SCOPED_TRACE(testing::Message() << "driver " << driver << " busy " << c.busy);
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(driver ? lms.sends : dps.sends, c.offers);
            // The pump also follows the last busy answer, after which no further offer is made:
            // 2049 answers give 2049 pumps.
            EXPECT_EQ(g_pumped, std::min(c.busy, 2049)) << "one pump after each busy answer";
            // Compared without a starting value, so the count must begin again with each send.
            // Added up over the cases it would reach 4097 in the third.
            EXPECT_EQ(Net.busy_retries, (uint32_t)std::min(c.busy, 2049));
            // Only the DirectPlay driver counts what it sent.
            EXPECT_EQ(Net.msgs_sent - sent_before, (driver == 0 && r == 0) ? 1u : 0u);
        }
        // Closes the driver of this round so that the next one starts uninitialised.
        net_Close();
    }
}

// ---------------------------------------------------------------------------
// Receive and events

TEST_F(Net_, ReceiveHandlesEventsAndReturnsTheFirstGameMessage) {
    open_linkmux();
    // A leaving player counts only on the host, so without this the second event would call no
    // handler.
    Net.hosting = 1;
    net_SetPlayerJoinedHandler(h_joined);
    net_SetPlayerLeftHandler(h_left);
    net_SetServerLeftHandler(nullptr);  // a missing handler is skipped
    lms.messages = {{0, 0, event(0x1050, 31)}, {0, 0, event(0x1051, 31)}, {0, 0, event(0x1052, 0)},
                    {0, 42, {'d', 'a', 't', 'a'}}};
    uint8_t* m = net_Receive();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string((char*)m, Net.last_size), "data");
    EXPECT_EQ(Net.last_sender, 42u);
    // Counts all four messages, the events as well as the data; the next counter holds the events
    // alone.
    EXPECT_EQ(Net.msgs_got, 4u);
    EXPECT_EQ(Net.sys_msgs, 3u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"joined 31", "left 31"}));
    // The join adds one and the leave takes it off again, while the login total only goes up.
    EXPECT_EQ(Net.num_players, 0);
    EXPECT_EQ(Net.total_logins, 1u);
    EXPECT_EQ(net_Receive(), nullptr);
}

// Each event is delivered alone and must change its own fields and call its own handler. Unknown
// and cut-off events are still counted as received system messages but do nothing else.
TEST_F(Net_, LinkmuxEventsChangeOnlyWhatTheyShould) {
    struct Case {
        const char* what;
        uint32_t hosting;
        bool player_known;
        std::vector<uint8_t> msg;
        std::vector<std::string> calls;
        int32_t players;
        uint32_t joined_size;
    } cases[] = {
        {"join, data from the library", 1, true, event(0x1050, 5), {"joined 5"}, 1, 4},
        {"join of a player the library forgot", 1, false, event(0x1050, 5), {"joined 5"}, 1, 0},
        {"leave on a client", 0, true, event(0x1051, 5), {}, 0, 0},
        {"leave on the host", 1, true, event(0x1051, 5), {"left 5"}, -1, 0},
        {"server left", 0, true, event(0x1052, 0), {"server-left"}, 0, 0},
        {"server quiet", 0, true, event(0x1053, 3), {"timeout 3"}, 0, 0},
        {"unknown type", 1, true, event(0x1099, 5), {}, 0, 0},
        {"truncated event", 1, true, {0x50, 0x10, 0, 0}, {}, 0, 0},
    };
    open_linkmux();
    net_SetPlayerJoinedHandler(h_joined);
    net_SetPlayerLeftHandler(h_left);
    net_SetServerLeftHandler(h_server_left);
    net_SetServerTimeoutHandler(h_timeout);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        NetState keep = Net;
        Net.hosting = c.hosting;
        Net.num_players = 0;
        // Emptied for each case, so a size or pointer seen afterwards was set by this event and
        // not by an earlier join.
        Net.joined_size = 0;
        Net.joined_data = nullptr;
        lms.player_known = c.player_known;
        lms.messages = {{0, 0, c.msg}};
        uint32_t got = Net.msgs_got, sys = Net.sys_msgs;
        EXPECT_EQ(net_Receive(), nullptr);
        EXPECT_EQ(g_calls, c.calls);
        // A leave on the host takes one off without a lower limit, so starting from 0 it gives -1.
        EXPECT_EQ(Net.num_players, c.players);
        EXPECT_EQ(Net.joined_size, c.joined_size);
        EXPECT_EQ(Net.joined_data != nullptr, c.joined_size != 0);
        // The counters aren't reset between cases, so each one is compared with its value from
        // just before the call.
        EXPECT_EQ(Net.msgs_got, got + 1);
        EXPECT_EQ(Net.sys_msgs, sys + 1);
        // Only the hosting flag is put back; the other fields are set again at the start of the
        // next case.
        Net.hosting = keep.hosting;
    }
}

TEST_F(Net_, WhatTheLibraryReportsNeverReachesPastTheBuffer) {
    open_linkmux();
    // A failed receive that reports a size above the buffer, then a success
    // that claims more than it could have written, then a good message.
    lms.messages = {{2, 0, {}, 40000}, {0, 9, {1, 2, 3}, 40000}, {0, 9, {7}}};
    // The failed receive ends this call, and the two messages behind it stay queued for the next
    // one.
    EXPECT_EQ(net_Receive(), nullptr);
    EXPECT_LE(Net.last_size, NET_MESSAGE_MAX);
    uint8_t* m = net_Receive();
    ASSERT_NE(m, nullptr);
    // The second message claims 40000 bytes and is dropped whole, not cut to size. The call goes
    // on to the third, which has one byte.
    EXPECT_EQ(Net.last_size, 1u);
    EXPECT_EQ(m[0], 7);
    // What a crash dump would read of the last message stays inside it.
    std::vector<uint8_t> copy(Net.last_message, Net.last_message + Net.last_size);
    // Making the copy is the real check: the pointer and size kept in the state must describe
    // readable memory together.
    EXPECT_EQ(copy.size(), 1u);
}

// ---------------------------------------------------------------------------
// The session list

TEST_F(Net_, TheSessionListKeepsItsInvariants) {
    open_linkmux();
    EXPECT_EQ(net_FindSessionByIndex(0), nullptr);
    net_ClearSessions();
    EXPECT_EQ(Net.sessions_changed, 0u) << "clearing an empty list changes nothing";

    NetSession* a = net_AddSession(nullptr, nullptr, nullptr, 0, 1, 2, 0, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "");
    // Node and name share one allocation, with the text right behind the struct, so a single free
    // releases both.
    EXPECT_EQ((void*)a->name, (void*)(a + 1)) << "the name lives in the node's own block";
    NetGuid g1{{1}}, g2{{2}}, g3{{3}};
    NetSession* b = net_AddSession("two", &g1, &NET_APP_GUID, 1, 2, 8, 1, 2, 3, 4);
    NetSession* c = net_AddSession("three", &g2, &NET_APP_GUID, 0, 0, 8, 0, 0, 0, 0);
    ASSERT_TRUE(b && c);
    EXPECT_EQ(c->index, 2u);
    EXPECT_EQ(net_FindSessionByGuid(&g2), c);
    EXPECT_EQ(net_FindSessionByGuid(&g3), nullptr);
    EXPECT_EQ(net_FindSessionByGuid(nullptr), nullptr);
    // Removes the middle node, so both neighbours have to be linked to each other while head and
    // tail stay.
    netlist_RemoveSession(b);
    EXPECT_EQ(Net.session_count, 2u);
    EXPECT_EQ(Net.session_head, a);
    EXPECT_EQ(Net.session_tail, c);
    EXPECT_EQ(a->index, 0u);
    // Indexes stay without gaps: the third session moves from 2 to 1. An index kept from before a
    // removal may therefore name another session.
    EXPECT_EQ(c->index, 1u);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(Net.sessions_changed, 1u);
    netlist_RemoveSession(nullptr);
    EXPECT_EQ(Net.session_count, 2u);

    // A flood of answers and long names stay bounded.
    std::string long_name(500, 'x');
    // Two nodes are already in the list, and additions beyond the limit are dropped. Names of 500
    // characters are cut to the maximum.
    for (int i = 0; i < 100; i++) net_AddSession(long_name.c_str(), nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Net.session_count, NET_MAX_SESSIONS);
    EXPECT_EQ(std::strlen(Net.session_tail->name), NET_SESSION_NAME_MAX);
    net_ClearSessions();
    EXPECT_EQ(Net.session_count, 0u);
    EXPECT_EQ(Net.session_head, nullptr);
    EXPECT_EQ(Net.session_tail, nullptr);
}

// A session is listed if it carries this game's application id and its instance id isn't in the
// list yet. Of the three answers, only the first passes both tests.
TEST_F(Net_, EnumerationListsOnlyThisGamesNewSessions) {
    open_linkmux();
    LinkmuxSessionDesc mine{}, again{}, other{};
    mine.flags = 0x8 | 0x5;
    mine.max_players = 8;
    mine.current_players = 2;
    std::memset(mine.name, 'S', sizeof mine.name);  // unterminated
    mine.instance[0] = 1;
    std::memcpy(mine.application, NET_APP_GUID.bytes, 16);
    mine.user[3] = 99;
    again = mine;
    // The same instance with another player count, to show that a repeated answer doesn't change
    // the node it matches.
    again.current_players = 5;
    other = mine;
    other.instance[0] = 2;
    // Changes one bit in the last byte, so the ids differ only at their end and the comparison has
    // to cover all 16 bytes. The new instance id rules out a rejection as a duplicate.
    other.application[15] ^= 1;
    lms.sessions = {mine, again, other};
    EXPECT_EQ(net_StartEnumSessions(), 0);
    // The second run delivers the same answers again and must add nothing.
    EXPECT_EQ(net_StartEnumSessions(), 0);
    ASSERT_EQ(Net.session_count, 1u);
    NetSession* s = Net.session_head;
    EXPECT_EQ(s->password_required, 1u);
    EXPECT_EQ(s->current_players, 2u) << "a node is never updated";
    EXPECT_EQ(s->max_players, 8u);
    EXPECT_EQ(s->user[3], 99u);
    EXPECT_EQ(std::string(s->name), std::string(NET_SESSION_NAME_MAX, 'S'));
}

// ---------------------------------------------------------------------------
// The linkmux driver's own results

TEST_F(Net_, LinkmuxJoinHostAndConnectResults) {
    open_linkmux();
    NetGuid g{{4}};
    // The first session gets index 0, the one the joins below ask for.
    net_AddSession("s", &g, &NET_APP_GUID, 1, 0, 4, 0, 0, 0, 0);
    // Maps the library's answers to the driver's own: 0 is success, 9 becomes 1, 15 becomes -2,
    // and the other failures tried here become -1.
    struct Case {
        int32_t library, result;
    } cases[] = {{0, 0}, {9, 1}, {15, -2}, {10, -1}, {7, -1}};
    for (const Case& c : cases) {
        lms.join_results = {c.library};
        int stops = lms.stops;
        // Set beforehand to show that a join clears it, and does so when the join fails too.
        Net.hosting = 1;
        EXPECT_EQ(net_JoinByIndex(0, "pw"), c.result) << c.library;
        EXPECT_EQ(lms.stops, stops + 1) << "every join stops the enumeration";
        EXPECT_EQ(Net.hosting, 0u);
        EXPECT_EQ(lms.last_join.size, 256u);
        EXPECT_EQ(std::memcmp(lms.last_join.instance, g.bytes, 16), 0);
        EXPECT_EQ(std::memcmp(lms.last_join.application, NET_APP_GUID.bytes, 16), 0);
        EXPECT_STREQ(lms.last_join.password, "pw");
    }
    int joins = lms.joins;
    EXPECT_EQ(net_JoinByIndex(5, nullptr), -1);
    EXPECT_EQ(lms.joins, joins) << "a missing index never reaches the driver";

    // Follows the last join, which left the hosting flag at 0, so the check after the failed host
    // shows that it wasn't set.
    lms.host_result = 1;
    EXPECT_EQ(net_HostSession("s", "p", 4, nullptr, 0, 0, 0, 0), -1) << "a failed host is a failure";
    EXPECT_EQ(Net.hosting, 0u);
    lms.host_result = 0;
    EXPECT_EQ(net_HostSession("s", "p", 4, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(Net.hosting, 1u);
    lms.tcpip_result = 1;
    const char* addr = "not an address";
    EXPECT_EQ(net_ConnectTcpip(&addr), 1);

    // The two routines the library lacks report only whether it is open.
    EXPECT_EQ(net_CurrentDriver->sendToAll("x", 1), 1);
    EXPECT_EQ(net_CurrentDriver->setPlayerName(1, "x"), 1);
    EXPECT_EQ(lms.sends, 0);
    // The DirectPlay connects in this table fail without touching anything.
    EXPECT_EQ(net_ConnectIpx(), 1);
    EXPECT_EQ(net_ConnectModem(&addr), 1);
    uint32_t serial[5] = {1, 57600, 0, 0, 0};
    EXPECT_EQ(net_ConnectSerial(serial), 1);
    // The player name is bounded and terminated whatever the library wrote.
    const char* name = net_GetPlayerName(3);
    ASSERT_NE(name, nullptr);
    // The library filled its name field without a terminator, so the driver has to cut the text at
    // 127 characters and end it itself.
    EXPECT_EQ(std::strlen(name), 127u);
    EXPECT_EQ(net_GetServerId(0), 0);
    EXPECT_EQ(Net.server_id, 0x77u);
    net_Close();
    // The same call gave 1 while the library was open; now it gives 0.
    EXPECT_EQ(net_CurrentDriver->sendToAll("x", 1), 0);
    EXPECT_EQ(net_HostSession("s", "p", 4, nullptr, 0, 0, 0, 0), 0);
}

// ---------------------------------------------------------------------------
// The DirectPlay driver's own results

TEST_F(Net_, DirectPlayResultCodes) {
    open_dplay();
    NetGuid g{{4}};
    NetSession* s = net_AddSession("s", &g, &NET_APP_GUID, 0, 0, 4, 0, 0, 0, 0);
    struct Case {
        HRESULT service;
        int32_t join, host, enumerate;
    } cases[] = {
        {DP_OK, 0, 0, 0},
        {DPERR_CONNECTING, 1, 1, 1},
        {DPERR_INVALIDPASSWORD, -2, -2, -1},
        {DPERR_NONEWPLAYERS, -3, -1, -1},
        {DPERR_GENERIC, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        // Joining and hosting both go through the service's open routine, so one scripted value
        // serves the two.
        dps.open_result = c.service;
        dps.enum_result = c.service;
        EXPECT_EQ(net_JoinSession(s, nullptr), c.join);
        // Cleared so that the flag checked below can come only from the host call.
        Net.hosting = 0;
        EXPECT_EQ(net_HostSession("h", "p", 4, nullptr, 0, 0, 0, 0), c.host);
        EXPECT_EQ(Net.hosting, c.host == 0 ? 1u : 0u);
        EXPECT_EQ(net_StartEnumSessions(), c.enumerate);
    }
    // A refused creation is a failure and names no server.
    dps.create_result = DPERR_ACCESSDENIED;
    // Recognisable values that the refused creation must leave alone.
    Net.own_id = 5;
    Net.server_id = 6;
    EXPECT_EQ(net_CreatePlayer("p", 1, nullptr, 0), 1);
    EXPECT_EQ(Net.own_id, 5u);
    EXPECT_EQ(Net.server_id, 6u);
    dps.create_result = DP_OK;
    EXPECT_EQ(net_CreatePlayer("p", 1, nullptr, 0), 0);
    EXPECT_EQ(Net.own_id, 0x321u);
    // With 1 as the second argument the new player is the server, so its id is stored in both
    // fields.
    EXPECT_EQ(Net.server_id, 0x321u);
}

TEST_F(Net_, DirectPlayConnections) {
    // The platform's service: TCP/IP connects, the others are listed and fail.
    net_SelectDriver(0);
    // SetUp left the driver without a scripted table, so this first part runs against the
    // platform's real service.
    ASSERT_EQ(net_Init(), 0);
    const char* phone = "555";
    uint32_t serial[5] = {1, 57600, 0, 0, 0};
    EXPECT_EQ(net_ConnectIpx(), 1);
    EXPECT_EQ(net_ConnectModem(&phone), 1);
    EXPECT_EQ(net_ConnectSerial(serial), 1);
    const char* addr = "127.0.0.1:1";
    EXPECT_EQ(net_ConnectTcpip(&addr), 0);
    EXPECT_EQ(Net.connection_type, NET_CONN_TCPIP);
    const char* bad = "127.0.0.1:notaport";
    EXPECT_EQ(net_ConnectTcpip(&bad), 1);
    net_Close();
    EXPECT_EQ(Net.connection_type, NET_CONN_NONE) << "the failed connect had disconnected first";

    // A service that takes every provider: a second connect disconnects
    // first (a fresh play object) and sets the type again.
    dps.accept_any_provider = true;
    open_dplay();
    // Read after initialisation, which has already made a play object. The first connect uses that
    // one and the second makes a new one.
    int made = dps.plays_made;
    EXPECT_EQ(net_ConnectIpx(), 0);
    EXPECT_EQ(Net.connection_type, NET_CONN_IPX);
    EXPECT_EQ(dps.plays_made, made);
    EXPECT_EQ(net_ConnectIpx(), 0);
    EXPECT_EQ(Net.connection_type, NET_CONN_IPX);
    EXPECT_EQ(dps.plays_made, made + 1);
    // No modem name is found: the address carries an empty one.
    EXPECT_EQ(net_ConnectModem(&phone), 0);
    ASSERT_EQ(dps.modem_elements.size(), 1u);
    // The empty name still has its terminator, so the element is one zero byte long and not zero
    // bytes.
    EXPECT_EQ(dps.modem_elements[0], std::string(1, '\0'));
    EXPECT_EQ(Net.connection_type, NET_CONN_MODEM);
}

TEST_F(Net_, DirectPlaySystemMessages) {
    open_dplay();
    net_SetPlayerJoinedHandler(h_joined);
    net_SetPlayerLeftHandler(h_left);
    net_SetServerLeftHandler(h_server_left);
    net_SetSessionLostHandler(h_lost);
    // Sets up a host whose own player is the server: both ids are 0x900, and the clients used
    // below have others.
    Net.hosting = 1;
    Net.server_id = 0x900;
    Net.own_id = 0x900;

    // A client's creation on the host: the server id goes to it, guaranteed,
    // and the handler sees the client's four bytes of data.
    DPMSG_CREATEPLAYERORGROUP create{};
    create.dwType = DPSYS_CREATEPLAYERORGROUP;
    create.dpId = 0x901;
    create.dwDataSize = 4;
    // The record's data pointer is still null here, so no data is handed on although four bytes
    // follow it.
    dps.incoming.push_back({0, bytes_of(create, {'C', 'L', '0', '1'})});
    // A message that says its data lies elsewhere gets none handed on.
    DPMSG_CREATEPLAYERORGROUP liar = create;
    liar.dpId = 0x902;
    // The pointer refers to this local record and not to the receive buffer, and the size is far
    // beyond what was received. The driver must not pass on either.
    liar.lpData = &liar;
    liar.dwDataSize = 100000;
    dps.incoming.push_back({0, bytes_of(liar)});
    EXPECT_EQ(net_Receive(), nullptr);  // both taken (the first gets its pointer below)
    // One server id message goes out for each new player, the second one included, although its
    // data was refused.
    ASSERT_EQ(dps.sent.size(), 2u);
    EXPECT_EQ(dps.sent[0].to, 0x901u);
    EXPECT_EQ(dps.sent[0].flags, (uint32_t)DPSEND_GUARANTEED);
    // Type 0x4001, reserved bytes zero, the server's id (not the sender's own).
    Net.own_id = 0x123;
    dps.sent.clear();
    // The own id now differs from the server id, so the bytes show which of the two is sent: 0x900
    // with its low byte first is 00 09 00 00.
    net_SendServerId(0x905);
    ASSERT_EQ(dps.sent.size(), 1u);
    EXPECT_EQ(dps.sent[0].bytes, (std::vector<uint8_t>{0x01, 0x40, 0, 0, 0x00, 0x09, 0, 0}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"joined " + std::to_string(0x901), "joined " + std::to_string(0x902)}));
    EXPECT_EQ(Net.joined_data, nullptr);
    EXPECT_EQ(Net.total_logins, 2u);

    // The data pointer of a well-formed message points at the client's bytes.
    g_calls.clear();
    DPMSG_CREATEPLAYERORGROUP good = create;
    dps.incoming.clear();
    std::vector<uint8_t> msg = bytes_of(good, {'C', 'L', '0', '1'});
    // The service puts the data right after the record in the same buffer.
    dps.incoming.push_back({0, msg});
    // The data pointer must refer to the driver's buffer, whose address is known only during the
    // call, so this version writes it in after copying. The record goes through a local copy
    // because the buffer need not be aligned for it.
    fake_dp.Receive = [](DPlay*, DPID* from, DPID*, uint32_t, void* buffer, uint32_t* size) -> HRESULT {
        if (dps.incoming.empty()) return DPERR_NOMESSAGES;
        DpIncoming m = dps.incoming.front();
        dps.incoming.pop_front();
        std::memcpy(buffer, m.bytes.data(), m.bytes.size());
        DPMSG_CREATEPLAYERORGROUP r;
        std::memcpy(&r, buffer, sizeof r);
        r.lpData = (uint8_t*)buffer + sizeof r;
        std::memcpy(buffer, &r, sizeof r);
        *size = (uint32_t)m.bytes.size();
        *from = m.from;
        return DP_OK;
    };
    EXPECT_EQ(net_Receive(), nullptr);
    ASSERT_EQ(Net.joined_size, 4u);
    // Four bytes at the pointer just behind the record match, so the handler would see the
    // client's data.
    EXPECT_EQ(std::memcmp(Net.joined_data, "CL01", 4), 0);
    fake_dp.Receive = dp_Receive;

    // Destruction: on the host a player left; on a client only the server's counts.
    g_calls.clear();
    DPMSG_DESTROYPLAYERORGROUP destroy{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, 0x901};
    dps.incoming.push_back({0, bytes_of(destroy)});
    EXPECT_EQ(net_Receive(), nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"left " + std::to_string(0x901)}));
    g_calls.clear();
    // As a client the same message about player 0x901 must call nothing, because that player isn't
    // the server.
    Net.hosting = 0;
    NetState before = Net;
    dps.incoming.push_back({0, bytes_of(destroy)});
    EXPECT_EQ(net_Receive(), nullptr);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Net.last_sender, 0u) << "only the system sender that Receive itself wrote";
    EXPECT_EQ(Net.num_players, before.num_players);
    EXPECT_EQ(Net.joined_data, before.joined_data);
    EXPECT_EQ(Net.msgs_got, before.msgs_got + 1);
    EXPECT_EQ(Net.sys_msgs, before.sys_msgs + 1);
    destroy.dpId = 0x900;
    DPMSG_SESSIONLOST lost{DPSYS_SESSIONLOST};
    dps.incoming.push_back({0, bytes_of(destroy)});
    dps.incoming.push_back({0, bytes_of(lost)});
    dps.incoming.push_back({0, {3, 0}});  // too short to be a record: counted only
    // One call takes all three messages and returns null, as none of them is for the game.
    EXPECT_EQ(net_Receive(), nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"server-left", "lost"}));
    // Four since the copy was made: the ignored destruction and the three just read, with the
    // short one included.
    EXPECT_EQ(Net.sys_msgs, before.sys_msgs + 4);

    // A message longer than the buffer: null, and what is kept stays inside it.
    dps.incoming.push_back({5, std::vector<uint8_t>(NET_MESSAGE_MAX + 100, 1)});
    EXPECT_EQ(net_Receive(), nullptr);
    EXPECT_LE(Net.last_size, NET_MESSAGE_MAX);
}

TEST_F(Net_, DirectPlayServerIdWait) {
    open_dplay();
    // Type 0x4001 and the id, both low byte first, cut or extended to the given size so that an
    // incomplete message can be built too.
    auto id_message = [](uint32_t id, size_t size) {
        std::vector<uint8_t> m = {0x01, 0x40, 0, 0, (uint8_t)id, (uint8_t)(id >> 8), (uint8_t)(id >> 16), (uint8_t)(id >> 24)};
        m.resize(size);
        return m;
    };
    // No time: nothing is received.
    dps.incoming.push_back({0x900, id_message(0x900, 8)});
    EXPECT_EQ(net_GetServerId(0), -2);
    // A valid id message is waiting, yet with a time of 0 the driver gives up before its first
    // receive.
    EXPECT_EQ(dps.receives, 0);

    // Game messages, a short id message and one from another player are
    // dropped; the server player's own is taken. The clock wraps meanwhile.
    dps.incoming.clear();
    // The clock starts 256 below the wrap and moves 100 at each reading, so the third reading is
    // 44. A wait that compared absolute times would go wrong there.
    dps.clock = 0xFFFFFF00u;
    dps.incoming.push_back({0x900, {1, 2, 3}});
    dps.incoming.push_back({0x900, id_message(0x111, 6)});
    // Complete and well formed, but the sender lacks the server flag, so its id 0x222 must not be
    // taken.
    dps.incoming.push_back({0x905, id_message(0x222, 8)});
    for (int i = 0; i < 5; i++) dps.incoming.push_back({0x900, {9}});
    dps.incoming.push_back({0x900, id_message(0x900, 8)});
    EXPECT_EQ(net_WaitServerId(), 0);
    EXPECT_EQ(Net.server_id, 0x900u);
    EXPECT_TRUE(dps.incoming.empty());

    // Nothing comes: the wait ends after its 5 seconds, not at once.
    dps.clock = 0xFFFFFF00u;
    dps.clock_step = 50;
    EXPECT_EQ(net_WaitServerId(), -2);
    // Unsigned subtraction gives the elapsed time across the wrap as well. At 50 for each reading,
    // 5000 takes at least 100 readings.
    EXPECT_GE(dps.clock - 0xFFFFFF00u, 5000u);
    // The id found by the earlier wait is gone, so after a timeout no old server id remains in
    // use.
    EXPECT_EQ(Net.server_id, 0u);
}

}  // namespace
