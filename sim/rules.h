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

// Installs a rule set into Server.rules and sets the server values it
// chooses (player limit, respawn option).
void Rules_Install(const GameRules* rules);

// Clears the capture-the-flag state (a new server or client).
void Ctf_Clear();

// The default rules' player-entered hook: the mission learns that the
// player's aircraft entered it.
void Rules_PlayerReady(PlayerSlot* slot);
