// linkmux: sessions over TCP/IP for the game, as a library of 17 plain
// functions. One session engine per process; the host process holds the
// session, every message goes guaranteed, and events come as messages from
// sender 0 (a player joined or left, the server left, the server has been
// silent for some seconds). Every function runs on the caller's thread and
// calls the enumeration callback only from inside linkmux_EnumSessions.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/plat_linkmux.h"
#include "platform/plat_session.h"

// Puts a plain C interface over the session engine behind g_node: arguments are checked,
// fixed-size structures are turned into the engine's types, and its results into LINKMUX codes.
// linkmux_Init has to come first; until then calls that need the engine do nothing or answer
// LINKMUX_NOT_READY. A program then sets an address, lists and joins a session or hosts one,
// creates a player, and afterwards sends and fetches messages. linkmux_GetMessage is the one way
// in for both data and events. linkmux_Close drops the engine, after which linkmux_Init can start
// afresh.
#define LINKMUX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t LINKMUX_MAGIC = 0x314d4c47;  // "GLM1"

PsNode* g_node = nullptr;

// Low byte first whatever the machine's own order: put32 writes 0x01020304 as 04 03 02 01.
void put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Cuts the name to room - 1 bytes and ends it with a zero. room must be at least 1, since room - 1
// would wrap at 0.
void copy_name(char* out, size_t room, const std::string& s) {
    size_t n = s.size() < room - 1 ? s.size() : room - 1;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

// A field of a caller's description, read no further than the field.
std::string field(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }

}  // namespace

LINKMUX_EXPORT int32_t linkmux_Init() {
    // A second call keeps the running engine with its session and does not build another.
    if (g_node) return LINKMUX_OK;
    PsOptions o;
    o.magic = LINKMUX_MAGIC;
    o.default_port = PLAT_LINKMUX_PORT;
    // Asks the engine to report silence, which linkmux_GetMessage passes on as
    // LINKMUX_EVENT_SERVER_TIMEOUT.
    o.report_silence = true;
    g_node = ps_Create(o);
    return g_node ? LINKMUX_OK : LINKMUX_FAILED;
}

LINKMUX_EXPORT int32_t linkmux_InitTCPIP(const char* address) {
    if (!g_node) return LINKMUX_NOT_READY;
    return ps_SetAddress(g_node, address ? address : "") ? LINKMUX_OK : LINKMUX_FAILED;
}

// Asks for sessions of the caller's application and hands each one the engine lists to the
// callback. The descriptor is a local, so the callback must copy what it wants to keep.
LINKMUX_EXPORT int32_t linkmux_EnumSessions(LinkmuxSessionDesc* desc, uint32_t, LinkmuxEnumCallback callback, uint32_t,
                                            uint32_t) {
    if (!g_node) return LINKMUX_NOT_READY;
    if (!desc || !callback) return LINKMUX_FAILED;
    ps_EnumQuery(g_node, desc->application);
    for (const PsSessionInfo& s : ps_EnumSessions(g_node)) {
        LinkmuxSessionDesc d{};
        // Filled in because linkmux_JoinSession and linkmux_HostSession refuse any other size; a
        // copied entry can go to the join once its password is set.
        d.size = LINKMUX_DESC_SIZE;
        // The flags are built from the password mark alone; no other session flag is passed on.
        d.flags = s.password_required ? LINKMUX_PASSWORD_FLAG : 0;
        d.max_players = s.max_players;
        d.current_players = s.current_players;
        copy_name(d.name, sizeof d.name, s.name);
        std::memcpy(d.instance, s.instance, 16);
        std::memcpy(d.application, s.application, 16);
        std::memcpy(d.user, s.user, sizeof d.user);
        callback(&d);
    }
    return LINKMUX_OK;
}

LINKMUX_EXPORT int32_t linkmux_StopEnumSessions() {
    if (!g_node) return LINKMUX_NOT_READY;
    ps_EnumStop(g_node);
    return LINKMUX_OK;
}

LINKMUX_EXPORT int32_t linkmux_JoinSession(LinkmuxSessionDesc* desc) {
    if (!g_node) return LINKMUX_NOT_READY;
    // The size shows that the caller was built with the same structure layout, so it is checked
    // before the other fields are read.
    if (!desc || desc->size != LINKMUX_DESC_SIZE) return LINKMUX_FAILED;
    std::string password = field(desc->password, sizeof desc->password);
    // Only the instance and the password pick the session; the name in the descriptor plays no
    // part. Pending is not a failure: the join is still under way.
    switch (ps_Join(g_node, desc->instance, password.c_str())) {
    case PsResult::Ok: return LINKMUX_OK;
    case PsResult::Pending: return LINKMUX_PENDING;
    case PsResult::WrongPassword: return LINKMUX_BAD_PASSWORD;
    case PsResult::Full: return LINKMUX_FULL;
    case PsResult::NoSession: return LINKMUX_NO_SESSION;
    default: return LINKMUX_FAILED;
    }
}

