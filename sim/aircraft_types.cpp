// Aircraft types and formations.
#include "sim/aircraft_types.h"

#include <algorithm>

namespace {

// Holds the constant tables that describe the computer-flown aircraft and the wingman positions,
// and the lookups that read them. Callers pass raw type, formation, skill and wingman numbers. The
// lookups check or clamp these numbers, so bad mission data gives null, 0 or a fallback mask
// instead of a read past a table. The evasion masks and the formation sizes are checked while
// compiling, and nothing here changes at run time.
constexpr int32_t U(int32_t units) { return units * 0x10000; }

// The row number is the type number, and the values fill AircraftType by position, so reordering
// rows or struct fields changes behaviour without an error. In the last group each inner brace is
// one height band from low to high, and its four words are for skills 0 to 3.
constexpr AircraftType kTypes[AIRCRAFT_TYPES] = {
    // top, take-off, cruise, yaw, pitch, roll, accel., hit points, category, pause, corner, programs, masks
    {0x21CA0, 0x5E9C, 0x18132, 0x20000, 0x20000, 0xA0000, 0x72, 4096, AIRCRAFT_FIGHTER, 120, 0xC42C,
     BC_TAXI, BC_ROUTE, BC_ATTACK,
     {{0x0021, 0x0021, 0x0012, 0x0052}, {0x0021, 0x0025, 0x0016, 0x0056}, {0x0021, 0x0025, 0x0014, 0x0054}}},
    {0x18132, 0x6F81, 0x136DC, 0x18000, 0x18000, 0x80000, 0x46, 512, AIRCRAFT_FIGHTER, 120, 0xDB9C,
     BC_TAXI, BC_ROUTE, BC_ATTACK,
     {{0x0001, 0x0001, 0x0050, 0x0052}, {0x0001, 0x0005, 0x0054, 0x0056}, {0x0001, 0x0005, 0x0054, 0x0054}}},
    {0x187F4, 0x6C20, 0x136DC, 0x14000, 0x18000, 0x90000, 0x4A, 512, AIRCRAFT_FIGHTER, 120, 0xDB9C,
     BC_TAXI, BC_ROUTE, BC_ATTACK,
     {{0x0001, 0x0043, 0x0052, 0x0072}, {0x0041, 0x0047, 0x0056, 0x0076}, {0x0041, 0x0045, 0x0054, 0x0074}}},
    {0x19217, 0x6C20, 0x13D9E, 0x18000, 0x18000, 0xB0000, 0x50, 512, AIRCRAFT_FIGHTER, 120, 0xDB9C,
     BC_TAXI, BC_ROUTE, BC_ATTACK,
     {{0x0041, 0x0061, 0x005A, 0x007A}, {0x0041, 0x0065, 0x005E, 0x007E}, {0x0041, 0x0065, 0x005C, 0x007C}}},
    {0x19578, 0x5E9C, 0x14B22, 0x18000, 0x14000, 0x70000, 0x50, 512, AIRCRAFT_FIGHTER, 120, 0x10000,
     BC_TAXI, BC_ROUTE, BC_ATTACK,
     {{0x0051, 0x0071, 0x00D2, 0x00F2}, {0x0051, 0x0075, 0x00DE, 0x00FE}, {0x0051, 0x0075, 0x005C, 0x007C}}},
    {0x1662A, 0x655E, 0x136DC, 0x14000, 0x14000, 0x90000, 0x52, 512, AIRCRAFT_FIGHTER, 120, 0x10000,
     BC_TAXI, BC_ROUTE, BC_ATTACK,
     {{0x0011, 0x0051, 0x0050, 0x0050}, {0x0011, 0x0051, 0x0058, 0x005C}, {0x0011, 0x0051, 0x0058, 0x005C}}},
    {0x16CEC, 0x655E, 0x13D9E, 0x18000, 0x18000, 0xA0000, 0x56, 512, AIRCRAFT_FIGHTER, 120, 0xDCC8,
     BC_TAXI, BC_ROUTE, BC_ATTACK,
     {{0x0031, 0x0071, 0x0070, 0x0052}, {0x0031, 0x0071, 0x0078, 0x005E}, {0x0031, 0x0071, 0x0078, 0x005C}}},
    {0x17A70, 0x5E9C, 0x14460, 0x18000, 0x20000, 0xB0000, 0x5E, 512, AIRCRAFT_FIGHTER, 120, 0xDB9C,
     BC_TAXI, BC_ROUTE, BC_ATTACK,
     {{0x0011, 0x0051, 0x00F0, 0x00D2}, {0x0015, 0x0055, 0x00FC, 0x00DE}, {0x0015, 0x0055, 0x007C, 0x007C}}},
    {0x11BD4, 0x655E, 0x100CC, 0x8000, 0x8000, 0x10000, 0x3C, 512, AIRCRAFT_UNARMED, 320, 0xC000,
     BC_TAXI, BC_ROUTE, BC_ATTACK,
     {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
    {0x12958, 0x655E, 0x100CC, 0xC000, 0xC000, 0x10000, 0x46, 512, AIRCRAFT_BOMBER, 320, 0xC000,
     BC_TAXI, BC_ROUTE, BC_BOMBRUN,
     {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
    {0x8728, 0x9C40, 0x8066, 0x40000, 0x8000, 0x10000, 0x3C, 400, AIRCRAFT_FIGHTER, 320, 0xC000,
     BC_VLIFTOFF, BC_ROUTE, BC_ATTACK,
     {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
    {0x14460, 0x9C40, 0x12958, 0x18000, 0x18000, 0x80000, 0x3C, 400, AIRCRAFT_FIGHTER, 320, 0xC000,
     BC_VLIFTOFF, BC_ROUTE, BC_ATTACK,
     {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
    {0x72E2, 0x9C40, 0x655E, 0x40000, 0x8000, 0x10000, 0x3C, 400, AIRCRAFT_UNARMED, 320, 0xC000,
     BC_VLIFTOFF, BC_ROUTE, BC_ATTACK,
     {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
};

// Every mask word allows at least one manoeuvre, and only the eight that
// exist.
constexpr bool types_MasksSound() {
    // Walks 13 types x 3 bands x 4 skills, 156 words. A zero word would leave Ai_PickEvasion
    // nothing to choose, and a bit above 7 would name a manoeuvre past the eighth.
    for (const AircraftType& t : kTypes)
        for (const auto& band : t.evasion)
            for (uint16_t w : band)
                if (w == 0 || w > 0xFF) return false;
    return true;
}
// Fails the build on a bad mask. It also catches a missing row, because the compiler fills that
// row with zeros and its masks are then 0.
static_assert(types_MasksSound());

// Entry 0 belongs to wingman 1. The last value goes through U() like the offsets but is a raw
// pitch word: U(20) is 0x140000.
constexpr FormationEntry kForm0[] = {
    {U(20), 0, U(-16), U(20)}, {U(-20), 0, U(-16), U(20)}, {U(40), 0, U(-32), U(10)}, {U(-40), 0, U(-32), U(10)}};
// Every wingman sits on the same side, each 20 units further right and 16 further back than the
// one before.
constexpr FormationEntry kForm1[] = {
    {U(20), 0, U(-16), U(5)}, {U(40), 0, U(-32), U(10)}, {U(60), 0, U(-48), U(15)}, {U(80), 0, U(-64), U(20)}};
constexpr FormationEntry kForm2[] = {{U(50), 0, U(2), 0},
                                     {0, 0, U(-50), U(-10)},
                                     {U(50), 0, U(-52), U(10)},
                                     {0, 0, U(-104), U(-15)},
                                     {U(50), 0, U(-104), U(15)}};
constexpr FormationEntry kForm3[] = {
    {U(40), 0, U(-20), U(10)},  {U(50), 0, U(-30), U(15)},  {U(-40), 0, U(-20), U(-10)}, {U(-50), 0, U(-30), U(-15)},
    {U(40), 0, U(-60), U(10)},  {U(50), 0, U(-70), U(15)},  {U(-40), 0, U(-60), U(-10)}, {U(-50), 0, U(-70), U(-15)}};
constexpr FormationEntry kForm4[] = {
    {U(-50), 0, U(50), U(-10)},  {U(50), 0, U(50), U(10)},  {U(-50), 0, U(-40), U(-10)}, {U(50), 0, U(-40), U(10)},
    {U(-40), 0, U(40), U(-15)},  {U(60), 0, U(40), U(15)},  {U(-40), 0, U(-50), U(-15)}, {U(60), 0, U(-50), U(15)}};
// Differs from the next formation only in wingman 1, who flies 50 units ahead of the leader here
// and 50 behind there.
constexpr FormationEntry kForm5[] = {{0, 0, U(50), 0}, {U(-50), 0, 0, U(-10)}, {U(50), 0, 0, U(10)}};
constexpr FormationEntry kForm6[] = {{0, 0, U(-50), 0}, {U(-50), 0, 0, U(-10)}, {U(50), 0, 0, U(10)}};
// A single file straight behind the leader at 100-unit steps; only the pitch offsets differ from x
// = 0, y = 0.
constexpr FormationEntry kForm7[] = {{0, 0, U(-100), 0},
                                     {0, 0, U(-200), U(-10)},
                                     {0, 0, U(-300), U(10)},
                                     {0, 0, U(-400), U(10)},
                                     {0, 0, U(-500), U(10)}};

// Takes the count from the array type, so a table that gains or loses an entry can't disagree with
// its count.
template <size_t N>
constexpr Formation form(const FormationEntry (&entries)[N]) {
    // Stops the build when a table has more than the 10 wingmen a flight may hold.
    static_assert(N <= FLIGHT_MAX_WINGMEN);
    return {entries, (uint32_t)N};
}

}  // namespace

// Entry n must point at row n, since AircraftType_Get indexes this array with the mission's type
// number.
const AircraftType* const AircraftTypes[AIRCRAFT_TYPES] = {
    &kTypes[0], &kTypes[1], &kTypes[2], &kTypes[3],  &kTypes[4],  &kTypes[5], &kTypes[6],
    &kTypes[7], &kTypes[8], &kTypes[9], &kTypes[10], &kTypes[11], &kTypes[12],
};

// The position here is the formation number. The capacities in order are 4, 4, 5, 8, 8, 3, 3 and 5
// wingmen.
const Formation Formations[FORMATIONS] = {form(kForm0), form(kForm1), form(kForm2), form(kForm3),
                                          form(kForm4), form(kForm5), form(kForm6), form(kForm7)};

// 64 units to the right, 16 above and 64 behind the escorted object, with no pitch offset.
const FormationEntry FormationEscort = {U(64), U(16), U(-64), 0};

// The number is unsigned, so a negative value converted on the way in becomes huge and also gives
// null.
const AircraftType* AircraftType_Get(uint32_t type) { return type < AIRCRAFT_TYPES ? AircraftTypes[type] : nullptr; }

uint32_t AircraftType_HeightBand(int32_t height) {
    // Both limits belong to the outer bands: exactly 375 units is band 0, exactly 1800 is band 2.
    // A negative height falls into band 0.
    if (height <= AIRCRAFT_LOW_BAND_TOP) return 0;
    if (height < AIRCRAFT_HIGH_BAND_BOTTOM) return 1;
    return 2;
}

uint16_t AircraftType_EvasionMask(const AircraftType* type, uint32_t skill, int32_t height) {
    if (!type) return EVADE_BIT_TURN;
    // Type 0 at 2000 units with skill 7 reads band 2, skill 3: 0x54, which allows the dive turn,
    // the weave and the scissors.
    return type->evasion[AircraftType_HeightBand(height)][std::min(skill, AIRCRAFT_SKILLS - 1)];
}

const FormationEntry* Formation_Entry(uint32_t formation, uint32_t wingman) {
    // The formation test must come first, because the count is read from that formation's own
    // record.
    if (formation >= FORMATIONS || wingman == 0 || wingman > Formations[formation].count) return nullptr;
    // Wingmen count from 1 and entries from 0. Formation 5, wingman 3 reads entries[2]; wingman 4
    // gets null because that formation has three entries.
    return &Formations[formation].entries[wingman - 1];
}

uint32_t Formation_Capacity(uint32_t formation) {
    return formation < FORMATIONS ? std::min(Formations[formation].count, FLIGHT_MAX_WINGMEN) : 0;
}
