// Stand-in for the memory manager until its arenas exist: blocks from the
// system heap, remembered by serial so that anchors can free what follows.
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/memory/mem.h"

namespace {
// Serves all three arenas from one address-keyed map that pairs each live pointer with a record of
// its arena, serial, requested size and name. Allocation enters a block in the map and freeing
// removes it, so a pointer absent from the map is refused or ignored instead of reaching the heap.
// Serials come from one counter shared by the arenas and give the order of creation, which the
// anchor and range frees compare.
struct Block {
    uint32_t serial;
    int arena;  // 0 main, 1 scratch, 2 system
    uint32_t size;
    const char* name;
};
std::map<void*, Block>& blocks() {
    static std::map<void*, Block> b;
    return b;
}
uint32_t g_serial = 1;

void* alloc_in(int arena, uint32_t size, const char* name) {
    // A zero-size block still gets one byte, so an anchor has an address of its own to act as its
    // key.
    void* p = std::calloc(1, size ? size : 1);
    if (p) blocks()[p] = Block{g_serial++, arena, size, name};
    return p;
}
int free_in(int arena, void* p) {
    auto it = blocks().find(p);
    // A block can be freed only through its own arena's call; a mismatch returns -1 and leaves it
    // alive.
    if (it == blocks().end() || it->second.arena != arena) return -1;
    std::free(p);
    blocks().erase(it);
    return 0;
}
}  // namespace

int mem_Init() { return 0; }
int mem_InitScratch() { return 0; }
int mem_InitSystem() { return 0; }
void* mem_Alloc(uint32_t size, uint32_t, uint32_t, const char* name) { return alloc_in(0, size, name); }
void* mem_AllocNoName(uint32_t size, uint32_t align, uint32_t unused) { return mem_Alloc(size, align, unused, nullptr); }
int mem_Free(void* block) { return free_in(0, block); }
int mem_FreeFromAnchor(void* anchor) {
    auto it = blocks().find(anchor);
    if (it == blocks().end()) return 0;
    // The serial is copied out first because the loop also frees the anchor, its own serial being
    // equal to from. The map runs in address order, not serial order, so the whole of it is
    // scanned.
    uint32_t from = it->second.serial;
    int n = 0;
    for (auto b = blocks().begin(); b != blocks().end();) {
        if (b->second.arena == 0 && b->second.serial >= from) {
            std::free(b->first);
            b = blocks().erase(b);
            n++;
        } else {
            ++b;
        }
    }
    return n;
}
int mem_FreeRange(void* first, void* last) {
    auto a = blocks().find(first), z = blocks().find(last);
    if (a == blocks().end() || z == blocks().end()) return 0;
    // Both ends are included: serials 5 and 8 free main blocks 5 to 8. If first is newer than
    // last, nothing matches and 0 is returned.
    uint32_t lo = a->second.serial, hi = z->second.serial;
    int n = 0;
    for (auto b = blocks().begin(); b != blocks().end();) {
        if (b->second.arena == 0 && b->second.serial >= lo && b->second.serial <= hi) {
            std::free(b->first);
            b = blocks().erase(b);
            n++;
        } else {
            ++b;
        }
    }
    return n;
}
void* mem_Realloc(void* block, uint32_t size, uint32_t) {
    auto it = blocks().find(block);
    if (it == blocks().end()) return nullptr;
    // The copied record keeps the old serial, so a moved block still falls under the same anchors
    // and ranges as before.
    Block b = it->second;
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;  // the old block stays as it was
    std::memcpy(p, block, b.size < size ? b.size : size);
    blocks().erase(it);
    std::free(block);
    b.size = size;
    blocks()[p] = b;
    return p;
}
const char* mem_SetName(void* block, const char* name) {
    auto it = blocks().find(block);
    if (it != blocks().end()) it->second.name = name;
    return name;
}
void mem_GetStats(uint32_t* count, uint32_t* total, uint32_t* wasted) {
    uint32_t c = 0, t = 0;
    for (auto& [p, b] : blocks())
        if (b.arena == 0) {
            c++;
            // Adds requested sizes, so an anchor counts as a block of 0 bytes.
            t += b.size;
        }
    if (count) *count = c;
    if (total) *total = t;
    if (wasted) *wasted = 0;
}
int mem_DumpStatsToFile(const char*) { return 0; }
int mem_DumpSysStatsToFile(const char*) { return 0; }
void* mem_ScratchAlloc(uint32_t size) { return alloc_in(1, size, nullptr); }
int mem_ScratchFree(void* block) { return free_in(1, block); }
void mem_ScratchReset() {
    for (auto b = blocks().begin(); b != blocks().end();) {
        if (b->second.arena == 1) {
            std::free(b->first);
            b = blocks().erase(b);
        } else {
            ++b;
        }
    }
}
void* mem_SysAlloc(uint32_t size) { return alloc_in(2, size, nullptr); }
void* mem_SysAllocNamed(uint32_t size, const char* name) { return alloc_in(2, size, name); }
int mem_SysFree(void* block) { return free_in(2, block); }
