// Behaviour bytecode interpreter: the programs AI objects run.
#pragma once

#include "sim/dcb.h"

// Starts an AI object's behaviour program after its creation.
void Bc_StartObject(DCB* object);
