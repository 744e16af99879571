// The game server: the authoritative world of a running game. Every tick it
// runs the simulation, reads the players' packets and sends each player its
// own packet; other parts hand it events for the players through the
// Server_Queue* routines.
//
// Everything a client sends is outside input. A packet is read only when it
// comes from a player that holds a slot, starts with that player's own state
// block and walks cleanly block by block; a packet that fails any of this is
// dropped whole. Each message is then checked field by field before it acts.
#include "sim/server.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/display/pal.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/math/random.h"
#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/loading.h"
#include "frontend/squadron.h"
#include "render/chat.h"
#include "render/flight.h"
#include "sim/ai.h"
#include "sim/client.h"
#include "sim/level.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "sim/rules.h"
#include "sim/server_local.h"
#include "sim/session.h"
#include "sim/trace.h"
#include "sim/trigger.h"
#include "sim/weapons.h"

// Drives a running game from one tick: queued joins and leaves are applied, the world is stepped,
// client packets are read and acted on, and the slots due in this frame are sent a packet. Game
// code and message handlers add events to Server.event_queue; Server_DistributeEvents copies them
// into per-slot pending lists, and server_WriteEvents sends a copy until the client acknowledges
// it or its budget is spent. The slots, pools, buffers and the frame counter live in this one
// record, so Server_Init has to succeed first; after a failed set-up the null pointers in it make
// the other routines return early.
ServerRecord Server;
// The parameter block of the Server_Queue* routines. The variants ending in C clear it before
// filling it, so a field left from an earlier request cannot leak into the next; code that fills
// it by hand has to set each field its routine reads.
EventRequestRecord EventRequest;

const ModuleRecord ServerModule = {Server_Init, Server_Tick, Server_Render, Server_Shutdown, 0};

// The entries are matched to the fields of ServerCallTable by position, so a new call has to be
// added at the same place in both.
const ServerCallTable ServerCallsDefault = {
    Weapon_Release, Weapon_ReleaseBomb, Weapon_Explosion,  Player_OrderWingman,
    Server_PlayerEventHook, Trigger_RaiseEvent, chat_IsBlocked,
};
// A writable copy of the defaults. The message handlers and the target-change code call through
// it, so replacing an entry here redirects them without touching the handlers.
ServerCallTable ServerCalls = ServerCallsDefault;

namespace {

// World distances, 16.16.
constexpr int32_t kRelativeRange = 1520 << 16;  // near objects sent relative to the camera
constexpr int32_t kNearRange = 2280 << 16;      // near-object candidates around the camera
constexpr int32_t kFarRange = 15200 << 16;      // the far queue around the aircraft
constexpr int32_t kLaunchRange = 1140 << 16;
constexpr int32_t kBlastRange = 760 << 16;
constexpr int32_t kImpactRange = 15960 << 16;
// The distance constants are 16.16 in an int32_t: 19000 << 16 is 1,245,184,000 and still fits,
// while 32768 units or more would not. server_Within widens the range to double before squaring
// it.
constexpr int32_t kRespawnRange = 19000 << 16;

// A budget counts the packets a copy of an event may travel in. An acknowledgement removes the
// copy sooner, so a large budget means repeating until it is confirmed, and a budget of 1 means
// one try.
constexpr uint16_t kBudgetLong = 2048;
constexpr uint16_t kBudgetText = 16;
// Squadron announcements: texts of the game's table.
constexpr int32_t kTextSquadron = 373, kTextSquadronJoined = 374, kTextSquadronFormed = 375,
                  kTextSquadronRefused = 376;
// Ticks of silence one chat message costs its sender. msg_Chat adds them and Server_StepSlots
// takes one off per tick.
constexpr uint32_t kChatBlockStep = 40;
constexpr uint32_t kHitDamage = 80;
constexpr int16_t kRepairedHitPoints = 0x400;
// A relayed gun round flies two steps of 2.0 a frame.
constexpr int32_t kRoundSpeed = 0x20000;

constexpr uint32_t kLevelFlagsBombTargets = 1;
constexpr uint32_t kLevelFlagsCtf = 2;

// These three are bits of byte 21 of a near record. They are merged with the object's own
// net_flags, and two of them depend on the receiver, so the same object can carry different flags
// in two players' packets.
constexpr uint8_t kNearTargetsYou = 0x01;
constexpr uint8_t kNearRelative = 0x10;
constexpr uint8_t kNearPlaceDirectly = 0x20;

// Marks a weapon record filled from a client's launch message. server_Gather and the target test
// in server_WriteNear pass over such records.
constexpr uint8_t kOriginRelayed = 4;
constexpr uint8_t kStateAirborne = 1;
constexpr uint8_t kWarningTargeted = 4;

constexpr uint32_t kVkEscape = 27;
constexpr uint32_t kVkF1 = 0x70;
constexpr uint32_t kVkF2 = 0x71;

// More records than every pool of a level holds together.
constexpr uint32_t kListBound = 4096;

const char* const kChatRefused = "~4CHAT TEXT NOT ACCEPTED DUE TO CONTENT";
const char* const kInvulnerableOver = "~4--- INVULNERABLE TIME IS UP ---";
const char* const kGoingDown1 = "~2** ~4The SERVER will be going down in a few minutes ~2**";
const char* const kGoingDown2 = "~2** ~4It will be back up shortly. ~2**";
const char* const kNoName = "N/A";

// ---- Join and leave notices -------------------------------------------------
//
// The transport's notices run inside net_Receive and sys_PumpMessages, and
// every send pumps messages between busy retries: a departure that freed a
// slot there could pull the slot out from under the receive loop or the send
// loop. So the transport's notices wait in this queue, and the tick applies
// them at fixed points where nothing walks the slots. The queue lives outside
// Server: a player may join between the transport's set-up and Server_Init.

enum : uint8_t { NOTICE_JOIN = 1, NOTICE_LEAVE = 2 };

// A notice owns copies of the name and join data. It is applied later in the tick, when
// Net.joined_data may already describe somebody else.
struct Notice {
    uint8_t kind;
    uint8_t remote;
    uint32_t id;
    char name[ROSTER_NAME_SIZE];
    uint8_t data[SERVER_JOIN_DATA];
    uint32_t data_size;
};

// A ring: head is the oldest notice and the next one goes to (head + count) modulo the size, so
// joins and departures are applied in the order they came.
struct NoticeQueue {
    Notice items[SERVER_NOTICES];
    uint32_t head, count;
};
NoticeQueue g_notices;
// Nonzero while the server walks its slots: direct calls wait too.
uint32_t g_busy;

// A counter and not a flag, because the scopes nest: Server_Tick holds one while Server_Receive,
// Server_ReadPacket and Server_SendPackets add their own. The destructor lowers it on the early
// returns too.
struct BusyScope {
    BusyScope() { g_busy++; }
    ~BusyScope() { g_busy--; }
};

void notice_Push(uint8_t kind, uint8_t remote, uint32_t id) {
    // A notice that finds the ring full is dropped; the ones already waiting are kept.
    if (g_notices.count >= SERVER_NOTICES) return;
    Notice& n = g_notices.items[(g_notices.head + g_notices.count) % SERVER_NOTICES];
    n = Notice{};
    n.kind = kind;
    n.remote = remote;
    n.id = id;
    if (kind == NOTICE_JOIN) {
        // The local player has no transport entry, so his name comes from the settings. A null
        // name leaves the field empty, and server_Join then enters kNoName in the roster.
        const char* name = remote ? net_GetPlayerName(id) : Settings.player_name;
        if (name) {
            // Both sources may fill their field to the brim: at most 21 characters.
            size_t len = strnlen(name, ROSTER_NAME_SIZE - 1);
            std::memcpy(n.name, name, len);
            n.name[len] = 0;
        }
        if (remote && Net.joined_data && Net.joined_size) {
            n.data_size = std::min<uint32_t>(Net.joined_size, SERVER_JOIN_DATA);
            std::memcpy(n.data, Net.joined_data, n.data_size);
        }
    }
    g_notices.count++;
}

// ---- Small helpers ------------------------------------------------------------

bool server_Dedicated() { return GameMode.server && !GameMode.local_client; }

// Works in double because two 16.16 coordinates can differ by almost 2^32, and the square of that
// does not fit in 64 bits. The result is a squared distance, to be compared with a squared range.
double server_Distance2(const int32_t a[3], const int32_t b[3]) {
    double d2 = 0;
    for (int i = 0; i < 3; i++) {
        double d = (double)a[i] - (double)b[i];
        d2 += d * d;
    }
    return d2;
}

bool server_Within(const int32_t a[3], const int32_t b[3], int32_t range) {
    return server_Distance2(a, b) <= (double)range * (double)range;
}

int32_t server_Clamp32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

int16_t server_Clamp16(int32_t v) { return v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : (int16_t)v; }

bool server_IsPlayerAircraft(const DCB* object) {
    return object && object->pool == &Server.pools.pools[SERVER_POOL_PLAYERS];
}

// The player fields of an aircraft of the player pool, or null.
DcbPlayer* server_PlayerRecord(DCB* aircraft) {
    // The size test protects the downcast: a pool whose records are smaller than DcbPlayer has no
    // player fields to read.
    if (!server_IsPlayerAircraft(aircraft) || aircraft->pool->record_size < sizeof(DcbPlayer)) return nullptr;
    return static_cast<DcbPlayer*>(aircraft);
}

bool server_OnActiveList(const DCB* object) {
    // The head of the active list has no predecessor, so it is recognised by comparing it with the
    // list's head pointer. This answers without walking the list.
    return object && !object->is_free && (object->active_prev != nullptr || Server.pools.active == object);
}

const char* server_Name(const PlayerSlot* slot) {
    return slot && slot->name && slot->name->name[0] ? slot->name->name : kNoName;
}

// The cast relies on link being the first member of ServerEvent; moving it would break the list
// code throughout this file. A null element gives a null event, which ends the walks.
ServerEvent* server_EventOf(DllElement* element) { return reinterpret_cast<ServerEvent*>(element); }
DllElement* server_LinkOf(ServerEvent* event) { return event ? &event->link : nullptr; }

// Takes an event of the server's pool and puts it at the head of the queue:
// header written, payload zeroed. Null when the pool is empty.
ServerEvent* server_NewEvent(uint16_t type, uint32_t length, uint16_t mode, uint16_t budget, int32_t range,
                             PlayerSlot* slot, const int32_t* position) {
    // Checks the length before taking an element, so a refused request does not use up the pool.
    // The length must cover the header and fit the message field, since it is later used as the
    // copy size.
    if (!Server.event_pool.elements || length < EV_HEADER_SIZE || length > SERVER_EVENT_MESSAGE) return nullptr;
    DllElement* e = DllList_Take(&Server.event_pool);
    if (!e) return nullptr;
    ServerEvent* ev = server_EventOf(e);
    // Clears from mode to the end and leaves the link before it alone: the list pointers and the
    // serial number are kept there, and the serial becomes the message id of a slot's copy.
    std::memset(&ev->mode, 0, sizeof(ServerEvent) - offsetof(ServerEvent, mode));
    ev->mode = mode;
    ev->budget = budget;
    ev->range = range;
    ev->slot = slot;
    if (position) {
        ev->has_position = 1;
        for (int i = 0; i < 3; i++) ev->position[i] = position[i];
    }
    // The header holds the type at 0 and the length at 2. The id at 4 stays zero here and is
    // written by Server_DistributeEvents, since each slot's copy gets its own.
    proto_PutU16(ev->message, 0, type);
    proto_PutU16(ev->message, 2, length);
    // New events go to the front, so the queue runs newest first. Server_DistributeEvents starts
    // at the tail to restore the order in which they were queued.
    DllElement* head = server_LinkOf(Server.event_queue);
    DllList_Push(&head, e);
    Server.event_queue = server_EventOf(head);
    return ev;
}

void server_PutPosition(ServerEvent* ev, const int32_t* position) {
    // Writes bytes 12 to 23, so the event has to be at least 24 bytes long. Without a position
    // those bytes keep the zeros from server_NewEvent.
    if (!position) return;
    for (int i = 0; i < 3; i++) proto_PutI32(ev->message, 12 + 4 * i, position[i]);
}

// Takes an event out of a slot's pending list and returns it to its pool.
void server_DropPending(PlayerSlot* slot, ServerEvent* ev) {
    // The list routines work on a DllElement head, so it is converted, changed and written back.
    // After this call the event belongs to the pool again: a caller walking the list has to read
    // the next link beforehand or stop.
    DllElement* head = server_LinkOf(slot->pending);
    DllList_Unlink(&head, &ev->link);
    slot->pending = server_EventOf(head);
    DllList_Free(&slot->event_pool, &ev->link);
}

void server_QueueScoresTo(uint16_t mode, PlayerSlot* slot) {
    // Sets just the mode and the slot and leaves the other request fields as they were. The
    // leftover squadron word does no harm, because distribution looks at it only for
    // EVENT_SQUADRON, which no caller here passes.
    EventRequest.mode = mode;
    EventRequest.slot = slot;
    Server_QueueScores();
}

// Queues a text of the string table formatted with one or two names.
void server_QueueFormatted(int32_t number, const char* a, const char* b, uint16_t mode, uint32_t sound,
                           PlayerSlot* slot, uint32_t squadron) {
    // A local buffer is enough, because Server_QueueText copies the characters into the event
    // before this returns.
    char text[TEXT_SCRATCH_SIZE];
    Str_Format(Server_Text(number), text, sizeof text, a, b);
    Server_QueueTextC(text, mode, sound, slot, squadron);
}

// ---- Squadron names -------------------------------------------------------------

void server_SendNextSquadron(PlayerSlot* slot) {
    if (!slot->remote || !SquadronBuffer) return;
    // Sends one name per call, starting at the cursor and passing over unnamed records. With
    // records 0 and 2 named, the first call sends 0; the client's request code 2 moves the cursor
    // to 1, and the next call skips on and sends 2. At the limit nothing more is sent.
    uint32_t limit = std::min<uint32_t>(Server.player_limit, SQUADRON_RECORDS);
    while (slot->squadron_cursor < limit && SquadronBuffer[slot->squadron_cursor].name[0] == 0) slot->squadron_cursor++;
    if (slot->squadron_cursor >= limit) return;
    const SquadronRecord& r = SquadronBuffer[slot->squadron_cursor];
    char name[SQUADRON_NAME_SIZE];
    Proto_GetText(reinterpret_cast<const uint8_t*>(r.name), sizeof r.name, name, sizeof name);
    Server_QueueSquadronNameC(name, slot->squadron_cursor, EVENT_ONLY_SLOT, slot, 1);
}

// ---- Sorting near and far objects ---------------------------------------------------

struct SortEntry {
    double distance2;
    DCB* object;
};
// Shared scratch space that server_Gather overwrites from the start on each call. A caller has to
// be done with one result before it gathers again.
SortEntry g_sort[kListBound];

bool sort_Nearer(const SortEntry& a, const SortEntry& b) { return a.distance2 < b.distance2; }

// Objects of the active list a player may be sent: not its own aircraft,
// not a weapon relayed from a client, within range of the point (and
// airborne when asked). Sorted nearest first; returns how many.
uint32_t server_Gather(const DCB* own, const int32_t point[3], int32_t range, bool airborne_only) {
    const double r2 = (double)range * (double)range;
    uint32_t n = 0, walked = 0;
    // Both the steps walked and the entries stored are bounded, so a list that loops back on
    // itself cannot hang the server or run past g_sort.
    for (DCB* o = Server.pools.active; o && walked < kListBound && n < kListBound; o = o->active_next, walked++) {
        if (o == own || o->is_free || (o->origin_flags & kOriginRelayed)) continue;
        if (airborne_only && !(o->state_flags & kStateAirborne)) continue;
        double d2 = server_Distance2(o->position, point);
        if (d2 > r2) continue;
        g_sort[n++] = {d2, o};
    }
    // The stable sort keeps objects at equal distance in list order, so they do not swap places
    // between packets for no reason.
    std::stable_sort(g_sort, g_sort + n, sort_Nearer);
    return n;
}

void server_BuildFarQueue(PlayerSlot* slot) {
    slot->far_count = 0;
    slot->far_cursor = 0;
    if (!slot->far_queue) return;
    DCB* own = slot->aircraft;
    uint32_t n = own ? server_Gather(own, own->position, kFarRange, true) : 0;
    if (n > SERVER_FAR_QUEUE) n = SERVER_FAR_QUEUE;
    // The id is stored beside the pointer because the queue is used up over several packets, and a
    // record may have been reused by then. server_NextFar compares the two.
    for (uint32_t i = 0; i < n; i++) slot->far_queue[i] = {g_sort[i].object, g_sort[i].object->id};
    // With a full queue this end mark lands at index SERVER_FAR_QUEUE, which is why
    // server_AllocSlotMemory asks for one entry more.
    slot->far_queue[n] = {nullptr, 0};
    slot->far_count = n;
}

// The next far object not yet in this block, or null; every entry looked
// at is used up.
DCB* server_NextFar(PlayerSlot* slot, uint16_t stamp) {
    if (!slot->far_queue) return nullptr;
    // Hands out one object per packet, which spreads distant aircraft over time. With five entries
    // and none of them near, they go out one each in five packets, and server_WriteNear builds a
    // new queue for the sixth.
    while (slot->far_count > 0 && slot->far_cursor < SERVER_FAR_QUEUE) {
        PlayerSlot::FarEntry e = slot->far_queue[slot->far_cursor++];
        slot->far_count--;
        if (!e.object) {
            slot->far_count = 0;
            break;
        }
        // The record may have been freed or handed to another object since.
        if (!server_OnActiveList(e.object) || e.object->id != e.id || e.object->sent_stamp == stamp) continue;
        return e.object;
    }
    slot->far_count = 0;
    return nullptr;
}

// ---- Packet blocks ---------------------------------------------------------------------

void server_WriteLevel(ProtoWriter* w, PlayerSlot* slot) {
    const DCB* a = slot->aircraft;
    // The base is limited first so that the subtraction in the next line cannot fall below zero
    // and wrap to a huge unsigned count.
    uint32_t base = std::min<uint32_t>(Level.mission_shape_base, LEVEL_SHAPE_SLOTS);
    uint32_t shapes = std::min<uint32_t>(Level.mission_shape_count, LEVEL_SHAPE_SLOTS - base);
    uint32_t roster = std::min<uint32_t>(Server.player_limit, GAME_ROSTER_SIZE);
    // The route: the aircraft's own, else the mission's.
    const uint8_t* route = a && a->waypoints ? a->waypoints : Level.mission_waypoints;
    // The count has to come from the same source as the route pointer above. Mixing the aircraft's
    // route with the mission's count would read past the end of the shorter one.
    uint32_t points = a && a->waypoints ? a->waypoint_count : Level.mission_waypoint_count;
    if (!route) points = 0;
    // The header, shape names and roster have to fit whole, or no block is written. The waypoints
    // take the room that is left and are cut short when it is too little; 0xFFFF is the limit of
    // their 16-bit count.
    uint32_t fixed = PKT_LEVEL_HEADER_SIZE + PKT_LEVEL_SHAPE_SIZE * shapes + PKT_ROSTER_SIZE * roster;
    uint32_t room = Proto_Room(w);
    if (fixed > room) return;
    points = std::min<uint32_t>({points, (room - fixed) / PKT_WAYPOINT_SIZE, 0xFFFFu});
    uint8_t* b = Proto_BeginBlock(w, PKT_LEVEL, fixed + PKT_WAYPOINT_SIZE * points);
    if (!b) return;
    proto_PutU32(b, 4, PROTO_VERSION);
    proto_PutU16(b, 8, slot->index);
    proto_PutU16(b, 10, shapes);
    if (a) {
        for (int i = 0; i < 3; i++) proto_PutI32(b, 12 + 4 * i, a->position[i]);
        proto_PutI32(b, 24, a->yaw);
        proto_PutI32(b, 28, a->pitch);
        proto_PutI32(b, 32, a->roll);
        proto_PutU16(b, 36, a->type);
    }
    proto_PutU16(b, 38, points);
    proto_PutU16(b, 40, roster);
    proto_PutU32(b, 42, Server.session_id);
    proto_PutU32(b, 46, slot->level_id);
    b[52] = (uint8_t)LevelSelect.region;
    b[53] = (uint8_t)LevelSelect.time_of_day;
    b[54] = slot->enemy_side_flags;
    b[55] = slot->own_side_flags;
    // The rules write straight into the block at offsets of their own. The rule sets in
    // rules_standin.cpp use bytes 56 to 58 and 62, which no line here touches; a new field has to
    // stay clear of them.
    if (Server.rules && Server.rules->level_block) Server.rules->level_block(slot, b);
    // A player without a squadron has -1, which goes out as the byte 0xFF.
    b[61] = (uint8_t)(int8_t)slot->squadron;
    b[65] = (uint8_t)((Game.bomb_targets_listed ? kLevelFlagsBombTargets : 0) | (Game.ctf_option ? kLevelFlagsCtf : 0));
    Proto_PutText(b + 68, 16, LevelSelect.ref_name);
    uint8_t* p = b + PKT_LEVEL_HEADER_SIZE;
    for (uint32_t i = 0; i < shapes; i++, p += PKT_LEVEL_SHAPE_SIZE) {
        char name[LEVEL_SHAPE_NAME + 1];
        Proto_GetText(reinterpret_cast<const uint8_t*>(Level.shape_names[base + i]), LEVEL_SHAPE_NAME, name, sizeof name);
        Proto_PutText(p, PKT_LEVEL_SHAPE_SIZE, name);
    }
    // The test also keeps a null route out of memcpy, since points is zero whenever route is null.
    if (points) std::memcpy(p, route, (size_t)PKT_WAYPOINT_SIZE * points);
    p += PKT_WAYPOINT_SIZE * points;
    for (uint32_t i = 0; i < roster; i++, p += PKT_ROSTER_SIZE) {
        const RosterEntry& r = Game.roster[i];
        char name[ROSTER_NAME_SIZE];
        Proto_GetText(reinterpret_cast<const uint8_t*>(r.name), ROSTER_NAME_SIZE, name, sizeof name);
        Proto_PutText(p, ROSTER_NAME_SIZE, name);
        proto_PutU16(p, 22, r.squadron);
        proto_PutU16(p, 24, r.side);
    }
}

void server_WriteFrame(ProtoWriter* w, PlayerSlot* slot) {
    uint8_t* b = Proto_BeginBlock(w, PKT_FRAME, PKT_FRAME_SIZE);
    if (!b) return;
    DCB* a = slot->aircraft;
    proto_PutU32(b, 4, Server.frame);
    b[8] = a ? a->warning_flags : 0;
    b[9] = 0;  // the side alert words are not kept yet
    // The field is 16 bits wide: a score of 40000 is sent as 32767 instead of wrapping to a
    // negative number.
    proto_PutI16(b, 10, server_Clamp16(slot->score));
    proto_PutU32(b, 12, Server.session_id);
    // Warnings collect between two packets and are cleared once they are in one. If the block did
    // not fit, the early return above leaves them for the next packet.
    if (a) a->warning_flags = 0;
}

void server_WriteStatics(ProtoWriter* w, PlayerSlot* slot) {
    if (!slot->remote || !slot->static_list || slot->statics_left == 0) return;
    // Sends the front of the list, at most PKT_STATIC_MAX records. The same batch is sent again in
    // later packets until server_AckObjects sees its id and removes it from the list.
    uint32_t n = std::min<uint32_t>(slot->statics_left, PKT_STATIC_MAX);
    uint8_t* b = Proto_BeginBlock(w, PKT_STATIC_OBJECTS, PKT_STATIC_HEADER_SIZE + PKT_STATIC_RECORD_SIZE * n);
    if (!b) return;
    proto_PutU16(b, 4, slot->batch_id);
    proto_PutU16(b, 6, n);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t* r = b + PKT_STATIC_HEADER_SIZE + PKT_STATIC_RECORD_SIZE * i;
        DCB* o = slot->static_list[i].object;
        if (!o) continue;
        for (int k = 0; k < 3; k++) proto_PutI32(r, 4 * k, o->position[k]);
        proto_PutI16(r, 12, proto_AngleOut(o->yaw));
        proto_PutI16(r, 14, proto_AngleOut(o->pitch));
        proto_PutI16(r, 16, proto_AngleOut(o->roll));
        proto_PutU16(r, 18, o->type);
        r[20] = o->flags;
        r[21] = o->side_flags;
        r[22] = o->list_flags;
        r[24] = o->group;
        r[25] = o->instance;
        if (Server.rules && Server.rules->static_marks) Server.rules->static_marks(o, slot->aircraft, r);
    }
    // Remembered so that the acknowledgement removes exactly the records this batch carried.
    slot->batch_size = n;
}

