// The player's aircraft as an object of the world: damage to its systems
// and their repair on the ground, the reload of fuel, gun and stores, the
// radar contacts and what the radar detects, the release cue and missile
// lock, waypoints reached, the automatic countermeasures, the orders the
// player gives the wingman, and the end-of-game stop of the other objects.
#include <algorithm>

#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/sound/sndtrig.h"
#include "frontend/pilot.h"
#include "render/hud.h"
#include "render/terrain.h"
#include "sim/ai.h"
#include "sim/bytecode.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/server.h"
#include "sim/weapons.h"

// Applies the world's effects to the player's aircraft and works out what its radar and weapon
// cues show. Player_UpdateRadar advances the aircraft's counter, and the bomb cue and the
// automatic countermeasures time themselves by that same counter, so they rely on it being called.
// Distance, terrain sight and the view box are shared tests: the radar marks objects as identified
// with them, and a missile lock then demands an identified target. Damage flags, reload flags and
// the lock marker sit in OwnAircraft and PlayerSystems between calls, while sounds, messages and
// releases leave through the PlayerCalls table.
PlayerSystemsState PlayerSystems;
RadarContactList RadarContacts;

namespace {

int32_t damage_PlaySound(const SoundEvent* event) { return sndtrig_Play(event, &MainSoundBank); }

}  // namespace

// The entries are matched to the members by position, so their order must follow the struct.
const PlayerSystemCalls PlayerSystemCallsDefault = {
    damage_PlaySound,        Client_SendStatus,  Client_SendTrigger, Client_SendWingmanOrder,
    Weapon_PlayerFlare,      Weapon_PlayerChaff, Ai_WingmanTakeOff,
};
// A changeable copy of the defaults. The code below calls through it, so replacing an entry
// redirects those calls, and assigning the default table restores them.
PlayerSystemCalls PlayerCalls = PlayerSystemCallsDefault;

