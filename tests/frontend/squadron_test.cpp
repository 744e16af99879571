// Squadrons of a network game: joining by name and password, or creating.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/memory/mem.h"
#include "frontend/squadron.h"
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
};

TEST_F(Squadrons, ANameIsJoinedWithItsPasswordOrCreated) {
    const std::string long_name(30, 'L');
    struct Case {
        std::string name, password;
        int32_t id;
        uint16_t members;  // of the squadron joined
    } cases[] = {
        {"ALPHA", "pw", 0, 1},    {"BRAVO", "", 1, 1},       {"ALPHA", "pw", 0, 2},
        {"ALPHA", "bad", -1, 0},  {"ALPHA", "", -1, 0},      {"", "x", -1, 0},
        {"alpha", "pw", 2, 1},    {long_name, "pw", 3, 1},  // cut to the field, and found again so
        {long_name.substr(0, 21) + "X", "pw", 3, 2},
        {"BRAVO", "", 1, 2},
    };
    for (const Case& c : cases) {
        int32_t id = squadron_JoinOrCreate(c.name.c_str(), c.password.c_str(), 0);
        EXPECT_EQ(id, c.id) << c.name << "/" << c.password;
        if (id >= 0) {
            EXPECT_EQ(SquadronBuffer[id].members, c.members) << c.name;
        }
    }
    EXPECT_EQ(std::string(SquadronBuffer[3].name), long_name.substr(0, 21));
    EXPECT_EQ(SquadronBuffer[3].name[21], 0);
}

TEST_F(Squadrons, AFullTableTakesNoNewSquadron) {
    for (uint32_t i = 0; i < SQUADRON_RECORDS; i++)
        ASSERT_EQ(squadron_JoinOrCreate(("S" + std::to_string(i)).c_str(), "", i % 16), (int32_t)i);
    EXPECT_EQ(squadron_JoinOrCreate("ONE MORE", "", 0), -1);
    EXPECT_EQ(squadron_JoinOrCreate("S7", "", 0), 7);  // joining still works
    squadron_InitBuffer();  // a new game: every record empty again
    EXPECT_EQ(squadron_JoinOrCreate("ONE MORE", "", 0), 0);
}

TEST(SquadronsWithoutBuffer, NothingIsJoined) {
    SquadronBuffer = nullptr;
    EXPECT_EQ(squadron_JoinOrCreate("ALPHA", "", 0), -1);
}

}  // namespace
