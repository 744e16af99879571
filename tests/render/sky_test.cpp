// The sky: the haze table and the colour ramps, where the eye stands
// against the cloud layer and what that draws and fades, the mirrored
// view above the layer, the skipped pitch band, the texture under the eye,
// the order of plane and bands on the screen, half resolution and the
// clip, and golden frames from the game's own palettes and art colours.
#include "render/sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/math/fixed.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/sky_local.h"
#include "render/stars.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"

namespace {

int32_t fx(double units) { return (int32_t)std::lround(units * 65536.0); }
int32_t degrees(double d) { return (int32_t)std::lround(d / 360.0 * 0x2000000); }
uint32_t masked(int32_t angle) { return (uint32_t)angle & kAngleMask; }

// ---- Tables ----------------------------------------------------------------------------------

TEST(SkyTables, HazeTableThinsTexelsTowardOne) {
    struct Case {
        uint32_t level, value;
        uint8_t want;
    };
    const Case cases[] = {
        {0, 1, 1},  {0, 9, 9},  {0, 15, 15}, {1, 15, 14}, {3, 15, 12}, {6, 15, 9}, {6, 8, 2},
        {6, 7, 1},  {6, 1, 1},  {4, 5, 1},   {2, 0, 1},   {2, 16, 1},  {5, 255, 1}, {0, 200, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(SkyHazeTable[c.level][c.value], c.want) << "level " << c.level << " texel " << c.value;
}

// A palette whose entry k is red k - 1: the nearest entry of any red r is
// r + 1, so a ramp shows the integer parts it asked for.
class SkyRampTest : public testing::Test {
protected:
    void SetUp() override {
        pal_Init();
        pal_SetMatchMode(0);
        for (int k = 1; k < 256; k++) Palette.rgb[k * 3] = (uint8_t)(k - 1);
        Level = LevelRecord{};
    }
    void TearDown() override { Level = LevelRecord{}; }
};

TEST_F(SkyRampTest, RampStepsFromStartAndNeverReachesTheEnd) {
    struct Case {
        const char* what;
        uint8_t start, end;
        uint32_t steps;
        std::vector<uint8_t> want;  // entries: red + 1
    };
    const std::vector<Case> cases = {
        {"0 to 100 in ten", 0, 100, 10, {1, 11, 21, 31, 41, 51, 61, 71, 81, 91}},
        {"100 to 0 in ten", 100, 0, 10, {101, 91, 81, 71, 61, 51, 41, 31, 21, 11}},
        {"0 to 10 in three: integer parts", 0, 10, 3, {1, 4, 7}},
        {"10 to 0 in three: the step rounds toward zero", 10, 0, 3, {11, 7, 4}},
        {"a flat ramp", 40, 40, 4, {41, 41, 41, 41}},
        {"one step is the start", 7, 250, 1, {8}},
    };
    for (const Case& c : cases) {
        const uint8_t start[3] = {c.start, 0, 0}, end[3] = {c.end, 0, 0};
        std::vector<uint8_t> out(c.steps + 1, 0xEE);
        Sky_BuildRamp(out.data(), c.steps, start, end);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.want) << c.what;
        EXPECT_EQ(out.back(), 0xEE) << c.what << ": nothing written past the ramp";
    }
    // A missing colour counts as black.
    const uint8_t red[3] = {50, 0, 0};
    uint8_t out[5];
    Sky_BuildRamp(out, 5, nullptr, red);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{1, 11, 21, 31, 41}));
}

TEST_F(SkyRampTest, FourRampsFromTheArtColours) {
    uint8_t art[8][4] = {{0, 0, 0, 0},   {100, 0, 0, 0}, {10, 0, 0, 0},  {90, 0, 0, 0},
                         {200, 0, 0, 0}, {40, 0, 0, 0},  {250, 0, 0, 0}, {150, 0, 0, 0}};
    for (int i = 0; i < 8; i++) Level.sky_ramps[i] = art[i];
    std::memset(&SkyRamps, 0xEE, sizeof SkyRamps);
    Sky_BuildRamps();
    EXPECT_EQ(std::vector<uint8_t>(SkyRamps.below, SkyRamps.below + 10),
              (std::vector<uint8_t>{1, 11, 21, 31, 41, 51, 61, 71, 81, 91}));
    // Ramps 2 and 3: eight steps each, one after the other.
    EXPECT_EQ(std::vector<uint8_t>(SkyRamps.lower, SkyRamps.lower + 16),
              (std::vector<uint8_t>{11, 21, 31, 41, 51, 61, 71, 81, 201, 181, 161, 141, 121, 101, 81, 61}));
    EXPECT_EQ(std::vector<uint8_t>(SkyRamps.above, SkyRamps.above + 10),
              (std::vector<uint8_t>{251, 241, 231, 221, 211, 201, 191, 181, 171, 161}));
}

