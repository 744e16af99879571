// Object motion, collision and the sector grid: how every object moves and
// takes its place in the world, the level's static objects with their
// damage and wrecks, spawned effect shapes, the views and sounds an object
// leaves, the part animation of multi-part models, and the player's
// aircraft striking what it flies into.
#include <algorithm>
#include <cstring>

#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/sound/sndtrig.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/ai.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/mission.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "sim/trace.h"
#include "sim/trigger.h"
#include "sim/weapons.h"

ObjectGridState ObjectGrid;
const ObjectCallTable ObjectCallsDefault = {Trigger_RaiseEvent, Player_GroundCrash, Player_Explode};
ObjectCallTable ObjectCalls = ObjectCallsDefault;

namespace {

constexpr int32_t kUnit = 0x10000;
// Every chain walk stops here: no pool holds more records.
constexpr uint32_t kChainBound = 4096;

// Side, state and list bits read here.
constexpr uint8_t kSideQuiet = 0x01;    // destruction not announced
constexpr uint8_t kSideEnemy = 0x04;
constexpr uint8_t kSideStatic = 0x80;   // a static object of the level
constexpr uint8_t kStateAirborne = 0x01;
constexpr uint8_t kStateOnGround = 0x02;
constexpr uint8_t kListSam = 0x01;
constexpr uint8_t kListBombTarget = 0x04;
constexpr uint8_t kListLandingBase = 0x08;
constexpr uint8_t kListBaseMarker = 0x10;
constexpr uint8_t kDrawNoSize = 0x08;

// Static hits: the texts, trigger keys and events they raise.
constexpr int32_t kDestroyedText = 229;
constexpr int32_t kGroundGroupTexts = 90;
constexpr uint32_t kEventHit = 4, kEventDestroyedFlag = 0xB, kEventDestroyed = 0;
constexpr int32_t kDebrisRange = 760 * kUnit;
constexpr int32_t kImpactRange = 15960 * kUnit;
constexpr uint16_t kDebrisBudget = 2;
constexpr uint16_t kLongBudget = 0x800;
constexpr int16_t kStaticHitPoints = 100;

// Spawned shapes.
constexpr int32_t kSpawnSpeed = 3 * kUnit;
constexpr int32_t kSpawnLife = 450;

// Player collisions: candidates nearer than this are tested.
constexpr int32_t kCollisionRange = 15 * kUnit;

// Part animations.
constexpr uint8_t kPartHidden = MODEL_PART_HIDDEN;
constexpr uint32_t kModelAnimationOffset = 56;  // the model header's animation index

const PakModel* object_Model(const DCB* object) { return static_cast<const PakModel*>(object->shape); }

int32_t object_GroundOffset(const DCB* object) {
    const PakModel* m = object_Model(object);
    return m ? (int32_t)m->height_offset : 0;
}

// The difference of two positions, wrapping as the world does.
Vec3 object_Offset(const int32_t to[3], const int32_t from[3]) {
    return {fx_Sub(to[0], from[0]), fx_Sub(to[1], from[1]), fx_Sub(to[2], from[2])};
}

int32_t object_Distance(const int32_t a[3], const int32_t b[3]) {
    Vec3 d = object_Offset(a, b);
    return Math_FastLength(&d);
}

// Which of three angles (yaw, pitch, roll) turn at all: a turn by 0 leaves
// a vector exactly as it is, so it is skipped.
uint32_t object_Turning(int32_t yaw, int32_t pitch, int32_t roll) {
    return ((uint32_t)yaw & kAngleMask ? 1u : 0u) | ((uint32_t)pitch & kAngleMask ? 2u : 0u) |
           ((uint32_t)roll & kAngleMask ? 4u : 0u);
}

// Turns a vector by the current rotation: about z (roll), then x (pitch),
// then y (yaw).
void object_TurnZxy(Vec3* v, uint32_t turning = 7) {
    if (turning & 4) Math_RotateZ(v, v);
    if (turning & 2) Math_RotateX(v, v);
    if (turning & 1) Math_RotateY(v, v);
}

uint32_t object_SetAttitudeRotation(const DCB* object) {
    SinCosSet s;
    Math_SinCos3(object->yaw, object->pitch, object->roll, &s);
    Math_SetRotation(&s);
    return object_Turning(object->yaw, object->pitch, object->roll);
}

// The ground test as a think routine: spawned shapes carry it until their
// callers give them their own.
void object_GroundThink(DCB* object) { (void)Object_AtGround(object); }

// ---- Level lists -------------------------------------------------------------

// Appends to a list of LEVEL_LIST_OBJECTS entries; a full list or an object
// already in it is left as it is.
void object_ListAppend(DCB** list, uint32_t* count, DCB* object) {
    if (!list) return;
    uint32_t n = std::min(*count, LEVEL_LIST_OBJECTS);
    for (uint32_t i = 0; i < n; i++)
        if (list[i] == object) return;
    if (n >= LEVEL_LIST_OBJECTS) return;
    list[n] = object;
    *count = n + 1;
}

void object_AppendLevelList(uint32_t which, DCB* object) {
    object_ListAppend(Level.level_lists[which], &Level.level_list_counts[which], object);
}

// ---- World grid ----------------------------------------------------------------

// The link that points at the object in a world-grid cell, or null.
DCB** object_FindInCell(uint32_t cell, const DCB* object) {
    if (!Terrain.world_grid || cell >= OBJECT_GRID_CELLS) return nullptr;
    uint32_t n = 0;
    for (DCB** link = &Terrain.world_grid[cell]; *link && n < kChainBound; link = &(*link)->sector_next, n++)
        if (*link == object) return link;
    return nullptr;
}

// ---- Static objects -------------------------------------------------------------

DCB* object_PlaceStatic(DcbPool* pool, int32_t x, int32_t height_rule, int32_t z, int32_t yaw, uint32_t shape) {
    DCB* object = Dcb_Take(pool);
    if (!object) return nullptr;
    Dcb_ClearRecord(object);
    object->type = (uint16_t)(shape < LEVEL_SHAPE_SLOTS ? shape : 0);
    object->shape = level_ShapeModel(object->type);
    object->position[0] = x;
    object->position[2] = z;
    const int32_t ground[3] = {x, 0, z};
    int32_t height = height_rule >= 0 ? height_rule >> 4 : Terrain_GetHeight(ground);
    object->position[1] = fx_Add(height, object_GroundOffset(object));
    object->yaw = (int32_t)((uint32_t)yaw & kAngleMask);
    object->pitch = object->roll = 0;
    object->scale = kUnit;
    object->side_flags = kSideStatic;
    object->draw = Object_Draw;
    object->hit_routine = Object_StaticHit;
    object->destroyed_routine = nullptr;
    object->hit_points = object->max_hit_points = kStaticHitPoints;
    Object_SetPartAnimation(object);
    Object_LinkStatic(object);
    return object;
}

void object_AppendStatic(DCB* object) {
    uint32_t n = std::min(Level.static_count, LEVEL_MAX_STATICS);
    for (uint32_t i = 0; i < n; i++)
        if (Level.statics[i] == object) return;
    if (n >= LEVEL_MAX_STATICS) return;
    Level.statics[n] = object;
    Level.static_count = n + 1;
}

const char* object_Text(int32_t number) {
    if (!Game.text_table) return "";
    const StringTableEntry* e = StrTab_Entry(number, Game.text_table);
    return e && e->text ? e->text : "";
}

// The display name of a ground object: its model's name, its group's name
// and its instance number.
void object_DisplayName(const DCB* object, char* out, uint32_t capacity) {
    const PakModel* m = object_Model(object);
    Str_Format("%s %s %d", out, capacity, m ? m->name : "", object_Text(kGroundGroupTexts + object->group),
               (uint32_t)object->instance);
}

// ---- Player collisions ------------------------------------------------------------

bool object_Collides(const DCB* aircraft, const DCB* candidate, int32_t distance) {
    if (!candidate || aircraft->hit_points <= 0 || candidate->hit_points <= 0) return false;
    int64_t r = Object_GetRadius(candidate);
    return distance < ((r + 2 * r) >> 2);
}

// The nearest static object of the aircraft's own world-grid cell, landing
// bases left out, nearer than the range.
DCB* object_NearestInCell(const DCB* aircraft, int32_t range, int32_t* distance) {
    DCB* best = nullptr;
    int32_t best_d = range;
    if (!Terrain.world_grid) return nullptr;
    uint32_t n = 0;
    for (DCB* o = Terrain.world_grid[Object_CellOf(aircraft->position)]; o && n < kChainBound; o = o->sector_next, n++) {
        if (o == aircraft || (o->list_flags & kListLandingBase)) continue;
        int32_t d = object_Distance(o->position, aircraft->position);
        if (d < best_d) best = o, best_d = d;
    }
    *distance = best_d;
    return best;
}

// The nearest object of the aircraft's target list that is a player, an
// enemy or a friendly, airborne or on the ground, nearer than the range.
DCB* object_NearestActive(DCB* aircraft, int32_t range, int32_t* distance) {
    DCB* best = nullptr;
    int32_t best_d = range;
    DcbPoolSet* set = aircraft->pool ? aircraft->pool->set : nullptr;
    if (!set) return nullptr;
    uint32_t n = 0;
    for (DCB* o = set->targets; o && n < kChainBound; o = o->target_next, n++) {
        if (o == aircraft || !(o->side_flags & 0xE) || !(o->state_flags & (kStateAirborne | kStateOnGround))) continue;
        int32_t d = object_Distance(o->position, aircraft->position);
        if (d < best_d) best = o, best_d = d;
    }
    *distance = best_d;
    return best;
}

// ---- Part animation ----------------------------------------------------------------

// The parts the drawer handed over; every write goes through these.
struct PartSet {
    ModelPart* parts;
    uint32_t count;  // parts in the level of detail
    uint32_t lod;
};

PartSet anim_Parts() {
    PartSet s{ModelDraw.anim_parts, ModelDraw.anim_parts ? ModelDraw.anim_last + 1 : 0, ModelDraw.anim_lod};
    if (s.count == 0) s.parts = nullptr;  // anim_last wrapped: no parts
    return s;
}

ModelPart* anim_Part(const PartSet& s, uint32_t i) { return s.parts && i < s.count ? &s.parts[i] : nullptr; }

int32_t anim_Angle(int64_t v) { return (int32_t)((uint32_t)(uint64_t)v & kAngleMask); }

void anim_Show(const PartSet& s, uint32_t i, bool shown) {
    if (ModelPart* p = anim_Part(s, i)) p->flags = shown ? (uint8_t)(p->flags & ~kPartHidden) : (uint8_t)(p->flags | kPartHidden);
}
void anim_Yaw(const PartSet& s, uint32_t i, int64_t v) {
    if (ModelPart* p = anim_Part(s, i)) p->yaw = anim_Angle(v);
}
void anim_Pitch(const PartSet& s, uint32_t i, int64_t v) {
    if (ModelPart* p = anim_Part(s, i)) p->pitch = anim_Angle(v);
}
void anim_Roll(const PartSet& s, uint32_t i, int64_t v) {
    if (ModelPart* p = anim_Part(s, i)) p->roll = anim_Angle(v);
}

// Gear parts 3 and 4 are shown only on the ground; 0..2 always.
void anim_Gear(DCB* object, const PartSet& s) {
    for (uint32_t i = 0; i < 3; i++) anim_Show(s, i, true);
    bool airborne = (object->state_flags & kStateAirborne) != 0;
    anim_Show(s, 3, !airborne);
    anim_Show(s, 4, !airborne);
}

void anim_Rotor(DCB* object, bool twin) {
    PartSet s = anim_Parts();
    if (s.lod > 1) return;
    bool airborne = (object->state_flags & kStateAirborne) != 0;
    anim_Show(s, 1, !airborne);
    anim_Show(s, 2, !airborne);
    anim_Show(s, 3, airborne);
    anim_Show(s, 4, airborne);
    if (!airborne) return;
    int64_t spin = (int64_t)object->control_angle * 8;
    anim_Yaw(s, 3, spin);
    if (twin)
        anim_Yaw(s, 4, -spin);
    else
        anim_Pitch(s, 4, spin);
}

}  // namespace

