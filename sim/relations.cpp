// Object relations and target searches: the target list of a pool set, the
// distances, bearings and line of sight between objects, the target filter
// and the searches the AI, the weapons and the player's radar share, the
// player's radar contacts and target cycling, waypoint cycling and the
// display names of objects.
//
// The routines work on the server's and the client's records alike and
// keep only scratch state between calls (the radar list lives in
// RadarContacts, sim/player.h).
#include "sim/relations.h"

#include <algorithm>
#include <cstring>

#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/math/atan.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "render/pak.h"
#include "render/terrain.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/server.h"

// Keeps a doubly linked target list per pool set and answers searches by walking it from the head.
// A search typically drops candidates by side and state masks, then by distance, and leaves the
// nose cone and the terrain sampling for those that remain. Several searches leave their result in
// TargetScratch, and the radar builder reads the distance from there to start its next pass, so
// another search must not run in between. Cycling and naming build on the same list and records.
// Membership shows in target_prev: null at the head, DCB_OFF_LIST when unlinked.
TargetScratchRecord TargetScratch;

namespace {

// Every list walk stops here: no pool set holds more records.
constexpr uint32_t kListBound = 4096;
// One in 16.16 fixed point, the scale of positions, distances and visibility factors here.
constexpr int32_t kUnit = 65536;
// The cone test's range: half the exact distance below this.
constexpr int32_t kConeHalfRange = 7600 << 16;
// Category bit of a fighter: what a player's aircraft counts as to the AI.
constexpr uint8_t kPlayerCategory = 2;
// Placement flag of an object the AI searches never choose.
constexpr uint8_t kHiddenFromAi = 4;
// A static object linked in the world grid that is a landing base.
constexpr uint8_t kListLandingBase = 0x08;
// Game texts naming aircraft groups and ground groups.
constexpr int32_t kAircraftGroupTexts = 27;
constexpr int32_t kGroundGroupTexts = 90;

// Null covers a null object, one without a pool and a pool without a set. Callers take it as an
// empty list.
DcbPoolSet* rel_SetOf(const DCB* object) { return object && object->pool ? object->pool->set : nullptr; }

// The link that points at the object on the set's target list, or null
// when it is not on it. The list is walked from its head, so a record
// reused since it left gives no false answer.
DCB** rel_FindLink(DcbPoolSet* set, const DCB* object) {
    // Walking the links instead of the records makes the head and the middle the same case for
    // rel_Unlink. The bound ends the walk even if the links form a loop.
    uint32_t n = 0;
    for (DCB** link = &set->targets; *link && n < kListBound; link = &(*link)->target_next, n++)
        if (*link == object) return link;
    return nullptr;
}

// Unlinks the object at its link, mending the next object's back link:
// the record whose target_next the link is, or none at the head.
void rel_Unlink(DcbPoolSet* set, DCB** link, DCB* object) {
    DCB* next = object->target_next;
    *link = next;
    // At the head the link is the set's own field and lies in no DCB, so subtracting the offset
    // there would make up a record. The object's own links are left as they were; the callers
    // reset them.
    if (next)
        next->target_prev = link == &set->targets
                                ? nullptr
                                : reinterpret_cast<DCB*>(reinterpret_cast<uint8_t*>(link) - offsetof(DCB, target_next));
}

// An AI record (aircraft, ground or static unit of the server), or null.
const DcbAi* rel_Ai(const DCB* object) {
    const DcbAi* ai = Dcb_AsAi(object);
    // A player's record yields null even if Dcb_AsAi accepts it. Callers then use defaults: full
    // visibility, kPlayerCategory, and an attack mask with all bits set.
    return ai && !(ai->side_flags & TSIDE_PLAYER) ? ai : nullptr;
}

bool rel_IsPlayer(const DCB* object) { return (object->side_flags & TSIDE_PLAYER) != 0; }

Vec3 rel_Offset(const int32_t from[3], const int32_t to[3]) {
    return {fx_Sub(to[0], from[0]), fx_Sub(to[1], from[1]), fx_Sub(to[2], from[2])};
}

// Half of each component of the difference, exact for any two positions.
Vec3 rel_HalfOffset(const int32_t from[3], const int32_t to[3]) {
    // The subtraction needs 64 bits: from -2000000000 to 2000000000 is 4000000000, which does not
    // fit in 32 bits, while its half does.
    return {(int32_t)(((int64_t)to[0] - from[0]) >> 1), (int32_t)(((int64_t)to[1] - from[1]) >> 1),
            (int32_t)(((int64_t)to[2] - from[2]) >> 1)};
}

// The range a searcher sees a candidate at: players and the player's
// wingman are seen at their visibility factor.
int32_t rel_ScaledRange(const DCB* candidate, int32_t range) {
    if (!(candidate->side_flags & (TSIDE_PLAYER | TSIDE_WINGMAN))) return range;
    const DcbAi* ai = rel_Ai(candidate);
    // A player has no record from rel_Ai and so counts at kUnit, which leaves the range unchanged.
    // A wingman with visibility 0x8000 is seen at half the range: 1000 units become 500.
    int64_t visibility = ai ? ai->visibility : kUnit;
    return (int32_t)std::clamp<int64_t>(((int64_t)range * visibility) >> 16, 0, INT32_MAX);
}

// The searcher's nose: (0, 0, 1) turned by its roll, pitch and heading.
Vec3 rel_Forward(const DCB* object) {
    // Math_TurnZxy takes no angles: it turns the vector by the rotation set here. The two calls
    // must stay together, and a rotation set earlier by other code is replaced.
    Math_SetRotationAngles(object->yaw, object->pitch, object->roll);
    Vec3 v = {0, 0, kUnit};
    Math_TurnZxy(&v);
    return v;
}

// Compares the direction to the candidate with the searcher's nose, which the caller computes once
// for a whole walk. The dot product is handed back even when the cone test fails, and is 0 when
// the range test does.
bool rel_InCone(const DCB* searcher, const Vec3& forward, const DCB* candidate, uint32_t cone_steps, int32_t* dot) {
    *dot = 0;
    // A half distance under 7600 units means less than 15200 units in full, so no component
    // exceeds 15200 * 65536 = 996147200. The full offset taken next therefore fits in 32 bits.
    if (Target_DistanceHalfExact(searcher, candidate) >= kConeHalfRange) return false;
    Vec3 d = rel_Offset(searcher->position, candidate->position);
    Math_Normalize(&d);
    *dot = Math_Dot(&forward, &d);
    // The limit keeps the table index between 128 and 256, whatever cone the caller passes.
    uint32_t step = std::min<uint32_t>(cone_steps, 128);
    return *dot > 0 && *dot >= SineTable[step + 128];
}

DCB* rel_Found(DCB* best, int32_t distance) {
    TargetScratch.best = best;
    // The distance is stored even when nothing was found; it is then the search's starting limit,
    // not a measured distance.
    TargetScratch.best_distance = distance;
    return best;
}

// The count is cut to the array size, so the loops that use it stay inside contacts.
uint32_t rel_ContactCount() { return std::min(RadarContacts.count, RADAR_CONTACTS); }

// The contact index of the object, or the count when it is none of them.
uint32_t rel_ContactOf(const DCB* object) {
    uint32_t n = rel_ContactCount();
    for (uint32_t i = 0; i < n; i++)
        if (RadarContacts.contacts[i] == object) return i;
    return n;
}

// The last object of the list.
DCB* rel_Tail(DcbPoolSet* set) {
    // An empty list gives null, which Target_ListAppend takes as the sign to set the head instead.
    DCB* o = set->targets;
    uint32_t n = 0;
    while (o && o->target_next && n++ < kListBound) o = o->target_next;
    return o;
}

// True when the object is linked in the set's list (its links can be
// followed).
bool rel_OnList(DcbPoolSet* set, const DCB* object) {
    return object && object->target_prev != DCB_OFF_LIST && rel_FindLink(set, object);
}

// The next (or previous) candidate of a cycle, wrapping at the ends.
DCB* rel_Step(DcbPoolSet* set, DCB* from, bool forward) {
    // A null start leads to the head going forward and to the tail going back, the same places as
    // wrapping at the ends.
    if (forward) return from && from->target_next ? from->target_next : set->targets;
    return from && from->target_prev && from->target_prev != DCB_OFF_LIST ? from->target_prev : rel_Tail(set);
}

// Returns the next acceptable object in list order, not by distance. The searcher's target is left
// alone, so storing the result is up to the caller.
DCB* rel_Cycle(DCB* searcher, uint32_t side_mask, uint32_t state_mask, bool forward) {
    DcbPoolSet* set = rel_SetOf(searcher);
    if (!set || !set->targets) return nullptr;
    // From the current target when it is still listed, else from the end
    // the walk starts at (so the first step lands on the head or the tail).
    DCB* at = rel_OnList(set, searcher->target) ? searcher->target : nullptr;
    // As many steps as the list has objects make one full round. In a list A, B, C with target B,
    // going forward tries C, A and then B again, so the current target can be returned when no
    // other passes.
    uint32_t count = Target_ListCount(searcher);
    Vec3 nose = rel_Forward(searcher);
    DCB* o = at;
    for (uint32_t n = 0; n < count; n++) {
        o = rel_Step(set, o, forward);
        if (!o) break;
        if (o == searcher || !Target_Accept(searcher, o, side_mask, state_mask)) continue;
        int32_t dot;
        // The cone is tested first because the line of sight samples the terrain along the way. A
        // true result from Target_LineOfSight means blocked, hence the skip.
        if (!rel_InCone(searcher, nose, o, TARGET_CONE_RADAR, &dot) || Target_LineOfSight(searcher, o)) continue;
        return o;
    }
    return nullptr;
}

const char* rel_GameText(int32_t number) {
    // Missing texts become an empty string, so the result can go straight to a %s.
    if (!Game.text_table) return "";
    const StringTableEntry* e = StrTab_Entry(number, Game.text_table);
    return e && e->text ? e->text : "";
}

// A name field copied so that it ends inside the copy, whatever its source.
void rel_CopyName(char* out, size_t capacity, const char* text, size_t limit) {
    // At most limit characters are examined, so a field without a closing zero is not read past
    // its end.
    size_t n = 0;
    if (text)
        while (n < limit && n + 1 < capacity && text[n]) n++;
    std::memcpy(out, text ? text : "", n);
    out[n] = 0;
}

// Builds "model pilot" for a player and "model group-text instance" for others. The slot matters
// just for players, and the ground flag, group and instance just for the rest.
void rel_FormatName(const char* model, bool player, uint32_t slot, bool ground, uint32_t group, uint32_t instance,
                    char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    char name[40];
    rel_CopyName(name, sizeof name, model, sizeof name - 1);
    if (player) {
        char pilot[ROSTER_NAME_SIZE];
        // A slot outside the roster gives an empty pilot name, so the text ends with the space
        // after the model.
        rel_CopyName(pilot, sizeof pilot, slot < GAME_ROSTER_SIZE ? Game.roster[slot].name : "", ROSTER_NAME_SIZE - 1);
        Str_Format("%s %s", out, capacity, name, pilot);
    } else {
        // The group is an offset into one of two runs of texts: group 2 is text 92 for ground
        // units and text 29 for aircraft.
        int32_t text = (ground ? kGroundGroupTexts : kAircraftGroupTexts) + (int32_t)group;
        Str_Format("%s %s %d", out, capacity, name, rel_GameText(text), instance);
    }
    out[capacity - 1] = 0;
}

// The pointer is untyped, so the caller must pass a PakModel or null.
const char* rel_ModelName(const void* shape) { return shape ? static_cast<const PakModel*>(shape)->name : ""; }

}  // namespace

