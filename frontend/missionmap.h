// The mission map: the region's map with the mission's visible objects and
// the player's flight plan, scrolled, zoomed and edited by dragging the
// waypoints; the plan goes back into the pilot's flight plan on leaving.
#pragma once

#include <cstdint>

#include "engine/system/module.h"
#include "frontend/pilot.h"
#include "sim/mission.h"

constexpr int32_t MISMAP_VIEW_W = 512;
constexpr int32_t MISMAP_VIEW_H = 480;
constexpr uint32_t MISMAP_ICONS = 13;
constexpr uint32_t MISMAP_WAYPOINT_ICON = 12;
constexpr uint32_t MISMAP_TEXT = 128;
constexpr int32_t MISMAP_PAN_FRAMES = 20;
constexpr uint32_t MISMAP_MAP_SHIFT = 22;  // world units per map pixel: 2^22

enum : uint32_t { MAPITEM_DRAWN = 1, MAPITEM_MOVABLE = 2, MAPITEM_RING = 4 };

struct MapItem {
    char text[MISMAP_TEXT];
    int32_t map_x, map_y;  // centre
    uint32_t type, object_class, side, name_index, icon, flags;
    int32_t map_rect[4];     // left, top, right, bottom
    int32_t screen_rect[4];  // left, top, right, bottom
    uint32_t moved;          // waypoints: dragged since the screen began
};

struct MissionMapState {
    uint8_t* map;  // the map picture; null when the region has none
    int32_t map_w, map_h;
    int32_t view_w, view_h;
    int32_t scroll_x, scroll_y;
    int32_t zoom;  // -1..4
    int32_t step;
    int32_t icon_w, icon_h;
    uint32_t object_count;
    uint32_t waypoint_count;
    uint32_t undo_count;
    int32_t selected_object, selected_waypoint, waypoint_cursor;
    int32_t home_x, home_y;
    const char* info;
    int32_t dragged;  // waypoint index, -1 none
    int32_t drag_before_x, drag_before_y;
    uint32_t over_movable;
    uint32_t editing;  // 0 when there is no mission to edit
    // The pan animation.
    uint32_t pan_on;
    int32_t pan_frames;
    int32_t pan_cx, pan_cy;
    int32_t pan_step_x, pan_step_y;
    int32_t pan_extra_x, pan_extra_y;  // frames that move one pixel more
    int32_t pan_sign_x, pan_sign_y;
    int32_t pan_target_x, pan_target_y;
    uint32_t view_redraw;
};

extern MissionMapState MisMap;
extern MapItem MisMapObjects[MISSION_MAX_PLACEMENTS];
extern MapItem MisMapWaypoints[PILOT_WAYPOINTS];
extern uint8_t MisMapUndo[PILOT_WAYPOINTS][PILOT_WAYPOINT_SIZE];

// World to map and back; world coordinates are taken as unsigned words.
int32_t mismap_MapX(uint32_t world_x);
int32_t mismap_MapY(uint32_t world_z);
uint32_t mismap_WorldX(int32_t map_x);
uint32_t mismap_WorldZ(int32_t map_y);

// A view over a map of w x h pixels at zoom 0, scrolled to the corner.
void mismap_ResetView(int32_t w, int32_t h);
enum : uint32_t { MISMAP_UP = 1, MISMAP_RIGHT = 2, MISMAP_DOWN = 4, MISMAP_LEFT = 8 };
void mismap_Scroll(uint32_t directions);
void mismap_CentreOn(int32_t x, int32_t y);
void mismap_PanTo(int32_t x, int32_t y);
void mismap_PanStep();
void mismap_ZoomIn();
void mismap_ZoomOut();
// The smallest distance a waypoint keeps from its neighbours, in map pixels.
int32_t mismap_MinDistance();
// 1 when waypoint i may stand at (x, y) beside its neighbours.
int mismap_CheckNeighbours(int32_t i, int32_t x, int32_t y);

// The waypoint items from Pilot.waypoints; the undo copy and the objects
// from the loaded mission (see mismap_TakeMission).
void mismap_BuildWaypoints();
// Objects and the undo copy from the mission now loaded (Mission).
void mismap_TakeMission();
void mismap_PlaceItems();
// Picking and dragging with the pointer at (x, y) and the left button.
void mismap_Hover(int32_t x, int32_t y, uint32_t left_down);
void mismap_Drag(int32_t x, int32_t y, uint32_t left_down);
void mismap_OnMapRelease(int32_t x, int32_t y);
void mismap_NextWaypoint();
void mismap_PreviousWaypoint();
void mismap_Undo();
void mismap_StoreWaypoints();
// The description of waypoint i (empty when there is none).
const char* mismap_WaypointText(int32_t i);

extern const ModuleRecord MisMapModule;
void mismap_DrawScreen();
