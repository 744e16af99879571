// Level routines shared by the level, session and object code.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// The server's pool set for a level (slots 0..3); 0 when memory ran out.
int level_CreateServerPools();
// The client's pool set and remote pool; 0 when memory ran out.
int level_CreateClientPools();

// ART.CFG: opens the file, reads the tables and closes it. A missing file,
// section or key leaves the colours as they were.
void level_ReadArtConfig(const char* name);
// cool_haze of the current region and time, then every "REG%d_TOD%d"
// section that exists.
void level_ReadArtTables();
// The 33 colour bytes of one section into the tables of region and time
// (0-based).
void level_ReadRegionColours(const char* section, uint32_t region, uint32_t time);
// Level.sky_ramps at the current region and time's entries.
void level_SelectArtEntries();
// The terrain's haze distance and shift from cool_haze.
void level_SelectHazeScale();

// The speed an aircraft that starts in the air flies at: 0.6 units a tick,
// about 227 knots.
constexpr int32_t LEVEL_START_SPEED = 0x9999;
