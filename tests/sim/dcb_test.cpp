// Object pools: taking and freeing records, ids, the active list, the
// deferred add and delete queues, and the message element pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "sim/dcb.h"
#include "tests/support/files.h"

namespace {

// The arenas as the program sets them up, for the tests that come after.
void test_RestoreArenas() {
    // Both fixtures' TearDown calls this, because their SetUp replaces the arenas through
    // test_InitArenas and later tests in the same process expect the normal ones.
    app_SetArenaSizes();
    mem_Init();
    mem_InitScratch();
    mem_InitSystem();
}

// Walks a list both ways: every back link matches, the head has none, and
// the list holds exactly the expected records in order.
void expect_list(DCB* head, const std::vector<DCB*>& want, const char* what) {
    std::vector<DCB*> got;
    DCB* prev = nullptr;
    // The walk is bounded so that a list that loops fails the comparison below instead of hanging:
    // with four records wanted, it gives up after nine.
    for (DCB* r = head; r && got.size() <= want.size() + 4; r = r->active_next) {
        EXPECT_EQ(r->active_prev, prev) << what << ": broken back link at " << got.size();
        EXPECT_FALSE(r->is_free) << what << ": a free record is on the list";
        got.push_back(r);
        prev = r;
    }
    EXPECT_EQ(got, want) << what;
}

// Length of an add or delete queue, which are both chained through queue_next. The cap turns a
// looped queue into a count of 1000, which no test expects.
uint32_t queue_length(const DCB* q) {
    uint32_t n = 0;
    for (; q && n < 1000; q = q->queue_next) n++;
    return n;
}

// Gives each test one pool set on fresh arenas. The net id counters are globals, so they are
// zeroed on both sides of a test. DcbSerialCounter is left running, so tests compare serials with
// each other or set the counter themselves.
class DcbTest : public ::testing::Test {
protected:
    DcbPoolSet set{};
    void SetUp() override {
        test_InitArenas(1 << 20);
        set = DcbPoolSet{};
        DcbNetCounter = 0;
        DcbNetIdBase = 0;
    }
    void TearDown() override {
        DcbNetCounter = 0;
        DcbNetIdBase = 0;
        test_RestoreArenas();
    }
    // Builds a pool in the given slot of the set. Tests that loop over rows call it again on the
    // same slot to start from a full pool. The check is EXPECT because ASSERT macros only work in
    // functions that return void.
    DcbPool* make(uint32_t slot, uint32_t size, uint32_t count) {
        EXPECT_EQ(Dcb_CreatePool(size, count, &set.pools[slot], &set), 1);
        return &set.pools[slot];
    }
};

// The three ways of taking share one free list: once two plain takes empty it, Dcb_TakeNet gets
// null as well, and Dcb_TakeC hands back the record that was just freed.
TEST_F(DcbTest, PoolGivesEachRecordOnceThenNullAndReusesAFreedOne) {
    DcbPool* p = make(2, sizeof(DcbEffect), 2);
    EXPECT_EQ(Dcb_CountFree(p), 2u);
    DCB* a = Dcb_Take(p);
    DCB* b = Dcb_Take(p);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Dcb_Take(p), nullptr);
    EXPECT_EQ(Dcb_TakeNet(p), nullptr);
    EXPECT_EQ(Dcb_CountFree(p), 0u);
    Dcb_Free(p, a);
    EXPECT_EQ(Dcb_CountFree(p), 1u);
    EXPECT_EQ(Dcb_TakeC(p), a);
    EXPECT_EQ(Dcb_Take(p), nullptr);
}

