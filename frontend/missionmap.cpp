// The mission map screen: the region's map in a 512 x 480 view beside a
// panel of buttons; the mission's visible objects with their range rings
// and the player's flight plan over it. Waypoints but the last two can be
// dragged; undo brings back the mission's own plan. Only the waypoints the
// player moved are written back, so looking at the map changes nothing.
#include "frontend/missionmap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/circle.h"
#include "engine/draw/line.h"
#include "engine/files/file.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/input/mouse.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/catalog.h"
#include "frontend/mainmenu.h"
#include "frontend/menukit.h"
#include "frontend/options.h"
#include "render/pages.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/proto.h"

// Runs the map screen on three kinds of coordinates: world positions from mission and pilot data,
// map pixels from 0 to 1023, and screen pixels that depend on scroll and zoom. On entry the
// mission's placements and the pilot's waypoints become MapItem records in map pixels. An update
// handles keys and pointer, pans or drags, places the items on the screen and then looks for the
// one under the pointer. Whatever changes scroll, zoom, selection or an item must set view_redraw,
// or the view keeps its old picture. Dragged positions reach Pilot when the screen closes.
MissionMapState MisMap;
MapItem MisMapObjects[MISSION_MAX_PLACEMENTS];
MapItem MisMapWaypoints[PILOT_WAYPOINTS];
// Whole waypoint records as the mission file gives them, not the pilot's plan at entry, so undo
// also drops changes made on an earlier visit.
uint8_t MisMapUndo[PILOT_WAYPOINTS][PILOT_WAYPOINT_SIZE];

namespace {

// MisMap.info points into these buffers between frames, so they are static and not local to the
// code that fills them.
char g_waypoint_text[PILOT_WAYPOINTS][MISMAP_TEXT];
// The second text table, with the names of objects and the wording of waypoint commands. When it
// is null those texts come out empty.
StringTable* g_game_table = nullptr;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    // The upper limit can fall below the lower one when the view is larger than the map. A map
    // 1000 wide under a view of 1024 gives -24, and the result is then lo, not a negative scroll.
    if (hi < lo) hi = lo;
    return v < lo ? lo : v > hi ? hi : v;
}

int32_t map_Extent(int32_t extent) { return extent > 0 ? extent : 1024; }

// Must follow every change of map_x or map_y, since mismap_PlaceItems works from this rectangle.
// With 16-pixel icons a point at 100 gives 92 to 108.
void item_SetRect(MapItem* m) {
    m->map_rect[0] = m->map_x - MisMap.icon_w / 2;
    m->map_rect[1] = m->map_y - MisMap.icon_h / 2;
    m->map_rect[2] = m->map_x + MisMap.icon_w / 2;
    m->map_rect[3] = m->map_y + MisMap.icon_h / 2;
}

// Tests the item's map point, not its icon, so an item whose point has scrolled out cannot be
// picked by a part that still shows.
bool in_View(const MapItem& m) {
    return m.map_x >= MisMap.scroll_x && m.map_x < MisMap.scroll_x + MisMap.view_w && m.map_y >= MisMap.scroll_y &&
           m.map_y < MisMap.scroll_y + MisMap.view_h;
}

// The right and bottom edges are outside, so rectangles that touch do not share a pixel.
bool holds(const int32_t* r, int32_t x, int32_t y) { return x >= r[0] && x < r[2] && y >= r[1] && y < r[3]; }

void select_Waypoint(int32_t i) {
    MisMap.selected_waypoint = i;
    MisMap.selected_object = -1;
    // The cursor follows the selection, so next and previous go on from a waypoint picked with the
    // mouse.
    MisMap.waypoint_cursor = i;
    MisMap.info = mismap_WaypointText(i);
    MisMap.view_redraw = 1;
}

}  // namespace

int32_t mismap_MapX(uint32_t world_x) { return (int32_t)(world_x >> MISMAP_MAP_SHIFT); }
// World z grows to the north while map rows grow downwards, hence the subtraction: the lowest z
// lands on row 1023.
int32_t mismap_MapY(uint32_t world_z) { return 1023 - (int32_t)(world_z >> MISMAP_MAP_SHIFT); }
// Clamped before the shift, so the value stays within the map's 1024 columns. The low bits dropped
// by mismap_MapX do not come back, and a round trip gives the start of the map pixel.
uint32_t mismap_WorldX(int32_t map_x) { return (uint32_t)clamp(map_x, 0, 1023) << MISMAP_MAP_SHIFT; }
uint32_t mismap_WorldZ(int32_t map_y) { return (uint32_t)(1023 - clamp(map_y, 0, 1023)) << MISMAP_MAP_SHIFT; }

void mismap_ResetView(int32_t w, int32_t h) {
    MisMap.map_w = map_Extent(w);
    MisMap.map_h = map_Extent(h);
    MisMap.view_w = MISMAP_VIEW_W;
    MisMap.view_h = MISMAP_VIEW_H;
    MisMap.scroll_x = MisMap.scroll_y = 0;
    // Zoom 0 shows one map pixel per screen pixel. Each step up doubles the scale, and -1 halves
    // it.
    MisMap.zoom = 0;
    MisMap.step = 8;
    MisMap.pan_on = 0;
    MisMap.view_redraw = 1;
}

// The direction bits can be combined, and a corner scrolls both ways in one call. Up and left
// clamp against the present scroll: from 5 with a step of 8 the result is 0.
void mismap_Scroll(uint32_t d) {
    if (d & MISMAP_UP) MisMap.scroll_y = clamp(MisMap.scroll_y - MisMap.step, 0, MisMap.scroll_y);
    if (d & MISMAP_RIGHT)
        MisMap.scroll_x = clamp(MisMap.scroll_x + MisMap.step, 0, MisMap.map_w - MisMap.view_w);
    // When zoomed in, the lower limit gives up as many rows as the zoom level: a 1024-row map with
    // a 240-row view stops at 783 for zoom 1.
    if (d & MISMAP_DOWN)
        MisMap.scroll_y = clamp(MisMap.scroll_y + MisMap.step, 0,
                                MisMap.map_h - MisMap.view_h - (MisMap.zoom >= 1 ? MisMap.zoom : 0));
    if (d & MISMAP_LEFT) MisMap.scroll_x = clamp(MisMap.scroll_x - MisMap.step, 0, MisMap.scroll_x);
    MisMap.view_redraw = 1;
}

void mismap_CentreOn(int32_t x, int32_t y) {
    MisMap.scroll_x = clamp(x - MisMap.view_w / 2, 0, MisMap.map_w - MisMap.view_w);
    MisMap.scroll_y = clamp(y - MisMap.view_h / 2, 0, MisMap.map_h - MisMap.view_h);
    MisMap.view_redraw = 1;
}