namespace {

// One world unit with 16 fraction bits. A signed 32-bit distance ends just below 32768 units; the
// radar range of 15200 units is 996147200 and fits.
constexpr int32_t kUnit = 0x10000;
constexpr int32_t kRadarRange = 15200 * kUnit;
constexpr int32_t kCloseDetection = 1140 * kUnit;
constexpr int32_t kEnemySearch = 11400 * kUnit;
// Halving both coordinates halves the distance, so 76 here means 152 units in the world.
constexpr int32_t kWaypointReach = 76 * kUnit;  // on halved coordinates
constexpr uint32_t kMissileNear = 760u * kUnit;
constexpr int32_t kViewBoxNear = 0x1000;
constexpr int32_t kLineStep = 64;  // whole units between line-of-sight samples
constexpr int32_t kFullFuel = 20000 * kUnit;
constexpr uint16_t kFullRounds = 480;
constexpr uint32_t kRadarPeriod = 64;
constexpr uint32_t kBombPeriod = 8;
constexpr int32_t kBombCueRange = 3800 * kUnit;
constexpr int32_t kLockSlew = 0xA000;  // the lock marker's turn per tick (sine of it per unit of depth)
// Bounds the objects visited in one list walk, so a chain that loops back on itself still ends.
constexpr uint32_t kChainBound = 4096;

constexpr uint8_t kStateAirborne = 1;
constexpr uint8_t kStateMissile = 8;
constexpr uint8_t kSidePlayer = 2;
constexpr uint8_t kSideEnemy = 4;
constexpr uint8_t kSideFriendly = 8;

constexpr uint8_t kWeaponGun = 0, kWeaponLong = 2, kWeaponBombs = 3;

// What the lock logic reads of the two missile kinds' weapon types: the
// lock range in whole units and the state flags of lockable targets.
struct MissileLock {
    int32_t range;
    uint8_t mask;
};
// Indexed by weapon number less one: weapon 1 locks out to 2280 units, weapon 2 out to 9120. Mask
// 1 is the airborne flag, so an object without it cannot be locked.
constexpr MissileLock kMissileLocks[2] = {{2280, 1}, {9120, 1}};

// The store counts of the three stores in the mission statistics, and the
// campaign stocks they come from.
constexpr uint32_t kStoreUsedStat[3] = {STAT_STORE1_FIRED, STAT_STORE2_FIRED, STAT_BOMBS_DROPPED};

// Sounds: the damage warning and the wingman's replies.
constexpr uint16_t kWarningKeys[3] = {6, 0xB, 0x14};
constexpr uint16_t kReplyGroup = 8, kReplySub = 0xB;

int32_t damage_Distance(const int32_t a[3], const int32_t b[3]) {
    Vec3 d = {fx_Sub(a[0], b[0]), fx_Sub(a[1], b[1]), fx_Sub(a[2], b[2])};
    return Math_FastLength(&d);
}

void damage_Play(uint16_t key1, uint16_t key2, uint16_t key3, uint32_t flags) {
    SoundEvent e{};
    e.volume = 255;
    e.pan = 0;  // centre
    e.voice = -1;
    e.flags = flags;
    e.key1 = key1;
    e.key2 = key2;
    e.key3 = key3;
    PlayerCalls.play(&e);
}

// True when the terrain hides the point from the object: samples every 64
// units from the object toward the point, the point itself not sampled;
// two objects nearer than 64 units always see each other.
bool damage_SegmentBlocked(const DCB* object, const int32_t point[3]) {
    // Kept in 64 bits because each offset is multiplied by a distance below, and two 32-bit values
    // can need up to 63 bits.
    int64_t d[3];
    for (int i = 0; i < 3; i++) d[i] = fx_Sub(point[i], object->position[i]);
    int32_t distance = damage_Distance(point, object->position);
    // At 200 units this gives 3 steps, sampled at 64, 128 and 192. At exactly 128 it gives 2, but
    // the second would fall on the point itself and the loop breaks before it.
    int64_t steps = (distance >> 16) / kLineStep;
    for (int64_t k = 1; k <= steps; k++) {
        int64_t along = k * kLineStep * kUnit;
        if (along >= distance) break;
        int32_t sample[3];
        for (int i = 0; i < 3; i++) sample[i] = fx_Add(object->position[i], fx_Wrap(d[i] * along / distance));
        // The corner maximum is asked first, and the height at the sample itself is looked up only
        // when that maximum reaches the sample. Ground exactly level with the sample counts as
        // hiding it.
        if (Terrain_GetMaxCornerHeight(sample) >= sample[1] && Terrain_GetHeight(sample) >= sample[1]) return true;
    }
    return false;
}

bool damage_Blocked(const DCB* object, const DCB* target) { return damage_SegmentBlocked(object, target->position); }

// The target's position in the aircraft's frame: the offset turned by the
// negated attitude (yaw, then pitch, then roll undone).
Vec3 damage_ToAircraftFrame(const DCB* aircraft, const DCB* target) {
    Vec3 v = {fx_Sub(target->position[0], aircraft->position[0]), fx_Sub(target->position[1], aircraft->position[1]),
              fx_Sub(target->position[2], aircraft->position[2])};
    SinCosSet s;
    // The angles become the current rotation through Math_SetRotation, which the three turns then
    // use, so it has to come first. The turns work in place and must keep this order to undo the
    // attitude.
    Math_SinCos3(fx_Neg(aircraft->yaw), fx_Neg(aircraft->pitch), fx_Neg(aircraft->roll), &s);
    Math_SetRotation(&s);
    Math_RotateY(&v, &v);
    Math_RotateX(&v, &v);
    Math_RotateZ(&v, &v);
    return v;
}

// The nearest object of the object's target list whose target is it, the
// two given objects left out (they are the asking sides).
DCB* damage_NearestAttacker(DCB* object, const DCB* skip1, const DCB* skip2) {
    // The list walked belongs to the set of the object's own pool; an object without a pool or a
    // set has no attackers to find.
    DcbPoolSet* set = object && object->pool ? object->pool->set : nullptr;
    if (!set) return nullptr;
    DCB* best = nullptr;
    int32_t best_d = INT32_MAX;
    uint32_t n = 0;
    for (DCB* o = set->targets; o && n < kChainBound; o = o->target_next, n++) {
        if (o == object || o == skip1 || o == skip2 || o->target != object) continue;
        int32_t d = damage_Distance(o->position, object->position);
        // The strict comparison keeps the first of two attackers at equal distance.
        if (d < best_d) best = o, best_d = d;
    }
    return best;
}

DcbAi* damage_AiRecord(DCB* object) {
    return Dcb_AsAi(object);
}

void damage_RemoveContact(uint32_t index) {
    uint32_t n = std::min(RadarContacts.count, RADAR_CONTACTS);
    if (index >= n) return;
    // Later contacts move down one place, so their order holds and the list has no gaps. A caller
    // looping by index must look at the same index again.
    for (uint32_t i = index + 1; i < n; i++) RadarContacts.contacts[i - 1] = RadarContacts.contacts[i];
    RadarContacts.contacts[n - 1] = nullptr;
    RadarContacts.count = n - 1;
}

// ---- Wingman orders ---------------------------------------------------------------------

bool wingman_Airborne(const DCB* wingman) { return (wingman->state_flags & kStateAirborne) != 0; }

void wingman_Pending(DcbAi* w, uint32_t program, bool free_target) {
    // Only the pending program is set; ai_program stays as it is, unlike in order_FormUp and
    // order_ResumeRoute, which replace it at once.
    w->ai_pending = Bc_ProgramStart(program);
    if (free_target) w->ai_free_target = 1;
}

bool order_FormUp(DCB*, DcbAi* w) {
    w->ai_program = Bc_ProgramStart(BC_FORMATION);
    w->ai_state = 4;  // following its leader
    return true;
}

bool order_Break(DCB*, DcbAi* w) {
    Ai_BeginEvasion(w);
    return true;
}

bool order_Hunt(DCB*, DcbAi* w) {
    if (!wingman_Airborne(w)) return false;
    wingman_Pending(w, BC_HUNT, true);
    return true;
}

bool order_AttackMyTarget(DCB* leader, DcbAi* w) {
    DCB* target = leader->target;
    // Refusing returns false, which also suppresses the reply. The last test keeps the wingman
    // from being sent against itself when the leader has it as target.
    if (!wingman_Airborne(w) || !target || target == w) return false;
    w->target = target;
    wingman_Pending(w, BC_ATTACK, true);
    return true;
}

bool order_JinkRight(DCB*, DcbAi* w) {
    wingman_Pending(w, BC_JINK_RIGHT_ATTACK, true);
    return true;
}

bool order_JinkLeft(DCB*, DcbAi* w) {
    wingman_Pending(w, BC_JINK_LEFT_ATTACK, true);
    return true;
}

// The reply plays whether or not the target has a wingman to attack.
bool order_AttackTargetsWingman(DCB* leader, DcbAi* w) {
    if (DCB* target = leader->target) {
        // Leader and wingman may both be targeting this same object, so both are left out of the
        // search. When nobody else is, the wingman's target and program stay unchanged.
        if (DCB* other = damage_NearestAttacker(target, leader, w)) {
            w->target = other;
            wingman_Pending(w, BC_ATTACK, true);
        }
    }
    return true;
}

bool order_EscortMyTarget(DCB* leader, DcbAi* w) {
    if (!leader->target) return false;
    Ai_StartEscort(w, leader->target);
    return true;
}

bool order_CoverMe(DCB*, DcbAi* w) {
    if (!wingman_Airborne(w)) return false;
    wingman_Pending(w, BC_ESCORT_HUNT, false);
    return true;
}

bool order_ResumeRoute(DCB*, DcbAi* w) {
    w->ai_program = Bc_ProgramStart(BC_RESUME_ROUTE);
    return true;
}

}  // namespace

