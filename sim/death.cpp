// How a flight ends: the crash on the ground or in the water, the explosion
// in the air, the spin of a shot-down aircraft, the wreck orbit and the
// end-of-mission fly-by, the respawns, and in single-player games the
// ejection: the pilot thrown out on his seat, the parachute, the drift down
// and the landing, with the seat falling on its own.
#include <algorithm>
#include <cstring>

#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/sound/midi.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/model.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/client_local.h"
#include "sim/effects.h"
#include "sim/flight_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "sim/trace.h"
#include "sim/weapons.h"

namespace {

// World lengths are 16.16, so this is one unit; speeds in this code are the same scale per tick.
constexpr int32_t kUnit = 0x10000;
// Taken off the vertical speed of the pilot and the seat each tick. From rest, 0x52 (82) a tick
// reaches kFallLimit (11264) on the 138th tick.
constexpr int32_t kGravity = 0x52;
constexpr int32_t kFallLimit = -0x2C00;
constexpr int32_t kChuteFall = -0x42AA;
// An eighth of a unit. pilot_Ground adds it to the terrain height, so the pilot and the seat come
// to rest slightly above the surface.
constexpr int32_t kAboveGround = 0x2000;
constexpr int32_t kWreckLifeSingle = 120000;
constexpr int32_t kWreckLifeNetwork = 200;
constexpr uint8_t kCommandEnter = 17;
constexpr int32_t kEighthTurn = 0x400000;
// Pilot_Standing and Pilot_Landed widen the orbit with no end of their own. The cap leaves room in
// 32 bits for the next step to be added without overflow.
constexpr int32_t kOrbitLimit = 0x40000000;  // the ever-widening orbits stop here

// The ejection's shapes: slots of the single-player shape list.
enum : uint32_t {
    // The morph writes into this slot's mesh, so the other slots stay intact as sources and must
    // not be passed as the target.
    PILOT_SHAPE = 0,        // rewritten every tick by the morph
    PILOT_SEATED = 1,
    PILOT_TUCKED = 2,
    PILOT_CANOPY = 3,       // five stages, packed to open
    PILOT_COLLAPSE = 8,     // three stages
    PILOT_STANDING = 11,    // two stages
};

// Each record pointer is kept with the id it had when stored. Pool records are reused, so a
// pointer alone could later name a different object; read both through Player_CrashSite and
// Player_EjectedPilot. crash_point outlives the wreck and gives the orbit a centre when the record
// is gone or was not obtained.
struct DeathState {
    DcbEffect* pilot;       // the ejected pilot
    uint32_t pilot_id;
    DCB* crash_site;        // the wreck of the last crash
    uint32_t crash_site_id;
    int32_t crash_point[3];
};
DeathState Death;

// Gives null for a stage past the end of the shape list. Pilot_Morph then leaves the target as it
// was.
const void* death_PilotShape(uint32_t stage) {
    uint32_t slot = LSHAPE_PARACHUTE_FIRST + stage;
    return slot < LSHAPE_COUNT ? Level.named_shapes[slot].model : nullptr;
}

// A record still holding what it held when it was remembered.
bool death_Alive(const DCB* o, uint32_t id) { return o && !o->is_free && o->id == id && !(o->delete_queued & 1); }

// Steps toward the target without overshooting: 90 toward 100 by 15 gives 100, not 105. The step
// must not be negative.
int32_t death_Toward(int32_t value, int32_t target, int32_t step) {
    if (value < target) return std::min(value + step, target);
    if (value > target) return std::max(value - step, target);
    return value;
}

// An angle toward another by at most step, the short way round.
int32_t death_TurnToward(int32_t angle, int32_t target, int32_t step) {
    int32_t d = fx_AngleDiff(target, angle);
    d = std::clamp(d, -step, step);
    return (int32_t)((uint32_t)(angle + d) & kAngleMask);
}

// The signed value of a 25-bit angle.
int32_t death_Signed(int32_t angle) {
    // The upper half of the turn becomes negative, so 0x1FFFFFF reads as -1. Limits and the
    // pendulum need this, since a small tilt the other way would otherwise look like almost a full
    // turn.
    uint32_t v = (uint32_t)angle & kAngleMask;
    return v >= (uint32_t)(kAngleTurn / 2) ? (int32_t)v - kAngleTurn : (int32_t)v;
}

int32_t death_Wrap(int32_t angle) { return (int32_t)((uint32_t)angle & kAngleMask); }

void death_Open(uint32_t page) { FlightDisplay_OpenPage(page); }

// The mission is lost: a success the mission gave earlier is withdrawn,
// and with it what its result would have kept.
void death_Fail() {
    Game.outcome = OUTCOME_FAILURE;
    Game.mission_won = 0;
    Game.campaign_result_taken = 0;
}

// Sets the view up twice over: in the ViewMode record and in Render's live values. The live values
// are written after the switch, so they hold whatever the switch itself put there. The cam_
// helpers then work on the live values alone.
void death_View(uint32_t view, DCB* subject, int32_t distance, int32_t yaw, int32_t pitch, int32_t roll) {
    ViewMode* v = Camera_View(view);
    v->subject = subject;
    v->step = 0;
    v->orbit_distance = distance;
    v->yaw = yaw;
    v->pitch = pitch;
    v->roll = roll;
    Render.view_last = nullptr;
    Camera_SwitchViewC(v);
    Render.orbit_distance = distance;
    Render.view_yaw = yaw;
    Render.view_pitch = pitch;
    Render.view_roll = roll;
}

void death_StopEngine(DcbPlayer* a) {
    a->engine_speed = 0;
    a->throttle = 0;
    a->engine_sample = nullptr;
}

// The invisible aircraft circles the crash site, easing to its height.
void death_CircleStep(DCB* o) {
    // At 0x1000 a tick a full circle takes 8192 ticks. The direction is worked out again after the
    // turn and before the advance, or the aircraft would move along the previous heading.
    o->yaw = death_Wrap(o->yaw + 0x1000);
    o->position[1] = death_Toward(o->position[1], 937 * kUnit, kUnit / 4);
    Object_DirectionFromAttitude(o);
    Object_Advance(o);
}

void death_TickStepOne() {
    FlightDisplay.time_step = 0;
    SysTimer.tick_step = 1;
}

// ---- The ejection's camera -----------------------------------------------------------

int32_t& cam_Distance() { return Render.orbit_distance; }

// A negative step closes in and stops at distance 0; a positive one stops at kOrbitLimit.
void cam_Grow(int32_t step) { cam_Distance() = std::clamp(cam_Distance() + step, 0, kOrbitLimit); }
void cam_Turn(int32_t step) { Render.view_yaw = death_Wrap(Render.view_yaw + step); }
// Without an argument this reads the live pitch as an unsigned 25-bit angle; the overload with an
// argument turns it by that step.
uint32_t cam_Pitch() { return (uint32_t)Render.view_pitch & kAngleMask; }
// The two range tests are not opposites: they overlap between 0x20000 and 0x400000. A pitch of
// 0x600000 is inside only, and 0x1900000 is outside only.
bool cam_PitchInside() { return cam_Pitch() > 0x20000 && cam_Pitch() < 0x1000000; }
bool cam_PitchOutside() { return cam_Pitch() < 0x400000 || cam_Pitch() > 0x1800000; }
void cam_Pitch(int32_t step) { Render.view_pitch = death_Wrap(Render.view_pitch + step); }

// The orbit opens slowly to 3.5 units, faster to 6, then slowly again to 9, where it stays.
// Player_Eject starts it at 2 units, so the first stretch lasts 384 ticks. The distance is read
// once, so the pitch test below uses the value from before this tick's growth.
void cam_SeatPhase(DcbEffect* p) {
    int32_t d = cam_Distance();
    if (d < 0x38000) cam_Grow(0x100);
    else if (d < 0x60000) cam_Grow(0x400);
    else if (d < 0x90000) cam_Grow(0x100);
    cam_Turn(-0x4000);
    // The pitch first comes down from the 0x6E0000 set by Player_Eject, reaching 0x20000 after 432
    // ticks. The flag then latches, so the later rise back into the inside range does not start
    // the descent again.
    if (!p->camera_settled) {
        if (cam_PitchInside()) cam_Pitch(-0x4000);
        else p->camera_settled = 1;
    } else if ((d < 0x40000 || d > 0x60000) && cam_PitchOutside()) {
        cam_Pitch(0x2000);
    }
}

// ---- The pilot ---------------------------------------------------------------------------

DcbEffect* pilot_Of(DCB* o) { return Fx_Record(o); }

int32_t pilot_Ground(const DCB* p) { return fx_Add(Terrain_GetHeight(p->position), kAboveGround); }

void pilot_Move(DcbEffect* p) {
    for (int i = 0; i < 3; i++) p->position[i] = fx_Add(p->position[i], p->pilot_velocity[i]);
}

// Blends stages a and b into the shared PILOT_SHAPE mesh and shows that. Callers may pass a blend
// beyond 0..256: the clamp turns the excess into a pause on the end pose.
void pilot_Show(DcbEffect* p, uint32_t a, uint32_t b, int32_t t) {
    Pilot_Morph(death_PilotShape(PILOT_SHAPE), death_PilotShape(a), death_PilotShape(b), std::clamp(t, 0, 256));
    p->shape = death_PilotShape(PILOT_SHAPE);
}

// A damped pendulum on pitch and roll.
void pilot_Swing(DcbEffect* p, int restore_shift, int damp_shift) {
    // Both axes swing independently. With shifts 12 and 5, an angle of 0x100000 gives a pull of
    // -0x100: the swing becomes -0x100, the angle falls by 0x140 (swing plus a quarter of the
    // pull), and damping leaves the swing at -0xF8. A larger restore shift swings more slowly, a
    // smaller damp shift settles sooner.
    int32_t* angle[2] = {&p->pitch, &p->roll};
    int32_t* swing[2] = {&p->swing_pitch, &p->swing_roll};
    for (int i = 0; i < 2; i++) {
        // The angle must be signed here, or a tilt just below zero would be pulled back the long
        // way round.
        int32_t a = death_Signed(*angle[i]);
        int32_t r = -(a >> restore_shift);
        *swing[i] += r;
        a += *swing[i] + (r >> 2);
        *swing[i] -= *swing[i] >> damp_shift;
        *angle[i] = death_Wrap(a);
    }
}

// Eases the vertical speed to kChuteFall by 200 a tick and brakes the horizontal speed toward
// zero. With only_when_fast the braking stops once the horizontal speed is down to 0x7D0, while
// the vertical part still runs.
void pilot_Drift(DcbEffect* p, int32_t horizontal_step, bool only_when_fast) {
    p->pilot_velocity[1] = death_Toward(p->pilot_velocity[1], kChuteFall, 200);
    int32_t x = (int32_t)fx_Abs(p->pilot_velocity[0]), z = (int32_t)fx_Abs(p->pilot_velocity[2]);
    // Estimates the horizontal speed without a square root: the larger part plus a quarter of the
    // smaller, so 3000 and 1000 give 3250.
    int32_t h = std::max(x, z) + std::min(x, z) / 4;
    if (only_when_fast && h <= 0x7D0) return;
    p->pilot_velocity[0] = death_Toward(p->pilot_velocity[0], 0, horizontal_step);
    p->pilot_velocity[2] = death_Toward(p->pilot_velocity[2], 0, horizontal_step);
}

// The seat leaves the pilot when the parachute opens.
void pilot_ReleaseSeat(DcbEffect* p) {
    // One seat for an ejection: the pointer marks that it has already gone.
    if (p->seat) return;
    // Both vectors are given in the pilot's own frame, below and behind him by sign, and turned by
    // his attitude, so the seat separates correctly however he is tilted. The angles must be set
    // before either turn.
    Vec3 offset = {0, -0x4400, -0x400};
    Vec3 push = {0, -0x2710, -0x1F40};
    Math_SetRotationAngles(p->yaw, p->pitch, p->roll);
    Math_TurnZxy(&offset);
    Math_TurnZxy(&push);
    int32_t at[3] = {fx_Add(p->position[0], offset.x), fx_Add(p->position[1], offset.y),
                     fx_Add(p->position[2], offset.z)};
    DcbEffect* s = Fx_Record(Object_SpawnDebris(Level.named_shapes[LSHAPE_SEAT].slot, at));
    // With no record to be had the pilot simply goes on without a separate seat.
    if (!s) return;
    s->shape = Level.named_shapes[LSHAPE_SEAT].model;
    s->yaw = p->yaw;
    s->pitch = p->pitch;
    s->roll = p->roll;
    s->speed = 0;
    // The seat keeps the pilot's motion and adds the push, so it drifts away from him instead of
    // stopping in the air.
    s->pilot_velocity[0] = fx_Add(p->pilot_velocity[0], push.x);
    s->pilot_velocity[1] = fx_Add(p->pilot_velocity[1], push.y);
    s->pilot_velocity[2] = fx_Add(p->pilot_velocity[2], push.z);
    s->think = Seat_Fall;
    s->think2 = nullptr;
    s->frame = s->flags = 0;
    s->counter = 600;
    s->phase_ticks = 32;
    p->seat = s;
}

void pilot_OpenChute(DcbEffect* p) {
    p->think = Pilot_ChuteOpening;
    // The swing starts from rest; swing_count and phase_ticks both run for the 64 ticks of
    // Pilot_ChuteOpening.
    p->swing_pitch = p->swing_roll = 0;
    p->phase_ticks = 64;
    p->blend = 0;
    p->swing_count = 64;
    Client_PlaySoundAt(5, 0xA, 0, p->position, 0);
    pilot_ReleaseSeat(p);
    Trace_Event(Client.frame, "parachute", p->position[0] >> 16, p->position[1] >> 16, p->position[2] >> 16);
}

}  // namespace

