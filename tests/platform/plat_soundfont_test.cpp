// The soundfont music plays through: the configured file, the system's
// default one when that is missing, and no synthesizer (nor any rendered
// file) without either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/sound/midi.h"
#include "engine/system/settings.h"
#include "platform/plat_midi.h"
#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

// Checks which soundfont file is picked and whether a song can be rendered to a WAV file with it.
// The choice tests pass candidate paths straight to the chooser, with small files that carry just
// a valid header. The render tests go through the whole route instead: Config.soundfont and the
// fallback variable are set first, then midi_Init runs, then the render call. The environment
// variable and Config are shared by the whole process, so FallbackOverride puts the variable back
// when a test ends.
const char* const kDebianDefault = "/usr/share/sounds/sf2/default-GM.sf2";
const char* const kDebianFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// The start of a SoundFont 2 file: what the synthesizer checks before it
// takes a file for one.
void write_font_header(const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    // The length is given because the text holds zero bytes, at which a plain string write would
    // stop. The four size bytes are little-endian 4, covering just the "sfbk" tag that follows.
    f.write("RIFF\x04\x00\x00\x00sfbk", 12);
}

// Sets the fallback override for the life of the object (null: unset).
struct FallbackOverride {
    std::string saved;
    // Tells a variable that was set to an empty text from one that was not set at all, so the
    // destructor can restore either state.
    bool had;
    explicit FallbackOverride(const char* value) {
        const char* old = std::getenv("GYRFIN_SOUNDFONT_FALLBACK");
        had = old != nullptr;
        // Copied before the variable is changed, since setenv and unsetenv may invalidate the
        // pointer getenv returned.
        if (had) saved = old;
        if (value) setenv("GYRFIN_SOUNDFONT_FALLBACK", value, 1);
        else unsetenv("GYRFIN_SOUNDFONT_FALLBACK");
    }
    ~FallbackOverride() {
        if (had) setenv("GYRFIN_SOUNDFONT_FALLBACK", saved.c_str(), 1);
        else unsetenv("GYRFIN_SOUNDFONT_FALLBACK");
    }
};

TEST(SoundFontChoice, TheConfiguredFileElseTheFallbackElseNone) {
    ScratchDir dir("gyrfin-sf2");
    // The plain text file also ends in .sf2, so its row shows that the content decides and not the
    // extension.
    const std::string mine = dir + "/mine.sf2", spare = dir + "/spare.sf2", text = dir + "/notes.sf2";
    const std::string missing = dir + "/missing.sf2";
    write_font_header(mine);
    write_font_header(spare);
    std::ofstream(text) << "not a soundfont at all";
    struct Row {
        const char* what;
        std::string configured, fallback, chosen;
    } rows[] = {
        {"the configured one", mine, spare, mine},
        {"the configured one is missing", missing, spare, spare},
        {"the configured one is no soundfont", text, spare, spare},
        {"nothing configured", "", spare, spare},
        {"a folder is no soundfont", dir, spare, spare},
        {"neither exists", missing, missing, ""},
        {"no fallback", missing, "", ""},
        {"the fallback is no soundfont either", text, text, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(plat_MidiChooseSoundFont(r.configured.c_str(), r.fallback.c_str()), r.chosen) << r.what;
    EXPECT_EQ(plat_MidiChooseSoundFont(nullptr, nullptr), "");
    EXPECT_EQ(plat_MidiChooseSoundFont(nullptr, spare.c_str()), spare);
}

TEST(SoundFontChoice, AMissingSettingFallsBackToTheSystemDefault) {
    FallbackOverride none(nullptr);
    // Compares the path alone, so it holds even where that file is not installed. The skip below
    // guards the checks that need the file.
    EXPECT_STREQ(plat_MidiFallbackSoundFont(), kDebianDefault);
    ScratchDir dir("gyrfin-sf2");
    std::snprintf(Config.soundfont, sizeof Config.soundfont, "%s/missing.sf2", dir.c_str());
    if (plat_MidiChooseSoundFont(kDebianDefault, nullptr).empty())
        GTEST_SKIP() << kDebianDefault << " is not installed here";
    EXPECT_EQ(plat_MidiChooseSoundFont(Config.soundfont, plat_MidiFallbackSoundFont()), kDebianDefault);
    // Built while none keeps the variable unset. Destruction runs in reverse, so off first returns
    // to that unset state and none then restores what the test run started with.
    FallbackOverride off("");
    EXPECT_EQ(plat_MidiChooseSoundFont(Config.soundfont, plat_MidiFallbackSoundFont()), "");
}

class SoundFontRender : public ::testing::Test {
protected:
    void SetUp() override {
        PlatOptions o;
        o.headless = true;
        o.fast_clock = true;
        ASSERT_TRUE(plat_InitWith(o));
    }
    // Also runs when a test skips before midi_Init, so midi_Shutdown has to cope with that. The
    // platform goes down last, after the music code and the output that were started on top of it.
    void TearDown() override {
        midi_Shutdown();
        plat_MidiCloseOutput();
        plat_Shutdown();
    }
};

TEST_F(SoundFontRender, NothingToRenderWithWritesNoFile) {
    ScratchDir dir("gyrfin-sf2");
    const std::string missing = dir + "/missing.sf2", wav = dir + "/song.wav";
    // Setting and fallback both name the same missing file, which keeps an installed system font
    // from being picked. midi_Init still has to succeed; the lack of a font shows up when
    // rendering.
    FallbackOverride gone(missing.c_str());
    std::snprintf(Config.soundfont, sizeof Config.soundfont, "%s", missing.c_str());
    ASSERT_EQ(midi_Init(), 0);
    EXPECT_FALSE(plat_MidiRenderToWav(wav.c_str()));
    EXPECT_FALSE(plat_MidiSynthReady());
    EXPECT_FALSE(std::filesystem::exists(wav)) << "an empty file was left";
}

TEST_F(SoundFontRender, AMissingSettingRendersThroughTheFallback) {
    // The null fallback makes the chooser answer for this one file, so the test is skipped if it
    // is absent or no soundfont.
    if (plat_MidiChooseSoundFont(kDebianFluid, nullptr).empty()) GTEST_SKIP() << kDebianFluid << " is not installed here";
    ScratchDir dir("gyrfin-sf2");
    const std::string wav = dir + "/song.wav";
    FallbackOverride fluid(kDebianFluid);
    std::snprintf(Config.soundfont, sizeof Config.soundfont, "%s/missing.sf2", dir.c_str());
    ASSERT_EQ(midi_Init(), 0);
    EXPECT_TRUE(plat_MidiRenderToWav(wav.c_str()));
    EXPECT_TRUE(plat_MidiSynthReady());
    EXPECT_TRUE(std::filesystem::exists(wav));
}

}  // namespace
