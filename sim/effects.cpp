// Effects: animated and flashing sprites, fireball and debris pieces with
// the smoke they leave, tumbling debris chunks, bomb clusters, burning
// wrecks and their smoke. All motion is integer; nothing is allocated: every
// effect is a record of the client's effect pool or its small pool.
#include "sim/effects.h"

#include <cstdlib>

#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "render/pak.h"
#include "render/stars.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/level.h"
#include "sim/object.h"

namespace {

// Taken from the vertical speed on each step of a fireball or debris piece, so positive y is up.
constexpr int32_t kGravity = 0x52;
constexpr uint8_t kFlagsScaled = 0x14;  // no rotation, scaled
constexpr uint16_t kFlashExplosion = 190;
constexpr uint16_t kFlashFlak = 95;
constexpr int32_t kChunkSpeed = 0x6000;
constexpr int32_t kChunkSpin = 0x140000;
constexpr int32_t kWreckPuffEvery = 30;
constexpr int32_t kWreckSmokeLife = 512;
constexpr uint32_t kClusterCount = 64;

// A record of the effect pool or the small pool, set up as a plain effect:
// the named shape, no speed, no ground test.
DcbEffect* fx_Spawn(bool small, uint32_t shape, const int32_t point[3]) {
    // The shape is checked before it indexes named_shapes. This routine does not write think or
    // lifetime itself, so each maker has to set both.
    if (!point || shape >= LSHAPE_COUNT) return nullptr;
    const LevelShape& s = Level.named_shapes[shape];
    DCB* o = small ? Object_SpawnDebris(s.slot, point) : Object_SpawnEffect(s.slot, point);
    DcbEffect* e = Fx_Record(o);
    if (!e) {
        // A record that is too small for the effect fields is given back here, otherwise it would
        // hold its pool slot with nothing to end it.
        if (o) Object_Delete(o);
        return nullptr;
    }
    e->shape = s.model;
    e->speed = 0;
    e->think2 = nullptr;
    e->counter = 0;
    e->draw = Object_Draw;
    return e;
}

// An animated sprite walks through its model's frames once, 2^k ticks each.
void fx_StartSprite(DcbEffect* e, uint8_t k) {
    e->frame_shift = k;
    // With 8 frames and k = 3 the lifetime is 64. The 64th step deletes the sprite, so the counter
    // gets no further than 62 and the last frame shown is 62 >> 3 = 7.
    e->lifetime = (int32_t)(Fx_ModelFrames(e->shape) << k);
    e->counter = 0;
    e->frame = 0;
    e->think = Fx_Animate;
}

DcbEffect* fx_Flash(uint32_t shape, const int32_t point[3], uint16_t radius, uint8_t k) {
    DcbEffect* e = fx_Spawn(false, shape, point);
    if (!e) return nullptr;
    fx_StartSprite(e, k);
    e->flash_radius = radius;
    // Must follow fx_Spawn, which sets the plain Object_Draw.
    e->draw = Fx_DrawFlash;
    return e;
}

// A sprite on the ground at the point, level.
DcbEffect* fx_OnGround(bool small, uint32_t shape, const int32_t point[3]) {
    // Tested here because the next line reads the point, and fx_Spawn would see only the local
    // copy.
    if (!point) return nullptr;
    int32_t p[3] = {point[0], Terrain_GetHeight(point), point[2]};
    DcbEffect* e = fx_Spawn(small, shape, p);
    if (!e) return nullptr;
    e->yaw = e->pitch = e->roll = 0;
    fx_StartSprite(e, 3);
    return e;
}

// A signed random offset of up to mask / 2 either way.
int32_t fx_Jitter(uint32_t mask) { return (int32_t)(Util_Random() & mask) - (int32_t)((mask + 1) / 2); }

void fx_Move(DcbEffect* e) {
    for (int i = 0; i < 3; i++) e->position[i] = fx_Add(e->position[i], e->effect_velocity[i]);
}

// Counts a tick of the effect's life: true when it ended (the effect is
// then out of the views and deleted).
bool fx_Expired(DcbEffect* e) {
    // A lifetime of 1 or less ends on this call. When it returns true the caller must return at
    // once and leave the record alone.
    e->lifetime--;
    if (e->lifetime > 0) return false;
    Object_DeleteFromViews(e);
    return true;
}

// A growing smoke puff left by a piece: k ticks a frame, started `start`
// ticks into its animation.
void fx_LeavePuff(const DcbEffect* from, uint32_t jitter_mask, int32_t scale, uint8_t k, int32_t start) {
    int32_t p[3];
    for (int i = 0; i < 3; i++) p[i] = fx_Add(from->position[i], fx_Jitter(jitter_mask));
    DcbEffect* e = fx_Spawn(false, LSHAPE_SMOKE, p);
    if (!e) return;
    e->flags = kFlagsScaled;
    e->scale = scale;
    // Resets counter, lifetime and think, so the three assignments below have to come after it.
    fx_StartSprite(e, k);
    // Started part way: what it has left of its frames. A start past the
    // end leaves one tick.
    e->counter = start;
    // With 8 frames and k = 4 the lifetime is 128, and a start of 20 leaves 108 ticks, beginning
    // at frame 1. With a start of 130 the single tick left expires before Fx_Animate picks a
    // frame, so none past the end is chosen.
    e->lifetime = e->lifetime > start ? e->lifetime - start : 1;
    e->think = Fx_GrowingPuff;
}

// A direction turned by an attitude.
void fx_Turn(Vec3* v, int32_t yaw, int32_t pitch, int32_t roll) {
    // Sets the rotation that Math_TurnZxy then applies, so the two calls must stay together and in
    // this order.
    Math_SetRotationAngles(yaw, pitch, roll);
    Math_TurnZxy(v);
}

// The factor is in 256ths: 0x6666 with 0xE0 gives 0x5999. The product is taken in 64 bits so that
// it cannot overflow before the shift.
int32_t fx_Speed(int32_t direction, int32_t factor) { return fx_Wrap(((int64_t)direction * factor) >> 8); }

DcbEffect* fx_SpawnFireball(const int32_t point[3], uint32_t index) {
    if (index >= FX_FIREBALL_DIRECTIONS) return nullptr;
    Vec3 v = {FireballDirections[index][0], FireballDirections[index][1], FireballDirections[index][2]};
    int32_t yaw = (int32_t)(Util_Random() & 0x3FFFFF) - 0x200000;
    int32_t pitch = (int32_t)(Util_Random() & 0x1FFFFF) - 0x100000;
    int32_t roll = (int32_t)(Util_Random() & kAngleMask);
    fx_Turn(&v, yaw, pitch, roll);
    DcbEffect* e = fx_Spawn(false, LSHAPE_EXPLOSION5, point);
    if (!e) return nullptr;
    e->flags = kFlagsScaled;
    // The first four directions get the smaller fireballs, 0x2000 to 0x3FFF; the others get 0x4000
    // to 0x5FFF.
    e->scale = (int32_t)(Util_Random() & 0x1FFF) + (index < 4 ? 0x2000 : 0x4000);
    // 0xE0 to 0xFF, so a fireball starts at between 7/8 and just under the full table speed.
    int32_t factor = 0xE0 + (int32_t)(Util_Random() & 0x1F);
    e->effect_velocity[0] = fx_Speed(v.x, factor);
    e->effect_velocity[1] = fx_Speed(v.y, factor);
    e->effect_velocity[2] = fx_Speed(v.z, factor);
    e->counter = 4 + (int32_t)(Util_Random() & 0x1F);
    // Counter and lifetime always add up to 0x80, since each step raises one and lowers the other.
    // A random start thus varies how long the piece lives, while counter >> 4 stays within frames
    // 0 to 7.
    e->lifetime = 0x80 - e->counter;
    e->think = Fx_FireballStep;
    return e;
}

DcbEffect* fx_SpawnDebrisPiece(const int32_t point[3]) {
    Vec3 v = {0, 0, 0x6666};  // 0.4 ahead
    int32_t pitch = (int32_t)(Util_Random() & 0xFFFFFF) - 0x800000;
    int32_t yaw = (int32_t)(Util_Random() & kAngleMask);
    fx_Turn(&v, yaw, pitch, 0);
    DcbEffect* e = fx_Spawn(false, LSHAPE_SMOKE, point);
    if (!e) return nullptr;
    e->flags = kFlagsScaled;
    e->scale = 0x2000 + (int32_t)(Util_Random() & 0x1FFF);
    int32_t factor = 0xA0 + (int32_t)(Util_Random() & 0x1F);
    e->effect_velocity[0] = fx_Speed(v.x, factor);
    e->effect_velocity[1] = fx_Speed(v.y, factor);
    e->effect_velocity[2] = fx_Speed(v.z, factor);
    // Sets a lifetime of 8 ticks a frame, but Fx_DebrisStep advances the frame every 16. A model
    // of 8 frames lives 64 ticks and gets as far as frame 3.
    fx_StartSprite(e, 3);
    e->think = Fx_DebrisStep;
    return e;
}

// Turns a falling piece into a rising one and gives even a level one 0x200 of lift.
void fx_Upward(DcbEffect* e) { e->effect_velocity[1] = (int32_t)fx_Abs(e->effect_velocity[1]) + 0x200; }

// The pieces of an explosion; the first effect made, or null.
DcbEffect* fx_Blast(const int32_t point[3], uint32_t debris, bool upward) {
    if (!point) return nullptr;
    DcbEffect* first = nullptr;
    // n is 2 to 9 and the loop runs down to 0, which makes 3 to 10 fireballs. The highest index
    // must stay below FX_FIREBALL_DIRECTIONS: a larger one makes fx_SpawnFireball return null and
    // ends the loop at its first pass.
    uint32_t n = 2 + (Util_Random() & 7);
    for (int32_t i = (int32_t)n; i >= 0; i--) {
        DcbEffect* e = fx_SpawnFireball(point, (uint32_t)i);
        if (!e) break;
        if (upward) fx_Upward(e);
        if (!first) first = e;
    }
    // Still tried when the fireball loop broke off early; each group stops by itself at its first
    // failed spawn.
    for (uint32_t i = 0; i < debris; i++) {
        DcbEffect* e = fx_SpawnDebrisPiece(point);
        if (!e) break;
        if (upward) fx_Upward(e);
        if (!first) first = e;
    }
    for (int i = 0; i < 3; i++) {
        int32_t p[3];
        // Each flash is moved by up to 0x10000 on each axis, so the three do not sit on one spot.
        for (int j = 0; j < 3; j++) p[j] = fx_Add(point[j], fx_Jitter(0x1FFFF));
        DcbEffect* e = fx_Flash(LSHAPE_EXPLOSION2, p, kFlashExplosion, 4);
        if (!e) break;
        if (!first) first = e;
    }
    return first;
}

DcbEffect* fx_Wreck(bool small, const int32_t point[3]) {
    DcbEffect* e = fx_Spawn(small, LSHAPE_FLAMES, point);
    if (!e) return nullptr;
    e->flags = 4;
    e->lifetime = FX_WRECK_LIFETIME;
    // Counts the ticks up to the next smoke puff in Fx_WreckBurn.
    e->effect_timer = 0;
    e->think = Fx_WreckBurn;
    return e;
}

}  // namespace

