// The host screen: its numeric settings and starting a session over a
// network driver that answers as each case needs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/net/net.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/loading.h"
#include "frontend/netscreens.h"
#include "sim/game.h"

namespace {

// A network driver that records what it was asked.
struct FakeNet {
    // Result of all three connect functions; the tests use 0 for success and -1 for failure.
    int32_t connect = 0;
    std::vector<int32_t> host;  // results in turn; the last repeats
    uint32_t host_calls = 0;
    // Each fake_Host call moves the game clock on by this much, so a wait for the host runs out
    // without real time passing.
    uint32_t ticks_per_call = 10;
    int32_t create = 0;
    uint32_t max_players = 0;
    // Kept apart from the text because a null password and an empty one both end up as "" in
    // password.
    bool had_password = false;
    std::string password, session_name;
    uint32_t closes = 0, creates = 0, connects = 0;
    // Keeps 0xFFFF unless a player is created with exactly four bytes of data, so a missing or
    // wrongly sized team shows up in the checks.
    uint32_t player_data = 0xFFFF;
} Fake;

int32_t fake_Init() { return 0; }
void fake_Close() {}
int32_t fake_Connect(const char* const*) { return Fake.connects++, Fake.connect; }
int32_t fake_ConnectSerial(const uint32_t*) { return Fake.connects++, Fake.connect; }
int32_t fake_ConnectIpx() { return Fake.connects++, Fake.connect; }
int32_t fake_Host(const char* name, const char*, uint32_t max, const char* password, uint32_t, uint32_t, uint32_t,
                  uint32_t) {
    SysTimer.tick_count += Fake.ticks_per_call;
    Fake.max_players = max;
    Fake.had_password = password != nullptr;
    Fake.password = password ? password : "";
    Fake.session_name = name;
    // The index is taken before the count goes up. With results {1, 1, -1} the first three calls
    // give 1, 1, -1 and a fourth gives -1 again; an empty list answers 0 each time.
    uint32_t i = Fake.host_calls++;
    return Fake.host.empty() ? 0 : Fake.host[i < Fake.host.size() ? i : Fake.host.size() - 1];
}
int32_t fake_CloseSession() { return Fake.closes++, 0; }
int32_t fake_CreatePlayer(const char*, uint32_t, const void* data, uint32_t size) {
    Fake.creates++;
    if (size == 4) std::memcpy(&Fake.player_data, data, 4);
    return Fake.create;
}

NetDriver MakeFakeDriver() {
    NetDriver d{};
    d.init = fake_Init;
    d.close = fake_Close;
    d.connectTcpip = fake_Connect;
    d.connectModem = fake_Connect;
    d.connectSerial = fake_ConnectSerial;
    d.connectIpx = fake_ConnectIpx;
    d.hostSession = fake_Host;
    d.closeSession = fake_CloseSession;
    d.createPlayer = fake_CreatePlayer;
    return d;
}
const NetDriver FakeDriver = MakeFakeDriver();

// The saved_ members are filled when the fixture is constructed, before SetUp overwrites the
// globals. That lets a test call SetUp again between table rows without losing the values TearDown
// puts back.
struct HostStart : testing::Test {
    // What the tests change, put back after.
    const NetDriver* saved_driver = net_CurrentDriver;
    const NetDriver* saved_selected = Net.selected_driver;
    uint32_t saved_initialised = Net.initialised;
    SettingsRecord saved_settings = Settings;
    void SetUp() override {
        Fake = FakeNet{};
        Settings = SettingsRecord{};
        std::strcpy(Settings.game_name, "FRIDAY FURBALL");
        std::strcpy(Settings.player_name, "ACE");
        // Lower case on purpose: the tests expect the driver to receive "OPEN".
        std::strcpy(Settings.session_password, "open");
        // Must be set before UseFake below, which picks the selected driver from it.
        Settings.connection_type = 2;
        Settings.dm_max_players = 8;
        Settings.ctf_max_players = 6;
        Settings.dm_rounds = Settings.ctf_rounds = Settings.dm_frag_limit = 10;
        Settings.preferred_team = 2;
        GameMode = GameModeFlags{};
        ModuleRunner.game_module = nullptr;
        ModuleRunner.next = nullptr;
        SysTimer.tick_count = 1000;
        mplobby_status = mplobby_status_timer = 0;
        UseFake();
    }
    // Whichever driver a connect selects, the fake answers.
    static void UseFake() {
        // Reads connection_type at the moment of the call, so a test that changes the type has to
        // call this again. Types 0 and 2 select net_LinkmuxDriver and the others
        // net_DirectPlayDriver, while calls go to the fake in both cases.
        Net.initialised = 0;
        Net.selected_driver = Settings.connection_type == 0 || Settings.connection_type == 2 ? &net_LinkmuxDriver
                                                                                              : &net_DirectPlayDriver;
        net_CurrentDriver = &FakeDriver;
    }
    void TearDown() override {
        Net.selected_driver = saved_selected;
        Net.initialised = saved_initialised;
        net_CurrentDriver = saved_driver;
        Settings = saved_settings;
    }
};

TEST(HostSteppers, EachSettingStopsAtItsLimitsWithThatArrowDisabled) {
    HostStepper steppers[HOST_STEPPERS];
    host_Steppers(steppers);
    // Lower and upper limit of each stepper, in the order host_Steppers fills them; rows 0 and 5
    // are the two player counts checked at the end.
    const int32_t limits[HOST_STEPPERS][2] = {{2, 16}, {1, 99}, {1, 99}, {0, 8}, {0, 6}, {2, 16}, {1, 99}, {0, 8}, {0, 6}};
    for (uint32_t i = 0; i < HOST_STEPPERS; i++) {
        SCOPED_TRACE(i);
        const HostStepper& s = steppers[i];
        *s.value = limits[i][0] + 1;
        // Starts one step inside the limit. Row 0 goes from 3 to 2, its down arrow goes dead, and
        // a further step down still returns 2.
        EXPECT_EQ(host_Step(s, -1), limits[i][0]);
        EXPECT_FALSE(host_StepEnabled(s, -1));
        EXPECT_TRUE(host_StepEnabled(s, +1));
        EXPECT_EQ(host_Step(s, -1), limits[i][0]) << "held at the lower limit";
        *s.value = limits[i][1] - 1;
        EXPECT_EQ(host_Step(s, +1), limits[i][1]);
        EXPECT_FALSE(host_StepEnabled(s, +1));
        EXPECT_TRUE(host_StepEnabled(s, -1));
        EXPECT_EQ(host_Step(s, +1), limits[i][1]) << "held at the upper limit";
        *s.value = -5000;  // a damaged settings file
        // The value is brought into range before the step is applied: row 0 gives 3, where plain
        // addition would give -4999.
        EXPECT_EQ(host_Step(s, +1), limits[i][0] + 1);
    }
    // The steppers point straight into Settings, so a step changes the live setting and needs no
    // copying back.
    EXPECT_EQ(steppers[0].value, &Settings.dm_max_players);
    EXPECT_EQ(steppers[5].value, &Settings.ctf_max_players);
}

TEST_F(HostStart, MaximumPlayersModuleAndPassword) {
    struct Case {
        const char* what;
        int32_t connection, dedicated, game_type;
        // A dedicated server asks for one place more than the setting: 8 becomes 9 for deathmatch
        // and 6 becomes 7 for capture the flag. A playing host asks for the setting itself.
        uint32_t max_players;
        const ModuleRecord* module;
        const char* password;  // null: none sent
        const char* orf;
    } cases[] = {
        {"playing host, TCP/IP", 2, 0, 0, 8, &LocalGameModule, "OPEN", "DM01.ORF"},
        {"dedicated deathmatch", 2, 1, 0, 9, &ServerModule, "OPEN", "DM01.ORF"},
        {"dedicated capture the flag", 1, 1, 1, 7, &ServerModule, "OPEN", "CTF01.ORF"},
        {"modem: no password", 3, 0, 0, 8, &LocalGameModule, nullptr, "DM01.ORF"},
        {"serial: no password", 4, 0, 1, 6, &LocalGameModule, nullptr, "CTF01.ORF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each row fresh settings and counters, so closes and host_calls do not add up
        // across rows.
        SetUp();
        // Only the modem row depends on this; without a number host_Start stops before it
        // connects.
        std::strcpy(Settings.phone_number, "5551234");
        Settings.connection_type = c.connection;
        Settings.dedicated_server = c.dedicated;
        Settings.game_type = c.game_type;
        // SetUp chose a driver for type 2, so the choice is made again for this row's type.
        UseFake();
        EXPECT_EQ(host_Start(), 0u);
        EXPECT_EQ(Fake.max_players, c.max_players);
        EXPECT_EQ(ModuleRunner.game_module, c.module);
        EXPECT_EQ(ModuleRunner.next, &LoadingModule);
        EXPECT_EQ(Fake.had_password, c.password != nullptr);
        // With no password sent the fake holds "", so the text is compared only for rows that
        // expect one.
        if (c.password) {
            EXPECT_EQ(Fake.password, c.password);
        }
        EXPECT_EQ(Fake.session_name, "FRIDAY FURBALL");
        EXPECT_EQ(GameMode.server, 1u);
        EXPECT_EQ(GameMode.local_client, c.dedicated ? 0u : 1u);
        EXPECT_EQ(GameMode.world_display, c.dedicated ? 0u : 1u);
        EXPECT_EQ(GameMode.game_type, (uint32_t)c.game_type);
        EXPECT_STREQ(LevelSelect.orf_name, c.orf);
        EXPECT_EQ(Fake.player_data, 2u) << "the preferred team";
        EXPECT_EQ(Fake.closes, 0u);
    }
}

TEST_F(HostStart, FailuresSayWhyAndCloseTheSession) {
    struct Case {
        const char* what;
        const char* name;
        int32_t connect;
        std::vector<int32_t> host;
        int32_t create;
        // The text host_Start returns, 0 meaning success. Failures before hosting, a bad name or
        // no connection, leave closes at 0; once hosting has been tried, each failure closes the
        // session once. Host result 1 means ask again, 0 made and -1 failed.
        uint32_t text, closes, creates;
    } cases[] = {
        {"no name", "", 0, {0}, 0, 360, 0, 0},
        {"a name of spaces", "   ", 0, {0}, 0, 360, 0, 0},
        {"colour codes only", "~5~6", 0, {0}, 0, 360, 0, 0},
        {"no connection", "GAME", -1, {0}, 0, 40, 0, 0},
        {"host never answers", "GAME", 0, {1}, 0, 361, 1, 0},
        {"host fails", "GAME", 0, {1, 1, -1}, 0, 362, 1, 0},
        {"own player not made", "GAME", 0, {0}, 1, 363, 1, 1},
        {"slow but made", "GAME", 0, {1, 1, 1, 0}, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::strcpy(Settings.game_name, c.name);
        Fake.connect = c.connect;
        Fake.host = c.host;
        Fake.create = c.create;
        EXPECT_EQ(host_Start(), c.text);
        EXPECT_EQ(Fake.closes, c.closes);
        EXPECT_EQ(Fake.creates, c.creates);
        if (c.text) {
            // SetUp cleared this pointer, so a value here could only come from the failed start
            // itself.
            EXPECT_EQ(ModuleRunner.game_module, nullptr);
        }
    }
    // The time-out comes after 320 ticks, not before.
    SetUp();
    Fake.host = {1};
    // At one tick a call, the number of host calls measures the wait in ticks. The range 320 to
    // 322 leaves room for how the first and last call are counted.
    Fake.ticks_per_call = 1;
    EXPECT_EQ(host_Start(), 361u);
    EXPECT_GE(Fake.host_calls, 320u);
    EXPECT_LE(Fake.host_calls, 322u);
}

TEST_F(HostStart, ASessionNameFillingItsFieldIsCutNotOverrun) {
    // Fills the whole field, so nothing inside it marks the end. The fake builds a std::string
    // from the pointer it gets and would read on past the field if host_Start passed it
    // unterminated.
    std::memset(Settings.game_name, 'G', sizeof Settings.game_name);  // no terminator
    std::memset(Settings.session_password, 'p', sizeof Settings.session_password);
    EXPECT_EQ(host_Start(), 0u);
    // One character is given up for the terminator, hence the size less one. The password is cut
    // the same way and arrives in capitals.
    EXPECT_EQ(Fake.session_name, std::string(sizeof Settings.game_name - 1, 'G'));
    EXPECT_EQ(Fake.password, std::string(sizeof Settings.session_password - 1, 'P'));
}

TEST_F(HostStart, ModemNeedsANumber) {
    Settings.connection_type = 3;
    UseFake();
    // The cleared settings hold no number, so the start is refused before any connect function
    // runs. Text 34 is also what mplobby_StatusText gives for status 9.
    EXPECT_EQ(host_Start(), 34u);
    EXPECT_EQ(mplobby_status, 9);
    EXPECT_EQ(Fake.connects, 0u) << "nothing dialled";
    std::strcpy(Settings.phone_number, "5551234");
    // A failed connect over TCP/IP gives text 40 in the table above; for a modem it is 96, with
    // status 10.
    Fake.connect = -1;
    // This system has no modem line: the connection is said to be unavailable.
    EXPECT_EQ(host_Start(), 96u) << "a modem that cannot be used";
    EXPECT_EQ(mplobby_status, 10);
}

}  // namespace
