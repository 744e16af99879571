// Stand-in terrain: flat land at height 0.
#include "render/terrain.h"

int32_t Terrain_GetHeight(int32_t, int32_t) { return 0; }
bool Terrain_IsLand(int32_t, int32_t) { return true; }