// ---- Crash and explosion --------------------------------------------------------------------

void Player_GroundCrash(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    // Both marks are needed. A shot-down aircraft has no hit points but is still drawn, and its
    // fall must be able to end here; the code below clears both, so a second contact does nothing.
    if (!a->draw && a->hit_points <= 0) return;  // already down
    // Read once, as it decides several steps: after an ejection the crash is not counted as a lost
    // aircraft, and the camera, page and mission result are left to the pilot's sequence.
    bool ejected = FlightDisplay.ejected != 0;
    bool water = !Terrain_IsLand(a->position);
    if (!ejected && (a->side_flags & 2)) MissionStats.counters[STAT_AIRCRAFT_LOST]++;
    Trace_Event(Client.frame, "crashed", a->position[0] >> 16, a->position[2] >> 16, water ? 1 : 0);
    // The mission hears of the loss, unless the server that shot the
    // aircraft down told it already; in a network game the server learns
    // where it went down.
    if (!GameMode.single_player || a->hit_points > 0) Client_SendTrigger(0xB, 0);
    if (!GameMode.single_player) Client_SendShotDown();

    DcbEffect* wreck;
    if (water) {
        wreck = Fx_SplashSmall(a->position);
        Client_PlaySoundAt(0, 1, 0x13, a->position, 0);
    } else {
        Fx_LargeExplosion(a->position);
        wreck = Fx_BurningWreckSmall(a->position);
        if (wreck) wreck->lifetime = GameMode.single_player ? kWreckLifeSingle : kWreckLifeNetwork;
        Client_PlaySoundAt(0, 1, 0x12, a->position, 0);
    }
    // The wreck is null when no effect record was free, so the point is remembered as well.
    Death.crash_site = wreck;
    Death.crash_site_id = wreck ? wreck->id : 0;
    for (int i = 0; i < 3; i++) Death.crash_point[i] = a->position[i];

    if (!ejected) death_View(VIEW_CHASE, a, 104 * kUnit, 0, 0x200000, 0);

    // The flight's routines go first and the mode then picks what follows. After a single-player
    // ejection nothing follows, and the empty aircraft stays inert.
    a->think = a->think2 = nullptr;
    a->control = nullptr;
    a->draw = nullptr;
    a->hit_points = 0;
    FlightDisplay.view_keys_enabled = 0;
    a->engine_sample = nullptr;

    if (GameMode.single_player) {
        if (ejected) return;
        if (Settings.music_on) midi_PlayFile("GLOSE.MID", 0);
        death_Open(PAGE_MISSION_OVER);
        // Runs at the aircraft's next think, which sets up the orbit and marks the mission failed.
        a->think = Player_CircleWreck;
        death_StopEngine(a);
    } else {
        a->think = Player_WaitRespawn;
    }
}

