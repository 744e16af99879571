// Small samples and a mixer set to a known state, for the sound tests.
#pragma once

#include <cstring>
#include <vector>

#include "engine/sound/audio.h"
#include "engine/sound/mixer.h"

// A prepared sample image holding `data`, at the rate step given
// (0x10000000 = 22050 Hz).
inline std::vector<uint8_t> make_sample(const std::vector<uint8_t>& data, uint32_t rate_step = 0x10000000) {
    std::vector<uint8_t> b(16 + data.size());
    std::memcpy(b.data(), "SAMP", 4);
    uint32_t n = (uint32_t)data.size();
    std::memcpy(&b[4], &n, 4);
    std::memcpy(&b[8], &rate_step, 4);
    b[13] = 1;
    if (!data.empty()) std::memcpy(&b[16], data.data(), data.size());
    return b;
}

inline const SoundSample* as_sample(const std::vector<uint8_t>& b) {
    return reinterpret_cast<const SoundSample*>(b.data());
}

// The mixer empty, at full master volume, no pause, no done routine, and the
// smoothing term run down to 0.
inline void mixer_Fresh() {
    Audio.master_volume = 255;
    Audio.paused.store(0);
    Mixer_SetDoneCallback(nullptr);
    Mixer_Reset();
    std::vector<uint8_t> out(4 * 64);
    Mixer_Mix(out.data(), 64);  // silence lets the smoothing term settle
    int16_t l, r;
    std::memcpy(&l, out.data() + out.size() - 4, 2);
    std::memcpy(&r, out.data() + out.size() - 2, 2);
    if (l != 0 || r != 0) {  // a negative term stops at -1: push it back up
        std::vector<uint8_t> up = make_sample(std::vector<uint8_t>(3, 129));
        Mixer_StartVoice(as_sample(up), 0, 255, 0);
        Mixer_Mix(out.data(), 64);
    }
}

inline void mix_frames(std::vector<int16_t>* out, uint32_t frames) {
    std::vector<uint8_t> b((size_t)frames * 4);
    Mixer_Mix(b.data(), frames);
    size_t at = out->size();
    out->resize(at + (size_t)frames * 2);
    std::memcpy(out->data() + at, b.data(), b.size());
}
