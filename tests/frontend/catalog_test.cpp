// The mission catalogue: which missions exist, in which order, which are
// listed, how a damaged campaign table or a short mission file is met, the
// selection and the list's thumb arithmetic.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "frontend/catalog.h"
#include "frontend/pilot.h"
#include "platform/platform.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "tests/support/files.h"

namespace {

struct CatalogTest : testing::Test {
    TestFolder folder;
    SettingsRecord saved_settings{};
    GameModeFlags saved_mode{};

    void SetUp() override {
        saved_settings = Settings;
        saved_mode = GameMode;
        test_InitArenas(4u << 20, 65536, 65536);
        file_Init();
        file_SetErrorBoxes(0);
        qckmis_ResetCatalog();
        Pilot = PilotRecord{};
        GameMode = GameModeFlags{};
        Settings.best_campaign = 0;
        Settings.best_mission = 0;
        Settings.quick_mission = 0;
    }
    void TearDown() override {
        qckmis_ResetCatalog();
        Pilot = PilotRecord{};
        Settings = saved_settings;
        GameMode = saved_mode;
        file_SetErrorBoxes(1);
        test_InitArenas(15728640, 1048576, 1048576);
    }

    // A campaign table of the given missions' titles, made by the strtab tool.
    void Campaign(uint32_t c, const std::vector<uint32_t>& missions, const std::string& extra = "") {
        std::string text = extra;
        for (uint32_t m : missions)
            text += "[MISS " + std::to_string(m) + " HEADERS]\nTITLE = C" + std::to_string(c) + " MISSION " +
                    std::to_string(m) + "\nDESCRIPTION = About C" + std::to_string(c) + "M" + std::to_string(m) +
                    ".\n\n";
        Compile(c, text);
    }
    void Compile(uint32_t c, const std::string& text) {
        char name[16];
        // Table names are padded to two digits and mission file names are not: campaign 1 is
        // CAMP01 here but C1M1.ORF in Header.
        std::snprintf(name, sizeof name, "CAMP%02u", c);
        folder.write(std::string(name) + ".txt", text);
        PlatProcessResult r = plat_RunProcess(
            {std::string(GYRFIN_TOOLS_DIR) + "/strtab", std::string(name) + ".txt", std::string(name) + ".BIN"}, {},
            folder.dir, 20000);
        // ASSERT_TRUE returns from this helper only. The calling test runs on without the table,
        // so later failures may merely follow from this one.
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.output;
    }
    // The first bytes of a mission file: region, time of day and loadout.
    void Header(uint32_t c, uint32_t m, uint32_t size = MISSION_HEADER_SIZE + 16) {
        std::string bytes(size, '\0');
        // A size too small for the three loadout bytes leaves the file all zeros.
        if (size > MHDR_LOADOUT + 2) {
            bytes[MHDR_REGION] = (char)(m % 6);
            bytes[MHDR_MISSION] = (char)(m - 1);
            bytes[MHDR_TIME_OF_DAY] = (char)(1 + m % 5);
            bytes[MHDR_LOADOUT] = 2;
        }
        folder.write("C" + std::to_string(c) + "M" + std::to_string(m) + ".ORF", bytes);
    }
    // Names the listed entries in catalogue order, so one vector comparison checks order and
    // number together. Entries past visible_count are left out even if they hold missions.
    static std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < MissionCatalog.visible_count; i++)
            out.push_back("C" + std::to_string(MissionCatalog.entries[i].campaign) + "M" +
                          std::to_string(MissionCatalog.entries[i].mission));
        return out;
    }
};

