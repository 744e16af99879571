// The named-block memory manager: three arenas (main, scratch, system) of
// named blocks; zero-size blocks serve as anchors and markers.
#pragma once

#include <cstdint>

int mem_Init();
int mem_InitScratch();
int mem_InitSystem();
// Places a block in the current arena; null when it does not fit.
void* mem_Alloc(uint32_t size, uint32_t align, uint32_t unused, const char* name);
void* mem_AllocNoName(uint32_t size, uint32_t align, uint32_t unused);
int mem_Free(void* block);
// Frees every block of the current arena made at or after the anchor.
int mem_FreeFromAnchor(void* anchor);
int mem_FreeRange(void* first, void* last);
void* mem_Realloc(void* block, uint32_t size, uint32_t align);
const char* mem_SetName(void* block, const char* name);
void mem_GetStats(uint32_t* blocks, uint32_t* total, uint32_t* wasted);
int mem_DumpStatsToFile(const char* name);
int mem_DumpSysStatsToFile(const char* name);
void* mem_ScratchAlloc(uint32_t size);
int mem_ScratchFree(void* block);
void mem_ScratchReset();
void* mem_SysAlloc(uint32_t size);
void* mem_SysAllocNamed(uint32_t size, const char* name);
int mem_SysFree(void* block);
