// The network transport: the game's one door to the network. Every net_
// routine forwards to the slot of the same meaning in the current driver, a
// table of 31 routines filled once over the DirectPlay-like service and once
// over the linkmux library. Both drivers share the state record Net, the
// session list and the result codes below.
#pragma once

#include <cstdint>

// Result codes. Connects, init, disconnect and player creation: 0 ok, 1
// failure. Enumeration, join and host: 0, 1 still connecting (call again),
// -1 error, -2 wrong password, -3 the session takes no new players. Sends:
// 0 sent, 1 error, 2 still busy after 2049 attempts.
enum : int32_t {
    NET_OK = 0,
    NET_FAIL = 1,
    NET_CONNECTING = 1,
    NET_ERROR = -1,
    NET_WRONG_PASSWORD = -2,
    NET_NO_NEW_PLAYERS = -3,
    NET_SEND_BUSY = 2,
};

// A message is at most this long: the size of each driver's message buffer.
constexpr uint32_t NET_MESSAGE_MAX = 32768;
// A send is offered at most this many times while the network answers busy.
constexpr uint32_t NET_BUSY_RETRIES = 2048;
// The session list holds at most this many sessions; names are cut to this
// many characters.
constexpr uint32_t NET_MAX_SESSIONS = 64;
constexpr uint32_t NET_SESSION_NAME_MAX = 127;

struct NetGuid {
    uint8_t bytes[16];
};

// The application GUID that marks this game's sessions in both drivers.
extern const NetGuid NET_APP_GUID;

// One node of the session list; the name's characters follow the fixed
// fields in the same block.
struct NetSession {
    NetSession* next;
    NetSession* prev;
    uint32_t index;
    char* name;
    NetGuid instance;
    NetGuid application;
    uint32_t password_required;
    uint32_t current_players;
    uint32_t max_players;
    uint32_t user[4];
    uint32_t reserved[2];
};

using NetEventHandler = void (*)();
using NetTimeoutHandler = void (*)(uint32_t seconds);

struct NetDriver {
    NetSession* (*addSession)(const char* name, const NetGuid* instance, const NetGuid* application,
                              uint32_t password_required, uint32_t current_players, uint32_t max_players,
                              uint32_t user1, uint32_t user2, uint32_t user3, uint32_t user4);
    void (*removeSession)(NetSession* node);
    void (*clearSessions)();
    NetSession* (*findSessionByGuid)(const NetGuid* instance);
    NetSession* (*findSessionByIndex)(uint32_t index);
    void (*renumberSessions)();
    int32_t (*init)();
    void (*close)();
    int32_t (*connectTcpip)(const char* const* address);
    int32_t (*connectModem)(const char* const* phone);
    int32_t (*connectSerial)(const uint32_t* settings);
    int32_t (*connectIpx)();
    int32_t (*disconnect)();
    int32_t (*startEnumSessions)();
    int32_t (*stopEnumSessions)();
    int32_t (*joinSession)(NetSession* node, const char* password);
    int32_t (*hostSession)(const char* session_name, const char* player_name, uint32_t max_players,
                           const char* password, uint32_t user1, uint32_t user2, uint32_t user3, uint32_t user4);
    int32_t (*closeSession)();
    int32_t (*createPlayer)(const char* name, uint32_t server, const void* data, uint32_t size);
    int32_t (*destroyPlayer)();
    int32_t (*pendingMessageCount)();
    uint8_t* (*receive)();
    int32_t (*sendToServer)(const void* data, uint32_t size);
    int32_t (*sendToServerGuaranteed)(const void* data, uint32_t size);
    int32_t (*sendToPlayer)(const void* data, uint32_t size, uint32_t player);
    int32_t (*sendToPlayerGuaranteed)(const void* data, uint32_t size, uint32_t player);
    int32_t (*sendToAll)(const void* data, uint32_t size);
    const char* (*getPlayerName)(uint32_t player);
    int32_t (*setPlayerName)(uint32_t player, const char* name);
    int32_t (*getServerId)(uint32_t seconds);
    void (*cancelJoin)();
};