TEST_F(DcbTest, RecordsAreAlignedChainedInOrderAndKnowTheirPool) {
    struct Row {
        // Sizes on either side of the rounding rules: 330 is no multiple of 8, so it must grow to
        // at least 336; 1 must be raised to the size of a DCB; the last is one byte more than a
        // DCB.
        uint32_t size;
        uint32_t count;
    } rows[] = {{330, 5}, {1, 3}, {(uint32_t)sizeof(DcbAi), 4}, {(uint32_t)sizeof(DCB) + 1, 2}};
    for (const Row& r : rows) {
        DcbPool* p = make(0, r.size, r.count);
        SCOPED_TRACE("record size " + std::to_string(r.size));
        EXPECT_GE(p->record_size, r.size);
        EXPECT_GE(p->record_size, (uint32_t)sizeof(DCB));
        EXPECT_EQ(p->record_size % 8, 0u);
        EXPECT_EQ(p->set, &set);
        EXPECT_EQ(p->last, Dcb_Record(p, r.count - 1));
        for (uint32_t i = 0; i < r.count; i++) {
            DCB* d = Dcb_Take(p);
            ASSERT_EQ(d, Dcb_Record(p, i)) << "free list in array order";
            EXPECT_EQ((uintptr_t)d % alignof(DCB), 0u);
            EXPECT_EQ(d->pool, p);
            EXPECT_EQ(d->reset_mark, 1);
            EXPECT_FALSE(d->is_free);
            // Every byte of the record is the caller's: writing them all
            // must not reach the next record's bookkeeping.
            std::memset((uint8_t*)d + sizeof(DCB), 0x5A, p->record_size - sizeof(DCB));
        }
        // Read after every record has been filled, so a fill that ran past record i would show as
        // a damaged pool pointer in record i + 1. The last record has no neighbour to check.
        for (uint32_t i = 0; i + 1 < r.count; i++) EXPECT_EQ(Dcb_Record(p, i + 1)->pool, p);
    }
}

TEST_F(DcbTest, APoolWithoutMemoryIsEmpty) {
    // A hundred records of 330 bytes need at least 33000 bytes, so they cannot fit in this arena.
    test_InitArenas(4096);
    DcbPool big{};
    EXPECT_EQ(Dcb_CreatePool(330, 100, &big, &set), 0);
    DcbPool huge{};
    // With records rounded to 336 bytes, 336 × 0x10000000 is exactly 21 × 2^32, which is 0 when
    // cut to 32 bits. A size worked out that way would look tiny and the pool would seem to fit.
    EXPECT_EQ(Dcb_CreatePool(330, 0x10000000u, &huge, &set), 0);  // size × count beyond 32 bits
    for (DcbPool* p : {&big, &huge}) {
        EXPECT_EQ(Dcb_Take(p), nullptr);
        EXPECT_EQ(Dcb_TakeNet(p), nullptr);
        EXPECT_EQ(Dcb_CountFree(p), 0u);
        DCB stray{};
        // The stray names this pool as its own, so a matching pool pointer is not enough for
        // Dcb_Free to accept a record. If it were accepted, the next take would return it.
        stray.pool = p;
        Dcb_Free(p, &stray);  // not one of its records: ignored
        EXPECT_EQ(Dcb_Take(p), nullptr);
        // A reset rebuilds the free list, and here it must not produce records from a pool that
        // has no block.
        Dcb_ResetPool(p);
        EXPECT_EQ(Dcb_Take(p), nullptr);
    }
    // The arena is not used up by the failed pools.
    DcbPool small{};
    EXPECT_EQ(Dcb_CreatePool(330, 4, &small, &set), 1);
    EXPECT_NE(Dcb_Take(&small), nullptr);
}

TEST_F(DcbTest, SerialsAreOddAndRiseByTwoAcrossPools) {
    DcbPool* a = make(0, sizeof(DcbPlayer), 4);
    DcbPool* b = make(1, sizeof(DcbAi), 4);
    uint32_t last = 0;
    for (int i = 0; i < 8; i++) {
        // Takes alternate between the two pools, so a rise of exactly 2 each time shows that they
        // draw on one shared counter.
        DCB* d = Dcb_Take(i % 2 ? b : a);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->id & 1, 1u);
        // The first serial has nothing to be compared with, since the counter keeps whatever value
        // earlier tests left in it.
        if (i) {
            EXPECT_EQ(d->id, last + 2) << "take " << i;
        }
        last = d->id;
    }
    // Where the counter stands decides the serial: the next odd number, and
    // past the top of the range it starts again at 1, never 0.
    struct Row {
        // In each row the serial is the counter with its lowest bit set, and the counter is left
        // one past it. So 6 and 7 both give 7 and leave 8, while 0xFFFFFFFE gives 0xFFFFFFFF and
        // leaves 0, from which the next serial is 1.
        uint32_t counter, serial, after;
    } rows[] = {{6, 7, 8}, {7, 7, 8}, {0, 1, 2}, {0xFFFFFFFEu, 0xFFFFFFFFu, 0}};
    for (const Row& r : rows) {
        // The loop above took all four records of this pool, so without the reset the take below
        // would return null.
        Dcb_ResetPool(a);
        DcbSerialCounter = r.counter;
        DCB* d = Dcb_Take(a);
        EXPECT_EQ(d->id, r.serial) << "counter " << r.counter;
        EXPECT_EQ(DcbSerialCounter, r.after);
    }
    // last is odd, so this leaves an even counter and the next take gives last + 2, as if the rows
    // had not run.
    DcbSerialCounter = last + 1;  // as the process's other pools expect
}