// ---- The drawing, on a small frame and hand-made colours --------------------------------------

constexpr int32_t kW = 64, kH = 48;
constexpr uint8_t kUntouched = 250;
constexpr uint8_t kBelowRamp = 100, kLowerRamp = 120, kAboveRamp = 140;
constexpr uint32_t kClear = 0x0A0A0A0A, kCloudTop = 0x0B0B0B0B;

bool is_Cloud(uint8_t c) { return c >= 1 && c <= 15; }
bool is_Upper(uint8_t c) { return (c >= kBelowRamp && c < kBelowRamp + 10) || (c >= kAboveRamp && c < kAboveRamp + 10); }
bool is_Lower(uint8_t c) { return c >= kLowerRamp && c < kLowerRamp + 16; }

class SkyScene : public testing::Test {
protected:
    std::vector<uint8_t> frame = std::vector<uint8_t>(kW * kH, kUntouched);
    std::vector<uint8_t> texture = std::vector<uint8_t>(SKY_TEXTURE_SIZE * SKY_TEXTURE_SIZE, 15);
    ViewportRecord saved_viewport{};

    void SetUp() override {
        saved_viewport = Viewport;
        reset();
    }
    // Everything as at the start of a test.
    void reset() {
        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = kW;
        Viewport.height = kH;
        clip(0, 0, kW, kH);
        Viewport.focal = 32;  // 45 degrees either side of the centre
        Viewport.centre_x = kW / 2 * 128;
        Viewport.centre_y = kH / 2 * 128;
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        Sky.clear_word = kClear;
        Sky.cloud_top_fill = kCloudTop;
        Sky.fade_colour[0] = 200;
        Sky.fade_colour[1] = 210;
        Sky.fade_colour[2] = 220;
        Sky.texture = texture.data();
        for (uint32_t i = 0; i < 10; i++) {
            SkyRamps.below[i] = (uint8_t)(kBelowRamp + i);
            SkyRamps.above[i] = (uint8_t)(kAboveRamp + i);
        }
        for (uint32_t i = 0; i < 16; i++) SkyRamps.lower[i] = (uint8_t)(kLowerRamp + i);
        Render.eye[0] = Render.eye[2] = 0;
        at(300);
        Render.shade_offset = Render.model_shade_offset = 0;
        Render.palette_dirty = 0;
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++) Render.region_palette[i * 3 + c] = (uint8_t)i;
        std::memcpy(Render.work_palette, Render.region_palette, 768);
        look(0, 0, 0);
    }
    void TearDown() override {
        Viewport = saved_viewport;
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        Render.shade_offset = Render.model_shade_offset = 0;
        Render.palette_dirty = 0;
    }
    void clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        Viewport.clip[0] = x0;
        Viewport.clip[1] = y0;
        Viewport.clip[2] = x1;
        Viewport.clip[3] = y1;
    }
    void look(double yaw, double pitch, double roll) {
        Viewport.view_angles[0] = degrees(yaw);
        Viewport.view_angles[1] = degrees(pitch);
        Viewport.view_angles[2] = degrees(roll);
    }
    void at(double height) { Render.eye[1] = fx(height); }
    // One frame as the world view has it: the work palette from the
    // region's, a clean frame, the sky.
    void draw() {
        std::fill(frame.begin(), frame.end(), kUntouched);
        std::memcpy(Render.work_palette, Render.region_palette, 768);
        Sky_Draw();
    }
    uint8_t& px(int32_t x, int32_t y) { return frame[(size_t)y * kW + (size_t)x]; }
    int drawn() const {
        int n = 0;
        for (uint8_t p : frame) n += p != kUntouched;
        return n;
    }
};

