// The mission map: coordinates, scrolling and zoom, dragging waypoints with
// their limits, the pan, stepping, undo and writing the plan back.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/missionmap.h"
#include "frontend/pilot.h"
#include "sim/mission.h"
#include "sim/proto.h"
#include "frontend/catalog.h"
#include "sim/game.h"
#include "sim/mission_write.h"
#include "tests/frontend/menukit_fixture.h"

namespace {

// Serves for map pixels and for screen pixels alike; each use says which it means.
struct Point {
    int32_t x, y;
};

// A view over a 1024 x 1024 map, 16 x 16 icons, and a flight plan of the
// given map points.
class MapFixture : public testing::Test {
protected:
    void SetUp() override {
        MisMap = MissionMapState{};
        // -1 stands for none; a 0 would name the first item as dragged or selected.
        MisMap.dragged = MisMap.selected_object = MisMap.selected_waypoint = -1;
        // The icon size enters the expected results: a drag places the icon's centre, so the map
        // position ends up half an icon, 8 pixels, up and left of the pointer.
        MisMap.icon_w = MisMap.icon_h = 16;
        MisMap.editing = 1;
        mismap_ResetView(1024, 1024);
        Pilot = PilotRecord{};
    }
    void TearDown() override {
        Pilot = PilotRecord{};
        MisMap = MissionMapState{};
    }
    // Writes the points into the pilot's record as world coordinates and then takes the screen's
    // own way in. The build reads the record and the placing works out the screen rectangles, in
    // that order, and screen_Of depends on the second. It takes at most PILOT_WAYPOINTS points.
    static void plan(std::initializer_list<Point> points) {
        Pilot.waypoint_count = 0;
        for (const Point& p : points) {
            uint8_t* w = Pilot.waypoints[Pilot.waypoint_count++];
            proto_PutU32(w, WAYPOINT_X, mismap_WorldX(p.x));
            proto_PutU32(w, WAYPOINT_Z, mismap_WorldZ(p.y));
            proto_PutU16(w, WAYPOINT_COMMAND, 3);  // a field the map never touches
        }
        mismap_BuildWaypoints();
        mismap_PlaceItems();
    }
    // The screen point of a map point in the current view (the icon's centre).
    static Point screen_Of(int32_t i) {
        // The rectangle is the one from the last mismap_PlaceItems, so after a change of view or
        // position the items must be placed again first.
        const MapItem& m = MisMapWaypoints[i];
        return {(m.screen_rect[0] + m.screen_rect[2]) / 2, (m.screen_rect[1] + m.screen_rect[3]) / 2};
    }
    // Presses on waypoint i and drags to screen point to; then releases there.
    static void drag(int32_t i, Point to, bool release = true) {
        const Point from = screen_Of(i);
        mismap_Hover(from.x, from.y, 1);
        mismap_Drag(to.x, to.y, 1);
        mismap_PlaceItems();
        // Without the release the drag stays open, so that a test can carry it on with further
        // moves.
        if (release) {
            mismap_Drag(to.x, to.y, 0);
            mismap_OnMapRelease(to.x, to.y);
        }
    }
};

using MapCoordinates = MapFixture;
using MapView = MapFixture;
using MapEditing = MapFixture;

// The world's 32-bit range is spread over 1024 pixels, 2^22 units each. The map's y runs against
// z: 7 << 22 gives 1023 - 7 = 1016, and 0xC0000000 is pixel 768, giving 255. Going back loses the
// low 22 bits.
TEST_F(MapCoordinates, WorldToMapAndBackRoundsDownToWholePixels) {
    const struct {
        uint32_t x, z;
        int32_t mx, my;
    } cases[] = {
        {0, 0, 0, 1023},
        {(1u << 22) - 1, (1u << 22) - 1, 0, 1023},
        {5u << 22 | 12345, 7u << 22 | 999, 5, 1016},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1023, 0},
        {0x80000000u, 0xC0000000u, 512, 255},  // a negative z is a high unsigned word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(mismap_MapX(c.x), c.mx);
        EXPECT_EQ(mismap_MapY(c.z), c.my);
        EXPECT_EQ(mismap_WorldX(c.mx), c.x & ~((1u << 22) - 1));
        EXPECT_EQ(mismap_WorldZ(c.my), c.z & ~((1u << 22) - 1));
    }
}

