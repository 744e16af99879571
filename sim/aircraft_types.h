// Aircraft types and formations: the performance and behaviour of the
// computer-flown aircraft, and the offsets that place wingmen around their
// leader. Constant data; missions only select entries (the placement's type
// and formation bytes).
#pragma once

#include <cstdint>

#include "sim/bytecode.h"

// Categories of an aircraft type (target filters, weapon choice).
enum : uint8_t {
    AIRCRAFT_FIGHTER = 2,
    AIRCRAFT_BOMBER = 4,
    AIRCRAFT_UNARMED = 8,
};

// Height bands of the evasion masks, by height above the highest ground
// corner: up to 375 units, above 375 and below 1800, from 1800.
constexpr uint32_t AIRCRAFT_HEIGHT_BANDS = 3;
constexpr uint32_t AIRCRAFT_SKILLS = 4;
constexpr int32_t AIRCRAFT_LOW_BAND_TOP = 375 << 16;     // 16.16, still the low band
constexpr int32_t AIRCRAFT_HIGH_BAND_BOTTOM = 1800 << 16;  // 16.16, already the high band

// Bits of an evasion mask word: the manoeuvre BC_EVADE_TURN + bit.
enum : uint16_t {
    EVADE_BIT_TURN = 0x01,
    EVADE_BIT_HALF_LOOP = 0x02,
    EVADE_BIT_DIVE_TURN = 0x04,
    EVADE_BIT_SPLIT = 0x08,
    EVADE_BIT_WEAVE = 0x10,
    EVADE_BIT_LOOP = 0x20,
    EVADE_BIT_SCISSORS = 0x40,
    EVADE_BIT_TURN_CLIMB = 0x80,
};

struct AircraftType {
    int32_t top_speed;       // 16.16 units per frame
    int32_t takeoff_speed;   // the take-off roll ends when it is reached
    int32_t cruise_speed;    // route flying, air starts, attack approaches
    int32_t yaw_rate;        // 25-bit angle per frame, before the skill turn factor
    int32_t pitch_rate;
    int32_t roll_rate;
    int32_t acceleration;    // speed change per frame, 16.16
    uint16_t hit_points;
    uint8_t category;        // AIRCRAFT_*
    uint16_t pause;          // frames waited after an evasive manoeuvre, before the skill factor
    int32_t corner_speed;    // above it every turn costs speed
    uint32_t start_program;  // BC_* program names
    uint32_t route_program;
    uint32_t attack_program;
    uint16_t evasion[AIRCRAFT_HEIGHT_BANDS][AIRCRAFT_SKILLS];  // allowed manoeuvres, EVADE_BIT_*
};

constexpr uint32_t AIRCRAFT_TYPES = 13;
extern const AircraftType* const AircraftTypes[AIRCRAFT_TYPES];

// The type record of a type number, or null outside the table.
const AircraftType* AircraftType_Get(uint32_t type);
// The height band (0..2) of a height above the highest ground corner.
uint32_t AircraftType_HeightBand(int32_t height);
// The allowed-manoeuvre mask of a type for a skill and a height above the
// highest ground corner. A skill above 3 counts as 3; a missing type allows
// the plain turn only.
uint16_t AircraftType_EvasionMask(const AircraftType* type, uint32_t skill, int32_t height);

// Skill factors, 16.16, for skill 0..3: turn rates, speed settings and the
// pause after a manoeuvre.
constexpr int32_t SkillTurnFactor[AIRCRAFT_SKILLS] = {0xCCCC, 0xD999, 0xE666, 0x10000};
constexpr int32_t SkillSpeedFactor[AIRCRAFT_SKILLS] = {0xC000, 0xCCCC, 0xE666, 0x10000};
constexpr int32_t SkillPauseFactor[AIRCRAFT_SKILLS] = {0x10000, 0xD1EB, 0xA8F5, 0x8000};

// ---- Formations ----------------------------------------------------------------------

// A wingman's place in its formation, 16.16 units from the leader (x to the
// right, y up, z forward, turned by the leader's heading only), and the
// pitch offset of its break: the raw word is added to the 25-bit pitch.
struct FormationEntry {
    int32_t x, y, z;
    int32_t pitch_offset;
};
struct Formation {
    const FormationEntry* entries;
    uint32_t count;
};

constexpr uint32_t FORMATIONS = 8;
// A flight never holds more wingmen than this, whatever its formation.
constexpr uint32_t FLIGHT_MAX_WINGMEN = 10;
extern const Formation Formations[FORMATIONS];
// The entry every escorting flight leader keeps on the escorted object.
extern const FormationEntry FormationEscort;

// The entry of wingman k (1, 2, ...) of a formation, or null when the
// formation has no such entry (invalid mission data).
const FormationEntry* Formation_Entry(uint32_t formation, uint32_t wingman);
// How many wingmen a flight on that formation can hold (0 for a formation
// out of the table).
uint32_t Formation_Capacity(uint32_t formation);