// ---- Target list ------------------------------------------------------------------

void Rel_ClearTargets(DcbPoolSet* set) {
    // The scratch is reset even for a null set, so that it keeps no pointer to a record of the
    // list being dropped.
    TargetScratch = TargetScratchRecord{};
    if (!set) return;
    uint32_t n = 0;
    DCB* o = set->targets;
    while (o && n++ < kListBound) {
        // The next pointer is saved before the links are reset, or the walk would end after the
        // first object.
        DCB* next = o->target_next;
        o->target_next = nullptr;
        o->target_prev = DCB_OFF_LIST;
        o = next;
    }
    set->targets = nullptr;
}

void Rel_Register(DCB* object, DcbPoolSet* set) {
    // Registering an object twice would make it its own successor or cut the list, so a listed
    // object is left where it is.
    if (!object || !set || rel_FindLink(set, object)) return;
    object->target_prev = nullptr;
    object->target_next = set->targets;
    if (set->targets) set->targets->target_prev = object;
    set->targets = object;
}

// Takes an object out of its set's relations: its own links go, and so do the target pointers of
// other records that name it. Unlike Target_ListRemove it also unlinks static objects. It needs
// the object's pool to find the set, so call it while that is still in place.
void Rel_Release(DCB* object) {
    DcbPoolSet* set = rel_SetOf(object);
    if (!set) return;
    if (DCB** link = rel_FindLink(set, object)) rel_Unlink(set, link, object);
    object->target_next = nullptr;
    object->target_prev = DCB_OFF_LIST;
    uint32_t n = 0;
    for (DCB* o = set->active; o && n < kListBound; o = o->active_next, n++)
        if (o->target == object) o->target = nullptr;
    // The loop above covers the active list; this covers the records on the target list, which is
    // linked separately.
    Target_ForgetTarget(object);
}

