// What the local game keeps beside the loopback link: counts of the packets
// it carried and refused since Local_Init, read by the debug pages and tests.
#pragma once

#include <cstdint>

struct LocalLoopbackStats {
    uint32_t to_server_copies;  // client packets stored for the server
    uint32_t to_client_copies;  // server packets stored for the client
    uint32_t refused;           // packets too large for a buffer, or no buffer
};
extern LocalLoopbackStats LocalStats;
