// The flight model of the player's own aircraft: one step per 25 ms tick
// from the pilot's inputs, the aircraft's configuration and damage and the
// air density, in 16.16 integer arithmetic with 64-bit products. Also the
// aircraft's per-tick routine around it and its contact with the ground:
// lift-off, the landing test and the roll on the runway.
//
// Units: positions and velocities are 16.16 world units (16 ft) and units
// per tick; angles are 25-bit turns. "x * y >> n" below is a 64-bit product
// shifted arithmetically; "/" truncates toward zero.
#include <cmath>
#include <cstring>

#include "engine/input/joy.h"
#include "engine/math/atan.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/sound/sndtrig.h"
#include "engine/sound/sound3d.h"
#include "engine/system/settings.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/model.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/stars.h"
#include "render/terrain.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/client_local.h"
#include "sim/flight_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/trace.h"
#include "sim/proto.h"
#include "sim/weapons.h"

// Advances the player's aircraft by one tick and settles what happens where it meets the terrain.
// Player_Think drives it: ground contact first, then Flight_Step, then the angular rates, the
// radar, the trail and weapon upkeep. Flight_Step runs a fixed chain of small steps that hand
// results on through FlightModel (density, body velocity, drag, lift) and OwnAircraft (mass,
// damage, ias), so their order matters. Forces change the velocity and the velocity moves the
// position, while turning is left to Object_ApplyAngularRates. The autopilot flies by writing the
// same inputs the pilot's controls do.
FlightModelState FlightModel;
OwnAircraftState OwnAircraft;
PilotLoadout PilotLoad;

// ---- Tables ---------------------------------------------------------------------

int32_t Flight_LiftCoefficient(int32_t step) {
    // Outside the curve the coefficient falls straight to 0, which is the stall. lift_Lerp spreads
    // that fall over one table step.
    if (step < LIFT_CURVE_FIRST || step > LIFT_CURVE_LAST) return 0;
    // 0.03 x (step + 2) in 16.16, rounded half away from zero.
    int64_t n = (int64_t)(step + 2) * 196608;
    // Step 0 gives n = 393216 and so 3932, or 0.06. The negative branch mirrors the rounding,
    // because integer division truncates toward zero.
    return (int32_t)(n >= 0 ? (n + 50) / 100 : -((-n + 50) / 100));
}

namespace {
constexpr std::array<int32_t, INDUCED_DRAG_ENTRIES> make_InducedDrag() {
    std::array<int32_t, INDUCED_DRAG_ENTRIES> t{};
    for (uint32_t k = 0; k < INDUCED_DRAG_ENTRIES; k++) {
        // (0.02 k)^2 in 16.16 = k^2 x 26.2144, rounded; 6.5536 past 128.
        int64_t kk = k <= 128 ? k : 128;
        // One index step is 0x10000 of angle, 1/512 of a turn, so the curve stops growing at step
        // 128, a quarter turn.
        t[k] = (int32_t)((kk * kk * 262144 + 5000) / 10000);
    }
    return t;
}

constexpr int32_t kEffectRise[] = {
    234,   450,   685,   1492,  2055,  2555,  3545,  4342,  4449,  4549,  4595,  4680,  4680,  4780,  5280,
    6490,  7809,  9867,  10764, 11700, 12675, 13689, 14742, 15834, 16965, 18135, 19344, 20592, 21879, 23205,
    24570, 25974, 27417, 28899, 30420, 31980, 33579, 35217, 38610, 42159, 45864, 49725, 53742, 57915, 62244,
};
static_assert(std::size(kEffectRise) == 45);
// A run of equal entries: make_ControlEffect writes value count times.
struct EffectRun {
    int32_t value, count;
};
constexpr EffectRun kEffectFall[] = {
    {64643, 3}, {63758, 4}, {62880, 4}, {62010, 4}, {61147, 5}, {60291, 5},
    {59443, 5}, {58602, 5}, {57769, 6}, {56943, 5}, {56124, 6},
};
constexpr int32_t kEffectTail[] = {
    55313, 54509, 53713, 52924, 52142, 51368, 50601, 49842, 49090, 48345, 47608, 46878, 46156,
    45441, 44733, 44033, 43340, 42655, 41977, 41306, 40643, 39987, 39339, 38698, 38064, 37438,
};
static_assert(std::size(kEffectTail) == 26);

constexpr std::array<int32_t, CONTROL_EFFECT_ENTRIES> make_ControlEffect() {
    std::array<int32_t, CONTROL_EFFECT_ENTRIES> t{};
    // i runs on through all five segments: 11 flat entries, 45 rising, 66 at full effect, 52 from
    // the runs and 26 in the tail, 200 in all. Changing the length of one segment shifts those
    // after it.
    uint32_t i = 0;
    while (i <= 10) t[i++] = 39;
    for (int32_t v : kEffectRise) t[i++] = v;
    while (i <= 121) t[i++] = 65536;
    for (const EffectRun& r : kEffectFall)
        for (int32_t n = 0; n < r.count; n++) t[i++] = r.value;
    for (int32_t v : kEffectTail) t[i++] = v;
    return t;
}

constexpr std::array<uint16_t, ENGINE_THRUST_ENTRIES> make_EngineThrust() {
    // Entries up to 60 stay 0, so an engine at 60 percent or less gives no thrust and burns no
    // fuel.
    std::array<uint16_t, ENGINE_THRUST_ENTRIES> t{};
    for (uint32_t p = 61; p <= 99; p++) t[p] = (uint16_t)((17 * (p - 60) + 1) / 2);  // 8.5 (p - 60), rounded up
    t[100] = 354;
    t[101] = 512;
    return t;
}
}  // namespace

const std::array<int32_t, INDUCED_DRAG_ENTRIES> InducedDragCurve = make_InducedDrag();
const std::array<int32_t, CONTROL_EFFECT_ENTRIES> ControlEffect = make_ControlEffect();
const std::array<uint16_t, ENGINE_THRUST_ENTRIES> EngineThrust = make_EngineThrust();

namespace {
// These checks pin the joints between the table segments, so a value added or dropped in a list
// fails the build instead of shifting the curve.
static_assert(make_ControlEffect()[55] == 62244 && make_ControlEffect()[56] == 65536);
static_assert(make_ControlEffect()[121] == 65536 && make_ControlEffect()[122] == 64643);
static_assert(make_ControlEffect()[173] == 56124 && make_ControlEffect()[174] == 55313);
static_assert(make_ControlEffect()[199] == 37438);
static_assert(make_EngineThrust()[61] == 9 && make_EngineThrust()[63] == 26 && make_EngineThrust()[99] == 332);
static_assert(make_InducedDrag()[50] == 65536 && make_InducedDrag()[100] == 262144 &&
              make_InducedDrag()[200] == 429497);

// ---- Arithmetic -------------------------------------------------------------------

constexpr int64_t kOne = 65536;
constexpr int32_t kMetres = 0x4E06;      // 0.3048
constexpr int32_t kFeet = 0x347EF;       // 3.2808
constexpr int32_t kNewtons = 0x47AE1;    // 4.4482
constexpr int64_t kTicksSquared = 1600;  // 40 ticks per second, squared
constexpr uint8_t kEngineRunning = 0x01;  // DCB.engine_flags

// The 32-bit value the game keeps.
constexpr int32_t w(int64_t v) { return fx_Wrap(v); }

// The comparison is made in 64 bits before narrowing, so a product too large for 32 bits still
// lands on the right limit.
int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return (int32_t)(v < lo ? lo : v > hi ? hi : v); }

// A signed angle (25-bit, in -half .. +half) from an atan result.
int32_t signed_Angle(int32_t a) { return a > 0x1000000 ? a - 0x2000000 : a; }

// x moves toward target by at most step.
int32_t approach(int32_t x, int32_t target, int32_t step) {
    // The step is cut short at the target: from 100 toward 105 by 16 gives 105, not 116, so
    // callers settle without swinging around it.
    if (x < target) return x + step < target ? x + step : target;
    if (x > target) return x - step > target ? x - step : target;
    return x;
}

