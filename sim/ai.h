// AI pilots.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// A player's aircraft chose a new target.
void Ai_PlayerTargetChanged(DCB* aircraft, DCB* target);
// AI reactions to a player's trigger event.
void Server_PlayerEventHook(uint32_t kind, uint32_t id);

// The AI part of an object created from a mission placement (76 bytes).
void Ai_SetupFromPlacement(DCB* object, const uint8_t* placement);
// The AI's part of a static object of the level.
void Ai_StaticSetup(DCB* object, const uint8_t* placement);
// The hit routine of AI objects.
void Ai_HitObject(DCB* object, DamageRecord* damage);
// A ground or static unit was destroyed: tallies and the group's strength.
void Ai_GroundDestroyed(DCB* object);
// The object begins an evasive manoeuvre.
void Ai_BeginEvasion(DCB* object);
// The flight of a leader starts escorting an object.
void Ai_StartEscort(DCB* leader, DCB* escorted);
// The player's wingman, waiting on the ground, follows its leader's
// take-off: its program goes on at the take-off of its line-up.
void Ai_WingmanTakeOff(DCB* wingman);

// Around the creation of a session's objects, in this order: the AI's
// per-session state is reset before the objects are made; after them the
// flights are chained, the launchers linked to their sites and the alive
// counts copied as the initial counts.
void Ai_ResetStatics();
void Ai_BuildFlights();
void Ai_LinkLaunchers();
void Ai_SnapshotCounts();
