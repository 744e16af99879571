// The multiplayer screens drawn and driven headless by the pointer and the
// keys over a network driver that answers as each case needs: the session
// list and its scrolling, joining with and without a password, the host
// screen's steppers and start, the password and squadron screens, and the
// launch screen's rows. Each screen has a golden picture.
#include <cstring>
#include <string>
#include <vector>

#include "engine/net/net_local.h"
#include "frontend/handoff.h"
#include "frontend/loading.h"
#include "frontend/netscreens.h"
#include "frontend/pilot.h"
#include "sim/client.h"
#include "tests/frontend/menukit_fixture.h"

namespace menukit_test {
namespace {

// These are the Windows virtual key codes, which for these three keys equal the ASCII control
// characters, so press() can pass them without a character.
constexpr uint32_t kVkReturn = 13, kVkEscape = 27, kVkBack = 8;

// ---- the network, as the screens see it

struct FakeNet {
    std::vector<std::string> sessions;  // listed at each enumeration; a name starting with '*' asks a password
    // What the fakes hand back. Zero is success for each of them, so a fresh FakeNet connects,
    // creates its player and hosts, and a case sets only the step it wants to fail.
    int32_t connect = 0, enumerate = 0, create = 0, server_id = 0, host = 0;
    std::vector<int32_t> join;  // results in turn, the last repeats
    // One entry for each join call, so its length also counts the calls and picks the next result
    // from join.
    std::vector<std::string> join_passwords;
    uint32_t enumerations = 0, hosts = 0, host_max = 0;
    // The same text stands for a null password, so it cannot tell an open game from no game; check
    // hosts for that.
    std::string host_password = "(none)";
} Fake;

// A session's identity comes from its position alone, so it survives repeated enumerations and a
// selected game stays selected. Position 0 gives first byte 1, position 1 gives 2. The fixed last
// byte keeps the result different from the all-zero guid that SetUp puts in the selection.
// Positions 256 apart would collide; the longest list here has 20.
NetGuid GuidOf(uint32_t i) {
    NetGuid g{};
    g.bytes[0] = (uint8_t)(i + 1);
    g.bytes[15] = 0x5A;
    return g;
}
int32_t fake_Init() { return Net.initialised = 1, 0; }
void fake_Close() { Net.initialised = 0; }
int32_t fake_Connect(const char* const*) { return Fake.connect; }
// Stands in for a search answer. The list is cleared and rebuilt from Fake.sessions, so calling it
// repeatedly adds no duplicates, and a test changes the listed games by changing that vector.
// "*CLOSED SKIES" is listed as "CLOSED SKIES" with the locked flag set; the star itself never
// reaches the screen.
int32_t fake_Enumerate() {
    Fake.enumerations++;
    netlist_Clear();
    for (uint32_t i = 0; i < Fake.sessions.size(); i++) {
        const std::string& s = Fake.sessions[i];
        const bool locked = !s.empty() && s[0] == '*';
        const NetGuid g = GuidOf(i);
        netlist_AddSession(s.c_str() + (locked ? 1 : 0), &g, &NET_APP_GUID, locked, 1, 8, 0, 0, 0, 0);
    }
    return Fake.enumerate;
}
int32_t fake_Zero() { return 0; }
int32_t fake_Join(NetSession*, const char* password) {
    // A null password is recorded under its own text, so a test that expects an empty string fails
    // if null was sent instead.
    Fake.join_passwords.push_back(password ? password : "(null)");
    // The password was pushed first, so this is the number of the current call, counted from zero.
    // With join = {1, 1, 0} the calls return 1, 1, 0 and then 0 for good; with an empty vector
    // they return 0.
    const size_t i = Fake.join_passwords.size() - 1;
    return Fake.join.empty() ? 0 : Fake.join[i < Fake.join.size() ? i : Fake.join.size() - 1];
}
int32_t fake_Host(const char*, const char*, uint32_t max, const char* password, uint32_t, uint32_t, uint32_t,
                  uint32_t) {
    // Counted before the result is returned, so refused attempts show too; the launch test needs
    // this to prove there was no second try.
    Fake.hosts++;
    Fake.host_max = max;
    Fake.host_password = password ? password : "(none)";
    return Fake.host;
}
int32_t fake_Create(const char*, uint32_t, const void*, uint32_t) { return Fake.create; }
int32_t fake_ServerId(uint32_t) { return Fake.server_id; }
void fake_Nothing() {}

// Only the network calls are faked. The session list entries are the real netlist functions, so
// the screens look games up in the same list that fake_Enumerate fills.
NetDriver MakeDriver() {
    NetDriver d{};
    d.addSession = netlist_AddSession;
    d.removeSession = netlist_RemoveSession;
    d.clearSessions = netlist_Clear;
    d.findSessionByGuid = netlist_FindByGuid;
    d.findSessionByIndex = netlist_FindByIndex;
    d.renumberSessions = netlist_Renumber;
    d.init = fake_Init;
    d.close = fake_Close;
    d.connectTcpip = fake_Connect;
    d.connectModem = fake_Connect;
    // Lambdas without captures convert to plain function pointers. They read the global Fake when
    // called, so a later change to Fake.connect takes effect without building a new driver.
    d.connectSerial = [](const uint32_t*) { return Fake.connect; };
    d.connectIpx = [] { return Fake.connect; };
    d.startEnumSessions = fake_Enumerate;
    d.stopEnumSessions = fake_Zero;
    d.closeSession = fake_Zero;
    d.joinSession = fake_Join;
    d.hostSession = fake_Host;
    d.createPlayer = fake_Create;
    d.getServerId = fake_ServerId;
    d.cancelJoin = fake_Nothing;
    return d;
}
const NetDriver FakeDriver = MakeDriver();

// Puts the fake driver and known settings under a screen, then plays the part of the program's
// main loop: enter() starts a screen, tick() runs it, and click(), type() and press() feed it
// input. Nothing here follows ModuleRunner.next, so a test that wants the next screen must leave
// this one and enter that one itself.
struct NetScreens : KitFixture {
    // Read when the fixture is built, before SetUp replaces both drivers; TearDown puts these
    // values back.
    const NetDriver* saved_driver = net_CurrentDriver;
    const NetDriver* saved_selected = Net.selected_driver;
    // The screen that TearDown will leave. A test that calls leave() itself must then either enter
    // another screen or set this to null, or leave() runs twice.
    const ModuleRecord* screen = nullptr;

