// The pilot file: every field at its offset, byte-exact round trips, files
// of the wrong size or with hostile fields, the atomic save and its
// refusals, the new pilot, the slot names and the visible-name rule.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "frontend/pilot.h"
#include "sim/game.h"
#include "tests/support/files.h"

namespace {

// These tests drive the pilot save, load and name code through the global Pilot record and check
// the files that appear in a test folder. Pilot.slot picks the file for saving and loading, so a
// test sets it before either call, and again after clearing Pilot. Helpers here turn a slot into a
// file name and move raw bytes in and out, so that expectations rest on the file's bytes and not
// only on what the loader reports. The fixture resets the shared globals around each test, because
// a save also depends on GameMode and counts in PilotSaveRequests.
struct PilotFile : testing::Test {
    TestFolder folder;
    void SetUp() override {
        file_Init();
        file_SetErrorBoxes(0);
        Pilot = PilotRecord{};
        GameMode = GameModeFlags{};
        PilotSaveRequests = 0;
        // The selection counts from zero, so -1 names no slot; the new-pilot test sets its own.
        newcamp_selected_slot = -1;
    }
    void TearDown() override {
        Pilot = PilotRecord{};
        GameMode = GameModeFlags{};
        newcamp_selected_slot = -1;
    }
    // The result is a bare name such as slot02.sav, which with its terminator takes 11 of the 16
    // bytes. The folder is added by the helpers that need it.
    std::string file(uint32_t slot) const {
        char n[16];
        pilot_FileName(slot, n, sizeof n);
        return n;
    }
    bool exists(uint32_t slot) const { return std::filesystem::exists(folder.dir + "/" + file(slot)); }
    std::vector<uint8_t> bytes(uint32_t slot) const {
        const std::string s = folder.read(file(slot));
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    // The string is built from a pair of iterators, not from a C string, so zero bytes inside a
    // record reach the file.
    void put(uint32_t slot, const std::vector<uint8_t>& b) const {
        folder.write(file(slot), std::string(b.begin(), b.end()));
    }
};

// The low byte comes first: 01 EF CD AB gives 0xABCDEF01. The casts come before the shifts because
// a byte would otherwise widen to a signed int, and a top byte of 0x80 or more shifted by 24 would
// not fit. There is no bounds check, so callers make sure of the size first.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (uint32_t)b[at + 1] << 8; }

// A pilot with a different value in every field.
PilotRecord Known() {
    PilotRecord p{};
    p.slot = 3;
    // The bytes within a counter differ and so do neighbouring counters, so swapped bytes or a
    // shift by one entry shows up. Counter 20 lies at 4 + 20 * 4 = 84 and holds 0x01020314.
    for (uint32_t i = 0; i < STAT_COUNT; i++) p.career.counters[i] = 0x01020300u + i;
    std::strcpy(p.name, "MAJOR TOM");
    // Arrays are marked at their first and last elements, which pins both where they start and how
    // long they are: destroyed[2047] must land at 376 + 2047 = 2423.
    p.campaign.cv[0] = 1;
    p.campaign.cv[255] = 2;
    p.campaign.destroyed[0] = 3;
    p.campaign.destroyed[2047] = 4;
    p.campaign.stocks[0] = 0x11111111u;
    p.campaign.stocks[1] = 0x22222222u;
    p.campaign.stocks[2] = 0x33333333u;
    p.stage = 2;
    p.mission = 4;
    p.mission_advanced = 1;
    p.campaign_advanced = 1;
    p.campaign_done = 1;
    p.intro_seen = 1;
    p.loadout[0] = 6;
    p.loadout[1] = 7;
    p.loadout[2] = 8;
    p.flight_time = 0xABCDEF01u;
    p.waypoint_count = 5;
    p.waypoints[0][0] = 0x5A;
    // With rows of 20 bytes this is byte 31 * 20 + 19 = 639 of the plan, at file offset 2488 + 639
    // = 3127.
    p.waypoints[31][19] = 0xA5;
    return p;
}

TEST_F(PilotFile, EveryFieldLiesAtItsOffsetLittleEndian) {
    Pilot = Known();
    ASSERT_EQ(newcamp_SavePilot(), 1);
    const std::vector<uint8_t> b = bytes(3);
    // This must stop the test on failure, since the reads below index the vector unchecked.
    ASSERT_EQ(b.size(), PILOT_RECORD_SIZE);
    struct Field {
        size_t offset;
        int size;
        uint32_t value;
    };
    const Field fields[] = {
        {0, 2, 0},          {2, 2, 3},           {4, 4, 0x01020300u},  {84, 4, 0x01020314u}, {120, 1, 1},
        {375, 1, 2},        {376, 1, 3},         {2423, 1, 4},         {2424, 4, 0x11111111u}, {2428, 4, 0x22222222u},
        {2432, 4, 0x33333333u}, {2436, 2, 2},    {2438, 2, 4},         {2440, 2, 1},         {2442, 2, 1},
        {2444, 1, 1},       {2445, 1, 1},        {2464, 4, 6},         {2468, 4, 7},         {2472, 4, 8},
        {2476, 4, 0},       {2480, 4, 0xABCDEF01u}, {2484, 4, 5},      {2488, 1, 0x5A},      {3127, 1, 0xA5},
    };
    for (const Field& f : fields) {
        const uint32_t got = f.size == 4 ? le32(b, f.offset) : f.size == 2 ? le16(b, f.offset) : b[f.offset];
        EXPECT_EQ(got, f.value) << "offset " << f.offset;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[88])), "MAJOR TOM");
    // The gap runs from the byte after intro_seen at 2445 up to the first loadout entry at 2464.
    for (size_t i = 2446; i < 2464; i++) EXPECT_EQ(b[i], 0) << "reserved byte " << i;
}

