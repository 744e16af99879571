// Stand-in campaign.
#include "sim/campaign.h"

// Supplies the mission counters and a mission end that changes nothing.
MissionStatsRecord MissionStats;
MissionStatsRecord MissionTally;

void campaign_EndMission() {}