// ---- Motion ----------------------------------------------------------------------------

void Object_Move(DCB* object) {
    if (!object) return;
    for (int i = 0; i < 3; i++) object->position[i] = fx_Add(object->position[i], object->step[i]);
    object->yaw = (int32_t)((uint32_t)fx_Add(object->yaw, object->yaw_rate) & kAngleMask);
    object->pitch = (int32_t)((uint32_t)fx_Add(object->pitch, object->pitch_rate) & kAngleMask);
    object->roll = (int32_t)((uint32_t)fx_Add(object->roll, object->roll_rate) & kAngleMask);
}

void Object_DirectionFromAttitude(DCB* object) {
    if (!object) return;
    uint32_t turning = object_SetAttitudeRotation(object);
    Vec3 v = {0, 0, kUnit};
    object_TurnZxy(&v, turning & 3);  // a roll leaves the nose where it is
    object->direction[0] = v.x;
    object->direction[1] = v.y;
    object->direction[2] = v.z;
}

void Object_VelocityFromSpeed(DCB* object) {
    if (!object) return;
    uint32_t turning = object_SetAttitudeRotation(object);
    Vec3 v = {0, 0, object->speed};
    object_TurnZxy(&v, turning & 3);
    object->direction[0] = v.x;
    object->direction[1] = v.y;
    object->direction[2] = v.z;
}

