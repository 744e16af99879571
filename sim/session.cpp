// Sessions: the start of a mission on a loaded level, its restart in place,
// the move to the next level, the client's side of each, and the players'
// aircraft that fly in them.
//
// What each step keeps:
//   restart in place  the level, the player slots and their aircraft (pool
//                     slot 0); everything else of the mission is made anew
//   next level        the player slots; the level, its pools and every
//                     object go with the level's memory
// In both the roster, the slots' names and the string tables stay.
#include "sim/session.h"

#include <cstring>

#include "engine/math/random.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/system/sysmgr.h"
#include "render/camera.h"
#include "render/cockpit.h"
#include "render/hud.h"
#include "render/model.h"
#include "render/render.h"
#include "render/stars.h"
#include "sim/ai.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/goal.h"
#include "sim/level.h"
#include "sim/mission.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "sim/server_local.h"
#include "sim/trigger.h"
#include "sim/weapons.h"

namespace {

constexpr uint32_t kListBound = 4096;  // more records than any pool set holds
constexpr uint16_t kNoBatch = 0xFFFF;
constexpr uint16_t kNoSide = 0xFFFF;
constexpr int16_t kPlayerHitPoints = 0x400;
constexpr uint8_t kNoGroup = 0xFF;  // an aircraft without a start placement belongs to no group

// The start of a player slot index. The start tables have one entry per
// player slot; an index past them takes the start of its index modulo
// their size, so every aircraft still stands at a start of the mission.
// Without a loaded mission the tables are of no mission (a level that
// failed to load, or none yet): the index has no start.
MissionStart* session_StartOf(uint32_t index) {
    static MissionStart none;
    if (!Mission.mission) {
        none = MissionStart{};
        return &none;
    }
    return &Mission.starts[index % MISSION_START_SLOTS];
}

// The local client's copies follow server objects by pointer: before the
// server reuses or frees its records, the copies let go of them.
void session_UnlinkClientCopies() {
    if (!GameMode.local_client) return;
    uint32_t n = 0;
    for (DCB* o = Client.remote_list; o && n < kListBound; o = o->active_next, n++) o->server_copy = nullptr;
}

// The first words of a slot, through the far-object queue's count, score,
// target, next state tick, eye and received; at a level change also the
// static and batch counters, the first-state flag and the active flag.
// What the slot owns (memory, lists, name, squadron, side) stays.
void session_ClearSlotWords(PlayerSlot* slot, bool level_change) {
    slot->last_frame = 0;
    slot->ticks_since_state = 0;
    slot->spare0 = 0;
    slot->far_count = 0;
    slot->score = 0;
    slot->target = nullptr;
    slot->next_state_tick = 0;
    slot->eye[0] = slot->eye[1] = slot->eye[2] = 0;
    slot->received = 0;
    if (!level_change) return;
    slot->statics_left = 0;
    slot->first_state_pending = 0;
    slot->active = 0;
    slot->batch_size = 0;
    slot->batch_id = 0;
}

void session_EmptyFarQueue(PlayerSlot* slot) {
    if (slot->far_queue) slot->far_queue[0].object = nullptr;
    slot->far_cursor = 0;
}

// Server pool slots 1 to 3 start empty; the players' aircraft in slot 0
// survive but are on no list any more.
void session_ResetServerPools() {
    for (uint32_t s : {SERVER_POOL_AI, SERVER_POOL_WEAPONS, SERVER_POOL_STATICS}) Dcb_ResetPool(&Server.pools.pools[s]);
    Server.pools.active = nullptr;
    Server.pools.targets = nullptr;
    DcbPool* players = &Server.pools.pools[SERVER_POOL_PLAYERS];
    for (uint32_t i = 0; i < players->count && players->records; i++) {
        DCB* a = Dcb_Record(players, i);
        a->active_next = a->active_prev = nullptr;
    }
}

// The working campaign state a session starts from: all zero in network
// games; in single player the pilot's state for a campaign mission and a
// cleared one for a quick mission.
void session_PrepareCampaignState() {
    if (!GameMode.single_player)
        Game.campaign_work = CampaignState{};
    else
        level_InitCampaignState();
}

void session_SetUpAi() {
    Ai_BuildFlights();
    Ai_LinkLaunchers();
    Ai_SnapshotCounts();
}

// The mission object table names the aircraft as its group's object, and
// the group has one more aircraft on the ground.
void session_EnterGroup(DCB* aircraft) {
    if (aircraft->group >= MISSION_GROUPS) return;
    Game.objects_by_id[aircraft->group] = aircraft;
    Mission.group_aircraft_on_ground[aircraft->group]++;
}

// The restart's Level_CreateObjects makes a new static list after the
// level's end marker: the old one is given back first, and a level change
// gives back the last one before it frees the level.
void session_FreeStaticList() {
    if (Mission.static_list) mem_Free(Mission.static_list);
    Mission.static_list = nullptr;
}

// The local client shares this process's level: the server is about to free
// it, so the client stops stepping and drawing it now and waits for its
// next level block. Its own records (aircraft, copies, route) lie in its own
// level's memory and go when that block arrives.
void session_SuspendLocalClient() {
    if (!GameMode.local_client) return;
    Client.level_loaded = 0;
}

// The client's reset of a restart and a level change.
void session_ResetClient() {
    audio_StopAll();
    mem_ScratchReset();
    Client.last_batch = kNoBatch;
    if (!GameMode.server)
        for (RosterEntry& r : Game.roster) r.side = kNoSide;
    std::memset(static_cast<void*>(&Client), 0, CLIENT_RESTART_CLEAR);
}

// The player's aircraft back at the start the level block gave it.
void session_PlaceAtClientStart(DCB* aircraft) {
    for (int i = 0; i < 3; i++) {
        aircraft->position[i] = Client.start_position[i];
        aircraft->step[i] = aircraft->direction[i] = 0;
    }
    aircraft->yaw = Client.start_yaw;
    aircraft->pitch = aircraft->roll = 0;
    aircraft->yaw_rate = aircraft->pitch_rate = aircraft->roll_rate = 0;
    aircraft->target = nullptr;
}

}  // namespace

