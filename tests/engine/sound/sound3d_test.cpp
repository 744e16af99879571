// 3D sound sources: selection, levels, pan and Doppler, the channel update
// every fourth update, and the source table.
#include <gtest/gtest.h>

#include "engine/sound/sound3d.h"
#include "tests/engine/sound/sound_fixture.h"

namespace {

// Left for sources to the left (x < 0), right otherwise, ahead when close.
int32_t side_pan(int32_t dx, int32_t, int32_t, int32_t distance) { return distance < 1 ? 0 : dx < 0 ? 64 : 192; }

// Unsigned 8-bit samples at a constant 200, above the centre of 128, so the mixed output is
// positive wherever this sound is heard. It is global so that its bytes outlive every source and
// channel using it.
std::vector<uint8_t> g_loop = make_sample(std::vector<uint8_t>(2000, 200));

class Sound3dTest : public ::testing::Test {
protected:
    void SetUp() override {
        mixer_Fresh();
        // Six channels, numbered 0 to 5, with side_pan supplying the pan; the null entries leave
        // the built-in behaviour in place, such as the distance estimate the level rows rely on.
        Sound3d_Init(6, 6, nullptr, side_pan, nullptr);
    }
    void TearDown() override { Mixer_Reset(); }
    // Adds a source and then gives it the looping sample. Pitch 0 stands for normal speed, and the
    // first source after an init gets id 2.
    static uint32_t add(int32_t x, int32_t y, int32_t z, int32_t radius, uint8_t volume, uint8_t max_level = 255) {
        int32_t p[3] = {x, y, z};
        uint32_t id = Sound3d_AddSource(0, 0, radius, p, nullptr);
        Sound3d_SetSource(id, as_sample(g_loop), 0, volume, max_level, p, nullptr);
        return id;
    }
};

TEST_F(Sound3dTest, AudibleSourcesAndTheirLevels) {
    struct Row {
        const char* what;
        int32_t x, y, z, radius;
        uint8_t volume, max_level;
        bool audible;
        uint32_t level;
    } rows[] = {
        {"at the listener", 0, 0, 0, 1000, 255, 255, true, 254},  // 255 * 255 >> 8
        {"exactly at the radius", 5000, 0, 0, 5000, 255, 255, true, 252},  // 255 - (5000 >> 11) = 253
        {"one unit beyond", 5001, 0, 0, 5000, 255, 255, false, 0},
        {"the estimate is over the radius", 4000, 4000, 0, 5000, 255, 255, false, 0},  // 4000 + 1250
        {"estimate: largest plus 5/16 of the rest", 32768, -16384, 16384, 1 << 20, 255, 255, true, 233},
        {"quieter source", -2048, 0, 0, 10000, 128, 255, true, 127},  // 254 * 128 >> 8
        {"capped by its maximum level", 0, 0, 0, 100, 255, 40, true, 40},
        {"far: attenuated to nothing", 600000, 0, 0, 1 << 30, 255, 255, true, 0},
    };
    // The level is 255 - (distance >> 11), times the volume, >> 8, then capped. For the estimate
    // row the distance is 32768 + 5/16 * 32768 = 43008, which takes off 21: 234 * 255 >> 8 = 233.
    // At 600000 the shift gives 292, more than 255, so the level stops at 0, yet the source
    // remains a candidate because it is within its radius.
    for (const Row& r : rows) {
        Sound3d_Init(6, 6, nullptr, side_pan, nullptr);
        add(r.x, r.y, r.z, r.radius, r.volume, r.max_level);
        Sound3d_SelectAudible();
        ASSERT_EQ(SoundSources.candidate_count, r.audible ? 1u : 0u) << r.what;
        if (r.audible) {
            EXPECT_EQ(SoundSources.candidates[0].level, r.level) << r.what;
        }
    }
}

// Pitch is fixed point with 0x10000 as 1.0. Each step moves the current pitch three quarters of
// the way to its target, so a target of 65547 from 65536 gives 262177 >> 2 = 65544. Only the speed
// along the line to the listener matters, hence the same result whether the source or the listener
// closes in.
TEST_F(Sound3dTest, DopplerPitch) {
    struct Row {
        const char* what;
        int32_t velocity_x, listener_velocity_x;
        uint32_t pitch;
        uint32_t expect;  // the smoothed current pitch after one step
    } rows[] = {
        {"at rest", 0, 0, 0x10000, 0x10000},
        {"pitch 0 is 1.0", 0, 0, 0, 0x10000},
        {"approaching by 64", -64, 0, 0x10000, (3 * 65547 + 65536) >> 2},  // factor 65536 + 11
        {"listener closing in", 0, 64, 0x10000, (3 * 65547 + 65536) >> 2},
        {"receding by 64", 64, 0, 0x10000, (3 * 65525 + 65536) >> 2},  // factor 65536 - 11
        {"receding fast: a quarter at least", 1 << 22, 0, 0x10000, (3 * 16384 + 65536) >> 2},
        {"twice the pitch", 0, 0, 0x20000, (3 * 0x20000 + 0x20000) >> 2},
    };
    for (const Row& r : rows) {
        Sound3d_Init(6, 6, nullptr, side_pan, nullptr);
        int32_t at[3] = {10000, 0, 0}, lv[3] = {r.listener_velocity_x, 0, 0}, origin[3] = {0, 0, 0};
        int32_t v[3] = {r.velocity_x, 0, 0};
        uint32_t id = Sound3d_AddSource(0, SND3D_DOPPLER, 1 << 30, at, v);
        Sound3d_SetSource(id, as_sample(g_loop), r.pitch, 255, 255, at, v);
        // Hands over the listener's position and velocity, which the Doppler step needs; as the
        // first update after an init it starts no channel.
        Sound3d_Update(origin, lv);
        EXPECT_EQ(Sound3d_Doppler(&SoundSources.sources[0]), r.expect) << r.what;
    }
}

TEST_F(Sound3dTest, ChannelsFollowTheSelectionEveryFourthUpdate) {
    int32_t origin[3] = {0, 0, 0};
    add(-5000, 0, 0, 100000, 255);  // to the left
    std::vector<int16_t> out;
    for (int u = 1; u <= 3; u++) {
        Sound3d_Update(origin, nullptr);
        mix_frames(&out, 64);
    }
    for (int16_t s : out) ASSERT_EQ(s, 0) << "no channel before the fourth update";
    Sound3d_Update(origin, nullptr);
    EXPECT_EQ(SoundSources.channels[5], 2u) << "the highest free channel, with the first id";
    EXPECT_EQ(SoundSources.sources[0].pan, 64u);
    out.clear();
    mix_frames(&out, 64);
    // Output is interleaved left and right, so this is the left side of frame 10 and the next
    // check its right side.
    EXPECT_GT(out[2 * 10], 0) << "heard on the left";
    EXPECT_EQ(out[2 * 10 + 1], 0) << "and not on the right";
    // Muted, it is stopped at the next channel update.
    SoundSourceRequest rq{};
    rq.id = 2;
    rq.flags = SND3D_MUTED;
    // Only the fields named in the mask are applied; the request's zero sample and volume leave
    // the source's own values alone.
    rq.change_mask = SND3D_SET_FLAGS;
    ASSERT_EQ(Sound3d_ApplyRequest(&rq), 1);
    // Four more updates reach the next channel update, where the muted source loses its channel; 0
    // marks a free one.
    for (int u = 0; u < 4; u++) Sound3d_Update(origin, nullptr);
    EXPECT_EQ(SoundSources.channels[5], 0u);
}

TEST_F(Sound3dTest, OnlyTheFirstThirtyTwoCompeteAndTheLoudestGetChannels) {
    // One step of 2048 units costs exactly one level, so no two sources tie. Sources 32 to 39 are
    // the nearest and would win, but they lie past the 32 that are looked at. Of the rest, source
    // 31 is nearest at 16384 units and takes channel 5.
    for (int i = 0; i < 40; i++) add(2048 * (39 - i), 0, 0, 1 << 30, 255);  // later ones are nearer
    Sound3d_UpdateChannels();
    EXPECT_EQ(SoundSources.candidate_count, 32u);
    // Sources 0..31 competed; the six loudest among them are 31, 30, ... 26.
    for (uint32_t c = 0; c < 6; c++) EXPECT_EQ(SoundSources.channels[5 - c], SoundSources.sources[31 - c].id) << c;
}

TEST_F(Sound3dTest, SourceTable) {
    int32_t p[3] = {0, 0, 0};
    uint32_t first = Sound3d_AddSource(0, 0, 10, p, nullptr);
    // Channels hold a source's id, 0 when free, or SND3D_RESTART, so an id must not collide with
    // those marks. Zero is also the answer when the table is full.
    EXPECT_EQ(first, 2u) << "ids start at 2";
    for (uint32_t i = 1; i < SND3D_MAX_SOURCES; i++) ASSERT_NE(Sound3d_AddSource(i, 0, 10, p, nullptr), 0u);
    EXPECT_EQ(Sound3d_AddSource(0, 0, 10, p, nullptr), 0u) << "the 1025th";
    uint32_t last = SoundSources.sources[SND3D_MAX_SOURCES - 1].id;
    ASSERT_EQ(Sound3d_RemoveSource(first), 1);
    // Removal keeps the table dense by filling the gap, so an index may change its source at any
    // removal and only the id stays valid. The removed id is then unknown, and removing or moving
    // it returns 0.
    EXPECT_EQ(SoundSources.sources[0].id, last) << "the last source moves into the gap, keeping its id";
    EXPECT_EQ(Sound3d_RemoveSource(first), 0);
    EXPECT_EQ(Sound3d_MoveSource(first, p, nullptr), 0);
}

TEST_F(Sound3dTest, ANewSampleRestartsTheChannel) {
    int32_t origin[3] = {0, 0, 0};
    uint32_t id = add(0, 0, 0, 1000, 255);
    Sound3d_UpdateChannels();
    ASSERT_EQ(SoundSources.channels[5], id);
    std::vector<uint8_t> other = make_sample(std::vector<uint8_t>(500, 60));
    SoundSourceRequest rq{};
    rq.id = id;
    rq.sample = as_sample(other);
    rq.volume = 10;
    rq.change_mask = SND3D_SET_SAMPLE | SND3D_SET_VOLUME;
    Sound3d_ApplyRequest(&rq);
    // The request doesn't swap the sample under a running channel; it marks the channel, and a
    // later channel update starts it afresh with the source's new values.
    EXPECT_EQ(SoundSources.channels[5], SND3D_RESTART);
    Sound3d_Update(origin, nullptr);
    Sound3d_UpdateChannels();
    EXPECT_EQ(SoundSources.channels[5], id) << "started again";
    std::vector<int16_t> out;
    mix_frames(&out, 200);
    // The new sample is a constant 60, below the centre of 128, so it mixes to negative values,
    // while the old one at 200 would give positive ones. The last of the 200 frames is looked at,
    // well after the restart.
    EXPECT_LT(out[2 * 199], 0) << "with the new sample (below the centre)";
}

}  // namespace
