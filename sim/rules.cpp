// Game-type rules: the default rules of single-player games, deathmatch and
// capture the flag. Each rule set is a table of hooks the server calls at
// fixed moments; installing one sets the server and game values it chooses.
// Everything a hook is handed that came from the network (the join data,
// slots, team ids) is checked before it is used.
#include "sim/rules.h"

#include <cstdio>

#include "engine/draw/textfmt.h"
#include "engine/math/random.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/pilot.h"
#include "frontend/squadron.h"
#include "engine/net/net.h"
#include "sim/ai.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/server.h"
#include "sim/server_local.h"
#include "sim/trace.h"
#include "sim/trigger.h"
#include "sim/weapons.h"

// Ctf_Clear resets all of this when the rules are installed. Between rounds ctf_Frame clears just
// the ending mark and the flag counts, so the team ids, player counts and round number carry over.
CtfState Ctf;
DmState Dm;

namespace {

constexpr uint8_t kSideFriend = 8;
constexpr uint8_t kSideEnemy = 4;
constexpr uint8_t kBomberMark = 0x20;
constexpr uint8_t kListFlag = 4;      // list flag of a capture-the-flag flag
constexpr uint16_t kWinBudget = 0x800;
constexpr uint16_t kRoleFighter = 0;
constexpr uint32_t kRoleNone = 0xFFFF;
constexpr int32_t kTeamNameBase = 27;

// Level block bytes the rules write.
constexpr uint32_t kBlockRoleChoice = LEVEL_ROUND_START;
constexpr uint32_t kBlockGameKind = LEVEL_GAME_KIND;
constexpr uint32_t kBlockGload = LEVEL_GLOAD;

// Texts.
constexpr int32_t kTextDmJoined = 285;
constexpr int32_t kTextFlagLost = 359;
constexpr int32_t kTextCtfJoined = 363;
constexpr int32_t kTextCtfWelcome = 364;

// Clamps rather than truncates: 300 becomes 255 and -5 becomes 0, where a plain cast would give 44
// and 251.
uint8_t rules_Byte(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }
uint32_t rules_Limit(int32_t players) { return players < 2 ? 2u : players > 16 ? 16u : (uint32_t)players; }

// A slot of the server's sixteen, or null.
PlayerSlot* rules_Slot(PlayerSlot* slot) {
    if (!slot || !Server.slots) return nullptr;
    // The pointer is tested as an integer. The p < base test has to come first because the
    // unsigned subtraction would wrap, and the remainder test rejects an address inside a slot.
    // Whether the slot is in use is not tested here.
    uintptr_t p = (uintptr_t)slot, base = (uintptr_t)Server.slots;
    if (p < base || (p - base) % sizeof(PlayerSlot) != 0 || (p - base) / sizeof(PlayerSlot) >= SERVER_SLOTS)
        return nullptr;
    return slot;
}

const char* rules_Name(const PlayerSlot* slot) {
    static const char kNobody[] = "";
    if (!slot || !slot->name) return kNobody;
    // Roster names always end inside their field.
    return slot->name->name[ROSTER_NAME_SIZE - 1] == 0 ? slot->name->name : kNobody;
}

void rules_Text(int32_t number, const char* a, const char* b, uint16_t mode, uint32_t sound, PlayerSlot* slot,
                uint32_t squadron) {
    char text[TEXT_SCRATCH_SIZE];
    Str_Format(Server_Text(number), text, sizeof text, a, b);
    Server_QueueTextC(text, mode, sound, slot, squadron);
}

void rules_SetStore(DCB* aircraft, uint32_t weapon, int32_t count) {
    // A null store pointer means there is nothing to set. The count is held to 0..255 although the
    // field is 16 bits wide.
    if (int16_t* s = Weapon_StoreCount(aircraft, weapon)) *s = (int16_t)(count < 0 ? 0 : count > 255 ? 255 : count);
}

// Writes the same own-side flags to slot and aircraft so the two agree. Either may be null and is
// then skipped.
void rules_Sides(PlayerSlot* slot, DCB* aircraft, uint8_t own) {
    if (slot) {
        slot->enemy_side_flags = kSideEnemy;
        slot->own_side_flags = own;
    }
    if (aircraft) aircraft->side_flags = own;
}

// ---- Default rules ------------------------------------------------------------------

void rules_DefaultAircraft(PlayerSlot* slot, DCB* aircraft) { rules_Sides(slot, aircraft, 0xA); }

void rules_DefaultBlock(PlayerSlot*, uint8_t* block) {
    if (!block) return;
    for (uint32_t i = 0; i < 3; i++) block[LEVEL_LOADOUT + i] = rules_Byte((int32_t)Pilot.loadout[i]);
    block[kBlockRoleChoice] = 0;
    block[kBlockGameKind] = 0;
    block[kBlockGload] = rules_Byte(Settings.gload_effects);
}

// Default and deathmatch static records carry the side flags unchanged.
void rules_StaticMarks(DCB*, DCB*, uint8_t*) {}

// ---- Deathmatch ---------------------------------------------------------------------

void dm_Protect(DCB* aircraft) {
    // Serves two hooks, the aircraft's first set-up through dm_PlayerAircraft and each respawn, so
    // both start with the same protection.
    if (DcbPlayer* a = Player_Aircraft(aircraft)) a->invulnerable = RULES_SPAWN_PROTECTION;
}

void dm_PlayerAircraft(PlayerSlot* slot, DCB* aircraft) {
    // The value 2 carries neither the friend bit nor the enemy bit. Deathmatch has no fixed sides,
    // so dm_ObjectMarks adds one of them for each receiver.
    rules_Sides(slot, aircraft, 2);
    dm_Protect(aircraft);
}

int32_t rules_SlotTeam(const DCB* aircraft) {
    // Slot numbers outside the table give -1, no team. The slot must also point back at this
    // aircraft, or an old slot number would yield the squadron of whoever holds that slot now.
    if (!aircraft || aircraft->slot_byte >= SERVER_SLOTS || !Server.slots) return -1;
    const PlayerSlot& s = Server.slots[aircraft->slot_byte];
    return s.in_use && s.aircraft == aircraft ? s.squadron : -1;
}

// Players of one squadron are friends; every other player is an enemy.
void dm_ObjectMarks(DCB* object, DCB* receiver, uint8_t* r) {
    if (!object || !r) return;
    r[22] = object->state_flags;
    // Objects without a player slot leave here with r[23] as the caller filled it; just the state
    // byte has been written.
    if (!Server_SlotOfAircraft(object)) return;
    int32_t team = rules_SlotTeam(object);
    // Two players without a squadron both give -1, and the first test keeps them from counting as
    // mates. A player aircraft with flags 2 is sent as 2 | 8 = 0xA to a mate and as 2 | 4 = 6 to
    // anyone else.
    bool mates = team != -1 && team == rules_SlotTeam(receiver);
    r[23] = (uint8_t)(object->side_flags | (mates ? kSideFriend : kSideEnemy));
}

void dm_LevelBlock(PlayerSlot*, uint8_t* block) {
    if (!block) return;
    block[LEVEL_LOADOUT] = rules_Byte(Settings.dm_store1);
    block[LEVEL_LOADOUT + 1] = rules_Byte(Settings.dm_store2);
    block[LEVEL_LOADOUT + 2] = 0;
    block[kBlockRoleChoice] = 0;
    block[kBlockGameKind] = 1;
    block[kBlockGload] = rules_Byte(Settings.dm_gload_effects);
}

void dm_PlayerReady(PlayerSlot* slot) {
    if (!rules_Slot(slot)) return;
    rules_Text(kTextDmJoined, rules_Name(slot), nullptr, EVENT_NOT_SLOT, 2, slot, 0);
}

// Installed as the score_changed hook, so it runs after a score has been altered. A limit below 1
// counts as 1; otherwise a limit of 0 would let a player with no points win at the first score
// change.
void dm_CheckFragLimit(PlayerSlot* slot) {
    if (!rules_Slot(slot) || Dm.ending) return;
    int32_t limit = Settings.dm_frag_limit < 1 ? 1 : Settings.dm_frag_limit;
    if (slot->score >= limit) Dm_EndGame(slot);
}

// A crash costs a point: every crash when shot-down aircraft respawn in the
// air, else only the crash of an aircraft that still flew.
void rules_Crash(PlayerSlot* slot, DCB* aircraft, bool every) {
    if (!rules_Slot(slot) || !aircraft) return;
    // An aircraft with no hit points left was already shot down, so hitting the ground costs its
    // player nothing more unless every crash counts.
    if (!every && aircraft->hit_points <= 0) return;
    slot->score--;
    // The hook must see the lowered score, so it follows the decrement. It is null in rule sets
    // without a score limit. The score has no floor and can go negative.
    if (Server.rules && Server.rules->score_changed) Server.rules->score_changed(slot);
    EventRequest.mode = EVENT_TO_ALL;
    EventRequest.slot = slot;
    Server_QueueScores();
}

void dm_Crashed(PlayerSlot* slot, DCB* aircraft) { rules_Crash(slot, aircraft, Settings.dm_air_respawn != 0); }
void dm_PlayerLeft(PlayerSlot*) {}

void dm_Rearm(DCB* aircraft, PlayerSlot*) {
    rules_SetStore(aircraft, 1, Settings.dm_store1);
    rules_SetStore(aircraft, 2, Settings.dm_store2);
    rules_SetStore(aircraft, 3, 0);
}

void rules_Countdown(int32_t* round, int32_t rounds, int32_t rotation, bool ctf) {
    // The signed difference keeps the test right when the tick counter wraps: with the end at
    // 0xFFFFFFF0 and the counter at 5, the difference is 21 and the wait is over.
    if ((int32_t)(SysTimer.tick_count.load() - Server.game_over_tick) < 0) return;
    (*round)++;
    // With three rounds, the first two countdowns raise the number to 1 and 2 and request restart
    // 1 on the same mission. The third resets it to 0, requests restart 2 and picks another
    // mission. A setting below 1 plays one round.
    if (*round < (rounds < 1 ? 1 : rounds)) {
        EventRequest = EventRequestRecord{};
        EventRequest.value = 1;
        EventRequest.mode = EVENT_TO_ALL;
        Server_QueueNextRound();
        Server.restart_request = 1;
    } else {
        *round = 0;
        Server.restart_request = 2;
        Rules_RotateMission(rotation, ctf);
    }
}

void dm_Frame() {
    if (!Dm.ending) return;
    rules_Countdown(&Dm.round, Settings.dm_rounds, Settings.dm_rotation, false);
    // The ending mark stays while the countdown waits and drops once a restart is requested. If it
    // stayed longer, the next frame would count another round.
    if (Server.restart_request) Dm.ending = 0;
}

// ---- Capture the flag -----------------------------------------------------------------

bool ctf_FlagEight(uint32_t player) { return (player & 1) == 0; }

// Team membership follows from the slot number alone, even for flag 8 and odd for flag 4, so
// joining and leaving reach the same counter.
int32_t* ctf_Players(uint32_t player) { return ctf_FlagEight(player) ? &Ctf.team8_players : &Ctf.team4_players; }

void ctf_PlayerAircraft(PlayerSlot* slot, DCB* aircraft) {
    if (!rules_Slot(slot)) return;
    bool eight = ctf_FlagEight(slot->index);
    // 0xA is the player bit with side 8, and 6 is the player bit with side 4. These are the bits
    // ctf_Mark compares.
    rules_Sides(slot, aircraft, eight ? 0xA : 6);
    slot->squadron = eight ? Ctf.team8_id : Ctf.team4_id;
    // The team id is copied into the roster entry as well, so both records name the same squadron.
    if (slot->name) slot->name->squadron = (uint16_t)slot->squadron;
}

// Friends share a side bit with the receiver (bit 2, the player bit, does
// not count); a friendly bomber is marked as one.
uint8_t ctf_Mark(const DCB* object, const DCB* receiver, bool role) {
    uint8_t flags = object->side_flags;
    // Objects on neither side keep their flags as they are.
    if (!(flags & (kSideFriend | kSideEnemy))) return flags;
    uint8_t own = receiver ? receiver->side_flags : 0;
    // Marks are relative to the receiver. Object 6 seen by receiver 6 shares bit 4 and becomes
    // 0xA, a friend, even for the flag-4 team. Object 0xA seen by receiver 6 shares just bit 2,
    // which is masked out, and becomes 6, an enemy. A null receiver shares nothing, so every sided
    // object is an enemy to it.
    if ((flags & own & (uint8_t)~2) != 0) {
        flags = (uint8_t)((flags & ~kSideEnemy) | kSideFriend);
        if (role) {
            if (PlayerSlot* s = Server_SlotOfAircraft(object); s && s->side != kRoleFighter && s->side != kRoleNone)
                flags |= kBomberMark;
        }
        return flags;
    }
    return (uint8_t)((flags & ~kSideFriend) | kSideEnemy);
}

void ctf_ObjectMarks(DCB* object, DCB* receiver, uint8_t* r) {
    if (!object || !r) return;
    r[22] = object->state_flags;
    r[23] = ctf_Mark(object, receiver, true);
}

void ctf_StaticMarks(DCB* object, DCB* receiver, uint8_t* r) {
    if (!object || !r) return;
    // Static records keep their side flags in byte 21, against byte 23 for other objects. No role
    // is looked up, so a static is not given the bomber mark.
    r[21] = ctf_Mark(object, receiver, false);
}

void ctf_LevelBlock(PlayerSlot*, uint8_t* block) {
    if (!block) return;
    block[LEVEL_LOADOUT] = rules_Byte(Settings.ctf_store1);
    block[LEVEL_LOADOUT + 1] = rules_Byte(Settings.ctf_store2);
    block[kBlockRoleChoice] = 1;
    block[kBlockGameKind] = 2;
    block[kBlockGload] = rules_Byte(Settings.ctf_gload_effects);
}

// Runs as each static object is created and builds the totals that ctf_FlagDestroyed counts down.
// A flag without side bit 8 counts for the flag-4 team.
void ctf_CountFlag(DCB* object, const uint8_t*) {
    if (!object || !(object->list_flags & kListFlag)) return;
    if (object->side_flags & kSideFriend) Ctf.team8_flags++;
    else Ctf.team4_flags++;
}

void ctf_FlagDestroyed(DCB* object) {
    if (!object) return;
    if (object->list_flags & kListFlag) {
        bool eight = (object->side_flags & kSideFriend) != 0;
        int32_t& count = eight ? Ctf.team8_flags : Ctf.team4_flags;
        if (count > 0) count--;
        // The text goes to the squadron that lost the flag, not to the one that destroyed it.
        rules_Text(kTextFlagLost, nullptr, nullptr, EVENT_SQUADRON, 1, nullptr,
                   (uint32_t)(eight ? Ctf.team8_id : Ctf.team4_id));
    }
    // A team with no flags left loses, so the other team's id is passed as the winner. The test
    // follows every destroyed static, flag or not; once the round is ending, Ctf_EndGame ignores
    // further calls.
    if (Ctf.team8_flags == 0) Ctf_EndGame(Ctf.team4_id, object);
    else if (Ctf.team4_flags == 0) Ctf_EndGame(Ctf.team8_id, object);
}

void ctf_PlayerReady(PlayerSlot* slot) {
    if (!rules_Slot(slot)) return;
    const char* team = Rules_TeamName(slot->squadron);
    // Everyone else reads the player's name and team, while the player gets a separate welcome
    // naming the team.
    rules_Text(kTextCtfJoined, rules_Name(slot), team, EVENT_NOT_SLOT, 2, slot, 0);
    rules_Text(kTextCtfWelcome, team, nullptr, EVENT_ONLY_SLOT, 2, slot, 0);
}

void ctf_Crashed(PlayerSlot* slot, DCB* aircraft) { rules_Crash(slot, aircraft, false); }

void ctf_PlayerLeft(PlayerSlot* slot) {
    if (!rules_Slot(slot)) return;
    // Undoes the count made in ctf_ChooseSlot and stops at zero.
    int32_t* n = ctf_Players(slot->index);
    if (*n > 0) (*n)--;
}

// A team's first free slot: the flag-8 team takes the even slots, the
// flag-4 team the odd ones, below the player limit.
PlayerSlot* ctf_FreeSlot(bool eight) {
    if (!Server.slots) return nullptr;
    uint32_t limit = Server.player_limit < SERVER_SLOTS ? Server.player_limit : SERVER_SLOTS;
    // Steps of two keep to one team's slots. With a limit of 5 the flag-8 team can have slots 0, 2
    // and 4, and the flag-4 team slots 1 and 3.
    for (uint32_t i = eight ? 0 : 1; i < limit; i += 2)
        if (!Server.slots[i].in_use) return &Server.slots[i];
    return nullptr;
}

PlayerSlot* ctf_ChooseSlot() {
    // The join data's first word names a team: 1 the flag-8 team, another
    // non-zero value the flag-4 team. Shorter data names none.
    uint32_t request = 0;
    // The size is checked before the four-byte word is read. With team choice switched off, the
    // request stays 0 and the teams are balanced instead.
    if (Settings.ctf_team_choice && Net.joined_data && Net.joined_size >= 4)
        request = proto_U32(static_cast<const uint8_t*>(Net.joined_data), 0);
    // Without a request the smaller team gets the player, and a tie goes to the flag-8 team.
    bool eight = request != 0 ? request == 1 : Ctf.team8_players <= Ctf.team4_players;
    PlayerSlot* slot = ctf_FreeSlot(eight);
    // A full team sends the player to the other one, even against a request. The count below
    // therefore goes by the slot obtained, not by the team wanted. Null is returned when both
    // teams are full.
    if (!slot) slot = ctf_FreeSlot(!eight);
    if (slot) (*ctf_Players(slot->index))++;
    return slot;
}

void ctf_Rearm(DCB* aircraft, PlayerSlot* slot) {
    if (!aircraft || !rules_Slot(slot)) return;
    // A player who has chosen no role is armed as a fighter. Any other role gets two of store 3,
    // and store 1 depends on the missile setting; store 2 is left as it was.
    if (slot->side == kRoleFighter || slot->side == kRoleNone) {
        rules_SetStore(aircraft, 1, Settings.ctf_store1);
        rules_SetStore(aircraft, 2, Settings.ctf_store2);
    } else {
        rules_SetStore(aircraft, 3, 2);
        rules_SetStore(aircraft, 1, Settings.ctf_bomber_missiles ? 2 : 0);
    }
}

void ctf_Frame() {
    if (!Ctf.ending) return;
    rules_Countdown(&Ctf.round, Settings.ctf_rounds, Settings.ctf_rotation, true);
    if (!Server.restart_request) return;
    Ctf.ending = 0;
    // The totals must start from zero, because ctf_CountFlag adds to them as flags are created.
    // Player counts stay, since the players keep their slots.
    Ctf.team8_flags = Ctf.team4_flags = 0;
    // Clears the role in every roster entry, so no choice from the finished round carries into the
    // next.
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) Game.roster[i].side = (uint16_t)kRoleNone;
}