TEST_F(PilotFile, LoadingGivesTheSavedPilotWithItsPlanAndFlagsCleared) {
    Pilot = Known();
    ASSERT_EQ(newcamp_SavePilot(), 1);
    Pilot = PilotRecord{};
    // The load finds its file through Pilot.slot, so the slot has to be put back after the record
    // is cleared.
    Pilot.slot = 3;
    EXPECT_EQ(newcamp_LoadPilot(), PILOT_FILE_PILOT);
    PilotRecord want = Known();
    want.waypoint_count = 0;
    want.mission_advanced = 0;
    want.campaign_advanced = 0;
    // Comparing the whole record covers fields that have no check of their own here.
    EXPECT_EQ(std::memcmp(&Pilot, &want, sizeof want), 0);
    EXPECT_EQ(Pilot.waypoints[31][19], 0xA5) << "the plan's bytes stay; only its count is cleared";
}

TEST_F(PilotFile, AnyWellSizedFileIsWrittenBackByteForByte) {
    // Arbitrary bytes in every field but the reserved ones, which a save
    // writes as zero, and the name, which is a text.
    std::vector<uint8_t> b(PILOT_RECORD_SIZE);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t x = 12345;
    for (uint8_t& v : b) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after a short
        // period.
        v = (uint8_t)(x >> 16);
    }
    b[0] = b[1] = 0;
    // The slot field has to match the slot the file is put in, because a save writes the pilot's
    // own slot there.
    b[2] = 5;
    b[3] = 0;
    // Ten letters, A to J, fill offsets 88 to 97, and zeros fill the rest of the 32-byte name.
    for (size_t i = 88; i < 120; i++) b[i] = i < 98 ? (uint8_t)('A' + i - 88) : 0;
    for (size_t i = 2446; i < 2464; i++) b[i] = 0;
    for (size_t i = 2476; i < 2480; i++) b[i] = 0;
    put(5, b);
    Pilot.slot = 5;
    ASSERT_EQ(newcamp_LoadPilot(), PILOT_FILE_PILOT);
    // The load clears these three; put them back as the file had them.
    Pilot.mission_advanced = (uint16_t)le16(b, 2440);
    Pilot.campaign_advanced = (uint16_t)le16(b, 2442);
    Pilot.waypoint_count = le32(b, 2484);
    ASSERT_EQ(newcamp_SavePilot(), 1);
    EXPECT_EQ(bytes(5), b);
}

