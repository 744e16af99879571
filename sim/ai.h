// AI pilots.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// A player's aircraft chose a new target.
void Ai_PlayerTargetChanged(DCB* aircraft, DCB* target);
// AI reactions to a player's trigger event.
void Server_PlayerEventHook(uint32_t kind, uint32_t id);