TEST_F(MapView, ZoomInFourTimesThenOutFiveTimes) {
    // Each zoom keeps the centre: from 512 to 256 wide the scroll moves by 128, then by 64. The
    // step depends on the way taken, not on the zoom alone. It halves going in, but not below 1,
    // and doubles going out, so zoom 3 has step 1 on the way in and 2 on the way out. At either
    // limit nothing changes.
    const struct {
        bool in;
        int32_t zoom, w, h, step, sx, sy;
    } steps[] = {
        {true, 1, 256, 240, 4, 128, 120},  {true, 2, 128, 120, 2, 192, 180}, {true, 3, 64, 60, 1, 224, 210},
        {true, 4, 32, 30, 1, 240, 225},    {true, 4, 32, 30, 1, 240, 225},   // no deeper than 4
        {false, 3, 64, 60, 2, 224, 210},   {false, 2, 128, 120, 4, 192, 180},
        {false, 1, 256, 240, 8, 128, 120}, {false, 0, 512, 480, 16, 0, 0},
        {false, -1, 1024, 960, 32, 0, 0},  {false, -1, 1024, 960, 32, 0, 0},  // no further out than -1
    };
    for (const auto& s : steps) {
        if (s.in) mismap_ZoomIn();
        else mismap_ZoomOut();
        SCOPED_TRACE(s.zoom);
        EXPECT_EQ(MisMap.zoom, s.zoom);
        EXPECT_EQ(MisMap.view_w, s.w);
        EXPECT_EQ(MisMap.view_h, s.h);
        EXPECT_EQ(MisMap.step, s.step);
        EXPECT_EQ(MisMap.scroll_x, s.sx);
        EXPECT_EQ(MisMap.scroll_y, s.sy);
    }
}

TEST_F(MapView, ScrollingStopsAtTheMapsEdges) {
    // The limit is the map less the view: 1024 - 512 = 512 across and 1024 - 480 = 544 down.
    // Zoomed in once it is 1024 - 256 = 768 across, but 1024 - 240 - 1 = 783 down. One call moves
    // 8 pixels at zoom 0, so the large counts run well past the edge.
    const struct {
        int32_t zoom_ins;
        uint32_t directions;
        int32_t times, sx, sy;
    } cases[] = {
        {0, MISMAP_LEFT | MISMAP_UP, 3, 0, 0},
        {0, MISMAP_RIGHT, 1, 8, 0},
        {0, MISMAP_RIGHT | MISMAP_DOWN, 200, 512, 544},
        {1, MISMAP_RIGHT | MISMAP_DOWN, 400, 768, 783},  // zoomed in, the bottom keeps the zoom's rows
        {1, MISMAP_LEFT | MISMAP_UP, 400, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times);
        mismap_ResetView(1024, 1024);
        for (int32_t i = 0; i < c.zoom_ins; i++) mismap_ZoomIn();
        for (int32_t i = 0; i < c.times; i++) mismap_Scroll(c.directions);
        EXPECT_EQ(MisMap.scroll_x, c.sx);
        EXPECT_EQ(MisMap.scroll_y, c.sy);
    }
}

TEST_F(MapView, PanReachesItsTargetInTwentyFramesForAnyOffset) {
    const struct {
        Point target;
    } cases[] = {{{512 + 37, 512 + 53}}, {{512 + 19, 512 - 21}}, {{700, 600}}, {{512, 512}}, {{513, 511}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.x);
        mismap_ResetView(1024, 1024);
        mismap_CentreOn(512, 512);
        mismap_PanTo(c.target.x, c.target.y);
        for (int i = 0; i < MISMAP_PAN_FRAMES; i++) {
            // Checked before each step, so a pan that ends early fails as surely as one that runs
            // on.
            EXPECT_TRUE(MisMap.pan_on);
            mismap_PanStep();
        }
        EXPECT_FALSE(MisMap.pan_on);
        EXPECT_EQ(MisMap.pan_cx, c.target.x);
        EXPECT_EQ(MisMap.pan_cy, c.target.y);
        EXPECT_EQ(MisMap.scroll_x, c.target.x - 256);
        EXPECT_EQ(MisMap.scroll_y, c.target.y - 240);
    }
}