    void SetUp() override {
        KitFixture::SetUp();
        // Must come before anything reaches the driver: the fakes answer from this one global, and
        // counts from an earlier test would spoil the expectations.
        Fake = FakeNet{};
        netlist_Clear();
        Net.initialised = 0;
        Net.selected_driver = &net_LinkmuxDriver;
        net_CurrentDriver = &FakeDriver;
        handoff_Reset();
        // Every setting from its default, whatever an earlier test left,
        // but the kit's own.
        const SettingsRecord kit = Settings;
        settings_SetDefaults();
        // The defaults have just overwritten the whole record, so the values KitFixture::SetUp had
        // in place are copied back from the kit copy.
        Settings.full_screen = kit.full_screen;
        Settings.menus_in_window = kit.menus_in_window;
        Settings.music_on = kit.music_on;
        Settings.music_volume = kit.music_volume;
        std::strcpy(Settings.player_name, "ACE");
        std::strcpy(Settings.tcp_address, "10.0.0.7");
        std::strcpy(Settings.game_name, "FRIDAY FURBALL");
        Settings.connection_type = 2;
        Settings.dm_max_players = 8;
        Settings.dm_rounds = 3;
        Settings.dm_frag_limit = 10;
        Settings.ctf_max_players = 6;
        Settings.ctf_rounds = 2;
        GameMode = GameModeFlags{};
        menu_return_screen = nullptr;
        password_next_screen = nullptr;
        mplobby_selected_guid = NetGuid{};
    }
    void TearDown() override {
        // The screen leaves while the fake driver is still current, so whatever leaving calls in
        // the driver reaches the fakes. The real drivers return only after that.
        if (screen && screen->leave) screen->leave();
        netlist_Clear();
        Net.initialised = 0;
        Net.selected_driver = saved_selected;
        net_CurrentDriver = saved_driver;
        GameMode = GameModeFlags{};
        menu_return_screen = nullptr;
        KitFixture::TearDown();
    }
    // One pass of the loop. The clock moves by exactly one count after drawing, so ticks(85) means
    // 85 counts whatever the speed of the machine.
    void tick() {
        screen->update();
        screen->draw();
        SysTimer.tick_count = SysTimer.tick_count + 1;
    }
    void enter(const ModuleRecord* s) {
        screen = s;
        // Cleared so that a nonzero value later can only come from the screen being entered, not
        // from the one before it.
        menu_leave_now = 0;
        s->enter();
        move(632, 8);  // the pointer out of the way, wherever an earlier test left it
        tick();
        // Runs the opening transition to its end, so tests and golden pictures start from a
        // settled screen. The limit of 200 keeps a transition that never ends from hanging the
        // test.
        for (int n = 0; MenuTransition.active && n < 200; n++) tick();
    }
    void ticks(int n) {
        for (int i = 0; i < n; i++) tick();
    }
    // Press and release fall in separate ticks, so the screen's update sees the button held once
    // before it sees it let go.
    void click(int x, int y) {
        move(x, y);
        left_down(x, y);
        tick();
        left_up(x, y);
        tick();
    }
    void type(const char* text) {
        for (const char* c = text; *c; c++) {
            const uint32_t vk = (*c >= 'a' && *c <= 'z') ? (uint32_t)(*c - 32) : (uint8_t)*c;
            // The key code goes in the low byte and the character in the next one. For 'a' the key
            // is 65 (0x41) and the character 97 (0x61), giving 0x6141. A single tick after the
            // loop follows the whole text.
            key(vk | (uint32_t)(uint8_t)*c << 8);
        }
        tick();
    }
    void press(uint32_t vk) {
        key(vk);
        tick();
    }
    // The spot of a menu text: its place in the table, nudged inside.
    static void text_at(uint32_t n, int* x, int* y) {
        // ASSERT_NE returns from the function it stands in and so needs a void one, which is why
        // the position comes back through pointers.
        const StringTableEntry* e = StrTab_Entry((int32_t)n, Game.text_table);
        ASSERT_NE(e, nullptr) << n;
        *x = e->x + 4;
        *y = e->y + 6;
    }
    void click_text(uint32_t n) {
        int x = 0, y = 0;
        text_at(n, &x, &y);
        click(x, y);
    }
    void golden(const char* name) {
        // Asks for a full repaint and draws without an update or a clock step, so the picture
        // shows the state the last tick left.
        menu_redraw = 1;
        screen->draw();
        golden_Compare(Viewport.frame, Palette.rgb, name);
    }
};

// ---- the connection screen

enum : uint32_t { kHostText = 45, kJoinText = 60, kSearchText = 90 };

// The expected top rows follow from seven visible rows: the largest top row is the count less
// seven, never below zero. Eight games give 1 and twenty give 13, while seven still fit without
// scrolling.
TEST_F(NetScreens, TheSessionListScrollsByItsCount) {
    struct Case {
        uint32_t sessions;
        uint32_t up, down;   // the arrows' states at the top
        int32_t last_top;    // the largest top row
    } cases[] = {
        {0, BUTTON_DISABLED, BUTTON_DISABLED, 0},
        {7, BUTTON_DISABLED, BUTTON_DISABLED, 0},
        {8, BUTTON_DISABLED, BUTTON_NORMAL, 1},
        {20, BUTTON_DISABLED, BUTTON_NORMAL, 13},
    };
    enter(&MpLobbyModule);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessions);
        Fake.sessions.clear();
        for (uint32_t i = 0; i < c.sessions; i++) Fake.sessions.push_back("GAME " + std::to_string(i));
        mplobby_ResetSessions();
        // Called directly, so the list is filled at once without running a search through the
        // screen.
        fake_Enumerate();
        mplobby_Scroll(0);
        EXPECT_EQ(mplobby_ArrowState(43), c.up);
        EXPECT_EQ(mplobby_ArrowState(44), c.down);
        EXPECT_EQ(mplobby_ThumbY(), 260) << "the thumb starts at the top";
        // Thirty steps are more than the 13 the longest list allows, so this also proves that
        // scrolling stops at the end; the loop back up does the same for the top.
        for (int i = 0; i < 30; i++) mplobby_Scroll(1);
        EXPECT_EQ(mplobby_top_row, c.last_top);
        if (c.last_top > 0) {
            EXPECT_EQ(mplobby_ArrowState(43), BUTTON_NORMAL);
            EXPECT_EQ(mplobby_ArrowState(44), BUTTON_DISABLED);
            EXPECT_GT(mplobby_ThumbY(), 260);
            EXPECT_LE(mplobby_ThumbY(), 360 - 1) << "the thumb stays on its track";
        }
        for (int i = 0; i < 30; i++) mplobby_Scroll(-1);
        EXPECT_EQ(mplobby_top_row, 0);
    }
}

