// The session engine over ENet. Wire format (ours, little-endian): every
// ENet packet starts with a kind byte; enumeration goes as raw datagrams
// to the host's own port, picked out before ENet sees them.
#include "plat_session.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include <enet/enet.h>

#include "plat_hash.h"

namespace {

// Runs one game session between a host and its clients on top of ENet, and finds sessions by
// datagram query. A PsNode holds the state of one side, and nothing runs in the background:
// packets are read when poll is called, which passes them through handle to host_receive or
// client_receive. Those change the player list and queue items in the inbox, from which ps_Next
// takes them. A client joins by calling ps_Join repeatedly while it returns Pending: connect,
// receive a challenge, send a proof, receive the result. Players are created after that, and
// messages travel between players by id.
enum : uint8_t {
    K_CHALLENGE = 1,      // host -> client: nonce[16] instance[16]
    K_JOIN = 2,           // client -> host: instance[16] proof[32]
    K_JOIN_RESULT = 3,    // host -> client: code u8, then on success the session
    K_CREATE = 4,         // client -> host: seq u32, name, data
    K_CREATE_RESULT = 5,  // host -> client: seq u32, id u32 (0 refused), code u8
    K_DESTROY = 6,        // client -> host: id u32
    K_DATA = 7,           // either way: from u32, to u32, message
    K_SERVER_PLAYER = 8,  // host -> client: id u32, name, data
    K_PLAYER_GONE = 9,    // host -> client: id u32
};
enum : uint8_t { JOIN_OK = 0, JOIN_BAD_PASSWORD = 1, JOIN_FULL = 2, JOIN_NO_SESSION = 3 };
enum : uint8_t { CREATE_OK = 0, CREATE_FULL = 1, CREATE_DENIED = 2 };
// These mark the two raw datagrams of enumeration. They follow the magic number and are separate
// from the K_ kinds, which travel inside ENet packets.
constexpr uint8_t Q_QUERY = 'Q', Q_ANSWER = 'A';
// Magic, the Q_QUERY byte, application id and query id make 25 bytes. intercept takes a datagram
// for a query only at exactly this length, so a field added to the query in ps_EnumQuery must be
// counted here too.
constexpr size_t QUERY_SIZE = 4 + 1 + 16 + 4;
constexpr uint32_t MAX_PEERS = 32;
constexpr uint32_t ENUM_RESEND_MS = 1000;
// A host is asked again every second at most, so this leaves room for several lost answers before
// its entry is old enough to go.
constexpr uint32_t ENUM_FORGET_MS = 5000;
// The limit per connection, 262144 bytes, on what is queued or unacknowledged before ps_Send
// answers Busy.
constexpr uint32_t BUSY_BYTES = 256 * 1024;
constexpr uint32_t TIMEOUT_MIN_MS = 3000, TIMEOUT_MAX_MS = 6000;
constexpr uint32_t LEAVE_WAIT_MS = 300;
// Guaranteed and plain packets have a channel each, because ENet keeps order within a channel.
// Both ends must open two channels, as ps_Host and ps_Join do.
constexpr uint8_t CH_GUARANTEED = 0, CH_PLAIN = 1;

// ---------------------------------------------------------------------------
// Byte helpers

struct Writer {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8)); }
    // Lowest byte first, whatever the machine's own order: 0x100 becomes 00 01 00 00. Reader::u32
    // puts it together the same way.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
    }
    void bytes(const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
    // One length byte, then the characters without a NUL. A longer name is cut to PS_NAME_MAX, the
    // same limit above which Reader::name refuses it.
    void name(const std::string& s) {
        size_t n = std::min<size_t>(s.size(), PS_NAME_MAX);
        u8((uint8_t)n);
        bytes(s.data(), n);
    }
    // The length takes two bytes, so the data must stay under 65536 bytes. The sender checks the
    // size beforehand; nothing is cut here.
    void blob(const std::vector<uint8_t>& d) {
        u16((uint16_t)d.size());
        bytes(d.data(), d.size());
    }
};

// Every read checks what is left; a short packet leaves ok false.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    // A failure is lasting: once ok is false each later read fails too and the getters return 0.
    // That lets callers read a run of fields and test ok once at the end, before using them. A
    // null out skips the bytes.
    bool take(void* out, size_t n) {
        if (!ok || left < n) return ok = false;
        if (out) std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    uint8_t u8() {
        uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    uint16_t u16() {
        uint8_t v[2] = {};
        take(v, 2);
        return (uint16_t)(v[0] | v[1] << 8);
    }
    uint32_t u32() {
        uint8_t v[4] = {};
        take(v, 4);
        return (uint32_t)v[0] | (uint32_t)v[1] << 8 | (uint32_t)v[2] << 16 | (uint32_t)v[3] << 24;
    }
    // A name of at most PS_NAME_MAX characters, cut at its first NUL.
    std::string name() {
        uint8_t n = u8();
        if (!ok || n > PS_NAME_MAX || left < n) {
            ok = false;
            return {};
        }
        // p is still at the first character here, since the length was checked against left but
        // nothing was taken yet. The full n bytes are skipped afterwards even if a NUL ended the
        // name early, so the next field starts at the right place.
        std::string s((const char*)p, strnlen((const char*)p, n));
        take(nullptr, n);
        return s;
    }
    // The caller's max is tested before anything is copied, so a large length in the packet cannot
    // cause a large allocation.
    std::vector<uint8_t> blob(size_t max) {
        uint16_t n = u16();
        if (!ok || n > max || left < n) {
            ok = false;
            return {};
        }
        std::vector<uint8_t> d(p, p + n);
        take(nullptr, n);
        return d;
    }
};

// Used both in enumeration answers and in the join result. read_info must take the same fields in
// the same order, so change the two together.
void write_info(Writer& w, const PsSessionInfo& s) {
    w.bytes(s.instance, 16);
    w.bytes(s.application, 16);
    w.u32(s.flags);
    w.u32(s.max_players);
    w.u32(s.current_players);
    for (uint32_t u : s.user) w.u32(u);
    w.u8(s.password_required ? 1 : 0);
    w.name(s.name);
}

// Fields are filled in even when the data runs short, so the caller must not use *s when this
// returns false. Bytes left over are not an error here; read_answers checks for them itself.
bool read_info(Reader& r, PsSessionInfo* s) {
    r.take(s->instance, 16);
    r.take(s->application, 16);
    s->flags = r.u32();
    s->max_players = r.u32();
    s->current_players = r.u32();
    for (uint32_t& u : s->user) u = r.u32();
    s->password_required = r.u8() != 0;
    s->name = r.name();
    return r.ok;
}

// Copies at most max characters and never looks past them for the NUL. Null gives an empty string.
std::string bounded(const char* s, size_t max) { return s ? std::string(s, strnlen(s, max)) : std::string(); }

// HMAC-SHA256 keyed with the password over the nonce followed by the session instance. The
// password itself is not sent, and as the nonce is drawn anew for each connection, a proof from
// one connection does not fit another. Host and client must build these 32 bytes alike.
void proof_of(const std::string& password, const uint8_t nonce[16], const uint8_t instance[16], uint8_t out[32]) {
    uint8_t msg[32];
    std::memcpy(msg, nonce, 16);
    std::memcpy(msg + 16, instance, 16);
    plat_HmacSha256(password.data(), password.size(), msg, sizeof msg, out);
}

// ENet is initialised once per process, at first use. A failure is remembered as well, so later
// calls return false without trying again.
bool enet_ready() {
    static bool done = false, ok = false;
    if (!done) {
        done = true;
        ok = enet_initialize() == 0;
    }
    return ok;
}

// How a client's join stands.
enum class JoinState { Idle, Connecting, Waiting, Joined, Failed };

}  // namespace

