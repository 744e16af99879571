// Squadrons of a network game: joining by name and password, or creating,
// leaving, and a table that stays sound whatever names players send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "frontend/squadron.h"
#include "sim/server.h"
#include "tests/support/files.h"

namespace {

struct Squadrons : testing::Test {
    void* anchor = nullptr;
    void SetUp() override {
        test_InitArenas(1 << 20);
        anchor = mem_Alloc(0, 4, 0, "squadron test");
        SquadronBuffer = nullptr;
        squadron_InitBuffer();
        ASSERT_NE(SquadronBuffer, nullptr);
    }
    void TearDown() override {
        mem_FreeFromAnchor(anchor);
        SquadronBuffer = nullptr;
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    uint32_t InUse() const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < SQUADRON_RECORDS; i++) n += SquadronBuffer[i].name[0] != 0;
        return n;
    }
};

TEST_F(Squadrons, ANameIsJoinedWithItsPasswordOrCreated) {
    const std::string long_name(30, 'L');
    struct Case {
        std::string name, password;
        uint32_t slot;
        int32_t id;
        uint16_t members;  // of the squadron joined
    } cases[] = {
        {"ALPHA", "pw", 0, 0, 1},    {"BRAVO", "", 1, 1, 1},       {"ALPHA", "pw", 2, 0, 2},
        {"ALPHA", "bad", 3, -1, 0},  {"ALPHA", "", 3, -1, 0},      {"", "x", 3, -1, 0},
        {"alpha", "pw", 3, 2, 1},    {long_name, "pw", 4, 3, 1},  // cut to the field, and found again so
        {long_name.substr(0, 21) + "X", "pw", 5, 3, 2},
        {"BRAVO", "anything", 6, 1, 2},  // no password: anyone may join
        {"ALPHA", "pw", 0, 0, 2},        // already a member: nothing changes
        {"ALPHA", "pw", SERVER_SLOTS, -1, 0},  // no such slot
    };
    for (const Case& c : cases) {
        int32_t id = squadron_JoinOrCreate(c.name.c_str(), c.password.c_str(), c.slot);
        EXPECT_EQ(id, c.id) << c.name << "/" << c.password << " slot " << c.slot;
        if (id >= 0) {
            EXPECT_EQ(SquadronBuffer[id].members, c.members) << c.name;
            EXPECT_EQ(squadron_OfSlot(c.slot), id);
        }
    }
    EXPECT_EQ(std::string(SquadronBuffer[3].name), long_name.substr(0, 21));
    EXPECT_EQ(SquadronBuffer[3].name[21], 0);
    EXPECT_EQ(squadron_OfSlot(3), 2) << "the failed joins left slot 3 in the squadron it made";
}

TEST_F(Squadrons, AWrongPasswordChangesNothing) {
    ASSERT_EQ(squadron_JoinOrCreate("HAWKS", "SECRET", 0), 0);
    ASSERT_EQ(squadron_JoinOrCreate("OWLS", "", 1), 1);
    SquadronRecord before[SQUADRON_RECORDS];
    std::memcpy(before, SquadronBuffer, sizeof before);
    for (const char* wrong : {"SECRE", "SECRETS", "secret", ""})
        EXPECT_EQ(squadron_JoinOrCreate("HAWKS", wrong, 1), -1) << wrong;
    EXPECT_EQ(std::memcmp(before, SquadronBuffer, sizeof before), 0);
    EXPECT_EQ(squadron_OfSlot(1), 1) << "still in its own squadron";
}

TEST_F(Squadrons, MembersAreCountedOnceAndTheLastToLeaveFreesTheRecord) {
    ASSERT_EQ(squadron_JoinOrCreate("A", "", 0), 0);
    ASSERT_EQ(squadron_JoinOrCreate("A", "", 1), 0);
    ASSERT_EQ(squadron_JoinOrCreate("A", "", 1), 0);  // a repeated join is no second member
    EXPECT_EQ(SquadronBuffer[0].members, 2);
    // Joining B while in A leaves A.
    ASSERT_EQ(squadron_JoinOrCreate("B", "", 1), 1);
    EXPECT_EQ(SquadronBuffer[0].members, 1);
    squadron_Leave(0);
    EXPECT_EQ(SquadronBuffer[0].name[0], 0) << "the last member left";
    EXPECT_EQ(squadron_OfSlot(0), -1);
    squadron_Leave(0);  // leaving twice takes nothing from anybody
    EXPECT_EQ(SquadronBuffer[1].members, 1);
    // The freed record and its name can be taken again, with a new password.
    EXPECT_EQ(squadron_JoinOrCreate("A", "NEW", 2), 0);
    EXPECT_EQ(std::string(SquadronBuffer[0].password), "NEW");
    EXPECT_EQ(squadron_JoinOrCreate("A", "", 3), -1);
    squadron_Leave(SERVER_SLOTS + 5);  // no such slot: ignored
    EXPECT_EQ(InUse(), 2u);
}