// Three campaigns of eight and two stand-alone missions make 26 entries. With C2M3 as the furthest
// reached, 13 are listed: 2 stand-alone, 8 of campaign 1 and 3 of campaign 2.
TEST_F(CatalogTest, ListsStandAloneMissionsThenCampaignsUpToTheFurthestReached) {
    for (uint32_t c = 1; c <= 3; c++) {
        Campaign(c, {1, 2, 3, 4, 5, 6, 7, 8});
        for (uint32_t m = 1; m <= 8; m++) Header(c, m);
    }
    Campaign(29, {1, 2});
    Header(29, 1);
    Header(29, 2);
    Settings.best_campaign = 2;
    Settings.best_mission = 3;
    qckmis_BuildCatalog();
    ASSERT_TRUE(MissionCatalog.built);
    EXPECT_EQ(MissionCatalog.total, 26u);
    EXPECT_EQ(CampaignIndex.count, 3u);  // stand-alone campaigns are not counted
    for (uint32_t c = 1; c <= 3; c++) EXPECT_EQ(CampaignIndex.missions[c], 8u) << c;
    EXPECT_EQ(CampaignIndex.missions[29], 0u);
    const std::vector<std::string> want = {"C29M1", "C29M2", "C1M1", "C1M2", "C1M3", "C1M4", "C1M5",
                                           "C1M6",  "C1M7",  "C1M8", "C2M1", "C2M2", "C2M3"};
    EXPECT_EQ(Listed(), want);
    const MissionCatalogEntry& s = MissionCatalog.entries[0];
    EXPECT_EQ(s.standalone, 1);
    EXPECT_STREQ(s.campaign_file, "CAMP29.BIN");
    EXPECT_STREQ(s.title, "C29 MISSION 1");
    EXPECT_STREQ(s.description, "About C29M1.");
    const MissionCatalogEntry& c = MissionCatalog.entries[2];
    EXPECT_EQ(c.standalone, 0);
    EXPECT_EQ(c.header[MHDR_TIME_OF_DAY], 2);
    // A second build reads nothing again.
    std::remove((folder.dir + "/CAMP03.BIN").c_str());
    // CAMP03.BIN is gone now, so a build that read the tables again would lose eight missions and
    // give 18.
    qckmis_BuildCatalog();
    EXPECT_EQ(MissionCatalog.total, 26u);
}

// Faults in the campaign tables and mission files, each against a campaign 1
// of missions 1..3 with everything reached.
struct HostileCase {
    const char* name;
    std::string camp01;  // empty: the usual three missions
    std::vector<uint32_t> header_sizes;  // of missions 1..3; 0 none
    bool garbage_table;
    // Counts the missions with a title in the table, whether or not their file can be used. The
    // short file case has a total of 3 but lists 2.
    uint32_t total;
    std::vector<std::string> listed;
};

TEST_F(CatalogTest, DamagedTablesAndShortFilesAreMetSafely) {
    const std::string three = "[MISS 1 HEADERS]\nTITLE = ONE\n\n[MISS 2 HEADERS]\nTITLE = TWO\n\n"
                              "[MISS 3 HEADERS]\nTITLE = THREE\n";
    // The sizes 83 and 84 mark the boundary: one byte short of the header loses the entry, the
    // bare header keeps it. A bad mission file costs its own entry, a damaged table the whole
    // campaign.
    const std::vector<HostileCase> cases = {
        {"every file sound", three, {100, 100, 100}, false, 3, {"C1M1", "C1M2", "C1M3"}},
        {"a short file has no entry", three, {100, 83, 100}, false, 3, {"C1M1", "C1M3"}},
        {"a missing file has no entry", three, {0, 100, 100}, false, 3, {"C1M2", "C1M3"}},
        {"exactly the header is enough", three, {84, 84, 84}, false, 3, {"C1M1", "C1M2", "C1M3"}},
        {"an empty title is no mission", "[MISS 1 HEADERS]\nTITLE =\n\n[MISS 2 HEADERS]\nTITLE = TWO\n",
         {100, 100, 100}, false, 1, {"C1M2"}},
        {"a section without a title is no mission", "[MISS 1 HEADERS]\nDESCRIPTION = x\n\n[MISS 3 HEADERS]\nTITLE = T\n",
         {100, 100, 100}, false, 1, {"C1M3"}},
        {"sections are case-sensitive", "[miss 1 headers]\nTITLE = ONE\n", {100, 100, 100}, false, 0, {}},
        {"a damaged table is skipped", three, {100, 100, 100}, true, 0, {}},
    };
    for (const HostileCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Without the reset the build would keep the catalogue of the case before.
        qckmis_ResetCatalog();
        std::remove((folder.dir + "/CAMP01.BIN").c_str());
        if (k.garbage_table) folder.write("CAMP01.BIN", std::string(40, '\x7f') + std::string(40, '\0'));
        else Compile(1, k.camp01);
        // Old mission files are removed first, so a size of 0 really leaves the file missing.
        for (uint32_t m = 1; m <= 3; m++) {
            std::remove((folder.dir + "/C1M" + std::to_string(m) + ".ORF").c_str());
            if (k.header_sizes[m - 1]) Header(1, m, k.header_sizes[m - 1]);
        }
        Settings.best_campaign = 1;
        // Mission 15 lies past the three that exist, so nothing is left out for not being reached
        // and a gap in the list comes from the fault alone.
        Settings.best_mission = 15;
        qckmis_BuildCatalog();
        EXPECT_EQ(MissionCatalog.total, k.total);
        EXPECT_EQ(Listed(), k.listed);
        // A campaign counts once its table can be read: the lower-case sections yield no mission
        // but still a count of 1.
        EXPECT_EQ(CampaignIndex.count, k.garbage_table ? 0u : 1u);
        // A lookup of a mission without an entry finds nothing, nor does the
        // empty slot behind the filled ones.
        GameMode.multiplayer = 1;
        // With multiplayer set the lookup goes by this pair. A slot left at zero would match 0 and
        // 0, and must not be returned.
        MissionCatalog.selected_campaign = 0;
        MissionCatalog.selected_mission = 0;
        EXPECT_EQ(qckmis_CurrentEntry(), nullptr);
        // Raising the listed count can never list a slot without an entry.
        for (int i = 0; i < 4; i++) qckmis_ListOneMore();
        EXPECT_EQ(MissionCatalog.visible_count, (uint32_t)k.listed.size());
    }
}

