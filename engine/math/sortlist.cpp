#include "engine/math/sortlist.h"

SortListSet SortLists;

namespace {

// Shell sort with Knuth's gaps 1, 4, 13, 40, ... The first gap is the first
// of them not below n, divided by 3 before each pass; the last pass has
// gap 1. Equal keys never pass each other within a pass.
template <bool Descending>
void shell_sort(SortList* list) {
    if (list->count < 0) list->count = 0;
    if (list->count > kSortListCapacity) list->count = kSortListCapacity;
    int32_t n = list->count;
    if (n < 2) return;
    SortEntry* e = list->entries;
    int32_t h = 1;
    while (h < n) h = 3 * h + 1;
    do {
        h /= 3;
        for (int32_t i = h; i < n; i++) {
            SortEntry v = e[i];
            int32_t j = i;
            while (j >= h && (Descending ? e[j - h].key < v.key : e[j - h].key > v.key)) {
                e[j] = e[j - h];
                j -= h;
            }
            e[j] = v;
        }
    } while (h > 1);
}

}  // namespace

int32_t Sort_Append(SortList* list, void* item, int32_t key) {
    if (list->count < 0 || list->count >= kSortListCapacity) return 0;
    list->entries[list->count++] = {item, key};
    return 1;
}

void Sort_ListOneDescending() { shell_sort<true>(&SortLists.one); }
void Sort_ListTwoDescending() { shell_sort<true>(&SortLists.two); }
void Sort_ListThreeDescending() { shell_sort<true>(&SortLists.three); }
void Sort_ListThreeAscending() { shell_sort<false>(&SortLists.three); }
