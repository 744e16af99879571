// Sessions on a small mission of our own: the players' aircraft made from
// the start tables, the restart in place (session ids, slots, campaign
// state, memory), the move to the next level, and the client's side of both,
// alone and in the local game.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "frontend/pilot.h"
#include "render/camera.h"
#include "render/hud.h"
#include "render/hud_local.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/client_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/mission.h"
#include "sim/mission_write.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/session.h"
#include "tests/sim/server_support.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

// Positions below are whole numbers times this factor, so 100 is stored as 100 * 65536 = 6553600.
// The product must fit an int32_t, which limits a whole value to 32767; 32768 * kUnit would
// overflow.
constexpr int32_t kUnit = 0x10000;

// ---- The mission ------------------------------------------------------------------------

// Placement indices of the mission below.
enum : uint32_t { P_START0, P_START1, P_HANGAR, P_START2, P_ENEMY, P_CV_HANGAR, P_COUNT };
constexpr uint8_t kCvShown = 7;  // P_CV_HANGAR stands while this variable is set

// Takes whole units and scales x and z itself, so callers must not multiply by kUnit. The yaw
// stays a byte here; the tests expect it back on the aircraft shifted left by 17.
MissionPlacementBytes StartAt(uint8_t slot, uint8_t group, int32_t x, int32_t z, uint8_t yaw, uint16_t shape,
                              uint8_t waypoints) {
    // The height of 0 is a filler: the aircraft tests expect the terrain's height at this x and z
    // instead.
    MissionPlacementBytes p =
        Mission_Placement(PLACE_KIND_START, 1, PLACE_CLASS_AIRCRAFT, 0, group, x * kUnit, 0, z * kUnit, shape);
    // Mission_Placement has no parameters for these three bytes, so they are written over the
    // finished record.
    p[PLACE_SLOT] = slot;
    p[PLACE_YAW] = yaw;
    p[PLACE_WAYPOINTS] = waypoints;
    return p;
}

// Three player starts (slot 3 has none), a hangar, an enemy aircraft and a
// hangar that stands only while campaign variable 7 is set; two waypoint
// lists of 2 and 3 points.
MissionImage SessionMission() {
    MissionImage m;
    Mission_SetHeader(&m, 0, 0, 0, 1);
    // The last argument of a placement indexes this list: starts use 0 and 1, both hangars use 2
    // and the enemy uses 3.
    m.shapes = {"fgt_a.pak", "fgt_b.pak", "hangar.pak", "enemy.pak"};
    // The list gets its full size first because each record is stored at its enum index. Those
    // indices matter later, as trigger ids and as indices into Mission.static_list. The start of
    // slot 2 sits at index 3, so a mix-up of slot number and placement index shows in the tests.
    m.placements.resize(P_COUNT);
    m.placements[P_START0] = StartAt(0, 5, 100, 10, 64, 0, 1);
    m.placements[P_START1] = StartAt(1, 5, 200, 20, 128, 1, 0);
    m.placements[P_HANGAR] =
        Mission_Placement(PLACE_KIND_FRIENDLY, 0, PLACE_CLASS_GROUND, 0, 3, 50 * kUnit, -1, 60 * kUnit, 2);
    m.placements[P_START2] = StartAt(2, 9, -300, 30, 192, 1, 7);  // waypoint list 7 does not exist
    m.placements[P_ENEMY] =
        Mission_Placement(PLACE_KIND_ENEMY, 1, PLACE_CLASS_AIRCRAFT, 0, 2, 900 * kUnit, 0, 900 * kUnit, 3);
    MissionPlacementBytes cv =
        Mission_Placement(PLACE_KIND_FRIENDLY, 0, PLACE_CLASS_GROUND, 0, 4, 400 * kUnit, -1, 60 * kUnit, 2);
    cv[PLACE_HAS_CV] = 1;
    cv[PLACE_CV] = kCvShown;
    m.placements[P_CV_HANGAR] = cv;
    // List 0 has 2 points and belongs to the start of slot 1; list 1 has 3 points and belongs to
    // the start of slot 0. The different lengths make a swapped route visible in waypoint_count.
    m.waypoint_lists = {
        {Mission_Waypoint(1 * kUnit, 2 * kUnit, 3 * kUnit, 0, 0), Mission_Waypoint(4 * kUnit, 5 * kUnit, 6 * kUnit, 0, 0)},
        {Mission_Waypoint(7 * kUnit, 0, 0, 0, 0), Mission_Waypoint(8 * kUnit, 0, 0, 0, 0),
         Mission_Waypoint(9 * kUnit, 0, 0, 0, 0)},
    };
    return m;
}

// Puts the mission on disk as S.ORF and selects it by its name without the extension. It has to
// run before a level load. It also resets the whole of LevelSelect, so a field such as region must
// be set after this call.
void WriteMission(const TestFolder& folder) {
    std::vector<uint8_t> bytes = Mission_Write(SessionMission());
    folder.write("S.ORF", std::string(bytes.begin(), bytes.end()));
    LevelSelect = LevelSelectRecord{};
    std::strcpy(LevelSelect.orf_name, "S");
}

// Gives the block count alone and drops the two sizes. Tests take it before and after an
// operation: a higher count means something was kept, a lower one that more was freed than taken.
uint32_t Blocks() {
    uint32_t n = 0, total = 0, wasted = 0;
    mem_GetStats(&n, &total, &wasted);
    return n;
}

// Follows target_next or active_next, depending on the flag, and compares addresses. The limit of
// 4096 steps ends the walk on a list that loops back on itself, so a broken list gives false
// instead of a hang. A null head gives false too.
bool OnList(DCB* head, const DCB* object, bool targets) {
    uint32_t n = 0;
    for (DCB* o = head; o && n < 4096; o = targets ? o->target_next : o->active_next, n++)
        if (o == object) return true;
    return false;
}

