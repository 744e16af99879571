// The DirectPlay-like play service over the session engine.
#include "plat_dplay.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plat_session.h"
#include "platform.h"

// Our own identifiers for the providers and address elements.
const DPGUID DPSPGUID_TCPIP = {{0x47, 0x59, 0x53, 0x50, 0x01, 0, 0, 0, 0x74, 0x63, 0x70, 0x69, 0x70, 0, 0, 0}};
// This provider and the modem and serial ones are identifiers only: dp_create and
// initialize_connection accept just the TCP/IP provider and answer DPERR_UNAVAILABLE to the rest.
const DPGUID DPSPGUID_IPX = {{0x47, 0x59, 0x53, 0x50, 0x02, 0, 0, 0, 0x69, 0x70, 0x78, 0, 0, 0, 0, 0}};
const DPGUID DPSPGUID_MODEM = {{0x47, 0x59, 0x53, 0x50, 0x03, 0, 0, 0, 0x6d, 0x6f, 0x64, 0x65, 0x6d, 0, 0, 0}};
const DPGUID DPSPGUID_SERIAL = {{0x47, 0x59, 0x53, 0x50, 0x04, 0, 0, 0, 0x73, 0x65, 0x72, 0x69, 0x61, 0x6c, 0, 0}};
const DPGUID DPAID_ServiceProvider = {{0x47, 0x59, 0x41, 0x44, 0x01, 0, 0, 0, 0x73, 0x70, 0, 0, 0, 0, 0, 0}};
const DPGUID DPAID_INet = {{0x47, 0x59, 0x41, 0x44, 0x02, 0, 0, 0, 0x69, 0x6e, 0x65, 0x74, 0, 0, 0, 0}};
// The modem, phone and COM port elements may appear in an address, but address_part passes over
// them.
const DPGUID DPAID_Modem = {{0x47, 0x59, 0x41, 0x44, 0x03, 0, 0, 0, 0x6d, 0x6f, 0x64, 0x65, 0x6d, 0, 0, 0}};
const DPGUID DPAID_Phone = {{0x47, 0x59, 0x41, 0x44, 0x04, 0, 0, 0, 0x70, 0x68, 0x6f, 0x6e, 0x65, 0, 0, 0}};
const DPGUID DPAID_ComPort = {{0x47, 0x59, 0x41, 0x44, 0x05, 0, 0, 0, 0x63, 0x6f, 0x6d, 0, 0, 0, 0, 0}};

// Carries nothing but its reference count. The address functions use it only for a null check,
// which is why a temporary on the stack serves as well.
struct DPlayLobby {
    int refs = 1;
};

// One play object, starting with one reference. Without a node the session, player and message
// calls return DPERR_UNINITIALIZED, except close_session, which reports DPERR_NOCONNECTION.
struct DPlay {
    int refs = 1;
    PsNode* node = nullptr;  // once a TCP/IP connection is initialised
    // The session descriptions point into these strings, so the names stay valid until the next
    // enumeration or the last release.
    std::vector<std::string> enum_names;  // names handed to the last enumeration's callback
};

