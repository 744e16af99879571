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