// A round ends: the final scores and then the win go to everybody, the
// game stops, and the countdown starts. The trace keeps the score table
// the round ended with, one line a player, best first, with the winner.
void rules_EndRound(uint16_t type, uint32_t value, const int32_t* position) {
    // The request record is shared by the event calls, so it is emptied before the mode is set; a
    // slot left from an earlier event would otherwise remain in it.
    EventRequest = EventRequestRecord{};
    EventRequest.mode = EVENT_TO_ALL;
    Server_QueueScores();
    PlayerSlot* ranked[EV_SCORES_MAX];
    uint32_t n = Server_RankPlayers(ranked);
    for (uint32_t i = 0; i < n; i++)
        Trace_Event(Server.frame, "score", (int32_t)ranked[i]->index, ranked[i]->score, (int32_t)value);
    Server_QueueEventC(type, value, kWinBudget, EVENT_TO_ALL, 0, nullptr, position);
    Player_StopObjects();
    // rules_Countdown waits for this tick. The callers set their ending mark beforehand, which is
    // what makes the frame hooks start counting.
    Server.game_over_tick = SysTimer.tick_count.load() + RULES_ROUND_END_TICKS;
}

constexpr GameRules rules_MakeDefault() {
    // Value initialisation leaves each hook not named below null, so a caller has to test a hook
    // before using it, as rules_Crash does.
    GameRules r{};
    r.player_aircraft = rules_DefaultAircraft;
    r.static_marks = rules_StaticMarks;
    r.level_block = rules_DefaultBlock;
    r.player_ready = Rules_PlayerReady;
    return r;
}