TEST_F(DcbTest, NetIdsCarryTheSlotBaseAndAreNeverZero) {
    DcbPool* p = make(2, sizeof(DcbEffect), 8);
    struct Row {
        const char* what;
        // The id joins the base with the low 16 bits of the counter. A counter of 0x1FFFF under
        // base 0x20000 therefore gives 0x2FFFF, then 0x20000. Only slot 0, whose base is 0, can
        // arrive at 0, and there the id moves on to 1; slot 3 may use 0x30000 itself.
        uint32_t counter, base;
        uint32_t ids[3];
    } rows[] = {
        {"slot 0 starts at 1", 0, 0, {1, 2, 3}},
        {"slot 0 wraps past 0", 0xFFFE, 0, {0xFFFE, 0xFFFF, 1}},
        {"slot 3 starts at its base", 0, 3u << 16, {0x30000, 0x30001, 0x30002}},
        {"slot 3 wraps inside its own range", 0x3FFFE, 3u << 16, {0x3FFFE, 0x3FFFF, 0x30000}},
        {"a counter left by another slot", 0x1FFFF, 2u << 16, {0x2FFFF, 0x20000, 0x20001}},
    };
    for (const Row& r : rows) {
        // Five rows of three takes would need 15 records and the pool has 8.
        Dcb_ResetPool(p);
        DcbNetCounter = r.counter;
        DcbNetIdBase = r.base;
        for (uint32_t want : r.ids) {
            DCB* d = Dcb_TakeNet(p);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->net_id, want) << r.what;
        }
    }
}

TEST_F(DcbTest, TakingClearsTheDeleteMarkAndLinksOfAFormerLife) {
    // With a single record, the second take has to return the same one, so anything left from its
    // first use would be seen.
    DcbPool* p = make(2, sizeof(DcbEffect), 1);
    // Both ways of taking must do the same clearing. Each pass ends with the record free again,
    // ready for the next function.
    for (DCB* (*take)(DcbPool*) : {Dcb_Take, Dcb_TakeNet}) {
        DCB* d = take(p);
        ASSERT_NE(d, nullptr);
        Dcb_Link(&set.active, d);
        Dcb_QueueDelete(d);
        EXPECT_EQ(d->delete_queued & 1, 1);
        Dcb_FlushDeletes(p, &set.active);
        DCB* again = take(p);
        ASSERT_EQ(again, d);
        EXPECT_EQ(again->delete_queued & 1, 0);
        EXPECT_EQ(again->active_next, nullptr);
        EXPECT_EQ(again->active_prev, nullptr);
        // Queued for deletion once more, it goes again.
        Dcb_QueueDelete(again);
        // This time the record was never linked, so the flush has to free a record that is on no
        // list and leave the active list alone.
        Dcb_FlushDeletes(p, &set.active);
        EXPECT_EQ(Dcb_CountFree(p), 1u);
    }
}

