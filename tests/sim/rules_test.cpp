// The game-type rules: what each rule set installs, the sides and marks
// players see, the level block, scores and the frag limit, capture-the-flag
// teams and flags, the end of a round and the rotation, and join data or
// slots that do not hold what they should.
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/files/strtab.h"
#include "engine/system/sysmgr.h"
#include "frontend/pilot.h"
#include "sim/rules.h"
#include "sim/trace.h"
#include "tests/sim/server_support.h"
#include "tests/support/scratch.h"

namespace {

using namespace server_test;

// Test base for the game-type rules. Settings, Dm, Ctf and LevelSelect are globals that outlive a
// test, so they are put into a known state before it and cleaned up after it. Rules_Install is
// left to the test itself, because some settings are read at installation and must be written
// first.
struct Rules : ServerFixture {
    SettingsRecord saved_settings{};
    void SetUp() override {
        ServerFixture::SetUp();
        // The copy is taken before the defaults are written, so TearDown gives back what was there
        // before the test.
        saved_settings = Settings;
        settings_SetDefaults();
        GameMode.single_player = 0;
        GameMode.multiplayer = 1;
        // The round countdown is measured from this tick: a round that ends at 1000 is due to
        // restart at 1600.
        SysTimer.tick_count = 1000;
        Dm = DmState{};
        Ctf_Clear();
        LevelSelect = LevelSelectRecord{};
    }
    void TearDown() override {
        Settings = saved_settings;
        Dm = DmState{};
        Ctf_Clear();
        // A failed ASSERT returns from a test early and can leave this pointing at a table whose
        // local Archive is already gone, so the pointer is dropped here too.
        if (Game.text_table) Game.text_table = nullptr;
        ServerFixture::TearDown();
    }
    // A slot in the game with an aircraft of the player pool.
    PlayerSlot* Player(uint32_t index, int32_t squadron = -1, uint16_t side = 0xFFFF) {
        // The slot is filled by hand, without a join, so no rules hook has run on it yet. A test
        // frees the slot by clearing in_use. That does not hand back the aircraft, and another
        // call for the same index takes a further one from the pool.
        PlayerSlot* s = &Server.slots[index];
        s->in_use = 1;
        s->index = index;
        s->squadron = squadron;
        s->side = side;
        // The slot's name is the roster entry of the same index. Tests rely on that pairing when
        // they look for a team or a role in the roster after a hook was given the slot.
        s->name = &Game.roster[index];
        std::snprintf(Game.roster[index].name, ROSTER_NAME_SIZE, "PILOT%u", index);
        DCB* a = Dcb_Take(&Server.pools.pools[SERVER_POOL_PLAYERS]);
        EXPECT_NE(a, nullptr);
        a->slot_byte = (uint8_t)index;
        // Positive hit points mean the aircraft is still flying. The crash rules tell a live
        // aircraft from a shot-down one by this value.
        a->hit_points = 0x400;
        s->aircraft = a;
        return s;
    }
    // Counts what is in the queue now. Tests that do not settle the queue between cases must
    // compare against an earlier count.
    static uint32_t Count(uint16_t type) {
        uint32_t n = 0;
        for (uint16_t t : QueuedTypes()) n += t == type;
        return n;
    }
    // Walks from the head of the queue and returns the first match, or nullptr if there is none,
    // so tests assert before they read through it. The result points into the queue itself and
    // must not be kept across a Settle.
    static const ServerEvent* Last(uint16_t type) {
        for (ServerEvent* ev = Server.event_queue; ev; ev = reinterpret_cast<ServerEvent*>(ev->link.next))
            if (proto_U16(ev->message, 0) == type) return ev;
        return nullptr;
    }
    // Weapons are numbered from 1, and the count is returned by value. A test that wants to set a
    // store writes through Weapon_StoreCount instead.
    static int16_t Store(DCB* a, uint32_t weapon) { return *Weapon_StoreCount(a, weapon); }
};

// ---- Installation ---------------------------------------------------------------------------

TEST_F(Rules, EachRuleSetInstallsItsServerAndGameValues) {
    // The three limits differ in origin: 12 is taken as set, 40 is cut to 16, and the default
    // rules give 1 whatever these settings say.
    Settings.dm_max_players = 12;
    Settings.ctf_max_players = 40;  // beyond the sixteen slots
    Settings.dm_air_respawn = 1;
    Settings.dm_gload_effects = 1;
    Settings.ctf_gload_effects = 0;
    Settings.ctf_bomb_targets = 1;
    struct Case {
        const char* name;
        const GameRules* rules;
        uint32_t limit, respawn;
        uint8_t bombs_listed;
    };
    const Case cases[] = {{"default", &DefaultRules, 1, 0, 1},
                          {"deathmatch", &DmRules, 12, 1, 0},
                          {"capture the flag", &CtfRules, 16, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No rule set installs 7, so one that left the field alone would fail the check for 0 or 1
        // below.
        Game.bomb_targets_listed = 7;
        Rules_Install(c.rules);
        EXPECT_EQ(Server.rules, c.rules);
        EXPECT_EQ(Server.player_limit, c.limit);
        EXPECT_EQ(Server.respawn_option, c.respawn);
        EXPECT_EQ(Game.bomb_targets_listed, c.bombs_listed);
    }
    // Capture the flag was the last case installed, so its teams are in force here. The ids are
    // drawn at installation, which is why ranges are checked and not fixed values.
    EXPECT_GE(Ctf.team8_id, 27);
    EXPECT_LE(Ctf.team8_id, 30);
    EXPECT_GE(Ctf.team4_id, 3);
    EXPECT_LE(Ctf.team4_id, 6);
    // The same rules go from respawn option 1 to 0 because the setting is read when they are
    // installed. Changing it later needs another Rules_Install.
    Settings.dm_air_respawn = 0;
    Rules_Install(&DmRules);
    EXPECT_EQ(Server.respawn_option, 0u) << "without air respawn the shot-down fall";
    EXPECT_NE(SquadronBuffer, nullptr) << "deathmatch keeps squadrons";
}

TEST_F(Rules, ANewAircraftTakesItsSideByTheRules) {
    struct Case {
        const char* name;
        const GameRules* rules;
        uint32_t index;
        uint8_t sides;
        bool team8;
    };
    // The sides are bit sets: 0xA is 8 with 2, and 6 is 4 with 2. In capture the flag the slot
    // index picks the team, so even index 4 gets bit 8 and odd index 5 gets bit 4.
    const Case cases[] = {{"default: a friendly pilot", &DefaultRules, 0, 0xA, false},
                          {"deathmatch: everybody's target", &DmRules, 3, 2, false},
                          {"capture the flag, even player", &CtfRules, 4, 0xA, true},
                          {"capture the flag, odd player", &CtfRules, 5, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rules_Install(c.rules);
        PlayerSlot* s = Player(c.index);
        // The hook is called through Server.rules, so the case also depends on the installed
        // pointer being the right one.
        Server.rules->player_aircraft(s, s->aircraft);
        EXPECT_EQ(s->aircraft->side_flags, c.sides);
        EXPECT_EQ(s->own_side_flags, c.sides);
        // The enemy side is 4 in every case, even for the odd capture-the-flag player whose own
        // flags contain 4. Who is an enemy there is settled per receiver by the marks hooks.
        EXPECT_EQ(s->enemy_side_flags, 4);
        if (c.rules == &CtfRules) {
            int32_t team = c.team8 ? Ctf.team8_id : Ctf.team4_id;
            EXPECT_EQ(s->squadron, team);
            EXPECT_EQ(Game.roster[c.index].squadron, team) << "the roster carries the team";
        }
        if (c.rules == &DmRules) {
            // The cast is valid because Player takes its aircraft from the player pool.
            EXPECT_EQ(static_cast<DcbPlayer*>(s->aircraft)->invulnerable, RULES_SPAWN_PROTECTION);
        }
        s->in_use = 0;
    }
}

TEST_F(Rules, TheLevelBlockCarriesTheRulesLoadoutAndGameKind) {
    Pilot.loadout[0] = 3;
    Pilot.loadout[1] = 1;
    // The block has one byte per weapon, and the value must be held at 255. Plain truncation would
    // give 900 - 3 * 256 = 132.
    Pilot.loadout[2] = 900;  // more than a byte holds
    // The three g-load settings are 1, 0 and 1 for default, deathmatch and capture the flag, so
    // deathmatch shows that it reads its own setting and not the general one.
    Settings.gload_effects = 1;
    Settings.dm_store1 = 6;
    Settings.dm_store2 = 1;
    Settings.dm_gload_effects = 0;
    Settings.ctf_store1 = 8;
    Settings.ctf_store2 = 3;
    Settings.ctf_gload_effects = 1;
    struct Case {
        const char* name;
        const GameRules* rules;
        std::array<uint8_t, 3> loadout;
        uint8_t role_choice, kind, gload;
    };
    const Case cases[] = {{"default: the pilot's own loadout", &DefaultRules, {3, 1, 255}, 0, 0, 1},
                          {"deathmatch", &DmRules, {6, 1, 0}, 0, 1, 0},
                          {"capture the flag", &CtfRules, {8, 3, 0x77}, 1, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rules_Install(c.rules);
        std::array<uint8_t, PKT_LEVEL_HEADER_SIZE> b{};
        // The marker shows who writes the third weapon: the default rules put 255 over it,
        // deathmatch puts 0, and capture the flag must leave the 0x77 in place.
        b[LEVEL_LOADOUT + 2] = 0x77;  // what the server built
        Server.rules->level_block(&Server.slots[0], b.data());
        for (int i = 0; i < 3; i++) EXPECT_EQ(b[LEVEL_LOADOUT + i], c.loadout[i]) << "weapon " << i + 1;
        EXPECT_EQ(b[LEVEL_ROUND_START], c.role_choice);
        EXPECT_EQ(b[LEVEL_GAME_KIND], c.kind);
        EXPECT_EQ(b[LEVEL_GLOAD], c.gload);
    }
}

// ---- Marks --------------------------------------------------------------------------------

TEST_F(Rules, DeathmatchMarksSquadronMatesFriendsAndEveryOtherPlayerAnEnemy) {
    Rules_Install(&DmRules);
    PlayerSlot* me = Player(0, 5);
    struct Case {
        const char* name;
        int32_t my_team, their_team;
        bool player;
        uint8_t expected;
    };
    // Bit 8 marks a friend and bit 4 an enemy, added to the 2 already there. Two players with
    // squadron -1 have equal values but are not mates, so equality alone is not enough.
    const Case cases[] = {{"a squadron mate", 5, 5, true, 2 | 8},
                          {"another squadron", 5, 6, true, 2 | 4},
                          {"neither in a squadron", -1, -1, true, 2 | 4},
                          {"not a player: its own flags", 5, 5, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        me->squadron = c.my_team;
        PlayerSlot* them = Player(1, c.their_team);
        them->aircraft->side_flags = 2;
        them->aircraft->state_flags = 1;
        // The aircraft stays but its slot is no longer in use, so it counts as no player's. Its
        // flags must then stay 2, although both squadron numbers are 5.
        if (!c.player) them->in_use = 0;
        std::array<uint8_t, 32> r{};
        // Byte 23 of the record starts out with the object's own flags here. The capture-the-flag
        // marks are tested on a zeroed record instead, so there the hook has to write the byte
        // itself.
        r[23] = them->aircraft->side_flags;
        DmRules.object_marks(them->aircraft, me->aircraft, r.data());
        EXPECT_EQ(r[22], 1) << "state flags copied";
        EXPECT_EQ(r[23], c.expected);
        them->in_use = 0;
    }
}

// The receiver is on side 8 with flags 0xA. An object sharing that side is a friend even if it
// also carries 4: 0xC is sent as 8, with the enemy bit removed. Flags without either side bit pass
// unchanged.
TEST_F(Rules, CaptureTheFlagMarksBySharedSideAndShowsFriendlyBombers) {
    Rules_Install(&CtfRules);
    PlayerSlot* me = Player(0);
    me->aircraft->side_flags = 0xA;
    struct Case {
        const char* name;
        uint8_t flags;
        bool player;
        // The role travels in the slot's side field: 0 is a fighter, 1 a bomber and 0xFFFF not
        // chosen yet.
        uint16_t role;
        // The moving mark goes to byte 23 and the fixed one to byte 21. The extra 0x20 appears
        // only in the moving mark of a team mate who flies a bomber; an enemy bomber keeps plain
        // 6, so its role is not given away.
        uint8_t moving, fixed;
    };
    const Case cases[] = {
        {"a team mate fighter", 0xA, true, 0, 0xA, 0xA},
        {"a team mate bomber", 0xA, true, 1, 0xA | 0x20, 0xA},
        {"a team mate before choosing", 0xA, true, 0xFFFF, 0xA, 0xA},
        {"an enemy player", 6, true, 1, 6, 6},
        {"an enemy flag (side 4 only)", 4, false, 0, 4, 4},
        {"our flag (side 8 only)", 8, false, 0, 8, 8},
        {"both bits: shares ours", 0xC, false, 0, 8, 8},
        {"no side at all", 2, false, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSlot* them = Player(1, -1, c.role);
        them->aircraft->side_flags = c.flags;
        if (!c.player) them->in_use = 0;
        std::array<uint8_t, 32> r{};
        CtfRules.object_marks(them->aircraft, me->aircraft, r.data());
        EXPECT_EQ(r[23], c.moving);
        CtfRules.static_marks(them->aircraft, me->aircraft, r.data());
        EXPECT_EQ(r[21], c.fixed);
        them->in_use = 0;
    }
    std::array<uint8_t, 32> r{};
    // This object belongs to no pool or slot, and the receiver is null, so the hook must work out
    // the mark without reading either.
    DCB flag{};
    flag.side_flags = 4;
    CtfRules.object_marks(&flag, nullptr, r.data());
    EXPECT_EQ(r[23], 4) << "no receiver: everything with a side is an enemy";
}

// ---- Scores, crashes and the frag limit ------------------------------------------------------

TEST_F(Rules, ACrashCostsAPointOnlyWhenTheRulesSaySo) {
    struct Case {
        const char* name;
        const GameRules* rules;
        int32_t air_respawn;
        int16_t hit_points;
        int32_t score_after;
    };
    // Every case starts from 5 points. Zero hit points mean the aircraft was shot down before it
    // reached the ground, which is free unless deathmatch runs with air respawn. The last case has
    // that setting on as well and still costs nothing, so it does not reach into capture the flag.
    const Case cases[] = {
        {"deathmatch, a live aircraft crashes", &DmRules, 0, 0x400, 4},
        {"deathmatch, a shot-down one hits the ground", &DmRules, 0, 0, 5},
        {"deathmatch with air respawn: every crash", &DmRules, 1, 0, 4},
        {"capture the flag, a live aircraft", &CtfRules, 1, 0x400, 4},
        {"capture the flag, shot down before", &CtfRules, 1, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This has to precede Rules_Install, which turns the setting into the server's respawn
        // option.
        Settings.dm_air_respawn = c.air_respawn;
        Rules_Install(c.rules);
        PlayerSlot* s = Player(2);
        s->score = 5;
        s->aircraft->hit_points = c.hit_points;
        // The queue is not emptied between cases, so the check below looks at the growth: one more
        // table if the score changed, none if it did not.
        uint32_t scores = Count(EV_SCORES);
        Server.rules->crashed(s, s->aircraft);
        EXPECT_EQ(s->score, c.score_after);
        EXPECT_EQ(Count(EV_SCORES), scores + (c.score_after != 5 ? 1u : 0u)) << "the new scores go out";
        s->in_use = 0;
    }
}

// The round's final table goes out before its win, so that every client
// holds it when the round ends, and the server's trace keeps it.
TEST_F(Rules, ARoundEndsWithItsFinalScoresAheadOfTheWinAndInTheTrace) {
    ScratchDir dir("gyrfin-rules-trace");
    const std::string path = dir + "/trace.txt";
    Trace_Close();
    // The path must be in the environment before Trace_Open, and any trace already open is closed
    // first, so that the lines land in the scratch file.
    setenv("GYRFIN_TRACE", path.c_str(), 1);
    Trace_Open();
    ASSERT_TRUE(Trace_IsOn());
    struct Case {
        const char* what;
        const GameRules* rules;
        uint16_t win;
    } cases[] = {{"deathmatch", &DmRules, EV_PLAYER_WIN}, {"capture the flag", &CtfRules, EV_TEAM_WIN}};
    std::vector<std::string> want_lines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings.dm_frag_limit = 2;
        Rules_Install(c.rules);
        // Clears out events left from the previous case, so that the last two in the queue belong
        // to this round's end.
        Settle();
        PlayerSlot* p[3] = {Player(0), Player(5), Player(9)};
        // The scores are out of slot order on purpose. Slots 0, 5 and 9 hold -1, 2 and 1, so a
        // table sorted best first must read 5, 9, 0, and the negative score checks that points are
        // signed.
        p[0]->score = -1;
        p[1]->score = 2;
        p[2]->score = 1;
        // Different frame numbers keep the trace lines of the two rounds apart.
        Server.frame = c.rules == &DmRules ? 300 : 400;
        uint32_t winner = 0;
        if (c.rules == &DmRules) {
            // Two points meet the limit of 2, so the hook ends the round by itself. The
            // capture-the-flag round is ended by a direct call, since no flags exist here.
            Server.rules->score_changed(p[1]);
            winner = 5;
        } else {
            Ctf_EndGame(Ctf.team4_id, nullptr);
            winner = (uint32_t)Ctf.team4_id;
        }
        std::vector<uint16_t> types = QueuedTypes();
        ASSERT_GE(types.size(), 2u);
        EXPECT_EQ(types[types.size() - 2], EV_SCORES);
        EXPECT_EQ(types.back(), c.win) << "the table first, then the win";
        const ServerEvent* scores = Last(EV_SCORES);
        ASSERT_NE(scores, nullptr);
        EXPECT_EQ(scores->mode, EVENT_TO_ALL);
        // The number of entries is at byte 8 and the entries start at byte 12, four bytes each: a
        // slot number and then a signed score. The second entry therefore has its slot at 16 and
        // its score at 18.
        ASSERT_EQ(proto_U32(scores->message, 8), 3u);
        const int32_t slots[3] = {5, 9, 0}, points[3] = {2, 1, -1};
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(proto_U16(scores->message, 12 + 4 * i), (uint32_t)slots[i]);
            EXPECT_EQ(proto_I16(scores->message, 14 + 4 * i), points[i]);
            // The winner closes every line of the round. The first deathmatch line is "event 300
            // score 5 2 5": slot 5, two points, winner 5.
            want_lines.push_back("event " + std::to_string(Server.frame) + " score " + std::to_string(slots[i]) + " " +
                                 std::to_string(points[i]) + " " + std::to_string(winner));
        }
        for (PlayerSlot* s : p) s->in_use = 0;
        // A round ends once, so the ending state of this case must be wiped before the next one.
        Dm = DmState{};
        Ctf_Clear();
    }
    // The file is read back below, so the trace is closed first to have all its lines written out.
    Trace_Close();
    unsetenv("GYRFIN_TRACE");
    std::vector<std::string> got;
    std::ifstream in(path);
    // The trace may hold other lines as well; the score lines alone are compared, in their order.
    for (std::string l; std::getline(in, l);)
        if (l.find(" score ") != std::string::npos) got.push_back(l);
    EXPECT_EQ(got, want_lines) << "best first, with the winner";
}

TEST_F(Rules, TheFragLimitEndsTheRoundOnceAndTheCountdownRestartsThenRotates) {
    Settings.dm_frag_limit = 1;
    Settings.dm_rounds = 3;
    Settings.dm_rotation = 0;
    Rules_Install(&DmRules);
    PlayerSlot* winner = Player(3);
    PlayerSlot* other = Player(4);
    LevelSelect.region = 0;
    LevelSelect.time_of_day = 1;
    struct Round {
        uint32_t restart;
        int32_t round_after;
    };
    // With three rounds to a mission, the first two ends ask for restart 1 and raise the round
    // number to 1 and 2. The third asks for restart 2, sets the number back to 0 and rotates the
    // mission.
    const Round rounds[] = {{1, 1}, {1, 2}, {2, 0}};
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.restart);
        winner->score = 0;
        Server.rules->score_changed(winner);
        EXPECT_EQ(Count(EV_PLAYER_WIN), 0u) << "no frag yet";
        winner->score = 1;
        Server.rules->score_changed(winner);
        ASSERT_EQ(Count(EV_PLAYER_WIN), 1u) << "the first kill ends it";
        EXPECT_EQ(proto_U32(Last(EV_PLAYER_WIN)->message, 8), 3u) << "the winner's player number";
        // The end is set 600 ticks ahead: 1600 for the first round, which ends at tick 1000.
        EXPECT_EQ(Server.game_over_tick, SysTimer.tick_count.load() + 600);
        // Once a round is ending, neither a higher score nor a direct call to Dm_EndGame may queue
        // a second win or name another winner.
        other->score = 9;
        Server.rules->score_changed(other);
        Dm_EndGame(other);
        EXPECT_EQ(Count(EV_PLAYER_WIN), 1u) << "a round ends once";

        // The two steps pin the boundary: nothing may happen at 599 ticks, and the restart must
        // come at exactly 600.
        SysTimer.tick_count += 599;
        Server.rules->frame();
        EXPECT_EQ(Server.restart_request, 0u) << "still counting";
        SysTimer.tick_count += 1;
        Server.rules->frame();
        EXPECT_EQ(Server.restart_request, r.restart);
        EXPECT_EQ(Dm.round, r.round_after);
        // Clients are told of a next round only when the same mission goes on, not when it
        // rotates.
        EXPECT_EQ(Count(EV_NEXT_ROUND), r.restart == 1 ? 1u : 0u);
        Server.restart_request = 0;  // the server frame acts on it
        Server.rules->frame();
        EXPECT_EQ(Server.restart_request, 0u) << "the countdown ran once";
        // The win must leave the queue before the next pass, which expects to count none at its
        // start.
        Settle();
    }
    // Rotation 0 steps the time from 1 to 2. That does not wrap, so the region stays 0 and the
    // file is still the first one.
    EXPECT_EQ(LevelSelect.time_of_day, 2u) << "rotated to the next time of day";
    EXPECT_STREQ(LevelSelect.orf_name, "DM01.ORF");
}

TEST_F(Rules, TheRotationStepsTimeThenRegionOrDrawsThem) {
    struct Case {
        int32_t rotation;
        bool ctf;
        uint32_t region, time;
        uint32_t region_after, time_after;
        const char *orf, *ref;
    };
    // Rotation 0 steps the time of day, and the region moves on only when the time wraps after 4.
    // Deathmatch region 5 at time 4 wraps both and gives 0 and 0, while region 2 at time 1 becomes
    // region 2 at time 2. File numbers are the region plus one, so region 2 loads DM03.
    const Case cases[] = {
        {0, false, 5, 4, 0, 0, "DM01.ORF", "DM01.REF"},
        {0, false, 2, 1, 2, 2, "DM03.ORF", "DM03.REF"},
        {0, true, 0, 4, 1, 0, "CTF02.ORF", "CTF02.REF"},
        {0, true, 9, 9, 4, 0, "CTF05.ORF", "CTF05.REF"},  // out of range: taken modulo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orf);
        LevelSelect.region = c.region;
        LevelSelect.time_of_day = c.time;
        Rules_RotateMission(c.rotation, c.ctf);
        EXPECT_EQ(LevelSelect.region, c.region_after);
        EXPECT_EQ(LevelSelect.time_of_day, c.time_after);
        EXPECT_STREQ(LevelSelect.orf_name, c.orf);
        EXPECT_STREQ(LevelSelect.ref_name, c.ref);
    }
    // Rotations 1 and 2 draw at random, so no single result can be expected. Many draws are
    // checked against the bounds of six deathmatch regions and five times of day.
    for (int i = 0; i < 200; i++) {
        LevelSelect.region = 3;
        Rules_RotateMission(1, false);
        EXPECT_LT(LevelSelect.region, 6u);
        EXPECT_LT(LevelSelect.time_of_day, 5u);
        Rules_RotateMission(2, true);
        EXPECT_LT(LevelSelect.time_of_day, 5u);
        // The night flag has to follow the time just drawn: 0 for time 0 and 1 for the other four.
        EXPECT_EQ(LevelSelect.night, LevelSelect.time_of_day != 0 ? 1u : 0u);
    }
    LevelSelect.region = 4;
    Rules_RotateMission(2, true);
    EXPECT_EQ(LevelSelect.region, 4u) << "rotation 2 keeps the region";
}

TEST_F(Rules, DeathmatchRearmsWithTheHostsStores) {
    Settings.dm_store1 = 5;
    Settings.dm_store2 = 3;
    Rules_Install(&DmRules);
    PlayerSlot* s = Player(1);
    *Weapon_StoreCount(s->aircraft, 3) = 4;
    // Rearming sets all three weapons. The third was given 4 above and has to come out as 0, since
    // the host has no setting for it in deathmatch.
    DmRules.rearm(s->aircraft, s);
    EXPECT_EQ(Store(s->aircraft, 1), 5);
    EXPECT_EQ(Store(s->aircraft, 2), 3);
    EXPECT_EQ(Store(s->aircraft, 3), 0);
    DmRules.respawned(s->aircraft);
    EXPECT_EQ(static_cast<DcbPlayer*>(s->aircraft)->invulnerable, RULES_SPAWN_PROTECTION);
}

// ---- Capture the flag -------------------------------------------------------------------------

TEST_F(Rules, AJoiningPlayerGetsATeamSlotOrIsRefused) {
    struct Case {
        const char* name;
        int32_t team_choice;
        std::vector<uint8_t> data;
        uint32_t limit;
        std::vector<uint32_t> taken;
        int expected;  // slot, -1 refused
    };
    // A request is four bytes, low byte first: 1 asks for the flag-8 team and 2 for the flag-4
    // team.
    const std::vector<uint8_t> k8 = {1, 0, 0, 0}, k4 = {2, 0, 0, 0};
    // Equal teams go to flag-8. With limit 4 and slots 0 and 2 taken, a request for flag-8 finds
    // its team full and gets slot 1. With limit 3 the flag-4 team has slot 1 alone, so once that
    // is taken a request for it ends in slot 0.
    const Case cases[] = {
        {"equal teams: the flag-8 team", 0, {}, 8, {}, 0},
        {"the smaller team is filled", 0, {}, 8, {0}, 1},
        {"even again", 0, {}, 8, {0, 1}, 2},
        {"a request for the flag-8 team", 1, k8, 8, {0}, 2},
        {"a request for the flag-4 team", 1, k4, 8, {}, 1},
        {"a request is not honoured without the setting", 0, k4, 8, {}, 0},
        {"short join data names no team", 1, {2, 0}, 8, {}, 0},
        {"the requested team is full: the other", 1, k8, 4, {0, 2}, 1},
        {"only below the player limit", 0, {}, 3, {0, 1}, 2},
        {"a full game refuses", 1, k4, 4, {0, 1, 2, 3}, -1},
        {"an odd limit leaves the flag-4 team one slot", 1, k4, 3, {1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings.ctf_team_choice = c.team_choice;
        // The limit reaches the server through Rules_Install, so it has to be set before that
        // call.
        Settings.ctf_max_players = (int32_t)c.limit;
        Rules_Install(&CtfRules);
        for (uint32_t i = 0; i < SERVER_SLOTS; i++) Server.slots[i].in_use = 0;
        // The team counters must agree with the slots marked in use, since choosing the smaller
        // team depends on them.
        for (uint32_t i : c.taken) {
            Server.slots[i].in_use = 1;
            (i & 1 ? Ctf.team4_players : Ctf.team8_players)++;
        }
        int32_t before8 = Ctf.team8_players, before4 = Ctf.team4_players;
        // The pointer refers to the case's own vector and is reset right after the call, so
        // nothing later can read it as another player's join data.
        Net.joined_data = c.data.empty() ? nullptr : c.data.data();
        Net.joined_size = (uint32_t)c.data.size();
        PlayerSlot* s = CtfRules.choose_slot();
        Net.joined_data = nullptr;
        Net.joined_size = 0;
        if (c.expected < 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(Ctf.team8_players + Ctf.team4_players, before8 + before4) << "nothing counted";
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s - Server.slots, c.expected);
        // The choice itself counts the player into the team, before there is an aircraft.
        EXPECT_EQ((c.expected & 1) ? Ctf.team4_players - before4 : Ctf.team8_players - before8, 1);
    }
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) Server.slots[i].in_use = 0;
}

TEST_F(Rules, PlayersLeavingTheirTeamsNeverCountBelowZero) {
    Rules_Install(&CtfRules);
    // The flag-8 team holds one player and the flag-4 team none. The even player leaves twice,
    // taking 1 to 0 and then staying there, and the odd one leaves a team already at 0.
    Ctf.team8_players = 1;
    PlayerSlot* even = Player(2);
    PlayerSlot* odd = Player(3);
    CtfRules.player_left(even);
    CtfRules.player_left(odd);
    CtfRules.player_left(even);
    EXPECT_EQ(Ctf.team8_players, 0);
    EXPECT_EQ(Ctf.team4_players, 0);
    PlayerSlot stray{};  // not one of the server's slots
    // Index 1 would be a valid flag-4 slot. The hook must notice that the slot lies outside the
    // server's array and leave the count at 2.
    stray.index = 1;
    Ctf.team4_players = 2;
    CtfRules.player_left(&stray);
    EXPECT_EQ(Ctf.team4_players, 2);
}

TEST_F(Rules, TheLastFlagOfASideEndsTheRoundForTheOtherTeam) {
    Rules_Install(&CtfRules);
    DCB* flags8[2];
    DCB* flag4 = Object(SERVER_POOL_STATICS, 40, 0, 50);
    // An object counts as a flag through list_flags 4, and its side bit says whose it is. The hut
    // below has side 8 but is not given the list flag, so it adds nothing to the count of 2.
    flag4->list_flags = 4;
    flag4->side_flags = 4;
    CtfRules.static_created(flag4, nullptr);
    for (DCB*& f : flags8) {
        f = Object(SERVER_POOL_STATICS, 10, 0, 20);
        f->list_flags = 4;
        f->side_flags = 8;
        CtfRules.static_created(f, nullptr);
    }
    DCB* hut = Object(SERVER_POOL_STATICS, 1, 0, 1);
    hut->side_flags = 8;
    CtfRules.static_created(hut, nullptr);
    EXPECT_EQ(Ctf.team8_flags, 2);
    EXPECT_EQ(Ctf.team4_flags, 1);

    // Losing the hut changes no count, and both sides still have flags, so it must not end the
    // round.
    CtfRules.static_destroyed(hut);
    CtfRules.static_destroyed(flags8[0]);
    EXPECT_EQ(Ctf.team8_flags, 1);
    EXPECT_EQ(Count(EV_TEAM_WIN), 0u);
    ASSERT_NE(Last(EV_TEXT), nullptr);
    EXPECT_EQ(Last(EV_TEXT)->mode, EVENT_SQUADRON) << "the loss is told to its team only";
    EXPECT_EQ(Last(EV_TEXT)->squadron, Ctf.team8_id);
    // This takes the flag-8 side from 1 to 0, so the other team wins. The win carries the position
    // of the flag that fell last.
    CtfRules.static_destroyed(flags8[1]);
    ASSERT_EQ(Count(EV_TEAM_WIN), 1u);
    const ServerEvent* win = Last(EV_TEAM_WIN);
    EXPECT_EQ(proto_U32(win->message, 8), (uint32_t)Ctf.team4_id) << "the flag-4 team wins";
    EXPECT_EQ(win->has_position, 1);
    EXPECT_EQ(win->position[0], flags8[1]->position[0]);
    // The flag-4 side now has no flags either, but the result already given must stand.
    CtfRules.static_destroyed(flag4);
    EXPECT_EQ(Count(EV_TEAM_WIN), 1u) << "the round has ended already";

    // The countdown clears the flags and every role chosen.
    Settings.ctf_rounds = 2;
    // Roster entry 5 belongs to no slot in this test, so the check below shows that the clearing
    // goes through the roster and not just through the players present.
    Game.roster[5].side = 1;
    SysTimer.tick_count += 600;
    CtfRules.frame();
    EXPECT_EQ(Server.restart_request, 1u);
    EXPECT_EQ(Ctf.team8_flags + Ctf.team4_flags, 0);
    EXPECT_EQ(Game.roster[5].side, 0xFFFF);
}

// No flag-4 flag was ever created, so that side stands at 0 from the start. The check for a side
// without flags runs when a static object is destroyed, even one that is no flag, so the hut's
// fall gives the round to the flag-8 team.
TEST_F(Rules, ASideWithoutFlagsLosesWhenTheFirstObjectFalls) {
    Rules_Install(&CtfRules);
    DCB* flag8 = Object(SERVER_POOL_STATICS, 10, 0, 20);
    flag8->list_flags = 4;
    flag8->side_flags = 8;
    CtfRules.static_created(flag8, nullptr);
    DCB* hut = Object(SERVER_POOL_STATICS, 1, 0, 1);
    CtfRules.static_destroyed(hut);
    ASSERT_EQ(Count(EV_TEAM_WIN), 1u);
    EXPECT_EQ(proto_U32(Last(EV_TEAM_WIN)->message, 8), (uint32_t)Ctf.team8_id);
}

TEST_F(Rules, CaptureTheFlagRearmsFightersAndBombers) {
    Settings.ctf_store1 = 8;
    Settings.ctf_store2 = 2;
    struct Case {
        const char* name;
        uint16_t side;
        int32_t bomber_missiles;
        std::array<int16_t, 3> stores;
    };
    // The stores start at 7, 7 and 9, which shows what rearming leaves alone. A fighter gets the
    // two host settings and keeps its 9. A bomber gets 2 or 0 of the first weapon, keeps its 7 of
    // the second and gets 2 of the third.
    const Case cases[] = {{"fighter", 0, 1, {8, 2, 9}},
                          {"no role yet flies a fighter", 0xFFFF, 1, {8, 2, 9}},
                          {"bomber with missiles", 1, 1, {2, 7, 2}},
                          {"bomber without", 1, 0, {0, 7, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings.ctf_bomber_missiles = c.bomber_missiles;
        Rules_Install(&CtfRules);
        PlayerSlot* s = Player(6, -1, c.side);
        *Weapon_StoreCount(s->aircraft, 1) = 7;
        *Weapon_StoreCount(s->aircraft, 2) = 7;
        *Weapon_StoreCount(s->aircraft, 3) = 9;
        CtfRules.rearm(s->aircraft, s);
        for (uint32_t w = 0; w < 3; w++) EXPECT_EQ(Store(s->aircraft, w + 1), c.stores[w]) << "weapon " << w + 1;
        s->in_use = 0;
    }
}

// ---- Texts ------------------------------------------------------------------------------------

TEST_F(Rules, PlayersEnteringAreAnnouncedByName) {
    Archive archive;
    // The wording of the messages is checked here, so a real string table is needed. It stays in
    // use until the end of the test, where the pointer is cleared before the archive goes out of
    // scope.
    Game.text_table = StrTab_Load("Q47GAME.BIN");
    ASSERT_NE(Game.text_table, nullptr);
    Rules_Install(&DmRules);
    PlayerSlot* s = Player(2);
    DmRules.player_ready(s);
    ASSERT_EQ(QueuedTexts().size(), 1u);
    EXPECT_NE(QueuedTexts()[0].find("PILOT2"), std::string::npos) << QueuedTexts()[0];
    // In deathmatch the one message goes to everybody except the player who entered.
    EXPECT_EQ(Last(EV_TEXT)->mode, EVENT_NOT_SLOT);
    Settle();

    Rules_Install(&CtfRules);
    // This must come before player_ready: Player left the squadron at -1, and the team named in
    // the messages is given to the slot here. Slot 2 is even, so it is the flag-8 team.
    CtfRules.player_aircraft(s, s->aircraft);
    CtfRules.player_ready(s);
    auto texts = QueuedTexts();
    ASSERT_EQ(texts.size(), 2u);
    std::string team = Rules_TeamName(Ctf.team8_id);
    EXPECT_FALSE(team.empty());
    EXPECT_NE(texts[0].find("PILOT2"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(team), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(team), std::string::npos) << texts[1];
    // Of the two messages, the first names the player and the team, and the second tells the
    // player alone which team it is.
    EXPECT_EQ(Last(EV_TEXT)->mode, EVENT_ONLY_SLOT);
    // Every team id the rules can draw has a name, and no other id does.
    for (int32_t id = 0; id < 40; id++) {
        bool team_id = (id >= 3 && id <= 6) || (id >= 27 && id <= 30);
        EXPECT_EQ(Rules_TeamName(id)[0] != 0, team_id) << id;
    }
    // A negative id must give an empty name and not be taken for team 27.
    EXPECT_STREQ(Rules_TeamName(-27), "");
    Game.text_table = nullptr;
}

TEST_F(Rules, HooksHandedSomethingElseThanAServerSlotDoNothing) {
    Rules_Install(&DmRules);
    // This slot is not part of the server's array, and with index 0 it could pass for slot 0. The
    // hooks have to go by its address, and must also accept a null slot.
    PlayerSlot stray{};
    stray.score = 99;
    DmRules.score_changed(&stray);
    DmRules.score_changed(nullptr);
    DmRules.player_ready(&stray);
    // No aircraft is passed either, so the slot has to be turned down before the aircraft is
    // looked at. The score staying at 99 shows that no crash point was taken.
    DmRules.crashed(&stray, nullptr);
    Dm_EndGame(&stray);
    Dm_EndGame(nullptr);
    EXPECT_TRUE(QueuedTypes().empty());
    EXPECT_EQ(Dm.ending, 0u);
    EXPECT_EQ(stray.score, 99);
}

// ---- Through the server ------------------------------------------------------------------------

// Four players join a deathmatch; kills go through the server's hit
// routine; protected aircraft cannot be hit; the frag limit ends the round
// and every player's packet carries the same scores as the server's slots.
TEST_F(Rules, ADeathmatchPlayedThroughTheServerEndsAtTheFragLimitWithScoresAgreeing) {
    GameMode.game_type = 0;
    Settings.dm_frag_limit = 2;
    Settings.dm_rounds = 2;
    // The rules are chosen from the game mode here, not installed by the test, so the settings
    // above must already be in place.
    Server_SelectRules();
    ASSERT_EQ(Server.rules, &DmRules);
    PlayerSlot* p[4];
    for (uint32_t i = 0; i < 4; i++) {
        p[i] = JoinRemote(100 + i, ("PILOT " + std::to_string(i)).c_str());
        ASSERT_NE(p[i], nullptr);
        ASSERT_NE(p[i]->aircraft, nullptr);
        EXPECT_EQ(p[i]->aircraft->side_flags, 2);
        Enter(p[i]);
    }
    Settle();
    // One hit with the largest signed 16-bit damage, sent through the victim's own hit routine, so
    // that protection, the score and the frag limit are handled as in play.
    auto kill = [](PlayerSlot* killer, PlayerSlot* victim) {
        DamageRecord d{};
        d.attacker = killer->aircraft;
        d.damage = 0x7FFF;
        d.multiplier = 0x10000;
        victim->aircraft->hit_routine(victim->aircraft, &d);
    };
    kill(p[0], p[1]);
    EXPECT_EQ(p[0]->score, 0) << "a freshly spawned aircraft is protected";
    EXPECT_GT(p[1]->aircraft->hit_points, 0);
    // Protection is cleared by hand so that the test need not run the frames that would use it up.
    for (PlayerSlot* s : p) static_cast<DcbPlayer*>(s->aircraft)->invulnerable = 0;
    kill(p[0], p[1]);
    EXPECT_EQ(p[0]->score, 1);
    EXPECT_EQ(Count(EV_PLAYER_WIN), 0u);
    // Hit points are set so that the crash counts as that of a live aircraft and costs a point,
    // taking the score from 0 to -1.
    p[3]->aircraft->hit_points = 0x400;
    DmRules.crashed(p[3], p[3]->aircraft);  // a live aircraft flew into the ground
    EXPECT_EQ(p[3]->score, -1);
    // The second kill brings the score from 1 to the limit of 2, and the round must end inside
    // this call.
    kill(p[0], p[2]);
    EXPECT_EQ(p[0]->score, 2);
    ASSERT_EQ(Count(EV_PLAYER_WIN), 1u);
    EXPECT_EQ(proto_U32(Last(EV_PLAYER_WIN)->message, 8), p[0]->index);

    // Every player hears the same scores the server keeps.
    Server_DistributeEvents();
    for (PlayerSlot* s : p) {
        SCOPED_TRACE(s->index);
        Built b = Build(s);
        // Several score tables were queued during the round. The loop keeps the last one in the
        // packet, which is what the client is left with.
        const Event* scores = nullptr;
        for (const Event& e : b.events)
            if (e.type == EV_SCORES) scores = &e;
        ASSERT_NE(scores, nullptr);
        uint32_t n = proto_U32(scores->bytes.data(), 8);
        ASSERT_EQ(n, 4u);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t index = proto_U16(scores->bytes.data(), 12 + 4 * i);
            // The slot number comes out of the packet, so it is checked before it is used as an
            // index.
            ASSERT_LT(index, SERVER_SLOTS);
            EXPECT_EQ(proto_I16(scores->bytes.data(), 14 + 4 * i), Server.slots[index].score) << "player " << index;
        }
        EXPECT_TRUE(b.HasEvent(EV_PLAYER_WIN));
    }
    // The full countdown passes in one step. With two rounds set, the first end asks for restart 1
    // and no rotation.
    SysTimer.tick_count += 600;
    Server.rules->frame();
    EXPECT_EQ(Server.restart_request, 1u) << "the next round of the same mission";
}

}  // namespace
