// The three sort lists: order, equal keys, independence and capacity.
#include "engine/math/sortlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

// Items are tags: pointers into this array, so an entry's origin is known.
char g_items[2048];
// These pointers serve as identities and the tests don't read through them. The highest index in
// use is 1023 + 1024 = 2047, the last element of the array.
void* item(int i) { return &g_items[i]; }
// Subtracting the array start gives back the index passed to item(), so it needs an entry whose
// item came from there. After fill() that index is the key's place in the input.
int tag(const SortEntry& e) { return (int)((char*)e.item - g_items); }

// Only the count is reset, so entries of an earlier, longer fill stay in memory behind it. A
// failed ASSERT leaves this helper alone, and the calling test runs on.
void fill(SortList* list, const std::vector<int32_t>& keys) {
    list->count = 0;
    for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(Sort_Append(list, item((int)i), keys[i]), 1);
}

std::vector<int32_t> keys_of(const SortList& list) {
    std::vector<int32_t> k;
    for (int i = 0; i < list.count; i++) k.push_back(list.entries[i].key);
    return k;
}

std::vector<int> tags_of(const SortList& list) {
    std::vector<int> t;
    for (int i = 0; i < list.count; i++) t.push_back(tag(list.entries[i]));
    return t;
}

// Pairs each sort routine with the list it works on and the order it must produce, so one loop can
// test them all. List three has a routine for each direction and therefore two rows.
struct Sorter {
    const char* name;
    void (*sort)();
    SortList* list;
    bool descending;
};
const Sorter kSorters[] = {
    {"one descending", Sort_ListOneDescending, &SortLists.one, true},
    {"two descending", Sort_ListTwoDescending, &SortLists.two, true},
    {"three descending", Sort_ListThreeDescending, &SortLists.three, true},
    {"three ascending", Sort_ListThreeAscending, &SortLists.three, false},
};

class SortListTest : public testing::Test {
protected:
    // The lists are global and outlive a test. The capacity test relies on this reset when it
    // expects list two to be empty with a null first item.
    void SetUp() override { SortLists = {}; }
};

TEST_F(SortListTest, KeysComeOutInOrderWithTheirItems) {
    std::mt19937 rng(7);
    std::vector<std::vector<int32_t>> key_sets = {
        {5, -3, 9, 0},
        {INT32_MAX, INT32_MIN, -1, 0, 1},  // signed comparison
        {2, 1},
        {1, 2},
        {4, 4, 4, 4, 4},
        {},
        {42},
    };
    // 13, 40 and 364 continue the series 1, 4, ... in which each term is three times the last plus
    // one. Its first two terms are the gaps named in the equal-keys test, and the sizes here lie
    // at and just above the later terms.
    for (int n : {13, 14, 40, 41, 364, 365, 1023}) {
        std::vector<int32_t> k(n);
        // The remainder is taken while the number is still unsigned, giving 0 to 199 and so keys
        // from -100 to 99. Sets of more than 200 keys must therefore contain repeats.
        for (auto& v : k) v = (int32_t)(rng() % 200) - 100;  // many equal keys
        key_sets.push_back(k);
    }
    for (const Sorter& s : kSorters) {
        for (const auto& keys : key_sets) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << keys.size() << " keys");
            fill(s.list, keys);
            s.sort();
            std::vector<int32_t> want = keys;
            if (s.descending) std::sort(want.begin(), want.end(), std::greater<>());
            else std::sort(want.begin(), want.end());
            EXPECT_EQ(keys_of(*s.list), want);
            std::vector<int> tags = tags_of(*s.list);
            // The tag leads back to the input key, so a sort that moved keys without their items
            // fails here even when the keys are in order.
            for (int i = 0; i < s.list->count; i++) EXPECT_EQ(s.list->entries[i].key, keys[tags[i]]);
            // Sorted, the tags must read 0, 1, 2 and so on, which shows that the result is a
            // permutation of the input.
            std::sort(tags.begin(), tags.end());
            for (int i = 0; i < (int)tags.size(); i++) ASSERT_EQ(tags[i], i) << "an item lost or doubled";
        }
    }
    fill(&SortLists.one, {5, -3, 9, 0});
    Sort_ListOneDescending();
    EXPECT_EQ(keys_of(SortLists.one), (std::vector<int32_t>{9, 5, 0, -3}));
    fill(&SortLists.three, {5, -3, 9, 0});
    Sort_ListThreeAscending();
    EXPECT_EQ(keys_of(SortLists.three), (std::vector<int32_t>{-3, 0, 5, 9}));
}

