// The player's aircraft as an object of the world: damage to its systems,
// repair and reload on the ground, radar contacts and detection, the
// missile lock, waypoints, automatic countermeasures, the wingman orders
// and the end-of-game stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/math/fixed.h"
#include "engine/memory/mem.h"
#include "engine/sound/sndtrig.h"
#include "frontend/pilot.h"
#include "render/terrain.h"
#include "sim/bytecode.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/client_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "tests/support/files.h"

namespace {

// One whole unit in 16.16 fixed point. Positions, speeds and fuel are all written as multiples of
// it.
constexpr int32_t kUnit = 0x10000;

// The log shared by the recorders below. It only grows, so a test clears it before the call whose
// effects it wants to compare, and a comparison covers the order of the calls as well as their
// values.
std::vector<std::string> g_calls;

// Writes the three sound keys, then the volume after v and the flags after f: the damage warning
// reads "sound 6 11 20 v255 f0". A changed volume therefore fails a test as surely as a wrong
// sound.
int32_t rec_Play(const SoundEvent* e) {
    g_calls.push_back("sound " + std::to_string(e->key1) + " " + std::to_string(e->key2) + " " +
                      std::to_string(e->key3) + " v" + std::to_string(e->volume) + " f" + std::to_string(e->flags));
    return 1;
}
void rec_Status(uint32_t bits) { g_calls.push_back("status " + std::to_string(bits)); }
void rec_Trigger(uint32_t kind, uint32_t id) {
    g_calls.push_back("trigger " + std::to_string(kind) + " " + std::to_string(id));
}
void rec_Order(uint32_t order) { g_calls.push_back("order " + std::to_string(order)); }
void rec_Flare(DCB*) { g_calls.push_back("flare"); }
void rec_Chaff(DCB*) { g_calls.push_back("chaff"); }
// The entries are given by position, so they must keep the order of the members of
// PlayerSystemCalls. The last one stays null.
const PlayerSystemCalls kRecorders = {rec_Play, rec_Status, rec_Trigger, rec_Order, rec_Flare, rec_Chaff, nullptr};

// The flags of the damage table as a string of system numbers.
std::string Damaged() {
    // The numbers come in rising order, each followed by a space: systems 3 and 11 give "3 11 ",
    // no damage gives the empty string. The expected strings below need the same trailing space.
    std::string s;
    for (uint32_t f = 0; f < DAMAGE_SYSTEMS; f++)
        if (OwnAircraft.damage[f]) s += std::to_string(f) + " ";
    return s;
}

struct Aircraft : testing::Test {
    void* anchor = nullptr;
    DcbPoolSet set{};
    DcbPlayer* a = nullptr;

    void SetUp() override {
        test_InitArenas(2 << 20);
        // The first allocation of the test. TearDown frees from it, which gives back the pools
        // made later.
        anchor = mem_Alloc(0, 4, 0, "aircraft test");
        g_calls.clear();
        // From here on sounds, status bits, triggers, orders, flares and chaff go to the log and
        // not to the game.
        PlayerCalls = kRecorders;
        OwnAircraft = OwnAircraftState{};
        // The largest value means that no missile has been measured. The zero left by the reset
        // would count as a missile at no distance.
        OwnAircraft.missile_distance = UINT32_MAX;
        PlayerSystems = PlayerSystemsState{};
        RadarContacts = RadarContactList{};
        GameMode = GameModeFlags{};
        GameMode.single_player = 1;
        Game.campaign_work = CampaignState{};
        MissionStats = MissionStatsRecord{};
        Pilot = PilotRecord{};
        Terrain = TerrainRecord{};
        Client.remote_list = nullptr;
        set = DcbPoolSet{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbPlayer), 2, &set.pools[0], &set), 1);
        // The AI pool holds only eight records. Tests with more objects than that must free them
        // or reset the pool as they go.
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbAi), 8, &set.pools[1], &set), 1);
        a = Player_Aircraft(Dcb_Take(&set.pools[0]));
        ASSERT_NE(a, nullptr);
        a->hit_points = 0x400;
        // At 1000 units up, an object placed 1100 lower lies 100 under the ground, which is how
        // the tests hide one from sight.
        a->position[1] = 1000 * kUnit;
        a->radar_mode = 1;
        // With these masks an object of side 4 is an enemy of the player and one of side 8 a
        // friend; the tests below place both.
        a->side_flags = 0xA;
        a->target_mask = 4;
        Level.player = a;
    }
    void TearDown() override {
        mem_FreeFromAnchor(anchor);
        // The record goes with the pools, so the level must not keep pointing at it. The lists of
        // the client and the server are emptied for the same reason.
        Level.player = nullptr;
        Client.remote_list = nullptr;
        PlayerCalls = PlayerSystemCallsDefault;
        Server.pools = DcbPoolSet{};
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    // An AI record at an offset from the aircraft (whole units), airborne.
    DcbAi* Object(double x, double y, double z, uint8_t state = 1, uint8_t side = 4) {
        DCB* o = Dcb_Take(&set.pools[1]);
        EXPECT_NE(o, nullptr);
        DcbAi* ai = static_cast<DcbAi*>(o);
        *ai = DcbAi{};  // a record used before keeps nothing
        // The assignment above also wiped the link to the record's pool. It is set again because
        // the tests free an object through o->pool.
        ai->pool = &set.pools[1];
        ai->position[0] = fx_Add(a->position[0], (int32_t)(x * kUnit));
        ai->position[1] = fx_Add(a->position[1], (int32_t)(y * kUnit));
        ai->position[2] = fx_Add(a->position[2], (int32_t)(z * kUnit));
        // State 1 is an object in the air and 2 one on the ground; side 4 makes it an enemy unless
        // a test says otherwise.
        ai->state_flags = state;
        ai->side_flags = side;
        ai->hit_points = 10;
        return ai;
    }
    // Runs the radar until its next 64th tick.
    void RadarTick() {
        // The loop calls first and tests afterwards, so starting on a 64th tick runs a full new
        // period. Player_UpdateRadar has to advance the counter for it to end, and it doesn't do
        // so for a dead aircraft.
        do Player_UpdateRadar(a);
        while (a->counter % 64 != 0);
    }
};

