// What stays inside the game server: the steps its tick is made of, the
// build of one slot's packet, the status screen, and the table of routines
// of other parts the server calls while it reads a client's messages.
#pragma once

#include <cstdint>

#include "sim/server.h"

// Packets read in one receive pass at most: a peer that floods the server
// cannot hold the tick; what is left waits in the transport for the next.
constexpr uint32_t SERVER_RECEIVE_CAP = 256;
// Join and leave notices that can wait for the tick's next fixed point.
constexpr uint32_t SERVER_NOTICES = 64;
// Bytes of a joining player's data kept with its notice (the first word is
// the team request).
constexpr uint32_t SERVER_JOIN_DATA = 16;
// Explosion kinds a client may report: 0 the small kind, 1 the large one.
constexpr uint32_t SERVER_EXPLOSION_KINDS = 2;
// Wingman orders 0..9; sides 0 (fighter) and 1 (bomber).
constexpr uint32_t SERVER_WINGMAN_ORDERS = 10;
constexpr uint32_t SERVER_SIDES = 2;
// The largest near-objects block: header, 18 records and one far object.
constexpr uint32_t SERVER_NEAR_BLOCK_MAX = PKT_NEAR_HEADER_SIZE + (SERVER_NEAR_RECORDS + 1) * PKT_NEAR_RECORD_SIZE;

// Routines of other parts the message handlers call. Tests put recorders in
// place; ServerCallsDefault holds the real ones.
struct ServerCallTable {
    void (*release)(DCB* aircraft, uint32_t kind, DCB* target, DcbPoolSet* set);
    void (*release_bomb)(DCB* aircraft, uint32_t kind, const int32_t point[3], uint32_t target_mode, DcbPoolSet* set);
    void (*explosion)(const int32_t position[3], uint32_t kind, DcbPool* pool);
    void (*order_wingman)(DCB* aircraft, uint32_t order);
    void (*player_event)(uint32_t kind, uint32_t id);
    void (*raise_event)(uint32_t kind, uint32_t sub, uint32_t a, uint32_t b);
    bool (*chat_blocked)(const char* text);
};
extern ServerCallTable ServerCalls;
extern const ServerCallTable ServerCallsDefault;

// Server_Init's first step: the record cleared, the anchor, the slots, the
// send and id buffers and the event pool. Returns 0 when memory ran out.
int Server_InitRecords();
// Chooses and installs the rules of the game type.
void Server_SelectRules();
// The tick's steps.
void Server_StepSlots();
void Server_StepObjects();
void Server_Receive();
void Server_DistributeEvents();
void Server_SendPackets();
// Applies the join and leave notices that waited for a fixed point.
void Server_ApplyNotices();
// Builds one slot's packet into the send buffer; returns its size.
uint32_t Server_BuildPacket(PlayerSlot* slot);
// Gives a slot its aircraft: hit routine, slot byte, side, the rules' hooks.
void Server_AttachAircraft(PlayerSlot* slot, DCB* aircraft);
// The text of a number of the game's string table ("" when missing).
const char* Server_Text(int32_t number);

// The dedicated server's status screen.
void ServerStatus_Init();
void ServerStatus_Draw();
void ServerStatus_Forget();
// Status frames drawn since init.
extern uint32_t ServerStatusFrames;
