// Stand-in game rules: which side a player's aircraft is on, the rules'
// part of the level block, and the server values a rule set chooses.
#include "engine/system/settings.h"
#include "sim/game.h"
#include "sim/ai.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "sim/trigger.h"

namespace {

// Level block bytes the rules write.
constexpr uint32_t kBlockWeaponCounts = 0x38;
constexpr uint32_t kBlockGameKind = 0x3E;

void rules_WriteBlock(uint8_t* block, uint8_t kind) {
    if (!block) return;
    block[kBlockWeaponCounts] = 2;
    block[kBlockWeaponCounts + 1] = 4;
    block[kBlockWeaponCounts + 2] = 0;
    block[kBlockGameKind] = kind;
}

void rules_DefaultBlock(PlayerSlot*, uint8_t* block) { rules_WriteBlock(block, 0); }
void rules_DmBlock(PlayerSlot*, uint8_t* block) { rules_WriteBlock(block, 1); }
void rules_CtfBlock(PlayerSlot*, uint8_t* block) { rules_WriteBlock(block, 2); }

void rules_SetSides(PlayerSlot* slot, DCB* aircraft, uint8_t own) {
    if (slot) {
        slot->enemy_side_flags = 4;
        slot->own_side_flags = own;
    }
    if (aircraft) aircraft->side_flags = own;
}

// Single player: the pilot flies with the friendly side.
void rules_DefaultAircraft(PlayerSlot* slot, DCB* aircraft) { rules_SetSides(slot, aircraft, 0xA); }
// Deathmatch: every other player is a target.
void rules_DmAircraft(PlayerSlot* slot, DCB* aircraft) { rules_SetSides(slot, aircraft, 2); }
// Capture the flag: even player numbers on the flag-8 side, odd ones on the flag-4 side.
void rules_CtfAircraft(PlayerSlot* slot, DCB* aircraft) {
    rules_SetSides(slot, aircraft, (slot && (slot->index & 1)) ? 6 : 0xA);
}

constexpr GameRules rules_Table(void (*aircraft)(PlayerSlot*, DCB*), void (*block)(PlayerSlot*, uint8_t*)) {
    GameRules r{};
    r.player_aircraft = aircraft;
    r.level_block = block;
    return r;
}

uint32_t rules_Limit(int32_t players) { return players < 2 ? 2u : players > 16 ? 16u : (uint32_t)players; }

}  // namespace

const GameRules DefaultRules = rules_Table(rules_DefaultAircraft, rules_DefaultBlock);
const GameRules DmRules = rules_Table(rules_DmAircraft, rules_DmBlock);
const GameRules CtfRules = rules_Table(rules_CtfAircraft, rules_CtfBlock);

void Rules_Install(const GameRules* rules) {
    Server.rules = rules;
    if (GameMode.single_player) Server.player_limit = 1;
    else if (rules == &CtfRules) Server.player_limit = rules_Limit(Settings.ctf_max_players);
    else Server.player_limit = rules_Limit(Settings.dm_max_players);
    Server.respawn_option = GameMode.single_player ? 0 : 1;
    if (rules == &CtfRules) Ctf_Clear();
}

// The capture-the-flag state comes with the flags; until then there is
// nothing to clear.
void Ctf_Clear() {}

// The player's aircraft entered the mission: the mission event {6, 0, 4, 0}
// and the AI's reaction to it.
void Rules_PlayerReady(PlayerSlot*) {
    Trigger_RaiseEvent(6, 0, 4, 0);
    Server_PlayerEventHook(4, 0);
}