// A table read at a 16.16 index with linear interpolation; the index is
// held inside the table.
int32_t table_Lerp(const int32_t* table, uint32_t size, uint32_t index) {
    uint32_t i = index >> 16, frac = index & 0xFFFF;
    // The last entry has no right-hand neighbour, so an index at or past it returns that entry and
    // table[i + 1] stays inside the table.
    if (i >= size - 1) return table[size - 1];
    return table[i] + w(((int64_t)(table[i + 1] - table[i]) * frac) >> 16);
}

int32_t lift_Lerp(int32_t a) {
    // The shift rounds down and the mask keeps a positive fraction, so negative angles interpolate
    // correctly too: -0x8000 is step -1 plus one half, giving 1966 + 983 = 2949.
    int32_t step = a >> 16;
    int32_t frac = a & 0xFFFF;
    int32_t c0 = Flight_LiftCoefficient(step), c1 = Flight_LiftCoefficient(step + 1);
    return c0 + w(((int64_t)(c1 - c0) * frac) >> 16);
}

// Rotations of the shared rotation services on Vec3.
void rotate_ToBody(const DcbPlayer& a, const int32_t in[3], int32_t out[3]) {
    SinCosSet set;
    // The inverse of rotate_ToWorld needs both the negated angles and the reversed order, here Y,
    // X, Z against Z, X, Y there. Changing one without the other breaks the round trip.
    Math_SinCos3(fx_Neg(a.yaw), fx_Neg(a.pitch), fx_Neg(a.roll), &set);
    Math_SetRotation(&set);
    Vec3 v{in[0], in[1], in[2]};
    Math_RotateY(&v, &v);
    Math_RotateX(&v, &v);
    Math_RotateZ(&v, &v);
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

void rotate_ToWorld(const DcbPlayer& a, Vec3* v) {
    SinCosSet set;
    Math_SinCos3(a.yaw, a.pitch, a.roll, &set);
    Math_SetRotation(&set);
    Math_RotateZ(v, v);
    Math_RotateX(v, v);
    Math_RotateY(v, v);
}

void rotate_AboutX(Vec3* v, int32_t angle) {
    SinCosSet set;
    Math_SinCos3(0, angle, 0, &set);
    // The rotate calls take no angle themselves, so the set has to be installed before them.
    Math_SetRotation(&set);
    Math_RotateX(v, v);
}

void rotate_AboutY(Vec3* v, int32_t angle) {
    SinCosSet set;
    Math_SinCos3(angle, 0, 0, &set);
    Math_SetRotation(&set);
    Math_RotateY(v, v);
}

int32_t round_Hypot(int64_t a, int64_t b) {
    // The squares are summed in double because two 64-bit squares could overflow an integer.
    return w(fx_RoundEven(std::sqrt((double)a * (double)a + (double)b * (double)b)));
}

bool damaged(uint32_t system) { return OwnAircraft.damage[system] != 0; }

bool is_Player(const DCB* aircraft) { return aircraft == Level.player; }

void play_Voice(uint16_t key1, uint16_t key2, uint16_t key3) { Client_PlaySound(key1, key2, key3, 255, 0, 0); }

// Steps of Flight_Step that need their own names.

void step_Mass(DcbPlayer& a) {
    // The base of 1650.0 keeps the mass well above zero. The drag, lift and side force steps
    // divide by it without a test.
    int64_t m = (int64_t)1650 * kOne + (((int64_t)a.fuel * 0xCCA) >> 16) + 50 * (int64_t)a.stores[2] +
                5 * (int64_t)a.stores[0] + 8 * (int64_t)a.stores[1];
    OwnAircraft.mass = w(m);
}

void step_PitchInput(DcbPlayer& a) {
    // step_GEffects takes control away during a blackout. The inputs are then centred, so the
    // aircraft does not go on flying the last stick position.
    if (!a.control) {
        a.roll_input = a.pitch_input = a.rudder_input = 0;
        return;
    }
    if (Controls_LookHeld()) {
        a.pitch_input = 0;
        return;
    }
    int32_t y = Controls.pitch_axis;
    if (a.gear != 0) {
        // With the gear off its down stop, the input closes a quarter of the gap to the stick per
        // tick. A stick at 800 aims for 100, so the input goes 0, 25, 43. Changes of 3 or less are
        // dropped, which stops it hunting near the target.
        if (y > -64 && y < 64) {
            a.pitch_input = 0;
        } else {
            int32_t d = ((y >> 3) - a.pitch_input) >> 2;
            if (d >= -3 && d <= 3) d = 0;
            a.pitch_input = (int16_t)(a.pitch_input + d);
        }
    } else {
        // With the gear down the stick acts at once, scaled by about 0.885: 800 gives 88. The roll
        // input is halved as well.
        int32_t p = w(((int64_t)(y >> 3) * 0xE290) >> 16);
        a.pitch_input = (int16_t)(p > 127 ? 127 : p);
        a.roll_input = (int16_t)(((int32_t)a.roll_input * 0x8000) >> 16);
    }
}

void step_ControlDamage(DcbPlayer& a) {
    if (damaged(DAMAGE_RUDDER)) a.rudder_input = (int16_t)(a.rudder_input >> 2);
    if (damaged(DAMAGE_ELEVATOR)) a.pitch_input = (int16_t)(a.pitch_input >> 1);
    if (damaged(DAMAGE_AILERONS)) {
        a.roll_input = (int16_t)(a.roll_input >> 1);
        // Damaged ailerons also let the aircraft roll by roll_drift in each tick, whatever the
        // stick does.
        a.roll = (int32_t)((uint32_t)fx_Add(a.roll, OwnAircraft.roll_drift) & kAngleMask);
    }
    // This entry is worked out anew each tick from link_flag, so a value written to it elsewhere
    // does not last beyond this step.
    OwnAircraft.damage[DAMAGE_LINK] = OwnAircraft.link_flag == 0;
}

int32_t damp(int32_t x) {
    // A rate loses an eighth per tick, 800 becoming 700. The band around zero is needed because x
    // >> 3 is 0 for 1 to 7, and such a rest would never die away.
    x -= x >> 3;
    return (x >= -8 && x <= 8) ? 0 : x;
}

void step_Autopilot(DcbPlayer& a) {
    if (!a.autopilot) return;
    if (a.on_ground) {
        a.autopilot = 0;
        return;
    }
    FlightStickSample stick{Controls.roll_axis, Controls.pitch_axis, Controls.rudder_axis};
    // Moving the stick hands the aircraft back to the pilot, except while the look control is
    // held, when the stick does not count as flying.
    if (!Controls_LookHeld() && FlightDisplay_IsStickMoved(stick)) {
        a.autopilot = 0;
        return;
    }
    if (a.autopilot == 1) {
        Autopilot_Level(&a, 0x400000);
    } else if (a.autopilot == 2) {
        Autopilot_Waypoint(&a);
        // This has to follow Autopilot_Waypoint, whose pitch input it replaces whenever there is
        // terrain ahead or a waypoint height to fly to.
        Autopilot_HoldAltitude(&a);
    }
}

// A position, its motion toward 0 or top and the motion's stop at both ends.
void step_Motion(uint8_t& position, int8_t& motion, int32_t top) {
    if (!motion) return;
    // The sum is made in 32 bits, because position is a uint8_t: 1 with a motion of -4 must become
    // -3 and stop at 0, not wrap to 253.
    int32_t p = position + motion;
    if (p <= 0) p = 0, motion = 0;
    if (p >= top) p = top, motion = 0;
    position = (uint8_t)p;
}

void step_Density(DcbPlayer& a, FlightModelState& s) {
    int64_t above = (int64_t)4600 * kOne - a.position[1];
    // Density falls in a straight line from 64400, about 0.98, at height 0 to nothing at 4600
    // units. Above that it is held at 0 rather than turning negative.
    s.rho = w(((above > 0 ? above : 0) * 14) >> 16);
    // Within two units of the terrain the density is raised by about 22 percent, which strengthens
    // lift and drag alike.
    if (Settings.ground_effect && (int64_t)a.position[1] - Terrain_GetCornerHeight(a.position) < 2 * kOne)
        s.rho = w(((int64_t)s.rho * 0x13800) >> 16);
}

void step_Thrust(DcbPlayer& a, FlightModelState& s) {
    // Without fuel the engine stops at once instead of spooling down, and the throttle is pulled
    // to zero with it.
    if (a.fuel == 0) {
        a.throttle = 0;
        a.engine_speed = 0;
        s.thrust = 0;
        s.engine_percent = 0;
        return;
    }
    // engine_speed is the percentage times 256 and moves by 96 per tick, 0.375 percent, so going
    // from 0 to 100 takes 267 ticks, nearly seven seconds.
    a.engine_speed = (uint16_t)approach(a.engine_speed, (int32_t)a.throttle * 256, 0x60);
    int32_t p = a.engine_speed >> 8;
    if (p > 101) p = 101;
    s.engine_percent = p;
    // Entry 101 gives 8750 and entry 100 gives 6049, so the afterburner adds a little under half
    // again.
    int64_t full = ((int64_t)EngineThrust[p] * 0x222E) >> 9;
    int64_t t = full;
    // Both losses are taken from the full thrust, so two damaged engines leave half of it rather
    // than nine sixteenths.
    if (damaged(DAMAGE_LEFT_ENGINE)) t -= full >> 2;
    if (damaged(DAMAGE_RIGHT_ENGINE)) t -= full >> 2;
    int32_t h = a.position[1] >> 16;
    // The factor (6000 - h) / 3750 is exactly 1.0 at 2250, so thrust starts to fade there without
    // a jump; at 3000 it is 0.8. Above 4400 the engines give nothing.
    if (h > 4400) t = 0;
    else if (h > 2250) t = (t * ((((int64_t)6000 - h) << 16) / 3750)) >> 16;
    int64_t mass = OwnAircraft.mass >> 16;
    // The force becomes an acceleration in units per tick squared. A thrust of 8750 and a mass of
    // 2000 end as 160 in s.thrust. The final halving matches the one in the drag and lift steps.
    int64_t at = mass ? (t * kNewtons) / mass : 0;
    at = (w(at) * (int64_t)kFeet) >> 19;
    at = (w(at) * (int64_t)40) >> 16;
    s.thrust = w(at) >> 1;
}

void step_AngleOfAttack(DcbPlayer& a, FlightModelState& s) {
    // s.body is kept for step_SideForce, which takes the sideslip from it in the same tick.
    rotate_ToBody(a, a.velocity, s.body);
    int32_t h = round_Hypot(s.body[0], s.body[2]);
    s.alpha = signed_Angle(Math_Atan2(s.body[1], fx_Neg(h)));
    OwnAircraft.aoa = s.alpha;
}

void step_ParasiticDrag(DcbPlayer& a, FlightModelState& s) {
    // v is the speed in metres per second divided by 320, not the speed itself: one unit per tick
    // is 640 ft/s, about 195 m/s, and gives 0.61 here.
    s.v = w(((int64_t)a.speed * 2 * kMetres) >> 16);
    int64_t q = ((int64_t)s.v * s.v) >> 16;
    int64_t cd = 0x42D3;
    // Flaps and airbrake count in full as soon as they leave zero, so a flap just starting to move
    // drags like one fully down.
    if (a.flaps) cd += 0x4000;
    if (a.airbrake) cd += 0x9C40;
    int64_t d = w((q * cd) >> 17);
    int64_t k = 0x20000;
    // Above an ias of 795 the factor jumps from 2.0 to almost 3.0, a wall of drag below the 848 at
    // which Flight_Step destroys the aircraft.
    if (OwnAircraft.ias > (795 << 16)) k += 0xFDE8;
    if (a.airbrake) k += 0x2000;
    if (a.gear == 0) k += 0x2000;
    d = w((d * k) >> 16);
    d = w((d * s.rho) / OwnAircraft.mass);
    d = w(((d * kFeet) >> 3) / kTicksSquared);
    // Rolling on the wheels adds a fixed friction that does not depend on speed. Without it, air
    // drag alone would hardly stop a slow aircraft.
    if (a.on_ground && a.gear == 0) {
        d += 0x20;
        if (a.airbrake) d += 0x80;
    }
    // This assignment starts the tick's drag total. The induced and sideslip parts are added to
    // it, so this step must run before them.
    s.drag = (int32_t)(d > 0 ? d : 0) >> 1;
}

void step_InducedDrag(DcbPlayer& a, FlightModelState& s) {
    // q2 is half the density times v squared. step_SideForce uses it again, so it must be fresh
    // before that step.
    s.q2 = w(((((int64_t)s.v * s.v) >> 16) * s.rho >> 16) >> 1);
    // Flaps shift the angle by 2.5 table steps. An alpha of 10 steps then reads at 12.5, between
    // 3775 and 4430, giving 4102. The sign is dropped because the curve is the same both ways.
    int64_t a_raw = (int64_t)s.alpha + (a.flaps ? 0x28000 : 0);
    uint32_t index = (uint32_t)(a_raw < 0 ? -a_raw : a_raw);
    int32_t c = table_Lerp(InducedDragCurve.data(), INDUCED_DRAG_ENTRIES, index);
    int64_t di = w(((((int64_t)c * 0x320000) >> 16) * s.q2) / OwnAircraft.mass);
    di = w(((di * kFeet) >> 3) / kTicksSquared);
    di = w(((di * 0xEA60) >> 16) >> 1);
    s.drag = w((int64_t)s.drag + di);
}

void step_Lift(DcbPlayer& a, FlightModelState& s) {
    // With the stick centred or almost no angle of attack, lift is not computed but eased toward
    // gravity by a quarter of the gap per tick, so the aircraft holds its path. It needs throttle
    // and a speed of at least 0x5111, about 120 knots.
    bool hands_off = a.pitch_input == 0 || (s.alpha > -0x1000 && s.alpha < 0x1000);
    if (a.throttle != 0 && hands_off && a.speed >= 0x5111) {
        s.lift += (FLIGHT_GRAVITY - s.lift) >> 2;
        return;
    }
    int64_t q3 = ((((int64_t)s.v * s.v) >> 16) * s.rho) >> 17;
    // Flaps add five steps to the angle. That gives more lift at the same alpha, but the end of
    // the lift curve, and so the stall, comes five steps sooner.
    int32_t attack = w((int64_t)s.alpha + (a.flaps ? 0x50000 : 0));
    int64_t cl = lift_Lerp(attack);
    int64_t l = w(((((cl * 0x200000) >> 16)) * q3) / OwnAircraft.mass);
    l = w((l * kFeet) >> 16);
    // The shift by 16 above and this product put lift on the same scale as drag, times about 0.87.
    l = w(((l * 0xDEA8) >> 3) / kTicksSquared);
    s.lift = (int32_t)l >> 1;
}

void step_SideForce(FlightModelState& s) {
    int32_t h = round_Hypot(s.body[1], s.body[2]);
    // The sideslip angle, found like alpha but with the sideways part of the velocity.
    // step_Stability reads it later in the tick.
    s.beta = signed_Angle(Math_Atan2(s.body[0], fx_Neg(h)));
    int64_t mass = OwnAircraft.mass;
    int64_t f = ((int64_t)s.beta * 0xDB6) >> 16;
    f = (w(f) * (int64_t)0x20000) >> 16;
    f = w((w(f) * (int64_t)s.q2) / mass);
    s.side_force = w(((f * kFeet) >> 3) / kTicksSquared);
    int64_t sd = ((int64_t)s.beta * 0x202) >> 16;
    sd = (w(sd) * (int64_t)s.q2) >> 16;
    sd = w((w(sd) * (int64_t)0x20000) / mass);
    sd = w(((sd * kFeet) >> 3) / kTicksSquared);
    // A slip to either side slows the aircraft, so the sign is dropped before the amount joins the
    // drag.
    if (sd < 0) sd = -sd;
    s.drag = w((int64_t)s.drag + (sd >> 1));
}

void step_LoadFactor(DcbPlayer& a, const FlightModelState& s) {
    if (a.on_ground) {
        a.gload = (int32_t)kOne;
        return;
    }
    int64_t n = ((int64_t)s.lift << 16) / FLIGHT_GRAVITY;
    // The excess over 1 g is scaled by about 0.69, so lift of five times gravity reads as 3.75.
    // The result is held between -4 and just over 9 and then eased in by quarters, which keeps
    // short spikes from blacking out the pilot.
    int64_t g = (((n - kOne) * 0xAFC8) >> 16) + kOne;
    g = g < -4 * kOne ? -4 * kOne : g > 0x90100 ? 0x90100 : g;
    a.gload = w(a.gload + ((g - a.gload) >> 2));
}

// The sign-keeping square p x (p >> 1).
int64_t signed_Square(int32_t p) {
    // The shift rounds down, so the two sides differ slightly: 5 gives 10, but -5 gives -15.
    int64_t m = (int64_t)p * (p >> 1);
    return p < 0 ? -m : m;
}

void step_PitchControl(DcbPlayer& a) {
    if (a.gear != 0) {
        int32_t p = -a.pitch_input;
        // The nozzle swings against the pitch input and with its square, so small stick movements
        // hardly stir it: an input of 100 gives -2137. With the gear down it fades back toward the
        // middle instead.
        a.nozzle = (int16_t)w((signed_Square(p) * 0x6D60) >> 16);
    } else {
        a.nozzle = (int16_t)(a.nozzle - (a.nozzle >> 2));
    }
    int64_t m = signed_Square(a.pitch_input);
    uint32_t step = (uint32_t)a.speed >> 10;
    if (a.speed < 0) step = 0;
    // One unit per tick is 64 table steps. The controls reach full effect at step 56, a speed of
    // 0.875, and weaken again from step 122; at 0x5111 entry 20 leaves about 7 percent.
    int64_t e = ControlEffect[step < 198 ? step : 198];
    a.pitch_accel = w(a.pitch_accel + ((((e * 0x27100) >> 16) * m) >> 16));
}

void step_PitchRate(DcbPlayer& a, const FlightModelState& s) {
    uint32_t entry = ((uint32_t)a.pitch & kAngleMask) >> 16;
    int32_t sine = SineTable[entry];
    // The pull on the nose shrinks as the aircraft nears the vertical and is 0 there, so the nose
    // does not swing past straight down.
    int64_t c = kOne - (sine < 0 ? -sine : sine);
    // In the air the nose is drawn toward three quarters of a turn, straight down; on the ground
    // it is drawn level.
    int32_t target = a.on_ground ? 0 : 0x1800000;
    int32_t diff = clamp32(fx_AngleDiff(target, a.pitch), -0x55F0, 0x55F0);
    a.pitch = (int32_t)((uint32_t)fx_Add(a.pitch, w((c * diff) >> 16)) & kAngleMask);
    // Turned thrust pitches the aircraft in proportion to engine power, so it still works at
    // speeds where ControlEffect is small.
    if (!a.on_ground) a.pitch_accel = w(a.pitch_accel - (((int64_t)a.nozzle * s.engine_percent) >> 7));
    int64_t f = ((int64_t)a.speed << 16) / 0x6393;
    if (f > kOne) f = kOne;
    // Speed gives back up to 0x55F0, the size of the largest droop above. The full amount comes at
    // 0x6393, roughly 147 knots; slower than that, less of the droop is countered and the nose
    // sinks.
    a.pitch_rate = w(((f * 0x55F0) >> 16) + a.pitch_accel);
}

void step_Roll(DcbPlayer& a) {
    if (a.on_ground) return;
    int32_t r = (a.roll_input * 9) >> 2;
    // The square gives fine control near the centre. It loses the sign of the input, which the
    // next line puts back.
    int64_t r2 = (int64_t)r * r;
    if (a.roll_input < 0) r2 = -r2;
    int64_t f = ((int64_t)a.speed * 0x17A) >> 16;
    f = w((w(f) * (int64_t)0x16C16) / 40);
    int64_t roll = (f * r2) / 0x13EF5;
    int32_t limited = clamp32(roll, -0x71C50, 0x71C50);
    // damp removes an eighth of the rate per tick and this adds an eighth of the wanted one, so a
    // held stick settles near the limited value instead of building up without end.
    a.roll_rate = w((int64_t)a.roll_rate + (limited >> 3));
}

void step_Yaw(DcbPlayer& a) {
    if (!a.on_ground) {
        a.yaw_rate = w((int64_t)a.yaw_rate + (((int64_t)a.rudder_input << 6) * a.speed) / 0x10E38);
        return;
    }
    int32_t s = Settings.rudder_steering ? -a.rudder_input : a.roll_input;
    // The dead band applies to steering, while the lean further down uses the raw input.
    int32_t s_band = (s > -16 && s < 16) ? 0 : s;
    int32_t speed = a.speed < 0 ? 0 : a.speed;
    // Steering grows with speed up to 0xDAC, about 20 knots, so an aircraft standing still cannot
    // turn on the spot.
    int64_t turn = ((int64_t)(-s_band * 2) * ((speed < 0xDAC ? speed : 0xDAC) >> 5)) >> 2;
    int32_t limited = clamp32(turn, -0xA28, 0xA28);
    a.yaw_rate = w((int64_t)a.yaw_rate + ((limited * 5) >> 1));
    int64_t lean = ((int64_t)(-s * 2) * ((speed < 0x36B0 ? speed : 0x36B0) >> 5)) >> 2;
    if (lean > 0xA28 || lean < -0xA28) {
        // What a ground turn demands beyond 0xA28 tips the aircraft. An input of 100 at speed
        // 0x36B0 gives a lean of -21850, an excess of -19250 and a roll rate change of -77000.
        // Enough roll fails roll_Allowed and ends in a crash.
        int64_t excess = lean - clamp32(lean, -0xA28, 0xA28);
        a.roll_rate = w((int64_t)a.roll_rate + excess * 4);
    }
}

void add_Velocity(DcbPlayer& a, const Vec3& v) {
    // Reads the Vec3 as an array, so x, y and z must stay adjacent and in this order.
    for (int i = 0; i < 3; i++) a.velocity[i] = fx_Add(a.velocity[i], (&v.x)[i]);
}

void step_Integrate(DcbPlayer& a, const FlightModelState& s) {
    Vec3 thrust{0, 0, s.thrust};
    // nozzle << 9 turns the nozzle position into an angle. Player_PartAnim uses the same shift, so
    // the drawn nozzles match the thrust.
    rotate_AboutX(&thrust, (int32_t)((uint32_t)(int32_t)a.nozzle << 9));
    rotate_ToWorld(a, &thrust);
    add_Velocity(a, thrust);

    // Drag is limited to the present speed, so one tick can stop the aircraft but not throw it
    // backward.
    int32_t drag = s.drag < a.speed ? s.drag : a.speed;
    Vec3 d{0, 0, fx_Neg(drag)};
    // Turning by -alpha lines the vector up with the flight path instead of the nose. Lift gets
    // the same turn, to stand across the path.
    rotate_AboutX(&d, fx_Neg(s.alpha));
    rotate_ToWorld(a, &d);
    add_Velocity(a, d);

    Vec3 lift{0, s.lift, 0};
    rotate_AboutX(&lift, fx_Neg(s.alpha));
    rotate_ToWorld(a, &lift);
    add_Velocity(a, lift);
    // Gravity acts on the world's vertical axis, so it is taken off directly without a rotation.
    a.velocity[1] = fx_Sub(a.velocity[1], FLIGHT_GRAVITY);
    // Above 4000 units an extra sink sets in, which together with the fading thrust bounds the
    // climb.
    if (a.position[1] > 4000 * kOne) a.velocity[1] = fx_Sub(a.velocity[1], 0xA4);

    Vec3 side{s.side_force, 0, 0};
    rotate_AboutY(&side, fx_Neg(s.beta));
    rotate_ToWorld(a, &side);
    add_Velocity(a, side);

    if (a.on_ground) {
        int32_t body[3];
        // On the wheels only the forward part of the velocity is kept, so the aircraft cannot
        // slide sideways. Turning costs some speed, and below zero the roll stops rather than
        // reversing. The vertical part is left alone so that lift can raise the aircraft.
        rotate_ToBody(a, a.velocity, body);
        int64_t f = (int64_t)body[2] - (fx_Abs(a.yaw_rate) >> 12);
        Vec3 roll{0, 0, w(f > 0 ? f : 0)};
        rotate_AboutY(&roll, a.yaw);
        a.velocity[0] = roll.x;
        a.velocity[2] = roll.z;
    }
    // The position moves by the velocity just computed. Every force must therefore be in before
    // this line.
    for (int i = 0; i < 3; i++) a.position[i] = fx_Add(a.position[i], a.velocity[i]);
}

// The level's engine or afterburner loop, inside or outside the cockpit.
const SoundSample* engine_Loop(bool afterburner) {
    uint32_t n = afterburner ? (Camera.cockpit ? LSOUND_AFT_INTERNAL : LSOUND_AFT_EXTERNAL)
                             : (Camera.cockpit ? LSOUND_MIL_INTERNAL : LSOUND_MIL_EXTERNAL);
    return Level.named_sounds[n];
}

bool is_AfterburnerLoop(const SoundSample* s) {
    // Both views are checked, because a camera change swaps the loop without the afterburner
    // having changed.
    return s && (s == Level.named_sounds[LSOUND_AFT_INTERNAL] || s == Level.named_sounds[LSOUND_AFT_EXTERNAL]);
}

void step_EngineSound(DcbPlayer& a, FlightModelState& s) {
    int32_t e = a.engine_speed >> 8;
    if (e >= 101) {
        s.sound_pitch = (int32_t)kOne;
    } else if (e < 30) {
        s.sound_volume = 0;
        s.sound_pitch = 0x9999;
    } else {
        s.sound_pitch += ((int32_t)(e * kOne / 100) - s.sound_pitch) >> 3;
        // The volume climbs from 0 at 30 percent to 255 at 60; 45 percent gives 127.
        s.sound_volume = e < 60 ? (e - 30) * 255 / 30 : 255;
    }
    const SoundSample* sample = engine_Loop(e >= 101);
    // The old state is read from the stored sample, so this must come before engine_sample is
    // overwritten. The two sounds below then play once per change.
    bool was = is_AfterburnerLoop(a.engine_sample), now = e >= 101;
    if (now && !was) Client_PlaySoundAt(0, 0, 0x1E, a.position, 0);
    if (!now && was) Client_PlaySoundAt(0, 0, 0x1F, a.position, 0);
    a.engine_sample = sample;
    if (!a.sound_source) return;
    Sound3d_SetSource(a.sound_source, sample, (uint32_t)s.sound_pitch, (uint32_t)s.sound_volume, 255, a.position,
                      a.direction);
    SoundSourceRequest q{};
    q.id = a.sound_source;
    // The Doppler shift is left out in the cockpit, where the listener travels with the engine.
    q.flags = Camera.cockpit ? 0 : SND3D_DOPPLER;
    q.change_mask = SND3D_SET_FLAGS;
    Sound3d_ApplyRequest(&q);
}

void step_GEffects(DcbPlayer& a) {
    if (!Game.gload_effects) return;
    if (a.gload_state != 0) {
        // Recovery comes before the new load is added. At 9 g the gain is 64 and the recovery 16,
        // so with a rest level of 0 it takes about 170 ticks, some four seconds, to pass 0x2000.
        a.blackout = (uint16_t)approach(a.blackout, a.blackout_rest, 16);
        if (a.blackout == 0) a.gload_state = 0;
    }
    if (Render.view_object == &a) {
        FlightDisplay.gload_kind = a.gload_state;
        FlightDisplay.gload_level = a.blackout;
    }
    int64_t g = a.gload;
    int64_t b = a.blackout;
    if (g >= 8 * kOne) {
        a.gload_state = 1;
        b += (g - 8 * kOne) >> 10;
    } else if (g < -3 * kOne) {
        a.gload_state = 2;
        b += (-g - 3 * kOne) >> 10;
    }
    // The ceiling lies only 108 above the 0x2000 limit, so once the load eases, control returns
    // after seven ticks when the rest level is 0.
    a.blackout = (uint16_t)(b > 0x206C ? 0x206C : b < 0 ? 0 : b);
    // Control is given back only to an aircraft still run by Player_Think. One that has been
    // handed another routine keeps what that routine set.
    if (a.blackout > 0x2000) a.control = nullptr;
    else if (a.think == Player_Think) a.control = Controls_FlyAircraft;
}

void step_FuelBurn(DcbPlayer& a) {
    int32_t e = a.engine_speed >> 8;
    if (a.fuel == 0 || e == 0) return;
    int64_t f = EngineThrust[e < 101 ? e : 101];
    int64_t burn = (f * 0x4000) >> 9;
    // Entry 101 is the one that reaches 0x200, so the afterburner burns 49152 per tick against
    // 11328 at 100 percent, over four times as much. A leak multiplies either by eight.
    if (f >= 0x200) burn *= 3;
    if (damaged(DAMAGE_FUEL_LEAK)) burn *= 8;
    a.fuel = a.fuel > burn ? (int32_t)(a.fuel - burn) : 0;
}

void step_GearLimits(DcbPlayer& a, FlightModelState& s) {
    if (!Settings.realistic_gear) {
        // Without realistic gear the pilot just gets a warning, repeated after 200 ticks, five
        // seconds. warned_once lets the first one through, when no earlier tick exists to measure
        // from.
        if (a.gear == 0 && OwnAircraft.ias > (275 << 16) &&
            (!s.warned_once || Client.frame - s.gear_warning_tick >= 200)) {
            s.warned_once = 1;
            s.gear_warning_tick = Client.frame;
            play_Voice(6, 0xB, 0x21);
        }
        return;
    }
    if (a.gear == 0 && OwnAircraft.ias > (250 << 16) && !a.on_ground) {
        // The gear starts to rise by itself. It leaves 0 in the next tick's step_Motion, so this
        // branch and its sounds do not repeat.
        a.gear_motion = 1;
        play_Voice(6, 0xB, 0xE);
        Client_PlaySound(0, 0, 4, 255, 0, 0);
    }
    if (a.flaps == FLIGHT_FLAPS_DOWN && OwnAircraft.ias > (250 << 16)) a.flap_motion = -1;
}

void step_Stability(DcbPlayer& a, const FlightModelState& s) {
    // The nose is pushed back toward the flight path, harder at higher speed. pitch_accel was
    // already used this tick, so the push acts in the next one, after damping.
    a.pitch_accel = w(a.pitch_accel - (((int64_t)a.speed * s.alpha) >> 23));
    a.yaw_rate = w(a.yaw_rate - (((int64_t)s.beta * a.speed) >> 22));
    if (!Settings.no_roll_coupling) {
        int64_t c = ((int64_t)s.beta * a.speed) >> 16;
        int64_t k = c >> 12;
        // The square has no sign of its own, so the sign of the slip is put back below. A slip of
        // 5 steps at speed 1.0 gives k = 80 and r = 1600.
        int64_t r = k * (k >> 2);
        a.roll_rate = w(a.roll_rate - (c > 0 ? r : c < 0 ? -r : 0));
    }
}

void step_GroundProximity(DcbPlayer& a) {
    if (!is_Player(&a) || FlightDisplay.ejected || a.on_ground || a.autopilot || a.gear == 0) return;
    // The test runs once in 64 ticks, which limits both the terrain lookups and how often the
    // voice can repeat.
    if ((a.counter & 63) != 0) return;
    for (int k = 1; k <= 6; k++) {
        int32_t p[3];
        // Follows the present velocity 40 to 240 ticks ahead, one to six seconds, and warns at the
        // first point below the terrain.
        for (int i = 0; i < 3; i++) p[i] = w((int64_t)a.position[i] + (int64_t)k * 40 * a.velocity[i]);
        if (p[1] < Terrain_GetHeight(p)) {
            play_Voice(6, 0xB, 0xD);
            return;
        }
    }
}
}  // namespace

