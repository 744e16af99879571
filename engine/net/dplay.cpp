// The DirectPlay driver: the transport's table over the play service, for
// IPX, modem and serial play (and TCP/IP through the service's provider).
#include <cstring>

#include "engine/memory/mem.h"
#include "engine/net/net_local.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "platform/plat_dplay.h"

namespace {

// Drives a DirectPlay session through a replaceable function table, with the service objects held
// here and the session state in the shared Net record. Initialisation creates the lobby and play
// objects and the message buffer; a connect call then binds the play object to a provider address,
// after which sessions can be listed, joined or hosted and a player created. Incoming system
// messages are consumed inside the receive loop and turned into Net updates and hook calls, while
// player messages go back to the caller. Outgoing messages pass through a shared retry helper that
// calls back into this driver for each attempt.
const DPlayApi* dp = &plat_DPlay;

DPlayLobby* dp_lobby = nullptr;
DPlayLobby* dp_lobby2 = nullptr;
DPlay* dp_play = nullptr;
// Holds one message at a time: each receive overwrites it, so a returned pointer, and any
// joined_data pointing into it, is good only until the next receive.
uint8_t* dp_buffer = nullptr;
uint8_t dp_address[256];
uint32_t dp_address_size = 0;
DPCOMPORTADDRESS dp_serial;
char dp_modem_name[64];
// Shared by enumeration and joining: starting fills it, stopping passes it again, and joining
// clears and refills it. Hosting uses a local descriptor instead.
DPSESSIONDESC2 dp_desc;
DPNAME dp_name;
char dp_player_name[64];

constexpr uint32_t ENUM_FLAGS =
    DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC | DPENUMSESSIONS_PASSWORDREQUIRED | DPENUMSESSIONS_RETURNSTATUS;
constexpr uint32_t STOP_FLAGS =
    DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_STOPASYNC | DPENUMSESSIONS_PASSWORDREQUIRED | DPENUMSESSIONS_RETURNSTATUS;
// The two sets differ only in the asynchronous start bit 0x10 and the stop bit 0x20, hence 0xd1
// against 0xe1.
static_assert(ENUM_FLAGS == 0xd1 && STOP_FLAGS == 0xe1);
static_assert((DPSESSION_CLIENTSERVER | DPSESSION_KEEPALIVE | DPSESSION_NODATAMESSAGES) == 0x10c0);

const DPGUID& app_guid() {
    static DPGUID g;
    std::memcpy(g.b, NET_APP_GUID.bytes, 16);
    return g;
}

// Works on a half-built set as well, since null pointers are skipped and each pointer is cleared
// once released. dpnet_Init relies on this to undo a failed start.
void release_objects() {
    if (dp_play) dp->Release(dp_play);
    dp_play = nullptr;
    if (dp_lobby2) dp->LobbyRelease(dp_lobby2);
    dp_lobby2 = nullptr;
    if (dp_lobby) dp->LobbyRelease(dp_lobby);
    dp_lobby = nullptr;
}

// Builds the compound address and binds the play object to it.
int32_t connect_with(const DPCOMPOUNDADDRESSELEMENT* elements, uint32_t count, uint32_t type) {
    // The size goes in as the buffer's capacity and comes back as the length of the address built.
    dp_address_size = sizeof dp_address;
    if (dp->CreateCompoundAddress(dp_lobby2, elements, count, dp_address, &dp_address_size) != DP_OK) return 1;
    if (dp->InitializeConnection(dp_play, dp_address, 0) != DP_OK) return 1;
    // Recorded only after both calls succeed, so a failed bind does not register as a connection.
    Net.connection_type = type;
    return 0;
}

// The common start of every connect.
// The objects exist only while this driver is initialised: the linkmux
// table carries these connects too, and there they do nothing but fail.
bool connect_prepare() {
    if (!Net.initialised || !dp_play || !dp_lobby2) return false;
    // An existing connection is dropped first, because it is tied to the play object and
    // dpnet_Disconnect replaces that object.
    if (Net.connection_type != NET_CONN_NONE && net_Disconnect() != 0) return false;
    // Checked again since a disconnect can swap dp_play or, when no new object can be made, close
    // the whole driver.
    return Net.initialised && dp_play && dp_lobby2;
}

int modem_address_callback(const DPGUID* type, uint32_t size, const void* data, void*) {
    // Returning 1 asks for the next address element; returning 0 after the first modem entry ends
    // the walk.
    if (std::memcmp(type->b, DPAID_Modem.b, 16) != 0) return 1;
    // The first name, up to its terminator, cut to the buffer.
    size_t n = strnlen((const char*)data, size);
    // Leaves room for the terminator: a name of 70 characters keeps 63, and the zero goes to index
    // 63.
    if (n > sizeof dp_modem_name - 1) n = sizeof dp_modem_name - 1;
    std::memcpy(dp_modem_name, data, n);
    dp_modem_name[n] = 0;
    return 0;
}

// Asks a temporary play object on the modem provider for its address data and picks the modem name
// out of it, leaving dp_play untouched. If a step fails the name stays empty, and
// dpnet_ConnectModem goes on with that.
void get_modem_name() {
    dp_modem_name[0] = 0;
    if (!dp_lobby2) return;
    DPlay* temp = nullptr;
    if (dp->DirectPlayCreate(&DPSPGUID_MODEM, &temp) != DP_OK || !temp) return;
    DPlay* temp3 = nullptr;
    if (dp->QueryPlay3(temp, &temp3) != DP_OK || !temp3) {
        dp->Release(temp);
        return;
    }
    uint32_t size = 0;
    // The first call passes no buffer and is expected to fail with "too small", which yields the
    // size needed. Any other result, or a size above 1023, skips the lookup.
    if (dp->GetPlayerAddress(temp3, 0, nullptr, &size) == DPERR_BUFFERTOOSMALL && size <= 1023) {
        uint8_t local[1024];
        uint32_t got = sizeof local;
        if (dp->GetPlayerAddress(temp3, 0, local, &got) == DP_OK && got <= sizeof local)
            dp->EnumAddress(dp_lobby2, modem_address_callback, local, got, nullptr);
    }
    dp->Release(temp3);
    dp->Release(temp);
}

int enum_callback(const DPSESSIONDESC2* desc, uint32_t*, uint32_t, void*) {
    // A null description marks the end of a round of enumeration, and 0 stops it. The other exits
    // return 1 to keep it going.
    if (!desc) return 0;
    if (std::memcmp(desc->guidApplication.b, NET_APP_GUID.bytes, 16) != 0) return 1;
    NetGuid instance, application;
    std::memcpy(instance.bytes, desc->guidInstance.b, 16);
    std::memcpy(application.bytes, desc->guidApplication.b, 16);
    // A session already in the list is left as it stands, so its player counts are not updated
    // from here.
    if (netlist_FindByGuid(&instance)) return 1;
    netlist_AddSession(desc->lpszSessionNameA, &instance, &application,
                       (desc->dwFlags & DPSESSION_PASSWORDREQUIRED) ? 1 : 0, desc->dwCurrentPlayers,
                       desc->dwMaxPlayers, desc->dwUser1, desc->dwUser2, desc->dwUser3, desc->dwUser4);
    return 1;
}

// Handles one system message for dpnet_Receive. The structures are copied out of the byte buffer
// before use, and each is read only if the message is long enough to contain it. Types not handled
// here, and messages too short, still count in sys_msgs.
void handle_system_message(const uint8_t* msg, uint32_t size) {
    uint32_t type = 0;
    if (size >= sizeof type) std::memcpy(&type, msg, sizeof type);
    if (type == DPSYS_CREATEPLAYERORGROUP && size >= sizeof(DPMSG_CREATEPLAYERORGROUP)) {
        DPMSG_CREATEPLAYERORGROUP m;
        std::memcpy(&m, msg, sizeof m);
        // Replaces the system sender id with the id of the player concerned, so the hook can tell
        // from last_sender who joined.
        Net.last_sender = m.dpId;
        // The player's data is handed on only when it lies inside this message.
        const uint8_t* data = (const uint8_t*)m.lpData;
        // The length is compared with the bytes left after data: in a 100-byte message with data
        // at offset 60, up to 40 bytes are accepted.
        bool inside = data && data >= msg && data <= msg + size && m.dwDataSize <= (uint32_t)(msg + size - data);
        Net.joined_data = inside ? data : nullptr;
        Net.joined_size = inside ? m.dwDataSize : 0;
        net_SendServerId(m.dpId);
        Net.num_players++;
        Net.total_logins++;
        if (Net.on_player_joined) Net.on_player_joined();
    } else if (type == DPSYS_DESTROYPLAYERORGROUP && size >= sizeof(DPMSG_DESTROYPLAYERORGROUP)) {
        DPMSG_DESTROYPLAYERORGROUP m;
        std::memcpy(&m, msg, sizeof m);
        // A host counts every departure; a client reacts only when the player that left is the
        // server. The count is lowered before the hook runs, so the hook sees the new number.
        if (Net.hosting == 1) {
            Net.last_sender = m.dpId;
            Net.num_players--;
            if (Net.on_player_left) Net.on_player_left();
        } else if (m.dpId == Net.server_id) {
            Net.last_sender = m.dpId;
            if (Net.on_server_left) Net.on_server_left();
        }
    } else if (type == DPSYS_SESSIONLOST) {
        if (Net.on_session_lost) Net.on_session_lost();
    }
    Net.sys_msgs++;
}

// Carries the arguments of one send through the retry helper's untyped context pointer. It lives
// on send_to's stack and must not be kept beyond that call.
struct SendJob {
    DPID to;
    uint32_t flags;
    const void* data;
    uint32_t size;
};

// Makes a single send attempt and sorts the result for net_SendWithRetry: a busy service is
// reported apart from a real failure. Only an accepted message raises msgs_sent, so busy attempts
// do not inflate it.
NetOffer offer(void* context) {
    SendJob* j = (SendJob*)context;
    HRESULT r = dp->Send(dp_play, Net.own_id, j->to, j->flags, j->data, j->size);
    if (r == DP_OK) {
        Net.msgs_sent++;
        return NetOffer::Sent;
    }
    return r == DPERR_BUSY ? NetOffer::Busy : NetOffer::Failed;
}

int32_t send_to(DPID to, uint32_t flags, const void* data, uint32_t size) {
    if (!Net.initialised) return 0;
    SendJob j{to, flags, data, size};
    return net_SendWithRetry(offer, &j);
}

// ---------------------------------------------------------------------------
// The table's routines

int32_t dpnet_Init() {
    // A repeated call succeeds and keeps the existing objects.
    if (Net.initialised) return 0;
    dp->CoInitialize();
    if (dp->LobbyCreate(&dp_lobby) != DP_OK) {
        dp_lobby = nullptr;
        return 1;
    }
    if (dp->LobbyQueryLobby2(dp_lobby, &dp_lobby2) != DP_OK) {
        // The pointer is cleared before the clean-up so that release_objects does not release
        // whatever the failed call left in it.
        dp_lobby2 = nullptr;
        release_objects();
        return 1;
    }
    if (dp->CoCreatePlay(&dp_play) != DP_OK) {
        dp_play = nullptr;
        release_objects();
        return 1;
    }
    dp_buffer = (uint8_t*)mem_SysAllocNamed(NET_MESSAGE_MAX, "Net Message Buffer");
    if (!dp_buffer) {
        release_objects();
        return 1;
    }
    // Set last, once the objects and the buffer all exist; the other routines take this flag as
    // proof of that.
    Net.initialised = 1;
    return 0;
}

void dpnet_Close() {
    if (!Net.initialised) return;
    release_objects();
    netlist_Clear();
    mem_SysFree(dp_buffer);
    dp_buffer = nullptr;
    // last_message points into the buffer just freed, so it is cleared along with its size.
    Net.last_message = nullptr;
    Net.last_size = 0;
    Net.initialised = 0;
}

int32_t dpnet_ConnectTcpip(const char* const* address) {
    if (!connect_prepare()) return 1;
    // A null pointer at either level becomes an empty text. The element sizes count the
    // terminator, so 9 characters are passed as 10 bytes.
    const char* text = address && *address ? *address : "";
    DPCOMPOUNDADDRESSELEMENT el[2] = {{DPAID_ServiceProvider, 16, &DPSPGUID_TCPIP},
                                      {DPAID_INet, (uint32_t)std::strlen(text) + 1, text}};
    return connect_with(el, 2, NET_CONN_TCPIP);
}

int32_t dpnet_Disconnect() {
    if (!Net.initialised) return 1;
    if (Net.connection_type == NET_CONN_NONE) return 0;
    // The binding cannot be undone on the object itself, so the object is released and an unbound
    // one made in its place. If that fails the driver closes itself, and dpnet_Init must run again
    // before further use.
    if (dp_play) dp->Release(dp_play);
    dp_play = nullptr;
    if (dp->CoCreatePlay(&dp_play) != DP_OK) {
        dp_play = nullptr;
        dpnet_Close();
        return 1;
    }
    Net.connection_type = NET_CONN_NONE;
    return 0;
}

int32_t dpnet_StartEnumSessions() {
    if (!Net.initialised) return -1;
    std::memset(&dp_desc, 0, sizeof dp_desc);
    dp_desc.dwSize = DPSESSIONDESC2_SIZE;
    dp_desc.guidApplication = app_guid();
    // Returns without waiting; sessions arrive later through enum_callback. A result of 1 means
    // the connection is still being made and the call should be repeated, -1 that it failed.
    HRESULT r = dp->EnumSessions(dp_play, &dp_desc, 0, enum_callback, nullptr, ENUM_FLAGS);
    if (r == DP_OK) return 0;
    return r == DPERR_CONNECTING ? 1 : -1;
}

int32_t dpnet_StopEnumSessions() {
    // Ends the enumeration with the same descriptor and callback it was started with; only the
    // flags change.
    if (dp_play) dp->EnumSessions(dp_play, &dp_desc, 0, enum_callback, nullptr, STOP_FLAGS);
    return 0;
}

int32_t dpnet_JoinSession(NetSession* node, const char* password) {
    if (!Net.initialised || !node) return -1;
    std::memset(&dp_desc, 0, sizeof dp_desc);
    dp_desc.dwSize = DPSESSIONDESC2_SIZE;
    // The instance identifier alone selects the session; the node's name and counts are not used.
    std::memcpy(dp_desc.guidInstance.b, node->instance.bytes, 16);
    if (password) dp_desc.lpszPasswordA = password;
    // Cleared before the attempt, so a failed join also ends the host role that
    // handle_system_message checks.
    Net.hosting = 0;
    // With DPOPEN_RETURNSTATUS a slow connection reports 1 instead of blocking, and the caller
    // tries again. The negative codes separate a wrong password (-2) and a session taking no new
    // players (-3) from other failures (-1).
    switch (dp->Open(dp_play, &dp_desc, DPOPEN_JOIN | DPOPEN_RETURNSTATUS)) {
    case DP_OK: return 0;
    case DPERR_CONNECTING: return 1;
    case DPERR_INVALIDPASSWORD: return -2;
    case DPERR_NONEWPLAYERS: return -3;
    default: return -1;
    }
}

int32_t dpnet_HostSession(const char* session_name, const char*, uint32_t max_players, const char* password,
                          uint32_t user1, uint32_t user2, uint32_t user3, uint32_t user4) {
    if (!Net.initialised) return 0;
    DPSESSIONDESC2 d;
    std::memset(&d, 0, sizeof d);
    d.dwSize = DPSESSIONDESC2_SIZE;
    // Client-server play gives 0x10c0, and peer-to-peer the same without the 0x1000 bit.
    d.dwFlags = Net.peer_to_peer ? (DPSESSION_KEEPALIVE | DPSESSION_NODATAMESSAGES)
                                 : (DPSESSION_CLIENTSERVER | DPSESSION_KEEPALIVE | DPSESSION_NODATAMESSAGES);
    d.guidApplication = app_guid();
    d.dwMaxPlayers = max_players;
    d.lpszSessionNameA = session_name;
    if (password) d.lpszPasswordA = password;
    d.dwUser1 = user1;
    d.dwUser2 = user2;
    d.dwUser3 = user3;
    d.dwUser4 = user4;
    switch (dp->Open(dp_play, &d, DPOPEN_CREATE)) {
    // The host role is taken only once the session is open; 1 means to try again, as in
    // dpnet_JoinSession.
    case DP_OK: Net.hosting = 1; return 0;
    case DPERR_CONNECTING: return 1;
    case DPERR_INVALIDPASSWORD: return -2;
    default: return -1;
    }
}

int32_t dpnet_CloseSession() {
    if (dp_play) dp->Close(dp_play);
    return 0;
}

int32_t dpnet_CreatePlayer(const char* name, uint32_t server, const void* data, uint32_t size) {
    if (!Net.initialised) return 0;
    dp_name = DPNAME{DPNAME_SIZE, 0, name, nullptr};
    // In peer-to-peer play no player gets the server flag, yet server_id is still set below for
    // the one created as server.
    uint32_t flags = (server && !Net.peer_to_peer) ? (uint32_t)DPPLAYER_SERVERPLAYER : 0u;
    DPID id = 0;
    HRESULT r = dp->CreatePlayer(dp_play, &id, &dp_name, nullptr, data, size, flags);
    // A refused creation leaves no player: its id is not taken as ours.
    if (r != DP_OK) return 1;
    Net.own_id = id;
    if (server) Net.server_id = Net.own_id;
    return 0;
}

int32_t dpnet_DestroyPlayer() {
    if (!Net.initialised) return 0;
    dp->DestroyPlayer(dp_play, Net.own_id);
    return 0;
}

int32_t dpnet_PendingMessageCount() {
    if (!Net.initialised) return 0;
    uint32_t count = 0;
    // A failed query counts as no messages, which makes dpnet_Receive return null.
    if (dp->GetMessageCount(dp_play, Net.own_id, &count) != DP_OK) return 0;
    return (int32_t)count;
}

// Returns the next player message, or null when none is waiting or a receive fails. System
// messages are handled on the way and never returned, so one call may consume several messages and
// run several hooks.
uint8_t* dpnet_Receive() {
    for (;;) {
        // Tested on each round, so if a hook closes the driver the loop ends before the freed
        // buffer is used again.
        if (!Net.initialised || dpnet_PendingMessageCount() == 0) return nullptr;
        DPID to = Net.own_id;
        uint32_t size = NET_MESSAGE_MAX;
        HRESULT r = dp->Receive(dp_play, &Net.last_sender, &to, DPRECEIVE_TOPLAYER, dp_buffer, &size);
        Net.last_message = dp_buffer;
        // The size of a message that did not fit is not the size of what the
        // buffer holds: what is kept never reaches past the buffer.
        Net.last_size = size > NET_MESSAGE_MAX ? NET_MESSAGE_MAX : size;
        if (r != DP_OK) return nullptr;
        Net.msgs_got++;
        if (Net.last_sender == DPID_SYSMSG) {
            handle_system_message(dp_buffer, Net.last_size);
            continue;
        }
        return dp_buffer;
    }
}

int32_t dpnet_SendToServer(const void* data, uint32_t size) { return send_to(Net.server_id, 0, data, size); }
int32_t dpnet_SendToServerGuaranteed(const void* data, uint32_t size) {
    return send_to(Net.server_id, DPSEND_GUARANTEED, data, size);
}
// The sends differ only in target and in the guaranteed flag; all go through send_to, which
// returns 0 without sending when the driver is not initialised.
int32_t dpnet_SendToPlayer(const void* data, uint32_t size, uint32_t player) { return send_to(player, 0, data, size); }
int32_t dpnet_SendToPlayerGuaranteed(const void* data, uint32_t size, uint32_t player) {
    return send_to(player, DPSEND_GUARANTEED, data, size);
}
int32_t dpnet_SendToAll(const void* data, uint32_t size) { return send_to(DPID_ALLPLAYERS, 0, data, size); }

const char* dpnet_GetPlayerName(uint32_t player) {
    if (!Net.initialised) return nullptr;
    uint32_t size = 0;
    // Asks only for the size. The check below also covers a failed query, where size is still 0.
    dp->GetPlayerName(dp_play, player, nullptr, &size);
    if (size < sizeof(DPNAME)) return nullptr;
    // The service writes a DPNAME followed by its texts into one block, with the name pointer
    // leading into that block. The text is therefore copied to dp_player_name before the block is
    // freed, and the result lasts until the next call.
    uint8_t* block = (uint8_t*)mem_SysAlloc(size);
    if (!block) return nullptr;
    std::memset(block, 0, size);
    DPNAME head{DPNAME_SIZE, 0, nullptr, nullptr};
    std::memcpy(block, &head, sizeof head);
    const char* result = nullptr;
    uint32_t got = size;
    if (dp->GetPlayerName(dp_play, player, block, &got) == DP_OK) {
        std::memcpy(&head, block, sizeof head);
        // The name must lie in the block and is cut to the buffer.
        const char* name = head.lpszShortNameA;
        // A null name or one outside the block gives an empty result, and the length search stops
        // at the block's end even without a terminator.
        size_t n = 0;
        if (name && (const uint8_t*)name >= block && (const uint8_t*)name < block + size)
            n = strnlen(name, (size_t)(block + size - (const uint8_t*)name));
        else
            name = "";
        if (n > sizeof dp_player_name - 1) n = sizeof dp_player_name - 1;
        std::memcpy(dp_player_name, name, n);
        dp_player_name[n] = 0;
        result = dp_player_name;
    }
    mem_SysFree(block);
    return result;
}

int32_t dpnet_SetPlayerName(uint32_t player, const char* name) {
    if (!Net.initialised) return 0;
    dp_name = DPNAME{DPNAME_SIZE, 0, name, nullptr};
    return dp->SetPlayerName(dp_play, player, &dp_name, 0);
}

// Whether the last message came from the session's server player.
bool from_server_player() {
    // Looks at the sender's player flags, not at server_id, which dpnet_GetServerId has just
    // cleared.
    uint32_t flags = 0;
    return dp->GetPlayerFlags(dp_play, Net.last_sender, &flags) == DP_OK && (flags & DPPLAYER_SERVERPLAYER);
}

int32_t dpnet_GetServerId(uint32_t seconds) {
    if (!Net.initialised) return -1;
    // Cleared first, so after a timeout no earlier server id remains.
    Net.server_id = 0;
    // Unsigned subtraction keeps the elapsed time right across a wrap: from 0xFFFFFF00 to
    // 0x00000100 is 0x200, or 512 ms.
    uint32_t start = dp->TimeGetTime();
    uint64_t limit = 1000ull * seconds;
    if (limit == 0) return -2;
    // Elapsed time, so that the clock's wrap does not end the wait early.
    do {
        // Keeps the window's messages moving, since this loop holds the caller until the answer or
        // the time limit.
        sys_PumpMessages();
        // Receiving also runs the system message hooks. A player message that is not the awaited
        // one is dropped here.
        const uint8_t* m = net_Receive();
        if (m && Net.last_size == NET_SERVER_ID_SIZE && (m[0] | m[1] << 8) == NET_SERVER_ID_TYPE && from_server_player()) {
            // The id sits in bytes 4 to 7, lowest byte first: 04 03 02 01 gives 0x01020304.
            Net.server_id = (uint32_t)m[4] | (uint32_t)m[5] << 8 | (uint32_t)m[6] << 16 | (uint32_t)m[7] << 24;
            return 0;
        }
    } while ((uint32_t)(dp->TimeGetTime() - start) < limit);
    return -2;
}

}  // namespace