constexpr GameRules rules_MakeDm() {
    GameRules r{};
    r.player_aircraft = dm_PlayerAircraft;
    r.object_marks = dm_ObjectMarks;
    r.static_marks = rules_StaticMarks;
    r.level_block = dm_LevelBlock;
    r.player_ready = dm_PlayerReady;
    r.crashed = dm_Crashed;
    r.player_left = dm_PlayerLeft;
    r.frame = dm_Frame;
    // Of the three tables this one alone sets score_changed, so points end a round in deathmatch
    // but not in capture the flag.
    r.score_changed = dm_CheckFragLimit;
    r.respawned = dm_Protect;
    r.rearm = dm_Rearm;
    return r;
}

constexpr GameRules rules_MakeCtf() {
    GameRules r{};
    r.static_destroyed = ctf_FlagDestroyed;
    r.player_aircraft = ctf_PlayerAircraft;
    r.object_marks = ctf_ObjectMarks;
    r.static_marks = ctf_StaticMarks;
    r.level_block = ctf_LevelBlock;
    r.static_created = ctf_CountFlag;
    r.player_ready = ctf_PlayerReady;
    r.crashed = ctf_Crashed;
    r.player_left = ctf_PlayerLeft;
    r.frame = ctf_Frame;
    r.choose_slot = ctf_ChooseSlot;
    r.rearm = ctf_Rearm;
    return r;
}

}  // namespace