namespace {

constexpr uint32_t DPLAY_MAGIC = 0x31504447;  // "GDP1"
constexpr uint32_t ADDRESS_MAX = 1024;
constexpr uint32_t INET_MAX = 255;

bool same(const DPGUID& a, const DPGUID& b) { return std::memcmp(a.b, b.b, 16) == 0; }

// Written byte by byte, low byte first, so neither the alignment of p nor the byte order of the
// machine matters.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// A compound address: u32 total size, then elements {type[16], u32 size, data}.
HRESULT create_address(DPlayLobby* lobby, const DPCOMPOUNDADDRESSELEMENT* el, uint32_t count, void* buffer, uint32_t* size) {
    // A count of 0 is valid and gives an address of just the four size bytes.
    if (!lobby || !size || (count && !el)) return DPERR_INVALIDPARAMS;
    // Summed in 64 bits so that an element size near 4 GB cannot wrap to a small total. A 16-byte
    // provider and a 10-byte string need 4 + 36 + 30 = 70.
    uint64_t need = 4;
    for (uint32_t i = 0; i < count; i++) {
        if (el[i].dwDataSize && !el[i].lpData) return DPERR_INVALIDPARAMS;
        need += 20 + (uint64_t)el[i].dwDataSize;
    }
    if (need > ADDRESS_MAX) return DPERR_INVALIDPARAMS;
    // A null buffer is the way to ask for the size: the caller gets it in *size and calls again
    // with enough room.
    if (!buffer || *size < need) {
        *size = (uint32_t)need;
        return DPERR_BUFFERTOOSMALL;
    }
    uint8_t* p = (uint8_t*)buffer;
    put32(p, (uint32_t)need);
    p += 4;
    for (uint32_t i = 0; i < count; i++) {
        std::memcpy(p, el[i].guidDataType.b, 16);
        put32(p + 16, el[i].dwDataSize);
        if (el[i].dwDataSize) std::memcpy(p + 20, el[i].lpData, el[i].dwDataSize);
        p += 20 + el[i].dwDataSize;
    }
    *size = (uint32_t)need;
    return DP_OK;
}

HRESULT enum_address(DPlayLobby* lobby, DPEnumAddressCallback cb, const void* address, uint32_t size, void* context) {
    if (!lobby || !cb || !address || size < 4) return DPERR_INVALIDPARAMS;
    const uint8_t* p = (const uint8_t*)address;
    uint32_t total = get32(p);
    // The size stored in the address may be smaller than the buffer but not larger; from here on
    // total bounds each read.
    if (total < 4 || total > size) return DPERR_INVALIDPARAMS;
    uint32_t at = 4;
    while (at < total) {
        // An element header is 16 bytes of type and 4 of size; it must fit before either is read.
        if (total - at < 20) return DPERR_INVALIDPARAMS;
        DPGUID type;
        std::memcpy(type.b, p + at, 16);
        uint32_t n = get32(p + at + 16);
        // Compared by subtraction, because at + 20 + n could wrap for a huge n. The check above
        // keeps the right side from going below 0.
        if (n > total - at - 20) return DPERR_INVALIDPARAMS;
        // A callback that returns 0 ends the walk, and that still counts as success. Elements
        // ahead of a malformed one have been delivered by the time the error is returned.
        if (!cb(&type, n, p + at + 20, context)) break;
        at += 20 + n;
    }
    return DP_OK;
}

HRESULT lobby_create(DPlayLobby** out) {
    if (!out) return DPERR_INVALIDPARAMS;
    *out = new DPlayLobby;
    return DP_OK;
}
HRESULT lobby_query(DPlayLobby* lobby, DPlayLobby** out) {
    if (!lobby || !out) return DPERR_INVALIDPARAMS;
    // The caller gets the same object with one more reference, and each reference needs its own
    // lobby_release.
    lobby->refs++;
    *out = lobby;
    return DP_OK;
}
void lobby_release(DPlayLobby* lobby) {
    if (lobby && --lobby->refs == 0) delete lobby;
}

HRESULT co_create(DPlay** out) {
    if (!out) return DPERR_INVALIDPARAMS;
    *out = new DPlay;
    return DP_OK;
}
HRESULT dp_create(const DPGUID* provider, DPlay** out) {
    if (!provider || !out) return DPERR_INVALIDPARAMS;
    *out = nullptr;
    // *out is already null here, so a refused provider leaves no stale pointer with the caller.
    if (!same(*provider, DPSPGUID_TCPIP)) return DPERR_UNAVAILABLE;
    *out = new DPlay;
    return DP_OK;
}
HRESULT query3(DPlay* play, DPlay** out) {
    if (!play || !out) return DPERR_INVALIDPARAMS;
    play->refs++;
    *out = play;
    return DP_OK;
}
void release(DPlay* play) {
    // Only the last reference goes further; it takes the node and the enumerated names with it.
    if (!play || --play->refs > 0) return;
    ps_Destroy(play->node);
    delete play;
}

// What address_part gathers during one walk. The bad flag carries a malformed element back, since
// the callback's return value can only stop the walk, not report an error. If a type occurs twice,
// the later element wins.
struct AddressParts {
    bool have_sp = false;
    DPGUID sp{};
    bool have_inet = false;
    bool bad = false;
    std::string inet;
};

int address_part(const DPGUID* type, uint32_t size, const void* data, void* context) {
    AddressParts* a = (AddressParts*)context;
    if (same(*type, DPAID_ServiceProvider)) {
        if (size != 16) a->bad = true;
        else {
            std::memcpy(a->sp.b, data, 16);
            a->have_sp = true;
        }
    } else if (same(*type, DPAID_INet)) {
        const char* s = (const char*)data;
        // The terminator must lie within the element: "host" with size 5 gives n = 4 and passes,
        // with size 4 it gives n == size and is refused. An empty element is refused the same way.
        size_t n = strnlen(s, size);
        if (n == size || n > INET_MAX) a->bad = true;  // unterminated or too long
        else {
            a->inet.assign(s, n);
            a->have_inet = true;
        }
    }
    return 1;
}

HRESULT initialize_connection(DPlay* play, const void* address, uint32_t) {
    if (!play || !address) return DPERR_INVALIDPARAMS;
    if (play->node) return DPERR_ALREADYINITIALIZED;
    // The caller passes no length, so the address's own first four bytes serve as both its size
    // and its limit. The buffer must therefore really hold that many bytes.
    uint32_t total = get32((const uint8_t*)address);
    AddressParts parts;
    DPlayLobby lobby;
    if (total > ADDRESS_MAX || enum_address(&lobby, address_part, address, total, &parts) != DP_OK || parts.bad ||
        !parts.have_sp)
        return DPERR_INVALIDPARAMS;
    // A well-formed address of another provider is told apart from a malformed one by its error
    // code.
    if (!same(parts.sp, DPSPGUID_TCPIP)) return DPERR_UNAVAILABLE;
    PsOptions o;
    o.magic = DPLAY_MAGIC;
    o.default_port = PLAT_DPLAY_PORT;
    PsNode* node = ps_Create(o);
    if (!node) return DPERR_GENERIC;
    // An address without an INet element is accepted and hands over an empty string here. The node
    // is attached to play only after this succeeds, so a failed call leaves play uninitialised and
    // can be repeated.
    if (!ps_SetAddress(node, parts.inet.c_str())) {
        ps_Destroy(node);
        return DPERR_INVALIDPARAMS;
    }
    play->node = node;
    return DP_OK;
}

void fill_desc(DPSESSIONDESC2* d, const PsSessionInfo& s, const char* name) {
    std::memset(d, 0, sizeof *d);
    d->dwSize = DPSESSIONDESC2_SIZE;
    // The password bit is taken from password_required alone, whatever the session's own flags
    // say.
    d->dwFlags = s.flags & ~DPSESSION_PASSWORDREQUIRED;
    if (s.password_required) d->dwFlags |= DPSESSION_PASSWORDREQUIRED;
    std::memcpy(d->guidInstance.b, s.instance, 16);
    std::memcpy(d->guidApplication.b, s.application, 16);
    d->dwMaxPlayers = s.max_players;
    d->dwCurrentPlayers = s.current_players;
    // The pointer is borrowed: name must outlive the use of the description.
    d->lpszSessionNameA = name;
    d->dwUser1 = s.user[0];
    d->dwUser2 = s.user[1];
    d->dwUser3 = s.user[2];
    d->dwUser4 = s.user[3];
}

HRESULT enum_sessions(DPlay* play, DPSESSIONDESC2* desc, uint32_t timeout, DPEnumSessionsCallback cb, void* context,
                      uint32_t flags) {
    if (!play) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    // Handled before desc and cb are checked, so a caller that only stops the enumeration may pass
    // null for both.
    if (flags & DPENUMSESSIONS_STOPASYNC) {
        ps_EnumStop(play->node);
        return DP_OK;
    }
    if (!desc || desc->dwSize != DPSESSIONDESC2_SIZE || !cb) return DPERR_INVALIDPARAMS;
    // An asynchronous call makes this one query and goes straight on to report the sessions known
    // by now.
    ps_EnumQuery(play->node, desc->guidApplication.b);
    if (!(flags & DPENUMSESSIONS_ASYNC)) {
        // A waiting enumeration collects answers for the whole time-out.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout ? timeout : 1000);
        // A time-out of 0 waits 1000 ms. The query is repeated about every 10 ms until then, even
        // if sessions have already been found.
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ps_EnumQuery(play->node, desc->guidApplication.b);
        }
    }
    const std::vector<PsSessionInfo>& found = ps_EnumSessions(play->node);
    play->enum_names.clear();
    // All names are stored before the first callback: adding one later could reallocate the vector
    // and leave an earlier c_str() dangling.
    for (const PsSessionInfo& s : found) play->enum_names.push_back(s.name);
    for (size_t i = 0; i < found.size(); i++) {
        const PsSessionInfo& s = found[i];
        // A max_players of 0 means no limit, so such a session is never taken for full; one with 4
        // of 4 players is skipped.
        if ((flags & DPENUMSESSIONS_AVAILABLE) && s.max_players && s.current_players >= s.max_players) continue;
        if (!(flags & DPENUMSESSIONS_PASSWORDREQUIRED) && s.password_required) continue;
        DPSESSIONDESC2 d;
        fill_desc(&d, s, play->enum_names[i].c_str());
        // Each callback gets its own copy of the time-out, and changes to it are ignored.
        uint32_t t = timeout;
        // A callback that returns 0 ends the enumeration at once, without the closing timed-out
        // call.
        if (!cb(&d, &t, 0, context)) return DP_OK;
    }
    uint32_t t = timeout;
    // The null description marks the end of the list. The return value is not looked at, so the
    // callback cannot ask for another round.
    cb(nullptr, &t, DPESC_TIMEDOUT, context);
    return DP_OK;
}

