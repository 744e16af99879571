// pakbuild: pictures drawn by other tools, imported as they are (their
// palette indices and their palette), for textures that are not made here.
#include <fstream>
#include <iterator>

#include "tools/pakbuild/pakbuild.h"

namespace pb {

namespace {

// Reads an 8-bit, one-plane PCX file into a PakImageDesc, keeping indices and colours untouched.
// The header is checked first, then the size asked for, then the palette marker, and after that
// the runs are unpacked into padded rows whose visible part is copied out. img is written after
// the last check, so a refusal leaves it as it was and puts the reason in error.
constexpr size_t kHeader = 128;
constexpr size_t kPaletteTail = 1 + PAK_PALETTE_SIZE;  // marker 0x0C and the colours

uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

}  // namespace

bool read_Picture(const std::string& path, uint32_t width, uint32_t height, PakImageDesc* img, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the picture " + path;
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // The size test comes first: it keeps the header reads below and palette_at - 1 inside data.
    if (data.size() < kHeader + kPaletteTail || data[0] != 10 || data[2] != 1) {
        *error = "the picture " + name + " is not a run-length coded PCX file";
        return false;
    }
    const uint8_t* h = data.data();
    if (h[3] != 8 || h[65] != 1) {
        *error = "the picture " + name + " is not 8 bits in one plane";
        return false;
    }
    uint32_t x0 = le16(h + 4), y0 = le16(h + 6), x1 = le16(h + 8), y1 = le16(h + 10), row = le16(h + 66);
    // Corners are inclusive, so 0 and 63 mean 64 pixels. An x1 below x0 would wrap in the unsigned
    // subtraction.
    if (x1 < x0 || y1 < y0 || row < x1 - x0 + 1) {
        *error = "the picture " + name + " has a broken header";
        return false;
    }
    uint32_t w = x1 - x0 + 1, hgt = y1 - y0 + 1;
    if (w != width || hgt != height) {
        *error = "the picture " + name + " is " + std::to_string(w) + " x " + std::to_string(hgt) + ", not " +
                 std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    size_t palette_at = data.size() - PAK_PALETTE_SIZE;
    if (data[palette_at - 1] != 0x0C) {
        *error = "the picture " + name + " has no palette";
        return false;
    }
    // The coded rows lie between the header and the palette; a run may
    // carry on into the next row.
    std::vector<uint8_t> rows((size_t)row * hgt);
    size_t out = 0, at = kHeader, end = palette_at - 1;
    while (out < rows.size() && at < end) {
        uint8_t b = data[at++];
        size_t n = 1;
        // A byte from 0xC0 up is a count for the byte after it: 0xC5 0x20 writes 0x20 five times.
        if (b >= 0xC0) {
            if (at >= end) break;
            n = b - 0xC0u;
            b = data[at++];
        }
        // An overlong last run is clipped to the buffer.
        if (n > rows.size() - out) n = rows.size() - out;
        for (size_t i = 0; i < n; i++) rows[out++] = b;
    }
    if (out < rows.size()) {
        *error = "the picture " + name + " is cut short";
        return false;
    }
    img->width = w;
    img->height = hgt;
    img->pixels.resize((size_t)w * hgt);
    for (uint32_t y = 0; y < hgt; y++)
        for (uint32_t x = 0; x < w; x++) img->pixels[(size_t)y * w + x] = rows[(size_t)y * row + x];
    img->has_palette = true;
    std::copy(data.begin() + (long)palette_at, data.end(), std::begin(img->palette));
    return true;
}

}  // namespace pb