// ---- The flight model -------------------------------------------------------------

void Flight_UpdateSpeed(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    Vec3 v{a->velocity[0], a->velocity[1], a->velocity[2]};
    a->speed = Math_Length(&v);
}

void Flight_Refresh(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    // Flight_Step leaves a copy of the velocity in step. Taking it back here makes a change to
    // step count, and the speed is brought into line with it.
    for (int i = 0; i < 3; i++) a->velocity[i] = a->step[i];
    Flight_UpdateSpeed(a);
}

void Flight_Jolt(DCB* aircraft, uint32_t level) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || level == 0) return;
    // ((random & 0x1F) - 15) whole units of each rate.
    auto kick = [] { return (int32_t)(((Util_Random() & 0x1F) - 15u) << 16); };
    // Each axis gets its own draw of -15 to 16 units. level works only as a switch, and damp wears
    // the kick off over the following ticks.
    a->pitch_accel = fx_Add(a->pitch_accel, kick());
    a->yaw_rate = fx_Add(a->yaw_rate, kick());
    a->roll_rate = fx_Add(a->roll_rate, kick());
}

void Flight_Step(DCB* aircraft) {
    DcbPlayer* ap = Player_Aircraft(aircraft);
    if (!ap) return;
    DcbPlayer& a = *ap;
    FlightModelState& s = FlightModel;

    // Must run before the force steps: Player_Reset clears the mass to zero, and they divide by
    // it.
    step_Mass(a);
    step_PitchInput(a);
    step_ControlDamage(a);
    // Old rates are damped before this tick's controls add to them, so fresh input acts at full
    // strength.
    a.pitch_accel = damp(a.pitch_accel);
    a.roll_rate = damp(a.roll_rate);
    a.yaw_rate = damp(a.yaw_rate);
    Flight_UpdateSpeed(&a);
    {
        // The speed in whole knots: 1.0 unit per tick is 16 ft times 40 ticks, 640 ft/s, and gives
        // 378 after truncation.
        uint64_t v = (((uint64_t)(uint32_t)a.speed * 16) * 0x17AF28) >> 32;
        v = (uint32_t)(v << 16) / 665;
        OwnAircraft.ias = Math_AltitudeCurveDivide((int32_t)(uint32_t)v, a.position[1]);
    }
    // Runs after the pilot's inputs and the control damage, so what the autopilot writes replaces
    // both.
    step_Autopilot(a);
    step_Motion(a.gear, a.gear_motion, FLIGHT_GEAR_UP);
    step_Motion(a.bays, a.bay_motion, FLIGHT_BAYS_OPEN);
    step_Motion(a.flaps, a.flap_motion, FLIGHT_FLAPS_DOWN);
    step_Density(a, s);
    step_Thrust(a, s);
    step_AngleOfAttack(a, s);
    step_ParasiticDrag(a, s);
    step_InducedDrag(a, s);
    step_Lift(a, s);
    step_SideForce(s);
    step_LoadFactor(a, s);
    step_PitchControl(a);
    step_PitchRate(a, s);
    step_Roll(a);
    step_Yaw(a);
    step_Integrate(a, s);
    step_EngineSound(a, s);
    step_GEffects(a);
    step_FuelBurn(a);
    step_GearLimits(a, s);
    step_Stability(a, s);
    step_GroundProximity(a);
    FlightStickSample stick{Controls.roll_axis, Controls.pitch_axis, Controls.rudder_axis};
    FlightDisplay_CancelTimeCompression(stick);
    // The test on hit_points keeps an aircraft already destroyed from exploding again in later
    // ticks.
    if (a.hit_points > 0 && OwnAircraft.ias > (848 << 16)) Player_Explode(&a);
    for (int i = 0; i < 3; i++) a.step[i] = a.direction[i] = a.velocity[i];
    // Bit 0 only: bit 1 is the engine smoke.
    if (a.engine_speed) a.engine_flags |= kEngineRunning;
    else a.engine_flags &= (uint8_t)~kEngineRunning;
    OwnAircraft.pitch_rate = a.pitch_rate;
}

