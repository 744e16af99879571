// Stand-in session routines: start, restart and level change of the
// stand-in mission, on the server and on the client, and the players'
// aircraft.
#include <cstring>

#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "render/camera.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "sim/session.h"

namespace {

constexpr uint32_t kListBound = 4096;  // more records than any pool set holds

// The local client's copies follow server objects by pointer: before the
// server reuses or frees its records, the copies let go of them.
void session_UnlinkClientCopies() {
    if (!GameMode.local_client) return;
    uint32_t n = 0;
    for (DCB* o = Client.remote_list; o && n < kListBound; o = o->active_next, n++) o->server_copy = nullptr;
}

// Puts an aircraft at a start: position and heading, level flight at the
// start speed, nothing moving it this tick.
void session_PlaceAtStart(DCB* aircraft, const int32_t position[3], int32_t yaw) {
    for (int i = 0; i < 3; i++) {
        aircraft->position[i] = position[i];
        aircraft->step[i] = 0;
    }
    aircraft->yaw = yaw;
    aircraft->pitch = aircraft->roll = 0;
    aircraft->yaw_rate = aircraft->pitch_rate = aircraft->roll_rate = 0;
    aircraft->speed = LEVEL_START_SPEED;
    aircraft->direction[0] = fx_Mul(Math_Sin(yaw), aircraft->speed);
    aircraft->direction[1] = 0;
    aircraft->direction[2] = fx_Mul(Math_Sin(fx_Add(yaw, kAngleQuarter)), aircraft->speed);
}

// Timing, queue, score, target, eye and static delivery of a slot start
// again; what the slot owns (memory, name, squadron) stays.
void session_ClearSlotState(PlayerSlot* slot, bool level_change) {
    slot->last_frame = 0;
    slot->ticks_since_state = 0;
    slot->far_count = 0;
    slot->score = 0;
    slot->target = nullptr;
    slot->next_state_tick = 0;
    slot->eye[0] = slot->eye[1] = slot->eye[2] = 0;
    slot->received = 0;
    if (slot->far_queue) slot->far_queue[0].object = nullptr;
    slot->far_cursor = 0;
    if (level_change) {
        slot->statics_left = 0;
        slot->first_state_pending = 0;
        slot->active = 0;
        slot->batch_size = 0;
        slot->batch_id = 0;
    }
}

}  // namespace

void Session_StirRandom() {
    uint32_t n = SysTimer.tick_count.load() & 127;
    for (uint32_t i = 0; i < n; i++) Util_Random();
}

void Session_Start() {
    Session_StirRandom();
    Rel_ClearTargets(&Server.pools);
    level_CreateObjects();
}

void Session_Restart() {
    session_UnlinkClientCopies();
    Rel_ClearTargets(&Server.pools);
    for (uint32_t s : {SERVER_POOL_AI, SERVER_POOL_WEAPONS, SERVER_POOL_STATICS}) Dcb_ResetPool(&Server.pools.pools[s]);
    Server.pools.active = nullptr;
    std::memset(Level.statics, 0, sizeof Level.statics);
    Level.static_count = 0;
    Session_StirRandom();
    level_CreateObjects();
    if (Server.slots) {
        for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
            PlayerSlot* slot = &Server.slots[i];
            if (!slot->in_use) continue;
            session_ClearSlotState(slot, false);
            DCB* aircraft = slot->aircraft;
            if (!aircraft) continue;
            // Back on the emptied active list and the target list, at its start.
            aircraft->active_next = aircraft->active_prev = nullptr;
            Dcb_Link(&Server.pools.active, aircraft);
            Rel_Register(aircraft, &Server.pools);
            int32_t position[3], yaw;
            level_StartPosition(slot->index, position, &yaw);
            session_PlaceAtStart(aircraft, position, yaw);
            aircraft->hit_points = aircraft->max_hit_points = 0x400;
        }
        // The level's static objects were made again: a remote player is
        // sent them all again, and never the records of the old list.
        for (uint32_t i = 0; i < SERVER_SLOTS; i++)
            if (Server.slots[i].in_use && Server.slots[i].remote) Server_BuildStaticList(&Server.slots[i]);
    }
    Server.session_id++;
}

