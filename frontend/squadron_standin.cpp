// Stand-in squadrons: a table of named squadrons with a password each;
// a squadron's id is its record's index.
#include <cstring>

#include "engine/memory/mem.h"
#include "frontend/squadron.h"

SquadronRecord* SquadronBuffer = nullptr;

namespace {
// Compares a field with a text cut to the field's width as it was stored.
bool squadron_FieldEquals(const char* field, uint32_t width, const char* text) {
    return std::strncmp(field, text, width - 1) == 0;
}
void squadron_SetField(char* field, uint32_t width, const char* text) {
    std::memset(field, 0, width);
    std::strncpy(field, text, width - 1);
}
}  // namespace

void squadron_InitBuffer() {
    if (!SquadronBuffer)
        SquadronBuffer = (SquadronRecord*)mem_Alloc(SQUADRON_RECORDS * sizeof(SquadronRecord), 4, 0, "Squadron Buffer");
    if (SquadronBuffer) std::memset(SquadronBuffer, 0, SQUADRON_RECORDS * sizeof(SquadronRecord));
}

int32_t squadron_JoinOrCreate(const char* name, const char* password, uint32_t) {
    if (!SquadronBuffer || !name || !*name) return -1;
    if (!password) password = "";
    int32_t free_record = -1;
    for (uint32_t i = 0; i < SQUADRON_RECORDS; i++) {
        SquadronRecord& r = SquadronBuffer[i];
        if (!r.name[0]) {
            if (free_record < 0) free_record = (int32_t)i;
            continue;
        }
        if (!squadron_FieldEquals(r.name, sizeof r.name, name)) continue;
        if (!squadron_FieldEquals(r.password, sizeof r.password, password)) return -1;
        r.members++;
        return (int32_t)i;
    }
    if (free_record < 0) return -1;
    SquadronRecord& r = SquadronBuffer[free_record];
    squadron_SetField(r.name, sizeof r.name, name);
    squadron_SetField(r.password, sizeof r.password, password);
    r.members = 1;
    return free_record;
}
