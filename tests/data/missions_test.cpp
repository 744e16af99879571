// The missions, campaign texts, sound banks and region art the game ships:
// every mission file in the game folder is read as the game reads it and
// held to what the game needs of it. The loader's checks pass; the header
// names region 1, a time of day and (for a campaign mission) the campaign
// and mission of its file name; the player starts are there and fly the
// player's aircraft; every shape is in the game folder; objects stand on
// land (ships on water); computer-flown aircraft fly the model of their
// type; the script names only placements, groups, lists, counters and
// messages that exist; every message's sound is in the campaign's bank and
// its text in the campaign's table; every goal has a trigger that can mark
// it, whatever the campaign variables; and ART.CFG colours every time of
// day of region 1 in colours its palettes hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/files/cfg.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/sound/sndtrig.h"
#include "platform/platform.h"
#include "render/terrain.h"
#include "sim/game.h"
#include "sim/goal.h"
#include "sim/mission.h"
#include "sim/proto.h"
#include "tests/support/files.h"

namespace {

const std::string kGame = GYRFIN_GAME_DIR;

// One shipped mission file, as read from the game folder.
struct Shipped {
    std::string name;      // "C1M2", "DM01", ...
    int campaign = 0;      // 1-based from the file name; 0 for a network level
    int mission = 0;
    bool network = false;  // DMnn or CTFnn
    int level = 0;         // nn of a network level: its region
    std::string bytes;
    MissionLayout layout{};
    bool checked = false;  // the loader's checks pass