// A height field that rises to the east and the north, so every start has
// its own ground height.
struct SlopedGround {
    // This vector owns the bytes; Terrain.height_map only points at them, so the struct must
    // outlive every height lookup in the test.
    std::vector<uint8_t> heights = std::vector<uint8_t>(TERRAIN_MAP_BYTES);
    SlopedGround() {
        // The cell at x = 10, z = 20 gets 10 + 40 + 3 = 53. Sums above 255 wrap in the cast to a
        // byte. Weighting z twice makes the cells (1, 0) and (0, 1) differ, 4 against 5, so
        // swapped axes show.
        for (uint32_t z = 0; z < TERRAIN_SIZE; z++)
            for (uint32_t x = 0; x < TERRAIN_SIZE; x++) heights[z * TERRAIN_SIZE + x] = (uint8_t)(x + 2 * z + 3);
        Terrain.height_map = heights.data();
    }
    // The destructor body runs before the vector is destroyed, so the global pointer is cleared
    // while the bytes still exist and does not dangle into the next test.
    ~SlopedGround() { Terrain.height_map = nullptr; }
};

}  // namespace

namespace server_test {
namespace {

// The server with the mission loaded and its session started, no level
// files around it.
class SessionServerTest : public ServerFixture {
protected:
    // Stays alive for the whole test, because a move to the next level loads the mission again.
    TestFolder folder;
    // Only the addresses count: a test recognises the shape of an aircraft by comparing its
    // pointer with an element of this array.
    const PakModel models[4] = {};  // stand for the shape slots' models: no size, no base
    // The order matters: the global tables are emptied, the mission is written and loaded, and
    // only then is the session started on it. A failed ASSERT leaves SetUp at once, so
    // Session_Start does not run without a mission, and the test body is skipped.
    void SetUp() override {
        ServerFixture::SetUp();
        file_Init();
        file_SetErrorBoxes(0);
        Mission = MissionRecord{};
        Level_ResetRoutines();
        Pilot = PilotRecord{};
        // Four entries match the four names in the mission's shape list, so shape number 2 leads
        // to models[2].
        for (uint32_t i = 0; i < 4; i++) Level.shapes[i] = &models[i];
        WriteMission(folder);
        // Comes after WriteMission, which would overwrite it.
        LevelSelect.region = 0;
        ASSERT_EQ(Level_LoadMission(), 1);
        Session_Start();
    }
    // These records are globals that outlive the fixture, so they are emptied here to keep one
    // test's mission, pilot and level choice out of the next.
    void TearDown() override {
        ServerFixture::TearDown();
        Mission = MissionRecord{};
        Pilot = PilotRecord{};
        Level_ResetRoutines();
        LevelSelect = LevelSelectRecord{};
    }
    // The size of the pool less its free records gives those in use. This also counts an object
    // that has been taken but has not yet joined the active list, which a walk of that list would
    // miss.
    uint32_t UsedAi() const {
        const DcbPool* p = &Server.pools.pools[SERVER_POOL_AI];
        return p->count - Dcb_CountFree(p);
    }
};

// ---- The players' aircraft ----------------------------------------------------------------

TEST_F(SessionServerTest, EachSlotsAircraftIsMadeFromItsStart) {
    // Gives the starts a real surface to stand on, so an aircraft left at height 0 can be told
    // from one put on the ground.
    SlopedGround ground;
    struct Case {
        const char* name;
        // This number is reduced in two separate ways. The start is found by the remainder of
        // MISSION_START_SLOTS, so 17 uses the start of slot 1, while the slot byte keeps 17. For
        // 130 both come out as 2.
        uint32_t index;
        uint8_t slot_byte;
        bool has_start;
        int32_t x, z;
        uint8_t yaw;
        uint32_t shape;
        int32_t route;  // waypoint list, -1 none
        // Expected to be the placement index of the start, so slot 2 has 3 here, not 2. Without a
        // start it is 0.
        uint16_t trigger;
        // 0xFF stands for no group; the row without a start also checks that no real group was
        // touched.
        uint8_t group;
    } cases[] = {
        {"slot 0", 0, 0, true, 100, 10, 64, 0, 1, P_START0, 5},
        {"slot 1", 1, 1, true, 200, 20, 128, 1, 0, P_START1, 5},
        {"a start whose route does not exist", 2, 2, true, -300, 30, 192, 1, -1, P_START2, 9},
        {"slot 3 has no start", 3, 3, false, 0, 0, 0, 0, -1, 0, 0xFF},
        {"slot 17 takes the start of slot 1", 17, 17, true, 200, 20, 128, 1, 0, P_START1, 5},
        {"slot 130 is slot 2", 130, 2, true, -300, 30, 192, 1, -1, P_START2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row begins with nothing made. The list heads are cleared together with the pool, as
        // they would otherwise still lead to records that are free again. Without clearing the
        // counts, the second row would find 2 aircraft in group 5 instead of 1.
        Dcb_ResetPool(&Server.pools.pools[SERVER_POOL_PLAYERS]);
        Server.pools.active = Server.pools.targets = nullptr;
        std::memset(Game.objects_by_id, 0, sizeof Game.objects_by_id);
        std::memset(Mission.group_aircraft_on_ground, 0, sizeof Mission.group_aircraft_on_ground);
        PlayerSlot slot{};
        slot.index = c.index;
        DCB* a = Session_CreatePlayerAircraft(&slot);
        ASSERT_NE(a, nullptr);
        const int32_t at[3] = {c.x * kUnit, 0, c.z * kUnit};
        EXPECT_EQ(a->position[0], at[0]);
        EXPECT_EQ(a->position[2], at[2]);
        EXPECT_EQ(a->position[1], Terrain_GetHeight(at)) << "on the ground of its start";
        // The placement's byte becomes the wider angle by a shift: 64 gives 64 * 131072 = 8388608.
        EXPECT_EQ(a->yaw, (int32_t)c.yaw << 17);
        // A bit set in any one of these fields survives the OR, so a result of 0 proves that all
        // six are 0.
        EXPECT_EQ(a->pitch | a->roll | a->speed | a->step[0] | a->step[1] | a->step[2], 0);
        EXPECT_EQ(a->state_flags, 2) << "on the ground";
        EXPECT_EQ(a->type, c.shape);
        EXPECT_EQ(a->shape, c.has_start ? (const void*)&models[c.shape] : nullptr);
        // Stays 0 when no route is expected, so the same two checks cover a start with a list, a
        // start naming a missing list and a slot without a start.
        uint32_t count = 0;
        const uint8_t* route = c.route >= 0 ? Level_WaypointList((uint32_t)c.route, &count) : nullptr;
        EXPECT_EQ(a->waypoints, route);
        EXPECT_EQ(a->waypoint_count, count);
        EXPECT_EQ(a->waypoint_current, 0u);
        EXPECT_EQ(a->trigger_id, c.trigger);
        EXPECT_EQ(a->group, c.group);
        EXPECT_EQ(a->slot_byte, c.slot_byte);
        EXPECT_EQ(a->hit_points, 0x400);
        EXPECT_EQ(a->max_hit_points, 0x400);
        EXPECT_EQ(a->hit_routine, Server_HitPlayer);
        EXPECT_EQ(a->draw, Player_Draw);
        EXPECT_EQ(a->think, nullptr) << "the client flies it";
        EXPECT_EQ(a->think2, nullptr);
        EXPECT_TRUE(OnList(Server.pools.active, a, false));
        EXPECT_TRUE(OnList(Server.pools.targets, a, true));
        EXPECT_EQ(Server.player_object, a);
        if (c.has_start) {
            // The link runs both ways: the start remembers the aircraft made from it, under the
            // reduced index, so slot 17 fills the entry of start 1.
            EXPECT_EQ(Mission.starts[c.index % MISSION_START_SLOTS].aircraft, a);
            EXPECT_EQ(Game.objects_by_id[c.group], a);
            EXPECT_EQ(Mission.group_aircraft_on_ground[c.group], 1);
        } else {
            // No placement: no group's object or count changes.
            for (uint32_t g = 0; g < MISSION_GROUPS; g++) {
                EXPECT_EQ(Game.objects_by_id[g], nullptr) << g;
                EXPECT_EQ(Mission.group_aircraft_on_ground[g], 0) << g;
            }
        }
    }
}

// Slots 0 and 1 start in group 5 and slot 2 in group 9, which gives the counts 2 and 1. The count
// adds up, but objects_by_id has a single place for each group, so a later aircraft replaces an
// earlier one there.
TEST_F(SessionServerTest, AGroupCountsEachOfItsAircraftOnTheGround) {
    PlayerSlot slots[3] = {};
    DCB* made[3];
    for (uint32_t i = 0; i < 3; i++) {
        slots[i].index = i;
        made[i] = Session_CreatePlayerAircraft(&slots[i]);
        ASSERT_NE(made[i], nullptr);
    }
    EXPECT_EQ(Mission.group_aircraft_on_ground[5], 2);
    EXPECT_EQ(Mission.group_aircraft_on_ground[9], 1);
    EXPECT_EQ(Game.objects_by_id[5], made[1]) << "the last made of the group";
    EXPECT_EQ(Game.objects_by_id[9], made[2]);
    EXPECT_EQ(Mission.group_ground_alive[5], 0) << "ground units are counted apart";
}

TEST_F(SessionServerTest, ARecordTakenAgainKeepsNothingOfItsLastFlight) {
    PlayerSlot slot{};
    DCB* first = Session_CreatePlayerAircraft(&slot);
    ASSERT_NE(first, nullptr);
    DCB other{};
    // Every value put in here is non-zero, so a field left over from this flight cannot pass for a
    // cleared one below.
    first->target = first->owner = first->server_copy = &other;
    first->think = Player_Think;
    first->destroyed_routine = Player_Think;
    first->counter = 77;
    first->net_flags = 0xFF;
    first->warning_flags = 3;
    first->sent_stamp = 9;
    first->engine_flags = 3;
    first->side_flags = 0x44;
    // The record is taken off the active list and its relations are released before it goes back
    // to the pool. Freed first, it could be handed out again while the list still led to it.
    Dcb_Unlink(&Server.pools.active, first);
    Rel_Release(first);
    Dcb_Free(&Server.pools.pools[SERVER_POOL_PLAYERS], first);
    DCB* again = Session_CreatePlayerAircraft(&slot);
    ASSERT_EQ(again, first) << "the record the player left is handed out again";
    EXPECT_EQ(again->target, nullptr);
    EXPECT_EQ(again->owner, nullptr);
    EXPECT_EQ(again->server_copy, nullptr);
    EXPECT_EQ(again->think, nullptr);
    EXPECT_EQ(again->destroyed_routine, nullptr);
    EXPECT_EQ(again->counter, 0);
    EXPECT_EQ(again->net_flags | again->warning_flags | again->sent_stamp | again->engine_flags | again->side_flags, 0);
    EXPECT_EQ(again->pool, &Server.pools.pools[SERVER_POOL_PLAYERS]);
    // Clearing the record must not leave it without an id; a new one has to be given after the
    // wipe.
    EXPECT_NE(again->id, 0u);
}

TEST_F(SessionServerTest, StartsOfAMissionNoLongerLoadedAreNotUsed) {
    // The level's memory, the starts' models with it, is gone: a level that
    // failed to load leaves the tables of the one before.
    ASSERT_TRUE(Mission.starts[1].used);
    Level_ClearMission();
    PlayerSlot slot{};
    // The start of slot 1 has a position away from the origin, an existing route and group 5, so
    // using the old table would show in each of the checks below.
    slot.index = 1;
    DCB* a = Session_CreatePlayerAircraft(&slot);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shape, nullptr);
    EXPECT_EQ(a->waypoints, nullptr);
    EXPECT_EQ(a->position[0] | a->position[2], 0) << "at the origin";
    EXPECT_EQ(a->group, 0xFF);
    EXPECT_EQ(Game.objects_by_id[5], nullptr);
    EXPECT_EQ(Mission.starts[1].aircraft, nullptr);
}

// Creation has to find out that no record is free before it writes anything. Otherwise the group,
// the start or player_object would refer to an aircraft that does not exist.
TEST_F(SessionServerTest, AnEmptyPoolMakesNoAircraftAndChangesNothing) {
    DcbPool* players = &Server.pools.pools[SERVER_POOL_PLAYERS];
    // Takes records until the pool returns null and does not give them back, which leaves it empty
    // for the calls below.
    while (Dcb_Take(players)) {
    }
    DCB* before = Server.player_object;
    PlayerSlot slot{};
    EXPECT_EQ(Session_CreatePlayerAircraft(&slot), nullptr);
    EXPECT_EQ(Session_CreatePlayerAircraft(nullptr), nullptr);
    EXPECT_EQ(Server.player_object, before);
    EXPECT_EQ(Game.objects_by_id[5], nullptr);
    EXPECT_EQ(Mission.group_aircraft_on_ground[5], 0);
    EXPECT_EQ(Mission.starts[0].aircraft, nullptr);
}

// ---- Restart in place -------------------------------------------------------------------------

TEST_F(SessionServerTest, ARestartClearsTheSlotsTimingAndScoreAndPutsEveryAircraftBackAtItsStart) {
    // The order of joining decides the slots: local gets 0, WINGMAN 1 and BANDIT 2, which are also
    // the numbers of the three starts. The loop below asserts this before relying on it.
    PlayerSlot* local = JoinLocal();
    PlayerSlot* remote = JoinRemote(0x101, "WINGMAN");
    PlayerSlot* third = JoinRemote(0x102, "BANDIT");
    for (PlayerSlot* s : {local, remote, third}) Enter(s);
    PlayerSlot* slots[3] = {local, remote, third};
    DCB* aircraft[3];
    uint32_t level_ids[3];
    const std::string names[3] = {"Local Pilot", "WINGMAN", "BANDIT"};
    DCB stray{};
    for (uint32_t i = 0; i < 3; i++) {
        PlayerSlot* s = slots[i];
        ASSERT_EQ(s->index, i);
        aircraft[i] = s->aircraft;
        // Remembered because a restart must leave the level id alone; a move to the next level
        // raises it.
        level_ids[i] = s->level_id;
        // From here on each field gets a value it must not have after the restart, so a field the
        // restart skips is noticed.
        s->last_frame = 40;
        s->ticks_since_state = 3;
        s->far_count = 5;
        s->score = 7 + (int32_t)i;
        s->target = &stray;
        s->next_state_tick = 16;
        s->eye[0] = s->eye[1] = s->eye[2] = 99;
        s->received = 1;
        aircraft[i]->position[0] += 5000 * kUnit;
        aircraft[i]->speed = kUnit;
        aircraft[i]->yaw = 12345;
    }
    Game.outcome = OUTCOME_FAILURE;
    Game.paused = 1;
    // Both baselines are taken after all players have entered, so what joining itself uses is not
    // put down to the restart.
    const uint32_t session = Server.session_id;
    const uint32_t blocks = Blocks();

    // The second pass runs on the result of the first, so it shows that a restarted session can
    // itself be restarted, with the id going up by one each time and no memory piling up.
    for (uint32_t restart = 1; restart <= 2; restart++) {
        SCOPED_TRACE(restart);
        Session_Restart();
        EXPECT_EQ(Server.session_id, session + restart);
        EXPECT_EQ(Blocks(), blocks) << "a restart takes no memory for good";
        for (uint32_t i = 0; i < 3; i++) {
            SCOPED_TRACE(names[i]);
            PlayerSlot* s = slots[i];
            // One OR over unsigned fields: it is 0 only if every one of them was cleared.
            EXPECT_EQ(s->last_frame | s->ticks_since_state | s->far_count | s->next_state_tick | s->received, 0u);
            EXPECT_EQ(s->score, 0);
            EXPECT_EQ(s->target, nullptr);
            EXPECT_EQ(s->eye[0] | s->eye[1] | s->eye[2], 0);
            // What the slot owns stays: its place in the game and its name.
            EXPECT_EQ(s->active, 1u);
            EXPECT_EQ(s->level_pending, 0u);
            EXPECT_EQ(s->level_id, level_ids[i]);
            EXPECT_EQ(s->name, &Game.roster[i]);
            EXPECT_EQ(std::string(Game.roster[i].name), names[i]);
            EXPECT_EQ(s->statics_left, s->remote ? Level.static_count : 0u) << "remote players get the statics again";
            // The same aircraft, back where it started.
            ASSERT_EQ(s->aircraft, aircraft[i]);
            const MissionStart& start = Mission.starts[i];
            EXPECT_EQ(aircraft[i]->position[0], start.position[0]);
            EXPECT_EQ(aircraft[i]->position[2], start.position[2]);
            EXPECT_EQ(aircraft[i]->yaw, start.yaw);
            EXPECT_EQ(aircraft[i]->speed, 0);
            EXPECT_EQ(start.aircraft, aircraft[i]);
            EXPECT_TRUE(OnList(Server.pools.active, aircraft[i], false));
            EXPECT_TRUE(OnList(Server.pools.targets, aircraft[i], true));
        }
        EXPECT_EQ(Dcb_CountList(Server.pools.active), 3u) << "the enemy joins at the next flush";
        EXPECT_EQ(UsedAi(), 1u) << "one enemy, made again";
        EXPECT_EQ(Level.static_count, 1u) << "the hangar; the other waits for its variable";
        // Slots 0 and 1 share group 5, so the aircraft of slot 1 standing here shows that slot 0
        // was handled before it.
        EXPECT_EQ(Game.objects_by_id[5], aircraft[1]);
        EXPECT_EQ(Game.objects_by_id[9], aircraft[2]);
        EXPECT_EQ(Mission.group_aircraft_on_ground[5], 2) << "counted afresh, not on top of the last session";
        EXPECT_EQ(Game.outcome, OUTCOME_OPEN);
        EXPECT_EQ(Game.paused, 0u);
    }
}

TEST_F(SessionServerTest, ARestartStartsFromThePilotsCampaignStateOrFromNothing) {
    struct Case {
        const char* name;
        // The pair decides the case: the pilot's state counts only with single_player set and
        // multiplayer clear. A quick mission sets both flags and so begins from an empty state,
        // like a network game.
        uint32_t single_player, multiplayer;
        bool pilots_state;
    } cases[] = {
        {"campaign mission", 1, 0, true},
        {"quick mission", 1, 1, false},
        {"network game", 0, 1, false},
    };
    JoinLocal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMode.single_player = c.single_player;
        GameMode.multiplayer = c.multiplayer;
        Pilot.campaign = CampaignState{};
        // With this variable set, the second hangar stands if the restart really uses the pilot's
        // state.
        Pilot.campaign.cv[kCvShown] = 1;
        Pilot.campaign.cv[200] = 4;
        Pilot.campaign.destroyed[11] = 1;
        Pilot.campaign.stocks[1] = 6;
        // The failed attempt cleared one variable and set others.
        Game.campaign_work = Pilot.campaign;
        // The working state now disagrees with the pilot's in every table. Variable 7 is 0 here,
        // so objects made from the leftover state would lack the second hangar in the campaign
        // case.
        Game.campaign_work.cv[kCvShown] = 0;
        Game.campaign_work.cv[9] = 1;
        Game.campaign_work.destroyed[12] = 1;
        Game.campaign_work.stocks[1] = 2;
        Session_Restart();
        // Starts as the empty state and is replaced only for the campaign case. Comparing the
        // whole record also catches leftovers such as cv[9], not just the values the pilot set.
        CampaignState want{};
        if (c.pilots_state) want = Pilot.campaign;
        EXPECT_EQ(std::memcmp(&Game.campaign_work, &want, sizeof want), 0);
        // The objects were made from the state the restart prepared.
        ASSERT_NE(Mission.static_list, nullptr);
        // The list is indexed by placement, and an object that does not stand leaves a null there.
        // The other hangar has no condition and must be present in all three cases.
        EXPECT_EQ(Mission.static_list[P_CV_HANGAR] != nullptr, c.pilots_state);
        EXPECT_NE(Mission.static_list[P_HANGAR], nullptr);
    }
}

// ---- The next level -------------------------------------------------------------------------

// The server's own level load of the mission, on a network host.
class SessionLevelTest : public SessionServerTest {
protected:
    // The base fixture has already loaded the mission directly. That record is dropped and the
    // mission is loaded again through level_LoadServer, after GameMode has been set for a host. No
    // Session_Start follows here; the test restarts the session itself once its players have
    // joined.
    void SetUp() override {
        SessionServerTest::SetUp();
        GameMode = GameModeFlags{1, 1, 0, 1, 0, 0};  // a network host that flies, nothing drawn
        Mission = MissionRecord{};
        WriteMission(folder);
        LevelSelect.region = 0;
        ASSERT_EQ(level_LoadServer(), 1);
        ASSERT_NE(Mission.mission, nullptr);
    }
};

TEST_F(SessionLevelTest, ALevelChangeMakesEveryLevelPendingAndMakesTheAircraftAgainAtTheirStarts) {
    // A braced list is evaluated from left to right, so the players join in this order and get
    // slots 0, 1 and 2. The checks against Mission.starts[i] depend on that.
    PlayerSlot* slots[3] = {JoinLocal(), JoinRemote(0x101, "WINGMAN"), JoinRemote(0x102, "BANDIT")};
    uint32_t level_ids[3];
    for (uint32_t i = 0; i < 3; i++) {
        ASSERT_NE(slots[i], nullptr);
        Enter(slots[i]);
        level_ids[i] = slots[i]->level_id;
        slots[i]->score = 3;
        slots[i]->batch_size = 4;
        slots[i]->batch_id = 2;
        slots[i]->aircraft->position[0] = 7777 * kUnit;
    }
    Session_Restart();  // the round before makes its own static list
    const uint32_t session = Server.session_id;
    // Taken after the restart, so the count includes one session's static list. The next level
    // makes one too, which is why the two counts can be compared for equality.
    const uint32_t blocks = Blocks();

    Session_NextLevel();
    EXPECT_EQ(Server.session_id, session + 1);
    EXPECT_EQ(Blocks(), blocks) << "the old level's memory was given back";
    ASSERT_NE(Mission.mission, nullptr) << "the mission was loaded again";
    EXPECT_EQ(Level.static_count, 1u);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        PlayerSlot* s = slots[i];
        // Unlike a restart, a level change gives each slot a new level id and takes it out of
        // play: level_pending is 1 and active is 0 until the player answers with a ready for that
        // id.
        EXPECT_EQ(s->level_id, level_ids[i] + 1);
        EXPECT_EQ(s->level_pending, 1u);
        EXPECT_EQ(s->active, 0u);
        EXPECT_EQ(s->first_state_pending, 0u);
        EXPECT_EQ(s->score, 0);
        EXPECT_EQ(s->batch_id, 0u);
        EXPECT_EQ(s->statics_left, s->remote ? 1u : 0u);
        EXPECT_EQ(s->side, 0xFFFF);
        EXPECT_EQ(s->name, &Game.roster[i]) << "the roster stays";
        DCB* a = s->aircraft;
        ASSERT_NE(a, nullptr);
        // Looked up after the change, so this is the entry of the newly loaded table and not of
        // the old one.
        const MissionStart& start = Mission.starts[i];
        EXPECT_EQ(start.aircraft, a);
        EXPECT_EQ(a->position[0], start.position[0]);
        EXPECT_EQ(a->position[2], start.position[2]);
        EXPECT_EQ(a->yaw, start.yaw);
        EXPECT_EQ(a->type, start.shape);
        EXPECT_EQ(a->slot_byte, i);
        EXPECT_EQ(a->hit_routine, Server_HitPlayer);
        EXPECT_EQ(a->pool, &Server.pools.pools[SERVER_POOL_PLAYERS]) << "a record of the new level's pool";
        EXPECT_TRUE(OnList(Server.pools.active, a, false));
    }
    EXPECT_EQ(std::string(Game.roster[1].name), "WINGMAN");
    EXPECT_EQ(Game.objects_by_id[5], slots[1]->aircraft);
    // The new level block goes out, and the player's ready takes it in.
    Built built = Build(slots[1]);
    const Block* level = built.Find(PKT_LEVEL);
    ASSERT_NE(level, nullptr);
    // The id in the block must be the slot's current one, because the player's ready message sends
    // it back.
    EXPECT_EQ(proto_U32(level->bytes.data(), LEVEL_ID), slots[1]->level_id);
    EXPECT_EQ(proto_U32(level->bytes.data(), LEVEL_SESSION), Server.session_id);
    EXPECT_EQ(proto_I32(level->bytes.data(), LEVEL_POSITION), Mission.starts[1].position[0]);
    Packet ready;
    ready.State(slots[1], 1);
    // The ready carries the id of the new level at offset 8 of the message. Reading it ends the
    // wait: the slot becomes active and nothing is pending any more.
    proto_PutU32(ready.Msg(MSG_READY, 0x9001), 8, slots[1]->level_id);
    Read(ready, slots[1]);
    EXPECT_EQ(slots[1]->level_pending, 0u);
    EXPECT_EQ(slots[1]->active, 1u);
}

}  // namespace
}  // namespace server_test