// ---- The autopilot ----------------------------------------------------------------

const uint8_t* Flight_Waypoint(const DCB* aircraft) {
    // Returns null when there is no route or its end has been passed. Otherwise the result points
    // into the aircraft's own waypoint records, so it must not be freed.
    if (!aircraft || !aircraft->waypoints || aircraft->waypoint_current >= aircraft->waypoint_count) return nullptr;
    return aircraft->waypoints + (size_t)aircraft->waypoint_current * MISSION_WAYPOINT_SIZE;
}

void Autopilot_Level(DcbPlayer* a, int32_t bank_limit) {
    int64_t pitch = fx_AngleDiff(a->pitch, 0), roll = fx_AngleDiff(a->roll, 0);
    // Pushes against the error eightfold: a nose 10 steps high gives an input of -80. Roll works
    // the same way within bank_limit, where 0x400000 allows 64.
    a->pitch_input = (int16_t)(clamp32(-(pitch * 8), -0x1000000, 0x1000000) >> 16);
    a->roll_input = (int16_t)(clamp32(-(roll * 8), -bank_limit, bank_limit) >> 16);
    int32_t height = 0;
    if (a->roll_input > -128 && a->roll_input < 128 && Autopilot_TerrainAhead(a, &height))
        Autopilot_Climb(a, w((int64_t)height + 400 * kOne));
}

