// A small PNG encoder for frame snapshots: 8-bit RGB, stored deflate blocks.
#include "platform.h"

#include <array>

namespace {

// Builds a whole PNG file in memory without a compression library. plat_EncodePngRgb lays out the
// scanlines, wraps them in a zlib stream and hands that to put_chunk, which frames it with a
// length and a checksum from crc32_of. As nothing is compressed, the result is slightly larger
// than the raw pixels.
uint32_t crc32_of(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    for (size_t i = 0; i < n; i++) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_be32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back((uint8_t)(x >> 24));
    v.push_back((uint8_t)(x >> 16));
    v.push_back((uint8_t)(x >> 8));
    v.push_back((uint8_t)x);
}

// The length counts the data alone, but the checksum covers type and data, so start is taken after
// the length is written. crc32_of returns the running value; the final inversion happens here.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put_be32(out, (uint32_t)data.size());
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32_of(&out[start], out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

std::vector<uint8_t> plat_EncodePngRgb(const uint8_t* rgb, int width, int height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, (uint32_t)width);
    put_be32(ihdr, (uint32_t)height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    put_chunk(out, "IHDR", ihdr);

    // Raw scanlines, each with filter byte 0.
    std::vector<uint8_t> raw;
    size_t row = (size_t)width * 3;
    raw.reserve((row + 1) * (size_t)height);
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb + row * y, rgb + row * (y + 1));
    }
    // zlib stream of stored blocks.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // A stored block holds at most 65535 bytes, so 70000 raw bytes become blocks of 65535 and
    // 4465. The do loop still writes a final block when raw is empty.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back((uint8_t)n);
        z.push_back((uint8_t)(n >> 8));
        z.push_back((uint8_t)~n);
        z.push_back((uint8_t)(~n >> 8));
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, which ends the zlib stream.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(z, (b << 16) | a);
    put_chunk(out, "IDAT", z);
    put_chunk(out, "IEND", {});
    return out;
}
