// Session start, world reset and object registration.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

struct PlayerSlot;

// Stirs the random generator with the tick count.
void Session_StirRandom();
// Server side: a mission starts on a loaded level.
void Session_Start();
// Server side: the mission restarts in place (session id + 1).
void Session_Restart();
// Server side: the next level is loaded (session id + 1, every slot's
// level pending again).
void Session_NextLevel();
// Client side counterparts.
void Session_ClientStart();
void Session_ClientRestart();
void Session_ClientLevelChange();
// The aircraft of a player slot on the server, from pool slot 0: model,
// start, route and group from the mission's start tables. Null when the
// pool is empty.
DCB* Session_CreatePlayerAircraft(PlayerSlot* slot);
// An aircraft that survived a restart enters the new session: the active
// and target lists, its group, and back at its start.
void Session_RegisterPlayerObject(DCB* aircraft);
// Clears the part of Game that belongs to one run of a mission (restart
// and level change).
void Game_ClearMissionPart();
