// Goal lists of the campaign mission and the campaign-variable conditions.
#include "sim/goal.h"

#include <cstring>

#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "sim/campaign.h"
#include "sim/game.h"

// Turns the numbered goal lines of a mission's section in the campaign text table into four lists,
// and keeps count of the goals still open. Loading passes each line through its campaign-variable
// condition, and an entry keeps only an offset into Game.campaign_text, so that table must be set
// before goal_LoadAll and stay in place while texts are read. goal_Mark lowers remaining, and
// goal_Achieved derives its count from active minus remaining. goal_ResetAll reopens the entries
// without testing the conditions again, so what was hidden at load stays hidden.
GoalRecord Goals;

namespace {

const char* const kWords[GOAL_LISTS] = {"PRIMARY", "SECONDARY", "BONUS", "FAIL"};

constexpr char kPrefix[] = "(CV ";
constexpr uint32_t kPrefixLength = sizeof kPrefix - 1;

// Reads the condition at the start of a line. Returns 0 when the line has
// none (a malformed prefix counts as none), else 1 with the variable number
// (CAMPAIGN_CV_COUNT for any number past the last variable) and whether it
// is negated.
int goal_ReadCondition(const char* line, uint32_t* number, bool* negated) {
    if (std::strncmp(line, kPrefix, kPrefixLength) != 0) return 0;
    const char* p = line + kPrefixLength;
    *negated = *p == '!';
    if (*negated) p++;
    if (*p < '0' || *p > '9') return 0;
    uint32_t n = 0;
    // Once n reaches CAMPAIGN_CV_COUNT further digits are consumed but not added, so a long number
    // cannot overflow and the closing bracket is still found.
    for (; *p >= '0' && *p <= '9'; p++)
        if (n < CAMPAIGN_CV_COUNT) n = n * 10 + (uint32_t)(*p - '0');
    if (*p != ')') return 0;
    *number = n < CAMPAIGN_CV_COUNT ? n : CAMPAIGN_CV_COUNT;
    return 1;
}

// The result is one more than the real offset, which leaves 0 free to mean hidden: text at byte
// 100 gives 101, and goal_Text takes the 1 off again.
uint32_t goal_TextOffset(const char* text) {
    const StringTable* table = Game.campaign_text;
    if (!text || !table) return 0;
    const char* base = reinterpret_cast<const char*>(table);
    if (text < base || text >= base + table->size) return 0;
    return (uint32_t)(text - base) + 1;
}

}  // namespace

const char* goal_SkipCondition(const char* line) {
    const char* plus = std::strchr(line, '+');
    return plus ? plus + 1 : line;
}

const char* goal_FilterLine(const char* line) {
    if (!line) return nullptr;
    uint32_t number;
    bool negated;
    if (goal_ReadCondition(line, &number, &negated)) {
        bool set = campaign_CvSet(number) != 0;
        // For "(CV !5)+" with variable 5 set, both flags are true and the line is hidden; with it
        // clear they differ and the line is shown.
        if (set == negated) return nullptr;
    }
    return goal_SkipCondition(line);
}

void goal_LoadList(const char* word, GoalList* list, uint32_t category, uint32_t mission_number) {
    list->count = list->active = list->remaining = 0;
    list->category = category;
    // A block of no bytes, which mem_Realloc grows by one entry for each goal line found.
    list->entries = static_cast<GoalEntry*>(mem_Alloc(0, 4, 0, "GOAL DATA"));
    if (!list->entries) return;
    char section[GOAL_SECTION_NAME];
    Str_Format("MISS %d GOALS", section, sizeof section, mission_number + 1);
    StringTable* table = Game.campaign_text;
    if (!table) return;
    for (uint32_t n = 1;; n++) {
        char key[32];
        Str_Format("%s %d", key, sizeof key, word, n);
        const StringTableEntry* e = StrTab_FindEntry(table, section, key);
        if (!e) break;
        const char* text = goal_FilterLine(e->text);
        void* grown = mem_Realloc(list->entries, (list->count + 1) * (uint32_t)sizeof(GoalEntry), 4);
        if (!grown) break;  // no room: the goals found so far stay
        list->entries = static_cast<GoalEntry*>(grown);
        uint32_t offset = goal_TextOffset(text);
        // A hidden line gets an entry too, with text 0, so index i stays goal number i + 1: with
        // goal 2 hidden, goal 3 is still at index 2.
        list->entries[list->count] = GoalEntry{GOAL_OPEN, offset};
        list->count++;
        if (offset) {
            list->active++;
            list->remaining++;
        }
    }
}

void goal_LoadAll(uint32_t mission_number) {
    for (uint32_t k = 0; k < GOAL_LISTS; k++) goal_LoadList(kWords[k], &Goals.lists[k], k, mission_number);
    Str_Format("MISS %d TEXT", Goals.text_section, sizeof Goals.text_section, mission_number + 1);
}

void goal_ResetList(GoalList* list) {
    list->remaining = list->active;
    for (uint32_t i = 0; i < list->count && list->entries; i++) list->entries[i].status = GOAL_OPEN;
}

void goal_ResetAll() {
    for (GoalList& list : Goals.lists) goal_ResetList(&list);
}

const char* goal_Text(const GoalEntry* entry) {
    const StringTable* table = Game.campaign_text;
    // A valid stored value lies in 1..table->size, which the subtraction below maps to bytes
    // 0..size - 1.
    if (!entry || !entry->text || !table || entry->text > table->size) return nullptr;
    return reinterpret_cast<const char*>(table) + (entry->text - 1);
}

GoalEntry* goal_Entry(uint32_t category, uint32_t index) {
    if (category >= GOAL_LISTS) return nullptr;
    GoalList& list = Goals.lists[category];
    if (!list.entries || index >= list.count) return nullptr;
    return &list.entries[index];
}

uint32_t goal_Mark(uint32_t category, uint32_t index) {
    GoalEntry* e = goal_Entry(category, index);
    if (!e || !e->text || e->status != GOAL_OPEN) return 0;
    e->status = GOAL_ACHIEVED;
    GoalList& list = Goals.lists[category];
    if (list.remaining) list.remaining--;
    return 1;
}

uint32_t goal_Achieved(const GoalList* list) { return list->active - list->remaining; }
