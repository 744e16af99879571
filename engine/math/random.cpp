#include "engine/math/random.h"

#include <bit>

namespace {

// Both generators start here. The sequence from this state never reaches 0,
// the only state that maps to itself.
constexpr uint32_t kStartState = 0x2B0749C1;

uint32_t g_state1 = kStartState;
uint32_t g_state2 = kStartState;

inline uint32_t step(uint32_t x) { return std::rotl(std::rotl(x, 11) + x, 3); }

}  // namespace

uint32_t Util_Random() { return g_state1 = step(g_state1); }

uint32_t Util_Random2() { return g_state2 = step(g_state2); }