// The position in the table is the order number that arrives in the message, so entries cannot be
// reordered freely. The second value is the last key of the reply sound; orders 3 and 6 share one.
const WingmanOrder WingmanOrders[WINGMAN_ORDERS] = {
    {order_FormUp, 0x15},        {order_Break, 0x16},          {order_Hunt, 0x17},
    {order_AttackMyTarget, 0x18}, {order_JinkRight, 0x19},      {order_JinkLeft, 0x1A},
    {order_AttackTargetsWingman, 0x18}, {order_EscortMyTarget, 0x1B}, {order_CoverMe, 0x1C},
    {order_ResumeRoute, 0x1D},
};

void Player_OrderWingman(DCB* aircraft, uint32_t order) {
    // The order comes from a peer's message: only the ten orders run.
    if (order >= WINGMAN_ORDERS) return;
    const DcbPlayer* p = Player_Aircraft(aircraft);
    DcbAi* wingman = p ? damage_AiRecord(p->wingman) : nullptr;
    if (!wingman) return;
    const WingmanOrder& o = WingmanOrders[order];
    // The reply is heard only when the handler accepts the order; for example, order 2 to a
    // wingman on the ground does nothing and stays silent.
    if (o.run(aircraft, wingman)) damage_Play(kReplyGroup, kReplySub, o.reply, SNDTRIG_NOTIFY);
}

