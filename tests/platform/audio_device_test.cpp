// The sound output device of the headless backend: the looping buffer's
// cursor, the buffer queue's done messages, the capture and its WAV file.
#include <gtest/gtest.h>

#include "tests/support/scratch.h"

#include <cstring>
#include <fstream>

#include "platform/plat_audio.h"
#include "platform/platform.h"

namespace {

// Checks that samples handed to the sound device come out in its capture in the right order. Each
// fixture test starts the platform before opening audio, and teardown goes in reverse. A test
// fills the loop or queue, moves time on with plat_AudioAdvance, in frames, or plat_AdvanceClock,
// in milliseconds, then compares captured 16-bit samples, two to a frame. Queue completions are
// window messages, so g_done changes only when the test pumps them to record_proc. The WAV test
// uses no device and reads the written bytes back.
class AudioDevice : public ::testing::Test {
protected:
    void SetUp() override {
        PlatOptions o;
        o.fast_clock = true;
        ASSERT_TRUE(plat_InitWith(o));
        ASSERT_TRUE(plat_AudioOpen()) << plat_LastAudioError();
    }
    void TearDown() override {
        plat_AudioClose();
        plat_Shutdown();
    }
};

TEST_F(AudioDevice, LoopCursorWrapsAndTheCaptureHoldsWhatWasPlayed) {
    ASSERT_TRUE(plat_AudioLoopCreate(40));  // 10 frames
    uint8_t* d;
    uint32_t n;
    ASSERT_TRUE(plat_AudioLoopLock(&d, &n));
    ASSERT_EQ(n, 40u);
    for (uint32_t i = 0; i < 20; i++) {
        // The 20 samples run from -900 to 1000, all different, so a misplaced one shows.
        int16_t v = (int16_t)(i * 100 - 900);
        std::memcpy(d + 2 * i, &v, 2);
    }
    plat_AudioLoopUnlock();
    plat_AudioAdvance(4);
    uint32_t pos = 99;
    ASSERT_TRUE(plat_AudioLoopGetPosition(&pos));
    EXPECT_EQ(pos, 0u) << "a stopped buffer does not move";
    EXPECT_EQ(plat_AudioCaptured(), std::vector<int16_t>(8, 0)) << "and plays silence";
    // Drops the silence captured above, so index 0 below is the loop's first sample.
    plat_AudioClearCapture();
    ASSERT_TRUE(plat_AudioLoopPlay());
    plat_AudioAdvance(13);
    ASSERT_TRUE(plat_AudioLoopGetPosition(&pos));
    // 13 frames in a 10-frame loop end at frame 3, and the position is in bytes: 3 * 4 = 12.
    EXPECT_EQ(pos, 12u);
    const std::vector<int16_t>& c = plat_AudioCaptured();
    ASSERT_EQ(c.size(), 26u);
    for (size_t i = 0; i < c.size(); i++) EXPECT_EQ(c[i], (int16_t)((i % 20) * 100 - 900)) << i;
}

TEST_F(AudioDevice, TheClockMovesTheDevice) {
    ASSERT_TRUE(plat_AudioLoopCreate(17640));
    ASSERT_TRUE(plat_AudioLoopPlay());
    plat_AdvanceClock(1000);
    // One second at 22050 frames; the 4410-frame loop comes round five times.
    EXPECT_EQ(plat_AudioCaptured().size(), 2u * 22050);
}

struct Done {
    std::vector<int32_t> users;
};
Done g_done;
int32_t record_proc(const PlatMsg& m) {
    if (m.message == MM_WOM_DONE) g_done.users.push_back(m.lParam);
    return 0;
}

TEST_F(AudioDevice, QueuePlaysBuffersInOrderAndHandsEachBack) {
    plat_RegisterClass("AUDIOTEST", record_proc);
    PlatHandle w = plat_CreateWindow("AUDIOTEST", "t", 0, 0, 10, 10);
    ASSERT_NE(w, 0u);
    g_done = Done{};
    ASSERT_TRUE(plat_AudioQueueOpen(w));
    std::vector<uint8_t> a(8, 0x11), b(8, 0x22), c(8, 0x33);
    // The third field is the tag that comes back as lParam in MM_WOM_DONE.
    PlatWaveHeader ha{a.data(), 8, 1, 0}, hb{b.data(), 8, 2, 0}, hc{c.data(), 8, 3, 0};
    for (PlatWaveHeader* h : {&ha, &hb, &hc}) ASSERT_TRUE(plat_AudioQueuePrepare(h));
    ASSERT_TRUE(plat_AudioQueueWrite(&ha));
    ASSERT_TRUE(plat_AudioQueueWrite(&hb));
    EXPECT_FALSE(plat_AudioQueueWrite(&hb)) << "a queued buffer is not written twice";
    plat_AudioAdvance(3);  // all of a, half of b
    PlatMsg m;
    while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
    EXPECT_EQ(g_done.users, std::vector<int32_t>{1});
    EXPECT_TRUE(hb.flags & PLAT_WHDR_QUEUED);
    EXPECT_FALSE(plat_AudioQueueClose()) << "buffers still queued";
    ASSERT_TRUE(plat_AudioQueueWrite(&hc));
    // Reset hands back the half-played b as well as c, which never started, in queue order.
    plat_AudioQueueReset();
    while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
    EXPECT_EQ(g_done.users, (std::vector<int32_t>{1, 2, 3}));
    plat_AudioAdvance(2);  // nothing queued: silence
    const std::vector<int16_t>& cap = plat_AudioCaptured();
    // 3 frames before the reset and 2 after make 10 samples: a fills 0 to 3, b's first frame 4 and
    // 5, silence the rest.
    ASSERT_EQ(cap.size(), 10u);
    EXPECT_EQ(cap[0], 0x1111);
    EXPECT_EQ(cap[4], 0x2222);
    EXPECT_EQ(cap[6], 0);
    EXPECT_TRUE(plat_AudioQueueUnprepare(&ha));
    EXPECT_TRUE(plat_AudioQueueClose());
}

TEST(AudioWav, WritesACanonicalStereoFile) {
    ScratchDir dir("gyrfin-wav");
    std::string path = dir + "/out.wav";
    ASSERT_TRUE(plat_WriteWavFile(path, {1, -2, 300, -32767}));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(f.size(), 44u + 8);
    EXPECT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(f.data() + 8, "WAVEfmt ", 8), 0);
    auto u32 = [&](size_t at) { return (uint32_t)(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24); };
    EXPECT_EQ(u32(24), 22050u);
    EXPECT_EQ(f[22], 2);   // channels
    EXPECT_EQ(f[34], 16);  // bits
    EXPECT_EQ(u32(40), 8u);
    int16_t last;
    // The fourth sample starts at 44 + 3 * 2 = 50.
    std::memcpy(&last, f.data() + 50, 2);
    EXPECT_EQ(last, -32767);
}

}  // namespace
