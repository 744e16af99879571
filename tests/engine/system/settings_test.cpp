// The settings record, its save file and the start-up configuration.
#include <gtest/gtest.h>

#include "engine/sound/midi.h"

#include <filesystem>

#include <cstring>
#include <string>

#include "engine/files/file.h"
#include "engine/system/settings.h"
#include "tests/support/files.h"

namespace {

// Tests the settings record, its 440-byte save file and the start-up configuration in a scratch
// folder. SetUp clears both global records and the locale, so each test starts from zeros and the
// files it writes itself. settings_ReadConfig brings both sources together: it loads the save, or
// writes the defaults when there is none, and a BAUDRATE in the configuration then replaces the
// saved rate. The tests look at the raw bytes of the file as well as at the record, which pins
// down the layout on disk.
struct SettingsTest : testing::Test {
    TestFolder folder;
    void SetUp() override {
        test_InitArenas(1 << 20, 65536, 65536);
        file_Init();
        file_SetDiskFirst(1);
        Config = StartupConfig{};
        Settings = SettingsRecord{};
        locale_Set("");
    }
    // Puts four bytes together low byte first, whatever the host's own order. The top byte is
    // widened before its shift because a value of 0x80 or more would not fit a signed int.
    uint32_t word(const std::string& file, size_t at) {
        const uint8_t* p = (const uint8_t*)file.data() + at;
        return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
    }
};

TEST_F(SettingsTest, FreshStartWritesTheDefaults) {
    // The folder holds neither a save nor a configuration, so this one call has to create the
    // save.
    settings_ReadConfig();
    std::string sav = folder.read("gyrfin.sav");
    ASSERT_EQ(sav.size(), 440u);
    // The music volume default is the synthesizer's volume as found.
    EXPECT_EQ(sav.substr(80, 8), std::string("BULLDOG\0", 8));
    // The length counts the terminating zero: eight characters and one more make nine.
    EXPECT_EQ(sav.substr(180, 9), std::string("555-1212\0", 9));
    EXPECT_EQ(sav.substr(332, 7), std::string("GYRFIN\0", 7));
    EXPECT_EQ(sav.substr(216, 4), std::string("\x00\xE1\x00\x00", 4));
    struct Word {
        size_t at;
        uint32_t value;
    } words[] = {{0, 1},    {4, 196},  {8, (uint32_t)midi_GetVolume()}, {12, 2},   {16, 1},   {20, 28}, {24, 1},  {44, 1},
                 {56, 1},   {212, 1},  {228, 4},        {248, 8},  {252, 4},  {256, 2}, {260, 10}, {264, 3},
                 {296, 8},  {300, 0},  {312, 1},        {316, 8},  {400, 3},  {420, 0}, {232, 0}, {36, 0}};
    for (const Word& w : words) EXPECT_EQ(word(sav, w.at), w.value) << "offset " << w.at;
    // Every byte not named above is zero.
    std::string zeroed = sav;
    // Blanks each field already checked, so that one comparison catches a stray value anywhere in
    // the remaining bytes.
    for (const Word& w : words) std::memset(&zeroed[w.at], 0, 4);
    std::memset(&zeroed[80], 0, 8);
    std::memset(&zeroed[180], 0, 9);
    std::memset(&zeroed[332], 0, 7);
    std::memset(&zeroed[216], 0, 4);
    EXPECT_EQ(zeroed, std::string(440, '\0'));
    namespace fs = std::filesystem;
    // The mask leaves the nine read, write and execute bits, and the result must be exactly 0600.
    fs::perms mode = fs::status(folder.dir + "/gyrfin.sav").permissions() & fs::perms::all;
    EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);  // it holds passwords
    // A missing configuration: everything zero but the answer keys.
    EXPECT_EQ(Config.directsound, 0);
    EXPECT_EQ(Config.yes_key, 'y');
    EXPECT_EQ(Config.no_key, 'n');
    EXPECT_STREQ(Config.locale_error, "C");
}

TEST_F(SettingsTest, SaveAndLoadRoundTrip) {
    settings_SetDefaults();
    std::strcpy(Settings.player_name, "KESTREL");
    std::strcpy(Settings.join_password, "SECRET");
    // Two numbers packed in one word, 3 in the upper half and 7 in the lower: 196615. Losing
    // either half would show in the comparison.
    Settings.quick_mission = (3 << 16) | 7;
    Settings.hud_colour = 5;
    // Above 32767, so a field stored as a signed 16-bit number would not come back the same.
    Settings.music_volume = 40000;
    ASSERT_EQ(settings_Save(), 0);
    SettingsRecord saved = Settings;
    // Wiped so that a load that did nothing could not pass.
    Settings = SettingsRecord{};
    settings_Load();
    EXPECT_EQ(std::memcmp(&Settings, &saved, sizeof saved), 0);
    uint8_t bytes[440];
    // The file must be exactly the encoded record, with nothing before or after it.
    settings_Encode(saved, bytes);
    EXPECT_EQ(folder.read("gyrfin.sav"), std::string((char*)bytes, 440));
}