void Object_Advance(DCB* object) {
    if (!object || object->speed == 0) return;
    for (int i = 0; i < 3; i++) {
        object->step[i] = fx_Mul(object->direction[i], object->speed);
        object->position[i] = fx_Add(object->position[i], object->step[i]);
    }
}

void Object_SimpleMove(DCB* object) {
    Object_DirectionFromAttitude(object);
    Object_Advance(object);
}

void Object_ApplyAngularRates(DCB* object) {
    if (!object || (object->yaw_rate == 0 && object->pitch_rate == 0 && object->roll_rate == 0)) return;
    Vec3 up = {0, kUnit, 0}, forward = {0, 0, kUnit};
    SinCosSet s;
    Math_SinCos3(object->yaw_rate, object->pitch_rate, object->roll_rate, &s);
    Math_SetRotation(&s);
    uint32_t turning = object_Turning(object->yaw_rate, object->pitch_rate, object->roll_rate);
    object_TurnZxy(&up, turning);
    object_TurnZxy(&forward, turning & 3);
    turning = object_SetAttitudeRotation(object);
    object_TurnZxy(&up, turning);
    object_TurnZxy(&forward, turning);
    int32_t angles[3];
    Math_AnglesFromVectors(&forward, &up, angles);
    object->yaw = angles[0];
    object->pitch = angles[1];
    object->roll = angles[2];
}

