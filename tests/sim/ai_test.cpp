// AI pilots: objects made from a mission's placements, flights and missile
// sites, the events the AI raises, hits and losses, and the checks that
// refuse mission data the AI tables cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/input/key.h"
#include "engine/net/net.h"
#include "engine/system/module.h"
#include "platform/plat_session.h"
#include "platform/platform.h"
#include "sim/ai.h"
#include "sim/ai_local.h"
#include "sim/aircraft_types.h"
#include "sim/bytecode.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/local_local.h"
#include "sim/mission.h"
#include "sim/mission_write.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/weapons.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

constexpr int32_t kUnit = 0x10000;
using Key = std::vector<uint32_t>;  // {kind, id, kind2, id2[, kind3, id3]}

std::vector<Key> g_events;
void rec_Raise(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2) { g_events.push_back({kind, id, kind2, id2}); }
void rec_RaiseWith(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2, uint32_t kind3, uint32_t id3) {
    g_events.push_back({kind, id, kind2, id2, kind3, id3});
}
uint32_t rec_None(uint32_t) { return 0; }
void rec_NoRaise(uint32_t, uint32_t, uint32_t, uint32_t) {}
void rec_NoWreck(DCB*) {}

PlayerSlot g_slots[SERVER_SLOTS];

// Placements: an aircraft of a group (airborne or on the ground), a ground
// unit, a static unit.
MissionPlacementBytes Aircraft(uint8_t kind, uint8_t group, int32_t x, int32_t z, bool airborne = true,
                               uint8_t type = 1, uint8_t formation = 0) {
    int32_t height = airborne ? (500 * kUnit) << 4 : -1;
    MissionPlacementBytes p = Mission_Placement(kind, 1, PLACE_CLASS_AIRCRAFT, type, group, x * kUnit, height,
                                                z * kUnit, 0);
    p[PLACE_AIRBORNE] = airborne;
    p[PLACE_FORMATION] = formation;
    p[PLACE_SKILL] = 3;
    p[PLACE_FLAGS] = AI_PLACE_TALLY;
    return p;
}
MissionPlacementBytes Ground(uint8_t kind, uint8_t group, uint8_t unit, int32_t x, int32_t z) {
    return Mission_Placement(kind, 1, PLACE_CLASS_GROUND, unit, group, x * kUnit, -1, z * kUnit, 0);
}

MissionImage EmptyMission() {
    MissionImage m;
    Mission_SetHeader(&m, 0, 0, 0, 1);
    m.shapes = {"fgt_a.pak"};
    m.routes.push_back({Mission_RoutePoint(0, 0, 0, 0), Mission_RoutePoint(0, 100 * kUnit, 1, 0),
                        Mission_RoutePoint(0, 200 * kUnit, 0, 0)});
    m.waypoint_lists.push_back({Mission_Waypoint(0, 500 * kUnit, 5000 * kUnit, 0, 0)});
    return m;
}

struct AiTest : testing::Test {
    std::vector<uint8_t> file;

    void SetUp() override {
        test_InitArenas(1 << 22, 65536, 65536);
        GameMode = GameModeFlags{};
        GameMode.server = 1;
        GameMode.single_player = 1;
        Level.mission_shape_base = 40;
        Level.static_count = 0;
        Server.rules = nullptr;
        Server.frame = 20000;
        Mission = MissionRecord{};
        ASSERT_TRUE(level_CreateServerPools());
        std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);
        Server.slots = nullptr;
        MissionCalls = MissionRoutines{rec_None, rec_None, rec_NoRaise, rec_NoWreck};
        AiCalls = AiRoutines{rec_Raise, rec_RaiseWith};
        g_events.clear();
        MissionStats = MissionStatsRecord{};
        MissionTally = MissionTallyRecord{};
        Game.campaign_work = CampaignState{};
        Damage = DamageRecord{};
    }
    void TearDown() override {
        Ai_ResetStatics();
        Ai_ResetRoutines();
        Level_ResetRoutines();
        Mission = MissionRecord{};
        Server.pools = DcbPoolSet{};
        Server.slots = nullptr;
        Level.mission_shape_base = 0;
        GameMode = GameModeFlags{};
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }

    // Loads the image as the mission and makes its objects the way a
    // session start does.
    void Start(const MissionImage& m) {
        file = Mission_Write(m);
        Mission.mission = file.data();
        MissionFault fault;
        ASSERT_EQ(Level_CheckMission(file.data(), (uint32_t)file.size(), &Mission.layout, &fault), 1) << fault.text;
        Create();
    }
    // A world reset from the same file image.
    void Restart() {
        for (uint32_t s : {SERVER_POOL_AI, SERVER_POOL_WEAPONS, SERVER_POOL_STATICS})
            Dcb_ResetPool(&Server.pools.pools[s]);
        Server.pools.active = Server.pools.targets = nullptr;
        Create();
    }
    static void Create() {
        std::memset(Mission.group_aircraft_on_ground, 0, sizeof Mission.group_aircraft_on_ground);
        Ai_ResetStatics();
        ASSERT_EQ(Level_CreateObjects(), 1);
        Ai_BuildFlights();
        Ai_LinkLaunchers();
        Ai_SnapshotCounts();
        g_events.clear();
    }
    // The AI object made from a placement, or null.
    static DcbAi* Of(uint32_t placement) {
        const DcbPool* p = &Server.pools.pools[SERVER_POOL_AI];
        for (uint32_t i = 0; i < p->count; i++) {
            DCB* o = Dcb_Record(p, i);
            if (!o->is_free && o->trigger_id == placement) return static_cast<DcbAi*>(o);
        }
        return nullptr;
    }
    // The player's aircraft in slot 0, flown in this process.
    static DCB* Player(int32_t x = 0, int32_t z = 0, uint8_t side = AI_SIDE_PLAYER | AI_SIDE_FRIENDLY) {
        DCB* a = Dcb_Take(&Server.pools.pools[SERVER_POOL_PLAYERS]);
        EXPECT_NE(a, nullptr);
        a->side_flags = side;
        a->state_flags = AI_ON_AIRBORNE;
        a->position[0] = x * kUnit;
        a->position[1] = 400 * kUnit;
        a->position[2] = z * kUnit;
        a->trigger_id = 99;
        a->group = 0;
        Server.slots = g_slots;
        g_slots[0].in_use = 1;
        g_slots[0].aircraft = a;
        return a;
    }
    static void Hit(DCB* object, DCB* attacker, uint32_t damage, int32_t multiplier = 0x10000, uint8_t flags = 0) {
        DamageRecord d{};
        d.attacker = attacker;
        d.damage = damage;
        d.damage_flags = flags;
        d.multiplier = multiplier;
        d.weapon_id = 77;
        Ai_HitObject(object, &d);
    }
    static bool Raised(const Key& k) {
        for (const Key& e : g_events)
            if (e == k) return true;
        return false;
    }
};

// ---- Creation and flights ------------------------------------------------------------