// Null objects and objects without a set arrive as a null set and are ignored there.
void Target_ListPushHead(DCB* object) { Rel_Register(object, rel_SetOf(object)); }

// Adds at the end, at the price of a walk over the whole list. The position matters: cycling
// follows list order, and the nearest searches keep the earlier of two equally distant objects.
void Target_ListAppend(DCB* object) {
    DcbPoolSet* set = rel_SetOf(object);
    if (!set || rel_FindLink(set, object)) return;
    DCB* tail = rel_Tail(set);
    object->target_next = nullptr;
    object->target_prev = tail;
    if (tail) tail->target_next = object;
    else set->targets = object;
}

void Target_ListRemove(DCB* object) {
    DcbPoolSet* set = rel_SetOf(object);
    // Static objects stay listed here; Rel_Release is the way to take them off.
    if (!set || (object->side_flags & TSIDE_STATIC) || object->target_prev == DCB_OFF_LIST) return;
    if (DCB** link = rel_FindLink(set, object)) rel_Unlink(set, link, object);
    object->target_next = nullptr;
    object->target_prev = DCB_OFF_LIST;
}

// Clears the target of listed records that name the object. The object itself need not be on the
// list any more, but its pool must still lead to the set.
void Target_ForgetTarget(DCB* object) {
    DcbPoolSet* set = rel_SetOf(object);
    if (!set) return;
    uint32_t n = 0;
    for (DCB* o = set->targets; o && n < kListBound; o = o->target_next, n++)
        if (o->target == object) o->target = nullptr;
}