// ---- Damage ----------------------------------------------------------------------

TEST_F(Aircraft, EachDamageEventFailsItsSystems) {
    // Event 3 takes two systems, 3 and 11, which shifts the later ones: events 11 and 12 break
    // systems 12 and 13. From 13 up an event breaks nothing, however large the number.
    struct Case {
        uint32_t event;
        const char* flags;
    } cases[] = {
        {0, ""},      {1, "1 "},    {2, "2 "},    {3, "3 11 "}, {4, "4 "},   {5, "5 "},    {6, "6 "},
        {7, "7 "},    {8, "8 "},    {9, "9 "},    {10, "10 "}, {11, "12 "}, {12, "13 "}, {13, ""},
        {14, ""},     {31, ""},     {0xFFFFFFFF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        OwnAircraft = OwnAircraftState{};
        // An empty list of systems means that the call must report no new damage.
        bool expect_new = *c.flags != 0;
        EXPECT_EQ(Player_DamageSystem(a, c.event), expect_new);
        EXPECT_EQ(Damaged(), c.flags);
        // The same event again breaks nothing new.
        EXPECT_FALSE(Player_DamageSystem(a, c.event));
        EXPECT_EQ(Damaged(), c.flags);
    }
    // Event 3 with the rudder gone still takes the airbrake.
    OwnAircraft = OwnAircraftState{};
    OwnAircraft.damage[DAMAGE_RUDDER] = 1;
    // One of the two systems was still working, so the call counts as new damage. The result is
    // false only when nothing is left to break.
    EXPECT_TRUE(Player_DamageSystem(a, 3));
    EXPECT_EQ(Damaged(), "3 11 ");
}

TEST_F(Aircraft, RadarDamageSwitchesItOffAndAileronsDriftOnce) {
    a->radar_mode = 1;
    Player_DamageSystem(a, 1);
    EXPECT_EQ(a->radar_mode, 0);
    // The drift is random, so it is drawn twenty times from a fresh state. The limits are about
    // half a unit either way, 0x8000 being 0.5 in 16.16.
    for (int i = 0; i < 20; i++) {
        OwnAircraft = OwnAircraftState{};
        ASSERT_TRUE(Player_DamageSystem(a, 4));
        int32_t drift = OwnAircraft.roll_drift;
        EXPECT_GE(drift, -0x7FFF);
        EXPECT_LE(drift, 0x8000);
        // The ailerons are already broken, so a second hit must not draw a new drift.
        Player_DamageSystem(a, 4);
        EXPECT_EQ(OwnAircraft.roll_drift, drift);
    }
}

TEST_F(Aircraft, TheWarningPlaysOnlyForNewDamage) {
    // Random hits until every system is gone: each call that broke a
    // working system warns once, the others stay silent.
    int warnings = 0, fresh_calls = 0;
    for (int i = 0; i < 400; i++) {
        std::string before = Damaged();
        g_calls.clear();
        Player_RandomDamage(i % 4);
        // New damage is judged from the flags themselves, before and after, and only then compared
        // with what the code reports in new_damage and in the log.
        bool fresh = Damaged() != before;
        fresh_calls += fresh;
        EXPECT_EQ(PlayerSystems.new_damage, fresh ? 1u : 0u);
        if (fresh) {
            EXPECT_EQ(g_calls, (std::vector<std::string>{"sound 6 11 20 v255 f0"}));
            warnings++;
        } else {
            EXPECT_TRUE(g_calls.empty());
        }
    }
    EXPECT_EQ(warnings, fresh_calls);
    EXPECT_GT(warnings, 3);
    // System 0 is missing even after 400 hits: no event breaks it.
    EXPECT_EQ(Damaged(), "1 2 3 4 5 6 7 8 9 10 11 12 13 ");
}

// ---- Repair and reload -------------------------------------------------------------

TEST_F(Aircraft, RestOnTheGroundRepairsAndReloads) {
    // Two limits on the speed: below 0x400, 1/64 of a unit a tick, the aircraft is reloaded, and
    // below 0x200, half of that, it is also repaired. The rows sit on each limit and one step
    // under it.
    struct Case {
        int32_t speed;
        bool reload, repair;
    } cases[] = {{0, true, true}, {0x1FF, true, true}, {0x200, true, false}, {0x3FF, true, false}, {0x400, false, false}};
    Pilot.loadout[0] = 2, Pilot.loadout[1] = 4, Pilot.loadout[2] = 6;
    // With ten of each in stock and nothing fired, the campaign never cuts the loadout here.
    Game.campaign_work.stocks[0] = Game.campaign_work.stocks[1] = Game.campaign_work.stocks[2] = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        g_calls.clear();
        PlayerSystems = PlayerSystemsState{};
        // Set beforehand to show that a reload on the ground switches the unlimited stores off
        // again.
        PlayerSystems.unlimited = 1;
        for (uint32_t f = 0; f < DAMAGE_SYSTEMS; f++) OwnAircraft.damage[f] = 1;
        a->fuel = 0;
        a->gun_rounds = 0;
        a->stores[0] = a->stores[1] = a->stores[2] = 0;
        a->flaps = 0;
        a->flap_motion = 0;
        a->speed = c.speed;
        Player_RepairOnGround(a);
        // 20000 units in 16.16 are 1310720000, which still fits a signed 32-bit number.
        EXPECT_EQ(a->fuel, c.reload ? 20000 * kUnit : 0);
        EXPECT_EQ(a->gun_rounds, c.reload ? 480 : 0);
        EXPECT_EQ(a->stores[1], c.reload ? 4 : 0);
        EXPECT_EQ(PlayerSystems.unlimited, c.reload ? 0u : 1u);
        // The repair mends systems 1 to 13 and leaves 0 alone, the one that no damage event breaks
        // either.
        EXPECT_EQ(Damaged(), c.repair ? "0 " : "0 1 2 3 4 5 6 7 8 9 10 11 12 13 ");
        EXPECT_EQ(a->flap_motion, c.repair ? 1 : 0);
        std::vector<std::string> want;
        if (c.reload) want.push_back("status 4");
        // The reload's status is sent before the repair's trigger and sound, and the comparison
        // insists on that order.
        if (c.repair) want.insert(want.end(), {"trigger 0 0", "sound 0 0 3 v70 f0"});
        EXPECT_EQ(g_calls, want);
    }
    // One reload per landing: the next tick at rest sends nothing, until the
    // aircraft has taken off again.
    a->speed = 0;
    // The first call below still repairs what the last row left broken, so its log is thrown away
    // before the second call is checked.
    a->flaps = 0x40;
    Player_RepairOnGround(a);
    g_calls.clear();
    Player_RepairOnGround(a);
    EXPECT_TRUE(g_calls.empty());
    Player_ClearReloaded();
    Player_RepairOnGround(a);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"status 4"}));
}