// Files that must not be read as they stand: the record is what the table
// says, the slot the file's own, and the file is never lost.
TEST_F(PilotFile, HostileAndDamagedFilesAreRefusedOrMadeSafe) {
    struct Case {
        const char* what;
        size_t size;
        int slot_field;       // -1: leave the known pilot's
        bool long_name;       // 32 letters, no terminator
        uint32_t state;
        uint16_t slot_after;  // Pilot.slot after the load
        const char* name_after;
    };
    // A damaged file leaves Pilot.slot at 0, a slot that saves refuse, and that is what keeps the
    // file from being overwritten later. A wrong slot field does not make a file damaged: the slot
    // asked for wins.
    const Case cases[] = {
        {"short by one byte", PILOT_RECORD_SIZE - 1, -1, false, PILOT_FILE_DAMAGED, 0, ""},
        {"long by one byte", PILOT_RECORD_SIZE + 1, -1, false, PILOT_FILE_DAMAGED, 0, ""},
        {"empty", 0, -1, false, PILOT_FILE_DAMAGED, 0, ""},
        {"slot field names another slot", PILOT_RECORD_SIZE, 7, false, PILOT_FILE_PILOT, 3, "MAJOR TOM"},
        {"slot field zero", PILOT_RECORD_SIZE, 0, false, PILOT_FILE_PILOT, 3, "MAJOR TOM"},
        {"name without a terminator", PILOT_RECORD_SIZE, -1, true, PILOT_FILE_PILOT, 3, "AAAAAAAAAAAAAAAAAAAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 7 is emptied for each case so that its file, if found later, can only come from
        // this case's save.
        std::filesystem::remove(folder.dir + "/" + file(7));
        std::vector<uint8_t> b(PILOT_RECORD_SIZE);
        const PilotRecord known = Known();
        pilot_Encode(&known, b.data());
        if (c.slot_field >= 0) b[2] = (uint8_t)c.slot_field;
        if (c.long_name) std::memset(&b[88], 'A', 32);
        // The resize comes after the patches, which need a full record to write into. Growing by
        // one adds a zero byte.
        b.resize(c.size);
        put(3, b);
        // Another pilot was loaded before: none of it may stay behind.
        Pilot = PilotRecord{};
        // The known pilot's first counter is 0x01020300, so 99 afterwards could only be left over
        // from the earlier pilot.
        Pilot.career.counters[0] = 99;
        std::strcpy(Pilot.name, "EARLIER");
        Pilot.slot = 3;
        EXPECT_EQ(newcamp_LoadPilot(), c.state);
        EXPECT_EQ(Pilot.slot, c.slot_after);
        EXPECT_STREQ(Pilot.name, c.name_after);
        EXPECT_NE(Pilot.career.counters[0], 99u);
        EXPECT_LE(std::strlen(Pilot.name), PILOT_NAME_MAX);
        // A save now goes to the file's own slot, or nowhere.
        newcamp_SavePilot();
        EXPECT_FALSE(exists(7)) << "the slot field sent the save to another slot";
        if (c.state == PILOT_FILE_DAMAGED) {
            EXPECT_EQ(bytes(3), b) << "the damaged file was written over";
        } else {
            EXPECT_EQ(bytes(3).size(), PILOT_RECORD_SIZE);
        }
    }
}

// Unlike a damaged file, a missing one keeps the slot, so the fresh pilot can be saved there.
// Starting from the known pilot shows that old values are replaced.
TEST_F(PilotFile, AMissingFileGivesAFreshPilotOfThatSlot) {
    Pilot = Known();
    Pilot.slot = 6;
    EXPECT_EQ(newcamp_LoadPilot(), PILOT_FILE_NONE);
    EXPECT_EQ(Pilot.slot, 6);
    EXPECT_EQ(Pilot.stage, 1);
    EXPECT_EQ(Pilot.mission, 1);
    EXPECT_EQ(Pilot.career.counters[0], 0u);
    EXPECT_STREQ(Pilot.name, "");
}

TEST_F(PilotFile, SavesGoOnlyToARosterSlotOfASinglePlayerGame) {
    struct Case {
        uint16_t slot;
        uint32_t multiplayer;
        int written;
        uint32_t requests;
    };
    // Slot 0 and multiplayer are turned away before the request is counted. Slots 10 and 0xFFFF
    // are counted and then refused, so a request does not mean that a file was written.
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 1}, {9, 0, 1, 1}, {10, 0, 0, 1}, {0xFFFF, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " multiplayer " << c.multiplayer);
        PilotSaveRequests = 0;
        Pilot = Known();
        Pilot.slot = c.slot;
        GameMode.multiplayer = c.multiplayer;
        EXPECT_EQ(newcamp_SavePilot(), c.written);
        EXPECT_EQ(PilotSaveRequests, c.requests);
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder.dir)) {
            (void)e;
            files++;
        }
        EXPECT_EQ(files, (size_t)c.written) << "only the slot's own file, no temporary left behind";
        if (c.written) {
            EXPECT_TRUE(exists(c.slot));
        }
        // The next case counts the files in the folder, so it must start empty. remove_all also
        // accepts a file that was never written.
        std::filesystem::remove_all(folder.dir + "/" + file(c.slot));
    }
}

