// The in-flight frame: the horizon follows the player's attitude.
#include <gtest/gtest.h>

#include "engine/display/display.h"
#include "engine/display/pal.h"
#include "engine/input/key.h"
#include "render/flight.h"
#include "render/render.h"
#include "sim/dcb.h"
#include "sim/level.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

constexpr uint8_t kSky = 200, kGround = 100;

struct FlightFrame : testing::Test {
    DCB player{};
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        test_InitArenas(1 << 20, 65536, 2u << 20);  // the frame lives in the system arena
        key_Init();
        display_Init();
        display_SetPageFlipping(0);
        pal_Init();
        display_SetModeWindowedEx(640, 480, 1, 640, 544);
        Render.named_colors[RENDER_LIGHT_CYAN] = kSky;
        Render.named_colors[RENDER_DARK_GREEN] = kGround;
        Level = LevelRecord{};
        Level.player = &player;
    }
    void TearDown() override {
        Level = LevelRecord{};
        test_Close();
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    uint8_t at(int x, int y) const { return plat_LastFrame().pixels[(size_t)y * 640 + x]; }
};

TEST_F(FlightFrame, SkyAboveGroundBelowMovedByPitchAndTurnedByRoll) {
    struct Case {
        int32_t pitch, roll;
        int x, y;
        uint8_t colour;
    } cases[] = {
        {0, 0, 320, 10, kSky},           {0, 0, 320, 470, kGround},
        {0, 0, 320, 235, kSky},          {0, 0, 320, 245, kGround},         // the horizon through the centre
        {0x100000, 0, 320, 260, kSky},   {-0x100000, 0, 320, 220, kGround},  // nose up 11 degrees: horizon lower
        {0, 0x1000000, 320, 10, kGround}, {0, 0x1000000, 320, 470, kSky},    // upside down
        {0, 0x800000, 10, 240, 0},       {0, 0x800000, 630, 240, 1},          // on a wing: left and right differ
    };
    for (const Case& c : cases) {
        player.pitch = c.pitch;
        player.roll = c.roll;
        FlightDisplay_ComposeFrame();
        ASSERT_EQ(plat_LastFrame().width, 640);
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " roll " << c.roll << " at " << c.x << "," << c.y);
        if (c.colour > 1) {
            EXPECT_EQ(at(c.x, c.y), c.colour);
        } else {
            EXPECT_NE(at(10, 240), at(630, 240));
            EXPECT_EQ(at(10, 10), at(10, 470)) << "the horizon stands upright";
        }
    }
}

TEST_F(FlightFrame, WithoutAnAircraftTheHorizonIsLevel) {
    Level.player = nullptr;
    FlightDisplay_ComposeFrame();
    EXPECT_EQ(at(0, 0), kSky);
    EXPECT_EQ(at(639, 479), kGround);
}

}  // namespace
