// Object relations: the target list of a pool set and the targets objects
// hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/mem.h"
#include "render/pak.h"
#include "render/terrain.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "tests/support/files.h"

namespace {

// Fixture of six objects in one pool. Tests name an object by its index in o, and list() turns the
// target list back into those digits, so a whole list state can be compared as a short string.
struct Relations : testing::Test {
    void* anchor = nullptr;
    DcbPoolSet set{};
    DCB* o[6] = {};
    void SetUp() override {
        test_InitArenas(1 << 20);
        // Taken before the pool is created, because TearDown gives this block to
        // mem_FreeFromAnchor as the point to free from.
        anchor = mem_Alloc(0, 4, 0, "relations test");
        set = DcbPoolSet{};
        // The capacity equals the size of o, so the loop below drains the pool completely. A
        // failed ASSERT here ends SetUp, and the test body is then not run.
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbAi), 6, &set.pools[1], &set), 1);
        for (DCB*& p : o) {
            p = Dcb_Take(&set.pools[1]);
            ASSERT_NE(p, nullptr);
            Dcb_Link(&set.active, p);
        }
    }
    void TearDown() override {
        // This has to come before the arenas are set up again, since the anchor lies in the ones
        // SetUp made.
        mem_FreeFromAnchor(anchor);
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    // The target list as object numbers, head first, checking the back links.
    std::string list() {
        std::string s;
        // Starting from null means the head's back link must be null too, not just the links
        // further in.
        const DCB* prev = nullptr;
        int n = 0;
        // Six objects can give six digits at most. The bound of ten ends the walk if the links
        // form a loop, and the overlong string then fails the comparison: an object linked to
        // itself would read as "0000000000".
        for (const DCB* p = set.targets; p && n < 10; p = p->target_next, n++) {
            EXPECT_EQ(p->target_prev, prev) << "back link of " << s.size();
            for (int i = 0; i < 6; i++)
                if (o[i] == p) s += (char)('0' + i);
            prev = p;
        }
        return s;
    }
};

TEST_F(Relations, RegisteringAndReleasingKeepTheListWhole) {
    // The steps build on each other, so their order matters. New objects enter at the head: 0, 1,
    // 2 give "210". Releasing 1 unlinks from the middle ("20"), releasing 2 takes the head ("0"),
    // and releasing 0 from "30" takes the tail. Object 4 is released before it was ever
    // registered, and 1 is released twice at the end; both must leave the list as it was.
    struct Step {
        char op;  // r register, x release, c clear
        int object;
        const char* list;
    } steps[] = {
        {'r', 0, "0"},    {'r', 1, "10"},   {'r', 2, "210"},  {'r', 0, "210"},  // no object twice
        {'x', 1, "20"},   {'x', 2, "0"},    {'r', 3, "30"},   {'x', 0, "3"},
        {'x', 4, "3"},    {'r', 4, "43"},   {'c', 0, ""},     {'r', 1, "1"},  // after a clear, a fresh list
        {'x', 1, ""},     {'x', 1, ""},
    };
    for (const Step& s : steps) {
        if (s.op == 'r') Rel_Register(o[s.object], &set);
        if (s.op == 'x') Rel_Release(o[s.object]);
        if (s.op == 'c') Rel_ClearTargets(&set);
        EXPECT_EQ(list(), s.list) << s.op << s.object;
        if (s.op == 'x') {
            // This must hold even for an object that was not on the list, as with the first
            // release of 4 and the second of 1.
            EXPECT_EQ(o[s.object]->target_prev, DCB_OFF_LIST) << "released " << s.object;
        }
    }
}

TEST_F(Relations, AReleasedObjectIsNoLongerAnybodysTarget) {
    for (DCB* p : o) Rel_Register(p, &set);
    o[1]->target = o[0];
    o[2]->target = o[0];
    o[3]->target = o[4];
    // The call names no pool set, so the release must reach the other objects through the released
    // one. Two objects aim at 0 to show that the search does not stop at the first match; 3 aims
    // elsewhere and must keep its target.
    Rel_Release(o[0]);
    EXPECT_EQ(o[1]->target, nullptr);
    EXPECT_EQ(o[2]->target, nullptr);
    EXPECT_EQ(o[3]->target, o[4]);
    EXPECT_EQ(list(), "54321");
}