    const uint8_t* file() const { return (const uint8_t*)bytes.data(); }
    const uint8_t* header() const { return file(); }
    const uint8_t* placement(uint32_t i) const { return file() + layout.placements + i * MISSION_PLACEMENT_SIZE; }
    std::string shape_name(uint32_t i) const {
        const char* s = (const char*)file() + layout.shape_names + i * MISSION_SHAPE_NAME_SIZE;
        return std::string(s, strnlen(s, MISSION_SHAPE_NAME_SIZE));
    }
    std::string placement_shape(uint32_t i) const { return shape_name(proto_U16(placement(i), PLACE_SHAPE)); }
    uint32_t list_count(uint32_t list) const {
        return proto_U32(file(), layout.waypoint_lists + list * MISSION_LIST_ENTRY_SIZE);
    }
    const uint8_t* waypoint(uint32_t list, uint32_t index) const {
        uint32_t table = layout.waypoint_lists;
        return file() + table + proto_U32(file(), table + list * MISSION_LIST_ENTRY_SIZE + 4) +
               index * MISSION_WAYPOINT_SIZE;
    }
    const uint8_t* trigger(uint32_t i) const { return file() + layout.triggers + i * MISSION_TRIGGER_SIZE; }
    const uint8_t* message(uint32_t i) const { return file() + layout.messages + i * MISSION_MESSAGE_SIZE; }
    bool is_start(uint32_t i) const { return placement(i)[PLACE_ACTIVE] && placement(i)[PLACE_KIND] == PLACE_KIND_START; }
    bool is_ai_aircraft(uint32_t i) const {
        const uint8_t* p = placement(i);
        return p[PLACE_ACTIVE] && p[PLACE_CLASS] == PLACE_CLASS_AIRCRAFT &&
               (p[PLACE_KIND] == PLACE_KIND_ENEMY || p[PLACE_KIND] == PLACE_KIND_FRIENDLY);
    }
};

// Every mission file of the game folder, by the names the game gives them:
// "C%dM%d.ORF" for campaigns, "DM%02d.ORF" and "CTF%02d.ORF" for network
// levels. A file of any other name fails the test.
std::vector<Shipped> LoadShipped() {
    std::vector<Shipped> out;
    for (const auto& e : std::filesystem::directory_iterator(kGame)) {
        std::string file = e.path().filename().string();
        if (file.size() < 5 || file.substr(file.size() - 4) != ".ORF") continue;
        Shipped s;
        s.name = file.substr(0, file.size() - 4);
        int a = 0, b = 0;
        char tail = 0;
        if (std::sscanf(s.name.c_str(), "C%dM%d%c", &a, &b, &tail) == 2) {
            s.campaign = a;
            s.mission = b;
        } else if (std::sscanf(s.name.c_str(), "DM%2d%c", &a, &tail) == 1 ||
                   std::sscanf(s.name.c_str(), "CTF%2d%c", &a, &tail) == 1) {
            s.network = true;
            s.level = a;
        } else {
            ADD_FAILURE() << file << " is named as no kind of mission";
            continue;
        }
        s.bytes = test_ReadFile(e.path().string());
        MissionFault fault{};
        s.checked = Level_CheckMission(s.file(), (uint32_t)s.bytes.size(), &s.layout, &fault) == 1;
        EXPECT_TRUE(s.checked) << file << ": " << MissionSectionNames[fault.section % MSEC_COUNT] << ": " << fault.text;
        if (s.checked) out.push_back(std::move(s));
    }
    std::sort(out.begin(), out.end(), [](const Shipped& x, const Shipped& y) { return x.name < y.name; });
    return out;
}

// The default set holds both campaigns, a deathmatch and a capture-the-flag
// level; the checks below then run over whatever the folder holds.
TEST(ShippedMissions, TheGameFolderHoldsTheDefaultSet) {
    std::vector<Shipped> all = LoadShipped();
    std::set<std::string> names;
    for (const Shipped& s : all) names.insert(s.name);
    for (const char* want : {"C1M1", "C1M2", "C1M3", "C1M4", "C2M1", "C2M2", "DM01", "CTF01"})
        EXPECT_EQ(names.count(want), 1u) << want;
}

TEST(ShippedMissions, HeadersNameRegionOneATimeAndTheirOwnMission) {
    std::set<int> times;
    for (const Shipped& s : LoadShipped()) {
        SCOPED_TRACE(s.name);
        const uint8_t* h = s.header();
        EXPECT_EQ(h[MHDR_REGION], 0u) << "region 1 is byte value 0";
        EXPECT_GE(h[MHDR_TIME_OF_DAY], 1u);
        EXPECT_LE(h[MHDR_TIME_OF_DAY], MISSION_TIMES_OF_DAY);
        if (s.network) {
            // The rotation names a network level by its region.
            EXPECT_EQ(h[MHDR_REGION] + 1, s.level);
            continue;
        }
        times.insert(h[MHDR_TIME_OF_DAY]);
        EXPECT_EQ(proto_U32(h, MHDR_CAMPAIGN), (uint32_t)s.campaign - 1);
        EXPECT_EQ(proto_U32(h, MHDR_MISSION), (uint32_t)s.mission - 1);
        // The briefing refuses a mission whose default loadout is empty.
        EXPECT_GT(h[MHDR_LOADOUT] + h[MHDR_LOADOUT + 1] + h[MHDR_LOADOUT + 2], 0);
        // The first mission of a campaign gives the campaign its stocks.
        if (s.mission == 1) {
            EXPECT_GT(h[MHDR_STOCKS] + h[MHDR_STOCKS + 1] + h[MHDR_STOCKS + 2], 0);
        }
    }
    EXPECT_GE(times.size(), 2u) << "the campaigns fly at more than one time of day";
}

// A campaign mission has the one player start of slot 0, with a flight
// plan; a network level the sixteen of slots 0..15. Every start flies the
// player's aircraft, whose model carries the cockpit.
TEST(ShippedMissions, PlayerStartsFlyThePlayersAircraft) {
    for (const Shipped& s : LoadShipped()) {
        SCOPED_TRACE(s.name);
        uint32_t starts = 0, slots = 0;
        for (uint32_t i = 0; i < s.layout.placement_count; i++) {
            if (!s.is_start(i)) continue;
            const uint8_t* p = s.placement(i);
            starts++;
            slots |= 1u << p[PLACE_SLOT];
            EXPECT_EQ(s.placement_shape(i), "gyrfin.pak") << "start " << i;
            if (!s.network) {
                ASSERT_LT(p[PLACE_WAYPOINTS], s.layout.waypoint_list_count) << "start " << i << " has no flight plan";
                EXPECT_GE(s.list_count(p[PLACE_WAYPOINTS]), 2u) << "start " << i;
            }
        }
        uint32_t want = s.network ? MISSION_START_SLOTS : 1;
        EXPECT_EQ(starts, want);
        EXPECT_EQ(slots, (1u << want) - 1);
    }
}

TEST(ShippedMissions, EveryShapeIsInTheGameFolder) {
    for (const Shipped& s : LoadShipped())
        for (uint32_t i = 0; i < s.layout.shape_name_count; i++) {
            std::string n = s.shape_name(i);
            EXPECT_FALSE(n.empty()) << s.name << " shape " << i;
            EXPECT_TRUE(std::filesystem::is_regular_file(kGame + "/" + n)) << s.name << " names " << n;
        }
}

// The computer-flown types and the models made for them.
const char* const kAircraftModels[] = {"fgt_ace.pak", "fgt_a.pak", "fgt_b.pak", "fgt_c.pak", "fgt_d.pak",
                                       "fgt_e.pak",   "fgt_f.pak", "fgt_g.pak", "transprt.pak", "bomber.pak",
                                       "heli_atk.pak", "vtol.pak", "heli_trn.pak"};
// Ground units: the kinds whose look says what they do (guns, launchers,
// sites, flak); inert units (5) may be anything.
const std::map<uint8_t, std::set<std::string>> kGroundModels = {
    {0, {"aaa.pak"}},
    {1, {"samlnch.pak"}},
    {2, {"samsite.pak", "radar.pak"}},
    {3, {"samsite.pak", "radar.pak"}},
    {4, {"flakgun.pak"}},
    {6, {"samsite.pak", "bunker.pak"}},
};
const std::set<std::string> kShips = {"frigate.pak", "freightr.pak", "patrol.pak"};

bool OnGround(const uint8_t* p) { return proto_I32(p, PLACE_HEIGHT) < 0; }

// Where the level's objects are made: statics, and the enemy and friendly
// active objects (starts and neutral active placements make none).
bool Created(const Shipped& s, uint32_t i) {
    const uint8_t* p = s.placement(i);
    if (!p[PLACE_ACTIVE]) return true;
    return p[PLACE_KIND] == PLACE_KIND_ENEMY || p[PLACE_KIND] == PLACE_KIND_FRIENDLY;
}

TEST(ShippedMissions, ObjectsStandWhereTheyBelongAndLookTheirType) {
    Terrain_Clear();
    void* anchor = mem_Alloc(0, 4, 0, "MISSIONS TEST ANCHOR");
    ASSERT_EQ(terrain_LoadHeightMap((kGame + "/depth01.pcx").c_str()), 1);
    ASSERT_EQ(terrain_LoadWaterMap((kGame + "/water01.bmp").c_str()), 1);
    for (const Shipped& s : LoadShipped()) {
        for (uint32_t i = 0; i < s.layout.placement_count; i++) {
            const uint8_t* p = s.placement(i);
            if (s.is_start(i) && !s.network) {
                // A campaign flight starts on the field: on land, at a
                // friendly landing base it can take off from and come back to.
                SCOPED_TRACE(s.name + " start " + std::to_string(i));
                int32_t at[3] = {proto_I32(p, PLACE_X), 0, proto_I32(p, PLACE_Z)};
                EXPECT_TRUE(Terrain_IsLand(at));
                double nearest = 1e12;
                for (uint32_t b = 0; b < s.layout.placement_count; b++) {
                    const uint8_t* q = s.placement(b);
                    if (q[PLACE_ACTIVE] || q[PLACE_CLASS] != PLACE_CLASS_BASE || q[PLACE_KIND] != PLACE_KIND_FRIENDLY)
                        continue;
                    double dx = ((double)proto_I32(p, PLACE_X) - proto_I32(q, PLACE_X)) / 65536.0;
                    double dz = ((double)proto_I32(p, PLACE_Z) - proto_I32(q, PLACE_Z)) / 65536.0;
                    nearest = std::min(nearest, dx * dx + dz * dz);
                }
                EXPECT_LE(nearest, 512.0 * 512.0) << "no friendly landing base at the start";
            }
            if (!Created(s, i)) continue;
            SCOPED_TRACE(s.name + " placement " + std::to_string(i) + " " + s.placement_shape(i));
            std::string shape = s.placement_shape(i);
            int32_t at[3] = {proto_I32(p, PLACE_X), 0, proto_I32(p, PLACE_Z)};
            if (p[PLACE_ACTIVE] && p[PLACE_CLASS] == PLACE_CLASS_AIRCRAFT) {
                ASSERT_LT(p[PLACE_TYPE], std::size(kAircraftModels));
                EXPECT_EQ(shape, kAircraftModels[p[PLACE_TYPE]]) << "type " << (int)p[PLACE_TYPE];
                // Off the ground an aircraft must start flying, or it would
                // taxi in the air; on it, it must not.
                if (OnGround(p)) {
                    EXPECT_EQ(p[PLACE_AIRBORNE], 0u);
                    EXPECT_TRUE(Terrain_IsLand(at)) << "parked at sea";
                } else {
                    EXPECT_NE(p[PLACE_AIRBORNE], 0u) << "placed in the air without an airborne start";
                    EXPECT_GT(proto_I32(p, PLACE_HEIGHT) >> 4, Terrain_GetHeight(at) + (20 << 16)) << "in the ground";
                }
                // The player's wingman waits on the field for the player's
                // take-off: never placed in the air, never a flight's leader.
                if (p[PLACE_GROUP] == PLACE_WINGMAN_GROUP) {
                    EXPECT_EQ(p[PLACE_AIRBORNE], 0u) << "a wingman cannot start in the air";
                    EXPECT_NE(p[PLACE_PARKED], 0u) << "a wingman waits for the player's take-off";
                }
                continue;
            }
            if (p[PLACE_ACTIVE] && p[PLACE_CLASS] == PLACE_CLASS_GROUND) {
                EXPECT_LE(p[PLACE_TYPE], 6u) << "no such ground unit";
                auto m = kGroundModels.find(p[PLACE_TYPE]);
                if (m != kGroundModels.end()) {
                    EXPECT_EQ(m->second.count(shape), 1u) << "kind " << (int)p[PLACE_TYPE];
                }
            }
            if (shape == "bridge.pak") continue;  // it spans its river
            if (kShips.count(shape)) {
                EXPECT_FALSE(Terrain_IsLand(at)) << "a ship on land";
            } else {
                EXPECT_TRUE(Terrain_IsLand(at)) << "in the water";
            }
        }
    }
    Terrain_Clear();
    mem_FreeFromAnchor(anchor);
}

// The lists the computer flies: those its aircraft start on and those the
// triggers send flights to (list × 256 + index).
std::set<uint32_t> AiLists(const Shipped& s) {
    std::set<uint32_t> lists;
    for (uint32_t i = 0; i < s.layout.placement_count; i++)
        if (s.is_ai_aircraft(i)) lists.insert(s.placement(i)[PLACE_WAYPOINTS]);
    for (uint32_t t = 0; t < s.layout.trigger_count; t++) {
        const uint8_t* r = s.trigger(t);
        uint32_t kind = proto_U16(r, TRIGGER_ACTION), sub = proto_U16(r, TRIGGER_ARG2);
        if ((kind == 0 && sub == 2) || (kind == 1 && sub == 1)) lists.insert(proto_U16(r, TRIGGER_ARG3) >> 8);
    }
    return lists;
}

struct Groups {
    std::set<uint32_t> aircraft, ground, all;
};
Groups GroupsOf(const Shipped& s) {
    Groups g;
    for (uint32_t i = 0; i < s.layout.placement_count; i++) {
        const uint8_t* p = s.placement(i);
        g.all.insert(p[PLACE_GROUP]);
        if (s.is_ai_aircraft(i)) g.aircraft.insert(p[PLACE_GROUP]);
        else if (!s.is_start(i)) g.ground.insert(p[PLACE_GROUP]);
    }
    return g;
}

bool ListEntry(const Shipped& s, uint32_t word) {
    uint32_t list = word >> 8, index = word & 255;
    return list < s.layout.waypoint_list_count && index < s.list_count(list);
}

// Flights never fly off the end of a list: each list the computer flies
// ends by looping (1), holding (2) or landing (7), and its commands name
// waypoints, objects and flights that exist.
TEST(ShippedMissions, ComputerFlownRoutesStayOnTheirLists) {
    for (const Shipped& s : LoadShipped()) {
        Groups g = GroupsOf(s);
        for (uint32_t list : AiLists(s)) {
            SCOPED_TRACE(s.name + " waypoint list " + std::to_string(list));
            ASSERT_LT(list, s.layout.waypoint_list_count);
            uint32_t n = s.list_count(list);
            ASSERT_GT(n, 0u);
            uint16_t last = proto_U16(s.waypoint(list, n - 1), WAYPOINT_COMMAND);
            EXPECT_TRUE(last == 1 || last == 2 || last == 7) << "the last waypoint leads off the list";
            for (uint32_t k = 0; k < n; k++) {
                const uint8_t* w = s.waypoint(list, k);
                uint16_t cmd = proto_U16(w, WAYPOINT_COMMAND), arg = proto_U16(w, WAYPOINT_ARGUMENT);
                SCOPED_TRACE("waypoint " + std::to_string(k));
                EXPECT_LE(cmd, 8u);
                if (cmd == 1) {
                    EXPECT_LT(arg, n);
                }
                if (cmd == 3) {
                    ASSERT_LT(arg, s.layout.placement_count);
                    EXPECT_FALSE(s.is_start(arg));
                    EXPECT_TRUE(Created(s, arg)) << "the object to attack is never made";
                }
                if (cmd == 4 || cmd == 8) {
                    EXPECT_EQ(g.aircraft.count(arg), 1u) << "no flight " << arg;
                }
                if (cmd == 6) {
                    EXPECT_LE(arg, 7u);
                }
            }
        }
    }
}

// Walks a trigger's condition slots as the engine does: each slot with the
// slot after it when its connective is "extended"; stops after the slot
// whose connective is 0. False when the chain runs past the fourth slot.
template <typename F>
bool EachCondition(const uint8_t* trigger, F&& f) {
    for (uint32_t k = 0; k < TRIGGER_CONDITION_SLOTS; k++) {
        const uint8_t* c = trigger + TRIGGER_CONDITIONS + k * TRIGGER_CONDITION_SIZE;
        const uint8_t* ext = nullptr;
        uint8_t joins = c[TCOND_CONNECTIVE];
        if (joins == 4) {
            if (++k >= TRIGGER_CONDITION_SLOTS) return false;
            ext = c + TRIGGER_CONDITION_SIZE;
            joins = ext[TCOND_CONNECTIVE];
        }
        f(c, ext, joins);
        if (joins == 0) return true;
    }
    return false;
}

// Every condition can be met and every action has something to act on:
// the placements, groups, counters, triggers, messages and lists they
// name exist.
TEST(ShippedMissions, TriggersNameWhatExists) {
    for (const Shipped& s : LoadShipped()) {
        Groups g = GroupsOf(s);
        const MissionLayout& l = s.layout;
        for (uint32_t t = 0; t < l.trigger_count; t++) {
            SCOPED_TRACE(s.name + " trigger " + std::to_string(t));
            const uint8_t* r = s.trigger(t);
            bool ends = EachCondition(r, [&](const uint8_t* c, const uint8_t* ext, uint8_t joins) {
                uint32_t kind = c[TCOND_KIND], kind2 = c[TCOND_KIND2];
                uint32_t id = proto_U16(c, TCOND_ID), id2 = proto_U16(c, TCOND_ID2);
                SCOPED_TRACE("condition kind " + std::to_string(kind) + " " + std::to_string(id) + " " +
                             std::to_string(kind2) + " " + std::to_string(id2));
                EXPECT_LE(joins, 3u);
                if (ext) {
                    EXPECT_LE(ext[TCOND_KIND], 2u);
                }
                switch (kind) {
                    case 0:
                        EXPECT_LT(id, l.placement_count);
                        EXPECT_EQ(std::set<uint32_t>({0, 1, 3, 4, 6, 8, 9, 10, 11}).count(kind2), 1u);
                        break;
                    case 1:
                        EXPECT_EQ(g.all.count(id), 1u);
                        EXPECT_TRUE(kind2 <= 6 || kind2 == 8);
                        if (kind2 == 5) {
                            EXPECT_TRUE(ListEntry(s, id2));
                        }
                        break;
                    case 2:
                        EXPECT_EQ(g.ground.count(id), 1u);
                        EXPECT_TRUE(kind2 == 0 || kind2 == 2 || kind2 == 3);
                        break;
                    case 3:
                        EXPECT_LT(id, l.counter_count);
                        EXPECT_LE(kind2, 2u);
                        break;
                    case 4:
                        EXPECT_LT(id, l.trigger_count);
                        EXPECT_NE(id, t);
                        break;
                    case 5: EXPECT_LT(id, l.message_count); break;
                    case 6:
                        EXPECT_EQ(id, 0u);
                        EXPECT_EQ(std::set<uint32_t>({0, 1, 2, 3, 4, 5, 8, 10, 11}).count(kind2), 1u);
                        if (kind2 == 2) {
                            EXPECT_TRUE(ListEntry(s, id2));
                        }
                        break;
                    case 7:
                        EXPECT_LT(id, MISSION_CV_COUNT);
                        EXPECT_LE(kind2, 1u);
                        break;
                    default: ADD_FAILURE() << "no such event";
                }
            });
            EXPECT_TRUE(ends) << "the conditions run past the fourth slot";
            uint32_t kind = proto_U16(r, TRIGGER_ACTION);
            uint32_t a1 = proto_U16(r, TRIGGER_ARG1), a2 = proto_U16(r, TRIGGER_ARG2), a3 = proto_U16(r, TRIGGER_ARG3);
            SCOPED_TRACE("action " + std::to_string(kind) + " " + std::to_string(a1) + " " + std::to_string(a2) + " " +
                         std::to_string(a3));
            switch (kind) {
                case 0:
                    EXPECT_LE(a2, 3u);
                    if (a2 == 0) {
                        EXPECT_EQ(g.aircraft.count(a1), 1u);
                    } else {
                        EXPECT_LT(a1, l.placement_count);
                    }
                    if (a2 == 2) {
                        EXPECT_TRUE(ListEntry(s, a3));
                    }
                    break;
                case 1:
                    EXPECT_LE(a2, 8u);
                    if (a2 <= 5) {
                        EXPECT_EQ(g.aircraft.count(a1), 1u);
                    }
                    if (a2 == 1) {
                        EXPECT_TRUE(ListEntry(s, a3));
                    }
                    if (a2 == 4) {
                        EXPECT_EQ(g.aircraft.count(a3), 1u);
                    }
                    break;
                case 3: EXPECT_LT(a1, l.message_count); break;
                case 4:
                    EXPECT_LT(a1, l.counter_count);
                    EXPECT_LE(a2, 4u);
                    break;
                case 5: EXPECT_LT(a3 >> 8, GOAL_LISTS); break;
                case 7: EXPECT_LE(a2, 2u); break;
                case 8: EXPECT_LT(a1, MISSION_CV_COUNT); break;
                default: ADD_FAILURE() << "no such action";
            }
        }
    }
}

// The capture-the-flag rules count a static listed as a bomb target as its
// side's flag; the even slots fly for side 8, the odd for side 4, and each
// team starts nearer its own flags than the other's.
TEST(ShippedMissions, CaptureTheFlagLevelsGiveEachTeamItsFlags) {
    int levels = 0;
    for (const Shipped& s : LoadShipped()) {
        if (s.name.rfind("CTF", 0) != 0) continue;
        levels++;
        SCOPED_TRACE(s.name);
        struct Flag {
            int32_t x, z;
            uint8_t side;
        };
        std::vector<Flag> flags;
        for (uint32_t i = 0; i < s.layout.placement_count; i++) {
            const uint8_t* p = s.placement(i);
            if (p[PLACE_ACTIVE] || !(p[PLACE_FLAGS] & 2)) continue;
            EXPECT_NE(p[PLACE_CLASS], PLACE_CLASS_BASE) << "an indestructible flag";
            flags.push_back({proto_I32(p, PLACE_X), proto_I32(p, PLACE_Z), (uint8_t)(p[PLACE_KIND] == 8 ? 8 : 4)});
        }
        EXPECT_GE(std::count_if(flags.begin(), flags.end(), [](const Flag& f) { return f.side == 8; }), 1);
        EXPECT_GE(std::count_if(flags.begin(), flags.end(), [](const Flag& f) { return f.side == 4; }), 1);
        if (flags.empty()) continue;
        for (uint32_t i = 0; i < s.layout.placement_count; i++) {
            if (!s.is_start(i)) continue;
            const uint8_t* p = s.placement(i);
            auto distance = [&](const Flag& f) {
                double dx = (int32_t)((uint32_t)proto_I32(p, PLACE_X) - (uint32_t)f.x) / 65536.0;
                double dz = (int32_t)((uint32_t)proto_I32(p, PLACE_Z) - (uint32_t)f.z) / 65536.0;
                return dx * dx + dz * dz;
            };
            const Flag& nearest = *std::min_element(flags.begin(), flags.end(), [&](const Flag& a, const Flag& b) {
                return distance(a) < distance(b);
            });
            EXPECT_EQ(nearest.side, p[PLACE_SLOT] % 2 ? 4 : 8) << "slot " << (int)p[PLACE_SLOT];
        }
    }
    EXPECT_GE(levels, 1);
}

// ---------------------------------------------------------------------------
// The campaign texts and banks

class CampaignData : public testing::Test {
protected:
    PffArchive* archive = nullptr;
    void* anchor = nullptr;
    int disk_first = 0;
    std::string previous;
    void SetUp() override {
        // The game runs in its folder: names are looked up there as it
        // looks them up.
        previous = std::filesystem::current_path().string();
        ASSERT_TRUE(plat_SetCurrentDir(kGame));
        file_Init();
        file_SetErrorBoxes(0);
        archive = pff_Open("gyrfin.pff");
        ASSERT_NE(archive, nullptr);
        file_SetArchive(archive);
        // As the level loader reads: the level's files beside the game
        // first, the archive for the rest.
        disk_first = file_SetDiskFirst(1);
        anchor = mem_Alloc(0, 4, 0, "MISSIONS TEST ANCHOR");
        Game = GameRecord{};
        Goals = GoalRecord{};
    }
    void TearDown() override {
        Game = GameRecord{};
        Goals = GoalRecord{};
        if (anchor) mem_FreeFromAnchor(anchor);
        file_SetDiskFirst(disk_first);
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
        file_SetErrorBoxes(1);
        if (!previous.empty()) {
            EXPECT_TRUE(plat_SetCurrentDir(previous));
        }
    }
    static std::string TableName(int campaign) {
        char name[16];
        std::snprintf(name, sizeof name, "CAMP%02d.BIN", campaign);
        return name;
    }
    static std::string Section(int mission, const char* what) { return "MISS " + std::to_string(mission) + " " + what; }
    static const char* Text(StringTable* t, const std::string& section, const std::string& key) {
        StringTableEntry* e = StrTab_FindEntry(t, section.c_str(), key.c_str());
        return e ? e->text : nullptr;
    }
};

// A line's campaign-variable condition: "(CV n)+" (shown while n is set)
// or "(CV !n)+" (while it is clear).
struct CvCondition {
    bool present = false;
    bool set = true;
    uint32_t cv = 0;
};
CvCondition ConditionOf(const char* line) {
    CvCondition c;
    if (std::strncmp(line, "(CV ", 4) != 0) return c;
    const char* p = line + 4;
    if (*p == '!') c.set = false, p++;
    char* end = nullptr;
    unsigned long n = std::strtoul(p, &end, 10);
    if (end == p || std::strncmp(end, ")+", 2) != 0) return c;
    c.present = true;
    c.cv = (uint32_t)n;
    return c;
}

const char* const kGoalWords[GOAL_LISTS] = {"PRIMARY", "SECONDARY", "BONUS", "FAIL"};

// The campaign missions' texts: headers for the catalogue, a briefing that
// shows text, and a TEXT line for every message the mission plays.
TEST_F(CampaignData, EveryCampaignMissionHasItsTexts) {
    for (const Shipped& s : LoadShipped()) {
        if (s.network) continue;
        SCOPED_TRACE(s.name);
        StringTable* t = StrTab_Load(TableName(s.campaign).c_str());
        ASSERT_NE(t, nullptr) << TableName(s.campaign);
        for (const char* key : {"TITLE", "DESCRIPTION"}) {
            const char* v = Text(t, Section(s.mission, "HEADERS"), key);
            ASSERT_NE(v, nullptr) << key;
            EXPECT_GT(std::strlen(v), 0u) << key;
            EXPECT_LT(std::strlen(v), std::strcmp(key, "TITLE") == 0 ? 128u : 512u) << key;
        }
        // The briefing drops each line up to its first "+": a line without
        // one shows nothing.
        int lines = 0;
        for (int n = 1; n <= 16; n++) {
            const char* v = Text(t, Section(s.mission, "BRIEF"), "LINE " + std::to_string(n));
            if (!v) continue;
            lines++;
            const char* plus = std::strchr(v, '+');
            if (!plus) {
                ADD_FAILURE() << "LINE " << n << " shows nothing";
                continue;
            }
            EXPECT_NE(plus[1], 0) << "LINE " << n << " is empty";
        }
        EXPECT_GE(lines, 1);
        EXPECT_EQ(Text(t, Section(s.mission, "BRIEF"), "LINE 17"), nullptr) << "past the sixteen lines read";
        for (uint32_t i = 0; i < s.layout.message_count; i++) {
            const char* key = (const char*)s.message(i) + MESSAGE_KEY;
            if (std::strcmp(key, "NULLMSG") == 0) continue;
            EXPECT_NE(Text(t, Section(s.mission, "TEXT"), key), nullptr) << "message " << i << " " << key;
        }
        mem_Free(t);
    }
}

// What the catalogue counts exists: every mission a campaign table titles
// has its mission file.
TEST_F(CampaignData, EveryTitledMissionHasItsFile) {
    int tables = 0;
    for (int c = 1; c <= 28; c++) {
        StringTable* t = StrTab_Load(TableName(c).c_str());
        if (!t) continue;
        tables++;
        int missions = 0;
        for (int m = 1; m <= 15; m++) {
            const char* title = Text(t, Section(m, "HEADERS"), "TITLE");
            if (!title || !*title) continue;
            missions++;
            std::string file = "C" + std::to_string(c) + "M" + std::to_string(m) + ".ORF";
            EXPECT_TRUE(std::filesystem::is_regular_file(kGame + "/" + file)) << file;
        }
        EXPECT_GE(missions, 1) << TableName(c);
        mem_Free(t);
    }
    EXPECT_GE(tables, 2);
}

// Every message's sound is in the bank of the mission's campaign (found as
// the game plays it: by exact name).
TEST_F(CampaignData, EveryMessageSoundIsInItsCampaignBank) {
    for (const Shipped& s : LoadShipped()) {
        if (!s.layout.message_count) continue;
        SCOPED_TRACE(s.name);
        char bank_name[16];
        std::snprintf(bank_name, sizeof bank_name, "CAMP%02u.PWF", proto_U32(s.header(), MHDR_CAMPAIGN) + 1);
        SoundBank bank{};
        ASSERT_EQ(sndtrig_LoadBank(bank_name, &bank), 1) << bank_name;
        for (uint32_t i = 0; i < s.layout.message_count; i++) {
            const char* sound = (const char*)s.message(i) + MESSAGE_SOUND;
            EXPECT_NE(sndtrig_FindSound(sound, &bank), nullptr) << "message " << i << " plays " << sound;
        }
        sndtrig_UnloadBank(&bank);
    }
}

// The goals, loaded as the game loads them for every state of the campaign
// variables their lines (and the briefing's) test: there is always a
// PRIMARY goal to win by, and every goal line has a trigger that marks it.
// A trigger that marks a line shown only in one state of a variable must
// test that state too, or it would lower the count of a list it does not
// belong to.
TEST_F(CampaignData, EveryGoalCanBeWonAndHasItsTrigger) {
    for (const Shipped& s : LoadShipped()) {
        if (s.network) continue;
        SCOPED_TRACE(s.name);
        Game = GameRecord{};
        Game.campaign_text = StrTab_Load(TableName(s.campaign).c_str());
        ASSERT_NE(Game.campaign_text, nullptr);
        std::set<uint32_t> cvs;
        std::vector<std::vector<CvCondition>> lines(GOAL_LISTS);
        for (uint32_t list = 0; list < GOAL_LISTS; list++)
            for (int n = 1;; n++) {
                const char* v = Text(Game.campaign_text, Section(s.mission, "GOALS"),
                                     std::string(kGoalWords[list]) + " " + std::to_string(n));
                if (!v) break;
                lines[list].push_back(ConditionOf(v));
                if (lines[list].back().present) cvs.insert(lines[list].back().cv);
            }
        for (int n = 1; n <= 16; n++)
            if (const char* v = Text(Game.campaign_text, Section(s.mission, "BRIEF"), "LINE " + std::to_string(n)))
                if (ConditionOf(v).present) cvs.insert(ConditionOf(v).cv);
        ASSERT_LE(cvs.size(), 8u);
        std::vector<uint32_t> cv(cvs.begin(), cvs.end());
        for (uint32_t state = 0; state < (1u << cv.size()); state++) {
            std::string trace = "campaign variables";
            for (size_t k = 0; k < cv.size(); k++) {
                Game.campaign_work.cv[cv[k]] = (state >> k) & 1;
                trace += " " + std::to_string(cv[k]) + "=" + std::to_string((state >> k) & 1);
            }
            SCOPED_TRACE(trace);
            Goals = GoalRecord{};
            goal_LoadAll((uint32_t)s.mission - 1);
            EXPECT_GE(Goals.lists[GOAL_PRIMARY].active, 1u);
            for (const GoalList& list : Goals.lists)
                for (uint32_t i = 0; i < list.count; i++)
                    if (const char* text = goal_Text(&list.entries[i])) {
                        EXPECT_NE(text[0], 0);
                    }
        }
        Goals = GoalRecord{};
        for (uint32_t list = 0; list < GOAL_LISTS; list++)
            for (uint32_t index = 0; index < lines[list].size(); index++) {
                SCOPED_TRACE(std::string(kGoalWords[list]) + " " + std::to_string(index + 1));
                const CvCondition& want = lines[list][index];
                bool marked = false, gated = true;
                for (uint32_t t = 0; t < s.layout.trigger_count; t++) {
                    const uint8_t* r = s.trigger(t);
                    if (proto_U16(r, TRIGGER_ACTION) != 5 || proto_U16(r, TRIGGER_ARG3) != (list << 8 | index)) continue;
                    marked = true;
                    if (!want.present) continue;
                    bool tests = false;
                    EachCondition(r, [&](const uint8_t* c, const uint8_t*, uint8_t joins) {
                        tests |= c[TCOND_KIND] == 7 && proto_U16(c, TCOND_ID) == want.cv &&
                                 c[TCOND_KIND2] == (want.set ? 0 : 1) && joins == 1;
                    });
                    gated &= tests;
                }
                EXPECT_TRUE(marked) << "no trigger marks it";
                EXPECT_TRUE(gated) << "a trigger marks it without testing campaign variable " << want.cv;
            }
        // And no trigger marks a goal the text does not have.
        for (uint32_t t = 0; t < s.layout.trigger_count; t++) {
            const uint8_t* r = s.trigger(t);
            if (proto_U16(r, TRIGGER_ACTION) != 5) continue;
            uint32_t word = proto_U16(r, TRIGGER_ARG3);
            ASSERT_LT(word >> 8, GOAL_LISTS) << "trigger " << t;
            EXPECT_LT(word & 255, lines[word >> 8].size()) << "trigger " << t << " marks a goal that is not there";
        }
        mem_Free(Game.campaign_text);
        Game.campaign_text = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Region art

TEST_F(CampaignData, ArtConfigColoursEveryTimeOfRegionOne) {
    ASSERT_EQ(cfg_Open("ART.CFG"), 1);
    std::vector<std::string> keys;
    for (int r = 1; r <= 4; r++)
        for (const char* end : {"start", "end"})
            for (const char* c : {"red", "green", "blue"})
                keys.push_back("r" + std::to_string(r) + "_" + end + "_" + c);
    for (const char* what : {"haze", "smoke", "space"})
        for (const char* c : {"red", "green", "blue"}) keys.push_back(std::string(what) + "_" + c);
    ASSERT_EQ(keys.size(), 33u);
    for (int time = 1; time <= 5; time++) {
        std::string section = "REG1_TOD" + std::to_string(time);
        SCOPED_TRACE(section);
        std::vector<int32_t> v;
        for (const std::string& k : keys) {
            int32_t value = -1;
            EXPECT_EQ(cfg_GetValue(section.c_str(), k.c_str(), nullptr, 0, &value), 1) << k;
            EXPECT_GE(value, 0) << k;
            EXPECT_LE(value, 255) << k;
            v.push_back(value);
        }
        int32_t cool = -1;
        EXPECT_EQ(cfg_GetValue(section.c_str(), "cool_haze", nullptr, 0, &cool), 1);
        EXPECT_TRUE(cool == 0 || cool == 1);
        // Each of the eleven colours lies close to a colour of the time's
        // palette, so the level's nearest-colour search keeps its look.
        char pal[32];
        std::snprintf(pal, sizeof pal, "pal01%02d.pcx", time);
        uint8_t* pixels = pcx_LoadImage(pal);
        ASSERT_NE(pixels, nullptr) << pal;
        mem_Free(pixels);
        for (size_t c = 0; c + 2 < v.size(); c += 3) {
            int best = 256;
            for (int e = 1; e < 255; e++) {
                const uint8_t* p = LoadedImage.palette + 3 * e;
                best = std::min(best, std::max({std::abs(p[0] - v[c]), std::abs(p[1] - v[c + 1]), std::abs(p[2] - v[c + 2])}));
            }
            EXPECT_LE(best, 12) << keys[c].substr(0, keys[c].size() - 4);
        }
    }
    cfg_Close();
}

}  // namespace
