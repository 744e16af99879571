// cockpitgen: the six screen pictures of the cockpit, in a palette's
// colours, with the glass dark where the pages are drawn and no texel of
// the transparent colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/memory/mem.h"
#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

// Runs the cockpitgen program as a child process and judges it by its exit code, its output and
// the files it leaves in a temporary folder. The helper puts the program's path in front of the
// arguments, so the tests pass only what follows it. One test reads the pictures back through the
// game's PCX loader and measures them texel by texel; the other feeds the program arguments it
// must refuse.
PlatProcessResult cockpitgen(const TestFolder& f, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(GYRFIN_TOOLS_DIR) + "/cockpitgen");
    return plat_RunProcess(args, {}, f.dir, 20000);
}

TEST(CockpitgenTool, DrawsSixBezelsAroundDarkGlass) {
    TestFolder f;
    PlatProcessResult r = cockpitgen(f, {GYRFIN_GAME_DIR "/pal0101.pcx", f.dir});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    test_InitArenas(4 << 20);
    const struct {
        const char* name;
        int glass[4];  // where the game draws the page
    } screens[] = {
        {"Q47TOPS.PCX", {20, 20, 108, 105}}, {"Q47TOPLT.PCX", {20, 20, 108, 103}},
        {"Q47SCRS.PCX", {18, 16, 108, 110}}, {"Q47SCRN.PCX", {18, 16, 108, 110}},
        {"Q47SCRLT.PCX", {18, 16, 108, 110}}, {"Q47SCRBT.PCX", {18, 16, 108, 110}},
    };
    for (const auto& s : screens) {
        uint8_t* p = pcx_LoadImage((f.dir + "/" + s.name).c_str());
        ASSERT_NE(p, nullptr) << s.name;
        EXPECT_EQ(LoadedImage.width, 128u) << s.name;
        EXPECT_EQ(LoadedImage.height, 128u) << s.name;
        auto bright = [&](int x, int y) {
            // The palette belongs to the global LoadedImage, so this reads the right colours only
            // until the next picture is loaded. The sum runs from 0 for black to 765 for white.
            const uint8_t* c = &LoadedImage.palette[p[y * 128 + x] * 3];
            return c[0] + c[1] + c[2];
        };
        int zero = 0, glass_bright = 0, bezel_bright = 0, bezel = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                zero += p[y * 128 + x] == 0;
                // The right and bottom edges are outside the glass: {20, 20, 108, 105} covers 88 x
                // 85 texels and leaves 8904 for the bezel.
                const bool in = x >= s.glass[0] && x < s.glass[2] && y >= s.glass[1] && y < s.glass[3];
                if (in) {
                    glass_bright = std::max(glass_bright, bright(x, y));
                } else {
                    bezel_bright += bright(x, y);
                    bezel++;
                }
            }
        EXPECT_EQ(zero, 0) << s.name << ": no transparent texels";
        // The glass is held to its brightest texel, so one stray light dot fails; the bezel is
        // held only to its average, so it may have dark lines.
        EXPECT_LT(glass_bright, 200) << s.name << ": the glass is dark";
        EXPECT_GT(bezel_bright / bezel, 120) << s.name << ": a metal bezel round it";
        mem_Free(p);
    }
}

TEST(CockpitgenTool, RefusesBadArguments) {
    TestFolder f;
    EXPECT_EQ(cockpitgen(f, {}).exit_code, 1);
    PlatProcessResult r = cockpitgen(f, {f.dir + "/missing.pcx", f.dir});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("cannot read the palette"), std::string::npos) << r.output;
    r = cockpitgen(f, {GYRFIN_GAME_DIR "/pal0101.pcx", f.dir + "/no/such/folder"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("cannot write"), std::string::npos) << r.output;
}

}  // namespace
