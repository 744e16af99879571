// Stand-ins for routines of other modules the weapons call before those
// modules exist. Each is a weak definition: the module's own definition
// replaces it at link time.
#include "render/terrain.h"
#include "sim/relations.h"

#define STANDIN __attribute__((weak))

// One sample every 64 units from the object toward the point, the point
// itself not sampled: blocked where the ground is at or above the sample.
STANDIN bool Target_SegmentBlocked(const DCB* object, const int32_t point[3]) {
    if (!object || !point) return false;
    int64_t d[3], longest = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = (int64_t)point[i] - object->position[i];
        longest = d[i] < 0 ? (-d[i] > longest ? -d[i] : longest) : (d[i] > longest ? d[i] : longest);
    }
    int64_t steps = longest / ((int64_t)TARGET_SIGHT_STEP << 16);
    for (int64_t k = 1; k <= steps; k++) {
        int32_t p[3];
        for (int i = 0; i < 3; i++) p[i] = (int32_t)(object->position[i] + d[i] * k / (steps + 1));
        if (Terrain_GetMaxCornerHeight(p) >= p[1] && Terrain_GetHeight(p) >= p[1]) return true;
    }
    return false;
}
