// The client's server events: the PKT_EVENTS reader with its confirm and
// repeat lists, and what each event does on the player's side.
#include <cstring>

#include "engine/math/fixed.h"
#include "engine/math/random.h"
#include "engine/system/module.h"
#include "frontend/squadron.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/hud.h"
#include "render/terrain.h"
#include "sim/client_local.h"
#include "sim/effects.h"
#include "sim/level.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/server.h"
#include "sim/trace.h"
#include "sim/weapons.h"

namespace {

// Every event carries a value at 8; most carry a position at 12.
constexpr uint32_t kValue = 8;
constexpr uint32_t kPosition = 12;
// Text starts right after a 16-bit value at 8, so text events have no position field.
constexpr uint32_t kTextField = 10;
constexpr uint32_t kTextBytes = EV_TEXT_MAX + 1;
// 2.0 in 16.16 fixed point; ev_Launch doubles it again when it works out the step.
constexpr int32_t kBulletSpeed = 0x20000;
constexpr int32_t kRespawnDelay = 200;
constexpr uint32_t kDisabled = 2;  // list flag of a static object switched off

// Reads three signed 32-bit coordinates at 12, 16 and 20.
void event_Position(const uint8_t* m, int32_t out[3]) {
    for (uint32_t i = 0; i < 3; i++) out[i] = proto_I32(m, kPosition + 4 * i);
}

// 1.0 plus a random part of up to `spread` either way.
uint32_t random_Pitch(uint32_t spread) {
    // The remainder runs from 0 to twice the spread, and taking the spread off centres it on 1.0.
    // A spread of 0x4000 gives 0xC000 to 0x14000, or 0.75 to 1.25.
    return 0x10000u + (Util_Random2() % (2 * spread + 1)) - spread;
}

// An id of 0 names no object, so the lookup is skipped and the event is effect only.
void remove_Remote(uint32_t id) {
    if (id) Client_RemoveRemote(Client_FindRemote(id));
}

// A launched projectile flies straight until its life is over.
void projectile_Think(DCB* o) {
    Object_Move(o);
    // The life test comes after the move, so the projectile still moves on its last tick. The
    // object must not be touched once it is deleted.
    if (++o->counter >= CLIENT_PROJECTILE_LIFE) Object_Delete(o);
}

// ---- Handlers ------------------------------------------------------------------

void ev_ObjectDestroyed(const uint8_t* m, uint32_t) {
    int32_t p[3];
    event_Position(m, p);
    remove_Remote(proto_U32(m, kValue));
    // The second argument is random, from 1 to 4.
    Effect_Debris(p, (Util_Random2() & 3) + 1);
}

// Sound and effect use the position carried in the event, not the remote object's, so they do not
// depend on the client knowing that object.
void ev_Explosion(const uint8_t* m, uint32_t) {
    int32_t p[3];
    event_Position(m, p);
    Client_PlaySoundAt(1, 2, 0, p, 0);
    Effect_Explosion(p);
    remove_Remote(proto_U32(m, kValue));
}

void ev_GroundImpact(const uint8_t* m, uint32_t) {
    int32_t p[3];
    event_Position(m, p);
    Client_PlaySoundAt(1, 2, 0, p, 0);
    // The point of impact decides the effect: an explosion on land, otherwise a splash.
    if (Terrain_IsLand(p))
        Effect_Explosion(p);
    else
        Effect_Splash(p);
    remove_Remote(proto_U32(m, kValue));
}

void ev_PlayerHit(const uint8_t* m, uint32_t) {
    DCB* a = Level.player;
    if (!a) return;
    uint32_t level = proto_U32(m, kValue);
    // Levels above 3 count as 3, so a value of 9 jolts and damages like a 3.
    if (level > 3) level = 3;
    // Distance and pan are taken from the camera, which need not be at the aircraft.
    int32_t distance = Client_Distance(a->position, Camera.position);
    int32_t pan = Camera_SoundPan(fx_Sub(a->position[0], Camera.position[0]), fx_Sub(a->position[1], Camera.position[1]),
                                  fx_Sub(a->position[2], Camera.position[2]), distance);
    // Level 0 is the light hit: its own sound at a pitch varied by a quarter either way, and no
    // jolt. Player_RandomDamage is still called for it, with 0.
    Client_PlaySound(1, 3, level ? 11 : 7, 255, (uint32_t)pan, level ? 0 : random_Pitch(0x4000));
    if (level > 0) Flight_Jolt(a, level);
    Player_RandomDamage(level);
}

void ev_PlayerState(const uint8_t* m, uint32_t) {
    DCB* a = Level.player;
    uint32_t value = proto_U32(m, kValue);
    // Traced before the player test, so the record is kept even when there is no aircraft. The
    // shift drops the 16 fraction bits of the two horizontal coordinates.
    Trace_Event(Client.frame, "killed", (int32_t)value, proto_I32(m, kPosition) >> 16, proto_I32(m, kPosition + 8) >> 16);
    if (!a) return;
    a->hit_points = 0;
    // An aircraft on the ground takes the crash path whatever the value says; only in the air does
    // the value choose between a lost aircraft (0) and a respawn.
    if (OwnAircraft.on_ground) {
        Player_GroundCrash(a);
    } else if (value == 0) {
        a->think = Player_LostAircraftThink;
        if (!Game.outcome) Camera_LostAircraftView();
    } else {
        a->think = Player_RespawnThink;
        // The counter has no fixed meaning of its own: each think routine uses it in its own way,
        // so it is set together with the routine.
        a->counter = kRespawnDelay;
    }
}

void ev_Impact(const uint8_t* m, uint32_t) {
    int32_t p[3];
    event_Position(m, p);
    Client_PlaySoundAt(2, 5, 8, p, 0);
    Effect_Impact(p);
}

void ev_Text(const uint8_t* m, uint32_t length) {
    // The text ends with its zero inside the event, 127 characters at most.
    uint32_t room = length - kTextField;
    // The unsigned subtraction above needs a length of at least 10, so the length check in
    // event_Handle has to come first. The cap keeps the search for the zero within the longest
    // text allowed.
    if (room > kTextBytes) room = kTextBytes;
    const void* end = std::memchr(m + kTextField, 0, room);
    // Text without a closing zero is dropped whole, with neither message nor sound.
    if (!end) return;
    Hud_AddMessage(reinterpret_cast<const char*>(m + kTextField));
    // The value only picks the sound; with any other value the message appears silently.
    switch (proto_U16(m, kValue)) {
        case 1: Client_PlaySound(3, 6, 0, 128, 0, 0); break;
        case 2: Client_PlaySound(0, 7, 12, 128, 0, 0); break;
        case 3: Client_PlaySound(0, 8, 12, 128, 0, 0); break;
        default: break;
    }
}

void ev_Launch(const uint8_t* m, uint32_t) {
    DCB* o = Dcb_Take(&Client.pools.pools[CLIENT_POOL_EFFECTS]);
    // With the effects pool empty the launch is not shown at all.
    if (!o) return;
    Dcb_ClearRecord(o);
    o->id = proto_U32(m, kValue);
    for (uint32_t i = 0; i < 3; i++) {
        o->position[i] = proto_I32(m, 12 + 4 * i);
        o->direction[i] = proto_I32(m, 24 + 4 * i);
    }
    o->yaw = proto_AngleIn(proto_I16(m, 36));
    o->pitch = proto_AngleIn(proto_I16(m, 38));
    o->roll = proto_AngleIn(proto_I16(m, 40));
    o->speed = kBulletSpeed;
    // Catch up with the ticks the event spent on its way; the frame numbers
    // are 16 bits, so their difference is taken as 16 bits too.
    int32_t late = (int16_t)(uint16_t)((Client.server_frame & 0xFFFF) - proto_U16(m, 42));
    // The 16-bit difference survives a wrap of the frame number: server frame 0x10002 and event
    // frame 0xFFFE give 2 - 0xFFFE, which is 4 in 16 bits.
    if (late < 0) late = -late;
    for (uint32_t i = 0; i < 3; i++) {
        // The product needs 64 bits before the shift. A direction part of 1.0 gives 0x10000 * 2 *
        // 0x20000 >> 16 = 0x40000, a step of 4.0; four ticks late, the projectile starts 16.0
        // further on.
        o->step[i] = fx_Wrap(((int64_t)o->direction[i] * 2 * o->speed) >> 16);
        o->position[i] = fx_Wrap((int64_t)o->position[i] + (int64_t)o->step[i] * late);
    }
    o->scale = 0x10000;
    o->draw = Object_Draw;
    o->think = projectile_Think;
    // Queued only after its position, draw and think routines are set.
    Dcb_QueueAdd(o);
    if (m[44])
        Client_PlaySoundAt(4, 0, 6, o->position, 0);
    else
        Client_PlaySoundAt(0, 0, 6, o->position, 0);
}

void ev_Scores(const uint8_t* m, uint32_t length) {
    uint32_t n = proto_U32(m, kValue);
    // The count is tested first, which also keeps 4 * n from overflowing. A table that fails
    // either test leaves the previous scores in place.
    if (n > EV_SCORES_MAX || EV_HEADER_SIZE + 4 * n > length) return;
    Client.score_count = n;
    for (uint32_t i = 0; i < n; i++) {
        Client.scores[i].slot = proto_U16(m, EV_HEADER_SIZE + 4 * i);
        Client.scores[i].score = proto_I16(m, EV_HEADER_SIZE + 4 * i + 2);
    }
}

void ev_PlayerInfo(const uint8_t* m, uint32_t) {
    uint32_t index = proto_U16(m, kValue);
    // The index comes from the packet and selects a roster entry below, so it must fit both
    // limits.
    if (index >= GAME_ROSTER_SIZE || index >= SERVER_SLOTS) return;
    const uint32_t squadron = proto_U16(m, 10 + ROSTER_NAME_SIZE), side = proto_U16(m, 12 + ROSTER_NAME_SIZE);
    // An empty name is a player who left.
    if (m[10] != 0) Trace_Event(Client.frame, "player", (int32_t)index, (int32_t)side, (int32_t)squadron);
    // With a server in the process the roster is already the server's.
    if (GameMode.server) return;
    // A player who left is written the same way: the empty name overwrites the old one.
    RosterEntry& e = Game.roster[index];
    Proto_GetText(m + 10, ROSTER_NAME_SIZE, e.name, ROSTER_NAME_SIZE);
    e.squadron = (uint16_t)squadron;
    e.side = (uint16_t)side;
}

void ev_Blast(const uint8_t* m, uint32_t) {
    int32_t p[3];
    event_Position(m, p);
    // Any nonzero value becomes 1. The pool passed is the one ev_Launch also draws from.
    Weapon_Explosion(p, proto_U32(m, kValue) ? 1 : 0, &Client.pools.pools[CLIENT_POOL_EFFECTS]);
}

void ev_MissileBurst(const uint8_t* m, uint32_t) {
    int32_t p[3];
    event_Position(m, p);
    Client_PlaySoundAt(2, 5, 8, p, 0);
    if (Terrain_IsLand(p))
        Effect_Burst(p);
    else
        Effect_Splash(p);
}

void ev_ModelChange(const uint8_t* m, uint32_t) {
    uint32_t shape = proto_U32(m, kValue);
    // Checked at full width, before the value is narrowed to the 16-bit type.
    if (shape >= LEVEL_SHAPE_SLOTS) return;
    // The event carries no object id: the static is found by its first and third coordinates,
    // without the height.
    DCB* o = Object_FindStaticAt(proto_I32(m, kPosition), proto_I32(m, kPosition + 8));
    if (!o) return;
    o->type = (uint16_t)shape;
    o->shape = level_ShapeModel(shape);
    // The player's target is dropped if it is the object that just changed its model.
    if (Level.player && Level.player->target == o) Level.player->target = nullptr;
}

void ev_BombImpact(const uint8_t* m, uint32_t) {
    int32_t p[3];
    event_Position(m, p);
    Client_PlaySoundAt(2, 5, 8, p, 0);
    Effect_BombImpact(p);
}

void ev_FlakBurst(const uint8_t* m, uint32_t) {
    int32_t p[3];
    event_Position(m, p);
    Client_PlaySoundAt(7, 2, 0, p, random_Pitch(0x2000));
    Effect_FlakBurst(p);
}

void ev_StaticEnable(const uint8_t* m, uint32_t) {
    DCB* o = Object_FindStaticAt(proto_I32(m, kPosition), proto_I32(m, kPosition + 8));
    if (!o) return;
    uint32_t value = proto_U32(m, kValue);
    // Only 0 and 1 act; other values leave the flag as it is.
    if (value == 0) o->list_flags |= kDisabled;
    if (value == 1) o->list_flags &= (uint8_t)~kDisabled;
}

// The score table a round ended with, as the trace keeps it: one line a
// player, best first, with the winner.
void ev_TraceScores(uint32_t winner) {
    for (uint32_t i = 0; i < Client.score_count && i < EV_SCORES_MAX; i++)
        Trace_Event(Client.frame, "score", (int32_t)Client.scores[i].slot, Client.scores[i].score, (int32_t)winner);
}

void ev_TeamWin(const uint8_t* m, uint32_t) {
    Client.winning_team = proto_U32(m, kValue);
    // Traces the table the last ev_Scores left, so the scores have to arrive before the win event.
    ev_TraceScores(Client.winning_team);
    FlightDisplay_ClearOverlay();
    FlightDisplay_OpenPage(PAGE_TEAM_RESULT);
    if (Level.player) Player_Stop(Level.player);
}

void ev_PlayerWin(const uint8_t* m, uint32_t) {
    Client.winning_slot = proto_U32(m, kValue);
    ev_TraceScores(Client.winning_slot);
    FlightDisplay_ClearOverlay();
    FlightDisplay_OpenPage(PAGE_SCORES);
    if (Level.player) Player_Stop(Level.player);
}

void ev_NextRound(const uint8_t* m, uint32_t) {
    uint32_t session = proto_U32(m, 10);
    // A value of 1 plays on and sends the new session back in a request; anything else leaves
    // after the round.
    if (proto_U16(m, kValue) == 1) {
        Game.mission_end = MISSION_NEXT_ROUND;
        Client_SendRequest(3, session);
    } else {
        Game.mission_end = MISSION_LEAVE_AFTER_ROUND;
    }
    // From here on, events not marked "always" are dropped until the frame blocks name this
    // session.
    Client.session_id = session;
    // An acknowledgement still waiting belongs to the session being left.
    Client.ack_pending = 0;
}

void ev_SquadronName(const uint8_t* m, uint32_t) {
    uint32_t index = proto_U16(m, kValue);
    if (index >= SQUADRON_RECORDS) return;
    // The buffer is made when the first name arrives, and tested again in case that left it null.
    if (!SquadronBuffer) squadron_InitBuffer();
    if (!SquadronBuffer) return;
    Proto_GetText(m + 12, SQUADRON_NAME_SIZE, SquadronBuffer[index].name, sizeof SquadronBuffer[index].name);
    // A nonzero word at 10 asks for a follow-up request with the same index.
    if (proto_U16(m, 10)) Client_SendRequest(2, index);
}

// Stored signed, so 0xFFFFFFFF becomes -1.
void ev_SquadronJoined(const uint8_t* m, uint32_t) { Client.squadron = (int32_t)proto_U32(m, kValue); }

void ev_ServerQuit(const uint8_t*, uint32_t) {
    ModuleRunner.game_exit_code = GAME_EXIT_SERVER_ENDED;
    Game.mission_end = MISSION_LEAVE;
}

void ev_ServerInfo(const uint8_t* m, uint32_t) {
    // Only when all three numbers are 0xFFFFFFFF has the server ended; a single other value keeps
    // the game running.
    bool all_ended = true;
    for (uint32_t i = 0; i < 3; i++) {
        Client.server_info[i] = proto_U32(m, kValue + 4 * i);
        if (Client.server_info[i] != 0xFFFFFFFFu) all_ended = false;
    }
    if (all_ended) {
        Game.mission_end = MISSION_LEAVE;
        ModuleRunner.game_exit_code = GAME_EXIT_SERVER_ENDED;
    }
}

// Does nothing for events that need no action here; their ids are still confirmed by
// Client_ReadEvents.
void ev_Nothing(const uint8_t*, uint32_t) {}

// The handlers. "always" events are handled whatever session the last frame
// block named; the others only in the client's own session, in a level.
struct EventHandler {
    uint16_t type;
    uint8_t always;
    void (*routine)(const uint8_t* message, uint32_t length);
};

constexpr EventHandler kHandlers[] = {
    {EV_OBJECT_DESTROYED, 0, ev_ObjectDestroyed},
    {EV_EXPLOSION, 0, ev_Explosion},
    {EV_GROUND_IMPACT, 0, ev_GroundImpact},
    {EV_PLAYER_HIT, 0, ev_PlayerHit},
    {EV_PLAYER_STATE, 0, ev_PlayerState},
    {EV_IMPACT, 0, ev_Impact},
    {EV_TEXT, 1, ev_Text},
    {EV_LAUNCH, 0, ev_Launch},
    {EV_SCORES, 0, ev_Scores},
    {EV_PLAYER_INFO, 1, ev_PlayerInfo},
    {EV_BLAST, 0, ev_Blast},
    {EV_MISSILE_BURST, 0, ev_MissileBurst},
    {EV_MODEL_CHANGE, 0, ev_ModelChange},
    {EV_BOMB_IMPACT, 0, ev_BombImpact},
    {EV_FLAK_BURST, 0, ev_FlakBurst},
    {EV_STATIC_REMOVED, 0, ev_Nothing},  // the SAM list belongs to the weapons of a later step
    {EV_STATIC_ENABLE, 0, ev_StaticEnable},
    {EV_NEXT_ROUND, 1, ev_NextRound},
    {EV_TEAM_WIN, 0, ev_TeamWin},
    {EV_PLAYER_WIN, 0, ev_PlayerWin},
    {EV_SQUADRON_NAME, 1, ev_SquadronName},
    {EV_SQUADRON_JOINED, 1, ev_SquadronJoined},
    {EV_RESPAWN, 0, ev_Nothing},
    {EV_SERVER_QUIT, 1, ev_ServerQuit},
    {EV_SERVER_INFO, 1, ev_ServerInfo},
};

void event_Handle(uint16_t type, const uint8_t* m, uint32_t length) {
    uint32_t least = Proto_EventMinLength(type);
    if (least == 0 || length < least) return;  // not ours, or too short for its fields
    for (const EventHandler& h : kHandlers) {
        if (h.type != type) continue;
        // An event that is out of step is dropped, not kept for later: its id is already confirmed
        // and listed as seen.
        bool in_step = Client.level_loaded && Client.frame_session == Client.session_id;
        if (h.always || in_step) h.routine(m, length);
        return;
    }
}

}  // namespace

