// The launch screen's target: a launch file or the lobby window's title,
// damaged or hostile ones included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/files/cfg.h"
#include "engine/files/file.h"
#include "frontend/netscreens.h"
#include "tests/support/files.h"

namespace {

// Builds the scrambled form of an address for the title tests. The amount taken off falls by one
// at each position, so two equal characters three places apart come out three apart, modulo 256.
// The uint8_t casts make the wrap-around well defined whether or not char is signed.
std::string Scramble(const std::string& plain) {
    std::string s = plain;
    for (size_t i = 0; i < s.size(); i++) s[i] = (char)(uint8_t)((uint8_t)s[i] - (uint8_t)(LAUNCH_SCRAMBLE_BASE - i));
    return s;
}

// Four groups of one to three digits, each at most 255, with nothing before or after. The digit
// count matters as well as the value: "0001.2.3.4" is refused though its first group is only 1. A
// port may not start with a zero, so ":02300" fails where ":2300" passes.
TEST(LaunchAddress, DottedQuadsOnly) {
    struct Case {
        const char* text;
        int valid;
    } cases[] = {
        {"10.0.0.1", 1},      {"255.255.255.255", 1}, {"0.0.0.0", 1},        {"256.1.1.1", 0},
        {"1.2.3", 0},         {"1.2.3.4.5", 0},       {"1..3.4", 0},         {".1.2.3", 0},
        {"1.2.3.", 0},        {"1234.1.1.1", 0},      {"1.2.3.4 ", 0},       {"A.B.C.D", 0},
        {"1.2.3.4;rm", 0},    {"", 0},                {"0001.2.3.4", 0},
        // A port may follow the address: 1 to 65535 written plainly.
        {"127.0.0.1:2300", 1}, {"10.0.0.1:65535", 1},  {"10.0.0.1:1", 1},     {"10.0.0.1:0", 0},
        {"10.0.0.1:65536", 0}, {"10.0.0.1:02300", 0},  {"10.0.0.1:", 0},      {"10.0.0.1:23:00", 0},
        {":2300", 0},          {"10.0.0:2300", 0},     {"10.0.0.1:2300x", 0}, {"10.0.0.1:9999999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(launch_ValidAddress(c.text), c.valid) << c.text;
    // Null is a plain refusal, so callers may pass a missing value straight in.
    EXPECT_EQ(launch_ValidAddress(nullptr), 0);
}

// Each group loses its leading zeros but keeps its last digit: "010" becomes "10", "000" becomes
// "0" and "100" is untouched.
TEST(LaunchAddress, LeadingZerosGoButAZeroGroupStays) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"010.001.000.100", "10.1.0.100"}, {"10.0.0.1", "10.0.0.1"}, {"192.168.0.1", "192.168.0.1"},
        {"000.000.000.000", "0.0.0.0"},    {"100.200.010.007", "100.200.10.7"}, {"", ""},
        {"010.000.000.001:2300", "10.0.0.1:2300"}, {"10.0.0.1:0100", "10.0.0.1:0100"},  // the port as it is
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        launch_StripZeros(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(LaunchAddress, FromTheLobbyTitle) {
    const std::string scrambled = Scramble("192.168.001.020");
    // Makes sure the sample does not start like a plain address; otherwise its row could pass
    // without any unscrambling being tested.
    ASSERT_GT(scrambled[0], '9');
    struct Case {
        std::string title;
        const char* address;  // empty: discarded
    } cases[] = {
        {"Lobby hexmkey=\"010.001.000.100\" ready", "10.1.0.100"},
        {"hexmkey=\"" + scrambled + "\"", "192.168.1.20"},
        {"hexmkey=\"010.001.000.10\"", ""},     // 14 characters
        {"hexmkey=\"010.001.000.1000\"", ""},   // 16
        {"hexmkey=\"010-001-000-100\"", ""},    // no dots
        {"hexmkey=\"010.001.000100.\"", ""},    // a dot out of place
        {"hexmkey=\"999.001.000.100\"", ""},    // not an address
        {"hexmkey=\"010.001.000.100", ""},      // no closing quote
        {"hexmkey=010.001.000.100", ""},        // no quotes
        {"\"010.001.000.100\"", ""},            // no marker
        {"hexmkey=\"0a0.001.000.100\"", ""},
        {"hexmkey=\"" + Scramble("abc.def.ghi.jkl") + "\"", ""},
    };
    for (const Case& c : cases) {
        char out[32];
        // Filled with junk so that a refusal has to write an empty string itself; an untouched
        // buffer would fail the text check below.
        std::memset(out, 'x', sizeof out);
        int ok = launch_AddressFromTitle(c.title.c_str(), out, sizeof out);
        EXPECT_EQ(ok, c.address[0] != 0) << c.title;
        EXPECT_STREQ(out, c.address) << c.title;
    }
    char small[15];
    EXPECT_EQ(launch_AddressFromTitle("hexmkey=\"010.001.000.100\"", small, sizeof small), 0) << "no room";
    EXPECT_EQ(launch_AddressFromTitle(nullptr, small, sizeof small), 0);
}

struct LaunchFile : testing::Test {
    TestFolder folder;
    void SetUp() override {
        test_InitArenas(1 << 20, 65536, 65536);
        file_Init();
    }
    // Closes the reader even if a failed case left it open, so the next test does not inherit it.
    void TearDown() override { cfg_Close(); }
};

// A SERVER value other than zero wins over any address and gives LAUNCH_SERVE with the address
// left empty. Otherwise a valid ADDR gives LAUNCH_JOIN, and anything else LAUNCH_NOTHING. The
// title is looked at only when there is no file.
TEST_F(LaunchFile, GoodAndDamagedFiles) {
    const std::string title = "hexmkey=\"010.000.000.009\"";
    struct Case {
        const char* text;  // null: no file
        const char* title;
        int32_t result;
        // Both are stored as 0 or 1: SERVER=-1 reads as 1 and SERVER=ABC as 0. A file that joins
        // without a CLIENT line leaves client at 0, while a join from the title sets it to 1.
        uint32_t server, client;
        // Filled only for LAUNCH_JOIN, with the zeros already stripped; for other results it must
        // be an empty string.
        const char* address;
    } cases[] = {
        {"[CONNECT]\r\nSERVER=0\r\nCLIENT=1\r\nADDR=10.0.0.1\r\n", nullptr, LAUNCH_JOIN, 0, 1, "10.0.0.1"},
        {"[connect]\r\naddr= 010.020.000.001   \r\n", nullptr, LAUNCH_JOIN, 0, 0, "10.20.0.1"},
        {"[CONNECT]\r\nSERVER=1\r\nADDR=10.0.0.1\r\n", nullptr, LAUNCH_SERVE, 1, 0, ""},
        {"[CONNECT]\r\nSERVER=0\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nADDR=evil.example\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nADDR=10.0.0.1 -X RUN\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nADDR=10.0.0.1.5\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nADDR=0000000000000000000000000000000000000000000010.0.0.1\r\n", nullptr, LAUNCH_NOTHING, 0,
         0, ""},
        {"[OTHER]\r\nADDR=10.0.0.1\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\nADDR=10.0.0.1\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},  // no CR LF: no lines
        {"", title.c_str(), LAUNCH_NOTHING, 0, 0, ""},  // a file, even empty, wins over the title
        {nullptr, title.c_str(), LAUNCH_JOIN, 0, 1, "10.0.0.9"},
        {nullptr, "hexmkey=\"10.0.0.9\"", LAUNCH_NOTHING, 0, 0, ""},
        {nullptr, nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nCLIENT=1\r\nADDR=127.0.0.1:2300\r\n", nullptr, LAUNCH_JOIN, 0, 1, "127.0.0.1:2300"},
        // From outside, nothing but an address to join is followed: no
        // program, no file, no other kind of place, nothing cut to fit.
        {"[CONNECT]\r\nADDR=127.0.0.1:0\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nADDR=../../gyrfin.sav\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nADDR=|/bin/sh -c true\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nADDR=10.0.0.1;/bin/sh\r\n", nullptr, LAUNCH_JOIN, 0, 0, "10.0.0.1"},  // ';' starts a comment
        {"[CONNECT]\r\nADDR=HTTP://10.0.0.1/\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nADDR=10.0.0.1\tX\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nADDR=\"10.0.0.1\"\r\n", nullptr, LAUNCH_NOTHING, 0, 0, ""},
        {"[CONNECT]\r\nPROGRAM=/bin/sh\r\nRUN=1\r\nADDR=10.0.0.2\r\n", nullptr, LAUNCH_JOIN, 0, 0, "10.0.0.2"},
        {"[CONNECT]\r\nSERVER=-1\r\nADDR=10.0.0.2\r\n", nullptr, LAUNCH_SERVE, 1, 0, ""},  // hosts from its own settings
        {"[CONNECT]\r\nSERVER=ABC\r\nADDR=10.0.0.2\r\n", nullptr, LAUNCH_JOIN, 0, 0, "10.0.0.2"},
        {"\x01\x02\xff\xfe\r\n[CONNECT]\r\nADDR=10.0.0.1\r\n", nullptr, LAUNCH_JOIN, 0, 0, "10.0.0.1"},  // junk lines are skipped
        {nullptr, "hexmkey=\"127.000.000.001:2300\"", LAUNCH_NOTHING, 0, 0, ""},  // a title carries no port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(no file)") << " / " << (c.title ? c.title : "-"));
        // Clears away the file of the row before. Without this a row with null text would read the
        // old file and never reach the title.
        std::remove((folder.dir + "/launch.cfg").c_str());
        if (c.text) folder.write("launch.cfg", c.text);
        LaunchTarget t;
        // Junk in every byte shows up a field that launch_ReadTarget leaves unset, also on the
        // paths that return LAUNCH_NOTHING.
        std::memset(&t, 0x5A, sizeof t);
        EXPECT_EQ(launch_ReadTarget(c.title, &t), c.result);
        EXPECT_EQ(t.server, c.server);
        EXPECT_EQ(t.client, c.client);
        EXPECT_STREQ(t.address, c.address);
        EXPECT_EQ(ConfigReader.buffer, nullptr) << "the file is closed";
    }
}

TEST(LaunchStatus, CodesToTexts) {
    // Indexed by code. Codes without a text of their own, here 0, 8 and 9, fall back to 46.
    const uint32_t launch[] = {46, 40, 41, 49, 50, 51, 52, 53, 46, 46};
    for (int32_t code = 0; code < 10; code++) EXPECT_EQ(launch_ErrorText(code), launch[code]) << code;
    // Agrees with the launch table for codes 0 to 7, then gives 8, 9 and 10 texts of their own; 11
    // is past the end and falls back to 46.
    const uint32_t lobby[] = {46, 40, 41, 49, 50, 51, 52, 53, 247, 34, 96, 46};
    for (int32_t code = 0; code < 12; code++) {
        EXPECT_EQ(mplobby_StatusText(code), lobby[code]) << code;
        // Code 8 stays up twice as long as the rest, 320 against 160.
        EXPECT_EQ(mplobby_StatusTime(code), code == 8 ? 320 : 160) << code;
    }
    // The code is signed, so the fallback has to cover values below zero as well as those past the
    // end.
    EXPECT_EQ(launch_ErrorText(-1), 46u);
}

}  // namespace