TEST_F(SkyScene, EyeHeightAgainstTheLayer) {
    // The layer at 2000: inside it from 256 below to 256 above; the fade
    // from 512 away, full from 256 away.
    struct Case {
        double height;
        bool drawn;
        uint32_t inside, above, fading, backdrop;
        double shade_offset;  // levels
        double fade;          // of palette entries 1..22 toward the cloud colour
    };
    const Case cases[] = {
        {1400, true, 0, 0, 0, kClear, 0, 0},
        {1700, true, 0, 0, 1, kClear, 53, 212.0 / 256},
        {1744, true, 0, 0, 1, kClear, 64, 1},
        {1800, false, 1, 0, 1, kClear, 78, 1},
        {2100, false, 1, 0, 1, kClear, 103, 1},
        {2256, true, 0, 1, 1, kCloudTop, 64, 1},
        {2300, true, 0, 1, 1, kCloudTop, 53, 212.0 / 256},
        {2600, true, 0, 1, 0, kCloudTop, 0, 0},
    };
    for (const Case& c : cases) {
        reset();
        look(20, 0, 0);
        at(c.height);
        draw();
        SCOPED_TRACE(c.height);
        EXPECT_EQ(drawn() > 0, c.drawn);
        EXPECT_EQ(Sky.inside_clouds, c.inside);
        EXPECT_EQ(Sky.above_clouds, c.above);
        EXPECT_EQ(Sky.fading, c.fading);
        EXPECT_EQ(Sky.backdrop_fill, c.backdrop);
        EXPECT_EQ(Render.shade_offset, fx(c.shade_offset));
        EXPECT_EQ(Render.model_shade_offset, fx(c.shade_offset));
        EXPECT_EQ(Render.palette_dirty, c.fading);
        for (int e : {1, 9, 22}) {
            for (int ch = 0; ch < 3; ch++) {
                const double want = e + (Sky.fade_colour[ch] - e) * c.fade;
                EXPECT_NEAR(Render.work_palette[e * 3 + ch], want, 1.0) << "entry " << e;
            }
        }
        EXPECT_EQ(Render.work_palette[0], 0) << "entry 0 never fades";
        EXPECT_EQ(Render.work_palette[23 * 3], 23) << "entries past 22 never fade";
    }
}

TEST_F(SkyScene, FadeIsUndoneOnTheFrameAfterLeavingIt) {
    at(1700);
    draw();
    ASSERT_EQ(Sky.fading, 1u);
    ASSERT_NE(Render.work_palette[3], Render.region_palette[3]);
    at(1300);
    Render.palette_dirty = 0;
    draw();
    EXPECT_EQ(Sky.fading, 0u);
    EXPECT_EQ(Render.shade_offset, 0);
    EXPECT_EQ(Render.model_shade_offset, 0);
    EXPECT_EQ(Render.palette_dirty, 1) << "the region's colours go up once more";
    EXPECT_EQ(std::memcmp(Render.work_palette, Render.region_palette, 768), 0);
    // Further away nothing more happens.
    Render.palette_dirty = 0;
    Render.shade_offset = Render.model_shade_offset = 12345;
    draw();
    EXPECT_EQ(Render.palette_dirty, 0);
    EXPECT_EQ(Render.shade_offset, 12345);
    EXPECT_EQ(Render.model_shade_offset, 12345);
}

TEST_F(SkyScene, AboveTheLayerTheViewIsMirrored) {
    struct Case {
        double height, yaw, pitch, roll;
        uint32_t above;
        uint32_t sky_yaw, sky_pitch;
        int32_t sky_roll;
        double sky_eye;
    };
    const Case cases[] = {
        {1000, 30, -20, 10, 0, masked(degrees(30)), masked(degrees(-20)), degrees(10), 1000},
        {1000, 30, -20, 200, 0, masked(degrees(30)), masked(degrees(-20)), degrees(-160), 1000},
        {2600, 30, -20, 10, 1, masked(degrees(-30)), masked(degrees(20)), degrees(-170), 1400},
        {2600, -45, 5, -170, 1, masked(degrees(45)), masked(degrees(-5)), degrees(10), 1400},
        {5000, 0, -10, 0, 1, 0, masked(degrees(10)), degrees(-180), -1000},
    };
    for (const Case& c : cases) {
        reset();
        at(c.height);
        look(c.yaw, c.pitch, c.roll);
        draw();
        SCOPED_TRACE(c.height);
        EXPECT_EQ(Sky.above_clouds, c.above);
        EXPECT_EQ((uint32_t)Sky.yaw, c.sky_yaw);
        EXPECT_EQ((uint32_t)Sky.pitch, c.sky_pitch);
        EXPECT_EQ(Sky.roll, c.sky_roll);
        EXPECT_EQ(Sky.eye_height, fx(c.sky_eye));
    }
}

