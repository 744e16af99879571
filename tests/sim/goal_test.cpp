// Goal lists and the campaign-variable conditions of goal, briefing and
// waypoint lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "platform/platform.h"
#include "sim/campaign.h"
#include "sim/game.h"
#include "sim/goal.h"
#include "tests/support/files.h"

namespace {

// Fixture for the tests that load goals from a campaign table. Game and Goals are globals shared
// by every test in the program, so both are cleared before and after each test; otherwise
// variables or lists left by one test would change what the next one loads.
struct GoalTest : testing::Test {
    TestFolder folder;
    void SetUp() override {
        test_InitArenas(1 << 20, 65536, 65536);
        file_Init();
        file_SetErrorBoxes(0);
        Game = GameRecord{};
        Goals = GoalRecord{};
    }
    // The records go first, because Goals.lists hold entries allocated as memory blocks, and those
    // pointers must not outlive the arenas they came from.
    void TearDown() override {
        Game = GameRecord{};
        Goals = GoalRecord{};
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    // Compiles a campaign text source with the strtab tool and loads it as
    // the campaign text table.
    void LoadTable(const std::string& source) {
        folder.write("camp.txt", source);
        PlatProcessResult r =
            plat_RunProcess({std::string(GYRFIN_TOOLS_DIR) + "/strtab", "camp.txt", "camp.bin"}, {}, folder.dir, 20000);
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.output;
        Game.campaign_text = StrTab_Load("camp.bin");
        ASSERT_NE(Game.campaign_text, nullptr);
    }
    // The texts of a list, "-" for a hidden entry.
    static std::vector<std::string> Texts(const GoalList& list) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list.count; i++) {
            const char* t = goal_Text(&list.entries[i]);
            out.push_back(t ? t : "-");
        }
        return out;
    }
};

// Mission 1 (header number 0) has goals too: loading mission 3 must not
// take any of them.
const char* const kCampaign =
    "[MISS 1 GOALS]\n"
    "PRIMARY 1 = wrong mission\n"
    "[MISS 3 GOALS]\n"
    "PRIMARY 1 = Destroy the bridge\n"
    "PRIMARY 3 = Never loaded\n"
    "SECONDARY 1 = (CV 12)+Shoot down the courier\n"
    "SECONDARY 2 = Keep the convoy + its escort alive\n"
    "SECONDARY 3 = (CV !12)+Find the courier's base\n"
    "BONUS 1 = (CV 200)+Hidden unless variable 200\n"
    "BONUS 2 = Land with fuel to spare\n"
    "[MISS 3 TEXT]\n"
    "HELLO = hello\n";

// One load: the two variables set beforehand, the list to look at, and what it should hold. The
// size of texts is the expected count with hidden entries; active is the number of those that are
// not "-".
struct ListCase {
    uint8_t cv12, cv200;
    uint32_t list;
    std::vector<std::string> texts;
    uint32_t active;
};

}  // namespace

// Keys are read as 1, 2, 3 and so on until one is absent, so PRIMARY 3 stays out because there is
// no PRIMARY 2. A hidden goal does not end the list: with variable 12 clear, SECONDARY 1 is
// hidden, yet 2 and 3 still load, giving count 3 and active 2.
TEST_F(GoalTest, LoadsEachListUpToTheFirstMissingKeyWithConditionsApplied) {
    const ListCase cases[] = {
        {0, 0, GOAL_PRIMARY, {"Destroy the bridge"}, 1},
        {0, 0, GOAL_SECONDARY, {"-", " its escort alive", "Find the courier's base"}, 2},
        {1, 0, GOAL_SECONDARY, {"Shoot down the courier", " its escort alive", "-"}, 2},
        {0, 0, GOAL_BONUS, {"-", "Land with fuel to spare"}, 1},
        {0, 1, GOAL_BONUS, {"Hidden unless variable 200", "Land with fuel to spare"}, 2},
        {1, 1, GOAL_FAIL, {}, 0},
    };
    LoadTable(kCampaign);
    for (const ListCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "list " << c.list << " cv12 " << int(c.cv12) << " cv200 " << int(c.cv200));
        Game.campaign_work.cv[12] = c.cv12;
        Game.campaign_work.cv[200] = c.cv200;
        // The argument counts missions from zero, so 2 selects "MISS 3 GOALS". The variables are
        // set before this call, and each pass loads over the lists of the previous one, so counts
        // must be replaced and not added up.
        goal_LoadAll(2);
        const GoalList& list = Goals.lists[c.list];
        EXPECT_EQ(list.category, c.list);
        EXPECT_EQ(list.count, c.texts.size());
        EXPECT_EQ(Texts(list), c.texts);
        EXPECT_EQ(list.active, c.active);
        EXPECT_EQ(list.remaining, c.active);
        // Holds for the GOAL_FAIL case too: a list with no goals still gets a block.
        ASSERT_NE(list.entries, nullptr);
        EXPECT_STREQ(mem_BlockName(list.entries), "GOAL DATA");
        for (uint32_t i = 0; i < list.count; i++) EXPECT_EQ(list.entries[i].status, GOAL_OPEN);
    }
    // The load also records the mission's text section, built from the same number as the goals
    // section; finding HELLO through it shows that the name matches the table.
    EXPECT_STREQ(Goals.text_section, "MISS 3 TEXT");
    EXPECT_NE(StrTab_Find(Goals.text_section, "HELLO", Game.campaign_text), nullptr);
}

