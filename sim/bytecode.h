// Behaviour bytecode interpreter: the programs AI objects run.
#pragma once

#include "sim/dcb.h"

// Starts an AI object's behaviour program after its creation.
void Bc_StartObject(DCB* object);

// The built-in programs that the AI and the player's wingman orders start
// by name.
enum : uint32_t {
    BC_FORMATION = 1,
    BC_HUNT,
    BC_ATTACK,
    BC_JINK_RIGHT_ATTACK,
    BC_JINK_LEFT_ATTACK,
    BC_ESCORT_HUNT,
    BC_RESUME_ROUTE,
    BC_PROGRAM_NAMES,
};
// The program counter at the start of a named program; 0 for no such name.
uint32_t Bc_ProgramStart(uint32_t name);
