// The session engine under both network services (the DirectPlay-like
// service and the linkmux library): client/server sessions over ENet on
// IPv4, found by a UDP query to an address or the local broadcast, joined
// with a password proof, with players, guaranteed and plain messages and
// system items for players joining and leaving and the host going away.
//
// The host process holds the session: it assigns player ids, counts the
// player limit and routes every message; clients talk to the host only. A
// client learns of the host's players and nothing of other clients. All
// work happens inside the calls (nothing runs on another thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PsNode;

constexpr uint32_t PS_MESSAGE_MAX = 32768;    // largest message carried
constexpr uint32_t PS_NAME_MAX = 127;         // session and player names
constexpr uint32_t PS_PASSWORD_MAX = 63;
constexpr uint32_t PS_PLAYER_DATA_MAX = 1024;  // data given at a player's creation
constexpr uint32_t PS_ENUM_CACHE_MAX = 64;     // sessions remembered by enumeration
constexpr uint32_t PS_WAIT_MS = 5000;          // connect, join and player creation time-out

struct PsSessionInfo {
    uint8_t instance[16] = {};
    uint8_t application[16] = {};
    uint32_t flags = 0;
    uint32_t max_players = 0;  // 0: no limit
    uint32_t current_players = 0;
    uint32_t user[4] = {};
    bool password_required = false;
    std::string name;
};

enum class PsResult { Ok, Pending, WrongPassword, Full, NoSession, Busy, TooBig, InvalidPlayer, NotInSession, Error };

// What a node hands its caller, in arrival order.
enum class PsItemKind { Data, PlayerJoined, PlayerLeft, ServerLeft, SessionLost, Silent };
struct PsItem {
    PsItemKind kind = PsItemKind::Data;
    uint32_t from = 0;     // the sending player; 0 for system items
    uint32_t to = 0;       // the local player it is for; 0 for every local player
    uint32_t player = 0;   // PlayerJoined, PlayerLeft, ServerLeft: the player
    uint32_t seconds = 0;  // Silent: whole seconds since the host was last heard
    std::vector<uint8_t> data;  // Data: the message; PlayerJoined: the player's data
};

struct PsOptions {
    uint32_t magic = 0;          // tells this service's packets from another's
    uint16_t default_port = 0;   // when an address names none
    bool report_silence = false; // a client queues Silent items while the host is quiet
};

PsNode* ps_Create(const PsOptions& options);
void ps_Destroy(PsNode* node);
// "" (enumerate by broadcast, host on every interface), "a.b.c.d" or
// "a.b.c.d:port". False when the text is not such an address.
bool ps_SetAddress(PsNode* node, const char* text);
// Services the network without waiting.
void ps_Poll(PsNode* node);

// Enumeration: sends a query (again once a second while called), reads the
// answers that have come, and keeps the sessions of this application heard
// from in the last few seconds.
void ps_EnumQuery(PsNode* node, const uint8_t application[16]);
void ps_EnumStop(PsNode* node);
const std::vector<PsSessionInfo>& ps_EnumSessions(PsNode* node);

PsResult ps_Host(PsNode* node, const PsSessionInfo& info, const char* password);
// One step of a join: Pending until the host has answered (or PS_WAIT_MS).
PsResult ps_Join(PsNode* node, const uint8_t instance[16], const char* password);
void ps_CancelJoin(PsNode* node);
// Leaves the session (as host: ends it for everyone).
void ps_Leave(PsNode* node);
bool ps_InSession(const PsNode* node);
bool ps_IsHost(const PsNode* node);

PsResult ps_CreatePlayer(PsNode* node, const char* name, const void* data, uint32_t size, bool server, uint32_t* id);
PsResult ps_DestroyPlayer(PsNode* node, uint32_t id);
bool ps_IsLocalPlayer(const PsNode* node, uint32_t id);
// The first local player, 0 when there is none.
uint32_t ps_FirstLocalPlayer(const PsNode* node);
// The session's server player, 0 when none is known.
uint32_t ps_ServerPlayer(const PsNode* node);
// A known player's name and data; false for an unknown id.
bool ps_GetPlayer(const PsNode* node, uint32_t id, const std::string** name, const std::vector<uint8_t>** data);
bool ps_SetPlayerName(PsNode* node, uint32_t id, const char* name);
// A known player's address as "a.b.c.d:port"; false for an unknown id.
bool ps_PlayerAddress(const PsNode* node, uint32_t id, std::string* out);

// to 0: every player but the sender.
PsResult ps_Send(PsNode* node, uint32_t from, uint32_t to, const void* data, uint32_t size, bool guaranteed);
// Takes the next item for a local player (0: for any local player).
bool ps_Next(PsNode* node, uint32_t to, PsItem* out);
uint32_t ps_Pending(PsNode* node, uint32_t to);

// Tests of hostile input: a raw datagram to an address, and any bytes as one
// packet to the node's peers (a client's host, or every client of a host).
bool ps_SendRawDatagram(const char* address, const void* data, size_t size);
PsResult ps_SendRawPacket(PsNode* node, const void* data, size_t size);

// A UDP port on 127.0.0.1 that nothing uses at the moment, for tests; 0 when
// none could be had.
uint16_t plat_PickFreePort();
