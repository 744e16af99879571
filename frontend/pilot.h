// The pilot: one campaign career, the current one in the global record
// Pilot, saved in the roster slot's file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/campaign.h"

constexpr uint32_t PILOT_RECORD_SIZE = 3128;
constexpr uint32_t PILOT_NAME_SIZE = 32;
constexpr uint32_t PILOT_WAYPOINTS = 32;
constexpr uint32_t PILOT_WAYPOINT_SIZE = 20;

struct PilotRecord {
    uint16_t reserved_0;
    uint16_t slot;              // roster slot 1..9; 0 none (nothing is saved)
    MissionStatsRecord career;  // the career counters; the last is the total score
    char name[PILOT_NAME_SIZE];
    CampaignState campaign;
    uint16_t stage;              // current campaign, from 1
    uint16_t mission;            // current mission within it, from 1
    uint16_t mission_advanced;   // the pilot moved on to a new mission
    uint16_t campaign_advanced;  // a new campaign began
    uint8_t campaign_done;       // the last campaign is complete
    uint8_t intro_seen;
    uint8_t reserved_2446[18];
    uint32_t loadout[3];
    uint32_t reserved_2476;
    uint32_t flight_time;  // minutes
    uint32_t waypoint_count;
    uint8_t waypoints[PILOT_WAYPOINTS][PILOT_WAYPOINT_SIZE];
};
static_assert(sizeof(PilotRecord) == PILOT_RECORD_SIZE);
static_assert(offsetof(PilotRecord, career) == 4);
static_assert(offsetof(PilotRecord, name) == 88);
static_assert(offsetof(PilotRecord, campaign) == 120);
static_assert(offsetof(PilotRecord, stage) == 2436);
static_assert(offsetof(PilotRecord, campaign_done) == 2444);
static_assert(offsetof(PilotRecord, loadout) == 2464);
static_assert(offsetof(PilotRecord, flight_time) == 2480);
static_assert(offsetof(PilotRecord, waypoints) == 2488);

extern PilotRecord Pilot;

// Writes the pilot to "slot%02d.sav" of its slot; nothing for slot 0 or in
// a multiplayer game.
void newcamp_SavePilot();

// Until the pilot file is built: saves asked for since the last reset.
extern uint32_t PilotSaveRequests;