bool Autopilot_TerrainAhead(const DcbPlayer* a, int32_t* height) {
    // Looks along the present path at 12 points 26 ticks apart, almost eight seconds. The nearest
    // obstacle wins, and height is left untouched when none is found.
    for (int64_t k = 1; k <= 12; k++) {
        int32_t p[3];
        for (int i = 0; i < 3; i++) p[i] = w((int64_t)a->position[i] + k * 26 * a->velocity[i]);
        int64_t top = (int64_t)Terrain_GetMaxCornerHeight(p) + 2 * kOne;
        if (p[1] < top) {
            *height = w(top);
            return true;
        }
    }
    return false;
}

void Autopilot_Climb(DcbPlayer* a, int32_t height) {
    // A quarter of the height error becomes the climb angle: 100 units too low asks for 25 steps,
    // about 18 degrees nose up. The limit is 48 steps, about 34 degrees.
    int32_t d = clamp32(((int64_t)height - a->position[1]) >> 2, -0x300000, 0x300000);
    a->pitch_input = (int16_t)(clamp32(fx_AngleDiff(d, a->pitch), -0x10000000, 0x10000000) >> 16);
}

void Autopilot_Waypoint(DcbPlayer* a) {
    a->throttle = 90;
    const uint8_t* wp = Flight_Waypoint(a);
    if (!wp) return;
    // Both coordinates are halved before subtracting, so the difference fits 32 bits even across
    // the whole map. The heading depends only on their ratio.
    int32_t dx = (proto_I32(wp, WAYPOINT_X) >> 1) - (a->position[0] >> 1);
    int32_t dz = (proto_I32(wp, WAYPOINT_Z) >> 1) - (a->position[2] >> 1);
    int32_t heading = Math_Atan2(fx_Neg(dx), fx_Neg(dz));
    // Shifting by 7 stretches a full turn to 32 bits, so the subtraction wraps by itself and e is
    // the shorter way round.
    int32_t e = (int32_t)(((uint32_t)heading << 7) - ((uint32_t)a->yaw << 7));
    // The wanted bank is 16 times the heading error, up to 70 steps or about 49 degrees, so an
    // error of little more than 3 degrees already asks for all of it.
    int32_t bank = clamp32(e >> 3, -0x460000, 0x460000);
    int32_t r = -fx_AngleDiff(bank, fx_Neg(a->roll));
    a->roll_input = (int16_t)(clamp32(r, -0x400000, 0x400000) >> 16);
    // The heading is also turned directly, by at most 0.75 steps per tick, so the aircraft comes
    // round whether or not the bank has built up.
    a->yaw = (int32_t)((uint32_t)fx_Add(a->yaw, clamp32(e >> 7, -0xC000, 0xC000)) & kAngleMask);
    // Within eight steps of the wanted bank, Autopilot_Level takes over and overwrites both
    // inputs, with roll limited to 16.
    if (r > -0x80000 && r < 0x80000) {
        Autopilot_Level(a, 0x100000);
    } else {
        int64_t pitch = fx_AngleDiff(a->pitch, 0);
        a->pitch_input = (int16_t)(clamp32(-(pitch * 32), -0x4000000, 0x4000000) >> 16);
    }
}