TEST_F(DcbTest, LinkAndUnlinkKeepTheListWhole) {
    DcbPool* p = make(1, sizeof(DcbAi), 5);
    DCB* r[5];
    for (DCB*& d : r) d = Dcb_Take(p);
    struct Row {
        const char* what;
        // Dcb_Link puts a record at the head, so linking 0 to 3 gives the order 3, 2, 1, 0. Record
        // 4 is never linked: both its links are null, as they would be for the only record on a
        // list, yet unlinking it must not empty the list.
        int unlink;  // index into r
        std::vector<int> left;
    } rows[] = {
        {"the head", 3, {2, 1, 0}},
        {"the middle", 2, {3, 1, 0}},
        {"the tail", 0, {3, 2, 1}},
        {"a record on no list", 4, {3, 2, 1, 0}},
    };
    for (const Row& row : rows) {
        // Each row starts over: dropping the head and clearing all links by hand undoes what the
        // previous row left.
        set.active = nullptr;
        for (DCB* d : r) d->active_next = d->active_prev = nullptr;
        for (int i = 0; i < 4; i++) Dcb_Link(&set.active, r[i]);
        Dcb_Link(&set.active, r[3]);  // already the head: not linked twice
        Dcb_Unlink(&set.active, r[row.unlink]);
        std::vector<DCB*> want;
        for (int i : row.left) want.push_back(r[i]);
        expect_list(set.active, want, row.what);
        EXPECT_EQ(Dcb_CountList(set.active), (uint32_t)row.left.size()) << row.what;
        Dcb_Unlink(&set.active, r[row.unlink]);  // a second time changes nothing
        expect_list(set.active, want, row.what);
    }
    // The last row removed nothing, so records 0 to 3 are still listed and 4 is not. Serials are
    // odd, so an id of 0 matches no record.
    EXPECT_EQ(Dcb_FindOnList(set.active, r[1]->id), r[1]);
    EXPECT_EQ(Dcb_FindOnList(set.active, r[4]->id), nullptr);
    EXPECT_EQ(Dcb_FindOnList(set.active, 0), nullptr);
}

TEST_F(DcbTest, FlushingLinksAdditionsAndFreesDeletionsOnce) {
    DcbPool* p = make(2, sizeof(DcbEffect), 6);
    DCB* x = Dcb_Take(p);
    DCB* y = Dcb_Take(p);
    Dcb_Link(&set.active, x);
    Dcb_Link(&set.active, y);
    DCB* a = Dcb_Take(p);
    DCB* b = Dcb_Take(p);
    DCB* c = Dcb_Take(p);
    Dcb_QueueAdd(a);
    Dcb_QueueAdd(b);
    Dcb_QueueAdd(c);
    Dcb_QueueAdd(c);  // already waiting: queued once
    Dcb_QueueDelete(y);
    Dcb_QueueDelete(y);  // deleting twice in a tick is harmless
    EXPECT_EQ(queue_length(p->add_queue), 3u);
    EXPECT_EQ(queue_length(p->delete_queue), 1u);
    const uint32_t slots[] = {2};
    // The add queue has its newest entry in front: c, b, a. Linking each at the head in that order
    // gives c, then b c, then a b c, ahead of x, so the records end up in the order they were
    // queued.
    Dcb_FlushSet(&set, slots, 1);
    // Additions go in at the head in queue order: the newest queued first.
    expect_list(set.active, {a, b, c, x}, "after the flush");
    EXPECT_TRUE(y->is_free);
    EXPECT_EQ(p->add_queue, nullptr);
    EXPECT_EQ(p->delete_queue, nullptr);
    // Five of the six records were taken, leaving one free; y makes it two.
    EXPECT_EQ(Dcb_CountFree(p), 2u);
    Dcb_FlushSet(&set, slots, 1);  // nothing queued: nothing changes
    expect_list(set.active, {a, b, c, x}, "after an empty flush");
    EXPECT_EQ(Dcb_CountFree(p), 2u);
}

