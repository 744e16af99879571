// The loadout screen: how many weapons of each of the three categories the
// aircraft carries, within the campaign's stocks and the hardpoints.
#pragma once

#include <cstdint>

#include "engine/system/module.h"

constexpr uint32_t LOADOUT_ROWS = 3;
constexpr uint32_t LOADOUT_HARDPOINTS = 20;
constexpr int32_t LOADOUT_ROW_SPACING = 54;

// Hardpoint mask bits: the categories that may hang there, and the extra
// hardpoints usable only while the option is on.
enum : uint32_t { LOADOUT_CAT1 = 1, LOADOUT_CAT2 = 2, LOADOUT_CAT4 = 4, LOADOUT_EXTRA = 8 };

struct LoadoutRow {
    uint32_t text;         // menu text of the name; 0 ends the table
    uint32_t kind;         // 1..3: Pilot.loadout[kind - 1] and the campaign stock
    uint32_t category;     // LOADOUT_CAT*
    int32_t name_width;
    int32_t line_height;
    uint32_t description;  // menu text
    uint32_t loaded;
    uint32_t stock;
};

struct LoadoutHardpoint {
    int32_t x, y;       // centre on the aircraft picture
    uint32_t mask;
    uint32_t occupied;  // a weapon hangs there, or a big one beside blocks it
    uint32_t category;  // the category hung; 0 when blocked
    uint32_t kind;
    uint32_t available;
    uint32_t index;
    int32_t link_a, link_b;  // the hardpoints a category-4 weapon blocks; -1 none
};

extern LoadoutRow LoadoutRows[LOADOUT_ROWS + 1];
extern LoadoutHardpoint LoadoutHardpoints[LOADOUT_HARDPOINTS];

struct LoadoutState {
    uint32_t extra;      // the extra hardpoints in use
    int32_t hovered;     // row under the pointer, -1 none
    uint32_t full_redraw;
};
extern LoadoutState Loadout;

// The rack as at start: every hardpoint free.
void loadout_ClearHardpoints();
// The first usable free hardpoint from start for the category; -1 none.
int32_t loadout_FindHardpoint(uint32_t category, int32_t start);
// One weapon of row r from its stock onto the rack; 1 when it was loaded.
int loadout_LoadOne(uint32_t row);
// One weapon of row r off the rack back into its stock, and the rack
// compacted once; 1 when one came off.
int loadout_UnloadOne(uint32_t row);
// Moves at most one weapon down to a lower free hardpoint; 1 when moved.
int loadout_Compact();
// The weapons hanging of a category.
uint32_t loadout_CountHung(uint32_t category);
// The rows and the rack from the pilot's loadout and campaign stocks.
void loadout_Setup();
// Everything back into stock, then the mission's own loadout loaded.
void loadout_Default();
// The extra hardpoints on or off (the option's setting follows).
void loadout_SetExtra(uint32_t on);
// The counts back into the pilot's loadout and campaign stocks.
void loadout_Store();
// 1 when the row's load (or unload) button can be used.
int loadout_CanLoad(uint32_t row);
int loadout_CanUnload(uint32_t row);

extern const ModuleRecord LoadoutModule;
void loadout_OnFly();
void loadout_OnBack();
void loadout_DrawScreen();
