// Squadrons of a network game: the server's table of squadrons that players
// create or join by name and password. A client keeps the same buffer for
// the names the server sends.
#pragma once

#include <cstdint>

constexpr uint32_t SQUADRON_RECORDS = 16;
// A record is in use while its name is not empty.
struct SquadronRecord {
    char name[22];
    char password[12];
    uint16_t members;
};
// The squadron buffer: null until a game makes it.
extern SquadronRecord* SquadronBuffer;

// Makes the squadron buffer (all records empty, no player in a squadron).
void squadron_InitBuffer();
// The record in use of that name (compared within the field), or null.
SquadronRecord* squadron_FindByName(const char* name);
// The first record not in use, or null.
SquadronRecord* squadron_FindFree();
// What a join came to, for the server's announcements.
enum SquadronOutcome : uint32_t {
    SQUADRON_UNCHANGED = 0,  // no name, no record free, or already a member
    SQUADRON_JOINED = 1,
    SQUADRON_CREATED = 2,
    SQUADRON_REFUSED = 3,  // the squadron's password was wrong
};
// The server: the player of that slot joins the named squadron, or creates
// it, leaving the squadron it was in. Returns the squadron id; joining the
// squadron it is already in changes nothing. -1 when the name is empty, the
// password is wrong or no record is free (the player keeps its squadron).
int32_t squadron_JoinOrCreate(const char* name, const char* password, uint32_t slot,
                              SquadronOutcome* outcome = nullptr);
// The player of that slot leaves its squadron; the last member leaving
// frees the record.
void squadron_Leave(uint32_t slot);
// The squadron id of the player of that slot, -1 none.
int32_t squadron_OfSlot(uint32_t slot);
// Empties a record.
void squadron_Clear(SquadronRecord* record);

// The squadron screen's text entry: the name keeps its case, the password
// is kept in capitals; both stay within their settings fields.
void squadron_TypeName(char c);
void squadron_TypePassword(char c);