// Counts the whole list, including the object itself if it is listed.
uint32_t Target_ListCount(const DCB* object) {
    DcbPoolSet* set = rel_SetOf(object);
    if (!set) return 0;
    uint32_t n = 0;
    for (const DCB* o = set->targets; o && n < kListBound; o = o->target_next) n++;
    return n;
}

// ---- Distances and angles ---------------------------------------------------------------

int32_t Target_Distance(const DCB* a, const DCB* b) { return Target_PointDistance(a->position, b->position); }

int32_t Target_DistanceHalf(const DCB* a, const DCB* b) {
    Vec3 d = rel_HalfOffset(a->position, b->position);
    return Math_FastLength(&d);
}

// The components are halved before the length is taken, so objects 1000 units apart give 500 in
// 16.16. Limits compared with the result must be halved too, as kConeHalfRange is.
int32_t Target_DistanceHalfExact(const DCB* a, const DCB* b) {
    Vec3 d = rel_HalfOffset(a->position, b->position);
    return Math_Length(&d);
}

int32_t Target_PointDistance(const int32_t a[3], const int32_t b[3]) {
    Vec3 d = rel_Offset(a, b);
    return Math_FastLength(&d);
}

// Halving both components keeps their ratio, and so the angle, apart from the lowest bit that the
// shift drops.
int32_t Target_Heading(const DCB* from, const DCB* to) {
    Vec3 d = rel_HalfOffset(from->position, to->position);
    return Math_Atan2(-d.x, -d.z);
}

// Works on the whole difference and so keeps the lowest bit that Target_Heading drops, which
// counts when the two are very close.
int32_t Target_HeadingFine(const DCB* from, const DCB* to) {
    Vec3 d = rel_Offset(from->position, to->position);
    return Math_Atan2(fx_Neg(d.x), fx_Neg(d.z));
}