TEST_F(PilotFile, ASaveReplacesTheFileWholeOrFailsLeavingNothingBehind) {
    Pilot = Known();
    Pilot.slot = 2;
    ASSERT_EQ(newcamp_SavePilot(), 1);
    // A save replaces the file whole, never in part.
    Pilot.flight_time = 77;
    ASSERT_EQ(newcamp_SavePilot(), 1);
    const std::vector<uint8_t> after = bytes(2);
    ASSERT_EQ(after.size(), PILOT_RECORD_SIZE);
    EXPECT_EQ(le32(after, 2480), 77u);
    // Where the file cannot be put (its name is taken by a folder) the
    // save fails, says so, and leaves nothing behind.
    Pilot.slot = 4;
    std::filesystem::create_directory(folder.dir + "/" + file(4));
    // The file inside keeps the folder from being empty, so it cannot simply be removed or
    // replaced, and its text shows that it was left alone.
    folder.write(file(4) + "/keep", "kept");
    EXPECT_EQ(newcamp_SavePilot(), 0);
    EXPECT_EQ(folder.read(file(4) + "/keep"), "kept");
    size_t entries = 0;
    // The iterator does not go down into folders, so the kept file is not counted.
    for (const auto& e : std::filesystem::directory_iterator(folder.dir)) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 2u) << "slot02.sav and the folder only: no temporary file left";
}

TEST_F(PilotFile, ANewPilotIsAnEmptyRecordOfCampaignOneWrittenAtOnce) {
    Pilot = Known();
    // Selection 4 is the fifth slot, hence the file of slot 5 below.
    newcamp_selected_slot = 4;
    newcamp_NewPilot();
    ASSERT_TRUE(exists(5));
    // Only the low bytes of slot, stage and mission are set, as the high bytes of such small
    // values are zero. Anything left of the known pilot would break the match.
    std::vector<uint8_t> want(PILOT_RECORD_SIZE, 0);
    want[2] = 5;
    want[2436] = 1;
    want[2438] = 1;
    EXPECT_EQ(bytes(5), want);
}

TEST_F(PilotFile, SlotNamesComeFromTheFilesThatCanBeRead) {
    PilotRecord p = Known();
    std::strcpy(p.name, "RED BARON");
    std::vector<uint8_t> b(PILOT_RECORD_SIZE);
    pilot_Encode(&p, b.data());
    // Each file here carries slot field 3, so the list has to go by file name and not by that
    // field.
    put(1, b);
    std::memset(&b[88], 'B', 32);  // a name of 32 letters
    put(2, b);
    b.resize(100);
    put(4, b);
    std::strcpy(p.name, "");
    // The buffer was cut to 100 bytes for the damaged file and must be full size again before a
    // record is encoded into it.
    b.resize(PILOT_RECORD_SIZE);
    pilot_Encode(&p, b.data());
    put(9, b);
    newcamp_ReadSlotNames();
    struct Want {
        uint32_t state;
        const char* name;
    };
    // Entry k belongs to slot k + 1. Slot 9 holds a readable pilot with an empty name, so the
    // state, not the name, tells a used slot from a free one.
    const Want want[PILOT_SLOTS] = {
        {PILOT_FILE_PILOT, "RED BARON"}, {PILOT_FILE_PILOT, "BBBBBBBBBBBBBBBBBBBBB"}, {PILOT_FILE_NONE, ""},
        {PILOT_FILE_DAMAGED, ""},        {PILOT_FILE_NONE, ""},                      {PILOT_FILE_NONE, ""},
        {PILOT_FILE_NONE, ""},           {PILOT_FILE_NONE, ""},                      {PILOT_FILE_PILOT, ""},
    };
    for (uint32_t k = 0; k < PILOT_SLOTS; k++) {
        EXPECT_EQ(pilot_slot_state[k], want[k].state) << "slot " << k + 1;
        EXPECT_STREQ(pilot_slot_names[k], want[k].name) << "slot " << k + 1;
    }
}

TEST(PilotName, OneRuleDecidesWhetherANameCanBeRead) {
    struct Case {
        const char* name;
        bool visible;
    };
    // A tilde takes the next character with it, so "~5A" leaves a visible A while "~5~6" and "~~"
    // leave nothing. Of the characters tried, the quote (0x22) and 0x7F count as visible, while
    // "!" (0x21) and bytes from 0x80 up do not.
    const Case cases[] = {
        {"", false},         {"   ", false},     {"~5~6", false},   {"~5A", true},  {"\xE9", false},
        {"!", false},        {"\"", true},       {"~", false},      {"~~", false},  {"~~A", true},
        {" \t ~1 ", false},  {"A", true},        {"\x7F", true},    {"\x80\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pilot_NameIsVisible(c.name), c.visible) << '"' << c.name << '"';
    // A null name is a permitted argument and counts as not visible.
    EXPECT_FALSE(pilot_NameIsVisible(nullptr));
}

}  // namespace
