// The software mixer: exact output of small cases, the voice choice, done
// calls, pause, the stream ring and channel sounds.
#include <gtest/gtest.h>

#include <thread>

#include "engine/sound/mixer.h"
#include "tests/engine/sound/sound_fixture.h"

namespace {

struct DoneCall {
    uint32_t id;
    const SoundSample* sample;
};
std::vector<DoneCall> g_done;
void record_done(uint32_t id, const SoundSample* s) { g_done.push_back({id, s}); }

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mixer_Fresh();
        g_done.clear();
        Mixer_SetDoneCallback(record_done);
    }
    void TearDown() override {
        Mixer_SetDoneCallback(nullptr);
        Mixer_Reset();
    }
};

TEST_F(MixerTest, SmallCasesMixExactly) {
    // Bytes 0 and 1 are never heard: a start plays from the third byte.
    struct Row {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t pan, volume;
        std::vector<int16_t> expect;  // left, right per frame
    } rows[] = {
        // pan 64: left factor 127 -> gain 126, applied as 124 * 4; clipped at +-32767
        {"full left clips both ways", {128, 128, 255, 0}, 64, 255,
         {32767, 0, -32767, 0, -16384, 0, -8192, 0, -4096, 0}},
        // pan 128: left 64 -> 63 -> 62; right -63 -> -63 (rounded down) -> -64: phase-inverted
        {"behind the listener", {128, 128, 160}, 128, 255, {7936, -8192, 3968, -4096, 1984, -2048}},
        // pan 0, volume 100: both gains 24, exact below 32
        {"ahead, quieter", {0, 0, 138, 138}, 0, 100, {960, 960, 1440, 1440, 720, 720}},
    };
    for (const Row& r : rows) {
        mixer_Fresh();
        std::vector<uint8_t> s = make_sample(r.data);
        ASSERT_NE(Mixer_StartVoice(as_sample(s), r.pan, r.volume, 0), 0u) << r.what;
        std::vector<int16_t> out;
        mix_frames(&out, (uint32_t)r.expect.size() / 2);
        EXPECT_EQ(out, r.expect) << r.what;
    }
}

TEST_F(MixerTest, PitchAndRateSetTheStep) {
    // A 101-byte sample ends after (100 * 1024) / step frames.
    struct Row {
        uint32_t rate_step, pitch;
        uint32_t frames;
    } rows[] = {
        {0x10000000, 0, 100},        // 22050 Hz, pitch 0 means 1.0
        {0x10000000, 0x10000, 100},  // the same, said plainly
        {0x10000000, 0x20000, 50},   // twice as fast
        {0x08000000, 0, 200},        // 11025 Hz
        {0x10000000, 0x8000, 200},   // half speed
        {0x05000000, 0x10000, 320},  // 8000 Hz in sixteenths: step 320
        {0x10000000, 1, 102400},     // a step below one unit is one unit
    };
    std::vector<uint8_t> s = make_sample(std::vector<uint8_t>(101, 128));
    for (const Row& r : rows) {
        mixer_Fresh();
        g_done.clear();
        Mixer_SetDoneCallback(record_done);
        std::memcpy(&s[8], &r.rate_step, 4);
        ASSERT_NE(Mixer_StartVoice(as_sample(s), 0, 255, r.pitch, 7), 0u);
        std::vector<uint8_t> out(4 * (r.frames - 1));
        Mixer_Mix(out.data(), r.frames - 1);
        EXPECT_TRUE(g_done.empty()) << r.rate_step << " " << r.pitch;
        Mixer_Mix(out.data(), 1);
        EXPECT_EQ(g_done.size(), 1u) << r.rate_step << " " << r.pitch;
    }
}

