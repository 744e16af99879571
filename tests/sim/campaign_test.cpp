// Mission end and campaign progression: advancing the pilot, the score,
// flight time, what won, failed and left missions keep, and the campaign
// state's file bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/catalog.h"
#include "frontend/pilot.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"

namespace {

// The code under test works on global records, so the fixture clears them before and after each
// test. Table-driven tests that change those records between cases also call Clear at the top of
// each case, so one row can't lean on what an earlier row left.
struct CampaignTest : testing::Test {
    DCB aircraft{};
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // Only the three Settings fields these tests touch are reset; the rest of Settings keeps its
    // values. The aircraft isn't reset here either, so a test that needs hit points sets them
    // again after Clear.
    void Clear() {
        Pilot = PilotRecord{};
        Game = GameRecord{};
        GameMode = GameModeFlags{};
        Settings.best_campaign = Settings.best_mission = Settings.extra_hardpoints = 0;
        CampaignIndex = CampaignIndexRecord{};
        MissionStats = MissionStatsRecord{};
        MissionTally = MissionTallyRecord{};
        mission_stats_result = MissionStatsRecord{};
        PilotSaveRequests = 0;
        // The pointer may refer to the fixture's own aircraft, which is destroyed with the
        // fixture; clearing it in TearDown keeps the global from dangling into the next test.
        Level.player = nullptr;
        Client.mission_start_tick = 0;
        SysTimer.tick_count.store(0);
    }
    // Five campaigns of 4, 5, 6, 2 and 3 missions.
    static void FiveCampaigns() {
        // Campaigns are numbered from 1, so missions[0] stays at the zero Clear gave it and
        // missions[c - 1] shifts the list into place. Call this after Clear, which wipes the
        // index.
        CampaignIndex.count = 5;
        const uint32_t missions[] = {4, 5, 6, 2, 3};
        for (uint32_t c = 1; c <= 5; c++) CampaignIndex.missions[c] = missions[c - 1];
    }
    // Call after Clear, which drops the player pointer again.
    void PlayerHitPoints(int16_t h) {
        aircraft.hit_points = h;
        Level.player = &aircraft;
    }
};

}  // namespace

