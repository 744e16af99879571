// The player controls: one input sample per tick from the keyboard and the
// joystick, and the control routine that applies it to the player's
// aircraft: stick, throttle and rudder, fire, gear and flaps, the airbrake
// and the 36 commands.
#include <cstring>

#include "engine/files/strtab.h"
#include "engine/input/joy.h"
#include "engine/input/key.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/hud.h"
#include "sim/client.h"
#include "sim/client_local.h"
#include "sim/flight_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "sim/weapons.h"

// Turns device state into one sample per tick and plays that sample onto the player's aircraft.
// Controls_Step pumps messages, then reads the joystick, then the keys; that order lets a held key
// replace the joystick axis it shares. Key events gather in the pending fields of Controls and are
// published as flags and command once the queue is empty. Controls_ApplyToAircraft then runs the
// aircraft's control routine; Controls_FlyAircraft is written as such a routine and dispatches the
// command number through ControlCommands. Controls_Reset must run first, because the target
// commands read category tables that it copies into the sample.
InputSample Controls;

namespace {
// The joystick axes are read every this many ticks; a missing joystick is
// looked for again every this many.
constexpr uint32_t kAxisTicks = 8;
constexpr uint32_t kProbeTicks = 40;

// Search ranges and masks of the target commands.
constexpr int32_t kLockRange = 15200 << 16;
// A tenth of the lock range. Both are 16.16 values, and 15200 << 16 still fits a signed 32-bit
// integer.
constexpr int32_t kNearestRange = 1520 << 16;
constexpr uint32_t kTargetSides = 0xE;

// The module's own state beside the sample.
struct ControlsLocalState {
    // Kept between commands, so it can point past the end after the list has changed; bomb_Target
    // brings it back into range before use.
    uint32_t bomb_target;  // index in the bomb-target list
    uint32_t probe_tick;   // tick of the last look for a joystick
};
ControlsLocalState g_local;

// Both tables are indexed by the selected weapon, 0 to 3, and are only start values: the commands
// read the copies in Controls.
constexpr uint8_t kCycleCategories[4] = {1, 1, 1, 2};
constexpr uint8_t kLockCategories[4] = {1, 1, 1, 0x40};

// Gives null when the object has no player aircraft record, so each caller tests the result before
// using it.
DcbPlayer* aircraft_Of(DCB* object) { return Player_Aircraft(object); }

// Looks at OwnAircraft whatever aircraft the caller handles, so the commands that use it make
// sense only for the local player's aircraft.
bool damaged(uint32_t system) { return OwnAircraft.damage[system] != 0; }
// Only the fully lowered position, 0, counts as down. Once the gear has left it, the weapon and
// target commands that test this work again, even while the gear is still moving.
bool gear_Down(const DcbPlayer& a) { return a.gear == 0; }

void play_Sound(uint16_t key1, uint16_t key2, uint16_t key3, uint32_t volume) {
    Client_PlaySound(key1, key2, key3, volume, 0, 0);
}

// In a single-player game the target view follows the new target.
void camera_Follow(const DcbPlayer& a) {
    if (GameMode.single_player) Camera_View(VIEW_END)->subject = a.target;
}

// ---- Key table ---------------------------------------------------------------

enum : uint8_t { ON_CODE = 0, ON_CHAR = 1 };
struct KeyRow {
    uint16_t value;
    uint8_t test;  // ON_CODE: Controls.last_key; ON_CHAR: Controls.last_char
    uint8_t flags;
    uint8_t command;
};
// The first row that matches wins. ON_CODE rows need the exact Shift and Ctrl state, while ON_CHAR
// rows ignore both: 0x31 gives command 4 with or without Shift, but 0x4E gives 21 and 0x14E, the
// same key with Shift, gives 36. The command numbers are one-based positions in ControlCommands,
// so the two tables must change together.
constexpr KeyRow kKeyTable[] = {
    {0x20, ON_CHAR, INPUT_FIRE, 0},         {0x47, ON_CODE, INPUT_GEAR, 0},
    {0x42, ON_CODE, INPUT_AIRBRAKE_KEY, 0}, {0x41, ON_CHAR, 0, 1},
    {0x4C, ON_CODE, 0, 2},                  {0xBA, ON_CODE, 0, 3},
    {0x31, ON_CHAR, 0, 4},                  {0x32, ON_CHAR, 0, 5},
    {0x33, ON_CHAR, 0, 6},                  {0x34, ON_CHAR, 0, 7},
    {0x35, ON_CHAR, 0, 8},                  {0x36, ON_CHAR, 0, 9},
    {0x37, ON_CHAR, 0, 10},                 {0x38, ON_CHAR, 0, 11},
    {0x39, ON_CHAR, 0, 12},                 {0x30, ON_CHAR, 0, 13},
    {0x08, ON_CODE, 0, 14},                 {0xDB, ON_CHAR, 0, 15},
    {0xDD, ON_CHAR, 0, 16},                 {0x0D, ON_CHAR, 0, 17},
    {0xDE, ON_CODE, 0, 18},                 {0xC0, ON_CODE, 0, 18},
    {0x09, ON_CODE, 0, 19},                 {0x109, ON_CODE, 0, 20},
    {0x409, ON_CODE, 0, 20},                {0x4E, ON_CODE, 0, 21},
    {0x48, ON_CODE, 0, 22},                 {0x44A, ON_CODE, 0, 23},
    {0x52, ON_CHAR, 0, 24},                 {0x43, ON_CODE, 0, 25},
    {0x23, ON_CHAR, 0, 32},                 {0xA3, ON_CHAR, 0, 32},
    {0xBB, ON_CODE, 0, 33},                 {0xBD, ON_CODE, 0, 34},
    {0x46, ON_CODE, 0, 35},                 {0x14E, ON_CODE, 0, 36},
};

// Flags of several keys in one tick add up, but only the last command survives. A row without a
// command leaves the pending one alone, so 1 followed by Space in the same tick gives both command
// 4 and INPUT_FIRE.
void translate_Key(uint32_t code, uint32_t ch) {
    for (const KeyRow& row : kKeyTable) {
        if (row.value != (row.test == ON_CHAR ? ch : code)) continue;
        Controls.pending_flags |= row.flags;
        if (row.command) Controls.pending_command = row.command;
        return;
    }
}

bool page_Open() { return FlightDisplay.page != nullptr; }
// Flight keys are held back by an open page and also by page_blocks_keys on its own, which can be
// set while no page is open.
bool keys_Free() { return !page_Open() && !FlightDisplay.page_blocks_keys; }

// ---- Throttle ---------------------------------------------------------------

void set_Throttle(DCB* object, uint32_t throttle) {
    if (DcbPlayer* a = aircraft_Of(object)) Controls_SetThrottle(a, throttle);
}

// One instance per fixed setting, so that each has the plain routine signature the command table
// needs.
template <uint8_t Value>
void cmd_Throttle(DCB* object) {
    set_Throttle(object, Value);
}

// Below 60 it jumps straight to 60, then climbs by one to 100: 0, 60, 61 and so on. At 100 or more
// it does nothing and leaves the autopilot alone; 110 takes its own command or the lever.
void cmd_ThrottleUp(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a) return;
    if (a->throttle < 60) set_Throttle(a, 60);
    else if (a->throttle < 100) set_Throttle(a, a->throttle + 1u);
}

