// Goals of a campaign mission and the campaign-variable conditions of goal,
// briefing and waypoint lines.
#pragma once

#include <cstdint>

enum : uint32_t { GOAL_PRIMARY = 0, GOAL_SECONDARY = 1, GOAL_BONUS = 2, GOAL_FAIL = 3, GOAL_LISTS = 4 };
enum : uint32_t { GOAL_OPEN = 0, GOAL_ACHIEVED = 1 };

// One goal, 8 bytes: its status and its visible text, kept as 1 + the
// text's offset in the campaign text table (0 when a condition hides it).
struct GoalEntry {
    uint32_t status;
    uint32_t text;
};
static_assert(sizeof(GoalEntry) == 8);

struct GoalList {
    GoalEntry* entries;  // block "GOAL DATA", count entries
    uint32_t count;      // goal lines found
    uint32_t active;     // entries whose line is shown
    uint32_t remaining;  // active entries not yet achieved
    uint32_t category;   // GOAL_*
};

constexpr uint32_t GOAL_SECTION_NAME = 24;
struct GoalRecord {
    GoalList lists[GOAL_LISTS];            // PRIMARY, SECONDARY, BONUS, FAIL
    char text_section[GOAL_SECTION_NAME];  // "MISS %d TEXT" of the mission, for the trigger messages
};
extern GoalRecord Goals;

// Loads the four lists from Game.campaign_text for the mission (the 0-based
// mission number of its header), then keeps its text section name. Runs at
// the end of the server's level load.
void goal_LoadAll(uint32_t mission_number);
// One list: its lines "WORD 1", "WORD 2", ... of section "MISS %d GOALS"
// (mission number + 1) up to the first key missing.
void goal_LoadList(const char* word, GoalList* list, uint32_t category, uint32_t mission_number);
// remaining = active, every status open.
void goal_ResetList(GoalList* list);
// Every list reset: the mission restarts.
void goal_ResetAll();

// Null when the line's condition hides it, else the text after the
// condition. "(CV n)+" shows the line while variable n of the working
// campaign state is set, "(CV !n)+" while it is clear; a variable number
// past the last variable is never set.
const char* goal_FilterLine(const char* line);
// The text after the first "+" of the line, or the whole line without one.
const char* goal_SkipCondition(const char* line);

// The entry's visible text, or null when it is hidden or out of the table.
const char* goal_Text(const GoalEntry* entry);
// Entry index of list category, or null when either is out of range.
GoalEntry* goal_Entry(uint32_t category, uint32_t index);
// Marks a shown, open goal achieved and lowers the list's remaining count.
// Returns 1 when the goal changed; a hidden, achieved or unknown goal
// changes nothing and returns 0.
uint32_t goal_Mark(uint32_t category, uint32_t index);
// Goals of the list achieved so far (the debrief's count).
uint32_t goal_Achieved(const GoalList* list);