// Titles keep 127 characters and descriptions 511, which with the terminator makes 128 and 512
// bytes. Reading the results as C strings also shows that the terminator was written.
TEST_F(CatalogTest, LongTextsAreCutAndTerminated) {
    const std::string title(300, 'T'), description(900, 'd');
    Compile(1, "[MISS 1 HEADERS]\nTITLE = " + title + "\nDESCRIPTION = " + description + "\n");
    Header(1, 1);
    Settings.best_campaign = 1;
    Settings.best_mission = 1;
    qckmis_BuildCatalog();
    ASSERT_EQ(MissionCatalog.visible_count, 1u);
    EXPECT_EQ(std::string(MissionCatalog.entries[0].title), title.substr(0, 127));
    EXPECT_EQ(std::string(MissionCatalog.entries[0].description), description.substr(0, 511));
}

// qckmis_CurrentEntry looks up the selected pair when multiplayer is set and the pilot's stage and
// mission otherwise. The pair to be ignored differs in each case, so using the wrong one shows.
TEST_F(CatalogTest, CurrentEntryFollowsTheGameKind) {
    Campaign(1, {1, 2});
    Campaign(2, {1});
    Header(1, 1);
    Header(1, 2);
    Header(2, 1);
    Settings.best_campaign = 1;
    Settings.best_mission = 1;  // C1M2 and C2M1 exist but are not listed
    qckmis_BuildCatalog();
    struct Case {
        uint32_t multiplayer, selected_campaign, selected_mission;
        uint32_t stage, mission;
        const char* want;  // "" none
    } cases[] = {
        {1, 1, 2, 9, 9, "C1M2"},          // a quick mission finds unlisted entries too
        {1, 2, 1, 1, 1, "C2M1"},
        {1, 3, 1, 1, 1, ""},
        {0, 1, 2, 1, 1, "C1M1"},           // a campaign game follows the pilot
        {0, 9, 9, 2, 1, "C2M1"},
        {0, 1, 1, 2, 2, ""},
    };
    for (const Case& k : cases) {
        GameMode.multiplayer = k.multiplayer;
        MissionCatalog.selected_campaign = k.selected_campaign;
        MissionCatalog.selected_mission = k.selected_mission;
        Pilot.stage = (uint16_t)k.stage;
        Pilot.mission = (uint16_t)k.mission;
        const MissionCatalogEntry* e = qckmis_CurrentEntry();
        const std::string got = e ? "C" + std::to_string(e->campaign) + "M" + std::to_string(e->mission) : "";
        EXPECT_EQ(got, k.want) << k.multiplayer << " " << k.selected_campaign << " " << k.stage;
    }
    qckmis_SelectRow(0);
    EXPECT_EQ(MissionCatalog.selected_campaign, 1u);
    EXPECT_EQ(MissionCatalog.selected_mission, 1u);
    // No mission is 7 of campaign 7, so the checks below fail if the call leaves the selection
    // alone. Row 1 is past the single listed entry and falls back to row 0, C1M1.
    MissionCatalog.selected_campaign = MissionCatalog.selected_mission = 7;
    qckmis_SelectRow(1);  // not listed
    EXPECT_EQ(MissionCatalog.selected_campaign, 1u);
    EXPECT_EQ(MissionCatalog.selected_mission, 1u);
}