// The mirror of the way up: 110 drops to 100 at once, then one step at a time down to 60. It stops
// there, so a single step can't shut the engine off; that takes the command for 0.
void cmd_ThrottleDown(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a) return;
    if (a->throttle > 100) set_Throttle(a, 100);
    else if (a->throttle > 60) set_Throttle(a, a->throttle - 1u);
}

// ---- Commands ---------------------------------------------------------------

void cmd_AutopilotWaypoint(DCB* object) {
    if (DcbPlayer* a = aircraft_Of(object)) a->autopilot = a->autopilot == 2 ? 0 : 2;
}

// Modes 1 and 2 share one field, so choosing either replaces the other, and choosing the active
// one again switches to 0.
void cmd_AutopilotLevel(DCB* object) {
    if (DcbPlayer* a = aircraft_Of(object)) a->autopilot = a->autopilot == 1 ? 0 : 1;
}

void cmd_PreviousWeapon(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a) return;
    // The old weapon decides what is dropped, so these tests must come before Weapon_Select
    // changes it. Leaving bombs drops the target, and leaving the gun drops the radar list as
    // well.
    if (a->weapon == 3) a->target = nullptr;
    if (a->weapon == 0) {
        Target_ClearRadar();
        a->target = nullptr;
    }
    Weapon_Select(a, WEAPON_PREVIOUS);
}