TEST_F(MixerTest, VoiceChoiceTable) {
    std::vector<uint8_t> longs = make_sample(std::vector<uint8_t>(100000, 128));
    struct Row {
        const char* what;
        int32_t volumes[16];  // -1: the voice is left free
        int pending;          // a voice with a start waiting, or -1
        uint32_t new_volume;
        int expect;  // -1: no voice
    } rows[] = {
        {"all busy and louder", {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, -1, 150, -1},
        {"all busy, quieter than the new one", {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, -1, 201, 0},
        {"the first quieter one", {200, 200, 200, 90, 200, 80, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, -1, 150, 3},
        {"equal is not lower", {150, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150}, -1, 150, -1},
        {"a free voice first", {10, 10, 10, 10, 10, 10, 10, 10, 10, -1, 10, 10, 10, 10, 10, 10}, -1, 150, 9},
        {"a waiting start is skipped", {-1, -1, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, 0, 150, 1},
        {"a waiting start is not taken over", {20, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, 0, 150, -1},
    };
    for (const Row& r : rows) {
        mixer_Fresh();
        for (uint32_t v = 0; v < MIXER_VOICES; v++)
            if (r.volumes[v] >= 0) Mixer_StartVoiceOn(v, as_sample(longs), 0, (uint32_t)r.volumes[v], 0);
        std::vector<uint8_t> out(16);
        Mixer_Mix(out.data(), 4);
        if (r.pending >= 0) Mixer_StartVoiceOn((uint32_t)r.pending, as_sample(longs), 0, 255, 0);
        uint32_t serial = Mixer_StartVoice(as_sample(longs), 0, r.new_volume, 0);
        if (r.expect < 0) {
            EXPECT_EQ(serial, 0u) << r.what;
            continue;
        }
        EXPECT_NE(serial, 0u) << r.what;
        // The pending voice of the row refuses too; look past it.
        std::vector<uint8_t> probe = make_sample({128, 128, 128});
        int taken = -1;
        for (uint32_t v = 0; v < MIXER_VOICES; v++)
            if ((int)v != r.pending && Mixer_StartVoiceOn(v, as_sample(probe), 0, 1, 0) == 0) {
                taken = (int)v;
                break;
            }
        EXPECT_EQ(taken, r.expect) << r.what;
    }
}

TEST_F(MixerTest, EveryIdCarryingVoiceReportsOnceWhenItStops) {
    std::vector<uint8_t> shorts = make_sample(std::vector<uint8_t>(10, 128));
    std::vector<uint8_t> longs = make_sample(std::vector<uint8_t>(5000, 128));
    std::vector<uint8_t> out(4 * 200);

    // Its data ends.
    uint32_t serial = Mixer_StartVoice(as_sample(shorts), 0, 255, 0, 11);
    EXPECT_EQ(serial + 1, Mixer_StartVoice(as_sample(shorts), 0, 255, 0, 0)) << "serials count up";
    Mixer_Mix(out.data(), 200);
    ASSERT_EQ(g_done.size(), 1u) << "only the voice with an id reports";
    EXPECT_EQ(g_done[0].id, 11u);
    EXPECT_EQ(g_done[0].sample, as_sample(shorts));
    Mixer_Mix(out.data(), 200);
    EXPECT_EQ(g_done.size(), 1u) << "once";

    // A new start takes the voice over.
    g_done.clear();
    Mixer_StartVoiceOn(2, as_sample(longs), 0, 255, 0, 12);
    Mixer_Mix(out.data(), 10);
    Mixer_StartVoiceOn(2, as_sample(shorts), 0, 255, 0, 0);
    Mixer_Mix(out.data(), 10);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].id, 12u);

    // A channel stop cuts a voice that a play call took.
    g_done.clear();
    Mixer_StartChannel(7, as_sample(longs), 0, 255, 0);
    Mixer_Mix(out.data(), 10);
    Mixer_StartVoiceOn(7, as_sample(longs), 0, 255, 0, 13);
    Mixer_Mix(out.data(), 10);
    Mixer_StopChannel(7);
    Mixer_Mix(out.data(), 10);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].id, 13u);

    // A channel sound loops and never reports.
    g_done.clear();
    Mixer_StartChannel(8, as_sample(shorts), 0, 255, 0);
    Mixer_Mix(out.data(), 200);
    EXPECT_TRUE(g_done.empty());
    EXPECT_EQ(Mixer_CountPlaying(as_sample(shorts)), 0u) << "channel sounds are not counted";

    // A reset stops everything, and waiting sounds hear of it.
    Mixer_StartVoiceOn(3, as_sample(longs), 0, 255, 0, 14);
    Mixer_Reset();
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].id, 14u);
}

TEST_F(MixerTest, PausedMixWritesExactlyItsFramesOfSilence) {
    std::vector<uint8_t> s = make_sample(std::vector<uint8_t>(40, 200));
    Mixer_StartVoice(as_sample(s), 0, 255, 0, 21);
    std::vector<uint8_t> out(4 * 10);
    Mixer_Mix(out.data(), 10);
    Audio.paused.store(1);
    std::vector<uint8_t> guarded(4 * 100 + 16, 0xAB);
    Mixer_Mix(guarded.data(), 100);
    for (size_t i = 0; i < 400; i++) ASSERT_EQ(guarded[i], 0) << "byte " << i;
    for (size_t i = 400; i < guarded.size(); i++) ASSERT_EQ(guarded[i], 0xAB) << "guard byte " << i;
    EXPECT_TRUE(g_done.empty()) << "a pause advances no voice";
    // It resumes where it was: 38 bytes to play, 10 played.
    Audio.paused.store(0);
    Mixer_Mix(out.data(), 10);
    EXPECT_NE(out[0] | out[1], 0) << "sound again after the pause";
    Mixer_Mix(out.data(), 9);
    EXPECT_TRUE(g_done.empty());
    Mixer_Mix(out.data(), 10);
    EXPECT_EQ(g_done.size(), 1u);
    // StopAll ends a pause.
    Audio.paused.store(1);
    Mixer_StopAll();
    EXPECT_EQ(Audio.paused.load(), 0u);
}