// Copies the slot's pending events, oldest first, while they fit beside
// keep bytes held back for the blocks after them. What does not fit stays
// pending, its budget untouched, for the next packet.
void server_WriteEvents(ProtoWriter* w, PlayerSlot* slot, uint32_t keep) {
    if (!slot->pending) return;
    uint32_t room = Proto_Room(w);
    // The bytes in keep are taken off first, with a stop at zero, because room is unsigned and
    // would wrap when fewer bytes remain than are to be kept.
    room = room > keep ? room - keep : 0;
    uint32_t first = proto_U16(slot->pending->message, 2);
    // Tests the oldest event before opening the block, so a packet without room for it carries no
    // empty event block.
    if (room < PKT_EVENTS_HEADER_SIZE + first) return;
    uint8_t* b = Proto_BeginBlock(w, PKT_EVENTS, PKT_EVENTS_HEADER_SIZE);
    if (!b) return;
    uint32_t used = PKT_EVENTS_HEADER_SIZE, count = 0;
    ServerEvent* next = nullptr;
    for (ServerEvent* ev = slot->pending; ev; ev = next) {
        // Read before the event is copied, because spending the last of its budget returns it to
        // the pool.
        next = server_EventOf(ev->link.next);
        uint32_t length = proto_U16(ev->message, 2);
        // Stops at the first event that does not fit instead of trying smaller ones behind it:
        // later events must not overtake earlier ones in the block.
        if (length > SERVER_EVENT_MESSAGE || used + length > room) break;
        uint8_t* p = Proto_Reserve(w, length);
        if (!p) break;
        std::memcpy(p, ev->message, length);
        used += length;
        count++;
        // b sends in all: the copy that takes the budget to 0 is the last.
        if (ev->budget <= 1)
            server_DropPending(slot, ev);
        else
            ev->budget--;
    }
    // The block was opened with the size of its header alone and grew event by event, so its real
    // length is filled in at the end.
    proto_PutU16(b, 2, used);
    proto_PutU16(b, 4, count);
}

