// The memory manager: placement, freeing by anchor and range, resizing,
// the scratch and system arenas and the statistics dump.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

uint8_t* base() { return MemArenas[MEM_MAIN].base; }
// Offsets from the arena start let the tests state exact places although the arena's address
// varies.
uintptr_t off(const void* p) { return (uintptr_t)p - (uintptr_t)base(); }
// The 16-byte header lies directly in front of the bytes handed out, so this holds only for a
// pointer to the start of a block.
MemBlockHeader* header(void* p) { return (MemBlockHeader*)((uint8_t*)p - 16); }

// The list of the main arena: every invariant the placement keeps.
void check_invariants() {
    const MemArena& a = MemArenas[MEM_MAIN];
    uint64_t prev_end = 0;
    bool first = true;
    // Links are offsets from the arena start, not pointers, and 0 ends the list.
    for (const MemBlockHeader* h = a.first; h; h = h->next ? (MemBlockHeader*)(a.base + h->next) : nullptr) {
        uint64_t start = (uint64_t)((const uint8_t*)h - a.base);
        if (!first) {
            ASSERT_GE(start, prev_end) << "blocks overlap or are out of order";
        }
        // The sum is made in 64 bits, so a damaged size near 4 GB can't wrap round and pass as
        // small.
        ASSERT_LE(start + 16 + h->size, a.size) << "a block runs past the arena";
        prev_end = start + 16 + h->size;
        first = false;
    }
}

// With 4-byte alignment, A covers offsets 32 to 132, Z1 and Z2 are bare headers up to 164, and B's
// header and data cover 164 to 220. The expected places below follow from this layout.
TEST(MemPlacement, FirstFitEdgeCases) {
    test_InitArenas(65536);
    void* a = mem_Alloc(100, 4, 0, "A");
    EXPECT_EQ(off(a), 32u);  // the base block's header, then the new one
    void* z1 = mem_Alloc(0, 4, 0, "Z1");
    void* z2 = mem_Alloc(0, 4, 0, "Z2");
    // A block of size 0 still owns a header, so each one gets a pointer of its own.
    EXPECT_EQ((uintptr_t)z2 - (uintptr_t)z1, 16u);
    void* b = mem_Alloc(40, 4, 0, "B");
    void* c = mem_Alloc(40, 4, 0, "C");
    ASSERT_EQ(mem_Free(b), 0);
    // The hole is 56 bytes, exactly a 16-byte header and 40 bytes of data.
    EXPECT_EQ(mem_Alloc(40, 4, 0, "B2"), b);  // the same gap again
    // A block too big for the gap goes after the last one.
    ASSERT_EQ(mem_Free(b), 0);
    // 57 bytes and a header need 73, more than the 56-byte hole, so the search must go on past C.
    void* big = mem_Alloc(41 + 16, 4, 0, "BIG");
    EXPECT_GT((uintptr_t)big, (uintptr_t)c);
    check_invariants();
}

TEST(MemPlacement, AlignmentSkipsSmallBlocksAndKeepsTheListOrdered) {
    test_InitArenas(4 * 65536);
    std::vector<void*> small;
    for (int i = 0; i < 10; i++) small.push_back(mem_Alloc(8, 4, 0, "small"));
    ASSERT_EQ(mem_Free(small[3]), 0);
    void* table = mem_Alloc(256, 65536, 0, "SHADE TABLE");
    ASSERT_NE(table, nullptr);
    // The alignment applies to the absolute address, not to the offset in the arena.
    EXPECT_EQ((uintptr_t)table % 65536, 0u);
    void* after = mem_Alloc(8, 4, 0, "after");
    // The freed block left 24 bytes, just enough for a header and 8 bytes. The large aligned block
    // placed in between must not make the search start later.
    EXPECT_EQ(after, small[3]);  // the freed gap is still found first
    check_invariants();
}

