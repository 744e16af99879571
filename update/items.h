// The update item list: every file the update list and "update.lst" name,
// in the order they were added, and the processing of one kind at a time:
// fetch, check against the signed manifest, replace in place, stamp with
// the list's time, start, remove.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

enum : uint32_t {
    ITEM_COPY = 0,
    ITEM_EXECUTE = 1,
    ITEM_RESOURCE = 2,          // a member of the resource file, from "update.lst"
    ITEM_PRECHECK = 4,
    ITEM_REMOVE = 5,
    ITEM_LOCALISED = 6,
    ITEM_RESOURCE_CURRENT = 7,  // a resource member whose local file is current
};

constexpr uint32_t ITEM_NAME_SIZE = 128;
constexpr uint32_t ITEM_POOL_SIZE = 1024;

struct UpdateItem {
    char name[ITEM_NAME_SIZE];  // NUL-terminated
    uint32_t time;              // seconds since 1970
    uint32_t size;              // bytes
    uint32_t kind;
    uint32_t failed;            // refused or not fetched: later steps pass it over
    UpdateItem* next;
};

struct ItemListState {
    UpdateItem pool[ITEM_POOL_SIZE];
    UpdateItem* free_list;
    UpdateItem* head;
    UpdateItem* tail;
    std::atomic<int32_t> in_use;  // item loops running; the list is not freed meanwhile
};
extern ItemListState ItemList;

// Names the wizard keeps for itself: the running program's file and the
// name its fetched new copy is kept under.
constexpr const char* ITEM_SELF_ITEM = "UPDATE.EXE";  // the list's name for the wizard
constexpr const char* ITEM_NEW_SELF = "UPDATE.NEW";

// Null when name is a plain file name inside the wizard's folder that an
// item may use, else the reason: empty or longer than 127, a "/" or "\",
// ":", "..", a control character, a leading "-" or space, a symbolic link
// in the folder, or one of the wizard's own files.
const char* item_NameProblem(const char* name);
// Whether the name means the wizard's own program.
bool item_IsSelf(const char* name);
// The local file an item's name stands for (the running program's file
// for the wizard's own item).
const char* item_LocalName(const char* name);
// The name of the wizard's program file in its folder ("update" unless set).
void item_SetSelfName(const char* name);

int ItemInit();
// A new item of that kind from "name,time,size" (missing fields read 0),
// appended at the end; null when the pool is used up.
UpdateItem* ADDLINK(const char* value, uint32_t kind);
// 1 when an earlier item has the same name, compared without regard to case.
int ItemIsDuplicate(const UpdateItem* item);
UpdateItem* ItemFirst();
uint32_t ItemCount();
uint32_t ItemCountKind(uint32_t kind);
// Unlinks and frees an item; the next one.
UpdateItem* ItemRemove(UpdateItem* item);
// Frees every item; refused (false) while an item loop is running.
bool ItemFreeAll();
// Drops items whose local file has the list's time (a resource member
// becomes current instead) and sums the bytes left to fetch into
// Transfer.total.
void ItemPrune();
// Carries out every item of one kind (see items.cpp).
void ItemProcess(uint32_t kind, PlatHandle dialog);
// Whether a later step may use the item: its name is sound and it did not fail.
bool ItemUsable(const UpdateItem* item);
