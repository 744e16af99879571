// The game client: the player's side of a running game. It flies the
// player's own aircraft, shows every other object as the server reports it,
// and tells the server what the player did, one packet per send interval.
#include "sim/client.h"

#include <cstring>

#include "engine/display/pal.h"
#include "engine/draw/textfmt.h"
#include "engine/input/key.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/sound/sndtrig.h"
#include "engine/sound/sound3d.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/loading.h"
#include "frontend/pilot.h"
#include "frontend/squadron.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/hud.h"
#include "sim/campaign.h"
#include "sim/client_local.h"
#include "sim/effects.h"
#include "sim/level.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "sim/session.h"
#include "sim/trace.h"
#include "sim/weapons.h"

// Runs the player's end of the game as a module. A tick reads packets, steps the remote copies and
// the local objects, and sends a packet on the frames the send mask selects. Near-object blocks
// move copies from Client.remote_list to ClientLocal.new_list, and what stays behind is kept for a
// while or released when the packet ends. A level block builds the player's aircraft and opens the
// way for object blocks, which are taken only while the frame's session matches the client's.
// Outgoing messages wait in a queue and are repeated until acknowledged or out of budget.
ClientRecord Client;
ClientLocalState ClientLocal;

const ModuleRecord ClientModule = {Client_Init, Client_Tick, Client_Render, Client_Shutdown, 0};

static_assert(CLIENT_MESSAGE_MAX >= 140, "the chat message is the longest client message");

