// The configuration reader: lines, sections, keys and values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/files/cfg.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "tests/support/files.h"

namespace {

struct CfgTest : testing::Test {
    TestFolder folder;
    void SetUp() override {
        test_InitArenas(1 << 20, 65536, 65536);
        file_Init();
    }
    void TearDown() override { cfg_Close(); }
};

TEST_F(CfgTest, LookupTable) {
    struct Row {
        const char* text;
        const char* section;
        const char* key;
        int found;
        const char* str;  // the value copied with max 127
        int32_t number;
    } rows[] = {
        {"[audio]\r\ndirectsound = 1 ;use DS\r\n", "AUDIO", "DirectSound", 1, "1 ", 1},
        {"[DISPLAY]\r\n  PAGE_FLIPPING=1\r\n", "DISPLAY", "PAGE_FLIPPING", 0, nullptr, 0},
        {"[CONNECT]\r\nADDR= 192.168.0.1\r\n", "CONNECT", "ADDR", 1, "192.168.0.1", 192},
        {"[LOCALE]\r\nLANGUAGE=english\r\n", "LOCALE", "LANGUAGE", 1, "ENGLISH", 0},
        {"[A]\r\nX=0X10\r\n", "A", "X", 1, "0X10", 0},
        {"[A]\r\nX=-42kg\r\n", "A", "X", 1, "-42KG", -42},
        {"[A]\r\nX=99999999999\r\n", "A", "X", 1, "99999999999", 2147483647},
        {"[A]\r\nX=1\r\nY=2", "A", "Y", 0, nullptr, 0},              // no CR LF: never a line
        {"[A]\nX=1\n", "A", "X", 0, nullptr, 0},                      // line feeds alone: no lines
        {"[A]\r\nX=1\nY=2\r\n", "A", "X", 1, "1", 1},                 // one line, cut at the LF
        {"[A]\r\nX=1\nY=2\r\n", "A", "Y", 0, nullptr, 0},
        {"[DISPLAY]\r\n[AUDIO]\r\nX=1\r\n", "DISPLAY", "X", 0, nullptr, 0},
        {"[DISPLAY]\r\n[\r\nX=1\r\n", "DISPLAY", "X", 0, nullptr, 0},  // "[" alone ends it
        {"[ AUDIO]\r\nX=1\r\n", "AUDIO", "X", 0, nullptr, 0},          // no section line
        {"[AUDIO-1]\r\nX=1\r\n", "AUDIO", "X", 1, "1", 1},             // the name stops at "-"
        {"[AUDIO]\r\n[AUDIO]\r\nX=2\r\n", "AUDIO", "X", 0, nullptr, 0},  // only the first is searched
        {"[A]\r\nX=1\r\nX=2\r\n", "A", "X", 1, "1", 1},               // the first line wins
        {"[A]\r\n;X=1\r\n", "A", ";X", 1, "1", 1},
        {"[A]\r\n;X=1\r\n", "A", "X", 0, nullptr, 0},                 // a comment line
        {"[A]\r\nKEY   =v\r\n", "A", "key", 1, "V", 0},
        {"[A]\r\nKEY=\r\n", "A", "KEY", 1, "", 0},                     // no value: empty and 0
        {"[A]\r\nKEY\r\n", "A", "KEY", 1, "", 0},
        {"[A]\r\n=1\r\n", "A", "", 0, nullptr, 0},
        {"[A]\r\n", "A", "X", 0, nullptr, 0},
        {"", "A", "X", 0, nullptr, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "\"" << r.text << "\" " << r.section << "/" << r.key);
        folder.write("t.cfg", r.text);
        ASSERT_EQ(cfg_Open("t.cfg"), 1);
        char str[128];
        std::memset(str, '#', sizeof str);
        int32_t n = -7;
        EXPECT_EQ(cfg_GetValue(r.section, r.key, str, 127, &n), r.found);
        if (r.found) {
            EXPECT_STREQ(str, r.str);
            EXPECT_EQ(n, r.number);
        } else {
            EXPECT_EQ(str[0], '#');  // left alone
            EXPECT_EQ(n, -7);
        }
        cfg_Close();
    }
}

TEST_F(CfgTest, MissingFileAndCallerStringsUntouched) {
    EXPECT_EQ(cfg_Open("none.cfg"), 0);
    EXPECT_EQ(ConfigReader.buffer, nullptr);
    char str[8] = "keep";
    EXPECT_EQ(cfg_GetValue("A", "B", str, 7, nullptr), 0);
    EXPECT_STREQ(str, "keep");
    folder.write("t.cfg", "[AUDIO]\r\nDIRECTSOUND=1\r\n");
    ASSERT_EQ(cfg_Open("t.cfg"), 1);
    char section[] = "audio", key[] = "directsound";
    EXPECT_EQ(cfg_GetValue(section, key, nullptr, 0, nullptr), 1);
    EXPECT_STREQ(section, "audio");  // the asked names stay as given
    EXPECT_STREQ(key, "directsound");
    EXPECT_EQ(cfg_Close(), 1);
    EXPECT_EQ(cfg_Close(), 1);
}

TEST_F(CfgTest, BoundedCopiesAndLongLines) {
    std::string long_value(300, 'v');
    folder.write("t.cfg", "[A]\r\nX=" + long_value + "\r\nY=abcdef\r\n[" + std::string(200, 'S') + "]\r\nZ=1\r\n");
    ASSERT_EQ(cfg_Open("t.cfg"), 1);
    char str[8];
    std::memset(str, '#', sizeof str);
    EXPECT_EQ(cfg_GetValue("A", "Y", str, 4, nullptr), 1);
    EXPECT_EQ(std::string(str, 5), "ABCD#");  // cut at the maximum, no terminator
    EXPECT_EQ(cfg_GetValue("A", "Y", str, 7, nullptr), 1);
    EXPECT_EQ(std::string(str, 8), std::string("ABCDEF\0#", 8));
    char big[200];
    EXPECT_EQ(cfg_GetValue("A", "X", big, 199, nullptr), 1);
    EXPECT_EQ(std::strlen(big), 126u);  // what fits a 128-character line after "X="
    // Over-long section names are cut at 127 characters, on both sides.
    int32_t z = 0;
    EXPECT_EQ(cfg_GetValue(std::string(200, 'S').c_str(), "Z", nullptr, 0, &z), 1);
    EXPECT_EQ(z, 1);
}

TEST_F(CfgTest, LinesAndSectionsByHand) {
    folder.write("ART.CFG", "[REG1_TOD2]\r\nSKY=sky5.pcx\r\n[REG2_TOD1]\r\n");
    ASSERT_EQ(cfg_Open("art.cfg"), 1);
    EXPECT_EQ(ConfigReader.line_count, 3u);
    const char* after = cfg_FindSection("reg1_tod2");
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(after, "SKY=SKY5.PCX\n");
    char line[32];
    EXPECT_STREQ(cfg_NextLine(line, 31), "SKY=SKY5.PCX\n");
    EXPECT_STREQ(cfg_NextLine(line, 31), "[REG2_TOD1]\n");
    EXPECT_EQ(cfg_NextLine(line, 31), nullptr);
    EXPECT_NE(cfg_FindSection("REG2_TOD1"), nullptr);  // found, with no line after it
    EXPECT_EQ(cfg_FindSection("REG3_TOD1"), nullptr);
}

TEST_F(CfgTest, RawReaderAndRepeatedKeys) {
    folder.write("update.lst", "[ADD]\r\nFILE=Mainmnu.pcx,100,2\r\nfile=low.pcx\r\nFILE=b.pcx\r\n[NEXT]\r\nFILE=c\r\n");
    ASSERT_EQ(cfg_OpenRaw("update.lst"), 1);
    ASSERT_NE(cfg_FindSection("ADD"), nullptr);
    char v[128] = {};
    ASSERT_EQ(cfg_NextValue("file", v, 127, nullptr), 1);
    EXPECT_STREQ(v, "Mainmnu.pcx,100,2");  // not upper-cased
    ASSERT_EQ(cfg_NextValue("FILE", v, 127, nullptr), 1);
    EXPECT_STREQ(v, "b.pcx");  // a key in lower case is not found
    EXPECT_EQ(cfg_NextValue("FILE", v, 127, nullptr), 0);  // the section ends at [NEXT]
    cfg_Close();
    // The raw reader needs no arena.
    MemArenas[MEM_SYSTEM].first = nullptr;
    EXPECT_EQ(cfg_OpenRaw("update.lst"), 1);
    EXPECT_EQ(cfg_Open("update.lst"), 0);
    mem_InitSystem();
}

}  // namespace