// Pages hold five rows, so 11 missions make 3 pages. With q as the travel of 150 divided by the
// pages, the step is q + q / (pages - 2). The first divisor is zero for an empty list and the
// second at two pages, so both cases need answers of their own.
TEST_F(CatalogTest, ThumbArithmeticNeverDividesByZero) {
    struct StepCase {
        uint32_t visible;
        int32_t thumb, want;
    } steps[] = {
        {0, 20, 150},   // no pages: the whole track
        {3, 20, 0},     // one page: q + q / -1
        {7, 20, 75},    // two pages: q alone
        {11, 20, 100},  // three pages: 50 + 50
        {20, 20, 55},   // four pages: 37 + 37 / 2
    };
    for (const StepCase& k : steps) EXPECT_EQ(qckmis_PageStep(k.visible, k.thumb), k.want) << k.visible;

    // The thumb's top runs from 149 to 319 less its height, here 299. Ten missions make each row
    // worth 150 / 10 = 15, so row 5 sits at 149 + 75 = 224. Row 40 would pass the end and is held
    // at 299.
    struct ThumbCase {
        uint32_t first_row, visible;
        int32_t want;
    } thumbs[] = {{0, 0, 149}, {5, 0, 149}, {0, 10, 149}, {5, 10, 224}, {9, 10, 284}, {40, 10, 299}};
    for (const ThumbCase& k : thumbs)
        EXPECT_EQ(qckmis_ThumbFromRow(k.first_row, k.visible, 20), k.want) << k.first_row << "/" << k.visible;

    // The way back from a position to a row. A y of 224 is 75 below the top, which is row 5; 299
    // would be row 10 and is held at the last row, 9. The corrected y is handed back too.
    struct DragCase {
        int32_t y;
        uint32_t visible;
        uint32_t want_row;
        int32_t want_y;
    } drags[] = {{149, 10, 0, 149}, {100, 10, 0, 149}, {224, 10, 5, 224}, {299, 10, 9, 299},
                 {400, 10, 9, 299}, {224, 0, 0, 149}};
    for (const DragCase& k : drags) {
        int32_t y = k.y;
        EXPECT_EQ(qckmis_RowFromThumb(&y, k.visible, 20), k.want_row) << k.y;
        EXPECT_EQ(y, k.want_y) << k.y;
    }
}