TEST_F(Aircraft, TheReloadTakesNoMoreThanTheCampaignHasLeft) {
    // What is left is the stock plus the loadout less what was fired, and a store gets no more
    // than its loadout: 0 + 4 - 3 = 1. The row with stock 0xFFFFFFFF guards the sum, which in 32
    // bits would wrap to 3 and give too few.
    struct Case {
        uint32_t single_player, unlimited;
        uint32_t stock, used, loadout;
        uint16_t count;
    } cases[] = {
        {1, 0, 10, 0, 4, 4},             // plenty
        {1, 0, 0, 0, 4, 4},              // the loadout was taken from the stock already
        {1, 0, 0, 4, 4, 0},              // all of it fired: the stock is used up
        {1, 0, 0, 3, 4, 1},
        {1, 0, 0, 0xFFFFFFF0, 4, 0},     // more used than ever stocked: nothing, never a wrap
        {1, 0, 0xFFFFFFFF, 0, 4, 4},
        {1, 1, 0, 4, 4, 4},              // unlimited
        {0, 0, 0, 4, 4, 4},              // a network game counts no stocks
        {1, 0, 5, 0, 0x20000, 0xFFFF},   // held to the store's width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stock) + " " + std::to_string(c.used));
        GameMode.single_player = c.single_player;
        PlayerSystems.unlimited = c.unlimited;
        for (uint32_t s = 0; s < 3; s++) {
            Game.campaign_work.stocks[s] = c.stock;
            Pilot.loadout[s] = c.loadout;
        }
        // All three counters get the same number so that one expected count serves for each store.
        MissionStats.counters[STAT_STORE1_FIRED] = MissionStats.counters[STAT_STORE2_FIRED] =
            MissionStats.counters[STAT_BOMBS_DROPPED] = c.used;
        Player_ReloadWeapons(a);
        for (uint32_t s = 0; s < 3; s++) EXPECT_EQ(a->stores[s], c.count) << s;
        // The reload counts as done even when the stock gave nothing.
        EXPECT_EQ(PlayerSystems.reloaded, 1u);
    }
    // Each store reads its own statistic.
    GameMode.single_player = 1;
    PlayerSystems.unlimited = 0;
    MissionStats = MissionStatsRecord{};
    // Only bombs were dropped, so only the third store falls to 0 + 4 - 4 = 0; the other two still
    // get their four.
    MissionStats.counters[STAT_BOMBS_DROPPED] = 4;
    for (uint32_t s = 0; s < 3; s++) Game.campaign_work.stocks[s] = 0, Pilot.loadout[s] = 4;
    Player_ReloadWeapons(a);
    EXPECT_EQ(a->stores[0], 4);
    EXPECT_EQ(a->stores[1], 4);
    EXPECT_EQ(a->stores[2], 0);
    // The chat reloads: unlimited ignores the stock; the plain one counts it again.
    Player_ReloadUnlimitedC();
    EXPECT_EQ(a->stores[2], 4);
    Player_ReloadC();
    // The plain reload also clears the unlimited flag that the call before it had set.
    EXPECT_EQ(a->stores[2], 0);
    EXPECT_EQ(PlayerSystems.unlimited, 0u);
}

