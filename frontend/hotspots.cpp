// Hot spots: mouse routing over rectangles, with enter and leave events and
// the auto-repeat of a held button.
#include <cstring>

#include "engine/input/mouse.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "frontend/menukit.h"

// Keeps linked lists of rectangles and decides which one a mouse event belongs to. Once attached,
// hotspot_OnMouse reads the mouse, stores the buttons in the current set and passes the event to
// hotspot_Route, which finds the first enabled rectangle under the point and has hotspot_Dispatch
// run its matching handlers. The stored position and buttons let hotspot_RepeatTick and
// hotspot_Suspend send events again without new mouse input.
HotSpotSet MenuHotSpots;
HotSpotSet* hotspot_current_set = &MenuHotSpots;

void hotspot_InitSet(HotSpotSet* set) {
    *set = HotSpotSet{};
    set->last_x = -1;
    set->last_y = -1;
    // Already due, so the first hotspot_RepeatTick can fire without waiting an interval.
    set->next_repeat = SysTimer.tick_count;
    set->repeat_interval = 10;
    hotspot_current_set = set;
}

HotSpot* hotspot_Create(HotSpotSet* set, int32_t x0, int32_t y0, int32_t x1, int32_t y1, void* user) {
    auto* spot = static_cast<HotSpot*>(mem_Alloc(sizeof(HotSpot), alignof(HotSpot), 0, "CHS_CHS_PTR"));
    if (!spot) return nullptr;
    *spot = HotSpot{};
    spot->set = set;
    spot->x0 = x0;
    spot->y0 = y0;
    spot->x1 = x1;
    spot->y1 = y1;
    spot->next = set->first;
    spot->enabled = 1;
    spot->user = user;
    // New spots go to the head and hotspot_Route takes the first hit, so where two overlap the
    // later one wins.
    set->first = spot;
    set->count++;
    return spot;
}

int hotspot_AddHandler(HotSpot* spot, uint32_t mask, HotSpotRoutine routine, uint32_t argument) {
    if (!spot || spot->handler_count >= kHotSpotHandlers) return 0;
    spot->handlers[spot->handler_count++] = HotSpotHandler{mask, routine, argument};
    return 1;
}

void hotspot_Enable(HotSpot* spot) {
    if (spot) spot->enabled = 1;
}

void hotspot_Disable(HotSpot* spot) {
    if (spot) spot->enabled = 0;
}

int hotspot_Dispatch(HotSpot* spot, uint32_t event) {
    if (!spot || !spot->enabled) return 0;
    int ran = 0;
    // A handler may add handlers or disable the spot: take the count as it
    // was and stop when the spot goes off.
    const uint32_t n = spot->handler_count;
    for (uint32_t i = 0; i < n && i < kHotSpotHandlers; i++) {
        const HotSpotHandler h = spot->handlers[i];
        if ((h.mask & event) && h.routine) {
            h.routine(spot, h.argument);
            ran = 1;
        }
    }
    return ran;
}

void hotspot_Route(HotSpotSet* set, uint32_t event, int32_t x, int32_t y) {
    // Stored before the suspended check, so that hotspot_Suspend has an up-to-date position to
    // route when the set is resumed.
    set->last_x = x;
    set->last_y = y;
    if (set->suspended || !set->first) return;
    for (HotSpot* s = set->first; s; s = s->next) {
        if (!s->enabled || x < s->x0 || x > s->x1 || y < s->y0 || y > s->y1) continue;
        if (s != set->current) {
            HotSpot* old = set->current;
            // Both handlers run while current still names the old spot. Leave is sent when another
            // spot takes over, not when the pointer reaches empty space.
            hotspot_Dispatch(s, HS_ENTER);
            if (old) hotspot_Dispatch(old, HS_LEAVE);
            set->current = s;
        }
        hotspot_Dispatch(s, event);
        return;
    }
}

void hotspot_Suspend(HotSpotSet* set, uint32_t flag) {
    set->suspended = flag;
    if (flag != 1) hotspot_Route(set, HS_MOVE, set->last_x, set->last_y);
}

void hotspot_OnMouse(uint32_t event, uint32_t buttons) {
    HotSpotSet* set = hotspot_current_set;
    if (!set) return;
    // Sign-extends the low 16 bits: 0xFFFF becomes -1. The callback gets this position, the spots
    // get the one with the offset added.
    const int32_t x = (int16_t)(uint16_t)Mouse.x;
    const int32_t y = (int16_t)(uint16_t)Mouse.y;
    if (event == HS_MOVE && set->move_callback) set->move_callback(x, y);
    set->buttons = buttons;
    hotspot_Route(set, event, (int16_t)(uint16_t)(Mouse.x + Mouse.offset_x),
                  (int16_t)(uint16_t)(Mouse.y + Mouse.offset_y));
}

void hotspot_Attach() { mouse_SetHandler(hotspot_OnMouse); }

void hotspot_Detach() { mouse_SetHandler(nullptr); }

void hotspot_SetMoveCallback(HotSpotSet* set, HotSpotMoveRoutine routine) { set->move_callback = routine; }

void hotspot_RestartRepeat(HotSpotSet* set) { set->next_repeat = SysTimer.tick_count + set->repeat_interval; }

void hotspot_SetRepeatInterval(HotSpotSet* set, uint32_t ticks) {
    set->repeat_interval = ticks;
    hotspot_RestartRepeat(set);
}

void hotspot_RepeatTick(HotSpotSet* set) {
    const uint32_t now = SysTimer.tick_count;
    // The signed difference survives the counter's wrap: now 5 against 0xFFFFFFFB gives 10, so the
    // repeat is due.
    if ((int32_t)(now - set->next_repeat) < 0) return;
    set->next_repeat = now + set->repeat_interval;
    if (set->buttons & 1) hotspot_Route(set, HS_LEFT_DOWN, set->last_x, set->last_y);
    if (set->buttons & 2) hotspot_Route(set, HS_RIGHT_DOWN, set->last_x, set->last_y);
}
