// AI steps on the ground: taxiing along the ground route, lining up, the
// take-off roll, the vertical lift-off, the landing roll; and the ground
// sites: missile sites and their launchers, anti-aircraft guns and flak.
#include <algorithm>

#include "engine/math/fixed.h"
#include "engine/math/random.h"
#include "render/terrain.h"
#include "sim/ai.h"
#include "sim/ai_local.h"
#include "sim/ai_steps.h"
#include "sim/aircraft_types.h"
#include "sim/bytecode.h"
#include "sim/flight_local.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/trigger.h"
#include "sim/weapons.h"

namespace {

// Moves AI objects on the ground and lets ground sites fire, a little per call, with all progress
// kept in the object's own record. The movement steps return false while work is left and true
// once finished or when there is nothing to act on, so they must be called repeatedly. Taxiing,
// take-off and landing change speed, heading, state and flags, and raise trigger events as groups
// leave the ground or land. The site routines gate themselves on the frame counter, search for an
// airborne target and pass it or an aim point to the weapon code. Distances are 16.16 fixed point,
// so kUnits is one unit.
constexpr int32_t kUnits = 1 << 16;

int32_t clamp_abs(int32_t v, int32_t limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

// The current ground-route point (x, z), false when the route has ended.
bool route_point(const DcbAi* a, int32_t* x, int32_t* z) {
    if (!a->route || a->route_current >= a->route_count) return false;
    const uint8_t* e = a->route + (size_t)a->route_current * MISSION_ROUTE_POINT_SIZE;
    *x = (int32_t)proto_U32(e, ROUTE_X);
    *z = (int32_t)proto_U32(e, ROUTE_Z);
    return true;
}

// Turns the heading toward an angle by at most step; returns the error left.
int32_t turn_toward(DcbAi* a, int32_t heading, int32_t step) {
    // The error is signed, so the turn goes the way its sign points. The result is exactly 0 once
    // the error fits in one step, which callers use as their test for being aligned.
    int32_t err = fx_AngleDiff(heading, a->yaw);
    int32_t turn = clamp_abs(err, step);
    a->yaw = (int32_t)(((uint32_t)a->yaw + (uint32_t)turn) & kAngleMask);
    Object_DirectionFromAttitude(a);
    return err - turn;
}

// The next member of the flight, when it waits, starts with a program.
void start_next(DCB* object, uint32_t program) {
    DcbAi* n = Ai_Record(Ai_NextMember(object));
    // Only a waiting member is started. Its state then becomes taxi, so a repeated call cannot
    // restart its program.
    if (!n || n->ai_state != AI_STATE_WAITING || Ai_IsGone(n)) return;
    n->ai_pending = Bc_ProgramStart(program);
    n->ai_state = AI_STATE_TAXI;
    n->activity |= AI_ACTIVE;
}

void set_airborne(DcbAi* a) {
    a->state_flags = (uint8_t)((a->state_flags & ~AI_ON_GROUND) | AI_ON_AIRBORNE);
    a->activity |= AI_ACTIVE;
}

}  // namespace

// ---- Taxi and take-off ----------------------------------------------------------------------

bool Ai_TaxiSteer(DCB* object) {
    DcbAi* a = Ai_Record(object);
    int32_t x, z;
    if (!a || !route_point(a, &x, &z)) return true;
    int32_t point[3] = {x, a->position[1], z};
    int32_t left = turn_toward(a, Ai_Bearing(a->position, point), 0xC000);
    if (left == 0) return true;
    // The speed rises as the error shrinks: with 0x400000 left it is 1535, close to alignment
    // 2047.
    a->speed = (int32_t)((0xFFFFFFu - fx_Abs(left)) / 8192);
    return false;
}

bool Ai_TaxiToPoint(DCB* object) {
    DcbAi* a = Ai_Record(object);
    int32_t x, z;
    if (!a || !route_point(a, &x, &z)) {
        if (a) a->speed = 0;
        return true;
    }
    int32_t point[3] = {x, a->position[1], z};
    // Within 4 units the heading is left alone and the speed loses 1/32 per call. The cut-off at
    // 0x100 is needed because below 32 the integer division gives 0 and the aircraft would creep
    // on forever. The route index is not advanced here.
    if (Ai_Distance(a->position, point) < 4 * kUnits) {
        a->speed -= a->speed / 32;
        if (a->speed <= 0x100) {
            a->speed = 0;
            return true;
        }
        return false;
    }
    turn_toward(a, Ai_Bearing(a->position, point), 0xC000);
    // From rest, 0x2000 is reached after 128 calls; a higher speed is kept as it is.
    if (a->speed < 0x2000) a->speed = std::min(a->speed + 0x40, 0x2000);
    return false;
}

void Ai_StartNextMember(DCB* object) { start_next(object, BC_TAXI); }

bool Ai_TurnToHeading(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || a->aim_yaw == AI_ANGLE_NONE) return true;
    if (turn_toward(a, a->aim_yaw, 0x6000) != 0) return false;
    // Clearing the wanted heading makes later calls return true at once until a new one is set.
    a->aim_yaw = AI_ANGLE_NONE;
    return true;
}

