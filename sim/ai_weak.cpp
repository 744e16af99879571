// Routines other modules own that the AI pilots call, for as long as those
// modules do not define them: their own definitions replace these.
#include "sim/ai.h"

__attribute__((weak)) void Ai_BeginEvasion(DCB*) {}
__attribute__((weak)) void Ai_StartEscort(DCB*, DCB*) {}