void Player_WingmanOrderC(uint32_t order) { PlayerCalls.send_wingman_order(order); }

DCB* Player_FindEnemyC(DCB* object) {
    DcbPoolSet* set = object && object->pool ? object->pool->set : nullptr;
    if (!set) return nullptr;
    DCB* best = nullptr;
    // Starting from the search range instead of the largest integer makes the nearest-so-far test
    // reject everything at 11400 units or beyond.
    int32_t best_d = kEnemySearch;
    uint32_t n = 0;
    for (DCB* o = set->targets; o && n < kChainBound; o = o->target_next, n++) {
        if (o == object || !(o->side_flags & object->target_mask) || !(o->state_flags & kStateAirborne)) continue;
        int32_t d = damage_Distance(o->position, object->position);
        // The terrain test walks many samples, so it runs only for an object that would become the
        // new nearest. A hidden object does not lower the distance, and a visible one farther away
        // can still win.
        if (d < best_d && !damage_Blocked(object, o)) best = o, best_d = d;
    }
    return best;
}

DCB* Player_FindWingmanC(DCB* object) { return damage_NearestAttacker(object, nullptr, nullptr); }

DCB* Player_FindTargetsWingmanC(DCB* object) {
    if (!object || !object->target) return nullptr;
    DCB* w = damage_NearestAttacker(object->target, object, nullptr);
    // Only the nearest attacker is judged: if it is friendly the result is null, even when an
    // enemy attacker is farther off.
    return w && !(w->side_flags & kSideFriendly) ? w : nullptr;
}

void Player_StopObjects() {
    uint32_t n = 0;
    for (DCB* o = Server.pools.active; o && n < kChainBound; o = o->active_next, n++) {
        bool missile = (o->state_flags & kStateMissile) != 0;
        // An object carrying both side flags is not stopped: side flags 4 qualify, 6 do not.
        bool enemy = (o->side_flags & kSideEnemy) && !(o->side_flags & kSidePlayer);
        // The object stays on the active list and merely loses its think function.
        if (missile || enemy) o->think = nullptr;
    }
}

// ---- Damage ---------------------------------------------------------------------------------

bool Player_DamageSystem(DCB* aircraft, uint32_t event) {
    // Event e damages system e, except: 3 takes the airbrake with the
    // rudder, 11 the bomb sight and 12 the dispenser.
    uint32_t first, second = DAMAGE_SYSTEMS;
    switch (event) {
        case 1: case 2: case 4: case 5: case 6: case 7: case 8: case 9: case 10: first = event; break;
        case 3: first = DAMAGE_RUDDER, second = DAMAGE_AIRBRAKE; break;
        case 11: first = DAMAGE_BOMB_SIGHT; break;
        case 12: first = DAMAGE_DISPENSER; break;
        default: return false;
    }
    bool fresh = false;
    // The second system defaults to DAMAGE_SYSTEMS, one past the last flag, which the range test
    // skips for events that damage a single system.
    for (uint32_t flag : {first, second}) {
        if (flag >= DAMAGE_SYSTEMS) continue;
        if (!OwnAircraft.damage[flag]) {
            fresh = true;
            // Gives a drift from -32767 to 32768. It is drawn only when the ailerons first fail,
            // so further hits do not change the roll the pilot is already correcting.
            if (flag == DAMAGE_AILERONS) OwnAircraft.roll_drift = (int32_t)(Util_Random() & 0xFFFF) - 0x7FFF;
        }
        OwnAircraft.damage[flag] = 1;
    }
    // The mode is switched off on each radar hit, fresh or not, which stops the identification
    // scan in Player_UpdateRadar and denies weapon 2 its lock.
    if (first == DAMAGE_RADAR)
        if (DcbPlayer* p = Player_Aircraft(aircraft)) p->radar_mode = 0;
    // Describes this event alone: a repeated hit on a broken system sets it back to 0. Events that
    // damage nothing return earlier and leave it untouched.
    PlayerSystems.new_damage = fresh ? 1 : 0;
    return fresh;
}