// ---- Wingman orders ------------------------------------------------------------------

TEST_F(Aircraft, WingmanOrdersByConditionAndEffect) {
    enum Target { kNone, kEnemy, kWingman };
    // airborne is the state of the wingman, not of the player. A program in ai_program has started
    // at once, while one in ai_pending still waits for the wingman to take it up. The rows with
    // reply false must leave all of its fields at zero.
    struct Case {
        uint32_t order;
        bool airborne;
        Target target;
        bool reply;
        uint32_t program, pending;  // BC_* or 0
        uint8_t state, free_target;
        bool targets_enemy;
    } cases[] = {
        {0, false, kNone, true, BC_FORMATION, 0, 4, 0, false},
        {1, false, kNone, true, 0, 0, 0, 0, false},
        {2, true, kNone, true, 0, BC_HUNT, 0, 1, false},
        {2, false, kNone, false, 0, 0, 0, 0, false},   // on the ground: ignored
        {3, true, kEnemy, true, 0, BC_ATTACK, 0, 1, true},
        {3, true, kNone, false, 0, 0, 0, 0, false},
        {3, true, kWingman, false, 0, 0, 0, 0, false},  // not at itself
        {3, false, kEnemy, false, 0, 0, 0, 0, false},
        {4, false, kNone, true, 0, BC_JINK_RIGHT_ATTACK, 0, 1, false},
        {5, false, kNone, true, 0, BC_JINK_LEFT_ATTACK, 0, 1, false},
        {6, false, kNone, true, 0, 0, 0, 0, false},    // the reply plays, nothing changes
        {7, false, kEnemy, true, 0, 0, 0, 0, false},
        {7, false, kNone, false, 0, 0, 0, 0, false},
        {8, true, kNone, true, 0, BC_ESCORT_HUNT, 0, 0, false},
        {8, false, kNone, false, 0, 0, 0, 0, false},
        {9, false, kNone, true, BC_RESUME_ROUTE, 0, 0, 0, false},
        {10, true, kEnemy, false, 0, 0, 0, 0, false},  // from a hostile peer
        {0xFFFF, true, kEnemy, false, 0, 0, 0, 0, false},
    };
    // Indexed by the order, 0 to 9; orders 3 and 6 share an answer. The orders past the end expect
    // no reply, so the test doesn't look them up here.
    const uint16_t replies[] = {0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x18, 0x1B, 0x1C, 0x1D};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.order) + (c.airborne ? " airborne" : " grounded") + " " +
                     std::to_string(c.target));
        // Each row makes two objects, more in all than the pool's eight records, so the pool is
        // emptied every time.
        Dcb_ResetPool(&set.pools[1]);
        set.targets = nullptr;
        g_calls.clear();
        DcbAi* w = Object(10, 0, 0, c.airborne ? 1 : 2, 8);
        DcbAi* enemy = Object(0, 0, 500);
        a->wingman = w;
        a->target = c.target == kEnemy ? enemy : c.target == kWingman ? w : nullptr;
        Player_OrderWingman(a, c.order);
        std::vector<std::string> want;
        if (c.reply) want.push_back("sound 8 11 " + std::to_string(replies[c.order]) + " v255 f2");
        EXPECT_EQ(g_calls, want);
        // The wingman stores where a program starts, not its BC number, so the expected number is
        // translated first; 0 stands for no program.
        EXPECT_EQ(w->ai_program, c.program ? Bc_ProgramStart(c.program) : 0u);
        EXPECT_EQ(w->ai_pending, c.pending ? Bc_ProgramStart(c.pending) : 0u);
        EXPECT_EQ(w->ai_state, c.state);
        EXPECT_EQ(w->ai_free_target, c.free_target);
        // Only order 3 hands the player's target to the wingman. Orders 2, 4 and 5 set
        // ai_free_target but name no target.
        EXPECT_EQ(w->target, c.targets_enemy ? enemy : nullptr);
    }
}