TEST_F(GoalTest, AMissionWithoutGoalsOrWithoutItsTableHasFourEmptyLists) {
    LoadTable(kCampaign);
    goal_LoadAll(7);  // "MISS 8 GOALS" is not in the table
    for (const GoalList& list : Goals.lists) {
        EXPECT_EQ(list.count, 0u);
        EXPECT_EQ(list.active, 0u);
        EXPECT_EQ(list.remaining, 0u);
    }
    EXPECT_STREQ(Goals.text_section, "MISS 8 TEXT");
    // Mission index 2 does have goals in the table, so the empty lists now come from the missing
    // table alone.
    Game.campaign_text = nullptr;
    goal_LoadAll(2);
    for (const GoalList& list : Goals.lists) EXPECT_EQ(list.count, 0u);
}

TEST_F(GoalTest, MarkingCountsOnlyShownOpenGoalsAndARestartOpensThemAgain) {
    LoadTable(kCampaign);
    goal_LoadAll(2);  // every variable clear: SECONDARY 1 and BONUS 1 are hidden
    struct Mark {
        uint32_t list, index, changed, remaining_after;
    };
    // The rows run in order on the same lists, so each remaining_after depends on the rows above.
    // SECONDARY starts with 2 shown goals: marking index 1 leaves 1, repeating it changes nothing,
    // and marking index 2 leaves 0.
    const Mark marks[] = {
        {GOAL_SECONDARY, 1, 1, 1},  // shown and open
        {GOAL_SECONDARY, 1, 0, 1},  // already achieved: counts once
        {GOAL_SECONDARY, 0, 0, 1},  // hidden by its condition
        {GOAL_SECONDARY, 3, 0, 1},  // past the list
        {GOAL_SECONDARY, 2, 1, 0},
        {GOAL_PRIMARY, 0, 1, 0},
        {GOAL_PRIMARY, 0, 0, 0},   // remaining stays at 0
        {GOAL_FAIL, 0, 0, 0},      // an empty list
        {GOAL_LISTS, 0, 0, 0},     // no such list
        {0xFFFFFFFFu, 0, 0, 0},
    };
    for (const Mark& m : marks) {
        SCOPED_TRACE(testing::Message() << "list " << m.list << " goal " << m.index);
        EXPECT_EQ(goal_Mark(m.list, m.index), m.changed);
        // The last two rows name lists that don't exist, so only the return value can be checked;
        // indexing Goals.lists with them would run past the array.
        if (m.list < GOAL_LISTS) {
            EXPECT_EQ(Goals.lists[m.list].remaining, m.remaining_after);
        }
    }
    EXPECT_EQ(goal_Achieved(&Goals.lists[GOAL_SECONDARY]), 2u);
    // The refused mark left the hidden goal open, so status alone does not tell a hidden goal from
    // one still to be done.
    EXPECT_EQ(goal_Entry(GOAL_SECONDARY, 0)->status, GOAL_OPEN);
    EXPECT_EQ(goal_Entry(GOAL_SECONDARY, 2)->status, GOAL_ACHIEVED);

    // A restart puts remaining back to active without a reload, so the goals shown stay those
    // chosen when the lists were loaded.
    goal_ResetAll();
    for (const GoalList& list : Goals.lists) {
        EXPECT_EQ(list.remaining, list.active);
        EXPECT_EQ(goal_Achieved(&list), 0u);
        for (uint32_t i = 0; i < list.count; i++) EXPECT_EQ(list.entries[i].status, GOAL_OPEN) << i;
    }
    EXPECT_EQ(goal_Mark(GOAL_SECONDARY, 1), 1u);  // open again after the restart
}