// Records made and destroyed before the next flush never reach the list,
// however their requests interleave with others.
TEST_F(DcbTest, AddedAndDeletedInOneTickLeavesTheListIntact) {
    struct Step {
        char op;  // 'a' queue add, 'd' queue delete
        int who;  // 0..2 new records, 3 the record already on the list
    };
    // One tick's requests and the state expected after a single flush. A delete wins over an add
    // of the same record whichever came first: in the last two rows record 0 is freed and never
    // listed, although an add was the final request.
    struct Row {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> list;  // afterwards, from the head
        uint32_t freed;         // records back on the free list
    } rows[] = {
        {"add then delete", {{'a', 0}, {'d', 0}}, {3}, 1},
        {"the first of two adds deleted", {{'a', 0}, {'a', 1}, {'d', 0}}, {1, 3}, 1},
        {"the last of two adds deleted", {{'a', 0}, {'a', 1}, {'d', 1}}, {0, 3}, 1},
        {"the middle of three", {{'a', 0}, {'a', 1}, {'a', 2}, {'d', 1}}, {0, 2, 3}, 1},
        {"with a listed record deleted too", {{'a', 0}, {'d', 3}, {'a', 1}, {'d', 0}}, {1}, 2},
        {"deleted twice", {{'a', 2}, {'d', 2}, {'d', 2}, {'a', 1}}, {1, 3}, 1},
        {"added again after its delete", {{'a', 0}, {'d', 0}, {'a', 0}}, {3}, 1},
        {"deleted before it was ever added", {{'d', 0}, {'a', 0}}, {3}, 1},
    };
    for (const Row& row : rows) {
        // A fresh pool of four for each row, all of them taken below, so the free count after the
        // flush is exactly the number of records deleted.
        DcbPool* p = make(2, sizeof(DcbEffect), 4);
        set.active = nullptr;
        DCB* listed = Dcb_Take(p);
        Dcb_Link(&set.active, listed);
        DCB* r[4] = {Dcb_Take(p), Dcb_Take(p), Dcb_Take(p), listed};
        for (const Step& s : row.steps) (s.op == 'a' ? Dcb_QueueAdd : Dcb_QueueDelete)(r[s.who]);
        // No pool was made in slot 0, so the flush also has to pass over an empty pool before it
        // reaches slot 2.
        const uint32_t slots[] = {0, 2};
        Dcb_FlushSet(&set, slots, 2);
        std::vector<DCB*> want;
        for (int i : row.list) want.push_back(r[i]);
        expect_list(set.active, want, row.what);
        EXPECT_EQ(Dcb_CountFree(p), row.freed) << row.what;
        EXPECT_EQ(p->add_queue, nullptr) << row.what;
        EXPECT_EQ(p->delete_queue, nullptr) << row.what;
        // The freed records are whole again: each is taken once.
        std::vector<DCB*> taken;
        while (DCB* d = Dcb_Take(p)) {
            // The pool has four records, so a fifth successful take can only mean that the free
            // list leads back into itself.
            ASSERT_LE(taken.size(), 4u) << row.what << ": the free list loops";
            EXPECT_EQ(std::find(want.begin(), want.end(), d), want.end()) << row.what << ": a listed record was free";
            taken.push_back(d);
        }
        EXPECT_EQ(taken.size(), row.freed) << row.what;
    }
}

// All pools of a set feed the one active list, but each keeps its own queues, so a slot left out
// of the flush keeps its requests until a later one.
TEST_F(DcbTest, FlushSetTouchesOnlyTheListedSlots) {
    DcbPool* player = make(0, sizeof(DcbPlayer), 2);
    DcbPool* ai = make(1, sizeof(DcbAi), 2);
    DcbPool* fx = make(2, sizeof(DcbEffect), 2);
    DCB* gone = Dcb_Take(fx);
    Dcb_Link(&set.active, gone);
    DCB* pl = Dcb_Take(player);
    DCB* un = Dcb_Take(ai);
    DCB* ef = Dcb_Take(fx);
    Dcb_QueueAdd(pl);
    Dcb_QueueAdd(un);
    Dcb_QueueAdd(ef);
    Dcb_QueueDelete(gone);
    const uint32_t slots[] = {0, 2, 7};  // slot 7 does not exist: skipped
    Dcb_FlushSet(&set, slots, 3);
    // The player and effect records went in and the deleted effect came out, which leaves two; the
    // record in slot 1 is not among them.
    EXPECT_EQ(Dcb_CountList(set.active), 2u);
    EXPECT_NE(Dcb_FindOnList(set.active, pl->id), nullptr);
    EXPECT_NE(Dcb_FindOnList(set.active, ef->id), nullptr);
    EXPECT_EQ(Dcb_FindOnList(set.active, un->id), nullptr);
    EXPECT_EQ(Dcb_FindOnList(set.active, gone->id), nullptr);
    EXPECT_TRUE(gone->is_free);
    EXPECT_EQ(ai->add_queue, un);  // still waiting for its own flush
    const uint32_t ai_slot[] = {1};
    Dcb_FlushSet(&set, ai_slot, 1);
    EXPECT_NE(Dcb_FindOnList(set.active, un->id), nullptr);
}