// Weapons 2, 1 and the gun: bombs' targets go, the weapon is selected and
// the mission hears of it.
void select_Weapon(DCB* object, uint32_t weapon, uint32_t trigger) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a) return;
    if (a->weapon == 3) a->target = nullptr;
    Weapon_Select(a, weapon);
    Client_SendTrigger(0, trigger);
}
void cmd_Weapon2(DCB* object) { select_Weapon(object, 2, 10); }
void cmd_Weapon1(DCB* object) { select_Weapon(object, 1, 9); }
void cmd_Gun(DCB* object) { select_Weapon(object, 0, 8); }

// A missing list counts as empty, and the count is capped at LEVEL_LIST_OBJECTS so that an index
// below it stays within the list.
uint32_t bomb_TargetCount() {
    uint32_t n = Level.level_list_counts[LEVEL_LIST_BOMB_TARGETS];
    return Level.level_lists[LEVEL_LIST_BOMB_TARGETS] ? (n < LEVEL_LIST_OBJECTS ? n : LEVEL_LIST_OBJECTS) : 0;
}

// The bomb target at the current index (moved by step first, wrapping),
// or none with an empty list.
DCB* bomb_Target(int32_t step) {
    uint32_t n = bomb_TargetCount();
    if (n == 0) {
        g_local.bomb_target = 0;
        return nullptr;
    }
    uint32_t i = g_local.bomb_target;
    // With three targets, a step forward from 2 gives 0 and a step back from 0 gives 2. An index
    // left beyond a shorter list goes to 0 forward and to the last entry backward.
    if (step > 0) i = i + 1 >= n ? 0 : i + 1;
    else if (step < 0) i = (i == 0 || i > n) ? n - 1 : i - 1;
    // Matters for step 0, where a leftover index has not been corrected by the wrapping above.
    if (i >= n) i = 0;
    g_local.bomb_target = i;
    return Level.level_lists[LEVEL_LIST_BOMB_TARGETS][i];
}

void cmd_Bombs(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a) return;
    // Radar contacts and the old target are dropped only on arrival from another weapon. Choosing
    // bombs again keeps the current list index, so the same bomb target comes back.
    if (a->weapon != 3) {
        Target_ClearRadar();
        a->target = nullptr;
    }
    Weapon_Select(a, 3);
    a->target = bomb_Target(0);
    camera_Follow(*a);
    Client_SendTrigger(0, 11);
}

// Clears lock_mode, where cycle_Target sets it to 1, and walks the radar list without testing gear
// or radar. With bombs selected both routines step through the same bomb-target list.
void step_Target(DCB* object, int32_t step) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a) return;
    a->lock_mode = 0;
    if (a->weapon == 3) {
        a->target = bomb_Target(step);
    } else {
        if (step < 0) Target_RadarPrevious(a);
        else Target_RadarNext(a);
    }
    camera_Follow(*a);
}
void cmd_PreviousTarget(DCB* object) { step_Target(object, -1); }
void cmd_NextTarget(DCB* object) { step_Target(object, 1); }

// The radar must be both undamaged and switched on.
bool radar_Works(const DcbPlayer& a) { return !damaged(DAMAGE_RADAR) && a.radar_mode; }

void cmd_Lock(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a || gear_Down(*a)) return;
    // Weapon 1 can lock with the radar off or damaged; the others need it working.
    if (a->weapon != 1 && !radar_Works(*a)) return;
    // The old target is remembered because Target_BuildRadarList may replace a->target; comparing
    // the two afterwards moves the camera only on a real change.
    Controls.lock_target = a->target;
    a->lock_mode = 0;
    Target_BuildRadarList(a, kLockRange, Controls.lock_categories[a->weapon & 3], kTargetSides);
    if (a->target != Controls.lock_target) camera_Follow(*a);
}