// The order matters. fx_SpawnFireball makes indices below 4 smaller, and fx_Blast counts down to
// 0, so the smallest blast uses just the first three rows, which all point upward.
const int32_t FireballDirections[FX_FIREBALL_DIRECTIONS][3] = {
    {0x3333, 0x3333, 0x3333},   {-0x3333, 0x3333, -0x3333}, {0x3333, 0x3333, -0x3333}, {-0x3333, 0x3333, 0x3333},
    {0, 0, 0x6666},             {0x6666, 0, 0},             {0, 0, -0x6666},           {-0x6666, 0, 0},
    {-0x3333, 0x1999, 0x1999},  {0x1999, -0x1999, -0x3333},
};

DcbEffect* Fx_Record(DCB* object) {
    // The cast below checks nothing at run time, so the pool's record size has to show first that
    // the effect fields fit.
    if (!object || !object->pool || object->pool->record_size < sizeof(DcbEffect)) return nullptr;
    return static_cast<DcbEffect*>(object);
}

uint32_t Fx_ModelFrames(const void* model) {
    const PakModel* m = static_cast<const PakModel*>(model);
    // Each level is tested before the next is read. The fallback of 1 gives fx_StartSprite a
    // lifetime above zero.
    if (!m || m->object_count == 0 || !m->objects || m->objects[0].part_count == 0 || !m->objects[0].parts)
        return 1;
    const ModelMesh* mesh = m->objects[0].parts[0].mesh;
    if (!mesh || mesh->material_count == 0 || !mesh->materials) return 1;
    uint32_t frames = mesh->materials[0].frames;
    return frames ? frames : 1;
}