void server_WriteNearRecord(uint8_t* r, DCB* o, PlayerSlot* slot, uint8_t extra) {
    DCB* own = slot->aircraft;
    // A shift of 32 or more is undefined for a 32-bit value, so the count is held to 0 to 31. The
    // sums are unsigned, so positions at the edge of the world wrap instead of overflowing.
    const uint32_t shift = Server.send_shift & 31;
    int32_t predicted[3];
    // Sends where the object will be rather than where it is: with a send_shift of 2 the position
    // is moved on by four steps.
    for (int i = 0; i < 3; i++) predicted[i] = (int32_t)((uint32_t)o->position[i] + ((uint32_t)o->step[i] << shift));
    // Relative to the camera only when the object is near the aircraft and
    // the offset from the camera fits the field.
    bool relative = own && server_Within(predicted, own->position, kRelativeRange);
    int64_t offset[3];
    for (int i = 0; i < 3; i++) {
        // Shifting a 16.16 difference by 13 leaves eighths of a unit, so 16 bits reach about 4096
        // units either way: 100 units become 800. The range test above measures from the aircraft,
        // and the camera may be elsewhere, so each axis is checked as well. The absolute form
        // carries whole units.
        offset[i] = ((int64_t)predicted[i] - slot->eye[i]) >> 13;
        if (offset[i] < INT16_MIN || offset[i] > INT16_MAX) relative = false;
    }
    proto_PutU32(r, 0, o->id);
    for (int i = 0; i < 3; i++)
        proto_PutI16(r, 4 + 2 * i, relative ? (int16_t)offset[i] : (int16_t)(predicted[i] >> 16));
    // The rate is added at full precision and the upper half kept afterwards, so slow turns are
    // not rounded away before the shift multiplies them.
    proto_PutI16(r, 10, (int16_t)((int32_t)((uint32_t)o->yaw + ((uint32_t)o->yaw_rate << shift)) >> 16));
    proto_PutI16(r, 12, (int16_t)((int32_t)((uint32_t)o->pitch + ((uint32_t)o->pitch_rate << shift)) >> 16));
    proto_PutI16(r, 14, (int16_t)((int32_t)((uint32_t)o->roll + ((uint32_t)o->roll_rate << shift)) >> 16));
    // Eight fraction bits are kept: 2.0 is 0x20000 and goes out as 512. Objects that are not
    // airborne send 0, and the clamp keeps a negative or very high speed from wrapping.
    int32_t speed = (o->state_flags & kStateAirborne) ? (o->speed >> 8) : 0;
    proto_PutU16(r, 16, (uint32_t)std::clamp(speed, 0, 0xFFFF));
    r[18] = o->slot_byte;
    r[19] = (uint8_t)o->type;
    r[20] = o->engine_flags;
    uint8_t flags = (uint8_t)(o->net_flags | extra);
    if (own && o->target == own) flags |= kNearTargetsYou;
    if (relative) flags |= kNearRelative;
    r[21] = flags;
    r[22] = o->state_flags;
    r[23] = o->side_flags;
    // The hook runs after bytes 18 to 23 are filled, so it can change them for this receiver.
    // Bytes 24 to 26 are written after it, and a value it put there would be lost.
    if (!GameMode.single_player && Server.rules && Server.rules->object_marks) Server.rules->object_marks(o, own, r);
    r[24] = o->group;
    r[25] = o->instance;
    // Tells just whether the object still has hit points; the number itself is not sent.
    r[26] = o->hit_points > 0 ? 1 : 0;
}

void server_WriteNear(ProtoWriter* w, PlayerSlot* slot) {
    DCB* own = slot->aircraft;
    if (!own) return;
    // Each near block gets a new stamp, and an object is marked with it when chosen. That avoids
    // duplicates without clearing marks between players. After 0xFFFF comes 1.
    Server.send_stamp = (Server.send_stamp + 1) & 0xFFFF;
    if (Server.send_stamp == 0) Server.send_stamp = 1;  // 0 is what a record never sent carries
    const uint16_t stamp = (uint16_t)Server.send_stamp;
    // Has to happen before the near objects are gathered, because building the far queue fills
    // g_sort as well.
    if (slot->far_count == 0) server_BuildFarQueue(slot);

    // One place more than the near limit: the far object is added after the near loop has stopped
    // at SERVER_NEAR_RECORDS.
    DCB* chosen[SERVER_NEAR_RECORDS + 1];
    uint8_t extra[SERVER_NEAR_RECORDS + 1];
    uint32_t count = 0;
    DCB* target = own->target;
    // The player's target goes in first, whatever its distance, so a crowd of nearer objects
    // cannot push it out. It may have left the world since it was chosen, hence the test of the
    // active list.
    if (target && target != own && server_OnActiveList(target) && !(target->origin_flags & kOriginRelayed)) {
        target->sent_stamp = stamp;
        extra[count] = 0;
        chosen[count++] = target;
    }
    uint32_t n = server_Gather(own, slot->eye, kNearRange, false);
    for (uint32_t i = 0; i < n && count < SERVER_NEAR_RECORDS; i++) {
        DCB* o = g_sort[i].object;
        if (o->sent_stamp == stamp) continue;
        o->sent_stamp = stamp;
        extra[count] = 0;
        chosen[count++] = o;
    }
    if (DCB* far = server_NextFar(slot, stamp)) {
        far->sent_stamp = stamp;
        // A far object gets a turn in the queue instead of a place in each packet, and it carries
        // the flag that tells it apart from a near one.
        extra[count] = kNearPlaceDirectly;
        chosen[count++] = far;
    }
    uint8_t* b = Proto_BeginBlock(w, PKT_OBJECTS_NEAR, PKT_NEAR_HEADER_SIZE + PKT_NEAR_RECORD_SIZE * count);
    if (!b) return;
    proto_PutU16(b, 4, count);
    for (int i = 0; i < 3; i++) proto_PutI32(b, 6 + 4 * i, slot->eye[i]);
    for (uint32_t i = 0; i < count; i++)
        server_WriteNearRecord(b + PKT_NEAR_HEADER_SIZE + PKT_NEAR_RECORD_SIZE * i, chosen[i], slot, extra[i]);
}

// ---- Reading a client's packet --------------------------------------------------------

PlayerSlot* server_SlotOfSender(uint32_t net_player) {
    if (!Server.slots) return nullptr;
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        PlayerSlot* s = &Server.slots[i];
        if (!s->in_use) continue;
        // Sender 0 stands for the local player, who comes through the loopback. Server_Receive
        // skips transport packets with sender 0, so a remote packet cannot match the local slot.
        if (net_player == 0 ? !s->remote : (s->remote && s->net_player == net_player)) return s;
    }
    return nullptr;
}

bool server_IsPlayerState(uint16_t kind, const uint8_t* block, uint32_t length, const PlayerSlot* slot) {
    return kind == PKT_PLAYER_STATE && length >= PKT_PLAYER_STATE_SIZE && proto_U16(block, 22) == slot->index;
}

// Why a packet was dropped whole; the trace's "refused" lines carry it as
// their second number (the first is the sender's network player id).
enum : int32_t {
    REFUSED_NO_SLOT = 1,    // the sender holds no slot
    REFUSED_NOT_OWN = 2,    // it does not open with a whole player state of the sender's own slot
    REFUSED_MALFORMED = 3,  // a later block cut short or too short for its fields, or a state of another slot
};

void server_Refuse(uint32_t net_player, int32_t reason) {
    Trace_Event(Server.frame, "refused", (int32_t)net_player, reason, 0);
}

// The first walk: the packet starts with the sender's own state and every
// block is whole and long enough for what is read of it. 0 when it does,
// else the reason it is refused.
int32_t server_CheckPacket(const uint8_t* packet, uint32_t size, const PlayerSlot* slot) {
    ProtoReader r;
    Proto_BeginRead(&r, packet, size);
    uint16_t kind;
    const uint8_t* block;
    uint32_t length;
    // The whole packet is walked before anything in it acts. The handlers rely on this: they read
    // their fields at fixed offsets without checking lengths again, so a handler that reads
    // further needs a larger minimum here or in Proto_ClientMessageLength.
    if (Proto_NextBlock(&r, &kind, &block, &length) != PROTO_BLOCK) return REFUSED_NOT_OWN;
    if (!server_IsPlayerState(kind, block, length, slot)) return REFUSED_NOT_OWN;
    for (;;) {
        int res = Proto_NextBlock(&r, &kind, &block, &length);
        if (res == PROTO_DONE) return 0;
        if (res != PROTO_BLOCK) return REFUSED_MALFORMED;
        if (kind == PKT_PLAYER_STATE) {
            if (!server_IsPlayerState(kind, block, length, slot)) return REFUSED_MALFORMED;
        } else if (kind == PKT_ACK_OBJECTS) {
            if (length < PKT_ACK_OBJECTS_SIZE) return REFUSED_MALFORMED;
        } else if (kind == PKT_ACK_MESSAGES) {
            if (length < PKT_ACK_MESSAGES_HEADER_SIZE) return REFUSED_MALFORMED;
            uint32_t n = proto_U32(block, 4);
            // The count is limited before it is multiplied. The other way round, a huge count
            // could wrap 4 * n to a small number and pass the length test.
            if (n > PROTO_MAX_IDS || PKT_ACK_MESSAGES_HEADER_SIZE + 4 * n > length) return REFUSED_MALFORMED;
        } else if (uint32_t need = Proto_ClientMessageLength(kind)) {
            if (length < need) return REFUSED_MALFORMED;
        }
        // Any other kind is skipped by its length.
    }
}

void server_PlayerState(PlayerSlot* slot, const uint8_t* b) {
    // Set before anything else in the packet is handled, because Server_ReadPacket compares it
    // with the server's session to decide which of the later messages may act.
    Server.client_session = proto_U32(b, 42);
    // The first state opens the slot for sending and announces the player. It comes before the
    // session and frame tests, so a client whose state fails those is still entered once.
    if (slot->first_state_pending) {
        slot->ticks_since_state = 0;
        slot->next_state_tick = Server.send_interval;
        slot->first_state_pending = 0;
        slot->active = 1;
        if (Server.rules && Server.rules->player_ready) Server.rules->player_ready(slot);
        Server_QueuePlayerInfoC(slot->name, slot->index, slot);
        server_QueueScoresTo(EVENT_TO_ALL, slot);
    }
    if (Server.client_session != Server.session_id) return;
    uint32_t frame = proto_U32(b, 30);
    // Compares by signed difference, so the order survives the counter's wrap: after 0xFFFFFFFF,
    // frame 1 is 2 ahead and accepted. Repeated and late states are dropped here.
    if ((int32_t)(frame - slot->last_frame) <= 0) return;
    slot->last_frame = frame;
    // Server_Receive moves the slot's next expected tick on by one send interval for this, once
    // per tick however many states arrived.
    slot->received = 1;

    // The ticks left until the next state is due. From 8 to 24 the correction is spread over them;
    // outside that range the schedule starts afresh from the send interval.
    int32_t n = (int32_t)(slot->next_state_tick - slot->ticks_since_state);
    int32_t factor;
    if (n > 7 && n < 25) {
        factor = Proto_BlendFactor(n);
    } else {
        uint32_t interval = Server.send_interval ? Server.send_interval : 1;
        // The factor is the 16.16 share of the error corrected per frame. For an interval of 64 it
        // is 1024, so an aircraft 64 units off gets a step of one unit.
        factor = interval <= 48 ? Proto_BlendFactor((int32_t)interval) : (int32_t)(65536 / interval);
        slot->ticks_since_state = 0;
        slot->next_state_tick = Server.send_interval;
    }
    // The camera's coordinates arrive as 16 bits each and are widened by the same helper as the
    // angles. server_WriteNear measures near objects from this point.
    for (int i = 0; i < 3; i++) slot->eye[i] = proto_AngleIn(proto_I16(b, 46 + 2 * i));

    DCB* a = slot->aircraft;
    if (!a) return;
    for (int i = 0; i < 3; i++) {
        // The aircraft is not put at the reported position. The difference becomes a step per
        // frame, and Server_StepSlots carries it there, so others see it move smoothly.
        // Subtraction and product are 64 bits wide and clamped at the end.
        int64_t d = (int64_t)proto_I32(b, 4 + 4 * i) - a->position[i];
        a->step[i] = server_Clamp32((d * factor) >> 16);
    }
    Flight_Refresh(a);
    a->yaw_rate = server_Clamp32(((int64_t)proto_AngleDiff(proto_AngleIn(proto_I16(b, 16)), a->yaw) * factor) >> 16);
    a->pitch_rate = server_Clamp32(((int64_t)proto_AngleDiff(proto_AngleIn(proto_I16(b, 18)), a->pitch) * factor) >> 16);
    a->roll_rate = server_Clamp32(((int64_t)proto_AngleDiff(proto_AngleIn(proto_I16(b, 20)), a->roll) * factor) >> 16);
    a->state_flags = b[28];
    a->engine_flags = b[24];
    a->engine_glow = proto_U32(b, 38);

    // An id of 0 leaves the present target as it is. An id not on the active list, or the player's
    // own, clears it.
    if (uint32_t id = proto_U32(b, 34)) {
        DCB* t = Dcb_FindOnList(Server.pools.active, id);
        if (t == a) t = nullptr;
        a->target = t;
        // slot->target remembers what was last reported, so the AI and the mission hear of a
        // change once and not with each state that repeats it.
        if (t != slot->target) {
            slot->target = t;
            Ai_PlayerTargetChanged(a, t);
            if (t) ServerCalls.raise_event(6, 0, 1, t->trigger_id);
        }
    }
    // The mark is left on the victim's aircraft and goes out with the victim's own next frame
    // block, which then clears it.
    if (b[27] && a->target && server_IsPlayerAircraft(a->target)) a->target->warning_flags |= kWarningTargeted;
}

void server_AckMessages(PlayerSlot* slot, const uint8_t* b) {
    uint32_t n = proto_U32(b, 4);  // checked against the block by the first walk
    for (uint32_t i = 0; i < n && i < PROTO_MAX_IDS; i++) {
        uint32_t id = proto_U32(b, PKT_ACK_MESSAGES_HEADER_SIZE + 4 * i);
        for (ServerEvent* ev = slot->pending; ev; ev = server_EventOf(ev->link.next)) {
            // The id is the serial number Server_DistributeEvents wrote into this slot's copy. The
            // walk ends at the match, since the event is back in the pool and its link may no
            // longer be followed; an unknown id changes nothing.
            if (proto_U32(ev->message, 4) == id) {
                server_DropPending(slot, ev);
                break;
            }
        }
    }
}