TEST_F(SortListTest, EqualKeysEndInTheOrderOfTheGapPasses) {
    // Five entries: a pass with gap 4, then one with gap 1. The first pass
    // carries item 0 behind item 1 although their keys are equal.
    fill(&SortLists.two, {1, 1, 0, 0, 3});
    Sort_ListTwoDescending();
    // The gap 4 pass swaps the ends, giving items 4, 1, 2, 3, 0. The gap 1 pass then moves item 0
    // forward past the two zeros and stops behind item 1, whose key is equal. A stable sort would
    // give 4, 0, 1, 2, 3.
    EXPECT_EQ(tags_of(SortLists.two), (std::vector<int>{4, 1, 0, 2, 3}));

    fill(&SortLists.three, {1, 1, 2, 2, 0});
    Sort_ListThreeAscending();
    EXPECT_EQ(tags_of(SortLists.three), (std::vector<int>{4, 1, 0, 2, 3}));

    // Two entries make a single pass with gap 1, and equal keys stay.
    fill(&SortLists.one, {6, 6});
    Sort_ListOneDescending();
    EXPECT_EQ(tags_of(SortLists.one), (std::vector<int>{0, 1}));
}

TEST_F(SortListTest, SortedListsAndShortListsStayAsTheyAre) {
    const std::vector<int32_t> descending = {9, 9, 7, 7, 7, 3, 0, 0, -2, -2, -5, -8, -8, -8};
    const std::vector<int32_t> ascending(descending.rbegin(), descending.rend());
    std::vector<int> identity(descending.size());
    for (size_t i = 0; i < identity.size(); i++) identity[i] = (int)i;
    for (const Sorter& s : kSorters) {
        fill(s.list, s.descending ? descending : ascending);
        s.sort();
        // Comparing tags and not keys also catches a swap of two equal entries, which the key
        // order would hide.
        EXPECT_EQ(tags_of(*s.list), identity) << s.name;
        fill(s.list, {3});
        s.sort();
        EXPECT_EQ(tags_of(*s.list), std::vector<int>{0}) << s.name;
    }
}

TEST_F(SortListTest, EachSortTouchesOnlyItsList) {
    const std::vector<int32_t> keys = {3, 1, 4, 1, 5, 9, 2, 6};
    for (const Sorter& s : kSorters) {
        // All three are filled again in each round, because the sort of the round before has left
        // its list reordered.
        fill(&SortLists.one, keys);
        fill(&SortLists.two, keys);
        fill(&SortLists.three, keys);
        s.sort();
        for (SortList* other : {&SortLists.one, &SortLists.two, &SortLists.three}) {
            if (other == s.list) continue;
            EXPECT_EQ(keys_of(*other), keys) << s.name;
            EXPECT_EQ(other->count, 8);
        }
    }
}

TEST_F(SortListTest, ListsHoldExactly1024Entries) {
    std::vector<int32_t> keys(kSortListCapacity);
    // The largest product is 1023 * 7919 = 8101137, well inside an int. Keys run from -500 to 499
    // and repeat after 1000 entries, so the full list holds some equal keys.
    for (int i = 0; i < kSortListCapacity; i++) keys[i] = (i * 7919) % 1000 - 500;
    fill(&SortLists.one, keys);
    EXPECT_EQ(SortLists.one.count, 1024);
    EXPECT_EQ(Sort_Append(&SortLists.one, item(1024), 77), 0);  // full: refused
    EXPECT_EQ(SortLists.one.count, 1024);
    EXPECT_EQ(SortLists.two.count, 0);  // the next list's count is not overwritten
    EXPECT_EQ(SortLists.two.entries[0].item, nullptr);
    Sort_ListOneDescending();
    // The comparison is strict, so equal neighbours still count as sorted in descending order.
    EXPECT_TRUE(std::is_sorted(SortLists.one.entries, SortLists.one.entries + 1024,
                               [](const SortEntry& a, const SortEntry& b) { return a.key > b.key; }));
}

TEST_F(SortListTest, ACountBeyondTheCapacityIsCutToIt) {
    // List two follows list one in memory: a sort that believed the count
    // would read and reorder it.
    for (int i = 0; i < kSortListCapacity; i++) {
        SortLists.one.entries[i] = {item(i), i};
        // These keys are larger than any in list one, so a descending sort that ran on into list
        // two would bring them to the front.
        SortLists.two.entries[i] = {item(i + 1024), 100000 + i};
    }
    SortLists.two.count = 0;
    // Written directly, since Sort_Append refuses to go past the capacity.
    SortLists.one.count = 5000;
    Sort_ListOneDescending();
    EXPECT_EQ(SortLists.one.count, 1024);
    EXPECT_EQ(SortLists.one.entries[0].key, 1023);
    EXPECT_EQ(SortLists.one.entries[1023].key, 0);
    for (int i = 0; i < kSortListCapacity; i++) {
        ASSERT_EQ(SortLists.two.entries[i].key, 100000 + i) << i;
        ASSERT_EQ(SortLists.two.entries[i].item, item(i + 1024)) << i;
    }
    SortLists.three.count = -4;
    // The keys 1, 2 are in the wrong order for a descending sort, so the check below would notice
    // if the entries were touched.
    SortLists.three.entries[0].key = 1;
    SortLists.three.entries[1].key = 2;
    Sort_ListThreeDescending();
    EXPECT_EQ(SortLists.three.count, 0);
    EXPECT_EQ(SortLists.three.entries[0].key, 1);
    EXPECT_EQ(Sort_Append(&SortLists.three, item(0), 5), 1);
}

}  // namespace