// ---- Think and draw routines ---------------------------------------------------------

void Fx_Animate(DCB* object) {
    DcbEffect* e = Fx_Record(object);
    if (!e || fx_Expired(e)) return;
    // The frame is taken before the counter moves on, so a new sprite's first step shows frame 0.
    e->frame = (uint8_t)(e->counter >> e->frame_shift);
    e->counter++;
}

void Fx_GrowingPuff(DCB* object) {
    DcbEffect* e = Fx_Record(object);
    if (!e) return;
    // Grows by 1/256 of itself plus 0x300: 0x2000 becomes 0x2320. This comes before Fx_Animate
    // because that call may delete the record.
    e->scale = fx_Add(e->scale, (e->scale >> 8) + 0x300);
    Fx_Animate(e);
}

void Fx_FireballStep(DCB* object) {
    DcbEffect* e = Fx_Record(object);
    if (!e || fx_Expired(e)) return;
    // Puffs start at counter 32 and come every 8 ticks, the last at 120, so a fireball leaves 12
    // at most.
    if ((e->counter & 7) == 0 && e->counter >= 32) {
        // The mean of a random size and the fireball's own: 0x8000 and 0x4000 give 0x6000.
        int32_t scale = (int32_t)(((int64_t)(Util_Random() & 0xFFFF) + e->scale) / 2);
        // The start grows with the counter, so puffs left late begin further into their animation
        // and tend to be shorter-lived.
        fx_LeavePuff(e, 0xFFFF, scale, 4, (int32_t)(Util_Random() & 31) + e->counter / 8);
    }
    e->frame = (uint8_t)(e->counter >> 4);
    e->counter++;
    // Moves before the speed changes, so the first step uses the launch velocity as it was set.
    fx_Move(e);
    // Sideways speed loses 1/128 a tick, for example 22937 - 179 = 22758. Vertical speed has no
    // drag here, just gravity.
    e->effect_velocity[0] -= e->effect_velocity[0] >> 7;
    e->effect_velocity[2] -= e->effect_velocity[2] >> 7;
    e->effect_velocity[1] = fx_Sub(e->effect_velocity[1], kGravity);
}

