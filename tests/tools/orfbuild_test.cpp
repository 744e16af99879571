// orfbuild: mission sources compiled into the files the loader accepts,
// with errors that name the source line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/mission.h"
#include "sim/proto.h"
#include "tests/support/files.h"

namespace {

// The bytes stay empty unless the tool exited with 0, so a test must check the run before it
// indexes into them.
struct Built {
    PlatProcessResult run;
    std::vector<uint8_t> bytes;
};

// Compiles one source in a folder of its own. The source is always called m.txt, which is why the
// error tests can look for "m.txt:" and a line number, and the result is read back before the
// folder goes out of scope.
Built Build(const std::string& source) {
    TestFolder folder;
    folder.write("m.txt", source);
    Built b;
    b.run = plat_RunProcess({std::string(GYRFIN_TOOLS_DIR) + "/orfbuild", "m.txt", "M.ORF"}, {}, folder.dir, 20000);
    if (b.run.exited && b.run.exit_code == 0) {
        std::string s = folder.read("M.ORF");
        b.bytes.assign(s.begin(), s.end());
    }
    return b;
}

// Uses the block kinds together, with "home" and "road" named by placements before they are
// defined. "spare" stands ahead of "home" so that the stored list index is 1 and cannot be
// mistaken for a default of 0.
const char* const kGood =
    "header\n"
    "  region 3\n"
    "  time 2\n"
    "  campaign 2\n"
    "  mission 4\n"
    "shape fgt_a.pak\n"
    "shape tank.pak\n"
    "placement me\n"
    "  kind start\n"
    "  slot 5\n"
    "  position 10.5 -20\n"
    "  height 300\n"
    "  yaw 90\n"
    "  shape fgt_a.pak\n"
    "  waypoints home\n"
    "placement gun\n"
    "  kind enemy\n"
    "  class ground\n"
    "  group 9\n"
    "  position 1 2\n"
    "  height ground\n"
    "  shape tank.pak\n"
    "  route road\n"
    "  condition cv 12 clear\n"
    "  destroyed 2047\n"
    "route road\n"
    "  point 1 2\n"
    "  point 3 4 command 1 argument 7\n"
    "waypoints spare\n"
    "  waypoint 0 0 0\n"
    "waypoints home\n"
    "  waypoint 5 6 7 patrol cv 3 set\n"
    "trigger\n"
    "  when 0 gun 0 0 or\n"
    "  when 6 0 2 0 momentary\n"
    "  action 3 0 0 0\n"
    "counter\n"
    "message HELLO radio1\n";

TEST(OrfbuildTest, SourceBecomesTheFileTheLoaderReads) {
    Built b = Build(kGood);
    ASSERT_TRUE(b.run.exited && b.run.exit_code == 0) << b.run.output;
    MissionLayout l;
    MissionFault f;
    // The loader's own check fills the layout with the offsets and counts that the lines below
    // index with, so a failure has to end the test here.
    ASSERT_EQ(Level_CheckMission(b.bytes.data(), (uint32_t)b.bytes.size(), &l, &f), 1) << f.text;
    const uint8_t* d = b.bytes.data();
    // Region, campaign and mission are numbered from 1 in the source and from 0 in the file: 3
    // becomes 2, 2 becomes 1, 4 becomes 3. The time of day is stored as written.
    EXPECT_EQ(d[MHDR_REGION], 2u);
    EXPECT_EQ(d[MHDR_TIME_OF_DAY], 2u);
    EXPECT_EQ(proto_U32(d, MHDR_CAMPAIGN), 1u);
    EXPECT_EQ(proto_U32(d, MHDR_MISSION), 3u);
    ASSERT_EQ(l.placement_count, 2u);
    // Placements are records of one fixed size, back to back in source order.
    const uint8_t* me = d + l.placements;
    const uint8_t* gun = me + MISSION_PLACEMENT_SIZE;
    EXPECT_EQ(me[PLACE_KIND], PLACE_KIND_START);
    EXPECT_EQ(me[PLACE_ACTIVE], 1u);
    EXPECT_EQ(me[PLACE_SLOT], 5u);
    // Positions are 16.16 fixed point: 10.5 x 65536 = 688128 = 0xA8000.
    EXPECT_EQ(proto_I32(me, PLACE_X), 0xA8000);
    EXPECT_EQ(proto_I32(me, PLACE_Z), -20 * 65536);
    // Heights carry a further factor of 16 over positions, so 300 becomes 314572800, which still
    // fits a signed 32-bit field.
    EXPECT_EQ(proto_I32(me, PLACE_HEIGHT), 300 * 65536 * 16);
    // A full turn is 256 steps, so 90 degrees are 64.
    EXPECT_EQ(me[PLACE_YAW], 64u);
    EXPECT_EQ(me[PLACE_WAYPOINTS], 1u);  // "home" is the second list
    EXPECT_EQ(proto_U16(gun, PLACE_SHAPE), 1u);
    // The word "ground" in place of a number is stored as a negative height.
    EXPECT_LT(proto_I32(gun, PLACE_HEIGHT), 0);
    EXPECT_EQ(gun[PLACE_CLASS], PLACE_CLASS_GROUND);
    EXPECT_EQ(gun[PLACE_GROUP], 9u);
    EXPECT_EQ(gun[PLACE_ROUTE], 0u);
    EXPECT_EQ(gun[PLACE_HAS_CV], 1u);
    EXPECT_EQ(gun[PLACE_CV], 12u);
    EXPECT_NE(gun[PLACE_CV_NEGATE], 0u);
    EXPECT_EQ(proto_U32(gun, PLACE_DESTROYED), 2047u);
    // Route and waypoint entries point past their tables at their points.
    ASSERT_EQ(l.route_group_count, 1u);
    EXPECT_EQ(proto_U32(d, l.route_groups), 2u);
    // A table entry is a point count and an offset of four bytes each, and the offset is measured
    // from the start of the table. With one route the points begin at 8.
    EXPECT_EQ(proto_U32(d, l.route_groups + 4), 8u);
    const uint8_t* point1 = d + l.route_groups + 8 + MISSION_ROUTE_POINT_SIZE;
    EXPECT_EQ(proto_I32(point1, ROUTE_Z), 4 * 65536);
    EXPECT_EQ(proto_U16(point1, ROUTE_COMMAND), 1u);
    EXPECT_EQ(proto_U16(point1, ROUTE_ARGUMENT), 7u);
    ASSERT_EQ(l.waypoint_list_count, 2u);
    // Two list entries take 16 bytes, and the one waypoint of "spare" comes next, so "home" starts
    // one waypoint further on. Its offset sits at 12, in the second half of entry 1.
    EXPECT_EQ(proto_U32(d, l.waypoint_lists + 12), 16u + MISSION_WAYPOINT_SIZE);
    const uint8_t* home = d + l.waypoint_lists + 16 + MISSION_WAYPOINT_SIZE;
    EXPECT_EQ(proto_I32(home, WAYPOINT_Y), 6 * 65536);
    EXPECT_EQ(home[WAYPOINT_PATROL], 1u);
    EXPECT_EQ(home[WAYPOINT_CV_TYPE], 1u);
    EXPECT_EQ(home[WAYPOINT_CV], 3u);
    // The trigger: "gun" is placement 1; or, then the last slot ends.
    ASSERT_EQ(l.trigger_count, 1u);
    const uint8_t* t = d + l.triggers;
    EXPECT_EQ(proto_U16(t, (uint32_t)TRIGGER_CONDITIONS + TCOND_ID), 1u);
    EXPECT_EQ(t[(uint32_t)TRIGGER_CONDITIONS + TCOND_CONNECTIVE], 2u);
    // Condition slots are 16 bytes apart, so the second "when" is found at +16. Its connective is
    // 0 because nothing follows it, while "or" in the first slot is stored as 2.
    EXPECT_EQ(t[(uint32_t)TRIGGER_CONDITIONS + 16 + TCOND_KIND], 6u);
    EXPECT_EQ(t[(uint32_t)TRIGGER_CONDITIONS + 16 + TCOND_MOMENTARY], 1u);
    EXPECT_EQ(t[(uint32_t)TRIGGER_CONDITIONS + 16 + TCOND_CONNECTIVE], 0u);
    EXPECT_EQ(proto_U16(t, TRIGGER_ACTION), 3u);
    EXPECT_EQ(l.counter_count, 1u);
    ASSERT_EQ(l.message_count, 1u);
    EXPECT_STREQ((const char*)d + l.messages, "HELLO");
    EXPECT_STREQ((const char*)d + l.messages + (uint32_t)MESSAGE_SOUND, "radio1");
}

// Each broken source fails with its line named.
TEST(OrfbuildTest, ErrorsNameTheLine) {
    const std::string head = "header\n  region 1\nshape a.pak\n";  // lines 1..3
    struct Case {
        const char* name;
        std::string body;  // from line 4
        int line;
        const char* words;
    } cases[] = {
        {"region 7", "", 0, nullptr},
        {"unknown field", "placement\n  kind enemy\n  colour red\n", 6, "colour"},
        {"unknown shape", "placement\n  kind enemy\n  shape b.pak\n", 6, "b.pak"},
        {"unknown waypoint list", "placement\n  kind enemy\n  waypoints nowhere\n", 6, "nowhere"},
        {"start slot 16", "placement\n  kind start\n  slot 16\n", 6, "start slot"},
        {"start slot taken", "placement\n  kind start\n  slot 3\nplacement\n  kind start\n  slot 3\n", 9, "taken"},
        {"start without a slot", "placement\n  kind start\n", 4, "no slot"},
        {"placement without a kind", "placement\n  group 2\n", 4, "no kind"},
        {"group 128", "placement\n  kind enemy\n  group 128\n", 6, "group"},
        {"destroyed flag 2048", "placement\n  kind enemy\n  destroyed 2048\n", 6, "destroyed"},
        {"static-ai type 6", "placement\n  kind enemy\n  class static-ai\n  type 6\n", 4, "hit-point"},
        {"bad condition", "placement\n  kind enemy\n  condition cv 12 maybe\n", 6, "condition"},
        {"field outside a block", "  kind enemy\n", 4, "outside"},
        {"trigger chain left open", "trigger\n  when 0 1 0 0 and\n  action 0 0 0 0\n", 4, "last condition"},
        {"five condition slots",
         "trigger\n  when 0 1 0 0 or\n  when 0 1 0 0 or\n  when 0 1 0 0 or\n  when 0 1 0 0 or\n  when 0 1 0 0\n", 9,
         "four"},
        {"trigger names a missing placement", "trigger\n  when 0 ghost 0 0\n", 5, "ghost"},
        {"message key too long", "message ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456 radio\n", 4, "31"},
        {"duplicate shape", "shape a.pak\n", 4, "twice"},
        {"shape name with a folder", "shape ../x.pak\n", 4, "plain file name"},
        {"unknown map marker", "placement\n  kind enemy\n  map castle\n", 6, "castle"},
        {"map marker with a stray word", "placement\n  kind enemy\n  map gun rings\n", 6, "map ICON ring"},
        {"map marker without an icon", "placement\n  kind enemy\n  map\n", 6, "map ICON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = c.line ? head + c.body : "header\n  region 7\n";
        Built b = Build(source);
        ASSERT_TRUE(b.run.exited);
        EXPECT_EQ(b.run.exit_code, 1);
        int line = c.line ? c.line : 2;
        EXPECT_NE(b.run.output.find("m.txt:" + std::to_string(line) + ": "), std::string::npos) << b.run.output;
        if (c.words) {
            EXPECT_NE(b.run.output.find(c.words), std::string::npos) << b.run.output;
        }
    }
}

// The map markers: the icon in byte 66, "shown" and the ring in byte 67;
// a placement without one stays off the map.
TEST(OrfbuildTest, MapMarkersGoIntoTheirBytes) {
    // The flags are 1 for a marker that is shown and 4 more for the ring, so 5 is both. Icon 0 is
    // a real icon, aircraft, so only the flag tells it from a placement without a marker.
    struct Case {
        const char* field;  // the placement's map line, or "" for none
        uint8_t icon, flags;
    } cases[] = {
        {"", 0, 0},
        {"  map aircraft\n", 0, 1},
        {"  map primary-target\n", 3, 1},
        {"  map missile-site ring\n", 6, 5},
        {"  map airfield\n", 9, 1},
        {"  map target ring\n", 11, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Built b = Build(std::string("header\n  region 1\nshape a.pak\nplacement x\n  kind enemy\n  class ground\n") +
                        c.field + "  shape a.pak\n");
        ASSERT_TRUE(b.run.exited && b.run.exit_code == 0) << b.run.output;
        MissionLayout l;
        MissionFault f;
        ASSERT_EQ(Level_CheckMission(b.bytes.data(), (uint32_t)b.bytes.size(), &l, &f), 1) << f.text;
        ASSERT_EQ(l.placement_count, 1u);
        const uint8_t* p = b.bytes.data() + l.placements;
        EXPECT_EQ(p[PLACE_MAP_ICON], c.icon);
        EXPECT_EQ(p[PLACE_MAP_FLAGS], c.flags);
        // The neighbours of the two bytes are not touched.
        EXPECT_EQ(p[PLACE_SLOT + 1], 0u);
        EXPECT_EQ(proto_U16(p, PLACE_SHAPE), 0u);
    }
}

// Every campaign mission shows its field and some enemies on the map, every
// marker within the icon sheets; the player's flight is not a marker.
TEST(OrfbuildTest, ShippedCampaignMissionsShowTheirObjectsOnTheMap) {
    for (const char* file : {"C1M1.ORF", "C1M2.ORF", "C1M3.ORF", "C1M4.ORF", "C2M1.ORF", "C2M2.ORF"}) {
        SCOPED_TRACE(file);
        std::string s = test_ReadFile(std::string(GYRFIN_GAME_DIR) + "/" + file);
        ASSERT_FALSE(s.empty());
        MissionLayout l;
        MissionFault f;
        ASSERT_EQ(Level_CheckMission((const uint8_t*)s.data(), (uint32_t)s.size(), &l, &f), 1) << f.text;
        uint32_t friendly_fields = 0, enemies = 0;
        for (uint32_t i = 0; i < l.placement_count; i++) {
            const uint8_t* p = (const uint8_t*)s.data() + l.placements + i * MISSION_PLACEMENT_SIZE;
            // Placements that are not shown are passed over, so the checks below concern markers
            // only.
            if (!(p[PLACE_MAP_FLAGS] & 1)) continue;
            EXPECT_LT(p[PLACE_MAP_ICON], 12u) << "placement " << i;
            EXPECT_NE(p[PLACE_KIND], PLACE_KIND_START) << "placement " << i;
            // Icon 9 is what "map airfield" compiles to. Each mission must show exactly one
            // friendly field.
            if (p[PLACE_KIND] == PLACE_KIND_FRIENDLY && p[PLACE_MAP_ICON] == 9) friendly_fields++;
            if (p[PLACE_KIND] == PLACE_KIND_ENEMY) enemies++;
        }
        EXPECT_EQ(friendly_fields, 1u);
        EXPECT_GE(enemies, 2u);
    }
}

// The shipped missions pass the loader's checks and hold what they promise.
TEST(OrfbuildTest, ShippedMissions) {
    struct Case {
        const char* file;
        uint32_t starts;
    } cases[] = {{"C1M1.ORF", 1}, {"DM01.ORF", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string s = test_ReadFile(std::string(GYRFIN_GAME_DIR) + "/" + c.file);
        ASSERT_FALSE(s.empty());
        MissionLayout l;
        MissionFault f;
        ASSERT_EQ(Level_CheckMission((const uint8_t*)s.data(), (uint32_t)s.size(), &l, &f), 1) << f.text;
        EXPECT_EQ((uint8_t)s[MHDR_REGION], 0u);
        uint32_t starts = 0, slots = 0;
        for (uint32_t i = 0; i < l.placement_count; i++) {
            const uint8_t* p = (const uint8_t*)s.data() + l.placements + i * MISSION_PLACEMENT_SIZE;
            if (p[PLACE_ACTIVE] && p[PLACE_KIND] == PLACE_KIND_START) {
                starts++;
                // One bit per start slot. The count and the mask together prove that slots 0 to n
                // - 1 are used once each: 16 starts must give 0xFFFF, and a slot used twice would
                // leave a bit clear although the count is right.
                slots |= 1u << p[PLACE_SLOT];
            }
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(slots, (1u << c.starts) - 1);
    }
}

}  // namespace