// What survives Game_ClearMissionPart, and why:
//   gload_effects, bomb_targets_listed, ctf_option  set by the rules when
//       they are installed and by the level block, neither of which a
//       restart repeats
//   cheat toggles            live until the next level load, which clears them
//   text_table, menu_text, campaign_text, net_busy_image  loaded with the
//       level and given up with its memory, never by a restart
//   look_button              the controls' set-up at level load
//   roster                   the players stay across rounds and levels; the
//       slots' names point into it
//   campaign side            the working and result states have their own
//       rules (level_InitCampaignState); the paused ticks and the statistics
//       tick count the whole sitting, as the flight time does
void Game_ClearMissionPart() {
    Game.mission_end = MISSION_RUNNING;
    Game.paused = 0;
    Game.outcome = OUTCOME_OPEN;
    Game.side_alert = 0;
    Game.mission_won = 0;
    std::memset(Game.objects_by_id, 0, sizeof Game.objects_by_id);
}

void Session_StirRandom() {
    uint32_t n = SysTimer.tick_count.load() & 127;
    for (uint32_t i = 0; i < n; i++) Util_Random();
}

void Session_Start() {
    Session_StirRandom();
    Rel_ClearTargets(&Server.pools);
    // Network games start with every campaign variable 0.
    if (!GameMode.single_player) Game.campaign_work = CampaignState{};
    // Goals of an earlier level name memory that is gone; a campaign
    // mission loads its own after this.
    Goals = GoalRecord{};
    std::memset(Mission.group_aircraft_on_ground, 0, sizeof Mission.group_aircraft_on_ground);
    Ai_ResetStatics();
    Trigger_Reset();
    Level_CreateObjects();
    session_SetUpAi();
    Weapon_Init();
}