namespace {

// ---- The client's packets -------------------------------------------------------------------

struct ServerPacket {
    // Blocks are added here in the order the methods are called, and Read closes the packet and
    // hands it to the client, so one object stands for one packet. The bytes start as zero, and
    // the methods write only the fields a test needs. The writer works on this memory, so the
    // vector must not be resized.
    std::vector<uint8_t> data = std::vector<uint8_t>(PROTO_MAX_PACKET);
    ProtoWriter w{};
    ServerPacket() { Proto_BeginWrite(&w, data.data(), (uint32_t)data.size()); }
    // Returns the start of the block, header included. The callers write from offset 4 on and
    // leave the first four bytes to Proto_BeginBlock.
    uint8_t* Block(uint16_t kind, uint32_t length) {
        uint8_t* b = Proto_BeginBlock(&w, kind, length);
        EXPECT_NE(b, nullptr);
        return b;
    }
    // The session given here decides whether the client acts on the packet, and tests raise the
    // frame number from packet to packet.
    void Frame(uint32_t frame, uint32_t session) {
        uint8_t* b = Block(PKT_FRAME, PKT_FRAME_SIZE);
        proto_PutU32(b, 4, frame);
        proto_PutU32(b, 12, session);
    }
    // One aircraft near the player.
    void Near(uint32_t id) {
        uint8_t* b = Block(PKT_OBJECTS_NEAR, PKT_NEAR_HEADER_SIZE + PKT_NEAR_RECORD_SIZE);
        proto_PutU16(b, 4, 1);
        uint8_t* r = b + PKT_NEAR_HEADER_SIZE;
        // The id is what a test later looks up with Client_FindRemote to see whether the record
        // was applied.
        proto_PutU32(r, 0, id);
        r[19] = 1;
        r[20] = 1;
        r[22] = 1;
        r[26] = 1;
    }
    // The scores of one player: an event acted on only in its own session.
    void Scores(uint32_t id) {
        // The 16 added here is the length of the one message, which also states it at its offset
        // 2. Its last field is two bytes at offset 14, so it ends exactly there.
        uint8_t* b = Block(PKT_EVENTS, PKT_EVENTS_HEADER_SIZE + 16);
        proto_PutU16(b, 4, 1);
        uint8_t* m = b + PKT_EVENTS_HEADER_SIZE;
        proto_PutU16(m, 0, EV_SCORES);
        proto_PutU16(m, 2, 16);
        proto_PutU32(m, 4, id);
        proto_PutU32(m, 8, 1);
        proto_PutU16(m, 12, 0);
        proto_PutI16(m, 14, 5);
    }
    // A level block with a roster of these names, the player at x = 300.
    void Level(uint32_t level_id, uint32_t session, const std::vector<std::string>& names) {
        // The roster records follow the header directly, so the length grows with the names: two
        // names make the header plus two records.
        uint32_t length = PKT_LEVEL_HEADER_SIZE + PKT_ROSTER_SIZE * (uint32_t)names.size();
        uint8_t* b = Block(PKT_LEVEL, length);
        proto_PutU32(b, LEVEL_VERSION, PROTO_VERSION);
        proto_PutU16(b, LEVEL_SLOT, 1);
        proto_PutI32(b, LEVEL_POSITION, 300 * kUnit);
        proto_PutU16(b, LEVEL_ROSTER_COUNT, (uint32_t)names.size());
        proto_PutU32(b, LEVEL_SESSION, session);
        proto_PutU32(b, LEVEL_ID, level_id);
        // Copies nine characters without a terminator; the zeroed buffer supplies it. The names
        // below rely on the same, and a name must be shorter than ROSTER_NAME_SIZE or it would
        // have no terminator and could run into the fields behind it.
        std::memcpy(b + LEVEL_REF_NAME, "ref01.ref", 9);
        for (size_t i = 0; i < names.size(); i++) {
            uint8_t* r = b + PKT_LEVEL_HEADER_SIZE + PKT_ROSTER_SIZE * i;
            std::memcpy(r, names[i].data(), names[i].size());
            proto_PutU16(r, ROSTER_NAME_SIZE + 2, 1);  // side
        }
    }
    void Statics(uint32_t batch, uint32_t count) {
        uint8_t* b = Block(PKT_STATIC_OBJECTS, PKT_STATIC_HEADER_SIZE + PKT_STATIC_RECORD_SIZE * count);
        proto_PutU16(b, 4, batch);
        proto_PutU16(b, 6, count);
        for (uint32_t i = 0; i < count; i++) {
            uint8_t* r = b + PKT_STATIC_HEADER_SIZE + PKT_STATIC_RECORD_SIZE * i;
            // Each object gets its own x, 100, 200 and 300 units for a count of 3, so no two lie
            // at the same place.
            proto_PutI32(r, 0, (int32_t)(i + 1) * 100 * kUnit);
            proto_PutI32(r, 4, 10 * kUnit);
        }
    }
    // Proto_End closes the packet and gives its length, so the client sees only the part that was
    // written and not the whole buffer.
    void Read() { Client_ReadPacket(data.data(), Proto_End(&w)); }
};

// ---- A network client alone -----------------------------------------------------------------

class SessionClientTest : public testing::Test {
protected:
    static constexpr uint32_t kSession = 5;
    // The last frame number sent. Tests raise it before each use and do not set it back at a
    // restart, so the numbers keep rising through the test.
    uint32_t frame = 0;
    uint32_t blocks_before_level = 0;
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        mem_Init();
        file_Init();
        file_SetErrorBoxes(0);
        GameMode = GameModeFlags{0, 0, 0, 1, 0, 0};  // a network client, nothing drawn
        std::memset(static_cast<void*>(&Game), 0, sizeof Game);
        std::memset(static_cast<void*>(&Level), 0, sizeof Level);
        Loopback = LoopbackLink{};
        Settings.music_on = 0;
        Settings.squadron_name[0] = 0;
        ModuleRunner.game_exit_code = 0;
        Client_Init();
        // Measured after Client_Init and before the first level block, so it leaves out what a
        // level takes. A level change must bring the count back to exactly this value.
        blocks_before_level = Blocks();
        ServerPacket p;
        p.Level(1, kSession, {"ACE", "WINGMAN"});
        p.Frame(++frame, kSession);
        p.Read();
        ASSERT_EQ(Client.level_loaded, 1u);
        ASSERT_NE(Level.player, nullptr);
    }
    void TearDown() override {
        Client_Shutdown();
        GameMode = GameModeFlags{};
        Game = GameRecord{};
        test_Close();
    }
};