void Player_RandomDamage(uint32_t level) {
    // Level 0 gives one try, level 3 six, and other levels three.
    uint32_t tries = level == 0 ? 1 : level == 3 ? 6 : 3;
    bool fresh = false;
    // Each try draws 0 to 31, of which only 1 to 12 name a system, so 20 of the 32 values do
    // nothing.
    for (uint32_t i = 0; i < tries; i++)
        if (Player_DamageSystem(Level.player, Util_Random() & 0x1F)) fresh = true;
    // Written again after the loop because a later try on a broken system may have cleared the
    // flag that an earlier one set.
    PlayerSystems.new_damage = fresh ? 1 : 0;
    if (fresh) damage_Play(kWarningKeys[0], kWarningKeys[1], kWarningKeys[2], 0);
}

// ---- Reload and repair ---------------------------------------------------------------------

void Player_ReloadWeapons(DCB* aircraft) {
    DcbPlayer* p = Player_Aircraft(aircraft);
    if (!p) return;
    p->fuel = kFullFuel;
    p->gun_rounds = kFullRounds;
    // The guard has to rise with the rounds, or the next Player_GuardGunRounds would cut the new
    // load back to the old count.
    PlayerSystems.gun_guard = kFullRounds;
    bool limited = GameMode.single_player && !PlayerSystems.unlimited;
    for (uint32_t s = 0; s < 3; s++) {
        int64_t count = Pilot.loadout[s];
        if (limited) {
            // Signed: a stock spent past its count gives nothing, never a wrap.
            int64_t left = (int64_t)Game.campaign_work.stocks[s] - (int64_t)MissionStats.counters[kStoreUsedStat[s]] +
                           (int64_t)Pilot.loadout[s];
            // With a stock of 2, 4 used and a loadout of 6, left is 2 - 4 + 6 = 4, so 4 are loaded
            // instead of 6.
            count = std::min(count, left);
        }
        // A negative remainder becomes 0 here, and the upper bound keeps the cast to 16 bits from
        // wrapping.
        p->stores[s] = (uint16_t)std::clamp<int64_t>(count, 0, UINT16_MAX);
    }
    // Player_RepairOnGround loads nothing more while this is set, so a parked aircraft is not
    // refilled on every call.
    PlayerSystems.reloaded = 1;
}

void Player_ReloadC() {
    PlayerSystems.reloaded = 0;
    // Must be cleared before the reload, which reads it to decide whether the campaign stocks
    // apply.
    PlayerSystems.unlimited = 0;
    Player_ReloadWeapons(Level.player);
}

void Player_ReloadUnlimitedC() {
    PlayerSystems.unlimited = 1;
    Player_ReloadWeapons(Level.player);
}

void Player_ClearReloaded() { PlayerSystems.reloaded = 0; }

void Player_GuardGunRounds(DCB* aircraft) {
    DcbPlayer* p = Player_Aircraft(aircraft);
    if (!p) return;
    // Between reloads the count can only fall: with the guard at 470, a count of 475 is cut to
    // 470, while 460 is accepted and becomes the new guard.
    if (p->gun_rounds > PlayerSystems.gun_guard) p->gun_rounds = (uint16_t)PlayerSystems.gun_guard;
    PlayerSystems.gun_guard = p->gun_rounds;
}

void Player_RepairOnGround(DCB* aircraft) {
    DcbPlayer* p = Player_Aircraft(aircraft);
    if (!p) return;
    // Holds for raw speeds 0 to 1023. The repair below needs half that, 0 to 511, so a slowing
    // aircraft is reloaded before it is repaired.
    if ((p->speed >> 10) == 0) {
        // Ends an unlimited load before the ground reload, which in single player is then limited
        // by the stocks again.
        PlayerSystems.unlimited = 0;
        if (!PlayerSystems.reloaded) {
            Player_ReloadWeapons(p);
            PlayerCalls.send_status(4);
        }
    }
    if ((p->speed >> 9) == 0) {
        for (uint32_t f = 1; f < DAMAGE_SYSTEMS; f++) OwnAircraft.damage[f] = 0;
        // The flap half of the gear-and-flaps key: up flaps start down.
        if (p->flaps == 0 && p->flap_motion == 0) {
            // Setting the motion here also makes the test above fail on the next call, so trigger
            // and sound go out once.
            p->flap_motion = 1;
            PlayerCalls.send_trigger(0, 0);
            SoundEvent e{};
            e.volume = 0x46;
            e.voice = -1;
            e.key3 = 3;
            PlayerCalls.play(&e);
        }
    }
}

