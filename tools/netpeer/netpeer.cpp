// netpeer: one headless game process on the network transport, for the
// two-process tests. It hosts a session or finds and joins one through the
// chosen driver, exchanges messages, and prints what happens, one line each.
//
//   netpeer dplay|linkmux host|client key=value...
//   addr=A:PORT      the address to connect to (both roles)
//   libdir=DIR       where the linkmux library is
//   password=P       host: the session's password; client: the one to join with
//   wrongpass=P      client: try this one first
//   max=N            host: player limit
//   expect=N         host: end after N players have left
//   closeafter=1     host: end the session once a client's guaranteed ping came
//   vanish=1         host or client: end the process without a word after the exchange
//   stay=1           client: after the exchange, wait for the server to go
//   waitfile=F       client: after finding the session, wait for F before joining
//   touchfile=F      client: make F once its player exists
//   echo=1           host: send every message back to its sender, guaranteed
//   load=S           client: send 40 guaranteed messages a second for S seconds
//   time=MS          how long the process may run (default 15000)
//   game=hostile     client: play the game protocol badly on purpose: take
//                    the level, get ready, then send truncated, oversized,
//                    forged-slot, foreign and flooding packets between good
//                    ones, until the time is up or the server goes
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <filesystem>

#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/system/app.h"
#include "engine/net/net_local.h"
#include "engine/system/sysmgr.h"
#include "sim/proto.h"

namespace {

std::map<std::string, std::string> opt;
std::chrono::steady_clock::time_point deadline;
int lefts = 0;

std::string get(const char* key, const char* fallback = "") {
    auto it = opt.find(key);
    return it == opt.end() ? fallback : it->second;
}
bool late() { return std::chrono::steady_clock::now() > deadline; }
// An echoing host answers as soon as it can: it naps for less.
bool quick = false;
void nap() { std::this_thread::sleep_for(std::chrono::microseconds(quick ? 50 : 3000)); }

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::printf("\n");
    std::fflush(stdout);
}

std::string text_of(const uint8_t* m, uint32_t n) {
    std::string s;
    for (uint32_t i = 0; i < n; i++) s += (m[i] >= 32 && m[i] < 127) ? (char)m[i] : '.';
    return s;
}

void on_joined() {
    say("joined %u %u %s", Net.last_sender, Net.joined_size,
        text_of((const uint8_t*)Net.joined_data, Net.joined_size).c_str());
    net_SendToPlayer("hello-p", 7, Net.last_sender);
    net_SendToPlayerGuaranteed("hello-g", 7, Net.last_sender);
}
void on_left() {
    say("left %u", Net.last_sender);
    lefts++;
}
bool server_gone = false;
void on_server_left() {
    say("server-left");
    server_gone = true;
}
void on_session_lost() { say("session-lost"); }
void on_timeout(uint32_t s) { say("timeout %u", s); }

int join_until_done(const char* password) {
    int r;
    while ((r = net_JoinByIndex(0, password)) == 1 && !late()) nap();
    return r;
}

int run_host() {
    const char* password = opt.count("password") ? opt["password"].c_str() : nullptr;
    int r = net_HostSession("Gyrfin Test", "Host", (uint32_t)std::atoi(get("max", "4").c_str()), password, 11, 22, 33, 44);
    say("host %d", r);
    if (r != 0) return 1;
    r = net_CreatePlayer("Host", 1, "HOST", 4);
    say("player %d %u", r, Net.own_id);
    net_SetPlayerJoinedHandler(on_joined);
    net_SetPlayerLeftHandler(on_left);
    int expect = std::atoi(get("expect", "1").c_str());
    while (!late()) {
        uint8_t* m = net_Receive();
        if (!m) {
            if (expect > 0 && lefts >= expect) break;
            nap();
            continue;
        }
        uint32_t from = Net.last_sender;
        if (get("echo") == "1") {
            net_SendToPlayerGuaranteed(m, Net.last_size, from);
            continue;
        }
        std::string t = text_of(m, Net.last_size);
        say("got %u %s", from, t.c_str());
        if (t == "ping-p") net_SendToPlayer("pong-p", 6, from);
        if (t == "ping-g") {
            net_SendToPlayerGuaranteed("pong-g", 6, from);
            if (get("vanish") == "1" || get("closeafter") == "1") {
                // Let the answers go out before the session ends.
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                while (std::chrono::steady_clock::now() < until) {
                    if (uint8_t* more = net_Receive()) say("got %u %s", Net.last_sender, text_of(more, Net.last_size).c_str());
                    nap();
                }
                if (get("vanish") == "1") {
                    say("vanishing");
                    std::_Exit(0);
                }
                net_DestroyPlayer();
                net_CloseSession();
                say("closed");
                return 0;
            }
        }
    }
    net_DestroyPlayer();
    net_CloseSession();
    say(late() ? "host-timeout" : "closed");
    return late() ? 2 : 0;
}

