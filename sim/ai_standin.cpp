// Stand-in AI pilots.
#include "sim/ai.h"

void Ai_PlayerTargetChanged(DCB*, DCB*) {}
void Server_PlayerEventHook(uint32_t, uint32_t) {}
void Ai_SetupFromPlacement(DCB*, const uint8_t*) {}
void Ai_StaticSetup(DCB*, const uint8_t*) {}
void Ai_HitObject(DCB*, DamageRecord*) {}
void Ai_GroundDestroyed(DCB*) {}
void Ai_BeginEvasion(DCB*) {}
void Ai_StartEscort(DCB*, DCB*) {}
void Ai_WingmanTakeOff(DCB*) {}
// No AI state lives between sessions until the AI exists.
void Ai_ResetStatics() {}
void Ai_BuildFlights() {}
void Ai_LinkLaunchers() {}
void Ai_SnapshotCounts() {}