// ---- Radar ------------------------------------------------------------------------------------

bool Player_InViewBox(const DCB* aircraft, const DCB* target, int32_t range) {
    if (!aircraft || !target) return false;
    Vec3 v = damage_ToAircraftFrame(aircraft, target);
    // Rejects targets behind the aircraft or less than 1/16 unit ahead, so the depth used below is
    // positive.
    if (v.z < kViewBoxNear) return false;
    if (damage_Distance(target->position, aircraft->position) > range) return false;
    int64_t z = v.z;
    // Sideways and vertical offset may each reach half the depth, about 27 degrees off the nose:
    // at 100 units ahead, up to 50 units. The 64-bit values keep the doubling from overflowing.
    return 2 * std::abs((int64_t)v.x) <= z && 2 * std::abs((int64_t)v.y) <= z;
}

void Player_ForgetContact(DCB* object) {
    uint32_t n = std::min(RadarContacts.count, RADAR_CONTACTS);
    for (uint32_t i = 0; i < n; i++)
        if (RadarContacts.contacts[i] == object) {
            damage_RemoveContact(i);
            return;
        }
}

void Player_RefreshContacts(DCB* aircraft) {
    if (!aircraft) return;
    // The index advances only past a contact that is kept, since a removal moves the next one into
    // the same place.
    for (uint32_t i = 0; i < std::min(RadarContacts.count, RADAR_CONTACTS);) {
        DCB* c = RadarContacts.contacts[i];
        if (c && damage_Distance(c->position, aircraft->position) <= kRadarRange && !damage_Blocked(aircraft, c)) {
            i++;
            continue;
        }
        // A lost contact takes the aircraft's target with it, whatever weapon is selected.
        if (c && aircraft->target == c) aircraft->target = nullptr;
        damage_RemoveContact(i);
    }
    const DcbPlayer* p = Player_Aircraft(aircraft);
    // With bombs selected, a target that is not on the contact list survives being out of range or
    // hidden.
    bool bombs = p && p->weapon == kWeaponBombs;
    DCB* t = aircraft->target;
    if (!bombs && t && (damage_Distance(t->position, aircraft->position) > kRadarRange || damage_Blocked(aircraft, t)))
        aircraft->target = nullptr;
}

void Player_UpdateRadar(DCB* aircraft) {
    if (!aircraft || aircraft->hit_points <= 0) return;
    // Stops with the aircraft's hit points, and with it the timing of the code that reads this
    // counter.
    aircraft->counter++;
    if ((uint32_t)aircraft->counter % kRadarPeriod != 0) return;
    Player_RefreshContacts(aircraft);
    // Within 1140 units the target is identified even with the radar off. The refresh above ran
    // first, so a target just lost to range or terrain is not marked.
    if (DCB* t = aircraft->target)
        if (!t->identified && damage_Distance(t->position, aircraft->position) < kCloseDetection) t->identified = 1;
    const DcbPlayer* p = Player_Aircraft(aircraft);
    if (!p || !p->radar_mode) return;
    uint32_t n = 0;
    for (DCB* o = Client.remote_list; o && n < kChainBound; o = o->active_next, n++) {
        // Identification is lasting as far as this scan goes: it sets the mark, never clears it,
        // and skips objects that have it.
        if (!(o->state_flags & kStateAirborne) || o->identified) continue;
        if (damage_Distance(o->position, aircraft->position) >= kRadarRange) continue;
        if (Player_InViewBox(aircraft, o, kRadarRange) && !damage_Blocked(aircraft, o)) o->identified = 1;
    }
}

// ---- Cue, waypoints and countermeasures -------------------------------------------------------------