// Unlike the lock and cycle commands, this asks only for an undamaged radar, not for one that is
// switched on. If the search finds nothing, the null result replaces the old target.
void cmd_NearestTarget(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a || gear_Down(*a) || a->weapon == 3 || damaged(DAMAGE_RADAR)) return;
    a->target = Target_FindNearest(a, kNearestRange, kTargetSides, Controls.cycle_categories[a->weapon & 3]);
    camera_Follow(*a);
}

void cycle_Target(DCB* object, int32_t step) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a || gear_Down(*a)) return;
    if (a->weapon == 3) {
        a->target = bomb_Target(step);
    } else {
        if (!radar_Works(*a)) return;
        a->lock_mode = 1;
        uint32_t state = Controls.cycle_categories[a->weapon & 3];
        a->target = step > 0 ? Target_CycleNext(a, kTargetSides, state) : Target_CyclePrevious(a, kTargetSides, state);
    }
    camera_Follow(*a);
}
void cmd_CycleTarget(DCB* object) { cycle_Target(object, 1); }
void cmd_CycleTargetBack(DCB* object) { cycle_Target(object, -1); }

// The route is a ring: with four waypoints, 3 is followed by 0. An index already past the end also
// goes to 0, and an empty route is left untouched.
void cmd_NextWaypoint(DCB* object) {
    if (!object || object->waypoint_count == 0) return;
    object->waypoint_current = object->waypoint_current + 1 >= object->waypoint_count ? 0 : object->waypoint_current + 1;
}

void cmd_PreviousWaypoint(DCB* object) {
    if (!object || object->waypoint_count == 0) return;
    uint32_t n = object->waypoint_count;
    // The index is checked against the count as well as against 0, so a leftover value beyond a
    // shorter route lands on the last waypoint.
    object->waypoint_current = (object->waypoint_current == 0 || object->waypoint_current > n) ? n - 1
                                                                                                : object->waypoint_current - 1;
}

void cmd_Home(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a) return;
    // Picks the last waypoint but one, index 3 of 5, or 0 when the route has fewer than two. The
    // autopilot is toggled, so giving the command a second time turns it off.
    a->waypoint_current = a->waypoint_count >= 2 ? a->waypoint_count - 2 : 0;
    a->autopilot = a->autopilot == 2 ? 0 : 2;
}

void cmd_Eject(DCB* object) {
    if (GameMode.single_player) Player_Eject(object);
}

void cmd_Radar(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (!a || damaged(DAMAGE_RADAR)) return;
    // The mode is flipped first, so the trigger and the message below describe the new state: 6
    // and text 10 for on, 7 and text 9 for off.
    a->radar_mode = a->radar_mode ? 0 : 1;
    Client_SendTrigger(0, a->radar_mode ? 6 : 7);
    if (const StringTableEntry* e = StrTab_Entry(a->radar_mode ? 10 : 9, Game.text_table))
        if (e->text) Hud_AddMessage(e->text);
}

void cmd_Chaff(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (a && !gear_Down(*a)) Weapon_PlayerChaff(a);
}

void cmd_Flare(DCB* object) {
    DcbPlayer* a = aircraft_Of(object);
    if (a && !gear_Down(*a)) Weapon_PlayerFlare(a);
}

// No key gives it; it leaves the mission as the end-of-flight routine's
// command 26 does.
void cmd_Quit(DCB*) { Game.mission_end = MISSION_LEAVE; }

template <uint32_t Order>
void cmd_Order(DCB*) {
    Player_WingmanOrderC(Order);
}

void cmd_EndMission(DCB* object) {
    // Accepted only once the mission has been decided and while the aircraft still has hit points;
    // an open outcome makes the key do nothing.
    if (!object || Game.outcome == OUTCOME_OPEN || object->hit_points <= 0) return;
    FlightDisplay_OpenPage(PAGE_MISSION_OVER);
    Player_EndMission();
    FlightDisplay.goals_shown = 0;
    FlightDisplay.key_help_shown = 0;
    if (Game.outcome == OUTCOME_SUCCESS) Client_PlayWinMusic();
}
}  // namespace