TEST_F(Aircraft, TheTargetsWingmanIsTheNearestObjectAimingAtIt) {
    DcbAi* w = Object(10, 0, 0, 1, 8);
    DcbAi* enemy = Object(0, 0, 500);
    // The two escorts stand 20 and 400 units from the enemy, so the nearest to the target is
    // clear. Both must aim at it to count.
    DcbAi* near_escort = Object(0, 0, 520);
    DcbAi* far_escort = Object(0, 0, 900);
    // The searches look through the set's registered objects, so each one is registered here, the
    // player included.
    for (DCB* o : {static_cast<DCB*>(a), static_cast<DCB*>(w), static_cast<DCB*>(enemy), static_cast<DCB*>(near_escort),
                   static_cast<DCB*>(far_escort)})
        Rel_Register(o, &set);
    a->wingman = w;
    a->target = enemy;
    // Only the player aims at it: its wingman is none (the player is the asker).
    EXPECT_EQ(Player_FindTargetsWingmanC(a), nullptr);
    // Order 6 sends the wingman at the target's own wingman. With none to be found its target must
    // stay empty.
    Player_OrderWingman(a, 6);
    EXPECT_EQ(w->target, nullptr);
    far_escort->target = enemy;
    near_escort->target = enemy;
    EXPECT_EQ(Player_FindTargetsWingmanC(a), near_escort);
    EXPECT_EQ(Player_FindWingmanC(enemy), near_escort);
    Player_OrderWingman(a, 6);
    // Now that an escort is found, the wingman gets it as target and the attack waits as pending,
    // as with order 3.
    EXPECT_EQ(w->target, near_escort);
    EXPECT_EQ(w->ai_pending, Bc_ProgramStart(BC_ATTACK));
    // A friendly escort is not offered.
    near_escort->side_flags = 8;
    far_escort->side_flags = 8;
    EXPECT_EQ(Player_FindTargetsWingmanC(a), nullptr);
    a->target = nullptr;
    EXPECT_EQ(Player_FindTargetsWingmanC(a), nullptr);
    // No wingman, or one that is no AI record: nothing happens.
    g_calls.clear();
    a->wingman = nullptr;
    Player_OrderWingman(a, 0);
    // A plain DCB has none of the ai_ fields that an order writes, so the call must leave it
    // alone.
    DCB plain{};
    a->wingman = &plain;
    Player_OrderWingman(a, 0);
    EXPECT_TRUE(g_calls.empty());
    // The client sends its order on.
    Player_WingmanOrderC(7);
    // This call only passes the order on; the log holds no reply from a wingman.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"order 7"}));
}

// Each of the first four objects fails for one reason: out of sight, too far, on the player's side
// or on the ground. Three of them are nearer than the enemy found at the end, so distance alone
// doesn't decide.
TEST_F(Aircraft, TheNearestEnemyIsInSightAndWithinRange) {
    DcbAi* hidden = Object(0, -1100, 100);  // under the ground
    DcbAi* far = Object(0, 0, 11400);
    DcbAi* friendly = Object(0, 0, 200, 1, 8);
    DcbAi* grounded = Object(0, 0, 300, 2, 4);
    for (DCB* o : {static_cast<DCB*>(hidden), static_cast<DCB*>(far), static_cast<DCB*>(friendly),
                   static_cast<DCB*>(grounded)})
        Rel_Register(o, &set);
    EXPECT_EQ(Player_FindEnemyC(a), nullptr);
    DcbAi* enemy = Object(0, 0, 8000);
    Rel_Register(enemy, &set);
    EXPECT_EQ(Player_FindEnemyC(a), enemy);
}

// State 8 stops an object on either side. Otherwise side 4 is stopped, unless bit 2 is set with
// it, as in the second row.
TEST_F(Aircraft, StopObjectsEndsMissilesAndEnemies) {
    struct Case {
        uint8_t side, state;
        bool stops;
    } cases[] = {{4, 1, true}, {4 | 2, 1, false}, {8, 1, false}, {8, 8, true}, {0xC, 8, true}, {0x80, 2, false}};
    Server.pools = DcbPoolSet{};
    std::vector<DCB*> objects;
    for (const Case& c : cases) {
        DcbAi* o = Object(0, 0, 0, c.state, c.side);
        // Any routine would do here: a think pointer that has become null is the sign that the
        // object was stopped.
        o->think = Player_UpdateRadar;
        // Player_StopObjects works on the server's objects, so the fixture's records are linked
        // into its active list by hand.
        Dcb_Link(&Server.pools.active, o);
        objects.push_back(o);
    }
    Player_StopObjects();
    for (size_t i = 0; i < objects.size(); i++) EXPECT_EQ(objects[i]->think == nullptr, cases[i].stops) << i;
}

// ---- Radar ---------------------------------------------------------------------------