void Session_Restart() {
    session_UnlinkClientCopies();
    level_ClearGrids();
    Game_ClearMissionPart();
    level_ClearHead();
    Session_StirRandom();
    Rel_ClearTargets(&Server.pools);
    session_PrepareCampaignState();
    goal_ResetAll();
    session_ResetServerPools();
    Weapon_Init();
    std::memset(Mission.group_aircraft_on_ground, 0, sizeof Mission.group_aircraft_on_ground);
    Ai_ResetStatics();
    Trigger_Reset();
    session_FreeStaticList();
    Level_CreateObjects();
    if (Server.slots) {
        for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
            PlayerSlot* slot = &Server.slots[i];
            if (!slot->in_use) continue;
            session_ClearSlotWords(slot, false);
            session_EmptyFarQueue(slot);
            // Back at its start first: a remote player's static objects are
            // then listed nearest to where it starts again.
            if (slot->aircraft) Session_RegisterPlayerObject(slot->aircraft);
            if (slot->remote) Server_BuildStaticList(slot);
        }
    }
    session_SetUpAi();
    Server.session_id++;
}

void Session_NextLevel() {
    Server.session_id++;
    session_UnlinkClientCopies();
    session_SuspendLocalClient();
    session_FreeStaticList();
    if (Server.level_mem_start && Server.level_mem_end) mem_FreeRange(Server.level_mem_start, Server.level_mem_end);
    Server.level_mem_start = Server.level_mem_end = nullptr;
    // Everything the level set up lived in its memory. The local client's
    // aircraft lives in the client's own level memory and stays.
    DCB* client_aircraft = Level.player;
    level_ForgetAll();
    Level.player = client_aircraft;
    Server.pools = DcbPoolSet{};
    Server.player_object = nullptr;
    if (Server.slots)
        for (uint32_t i = 0; i < SERVER_SLOTS; i++) Server.slots[i].aircraft = nullptr;

    Game_ClearMissionPart();
    level_ClearHead();
    level_LoadServer();
    if (!Server.slots) return;
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        PlayerSlot* slot = &Server.slots[i];
        if (!slot->in_use) continue;
        session_ClearSlotWords(slot, true);
        session_EmptyFarQueue(slot);
        // What the join gives a new aircraft: its slot, side and rules.
        Server_AttachAircraft(slot, Session_CreatePlayerAircraft(slot));
        // The old list named objects of the old level's memory.
        if (slot->remote) Server_BuildStaticList(slot);
        slot->level_id++;
        slot->level_pending = 1;
    }
}

void Session_ClientStart() {
    Hud_Init();
    Controls_Reset();
    Camera_Reset();
    Cockpit_Init();
    Stars_Init();
    Glare_Init();
    Object_InitLight();
    Render.view_object = Level.player;
    // A server in this process has set the weapons up already.
    if (!GameMode.server) Weapon_Init();
}

void Session_ClientRestart() {
    Hud_Reset();
    hudrep_Clear();
    // The client's pools; the player's aircraft in slot 0 stays.
    Rel_ClearTargets(&Client.pools);
    Dcb_ResetPool(&Client.remote_pool);
    Dcb_ResetPool(&Client.pools.pools[CLIENT_POOL_EFFECTS]);
    Dcb_ResetPool(&Client.pools.pools[CLIENT_POOL_DEBRIS]);
    if (!GameMode.server) {
        level_ClearGrids();
        Dcb_ResetPool(&Client.pools.pools[CLIENT_POOL_STATICS]);
    }
    Client.pools.active = nullptr;
    Client.pools.targets = nullptr;

    session_ResetClient();
    // The mission view starts again on the player's aircraft, which joins
    // the emptied active list at the next flush. The client module starts
    // the sounds again after this.
    Client.frame = 1;
    DCB* aircraft = Level.player;
    if (aircraft) {
        aircraft->active_next = aircraft->active_prev = nullptr;
        Dcb_QueueAdd(aircraft);
    }
    Camera_StartMission(aircraft);

    Client.remote_list = nullptr;
    Client.kept_count = Client.new_count = 0;
    Controls_Reset();
    Camera_Reset();
    Cockpit_Init();

    if (!GameMode.server) {
        Game_ClearMissionPart();
        level_ClearHead();
    }

    MissionStats = MissionStatsRecord{};
    MissionTally = MissionTallyRecord{};
    if (aircraft) {
        session_PlaceAtClientStart(aircraft);
        Player_Reset(aircraft);
    }
    if (GameMode.single_player && Server.slots && aircraft && aircraft->slot_byte < SERVER_SLOTS)
        Rules_PlayerReady(&Server.slots[aircraft->slot_byte]);
    Client_PlayGameMusic();
}

