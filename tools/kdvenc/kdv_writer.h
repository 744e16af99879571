// Writing ".kdv" movies: the header, palettes, sound blocks and the 4x4
// block coding of frames. The movie encoder, the movie generator and the
// tests' fixtures share it.
//
// Colour 0 cannot be shown: in a frame it means "leave the pixel as it
// was", so frames use colours 1 to 255 (entry 255 is shown white).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct KdvWriter {
    std::vector<uint8_t> bytes;
    uint32_t width = 0, height = 0;
    uint32_t frames = 0;
    std::vector<uint8_t> shown;  // what the player holds after the last frame
};

inline void kdv_Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// Appends a chunk: token, length, payload.
inline void kdv_Chunk(KdvWriter& w, uint32_t token, const uint8_t* payload, size_t size) {
    size_t at = w.bytes.size();
    w.bytes.resize(at + 8 + size);
    kdv_Put32(w.bytes, at, token);
    kdv_Put32(w.bytes, at + 4, (uint32_t)(8 + size));
    if (size) std::memcpy(&w.bytes[at + 8], payload, size);
}

// The header chunk; the word at offset 16 counts the frames written.
inline void kdv_Begin(KdvWriter& w, uint32_t width, uint32_t height, uint32_t period, uint32_t version = 0x22) {
    w = KdvWriter{};
    w.width = width;
    w.height = height;
    std::vector<uint8_t> p(20);
    kdv_Put32(p, 0, width);
    kdv_Put32(p, 4, height);
    kdv_Put32(p, 12, period);
    kdv_Put32(p, 16, version);
    kdv_Chunk(w, 0x4B445678, p.data(), p.size());
}

inline void kdv_Palette(KdvWriter& w, const uint8_t rgb[768]) { kdv_Chunk(w, 0x4B445670, rgb, 768); }

// A sound block: "SAMP", the sample count, the 22050 Hz rate step, the
// attenuation shift, then the 8-bit unsigned samples.
inline std::vector<uint8_t> kdv_SoundBlock(const std::vector<uint8_t>& samples, uint8_t shift) {
    std::vector<uint8_t> b(16 + samples.size());
    std::memcpy(b.data(), "SAMP", 4);
    kdv_Put32(b, 4, (uint32_t)samples.size());
    kdv_Put32(b, 8, 0x10000000);
    b[12] = shift;
    if (!samples.empty()) std::memcpy(&b[16], samples.data(), samples.size());
    return b;
}

inline void kdv_AudioMono(KdvWriter& w, const std::vector<uint8_t>& samples, uint8_t shift = 0) {
    if (samples.empty()) return;  // an empty block plays nothing
    std::vector<uint8_t> b = kdv_SoundBlock(samples, shift);
    kdv_Chunk(w, 0x4B445661, b.data(), b.size());
}

// Left and right hold the same number of samples.
inline void kdv_AudioStereo(KdvWriter& w, const std::vector<uint8_t>& left, const std::vector<uint8_t>& right,
                            uint8_t left_shift = 0, uint8_t right_shift = 0) {
    if (left.empty() || left.size() != right.size()) return;
    std::vector<uint8_t> b = kdv_SoundBlock(left, left_shift);
    std::vector<uint8_t> r = kdv_SoundBlock(right, right_shift);
    b.insert(b.end(), r.begin(), r.end());
    kdv_Chunk(w, 0x4B445673, b.data(), b.size());
}

