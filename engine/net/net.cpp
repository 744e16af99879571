// The network transport: driver selection, the forwarding routines and the
// few operations with logic of their own.
#include "engine/net/net.h"

#include <cstring>

#include "engine/net/net_local.h"
#include "engine/system/sysmgr.h"

// Routes the game's network calls through net_CurrentDriver, so callers need not know which driver
// is in use. Session data, ids, counters and event handlers live in Net, which the drivers and
// these routines share. A driver is selected first and then opened with net_Init; selecting a
// different one closes the open driver, so net_Init has to be called again. Joining by index,
// announcing the server id and retrying busy sends are built here on top of the forwarded calls.
NetState Net;
// Starts at a real table, so the forwarding routines have a target even before net_SelectDriver is
// called.
const NetDriver* net_CurrentDriver = &net_DirectPlayDriver;

// Marks this game's sessions; both drivers put it in every description.
const NetGuid NET_APP_GUID = {{0x6b, 0x1f, 0x3a, 0x90, 0x52, 0xc4, 0x4e, 0x17, 0x9d, 0x08, 0xe3, 0x71, 0x2a, 0xb5, 0x4c, 0x66}};

// Like the other forwarders, this calls its slot without a null test, so a driver table must fill
// each slot used here, if only with a routine that refuses.
NetSession* net_AddSession(const char* name, const NetGuid* instance, const NetGuid* application,
                           uint32_t password_required, uint32_t current_players, uint32_t max_players, uint32_t user1,
                           uint32_t user2, uint32_t user3, uint32_t user4) {
    return net_CurrentDriver->addSession(name, instance, application, password_required, current_players, max_players,
                                         user1, user2, user3, user4);
}
void net_ClearSessions() { net_CurrentDriver->clearSessions(); }
NetSession* net_FindSessionByGuid(const NetGuid* instance) { return net_CurrentDriver->findSessionByGuid(instance); }
NetSession* net_FindSessionByIndex(uint32_t index) { return net_CurrentDriver->findSessionByIndex(index); }
void net_RenumberSessions() { net_CurrentDriver->renumberSessions(); }
void net_Close() { net_CurrentDriver->close(); }
int32_t net_ConnectTcpip(const char* const* address) { return net_CurrentDriver->connectTcpip(address); }
int32_t net_ConnectModem(const char* const* phone) { return net_CurrentDriver->connectModem(phone); }
int32_t net_ConnectSerial(const uint32_t* settings) { return net_CurrentDriver->connectSerial(settings); }
int32_t net_ConnectIpx() { return net_CurrentDriver->connectIpx(); }
int32_t net_Disconnect() { return net_CurrentDriver->disconnect(); }
int32_t net_StartEnumSessions() { return net_CurrentDriver->startEnumSessions(); }
int32_t net_StopEnumSessions() { return net_CurrentDriver->stopEnumSessions(); }
int32_t net_JoinSession(NetSession* node, const char* password) { return net_CurrentDriver->joinSession(node, password); }
int32_t net_HostSession(const char* session_name, const char* player_name, uint32_t max_players, const char* password,
                        uint32_t user1, uint32_t user2, uint32_t user3, uint32_t user4) {
    return net_CurrentDriver->hostSession(session_name, player_name, max_players, password, user1, user2, user3, user4);
}
int32_t net_CloseSession() { return net_CurrentDriver->closeSession(); }
int32_t net_CreatePlayer(const char* name, uint32_t server, const void* data, uint32_t size) {
    return net_CurrentDriver->createPlayer(name, server, data, size);
}
int32_t net_DestroyPlayer() { return net_CurrentDriver->destroyPlayer(); }
uint8_t* net_Receive() { return net_CurrentDriver->receive(); }
int32_t net_SendToServer(const void* data, uint32_t size) { return net_CurrentDriver->sendToServer(data, size); }
int32_t net_SendToPlayer(const void* data, uint32_t size, uint32_t player) {
    return net_CurrentDriver->sendToPlayer(data, size, player);
}
int32_t net_SendToPlayerGuaranteed(const void* data, uint32_t size, uint32_t player) {
    return net_CurrentDriver->sendToPlayerGuaranteed(data, size, player);
}
const char* net_GetPlayerName(uint32_t player) { return net_CurrentDriver->getPlayerName(player); }
int32_t net_GetServerId(uint32_t seconds) { return net_CurrentDriver->getServerId(seconds); }
void net_CancelJoin() { net_CurrentDriver->cancelJoin(); }