TEST_F(MapEditing, RingAndNeighbourDistanceFollowTheMapWidth) {
    // The distance is four times the whole quotient: 4 x 5 = 20 here, and 4 x 4 = 16 for a map 700
    // wide.
    EXPECT_EQ(mismap_MinDistance(), 20);  // 1024 div 175 is 5
    mismap_ResetView(700, 700);
    EXPECT_EQ(mismap_MinDistance(), 16);
}

TEST_F(MapEditing, DraggingAWaypointKeepsItsLimits) {
    // At zoom 0 without scrolling, screen and map pixels agree apart from the half icon, so (300,
    // 300) becomes (292, 292). Waypoint 0 dropped at (200, 108) would lie at (192, 100), 8 pixels
    // from waypoint 1 and under the limit of 20, so it goes back. At (300, 92) it is just as near
    // to waypoint 2, but only its direct neighbour counts.
    const struct {
        const char* what;
        int32_t waypoint;
        Point to;  // screen
        Point expected;
    } cases[] = {
        {"moved freely", 1, {300, 300}, {292, 292}},
        {"too close to the previous one", 1, {108, 108}, {200, 100}},
        {"too close to the next one", 1, {308, 108}, {200, 100}},
        {"waypoint 0 only heeds waypoint 1", 0, {308, 100}, {300, 92}},
        {"waypoint 0 refused beside waypoint 1", 0, {200, 108}, {100, 100}},
        {"out of the view it goes back", 1, {600, 200}, {200, 100}},
        {"the last two stay", 3, {300, 300}, {300, 300}},
        {"the last stays", 4, {400, 400}, {400, 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh plan, as a successful move would shift the neighbours for the
        // next one.
        plan({{100, 100}, {200, 100}, {300, 100}, {300, 300}, {400, 250}});
        drag(c.waypoint, c.to);
        EXPECT_EQ(MisMapWaypoints[c.waypoint].map_x, c.expected.x);
        EXPECT_EQ(MisMapWaypoints[c.waypoint].map_y, c.expected.y);
        EXPECT_EQ(MisMap.dragged, -1);
    }
}

TEST_F(MapEditing, ADragLeavingTheViewRestoresTheStartEvenAfterMoves) {
    plan({{100, 100}, {200, 100}, {300, 100}, {300, 300}});
    drag(1, {250, 250}, false);
    EXPECT_EQ(MisMapWaypoints[1].map_x, 242);
    // The view is 512 wide, so x 520 is outside. The drag ends there without a release, and the
    // waypoint returns to where the drag began, not to its last place at 242.
    mismap_Drag(520, 250, 1);  // past the view's right edge
    EXPECT_EQ(MisMapWaypoints[1].map_x, 200);
    EXPECT_EQ(MisMapWaypoints[1].map_y, 100);
    EXPECT_EQ(MisMap.dragged, -1);
}

TEST_F(MapEditing, NextAndPreviousWrapAround) {
    plan({{100, 100}, {200, 100}, {300, 100}});
    const struct {
        bool next;
        int32_t expected;
    } steps[] = {{true, 1}, {true, 2}, {true, 0}, {false, 2}, {false, 1}, {false, 0}, {false, 2}};
    MisMap.waypoint_cursor = 0;
    for (const auto& s : steps) {
        if (s.next) mismap_NextWaypoint();
        else mismap_PreviousWaypoint();
        EXPECT_EQ(MisMap.waypoint_cursor, s.expected);
        // Stepping selects the waypoint, drops any selected object and starts a pan towards it.
        EXPECT_EQ(MisMap.selected_waypoint, s.expected);
        EXPECT_EQ(MisMap.selected_object, -1);
        EXPECT_TRUE(MisMap.pan_on);
    }
}

TEST_F(MapEditing, LookingWithoutTouchingChangesNoWaypoint) {
    plan({{100, 100}, {200, 100}, {300, 100}});
    // Positions off the pixel grid, as a mission file may give them.
    proto_PutU32(Pilot.waypoints[0], WAYPOINT_X, (100u << 22) + 12345);
    proto_PutU32(Pilot.waypoints[2], WAYPOINT_Z, mismap_WorldZ(100) + 777);
    uint8_t before[PILOT_WAYPOINTS][PILOT_WAYPOINT_SIZE];
    std::memcpy(before, Pilot.waypoints, sizeof before);
    // The second visit starts from what the first one stored, so a small drift would show as well.
    for (int visit = 0; visit < 2; visit++) {
        mismap_BuildWaypoints();
        mismap_StoreWaypoints();
    }
    EXPECT_EQ(std::memcmp(before, Pilot.waypoints, sizeof before), 0);
}

TEST_F(MapEditing, AMovedWaypointIsWrittenBackAndTheRestOfItsRecordKept) {
    plan({{100, 100}, {200, 100}, {300, 100}, {300, 300}});
    drag(1, {250, 250});
    mismap_StoreWaypoints();
    EXPECT_EQ(proto_U32(Pilot.waypoints[1], WAYPOINT_X), 242u << 22);
    // 250 less the half icon is 242, and the map's y is turned round again for z.
    EXPECT_EQ(proto_U32(Pilot.waypoints[1], WAYPOINT_Z), (1023u - 242u) << 22);
    EXPECT_EQ(proto_U16(Pilot.waypoints[1], WAYPOINT_COMMAND), 3);
    EXPECT_EQ(proto_U32(Pilot.waypoints[0], WAYPOINT_X), 100u << 22);
}

TEST_F(MapEditing, UndoBringsBackTheMissionsPlanAfterSeveralVisits) {
    plan({{100, 100}, {200, 100}, {300, 100}, {300, 300}});
    uint8_t file_plan[PILOT_WAYPOINTS][PILOT_WAYPOINT_SIZE] = {};
    std::memcpy(file_plan, Pilot.waypoints, sizeof file_plan);
    // Fills the undo copy by hand, as no screen is entered here. It holds the plan from before the
    // first visit, and the visits that follow must not replace it.
    std::memcpy(MisMapUndo, file_plan, sizeof MisMapUndo);
    MisMap.undo_count = 4;
    for (int visit = 0; visit < 3; visit++) {
        mismap_BuildWaypoints();
        mismap_PlaceItems();
        drag(1, {250 + visit * 30, 250});
        mismap_StoreWaypoints();
    }
    EXPECT_NE(std::memcmp(file_plan, Pilot.waypoints, sizeof file_plan), 0);
    // Undo is called as within a fourth visit. It has to put back both the pilot's record and the
    // map's own waypoints, along with the home position taken from waypoint 0.
    mismap_BuildWaypoints();
    mismap_Undo();
    EXPECT_EQ(Pilot.waypoint_count, 4u);
    EXPECT_EQ(std::memcmp(file_plan, Pilot.waypoints, sizeof file_plan), 0);
    EXPECT_EQ(MisMapWaypoints[1].map_x, 200);
    EXPECT_EQ(MisMap.home_x, 100);
    EXPECT_EQ(MisMap.home_y, 100);
}

TEST_F(MapEditing, OversizedCountsAreHeldToTheFlightPlan) {
    plan({{100, 100}, {200, 100}});
    // Both counts index arrays of PILOT_WAYPOINTS entries, so each is cut to that size before use,
    // on building and on undoing.
    Pilot.waypoint_count = 4000;  // a damaged pilot file
    mismap_BuildWaypoints();
    EXPECT_EQ(MisMap.waypoint_count, PILOT_WAYPOINTS);
    MisMap.undo_count = 9999;
    mismap_Undo();
    EXPECT_EQ(Pilot.waypoint_count, PILOT_WAYPOINTS);
    EXPECT_EQ(MisMap.waypoint_count, PILOT_WAYPOINTS);
}

TEST_F(MapEditing, WithoutAMissionNothingIsPickedOrDragged) {
    plan({{100, 100}, {200, 100}, {300, 100}});
    MisMap.editing = 0;
    const Point p = screen_Of(0);
    // The press falls on the centre of waypoint 0, which would pick it up if editing were on.
    mismap_Hover(p.x, p.y, 1);
    EXPECT_EQ(MisMap.dragged, -1);
    EXPECT_EQ(MisMap.selected_waypoint, -1);
}

// The map's objects from the placements: the marker and its flags from
// bytes 66 and 67, the ring a missile site in the field adds (once, never
// twice over a ring the file gives), markers past the sheets shown as a
// target, and hidden placements left off.
TEST_F(MapEditing, ObjectsTakeTheirMarkersFromThePlacements) {
    // Bit 0 of the flags puts the marker on the map and bit 2 gives it a ring, so a missile site
    // with 1 ends up with 5. A placement without bit 0 still keeps its entry in the list, which
    // lets the results be compared by index.
    struct Case {
        uint8_t icon, flags, object_class, type, parked;
        uint32_t want_icon, want_flags;
    } cases[] = {
        {9, 0, PLACE_CLASS_BASE, 0, 0, 9, 0},            // not on the map
        {0, 1, PLACE_CLASS_AIRCRAFT, 2, 0, 0, 1},        // an aircraft
        {6, 1, PLACE_CLASS_GROUND, 2, 0, 6, 5},          // a missile site gets its ring
        {6, 5, PLACE_CLASS_GROUND, 2, 0, 6, 5},          // ...and keeps the file's own
        {6, 1, PLACE_CLASS_GROUND, 2, 1, 6, 1},          // a parked one has none
        {5, 5, PLACE_CLASS_GROUND, 4, 0, 5, 5},          // a gun with the file's ring
        {200, 1, PLACE_CLASS_STATIC_AI, 1, 0, 11, 1},    // past the sheets: a target
        {12, 1, PLACE_CLASS_STATIC_AI, 1, 0, 12, 1},     // the last icon of the sheets
    };
    MissionImage image;
    Mission_SetHeader(&image, 0, 0, 0, 1);
    image.shapes = {"a.pak"};
    for (const Case& c : cases) {
        MissionPlacementBytes p = Mission_Placement(PLACE_KIND_ENEMY, 1, c.object_class, c.type, 3, 100 << 16, -1,
                                                    200 << 16, 0);
        p[PLACE_MAP_ICON] = c.icon;
        p[PLACE_MAP_FLAGS] = c.flags;
        p[PLACE_PARKED] = c.parked;
        image.placements.push_back(p);
    }
    // A placement whose destroyed flag is set is not shown at all.
    MissionPlacementBytes gone = Mission_Placement(PLACE_KIND_ENEMY, 1, PLACE_CLASS_GROUND, 0, 3, 0, -1, 0, 0);
    // Its flag would put it on the map, so only the destroyed mark in slot 7 can keep it off the
    // list.
    gone[PLACE_MAP_FLAGS] = 1;
    proto_PutU32(gone.data(), PLACE_DESTROYED, 7);
    image.placements.push_back(gone);
    std::vector<uint8_t> bytes = Mission_Write(image);
    MissionFault fault;
    // Also fills in the layout that mismap_TakeMission needs to find the placements, so it has to
    // come first.
    ASSERT_EQ(Level_CheckMission(bytes.data(), (uint32_t)bytes.size(), &Mission.layout, &fault), 1) << fault.text;
    Mission.mission = bytes.data();
    const CampaignState saved = Game.campaign_work;
    Game.campaign_work = CampaignState{};
    Game.campaign_work.destroyed[7] = 1;
    mismap_TakeMission();
    Game.campaign_work = saved;
    // Mission points into the local bytes, so it is cleared before they go. This and the campaign
    // state are put back ahead of the checks, since a failed ASSERT leaves the test at once.
    Mission = MissionRecord{};
    ASSERT_EQ(MisMap.object_count, std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MisMapObjects[i].icon, cases[i].want_icon);
        EXPECT_EQ(MisMapObjects[i].flags, cases[i].want_flags);
        EXPECT_EQ(MisMapObjects[i].map_x, 1);  // 100 units: a map pixel is 64
        EXPECT_EQ(MisMapObjects[i].side, PLACE_KIND_ENEMY);
    }
}

// The screen over the first campaign mission, as the briefing opens it.
struct MapScreen : menukit_test::KitFixture {
    GameModeFlags saved_mode{};
    LevelSelectRecord saved_select{};
    void SetUp() override {
        KitFixture::SetUp();
        saved_mode = GameMode;
        saved_select = LevelSelect;
        GameMode = GameModeFlags{};
        GameMode.multiplayer = 1;
        Pilot = PilotRecord{};
        menu_LoadFonts();
        // The catalogue is emptied and built before a mission is selected in it; the waypoints
        // then come from that selection into the pilot's cleared record.
        qckmis_ResetCatalog();
        qckmis_BuildCatalog();
        MissionCatalog.selected_campaign = 1;
        MissionCatalog.selected_mission = 1;
        std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "C1M1.ORF");
        misbrief_BuildWaypoints();
    }
    void TearDown() override {
        qckmis_ResetCatalog();
        Pilot = PilotRecord{};
        // The saved globals go back before the kit's own clean-up, so later tests find the mode
        // and level they had.
        GameMode = saved_mode;
        LevelSelect = saved_select;
        KitFixture::TearDown();
    }
    // One round is an update followed by a draw on the map's module, called directly without the
    // module runner.
    static void run(int frames) {
        for (int i = 0; i < frames; i++) {
            MisMapModule.update();
            MisMapModule.draw();
        }
    }
};