void server_AckObjects(PlayerSlot* slot, const uint8_t* b) {
    // The id keeps a repeated acknowledgement from removing statics twice: the first one for batch
    // 7 raises batch_id to 8, and the second no longer matches. A batch size of 0 means nothing is
    // waiting to be confirmed.
    if (proto_U16(b, 4) != (uint16_t)slot->batch_id || slot->batch_size == 0 || !slot->static_list) return;
    uint32_t n = std::min(slot->batch_size, slot->statics_left);
    // The rest of the list moves to the front, so the next batch is again read from index 0. The
    // two areas can overlap, hence memmove.
    std::memmove(slot->static_list, slot->static_list + n, sizeof(PlayerSlot::StaticEntry) * (slot->statics_left - n));
    slot->statics_left -= n;
    slot->batch_size = 0;
    slot->batch_id++;
    if (slot->statics_left == 0) {
        mem_Free(slot->static_list);
        slot->static_list = nullptr;
    }
}

// The client formats its chat lines with its own name: "NAME ~0- text" to
// everybody, "~1[SQD] NAME ~1- text" to its squadron. A line that names
// anybody else is not passed on.
bool server_ChatFromSender(const PlayerSlot* slot, const char* text, bool team) {
    const char* own = slot->name ? slot->name->name : "";
    // A player without a name is in the roster as kNoName, while his client may format its lines
    // with an empty one. For him both \" ~0- text\" and \"N/A ~0- text\" are accepted.
    const char* names[2] = {own, std::strcmp(own, kNoName) == 0 ? "" : nullptr};
    for (const char* name : names) {
        if (!name) continue;
        char prefix[64];
        // The longest prefix is 8 characters, a name of at most 21 and 5 more: 34, well inside the
        // buffer.
        Str_Format(team ? "~1[SQD] %s ~1- " : "%s ~0- ", prefix, sizeof prefix, name);
        if (std::strncmp(text, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

void msg_Chat(PlayerSlot* slot, const uint8_t* b) {
    // Taken before the cost is added, so the first line passes and an impatient sender waits
    // longer: a line at tick 0 sets 40, another at tick 10 finds 30, is dropped and makes it 70.
    bool blocked = slot->chat_block != 0;
    slot->chat_block = slot->chat_block > UINT32_MAX - kChatBlockStep ? UINT32_MAX : slot->chat_block + kChatBlockStep;
    if (blocked) return;
    const uint8_t* field = b + 12;
    // The zero has to lie inside the field, because from here on the text is used as a C string.
    if (!std::memchr(field, 0, MSG_CHAT_TEXT_SIZE)) return;  // no end inside the field
    const char* text = reinterpret_cast<const char*>(field);
    bool team = proto_U16(b, 8) == 1;
    if (!server_ChatFromSender(slot, text, team)) return;
    if (ServerCalls.chat_blocked(text))
        Server_QueueTextC(kChatRefused, EVENT_ONLY_SLOT, 1, slot, 0);
    else if (team)
        Server_QueueTextC(text, EVENT_SQUADRON, 1, slot, (uint16_t)slot->squadron);
    else
        Server_QueueTextC(text, EVENT_TO_ALL, 1, slot, 0);
}

void msg_Launch(PlayerSlot* slot, const uint8_t* b) {
    // The record is borrowed just to fill a launch event and goes back at the end of the function.
    // With the weapon pool empty the launch is not relayed.
    DCB* w = Dcb_Take(&Server.pools.pools[SERVER_POOL_WEAPONS]);
    if (!w) return;
    for (int i = 0; i < 3; i++) {
        w->position[i] = proto_I32(b, 12 + 4 * i);
        // A direction is a unit vector; a longer one is held to unit length
        // on each axis so the catch-up below stays in range.
        w->direction[i] = std::clamp(proto_I32(b, 24 + 4 * i), -0x10000, 0x10000);
    }
    w->yaw = proto_AngleIn(proto_I16(b, 36));
    w->pitch = proto_AngleIn(proto_I16(b, 38));
    w->roll = proto_AngleIn(proto_I16(b, 40));
    w->speed = kRoundSpeed;
    w->owner = slot->aircraft;
    w->slot_byte = (uint8_t)slot->index;
    w->origin_flags |= kOriginRelayed;
    // Forward by the frames the message spent on its way.
    int32_t frames = (int32_t)(slot->last_frame & 0xFFFF) - (int32_t)proto_U16(b, 42);
    // Two steps of 2.0 per frame: for a message 4 frames old the advance is 4 * 2 * 0x20000 =
    // 0x100000, or 16 units along a full-length axis. The sign of the difference is dropped, and
    // the product with the direction needs the 64 bits.
    int64_t advance = (int64_t)(frames < 0 ? -frames : frames) * 2 * w->speed;
    for (int i = 0; i < 3; i++)
        w->position[i] = server_Clamp32((int64_t)w->position[i] + (((int64_t)w->direction[i] * advance) >> 16));
    Server_QueueLaunch(w, slot, 0);
    // The record goes back as the pool's next taker expects it.
    w->origin_flags = 0;
    w->owner = nullptr;
    Dcb_Free(w->pool, w);
}

void server_FillDamage(DCB* attacker) {
    // Damage is one shared record, so it is cleared and refilled for each hit and a field from the
    // previous one cannot carry over.
    Damage = DamageRecord{};
    Damage.attacker = attacker;
    Damage.damage = kHitDamage;
    Damage.damage_flags = 1;
    // Runs from 0x8001 to 0x10000, just over one half up to 1.0. With a damage of 80,
    // Server_HitPlayer takes between 40 and 80 hit points.
    Damage.multiplier = (int32_t)(0x8001 + (Util_Random() & 0x7FFF));
}

// A gun hit a client reports must be one its gun could have made: on an
// object that is there, within a round's flight of the sender's aircraft
// (plus what both may have moved while the message travelled), and no
// faster than its gun fires. Each slot earns one hit per gun interval,
// saved up to a few intervals for hits that arrive in one packet.
constexpr int64_t kHitReach = (int64_t)WEAPON_GUN_RANGE + (128 << 16);
constexpr uint32_t kHitCost = WEAPON_GUN_INTERVAL;
// The cap allows four hits at once after a pause; from then on one more is earned per gun
// interval.
constexpr uint32_t kHitCredit = 4 * WEAPON_GUN_INTERVAL;
// Credit is counted in server frames and worked out when a hit arrives, so no per-tick upkeep is
// needed.
struct HitAllowance {
    uint32_t aircraft_id;  // the aircraft it was counted for: a new one starts with full credit
    uint32_t frame;        // the server frame the credit was counted at
    uint32_t credit;       // frames earned
};
HitAllowance g_hit_allowance[SERVER_SLOTS];

bool server_HitInReach(const DCB* a, const DCB* o) {
    int64_t d[3];
    for (int i = 0; i < 3; i++) {
        d[i] = (int64_t)o->position[i] - a->position[i];
        // The test per axis comes first to bound the squares below: coordinates at opposite ends
        // of the world differ by almost 2^32, whose square would overflow 64 bits.
        if (d[i] < -kHitReach || d[i] > kHitReach) return false;
    }
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= kHitReach * kHitReach;
}

bool server_TakeHitCredit(const PlayerSlot* slot) {
    if (slot->index >= SERVER_SLOTS || !slot->aircraft) return false;
    HitAllowance& h = g_hit_allowance[slot->index];
    // A new aircraft id means the slot was refilled or got another aircraft. It starts with full
    // credit at the present frame, whatever the former one had used.
    if (h.aircraft_id != slot->aircraft->id) h = HitAllowance{slot->aircraft->id, Server.frame, kHitCredit};
    uint32_t earned = Server.frame - h.frame;
    h.frame = Server.frame;
    // Added in 64 bits, so a long pause cannot wrap the sum before it is cut to the cap.
    h.credit = (uint32_t)std::min<uint64_t>((uint64_t)h.credit + earned, kHitCredit);
    if (h.credit < kHitCost) return false;
    h.credit -= kHitCost;
    return true;
}

void msg_Hit(PlayerSlot* slot, const uint8_t* b) {
    DCB* a = slot->aircraft;
    DCB* o = Dcb_FindOnList(Server.pools.active, proto_U32(b, 8));
    if (!a || !o || o == a || o->is_free || !o->hit_routine) return;
    // Reach is tested before the credit, so a report that is too far off does not cost the sender
    // a hit.
    if (!server_HitInReach(a, o) || !server_TakeHitCredit(slot)) return;
    server_FillDamage(a);
    o->hit_routine(o, &Damage);
}

// A hit on a static the client knows by its position: the same checks as
// any other hit the client reports.
void msg_HitKeyed(PlayerSlot* slot, const uint8_t* b) {
    // The client sends a position and not an id; x at 12 and z at 20 are enough to find the
    // static.
    DCB* o = Object_FindStaticAt(proto_I32(b, 12), proto_I32(b, 20));
    DCB* a = slot->aircraft;
    if (!o || !a) return;
    // Bits 4 and 8 of the side flags name the two sides. Flags 0xA against 0xA share the 8, so the
    // hit is ignored; 0xA against 6 share just the 2, so it counts. Deathmatch aircraft with flags
    // 2 are not held back by this.
    if (!GameMode.single_player && (o->side_flags & a->side_flags & 0xC)) return;
    if (!server_HitInReach(a, o) || !server_TakeHitCredit(slot)) return;
    server_FillDamage(a);
    if (o->hit_routine)
        o->hit_routine(o, &Damage);
    else
        Object_StaticHit(o, &Damage);
}

// The stores of a weapon kind for one release: an unknown kind never
// launches; in a network game an empty store does not either, and a full
// one loses one.
bool server_TakeStore(DCB* aircraft, uint32_t kind) {
    if (kind >= WEAPON_KINDS) return false;
    // The returned pointer leads to the aircraft's own counter, so taking a store changes the
    // aircraft at once. A caller should do this after its other tests, since nothing here puts the
    // store back.
    int16_t* stores = Weapon_StoreCount(aircraft, kind);
    if (!stores) return false;
    if (GameMode.single_player) return true;
    if (*stores <= 0) return false;
    (*stores)--;
    return true;
}

void msg_Release(PlayerSlot* slot, const uint8_t* b) {
    DCB* a = slot->aircraft;
    if (!a || !server_TakeStore(a, proto_U16(b, 12))) return;
    for (int i = 0; i < 3; i++) a->direction[i] = a->step[i];
    uint32_t id = proto_U32(b, 8);
    // No id and an id that is no longer on the active list both release the weapon without a
    // target.
    DCB* target = id ? Dcb_FindOnList(Server.pools.active, id) : nullptr;
    ServerCalls.release(a, proto_U16(b, 12), target, &Server.pools);
}

void msg_BombRelease(PlayerSlot* slot, const uint8_t* b) {
    constexpr uint32_t kBombs = 3;
    DCB* a = slot->aircraft;
    if (!a || !server_TakeStore(a, kBombs)) return;
    for (int i = 0; i < 3; i++) a->direction[i] = a->step[i];
    int32_t point[3] = {proto_I32(b, 8), proto_I32(b, 12), proto_I32(b, 16)};
    ServerCalls.release_bomb(a, kBombs, point, b[21], &Server.pools);
}

void server_StopAt(DCB* a, const uint8_t* b, uint32_t offset) {
    // Takes three coordinates from the message at the given offset and clears steps and turn
    // rates. Otherwise Object_Move would carry the aircraft on from its new place at its old
    // speed.
    for (int i = 0; i < 3; i++) {
        a->position[i] = proto_I32(b, offset + 4 * i);
        a->step[i] = 0;
    }
    a->yaw_rate = a->pitch_rate = a->roll_rate = 0;
}

// What a status message may ask for. A live aircraft is repaired and
// rearmed only while it stands stopped on one of the level's landing bases
// or at its slot's start, and is never moved by it; a dead one (shot down,
// crashed) respawns, and with that is repaired, rearmed and placed, only at
// its own slot's start. Anything else is dropped whole and traced with the
// bits it asked for.
constexpr uint32_t kStatusRepair = 1, kStatusRearm = 4, kStatusRespawn = 8;
constexpr int64_t kBaseReach = 512 << 16;       // as far as the landing test looks for a field
constexpr int64_t kBaseHeight = 64 << 16;       // standing on it, not flying over it
constexpr int32_t kStoppedStep = 1 << 10;       // below 1/64 unit a frame
constexpr int64_t kStartReach = 64 << 16;
constexpr uint8_t kListLandingBase = 0x08;
// Continues the REFUSED_ reasons 1 to 3, so a refused status can be told from a refused packet in
// the trace.
constexpr int32_t kRefusedStatus = 4;

// Its height may still settle to the client's: only the ground it rolls over counts.
bool server_StoppedOnGround(const DCB* a) {
    if (a->state_flags & kStateAirborne) return false;
    for (int i = 0; i < 3; i += 2)
        if (a->step[i] >= kStoppedStep || a->step[i] <= -kStoppedStep) return false;
    return true;
}

bool server_OnLandingBase(const DCB* a) {
    uint32_t n = std::min(Level.static_count, LEVEL_MAX_STATICS);
    for (uint32_t i = 0; i < n; i++) {
        const DCB* base = Level.statics[i];
        if (!base || base->is_free || !(base->list_flags & kListLandingBase)) continue;
        // Measured on the ground plane, with height tested separately. A base 300 units away in x
        // and 400 in z is 500 off and within reach; 400 and 400 make about 566 and are not.
        int64_t dx = (int64_t)base->position[0] - a->position[0], dz = (int64_t)base->position[2] - a->position[2];
        int64_t dy = (int64_t)a->position[1] - base->position[1];
        if (dy > kBaseHeight || dy < -kBaseHeight) continue;
        if (dx > kBaseReach || dx < -kBaseReach || dz > kBaseReach || dz < -kBaseReach) continue;
        if (dx * dx + dz * dz <= kBaseReach * kBaseReach) return true;
    }
    return false;
}

// A point (x, z) at the start of the aircraft's slot, where it spawns.
bool server_AtOwnStart(const DCB* a, int32_t x, int32_t z) {
    static const MissionStart kNone{};
    // The start is picked by the aircraft's slot byte, reduced to the number of starts. With no
    // mission loaded the start is the origin.
    const MissionStart& start = Mission.mission ? Mission.starts[a->slot_byte % MISSION_START_SLOTS] : kNone;
    int64_t dx = (int64_t)x - start.position[0], dz = (int64_t)z - start.position[2];
    if (dx > kStartReach || dx < -kStartReach || dz > kStartReach || dz < -kStartReach) return false;
    return dx * dx + dz * dz <= kStartReach * kStartReach;
}

bool server_StatusAllowed(const DCB* a, uint32_t bits, const uint8_t* b) {
    // Hit points decide which rule holds, so this has to run before msg_Status repairs anything.
    // The position tested is the one in the message, at the offset server_StopAt will use.
    if (a->hit_points <= 0) return (bits & kStatusRespawn) && server_AtOwnStart(a, proto_I32(b, 10), proto_I32(b, 18));
    if (bits & kStatusRespawn) return false;
    // A status that asks for none of the three passes and changes nothing. Bits 5 from a living
    // aircraft ask for repair and rearming and need the ground test; bits 13 add a respawn and are
    // refused while it lives.
    if (!(bits & (kStatusRepair | kStatusRearm))) return true;
    // Its own start counts as a field: that is where it stands after a spawn.
    return server_StoppedOnGround(a) &&
           (server_OnLandingBase(a) || server_AtOwnStart(a, a->position[0], a->position[2]));
}

void msg_Status(PlayerSlot* slot, const uint8_t* b) {
    DCB* a = slot->aircraft;
    if (!a) return;
    uint32_t bits = proto_U16(b, 8);
    if (!server_StatusAllowed(a, bits, b)) {
        Trace_Event(Server.frame, "refused", (int32_t)slot->net_player, kRefusedStatus, (int32_t)bits);
        return;
    }
    if (bits & 1) a->hit_points = kRepairedHitPoints;
    if ((bits & 4) && Server.rules && Server.rules->rearm) Server.rules->rearm(a, slot);
    if (bits & 8) {
        server_StopAt(a, b, 10);
        if (Server.rules && Server.rules->respawned) Server.rules->respawned(a);
        // It carries no position: every player hears of it.
        Server_QueueEventC(EV_RESPAWN, a->id, kBudgetLong, EVENT_IN_RANGE, kRespawnRange, slot, nullptr);
    }
}

void msg_ShotDown(PlayerSlot* slot, const uint8_t* b) {
    DCB* a = slot->aircraft;
    if (!a) return;
    server_StopAt(a, b, 8);
    Server_QueueEventC(EV_GROUND_IMPACT, a->id, 4, EVENT_IN_RANGE | EVENT_NOT_SLOT, kImpactRange, slot, a->position);
    // One of four texts, 291 to 294, picked by the two low random bits.
    server_QueueFormatted(291 + (int32_t)(Util_Random() & 3), server_Name(slot), nullptr, EVENT_TO_ALL, 0, slot, 0);
    if (Server.rules && Server.rules->crashed) Server.rules->crashed(slot, a);
    // Zero hit points are what server_StatusAllowed takes as dead, which opens the respawn path.
    // The crashed hook runs before this and still sees the old value.
    a->hit_points = 0;  // it is gone until it respawns
    Rel_Release(a);
}

void msg_Explosion(PlayerSlot* slot, const uint8_t* b) {
    uint32_t kind = proto_U16(b, 14);
    // An unknown kind is dropped before it is relayed, so neither the other clients nor the
    // explosion routine sees it.
    if (kind >= SERVER_EXPLOSION_KINDS) return;
    int32_t position[3];
    for (int i = 0; i < 3; i++) position[i] = proto_AngleIn(proto_I16(b, 8 + 2 * i));
    Server_QueueEventC(EV_BLAST, kind, 2, EVENT_IN_RANGE | EVENT_NOT_SLOT, kBlastRange, slot, position);
    ServerCalls.explosion(position, kind, &Server.pools.pools[SERVER_POOL_WEAPONS]);
}

// The player events a client reports of its aircraft: control actions,
// waypoints, landing, take-off, and in single player its loss.
bool server_ClientTriggerKind(uint32_t kind) {
    // Kind 11 is also what Server_HitPlayer has the local client send when a single player's
    // aircraft is lost, so it comes back in through this test.
    return kind == 0 || kind == 2 || kind == 3 || kind == 5 || (kind == 11 && GameMode.single_player);
}

void msg_Trigger(PlayerSlot*, const uint8_t* b) {
    uint32_t kind = proto_U16(b, 8), id = proto_U16(b, 10);
    if (!server_ClientTriggerKind(kind)) return;
    ServerCalls.player_event(kind, id);
    ServerCalls.raise_event(6, 0, kind, id);
}

void msg_WingmanOrder(PlayerSlot* slot, const uint8_t* b) {
    uint32_t order = proto_U16(b, 8);
    if (order >= SERVER_WINGMAN_ORDERS || !slot->aircraft) return;
    ServerCalls.order_wingman(slot->aircraft, order);
}

void msg_SideChange(PlayerSlot* slot, const uint8_t* b) {
    uint32_t side = proto_U16(b, 8);
    if (side >= SERVER_SIDES) return;
    slot->side = (uint16_t)side;
    // The side is kept in the slot and in the roster. The level block and the player info read the
    // roster, so the two have to change together.
    if (slot->name) slot->name->side = (uint16_t)side;
    if (slot->aircraft && Server.rules && Server.rules->rearm) Server.rules->rearm(slot->aircraft, slot);
    Server_QueuePlayerInfoC(slot->name, slot->index, slot);
    server_QueueFormatted(side == 0 ? 366 : 367, server_Name(slot), nullptr, EVENT_SQUADRON, 1, slot,
                          (uint16_t)slot->squadron);
}

void msg_Crashed(PlayerSlot* slot, const uint8_t* b) {
    DCB* a = slot->aircraft;
    if (!a) return;
    int32_t position[3] = {proto_I32(b, 8), proto_I32(b, 12), proto_I32(b, 16)};
    Server_QueueEventC(EV_EXPLOSION, 0, kBudgetLong, EVENT_IN_RANGE | EVENT_NOT_SLOT, kImpactRange, slot, position);
    Rel_Release(a);
    // The point is taken just while the aircraft still had hit points. One already shot down, or a
    // second report of the same crash, costs nothing more.
    if (a->hit_points > 0) {
        a->hit_points = 0;
        slot->score--;
        if (Server.rules && Server.rules->score_changed) Server.rules->score_changed(slot);
        server_QueueScoresTo(EVENT_TO_ALL, slot);
    }
}

void msg_Ready(PlayerSlot* slot, const uint8_t* b) {
    // The answer has to name the level now being sent. A late one for an earlier level would
    // otherwise end the level blocks too soon.
    if (proto_U32(b, 8) != slot->level_id) return;
    // A repeated answer finds the level no longer pending and does not restart the list of statics
    // in the middle of its batches.
    bool was_pending = slot->level_pending != 0;
    slot->level_pending = 0;
    slot->active = 1;
    // The level's statics are those of the level just taken: a list made
    // before a level change would name records of the old level.
    if (was_pending && slot->remote) Server_BuildStaticList(slot);
    server_QueueScoresTo(EVENT_ONLY_SLOT, slot);
}

void msg_Squadron(PlayerSlot* slot, const uint8_t* b) {
    if (!SquadronBuffer) return;
    char name[SQUADRON_NAME_SIZE], password[SQUADRON_PASSWORD_SIZE];
    Proto_GetText(b + 8, SQUADRON_NAME_SIZE, name, sizeof name);
    Proto_GetText(b + 30, SQUADRON_PASSWORD_SIZE, password, sizeof password);
    if (name[0] == 0) return;
    SquadronOutcome outcome = SQUADRON_UNCHANGED;
    int32_t id = squadron_JoinOrCreate(name, password, slot->index, &outcome);
    char text[TEXT_SCRATCH_SIZE];
    if (outcome == SQUADRON_REFUSED) {
        // Only the player hears of a wrong password.
        Str_Format("%s %s %s", text, sizeof text, Server_Text(kTextSquadronRefused), name, Server_Text(kTextSquadron));
        Server_QueueTextC(text, EVENT_ONLY_SLOT, 1, slot, 0);
        return;
    }
    if (id >= 0) {
        slot->squadron = id;
        if (slot->name) slot->name->squadron = (uint16_t)id;
    }
    if (id >= 0 && (outcome == SQUADRON_JOINED || outcome == SQUADRON_CREATED)) {
        char squadron[SQUADRON_NAME_SIZE];
        // The name announced is read from the squadron's record and not from the message, so it is
        // the stored form that everybody sees.
        Proto_GetText(reinterpret_cast<const uint8_t*>(SquadronBuffer[id].name), sizeof SquadronBuffer[id].name, squadron,
                      sizeof squadron);
        Str_Format("%s ~5%s ~4%s ~5%s", text, sizeof text, server_Name(slot),
                   Server_Text(outcome == SQUADRON_CREATED ? kTextSquadronFormed : kTextSquadronJoined), squadron,
                   Server_Text(kTextSquadron));
        Server_QueueTextC(text, EVENT_TO_ALL, 1, nullptr, 0);
        Server_QueueEventC(EV_SQUADRON_JOINED, (uint32_t)id, kBudgetLong, EVENT_ONLY_SLOT, 0, slot, nullptr);
        Server_QueueSquadronNameC(squadron, (uint32_t)id, EVENT_TO_ALL, nullptr, 0);
    }
    // Sent for an unchanged membership as well, so the clients' entry for this player is
    // refreshed. A refusal has returned before this.
    Server_QueuePlayerInfoC(slot->name, slot->index, slot);
}

void msg_Request(PlayerSlot* slot, const uint8_t* b) {
    uint32_t code = proto_U16(b, 8), value = proto_U32(b, 10);
    // Code 2 asks for the next squadron name and moves the cursor, code 3 asks for the scores of
    // the session it names. Other codes do nothing.
    if (code == 2) {
        slot->squadron_cursor++;
        server_SendNextSquadron(slot);
    } else if (code == 3 && value == Server.session_id) {
        server_QueueScoresTo(EVENT_ONLY_SLOT, slot);
    }
}

using MessageHandler = void (*)(PlayerSlot* slot, const uint8_t* message);
// Ties a message type to its handler and says whether it may act while the client still reports
// another session.
struct MessageRoute {
    uint16_t type;
    uint8_t always;  // handled whatever session the client is in
    MessageHandler handler;
};
// Lets a keep-alive pass through server_Message like the others, so its id is acknowledged
// although it changes nothing.
void msg_Nothing(PlayerSlot*, const uint8_t*) {}

// The types marked 0 act on the running world and are ignored from a client in another session;
// chat, level, squadron and request messages have to work across that change. A type missing here
// is skipped and not acknowledged.
constexpr MessageRoute kRoutes[] = {
    {MSG_CHAT, 1, msg_Chat},
    {MSG_LAUNCH, 0, msg_Launch},
    {MSG_HIT, 0, msg_Hit},
    {MSG_RELEASE, 0, msg_Release},
    {MSG_STATUS, 0, msg_Status},
    {MSG_SHOT_DOWN, 0, msg_ShotDown},
    {MSG_EXPLOSION, 0, msg_Explosion},
    {MSG_TRIGGER, 0, msg_Trigger},
    {MSG_HIT_KEYED, 0, msg_HitKeyed},
    {MSG_BOMB_RELEASE, 0, msg_BombRelease},
    {MSG_WINGMAN_ORDER, 0, msg_WingmanOrder},
    {MSG_SIDE_CHANGE, 0, msg_SideChange},
    {MSG_CRASHED, 0, msg_Crashed},
    {MSG_READY, 1, msg_Ready},
    {MSG_SQUADRON, 1, msg_Squadron},
    {MSG_REQUEST, 1, msg_Request},
    {MSG_KEEPALIVE, 1, msg_Nothing},
};

const MessageRoute* server_Route(uint16_t type) {
    for (const MessageRoute& r : kRoutes)
        if (r.type == type) return &r;
    return nullptr;
}

// Every message starts so: its id is remembered for this packet and
// acknowledged; a repeat of the previous packet's acts no more. A message
// that finds this packet's id list full is left for the sender to repeat.
void server_Message(PlayerSlot* slot, const MessageRoute* route, const uint8_t* b) {
    uint32_t id = proto_U32(b, 4);
    // Three lists are at work: tmp_buffer gathers the ids of this packet, confirm_buffer those
    // still to be acknowledged, tag_buffer those of the packet before. If id 7 comes in two
    // packets running, the second is acknowledged but not acted on. It is noted in tmp_buffer all
    // the same, so a third in a row is recognised too.
    if (!Proto_AddId(Server.tmp_buffer, &Server.tmp_count, id)) return;
    Proto_AddId(slot->confirm_buffer, &slot->confirm_count, id);
    if (Proto_HasId(slot->tag_buffer, slot->tag_count, id)) return;
    route->handler(slot, b);
}

// ---- Joins and departures -------------------------------------------------------------

PlayerSlot* server_FirstFreeSlot() {
    for (uint32_t i = 0; i < SERVER_SLOTS; i++)
        if (!Server.slots[i].in_use) return &Server.slots[i];
    return nullptr;
}

// A slot the rules chose must be one of the sixteen, and free.
bool server_IsFreeSlot(const PlayerSlot* slot) {
    uintptr_t p = (uintptr_t)slot, base = (uintptr_t)Server.slots;
    // Compares addresses as integers: the pointer has to lie inside the array, at a whole multiple
    // of the slot size, before in_use may be read through it.
    if (!slot || p < base || (p - base) % sizeof(PlayerSlot) != 0 || (p - base) / sizeof(PlayerSlot) >= SERVER_SLOTS)
        return false;
    return !slot->in_use;
}

// The per-player memory between its two markers; 0 when it ran out.
int server_AllocSlotMemory(PlayerSlot* slot) {
    // The two empty allocations bracket the rest, so server_Leave can release the whole range with
    // one call. A new per-player buffer has to be allocated between them; the static list lives
    // outside and is freed by itself.
    slot->mem_start = mem_Alloc(0, 4, 0, "PLAYER MEM START");
    slot->confirm_buffer = (uint32_t*)mem_Alloc(4 * PROTO_MAX_IDS, 4, 0, "PLAYER CONFIRM BUFFER");
    slot->tag_buffer = (uint32_t*)mem_Alloc(4 * PROTO_MAX_IDS, 4, 0, "PLAYER EVENT TAG BUFFER");
    slot->far_queue = (PlayerSlot::FarEntry*)mem_Alloc((uint32_t)sizeof(PlayerSlot::FarEntry) * (SERVER_FAR_QUEUE + 1),
                                                       alignof(PlayerSlot::FarEntry), 0, "PLAYER OBJ QUE");
    int pool = DllList_Create(sizeof(ServerEvent), SERVER_SLOT_EVENT_POOL, &slot->event_pool);
    slot->mem_end = mem_Alloc(0, 4, 0, "PLAYER MEM END");
    if (!slot->mem_start || !slot->confirm_buffer || !slot->tag_buffer || !slot->far_queue || !pool ||
        !slot->mem_end) {
        // Without an end marker there is no range to name, so everything from the start marker on
        // is released.
        if (slot->mem_start && slot->mem_end) mem_FreeRange(slot->mem_start, slot->mem_end);
        else if (slot->mem_start) mem_FreeFromAnchor(slot->mem_start);
        return 0;
    }
    std::memset(slot->confirm_buffer, 0, 4 * PROTO_MAX_IDS);
    std::memset(slot->tag_buffer, 0, 4 * PROTO_MAX_IDS);
    std::memset(slot->far_queue, 0, sizeof(PlayerSlot::FarEntry) * (SERVER_FAR_QUEUE + 1));
    return 1;
}

void server_Join(const Notice& n) {
    if (n.remote && n.id == 0) return;  // no remote player is ever taken for the local one
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        const PlayerSlot& s = Server.slots[i];
        // A second notice for the same player is ignored. There can be one local player, so for
        // him a slot that is not remote is match enough.
        if (s.in_use && (n.remote ? (s.remote && s.net_player == n.id) : !s.remote)) return;  // already here
    }
    PlayerSlot* slot;
    if (Server.rules && Server.rules->choose_slot) {
        // The rules read the joining player's data where the transport left it.
        const void* data = Net.joined_data;
        uint32_t size = Net.joined_size;
        // The pointer leads into the notice, which lives just as long as this call, so the old
        // values are put back right after the rules have chosen.
        Net.joined_data = n.data_size ? n.data : nullptr;
        Net.joined_size = n.data_size;
        slot = Server.rules->choose_slot();
        Net.joined_data = data;
        Net.joined_size = size;
    } else {
        slot = server_FirstFreeSlot();
    }
    if (!server_IsFreeSlot(slot)) return;  // the game is full: no slot, nothing counted

    uint32_t index = (uint32_t)(slot - Server.slots);
    *slot = PlayerSlot{};
    // Clearing the slot also wiped its index. The index has to equal the slot's place in the
    // array, because packets, the roster and the send schedule identify the player by it.
    slot->index = index;
    slot->squadron = -1;
    slot->side = 0xFFFF;
    if (!server_AllocSlotMemory(slot)) {
        *slot = PlayerSlot{};
        slot->index = index;
        return;
    }
    slot->in_use = 1;
    slot->first_state_pending = 1;
    slot->net_player = n.id;
    slot->remote = n.remote;
    Server.player_count++;
    if (Server.player_count > Server.peak_players) Server.peak_players = Server.player_count;

    // Attached before the roster is filled: it resets the side and calls the rules, so the values
    // copied below are the settled ones. The static list is sorted by distance from this aircraft
    // and needs it as well.
    Server_AttachAircraft(slot, Session_CreatePlayerAircraft(slot));

    RosterEntry* r = &Game.roster[index];
    Proto_PutText(reinterpret_cast<uint8_t*>(r->name), ROSTER_NAME_SIZE, n.name[0] ? n.name : kNoName);
    r->squadron = (uint16_t)slot->squadron;
    r->side = slot->side;
    slot->name = r;

    if (slot->remote) Server_BuildStaticList(slot);
    // The new id starts the level exchange: Server_BuildPacket sends level blocks until msg_Ready
    // answers with this number.
    slot->level_id++;
    slot->level_pending = 1;
    Trace_Event(Server.frame, "joined", (int32_t)index, (int32_t)n.id, 0);
}

// Events queued for a departing slot alone go with it; others forget it.
void server_ForgetQueued(PlayerSlot* slot) {
    ServerEvent* next = nullptr;
    for (ServerEvent* ev = Server.event_queue; ev; ev = next) {
        next = server_EventOf(ev->link.next);
        if (ev->slot != slot) continue;
        // An event for this slot alone is removed, or the next player to get the slot could
        // receive it. Other events lose the pointer, so an exclusion of this slot then excludes
        // nobody.
        if (ev->mode & EVENT_ONLY_SLOT) {
            DllElement* head = server_LinkOf(Server.event_queue);
            DllList_Unlink(&head, &ev->link);
            Server.event_queue = server_EventOf(head);
            DllList_Free(&Server.event_pool, &ev->link);
        } else {
            ev->slot = nullptr;
        }
    }
}

void server_Leave(const Notice& n) {
    PlayerSlot* slot = nullptr;
    for (uint32_t i = 0; i < SERVER_SLOTS && !slot; i++) {
        PlayerSlot* s = &Server.slots[i];
        if (s->in_use && (n.remote ? (s->remote && s->net_player == n.id) : !s->remote)) slot = s;
    }
    if (!slot) return;  // unknown, or already gone: nothing changes
    Trace_Event(Server.frame, "left", (int32_t)slot->index, (int32_t)n.id, 0);
    if (Server.player_count) Server.player_count--;
    // Cleared before the scores are queued, since Server_RankPlayers counts slots in use and the
    // departed player must not appear.
    slot->in_use = 0;
    server_ForgetQueued(slot);
    // The pending events, id lists and far queue go with the player's memory.
    if (slot->mem_start && slot->mem_end) mem_FreeRange(slot->mem_start, slot->mem_end);
    if (slot->static_list) mem_Free(slot->static_list);
    slot->static_list = nullptr;
    slot->statics_left = 0;
    slot->pending = nullptr;
    // The pool's memory went with the range freed above. Emptying the record keeps distribution
    // from taking elements out of it.
    slot->event_pool = DllList{};
    slot->confirm_buffer = slot->tag_buffer = nullptr;
    slot->far_queue = nullptr;
    slot->confirm_count = slot->tag_count = slot->far_count = 0;

    // Queued while the roster still holds the name, which is wiped a few lines on.
    server_QueueFormatted(286, server_Name(slot), nullptr, EVENT_TO_ALL, 3, nullptr, 0);
    if (Server.rules && Server.rules->player_left) Server.rules->player_left(slot);
    DCB* a = slot->aircraft;
    // The event copies id and position, so the aircraft may be deleted before the event is sent.
    if (a) Server_QueueEventC(EV_EXPLOSION, a->id, kBudgetLong, EVENT_IN_RANGE | EVENT_NOT_SLOT, kImpactRange, nullptr, a->position);
    server_QueueScoresTo(EVENT_TO_ALL, nullptr);
    if (slot->name) {
        std::memset(slot->name->name, 0, ROSTER_NAME_SIZE);
        Server_QueuePlayerInfoC(slot->name, slot->index, nullptr);
    }
    if (a) {
        Object_Delete(a);
        Rel_Release(a);
    }
    if (Server.player_object == a) Server.player_object = nullptr;
    // As in server_Join, the index has to outlive the clearing of the slot.
    uint32_t index = slot->index;
    *slot = PlayerSlot{};
    slot->index = index;
}

void server_NetJoined() {
    if (Net.last_sender == 0) return;  // the transport never names a player 0
    notice_Push(NOTICE_JOIN, 1, Net.last_sender);
}

void server_NetLeft() {
    if (Net.last_sender == 0) return;
    notice_Push(NOTICE_LEAVE, 1, Net.last_sender);
}

uint8_t server_KeyEvent() { return (uint8_t)key_EventVirtualKey(key_GetEvent()); }

}  // namespace

// ---- Module ----------------------------------------------------------------------------

int Server_InitRecords() {
    Server = ServerRecord{};
    // The anchor is allocated first so that one call, here on failure or in Server_Shutdown,
    // releases what was allocated after it.
    Server.anchor = mem_Alloc(0, 4, 0, "Server Anchor");
    Server.slots = (PlayerSlot*)mem_Alloc((uint32_t)sizeof(PlayerSlot) * SERVER_SLOTS, alignof(PlayerSlot), 0, "Player Buffer");
    Server.send_buffer = (uint8_t*)mem_Alloc(SERVER_SEND_BUFFER_SIZE, 4, 0, "Send Buffer");
    int pool = DllList_Create(sizeof(ServerEvent), SERVER_EVENT_POOL, &Server.event_pool);
    Ctf_Clear();
    SquadronBuffer = nullptr;
    Server.tmp_buffer = (uint32_t*)mem_Alloc(8192, 4, 0, "Server TMP Buffer");
    if (!Server.anchor || !Server.slots || !Server.send_buffer || !pool || !Server.tmp_buffer) {
        // After a failure the record is emptied, so the slots pointer is null and the routines
        // that test it do nothing.
        if (Server.anchor) mem_FreeFromAnchor(Server.anchor);
        Server = ServerRecord{};
        return 0;
    }
    std::memset(static_cast<void*>(Server.slots), 0, sizeof(PlayerSlot) * SERVER_SLOTS);
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) Server.slots[i].index = i;
    return 1;
}

void Server_SelectRules() {
    Session_StirRandom();
    if (GameMode.single_player)
        Rules_Install(&DefaultRules);
    else if (GameMode.game_type == 1)
        Rules_Install(&CtfRules);
    else
        Rules_Install(&DmRules);
}

void Server_Init() {
    if (!Server_InitRecords()) {
        // Ends the module instead of running without memory: Server_Tick returns 1 as soon as
        // mission_end is set.
        Game.mission_end = MISSION_LEAVE;
        return;
    }
    Server_SelectRules();
    level_LoadServer();
    Server.frame = 1;
    if (server_Dedicated()) {
        loading_FadeOut(16);
        Server.fade_in_pending = 1;
        FlightDisplay_ApplyScreenMode();
        Server.traffic = (uint32_t*)mem_Alloc(4 * SERVER_TRAFFIC, 4, 0, "Server Traffic");
        // The counters are optional. When the allocation failed, the code that uses them finds
        // null and leaves them out.
        if (Server.traffic) std::memset(Server.traffic, 0, 4 * SERVER_TRAFFIC);
        ServerStatus_Init();
    }
}

void Server_StepSlots() {
    if (!Server.slots) return;
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        PlayerSlot* slot = &Server.slots[i];
        if (!slot->in_use) continue;
        slot->ticks_since_state++;
        if (DCB* a = slot->aircraft) {
            // Between two player states the server carries the aircraft on.
            Object_Move(a);
            DcbPlayer* p = server_PlayerRecord(a);
            // The protection runs down just while airborne, so waiting on the ground does not use
            // it up. Going from 1 to 0 sends the notice; at 0 the test stops before the decrement,
            // so it is sent once.
            if (p && (a->state_flags & kStateAirborne) && p->invulnerable && --p->invulnerable == 0)
                Server_QueueTextC(kInvulnerableOver, EVENT_ONLY_SLOT, 1, slot, 0);
        }
        if (slot->chat_block) slot->chat_block--;
        slot->ticks_in_game++;
    }
}