// Divides the way from the present view centre into MISMAP_PAN_FRAMES whole steps and gives the
// remainder to the first frames, one pixel each. If there were 10 frames, -37 would become seven
// steps of -4 and three of -3, which ends exactly on the target.
void mismap_PanTo(int32_t x, int32_t y) {
    const int32_t cx = MisMap.scroll_x + MisMap.view_w / 2, cy = MisMap.scroll_y + MisMap.view_h / 2;
    const int32_t dx = x - cx, dy = y - cy;
    MisMap.pan_cx = cx, MisMap.pan_cy = cy;
    MisMap.pan_target_x = x, MisMap.pan_target_y = y;
    MisMap.pan_step_x = dx / MISMAP_PAN_FRAMES, MisMap.pan_step_y = dy / MISMAP_PAN_FRAMES;
    MisMap.pan_extra_x = std::abs(dx) % MISMAP_PAN_FRAMES, MisMap.pan_extra_y = std::abs(dy) % MISMAP_PAN_FRAMES;
    MisMap.pan_sign_x = dx < 0 ? -1 : 1, MisMap.pan_sign_y = dy < 0 ? -1 : 1;
    MisMap.pan_frames = 0;
    MisMap.pan_on = 1;
}

void mismap_PanStep() {
    // A pan started before or during a transition waits for it to finish and loses no frames.
    if (!MisMap.pan_on || MenuTransition.active) return;
    const int32_t f = MisMap.pan_frames++;
    // The pan keeps its own centre. mismap_CentreOn clamps the scroll at the map's edge, and
    // reading the centre back from there would lose part of the way.
    MisMap.pan_cx += MisMap.pan_step_x + (f < MisMap.pan_extra_x ? MisMap.pan_sign_x : 0);
    MisMap.pan_cy += MisMap.pan_step_y + (f < MisMap.pan_extra_y ? MisMap.pan_sign_y : 0);
    mismap_CentreOn(MisMap.pan_cx, MisMap.pan_cy);
    if (MisMap.pan_frames >= MISMAP_PAN_FRAMES) MisMap.pan_on = 0;
}

void mismap_ZoomIn() {
    if (MisMap.zoom >= 4) return;
    MisMap.zoom++;
    // A quarter of the old width keeps the centre: scroll 0 with 512 columns becomes 128 with 256,
    // both centred on 256. This has to happen before the view is halved.
    MisMap.scroll_x += MisMap.view_w / 4;
    MisMap.scroll_y += MisMap.view_h / 4;
    MisMap.view_w /= 2;
    MisMap.view_h /= 2;
    // Never below 1, since a step of 0 would stop scrolling at the closest zoom.
    MisMap.step = MisMap.step / 2 > 0 ? MisMap.step / 2 : 1;
    MisMap.scroll_x = clamp(MisMap.scroll_x, 0, MisMap.map_w - MisMap.view_w);
    MisMap.scroll_y = clamp(MisMap.scroll_y, 0, MisMap.map_h - MisMap.view_h);
    MisMap.view_redraw = 1;
}

void mismap_ZoomOut() {
    if (MisMap.zoom <= -1) return;
    MisMap.zoom--;
    // Half of the old size keeps the centre when the view doubles: scroll 300 with 512 columns
    // becomes 44 with 1024, both centred on 556. The clamp below may then shift it at the map's
    // edge.
    MisMap.scroll_x -= MisMap.view_w / 2;
    MisMap.scroll_y -= MisMap.view_h / 2;
    MisMap.view_w *= 2;
    MisMap.view_h *= 2;
    MisMap.step *= 2;
    MisMap.scroll_x = clamp(MisMap.scroll_x, 0, MisMap.map_w - MisMap.view_w);
    MisMap.scroll_y =
        clamp(MisMap.scroll_y, 0, MisMap.map_h - MisMap.view_h - (MisMap.zoom >= 1 ? MisMap.zoom : 0));
    MisMap.view_redraw = 1;
}

// In map pixels, scaled to the map's width by whole division: 1024 / 175 is 5, so waypoints keep
// 20 apart.
int32_t mismap_MinDistance() { return 4 * (MisMap.map_w / 175); }

// Tells whether waypoint i may stand at x, y without coming too close to the one before or after
// it. The last waypoint is refused outright because it has no successor; the first is measured
// against the second alone.
int mismap_CheckNeighbours(int32_t i, int32_t x, int32_t y) {
    if (i < 0 || i + 1 >= (int32_t)MisMap.waypoint_count) return 0;
    const int32_t least = mismap_MinDistance();
    for (int32_t n : {i - 1, i + 1}) {
        if (n < 0) continue;
        const double dx = x - MisMapWaypoints[n].map_x, dy = y - MisMapWaypoints[n].map_y;
        // The distance is cut to a whole number first, so 19.9 counts as 19 and is refused when
        // the least is 20.
        if ((int32_t)std::sqrt(dx * dx + dy * dy) < least) return 0;
    }
    return 1;
}

const char* mismap_WaypointText(int32_t i) {
    if (i < 0 || i >= (int32_t)MisMap.waypoint_count) return nullptr;
    // An empty text becomes null, which mismap_DrawView takes as no popup at all.
    return g_waypoint_text[i][0] ? g_waypoint_text[i] : nullptr;
}

// Rebuilds all waypoint items from the pilot's plan. Clearing each record also clears its moved
// mark, so positions taken straight from the plan are not written back.
void mismap_BuildWaypoints() {
    const uint32_t count = Pilot.waypoint_count < PILOT_WAYPOINTS ? Pilot.waypoint_count : PILOT_WAYPOINTS;
    MisMap.waypoint_count = count;
    StringTable* menu = Game.text_table;
    // The game's table stands in for the menu's while the commands are described, and the menu's
    // is put back after the loop. A return added in between would leave the screen with the wrong
    // texts.
    if (g_game_table) Game.text_table = g_game_table;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* w = Pilot.waypoints[i];
        MapItem& m = MisMapWaypoints[i];
        m = MapItem{};
        m.map_x = mismap_MapX(proto_U32(w, WAYPOINT_X));
        m.map_y = mismap_MapY(proto_U32(w, WAYPOINT_Z));
        m.icon = MISMAP_WAYPOINT_ICON;
        // Of five waypoints the first three can be moved, of two none. Adding to i instead of
        // subtracting from the unsigned count keeps a count below 2 from wrapping round.
        m.flags = i + 2 < count ? (uint32_t)MAPITEM_MOVABLE : 0u;
        item_SetRect(&m);
        const char* d = g_game_table ? Hud_DescribeAiCommand(w) : nullptr;
        std::snprintf(g_waypoint_text[i], sizeof g_waypoint_text[i], "%s", d ? d : "");
    }
    Game.text_table = menu;
    MisMap.view_redraw = 1;
}

