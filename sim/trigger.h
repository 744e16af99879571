// Mission event triggers.
#pragma once

#include <cstdint>

// One tick of the triggers (server side).
void Trigger_Tick();
// Raises a mission event {kind, sub, a, b}.
void Trigger_RaiseEvent(uint32_t kind, uint32_t sub, uint32_t a, uint32_t b);
// Every trigger armed again and every counter stopped at 0: a session
// starts, after the working campaign state is ready and before the level's
// objects are made.
void Trigger_Reset();
