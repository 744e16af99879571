// The movie tools: kdvenc turns PCX frames and a WAV track into a movie
// that decodes to those frames and that sound; playmovie plays the default
// movies headless, snapshots a frame of the intro, records its sound and
// stops on a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/movie.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include "tools/pwfpack/pwf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads four bytes, low byte first, whatever the alignment of p. The top byte is widened before
// the shift by 24, because a byte of 0x80 or more would otherwise shift into the sign bit of an
// int. Bytes 40 01 00 00 (hex) give 0x140, or 320.
uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// A file that cannot be opened gives an empty vector and no error, so callers notice a missing
// file through their own checks on size or content.
Bytes read_File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes the samples to start right behind a 44-byte header and copies them as 16-bit values in the
// machine's own byte order. A short file or one without RIFF gives an empty vector, and an odd
// last byte is dropped by the halving.
std::vector<int16_t> wav_Frames(const std::string& path) {
    Bytes f = read_File(path);
    std::vector<int16_t> s;
    if (f.size() < 44 || std::memcmp(f.data(), "RIFF", 4) != 0) return s;
    s.resize((f.size() - 44) / 2);
    std::memcpy(s.data(), f.data() + 44, s.size() * 2);
    return s;
}

TEST(KdvEnc, FramesAndTrackBecomeAMovieOfThem) {
    TestFolder folder;
    test_InitArenas(4u << 20);
    file_Init();
    const uint32_t w = 64, h = 32;
    std::vector<Bytes> frames;
    std::vector<Bytes> palettes;
    for (int k = 0; k < 3; k++) {
        Bytes px(w * h);
        // The background stays within 1 to 50, so the box of 99 stands out from it and no pixel is
        // 0, the value the decode buffer starts with. A pixel the decoder never writes therefore
        // shows up as a difference.
        for (uint32_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(1 + (i * 7 + (i / w) * 3) % 50);
        for (uint32_t y = 4; y < 12; y++)
            for (uint32_t x = 10 + 12 * (uint32_t)k; x < 22 + 12 * (uint32_t)k; x++) px[y * w + x] = 99;
        Bytes pal(768);
        // Frames 0 and 1 share one palette and frame 2 has another. Entry 100 is 300 mod 256 = 44
        // in the first two and 500 mod 256 = 244 in the last.
        for (int i = 0; i < 768; i++) pal[i] = (uint8_t)(i * (k == 2 ? 5 : 3));
        // pcx_SaveImage is given only a name and pixels; the size and palette come from the shared
        // LoadedImage, which must be filled in before the call.
        std::memcpy(LoadedImage.palette, pal.data(), 768);
        LoadedImage.width = w;
        LoadedImage.height = h;
        std::string name = "f" + std::to_string(k) + ".pcx";
        ASSERT_EQ(pcx_SaveImage(name.c_str(), px.data()), 0);
        frames.push_back(px);
        palettes.push_back(pal);
    }
    // That is 4310 bytes. The walk below does not fix the size of a sound block, only that the
    // blocks joined together give the whole track.
    Bytes track(3 * 1470 - 100);  // the last frame gets what is left
    for (size_t i = 0; i < track.size(); i++) track[i] = (uint8_t)(40 + i % 170);
    Bytes wav = pwf_MakeWav(22050, 8, track);
    folder.write("t.wav", std::string(wav.begin(), wav.end()));
    std::string tool = std::string(GYRFIN_TOOLS_DIR) + "/kdvenc";
    PlatProcessResult r =
        plat_RunProcess({tool, "m.kdv", "--sound", "t.wav", "f0.pcx", "f1.pcx", "f2.pcx"}, {}, folder.dir, 30000);
    ASSERT_EQ(r.exit_code, 0) << r.output;

    // Walk the chunks: palettes where they change, a mono block per frame.
    Bytes m = read_File(folder.dir + "/m.kdv");
    ASSERT_GE(m.size(), 28u);
    EXPECT_EQ(rd32(&m[0]), KDV_TOKEN_HEADER);
    EXPECT_EQ(rd32(&m[8]), w);
    EXPECT_EQ(rd32(&m[12]), h);
    EXPECT_EQ(rd32(&m[16]), 3u);
    EXPECT_EQ(rd32(&m[20]), 8u);
    EXPECT_EQ(rd32(&m[24]), KDV_VERSION);
    Bytes shown(w * h, 0);
    std::vector<uint32_t> kinds;
    size_t sound_at = 0, frame = 0;
    // The first chunk's offset comes from the header. A chunk's length counts its own 8 bytes of
    // token and length, so the payload starts at 8, holds len - 8 bytes, and adding len reaches
    // the next chunk.
    for (size_t at = rd32(&m[4]); at < m.size();) {
        ASSERT_LE(at + 8, m.size());
        uint32_t token = rd32(&m[at]), len = rd32(&m[at + 4]);
        ASSERT_LE(at + len, m.size());
        const uint8_t* p = &m[at + 8];
        kinds.push_back(token);
        if (token == KDV_TOKEN_PALETTE) {
            // A palette comes before the frame it belongs to, so the count of frames decoded so
            // far is already the index of the coming one.
            EXPECT_EQ(Bytes(p, p + 768), palettes[frame]);
        } else if (token == KDV_TOKEN_AUDIO_MONO) {
            uint32_t n = rd32(p + 4);
            EXPECT_EQ(std::memcmp(p, "SAMP", 4), 0);
            // The sound chunk's payload has its byte count at 4 and its samples from 16 on.
            // sound_at carries the place in the track from one block to the next.
            EXPECT_EQ(Bytes(p + 16, p + 16 + n), Bytes(track.begin() + (long)sound_at, track.begin() + (long)(sound_at + n)));
            sound_at += n;
        } else if (token == KDV_TOKEN_FRAME) {
            // The same buffer is passed for all frames without clearing, so a frame may be coded
            // as changes to the one before it.
            ASSERT_EQ(Anim_DecodeFrame(p, len - 8, shown.data(), w, h), 1);
            EXPECT_EQ(shown, frames[frame]) << "frame " << frame;
            frame++;
        }
        at += len;
    }
    EXPECT_EQ(frame, 3u);
    EXPECT_EQ(sound_at, track.size());
    // Frame 1 has no palette chunk because its palette equals that of frame 0, and a frame's sound
    // comes before its picture.
    const std::vector<uint32_t> order = {KDV_TOKEN_PALETTE, KDV_TOKEN_AUDIO_MONO, KDV_TOKEN_FRAME,
                                         KDV_TOKEN_AUDIO_MONO, KDV_TOKEN_FRAME,      KDV_TOKEN_PALETTE,
                                         KDV_TOKEN_AUDIO_MONO, KDV_TOKEN_FRAME};
    EXPECT_EQ(kinds, order);

    // Frames of another size, or no frames at all, are refused.
    LoadedImage.width = 32;
    // Only the width changed, so this file holds 32 x 32 pixels, fewer than the buffer passed in
    // has.
    ASSERT_EQ(pcx_SaveImage("small.pcx", frames[0].data()), 0);
    PlatProcessResult bad = plat_RunProcess({tool, "x.kdv", "f0.pcx", "small.pcx"}, {}, folder.dir, 30000);
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.output.find("not the size of the first frame"), std::string::npos) << bad.output;
    EXPECT_EQ(plat_RunProcess({tool, "x.kdv"}, {}, folder.dir, 30000).exit_code, 1);
}