namespace {
// The height difference and the horizontal distance estimate, both halved
// so that neither can overflow.
void rel_ElevationOperands(const DCB* from, const DCB* to, int32_t* dy, int32_t* horizontal) {
    Vec3 d = rel_HalfOffset(from->position, to->position);
    // The absolute values are taken in 64 bits because the lowest 32-bit value has no positive
    // counterpart.
    int64_t ax = d.x < 0 ? -(int64_t)d.x : d.x, az = d.z < 0 ? -(int64_t)d.z : d.z;
    // The larger side plus half the smaller estimates the length without a root: 300 and 400 give
    // 550, where the true length is 500. The sum can pass the 32-bit range, so it is clamped
    // below.
    int64_t h = std::max(ax, az) + (std::min(ax, az) >> 1);
    *dy = d.y;
    *horizontal = (int32_t)std::min<int64_t>(h, INT32_MAX);
}
}  // namespace

int32_t Target_Elevation(const DCB* from, const DCB* to) {
    int32_t dy, h;
    rel_ElevationOperands(from, to, &dy, &h);
    return Math_Atan2(dy, h);
}

// Passes the operands of Target_Elevation with both signs turned, which describes the opposite
// direction.
int32_t Target_ElevationNeg(const DCB* from, const DCB* to) {
    int32_t dy, h;
    rel_ElevationOperands(from, to, &dy, &h);
    return Math_Atan2(-dy, -h);
}

// ---- Line of sight and cones ------------------------------------------------------------

bool Target_SegmentBlocked(const DCB* object, const int32_t point[3]) {
    int64_t d[3];
    for (int i = 0; i < 3; i++) d[i] = fx_Sub(point[i], object->position[i]);
    int32_t distance = Target_PointDistance(object->position, point);
    // Points closer than one step get no sample and count as clear. A distance of 0 ends here too,
    // so the division in the loop never sees it.
    int64_t steps = (distance >> 16) / TARGET_SIGHT_STEP;
    for (int64_t k = 1; k <= steps; k++) {
        int64_t along = k * TARGET_SIGHT_STEP * kUnit;
        // A distance of three and a half steps is sampled at 1, 2 and 3; one of exactly three
        // steps at 1 and 2. Otherwise the ground under a target standing on it would block the
        // view.
        if (along >= distance) break;  // the point itself is not sampled
        int32_t sample[3];
        // The offset is scaled by along / distance, a fraction below 1, so the samples lie between
        // the two ends even though the distance is an estimate.
        for (int i = 0; i < 3; i++) sample[i] = fx_Add(object->position[i], fx_Wrap(d[i] * along / distance));
        // The height at the sample itself is asked for just where the corner maximum reaches it.
        // Ground level with the sample counts as blocking.
        if (Terrain_GetMaxCornerHeight(sample) >= sample[1] && Terrain_GetHeight(sample) >= sample[1]) return true;
    }
    return false;
}

// Returns true when the terrain blocks the view, the reverse of what the name suggests. Callers
// skip a candidate on true.
bool Target_LineOfSight(const DCB* object, const DCB* target) { return Target_SegmentBlocked(object, target->position); }

bool Target_InViewCone(const DCB* searcher, const DCB* candidate, uint32_t cone_steps) {
    Vec3 nose = rel_Forward(searcher);
    // The dot product stays in TargetScratch.dot for the caller, also when the result is false.
    return rel_InCone(searcher, nose, candidate, cone_steps, &TargetScratch.dot);
}

// ---- Filter and searches ------------------------------------------------------------------

bool Target_Accept(const DCB* searcher, const DCB* candidate, uint32_t side_mask, uint32_t state_mask) {
    if (!candidate || candidate == searcher) return false;
    // One shared bit with each mask is enough, and a mask of 0 accepts nothing.
    if (!(candidate->side_flags & side_mask) || !(candidate->state_flags & state_mask)) return false;
    // A player's search ends here: the hidden flag and the attack mask restrict AI searchers
    // alone.
    if (rel_IsPlayer(searcher)) return true;
    const DcbAi* c = rel_Ai(candidate);
    if (c && (c->placement_flags & kHiddenFromAi)) return false;
    uint8_t category = c ? c->category : kPlayerCategory;
    const DcbAi* s = rel_Ai(searcher);
    uint8_t attacks = s ? s->attack_mask : 0xFF;
    // The category must share a bit with what the searcher attacks. A mask of 5 turns down a
    // player's aircraft, since 2 & 5 is 0.
    return (category & attacks) != 0;
}

