// The network services of the platform: the session engine against hostile
// input, the play service's buffer rule, the password proof's hash and the
// loading of the linkmux library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/plat_dplay.h"
#include "platform/plat_hash.h"
#include "platform/plat_linkmux.h"
#include "platform/plat_session.h"
#include "platform/platform.h"

namespace {

// In little-endian order these are the bytes 54 45 53 54, with which the handmade datagrams
// further down begin.
constexpr uint32_t MAGIC = 0x54534554;  // a service of the tests' own
// The application id is 16 bytes, the rest zero. The host announces it and the client asks for it,
// so both must use this same array.
const uint8_t APP[16] = {7, 7, 7};

// Calls done until it returns true, polling the other node between tries because a node handles
// its traffic when it is polled. Pass null for also when no other node has to answer. done may
// have effects, such as taking an item from a queue, so it is not called again once it has
// succeeded.
template <typename F>
bool wait_for(F done, PsNode* also, int ms = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        if (also) ps_Poll(also);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more try after the deadline, so that a condition met during the last sleep still counts.
    return done();
}

// A host and a client in one process, talking over loopback. The steps build on each other: open,
// find, join, then make_player. The ids stay 0 until their players exist.
struct Pair {
    PsNode* host = nullptr;
    PsNode* client = nullptr;
    std::string addr;
    uint32_t server = 0, player = 0;