int32_t dpnet_ConnectModem(const char* const* phone) {
    if (!connect_prepare()) return 1;
    // Comes after connect_prepare, which makes sure of the lobby object the lookup needs, and
    // before the address elements, which measure the name.
    get_modem_name();
    const char* number = phone && *phone ? *phone : "";
    DPCOMPOUNDADDRESSELEMENT el[3] = {{DPAID_ServiceProvider, 16, &DPSPGUID_MODEM},
                                      {DPAID_Modem, (uint32_t)std::strlen(dp_modem_name) + 1, dp_modem_name},
                                      {DPAID_Phone, (uint32_t)std::strlen(number) + 1, number}};
    return connect_with(el, 3, NET_CONN_MODEM);
}

int32_t dpnet_ConnectSerial(const uint32_t* settings) {
    // Null settings are refused before connect_prepare, so a bad call does not cost an existing
    // connection.
    if (!settings || !connect_prepare()) return 1;
    // Expects five words in the structure's order: port, baud rate, stop bits, parity and flow
    // control.
    dp_serial = DPCOMPORTADDRESS{settings[0], settings[1], settings[2], settings[3], settings[4]};
    DPCOMPOUNDADDRESSELEMENT el[2] = {{DPAID_ServiceProvider, 16, &DPSPGUID_SERIAL},
                                      {DPAID_ComPort, sizeof dp_serial, &dp_serial}};
    return connect_with(el, 2, NET_CONN_SERIAL);
}