void Fx_DebrisStep(DCB* object) {
    DcbEffect* e = Fx_Record(object);
    if (!e || fx_Expired(e)) return;
    // Counter 0 counts too, so the trail begins on the piece's first step and gets a puff every 4
    // ticks.
    if ((e->counter & 3) == 0) {
        int32_t scale = (int32_t)(((int64_t)(Util_Random() & 0xFFF) + e->scale) / 2);
        fx_LeavePuff(e, 0x3FFF, scale, 3, (int32_t)(Util_Random() & 15) + e->counter / 16);
    }
    e->frame = (uint8_t)(e->counter >> 4);
    e->counter++;
    fx_Move(e);
    // Unlike a fireball, drag of 1/256 acts on all three axes, before gravity is taken off.
    for (int i = 0; i < 3; i++) e->effect_velocity[i] -= e->effect_velocity[i] >> 8;
    e->effect_velocity[1] = fx_Sub(e->effect_velocity[1], kGravity);
}

void Fx_ChunkStep(DCB* object) {
    DcbEffect* e = Fx_Record(object);
    if (!e || fx_Expired(e)) return;
    Object_Advance(e);
    // The drag itself grows, so the speed lost after n steps is n * (n + 1). From 0x6000 a chunk
    // has 84 left after step 156 and stops on step 157, just before its 160 ticks are up.
    e->drag += 2;
    e->speed = e->speed > e->drag ? e->speed - e->drag : 0;
    // The unsigned cast and the mask keep the growing angle within one turn.
    e->yaw = (int32_t)((uint32_t)(e->yaw + kChunkSpin) & kAngleMask);
    e->pitch = (int32_t)((uint32_t)(e->pitch + kChunkSpin) & kAngleMask);
    e->roll = (int32_t)((uint32_t)(e->roll + kChunkSpin) & kAngleMask);
}

