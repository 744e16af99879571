// The small pictures terrgen also makes: the cloud texture of the sky and
// the "network busy" icon.
#include <cmath>
#include <cstring>

#include "tools/terrgen/terrgen.h"

std::vector<uint8_t> sky_Make(uint32_t seed) {
    // Heaps of cloud with clear sky between, repeating every 256 texels:
    // 15 the thickest cloud, 1 the thinnest.
    const int n = 256;
    std::vector<uint8_t> texels((size_t)n * n);
    Noise heaps{hash_Of(seed, 1)}, wisps{hash_Of(seed, 2)};
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = (float)x / n, fy = (float)y / n;
            float cover = heaps.fbm(fx, fy, 4, 5, 0.55f) + 0.25f * (wisps.ridged(fx, fy, 8, 3) - 0.5f);
            float c = std::pow(clamp_Unit((cover + 0.15f) * 1.7f), 0.8f);
            float dither = hash_Unit(hash_Of(seed, (uint32_t)x, (uint32_t)y, 3)) - 0.5f;
            int t = 1 + (int)std::lround(14.0f * c + dither);
            texels[(size_t)y * n + (size_t)x] = (uint8_t)(t < 1 ? 1 : t > 15 ? 15 : t);
        }
    return texels;
}

std::vector<uint8_t> netbusy_Make(int* width, int* height, uint8_t palette[768]) {
    // Two computers and the line between them with its traffic, on a dark
    // plate; colour 0 around the plate is left clear.
    const int w = 32, h = 24;
    *width = w;
    *height = h;
    std::memset(palette, 0, 768);
    const uint8_t colours[][3] = {
        {0, 0, 0},        // clear
        {24, 28, 36},     // plate
        {96, 104, 120},   // cases
        {40, 112, 200},   // screens
        {150, 210, 250},  // screen light
        {255, 184, 40},   // traffic
        {240, 240, 240},  // edge light
    };
    for (size_t i = 0; i < sizeof colours / sizeof colours[0]; i++) std::memcpy(palette + 3 * i, colours[i], 3);
    std::vector<uint8_t> p((size_t)w * h, 0);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                if (x >= 0 && x < w && y >= 0 && y < h) p[(size_t)y * w + (size_t)x] = c;
    };
    // The plate, with its corners cut.
    fill(1, 0, w - 2, h - 1, 1);
    fill(0, 1, w - 1, h - 2, 1);
    fill(1, 0, w - 2, 0, 6);
    for (int side = 0; side < 2; side++) {
        int x0 = side ? 18 : 3;
        fill(x0, 3, x0 + 10, 11, 2);         // case
        fill(x0 + 1, 4, x0 + 9, 10, 3);      // screen
        fill(x0 + 2, 5, x0 + 4, 5, 4);       // glare
        fill(x0 + 4, 12, x0 + 6, 13, 2);     // neck
        fill(x0 + 2, 14, x0 + 8, 14, 2);     // foot
    }
    // The line and its packets.
    fill(8, 18, 23, 18, 2);
    fill(8, 15, 8, 18, 2);
    fill(23, 15, 23, 18, 2);
    for (int x = 11; x <= 20; x += 4) fill(x, 17, x + 1, 19, 5);
    return p;
}