// Turns engine results into the service's codes. Results without a case of their own become
// DPERR_GENERIC.
HRESULT map(PsResult r) {
    switch (r) {
    case PsResult::Ok: return DP_OK;
    case PsResult::Pending: return DPERR_CONNECTING;
    case PsResult::WrongPassword: return DPERR_INVALIDPASSWORD;
    case PsResult::Full: return DPERR_NONEWPLAYERS;
    case PsResult::NoSession: return DPERR_NOSESSIONS;
    case PsResult::Busy: return DPERR_BUSY;
    case PsResult::TooBig: return DPERR_SENDTOOBIG;
    case PsResult::InvalidPlayer: return DPERR_INVALIDPLAYER;
    case PsResult::NotInSession: return DPERR_NOCONNECTION;
    default: return DPERR_GENERIC;
    }
}

HRESULT open(DPlay* play, DPSESSIONDESC2* desc, uint32_t flags) {
    if (!play || !desc || desc->dwSize != DPSESSIONDESC2_SIZE) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    // Creating wins if both the create and the join flag are set.
    if (flags & DPOPEN_CREATE) {
        if (ps_InSession(play->node)) return DPERR_ALREADYINITIALIZED;
        PsSessionInfo s;
        std::memcpy(s.application, desc->guidApplication.b, 16);
        s.flags = desc->dwFlags & ~DPSESSION_PASSWORDREQUIRED;
        s.max_players = desc->dwMaxPlayers;
        s.user[0] = desc->dwUser1;
        s.user[1] = desc->dwUser2;
        s.user[2] = desc->dwUser3;
        s.user[3] = desc->dwUser4;
        // strnlen cuts a longer name at PS_NAME_MAX characters and never reads beyond that many.
        if (desc->lpszSessionNameA) s.name.assign(desc->lpszSessionNameA, strnlen(desc->lpszSessionNameA, PS_NAME_MAX));
        return map(ps_Host(play->node, s, desc->lpszPasswordA));
    }
    if (!(flags & DPOPEN_JOIN)) return DPERR_INVALIDPARAMS;
    // Joining takes repeated ps_Join calls with the same arguments. With DPOPEN_RETURNSTATUS the
    // caller does the repeating for as long as it gets DPERR_CONNECTING; otherwise this loop
    // blocks until the result is no longer Pending, with no time-out of its own.
    for (;;) {
        PsResult r = ps_Join(play->node, desc->guidInstance.b, desc->lpszPasswordA);
        if (r != PsResult::Pending || (flags & DPOPEN_RETURNSTATUS)) return map(r);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

HRESULT close_session(DPlay* play) {
    if (!play) return DPERR_INVALIDPARAMS;
    if (!play->node || !ps_InSession(play->node)) return DPERR_NOCONNECTION;
    // The node stays, so another session can be opened without a new initialize_connection.
    ps_Leave(play->node);
    return DP_OK;
}

HRESULT create_player(DPlay* play, DPID* id, DPNAME* name, void*, const void* data, uint32_t size, uint32_t flags) {
    if (!play || !id || (name && name->dwSize != DPNAME_SIZE)) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    const char* shortname = name ? name->lpszShortNameA : nullptr;
    PsResult r = ps_CreatePlayer(play->node, shortname, data, size, (flags & DPPLAYER_SERVERPLAYER) != 0, id);
    // A client may not make the server player.
    if (r == PsResult::InvalidPlayer) return DPERR_ACCESSDENIED;
    // These results mean something else here than in map, which would give DPERR_SENDTOOBIG and
    // DPERR_GENERIC, so they are picked out before it is called.
    if (r == PsResult::TooBig) return DPERR_INVALIDPARAMS;
    if (r == PsResult::Error) return DPERR_CANTCREATEPLAYER;
    return map(r);
}

HRESULT destroy_player(DPlay* play, DPID id) {
    if (!play) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    return map(ps_DestroyPlayer(play->node, id));
}

HRESULT message_count(DPlay* play, DPID id, uint32_t* count) {
    if (!play || !count) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    // An id of 0 names no particular player and skips the check.
    if (id && !ps_IsLocalPlayer(play->node, id)) return DPERR_INVALIDPLAYER;
    *count = ps_Pending(play->node, id);
    return DP_OK;
}

HRESULT receive(DPlay* play, DPID* from, DPID* to, uint32_t flags, void* buffer, uint32_t* size) {
    if (!play || !from || !to || !size) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    // *to is read only with DPRECEIVE_TOPLAYER; otherwise it is purely an output and may be
    // uninitialised. A want of 0 asks for no particular player.
    uint32_t want = (flags & DPRECEIVE_TOPLAYER) ? *to : 0;
    if (want && !ps_IsLocalPlayer(play->node, want)) return DPERR_INVALIDPLAYER;
    PsItem it;
    for (;;) {
        if (!ps_Next(play->node, want, &it)) return DPERR_NOMESSAGES;
        if (it.kind != PsItemKind::Silent) break;  // this service has no such message
    }
    *from = it.kind == PsItemKind::Data ? it.from : DPID_SYSMSG;
    *to = it.to ? it.to : (want ? want : ps_FirstLocalPlayer(play->node));
    uint64_t need = 0;
    const std::string* name = nullptr;
    switch (it.kind) {
    case PsItemKind::Data: need = it.data.size(); break;
    case PsItemKind::PlayerJoined:
        ps_GetPlayer(play->node, it.player, &name, nullptr);
        // The structure is followed by the player's data, then the name and its terminator: 8
        // bytes of data and a 3-letter name add 8 + 3 + 1 = 12. A null name is treated as an empty
        // one.
        need = sizeof(DPMSG_CREATEPLAYERORGROUP) + it.data.size() + (name ? name->size() : 0) + 1;
        break;
    case PsItemKind::SessionLost: need = sizeof(DPMSG_SESSIONLOST); break;
    // Remaining kinds are reported as a destroyed player. This default and the last else below
    // must cover the same kinds, or the size would not match what is written.
    default: need = sizeof(DPMSG_DESTROYPLAYERORGROUP); break;
    }
    // The item has already been taken from the node, so asking for the size with a null buffer
    // costs a message; callers should bring a buffer big enough from the start. *from and *to are
    // set even in this case.
    if (!buffer || *size < need) {
        *size = (uint32_t)need;
        return DPERR_BUFFERTOOSMALL;  // and the message is gone
    }
    uint8_t* out = (uint8_t*)buffer;
    *size = (uint32_t)need;
    if (it.kind == PsItemKind::Data) {
        if (need) std::memcpy(out, it.data.data(), need);
    } else if (it.kind == PsItemKind::PlayerJoined) {
        // Filled in locally and copied at the end, because the caller's buffer need not be aligned
        // for the structure.
        DPMSG_CREATEPLAYERORGROUP m{};
        m.dwType = DPSYS_CREATEPLAYERORGROUP;
        m.dwPlayerType = DPPLAYERTYPE_PLAYER;
        m.dpId = it.player;
        uint8_t* data = out + sizeof m;
        std::memcpy(data, it.data.data(), it.data.size());
        char* text = (char*)data + it.data.size();
        if (name) std::memcpy(text, name->data(), name->size());
        text[name ? name->size() : 0] = 0;
        // This pointer and the name's point into the caller's buffer, so the message cannot be
        // moved elsewhere by a plain byte copy.
        m.lpData = it.data.empty() ? nullptr : data;
        m.dwDataSize = (uint32_t)it.data.size();
        m.dpnName = DPNAME{DPNAME_SIZE, 0, text, nullptr};
        std::memcpy(out, &m, sizeof m);
    } else if (it.kind == PsItemKind::SessionLost) {
        DPMSG_SESSIONLOST m{DPSYS_SESSIONLOST};
        std::memcpy(out, &m, sizeof m);
    } else {
        DPMSG_DESTROYPLAYERORGROUP m{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, it.player};
        std::memcpy(out, &m, sizeof m);
    }
    return DP_OK;
}

HRESULT send(DPlay* play, DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) {
    if (!play) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    // Session, players and size are left to ps_Send to judge; having no session comes back through
    // map as DPERR_NOCONNECTION.
    return map(ps_Send(play->node, from, to, data, size, (flags & DPSEND_GUARANTEED) != 0));
}

HRESULT player_name(DPlay* play, DPID id, void* buffer, uint32_t* size) {
    if (!play || !size) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    const std::string* name = nullptr;
    if (!ps_GetPlayer(play->node, id, &name, nullptr)) return DPERR_INVALIDPLAYER;
    // The structure and its text share one buffer: a 5-letter name needs sizeof(DPNAME) + 6.
    // Unlike in receive, nothing is used up by a call with too small a buffer, so asking for the
    // size first works.
    uint32_t need = (uint32_t)(sizeof(DPNAME) + name->size() + 1);
    if (!buffer || *size < need) {
        *size = need;
        return DPERR_BUFFERTOOSMALL;
    }
    char* text = (char*)buffer + sizeof(DPNAME);
    std::memcpy(text, name->c_str(), name->size() + 1);
    DPNAME n{DPNAME_SIZE, 0, text, nullptr};
    std::memcpy(buffer, &n, sizeof n);
    *size = need;
    return DP_OK;
}

HRESULT set_player_name(DPlay* play, DPID id, DPNAME* name, uint32_t) {
    if (!play || !name || name->dwSize != DPNAME_SIZE) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    // Renames the local record only: the other processes keep the name they were given.
    return ps_SetPlayerName(play->node, id, name->lpszShortNameA) ? DP_OK : DPERR_INVALIDPLAYER;
}

HRESULT player_address(DPlay* play, DPID id, void* buffer, uint32_t* size) {
    if (!play || !size) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    std::string inet;
    if (!ps_PlayerAddress(play->node, id, &inet)) return DPERR_INVALIDPLAYER;
    // The string's size includes its terminator, which address_part insists on, so the result can
    // be fed back to initialize_connection. The elements only borrow inet; create_address copies
    // the bytes before it goes out of scope.
    DPCOMPOUNDADDRESSELEMENT el[2] = {{DPAID_ServiceProvider, 16, &DPSPGUID_TCPIP},
                                      {DPAID_INet, (uint32_t)inet.size() + 1, inet.c_str()}};
    DPlayLobby lobby;
    return create_address(&lobby, el, 2, buffer, size);
}

HRESULT player_flags(DPlay* play, DPID id, uint32_t* flags) {
    if (!play || !flags) return DPERR_INVALIDPARAMS;
    if (!play->node) return DPERR_UNINITIALIZED;
    // Called only to learn whether the player exists. A remote player that is not the server
    // player then gets flags of 0.
    if (!ps_GetPlayer(play->node, id, nullptr, nullptr)) return DPERR_INVALIDPLAYER;
    *flags = (ps_IsLocalPlayer(play->node, id) ? (uint32_t)DPPLAYER_LOCAL : 0u) |
             (ps_ServerPlayer(play->node) == id ? (uint32_t)DPPLAYER_SERVERPLAYER : 0u);
    return DP_OK;
}

// Nothing needs setting up, so it succeeds however often it is called.
HRESULT co_initialize() { return DP_OK; }

}  // namespace

// Filled by position, so the order must match the fields of DPlayApi. player_name and
// player_address have the same signature, and exchanging them would go unnoticed by the compiler.
const DPlayApi plat_DPlay = {
    co_initialize, lobby_create, lobby_query,     lobby_release,  create_address, enum_address,
    co_create,     dp_create,    query3,          release,        initialize_connection,
    enum_sessions, open,         close_session,   create_player,  destroy_player, message_count,
    receive,       send,         player_name,     set_player_name, player_address, player_flags,
    plat_TimeGetTime,
};
