// Object relations and target searches.
#pragma once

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
