// kdvenc OUT.kdv [--period N] [--sound TRACK.wav] FRAME.pcx...
// Writes a ".kdv" movie from a sequence of PCX frames (all one size, read
// through the game's own picture loader) and a sound track. A frame's
// palette goes into the movie before the frame whenever it differs from
// the last one written. The track is a PCM WAV file at 22050 Hz, 8 or 16
// bits, mono or stereo; each frame gets the stretch of it that plays while
// the frame is shown. N is the frame period in 1/120 s (default 8: 15
// frames a second). Colour 0 of a frame leaves the pixel as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/system/app.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "tools/kdvenc/kdv_writer.h"

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "kdvenc: %s\n", text.c_str());
    return 1;
}

uint32_t rd16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
uint32_t rd32(const uint8_t* p) { return rd16(p) | (rd16(p + 2) << 16); }

struct Track {
    uint32_t channels = 0;
    std::vector<uint8_t> left, right;  // 8-bit unsigned
};

// Reads a PCM WAV file; false with a reason.
bool read_Track(const std::string& path, Track* t, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in.good()) return *why = "cannot read " + path, false;
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(&f[8], "WAVE", 4) != 0)
        return *why = path + " is not a WAV file", false;
    uint32_t channels = 0, rate = 0, bits = 0, format = 0;
    const uint8_t* data = nullptr;
    size_t data_size = 0;
    for (size_t at = 12; at + 8 <= f.size();) {
        uint32_t size = rd32(&f[at + 4]);
        size_t body = at + 8;
        if (size > f.size() - body) size = (uint32_t)(f.size() - body);
        if (std::memcmp(&f[at], "fmt ", 4) == 0 && size >= 16) {
            format = rd16(&f[body]);
            channels = rd16(&f[body + 2]);
            rate = rd32(&f[body + 4]);
            bits = rd16(&f[body + 14]);
        } else if (std::memcmp(&f[at], "data", 4) == 0) {
            data = &f[body];
            data_size = size;
        }
        at = body + size + (size & 1);
    }
    if (format != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || !data)
        return *why = path + ": only PCM sound of 8 or 16 bits, mono or stereo", false;
    if (rate != 22050) return *why = path + ": the sound must be at 22050 Hz", false;
    size_t bytes = bits / 8, frames = data_size / (bytes * channels);
    t->channels = channels;
    for (size_t i = 0; i < frames; i++)
        for (uint32_t c = 0; c < channels; c++) {
            const uint8_t* s = data + (i * channels + c) * bytes;
            uint8_t v = bits == 8 ? s[0] : (uint8_t)(((int16_t)rd16(s) >> 8) + 128);
            (c == 0 ? t->left : t->right).push_back(v);
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, sound;
    uint32_t period = 8;
    std::vector<std::string> frames;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--period" && i + 1 < argc) {
            period = (uint32_t)std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--sound" && i + 1 < argc) {
            sound = argv[++i];
        } else if (out.empty()) {
            out = a;
        } else {
            frames.push_back(a);
        }
    }
    if (out.empty() || frames.empty() || period < 1 || period > 120)
        return fail("usage: kdvenc OUT.kdv [--period 1..120] [--sound TRACK.wav] FRAME.pcx...");

    app_InitToolServices(16u << 20);
    pal_ClearImagePalette();
    pal_Init();

    Track track;
    std::string why;
    if (!sound.empty() && !read_Track(sound, &track, &why)) return fail(why);

    KdvWriter w;
    uint8_t palette[768];
    for (size_t k = 0; k < frames.size(); k++) {
        uint8_t* pixels = pcx_LoadImage(frames[k].c_str());
        if (!pixels) return fail("cannot read the picture " + frames[k]);
        uint32_t width = LoadedImage.width, height = LoadedImage.height;
        if (LoadedImage.bits_per_pixel != 8) return fail(frames[k] + " is not an 8-bit picture");
        if (k == 0) {
            bool fits = width >= 4 && height >= 4 && width % 4 == 0 && height % 4 == 0 &&
                        ((width <= 320 && height <= 240) || (width <= 640 && height <= 480));
            if (!fits)
                return fail(frames[k] + ": a movie is a multiple of 4 pixels each way, at most 320x240 or 640x480");
            kdv_Begin(w, width, height, period);
        } else if (width != w.width || height != w.height) {
            return fail(frames[k] + " is not the size of the first frame");
        }
        if (k == 0 || std::memcmp(palette, LoadedImage.palette, 768) != 0) {
            std::memcpy(palette, LoadedImage.palette, 768);
            kdv_Palette(w, palette);
        }
        // The stretch of sound that plays while this frame is shown.
        size_t from = (size_t)((uint64_t)k * 22050 * period / 120);
        size_t to = (size_t)((uint64_t)(k + 1) * 22050 * period / 120);
        if (from < track.left.size()) {
            if (to > track.left.size()) to = track.left.size();
            std::vector<uint8_t> l(track.left.begin() + (long)from, track.left.begin() + (long)to);
            if (track.channels == 2)
                kdv_AudioStereo(w, l, std::vector<uint8_t>(track.right.begin() + (long)from,
                                                           track.right.begin() + (long)to));
            else
                kdv_AudioMono(w, l);
        }
        kdv_Frame(w, pixels);
        mem_Free(pixels);
    }
    const std::vector<uint8_t>& bytes = kdv_Finish(w);
    if (file_Save(out.c_str(), bytes.data(), (int32_t)bytes.size()) != 0) return fail("cannot write " + out);
    std::printf("kdvenc: %s: %zu frames, %zu bytes\n", out.c_str(), frames.size(), bytes.size());
    return 0;
}