TEST_F(SkyScene, NoSkyWithin22DegreesOfLookingAwayFromTheLayer) {
    // A wide view (72 degrees above and below the centre), so that the
    // bands show even when looking steeply down.
    Viewport.focal = 8;
    struct Case {
        double height;
        uint32_t pitch_step;  // view pitch in 1/512 turns
        bool drawn;
    };
    const Case cases[] = {
        {300, 0x15F, true},  {300, 0x160, false}, {300, 0x180, false}, {300, 0x1A0, false},
        {300, 0x1A1, true},  {300, 0x080, true},  {1700, 0x180, false},
        // Above the layer the mirror turns it round: straight up shows
        // nothing, straight down the cloud tops.
        {2600, 0x080, false}, {2600, 0x180, true}, {2600, 0x0A0, false}, {2600, 0x05F, true},
    };
    for (const Case& c : cases) {
        reset();
        Viewport.focal = 8;
        at(c.height);
        Viewport.view_angles[1] = (int32_t)(c.pitch_step << 16);
        draw();
        SCOPED_TRACE(testing::Message() << c.height << " at pitch " << std::hex << c.pitch_step);
        EXPECT_EQ(drawn() > 0, c.drawn);
        EXPECT_EQ(Sky.inside_clouds, 0u);
    }
    // Skipped or not, the fade runs.
    reset();
    at(1700);
    look(0, -90, 0);
    draw();
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(Render.shade_offset, fx(53));
}

TEST_F(SkyScene, LookingStraightUpShowsTheTextureAboveTheEye) {
    // Cells of 32 x 32 texels (256 units), numbered 1..15 in turn.
    for (uint32_t r = 0; r < SKY_TEXTURE_SIZE; r++)
        for (uint32_t c = 0; c < SKY_TEXTURE_SIZE; c++)
            texture[r * SKY_TEXTURE_SIZE + c] = (uint8_t)(1 + ((r >> 5) * 8 + (c >> 5)) % 15);
    auto cell = [](int32_t row, int32_t col) { return (uint8_t)(1 + (row * 8 + col) % 15); };
    struct Case {
        double x, z, yaw;
        double height, pitch;
        uint8_t want;
    };
    const Case cases[] = {
        {128, 128, 0, 300, 90, cell(0, 0)},
        {128 + 256 * 3, 128 + 256 * 2, 0, 300, 90, cell(2, 3)},
        {128 + 256 * 3, 128 + 256 * 2, 90, 300, 90, cell(2, 3)},
        {128 + 256 * 3 + 2048, 128 + 256 * 2 - 4096, 0, 300, 90, cell(2, 3)},  // the texture repeats every 2048
        {-128, -128 - 256, 0, 300, 90, cell(6, 7)},
        {128 + 256 * 3, 128 + 256 * 2, 0, 1000, 90, cell(2, 3)},
        // From above, looking straight down at the cloud tops: x mirrored.
        {128 + 256 * 3, 128 + 256 * 2, 0, 2600, -90, cell(2, 4)},
        {128 + 256 * 3, 128 + 256 * 2, 45, 2600, -90, cell(2, 4)},
    };
    for (const Case& c : cases) {
        reset();
        Render.eye[0] = fx(c.x);
        Render.eye[2] = fx(c.z);
        at(c.height);
        look(c.yaw, c.pitch, 0);
        draw();
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z << " yaw " << c.yaw << " at " << c.height);
        // The block at the projection centre: near enough for haze level 0.
        EXPECT_EQ(px(kW / 2, kH / 2), c.want);
        EXPECT_EQ(drawn(), kW * kH) << "the plane fills the view";
    }
}