void Autopilot_HoldAltitude(DcbPlayer* a) {
    int32_t height = 0;
    if (Autopilot_TerrainAhead(a, &height)) {
        Autopilot_Climb(a, w((int64_t)height + 400 * kOne));
    } else if (const uint8_t* wp = Flight_Waypoint(a)) {
        Autopilot_Climb(a, proto_I32(wp, WAYPOINT_Y));
    }
}

// ---- The aircraft on the ground ----------------------------------------------------

int32_t Flight_GroundOffset(const DCB* aircraft) {
    const PakModel* model = aircraft ? static_cast<const PakModel*>(aircraft->shape) : nullptr;
    // The top bit of height_offset is not part of the height and is masked off. An aircraft
    // without a model rests directly on the terrain.
    return model ? (int32_t)(model->height_offset & 0x7FFFFFFF) : 0;
}

namespace {
// A roll the wheels take: up to 0x1C0000 right, 0xA0000 left.
bool roll_Allowed(int32_t roll) {
    // Masking turns a small negative angle into one just under a full turn, so the refused angles
    // form a single range in the middle.
    uint32_t r = (uint32_t)roll & kAngleMask;
    return !(r > 0x1C0000 && r < 0x1F60000);
}

// Pitch on touchdown: nose up to 0x300000, nose down to 0x40000.
bool pitch_Allowed(int32_t pitch) {
    uint32_t p = (uint32_t)pitch & kAngleMask;
    return !(p > 0x300000 && p < 0x1FC0000);
}

bool near_FriendlyBase(const DcbPlayer& a) {
    // The count is held to the size of the list, so a larger number in the level cannot read past
    // its end.
    uint32_t n = Level.landing_base_count < LEVEL_LIST_OBJECTS ? Level.landing_base_count : LEVEL_LIST_OBJECTS;
    for (uint32_t i = 0; i < n; i++) {
        const DCB* base = Level.landing_bases[i];
        if (!base || !(base->side_flags & 8)) continue;
        int64_t d[3], m = 0, sum = 0;
        for (int k = 0; k < 3; k++) {
            d[k] = (int64_t)base->position[k] - a.position[k];
            if (d[k] < 0) d[k] = -d[k];
            // Offsets of 300, 400 and 0 give 400 + 93.75 = 493.75, inside the limit of 512; the
            // true length is 500.
            sum += d[k];
            if (d[k] > m) m = d[k];
        }
        // The fast length: the largest component and 5/16 of the others.
        if (m + (((sum - m) * 0x5000) >> 16) <= 512 * kOne) return true;
    }
    return false;
}

// Why a touchdown or a ground roll ended in a crash, as the trace says it.
enum : int32_t {
    // Numbering starts at 1, because the tests below use 0 for no crash.
    CRASH_WATER = 1,
    CRASH_ROLL,
    CRASH_GEAR,
    CRASH_PITCH,
    CRASH_SPEED,
    CRASH_NO_BASE,
};

void ground_Crash(DcbPlayer& a, int32_t why) {
    Trace_Event(Client.frame, "crashed", why, a.position[0] >> 16, a.position[2] >> 16);
    Player_GroundCrash(&a);
}

// The touchdown: every test a landing must pass, or the aircraft crashes.
bool ground_TestLanding(DcbPlayer& a) {
    // The first failing test gives the reason, so a crash in water is reported as water even with
    // the gear up. The speed limit of 0x10400 is about 385 knots.
    int32_t why = !Terrain_IsLand(a.position) ? CRASH_WATER
                  : !roll_Allowed(a.roll)     ? CRASH_ROLL
                  : a.gear != 0               ? CRASH_GEAR
                  : !pitch_Allowed(a.pitch)   ? CRASH_PITCH
                  : a.speed > 0x10400         ? CRASH_SPEED
                  : !near_FriendlyBase(a)     ? CRASH_NO_BASE
                                              : 0;
    if (why) {
        ground_Crash(a, why);
        return false;
    }
    FlightModelState& s = FlightModel;
    // A bounce within 200 ticks of the last touchdown is still tested but not reported or counted
    // as another landing. landed_once lets the first one through.
    if (!s.landed_once || Client.frame - s.touchdown_tick >= 200) {
        s.landed_once = 1;
        s.touchdown_tick = Client.frame;
        Client_PlaySoundAt(0, 4, 0, a.position, 0);
        Client_SendTrigger(3, 0);
        if (a.side_flags & 2) MissionStats.counters[STAT_LANDINGS]++;
        Trace_Event(Client.frame, "landed", a.position[0] >> 16, a.position[2] >> 16, (a.speed * 379) >> 16);
    }
    return true;
}

// A wingman still waiting for its leader (AI state 0) takes off after it.
void ground_WakeWingman(DcbPlayer& a) {
    DcbAi* w = Dcb_AsAi(a.wingman);
    if (w && w->ai_state == 0 && PlayerCalls.wingman_take_off) PlayerCalls.wingman_take_off(w);
}

bool ground_TestRoll(DcbPlayer& a) {
    // The limit while rolling, 0xEC86, is about 350 knots.
    int32_t why = !roll_Allowed(a.roll) ? CRASH_ROLL : a.speed > 0xEC86 ? CRASH_SPEED : !Terrain_IsLand(a.position) ? CRASH_WATER : 0;
    if (why) {
        ground_Crash(a, why);
        return false;
    }
    // A collision also returns false, which makes Player_GroundContact stop before it settles and
    // repairs the aircraft.
    return !Player_CheckCollisions(&a);
}
}  // namespace

