// The game server: the authoritative world of a running game, sixteen
// player slots, the events it queues for them and the packets it sends.
#pragma once

#include <cstdint>

#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/proto.h"

struct GameRules;
struct PlayerSlot;

constexpr uint32_t SERVER_SLOTS = 16;
constexpr uint32_t SERVER_SEND_BUFFER_SIZE = 16384;
constexpr uint32_t SERVER_EVENT_POOL = 256;
constexpr uint32_t SERVER_SLOT_EVENT_POOL = 128;
constexpr uint32_t SERVER_EVENT_MESSAGE = EV_HEADER_SIZE + 132;  // the largest event
constexpr uint32_t SERVER_FAR_QUEUE = 399;    // entries, then the -1 end mark
constexpr uint32_t SERVER_NEAR_RECORDS = 18;  // plus one from the far queue
constexpr uint32_t SERVER_SIZE_RING = 64;
constexpr uint32_t SERVER_TRAFFIC = 32;

// Server pool slots.
enum : uint32_t { SERVER_POOL_PLAYERS = 0, SERVER_POOL_AI = 1, SERVER_POOL_WEAPONS = 2, SERVER_POOL_STATICS = 3 };

// Delivery modes of a queued event (bits).
enum : uint16_t {
    EVENT_TO_ALL = 0,
    EVENT_IN_RANGE = 1,   // players whose aircraft is within range of the position
    EVENT_NOT_SLOT = 2,   // not to the slot
    EVENT_ONLY_SLOT = 4,  // only to the slot
    EVENT_SQUADRON = 8,   // only to players of the squadron
};

// A queued server event: a DllList element, then the message it carries.
struct ServerEvent {
    DllElement link;
    uint16_t mode;
    uint16_t budget;
    int32_t range;  // 16.16
    PlayerSlot* slot;
    uint16_t squadron;
    uint16_t has_position;
    int32_t position[3];
    // The event as it goes on the wire: type, length, id, value, payload.
    uint8_t message[SERVER_EVENT_MESSAGE];
};

// The parameter record of the queue routines.
struct EventRequestRecord {
    uint16_t mode;
    uint16_t type;
    uint32_t value;
    uint32_t second;
    uint32_t third;
    int32_t range;
    const int32_t* position;  // or null
    PlayerSlot* slot;
    uint16_t budget;
    const char* text;
    uint32_t word;  // squadron or sound word
    uint32_t flag;
};
extern EventRequestRecord EventRequest;

struct PlayerSlot {
    uint32_t last_frame;
    uint32_t ticks_since_state;
    uint32_t spare0;
    uint32_t far_count;
    int32_t score;
    DCB* target;
    uint32_t next_state_tick;
    int32_t eye[3];
    uint32_t received;
    uint32_t statics_left;
    uint32_t first_state_pending;
    uint32_t active;
    uint32_t batch_size, batch_id;
    DCB* aircraft;
    uint16_t in_use;
    uint16_t remote;
    uint32_t index;
    uint32_t net_player;
    struct StaticEntry {
        DCB* object;
        int32_t distance;
    }* static_list;
    uint32_t* confirm_buffer;  // PROTO_MAX_IDS ids
    DllList event_pool;
    struct FarEntry {
        DCB* object;
        uint32_t id;  // the object's id when queued: a record reused since is skipped
    }* far_queue;     // "PLAYER OBJ QUE": SERVER_FAR_QUEUE entries, then object null
    uint32_t far_cursor;
    RosterEntry* name;
    uint32_t* tag_buffer;      // PROTO_MAX_IDS ids
    int32_t squadron;
    uint8_t enemy_side_flags, own_side_flags;
    uint16_t side;
    ServerEvent* pending;
    uint32_t tag_count, confirm_count;
    uint32_t level_pending;
    uint32_t level_id;
    uint32_t spare1;
    uint32_t squadron_cursor;
    void* mem_start;
    void* mem_end;
    uint32_t ticks_in_game;
    uint32_t chat_block;
    uint32_t squadrons_started;
};