bool Ai_TakeOffRoll(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || !a->type) return true;
    a->ai_state = AI_STATE_TAKING_OFF;
    a->speed += a->type->acceleration / 2;
    if (a->speed < a->type->takeoff_speed) return false;
    Trigger_RaiseEvent(0, a->trigger_id, 1, 0);
    // Must run before the state changes to waypoint: the group's on-ground count drops only for
    // aircraft still waiting, taxiing or taking off.
    Ai_LeftGround(a);
    a->aim_pitch = 0x140000;  // climb-out
    a->ai_state = AI_STATE_WAYPOINT;
    set_airborne(a);
    Ai_CountAirborne(a);
    return true;
}

void Ai_LeftGround(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || a->group >= AI_GROUPS) return;
    if (a->ai_state != AI_STATE_WAITING && a->ai_state != AI_STATE_TAXI && a->ai_state != AI_STATE_TAKING_OFF) return;
    uint8_t& on_ground = Mission.group_aircraft_on_ground[a->group];
    // The count is an unsigned byte, so taking one from 0 would wrap to 255. The event comes only
    // with the last aircraft: from 2, the first departure raises nothing and the second raises it.
    if (on_ground == 0) return;
    if (--on_ground == 0) Trigger_RaiseEvent(1, a->group, 1, 0);
}

bool Ai_VerticalLift(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return true;
    set_airborne(a);
    int64_t hover = (int64_t)Terrain_GetHeight(a->position) + 6 * kUnits;
    int64_t y = a->position[1];
    // At most 1/32 unit per call, so a climb of 6 units takes 192 calls. The hover height is taken
    // anew each call from the terrain below.
    y += std::clamp<int64_t>(hover - y, -0x800, 0x800);
    a->position[1] = (int32_t)y;
    if (y != hover) return false;
    // The lift-off counts as leaving the ground, as a take-off roll does.
    Ai_LeftGround(a);
    // The next member lifts off only after this one has reached its hover height, so the flight
    // rises one by one.
    start_next(a, BC_VLIFTOFF);
    return true;
}

bool Ai_LandingRoll(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a) return true;
    const uint8_t* wp = Ai_CurrentWaypoint(a);
    bool arrived = true;
    if (wp) {
        int32_t goal[2] = {(int32_t)proto_U32(wp, WAYPOINT_X), (int32_t)proto_U32(wp, WAYPOINT_Z)};
        for (int i = 0; i < 2; i++) {
            // Index 0 is x and index 2 is z; each closes in by at most a quarter unit per call,
            // independent of speed and heading.
            int32_t* p = &a->position[i * 2];
            int64_t d = (int64_t)goal[i] - *p;
            *p = (int32_t)(*p + std::clamp<int64_t>(d, -0x4000, 0x4000));
        }
        int32_t point[3] = {goal[0], a->position[1], goal[1]};
        arrived = Ai_Distance(a->position, point) < 2 * kUnits;
    }
    a->speed -= a->speed / 256;
    if (a->speed < 0x10000) a->speed = 0;
    // The height is settled only after the aircraft has both stopped and arrived; without a
    // waypoint, stopping is enough.
    if (a->speed != 0 || !arrived) return false;

    int64_t rest = (int64_t)Terrain_GetHeight(a->position) + Flight_GroundOffset(a);
    int64_t off = rest - a->position[1];
    // Fast while more than 2 units off, then slow. From 3 units above rest on level ground: 6
    // calls of 0x2EE0, then 31 of at most 0x1000.
    int64_t step = (off > 2 * kUnits || off < -2 * kUnits) ? 0x2EE0 : 0x1000;
    a->position[1] = (int32_t)(a->position[1] + std::clamp<int64_t>(off, -step, step));
    if (a->position[1] != rest) return false;

    a->state_flags = (uint8_t)((a->state_flags & ~AI_ON_AIRBORNE) | AI_ON_GROUND);
    a->ai_state = AI_STATE_WAITING;
    a->ai_pending = Bc_ProgramStart(BC_WAIT);
    Trigger_RaiseEvent(1, a->group, 2, 0);
    // The last waypoint stays current, so the index never runs past the list.
    if (a->waypoint_current + 1 < a->waypoint_count) a->waypoint_current++;
    return true;
}

// ---- Ground sites -------------------------------------------------------------------------------

