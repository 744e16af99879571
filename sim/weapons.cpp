// Weapons: the weapon-type table, the release of every weapon as an object
// of a weapon pool, the flight, impact and damage steps of those objects,
// the decoy lists, and the player's weapon requests.
//
// A weapon keeps pointers to its owner and its target, and both may go
// while it flies (shot down, deleted, their record taken again for another
// object). So each pointer is kept with the id the object had when the
// weapon took it, and is followed only while the record still holds that id
// and is not free or on its way out.
#include "sim/weapons.h"

#include <algorithm>
#include <cstdlib>

#include "engine/math/atan.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/sound/sndtrig.h"
#include "render/camera.h"
#include "render/stars.h"
#include "render/terrain.h"
#include "sim/ai_local.h"
#include "sim/ai_steps.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/effects.h"
#include "sim/flight_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/trace.h"

// One shared record, refilled by damage_Fill just before a hit routine is called with its address.
// A hit routine that itself causes another hit overwrites it, so the values hold only until the
// next damage_Fill.
DamageRecord Damage;
WeaponDecoyList WeaponFlares, WeaponChaff;
// Arguments of a release kept between calls: the type and lock state for missiles, and the pool,
// place and silence for decoys. Whoever releases something must set its part first, because the
// last release leaves its values here.
WeaponReleaseState WeaponRelease;
WeaponBayState WeaponBay;
const WeaponCallTable WeaponCallsDefault = {Client_SendRelease, Client_SendBombRelease, Client_SendLaunch};
// The player's requests go out through this table, so the routines behind them can be exchanged
// without touching the firing code.
WeaponCallTable WeaponCalls = WeaponCallsDefault;

namespace {

constexpr int32_t kUnit = 0x10000;
// Weapon flags (DcbEffect.weapon_flags).
enum : uint8_t {
    WFLAG_DANGEROUS = 1,   // its impact test runs
    WFLAG_POWERED = 2,     // a missile past its launch phase
    WFLAG_NO_STATICS = 4,  // a shell that ignores static objects
    WFLAG_LAUNCH = 8,      // a missile falling free after its release
    WFLAG_LISTED = 0x10,   // a decoy on its list
};

constexpr int32_t kLaunchFrames = 20;
// 6250 units at 16 feet each is 100000 feet. A powered missile above it ends, and an aim point is
// held at or below it.
constexpr int32_t kCeiling = 6250 * kUnit;
constexpr int32_t kAcquireRange = 480 * kUnit;
constexpr int32_t kDecoyRange = 1140 * kUnit;
constexpr uint32_t kCheckPeriod = 16;
constexpr int32_t kBulletSpeed = 0x20000;
constexpr int32_t kBulletLife = 380;
constexpr int32_t kDecoyLife = 200;
// 0x52 is 82/65536 of a unit. With 16 feet to the unit and 40 frames a second that is 82 / 65536 *
// 16 * 1600, about 32 feet per second squared.
constexpr int32_t kFall = 0x52;  // per frame, per frame
constexpr int32_t kBombTurn = 0x14000;
constexpr int32_t kBombPitchRange = 190 * kUnit;
constexpr int32_t kBombTopSpeed = 0x10E50;
constexpr int32_t kBombTopSink = 0x8728;
constexpr int32_t kSamPitch = 0x5A0000;
constexpr int32_t kBurstRange = 760 * kUnit;
constexpr int32_t kBombEventRange = 1520 * kUnit;
constexpr int32_t kFlakEventRange = 1140 * kUnit;
constexpr int32_t kFlarePlaceGlare = 24 * kUnit;
// Each list walk below also counts its steps against this bound, so a list whose links form a loop
// still ends the walk.
constexpr uint32_t kListBound = 4096;  // no pool set holds more records
constexpr uint8_t kOriginNotSent = 4;  // never sent in near-object blocks
constexpr uint8_t kStateMissile = 8, kStateBomb = 0x10, kStateShell = 0x20;
constexpr uint8_t kSidesWeapon = 4 | 8;
constexpr uint8_t kNetMissileSmoke = 4;
constexpr uint32_t kStoreSlots = SERVER_SLOTS;

// The level's weapon models, by model index: gun, short range, long range,
// bomb.
LevelShape g_models[4];
// Indexed by the aircraft's slot byte, then by weapon kind. Weapon_StoreCount hands out pointers
// straight into it, so callers change the counts in place.
int16_t g_stores[kStoreSlots][WEAPON_KINDS];
// Decoys pushed before the last reset are on no list any more.
uint32_t g_decoy_generation = 1;

// Declared ahead of their bodies because the table below takes their addresses.
void seeker_Acquiring(DCB* o);
void seeker_Guiding(DCB* o);
void effect_Smoke(DCB* o);
void ai_Gun(DCB* o) { Weapon_AiGun(o); }
void ai_Missile(DCB* o) { Weapon_AiLaunchMissile(o); }
void ai_Bomb(DCB* o) { Weapon_AiDropBomb(o); }
void ai_Sam(DCB* o) { Weapon_LaunchSam(o); }

}  // namespace

// The index is the weapon type, so the row order is part of the contract: Weapon_BayStep indexes
// it with the player's weapon number 1..3, and Weapon_AiLaunchMissile adds the armed weapon to
// WEAPON_AI_GUN. The rows hold the addresses of g_models, not copies, which lets the table stay
// constant while Weapon_Init changes the models for a level.
const WeaponType WeaponTypes[WEAPON_TYPES] = {
    {0x131, Weapon_PlayerGun, ai_Gun, 64, 380, 760, 0, 0, 0, 0, 0, WEAPON_CLASS_GUN, nullptr, nullptr, &g_models[0], 3, 0,
     WEAPON_STAT_OTHER, nullptr},
    {0x132, Weapon_PlayerMissile, ai_Missile, 768, 1200, 2280, 0x14000, 0x800, 0x400000, 0xDC, 4 * kUnit,
     WEAPON_CLASS_MISSILE, seeker_Acquiring, effect_Smoke, &g_models[1], 1, WEAPON_WARN_INFRARED, WEAPON_STAT_SHORT,
     &WeaponFlares},
    {0x133, Weapon_PlayerMissile, ai_Missile, 768, 3600, 9120, 0x14000, 0x400, 0x400000, 0x64, 5 * kUnit,
     WEAPON_CLASS_MISSILE, seeker_Guiding, nullptr, &g_models[2], 1, WEAPON_WARN_RADAR, WEAPON_STAT_LONG, &WeaponChaff},
    {0x134, Weapon_PlayerBomb, ai_Bomb, 24576, 0, 3040, 0, 0, 0, 0, 0, WEAPON_CLASS_MISSILE, nullptr, nullptr,
     &g_models[3], 2, 0, WEAPON_STAT_BOMB, nullptr},
    {0x133, nullptr, ai_Sam, 768, 1200, 9120, 0x30000, 0x4000, 0x800000, 0x200, 4 * kUnit, WEAPON_CLASS_MISSILE,
     seeker_Guiding, effect_Smoke, &g_models[1], 1, WEAPON_WARN_RADAR, WEAPON_STAT_OTHER, &WeaponChaff},
    {0x131, Weapon_PlayerGun, ai_Gun, 64, 380, 760, 0, 0, 0, 0, 0, WEAPON_CLASS_GUN, nullptr, nullptr, &g_models[0], 3, 0,
     WEAPON_STAT_OTHER, nullptr},
    {0x132, Weapon_PlayerMissile, ai_Missile, 768, 1200, 2280, 0x14000, 0x800, 0x400000, 0xDC, 4 * kUnit,
     WEAPON_CLASS_MISSILE, seeker_Acquiring, effect_Smoke, &g_models[1], 1, WEAPON_WARN_INFRARED, WEAPON_STAT_SHORT,
     &WeaponFlares},
    {0x133, Weapon_PlayerMissile, ai_Missile, 768, 3600, 9120, 0x14000, 0x400, 0x400000, 0x64, 5 * kUnit,
     WEAPON_CLASS_MISSILE, seeker_Guiding, nullptr, &g_models[2], 1, WEAPON_WARN_RADAR, WEAPON_STAT_LONG, &WeaponChaff},
    {0x134, Weapon_PlayerBomb, ai_Bomb, 24576, 0, 3040, 0, 0, 0, 0, 0, WEAPON_CLASS_MISSILE, nullptr, nullptr,
     &g_models[3], 2, 0, WEAPON_STAT_BOMB, nullptr},
    {0x131, nullptr, nullptr, 640, 0, 760, 0, 0, 0, 0, 0, WEAPON_CLASS_FLAK, nullptr, nullptr, nullptr, 3, 0,
     WEAPON_STAT_OTHER, nullptr},
};

