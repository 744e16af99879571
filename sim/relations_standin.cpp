// Stand-in object relations: the target list of a pool set (aircraft and
// missiles that can be aimed at) and the targets objects hold.
#include "sim/relations.h"

#include <cstddef>

namespace {
// Every list walk stops here: no pool set holds more records.
constexpr uint32_t kListBound = 4096;

// The link that points at the object on the set's target list, or null
// when it is not on it. The list is walked from its head, so a record
// reused since it left gives no false answer.
DCB** rel_FindLink(DcbPoolSet* set, const DCB* object) {
    uint32_t n = 0;
    for (DCB** link = &set->targets; *link && n < kListBound; link = &(*link)->target_next, n++)
        if (*link == object) return link;
    return nullptr;
}
}  // namespace

void Rel_ClearTargets(DcbPoolSet* set) {
    if (!set) return;
    uint32_t n = 0;
    DCB* o = set->targets;
    while (o && n++ < kListBound) {
        DCB* next = o->target_next;
        o->target_next = nullptr;
        o->target_prev = DCB_OFF_LIST;
        o = next;
    }
    set->targets = nullptr;
}

void Rel_Register(DCB* object, DcbPoolSet* set) {
    if (!object || !set || rel_FindLink(set, object)) return;
    object->target_prev = nullptr;
    object->target_next = set->targets;
    if (set->targets) set->targets->target_prev = object;
    set->targets = object;
}

void Rel_Release(DCB* object) {
    if (!object || !object->pool || !object->pool->set) return;
    DcbPoolSet* set = object->pool->set;
    if (DCB** link = rel_FindLink(set, object)) {
        DCB* next = object->target_next;
        *link = next;
        if (next) {
            // The record whose target_next the link is, or none at the head.
            DCB* prev = link == &set->targets
                            ? nullptr
                            : reinterpret_cast<DCB*>(reinterpret_cast<uint8_t*>(link) - offsetof(DCB, target_next));
            next->target_prev = prev;
        }
    }
    object->target_next = nullptr;
    object->target_prev = DCB_OFF_LIST;
    uint32_t n = 0;
    for (DCB* o = set->active; o && n < kListBound; o = o->active_next, n++)
        if (o->target == object) o->target = nullptr;
}