void net_SelectDriver(int kind) {
    const NetDriver* chosen = kind == 1 ? &net_LinkmuxDriver : &net_DirectPlayDriver;
    // Net.selected_driver starts out null, so the first selection always goes through, even when
    // it names the default driver. Choosing the same driver again leaves an open connection
    // untouched.
    if (chosen == Net.selected_driver) return;
    // The close must come before the pointer changes, or it would go to the new driver and leave
    // the old one open.
    if (Net.initialised) net_Close();
    net_CurrentDriver = chosen;
    Net.selected_driver = chosen;
}

int32_t net_Init() {
    // A second call succeeds without reaching the driver, which for linkmux would allocate another
    // buffer over the first.
    if (Net.initialised) return 0;
    return net_CurrentDriver->init();
}

// Each handler setter replaces the previous routine. The linkmux driver tests these pointers
// before calling, so null turns a notification off there.
void net_SetPlayerJoinedHandler(NetEventHandler routine) { Net.on_player_joined = routine; }
void net_SetPlayerLeftHandler(NetEventHandler routine) { Net.on_player_left = routine; }
void net_SetSessionLostHandler(NetEventHandler routine) { Net.on_session_lost = routine; }
void net_SetServerLeftHandler(NetEventHandler routine) { Net.on_server_left = routine; }
void net_SetServerTimeoutHandler(NetTimeoutHandler routine) { Net.on_server_timeout = routine; }

// Gives -1 both for a closed driver and for an index that is not in the list; otherwise the result
// is that of the driver's join.
int32_t net_JoinByIndex(uint32_t index, const char* password) {
    if (!Net.initialised) return -1;
    NetSession* node = net_FindSessionByIndex(index);
    if (!node) return -1;
    return net_JoinSession(node, password);
}

void net_SendServerId(uint32_t player) {
    if (!Net.initialised) return;
    uint8_t msg[NET_SERVER_ID_SIZE] = {};
    msg[0] = (uint8_t)(NET_SERVER_ID_TYPE & 0xFF);
    msg[1] = (uint8_t)(NET_SERVER_ID_TYPE >> 8);
    // The id goes into bytes 4 to 7, low byte first, and bytes 2 and 3 stay zero. With server id
    // 0x0102 the whole message is 01 40 00 00 02 01 00 00.
    for (int i = 0; i < 4; i++) msg[4 + i] = (uint8_t)(Net.server_id >> (8 * i));
    net_SendToPlayerGuaranteed(msg, sizeof msg, player);
}

int32_t net_WaitServerId() { return net_GetServerId(5); }

// Calls offer with the same context until it reports Sent or Failed, or the retry limit is passed.
// It blocks the caller meanwhile, so the context and its data need to last only until it returns.
int32_t net_SendWithRetry(NetOffer (*offer)(void* context), void* context) {
    Net.busy_retries = 0;
    for (;;) {
        NetOffer r = offer(context);
        if (r == NetOffer::Sent) return 0;
        if (r == NetOffer::Failed) return 1;
        Net.busy_retries++;
        // Keeps window messages moving while the network is busy, as nothing else in this loop
        // gives them a turn.
        sys_PumpMessages();
        // The test follows the increment: the 2048th busy answer still allows another offer, and
        // the 2049th makes the count 2049 and gives up with 2.
        if (Net.busy_retries > NET_BUSY_RETRIES) return 2;
    }
}