namespace {

// The cast is allowed only when the pool's records are big enough to hold a DcbEffect. A null
// object gives null, so the think and hit routines can pass their argument straight in and test
// the result once.
DcbEffect* weapon_Of(DCB* o) {
    if (!o || !o->pool || o->pool->record_size < sizeof(DcbEffect)) return nullptr;
    return static_cast<DcbEffect*>(o);
}

// An object still holds the record it had when it was taken.
bool object_Same(const DCB* o, uint32_t id) {
    // If a weapon took a target with id 57 and the record now holds id 80, the test fails and the
    // target counts as gone, although the pointer still leads to a live object.
    return o && !o->is_free && o->id == id && !(o->delete_queued & 1);
}
DCB* weapon_Owner(const DcbEffect* w) { return object_Same(w->owner, w->owner_id) ? w->owner : nullptr; }
DCB* weapon_Target(const DcbEffect* w) { return object_Same(w->target, w->target_id) ? w->target : nullptr; }

// Pointer and id must change together: a new pointer beside an old id would make weapon_Target
// report the target as gone.
void weapon_SetTarget(DcbEffect* w, DCB* target) {
    w->target = target;
    w->target_id = target ? target->id : 0;
}

// The vector (x, y, z) turned by an attitude.
Vec3 turned(int32_t yaw, int32_t pitch, int32_t roll, int32_t x, int32_t y, int32_t z) {
    // The rotation is kept inside the math module between the two calls, so nothing that sets
    // another rotation may come between them.
    Vec3 v = {x, y, z};
    Math_SetRotationAngles(yaw, pitch, roll);
    Math_TurnZxy(&v);
    return v;
}

void offset_Position(DcbEffect* w, const DCB* from, const Vec3& v) {
    w->position[0] = fx_Add(from->position[0], v.x);
    w->position[1] = fx_Add(from->position[1], v.y);
    w->position[2] = fx_Add(from->position[2], v.z);
}

// What the launcher moves by in a frame: the player's own aircraft keeps
// its velocity, every other object its last step.
void launcher_Velocity(DCB* launcher, int32_t out[3]) {
    const DcbPlayer* p = launcher == Level.player ? Player_Aircraft(launcher) : nullptr;
    for (int i = 0; i < 3; i++) out[i] = p ? p->velocity[i] : launcher->step[i];
}

bool is_ServerPlayer(const DCB* o) { return o && Server.slots && Server_SlotOfAircraft(o); }
bool is_Ai(const DCB* o) { return o && o->pool == &Server.pools.pools[SERVER_POOL_AI]; }

// A record of a weapon pool, cleared, with the type's values.
DcbEffect* weapon_Take(DcbPool* pool, bool net, uint32_t type, DCB* owner) {
    // Fields not set here stay as Dcb_ClearRecord left them. The caller still has to place the
    // object, give it a think routine and hand it to Dcb_QueueAdd. The type is not range-checked
    // here, so callers must pass a valid row of WeaponTypes.
    if (!pool || pool->record_size < sizeof(DcbEffect)) return nullptr;
    DCB* o = net ? Dcb_TakeNet(pool) : Dcb_Take(pool);
    if (!o) return nullptr;
    Dcb_ClearRecord(o);
    DcbEffect* w = static_cast<DcbEffect*>(o);
    const WeaponType& t = WeaponTypes[type];
    w->weapon_type = (uint8_t)type;
    w->stat_kind = (uint8_t)t.stat_kind;
    w->damage = t.damage;
    w->damage_class = t.damage_class;
    w->owner = owner;
    w->owner_id = owner ? owner->id : 0;
    w->slot_byte = owner ? owner->slot_byte : 0;
    w->scale = kUnit;
    w->draw = Object_Draw;
    if (t.model) {
        w->shape = t.model->model;
        w->type = (uint16_t)t.model->slot;
    }
    // This is the address of the list's head, not the head itself, so each impact test starts from
    // whatever object is first at that moment.
    w->hit_list = pool->set ? &pool->set->targets : nullptr;
    return w;
}

// The single-player missile view shows what the player's aircraft released.
void weapon_ShowInMissileView(DCB* launcher, DCB* w) {
    if (GameMode.single_player && (launcher == Level.player || is_ServerPlayer(launcher)))
        Camera_SetViewSubject(Camera_View(VIEW_MISSILE), w);
}

// Called for every weapon that ends; WFLAG_LISTED lets everything but a listed decoy leave at
// once.
void decoy_Unlink(DcbEffect* d) {
    if (!(d->weapon_flags & WFLAG_LISTED)) return;
    d->weapon_flags &= (uint8_t)~WFLAG_LISTED;
    // Weapon_ResetCounters empties the lists without visiting the decoys, so an older decoy still
    // carries its flag and its links. Following those links could damage the list built since, so
    // such a decoy only drops its flag.
    if (d->decoy_generation != g_decoy_generation) return;  // its list was emptied since
    // For a decoy weapon_type names its list (1 flares, 2 chaff) and is not a row of WeaponTypes.
    WeaponDecoyList* list = d->weapon_type == 1 ? &WeaponFlares : &WeaponChaff;
    DcbEffect* prev = weapon_Of(d->decoy_prev);
    DcbEffect* next = weapon_Of(d->decoy_next);
    // A neighbour is changed only if it still points back at this decoy, so a record taken again
    // for something else is not written to.
    if (prev && prev->decoy_next == d)
        prev->decoy_next = d->decoy_next;
    else if (list->head == d)
        list->head = d->decoy_next;
    if (next && next->decoy_prev == d) next->decoy_prev = d->decoy_prev;
    if (list->count) list->count--;
    d->decoy_next = d->decoy_prev = nullptr;
}

// The weapon's end: its end-notify, out of its decoy list, out of the views,
// deleted. A weapon already on its way out is left alone.
void weapon_End(DcbEffect* w) {
    if (w->delete_queued & 1) return;
    if (DcbRoutine notify = w->end_notify) {
        // Cleared before the call, so the routine runs at most once per weapon. weapon_LoseTarget
        // may have used it up already, and then nothing is called here.
        w->end_notify = nullptr;
        notify(w);
    }
    // The decoy must leave its list before its record is given up; otherwise the list would lead
    // into a record that may soon hold another object.
    decoy_Unlink(w);
    w->think = w->think2 = nullptr;
    Object_DeleteFromViews(w);
}

// The missile of an AI aircraft has gone: the aircraft may fire again.
void ai_ShotOver(DCB* o) {
    // Set as end_notify by Weapon_AiLaunchMissile, so it runs when the missile ends or drops its
    // target, whichever comes first. The owner goes through weapon_Owner because the aircraft may
    // have been shot down meanwhile.
    DcbEffect* w = weapon_Of(o);
    DCB* owner = w ? weapon_Owner(w) : nullptr;
    if (DcbAi* ai = Dcb_AsAi(owner)) ai->shot_counter = 0;
}

// The missile is not ended: it flies straight on with its turn rates at zero. The end-notify runs
// now, which frees an AI launcher to fire again without waiting for the missile to run out.
void weapon_LoseTarget(DcbEffect* w) {
    weapon_SetTarget(w, nullptr);
    w->yaw_rate = w->pitch_rate = 0;
    if (DcbRoutine notify = w->end_notify) {
        w->end_notify = nullptr;
        notify(w);
    }
}

// Halved differences, so that no subtraction of two positions overflows.
struct Offset {
    int32_t dx, dy, dz;
};
// Positions of 30000 and -30000 units lie 60000 apart, more than a signed 16.16 number holds;
// halved first, the difference is 30000 and fits. Angles do not change with the scale, but a
// distance made from these values is half the real one.
Offset offset_To(const int32_t from[3], const int32_t to[3]) {
    return {(to[0] >> 1) - (from[0] >> 1), (to[1] >> 1) - (from[1] >> 1), (to[2] >> 1) - (from[2] >> 1)};
}

// Heading and elevation of a point seen from the weapon, as signed offsets
// from its own heading and pitch.
void angles_To(const DCB* w, const int32_t point[3], int32_t* heading, int32_t* elevation) {
    Offset d = offset_To(w->position, point);
    uint32_t ax = fx_Abs(d.dx), az = fx_Abs(d.dz);
    // Horizontal length is estimated as the longer side plus half the shorter: sides of 400 and
    // 300 give 550 where the exact length is 500. Off the axes the elevation therefore comes out a
    // little flatter than the true one. The sum can pass the signed range, hence the cap.
    int32_t h = (int32_t)std::min<uint32_t>(std::max(ax, az) + std::min(ax, az) / 2, INT32_MAX);
    *heading = fx_AngleDiff(Math_Atan2(fx_Neg(d.dx), fx_Neg(d.dz)), w->yaw);
    *elevation = fx_AngleDiff(Math_Atan2(fx_Neg(d.dy), fx_Neg(h)), w->pitch);
}

int32_t clamp_Abs(int32_t v, int32_t limit) { return std::clamp(v, -limit, limit); }

// Within a distance: every axis first, then the fast length.
bool point_Within(const int32_t a[3], const int32_t b[3], int32_t radius) {
    // A radius of zero or less contains nothing, and a point exactly at the radius is outside.
    // Math_FastLength sees only vectors whose sides are all shorter than the radius.
    if (radius <= 0) return false;
    Vec3 d = {fx_Sub(a[0], b[0]), fx_Sub(a[1], b[1]), fx_Sub(a[2], b[2])};
    if (fx_Abs(d.x) >= (uint32_t)radius || fx_Abs(d.y) >= (uint32_t)radius || fx_Abs(d.z) >= (uint32_t)radius) return false;
    return Math_FastLength(&d) < radius;
}

// The exact distance, or -1 when it is 32768 units or more on an axis.
int32_t exact_Distance(const int32_t a[3], const int32_t b[3]) {
    Vec3 d = {fx_Sub(a[0], b[0]), fx_Sub(a[1], b[1]), fx_Sub(a[2], b[2])};
    // 0x40000000 is 16384 units in 16.16. The -1 for anything farther becomes a falloff of 0 in
    // Weapon_BombFalloff, so such an object takes no damage.
    if (fx_Abs(d.x) >= 0x40000000u || fx_Abs(d.y) >= 0x40000000u || fx_Abs(d.z) >= 0x40000000u) return -1;
    return Math_Length(&d);
}

// The mission statistics count what the player's own aircraft did.
bool owner_IsPlayer(const DCB* owner) {
    // A weapon made on the server belongs to the server's aircraft, not to the client's
    // Level.player record. In single-player both stand for the same pilot, so either one counts.
    return owner && (owner == Level.player || (GameMode.single_player && is_ServerPlayer(owner)));
}

void stats_CountHit(const DcbEffect* w, DCB* owner, bool enemy) {
    if (!owner_IsPlayer(owner)) return;
    uint32_t hits, enemy_hits;
    // Guns are told by damage class and missiles by stat kind. Bombs share the missiles' damage
    // class, and Weapon_BombImpact counts their hits itself.
    if (w->damage_class == WEAPON_CLASS_GUN) {
        hits = STAT_GUN_HITS, enemy_hits = STAT_GUN_ENEMY_HITS;
    } else if (w->stat_kind == WEAPON_STAT_SHORT) {
        hits = STAT_STORE1_HITS, enemy_hits = STAT_STORE1_ENEMY_HITS;
    } else if (w->stat_kind == WEAPON_STAT_LONG) {
        hits = STAT_STORE2_HITS, enemy_hits = STAT_STORE2_ENEMY_HITS;
    } else {
        return;
    }
    MissionStats.counters[hits]++;
    if (enemy) MissionStats.counters[enemy_hits]++;
}

void damage_Fill(const DcbEffect* w, DCB* owner, int32_t multiplier) {
    // The whole record is cleared first, so nothing a previous hit left in it reaches the next hit
    // routine. The multiplier is 16.16, with 0x10000 for full damage.
    Damage = DamageRecord{};
    Damage.attacker = owner;
    Damage.damage = w->damage;
    Damage.damage_flags = 0;
    Damage.multiplier = multiplier;
    Damage.damage_class = w->damage_class;
    Damage.weapon_id = w->id;
}

void weapon_Hit(DcbEffect* w, DCB* o) {
    DCB* owner = weapon_Owner(w);
    // The random part is 0..0x3FFF, so the multiplier runs from 0xC001 to 0x10000, just over three
    // quarters up to full. A gun round of 64 therefore does 48 to 64.
    damage_Fill(w, owner, (int32_t)(0xC001 + (Util_Random() & 0x3FFF)));
    bool enemy = (o->side_flags & TSIDE_ENEMY) != 0;
    stats_CountHit(w, owner, enemy);
    // "hit TYPE OBJECT DAMAGE": the weapon type, the id of what it struck;
    // then "hit_by SHOOTER OBJECT AI": who fired it (0 when gone), and 1
    // when that was an AI object.
    const uint32_t frame = w->pool && w->pool->set == &Client.pools ? Client.frame : Server.frame;
    // Both lines are written before the hit routine runs, so they come ahead of any event that
    // routine records. The damage is the product the multiplier gives, before the struck object
    // does anything with it.
    Trace_Event(frame, "hit", w->weapon_type, (int32_t)o->id,
                (int32_t)(((int64_t)Damage.damage * Damage.multiplier) >> 16));
    Trace_Event(frame, "hit_by", owner ? (int32_t)owner->id : 0, (int32_t)o->id, owner && is_Ai(owner) ? 1 : 0);
    if (o->hit_routine) o->hit_routine(o, &Damage);
    // The weapon's own hit_routine is not called on this path; Weapon_ImpactTest uses it when the
    // weapon meets the ground.
    weapon_End(w);
}

void weapon_Warn(const DcbEffect* w) {
    // Called from each impact test that gets past the ground check, so the warning is raised again
    // every frame while the weapon is dangerous and has a target. Types with no warning bits, such
    // as guns, stop here. An AI aircraft and a player's aircraft keep the warning in different
    // fields.
    uint8_t bits = WeaponTypes[w->weapon_type].warning;
    DCB* t = bits ? weapon_Target(w) : nullptr;
    if (!t || !(t->state_flags & TSTATE_AIRBORNE)) return;
    if (DcbAi* ai = is_Ai(t) ? Dcb_AsAi(t) : nullptr)
        ai->missile_warning |= bits;
    else if (t->side_flags & TSIDE_PLAYER)
        t->warning_flags |= bits;
}

// ---- Missiles --------------------------------------------------------------------

// The nearest airborne object of any side within reach, its launcher left out.
DCB* missile_Acquire(DcbEffect* w) {
    DCB* owner = weapon_Owner(w);
    DCB* best = nullptr;
    // Starting at the full reach makes one comparison serve both as range limit and as search for
    // the nearest. On equal distances the object met first in the list stays.
    int64_t best_d = kAcquireRange;
    uint32_t n = 0;
    for (DCB* o = w->hit_list ? *w->hit_list : nullptr; o && n < kListBound; o = o->target_next, n++) {
        if (o == w || o == owner || o->is_free || o->hit_points <= 0 || !(o->state_flags & TSTATE_AIRBORNE)) continue;
        if (!point_Within(o->position, w->position, kAcquireRange)) continue;
        Vec3 d = {fx_Sub(o->position[0], w->position[0]), fx_Sub(o->position[1], w->position[1]),
                  fx_Sub(o->position[2], w->position[2])};
        int64_t len = Math_FastLength(&d);
        if (len < best_d) best_d = len, best = o;
    }
    return best;
}

// The decoy of the list the missile tests: the nearest within 1140 units.
DCB* decoy_Nearest(const DcbEffect* w, const WeaponDecoyList* list) {
    DCB* best = nullptr;
    int64_t best_d = kDecoyRange;
    uint32_t n = 0;
    for (DcbEffect* d = weapon_Of(list->head); d && n < kListBound; d = weapon_Of(d->decoy_next), n++) {
        if (d->is_free || !point_Within(d->position, w->position, kDecoyRange)) continue;
        Vec3 v = {fx_Sub(d->position[0], w->position[0]), fx_Sub(d->position[1], w->position[1]),
                  fx_Sub(d->position[2], w->position[2])};
        int64_t len = Math_FastLength(&v);
        if (len < best_d) best_d = len, best = d;
    }
    return best;
}

// A decoy inside the seeker cone that stands apart from the target by the
// cone (half the cone against a player's aircraft) draws the seeker off.
bool decoy_Steals(const DcbEffect* w, const DCB* target) {
    const WeaponType& t = WeaponTypes[w->weapon_type];
    if (!t.decoys) return false;
    DCB* d = decoy_Nearest(w, t.decoys);
    if (!d) return false;
    int32_t dh, de, th, te;
    // A cone of 0x400000 is an eighth of the 25-bit turn, 45 degrees. With the target dead ahead
    // and a decoy 30 degrees to the side, a missile chasing a player's aircraft is drawn off (30
    // is past the halved 22.5), while one chasing an AI aircraft is not (30 is short of 45).
    angles_To(w, d->position, &dh, &de);
    if (std::abs(dh) > t.seeker_cone || std::abs(de) > t.seeker_cone) return false;
    angles_To(w, target->position, &th, &te);
    int32_t cone = (target->side_flags & TSIDE_PLAYER) ? t.seeker_cone / 2 : t.seeker_cone;
    return std::abs(fx_AngleDiff(dh, th)) >= cone || std::abs(fx_AngleDiff(de, te)) > cone;
}

// Turns the weapon's attitude itself; missile_Think then makes the direction from it and moves the
// weapon, so this has to run before that step.
void missile_Guide(DcbEffect* w) {
    DCB* target = weapon_Target(w);
    if (!target) {
        weapon_LoseTarget(w);
        return;
    }
    const WeaponType& t = WeaponTypes[w->weapon_type];
    // The sight line and the decoys are tested only on every 16th powered frame. A decoy that
    // comes and goes between two tests has no effect.
    if (w->age % kCheckPeriod == 0) {
        if (Target_SegmentBlocked(w, target->position) || decoy_Steals(w, target)) {
            weapon_LoseTarget(w);
            return;
        }
    }
    // Two frames ahead of the target.
    int32_t aim[3];
    // The doubled step is formed in 64 bits and then wrapped, so a large step does not overflow
    // the multiplication.
    for (int i = 0; i < 3; i++) aim[i] = fx_Add(target->position[i], fx_Wrap(2 * (int64_t)target->step[i]));
    int32_t dh, de;
    angles_To(w, aim, &dh, &de);
    // Either angle outside the cone ends the lock, so a target that crosses quickly at close range
    // can escape by leaving the seeker's view.
    if (std::abs(dh) > t.seeker_cone || std::abs(de) > t.seeker_cone) {
        weapon_LoseTarget(w);
        return;
    }
    // An error smaller than the turn rate is taken out in one frame, a larger one in steps. A turn
    // rate of 0x14000 is about 0.88 degrees a frame, so a target 10 degrees off takes about 12
    // frames.
    w->yaw_rate = clamp_Abs(dh, w->turn_rate);
    w->pitch_rate = clamp_Abs(de, w->turn_rate);
    // The mask brings the sum back into one turn, so a left turn through heading 0 continues from
    // just under a full turn.
    w->yaw = (int32_t)((uint32_t)fx_Add(w->yaw, w->yaw_rate) & kAngleMask);
    w->pitch = (int32_t)((uint32_t)fx_Add(w->pitch, w->pitch_rate) & kAngleMask);
}

void seeker_Acquiring(DCB* o) {
    DcbEffect* w = weapon_Of(o);
    if (!w) return;
    // A missile that lost its target, or left without one, looks for a new one on every 16th
    // server frame, and one found is guided on the same frame.
    if (!weapon_Target(w)) {
        if (w->target) weapon_SetTarget(w, nullptr);
        if (Server.frame % kCheckPeriod != 0) return;
        DCB* found = missile_Acquire(w);
        if (!found) return;
        weapon_SetTarget(w, found);
    }
    missile_Guide(w);
}

void seeker_Guiding(DCB* o) {
    DcbEffect* w = weapon_Of(o);
    // The raw pointer is tested, not weapon_Target, so a target that has gone still reaches
    // missile_Guide, which drops it and runs the end-notify. After that the pointer is null and
    // the missile flies straight for the rest of its life, as this seeker does not search.
    if (w && w->target) missile_Guide(w);
}

void missile_Think(DCB* o) {
    DcbEffect* w = weapon_Of(o);
    if (!w) return;
    const WeaponType& t = WeaponTypes[w->weapon_type];
    if (w->weapon_flags & WFLAG_LAUNCH) {
        // In the launch phase aim_point holds a per-frame acceleration, not a place: missile_Make
        // stores the turned free-fall vector there.
        for (int i = 0; i < 3; i++) {
            w->velocity[i] = fx_Add(w->velocity[i], w->aim_point[i]);
            w->step[i] = w->velocity[i];
            w->position[i] = fx_Add(w->position[i], w->velocity[i]);
        }
        // One lifetime field times both phases: first the fall after release, then, reloaded from
        // the type, the powered flight. WFLAG_DANGEROUS is left as it was through the change.
        if (--w->lifetime <= 0) {
            w->weapon_flags = (uint8_t)((w->weapon_flags & ~WFLAG_LAUNCH) | WFLAG_POWERED);
            w->lifetime = (int32_t)t.lifetime;
        }
    } else {
        if (--w->lifetime <= 0) {
            weapon_End(w);
            return;
        }
        w->net_flags = kNetMissileSmoke;
        // The turn rate climbs from zero, so a missile cannot turn hard at once. With a growth of
        // 0x800 towards 0x14000 the full rate comes after 40 powered frames.
        w->turn_rate = std::min(t.top_turn_rate, w->turn_rate + t.turn_growth);
        if (w->speed < t.top_speed) {
            // The acceleration itself grows, so speed builds slowly and then quickly. A SAM starts
            // at rest and adds 0x200 more each frame: after 32 frames the sum is 528 * 0x200,
            // which passes its top speed of 4 units a frame.
            w->accel += t.accel_growth;
            w->speed = std::min(t.top_speed, w->speed + w->accel);
        }
        w->age++;
        w->yaw_rate = w->pitch_rate = 0;
        // The seeker works only at top speed; until then the missile holds its heading. A SAM also
        // becomes dangerous only here, so the ground it rises from does not set it off.
        if (w->speed >= t.top_speed) {
            w->weapon_flags |= WFLAG_DANGEROUS;
            if (t.seeker) t.seeker(w);
            // Tested again after the seeker, since a weapon already on its way out must not be
            // moved or tested for impact.
            if (w->delete_queued & 1) return;
        }
        Object_DirectionFromAttitude(w);
        Object_Advance(w);
        if (w->position[1] > kCeiling) {
            weapon_End(w);
            return;
        }
    }
    if (w->weapon_flags & WFLAG_DANGEROUS) Weapon_ImpactTest(w);
}

DcbEffect* missile_Make(DCB* launcher, uint32_t type, DCB* target) {
    if (!launcher || type >= WEAPON_TYPES) return nullptr;
    // In multiplayer nothing is released at a member of the launcher's own squadron. Squadron -1
    // is excluded from the comparison, so two aircraft that both have -1 can fire at each other.
    if (!GameMode.single_player && launcher->target) {
        PlayerSlot* a = Server.slots ? Server_SlotOfAircraft(launcher) : nullptr;
        PlayerSlot* b = Server.slots ? Server_SlotOfAircraft(launcher->target) : nullptr;
        if (a && b && a->squadron != -1 && a->squadron == b->squadron) return nullptr;
    }
    DcbEffect* w = weapon_Take(&Server.pools.pools[SERVER_POOL_WEAPONS], false, type, launcher);
    if (!w) return nullptr;
    // The offset is 6 feet down and 1 foot back (0x6000 and 0x1000 at 16 feet a unit), turned with
    // the whole attitude, so a rolled aircraft drops the missile away from its own belly.
    offset_Position(w, launcher, turned(launcher->yaw, launcher->pitch, launcher->roll, 0, -0x6000, -0x1000));
    launcher_Velocity(launcher, w->velocity);
    w->yaw = launcher->yaw;
    w->pitch = launcher->pitch;
    w->roll = 0;
    w->speed = launcher->speed;
    w->state_flags = kStateMissile;
    w->side_flags = kSidesWeapon;
    weapon_SetTarget(w, target && !target->is_free ? target : nullptr);
    // The free fall of the launch phase: (0, -1/128, 0) a frame, turned.
    Vec3 drop = turned(w->yaw, w->pitch, 0, 0, -(kUnit >> 7), 0);
    w->aim_point[0] = drop.x, w->aim_point[1] = drop.y, w->aim_point[2] = drop.z;
    // Over 20 frames the fall adds (1 + 2 + ... + 20) / 128 units, 210/128 or about 26 feet, to
    // the movement the missile has from its launcher. Only then does the motor phase begin.
    w->lifetime = kLaunchFrames;
    w->weapon_flags = WFLAG_LAUNCH | WFLAG_DANGEROUS;
    w->think = missile_Think;
    w->hit_routine = Weapon_MissileBurst;
    Object_DirectionFromAttitude(w);
    Dcb_QueueAdd(w);
    weapon_ShowInMissileView(launcher, w);
    return w;
}

// ---- Bullets -----------------------------------------------------------------------

void bullet_Think(DCB* o) {
    DcbEffect* w = weapon_Of(o);
    if (!w) return;
    // The lifetime counts half-frame steps, not frames: 380 steps are about 190 frames, and at 2
    // units a step the round covers about 760 units. The impact test runs once for both steps.
    for (int n = 0; n < 2; n++) {
        if (--w->lifetime <= 0) {
            weapon_End(w);
            return;
        }
        for (int i = 0; i < 3; i++) w->position[i] = fx_Add(w->position[i], fx_Mul(w->direction[i], w->speed));
    }
    // The step covers the whole frame, both moves together, hence twice the speed.
    for (int i = 0; i < 3; i++) w->step[i] = fx_Mul(w->direction[i], 2 * w->speed);
    Weapon_ImpactTest(w);
}

// The player's round: a splash where it meets the water.
void player_BulletHit(DCB* o, DamageRecord*) {
    // Weapon_ImpactTest calls this with a null damage record at the ground, so the record must not
    // be read. The ground test comes first because being over water alone makes no splash.
    if (Weapon_AtGround(o) && !Terrain_IsLand(o->position)) Effect_Splash(o->position);
    if (DcbEffect* w = weapon_Of(o)) weapon_End(w);
}

DcbEffect* bullet_Make(DCB* shooter, int32_t yaw, int32_t pitch) {
    if (!shooter) return nullptr;
    // The shooter's pool set decides the side: the player's round flies in the client's effects
    // pool, and rounds of AI aircraft and guns fly in the server's weapons pool. Each then tests
    // against the targets of its own set.
    bool client = shooter->pool && shooter->pool->set == &Client.pools;
    DcbPool* pool = client ? &Client.pools.pools[CLIENT_POOL_EFFECTS] : &Server.pools.pools[SERVER_POOL_WEAPONS];
    DcbEffect* w = weapon_Take(pool, client, WEAPON_GUN, shooter);
    if (!w) return nullptr;
    // 0x4000 is 4 feet to the side and 0x18000 is 24 feet ahead. Turning with the given yaw and
    // pitch, not the shooter's, puts the muzzle in line when a gun aims apart from its body.
    offset_Position(w, shooter, turned(yaw, pitch, shooter->roll, 0x4000, -0x1773, 0x18000));
    launcher_Velocity(shooter, w->velocity);
    w->yaw = yaw;
    w->pitch = pitch;
    w->roll = 0;
    w->speed = kBulletSpeed;
    w->lifetime = kBulletLife;
    w->weapon_flags = WFLAG_DANGEROUS;
    w->think = bullet_Think;
    w->hit_routine = Weapon_BulletHit;
    // The clients draw the server's rounds from their launch events.
    if (!client) w->origin_flags |= kOriginNotSent;
    Object_DirectionFromAttitude(w);
    Dcb_QueueAdd(w);
    return w;
}

// ---- Bombs -------------------------------------------------------------------------

void bomb_Think(DCB* o) {
    DcbEffect* w = weapon_Of(o);
    if (!w) return;
    // Guidance 0 falls freely, and any other value steers to aim_point. A bomb has no lifetime and
    // tests no objects on its way down; reaching the ground is what sets it off.
    if (w->guidance)
        Weapon_GuidedBombStep(w);
    else
        Weapon_BombFallStep(w);
    if (Weapon_AtGround(w)) Weapon_BombImpact(w);
}

DcbEffect* bomb_Make(DCB* aircraft, uint32_t type) {
    if (!aircraft) return nullptr;
    DcbEffect* w = weapon_Take(&Server.pools.pools[SERVER_POOL_WEAPONS], false, type, aircraft);
    if (!w) return nullptr;
    offset_Position(w, aircraft, turned(aircraft->yaw, aircraft->pitch, aircraft->roll, 0, -0x6000, -0x1000));
    launcher_Velocity(aircraft, w->velocity);
    w->yaw = aircraft->yaw;
    w->pitch = aircraft->pitch;
    w->speed = aircraft->speed;
    w->state_flags = kStateBomb;
    w->side_flags = kSidesWeapon;
    w->think = bomb_Think;
    Object_DirectionFromAttitude(w);
    Dcb_QueueAdd(w);
    weapon_ShowInMissileView(aircraft, w);
    return w;
}

// A point a client names is held inside the world's heights; x and z wrap
// with the world, so every value names a point of it.
void aim_Clamp(const int32_t in[3], int32_t out[3]) {
    out[0] = in[0];
    out[1] = std::clamp(in[1], 0, kCeiling);
    out[2] = in[2];
}

// ---- Flak, decoys, smoke --------------------------------------------------------------

void flak_Think(DCB* o) {
    DcbEffect* w = weapon_Of(o);
    if (!w) return;
    if (--w->lifetime <= 0) {
        weapon_End(w);
        return;
    }
    // The flak starts with 4..7 frames, so the countdown surely passes 3. The burst comes 1 to 4
    // frames after creation, and the impact test runs at counts 3, 2 and 1 until something is hit.
    if (w->lifetime == 3) {
        w->weapon_flags |= WFLAG_DANGEROUS;
        Server_QueueEventC(EV_FLAK_BURST, 0, 2, EVENT_IN_RANGE, kFlakEventRange, nullptr, w->position);
    }
    if (w->weapon_flags & WFLAG_DANGEROUS) Weapon_ImpactTest(w);
}

void decoy_Think(DCB* o) {
    DcbEffect* w = weapon_Of(o);
    if (w && --w->lifetime <= 0) weapon_End(w);
}

void flare_Draw(DCB* o) {
    Object_Draw(o);
    Glare_AddFlash(o, kFlarePlaceGlare);
}

// Takes its pool, place and silence from WeaponRelease, so release_At must come directly before
// it.
DCB* decoy_Release(uint32_t kind) {
    bool flare = kind == WEAPON_KIND_FLARE;
    // The gun type only supplies a valid row for weapon_Take; type, damage, model and hit list are
    // replaced below. There is no owner, so nobody is credited with it.
    DcbEffect* d = weapon_Take(WeaponRelease.decoy_pool, true, WEAPON_GUN, nullptr);
    if (!d) return nullptr;
    // weapon_type 1 marks a flare, 2 chaff: the list it is on.
    d->weapon_type = flare ? 1 : 2;
    d->damage = 0;
    for (int i = 0; i < 3; i++) d->position[i] = WeaponRelease.decoy_position[i];
    const LevelShape& shape = Level.named_shapes[flare ? LSHAPE_FLARE : LSHAPE_CHAFF];
    d->shape = shape.model;
    d->type = (uint16_t)shape.slot;
    d->draw = flare ? flare_Draw : Object_Draw;
    d->lifetime = kDecoyLife;
    d->think = decoy_Think;
    d->hit_list = nullptr;
    WeaponDecoyList* list = flare ? &WeaponFlares : &WeaponChaff;
    d->decoy_prev = nullptr;
    // New decoys go in at the head. The old head gets its back link before the list head moves,
    // and the generation stored below ties this decoy to the list as it is now.
    d->decoy_next = list->head;
    if (DcbEffect* head = weapon_Of(list->head)) head->decoy_prev = d;
    list->head = d;
    list->count++;
    d->weapon_flags = WFLAG_LISTED;
    d->decoy_generation = g_decoy_generation;
    Dcb_QueueAdd(d);
    if (!WeaponRelease.decoy_silent) {
        Object_SetSoundPosition(d->position);
        SoundRequest.key3 = flare ? 9 : 10;
        sndtrig_Play(&SoundRequest, &MainSoundBank);
    }
    return d;
}

// Where an aircraft lets its decoys go: behind and above its centre.
void release_At(DCB* aircraft, DcbPool* pool, uint32_t silent) {
    // 6 feet up and 16 feet back in the aircraft's own axes, so the decoy leaves the tail whatever
    // the attitude.
    Vec3 v = turned(aircraft->yaw, aircraft->pitch, aircraft->roll, 0, 0x6000, -kUnit);
    WeaponRelease.decoy_pool = pool;
    WeaponRelease.decoy_silent = silent;
    WeaponRelease.decoy_position[0] = fx_Add(aircraft->position[0], v.x);
    WeaponRelease.decoy_position[1] = fx_Add(aircraft->position[1], v.y);
    WeaponRelease.decoy_position[2] = fx_Add(aircraft->position[2], v.z);
}

void effect_Smoke(DCB* o) { Weapon_MissileSmoke(o); }

void play_Own(uint16_t key3, uint32_t volume, int32_t voice) {
    SoundEvent e{};
    e.volume = volume;
    e.voice = voice;
    e.key3 = key3;
    sndtrig_Play(&e, &MainSoundBank);
}

}  // namespace