bool Object_AtGround(DCB* object) {
    if (!object) return false;
    if (Terrain_GetMaxCornerHeight(object->position) < object->position[1]) return false;
    return Terrain_GetHeight(object->position) >= object->position[1];
}

int32_t Object_GetRadius(const DCB* object) {
    if (!object || (object->flags & kDrawNoSize)) return 0;
    const PakModel* m = object_Model(object);
    return m ? (int32_t)m->radius : 0;
}

void Object_AnimateFrame(DCB* object) {
    if (!object) return;
    // A counter that starts at or below 0 reloads at once.
    if (--object->counter > 0) return;
    object->counter = 4;
    object->frame++;
}

// ---- Grids -------------------------------------------------------------------------------

uint32_t Object_CellOf(const int32_t position[3]) {
    return ((uint32_t)position[2] >> 25) * OBJECT_GRID_SIDE + ((uint32_t)position[0] >> 25);
}

void Object_BeginFrame() {
    // 0 is what cleared stamps hold: a new frame never takes it.
    if (++ObjectGrid.frame_stamp == 0) ObjectGrid.frame_stamp = 1;
}

void Object_LinkSector(DCB* object) {
    if (!object || !Terrain.sector_heads || !Terrain.sector_stamps) return;
    // Its chain link belongs to the world grid while it is linked there, and
    // the terrain draws it from that list.
    if (object->grid_cell) return;
    uint32_t cell = Object_CellOf(object->position);
    if (Terrain.sector_stamps[cell] != ObjectGrid.frame_stamp) {
        Terrain.sector_heads[cell] = nullptr;
        Terrain.sector_stamps[cell] = ObjectGrid.frame_stamp;
    }
    object->sector_next = Terrain.sector_heads[cell];
    Terrain.sector_heads[cell] = object;
}