// The hit-point test lets this run once for a flight, because Player_ShotDown sets them to zero.
void Player_Explode(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->hit_points <= 0) return;
    Trace_Event(Client.frame, "exploded", a->position[0] >> 16, a->position[1] >> 16, a->position[2] >> 16);
    Client_PlaySoundAt(1, 2, 0, a->position, 0);
    Fx_LargeExplosion(a->position);
    Player_ShotDown(a);
    Client_SendCrashed();
}

// Hands the aircraft to Player_Spin. It keeps its draw routine, so Player_GroundCrash still
// accepts it when it reaches the ground.
void Player_ShotDown(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    a->think = Player_Spin;
    a->hit_points = 0;
    if (!FlightDisplay.ejected) death_View(VIEW_FLY_BY, a, Render.orbit_distance, 0, 0, 0);
}

void Player_Spin(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    // In a network game Enter cuts the fall short and respawns at once.
    if (!GameMode.single_player && a->command == kCommandEnter) {
        Player_RespawnAtStart(a);
        Client_SendStatus(0xFF);
        return;
    }
    // The pitch goes to about three quarters of a turn by 0x6590 a tick; from level flight that
    // takes 321 ticks. The roll rate is set again on each run, before Player_Think moves the
    // aircraft.
    a->pitch = death_TurnToward(a->pitch, 0x180FFFF, 0x6590);
    a->roll_rate = -0x80000;
    Player_Think(a);
    // The ground contact may have ended the flight.
    if (a->think != Player_Spin && a->think != Player_LostAircraftThink && a->think != Player_RespawnThink) return;
    // Smoke on even frames, which halves the effect records the trail takes.
    if ((Client.frame & 1) == 0) Fx_SmokeTrail(a);
}