struct PsPlayer {
    uint32_t id = 0;
    std::string name;
    std::vector<uint8_t> data;
    // True for players created on this node. Messages can be sent from and delivered to these
    // here, and the rest of the list is remote.
    bool local = false;
    bool server = false;
    ENetPeer* owner = nullptr;  // host: the connection of a client's player
};

// The host's record of one connection, made when it connects and removed when it disconnects. The
// nonce must be kept from the challenge until the proof comes back.
struct PsPeer {
    ENetPeer* peer = nullptr;
    uint8_t nonce[16] = {};
    bool joined = false;
    // How many players this connection owns. While it is 0 on a joined connection, slots_used
    // holds one slot for it.
    uint32_t players = 0;
};

// One session found by enumeration. from is the address that answered, which ps_Join uses to reach
// the host.
struct PsSeen {
    PsSessionInfo info;
    ENetAddress from{};
    uint32_t seen_ms = 0;
};

struct PsNode {
    PsOptions opt;
    uint32_t bind_host = ENET_HOST_ANY;  // also the host queried; ANY means broadcast
    uint16_t port = 0;

    // enumeration
    ENetSocket enum_sock = ENET_SOCKET_NULL;
    bool enumerating = false;
    // Random for each new enumeration, so answers to an earlier one are told apart and ignored.
    uint32_t query_id = 0;
    uint32_t last_query_ms = 0;
    uint8_t query_app[16] = {};
    std::vector<PsSeen> seen;
    // Storage behind the reference that ps_EnumSessions returns.
    std::vector<PsSessionInfo> listed;

    // the session
    ENetHost* host = nullptr;
    bool is_host = false;
    bool in_session = false;
    PsSessionInfo session;
    std::string password;
    std::vector<PsPeer> peers;  // host
    // On a client, the connection to the host; null on a host and once the connection is gone.
    // ENet owns it through host.
    ENetPeer* server_peer = nullptr;
    JoinState join = JoinState::Idle;
    PsResult join_result = PsResult::Error;
    uint32_t join_started = 0;
    uint8_t join_instance[16] = {};
    std::string join_password;
    // The id of the host's server player, or 0 when there is none.
    uint32_t server_player = 0;
    std::vector<PsPlayer> players;
    // The host hands out ids from here for its own players and those of clients. Starting at 0x100
    // keeps 0 free, which stands for everybody as a target and for none as a result.
    uint32_t next_id = 0x100;
    std::deque<PsItem> inbox;

    // a client's player creation in progress
    uint32_t create_seq = 0;
    // ps_CreatePlayer polls until client_receive sets this. create_seq ties the answer to the
    // request, so an answer carrying another number is dropped.
    bool create_done = false;
    uint32_t create_id = 0;
    uint8_t create_code = 0;
    // The player as requested, without its id. It joins the player list when the host's answer
    // brings the id.
    PsPlayer create_pending;

    // The last number of silent seconds reported, so that each second is reported once.
    uint32_t silent_reported = 0;
    // Keeps the player's own departure and a later loss of the connection from both giving
    // ServerLeft. A new server player clears it.
    bool server_left_reported = false;
};

