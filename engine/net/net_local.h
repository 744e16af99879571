// Private declarations of the network transport: the session-list routines
// both driver tables share, the busy-retry loop of every send, and the
// seams through which tests put a scripted service under a driver.
#pragma once

#include "engine/net/net.h"

struct DPlayApi;
struct LinkmuxApi;

// Session list (slots 0 to 5 of both tables)
NetSession* netlist_AddSession(const char* name, const NetGuid* instance, const NetGuid* application,
                               uint32_t password_required, uint32_t current_players, uint32_t max_players,
                               uint32_t user1, uint32_t user2, uint32_t user3, uint32_t user4);
void netlist_RemoveSession(NetSession* node);
void netlist_Clear();
NetSession* netlist_FindByGuid(const NetGuid* instance);
NetSession* netlist_FindByIndex(uint32_t index);
void netlist_Renumber();

// One offer of a message to the network.
enum class NetOffer { Sent, Busy, Failed };
// Offers a message until it is taken, at most 2049 times, pumping the window
// messages after each busy answer: 0 sent, 1 error, 2 still busy.
int32_t net_SendWithRetry(NetOffer (*offer)(void* context), void* context);

// The DirectPlay driver's own connects, which the linkmux table carries too.
int32_t dpnet_ConnectModem(const char* const* phone);
int32_t dpnet_ConnectSerial(const uint32_t* settings);
int32_t dpnet_ConnectIpx();

// The service under the DirectPlay driver: the platform's unless a test puts
// its own in place (null restores the platform's).
void dpnet_SetApi(const DPlayApi* api);
// The library under the linkmux driver: loaded from the program's folder at
// the first init unless a test puts its own in place (null forgets it).
void lmnet_SetApi(const LinkmuxApi* api);
// Loads the library from a folder by full path; false when it is not there.
bool lmnet_LoadLibrary(const char* folder);
