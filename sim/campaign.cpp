// Mission end and campaign progression.
#include "sim/campaign.h"

#include <cstring>

#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/catalog.h"
#include "frontend/pilot.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/proto.h"

// Carries a mission's outcome into the pilot's career. The mission changes Game.campaign_work; at
// success campaign_TakeResult freezes that state and the statistics, and campaign_EndMission later
// moves the frozen copies to Pilot, advances the stage, takes off the stores used, adds the
// statistics and saves. Because later steps read what earlier ones wrote, that order matters.
// Lookups by index answer 0 when the index is out of range.
MissionStatsRecord MissionStats;
MissionTallyRecord MissionTally;
MissionStatsRecord mission_stats_result;

namespace {

constexpr uint32_t kStocksOffset = CAMPAIGN_CV_COUNT + CAMPAIGN_DESTROYED_COUNT;
constexpr uint32_t kTicksPerSecond = 40;

// Career counters a mission adds to; the enemy-hit counters and the unused
// words stay out of the career.
constexpr uint32_t kCareerCounters[] = {
    STAT_AIR_KILLS,    STAT_GROUND_KILLS, STAT_STORE1_FIRED,  STAT_STORE1_HITS, STAT_STORE2_FIRED,
    STAT_STORE2_HITS,  STAT_BOMBS_DROPPED, STAT_BOMB_HITS,    STAT_GUN_BURSTS,  STAT_GUN_HITS,
    STAT_LANDINGS,     STAT_EJECTIONS,    STAT_AIRCRAFT_LOST,
};

// The mission counts as won for the pilot only when its result was taken:
// a success withdrawn before the debrief leaves nothing to keep.
bool campaign_Won() { return Game.mission_won && Game.campaign_result_taken; }

}  // namespace

void campaign_EncodeState(const CampaignState* state, uint8_t* bytes) {
    std::memcpy(bytes, state->cv, CAMPAIGN_CV_COUNT);
    std::memcpy(bytes + CAMPAIGN_CV_COUNT, state->destroyed, CAMPAIGN_DESTROYED_COUNT);
    // The stocks start at byte 256 + 2048 = 2304 and are written as numbers, so their file order
    // does not depend on the machine.
    for (uint32_t i = 0; i < CAMPAIGN_STOCK_COUNT; i++) proto_PutU32(bytes, kStocksOffset + 4 * i, state->stocks[i]);
}

void campaign_DecodeState(const uint8_t* bytes, CampaignState* state) {
    std::memcpy(state->cv, bytes, CAMPAIGN_CV_COUNT);
    std::memcpy(state->destroyed, bytes + CAMPAIGN_CV_COUNT, CAMPAIGN_DESTROYED_COUNT);
    for (uint32_t i = 0; i < CAMPAIGN_STOCK_COUNT; i++) state->stocks[i] = proto_U32(bytes, kStocksOffset + 4 * i);
}

void level_InitCampaignState() {
    if (GameMode.multiplayer)
        Game.campaign_work = CampaignState{};
    else
        Game.campaign_work = Pilot.campaign;
    // Without this, a result taken in an earlier attempt would still count as a win for the new
    // one.
    Game.campaign_result_taken = 0;
}

void campaign_TakeResult() {
    Game.campaign_result = Game.campaign_work;
    mission_stats_result = MissionStats;
    Game.campaign_result_taken = 1;
}

void campaign_Advance() {
    uint32_t c = Pilot.stage, m = Pilot.mission;
    m++;
    Pilot.mission_advanced = 1;
    // A stage outside the catalog gets 0 missions, so the raised mission number exceeds it and the
    // code below moves on or stops.
    uint32_t missions = c < CATALOG_CAMPAIGNS ? CampaignIndex.missions[c] : 0;
    // With 5 missions, finishing mission 5 gives 6, which becomes mission 1 of the next campaign.
    // In the last campaign it drops back to 5 and campaign_done is set instead.
    if (m > missions) {
        if (c >= CampaignIndex.count) {
            m--;
            Pilot.mission_advanced = 0;
            Pilot.campaign_done = 1;
        } else {
            c++;
            m = 1;
            Pilot.campaign_advanced = 1;
        }
    }
    Pilot.stage = (uint16_t)c;
    Pilot.mission = (uint16_t)m;
    // A new best campaign starts its best mission afresh: the old campaign's
    // mission number says nothing of how far the new one got.
    if ((int32_t)c > Settings.best_campaign) {
        Settings.best_campaign = (int32_t)c;
        Settings.best_mission = (int32_t)m;
    }
    if ((int32_t)c == Settings.best_campaign && (int32_t)m > Settings.best_mission) Settings.best_mission = (int32_t)m;
}