void Server_StepObjects() {
    // A pause holds the world in single player alone; in a network game it runs on for the others.
    if (GameMode.single_player && Game.paused) return;
    Trigger_Tick();
    uint32_t walked = 0;
    DCB* next = nullptr;
    for (DCB* o = Server.pools.active; o && walked < kListBound; o = next, walked++) {
        // Taken before the call, because an object may remove itself from the list while it
        // thinks.
        next = o->active_next;
        if (o->think) o->think(o);
    }
    walked = 0;
    // A second full pass: think2 of the first object runs after think of the last.
    for (DCB* o = Server.pools.active; o && walked < kListBound; o = next, walked++) {
        next = o->active_next;
        if (o->think2) o->think2(o);
    }
    static const uint32_t kFlushed[] = {SERVER_POOL_PLAYERS, SERVER_POOL_AI, SERVER_POOL_WEAPONS};
    Dcb_FlushSet(&Server.pools, kFlushed, 3);
}

void Server_Receive() {
    if (!Server.slots) return;
    BusyScope busy;
    // Cleared for all slots first, so the schedule below moves on just for those whose states
    // arrived in this tick.
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) Server.slots[i].received = 0;
    uint32_t* traffic = server_Dedicated() && Server.traffic ? &Server.traffic[Server.traffic_index % SERVER_TRAFFIC] : nullptr;
    if (traffic) *traffic = 0;
    // The cap keeps a flood of packets from holding up the tick; skipped ones count too.
    for (uint32_t packets = 0; packets < SERVER_RECEIVE_CAP; packets++) {
        const uint8_t* packet = net_Receive();
        uint32_t size = 0, sender = 0;
        if (packet) {
            // Copied at once, because join and leave notices use the same Net.last_sender field.
            sender = Net.last_sender;
            size = std::min<uint32_t>(Net.last_size, NET_MESSAGE_MAX);
            if (sender == 0) continue;  // never the local player's
        } else if (Loopback.to_server_full && Loopback.to_server) {
            // The loopback is looked at when the transport has nothing. The full flag is taken
            // down here, so the same packet is not read twice.
            Loopback.to_server_full = 0;
            packet = Loopback.to_server;
            size = std::min<uint32_t>(Loopback.to_server_size, LOOPBACK_BUFFER_SIZE);
        } else {
            break;
        }
        Server_ReadPacket(packet, size, sender);
        if (traffic) (*traffic)++;
    }
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        PlayerSlot* slot = &Server.slots[i];
        if (!slot->received) continue;
        slot->received = 0;
        // The due time moves by whole intervals from where it was, not from the present tick, so
        // jitter in arrival does not add up.
        slot->next_state_tick += Server.send_interval;
    }
}

