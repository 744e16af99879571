// Two pseudo-random generators: one for the simulation side, one for the
// star field, the triangle set-up and the client. Each runs on from program
// start for the whole life of the process; nothing reseeds them.
#pragma once

#include <cstdint>

uint32_t Util_Random();
uint32_t Util_Random2();