TEST(MemPlacement, FullArenaAndWrappingSizesGiveNull) {
    test_InitArenas(4096);
    // Adding a 16-byte header to this size gives 0 in 32 bits, so a wrapped sum would look as if
    // it fitted.
    EXPECT_EQ(mem_Alloc(0xFFFFFFF0u, 4, 0, "wrap"), nullptr);
    EXPECT_EQ(mem_Alloc(4096, 4, 0, "too big"), nullptr);
    // The base header and the block's own header take 32 bytes, so this block ends exactly at the
    // end of the arena.
    void* fits = mem_Alloc(4096 - 32, 4, 0, "exact");
    EXPECT_NE(fits, nullptr);
    // Even an empty block needs 16 bytes for its header, and none are left.
    EXPECT_EQ(mem_Alloc(0, 4, 0, "no room"), nullptr);
    EXPECT_EQ(mem_Alloc(8, 3, 0, "bad align"), nullptr);
}

TEST(MemFree, UnknownPointersAndTheBaseBlockAreRefused) {
    test_InitArenas(4096);
    void* a = mem_Alloc(16, 4, 0, "A");
    int outside = 0;
    EXPECT_EQ(mem_Free(&outside), -1);
    // An address inside a block is refused too: only the start of a block identifies it.
    EXPECT_EQ(mem_Free((uint8_t*)a + 4), -1);
    EXPECT_EQ(mem_Free(base() + 16), -1);  // the base block
    EXPECT_EQ(mem_Free(a), 0);
    // The first free took the block out of the list, so the same pointer is now unknown.
    EXPECT_EQ(mem_Free(a), -1);
}

// Membership goes by the serial a block got when it was made, not by its address. The resized
// block ends up behind the anchor in memory and must still survive.
TEST(MemFree, FromAnchorTakesEverythingAfterAndNothingBefore) {
    test_InitArenas(65536);
    void* before = mem_Alloc(10, 4, 0, "before");
    void* moved = mem_Alloc(10, 4, 0, "moved later");
    void* anchor = mem_Alloc(0, 4, 0, "MAINMENU_MODULE_ANCHOR");
    void* x = mem_Alloc(20, 4, 0, "x");
    void* y = mem_Alloc(30, 4, 0, "y");
    (void)x;
    (void)y;
    // Reallocated after the anchor, but made before it: it keeps its serial.
    moved = mem_Realloc(moved, 500, 4);
    ASSERT_NE(moved, nullptr);
    // The anchor itself counts along with x and y.
    EXPECT_EQ(mem_FreeFromAnchor(anchor), 3);
    uint32_t blocks = 0, total = 0, wasted = 0;
    mem_GetStats(&blocks, &total, &wasted);
    EXPECT_EQ(blocks, 3u);  // base, before, moved
    // The total adds up data sizes only, 10 + 500, without headers.
    EXPECT_EQ(total, 510u);
    EXPECT_STREQ(mem_BlockName(before), "before");
    EXPECT_STREQ(mem_BlockName(moved), "moved later");
    EXPECT_EQ(mem_FreeFromAnchor(anchor), 0);  // a freed anchor frees nothing
}

// Both markers are freed with the two blocks between them, which makes four. The outer blocks can
// still be freed afterwards, so they were left in the list.
TEST(MemFree, RangeTakesTheSerialsBetweenItsMarkers) {
    test_InitArenas(65536);
    void* outside1 = mem_Alloc(4, 4, 0, "outside");
    void* start = mem_Alloc(0, 4, 0, "Server level_mem_start");
    mem_Alloc(4, 4, 0, "level 1");
    mem_Alloc(4, 4, 0, "level 2");
    void* end = mem_Alloc(0, 4, 0, "Server level_mem_end");
    void* outside2 = mem_Alloc(4, 4, 0, "outside");
    EXPECT_EQ(mem_FreeRange(start, end), 4);
    EXPECT_EQ(mem_Free(outside1), 0);
    EXPECT_EQ(mem_Free(outside2), 0);
}

TEST(MemRealloc, KeepsContentsSerialAndName) {
    test_InitArenas(65536);
    uint8_t* p = (uint8_t*)mem_Alloc(64, 4, 0, "Goal list");
    for (int i = 0; i < 64; i++) p[i] = (uint8_t)i;
    // This block sits right behind the first, so growing to 200 bytes can't happen in place and
    // the data has to move.
    mem_Alloc(8, 4, 0, "blocker");
    uint32_t serial = header(p)->serial;
    uint8_t* q = (uint8_t*)mem_Realloc(p, 200, 4);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 64; i++) ASSERT_EQ(q[i], i);
    EXPECT_EQ(header(q)->serial, serial);
    EXPECT_STREQ(mem_BlockName(q), "Goal list");
    check_invariants();
}

