// Effects: explosions, smoke, debris, splashes and wrecks (client side).
#pragma once

#include <cstdint>

#include "sim/dcb.h"

void Effect_Debris(const int32_t position[3], uint32_t pieces);
void Effect_Explosion(const int32_t position[3]);
void Effect_Splash(const int32_t position[3]);
void Effect_Impact(const int32_t position[3]);
void Effect_Burst(const int32_t position[3]);
void Effect_BombImpact(const int32_t position[3]);
void Effect_FlakBurst(const int32_t position[3]);
void Effect_EngineSmoke(DCB* object);