TEST_F(NetScreens, ASearchListsTheGamesAndSelectsTheFirst) {
    Fake.sessions = {"FRIDAY FURBALL", "*CLOSED SKIES", "DAWN PATROL"};
    enter(&MpLobbyModule);
    click_text(kSearchText);
    EXPECT_EQ(mplobby_searching, 1u) << "a TCP/IP search";
    // Long enough for the search to have enumerated at least once. It may have done so more often,
    // hence the lower bound instead of an exact count.
    ticks(85);
    ASSERT_GE(Fake.enumerations, 1u);
    ASSERT_EQ(Net.session_count, 3u);
    const NetGuid first = GuidOf(0);
    EXPECT_EQ(std::memcmp(&mplobby_selected_guid, &first, sizeof first), 0) << "the first row is chosen";
    // A second row is chosen by a click on it; a click below the list chooses nothing new.
    const StringTableEntry* list = StrTab_Entry(89, Game.text_table);
    ASSERT_NE(list, nullptr);
    // From the list's text, 44 down is the first row, 17 more the second, and 6 more lands inside
    // it: 67 in all.
    click(list->x + 40, list->y + 44 + 17 + 6);
    const NetGuid second = GuidOf(1);
    EXPECT_EQ(std::memcmp(&mplobby_selected_guid, &second, sizeof second), 0);
    golden("mplobby_tcpip");
    // A search that cannot connect stops with the status of a failed connection.
    click_text(39);
    EXPECT_EQ(mplobby_searching, 0u);
    Fake.connect = 1;
    click_text(kSearchText);
    EXPECT_EQ(mplobby_searching, 0u);
    EXPECT_EQ(mplobby_status, 1);
}