TEST(MemRealloc, RaisingTheAlignmentMovesIntoOverlappingPlaceIntact) {
    test_InitArenas(4 * 65536);
    // A block that starts just below a 64 KB boundary and spans it: its new
    // aligned place overlaps its old bytes, and the new header lands inside
    // the data that is still to be moved.
    uintptr_t b = (uintptr_t)base();
    // Rounds the first possible data address, 32 bytes into the arena, up to the next multiple of
    // 65536.
    uintptr_t boundary = ((b + 32 + 65535) & ~(uintptr_t)65535);
    // The filler's data starts at offset 32. Taking off 16 for the next header and 100 more makes
    // the next block start exactly 100 bytes below the boundary.
    uint32_t pad = (uint32_t)(boundary - b - 32 - 16 - 100);
    void* filler = mem_Alloc(pad, 4, 0, "filler");
    ASSERT_NE(filler, nullptr);
    uint8_t* p = (uint8_t*)mem_Alloc(400, 4, 0, "table");
    ASSERT_EQ((uintptr_t)p, boundary - 100);
    // Multiplying by 7 makes the byte pattern repeat only after 256 bytes, so data shifted by 100
    // bytes can't pass as correct.
    for (int i = 0; i < 400; i++) p[i] = (uint8_t)(i * 7);
    uint8_t* q = (uint8_t*)mem_Realloc(p, 400, 65536);
    ASSERT_NE(q, nullptr);
    // The block moves up by 100 bytes, so 300 of its 400 bytes overlap the old place. The new
    // header covers old bytes 84 to 99, which must be saved before it is written.
    EXPECT_EQ((uintptr_t)q, boundary);
    for (int i = 0; i < 400; i++) ASSERT_EQ(q[i], (uint8_t)(i * 7)) << i;
    check_invariants();
}

TEST(MemRealloc, NoRoomKeepsTheOldBlock) {
    test_InitArenas(4096);
    uint8_t* p = (uint8_t*)mem_Alloc(100, 4, 0, "keep me");
    std::memset(p, 0x5A, 100);
    uint32_t serial = header(p)->serial;
    EXPECT_EQ(mem_Realloc(p, 8000, 4), nullptr);
    EXPECT_EQ(mem_Realloc(p, 0xFFFFFFF0u, 4), nullptr);
    for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], 0x5A);
    EXPECT_EQ(header(p)->serial, serial);
    // 100 bytes of data and the next header make 116. A block that had been dropped during the
    // failed resize would have given its place to this one.
    EXPECT_EQ(mem_Alloc(100, 4, 0, "next"), p + 116);  // p still holds its place
    EXPECT_EQ(mem_Free(p), 0);
}

// Each live block is filled with the low byte of its size, so its expected contents can be worked
// out from the recorded pair alone. Blocks that overlap would overwrite each other's pattern.
TEST(MemPlacement, RandomSequenceKeepsEveryInvariant) {
    test_InitArenas(1 << 20);
    std::mt19937 rng(12345);
    std::vector<std::pair<uint8_t*, uint32_t>> live;
    const uint32_t aligns[] = {1, 4, 4, 4, 16, 256, 4096};
    for (int step = 0; step < 4000; step++) {
        uint32_t r = rng() % 10;
        // Half of the steps allocate, three in ten free and two in ten resize. With nothing live
        // the step has to allocate, since the other branches pick an index modulo the number of
        // live blocks.
        if (r < 5 || live.empty()) {
            uint32_t size = rng() % 3000;
            uint8_t* p = (uint8_t*)mem_Alloc(size, aligns[rng() % 7], 0, "random");
            if (!p) continue;
            std::memset(p, (int)(size & 0xFF), size);
            live.push_back({p, size});
        } else if (r < 8) {
            size_t i = rng() % live.size();
            ASSERT_EQ(mem_Free(live[i].first), 0);
            live.erase(live.begin() + (long)i);
        } else {
            size_t i = rng() % live.size();
            uint32_t size = rng() % 3000;
            uint8_t* q = (uint8_t*)mem_Realloc(live[i].first, size, aligns[rng() % 7]);
            // A refused resize leaves the old block valid, so its entry stays as it is.
            if (!q) continue;
            // Only the smaller of the two sizes is carried over; bytes beyond the old size have no
            // promised value.
            uint32_t keep = std::min(size, live[i].second);
            for (uint32_t k = 0; k < keep; k++) ASSERT_EQ(q[k], (uint8_t)(live[i].second & 0xFF));
            std::memset(q, (int)(size & 0xFF), size);
            live[i] = {q, size};
        }
        if (step % 200 == 0) check_invariants();
    }
    for (auto& [p, size] : live)
        for (uint32_t k = 0; k < size; k++) ASSERT_EQ(p[k], (uint8_t)(size & 0xFF));
    check_invariants();
}