TEST_F(Relations, ClearingMarksEveryObjectAsHavingLeft) {
    for (DCB* p : o) Rel_Register(p, &set);
    Rel_ClearTargets(&set);
    EXPECT_EQ(set.targets, nullptr);
    // Resetting the head alone would pass the check above but leave stale links in the objects, so
    // each one is checked for the mark.
    for (DCB* p : o) EXPECT_EQ(p->target_prev, DCB_OFF_LIST);
}

// ---------------------------------------------------------------------------
// Searches, line of sight and the radar over a height-map fixture: the
// ground flat at 0 unless a case raises it.

constexpr int32_t kUnit = 65536;

// Fixture for searches that read global state. It points Terrain at its own height map, empties
// RadarContacts and sets GameMode to single player, then puts one player at the origin, 100 units
// up. Tests add further objects with Make and shape the ground with Ridge and Plateau.
struct TargetSearch : testing::Test {
    void* anchor = nullptr;
    DcbPoolSet set{};
    std::vector<uint8_t> heights = std::vector<uint8_t>(TERRAIN_MAP_BYTES, 0);
    TerrainRecord saved_terrain;
    DcbAi* player = nullptr;
    void SetUp() override {
        test_InitArenas(1 << 21);
        anchor = mem_Alloc(0, 4, 0, "target search test");
        set = DcbPoolSet{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbAi), 16, &set.pools[1], &set), 1);
        // The copy must be taken before height_map is redirected. Restoring it in TearDown keeps
        // the global from pointing into heights after the fixture is gone.
        saved_terrain = Terrain;
        Terrain.height_map = heights.data();
        RadarContacts = RadarContactList{};
        GameMode = GameModeFlags{};
        GameMode.single_player = 1;
        player = Make(TSIDE_PLAYER | TSIDE_FRIENDLY, 0, 0, 100);
    }
    void TearDown() override {
        Terrain = saved_terrain;
        RadarContacts = RadarContactList{};
        GameMode = GameModeFlags{};
        mem_FreeFromAnchor(anchor);
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    // An airborne object at (x, y, z) in whole units, entered in the list.
    DcbAi* Make(uint8_t side, int32_t x, int32_t z, int32_t y = 100) {
        DcbAi* o = static_cast<DcbAi*>(Dcb_Take(&set.pools[1]));
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        o->side_flags = side;
        o->state_flags = TSTATE_AIRBORNE;
        // Positions are fixed point with 16 fraction bits, so 1280 units are stored as 83886080.
        // Whole units must stay within -32768 to 32767 to fit; the tests go as far as 32700. Note
        // that Make takes z before y.
        o->position[0] = x * kUnit;
        o->position[1] = y * kUnit;
        o->position[2] = z * kUnit;
        // These defaults let an object through the filters: full visibility (1.0), and a category
        // bit that the full attack mask of any other object made here contains. Tests narrow them
        // one at a time.
        o->visibility = kUnit;
        o->category = 2;
        o->attack_mask = 0xFF;
        // Appending makes the list order the order of the Make calls, which the cycling test
        // relies on.
        Target_ListAppend(o);
        return o;
    }
    // A ridge: every corner of tile column tx at height units.
    void Ridge(uint32_t tx, int32_t height) {
        // The map stores heights in steps of 4 units, so 400 becomes 100. A byte holds up to 1020
        // units; from 1024 on the cast would wrap. Other columns keep their height.
        for (uint32_t z = 0; z < TERRAIN_SIZE; z++) heights[z * TERRAIN_SIZE + tx] = (uint8_t)(height / 4);
    }
    void Plateau(int32_t height) { std::fill(heights.begin(), heights.end(), (uint8_t)(height / 4)); }
};