// Walks the messages of one events block, confirms each id and handles those not in the previous
// block. With {5, 6} followed by {6, 7}, event 6 is confirmed twice but handled once, and the list
// for the next block is {6, 7}.
void Client_ReadEvents(const uint8_t* block, uint32_t length) {
    if (length < PKT_EVENTS_HEADER_SIZE || !Client.confirm_buffer || !Client.event_tag_buffer || !Client.tmp_buffer)
        return;
    ProtoMessageReader reader;
    Proto_BeginMessages(&reader, block + PKT_EVENTS_HEADER_SIZE, length - PKT_EVENTS_HEADER_SIZE,
                        proto_U16(block, 4));
    Client.tmp_count = 0;
    uint16_t type;
    const uint8_t* m;
    uint32_t size;
    while (Proto_NextMessage(&reader, &type, &m, &size) == PROTO_BLOCK) {
        uint32_t id = proto_U32(m, 4);
        // Repeats are confirmed too, since a resent event suggests that the server has not seen
        // the earlier confirmation.
        Proto_AddId(Client.confirm_buffer, &Client.confirm_count, id);
        Client.last_event_id = id;
        bool repeat = Proto_HasId(Client.event_tag_buffer, Client.tag_count, id);
        // Repeats go into the new list as well; otherwise an event sent in three blocks running
        // would be handled again in the third.
        Proto_AddId(Client.tmp_buffer, &Client.tmp_count, id);
        if (!repeat) event_Handle(type, m, size);
    }
    // The list is replaced only after the loop, because every message is compared with the
    // previous block's ids.
    std::memcpy(Client.event_tag_buffer, Client.tmp_buffer, Client.tmp_count * sizeof(uint32_t));
    Client.tag_count = Client.tmp_count;
}