TEST_F(SkyScene, PlaneAndBandsLieAlongTheHorizon) {
    // A uniform texture: only the haze changes the plane's colour, so every
    // line parallel to the horizon has one colour, growing paler (toward
    // texel 1) as it nears the horizon.
    struct Case {
        double roll;
        bool columns;        // the horizon runs up the screen
        bool sky_at_start;   // the sky lies at the top (or the left)
    };
    const Case cases[] = {{0, false, true}, {180, false, false}, {90, true, false}, {-90, true, true}};
    for (const Case& c : cases) {
        reset();
        look(0, 20, c.roll);
        draw();
        SCOPED_TRACE(c.roll);
        const int32_t lines = c.columns ? kW : kH, along = c.columns ? kH : kW;
        auto pixel = [&](int32_t line, int32_t i) {
            const int32_t l = c.sky_at_start ? line : lines - 1 - line;
            return c.columns ? px(l, i) : px(i, l);
        };
        // From the sky's edge toward the horizon and below it: the plane,
        // the upper band, the lower band, then nothing (the terrain's).
        int stage = 0, last_cloud = 99, last_band = -1;
        std::set<int> stages;
        for (int32_t line = 0; line < lines; line++) {
            std::set<uint8_t> colours;
            for (int32_t i = 0; i < along; i++) colours.insert(pixel(line, i));
            const uint8_t first = *colours.begin();
            int s = is_Cloud(first) ? 0 : is_Upper(first) ? 1 : is_Lower(first) ? 2 : 3;
            ASSERT_GE(s, stage) << "line " << line;
            stage = s;
            stages.insert(s);
            for (uint8_t p : colours) {
                EXPECT_EQ(s, is_Cloud(p) ? 0 : is_Upper(p) ? 1 : is_Lower(p) ? 2 : 3) << "line " << line;
            }
            if (s == 0) {
                EXPECT_EQ(colours.size(), 1u) << "line " << line << ": one distance, one haze";
                EXPECT_LE(first, last_cloud) << "line " << line;
                last_cloud = first;
            } else if (s < 3) {
                // The dither mixes neighbouring entries only.
                EXPECT_LE(*colours.rbegin() - first, 1) << "line " << line;
                if (s == 1 && last_band >= 0) {
                    EXPECT_GE(first + 1, last_band) << "line " << line;
                }
                last_band = s == 1 ? first : -1;
            }
        }
        EXPECT_EQ(stages, (std::set<int>{0, 1, 2, 3}));
        EXPECT_EQ(last_cloud, 15 - 6) << "the farthest plane is at the last haze level";
    }
}

TEST_F(SkyScene, HalfResolutionBlocksStayInsideTheClip) {
    look(30, 25, 37);
    draw();
    for (int32_t y = 0; y < kH; y += 2)
        for (int32_t x = 0; x < kW; x += 2) {
            const uint8_t c = px(x, y);
            EXPECT_TRUE(c == px(x + 1, y) && c == px(x, y + 1) && c == px(x + 1, y + 1)) << x << ", " << y;
        }
    // Odd edges: blocks are cut at the clip.
    struct Case {
        int32_t x0, y0, x1, y1;
    };
    for (const Case& c : {Case{1, 1, 63, 47}, Case{3, 2, 40, 33}, Case{0, 5, 17, 48}}) {
        reset();
        clip(c.x0, c.y0, c.x1, c.y1);
        look(0, 90, 0);
        draw();
        for (int32_t y = 0; y < kH; y++)
            for (int32_t x = 0; x < kW; x++) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                EXPECT_EQ(px(x, y) != kUntouched, inside) << x << ", " << y;
            }
    }
}

TEST_F(SkyScene, NoTextureDrawsThePlaneInTheFirstSkyColour) {
    Sky.texture = nullptr;
    look(0, 90, 0);
    draw();
    for (uint8_t p : frame) ASSERT_EQ(p, 1);
}

// ---- Set-up at the level load ------------------------------------------------------------------

class SkyLoad : public testing::Test {
protected:
    TestFolder folder;
    void SetUp() override {
        test_InitArenas(4 << 20);
        file_Init();
        pal_Init();
        pal_SetMatchMode(0);
        plat_ClearMessageBoxLog();
        Level = LevelRecord{};
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
    }
    void TearDown() override {
        Level = LevelRecord{};
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
    }
    void picture(uint32_t w, uint32_t h, uint8_t value) {
        std::vector<uint8_t> pixels((size_t)w * h, value);
        LoadedImage.width = w;
        LoadedImage.height = h;
        ASSERT_EQ(pcx_SaveImage("sky5.pcx", pixels.data()), 0);
    }
};