namespace {

constexpr uint32_t kIdListBytes = PROTO_MAX_IDS * 4;  // the confirm and tag lists
constexpr uint32_t kTmpBufferBytes = 8192;
// Put into last_batch at start and at a level change, so that the first static batch is not
// mistaken for a repeat.
constexpr uint32_t kNoBatch = 0xFFFF;
constexpr uint32_t kSoundFirstVoice = 6;
constexpr uint32_t kSoundChannels = 6;
constexpr uint8_t kToneVolume = 192;
constexpr int32_t kToneAway = 6000 << 16;  // outside the cockpit the tones are out of hearing
constexpr uint32_t kPlaceBackSteps = 16;
constexpr uint16_t kPlayerMaxHitPoints = 0x400;
// Engine sound flags: the engine runs, or it is silent.
constexpr uint8_t kEngineOn = SND3D_DOPPLER;
constexpr uint8_t kEngineOff = SND3D_DOPPLER | SND3D_MUTED;

// Near-object record flags.
enum : uint8_t { NEAR_TARGETS_YOU = 0x01, NEAR_RELATIVE = 0x10, NEAR_PLACE = 0x20 };
// Remote object network flags.
enum : uint8_t { NET_MISSILE_SMOKE = 0x04, NET_KEEP = 0x08 };
// Object state flags.
enum : uint8_t { STATE_AIRBORNE = 0x01, STATE_AIRCRAFT = 0x02, STATE_MISSILE = 0x08 };
// Engine flags.
enum : uint8_t { ENGINE_RUNS = 0x01, ENGINE_SMOKE = 0x02 };

constexpr uint32_t kRegions = 6;
constexpr uint32_t kTimesOfDay = 5;

// ---- Small helpers ---------------------------------------------------------

DllElement* queue_Head() { return Client.send_queue ? &Client.send_queue->link : nullptr; }
// The queue code casts between a ClientEvent and its link in both directions, so link has to stay
// the first member of the record.
void queue_SetHead(DllElement* head) { Client.send_queue = reinterpret_cast<ClientEvent*>(head); }

// The engine loop of a model, or null when it has none.
const SoundSample* engine_Sample(uint32_t shape_slot) {
    // An index beyond the sound table gives null, which the callers hand on as a source without a
    // sample.
    uint32_t index = level_ShapeAnimation(shape_slot);
    return index < LEVEL_SOUND_TABLE ? Level.sound_table[index] : nullptr;
}

// The velocity of an object's attitude and speed: (0, 0, speed) turned by
// roll, pitch and yaw.
void velocity_FromAttitude(DCB* o) {
    SinCosSet set;
    Math_SinCos3(o->yaw, o->pitch, o->roll, &set);
    // The three turns below use the rotation loaded here, so it has to be set first. They work in
    // place, and the order roll, pitch, yaw matters because turns about different axes do not
    // commute.
    Math_SetRotation(&set);
    Vec3 v = {0, 0, o->speed};
    Math_RotateZ(&v, &v);
    Math_RotateX(&v, &v);
    Math_RotateY(&v, &v);
    o->direction[0] = v.x;
    o->direction[1] = v.y;
    o->direction[2] = v.z;
}

// (goal - now) × factor, factor 16.16.
int32_t blend_Step(int32_t goal, int32_t now, int32_t factor) {
    // The difference is taken in 64 bits since two far apart positions can exceed 32. With a gap
    // of 0x100000 and a factor of 0x1000, one sixteenth, the step is 0x10000.
    int64_t d = (int64_t)goal - (int64_t)now;
    return fx_Wrap((d * factor) >> 16);
}

bool text_IsTerminated(const uint8_t* field, uint32_t width) { return std::memchr(field, 0, width) != nullptr; }

// A text field a peer names a file with: terminated inside the field and a
// plain file name.
bool text_IsFileName(const uint8_t* field, uint32_t width) {
    if (!text_IsTerminated(field, width)) return false;
    return Proto_IsPlainFileName(reinterpret_cast<const char*>(field));
}

// ---- Network notices -------------------------------------------------------

void client_OnSessionLost() {
    Hud_AddMessage("CONNECTION TO SERVER LOST!");
    // Client_Shutdown reads this flag and then leaves out destroying the player and closing the
    // session.
    Client.connection_lost = 1;
    // A host that flies keeps the server's own notice too.
    if (GameMode.server) Server_OnSessionLost();
}

void client_OnServerLeft() {
    Hud_AddMessage("CONNECTION TO SERVER LOST!");
    Client.connection_lost = 1;
}

void client_OnServerTimeout(uint32_t seconds) {
    char text[TEXT_SCRATCH_SIZE];
    Str_Format("~2SERVER TIMEOUT - %d SECONDS", text, sizeof text, seconds);
    Hud_AddMessage(text);
}

// ---- Outgoing messages -----------------------------------------------------

// A message of that type from the pool, its header written and its payload
// zeroed; null when the pool is empty.
ClientEvent* message_New(uint16_t type, DCB* sender = nullptr) {
    uint32_t length = Proto_ClientMessageLength(type);
    // The length must hold the header and fit the message array, as both the header writes below
    // and the copy in Client_SendPacket rely on it. An unknown type that yields a length outside
    // these bounds gives null.
    if (length < MSG_HEADER_SIZE || length > CLIENT_MESSAGE_MAX || !Client.event_pool.elements) return nullptr;
    DllElement* e = DllList_Take(&Client.event_pool);
    if (!e) return nullptr;
    ClientEvent* m = reinterpret_cast<ClientEvent*>(e);
    m->builder = type;
    // The budget counts the sends after the first one: a message with budget 2 goes out three
    // times unless an acknowledgement removes it earlier.
    m->budget = Proto_ClientMessageBudget(type);
    m->sender = sender;
    std::memset(m->message, 0, sizeof m->message);
    proto_PutU16(m->message, 0, type);
    proto_PutU16(m->message, 2, length);
    // read_Acks compares the ids the server returns with this serial to find the message to drop.
    proto_PutU32(m->message, 4, e->serial);
    return m;
}

// Hits go to the tail of the queue, everything else to its head.
void message_Queue(ClientEvent* m) {
    // Client_SendPacket walks from the head, so the newest of the other messages is written first,
    // while hits keep the order they were made in and come after them.
    DllElement* head = queue_Head();
    if (m->builder == MSG_HIT || m->builder == MSG_HIT_KEYED)
        DllList_Append(&head, &m->link);
    else
        DllList_Push(&head, &m->link);
    queue_SetHead(head);
}

void message_Free(ClientEvent* m) {
    // List calls may change the head, so it is copied out and stored back. The element has to
    // leave the queue before the pool gets it, because both use the same link.
    DllElement* head = queue_Head();
    DllList_Unlink(&head, &m->link);
    queue_SetHead(head);
    DllList_Free(&Client.event_pool, &m->link);
}

void put_Position(uint8_t* p, uint32_t offset, const int32_t position[3]) {
    for (uint32_t i = 0; i < 3; i++) proto_PutI32(p, offset + 4 * i, position[i]);
}

const int32_t* player_Position() {
    // Messages that report a position carry the origin when there is no aircraft.
    static const int32_t kNowhere[3] = {0, 0, 0};
    return Level.player ? Level.player->position : kNowhere;
}

// ---- The player state --------------------------------------------------------

// angle + (rate << shift), then >> 16: the attitude on the wire.
int16_t predicted_Angle(int32_t angle, int32_t rate, uint32_t shift) {
    // The sum is done unsigned so that a turn past the end of the angle range wraps instead of
    // overflowing a signed value.
    return proto_AngleOut((int32_t)((uint32_t)angle + ((uint32_t)rate << shift)));
}

void write_PlayerState(ProtoWriter* w) {
    uint8_t* b = Proto_BeginBlock(w, PKT_PLAYER_STATE, PKT_PLAYER_STATE_SIZE);
    if (!b) return;
    // The mask keeps the shift within what a 32-bit value allows. The position is sent 2^shift
    // steps ahead and the attitude half as far: a shift of 3 gives 8 steps of movement and 4 of
    // turning. With shift 0 both use one step.
    uint32_t shift = Client.send_shift & 31;
    uint32_t half = shift ? shift - 1 : 0;
    if (DCB* a = Level.player) {
        for (uint32_t i = 0; i < 3; i++)
            proto_PutI32(b, 4 + 4 * i, (int32_t)((uint32_t)a->position[i] + ((uint32_t)a->step[i] << shift)));
        proto_PutI16(b, 16, predicted_Angle(a->yaw, a->yaw_rate, half));
        proto_PutI16(b, 18, predicted_Angle(a->pitch, OwnAircraft.pitch_rate, half));
        proto_PutI16(b, 20, predicted_Angle(a->roll, a->roll_rate, half));
        b[24] = a->engine_flags;
        b[27] = OwnAircraft.lock_state;
        b[28] = a->state_flags;
        proto_PutU32(b, 34, a->target ? a->target->id : 0);
        proto_PutU32(b, 38, a->engine_glow);
    }
    // The upper half of the net id base is the slot that read_Level put there.
    proto_PutU16(b, 22, Client.net_id_base >> 16);
    proto_PutU32(b, 30, Client.frame);
    proto_PutU32(b, 42, Client.session_id);
    // Only the whole part of the 16.16 camera position goes out.
    for (uint32_t i = 0; i < 3; i++) proto_PutI16(b, 46 + 2 * i, Camera.position[i] >> 16);
}

// ---- Remote objects ------------------------------------------------------------

// The server object a remote copy of the local game follows, while it is
// still the object it was linked to.
DCB* remote_ServerCopy(DCB* o) {
    DCB* s = o->server_copy;
    if (!s) return nullptr;
    // The server may have freed or reused the object since the link was made. The pointer is
    // therefore compared as an address against the pools first, and is followed only once it
    // proves to be the start of a record in one of them.
    for (uint32_t k = 0; k < DCB_POOL_SLOTS; k++) {
        const DcbPool& p = Server.pools.pools[k];
        if (!p.records || p.record_size == 0) continue;
        uintptr_t u = (uintptr_t)s, base = (uintptr_t)p.records;
        if (u < base) continue;
        uintptr_t off = u - base;
        if (off / p.record_size >= p.count || off % p.record_size != 0) continue;
        // A live record with another id is a reused one. The break then leads to the code that
        // clears the link, so later calls return at once and the object falls back to its own
        // movement.
        if (!s->is_free && s->id == o->id) return s;
        break;
    }
    o->server_copy = nullptr;
    return nullptr;
}

void remote_Release(DCB* o) {
    // The caller must have unlinked the object already. Its sound, relations, target, contact and
    // camera references are dropped before the record returns to the pool, where the next taker
    // would otherwise inherit them.
    if (o->sound_source) Sound3d_RemoveSource(o->sound_source);
    o->sound_source = 0;
    Rel_Release(o);
    if (Level.player && Level.player->target == o) Level.player->target = nullptr;
    Player_ForgetContact(o);
    Camera_ForgetObject(o);
    Dcb_Free(&Client.remote_pool, o);
}

// Every remote object goes (restart, level change, shutdown).
void remotes_DropAll() {
    // A level block can arrive behind object blocks in the same packet, when some copies are
    // already on the new list, so both lists are emptied.
    for (DCB** list : {&Client.remote_list, &ClientLocal.new_list}) {
        while (DCB* o = *list) {
            Dcb_Unlink(list, o);
            remote_Release(o);
        }
    }
    Client.remote_list = nullptr;
    ClientLocal.new_list = nullptr;
}

// Objects of the old list the packet did not report: aircraft and missiles
// are kept while their keep count lasts, everything else goes.
void remotes_Settle() {
    while (DCB* o = Client.remote_list) {
        Dcb_Unlink(&Client.remote_list, o);
        // The keep count is refilled by read_NearRecord at each report and loses one here for a
        // packet that leaves the object out. This runs after packets without a near-object block
        // too, so an object without NET_KEEP goes with the first packet that does not name it.
        if ((o->net_flags & NET_KEEP) && o->keep_count > 0) {
            o->keep_count--;
            Dcb_Link(&ClientLocal.new_list, o);
            Client.kept_count++;
        } else {
            remote_Release(o);
        }
    }
    // The old list is empty at this point, and the new one takes its place until the next packet.
    Client.remote_list = ClientLocal.new_list;
    ClientLocal.new_list = nullptr;
}

// ---- Near objects --------------------------------------------------------------

void read_NearRecord(const uint8_t* r, const int32_t reference[3], int32_t factor) {
    uint32_t id = proto_U32(r, 0);
    // An id reported twice in one block is taken once.
    if (Dcb_FindOnList(ClientLocal.new_list, id)) return;
    bool is_new = false;
    DCB* o = Dcb_FindOnList(Client.remote_list, id);
    if (o) {
        // Moving a known object to the new list marks it as reported; what is left on the old list
        // is what remotes_Settle has to judge.
        Dcb_Unlink(&Client.remote_list, o);
        Dcb_Link(&ClientLocal.new_list, o);
        Client.kept_count++;
    } else {
        o = Dcb_TakeNet(&Client.remote_pool);
        // With the pool empty the record is skipped, and a later report of the same id tries
        // again.
        if (!o) return;
        Dcb_ClearRecord(o);
        o->id = id;
        o->reset_mark = 1;
        Dcb_Link(&ClientLocal.new_list, o);
        Client.new_count++;
        is_new = true;
    }
    uint8_t flags = r[21];
    o->type = r[19];
    o->shape = level_ShapeModel(o->type);
    int32_t reported[3];
    for (uint32_t i = 0; i < 3; i++) {
        int32_t v = proto_I16(r, 4 + 2 * i);
        // A relative value counts eighths of a unit from the reference point: 8 << 13 is 0x10000,
        // one unit. An absolute value counts whole units. The shifts and sums are unsigned so that
        // negative values and wraps stay defined.
        reported[i] = (flags & NEAR_RELATIVE) ? (int32_t)((uint32_t)reference[i] + ((uint32_t)v << 13))
                                              : (int32_t)((uint32_t)v << 16);
    }
    int32_t attitude[3] = {proto_AngleIn(proto_I16(r, 10)), proto_AngleIn(proto_I16(r, 12)),
                           proto_AngleIn(proto_I16(r, 14))};
    o->speed = (int32_t)proto_U16(r, 16) << 8;
    if (is_new) {
        // A random pitch of up to 127/65536 either way keeps engines apart.
        uint32_t pitch = 0x10000u + Util_Random2() % 255u - 127u;
        o->sound_source = Sound3d_AddSource(id, kEngineOff, CLIENT_SOUND_RADIUS, reported, nullptr);
        if (o->sound_source)
            Sound3d_SetSource(o->sound_source, engine_Sample(o->type), pitch, 255, 255, reported, nullptr);
    }
    // A new or replaced object has no earlier position to blend from, so its attitude is taken as
    // it is and its movement comes from heading and speed.
    if (is_new || (flags & NEAR_PLACE)) {
        o->yaw = attitude[0];
        o->pitch = attitude[1];
        o->roll = attitude[2];
        velocity_FromAttitude(o);
        for (uint32_t i = 0; i < 3; i++) {
            o->step[i] = o->direction[i];
            o->goal[i] = reported[i];
            // The object starts 16 steps behind the reported place, so that 16 steps at its own
            // velocity bring it there; with a step of 0x10000 it starts 16 units back.
            o->position[i] = (int32_t)((uint32_t)reported[i] - (uint32_t)o->direction[i] * kPlaceBackSteps);
        }
        o->yaw_rate = o->pitch_rate = o->roll_rate = 0;
        o->scale = 0x10000;
        o->draw = Object_Draw;
        o->hit_routine = Client_SendHit;
    } else {
        for (uint32_t i = 0; i < 3; i++) {
            o->goal[i] = reported[i];
            // Instead of jumping, a known object gets a step that spreads the gap over the ticks
            // until the next report is due. The rates below do the same for the attitude, through
            // the difference of the angles so that a turn across the wrap is handled.
            o->step[i] = blend_Step(reported[i], o->position[i], factor);
        }
        o->yaw_rate = fx_Wrap(((int64_t)proto_AngleDiff(attitude[0], o->yaw) * factor) >> 16);
        o->pitch_rate = fx_Wrap(((int64_t)proto_AngleDiff(attitude[1], o->pitch) * factor) >> 16);
        o->roll_rate = fx_Wrap(((int64_t)proto_AngleDiff(attitude[2], o->roll) * factor) >> 16);
    }
    o->engine_flags = r[20];
    o->state_flags = r[22];
    o->hit_points = r[26];
    o->net_flags = flags;
    if ((flags & NEAR_TARGETS_YOU) && Level.player) {
        o->target = Level.player;
        if (o->state_flags & STATE_MISSILE) {
            uint32_t d = (uint32_t)Client_Distance(o->position, Level.player->position);
            // Zero means that no missile has been found yet; read_NearObjects resets it for a new
            // block, so the minimum covers one block.
            if (Client.nearest_missile == 0 || d < Client.nearest_missile) Client.nearest_missile = d;
        }
    } else {
        o->target = nullptr;
    }
    o->keep_count = CLIENT_KEEP_COUNT;
    if (o->state_flags & (STATE_AIRBORNE | STATE_AIRCRAFT)) {
        Rel_Register(o, &Client.pools);
        // This has to come after net_flags was overwritten with the packet's flags, or the mark
        // would be lost and remotes_Settle would release the object at its first gap.
        o->net_flags |= NET_KEEP;
    }
    o->side_flags = r[23];
    o->group = r[24];
    o->instance = r[25];
    // A missile can carry the airborne flag as well, so it is excluded here and drawn as a plain
    // object. The choice is made again for each report, replacing the draw routine set for a new
    // object above.
    bool aircraft = (o->state_flags & (STATE_AIRBORNE | STATE_AIRCRAFT)) && !(o->state_flags & STATE_MISSILE);
    o->draw = aircraft ? Player_Draw : Object_Draw;
    o->part_anim = aircraft ? Player_PartAnim : nullptr;
    o->slot_byte = r[18];
    // When client and server share the process, remotes_Step can copy the server's object
    // directly. The check right after the lookup clears the link again if the object lies in none
    // of the server's pools.
    if (is_new && GameMode.local_client) {
        o->server_copy = Dcb_FindOnList(Server.pools.active, id);
        if (o->server_copy) remote_ServerCopy(o);
    }
}

void read_NearObjects(const uint8_t* block, uint32_t length) {
    if (!Client.level_loaded || length < PKT_NEAR_HEADER_SIZE) return;
    uint32_t count = proto_U16(block, 4);
    // The sum is 64-bit, so a large count cannot wrap round and pass; after this test the records
    // can be read without further checks.
    if (PKT_NEAR_HEADER_SIZE + (uint64_t)count * PKT_NEAR_RECORD_SIZE > length) return;
    Client.objects_arrived = 1;
    Client.object_count = count;
    // After a level load or restart the tick count says nothing about the server's rhythm, so the
    // first block starts the timing anew.
    if (Client.resync) {
        Client.resync = 0;
        Client.tick = 0;
        Client.next_objects_tick = Client.objects_interval;
    }
    // receive_Pass has already moved next_objects_tick one interval on, so this is the time until
    // the following block. With an interval of 16, a block on time leaves 16 ticks, one two ticks
    // early leaves 18 and one three ticks late leaves 13; the blend stretches or shortens to
    // match.
    int32_t n = (int32_t)(Client.next_objects_tick - Client.tick);
    int32_t factor;
    // From 8 to 24 ticks the schedule is kept. Outside that range it has drifted too far to blend
    // by, so the timing restarts from this block with the plain interval.
    if (n > 7 && n < 25) {
        factor = Proto_BlendFactor(n);
    } else {
        factor = Proto_BlendFactor((int32_t)Client.objects_interval);
        Client.tick = 0;
        Client.next_objects_tick = Client.objects_interval;
    }
    int32_t reference[3] = {proto_I32(block, 6), proto_I32(block, 10), proto_I32(block, 14)};
    Client.nearest_missile = 0;
    for (uint32_t i = 0; i < count; i++)
        read_NearRecord(block + PKT_NEAR_HEADER_SIZE + i * PKT_NEAR_RECORD_SIZE, reference, factor);
}

// ---- Static objects ----------------------------------------------------------

void read_StaticObjects(const uint8_t* block, uint32_t length) {
    if (!Client.level_loaded || length < PKT_STATIC_HEADER_SIZE) return;
    uint32_t batch = proto_U16(block, 4);
    uint32_t count = proto_U16(block, 6);
    if (count < 1 || count > PKT_STATIC_MAX || PKT_STATIC_HEADER_SIZE + count * PKT_STATIC_RECORD_SIZE > length)
        return;
    // The acknowledgement is set before the repeat test: a batch that comes again has to be
    // answered again, though its objects must not be created twice.
    Client.ack_batch = batch;
    Client.ack_pending = 1;
    if (batch == Client.last_batch) return;
    Client.last_batch = batch;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* r = block + PKT_STATIC_HEADER_SIZE + i * PKT_STATIC_RECORD_SIZE;
        uint32_t shape = proto_U16(r, 18);
        // A bad shape or a failed creation skips one object; the batch still counts as received
        // and will not be taken again.
        if (shape >= LEVEL_SHAPE_SLOTS) continue;
        DCB* o = Object_CreateStaticClient(proto_I32(r, 0), proto_I32(r, 4), proto_I32(r, 8),
                                           proto_AngleIn(proto_I16(r, 12)), shape);
        if (!o) continue;
        o->flags = r[20];
        o->side_flags = r[21];
        o->list_flags = r[22];
        o->group = r[24];
        o->instance = r[25];
        o->hit_routine = Client_SendHitKeyed;
        o->draw = Object_Draw;
        // Registration comes last, when flags, group and routines are in place.
        Object_RegisterStatic(o);
        Client.statics_received++;
    }
}

