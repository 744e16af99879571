// Writing mission files: the mission tool's core, and the maker of test
// fixtures. The records are kept as their file bytes; Mission_Write lays
// them out section after section, route and waypoint offsets counted from
// their entry tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/mission.h"

using MissionPlacementBytes = std::array<uint8_t, MISSION_PLACEMENT_SIZE>;
using MissionRoutePointBytes = std::array<uint8_t, MISSION_ROUTE_POINT_SIZE>;
using MissionWaypointBytes = std::array<uint8_t, MISSION_WAYPOINT_SIZE>;
using MissionTriggerBytes = std::array<uint8_t, MISSION_TRIGGER_SIZE>;
using MissionCounterBytes = std::array<uint8_t, MISSION_COUNTER_SIZE>;

struct MissionMessageText {
    std::string key;    // at most 31 characters
    std::string sound;  // at most 15 characters
};

struct MissionImage {
    std::array<uint8_t, MISSION_HEADER_SIZE> header{};
    std::vector<std::string> shapes;  // at most 15 characters each
    std::vector<MissionPlacementBytes> placements;
    std::vector<std::vector<MissionRoutePointBytes>> routes;
    std::vector<std::vector<MissionWaypointBytes>> waypoint_lists;
    std::vector<MissionTriggerBytes> triggers;
    std::vector<MissionCounterBytes> counters;
    std::vector<MissionMessageText> messages;
};

// The file's bytes. Texts longer than their fields are cut to leave the
// ending zero.
std::vector<uint8_t> Mission_Write(const MissionImage& image);

// Field helpers for the records above.
void Mission_SetHeader(MissionImage* image, uint8_t region, uint32_t mission, uint32_t campaign, uint8_t time_of_day);
MissionPlacementBytes Mission_Placement(uint8_t kind, uint8_t active, uint8_t object_class, uint8_t type,
                                        uint8_t group, int32_t x, int32_t height_rule, int32_t z, uint16_t shape);
MissionRoutePointBytes Mission_RoutePoint(int32_t x, int32_t z, uint16_t command, uint16_t argument);
MissionWaypointBytes Mission_Waypoint(int32_t x, int32_t y, int32_t z, uint16_t command, uint16_t argument);