// ---- Server side --------------------------------------------------------------------

int16_t* Weapon_StoreCount(DCB* aircraft, uint32_t kind) {
    // Null when the slot byte names no server slot, so callers must test the pointer before they
    // count with it.
    if (!aircraft || kind >= WEAPON_KINDS || aircraft->slot_byte >= kStoreSlots) return nullptr;
    return &g_stores[aircraft->slot_byte][kind];
}

void Weapon_SetType(uint32_t type) {
    if (type < WEAPON_TYPES) WeaponRelease.type = type;
}

DCB* Weapon_CreateMissile(DCB* launcher) {
    if (!launcher) return nullptr;
    // Only lock state 2 hands the target over. In any other state the missile leaves without one,
    // and it depends on the type's seeker whether it can find one by itself.
    return missile_Make(launcher, WeaponRelease.type, WeaponRelease.lock_state == 2 ? launcher->target : nullptr);
}

DCB* Weapon_AiLaunchMissile(DCB* aircraft) {
    DcbAi* ai = Dcb_AsAi(aircraft);
    if (!ai) return nullptr;
    if (ai->armed_weapon != AI_WEAPON_SHORT && ai->armed_weapon != AI_WEAPON_LONG) return nullptr;
    // The lock state is shared with the player's releases, so it has to be set here; a value left
    // by another release could send the missile off without its target.
    WeaponRelease.lock_state = 2;
    Weapon_SetType(WEAPON_AI_GUN + ai->armed_weapon);
    DcbEffect* w = weapon_Of(Weapon_CreateMissile(aircraft));
    if (!w) return nullptr;
    w->hit_list = &Server.pools.targets;
    w->end_notify = ai_ShotOver;
    // Marks a missile in flight; ai_ShotOver puts it back to 0. It is set only after the launch
    // has worked, so a full pool does not leave the aircraft waiting for a missile that does not
    // exist.
    ai->shot_counter = 1;
    return w;
}