// ---- Frame and acknowledgements -------------------------------------------------

void read_Frame(const uint8_t* block, uint32_t length) {
    if (length < PKT_FRAME_SIZE) return;
    uint32_t frame = proto_U32(block, 4);
    // The signed difference drops repeated and late frames and still works across the counter's
    // wrap: from 0xFFFFFFFF to 1 is 2, which counts as newer.
    if ((int32_t)(frame - Client.server_frame) <= 0) return;
    Client.server_frame = frame;
    Client.frame_session = proto_U32(block, 12);
    // The session is stored before it is compared, so that Client_ReadPacket can refuse the object
    // blocks of another session that follow. Warnings, score and alert are left alone in that
    // case.
    if (Client.frame_session != Client.session_id) return;
    if (Level.player) Level.player->warning_flags = block[8];
    Client.score = proto_I16(block, 10);
    Game.side_alert = block[9] & 1;
}

void read_Acks(const uint8_t* block, uint32_t length) {
    if (length < PKT_ACK_MESSAGES_HEADER_SIZE) return;
    uint32_t n = proto_U32(block, 4);
    // Dividing the remaining length avoids a product that could overflow; the header test above
    // keeps the subtraction from going below zero.
    if (n > PROTO_MAX_IDS || n > (length - PKT_ACK_MESSAGES_HEADER_SIZE) / 4) return;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t id = proto_U32(block, PKT_ACK_MESSAGES_HEADER_SIZE + 4 * i);
        for (DllElement* e = queue_Head(); e; e = e->next) {
            if (e->serial == id) {
                // The element is back in the pool after this call, so the inner loop must stop
                // before reading its next pointer. An id that matches nothing, such as one
                // acknowledged earlier, is ignored.
                message_Free(reinterpret_cast<ClientEvent*>(e));
                break;
            }
        }
    }
}