struct ServerRecord {
    PlayerSlot* slots;  // "Player Buffer": SERVER_SLOTS slots
    uint32_t player_count;
    uint8_t* send_buffer;
    DcbPoolSet pools;
    uint32_t frame;
    DllList event_pool;
    ServerEvent* event_queue;  // newest first
    void* anchor;
    uint32_t* tmp_buffer;      // ids of the packet being read
    uint32_t tmp_count;
    uint32_t send_interval;
    uint32_t send_shift;
    uint32_t send_mask;
    uint32_t send_stamp;
    uint32_t* traffic;         // dedicated server: SERVER_TRAFFIC entries
    uint32_t traffic_index;
    uint32_t session_lost;
    DCB* player_object;
    const GameRules* rules;
    uint32_t player_limit;
    uint32_t respawn_option;
    uint32_t session_id;
    uint32_t game_over_tick;
    uint32_t restart_request;
    uint32_t client_session;
    void* level_mem_start;
    void* level_mem_end;
    uint32_t peak_players;
    uint32_t going_down;       // F2 was pressed: the status screen shows the notice
    uint32_t fade_in_pending;  // dedicated server: fade in after the first status frame
    uint32_t sizes[SERVER_SIZE_RING];
    uint32_t size_index;
    uint32_t largest_packet;
    PlayerSlot* current;       // the slot of the packet being read
};
extern ServerRecord Server;

// ServerModule's routines.
void Server_Init();
uint32_t Server_Tick();
void Server_Render();
void Server_Shutdown();

void Server_InstallNetCallbacks();
void Server_OnPlayerJoined();
void Server_OnPlayerLeft();
void Server_OnSessionLost();

// Event queueing: fill EventRequest, then call. Each takes an event from the
// pool and does nothing when it is empty. The fields each routine reads:
//   QueueEvent         type, value, budget, mode, range, position, slot, word (squadron)
//   QueueText          text, mode, value (sound kind), slot, word (squadron)
//   QueueScores        mode, slot
//   QueuePlayerInfo    value (roster index), slot
//   QueueSquadronName  text (name), value (index), flag, mode, slot
//   QueueNextRound     value, mode, range, position, slot
// A mode-1 event without a position goes to every player.
void Server_QueueEvent();
void Server_QueueEventC(uint16_t type, uint32_t value, uint16_t budget, uint16_t mode, int32_t range,
                        PlayerSlot* slot, const int32_t* position);
void Server_QueueText();
void Server_QueueTextC(const char* text, uint16_t mode, uint32_t sound_kind, PlayerSlot* slot, uint32_t squadron);
void Server_QueueScores();
void Server_QueuePlayerInfo();
void Server_QueuePlayerInfoC(const RosterEntry* name, uint32_t index, PlayerSlot* slot);
void Server_QueueSquadronName();
void Server_QueueSquadronNameC(const char* name, uint32_t index, uint16_t mode, PlayerSlot* slot, uint32_t flag);
void Server_QueueLaunch(DCB* projectile, PlayerSlot* slot, uint32_t sound_choice);
void Server_QueueNextRound();

void Server_SendToPLayer(PlayerSlot* slot, uint32_t size);
// The slots in use sorted by score, best first; at most 8. Returns the count.
uint32_t Server_RankPlayers(PlayerSlot** out);
// Reads one client packet from the network player net_player (0 for the
// local player's loopback).
void Server_ReadPacket(const uint8_t* packet, uint32_t size, uint32_t net_player);
// The hit routine of a player's aircraft on the server.
void Server_HitPlayer(DCB* aircraft, DamageRecord* damage);
// The slot of a player's aircraft, or null.
PlayerSlot* Server_SlotOfAircraft(const DCB* aircraft);
// (Re)builds a remote slot's list of static objects still to deliver,
// nearest to its aircraft first, freeing the old list; the local slot gets
// none. The session code calls it after a restart or a level change.
void Server_BuildStaticList(PlayerSlot* slot);
