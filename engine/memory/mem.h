// The named-block memory manager: three arenas (main, scratch, system) of
// named blocks; zero-size blocks serve as anchors and markers.
//
// Every block has a 16-byte header directly before its user pointer. The
// header keeps 32-bit words only: the name as an index into a table of the
// static texts given as names, and the link as an offset from the arena's
// base, so that the header is 16 bytes on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemBlockHeader {
    uint32_t size;    // user size as requested
    uint32_t serial;  // the arena's allocation counter when it was made
    uint32_t name;    // 0 for none, else 1 + index into the name table
    uint32_t next;    // offset of the next header from the base; 0 for none
};
static_assert(sizeof(MemBlockHeader) == 16);

struct MemArena {
    uint8_t* base;          // null when its memory could not be had
    uint32_t size;          // bytes
    MemBlockHeader* first;  // the base block
    uint32_t serial;        // the next serial to hand out
};

enum : int { MEM_MAIN = 0, MEM_SCRATCH = 1, MEM_SYSTEM = 2 };
extern MemArena MemArenas[3];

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
// Null when there is no room; the old block then stays as it was.
void* mem_Realloc(void* block, uint32_t size, uint32_t align);
const char* mem_SetName(void* block, const char* name);
void mem_GetStats(uint32_t* blocks, uint32_t* total, uint32_t* wasted);
int mem_DumpStatsToFile(const char* name);
int mem_DumpSysStatsToFile(const char* name);
void* mem_ScratchAlloc(uint32_t size);
int mem_ScratchFree(void* block);
void mem_ScratchReset();
// Changes whenever the scratch arena is emptied at once (reset or set up
// again): a holder of a scratch block made under another generation holds
// nothing any more.
uint32_t mem_ScratchGeneration();
void* mem_SysAlloc(uint32_t size);
void* mem_SysAllocNamed(uint32_t size, const char* name);
int mem_SysFree(void* block);

// The block's name (null for none); null when p is no block of any arena.
const char* mem_BlockName(const void* block);

// Where the arenas come from: the system heap unless a test puts another
// source in place (null restores the heap).
using MemHeapAlloc = void* (*)(size_t size);
using MemHeapFree = void (*)(void* p);
void mem_SetHeap(MemHeapAlloc alloc, MemHeapFree release);
