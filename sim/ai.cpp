// AI pilots: creation of AI aircraft and ground units from the mission's
// placements, flights and missile sites, the player's AI wingman, the
// events the AI raises for the triggers, hits and losses. Server side.
//
// Everything here runs in the server frame. The records it keeps (flight
// tables, site and launcher lists, counters) are bounded tables cleared at
// every session start and world reset; every index taken from the mission
// file is checked against them before use.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/system/app.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/terrain.h"
#include "sim/ai.h"
#include "sim/ai_local.h"
#include "sim/ai_steps.h"
#include "sim/aircraft_types.h"
#include "sim/bytecode.h"
#include "sim/campaign.h"
#include "sim/effects.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/trigger.h"
#include "sim/weapons.h"

namespace {

// The key's third pair goes into EventKey before the raise.
void ai_TriggerRaiseWith(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2, uint32_t kind3, uint32_t id3) {
    EventKey.kind3 = (uint16_t)kind3;
    EventKey.id3 = (uint16_t)id3;
    Trigger_RaiseEvent(kind, id, kind2, id2);
}

}  // namespace

AiRecord Ai;
AiRoutines AiCalls = {Trigger_RaiseEvent, ai_TriggerRaiseWith};

void Ai_ResetRoutines() { AiCalls = AiRoutines{Trigger_RaiseEvent, ai_TriggerRaiseWith}; }