// Shot down with no respawn to come: the aircraft falls until it hits.
void Player_LostAircraftThink(DCB* aircraft) { Player_Spin(aircraft); }

// Shot down with a respawn to come: it falls for the counter's ticks, then
// flies again from the start.
void Player_RespawnThink(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    // A counter of 3 gives three ticks of falling and a respawn on the fourth. Hitting the ground
    // earlier replaces the think routine, and the counter no longer matters.
    if (a->counter > 0) {
        a->counter--;
        Player_Spin(a);
        return;
    }
    Player_RespawnAtStart(a);
    Client_SendStatus(0xFF);
}

void Player_Destroyed(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    // Unlike Player_Explode this does not test the hit points, so it also takes an aircraft that
    // has none left. There is no fall: the wreck burns where the aircraft was.
    bool ejected = FlightDisplay.ejected != 0;
    a->hit_points = 0;
    Client_PlaySoundAt(0, 1, 0, a->position, 0);
    Fx_LargeExplosion(a->position);
    DcbEffect* wreck = Fx_BurningWreck(a->position);
    if (wreck) wreck->lifetime = GameMode.single_player ? kWreckLifeSingle : kWreckLifeNetwork;
    Death.crash_site = wreck;
    Death.crash_site_id = wreck ? wreck->id : 0;
    for (int i = 0; i < 3; i++) Death.crash_point[i] = a->position[i];
    // The camera moves only if it was watching this aircraft and the pilot is not out of it.
    if (Render.view_object == a && !ejected) death_View(VIEW_CHASE, a, 104 * kUnit, 0, 0x200000, 0);
    a->think = nullptr;
    a->control = Controls_EndFlight;
    a->think2 = Player_WaitRespawn;
    a->draw = nullptr;
    death_StopEngine(a);
    Trace_Event(Client.frame, "destroyed_player", a->position[0] >> 16, a->position[2] >> 16, 0);
    if (!GameMode.single_player) {
        Client_SendTrigger(0xB, 0);
        return;
    }
    if (ejected) return;
    death_Fail();
    if (Settings.music_on) midi_PlayFile("GLOSE.MID", 0);
    death_Open(PAGE_MISSION_OVER);
    // A single-player loss is final, so the respawn wait and control routine installed above are
    // taken away again.
    a->think2 = nullptr;
    a->control = nullptr;
    FlightDisplay.view_keys_enabled = 0;
}

// Once, then the orbit: the invisible aircraft circles the crash site.
void Player_CircleWreck(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    // This runs for one tick: its last line installs death_CircleStep in its own place.
    a->think2 = nullptr;
    a->on_ground = 0;
    DCB* site = Player_CrashSite();
    // Without a living wreck the orbit uses the remembered point, and the camera below follows the
    // aircraft instead.
    const int32_t* point = site ? site->position : Death.crash_point;
    int32_t at[3] = {point[0], 0, point[2]};
    death_Fail();
    death_View(VIEW_WRECK, site ? site : a, 104 * kUnit, 0, 0x200000, 0);
    a->position[1] = fx_Add(Terrain_GetMaxCornerHeight(at), 50 * kUnit);
    a->target = site;
    a->draw = nullptr;
    // One advance at 50 units carries the aircraft away from its place; the speed then drops to
    // half a unit for the circling.
    a->speed = 50 * kUnit;
    Object_DirectionFromAttitude(a);
    Object_Advance(a);
    a->speed = kUnit / 2;
    death_TickStepOne();
    a->think = death_CircleStep;
}

