// A real FTP server on loopback for tests: anonymous, read-only, over a
// folder, on a free port of 127.0.0.1 (python3's pyftpdlib).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// A port of 127.0.0.1 nobody listens on now.
uint16_t test_FreeLoopbackPort();

struct RealFtp {
    PlatChild child;
    uint16_t port = 0;
    bool up = false;  // it answers on its port
    // Serves root; with a rate, its data connections send at most that
    // many bytes a second.
    explicit RealFtp(const std::string& root, uint32_t rate = 0);
    ~RealFtp();
    RealFtp(const RealFtp&) = delete;
    RealFtp& operator=(const RealFtp&) = delete;
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};
