// Stand-in behaviour interpreter: objects keep the think routine they have.
#include "sim/bytecode.h"

void Bc_StartObject(DCB*) {}