TEST_F(NetScreens, JoiningAnOpenGameGoesToTheLoadingScreenAsANetworkClient) {
    // The join results are played in turn, and the create and server results matter only once a
    // join has succeeded. A join result of 1 means not finished yet: {1, 1, 0} must be asked three
    // times and ends joined. Each other case fails at one step and expects that step's own status,
    // such as -3 from the join giving 6.
    struct Case {
        std::vector<int32_t> join;
        int32_t create, server_id;
        int32_t status;  // 0: joined
    } cases[] = {
        {{1, 1, 0}, 0, 0, 0}, {{-2}, 0, 0, 2},  {{-3}, 0, 0, 6},
        {{-1}, 0, 0, 1},      {{0}, 1, 0, 5},   {{0}, 0, -1, 7}, {{0}, 0, -2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.join.back() << " " << c.create << " " << c.server_id);
        Fake = FakeNet{};
        Fake.sessions = {"FRIDAY FURBALL"};
        Fake.join = c.join;
        Fake.create = c.create;
        Fake.server_id = c.server_id;
        // A leftover password, planted to prove that an open game is joined with an empty one and
        // not with this.
        std::strcpy(Settings.join_password, "OLD");
        // Wiped for each case, or the modules left by an earlier successful join would satisfy the
        // checks.
        ModuleRunner = ModuleRunnerState{};
        enter(&MpLobbyModule);
        click_text(kSearchText);
        ticks(85);
        ASSERT_EQ(Net.session_count, 1u);
        click_text(kJoinText);
        for (const std::string& p : Fake.join_passwords) EXPECT_EQ(p, "") << "an open game is sent no password";
        if (c.status == 0) {
            EXPECT_EQ(menu_leave_now, 1u);
            EXPECT_EQ(ModuleRunner.next, &LoadingModule);
            EXPECT_EQ(ModuleRunner.game_module, &ClientModule);
            EXPECT_EQ(ModuleRunner.return_to, &MpLobbyModule);
            EXPECT_EQ(GameMode.server, 0u);
            EXPECT_EQ(GameMode.world_display, 1u);
        } else {
            EXPECT_EQ(menu_leave_now, 0u) << "the player stays to try again";
            EXPECT_EQ(mplobby_status, c.status);
            EXPECT_EQ(mplobby_joining, 0u);
        }
        // Each case enters the screen afresh, so the old one is left and its hotspots detached
        // first. The null keeps TearDown from leaving it again.
        screen->leave();
        screen = nullptr;
        hotspot_Detach();
    }
}