DCB* Object_SectorHead(uint32_t cell) {
    if (cell >= OBJECT_GRID_CELLS || !Terrain.sector_heads || !Terrain.sector_stamps) return nullptr;
    return Terrain.sector_stamps[cell] == ObjectGrid.frame_stamp ? Terrain.sector_heads[cell] : nullptr;
}

DCB* Object_StaticHead(uint32_t cell) {
    if (cell >= OBJECT_GRID_CELLS || !Terrain.world_grid) return nullptr;
    return Terrain.world_grid[cell];
}

void Object_UnlinkStatic(DCB* object) {
    if (!object || object->grid_cell == 0) return;
    if (DCB** link = object_FindInCell(object->grid_cell - 1, object)) *link = object->sector_next;
    object->sector_next = nullptr;
    object->grid_cell = 0;
}

void Object_LinkStatic(DCB* object) {
    if (!object || !Terrain.world_grid) return;
    uint32_t cell = Object_CellOf(object->position);
    // One chain link per record: an object still linked elsewhere leaves
    // that cell first, and one already at home stays where it is.
    if (object->grid_cell != cell + 1 || !object_FindInCell(cell, object)) {
        Object_UnlinkStatic(object);
        object->sector_next = Terrain.world_grid[cell];
        Terrain.world_grid[cell] = object;
        object->grid_cell = cell + 1;
    }
    object->hit_routine = Object_StaticHit;
    Object_RegisterLists(object);
}

void Object_Delete(DCB* object) {
    if (!object) return;
    Object_UnlinkStatic(object);
    Dcb_QueueDelete(object);
}

// ---- Static objects -----------------------------------------------------------------------

DCB* Object_CreateStatic(int32_t x, int32_t height_rule, int32_t z, int32_t yaw, uint32_t shape) {
    DcbPool* pool = GameMode.server ? &Server.pools.pools[SERVER_POOL_STATICS] : &Client.pools.pools[CLIENT_POOL_STATICS];
    DCB* object = object_PlaceStatic(pool, x, height_rule, z, yaw, shape);
    if (object && GameMode.server) object_AppendStatic(object);
    return object;
}

DCB* Object_CreateStaticClient(int32_t x, int32_t y_rule, int32_t z, int32_t yaw, uint32_t shape) {
    // The record's rule is the placement's without its low four bits:
    // shifted back, sign and all.
    int32_t rule = (int32_t)((uint32_t)y_rule << 4);
    DCB* object = object_PlaceStatic(&Client.pools.pools[CLIENT_POOL_STATICS], x, rule, z, yaw, shape);
    if (object) object->hit_routine = Client_SendHitKeyed;
    return object;
}

