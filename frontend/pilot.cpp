// The pilot file: the record's bytes, reading a slot's file with its size
// checked, the atomic save, and the new pilot.
#include <cstdio>
#include <cstring>

#include "engine/files/file.h"
#include "frontend/pilot.h"
#include "sim/game.h"
#include "sim/proto.h"

// Moves one pilot record between the global Pilot and its slot's file. Saving encodes the record
// into a fixed block of bytes and writes it whole; loading checks the slot and the file's size,
// decodes into a separate record and then replaces Pilot. The slot field steers both ways: 0 stops
// a load or a save before any file is touched.
PilotRecord Pilot;
uint32_t PilotSaveRequests;
int32_t newcamp_selected_slot = -1;

// The block is zeroed first, so the reserved gaps are written as zeros. The offsets are spelled
// out and must stay in step with pilot_Decode and the header's asserts: the waypoints, 32 of 20
// bytes, start at 2488 and end at 3128, the record's size.
void pilot_Encode(const PilotRecord* p, uint8_t* b) {
    std::memset(b, 0, PILOT_RECORD_SIZE);
    proto_PutU16(b, 2, p->slot);
    for (uint32_t i = 0; i < STAT_COUNT; i++) proto_PutU32(b, 4 + 4 * i, p->career.counters[i]);
    std::memcpy(b + 88, p->name, PILOT_NAME_SIZE);
    campaign_EncodeState(&p->campaign, b + 120);
    proto_PutU16(b, 2436, p->stage);
    proto_PutU16(b, 2438, p->mission);
    proto_PutU16(b, 2440, p->mission_advanced);
    proto_PutU16(b, 2442, p->campaign_advanced);
    b[2444] = p->campaign_done;
    b[2445] = p->intro_seen;
    for (uint32_t i = 0; i < 3; i++) proto_PutU32(b, 2464 + 4 * i, p->loadout[i]);
    proto_PutU32(b, 2480, p->flight_time);
    proto_PutU32(b, 2484, p->waypoint_count);
    std::memcpy(b + 2488, p->waypoints, sizeof p->waypoints);
}

void pilot_Decode(const uint8_t* b, PilotRecord* p) {
    *p = PilotRecord{};
    p->slot = proto_U16(b, 2);
    for (uint32_t i = 0; i < STAT_COUNT; i++) p->career.counters[i] = proto_U32(b, 4 + 4 * i);
    std::memcpy(p->name, b + 88, PILOT_NAME_SIZE);
    p->name[PILOT_NAME_MAX] = 0;  // the name is used as a text: never past its 21 characters
    campaign_DecodeState(b + 120, &p->campaign);
    p->stage = proto_U16(b, 2436);
    p->mission = proto_U16(b, 2438);
    p->mission_advanced = proto_U16(b, 2440);
    p->campaign_advanced = proto_U16(b, 2442);
    p->campaign_done = b[2444];
    p->intro_seen = b[2445];
    for (uint32_t i = 0; i < 3; i++) p->loadout[i] = proto_U32(b, 2464 + 4 * i);
    p->flight_time = proto_U32(b, 2480);
    p->waypoint_count = proto_U32(b, 2484);
    std::memcpy(p->waypoints, b + 2488, sizeof p->waypoints);
}

// Slot 3 gives "slot03.sav"; the callers' 16 bytes hold the 10 characters and the terminator.
void pilot_FileName(uint32_t slot, char* name, uint32_t capacity) {
    std::snprintf(name, capacity, "slot%02u.sav", (unsigned)slot);
}

uint32_t pilot_ReadSlot(uint32_t slot, PilotRecord* pilot) {
    *pilot = PilotRecord{};
    if (slot < 1 || slot > PILOT_SLOTS) return PILOT_FILE_NONE;
    char name[16];
    pilot_FileName(slot, name, sizeof name);
    if (!file_Exists(name)) return PILOT_FILE_NONE;
    // A file of any other size is not a pilot of this game: it is kept as
    // it is rather than read in part.
    if (file_FileSize(name) != (int32_t)PILOT_RECORD_SIZE) return PILOT_FILE_DAMAGED;
    uint8_t bytes[PILOT_RECORD_SIZE];
    if (file_RawLoadBlock(name, bytes, 0, (int32_t)PILOT_RECORD_SIZE) != (int32_t)PILOT_RECORD_SIZE)
        return PILOT_FILE_DAMAGED;
    pilot_Decode(bytes, pilot);
    // The file's name decides where the record goes, never its slot field.
    pilot->slot = (uint16_t)slot;
    return PILOT_FILE_PILOT;
}

int newcamp_SavePilot() {
    if (Pilot.slot == 0 || GameMode.multiplayer == 1) return 0;
    // Counted before the range check, so a slot above 9 counts as a request though nothing is
    // written.
    PilotSaveRequests++;
    if (Pilot.slot > PILOT_SLOTS) return 0;
    uint8_t bytes[PILOT_RECORD_SIZE];
    pilot_Encode(&Pilot, bytes);
    char name[16];
    pilot_FileName(Pilot.slot, name, sizeof name);
    return file_Save(name, bytes, (int32_t)PILOT_RECORD_SIZE) == 0 ? 1 : 0;
}

uint32_t newcamp_LoadPilot() {
    if (Pilot.slot == 0) return PILOT_FILE_NONE;
    // Kept aside because Pilot is replaced below, and the record made for a missing file has slot
    // 0.
    const uint16_t slot = Pilot.slot;
    PilotRecord read;
    const uint32_t state = pilot_ReadSlot(slot, &read);
    if (state == PILOT_FILE_DAMAGED) {
        Pilot = PilotRecord{};
        return state;
    }
    if (state == PILOT_FILE_NONE) {
        read = PilotRecord{};
        read.stage = read.mission = 1;
    }
    Pilot = read;
    Pilot.slot = slot;
    // The count alone is cleared: the waypoint bytes stay as the file held them.
    Pilot.waypoint_count = 0;
    Pilot.mission_advanced = 0;
    Pilot.campaign_advanced = 0;
    return state;
}

void newcamp_NewPilot() {
    Pilot = PilotRecord{};
    Pilot.stage = 1;
    Pilot.mission = 1;
    // Selections 0 to 8 become slots 1 to 9; with -1, none selected, the slot is 0 and the save
    // below does nothing.
    Pilot.slot = (uint16_t)(newcamp_selected_slot + 1);
    newcamp_SavePilot();
}
