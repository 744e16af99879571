// The flight trace: with GYRFIN_TRACE=FILE the game writes one line per
// tick for the player's aircraft and one line per mission event, as plain
// space-separated text, for tests and for people tuning data.
//
//   tick T X Y Z AGL KNOTS HEADING PITCH ROLL THROTTLE GEAR FLAPS DAMAGE
//   event T KIND A B C
#pragma once

#include <cstdint>

#include "sim/dcb.h"

// Opens the trace when GYRFIN_TRACE names a file (at start-up); closes it.
void Trace_Open();
void Trace_Close();
bool Trace_IsOn();
// The tick line of the player's aircraft.
void Trace_Tick(uint32_t tick, const DCB* aircraft);
// An event line: KIND is one word ("trigger", "goal", "destroyed",
// "killed", "ejected", "mission_end", "joined", "left", ...), A B C numbers.
void Trace_Event(uint32_t tick, const char* kind, int32_t a, int32_t b, int32_t c);
