// Object motion, collision and the sector grid.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// The draw routine of ordinary objects.
void Object_Draw(DCB* object);
// Moves an object by its step and turns it by its rates.
void Object_Move(DCB* object);
// Removes an object from the game (queued for its pool's delete queue).
void Object_Delete(DCB* object);
// The client's copy of a static object from a static-objects record. y_rule
// is the record's y: after << 4, non-negative is a height, negative means
// the terrain's height at x, z. Null when the pool is empty.
DCB* Object_CreateStaticClient(int32_t x, int32_t y_rule, int32_t z, int32_t yaw, uint32_t shape);
// Enters a static object in the level's lists.
void Object_RegisterStatic(DCB* object);
// The static object at exactly x, z, or null.
DCB* Object_FindStaticAt(int32_t x, int32_t z);
// Links an object into this frame's sector grid.
void Object_LinkSector(DCB* object);
// Applies the current damage record to a static object (server side).
void Object_StaticHit(DCB* object, DamageRecord* damage);

// Server side: a static object of the level from a placement at x, z with
// the placement's height rule (non-negative: a height of rule >> 4;
// negative: on the terrain), yaw and shape slot. Null when the pool is
// empty.
DCB* Object_CreateStatic(int32_t x, int32_t height_rule, int32_t z, int32_t yaw, uint32_t shape);
// Gives a destroyed object the wreck model of its size.
void Object_ChooseWreck(DCB* object);
// Puts an object that stands on the ground at the terrain's height.
void Object_PlaceOnGround(DCB* object);
// Enters a static object of the server in the level's lists.
void Object_RegisterLists(DCB* object);