struct NetState {
    uint32_t initialised;
    uint32_t connection_type;  // 0 none, 1 IPX, 2 TCP/IP, 3 modem, 4 serial
    NetSession* session_head;
    NetSession* session_tail;
    uint32_t session_count;
    uint32_t sessions_changed;
    uint32_t own_id;
    uint32_t server_id;
    uint32_t last_sender;
    int32_t num_players;
    uint32_t total_logins;
    uint32_t msgs_sent;
    uint32_t msgs_got;
    uint32_t sys_msgs;
    uint8_t* last_message;
    uint32_t last_size;
    uint32_t busy_retries;
    uint32_t hosting;
    const void* joined_data;
    uint32_t joined_size;
    NetEventHandler on_player_joined;
    NetEventHandler on_player_left;
    NetEventHandler on_session_lost;
    NetEventHandler on_server_left;
    NetTimeoutHandler on_server_timeout;
    uint32_t peer_to_peer;
    const NetDriver* selected_driver;
};

enum : uint32_t { NET_CONN_NONE = 0, NET_CONN_IPX = 1, NET_CONN_TCPIP = 2, NET_CONN_MODEM = 3, NET_CONN_SERIAL = 4 };

// The message that tells a new player the server player's id (8 bytes, LE).
constexpr uint16_t NET_SERVER_ID_TYPE = 0x4001;
constexpr uint32_t NET_SERVER_ID_SIZE = 8;

extern NetState Net;
extern const NetDriver net_DirectPlayDriver;
extern const NetDriver net_LinkmuxDriver;
extern const NetDriver* net_CurrentDriver;

// Forwarding routines
NetSession* net_AddSession(const char* name, const NetGuid* instance, const NetGuid* application,
                           uint32_t password_required, uint32_t current_players, uint32_t max_players,
                           uint32_t user1, uint32_t user2, uint32_t user3, uint32_t user4);
void net_ClearSessions();
NetSession* net_FindSessionByGuid(const NetGuid* instance);
NetSession* net_FindSessionByIndex(uint32_t index);
void net_RenumberSessions();
void net_Close();
int32_t net_ConnectTcpip(const char* const* address);
int32_t net_ConnectModem(const char* const* phone);
int32_t net_ConnectSerial(const uint32_t* settings);
int32_t net_ConnectIpx();
int32_t net_Disconnect();
int32_t net_StartEnumSessions();
int32_t net_StopEnumSessions();
int32_t net_JoinSession(NetSession* node, const char* password);
int32_t net_HostSession(const char* session_name, const char* player_name, uint32_t max_players, const char* password,
                        uint32_t user1, uint32_t user2, uint32_t user3, uint32_t user4);
int32_t net_CloseSession();
int32_t net_CreatePlayer(const char* name, uint32_t server, const void* data, uint32_t size);
int32_t net_DestroyPlayer();
uint8_t* net_Receive();
int32_t net_SendToServer(const void* data, uint32_t size);
int32_t net_SendToPlayer(const void* data, uint32_t size, uint32_t player);
int32_t net_SendToPlayerGuaranteed(const void* data, uint32_t size, uint32_t player);
const char* net_GetPlayerName(uint32_t player);
int32_t net_GetServerId(uint32_t seconds);
void net_CancelJoin();

// Routines with logic of their own
// kind 1 selects the linkmux driver, any other value the DirectPlay driver.
void net_SelectDriver(int kind);
int32_t net_Init();
void net_SetPlayerJoinedHandler(NetEventHandler routine);
void net_SetPlayerLeftHandler(NetEventHandler routine);
void net_SetSessionLostHandler(NetEventHandler routine);
void net_SetServerLeftHandler(NetEventHandler routine);
void net_SetServerTimeoutHandler(NetTimeoutHandler routine);
int32_t net_JoinByIndex(uint32_t index, const char* password);
void net_SendServerId(uint32_t player);
int32_t net_WaitServerId();