// ---- The level block -------------------------------------------------------------

// Every field a level load trusts: counts against the block and the tables,
// names terminated and plain, region and time of day inside their tables.
bool level_BlockIsSound(const uint8_t* b, uint32_t length) {
    if (length < PKT_LEVEL_HEADER_SIZE) return false;
    uint32_t shapes = proto_U16(b, LEVEL_SHAPE_COUNT);
    uint32_t waypoints = proto_U16(b, LEVEL_WAYPOINT_COUNT);
    uint32_t roster = proto_U16(b, LEVEL_ROSTER_COUNT);
    if (shapes > LEVEL_SHAPE_SLOTS || roster > GAME_ROSTER_SIZE) return false;
    // The waypoint count has no limit of its own and is bounded by this size alone. It has to be
    // tested before the name loop, which reads shape entries on the strength of it.
    uint64_t size = (uint64_t)PKT_LEVEL_HEADER_SIZE + (uint64_t)shapes * PKT_LEVEL_SHAPE_SIZE +
                    (uint64_t)waypoints * PKT_WAYPOINT_SIZE + (uint64_t)roster * PKT_ROSTER_SIZE;
    if (size > length) return false;
    if (proto_U16(b, LEVEL_SLOT) >= SERVER_SLOTS) return false;
    if (proto_U16(b, LEVEL_AIRCRAFT_SHAPE) >= LEVEL_SHAPE_SLOTS) return false;
    if (b[LEVEL_REGION] >= kRegions || b[LEVEL_TIME_OF_DAY] >= kTimesOfDay) return false;
    if (!text_IsFileName(b + LEVEL_REF_NAME, LEVEL_SHAPE_NAME)) return false;
    for (uint32_t i = 0; i < shapes; i++)
        if (!text_IsFileName(b + PKT_LEVEL_HEADER_SIZE + i * PKT_LEVEL_SHAPE_SIZE, PKT_LEVEL_SHAPE_SIZE)) return false;
    return true;
}

// What belongs to the level that is going: the remote copies, the route
// block, the player's aircraft.
void level_Forget() {
    // Level.player must still be set here, because releasing a remote also clears it as the
    // player's target.
    remotes_DropAll();
    if (ClientLocal.waypoints) mem_Free(ClientLocal.waypoints);
    ClientLocal.waypoints = nullptr;
    Level.player = nullptr;
}

void round_StartAction() {
    if (Client.round_start_action == 1) FlightDisplay_OpenPage(PAGE_RESPAWN_CHOICE);
}

void tones_Start() {
    for (ClientTone& t : ClientLocal.tones) {
        t = ClientTone{};
        // The tones start at the camera and are silent until tone_Play gives them a sample.
        for (uint32_t i = 0; i < 3; i++) t.position[i] = Camera.position[i];
        t.sound_source = Sound3d_AddSource(0, 0, CLIENT_SOUND_RADIUS, t.position, t.velocity);
    }
}

// The sounds of a mission: the 3D sources, the warning tones, the player's
// engine.
void sounds_Start(DCB* a) {
    // The sound system is set up before sources are added; client_Restart comes through here too,
    // so the tones and the engine get new sources.
    Sound3d_Init(kSoundFirstVoice, kSoundChannels, Camera_SoundLevel, Camera_SoundPan, nullptr);
    tones_Start();
    a->sound_source = Sound3d_AddSource(a->net_id, kEngineOn, CLIENT_SOUND_RADIUS, a->position, nullptr);
    if (a->sound_source) Sound3d_SetSource(a->sound_source, engine_Sample(a->type), 0x10000, 255, 255, a->position, nullptr);
}

