// Object records and pools: free lists, the active lists, the deferred add
// and delete queues, and the ids the pools hand out.
#include "sim/dcb.h"

#include <cstring>

#include "engine/memory/mem.h"

// Hands out object records from fixed arrays and moves them on and off the active lists. A record
// is taken from its pool's free list, queued for adding, linked to a list by a flush, later queued
// for deletion, and by another flush unlinked and returned. Because the queues change a list only
// when flushed, code walking it can queue objects without disturbing the walk. Free list, queue
// and active list use separate link fields, and queue_state tells which queue holds a record. The
// DllList functions offer the same kind of pool for plain elements, without queues.
uint32_t DcbSerialCounter;
uint32_t DcbNetCounter;
uint32_t DcbNetIdBase;

namespace {

// Records and elements hold pointers: every one of them starts on a
// pointer boundary.
constexpr uint32_t kRecordAlign = alignof(DCB) > 4 ? (uint32_t)alignof(DCB) : 4;
static_assert(alignof(DllElement) <= kRecordAlign);

uint32_t round_size(uint32_t size, uint32_t least) {
    if (size < least) size = least;
    // Rounds up to a multiple of the alignment, which must be a power of two for the mask to work:
    // at alignment 8, 201 becomes 208.
    return (size + kRecordAlign - 1) & ~(kRecordAlign - 1);
}

// The bytes of count records of size bytes, or 0 when that does not fit in
// 32 bits.
uint32_t array_bytes(uint32_t size, uint32_t count) {
    // Multiplied in 64 bits, since 0x10000 records of 0x10000 bytes would wrap to 0 in 32. A count
    // of 0 also yields 0, so callers check the count before treating 0 as failure.
    uint64_t bytes = (uint64_t)size * count;
    return bytes > 0xFFFFFFF0u ? 0 : (uint32_t)bytes;
}

// True when p is the start of one of the records of an array.
bool is_record_of(const uint8_t* array, uint32_t count, uint32_t size, const void* p) {
    if (!array || !p || size == 0) return false;
    uintptr_t u = (uintptr_t)p, b = (uintptr_t)array;
    if (u < b) return false;
    uintptr_t off = u - b;
    // With records of 208 bytes, offset 416 is record 2, while 420 points inside a record and is
    // refused.
    return off / size < count && off % size == 0;
}

// Takes a record out of a singly linked queue; false when it is not in it.
bool queue_Remove(DCB** head, DCB* record) {
    // Walks the links themselves instead of the records, so removing the head needs no separate
    // case.
    for (DCB** link = head; *link; link = &(*link)->queue_next) {
        if (*link == record) {
            *link = record->queue_next;
            record->queue_next = nullptr;
            return true;
        }
    }
    return false;
}

// The record's place on a doubly linked list: on it when it has a
// predecessor or is the head.
bool dcb_IsOnList(DCB* const* head, const DCB* record) {
    // A predecessor counts whichever list it belongs to, so a record may be on only one such list
    // at a time.
    return record->active_prev != nullptr || *head == record;
}

DCB* dcb_TakeFree(DcbPool* pool) {
    DCB* record = pool->free_head;
    if (!record) return nullptr;
    // While a record is free, sector_next serves as its free list link, and it is cleared as the
    // record leaves.
    pool->free_head = record->sector_next;
    record->sector_next = nullptr;
    record->queue_next = nullptr;
    record->queue_state = DCB_QUEUE_NONE;
    record->active_next = nullptr;
    record->active_prev = nullptr;
    record->is_free = 0;
    // Only bit 0 belongs to the delete queue; the other bits survive. Fields not reset here keep
    // what the last user left in them.
    record->delete_queued &= (uint8_t)~1u;
    return record;
}

}  // namespace

int Dcb_CreatePool(uint32_t record_size, uint32_t count, DcbPool* pool, DcbPoolSet* set) {
    *pool = DcbPool{};
    pool->set = set;
    pool->record_size = round_size(record_size, (uint32_t)sizeof(DCB));
    uint32_t bytes = array_bytes(pool->record_size, count);
    if (count != 0 && bytes == 0) return 0;
    pool->records = (uint8_t*)mem_AllocNoName(bytes, kRecordAlign, 0);
    if (!pool->records) return 0;
    // Set only once the memory exists, so a failed pool has count 0, and before the reset, which
    // builds the free list by this count.
    pool->count = count;
    Dcb_ResetPool(pool);
    return 1;
}

void Dcb_ResetPool(DcbPool* pool) {
    pool->free_head = nullptr;
    pool->last = nullptr;
    pool->add_queue = nullptr;
    pool->delete_queue = nullptr;
    if (!pool->records || pool->count == 0) return;
    // Wipes live records too. An active list still pointing into this pool is not touched, so its
    // head has to be dealt with by the caller.
    std::memset(pool->records, 0, (size_t)pool->count * pool->record_size);
    DCB* next = nullptr;
    // Threading from the last record back makes record 0 the first to be taken.
    for (uint32_t i = pool->count; i-- > 0;) {
        DCB* record = Dcb_Record(pool, i);
        record->pool = pool;
        record->reset_mark = 1;
        record->is_free = 1;
        record->sector_next = next;
        next = record;
    }
    pool->free_head = next;
    pool->last = Dcb_Record(pool, pool->count - 1);
}

