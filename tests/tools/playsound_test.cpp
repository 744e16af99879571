// The default banks through playsound on the headless device: each of the
// menu's interface sounds is heard, captured and written as a WAV file.
#include <gtest/gtest.h>

#include "tests/support/scratch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/platform.h"

namespace {

// Gives the 16-bit samples after a 44-byte header, both channels interleaved. A file that is
// missing, too short or not RIFF gives an empty vector, which the caller's length check then
// reports.
std::vector<int16_t> read_wav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> s;
    // The length is tested first: it keeps memcmp inside the data and f.size() - 44 from wrapping
    // round below zero.
    if (f.size() < 44 || std::memcmp(f.data(), "RIFF", 4) != 0) return s;
    // The division drops an odd last byte: 49 bytes give 2 samples.
    s.resize((f.size() - 44) / 2);
    std::memcpy(s.data(), f.data() + 44, s.size() * 2);
    return s;
}

TEST(PlaySound, InterfaceSoundsAreHeardAndCaptured) {
    ScratchDir dir("gyrfin-playsound");
    std::string tool = std::string(GYRFIN_TOOLS_DIR) + "/playsound";
    PlatProcessResult list = plat_RunProcess({tool, "q47menu.pwf", "--list"}, {}, GYRFIN_GAME_DIR, 20000);
    ASSERT_TRUE(list.exited) << list.output;
    // The whole listing is compared, so the order of the sounds counts, and one more sound in the
    // bank fails the test.
    EXPECT_EQ(list.output, "BUTTON_CLICK_DOWN\nSCREEN_TRANSITION_OUT\nSCREEN_TRANSITION_IN\nSCROLL\n");
    for (const char* name : {"BUTTON_CLICK_DOWN", "SCREEN_TRANSITION_OUT", "SCREEN_TRANSITION_IN", "SCROLL"}) {
        std::string wav = dir + "/" + name + ".wav";
        PlatProcessResult r = plat_RunProcess({tool, "q47menu.pwf", name, "--wav", wav}, {}, GYRFIN_GAME_DIR, 30000);
        ASSERT_TRUE(r.exited) << r.output;
        ASSERT_EQ(r.exit_code, 0) << name << ": " << r.output;
        std::vector<int16_t> s = read_wav(wav);
        // About 200 ms of output-buffer latency, the sound, and a tail.
        EXPECT_GT(s.size(), 2u * 22050 / 4) << name;
        // In stereo at 22050 frames a second the bounds are 11025 and 88200 samples, a quarter of
        // a second and two seconds.
        EXPECT_LT(s.size(), 2u * 22050 * 2) << name;
        int peak = 0;
        // The size stands for "nothing loud yet", which lets the loop below set first only once.
        size_t first = s.size();
        for (size_t i = 0; i < s.size(); i++) {
            peak = std::max(peak, std::abs((int)s[i]));
            if (std::abs((int)s[i]) > 1000 && first == s.size()) first = i;
        }
        EXPECT_GT(peak, 8000) << name << " is loud enough to hear";
        // Halving turns a sample index into a frame: frame 4000 is about 181 ms in. A silent file
        // would leave first at the end and pass here; the peak check is what catches it.
        EXPECT_GE(first / 2, 4000u) << name << " starts after the buffer's latency";
    }
    PlatProcessResult bad = plat_RunProcess({tool, "q47menu.pwf", "NO_SUCH_SOUND", "--wav", dir + "/x.wav"}, {},
                                            GYRFIN_GAME_DIR, 20000);
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.output.find("no sound of that name"), std::string::npos) << bad.output;
}

}  // namespace
