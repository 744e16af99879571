// Effects: explosions, smoke, debris, splashes and wrecks (client side).
//
// Effects are short-lived records of the client's effect pool (700) or its
// small pool (8). They never collide, are never sent and are registered
// nowhere; when their lifetime ends they take themselves out of the views
// and delete themselves. Every spawn returns the effect made, or null when
// its pool is empty (nothing else happens then).
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// What the client's event handlers, the weapons and the AI call.
void Effect_Debris(const int32_t position[3], uint32_t pieces);
void Effect_Explosion(const int32_t position[3]);
void Effect_Splash(const int32_t position[3]);
void Effect_Impact(const int32_t position[3]);
void Effect_Burst(const int32_t position[3]);
void Effect_BombImpact(const int32_t position[3]);
void Effect_FlakBurst(const int32_t position[3]);
void Effect_EngineSmoke(DCB* object);

// The effects themselves.
DcbEffect* Fx_SmallExplosion(const int32_t point[3]);     // flashing sprite, flash radius 190
DcbEffect* Fx_FlakBurst(const int32_t point[3]);          // flashing sprite, flash radius 95
DcbEffect* Fx_LargeExplosion(const int32_t point[3]);     // fireballs, debris and flashes, thrown upward
DcbEffect* Fx_Explosion(const int32_t point[3]);          // the same with more debris, no upward bias
DcbEffect* Fx_BombCluster(const int32_t point[3]);        // 64 delayed explosions or splashes within 32.0
DcbEffect* Fx_Debris(const int32_t point[3], uint32_t count);  // tumbling chunks
DcbEffect* Fx_SmokeTrail(const DCB* object);              // one growing puff at a smoking aircraft
DcbEffect* Fx_BurningWreck(const int32_t point[3]);       // effect pool
DcbEffect* Fx_BurningWreckSmall(const int32_t point[3]);  // small pool
DcbEffect* Fx_GroundImpact(const int32_t point[3]);       // on the ground under the point
DcbEffect* Fx_WaterSplash(const int32_t point[3]);
DcbEffect* Fx_Splash(const int32_t point[3]);             // crash into water
DcbEffect* Fx_SplashSmall(const int32_t point[3]);        // the same from the small pool

// Lifetime of a new burning wreck (callers may change it).
constexpr int32_t FX_WRECK_LIFETIME = 1200;
// Lifetime of a debris chunk.
constexpr int32_t FX_CHUNK_LIFETIME = 160;
// Pieces of a large explosion at most: fireballs, debris, flashes.
constexpr uint32_t FX_FIREBALL_DIRECTIONS = 10;
extern const int32_t FireballDirections[FX_FIREBALL_DIRECTIONS][3];

// The think and draw routines effects run (a test may step them).
void Fx_Animate(DCB* effect);      // animated sprites
void Fx_GrowingPuff(DCB* effect);  // smoke puffs left by pieces and trails
void Fx_FireballStep(DCB* effect);
void Fx_DebrisStep(DCB* effect);
void Fx_ChunkStep(DCB* effect);
void Fx_WreckBurn(DCB* effect);
void Fx_WreckSmoke(DCB* effect);
void Fx_Delay(DCB* effect);        // a bomb-cluster sprite waiting to start
void Fx_DrawFlash(DCB* effect);    // a flashing sprite: the screen flash, then the sprite

// The effect fields of a record, or null when it is not one of an effect
// pool (too small to hold them).
DcbEffect* Fx_Record(DCB* object);
// Animation frames of a model's first material (a model without one, or a
// count of 0, has one frame).
uint32_t Fx_ModelFrames(const void* model);