// Leaders are the first aircraft of their group, wingmen take the slots in
// placement order, and a restart from the same file image names every
// object as the first start did.
TEST_F(AiTest, FlightsAndInstanceNumbersSurviveARestart) {
    MissionImage m = EmptyMission();
    m.placements = {Aircraft(PLACE_KIND_ENEMY, 2, 100, 0), Aircraft(PLACE_KIND_ENEMY, 2, 120, 0),
                    Ground(PLACE_KIND_ENEMY, 40, AI_UNIT_FLAK, 0, 900), Aircraft(PLACE_KIND_ENEMY, 2, 140, 0),
                    Ground(PLACE_KIND_ENEMY, 40, AI_UNIT_AAA, 30, 900)};
    Start(m);
    const uint8_t want_instance[] = {1, 2, 1, 3, 2};
    const uint8_t want_slot[] = {0, 1, 0, 2, 0};
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run ? "after the restart" : "first start");
        for (uint32_t i = 0; i < 5; i++) {
            ASSERT_NE(Of(i), nullptr) << i;
            EXPECT_EQ(Of(i)->instance, want_instance[i]) << i;
            EXPECT_EQ(Level_Placement(i)[PLACE_SLOT], want_slot[i]) << i;
        }
        EXPECT_EQ(Game.objects_by_id[2], Of(0));
        EXPECT_EQ(Of(0)->wingman, Of(1));
        EXPECT_EQ(Of(1)->wingman, Of(3));
        EXPECT_EQ(Of(3)->wingman, nullptr);
        EXPECT_EQ(Of(1)->leader, Of(0));
        EXPECT_EQ(Of(3)->leader, Of(0));
        EXPECT_EQ(Of(0)->wingman_flag, 0);
        EXPECT_EQ(Of(3)->wingman_flag, 1);
        EXPECT_EQ(Mission.group_aircraft_alive[2], 3);
        EXPECT_EQ(Mission.group_ground_alive[40], 2);
        EXPECT_EQ(Ai.initial_aircraft[2], 3);
        Restart();
    }
}

// What an aircraft takes from its type and placement.
TEST_F(AiTest, AircraftTakeTheirTypeAndPlacement) {
    GameMode.single_player = 0;  // the wingman group's aircraft are made
    MissionImage m = EmptyMission();
    MissionPlacementBytes p = Aircraft(PLACE_KIND_ENEMY, 3, 0, 0, true, 0);
    p[PLACE_SKILL] = 0;
    p[PLACE_WEAPONS] = 2;
    p[PLACE_WEAPONS + 1] = 1;
    p[PLACE_WEAPONS + 2] = 4;
    const uint8_t categories[6] = {0, 1, 2, 0, 3, 1};
    std::memcpy(&p[PLACE_CATEGORIES], categories, 6);
    m.placements = {p, Aircraft(PLACE_KIND_FRIENDLY, AI_PLAYER_GROUP, 50, 0, false)};
    Start(m);
    DcbAi* a = Of(0);
    ASSERT_NE(a, nullptr);
    const AircraftType* t = AircraftType_Get(0);
    EXPECT_EQ(a->hit_points, (int16_t)t->hit_points);
    EXPECT_EQ(a->speed, t->cruise_speed);  // an airborne start
    EXPECT_EQ(a->turn_yaw, (int32_t)(((int64_t)t->yaw_rate * SkillTurnFactor[0]) >> 16));
    EXPECT_EQ(a->turn_roll, (int32_t)(((int64_t)t->roll_rate * SkillTurnFactor[0]) >> 16));
    EXPECT_EQ(a->attack_mask, 0x09);
    EXPECT_EQ(a->category_mask2, 0x04);
    EXPECT_EQ(a->category_mask3, 0x10);
    EXPECT_EQ(a->short_missiles + 10 * a->long_missiles + 100 * a->bombs, 412);
    EXPECT_EQ(a->visibility, 0x10000);
    EXPECT_EQ(a->aim_yaw, (int32_t)0x80000000u);
    // The player's wingman group: never a leader, seen at a quarter range.
    DcbAi* w = Of(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Game.objects_by_id[AI_PLAYER_GROUP], nullptr);
    EXPECT_EQ(w->wingman_flag, 1);
    EXPECT_EQ(w->visibility, 0x4000);
    EXPECT_EQ(Mission.group_aircraft_on_ground[AI_PLAYER_GROUP], 1);
}

// What each kind of ground unit is made as.
TEST_F(AiTest, GroundUnitsAreMadeByKind) {
    struct Case {
        uint8_t unit;
        int16_t hit_points;
        uint8_t category;
        bool no_think, sam_site;
        uint8_t list_flags;
    } cases[] = {
        {AI_UNIT_AAA, 128, AI_CAT_GROUND, false, false, 0},
        {AI_UNIT_LAUNCHER, 128, AI_CAT_GROUND, true, false, 0},
        {AI_UNIT_SAM_SITE, 128, AI_CAT_GROUND, false, true, 0x01},
        {AI_UNIT_SAM_EMPTY, 128, AI_CAT_GROUND, false, true, 0x01},
        {AI_UNIT_FLAK, 128, AI_CAT_GROUND, false, false, 0},
        {AI_UNIT_INERT, 128, 0, false, false, 0},
        {AI_UNIT_FORTIFIED, 16384, AI_CAT_GROUND, false, false, 0},
    };
    MissionImage m = EmptyMission();
    for (const Case& c : cases) m.placements.push_back(Ground(PLACE_KIND_ENEMY, 40, c.unit, 100 * c.unit, 0));
    Start(m);
    for (uint32_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        DcbAi* a = Of(i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->hit_points, c.hit_points);
        EXPECT_EQ(a->max_hit_points, c.hit_points);
        EXPECT_EQ(a->category, c.category);
        EXPECT_EQ((a->side_flags & AI_SIDE_NO_THINK) != 0, c.no_think);
        EXPECT_EQ((a->state_flags & AI_ON_SAM_SITE) != 0, c.sam_site);
        EXPECT_EQ(a->list_flags, c.list_flags);
        EXPECT_EQ(a->ai_kind, AI_KIND_GROUND);
        EXPECT_EQ(a->ground_flag, 1);
        EXPECT_EQ(a->instance, i + 1);
    }
    EXPECT_EQ(Ai.site_count, 2u);
    EXPECT_EQ(Ai.launcher_count, 1u);
    EXPECT_EQ(Mission.group_ground_alive[40], std::size(cases));
}

