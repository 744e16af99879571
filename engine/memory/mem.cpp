// The named-block memory manager. Each arena is one piece of the system
// heap; its blocks form one list in address order, starting with the base
// block. Placement is first fit in address order; there is no free list.
#include "engine/memory/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/system/sysmgr.h"
#include "platform/platform.h"

MemArena MemArenas[3];

namespace {

constexpr uint32_t kHeader = sizeof(MemBlockHeader);
constexpr uint32_t kDefaultMainSize = 15728640;

MemArena* g_current = &MemArenas[MEM_MAIN];
MemHeapAlloc g_heap_alloc = std::malloc;
MemHeapFree g_heap_free = std::free;
MemHeapFree g_arena_free[3] = {std::free, std::free, std::free};  // what each base goes back to
// Raised whenever every scratch block goes at once.
uint32_t g_scratch_generation = 1;

// Names are static texts; the headers keep their index here.
std::vector<const char*>& name_table() {
    static std::vector<const char*> t;
    return t;
}
std::unordered_map<const char*, uint32_t>& name_index() {
    static std::unordered_map<const char*, uint32_t> m;
    return m;
}
uint32_t name_to_word(const char* name) {
    if (!name) return 0;
    auto it = name_index().find(name);
    if (it != name_index().end()) return it->second;
    name_table().push_back(name);
    uint32_t w = (uint32_t)name_table().size();
    name_index()[name] = w;
    return w;
}
const char* word_to_name(uint32_t w) {
    if (w == 0 || w > name_table().size()) return nullptr;
    return name_table()[w - 1];
}

MemBlockHeader* at(const MemArena& a, uint32_t offset) { return (MemBlockHeader*)(a.base + offset); }
uint32_t offset_of(const MemArena& a, const MemBlockHeader* h) { return (uint32_t)((const uint8_t*)h - a.base); }
MemBlockHeader* next_of(const MemArena& a, const MemBlockHeader* h) {
    return h->next ? at(a, h->next) : nullptr;
}

// Every arena call of the scratch and system families runs in that arena
// and leaves the main arena current.
struct InArena {
    explicit InArena(int which) { g_current = &MemArenas[which]; }
    ~InArena() { g_current = &MemArenas[MEM_MAIN]; }
};

int init_arena(MemArena& a, uint32_t size) {
    MemHeapFree& release = g_arena_free[&a - MemArenas];
    if (a.base) release(a.base);  // set up again: the earlier memory goes back
    release = g_heap_free;
    a = MemArena{};
    a.size = size;
    a.base = (uint8_t*)g_heap_alloc(size < kHeader ? kHeader : size);
    if (!a.base || size < kHeader) {
        if (a.base) g_heap_free(a.base);
        a.base = nullptr;
        a.first = nullptr;
        return -1;
    }
    a.first = (MemBlockHeader*)a.base;
    *a.first = MemBlockHeader{0, 0, name_to_word("MemMgr Base"), 0};
    a.serial = 1;
    return 0;
}

// The header of user pointer p when p is the user pointer of a listed
// block of a (the base block included), with its predecessor; else null.
MemBlockHeader* find_block(const MemArena& a, const void* p, MemBlockHeader** prev) {
    if (!a.first || !p) return nullptr;
    uintptr_t u = (uintptr_t)p, b = (uintptr_t)a.base;
    if (u < b + kHeader || u > b + a.size) return nullptr;
    uint32_t off = (uint32_t)(u - b - kHeader);
    MemBlockHeader* before = nullptr;
    for (MemBlockHeader* h = a.first; h; before = h, h = next_of(a, h)) {
        uint32_t ho = offset_of(a, h);
        if (ho == off) {
            if (prev) *prev = before;
            return h;
        }
        if (ho > off) break;
    }
    return nullptr;
}

// The block F, walking from `from`, with F <= addr < F.next, or the last.
MemBlockHeader* find_block_at(const MemArena& a, MemBlockHeader* from, uint64_t addr) {
    MemBlockHeader* f = from;
    while (f->next && (uint64_t)(uintptr_t)at(a, f->next) <= addr) f = at(a, f->next);
    return f;
}

uint64_t align_up(uint64_t v, uint64_t align) { return (v + align - 1) & ~(align - 1); }

// First fit: finds the place of a new block without touching the arena.
// Returns the user address and the block to link after, or 0.
uint64_t find_place(const MemArena& a, uint32_t size, uint32_t align, MemBlockHeader** after) {
    if (!a.first) return 0;
    if (align == 0 || (align & (align - 1)) != 0) return 0;
    if (align < 4) align = 4;  // headers are read as 32-bit words: keep them aligned
    if (size > a.size) return 0;  // would not fit anyway; keeps the sums below small
    const uint64_t end = (uint64_t)(uintptr_t)a.base + a.size;
    const uint64_t tested = (uint64_t)size + kHeader;
    MemBlockHeader* b = a.first;
    for (;;) {
        uint64_t bu = (uint64_t)(uintptr_t)b;
        uint64_t c = align_up(bu + kHeader + b->size + kHeader, align);
        for (;;) {
            uint64_t h = c - kHeader;
            if (c + size > end) return 0;
            if (!b->next) {
                *after = b;
                return c;
            }
            MemBlockHeader* f = find_block_at(a, b, h);
            uint64_t fu = (uint64_t)(uintptr_t)f;
            bool overlap = h < fu + kHeader + f->size ||
                           (f->next && h + tested > (uint64_t)(uintptr_t)at(a, f->next));
            if (!overlap) {
                *after = f;
                return c;
            }
            MemBlockHeader* g = find_block_at(a, f, h + tested);
            if (g != b) {
                b = g;
                break;
            }
            c += align;
        }
    }
}

void link_block(MemArena& a, uint64_t c, MemBlockHeader* after, uint32_t size, uint32_t serial,
                uint32_t name) {
    MemBlockHeader* h = (MemBlockHeader*)(uintptr_t)(c - kHeader);
    h->size = size;
    h->serial = serial;
    h->name = name;
    h->next = after->next;
    after->next = offset_of(a, h);
}

void* alloc_in(MemArena& a, uint32_t size, uint32_t align, const char* name) {
    MemBlockHeader* after = nullptr;
    uint64_t c = find_place(a, size, align, &after);
    if (!c) return nullptr;
    link_block(a, c, after, size, a.serial, name_to_word(name));
    a.serial++;
    return (void*)(uintptr_t)c;
}

int free_in(MemArena& a, void* p) {
    MemBlockHeader* prev = nullptr;
    MemBlockHeader* h = find_block(a, p, &prev);
    if (!h || !prev) return -1;  // not listed, or the base block
    prev->next = h->next;
    return 0;
}

int free_serials(MemArena& a, uint32_t lo, uint32_t hi) {
    int n = 0;
    MemBlockHeader* prev = a.first;
    MemBlockHeader* h = next_of(a, prev);
    while (h) {
        MemBlockHeader* nx = next_of(a, h);
        if (h->serial >= lo && h->serial <= hi) {
            prev->next = h->next;
            n++;
        } else {
            prev = h;
        }
        h = nx;
    }
    return n;
}

int dump_arena(const MemArena& a, const char* file_name) {
    std::FILE* f = std::fopen(plat_ResolvePath(file_name).c_str(), "w+");
    if (!f) {
        plat_MessageBox(SysMgr.main_window, "Could not open file for writing", "mem_DumpStatsToFile");
        return -1;
    }
    uint32_t count = 0, total = 0;
    int32_t wasted = 0;
    bool corrupt = false;
    for (const MemBlockHeader* b = a.first; b;) {
        uint32_t bo = offset_of(a, b);
        uint32_t n = b->next;
        // A link must lead forward to a whole header inside the arena.
        corrupt = n != 0 && (n <= bo || (uint64_t)n + kHeader > a.size);
        uint32_t user = bo + kHeader;
        uint32_t end = user + b->size;
        const char* name = word_to_name(b->name);
        if (name && !corrupt)
            std::fprintf(f, "ptr = %8x, size = %8x, end = %8x, next = %8x, \"%s\"\n", user, b->size, end,
                         n + kHeader, name);
        else
            std::fprintf(f, "ptr = %8x, size = %8x, end = %8x, next = %8x\n", user, b->size, end, n + kHeader);
        if (n && (uint64_t)bo + kHeader + b->size > n)
            plat_MessageBox(SysMgr.main_window, "Memory Overlap", "module_CheckMem");
        if (corrupt) {
            std::fprintf(f, " **** Corrupt PTR %x ****", user);
            break;
        }
        count++;
        total += b->size;
        if (n) wasted += (int32_t)(n - bo - b->size - kHeader);
        b = n ? at(a, n) : nullptr;
    }
    if (corrupt) count = total = 0, wasted = 0;
    std::fprintf(f, "\nMax Pointers used = %d. Total Memory used = %u bytes\n", (int)count, total);
    std::fprintf(f, "Bytes Wasted = %d bytes\n", (int)wasted);
    std::fclose(f);
    return 0;
}

}  // namespace

