// Stand-in mission triggers.
#include "sim/trigger.h"

void Trigger_Tick() {}
void Trigger_RaiseEvent(uint32_t, uint32_t, uint32_t, uint32_t) {}
void Trigger_Reset() {}
