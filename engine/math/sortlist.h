// The three sort lists of (item, key) pairs: painter's order for the
// renderer, rankings and distance order for the server. Users set a list's
// count to 0, append with Sort_Append and sort; then walk from the front.
#pragma once

#include <cstdint>

constexpr int32_t kSortListCapacity = 1024;

struct SortEntry {
    void* item;
    int32_t key;
};

struct SortList {
    int32_t count;
    SortEntry entries[kSortListCapacity];
};

struct SortListSet {
    SortList one;
    SortList two;
    SortList three;
};

extern SortListSet SortLists;

// Appends an entry; returns 0 and changes nothing when the list is full.
int32_t Sort_Append(SortList* list, void* item, int32_t key);

// Shell sorts of the first count entries in place, by signed key. A count
// outside 0 .. 1024 is brought inside it first.
void Sort_ListOneDescending();
void Sort_ListTwoDescending();
void Sort_ListThreeDescending();
void Sort_ListThreeAscending();