void Object_RegisterStatic(DCB* object) {
    if (!object) return;
    object_AppendStatic(object);
    Object_RegisterLists(object);
}

DCB* Object_FindStaticAt(int32_t x, int32_t z) {
    uint32_t n = std::min(Level.static_count, LEVEL_MAX_STATICS);
    for (uint32_t i = 0; i < n; i++) {
        DCB* object = Level.statics[i];
        if (object && object->position[0] == x && object->position[2] == z) return object;
    }
    return nullptr;
}

void Object_RegisterLists(DCB* object) {
    if (!object) return;
    // Only where this process shows the world: a dedicated server has no lists.
    if (GameMode.server && !GameMode.local_client) return;
    uint8_t lists = object->list_flags;
    if (lists & kListSam) object_AppendLevelList(LEVEL_LIST_SAM, object);
    if ((lists & kListBombTarget) && (object->side_flags & kSideEnemy) && Game.bomb_targets_listed)
        object_AppendLevelList(LEVEL_LIST_BOMB_TARGETS, object);
    if (lists & kListLandingBase) object_ListAppend(Level.landing_bases, &Level.landing_base_count, object);
    if (lists & kListBaseMarker) object_AppendLevelList(LEVEL_LIST_BASE_MARKERS, object);
}

void Object_PlaceOnGround(DCB* object) {
    if (!object) return;
    int32_t ground = Terrain_GetHeight(object->position);
    if (object->position[1] <= ground) object->position[1] = fx_Add(ground, object_GroundOffset(object));
}

void Object_ChooseWreck(DCB* object) {
    if (!object) return;
    const PakModel* m = object_Model(object);
    uint32_t radius = m ? m->radius : 0;
    // The size classes take wreck entries 1, 2 and 4 of the four.
    uint32_t entry = radius <= 2u * kUnit ? LSHAPE_WRECK1 : radius <= 8u * kUnit ? LSHAPE_WRECK2 : LSHAPE_WRECK4;
    const LevelShape& wreck = Level.named_shapes[entry];
    // Without its wreck model loaded the object keeps the model it has.
    if (!wreck.model) return;
    object->shape = wreck.model;
    object->type = (uint16_t)wreck.slot;
}

void Object_MarkDestroyed(DCB* object) {
    if (!object || GameMode.multiplayer) return;
    const uint8_t* placement = Level_Placement(object->placement);
    if (!placement) return;
    uint32_t index = proto_U32(placement, PLACE_DESTROYED);
    if (index < CAMPAIGN_DESTROYED_COUNT) Game.campaign_work.destroyed[index] = 1;
}

void Object_StaticHit(DCB* object, DamageRecord* damage) {
    if (!object || !damage || object->hit_points <= 0) return;
    Server_QueueEventC(EV_OBJECT_DESTROYED, damage->weapon_id, kDebrisBudget, EVENT_IN_RANGE, kDebrisRange, nullptr,
                       object->position);
    ObjectCalls.raise_event(0, object->trigger_id, kEventHit, 0);
    // Taken wide: no damage the weapons deal wraps the hit points, and a
    // negative factor never heals.
    int64_t loss = ((int64_t)damage->damage * damage->multiplier) >> 16;
    int64_t left = std::min<int64_t>((int64_t)object->hit_points - loss, object->hit_points);
    if (left > 0) {
        object->hit_points = (int16_t)left;
        return;
    }

    object->hit_points = 0;
    if (!(object->side_flags & kSideQuiet)) {
        char name[TEXT_SCRATCH_SIZE], text[TEXT_SCRATCH_SIZE];
        object_DisplayName(object, name, sizeof name);
        Str_Format("%s%s", text, sizeof text, name, object_Text(kDestroyedText));
        Server_QueueTextC(text, EVENT_TO_ALL, 0, nullptr, 0);
    }
    Object_ChooseWreck(object);
    Object_MarkDestroyed(object);
    ObjectCalls.raise_event(0, object->trigger_id, kEventDestroyedFlag, 0);
    object->flags = 0;
    object->draw = Object_Draw;
    Server_QueueEventC(EV_GROUND_IMPACT, object->id, kLongBudget, EVENT_IN_RANGE, kImpactRange, nullptr,
                       object->position);
    Server_QueueEventC(EV_MODEL_CHANGE, object->type, kLongBudget, EVENT_TO_ALL, 0, nullptr, object->position);
    Ai_GroundDestroyed(object);
    ObjectCalls.raise_event(0, object->trigger_id, kEventDestroyed, 0);
    if (!(object->side_flags & kSideStatic)) object->think = nullptr;
    if (Server.rules && Server.rules->static_destroyed) Server.rules->static_destroyed(object);
    object->list_flags = 0;
    if (object->destroyed_routine) object->destroyed_routine(object);
    Rel_Release(object);
}