TEST_F(NetScreens, AProtectedGameAsksForItsPasswordWhichIsNeverShown) {
    Fake.sessions = {"*CLOSED SKIES"};
    // The first join is refused for its password and the second succeeds, which matches the two
    // attempts made below.
    Fake.join = {-2, 0};
    enter(&MpLobbyModule);
    click_text(kSearchText);
    ticks(85);
    click_text(kJoinText);
    EXPECT_TRUE(Fake.join_passwords.empty()) << "the password screen joins";
    ASSERT_EQ(ModuleRunner.next, &PasswordModule);
    EXPECT_EQ(password_next_screen, &LoadingModule);
    screen->leave();
    // No module runner works between the screens here, so the test fills in by hand where the
    // password screen was entered from.
    ModuleRunner.previous = &MpLobbyModule;
    std::memset(Settings.join_password, 0, sizeof Settings.join_password);
    enter(&PasswordModule);
    EXPECT_STREQ(password_session_name, "CLOSED SKIES");
    EXPECT_EQ(password_AcceptState(), BUTTON_DISABLED) << "nothing typed: nothing to accept";
    type("wrong");
    EXPECT_STREQ(Settings.join_password, "WRONG") << "typed in capitals";
    EXPECT_EQ(password_AcceptState(), BUTTON_NORMAL);
    press(kVkReturn);
    ASSERT_EQ(Fake.join_passwords.size(), 1u);
    EXPECT_EQ(Fake.join_passwords[0], "WRONG");
    EXPECT_EQ(menu_leave_now, 0u);
    EXPECT_NE(std::strstr(mplobby_status_line, "WRONG PASSWORD"), nullptr) << mplobby_status_line;
    golden("password_wrong");
    // The frame shows marks, never the password.
    click_text(461);
    // Five presses, one for each letter of "WRONG", which the refusal left in the field.
    for (int i = 0; i < 5; i++) press(kVkBack);
    // Fourteen characters are typed; the nine of "SWORDFISH" and the first two digits make the
    // eleven that are kept.
    type("swordfish12345");
    EXPECT_STREQ(Settings.join_password, "SWORDFISH12") << "at most eleven characters";
    press(kVkReturn);
    ASSERT_EQ(Fake.join_passwords.size(), 2u);
    EXPECT_EQ(Fake.join_passwords[1], "SWORDFISH12");
    EXPECT_EQ(ModuleRunner.next, &LoadingModule);
    EXPECT_EQ(ModuleRunner.game_module, &ClientModule);
}

