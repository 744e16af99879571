// Stand-in weapons: stores are counted per player slot; nothing is launched
// until the weapons exist.
#include "engine/math/fixed.h"
#include "sim/server.h"
#include "sim/weapons.h"

DamageRecord Damage;

namespace {
int16_t g_stores[SERVER_SLOTS][WEAPON_KINDS];
}

int16_t* Weapon_StoreCount(DCB* aircraft, uint32_t kind) {
    if (!aircraft || kind >= WEAPON_KINDS || aircraft->slot_byte >= SERVER_SLOTS) return nullptr;
    return &g_stores[aircraft->slot_byte][kind];
}

void Weapon_Release(DCB*, uint32_t, DCB*, DcbPoolSet*) {}
void Weapon_ReleaseBomb(DCB*, uint32_t, const int32_t*, uint32_t, DcbPoolSet*) {}
void Weapon_Explosion(const int32_t*, uint32_t, DcbPool*) {}
// A missile keeps its course until guidance exists.
void Weapon_FlightStep(DCB* missile) {
    if (!missile) return;
    for (int i = 0; i < 3; i++) missile->position[i] = fx_Add(missile->position[i], missile->direction[i]);
}
void Weapon_MissileSmoke(DCB*) {}
// Nothing is launched yet, so there are no models or decoys to set up.
void Weapon_Init() {}