// What a hostile client learns from the server's level block.
struct HostileState {
    uint32_t slot = 0, session = 0, level_id = 0, frame = 1, next_id = 1;
    bool level = false;
};

// Takes the level block out of a server packet, if it carries one.
void hostile_Read(HostileState* h, const uint8_t* p, uint32_t n) {
    ProtoReader r;
    Proto_BeginRead(&r, p, n);
    uint16_t kind;
    const uint8_t* b;
    uint32_t len;
    while (Proto_NextBlock(&r, &kind, &b, &len) == PROTO_BLOCK) {
        if (kind == PKT_LEVEL && len >= PKT_LEVEL_HEADER_SIZE) {
            h->slot = proto_U16(b, 8);
            h->session = proto_U32(b, 42);
            h->level_id = proto_U32(b, 46);
            h->level = true;
        }
        if (kind == PKT_FRAME && len >= PKT_FRAME_SIZE) h->session = proto_U32(b, 12);
    }
}

// A player state block for a slot, at the start of a packet.
uint32_t hostile_PlayerState(HostileState* h, uint8_t* p, uint32_t slot, int32_t x) {
    std::memset(p, 0, PKT_PLAYER_STATE_SIZE);
    proto_PutU16(p, 0, PKT_PLAYER_STATE);
    proto_PutU16(p, 2, PKT_PLAYER_STATE_SIZE);
    proto_PutI32(p, 4, x);
    proto_PutI32(p, 8, 0x1380000);
    proto_PutU16(p, 22, slot);
    p[24] = 1;
    proto_PutU32(p, 30, h->frame++);
    proto_PutU32(p, 42, h->session);
    return PKT_PLAYER_STATE_SIZE;
}

uint32_t hostile_Message(HostileState* h, uint8_t* p, uint16_t type, uint32_t length) {
    std::memset(p, 0, length);
    proto_PutU16(p, 0, type);
    proto_PutU16(p, 2, length);
    proto_PutU32(p, 4, h->next_id);
    h->next_id += 2;
    return length;
}

uint32_t hostile_End(uint8_t* p) {
    proto_PutU16(p, 0, PKT_END);
    proto_PutU16(p, 2, 0);
    return PKT_END_SIZE;
}

void hostile_SendGood(HostileState* h, bool ready) {
    uint8_t p[128];
    uint32_t n = hostile_PlayerState(h, p, h->slot, 0x400000);
    if (ready) {
        n += hostile_Message(h, p + n, MSG_READY, 12);
        proto_PutU32(p + n - 12, 8, h->level_id);
    }
    n += hostile_End(p + n);
    net_SendToServer(p, n);
}