TEST(MemArenas, ScratchAndSystemCallsLeaveTheMainArenaCurrent) {
    test_InitArenas(65536, 4096, 4096);
    void* s1 = mem_ScratchAlloc(100);
    EXPECT_EQ((uintptr_t)s1 - (uintptr_t)MemArenas[MEM_SCRATCH].base, 32u);
    mem_ScratchAlloc(50);
    mem_ScratchReset();
    // The reset drops both earlier blocks, so the first place is free again.
    EXPECT_EQ(mem_ScratchAlloc(10), s1);  // right after the base block again
    EXPECT_EQ(header(s1)->serial, 3u);    // the counter goes on
    void* sys = mem_SysAllocNamed(64, "PFF STRUCT");
    EXPECT_EQ((uintptr_t)sys - (uintptr_t)MemArenas[MEM_SYSTEM].base, 32u);
    // The first block of the main arena gets the first place, so none of the calls above allocated
    // there.
    EXPECT_EQ(off(mem_Alloc(4, 4, 0, "main")), 32u);
    // The plain free looks through the main arena only, so a block of the system arena needs its
    // own call.
    EXPECT_EQ(mem_Free(sys), -1);  // not a block of the main arena
    EXPECT_EQ(mem_SysFree(sys), 0);
    EXPECT_EQ(mem_ScratchFree(s1), 0);
}

void* no_heap(size_t) { return nullptr; }

TEST(MemArenas, AnArenaWithoutMemoryGivesNothing) {
    test_InitArenas(4096);
    mem_SetHeap(no_heap, nullptr);
    EXPECT_EQ(mem_InitScratch(), -1);
    mem_SetHeap(nullptr, nullptr);
    EXPECT_EQ(MemArenas[MEM_SCRATCH].base, nullptr);
    EXPECT_EQ(mem_ScratchAlloc(4), nullptr);
    mem_ScratchReset();  // nothing to do, nothing to crash on
    // The main arena got its memory before the heap was replaced, so it goes on working.
    EXPECT_NE(mem_Alloc(4, 4, 0, "main still works"), nullptr);
}

void start_without_memory(void*) {
    plat_InitWith(PlatOptions{});
    mem_SetHeap(no_heap, nullptr);
    app_InitMemory();
    // Leaves with 0 if the start-up returns, which the parent can tell from the 255 it expects.
    _Exit(0);  // not reached: no arenas is a fatal stop
}

TEST(MemArenas, StartUpWithoutArenasStopsWithABox) {
    // The fatal stop ends its process, so it runs in a child and the test run survives.
    PlatProcessResult r = plat_RunInChild(start_without_memory, nullptr, 20000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.output.find("MemMgr mem_Init: Not enough memory to start the game."), std::string::npos)
        << r.output;
}