void Server_ReadPacket(const uint8_t* packet, uint32_t size, uint32_t net_player) {
    if (!packet || !Server.tmp_buffer) return;
    PlayerSlot* slot = server_SlotOfSender(net_player);
    if (!slot || !slot->confirm_buffer || !slot->tag_buffer) {
        server_Refuse(net_player, REFUSED_NO_SLOT);
        return;
    }
    // Nothing has been changed for this packet yet, so a refusal leaves the slot as it was.
    if (int32_t reason = server_CheckPacket(packet, size, slot)) {
        server_Refuse(net_player, reason);
        return;
    }
    BusyScope busy;
    Server.current = slot;
    Server.tmp_count = 0;
    ProtoReader r;
    Proto_BeginRead(&r, packet, size);
    uint16_t kind;
    const uint8_t* block;
    uint32_t length;
    bool first = true;
    while (Proto_NextBlock(&r, &kind, &block, &length) == PROTO_BLOCK) {
        if (first) {
            first = false;
            // The first walk has proved that this block is the sender's own state. It has to be
            // handled first, since the session test below uses what it stores.
            server_PlayerState(slot, block);
            continue;
        }
        const bool same_session = Server.client_session == Server.session_id;
        if (kind == PKT_ACK_MESSAGES) {
            server_AckMessages(slot, block);
        } else if (kind == PKT_ACK_OBJECTS) {
            if (same_session) server_AckObjects(slot, block);
        } else if (const MessageRoute* route = server_Route(kind)) {
            if (route->always || same_session) server_Message(slot, route, block);
        }
    }
    // The first accepted packet starts the squadron names; the client's requests bring the rest
    // one at a time.
    if (!slot->squadrons_started) {
        slot->squadrons_started = 1;
        server_SendNextSquadron(slot);
    }
    // Done after the last message, because server_Message still needed the previous packet's ids.
    // A packet without messages leaves an empty list.
    slot->tag_count = std::min<uint32_t>(Server.tmp_count, PROTO_MAX_IDS);
    std::memcpy(slot->tag_buffer, Server.tmp_buffer, 4 * slot->tag_count);
    Server.current = nullptr;
}