void campaign_SubtractLosses() {
    const uint32_t used[CAMPAIGN_STOCK_COUNT] = {MissionStats.counters[STAT_STORE1_FIRED],
                                                 MissionStats.counters[STAT_STORE2_FIRED],
                                                 MissionStats.counters[STAT_BOMBS_DROPPED]};
    for (uint32_t i = 0; i < CAMPAIGN_STOCK_COUNT; i++) {
        uint32_t& stock = Pilot.campaign.stocks[i];
        // Using 7 from a stock of 5 leaves 0; the comparison comes first because the unsigned
        // subtraction would wrap.
        stock = used[i] < stock ? stock - used[i] : 0;
    }
}

int32_t campaign_ScoreMission() {
    const uint32_t* s = MissionStats.counters;
    int64_t h = Level.player ? Level.player->hit_points : 0;
    // The sum is built in 64 bits so that large counters do not overflow a product before the
    // final cast.
    int64_t score = h + 250 * (int64_t)s[STAT_AIR_KILLS] +
                    500 * ((int64_t)s[STAT_LANDINGS] + MissionTally.counters[TALLY_BONUS_GOALS]) +
                    150 * (int64_t)s[STAT_GROUND_KILLS] + 75 * (int64_t)s[STAT_STORE1_ENEMY_HITS] +
                    100 * (int64_t)s[STAT_STORE2_ENEMY_HITS] + (int64_t)s[STAT_GUN_ENEMY_HITS];
    int32_t result = (int32_t)score;
    // 49152/65536 is three quarters: 1000 points become 750.
    if (Settings.extra_hardpoints) result = (int32_t)((int64_t)result * 49152 / 65536);
    Pilot.career.counters[STAT_SCORE] += (uint32_t)result;
    return result;
}

void campaign_AddStats() {
    for (uint32_t i : kCareerCounters) Pilot.career.counters[i] += MissionStats.counters[i];
    uint32_t now = SysTimer.tick_count.load();
    // The unsigned subtraction survives a wrap of the tick counter; the signed cast exposes a
    // negative span.
    int32_t t = (int32_t)(now - Client.mission_start_tick - Game.paused_ticks);
    if (t < 0) t = 0;  // a clock that went backwards takes no time off the career
    // Both divisions drop the remainder: 5000 ticks are 125 seconds, which add 2 minutes.
    Pilot.flight_time += (uint32_t)(t / (int32_t)kTicksPerSecond / 60);
    Game.mission_end_tick = now;
    if (Game.outcome == OUTCOME_SUCCESS || campaign_Won()) campaign_ScoreMission();
}

void campaign_EndMission() {
    if (!GameMode.single_player || GameMode.multiplayer) return;
    bool won = campaign_Won();
    // campaign_SubtractLosses works on Pilot.campaign and MissionStats, so both must hold the
    // taken result before it runs. Copying the state afterwards would bring the used stores back.
    if (won) {
        campaign_Advance();
        Pilot.campaign = Game.campaign_result;
        MissionStats = mission_stats_result;
        campaign_SubtractLosses();
    }
    // Quitting without a taken win leaves the pilot unchanged and unsaved.
    if (Game.outcome == OUTCOME_QUIT && !won) return;
    campaign_AddStats();
    newcamp_SavePilot();
}

uint32_t campaign_DestroyedFlag(uint32_t index) {
    return index < CAMPAIGN_DESTROYED_COUNT && Game.campaign_work.destroyed[index] ? 1 : 0;
}

uint32_t campaign_CvSet(uint32_t number) {
    return number < CAMPAIGN_CV_COUNT && Game.campaign_work.cv[number] ? 1 : 0;
}

uint32_t campaign_IsEntryHidden(const uint8_t* command) {
    uint8_t type = command[18];
    uint32_t set = campaign_CvSet(command[19]);
    // Type 0 is unconditional, type 1 hides the command while the variable is clear, and other
    // types hide it while the variable is set.
    if (type == 0) return 0;
    if (type == 1) return set ? 0 : 1;
    return set;
}