TEST_F(NetScreens, TypingANameIsBoundedEscapeRestoresItAndABlankNameIsReplaced) {
    enter(&MpLobbyModule);
    click_text(17);
    ASSERT_EQ(mplobby_edit_field, Settings.player_name);
    type("MAVERICK THE SECOND OF HIS NAME");
    // The text fills the buffer up to its last byte, which stays free for the terminating zero.
    EXPECT_EQ(std::strlen(Settings.player_name), sizeof Settings.player_name - 1);
    press(kVkEscape);
    EXPECT_STREQ(Settings.player_name, "ACE") << "Escape gives the name back";
    EXPECT_EQ(mplobby_edit_field, nullptr);
    EXPECT_EQ(menu_leave_now, 0u) << "the Escape ended the typing, not the screen";
    click_text(17);
    for (int i = 0; i < 3; i++) press(kVkBack);
    // This is not an empty string, yet nothing of it is visible, so the replacement must depend on
    // what would be drawn and not on the length.
    type("~5  ");
    press(kVkReturn);
    EXPECT_STREQ(Settings.player_name, netscreen_Text(37)) << "a name that shows nothing";
    // The address field of the TCP/IP panel.
    click_text(24);
    ASSERT_EQ(mplobby_edit_field, Settings.tcp_address);
    type(":2300");
    press(kVkReturn);
    EXPECT_STREQ(Settings.tcp_address, "10.0.0.7:2300");
}

TEST_F(NetScreens, EveryConnectionTypeHasItsPanelAndIpxResetsTheLobbyChoice) {
    Settings.lobby_program = 1;
    Settings.connection_type = 1;
    enter(&MpLobbyModule);
    EXPECT_EQ(mplobby_LobbyChoice(), 0u) << "IPX on entry shows the web browser";
    EXPECT_EQ(Settings.lobby_program, 1) << "until the player steps the choice";
    // Unavailable networks fail as such (the fake answers for either driver).
    Net.selected_driver = &net_DirectPlayDriver;
    // The same failed connection gave status 1 in the TCP/IP search test; here, with IPX and the
    // DirectPlay driver selected, it must give 10.
    Fake.connect = 1;
    click_text(kSearchText);
    EXPECT_EQ(mplobby_status, 10);
    EXPECT_STREQ(netscreen_Text(mplobby_StatusText(10)), "~2THIS CONNECTION IS NOT AVAILABLE ON THIS SYSTEM.");
    Fake.connect = 0;
    // The arrows step through the types, each with its panel.
    const uint32_t order[] = {2, 3, 4, 0, 1};
    // Starting from type 1, the arrow passes 4, wraps to 0 and comes back to 1, so every panel is
    // visited once. The comparison inside works both ways: the arrow must be hidden for type 0 and
    // must not be for the others.
    for (uint32_t want : order) {
        click_text(19);
        EXPECT_EQ(Settings.connection_type, (int32_t)want);
        const uint32_t arrows = mplobby_ArrowState(43);
        EXPECT_EQ(arrows == BUTTON_HIDDEN, want == 0) << "no list online";
    }
    EXPECT_EQ(mplobby_LobbyChoice(), 0u);
    // The modem dials only a number.
    screen->leave();
    Settings.connection_type = 3;
    enter(&MpLobbyModule);
    std::memset(Settings.phone_number, 0, sizeof Settings.phone_number);
    // Set after enter(), so the click meets these drivers whatever entering the screen selected.
    Net.selected_driver = &net_DirectPlayDriver;
    net_CurrentDriver = &FakeDriver;
    click_text(35);
    EXPECT_EQ(mplobby_status, 9) << "nothing dialled";
}

