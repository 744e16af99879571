// Object relations and target searches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/dcb.h"

// Empties the target list of a pool set.
void Rel_ClearTargets(DcbPoolSet* set);
// Enters an aircraft or missile in its set's target list.
void Rel_Register(DCB* object, DcbPoolSet* set);
// Takes an object out of every relation (target lists, other objects'
// targets).
void Rel_Release(DCB* object);

// The player's target searches. Masks: the side flags a candidate must
// carry one of, and its state flags.
// The nearest acceptable object nearer than range and in line of sight.
DCB* Target_FindNearest(DCB* searcher, int32_t range, uint32_t side_mask, uint32_t state_mask);
// The radar contacts: up to four, nearest first, within range; the first
// becomes the searcher's target when it has none.
void Target_BuildRadarList(DCB* searcher, int32_t range, uint32_t state_mask, uint32_t side_mask);
// Empties the radar contacts.
void Target_ClearRadar();
// The searcher's target becomes the contact after or before its current one.
void Target_RadarNext(DCB* searcher);
void Target_RadarPrevious(DCB* searcher);
// The next or previous acceptable object of the target list in the nose
// cone and in line of sight, after the current target; none after a full
// pass.
DCB* Target_CycleNext(DCB* searcher, uint32_t side_mask, uint32_t state_mask);
DCB* Target_CyclePrevious(DCB* searcher, uint32_t side_mask, uint32_t state_mask);

// Side flags (DCB.side_flags) and state flags (DCB.state_flags) the
// searches read.
enum : uint8_t {
    TSIDE_PLAYER = 2, TSIDE_ENEMY = 4, TSIDE_FRIENDLY = 8, TSIDE_TALLY = 0x10, TSIDE_WINGMAN = 0x20,
    TSIDE_STATIC = 0x80,  // level statics and launchers: never in the target list
};
enum : uint8_t { TSTATE_AIRBORNE = 1, TSTATE_ON_GROUND = 2 };

// Cone half-angles in sine-table steps (512 a turn).
constexpr uint32_t TARGET_CONE_RADAR = 56;
constexpr uint32_t TARGET_CONE_BORESIGHT = 18;
constexpr int32_t TARGET_RADAR_RANGE = 15200 << 16;
constexpr int32_t TARGET_SIGHT_STEP = 64;  // units between line-of-sight samples

// What the last search left: the object found and its distance (the
// range given when nothing was found), and the last cone test's dot
// product. Cleared with the server's target list.
struct TargetScratchRecord {
    DCB* best;
    int32_t best_distance;
    int32_t dot;
};
extern TargetScratchRecord TargetScratch;

// Distances (16.16 world units) and angles (25-bit).
int32_t Target_Distance(const DCB* a, const DCB* b);
int32_t Target_DistanceHalf(const DCB* a, const DCB* b);
int32_t Target_DistanceHalfExact(const DCB* a, const DCB* b);
int32_t Target_PointDistance(const int32_t a[3], const int32_t b[3]);
int32_t Target_Heading(const DCB* from, const DCB* to);
int32_t Target_HeadingFine(const DCB* from, const DCB* to);
int32_t Target_Elevation(const DCB* from, const DCB* to);
int32_t Target_ElevationNeg(const DCB* from, const DCB* to);

// True when the ground hides the point from the object: one sample every
// 64 units from the object, the point itself not sampled.
bool Target_SegmentBlocked(const DCB* object, const int32_t point[3]);
// True when the ground hides the target.
bool Target_LineOfSight(const DCB* object, const DCB* target);
// True when the candidate lies within 15200 units and inside the cone of
// the searcher's nose (cone half-angle in sine-table steps); the dot
// product of the nose and the direction goes to TargetScratch.dot.
bool Target_InViewCone(const DCB* searcher, const DCB* candidate, uint32_t cone_steps = TARGET_CONE_RADAR);

// Target list upkeep.
void Target_ListPushHead(DCB* object);
void Target_ListAppend(DCB* object);
void Target_ListRemove(DCB* object);
void Target_ForgetTarget(DCB* object);
uint32_t Target_ListCount(const DCB* object);

// The filter of every search.
bool Target_Accept(const DCB* searcher, const DCB* candidate, uint32_t side_mask, uint32_t state_mask);

// Searches over the searcher's target list (distances strictly inside the
// range, strictly beyond the minimum; ties keep the first found).
DCB* Target_FindNearestBeyond(DCB* searcher, int32_t range, int32_t minimum, uint32_t side_mask,
                              uint32_t state_mask);
DCB* Target_FindVisibleBeyond(DCB* searcher, int32_t range, int32_t minimum, uint32_t side_mask,
                              uint32_t state_mask);
DCB* Target_FindNearestAny(DCB* searcher, int32_t range, uint32_t side_mask, uint32_t state_mask);
// The nearest object whose target is this one (its nearest attacker).
DCB* Target_FindNearestAttacker(DCB* object);
// The object with the trigger id in the server's target list, else the
// living static object of that placement; none otherwise.
DCB* Target_FindByTriggerId(uint32_t id);
// The nearest object of the searcher's world-grid cell, landing bases left
// out, nearer than the range.
DCB* Target_FindInCell(DCB* searcher, int32_t range);
// The object best aligned with the searcher's nose in the narrow cone and
// in sight; none when none is.
DCB* Target_Boresight(DCB* searcher);
// Takes a contact out of the radar list, closing the gap.
void Target_RadarForget(const DCB* object);

// The player's route: the current waypoint moves on, back, or to the
// last-but-one entry; nothing happens on an empty route.
void Target_WaypointNext(DCB* aircraft);
void Target_WaypointPrevious(DCB* aircraft);
void Target_WaypointHome(DCB* aircraft);

// Display names, cut to the capacity (always terminated).
void Target_ObjectName(const DCB* object, char* out, size_t capacity);
void Target_PlacementName(uint32_t trigger_id, char* out, size_t capacity);