void Player_GroundContact(DCB* aircraft) {
    DcbPlayer* ap = Player_Aircraft(aircraft);
    if (!ap) return;
    DcbPlayer& a = *ap;
    Player_UpdateCue(&a);
    int32_t offset = Flight_GroundOffset(&a);
    int64_t y = a.position[1];
    // The corner height is tested first, so the lookup of the exact height is skipped while the
    // aircraft is well clear of the ground.
    bool touch = (int64_t)Terrain_GetMaxCornerHeight(a.position) + offset >= y &&
                 (int64_t)Terrain_GetHeight(a.position) + offset >= y;
    if (!touch) {
        // In the air the collision test still runs on every call. An aircraft that was on the
        // ground and hit nothing has just lifted off.
        if (!Player_CheckCollisions(&a) && a.on_ground) {
            a.on_ground = 0;
            OwnAircraft.on_ground = 0;
            Client_SendTrigger(5, 0);
            a.state_flags = 1;
            // Clears the mark of the last reload, so that the next rest on the ground can reload
            // again.
            Player_ClearReloaded();
            ground_WakeWingman(a);
        }
        return;
    }
    if (!a.on_ground) {
        if (!ground_TestLanding(a)) return;
    } else if (!ground_TestRoll(a)) {
        return;
    }
    a.position[1] = w((int64_t)Terrain_GetHeight(a.position) + offset);
    // A quarter of the remaining roll goes per tick, 20 steps becoming 15, so the aircraft settles
    // onto its wheels instead of snapping level.
    a.roll = (int32_t)((uint32_t)fx_Sub(a.roll, fx_AngleDiff(a.roll, 0) / 4) & kAngleMask);
    // Only downward motion is stopped. Upward velocity has to survive, or the aircraft could not
    // take off.
    if (a.velocity[1] < 0) a.velocity[1] = 0;
    a.on_ground = 1;
    OwnAircraft.on_ground = 1;
    a.state_flags = 2;
    Player_RepairOnGround(&a);
}

// ---- The aircraft's per-tick routine -------------------------------------------------