// Command n is entry n - 1, since 0 means no command. The order is fixed by the numbers in
// kKeyTable; an entry inserted in the middle would shift the meaning of every later key.
const DcbRoutine ControlCommands[CONTROL_COMMANDS] = {
    cmd_AutopilotWaypoint, cmd_AutopilotLevel, cmd_PreviousWeapon, cmd_Weapon2,     cmd_Weapon1,
    cmd_Gun,               cmd_Bombs,          cmd_Throttle<0>,    cmd_Throttle<60>, cmd_Throttle<70>,
    cmd_Throttle<80>,      cmd_Throttle<90>,   cmd_Throttle<100>,  cmd_Throttle<110>, cmd_PreviousTarget,
    cmd_NextTarget,        cmd_Lock,           cmd_NearestTarget,  cmd_CycleTarget,  cmd_CycleTargetBack,
    cmd_NextWaypoint,      cmd_Home,           cmd_Eject,          cmd_Radar,        cmd_Chaff,
    cmd_Quit,              cmd_Order<8>,       cmd_Order<2>,       cmd_Order<9>,     cmd_Order<0>,
    cmd_Order<3>,          cmd_EndMission,     cmd_ThrottleUp,     cmd_ThrottleDown, cmd_Flare,
    cmd_PreviousWaypoint,
};

// ---- The sample -----------------------------------------------------------------

void Controls_Reset() {
    // Clears only the leading CONTROLS_RESET_BYTES of the sample. The category tables are copied
    // afterwards so that the clearing can't wipe them.
    std::memset(&Controls, 0, CONTROLS_RESET_BYTES);
    std::memcpy(Controls.cycle_categories, kCycleCategories, sizeof kCycleCategories);
    std::memcpy(Controls.lock_categories, kLockCategories, sizeof kLockCategories);
    g_local = ControlsLocalState{};
}

bool Controls_LookHeld() { return Game.look_button && (Joystick.buttons & Game.look_button) != 0; }

void Controls_SampleDevices() {
    uint32_t tick = Client.tick;
    // A joystick plugged in while flying: the next look finds it, and the
    // level's axes and buttons are set up on it.
    if (Settings.joystick && Joystick.no_joystick && tick - g_local.probe_tick >= kProbeTicks) {
        g_local.probe_tick = tick;
        joy_InitDefault();
        if (!Joystick.no_joystick) {
            level_SetupControls();
            // Makes the axes look overdue, so the test below reads the new joystick in this same
            // call.
            Controls.axes_tick = tick - kAxisTicks;
        }
    }
    // Between axis reads only the buttons are refreshed, and the stored axis values are used
    // again. With the joystick turned off the buttons are cleared on those ticks, so an old press
    // can't keep firing or looking.
    if (tick - Controls.axes_tick >= kAxisTicks) {
        joy_ReadAxes();
        Controls.axes_tick = tick;
    } else if (Settings.joystick) {
        joy_ReadButtons();
    } else {
        Joystick.buttons = 0;
    }
    // The sample's axes are rebuilt on each call, even when the device was not read. That drops
    // the values Controls_ReadKeys wrote for held keys, so a released key stops steering on the
    // next tick.
    if (Settings.joystick) {
        // The joystick's range is about +-1024; held to it so that no
        // scale can leave the sample's words.
        int32_t x = Joystick.axis_x >> 3;
        // Full deflection of 1024 shifts to 128 and is cut to 127, while -1024 gives exactly -128.
        // Pitch keeps the finer range of +-1024.
        Controls.roll_axis = (int16_t)(x > 127 ? 127 : x < -128 ? -128 : x);
        int32_t y = Joystick.axis_y;
        Controls.pitch_axis = (int16_t)(y > 1024 ? 1024 : y < -1024 ? -1024 : y);
    } else {
        Controls.roll_axis = Controls.pitch_axis = 0;
    }
    if (Settings.throttle_axis) {
        // 0x400 at the lever's idle end: beyond it the lever reads idle.
        int32_t t = 0x400 - Joystick.axis_z;
        // The lever runs backwards: axis_z of 0x400 gives 0, 0 gives 64, and -0x400 gives 128,
        // which is cut to 127.
        t = t < 0 ? 0 : t >> 4;
        Controls.throttle_axis = (uint16_t)(t > 127 ? 127 : t);
    } else {
        Controls.throttle_axis = 0;
    }
    if (Settings.rudder_axis) {
        int32_t r = Joystick.axis_r >> 3;
        Controls.rudder_axis = (int16_t)(r > 127 ? 127 : r < -127 ? -127 : r);
    } else {
        Controls.rudder_axis = 0;
    }
}