// Does nothing until the pilot presses Enter, then respawns and reports the new status.
void Player_WaitRespawn(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->command != kCommandEnter) return;
    Player_RespawnAtStart(a);
    Client_SendStatus(0xFF);
}

// ---- The end-of-mission fly-by ---------------------------------------------------------------

namespace {

// An aircraft in the air is put at a fixed height and speed with gear, flaps and airbrake in,
// whatever state it was in; one on the ground stays where it is and is only looked at.
void flyby_Setup(DcbPlayer* a) {
    if (!a->on_ground) {
        a->position[1] = 1024 * kUnit;
        a->speed = kUnit + kUnit / 2;
        a->throttle = 40;
        a->gear = FLIGHT_GEAR_UP;
        a->airbrake = 0;
        a->flaps = 0;
        a->nozzle = 0;
    } else {
        a->control = nullptr;
        a->speed = 0;
    }
    a->pitch = a->roll = 0;
    // The debrief page opens with the fly-by and stays in sight over it.
    FlightDisplay.view_keys_enabled = 0;
    death_View(VIEW_END, a, 5 * kUnit, 0, 0x140000, 0);
}

// Player_EndMission also stops the other objects; Player_ClientFlyBy leaves them running.
void flyby_Start(bool stop_objects) {
    DcbPlayer* a = Player_Aircraft(Level.player);
    if (!a) return;
    flyby_Setup(a);
    a->control = nullptr;
    a->think = Player_FlyBy;
    if (!stop_objects) return;
    Player_StopObjects();
    death_TickStepOne();
}

}  // namespace

void Player_EndMission() { flyby_Start(true); }
void Player_ClientFlyBy() { flyby_Start(false); }

void Player_FlyBy(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    Object_DirectionFromAttitude(a);
    Object_Advance(a);
    // The camera goes round once in about 1365 ticks. The pitch is written again each time, so the
    // view keeps its height, but only while this aircraft is the one watched.
    if (Render.view_object == a) {
        Render.view_yaw = death_Wrap(Render.view_yaw - 0x6000);
        Render.view_pitch = 0x140000;
    }
    if (a->command == kCommandEnter) Game.mission_end = MISSION_LEAVE;
}

// ---- Respawns ---------------------------------------------------------------------------------

void Player_RespawnAtStart(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    Player_ClearReloaded();
    // Position and heading come before Player_Reset, which takes the height from the ground under
    // them.
    for (int i = 0; i < 3; i++) a->position[i] = Client.start_position[i];
    a->yaw = death_Wrap(Client.start_yaw);
    Player_Reset(a);  // height from the ground under the start; OwnAircraft cleared
    // A start above the ground keeps its height.
    a->position[1] = std::max(a->position[1], Client.start_position[1]);
    Weapon_Select(a, Client.loadout_kind);
    Camera_StartMission(a);
    ViewMode* v = Camera_View(VIEW_COCKPIT);
    // Stored in the cockpit view and in the live value, so the wide orbit of the wreck camera does
    // not carry over.
    v->orbit_distance = 10 * kUnit;
    Render.orbit_distance = 10 * kUnit;
    FlightDisplay.view_keys_enabled = 1;
    // Player_CrashSite gives null from here on, even while the old wreck still burns.
    Death.crash_site = nullptr;
    Trace_Event(Client.frame, "respawned", a->position[0] >> 16, a->position[2] >> 16, a->slot_byte);
}

void Player_RespawnAtSpawnPoint(DCB* aircraft) {
    if (!aircraft) return;
    // The start tables hold one start per player slot; a slot byte past them
    // takes the start of its index modulo their size. Without a loaded
    // mission they belong to no mission: the aircraft stands at the origin.
    static const MissionStart kNone{};
    const MissionStart& start = Mission.mission ? Mission.starts[aircraft->slot_byte % MISSION_START_SLOTS] : kNone;
    if (DcbPlayer* a = Player_Aircraft(aircraft)) {
        // Clears by address everything declared from throttle through pitch_accel, pointers such
        // as fire_override included. Moving a field of DcbPlayer into or out of that range changes
        // what a respawn resets. The values that are not zero must be set after the clear.
        uint8_t* first = reinterpret_cast<uint8_t*>(&a->throttle);
        uint8_t* last = reinterpret_cast<uint8_t*>(&a->pitch_accel) + sizeof a->pitch_accel;
        std::memset(first, 0, (size_t)(last - first));
        a->on_ground = 1;
        a->flaps = FLIGHT_FLAPS_DOWN;
        a->weapon = 3;
        a->radar_mode = 1;
    }
    // Both horizontal coordinates must be in place before the terrain height is read from them.
    aircraft->position[0] = start.position[0];
    aircraft->position[2] = start.position[2];
    aircraft->position[1] = Terrain_GetHeight(aircraft->position);
    aircraft->yaw = death_Wrap(start.yaw);
    aircraft->pitch = aircraft->roll = 0;
    aircraft->yaw_rate = aircraft->pitch_rate = aircraft->roll_rate = 0;
    aircraft->speed = 0;
    for (int i = 0; i < 3; i++) aircraft->step[i] = aircraft->direction[i] = 0;
    aircraft->target = nullptr;
    aircraft->state_flags = 2;  // on the ground
    aircraft->hit_points = aircraft->max_hit_points = 0x400;
    aircraft->think = aircraft->think2 = nullptr;  // the client flies it
    // Rules are optional, and so is each of their hooks. Rearming needs the player's slot and runs
    // first; the respawned hook runs even when no slot is found.
    if (!Server.rules) return;
    PlayerSlot* slot = Server_SlotOfAircraft(aircraft);
    if (slot && Server.rules->rearm) Server.rules->rearm(aircraft, slot);
    if (Server.rules->respawned) Server.rules->respawned(aircraft);
}

