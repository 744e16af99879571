// Reading what a game run wrote: its flight trace (GYRFIN_TRACE), the tick
// lines and the event lines, and the frames it took (GYRFIN_FRAMES).
#pragma once

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_image.h"

struct TraceTickLine {
    long long tick, x, y, z, agl, knots, heading, pitch, roll, throttle, gear, flaps, damage;
};

inline std::vector<TraceTickLine> trace_ReadTicks(const std::string& path) {
    std::ifstream in(path);
    std::vector<TraceTickLine> out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("tick ", 0) != 0) continue;
        std::istringstream s(line.substr(5));
        TraceTickLine t{};
        s >> t.tick >> t.x >> t.y >> t.z >> t.agl >> t.knots >> t.heading >> t.pitch >> t.roll >> t.throttle >>
            t.gear >> t.flaps >> t.damage;
        if (s) out.push_back(t);
    }
    return out;
}

// The event lines of one kind: their tick and three numbers.
inline std::vector<std::array<long long, 4>> trace_ReadEvents(const std::string& path, const std::string& kind) {
    std::ifstream in(path);
    std::vector<std::array<long long, 4>> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string word, k;
        std::array<long long, 4> v{};
        if (s >> word >> v[0] >> k >> v[1] >> v[2] >> v[3] && word == "event" && k == kind) out.push_back(v);
    }
    return out;
}

// A frame a run took (empty when it is missing or unreadable).
inline PlatRgbaImage test_ReadFrame(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    PlatRgbaImage image;
    std::string error;
    if (!plat_DecodePng(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &image, &error))
        return PlatRgbaImage{};
    return image;
}

// Pixels that differ between two frames of one size, below and right of
// (x0, y0); -1 when either is missing or the sizes differ.
inline long long test_DifferingPixels(const PlatRgbaImage& a, const PlatRgbaImage& b, int x0 = 0, int y0 = 0) {
    if (a.rgba.empty() || a.width != b.width || a.height != b.height) return -1;
    long long n = 0;
    for (int y = y0 < 0 ? 0 : y0; y < a.height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < a.width; x++) {
            const size_t i = ((size_t)y * (size_t)a.width + (size_t)x) * 4;
            if (std::memcmp(&a.rgba[i], &b.rgba[i], 3) != 0) n++;
        }
    return n;
}