// ---- the host screen

TEST_F(NetScreens, TheHostScreenStepsItsRulesAndHostsADedicatedServer) {
    // One below the limit, so the first click reaches 16 and the second proves that the value
    // stops there.
    Settings.dm_max_players = 15;
    std::strcpy(Settings.session_password, "");
    enter(&HostModule);
    golden("host_deathmatch");
    click_text(312);
    EXPECT_EQ(Settings.dm_max_players, 16);
    EXPECT_EQ(host_ButtonState(312), BUTTON_DISABLED) << "the most pilots";
    click_text(312);
    EXPECT_EQ(Settings.dm_max_players, 16);
    // The password is typed in capitals.
    click_text(344);
    type("secret");
    press(kVkReturn);
    EXPECT_STREQ(Settings.session_password, "SECRET");
    // A name that shows nothing cannot be hosted.
    click_text(347);
    // More presses than the fourteen characters of the name from SetUp, so the field ends up empty
    // and the extra presses must do no harm.
    for (int i = 0; i < 20; i++) press(kVkBack);
    type("   ");
    press(kVkReturn);
    EXPECT_EQ(host_ButtonState(175), BUTTON_DISABLED) << "no start without a name";
    click_text(175);
    press(kVkReturn);  // Enter starts too
    EXPECT_EQ(Fake.hosts, 0u);
    EXPECT_STREQ(host_status_line, netscreen_Text(360));
    click_text(347);
    type("NIGHT OWLS");
    press(kVkReturn);
    // The dedicated server: one seat more, the server module.
    click_text(286);
    click_text(175);
    ASSERT_EQ(Fake.hosts, 1u) << host_status_line;
    // Sixteen pilots and the extra seat of the dedicated server.
    EXPECT_EQ(Fake.host_max, 17u);
    EXPECT_EQ(Fake.host_password, "SECRET");
    EXPECT_EQ(ModuleRunner.game_module, &ServerModule);
    EXPECT_EQ(ModuleRunner.next, &LoadingModule);
    EXPECT_EQ(ModuleRunner.return_to, &HostModule);
    EXPECT_STREQ(LevelSelect.orf_name, "DM01.ORF");
}

TEST_F(NetScreens, TheOtherGameTypeKeepsItsRecordsAndOnlyTheActiveOneIsStored) {
    Settings.dm_region = 0;
    Settings.ctf_region = 2;
    enter(&HostModule);
    click_text(307 + 9);  // the deathmatch region, one on
    click_text(289);      // capture the flag
    golden("host_ctf");
    click_text(324 + 5);  // its region, one on
    // The screen works on its own copies and stores them on leaving, so the settings are read only
    // afterwards. The stored capture the flag region is 1 and not 3: its copy started from 0, not
    // from the 2 in the settings, and was stepped once.
    screen->leave();
    screen = nullptr;
    EXPECT_EQ(Settings.game_type, 1);
    EXPECT_EQ(Settings.ctf_region, 1) << "the records of capture the flag were not loaded from the settings";
    EXPECT_EQ(Settings.dm_region, 0) << "deathmatch was not the active type";
}

// ---- the squadron screen