TEST_F(DcbTest, FreeingTwiceOrFreeingAStrangerChangesNothing) {
    DcbPool* p = make(2, sizeof(DcbEffect), 3);
    DcbPool* other = make(3, sizeof(DcbStatic), 1);
    DCB* a = Dcb_Take(p);
    DCB* b = Dcb_Take(p);
    DCB* foreign = Dcb_Take(other);
    Dcb_Free(p, a);
    Dcb_Free(p, a);
    EXPECT_EQ(Dcb_CountFree(p), 2u);
    Dcb_Free(p, foreign);
    // This address lies inside the pool's block, so a plain range check would let it through; it
    // has to fall on the start of a record as well.
    Dcb_Free(p, (DCB*)((uint8_t*)b + 8));  // inside a record, not a record
    Dcb_Free(p, nullptr);
    EXPECT_EQ(Dcb_CountFree(p), 2u);
    EXPECT_FALSE(foreign->is_free);
    // Free now are a and the record never taken, while b is still held. Had the double free put a
    // on the list twice, both takes could return it.
    DCB* t1 = Dcb_Take(p);
    DCB* t2 = Dcb_Take(p);
    EXPECT_NE(t1, t2);
    EXPECT_EQ(Dcb_Take(p), nullptr);
    // A record freed while it waits to be added does not reach the list.
    Dcb_QueueAdd(t1);
    Dcb_QueueAdd(t2);
    // Freeing must also take the record out of the add queue. Otherwise the flush would put a
    // record on the active list that the pool could hand out again.
    Dcb_Free(p, t1);
    Dcb_FlushAdds(p, &set.active);
    expect_list(set.active, {t2}, "a freed record is no longer queued");
    // Nor is a free record queued at all.
    Dcb_QueueAdd(t1);
    Dcb_QueueDelete(t1);
    EXPECT_EQ(p->add_queue, nullptr);
    EXPECT_EQ(p->delete_queue, nullptr);
}

TEST_F(DcbTest, ResetFreesEverythingAndForgetsBothQueues) {
    DcbPool* p = make(2, sizeof(DcbEffect), 4);
    DCB* a = Dcb_Take(p);
    DCB* b = Dcb_Take(p);
    DCB* c = Dcb_Take(p);
    Dcb_Link(&set.active, a);
    Dcb_QueueAdd(b);
    Dcb_QueueDelete(a);
    // Stale values in a record that is taken but neither listed nor queued, to show that the reset
    // clears every record and sets its reset_mark again.
    c->counter = 77;
    c->reset_mark = 0;
    Dcb_ResetPool(p);
    set.active = nullptr;  // the owner's list went with its records
    EXPECT_EQ(Dcb_CountFree(p), 4u);
    EXPECT_EQ(p->add_queue, nullptr);
    EXPECT_EQ(p->delete_queue, nullptr);
    EXPECT_EQ(c->counter, 0);
    EXPECT_EQ(c->reset_mark, 1);
    EXPECT_TRUE(c->is_free);
    // If a request had outlived the reset, these flushes would free a second time or link a free
    // record, and the count or the list would show it.
    Dcb_FlushDeletes(p, &set.active);
    Dcb_FlushAdds(p, &set.active);
    EXPECT_EQ(set.active, nullptr);
    EXPECT_EQ(Dcb_CountFree(p), 4u);
    // The old requests are gone: the records can be queued afresh.
    DCB* d = Dcb_Take(p);
    Dcb_QueueAdd(d);
    Dcb_FlushAdds(p, &set.active);
    expect_list(set.active, {d}, "after the reset");
    Dcb_QueueDelete(d);
    // A delete mark left from before the reset would make the record look already queued, and the
    // request would be dropped.
    EXPECT_EQ(queue_length(p->delete_queue), 1u);
}

// ---------------------------------------------------------------------------
// Message element pools

std::vector<DllElement*> walk(DllElement* head) {
    std::vector<DllElement*> out;
    DllElement* prev = nullptr;
    // The cap ends the walk if the list loops; the lists in these tests hold at most four
    // elements.
    for (DllElement* e = head; e && out.size() < 64; e = e->next) {
        EXPECT_EQ(e->prev, prev);
        out.push_back(e);
        prev = e;
    }
    return out;
}

class DllListTest : public ::testing::Test {
protected:
    void SetUp() override { test_InitArenas(1 << 20); }
    void TearDown() override { test_RestoreArenas(); }
};