// A well-formed condition at the very start of the line decides whether it is shown. Anything
// malformed counts as no condition, and the text still begins after the first plus.
TEST(GoalConditions, LinesAreShownOrHiddenByTheirVariable) {
    struct Case {
        const char* line;
        // The variable set before the call, which need not be the one the line names. For "(CV
        // 256)" variable 0 is set, so a number wrapped to 8 bits would wrongly show the line; for
        // the huge number 255 is set, which would expose clamping.
        uint32_t cv;
        uint8_t value;
        const char* expected;  // null: hidden
    };
    const Case cases[] = {
        {"(CV 12)+Destroy the bridge", 12, 0, nullptr},
        {"(CV 12)+Destroy the bridge", 12, 1, "Destroy the bridge"},
        {"(CV 12)+Destroy the bridge", 12, 0x80, "Destroy the bridge"},  // any nonzero byte is set
        {"(CV 12)+Destroy the bridge", 13, 1, nullptr},                  // another variable set
        {"(CV !12)+Stay low", 12, 1, nullptr},
        {"(CV !12)+Stay low", 12, 0, "Stay low"},
        {"(CV 0)+First", 0, 1, "First"},
        {"(CV 255)+Last", 255, 1, "Last"},
        {"(CV 256)+Past the last", 0, 1, nullptr},  // no such variable: never set
        {"(CV !256)+Past the last", 0, 1, "Past the last"},
        {"(CV 99999999999999999999)+Huge", 255, 1, nullptr},
        {"(CV 3)+a+b", 3, 1, "a+b"},                  // text from the first plus after the condition
        {"Keep the convoy + escort", 0, 0, " escort"},  // no condition: still from the first plus
        {"Plain line", 0, 0, "Plain line"},
        {"", 0, 0, ""},
        {"(CV x)+Malformed", 0, 0, "Malformed"},       // no number: no condition
        {"(CV 12+No bracket", 12, 0, "No bracket"},
        {"(CV !)+No number", 0, 1, "No number"},
        {" (CV 12)+Not at the start", 12, 0, "Not at the start"},
        {"(cv 12)+Lower case", 12, 0, "Lower case"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Game = GameRecord{};
        Game.campaign_work.cv[c.cv] = c.value;
        const char* got = goal_FilterLine(c.line);
        if (!c.expected) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.expected);
            // The result lies inside the line itself.
            EXPECT_GE(got, c.line);
            // The end itself is allowed: for the empty line the result points at the terminating
            // zero. As nothing is copied, the text lasts only as long as the line does.
            EXPECT_LE(got, c.line + std::strlen(c.line));
        }
    }
    Game = GameRecord{};
}

// Type 0 never hides and type 1 hides while the variable is clear. Type 2 hides while it is set,
// and 255 behaves the same way, with any nonzero value such as 9 counting as set.
TEST(GoalConditions, WaypointCommandsHideByConditionType) {
    struct Case {
        uint8_t type, index, value;
        uint32_t hidden;
    };
    const Case cases[] = {
        {0, 7, 0, 0}, {0, 7, 1, 0},                   // no condition
        {1, 7, 0, 1}, {1, 7, 1, 0},                   // shown while set
        {2, 7, 0, 0}, {2, 7, 1, 1},                   // shown while clear
        {255, 255, 0, 0}, {255, 255, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " value " << int(c.value));
        Game = GameRecord{};
        Game.campaign_work.cv[c.index] = c.value;
        uint8_t command[20] = {};
        command[18] = c.type;
        command[19] = c.index;
        EXPECT_EQ(campaign_IsEntryHidden(command), c.hidden);
        // Only byte 19 names the variable: a set variable elsewhere changes nothing.
        Game.campaign_work.cv[c.index] = 0;
        // The mask keeps the neighbour inside the table: for index 255 it gives (255 + 1) & 255 =
        // 0.
        Game.campaign_work.cv[(c.index + 1) & 255] = 1;
        // The command's own variable is now clear, so only type 1 hides.
        EXPECT_EQ(campaign_IsEntryHidden(command), c.type == 1 ? 1u : 0u);
    }
    Game = GameRecord{};
}

// Runs on the game's real archive instead of a compiled source, and does its own setup and cleanup
// because it does not use the fixture.
TEST(GoalData, TheFirstMissionOfTheFirstCampaignHasItsGoals) {
    TestFolder folder;
    test_InitArenas(1 << 20, 65536, 65536);
    file_Init();
    PffArchive* a = pff_Open((std::string(GYRFIN_GAME_DIR) + "/gyrfin.pff").c_str());
    ASSERT_NE(a, nullptr);
    file_SetArchive(a);
    Game = GameRecord{};
    Goals = GoalRecord{};
    Game.campaign_text = StrTab_Load("CAMP01.BIN");
    ASSERT_NE(Game.campaign_text, nullptr);
    goal_LoadAll(0);
    // All variables are clear here, so at least one primary goal must be shown without any
    // variable being set.
    EXPECT_GE(Goals.lists[GOAL_PRIMARY].active, 1u);
    for (const GoalList& list : Goals.lists)
        for (uint32_t i = 0; i < list.count; i++)
            if (const char* t = goal_Text(&list.entries[i])) {
                EXPECT_NE(t[0], 0) << "list " << list.category << " goal " << i;
            }
    Game = GameRecord{};
    Goals = GoalRecord{};
    // Detached before it is closed, so the file layer is not left holding a closed archive.
    file_SetArchive(nullptr);
    pff_Close(a);
    test_InitArenas(15728640, 1048576, 1048576);
}
