// The connection screen: text entry, the name check, and joining a session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/net/net.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/netscreens.h"
#include "sim/game.h"

namespace {

// Runs the text, join and password functions of the network screens without a network. The first
// tests are plain string cases; the others go through JoinDriver, whose functions answer from Join
// and ServerIdAnswers and record what they were asked. A full join asks the driver to join the
// session, then creates the player, then waits for the server's id, and password_Join turns the
// outcome into a text number. The fakes move SysTimer.tick_count on themselves, so time limits run
// out without real waiting.
TEST(TextEntry, CharactersPastTheFieldAreDropped) {
    struct Case {
        uint32_t size;
        const char* start;
        const char* typed;
        const char* result;
    } cases[] = {
        {22, "", "MAVERICK", "MAVERICK"},
        {6, "", "ABCDEFGH", "ABCDE"},  // size - 1 characters
        {6, "ABCDE", "F", "ABCDE"},
        {2, "", "XY", "X"},
        {1, "", "X", ""},
        {12, "PW", "\t\n\x7f\x01!~", "PW!~"},  // control characters are not typed
        {32, "192.168.", "0.1", "192.168.0.1"},
    };
    for (const Case& c : cases) {
        char field[40];
        // The filler makes a stray write visible. With size 6 the text and its terminator take
        // bytes 0 to 5, and byte 6 must still be 0x7E.
        std::memset(field, 0x7E, sizeof field);
        std::strcpy(field, c.start);
        for (const char* p = c.typed; *p; p++) text_AppendChar(*p, field, c.size);
        EXPECT_STREQ(field, c.result) << c.size << " " << c.typed;
        EXPECT_EQ(field[c.size], (char)0x7E) << "nothing written past the field";
    }
    // A field without a terminator within its size is full.
    char full[4] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(text_AppendChar('E', full, sizeof full), 0);
    EXPECT_EQ(std::string(full, 4), "ABCD");
    EXPECT_EQ(text_AppendChar('E', nullptr, 4), 0);
}

// A ~ and the character after it form a code that shows nothing, so ~5 is blank but ~5A shows its
// A. A space and ! count as blank as well, while the double quote, the next character after !,
// counts as visible.
TEST(TextEntry, ANameMustShowSomething) {
    struct Case {
        const char* text;
        int visible;
    } cases[] = {
        {"ACE", 1}, {"", 0}, {"    ", 0}, {"~5~6", 0}, {"~5 ~6 ", 0}, {"~5A", 1},
        {"!!", 0},  {"\"", 1}, {"~", 0},  {"~~", 0},   {"~~X", 1},   {" a ", 1},
        {"\xC9\xE9", 0},  // no glyph above 127 in the menu fonts: the pilot's rule too
    };
    for (const Case& c : cases) EXPECT_EQ(mplobby_NameIsVisible(c.text), c.visible) << "\"" << c.text << "\"";
    EXPECT_EQ(mplobby_NameIsVisible(nullptr), 0);
}

}  // namespace

// ---- joining a session over a network driver that answers as each case needs