DCB* Weapon_LaunchSam(DCB* launcher) {
    if (!launcher) return nullptr;
    DcbEffect* w = weapon_Take(&Server.pools.pools[SERVER_POOL_WEAPONS], false, WEAPON_SAM, launcher);
    if (!w) return nullptr;
    for (int i = 0; i < 3; i++) w->position[i] = launcher->position[i];
    w->yaw = launcher->yaw;
    // 0x5A0000 of a 25-bit turn is about 63 degrees. The missile climbs at this angle until its
    // seeker starts at top speed.
    w->pitch = kSamPitch;
    w->speed = 0;
    w->state_flags = kStateMissile;
    w->side_flags = kSidesWeapon;
    w->lifetime = (int32_t)WeaponTypes[WEAPON_SAM].lifetime;
    // Powered from the start with no falling phase, and not yet dangerous: at the launcher's own
    // position an impact test could end it at once.
    w->weapon_flags = WFLAG_POWERED;
    weapon_SetTarget(w, launcher->target && !launcher->target->is_free ? launcher->target : nullptr);
    w->think = missile_Think;
    w->hit_routine = Weapon_MissileBurst;
    Object_DirectionFromAttitude(w);
    Dcb_QueueAdd(w);
    if (DcbAi* ai = Dcb_AsAi(launcher)) ai->last_launch = Server.frame;
    return w;
}

