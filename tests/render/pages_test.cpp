// The in-flight pages: each opened and closed by its key and drawn as a
// golden frame; the player list's scrolling held to the roster; the
// debrief's keys and what they keep for the campaign; the goal lists; the
// scores page (nothing while no score has come); the pause's ticks; the
// key help's lines; the message log; the tactical map's zoom, pan and
// squares; the command menu's orders and what reaches the wingman; and the
// descriptions of waypoint commands.
#include "render/pages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "render/camera.h"
#include "render/cockpit.h"
#include "sim/campaign.h"
#include "sim/dcb.h"
#include "sim/goal.h"
#include "sim/mission.h"
#include "sim/mission_write.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "frontend/pilot.h"
#include "frontend/squadron.h"
#include "tests/render/page_fixture.h"

namespace page_test {
namespace {

// Looks a string up in the table PageFixture::SetUp put in Game.text_table. A missing entry or one
// without text gives "", so callers can join or compare the result without a null check.
const char* Text(int32_t n) {
    const StringTableEntry* e = StrTab_Entry(n, Game.text_table);
    return e && e->text ? e->text : "";
}

// Clears the whole name field before writing, so no tail of a longer old name stays behind the new
// one. snprintf cuts a long name to the field and ends it. The default squadron 0xFFFF is past the
// squadron table and shows as no squadron.
void Name(RosterEntry& e, const char* name, uint16_t squadron = 0xFFFF, uint16_t side = 0) {
    std::memset(e.name, 0, sizeof e.name);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.squadron = squadron;
    e.side = side;
}

// Twenty names. PlayerListTest takes them modulo 20 and adds a number; ResultsTest uses the first
// six as they are.
const char* const kPilots[] = {"ARCHER", "BADGER", "CONDOR",   "DAGGER", "FALCON",  "GRIZZLY", "HUNTER",
                               "JAVELIN", "KESTREL", "LANCER", "MONGOOSE", "NOMAD", "OSPREY", "PIKE",
                               "QUARRY", "RANGER", "SABRE", "TEMPEST", "VULCAN", "WARDEN"};

// ---- The player list --------------------------------------------------------------------------------

class PlayerListTest : public PageFixture {
protected:
    // A fatal ASSERT in PageFixture::SetUp returns only from that function, so the failure has to
    // be checked here before the roster is touched. Each slot gets a distinct name: slot 0 is
    // ARCHER 1, and slot 20 starts the names again as ARCHER 21.
    void SetUp() override {
        PageFixture::SetUp();
        if (HasFatalFailure()) return;
        for (uint32_t i = 0; i < GAME_ROSTER_SIZE; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "%s %u", kPilots[i % 20], i + 1);
            Name(Game.roster[i], name);
        }
    }
};

// The page shows 32 rows, so the greatest top is the player count, held to 128, less 32, and not
// below 0. For 40 players that is 8, for 33 it is 1, for 300 it is 128 - 32 = 96, and for 32 or
// fewer it is 0.
TEST_F(PlayerListTest, ScrollingStaysWithinTheRoster) {
    struct Case {
        uint32_t count, top;
        int32_t delta;
        uint32_t want;
    } cases[] = {
        {40, 0, 1, 1},   {40, 7, 1, 8},   {40, 8, 1, 8},    // row 9 is the last first row
        {40, 0, 16, 8},  {40, 8, -16, 0}, {40, 3, -1, 2},  {40, 0, -1, 0},
        {20, 0, 1, 0},   {20, 0, 16, 0},  {20, 0, -16, 0},  // all on the page: no scrolling
        {32, 0, 1, 0},   {33, 0, 1, 1},   {33, 1, 16, 1},
        {300, 96, 1, 96}, {300, 0, 16, 16}, {300, 90, 16, 96},  // the count held to the roster's 128
        {0, 0, 1, 0},    {0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " players, top " + std::to_string(c.top) + " by " +
                     std::to_string(c.delta));
        Client.roster_count = c.count;
        // A scroll by zero runs under the new count before the case's top is written, so the call
        // under test is the only one that acts on that top.
        flightpage_ScrollPlayerList(0);
        flightpage_player_list_top = c.top;
        flightpage_ScrollPlayerList(c.delta);
        EXPECT_EQ(flightpage_player_list_top, c.want);
    }
}

// Covers scrolling through the key path rather than by direct calls. With 40 players the top runs
// from 0 to 8, so Ctrl+Down from 1 stops at 8 and Ctrl+Up from 7 stops at 0. KEY_FLAG_EXTENDED is
// what tells the arrow keys from the keypad.
TEST_F(PlayerListTest, KeysScrollAndCloseAndANewMissionStartsAtTheTop) {
    Client.roster_count = 40;
    Press('P', 'p');
    ASSERT_TRUE(FlightDisplay_PageIs(PAGE_PLAYER_LIST));
    DrawPage();
    struct Step {
        uint32_t vk, flags, want;
    } steps[] = {{VK_DOWN, KEY_FLAG_EXTENDED, 1},
                 {VK_DOWN, KEY_FLAG_EXTENDED | KEY_FLAG_CTRL, 8},
                 {VK_UP, KEY_FLAG_EXTENDED, 7},
                 {VK_UP, KEY_FLAG_EXTENDED | KEY_FLAG_CTRL, 0},
                 {VK_DOWN, 0, 0}};  // the keypad's Down with Num Lock off is another key
    for (const Step& s : steps) {
        Press(s.vk, 0, s.flags);
        EXPECT_EQ(flightpage_player_list_top, s.want);
    }
    // The steps above ended with the top at 0, so two presses put it at 2, a place that is neither
    // limit and so shows whether closing and reopening the page keeps it.
    Press(VK_DOWN, 0, KEY_FLAG_EXTENDED);
    Press(VK_DOWN, 0, KEY_FLAG_EXTENDED);
    Press('P', 'p');
    EXPECT_FALSE(FlightDisplay.page);
    Press('P', 'p');
    DrawPage();
    EXPECT_EQ(flightpage_player_list_top, 2u) << "the list keeps its place through the mission";
    Press(VK_ESCAPE, 27);
    EXPECT_FALSE(FlightDisplay.page);
    // A changed start tick is how the list learns that another mission has begun. The page was
    // closed just before, so DrawPage only restores the sky; the direct call to
    // flightpage_DrawPlayerList is the draw that notices the tick and returns the top to 0.
    Client.mission_start_tick += 1000;
    DrawPage();
    flightpage_DrawPlayerList();
    EXPECT_EQ(flightpage_player_list_top, 0u);
}

// Names that fill their field without a terminating zero must be cut at the field's size, for
// squadrons and pilots alike. The odd entries sit in slots 33 to 37, which are in view once the
// list is scrolled down.
TEST_F(PlayerListTest, GoldenFrameWithSquadronsAndUnendedNames) {
    squadron_InitBuffer();
    ASSERT_NE(SquadronBuffer, nullptr);
    std::snprintf(SquadronBuffer[3].name, sizeof SquadronBuffer[3].name, "%s", "RED ARROWS");
    std::memset(SquadronBuffer[5].name, 'Q', sizeof SquadronBuffer[5].name);  // no end in its field
    Client.roster_count = 40;
    Game.roster[33].squadron = 3;
    Game.roster[34].squadron = 5;
    Game.roster[35].squadron = 900;  // no such squadron: shown without one
    std::memset(Game.roster[36].name, 'Z', sizeof Game.roster[36].name);  // no end in its field
    Game.roster[37].name[0] = 0;                                          // an empty name
    Press('P', 'p');
    // Twelve presses against a limit of 8: the last four must change nothing. With the top at 8
    // the page shows slots 8 to 39, and the special entries are among them.
    for (int i = 0; i < 12; i++) Press(VK_DOWN, 0, KEY_FLAG_EXTENDED);
    ASSERT_EQ(flightpage_player_list_top, 8u);
    DrawPage();
    Compare("players");
    // 32 rows from y 50, 11 apart, nothing below the last.
    EXPECT_GT(Changed(270, 50 + 11 * 31, 560, 50 + 11 * 31 + 9), 0);
    Press(VK_ESCAPE, 27);
    EXPECT_FALSE(FlightDisplay.page);
}

// ---- Mission over, pause, results --------------------------------------------------------------

class DebriefTest : public PageFixture {
protected:
    // Sets up a local single-player game with its campaign texts and goal lists. The three
    // statistics records are globals that PageFixture leaves alone, so they are cleared here and
    // again in TearDown to keep counts from passing between tests.
    void SetUp() override {
        PageFixture::SetUp();
        if (HasFatalFailure()) return;
        GameMode.single_player = GameMode.local_client = 1;
        Game.campaign_text = StrTab_Load("CAMP01.BIN");
        ASSERT_NE(Game.campaign_text, nullptr);
        goal_LoadAll(0);
        MissionStats = MissionStatsRecord{};
        MissionTally = MissionTallyRecord{};
        mission_stats_result = MissionStatsRecord{};
    }
    // googletest calls TearDown even when SetUp stopped at a fatal failure. The goals and
    // statistics are cleared first, and the base class then resets the game records and closes the
    // archive.
    void TearDown() override {
        for (GoalList& l : Goals.lists) l = GoalList{};
        MissionStats = MissionStatsRecord{};
        MissionTally = MissionTallyRecord{};
        mission_stats_result = MissionStatsRecord{};
        PageFixture::TearDown();
    }
};

// A result is kept only when two things hold: the outcome is a success, and the key is one that
// ends or restarts the mission. So 2 after a success keeps it and still restarts, while 3 or Enter
// after a success keeps nothing because the mission goes on.
TEST_F(DebriefTest, TheKeysEndOrRestartAndKeepTheResultOnlyOfASuccess) {
    struct Case {
        uint32_t outcome;
        uint32_t vk;
        uint8_t character;
        uint8_t mission_end;
        bool kept;
    } cases[] = {
        {OUTCOME_SUCCESS, '1', '1', MISSION_LEAVE, true},   {OUTCOME_SUCCESS, VK_ESCAPE, 27, MISSION_LEAVE, true},
        {OUTCOME_SUCCESS, '2', '2', MISSION_RESTART, true}, {OUTCOME_FAILURE, '1', '1', MISSION_LEAVE, false},
        {OUTCOME_FAILURE, '2', '2', MISSION_RESTART, false}, {OUTCOME_QUIT, VK_ESCAPE, 27, MISSION_LEAVE, false},
        {OUTCOME_SUCCESS, '3', '3', MISSION_RUNNING, false}, {OUTCOME_SUCCESS, VK_RETURN, 13, MISSION_RUNNING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("outcome " + std::to_string(c.outcome) + " key " + std::to_string(c.vk));
        Game.mission_end = MISSION_RUNNING;
        Game.outcome = c.outcome;
        Game.campaign_result = CampaignState{};
        Game.campaign_result_taken = 0;
        // The 7 here and the 3 air kills below are markers. The kept copies start at zero, so
        // finding 7 and 3 in them proves that the page copied both the campaign variables and the
        // statistics.
        Game.campaign_work.cv[5] = 7;
        mission_stats_result = MissionStatsRecord{};
        MissionStats.counters[STAT_AIR_KILLS] = 3;
        // Dropped directly, not by a key, so each case starts with no page open whatever the last
        // key did.
        FlightDisplay.page = nullptr;
        FlightDisplay_OpenPage(PAGE_MISSION_OVER);
        DrawPage();
        Press(c.vk, c.character);
        EXPECT_EQ(Game.mission_end, c.mission_end);
        EXPECT_EQ(Game.campaign_result.cv[5], c.kept ? 7 : 0);
        EXPECT_EQ(mission_stats_result.counters[STAT_AIR_KILLS], c.kept ? 3u : 0u);
        EXPECT_EQ(Game.campaign_result_taken, c.kept ? 1u : 0u);
        if (c.mission_end == MISSION_RESTART) {
            EXPECT_FALSE(FlightDisplay.page) << "the mission flies again";
        }
    }
}

// Fills the tallies with unlike numbers (4, 3, 1, 27 and 4 again) and leaves the others at zero,
// so the golden frame shows both the lines that are drawn and the ones left out. Both goals of the
// primary list are marked through goal_Mark.
TEST_F(DebriefTest, GoldenFrameOfASuccess) {
    Game.outcome = OUTCOME_SUCCESS;
    goal_Mark(GOAL_PRIMARY, 0);
    goal_Mark(GOAL_PRIMARY, 1);
    MissionTally.counters[TALLY_ENEMY_AIRCRAFT] = 4;
    MissionStats.counters[STAT_AIR_KILLS] = 3;
    MissionTally.counters[TALLY_FRIENDLY_AIRCRAFT] = 1;
    MissionStats.counters[STAT_GUN_BURSTS] = 27;
    MissionStats.counters[STAT_STORE1_FIRED] = 4;
    FlightDisplay_OpenPage(PAGE_MISSION_OVER);
    DrawPage();
    Compare("mission_over");
    // No line for a zero count: nothing where the ground tally would be.
    Press('1', '1');
    EXPECT_EQ(Game.mission_end, MISSION_LEAVE);
}

// Works through flightpage_DrawGoalList's return value, which is the y where the next list may
// start: 100 + 10 for the title + 2 x 10 for the goals + 10 for the gap = 140. An empty or null
// list returns the y it was given, so it takes no room.
TEST_F(DebriefTest, GoalListsSkipEmptyListsAndShowFinishedGoals) {
    int32_t y = flightpage_DrawGoalList(&Goals.lists[GOAL_PRIMARY], 20, 100, Named(RENDER_CYAN), Named(RENDER_WHITE),
                                        Named(RENDER_GREY));
    EXPECT_EQ(y, 100 + 10 + 10 * 2 + 10) << "a title, two goals and the gap";
    GoalList empty{};
    RestoreSky();
    EXPECT_EQ(flightpage_DrawGoalList(&empty, 20, 100, 1, 2, 3), 100);
    EXPECT_EQ(flightpage_DrawGoalList(nullptr, 20, 100, 1, 2, 3), 100);
    EXPECT_EQ(Changed(0, 0, kW, kH), 0) << "an empty list draws nothing";
    // The fail list's finished goal: its text, two blanks, a dash and text 26, in red.
    ASSERT_EQ(goal_Mark(GOAL_FAIL, 0), 1u);
    FlightDisplay.goals_shown = 1;
    RestoreSky();
    // The goals are an overlay with a flag of their own, not a page, so DrawPage would not draw
    // them here and the function is called directly.
    flightpage_DrawGoals();
    const uint8_t red = Named(RENDER_RED);
    int red_rows = 0;
    // Counts the pixel rows that hold some red between x 40 and 600. More than four such rows
    // means letters were drawn, not just a thin line.
    for (int y0 = 40; y0 < 460; y0++) red_rows += Count(red, 40, y0, 600, y0 + 1) > 0;
    EXPECT_GT(red_rows, 4) << "the failed goal is drawn in red";
    const char* goal = goal_Text(&Goals.lists[GOAL_FAIL].entries[0]);
    ASSERT_NE(goal, nullptr);
    // Builds the expected line in the form the overlay uses, goal text, two blanks, a dash and
    // text 26, and measures it in the same font. If the separator or the status text changes, this
    // width changes with it.
    const int32_t wide = Font_TextWidth((std::string(goal) + "  - " + Text(26)).c_str(), &FlightFonts[LFONT_ARIAL11]);
    int right = 0;
    // Scans the columns from left to right and overwrites the result at each hit, so it ends as
    // the last column with red in it.
    for (int x = 0; x < kW; x++)
        if (Count(red, x, 40, x + 1, 460)) right = x;
    // The line starts at x 40, so its right edge should be near 40 plus the measured width. The
    // tolerance of 3 allows for blank columns at the edge of the last letter.
    EXPECT_NEAR(right, 40 + wide, 3) << "the line runs on to the status text";
    Compare("goals");
    // In this single-player game M turns the goals off again. FlightMapTest sets multiplayer, and
    // there the same key opens the map.
    Press('M', 'm');
    EXPECT_EQ(FlightDisplay.goals_shown, 0);
}

// The pause starts at tick 1000 and ends at 1350, so 350 ticks join the 40 already counted, making
// 390. The visit to the quit prompt in between must neither lose nor double them. The yes and no
// keys are set by hand because the prompt reads them from Config.
TEST_F(DebriefTest, PauseCountsExactlyThePausedTicksAndEscapeAsksToQuit) {
    Config.yes_key = 'Y';
    Config.no_key = 'N';
    SysTimer.tick_count = 1000;
    Game.paused_ticks = 40;
    Press(VK_PAUSE);
    ASSERT_TRUE(FlightDisplay_PageIs(PAGE_PAUSE));
    DrawPage();
    Compare("pause");
    SysTimer.tick_count = 1350;
    Press(VK_ESCAPE, 27);
    EXPECT_TRUE(FlightDisplay_PageIs(PAGE_QUIT_PROMPT));
    // The prompt remembers the page it covered; that is how N finds its way back to the pause
    // instead of to the flight.
    EXPECT_EQ(FlightDisplay.previous_page, FlightDisplay_Page(PAGE_PAUSE));
    Press('N', 'n');
    ASSERT_TRUE(FlightDisplay_PageIs(PAGE_PAUSE));
    Press('X', 'x');
    EXPECT_TRUE(FlightDisplay_PageIs(PAGE_PAUSE)) << "other keys leave it paused";
    Press(VK_PAUSE);
    EXPECT_FALSE(FlightDisplay.page);
    EXPECT_EQ(Game.paused_ticks, 40u + 350u);
    EXPECT_EQ(FlightDisplay.music_paused, 0);
    // PageFixture does not reset the timer, so the tick count is put back here for later tests.
    SysTimer.tick_count = 0;
}

class ResultsTest : public PageFixture {
protected:
    // The squadron buffer has to be made after PageFixture::SetUp, which sets up the arenas anew
    // and clears the pointer. Only slot 1, BADGER, gets a squadron, so score lines of both forms
    // turn up.
    void SetUp() override {
        PageFixture::SetUp();
        if (HasFatalFailure()) return;
        GameMode.multiplayer = 1;
        squadron_InitBuffer();
        std::snprintf(SquadronBuffer[2].name, sizeof SquadronBuffer[2].name, "%s", "NIGHT OWLS");
        Client.roster_count = 6;
        for (uint32_t i = 0; i < 6; i++) Name(Game.roster[i], kPilots[i], i == 1 ? 2 : 0xFFFF);
    }
    // Sets the count to n but fills the whole score table, so n can claim fewer scores than are
    // there, or more than the table holds. Slot i scores 50 - 7i: 50, 43, 36 and so on, best
    // first.
    void Score(uint32_t n) {
        Client.score_count = n;
        for (uint32_t i = 0; i < EV_SCORES_MAX; i++) Client.scores[i] = ClientScore{(uint16_t)i, (int16_t)(50 - 7 * i)};
    }
    // Rows of the panel with text: any pixel other than the bare panel's.
    std::vector<bool> TextRows() {
        // The page is already in the frame, so it is copied aside, the sky and the bare panel are
        // drawn in its place, and the two are compared. The panel's rectangle must match the one
        // the scores page draws, or its edges would count as text.
        const std::vector<uint8_t> drawn = frame;
        RestoreSky();
        blit_SetDest(frame.data(), kW);
        blit_DrawPanel(100, 180, 440, 200, 5);
        const std::vector<uint8_t> bare = frame;
        // Puts the page back, so that a Compare after this call still sees the scores and not the
        // bare panel.
        frame = drawn;
        std::vector<bool> rows(kH, false);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) rows[y] = rows[y] || frame[y * kW + x] != bare[y * kW + x];
        return rows;
    }
    // Tests the rows from y0 up to but not including y1, so neighbouring ranges such as 212 to 225
    // and 225 to 237 share no row.
    static bool Any(const std::vector<bool>& rows, int y0, int y1) {
        for (int y = y0; y < y1; y++)
            if (rows[y]) return true;
        return false;
    }
};

// The best score stands alone near y 188, and the rest follow from y 212 after a gap. With a count
// of zero the page must draw no text even though the score table itself may hold something.
TEST_F(ResultsTest, TheScoresShowTheBestAGapThenTheRestAndNothingWithoutScores) {
    FlightDisplay_OpenPage(PAGE_SCORES);
    Score(0);
    DrawPage();
    EXPECT_FALSE(Any(TextRows(), 0, kH)) << "no score has come: the panel alone";
    Score(3);
    DrawPage();
    std::vector<bool> rows = TextRows();
    EXPECT_TRUE(Any(rows, 188, 201));
    EXPECT_FALSE(Any(rows, 203, 212)) << "the gap after the best";
    EXPECT_TRUE(Any(rows, 212, 225));
    EXPECT_TRUE(Any(rows, 225, 237));
    EXPECT_FALSE(Any(rows, 238, kH));
    Compare("scores");
    // Counts and slots from the network are held to their tables.
    Score(200);
    // Slot 60000 lies far beyond the 128 roster entries. The page still has to draw, with the
    // other scores on their usual rows.
    Client.scores[2].slot = 60000;
    DrawPage();
    rows = TextRows();
    // The second score starts at y 212 and the lines are 12 apart, so the eighth starts at 212 + 6
    // x 12 = 284. A count of 200 must add nothing below it.
    EXPECT_TRUE(Any(rows, 284, 298)) << "the eighth score";
    EXPECT_FALSE(Any(rows, 299, kH));
    Press(VK_ESCAPE, 27);
    EXPECT_TRUE(FlightDisplay_PageIs(PAGE_QUIT_PROMPT));
}

// The squadron appears in brackets only when its number lies inside the squadron table. 0xFFFF and
// SQUADRON_RECORDS, the first number past the end, both leave it out, and a null roster entry
// gives a line with an empty name.
TEST_F(ResultsTest, ScoreLinesNameTheSquadronWhenThereIsOne) {
    char line[256];
    flightpage_FormatScore(&Game.roster[1], 12, line, sizeof line);
    // Adjacent literals join, so the expected line ends in ~012: the code ~0 followed by the score
    // 12.
    EXPECT_STREQ(line, "~5BADGER ~0[~4NIGHT OWLS~0] ~1- ~0" "12");
    flightpage_FormatScore(&Game.roster[0], -3, line, sizeof line);
    EXPECT_STREQ(line, "~5ARCHER ~1- ~0-3");
    Game.roster[0].squadron = SQUADRON_RECORDS;  // past the table
    flightpage_FormatScore(&Game.roster[0], 1, line, sizeof line);
    EXPECT_STREQ(line, "~5ARCHER ~1- ~01");
    flightpage_FormatScore(nullptr, 1, line, sizeof line);
    EXPECT_STREQ(line, "~5 ~1- ~01");
}

// Client.squadron is compared with the winning team, so the same page is green when both are 1 and
// red when the winner is 0. The winner is changed while the page is open, which also shows that it
// is read at each draw.
TEST_F(ResultsTest, TeamResultAndRosterOfACaptureTheFlagGame) {
    Client.game_kind = 2;
    Client.squadron = 1;
    Client.winning_team = 1;
    for (uint32_t i = 0; i < 6; i++) Name(Game.roster[i], kPilots[i], i % 2 ? 1 : 0, (uint16_t)(i % 3));
    FlightDisplay_OpenPage(PAGE_TEAM_RESULT);
    DrawPage();
    EXPECT_GT(Count(Named(RENDER_LIGHT_GREEN), 100, 280, 540, 400), 0) << "our team won: green";
    EXPECT_EQ(Count(Named(RENDER_RED), 100, 280, 540, 400), 0);
    Compare("team_result");
    Client.winning_team = 0;
    DrawPage();
    EXPECT_GT(Count(Named(RENDER_RED), 100, 280, 540, 400), 0) << "the other team won: red";
    Press(VK_ESCAPE, 27);
    EXPECT_TRUE(FlightDisplay_PageIs(PAGE_QUIT_PROMPT));

    // Replacing the whole record closes the quit prompt without answering it. That also clears
    // view_keys_enabled, which therefore has to be set again as PageFixture::SetUp does.
    FlightDisplay = FlightDisplayRecord{};
    FlightDisplay.view_keys_enabled = 1;
    // With no page open, Q switches the roster overlay on. With the roster open as a page, as
    // below, the same key closes that page.
    Press('Q', 'q');
    EXPECT_EQ(FlightOverlay.roster_shown, 1u);
    FlightDisplay_OpenPage(PAGE_ROSTER);
    DrawPage();
    Compare("roster");
    Press('Q', 'q');
    EXPECT_FALSE(FlightDisplay.page);
}

// Digit 1 must leave the loadout at 4, 0, 0 with side 0 and kind 1; digit 2 must give 2, 0, 2 with
// side 1 and kind 3. The 3 pressed before each of them must leave the page open.
TEST_F(ResultsTest, TheRespawnChoiceSetsTheLoadoutAndClosesOnlyOnItsDigits) {
    Client.game_kind = 2;
    Client.squadron = 0;
    Game.ctf_option = 1;
    for (uint32_t i = 0; i < 6; i++) Name(Game.roster[i], kPilots[i], (uint16_t)(i % 2), (uint16_t)(i % 3 == 2 ? 1 : 0));
    // Pilot is a global that PageFixture neither saves nor resets, so this test keeps its own copy
    // and puts it back at the end.
    PilotRecord saved = Pilot;
    struct Case {
        uint8_t key;
        uint32_t loadout[3];
        uint32_t side, kind;
    } cases[] = {{'1', {4, 0, 0}, 0, 1}, {'2', {2, 0, 2}, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, (char)c.key));
        // Starts each case from the same loadout. The 6 in the third place is in neither expected
        // result, so a choice that failed to write that place would show.
        Pilot.loadout[0] = 4, Pilot.loadout[1] = 0, Pilot.loadout[2] = 6;
        FlightDisplay.page = nullptr;
        FlightDisplay_OpenPage(PAGE_RESPAWN_CHOICE);
        DrawPage();
        if (c.key == '1') Compare("respawn");
        Press('3', '3');
        ASSERT_TRUE(FlightDisplay_PageIs(PAGE_RESPAWN_CHOICE));
        Press(c.key, c.key);
        EXPECT_FALSE(FlightDisplay.page);
        for (int i = 0; i < 3; i++) EXPECT_EQ(Pilot.loadout[i], c.loadout[i]) << i;
        EXPECT_EQ(Client.chosen_side, c.side);
        EXPECT_EQ(Client.loadout_kind, c.kind);
    }
    Pilot = saved;
}

