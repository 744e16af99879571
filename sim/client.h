// The game client: the player's side of a running game.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/proto.h"

constexpr uint32_t CLIENT_SEND_BUFFER_SIZE = 16384;
constexpr uint32_t CLIENT_EVENT_POOL = 96;
constexpr uint32_t CLIENT_MESSAGE_MAX = MSG_HEADER_SIZE + 140;
constexpr uint32_t CLIENT_REMOTE_POOL = 200;
constexpr uint32_t CLIENT_KEEP_COUNT = 100;

// Client pool slots.
enum : uint32_t { CLIENT_POOL_PLAYER = 0, CLIENT_POOL_EFFECTS = 2, CLIENT_POOL_STATICS = 3, CLIENT_POOL_DEBRIS = 4 };

// A queued client message.
struct ClientEvent {
    DllElement link;
    uint16_t builder;
    uint16_t budget;
    DCB* sender;
    uint8_t message[CLIENT_MESSAGE_MAX];  // type, length, id, payload
};

struct ClientScore {
    uint16_t slot;
    int16_t score;
};

struct ClientRecord {
    // Cleared again at every mission restart and level change, up to
    // remote_list.
    uint32_t object_count;
    uint32_t frame;
    uint32_t server_frame;
    uint32_t tick;
    uint32_t next_objects_tick;
    uint32_t resync;  // the next near-objects block restarts the timing
    int32_t score;
    uint32_t controls[5];  // owned by the controls and the cockpit
    // Kept across restarts.
    DCB* remote_list;
    uint32_t kept_count, new_count;
    uint32_t level_loaded;
    uint32_t statics_received;
    uint32_t fade_in_pending;
    uint8_t* send_buffer;
    DllList event_pool;
    DcbPoolSet pools;
    DcbPool remote_pool;
    uint32_t net_id_base;
    uint32_t* confirm_buffer;  // PROTO_MAX_IDS ids
    int32_t start_position[3];
    int32_t start_yaw;
    uint32_t* event_tag_buffer;  // PROTO_MAX_IDS ids
    uint32_t* tmp_buffer;
    uint32_t objects_interval;
    uint32_t send_shift;
    uint32_t send_mask;
    void* anchor;
    uint32_t last_batch;     // batch id of the last static objects handled
    uint32_t ack_batch;      // acknowledge this batch in the next packet
    uint32_t ack_pending;
    uint8_t enemy_side_flags, own_side_flags;
    int32_t squadron;
    uint32_t game_kind;
    uint32_t chosen_side;
    uint32_t connection_lost;
    uint32_t session_id;
    uint32_t winning_team, winning_slot;
    uint32_t frame_session;
    uint32_t confirm_count, tag_count, tmp_count;
    uint32_t last_event_id;
    ClientEvent* send_queue;
    uint32_t level_id;
    void* level_mem_start;
    void* level_mem_end;
    uint32_t roster_count;
    uint32_t score_count;
    uint32_t loadout_kind;
    int32_t send_result;
    ClientScore scores[EV_SCORES_MAX];
    uint32_t objects_arrived;   // a PKT_OBJECTS_NEAR was read in this receive pass
    uint32_t round_start_action;
    uint32_t server_info[3];    // the numbers of the last EV_SERVER_INFO
    uint32_t mission_start_tick;
    uint32_t nearest_missile;   // distance of the nearest missile aimed at the player
};
extern ClientRecord Client;

// The bytes of ClientRecord a restart clears.
constexpr size_t CLIENT_RESTART_CLEAR = offsetof(ClientRecord, remote_list);

// ClientModule's routines.
void Client_Init();
uint32_t Client_Tick();
void Client_Render();
void Client_Shutdown();

// Reads one server packet.
void Client_ReadPacket(const uint8_t* packet, uint32_t size);
// Builds and sends the client's packet.
void Client_SendPacket();

// Message builders: each takes a message from the pool (nothing is sent
// when it is empty) and queues it.
void Client_SendChat(const char* text, uint32_t team, uint32_t second);
void Client_SendChatC(const char* text, uint32_t team);
void Client_SendTrigger(uint32_t kind, uint32_t id);
void Client_SendRequest(uint32_t code, uint32_t value);
void Client_SendSideChange(uint32_t side);
void Client_SendWingmanOrder(uint32_t order);
void Client_SendLaunch(DCB* projectile);
void Client_SendHit(DCB* object, DamageRecord* damage);        // hit routine of remote objects
void Client_SendHitKeyed(DCB* object, DamageRecord* damage);   // hit routine of client statics
void Client_SendRelease(uint32_t target_id, uint32_t weapon_kind);
void Client_SendStatus(uint32_t bits);
void Client_SendShotDown();
void Client_SendExplosion(const int32_t position[3], uint32_t kind);
void Client_SendBombRelease(const int32_t target[3], uint32_t weapon_kind, uint32_t target_mode);
void Client_SendCrashed();
void Client_SendReady(uint32_t level_id);
void Client_SendSquadron(const char* name, const char* password);

void Client_PlayGameMusic();
void Client_PlayWinMusic();
