// AI flight and combat steps: one server frame of a behaviour each. The
// behaviour opcodes of the interpreter call them; a step that reports
// completion returns true (the opcode turns it into the condition bit).
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// Angles of a target attitude that is not set.
constexpr int32_t AI_ANGLE_NONE = (int32_t)0x80000000u;

// --- steering and flying ---------------------------------------------------
// Turns the nose toward a world point by one frame (heading, pitch, bank,
// the speed lost in the turn) and keeps the errors for the cone tests.
void Ai_SteerTo(DCB* object, const int32_t point[3]);
// The heading and pitch errors of the object's last Ai_SteerTo (signed
// 25-bit angles).
int32_t Ai_LastHeadingError();
int32_t Ai_LastPitchError();
// FLYATT: flies toward the target heading, pitch and roll; true when all
// three are reached (none).
bool Ai_FlyToAttitude(DCB* object);
// LEVEL: pitch and roll toward 0; true when both are 0.
bool Ai_LevelOut(DCB* object);
// REACHSPD: speed toward the target speed by at most the type's
// acceleration; true when reached or when ground avoidance took over.
bool Ai_ReachSpeed(DCB* object);
// FLYWP: one frame along the route; true when the waypoint counts as reached.
bool Ai_FlyToWaypoint(DCB* object);
// WPREACHED: the current waypoint's patrol and range bytes go to the whole
// flight, then its command is performed (landing moves the program counter
// to the landing program).
void Ai_WaypointReached(DCB* object);

// --- targets and weapons ---------------------------------------------------
// The armed weapon of an AI aircraft.
enum : uint8_t {
    AI_WEAPON_GUNS = 0,
    AI_WEAPON_SHORT = 1,    // short-range missile
    AI_WEAPON_LONG = 2,     // long-range missile
};
// Whether the object has a usable weapon against its current target: a
// fighter arms the one its distance and range mode allow (armed_weapon), a
// bomber needs bombs.
bool Ai_ChooseWeapon(DCB* object);
// Gives a target to the first free, able member of the flight that starts at
// head; false when nobody could take it.
bool Ai_AssignTarget(DCB* head, DCB* target);
// A leader hands the lead to the first member that follows it.
void Ai_HandOverLead(DCB* leader);
// The patrol search of the object's flight.
void Ai_PatrolSearch(DCB* object);
// APPROACH: true when in firing position.
bool Ai_AttackApproach(DCB* object);
// APPROACH of a bomber: true when in release position.
bool Ai_BombApproach(DCB* object);
// RELEASE: fires the armed weapon (attack) or drops a bomb (bomb run).
void Ai_FireWeapon(DCB* object);
void Ai_DropBomb(DCB* object);
// AFTERSHOT: true when the pass is over.
bool Ai_AfterShot(DCB* object);
// INSIGHT: one frame of steering at the target; true when it lies within
// 1/16 turn of the nose in heading and pitch. Without a target the pending
// program becomes REATTACK and it returns false.
bool Ai_TargetAhead(DCB* object);
// Speed law of an approach: match the target's speed when near, otherwise
// accelerate toward the target speed.
void Ai_MatchSpeed(DCB* object, int32_t near_distance, int32_t target_speed, int32_t step);

// --- flight, escort and reactions ------------------------------------------
// FORM: one frame of formation keeping.
void Ai_KeepFormation(DCB* object);
// ESCORT: one frame of escorting.
void Ai_Escort(DCB* object);
// Ai_StartEscort (sim/ai.h): the flight of a leader starts escorting.
// ROLE: a wingman's choice at the start of the route. A wingman's program
// counter moves to the program chosen (the run goes on there); a leader's
// is left alone.
void Ai_ChooseRole(DCB* object);
// RESUME: the saved state comes back and the program counter moves to the
// program of that state.
void Ai_ResumeState(DCB* object);
// A target was locked or attacked by an attacker: escorts and evasion.
void Ai_TargetReaction(DCB* target, DCB* attacker, bool immediate);
// An attacker may make its candidate evade.
void Ai_ConsiderEvasion(DCB* candidate, DCB* attacker, bool immediate);
// Ai_BeginEvasion (sim/ai.h): starts an evasive manoeuvre.
// Which manoeuvre bit (0..7) a random draw gives under an allowed mask:
// the drawn bit, else the next allowed one upward, wrapping 7 to 0; -1
// when the mask allows none.
int Ai_PickEvasion(uint8_t allowed_mask, uint32_t random);
// Flares or chaff against an incoming missile; true when it acted.
bool Ai_CheckCountermeasures(DCB* object);
// Ground avoidance; true when it took over.
bool Ai_CheckGround(DCB* object);

// --- on the ground -----------------------------------------------------------
bool Ai_TaxiSteer(DCB* object);       // TAXISTEER: true when facing the route point
bool Ai_TaxiToPoint(DCB* object);     // TAXISTOP: true when stopped on it
void Ai_StartNextMember(DCB* object); // the next waiting member starts taxiing
bool Ai_TurnToHeading(DCB* object);   // TURN: true when the target heading is reached
bool Ai_TakeOffRoll(DCB* object);     // TAKEOFF: true when airborne
void Ai_LeftGround(DCB* object);      // the group's on-ground count
bool Ai_VerticalLift(DCB* object);    // VLIFT: true at hover height
bool Ai_LandingRoll(DCB* object);     // LANDROLL: true when parked

// --- ground sites --------------------------------------------------------------
void Ai_SamSite(DCB* object);
void Ai_AaaSite(DCB* object);
void Ai_FlakBattery(DCB* object);
void Ai_SamAndFlak(DCB* object);

// --- shared by the step files --------------------------------------------------
// Destroyed, freed or on its way out: never to be followed.
bool Ai_IsGone(const DCB* object);
// In the air (not on the ground).
bool Ai_IsAirborne(const DCB* object);
// Fast distance between two points (on halved differences, so any two
// world points can be measured), 16.16.
int32_t Ai_Distance(const int32_t a[3], const int32_t b[3]);
// Bearing and elevation from one point to another, 25-bit angles.
int32_t Ai_Bearing(const int32_t from[3], const int32_t to[3]);
int32_t Ai_Elevation(const int32_t from[3], const int32_t to[3]);
// The turn factor at the object's speed (the flight model's control
// effectiveness x 0.534), 16.16.
int32_t Ai_TurnFactor(const DCB* object);
// The pending program of an AI object becomes a named program (BC_*).
void Ai_SetPending(DCB* object, uint32_t program);
// The object's current waypoint record (20 bytes), or null past its list.
const uint8_t* Ai_CurrentWaypoint(const DCB* object);