TEST_F(Squadrons, AnEmptyNameNeverJoinsAFreeRecord) {
    ASSERT_EQ(squadron_JoinOrCreate("A", "", 0), 0);
    squadron_Leave(0);
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(squadron_JoinOrCreate(name, "", 1), -1);
        EXPECT_EQ(squadron_FindByName(name), nullptr);
    }
    EXPECT_EQ(squadron_JoinOrCreate("B", "", 2), 0) << "a free record is taken by a new name";
    EXPECT_EQ(SquadronBuffer[0].members, 1);
}

TEST_F(Squadrons, AFullTableTakesNoNewSquadron) {
    for (uint32_t i = 0; i < SQUADRON_RECORDS; i++)
        ASSERT_EQ(squadron_JoinOrCreate(("S" + std::to_string(i)).c_str(), "", i % SERVER_SLOTS), (int32_t)i);
    // Slot 0 is the only member of S0: joining S1 frees S0 for a new name.
    ASSERT_EQ(squadron_JoinOrCreate("S1", "", 0), 1);
    EXPECT_EQ(squadron_JoinOrCreate("ONE MORE", "", 0), 0);
    // Full again; slot 5 alone in S5 makes its new squadron in that record.
    EXPECT_EQ(squadron_JoinOrCreate("TWO MORE", "", 5), 5);
    EXPECT_EQ(squadron_FindByName("S5"), nullptr);
    EXPECT_EQ(squadron_JoinOrCreate("S7", "", 8), 7);  // joining still works
    EXPECT_EQ(InUse(), SQUADRON_RECORDS - 1) << "S8 went with its only member";
    squadron_InitBuffer();  // a new game: every record empty again
    EXPECT_EQ(squadron_OfSlot(8), -1);
    EXPECT_EQ(squadron_JoinOrCreate("ONE MORE", "", 0), 0);
}

TEST_F(Squadrons, NoRecordFreeMeansNoNewSquadron) {
    // Every record named by others (as a client's table fills from the server's names).
    for (uint32_t i = 0; i < SQUADRON_RECORDS; i++) {
        std::strcpy(SquadronBuffer[i].name, ("N" + std::to_string(i)).c_str());
        SquadronBuffer[i].members = 3;
    }
    EXPECT_EQ(squadron_JoinOrCreate("NEW", "", 0), -1);
    EXPECT_EQ(squadron_OfSlot(0), -1);
    EXPECT_EQ(squadron_JoinOrCreate("N9", "", 0), 9);
    EXPECT_EQ(squadron_JoinOrCreate("NEW", "", 0), -1) << "N9 has other members: the player stays";
    EXPECT_EQ(squadron_OfSlot(0), 9);
    EXPECT_EQ(SquadronBuffer[9].members, 4);
}

TEST(SquadronsWithoutBuffer, NothingIsJoined) {
    SquadronBuffer = nullptr;
    EXPECT_EQ(squadron_JoinOrCreate("ALPHA", "", 0), -1);
    EXPECT_EQ(squadron_FindFree(), nullptr);
    squadron_Leave(0);
    EXPECT_EQ(squadron_OfSlot(0), -1);
}

TEST(SquadronEntry, TheNameKeepsItsCaseThePasswordIsInCapitals) {
    Settings = SettingsRecord{};
    for (char c : std::string("Red Baron's Flying Circus")) squadron_TypeName(c);
    for (char c : std::string("hush-hush 42")) squadron_TypePassword(c);
    EXPECT_STREQ(Settings.squadron_name, "Red Baron's Flying Ci");  // 21 characters
    EXPECT_STREQ(Settings.squadron_password, "HUSH-HUSH 4");        // 11
}

}  // namespace
