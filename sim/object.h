// Object motion, collision and the sector grid.
//
// Every object moves with the routines here: its attitude turned into a
// direction of motion, one advance along it per tick, angular rates applied
// about its own axes, the ground test. Objects also live in two grids of
// 128 x 128 cells of 2^25 units (512 world units) on x and z: the sector
// grid, built again for every drawn frame from the moving objects and
// emptied lazily through frame stamps, and the world grid, which keeps the
// level's static objects and the ground objects that move between cells.
// Both chain their objects through DCB.sector_next, newest first.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// The draw routine of ordinary objects.
void Object_Draw(DCB* object);
// Moves an object by its step and turns it by its rates (each angle plus
// its rate): remote copies between two reports, a player's aircraft on the
// server between two states.
void Object_Move(DCB* object);
// Removes an object from the game (queued for its pool's delete queue); an
// object linked in the world grid leaves it first.
void Object_Delete(DCB* object);
// The client's copy of a static object from a static-objects record. y_rule
// is the record's y: after << 4, non-negative is a height, negative means
// the terrain's height at x, z. Linked into the world grid, 100 hit points,
// the keyed-hit routine. Null when the pool is empty.
DCB* Object_CreateStaticClient(int32_t x, int32_t y_rule, int32_t z, int32_t yaw, uint32_t shape);
// The client enters a static object it received: in the level's statics
// (found again by its x, z) and in the level lists its list flags name.
void Object_RegisterStatic(DCB* object);
// The static object at exactly x, z, or null.
DCB* Object_FindStaticAt(int32_t x, int32_t z);
// Links an object into this frame's sector grid.
void Object_LinkSector(DCB* object);
// Applies a damage record to a static object (server side): hit events,
// triggers, and when it is destroyed its wreck and everything that follows.
void Object_StaticHit(DCB* object, DamageRecord* damage);

// A static object of the level from a placement at x, z with the
// placement's height rule (non-negative: a height of rule >> 4; negative:
// on the terrain; the model's ground offset added either way), yaw and
// shape slot: from the server's static pool when this process runs the
// server (then also entered in the level's statics), else the client's;
// linked into the world grid. Null when the pool is empty.
DCB* Object_CreateStatic(int32_t x, int32_t height_rule, int32_t z, int32_t yaw, uint32_t shape);
// Gives a destroyed object the wreck model of its size.
void Object_ChooseWreck(DCB* object);
// An object that stands on the terrain (not above it) is raised by its
// model's ground offset.
void Object_PlaceOnGround(DCB* object);
// Enters an object in the level lists its list flags name, where this
// process shows the world.
void Object_RegisterLists(DCB* object);

// ---- Motion ---------------------------------------------------------------------

// DCB.direction = (0, 0, 1.0) turned by roll, then pitch, then yaw.
void Object_DirectionFromAttitude(DCB* object);
// DCB.direction = (0, 0, DCB.speed) turned the same way.
void Object_VelocityFromSpeed(DCB* object);
// With a speed: DCB.step = direction x speed, and the position moves by it.
void Object_Advance(DCB* object);
// Direction from the attitude, then one advance (spawned effects).
void Object_SimpleMove(DCB* object);
// Turns the object by its three rates about its own axes.
void Object_ApplyAngularRates(DCB* object);
// True when the object is at or below the ground.
bool Object_AtGround(DCB* object);
// The model's radius (16.16), 0 without a model or with draw flag 8.
int32_t Object_GetRadius(const DCB* object);
// A think routine: every fourth tick the next animation frame.
void Object_AnimateFrame(DCB* object);

// ---- Grids ----------------------------------------------------------------------

constexpr uint32_t OBJECT_GRID_SIDE = 128;
constexpr uint32_t OBJECT_GRID_CELLS = OBJECT_GRID_SIDE * OBJECT_GRID_SIDE;

struct ObjectGridState {
    uint32_t frame_stamp;  // the drawn frame the sector grid is being built for (never 0)
};
extern ObjectGridState ObjectGrid;

// The grid cell of a position: (z >> 25) x 128 + (x >> 25), unsigned.
uint32_t Object_CellOf(const int32_t position[3]);
// A new drawn frame: every sector cell reads empty until an object links
// into it again. The client calls it before it links its objects.
void Object_BeginFrame();
// The first object of a cell this frame (none for a cell no object joined
// this frame, or past the grid).
DCB* Object_SectorHead(uint32_t cell);
// The first object of a world-grid cell, or none.
DCB* Object_StaticHead(uint32_t cell);
// Links a static or ground object at the head of its world-grid cell
// (leaving the cell it was in before), makes Object_StaticHit its hit
// routine and enters it in the level lists.
void Object_LinkStatic(DCB* object);
// Takes an object out of the world-grid cell it is linked in.
void Object_UnlinkStatic(DCB* object);

// ---- Destruction, views, effects and sound ----------------------------------------

// Routines of other parts a static hit calls. Tests put recorders in place;
// ObjectCallsDefault holds the real ones.
struct ObjectCallTable {
    void (*raise_event)(uint32_t kind, uint32_t sub, uint32_t a, uint32_t b);  // a mission event
    void (*crash)(DCB* aircraft);    // the player's aircraft struck something on the ground
    void (*explode)(DCB* aircraft);  // or in the air
};
extern ObjectCallTable ObjectCalls;
extern const ObjectCallTable ObjectCallsDefault;

// Single player: the destroyed flag of the object's placement is set in the
// working campaign state.
void Object_MarkDestroyed(DCB* object);
// Views that show the object show the replacement (or nothing) instead; the
// current view falls back to the cockpit when it is left without one.
void Object_ReplaceInViews(DCB* object, DCB* replacement);
// Out of the views, then deleted (expired effects).
void Object_DeleteFromViews(DCB* object);
// A simple moving shape at a point from the client's effect pool (700) or
// its small pool (8): null when the pool is exhausted.
DCB* Object_SpawnEffect(uint32_t shape_slot, const int32_t point[3]);
DCB* Object_SpawnDebris(uint32_t shape_slot, const int32_t point[3]);
// SoundRequest for a sound heard at a world point (volume falls by one per
// 2 units, 0 from 510 units; pan from the eye); the caller sets the keys
// and plays it.
void Object_SetSoundPosition(const int32_t point[3]);
void Object_SoundAtObject(const DCB* object);

// ---- Model-part animation ----------------------------------------------------------

// Part animation callbacks: they read the parts of the level of detail being
// drawn from ModelDraw (anim_parts, anim_lod, anim_last) and write the
// parts' angles and their hidden flag, never past the last part.
void PartAnim_Frame(DCB* object);
void PartAnim_Gear(DCB* object);
void PartAnim_GearTurret(DCB* object);
void PartAnim_Aircraft(DCB* object);
void PartAnim_Rotor(DCB* object);
void PartAnim_TwinRotor(DCB* object);
// Shows every part.
void PartAnim_ShowAll(DCB* object);
// By a model's animation index; indexes 6 and 7 have none.
constexpr uint32_t PART_ANIMATIONS = 8;
extern const DcbRoutine PartAnimations[PART_ANIMATIONS];
// DCB.part_anim from the model's animation index (none past the table).
void Object_SetPartAnimation(DCB* object);