TEST_F(SessionClientTest, TheMissionStartViewsThePlayersAircraft) {
    // The renderer and the camera keep separate pointers to the aircraft, so both have to be set,
    // and both have to be cleared when the level goes.
    EXPECT_EQ(Render.view_object, Level.player);
    EXPECT_EQ(Camera.subject, Level.player);
}

TEST_F(SessionClientTest, ARestartForgetsTheMissionAndKeepsThePlayersAndTheirAircraft) {
    ServerPacket statics;
    statics.Frame(++frame, kSession);
    statics.Statics(1, 3);
    statics.Read();
    ASSERT_EQ(Level.static_count, 3u);
    DCB* a = Level.player;
    // Moves the aircraft away from the 300 units of the level block, so finding it at the start
    // again proves that it was put back.
    a->position[0] = 5000 * kUnit;
    a->yaw = 999;
    Client.score = 12;
    Game.outcome = OUTCOME_FAILURE;
    Game.side_alert = 1;
    MissionStats.counters[STAT_AIR_KILLS] = 2;
    Hud_AddMessage("BEFORE");

    Session_ClientRestart();
    EXPECT_EQ(Level.static_count, 0u);
    const DcbPool* pool = &Client.pools.pools[CLIENT_POOL_STATICS];
    EXPECT_EQ(Dcb_CountFree(pool), pool->count) << "the level's statics come again with the new session";
    EXPECT_EQ(Client.last_batch, 0xFFFFu) << "so the same batch is taken again";
    EXPECT_EQ(Client.score, 0);
    EXPECT_EQ(Client.frame, 1u);
    EXPECT_EQ(Game.outcome, OUTCOME_OPEN);
    EXPECT_EQ(Game.side_alert, 0u);
    EXPECT_EQ(MissionStats.counters[STAT_AIR_KILLS], 0u);
    EXPECT_EQ(hud_RecentMessage(0), nullptr) << "the message log starts empty";
    // The players stay, their sides are chosen again.
    EXPECT_STREQ(Game.roster[0].name, "ACE");
    EXPECT_STREQ(Game.roster[1].name, "WINGMAN");
    EXPECT_EQ(Game.roster[1].side, 0xFFFF);
    // The aircraft is back at the level block's start and joins the active list.
    ASSERT_EQ(Level.player, a);
    // The start comes from the level block and is kept in Client, so a restart can use it without
    // a new block being sent.
    EXPECT_EQ(a->position[0], Client.start_position[0]);
    EXPECT_EQ(a->yaw, Client.start_yaw);
    EXPECT_EQ(Camera.subject, a);
    // After the restart the aircraft waits in its pool until a flush links it in. Only the
    // player's pool is flushed here, so the active list must hold this one aircraft and end after
    // it.
    static const uint32_t kSlots[] = {CLIENT_POOL_PLAYER};
    Dcb_FlushSet(&Client.pools, kSlots, 1);
    EXPECT_EQ(Client.pools.active, a);
    EXPECT_EQ(a->active_next, nullptr);
    // The same batch again is a batch of the new session.
    ServerPacket again;
    // Session and batch number are the same as in the first packet. The batch is accepted because
    // the restart forgot the last one, and the count is 3 and not 6 because the old objects were
    // dropped.
    again.Frame(++frame, kSession);
    again.Statics(1, 3);
    again.Read();
    EXPECT_EQ(Level.static_count, 3u);
}