TEST_F(TargetSearch, TheGroundHidesWhatLiesBehindARidgeButNeverTheLastStepOrANeighbour) {
    // Tiles are 128 units wide, so ridge 14 stands at x 1792 and ridge 15 at 1920. Samples are 64
    // units apart and stop short of the target: with the target at 1920 the ridge there goes
    // unsampled, with it at 1984 the ridge is the last sample. Tile 256 is x 32768, the world's
    // edge, and the two objects there are 136 units apart across it.
    struct Case {
        const char* name;
        int32_t ridge_tile;  // -1 none
        int32_t plateau;     // ground height everywhere (before the ridge), units
        int32_t from_x, from_y, to_x, to_y;
        bool blocked;
    } cases[] = {
        {"flat field", -1, 0, 1280, 100, 2280, 100, false},
        {"ridge between", 14, 0, 1280, 100, 2280, 100, true},
        {"ridge behind the target", 20, 0, 1280, 100, 2280, 100, false},
        {"ridge before the searcher", 8, 0, 1280, 100, 2280, 100, false},
        {"ridge between, both above it", 14, 0, 1280, 500, 2280, 500, false},
        {"closer than one step: no sample", 14, 0, 1770, 10, 1830, 10, false},
        {"ridge right under the target's own point, which is not sampled", 15, 0, 1280, 300, 1920, 300, false},
        {"the same ridge one step short of the target", 15, 0, 1280, 300, 1984, 300, true},
        {"samples level with the ground are hidden", -1, 100, 1280, 100, 2280, 100, true},
        {"a unit above the ground is seen", -1, 100, 1280, 101, 2280, 101, false},
        {"wrapping across the world's edge", 256, 0, 32700, 100, -32700, 100, true},
    };
    for (const Case& c : cases) {
        // Refills the whole map, which also wipes out the previous case's ridge, so it has to
        // precede Ridge.
        Plateau(c.plateau);
        if (c.ridge_tile >= 0) Ridge((uint32_t)c.ridge_tile, 400);
        DcbAi* a = Make(TSIDE_ENEMY, c.from_x, 3000, c.from_y);
        DcbAi* b = Make(TSIDE_FRIENDLY, c.to_x, 3000, c.to_y);
        // Despite its name, the function returns true when the ground blocks the view.
        EXPECT_EQ(Target_LineOfSight(a, b), c.blocked) << c.name;
        // Eleven cases with two objects each, plus the player, would need 23 places in a pool of
        // 16, so each case gives its pair back.
        Dcb_Free(&set.pools[1], a);
        Dcb_Free(&set.pools[1], b);
        Rel_ClearTargets(&set);
    }
}

TEST_F(TargetSearch, TheRangeIsStrictAndThePlayersWingmanIsSeenAtItsVisibility) {
    struct Case {
        int32_t distance;
        bool wingman;
        bool found;
    } cases[] = {
        {11399, false, true}, {11400, false, false}, {2849, true, true}, {2850, true, false}, {5000, true, false},
    };
    for (const Case& c : cases) {
        // The list is cleared while its objects still exist, then the pool is reset. This also
        // discards the fixture's player, so the player pointer must not be used in this test.
        Rel_ClearTargets(&set);
        Dcb_ResetPool(&set.pools[1]);
        DcbAi* enemy = Make(TSIDE_ENEMY, 10000, 10000);
        enemy->attack_mask = 2;
        DcbAi* t = Make(c.wingman ? TSIDE_FRIENDLY | TSIDE_WINGMAN : TSIDE_FRIENDLY, 10000 + c.distance, 10000);
        // Visibility scales the range: a quarter of 11400 is 2850, so a wingman at 2849 is found
        // and one at 2850 is not.
        if (c.wingman) t->visibility = kUnit / 4;
        EXPECT_EQ(Target_FindNearest(enemy, 11400 * kUnit, TSIDE_FRIENDLY, TSTATE_AIRBORNE) == t, c.found)
            << c.distance << (c.wingman ? " wingman" : "");
    }
}

TEST_F(TargetSearch, TheFilterKeepsSidesStatesCategoriesAndHiddenPlacements) {
    DcbAi* enemy = Make(TSIDE_ENEMY, 0, 500);
    // The AI rows vary one property at a time from the accepted first row. The player's row
    // combines a foreign category with the hiding flag 4, showing that neither counts for the
    // player.
    enemy->attack_mask = 0x10;  // ground units only
    struct Case {
        const char* name;
        const DCB* searcher;
        uint8_t side, state, category, placement_flags;
        bool accepted;
    } cases[] = {
        {"AI: category in its attack mask", enemy, TSIDE_FRIENDLY, TSTATE_AIRBORNE, 0x10, 0, true},
        {"AI: category outside", enemy, TSIDE_FRIENDLY, TSTATE_AIRBORNE, 0x02, 0, false},
        {"AI: hidden from AI searches", enemy, TSIDE_FRIENDLY, TSTATE_AIRBORNE, 0x10, 4, false},
        {"AI: wrong side", enemy, TSIDE_ENEMY, TSTATE_AIRBORNE, 0x10, 0, false},
        {"AI: wrong state", enemy, TSIDE_FRIENDLY, TSTATE_ON_GROUND, 0x10, 0, false},
        {"player: categories do not matter", player, TSIDE_FRIENDLY, TSTATE_AIRBORNE, 0x02, 4, true},
    };
    for (const Case& c : cases) {
        DcbAi* o = Make(c.side, 0, 1000);
        o->state_flags = c.state;
        o->category = c.category;
        o->placement_flags = c.placement_flags;
        EXPECT_EQ(Target_Accept(c.searcher, o, TSIDE_FRIENDLY, TSTATE_AIRBORNE), c.accepted) << c.name;
        // Undoes Make in reverse: off the list first, then back to the pool, so that no freed
        // object stays linked.
        Target_ListRemove(o);
        Dcb_Free(&set.pools[1], o);
    }
    // Full masks admit every side and state bit, so a refusal here cannot come from those two
    // tests.
    EXPECT_FALSE(Target_Accept(player, player, 0xFF, 0xFF)) << "never itself";
}

