// Game-type rules: the hook table the server asks at fixed moments.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

struct PlayerSlot;

struct GameRules {
    void (*reserved0)();
    void (*static_destroyed)(DCB* object);
    void (*player_aircraft)(PlayerSlot* slot, DCB* aircraft);
    void (*object_marks)(DCB* object, DCB* receiver, uint8_t* record);  // network games only
    void (*static_marks)(DCB* object, DCB* receiver, uint8_t* record);
    void (*level_block)(PlayerSlot* slot, uint8_t* block);
    void (*static_created)(DCB* object, const uint8_t* placement);
    void (*player_ready)(PlayerSlot* slot);
    void (*crashed)(PlayerSlot* slot, DCB* aircraft);
    void (*player_left)(PlayerSlot* slot);
    void (*reserved10)();
    void (*frame)();
    void (*score_changed)(PlayerSlot* slot);
    PlayerSlot* (*choose_slot)();
    void (*respawned)(DCB* aircraft);
    void (*rearm)(DCB* aircraft, PlayerSlot* slot);
};

extern const GameRules DefaultRules;
extern const GameRules DmRules;
extern const GameRules CtfRules;

// Installs a rule set into Server.rules and sets the server and game values
// it chooses (player limit, respawn option, g effects, bomb targets).
void Rules_Install(const GameRules* rules);

// The capture-the-flag state: team ids, flags standing and players per
// team, and the round counter.
struct CtfState {
    int32_t team8_id;       // team id of the side with side flag 8 (27..30)
    int32_t team4_id;       // of the side with side flag 4 (3..6)
    int32_t round;
    int32_t team8_flags, team4_flags;      // flags still standing
    int32_t team8_players, team4_players;  // players on each team
    uint32_t ending;        // a round is ending: the countdown runs
    uint32_t spare[2];
};
static_assert(sizeof(CtfState) == 40);
extern CtfState Ctf;

// The deathmatch state: the round counter and the countdown of a round end.
struct DmState {
    int32_t round;
    uint32_t ending;
};
extern DmState Dm;

// Clears the capture-the-flag state (a new server or client).
void Ctf_Clear();

// The default rules' player-entered hook: the mission learns that the
// player's aircraft entered it.
void Rules_PlayerReady(PlayerSlot* slot);

// Ends the round: the slot's player won (deathmatch), the team won with the
// object that ended it (capture the flag). A round already ending is left
// as it is.
void Dm_EndGame(PlayerSlot* slot);
void Ctf_EndGame(int32_t team_id, const DCB* object);

// The countdown of a round end, each server frame: 600 ticks after the
// end, the same mission again or the next one.
constexpr uint32_t RULES_ROUND_END_TICKS = 600;
// Ticks a respawned deathmatch aircraft cannot be hit.
constexpr uint32_t RULES_SPAWN_PROTECTION = 1800;

// The next mission of a rotation (0 steps the time of day, then the region;
// 1 random region and time; others random time), with its file names.
void Rules_RotateMission(int32_t rotation, bool ctf);

// A team's name (text 27 + id); empty for an id no team has.
const char* Rules_TeamName(int32_t team_id);