const GameRules DefaultRules = rules_MakeDefault();
const GameRules DmRules = rules_MakeDm();
const GameRules CtfRules = rules_MakeCtf();

void Rules_Install(const GameRules* rules) {
    if (!rules) rules = &DefaultRules;
    Server.rules = rules;
    Server.game_over_tick = 0;
    Server.restart_request = 0;
    // Deathmatch state is cleared whichever rules are installed, while capture-the-flag state is
    // cleared only in its own branch.
    Dm = DmState{};
    // Rule sets are told apart by address, so a copy of DmRules or CtfRules would fall through to
    // the single-player settings.
    if (rules == &DmRules) {
        Server.player_limit = rules_Limit(Settings.dm_max_players);
        Server.respawn_option = Settings.dm_air_respawn ? 1 : 0;
        Game.gload_effects = (uint8_t)(Settings.dm_gload_effects != 0);
        Game.bomb_targets_listed = 0;
        if (!SquadronBuffer) squadron_InitBuffer();
    } else if (rules == &CtfRules) {
        // Has to precede the team ids set below, which it would wipe.
        Ctf_Clear();
        Server.player_limit = rules_Limit(Settings.ctf_max_players);
        Server.respawn_option = 0;
        Game.gload_effects = (uint8_t)(Settings.ctf_gload_effects != 0);
        Game.bomb_targets_listed = (uint8_t)(Settings.ctf_bomb_targets != 0);
        // Masking with 3 gives 0 to 3, so the ids fall in 27..30 here and 3..6 on the next line.
        // The ranges do not overlap, and Rules_TeamName accepts exactly these.
        Ctf.team8_id = 27 + (int32_t)(Util_Random() & 3);
        Ctf.team4_id = 3 + (int32_t)(Util_Random() & 3);
    } else {
        Server.player_limit = 1;
        Server.respawn_option = 0;
        Game.bomb_targets_listed = 1;
    }
}