// Takes the application, flags, player limit, user data, name and password from the descriptor.
// Its instance and current player count are not read.
LINKMUX_EXPORT int32_t linkmux_HostSession(LinkmuxSessionDesc* desc) {
    if (!g_node) return LINKMUX_NOT_READY;
    if (!desc || desc->size != LINKMUX_DESC_SIZE) return LINKMUX_FAILED;
    PsSessionInfo s;
    std::memcpy(s.application, desc->application, 16);
    s.flags = desc->flags;
    s.max_players = desc->max_players;
    std::memcpy(s.user, desc->user, sizeof s.user);
    s.name = field(desc->name, sizeof desc->name);
    std::string password = field(desc->password, sizeof desc->password);
    // Unlike the join, each refusal comes back as the same LINKMUX_FAILED.
    return ps_Host(g_node, s, password.c_str()) == PsResult::Ok ? LINKMUX_OK : LINKMUX_FAILED;
}

// Writes *id only on success. Any nonzero server value asks for the server player.
LINKMUX_EXPORT int32_t linkmux_CreatePlayer(uint32_t* id, LinkmuxPlayerInfo* info, uint32_t server) {
    if (!g_node) return LINKMUX_NOT_READY;
    if (!id || !info) return LINKMUX_FAILED;
    std::string name = field(info->name, sizeof info->name);
    uint32_t made = 0;
    PsResult r = ps_CreatePlayer(g_node, name.c_str(), info->data, info->data_size, server != 0, &made);
    if (r == PsResult::Full) return LINKMUX_FULL;
    if (r != PsResult::Ok) return LINKMUX_FAILED;
    *id = made;
    return LINKMUX_OK;
}

LINKMUX_EXPORT int32_t linkmux_GetServerId(uint32_t* id) {
    if (!g_node) return LINKMUX_NOT_READY;
    if (!id) return LINKMUX_FAILED;
    // Just after a join the host's word on its server player may still be
    // on its way: wait for it a little.
    ps_Poll(g_node);
    // At most 100 waits of 10 ms, so the caller can be held for about a second. Polling lets the
    // engine take in the host's word; the loop ends early when the player is known or the session
    // is gone.
    for (int i = 0; i < 100 && ps_InSession(g_node) && !ps_ServerPlayer(g_node); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ps_Poll(g_node);
    }
    uint32_t server = ps_ServerPlayer(g_node);
    if (!server) return LINKMUX_FAILED;
    *id = server;
    return LINKMUX_OK;
}

// On entry *size is the room in the buffer, on return the bytes written or, with LINKMUX_TOO_BIG,
// the bytes needed. Empty data is still LINKMUX_OK with size 0, so callers must go by the result
// and not by the size.
LINKMUX_EXPORT int32_t linkmux_GetMessage(void* buffer, uint32_t* size, uint32_t* sender) {
    if (!size) return LINKMUX_FAILED;
    // The room is saved before *size is zeroed, so that the early returns below leave no old size
    // behind.
    uint32_t room = *size;
    *size = 0;
    if (!g_node) return LINKMUX_NOT_READY;
    if (!buffer || !sender) return LINKMUX_FAILED;
    PsItem it;
    // Passes over SessionLost items without ending the call, so one that stands before a real
    // message does not look like an empty queue.
    do {
        if (!ps_Next(g_node, 0, &it)) return LINKMUX_NO_MESSAGE;
    } while (it.kind == PsItemKind::SessionLost);  // told as the server leaving
    if (it.kind == PsItemKind::Data) {
        if (it.data.size() > room) {
            *size = (uint32_t)it.data.size();
            return LINKMUX_TOO_BIG;  // and the message is gone
        }
        if (!it.data.empty()) std::memcpy(buffer, it.data.data(), it.data.size());
        *size = (uint32_t)it.data.size();
        *sender = it.from;
        return LINKMUX_OK;
    }
    uint16_t type = 0;
    uint32_t value = 0;
    switch (it.kind) {
    case PsItemKind::PlayerJoined: type = LINKMUX_EVENT_JOINED, value = it.player; break;
    case PsItemKind::PlayerLeft: type = LINKMUX_EVENT_LEFT, value = it.player; break;
    case PsItemKind::Silent: type = LINKMUX_EVENT_SERVER_TIMEOUT, value = it.seconds; break;
    case PsItemKind::ServerLeft: type = LINKMUX_EVENT_SERVER_LEFT; break;
    default: return LINKMUX_NO_MESSAGE;
    }
    // The item has already been taken from the engine, so an event that does not fit is lost, just
    // like data.
    if (room < LINKMUX_EVENT_SIZE) {
        *size = LINKMUX_EVENT_SIZE;
        return LINKMUX_TOO_BIG;
    }
    uint8_t* out = (uint8_t*)buffer;
    // Two bytes of type, two zero bytes, four bytes of value: player 5 leaves gives the type
    // followed by 00 00 05 00 00 00.
    put16(out, type);
    put16(out + 2, 0);
    put32(out + 4, value);
    *size = LINKMUX_EVENT_SIZE;
    *sender = 0;
    return LINKMUX_OK;
}

