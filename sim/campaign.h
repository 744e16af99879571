// Mission end and campaign progression: the campaign state a mission reads
// and changes, the mission statistics, the score, and what a finished
// mission does to the pilot's career.
#pragma once

#include <cstddef>
#include <cstdint>

// The campaign state: what one mission hands on to the next. The pilot's
// copy is saved inside the pilot file, so this record is byte-exact.
constexpr uint32_t CAMPAIGN_CV_COUNT = 256;
constexpr uint32_t CAMPAIGN_DESTROYED_COUNT = 2048;
constexpr uint32_t CAMPAIGN_STOCK_COUNT = 3;  // store 1, store 2, bombs
constexpr uint32_t CAMPAIGN_STATE_SIZE = 2316;

struct CampaignState {
    uint8_t cv[CAMPAIGN_CV_COUNT];                // campaign variables; nonzero is "set"
    uint8_t destroyed[CAMPAIGN_DESTROYED_COUNT];  // by destroyed-flag index of the placements
    uint32_t stocks[CAMPAIGN_STOCK_COUNT];
};
static_assert(sizeof(CampaignState) == CAMPAIGN_STATE_SIZE);
static_assert(offsetof(CampaignState, destroyed) == 256);
static_assert(offsetof(CampaignState, stocks) == 2304);

// The record's file bytes, little-endian, CAMPAIGN_STATE_SIZE of them.
void campaign_EncodeState(const CampaignState* state, uint8_t* bytes);
void campaign_DecodeState(const uint8_t* bytes, CampaignState* state);

// Mission statistics: counters raised by the player's aircraft. The pilot's
// career counters have the same layout, the last word being the total score.
enum : uint32_t {
    STAT_AIR_KILLS = 0,
    STAT_GROUND_KILLS = 1,
    STAT_STORE1_FIRED = 2,
    STAT_STORE1_HITS = 3,
    STAT_STORE1_ENEMY_HITS = 4,
    STAT_STORE2_FIRED = 5,
    STAT_STORE2_HITS = 6,
    STAT_STORE2_ENEMY_HITS = 7,
    STAT_BOMBS_DROPPED = 11,
    STAT_BOMB_HITS = 12,
    STAT_GUN_BURSTS = 14,
    STAT_GUN_HITS = 15,
    STAT_GUN_ENEMY_HITS = 16,
    STAT_LANDINGS = 17,
    STAT_EJECTIONS = 18,
    STAT_AIRCRAFT_LOST = 19,
    STAT_SCORE = 20,
    STAT_COUNT = 21,
};
struct MissionStatsRecord {
    uint32_t counters[STAT_COUNT];
};
static_assert(sizeof(MissionStatsRecord) == 84);

enum : uint32_t {
    TALLY_ENEMY_AIRCRAFT = 0,
    TALLY_ENEMY_GROUND = 1,
    TALLY_FRIENDLY_AIRCRAFT = 2,
    TALLY_FRIENDLY_GROUND = 3,
    TALLY_BONUS_GOALS = 4,
    TALLY_COUNT = 5,
};
struct MissionTallyRecord {
    uint32_t counters[TALLY_COUNT];
};

extern MissionStatsRecord MissionStats;         // the running mission
extern MissionTallyRecord MissionTally;         // cleared with the statistics
extern MissionStatsRecord mission_stats_result; // the statistics kept at success

// Game.outcome.
enum : uint32_t { OUTCOME_OPEN = 0, OUTCOME_SUCCESS = 1, OUTCOME_FAILURE = 2, OUTCOME_QUIT = 3 };

// At level load and at every restart in place: the working state is the
// pilot's for a mission of the campaign and all zero when
// GameMode.multiplayer is set. The result copies of an earlier attempt are
// dropped with it.
void level_InitCampaignState();

// The mission-over page at success: the working state and the statistics
// become the mission's result, and the result counts as taken.
void campaign_TakeResult();

// Mission-end bookkeeping, called first by the client's shutdown. Only a
// mission of the pilot's campaign flown in single player changes the pilot.
void campaign_EndMission();
// Moves the pilot to the next mission, the next campaign, or marks the last
// campaign done; keeps the best progress in Settings.
void campaign_Advance();
// Adds the mission's statistics and flight time to the pilot and scores a
// won mission.
void campaign_AddStats();
// The mission's score, added to the pilot's total and returned.
int32_t campaign_ScoreMission();
// Takes the weapons used from the pilot's stocks, never below zero.
void campaign_SubtractLosses();

// Reads of the working state for the mission loader; 0 for an index that
// has no flag or variable.
uint32_t campaign_DestroyedFlag(uint32_t index);
uint32_t campaign_CvSet(uint32_t number);
// A 20-byte waypoint command's condition (bytes 18 and 19): nonzero when it
// hides the command.
uint32_t campaign_IsEntryHidden(const uint8_t* command);
