// Stand-in for the network transport: no driver is available.
#include "engine/net/net.h"

NetState Net;

void net_SelectDriver(int) {}
int net_Init() { return 1; }
int net_Close() { return 0; }