// ---- Key help and the message log -----------------------------------------------------------------

TEST(KeyHelpLine, SplitsAtTheFirstDashUpToTheLineEndOrComment) {
    // The first dash divides the line and later ones belong to the right part, so A-B-C gives A
    // and B-C. A semicolon or a line end stops the text, and a line without a dash goes wholly to
    // the left. No fixture is needed, as the function works on plain strings.
    struct Case {
        const char* line;
        const char* left;
        const char* right;
    } cases[] = {
        {"G-landing gear", "G", "landing gear"},
        {"F1 to F8-views;the outside ones too", "F1 to F8", "views"},
        {"A-B-C", "A", "B-C"},
        {"no dash here", "no dash here", ""},
        {"-lead", "", "lead"},
        {"X-\r\nrest", "X", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char left[64], right[64];
        flightpage_SplitKeyLine(c.line, left, sizeof left, right, sizeof right);
        EXPECT_STREQ(left, c.left) << c.line;
        EXPECT_STREQ(right, c.right) << c.line;
    }
    // A line longer than the parts is cut to them.
    std::string long_line = std::string(300, 'k') + "-" + std::string(300, 'v');
    // The sizes include the ending zero, so 16 and 8 bytes leave 15 and 7 characters. The dash is
    // found in the full line, beyond the point where the left part is cut, so the right part still
    // begins with its first v.
    char left[16], right[8];
    flightpage_SplitKeyLine(long_line.c_str(), left, sizeof left, right, sizeof right);
    EXPECT_EQ(std::string(left), std::string(15, 'k'));
    EXPECT_EQ(std::string(right), std::string(7, 'v'));
}

class KeyHelpTest : public PageFixture {};

// Draws the game's own key help first, then a table made on the spot that is ten lines too long.
// The help is an overlay, so it is drawn by a direct call and not through DrawPage.
TEST_F(KeyHelpTest, TheSlashShowsAtMostFortyLines) {
    Press(0xBF, '/');
    ASSERT_EQ(FlightDisplay.key_help_shown, 1);
    RestoreSky();
    flightpage_DrawKeyHelp();
    Compare("keyhelp");
    Press(0xBF, '/');
    EXPECT_EQ(FlightDisplay.key_help_shown, 0);

    // A table of 50 lines beside the archive: the first 40 are shown.
    std::string source;
    for (int i = 0; i < 50; i++) source += std::to_string(i) + " = KEY " + std::to_string(i) + "-ACTION\n";
    folder.write("keys.txt", source);
    const std::string tool = std::string(GYRFIN_TOOLS_DIR) + "/strtab";
    // The strtab tool must be built and must succeed before the table exists. LoadPalette left the
    // disk-first setting on, so the new KEYMENU.BIN is read ahead of the one in the archive.
    ASSERT_EQ(std::system((tool + " " + folder.dir + "/keys.txt " + folder.dir + "/KEYMENU.BIN").c_str()), 0);
    // Drops the lines loaded for the first drawing; otherwise the next one would show those again
    // instead of reading the new table.
    flightpage_ForgetKeyHelp();
    RestoreSky();
    flightpage_DrawKeyHelp();
    // Lines start at y 20 and are 11 apart, so the fortieth, index 39, begins at 20 + 39 x 11 =
    // 449.
    EXPECT_GT(Changed(140, 20 + 39 * 11, 500, 20 + 39 * 11 + 10), 0) << "the fortieth line";
    EXPECT_EQ(Changed(0, 468, kW, kH), 0) << "nothing past it";
}

class MessageLogTest : public PageFixture {};

TEST_F(MessageLogTest, ShowsTheLast32InOrderAndEmptyLinesKeepTheirPlace) {
    for (int i = 1; i <= 33; i++) Hud_AddMessage(("RADIO CALL " + std::to_string(i)).c_str());
    ASSERT_EQ(HudRepeater.count, 32u);
    EXPECT_STREQ(HudRepeater.lines[0], "~5RADIO CALL 2");
    EXPECT_STREQ(HudRepeater.lines[31], "~5RADIO CALL 33");
    Press('Y', 'y');
    ASSERT_EQ(FlightOverlay.log_shown, 1u);
    RestoreSky();
    hudrep_Draw();
    Compare("log");
    Press('Y', 'y');
    EXPECT_EQ(FlightOverlay.log_shown, 0u);

    // An empty line keeps its 10 units: the third line is still at 54 + 20.
    hudrep_Clear();
    hudrep_AddLine("~5FIRST");
    hudrep_AddLine("");
    hudrep_AddLine("~5THIRD");
    RestoreSky();
    hudrep_Draw();
    // Keeps the finished log, then draws the same panel and heading without any messages. What
    // still differs between the two frames is message text alone.
    std::vector<uint8_t> panel = frame;
    RestoreSky();
    blit_SetDest(frame.data(), kW);
    blit_DrawPanel(2, 20, 636, 400, 5);
    flightpage_DrawCentredText(24, Named(RENDER_WHITE), 232, &FlightFonts[LFONT_KEY11]);
    auto text_in = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < kW; x++) n += panel[y * kW + x] != frame[y * kW + x];
        return n;
    };
    EXPECT_GT(text_in(54, 64), 0);
    EXPECT_EQ(text_in(64, 74), 0);
    EXPECT_GT(text_in(74, 84), 0);
    EXPECT_EQ(text_in(84, 420), 0);
}