    // Both nodes get the same address: the host listens there and the client sends its queries
    // there. A free port is picked on each call, so tests do not collide on a fixed one. The first
    // failing step returns false, and whatever was created by then is left to the destructor.
    bool open(const char* password) {
        PsOptions o;
        o.magic = MAGIC;
        o.default_port = 1;
        host = ps_Create(o);
        client = ps_Create(o);
        addr = "127.0.0.1:" + std::to_string(plat_PickFreePort());
        if (!host || !client || !ps_SetAddress(host, addr.c_str()) || !ps_SetAddress(client, addr.c_str())) return false;
        PsSessionInfo s;
        std::memcpy(s.application, APP, 16);
        s.max_players = 4;
        s.name = "hostile";
        if (ps_Host(host, s, password) != PsResult::Ok) return false;
        // The host's own player carries the one byte of data "S" and is marked as the server
        // player. Its id is what later tests try to forge.
        return ps_CreatePlayer(host, "server", "S", 1, true, &server) == PsResult::Ok;
    }
    bool find() {
        return wait_for(
            [&] {
                // The query is sent again on each try, so a lost datagram or a host that was not
                // yet polled costs just another round.
                ps_EnumQuery(client, APP);
                return !ps_EnumSessions(client).empty();
            },
            host);
    }
    PsResult join(const char* password) {
        // at(0) throws when no session is known, so find must have succeeded first.
        const uint8_t* instance = ps_EnumSessions(client).at(0).instance;
        PsResult r = PsResult::Pending;
        // ps_Join is called over and over until it has a final answer, with the host polled in
        // between to supply its side. If time runs out, Pending is returned.
        wait_for([&] { return (r = ps_Join(client, instance, password)) != PsResult::Pending; }, host);
        return r;
    }
    // A client's player creation waits for the host, which is served meanwhile.
    PsResult make_player() {
        // Atomic because the serving thread reads it while this one writes it.
        std::atomic<bool> stop{false};
        // ps_CreatePlayer does not return until the host has answered, so wait_for cannot take
        // turns here and the host needs a thread. That thread touches just the host, and this one
        // just the client.
        std::thread serve([&] {
            while (!stop) {
                ps_Poll(host);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        PsResult r = ps_CreatePlayer(client, "client", "CL01", 4, false, &player);
        stop = true;
        // The thread must have ended before returning: it refers to the local stop flag, and the
        // caller goes on to use the host from its own thread.
        serve.join();
        return r;
    }
    ~Pair() {
        ps_Destroy(client);
        ps_Destroy(host);
    }
};

// Builds the given leading bytes followed by tail copies of fill, so packet({7}, 12) is 13 bytes
// with zeros after the first.
std::vector<uint8_t> packet(std::initializer_list<uint8_t> head, size_t tail = 0, uint8_t fill = 0) {
    std::vector<uint8_t> p(head);
    p.resize(p.size() + tail, fill);
    return p;
}
// Writes the lowest byte first: 0xBAD becomes AD 0B 00 00. The vector must already reach at + 4,
// as nothing is grown or checked.
void put32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) p[at + i] = (uint8_t)(v >> (8 * i));
}

// The two refused joins come before the good one on the same client, which shows that a refusal
// leaves it able to try again.
TEST(SessionEngine, PasswordsAndPlayerDataGoThroughTheProof) {
    Pair p;
    ASSERT_TRUE(p.open("secret"));
    ASSERT_TRUE(p.find());
    EXPECT_TRUE(ps_EnumSessions(p.client)[0].password_required);
    EXPECT_EQ(ps_EnumSessions(p.client)[0].name, "hostile");
    EXPECT_EQ(p.join("wrong"), PsResult::WrongPassword);
    EXPECT_EQ(p.join(nullptr), PsResult::WrongPassword);
    EXPECT_EQ(p.join("secret"), PsResult::Ok);
    ASSERT_EQ(p.make_player(), PsResult::Ok);
    PsItem it;
    // The host learns of the new player as an item in its queue, carrying the id and the four data
    // bytes the client gave.
    ASSERT_TRUE(wait_for([&] { return ps_Next(p.host, 0, &it); }, nullptr));
    EXPECT_EQ(it.kind, PsItemKind::PlayerJoined);
    EXPECT_EQ(it.player, p.player);
    EXPECT_EQ(std::string(it.data.begin(), it.data.end()), "CL01");
    // The data pointer is null, so the size has to be refused before anything is read from it.
    EXPECT_EQ(ps_Send(p.client, p.player, p.server, nullptr, PS_MESSAGE_MAX + 1, true), PsResult::TooBig);
    EXPECT_EQ(ps_Send(p.client, p.server, p.server, "x", 1, true), PsResult::InvalidPlayer) << "not ours to send as";
}

TEST(SessionEngine, HostileInputIsRefusedAndTheHostGoesOn) {
    Pair p;
    ASSERT_TRUE(p.open(nullptr));
    // Datagrams at the host's port that are no queries.
    std::vector<uint8_t> query = packet({0x54, 0x45, 0x53, 0x54, 'Q'}, 20);
    // A proper query is 25 bytes: the four magic bytes, 'Q' and 20 more. The near misses are 24
    // and 45 bytes long, and the last has the right length but the wrong kind.
    std::vector<std::vector<uint8_t>> junk = {
        {1, 2, 3},
        std::vector<uint8_t>(1400, 0xFF),
        std::vector<uint8_t>(query.begin(), query.end() - 1),  // one byte short
        packet({0x54, 0x45, 0x53, 0x54, 'Q'}, 40),             // too long
        packet({0x54, 0x45, 0x53, 0x54, 'A'}, 20),             // an answer, not a query
    };
    for (const auto& j : junk) EXPECT_TRUE(ps_SendRawDatagram(p.addr.c_str(), j.data(), j.size()));
    // Gives the host time to take in the junk before the real query. A successful true from the
    // raw send shows just that the datagram left; the find and join below show that the host
    // survived it.
    for (int i = 0; i < 20; i++) ps_Poll(p.host);
    ASSERT_TRUE(p.find());
    ASSERT_EQ(p.join(nullptr), PsResult::Ok);
    ASSERT_EQ(p.make_player(), PsResult::Ok);
    PsItem it;
    // Takes the join notice off the queue, so that the next item can be nothing but a result of
    // the packets below.
    ASSERT_TRUE(wait_for([&] { return ps_Next(p.host, 0, &it); }, nullptr));  // the join

    // Forged and malformed packets from the joined client.
    std::vector<uint8_t> as_server = packet({7}, 8 + 4);
    // A data packet is the kind byte 7, the sender at offset 1, the receiver at offset 5 and then
    // the contents.
    put32(as_server, 1, p.server);  // sender: the host's own player
    put32(as_server, 5, p.server);
    // The length byte and the 200 bytes present agree, so the packet is whole and just the limit
    // on names can refuse it.
    std::vector<uint8_t> long_name = packet({4, 1, 0, 0, 0, 200}, 200, 'n');
    // The two FF bytes claim 65535 bytes of data while 16 follow.
    std::vector<uint8_t> big_data = packet({4, 2, 0, 0, 0, 1, 'a', 0xFF, 0xFF}, 16);
    std::vector<uint8_t> kill_server = packet({6}, 4);
    put32(kill_server, 1, p.server);
    std::vector<std::vector<uint8_t>> forged = {
        as_server,
        {7, 1, 2},                   // truncated data header
        long_name,                   // a name longer than names may be
        big_data,                    // data longer than the packet
        kill_server,                 // a player that is not the client's
        {8, 1, 0, 0, 0},             // a kind only the host sends
        {2},                         // a second, truncated join
        {},                          // nothing at all
    };
    // Ok means that the client handed the packet on, not that the host accepted it.
    for (const auto& f : forged) EXPECT_EQ(ps_SendRawPacket(p.client, f.data(), f.size()), PsResult::Ok);
    // A real message after them still arrives, and is all that arrives.
    ASSERT_EQ(ps_Send(p.client, p.player, p.server, "real", 4, true), PsResult::Ok);
    ASSERT_TRUE(wait_for([&] { return ps_Pending(p.host, 0) > 0; }, p.client));
    // Allows for stragglers. Without the pause and the extra poll, the empty queue checked below
    // could merely mean that something had not arrived yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ps_Poll(p.host);
    ASSERT_TRUE(ps_Next(p.host, 0, &it));
    EXPECT_EQ(it.kind, PsItemKind::Data);
    EXPECT_EQ(it.from, p.player);
    EXPECT_EQ(std::string(it.data.begin(), it.data.end()), "real");
    EXPECT_FALSE(ps_Next(p.host, 0, &it));
    EXPECT_TRUE(ps_IsLocalPlayer(p.host, p.server)) << "the server player survives";

    // From the host side: data that claims the system sender or a stranger.
    std::vector<uint8_t> from_system = packet({7}, 8 + 2);
    // The sender field is left at 0, the system sender, while the receiver is the client's real
    // player, so the sender is the sole ground for refusal.
    put32(from_system, 5, p.player);
    std::vector<uint8_t> from_stranger = from_system;
    put32(from_stranger, 1, 0xBAD);
    ps_SendRawPacket(p.host, from_system.data(), from_system.size());
    ps_SendRawPacket(p.host, from_stranger.data(), from_stranger.size());
    ASSERT_EQ(ps_Send(p.host, p.server, p.player, "ok", 2, true), PsResult::Ok);
    ASSERT_TRUE(wait_for([&] { return ps_Pending(p.client, 0) > 0; }, p.host));
    // The forged packets went out first, so had either been accepted, it would be queued ahead of
    // "ok".
    ASSERT_TRUE(ps_Next(p.client, 0, &it));
    EXPECT_EQ(std::string(it.data.begin(), it.data.end()), "ok");
    EXPECT_EQ(it.from, p.server);
    EXPECT_FALSE(ps_Next(p.client, 0, &it));
}

// Both players belong to the same play object, so the messages need no second node and no polling.
TEST(PlayService, AMessageTooLongForTheBufferIsReportedAndDropped) {
    DPlay* play = nullptr;
    ASSERT_EQ(plat_DPlay.CoCreatePlay(&play), DP_OK);
    DPlayLobby* lobby = nullptr;
    ASSERT_EQ(plat_DPlay.LobbyCreate(&lobby), DP_OK);
    std::string addr = "127.0.0.1:" + std::to_string(plat_PickFreePort());
    // The address is built from two typed elements, the service provider and the host with its
    // port. The text's length includes the closing zero, hence the + 1.
    DPCOMPOUNDADDRESSELEMENT el[2] = {{DPAID_ServiceProvider, 16, &DPSPGUID_TCPIP},
                                      {DPAID_INet, (uint32_t)addr.size() + 1, addr.c_str()}};
    uint8_t address[256];
    uint32_t size = sizeof address;
    ASSERT_EQ(plat_DPlay.CreateCompoundAddress(lobby, el, 2, address, &size), DP_OK);
    ASSERT_EQ(plat_DPlay.InitializeConnection(play, address, 0), DP_OK);
    DPSESSIONDESC2 d{};
    d.dwSize = DPSESSIONDESC2_SIZE;
    d.lpszSessionNameA = "buffers";
    ASSERT_EQ(plat_DPlay.Open(play, &d, DPOPEN_CREATE), DP_OK);
    DPID server = 0, other = 0;
    ASSERT_EQ(plat_DPlay.CreatePlayer(play, &server, nullptr, nullptr, nullptr, 0, DPPLAYER_SERVERPLAYER), DP_OK);
    ASSERT_EQ(plat_DPlay.CreatePlayer(play, &other, nullptr, nullptr, nullptr, 0, 0), DP_OK);
    std::vector<uint8_t> big(3000, 1);
    ASSERT_EQ(plat_DPlay.Send(play, server, other, 0, big.data(), (uint32_t)big.size()), DP_OK);
    ASSERT_EQ(plat_DPlay.Send(play, server, other, 0, "next", 4), DP_OK);
    uint8_t small[100];
    DPID from = 0, to = other;
    uint32_t got = sizeof small;
    // The 3000 byte message does not fit in 100 bytes. The call fails, reports the needed size in
    // got and removes the message, so the next call gets "next" and is not stuck on the long one.
    EXPECT_EQ(plat_DPlay.Receive(play, &from, &to, DPRECEIVE_TOPLAYER, small, &got), DPERR_BUFFERTOOSMALL);
    EXPECT_EQ(got, 3000u);
    // The failed call left 3000 in got. Passing that back would claim far more room than small
    // has, so the size is set again before each receive.
    got = sizeof small;
    ASSERT_EQ(plat_DPlay.Receive(play, &from, &to, DPRECEIVE_TOPLAYER, small, &got), DP_OK);
    EXPECT_EQ(std::string((char*)small, got), "next");
    EXPECT_EQ(from, server);
    // The size given is larger than big itself, so the limit must be checked before the data is
    // read.
    EXPECT_EQ(plat_DPlay.Send(play, server, other, 0, big.data(), PS_MESSAGE_MAX + 1), DPERR_SENDTOOBIG);
    // Addresses are walked with every length checked.
    uint8_t bad[24] = {24, 0, 0, 0};
    // The address says it is 24 bytes long: 4 for that length, 16 for the element's type and 4 for
    // the element's size. The size is then set to 255 with no bytes left behind it.
    std::memcpy(bad + 4, DPAID_INet.b, 16);
    bad[20] = 0xFF;  // an element longer than the address
    // A new object is used because the first already has its connection.
    DPlay* fresh = nullptr;
    ASSERT_EQ(plat_DPlay.CoCreatePlay(&fresh), DP_OK);
    EXPECT_EQ(plat_DPlay.InitializeConnection(fresh, bad, 0), DPERR_INVALIDPARAMS);
    plat_DPlay.Release(fresh);
    // The same bytes go through the walker with a callback that asks to continue, so the refusal
    // must come from the length check and not from the callback.
    EXPECT_EQ(plat_DPlay.EnumAddress(lobby, [](const DPGUID*, uint32_t, const void*, void*) { return 1; }, bad, 24,
                                     nullptr),
              DPERR_INVALIDPARAMS);
    plat_DPlay.Release(play);
    plat_DPlay.LobbyRelease(lobby);
}

// The inputs cover the empty message, one longer than a 64 byte block and, for HMAC, a key of 131
// bytes, which has to be hashed down before use. The key is ignored in rows where hmac is false.
TEST(PasswordProof, HashesMatchTheirPublishedValues) {
    struct Case {
        std::string key, data, hex;
        bool hmac;
    } cases[] = {
        {"", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
        {"", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", false},
        {"", std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3", false},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", true},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", true},
    };
    for (const Case& c : cases) {
        uint8_t out[32];
        if (c.hmac) plat_HmacSha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out);
        else plat_Sha256(c.data.data(), c.data.size(), out);
        char hex[65];
        // Each call writes two digits and a closing zero, which the next call overwrites. The last
        // zero lands at index 64, hence the 65 bytes.
        for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", out[i]);
        EXPECT_EQ(std::string(hex), c.hex) << c.data.substr(0, 20);
    }
    uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
    EXPECT_TRUE(plat_EqualConstantTime(a, a, 4));
    // The arrays differ in the last byte alone, so a comparison that stopped early would wrongly
    // find them equal.
    EXPECT_FALSE(plat_EqualConstantTime(a, b, 4));
}

TEST(LinkmuxLoad, OnlyByFullPathFromTheGivenFolder) {
    LinkmuxApi api{};
    std::string error;
    EXPECT_FALSE(plat_LinkmuxLoad("game", &api, &error)) << "a relative folder is refused";
    // An absolute path to a folder without the library, so this failure comes from the missing
    // file and not from the form of the path. The table must still be empty afterwards.
    std::string empty = plat_MakeTempDir("gyrfin-nolib");
    EXPECT_FALSE(plat_LinkmuxLoad(empty, &api, &error));
    EXPECT_EQ(api.Init, nullptr);
    plat_RunProcess({"/bin/rmdir", empty}, {}, "", 5000);
    ASSERT_TRUE(plat_LinkmuxLoad(GYRFIN_GAME_DIR, &api, &error)) << error;
    // Looks at the table as a plain array of pointers, so an entry added later is checked too.
    // This holds as long as the struct has nothing but function pointers in it.
    void* const* slots = (void* const*)&api;
    for (size_t i = 0; i < sizeof api / sizeof(void*); i++) EXPECT_NE(slots[i], nullptr) << i;
    EXPECT_EQ(api.Init(), 0);
    LinkmuxSessionDesc d{};
    uint32_t sz = 16, sender = 0;
    uint8_t buf[16];
    // sz goes in as the room in buf, 16 bytes. With no session joined there is nothing to fetch,
    // and the call says so at once.
    EXPECT_EQ(api.GetMessage(buf, &sz, &sender), LINKMUX_NO_MESSAGE);
    d.size = 255;
    EXPECT_EQ(api.JoinSession(&d), LINKMUX_FAILED) << "a description of the wrong size";
    EXPECT_EQ(api.Close(), 0);
}

}  // namespace