namespace {

// Event kinds and codes the AI raises.
constexpr uint32_t kEvObject = 0, kEvFlight = 1, kEvGroup = 2, kEvPlayer = 6;
constexpr uint32_t kObjDestroyed = 0, kObjTargeted = 3, kObjHit = 4, kObjHitBy = 8, kObjDestroyedBy = 9,
                   kObjTargetOf = 10, kObjCampaignDestroyed = 11;
constexpr uint32_t kFlightStrength = 0, kFlightTargeted = 3, kFlightHit = 4, kFlightHitBy = 6,
                   kFlightTargetOf = 8;
constexpr uint32_t kGroupStrength = 0, kGroupHit = 2, kGroupHitBy = 3;
constexpr uint32_t kPlayerEntered = 4, kPlayerTookOff = 5, kPlayerTargetOf = 8, kPlayerRange = 10;
// Third-pair kinds naming an attacker.
constexpr uint32_t kByObject = 0, kByFlight = 1, kByGroundGroup = 2;

constexpr int32_t kUnit = 0x10000;
constexpr int32_t kVisibilityNormal = 0x10000, kVisibilityWingman = 0x4000;
constexpr int16_t kGroundHitPoints = 128, kFortifiedHitPoints = 16384;
constexpr uint8_t kDamageNoGround = 0x20;   // a weapon that cannot hit grounded objects
constexpr uint16_t kDebrisBudget = 2, kLongBudget = 2048;
constexpr int32_t kDebrisRange = 760 * kUnit, kExplosionRange = 15960 * kUnit;
constexpr int32_t kKillText = 229;
// List flags (DCB.list_flags) the placements give.
constexpr uint8_t kListSam = 0x01, kListBombTarget = 0x04, kListLandingBase = 0x08, kListBaseMarker = 0x10;
// No chain of a flight or a site is longer than the records of a pool.
constexpr uint32_t kChainBound = 1024;

// The attacker of the hit being handled, for the loss routines that run
// from it (and from static hits, which leave theirs in Damage).
DCB* ai_hit_attacker = nullptr;
bool ai_in_hit = false;

DCB* ai_CurrentAttacker() { return ai_in_hit ? ai_hit_attacker : Damage.attacker; }

void ai_Raise(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2) {
    if (AiCalls.raise_event) AiCalls.raise_event(kind, id, kind2, id2);
}
void ai_RaiseWith(uint32_t kind, uint32_t id, uint32_t kind2, uint32_t id2, uint32_t kind3, uint32_t id3) {
    if (AiCalls.raise_event_with) AiCalls.raise_event_with(kind, id, kind2, id2, kind3, id3);
}

// The writable placement record of an object (its index in the loaded
// mission), or null.
uint8_t* ai_PlacementOf(const DCB* object) {
    if (!Mission.mission || object->placement >= Mission.layout.placement_count) return nullptr;
    return Mission.mission + Mission.layout.placements + (size_t)object->placement * MISSION_PLACEMENT_SIZE;
}

// The aircraft of the single-player pilot, or none (and none in network
// games, where no player has an AI wingman or proximity events).
DCB* ai_PlayerAircraft() {
    if (!GameMode.single_player || !Server.slots) return nullptr;
    for (uint32_t i = 0; i < SERVER_SLOTS; i++)
        if (Server.slots[i].in_use && Server.slots[i].aircraft) return Server.slots[i].aircraft;
    return nullptr;
}

// The player whose kills the mission statistics count: the aircraft of a
// slot flown in this process. Only compared, never read: an attacker left
// in Damage may be long gone.
bool ai_IsLocalPlayer(const DCB* attacker) {
    const PlayerSlot* slot = Server_SlotOfAircraft(attacker);
    return slot && !slot->remote;
}

DcbPlayer* ai_PlayerRecord(DCB* object) {
    if (!object || !(object->side_flags & AI_SIDE_PLAYER) || !object->pool ||
        object->pool->record_size < sizeof(DcbPlayer))
        return nullptr;
    return static_cast<DcbPlayer*>(object);
}

// 1 for an attacking aircraft (an AI aircraft or a player), 2 for a ground
// or static unit.
uint32_t ai_AttackerClass(DCB* attacker) {
    if (DcbAi* a = Ai_Record(attacker)) return a->ground_flag ? kByGroundGroup : kByFlight;
    return (attacker->side_flags & AI_SIDE_PLAYER) ? kByFlight : kByGroundGroup;
}

uint32_t ai_TriggerId(const DCB* object) { return object ? object->trigger_id : 0; }

// 10 - floor(10 * lost / initial): the strength in tenths.
uint32_t ai_Strength(uint32_t alive, uint32_t initial) {
    if (!initial) return 0;
    uint32_t lost = initial > alive ? initial - alive : 0;
    return 10 - (10 * lost) / initial;
}

double ai_Distance(const int32_t a[3], const int32_t b[3]) {
    double dx = (double)a[0] - b[0], dy = (double)a[1] - b[1], dz = (double)a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Where the object's next member is kept: a player's aircraft holds its AI
// wingman; AI records their flight's or site's next member.
DCB** ai_NextSlot(DCB* object) {
    if (DcbAi* a = Ai_Record(object)) return &a->wingman;
    if (DcbPlayer* p = ai_PlayerRecord(object)) return &p->wingman;
    return nullptr;
}

// Takes the member out of the chain that starts at head.
void ai_UnlinkFrom(DCB* head, DCB* member) {
    DCB* o = head;
    for (uint32_t n = 0; o && n < kChainBound; n++) {
        DCB** next = ai_NextSlot(o);
        if (!next) return;
        if (*next == member) {
            DcbAi* m = Ai_Record(member);
            *next = m ? m->wingman : nullptr;
            return;
        }
        o = *next;
    }
}

// Every AI record of the object's pool that still names it (escorts,
// launchers, members) forgets it; and a player's aircraft its wingman.
void ai_ForgetObject(DCB* object) {
    DcbPool* pool = object->pool;
    for (uint32_t i = 0; pool && pool->records && i < pool->count; i++) {
        DcbAi* a = Ai_Record(Dcb_Record(pool, i));
        if (!a || a == object || a->is_free) continue;
        if (a->leader == object) a->leader = nullptr;
        if (a->wingman == object) a->wingman = Ai_NextMember(object);
        if (a->target == object) a->target = nullptr;
    }
    if (!Server.slots) return;
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        DcbPlayer* p = ai_PlayerRecord(Server.slots[i].aircraft);
        if (p && p->wingman == object) p->wingman = Ai_NextMember(object);
        if (p && p->target == object) p->target = nullptr;
    }
}

// Escorting leaders of other groups stop escorting the object.
void ai_DropEscorts(DCB* object) {
    DcbPool* pool = object->pool;
    for (uint32_t i = 0; pool && pool->records && i < pool->count; i++) {
        DcbAi* a = Ai_Record(Dcb_Record(pool, i));
        if (!a || a == object || a->is_free || a->leader != object || a->group == object->group) continue;
        a->leader = nullptr;
        if (a->ai_state == AI_STATE_ESCORTING) a->ai_pending = Bc_ProgramStart(BC_RESUME_ROUTE);
    }
}

// The start program of an aircraft's type (taxi or vertical lift-off).
uint32_t ai_StartProgram(const DcbAi* a) {
    return Bc_ProgramStart(a->type ? a->type->start_program : BC_TAXI);
}

void ai_SetListFlags(DCB* object, const uint8_t* p) {
    if (p[PLACE_FLAGS] & AI_PLACE_BOMB_TARGET) object->list_flags |= kListBombTarget;
    if (p[PLACE_CLASS] == PLACE_CLASS_BASE) object->list_flags |= kListLandingBase;
    if (p[PLACE_BASE_MARKER]) object->list_flags |= kListBaseMarker;
}

void ai_InitCommon(DcbAi* a, const uint8_t* p) {
    a->placement_record = ai_PlacementOf(a);
    a->placement_flags = p[PLACE_FLAGS];
    a->attack_mask = a->category_mask2 = a->category_mask3 = 0;
    for (uint32_t bit = 0; bit < 6; bit++) {
        uint8_t v = p[PLACE_CATEGORIES + bit];
        if (v == 0) a->attack_mask |= (uint8_t)(1u << bit);
        if (v == 2) a->category_mask2 |= (uint8_t)(1u << bit);
        if (v == 3) a->category_mask3 |= (uint8_t)(1u << bit);
    }
    uint32_t count = 0;
    a->waypoint_group = p[PLACE_WAYPOINTS];
    a->waypoints = const_cast<uint8_t*>(Level_WaypointList(p[PLACE_WAYPOINTS], &count));
    a->waypoint_count = a->waypoints ? count : 0;
    a->waypoint_current = 0;
    a->waypoint_index = 0;
    a->route = Level_RouteGroup(p[PLACE_ROUTE], &count);
    a->route_count = a->route ? count : 0;
    a->route_current = 0;
    a->wingman_flag = 0;
    a->flight_slot = 0;
    a->wingman = nullptr;
    a->leader = nullptr;
    a->skill = p[PLACE_SKILL] < AIRCRAFT_SKILLS ? p[PLACE_SKILL] : (uint8_t)(AIRCRAFT_SKILLS - 1);
    a->aim_yaw = a->aim_pitch = a->aim_roll = AI_ANGLE_NONE;
    a->range_mode = 3;
}

uint8_t ai_CountUp(uint8_t* counter) { return *counter < 255 ? ++*counter : *counter; }
void ai_CountDown(uint8_t* counter) {
    if (*counter) --*counter;
}

void ai_InitAircraft(DcbAi* a, const uint8_t* p) {
    ai_InitCommon(a, p);
    uint8_t g = a->group;
    a->visibility = g == AI_PLAYER_GROUP ? kVisibilityWingman : kVisibilityNormal;
    a->ai_kind = AI_KIND_AIRCRAFT;
    a->ground_flag = 0;
    ai_CountUp(&Mission.group_aircraft_alive[g]);
    ai_CountUp(&Mission.group_aircraft_on_ground[g]);
    a->aircraft_type = p[PLACE_TYPE] < AIRCRAFT_TYPES ? p[PLACE_TYPE] : 0;
    a->type = AircraftType_Get(a->aircraft_type);
    a->draw = Ai_DrawAircraft;
    a->formation = p[PLACE_FORMATION] < FORMATIONS ? p[PLACE_FORMATION] : 0;

    // The first aircraft of a group leads it (never in the player's wingman
    // group); later ones take the next wingman slot. A flight already as
    // large as its formation or the slot table allows (refused at load)
    // keeps the extra aircraft out of it: it flies its route on its own.
    uint8_t slot = 0;
    if (!Game.objects_by_id[g] && g != AI_PLAYER_GROUP) {
        Game.objects_by_id[g] = a;
        a->destroyed_routine = Ai_LeaderLost;
    } else {
        uint8_t n = Ai.wingman_count[g];
        if (n < AI_FLIGHT_WINGMEN && n < Formation_Capacity(a->formation)) {
            Ai.flights[g][n] = a;
            Ai.wingman_count[g] = (uint8_t)(n + 1);
            slot = (uint8_t)(n + 1);
            a->wingman_flag = 1;
        }
        a->destroyed_routine = Ai_WingmanLost;
    }
    // Names count the slot given now, so a restart from the same file
    // names every aircraft as the first start did.
    a->flight_slot = slot;
    a->instance = (uint8_t)(slot + 1);
    if (a->placement_record) a->placement_record[PLACE_SLOT] = slot;

    a->frame_counter = Ai.aircraft_phase;
    Ai.aircraft_phase = (Ai.aircraft_phase + 1) & (AI_PROXIMITY_PERIOD - 1);
    a->short_missiles = p[PLACE_WEAPONS];
    a->long_missiles = p[PLACE_WEAPONS + 1];
    a->bombs = p[PLACE_WEAPONS + 2];
    int32_t factor = SkillTurnFactor[a->skill];
    if (a->type) {
        a->turn_yaw = (int32_t)(((int64_t)a->type->yaw_rate * factor) >> 16);
        a->turn_pitch = (int32_t)(((int64_t)a->type->pitch_rate * factor) >> 16);
        a->turn_roll = (int32_t)(((int64_t)a->type->roll_rate * factor) >> 16);
        a->hit_points = a->max_hit_points = (int16_t)std::min<uint32_t>(a->type->hit_points, 0x7FFF);
        a->category = a->type->category;
        if (p[PLACE_AIRBORNE]) a->speed = a->type->cruise_speed;
    }
}

// A launcher's destroyed routine: it leaves its site's chain.
void ai_LauncherDestroyed(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (a && a->leader) ai_UnlinkFrom(a->leader, object);
    for (uint32_t i = 0; i < Ai.launcher_count; i++)
        if (Ai.launchers[i] == object) Ai.launchers[i] = nullptr;
    Ai_GroundDestroyed(object);
}

// A missile site's destroyed routine: clients remove it, and its launchers
// lose their site.
void ai_SiteDestroyed(DCB* object) {
    Server_QueueEventC(EV_STATIC_REMOVED, object->id, kLongBudget, EVENT_TO_ALL, 0, nullptr, object->position);
    DCB* o = Ai_NextMember(object);
    for (uint32_t n = 0; o && n < kChainBound; n++) {
        DcbAi* l = Ai_Record(o);
        if (!l) break;
        DCB* next = l->wingman;
        l->leader = nullptr;
        l->wingman = nullptr;
        o = next;
    }
    if (DcbAi* a = Ai_Record(object)) a->wingman = nullptr;
    for (uint32_t i = 0; i < Ai.site_count; i++)
        if (Ai.sites[i] == object) Ai.sites[i] = nullptr;
    Ai_GroundDestroyed(object);
}

void ai_InitGroundUnit(DcbAi* a, const uint8_t* p) {
    ai_InitCommon(a, p);
    uint8_t g = a->group;
    a->destroyed_routine = Ai_GroundDestroyed;
    a->state_flags = AI_ON_GROUND;
    a->hit_points = a->max_hit_points = kGroundHitPoints;
    a->ai_kind = AI_KIND_GROUND;
    a->ground_flag = 1;
    a->instance = ai_CountUp(&Mission.group_ground_alive[g]);
    a->aircraft_type = p[PLACE_TYPE];
    switch (p[PLACE_TYPE]) {
    case AI_UNIT_AAA:
        a->frame_counter = Ai.ground_phase;
        Ai.ground_phase = (Ai.ground_phase + 4) & 31;
        a->category = AI_CAT_GROUND;
        // In the world grid; it keeps its own hit routine.
        Object_LinkStatic(a);
        a->hit_routine = Ai_HitObject;
        break;
    case AI_UNIT_LAUNCHER:
        if (Ai.launcher_count < AI_LAUNCHER_SLOTS) Ai.launchers[Ai.launcher_count++] = a;
        a->last_launch = Server.frame - AI_LAUNCHER_READY;
        a->destroyed_routine = ai_LauncherDestroyed;
        a->category = AI_CAT_GROUND;
        a->side_flags |= AI_SIDE_NO_THINK;
        break;
    case AI_UNIT_SAM_SITE:
    case AI_UNIT_SAM_EMPTY:
        a->frame_counter = Ai.ground_phase;
        Ai.ground_phase = (Ai.ground_phase + 1) & 31;
        a->state_flags |= AI_ON_SAM_SITE;
        if (Ai.site_count < AI_SITE_SLOTS) Ai.sites[Ai.site_count++] = a;
        a->destroyed_routine = ai_SiteDestroyed;
        a->category = AI_CAT_GROUND;
        a->list_flags |= kListSam;
        break;
    case AI_UNIT_FLAK:
        a->frame_counter = Ai.ground_phase;
        Ai.ground_phase = (Ai.ground_phase + 4) & 31;
        a->category = AI_CAT_GROUND;
        break;
    case AI_UNIT_INERT:
        a->category = 0;
        break;
    case AI_UNIT_FORTIFIED:
        a->frame_counter = Ai.ground_phase;
        Ai.ground_phase = (Ai.ground_phase + 1) & 31;
        a->category = AI_CAT_GROUND;
        a->hit_points = a->max_hit_points = kFortifiedHitPoints;
        break;
    default:
        a->category = AI_CAT_GROUND;
        break;
    }
}

// One loss of a group's aircraft or ground units: the counter and the
// strength event.
void ai_GroupLoss(uint32_t kind, uint8_t g, uint8_t* alive, const uint8_t* initial) {
    if (g >= AI_GROUPS) return;
    ai_CountDown(&alive[g]);
    ai_Raise(kind, g, kind == kEvFlight ? kFlightStrength : kGroupStrength, ai_Strength(alive[g], initial[g]));
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------

DcbAi* Ai_Record(DCB* object) {
    DcbAi* ai = Dcb_AsAi(object);
    return ai && !(ai->side_flags & AI_SIDE_PLAYER) ? ai : nullptr;
}

DCB* Ai_NextMember(DCB* object) {
    DCB** next = ai_NextSlot(object);
    return next ? *next : nullptr;
}

DCB* Ai_GroupLeader(uint32_t group) { return group < AI_GROUPS ? Game.objects_by_id[group] : nullptr; }

void Ai_CountAirborne(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || !(a->placement_flags & AI_PLACE_TALLY) || (a->side_flags & AI_SIDE_COUNTED)) return;
    a->side_flags |= AI_SIDE_COUNTED;
    Ai.airborne_counted[Ai_TallySide(a)]++;
}

void Ai_MissionError(const char* format, DCB* object) {
    char name[TEXT_SCRATCH_SIZE] = "";
    char text[TEXT_SCRATCH_SIZE + 64];
    if (object) Target_ObjectName(object, name, sizeof name);
    Str_Format(format, text, sizeof text, name);
    app_FatalError(text, "Mission Error");
}

// ---- Creation ---------------------------------------------------------------------------

void Ai_ResetStatics() {
    std::memset(static_cast<void*>(&Ai), 0, sizeof Ai);
    std::memset(Game.objects_by_id, 0, sizeof Game.objects_by_id);
    ai_hit_attacker = nullptr;
    ai_in_hit = false;
}

void Ai_StaticSetup(DCB* object, const uint8_t* placement) {
    if (!object || !placement) return;
    ai_SetListFlags(object, placement);
}

void Ai_SetupFromPlacement(DCB* object, const uint8_t* p) {
    if (!object || !p) return;
    ai_SetListFlags(object, p);
    DcbAi* a = Ai_Record(object);
    // Static units (class 2) are counted and given their hit points where
    // the level makes its static objects; landing bases have no AI.
    if (!a || p[PLACE_CLASS] >= PLACE_CLASS_STATIC_AI) return;
    // Group numbers are checked at load; a record made some other way
    // takes no part in the group tables.
    if (p[PLACE_GROUP] >= AI_GROUPS) return;
    a->group = p[PLACE_GROUP];
    a->activity = 0;
    if (p[PLACE_CLASS] == PLACE_CLASS_AIRCRAFT)
        ai_InitAircraft(a, p);
    else
        ai_InitGroundUnit(a, p);
    if (a->list_flags && p[PLACE_TYPE] != AI_UNIT_AAA) Object_RegisterLists(a);
}

void Ai_BuildFlights() {
    for (uint32_t g = 0; g < AI_GROUPS; g++) {
        DcbAi* leader = Ai_Record(Game.objects_by_id[g]);
        if (!leader) continue;
        DcbAi* prev = leader;
        for (uint32_t k = 0; k < Ai.wingman_count[g] && k < AI_FLIGHT_WINGMEN; k++) {
            DcbAi* w = Ai_Record(Ai.flights[g][k]);
            if (!w) continue;
            prev->wingman = w;
            w->leader = leader;
            prev = w;
        }
        prev->wingman = nullptr;
    }
}

void Ai_LinkLaunchers() {
    for (uint32_t s = 0; s < Ai.site_count; s++) {
        DcbAi* site = Ai_Record(Ai.sites[s]);
        if (!site || site->aircraft_type != AI_UNIT_SAM_SITE) continue;
        for (uint32_t i = 0; i < Ai.launcher_count; i++) {
            DcbAi* l = Ai_Record(Ai.launchers[i]);
            // A launcher serves one site: the first one near enough.
            if (!l || l->leader || ai_Distance(site->position, l->position) >= (double)AI_LAUNCHER_REACH) continue;
            l->wingman = site->wingman;
            if (DcbAi* after = Ai_Record(site->wingman)) after->leader = l;
            site->wingman = l;
            l->leader = site;
        }
    }
}

void Ai_SnapshotCounts() {
    std::memcpy(Ai.initial_aircraft, Mission.group_aircraft_alive, sizeof Ai.initial_aircraft);
    std::memcpy(Ai.initial_ground, Mission.group_ground_alive, sizeof Ai.initial_ground);
}

// ---- The player's wingman and player events ------------------------------------------------

void Ai_SetupPlayerWingman(DCB* player) {
    DcbPlayer* p = ai_PlayerRecord(player);
    DcbAi* w = Ai_Record(Ai.flights[AI_PLAYER_GROUP][0]);
    if (!p || !w || !GameMode.single_player || w->hit_points <= 0) return;
    p->wingman = w;
    w->leader = player;
    w->side_flags |= AI_SIDE_WINGMAN;
    w->range_mode = 3;
    if (GameMode.world_display) Camera_SetViewSubject(Camera_View(VIEW_LINKED), w);
}

void Server_PlayerEventHook(uint32_t kind, uint32_t) {
    DCB* player = ai_PlayerAircraft();
    if (!player) return;
    if (kind == kPlayerTookOff)
        Ai_StartNextMember(player);
    else if (kind == kPlayerEntered)
        Ai_SetupPlayerWingman(player);
}

void Ai_WingmanTakeOff(DCB* wingman) {
    DcbAi* w = Ai_Record(wingman);
    if (w && w->ai_state == AI_STATE_WAITING && w->leader) Ai_StartNextMember(w->leader);
}

void Ai_PlayerTargetChanged(DCB* aircraft, DCB* target) {
    if (!aircraft || !target || target == aircraft) return;
    Ai_RaiseAttacked(target, aircraft);
    Ai_TargetReaction(target, aircraft, false);
}

// ---- Events ---------------------------------------------------------------------------

void Ai_RaiseAttacked(DCB* target, DCB* attacker) {
    if (!target || !attacker) return;
    uint32_t id = target->trigger_id, by = attacker->trigger_id, cls = ai_AttackerClass(attacker);
    ai_Raise(kEvObject, id, kObjTargeted, 0);
    ai_RaiseWith(kEvObject, id, kObjTargetOf, 0, kByObject, by);
    ai_Raise(kEvFlight, target->group, kFlightTargeted, 0);
    ai_RaiseWith(kEvFlight, target->group, kFlightTargetOf, 0, cls, attacker->group);
    ai_RaiseWith(kEvFlight, target->group, kFlightTargetOf, 0, kByObject, by);
    if (target->side_flags & AI_SIDE_PLAYER) {
        ai_RaiseWith(kEvPlayer, 0, kPlayerTargetOf, 0, cls, attacker->group);
        ai_RaiseWith(kEvPlayer, 0, kPlayerTargetOf, 0, kByObject, by);
    }
}

void Ai_ProximityEvents(DCB* object) {
    DcbAi* a = Ai_Record(object);
    if (!a || (a->frame_counter & (AI_PROXIMITY_PERIOD - 1))) return;
    DCB* player = ai_PlayerAircraft();
    if (!player) return;
    double d = ai_Distance(a->position, player->position) / kUnit;
    if (d >= AI_PROXIMITY_RANGE) return;
    uint32_t miles = (uint32_t)std::floor(d / AI_NAUTICAL_MILE + 0.9);
    ai_RaiseWith(kEvPlayer, 0, kPlayerRange, miles, kByObject, a->trigger_id);
    ai_RaiseWith(kEvPlayer, 0, kPlayerRange, miles, a->ground_flag ? kByGroundGroup : kByFlight, a->group);
}

// ---- Drawing --------------------------------------------------------------------------------

void Ai_DrawAircraft(DCB* object) {
    if (!object) return;
    // The shadow is drawn from the aircraft's place in view space.
    Object_ToViewSpace(object);
    if ((int64_t)object->position[1] - Terrain_GetMaxCornerHeight(object->position) < MODEL_SHADOW_HEIGHT) {
        int32_t height = object->position[1];
        object->position[1] = Terrain_GetHeight(object->position);
        Object_DrawShadow(object);
        object->position[1] = height;
    }
    Object_Draw(object);
}

// ---- Hits and losses ------------------------------------------------------------------------

void Ai_HitObject(DCB* object, DamageRecord* damage) {
    DcbAi* a = Ai_Record(object);
    if (!a || !damage || a->hit_points <= 0) return;
    DCB* attacker = damage->attacker;
    if (!GameMode.single_player && attacker && (attacker->side_flags & AI_SIDE_PLAYER) &&
        (attacker->side_flags & a->side_flags & (AI_SIDE_ENEMY | AI_SIDE_FRIENDLY)))
        return;
    if ((a->state_flags & AI_ON_GROUND) && (damage->damage_flags & kDamageNoGround)) return;

    if (a->state_flags & AI_ON_AIRBORNE) Ai_ConsiderEvasion(a, attacker, true);
    uint32_t id = a->trigger_id, by = ai_TriggerId(attacker);
    ai_Raise(kEvObject, id, kObjHit, 0);
    ai_RaiseWith(kEvObject, id, kObjHitBy, 0, kByObject, by);
    if (a->ai_kind == AI_KIND_AIRCRAFT) {
        ai_Raise(kEvFlight, a->group, kFlightHit, 0);
        ai_RaiseWith(kEvFlight, a->group, kFlightHitBy, 0, kByObject, by);
    } else {
        ai_Raise(kEvGroup, a->group, kGroupHit, 0);
        ai_RaiseWith(kEvGroup, a->group, kGroupHitBy, 0, kByObject, by);
    }
    Server_QueueEventC(EV_OBJECT_DESTROYED, damage->weapon_id, kDebrisBudget, EVENT_IN_RANGE, kDebrisRange, nullptr,
                       a->position);

    // Taken wide: no damage wraps the hit points, and a negative factor
    // never heals.
    int64_t loss = ((int64_t)damage->damage * damage->multiplier) >> 16;
    int64_t left = std::min<int64_t>((int64_t)a->hit_points - loss, a->hit_points);
    if (left > 0) {
        a->hit_points = (int16_t)left;
        if (left < a->max_hit_points / 2) a->activity |= AI_DAMAGED;
        return;
    }

    a->hit_points = 0;
    bool was_in_hit = ai_in_hit;
    DCB* was_attacker = ai_hit_attacker;
    ai_in_hit = true;
    ai_hit_attacker = attacker;
    if (a->state_flags & AI_ON_GROUND)
        Effect_Explosion(a->position);
    else
        Server_QueueEventC(EV_EXPLOSION, a->id, kLongBudget, EVENT_IN_RANGE, kExplosionRange, nullptr, a->position);
    a->activity &= (uint8_t)~AI_ACTIVE;
    ai_Raise(kEvObject, id, kObjDestroyed, 0);
    ai_RaiseWith(kEvObject, id, kObjDestroyedBy, 0, kByObject, by);
    ai_Raise(kEvObject, id, kObjCampaignDestroyed, 0);
    Object_MarkDestroyed(a);
    if (a->ai_kind == AI_KIND_AIRCRAFT) Ai_AircraftDestroyed(a, attacker);
    Rel_Release(a);
    if (a->destroyed_routine) a->destroyed_routine(a);
    // Nothing keeps following or leading through the record once it goes.
    ai_ForgetObject(a);

    char name[TEXT_SCRATCH_SIZE] = "", text[TEXT_SCRATCH_SIZE];
    Target_ObjectName(a, name, sizeof name);
    const StringTableEntry* kill = Game.text_table ? StrTab_Entry(kKillText, Game.text_table) : nullptr;
    Str_Format("%s%s", text, sizeof text, name, kill && kill->text ? kill->text : "");
    Server_QueueTextC(text, EVENT_TO_ALL, 0, nullptr, 0);
    Object_Delete(a);
    ai_in_hit = was_in_hit;
    ai_hit_attacker = was_attacker;
}

void Ai_AircraftDestroyed(DCB* object, DCB* attacker) {
    if (!object) return;
    if (object->side_flags & AI_SIDE_FRIENDLY) {
        MissionTally.counters[TALLY_FRIENDLY_AIRCRAFT]++;
    } else if (object->side_flags & AI_SIDE_ENEMY) {
        MissionTally.counters[TALLY_ENEMY_AIRCRAFT]++;
        if (ai_IsLocalPlayer(attacker)) MissionStats.counters[STAT_AIR_KILLS]++;
    }
    if ((object->side_flags & AI_SIDE_WINGMAN) && GameMode.world_display) {
        ViewMode* view = Camera_View(VIEW_LINKED);
        if (view->subject == object) Camera_SetViewSubject(view, nullptr);
    }
    if ((object->side_flags & AI_SIDE_COUNTED) && (object->state_flags & AI_ON_AIRBORNE)) {
        uint32_t& n = Ai.airborne_counted[Ai_TallySide(object)];
        if (n) n--;
        object->side_flags &= (uint8_t)~AI_SIDE_COUNTED;
    }
    ai_GroupLoss(kEvFlight, object->group, Mission.group_aircraft_alive, Ai.initial_aircraft);
}

void Ai_GroundDestroyed(DCB* object) {
    if (!object) return;
    if (object->side_flags & AI_SIDE_FRIENDLY) {
        MissionTally.counters[TALLY_FRIENDLY_GROUND]++;
    } else if (object->side_flags & AI_SIDE_ENEMY) {
        MissionTally.counters[TALLY_ENEMY_GROUND]++;
        if (ai_IsLocalPlayer(ai_CurrentAttacker())) MissionStats.counters[STAT_GROUND_KILLS]++;
    }
    ai_GroupLoss(kEvGroup, object->group, Mission.group_ground_alive, Ai.initial_ground);
}

void Ai_LeaderLost(DCB* object) {
    DcbAi* lost = Ai_Record(object);
    if (!lost) return;
    ai_DropEscorts(lost);
    Ai_LeftGround(lost);
    DcbAi* next = Ai_Record(lost->wingman);
    if (lost->group < AI_GROUPS && Game.objects_by_id[lost->group] == lost)
        Game.objects_by_id[lost->group] = next;
    if (!next) return;
    // The next member leads: the route goes on from where the flight was.
    next->waypoints = lost->waypoints;
    next->waypoint_count = lost->waypoint_count;
    next->waypoint_current = lost->waypoint_current;
    next->waypoint_group = lost->waypoint_group;
    next->waypoint_index = lost->waypoint_index;
    next->route = lost->route;
    next->route_count = lost->route_count;
    next->route_current = lost->route_current;
    next->wingman_flag = 0;
    next->leader = nullptr;
    next->destroyed_routine = Ai_LeaderLost;
    DCB* o = next->wingman;
    for (uint32_t n = 0; o && n < kChainBound; n++) {
        DcbAi* m = Ai_Record(o);
        if (!m) break;
        m->leader = next;
        o = m->wingman;
    }
    lost->wingman = nullptr;
    if (next->ai_state == AI_STATE_FOLLOWING) next->ai_pending = Bc_ProgramStart(BC_ROUTE);
    if (lost->ai_state == AI_STATE_TAXI) {
        next->ai_pending = ai_StartProgram(next);
        next->ai_state = AI_STATE_TAXI;
        next->activity |= AI_ACTIVE;
    }
}

void Ai_WingmanLost(DCB* object) {
    DcbAi* lost = Ai_Record(object);
    if (!lost) return;
    ai_DropEscorts(lost);
    Ai_LeftGround(lost);
    DcbAi* next = Ai_Record(lost->wingman);
    if (lost->leader) ai_UnlinkFrom(lost->leader, lost);
    if (lost->group < AI_GROUPS)
        for (uint32_t k = 0; k < AI_FLIGHT_WINGMEN; k++)
            if (Ai.flights[lost->group][k] == lost) Ai.flights[lost->group][k] = nullptr;
    lost->wingman = nullptr;
    if (next && lost->ai_state == AI_STATE_TAXI) {
        next->ai_pending = ai_StartProgram(next);
        next->ai_state = AI_STATE_TAXI;
        next->activity |= AI_ACTIVE;
    }
}