// Here the log is opened as a page, while the test above shows it as an overlay through log_shown.
// Keys other than these three must leave it open.
TEST_F(MessageLogTest, ThePageClosesOnEnterEscapeOrYOnly) {
    struct Case {
        uint32_t vk;
        uint8_t character;
        bool closes;
    } cases[] = {{VK_RETURN, 13, true}, {VK_ESCAPE, 27, true}, {'Y', 'y', true}, {'Q', 'q', false}, {VK_SPACE, ' ', false}};
    for (const Case& c : cases) {
        // The Q and Space cases leave the page open, so it is dropped by hand before the next case
        // opens it.
        FlightDisplay.page = nullptr;
        FlightDisplay_OpenPage(PAGE_MESSAGE_LOG);
        Press(c.vk, c.character);
        EXPECT_EQ(FlightDisplay.page == nullptr, c.closes) << c.vk;
    }
}

// ---- The tactical map -------------------------------------------------------------------------------

class FlightMapTest : public PageFixture {
protected:
    // The pool and the aircraft are members of the fixture and not arena blocks. Level.player
    // points at the aircraft only until PageFixture::TearDown clears Level.
    DcbPool pool{};
    DcbPlayer air{};
    // Multiplayer makes M open the map here. One map square is 1 << 27 units, so x is 5.75
    // squares, column F, and z is -12.5 squares, row 12: row numbers grow as z falls. The start
    // tick 77 gives the last zoom test a value to change.
    void SetUp() override {
        PageFixture::SetUp();
        if (HasFatalFailure()) return;
        GameMode.multiplayer = 1;
        pool.record_size = sizeof(DcbPlayer);
        air.pool = &pool;
        air.position[0] = (5 << 27) + (3 << 25);  // a quarter and a half into column F
        air.position[1] = 2000 << 16;
        air.position[2] = -((12 << 27) + (1 << 26));  // half into row 12
        Level.player = &air;
        Client.mission_start_tick = 77;
        flightmap_initialised = 0;
    }
    // Each call handles one tick of the keys held down. The map reads them from the Keyboard
    // state, so the tests set key_down and ext_key_down instead of sending key events.
    void Tick(uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; i++) flightmap_HandleKey();
    }
};