// Copies what the screen needs out of the loaded mission, which mismap_Enter frees directly
// afterwards. No pointer into the mission may be kept here.
void mismap_TakeMission() {
    MisMap.object_count = 0;
    MisMap.undo_count = 0;
    std::memset(MisMapUndo, 0, sizeof MisMapUndo);
    if (!Mission.mission) return;
    bool flight_found = false;
    for (uint32_t i = 0; i < Mission.layout.placement_count && MisMap.object_count < MISSION_MAX_PLACEMENTS; i++) {
        const uint8_t* p = Level_Placement(i);
        if (!p) break;
        // The first start placement supplies the undo plan. This comes before the hidden test, so
        // a hidden start still gives its waypoints.
        if (!flight_found && p[PLACE_KIND] == PLACE_KIND_START) {
            flight_found = true;
            uint32_t count = 0;
            const uint8_t* list = Level_WaypointList(p[PLACE_WAYPOINTS], &count);
            if (!list) count = 0;
            // The copy never holds more than the list nor the flight plan.
            if (count > Pilot.waypoint_count) count = Pilot.waypoint_count;
            if (count > PILOT_WAYPOINTS) count = PILOT_WAYPOINTS;
            if (count) std::memcpy(MisMapUndo, list, (size_t)count * PILOT_WAYPOINT_SIZE);
            MisMap.undo_count = count;
        }
        if (Level_IsPlacementHiddenC(p)) continue;
        MapItem& m = MisMapObjects[MisMap.object_count++];
        m = MapItem{};
        m.map_x = mismap_MapX(proto_U32(p, PLACE_X));
        m.map_y = mismap_MapY(proto_U32(p, PLACE_Z));
        m.type = p[PLACE_TYPE];
        // The byte is widened with its sign, so 0xFF becomes 0xFFFFFFFF and matches none of the
        // small class numbers below.
        m.object_class = (uint32_t)(int32_t)(int8_t)p[PLACE_CLASS];
        m.side = (uint32_t)(int32_t)(int8_t)p[PLACE_KIND];
        m.name_index = p[PLACE_GROUP];
        // A marker the sheets do not have is shown as a target.
        m.icon = p[PLACE_MAP_ICON] < MISMAP_ICONS ? (uint32_t)p[PLACE_MAP_ICON] : 11u;
        m.flags = p[PLACE_MAP_FLAGS];
        // A missile site in the field always shows its reach; a ring the
        // file gives already is not given twice (adding would lose it).
        if (p[PLACE_PARKED] == 0 && m.object_class == 1 && m.type == 2) m.flags |= MAPITEM_RING;
        item_SetRect(&m);
        // 394 is the text for classes and types without a case of their own; class 1 with type 5
        // ends there too.
        uint32_t kind_text = 394;
        switch (m.object_class) {
            case 0: kind_text = 395; break;
            case 1:
                switch (m.type) {
                    case 0: kind_text = 398; break;
                    case 1: kind_text = 399; break;
                    case 2: kind_text = 400; break;
                    case 3: kind_text = 401; break;
                    case 4: kind_text = 405; break;
                    case 6: kind_text = 404; break;
                    default: kind_text = 394; break;
                }
                break;
            case 2: kind_text = 396; break;
            case 3: kind_text = 397; break;
            default: break;
        }
        // Turns a missing table, entry or text into an empty string, so the formatting below never
        // receives null.
        auto text_of = [](StringTable* t, uint32_t n) -> const char* {
            const StringTableEntry* e = t ? StrTab_GetEntry(t, (int32_t)n) : nullptr;
            return e && e->text ? e->text : "";
        };
        if (m.icon == 3) {
            std::snprintf(m.text, sizeof m.text, "%s", text_of(Game.text_table, 406));
        } else {
            // The name's text number is the group plus 90 for classes 1 to 3 and plus 27
            // otherwise. Group 4 in class 2 takes text 94 from the game's table, followed by text
            // 396 from the menu's.
            const uint32_t name = m.name_index + (m.object_class >= 1 && m.object_class <= 3 ? 90 : 27);
            const char* a = text_of(g_game_table, name);
            const char* b = text_of(Game.text_table, kind_text);
            std::snprintf(m.text, sizeof m.text, "%s%s%s", a, a[0] && b[0] ? " " : "", b);
        }
    }
}

// Works out where each item stands on the screen from its map rectangle, the scroll and the zoom.
// It must run after any change to these and before drawing or hit tests, since both read
// screen_rect.
void mismap_PlaceItems() {
    const int32_t z = MisMap.zoom;
    auto place = [z](MapItem& m) {
        int32_t l, t;
        if (z < 0) {
            l = (m.map_rect[0] - MisMap.scroll_x) / 2;
            t = (m.map_rect[1] - MisMap.scroll_y) / 2;
        } else {
            l = (m.map_rect[0] - MisMap.scroll_x) << z;
            t = (m.map_rect[1] - MisMap.scroll_y) << z;
            // Adding half an enlarged icon takes back the half that item_SetRect took off. With
            // 16-pixel icons, point 100, scroll 60 and zoom 1, (92 - 60) * 2 + 16 gives 80, which
            // is (100 - 60) * 2.
            if (z > 0) l += MisMap.icon_w << (z - 1), t += MisMap.icon_h << (z - 1);
            else l += MisMap.icon_w / 2, t += MisMap.icon_h / 2;
        }
        m.screen_rect[0] = l, m.screen_rect[1] = t;
        // Icons keep their size in screen pixels at every zoom; just their places spread out.
        m.screen_rect[2] = l + MisMap.icon_w, m.screen_rect[3] = t + MisMap.icon_h;
    };
    for (uint32_t i = 0; i < MisMap.object_count; i++) place(MisMapObjects[i]);
    for (uint32_t i = 0; i < MisMap.waypoint_count; i++) place(MisMapWaypoints[i]);
}