LINKMUX_EXPORT int32_t linkmux_GetPlayerName(uint32_t id, LinkmuxPlayerInfo* info) {
    if (!g_node) return LINKMUX_NOT_READY;
    if (!info) return LINKMUX_FAILED;
    const std::string* name = nullptr;
    const std::vector<uint8_t>* data = nullptr;
    if (!ps_GetPlayer(g_node, id, &name, &data)) return LINKMUX_FAILED;
    copy_name(info->name, sizeof info->name, *name);
    // The name is copied but the data is not: the pointer leads into the engine's own storage, so
    // the caller should copy it before calling the engine again.
    info->data = data->empty() ? nullptr : data->data();
    info->data_size = (uint32_t)data->size();
    return LINKMUX_OK;
}

namespace {
// Keeps busy and too big apart from the rest, so a caller can tell a send worth repeating from one
// that needs a smaller message.
int32_t send_result(PsResult r) {
    switch (r) {
    case PsResult::Ok: return LINKMUX_OK;
    case PsResult::Busy: return LINKMUX_BUSY;
    case PsResult::TooBig: return LINKMUX_TOO_BIG;
    default: return LINKMUX_FAILED;
    }
}
}  // namespace

LINKMUX_EXPORT int32_t linkmux_SendToServer(const void* data, uint32_t size) {
    if (!g_node) return LINKMUX_NOT_READY;
    uint32_t server = ps_ServerPlayer(g_node);
    // 0 stands for no server player, as in linkmux_GetServerId; unlike there, nothing waits for
    // one here.
    if (!server) return LINKMUX_FAILED;
    return send_result(ps_Send(g_node, ps_FirstLocalPlayer(g_node), server, data, size, true));
}

LINKMUX_EXPORT int32_t linkmux_SendToClient(const void* data, uint32_t size, uint32_t id) {
    if (!g_node) return LINKMUX_NOT_READY;
    uint32_t from = ps_ServerPlayer(g_node);
    // Speaks as the server player only if that player lives in this process; otherwise the first
    // local player is the sender.
    if (!from || !ps_IsLocalPlayer(g_node, from)) from = ps_FirstLocalPlayer(g_node);
    return send_result(ps_Send(g_node, from, id, data, size, true));
}

LINKMUX_EXPORT int32_t linkmux_DestroyPlayer(uint32_t id) {
    if (!g_node) return LINKMUX_NOT_READY;
    return ps_DestroyPlayer(g_node, id) == PsResult::Ok ? LINKMUX_OK : LINKMUX_FAILED;
}

// Leaves the session but keeps the engine and its address, so another session can follow without
// linkmux_Init.
LINKMUX_EXPORT int32_t linkmux_CloseSession() {
    if (!g_node) return LINKMUX_NOT_READY;
    ps_Leave(g_node);
    return LINKMUX_OK;
}

// Has no result to give, so without an engine it just does nothing.
LINKMUX_EXPORT void linkmux_CancelJoin() {
    if (g_node) ps_CancelJoin(g_node);
}

// Goes further than linkmux_CloseSession: it also ends the session search and resets the address.
// The engine itself stays until linkmux_Close.
LINKMUX_EXPORT int32_t linkmux_CloseTCPIP() {
    if (!g_node) return LINKMUX_NOT_READY;
    ps_Leave(g_node);
    ps_EnumStop(g_node);
    ps_SetAddress(g_node, "");
    return LINKMUX_OK;
}

LINKMUX_EXPORT int32_t linkmux_Close() {
    ps_Destroy(g_node);
    // Cleared so that later calls answer LINKMUX_NOT_READY and do not use the destroyed engine.
    g_node = nullptr;
    return LINKMUX_OK;
}