// ---- Views, effects and sound ----------------------------------------------------------------

void Object_ReplaceInViews(DCB* object, DCB* replacement) {
    if (!object) return;
    ViewMode* current = Render.current_view;
    if (current && current->subject == object) {
        current->subject = replacement;
        if (!replacement) {
            Render.view_mode = Camera_View(VIEW_COCKPIT);
            Camera_SwitchView();
        }
    }
    // Every view, the keyed ones among them: none may keep a record that
    // goes back to its pool.
    for (ViewMode& v : ViewModes)
        if (v.subject == object) v.subject = replacement;
    if (Camera.subject == object) Camera.subject = replacement;
}

void Object_DeleteFromViews(DCB* object) {
    Object_ReplaceInViews(object, nullptr);
    Object_Delete(object);
}

namespace {

DCB* object_Spawn(DcbPool* pool, uint32_t shape_slot, const int32_t point[3]) {
    if (!point) return nullptr;
    DCB* o = Dcb_Take(pool);
    if (!o) return nullptr;
    Dcb_ClearRecord(o);
    for (int i = 0; i < 3; i++) o->position[i] = point[i];
    o->speed = kSpawnSpeed;
    o->think = Object_SimpleMove;
    o->think2 = object_GroundThink;
    o->type = (uint16_t)shape_slot;
    o->shape = level_ShapeModel(shape_slot);
    o->counter = kSpawnLife;
    o->draw = Object_Draw;
    Dcb_QueueAdd(o);
    return o;
}

}  // namespace

DCB* Object_SpawnEffect(uint32_t shape_slot, const int32_t point[3]) {
    return object_Spawn(&Client.pools.pools[CLIENT_POOL_EFFECTS], shape_slot, point);
}

DCB* Object_SpawnDebris(uint32_t shape_slot, const int32_t point[3]) {
    return object_Spawn(&Client.pools.pools[CLIENT_POOL_DEBRIS], shape_slot, point);
}

void Object_SetSoundPosition(const int32_t point[3]) {
    if (!point) return;
    int32_t d = Camera_DistanceToPoint(point);
    int32_t volume = d < 0 ? 0 : std::max(0, 255 - (d >> 17));
    Vec3 offset = object_Offset(point, Render.eye);
    SoundRequest = SoundEvent{};
    SoundRequest.volume = (uint32_t)volume;
    SoundRequest.pan = (uint32_t)Camera_PanFromOffset(offset.x, offset.y, offset.z, d) & 0xFF;
    SoundRequest.pitch = 0;
    SoundRequest.flags = 0;
    SoundRequest.voice = -1;
    SoundRequest.routine = nullptr;
}

void Object_SoundAtObject(const DCB* object) {
    if (object) Object_SetSoundPosition(object->position);
}

// ---- Player collisions -------------------------------------------------------------------------