void read_Level(const uint8_t* b, uint32_t length) {
    if (length < 8) return;
    // The version is compared before the length of the rest, since a block of another protocol may
    // be laid out differently.
    if (proto_U32(b, LEVEL_VERSION) != PROTO_VERSION) {
        // Another protocol: nothing past its version is ours to read. Its
        // repeats find the client already on its way out.
        if (Game.mission_end == MISSION_LEAVE && ModuleRunner.game_exit_code == GAME_EXIT_VERSION) return;
        if (length >= LEVEL_ID + 4) Client.level_id = proto_U32(b, LEVEL_ID);
        loading_FadeOut(16);
        Game.mission_end = MISSION_LEAVE;
        ModuleRunner.game_exit_code = GAME_EXIT_VERSION;
        return;
    }
    if (length < PKT_LEVEL_HEADER_SIZE) return;
    uint32_t level_id = proto_U32(b, LEVEL_ID);
    // A repeat of the level already taken is dropped here, so it cannot restart the mission. For a
    // new level the id is stored only after the load succeeded.
    if (level_id == Client.level_id) return;
    if (!level_BlockIsSound(b, length)) return;
    ModuleRunner.game_exit_code = GAME_EXIT_NORMAL;

    bool first_level = Client.level_mem_start == nullptr;
    if (!first_level) {
        // The old remotes, route and player are let go before the session's level change and
        // before the new block is loaded, while the lists still describe them.
        level_Forget();
        Session_ClientLevelChange();
        if (!GameMode.server) flightpage_ShowLoadingText();
        Client.level_mem_start = nullptr;
        Client.level_mem_end = nullptr;
        Client.level_loaded = 0;
        Client.statics_received = 0;
        Client.fade_in_pending = 1;
        Client.last_batch = kNoBatch;
        Client.ack_pending = 0;
    }
    Game.gload_effects = b[LEVEL_GLOAD];
    Game.bomb_targets_listed = b[LEVEL_FLAGS] & 1;
    Game.ctf_option = (b[LEVEL_FLAGS] >> 1) & 1;
    if (!level_LoadClient(b, length)) return;  // the next repeat of the block tries again
    loading_FadeOut(16);
    Client.level_id = level_id;
    Client.session_id = proto_U32(b, LEVEL_SESSION);

    uint32_t slot = proto_U16(b, LEVEL_SLOT);
    // The slot fills the upper half of the id base, slot 3 giving 0x30000. It is set before the
    // aircraft is taken from its pool.
    Client.net_id_base = slot << 16;
    DcbNetIdBase = Client.net_id_base;
    DCB* a = Dcb_TakeNet(&Client.pools.pools[CLIENT_POOL_PLAYER]);
    if (!a) return;
    Dcb_ClearRecord(a);
    for (uint32_t i = 0; i < 3; i++) {
        a->position[i] = proto_I32(b, LEVEL_POSITION + 4 * i);
        Client.start_position[i] = a->position[i];
    }
    a->yaw = proto_I32(b, LEVEL_ATTITUDE);
    a->pitch = proto_I32(b, LEVEL_ATTITUDE + 4);
    a->roll = proto_I32(b, LEVEL_ATTITUDE + 8);
    Client.start_yaw = a->yaw;
    Client.enemy_side_flags = b[LEVEL_ENEMY_SIDES];
    Client.own_side_flags = b[LEVEL_OWN_SIDES];
    a->slot_byte = (uint8_t)slot;
    a->type = proto_U16(b, LEVEL_AIRCRAFT_SHAPE);
    a->shape = level_ShapeModel(a->type);
    Client.squadron = (int8_t)b[LEVEL_SQUADRON];
    Client.game_kind = b[LEVEL_GAME_KIND];
    Client.round_start_action = b[LEVEL_ROUND_START];
    // The server's loadout is the one the aircraft is armed with.
    for (uint32_t i = 0; i < 3; i++) Pilot.loadout[i] = PilotLoad.counts[i] = b[LEVEL_LOADOUT + i];
    // The second store decides before the first: counts of 4, 0 and 6 give kind 1, 4, 2 and 6 give
    // kind 2, and bombs alone give 0.
    Client.loadout_kind = PilotLoad.counts[1] ? 2 : PilotLoad.counts[0] ? 1 : 0;
    a->flags = 0;
    a->think = Player_Think;
    a->think2 = Player_Think2;
    a->part_anim = Player_PartAnim;
    a->draw = Player_Draw;
    a->hit_routine = nullptr;
    a->hit_points = 0;
    a->max_hit_points = kPlayerMaxHitPoints;
    a->side_flags = 2;

    // The route: its own block, freed by the next level change.
    uint32_t shapes = proto_U16(b, LEVEL_SHAPE_COUNT);
    uint32_t waypoints = proto_U16(b, LEVEL_WAYPOINT_COUNT);
    // The shape names, the waypoints and the roster follow the header in this order, so the route
    // begins after the last name and the roster after the last waypoint.
    const uint8_t* route = b + PKT_LEVEL_HEADER_SIZE + shapes * PKT_LEVEL_SHAPE_SIZE;
    if (waypoints) {
        ClientLocal.waypoints = (uint8_t*)mem_AllocNoName(waypoints * PKT_WAYPOINT_SIZE, 4, 0);
        // The aircraft uses the route long after the packet has been read, so it needs its own
        // copy. If the allocation fails, the count below becomes 0 and there are no waypoints to
        // look up.
        if (ClientLocal.waypoints) std::memcpy(ClientLocal.waypoints, route, waypoints * PKT_WAYPOINT_SIZE);
    }
    a->waypoints = ClientLocal.waypoints;
    a->waypoint_count = ClientLocal.waypoints ? waypoints : 0;
    a->waypoint_current = 0;

    Client.roster_count = proto_U16(b, LEVEL_ROSTER_COUNT);
    if (!GameMode.server) {
        const uint8_t* r = route + waypoints * PKT_WAYPOINT_SIZE;
        for (uint32_t i = 0; i < Client.roster_count; i++, r += PKT_ROSTER_SIZE) {
            Proto_GetText(r, ROSTER_NAME_SIZE, Game.roster[i].name, ROSTER_NAME_SIZE);
            Game.roster[i].squadron = proto_U16(r, ROSTER_NAME_SIZE);
            Game.roster[i].side = proto_U16(r, ROSTER_NAME_SIZE + 2);
            if (Game.roster[i].name[0])
                Trace_Event(Client.frame, "player", (int32_t)i, Game.roster[i].side, Game.roster[i].squadron);
        }
    }

    // Set only once the aircraft's fields are filled in, and before the session, sound and display
    // calls that start the mission with it.
    Level.player = a;
    Session_ClientStart();
    sounds_Start(a);
    Player_Reset(a);

    // From here on the object blocks are read, and resync makes the first one start the blend
    // timing.
    Client.level_loaded = 1;
    Client.resync = 1;
    FlightDisplay_ResetForMission();
    Client.frame = 1;
    Camera_StartMission(a);
    round_StartAction();
    Dcb_QueueAdd(a);
    FlightDisplay_ApplyScreenMode();
    Client_PlayGameMusic();
    Client.mission_start_tick = SysTimer.tick_count.load();

    Client_SendReady(level_id);
    // The squadron is announced once, with the first level, and not in single player.
    if (first_level && !GameMode.single_player && Settings.squadron_name[0])
        Client_SendSquadron(Settings.squadron_name, Settings.squadron_password);
}

// ---- The object step ---------------------------------------------------------------

bool near_Camera(const DCB* o) { return Client_Distance(o->position, Camera.position) < CLIENT_SMOKE_RANGE; }

void remotes_Step() {
    // Sound sources are updated on three frames out of four, those whose number is not a multiple
    // of 4.
    bool sounds = (Client.frame & 3) != 0;
    for (DCB* o = Client.remote_list; o; o = o->active_next) {
        // In the local game the copy takes the server object's attitude and its position one step
        // ahead, with no blending. Without a valid link, missiles and other objects fly by the
        // steps and rates that the reports set.
        if (DCB* s = GameMode.local_client ? remote_ServerCopy(o) : nullptr) {
            for (uint32_t i = 0; i < 3; i++) o->position[i] = fx_Add(s->position[i], s->step[i]);
            o->yaw = s->yaw;
            o->pitch = s->pitch;
            o->roll = s->roll;
        } else if (o->state_flags & STATE_MISSILE) {
            Weapon_FlightStep(o);
        } else {
            Object_Move(o);
        }
        if (sounds && o->sound_source) {
            Sound3d_MoveSource(o->sound_source, o->position, o->step);
            SoundSourceRequest q{};
            q.id = o->sound_source;
            q.flags = (o->engine_flags & ENGINE_RUNS) ? kEngineOn : kEngineOff;
            q.change_mask = SND3D_SET_FLAGS;
            Sound3d_ApplyRequest(&q);
        }
        o->counter++;
        // The animation frame moves on once in 8 steps and wraps at 256.
        o->frame = (uint8_t)(o->counter >> 3);
        o->control_angle = (int32_t)(((uint32_t)o->control_angle + 0x10000u) & kAngleMask);
        if ((o->net_flags & NET_MISSILE_SMOKE) && near_Camera(o)) Weapon_MissileSmoke(o);
        if ((o->engine_flags & ENGINE_SMOKE) && near_Camera(o)) Effect_EngineSmoke(o);
    }
}