void Fx_WreckBurn(DCB* object) {
    DcbEffect* e = Fx_Record(object);
    if (!e) return;
    e->frame++;
    if (fx_Expired(e)) return;
    // A wreck with the full 1200 ticks sends up 39 puffs, at ticks 30 to 1170; on tick 1200 it
    // expires before reaching this test.
    if (++e->effect_timer < kWreckPuffEvery) return;
    e->effect_timer = 0;
    // Smoke comes from the effect pool even when the wreck is in the small one. The timer is
    // already reset, so a failed spawn skips this puff and the next try is 30 ticks later.
    DcbEffect* s = fx_Spawn(false, LSHAPE_SMOKE, e->position);
    if (!s) return;
    s->flags = kFlagsScaled;
    s->scale = 0xC000;
    s->lifetime = kWreckSmokeLife;
    s->effect_velocity[1] = 0x1000;
    // Gives 5 to 20, never negative, so all wreck smoke is pushed toward positive x and z.
    s->drift_x = 12 + (int32_t)(Util_Random() & 15) - 7;
    s->drift_z = 12 + (int32_t)(Util_Random() & 15) - 7;
    s->think = Fx_WreckSmoke;
}

void Fx_WreckSmoke(DCB* object) {
    DcbEffect* e = Fx_Record(object);
    if (!e || fx_Expired(e)) return;
    // Used here as a growth rate: each step adds 8 more to the scale than the step before.
    e->effect_timer += 8;
    e->scale = fx_Add(e->scale, e->effect_timer);
    // The drift is added to the velocity, not the position, so the smoke leans over more and more
    // as it rises.
    e->effect_velocity[0] = fx_Add(e->effect_velocity[0], e->drift_x);
    e->effect_velocity[1] = fx_Add(e->effect_velocity[1], 6);
    e->effect_velocity[2] = fx_Add(e->effect_velocity[2], e->drift_z);
    fx_Move(e);
    e->counter++;
    // Over the 512 ticks set by Fx_WreckBurn the counter reaches 511, which gives frames 0 to 3.
    e->frame = (uint8_t)(e->counter >> 7);
}

void Fx_Delay(DCB* object) {
    DcbEffect* e = Fx_Record(object);
    if (!e) return;
    // The wait does not go through fx_Expired, so the lifetime is untouched and the sprite still
    // plays in full.
    if (e->effect_timer > 0) {
        e->effect_timer--;
        return;
    }
    e->think = Fx_Animate;
    if (e->delay_flash) e->draw = Fx_DrawFlash;
    // Takes the first animation step on the same tick. It comes last because it may delete the
    // record.
    Fx_Animate(e);
}

void Fx_DrawFlash(DCB* object) {
    DcbEffect* e = Fx_Record(object);
    if (!e) return;
    // Added on every draw, so the flash lasts as long as the sprite is drawn. A radius of 190 is
    // passed as 6225920.
    Glare_AddFlash(e, (int32_t)e->flash_radius << 15);
    Object_Draw(e);
}

// ---- Spawning -----------------------------------------------------------------------

DcbEffect* Fx_SmallExplosion(const int32_t point[3]) { return fx_Flash(LSHAPE_EXPLOSION1, point, kFlashExplosion, 3); }
DcbEffect* Fx_FlakBurst(const int32_t point[3]) { return fx_Flash(LSHAPE_FLAK, point, kFlashFlak, 3); }
// 4 to 11 debris pieces; with up to 10 fireballs and 3 flashes a call takes at most 24 records.
DcbEffect* Fx_LargeExplosion(const int32_t point[3]) { return fx_Blast(point, 4 + (Util_Random() & 7), true); }
// 4 to 19 debris pieces, so up to 32 records.
DcbEffect* Fx_Explosion(const int32_t point[3]) { return fx_Blast(point, 4 + (Util_Random() & 15), false); }

DcbEffect* Fx_BombCluster(const int32_t point[3]) {
    if (!point) return nullptr;
    DcbEffect* first = nullptr;
    for (uint32_t i = 0; i < kClusterCount; i++) {
        int32_t d = (int32_t)(Util_Random() & 0x1FFFFF);
        int32_t heading = (int32_t)(Util_Random() & kAngleMask);
        // The distance is uniform along the radius, so hits crowd toward the centre. A quarter
        // turn added to the heading makes the second sine a cosine. The height is filled in once x
        // and z are known.
        int32_t p[3] = {fx_Add(point[0], fx_Mul(d, Math_Sin(heading))), 0,
                        fx_Add(point[2], fx_Mul(d, Math_Sin(heading + kAngleQuarter)))};
        p[1] = Terrain_GetHeight(p);
        DcbEffect* e = Terrain_IsLand(p) ? Fx_SmallExplosion(p) : Fx_WaterSplash(p);
        if (!e) break;
        // Must be read before draw is replaced below. It is true for an explosion and false for a
        // splash, and lets Fx_Delay restore the flash, which would otherwise light up during the
        // wait.
        e->delay_flash = e->draw == Fx_DrawFlash;
        e->draw = Object_Draw;
        e->effect_timer = (int32_t)(Util_Random() & 31);
        // Replaces the Fx_Animate that the sprite's maker set; Fx_Delay puts it back after 0 to 31
        // ticks.
        e->think = Fx_Delay;
        if (!first) first = e;
    }
    return first;
}