TEST_F(Aircraft, TheForwardViewBox) {
    // The box widens with distance: x and y may reach half of z, so at 100 ahead 50 is inside and
    // 50.5 outside. A target at 0.05 is too close, and the last two rows lie just past and just
    // short of the range given.
    struct Case {
        double x, y, z;
        int32_t range;
        bool inside;
    } cases[] = {
        {0, 0, 100, 15200, true},      {50, 0, 100, 15200, true},    {50.5, 0, 100, 15200, false},
        {0, -50, 100, 15200, true},    {0, 50.5, 100, 15200, false}, {0, 0, -100, 15200, false},
        {0, 0, 0.05, 15200, false},    {0, 0, 2281, 2280, false},    {0, 0, 2279, 2280, true},
    };
    for (const Case& c : cases) {
        DcbAi* t = Object(c.x, c.y, c.z);
        EXPECT_EQ(Player_InViewBox(a, t, c.range * kUnit), c.inside) << c.x << " " << c.y << " " << c.z;
        // Nine rows share eight records, so each object goes back before the next is taken.
        Dcb_Free(t->pool, t);
    }
    // Turned to face +x, what lies on +x is ahead.
    a->yaw = kAngleQuarter;
    DcbAi* t = Object(100, 0, 0);
    // Before the turn this target would have been at z 0, outside the box; with a quarter turn its
    // x becomes the distance ahead.
    EXPECT_TRUE(Player_InViewBox(a, t, 15200 * kUnit));
}

TEST_F(Aircraft, ContactsOutOfRangeOrSightAreDroppedEvery64Ticks) {
    DcbAi* near = Object(0, 0, 1000);
    DcbAi* far = Object(0, 0, 15300);
    DcbAi* hidden = Object(0, -1100, 300);
    // This one is level with the aircraft and off to the side, outside the forward box. It stays
    // in the list, since a contact is dropped only for range or sight.
    DcbAi* other = Object(300, 0, 0);
    RadarContacts = RadarContactList{{near, far, hidden, other}, 4};
    a->target = far;
    a->weapon = 1;
    // Nothing happens between the 64th ticks.
    a->counter = 1;
    Player_UpdateRadar(a);
    EXPECT_EQ(RadarContacts.count, 4u);
    RadarTick();
    // Of four contacts the far and the hidden one go. The others close up in their old order and
    // the freed places become null.
    EXPECT_EQ(RadarContacts.count, 2u);
    EXPECT_EQ(RadarContacts.contacts[0], near);
    EXPECT_EQ(RadarContacts.contacts[1], other);
    EXPECT_EQ(RadarContacts.contacts[2], nullptr);
    EXPECT_EQ(a->target, nullptr);  // it went with its contact
    // A far target that is no contact goes too, unless bombs are selected.
    a->target = far;
    a->weapon = 3;
    // Called directly, the refresh works at once and doesn't wait for a 64th tick.
    Player_RefreshContacts(a);
    EXPECT_EQ(a->target, far);
    a->weapon = 0;
    Player_RefreshContacts(a);
    EXPECT_EQ(a->target, nullptr);
    // A contact removed by the client leaves the list.
    Player_ForgetContact(near);
    EXPECT_EQ(RadarContacts.count, 1u);
    EXPECT_EQ(RadarContacts.contacts[0], other);
}

// The contact list holds plain pointers. Once the client gives a remote copy back to its pool, an
// entry left in the list would point at a free record, so the removal must clear it from there
// too.
TEST_F(Aircraft, ARemoteCopyTheClientLetsGoLeavesTheContacts) {
    ASSERT_EQ(Dcb_CreatePool(sizeof(DcbRemote), 2, &Client.remote_pool, &Client.pools), 1);
    DCB* r = Dcb_Take(&Client.remote_pool);
    DcbAi* other = Object(0, 0, 500);
    ASSERT_NE(r, nullptr);
    Dcb_Link(&Client.remote_list, r);
    RadarContacts = RadarContactList{{r, other}, 2};
    Client_RemoveRemote(r);
    EXPECT_EQ(RadarContacts.count, 1u);
    EXPECT_EQ(RadarContacts.contacts[0], other);
    // The pool's memory goes with the fixture's arena, so the client must not keep the record of
    // it.
    Client.remote_pool = DcbPool{};
}

