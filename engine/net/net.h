// The network transport over its driver table.
#pragma once

#include <cstdint>

// The drivers' message buffer size.
constexpr uint32_t NET_MESSAGE_BUFFER_SIZE = 32768;

struct NetState {
    uint8_t* last_message;  // the buffer of the last receive attempt
    uint32_t last_size;     // the size it reported
};

extern NetState Net;

void net_SelectDriver(int kind);
int net_Init();
int net_Close();
