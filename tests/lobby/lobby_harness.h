// Test support for the lobby browser: a scratch site (the shipped pages and
// freshly drawn pictures), the loopback lobby service of tools/lobbyserver.py,
// a headless platform on the real clock, and a message pump with a time limit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// The lobby service as a child process on a free loopback port.
struct LobbyServer {
    PlatChild child;
    int port = 0;
    std::string log;  // its request log

    // Starts it serving root; extra arguments are passed on. False (with the
    // reason in a gtest failure) when it does not come up.
    bool Start(const std::string& root, const std::vector<std::string>& extra = {});
    void Stop();
    // The request lines logged so far: "METHOD PATH BODY".
    std::vector<std::string> Requests() const;
    std::string Url(const std::string& path = "/") const;
    ~LobbyServer() { Stop(); }
};

// The interpreter that runs the lobby's python programs ("" when none).
std::string lobby_Python();
// Fills dir with the lobby's pictures (drawn by tools/lobbyart.py), the
// service's pages and "startup.htm" with its lobby address turned to port.
bool lobby_MakeSite(const std::string& dir, int port);
// Dispatches messages until done() holds or ms pass; returns done().
bool lobby_Pump(uint32_t ms, const std::function<bool()>& done);
// Whether the picture of a window matches the PNG file (written instead
// when GYRFIN_UPDATE_GOLDEN=1); the count of differing pixels in *differ.
bool lobby_MatchGolden(PlatHandle hwnd, const std::string& name, size_t* differ, std::string* why);