TEST_F(DllListTest, ElementsComeFromANamedBlockWithPerPoolOddSerials) {
    DllList a{}, b{};
    ASSERT_EQ(DllList_Create(164, 3, &a), 1);
    ASSERT_EQ(DllList_Create(10, 2, &b), 1);  // smaller than the header: raised to it
    EXPECT_STREQ(mem_BlockName(a.elements), "DLL List");
    EXPECT_GE(b.element_size, (uint32_t)sizeof(DllElement));
    // 164 is no multiple of 8, so the element size has to be at least 168.
    EXPECT_EQ(a.element_size % 8, 0u);
    EXPECT_EQ(DllList_CountFree(&a), 3u);
    DllElement* e1 = DllList_Take(&a);
    DllElement* e2 = DllList_TakeC(&a);
    // Taken in between the takes from a, which still number 1, 3, 5 without a gap.
    DllElement* f1 = DllList_Take(&b);
    DllElement* e3 = DllList_Take(&a);
    ASSERT_TRUE(e1 && e2 && e3 && f1);
    EXPECT_EQ(e1->serial, 1u);
    EXPECT_EQ(e2->serial, 3u);
    EXPECT_EQ(e3->serial, 5u);
    EXPECT_EQ(f1->serial, 1u);  // its own counter
    EXPECT_EQ(e1->owner, &a);
    EXPECT_EQ(f1->owner, &b);
    EXPECT_EQ((uintptr_t)e2 % alignof(DllElement), 0u);
    EXPECT_EQ(DllList_Take(&a), nullptr);
    DllList_Free(&a, e2);
    DllList_Free(&a, e2);  // already free: ignored
    DllList_Free(&a, f1);  // another pool's: ignored
    EXPECT_EQ(DllList_CountFree(&a), 1u);
    // b had two elements and f1 is still out, so the count of 1 shows that freeing f1 through a
    // returned it to neither pool.
    EXPECT_EQ(DllList_CountFree(&b), 1u);
    DllElement* again = DllList_Take(&a);
    EXPECT_EQ(again, e2);
    // A reused element gets a new serial instead of its old 3, so the two uses of the same address
    // can be told apart.
    EXPECT_EQ(again->serial, 7u);
    EXPECT_EQ(DllList_Take(&a), nullptr);
}

TEST_F(DllListTest, APoolWithoutMemoryIsEmpty) {
    test_InitArenas(4096);
    DllList p{};
    EXPECT_EQ(DllList_Create(164, 100, &p), 0);
    EXPECT_EQ(DllList_Take(&p), nullptr);
    EXPECT_EQ(DllList_CountFree(&p), 0u);
    DllList huge{};
    // 0x1000 × 0x100000 is exactly 2^32, which becomes 0 in 32 bits, so the size must be checked
    // before it is cut down.
    EXPECT_EQ(DllList_Create(0x1000, 0x100000, &huge), 0);
    EXPECT_EQ(DllList_Take(&huge), nullptr);
}

TEST_F(DllListTest, PushAppendAndUnlinkKeepTheListWhole) {
    DllList p{};
    ASSERT_EQ(DllList_Create(64, 5, &p), 1);
    DllElement* e[5];
    for (DllElement*& x : e) x = DllList_Take(&p);
    DllElement* head = nullptr;
    DllList_Append(&head, e[0]);  // on an empty list
    DllList_Push(&head, e[1]);
    DllList_Append(&head, e[2]);
    // The order grows as e0, then e1 e0, then e1 e0 e2, then e3 e1 e0 e2.
    DllList_Push(&head, e[3]);
    EXPECT_EQ(walk(head), (std::vector<DllElement*>{e[3], e[1], e[0], e[2]}));
    DllList_Unlink(&head, e[4]);  // on no list
    EXPECT_EQ(walk(head), (std::vector<DllElement*>{e[3], e[1], e[0], e[2]}));
    // Removes from the middle, then the head, then the tail, and at last the only element left.
    // The repeated unlink of e[2] comes while e[1] is alone on the list and must leave it there.
    DllList_Unlink(&head, e[0]);
    DllList_Unlink(&head, e[3]);
    EXPECT_EQ(walk(head), (std::vector<DllElement*>{e[1], e[2]}));
    DllList_Unlink(&head, e[2]);
    DllList_Unlink(&head, e[2]);
    DllList_Unlink(&head, e[1]);
    EXPECT_EQ(head, nullptr);
}

}  // namespace