TEST_F(SessionClientTest, ALevelChangeGivesBackTheLevelsMemoryAndWaitsForTheNextLevel) {
    ASSERT_NE(Client.level_mem_start, nullptr);
    // Stand for what the level load gave them (the files are not here).
    static uint8_t loaded[16];
    // Only the address matters: both pointers must come out null, as the memory they stand for
    // goes away with the level.
    Game.text_table = reinterpret_cast<StringTable*>(loaded);
    Game.net_busy_image = loaded;
    Game.outcome = OUTCOME_SUCCESS;
    Session_ClientLevelChange();
    EXPECT_EQ(Blocks(), blocks_before_level);
    EXPECT_EQ(Client.level_mem_start, nullptr);
    EXPECT_EQ(Client.level_loaded, 0u);
    EXPECT_EQ(Client.statics_received, 0u);
    EXPECT_EQ(Client.fade_in_pending, 1u);
    EXPECT_EQ(Level.player, nullptr);
    EXPECT_EQ(Render.view_object, nullptr);
    EXPECT_EQ(Camera.subject, nullptr);
    EXPECT_EQ(Game.text_table, nullptr) << "it was loaded with the level";
    EXPECT_EQ(Game.net_busy_image, nullptr);
    EXPECT_EQ(Game.outcome, OUTCOME_OPEN);
    EXPECT_STREQ(Game.roster[1].name, "WINGMAN");
    EXPECT_EQ(Game.roster[1].side, 0xFFFF);
    // The next level block is a first level again.
    ServerPacket next;
    // There is no frame block in this packet, so both the loaded level and the new session id must
    // come from the level block.
    next.Level(2, kSession + 1, {"ACE"});
    next.Read();
    EXPECT_EQ(Client.level_loaded, 1u);
    EXPECT_EQ(Client.session_id, kSession + 1);
}

