// The mission catalogue: every mission that exists, and the campaign counts
// gathered while it is built.
#pragma once

#include <cstdint>

constexpr uint32_t CATALOG_CAMPAIGNS = 64;  // campaigns 1..63
constexpr uint32_t CATALOG_COUNTED_CAMPAIGNS = 28;

// Campaigns 1..28 found, and the missions of each (missions[c], c from 1).
struct CampaignIndexRecord {
    uint32_t count;
    uint32_t missions[CATALOG_CAMPAIGNS];
};
extern CampaignIndexRecord CampaignIndex;