int mem_Init() {
    uint32_t size = SysMgr.main_arena_size ? SysMgr.main_arena_size : kDefaultMainSize;
    return init_arena(*g_current, size);
}
int mem_InitScratch() {
    InArena in(MEM_SCRATCH);
    g_scratch_generation++;  // every earlier scratch block is gone
    return init_arena(*g_current, SysMgr.scratch_arena_size);
}
int mem_InitSystem() {
    InArena in(MEM_SYSTEM);
    return init_arena(*g_current, SysMgr.system_arena_size);
}

void* mem_Alloc(uint32_t size, uint32_t align, uint32_t, const char* name) {
    return alloc_in(*g_current, size, align, name);
}
void* mem_AllocNoName(uint32_t size, uint32_t align, uint32_t unused) {
    return mem_Alloc(size, align, unused, nullptr);
}
int mem_Free(void* block) { return free_in(*g_current, block); }

int mem_FreeFromAnchor(void* anchor) {
    MemArena& a = *g_current;
    MemBlockHeader* h = find_block(a, anchor, nullptr);
    if (!h) return 0;  // a freed anchor's serial is no longer to be trusted
    return free_serials(a, h->serial, UINT32_MAX);
}

int mem_FreeRange(void* first, void* last) {
    MemArena& a = *g_current;
    MemBlockHeader* lo = find_block(a, first, nullptr);
    MemBlockHeader* hi = find_block(a, last, nullptr);
    if (!lo || !hi) return 0;
    return free_serials(a, lo->serial, hi->serial);
}

