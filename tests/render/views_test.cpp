// The game flown headless through its views: the first mission started,
// the cockpit, head-up, chase and fly-by views chosen by their keys and
// snapped, and the frames compared.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/plat_image.h"
#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

struct Frame {
    PlatRgbaImage image;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &image.rgba[((size_t)y * image.width + x) * 4];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

Frame load_Frame(const std::string& path) {
    Frame f;
    std::string bytes = test_ReadFile(path);
    std::string error;
    EXPECT_TRUE(plat_DecodePng({(const uint8_t*)bytes.data(), bytes.size()}, &f.image, &error)) << path << ": " << error;
    return f;
}

// Pixels of the box whose colour the reference frame shows nowhere below
// its label. The head-up view sees the same sky, ground and runway from
// the seat without drawing the aircraft: a colour it lacks is the
// aircraft's.
int foreign(const Frame& f, int x0, int y0, int x1, int y1, const Frame& reference) {
    std::set<uint32_t> seen;
    for (int y = 60; y < 478; y++)
        for (int x = 0; x < 640; x++) seen.insert(reference.at(x, y));
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += seen.count(f.at(x, y)) == 0;
    return n;
}

// Pixels that differ between two frames below the view label.
int differing(const Frame& a, const Frame& b, int y0 = 60, int y1 = 478) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < 640; x++) n += a.at(x, y) != b.at(x, y);
    return n;
}

TEST(GameViews, EachViewKeyShowsItsOwnPictureOfTheAircraft) {
    TestGameFolder folder;
    // F1 (the mission starts in it), F2, F3 and F4, each snapped a while
    // after its key; the window's close button ends the run. F2 is pressed
    // twice: its second step is the head-up view without the symbology.
    folder.write("input.txt",
                 "60 snap cockpit\n"
                 "61 key 0x71\n"
                 "70 key 0x71\n"
                 "100 snap headup\n"
                 "101 key 0x72\n"
                 "160 snap chase\n"
                 "161 key 0x73\n"
                 "220 snap flyby\n"
                 "230 close\n");
    PlatProcessResult r = plat_RunProcess({folder.dir + "/gyrfin"},
                                          {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_MISSION=C1M1",
                                           "GYRFIN_INPUT=input.txt", "GYRFIN_FRAMES=" + folder.dir},
                                          folder.dir, 120000);
    ASSERT_TRUE(r.exited) << r.output;
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const char* names[] = {"cockpit", "headup", "chase", "flyby"};
    std::vector<Frame> frames;
    for (const char* n : names) {
        frames.push_back(load_Frame(folder.dir + "/" + n + ".png"));
        ASSERT_EQ(frames.back().image.width, 640) << n;
        ASSERT_EQ(frames.back().image.height, 480) << n;
    }
    // No two views look alike.
    for (size_t i = 0; i < frames.size(); i++)
        for (size_t j = i + 1; j < frames.size(); j++)
            EXPECT_GT(differing(frames[i], frames[j]), 640 * 418 / 20) << names[i] << " and " << names[j];
    const Frame &cockpit = frames[0], &headup = frames[1], &chase = frames[2], &flyby = frames[3];
    // The cockpit view draws the inside of the aircraft over the lower part
    // of the screen, from the seat the head-up view looks from.
    EXPECT_GT(foreign(cockpit, 100, 330, 540, 478, headup), 20000);
    EXPECT_GT(differing(cockpit, headup, 330, 478), 640 * 148 / 3);
    // The chase view has the aircraft in the middle of the screen.
    EXPECT_GT(foreign(chase, 220, 180, 420, 330, headup), 3000);
    // The measure sees no aircraft where none is: at most a few shades of
    // the runway's tarmac that only the seat is near enough to show, a
    // tenth of what the aircraft gives.
    EXPECT_LT(foreign(headup, 220, 180, 420, 330, flyby), 300) << "the measure sees no aircraft where none is";
    // The fly-by looks back at it from 150 units ahead: a few pixels where
    // the view's axis meets it.
    EXPECT_GT(foreign(flyby, 300, 230, 340, 280, headup), 0);
}

}  // namespace