TEST_F(SettingsTest, WrongSizedSaveFilesGiveTheDefaults) {
    // One byte short, one byte long and empty. The size alone has to cause the rejection.
    for (size_t size : {439u, 441u, 0u}) {
        SCOPED_TRACE(size);
        folder.write("gyrfin.sav", std::string(size, '\x7F'));
        settings_Load();
        EXPECT_STREQ(Settings.player_name, "BULLDOG");
        EXPECT_EQ(folder.read("gyrfin.sav").size(), 440u);  // overwritten at once
    }
}

TEST_F(SettingsTest, AHostileSaveFileIsMadeSafe) {
    // The size is right, so the file gets past the size check. No text field has a terminator, and
    // each 32-bit number reads as 0x41414141.
    std::string sav(440, '\x41');
    folder.write("gyrfin.sav", sav);
    settings_Load();
    EXPECT_EQ(std::strlen(Settings.player_name), 21u);  // terminated inside its field
    EXPECT_EQ(std::strlen(Settings.session_password), 11u);
    // The oversized numbers come back as these limits.
    EXPECT_EQ(Settings.dm_max_players, 16);
    EXPECT_EQ(Settings.serial_port, 4);
    EXPECT_EQ(Settings.connection_type, 4);
    EXPECT_EQ(Settings.hud_colour, 6);
}

TEST_F(SettingsTest, ConfigurationTable) {
    // The rows depend on their order. Each pass ends with a save, so the 9600 of the first row
    // carries through the rows without a BAUDRATE until the last one sets 2400.
    struct Row {
        const char* cfg;
        int32_t baud, directsound, midi, page_flipping;
        // A key is the first character of its value in lower case: OUI gives o, J gives j, and the
        // byte 0xC4 gives 0xE4. An empty value keeps the default, as the NO_KEY row shows.
        int32_t yes, no;
        // An accepted language appears in capitals, a missing one leaves C, and an unknown one
        // gives the error text.
        const char* locale;
    } rows[] = {
        {"[CONNECTION]\r\nBAUDRATE=9600\r\n", 9600, 0, 0, 0, 'y', 'n', "C"},
        // Without BAUDRATE the saved value stays.
        {"[AUDIO]\r\nDIRECTSOUND=1\r\nMIDIDEVICE=2\r\n[DISPLAY]\r\npage_flipping=1\r\n", 9600, 1, 2, 1, 'y', 'n',
         "C"},
        {"[LOCALE]\r\nLANGUAGE=french\r\nYES_KEY=OUI\r\nNO_KEY=non\r\n", 9600, 0, 0, 0, 'o', 'n', "FRENCH"},
        {"[LOCALE]\r\nYES_KEY=J\r\nNO_KEY=\r\n", 9600, 0, 0, 0, 'j', 'n', "C"},
        {"[LOCALE]\r\nLANGUAGE=KLINGON\r\n", 9600, 0, 0, 0, 'y', 'n', "Invalid Locale"},
        {"[LOCALE]\r\nLANGUAGE=GERMAN\r\nYES_KEY=\xC4\r\n[CONNECTION]\r\nBAUDRATE=2400\r\n", 2400, 0, 0, 0, 0xE4,
         'n', "GERMAN"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cfg);
        Config = StartupConfig{};
        // Sets the locale back, so that a language chosen by one row does not reach the next.
        locale_Set("");
        folder.write("gyrfin.cfg", r.cfg);
        settings_ReadConfig();
        EXPECT_EQ(Settings.baud_rate, r.baud);
        EXPECT_EQ(Config.directsound, r.directsound);
        EXPECT_EQ(Config.midi_device, r.midi);
        EXPECT_EQ(Config.page_flipping, r.page_flipping);
        EXPECT_EQ(Config.yes_key, r.yes);
        EXPECT_EQ(Config.no_key, r.no);
        EXPECT_STREQ(Config.locale_error, r.locale);
        settings_Save();  // as at the end of a run
    }
}

TEST_F(SettingsTest, TheGamesConfigurationFile) {
    // Uses the configuration file from the source tree, so a change to its values has to be
    // matched here.
    folder.write("gyrfin.cfg", test_ReadFile(std::string(GYRFIN_SOURCE_DIR) + "/data/gyrfin.cfg"));
    settings_ReadConfig();
    EXPECT_EQ(Config.page_flipping, 1);
    EXPECT_EQ(Config.directsound, 1);
    EXPECT_EQ(Config.windowed_menus, 0);
    EXPECT_STREQ(Config.language, "ENGLISH");
    EXPECT_STREQ(Config.locale_error, "ENGLISH");
    EXPECT_EQ(Config.yes_key, 'y');
    // 57600 is also the default rate, so this alone does not show that the file was read; the
    // checks on page flipping and sound do.
    EXPECT_EQ(Settings.baud_rate, 57600);
}

}  // namespace
