// The linkmux driver: the transport's table over the linkmux library, for
// TCP/IP play. The library is loaded from the program's own folder at the
// first init.
#include <cstring>

#include "engine/memory/mem.h"
#include "engine/net/net_local.h"
#include "platform/plat_linkmux.h"
#include "platform/platform.h"

namespace {

// Carries the transport's calls to the linkmux library through the function table lm and turns the
// library's results into the transport's own codes. Init obtains the table, allocates the one
// receive buffer and sets Net.initialised, which stands guard in the routines that use lm without
// a null test. Incoming traffic is pulled by lmnet_Receive, which hands events to
// lmnet_HandleEvent and returns player messages to its caller. Sends are packed into a SendJob and
// offered again while the library is busy. Sessions found by enumeration arrive through a callback
// and go into the shared session list.
LinkmuxApi lm_loaded;
// Null until a table is loaded or set. lmnet_Close leaves it in place, so a later init reuses the
// table without loading again.
const LinkmuxApi* lm = nullptr;
uint8_t* lm_buffer = nullptr;
char lm_player_name[128];

void put_app(uint8_t out[16]) { std::memcpy(out, NET_APP_GUID.bytes, 16); }

// Called by the library with a session description. Sessions of other applications are dropped,
// and an instance GUID already in the list is skipped, so repeated answers for one session add a
// single entry.
void lmnet_EnumSessionsCallback(const LinkmuxSessionDesc* desc) {
    if (!desc || std::memcmp(desc->application, NET_APP_GUID.bytes, 16) != 0) return;
    NetGuid instance, application;
    std::memcpy(instance.bytes, desc->instance, 16);
    std::memcpy(application.bytes, desc->application, 16);
    if (net_FindSessionByGuid(&instance)) return;
    // The name field need not be terminated: the list reads no more than
    // its own limit, which is shorter than the field.
    static_assert(NET_SESSION_NAME_MAX < sizeof desc->name);
    net_AddSession(desc->name, &instance, &application, (desc->flags & LINKMUX_PASSWORD_FLAG) ? 1 : 0,
                   desc->current_players, desc->max_players, desc->user[0], desc->user[1], desc->user[2],
                   desc->user[3]);
}

// Decodes one event: the type is in bytes 0 and 1, the value in bytes 4 to 7, both low byte first.
// Value bytes 2C 01 00 00 give 300. The value is a player id for joined and left events, and the
// argument of the handler for a server timeout.
void lmnet_HandleEvent(const uint8_t* msg, uint32_t size) {
    Net.sys_msgs++;
    if (size < LINKMUX_EVENT_SIZE) return;  // too short to be an event
    uint16_t type = (uint16_t)(msg[0] | msg[1] << 8);
    uint32_t value = (uint32_t)msg[4] | (uint32_t)msg[5] << 8 | (uint32_t)msg[6] << 16 | (uint32_t)msg[7] << 24;
    switch (type) {
    case LINKMUX_EVENT_JOINED: {
        // The handler takes no arguments, so the new player's id and data must be in Net before it
        // is called.
        Net.last_sender = value;
        Net.num_players++;
        Net.total_logins++;
        LinkmuxPlayerInfo info{};
        if (lm->GetPlayerName(value, &info) == 0) {
            // Only the pointer is stored, not a copy of the bytes. A null pointer forces the size
            // to 0, so the pair does not promise data that is absent.
            Net.joined_data = info.data;
            Net.joined_size = info.data ? info.data_size : 0;
        } else {
            Net.joined_data = nullptr;
            Net.joined_size = 0;
        }
        if (Net.on_player_joined) Net.on_player_joined();
        break;
    }
    case LINKMUX_EVENT_LEFT:
        // Departures are counted and reported only while hosting; after lmnet_JoinSession has set
        // hosting to 0, this event leaves the player count alone.
        if (Net.hosting == 1) {
            Net.last_sender = value;
            Net.num_players--;
            if (Net.on_player_left) Net.on_player_left();
        }
        break;
    case LINKMUX_EVENT_SERVER_LEFT:
        if (Net.on_server_left) Net.on_server_left();
        break;
    case LINKMUX_EVENT_SERVER_TIMEOUT:
        if (Net.on_server_timeout) Net.on_server_timeout(value);
        break;
    default: break;
    }
}

// The arguments of one send, passed through the untyped context of net_SendWithRetry. It sits on
// the sender's stack and only points at the data, which is enough because the retry loop ends
// before the sender returns.
struct SendJob {
    const void* data;
    uint32_t size;
    uint32_t player;
    bool to_server;
};

// Makes one attempt. Only LINKMUX_BUSY earns another try; any other code except LINKMUX_OK ends
// the loop as a failure.
NetOffer offer(void* context) {
    SendJob* j = (SendJob*)context;
    int32_t r = j->to_server ? lm->SendToServer(j->data, j->size) : lm->SendToClient(j->data, j->size, j->player);
    if (r == LINKMUX_OK) return NetOffer::Sent;
    return r == LINKMUX_BUSY ? NetOffer::Busy : NetOffer::Failed;
}

// ---------------------------------------------------------------------------
// The table's routines

int32_t lmnet_Init() {
    // A table already in place, from an earlier load or from lmnet_SetApi, is used as it is.
    if (!lm && !lmnet_LoadLibrary(plat_ProgramDir().c_str())) return 1;
    lm->Init();
    lm_buffer = (uint8_t*)mem_SysAllocNamed(NET_MESSAGE_MAX, "Net Message Buffer");
    // Without a buffer nothing could be received: the driver stays closed.
    if (!lm_buffer) {
        lm->Close();
        return 1;
    }
    // Set last, so the guarded routines stay shut until both the table and the buffer exist.
    Net.initialised = 1;
    return 0;
}

void lmnet_Close() {
    netlist_Clear();
    if (lm) lm->Close();
    if (lm_buffer) mem_SysFree(lm_buffer);
    lm_buffer = nullptr;
    // This pointed into the buffer just freed and would dangle if it were kept.
    Net.last_message = nullptr;
    Net.last_size = 0;
    Net.initialised = 0;
}

// A null address and a pointer to a null string both become an empty string, so the library is not
// handed a null pointer.
int32_t lmnet_ConnectTcpip(const char* const* address) {
    if (!lm) return 1;
    // An address the library refuses is a failed connect.
    return lm->InitTCPIP(address && *address ? *address : "") == LINKMUX_OK ? 0 : 1;
}

int32_t lmnet_Disconnect() {
    if (!Net.initialised) return 1;
    if (Net.connection_type != NET_CONN_NONE) {
        lm->CloseTCPIP();
        Net.connection_type = NET_CONN_NONE;
    }
    return 0;
}

int32_t lmnet_StartEnumSessions() {
    if (!Net.initialised) return -1;
    LinkmuxSessionDesc desc{};
    put_app(desc.application);
    lm->EnumSessions(&desc, 0, lmnet_EnumSessionsCallback, 0, 0);
    return 0;
}

// The library's own functions in slots 14, 17 and 30: a loaded library's
// functions are reached through its table.
int32_t lmnet_StopEnumSessions() { return lm ? lm->StopEnumSessions() : 0; }
int32_t lmnet_CloseSession() { return lm ? lm->CloseSession() : 0; }
void lmnet_CancelJoin() {
    if (lm) lm->CancelJoin();
}

int32_t lmnet_JoinSession(NetSession* node, const char* password) {
    if (!Net.initialised || !node) return -1;
    lm->StopEnumSessions();
    LinkmuxSessionDesc desc{};
    desc.size = LINKMUX_DESC_SIZE;
    std::memcpy(desc.instance, node->instance.bytes, 16);
    put_app(desc.application);
    if (password) {
        // At most one byte less than the field is copied into the zeroed description, so an
        // overlong password is cut and still ends in a zero byte. The host and player names are
        // handled the same way.
        size_t n = strnlen(password, sizeof desc.password - 1);
        std::memcpy(desc.password, password, n);
    }
    Net.hosting = 0;
    switch (lm->JoinSession(&desc)) {
    case LINKMUX_OK: return 0;
    case LINKMUX_PENDING: return 1;
    case LINKMUX_BAD_PASSWORD: return -2;
    default: return -1;
    }
}

int32_t lmnet_HostSession(const char* session_name, const char*, uint32_t max_players, const char* password,
                          uint32_t user1, uint32_t user2, uint32_t user3, uint32_t user4) {
    if (!Net.initialised) return 0;
    LinkmuxSessionDesc desc{};
    desc.size = LINKMUX_DESC_SIZE;
    desc.flags = LINKMUX_HOST_FLAGS;
    desc.max_players = max_players;
    desc.user[0] = user1;
    desc.user[1] = user2;
    desc.user[2] = user3;
    desc.user[3] = user4;
    if (password) std::memcpy(desc.password, password, strnlen(password, sizeof desc.password - 1));
    put_app(desc.application);
    if (session_name) std::memcpy(desc.name, session_name, strnlen(session_name, sizeof desc.name - 1));
    // A session that could not be made is not hosted.
    if (lm->HostSession(&desc) != LINKMUX_OK) return -1;
    // Marked only after success, because lmnet_HandleEvent relies on it when a player leaves.
    Net.hosting = 1;
    return 0;
}

int32_t lmnet_CreatePlayer(const char* name, uint32_t server, const void* data, uint32_t size) {
    if (!Net.initialised) return 0;
    LinkmuxPlayerInfo info{};
    if (name) std::memcpy(info.name, name, strnlen(name, sizeof info.name - 1));
    info.data = data;
    info.data_size = size;
    // The library gets the address of Net.own_id to fill in. A player created as server also
    // supplies the server id that net_SendServerId passes on.
    if (lm->CreatePlayer(&Net.own_id, &info, server ? 1 : 0) != LINKMUX_OK) return 1;
    if (server) Net.server_id = Net.own_id;
    return 0;
}

int32_t lmnet_DestroyPlayer() {
    if (Net.initialised) lm->DestroyPlayer(Net.own_id);
    return 0;
}

int32_t lmnet_PendingMessageCount() { return 0; }

// Returns the next player message, or null when the driver is closed or the library reports
// anything but LINKMUX_OK. The length is in Net.last_size and the sender in Net.last_sender. The
// result points into the one shared buffer, so the next call may overwrite it.
uint8_t* lmnet_Receive() {
    for (;;) {
        // Tested on every turn, because a handler run for an event below may close the driver,
        // which frees the buffer.
        if (!Net.initialised) return nullptr;
        uint32_t size = NET_MESSAGE_MAX;
        int32_t r = lm->GetMessage(lm_buffer, &size, &Net.last_sender);
        Net.last_message = lm_buffer;
        // What is kept never reaches past the buffer, whatever was reported.
        Net.last_size = size > NET_MESSAGE_MAX ? NET_MESSAGE_MAX : size;
        if (r != LINKMUX_OK) return nullptr;
        if (size > NET_MESSAGE_MAX) continue;  // the library claims more than it could write
        Net.msgs_got++;
        // Sender 0 marks an event from the library. It is consumed here and the loop goes on, so
        // the caller sees only player messages.
        if (Net.last_sender == 0) {
            lmnet_HandleEvent(lm_buffer, size);
            continue;
        }
        return lm_buffer;
    }
}

int32_t lmnet_SendToServer(const void* data, uint32_t size) {
    if (!Net.initialised) return 0;
    SendJob j{data, size, 0, true};
    return net_SendWithRetry(offer, &j);
}

int32_t lmnet_SendToPlayer(const void* data, uint32_t size, uint32_t player) {
    if (!Net.initialised) return 0;
    SendJob j{data, size, player, false};
    return net_SendWithRetry(offer, &j);
}

// Ignores its arguments and returns the initialised flag, so an open driver answers 1, the error
// code of a send.
int32_t lmnet_Unsupported(const void*, uint32_t) { return (int32_t)Net.initialised; }
int32_t lmnet_UnsupportedRename(uint32_t, const char*) { return (int32_t)Net.initialised; }

// The name is copied from the local record into a static buffer, so the pointer outlives the call,
// but the next successful call overwrites the text.
const char* lmnet_GetPlayerName(uint32_t player) {
    if (!Net.initialised) return nullptr;
    LinkmuxPlayerInfo info{};
    if (lm->GetPlayerName(player, &info) != LINKMUX_OK) return nullptr;
    size_t n = strnlen(info.name, sizeof info.name - 1);
    std::memcpy(lm_player_name, info.name, n);
    lm_player_name[n] = 0;
    return lm_player_name;
}

// The wait time is ignored: the library is asked once and writes the id into Net.server_id.
int32_t lmnet_GetServerId(uint32_t) {
    if (!lm) return -2;
    return lm->GetServerId(&Net.server_id) == LINKMUX_OK ? 0 : -2;
}

}  // namespace