void Player_Think(DCB* aircraft) {
    DcbPlayer* ap = Player_Aircraft(aircraft);
    if (!ap) return;
    DcbPlayer& a = *ap;
    // Contact comes first, so Flight_Step already works with the right on_ground for this tick.
    Player_GroundContact(&a);
    // Kept to measure the change in attitude below, which so includes turns made inside
    // Flight_Step as well as the angular rates.
    int32_t yaw = a.yaw, pitch = a.pitch, roll = a.roll;
    Flight_Step(&a);
    Object_ApplyAngularRates(&a);
    Object_DirectionFromAttitude(&a);
    OwnAircraft.attitude_change[0] = fx_AngleDiff(a.yaw, yaw);
    OwnAircraft.attitude_change[1] = fx_AngleDiff(a.pitch, pitch);
    OwnAircraft.attitude_change[2] = fx_AngleDiff(a.roll, roll);
    Weapon_BayStep(&a);
    a.radar_range = a.radar_mode ? 0xC000 : 0x6666;
    // Open bays add 0x200 per step of opening, so 16 steps add 0x2000.
    if (a.bays) a.radar_range += (a.bays * 0x4000) >> 5;
    if (a.hit_points > 0) Player_UpdateRadar(&a);
    Player_CheckWaypoint(&a);
    Player_AutoCountermeasures(&a);
    Trail_Update(&a);
    // Commands are numbered from 1 and the table from 0, hence the subtraction. With auto_lock
    // set, command 17 is issued in each tick.
    if (Settings.auto_lock) ControlCommands[17 - 1](&a);
    Player_GuardGunRounds(&a);
}

void Player_Think2(DCB* aircraft) { Player_GroundContact(aircraft); }

void Player_Reset(DCB* aircraft) {
    OwnAircraft = OwnAircraftState{};
    // The largest value stands for no missile, so a real distance compares as nearer.
    OwnAircraft.missile_distance = UINT32_MAX;
    OwnAircraft.on_ground = 1;
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    uint8_t* first = reinterpret_cast<uint8_t*>(&a->throttle);
    uint8_t* last = reinterpret_cast<uint8_t*>(&a->pitch_accel) + sizeof a->pitch_accel;
    // Clears every member from throttle through pitch_accel as raw bytes. Their order in the
    // structure decides what is reset, and they must remain plain data. Members in that range that
    // need another value have to be set after this line.
    std::memset(first, 0, (size_t)(last - first));
    PlayerSystems.gun_guard = 0;  // the gun count went with the rest
    a->speed = 0;
    a->target = nullptr;
    for (int i = 0; i < 3; i++) a->step[i] = a->direction[i] = 0;
    a->yaw_rate = a->pitch_rate = a->roll_rate = 0;
    a->pitch = a->roll = 0;
    // Takes the height from the x and z already in position, so the aircraft must be placed before
    // it is reset.
    a->position[1] = w((int64_t)Terrain_GetHeight(a->position) + Flight_GroundOffset(a));
    a->waypoint_current = 0;
    a->on_ground = 1;
    a->flaps = FLIGHT_FLAPS_DOWN;
    a->gload = (int32_t)kOne;
    a->control = Controls_FlyAircraft;
    a->hit_points = 0x400;
    a->think = Player_Think;
    a->think2 = Player_Think2;
    a->autopilot = 0;
    a->weapon = 3;
    a->radar_mode = 1;
    a->state_flags = 2;
    a->draw = Player_DrawAircraft;
    a->engine_sample = nullptr;
    Object_DirectionFromAttitude(a);
    Player_ClearReloaded();  // the first rest on the ground reloads
}

// ---- The aircraft's moving parts -------------------------------------------------------

namespace {
constexpr uint8_t kPartHidden = MODEL_PART_HIDDEN;

// Writes into the parts the drawer handed over, never past the last.
struct AnimParts {
    ModelPart* parts;
    uint32_t count;
    // Returns null for a part the model does not have. The setters below then do nothing, so a
    // model with fewer parts can use the same code.
    ModelPart* at(uint32_t i) const { return parts && i < count ? &parts[i] : nullptr; }
    void show(uint32_t i, bool shown) const {
        if (ModelPart* p = at(i)) p->flags = shown ? (uint8_t)(p->flags & ~kPartHidden) : (uint8_t)(p->flags | kPartHidden);
    }
    // Going through unsigned wraps a negative angle into the 25-bit range instead of leaving stray
    // sign bits.
    static int32_t angle(int64_t v) { return (int32_t)((uint32_t)(uint64_t)v & kAngleMask); }
    void yaw(uint32_t i, int64_t v) const {
        if (ModelPart* p = at(i)) p->yaw = angle(v);
    }
    void pitch(uint32_t i, int64_t v) const {
        if (ModelPart* p = at(i)) p->pitch = angle(v);
    }
    void roll(uint32_t i, int64_t v) const {
        if (ModelPart* p = at(i)) p->roll = angle(v);
    }
};
}  // namespace

void Player_PartAnim(DCB* aircraft) {
    const DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || (Render.view_flags & VIEW_INTERNAL)) return;
    if (ModelDraw.anim_lod != 1 && ModelDraw.anim_lod != 2) return;
    // anim_last is the index of the last part, so the count is one more.
    AnimParts p{ModelDraw.anim_parts, ModelDraw.anim_parts ? ModelDraw.anim_last + 1 : 0};
    if (p.count == 0) return;
    // An input of 64 turns these parts by 8 steps, about 5.6 degrees.
    p.pitch(13, -((int64_t)a->pitch_input << 13));
    p.pitch(14, -((int64_t)a->pitch_input << 13));
    for (uint32_t i : {6u, 7u, 26u, 27u}) p.pitch(i, (int64_t)a->nozzle << 9);
    p.pitch(2, (int64_t)a->roll_input << 14);
    p.pitch(1, -((int64_t)a->roll_input << 14));
    p.roll(1, -((int64_t)a->roll_input << 12));
    p.roll(2, -((int64_t)a->roll_input << 12));

    int32_t percent = a->engine_speed >> 8;
    DCB* object = aircraft;
    if (percent > 100) {
        object->frame = 3;
        // With the afterburner lit, parts 28 and 29 are shown when time_of_day is not 0, otherwise
        // 26 and 27. Without it, 28 and 29 show whenever the engine turns.
        bool night = LevelSelect.time_of_day != 0;
        p.show(28, night);
        p.show(29, night);
        p.show(26, !night);
        p.show(27, !night);
    } else {
        object->frame = percent == 0 ? 0 : 1;
        p.show(28, percent != 0);
        p.show(29, percent != 0);
        p.show(26, false);
        p.show(27, false);
    }

    // A gear position of 64 is a quarter turn. Adding 0x1800000 makes the parts below start a
    // quarter turn back at position 0 and reach zero at 64.
    int64_t g = ((int64_t)a->gear << 23) >> 6;
    int64_t h = (g + 0x1800000) & kAngleMask;
    for (uint32_t i : {12u, 15u, 21u}) p.roll(i, h);
    for (uint32_t i : {11u, 16u, 22u}) p.roll(i, -h);
    p.roll(10, 2 * g);
    p.roll(9, -2 * g);
    p.pitch(8, g);
    // At the up stop the gear parts are hidden. Before that, part 8 also turns with the yaw rate.
    bool up = a->gear >= FLIGHT_GEAR_UP;
    for (uint32_t i : {8u, 9u, 10u, 24u}) p.show(i, !up);
    if (!up) p.yaw(8, (int64_t)a->yaw_rate * 64);

    // A bay position of 32 swings the two doors a quarter turn in opposite directions.
    int64_t doors = ((int64_t)a->bays << 23) >> 5;
    p.roll(19, -doors);
    p.roll(20, doors);
    p.show(25, a->bays != 0);

    int64_t f = a->flaps;
    // A flap position of 64 gives 60 steps, about 42 degrees. Roll and yaw take opposite signs on
    // parts 3 and 4, which mirror each other.
    p.pitch(3, (f * 0x3C0000) >> 6);
    p.pitch(4, (f * 0x3C0000) >> 6);
    p.roll(3, (f * 0x180000) >> 6);
    p.roll(4, -((f * 0x180000) >> 6));
    p.yaw(4, (f * 0xA0000) >> 6);
    p.yaw(3, -((f * 0xA0000) >> 6));
}