TEST_F(MapScreen, ShowsTheMissionAndKeepsAnUntouchedPlan) {
    ASSERT_GE(Pilot.waypoint_count, 3u);
    uint8_t plan[PILOT_WAYPOINTS][PILOT_WAYPOINT_SIZE];
    // Taken before the screen is entered; the undo copy is compared with it now and the whole plan
    // again after leaving.
    std::memcpy(plan, Pilot.waypoints, sizeof plan);
    MisMapModule.enter();
    EXPECT_EQ(MisMap.editing, 1u);
    EXPECT_GT(MisMap.object_count, 0u);
    EXPECT_EQ(MisMap.waypoint_count, Pilot.waypoint_count);
    EXPECT_EQ(MisMap.undo_count, Pilot.waypoint_count);
    EXPECT_EQ(std::memcmp(MisMapUndo, plan, Pilot.waypoint_count * PILOT_WAYPOINT_SIZE), 0);
    EXPECT_EQ(MisMap.selected_waypoint, 0);
    EXPECT_EQ(MisMap.home_x, MisMapWaypoints[0].map_x);
    uint32_t shown = 0, fields = 0;
    for (uint32_t i = 0; i < MisMap.object_count; i++) {
        EXPECT_LT(MisMapObjects[i].icon, MISMAP_ICONS);
        EXPECT_NE(MisMapObjects[i].text[0], 0) << i;
        if (MisMapObjects[i].flags & MAPITEM_DRAWN) shown++;
        if ((MisMapObjects[i].flags & MAPITEM_DRAWN) && MisMapObjects[i].icon == 9 &&
            MisMapObjects[i].side == PLACE_KIND_FRIENDLY)
            fields++;
    }
    // The field and the mission's enemies are marked; the runway's pieces
    // and the buildings are not.
    EXPECT_EQ(fields, 1u);
    EXPECT_GE(shown, 3u);
    EXPECT_LT(shown, MisMap.object_count);
    EXPECT_STREQ(LevelSelect.orf_name, "C1M1.ORF");
    // Forty frames are twice the length of a pan, so one started on entering has come to rest
    // before the picture is compared.
    run(40);
    menu_redraw = 1;
    uint8_t* frame = display_Lock();
    ASSERT_NE(frame, nullptr);
    Viewport.frame = frame;
    mismap_DrawScreen();
    menukit_test::golden_Compare(frame, Palette.rgb, "missionmap_c1m1");
    display_Unlock();

    // A held arrow scrolls, keypad plus zooms in, Page Down steps to the
    // next waypoint; Esc goes back to the briefing.
    const int32_t scroll_x = MisMap.scroll_x;
    // The key state is set directly and kept for three frames, as a held key would be, then
    // released before the zoom is tried.
    Keyboard.ext_key_down[VK_RIGHT] = 1;
    run(3);
    Keyboard.ext_key_down[VK_RIGHT] = 0;
    run(2);
    EXPECT_GT(MisMap.scroll_x, scroll_x);
    key(107);
    run(2);
    EXPECT_EQ(MisMap.zoom, 1);
    EXPECT_EQ(MisMap.view_w, 256);
    key(VK_NEXT);
    run(2);
    EXPECT_EQ(MisMap.selected_waypoint, 1);
    // Only two of the twenty pan frames have passed, so the pan must still be running.
    EXPECT_TRUE(MisMap.pan_on);
    key(VK_ESCAPE);
    run(1);
    // Esc only names the next module. No runner is at work here, so the test calls leave itself,
    // and that is where an altered plan would be written back.
    EXPECT_EQ(ModuleRunner.next, &MisBriefModule);
    MisMapModule.leave();
    // Scrolling, zooming and stepping through the waypoints are only ways of looking, so every
    // byte of the plan must be as it was.
    EXPECT_EQ(std::memcmp(plan, Pilot.waypoints, sizeof plan), 0);
}

}  // namespace
