// Reading PNG pictures made elsewhere (the art converter and tests), and
// writing compact ones of 8-bit frames.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct PlatRgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, rows top-down
};

// Decodes a PNG file's bytes into 8-bit RGBA; false with a reason.
bool plat_DecodePng(std::span<const uint8_t> file, PlatRgbaImage* out, std::string* error);

// Encodes width * height palette indices (rows top-down) with their 256-entry
// RGB palette as a compressed 8-bit colour-mapped PNG; empty when it fails.
std::vector<uint8_t> plat_EncodePngIndexed(const uint8_t* pixels, int width, int height, const uint8_t* palette_rgb);
