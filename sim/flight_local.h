// What the flight model, the player controls and their tests share beyond
// sim/player.h: the flight model's working values and tables, and the
// routines of other modules they call.
#pragma once

#include <array>
#include <cstdint>

#include "sim/dcb.h"

struct SoundSample;

// The flight model's working values. They persist from one step to the
// next and are never reset: the lift hold of a step starts from the lift of
// the step before.
struct FlightModelState {
    int32_t alpha;         // angle of attack, signed 25-bit angle
    int32_t beta;          // sideslip, signed 25-bit angle
    int32_t body[3];       // the velocity in the body frame
    int32_t rho;           // air density, 16.16
    int32_t v;             // speed in metric units (16.16)
    int32_t q2;            // half the dynamic pressure, 16.16
    int32_t engine_percent;
    int32_t thrust;        // accelerations per tick, 16.16 world units
    int32_t drag;
    int32_t lift;
    int32_t side_force;
    // The engine sound.
    int32_t sound_pitch;   // 16.16
    int32_t sound_volume;  // 0..255
    // Ticks of the last gear-speed warning and of the last touchdown.
    uint32_t gear_warning_tick;
    uint32_t touchdown_tick;
    uint32_t warned_once;  // a gear warning was given (its tick means something)
    uint32_t landed_once;
};
extern FlightModelState FlightModel;

// The model's tables.
constexpr int32_t LIFT_CURVE_FIRST = -41;
constexpr int32_t LIFT_CURVE_LAST = 68;
// Lift coefficient at an angle-of-attack step (1/512 turn): 0 outside
// LIFT_CURVE_FIRST..LIFT_CURVE_LAST (the stall), 16.16.
int32_t Flight_LiftCoefficient(int32_t step);
constexpr uint32_t INDUCED_DRAG_ENTRIES = 257;
extern const std::array<int32_t, INDUCED_DRAG_ENTRIES> InducedDragCurve;
constexpr uint32_t CONTROL_EFFECT_ENTRIES = 200;
extern const std::array<int32_t, CONTROL_EFFECT_ENTRIES> ControlEffect;
constexpr uint32_t ENGINE_THRUST_ENTRIES = 102;
extern const std::array<uint16_t, ENGINE_THRUST_ENTRIES> EngineThrust;

// Units of the model (16.16).
constexpr int32_t FLIGHT_GRAVITY = 0x52;            // one g per tick
constexpr int32_t FLIGHT_FULL_FUEL = 20000 << 16;
constexpr int32_t FLIGHT_GEAR_UP = 0x40;
constexpr int32_t FLIGHT_FLAPS_DOWN = 0x40;
constexpr int32_t FLIGHT_BAYS_OPEN = 0x20;
constexpr int32_t FLIGHT_AIRBRAKE_OUT = 0x20;

// The autopilot's parts (also the tests'): wings level with a bank limit;
// a climb toward a height; flying to the current waypoint; holding the
// height of the waypoint or above the terrain ahead. Autopilot_TerrainAhead
// gives true and the height 2.0 above the highest tile corner of the first
// point ahead that lies below it.
void Autopilot_Level(DcbPlayer* aircraft, int32_t bank_limit);
void Autopilot_Climb(DcbPlayer* aircraft, int32_t height);
void Autopilot_Waypoint(DcbPlayer* aircraft);
void Autopilot_HoldAltitude(DcbPlayer* aircraft);
bool Autopilot_TerrainAhead(const DcbPlayer* aircraft, int32_t* height);

// The current waypoint of the aircraft's flight plan, or null.
const uint8_t* Flight_Waypoint(const DCB* aircraft);
// The model's ground offset (16.16), 0 without a model.
int32_t Flight_GroundOffset(const DCB* aircraft);

// The joystick's look-around button is held.
bool Controls_LookHeld();
// A throttle change: the waypoint autopilot goes off, and an engine that
// was cut starts with its sound.
void Controls_SetThrottle(DcbPlayer* aircraft, uint32_t throttle);

// ---- Routines of other modules ---------------------------------------------------
// Declared here until their modules' headers carry them; the stand-ins are
// in sim/flight_standin.cpp.

// Head-up display: the attitude allows a bomb release.
bool Hud_CheckBombAttitude(const DCB* aircraft);