void tone_Play(ClientTone& t, const char* name) {
    if (!t.sound_source) return;
    // Names are compared by address, so a tone that goes on must be passed as the same string;
    // another copy of the text would start it afresh. Null silences the tone by setting a source
    // without a sample.
    if (name != t.playing) {
        t.playing = name;
        t.sample = name ? sndtrig_LoadSound(name, &MainSoundBank) : nullptr;
        Sound3d_SetSource(t.sound_source, t.sample, 0x10000, kToneVolume, kToneVolume, t.position, t.velocity);
    } else {
        Sound3d_MoveSource(t.sound_source, t.position, t.velocity);
    }
}

void tones_Step() {
    if ((Client.frame & 3) == 0) return;
    // In the cockpit the tones sit at the camera; outside it they are moved 6000 units along each
    // axis.
    for (ClientTone& t : ClientLocal.tones)
        for (uint32_t i = 0; i < 3; i++)
            t.position[i] = Camera.cockpit ? Camera.position[i] : fx_Add(Camera.position[i], kToneAway);
    const char* warning = nullptr;
    DCB* a = Level.player;
    if (a && a->hit_points > 0) {
        // A missile warning outranks being targeted, and both stop once the aircraft has no hit
        // points left.
        if (a->warning_flags & 3)
            warning = "INCOMING MISSILE";
        else if (a->warning_flags & 4)
            warning = "BEING TARGETED";
    }
    tone_Play(ClientLocal.tones[0], warning);
    tone_Play(ClientLocal.tones[1], OwnAircraft.lock_state == 2 ? "TARGET LOCK" : nullptr);
}

void objects_Step() {
    Controls_Step();
    // A pause holds the remote copies here, while the local routines are still called.
    if (!Game.paused) remotes_Step();
    for (DCB* o = Client.pools.active, *next; o; o = next) {
        // The next object is read first, so that a routine may take its own object off the list.
        // The second pass starts after the first has finished, so each think2 finds the first
        // routines' work done.
        next = o->active_next;
        if (o->think) o->think(o);
    }
    for (DCB* o = Client.pools.active, *next; o; o = next) {
        next = o->active_next;
        if (o->think2) o->think2(o);
    }
    tones_Step();
    static const uint32_t kSlots[] = {CLIENT_POOL_PLAYER, CLIENT_POOL_EFFECTS, CLIENT_POOL_DEBRIS};
    Dcb_FlushSet(&Client.pools, kSlots, 3);
}

// ---- Receiving -------------------------------------------------------------------

void receive_Pass() {
    // The flag covers the whole pass: several near-object blocks read in one tick move the
    // schedule on once.
    Client.objects_arrived = 0;
    for (uint32_t n = 0; n < CLIENT_PACKETS_PER_PASS; n++) {
        // In the local game the network's packets are the server's: they come
        // from the other players' clients.
        const uint8_t* packet = GameMode.local_client ? nullptr : net_Receive();
        uint32_t size = 0;
        if (packet) {
            size = Net.last_size;
            // In a session only the server speaks to the client.
            if (Net.server_id != 0 && Net.last_sender != Net.server_id) continue;
        } else if (Loopback.to_client_full && Loopback.to_client) {
            packet = Loopback.to_client;
            size = Loopback.to_client_size;
            // The loopback buffer holds one packet, so clearing the mark also ends this loop at
            // the next turn unless it is filled again.
            Loopback.to_client_full = 0;
        } else {
            break;
        }
        Client_ReadPacket(packet, size);
    }
    // This comes after the packets because read_NearObjects may set the schedule back to one
    // interval; the next block is then expected a full interval later.
    if (Client.objects_arrived) Client.next_objects_tick += Client.objects_interval;
}

// A restart in place: the remote copies go first, since the pool reset
// returns their records.
void client_Restart() {
    remotes_DropAll();
    Session_ClientRestart();
    // The mission view starts again, and with it the object timing.
    Client.frame = 1;
    // Tick and schedule from before the restart would give a wrong blend, so the next near-object
    // block sets them anew.
    Client.resync = 1;
    if (Level.player) sounds_Start(Level.player);
}

}  // namespace

// ---- Shared with the event handlers ---------------------------------------------

int32_t Client_Distance(const int32_t a[3], const int32_t b[3]) {
    int64_t d[3];
    for (uint32_t i = 0; i < 3; i++) {
        d[i] = (int64_t)a[i] - (int64_t)b[i];
        if (d[i] < 0) d[i] = -d[i];
    }
    // Estimates the distance without a square root: the longest axis plus 5/16 of the other two.
    // For 300, 400 and 0 it is 400 + 93 = 493, where the true length is 500.
    int64_t m = d[0] > d[1] ? (d[0] > d[2] ? d[0] : d[2]) : (d[1] > d[2] ? d[1] : d[2]);
    int64_t e = m + ((5 * (d[0] + d[1] + d[2] - m)) >> 4);
    // Far apart points can exceed 32 bits, so the result is held at INT32_MAX instead of turning
    // negative.
    return e > INT32_MAX ? INT32_MAX : (int32_t)e;
}

DCB* Client_FindRemote(uint32_t id) {
    // While a packet is being read its reported objects are already on the new list, so both have
    // to be searched.
    if (DCB* o = Dcb_FindOnList(Client.remote_list, id)) return o;
    return Dcb_FindOnList(ClientLocal.new_list, id);
}

void Client_RemoveRemote(DCB* o) {
    if (!o) return;
    // The object is unlinked from the list that really holds it, as taking out a first element
    // changes that list's head.
    if (Dcb_FindOnList(Client.remote_list, o->id) == o)
        Dcb_Unlink(&Client.remote_list, o);
    else
        Dcb_Unlink(&ClientLocal.new_list, o);
    remote_Release(o);
}

void Client_PlaySound(uint16_t key1, uint16_t key2, uint16_t key3, uint32_t volume, uint32_t pan, uint32_t pitch) {
    SoundEvent e{};
    e.pitch = pitch;
    // The pan keeps its low byte, while the volume is capped: 300 plays at 255.
    e.pan = pan & 0xFF;
    e.volume = volume > 255 ? 255 : volume;
    e.voice = -1;
    e.key1 = key1;
    e.key2 = key2;
    e.key3 = key3;
    sndtrig_Play(&e, &MainSoundBank);
}

void Client_PlaySoundAt(uint16_t key1, uint16_t key2, uint16_t key3, const int32_t position[3], uint32_t pitch) {
    int32_t distance = Client_Distance(position, Camera.position);
    int32_t level = Camera_SoundLevel(distance);
    // A sound too far away to be heard is dropped before it takes a voice.
    if (level <= 0) return;
    int32_t pan = Camera_SoundPan(fx_Sub(position[0], Camera.position[0]), fx_Sub(position[1], Camera.position[1]),
                                  fx_Sub(position[2], Camera.position[2]), distance);
    Client_PlaySound(key1, key2, key3, (uint32_t)level, (uint32_t)pan, pitch);
}

// ---- The module --------------------------------------------------------------------