bool Player_CheckCollisions(DCB* aircraft) {
    if (!aircraft || aircraft->hit_points <= 0) return false;
    int32_t d = 0;
    DCB* hit = object_NearestInCell(aircraft, kCollisionRange, &d);
    if (!object_Collides(aircraft, hit, d)) {
        hit = object_NearestActive(aircraft, kCollisionRange, &d);
        if (!object_Collides(aircraft, hit, d)) return false;
    }
    const DcbPlayer* p = Player_Aircraft(aircraft);
    bool on_ground = p ? p->on_ground != 0 : (aircraft->state_flags & kStateOnGround) != 0;
    Trace_Event(Client.frame, "collided", hit->type, hit->position[0] >> 16, hit->position[2] >> 16);
    if (on_ground)
        ObjectCalls.crash(aircraft);
    else
        ObjectCalls.explode(aircraft);
    aircraft->hit_points = 0;
    return true;
}

// ---- Model-part animation ------------------------------------------------------------------------

void PartAnim_Frame(DCB* object) {
    if (object) object->frame++;
}

void PartAnim_Gear(DCB* object) {
    PartSet s = anim_Parts();
    if (!object || s.lod > 1) return;
    anim_Gear(object, s);
}

void PartAnim_GearTurret(DCB* object) {
    PartSet s = anim_Parts();
    if (!object || s.lod > 1) return;
    anim_Gear(object, s);
    if (s.count >= 6) anim_Yaw(s, 5, object->control_angle);
}

void PartAnim_Aircraft(DCB* object) {
    PartSet s = anim_Parts();
    if (!object || s.lod < 1 || s.lod > 2) return;
    for (uint32_t i : {25u, 26u, 27u}) anim_Show(s, i, false);
    bool airborne = (object->state_flags & kStateAirborne) != 0;
    for (uint32_t i : {8u, 9u, 10u}) anim_Show(s, i, !airborne);
    for (uint32_t i : {6u, 7u, 9u, 3u, 4u}) {
        anim_Pitch(s, i, 0);
        anim_Roll(s, i, 0);
    }
    for (uint32_t i : {10u, 11u, 12u, 15u, 16u, 21u, 22u}) anim_Roll(s, i, 0);
    anim_Pitch(s, 8, 0);
    int64_t roll_rate = object->roll_rate, pitch_rate = object->pitch_rate;
    anim_Pitch(s, 2, 4 * roll_rate);
    anim_Pitch(s, 1, -4 * roll_rate);
    anim_Roll(s, 1, -roll_rate);
    anim_Roll(s, 2, -roll_rate);
    anim_Pitch(s, 13, -8 * pitch_rate);
    anim_Pitch(s, 14, -8 * pitch_rate);
    bool engine = (object->engine_flags & 1) != 0;
    object->frame = engine ? 1 : 0;
    anim_Show(s, 28, engine);
    anim_Show(s, 29, engine);
}

void PartAnim_Rotor(DCB* object) {
    if (object) anim_Rotor(object, false);
}

void PartAnim_TwinRotor(DCB* object) {
    if (object) anim_Rotor(object, true);
}

void PartAnim_ShowAll(DCB*) {
    PartSet s = anim_Parts();
    for (uint32_t i = 0; i < s.count; i++) anim_Show(s, i, true);
}

const DcbRoutine PartAnimations[PART_ANIMATIONS] = {
    PartAnim_Frame, PartAnim_Gear, PartAnim_GearTurret, PartAnim_Aircraft, PartAnim_Rotor, PartAnim_TwinRotor,
    nullptr,        nullptr,
};

void Object_SetPartAnimation(DCB* object) {
    if (!object) return;
    const PakModel* m = object_Model(object);
    uint32_t index = m && m->file && m->file_size >= kModelAnimationOffset + 4 ? proto_U32(m->file, kModelAnimationOffset)
                                                                                : PART_ANIMATIONS;
    object->part_anim = index < PART_ANIMATIONS ? PartAnimations[index] : nullptr;
}