int32_t dpnet_ConnectIpx() {
    if (!connect_prepare()) return 1;
    // The provider alone makes up the address; IPX gets no further element.
    DPCOMPOUNDADDRESSELEMENT el[1] = {{DPAID_ServiceProvider, 16, &DPSPGUID_IPX}};
    return connect_with(el, 1, NET_CONN_IPX);
}

// Null restores the platform's table. Objects already created belong to the table that made them,
// so a switch belongs before dpnet_Init or after dpnet_Close.
void dpnet_SetApi(const DPlayApi* api) { dp = api ? api : &plat_DPlay; }

// Filled by position, so the order must match the fields of NetDriver. The session list entries
// are the shared netlist routines, and the last slot does nothing for this driver.
const NetDriver net_DirectPlayDriver = {
    netlist_AddSession,
    netlist_RemoveSession,
    netlist_Clear,
    netlist_FindByGuid,
    netlist_FindByIndex,
    netlist_Renumber,
    dpnet_Init,
    dpnet_Close,
    dpnet_ConnectTcpip,
    dpnet_ConnectModem,
    dpnet_ConnectSerial,
    dpnet_ConnectIpx,
    dpnet_Disconnect,
    dpnet_StartEnumSessions,
    dpnet_StopEnumSessions,
    dpnet_JoinSession,
    dpnet_HostSession,
    dpnet_CloseSession,
    dpnet_CreatePlayer,
    dpnet_DestroyPlayer,
    dpnet_PendingMessageCount,
    dpnet_Receive,
    dpnet_SendToServer,
    dpnet_SendToServerGuaranteed,
    dpnet_SendToPlayer,
    dpnet_SendToPlayerGuaranteed,
    dpnet_SendToAll,
    dpnet_GetPlayerName,
    dpnet_SetPlayerName,
    dpnet_GetServerId,
    util_NoAction,
};