// ---- The local game ---------------------------------------------------------------------------

// A single-player game in this process on the mission, no other files.
class SessionLocalTest : public testing::Test {
protected:
    TestFolder folder;
    // Server and client share this process and its global records, so all of them are emptied
    // first. The game mode and the mission file must be in place before Local_Init, which starts
    // the game from them.
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        test_StartClock();
        test_InitArenas(15728640, 1048576, 1048576);
        file_Init();
        file_SetErrorBoxes(0);
        Net = NetState{};
        Game = GameRecord{};
        Client = ClientRecord{};
        Server = ServerRecord{};
        Level = LevelRecord{};
        Mission = MissionRecord{};
        Loopback = LoopbackLink{};
        Pilot = PilotRecord{};
        Settings.music_on = 0;
        GameMode = GameModeFlags{1, 1, 1, 1, 1, 0};  // a quick mission
        ModuleRunner = ModuleRunnerState{};
        WriteMission(folder);
        Local_Init();
        // The level needs some ticks to get from the server to the client. The limit of ten makes
        // a client that gets no level fail at the assert below instead of looping forever.
        for (int i = 0; i < 10 && !Client.level_loaded; i++) ASSERT_EQ(Local_Tick(), 0u);
        ASSERT_EQ(Client.level_loaded, 1u);
        ASSERT_NE(Level.player, nullptr);
    }
    // The game is shut down while its mode and mission still stand; only then are those records
    // emptied.
    void TearDown() override {
        Local_Shutdown();
        GameMode = GameModeFlags{};
        Mission = MissionRecord{};
        LevelSelect = LevelSelectRecord{};
        test_Close();
    }
};