TEST_F(SkyLoad, TextureOfTheRightSizeOnly) {
    struct Case {
        const char* what;
        uint32_t w, h;
        bool kept;
    };
    const Case cases[] = {{"256 x 256", 256, 256, true}, {"too small", 128, 128, false}, {"too wide", 512, 256, false}};
    for (const Case& c : cases) {
        picture(c.w, c.h, 7);
        Sky.clear_word = 0x21212121;
        std::memset(&SkyRamps, 0xEE, sizeof SkyRamps);
        Sky_Init();
        ASSERT_EQ(Sky.texture != nullptr, c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(Sky.texture[256 * 255 + 255], 7);
        }
        EXPECT_NE(SkyRamps.below[0], 0xEE) << c.what << ": the ramps are made all the same";
        EXPECT_EQ(Sky.cloud_top_fill, 0x21212121u);
    }
    std::remove("sky5.pcx");
    Sky_Init();
    EXPECT_EQ(Sky.texture, nullptr);
}

TEST_F(SkyLoad, FadeColourIsTheScreenPaletteEntry) {
    Palette.rgb[77 * 3] = 239;
    Palette.rgb[77 * 3 + 1] = 238;
    Palette.rgb[77 * 3 + 2] = 237;
    Sky_SetFadeColour(77);
    EXPECT_EQ(Sky.fade_colour[0], 239);
    EXPECT_EQ(Sky.fade_colour[1], 238);
    EXPECT_EQ(Sky.fade_colour[2], 237);
}

// ---- Golden frames ------------------------------------------------------------------------------
//
// Region 1's palettes, colour tables, art colours and cloud texture from
// the game folder, set up as a level load does, drawn into a 160 x 120
// window with the game's field of view; the stars where the world view
// shows them. The pictures are kept in tests/render/golden/ with the
// frame's work palette and compared colour for colour. After a deliberate change of look, regenerate
// them with
//   GYRFIN_UPDATE_GOLDEN=1 ./tests/gyrfin_tests --gtest_filter='SkyGolden*'
// and look at them before keeping them.

constexpr int32_t kGoldenW = 160, kGoldenH = 120;

struct GoldenView {
    const char* name;
    uint32_t time_of_day;
    double height, yaw, pitch, roll;
};

class SkyGolden : public testing::Test {
protected:
    TestGameFolder folder;
    std::vector<uint8_t> frame = std::vector<uint8_t>(kGoldenW * kGoldenH, 0);
    ViewportRecord saved_viewport{};

