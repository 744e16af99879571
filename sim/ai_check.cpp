// The AI's checks of a mission file's placements, run with the file's own
// checks by the loader and the mission tool: every flight of AI aircraft
// fits the wingman slots and the formations its wingmen fly, and the
// player's wingmen start on the ground.
#include <algorithm>
#include <cstdio>

#include "sim/ai.h"
#include "sim/ai_local.h"
#include "sim/aircraft_types.h"
#include "sim/mission.h"

int Ai_CheckPlacements(const uint8_t* placements, uint32_t count, uint32_t* record, char* text, uint32_t capacity) {
    uint8_t members[AI_GROUPS] = {};
    for (uint32_t i = 0; placements && i < count; i++) {
        const uint8_t* p = placements + (size_t)i * MISSION_PLACEMENT_SIZE;
        bool ai = p[PLACE_ACTIVE] && (p[PLACE_KIND] == PLACE_KIND_ENEMY || p[PLACE_KIND] == PLACE_KIND_FRIENDLY);
        if (!ai || p[PLACE_CLASS] != PLACE_CLASS_AIRCRAFT) continue;
        if (p[PLACE_GRADED] == PLACE_GRADED_MARK && p[PLACE_GRADE] > 0) continue;  // never created
        uint8_t g = p[PLACE_GROUP];
        const char* fault = nullptr;
        uint32_t limit = 0;
        if (g >= AI_GROUPS) {
            fault = "placement %u: group %u is past the %u groups";
            limit = AI_GROUPS;
        } else if (g == AI_PLAYER_GROUP && p[PLACE_AIRBORNE]) {
            // The player's wingmen wait on the field for his take-off.
            fault = "placement %u: group %u, the player's wingmen, cannot start in the air";
        } else if (p[PLACE_FORMATION] >= FORMATIONS) {
            fault = "placement %u: group %u flies formation %u, which does not exist";
            limit = p[PLACE_FORMATION];
        } else {
            // The player's wingman group has no leader: every aircraft is a wingman.
            uint32_t wingman = g == AI_PLAYER_GROUP ? members[g] + 1u : members[g];
            uint32_t cap = std::min<uint32_t>(AI_FLIGHT_WINGMEN, Formation_Capacity(p[PLACE_FORMATION]));
            if (wingman > cap) {
                fault = "placement %u: flight %u has more wingmen than its formation's %u places";
                limit = cap;
            }
            members[g]++;
        }
        if (fault) {
            if (record) *record = i;
            if (text && capacity) std::snprintf(text, capacity, fault, i, g, limit);
            return 0;
        }
    }
    return 1;
}