DCB* Target_FindNearest(DCB* searcher, int32_t range, uint32_t side_mask, uint32_t state_mask) {
    DcbPoolSet* set = rel_SetOf(searcher);
    DCB* best = nullptr;
    // Starting at the range makes it an exclusive limit, and the strict comparison keeps the
    // earlier of two equally distant candidates.
    int32_t best_d = range;
    uint32_t n = 0;
    for (DCB* o = set ? set->targets : nullptr; o && n < kListBound; o = o->target_next, n++) {
        if (!Target_Accept(searcher, o, side_mask, state_mask)) continue;
        int32_t d = Target_Distance(searcher, o);
        // The scaled range can shorten the reach for a candidate but not extend it, because best_d
        // starts at the unscaled range.
        if (d >= rel_ScaledRange(o, range) || d >= best_d) continue;
        if (Target_LineOfSight(searcher, o)) continue;
        best = o, best_d = d;
    }
    return rel_Found(best, best_d);
}

// Goes by distance and Target_Accept alone: neither cone, terrain nor visibility matters.
DCB* Target_FindNearestBeyond(DCB* searcher, int32_t range, int32_t minimum, uint32_t side_mask,
                              uint32_t state_mask) {
    DcbPoolSet* set = rel_SetOf(searcher);
    DCB* best = nullptr;
    int32_t best_d = range;
    uint32_t n = 0;
    for (DCB* o = set ? set->targets : nullptr; o && n < kListBound; o = o->target_next, n++) {
        if (!Target_Accept(searcher, o, side_mask, state_mask)) continue;
        int32_t d = Target_Distance(searcher, o);
        // The minimum is exclusive, so a caller that passes the last distance found gets the next
        // one further out.
        if (d > minimum && d < best_d) best = o, best_d = d;
    }
    return rel_Found(best, best_d);
}

DCB* Target_FindVisibleBeyond(DCB* searcher, int32_t range, int32_t minimum, uint32_t side_mask,
                              uint32_t state_mask) {
    DcbPoolSet* set = rel_SetOf(searcher);
    DCB* best = nullptr;
    int32_t best_d = range;
    // Leaves before rel_Forward reads the searcher, which may be null here.
    if (!set) return rel_Found(nullptr, range);
    Vec3 nose = rel_Forward(searcher);
    uint32_t n = 0;
    for (DCB* o = set->targets; o && n < kListBound; o = o->target_next, n++) {
        if (!Target_Accept(searcher, o, side_mask, state_mask)) continue;
        int32_t d = Target_Distance(searcher, o);
        // Visibility factors shorten the range in single player alone; otherwise the caller's
        // range holds for every candidate.
        int32_t r = GameMode.single_player ? rel_ScaledRange(o, range) : range;
        if (d <= minimum || d >= r || d >= best_d) continue;
        int32_t dot;
        if (!rel_InCone(searcher, nose, o, TARGET_CONE_RADAR, &dot) || Target_LineOfSight(searcher, o)) continue;
        best = o, best_d = d;
    }
    return rel_Found(best, best_d);
}

DCB* Target_FindNearestAny(DCB* searcher, int32_t range, uint32_t side_mask, uint32_t state_mask) {
    // The lowest possible minimum lets a candidate at distance 0 through, which a minimum of 0
    // would leave out.
    return Target_FindNearestBeyond(searcher, range, INT32_MIN, side_mask, state_mask);
}

DCB* Target_FindNearestAttacker(DCB* object) {
    DcbPoolSet* set = rel_SetOf(object);
    DCB* best = nullptr;
    int32_t best_d = INT32_MAX;
    uint32_t n = 0;
    for (DCB* o = set ? set->targets : nullptr; o && n < kListBound; o = o->target_next, n++) {
        // An attacker is whoever has the object as its target. Sides, states and range play no
        // part.
        if (o == object || o->target != object) continue;
        int32_t d = Target_Distance(object, o);
        if (d < best_d) best = o, best_d = d;
    }
    return rel_Found(best, best_d);
}

