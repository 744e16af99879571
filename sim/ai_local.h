// AI pilots: the records the AI modules share (creation and losses in
// sim/ai.cpp, the behaviour steps, the behaviour interpreter). Server side.
#pragma once

#include <cstdint>

#include "sim/dcb.h"
#include "sim/mission.h"

// AI states (DcbAi.ai_state).
enum : uint8_t {
    AI_STATE_WAITING = 0,      // waiting for a trigger
    AI_STATE_TAXI = 1,
    AI_STATE_WAYPOINT = 2,     // following its route
    AI_STATE_TAKING_OFF = 3,
    AI_STATE_FOLLOWING = 4,    // following its leader
    AI_STATE_ATTACKING = 5,
    AI_STATE_EVADING = 6,
    AI_STATE_AVOIDING_GROUND = 7,
    AI_STATE_LANDING = 8,
    AI_STATE_BOMBING = 9,
    AI_STATE_ESCORTING = 10,
    AI_STATE_COUNT = 11,
};

// DcbAi.ai_kind.
enum : uint8_t { AI_KIND_AIRCRAFT = 1, AI_KIND_GROUND = 2 };
// DcbAi.activity.
enum : uint8_t { AI_ACTIVE = 1, AI_DAMAGED = 2 };
// DCB.side_flags.
enum : uint8_t {
    AI_SIDE_PLAYER = 2,
    AI_SIDE_ENEMY = 4,
    AI_SIDE_FRIENDLY = 8,
    AI_SIDE_COUNTED = 0x10,   // counted in the kill tally (airborne)
    AI_SIDE_WINGMAN = 0x20,   // the player's wingman
    AI_SIDE_NO_THINK = 0x80,  // never linked into the active list
};
// DCB.state_flags of AI objects.
enum : uint8_t { AI_ON_AIRBORNE = 1, AI_ON_GROUND = 2, AI_ON_SAM_SITE = 4 };
// DcbAi.placement_flags.
enum : uint8_t { AI_PLACE_TALLY = 1, AI_PLACE_BOMB_TARGET = 2, AI_PLACE_UNSEEN = 4 };
// DcbAi.category bits.
enum : uint8_t {
    AI_CAT_FIGHTER = 2, AI_CAT_BOMBER = 4, AI_CAT_UNARMED = 8, AI_CAT_GROUND = 0x10, AI_CAT_STATIC = 0x20,
};
// Ground-unit kinds (placement type byte of class 1).
enum : uint8_t {
    AI_UNIT_AAA = 0,
    AI_UNIT_LAUNCHER = 1,
    AI_UNIT_SAM_SITE = 2,
    AI_UNIT_SAM_EMPTY = 3,     // a missile site without launchers
    AI_UNIT_FLAK = 4,
    AI_UNIT_INERT = 5,
    AI_UNIT_FORTIFIED = 6,     // fortified missile and flak site
    AI_UNIT_KINDS = 7,
};

constexpr uint32_t AI_GROUPS = MISSION_GROUPS;   // group numbers 0..127
constexpr uint32_t AI_FLIGHT_WINGMEN = 10;       // wingman slots of a flight
constexpr uint8_t AI_PLAYER_GROUP = 7;           // the player's wingmen
constexpr uint32_t AI_SITE_SLOTS = 64;           // missile sites of a level
constexpr uint32_t AI_LAUNCHER_SLOTS = 128;      // missile launchers of a level
constexpr int32_t AI_LAUNCHER_REACH = 1900 << 16;  // a launcher belongs to a site this near
constexpr uint32_t AI_LAUNCHER_READY = 9600;     // frames back of a new launcher's last launch
constexpr uint32_t AI_PROXIMITY_PERIOD = 64;     // frames between proximity events
constexpr int32_t AI_PROXIMITY_RANGE = 15200;    // units
constexpr int32_t AI_NAUTICAL_MILE = 380;        // units

// The AI's per-session state, cleared by Ai_ResetStatics. The per-group
// alive and on-ground counters are the mission record's
// (Mission.group_aircraft_alive, group_aircraft_on_ground,
// group_ground_alive); Game.objects_by_id holds each group's leader.
struct AiRecord {
    DCB* flights[AI_GROUPS][AI_FLIGHT_WINGMEN];   // wingman k of a group in slot k-1
    uint8_t wingman_count[AI_GROUPS];             // filled slots of each flight
    uint8_t initial_aircraft[AI_GROUPS];          // alive counts after creation
    uint8_t initial_ground[AI_GROUPS];
    DCB* sites[AI_SITE_SLOTS];                    // missile sites (kind 2)
    uint32_t site_count;
    DCB* launchers[AI_LAUNCHER_SLOTS];            // missile launchers (kind 1)
    uint32_t launcher_count;
    uint32_t aircraft_phase;                      // rolling start phase of aircraft frame counters (0..63)
    uint32_t ground_phase;                        // rolling start phase of ground sites (0..31)
    uint32_t airborne_counted[2];                 // counted airborne aircraft: [0] enemy, [1] friendly
};
extern AiRecord Ai;

// The AI record of an object of an AI-sized pool; null for anything else
// (player aircraft, effects, statics).
DcbAi* Ai_Record(DCB* object);
// The next member of an object's flight: an AI member's next member, or
// the AI wingman of a player's aircraft. Null for none.
DCB* Ai_NextMember(DCB* object);
// The leader of a group: Game.objects_by_id[group] (null past the groups).
DCB* Ai_GroupLeader(uint32_t group);
// Side index of the airborne counts: 1 friendly, 0 otherwise.
inline uint32_t Ai_TallySide(const DCB* object) { return (object->side_flags & AI_SIDE_FRIENDLY) ? 1u : 0u; }
// The aircraft left the ground (take-off): a tally aircraft is marked
// counted and its side's airborne count rises.
void Ai_CountAirborne(DCB* object);

// Ends the game with a "Mission Error" box: format holds one %s, the
// object's name.
[[noreturn]] void Ai_MissionError(const char* format, DCB* object);