// Both coordinates are divided by 1 << 27 and held to 32 values. A 32-bit coordinate spans exactly
// 32 such squares, so the names wrap where the numbers do: x = -1 falls in square -1, which is 31,
// or FF, and INT32_MIN falls in -16, which is 16, or Q.
TEST(FlightMapNames, ColumnsRunAToZThenDoubledAndWrapAt32) {
    struct Case {
        uint32_t index;
        const char* name;
    } cases[] = {{0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "BB"}, {31, "FF"}, {32, "A"}, {63, "FF"}};
    for (const Case& c : cases) {
        char name[8];
        flightmap_ColumnName(c.index, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.index;
    }
    struct Square {
        int32_t x, z;
        const char* name;
    } squares[] = {{0, 0, "A,0"},
                   {(1 << 27) - 1, -1, "A,0"},
                   {1 << 27, -(1 << 27), "B,1"},
                   {26 << 27, -(31 << 27), "AA,31"},
                   {-1, 1, "FF,31"},  // west and south of the origin wrap round
                   {INT32_MIN, INT32_MIN, "Q,16"}};
    for (const Square& s : squares) {
        const int32_t p[3] = {s.x, 0, s.z};
        char name[16];
        flightmap_SquareName(p, name, sizeof name);
        EXPECT_STREQ(name, s.name) << s.x << "," << s.z;
    }
}

// The map is centred on the aircraft and begins 17 squares to the left and above. With 32-pixel
// cells, 0.75 of a square is 24 pixels and 0.5 is 16, so the origin is 320 - 24 - 544 = -248
// across and 240 - 16 - 544 = -320 down, both outside the frame.
TEST_F(FlightMapTest, OpensAtZoomTwoAboutTheAircraftWithItsSquare) {
    Press('M', 'm');
    ASSERT_TRUE(FlightDisplay_PageIs(PAGE_FLIGHT_MAP));
    ASSERT_EQ(FlightOverlay.map_mode, 1u);
    const int32_t before[3] = {air.position[0], air.position[1], air.position[2]};
    flightmap_Draw();
    EXPECT_EQ(FlightMap.zoom, FLIGHTMAP_ZOOM_START);
    EXPECT_EQ(FlightMap.cell, 32) << "one square is 32 pixels at 640 x 480 and zoom 2.0";
    // The aircraft a quarter and a half into its column and half into its row.
    EXPECT_EQ(FlightMap.origin_x, 320 - 24 - 17 * 32);
    EXPECT_EQ(FlightMap.origin_y, 240 - 16 - 17 * 32);
    EXPECT_EQ(FlightMap.first_column, 5 - 17);
    EXPECT_EQ(FlightMap.first_row, 12 - 17);
    EXPECT_EQ(std::memcmp(before, air.position, sizeof before), 0) << "the aircraft stays where it flies";
    EXPECT_EQ(CockpitState.map_centre[0], air.position[0]);
    EXPECT_EQ(CockpitState.map_centre[2], air.position[2]);
    Compare("map");
    Press('M', 'm');
    EXPECT_FALSE(FlightDisplay.page);
    EXPECT_EQ(FlightOverlay.map_mode, 0u);
}

// A held key moves the zoom by 0x200 a tick and the pan by 1 << 23, a sixteenth of a square; Ctrl
// makes either step eight times as large. The long runs of ticks overshoot on purpose to reach
// both ends of the zoom range.
TEST_F(FlightMapTest, ZoomIsHeldToItsRangeAndPanningRecentresOnC) {
    // The first draw of a mission sets the starting zoom, so it has to come before any tick whose
    // result is measured from that value.
    flightmap_Draw();
    Keyboard.key_down['S'] = 1;
    Keyboard.key_down[VK_CONTROL] = 1;
    Tick(1);
    EXPECT_EQ(FlightMap.zoom, FLIGHTMAP_ZOOM_START + 0x1000) << "Ctrl: eight steps a tick";
    Tick(1000);
    EXPECT_EQ(FlightMap.zoom, FLIGHTMAP_ZOOM_MAX);
    Keyboard.key_down['S'] = 0;
    Keyboard.key_down[VK_CONTROL] = 0;
    Keyboard.key_down['X'] = 1;
    Tick(1);
    EXPECT_EQ(FlightMap.zoom, FLIGHTMAP_ZOOM_MAX - 0x200);
    Tick(10000);
    EXPECT_EQ(FlightMap.zoom, FLIGHTMAP_ZOOM_MIN);
    Keyboard.key_down['X'] = 0;

    // Pan: the extended arrows only, eight times with Ctrl.
    Keyboard.key_down[VK_LEFT] = 1;  // the keypad's arrow: not the map's
    Tick(3);
    EXPECT_EQ(FlightMap.pan_x, 0);
    Keyboard.key_down[VK_LEFT] = 0;
    Keyboard.ext_key_down[VK_RIGHT] = 1;
    Keyboard.ext_key_down[VK_UP] = 1;
    Tick(2);
    EXPECT_EQ(FlightMap.pan_x, 2 << 23);
    EXPECT_EQ(FlightMap.pan_z, 2 << 23);
    Keyboard.key_down[VK_CONTROL] = 1;
    Keyboard.ext_key_down[VK_UP] = 0;
    Keyboard.ext_key_down[VK_DOWN] = 1;
    Tick(1);
    // Two plain ticks gave 2 steps each way. One tick with Ctrl then adds 8 to the east, making
    // 10, and takes 8 from the north, making -6.
    EXPECT_EQ(FlightMap.pan_x, 10 << 23);
    EXPECT_EQ(FlightMap.pan_z, -(6 << 23));
    Keyboard = KeyboardState{};
    FlightMap.zoom = FLIGHTMAP_ZOOM_START;
    flightmap_Draw();
    // Three quarters into column F and ten sixteenths further east: G.
    EXPECT_EQ(FlightMap.first_column, 6 - 17);
    EXPECT_EQ(FlightMap.origin_x, 320 - 12 - 17 * 32);
    EXPECT_EQ(FlightMap.first_row, 12 - 17) << "half into row 12 and six sixteenths further south";
    // Closing and opening keep zoom and pan; C recentres; the label is the aircraft's own square.
    FlightDisplay_OpenPage(PAGE_FLIGHT_MAP);
    Press('C', 'c');
    EXPECT_EQ(FlightMap.pan_x, 0);
    EXPECT_EQ(FlightMap.pan_z, 0);
    char square[16];
    flightmap_SquareName(air.position, square, sizeof square);
    EXPECT_STREQ(square, "F,12");
    // A new mission starts the map afresh.
    FlightMap.zoom = 0x40000;
    // SetUp used 77, so any other value marks another mission, and the next draw throws away the
    // zoom set just above.
    Client.mission_start_tick = 900;
    flightmap_Draw();
    EXPECT_EQ(FlightMap.zoom, FLIGHTMAP_ZOOM_START);
}

// ---- The command menu ------------------------------------------------------------------------------

std::vector<uint32_t> g_orders;
// Takes the place of the call that sends an order to the wingman and notes the order instead. The
// list outlives a single test, so CommandMenuTest::SetUp empties it.
void RecordOrder(uint32_t order) { g_orders.push_back(order); }

class CommandMenuTest : public PageFixture {
protected:
    DcbPoolSet set{};
    DcbPool player_pool{}, ai_pool{}, other_pool{};
    DcbPlayer air{};
    DcbAi wingman{}, enemy{}, at_wingman{}, at_leader{}, at_target{};
    DCB target{};
    PlayerSystemCalls saved_calls{};

    // Builds a small world: the player on side 2, a wingman, a target and four other aircraft on
    // side 4, three of which aim at the wingman, the player and the target. The flags of the
    // wingman and of the target, and the player's links to both, are left for each test to set.
    void SetUp() override {
        PageFixture::SetUp();
        if (HasFatalFailure()) return;
        GameMode.single_player = GameMode.local_client = GameMode.server = 1;
        saved_calls = PlayerCalls;
        PlayerCalls.send_wingman_order = RecordOrder;
        g_orders.clear();
        player_pool.record_size = sizeof(DcbPlayer);
        ai_pool.record_size = sizeof(DcbAi);
        other_pool.record_size = sizeof(DcbAi);
        for (DcbPool* p : {&player_pool, &ai_pool, &other_pool}) p->set = &set;
        air.pool = &player_pool;
        air.side_flags = 2;
        air.state_flags = 1;
        wingman.pool = &ai_pool;
        wingman.target_mask = 4;
        target.pool = &other_pool;
        // Everyone within a few units: nothing lies between them.
        for (DCB* o : std::initializer_list<DCB*>{&air, &wingman, &enemy, &at_wingman, &at_leader, &at_target, &target})
            o->position[1] = 3000 << 16;
        for (DcbAi* o : {&enemy, &at_wingman, &at_leader, &at_target}) {
            o->pool = &other_pool;
            o->state_flags = 1;
            o->side_flags = 4;
        }
        at_wingman.target = &wingman;
        at_leader.target = &air;
        at_target.target = &target;
        Server.player_object = &air;
        Level.player = &air;
    }
    // The server's pointer is cleared because the aircraft it names is a member of this fixture
    // and goes with it.
    void TearDown() override {
        PlayerCalls = saved_calls;
        Server.player_object = nullptr;
        PageFixture::TearDown();
    }
    // The world of a case: the sky full of others, or empty.
    void World(bool others) {
        // Links the four others through target_next into the list that all three pools share
        // through set, and ends it with null. For an empty sky the list head is simply null.
        DCB* chain[] = {&enemy, &at_wingman, &at_leader, &at_target};
        set.targets = nullptr;
        if (!others) return;
        set.targets = chain[0];
        for (int i = 0; i < 3; i++) chain[i]->target_next = chain[i + 1];
        chain[3]->target_next = nullptr;
    }
    // Asks cmdmenu_OrderAvailable about each order number in turn, without going through the page
    // or its keys.
    std::set<uint32_t> Bright() const {
        std::set<uint32_t> out;
        for (uint32_t n = 0; n < CMDMENU_ORDERS; n++)
            if (cmdmenu_OrderAvailable(n, &air)) out.insert(n);
        return out;
    }
};

// Orders 3 and 7 depend on the target, 3 on an enemy and 7 on a friend, and need a wingman that is
// not on the ground. The rest need it airborne. Order 0 is dark while it follows, 9 while it flies
// its route, and an empty sky leaves a follower with a friendly target only 7 and 9.
TEST_F(CommandMenuTest, EachOrderIsOfferedWhenItsTestHolds) {
    enum Target { NONE, ENEMY, FRIEND };
    struct Case {
        const char* what;
        bool has_wingman;
        uint8_t flags;  // the wingman's: 1 airborne, 2 on the ground
        uint8_t state;  // its AI state
        Target target;
        bool others;
        std::set<uint32_t> bright;
    } cases[] = {
        {"following, an enemy targeted", true, 1, 4, ENEMY, true, {1, 2, 3, 4, 5, 8, 9}},
        {"following, a friend targeted", true, 1, 4, FRIEND, true, {1, 2, 4, 5, 6, 7, 8, 9}},
        {"following, no target", true, 1, 4, NONE, true, {1, 2, 4, 5, 8, 9}},
        {"on its route, an enemy targeted", true, 1, 2, ENEMY, true, {0, 1, 2, 3, 4, 5, 8}},
        {"attacking, no target", true, 1, 5, NONE, true, {0, 1, 8, 9}},
        {"following in an empty sky, a friend targeted", true, 1, 4, FRIEND, false, {7, 9}},
        {"on the ground, an enemy targeted", true, 2, 4, ENEMY, true, {}},
        {"on the ground, a friend targeted", true, 2, 2, FRIEND, true, {}},
        {"on the ground, no target", true, 2, 4, NONE, true, {}},
        {"neither airborne nor grounded, an enemy targeted", true, 0, 4, ENEMY, true, {3}},
        {"neither airborne nor grounded, a friend targeted", true, 0, 4, FRIEND, true, {7}},
        {"no wingman, an enemy targeted", false, 1, 4, ENEMY, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        air.wingman = c.has_wingman ? &wingman : nullptr;
        wingman.state_flags = c.flags;
        wingman.ai_state = c.state;
        // Side 4 is that of the other aircraft and counts as the enemy. Side 8 counts as a friend,
        // although the player's own side is 2.
        target.side_flags = c.target == ENEMY ? 4 : 8;
        air.target = c.target == NONE ? nullptr : &target;
        World(c.others);
        EXPECT_EQ(Bright(), c.bright);
    }
}

// The wingman follows and an enemy is targeted, so 3 is on offer and 0 is not. A dark digit must
// neither send an order nor close the menu.
TEST_F(CommandMenuTest, ABrightDigitSendsOneOrderAndClosesTheMenu) {
    air.wingman = &wingman;
    wingman.state_flags = 1;
    wingman.ai_state = 4;
    target.side_flags = 4;
    air.target = &target;
    World(true);
    Press('W', 'w');
    ASSERT_TRUE(FlightDisplay_PageIs(PAGE_COMMAND_MENU));
    DrawPage();
    Compare("cmdmenu");
    Press('0', '0');  // dark while it follows
    EXPECT_TRUE(g_orders.empty());
    EXPECT_TRUE(FlightDisplay_PageIs(PAGE_COMMAND_MENU));
    Press('3', '3');
    EXPECT_EQ(g_orders, std::vector<uint32_t>{3});
    EXPECT_FALSE(FlightDisplay.page);
    struct Close {
        uint32_t vk;
        uint8_t character;
    } closes[] = {{'W', 'w'}, {VK_ESCAPE, 27}, {VK_SCROLL, 0}};
    for (const Close& k : closes) {
        Press('W', 'w');
        ASSERT_TRUE(FlightDisplay_PageIs(PAGE_COMMAND_MENU));
        Press(k.vk, k.character);
        EXPECT_FALSE(FlightDisplay.page) << k.vk;
    }
    // The one order is still the 3 from above; reopening and closing the menu three times must not
    // add to it.
    EXPECT_EQ(g_orders.size(), 1u) << "closing sends nothing";
}

TEST_F(CommandMenuTest, WithoutAWingmanOrOutsideALocalSinglePlayerGameDigitsDoNothing) {
    air.wingman = nullptr;
    Press('W', 'w');
    DrawPage();
    EXPECT_GT(Count(Named(RENDER_RED), 20, 60, 400, 80), 0) << "the no-wingman line";
    Compare("cmdmenu_alone");
    // Below that line the bare panel: no orders listed.
    std::vector<uint8_t> menu = frame;
    RestoreSky();
    // Draws the bare panel at the menu's place, its width taken from cmdmenu_Width, and compares
    // from y 80, under the red line, to y 210, the panel's lower edge at 30 + 180.
    blit_SetDest(frame.data(), kW);
    blit_DrawPanel(20, 30, cmdmenu_Width(), 180, 5);
    int differ = 0;
    for (int y = 80; y < 210; y++)
        for (int x = 0; x < kW; x++) differ += menu[y * kW + x] != frame[y * kW + x];
    EXPECT_EQ(differ, 0);
    for (char d = '0'; d <= '9'; d++) Press((uint32_t)d, (uint8_t)d);
    EXPECT_TRUE(g_orders.empty());
    EXPECT_TRUE(FlightDisplay_PageIs(PAGE_COMMAND_MENU));
    Press(VK_ESCAPE, 27);
    // The menu reads the server's aircraft only when the server runs here.
    air.wingman = &wingman;
    wingman.state_flags = 1;
    wingman.ai_state = 2;
    // The player now has a wingman in AI state 2, for which the table in
    // EachOrderIsOfferedWhenItsTestHolds offers order 0. With no server running here, the digits
    // must still send nothing.
    GameMode.server = 0;
    FlightDisplay_OpenPage(PAGE_COMMAND_MENU);
    Press('9', '9');
    Press('0', '0');
    EXPECT_TRUE(g_orders.empty());
}

// ---- Descriptions of waypoint commands ------------------------------------------------------------

class DescribeTest : public PageFixture {
protected:
    // Mission.mission points straight into these bytes, so they must live as long as the test, and
    // TearDown has to clear the pointer before they go.
    std::vector<uint8_t> file;
    void SetUp() override {
        PageFixture::SetUp();
        if (HasFatalFailure()) return;
        MissionImage m;
        Mission_SetHeader(&m, 0, 0, 0, 1);
        m.shapes = {"fgt_a.pak"};
        // The order of these three calls gives the placement numbers 0, 1 and 2 used by the kind 6
        // cases. The 3 and the 2 in the first two calls are the group numbers asked for by
        // Command(7, 3) and Command(8, 2).
        m.placements.push_back(Mission_Placement(PLACE_KIND_ENEMY, 1, PLACE_CLASS_AIRCRAFT, 0, 3, 0, 0, 0, 0));
        m.placements.push_back(Mission_Placement(PLACE_KIND_ENEMY, 1, PLACE_CLASS_STATIC_AI, 0, 2, 0, -1, 0, 0));
        m.placements.push_back(Mission_Placement(PLACE_KIND_ENEMY, 0, PLACE_CLASS_BASE, 0, 1, 0, -1, 0, 0));
        file = Mission_Write(m);
        Mission.mission = file.data();
        MissionFault fault;
        // Besides checking the image, this fills Mission.layout, which describes the bytes that
        // Mission.mission points to. The pointer and the layout belong together and are cleared
        // together.
        ASSERT_EQ(Level_CheckMission(file.data(), (uint32_t)file.size(), &Mission.layout, &fault), 1) << fault.text;
        Game.campaign_work = CampaignState{};
    }
    void TearDown() override {
        Mission.mission = nullptr;
        Mission.layout = MissionLayout{};
        PageFixture::TearDown();
    }
};

// Builds one waypoint record with zeros outside the four fields set here. The cases show what
// cv_type means: 0 puts no condition on the command, 1 shows it while campaign variable cv is set,
// and 2 hides it while that variable is set.
std::vector<uint8_t> Command(uint16_t kind, uint16_t arg, uint8_t cv_type = 0, uint8_t cv = 0) {
    std::vector<uint8_t> c(MISSION_WAYPOINT_SIZE, 0);
    proto_PutU16(c.data(), WAYPOINT_COMMAND, kind);
    proto_PutU16(c.data(), WAYPOINT_ARGUMENT, arg);
    c[WAYPOINT_CV_TYPE] = cv_type;
    c[WAYPOINT_CV] = cv;
    return c;
}

std::string Format(int32_t format, const char* name) {
    char out[256];
    Str_Format(Text(format), out, sizeof out, name);
    return out;
}

// A hidden command falls back to text 0, as does a kind past the texts. The map hides group
// commands, kinds 7 and 8, just as the HUD does, but still names a hidden placement, kind 6. It
// names the placement's group where the HUD names the placement itself.
TEST_F(DescribeTest, TheHudAndTheMapDescribeEachKindAndTheHudHidesWhatTheCampaignHides) {
    // Variable 9 is the only one set. Variable 8 stays clear from SetUp, so the pair covers both
    // sides of each condition.
    Game.campaign_work.cv[9] = 1;
    char placement[256];
    Target_PlacementName(1, placement, sizeof placement);
    struct Case {
        const char* what;
        std::vector<uint8_t> command;
        std::string hud, map;
    } cases[] = {
        {"patrol", Command(1, 0), Text(1), Text(1)},
        {"an aircraft group", Command(7, 3), Format(7, Text(30)), Format(7, Text(30))},
        {"a ground group", Command(8, 2), Format(8, Text(92)), Format(8, Text(92))},
        {"a placement: the map names its group", Command(6, 0), "", Format(6, Text(30))},
        {"a static placement", Command(6, 1), Format(6, placement), Format(6, Text(92))},
        {"a base: no group to name", Command(6, 2), "", Format(6, "")},
        {"no such placement", Command(6, 400), "", Format(6, "")},
        {"no such group", Command(7, 200), Format(7, ""), Format(7, "")},
        {"a kind past the texts", Command(20, 0), Text(0), Text(0)},
        {"shown while its variable is set", Command(7, 3, 1, 9), Format(7, Text(30)), Format(7, Text(30))},
        {"hidden while its variable is clear", Command(7, 3, 1, 8), Text(0), Text(0)},
        {"hidden while its variable is set", Command(8, 2, 2, 9), Text(0), Text(0)},
        {"a hidden placement still named on the map", Command(6, 0, 2, 9), Text(0), Format(6, Text(30))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied into a string at once, so the calls that follow cannot change the text before it
        // is compared.
        std::string hud = Hud_DescribeWaypoint(c.command.data());
        // An empty hud field marks the cases whose text depends on what Target_PlacementName gives
        // for that number, including 400, which has no placement. The expected text is then built
        // from that name.
        if (c.hud.empty()) {
            char name[256];
            Target_PlacementName(proto_U16(c.command.data(), WAYPOINT_ARGUMENT), name, sizeof name);
            EXPECT_EQ(hud, Format(6, name));
        } else {
            EXPECT_EQ(hud, c.hud);
        }
        EXPECT_EQ(std::string(Hud_DescribeAiCommand(c.command.data())), c.map);
    }
    EXPECT_STREQ(Hud_DescribeWaypoint(nullptr), "");
    EXPECT_STREQ(Hud_DescribeAiCommand(nullptr), "");
}

}  // namespace
}  // namespace page_test