// Progress is compared by campaign first and by mission only within the same campaign. From 3/6
// with six missions in campaign 3, the pilot moves to 4/1 and the best follows. From 1/4 with a
// best of 1/8 the best becomes 2/1, although 1 is less than 8. At 5/3, the very end, the position
// stays put and campaign_done is set instead of the two advance flags.
TEST_F(CampaignTest, AdvanceMovesToTheNextMissionOrCampaignAndKeepsTheBestProgress) {
    struct Case {
        const char* what;
        uint16_t stage, mission;
        int32_t best_campaign, best_mission;
        // mission_advanced is set on each step forward, also when that step opens a new campaign;
        // campaign_advanced is set only in the latter case.
        uint16_t want_stage, want_mission, mission_advanced, campaign_advanced;
        uint8_t campaign_done;
        int32_t want_best_campaign, want_best_mission;
    };
    const Case cases[] = {
        {"next mission, new best", 1, 2, 1, 2, 1, 3, 1, 0, 0, 1, 3},
        {"replay behind the best", 2, 1, 2, 5, 2, 2, 1, 0, 0, 2, 5},
        {"best campaign further on", 1, 1, 3, 2, 1, 2, 1, 0, 0, 3, 2},
        {"last mission of campaign 3 of 5", 3, 6, 3, 6, 4, 1, 1, 1, 0, 4, 1},
        {"best mission starts afresh in a new campaign", 1, 4, 1, 8, 2, 1, 1, 1, 0, 2, 1},
        {"last mission of the last campaign", 5, 3, 5, 3, 5, 3, 0, 0, 1, 5, 3},
        {"first pilot ever", 1, 1, 0, 0, 1, 2, 1, 0, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        FiveCampaigns();
        Pilot.stage = c.stage;
        Pilot.mission = c.mission;
        Settings.best_campaign = c.best_campaign;
        Settings.best_mission = c.best_mission;
        campaign_Advance();
        EXPECT_EQ(Pilot.stage, c.want_stage);
        EXPECT_EQ(Pilot.mission, c.want_mission);
        EXPECT_EQ(Pilot.mission_advanced, c.mission_advanced);
        EXPECT_EQ(Pilot.campaign_advanced, c.campaign_advanced);
        EXPECT_EQ(Pilot.campaign_done, c.campaign_done);
        EXPECT_EQ(Settings.best_campaign, c.want_best_campaign);
        EXPECT_EQ(Settings.best_mission, c.want_best_mission);
    }
}

// The first row gives the weights: 1024 hit points + 2 * 250 + 1 * 500 + 3 * 150 = 2474. With
// extra hardpoints that becomes 2474 * 3 / 4 = 1855.5, cut to 1855. Store-1 enemy hits weigh 75
// each, store-2 enemy hits 100 and gun enemy hits 1.
TEST_F(CampaignTest, ScoreWeighsEachCounterAndExtraHardpointsTakeAQuarter) {
    struct Case {
        const char* what;
        // Counters a row doesn't list stay at the zero set by Clear, so each row isolates the
        // weights it names.
        std::vector<std::pair<uint32_t, uint32_t>> stats;  // counter, value
        uint32_t bonus;
        int16_t hit_points;
        // Used as a flag: any case with 1 expects three quarters of the full score.
        int32_t extra;
        int32_t want;
    };
    const Case cases[] = {
        {"two air kills, a landing, three ground kills", {{STAT_AIR_KILLS, 2}, {STAT_LANDINGS, 1}, {STAT_GROUND_KILLS, 3}},
         0, 1024, 0, 2474},
        {"the same with extra hardpoints", {{STAT_AIR_KILLS, 2}, {STAT_LANDINGS, 1}, {STAT_GROUND_KILLS, 3}}, 0, 1024, 1,
         1855},
        {"bonus goals count like landings", {}, 2, 0, 0, 1000},
        {"store-1 hits on enemies", {{STAT_STORE1_ENEMY_HITS, 4}}, 0, 0, 0, 300},
        {"store-2 hits on enemies", {{STAT_STORE2_ENEMY_HITS, 3}}, 0, 0, 0, 300},
        {"gun hits on enemies", {{STAT_GUN_ENEMY_HITS, 7}}, 0, 0, 0, 7},
        {"shots and plain hits score nothing",
         {{STAT_STORE1_FIRED, 9}, {STAT_STORE1_HITS, 5}, {STAT_STORE2_HITS, 5}, {STAT_BOMBS_DROPPED, 4},
          {STAT_BOMB_HITS, 3}, {STAT_GUN_BURSTS, 90}, {STAT_GUN_HITS, 8}, {STAT_EJECTIONS, 1}, {STAT_AIRCRAFT_LOST, 1}},
         0, 0, 0, 0},
        {"three quarters rounds toward zero", {}, 0, 3, 1, 2},
        {"and toward zero below zero too", {}, 0, -3, 1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        for (auto [i, v] : c.stats) MissionStats.counters[i] = v;
        MissionTally.counters[TALLY_BONUS_GOALS] = c.bonus;
        PlayerHitPoints(c.hit_points);
        Settings.extra_hardpoints = c.extra;
        // A total that isn't zero shows that the mission score is added to the career score and
        // doesn't replace it.
        Pilot.career.counters[STAT_SCORE] = 100;
        EXPECT_EQ(campaign_ScoreMission(), c.want);
        // The counter is compared as signed because a mission score can be negative: the last row
        // leaves 100 - 2 = 98.
        EXPECT_EQ((int32_t)Pilot.career.counters[STAT_SCORE], 100 + c.want);
    }
}

// A minute is 2400 ticks, and the part minute left over is dropped: 5999 / 2400 gives 2. Elapsed
// time is an unsigned 32-bit difference, so 0x00001000 - 0xFFFFF000 is 0x2000, or 8192 ticks,
// which gives 3. Paused ticks must be checked against the elapsed ticks before subtracting, since
// 1000 - 5000 would wrap to a huge flight time.
TEST_F(CampaignTest, FlightTimeAddsWholeMinutesLessThePausedTicks) {
    struct Case {
        uint32_t start, now, paused, minutes;
    };
    const Case cases[] = {
        {1000, 1000 + 5999, 0, 2},       // just under 150 s
        {0, 2400, 0, 1},                 // one minute exactly
        {0, 2399, 0, 0},
        {500, 500 + 10000, 4000, 2},     // 6000 ticks flown
        {0xFFFFF000u, 0x00001000u, 0, 3},  // the tick counter wrapped: 8192 ticks
        {0, 1000, 5000, 0},              // more paused than elapsed takes nothing off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.now << " paused " << c.paused);
        Clear();
        GameMode.single_player = 1;
        // A failed single-player mission still adds flight time but isn't scored, so this test can
        // leave Level.player null.
        Game.outcome = OUTCOME_FAILURE;
        Pilot.flight_time = 30;
        Client.mission_start_tick = c.start;
        Game.paused_ticks = c.paused;
        SysTimer.tick_count.store(c.now);
        campaign_AddStats();
        EXPECT_EQ(Pilot.flight_time, 30 + c.minutes);
        // The end tick is the raw counter value, with no paused time taken off.
        EXPECT_EQ(Game.mission_end_tick, c.now);
    }
}

TEST_F(CampaignTest, CareerCountersAddAllButTheEnemyHitsAndUnusedWords) {
    // Entries are matched to counters by position, so a change in the order of the STAT_ values
    // means reordering this table. Entries missing at the end would default to false, meaning the
    // career counter is expected to stay unchanged.
    const bool added[STAT_COUNT] = {true,  true,  true,  true,  false, true,  true,  false, false, false, false,
                                    true,  true,  false, true,  true,  false, true,  true,  true,  false};
    for (uint32_t i = 0; i < STAT_COUNT; i++) {
        // Each counter gets a different value, so adding the wrong one to a career slot shows up:
        // counter 2 must go from 1000 to 1003, not merely grow.
        MissionStats.counters[i] = i + 1;
        Pilot.career.counters[i] = 1000;
    }
    GameMode.single_player = 1;
    Game.outcome = OUTCOME_FAILURE;  // not scored: the total stays as it was
    campaign_AddStats();
    for (uint32_t i = 0; i < STAT_COUNT; i++)
        EXPECT_EQ(Pilot.career.counters[i], added[i] ? 1001 + i : 1000) << "counter " << i;
}

// The subtraction has to be clamped and unsigned. With 2 held and 5 fired, a plain subtraction
// would wrap to a huge stock. 0xFFFFFFFF fired read as -1 would raise a stock of 1 to 2, and a
// stock of 0xFFFFFFFF read as -1 would be cut to 0.
TEST_F(CampaignTest, StocksAreLoweredByTheWeaponsUsedAndNeverBelowZero) {
    struct Case {
        uint32_t stocks[3], fired[3], want[3];
    };
    const Case cases[] = {
        {{10, 6, 4}, {3, 1, 4}, {7, 5, 0}},
        {{2, 0, 1}, {5, 1, 0xFFFFFFFFu}, {0, 0, 0}},  // more fired than held (a rearm on the way)
        {{0xFFFFFFFFu, 8, 8}, {0, 0, 0}, {0xFFFFFFFFu, 8, 8}},
    };
    for (const Case& c : cases) {
        Clear();
        std::memcpy(Pilot.campaign.stocks, c.stocks, sizeof c.stocks);
        MissionStats.counters[STAT_STORE1_FIRED] = c.fired[0];
        MissionStats.counters[STAT_STORE2_FIRED] = c.fired[1];
        MissionStats.counters[STAT_BOMBS_DROPPED] = c.fired[2];
        MissionStats.counters[STAT_STORE1_HITS] = 50;  // hits take nothing
        campaign_SubtractLosses();
        for (int i = 0; i < 3; i++) EXPECT_EQ(Pilot.campaign.stocks[i], c.want[i]) << "stock " << i;
    }
}

// A mission end from a prepared pilot and game, then what changed.
TEST_F(CampaignTest, MissionEndKeepsOnlyWhatTheOutcomeEarns) {
    struct Case {
        const char* what;
        // won is the mission_won flag and taken says whether campaign_TakeResult ran before the
        // end. They are set apart from the outcome because the rows show they can disagree: a quit
        // after the debrief still counts as a win, while a win flag with a failure outcome and no
        // result taken doesn't.
        uint32_t single_player, multiplayer, outcome, won, taken;
        bool advances, state_kept, stats_added, scored, saved;
    };
    const Case cases[] = {
        {"won and debriefed", 1, 0, OUTCOME_SUCCESS, 1, 1, true, true, true, true, true},
        {"won, then left through the quit prompt", 1, 0, OUTCOME_QUIT, 1, 1, true, true, true, true, true},
        {"failed", 1, 0, OUTCOME_FAILURE, 0, 0, false, false, true, false, true},
        {"success withdrawn before the debrief", 1, 0, OUTCOME_FAILURE, 1, 0, false, false, true, false, true},
        {"left through the quit prompt", 1, 0, OUTCOME_QUIT, 0, 0, false, false, false, false, false},
        {"left while still open", 1, 0, OUTCOME_OPEN, 0, 0, false, false, true, false, true},
        {"quick mission", 1, 1, OUTCOME_SUCCESS, 1, 1, false, false, false, false, false},
        {"network game", 0, 1, OUTCOME_SUCCESS, 1, 1, false, false, false, false, false},
        {"network game without the multiplayer flag", 0, 0, OUTCOME_SUCCESS, 1, 1, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        FiveCampaigns();
        GameMode.single_player = c.single_player;
        GameMode.multiplayer = c.multiplayer;
        Pilot.slot = 3;
        Pilot.stage = 2;
        Pilot.mission = 2;
        Pilot.flight_time = 10;
        Pilot.campaign.cv[4] = 1;
        Pilot.campaign.stocks[0] = 20;
        Pilot.career.counters[STAT_AIR_KILLS] = 7;
        // Copies the pilot's campaign state into the working state, so it must follow the
        // Pilot.campaign setup above and come before the mission's changes below.
        level_InitCampaignState();
        // The mission changes the working state, then the debrief may take
        // the result; later play changes the working state and statistics
        // again, which the pilot must never see.
        Game.campaign_work.cv[9] = 1;
        Game.campaign_work.destroyed[100] = 1;
        Game.campaign_work.stocks[0] = 25;  // a trigger gave five more
        MissionStats.counters[STAT_AIR_KILLS] = 2;
        MissionStats.counters[STAT_LANDINGS] = 1;
        MissionStats.counters[STAT_STORE1_FIRED] = 4;
        if (c.taken) campaign_TakeResult();
        Game.campaign_work.cv[10] = 1;
        // The kill count separates the two sources of statistics: a taken result adds 2 to the
        // pilot's 7 for 9, while an ending without one adds the live 5 for 12.
        MissionStats.counters[STAT_AIR_KILLS] = 5;
        Game.outcome = c.outcome;
        Game.mission_won = c.won;
        // Set after the result was taken, so the 800 points in the expected score are the hit
        // points at mission end.
        PlayerHitPoints(800);
        Client.mission_start_tick = 0;
        SysTimer.tick_count.store(4800);  // two minutes
        const PilotRecord before = Pilot;

        campaign_EndMission();

        // When nothing is earned the whole record must be byte for byte the same, which also
        // covers fields no check below names, and no save may be requested.
        if (!c.stats_added && !c.advances) {
            EXPECT_EQ(std::memcmp(&Pilot, &before, sizeof Pilot), 0) << "the pilot changed";
            EXPECT_EQ(PilotSaveRequests, 0u);
            continue;
        }
        EXPECT_EQ(Pilot.mission, c.advances ? 3 : 2);
        EXPECT_EQ(Pilot.mission_advanced, c.advances ? 1 : 0);
        if (c.state_kept) {
            // The result copy, not the working state as it ended.
            EXPECT_EQ(Pilot.campaign.cv[9], 1);
            EXPECT_EQ(Pilot.campaign.cv[10], 0);
            EXPECT_EQ(Pilot.campaign.cv[4], 1);
            EXPECT_EQ(Pilot.campaign.destroyed[100], 1);
            EXPECT_EQ(Pilot.campaign.stocks[0], 21u);  // 25 less the 4 fired
            EXPECT_EQ(Pilot.career.counters[STAT_AIR_KILLS], 9u);  // the kills at the debrief
        } else {
            // A mission that isn't won costs no weapons either: stocks[0] stays at 20 although 4
            // were fired.
            EXPECT_EQ(std::memcmp(&Pilot.campaign, &before.campaign, sizeof Pilot.campaign), 0);
            EXPECT_EQ(Pilot.career.counters[STAT_AIR_KILLS], 12u);
        }
        EXPECT_EQ(Pilot.flight_time, 12u);
        // 800 hit points, two air kills and one landing make 1800. Without scoring the total stays
        // at the zero from Clear.
        EXPECT_EQ(Pilot.career.counters[STAT_SCORE], c.scored ? 800u + 250 * 2 + 500 : 0u);
        EXPECT_EQ(PilotSaveRequests, c.saved ? 1u : 0u);
    }
}

TEST_F(CampaignTest, TheWorkingStateComesFromThePilotOnlyInTheCampaign) {
    Pilot.campaign.cv[1] = 1;
    Pilot.campaign.destroyed[2047] = 1;
    Pilot.campaign.stocks[2] = 6;
    for (uint32_t multiplayer : {0u, 1u}) {
        SCOPED_TRACE(multiplayer);
        GameMode.multiplayer = multiplayer;
        // Filled with a nonzero pattern so that any byte level_InitCampaignState fails to write
        // differs from the expected state, above all in the multiplayer pass, where the whole
        // state must be zero.
        std::memset(&Game.campaign_work, 0x5A, sizeof Game.campaign_work);
        Game.campaign_result_taken = 1;
        level_InitCampaignState();
        CampaignState want{};
        if (!multiplayer) want = Pilot.campaign;
        EXPECT_EQ(std::memcmp(&Game.campaign_work, &want, sizeof want), 0);
        EXPECT_EQ(Game.campaign_result_taken, 0u);  // a restart drops an earlier attempt's result
    }
}

// The neighbours are set so that an overrun would show: a read of cv[256] would land on
// destroyed[0], and one of destroyed[2048] on the first stock byte. Index 0xFFFFFFFF catches a
// signed bounds check, which would let -1 through. The readers return 0 or 1, so the 3 stored in
// cv[255] reads as 1.
TEST_F(CampaignTest, TheLoaderReadsFlagsAndVariablesOnlyInsideTheState) {
    Game.campaign_work.cv[0] = 1;
    Game.campaign_work.cv[255] = 3;
    Game.campaign_work.destroyed[0] = 1;  // right after the last variable
    Game.campaign_work.destroyed[2047] = 1;
    Game.campaign_work.stocks[0] = 0xFFFFFFFFu;  // right after the last flag
    struct Case {
        uint32_t (*read)(uint32_t);
        uint32_t index, want;
    };
    const Case cases[] = {
        {campaign_CvSet, 0, 1},          {campaign_CvSet, 1, 0},           {campaign_CvSet, 255, 1},
        {campaign_CvSet, 256, 0},        {campaign_CvSet, 0xFFFFFFFFu, 0}, {campaign_DestroyedFlag, 0, 1},
        {campaign_DestroyedFlag, 1, 0},  {campaign_DestroyedFlag, 2047, 1}, {campaign_DestroyedFlag, 2048, 0},
        {campaign_DestroyedFlag, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(c.index), c.want) << c.index;
}

TEST(CampaignState, FileBytesRoundTripLittleEndian) {
    CampaignState s{};
    for (uint32_t i = 0; i < CAMPAIGN_CV_COUNT; i++) s.cv[i] = (uint8_t)(i * 7 + 1);
    for (uint32_t i = 0; i < CAMPAIGN_DESTROYED_COUNT; i++) s.destroyed[i] = (uint8_t)(i * 13 + 5);
    s.stocks[0] = 0x11223344u;
    s.stocks[1] = 0x00000102u;
    s.stocks[2] = 0xA0B0C0D0u;
    // One byte more than the record, holding a marker that the encoder must leave alone.
    std::vector<uint8_t> bytes(CAMPAIGN_STATE_SIZE + 1, 0xEE);
    campaign_EncodeState(&s, bytes.data());
    EXPECT_EQ(bytes[CAMPAIGN_STATE_SIZE], 0xEE) << "wrote past the record";
    struct At {
        uint32_t offset;
        uint8_t value;
    };
    // The layout is 256 variable bytes, then 2048 flag bytes from offset 256, then three 4-byte
    // stocks from 2304, lowest byte first. So 0x11223344 puts 0x44 at 2304 and 0x11 at 2307, and
    // the last stock ends at 2315 with 0xA0.
    const At at[] = {
        {0, 1},          {255, (uint8_t)(255 * 7 + 1)},      {256, 5},     {2303, (uint8_t)(2047 * 13 + 5)},
        {2304, 0x44},    {2305, 0x33},                       {2307, 0x11}, {2308, 0x02},
        {2309, 0x01},    {2312, 0xD0},                       {2315, 0xA0},
    };
    for (const At& a : at) EXPECT_EQ(bytes[a.offset], a.value) << "byte " << a.offset;
    CampaignState back;
    // Prefilled so that a field the decoder skips can't match the source by chance of being zero.
    std::memset(&back, 0x77, sizeof back);
    campaign_DecodeState(bytes.data(), &back);
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}