TEST_F(NetScreens, TheSquadronNameKeepsItsCaseAndThePasswordIsInCapitals) {
    std::memset(Settings.squadron_name, 0, sizeof Settings.squadron_name);
    std::memset(Settings.squadron_password, 0, sizeof Settings.squadron_password);
    Settings.preferred_team = 1;
    enter(&SquadronModule);
    EXPECT_EQ(squadron_Team(), 1u);
    click_text(467);
    type("Night Owls");
    press(kVkReturn);
    click_text(468);
    type("hoot");
    press(kVkReturn);
    click_text(476);
    golden("squadron");
    EXPECT_STREQ(Settings.squadron_name, "Night Owls");
    EXPECT_STREQ(Settings.squadron_password, "HOOT");
    press(kVkEscape);
    EXPECT_EQ(ModuleRunner.next, &MpLobbyModule);
    // The team chosen by the click is checked only after this, since leaving is what must have
    // stored it.
    screen->leave();
    screen = nullptr;
    EXPECT_EQ(Settings.preferred_team, 2);
}

// ---- the launch screen

TEST_F(NetScreens, TheLaunchScreenJoinsStepByStepAndStopsAtAFailure) {
    // The row is where the failure must be reported: the address is checked in row 0 and the join
    // in row 3. For a successful join the row is not looked at, because the empty text selects the
    // other branch.
    struct Case {
        const char* file;
        std::vector<int32_t> join;
        int32_t server_id;
        uint32_t row;
        const char* text;  // the row's text after the steps; "" for joined
    } cases[] = {
        {"[CONNECT]\r\nADDR=10.0.0.9\r\n", {0}, 0, 4, ""},
        {"[CONNECT]\r\nADDR=10.0.0.9\r\n", {-2}, 0, 3, "~2WRONG PASSWORD."},
        {"[CONNECT]\r\nADDR=10.0.0.9\r\n", {-3}, 0, 3, "~2THAT GAME IS FULL."},
        {"[CONNECT]\r\nADDR=10.0.0.9\r\n", {-1}, 0, 3, "~2COULD NOT CONNECT. CHECK THE ADDRESS AND TRY AGAIN."},
        {"[CONNECT]\r\nADDR=NOT AN ADDRESS\r\n", {0}, 0, 0, "~2NO SERVER ADDRESS WAS GIVEN."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Fake = FakeNet{};
        Fake.sessions = {"FRIDAY FURBALL"};
        Fake.join = c.join;
        Fake.server_id = c.server_id;
        ModuleRunner = ModuleRunnerState{};
        // Written before enter(), and again for each case, so the screen finds this case's own
        // file when it starts.
        folder.write("launch.cfg", c.file);
        enter(&LaunchModule);
        ticks(6);
        if (!*c.text) {
            EXPECT_EQ(ModuleRunner.next, &LoadingModule);
            EXPECT_EQ(ModuleRunner.game_module, &ClientModule);
            EXPECT_EQ(ModuleRunner.return_to, &LaunchModule);
        } else {
            EXPECT_STREQ(launch_RowText(c.row), c.text);
            EXPECT_EQ(launch_Step(), 0u) << "the chain stopped";
            EXPECT_EQ(menu_leave_now, 0u);
        }
        if (c.join[0] == -2) golden("launch_wrong_password");
        screen->leave();
        screen = nullptr;
        hotspot_Detach();
    }
}

TEST_F(NetScreens, ALaunchFileServerThatCannotHostStopsWithoutHostingAgain) {
    folder.write("launch.cfg", "[CONNECT]\r\nSERVER=1\r\n");
    Fake.host = -1;
    enter(&LaunchModule);
    // Far more ticks than the six that carry a whole join through, so a screen that tried again
    // would have hosted more than once by now.
    ticks(20);
    EXPECT_EQ(Fake.hosts, 1u) << "one try, no endless loop";
    EXPECT_STREQ(launch_RowText(0), netscreen_Text(362));
    EXPECT_EQ(menu_leave_now, 0u) << "the player can read it and go back";
    EXPECT_TRUE(std::ifstream(folder.dir + "/launch.cfg").good()) << "a server's launch file stays";
}

}  // namespace
}  // namespace menukit_test
