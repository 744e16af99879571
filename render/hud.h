// Head-up display, message lines and the message log.
//
// The HUD is laid out in 320 x 240 layout units (times Viewport.scale_2d
// >> 16 in pixels); projected positions are held in 1/128 pixel.
#pragma once

#include <cstdint>

struct DCB;

// Shows a short message to the pilot (and enters it in the message log).
// Hud_AddMessageC is the same for the chat commands, cheats and pages.
void Hud_AddMessage(const char* text);
void Hud_AddMessageC(const char* text);
// Creates the message log for a game.
void hudrep_Init();
// Empties the message log (a session restarts).
void hudrep_Clear();
// Appends a line to the message log (the oldest goes when it is full);
// returns the number of lines it holds.
uint32_t hudrep_AddLine(const char* text);
// The head-up display at a client mission start (its work memory, then
// Hud_Reset), and its reset at mission start and end.
void Hud_Init();
void Hud_Reset();
// Each frame: the symbology (views with it), the line of the mission's
// outcome, and the message lines (true when their band was drawn).
void Hud_DrawSymbology();
void Hud_DrawOutcomeLine();
bool Hud_DrawMessages();
// The pitch ladder alone; the cockpit's attitude page borrows it with
// panel mode set (no labels, no clip window of its own).
void Hud_DrawPitchLadder();
// The message log as an overlay or page, and its key routine.
void hudrep_Draw();
void hudrep_HandleKey();

// Bomb release checks: the attitude allows a release (bombs left, pitch
// and roll within an eighth of a turn of level); a bomb released now lands
// within 16.0 of the aircraft's target.
bool Hud_CheckBombAttitude(const DCB* aircraft);
bool Hud_PredictBombHit(DCB* aircraft);
// A friendly landing base ahead: stored in Hud.landing_base. Sets
// Hud.wrong_way when the aircraft, gear down, heads down the runway the
// other way.
bool Hud_FindLandingBase(DCB* aircraft);

// The HUD's state. The flags are rebuilt every frame by Hud_DrawSymbology;
// the pipper, the target's off-screen flag and the landing base persist.
struct HudStateRecord {
    uint8_t landing_cue;     // a landing base is ahead this frame
    uint8_t looking_away;    // the view is turned off the nose
    uint8_t panel_mode;      // the cockpit panel draws the pitch ladder
    uint8_t target_offscreen;  // the current target was behind or outside the window
    uint8_t current_target;  // the current target's designator is being drawn
    uint8_t colour;          // palette index of the HUD colour
    uint8_t draw_colour;     // HUD colour or red
    uint8_t wrong_way;       // gear down, heading the other way down a runway
    uint8_t warning_index;   // 0 none, 1 or 2: the flashing warning (set by the flight systems)
    int32_t bore_x, bore_y;  // boresight offset, 1/128 pixel
    int32_t bore_px, bore_py;  // the same in pixels
    int32_t pipper_x, pipper_y;  // gun pipper, 1/128 pixel
    int32_t marker_x, marker_y;  // flight path marker, 1/128 pixel
    int32_t range_min, range_max, range_scale;  // range bar (whole units, 16.16 scale)
    int32_t landing_error;   // heading error to the runway (landing guidance)
    DCB* landing_base;       // the base the landing check found
};
extern HudStateRecord Hud;

// The four message lines.
constexpr uint32_t HUD_LINES = 4;
constexpr uint32_t HUD_LINE_SIZE = 130;     // 129 characters and the terminator
constexpr uint32_t HUD_SHOW_TICKS = 400;    // a message shows this long
constexpr int32_t HUD_BOX_TOP = 210;        // layout units
struct HudMessageRing {
    uint32_t write;       // next line to fill
    uint32_t last_tick;   // when the newest message came
    uint32_t visible;     // lines shown, 0..4
    uint32_t oldest;      // first line shown
    char lines[HUD_LINES][HUD_LINE_SIZE];
    int32_t box_top;      // layout units
};
extern HudMessageRing HudMessages;

// The message log: 32 lines of 128 bytes, line 0 the oldest. Its block
// lives as long as the program, so a message added between two games never
// lands in memory the client has given back.
constexpr uint32_t HUDREP_LINES = 32;
constexpr uint32_t HUDREP_LINE_SIZE = 128;
struct HudRepeaterRecord {
    char lines[HUDREP_LINES][HUDREP_LINE_SIZE];
    uint32_t count;
};
extern HudRepeaterRecord HudRepeater;
