// Squadrons of a network game.
#pragma once

#include <cstdint>

constexpr uint32_t SQUADRON_RECORDS = 64;
struct SquadronRecord {
    char name[22];
    char password[12];
    uint16_t members;
};
// The squadron buffer: null until a game makes it.
extern SquadronRecord* SquadronBuffer;

// Makes the squadron buffer (all records empty).
void squadron_InitBuffer();
// The server: a player joins the named squadron, or creates it. Returns the
// squadron id, -1 when the password is wrong or no record is free.
int32_t squadron_JoinOrCreate(const char* name, const char* password, uint32_t slot);
