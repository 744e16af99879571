// playmidi renders a default song into a WAV file through the fallback
// soundfont, and without any soundfont ends with an error and no file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

const char* const kDebianFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

std::string tool() { return std::string(GYRFIN_TOOLS_DIR) + "/playmidi"; }
std::string song(const char* name) { return std::string(GYRFIN_GAME_DIR) + "/" + name; }

// A game folder whose configuration names a soundfont that is not there.
void write_config(const std::string& dir) {
    std::ofstream(dir + "/gyrfin.cfg", std::ios::binary)
        << "[AUDIO]\r\nDIRECTSOUND=1\r\nSOUNDFONT=" << dir << "/nowhere.sf2\r\n";
}

TEST(PlayMidi, WithoutASoundFontItFailsAndWritesNothing) {
    ScratchDir dir("gyrfin-playmidi");
    write_config(dir);
    const std::string wav = dir + "/menu.wav";
    PlatProcessResult r = plat_RunProcess({tool(), song("gmenu1.mid"), "--wav", wav},
                                          {"GYRFIN_SOUNDFONT_FALLBACK=" + dir + "/also-nowhere.sf2"}, dir, 60000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_NE(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("playmidi: no soundfont"), std::string::npos) << r.output;
    std::string folded = r.output;  // the configuration's values come upper-cased
    for (char& c : folded) c = (char)std::tolower((unsigned char)c);
    EXPECT_NE(folded.find("nowhere.sf2"), std::string::npos) << "the message names the missing file: " << r.output;
    EXPECT_FALSE(std::filesystem::exists(wav)) << "an empty file was written";
}

TEST(PlayMidi, AMissingSoundFontFallsBackAndTheSongIsHeard) {
    if (!std::filesystem::exists(kDebianFluid)) GTEST_SKIP() << kDebianFluid << " is not installed here";
    ScratchDir dir("gyrfin-playmidi");
    write_config(dir);
    const std::string wav = dir + "/menu.wav";
    PlatProcessResult r = plat_RunProcess({tool(), song("gmenu1.mid"), "--wav", wav},
                                          {std::string("GYRFIN_SOUNDFONT_FALLBACK=") + kDebianFluid}, dir, 120000);
    ASSERT_TRUE(r.exited) << r.output;
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(f.size(), 44u);
    ASSERT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
    // 44100 frames a second of 16-bit stereo: the title theme runs for
    // about half a minute, and it is not silence.
    double seconds = (double)(f.size() - 44) / (44100.0 * 4);
    EXPECT_GT(seconds, 25.0);
    EXPECT_LT(seconds, 40.0);
    size_t loud = 0;
    for (size_t i = 44; i + 1 < f.size(); i += 2) loud += std::abs((int16_t)(f[i] | f[i + 1] << 8)) > 2000;
    EXPECT_GT(loud, (size_t)(44100 * 2 * 5)) << "at least five seconds' worth of loud samples";
}

}  // namespace