namespace {

struct JoinFake {
    std::vector<int32_t> join;  // results in turn; the last repeats
    uint32_t join_calls = 0, cancels = 0;
    std::string password;
    int32_t create = 0, server_id = 0;
    uint32_t server_id_seconds = 0;
} Join;

NetSession JoinSessionNode{};
NetSession* fake_FindByIndex(uint32_t index) { return index == JoinSessionNode.index ? &JoinSessionNode : nullptr; }
int32_t fake_JoinSession(NetSession*, const char* password) {
    // A try costs ten ticks. Were the clock to stand still, a join that keeps answering 1 would
    // never reach its deadline.
    SysTimer.tick_count += 10;
    // A null password is recorded under a name of its own, so a test can tell it from an empty
    // one.
    Join.password = password ? password : "(null)";
    uint32_t i = Join.join_calls++;
    return Join.join.empty() ? 0 : Join.join[i < Join.join.size() ? i : Join.join.size() - 1];
}
void fake_CancelJoin() { Join.cancels++; }
int32_t fake_CreatePlayer(const char*, uint32_t, const void*, uint32_t) { return Join.create; }
std::vector<int32_t> ServerIdAnswers;  // when set: in turn, the last repeats, 100 ticks each
uint32_t ServerIdCalls = 0;
// Without ServerIdAnswers this gives the one fixed result and leaves the clock alone. With them it
// works through the list at 100 ticks a call.
int32_t fake_GetServerId(uint32_t seconds) {
    Join.server_id_seconds = seconds;
    if (ServerIdAnswers.empty()) return Join.server_id;
    SysTimer.tick_count += 100;
    uint32_t i = ServerIdCalls++;
    return ServerIdAnswers[i < ServerIdAnswers.size() ? i : ServerIdAnswers.size() - 1];
}

// Entries not set here stay null, so code under test that calls another driver function needs a
// fake for it first.
NetDriver MakeJoinDriver() {
    NetDriver d{};
    d.findSessionByIndex = fake_FindByIndex;
    d.joinSession = fake_JoinSession;
    d.cancelJoin = fake_CancelJoin;
    d.createPlayer = fake_CreatePlayer;
    d.getServerId = fake_GetServerId;
    return d;
}
const NetDriver JoinDriver = MakeJoinDriver();

struct JoinTest : testing::Test {
    // What the tests change, put back after.
    const NetDriver* saved_driver = net_CurrentDriver;
    uint32_t saved_initialised = Net.initialised;
    SettingsRecord saved_settings = Settings;
    // Tests call this again for each case. That is harmless to the saved values, since the members
    // above take them once, when the fixture is constructed.
    void SetUp() override {
        Join = JoinFake{};
        JoinSessionNode = NetSession{};
        JoinSessionNode.index = 3;
        Settings = SettingsRecord{};
        std::strcpy(Settings.player_name, "ACE");
        std::strcpy(Settings.join_password, "swordfish");
        // A clock that does not start at 0 shows up a deadline not counted from the moment of the
        // call.
        SysTimer.tick_count = 500;
        Net.initialised = 1;
        net_CurrentDriver = &JoinDriver;
    }
    void TearDown() override {
        Net.initialised = saved_initialised;
        net_CurrentDriver = saved_driver;
        Settings = saved_settings;
    }
};

// An answer of 1 means not yet and is asked again until the time is up, which gives status 4 and
// one cancel. Of the final answers 0 is success, -2 gives 2, -3 gives 6, and -1 or an unknown
// value gives 1.
TEST_F(JoinTest, JoinResultsGiveTheirStatus) {
    struct Case {
        std::vector<int32_t> results;
        uint32_t ticks;
        int32_t status;
        uint32_t cancels;
    } cases[] = {
        {{0}, MPLOBBY_JOIN_TICKS, 0, 0},
        {{1, 1, 0}, MPLOBBY_JOIN_TICKS, 0, 0},
        {{-2}, MPLOBBY_JOIN_TICKS, 2, 0},
        {{1, -1}, MPLOBBY_JOIN_TICKS, 1, 0},
        {{-3}, MPLOBBY_JOIN_TICKS, 6, 0},
        {{7}, MPLOBBY_JOIN_TICKS, 1, 0},  // an answer no driver gives is an error
        {{1}, MPLOBBY_JOIN_TICKS, 4, 1},
        {{1}, PASSWORD_JOIN_TICKS, 4, 1},
        {{1}, MPLOBBY_MODEM_JOIN_TICKS, 4, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        Join.join = c.results;
        EXPECT_EQ(mplobby_JoinSession(&JoinSessionNode, c.ticks), c.status) << c.ticks;
        EXPECT_EQ(Join.cancels, c.cancels);
        if (c.status == 4) {
            // Ten ticks a try: the deadline passes after ticks / 10 tries.
            EXPECT_GE(Join.join_calls, c.ticks / 10);
            EXPECT_LE(Join.join_calls, c.ticks / 10 + 2);
        }
    }
    EXPECT_EQ(mplobby_JoinSession(nullptr, MPLOBBY_JOIN_TICKS), 1);
}

TEST_F(JoinTest, ThePasswordGoesOnlyToASessionThatAsksForIt) {
    EXPECT_EQ(mplobby_JoinSession(&JoinSessionNode, MPLOBBY_JOIN_TICKS), 0);
    EXPECT_EQ(Join.password, "");
    JoinSessionNode.password_required = 1;
    EXPECT_EQ(mplobby_JoinSession(&JoinSessionNode, MPLOBBY_JOIN_TICKS), 0);
    EXPECT_EQ(Join.password, "SWORDFISH");
    // With the field full to its last byte, that byte gives way to the terminator, so one
    // character fewer is sent.
    std::memset(Settings.join_password, 'k', sizeof Settings.join_password);  // no terminator
    EXPECT_EQ(mplobby_JoinSession(&JoinSessionNode, MPLOBBY_JOIN_TICKS), 0);
    EXPECT_EQ(Join.password, std::string(sizeof Settings.join_password - 1, 'K'));
}

// A player that cannot be created gives 5. After that the server's id decides: 0 or more is
// success, -1 gives 7 and -2 gives 4. The mode flags are set first so that the clearing can be
// seen.
TEST_F(JoinTest, TheOwnPlayerAndTheServerId) {
    struct Case {
        int32_t create, server_id, status;
    } cases[] = {{0, 0, 0}, {0, 5, 0}, {1, 0, 5}, {0, -1, 7}, {0, -2, 4}};
    for (const Case& c : cases) {
        SetUp();
        GameMode = GameModeFlags{};
        GameMode.server = GameMode.local_client = GameMode.single_player = 1;
        Join.create = c.create;
        Join.server_id = c.server_id;
        EXPECT_EQ(mplobby_CreateOwnPlayer(30), c.status) << c.create << " " << c.server_id;
        EXPECT_EQ(GameMode.server, 0u);
        EXPECT_EQ(GameMode.local_client, 0u);
        EXPECT_EQ(GameMode.single_player, 0u);
        EXPECT_EQ(GameMode.world_display, 1u);
        if (c.create == 0) {
            EXPECT_EQ(Join.server_id_seconds, 30u);
        }
    }
}

// Here -1 is asked again just like -2, whereas mplobby_CreateOwnPlayer gives up on it. After 16
// waits exactly 1600 ticks have gone, which is not yet past the limit, so a 17th follows.
TEST_F(JoinTest, TheLaunchScreenWaitsForTheServerWithinItsTime) {
    struct Case {
        int32_t create;
        std::vector<int32_t> answers;
        int32_t status;
        uint32_t calls;
    } cases[] = {
        {0, {0}, 0, 1},
        {0, {-2, -1, 0}, 0, 3},  // slow, then there
        {0, {-2}, 4, 17},        // 100 ticks a wait: past 1600 after 17
        {1, {0}, 5, 0},          // no own player: no wait
    };
    for (const Case& c : cases) {
        SetUp();
        Join.create = c.create;
        ServerIdAnswers = c.answers;
        ServerIdCalls = 0;
        EXPECT_EQ(launch_CreateOwnPlayer(LAUNCH_STEP_TICKS), c.status);
        EXPECT_EQ(ServerIdCalls, c.calls);
        EXPECT_EQ(Join.server_id_seconds, c.calls ? 5u : 0u) << "five seconds a wait";
    }
    // SetUp does not empty this list. Left filled, it would override Join.server_id in the tests
    // after this one.
    ServerIdAnswers.clear();
}

// The result is the number of the text to show, 0 for success. Join failures give 40, 41 or 52, a
// failed player 51 and a server id of -1 gives 53. Running out of time gives 50 in either the join
// or the server wait.
TEST_F(JoinTest, APasswordJoinSaysWhatWentWrong) {
    struct Case {
        std::vector<int32_t> join;
        int32_t create, server_id;
        uint32_t text;
    } cases[] = {
        {{0}, 0, 0, 0},    {{-2}, 0, 0, 41}, {{-1}, 0, 0, 40}, {{-3}, 0, 0, 52},
        {{1}, 0, 0, 50},   {{0}, 1, 0, 51},  {{0}, 0, -1, 53}, {{0}, 0, -2, 50},
    };
    for (const Case& c : cases) {
        SetUp();
        JoinSessionNode.password_required = 1;
        Join.join = c.join;
        Join.create = c.create;
        Join.server_id = c.server_id;
        EXPECT_EQ(password_Join(&JoinSessionNode), c.text) << c.join[0] << " " << c.create << " " << c.server_id;
        EXPECT_EQ(Join.password, "SWORDFISH");
        if (c.join[0] == 1) {
            EXPECT_LE(Join.join_calls, PASSWORD_JOIN_TICKS / 10 + 2) << "gives up after its time";
        }
    }
}

// The field takes eleven characters, which is just OPEN SESAME; the comma and all after it are
// dropped.
TEST(PasswordEntry, TypedInCapitalsWithinTheField) {
    Settings = SettingsRecord{};
    EXPECT_FALSE(password_CanAccept()) << "no password: no accept";
    for (char c : std::string("open sesame, friend")) password_TypeChar(c);
    EXPECT_STREQ(Settings.join_password, "OPEN SESAME");
    EXPECT_TRUE(password_CanAccept());
}

}  // namespace
