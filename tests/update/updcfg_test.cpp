// The wizard's files as the plain configuration reader reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/cfg.h"
#include "tests/support/files.h"
#include "update/items.h"
#include "update/updcfg.h"

namespace {

// The items a list's [COPY] section gives, as "name|time|size".
std::vector<std::string> copy_items(const TestFolder& f, const std::string& text) {
    f.write("list.txt", text);
    // The items live in one shared list, so it is set up before the section is added and freed at
    // the end; otherwise one row's items would show up in the next.
    ItemInit();
    UpdListHeader header;
    std::vector<std::string> out;
    // A list that cannot be opened gives a marker entry, because an empty result is what several
    // rows expect.
    if (!updcfg_OpenList("list.txt", &header)) return {"(not opened)"};
    int added = updcfg_AddItems("COPY", "COPY", ITEM_COPY);
    // Closed only after the section has been read; the items stay usable without the open file.
    cfg_Close();
    for (const UpdateItem* i = ItemFirst(); i; i = i->next)
        out.push_back(std::string(i->name) + "|" + std::to_string(i->time) + "|" + std::to_string(i->size));
    EXPECT_EQ(added, (int)out.size());
    ItemFreeAll();
    return out;
}

TEST(UpdateFiles, RepeatedKeysAndValuesAreReadAsWritten) {
    TestFolder f;
    struct Row {
        const char* what;
        std::string text;
        std::vector<std::string> items;
    } rows[] = {
        {"repeated keys in order, and only in their section",
         "[COPY]\r\nCOPY=a.dat,100,5\r\nCOPY=b.dat,200,6\r\n[REMOVE]\r\nCOPY=c.dat,1,1\r\n",
         {"a.dat|100|5", "b.dat|200|6"}},
        {"a key in lower case is not the key", "[COPY]\r\ncopy=a.dat,1,1\r\nCOPY=b.dat,2,2\r\n", {"b.dat|2|2"}},
        {"a last line without CR LF is never read", "[COPY]\r\nCOPY=a.dat,1,1\r\nCOPY=b.dat,2,2", {"a.dat|1|1"}},
        {"an LF-only file has no lines", "[COPY]\nCOPY=a.dat,1,1\n", {}},
        {"missing fields read as 0", "[COPY]\r\nCOPY=x.dat,,5\r\nCOPY=y.dat\r\nCOPY=z.dat,7\r\n",
         {"x.dat|0|5", "y.dat|0|0", "z.dat|7|0"}},
        {"leading spaces go, a comment ends the value", "[COPY]\r\nCOPY =   a.dat,9,3 ;the a file\r\n", {"a.dat|9|3"}},
        {"a section name in lower case is no section", "[copy]\r\nCOPY=a.dat,1,1\r\n", {}},
        {"numbers past 32 bits are held at the top", "[COPY]\r\nCOPY=a.dat,99999999999,1\r\n", {"a.dat|4294967295|1"}},
    };
    // Whole vectors are compared, so order and number count too: a dropped or repeated entry fails
    // its row.
    for (const Row& r : rows) EXPECT_EQ(copy_items(f, r.text), r.items) << r.what;
}

TEST(UpdateFiles, ValuesAreCutWithATerminator) {
    TestFolder f;
    std::string long_value(200, 'v');
    f.write("list.txt", "[HEADER]\r\nEXE=run.sh ;c\r\nDST=" + long_value + "\r\nPRODUCT=  Spaced\r\n");
    UpdListHeader h;
    // With every byte set to 'x', a value stored without its terminator would run on into the
    // filler and fail the comparisons below.
    std::memset(&h, 'x', sizeof h);
    ASSERT_EQ(updcfg_OpenList("list.txt", &h), 1);
    cfg_Close();
    EXPECT_STREQ(h.exe, "run.sh ") << "the space before \";\" stays";
    // "DST=" takes 4 of the 128 bytes, which leaves 124 of the 200 letters.
    EXPECT_EQ(std::strlen(h.dst), 124u) << "a line is read up to 128 bytes, and the value ends there";
    EXPECT_STREQ(h.product, "Spaced");
    char name[UPD_TEXT_MAX + 1];
    uint32_t t = 1, s = 1;
    // The 140 letters are cut to 128, yet 5 and 6 must still be found after the comma: the cut
    // falls on the name alone, not on the whole text.
    std::string long_item = std::string(140, 'n') + ",5,6";
    updcfg_SplitItem(long_item.c_str(), name, &t, &s);
    EXPECT_EQ(std::strlen(name), 128u);
    EXPECT_EQ(t, 5u);
    EXPECT_EQ(s, 6u);
}

TEST(UpdateFiles, TheConfigurationFile) {
    TestFolder f;
    f.write("UPDATE.WIZ", "[HEADER]\r\nCMD=gyrfin.upd\r\nURL=127.0.0.1:2121\r\nDIR=/gyrfin/\r\nDRIVE=DE\r\n");
    ASSERT_EQ(updcfg_LoadConfig("UPDATE.WIZ", false), 1);
    EXPECT_STREQ(UpdConf.cmd, "gyrfin.upd");
    EXPECT_STREQ(UpdConf.url, "127.0.0.1:2121");
    EXPECT_STREQ(UpdConf.dir, "/gyrfin/");
    EXPECT_STREQ(UpdConf.drive, "D") << "one letter";
    EXPECT_EQ(UpdConf.period, 7) << "absent means a week";
    // No DRIVE this time, so the empty drive below shows that a load clears the "D" of the load
    // before.
    f.write("UPDATE.WIZ", "[HEADER]\r\nDIR=/gyrfin/\r\nPRD=3\r\n");
    ASSERT_EQ(updcfg_LoadConfig("update.wiz", true), 1) << "names match in any case";
    // The true flag puts "qa" behind the folder from the file.
    EXPECT_STREQ(UpdConf.dir, "/gyrfin/qa");
    EXPECT_EQ(UpdConf.period, 3);
    EXPECT_STREQ(UpdConf.drive, "");
    f.write("UPDATE.WIZ", "[HEADER]\r\nPRD=0\r\n");
    ASSERT_EQ(updcfg_LoadConfig("UPDATE.WIZ", false), 1);
    EXPECT_EQ(UpdConf.period, 7) << "0 means a week";
    EXPECT_EQ(updcfg_LoadConfig("NONE.WIZ", false), 0);
}

TEST(UpdateFiles, TheScheduleRoundTripsByteExact) {
    TestFolder f;
    uint32_t dat = 5;
    EXPECT_EQ(updcfg_ReadSchedule("update.inf", &dat), 0) << "no file: a first run";
    struct Row {
        uint32_t dat;
        const char* bytes;
    } rows[] = {{1790000000u, "[UPDATE]\r\nDAT=1790000000\r\n"}, {0, "[UPDATE]\r\nDAT=0\r\n"},
                {4294967295u, "[UPDATE]\r\nDAT=4294967295\r\n"}};
    for (const Row& r : rows) {
        ASSERT_TRUE(updcfg_WriteSchedule("update.inf", r.dat));
        // The closing CR LF is part of the format: in the lists above, a last line without it is
        // never read.
        EXPECT_EQ(f.read("update.inf"), r.bytes);
        // 77 is in none of the rows, so a reader that returns 1 without storing a time is caught.
        dat = 77;
        EXPECT_EQ(updcfg_ReadSchedule("update.inf", &dat), 1);
        EXPECT_EQ(dat, r.dat);
    }
    f.write("update.inf", "[UPDATE]\r\nOTHER=1\r\n");
    EXPECT_EQ(updcfg_ReadSchedule("update.inf", &dat), 0) << "no DAT: a first run";
}

TEST(UpdateFiles, TheLanguageLine) {
    TestFolder f;
    // One buffer serves all rows: when the empty file is read it still holds "deutsch", so the
    // expected "" shows that a file without a line clears it.
    char line[UPD_TEXT_MAX + 1];
    struct Row {
        std::string text;
        bool found;
        const char* line;
    } rows[] = {
        {"english/\r\nrest", true, "english/"},
        {"deutsch\n", true, "deutsch"},
        {"", false, ""},
        {"\r\nenglish/", false, ""},
        {std::string(300, 'l'), true, nullptr},
    };
    for (const Row& r : rows) {
        f.write("language.dat", r.text);
        EXPECT_EQ(updcfg_LanguageLine("language.dat", line), r.found) << r.text;
        // A null line stands for the overlong row, where only the cut from 300 to 128 letters is
        // checked.
        if (r.line) {
            EXPECT_STREQ(line, r.line);
        } else {
            EXPECT_EQ(std::strlen(line), 128u);
        }
    }
    EXPECT_FALSE(updcfg_LanguageLine("missing.dat", line));
}

}  // namespace