    void SetUp() override {
        saved_viewport = Viewport;
        test_InitArenas(15728640, 1048576, 1048576);
        file_Init();
        pal_Init();
        plat_ClearMessageBoxLog();
    }
    void TearDown() override {
        Viewport = saved_viewport;
        Level = LevelRecord{};
        LevelSelect = LevelSelectRecord{};
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        pal_SetMatchMode(0);
        pal_SetCandidateTable(nullptr);
        Render.shade_offset = Render.model_shade_offset = 0;
        Render.palette_dirty = 0;
    }
    // The region's colours at a time of day, in the order a level load
    // makes them: the day palette, the colour tables, the art colours, the
    // time of day's palette, the clear word, then the sky.
    void palette(const char* name) {
        uint8_t* pixels = pcx_LoadImage(name);
        ASSERT_NE(pixels, nullptr) << name;
        mem_Free(pixels);
        uint8_t rgb[768];
        std::memcpy(rgb, LoadedImage.palette, 768);
        rgb[765] = rgb[766] = rgb[767] = 255;
        pal_SetEntries(rgb, 0, 256);
        std::memcpy(Render.region_palette, rgb, 768);
    }
    void load(uint32_t time) {
        Level = LevelRecord{};
        LevelSelect = LevelSelectRecord{};
        LevelSelect.region = 0;
        LevelSelect.time_of_day = time;
        LevelSelect.night = time != 0;
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        palette("pal0101.pcx");
        const std::string c = "pal010" + std::to_string(time + 1) + "c.crt";
        const std::string f = "pal010" + std::to_string(time + 1) + "f.crt";
        const char* tables[LCRT_COUNT] = {};
        tables[LCRT_A] = time ? "pal0101b.crt" : "pal0101a.crt";
        tables[LCRT_C] = c.c_str();
        tables[LCRT_D] = "pal0101d.crt";
        tables[LCRT_E] = "pal0101e.crt";
        tables[LCRT_F] = f.c_str();
        tables[LCRT_N] = "NIGHT.CRT";
        for (uint32_t i = 0; i < LCRT_COUNT; i++) {
            Level.crt[i] = pal_LoadCandidateTable(tables[i]);
            ASSERT_NE(Level.crt[i], nullptr) << tables[i];
        }
        pal_SetMatchMode(1);
        pal_SetCandidateTable(Level.crt[LCRT_N]);
        level_ReadArtConfig("ART.CFG");
        Sky_SetFadeColour(pal_NearestColor(239, 239, 239));
        if (time) palette(("pal010" + std::to_string(time + 1) + ".pcx").c_str());
        level_SelectArtEntries();
        pal_SetCandidateTable(Level.crt[LCRT_D]);
        const uint8_t* space = Level.sky_ramps[10];
        Sky.clear_word = pal_NearestColor(space[0], space[1], space[2]) * 0x01010101u;
        pal_SetCandidateTable(Level.crt[LCRT_F]);
        Sky_Init();
        pal_SetCandidateTable(Level.crt[LCRT_N]);
        ASSERT_NE(Sky.texture, nullptr);
        Stars_Init();
        for (const PlatBoxRecord& b : plat_MessageBoxLog()) ADD_FAILURE() << b.caption << ": " << b.text;
    }
    // Two frames of the world view's sky, the second kept (the backdrop
    // follows what the sky found the frame before).
    const std::vector<uint8_t>& shoot(const GoldenView& v) {
        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = kGoldenW;
        Viewport.height = kGoldenH;
        Viewport.clip[2] = kGoldenW;
        Viewport.clip[3] = kGoldenH;
        Viewport.focal = kGoldenW * 256 / 320;
        Viewport.centre_x = kGoldenW / 2 * 128;
        Viewport.centre_y = kGoldenH / 2 * 128;
        Camera_SetViewAngles(degrees(v.yaw), degrees(v.pitch), degrees(v.roll));
        Render.eye[0] = fx(5000);
        Render.eye[1] = fx(v.height);
        Render.eye[2] = fx(9000);
        for (int pass = 0; pass < 2; pass++) {
            std::fill(frame.begin(), frame.end(), 0);
            if (Sky.inside_clouds || Sky.above_clouds) std::fill(frame.begin(), frame.end(), (uint8_t)Sky.backdrop_fill);
            std::memcpy(Render.work_palette, Render.region_palette, 768);
            Sky_Draw();
            if (Stars_Shown()) Stars_Draw();
        }
        return frame;
    }
    // The frame through its work palette.
    void compare(const char* name, const std::vector<uint8_t>& got) {
        SCOPED_TRACE(name);
        test_CompareGolden(test_GoldenPath("render", std::string("sky_") + name), got.data(), kGoldenW, kGoldenH,
                           Render.work_palette);
    }
};

TEST_F(SkyGolden, RegionOneByDayDuskAndNight) {
    const GoldenView views[] = {
        {"day_low", 0, 300, 30, 8, 0},
        {"day_high", 0, 1450, 200, 12, 0},
        {"day_rolled", 0, 600, -60, 10, 30},
        {"day_above", 0, 2600, 30, -6, 0},
        {"day_above_high", 0, 8000, 120, -15, -20},
        {"dusk_low", 1, 300, 30, 8, 0},
        {"dusk_above", 1, 3000, 30, -6, 0},
        {"night_low", 2, 300, 30, 8, 0},
        {"night_above", 2, 3000, 30, -6, 0},
        {"late_night_low", 3, 300, 30, 8, 0},
    };
    uint32_t loaded = ~0u;
    for (const GoldenView& v : views) {
        if (v.time_of_day != loaded) {
            load(v.time_of_day);
            loaded = v.time_of_day;
        }
        SCOPED_TRACE(v.name);
        compare(v.name, shoot(v));
    }
}

}  // namespace