DCB* Weapon_CreateBullet(DCB* shooter) { return shooter ? bullet_Make(shooter, shooter->yaw, shooter->pitch) : nullptr; }

DCB* Weapon_AiGun(DCB* aircraft) {
    DCB* w = Weapon_CreateBullet(aircraft);
    if (w) Server_QueueLaunch(w, nullptr, 0);
    return w;
}

DCB* Weapon_AaaSalvo(DCB* gun, int32_t heading, int32_t elevation) {
    DcbEffect* w = gun ? bullet_Make(gun, heading, elevation) : nullptr;
    if (!w) return nullptr;
    // Skipping static objects keeps the shells from ending on whatever stands around the gun.
    w->weapon_flags |= WFLAG_NO_STATICS;
    w->state_flags = kStateShell;
    Server_QueueLaunch(w, nullptr, 1);
    return w;
}

DCB* Weapon_FlakBurst(DCB* battery, const int32_t point[3]) {
    if (!point) return nullptr;
    DcbEffect* w = weapon_Take(&Server.pools.pools[SERVER_POOL_WEAPONS], false, WEAPON_FLAK, battery);
    if (!w) return nullptr;
    for (int i = 0; i < 3; i++) w->position[i] = point[i];
    w->draw = nullptr;  // the clients show the burst from its event
    w->origin_flags |= kOriginNotSent;
    // The smallest value must stay above 3, because flak_Think sets the burst off when the
    // countdown reaches exactly 3.
    w->lifetime = 4 + (int32_t)(Util_Random() & 3);
    w->think = flak_Think;
    w->hit_routine = Weapon_BulletHit;
    Dcb_QueueAdd(w);
    return w;
}