// The list flags a placement gives any object, static or active.
TEST_F(AiTest, PlacementsGiveListFlags) {
    struct Case {
        const char* name;
        uint8_t object_class, flags, base_marker;
        uint8_t want;
    } cases[] = {
        {"plain", PLACE_CLASS_STATIC_AI, 0, 0, 0},
        {"bomb target", PLACE_CLASS_STATIC_AI, AI_PLACE_BOMB_TARGET, 0, 0x04},
        {"landing base", PLACE_CLASS_BASE, 0, 0, 0x08},
        {"base marker", PLACE_CLASS_STATIC_AI, 0, 1, 0x10},
        {"tally and unseen give none", PLACE_CLASS_STATIC_AI, AI_PLACE_TALLY | AI_PLACE_UNSEEN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MissionPlacementBytes p = Mission_Placement(PLACE_KIND_ENEMY, 0, c.object_class, 0, 40, 0, -1, 0, 0);
        p[PLACE_FLAGS] = c.flags;
        p[PLACE_BASE_MARKER] = c.base_marker;
        DCB o{};
        Ai_StaticSetup(&o, p.data());
        EXPECT_EQ(o.list_flags, c.want);
    }
}

// Launchers join the first missile site within 1900 units, right after
// it; a launcher in reach of two sites serves only one, and one too far
// serves none.
TEST_F(AiTest, LaunchersJoinTheNearestSiteOnce) {
    MissionImage m = EmptyMission();
    m.placements = {Ground(PLACE_KIND_ENEMY, 42, AI_UNIT_SAM_SITE, 0, 0),
                    Ground(PLACE_KIND_ENEMY, 42, AI_UNIT_LAUNCHER, 100, 0),
                    Ground(PLACE_KIND_ENEMY, 42, AI_UNIT_LAUNCHER, 1899, 0),
                    Ground(PLACE_KIND_ENEMY, 43, AI_UNIT_LAUNCHER, 1901, 0),
                    Ground(PLACE_KIND_ENEMY, 43, AI_UNIT_SAM_SITE, 3000, 0)};
    Start(m);
    DcbAi *site = Of(0), *l1 = Of(1), *l2 = Of(2), *l3 = Of(3), *site2 = Of(4);
    ASSERT_TRUE(site && l1 && l2 && l3 && site2);
    // Inserted right after the site: the later launcher comes first.
    EXPECT_EQ(site->wingman, l2);
    EXPECT_EQ(l2->wingman, l1);
    EXPECT_EQ(l1->wingman, nullptr);
    EXPECT_EQ(l2->leader, site);
    EXPECT_EQ(l1->leader, l2);
    // 1901 units from the first site, 1099 from the second.
    EXPECT_EQ(site2->wingman, l3);
    EXPECT_EQ(l3->leader, site2);
    EXPECT_NE(l1->side_flags & AI_SIDE_NO_THINK, 0);
    EXPECT_EQ(l1->last_launch, Server.frame - AI_LAUNCHER_READY);
    EXPECT_NE(site->state_flags & AI_ON_SAM_SITE, 0);

    // The site destroyed: its launchers no longer name it, and the group
    // counts the loss.
    Hit(site, nullptr, 1000);
    EXPECT_EQ(l2->leader, nullptr);
    EXPECT_EQ(l1->leader, nullptr);
    EXPECT_EQ(l2->wingman, nullptr);
    EXPECT_EQ(Mission.group_ground_alive[42], 2);
    EXPECT_TRUE(Raised({2, 42, 0, 7}));
    // A launcher destroyed leaves its site's chain and counts too.
    Hit(l3, nullptr, 1000);
    EXPECT_EQ(site2->wingman, nullptr);
    EXPECT_EQ(Mission.group_ground_alive[43], 1);
    EXPECT_TRUE(Raised({2, 43, 0, 5}));
}

// ---- Losses ------------------------------------------------------------------------------

// A flight loses its leader or a wingman: the flight goes on, and a
// member that was taxiing passes its turn on the ground to the next one.
TEST_F(AiTest, AFlightGoesOnWithoutALostMember) {
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t lost;           // placement destroyed
        uint8_t lost_state;
        uint8_t next_state;      // of the member after it
        uint32_t want_pending;   // program name the next member starts, 0 none
        uint8_t want_state;
    } cases[] = {
        {"leader lost taxiing", 1, 0, AI_STATE_TAXI, AI_STATE_WAITING, BC_TAXI, AI_STATE_TAXI},
        {"leader lost taxiing, vertical lift-off", 10, 0, AI_STATE_TAXI, AI_STATE_WAITING, BC_VLIFTOFF,
         AI_STATE_TAXI},
        {"leader lost in the air", 1, 0, AI_STATE_WAYPOINT, AI_STATE_FOLLOWING, BC_ROUTE, AI_STATE_FOLLOWING},
        {"wingman lost taxiing", 1, 1, AI_STATE_TAXI, AI_STATE_WAITING, BC_TAXI, AI_STATE_TAXI},
        {"wingman lost in the air", 1, 1, AI_STATE_FOLLOWING, AI_STATE_FOLLOWING, 0, AI_STATE_FOLLOWING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MissionImage m = EmptyMission();
        for (int i = 0; i < 3; i++) {
            MissionPlacementBytes p = Aircraft(PLACE_KIND_ENEMY, 5, 100 + 20 * i, 0, false, c.type);
            p[PLACE_PARKED] = 1;
            m.placements.push_back(p);
        }
        Start(m);
        DcbAi *lost = Of(c.lost), *next = Of(c.lost + 1), *leader = Of(0), *last = Of(2);
        ASSERT_TRUE(lost && next && leader && last);
        lost->ai_state = c.lost_state;
        next->ai_state = c.next_state;
        next->ai_pending = 0;
        leader->route_current = 1;  // the leader had taxied on
        const uint8_t* route = leader->route;
        ASSERT_NE(route, nullptr);
        Hit(lost, nullptr, 100000);

        EXPECT_EQ(Mission.group_aircraft_alive[5], 2);
        EXPECT_TRUE(Raised({1, 5, 0, 7}));
        EXPECT_EQ(next->ai_pending, c.want_pending ? Bc_ProgramStart(c.want_pending) : 0u);
        EXPECT_EQ(next->ai_state, c.want_state);
        if (c.lost == 0) {
            // The next member leads from its own spot, along the flight's route.
            EXPECT_EQ(Game.objects_by_id[5], next);
            EXPECT_EQ(next->wingman_flag, 0);
            EXPECT_EQ(next->leader, nullptr);
            EXPECT_EQ(next->destroyed_routine, &Ai_LeaderLost);
            EXPECT_EQ(next->route, route);
            EXPECT_EQ(next->route_current, 1u);
            EXPECT_EQ(last->leader, next);
            EXPECT_EQ(next->wingman, last);
        } else {
            EXPECT_EQ(Game.objects_by_id[5], leader);
            EXPECT_EQ(leader->wingman, last);
            EXPECT_EQ(last->leader, leader);
        }
        TearDown();
    }
}

// Who counts a loss: the player's kills only for enemies the player
// destroyed, the mission's tallies for every enemy and friendly lost, and
// the group's strength in tenths rounded up.
TEST_F(AiTest, LossesCountForTheRightSide) {
    struct Case {
        const char* name;
        bool by_player;
        uint32_t victim;  // placement
        uint32_t air_kills, ground_kills;
        uint32_t tally;   // TALLY_* raised by one
        Key strength;
    } cases[] = {
        {"player downs an enemy aircraft", true, 0, 1, 0, TALLY_ENEMY_AIRCRAFT, {1, 2, 0, 5}},
        {"AI downs an enemy aircraft", false, 0, 0, 0, TALLY_ENEMY_AIRCRAFT, {1, 2, 0, 5}},
        {"player downs a friendly aircraft", true, 2, 0, 0, TALLY_FRIENDLY_AIRCRAFT, {1, 3, 0, 5}},
        {"player destroys an enemy ground unit", true, 4, 0, 1, TALLY_ENEMY_GROUND, {2, 40, 0, 7}},
        {"AI destroys an enemy ground unit", false, 4, 0, 0, TALLY_ENEMY_GROUND, {2, 40, 0, 7}},
        {"player destroys a friendly ground unit", true, 7, 0, 0, TALLY_FRIENDLY_GROUND, {2, 41, 0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MissionImage m = EmptyMission();
        m.placements = {Aircraft(PLACE_KIND_ENEMY, 2, 0, 0), Aircraft(PLACE_KIND_ENEMY, 2, 20, 0),
                        Aircraft(PLACE_KIND_FRIENDLY, 3, 0, 500), Aircraft(PLACE_KIND_FRIENDLY, 3, 20, 500)};
        for (int i = 0; i < 3; i++) m.placements.push_back(Ground(PLACE_KIND_ENEMY, 40, AI_UNIT_INERT, 1000 + 10 * i, 0));
        for (int i = 0; i < 3; i++)
            m.placements.push_back(Ground(PLACE_KIND_FRIENDLY, 41, AI_UNIT_INERT, 2000 + 10 * i, 0));
        Start(m);
        DCB* attacker = c.by_player ? Player() : Of(1);
        DcbAi* victim = Of(c.victim);
        ASSERT_NE(victim, nullptr);
        victim->side_flags |= AI_SIDE_COUNTED;
        Ai.airborne_counted[Ai_TallySide(victim)] = 1;
        Hit(victim, attacker, 100000);

        EXPECT_EQ(victim->hit_points, 0);
        EXPECT_EQ(MissionStats.counters[STAT_AIR_KILLS], c.air_kills);
        EXPECT_EQ(MissionStats.counters[STAT_GROUND_KILLS], c.ground_kills);
        for (uint32_t t = 0; t < TALLY_COUNT; t++) EXPECT_EQ(MissionTally.counters[t], t == c.tally ? 1u : 0u) << t;
        EXPECT_TRUE(Raised(c.strength));
        // The campaign remembers it, and the hit's events name the attacker.
        EXPECT_EQ(Game.campaign_work.destroyed[proto_U32(Level_Placement(c.victim), PLACE_DESTROYED)], 1);
        EXPECT_TRUE(Raised({0, c.victim, 9, 0, 0, attacker->trigger_id}));
        EXPECT_TRUE(Raised({0, c.victim, 11, 0}));
        // Only an airborne counted aircraft leaves its side's airborne count.
        bool aircraft = c.victim < 4;
        EXPECT_EQ(Ai.airborne_counted[Ai_TallySide(victim)], aircraft ? 0u : 1u);
        TearDown();
    }
}

// The hit points a hit takes, and when an object counts as damaged.
TEST_F(AiTest, HitsTakeDamageTimesTheMultiplier) {
    struct Case {
        const char* name;
        uint32_t damage;
        int32_t multiplier;
        int16_t left;
        bool damaged;
    } cases[] = {
        {"light hit", 100, 0x10000, 412, false},
        {"exactly half left", 256, 0x10000, 256, false},
        {"below half", 257, 0x10000, 255, true},
        {"doubled", 200, 0x20000, 112, true},
        {"halved", 300, 0x8000, 362, false},
        {"a negative factor never heals", 300, -0x10000, 512, false},
        {"destroyed", 512, 0x10000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MissionImage m = EmptyMission();
        m.placements = {Aircraft(PLACE_KIND_ENEMY, 2, 0, 0, true, 1)};
        Start(m);
        DcbAi* a = Of(0);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->hit_points, 512);
        Hit(a, nullptr, c.damage, c.multiplier);
        EXPECT_EQ(a->hit_points, c.left);
        EXPECT_EQ((a->activity & AI_DAMAGED) != 0, c.damaged);
        EXPECT_TRUE(Raised({0, 0, 4, 0}));
        EXPECT_TRUE(Raised({1, 2, 6, 0, 0, 0}));
        EXPECT_EQ(Raised({0, 0, 0, 0}), c.left == 0);
        TearDown();
    }
}

// A destroyed object is followed by nobody: what targeted it, escorted it
// or flew after it forgets it.
TEST_F(AiTest, NothingFollowsADestroyedObject) {
    MissionImage m = EmptyMission();
    m.placements = {Aircraft(PLACE_KIND_ENEMY, 2, 0, 0), Aircraft(PLACE_KIND_FRIENDLY, 3, 0, 900),
                    Aircraft(PLACE_KIND_ENEMY, 4, 300, 0)};
    Start(m);
    DcbAi *victim = Of(0), *hunter = Of(1), *escort = Of(2);
    ASSERT_TRUE(victim && hunter && escort);
    DCB* player = Player();
    hunter->target = victim;
    player->target = victim;
    escort->leader = victim;
    escort->ai_state = AI_STATE_ESCORTING;
    Hit(victim, player, 100000);
    EXPECT_EQ(hunter->target, nullptr);
    EXPECT_EQ(player->target, nullptr);
    EXPECT_EQ(escort->leader, nullptr);
    EXPECT_EQ(escort->ai_pending, Bc_ProgramStart(BC_RESUME_ROUTE));
    EXPECT_EQ(Game.objects_by_id[2], nullptr);
    EXPECT_TRUE(victim->delete_queued || victim->queue_state == DCB_QUEUE_DELETE);
    // A second hit on the wreck changes nothing.
    g_events.clear();
    Hit(victim, player, 100000);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(MissionTally.counters[TALLY_ENEMY_AIRCRAFT], 1u);
}

// ---- Events ------------------------------------------------------------------------------

// The attack events, in the order they are raised.
TEST_F(AiTest, AttackEventsComeInOrder) {
    MissionImage m = EmptyMission();
    m.placements = {Aircraft(PLACE_KIND_ENEMY, 2, 0, 0), Ground(PLACE_KIND_ENEMY, 40, AI_UNIT_AAA, 0, 900),
                    Aircraft(PLACE_KIND_FRIENDLY, 3, 0, 500)};
    Start(m);
    DCB* player = Player();
    struct Case {
        const char* name;
        DCB* target;
        DCB* attacker;
        std::vector<Key> want;
    } cases[] = {
        {"an aircraft attacks an aircraft", Of(2), Of(0),
         {{0, 2, 3, 0}, {0, 2, 10, 0, 0, 0}, {1, 3, 3, 0}, {1, 3, 8, 0, 1, 2}, {1, 3, 8, 0, 0, 0}}},
        {"a ground unit attacks an aircraft", Of(2), Of(1),
         {{0, 2, 3, 0}, {0, 2, 10, 0, 0, 1}, {1, 3, 3, 0}, {1, 3, 8, 0, 2, 40}, {1, 3, 8, 0, 0, 1}}},
        {"an aircraft attacks the player", player, Of(0),
         {{0, 99, 3, 0}, {0, 99, 10, 0, 0, 0}, {1, 0, 3, 0}, {1, 0, 8, 0, 1, 2}, {1, 0, 8, 0, 0, 0},
          {6, 0, 8, 0, 1, 2}, {6, 0, 8, 0, 0, 0}}},
        {"a ground unit attacks the player", player, Of(1),
         {{0, 99, 3, 0}, {0, 99, 10, 0, 0, 1}, {1, 0, 3, 0}, {1, 0, 8, 0, 2, 40}, {1, 0, 8, 0, 0, 1},
          {6, 0, 8, 0, 2, 40}, {6, 0, 8, 0, 0, 1}}},
        {"the player locks a ground unit", Of(1), player,
         {{0, 1, 3, 0}, {0, 1, 10, 0, 0, 99}, {1, 40, 3, 0}, {1, 40, 8, 0, 1, 0}, {1, 40, 8, 0, 0, 99}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.target && c.attacker);
        g_events.clear();
        Ai_RaiseAttacked(c.target, c.attacker);
        EXPECT_EQ(g_events, c.want);
    }
    g_events.clear();
    Ai_RaiseAttacked(nullptr, player);
    Ai_RaiseAttacked(player, nullptr);
    EXPECT_TRUE(g_events.empty());
}

// Single player: every 64 of its frames an AI object reports its range to
// the player's aircraft in nautical miles, up to 40.
TEST_F(AiTest, ProximityEventsGiveTheRange) {
    struct Case {
        const char* name;
        bool single_player;
        uint32_t frame;
        int32_t distance;  // units along x
        int32_t miles;     // -1: no event
    } cases[] = {
        {"alongside", true, 0, 0, 0},
        {"just past a mile less a tenth", true, 64, 39, 1},
        {"past a mile and a tenth", true, 128, 420, 2},
        {"the last unit in range", true, 0, 15199, 40},
        {"out of range", true, 0, 15200, -1},
        {"between the reports", true, 63, 0, -1},
        {"network game", false, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        GameMode.single_player = c.single_player;
        MissionImage m = EmptyMission();
        m.placements = {Ground(PLACE_KIND_ENEMY, 40, AI_UNIT_FLAK, 0, 0)};
        Start(m);
        DcbAi* a = Of(0);
        ASSERT_NE(a, nullptr);
        DCB* player = Player(c.distance, 0);
        player->position[1] = a->position[1];
        a->frame_counter = c.frame;
        Ai_ProximityEvents(a);
        if (c.miles < 0) {
            EXPECT_TRUE(g_events.empty());
        } else {
            std::vector<Key> want = {{6, 0, 10, (uint32_t)c.miles, 0, 0}, {6, 0, 10, (uint32_t)c.miles, 2, 40}};
            EXPECT_EQ(g_events, want);
        }
        TearDown();
    }
}

// ---- Rules of hits -----------------------------------------------------------------------

// Hits that do nothing: on a wreck, from a player of the same side in a
// network game, and from a weapon that cannot reach the ground on a
// grounded object.
TEST_F(AiTest, HitsThatDoNothing) {
    struct Case {
        const char* name;
        bool single_player;
        uint8_t player_side;  // side bits of the attacking player (0: an AI attacker)
        bool victim_airborne;
        uint8_t flags;
        bool applies;
    } cases[] = {
        {"network, same side player", false, AI_SIDE_ENEMY, true, 0, false},
        {"network, other side player", false, AI_SIDE_FRIENDLY, true, 0, true},
        {"network, AI attacker", false, 0, true, 0, true},
        {"single player, own side fire counts", true, AI_SIDE_ENEMY, true, 0, true},
        {"air-only weapon on a grounded object", true, AI_SIDE_FRIENDLY, false, 0x20, false},
        {"air-only weapon on an airborne object", true, AI_SIDE_FRIENDLY, true, 0x20, true},
        {"other weapon on a grounded object", true, AI_SIDE_FRIENDLY, false, 0x10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        GameMode.single_player = 0;  // objects of every group are made
        MissionImage m = EmptyMission();
        m.placements = {Aircraft(PLACE_KIND_ENEMY, 2, 0, 0, c.victim_airborne), Aircraft(PLACE_KIND_ENEMY, 3, 0, 900)};
        Start(m);
        GameMode.single_player = c.single_player;
        DcbAi* victim = Of(0);
        ASSERT_NE(victim, nullptr);
        victim->state_flags = c.victim_airborne ? AI_ON_AIRBORNE : AI_ON_GROUND;
        DCB* attacker = c.player_side ? Player(0, 100, (uint8_t)(AI_SIDE_PLAYER | c.player_side)) : Of(1);
        Hit(victim, attacker, 100, 0x10000, c.flags);
        EXPECT_EQ(victim->hit_points, c.applies ? 412 : 512);
        EXPECT_EQ(Raised({0, 0, 4, 0}), c.applies);
        TearDown();
    }
}

// ---- The player's wingman ------------------------------------------------------------------

// The first aircraft of the wingman group flies on the player's wing; a
// second one stays a wingman without a leader.
TEST_F(AiTest, ThePlayersWingmanJoinsThePlayer) {
    GameMode.single_player = 0;
    MissionImage m = EmptyMission();
    m.placements = {Aircraft(PLACE_KIND_FRIENDLY, AI_PLAYER_GROUP, 0, 0, false),
                    Aircraft(PLACE_KIND_FRIENDLY, AI_PLAYER_GROUP, 40, 0, false)};
    Start(m);
    DcbAi *first = Of(0), *second = Of(1);
    ASSERT_TRUE(first && second);
    DCB* player = Player();
    // In a network game no player gets an AI wingman.
    Server_PlayerEventHook(4, 0);
    EXPECT_EQ(static_cast<DcbPlayer*>(player)->wingman, nullptr);
    GameMode.single_player = 1;
    Server_PlayerEventHook(4, 0);
    EXPECT_EQ(static_cast<DcbPlayer*>(player)->wingman, first);
    EXPECT_EQ(Ai_NextMember(player), first);
    EXPECT_EQ(first->leader, player);
    EXPECT_NE(first->side_flags & AI_SIDE_WINGMAN, 0);
    EXPECT_EQ(first->range_mode, 3);
    EXPECT_EQ(second->leader, nullptr);
    EXPECT_EQ(second->wingman_flag, 1);
    // Its loss leaves the player without a wingman.
    Hit(first, nullptr, 100000);
    EXPECT_EQ(static_cast<DcbPlayer*>(player)->wingman, nullptr);
    EXPECT_EQ(MissionTally.counters[TALLY_FRIENDLY_AIRCRAFT], 1u);
}

// Wingmen of the wingman group without a leader (a network game) fly on
// without a mission error, even when told to form up; so does a flight
// whose placement names no waypoint list.
TEST_F(AiTest, LeaderlessWingmenAndRoutelessFlightsFlyOn) {
    GameMode.single_player = 0;
    GameMode.multiplayer = 1;
    MissionImage m = EmptyMission();
    MissionPlacementBytes routeless = Aircraft(PLACE_KIND_ENEMY, 2, 0, 3000);
    routeless[PLACE_WAYPOINTS] = 200;  // no such list
    MissionPlacementBytes routeless_wingman = routeless;
    proto_PutI32(routeless_wingman.data(), PLACE_X, 40 * kUnit);
    m.placements = {Aircraft(PLACE_KIND_FRIENDLY, AI_PLAYER_GROUP, 0, 0, false),
                    Aircraft(PLACE_KIND_FRIENDLY, AI_PLAYER_GROUP, 40, 0, false), routeless, routeless_wingman};
    Start(m);
    ASSERT_TRUE(Of(0) && Of(1) && Of(2) && Of(3));
    EXPECT_EQ(Of(2)->waypoints, nullptr);
    EXPECT_EQ(Of(2)->waypoint_count, 0u);
    EXPECT_EXIT(
        {
            for (uint32_t i = 0; i < 4; i++) {
                DcbAi* w = Of(i);
                w->state_flags = AI_ON_AIRBORNE;
                w->position[1] = 600 * kUnit;
                w->speed = 0x10000;
                w->ai_program = Bc_ProgramStart(i == 2 ? BC_ROUTE : BC_FORMATION);
                w->ai_state = i == 2 ? AI_STATE_WAYPOINT : AI_STATE_FOLLOWING;
            }
            for (int frame = 0; frame < 300; frame++)
                for (uint32_t i = 0; i < 4; i++) Bc_Think(Of(i));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// ---- Mission checks ------------------------------------------------------------------------

// A flight larger than its formation or the wingman slots, or a group past
// the table, is refused when the mission loads.
TEST_F(AiTest, OversizeFlightsAndBadGroupsAreRefused) {
    struct Case {
        const char* name;
        uint8_t group;
        uint8_t formation;
        uint32_t aircraft;
        uint32_t graded_extra;  // more aircraft of the flight that are never made
        uint32_t bad;           // the placement refused, or MISSION_NO_RECORD
        bool airborne = true;
    } cases[] = {
        {"formation 5 holds three wingmen", 2, 5, 4, 0, MISSION_NO_RECORD},
        {"a fourth wingman on formation 5", 2, 5, 5, 0, 4},
        {"formation 3 holds eight", 2, 3, 9, 0, MISSION_NO_RECORD},
        {"a ninth wingman on formation 3", 2, 3, 10, 0, 9},
        {"graded aircraft are never made", 2, 5, 4, 3, MISSION_NO_RECORD},
        {"the wingman group has no leader", AI_PLAYER_GROUP, 5, 3, 0, MISSION_NO_RECORD, false},
        {"a fourth wingman group aircraft", AI_PLAYER_GROUP, 5, 4, 0, 3, false},
        {"the player's wingman placed in the air", AI_PLAYER_GROUP, 5, 1, 0, 0, true},
        {"a formation past the table", 2, 8, 1, 0, 0},
        {"a group past the table", 128, 0, 1, 0, 0},
        {"the last group", 127, 0, 2, 0, MISSION_NO_RECORD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MissionImage m = EmptyMission();
        for (uint32_t i = 0; i < c.aircraft + c.graded_extra; i++) {
            MissionPlacementBytes p = Aircraft(PLACE_KIND_ENEMY, c.group, 20 * (int32_t)i, 0, c.airborne, 1, c.formation);
            if (i >= c.aircraft) {
                p[PLACE_GRADED] = PLACE_GRADED_MARK;
                p[PLACE_GRADE] = 1;
            }
            m.placements.push_back(p);
        }
        // Ground units and other flights never count against the flight.
        for (int i = 0; i < 12; i++) m.placements.push_back(Ground(PLACE_KIND_ENEMY, c.group % 128, AI_UNIT_FLAK, 0, i));
        std::vector<uint8_t> bytes = Mission_Write(m);
        MissionLayout layout;
        MissionFault fault;
        int ok = Level_CheckMission(bytes.data(), (uint32_t)bytes.size(), &layout, &fault);
        EXPECT_EQ(ok, c.bad == MISSION_NO_RECORD ? 1 : 0) << fault.text;
        if (c.bad != MISSION_NO_RECORD) {
            EXPECT_EQ(fault.section, (uint32_t)MSEC_PLACEMENTS);
            EXPECT_EQ(fault.record, c.bad);
        }
    }
}

// Made some other way, a flight still never writes past its slot table:
// the extra aircraft flies on its own.
TEST_F(AiTest, AFullFlightTakesNoMoreWingmen) {
    MissionImage m = EmptyMission();
    for (int i = 0; i < 5; i++) m.placements.push_back(Aircraft(PLACE_KIND_ENEMY, 2, 20 * i, 0, true, 1, 5));
    std::vector<uint8_t> bytes = Mission_Write(m);
    file = bytes;
    Mission.mission = file.data();
    MissionFault fault;
    ASSERT_EQ(Level_CheckMission(file.data(), (uint32_t)file.size(), &Mission.layout, &fault), 0);
    // Laid out by hand past the check.
    Mission.layout.placement_count = 5;
    Mission.layout.placements = MISSION_HEADER_SIZE + 4 + (uint32_t)m.shapes.size() * MISSION_SHAPE_NAME_SIZE + 4;
    Create();
    ASSERT_NE(Of(4), nullptr);
    EXPECT_EQ(Ai.wingman_count[2], 3);
    EXPECT_EQ(Of(3)->wingman, nullptr);
    EXPECT_EQ(Of(4)->leader, nullptr);
    EXPECT_EQ(Of(4)->wingman_flag, 0);
    EXPECT_EQ(Of(4)->instance, 1);
}

}  // namespace

// ---- What the triggers do ------------------------------------------------------------------

struct AiTriggerTest : AiTest {
    // A parked flight of three (group 2), a flight of two already taxiing
    // (group 3) and parked ground units of the kinds below (group 40).
    static constexpr uint8_t kUnits[] = {AI_UNIT_AAA, AI_UNIT_LAUNCHER, AI_UNIT_FLAK, 200};
    static constexpr uint32_t kFirstUnit = 5;

    void SetUp() override {
        AiTest::SetUp();
        MissionImage m = EmptyMission();
        m.waypoint_lists.push_back({Mission_Waypoint(100 * kUnit, 500 * kUnit, 0, 0, 0),
                                    Mission_Waypoint(200 * kUnit, 500 * kUnit, 0, 0, 0),
                                    Mission_Waypoint(300 * kUnit, 500 * kUnit, 0, 0, 0)});
        for (int32_t i = 0; i < 3; i++) {
            MissionPlacementBytes p = Aircraft(PLACE_KIND_ENEMY, 2, 100 + 20 * i, 0, false);
            p[PLACE_PARKED] = 1;
            m.placements.push_back(p);
        }
        for (int32_t i = 0; i < 2; i++) m.placements.push_back(Aircraft(PLACE_KIND_ENEMY, 3, 300 + 20 * i, 0, false));
        for (uint32_t i = 0; i < std::size(kUnits); i++) {
            MissionPlacementBytes p = Ground(PLACE_KIND_ENEMY, 40, kUnits[i], 40 * (int32_t)i, 900);
            p[PLACE_PARKED] = 1;
            m.placements.push_back(p);
        }
        Start(m);
        for (uint32_t i = 0; i < kFirstUnit + std::size(kUnits); i++) ASSERT_NE(Of(i), nullptr) << i;
    }
};

// A waiting flight's leader starts taxiing on its type's start program; a
// leader that is not waiting, or no leader, is not started (the trigger
// stays armed). A leader stopped by a trigger thinks again.
TEST_F(AiTriggerTest, StartFlightOnlyStartsAWaitingLeader) {
    DcbAi* parked = Of(0);
    ASSERT_EQ(parked->ai_state, AI_STATE_WAITING);
    ASSERT_EQ(Of(3)->ai_state, AI_STATE_TAXI);
    const uint32_t start = Bc_ProgramStart(parked->type->start_program);
    ASSERT_NE(start, 0u);

    EXPECT_TRUE(Ai_TriggerStartFlight(parked));
    EXPECT_EQ(parked->ai_state, AI_STATE_TAXI);
    EXPECT_EQ(parked->ai_pending, start);
    EXPECT_NE(parked->activity & AI_ACTIVE, 0);
    EXPECT_EQ(parked->think, Bc_Think);
    // Its wingmen wait for the leader's route to start them.
    EXPECT_EQ(Of(1)->ai_state, AI_STATE_WAITING);

    struct Case {
        const char* name;
        DCB* leader;
    } refused[] = {{"already taxiing", Of(3)}, {"started twice", parked}, {"none", nullptr},
                   {"a player's aircraft", Player()}, {"a ground unit", Of(kFirstUnit)}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        DcbAi* a = Ai_Record(c.leader);
        uint32_t pending = a ? a->ai_pending : 0;
        uint8_t state = a ? a->ai_state : 0;
        EXPECT_FALSE(Ai_TriggerStartFlight(c.leader));
        if (a) {
            EXPECT_EQ(a->ai_pending, pending);
            EXPECT_EQ(a->ai_state, state);
        }
    }

    Ai_TriggerStop(parked);
    EXPECT_EQ(parked->think, nullptr);
    EXPECT_TRUE(Ai_TriggerStartFlight(parked));
    EXPECT_EQ(parked->think, Bc_Think);
}

// Activating a ground unit puts it on its type's ground program; a type
// with none (or past the table) leaves it without a think routine, and the
// unit thinks safely nowhere. Stopping it clears its think routine.
TEST_F(AiTriggerTest, ActivateAndStopGroundUnits) {
    for (uint32_t i = 0; i < std::size(kUnits); i++) {
        SCOPED_TRACE(testing::Message() << "unit kind " << (int)kUnits[i]);
        DcbAi* u = Of(kFirstUnit + i);
        ASSERT_EQ(u->ai_state, AI_STATE_WAITING);
        u->ai_pending = Bc_ProgramStart(BC_HUNT);  // a program some step left pending
        Ai_TriggerActivate(u);
        uint32_t program = Bc_GroundProgram(kUnits[i]);
        EXPECT_EQ(u->ai_state, AI_STATE_TAXI);
        EXPECT_NE(u->activity & AI_ACTIVE, 0);
        EXPECT_EQ(u->ai_program, program);
        EXPECT_EQ(u->ai_pending, 0u);
        EXPECT_EQ(u->think, program ? Bc_Think : nullptr);
        for (int frame = 0; frame < 8 && u->think; frame++) u->think(u);

        Ai_TriggerStop(u);
        EXPECT_EQ(u->think, nullptr);
        EXPECT_EQ(u->ai_state, AI_STATE_WAITING);
    }
    // A unit of a type with a program is started again after the stop.
    Ai_TriggerActivate(Of(kFirstUnit));
    EXPECT_EQ(Of(kFirstUnit)->think, Bc_Think);
    EXPECT_EQ(Of(kFirstUnit)->ai_program, Bc_GroundProgram(AI_UNIT_AAA));

    // A player's aircraft (found by its trigger id) is no AI object: left alone.
    DCB* player = Player();
    player->think = Bc_Think;
    Ai_TriggerStop(player);
    Ai_TriggerActivate(player);
    EXPECT_EQ(player->think, Bc_Think);
    Ai_TriggerStop(nullptr);
    Ai_TriggerActivate(nullptr);
}

// An aircraft activated by its trigger id has no ground program: a waiting
// one starts as its flight would, one already on its way is left alone.
TEST_F(AiTriggerTest, ActivatedAircraftStartTheirTypesProgram) {
    DcbAi* wingman = Of(1);
    Ai_TriggerActivate(wingman);
    EXPECT_EQ(wingman->ai_state, AI_STATE_TAXI);
    EXPECT_EQ(wingman->ai_pending, Bc_ProgramStart(wingman->type->start_program));
    EXPECT_EQ(wingman->think, Bc_Think);
    DcbAi* taxiing = Of(3);
    uint32_t program = taxiing->ai_program;
    Ai_TriggerActivate(taxiing);
    EXPECT_EQ(taxiing->ai_program, program);
    EXPECT_EQ(taxiing->ai_pending, 0u);
}

// A re-route takes the list and entry when both exist; otherwise the object
// keeps the route it had.
TEST_F(AiTriggerTest, ReroutesNeedAnExistingListAndEntry) {
    uint32_t count = 0;
    const uint8_t* list1 = Level_WaypointList(1, &count);
    ASSERT_TRUE(list1 && count == 3);
    struct Case {
        const char* name;
        uint32_t list, entry;
        bool taken;
    } cases[] = {
        {"first entry", 1, 0, true},   {"last entry", 1, 2, true},      {"entry past the list", 1, 3, false},
        {"entry far past", 1, 255, false}, {"list past the lists", 2, 0, false}, {"list past a byte", 257, 0, false},
        {"list 0 again", 0, 0, true},
    };
    DcbAi* a = Of(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* before = a->waypoints;
        uint32_t before_count = a->waypoint_count, before_current = a->waypoint_current;
        Ai_SetRoute(a, c.list, c.entry);
        if (c.taken) {
            uint32_t n = 0;
            EXPECT_EQ(a->waypoints, Level_WaypointList(c.list, &n));
            EXPECT_EQ(a->waypoint_count, n);
            EXPECT_EQ(a->waypoint_current, c.entry);
            EXPECT_EQ(a->waypoint_group, c.list);
        } else {
            EXPECT_EQ(a->waypoints, before);
            EXPECT_EQ(a->waypoint_count, before_count);
            EXPECT_EQ(a->waypoint_current, before_current);
        }
    }
    Ai_SetRoute(nullptr, 1, 0);  // a missing object is skipped
}

// A side change reaches every member of the flight and no other object; an
// airborne member counted for its side is counted for the new one.
TEST_F(AiTriggerTest, SideChangesReachTheWholeFlight) {
    DcbAi* counted = Of(2);
    counted->placement_flags |= AI_PLACE_TALLY;
    counted->state_flags = AI_ON_AIRBORNE;
    Ai_CountAirborne(counted);
    ASSERT_EQ(Ai.airborne_counted[0], 1u);
    struct Case {
        const char* name;
        bool friendly;
        uint8_t side, mask;
        uint32_t enemy_count, friendly_count;
    } cases[] = {{"friendly", true, AI_SIDE_FRIENDLY, AI_SIDE_ENEMY, 0, 1},
                 {"friendly again: counted once", true, AI_SIDE_FRIENDLY, AI_SIDE_ENEMY, 0, 1},
                 {"hostile", false, AI_SIDE_ENEMY, AI_SIDE_FRIENDLY | AI_SIDE_PLAYER, 1, 0}};
    const uint8_t other_side = Of(3)->side_flags, other_mask = Of(3)->target_mask;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ai_SetFlightSide(Of(0), c.friendly);
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(Of(i)->side_flags & (AI_SIDE_ENEMY | AI_SIDE_FRIENDLY), c.side) << i;
            EXPECT_EQ(Of(i)->target_mask, c.mask) << i;
        }
        EXPECT_NE(counted->side_flags & AI_SIDE_COUNTED, 0);
        EXPECT_EQ(Ai.airborne_counted[0], c.enemy_count);
        EXPECT_EQ(Ai.airborne_counted[1], c.friendly_count);
        EXPECT_EQ(Of(3)->side_flags, other_side);
        EXPECT_EQ(Of(3)->target_mask, other_mask);
    }
    // A chain looped by mistake ends at the flight's length.
    Of(2)->wingman = Of(0);
    Ai_SetFlightSide(Of(0), true);
    EXPECT_EQ(Of(0)->side_flags & AI_SIDE_FRIENDLY, AI_SIDE_FRIENDLY);
    Of(2)->wingman = nullptr;
    Ai_SetFlightSide(nullptr, true);
}

// Ending an escort: the leader forgets what it escorted and resumes its
// route; a wingman keeps its own leader.
TEST_F(AiTriggerTest, StopEscortFreesOnlyAnEscortingLeader) {
    DcbAi* lead = Of(0);
    lead->leader = Of(3);
    lead->ai_state = AI_STATE_ESCORTING;
    Ai_StopEscort(lead);
    EXPECT_EQ(lead->leader, nullptr);
    EXPECT_EQ(lead->ai_pending, Bc_ProgramStart(BC_RESUME_ROUTE));

    DcbAi* wingman = Of(1);
    ASSERT_EQ(wingman->leader, lead);
    Ai_StopEscort(wingman);
    EXPECT_EQ(wingman->leader, lead);
    EXPECT_EQ(wingman->ai_pending, 0u);

    // Nothing escorted: nothing changes.
    lead->ai_pending = 0;
    lead->ai_state = AI_STATE_WAYPOINT;
    Ai_StopEscort(lead);
    EXPECT_EQ(lead->ai_pending, 0u);
    Ai_StopEscort(nullptr);
}

// ---- The player's wingman in a campaign mission ----------------------------------------------

// The second mission of the first campaign, flown in this process from the
// shipped game folder: the pilot's own aircraft on the runway, his wingman
// parked beside it.
struct AiWingmanMission : testing::Test {
    TestGameFolder folder;
    PffArchive* archive = nullptr;
    bool started = false;
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        test_StartClock();
        test_InitArenas(15728640, 1048576, 1048576);
        file_Init();
        archive = pff_Open((std::string(GYRFIN_GAME_DIR) + "/gyrfin.pff").c_str());
        file_SetArchive(archive);
        plat_ClearMessageBoxLog();
        Net = NetState{};
        Game = GameRecord{};
        Client = ClientRecord{};
        Server = ServerRecord{};
        Level = LevelRecord{};
        Loopback = LoopbackLink{};
        LevelSelect = LevelSelectRecord{};
        std::strcpy(LevelSelect.orf_name, "C1M2");
        GameMode = GameModeFlags{1, 1, 1, 0, 1, 0};
        ModuleRunner = ModuleRunnerState{};
        key_FlushEvents();
    }
    void TearDown() override {
        Keyboard.ext_key_down[VK_DOWN] = 0;
        if (started) Local_Shutdown();
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
        test_Close();
    }
    static bool Run(uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; i++)
            if (Local_Tick() != 0) return false;
        return true;
    }
    static DcbPlayer* Pilot() {
        return Server.slots && Server.slots[0].in_use ? static_cast<DcbPlayer*>(Server.slots[0].aircraft) : nullptr;
    }
    static double Apart(const DCB* a, const DCB* b) {
        double dx = ((double)a->position[0] - b->position[0]) / kUnit;
        double dy = ((double)a->position[1] - b->position[1]) / kUnit;
        double dz = ((double)a->position[2] - b->position[2]) / kUnit;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    static void Press(uint32_t vk) {
        key_OnKeyDown(vk, plat_KeyLParam(vk, false, false));
        key_OnKeyUp(vk, plat_KeyLParam(vk, true, false));
    }
};

// The wingman waits while the pilot sits on the runway; once the pilot
// lifts off it taxis out, takes off and flies with him, and his orders
// reach it.
TEST_F(AiWingmanMission, TheWingmanWaitsTakesOffAfterThePilotAndFliesWithHim) {
    Local_Init();
    started = true;
    ASSERT_TRUE(Run(40));
    ASSERT_EQ(Client.level_loaded, 1u);
    ASSERT_TRUE(plat_MessageBoxLog().empty()) << plat_MessageBoxLog().front().text;
    DcbPlayer* pilot = Pilot();
    ASSERT_NE(pilot, nullptr);
    DcbAi* w = Ai_Record(pilot->wingman);
    ASSERT_NE(w, nullptr) << "the pilot has no wingman";
    EXPECT_EQ(w->group, AI_PLAYER_GROUP);
    EXPECT_EQ(w->leader, pilot);
    EXPECT_LT(Apart(w, pilot), 60.0) << "parked away from the pilot";
    const int32_t parked[3] = {w->position[0], w->position[1], w->position[2]};

    ASSERT_TRUE(Run(200));
    EXPECT_EQ(w->ai_state, AI_STATE_WAITING);
    EXPECT_EQ(std::memcmp(parked, w->position, sizeof parked), 0) << "moved before the pilot's take-off";

    // The pilot's take-off: military power, the stick back from 150 knots.
    Press('0');
    bool lifted = false;
    for (int t = 0; t < 1500 && !lifted; t++) {
        Keyboard.ext_key_down[VK_DOWN] = OwnAircraft.ias >= (150 << 16);
        ASSERT_TRUE(Run(1));
        lifted = (pilot->state_flags & AI_ON_AIRBORNE) != 0;
    }
    ASSERT_TRUE(lifted) << "the pilot never left the runway";
    // A gentle climb-out, then hands off.
    Keyboard.ext_key_down[VK_DOWN] = 1;
    ASSERT_TRUE(Run(30));
    Keyboard.ext_key_down[VK_DOWN] = 0;

    bool taxied = false, rolled = false, airborne = false;
    for (int t = 0; t < 2400 && !airborne; t++) {
        ASSERT_TRUE(Run(1));
        ASSERT_EQ(Ai_Record(pilot->wingman), w) << "the wingman was lost at tick " << t;
        taxied |= w->ai_state == AI_STATE_TAXI;
        rolled |= w->ai_state == AI_STATE_TAKING_OFF;
        airborne = (w->state_flags & AI_ON_AIRBORNE) != 0;
    }
    EXPECT_TRUE(taxied);
    EXPECT_TRUE(rolled);
    ASSERT_TRUE(airborne) << "the wingman never took off; state " << (int)w->ai_state;

    // Told to form up, it closes on the pilot from behind and stays on his
    // wing at his height.
    Player_OrderWingman(pilot, 0);
    EXPECT_EQ(w->ai_state, AI_STATE_FOLLOWING);
    double at_order = Apart(w, pilot);
    EXPECT_GT(at_order, 300.0) << "it took off with the pilot instead of after him";
    ASSERT_TRUE(Run(4000));
    for (int t = 0; t < 800; t++) {
        ASSERT_TRUE(Run(1));
        ASSERT_LT(Apart(w, pilot), 60.0) << "off the pilot's wing at tick " << t;
    }
    EXPECT_EQ(w->ai_state, AI_STATE_FOLLOWING);
    EXPECT_LT(std::abs((double)w->position[1] - pilot->position[1]) / kUnit, 20.0);
    EXPECT_GT(w->hit_points, 0);
    EXPECT_TRUE(plat_MessageBoxLog().empty()) << plat_MessageBoxLog().front().text;
}
