/*
 * Sets up the scratch lobby that the browser tests run against and compares what a window shows
 * with stored pictures. LobbyServer::Start comes first: it launches the service on a port not
 * known beforehand and reads the number from the service's first output line. That port then goes
 * into Url and into lobby_MakeSite, which fills the served folder. lobby_Pump drives the
 * platform's message queue while a test waits, and lobby_MatchGolden compares pixels. Start and
 * lobby_MakeSite report a failed child program as a gtest failure and also return false, so
 * callers still have to check the result.
 */
#include "tests/lobby/lobby_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "platform/plat_dialog.h"
#include "platform/plat_image.h"

namespace {

// A file that cannot be opened reads as "", the same as an empty one. Requests then returns no
// lines, and lobby_MatchGolden reports a missing picture.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return (bool)out;
}

}  // namespace

std::string lobby_Python() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    std::vector<std::string> candidates;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty()) candidates.push_back(dir + "/python3");
    candidates.push_back("/usr/bin/python3");
    for (const std::string& c : candidates) {
        // The error_code overload keeps an unreadable PATH entry from throwing; the search goes on
        // to the next candidate.
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec) && access(c.c_str(), X_OK) == 0) return c;
    }
    return {};
}

bool LobbyServer::Start(const std::string& root, const std::vector<std::string>& extra) {
    std::string py = lobby_Python();
    if (py.empty()) {
        ADD_FAILURE() << "no python3 for the lobby service";
        return false;
    }
    log = root + "/requests.log";
    std::vector<std::string> argv = {py, std::string(GYRFIN_SOURCE_DIR) + "/tools/lobbyserver.py", "--root", root,
                                     "--port", "0", "--log", log};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child = plat_SpawnProcess(argv, {}, "");
    std::string line;
    // rfind with position 0 tests for a prefix. A line that does not begin this way counts as a
    // failed start, and Stop ends whatever was spawned.
    if (child.pid < 0 || !plat_ReadChildLine(child, 10000, &line) || line.rfind("listening on ", 0) != 0) {
        ADD_FAILURE() << "the lobby service did not start: " << line;
        Stop();
        return false;
    }
    // "listening on " is 13 characters long, so "listening on 40123" gives 40123. Text that is not
    // a number gives 0, and Start returns false.
    port = std::atoi(line.c_str() + 13);
    return port > 0;
}

void LobbyServer::Stop() {
    if (child.pid < 0) return;
    plat_SignalProcess(child, SIGTERM);
    plat_WaitProcess(child, 5000);
    child = PlatChild{};
}

std::vector<std::string> LobbyServer::Requests() const {
    std::vector<std::string> lines;
    std::stringstream in(read_file(log));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string LobbyServer::Url(const std::string& path) const {
    return "HTTP://127.0.0.1:" + std::to_string(port) + path;
}

bool lobby_MakeSite(const std::string& dir, int port) {
    std::string py = lobby_Python();
    if (py.empty()) return false;
    // Needs the port of a running server, so the tests call Start on the folder before it is
    // filled.
    PlatProcessResult r =
        plat_RunProcess({py, std::string(GYRFIN_SOURCE_DIR) + "/tools/lobbyart.py", dir}, {}, "", 30000);
    if (!r.exited || r.exit_code != 0) {
        ADD_FAILURE() << "lobbyart failed: " << r.output;
        return false;
    }
    const std::string data = std::string(GYRFIN_SOURCE_DIR) + "/data/lobby/";
    for (const char* page : {"index.htm", "games.htm", "join.htm"})
        if (!write_file(dir + "/" + page, read_file(data + "pages/" + page))) return false;
    std::string start = read_file(data + "startup.htm");
    const std::string shipped = "127.0.0.1:8047";
    for (size_t at = start.find(shipped); at != std::string::npos; at = start.find(shipped, at))
        start.replace(at, shipped.size(), "127.0.0.1:" + std::to_string(port));
    return write_file(dir + "/startup.htm", start);
}

bool lobby_Pump(uint32_t ms, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // done() is tested before anything is dispatched, so a condition that already holds leaves the
    // queue untouched. After that it is tested after each message, and the time limit between
    // batches.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        PlatMsg m;
        bool any = false;
        while (plat_PeekMessage(&m)) {
            any = true;
            if (m.message == WM_QUIT) return done();
            plat_DispatchMessage(m);
            if (done()) return true;
        }
        // Sleeps only when the queue was empty, and for short spells, so that done() and the
        // deadline are looked at again.
        if (!any) plat_WaitEvent(20);
    }
    return true;
}

bool lobby_MatchGolden(PlatHandle hwnd, const std::string& name, size_t* differ, std::string* why) {
    *differ = 0;
    PlatRgbFrame f;
    if (!plat_GetWindowFrame(hwnd, &f)) {
        *why = "no picture of the window";
        return false;
    }
    const std::string golden = std::string(GYRFIN_SOURCE_DIR) + "/tests/lobby/golden/" + name;
    const char* v = std::getenv("GYRFIN_UPDATE_GOLDEN");
    // In update mode nothing is compared: the result says whether the picture was written, and
    // *differ stays 0.
    if (v && *v == '1') return plat_WriteWindowPng(hwnd, golden);
    std::string bytes = read_file(golden);
    if (bytes.empty()) {
        *why = "no picture " + golden + " (make it with GYRFIN_UPDATE_GOLDEN=1)";
        return false;
    }
    PlatRgbaImage img;
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    if (!plat_DecodePng(data, &img, why)) return false;
    if (img.width != f.width || img.height != f.height) {
        *why = "the picture's size differs";
        return false;
    }
    for (size_t i = 0; i < f.pixels.size(); i++) {
        // Packs the red, green and blue bytes as 0x00RRGGBB and leaves alpha out: 18, 52, 86
        // becomes 0x123456. The match is exact, so one step in one channel counts as a differing
        // pixel.
        uint32_t want = ((uint32_t)img.rgba[i * 4] << 16) | ((uint32_t)img.rgba[i * 4 + 1] << 8) | img.rgba[i * 4 + 2];
        if (want != f.pixels[i]) (*differ)++;
    }
    if (*differ) *why = std::to_string(*differ) + " pixels differ from " + golden;
    return *differ == 0;
}