void Player_Draw(DCB* aircraft) {
    if (aircraft && aircraft->shape) Player_DrawAircraft(aircraft);
}

// A round was won: the aircraft stops where it is, and nothing it was in
// the middle of (a spin, a respawn timer, the wait for Enter) goes on into
// the countdown.
void Player_Stop(DCB* aircraft) {
    if (!aircraft) return;
    aircraft->speed = 0;
    for (int i = 0; i < 3; i++) aircraft->step[i] = aircraft->direction[i] = 0;
    aircraft->yaw_rate = aircraft->pitch_rate = aircraft->roll_rate = 0;
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    for (int i = 0; i < 3; i++) a->velocity[i] = 0;
    a->control = nullptr;
    a->think = a->think2 = nullptr;
    // Left over, the count would cut short or stretch a later fall under Player_RespawnThink.
    a->counter = 0;
}

// Gives null once the wreck's record is free, reused or queued for deletion; callers must not keep
// the result across ticks.
DCB* Player_CrashSite() {
    return death_Alive(Death.crash_site, Death.crash_site_id) ? Death.crash_site : nullptr;
}

DCB* Player_EjectedPilot() { return death_Alive(Death.pilot, Death.pilot_id) ? Death.pilot : nullptr; }

// ---- Ejection -----------------------------------------------------------------------------------

void Player_Eject(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    // Needs a flight still going on: in the air, still drawn and not yet left. Hit points are not
    // tested, so the pilot can also leave a shot-down aircraft as it spins.
    if (!a || !GameMode.single_player || a->on_ground || FlightDisplay.ejected || !a->draw)
        return;
    // The pilot first: with the small pool empty nothing happens at all
    // and the pilot stays with his aircraft.
    DcbEffect* p = Fx_Record(Object_SpawnDebris(Level.named_shapes[LSHAPE_PARACHUTE_FIRST].slot, a->position));
    if (!p) return;

    death_Open(PAGE_EJECTED);
    if (a->side_flags & 2) MissionStats.counters[STAT_EJECTIONS]++;
    FlightDisplay.ejected = 1;
    FlightDisplay.view_keys_enabled = 0;
    Client_PlaySound(0, 9, 0, 255, 0, 0);
    Trace_Event(Client.frame, "ejected", a->position[0] >> 16, a->position[1] >> 16, a->position[2] >> 16);

    p->draw = Player_DrawAircraft;
    p->yaw = a->yaw;
    p->pitch = a->pitch;
    p->roll = a->roll;
    p->speed = 0;
    pilot_Show(p, PILOT_SEATED, PILOT_TUCKED, 0);
    // Starting below zero holds the first pose for 16 ticks before the morph begins, as pilot_Show
    // clamps negative values to 0.
    p->blend = -0x40;
    p->blend_step = 4;
    // A quarter of a unit a tick along the aircraft's own up axis, added to its velocity. Out of
    // an inverted aircraft the kick therefore points down.
    Vec3 kick = {0, kUnit / 4, 0};
    Math_SetRotationAngles(a->yaw, a->pitch, a->roll);
    Math_TurnZxy(&kick);
    p->pilot_velocity[0] = fx_Add(a->velocity[0], kick.x);
    p->pilot_velocity[1] = fx_Add(a->velocity[1], kick.y);
    p->pilot_velocity[2] = fx_Add(a->velocity[2], kick.z);
    p->think = Pilot_SeatPhase;
    p->think2 = nullptr;
    p->frame = p->flags = 0;
    p->counter = 600;
    p->phase_ticks = 48;
    p->camera_settled = 0;
    p->seat = nullptr;
    // Remembered with its id, so Player_EjectedPilot can tell when the record has been given up.
    Death.pilot = p;
    Death.pilot_id = p->id;

    // The empty aircraft spins down by itself. Its hit points are left as they are, so the crash
    // can still tell the mission of the loss.
    a->think = Player_Spin;
    a->control = nullptr;

    death_View(VIEW_WRECK, p, 2 * kUnit, 0xE00000, 0x6E0000, 0);
    // Between 2 and 33 pieces.
    Fx_Debris(p->position, 2 + (Util_Random() & 31));
}

