// Stand-in mission catalogue: the campaign index stays empty until the
// catalogue is built.
#include "frontend/catalog.h"

CampaignIndexRecord CampaignIndex;