DCB* Dcb_Take(DcbPool* pool) {
    DCB* record = dcb_TakeFree(pool);
    if (!record) return nullptr;
    // Forcing the low bit gives ids 1, 3, 5 and so on. Even when the counter wraps, an id is never
    // 0.
    uint32_t serial = DcbSerialCounter | 1u;
    DcbSerialCounter = serial + 1;
    record->id = serial;
    return record;
}

DCB* Dcb_TakeNet(DcbPool* pool) {
    DCB* record = dcb_TakeFree(pool);
    if (!record) return nullptr;
    // The low 16 bits count and the base is laid over them. With a base of 0x20000, ids run from
    // 0x20000 to 0x2FFFF and then repeat.
    uint32_t id = (DcbNetCounter & 0xFFFFu) | DcbNetIdBase;
    if (id == 0) id = 1;  // 0 stands for "no object" in every message
    DcbNetCounter = id + 1;
    record->net_id = id;
    return record;
}

DCB* Dcb_TakeC(DcbPool* pool) { return Dcb_Take(pool); }

void Dcb_Free(DcbPool* pool, DCB* record) {
    // A second free is ignored, as is a pointer that is no record of this pool. The active list is
    // not changed here, so a linked record must go through Dcb_Unlink first.
    if (!pool || !record || record->is_free) return;
    if (!is_record_of(pool->records, pool->count, pool->record_size, record)) return;
    // A free record is in no queue: the flushes would otherwise link or
    // free it again.
    if (record->queue_state == DCB_QUEUE_ADD) queue_Remove(&pool->add_queue, record);
    if (record->queue_state == DCB_QUEUE_DELETE) queue_Remove(&pool->delete_queue, record);
    record->queue_state = DCB_QUEUE_NONE;
    record->queue_next = nullptr;
    record->delete_queued &= (uint8_t)~1u;
    record->is_free = 1;
    record->sector_next = pool->free_head;
    pool->free_head = record;
}

void Dcb_Link(DCB** head, DCB* record) {
    // Linking a record twice would make it its own neighbour, so one already on a list is left
    // alone.
    if (!record || dcb_IsOnList(head, record)) return;
    record->active_prev = nullptr;
    record->active_next = *head;
    if (*head) (*head)->active_prev = record;
    *head = record;
}

void Dcb_Unlink(DCB** head, DCB* record) {
    if (!record || !dcb_IsOnList(head, record)) return;
    if (record->active_prev)
        record->active_prev->active_next = record->active_next;
    else
        *head = record->active_next;
    if (record->active_next) record->active_next->active_prev = record->active_prev;
    // Clearing both links is what lets dcb_IsOnList report the record as off the list afterwards.
    record->active_next = nullptr;
    record->active_prev = nullptr;
}

void Dcb_QueueAdd(DCB* record) {
    if (!record || !record->pool || record->is_free) return;
    if (record->queue_state != DCB_QUEUE_NONE) return;  // already waiting, or on its way out
    DcbPool* pool = record->pool;
    record->queue_next = pool->add_queue;
    pool->add_queue = record;
    record->queue_state = DCB_QUEUE_ADD;
}

void Dcb_QueueDelete(DCB* record) {
    if (!record || !record->pool || record->is_free) return;
    // The bit stays set until the record is freed, so several requests to delete one object queue
    // it once.
    if (record->delete_queued & 1) return;
    DcbPool* pool = record->pool;
    // Made and destroyed in the same tick: it leaves the add queue, and the
    // delete flush only returns it to the free list.
    if (record->queue_state == DCB_QUEUE_ADD) queue_Remove(&pool->add_queue, record);
    record->queue_next = pool->delete_queue;
    pool->delete_queue = record;
    record->queue_state = DCB_QUEUE_DELETE;
    record->delete_queued |= 1;
}

void Dcb_FlushAdds(DcbPool* pool, DCB** head) {
    DCB* record = pool->add_queue;
    pool->add_queue = nullptr;
    while (record) {
        DCB* next = record->queue_next;
        record->queue_next = nullptr;
        record->queue_state = DCB_QUEUE_NONE;
        // Queue and list both grow at the front, so two reversals cancel out: A, B, C queued in
        // that order stand as A, B, C at the head of the list.
        Dcb_Link(head, record);
        record = next;
    }
}

void Dcb_FlushDeletes(DcbPool* pool, DCB** head) {
    DCB* record = pool->delete_queue;
    pool->delete_queue = nullptr;
    while (record) {
        // Read before the link is cleared, and before the record goes back to the free list.
        DCB* next = record->queue_next;
        record->queue_next = nullptr;
        // With the state already cleared, Dcb_Free does not search the delete queue for a record
        // that has left it.
        record->queue_state = DCB_QUEUE_NONE;
        // Does nothing for a record that was never linked, such as one deleted before its add was
        // flushed.
        Dcb_Unlink(head, record);
        Dcb_Free(record->pool, record);
        record = next;
    }
}