// Blends vertex positions of the first part of the first object: t = 0 gives a, 256 gives b. From
// 100 to 200 at t = 64 the result is 125. Other vertex data in the target stay unchanged, and any
// missing mesh makes it do nothing.
void Pilot_Morph(const void* target, const void* a, const void* b, int32_t t) {
    auto mesh = [](const void* model) -> ModelMesh* {
        const PakModel* m = static_cast<const PakModel*>(model);
        if (!m || m->object_count == 0 || !m->objects || m->objects[0].part_count == 0 || !m->objects[0].parts)
            return nullptr;
        return m->objects[0].parts[0].mesh;
    };
    ModelMesh *mt = mesh(target), *ma = mesh(a), *mb = mesh(b);
    if (!mt || !ma || !mb || !mt->vertices || !ma->vertices || !mb->vertices) return;
    t = std::clamp(t, 0, 256);
    // The smallest count bounds the loop, so meshes of different sizes are not read or written
    // past their ends.
    uint32_t n = std::min({mt->vertex_count, ma->vertex_count, mb->vertex_count});
    // The product is formed in 64 bits because a coordinate difference times 256 may not fit in
    // 32.
    auto mix = [t](int32_t x, int32_t y) { return (int32_t)(x + (((int64_t)y - x) * t >> 8)); };
    for (uint32_t i = 0; i < n; i++) {
        const RenderVertex &va = ma->vertices[i], &vb = mb->vertices[i];
        RenderVertex& v = mt->vertices[i];
        v.model_x = mix(va.model_x, vb.model_x);
        v.model_y = mix(va.model_y, vb.model_y);
        v.model_z = mix(va.model_z, vb.model_z);
    }
}

void Pilot_SeatPhase(DCB* object) {
    DcbEffect* p = pilot_Of(object);
    if (!p) return;
    cam_SeatPhase(p);
    // Rights the seat by 0x2EE0 a tick on both axes. For the first 48 ticks the pitch rate set
    // below works against this and tumbles him.
    p->pitch = death_TurnToward(p->pitch, 0, 0x2EE0);
    p->roll = death_TurnToward(p->roll, 0, 0x2EE0);
    p->pilot_velocity[1] = std::max(p->pilot_velocity[1] - kGravity, kFallLimit);
    pilot_Move(p);
    if (p->phase_ticks > 0) {
        p->phase_ticks--;
        p->pitch_rate = 0x10000;
        Object_ApplyAngularRates(p);
    }
    p->pitch_rate = 0;
    // The pilot curls and uncurls in the seat, until he settles tucked.
    if (p->blend_step != 0) {
        // Rises by 4 from -0x40 to 0x154 in 101 ticks, then falls to -0x20 in 93 and stops. The
        // parts beyond 0..256 are pauses on the end poses. The sign test on the step keeps the
        // start, itself below -0x20, from ending the cycle.
        p->blend += p->blend_step;
        if (p->blend >= 0x154) p->blend_step = -p->blend_step;
        else if (p->blend <= -0x20 && p->blend_step < 0) p->blend_step = 0;
    }
    pilot_Show(p, PILOT_SEATED, PILOT_TUCKED, p->blend);

    int32_t ground = pilot_Ground(p);
    if (p->position[1] <= ground) {
        // Still in the seat when the ground came.
        p->position[1] = ground;
        // Reaching the ground in the seat fails the mission; a landing under the canopy does not
        // call death_Fail.
        p->think = Pilot_Landed;
        p->draw = Pilot_DrawOnGround;
        death_Fail();
        death_Open(PAGE_MISSION_OVER);
        Trace_Event(Client.frame, "pilot_down", p->position[0] >> 16, p->position[2] >> 16, 0);
        return;
    }
    // The parachute waits for three things at once: tilt within an eighth of a turn on both axes,
    // a fall faster than 0x3E8 a tick, and less than 625 units to the ground. The height
    // difference is taken in 64 bits so that it cannot overflow.
    bool upright = std::abs(death_Signed(p->pitch)) <= kEighthTurn && std::abs(death_Signed(p->roll)) <= kEighthTurn;
    bool low = (int64_t)p->position[1] - ground < 625 * (int64_t)kUnit;
    if (upright && p->pilot_velocity[1] < -0x3E8 && low) pilot_OpenChute(p);
}

void Pilot_ChuteOpening(DCB* object) {
    DcbEffect* p = pilot_Of(object);
    if (!p) return;
    cam_Grow(0x10);
    cam_Turn(-0x2000);
    if (cam_PitchOutside()) cam_Pitch(0x400);
    if (p->swing_count > 0) {
        // A scripted swing: 48 ticks forward by 0x1D000, then 16 back by 0x22000, a net turn of
        // 0x350000, about 37 degrees.
        p->pitch = death_Wrap(p->pitch + (p->swing_count > 16 ? 0x1D000 : -0x22000));
        p->swing_count--;
    } else {
        pilot_Swing(p, 12, 5);
    }
    pilot_Drift(p, 0x100, true);
    pilot_Move(p);
    // Touching the ground here just holds him up. The landing itself waits for Pilot_UnderCanopy,
    // so the opening runs its full length.
    p->position[1] = std::max(p->position[1], pilot_Ground(p));
    // The canopy morph is complete after 32 of the 64 ticks and then holds.
    p->blend = std::min(p->blend + 8, 256);
    pilot_Show(p, PILOT_CANOPY, PILOT_CANOPY + 1, p->blend);
    if (--p->phase_ticks > 0) return;
    p->think = Pilot_UnderCanopy;
    p->blend = 0;
    p->blend_step = 4;
}