void Server_DistributeEvents() {
    ServerEvent* oldest = Server.event_queue;
    while (oldest && oldest->link.next) oldest = server_EventOf(oldest->link.next);
    if (Server.slots) {
        for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
            PlayerSlot* slot = &Server.slots[i];
            if (!slot->in_use || !slot->event_pool.elements) continue;
            // Appended at the tail: the pending list runs oldest first.
            DllElement* tail = server_LinkOf(slot->pending);
            while (tail && tail->next) tail = tail->next;
            for (ServerEvent* ev = oldest; ev; ev = server_EventOf(ev->link.prev)) {
                // Each mode bit narrows the audience and they can be combined: in range but not
                // the sender, for instance. A player without an aircraft does not get an event
                // tied to a place.
                if ((ev->mode & EVENT_ONLY_SLOT) && ev->slot != slot) continue;
                if ((ev->mode & EVENT_NOT_SLOT) && ev->slot == slot) continue;
                // Both sides are compared as 16 bits, the width kept in the event, so the slot's
                // -1 becomes 0xFFFF before the test.
                if ((ev->mode & EVENT_SQUADRON) && (uint16_t)slot->squadron != ev->squadron) continue;
                // An event without a position goes to everybody.
                if ((ev->mode & EVENT_IN_RANGE) && ev->has_position &&
                    (!slot->aircraft || !server_Within(slot->aircraft->position, ev->position, ev->range)))
                    continue;
                DllElement* e = DllList_Take(&slot->event_pool);
                if (!e) break;  // this player's pool is full: no copy for him
                ServerEvent* copy = server_EventOf(e);
                // Copies from mode on and so leaves the copy's own link untouched, with the serial
                // number of this slot's pool.
                std::memcpy(&copy->mode, &ev->mode, sizeof(ServerEvent) - offsetof(ServerEvent, mode));
                // The serial becomes the message id the client sends back, so the same event has a
                // separate id for each player.
                proto_PutU32(copy->message, 4, e->serial);
                e->prev = tail;
                e->next = nullptr;
                if (tail)
                    tail->next = e;
                else
                    slot->pending = copy;
                tail = e;
            }
        }
    }
    DllElement* next = nullptr;
    for (DllElement* e = server_LinkOf(Server.event_queue); e; e = next) {
        // Read before the element is freed, since its links belong to the pool afterwards.
        next = e->next;
        DllList_Free(&Server.event_pool, e);
    }
    Server.event_queue = nullptr;
}

uint32_t Server_BuildPacket(PlayerSlot* slot) {
    if (!slot || !Server.send_buffer) return 0;
    ProtoWriter w;
    Proto_BeginWrite(&w, Server.send_buffer, SERVER_SEND_BUFFER_SIZE);
    // While a level is pending the packet holds the level block alone. It is repeated at each of
    // the slot's turns until msg_Ready clears the flag, so a lost packet needs no extra handling.
    if (slot->level_pending) {
        server_WriteLevel(&w, slot);
    } else {
        server_WriteFrame(&w, slot);
        server_WriteStatics(&w, slot);
        // The ids are forgotten just when they were written. If the block did not fit they stay
        // and go with a later packet.
        if (slot->confirm_count && slot->confirm_buffer &&
            Proto_WriteAcks(&w, slot->confirm_buffer, slot->confirm_count))
            slot->confirm_count = 0;
        const bool near = slot->active && slot->aircraft;
        // The near block comes last, so its room is held back here; a burst of events would
        // otherwise push the moving objects out of the packet.
        server_WriteEvents(&w, slot, near ? SERVER_NEAR_BLOCK_MAX : 0);
        if (near) server_WriteNear(&w, slot);
    }
    uint32_t size = Proto_End(&w);
    if (size > Server.largest_packet) Server.largest_packet = size;
    return size;
}

void Server_SendToPLayer(PlayerSlot* slot, uint32_t size) {
    if (!slot || !Server.send_buffer) return;
    Server.sizes[Server.size_index % SERVER_SIZE_RING] = size;
    Server.size_index = (Server.size_index + 1) % SERVER_SIZE_RING;
    if (slot->remote) {
        if (size > SERVER_SEND_BUFFER_SIZE) app_FatalPacketTooBig((int32_t)size);
        net_SendToPlayer(Server.send_buffer, size, slot->net_player);
        if (server_Dedicated() && Server.traffic) Server.traffic[Server.traffic_index % SERVER_TRAFFIC] += Net.busy_retries;
    } else {
        Local_PutToClient(Server.send_buffer, size);
    }
}

void Server_SendPackets() {
    BusyScope busy;
    // Runs before the test for slots, so the queue is emptied and its events returned to the pool
    // either way.
    Server_DistributeEvents();
    if (!Server.slots) return;
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        PlayerSlot* slot = &Server.slots[i];
        if (!slot->in_use || !(slot->active || slot->level_pending)) continue;
        // Spreads the players over the frames. With a mask of 3, frame 6 serves slots 2, 6, 10 and
        // 14, so a slot gets a packet each fourth frame; a mask of 0 serves them all in each.
        if ((i & Server.send_mask) != (Server.frame & Server.send_mask)) continue;
        uint32_t size = Server_BuildPacket(slot);
        if (size) Server_SendToPLayer(slot, size);
    }
}

void Server_ApplyNotices() {
    if (!Server.slots) return;  // they wait for the server
    while (g_notices.count) {
        // Copied out and removed from the ring before it is applied, so a notice that arrives
        // meanwhile cannot overwrite the one in use.
        Notice n = g_notices.items[g_notices.head];
        g_notices.head = (g_notices.head + 1) % SERVER_NOTICES;
        g_notices.count--;
        if (n.kind == NOTICE_JOIN)
            server_Join(n);
        else
            server_Leave(n);
    }
}

uint32_t Server_Tick() {
    sys_PumpMessages();
    // Held for the whole tick, so Server_OnPlayerJoined and Server_OnPlayerLeft just queue when
    // called from inside it. The waiting notices are applied between the stages, where no loop is
    // on the slots.
    BusyScope busy;
    Server_ApplyNotices();
    if (Server.rules && Server.rules->frame) Server.rules->frame();
    Server_StepSlots();
    Server_StepObjects();
    Server_Receive();
    Server_ApplyNotices();
    Server_SendPackets();
    Server_ApplyNotices();
    // Counted after sending, so the simulation, the packets and the send schedule of one tick
    // agree on the frame number.
    Server.frame++;
    if (server_Dedicated()) {
        // The mask works as a modulo as long as SERVER_TRAFFIC is a power of two.
        Server.traffic_index = Server.frame & (SERVER_TRAFFIC - 1);
        switch (server_KeyEvent()) {
        case kVkEscape:
            Game.mission_end = MISSION_LEAVE;
            return 1;
        case kVkF1: Server.peak_players = 0; break;
        case kVkF2:
            Server_QueueTextC(kGoingDown1, EVENT_TO_ALL, 1, nullptr, 0);
            Server_QueueTextC(kGoingDown2, EVENT_TO_ALL, 1, nullptr, 0);
            Server.going_down = 1;
            break;
        default: break;
        }
    }
    // A restart or level change waits until the tick's packets are out and no loop is on the slots
    // or objects.
    if (Server.restart_request == 1) {
        Session_Restart();
    } else if (Server.restart_request == 2) {
        if (GameMode.local_client) flightpage_ShowLoadingText();
        Session_NextLevel();
    }
    Server.restart_request = 0;
    return Game.mission_end != 0 ? 1 : 0;
}

void Server_Shutdown() {
    level_ForgetAll();
    ServerStatus_Forget();
    // Releases the slots, the buffers and the players' memory together, so they are not freed one
    // by one.
    if (Server.anchor) mem_FreeFromAnchor(Server.anchor);
    ModuleRunner.next = ModuleRunner.return_to;
    Game.mission_end = MISSION_RUNNING;
    if (!GameMode.single_player) {
        net_DestroyPlayer();
        net_CloseSession();
    }
    pal_SetMatchMode(0);
    mem_ScratchReset();
    const bool dedicated = server_Dedicated();
    // Nothing of the game is left: no later notice may find it.
    Server = ServerRecord{};
    g_notices = NoticeQueue{};
    if (dedicated) loading_FadeOut(16);
}

// ---- Network notices --------------------------------------------------------------------

void Server_InstallNetCallbacks() {
    net_SetPlayerJoinedHandler(server_NetJoined);
    net_SetPlayerLeftHandler(server_NetLeft);
    net_SetSessionLostHandler(Server_OnSessionLost);
}

void Server_OnPlayerJoined() {
    uint32_t id = Net.last_sender;
    // Here an id of 0 means the local player, while the transport's own handlers ignore it.
    // Outside a tick the notice is applied at once; inside one it waits for the next fixed point.
    notice_Push(NOTICE_JOIN, id != 0 ? 1 : 0, id);
    if (!g_busy) Server_ApplyNotices();
}

void Server_OnPlayerLeft() {
    uint32_t id = Net.last_sender;
    notice_Push(NOTICE_LEAVE, id != 0 ? 1 : 0, id);
    if (!g_busy) Server_ApplyNotices();
}

void Server_OnSessionLost() { Server.session_lost = 1; }

// ---- Event queueing --------------------------------------------------------------------

void Server_QueueEvent() {
    const EventRequestRecord& r = EventRequest;
    // 24 bytes: the header of 8, the value at 8 and the position from 12 to 23.
    ServerEvent* ev = server_NewEvent(r.type, 24, r.mode, r.budget, r.range, r.slot, r.position);
    if (!ev) return;
    ev->squadron = (uint16_t)r.word;
    proto_PutU32(ev->message, 8, r.value);
    server_PutPosition(ev, r.position);
}

void Server_QueueEventC(uint16_t type, uint32_t value, uint16_t budget, uint16_t mode, int32_t range,
                        PlayerSlot* slot, const int32_t* position) {
    // Cleared first, so a field without an argument here, such as the squadron word, is zero for
    // this event.
    EventRequest = EventRequestRecord{};
    EventRequest.type = type;
    EventRequest.value = value;
    EventRequest.budget = budget;
    EventRequest.mode = mode;
    EventRequest.range = range;
    EventRequest.slot = slot;
    EventRequest.position = position;
    Server_QueueEvent();
}

void Server_QueueText() {
    const EventRequestRecord& r = EventRequest;
    const char* text = r.text ? r.text : "";
    uint32_t n = (uint32_t)strnlen(text, EV_TEXT_MAX);
    // Ten bytes come before the text. For \"abc\" the sum is 15, rounded down to 14, with the zero
    // at 13; for \"abcd\" it is 16, with the zero at 14 and one byte of padding.
    uint32_t length = (10 + n + 1 + 1) & ~1u;  // with its zero, padded to an even length
    ServerEvent* ev = server_NewEvent(EV_TEXT, length, r.mode, kBudgetText, 0, r.slot, nullptr);
    if (!ev) return;
    ev->squadron = (uint16_t)r.word;
    proto_PutU16(ev->message, 8, r.value);
    // Copies the characters alone; the closing zero is already there, because server_NewEvent
    // cleared the message.
    std::memcpy(ev->message + 10, text, n);
}