DcbEffect* Fx_Debris(const int32_t point[3], uint32_t count) {
    if (!point) return nullptr;
    DcbEffect* first = nullptr;
    for (uint32_t i = 0; i < count; i++) {
        int32_t r[3];
        for (int j = 0; j < 3; j++) r[j] = (int32_t)(Util_Random() & kAngleMask) - 0x1000000;
        Vec3 v = {r[0], r[1], r[2]};
        // Brings the random vector to a common length, so chunks leave at about the same speed
        // whichever way they go.
        Math_FastNormalize(&v);
        DcbEffect* e = fx_Spawn(false, LSHAPE_DEBRIS, point);
        if (!e) break;
        e->scale = 0x18000 + (int32_t)(Util_Random() & 0x1FFFF);
        // The base 0x18000 has its low two bits clear, so the random part alone picks one of
        // frames 0 to 3.
        e->frame = (uint8_t)(e->scale & 3);
        // kFlagsScaled without its 4 bit, since chunks change their attitude on every step.
        e->flags = 0x10;
        e->speed = kChunkSpeed;
        e->direction[0] = v.x;
        e->direction[1] = v.y;
        e->direction[2] = v.z;
        // The random direction's words are its starting attitude too.
        e->yaw = (int32_t)((uint32_t)r[0] & kAngleMask);
        e->pitch = (int32_t)((uint32_t)r[1] & kAngleMask);
        e->roll = (int32_t)((uint32_t)r[2] & kAngleMask);
        e->lifetime = FX_CHUNK_LIFETIME;
        e->drag = 0;
        e->think = Fx_ChunkStep;
        if (!first) first = e;
    }
    return first;
}

DcbEffect* Fx_SmokeTrail(const DCB* object) {
    if (!object) return nullptr;
    DcbEffect* e = fx_Spawn(false, LSHAPE_SMOKE, object->position);
    if (!e) return nullptr;
    e->flags = kFlagsScaled;
    e->scale = 0x2000;
    // 4 ticks a frame. It sets Fx_Animate as think, so the growing routine has to be assigned
    // after it.
    fx_StartSprite(e, 2);
    e->think = Fx_GrowingPuff;
    return e;
}

DcbEffect* Fx_BurningWreck(const int32_t point[3]) { return fx_Wreck(false, point); }
DcbEffect* Fx_BurningWreckSmall(const int32_t point[3]) { return fx_Wreck(true, point); }
DcbEffect* Fx_GroundImpact(const int32_t point[3]) { return fx_OnGround(false, LSHAPE_SPLASH1, point); }
// Also used by Fx_BombCluster for hits that are not on land.
DcbEffect* Fx_WaterSplash(const int32_t point[3]) { return fx_OnGround(false, LSHAPE_SPLASH3, point); }
DcbEffect* Fx_Splash(const int32_t point[3]) { return fx_OnGround(false, LSHAPE_SPLASH2, point); }
DcbEffect* Fx_SplashSmall(const int32_t point[3]) { return fx_OnGround(true, LSHAPE_SPLASH2, point); }

// ---- What the rest of the client calls -------------------------------------------------

void Effect_Debris(const int32_t position[3], uint32_t pieces) { Fx_Debris(position, pieces); }
// This and the other Effect_ calls drop the returned record, so their callers cannot tell when a
// pool was empty.
void Effect_Explosion(const int32_t position[3]) { Fx_Explosion(position); }
void Effect_Splash(const int32_t position[3]) { Fx_Splash(position); }
void Effect_Impact(const int32_t position[3]) { Fx_GroundImpact(position); }
void Effect_Burst(const int32_t position[3]) { Fx_SmallExplosion(position); }
void Effect_BombImpact(const int32_t position[3]) { Fx_BombCluster(position); }
void Effect_FlakBurst(const int32_t position[3]) { Fx_FlakBurst(position); }
void Effect_EngineSmoke(DCB* object) { Fx_SmokeTrail(object); }
