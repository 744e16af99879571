// The in-flight pages and overlays drawn over the flight view: goals,
// mission over, pause, respawn choice, roster, team result and scores, the
// score and key help overlays, the player list, the tactical map and the
// command menu. Each page is a draw routine and a key routine; the display
// shell (render/flight.h) opens them and feeds them keys (FlightKey).
//
// Pages are drawn in unscaled 640 x 480 pixels into Viewport.frame.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitmapFont;
struct DCB;
struct GoalList;
struct RosterEntry;

void flightpage_DrawGoals();
void flightpage_DrawKeyHelp();
void flightpage_DrawScoreOverlay();
void flightpage_DrawMissionOver();
void flightpage_MissionOverKey();
void flightpage_DrawPause();
void flightpage_PauseKey();
void flightpage_DrawRespawnChoice();
void flightpage_RespawnChoiceKey();
void flightpage_DrawRoster();
void flightpage_RosterKey();
void flightpage_DrawTeamResult();
void flightpage_DrawScores();
void flightpage_ResultKey();
void flightpage_DrawPlayerList();
void flightpage_PlayerListKey();

// Text helpers of the pages; each returns the y of the next line.
int32_t flightpage_DrawCentred(int32_t y, uint8_t colour, const char* text, const BitmapFont* font);
int32_t flightpage_DrawCentredText(int32_t y, uint8_t colour, int32_t text, const BitmapFont* font);
int32_t flightpage_DrawCentredAt(int32_t y, uint8_t colour, int32_t text, const BitmapFont* font, int32_t centre_x);
int32_t flightpage_DrawLine(int32_t y, uint8_t colour, int32_t text, int32_t x, const BitmapFont* font);
int32_t flightpage_DrawCentredLine(int32_t y, const char* text);
// One goal list at y: nothing (y unchanged) for a list without goals.
int32_t flightpage_DrawGoalList(const GoalList* list, int32_t title, int32_t y, uint8_t title_colour,
                                uint8_t open_colour, uint8_t finished_colour);
// The text appended to a finished goal (25, or 26 on the fail list).
extern uint32_t flightpage_status_text;
// A score line: the player's name (with the squadron's), and the score.
void flightpage_FormatScore(const RosterEntry* entry, int32_t score, char* out, size_t capacity);
// The player list's first row moved by delta (within the roster).
void flightpage_ScrollPlayerList(int32_t delta);
// The roster entries the client may show: its count held to the roster.
uint32_t flightpage_RosterCount();
// The respawn choice: 0 the first side's loadout, 1 the second's.
void flightpage_ApplyRespawnChoice(uint32_t choice);
void flightpage_UpdateLoadoutKind();
// Splits a key help line "left-right[;comment]" into its two parts, each
// cut to its buffer.
void flightpage_SplitKeyLine(const char* line, char* left, size_t left_size, char* right, size_t right_size);
// Forgets the key help table (a new mission loads it again).
void flightpage_ForgetKeyHelp();
// The player list's first row.
extern uint32_t flightpage_player_list_top;

// The tactical map (multiplayer, key M): drawn in place of the 3D scene
// while FlightOverlay.map_mode is set.
struct FlightMapRecord {
    int32_t origin_x, origin_y;   // screen position of the first grid line
    int32_t zoom;                 // 16.16, FLIGHTMAP_ZOOM_MIN..FLIGHTMAP_ZOOM_MAX
    int32_t cell;                 // pixels of one grid cell
    int32_t scale;                // pixels per world unit x 2^32
    int32_t first_column, first_row;
    int32_t pan_x, pan_z;         // the map centre's offset from the aircraft, world units
};
extern FlightMapRecord FlightMap;
// The map state is cleared at its first draw of each mission.
extern uint32_t flightmap_initialised;
constexpr int32_t FLIGHTMAP_ZOOM_START = 0x20000;
constexpr int32_t FLIGHTMAP_ZOOM_MIN = 0x14000;
constexpr int32_t FLIGHTMAP_ZOOM_MAX = 0xE8400;
void flightmap_Draw();
void flightmap_HandleKey();
// Column name of a grid index: "A".."Z", then "AA".."FF"; the index wraps at 32.
void flightmap_ColumnName(uint32_t index, char* out, size_t capacity);
// The aircraft's own square, "COLUMN,ROW".
void flightmap_SquareName(const int32_t position[3], char* out, size_t capacity);
// The grid for a map centre (x, z world units): fills FlightMap's scale,
// cell, origins and first column and row, and draws it.
void flightmap_DrawGrid(int32_t x, int32_t z);

// The command menu of the wingman orders (single player, key W).
constexpr uint32_t CMDMENU_ORDERS = 10;
void cmdmenu_Draw();
void cmdmenu_HandleKey();
int32_t cmdmenu_Width();
// Whether order n is offered to the aircraft now (false without a wingman).
bool cmdmenu_OrderAvailable(uint32_t order, const DCB* aircraft);

// Descriptions of a waypoint's AI command (20 bytes of the mission file),
// in TextScratch[0]: as the HUD shows it, and as the mission map does.
const char* Hud_DescribeWaypoint(const uint8_t* command);
const char* Hud_DescribeAiCommand(const uint8_t* command);
const char* Hud_DescribePlacementGroup(const uint8_t* command);