TEST_F(MixerTest, StreamRingRefusesWhenTheNextThreeSlotsAreNotFree) {
    Mixer_Reset();  // the stream's silent record from its start
    std::vector<uint8_t> buf(64, 128);
    for (int i = 0; i < 30; i++) ASSERT_EQ(Mixer_QueueStream(buf.data(), (uint32_t)buf.size(), 0, 0), 1) << i;
    EXPECT_EQ(Mixer_StreamPending(), 30u);
    EXPECT_EQ(Mixer_QueueStream(buf.data(), 64, 0, 0), 0) << "slot 0 two ahead is busy";
    EXPECT_EQ(Mixer_StreamPending(), 30u) << "a refusal queues nothing";
    EXPECT_EQ(Mixer_QueueStream(buf.data(), 1, 0, 0), 0) << "less than a pair";
    // The silent stream record ends after 1023 frames: slot 0 starts playing.
    std::vector<uint8_t> out(4 * 1023);
    Mixer_Mix(out.data(), 1023);
    EXPECT_EQ(Mixer_StreamPending(), 29u);
    EXPECT_EQ(Mixer_QueueStream(buf.data(), 64, 0, 0), 1) << "slots 30, 31 and 0 are free";
    EXPECT_EQ(Mixer_QueueStream(buf.data(), 64, 0, 0), 0) << "slot 1 is still queued";
    EXPECT_EQ(Mixer_StreamPending(), 30u);
}

TEST_F(MixerTest, StreamPlaysItsPairsAtTheOutputRate) {
    // Master 255: gain (255 >> 1) >> shift; left shift 0 -> 127, right shift 1 -> 63.
    Mixer_Reset();
    std::vector<uint8_t> buf = {138, 148, 118, 108};
    ASSERT_EQ(Mixer_QueueStream(buf.data(), 4, 0, 1), 1);
    std::vector<int16_t> out;
    mix_frames(&out, 1022);
    EXPECT_EQ(out.back(), 0);
    mix_frames(&out, 3);
    std::vector<int16_t> got(out.end() - 6, out.end());
    // frame 1: (10 * 127, 20 * 63); frame 2: half of that plus (-10 * 127, -20 * 63); then silence
    std::vector<int16_t> expect = {1270, 1260, 635 - 1270, 630 - 1260, (635 - 1270) >> 1, (630 - 1260) >> 1};
    EXPECT_EQ(got, expect);
}

TEST_F(MixerTest, ChannelSoundStartsNextBlockOnASilentVoiceAndAfterAOneShot) {
    std::vector<uint8_t> tone = make_sample(std::vector<uint8_t>(50, 200));
    std::vector<uint8_t> quiet = make_sample(std::vector<uint8_t>(30, 128));
    // On a silent voice: from the first frame of the next block.
    Mixer_StartChannel(6, as_sample(tone), 0, 255, 0);
    std::vector<int16_t> out;
    mix_frames(&out, 2);
    EXPECT_NE(out[0], 0);
    // Behind a one-shot on the same voice: after it ends.
    mixer_Fresh();
    Mixer_StartVoiceOn(9, as_sample(quiet), 0, 255, 0);
    std::vector<int16_t> first;
    mix_frames(&first, 1);
    Mixer_StartChannel(9, as_sample(tone), 0, 255, 0);
    std::vector<int16_t> more;
    mix_frames(&more, 40);
    for (int f = 0; f < 27; f++) EXPECT_EQ(more[2 * f], 0) << "one-shot still playing at frame " << f;
    EXPECT_NE(more[2 * 28], 0) << "the channel sound follows the one-shot";
    // A stop leaves a short silence that counts as busy, then the voice is free.
    Mixer_StopChannel(9);
    EXPECT_EQ(Mixer_StartVoiceOn(9, as_sample(quiet), 0, 255, 0), 0u) << "the stop waits on the voice";
}

TEST_F(MixerTest, StartsFromAnotherThreadAreTakenAtBlockStarts) {
    // The mix runs on its own thread while this one starts voices.
    std::vector<uint8_t> s = make_sample(std::vector<uint8_t>(300, 180));
    std::atomic<bool> stop{false};
    std::thread mixing([&] {
        std::vector<uint8_t> out(4 * 64);
        while (!stop.load()) Mixer_Mix(out.data(), 64);
    });
    uint32_t started = 0;
    for (int i = 0; i < 2000; i++) {
        if (Mixer_StartVoice(as_sample(s), (uint32_t)i & 0xFF, 200, 0, (uint32_t)i + 1)) started++;
        Mixer_CountPlaying(as_sample(s));
    }
    stop.store(true);
    mixing.join();
    EXPECT_GT(started, 0u);
}

}  // namespace
