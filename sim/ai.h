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

// Single player: the first aircraft of the player's wingman group flies as
// the wingman of the player's aircraft.
void Ai_SetupPlayerWingman(DCB* player);
// The target became the attacker's target: the attack events of the
// target, its group and (for the player's aircraft) the player.
void Ai_RaiseAttacked(DCB* target, DCB* attacker);
// Single player, from every AI think: every 64 of the object's frames, its
// range to the player's aircraft when that is within 40 nautical miles.
void Ai_ProximityEvents(DCB* object);
// The draw routine of AI aircraft: a shadow on the ground under a low
// aircraft, then the aircraft.
void Ai_DrawAircraft(DCB* object);
// An AI aircraft was destroyed by the attacker (or none): tallies, the
// player's kills and the flight's strength.
void Ai_AircraftDestroyed(DCB* object, DCB* attacker);
// Destroyed routines of flight leaders and wingmen: the flight goes on
// without the member.
void Ai_LeaderLost(DCB* object);
void Ai_WingmanLost(DCB* object);

// Checks the AI's part of a mission's placements (class-0 aircraft): every
// flight fits its formations and the wingman slots. 0 with the faulty
// placement's index in *record and a text in text when it does not.
int Ai_CheckPlacements(const uint8_t* placements, uint32_t count, uint32_t* record, char* text, uint32_t capacity);

// What the AI calls in the triggers; tests put recorders in place and call
// Ai_ResetRoutines after. raise_event_with also gives the key's third pair.
struct AiRoutines {
    void (*raise_event)(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2);
    void (*raise_event_with)(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2, uint32_t kind3, uint32_t id3);
};
extern AiRoutines AiCalls;
void Ai_ResetRoutines();

// What the mission triggers do to AI objects (the trigger checks the
// arguments first).
// A flight leader waiting for a trigger starts its type's start program,
// taxiing; false when it was not waiting.
bool Ai_TriggerStartFlight(DCB* leader);
// A ground unit starts its ground program and moves.
void Ai_TriggerActivate(DCB* object);
// The object stops and waits for a trigger.
void Ai_TriggerStop(DCB* object);
// The object flies waypoint list `list` from its entry `entry`.
void Ai_SetRoute(DCB* object, uint32_t list, uint32_t entry);
// The leader and every member of its flight become friendly or hostile.
void Ai_SetFlightSide(DCB* leader, bool friendly);
// The leader forgets the object it escorts.
void Ai_StopEscort(DCB* leader);