DCB* Weapon_DropBomb(DCB* aircraft) {
    DcbEffect* w = bomb_Make(aircraft, WEAPON_BOMB);
    return w;
}

DCB* Weapon_DropGuidedBomb(DCB* aircraft, const int32_t aim_point[3]) {
    if (!aim_point) return nullptr;
    DcbEffect* w = bomb_Make(aircraft, WEAPON_BOMB);
    if (!w) return nullptr;
    aim_Clamp(aim_point, w->aim_point);
    // The odd value 1 asks Weapon_GuidedBombStep for the added sink; the AI's value 2 steers
    // without it.
    w->guidance = 1;
    return w;
}

DCB* Weapon_AiDropBomb(DCB* aircraft) {
    DCB* target = aircraft ? aircraft->target : nullptr;
    if (!target || target->is_free) return nullptr;
    DcbEffect* w = bomb_Make(aircraft, WEAPON_AI_BOMB);
    if (!w) return nullptr;
    // The target's position is copied at release, so the bomb goes to where the target was and
    // does not follow it.
    aim_Clamp(target->position, w->aim_point);
    w->guidance = 2;
    w->hit_list = &Server.pools.targets;
    return w;
}

DCB* Weapon_ReleaseFlare() { return decoy_Release(WEAPON_KIND_FLARE); }
DCB* Weapon_ReleaseChaff() { return decoy_Release(WEAPON_KIND_CHAFF); }