// The coding of one frame over the previous one (none for the first frame
// of a movie: every pixel is then written). Each 4x4 block takes the
// cheapest code that gives its pixels exactly: code 3 reuses the colours of
// the last block coded 0, 1 (two colours) or 2; a colour 0 keeps a pixel
// that has not changed.
inline std::vector<uint8_t> kdv_EncodeFrame(const uint8_t* frame, const uint8_t* previous, uint32_t width,
                                            uint32_t height) {
    std::vector<uint8_t> out;
    enum { kNone, kFour, kTwo, kFill } last = kNone;
    uint8_t last_colours[4] = {0, 0, 0, 0};
    std::vector<uint8_t> group;  // the data of up to four blocks
    uint32_t control = 0, in_group = 0;
    auto flush = [&] {
        out.push_back((uint8_t)control);
        out.insert(out.end(), group.begin(), group.end());
        group.clear();
        control = 0;
        in_group = 0;
    };
    for (uint32_t by = 0; by < height / 4; by++) {
        for (uint32_t bx = 0; bx < width / 4; bx++) {
            uint8_t cur[16];
            bool keep_ok[16];  // the pixel may be left as it is
            for (int i = 0; i < 16; i++) {
                size_t at = (size_t)(by * 4 + (i >> 2)) * width + bx * 4 + (i & 3);
                cur[i] = frame[at];
                keep_ok[i] = cur[i] == 0 || (previous && previous[at] == cur[i]);
            }
            // Whether colour c may stand at pixel i.
            auto fits = [&](int i, uint8_t c) { return c == 0 ? keep_ok[i] : c == cur[i]; };
            // Index word over a set of n colours; false when a pixel fits none.
            auto index_word = [&](const uint8_t* set, int n, uint32_t* word) {
                uint32_t w = 0;
                for (int i = 0; i < 16; i++) {
                    int k = 0;
                    while (k < n && !fits(i, set[k])) k++;
                    if (k == n) return false;
                    w |= (uint32_t)k << (n == 4 ? 2 * i : i);
                }
                *word = w;
                return true;
            };
            // The colours the block needs: the changed pixels', and 0 for the
            // kept ones when one of them is not among those.
            uint8_t need[17];
            int count = 0;
            auto add = [&](uint8_t c) {
                for (int k = 0; k < count; k++)
                    if (need[k] == c) return;
                need[count++] = c;
            };
            for (int i = 0; i < 16; i++)
                if (!keep_ok[i]) add(cur[i]);
            bool need_keep = false;
            for (int i = 0; i < 16; i++)
                if (keep_ok[i]) {
                    bool covered = false;
                    for (int k = 0; k < count; k++) covered = covered || need[k] == cur[i];
                    if (!covered) need_keep = true;
                }
            uint32_t code = 0;
            std::vector<uint8_t> data;
            uint32_t word = 0;
            if (last == kFill && index_word(last_colours, 1, &word)) {
                code = 3;  // the same fill again: no data
            } else if (count == 0 || (count == 1 && !need_keep)) {
                code = 2;
                uint8_t c = count ? need[0] : 0;
                data.push_back(c);
                last = kFill;
                last_colours[0] = c;
            } else if (last == kTwo && index_word(last_colours, 2, &word)) {
                code = 3;
                data = {(uint8_t)word, (uint8_t)(word >> 8)};
            } else if (count + (need_keep ? 1 : 0) <= 2) {
                // Two different colours: 0 and the one changed colour, or the two.
                uint8_t set[2] = {need_keep ? (uint8_t)0 : need[1], need[0]};
                index_word(set, 2, &word);
                code = 1;
                data = {set[0], set[1], (uint8_t)word, (uint8_t)(word >> 8)};
                last = kTwo;
                std::memcpy(last_colours, set, 2);
            } else if (last == kFour && index_word(last_colours, 4, &word)) {
                code = 3;
                data = {(uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16), (uint8_t)(word >> 24)};
            } else if (count + (need_keep ? 1 : 0) <= 4) {
                uint8_t set[4] = {0, 0, 0, 0};
                int n = 0;
                if (need_keep) set[n++] = 0;
                for (int k = 0; k < count; k++) set[n++] = need[k];
                while (n < 4) set[n] = set[n - 1], n++;
                index_word(set, 4, &word);
                code = 0;
                data = {set[0], set[1], set[2], set[3], (uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16),
                        (uint8_t)(word >> 24)};
                last = kFour;
                std::memcpy(last_colours, set, 4);
            } else {
                code = 1;  // raw: two equal bytes, then the pixels
                data = {1, 1};
                data.insert(data.end(), cur, cur + 16);
            }
            control |= code << (2 * in_group);
            group.insert(group.end(), data.begin(), data.end());
            if (++in_group == 4) flush();
        }
    }
    if (in_group) flush();
    return out;
}

// Appends one frame chunk (width * height pixels, rows packed).
inline void kdv_Frame(KdvWriter& w, const uint8_t* frame) {
    size_t n = (size_t)w.width * w.height;
    std::vector<uint8_t> data = kdv_EncodeFrame(frame, w.shown.empty() ? nullptr : w.shown.data(), w.width, w.height);
    kdv_Chunk(w, 0x4B445669, data.data(), data.size());
    if (w.shown.size() != n) w.shown.assign(frame, frame + n);
    for (size_t i = 0; i < n; i++)
        if (frame[i]) w.shown[i] = frame[i];
    w.frames++;
}

// Writes the frame count into the header; the movie is complete.
inline const std::vector<uint8_t>& kdv_Finish(KdvWriter& w) {
    if (w.bytes.size() >= 28) kdv_Put32(w.bytes, 16, w.frames);
    return w.bytes;
}