namespace {

// ENet gives the intercept callback its ENetHost and nothing of ours, so this list leads back to
// the node. ps_Host adds the entry and drop_host removes it before the ENet host is destroyed.
std::vector<std::pair<ENetHost*, PsNode*>>& hosts_registry() {
    static std::vector<std::pair<ENetHost*, PsNode*>> r;
    return r;
}

// The pointer goes into the vector, so it is invalid as soon as a player is added or removed. Null
// if the id is unknown.
PsPlayer* find_player(PsNode* n, uint32_t id) {
    for (PsPlayer& p : n->players)
        if (p.id == id) return &p;
    return nullptr;
}

PsPeer* find_peer(PsNode* n, ENetPeer* peer) {
    for (PsPeer& p : n->peers)
        if (p.peer == peer) return &p;
    return nullptr;
}

// A joined connection without a player counts as one, so that a client let in can still create its
// first player. With 2 players and one such connection the result is 3.
uint32_t slots_used(const PsNode* n) {
    uint32_t used = (uint32_t)n->players.size();
    for (const PsPeer& p : n->peers)
        if (p.joined && p.players == 0) used++;
    return used;
}

// Tells whether more further slots would exceed the maximum; a maximum of 0 means no limit. With a
// maximum of 4 and 3 slots used, one more gives 4 > 4, which is false, so it still fits.
bool is_full(const PsNode* n, uint32_t more) {
    return n->session.max_players != 0 && slots_used(n) + more > n->session.max_players;
}

// Once queued, the packet belongs to ENet; if queueing fails it is still ours and must be
// destroyed. The unreliable fragment flag matters for large plain messages, which ENet would
// otherwise send as reliable fragments. A failed send is not reported to the caller.
void send_packet(ENetPeer* peer, const Writer& w, bool guaranteed) {
    ENetPacket* pk =
        enet_packet_create(w.b.data(), w.b.size(), guaranteed ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    if (pk && enet_peer_send(peer, guaranteed ? CH_GUARANTEED : CH_PLAIN, pk) != 0) enet_packet_destroy(pk);
}

// Adds up reliable data sent but not yet acknowledged and the commands still waiting to go out.
// The cast works because an ENet outgoing command begins with its list node.
uint32_t queued_bytes(ENetPeer* peer) {
    uint32_t total = peer->reliableDataInTransit;
    for (ENetListIterator it = enet_list_begin(&peer->outgoingCommands); it != enet_list_end(&peer->outgoingCommands);
         it = enet_list_next(it))
        total += ((ENetOutgoingCommand*)it)->fragmentLength;
    return total;
}

void push(PsNode* n, PsItem item) { n->inbox.push_back(std::move(item)); }

void push_system(PsNode* n, PsItemKind kind, uint32_t player, std::vector<uint8_t> data = {}) {
    PsItem it;
    it.kind = kind;
    it.player = player;
    it.data = std::move(data);
    push(n, std::move(it));
}

void remove_player(PsNode* n, uint32_t id) {
    n->players.erase(std::remove_if(n->players.begin(), n->players.end(), [&](const PsPlayer& p) { return p.id == id; }),
                     n->players.end());
}

void write_player(Writer& w, const PsPlayer& p) {
    w.u32(p.id);
    w.name(p.name);
    w.blob(p.data);
}

// The host answers an enumeration query that names its application.
int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
    PsNode* n = nullptr;
    for (auto& [h, node] : hosts_registry())
        if (h == host) n = node;
    if (!n || host->receivedDataLength != QUERY_SIZE) return 0;
    Reader r{host->receivedData, host->receivedDataLength};
    if (r.u32() != n->opt.magic || r.u8() != Q_QUERY) return 0;
    uint8_t app[16];
    r.take(app, 16);
    uint32_t query = r.u32();
    if (!r.ok) return 0;
    if (!n->is_host || !n->in_session || std::memcmp(app, n->session.application, 16) != 0) return 1;
    PsSessionInfo info = n->session;
    // The stored session keeps the values given to ps_Host, so the live player count is filled
    // into a copy just before sending.
    info.current_players = (uint32_t)n->players.size();
    info.password_required = !n->password.empty();
    Writer w;
    w.u32(n->opt.magic);
    w.u8(Q_ANSWER);
    w.u32(query);
    write_info(w, info);
    ENetBuffer buf{w.b.data(), w.b.size()};
    enet_socket_send(host->socket, &host->receivedAddress, &buf, 1);
    return 1;
}

// ---------------------------------------------------------------------------
// What arrives

void host_receive(PsNode* n, ENetPeer* peer, Reader r) {
    PsPeer* rec = find_peer(n, peer);
    if (!rec) return;
    uint8_t kind = r.u8();
    if (kind == K_JOIN) {
        uint8_t instance[16], proof[32];
        r.take(instance, 16);
        r.take(proof, 32);
        // A second K_JOIN on a joined connection is ignored, so it cannot take another slot or
        // repeat the answer.
        if (!r.ok || rec->joined) return;
        uint8_t code = JOIN_OK;
        // The instance is compared first, then the password, then room. A client with a wrong
        // password is therefore told so even when the session is full.
        if (std::memcmp(instance, n->session.instance, 16) != 0) code = JOIN_NO_SESSION;
        else if (!n->password.empty()) {
            uint8_t want[32];
            proof_of(n->password, rec->nonce, n->session.instance, want);
            if (!plat_EqualConstantTime(want, proof, 32)) code = JOIN_BAD_PASSWORD;
        }
        // Asks for one slot although no player exists yet; from rec->joined on, slots_used holds
        // that slot for the connection.
        if (code == JOIN_OK && is_full(n, 1)) code = JOIN_FULL;
        Writer w;
        w.u8(K_JOIN_RESULT);
        w.u8(code);
        if (code == JOIN_OK) {
            PsSessionInfo info = n->session;
            info.current_players = (uint32_t)n->players.size();
            info.password_required = !n->password.empty();
            write_info(w, info);
        }
        send_packet(peer, w, true);
        if (code != JOIN_OK) {
            // The later form lets the queued result go out before the connection closes. An
            // immediate disconnect would lose the reason for the refusal.
            enet_peer_disconnect_later(peer, 0);
            return;
        }
        rec->joined = true;
        // Sent after the join result on the same reliable channel, so it arrives second. The
        // client ignores this kind until the result has put it in the session.
        if (PsPlayer* s = find_player(n, n->server_player)) {
            Writer sp;
            sp.u8(K_SERVER_PLAYER);
            write_player(sp, *s);
            send_packet(peer, sp, true);
        }
        return;
    }
    if (!rec->joined) return;
    if (kind == K_CREATE) {
        uint32_t seq = r.u32();
        std::string name = r.name();
        std::vector<uint8_t> data = r.blob(PS_PLAYER_DATA_MAX);
        if (!r.ok) return;
        Writer w;
        w.u8(K_CREATE_RESULT);
        w.u32(seq);
        // The first player of a connection asks for 0 more, since its slot is already counted.
        // With a maximum of 4 and 4 used including that slot, 4 + 0 > 4 is false and the player is
        // created; a second one would ask for 1 and be refused.
        if (is_full(n, rec->players == 0 ? 0 : 1)) {
            w.u32(0);
            w.u8(CREATE_FULL);
        } else {
            PsPlayer p;
            p.id = n->next_id++;
            p.name = name;
            p.data = data;
            p.owner = peer;
            n->players.push_back(p);
            rec->players++;
            w.u32(p.id);
            w.u8(CREATE_OK);
            // The host learns of the new player through its inbox, with the player's data
            // attached.
            push_system(n, PsItemKind::PlayerJoined, p.id, data);
        }
        send_packet(peer, w, true);
    } else if (kind == K_DESTROY) {
        uint32_t id = r.u32();
        PsPlayer* p = find_player(n, id);
        // A connection can destroy only players it owns; an unknown id or another's player is
        // ignored.
        if (!r.ok || !p || p->owner != peer) return;
        remove_player(n, id);
        rec->players--;
        push_system(n, PsItemKind::PlayerLeft, id);
    } else if (kind == K_DATA) {
        uint32_t from = r.u32(), to = r.u32();
        PsPlayer* sender = find_player(n, from);
        // Only a player of this connection may send on it, and only to the
        // host's own players: clients do not reach each other.
        if (!r.ok || !sender || sender->owner != peer || r.left > PS_MESSAGE_MAX) return;
        PsPlayer* target = to ? find_player(n, to) : nullptr;
        if (to && (!target || !target->local)) return;
        PsItem it;
        it.from = from;
        it.to = to;
        it.data.assign(r.p, r.p + r.left);
        push(n, std::move(it));
    }
}

// Until the session is joined, only the challenge and the join result are acted on. Each is
// accepted in one join state, so a repeated or early packet changes nothing.
void client_receive(PsNode* n, Reader r) {
    uint8_t kind = r.u8();
    if (kind == K_CHALLENGE) {
        uint8_t nonce[16], instance[16];
        r.take(nonce, 16);
        r.take(instance, 16);
        if (!r.ok || n->join != JoinState::Connecting) return;
        // The host at this address may have opened another session since it was listed. The join
        // then fails before any proof is sent.
        if (std::memcmp(instance, n->join_instance, 16) != 0) {
            n->join = JoinState::Failed;
            n->join_result = PsResult::NoSession;
            return;
        }
        Writer w;
        w.u8(K_JOIN);
        w.bytes(n->join_instance, 16);
        uint8_t proof[32];
        proof_of(n->join_password, nonce, n->join_instance, proof);
        w.bytes(proof, 32);
        send_packet(n->server_peer, w, true);
        n->join = JoinState::Waiting;
    } else if (kind == K_JOIN_RESULT) {
        uint8_t code = r.u8();
        if (!r.ok || n->join != JoinState::Waiting) return;
        if (code == JOIN_OK) {
            PsSessionInfo info;
            // A short session record leaves the join Waiting, and ps_Join gives up when its time
            // runs out.
            if (!read_info(r, &info)) return;
            n->session = info;
            n->join = JoinState::Joined;
            n->in_session = true;
            n->join_result = PsResult::Ok;
        } else {
            n->join = JoinState::Failed;
            n->join_result = code == JOIN_BAD_PASSWORD ? PsResult::WrongPassword
                             : code == JOIN_FULL       ? PsResult::Full
                                                       : PsResult::NoSession;
        }
    } else if (!n->in_session) {
        return;
    } else if (kind == K_CREATE_RESULT) {
        uint32_t seq = r.u32(), id = r.u32();
        uint8_t code = r.u8();
        if (!r.ok || seq != n->create_seq || n->create_done) return;
        n->create_done = true;
        n->create_id = code == CREATE_OK ? id : 0;
        n->create_code = code;
        // The player exists from here on: messages for it may follow at once.
        if (n->create_id) {
            n->create_pending.id = n->create_id;
            n->players.push_back(n->create_pending);
        }
    } else if (kind == K_DATA) {
        uint32_t from = r.u32(), to = r.u32();
        PsPlayer* sender = find_player(n, from);
        // A target other than 0 must be one of this node's own players, and the sender must be a
        // remote player already known here. Messages from a server player not yet announced are
        // dropped.
        PsPlayer* target = to ? find_player(n, to) : nullptr;
        if (!r.ok || !sender || sender->local || r.left > PS_MESSAGE_MAX) return;
        if (to && (!target || !target->local)) return;
        PsItem it;
        it.from = from;
        it.to = to;
        it.data.assign(r.p, r.p + r.left);
        push(n, std::move(it));
    } else if (kind == K_SERVER_PLAYER) {
        PsPlayer p;
        p.id = r.u32();
        p.name = r.name();
        p.data = r.blob(PS_PLAYER_DATA_MAX);
        if (!r.ok || p.id == 0) return;
        PsPlayer* old = find_player(n, p.id);
        // A server player announced again replaces the old entry, but an id that belongs to a
        // local player is left alone.
        if (old && old->local) return;
        if (old) remove_player(n, p.id);
        p.server = true;
        n->players.push_back(p);
        n->server_player = p.id;
        n->server_left_reported = false;
    } else if (kind == K_PLAYER_GONE) {
        uint32_t id = r.u32();
        PsPlayer* p = find_player(n, id);
        if (!r.ok || !p || p->local) return;
        remove_player(n, id);
        if (id == n->server_player && !n->server_left_reported) {
            n->server_left_reported = true;
            push_system(n, PsItemKind::ServerLeft, id);
        }
    }
}

// Called when the connection ends during a session. ServerLeft is queued ahead of SessionLost, and
// only if the server player had not already been reported gone. The ENet host itself stays until
// leave destroys it.
void lose_host(PsNode* n) {
    if (n->server_player && !n->server_left_reported) {
        n->server_left_reported = true;
        push_system(n, PsItemKind::ServerLeft, n->server_player);
    }
    push_system(n, PsItemKind::SessionLost, 0);
    n->in_session = false;
    n->server_peer = nullptr;
    // The local players stay until they are destroyed or the session is
    // closed, so that what is queued for them can still be taken.
    n->players.erase(std::remove_if(n->players.begin(), n->players.end(), [](const PsPlayer& p) { return !p.local; }),
                     n->players.end());
    n->server_player = 0;
    // Idle lets ps_Join start a new attempt, which cleans up the rest through leave.
    n->join = JoinState::Idle;
}

// The one place where ENet events change the node, except for those leave discards while closing
// down. A received packet is ours to destroy, and this is done after the receiver returns,
// whatever it did with the contents.
void handle(PsNode* n, ENetEvent& ev) {
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (n->is_host) {
            // The client passes its magic number as ENet's connect data, so a program with another
            // number is turned away before it gets a record. disconnect_now raises no event on
            // this side, so there is nothing to clean up later.
            if (ev.data != n->opt.magic || n->peers.size() >= MAX_PEERS) {
                enet_peer_disconnect_now(ev.peer, 0);
                break;
            }
            // The 0 keeps ENet's default retry limit. The other two bound the time, from 3 to 6
            // seconds, after which unacknowledged reliable data ends the connection.
            enet_peer_timeout(ev.peer, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
            PsPeer rec;
            rec.peer = ev.peer;
            plat_RandomBytes(rec.nonce, 16);
            n->peers.push_back(rec);
            Writer w;
            w.u8(K_CHALLENGE);
            w.bytes(rec.nonce, 16);
            w.bytes(n->session.instance, 16);
            send_packet(ev.peer, w, true);
        } else if (ev.peer == n->server_peer) {
            enet_peer_timeout(ev.peer, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
        }
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (n->is_host) {
            // All players of the lost connection go, each with its own PlayerLeft. The index moves
            // on only when nothing was erased, because erasing shifts the next player into the
            // same place.
            for (size_t i = 0; i < n->players.size();) {
                if (n->players[i].owner == ev.peer) {
                    uint32_t id = n->players[i].id;
                    n->players.erase(n->players.begin() + (long)i);
                    push_system(n, PsItemKind::PlayerLeft, id);
                } else {
                    i++;
                }
            }
            n->peers.erase(std::remove_if(n->peers.begin(), n->peers.end(), [&](const PsPeer& p) { return p.peer == ev.peer; }),
                           n->peers.end());
        } else if (ev.peer == n->server_peer) {
            // A loss during the join becomes a failure that ps_Join will return. After a refusal
            // the state is already Failed, so the result given by the host is kept.
            if (n->in_session) lose_host(n);
            else if (n->join == JoinState::Connecting || n->join == JoinState::Waiting) {
                n->join = JoinState::Failed;
                n->join_result = PsResult::NoSession;
                n->server_peer = nullptr;
            } else {
                n->server_peer = nullptr;
            }
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE: {
        Reader r{ev.packet->data, ev.packet->dataLength};
        if (n->is_host) host_receive(n, ev.peer, r);
        else if (ev.peer == n->server_peer) client_receive(n, r);
        enet_packet_destroy(ev.packet);
        break;
    }
    default: break;
    }
}

// Reads what has arrived without blocking, at most 256 datagrams a call so that heavy traffic
// cannot hold the caller here. An answer must match the magic number, the current query and the
// application, and contain nothing beyond the session record.
void read_answers(PsNode* n) {
    if (n->enum_sock == ENET_SOCKET_NULL) return;
    uint8_t buf[1024];
    for (int guard = 0; guard < 256; guard++) {
        ENetAddress from{};
        ENetBuffer b{buf, sizeof buf};
        int got = enet_socket_receive(n->enum_sock, &from, &b, 1);
        if (got <= 0) break;
        Reader r{buf, (size_t)got};
        if (r.u32() != n->opt.magic || r.u8() != Q_ANSWER || r.u32() != n->query_id) continue;
        PsSessionInfo info;
        if (!read_info(r, &info) || r.left != 0) continue;
        if (std::memcmp(info.application, n->query_app, 16) != 0) continue;
        // A query to one address takes answers from that address only.
        if (n->bind_host != ENET_HOST_ANY && (from.host != n->bind_host || from.port != n->port)) continue;
        uint32_t now = enet_time_get();
        // Sessions are told apart by instance, not by address, so a repeated answer refreshes its
        // entry. When PS_ENUM_CACHE_MAX are known, new ones are left out but known ones are still
        // updated.
        auto it = std::find_if(n->seen.begin(), n->seen.end(),
                               [&](const PsSeen& s) { return std::memcmp(s.info.instance, info.instance, 16) == 0; });
        if (it != n->seen.end()) {
            it->info = info;
            it->from = from;
            it->seen_ms = now;
        } else if (n->seen.size() < PS_ENUM_CACHE_MAX) {
            n->seen.push_back(PsSeen{info, from, now});
        }
    }
}

// Drives the whole node, and sending is done here as well as receiving. Since it can change
// players, peers and the session state, pointers into those lists must not be kept across a call.
void poll(PsNode* n, uint32_t wait_ms) {
    if (n->host) {
        ENetEvent ev;
        int guard = 0;
        while (n->host && enet_host_service(n->host, &ev, wait_ms) > 0) {
            handle(n, ev);
            // The wait applies to the first event only; after that, whatever is already there is
            // taken without waiting. The guard returns control to the caller if events keep
            // coming.
            wait_ms = 0;
            if (++guard > 4096) break;
        }
    }
    read_answers(n);
    if (n->opt.report_silence && n->in_session && !n->is_host && n->server_peer) {
        uint32_t quiet = enet_time_get() - n->server_peer->lastReceiveTime;
        uint32_t secs = quiet / 1000;
        // At 2500 ms of silence secs is 2 and is reported; at 2900 ms it is still 2 and nothing
        // follows; at 3000 ms it is 3 and is reported again. Hearing from the host within the last
        // second starts the count over.
        if (secs < 1) n->silent_reported = 0;
        else if (secs >= 2 && secs > n->silent_reported) {
            n->silent_reported = secs;
            PsItem it;
            it.kind = PsItemKind::Silent;
            it.seconds = secs;
            push(n, std::move(it));
        }
    }
}

// Destroying the ENet host frees its peers too, so no ENetPeer pointer may be used afterwards.
// leave clears those the node holds right after this.
void drop_host(PsNode* n) {
    if (!n->host) return;
    auto& reg = hosts_registry();
    reg.erase(std::remove_if(reg.begin(), reg.end(), [&](auto& e) { return e.first == n->host; }), reg.end());
    enet_host_destroy(n->host);
    n->host = nullptr;
}

// Ends every connection gracefully, waiting a little for the goodbyes.
void leave(PsNode* n) {
    if (n->host) {
        if (n->is_host) {
            for (PsPeer& p : n->peers) enet_peer_disconnect(p.peer, 0);
        } else if (n->server_peer) {
            enet_peer_disconnect(n->server_peer, 0);
        }
        uint32_t start = enet_time_get();
        ENetEvent ev;
        size_t open = n->is_host ? n->peers.size() : (n->server_peer ? 1 : 0);
        // Waits until each connection has confirmed or 300 ms have passed, whichever is first.
        // Events go past handle here, so nothing is queued, and packets still arriving are
        // destroyed unread.
        while (open > 0 && enet_time_get() - start < LEAVE_WAIT_MS) {
            int got = enet_host_service(n->host, &ev, 10);
            if (got < 0) break;
            if (got > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT) open--;
            if (got > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
        drop_host(n);
    }
    n->peers.clear();
    n->server_peer = nullptr;
    n->in_session = false;
    n->is_host = false;
    n->players.clear();
    n->server_player = 0;
    n->inbox.clear();
    n->join = JoinState::Idle;
    n->password.clear();
    n->silent_reported = 0;
    n->server_left_reported = false;
}

}  // namespace

// ---------------------------------------------------------------------------

PsNode* ps_Create(const PsOptions& options) {
    if (!enet_ready()) return nullptr;
    PsNode* n = new PsNode;
    n->opt = options;
    n->port = options.default_port;
    return n;
}

void ps_Destroy(PsNode* n) {
    if (!n) return;
    leave(n);
    ps_EnumStop(n);
    delete n;
}

// Takes a numeric host, a port after a colon, both or neither; ":2300" means any host at port
// 2300, and empty text any host at the default port. Nothing in the node changes when it returns
// false. The address takes effect at the next query, host or join, not on an open connection.
bool ps_SetAddress(PsNode* n, const char* text) {
    std::string s = bounded(text, 255);
    uint16_t port = n->opt.default_port;
    size_t colon = s.rfind(':');
    if (colon != std::string::npos) {
        std::string digits = s.substr(colon + 1);
        // Five digits at most keep the number within what stoul can return without throwing. 99999
        // gets through here and is refused by the range test below.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        unsigned long v = std::stoul(digits);
        if (v == 0 || v > 65535) return false;
        port = (uint16_t)v;
        s.resize(colon);
    }
    ENetAddress a{};
    if (s.empty()) a.host = ENET_HOST_ANY;
    else if (enet_address_set_host_ip(&a, s.c_str()) != 0) return false;
    n->bind_host = a.host;
    n->port = port;
    return true;
}

void ps_Poll(PsNode* n) { poll(n, 0); }

// Meant to be called again and again while looking for sessions. The socket is opened at the first
// call, and the query is repeated once a second, while the calls in between just collect answers.
void ps_EnumQuery(PsNode* n, const uint8_t application[16]) {
    if (n->enum_sock == ENET_SOCKET_NULL) {
        n->enum_sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (n->enum_sock == ENET_SOCKET_NULL) return;
        enet_socket_set_option(n->enum_sock, ENET_SOCKOPT_NONBLOCK, 1);
        enet_socket_set_option(n->enum_sock, ENET_SOCKOPT_BROADCAST, 1);
        ENetAddress any{};
        any.host = ENET_HOST_ANY;
        any.port = 0;
        enet_socket_bind(n->enum_sock, &any);
    }
    uint32_t now = enet_time_get();
    // A different application starts over: a new query id makes answers to the old query unusable,
    // and the old results are dropped.
    bool fresh = !n->enumerating || std::memcmp(application, n->query_app, 16) != 0;
    if (fresh) {
        n->enumerating = true;
        std::memcpy(n->query_app, application, 16);
        plat_RandomBytes(&n->query_id, sizeof n->query_id);
        n->seen.clear();
    }
    if (fresh || now - n->last_query_ms >= ENUM_RESEND_MS) {
        n->last_query_ms = now;
        Writer w;
        w.u32(n->opt.magic);
        w.u8(Q_QUERY);
        w.bytes(n->query_app, 16);
        w.u32(n->query_id);
        ENetAddress to{};
        // Without a set address the query is broadcast to the local network, which is why the
        // socket needs the broadcast option.
        to.host = n->bind_host == ENET_HOST_ANY ? ENET_HOST_BROADCAST : n->bind_host;
        to.port = n->port;
        ENetBuffer b{w.b.data(), w.b.size()};
        enet_socket_send(n->enum_sock, &to, &b, 1);
    }
    poll(n, 0);
    n->seen.erase(std::remove_if(n->seen.begin(), n->seen.end(), [&](const PsSeen& s) { return now - s.seen_ms > ENUM_FORGET_MS; }),
                  n->seen.end());
}

// Closes the socket but keeps the sessions found, so they can still be listed and joined.
void ps_EnumStop(PsNode* n) {
    n->enumerating = false;
    if (n->enum_sock != ENET_SOCKET_NULL) enet_socket_destroy(n->enum_sock);
    n->enum_sock = ENET_SOCKET_NULL;
}

// The list is built anew at each call, so the reference shows the new contents after the next call
// on the same node.
const std::vector<PsSessionInfo>& ps_EnumSessions(PsNode* n) {
    n->listed.clear();
    for (const PsSeen& s : n->seen) n->listed.push_back(s.info);
    return n->listed;
}

// Opens the port and starts the session; the node must have no ENet host yet, so leave an earlier
// session first. The port is opened before anything is stored, so a failure leaves the node as it
// was.
PsResult ps_Host(PsNode* n, const PsSessionInfo& info, const char* password) {
    if (n->host) return PsResult::Error;
    ENetAddress a{};
    a.host = n->bind_host;
    a.port = n->port;
    ENetHost* h = enet_host_create(&a, MAX_PEERS, 2, 0, 0);
    if (!h) return PsResult::Error;
    // The extra 64 bytes leave room for the 9-byte header (kind, from, to) in front of a message
    // of full size.
    h->maximumPacketSize = PS_MESSAGE_MAX + 64;
    h->intercept = intercept;
    n->host = h;
    hosts_registry().emplace_back(h, n);
    n->is_host = true;
    n->in_session = true;
    n->session = info;
    n->session.name = info.name.substr(0, PS_NAME_MAX);
    n->password = bounded(password, PS_PASSWORD_MAX);
    n->session.password_required = !n->password.empty();
    // Each session gets a new random instance whatever the caller passed in, so a client holding
    // an old listing is told that the session is gone.
    plat_RandomBytes(n->session.instance, 16);
    n->players.clear();
    n->server_player = 0;
    return PsResult::Ok;
}

// Does one step without blocking and is called again while it returns Pending. The instance and
// password are taken at the call that starts the attempt; while one is running, later values are
// not looked at.
PsResult ps_Join(PsNode* n, const uint8_t instance[16], const char* password) {
    if (n->is_host) return PsResult::Error;
    if (n->join == JoinState::Joined) return std::memcmp(instance, n->join_instance, 16) == 0 ? PsResult::Ok : PsResult::Error;
    if (n->join == JoinState::Idle || n->join == JoinState::Failed) {
        leave(n);
        ENetAddress to{};
        to.host = n->bind_host;
        to.port = n->port;
        // The address that answered the enumeration is preferred to the configured one. With
        // neither there is nobody to connect to, and the result is NoSession.
        for (const PsSeen& s : n->seen)
            if (std::memcmp(s.info.instance, instance, 16) == 0) to = s.from;
        if (to.host == ENET_HOST_ANY) return PsResult::NoSession;
        n->host = enet_host_create(nullptr, 1, 2, 0, 0);
        if (!n->host) return PsResult::Error;
        n->host->maximumPacketSize = PS_MESSAGE_MAX + 64;
        n->server_peer = enet_host_connect(n->host, &to, 2, n->opt.magic);
        if (!n->server_peer) {
            drop_host(n);
            return PsResult::Error;
        }
        std::memcpy(n->join_instance, instance, 16);
        n->join_password = bounded(password, PS_PASSWORD_MAX);
        // Must come after leave, which sets the state back to Idle.
        n->join = JoinState::Connecting;
        n->join_started = enet_time_get();
    }
    poll(n, 0);
    if (n->join == JoinState::Joined) {
        n->join_password.clear();
        return PsResult::Ok;
    }
    if (n->join == JoinState::Failed) {
        // Read the result before leave tears the attempt down, then report it once; the next call
        // starts a new attempt.
        PsResult r = n->join_result;
        leave(n);
        return r;
    }
    if (enet_time_get() - n->join_started > PS_WAIT_MS) {
        leave(n);
        return PsResult::NoSession;
    }
    return PsResult::Pending;
}

// Does nothing once joined, so a late cancel cannot end a running session.
void ps_CancelJoin(PsNode* n) {
    if (n->join == JoinState::Connecting || n->join == JoinState::Waiting) leave(n);
}

void ps_Leave(PsNode* n) { leave(n); }
bool ps_InSession(const PsNode* n) { return n->in_session; }
bool ps_IsHost(const PsNode* n) { return n->is_host; }

// On the host the player exists at once. On a client this blocks, polling until the host answers,
// the session is lost or PS_WAIT_MS passes; other traffic received meanwhile goes to the inbox as
// usual. *id is set only on success.
PsResult ps_CreatePlayer(PsNode* n, const char* name, const void* data, uint32_t size, bool server, uint32_t* id) {
    if (!n->in_session) return PsResult::NotInSession;
    if (size > PS_PLAYER_DATA_MAX || (size && !data)) return PsResult::TooBig;
    PsPlayer p;
    p.name = bounded(name, PS_NAME_MAX);
    if (size) p.data.assign((const uint8_t*)data, (const uint8_t*)data + size);
    p.local = true;
    if (n->is_host) {
        // A session has one server player at a time, and only the host can create it.
        if (server && n->server_player) return PsResult::Error;
        if (is_full(n, 1)) return PsResult::Full;
        p.id = n->next_id++;
        p.server = server;
        n->players.push_back(p);
        if (server) {
            n->server_player = p.id;
            // Clients that join later get the same packet from host_receive. The flush sends it
            // now instead of at the next poll.
            Writer w;
            w.u8(K_SERVER_PLAYER);
            write_player(w, p);
            for (PsPeer& peer : n->peers)
                if (peer.joined) send_packet(peer.peer, w, true);
            enet_host_flush(n->host);
        }
        *id = p.id;
        return PsResult::Ok;
    }
    if (server) return PsResult::InvalidPlayer;
    Writer w;
    w.u8(K_CREATE);
    w.u32(++n->create_seq);
    w.name(p.name);
    w.blob(p.data);
    // Both are set before the request goes out, because the answer is handled inside the poll
    // below and completes create_pending.
    n->create_done = false;
    n->create_pending = p;
    send_packet(n->server_peer, w, true);
    enet_host_flush(n->host);
    uint32_t start = enet_time_get();
    while (n->in_session && !n->create_done && enet_time_get() - start < PS_WAIT_MS) poll(n, 10);
    if (!n->create_done) return PsResult::Error;
    if (n->create_id == 0) return n->create_code == CREATE_FULL ? PsResult::Full : PsResult::Error;
    *id = n->create_id;
    return PsResult::Ok;
}

// Works on local players only. After the session is lost it just removes the entry, which is how
// players kept by lose_host are cleared away.
PsResult ps_DestroyPlayer(PsNode* n, uint32_t id) {
    PsPlayer* p = find_player(n, id);
    if (!p || !p->local) return PsResult::InvalidPlayer;
    remove_player(n, id);
    if (!n->in_session) return PsResult::Ok;
    Writer w;
    if (n->is_host) {
        w.u8(K_PLAYER_GONE);
        w.u32(id);
        // Clients know the server player but none of the host's other players, so the packet is
        // sent for that one alone.
        if (id == n->server_player) {
            n->server_player = 0;
            for (PsPeer& peer : n->peers)
                if (peer.joined) send_packet(peer.peer, w, true);
        }
    } else {
        w.u8(K_DESTROY);
        w.u32(id);
        send_packet(n->server_peer, w, true);
    }
    if (n->host) enet_host_flush(n->host);
    return PsResult::Ok;
}

bool ps_IsLocalPlayer(const PsNode* n, uint32_t id) {
    for (const PsPlayer& p : n->players)
        if (p.id == id) return p.local;
    return false;
}

uint32_t ps_FirstLocalPlayer(const PsNode* n) {
    for (const PsPlayer& p : n->players)
        if (p.local) return p.id;
    return 0;
}

uint32_t ps_ServerPlayer(const PsNode* n) { return n->in_session ? n->server_player : 0; }

// The pointers lead into the player list and hold only until it changes, which any call that polls
// may cause. Null for name or data skips that part.
bool ps_GetPlayer(const PsNode* n, uint32_t id, const std::string** name, const std::vector<uint8_t>** data) {
    for (const PsPlayer& p : n->players)
        if (p.id == id) {
            if (name) *name = &p.name;
            if (data) *data = &p.data;
            return true;
        }
    return false;
}

// Changes the name held on this node; nothing is sent to the other side.
bool ps_SetPlayerName(PsNode* n, uint32_t id, const char* name) {
    PsPlayer* p = find_player(n, id);
    if (!p || !p->local) return false;
    p->name = bounded(name, PS_NAME_MAX);
    return true;
}

// Gives this node's own socket address for a local player, the client's address for a client's
// player on the host, and the host's address for a remote player on a client.
bool ps_PlayerAddress(const PsNode* n, uint32_t id, std::string* out) {
    for (const PsPlayer& p : n->players)
        if (p.id == id) {
            ENetAddress a{};
            if (p.local && n->host) enet_socket_get_address(n->host->socket, &a);
            else if (p.owner) a = p.owner->address;
            else if (n->server_peer) a = n->server_peer->address;
            char ip[64] = "";
            enet_address_get_host_ip(&a, ip, sizeof ip);
            *out = std::string(ip) + ":" + std::to_string(a.port);
            return true;
        }
    return false;
}

// A target of 0 means everyone but the sender. Local players get their copy straight into the
// inbox, one item each, and remote ones are reached through their connection. A client's message
// to 0 goes to the host and is not passed on to other clients.
PsResult ps_Send(PsNode* n, uint32_t from, uint32_t to, const void* data, uint32_t size, bool guaranteed) {
    if (!n->in_session) return PsResult::NotInSession;
    if (size > PS_MESSAGE_MAX) return PsResult::TooBig;
    if (size && !data) return PsResult::Error;
    if (!ps_IsLocalPlayer(n, from)) return PsResult::InvalidPlayer;
    std::vector<ENetPeer*> targets;
    std::vector<uint32_t> locals;
    if (to == 0) {
        for (const PsPlayer& p : n->players)
            if (p.id != from && p.local) locals.push_back(p.id);
        if (n->is_host) {
            // One packet per connection, however many players it has. A joined connection without
            // players has nobody to receive it and is passed over.
            for (PsPeer& peer : n->peers)
                if (peer.joined && peer.players) targets.push_back(peer.peer);
        } else {
            targets.push_back(n->server_peer);
        }
    } else {
        PsPlayer* t = find_player(n, to);
        if (!t) return PsResult::InvalidPlayer;
        if (t->local) locals.push_back(to);
        else targets.push_back(n->is_host ? t->owner : n->server_peer);
    }
    // All connections are tested before anything is queued, so Busy means that nobody got the
    // message and the caller can send it again. With 262000 bytes waiting, 200 more exceed 262144;
    // one poll gives acknowledgements a chance to make room before Busy is returned.
    for (ENetPeer* peer : targets) {
        if (queued_bytes(peer) + size > BUSY_BYTES) {
            poll(n, 0);
            if (n->in_session && queued_bytes(peer) + size > BUSY_BYTES) return PsResult::Busy;
        }
    }
    // The poll above may have noticed that the host is gone. A single client lost meanwhile is
    // harmless: ENet keeps its peer entry, the send fails and send_packet frees the packet.
    if (!n->in_session) return PsResult::NotInSession;
    for (uint32_t l : locals) {
        PsItem it;
        it.from = from;
        it.to = l;
        if (size) it.data.assign((const uint8_t*)data, (const uint8_t*)data + size);
        push(n, std::move(it));
    }
    if (!targets.empty()) {
        Writer w;
        w.b.reserve(9 + size);
        w.u8(K_DATA);
        w.u32(from);
        w.u32(to);
        w.bytes(data, size);
        for (ENetPeer* peer : targets) send_packet(peer, w, guaranteed);
        enet_host_flush(n->host);
    }
    return PsResult::Ok;
}

// Takes the oldest item that fits. 0 as to accepts items for anyone, and an item addressed to 0
// goes to whichever player asks first, after which it is gone.
bool ps_Next(PsNode* n, uint32_t to, PsItem* out) {
    poll(n, 0);
    for (auto it = n->inbox.begin(); it != n->inbox.end(); ++it) {
        if (to == 0 || it->to == 0 || it->to == to) {
            *out = std::move(*it);
            n->inbox.erase(it);
            return true;
        }
    }
    return false;
}

// Counts by the same rule as ps_Next, so an item addressed to 0 is counted for each player that
// asks.
uint32_t ps_Pending(PsNode* n, uint32_t to) {
    poll(n, 0);
    uint32_t c = 0;
    for (const PsItem& it : n->inbox)
        if (to == 0 || it.to == 0 || it.to == to) c++;
    return c;
}

// Binding to port 0 makes the system choose a free one, which is then read back. The socket is
// closed again so that the caller can bind the port, and nothing holds it in between. Returns 0 on
// failure.
uint16_t plat_PickFreePort() {
    if (!enet_ready()) return 0;
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) return 0;
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = 0;
    uint16_t port = 0;
    if (enet_socket_bind(s, &a) == 0 && enet_socket_get_address(s, &a) == 0) port = a.port;
    enet_socket_destroy(s);
    return port;
}

// Sends bytes as they are, outside any session. The temporary node serves only to parse the
// address, which must name a host, since there is no broadcast here. True means the whole datagram
// was handed to the system, not that it arrived.
bool ps_SendRawDatagram(const char* address, const void* data, size_t size) {
    if (!enet_ready()) return false;
    PsNode probe;
    if (!ps_SetAddress(&probe, address) || probe.bind_host == ENET_HOST_ANY) return false;
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) return false;
    ENetAddress to{};
    to.host = probe.bind_host;
    to.port = probe.port;
    ENetBuffer b{const_cast<void*>(data), size};
    bool ok = enet_socket_send(s, &to, &b, 1) == (int)size;
    enet_socket_destroy(s);
    return ok;
}

// Sends bytes without adding a kind byte, reliably. On a host they go to all connected peers,
// including those that have not joined yet.
PsResult ps_SendRawPacket(PsNode* n, const void* data, size_t size) {
    if (!n->host) return PsResult::NotInSession;
    ENetPacket* pk = enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE);
    if (!pk) return PsResult::Error;
    // The broadcast takes over the packet even when there is no one to send it to, so only the
    // client's branch destroys it on failure.
    if (n->is_host) enet_host_broadcast(n->host, CH_GUARANTEED, pk);
    else if (!n->server_peer || enet_peer_send(n->server_peer, CH_GUARANTEED, pk) != 0) {
        enet_packet_destroy(pk);
        return PsResult::NotInSession;
    }
    enet_host_flush(n->host);
    return PsResult::Ok;
}