TEST_F(TargetSearch, TheRadarListsTheFourNearestInTheNoseConeNearestFirst) {
    // The player looks along +z from (0, 0).
    DcbAi* c3000 = Make(TSIDE_ENEMY, 0, 3000);
    // Made after the farther c3000, so the result cannot simply follow list order.
    DcbAi* c1000 = Make(TSIDE_ENEMY, 0, 1000);
    DcbAi* tie_first = Make(TSIDE_ENEMY, 0, 2000);
    DcbAi* tie_second = Make(TSIDE_ENEMY, 0, 2000);  // the same distance: skipped
    // Entered before c4000, it can hold the fourth place until the nearer object pushes it out.
    DcbAi* c5000 = Make(TSIDE_ENEMY, 100, 5000);
    DcbAi* c4000 = Make(TSIDE_ENEMY, -100, 4000);
    Make(TSIDE_ENEMY, 0, -500);         // behind
    // It is 2500 units away, well inside the range, but about 53 degrees off the nose, so the cone
    // alone excludes it.
    Make(TSIDE_ENEMY, 2000, 1500);      // outside the cone
    Make(TSIDE_ENEMY, 0, 15300);        // beyond the radar's range
    Make(TSIDE_FRIENDLY, 0, 700);       // not a side searched for
    // The state mask comes before the side mask here, the reverse of Target_FindNearest and
    // Target_Accept.
    Target_BuildRadarList(player, TARGET_RADAR_RANGE, TSTATE_AIRBORNE, TSIDE_ENEMY);
    ASSERT_EQ(RadarContacts.count, 4u);
    const DCB* expected[4] = {c1000, tie_first, c3000, c4000};
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(RadarContacts.contacts[i], expected[i]) << i;
    EXPECT_EQ(player->target, c1000) << "no target before: the nearest";
    (void)tie_second;
    (void)c5000;
    // A target kept; the contacts move on and back, wrapping.
    player->target = c3000;
    // Rebuilding must not jump back to the nearest contact when the player already has a target.
    // From c3000 at index 2, next gives index 3, then wraps to 0, and previous wraps back to 3.
    Target_BuildRadarList(player, TARGET_RADAR_RANGE, TSTATE_AIRBORNE, TSIDE_ENEMY);
    EXPECT_EQ(player->target, c3000);
    Target_RadarNext(player);
    EXPECT_EQ(player->target, c4000);
    Target_RadarNext(player);
    EXPECT_EQ(player->target, c1000);
    Target_RadarPrevious(player);
    EXPECT_EQ(player->target, c4000);
    // Forgetting index 1 closes the gap: c3000 and c4000 each move up one place and the freed last
    // entry becomes null.
    Target_RadarForget(tie_first);
    EXPECT_EQ(RadarContacts.count, 3u);
    EXPECT_EQ(RadarContacts.contacts[1], c3000);
    EXPECT_EQ(RadarContacts.contacts[3], nullptr);
}

