// The audio output device: sample preparation, the calls while sound is off,
// and both roads driving the headless device.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/sound/audio.h"
#include "platform/plat_audio.h"
#include "tests/engine/sound/sound_fixture.h"
#include "tests/support/headless.h"
#include "tools/pwfpack/pwf_writer.h"

namespace {

// Table rows feed built WAV images to the sample preparer and compare the header fields and bytes
// it leaves, or check that it refused. The tests of a running device share a fixture that opens
// the game window first. They choose a road through audio_InitEx, 0 for DirectSound and 2 for
// waveOut, then move the simulated clock or play cursor by hand. Results are read back from the
// global Audio state, the locked loop buffer or the captured output.
std::vector<uint8_t> wav16(uint32_t rate, std::vector<int16_t> s) { return pwf_MakeWav16(rate, s); }

TEST(AudioPrepare, ConvertsWavImagesInPlace) {
    struct Row {
        const char* what;
        std::vector<uint8_t> image;
        // Fixed point with 0x10000000 for 22050 Hz, cut down to whole sixteenths: 8000 * 16 /
        // 22050 is 5.8, so the step is 5 sixteenths, 0x05000000.
        uint32_t rate_step;
        // Unsigned bytes centred on 128. 16-bit input is scaled so that its peak lands 127 away
        // from the centre: with peak 1000, 500 gives 128 + 63 = 191. An all-zero image has no peak
        // to divide by and must come out as plain 128s. 8-bit input keeps its values.
        std::vector<uint8_t> data;
    } rows[] = {
        {"16-bit, peak 32767", wav16(22050, {32767, -32767, 0}), 0x10000000, {255, 1, 128}},
        {"16-bit, peak 1000", wav16(22050, {1000, 500, -1000}), 0x10000000, {255, 191, 1}},
        {"16-bit, peak -32768", wav16(11025, {-32768, 0}), 0x08000000, {1, 128}},
        {"16-bit, all zero: silent", wav16(22050, {0, 0, 0, 0}), 0x10000000, {128, 128, 128, 128}},
        {"8-bit moves down", pwf_MakeWav(44100, 8, {7, 128, 250}), 0x20000000, {7, 128, 250}},
        {"8000 Hz in sixteenths", pwf_MakeWav(8000, 8, {1}), 0x05000000, {1}},
        {"no data", pwf_MakeWav(22050, 8, {}), 0x10000000, {}},
    };
    for (Row& r : rows) {
        void* before = r.image.data();
        SoundSample* s = audio_PrepareSample(r.image.data(), (uint32_t)r.image.size());
        ASSERT_EQ((void*)s, before) << r.what;
        EXPECT_EQ(std::memcmp(s->tag, "SAMP", 4), 0) << r.what;
        EXPECT_EQ(s->rate_step, r.rate_step) << r.what;
        EXPECT_EQ(s->shift, 0) << r.what;
        EXPECT_EQ(s->prepared, 1) << r.what;
        // This must stop the test on a mismatch, because the next line reads s->length bytes.
        ASSERT_EQ(s->length, r.data.size()) << r.what;
        EXPECT_EQ(std::vector<uint8_t>(sample_Data(s), sample_Data(s) + s->length), r.data) << r.what;
        // Preparing again changes nothing.
        std::vector<uint8_t> copy = r.image;
        EXPECT_EQ(audio_PrepareSample(r.image.data(), (uint32_t)r.image.size()), s) << r.what;
        EXPECT_EQ(copy, r.image) << r.what;
    }
}

// The good image is 44 header bytes plus 4 of data, so a block of 47 cuts off its last byte. At
// 1000 Hz the step is 0.7 of a sixteenth, which rounds down to zero and would never advance.
TEST(AudioPrepare, RefusesImagesThatCannotBeSamples) {
    std::vector<uint8_t> good = pwf_MakeWav(22050, 8, {1, 2, 3, 4});
    struct Row {
        const char* what;
        std::vector<uint8_t> image;
        uint32_t bytes;  // the block the image lies in
    } rows[] = {
        {"data size past the block", good, (uint32_t)good.size() - 1},
        {"shorter than the header", good, 40},
        {"rate too low to play", pwf_MakeWav(1000, 8, {1, 2}), 46},
        {"a tagged image longer than its block", make_sample({1, 2, 3}), 18},
    };
    for (Row& r : rows) {
        std::vector<uint8_t> before = r.image;
        EXPECT_EQ(audio_PrepareSample(r.image.data(), r.bytes), nullptr) << r.what;
        EXPECT_EQ(before, r.image) << r.what << ": a refused image is left alone";
    }
}

TEST(AudioOff, EveryCallDoesNothing) {
    Audio.enabled.store(0);
    Audio.master_volume = 100;
    std::vector<uint8_t> s = make_sample({128, 128, 128});
    // Zero means that nothing was started; a successful play returns a nonzero value.
    EXPECT_EQ(audio_PlaySample(as_sample(s), 0, 255, 0), 0u);
    EXPECT_EQ(audio_PlaySampleNotify(as_sample(s), 0, 255, 0, 5), 0u);
    EXPECT_EQ(audio_PlaySampleOn(1, as_sample(s), 0, 255, 0), 0u);
    EXPECT_EQ(audio_PlaySampleOnNotify(1, as_sample(s), 0, 255, 0, 5), 0u);
    EXPECT_EQ(audio_CountPlaying(as_sample(s)), 0u);
    // With sound off the volume stays at 100; a running device would clamp 300 to 255.
    audio_SetVolume(300);
    EXPECT_EQ(Audio.master_volume, 100u);
    audio_Close();
    audio_OnWaveDone(MM_WOM_DONE);
}

class AudioRoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test_OpenGameWindow()); }
    void TearDown() override {
        // Tests that close the device themselves reach this as a second close, so audio_Close must
        // accept being repeated.
        audio_Close();
        test_Close();
    }
    // Messages are pumped after every 5 ms step, so refills driven by them keep pace with
    // playback. Time is rounded up to a multiple of 5.
    void run_for(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 5) {
            plat_AdvanceClock(5);
            sys_PumpMessages();
        }
    }
};