void lmnet_SetApi(const LinkmuxApi* api) { lm = api; }

// lm is switched only after a successful load, so a failure leaves the pointer as it was.
bool lmnet_LoadLibrary(const char* folder) {
    std::string error;
    if (!plat_LinkmuxLoad(folder ? folder : "", &lm_loaded, &error)) return false;
    lm = &lm_loaded;
    return true;
}

// Entries are matched to the fields of NetDriver by position, so the order here must follow that
// struct. The plain and guaranteed sends share one routine each, and lmnet_Unsupported fills the
// send-to-all slot.
const NetDriver net_LinkmuxDriver = {
    netlist_AddSession,
    netlist_RemoveSession,
    netlist_Clear,
    netlist_FindByGuid,
    netlist_FindByIndex,
    netlist_Renumber,
    lmnet_Init,
    lmnet_Close,
    lmnet_ConnectTcpip,
    dpnet_ConnectModem,
    dpnet_ConnectSerial,
    dpnet_ConnectIpx,
    lmnet_Disconnect,
    lmnet_StartEnumSessions,
    lmnet_StopEnumSessions,
    lmnet_JoinSession,
    lmnet_HostSession,
    lmnet_CloseSession,
    lmnet_CreatePlayer,
    lmnet_DestroyPlayer,
    lmnet_PendingMessageCount,
    lmnet_Receive,
    lmnet_SendToServer,
    lmnet_SendToServer,
    lmnet_SendToPlayer,
    lmnet_SendToPlayer,
    lmnet_Unsupported,
    lmnet_GetPlayerName,
    lmnet_UnsupportedRename,
    lmnet_GetServerId,
    lmnet_CancelJoin,
};