namespace {

constexpr uint32_t kLauncherRest = 4800;  // frames between two launches of one launcher

// A site's search with its sensor 10 units above it.
template <typename Search>
DCB* site_search(DcbAi* site, Search search) {
    int32_t y = site->position[1];
    // The search reads the site's own position, so it is raised for the call, capped against
    // overflow, and must be restored before anything else uses it.
    site->position[1] = (int32_t)((int64_t)y + 10 * kUnits > INT32_MAX ? INT32_MAX : y + 10 * kUnits);
    DCB* t = search();
    site->position[1] = y;
    return Ai_IsGone(t) ? nullptr : t;
}

DCB* sam_search(DcbAi* site) {
    return site_search(site, [site] {
        // 3800 units are 10 nautical miles; the guns' 1140 are 3.
        return Target_FindNearest(site, 3800 * kUnits, site->target_mask, AI_ON_AIRBORNE);
    });
}

DCB* gun_search(DcbAi* site) {
    return site_search(site, [site] {
        return Target_FindNearestAny(site, 1140 * kUnits, site->target_mask, AI_ON_AIRBORNE);
    });
}

}  // namespace

void Ai_SamSite(DCB* object) {
    DcbAi* site = Ai_Record(object);
    if (!site || (site->frame_counter & 31) != 0) return;
    DCB* t = sam_search(site);
    if (!t) return;
    // Raised on every successful search, even when no launcher is ready to fire.
    Ai_RaiseAttacked(t, site);
    int32_t bearing = Ai_Bearing(site->position, t->position);
    DcbAi* best = nullptr;
    uint32_t best_off = 0;
    int guard = 0;
    // The guard bounds the walk should the chain ever loop.
    for (DCB* m = site->wingman; m && guard < (int)AI_LAUNCHER_SLOTS; m = Ai_NextMember(m), guard++) {
        DcbAi* l = Ai_Record(m);
        // A launcher rests through frame 4800 after its launch and is ready at 4801.
        if (!l || Ai_IsGone(l) || Server.frame - l->last_launch <= kLauncherRest) continue;
        uint32_t off = fx_Abs(fx_AngleDiff(bearing, l->yaw));
        // The launcher needing the smallest turn wins; on a tie, the earlier one in the chain.
        if (!best || off < best_off) {
            best = l;
            best_off = off;
        }
    }
    if (!best) return;
    best->target = t;
    Weapon_LaunchSam(best);
    best->last_launch = Server.frame;
}

void Ai_SamAndFlak(DCB* object) {
    DcbAi* site = Ai_Record(object);
    if (!site) return;
    // Here the site launches by itself, every 512 frames, without a launcher chain. The flak below
    // runs on its own 4-frame gate.
    if ((site->frame_counter & 511) == 0) {
        if (DCB* t = sam_search(site)) {
            Ai_RaiseAttacked(t, site);
            site->target = t;
            Weapon_LaunchSam(site);
            site->last_launch = Server.frame;
        }
    }
    Ai_FlakBattery(site);
}

void Ai_AaaSite(DCB* object) {
    DcbAi* gun = Ai_Record(object);
    if (!gun || (gun->frame_counter & 31) != 0) return;
    DCB* t = gun_search(gun);
    // Stored even when null, so a lost target is forgotten.
    gun->target = t;
    if (!t) return;
    // Shells cover about 3 units a frame: aim where the target will be.
    int64_t frames = (int64_t)(Ai_Distance(gun->position, t->position) >> 16) / 3;
    int32_t aim[3];
    for (int i = 0; i < 3; i++) {
        int64_t v = (int64_t)t->position[i] + (int64_t)fx_Mul(t->direction[i], t->speed) * frames;
        aim[i] = (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
    }
    // The gun turns at most an eighth of a turn per salvo and fires along the yaw it has reached,
    // so a target far to the side is missed at first. Elevation has no such limit.
    turn_toward(gun, Ai_Bearing(gun->position, aim), kAngleTurn / 8);
    Weapon_AaaSalvo(gun, gun->yaw, Ai_Elevation(gun->position, aim));
}

void Ai_FlakBattery(DCB* object) {
    DcbAi* battery = Ai_Record(object);
    if (!battery || (battery->frame_counter & 3) != 0) return;
    DCB* t = gun_search(battery);
    if (!t) return;
    // Gives -255 to 256 whole units.
    auto scatter = [] { return ((int32_t)(Util_Random() & 511) - 255) * kUnits; };
    int32_t point[3];
    // The burst is scattered around the battery horizontally and around the target's height
    // vertically: a barrage above the site, not aimed fire.
    point[0] = (int32_t)std::clamp<int64_t>((int64_t)battery->position[0] + scatter(), INT32_MIN, INT32_MAX);
    point[1] = (int32_t)std::clamp<int64_t>((int64_t)t->position[1] + scatter(), INT32_MIN, INT32_MAX);
    point[2] = (int32_t)std::clamp<int64_t>((int64_t)battery->position[2] + scatter(), INT32_MIN, INT32_MAX);
    // Bursts at 190 units or less above the terrain are dropped without another try. Over level
    // ground, a target 300 units up with a scatter of -150 gives no burst.
    if ((int64_t)point[1] > (int64_t)Terrain_GetMaxCornerHeight(point) + 190 * kUnits) Weapon_FlakBurst(battery, point);
}