TEST_F(Aircraft, TheRadarDetectsWhatItSees) {
    // The first row meets every condition and each later one breaks a single one: radar off,
    // behind, too far, on the ground, out of sight.
    struct Case {
        double x, y, z;
        uint8_t state;
        bool radar_on;
        bool detected;
    } cases[] = {
        {0, 0, 5000, 1, true, true},    {0, 0, 5000, 1, false, false}, {0, 0, -5000, 1, true, false},
        {0, 0, 15300, 1, true, false},  {0, 0, 5000, 2, true, false},  {0, -1100, 5000, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.z) + " " + std::to_string(c.radar_on));
        DcbAi* o = Object(c.x, c.y, c.z, c.state);
        // One record serves as the client's whole list of remote copies. It is taken out again
        // below before the record is freed.
        Client.remote_list = o;
        a->radar_mode = c.radar_on;
        RadarTick();
        EXPECT_EQ(o->identified, c.detected ? 1 : 0);
        Client.remote_list = nullptr;
        Dcb_Free(o->pool, o);
    }
    // A selected target close by is known even with the radar off, and a
    // dead aircraft detects nothing.
    a->radar_mode = 0;
    // It lies behind the aircraft, where the radar sees nothing in the rows above, so only being
    // the selected target can make it known.
    DcbAi* t = Object(0, 0, -1000);
    a->target = t;
    RadarTick();
    EXPECT_EQ(t->identified, 1);
    DcbAi* u = Object(0, 0, 1000);
    a->target = u;
    a->hit_points = 0;
    int32_t counter = a->counter;
    // A plain count of 64 replaces RadarTick, which waits on a counter that stands still here.
    // Were the aircraft alive, this target would be found within these ticks.
    for (int i = 0; i < 64; i++) Player_UpdateRadar(a);
    EXPECT_EQ(u->identified, 0);
    EXPECT_EQ(a->counter, counter);
}

TEST_F(Aircraft, TheMissileLockTracksThenLocks) {
    DcbAi* t = Object(40, 30, 2000);
    t->identified = 1;
    a->target = t;
    a->weapon = 1;
    a->stores[0] = 2;
    // The marker starts in the middle, so the time to the lock is the time it needs to reach the
    // target.
    PlayerSystems.lock_marker[0] = PlayerSystems.lock_marker[1] = 0;
    std::string cues;
    for (int i = 0; i < 6; i++) {
        // The cue is 1 while the marker moves and 2 once it has arrived. Two ticks cover about
        // 30.6 of the 40 units and three about 45.9, so the third tick locks.
        Player_UpdateCue(a);
        cues += std::to_string(a->bomb_cue);
    }
    // 2000 units deep the marker slews about 15.3 units a tick: 40 across takes three.
    EXPECT_EQ(cues, "112222");
    // Each row spoils one condition of a lock that would otherwise hold. The third lies just past
    // the range of weapon 1.
    struct Case {
        const char* what;
        uint8_t weapon, radar;
        uint16_t stores;
        uint8_t identified;
        double z;
    } cases[] = {
        {"no stores", 1, 1, 0, 1, 2000},     {"not detected", 1, 1, 2, 0, 2000}, {"beyond its range", 1, 1, 2, 1, 2300},
        {"radar off for the long range", 2, 0, 2, 1, 2000}, {"the gun", 0, 1, 2, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DcbAi* o = Object(0, 0, c.z);
        o->identified = c.identified;
        a->target = o;
        a->weapon = c.weapon;
        a->radar_mode = c.radar;
        a->stores[0] = a->stores[1] = c.stores;
        // An old lock is left in place, so a 0 shows that the failed condition cleared it.
        a->bomb_cue = 2;
        Player_UpdateCue(a);
        EXPECT_EQ(a->bomb_cue, 0);
    }
    // The long-range missile locks with the radar on, from farther out.
    DcbAi* o = Object(0, 0, 9000);
    o->identified = 1;
    a->target = o;
    a->weapon = 2;
    a->radar_mode = 1;
    a->stores[1] = 1;
    // The target is straight ahead and the marker is centred again, so the lock comes on the first
    // tick. At 9000 it is far beyond what weapon 1 accepted above.
    PlayerSystems.lock_marker[0] = PlayerSystems.lock_marker[1] = 0;
    Player_UpdateCue(a);
    EXPECT_EQ(a->bomb_cue, 2);
}

// ---- Waypoints and countermeasures -------------------------------------------------------

TEST_F(Aircraft, AReachedWaypointIsReportedAndTheNextOneTakesOver) {
    // The route is in its packed form: x as 32 bits at byte 0 of a waypoint, z at byte 8. The
    // bytes between stay zero.
    uint8_t route[3 * PKT_WAYPOINT_SIZE] = {};
    const int32_t points[3][2] = {{0, 1000}, {1000, 1000}, {1000, 0}};
    for (int i = 0; i < 3; i++) {
        proto_PutI32(route + i * PKT_WAYPOINT_SIZE, 0, points[i][0] * kUnit);
        proto_PutI32(route + i * PKT_WAYPOINT_SIZE, 8, points[i][1] * kUnit);
    }
    a->waypoints = route;
    a->waypoint_count = 3;
    a->waypoint_current = 0;
    // The steps build on one another: the index each leaves is the one the next starts from. At z
    // 849 the first point is 151 away, 75.5 on the halved scale, and counts as reached. The
    // trigger carries the index of the point just passed, not of the new one.
    struct Step {
        int32_t x, z;  // where the aircraft is
        uint32_t current_after;
        const char* trigger;
    } steps[] = {
        {0, 0, 0, nullptr},           {0, 847, 0, nullptr},          // 153 away: 76.5 on the halved scale
        {0, 849, 1, "trigger 2 0"},   {0, 1000, 1, nullptr},         // the next one is far
        {1000, 1100, 2, "trigger 2 1"}, {1100, 60, 0, "trigger 2 2"},  // the last wraps to the first
    };
    for (const Step& s : steps) {
        g_calls.clear();
        a->position[0] = s.x * kUnit;
        a->position[2] = s.z * kUnit;
        Player_CheckWaypoint(a);
        EXPECT_EQ(a->waypoint_current, s.current_after) << s.x << " " << s.z;
        EXPECT_EQ(g_calls, s.trigger ? std::vector<std::string>{s.trigger} : std::vector<std::string>{});
    }
    // A current index past the route starts again at the first point.
    a->waypoint_current = 7;
    // The aircraft is put on the first point, so falling back to index 0 shows at once as a step
    // on to 1.
    a->position[0] = 0, a->position[2] = 1000 * kUnit;
    Player_CheckWaypoint(a);
    EXPECT_EQ(a->waypoint_current, 1u);
}

TEST_F(Aircraft, CountermeasuresAnswerANearMissileEvery64Ticks) {
    // Bit 1 of the countermeasures releases a flare and bit 2 chaff. On a 64th tick a missile
    // nearer than 760 units is answered and its distance forgotten, even when both bits are off.
    // In the other rows the measured distance must stay.
    struct Case {
        int32_t counter;
        uint32_t distance;
        uint8_t bits;
        std::vector<std::string> calls;
        uint32_t distance_after;
    } cases[] = {
        {64, 759u << 16, 3, {"flare", "chaff"}, UINT32_MAX},
        {128, 100u << 16, 1, {"flare"}, UINT32_MAX},
        {0, 100u << 16, 2, {"chaff"}, UINT32_MAX},
        {0, 100u << 16, 0, {}, UINT32_MAX},
        {65, 100u << 16, 3, {}, 100u << 16},      // not a 64th tick
        {64, 760u << 16, 3, {}, 760u << 16},      // not near enough
        {64, UINT32_MAX, 3, {}, UINT32_MAX},      // none measured
    };
    for (const Case& c : cases) {
        g_calls.clear();
        a->counter = c.counter;
        a->countermeasures = c.bits;
        OwnAircraft.missile_distance = c.distance;
        Player_AutoCountermeasures(a);
        EXPECT_EQ(g_calls, c.calls) << c.counter << " " << c.distance;
        EXPECT_EQ(OwnAircraft.missile_distance, c.distance_after);
    }
}

}  // namespace