TEST_F(SessionLocalTest, AfterTwoRestartsOnlyTheNewestSessionIsAppliedInStep) {
    const uint32_t s = Server.session_id;
    ASSERT_EQ(Client.session_id, s);
    for (uint32_t restart = 1; restart <= 2; restart++) {
        // This asks for the restart, and a single Local_Tick must bring both sides to the new
        // session. If the client lagged by a tick, its id would still be the old one in the check
        // below.
        Game.mission_end = MISSION_RESTART;
        ASSERT_EQ(Local_Tick(), 0u);
        EXPECT_EQ(Server.session_id, s + restart);
        EXPECT_EQ(Client.session_id, s + restart);
    }
    struct Row {
        const char* name;
        uint32_t session;
        bool applied;
    } rows[] = {{"a packet of the first restart's session", s + 1, false},
                {"a packet of the second restart's session", s + 2, true}};
    // Far ahead of the last frame received, so neither packet can be turned away as old and the
    // session id alone decides.
    uint32_t frame = Client.server_frame + 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Client.score_count = 0;
        // Built from the frame number before it is raised, so the rows use different ids and the
        // second cannot find an object left by the first.
        const uint32_t id = 0x7F0001u + frame;
        ServerPacket p;
        p.Frame(++frame, row.session);
        // The packet carries both an object record and an event. A packet of an older session must
        // have neither applied, and one of the current session must have both.
        p.Near(id);
        p.Scores(0x9000 + frame);
        p.Read();
        EXPECT_EQ(Client_FindRemote(id) != nullptr, row.applied);
        EXPECT_EQ(Client.score_count, row.applied ? 1u : 0u);
    }
}