void Player_UpdateCue(DCB* aircraft) {
    DcbPlayer* p = Player_Aircraft(aircraft);
    if (!p) return;
    if (p->weapon == kWeaponBombs) {
        // The release point: a level aircraft within range of its target,
        // where a guided bomb let go now would land on it.
        if ((uint32_t)p->counter % kBombPeriod != 0) return;
        // Cleared before the tests, so whichever of them fails leaves no cue standing.
        p->bomb_cue = 0;
        OwnAircraft.bomb_cue = 0;
        const DCB* t = p->target;
        if (OwnAircraft.damage[DAMAGE_BOMB_SIGHT] || !t || t->is_free || !Hud_CheckBombAttitude(p) ||
            damage_Distance(t->position, p->position) >= kBombCueRange || !Hud_PredictBombHit(p))
            return;
        p->bomb_cue = 2;
        OwnAircraft.bomb_cue = 1;
        return;
    }
    // Besides dropping the cue, this leaves only weapons 1 and 2, which makes the table and store
    // index of weapon less one valid below.
    if (p->weapon == kWeaponGun || p->weapon > kWeaponBombs || (p->weapon == kWeaponLong && !p->radar_mode)) {
        p->bomb_cue = 0;
        return;
    }
    OwnAircraft.bomb_cue = 0;
    const MissileLock& lock = kMissileLocks[p->weapon - 1];
    DCB* t = p->target;
    if (p->stores[p->weapon - 1] == 0 || !t || !t->identified || !(t->state_flags & lock.mask) ||
        !Player_InViewBox(p, t, lock.range * kUnit) || damage_Blocked(p, t)) {
        // The marker keeps its place when the lock conditions fail, so a later lock resumes from
        // there unless the box test resets it.
        p->bomb_cue = 0;
        return;
    }
    Vec3 v = damage_ToAircraftFrame(p, t);
    int32_t* marker = PlayerSystems.lock_marker;
    // Outside the +-45 degree box the marker starts again from the centre.
    if (fx_Abs(marker[0]) > (uint32_t)v.z || fx_Abs(marker[1]) > (uint32_t)v.z) marker[0] = marker[1] = 0;
    // The step grows with the target's depth, so the marker swings at the same angular rate at any
    // distance.
    int32_t step = fx_Mul(v.z, Math_Sin(kLockSlew));
    int32_t want[2] = {v.x, v.y};
    bool locked = true;
    for (int i = 0; i < 2; i++) {
        int64_t rest = (int64_t)want[i] - marker[i];
        // With a step of 10, a marker at 0 and a target at 25, it moves to 10, then 20, then lands
        // on 25. Both axes must arrive in the same call for a lock.
        if (rest > step || rest < -(int64_t)step) {
            locked = false;
            marker[i] = fx_Add(marker[i], rest > 0 ? step : -step);
        } else {
            marker[i] = want[i];
        }
    }
    // For missiles the cue reads 1 while the marker is still travelling and 2 once it sits on the
    // target.
    p->bomb_cue = locked ? 2 : 1;
}

void Player_CheckWaypoint(DCB* aircraft) {
    if (!aircraft || !aircraft->waypoints || aircraft->waypoint_count == 0) return;
    // A current index beyond the list falls back to the first waypoint instead of reading past the
    // array.
    uint32_t index = aircraft->waypoint_current < aircraft->waypoint_count ? aircraft->waypoint_current : 0;
    const uint8_t* w = aircraft->waypoints + (size_t)index * PKT_WAYPOINT_SIZE;
    // Halving before subtracting keeps the difference of two far-apart coordinates inside 32 bits.
    // Height is left at 0, so only the ground distance counts.
    Vec3 d = {fx_Sub(proto_I32(w, 0) >> 1, aircraft->position[0] >> 1), 0,
              fx_Sub(proto_I32(w, 8) >> 1, aircraft->position[2] >> 1)};
    if (Math_FastLength(&d) > kWaypointReach) return;
    // The player's route is waypoint list 0 of the mission.
    PlayerCalls.send_trigger(2, index & 0xFF);
    // After the last waypoint the route starts over: with four waypoints, index 3 is followed by
    // 0.
    aircraft->waypoint_current = (index + 1) % aircraft->waypoint_count;
}

void Player_AutoCountermeasures(DCB* aircraft) {
    DcbPlayer* p = Player_Aircraft(aircraft);
    if (!p || (uint32_t)p->counter % kRadarPeriod != 0) return;
    if (OwnAircraft.missile_distance >= kMissileNear) return;
    // The two bits are independent, so a value of 3 releases both.
    if (p->countermeasures & 1) PlayerCalls.release_flare(p);
    if (p->countermeasures & 2) PlayerCalls.release_chaff(p);
    // Forgets the measured distance, so a further release needs a new one below 760 units to be
    // written first.
    OwnAircraft.missile_distance = UINT32_MAX;
}