void Pilot_UnderCanopy(DCB* object) {
    DcbEffect* p = pilot_Of(object);
    if (!p) return;
    cam_Grow(-0x100);
    cam_Turn(-0x2000);
    if (cam_PitchInside()) cam_Pitch(-0x800);
    pilot_Swing(p, 13, 4);
    pilot_Drift(p, 0x80, false);
    pilot_Move(p);
    // The canopy breathes: 64 ticks up to 0xFF and 64 back to 0. Clamping before the reversal
    // keeps the next step from testing as past the end again.
    p->blend += p->blend_step;
    if (p->blend >= 0xFF || p->blend <= 0) {
        p->blend = std::clamp(p->blend, 0, 0xFF);
        p->blend_step = -p->blend_step;
    }
    pilot_Show(p, PILOT_CANOPY + 3, PILOT_CANOPY + 4, p->blend);
    int32_t ground = pilot_Ground(p);
    if (p->position[1] > ground) return;
    p->position[1] = ground;
    p->think = Pilot_Touchdown;
    p->phase_ticks = 16;
    p->blend = 0;
    death_Open(PAGE_MISSION_OVER);
    Trace_Event(Client.frame, "pilot_landed", p->position[0] >> 16, p->position[2] >> 16, 0);
}

void Pilot_Touchdown(DCB* object) {
    DcbEffect* p = pilot_Of(object);
    if (!p) return;
    cam_Grow(0x40);
    cam_Turn(-0x2000);
    cam_Pitch(0x100);
    // Sixteen steps of 0x10 finish the morph exactly when phase_ticks runs out.
    p->blend = std::min(p->blend + 0x10, 256);
    pilot_Show(p, PILOT_CANOPY + 4, PILOT_COLLAPSE, p->blend);
    if (--p->phase_ticks > 0) return;
    p->think = Pilot_Collapse;
    p->phase_ticks = 48;
    p->blend = 0;
}

void Pilot_Collapse(DCB* object) {
    DcbEffect* p = pilot_Of(object);
    if (!p) return;
    cam_Grow(0x40);
    cam_Turn(-0x2000);
    cam_Pitch(0x100);
    // The high byte picks the pair of stages and the low byte blends them: 0x150 is stage 1 at
    // 0x50. The cap keeps the stage at 2 or less, whose second mesh is then PILOT_STANDING, so the
    // collapse runs on into the standing pose.
    p->blend = std::min(p->blend + 0x10, 0x2FF);
    uint32_t stage = (uint32_t)p->blend >> 8;
    pilot_Show(p, PILOT_COLLAPSE + stage, PILOT_COLLAPSE + stage + 1, p->blend & 0xFF);
    if (--p->phase_ticks > 0) return;
    p->think = Pilot_Standing;
    p->blend = 0;
    // The step arrives from the canopy as 4 or -4 and becomes 6 or -2. A negative one is turned
    // round at the first standing tick, because the blend starts at 0.
    p->blend_step += 2;
}

// The last phase of a parachute landing: no routine is installed after it, so the pose goes on
// swaying while the camera draws back, faster beyond 16 units.
void Pilot_Standing(DCB* object) {
    DcbEffect* p = pilot_Of(object);
    if (!p) return;
    cam_Grow(cam_Distance() < 16 * kUnit ? 0x40 : 0x400);
    cam_Turn(-0x2000);
    if (cam_PitchOutside()) cam_Pitch(0x200);
    p->blend += p->blend_step;
    if (p->blend >= 0xFF || p->blend <= 0) {
        p->blend = std::clamp(p->blend, 0, 0xFF);
        p->blend_step = -p->blend_step;
    }
    pilot_Show(p, PILOT_STANDING, PILOT_STANDING + 1, p->blend);
}

// After a landing in the seat just the camera moves; the pose comes from Pilot_DrawOnGround.
void Pilot_Landed(DCB*) {
    cam_Grow(0x400);
    cam_Turn(-0x2000);
    if (cam_PitchOutside()) cam_Pitch(0x200);
}

void Pilot_DrawOnGround(DCB* object) {
    DcbEffect* p = pilot_Of(object);
    if (!p) return;
    const void* shadow = Level.named_shapes[LSHAPE_SPLAT].model;
    if (shadow) {
        // A copy of the common part alone, so that laying the shape flat on the terrain does not
        // disturb the pilot's own attitude, height or shape.
        DCB flat = *p;
        flat.shape = shadow;
        flat.yaw = flat.pitch = flat.roll = 0;
        flat.position[1] = Terrain_GetHeight(p->position);
        Object_Draw(&flat);
    }
    pilot_Show(p, PILOT_SEATED, PILOT_SEATED, 0);
    if (p->shape) Player_DrawAircraft(p);
}

void Seat_Fall(DCB* object) {
    DcbEffect* s = pilot_Of(object);
    if (!s) return;
    // Gravity first, then movement, then the ground test, so the seat is put back on the surface
    // in the tick in which it sinks below it.
    s->pilot_velocity[1] = std::max(s->pilot_velocity[1] - kGravity, kFallLimit);
    pilot_Move(s);
    Object_ApplyAngularRates(s);
    int32_t ground = pilot_Ground(s);
    if (s->position[1] > ground) return;
    s->position[1] = ground;
    // A bounce keeps a quarter of the speed and turns the fall upward: -0x2C00 becomes 0xB00. A
    // new random tumble begins at each contact.
    for (int i = 0; i < 3; i++) s->pilot_velocity[i] /= 4;
    s->pilot_velocity[1] = -s->pilot_velocity[1];
    s->yaw_rate = (int32_t)Util_Random() >> 12;
    s->pitch_rate = (int32_t)Util_Random() >> 12;
    s->roll_rate = (int32_t)Util_Random() >> 12;
}