void Controls_ReadKeys() {
    Controls.pending_flags = 0;
    Controls.pending_command = 0;
    while (KeyEvent e = key_GetEvent()) {
        uint32_t vk = key_EventVirtualKey(e), flags = key_EventFlags(e);
        // Modifiers are added on top of the virtual key: J with Ctrl is 0x4A + 0x400 = 0x44A, the
        // eject row. last_char below leaves Shift and Ctrl out, which is what makes the ON_CHAR
        // rows ignore them.
        uint32_t code = vk + (flags & KEY_FLAG_EXTENDED ? 0x80 : 0) + (flags & KEY_FLAG_SHIFT ? 0x100 : 0) +
                        (flags & KEY_FLAG_CTRL ? 0x400 : 0);
        Controls.last_key = (uint16_t)code;
        Controls.last_char = (uint8_t)(vk + (flags & KEY_FLAG_EXTENDED ? 0x80 : 0));
        Controls.last_text_char = (uint8_t)key_EventChar(e);
        Controls.last_event = e;
        // Tested anew for each event and before the display handles it. A key that makes the
        // display close a page is therefore not also taken as a flight command, while the next key
        // in the queue can be.
        if (keys_Free()) translate_Key(code, Controls.last_char);
        FlightDisplay_HandleKey(e);
    }
    const InFlightPage* page = FlightDisplay.page;
    if (page && (page->flags & PAGE_EVERY_TICK)) {
        // The page's routine runs each tick here, so the key code is cleared first and the last
        // key is not seen again. The held flight keys are skipped in this branch.
        Controls.last_key = 0;
        if (page->key) page->key();
    } else {
        // Held keys overwrite the joystick's values rather than adding to them. When opposite keys
        // are down together the later test wins: right rudder, pitch of 1023 and right roll.
        if (Keyboard.key_down[VK_DELETE] || Keyboard.ext_key_down[VK_DELETE]) Controls.rudder_axis = -127;
        if (Keyboard.ext_key_down[VK_NEXT]) Controls.rudder_axis = 127;
        // With Ctrl down the arrow keys don't steer.
        if (!Keyboard.key_down[VK_CONTROL]) {
            if (Keyboard.ext_key_down[VK_UP]) Controls.pitch_axis = -1023;
            if (Keyboard.ext_key_down[VK_DOWN]) Controls.pitch_axis = 1023;
            if (Keyboard.ext_key_down[VK_LEFT]) Controls.roll_axis = -127;
            if (Keyboard.ext_key_down[VK_RIGHT]) Controls.roll_axis = 127;
        }
        // The key table sets INPUT_FIRE only when a key event arrives; this repeats it on each
        // tick that Space or the first button is held.
        if (keys_Free() && (Keyboard.key_down[VK_SPACE] || (Joystick.buttons & JOY_BUTTON_1)))
            Controls.pending_flags |= INPUT_FIRE;
    }
    FlightDisplay_HandleHeldKeys();
    // Published only after the queue and the held keys are done, so the control routine sees one
    // complete set. Both values stand until the next call.
    Controls.flags = Controls.pending_flags;
    Controls.command = Controls.pending_command;
}

void Controls_Step() {
    sys_PumpMessages();
    Controls_SampleDevices();
    Controls_ReadKeys();
}

// ---- Applying the sample ----------------------------------------------------------

void Controls_ApplyToAircraft(DCB* aircraft) {
    DcbPlayer* a = aircraft_Of(aircraft);
    if (!a) return;
    // Cleared before the control routine runs, so a routine that sets neither leaves roll and
    // rudder centred. The aircraft's own copies of flags and command are written after it; during
    // the routine they still hold the previous values, and the current ones are in Controls.
    a->rudder_input = a->roll_input = 0;
    if (a->control) a->control(a);
    a->input_flags = Controls.flags;
    a->command = Controls.command;
}

