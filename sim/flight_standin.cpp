// Stand-ins for the routines of other modules that the flight model and the
// player controls call before those modules exist: the head-up display's
// bomb attitude, the player's weapons and target searches, and the crash,
// explosion, ejection and end-of-mission sequences.
//
// Each is a weak definition: the module that builds the routine defines it
// and its definition replaces this one at link time. Delete each stand-in
// when its module has landed.
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "render/flight.h"
#include "sim/flight_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "sim/weapons.h"

#define STANDIN __attribute__((weak))

// ---- Head-up display --------------------------------------------------------------

// Refused with no bombs left, or pitch or roll more than 1/8 turn from level.
STANDIN bool Hud_CheckBombAttitude(const DCB* aircraft) {
    const DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->stores[2] == 0) return false;
    auto level = [](int32_t angle) {
        uint32_t v = (uint32_t)angle & kAngleMask;
        return v <= 0x400000 || v >= 0x1C00000;
    };
    return level(a->pitch) && level(a->roll);
}

// ---- The player's weapons -----------------------------------------------------------

STANDIN void Weapon_PlayerGun(DCB*) {}

STANDIN void Weapon_Select(DCB* aircraft, uint32_t weapon) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    a->weapon = (uint8_t)(weapon == WEAPON_PREVIOUS ? (a->weapon - 1u) & 3 : weapon & 3);
    a->fire_override = a->weapon == 0 ? Weapon_PlayerGun : nullptr;
}

STANDIN void Weapon_ReleaseRequest(DCB*) {}
STANDIN void Weapon_BayStep(DCB*) {}
STANDIN void Weapon_PlayerFlare(DCB*) {}
STANDIN void Weapon_PlayerChaff(DCB*) {}

// ---- Target searches ----------------------------------------------------------------

STANDIN DCB* Target_FindNearest(DCB*, int32_t, uint32_t, uint32_t) { return nullptr; }
STANDIN void Target_BuildRadarList(DCB*, int32_t, uint32_t, uint32_t) {}
STANDIN void Target_ClearRadar() { RadarContacts = RadarContactList{}; }

namespace {
// The contact index of the target, or the count when it is none of them.
uint32_t standin_ContactOf(const DCB* target) {
    uint32_t n = RadarContacts.count < RADAR_CONTACTS ? RadarContacts.count : RADAR_CONTACTS;
    for (uint32_t i = 0; i < n; i++)
        if (RadarContacts.contacts[i] == target) return i;
    return n;
}
}  // namespace

STANDIN void Target_RadarNext(DCB* searcher) {
    if (!searcher) return;
    uint32_t n = RadarContacts.count < RADAR_CONTACTS ? RadarContacts.count : RADAR_CONTACTS;
    if (n == 0) {
        searcher->target = nullptr;
        return;
    }
    uint32_t i = standin_ContactOf(searcher->target);
    searcher->target = RadarContacts.contacts[i >= n ? 0 : (i + 1) % n];
}

STANDIN void Target_RadarPrevious(DCB* searcher) {
    if (!searcher) return;
    uint32_t n = RadarContacts.count < RADAR_CONTACTS ? RadarContacts.count : RADAR_CONTACTS;
    if (n == 0) {
        searcher->target = nullptr;
        return;
    }
    uint32_t i = standin_ContactOf(searcher->target);
    searcher->target = RadarContacts.contacts[i >= n ? n - 1 : (i + n - 1) % n];
}

STANDIN DCB* Target_CycleNext(DCB*, uint32_t, uint32_t) { return nullptr; }
STANDIN DCB* Target_CyclePrevious(DCB*, uint32_t, uint32_t) { return nullptr; }

// ---- Crash, explosion, ejection, end of the mission -------------------------------------

// The aircraft's flight ends where it is.
STANDIN void Player_GroundCrash(DCB* aircraft) {
    if (!aircraft) return;
    aircraft->think = aircraft->think2 = nullptr;
    aircraft->hit_points = 0;
    if (DcbPlayer* a = Player_Aircraft(aircraft)) a->control = nullptr;
}

STANDIN void Player_Explode(DCB* aircraft) { Player_GroundCrash(aircraft); }

// The aircraft flies on without its pilot.
STANDIN void Player_Eject(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->on_ground || FlightDisplay.ejected) return;
    FlightDisplay.ejected = 1;
    a->control = nullptr;
}

STANDIN void Player_EndMission() {
    if (DcbPlayer* a = Player_Aircraft(Level.player)) a->control = nullptr;
}
