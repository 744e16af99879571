// Stand-in pilot file: the record lives in memory only. A save that the
// real file would write is counted.
#include "frontend/pilot.h"
#include "sim/game.h"

PilotRecord Pilot;
uint32_t PilotSaveRequests;

void newcamp_SavePilot() {
    if (Pilot.slot != 0 && GameMode.multiplayer != 1) PilotSaveRequests++;
}