void Server_QueueTextC(const char* text, uint16_t mode, uint32_t sound_kind, PlayerSlot* slot, uint32_t squadron) {
    EventRequest = EventRequestRecord{};
    EventRequest.text = text;
    EventRequest.mode = mode;
    EventRequest.value = sound_kind;
    EventRequest.slot = slot;
    EventRequest.word = squadron;
    Server_QueueText();
}

void Server_QueueScores() {
    PlayerSlot* ranked[EV_SCORES_MAX];
    uint32_t n = Server_RankPlayers(ranked);
    // Twelve bytes and four for each ranked player, so the length follows the count and no players
    // still make a valid event.
    ServerEvent* ev = server_NewEvent(EV_SCORES, 12 + 4 * n, EventRequest.mode, kBudgetLong, 0, EventRequest.slot, nullptr);
    if (!ev) return;
    ev->squadron = (uint16_t)EventRequest.word;
    proto_PutU32(ev->message, 8, n);
    for (uint32_t i = 0; i < n; i++) {
        proto_PutU16(ev->message, 12 + 4 * i, ranked[i]->index);
        proto_PutI16(ev->message, 14 + 4 * i, server_Clamp16(ranked[i]->score));
    }
}

namespace {
void server_QueueRosterEntry(const RosterEntry* entry, uint32_t index, PlayerSlot* slot) {
    // Also guards the roster lookup in the next line, which is used when no entry was given.
    if (index >= GAME_ROSTER_SIZE) return;
    if (!entry) entry = &Game.roster[index];
    ServerEvent* ev = server_NewEvent(EV_PLAYER_INFO, 36, EVENT_TO_ALL, kBudgetLong, 0, slot, nullptr);
    if (!ev) return;
    char name[ROSTER_NAME_SIZE];
    Proto_GetText(reinterpret_cast<const uint8_t*>(entry->name), ROSTER_NAME_SIZE, name, sizeof name);
    proto_PutU16(ev->message, 8, index);
    Proto_PutText(ev->message + 10, ROSTER_NAME_SIZE, name);
    proto_PutU16(ev->message, 32, entry->squadron);
    proto_PutU16(ev->message, 34, entry->side);
}
}  // namespace

void Server_QueuePlayerInfo() { server_QueueRosterEntry(nullptr, EventRequest.value, EventRequest.slot); }

void Server_QueuePlayerInfoC(const RosterEntry* name, uint32_t index, PlayerSlot* slot) {
    EventRequest = EventRequestRecord{};
    EventRequest.value = index;
    EventRequest.slot = slot;
    server_QueueRosterEntry(name, index, slot);
}

void Server_QueueSquadronName() {
    const EventRequestRecord& r = EventRequest;
    ServerEvent* ev = server_NewEvent(EV_SQUADRON_NAME, 34, r.mode, kBudgetLong, 0, r.slot, nullptr);
    if (!ev) return;
    ev->squadron = (uint16_t)r.word;
    proto_PutU16(ev->message, 8, r.value);
    proto_PutU16(ev->message, 10, r.flag);
    Proto_PutText(ev->message + 12, SQUADRON_NAME_SIZE, r.text);
}

void Server_QueueSquadronNameC(const char* name, uint32_t index, uint16_t mode, PlayerSlot* slot, uint32_t flag) {
    EventRequest = EventRequestRecord{};
    EventRequest.text = name;
    EventRequest.value = index;
    EventRequest.mode = mode;
    EventRequest.slot = slot;
    EventRequest.flag = flag;
    Server_QueueSquadronName();
}

void Server_QueueLaunch(DCB* projectile, PlayerSlot* slot, uint32_t sound_choice) {
    if (!projectile) return;
    // Sent once at most and not to the player who fired. A lost launch is not repeated, since the
    // round would be elsewhere by then.
    ServerEvent* ev = server_NewEvent(EV_LAUNCH, 46, EVENT_IN_RANGE | EVENT_NOT_SLOT, 1, kLaunchRange, slot,
                                      projectile->position);
    if (!ev) return;
    uint8_t* m = ev->message;
    proto_PutU32(m, 8, projectile->id);
    for (int i = 0; i < 3; i++) {
        proto_PutI32(m, 12 + 4 * i, projectile->position[i]);
        proto_PutI32(m, 24 + 4 * i, projectile->direction[i]);
    }
    proto_PutI16(m, 36, proto_AngleOut(projectile->yaw));
    proto_PutI16(m, 38, proto_AngleOut(projectile->pitch));
    proto_PutI16(m, 40, proto_AngleOut(projectile->roll));
    // The low 16 bits of the frame let a receiver work out the message's age, as msg_Launch does
    // for the other direction.
    proto_PutU16(m, 42, Server.frame & 0xFFFF);
    m[44] = sound_choice ? 1 : 0;
}

void Server_QueueNextRound() {
    const EventRequestRecord& r = EventRequest;
    ServerEvent* ev = server_NewEvent(EV_NEXT_ROUND, 14, r.mode, kBudgetLong, r.range, r.slot, r.position);
    if (!ev) return;
    ev->squadron = (uint16_t)r.word;
    proto_PutU16(ev->message, 8, r.value);
    // Names the session that follows, one past the present id, so clients can tell the new round
    // from the running one.
    proto_PutU32(ev->message, 10, Server.session_id + 1);
}

// ---- Players -----------------------------------------------------------------------------

uint32_t Server_RankPlayers(PlayerSlot** out) {
    if (!out || !Server.slots) return 0;
    PlayerSlot* all[SERVER_SLOTS];
    uint32_t n = 0;
    for (uint32_t i = 0; i < SERVER_SLOTS; i++)
        if (Server.slots[i].in_use) all[n++] = &Server.slots[i];
    // Highest score first. The stable sort leaves equal scores in slot order, so tied players do
    // not change places from one list to the next.
    std::stable_sort(all, all + n, [](const PlayerSlot* a, const PlayerSlot* b) { return a->score > b->score; });
    // The list is cut after sorting, so it is the lowest scores that fall off. The caller's array
    // has to hold EV_SCORES_MAX entries.
    if (n > EV_SCORES_MAX) n = EV_SCORES_MAX;
    for (uint32_t i = 0; i < n; i++) out[i] = all[i];
    return n;
}

PlayerSlot* Server_SlotOfAircraft(const DCB* aircraft) {
    if (!aircraft || !Server.slots) return nullptr;
    for (uint32_t i = 0; i < SERVER_SLOTS; i++)
        if (Server.slots[i].in_use && Server.slots[i].aircraft == aircraft) return &Server.slots[i];
    return nullptr;
}

void Server_AttachAircraft(PlayerSlot* slot, DCB* aircraft) {
    if (!slot) return;
    slot->aircraft = aircraft;
    slot->side = 0xFFFF;
    // A null aircraft is accepted and just leaves the slot without one.
    if (!aircraft) return;
    // Damage reaches a player through this pointer, so the rules on protection and squadron mates
    // in Server_HitPlayer apply from here on.
    aircraft->hit_routine = Server_HitPlayer;
    aircraft->slot_byte = (uint8_t)slot->index;
    Server.player_object = aircraft;
    // The rules set the sides first and rearm afterwards, so the second hook sees the aircraft
    // with its sides settled.
    if (Server.rules && Server.rules->player_aircraft) Server.rules->player_aircraft(slot, aircraft);
    if (Server.rules && Server.rules->rearm) Server.rules->rearm(aircraft, slot);
}

void Server_BuildStaticList(PlayerSlot* slot) {
    if (!slot) return;
    // Any earlier list goes first and the counts are cleared, so on each early return below the
    // slot has no list and nothing left to send.
    if (slot->static_list) mem_Free(slot->static_list);
    slot->static_list = nullptr;
    slot->statics_left = 0;
    slot->batch_size = 0;
    if (!slot->remote) return;  // the local player shares the server's objects
    uint32_t count = std::min<uint32_t>(Level.static_count, LEVEL_MAX_STATICS);
    if (count == 0) return;
    auto* list = (PlayerSlot::StaticEntry*)mem_Alloc((uint32_t)sizeof(PlayerSlot::StaticEntry) * count,
                                                     alignof(PlayerSlot::StaticEntry), 0, "PLAYER STATIC LIST");
    if (!list) return;
    static const int32_t kOrigin[3] = {0, 0, 0};
    const int32_t* from = slot->aircraft ? slot->aircraft->position : kOrigin;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; i++) {
        DCB* o = Level.statics[i];
        if (!o) continue;
        // The square root is turned from 16.16 into whole units and cut at the largest int. It
        // serves just for sorting, so the statics nearest the player are sent first.
        double units = std::sqrt(server_Distance2(o->position, from)) / 65536.0;
        list[n++] = {o, units > INT32_MAX ? INT32_MAX : (int32_t)units};
    }
    std::stable_sort(list, list + n, [](const PlayerSlot::StaticEntry& a, const PlayerSlot::StaticEntry& b) {
        return a.distance < b.distance;
    });
    // An empty list is not kept: elsewhere a list that is present means there are statics left to
    // send.
    if (n == 0) {
        mem_Free(list);
        return;
    }
    slot->static_list = list;
    slot->statics_left = n;
}

// ---- Hit on a player's aircraft ------------------------------------------------------------

namespace {

// The hit level a victim's client shakes and damages its aircraft by, from
// the hit points the hit takes: a graze, a hit, a heavy hit, a direct one.
uint32_t server_HitLevel(int32_t dealt) {
    // The bounds are 64, 256 and 512 hit points: 63 gives level 0, 64 gives 1, 256 gives 2 and 512
    // gives 3.
    if (dealt < 0x40) return 0;
    if (dealt < 0x100) return 1;
    if (dealt < 0x200) return 2;
    return 3;
}

void server_CreditKill(PlayerSlot* killer, PlayerSlot* victim) {
    if (GameMode.single_player || !killer || !victim || killer == victim) return;
    // Two players without a squadron both have -1 and do not count as mates. A kill among mates is
    // announced but brings no point.
    bool mates = killer->squadron != -1 && killer->squadron == victim->squadron;
    if (!mates) {
        killer->score++;
        if (Server.rules && Server.rules->score_changed) Server.rules->score_changed(killer);
    }
    server_QueueFormatted(287 + (int32_t)(Util_Random() & 3), server_Name(killer), server_Name(victim), EVENT_TO_ALL,
                          0, killer, 0);
    server_QueueScoresTo(EVENT_TO_ALL, killer);
}

}  // namespace

void Server_HitPlayer(DCB* aircraft, DamageRecord* damage) {
    // An aircraft with no hit points left is ignored, so further hits cannot bring a second
    // explosion or a second point for the same kill.
    if (!aircraft || !damage || aircraft->hit_points <= 0 || Game.cheat_cant_be_hit) return;
    DcbPlayer* p = server_PlayerRecord(aircraft);
    if (p && p->invulnerable) return;
    PlayerSlot* victim = Server_SlotOfAircraft(aircraft);
    PlayerSlot* killer = server_IsPlayerAircraft(damage->attacker) ? Server_SlotOfAircraft(damage->attacker) : nullptr;
    // Squadron mates cannot hurt each other in a network game. This returns before any event is
    // queued, so neither sees a hit.
    if (!GameMode.single_player && killer && victim && killer->squadron != -1 && killer->squadron == victim->squadron)
        return;
    Server_QueueEventC(EV_OBJECT_DESTROYED, damage->weapon_id, 2, EVENT_IN_RANGE, kBlastRange, victim, aircraft->position);
    int64_t dealt64 = ((int64_t)damage->damage * damage->multiplier) >> 16;
    // The share of a damage of 80 with a multiplier of 0xC000 is 60, so a repaired aircraft goes
    // from 1024 to 964. The clamp keeps the result from being negative or larger than the 16-bit
    // hit points can hold.
    int32_t dealt = dealt64 < 0 ? 0 : dealt64 > INT16_MAX ? INT16_MAX : (int32_t)dealt64;
    if (victim)
        Server_QueueEventC(EV_PLAYER_HIT, server_HitLevel(dealt), kBudgetLong, EVENT_ONLY_SLOT, 0, victim,
                           aircraft->position);
    // Placed after the events, so with this option on the hit is still seen and felt but takes no
    // hit points.
    if (Game.cheat_invulnerable) return;
    int32_t left = aircraft->hit_points - dealt;
    if (left > 0) {
        aircraft->hit_points = (int16_t)left;
        return;
    }
    aircraft->hit_points = 0;
    // Tells the victim alone that it is down and passes on the respawn option, which Rules_Install
    // sets to 0 in single player and 1 otherwise.
    if (victim)
        Server_QueueEventC(EV_PLAYER_STATE, Server.respawn_option, kBudgetLong, EVENT_ONLY_SLOT, 0, victim,
                           aircraft->position);
    if (!GameMode.single_player) Rel_Release(aircraft);
    Server_QueueEventC(EV_EXPLOSION, 0, kBudgetLong, EVENT_IN_RANGE, kImpactRange, victim, aircraft->position);
    // The loss is reported through the local client, as its other player events are, and comes
    // back as a trigger message that msg_Trigger accepts in single player.
    if (GameMode.single_player && GameMode.local_client) Client_SendTrigger(11, 0);
    if (killer) server_CreditKill(killer, victim);
}

const char* Server_Text(int32_t number) {
    // A missing table, entry or text gives an empty string and not null, so the result can go
    // straight into Str_Format.
    if (!Game.text_table) return "";
    const StringTableEntry* e = StrTab_Entry(number, Game.text_table);
    return e && e->text ? e->text : "";
}