DCB* Weapon_AiReleaseFlare(DCB* aircraft) {
    if (!aircraft) return nullptr;
    release_At(aircraft, &Server.pools.pools[SERVER_POOL_WEAPONS], 1);
    return Weapon_ReleaseFlare();
}

DCB* Weapon_AiReleaseChaff(DCB* aircraft) {
    if (!aircraft) return nullptr;
    release_At(aircraft, &Server.pools.pools[SERVER_POOL_WEAPONS], 1);
    return Weapon_ReleaseChaff();
}

bool Weapon_AtGround(DCB* weapon) { return Object_AtGround(weapon); }

void Weapon_BombFallStep(DcbEffect* bomb) {
    if (!bomb) return;
    // The fall is added to the velocity before the move, and the horizontal part stays as the
    // aircraft gave it. After 40 frames the bomb sinks 40 * 0x52, about 0.8 feet a frame faster
    // than at release.
    bomb->velocity[1] = fx_Sub(bomb->velocity[1], kFall);
    for (int i = 0; i < 3; i++) {
        bomb->step[i] = bomb->velocity[i];
        bomb->position[i] = fx_Add(bomb->position[i], bomb->velocity[i]);
    }
}

void Weapon_GuidedBombStep(DcbEffect* bomb) {
    if (!bomb) return;
    Offset d = offset_To(bomb->position, bomb->aim_point);
    int32_t dh, de;
    angles_To(bomb, bomb->aim_point, &dh, &de);
    bomb->yaw = (int32_t)((uint32_t)fx_Add(bomb->yaw, clamp_Abs(dh, kBombTurn)) & kAngleMask);
    uint32_t ax = fx_Abs(d.dx), az = fx_Abs(d.dz);
    // offset_To gives halved differences, so this is half the estimated distance. Doubling it in
    // 64 bits keeps a far aim point from wrapping round to a small number.
    uint64_t half = std::max(ax, az) + std::min(ax, az) / 2;  // half the horizontal distance
    // Farther out than 190 units only the heading is corrected and the pitch stays as released;
    // inside that range the nose also turns to the aim point.
    if (2 * half < (uint64_t)kBombPitchRange)
        bomb->pitch = (int32_t)((uint32_t)fx_Add(bomb->pitch, clamp_Abs(de, kBombTurn)) & kAngleMask);
    // A bomb dropped faster than the top speed is held to it from the first step.
    bomb->speed = std::min(kBombTopSpeed, bomb->speed + kFall);
    Object_DirectionFromAttitude(bomb);
    Object_Advance(bomb);
    // The sink is a separate downward speed on top of the flight along the nose. It grows by 0x52
    // a frame and reaches its limit after 422 frames.
    if (bomb->guidance & 1) {
        bomb->sink = std::min(kBombTopSink, bomb->sink + kFall);
        bomb->position[1] = fx_Sub(bomb->position[1], bomb->sink);
    }
}

void Weapon_MissileBurst(DCB* missile, DamageRecord*) {
    DcbEffect* w = weapon_Of(missile);
    if (!w || (w->delete_queued & 1)) return;
    if (GameMode.server)
        Server_QueueEventC(EV_MISSILE_BURST, 0, 2, EVENT_IN_RANGE, kBurstRange, nullptr, w->position);
    weapon_End(w);
}

void Weapon_BulletHit(DCB* bullet, DamageRecord*) {
    if (DcbEffect* w = weapon_Of(bullet)) weapon_End(w);
}

// Falls in a straight line from full at the centre to a quarter at the edge, and is 0 from the
// radius on. Halfway out it is 0x4000 + 0x6000 = 0xA000, five eighths, so a bomb of 24576 does
// 15360 there.
int32_t Weapon_BombFalloff(int32_t distance) {
    if (distance < 0 || distance >= WEAPON_BOMB_RADIUS) return 0;
    return 0x4000 + (int32_t)(((int64_t)0xC000 * (WEAPON_BOMB_RADIUS - distance)) / WEAPON_BOMB_RADIUS);
}

void Weapon_BombImpact(DCB* bomb) {
    DcbEffect* w = weapon_Of(bomb);
    if (!w || (w->delete_queued & 1)) return;
    DCB* owner = weapon_Owner(w);
    bool count = owner_IsPlayer(owner);
    auto blast = [&](DCB* o) {
        if (o == w || o->is_free || o->hit_points <= 0 || !o->hit_routine) return;
        int32_t falloff = Weapon_BombFalloff(exact_Distance(o->position, w->position));
        if (falloff == 0) return;
        damage_Fill(w, owner, falloff);
        // Counted per object, so one bomb can add several hits.
        if (count) MissionStats.counters[STAT_BOMB_HITS]++;
        o->hit_routine(o, &Damage);
    };
    uint32_t n = 0;
    DCB* next = nullptr;
    for (DCB* o = Server.pools.targets; o && n < kListBound; o = next, n++) {
        // The next link is read before the blast, because a hit routine may take the object out of
        // this list. The owner is not left out, so an aircraft too close to its own bomb is
        // damaged as well.
        next = o->target_next;
        blast(o);
    }
    // In multiplayer a player's bomb spares static objects that share one of the side bits 0xC
    // with him. Objects on the target list get no such exemption.
    bool spare_own = !GameMode.single_player && owner && is_ServerPlayer(owner);
    n = 0;
    // Only static objects of the cell the bomb fell in are looked at; one across the cell's border
    // is not damaged even when it is within the radius.
    for (DCB* o = Object_StaticHead(Object_CellOf(w->position)); o && n < kListBound; o = next, n++) {
        next = o->sector_next;
        if (spare_own && (o->side_flags & owner->side_flags & 0xC)) continue;
        blast(o);
    }
    if (GameMode.server) Server_QueueEventC(EV_BOMB_IMPACT, 0, 4, EVENT_IN_RANGE, kBombEventRange, nullptr, w->position);
    weapon_End(w);
}

bool Weapon_ImpactTest(DCB* weapon) {
    DcbEffect* w = weapon_Of(weapon);
    if (!w || (w->delete_queued & 1)) return false;
    // The ground comes first, so a weapon that has reached it does not go on to strike an object
    // nearby. The hit routine gets a null damage record here and must not follow it. True tells
    // the caller that the weapon has met something.
    if (Weapon_AtGround(w)) {
        if (w->hit_routine)
            w->hit_routine(w, nullptr);
        else
            weapon_End(w);
        return true;
    }
    weapon_Warn(w);
    DCB* owner = w->owner;
    // A missile goes off within twice the object's radius, while a round or shell must come within
    // the radius itself.
    int32_t scale = (w->state_flags & kStateMissile) ? 2 : 1;
    uint32_t n = 0;
    for (DCB* o = w->hit_list ? *w->hit_list : nullptr; o && n < kListBound; o = o->target_next, n++) {
        if (o == w || o == owner || o->is_free || o->hit_points <= 0) continue;
        if (point_Within(o->position, w->position, Object_GetRadius(o) * scale)) {
            // The walk stops at the first object in reach, not the nearest, and it does not touch
            // the list after the hit, so the next link need not be saved beforehand.
            weapon_Hit(w, o);
            return true;
        }
    }
    if (w->weapon_flags & WFLAG_NO_STATICS) return false;
    n = 0;
    for (DCB* o = Object_StaticHead(Object_CellOf(w->position)); o && n < kListBound; o = o->sector_next, n++) {
        if (o == owner || o->is_free || o->hit_points <= 0) continue;
        if (point_Within(o->position, w->position, Object_GetRadius(o) * scale)) {
            weapon_Hit(w, o);
            return true;
        }
    }
    return false;
}

void Weapon_Release(DCB* aircraft, uint32_t kind, DCB* target, DcbPoolSet* set) {
    if (!aircraft) return;
    DcbEffect* w = nullptr;
    if (kind == WEAPON_SHORT_RANGE || kind == WEAPON_LONG_RANGE) {
        Weapon_SetType(kind);
        WeaponRelease.lock_state = target ? 2 : 0;
        w = missile_Make(aircraft, kind, target);
    } else if (kind == WEAPON_BOMB) {
        w = bomb_Make(aircraft, WEAPON_BOMB);
    } else if (kind == WEAPON_KIND_FLARE || kind == WEAPON_KIND_CHAFF) {
        // Released silently on the server; player_Decoy has the player's client make its own decoy
        // with the sound.
        release_At(aircraft, &Server.pools.pools[SERVER_POOL_WEAPONS], 1);
        decoy_Release(kind);
        return;
    }
    if (w && set) w->hit_list = &set->targets;
    if (w) w->origin_flags |= 1;
}