void Session_ClientLevelChange() {
    if (Client.level_mem_start && Client.level_mem_end) mem_FreeRange(Client.level_mem_start, Client.level_mem_end);
    Client.level_mem_start = Client.level_mem_end = nullptr;
    // The pools, the player's aircraft and the network picture were in the
    // level's memory; without a server here so was everything else the
    // level set up.
    Client.pools = DcbPoolSet{};
    Client.remote_pool = DcbPool{};
    Client.remote_list = nullptr;
    Client.kept_count = Client.new_count = 0;
    Level.player = nullptr;
    Render.view_object = nullptr;
    Camera_StartMission(nullptr);
    Game.net_busy_image = nullptr;
    if (!GameMode.server) {
        level_ForgetAll();
        Game_ClearMissionPart();
        level_ClearHead();
    }
    session_ResetClient();
    Client.level_loaded = 0;
    Client.statics_received = 0;
    Client.fade_in_pending = 1;
}

DCB* Session_CreatePlayerAircraft(PlayerSlot* slot) {
    if (!slot) return nullptr;
    DCB* aircraft = Dcb_Take(&Server.pools.pools[SERVER_POOL_PLAYERS]);
    if (!aircraft) return nullptr;
    Dcb_ClearRecord(aircraft);
    Dcb_Link(&Server.pools.active, aircraft);

    uint32_t index = slot->index % 128;
    MissionStart* start = session_StartOf(index);
    aircraft->type = (uint16_t)start->shape;
    aircraft->shape = start->model;
    aircraft->scale = 0x10000;
    start->aircraft = aircraft;
    aircraft->group = kNoGroup;
    if (start->used) {
        const uint8_t* placement = Level_Placement(start->placement);
        uint32_t count = 0;
        const uint8_t* route = placement ? Level_WaypointList(placement[PLACE_WAYPOINTS], &count) : nullptr;
        aircraft->waypoints = const_cast<uint8_t*>(route);
        aircraft->waypoint_count = route ? count : 0;
        aircraft->trigger_id = start->trigger_id;
        aircraft->placement = start->placement;
        if (start->placement < MISSION_MAX_PLACEMENTS) aircraft->group = Mission.slots[start->placement].group;
    }
    aircraft->waypoint_current = 0;
    session_EnterGroup(aircraft);

    aircraft->slot_byte = (uint8_t)index;
    aircraft->flags = 0;
    aircraft->think = aircraft->think2 = nullptr;
    aircraft->part_anim = nullptr;
    aircraft->draw = Player_Draw;
    aircraft->hit_routine = Server_HitPlayer;
    aircraft->hit_points = aircraft->max_hit_points = kPlayerHitPoints;

    Rel_Register(aircraft, &Server.pools);
    aircraft->position[0] = start->position[0];
    aircraft->position[1] = 0;
    aircraft->position[2] = start->position[2];
    Player_RespawnAtSpawnPoint(aircraft);
    Server.player_object = aircraft;
    return aircraft;
}

void Session_RegisterPlayerObject(DCB* aircraft) {
    if (!aircraft) return;
    aircraft->active_next = aircraft->active_prev = nullptr;
    Dcb_Link(&Server.pools.active, aircraft);
    Rel_Register(aircraft, &Server.pools);
    session_EnterGroup(aircraft);
    // The start tables were filled again: they name their aircraft again.
    session_StartOf(aircraft->slot_byte)->aircraft = aircraft;
    Player_RespawnAtSpawnPoint(aircraft);
}
