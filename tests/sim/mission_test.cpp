// Mission files: loading and checking them, the offsets of their lists,
// the region and time of day they choose, and the objects created from
// their placements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "platform/platform.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/mission.h"
#include "sim/mission_write.h"
#include "sim/proto.h"
#include "sim/server.h"
#include "tests/support/files.h"

namespace {

// Coordinates are fixed point with 16 fraction bits, so 5 * kUnit is 5.0. A placement's height
// field is scaled by a further 16, hence the extra << 4 where a height is written: 100 * kUnit <<
// 4 in the file comes out as position[1] == 100 * kUnit.
constexpr int32_t kUnit = 0x10000;

// What object creation asked of the campaign state and the triggers.
struct Calls {
    // This list and cvs are inputs: a test fills them before Level_CreateObjects, and
    // rec_Destroyed and rec_Cv only look numbers up in them. The other two lists are outputs that
    // creation appends to.
    std::vector<uint32_t> destroyed;  // flag indices set
    std::vector<uint32_t> cvs;        // variables set
    // One row per raised event, in the order of the calls: kind, id, kind2, id2. Tests compare
    // whole rows, so the order of the four values matters.
    std::vector<std::vector<uint32_t>> events;
    std::vector<DCB*> wrecks;
};
// The rec_ functions are plain functions with nowhere to carry a test's state, so they share this
// one record. SetUp empties it, and a table test that changes it per case must empty it again
// itself.
Calls g_calls;

bool calls_Has(const std::vector<uint32_t>& v, uint32_t x) {
    for (uint32_t e : v)
        if (e == x) return true;
    return false;
}
// The bool widens to exactly 0 or 1 in the routine's uint32_t result.
uint32_t rec_Destroyed(uint32_t index) { return calls_Has(g_calls.destroyed, index); }
uint32_t rec_Cv(uint32_t number) { return calls_Has(g_calls.cvs, number); }
void rec_Raise(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2) {
    g_calls.events.push_back({kind, id, kind2, id2});
}
void rec_Wreck(DCB* object) { g_calls.wrecks.push_back(object); }

// A mission of region 1 at day with two shapes and nothing else.
MissionImage EmptyMission() {
    MissionImage m;
    // The last argument is the header's time of day, which counts from 1, so the 1 here loads as
    // time_of_day 0. The region argument before the two zeros is taken as it stands.
    Mission_SetHeader(&m, 0, 0, 0, 1);
    m.shapes = {"fgt_a.pak", "hangar.pak"};
    return m;
}

// Builds a placement of group 3 that uses shape 1, at height 100. Callers vary x so that objects
// can be told apart, and pass a flag index when the test needs the object to be destroyable
// through g_calls.destroyed.
MissionPlacementBytes Static(uint8_t object_class, uint8_t type, int32_t x, uint32_t destroyed_flag = 0) {
    MissionPlacementBytes p = Mission_Placement(PLACE_KIND_FRIENDLY, 0, object_class, type, 3, x * kUnit,
                                                100 * kUnit << 4, 0, 1);
    proto_PutU32(p.data(), PLACE_DESTROYED, destroyed_flag);
    return p;
}
// Unlike Static, this passes 1 as the second argument and uses shape 0, at x 10, height 0 and z
// 20. With object class 2 the result still ends up in the statics pool, as EnemyAndFriendlyObjects
// shows.
MissionPlacementBytes Active(uint8_t kind, uint8_t object_class, uint8_t group, uint32_t destroyed_flag = 0) {
    MissionPlacementBytes p = Mission_Placement(kind, 1, object_class, 0, group, 10 * kUnit, 0, 20 * kUnit, 0);
    proto_PutU32(p.data(), PLACE_DESTROYED, destroyed_flag);
    return p;
}
// The x position is 100 units times the slot, so slot 3 stands at 300. That lets a test tell from
// the position alone which placement filled a start.
MissionPlacementBytes Start(uint8_t slot, uint8_t group = 0) {
    MissionPlacementBytes p =
        Mission_Placement(PLACE_KIND_START, 1, 0, 0, group, (int32_t)slot * 100 * kUnit, 0, 7 * kUnit, 0);
    p[PLACE_SLOT] = slot;
    // A yaw byte counts 256 steps to the turn and is stored shifted left by 17: 64 becomes
    // 0x800000, 128 becomes 0x1000000, and a full turn would be 0x2000000.
    p[PLACE_YAW] = 64;  // a quarter turn
    return p;
}

// Loading and creation work on process-wide globals (Mission, Level, Server, GameMode,
// LevelSelect, MissionCalls). SetUp puts every one the tests rely on into a known state, and
// TearDown puts them back so that later tests in the same program don't inherit them.
struct MissionTest : testing::Test {
    TestFolder folder;
    void SetUp() override {
        Fresh();
        file_Init();
        // With error boxes off, a missing file adds no box of the file layer's own to what the
        // tests look for.
        file_SetErrorBoxes(0);
        plat_ClearMessageBoxLog();
        GameMode = GameModeFlags{};
        GameMode.server = 1;
        GameMode.single_player = 1;
        LevelSelect = LevelSelectRecord{};
        // All ones means that no region has been chosen. In a single player game the header then
        // decides region and time; in a network game the load is refused.
        LevelSelect.region = 0xFFFFFFFFu;
        // Load writes its bytes to T.ORF, so this name and the one in Load must stay in step. A
        // test that wants a file that isn't there changes the name here, not the folder.
        std::strcpy(LevelSelect.orf_name, "T");
        // Shape n of a mission takes level slot 40 + n. A base other than 0 makes a forgotten
        // addition show up: shape 1 must give type 41, not 1.
        Level.mission_shape_base = 40;
        Level.static_count = 0;
        Server.rules = nullptr;
        Mission = MissionRecord{};
        g_calls = Calls{};
        // The order follows the members of MissionRoutines: destroyed test, variable test, event,
        // wreck.
        MissionCalls = MissionRoutines{rec_Destroyed, rec_Cv, rec_Raise, rec_Wreck};
    }
    // New arenas, server pools and mission, for each case of a table.
    static void Fresh() {
        // The arenas are set up before the pools are created, and the Mission record is cleared in
        // between so that it keeps no pointer from before the reset.
        test_InitArenas(1 << 22, 65536, 65536);
        Mission = MissionRecord{};
        Level.static_count = 0;
        // ASSERT_TRUE needs a function returning void, and on failure it leaves only Fresh, not
        // the caller. The failure is still recorded as fatal, so a failure during SetUp keeps the
        // test body from running.
        ASSERT_TRUE(level_CreateServerPools());
    }
    void TearDown() override {
        Level_ResetRoutines();
        // The records that hold pointers are cleared before the arenas are set up again at the
        // end, so that no global still points at memory from this test.
        Mission = MissionRecord{};
        Server.pools = DcbPoolSet{};
        Level.static_count = 0;
        Level.mission_shape_base = 0;
        GameMode = GameModeFlags{};
        LevelSelect = LevelSelectRecord{};
        plat_ClearMessageBoxLog();
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    // Takes raw bytes so that a test can load a damaged file. The string is built from a pair of
    // iterators and so keeps zero bytes, and an empty vector gives an empty file. The result is
    // the loader's own, 1 for loaded and 0 for refused.
    int Load(const std::vector<uint8_t>& bytes) {
        folder.write("T.ORF", std::string(bytes.begin(), bytes.end()));
        return Level_LoadMission();
    }
    int Load(const MissionImage& m) { return Load(Mission_Write(m)); }
    static uint32_t Used(uint32_t pool) {
        const DcbPool* p = &Server.pools.pools[pool];
        // Records in use are found by subtraction, so a record counts as soon as it has left the
        // free ones, whatever its contents.
        return p->count - Dcb_CountFree(p);
    }
    static uint32_t MissionErrors() {
        uint32_t n = 0;
        // Counts by caption, so boxes with another caption don't matter. The log keeps growing
        // until it is cleared, so table tests clear it before each case.
        for (const PlatBoxRecord& b : plat_MessageBoxLog()) n += b.caption == "Mission Error";
        return n;
    }
    // The AI pool's records in use, by trigger id.
    static std::vector<const DCB*> AiObjects() {
        std::vector<const DCB*> out;
        const DcbPool* p = &Server.pools.pools[SERVER_POOL_AI];
        for (uint32_t i = 0; i < p->count; i++)
            if (!Dcb_Record(p, i)->is_free) out.push_back(Dcb_Record(p, i));
        // A trigger id is the placement's index in the file, so after sorting, the list is in file
        // order and doesn't depend on which pool records creation happened to take.
        std::sort(out.begin(), out.end(), [](const DCB* a, const DCB* b) { return a->trigger_id < b->trigger_id; });
        return out;
    }
    // The list is null until creation has made it, and that reads as no object. The index isn't
    // checked against the placement count, so callers must stay within the mission they loaded.
    static DCB* StaticOf(uint32_t placement) { return Mission.static_list ? Mission.static_list[placement] : nullptr; }
};

// ---- Layout -------------------------------------------------------------------

TEST_F(MissionTest, EmptySectionsLoadAndCreateNothing) {
    ASSERT_EQ(Load(EmptyMission()), 1);
    const MissionLayout& l = Mission.layout;
    EXPECT_EQ(l.shape_name_count, 2u);
    EXPECT_STREQ(Level_ShapeName(1), "hangar.pak");
    // The two shapes are numbers 0 and 1, so 2 is the first number past the end and must give
    // null, not the bytes that follow.
    EXPECT_EQ(Level_ShapeName(2), nullptr);
    EXPECT_EQ(l.placement_count + l.route_group_count + l.waypoint_list_count + l.trigger_count + l.counter_count +
                  l.message_count,
              0u);
    EXPECT_EQ(Level_Placement(0), nullptr);
    // Starts at a value the call can't leave by chance, which proves that the count is written
    // even when the list is missing.
    uint32_t count = 99;
    EXPECT_EQ(Level_WaypointList(0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // Having nothing to create is a success: the result 0 is kept for a mission that isn't loaded.
    ASSERT_EQ(Level_CreateObjects(), 1);
    EXPECT_EQ(Used(SERVER_POOL_STATICS) + Used(SERVER_POOL_AI), 0u);
    EXPECT_TRUE(g_calls.events.empty());
    for (const MissionStart& s : Mission.starts) EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(MissionErrors(), 0u);
}

// Entry offsets count from the start of their entry table: 8n is the first
// point of the section, 8n + size × k the point k places further on. The
// second entry here is set by hand to overlap the first.
TEST_F(MissionTest, ListOffsetsCountFromTheirEntryTable) {
    struct Case {
        const char* name;
        uint32_t point_size;
        bool routes;
    } cases[] = {{"routes", MISSION_ROUTE_POINT_SIZE, true}, {"waypoints", MISSION_WAYPOINT_SIZE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MissionImage m = EmptyMission();
        for (int list = 0; list < 3; list++) {
            std::vector<MissionRoutePointBytes> r;
            std::vector<MissionWaypointBytes> w;
            for (int k = 0; k < 2 + list; k++) {
                // Gives each point a value that names its place: list 2, point 0 is at 20 and list
                // 0, point 1 is at 1. Reading one x therefore shows which point an offset really
                // reached.
                int32_t x = (list * 10 + k) * kUnit;
                r.push_back(Mission_RoutePoint(x, -x, (uint16_t)k, 0));
                w.push_back(Mission_Waypoint(x, 5 * kUnit, -x, (uint16_t)k, 0));
            }
            m.routes.push_back(r);
            m.waypoint_lists.push_back(w);
        }
        std::vector<uint8_t> bytes = Mission_Write(m);
        ASSERT_EQ(Load(bytes), 1);
        const MissionLayout& l = Mission.layout;
        // The table offset is copied by value, because l refers to the live layout, which the
        // reset and the second load further down replace.
        uint32_t n = 3, table = c.routes ? l.route_groups : l.waypoint_lists;
        auto list = [&](uint32_t i, uint32_t* count) {
            return c.routes ? Level_RouteGroup(i, count) : Level_WaypointList(i, count);
        };
        uint32_t count = 0;
        EXPECT_EQ(list(0, &count), Mission.mission + table + 8 * n);
        EXPECT_EQ(count, 2u);
        // The lists have 2, 3 and 4 points. With three 8-byte entries the points begin at 24, and
        // list 1 begins two points later.
        EXPECT_EQ(list(1, &count), Mission.mission + table + 8 * n + c.point_size * 2);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(proto_I32(list(2, &count), 0), 20 * kUnit);
        EXPECT_EQ(list(3, &count), nullptr);

        // Entry 1 moved to point k = 1 of list 0, two points long.
        uint32_t file_table = table;
        // An entry is a count followed by an offset, 4 bytes each, so + 8 reaches entry 1 and + 4
        // its offset. Layout offsets count from the start of the file, which is why the same
        // numbers serve to patch the raw bytes.
        proto_PutU32(bytes.data(), file_table + 8 + 4, 8 * n + c.point_size * 1);
        proto_PutU32(bytes.data(), file_table + 8, 2);
        // The counts no longer add up to the points present; list 2 keeps
        // the section's length by taking up the point entry 1 gave away.
        proto_PutU32(bytes.data(), file_table + 16, 5);
        // Numbering the section's nine points from 0, the lists covered 0 to 1, 2 to 4 and 5 to 8.
        // They now cover 0 to 1, 1 to 2 and 4 to 8, with counts 2 + 2 + 5 that still make nine.
        proto_PutU32(bytes.data(), file_table + 20, 8 * n + c.point_size * 4);
        Mission = MissionRecord{};
        ASSERT_EQ(Load(bytes), 1);
        const uint8_t* p = list(1, &count);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(proto_I32(p, 0), 1 * kUnit);  // list 0's second point
    }
}

// ---- Region and time of day -----------------------------------------------

TEST_F(MissionTest, RegionAndTimeOfDay) {
    // The select_ values stand in LevelSelect before the load, the header_ values come from the
    // file, and region and time are what LevelSelect must hold afterwards. Header times 1 to 5
    // become 0 to 4 and others fall back to 0, while a region outside 0 to 5 is refused. For
    // example, header time 4 gives 3.
    struct Case {
        const char* name;
        uint32_t single_player;
        uint32_t select_region, select_time;
        uint8_t header_region, header_time;
        int loaded;
        uint32_t region, time;
    } cases[] = {
        {"single player, header chooses", 1, 0xFFFFFFFFu, 3, 2, 4, 1, 2, 3},
        {"single player, region chosen", 1, 1, 2, 4, 5, 1, 1, 2},
        {"network game keeps its choice", 0, 5, 1, 2, 3, 1, 5, 1},
        {"header time 0 is day", 1, 0xFFFFFFFFu, 3, 1, 0, 1, 1, 0},
        {"header time 6 is day", 1, 0xFFFFFFFFu, 3, 1, 6, 1, 1, 0},
        {"header time 5 is the last", 1, 0xFFFFFFFFu, 0, 1, 5, 1, 1, 4},
        {"chosen time above 4 is day", 0, 2, 5, 0, 1, 1, 2, 0},
        {"header region 6 refused", 1, 0xFFFFFFFFu, 0, 6, 1, 0, 0, 0},
        {"network game without a region refused", 0, 0xFFFFFFFFu, 0, 1, 1, 0, 0, 0},
        {"chosen region 6 refused", 0, 6, 0, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mission = MissionRecord{};
        plat_ClearMessageBoxLog();
        GameMode.single_player = c.single_player;
        // A successful load writes its outcome back into LevelSelect, so region and time have to
        // be set again for each case, or the previous case's region would count as chosen.
        LevelSelect.region = c.select_region;
        LevelSelect.time_of_day = c.select_time;
        MissionImage m = EmptyMission();
        Mission_SetHeader(&m, c.header_region, 0, 0, c.header_time);
        EXPECT_EQ(Load(m), c.loaded);
        // A refusal shows exactly one box, and a time of day out of range shows none, since it is
        // replaced and not refused.
        EXPECT_EQ(MissionErrors(), c.loaded ? 0u : 1u);
        if (c.loaded) {
            EXPECT_EQ(LevelSelect.region, c.region);
            EXPECT_EQ(LevelSelect.time_of_day, c.time);
            EXPECT_NE(Mission.mission, nullptr);
        } else {
            EXPECT_EQ(Mission.mission, nullptr);
            EXPECT_EQ(Level_CreateObjects(), 0);
        }
    }
}

// ---- Damaged files --------------------------------------------------------

// A file with something in every section, for cutting and patching.
MissionImage FullMission() {
    // The patches below rely on this make-up: placement 0 is a start, 1 a static object and 2 an
    // enemy; there is one route of two points, two waypoint lists of one point, two triggers,
    // three counters and one message. Changing a count here moves what those patches hit.
    MissionImage m = EmptyMission();
    m.placements = {Start(0), Static(1, 0, 5), Active(PLACE_KIND_ENEMY, 1, 4)};
    m.routes = {{Mission_RoutePoint(0, 0, 0, 0), Mission_RoutePoint(kUnit, 0, 0, 0)}};
    m.waypoint_lists = {{Mission_Waypoint(0, 0, 0, 0, 0)}, {Mission_Waypoint(0, 0, 0, 0, 0)}};
    m.triggers.resize(2);
    m.counters.resize(3);
    m.messages = {{"MSG1", "radio1"}};
    return m;
}

// Each case damages a copy of one good file in one place, and the loader must name the section
// where it noticed. Nothing of the file may remain loaded afterwards, including the sections
// before the damage.
TEST_F(MissionTest, DamagedFilesAreRefusedWhole) {
    const std::vector<uint8_t> good = Mission_Write(FullMission());
    ASSERT_EQ(Load(good), 1);
    // A copy, since the patches need the good file's offsets while Mission is changed by the loads
    // that follow.
    const MissionLayout l = Mission.layout;
    mem_Free(Mission.mission);
    using Patch = void (*)(std::vector<uint8_t>*, const MissionLayout&);
    // The lambdas capture nothing, so they convert to plain function pointers; whatever a patch
    // needs must come through its two arguments. Several write to 4 bytes before a section, where
    // its count stands; for messages the count is 2 bytes.
    struct Case {
        const char* name;
        Patch patch;
        const char* section;  // named in the box's text
    } cases[] = {
        {"empty file", [](std::vector<uint8_t>* b, const MissionLayout&) { b->clear(); }, "header"},
        {"cut in the header", [](std::vector<uint8_t>* b, const MissionLayout&) { b->resize(50); }, "header"},
        {"cut in the shape names",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { b->resize(l.shape_names + 20); }, "shape names"},
        {"cut in the placements",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { b->resize(l.placements + 100); }, "placements"},
        {"cut before the routes count",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { b->resize(l.route_groups - 2); }, "routes"},
        {"cut in the route points",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { b->resize(l.route_groups + 8 + 12); }, "routes"},
        {"cut in the waypoints",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { b->resize(l.waypoint_lists + 16 + 30); },
         "waypoints"},
        {"cut in the triggers", [](std::vector<uint8_t>* b, const MissionLayout& l) { b->resize(l.triggers + 80); },
         "triggers"},
        {"cut in the counters", [](std::vector<uint8_t>* b, const MissionLayout& l) { b->resize(l.counters + 6); },
         "counters"},
        {"cut in the messages", [](std::vector<uint8_t>* b, const MissionLayout& l) { b->resize(l.messages + 47); },
         "messages"},
        {"shape count past the end",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { proto_PutU32(b->data(), l.shape_names - 4, 900); },
         "shape names"},
        {"placement count past the end",
         [](std::vector<uint8_t>* b, const MissionLayout& l) {
             // 0x40000000 × 76 is 19 × 2^32, whose low 32 bits are 0. A size check done in 32 bits
             // would find that the placements need no room at all and let the count through.
             proto_PutU32(b->data(), l.placements - 4, 0x40000000u);  // × 76 wraps a 32-bit product
         },
         "placements"},
        {"route point count past the end",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { proto_PutU32(b->data(), l.route_groups, 0xFFFFFFFFu); },
         "routes"},
        {"route offset past the section",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { proto_PutU32(b->data(), l.route_groups + 4, 8 + 12); },
         "routes"},
        {"route offset inside the entry table",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { proto_PutU32(b->data(), l.route_groups + 4, 4); },
         "routes"},
        {"waypoint offset past the section",
         [](std::vector<uint8_t>* b, const MissionLayout& l) {
             // This is entry 1's offset, 8 bytes for entry 0 plus 4 for the count. The value is 16
             // short of 2^32, so adding a list length of 16 or more in 32 bits wraps round to a
             // small number that would seem to fit.
             proto_PutU32(b->data(), l.waypoint_lists + 12, 0xFFFFFFF0u);
         },
         "waypoints"},
        {"trigger count past the end",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { proto_PutU32(b->data(), l.triggers - 4, 3); },
         "triggers"},
        {"message count past the end",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { proto_PutU16(b->data(), l.messages - 2, 2); },
         "messages"},
        {"bytes after the last section", [](std::vector<uint8_t>* b, const MissionLayout&) { b->push_back(0); },
         "file end"},
        {"shape number past the shape names",
         [](std::vector<uint8_t>* b, const MissionLayout& l) {
             // Placement 1 is given shape 2, one past the two names 0 and 1. The file's length is
             // unchanged, so only a check of the number against the name count can catch it.
             proto_PutU16(b->data(), l.placements + MISSION_PLACEMENT_SIZE + PLACE_SHAPE, 2);
         },
         "placements"},
        {"start slot 20",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { (*b)[l.placements + PLACE_SLOT] = 20; },
         "placements"},
        {"destroyed flag 2048",
         [](std::vector<uint8_t>* b, const MissionLayout& l) {
             // Patches placement 0, the player start, so the limit on flag indices holds for
             // starts as well as for objects.
             proto_PutU32(b->data(), l.placements + PLACE_DESTROYED, 2048);
         },
         "placements"},
        {"group 128",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { (*b)[l.placements + 2 * 76 + PLACE_GROUP] = 128; },
         "placements"},
        {"static hit-point class 6",
         [](std::vector<uint8_t>* b, const MissionLayout& l) {
             (*b)[l.placements + 76 + PLACE_CLASS] = PLACE_CLASS_STATIC_AI;
             (*b)[l.placements + 76 + PLACE_TYPE] = 6;
         },
         "placements"},
        {"shape name without its zero",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { std::memset(b->data() + l.shape_names, 'A', 16); },
         "shape names"},
        {"shape name with a folder",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { std::memcpy(b->data() + l.shape_names, "../x.pak", 8); },
         "shape names"},
        {"message key without its zero",
         [](std::vector<uint8_t>* b, const MissionLayout& l) { std::memset(b->data() + l.messages, 'K', 32); },
         "messages"},
        {"region 6", [](std::vector<uint8_t>* b, const MissionLayout&) { (*b)[MHDR_REGION] = 6; }, "header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat_ClearMessageBoxLog();
        // Starts again from the good bytes, so damage doesn't add up from case to case.
        std::vector<uint8_t> bytes = good;
        c.patch(&bytes, l);
        EXPECT_EQ(Load(bytes), 0);
        EXPECT_EQ(Mission.mission, nullptr);
        EXPECT_EQ(Level_Placement(0), nullptr);
        EXPECT_EQ(Level_CreateObjects(), 0);
        // Counted after Level_CreateObjects, so this also proves that creation without a mission
        // is refused without a second box.
        ASSERT_EQ(MissionErrors(), 1u);
        EXPECT_NE(plat_MessageBoxLog().back().text.find(std::string("(") + c.section + ")"), std::string::npos)
            << plat_MessageBoxLog().back().text;
    }
    EXPECT_EQ(Used(SERVER_POOL_STATICS) + Used(SERVER_POOL_AI), 0u);
}

TEST_F(MissionTest, PlacementCountLimit) {
    // The last count accepted and the first refused. Both files are well formed, so only the limit
    // itself can turn the second away.
    for (uint32_t n : {500u, 501u}) {
        SCOPED_TRACE(n);
        Mission = MissionRecord{};
        MissionImage m = EmptyMission();
        m.placements.assign(n, Static(0, 0, 1));
        EXPECT_EQ(Load(m), n <= 500 ? 1 : 0);
    }
}

TEST_F(MissionTest, MissingFileEndsTheMissionWithABox) {
    std::strcpy(LevelSelect.orf_name, "NONE");
    EXPECT_EQ(Level_LoadMission(), 0);
    EXPECT_EQ(Mission.mission, nullptr);
    ASSERT_EQ(MissionErrors(), 1u);
    EXPECT_NE(plat_MessageBoxLog().back().text.find("NONE.ORF"), std::string::npos);
}

// ---- Object creation ------------------------------------------------------

TEST_F(MissionTest, DestroyedPlacements) {
    MissionImage m = EmptyMission();
    // Placements 0 to 3 carry flags 7, 8, 9 and 10. With 7 and 8 set, one static and one enemy are
    // destroyed, and one of each kind stays whole to compare with.
    m.placements = {Static(1, 0, 5, 7), Active(PLACE_KIND_ENEMY, 1, 4, 8), Active(PLACE_KIND_ENEMY, 1, 4, 9),
                    Static(1, 0, 6, 10)};
    g_calls.destroyed = {7, 8};
    ASSERT_EQ(Load(m), 1);
    ASSERT_EQ(Level_CreateObjects(), 1);
    // Both destroyed placements raise the event, in file order.
    ASSERT_EQ(g_calls.events.size(), 2u);
    // The second value is the placement's index, 0 here and 1 in the next event, which is how the
    // two are told apart.
    EXPECT_EQ(g_calls.events[0], (std::vector<uint32_t>{0, 0, 11, 0}));
    EXPECT_EQ(g_calls.events[1], (std::vector<uint32_t>{0, 1, 11, 0}));
    // The destroyed static is there as a wreck; the destroyed enemy is not.
    EXPECT_EQ(Used(SERVER_POOL_STATICS), 2u);
    ASSERT_NE(StaticOf(0), nullptr);
    // The wreck routine must get the very record that the static list holds for placement 0, and
    // must not be called for the intact static in placement 3.
    EXPECT_EQ(g_calls.wrecks, (std::vector<DCB*>{StaticOf(0)}));
    ASSERT_EQ(AiObjects().size(), 1u);
    EXPECT_EQ(AiObjects()[0]->trigger_id, 2u);
    // The hidden test of the catalogue still sees the destroyed flag.
    EXPECT_EQ(Level_IsPlacementHiddenC(Level_Placement(0)), 1u);
    EXPECT_EQ(Level_IsPlacementHiddenC(Level_Placement(3)), 0u);
}

TEST_F(MissionTest, CampaignVariableCondition) {
    // An object is created when the variable's state differs from negate: set with 0, or unset
    // with 1. The four rows are the whole truth table.
    struct Case {
        uint8_t negate;
        bool cv_set;
        bool created;
    } cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "negate " << (int)c.negate << " set " << c.cv_set);
        // Without new pools, the objects of earlier cases would still be in use and spoil the
        // counts.
        Fresh();
        g_calls = Calls{};
        if (c.cv_set) g_calls.cvs = {12};
        g_calls.cvs.push_back(13);  // another variable changes nothing
        MissionImage m = EmptyMission();
        MissionPlacementBytes s = Static(0, 0, 1), e = Active(PLACE_KIND_ENEMY, 1, 2);
        for (MissionPlacementBytes* p : {&s, &e}) {
            (*p)[PLACE_HAS_CV] = 1;
            (*p)[PLACE_CV] = 12;
            (*p)[PLACE_CV_NEGATE] = c.negate;
        }
        m.placements = {s, e};
        ASSERT_EQ(Load(m), 1);
        ASSERT_EQ(Level_CreateObjects(), 1);
        EXPECT_EQ(Used(SERVER_POOL_STATICS), c.created ? 1u : 0u);
        EXPECT_EQ(Used(SERVER_POOL_AI), c.created ? 1u : 0u);
        EXPECT_EQ(Level_IsPlacementHiddenC(Level_Placement(0)), c.created ? 0u : 1u);
        // A placement held back by its variable is just absent. It raises no event, unlike a
        // destroyed one.
        EXPECT_TRUE(g_calls.events.empty());
    }
}

TEST_F(MissionTest, PlacementsSkippedBeforeCreation) {
    struct Case {
        const char* name;
        uint32_t single_player;
        // A placement is left out only when its graded mark is 2 and its grade is not 0: mark 1
        // with grade 5 is still created. The group 7 rows show that this group changes nothing by
        // itself, in either game mode.
        uint8_t graded, grade, group, object_class;
        bool created;
    } cases[] = {
        {"plain", 1, 0, 0, 3, 1, true},
        {"graded, grade 0", 1, 2, 0, 3, 1, true},
        {"graded, grade 1", 1, 2, 1, 3, 1, false},
        {"grade without the graded mark", 1, 1, 5, 3, 1, true},
        {"group 7 aircraft, single player", 1, 0, 0, 7, 0, true},
        {"group 7 aircraft, network game", 0, 0, 0, 7, 0, true},
        {"group 7 aircraft graded out, single player", 1, 2, 1, 7, 0, false},
        {"group 7 ground unit, single player", 1, 0, 0, 7, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        GameMode.single_player = c.single_player;
        // A region has to be chosen because a network game is refused without one. 0 is a valid
        // region and serves the single player rows too.
        LevelSelect.region = 0;
        MissionImage m = EmptyMission();
        MissionPlacementBytes p = Active(PLACE_KIND_ENEMY, c.object_class, c.group);
        p[PLACE_GRADED] = c.graded;
        p[PLACE_GRADE] = c.grade;
        m.placements = {p};
        ASSERT_EQ(Load(m), 1);
        ASSERT_EQ(Level_CreateObjects(), 1);
        EXPECT_EQ(Used(SERVER_POOL_AI), c.created ? 1u : 0u);
    }
}

TEST_F(MissionTest, StaticObjects) {
    // Classes 0 and 1 get 128 hit points whatever their type, and class 3 gets 0. For class 2 the
    // type picks the amount, and the amounts don't rise steadily: type 4 gives 16384 but type 5
    // only 4096.
    struct Case {
        uint8_t object_class, type;
        int16_t hit_points;
    } cases[] = {{0, 0, 128}, {1, 4, 128}, {2, 0, 128}, {2, 1, 256}, {2, 2, 512}, {2, 3, 1024},
                 {2, 4, 16384}, {2, 5, 4096}, {3, 2, 0}};
    MissionImage m = EmptyMission();
    // The size before the push becomes x, so object i stands at i units and the position check
    // below can also catch objects put in the wrong order.
    for (const Case& c : cases) m.placements.push_back(Static(c.object_class, c.type, (int32_t)m.placements.size()));
    m.placements[1][PLACE_DRAW_FLAGS] = 6;
    m.placements[1][PLACE_YAW] = 128;
    ASSERT_EQ(Load(m), 1);
    ASSERT_EQ(Level_CreateObjects(), 1);
    ASSERT_EQ(Used(SERVER_POOL_STATICS), std::size(cases));
    for (uint32_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        const DCB* o = StaticOf(i);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->hit_points, cases[i].hit_points);
        EXPECT_EQ(o->trigger_id, i);
        EXPECT_EQ(o->position[0], (int32_t)i * kUnit);
        EXPECT_EQ(o->position[1], 100 * kUnit);
        EXPECT_EQ(o->type, 41u);  // shape 1 after the mission shape base
        EXPECT_EQ(o->state_flags, 2u);
        EXPECT_EQ(o->side_flags, PLACE_KIND_FRIENDLY);
        // Instances count up within the group.
        EXPECT_EQ(o->group, 3u);
        // All of them are in group 3, so the instance counts from 1 in file order: placement 0 is
        // instance 1 and placement 8 is instance 9.
        EXPECT_EQ(o->instance, i + 1);
        EXPECT_EQ(Mission.slots[i].kind, LEVEL_SLOT_STATIC);
        EXPECT_EQ(Mission.slots[i].instance, i + 1);
    }
    EXPECT_EQ(StaticOf(1)->flags, 3u);
    EXPECT_EQ(StaticOf(1)->yaw, 0x1000000);  // half a turn
    EXPECT_EQ(Mission.landing_base_count, 1u);
    EXPECT_EQ(Level.static_count, std::size(cases));
}

TEST_F(MissionTest, EnemyAndFriendlyObjects) {
    MissionImage m = EmptyMission();
    MissionPlacementBytes enemy = Active(PLACE_KIND_ENEMY, 1, 4), friendly = Active(PLACE_KIND_FRIENDLY, 0, 5),
                          neutral = Active(PLACE_KIND_NEUTRAL, 1, 6), site = Active(PLACE_KIND_ENEMY, 2, 8);
    // Class 2 with type 3 is the 1024 hit-point row of StaticObjects, used here with an enemy
    // placement built by Active.
    site[PLACE_TYPE] = 3;
    proto_PutI32(enemy.data(), PLACE_HEIGHT, 50 * kUnit << 4);
    enemy[PLACE_YAW] = 32;
    m.placements = {enemy, friendly, neutral, site};
    ASSERT_EQ(Load(m), 1);
    ASSERT_EQ(Level_CreateObjects(), 1);
    std::vector<const DCB*> ai = AiObjects();
    ASSERT_EQ(ai.size(), 2u);
    const DCB *e = ai[0], *f = ai[1];
    EXPECT_EQ(e->trigger_id, 0u);
    EXPECT_EQ(f->trigger_id, 1u);
    // The two sides get different masks: 8 for the enemy and 4 for the friendly object.
    EXPECT_EQ(e->target_mask, 8u);
    EXPECT_EQ(f->target_mask, 4u);
    EXPECT_EQ(e->side_flags, PLACE_KIND_ENEMY);
    EXPECT_EQ(f->side_flags, PLACE_KIND_FRIENDLY);
    EXPECT_EQ(e->net_flags, 8u);
    EXPECT_EQ(e->yaw, 0x400000);
    EXPECT_EQ(e->position[1], 50 * kUnit);
    EXPECT_EQ(e->position[2], 20 * kUnit);
    EXPECT_EQ(e->type, 40u);
    EXPECT_EQ(Mission.slots[0].type, PLACE_KIND_ENEMY);
    EXPECT_EQ(Mission.slots[1].type, PLACE_KIND_FRIENDLY);
    // The neutral placement keeps its slot number with type 0, so the site after it is still slot
    // 3 and not 2.
    EXPECT_EQ(Mission.slots[2].type, 0u);  // neutral: nothing made
    // A static object with AI is a static object of its hit-point class.
    ASSERT_EQ(Used(SERVER_POOL_STATICS), 1u);
    ASSERT_NE(StaticOf(3), nullptr);
    EXPECT_EQ(StaticOf(3)->hit_points, 1024);
    EXPECT_EQ(Mission.slots[3].kind, LEVEL_SLOT_STATIC);
    EXPECT_EQ(Mission.slots[3].type, PLACE_KIND_ENEMY);
}

TEST_F(MissionTest, PlayerStarts) {
    MissionImage m = EmptyMission();
    // Slots run against the file order: placement 0 fills slot 15 and placement 15 fills slot 0.
    // Code that mixed up the two numbers would fail here, though it would pass if both ran the
    // same way. The first eight placements are in group 0, the rest in group 1.
    for (uint8_t s = 0; s < 16; s++) m.placements.push_back(Start((uint8_t)(15 - s), s < 8 ? 0 : 1));
    ASSERT_EQ(Load(m), 1);
    ASSERT_EQ(Level_CreateObjects(), 1);
    // A start only fills its record in Mission.starts. No object is made in any of these pools at
    // this stage, not even in the players' one.
    EXPECT_EQ(Used(SERVER_POOL_AI) + Used(SERVER_POOL_STATICS) + Used(SERVER_POOL_PLAYERS), 0u);
    for (uint32_t s = 0; s < 16; s++) {
        SCOPED_TRACE(s);
        const MissionStart& start = Mission.starts[s];
        uint32_t placement = 15 - s;
        EXPECT_EQ(start.used, 1u);
        EXPECT_EQ(start.placement, placement);
        EXPECT_EQ(start.trigger_id, placement);
        EXPECT_EQ(start.position[0], (int32_t)s * 100 * kUnit);
        EXPECT_EQ(start.position[1], 0);
        EXPECT_EQ(start.position[2], 7 * kUnit);
        EXPECT_EQ(start.yaw, 0x800000);
        EXPECT_EQ(start.shape, 40u);
        const LevelSlot& slot = Mission.slots[placement];
        EXPECT_EQ(slot.kind, LEVEL_SLOT_START);
        // A start's instance is its slot plus 1, not a count within its group as for statics: slot
        // 15 is the first placement of group 0, yet it has instance 16.
        EXPECT_EQ(slot.instance, s + 1);
        EXPECT_EQ(slot.type, PLACE_KIND_START);
    }
    EXPECT_EQ(Mission.group_aircraft_alive[0], 8u);
    EXPECT_EQ(Mission.group_aircraft_alive[1], 8u);
}

// A placement whose shape would land past the level's shape slots is not
// placed; the others are.
TEST_F(MissionTest, ShapeSlotsPastTheTableAreNotPlaced) {
    MissionImage m = EmptyMission();
    m.placements = {Static(0, 0, 1), Static(0, 0, 2)};
    // Static gives shape 1, so placement 0 is changed to shape 0 and the two placements fall on
    // either side of the limit.
    proto_PutU16(m.placements[0].data(), PLACE_SHAPE, 0);
    ASSERT_EQ(Load(m), 1);
    // Set after the load, because the slot is worked out at creation. Shape 0 lands in the last
    // slot, LEVEL_SHAPE_SLOTS - 1, and shape 1 would land one past it. Creation as a whole still
    // returns 1.
    Level.mission_shape_base = LEVEL_SHAPE_SLOTS - 1;  // shape 0 fits, shape 1 does not
    ASSERT_EQ(Level_CreateObjects(), 1);
    EXPECT_EQ(Used(SERVER_POOL_STATICS), 1u);
    ASSERT_NE(StaticOf(0), nullptr);
    EXPECT_EQ(StaticOf(0)->type, LEVEL_SHAPE_SLOTS - 1);
    EXPECT_EQ(StaticOf(1), nullptr);
}

}  // namespace
