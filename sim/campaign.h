// Mission end and campaign progression.
#pragma once

#include <cstdint>

// Mission statistics of the running mission.
struct MissionStatsRecord {
    uint32_t kills;
    uint32_t losses;
    uint32_t shots;
    uint32_t hits;
};
extern MissionStatsRecord MissionStats;
extern MissionStatsRecord MissionTally;

// The client's shutdown hands the mission's results to the campaign.
void campaign_EndMission();