// Any manual setting ends autopilot mode 2 but leaves mode 1 running. The sound plays only on a
// start from zero with fuel left: 0 to 60 is heard, 60 to 70 is not.
void Controls_SetThrottle(DcbPlayer* a, uint32_t throttle) {
    uint32_t old = a->throttle;
    a->throttle = (uint8_t)throttle;
    if (a->autopilot == 2) a->autopilot = 0;
    if (a->fuel && throttle != 0 && old == 0) play_Sound(0, 0, 2, 0x80);
}

void Controls_Fire(DCB* aircraft) {
    DcbPlayer* a = aircraft_Of(aircraft);
    if (!a || gear_Down(*a)) return;
    // An override replaces the whole normal release, including the weapon damage and bomb attitude
    // tests below; only lowered gear stops it.
    if (a->fire_override) {
        a->fire_override(a);
        return;
    }
    if (damaged(DAMAGE_WEAPONS)) return;
    if (a->weapon == 3 && !Hud_CheckBombAttitude(a)) return;
    Weapon_ReleaseRequest(a);
}

void Controls_GearAndFlaps(DCB* aircraft) {
    DcbPlayer* a = aircraft_Of(aircraft);
    if (!a || a->on_ground) return;
    if (Settings.realistic_gear && OwnAircraft.ias >= (250 << 16)) return;
    if (!damaged(DAMAGE_FLAPS) && a->flap_motion == 0) {
        if (a->flaps == 0) {
            a->flap_motion = 1;
            Client_SendTrigger(0, 0);
            play_Sound(0, 0, 3, 0x46);
        } else if (a->flaps == FLIGHT_FLAPS_DOWN) {
            a->flap_motion = -1;
            Client_SendTrigger(0, 1);
            play_Sound(0, 0, 3, 0x46);
        }
    }
    if (a->gear_motion == 0) {
        if (a->gear == 0) {
            a->gear_motion = 1;
            play_Sound(0, 0, 4, 255);
            Client_SendTrigger(0, 5);
            play_Sound(6, 0xB, 0xE, 255);
        } else if (a->gear == FLIGHT_GEAR_UP) {
            a->gear_motion = -1;
            play_Sound(0, 0, 4, 255);
            Client_SendTrigger(0, 4);
        }
    }
}

void Controls_FlyAircraft(DCB* aircraft) {
    DcbPlayer* a = aircraft_Of(aircraft);
    if (!a) return;
    // While the look button is held the stick does not roll the aircraft; roll_input keeps the
    // zero set by Controls_ApplyToAircraft.
    if (!Controls_LookHeld()) a->roll_input = (int16_t)-Controls.roll_axis;
    // The lever acts only while the throttle is not zero and gives at least 60, so it can neither
    // start nor stop the engine. It writes the field directly, without the autopilot and sound
    // effects of Controls_SetThrottle.
    if (a->throttle != 0 && Settings.throttle_axis) {
        // Scales 0 to 127 onto 60 to 110. Results of 101 to 105 fall back to 100 and higher ones
        // jump to 110: a lever value of 114 gives 105 and so 100, while 115 gives 106 and so 110.
        uint32_t t = (((uint32_t)(Controls.throttle_axis & 0x7F) * 0x66CD) >> 16) + 60;
        if (t > 100) t = t <= 105 ? 100 : 110;
        a->throttle = (uint8_t)t;
    }
    a->rudder_input = Controls.rudder_axis;
    if (Controls.flags & INPUT_FIRE) Controls_Fire(a);
    if (Controls.flags & INPUT_GEAR) Controls_GearAndFlaps(a);
    // Runs after the lever, so a throttle command wins for this tick. With the lever in use the
    // next tick overwrites it, except for 0, which the test above leaves alone.
    if (Controls.command >= 1 && Controls.command <= CONTROL_COMMANDS) ControlCommands[Controls.command - 1](a);
    // The airbrake follows the held key, not the flag from the key table: it is out while B is
    // down and goes back to 0 on release, even if damaged.
    if (Keyboard.key_down[(uint8_t)'B']) {
        if (!damaged(DAMAGE_AIRBRAKE)) a->airbrake = FLIGHT_AIRBRAKE_OUT;
    } else {
        a->airbrake = 0;
    }
}

void Controls_EndFlight(DCB*) {
    if (Controls.command == 26) Game.mission_end = MISSION_LEAVE;
}