void Ctf_Clear() { Ctf = CtfState{}; }

// The player's aircraft entered the mission: the mission event {6, 0, 4, 0}
// and the AI's reaction to it.
void Rules_PlayerReady(PlayerSlot*) {
    Trigger_RaiseEvent(6, 0, 4, 0);
    Server_PlayerEventHook(4, 0);
}

void Dm_EndGame(PlayerSlot* slot) {
    if (!rules_Slot(slot) || Dm.ending) return;
    // Set before the events are queued, so a further score change cannot end the same round twice.
    Dm.ending = 1;
    rules_EndRound(EV_PLAYER_WIN, slot->index, nullptr);
}

void Ctf_EndGame(int32_t team_id, const DCB* object) {
    if (Ctf.ending) return;
    Ctf.ending = 1;
    // The win event carries the position of the object that decided the round, or null when there
    // is none.
    rules_EndRound(EV_TEAM_WIN, (uint32_t)team_id, object ? object->position : nullptr);
}

void Rules_RotateMission(int32_t rotation, bool ctf) {
    // The remainders bring an out-of-range selection back into the tables before it is advanced.
    uint32_t region = LevelSelect.region % LEVEL_REGIONS, time = LevelSelect.time_of_day % LEVEL_TIMES_OF_DAY;
    // Rotation 0 steps through the times of day and moves to the next region after the last one.
    // Rotation 1 draws both at random. Any other value keeps the region and draws just the time.
    if (rotation == 0) {
        if (++time >= LEVEL_TIMES_OF_DAY) {
            time = 0;
            region = (region + 1) % LEVEL_REGIONS;
        }
    } else if (rotation == 1) {
        region = Util_Random() & 7;
        // The draw gives 0 to 7, and values past the last region fold back to the start, so the
        // lowest regions come up more often.
        if (region >= LEVEL_REGIONS) region -= LEVEL_REGIONS;
        time = Util_Random() & 7;
        if (time >= LEVEL_TIMES_OF_DAY) time -= LEVEL_TIMES_OF_DAY;
    } else {
        time = Util_Random() & 7;
        if (time >= LEVEL_TIMES_OF_DAY) time -= LEVEL_TIMES_OF_DAY;
    }
    LevelSelect.region = region;
    LevelSelect.time_of_day = time;
    LevelSelect.night = time != 0;
    const char* kind = ctf ? "CTF" : "DM";
    // File numbers start at 1: region 0 in deathmatch gives DM01.ORF, and region 2 in capture the
    // flag gives CTF03.ORF.
    std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "%s%02u.ORF", kind, region + 1);
    std::snprintf(LevelSelect.ref_name, sizeof LevelSelect.ref_name, "%s%02u.REF", kind, region + 1);
}

const char* Rules_TeamName(int32_t team_id) {
    bool known = (team_id >= 3 && team_id <= 6) || (team_id >= 27 && team_id <= 30);
    // Ids 3..6 map to texts 30..33 and ids 27..30 to texts 54..57. Any other id, such as -1 for no
    // squadron, gives an empty name rather than an unrelated text.
    return known ? Server_Text(kTeamNameBase + team_id) : "";
}