// Finds the item under the pointer and may start a drag. Nothing happens during a pan or a drag,
// so the selection holds still, or when no mission was loaded. Waypoints are tested after objects
// and therefore win where both overlap.
void mismap_Hover(int32_t x, int32_t y, uint32_t left_down) {
    if (MisMap.pan_on || MisMap.dragged >= 0 || !MisMap.editing) return;
    // mismap_CheckPointer reads this in the next update to choose the pointer's shape.
    MisMap.over_movable = 0;
    for (uint32_t i = 0; i < MisMap.object_count; i++) {
        const MapItem& m = MisMapObjects[i];
        if (!(m.flags & MAPITEM_DRAWN) || !in_View(m) || !holds(m.screen_rect, x, y)) continue;
        if (MisMap.selected_object != (int32_t)i) MisMap.view_redraw = 1;
        MisMap.info = m.text[0] ? m.text : nullptr;
        MisMap.selected_object = (int32_t)i;
        MisMap.selected_waypoint = -1;
    }
    for (uint32_t i = 0; i < MisMap.waypoint_count; i++) {
        MapItem& m = MisMapWaypoints[i];
        if (!in_View(m) || !holds(m.screen_rect, x, y)) continue;
        if (MisMap.selected_waypoint != (int32_t)i) MisMap.view_redraw = 1;
        select_Waypoint((int32_t)i);
        if (!(m.flags & MAPITEM_MOVABLE)) continue;
        MisMap.over_movable = 1;
        // The test on dragged lets the first of two overlapping waypoints keep the drag. Its
        // position is saved so that drag_Restore can put it back.
        if (MisMap.dragged < 0 && left_down) {
            MisMap.dragged = (int32_t)i;
            MisMap.drag_before_x = m.map_x;
            MisMap.drag_before_y = m.map_y;
            ui_PlaySound(UI_SOUND_CLICK);
        }
    }
}

namespace {
void drag_Restore() {
    if (MisMap.dragged < 0 || MisMap.dragged >= (int32_t)MisMap.waypoint_count) return;
    MapItem& m = MisMapWaypoints[MisMap.dragged];
    m.map_x = MisMap.drag_before_x;
    m.map_y = MisMap.drag_before_y;
    item_SetRect(&m);
    MisMap.view_redraw = 1;
}
}  // namespace

// Moves the dragged waypoint with the pointer until the button is released. Leaving the view
// cancels the move, and this is tested before the button, so a release outside also puts the
// waypoint back.
void mismap_Drag(int32_t x, int32_t y, uint32_t left_down) {
    if (MisMap.dragged < 0) return;
    if (MisMap.dragged >= (int32_t)MisMap.waypoint_count) {
        MisMap.dragged = -1;
        return;
    }
    if (x < 0 || y < 0 || x >= MISMAP_VIEW_W || y >= MISMAP_VIEW_H) {
        drag_Restore();
        MisMap.dragged = -1;
        return;
    }
    if (!left_down) {
        MisMap.dragged = -1;
        return;
    }
    const int32_t z = MisMap.zoom;
    int32_t mx, my;
    if (z < 0) {
        mx = x * 2 + MisMap.scroll_x - MisMap.icon_w;
        my = y * 2 + MisMap.scroll_y - MisMap.icon_h;
    } else {
        // The reverse of mismap_PlaceItems, less half an icon, so that the icon's centre lies
        // under the pointer. With zoom 1, scroll 60 and 16-pixel icons, x 200 gives 100 + 60 - 4 =
        // 156, which is placed at 192 to 208.
        mx = (x >> z) + MisMap.scroll_x - (MisMap.icon_w >> (z + 1));
        my = (y >> z) + MisMap.scroll_y - (MisMap.icon_h >> (z + 1));
    }
    mx = clamp(mx, 0, MisMap.map_w - MisMap.icon_w / 2);
    my = clamp(my, 0, MisMap.map_h - MisMap.icon_h / 2);
    MapItem& m = MisMapWaypoints[MisMap.dragged];
    // A place too near a neighbour is skipped but the drag goes on, so the waypoint waits at its
    // last good place until the pointer reaches another.
    if (!mismap_CheckNeighbours(MisMap.dragged, mx, my)) return;
    // A click that does not shift the waypoint leaves it unmarked, and its exact world position
    // survives.
    if (m.map_x != mx || m.map_y != my) m.moved = 1;
    m.map_x = mx;
    m.map_y = my;
    item_SetRect(&m);
    MisMap.view_redraw = 1;
}

// Handles the release that reaches the view's hot spot. Inside the view the waypoint stays where
// the drag left it.
void mismap_OnMapRelease(int32_t x, int32_t y) {
    const bool inside = x >= 0 && y >= 0 && x < MISMAP_VIEW_W && y < MISMAP_VIEW_H;
    if (MisMap.dragged >= 0 && !inside) drag_Restore();
    MisMap.dragged = -1;
    MisMap.view_redraw = 1;
}

void mismap_NextWaypoint() {
    if (MisMap.waypoint_count == 0) return;
    int32_t i = MisMap.waypoint_cursor + 1;
    // Steps round from the last waypoint to the first: with five, 4 goes to 0.
    if (i < 0 || i >= (int32_t)MisMap.waypoint_count) i = 0;
    select_Waypoint(i);
    mismap_PanTo(MisMapWaypoints[i].map_x, MisMapWaypoints[i].map_y);
}

void mismap_PreviousWaypoint() {
    if (MisMap.waypoint_count == 0) return;
    int32_t i = MisMap.waypoint_cursor - 1;
    // Steps round the other way, from the first waypoint to the last.
    if (i < 0 || i >= (int32_t)MisMap.waypoint_count) i = (int32_t)MisMap.waypoint_count - 1;
    select_Waypoint(i);
    mismap_PanTo(MisMapWaypoints[i].map_x, MisMapWaypoints[i].map_y);
}

namespace {
// Fixes the place the home button returns to. It is set on entry and on undo, so dragging the
// first waypoint later does not move it. Without waypoints home is the top left part of the map.
void centre_Home() {
    if (MisMap.waypoint_count) {
        MisMap.home_x = MisMapWaypoints[0].map_x;
        MisMap.home_y = MisMapWaypoints[0].map_y;
    } else {
        MisMap.home_x = MisMap.view_w / 2;
        MisMap.home_y = MisMap.view_h / 2;
    }
    mismap_CentreOn(MisMap.home_x, MisMap.home_y);
}
}  // namespace

void mismap_Undo() {
    // Editing is set only after the mission was read. Without that the undo copy is empty, and
    // going on would wipe the pilot's plan.
    if (!MisMap.editing) return;
    MisMap.dragged = -1;
    std::memset(Pilot.waypoints, 0, sizeof Pilot.waypoints);
    const uint32_t count = MisMap.undo_count < PILOT_WAYPOINTS ? MisMap.undo_count : PILOT_WAYPOINTS;
    // Goes into the pilot's plan at once, unlike a drag, which waits in the map items until the
    // screen closes.
    std::memcpy(Pilot.waypoints, MisMapUndo, (size_t)count * PILOT_WAYPOINT_SIZE);
    Pilot.waypoint_count = count;
    mismap_BuildWaypoints();
    centre_Home();
    if (count) select_Waypoint(0);
}