// The bomb cue: on every 8th tick, a level aircraft with bombs shows the
// release point while a guided bomb let go now would land on its target.
// Flying level at 300 units, two units a tick, that is for a target on the
// ground from about 70 to 530 units ahead.
TEST_F(Aircraft, TheBombCueShowsTheReleasePointWhileTheTargetIsInReach) {
    // The first two rows lie within reach; each of the others changes one thing and must lose the
    // cue.
    struct Case {
        const char* what;
        double ahead;
        int32_t roll;
        uint16_t bombs;
        uint32_t sight_damaged;
        bool target;
        uint8_t cue;
    } cases[] = {
        {"in reach", 300, 0, 2, 0, true, 2},
        {"near the end of its reach", 500, 0, 2, 0, true, 2},
        {"beyond its glide", 800, 0, 2, 0, true, 0},
        {"passed long ago", -800, 0, 2, 0, true, 0},
        {"banked", 300, 0x800000, 2, 0, true, 0},
        {"no bombs left", 300, 0, 0, 0, true, 0},
        {"the bomb sight damaged", 300, 0, 2, 1, true, 0},
        {"no target", 300, 0, 2, 0, false, 0},
    };
    // The aircraft is 300 up and the targets 300 below it, so they lie on the ground at height 0.
    a->position[1] = 300 * kUnit;
    a->weapon = 3;
    a->speed = a->velocity[2] = 2 * kUnit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DcbAi* t = Object(0, -300, c.ahead, 0, 4);
        a->target = c.target ? t : nullptr;
        a->roll = c.roll;
        a->stores[2] = c.bombs;
        OwnAircraft.damage[DAMAGE_BOMB_SIGHT] = c.sight_damaged;
        a->bomb_cue = 1;
        // Both cues start with values that no row expects, so a result that was never written
        // can't pass.
        OwnAircraft.bomb_cue = 7;
        a->counter = 16;
        Player_UpdateCue(a);
        EXPECT_EQ(a->bomb_cue, c.cue);
        EXPECT_EQ(OwnAircraft.bomb_cue, c.cue == 2 ? 1u : 0u);
        // Between the 8th ticks the cue holds.
        a->target = nullptr;
        // The target is gone, so working the cue out again would give 0. In the rows that show 2,
        // a cue that stays proves the wait for the next 8th tick.
        a->counter = 17;
        Player_UpdateCue(a);
        EXPECT_EQ(a->bomb_cue, c.cue);
        Dcb_Free(t->pool, t);
    }
    OwnAircraft.damage[DAMAGE_BOMB_SIGHT] = 0;
}