TEST_F(SessionLocalTest, ALevelChangeStopsTheLocalClientAtOnceUntilTheNewLevelArrives) {
    ASSERT_TRUE(Local_Tick() == 0u);
    const uint32_t level_id = Client.level_id;
    // Kept because the checks after the level change must look at this same record, whatever
    // Level.player holds by then.
    DCB* player = Level.player;
    // The value 2 asks for the next level. Server_Tick is called alone, not through Local_Tick, so
    // the client can be examined after the server dropped the old level and before it has run
    // again.
    Server.restart_request = 2;
    Server_Tick();
    EXPECT_EQ(Client.level_loaded, 0u) << "the level it shared is gone";
    // In the local game a client object can point straight at its server record. Those records
    // belonged to the old level, so each link must be cut before the client next looks at it.
    for (DCB* o = Client.remote_list; o; o = o->active_next) EXPECT_EQ(o->server_copy, nullptr);
    // The client only receives until its new level block: its aircraft does
    // not move on in the old world.
    const int32_t x = player->position[0], z = player->position[2];
    // With a speed set, a client that still flew its aircraft would move it in the next tick, and
    // the position checks would notice.
    player->speed = kUnit;
    Client_Tick();
    ASSERT_EQ(Client.level_loaded, 0u) << "no new level block yet";
    EXPECT_EQ(player->position[0], x);
    EXPECT_EQ(player->position[2], z);
    // Waits for both sides: the client must have loaded the level, and the server must have read
    // the answer that clears level_pending. The limit of 20 ticks keeps a lost level block or
    // answer from hanging the test.
    for (int i = 0; i < 20 && !(Client.level_loaded && Server.slots[0].level_pending == 0); i++)
        ASSERT_EQ(Local_Tick(), 0u);
    EXPECT_EQ(Client.level_loaded, 1u);
    // A changed id shows that a new level arrived, and that the old one was not just marked as
    // loaded again.
    EXPECT_NE(Client.level_id, level_id);
    EXPECT_EQ(Server.slots[0].level_pending, 0u) << "the new level was taken and acknowledged";
    EXPECT_EQ(Client.session_id, Server.session_id);
    ASSERT_NE(Level.player, nullptr);
    EXPECT_EQ(Client.start_position[0], Mission.starts[0].position[0]) << "the new level's start";
}

}  // namespace