DCB* Target_FindByTriggerId(uint32_t id) {
    uint32_t n = 0;
    // This walks the server's set, whatever set the caller works with. Freed records are passed
    // over, since their trigger id may be left from earlier use.
    for (DCB* o = Server.pools.targets; o && n < kListBound; o = o->target_next, n++)
        if (o->trigger_id == id && !o->is_free) return o;
    // For static objects the id is itself the index into the placement list, so it is checked
    // against the mission's count and the fixed maximum. One without hit points counts as not
    // found.
    if (Mission.mission && Mission.static_list && id < Mission.layout.placement_count && id < MISSION_MAX_PLACEMENTS) {
        DCB* s = Mission.static_list[id];
        if (s && !s->is_free && s->hit_points > 0) return s;
    }
    return nullptr;
}

DCB* Target_FindInCell(DCB* searcher, int32_t range) {
    DCB* best = nullptr;
    int32_t best_d = range;
    if (!searcher || !Terrain.world_grid) return rel_Found(nullptr, range);
    uint32_t n = 0;
    // The walk covers the static objects of the searcher's own cell, linked by sector_next. A
    // nearer one just across the cell border is not seen.
    for (DCB* o = Object_StaticHead(Object_CellOf(searcher->position)); o && n < kListBound; o = o->sector_next, n++) {
        if (o == searcher || (o->list_flags & kListLandingBase)) continue;
        int32_t d = Target_Distance(searcher, o);
        if (d < best_d) best = o, best_d = d;
    }
    return rel_Found(best, best_d);
}

// Picks the object closest to the nose direction, not the nearest one. Target_Accept is not asked,
// so friends and foes alike can be chosen.
DCB* Target_Boresight(DCB* searcher) {
    DcbPoolSet* set = rel_SetOf(searcher);
    if (!set) return nullptr;
    Vec3 nose = rel_Forward(searcher);
    DCB* best = nullptr;
    int32_t best_dot = INT32_MIN;
    uint32_t n = 0;
    for (DCB* o = set->targets; o && n < kListBound; o = o->target_next, n++) {
        if (o == searcher) continue;
        int32_t dot;
        // A candidate that does not beat the best dot so far is dropped before its line of sight
        // is sampled.
        if (!rel_InCone(searcher, nose, o, TARGET_CONE_BORESIGHT, &dot) || dot <= best_dot) continue;
        if (Target_LineOfSight(searcher, o)) continue;
        best = o, best_dot = dot;
    }
    // The loop works on a local dot, so the scratch value is set here for the chosen object, or to
    // 0 for none. The best and best_distance fields keep the result of an earlier search.
    TargetScratch.dot = best ? best_dot : 0;
    return best;
}

// ---- The player's radar -----------------------------------------------------------------------

void Target_ClearRadar() { RadarContacts = RadarContactList{}; }

// Takes the state mask before the side mask, the other way round from the searches. Both are
// uint32_t, so swapped arguments compile without complaint.
void Target_BuildRadarList(DCB* searcher, int32_t range, uint32_t state_mask, uint32_t side_mask) {
    Target_ClearRadar();
    if (!searcher) return;
    int32_t minimum = 0;
    for (uint32_t i = 0; i < RADAR_CONTACTS; i++) {
        DCB* c = Target_FindVisibleBeyond(searcher, range, minimum, side_mask, state_mask);
        if (!c) break;
        RadarContacts.contacts[RadarContacts.count++] = c;
        // Each pass starts beyond the last contact, which sorts the list from near to far.
        // Contacts at 3, 5 and 9 raise the minimum from 0 to 3, 5 and 9, and the fourth pass finds
        // nothing and ends the loop.
        minimum = TargetScratch.best_distance;
    }
    // An existing target is kept even if it is not among the new contacts.
    if (!searcher->target && RadarContacts.count) searcher->target = RadarContacts.contacts[0];
}

void Target_RadarNext(DCB* searcher) {
    if (!searcher) return;
    uint32_t n = rel_ContactCount();
    if (n == 0) {
        // With no contacts the target is dropped, not kept.
        searcher->target = nullptr;
        return;
    }
    uint32_t i = rel_ContactOf(searcher->target);
    // A target that is no contact gives i = n and leads to the first one. Among 4 contacts, index
    // 3 wraps to 0.
    searcher->target = RadarContacts.contacts[i >= n ? 0 : (i + 1) % n];
}