void Weapon_ReleaseBomb(DCB* aircraft, uint32_t, const int32_t point[3], uint32_t target_mode, DcbPoolSet* set) {
    if (!aircraft) return;
    // Without a target mode or a point the bomb falls freely. The unnamed second argument is
    // ignored: both routines make the WEAPON_BOMB type.
    DcbEffect* w = weapon_Of(target_mode && point ? Weapon_DropGuidedBomb(aircraft, point) : Weapon_DropBomb(aircraft));
    if (!w) return;
    if (set) w->hit_list = &set->targets;
    w->origin_flags |= 1;
}

void Weapon_Explosion(const int32_t position[3], uint32_t kind, DcbPool* pool) {
    // The server's explosions are seen through their events; the clients
    // make the pieces.
    if (!position || !pool || pool->set != &Client.pools) return;
    if (kind == 0)
        Effect_Burst(position);
    else
        Effect_Explosion(position);
}

void Weapon_FlightStep(DCB* missile) {
    if (!missile) return;
    Object_DirectionFromAttitude(missile);
    Object_Advance(missile);
}

void Weapon_MissileSmoke(DCB* missile) {
    // A puff on every second count halves the number of effects a missile uses. Its speed is set
    // to 0, so the puff does not fly along.
    if (!missile || (missile->counter & 1)) return;
    if (DCB* puff = Object_SpawnEffect(Level.named_shapes[LSHAPE_SMOKE].slot, missile->position)) puff->speed = 0;
}

void Weapon_ResetCounters() {
    WeaponFlares = WeaponDecoyList{};
    WeaponChaff = WeaponDecoyList{};
    // Decoys still flying carry the old generation, and decoy_Unlink then leaves the new lists
    // alone. 0 is skipped so that the generation does not match a field that was merely cleared.
    if (++g_decoy_generation == 0) g_decoy_generation = 1;
    WeaponRelease = WeaponReleaseState{};
    WeaponBay = WeaponBayState{};
    WeaponBay.flares = WeaponBay.chaff = WEAPON_DECOYS;
    // Only the decoy counts are refilled here; the other kinds keep what was stored in them.
    for (auto& slot : g_stores) slot[WEAPON_KIND_FLARE] = slot[WEAPON_KIND_CHAFF] = (int16_t)WEAPON_DECOYS;
}

// Needs Level.named_shapes to be filled already. The models are copied, so this must run again
// when a level brings other shapes.
void Weapon_Init() {
    g_models[0] = Level.named_shapes[LSHAPE_BULLET];
    g_models[1] = Level.named_shapes[LSHAPE_SIDEWINDER];
    g_models[2] = Level.named_shapes[LSHAPE_AMRAAM];
    g_models[3] = Level.named_shapes[LSHAPE_BOMB];
    Weapon_ResetCounters();
}

// ---- The player's weapons ---------------------------------------------------------------

void Weapon_Select(DCB* aircraft, uint32_t weapon) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    // Four choices in a ring: the one before 0 is (0 - 1) & 3 = 3, and a request for 4 comes round
    // to 0.
    a->weapon = (uint8_t)(weapon == WEAPON_PREVIOUS ? (a->weapon - 1u) & 3 : weapon & 3);
    a->fire_override = a->weapon == 0 ? WeaponTypes[WEAPON_GUN].player_fire : nullptr;
}

void Weapon_SelectC(DCB* aircraft, uint32_t weapon) { Weapon_Select(aircraft, weapon); }

// Does not fire. It starts the bay doors, and Weapon_BayStep releases the weapon once they are
// open. A request with the bays fully open closes them, and one while they are partly open is
// ignored without a sound.
void Weapon_ReleaseRequest(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->weapon == 0 || a->weapon > 3 || a->stores[a->weapon - 1] == 0) return;
    // The lock is taken at the moment of the request and used when the doors have opened, so a cue
    // that changes in between does not count.
    WeaponRelease.lock_state = a->bomb_cue;
    if (a->bays == 0 && a->bay_motion <= 0) {
        a->bay_motion = 1;
    } else if (a->bays >= FLIGHT_BAYS_OPEN) {
        a->bay_motion = -1;
    } else {
        return;
    }
    play_Own(5, 100, -1);
}

void Weapon_BayStep(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->weapon == 0 || a->weapon > 3 || a->bays < FLIGHT_BAYS_OPEN || a->bay_motion < 0) return;
    if (DcbRoutine fire = WeaponTypes[a->weapon].player_fire) fire(a);
    // The closing motion makes the next call return early, so one request gives one release. The
    // bays close even when the fire routine refused to fire.
    a->bay_motion = -1;
}

void Weapon_PlayerGun(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->gun_rounds == 0) return;
    // A tick of 0 means no shot yet, which is why a shot in frame 0 is stored as 1. The unsigned
    // difference stays right when the frame counter wraps.
    if (WeaponBay.gun_tick && Client.frame - WeaponBay.gun_tick < WEAPON_GUN_INTERVAL) return;
    WeaponBay.gun_tick = Client.frame ? Client.frame : 1;
    a->gun_rounds--;
    if (DCB* b = Weapon_CreateBullet(a)) {
        // Replaces Weapon_BulletHit so that the player's own rounds show a splash on water.
        b->hit_routine = player_BulletHit;
        WeaponCalls.send_launch(b);
    }
    play_Own(Camera.cockpit ? 0x20 : 6, 255, 1);
    MissionStats.counters[STAT_GUN_BURSTS]++;
}

void Weapon_PlayerMissile(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->weapon < 1 || a->weapon > 2) return;
    if (WeaponBay.missile_tick && Client.frame - WeaponBay.missile_tick < WEAPON_MISSILE_INTERVAL) return;
    if (a->stores[a->weapon - 1] == 0) return;
    WeaponBay.missile_tick = Client.frame ? Client.frame : 1;
    a->stores[a->weapon - 1]--;
    // No missile is made here: the request carries the target's id, with 0 for none, because a
    // pointer into the client's records would mean nothing to the server.
    DCB* target = WeaponRelease.lock_state == 2 ? a->target : nullptr;
    WeaponCalls.send_release(target ? target->id : 0, a->weapon);
    MissionStats.counters[a->weapon == 1 ? STAT_STORE1_FIRED : STAT_STORE2_FIRED]++;
}

void Weapon_PlayerBomb(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->stores[2] == 0) return;
    a->stores[2]--;
    DCB* target = WeaponRelease.lock_state == 2 ? a->target : nullptr;
    // Without a lock the point stays at zero, and the mode 0 sent with it makes Weapon_ReleaseBomb
    // ignore the point and drop a free-falling bomb.
    int32_t point[3] = {0, 0, 0};
    if (target)
        for (int i = 0; i < 3; i++) point[i] = target->position[i];
    WeaponCalls.send_bomb(point, WEAPON_BOMB, target ? 1 : 0);
    MissionStats.counters[STAT_BOMBS_DROPPED]++;
    Trace_Event(Client.frame, "bomb", target ? 1 : 0, a->position[0] >> 16, a->position[2] >> 16);
}

namespace {
void player_Decoy(DCB* aircraft, uint32_t kind) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || OwnAircraft.damage[DAMAGE_DISPENSER]) return;
    // A reference, so the check and the decrement below work on the count of the kind asked for.
    uint32_t& left = kind == WEAPON_KIND_FLARE ? WeaponBay.flares : WeaponBay.chaff;
    if (left == 0) return;
    left--;
    // The client releases its own decoy at once, so the player sees and hears it without waiting
    // for the server, which is then told by the request below.
    release_At(a, &Client.pools.pools[CLIENT_POOL_EFFECTS], 0);
    decoy_Release(kind);
    WeaponCalls.send_release(0, kind);
}
}  // namespace

void Weapon_PlayerFlare(DCB* aircraft) { player_Decoy(aircraft, WEAPON_KIND_FLARE); }
void Weapon_PlayerChaff(DCB* aircraft) { player_Decoy(aircraft, WEAPON_KIND_CHAFF); }
