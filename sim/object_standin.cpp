// Stand-in object motion and the level's static objects: objects move by
// their step and turn by their rates; the sector grid comes later.
#include "engine/math/fixed.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/level.h"
#include "sim/object.h"
#include "sim/server.h"
#include "sim/weapons.h"

void Object_Draw(DCB*) {}

void Object_Move(DCB* object) {
    if (!object) return;
    for (int i = 0; i < 3; i++) object->position[i] = fx_Add(object->position[i], object->step[i]);
    object->yaw = (int32_t)((uint32_t)fx_Add(object->yaw, object->yaw_rate) & kAngleMask);
    object->pitch = (int32_t)((uint32_t)fx_Add(object->pitch, object->pitch_rate) & kAngleMask);
    object->roll = (int32_t)((uint32_t)fx_Add(object->roll, object->roll_rate) & kAngleMask);
}

void Object_Delete(DCB* object) {
    if (object) Dcb_QueueDelete(object);
}

namespace {
// A static object at x, z with its yaw and shape; height_rule is a height,
// or below zero the ground's height.
DCB* object_PlaceStatic(DcbPool* pool, int32_t x, int32_t height_rule, int32_t z, int32_t yaw, uint32_t shape) {
    DCB* object = Dcb_Take(pool);
    if (!object) return nullptr;
    object->position[0] = x;
    const int32_t ground[3] = {x, 0, z};
    object->position[1] = height_rule >= 0 ? height_rule >> 4 : Terrain_GetHeight(ground);
    object->position[2] = z;
    object->yaw = (int32_t)((uint32_t)yaw & kAngleMask);
    object->pitch = object->roll = 0;
    object->type = (uint16_t)(shape < LEVEL_SHAPE_SLOTS ? shape : 0);
    object->shape = level_ShapeModel(object->type);
    object->scale = 0x10000;
    object->draw = Object_Draw;
    return object;
}
}  // namespace

DCB* Object_CreateStaticClient(int32_t x, int32_t y_rule, int32_t z, int32_t yaw, uint32_t shape) {
    // The rule's low 28 bits, sign-extended.
    int32_t rule = (int32_t)((uint32_t)y_rule << 4);
    DCB* object = object_PlaceStatic(&Client.pools.pools[CLIENT_POOL_STATICS], x, rule, z, yaw, shape);
    if (object) object->hit_points = object->max_hit_points = 100;
    return object;
}

void Object_RegisterStatic(DCB* object) {
    if (!object || Level.static_count >= LEVEL_MAX_STATICS) return;
    Level.statics[Level.static_count++] = object;
}

DCB* Object_FindStaticAt(int32_t x, int32_t z) {
    uint32_t n = Level.static_count < LEVEL_MAX_STATICS ? Level.static_count : LEVEL_MAX_STATICS;
    for (uint32_t i = 0; i < n; i++) {
        DCB* object = Level.statics[i];
        if (object && object->position[0] == x && object->position[2] == z) return object;
    }
    return nullptr;
}

void Object_LinkSector(DCB*) {}

// Damage wears a static object down; what a destroyed one leaves comes
// with the object code.
void Object_StaticHit(DCB* object, DamageRecord* damage) {
    if (!object || !damage) return;
    int64_t loss = ((int64_t)damage->damage * damage->multiplier) >> 16;
    int64_t left = (int64_t)object->hit_points - loss;
    object->hit_points = (int16_t)(left < 0 ? 0 : left > object->hit_points ? object->hit_points : left);
}

DCB* Object_CreateStatic(int32_t x, int32_t height_rule, int32_t z, int32_t yaw, uint32_t shape) {
    DCB* object = object_PlaceStatic(&Server.pools.pools[SERVER_POOL_STATICS], x, height_rule, z, yaw, shape);
    if (object) object->hit_routine = Object_StaticHit;
    return object;
}

// Wreck models come with the model loader: the object keeps its own.
void Object_ChooseWreck(DCB*) {}

// Objects keep the height their placement gave until the motion code
// settles ground objects on the terrain.
void Object_PlaceOnGround(DCB*) {}

void Object_RegisterLists(DCB* object) { Object_RegisterStatic(object); }
