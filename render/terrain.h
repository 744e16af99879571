// Terrain: the ground's height and whether it is land or water.
#pragma once

#include <cstdint>

// Height of the ground at x, z (world units, 16.16).
int32_t Terrain_GetHeight(int32_t x, int32_t z);
// True over land, false over water.
bool Terrain_IsLand(int32_t x, int32_t z);