void* mem_Realloc(void* block, uint32_t size, uint32_t align) {
    MemArena& a = *g_current;
    MemBlockHeader* prev = nullptr;
    MemBlockHeader* h = find_block(a, block, &prev);
    if (!h || !prev) return nullptr;
    const MemBlockHeader old = *h;
    prev->next = h->next;  // unlinked: its bytes are the gap now
    MemBlockHeader* after = nullptr;
    uint64_t c = find_place(a, size, align, &after);
    if (!c) {
        prev->next = offset_of(a, h);  // nothing was written: put it back
        return nullptr;
    }
    // Move first, then write the new header: the new place may overlap the
    // old data, and the header must not land on bytes not yet moved.
    if ((void*)(uintptr_t)c != block) std::memmove((void*)(uintptr_t)c, block, old.size < size ? old.size : size);
    link_block(a, c, after, size, old.serial, old.name);
    return (void*)(uintptr_t)c;
}

const char* mem_SetName(void* block, const char* name) {
    for (MemArena& a : MemArenas)
        if (MemBlockHeader* h = find_block(a, block, nullptr)) {
            h->name = name_to_word(name);
            break;
        }
    return name;
}

const char* mem_BlockName(const void* block) {
    for (MemArena& a : MemArenas)
        if (MemBlockHeader* h = find_block(a, block, nullptr)) return word_to_name(h->name);
    return nullptr;
}

void mem_GetStats(uint32_t* blocks, uint32_t* total, uint32_t* wasted) {
    const MemArena& a = *g_current;
    uint32_t n = 0, t = 0;
    int32_t w = 0;
    for (const MemBlockHeader* b = a.first; b; b = next_of(a, b)) {
        n++;
        t += b->size;
        if (b->next) w += (int32_t)(b->next - offset_of(a, b) - b->size - kHeader);
    }
    if (blocks) *blocks = n;
    if (total) *total = t;
    if (wasted) *wasted = (uint32_t)w;
}

int mem_DumpStatsToFile(const char* name) { return dump_arena(*g_current, name); }
int mem_DumpSysStatsToFile(const char* name) { return dump_arena(MemArenas[MEM_SYSTEM], name); }

// Scratch and system blocks often hold records with pointers: they are
// aligned for those (4 bytes on a 32-bit build).
constexpr uint32_t kRecordAlign = sizeof(void*) > 4 ? (uint32_t)sizeof(void*) : 4;

void* mem_ScratchAlloc(uint32_t size) {
    InArena in(MEM_SCRATCH);
    if (!g_current->first) return nullptr;
    return mem_Alloc(size, kRecordAlign, 0, nullptr);
}
int mem_ScratchFree(void* block) {
    InArena in(MEM_SCRATCH);
    return mem_Free(block);
}
void mem_ScratchReset() {
    MemArena& a = MemArenas[MEM_SCRATCH];
    if (a.first) a.first->next = 0;
    g_scratch_generation++;
}
uint32_t mem_ScratchGeneration() { return g_scratch_generation; }
void* mem_SysAlloc(uint32_t size) { return mem_SysAllocNamed(size, nullptr); }
void* mem_SysAllocNamed(uint32_t size, const char* name) {
    InArena in(MEM_SYSTEM);
    if (!g_current->first) return nullptr;
    return mem_Alloc(size, kRecordAlign, 0, name);
}
int mem_SysFree(void* block) {
    InArena in(MEM_SYSTEM);
    return mem_Free(block);
}

void mem_SetHeap(MemHeapAlloc alloc, MemHeapFree release) {
    g_heap_alloc = alloc ? alloc : std::malloc;
    g_heap_free = release ? release : std::free;
}