TEST_F(AudioRoad, VolumePauseAndStop) {
    audio_InitEx(2);
    ASSERT_EQ(Audio.enabled.load(), 1u);
    audio_SetVolume(300);
    EXPECT_EQ(Audio.master_volume, 255u);
    audio_SetVolume(40);
    EXPECT_EQ(Audio.master_volume, 40u);
    audio_SetPause(1);
    EXPECT_EQ(Audio.paused.load(), 1u);
    audio_StopAll();
    EXPECT_EQ(Audio.paused.load(), 0u) << "stopping all ends a pause";
}

TEST_F(AudioRoad, RefillRewritesExactlyTheStretchPlayedSinceTheLastOne) {
    audio_InitEx(0);
    ASSERT_EQ(Audio.direct_sound, 1u);
    // Marks the whole loop with 0x55. No sample is playing, so a refill writes silence and the
    // bytes it touched stand out.
    auto fill = [] {
        uint8_t* d;
        uint32_t n;
        ASSERT_TRUE(plat_AudioLoopLock(&d, &n));
        std::memset(d, 0x55, n);
        plat_AudioLoopUnlock();
    };
    auto written = [] {  // the byte ranges that the refill turned to silence
        uint8_t* d;
        uint32_t n;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        EXPECT_TRUE(plat_AudioLoopLock(&d, &n));
        for (uint32_t i = 0; i < n;) {
            if (d[i] == 0x55) {
                i++;
                continue;
            }
            uint32_t j = i;
            while (j < n && d[j] != 0x55) j++;
            // Half-open byte range, start included and end not.
            ranges.push_back({i, j});
            i = j;
        }
        plat_AudioLoopUnlock();
        return ranges;
    };
    using R = std::vector<std::pair<uint32_t, uint32_t>>;
    fill();
    plat_AudioAdvance(1000);  // the cursor moves; the clock does not
    audio_RefillBuffer();
    EXPECT_EQ(written(), (R{{0, 4000}}));
    fill();
    // A frame is 4 bytes, 16-bit stereo, so 3000 frames move the cursor from 4000 to 16000.
    plat_AudioAdvance(3000);
    audio_RefillBuffer();
    EXPECT_EQ(written(), (R{{4000, 16000}}));
    fill();
    plat_AudioAdvance(1000);  // wraps to 2360
    audio_RefillBuffer();
    // 16000 + 4000 passes the loop's end at 17640 and leaves 2360. The scan runs from offset 0, so
    // the wrapped piece is listed first although it follows in playing order.
    EXPECT_EQ(written(), (R{{0, 2360}, {16000, 17640}}));
    fill();
    audio_RefillBuffer();
    EXPECT_EQ(written(), R{}) << "the same position mixes nothing";
}

// Both roads play a left-only sample: it is heard on the left, never right.
TEST_F(AudioRoad, BothRoadsDeliverTheMix) {
    for (int mode : {0, 2}) {
        audio_InitEx(mode);
        ASSERT_EQ(Audio.enabled.load(), 1u);
        EXPECT_EQ(Audio.direct_sound, mode == 0 ? 1u : 0u);
        std::vector<uint8_t> data(4410);
        // A square wave 72 above and below the centre of 128, switching every 25 samples.
        for (size_t i = 0; i < data.size(); i++) data[i] = (i / 25) % 2 ? 200 : 56;
        std::vector<uint8_t> s = make_sample(data);
        // Drops earlier output, so the second pass can't be satisfied by sound captured in the
        // first.
        plat_AudioClearCapture();
        ASSERT_NE(audio_PlaySample(as_sample(s), 64, 255, 0), 0u);
        run_for(800);
        const std::vector<int16_t>& c = plat_AudioCaptured();
        // Two values per frame at 22050 frames a second: at least 700 ms of the 800 ms run must
        // have been captured.
        ASSERT_GE(c.size(), 2u * 22050 * 7 / 10) << mode;
        size_t loud = 0, right = 0;
        // Values are interleaved, left at even indexes and right at odd ones.
        for (size_t i = 0; i < c.size(); i += 2) {
            loud += std::abs(c[i]) > 1;
            right += std::abs(c[i + 1]) > 1;  // the smoothing may rest at -1
        }
        EXPECT_GT(loud, 4000u) << mode;
        EXPECT_EQ(right, 0u) << mode;
        audio_Close();
        EXPECT_EQ(Audio.enabled.load(), 0u);
    }
}

TEST_F(AudioRoad, WaveOutIgnoresDoneMessagesDuringAndAfterClose) {
    audio_InitEx(2);
    run_for(300);
    // Checked before closing, so that the null seen afterwards shows a change made by audio_Close.
    uint8_t* first = Audio.wave_buffers[0];
    EXPECT_NE(first, nullptr);
    audio_Close();
    EXPECT_EQ(Audio.wave_buffers[0], nullptr) << "closed and freed";
    plat_PostMessage(SysMgr.main_window, MM_WOM_DONE, 0, 1);
    sys_PumpMessages();  // a late message mixes nowhere (ASan would say)
    audio_OnWaveDone(MM_WOM_DONE);
}

}  // namespace