TEST_F(TargetSearch, CyclingWalksTheListFromTheTargetAndWraps) {
    struct Case {
        const char* name;
        uint32_t contacts;  // acceptable ones, ahead of the player
        bool forward;
        int start;          // the target's contact index, -1 none
        std::vector<int> found;  // contact indexes found by successive calls, -1 none
    } cases[] = {
        {"none", 0, true, -1, {-1, -1}},
        {"one, again and again", 1, true, 0, {0, 0}},
        {"one, no target yet", 1, false, -1, {0, 0}},
        {"three forward", 3, true, -1, {0, 1, 2, 0}},
        {"three backward", 3, false, -1, {2, 1, 0, 2}},
        {"three forward from the middle", 3, true, 1, {2, 0}},
    };
    for (const Case& c : cases) {
        Rel_ClearTargets(&set);
        Dcb_ResetPool(&set.pools[1]);
        // The reset took the fixture's player with it, so a new one must be made before anything
        // uses the pointer.
        player = Make(TSIDE_PLAYER | TSIDE_FRIENDLY, 0, 0);
        std::vector<DcbAi*> contact;
        Make(TSIDE_FRIENDLY, 0, 800);  // not searched for
        // Contacts ahead and objects behind alternate in the list, so each step of the cycle has
        // to skip unsuitable entries instead of taking the neighbour.
        for (uint32_t i = 0; i < c.contacts; i++) {
            contact.push_back(Make(TSIDE_ENEMY, 0, 1000 + 500 * (int32_t)i));
            Make(TSIDE_ENEMY, 0, -1000 - 500 * (int32_t)i);  // behind: never
        }
        player->target = c.start >= 0 ? contact[(size_t)c.start] : nullptr;
        for (size_t k = 0; k < c.found.size(); k++) {
            DCB* got = c.forward ? Target_CycleNext(player, TSIDE_ENEMY, TSTATE_AIRBORNE)
                                 : Target_CyclePrevious(player, TSIDE_ENEMY, TSTATE_AIRBORNE);
            DCB* want = c.found[k] >= 0 ? contact[(size_t)c.found[k]] : nullptr;
            EXPECT_EQ(got, want) << c.name << " call " << k;
            // The next call starts from this target. Going backward through three contacts with no
            // target yields 2, then 1, 0, and 2 again.
            player->target = got;
        }
    }
}

TEST_F(TargetSearch, WaypointCyclingStaysInsideTheRoute) {
    // An empty route leaves the index at 0, and so does a single point. Home is index 1 once there
    // are several points. A current index beyond the route, 7 of 3, steps back to the last valid
    // one, 2.
    struct Case {
        char op;  // n next, p previous, h home
        uint32_t count, current, expected;
    } cases[] = {
        {'n', 0, 0, 0}, {'p', 0, 0, 0}, {'h', 0, 0, 0}, {'n', 1, 0, 0}, {'p', 1, 0, 0}, {'h', 1, 0, 0},
        {'n', 3, 2, 0}, {'p', 3, 0, 2}, {'p', 3, 7, 2}, {'h', 3, 0, 1}, {'n', 3, 1, 2},
    };
    for (const Case& c : cases) {
        player->waypoint_count = c.count;
        player->waypoint_current = c.current;
        if (c.op == 'n') Target_WaypointNext(player);
        if (c.op == 'p') Target_WaypointPrevious(player);
        if (c.op == 'h') Target_WaypointHome(player);
        EXPECT_EQ(player->waypoint_current, c.expected) << c.op << " " << c.count << " " << c.current;
    }
}

TEST_F(TargetSearch, NamesAreCutToTheirBufferWhateverTheirSources) {
    PakModel model{};
    std::memset(model.name, 'M', sizeof model.name);  // no ending zero at all
    // The roster is global, so the entry is put back at the end for the tests that follow.
    RosterEntry saved = Game.roster[3];
    std::memset(Game.roster[3].name, 'P', sizeof Game.roster[3].name);
    player->shape = &model;
    player->slot_byte = 3;
    DcbAi* tank = Make(TSIDE_ENEMY, 0, 0);
    tank->shape = &model;
    // Sends the tank through the naming of ground objects, with group and instance set as well.
    // For it the test checks the length, not the text.
    tank->ground_flag = 1;
    tank->group = 40;
    tank->instance = 3;
    for (size_t capacity : {1u, 2u, 8u, 40u, 64u, 128u}) {
        // The eight extra bytes keep the check at out[capacity] inside the vector, and the '#'
        // there shows whether the terminator was written one byte too far.
        std::vector<char> out(capacity + 8, '#');
        Target_ObjectName(player, out.data(), capacity);
        size_t n = std::strlen(out.data());
        // Strictly less, because the ending zero needs a place as well; a capacity of 1 leaves
        // room for an empty string.
        EXPECT_LT(n, capacity) << capacity;
        EXPECT_EQ(out[capacity], '#') << "nothing past the capacity";
        Target_ObjectName(tank, out.data(), capacity);
        EXPECT_LT(std::strlen(out.data()), capacity);
        EXPECT_EQ(out[capacity], '#');
    }
    char full[128];
    Target_ObjectName(player, full, sizeof full);
    // Both sources lack an ending zero, so their lengths must come from limits: 39 characters of
    // model name, a space and 21 of player name make 61, which fits uncut.
    EXPECT_EQ(std::string(full), std::string(39, 'M') + " " + std::string(21, 'P'));
    Game.roster[3] = saved;
}

}  // namespace
