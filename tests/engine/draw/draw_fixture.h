// Test frames for the 2D drawing routines: an 8-bit frame of exactly its
// size (so that any write past it is caught), installed as the viewport,
// and pictures of it as text, one character a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/system/app.h"

struct TestFrame {
    int32_t width, height;
    std::vector<uint8_t> pixels;
    TestFrame(int32_t w, int32_t h, uint8_t fill = 0) : width(w), height(h), pixels((size_t)w * h, fill) {
        Viewport.frame = pixels.data();
        Viewport.pitch = w;
        Viewport.height = h;
        Viewport.clip[0] = 0;
        Viewport.clip[1] = 0;
        Viewport.clip[2] = w;
        Viewport.clip[3] = h;
    }
    ~TestFrame() { Viewport.frame = nullptr; }
    uint8_t at(int32_t x, int32_t y) const { return pixels[(size_t)y * width + x]; }
    // 0 '.', 1 to 9 digits, 10 to 35 'a' to 'z', 255 '#', others '?'.
    static char glyph(uint8_t v) {
        if (v == 0) return '.';
        if (v < 10) return (char)('0' + v);
        if (v < 36) return (char)('a' + v - 10);
        if (v == 255) return '#';
        return '?';
    }
    std::string art() const {
        std::string s;
        for (int32_t y = 0; y < height; y++) {
            for (int32_t x = 0; x < width; x++) s += glyph(at(x, y));
            s += '\n';
        }
        return s;
    }
};

// Joins picture rows written one string a row.
inline std::string test_Art(std::initializer_list<const char*> rows) {
    std::string s;
    for (const char* r : rows) (s += r) += '\n';
    return s;
}

// A shade table whose level L adds L to every colour but 0.
inline std::vector<uint8_t> test_AddingShadeTable() {
    std::vector<uint8_t> t(32 * 256);
    for (int l = 0; l < 32; l++)
        for (int p = 1; p < 256; p++) t[l * 256 + p] = (uint8_t)(p + l);
    return t;
}
