// Stand-in behaviour interpreter: objects keep the think routine they have.
#include "sim/bytecode.h"

void Bc_StartObject(DCB*) {}

// Until the program image exists a program's name stands for its start.
uint32_t Bc_ProgramStart(uint32_t name) { return name < BC_PROGRAM_NAMES ? name : 0; }