TEST(MemDump, LinesOfTheStatisticsFile) {
    TestFolder folder;
    test_InitArenas(4096);
    ASSERT_EQ(mem_DumpStatsToFile("MEMSTATS.TXT"), 0);
    // Addresses are hexadecimal offsets of the data, so the base block shows 10. The last block's
    // link is 0, and with the 16-byte header added it also shows as 10.
    EXPECT_EQ(folder.read("MEMSTATS.TXT"),
              "ptr =       10, size =        0, end =       10, next =       10, \"MemMgr Base\"\n"
              "\nMax Pointers used = 1. Total Memory used = 0 bytes\n"
              "Bytes Wasted = 0 bytes\n");
    void* a = mem_Alloc(0x20, 4, 0, "Player Buffer");
    void* gap = mem_Alloc(8, 4, 0, nullptr);
    // The block before ends at 58 hex. A header there would put the data at 68, which rounds up to
    // 70 and leaves the 8 bytes from 58 to 60 unused.
    mem_AllocNoName(3, 16, 0);
    ASSERT_EQ(mem_Free(a), 0);
    (void)gap;
    ASSERT_EQ(mem_DumpStatsToFile("MEMSTATS.TXT"), 0);
    // The freed block leaves a 48-byte hole after the base block; the
    // unnamed 3-byte block is aligned to 16 and leaves 8 bytes before it.
    EXPECT_EQ(folder.read("MEMSTATS.TXT"),
              "ptr =       10, size =        0, end =       10, next =       50, \"MemMgr Base\"\n"
              "ptr =       50, size =        8, end =       58, next =       70\n"
              "ptr =       70, size =        3, end =       73, next =       10\n"
              "\nMax Pointers used = 3. Total Memory used = 11 bytes\n"
              "Bytes Wasted = 56 bytes\n");
}

TEST(MemDump, DamageIsReportedAndTheListLeftAlone) {
    TestFolder folder;
    test_InitArenas(4096);
    plat_ClearMessageBoxLog();
    void* a = mem_Alloc(16, 4, 0, "A");
    void* b = mem_Alloc(16, 4, 0, "B");
    // A grows into B: an overlap box, and the walk goes on.
    header(a)->size = 40;
    // A starts at 20 hex and now ends at 48, past B's header at 30. The dump still counts as
    // written, so the result stays 0.
    ASSERT_EQ(mem_DumpStatsToFile("MEMSTATS.TXT"), 0);
    ASSERT_EQ(plat_MessageBoxLog().size(), 1u);
    EXPECT_EQ(plat_MessageBoxLog()[0].caption, "module_CheckMem");
    EXPECT_EQ(plat_MessageBoxLog()[0].text, "Memory Overlap");
    EXPECT_NE(folder.read("MEMSTATS.TXT").find("Max Pointers used = 3."), std::string::npos);
    // The size is put back so that the next dump meets only the bad link.
    header(a)->size = 16;
    // B's link points 1 MB past the arena's end: corrupt, the walk stops.
    header(b)->next = 4096 + (1u << 20);
    ASSERT_EQ(mem_DumpStatsToFile("MEMSTATS.TXT"), 0);
    // The link 101000 hex prints as 101010 with the header added. After the corrupt line the
    // totals are 0, though blocks were listed before it.
    EXPECT_EQ(folder.read("MEMSTATS.TXT"),
              "ptr =       10, size =        0, end =       10, next =       20, \"MemMgr Base\"\n"
              "ptr =       20, size =       10, end =       30, next =       40, \"A\"\n"
              "ptr =       40, size =       10, end =       50, next =   101010\n"
              " **** Corrupt PTR 40 ****"
              "\nMax Pointers used = 0. Total Memory used = 0 bytes\n"
              "Bytes Wasted = 0 bytes\n");
    // Makes B the last block again.
    header(b)->next = 0;
    // A dump that cannot be written says so.
    plat_ClearMessageBoxLog();
    EXPECT_EQ(mem_DumpStatsToFile("no such folder/MEMSTATS.TXT"), -1);
    ASSERT_EQ(plat_MessageBoxLog().size(), 1u);
    EXPECT_EQ(plat_MessageBoxLog()[0].caption, "mem_DumpStatsToFile");
    EXPECT_EQ(plat_MessageBoxLog()[0].text, "Could not open file for writing");
}

TEST(MemDump, SystemArenaHasItsOwnFile) {
    TestFolder folder;
    test_InitArenas(4096, 4096, 4096);
    mem_SysAllocNamed(12, "config file buffer");
    ASSERT_EQ(mem_DumpSysStatsToFile("SYSSTATS.TXT"), 0);
    // 12 bytes print as c and run from 20 to 2c hex. The block is the last one, so its next field
    // shows 10.
    EXPECT_NE(folder.read("SYSSTATS.TXT").find("size =        c, end =       2c, next =       10, \"config file buffer\""),
              std::string::npos)
        << folder.read("SYSSTATS.TXT");
}

}  // namespace