// Owns a temporary folder that takes the key script, the snapped frames and the sound of a run.
// The destructor removes it with all its contents, so results must be read while the object lives.
struct PlayMovie {
    std::string dir = plat_MakeTempDir("gyrfin-playmovie");
    ~PlayMovie() { plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000); }
    PlatProcessResult run(const std::string& movie, const std::string& script, const std::string& wav) {
        // The unnamed stream is closed at the end of this statement, so the script is complete on
        // disk before the player starts. A second run overwrites it.
        std::ofstream(dir + "/input.txt") << script;
        return plat_RunProcess({std::string(GYRFIN_TOOLS_DIR) + "/playmovie", movie, "--wav", wav},
                               {"GYRFIN_INPUT=" + dir + "/input.txt", "GYRFIN_FRAMES=" + dir}, GYRFIN_GAME_DIR,
                               120000);
    }
};

TEST(PlayMovieRun, TheIntroPlaysHeadlessWithAFrameSnappedAndItsSound) {
    PlayMovie p;
    PlatProcessResult r = p.run("intro.kdv", "130 snap intro\n", p.dir + "/intro.wav");
    ASSERT_TRUE(r.exited) << r.output;
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("intro.kdv: 60 frames of 320x240"), std::string::npos) << r.output;

    // The snapped frame: the title card over the sky, between black bars.
    PlatRgbaImage img;
    std::string why;
    Bytes png = read_File(p.dir + "/intro.png");
    ASSERT_TRUE(plat_DecodePng(png, &img, &why)) << why;
    ASSERT_EQ(img.width, 640);
    ASSERT_EQ(img.height, 480);
    // The row stride of 640 and the four bytes per pixel hold only because the size was asserted
    // just above.
    auto px = [&](int x, int y) { return &img.rgba[((size_t)y * 640 + x) * 4]; };
    for (int x = 0; x < 640; x += 64) {
        EXPECT_EQ(px(x, 10)[0] + px(x, 10)[1] + px(x, 10)[2], 0) << "letterbox at " << x;
        EXPECT_EQ(px(x, 470)[0] + px(x, 470)[1] + px(x, 470)[2], 0) << "letterbox at " << x;
    }
    const uint8_t* sky = px(320, 60);
    EXPECT_GT(sky[2], sky[0]) << "the sky high up is blue";
    size_t golden = 0;
    for (int y = 150; y < 300; y++)
        for (int x = 0; x < 640; x++) {
            const uint8_t* c = px(x, y);
            if (c[0] > 200 && c[1] > 140 && c[2] < 120) golden++;
        }
    EXPECT_GT(golden, 5000u) << "the title's letters are there";

    // About four seconds of sound, with the jet and the title's hit in it.
    std::vector<int16_t> s = wav_Frames(p.dir + "/intro.wav");
    // Samples of both channels are interleaved, so three seconds are 2 x 22050 x 3 = 132300
    // values; the upper bound of six seconds is 264600.
    EXPECT_GT(s.size(), 2u * 22050 * 3);
    EXPECT_LT(s.size(), 2u * 22050 * 6);
    int peak = 0;
    double left = 0, right = 0;
    // Walks left and right pairs. The two sums of absolute levels would be equal if one channel
    // were merely copied to the other.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        peak = std::max({peak, std::abs((int)s[i]), std::abs((int)s[i + 1])});
        left += std::abs((int)s[i]);
        right += std::abs((int)s[i + 1]);
    }
    EXPECT_GT(peak, 8000);
    EXPECT_NE((long)left, (long)right) << "the intro's sound is stereo";
}