int run_hostile() {
    HostileState h;
    auto pump = [&] {
        while (uint8_t* m = net_Receive()) hostile_Read(&h, m, Net.last_size);
    };
    while (!late() && !h.level && !server_gone) {
        pump();
        nap();
    }
    if (!h.level) {
        say("hostile-no-level");
        return 1;
    }
    say("hostile-level slot=%u", h.slot);
    for (int i = 0; i < 8; i++) {
        hostile_SendGood(&h, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pump();
    }
    static uint8_t p[40000];
    // Only what the transport took counts as sent.
    uint32_t sent = 0;
    auto send = [&](uint32_t n) {
        if (net_SendToServer(p, n) == 0) sent++;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pump();
        hostile_SendGood(&h, false);
    };
    // Garbage, and packets cut short.
    for (uint32_t i = 0; i < 64; i++) p[i] = (uint8_t)(i * 37 + 11);
    send(64);
    for (uint32_t cut : {1u, 3u, 5u, 30u, 51u}) {
        hostile_PlayerState(&h, p, h.slot, 0);
        send(cut);
    }
    // Block lengths of 0, below the header and past the end.
    for (uint32_t len : {0u, 2u, 400u}) {
        hostile_PlayerState(&h, p, h.slot, 0);
        proto_PutU16(p, 2, len);
        send(PKT_PLAYER_STATE_SIZE + hostile_End(p + PKT_PLAYER_STATE_SIZE));
    }
    // Another player's slot, and slots that do not exist.
    for (uint32_t slot : {(h.slot + 1) & 15, (h.slot + 2) & 15, 16u, 0xFFFFu}) {
        uint32_t n = hostile_PlayerState(&h, p, slot, 0x7F000000);
        n += hostile_Message(&h, p + n, MSG_CHAT, 140);
        std::memcpy(p + n - 128, "forged", 7);
        send(n + hostile_End(p + n));
    }
    // Another protocol: blocks this game does not have.
    for (uint16_t kind : {(uint16_t)0x3FB, (uint16_t)0x0000, (uint16_t)0x7777}) {
        proto_PutU16(p, 0, kind);
        proto_PutU16(p, 2, 16);
        std::memset(p + 4, 0xAB, 12);
        send(16 + hostile_End(p + 16));
    }
    // Hostile contents behind a good player state.
    {
        uint32_t n = hostile_PlayerState(&h, p, h.slot, 0);
        proto_PutU16(p + n, 0, PKT_ACK_MESSAGES);
        proto_PutU16(p + n, 2, 20);
        proto_PutU32(p + n, 4, 0xFFFFFFFFu);
        n += 20;
        send(n + hostile_End(p + n));
    }
    {
        uint32_t n = hostile_PlayerState(&h, p, h.slot, 0);
        n += hostile_Message(&h, p + n, MSG_CHAT, 140);
        std::memset(p + n - 128, 'A', 128);
        send(n + hostile_End(p + n));
    }
    {
        uint32_t n = hostile_PlayerState(&h, p, h.slot, 0);
        n += hostile_Message(&h, p + n, MSG_RELEASE, 14);
        proto_PutU16(p + n - 14, 12, 200);
        n += hostile_Message(&h, p + n, MSG_EXPLOSION, 16);
        proto_PutU16(p + n - 16, 14, 60000);
        n += hostile_Message(&h, p + n, MSG_WINGMAN_ORDER, 10);
        proto_PutU16(p + n - 10, 8, 99);
        n += hostile_Message(&h, p + n, MSG_SIDE_CHANGE, 10);
        proto_PutU16(p + n - 10, 8, 7);
        n += hostile_Message(&h, p + n, MSG_HIT, 18);
        proto_PutU32(p + n - 18, 8, 0xFFFFFFF1u);
        send(n + hostile_End(p + n));
    }
    // A packet larger than any the game builds.
    {
        uint32_t n = hostile_PlayerState(&h, p, h.slot, 0);
        std::memset(p + n, 0x5A, 30000 - n);
        send(30000);
    }
    // A flood: far more packets in one burst than a tick should take.
    for (int i = 0; i < 600; i++) {
        uint32_t n = hostile_PlayerState(&h, p, h.slot, 0);
        if (net_SendToServer(p, n + hostile_End(p + n)) == 0) sent++;
    }
    say("hostile-sent %u", sent);
    // Then play along quietly until the time is up or the server goes.
    while (!late() && !server_gone) {
        hostile_SendGood(&h, false);
        for (int i = 0; i < 16; i++) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    say("hostile-end");
    net_DestroyPlayer();
    net_CloseSession();
    return 0;
}

int run_client() {
    net_SetServerLeftHandler(on_server_left);
    net_SetSessionLostHandler(on_session_lost);
    net_SetServerTimeoutHandler(on_timeout);
    while (Net.session_count == 0 && !late()) {
        if (net_StartEnumSessions() < 0) break;
        nap();
    }
    NetSession* s = net_FindSessionByIndex(0);
    if (!s) {
        say("nothing-found");
        return 1;
    }
    say("found %s pw=%u max=%u users=%u,%u,%u,%u", s->name, s->password_required, s->max_players, s->user[0],
        s->user[1], s->user[2], s->user[3]);
    if (opt.count("foundfile")) std::ofstream(opt["foundfile"]) << "found\n";
    if (opt.count("waitfile")) {
        while (!std::filesystem::exists(opt["waitfile"]) && !late()) nap();
    }
    if (opt.count("wrongpass")) say("join-wrong %d", join_until_done(opt["wrongpass"].c_str()));
    int r = join_until_done(opt.count("password") ? opt["password"].c_str() : nullptr);
    say("join %d", r);
    if (r != 0) return 0;
    r = net_CreatePlayer("Client", 0, "CL01", 4);
    say("player %d %u", r, Net.own_id);
    if (r != 0) return 1;
    if (opt.count("touchfile")) std::ofstream(opt["touchfile"]) << "ready\n";
    r = net_WaitServerId();
    say("serverid %d %u", r, Net.server_id);
    if (get("game") == "hostile") return run_hostile();
    if (opt.count("load")) {
        // Numbered messages at 40 a second, on the 25 ms tick.
        auto start = std::chrono::steady_clock::now();
        uint32_t seq = 0, busy = 0;
        int seconds = std::atoi(opt["load"].c_str());
        while (!late() && std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
            uint8_t msg[32] = {'L'};
            std::memcpy(msg + 4, &seq, 4);
            int r = net_CurrentDriver->sendToServerGuaranteed(msg, sizeof msg);
            if (r == 2) busy++;
            seq++;
            while (net_Receive()) {
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds(25 * seq));
        }
        say("sent %u busy %u", seq, busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        net_DestroyPlayer();
        net_CloseSession();
        return 0;
    }
    net_SendToServer("ping-p", 6);
    net_CurrentDriver->sendToServerGuaranteed("ping-g", 6);
    int seen = 0;
    while (!late() && seen < 2) {
        uint8_t* m = net_Receive();
        if (!m) {
            nap();
            continue;
        }
        std::string t = text_of(m, Net.last_size);
        say("got %u %s", Net.last_sender, t.c_str());
        if (t == "pong-g" || t == "hello-g") seen++;
    }
    if (get("vanish") == "1") {
        say("vanishing");
        std::_Exit(0);
    }
    if (get("stay") == "1") {
        // Wait for the server to go, then a little longer for what follows.
        auto until = deadline;
        while (std::chrono::steady_clock::now() < until) {
            uint8_t* m = net_Receive();
            if (m) say("got %u %s", Net.last_sender, text_of(m, Net.last_size).c_str());
            else nap();
            if (server_gone && until == deadline) until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        }
        say("stay-end");
        return 0;
    }
    // Give the host a moment to see the exchange end, then leave cleanly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    net_DestroyPlayer();
    net_CloseSession();
    say("bye");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: netpeer dplay|linkmux host|client key=value...\n");
        return 64;
    }
    std::string driver = argv[1], role = argv[2];
    for (int i = 3; i < argc; i++) {
        const char* eq = std::strchr(argv[i], '=');
        if (eq) opt[std::string(argv[i], (size_t)(eq - argv[i]))] = eq + 1;
    }
    quick = get("echo") == "1";
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(get("time", "15000").c_str()));
    PlatOptions po;
    po.headless = true;
    if (!plat_InitWith(po)) return 70;
    sys_RegisterClass(1);
    sys_CreateWindow(1, SW_SHOWNORMAL);
    app_SetArenaSizes();
    app_InitMemory();
    if (driver == "linkmux" && !lmnet_LoadLibrary(get("libdir").c_str())) {
        say("no-library");
        return 71;
    }
    net_SelectDriver(driver == "linkmux" ? 1 : 0);
    if (net_Init() != 0) {
        say("init-failed");
        return 72;
    }
    std::string addr = get("addr");
    const char* a = addr.c_str();
    int c = net_ConnectTcpip(&a);
    say("connect %d", c);
    if (c != 0) return 73;
    int r = role == "host" ? run_host() : run_client();
    net_Close();
    return r;
}
