// The session list: the sessions the current driver has found, one block
// of the system arena each, in the order they were found.
#include <cstring>

#include "engine/memory/mem.h"
#include "engine/net/net_local.h"

// Keeps a doubly linked list of found sessions in Net, with head, tail and count changed together.
// Adding appends at the tail, so walking from the head gives the order of discovery. After the
// links are right, adding and removing both ask the current driver to renumber and set
// sessions_changed. A driver must therefore be selected before either is called.
NetSession* netlist_AddSession(const char* name, const NetGuid* instance, const NetGuid* application,
                               uint32_t password_required, uint32_t current_players, uint32_t max_players,
                               uint32_t user1, uint32_t user2, uint32_t user3, uint32_t user4) {
    // Answers from the network can be many and their names long: the list
    // and the names are bounded.
    if (Net.session_count >= NET_MAX_SESSIONS) return nullptr;
    // strnlen stops at the limit, so a longer name is cut there and one without a terminator is
    // not read past it. A null name becomes an empty one.
    size_t len = name ? strnlen(name, NET_SESSION_NAME_MAX) : 0;
    // Node and name share one block, so one free releases both; the extra byte holds the
    // terminator.
    uint32_t size = (uint32_t)(sizeof(NetSession) + len + 1);
    NetSession* node = (NetSession*)mem_SysAllocNamed(size, "Net Session Buffer");
    if (!node) return nullptr;
    std::memset((void*)node, 0, size);
    node->name = (char*)(node + 1);
    if (len) std::memcpy(node->name, name, len);
    node->name[len] = 0;
    if (instance) node->instance = *instance;
    if (application) node->application = *application;
    node->password_required = password_required;
    node->current_players = current_players;
    node->max_players = max_players;
    node->user[0] = user1;
    node->user[1] = user2;
    node->user[2] = user3;
    node->user[3] = user4;
    node->next = nullptr;
    node->prev = Net.session_tail;
    if (Net.session_tail) Net.session_tail->next = node;
    else Net.session_head = node;
    Net.session_tail = node;
    Net.session_count++;
    net_CurrentDriver->renumberSessions();
    Net.sessions_changed = 1;
    return node;
}

// The neighbours, or the head and tail at the ends, are relinked before the block is freed,
// because the node's own links are needed for it.
void netlist_RemoveSession(NetSession* node) {
    if (!node) return;
    if (node->prev) node->prev->next = node->next;
    else Net.session_head = node->next;
    if (node->next) node->next->prev = node->prev;
    else Net.session_tail = node->prev;
    Net.session_count--;
    mem_SysFree(node);
    net_CurrentDriver->renumberSessions();
    Net.sessions_changed = 1;
}

void netlist_Clear() {
    while (Net.session_head) netlist_RemoveSession(Net.session_head);
}

NetSession* netlist_FindByGuid(const NetGuid* instance) {
    if (!instance) return nullptr;
    for (NetSession* n = Net.session_head; n; n = n->next)
        if (std::memcmp(n->instance.bytes, instance->bytes, 16) == 0) return n;
    return nullptr;
}

// Finds by the position last given by netlist_Renumber, so an index kept across an add or removal
// may name another session.
NetSession* netlist_FindByIndex(uint32_t index) {
    for (NetSession* n = Net.session_head; n; n = n->next)
        if (n->index == index) return n;
    return nullptr;
}

// Positions run from 0 without gaps: when the middle of 0, 1, 2 is removed, the old 2 becomes 1.
void netlist_Renumber() {
    uint32_t i = 0;
    for (NetSession* n = Net.session_head; n; n = n->next) n->index = i++;
}