void Client_Init() {
    net_SetSessionLostHandler(client_OnSessionLost);
    net_SetServerLeftHandler(client_OnServerLeft);
    net_SetServerTimeoutHandler(client_OnServerTimeout);
    // No network join happens in the local game, so the server is told of the player directly, as
    // sender 0 and without join data.
    if (GameMode.local_client) {
        Net.last_sender = 0;
        Net.joined_data = nullptr;
        Net.joined_size = 0;
        Server_OnPlayerJoined();
    }

    std::memset(static_cast<void*>(&Client), 0, sizeof Client);
    ClientLocal = ClientLocalState{};
    // This is allocated before the client's other blocks, because Client_Shutdown frees from the
    // anchor on. A block allocated ahead of it would be left behind.
    Client.anchor = mem_Alloc(0, 4, 0, "Client Anchor");
    Client.send_buffer = (uint8_t*)mem_Alloc(CLIENT_SEND_BUFFER_SIZE, 4, 0, "Client.send_buffer");
    Client.last_batch = kNoBatch;
    DllList_Create(sizeof(ClientEvent), CLIENT_EVENT_POOL, &Client.event_pool);
    Client.confirm_buffer = (uint32_t*)mem_Alloc(kIdListBytes, 4, 0, "Client.confirm_buffer");
    if (Client.confirm_buffer) std::memset(Client.confirm_buffer, 0, kIdListBytes);
    Client.event_tag_buffer = (uint32_t*)mem_Alloc(kIdListBytes, 4, 0, "Client.event_tag_buffer");
    Client.tmp_buffer = (uint32_t*)mem_Alloc(kTmpBufferBytes, 4, 0, "Client.tmp_buffer");

    FlightDisplay_ResetQuitPrompt();
    MissionStats = MissionStatsRecord{};
    MissionTally = MissionTallyRecord{};
    key_FlushEvents();
    key_SetQueueLock(0);
    hudrep_Init();
    if (!GameMode.server) {
        Ctf_Clear();
        SquadronBuffer = nullptr;
    }
    Client.fade_in_pending = 1;
    // frame_session starts at 0, so the two differ and object blocks are refused until a level
    // block has brought the real session number.
    Client.session_id = 0xFFFFFFFFu;
    Client.loadout_kind = 2;
}

uint32_t Client_Tick() {
    sys_PumpMessages();
    if (!Client.level_loaded) {
        receive_Pass();
    } else {
        Controls_ApplyToAircraft(Level.player);
        // The tick is counted before the packets are read, so that the blend timing includes the
        // current tick.
        Client.tick++;
        receive_Pass();
        // A level block read just now can have unloaded the old level without loading the new one,
        // so the state is tested again before objects are stepped.
        if (Client.level_loaded) {
            objects_Step();
            // The mask picks the send interval: 3 sends on each fourth frame. Nothing is sent once
            // the mission has ended or is about to restart.
            if ((Client.frame & Client.send_mask) == 0 && Game.mission_end == MISSION_RUNNING) Client_SendPacket();
            Camera_EaseOffsets();
            Camera_Update();
            Client.frame++;
            Sound3d_Update(Camera.position, nullptr);
        }
    }
    if (Client.level_loaded) Trace_Tick(Client.frame, Level.player);

    switch (Game.mission_end) {
        case MISSION_RUNNING:
            return 0;
        case MISSION_RESTART:
            // Only a server in this process can restart the mission; a client
            // alone stays where it is.
            Game.mission_end = MISSION_RUNNING;
            if (GameMode.server && Client.level_loaded) {
                Session_Restart();
                client_Restart();
                // The new number makes the client refuse object blocks until a frame with the same
                // number arrives, which keeps objects from before the restart out.
                Client.session_id++;
            }
            return 0;
        case MISSION_NEXT_ROUND:
            Game.mission_end = MISSION_RUNNING;
            if (Client.level_loaded) {
                client_Restart();
                round_StartAction();
            }
            return 0;
        default:
            // The end is traced once even if the tick runs again; the return value 1 tells the
            // caller that the module is finished, where 0 means go on.
            if (!ClientLocal.end_traced)
                Trace_Event(Client.frame, "mission_end", Game.mission_end, (int32_t)ModuleRunner.game_exit_code, 0);
            ClientLocal.end_traced = 1;
            return 1;
    }
}

void Client_ReadPacket(const uint8_t* packet, uint32_t size) {
    ClientLocal.new_list = nullptr;
    Client.kept_count = 0;
    Client.new_count = 0;
    Rel_ClearTargets(&Client.pools);
    ProtoReader reader;
    Proto_BeginRead(&reader, packet, size);
    uint16_t kind;
    const uint8_t* block;
    uint32_t length;
    while (Proto_NextBlock(&reader, &kind, &block, &length) == PROTO_BLOCK) {
        // Computed anew for each block, because a frame or level block earlier in the same packet
        // can change either number. A frame block therefore has to come before the object blocks
        // it vouches for.
        bool in_session = Client.frame_session == Client.session_id;
        switch (kind) {
            case PKT_LEVEL: read_Level(block, length); break;
            case PKT_FRAME: read_Frame(block, length); break;
            case PKT_OBJECTS_NEAR:
                if (in_session) read_NearObjects(block, length);
                break;
            case PKT_STATIC_OBJECTS:
                if (in_session) read_StaticObjects(block, length);
                break;
            case PKT_EVENTS: Client_ReadEvents(block, length); break;
            case PKT_ACK_MESSAGES: read_Acks(block, length); break;
            default: break;
        }
    }
    // Runs once per packet, even one broken off early, since the reported objects are on the new
    // list until it is done.
    remotes_Settle();
}

void Client_SendPacket() {
    if (!Client.send_buffer) return;
    ProtoWriter w;
    Proto_BeginWrite(&w, Client.send_buffer, CLIENT_SEND_BUFFER_SIZE);
    // The player's state is written first, so it has the first claim on the space;
    // acknowledgements, queued messages and confirmations follow.
    write_PlayerState(&w);
    if (Client.ack_pending) {
        if (uint8_t* b = Proto_BeginBlock(&w, PKT_ACK_OBJECTS, PKT_ACK_OBJECTS_SIZE)) {
            proto_PutU16(b, 4, Client.ack_batch);
            // Cleared only when the block found room; otherwise the acknowledgement waits for the
            // next packet.
            Client.ack_pending = 0;
        }
    }
    for (DllElement* e = queue_Head(), *next; e; e = next) {
        // message_Free below may return the element to the pool, so its successor is read
        // beforehand.
        next = e->next;
        ClientEvent* m = reinterpret_cast<ClientEvent*>(e);
        uint32_t length = proto_U16(m->message, 2);
        uint8_t* p = Proto_Reserve(&w, length);
        if (!p) continue;  // stays queued, its budget untouched, for the next packet
        std::memcpy(p, m->message, length);
        // The copy just written was the last one allowed, so the message goes now whether or not
        // it gets acknowledged.
        if (m->budget == 0)
            message_Free(m);
        else
            m->budget--;
    }
    if (Client.confirm_count && Client.confirm_buffer) {
        // The confirmations stay in the buffer until a packet has room for them.
        if (Proto_WriteAcks(&w, Client.confirm_buffer, Client.confirm_count)) Client.confirm_count = 0;
    }
    uint32_t size = Proto_End(&w);
    if (GameMode.local_client)
        Local_PutToServer(Client.send_buffer, size);
    else
        Client.send_result = net_SendToServer(Client.send_buffer, size);
}

void Client_Render() {
    if (!Client.level_loaded || !SysMgr.active) return;
    // The per-frame state is begun first, then remote and local objects are linked, and the
    // display is composed from what was linked.
    Object_BeginFrame();
    for (DCB* o = Client.remote_list; o; o = o->active_next) Object_LinkSector(o);
    for (DCB* o = Client.pools.active; o; o = o->active_next) Object_LinkSector(o);
    FlightDisplay_ComposeFrame();
    // The fade waits for the first composed frame, so that it brings up the new level and not the
    // old picture.
    if (Client.fade_in_pending) {
        Client.fade_in_pending = 0;
        loading_FadeIn(32);
    }
}