TEST(PlayMovieRun, AKeyStopsTheMovie) {
    PlayMovie p;
    PlatProcessResult r = p.run("overview.kdv", "20 key 0x1B\n", p.dir + "/o.wav");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<int16_t> s = wav_Frames(p.dir + "/o.wav");
    EXPECT_GT(s.size(), 0u);
    EXPECT_LT(s.size(), 2u * 22050 * 2) << "half a second of a four-second movie, and the device's tail";
}

TEST(PlayMovieRun, EveryDefaultMoviePlaysToItsEnd) {
    PlayMovie p;
    for (const char* m : {"intro.kdv", "overview.kdv", "camp1.kdv", "camp2.kdv", "camp3.kdv", "camp4.kdv",
                          "camp5.kdv", "camp6.kdv"}) {
        SCOPED_TRACE(m);
        Bytes f = read_File(std::string(GYRFIN_GAME_DIR) + "/" + m);
        EXPECT_LT(f.size(), 512u * 1024) << "movies stay small";
        // An empty script presses no key, so the movie has to end by itself within the time limit
        // of run.
        PlatProcessResult r = p.run(m, "", p.dir + "/m.wav");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find(" frames of 320x"), std::string::npos) << r.output;
    }
    PlatProcessResult none = p.run("nothere.kdv", "", p.dir + "/n.wav");
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.output.find("no movie nothere.kdv"), std::string::npos) << none.output;
}

}  // namespace
