// Writing WAV images and ".pwf" sound-trigger banks: the bank tool and the
// tests' fixtures share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct PwfSound {
    std::string name;  // at most 23 characters
    std::vector<uint8_t> wav;
    uint8_t volume = 0;  // 0 means 255
};

struct PwfTrigger {
    uint16_t key1, key2, key3;
    uint16_t sound;
};

inline void pwf_Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
inline void pwf_Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

// A canonical mono PCM WAV image with its 44-byte header.
inline std::vector<uint8_t> pwf_MakeWav(uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> w(44 + data.size());
    std::memcpy(&w[0], "RIFF", 4);
    pwf_Put32(w, 4, (uint32_t)(36 + data.size()));
    std::memcpy(&w[8], "WAVEfmt ", 8);
    pwf_Put32(w, 16, 16);
    pwf_Put16(w, 20, 1);
    pwf_Put16(w, 22, 1);
    pwf_Put32(w, 24, rate);
    pwf_Put32(w, 28, rate * (bits / 8));
    pwf_Put16(w, 32, bits / 8);
    pwf_Put16(w, 34, bits);
    std::memcpy(&w[36], "data", 4);
    pwf_Put32(w, 40, (uint32_t)data.size());
    if (!data.empty()) std::memcpy(&w[44], data.data(), data.size());
    return w;
}

inline std::vector<uint8_t> pwf_MakeWav16(uint32_t rate, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> d(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) pwf_Put16(d, 2 * i, (uint16_t)samples[i]);
    return pwf_MakeWav(rate, 16, d);
}

// The bank: a 28-byte header, the 52-byte sound records, the 12-byte
// triggers, then the WAV images (each at a multiple of 4). No set section.
inline std::vector<uint8_t> pwf_Build(const std::vector<PwfSound>& sounds, const std::vector<PwfTrigger>& triggers) {
    size_t tables = 28 + sounds.size() * 52 + triggers.size() * 12;
    size_t at = (tables + 3) & ~(size_t)3;
    std::vector<uint8_t> b(at);
    pwf_Put32(b, 0, 28);
    pwf_Put32(b, 8, (uint32_t)sounds.size());
    pwf_Put32(b, 12, (uint32_t)triggers.size());
    for (size_t i = 0; i < sounds.size(); i++) {
        size_t r = 28 + i * 52;
        std::memcpy(&b[r], sounds[i].name.data(), std::min<size_t>(sounds[i].name.size(), 23));
        pwf_Put32(b, r + 24, sounds[i].wav.empty() ? 0 : (uint32_t)b.size());
        pwf_Put32(b, r + 28, (uint32_t)sounds[i].wav.size());
        b[r + 33] = sounds[i].volume;
        b.insert(b.end(), sounds[i].wav.begin(), sounds[i].wav.end());
        while (b.size() % 4) b.push_back(0);
    }
    for (size_t i = 0; i < triggers.size(); i++) {
        size_t r = 28 + sounds.size() * 52 + i * 12;
        pwf_Put16(b, r, triggers[i].key1);
        pwf_Put16(b, r + 2, triggers[i].key2);
        pwf_Put16(b, r + 4, triggers[i].key3);
        pwf_Put16(b, r + 8, triggers[i].sound);
    }
    return b;
}