void Dcb_FlushSet(DcbPoolSet* set, const uint32_t* slots, uint32_t slot_count) {
    for (uint32_t i = 0; i < slot_count; i++) {
        // Slot numbers outside the set are skipped, and the remaining ones are still flushed.
        if (slots[i] >= DCB_POOL_SLOTS) continue;
        DcbPool* pool = &set->pools[slots[i]];
        Dcb_FlushDeletes(pool, &set->active);
        Dcb_FlushAdds(pool, &set->active);
    }
}

uint32_t Dcb_CountFree(const DcbPool* pool) {
    uint32_t n = 0;
    // The pool's count bounds the walk, so a damaged chain cannot run forever. Dcb_CountList has
    // no such bound and needs a list that ends in null.
    for (const DCB* r = pool->free_head; r && n < pool->count; r = r->sector_next) n++;
    return n;
}

uint32_t Dcb_CountList(const DCB* head) {
    uint32_t n = 0;
    for (const DCB* r = head; r; r = r->active_next) n++;
    return n;
}

DCB* Dcb_FindOnList(DCB* head, uint32_t id) {
    // Compares the serial given by Dcb_Take; the net_id is not looked at.
    for (DCB* r = head; r; r = r->active_next)
        if (r->id == id) return r;
    return nullptr;
}

int DllList_Create(uint32_t element_size, uint32_t count, DllList* pool) {
    *pool = DllList{};
    pool->element_size = round_size(element_size, (uint32_t)sizeof(DllElement));
    uint32_t bytes = array_bytes(pool->element_size, count);
    if (count != 0 && bytes == 0) return 0;
    pool->elements = (uint8_t*)mem_Alloc(bytes, kRecordAlign, 0, "DLL List");
    if (!pool->elements) return 0;
    pool->count = count;
    // An empty list is a valid result, and leaving here avoids computing count - 1 from 0.
    if (count == 0) return 1;
    std::memset(pool->elements, 0, (size_t)bytes);
    DllElement* next = nullptr;
    for (uint32_t i = count; i-- > 0;) {
        DllElement* e = DllList_Element(pool, i);
        e->owner = pool;
        e->next = next;
        next = e;
    }
    pool->free_head = next;
    pool->last = DllList_Element(pool, count - 1);
    return 1;
}

DllElement* DllList_Take(DllList* pool) {
    DllElement* e = pool->free_head;
    if (!e) return nullptr;
    pool->free_head = e->next;
    e->next = nullptr;
    e->prev = nullptr;
    e->in_use = 1;
    // Odd and never 0, like the record ids, but counted per list, so elements of two lists can
    // carry the same serial.
    uint32_t serial = pool->serial | 1u;
    pool->serial = serial + 1;
    e->serial = serial;
    return e;
}

DllElement* DllList_TakeC(DllList* pool) { return DllList_Take(pool); }

void DllList_Free(DllList* pool, DllElement* element) {
    if (!pool || !element || !element->in_use) return;
    if (!is_record_of(pool->elements, pool->count, pool->element_size, element)) return;
    element->in_use = 0;
    element->prev = nullptr;
    // Overwrites the link, so an element still on a list has to be unlinked first or the rest of
    // that list is lost to it.
    element->next = pool->free_head;
    pool->free_head = element;
}

void DllList_Push(DllElement** head, DllElement* element) {
    // No check for an element already on a list, unlike Dcb_Link; the caller must pass one that is
    // off all lists.
    element->prev = nullptr;
    element->next = *head;
    if (*head) (*head)->prev = element;
    *head = element;
}

void DllList_Append(DllElement** head, DllElement* element) {
    element->next = nullptr;
    DllElement* tail = *head;
    if (!tail) {
        element->prev = nullptr;
        *head = element;
        return;
    }
    while (tail->next) tail = tail->next;
    tail->next = element;
    element->prev = tail;
}

void DllList_Unlink(DllElement** head, DllElement* element) {
    // An element without a predecessor that is not the head is on no list, so unlinking it again
    // does nothing.
    if (!element || (element->prev == nullptr && *head != element)) return;
    if (element->prev)
        element->prev->next = element->next;
    else
        *head = element->next;
    if (element->next) element->next->prev = element->prev;
    element->next = nullptr;
    element->prev = nullptr;
}

uint32_t DllList_CountFree(const DllList* pool) {
    uint32_t n = 0;
    for (const DllElement* e = pool->free_head; e && n < pool->count; e = e->next) n++;
    return n;
}

void Dcb_ClearRecord(DCB* record) {
    DcbPool* pool = record->pool;
    uint32_t id = record->id, net_id = record->net_id;
    // Clears the pool's full record size, which can exceed a plain DCB. List links and queue state
    // go too, so the record must be on no list and in no queue when this is called.
    std::memset(static_cast<void*>(record), 0, pool ? pool->record_size : sizeof(DCB));
    record->pool = pool;
    record->id = id;
    record->net_id = net_id;
}