void Client_Shutdown() {
    // The career bookkeeping reads Level.player and the mission's start tick, both of which are
    // gone further down.
    campaign_EndMission();
    audio_StopAll();
    remotes_DropAll();
    for (ClientTone& t : ClientLocal.tones)
        if (t.sound_source) Sound3d_RemoveSource(t.sound_source);
    if (Level.player && Level.player->sound_source) Sound3d_RemoveSource(Level.player->sound_source);
    if (Client.anchor) mem_FreeFromAnchor(Client.anchor);
    level_ForgetAll();
    ModuleRunner.next = ModuleRunner.return_to;
    // A process that also runs the server leaves the session open here, and a lost connection has
    // nothing left to close.
    if (!GameMode.server && !Client.connection_lost) {
        net_DestroyPlayer();
        net_CloseSession();
    }
    pal_SetMatchMode(0);
    mem_ScratchReset();
    loading_FadeOut(16);
    // Everything the record pointed at went with the anchor.
    std::memset(static_cast<void*>(&Client), 0, sizeof Client);
    ClientLocal = ClientLocalState{};
}

// ---- Message builders --------------------------------------------------------------

void Client_SendChat(const char* text, uint32_t team, uint32_t second) {
    ClientEvent* m = message_New(MSG_CHAT);
    if (!m) return;
    proto_PutU16(m->message, 8, team);
    proto_PutU16(m->message, 10, second);
    // The text follows the header and two 16-bit fields, hence byte 12.
    Proto_PutText(m->message + 12, MSG_CHAT_TEXT_SIZE, text);
    message_Queue(m);
}

void Client_SendChatC(const char* text, uint32_t team) { Client_SendChat(text, team, 0); }

void Client_SendTrigger(uint32_t kind, uint32_t id) {
    ClientEvent* m = message_New(MSG_TRIGGER);
    if (!m) return;
    proto_PutU16(m->message, 8, kind);
    proto_PutU16(m->message, 10, id);
    message_Queue(m);
}

void Client_SendRequest(uint32_t code, uint32_t value) {
    ClientEvent* m = message_New(MSG_REQUEST);
    if (!m) return;
    proto_PutU16(m->message, 8, code);
    proto_PutU32(m->message, 10, value);
    message_Queue(m);
}

void Client_SendSideChange(uint32_t side) {
    // The choice is remembered even when the pool is empty and no message goes out.
    Client.chosen_side = side;
    ClientEvent* m = message_New(MSG_SIDE_CHANGE);
    if (!m) return;
    proto_PutU16(m->message, 8, side);
    message_Queue(m);
}

void Client_SendWingmanOrder(uint32_t order) {
    ClientEvent* m = message_New(MSG_WINGMAN_ORDER);
    if (!m) return;
    proto_PutU16(m->message, 8, order);
    message_Queue(m);
}

void Client_SendLaunch(DCB* projectile) {
    if (!projectile) return;
    ClientEvent* m = message_New(MSG_LAUNCH, projectile);
    if (!m) return;
    proto_PutU32(m->message, 8, projectile->net_id);
    put_Position(m->message, 12, projectile->position);
    put_Position(m->message, 24, projectile->direction);
    proto_PutI16(m->message, 36, proto_AngleOut(projectile->yaw));
    proto_PutI16(m->message, 38, proto_AngleOut(projectile->pitch));
    proto_PutI16(m->message, 40, proto_AngleOut(projectile->roll));
    // The frame is cut to its low 16 bits here and in the hit messages.
    proto_PutU16(m->message, 42, Client.frame);
    message_Queue(m);
}

void Client_SendHit(DCB* object, DamageRecord* damage) {
    if (!object) return;
    ClientEvent* m = message_New(MSG_HIT, object);
    if (!m) return;
    proto_PutU32(m->message, 8, object->id);
    // A hit without a damage record is reported with weapon id 0.
    proto_PutU32(m->message, 12, damage ? damage->weapon_id : 0);
    proto_PutU16(m->message, 16, Client.frame);
    message_Queue(m);
}

void Client_SendHitKeyed(DCB* object, DamageRecord* damage) {
    if (!object) return;
    ClientEvent* m = message_New(MSG_HIT_KEYED, object);
    if (!m) return;
    proto_PutU32(m->message, 8, damage ? damage->weapon_id : 0);
    // Static objects arrive without an id in their records, so the object hit is named by its
    // position instead.
    put_Position(m->message, 12, object->position);
    proto_PutU16(m->message, 24, Client.frame);
    message_Queue(m);
}

void Client_SendRelease(uint32_t target_id, uint32_t weapon_kind) {
    ClientEvent* m = message_New(MSG_RELEASE);
    if (!m) return;
    proto_PutU32(m->message, 8, target_id);
    proto_PutU16(m->message, 12, weapon_kind);
    message_Queue(m);
}

void Client_SendStatus(uint32_t bits) {
    // Bit 0 restores the player's hit points at once, without waiting for the server, and does so
    // even if no message can be taken.
    if ((bits & 1) && Level.player) Level.player->hit_points = (int16_t)kPlayerMaxHitPoints;
    ClientEvent* m = message_New(MSG_STATUS);
    if (!m) return;
    proto_PutU16(m->message, 8, bits);
    put_Position(m->message, 10, player_Position());
    message_Queue(m);
}

void Client_SendShotDown() {
    ClientEvent* m = message_New(MSG_SHOT_DOWN);
    if (!m) return;
    put_Position(m->message, 8, player_Position());
    message_Queue(m);
}

void Client_SendExplosion(const int32_t position[3], uint32_t kind) {
    ClientEvent* m = message_New(MSG_EXPLOSION);
    if (!m) return;
    // Explosions are sent in whole units, two bytes an axis; the fraction is dropped.
    for (uint32_t i = 0; i < 3; i++) proto_PutI16(m->message, 8 + 2 * i, position[i] >> 16);
    proto_PutU16(m->message, 14, kind);
    message_Queue(m);
}

void Client_SendBombRelease(const int32_t target[3], uint32_t weapon_kind, uint32_t target_mode) {
    ClientEvent* m = message_New(MSG_BOMB_RELEASE);
    if (!m) return;
    put_Position(m->message, 8, target);
    m->message[20] = (uint8_t)weapon_kind;
    m->message[21] = (uint8_t)target_mode;
    message_Queue(m);
}

void Client_SendCrashed() {
    ClientEvent* m = message_New(MSG_CRASHED);
    if (!m) return;
    put_Position(m->message, 8, player_Position());
    message_Queue(m);
}

void Client_SendReady(uint32_t level_id) {
    ClientEvent* m = message_New(MSG_READY);
    if (!m) return;
    // Naming the level ties the report to the block that was loaded.
    proto_PutU32(m->message, 8, level_id);
    message_Queue(m);
}

void Client_SendSquadron(const char* name, const char* password) {
    ClientEvent* m = message_New(MSG_SQUADRON);
    if (!m) return;
    Proto_PutText(m->message + 8, SQUADRON_NAME_SIZE, name);
    Proto_PutText(m->message + 8 + SQUADRON_NAME_SIZE, SQUADRON_PASSWORD_SIZE, password);
    message_Queue(m);
}

// ---- Music ---------------------------------------------------------------------------

void Client_PlayGameMusic() {
    if (!Settings.music_on) return;
    uint32_t n = Util_Random2() & 3;
    // Of the four random values both 0 and 1 select the first tune, so it comes up twice as often
    // as tune 2 or 3.
    if (n == 0) n = 1;
    char name[32];
    Str_Format("ggame%d.mid", name, sizeof name, n);
    midi_PlayFile(name, 1);
}

void Client_PlayWinMusic() {
    if (!Settings.music_on) return;
    midi_PlayFile("gwin.mid", 0);
}
