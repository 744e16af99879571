// Stand-in for the memory manager until its arenas exist: nothing to set up.
#include "engine/memory/mem.h"

int mem_Init() { return 1; }
int mem_InitScratch() { return 1; }
int mem_InitSystem() { return 1; }