void Target_RadarPrevious(DCB* searcher) {
    if (!searcher) return;
    uint32_t n = rel_ContactCount();
    if (n == 0) {
        searcher->target = nullptr;
        return;
    }
    uint32_t i = rel_ContactOf(searcher->target);
    // Adding n before subtracting keeps the unsigned sum from wrapping below zero: among 4
    // contacts, index 0 gives (0 + 4 - 1) % 4 = 3. A target that is no contact leads to the last
    // one.
    searcher->target = RadarContacts.contacts[i >= n ? n - 1 : (i + n - 1) % n];
}

void Target_RadarForget(const DCB* object) {
    uint32_t n = rel_ContactCount();
    uint32_t i = rel_ContactOf(object);
    if (!object || i >= n) return;
    // The later contacts move down one place, so the order from near to far is kept. A target
    // pointer to the object is not cleared here.
    for (uint32_t k = i + 1; k < n; k++) RadarContacts.contacts[k - 1] = RadarContacts.contacts[k];
    RadarContacts.contacts[n - 1] = nullptr;
    RadarContacts.count = n - 1;
}

// Cycles through the set's live target list, where Target_RadarNext steps through the stored
// contacts. The choice is returned, not stored in the searcher.
DCB* Target_CycleNext(DCB* searcher, uint32_t side_mask, uint32_t state_mask) {
    return searcher ? rel_Cycle(searcher, side_mask, state_mask, true) : nullptr;
}

DCB* Target_CyclePrevious(DCB* searcher, uint32_t side_mask, uint32_t state_mask) {
    return searcher ? rel_Cycle(searcher, side_mask, state_mask, false) : nullptr;
}

// ---- Waypoint cycling -------------------------------------------------------------------------

void Target_WaypointNext(DCB* aircraft) {
    if (!aircraft || aircraft->waypoint_count == 0) return;
    uint32_t i = aircraft->waypoint_current + 1;
    // An index already past the count, as after a change to a shorter route, also returns to 0.
    aircraft->waypoint_current = i >= aircraft->waypoint_count ? 0 : i;
}

void Target_WaypointPrevious(DCB* aircraft) {
    if (!aircraft || aircraft->waypoint_count == 0) return;
    uint32_t n = aircraft->waypoint_count, i = aircraft->waypoint_current;
    // Both the first waypoint and an index beyond the route lead to the last one.
    aircraft->waypoint_current = (i == 0 || i > n) ? n - 1 : i - 1;
}

void Target_WaypointHome(DCB* aircraft) {
    if (!aircraft || aircraft->waypoint_count == 0) return;
    // Selects the last waypoint but one: index 3 of 5. A route with a single waypoint gives index
    // 0.
    aircraft->waypoint_current = aircraft->waypoint_count >= 2 ? aircraft->waypoint_count - 2 : 0;
}

// ---- Names ----------------------------------------------------------------------------------------

void Target_ObjectName(const DCB* object, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    if (!object) {
        out[0] = 0;
        return;
    }
    const DcbAi* ai = rel_Ai(object);
    // Without an AI record, as for a player, the object counts as ground unless it is airborne.
    bool ground = ai ? ai->ground_flag != 0 : !(object->state_flags & TSTATE_AIRBORNE);
    rel_FormatName(rel_ModelName(object->shape), rel_IsPlayer(object), object->slot_byte, ground, object->group,
                   object->instance, out, capacity);
}

void Target_PlacementName(uint32_t trigger_id, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    // The id indexes the slot table directly, so one past its end gives an empty name.
    if (trigger_id >= MISSION_MAX_PLACEMENTS) {
        out[0] = 0;
        return;
    }
    const LevelSlot& s = Mission.slots[trigger_id];
    // A start slot is named by its model alone, followed by a space, with no group or instance.
    if (s.type == PLACE_KIND_START) {
        char name[40];
        rel_CopyName(name, sizeof name, rel_ModelName(s.model), sizeof name - 1);
        Str_Format("%s ", out, capacity, name);
        out[capacity - 1] = 0;
        return;
    }
    rel_FormatName(rel_ModelName(s.model), false, 0, s.kind == LEVEL_SLOT_STATIC, s.group, s.instance, out, capacity);
}
