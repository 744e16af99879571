// Stand-in effects.
#include "sim/effects.h"

// Gives each effect call an empty body, so callers link and run but no effect appears.
void Effect_Debris(const int32_t*, uint32_t) {}
void Effect_Explosion(const int32_t*) {}
void Effect_Splash(const int32_t*) {}
void Effect_Impact(const int32_t*) {}
void Effect_Burst(const int32_t*) {}
void Effect_BombImpact(const int32_t*) {}
void Effect_FlakBurst(const int32_t*) {}
void Effect_EngineSmoke(DCB*) {}
