// Small picture files for the image, palette and display tests, written
// byte by byte so that a test shows exactly what the reader is given.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"

struct TempFolder {
    std::string dir = plat_MakeTempDir("gyrfin-img");
    ~TempFolder() { plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path(name), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path(name);
    }
    std::vector<uint8_t> read(const std::string& name) const {
        std::ifstream f(path(name), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
};

inline void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}
inline void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    put16(v, at, x & 0xFFFF);
    put16(v, at + 2, x >> 16);
}

// A PCX file as another program might write it: the given coded bytes,
// bytes per line and rows ymin..ymax, palette entry i = (i, 255 - i, i / 2).
inline std::vector<uint8_t> pcx_File(const std::vector<uint8_t>& coded, uint32_t bytes_per_line, uint32_t ymin,
                                     uint32_t ymax) {
    std::vector<uint8_t> f(128, 0);
    f[0] = 0x0A;
    f[1] = 0x05;
    f[2] = 0x01;
    f[3] = 0x08;
    put16(f, 6, ymin);
    put16(f, 10, ymax);
    put16(f, 66, bytes_per_line);
    f.insert(f.end(), coded.begin(), coded.end());
    f.push_back(12);
    for (int i = 0; i < 256; i++) {
        f.push_back((uint8_t)i);
        f.push_back((uint8_t)(255 - i));
        f.push_back((uint8_t)(i / 2));
    }
    return f;
}

// An uncompressed BMP: rows given top-down (stored bottom-up), colour
// table of `colours_used` entries written (256 when 0), entry i = BGR
// (i, i + 1, i + 2).
inline std::vector<uint8_t> bmp_File(int32_t width, int32_t height, uint16_t bits, uint32_t colours_used,
                                     const std::vector<std::vector<uint8_t>>& rows_top_down) {
    uint32_t table = colours_used ? colours_used : 256;
    std::vector<uint8_t> f(54 + 4 * table, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 10, 54 + 4 * table);
    put32(f, 14, 40);
    put32(f, 18, (uint32_t)width);
    put32(f, 22, (uint32_t)height);
    put16(f, 26, 1);
    put16(f, 28, bits);
    put32(f, 46, colours_used);
    for (uint32_t i = 0; i < table; i++) {
        f[54 + 4 * i] = (uint8_t)i;
        f[55 + 4 * i] = (uint8_t)(i + 1);
        f[56 + 4 * i] = (uint8_t)(i + 2);
    }
    for (size_t r = rows_top_down.size(); r-- > 0;) f.insert(f.end(), rows_top_down[r].begin(), rows_top_down[r].end());
    put32(f, 2, (uint32_t)f.size());
    return f;
}
