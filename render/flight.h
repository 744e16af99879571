// Frame composition and the in-flight display shell: each in-flight frame
// in its fixed order, the in-flight pages, the overlays and toggles, the
// in-flight keys, time compression, screenshots and the quit prompt.
#pragma once

#include <cstdint>

#include "engine/input/key.h"

// The in-flight pages, numbered 1..13 (FlightPages[n - 1]).
enum : uint32_t {
    PAGE_NONE = 0,
    PAGE_QUIT_PROMPT = 1,
    PAGE_COMMAND_MENU = 2,
    PAGE_CHAT = 3,
    PAGE_MISSION_OVER = 4,
    PAGE_EJECTED = 5,
    PAGE_PAUSE = 6,
    PAGE_RESPAWN_CHOICE = 7,
    PAGE_ROSTER = 8,
    PAGE_MESSAGE_LOG = 9,
    PAGE_TEAM_RESULT = 10,
    PAGE_SCORES = 11,
    PAGE_PLAYER_LIST = 12,
    PAGE_FLIGHT_MAP = 13,
    FLIGHT_PAGE_COUNT = 13,
};

// Page flags.
enum : uint32_t {
    PAGE_HIDES_LABEL = 0x1,      // no head-up messages and no view label while open
    PAGE_KEEPS_HELD_KEYS = 0x2,  // the held view keys keep working
    PAGE_EVERY_TICK = 0x4,       // the controls call its key routine every tick and stop flying
    PAGE_NO_VIEW_KEYS = 0x8,     // the view keys are ignored
};

using PageRoutine = void (*)();
struct InFlightPage {
    PageRoutine draw;  // null: draws nothing
    PageRoutine key;   // null: swallows every key
    uint32_t flags;
};
extern const InFlightPage FlightPages[FLIGHT_PAGE_COUNT];

// The key event the shell and the pages are handling: its code (virtual
// key + 0x80 for an extended key + 0x100 with Shift + 0x400 with Ctrl),
// the virtual key with the extended bit alone, and the character it typed.
struct FlightKeyRecord {
    uint32_t last_key;
    uint8_t last_char;
    uint8_t character;
};
extern FlightKeyRecord FlightKey;

struct FlightOverlayRecord {
    uint32_t players_shown;
    uint32_t roster_shown;
    uint32_t log_shown;
    uint32_t map_mode;
};
extern FlightOverlayRecord FlightOverlay;

constexpr uint32_t FLIGHT_VIEW_NAME_SIZE = 64;
constexpr uint32_t FLIGHT_SUBJECT_LABEL_SIZE = 128;
constexpr uint32_t FLIGHT_LABEL_TICKS = 400;  // a view's label shows this long after the switch

struct FlightDisplayRecord {
    uint8_t goals_shown;
    uint8_t key_help_shown;
    uint8_t scores_shown;
    uint8_t hud_panel_shown;   // the cockpit panels over the outside view
    uint8_t palette_changed;   // the work palette went to the screen last frame
    uint32_t debug_info_shown;
    uint8_t pending_mode;      // 2: make the display mode again
    uint8_t pending_action;    // 3: take a screenshot
    uint8_t time_step;         // time compression step 0..3
    uint32_t shot_number;
    uint32_t label_tick;       // tick of the last view switch
    uint32_t resolution_index;
    char view_name[FLIGHT_VIEW_NAME_SIZE];
    char subject_label[FLIGHT_SUBJECT_LABEL_SIZE];
    // What the running game shares with the shell.
    const InFlightPage* page;           // the open page, or null
    const InFlightPage* previous_page;  // where it returns when it closes
    uint32_t mission_over_view;         // the mission-end fly-by runs
    uint32_t view_keys_enabled;
    uint8_t page_blocks_keys;           // the open page blocks the held keys (each frame)
    uint8_t music_paused;
    uint8_t ejected;
    uint32_t pause_tick;
    uint32_t gload_kind;   // 1 blackout, other nonzero redout (the flight model writes both)
    uint32_t gload_level;  // in 1/4096
};
extern FlightDisplayRecord FlightDisplay;

// Ticks per timer event of the four compression steps.
constexpr uint32_t FLIGHT_COMPRESSION_STEPS = 4;
extern const uint8_t TimeCompressionFactors[FLIGHT_COMPRESSION_STEPS];

// The stick positions of the controls' input sample.
struct FlightStickSample {
    int16_t roll_axis;    // -127..127
    int16_t pitch_axis;   // -1023..1023
    int16_t rudder_axis;  // -127..127
};

// A client mission start: toggles, pages, overlays, compression and the
// screenshot count cleared, the view keys on.
void FlightDisplay_ResetForMission();
// Action 1: the 3D window of the resolution index moved by step (0 or 1);
// any other action makes the display mode again (window or full screen).
void FlightDisplay_ApplyScreenMode(uint32_t action, int32_t step);
// At level start: the resolution index 1 (640 x 480) and its 3D window.
void FlightDisplay_ApplyScreenMode();
// Composes and presents one in-flight frame.
void FlightDisplay_ComposeFrame();
// Clears the flight overlays.
void FlightDisplay_ClearOverlay();
// Opens page n (1..13, PAGE_*); the page open before is where it returns.
void FlightDisplay_OpenPage(uint32_t page);
void FlightDisplay_OpenPageC(uint32_t page);
// Closes the open page: back to the page it was opened over.
void FlightDisplay_ClosePage();
// The page record of n, or null for PAGE_NONE and numbers past the table.
const InFlightPage* FlightDisplay_Page(uint32_t page);
bool FlightDisplay_PageIs(uint32_t page);
// One key event (the controls hand every event of the tick here); its
// code, virtual key and character go to FlightKey for the pages.
void FlightDisplay_HandleKey(KeyEvent event);
// The keys that work on the flight map too (T, Shift+T, P, Q, Y, keypad 8).
void FlightDisplay_HandleToggleKeys();
void FlightDisplay_HandleToggleKeysC();
// The view of FlightKey.last_key, when it names one whose view has a subject.
void FlightDisplay_SelectViewByKey();
// The held view keys, per tick (render/camera.cpp).
void FlightDisplay_HandleHeldKeys();
void FlightDisplay_SetTimeCompression(uint32_t step);
// Back to one tick per event when the stick has moved (the flight model,
// every step).
void FlightDisplay_CancelTimeCompression(const FlightStickSample& sample);
// The sample shows the stick or the rudder moved.
bool FlightDisplay_IsStickMoved(const FlightStickSample& sample);
// Counts one frame and gives the frame rate, 16.16 frames per second.
int32_t FlightDisplay_GetFrameRate();
void FlightDisplay_UploadPalette();
void FlightDisplay_ResetWorkPalette();

void QuitPrompt_Draw();
void QuitPrompt_HandleKey();
void QuitPrompt_Confirm();
void QuitPrompt_Reset();
// The same as QuitPrompt_Reset (client start).
void FlightDisplay_ResetQuitPrompt();

// Draws "loading" over the last frame while a new level loads.
void flightpage_ShowLoadingText();
// The dedicated server's status screen header.
void flightpage_DrawServerHeader();