// Writes x and z alone and leaves the rest of each record as it was. Map pixels are coarser than
// world units, so writing an unmoved waypoint would shift it to the start of its pixel.
void mismap_StoreWaypoints() {
    for (uint32_t i = 0; i < MisMap.waypoint_count && i < PILOT_WAYPOINTS; i++) {
        const MapItem& m = MisMapWaypoints[i];
        if (!m.moved) continue;
        proto_PutU32(Pilot.waypoints[i], WAYPOINT_X, mismap_WorldX(m.map_x));
        proto_PutU32(Pilot.waypoints[i], WAYPOINT_Z, mismap_WorldZ(m.map_y));
    }
}

// ------------------------------------------------------------ the screen

namespace {

struct MapArt {
    uint8_t* sheets[4];  // red, blue, red lit, blue lit
    int32_t sheet_w, sheet_h;
    uint8_t* panel;
    int32_t panel_w, panel_h;
    // Entries 0 to 7 belong to the edge zones in kEdges, 8 shows over a movable waypoint and 9
    // elsewhere in the view.
    struct {
        uint8_t* pixels;
        int32_t w, h, hot_x, hot_y;
    } cursors[10];
    int32_t cursor_shown;  // -1 the normal pointer
    // Set by mismap_CheckPointer and used by mismap_Update in the same pass; 0 means no edge
    // scrolling.
    uint32_t edge_directions;
} g_art;

void on_Back(HotSpot*, uint32_t);
void on_Fly(HotSpot*, uint32_t) { misbrief_Fly(); }
// The button kit hands its own argument to a routine: one per direction.
template <uint32_t Directions>
void on_Scroll(HotSpot*, uint32_t) {
    mismap_Scroll(Directions);
}
void on_Previous(HotSpot*, uint32_t) { mismap_PreviousWaypoint(); }
void on_Next(HotSpot*, uint32_t) { mismap_NextWaypoint(); }
void on_Undo(HotSpot*, uint32_t) { mismap_Undo(); }
void on_ZoomIn(HotSpot*, uint32_t) { mismap_ZoomIn(); }
void on_ZoomOut(HotSpot*, uint32_t) { mismap_ZoomOut(); }
void on_Home(HotSpot*, uint32_t) { mismap_CentreOn(MisMap.home_x, MisMap.home_y); }

// Back and fly stand in the panel (their own texts 409 and 410: the shared
// places lie over the map), and home is the dot amid the four arrows.
MenuButton MapButtons[] = {
    {409, on_Back, 0, nullptr, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {410, on_Fly, 0, nullptr, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {383, on_Scroll<MISMAP_UP>, MISMAP_UP, nullptr, 11, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {384, on_Scroll<MISMAP_RIGHT>, MISMAP_RIGHT, nullptr, 12, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {385, on_Scroll<MISMAP_DOWN>, MISMAP_DOWN, nullptr, 13, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {386, on_Scroll<MISMAP_LEFT>, MISMAP_LEFT, nullptr, 10, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {387, on_Previous, 0, nullptr, 14, 0, 0, 5, 0, 0, 0, 0, 0, 0},
    {389, on_Next, 0, nullptr, 15, 0, 0, 5, 0, 0, 0, 0, 0, 0},
    {388, on_Undo, 0, nullptr, 16, 0, 0, 4, 0, 0, 0, 0, 0, 0},
    {390, on_ZoomIn, 0, nullptr, 18, 0, 0, 5, 0, 0, 0, 0, 0, 0},
    {391, on_ZoomOut, 0, nullptr, 17, 0, 0, 5, 0, 0, 0, 0, 0, 0},
    {403, on_Home, 0, nullptr, 19, 0, 0, 5, 0, 0, 0, 0, 0, 0},
    {},
};

OptionRecord Headline[] = {
    {{402}, 1, 0, nullptr, nullptr, 520, 0, 633, 46, &MenuFonts[MFONT_ERIE21W_]},
    {},
};

// The right and bottom edges are exclusive, so neighbouring zones do not overlap and their order
// in the table does not matter.
struct EdgeZone {
    int32_t x0, y0, x1, y1;
    uint32_t cursor;
    uint32_t directions;
};
// Zones reach 32 pixels past the left and top of the view, but mismap_CheckPointer turns away
// points outside it first. What counts is a band 40 pixels wide along the inside.
constexpr EdgeZone kEdges[8] = {
    {40, -32, 472, 40, 0, MISMAP_UP},
    {472, -32, 512, 40, 1, MISMAP_UP | MISMAP_RIGHT},
    {472, 40, 512, 440, 2, MISMAP_RIGHT},
    {472, 440, 512, 480, 3, MISMAP_DOWN | MISMAP_RIGHT},
    {40, 440, 472, 480, 4, MISMAP_DOWN},
    {-32, 440, 40, 480, 5, MISMAP_DOWN | MISMAP_LEFT},
    {-32, 40, 40, 440, 6, MISMAP_LEFT},
    {-32, -32, 40, 40, 7, MISMAP_UP | MISMAP_LEFT},
};

void on_Back(HotSpot*, uint32_t) {
    // A second request while the screen is already leaving, or during a transition, is dropped.
    if (menu_leave_now || MenuTransition.active) return;
    ModuleRunner.next = &MisBriefModule;
    menu_leave_now = 1;
}
void back_Action() { on_Back(nullptr, 0); }

// The low 16 bits are read as a signed number, so 0xFFFF becomes -1 and the bounds tests can see a
// pointer left of the screen.
int32_t mouse_X() { return (int32_t)(int16_t)(uint16_t)Mouse.x; }
int32_t mouse_Y() { return (int32_t)(int16_t)(uint16_t)Mouse.y; }

void show_Cursor(int32_t k) {
    // Once the screen is leaving the shape is no longer changed, because mismap_Leave restores the
    // normal pointer.
    if (!Settings.full_screen || menu_leave_now || k == g_art.cursor_shown) return;
    // A shape whose picture did not load falls back to the normal pointer.
    if (k < 0 || !g_art.cursors[k].pixels) {
        cursor_RestoreImage();
        cursor_ClearHotOffset();
        g_art.cursor_shown = -1;
        return;
    }
    cursor_SetImage(g_art.cursors[k].pixels, (uint32_t)g_art.cursors[k].w, (uint32_t)g_art.cursors[k].h);
    cursor_SetHotOffset(g_art.cursors[k].hot_x, g_art.cursors[k].hot_y);
    g_art.cursor_shown = k;
}

// The pointer's shape and the edge scrolling for where the pointer is.
void mismap_CheckPointer(int32_t x, int32_t y, uint32_t left_down) {
    if (x < 0 || y < 0 || x >= MISMAP_VIEW_W || y >= MISMAP_VIEW_H) {
        show_Cursor(-1);
        g_art.edge_directions = 0;
        return;
    }
    g_art.edge_directions = 0;
    for (const EdgeZone& e : kEdges)
        if (x >= e.x0 && x < e.x1 && y >= e.y0 && y < e.y1) {
            // During a drag the shape stays as it is and the edges do not scroll.
            if (MisMap.dragged < 0) show_Cursor((int32_t)e.cursor);
            if (left_down && MisMap.dragged < 0) g_art.edge_directions = e.directions;
            return;
        }
    show_Cursor(MisMap.over_movable ? 8 : 9);
}

// Replaces menu_HandleKeys here, since the map has more keys. Most of them just mark a button as
// pressed, and button_UpdateList, called later in the same update, takes it from there.
void mismap_HandleKeys() {
    if (MenuTransition.active) return;
    // The arrow keys up, right, down and left, as Windows key codes, with the text numbers of
    // their buttons. They are read as held keys, so scrolling goes on without waiting for key
    // repeat.
    const struct {
        uint8_t vk;
        uint32_t text;
    } held[] = {{0x26, 383}, {0x27, 384}, {0x28, 385}, {0x25, 386}};
    for (const auto& h : held)
        if (Keyboard.ext_key_down[h.vk])
            if (MenuButton* b = button_Find(h.text, MapButtons)) b->state = BUTTON_PRESSED;
    for (KeyEvent e = key_GetEvent(); e != 0; e = key_GetEvent()) {
        uint32_t press = 0;
        // Windows key codes: 107 and 109 are plus and minus on the number pad, 34 and 33 page down
        // and page up, 36 home.
        switch (key_EventVirtualKey(e)) {
            case 107: press = 390; break;
            case 109: press = 391; break;
            case 34: press = 389; break;
            case 33: press = 387; break;
            case 36: press = 403; break;
            case 8:
            case 27: back_Action(); break;
            case 13:
            case 32: misbrief_Fly(); break;
            case 123:
                if (key_EventFlags(e) == KEY_FLAG_CTRL) menu_SaveScreenshot();
                break;
            default: break;
        }
        if (press)
            if (MenuButton* b = button_Find(press, MapButtons)) b->state = BUTTON_PRESSED;
        // Stops once a key has begun to leave the screen; later events must not act on a closing
        // map.
        if (MenuTransition.active || menu_leave_now) return;
    }
}

// A sheet is one column of icons, so icon 3 at a height of 16 starts at row 48. The four sheets
// share a single width and height in g_art and have to be of equal size.
void draw_Icon(const MapItem& m, uint32_t sheet) {
    const uint8_t* s = g_art.sheets[sheet];
    if (!s || m.icon >= MISMAP_ICONS) return;
    blit_SetSource(s, g_art.sheet_w);
    blit_CopyTransparent(m.screen_rect[0], m.screen_rect[1], MisMap.icon_w, MisMap.icon_h, 0,
                         (int32_t)m.icon * MisMap.icon_h);
}

void mismap_DrawView() {
    blit_SetDest(Viewport.frame, 640);
    // Confines icons, lines and rings to the view, so that they do not run into the panel beside
    // it.
    blit_SetClipRect(0, 0, MISMAP_VIEW_W - 1, MISMAP_VIEW_H - 1);
    if (MisMap.map) {
        const int32_t z = MisMap.zoom;
        const int32_t w = z < 0 ? MisMap.view_w : MISMAP_VIEW_W >> z;
        const int32_t rows = z < 0 ? MisMap.view_h : MISMAP_VIEW_H >> z;
        // Width and rows are cut to what remains of the map past the scroll position, so nothing
        // is read beyond the picture.
        blit_Zoom(MisMap.map, MisMap.map_w, MisMap.scroll_x, MisMap.scroll_y, 0, 0,
                  w < MisMap.map_w - MisMap.scroll_x ? w : MisMap.map_w - MisMap.scroll_x,
                  rows < MisMap.map_h - MisMap.scroll_y ? rows : MisMap.map_h - MisMap.scroll_y, z);
    } else {
        blit_SetDest(Viewport.frame, 640);
        BlitParams.dst_x = 0, BlitParams.dst_y = 0, BlitParams.width = MISMAP_VIEW_W,
        BlitParams.height = MISMAP_VIEW_H;
        Blit_FillRect(Render.named_colors[RENDER_BLACK]);
    }
    const uint8_t cyan = Render.named_colors[RENDER_CYAN];
    // Written as i + 1 < count so that an empty plan, with its unsigned count of 0, draws no line.
    for (uint32_t i = 0; i + 1 < MisMap.waypoint_count; i++) {
        const MapItem& a = MisMapWaypoints[i];
        const MapItem& b = MisMapWaypoints[i + 1];
        Line_Draw(a.screen_rect[0] + MisMap.icon_w / 2, a.screen_rect[1] + MisMap.icon_h / 2,
                  b.screen_rect[0] + MisMap.icon_w / 2, b.screen_rect[1] + MisMap.icon_h / 2, cyan);
    }
    for (uint32_t i = 0; i < MisMap.object_count; i++)
        if (MisMapObjects[i].flags & MAPITEM_DRAWN) draw_Icon(MisMapObjects[i], MisMapObjects[i].side == 4 ? 0 : 1);
    for (uint32_t i = 0; i < MisMap.waypoint_count; i++) draw_Icon(MisMapWaypoints[i], 1);
    // The selected item is drawn a second time from a lit sheet, over its normal icon and its
    // neighbours. A selected waypoint goes before a selected object.
    if (MisMap.selected_waypoint >= 0 && MisMap.selected_waypoint < (int32_t)MisMap.waypoint_count)
        draw_Icon(MisMapWaypoints[MisMap.selected_waypoint], 3);
    else if (MisMap.selected_object >= 0 && MisMap.selected_object < (int32_t)MisMap.object_count &&
             (MisMapObjects[MisMap.selected_object].flags & MAPITEM_DRAWN))
        draw_Icon(MisMapObjects[MisMap.selected_object], MisMapObjects[MisMap.selected_object].side == 4 ? 2 : 3);
    for (uint32_t i = 0; i < MisMap.object_count; i++) {
        const MapItem& m = MisMapObjects[i];
        if ((m.flags & (MAPITEM_DRAWN | MAPITEM_RING)) != (MAPITEM_DRAWN | MAPITEM_RING)) continue;
        // The reach in map pixels, then scaled to the zoom: a map 1024 wide gives 50, which
        // becomes 200 at zoom 2 and 25 at zoom -1.
        int32_t r = (MisMap.map_w / 175) * 10;
        r = MisMap.zoom < 0 ? r / 2 : r << MisMap.zoom;
        Circle_Draw(m.screen_rect[0] + MisMap.icon_w / 2, m.screen_rect[1] + MisMap.icon_h / 2, r,
                    m.side == 4 ? Render.named_colors[RENDER_RED] : Render.named_colors[RENDER_LIGHT_GREEN]);
    }
    // Back to the whole 640 x 480 frame; otherwise the panel and buttons drawn next would be
    // clipped to the map view.
    blit_SetClipRect(0, 0, 639, 479);
    if (MisMap.info) {
        popup_SetText(MisMap.info);
        popup_SetFont(&MenuFonts[MFONT_SMALL640]);
        popup_SetColour(Render.named_colors[RENDER_CYAN]);
        popup_Center(256, 425);
        popup_Draw();
    }
}

// The panel to the right of the view: its picture, or a plain panel.
void draw_Panel() {
    blit_SetDest(Viewport.frame, 640);
    if (g_art.panel) {
        blit_SetSource(g_art.panel, g_art.panel_w);
        // Takes the rightmost 128 columns of a wider picture: from a 640-pixel one, columns 512 to
        // 639, which keeps their place on the screen.
        blit_CopyTransparent(512, 0, 128, 480, g_art.panel_w > 128 ? g_art.panel_w - 128 : 0, 0);
    } else {
        blit_DrawPanel(512, 0, 128, 480, 12);
    }
}

void draw_Legend() {
    for (uint32_t n : {393u, 392u}) {
        const StringTableEntry* e = StrTab_GetEntry(Game.text_table, (int32_t)n);
        if (e && e->text)
            Font_DrawString(e->text, &MenuFonts[MFONT_ERIE12W], e->x, e->y, Render.named_colors[RENDER_WHITE], 0);
    }
}

// The map picture of the region: its own picture, or one drawn from the
// region's height field when the picture is missing.
uint8_t* load_Map(uint32_t region, int32_t* w, int32_t* h) {
    // A region's pictures lie beside the game, as the level load reads them.
    struct DiskFirst {
        // The old setting comes back in the destructor, so each return from load_Map restores it.
        int old = file_SetDiskFirst(1);
        ~DiskFirst() { file_SetDiskFirst(old); }
    } disk_first;
    char name[32];
    // File numbers start at 1: region 0 reads map01.pcx.
    std::snprintf(name, sizeof name, "map%02u.pcx", (unsigned)region + 1);
    uint8_t* p = pcx_LoadImage(name);
    if (p) {
        *w = (int32_t)LoadedImage.width, *h = (int32_t)LoadedImage.height;
        return p;
    }
    std::snprintf(name, sizeof name, "depth%02u.pcx", (unsigned)region + 1);
    uint8_t* heights = pcx_LoadImage(name);
    // The loops below index a 512 x 512 field directly, so another size is freed and refused.
    if (!heights || LoadedImage.width != 512 || LoadedImage.height != 512) {
        if (heights) mem_Free(heights);
        return nullptr;
    }
    uint8_t* map = static_cast<uint8_t*>(mem_Alloc(1024 * 1024, 4, 0, "MISMAP_MAP_PTR"));
    if (!map) {
        mem_Free(heights);
        return nullptr;
    }
    // Heights 0 are sea; the land goes from green lowland to pale peaks.
    uint8_t ramp[16];
    for (int i = 0; i < 16; i++) {
        // Steps of 17 reach exactly 255 at index 15, so the last colour takes the full range: 190,
        // 190, 196.
        const int t = i * 17;
        ramp[i] = i == 0 ? pal_NearestColor(22, 44, 88)
                         : pal_NearestColor((uint8_t)(40 + t * 150 / 255), (uint8_t)(80 + t * 110 / 255),
                                            (uint8_t)(36 + t * 160 / 255));
    }
    // Height rows run with z; map rows run against it (north up).
    for (int32_t my = 0; my < 1024; my++) {
        // One height sample covers two by two map pixels. Map row 0 reads height row 511, the
        // northern edge.
        const uint32_t tz = (uint32_t)(1023 - my) >> 1;
        for (int32_t mx = 0; mx < 1024; mx++) {
            const uint8_t v = heights[tz * 512 + ((uint32_t)mx >> 1)];
            // Height 0 keeps the sea colour for itself. Heights 1 to 255 spread over 1 to 15: 1
            // gives 1, and 255 gives 1 + 3825 / 256 = 15.
            map[my * 1024 + mx] = ramp[v == 0 ? 0 : 1 + (v * 15) / 256];
        }
    }
    mem_Free(heights);
    *w = *h = 1024;
    return map;
}

void mismap_LoadArt(const MissionCatalogEntry* e) {
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    g_game_table = StrTab_Load("q47game.bin");
    pal_SetMatchMode(0);
    uint8_t* panel = pcx_LoadImage("missmap.pcx");
    if (panel) {
        g_art.panel = panel, g_art.panel_w = (int32_t)LoadedImage.width, g_art.panel_h = (int32_t)LoadedImage.height;
        // draw_Panel copies 480 rows, so a shorter picture is not used and the plain panel is
        // drawn instead.
        if (g_art.panel_h < 480) g_art.panel = nullptr;
    }
    menu_background = mopt_LoadScreenPicture("missmap.pcx");
    const char* sheets[4] = {"icons_r.pcx", "icons_b.pcx", "icons_rl.pcx", "icons_bl.pcx"};
    for (int i = 0; i < 4; i++) {
        g_art.sheets[i] = pcx_LoadImage(sheets[i]);
        if (g_art.sheets[i]) g_art.sheet_w = (int32_t)LoadedImage.width, g_art.sheet_h = (int32_t)LoadedImage.height;
    }
    // Without icon sheets a size of 16 stands in, so that placing, hit tests and dragging still
    // work.
    MisMap.icon_w = g_art.sheet_w > 0 ? g_art.sheet_w : 16;
    MisMap.icon_h = g_art.sheet_h >= (int32_t)MISMAP_ICONS ? g_art.sheet_h / (int32_t)MISMAP_ICONS : 16;
    int32_t w = 0, h = 0;
    MisMap.map = e ? load_Map(e->header[MHDR_REGION], &w, &h) : nullptr;
    // Such a map is left out and the view is drawn black, with an extent of 1024 so that items can
    // still be placed.
    if (MisMap.map && (w < MISMAP_VIEW_W || h < MISMAP_VIEW_H)) MisMap.map = nullptr;  // smaller than the view
    mismap_ResetView(MisMap.map ? w : 1024, MisMap.map ? h : 1024);
    for (int i = 0; i < 10; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "cur%d.pcx", i);
        auto& c = g_art.cursors[i];
        c.pixels = pcx_LoadImage(name);
        c.w = c.pixels ? (int32_t)LoadedImage.width : 0;
        c.h = c.pixels ? (int32_t)LoadedImage.height : 0;
        c.hot_x = i < 8 ? 8 : 11;
        c.hot_y = i < 8 ? 8 : 11;
    }
    // Set before mismap_Enter creates the button spots, which measure their labels in this font.
    menu_font = &MenuFonts[MFONT_ERIE15W_];
    blit_CreateShadeTable();
}

void on_MapEnter(HotSpot*, uint32_t) { show_Cursor(9); }
void on_MapRelease(HotSpot*, uint32_t) { mismap_OnMapRelease(mouse_X(), mouse_Y()); }

void mismap_Enter() {
    menu_EnterScreen();
    trans_SetDrawRoutine(mismap_DrawScreen);
    // Comes before the pictures are loaded, so that mismap_Leave can free them together from this
    // point.
    menu_screen_anchor = mem_Alloc(0, 4, 0, "MISMAP_MODULE_ANCHOR");
    g_art = MapArt{};
    g_art.cursor_shown = -1;
    MisMap = MissionMapState{};
    MisMap.dragged = MisMap.selected_object = -1;
    MissionCatalogEntry* e = qckmis_CurrentEntry();
    mismap_LoadArt(e);
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    hotspot_SetRepeatInterval(&MenuHotSpots, 1);
    cursor_SetMoveCallback(&MenuHotSpots, nullptr);
    hotspot_Create(&MenuHotSpots, 0, 0, 640, 480, nullptr);
    HotSpot* map = hotspot_Create(&MenuHotSpots, 0, 0, MISMAP_VIEW_W - 1, MISMAP_VIEW_H - 1, nullptr);
    hotspot_AddHandler(map, HS_ENTER, on_MapEnter, 0);
    hotspot_AddHandler(map, HS_LEFT_UP, on_MapRelease, 0);
    menu_CreateButtonSpots(MapButtons);
    button_InstallList(MapButtons);
    // The objects and the plan's undo copy from the mission file.
    if (e) {
        Game.campaign_work = (!e->standalone && Pilot.slot != 0) ? Pilot.campaign : CampaignState{};
        // The load takes its file name from LevelSelect, so the record is borrowed and then put
        // back whether the load worked or not. Campaign 2 with mission 5 reads C2M5.ORF.
        const LevelSelectRecord keep = LevelSelect;
        std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "C%uM%u.ORF", (unsigned)e->campaign,
                      (unsigned)e->mission);
        const int loaded = Level_LoadMission();
        LevelSelect = keep;
        if (loaded) {
            mismap_TakeMission();
            // The items and the undo plan are copies by now, so the mission can be let go while
            // the map stays open.
            mem_Free(Mission.mission);
            Level_ClearMission();
            MisMap.editing = 1;
        }
    }
    mismap_BuildWaypoints();
    centre_Home();
    MisMap.waypoint_cursor = 0;
    MisMap.selected_waypoint = 0;
    MisMap.info = mismap_WaypointText(0);
    menu_SetEnterAction(misbrief_Fly);
    menu_SetEscapeAction(back_Action);
}

// Keys come before button_UpdateList, which acts on the buttons they mark. Scrolling, panning and
// dragging come before mismap_PlaceItems, and mismap_Hover after it, because it tests the new
// screen rectangles. A result of 1 means that the screen wants to leave.
uint32_t mismap_Update() {
    sys_PumpMessages();
    mismap_HandleKeys();
    const int32_t x = mouse_X(), y = mouse_Y();
    const uint32_t left = (Mouse.buttons & 1) != 0;
    mismap_CheckPointer(x, y, left);
    if (menu_leave_now) return 1;
    if (g_art.edge_directions) mismap_Scroll(g_art.edge_directions);
    if (button_repeat_armed || MisMap.dragged >= 0) hotspot_RepeatTick(&MenuHotSpots);
    button_UpdateList(MapButtons);
    trans_Tick();
    mismap_PanStep();
    cursor_MoveTo(x, y);
    mismap_Drag(x, y, left);
    mismap_PlaceItems();
    mismap_Hover(x, y, left);
    return 0;
}

void mismap_Draw() {
    menu_DrawFrame(mismap_DrawScreen);
}

void mismap_Leave() {
    hotspot_Detach();
    cursor_RestoreImage();
    cursor_ClearHotOffset();
    // Reads the waypoint items into the pilot's plan, so the places the player chose are kept
    // whichever way the screen closes.
    mismap_StoreWaypoints();
    if (MenuTransition.allocated) trans_Begin();
    // These point at the screen's own data and are cleared along with its memory, so the next
    // entry starts without stale pointers.
    MisMap.map = nullptr;
    g_game_table = nullptr;
    if (menu_screen_anchor) mem_FreeFromAnchor(menu_screen_anchor);
    menu_screen_anchor = nullptr;
    menu_background = nullptr;
    g_art = MapArt{};
}

}  // namespace

// Redraws the map view only when something in it changed, while the panel, buttons, headline and
// legend are drawn on every call. In between, the view's pixels are expected to remain in the
// frame.
void mismap_DrawScreen() {
    if (menu_redraw) {
        menu_redraw = 0;
        MisMap.view_redraw = 1;
    }
    if (MisMap.view_redraw) {
        // Placed again so that the picture matches a scroll or zoom made since the last
        // mismap_Update.
        mismap_PlaceItems();
        mismap_DrawView();
        MisMap.view_redraw = 0;
    }
    draw_Panel();
    menu_DrawButtons(MapButtons);
    mopt_DrawOptionLabels(Headline);
    draw_Legend();
}

const ModuleRecord MisMapModule = {mismap_Enter, mismap_Update, mismap_Draw, mismap_Leave, 0};
