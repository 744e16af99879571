// The HUD's message lines as far as the rest of the game may look at them,
// and what the HUD's own files share.
#pragma once

#include <cstdint>

struct BitmapFont;
struct StringTableEntry;

// Messages shown since the program started (a running count).
uint32_t hud_MessageCount();
// The message shown back + 1 messages ago (0 the newest) as it was given,
// without the line's colour prefix; null past the four lines or after a
// reset.
const char* hud_RecentMessage(uint32_t back);

// The in-flight texts the HUD formats.
enum : int32_t {
    HUDTEXT_OUTCOME = 16,        // 16..18 by outcome
    HUDTEXT_AUTOPILOT_LEVEL = 0xB9,
    HUDTEXT_AUTOPILOT_ROUTE = 0xBA,
    HUDTEXT_AIRBRAKE = 0xBB,
    HUDTEXT_AFTERBURNER = 0xBC,
    HUDTEXT_CHAFF_WARNING = 0xBD,  // warning bit 1
    HUDTEXT_NORTH = 0xBE,          // 0xBE..0xC1: N, E, S, W
    HUDTEXT_FLAPS = 0xC2,
    HUDTEXT_MISSILE_WARNING = 0xC3,  // warning bit 0
    HUDTEXT_FUEL = 0xC4,
    HUDTEXT_GEAR = 0xC5,
    HUDTEXT_GLOAD = 0xC6,
    HUDTEXT_UNKNOWN_TARGET = 0xC7,
    HUDTEXT_RADAR = 0xC9,
    HUDTEXT_WARNING = 0xCA,      // 0xCA, 0xCB by warning index
    HUDTEXT_TARGET_NAME = 0xCE,
    HUDTEXT_TARGET_RANGE = 0xCF,
    HUDTEXT_THROTTLE = 0xD0,
    HUDTEXT_CLOSURE = 0xD1,
    HUDTEXT_WAYPOINT = 0xD2,
    HUDTEXT_WAYPOINT_TASK = 0xD3,
    HUDTEXT_WAYPOINT_RANGE = 0xD4,
    HUDTEXT_WEAPON_COUNT = 0xD5,  // 0xD5..0xD8 by weapon
    HUDTEXT_TARGETED_WARNING = 0xD9,  // warning bit 2
    HUDTEXT_SCORE = 0xDA,
    HUDTEXT_AOA = 0xDB,
    HUDTEXT_SHOOT = 0xDC,
    HUDTEXT_MACH = 0xDD,
    HUDTEXT_RELEASE = 0xDE,
    HUDTEXT_CLIMB = 0xDF,
    HUDTEXT_WRONG_WAY = 0xE0,
    HUDTEXT_RUNWAY = 0xE1,
    HUDTEXT_OVERSPEED = 0xE2,
};

// Knots at or above which the overspeed warning shows (16.16).
constexpr int32_t HUD_OVERSPEED = 0x3200000;

// Helpers of the HUD's files.
const StringTableEntry* hud_Entry(int32_t n);  // null when the table lacks it
int32_t hud_Scaled(int32_t units);             // layout units to pixels
const BitmapFont* hud_Font(uint32_t which);    // LFONT_*
// Speed (16.16 per tick) in knots, 16.16.
int32_t hud_Knots(int32_t speed);
// The readouts' values, as the symbology formats them.
int32_t hud_HeadingDegrees(int32_t yaw);
void hud_AltitudeParts(int32_t y, int32_t* thousands, int32_t* rest);
int32_t hud_ClimbRate(int32_t velocity_y);
int32_t hud_Mach(int32_t speed);

// The texts of the readouts as the symbology shows them, from the aircraft
// and the HUD's state of the frame (an empty text where the game's table
// lacks the format or the value does not apply).
constexpr uint32_t HUD_READOUT_SIZE = 48;
struct HudReadouts {
    char climb[HUD_READOUT_SIZE];
    char mach[HUD_READOUT_SIZE];
    char throttle[HUD_READOUT_SIZE];  // the throttle, or the afterburner's text
    char gload[HUD_READOUT_SIZE];
    char aoa[HUD_READOUT_SIZE];
    char fuel[HUD_READOUT_SIZE];
    char heading[HUD_READOUT_SIZE];   // a compass point or the degrees
    char speed[HUD_READOUT_SIZE];
    char alt_thousands[HUD_READOUT_SIZE];
    char alt_rest[HUD_READOUT_SIZE];
    char weapon[HUD_READOUT_SIZE];    // the selected weapon and its count
    char waypoint[HUD_READOUT_SIZE];
    char waypoint_range[HUD_READOUT_SIZE];
    char target_name[HUD_READOUT_SIZE];
    char target_range[HUD_READOUT_SIZE];
    char closure[HUD_READOUT_SIZE];
};
struct DcbPlayer;
void hud_FormatReadouts(const DcbPlayer* aircraft, HudReadouts* out);