// The remembered value has the campaign in its upper 16 bits and the mission in the lower. The
// list opens on the page holding it: C1M13 is row 12, so the first row is 10. Fourteen missions
// make 3 pages and a step of 100, so page two puts the thumb at 249. A mission not in the list
// gives row 0.
TEST_F(CatalogTest, SelectionIsRestoredOnItsPageAndRemembered) {
    Campaign(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    for (uint32_t m = 1; m <= 15; m++) Header(1, m);
    Settings.best_campaign = 1;
    Settings.best_mission = 14;
    qckmis_BuildCatalog();
    ASSERT_EQ(MissionCatalog.visible_count, 14u);
    struct Case {
        int32_t quick_mission;
        uint32_t row, first_row;
        int32_t thumb;
    } cases[] = {
        {(1 << 16) | 13, 12, 10, 299},  // third page: two steps of 100, held at the bottom
        {(1 << 16) | 5, 4, 0, 149},
        {(1 << 16) | 6, 5, 5, 249},
        {(1 << 16) | 15, 0, 0, 149},  // not listed
        {(2 << 16) | 1, 0, 0, 149},   // no such mission
    };
    for (const Case& k : cases) {
        Settings.quick_mission = k.quick_mission;
        int32_t thumb = 0;
        qckmis_RestoreSelection(20, &thumb);
        EXPECT_EQ(qckmis_current_row, k.row) << k.quick_mission;
        EXPECT_EQ(MissionCatalog.first_row, k.first_row) << k.quick_mission;
        EXPECT_EQ(thumb, k.thumb) << k.quick_mission;
        EXPECT_EQ(MissionCatalog.selected_mission, MissionCatalog.entries[k.row].mission);
    }
    // The last case left mission 1 selected, so storing 9 shows that the current row decides and
    // not the old selection.
    qckmis_current_row = 8;
    qckmis_RememberSelection();
    EXPECT_EQ(Settings.quick_mission, (1 << 16) | 9);
    // The thumb is held on the track however many pages are skipped.
    std::remove((folder.dir + "/CAMP01.BIN").c_str());
    qckmis_ResetCatalog();
    // Campaign 29 is stand-alone and lists all 15 missions, though the furthest reached is still
    // C1M14. Mission 15 is row 14, on the third page.
    Campaign(29, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    for (uint32_t m = 1; m <= 15; m++) Header(29, m);
    qckmis_BuildCatalog();
    Settings.quick_mission = (29 << 16) | 15;
    int32_t thumb = 0;
    qckmis_RestoreSelection(100, &thumb);
    EXPECT_EQ(MissionCatalog.first_row, 10u);
    EXPECT_EQ(thumb, 319 - 100);
}

// The campaigns the game ships: every mission is in the catalogue with its
// header and texts, and is listed once reached.
TEST(CatalogShipped, EveryShippedCampaignMissionIsCatalogued) {
    TestGameFolder folder;
    const SettingsRecord saved = Settings;
    test_InitArenas(4u << 20, 65536, 65536);
    file_Init();
    file_SetErrorBoxes(0);
    PffArchive* a = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
    ASSERT_NE(a, nullptr);
    file_SetArchive(a);
    file_SetDiskFirst(1);
    qckmis_ResetCatalog();
    // C2M15 is past the last shipped mission, so everything counts as reached and the listed
    // number equals the total.
    Settings.best_campaign = 2;
    Settings.best_mission = 15;
    qckmis_BuildCatalog();
    struct Want {
        uint32_t campaign, mission;
        const char* title;
        uint8_t time;
        uint8_t loadout[3];
    } want[] = {
        {29, 1, "GUNNERY RANGE", 1, {2, 2, 0}},  // the stand-alone sorties come first
        {1, 1, "FIRST LIGHT", 1, {2, 2, 4}},           {1, 2, "EVENING RAID", 2, {4, 2, 0}},
        {1, 3, "FUEL FOR THE FIRE", 5, {2, 0, 4}},     {1, 4, "BIG FRIENDS", 1, {4, 2, 0}},
        {2, 1, "THE LENN BY MOONLIGHT", 4, {2, 0, 4}}, {2, 2, "ARMOUR AT THE RIVER", 1, {2, 1, 4}},
    };
    ASSERT_EQ(MissionCatalog.visible_count, std::size(want));
    EXPECT_EQ(MissionCatalog.total, std::size(want));
    EXPECT_EQ(CampaignIndex.count, 2u);
    EXPECT_EQ(CampaignIndex.missions[1], 4u);
    EXPECT_EQ(CampaignIndex.missions[2], 2u);
    for (size_t i = 0; i < std::size(want); i++) {
        const MissionCatalogEntry& e = MissionCatalog.entries[i];
        SCOPED_TRACE(want[i].title);
        EXPECT_EQ(e.campaign, want[i].campaign);
        EXPECT_EQ(e.mission, want[i].mission);
        EXPECT_EQ(e.standalone, want[i].campaign >= 29 ? 1 : 0);
        EXPECT_STREQ(e.title, want[i].title);
        EXPECT_NE(e.description[0], 0);
        EXPECT_EQ(e.header[MHDR_REGION], 0);
        EXPECT_EQ(e.header[MHDR_TIME_OF_DAY], want[i].time);
        EXPECT_EQ(e.header[MHDR_MISSION], want[i].mission - 1);
        for (int k = 0; k < 3; k++) EXPECT_EQ(e.header[MHDR_LOADOUT + k], want[i].loadout[k]);
    }
    qckmis_ResetCatalog();
    Settings = saved;
    file_SetDiskFirst(0);
    // The file layer lets go of the archive before it is closed, so it is not left holding a
    // closed one.
    file_SetArchive(nullptr);
    pff_Close(a);
    file_SetErrorBoxes(1);
    test_InitArenas(15728640, 1048576, 1048576);
}

}  // namespace
