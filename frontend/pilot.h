// The pilot: one campaign career, the current one in the global record
// Pilot, saved in the roster slot's file "slot%02d.sav" (the record's 3128
// bytes, little-endian, nothing else).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/system/module.h"
#include "sim/campaign.h"

constexpr uint32_t PILOT_RECORD_SIZE = 3128;
constexpr uint32_t PILOT_NAME_SIZE = 32;
constexpr uint32_t PILOT_NAME_MAX = 21;  // characters a player may give a pilot
constexpr uint32_t PILOT_WAYPOINTS = 32;
constexpr uint32_t PILOT_WAYPOINT_SIZE = 20;
constexpr uint32_t PILOT_SLOTS = 9;

struct PilotRecord {
    uint16_t reserved_0;
    uint16_t slot;              // roster slot 1..9; 0 none (nothing is saved)
    MissionStatsRecord career;  // the career counters; the last is the total score
    char name[PILOT_NAME_SIZE];
    CampaignState campaign;
    uint16_t stage;              // current campaign, from 1
    uint16_t mission;            // current mission within it, from 1
    uint16_t mission_advanced;   // the pilot moved on to a new mission
    uint16_t campaign_advanced;  // a new campaign began
    uint8_t campaign_done;       // the last campaign is complete
    uint8_t intro_seen;
    uint8_t reserved_2446[18];
    uint32_t loadout[3];
    uint32_t reserved_2476;
    uint32_t flight_time;  // minutes
    uint32_t waypoint_count;
    uint8_t waypoints[PILOT_WAYPOINTS][PILOT_WAYPOINT_SIZE];
};
static_assert(sizeof(PilotRecord) == PILOT_RECORD_SIZE);
static_assert(offsetof(PilotRecord, career) == 4);
static_assert(offsetof(PilotRecord, name) == 88);
static_assert(offsetof(PilotRecord, campaign) == 120);
static_assert(offsetof(PilotRecord, stage) == 2436);
static_assert(offsetof(PilotRecord, campaign_done) == 2444);
static_assert(offsetof(PilotRecord, loadout) == 2464);
static_assert(offsetof(PilotRecord, flight_time) == 2480);
static_assert(offsetof(PilotRecord, waypoints) == 2488);

extern PilotRecord Pilot;

// The record's file bytes and back. Decoding terminates the name.
void pilot_Encode(const PilotRecord* pilot, uint8_t* bytes);
void pilot_Decode(const uint8_t* bytes, PilotRecord* pilot);
// "slot%02d.sav" of a slot 1..9.
void pilot_FileName(uint32_t slot, char* name, uint32_t capacity);

// What a slot's file holds.
enum : uint32_t {
    PILOT_FILE_NONE = 0,     // no file: the slot is free
    PILOT_FILE_PILOT = 1,    // a pilot (its name may be empty)
    PILOT_FILE_DAMAGED = 2,  // a file of the wrong size or unreadable: never flown, never written over
};
// Reads a slot's file into pilot (cleared first); the file's state.
uint32_t pilot_ReadSlot(uint32_t slot, PilotRecord* pilot);

// Writes the pilot to "slot%02d.sav" of its slot (a temporary file renamed
// over it); nothing for slot 0 or in a multiplayer game. 1 when written.
int newcamp_SavePilot();
// Loads the pilot of Pilot.slot; the flight plan and the advanced flags
// start cleared. A damaged file is not read: Pilot is cleared, Pilot.slot
// becomes 0 (so nothing is saved over the file) and the result is
// PILOT_FILE_DAMAGED. A missing file leaves a fresh pilot of that slot.
uint32_t newcamp_LoadPilot();
// A fresh pilot in the selected slot (campaign 1, mission 1), saved at once.
void newcamp_NewPilot();

// Saves asked for since the last reset (every call of newcamp_SavePilot
// that had a slot and a single-player game).
extern uint32_t PilotSaveRequests;

// ------------------------------------------------------------- the roster

constexpr uint32_t PILOT_SLOT_NAME_SIZE = 22;
extern char pilot_slot_names[PILOT_SLOTS][PILOT_SLOT_NAME_SIZE];
extern uint32_t pilot_slot_state[PILOT_SLOTS];  // PILOT_FILE_*
extern int32_t newcamp_selected_slot;           // 0..8, -1 none
extern char* newcamp_edit_name;
extern uint32_t newcamp_editing;
extern char newcamp_name_backup[128];
extern int32_t contcamp_selected_slot;

// The one rule for names a player gives: at least one character above '!'
// and below 128 that is not part of a colour code ('~' and the character
// after it).
bool pilot_NameIsVisible(const char* name);
void newcamp_ReadSlotNames();

// The roster screens.
extern const ModuleRecord NewCampModule;
extern const ModuleRecord ContCampModule;
void contcamp_GoMainMenu();
void contcamp_Continue();
void newcamp_SelectSlot(int32_t k);
void newcamp_OnNameClick(int32_t k);
void newcamp_EditName();
void newcamp_OnClickAway();
void newcamp_DeletePilot();
void newcamp_OnAccept();
void newcamp_OnBack();
void newcamp_UpdateButtons();
void newcamp_DrawScreen();
void contcamp_DrawScreen();
// Restores the accept area (menu text a's position to text b's) from the
// background, draws the accept button's label again and, for a negative
// slot, shades the area with the level.
void contcamp_DrawAcceptArea(const uint8_t* background, int32_t pitch, struct MenuButton* accept, uint32_t text,
                             uint32_t corner_a, uint32_t corner_b, uint8_t level, int32_t slot);

// What the two roster screens share.
struct BitmapFont;
void roster_DrawTextField(uint32_t position_text, const char* text, int32_t width, const BitmapFont* font,
                          uint32_t typing);
void roster_DrawHeadlines(uint32_t first, uint32_t second);
// The message about slot k's damaged file, in the popup box.
void roster_ShowDamaged(int32_t k);
// The screen's background (its palette becomes the screen's); another of
// the menus' backdrops when the picture is missing.
uint8_t* roster_LoadBackground(const char* picture);
// The menu texts of the nine slot buttons, and what a slot's name field
// shows: the pilot's name, or the slot's own text while it is empty.
extern const uint32_t RosterSlotTexts[PILOT_SLOTS];
const char* roster_SlotLabel(uint32_t k);
// A button of the two campaign screens: the slot buttons (kind 8) are bare
// marks, the name field beside each says which slot it is; other buttons
// carry their label to the right.
struct MenuButton;
struct HotSpot;
MenuButton roster_CampaignButton(uint32_t text, void (*routine)(HotSpot*, uint32_t), uint32_t kind);
void roster_SetSlotColours(struct MenuButton* list);
// LevelSelect names the pilot's campaign mission ("C%dM%d.ORF", and the
// ".REF" too when asked).
void roster_SetCampaignMission(int with_ref);

// Screens and records of the other front-end parts the roster leads to.
extern const ModuleRecord MisBriefModule;
extern const ModuleRecord StatsModule;
extern const ModuleRecord* menu_return_screen;
void mainmenu_Leave();