void Session_NextLevel() {
    Server.session_id++;
    session_UnlinkClientCopies();
    if (Server.level_mem_start && Server.level_mem_end) mem_FreeRange(Server.level_mem_start, Server.level_mem_end);
    Server.level_mem_start = Server.level_mem_end = nullptr;
    // Every record of the old level is gone with its memory.
    Server.pools = DcbPoolSet{};
    Server.player_object = nullptr;
    level_LoadServer();
    if (!Server.slots) return;
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        PlayerSlot* slot = &Server.slots[i];
        if (!slot->in_use) continue;
        session_ClearSlotState(slot, true);
        slot->aircraft = Session_CreatePlayerAircraft(slot);
        if (slot->aircraft && Server.rules) {
            if (Server.rules->player_aircraft) Server.rules->player_aircraft(slot, slot->aircraft);
            if (Server.rules->rearm) Server.rules->rearm(slot->aircraft, slot);
        }
        slot->level_id++;
        slot->level_pending = 1;
        // The old list named records of the old level's memory.
        if (slot->remote) Server_BuildStaticList(slot);
    }
}

void Session_ClientStart() {
    Camera_StartMission(Level.player);
    Camera_Update();
}

void Session_ClientRestart() {
    Rel_ClearTargets(&Client.pools);
    Dcb_ResetPool(&Client.remote_pool);
    Dcb_ResetPool(&Client.pools.pools[CLIENT_POOL_EFFECTS]);
    Dcb_ResetPool(&Client.pools.pools[CLIENT_POOL_DEBRIS]);
    if (!GameMode.server) {
        Dcb_ResetPool(&Client.pools.pools[CLIENT_POOL_STATICS]);
        std::memset(Level.statics, 0, sizeof Level.statics);
        Level.static_count = 0;
    }
    Client.pools.active = nullptr;
    Client.remote_list = nullptr;
    Client.kept_count = Client.new_count = 0;
    Client.last_batch = 0xFFFF;
    std::memset(&Client, 0, CLIENT_RESTART_CLEAR);
    Client.frame = 1;
    if (DCB* aircraft = Level.player) {
        session_PlaceAtStart(aircraft, Client.start_position, Client.start_yaw);
        aircraft->active_next = aircraft->active_prev = nullptr;
        Dcb_QueueAdd(aircraft);
        Player_Reset(aircraft);
    }
    MissionStats = MissionStatsRecord{};
    MissionTally = MissionTallyRecord{};
    Camera_StartMission(Level.player);
}

void Session_ClientLevelChange() {
    if (Client.level_mem_start && Client.level_mem_end) mem_FreeRange(Client.level_mem_start, Client.level_mem_end);
    Client.level_mem_start = Client.level_mem_end = nullptr;
    // The pools and the player's aircraft were in the level's memory.
    Client.pools = DcbPoolSet{};
    Client.remote_pool = DcbPool{};
    Client.remote_list = nullptr;
    Client.kept_count = Client.new_count = 0;
    Level.player = nullptr;
    Camera_StartMission(nullptr);
    if (!GameMode.server) {
        std::memset(Level.statics, 0, sizeof Level.statics);
        Level.static_count = 0;
        Game.text_table = nullptr;  // loaded with the level
    }
    Client.last_batch = 0xFFFF;
    std::memset(&Client, 0, CLIENT_RESTART_CLEAR);
    Client.level_loaded = 0;
    Client.statics_received = 0;
    Client.fade_in_pending = 1;
}

DCB* Session_CreatePlayerAircraft(PlayerSlot* slot) {
    if (!slot) return nullptr;
    DCB* aircraft = Dcb_Take(&Server.pools.pools[SERVER_POOL_PLAYERS]);
    if (!aircraft) return nullptr;
    uint32_t index = slot->index % 128;
    int32_t position[3], yaw;
    level_StartPosition(index, position, &yaw);
    session_PlaceAtStart(aircraft, position, yaw);
    aircraft->type = (uint16_t)(Level.mission_shape_base + LEVEL_SHAPE_FIGHTER);
    aircraft->shape = level_ShapeModel(aircraft->type);
    aircraft->scale = 0x10000;
    aircraft->flags = 0;
    aircraft->slot_byte = (uint8_t)index;
    aircraft->think = aircraft->think2 = nullptr;
    aircraft->part_anim = nullptr;
    aircraft->draw = Player_Draw;
    aircraft->hit_routine = Server_HitPlayer;
    aircraft->destroyed_routine = nullptr;
    aircraft->hit_points = aircraft->max_hit_points = 0x400;
    aircraft->state_flags = 1;
    aircraft->engine_flags = 1;
    aircraft->target = nullptr;
    aircraft->owner = nullptr;
    aircraft->server_copy = nullptr;
    aircraft->counter = 0;
    aircraft->trigger_id = (uint16_t)index;
    aircraft->waypoints = Level.mission_waypoints;
    aircraft->waypoint_count = Level.mission_waypoint_count;
    aircraft->waypoint_current = 0;
    Dcb_QueueAdd(aircraft);
    Rel_Register(aircraft, &Server.pools);
    Server.player_object = aircraft;
    return aircraft;
}
