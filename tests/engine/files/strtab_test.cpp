// String tables: lookups by number and by section and key, positions, and
// damaged tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/le.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

// Compiles a source with the strtab tool into the folder.
void compile(const TestFolder& f, const std::string& source, const std::string& bin) {
    // The source goes to the same src.txt on each call, so a later compile in one test overwrites
    // the earlier source, while each compiled table stays under its own name in bin.
    f.write("src.txt", source);
    PlatProcessResult r = plat_RunProcess({std::string(GYRFIN_TOOLS_DIR) + "/strtab", "src.txt", bin}, {}, f.dir, 20000);
    // A fatal assertion in a helper leaves only the helper. The calling test runs on, and a failed
    // compile shows up again there as a table that does not load.
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.output;
}

// The log is emptied at the end of SetUp so that a test can count the boxes it caused itself.
// Error boxes are switched on because the damage test reads the reported errors from that log.
struct StrTabTest : testing::Test {
    TestFolder folder;
    void SetUp() override {
        test_InitArenas(1 << 20, 65536, 65536);
        file_Init();
        file_SetErrorBoxes(1);
        plat_ClearMessageBoxLog();
    }
};

// Texts without a number take the next one in order, across sections: K0 to K2 are 0 to 2, J0 is 3
// and J1 is 4. The explicit 7 leaves 5 and 6 as gaps. The doubled backslash reaches the tool as a
// backslash and an n, which becomes a line break in the loaded text.
const char* const kSource =
    "# two sections, then numbered texts\n"
    "[A]\n"
    "K0 @1,2 = zero\n"
    "K1 = one\n"
    "K2 @65535,7 = two\\nlines\n"
    "[B]\n"
    "J0 @10,20 = three\n"
    "J1 = ~2four\n"
    "7 @300,400 = seven\n";

TEST_F(StrTabTest, ByNumberAndBySectionAndKey) {
    compile(folder, kSource, "CAMP01.BIN");
    // The file was written in capitals and is asked for in lower case, so this load also depends
    // on the name being matched without regard to case.
    StringTable* t = StrTab_Load("camp01.bin");
    ASSERT_NE(t, nullptr);
    // The count is the highest number plus one, 7 + 1 = 8, although the source holds six texts.
    EXPECT_EQ(StrTab_Count(t), 8u);
    // Row 5 is one of the gaps: it has an entry, with an empty text and a zero position. Row 4
    // shows that the ~2 prefix is kept in the text, and row 2 takes x to the top of its 16 bits.
    struct Num {
        int32_t n;
        const char* text;
        uint16_t x, y;
    } nums[] = {{0, "zero", 1, 2}, {2, "two\nlines", 65535, 7}, {3, "three", 10, 20},
                {4, "~2four", 0, 0}, {5, "", 0, 0},           {7, "seven", 300, 400}};
    for (const Num& r : nums) {
        const StringTableEntry* e = StrTab_GetEntry(t, r.n);
        ASSERT_NE(e, nullptr) << r.n;
        EXPECT_STREQ(e->text, r.text);
        EXPECT_EQ(e->x, r.x);
        EXPECT_EQ(e->y, r.y);
    }
    EXPECT_EQ(StrTab_GetEntry(t, -1), nullptr);
    EXPECT_EQ(StrTab_GetEntry(t, 8), nullptr);
    // These compare addresses, not texts: both lookups must end at the same entry of the table.
    EXPECT_EQ(StrTab_FindEntry(t, "B", "J0"), StrTab_GetEntry(t, 3));
    EXPECT_EQ(StrTab_FindEntry(t, "B", "J1"), StrTab_GetEntry(t, 4));
    EXPECT_EQ(StrTab_FindEntry(t, "A", "K2"), StrTab_GetEntry(t, 2));
    // StrTab_Find takes the table last, while StrTab_FindEntry takes it first.
    EXPECT_EQ(StrTab_Find("A", "J0", t), nullptr);  // keys belong to their section
    EXPECT_EQ(StrTab_FindEntry(t, "a", "K0"), nullptr);  // case matters
    EXPECT_EQ(StrTab_FindEntry(t, "C", "K0"), nullptr);
    // A second load is a table of its own.
    StringTable* u = StrTab_Load("CAMP01.BIN");
    ASSERT_NE(u, nullptr);
    EXPECT_NE(StrTab_GetEntry(u, 0)->text, StrTab_GetEntry(t, 0)->text);
    // One mem_Free gives up the whole table. Reading from u afterwards shows that its texts do not
    // lie in t's memory.
    mem_Free(t);
    EXPECT_STREQ(StrTab_FindEntry(u, "B", "J1")->text, "~2four");
}

TEST_F(StrTabTest, NoSectionsAndSectionsPastTheEntries) {
    compile(folder, "0 = only\n", "plain.bin");
    StringTable* t = StrTab_Load("plain.bin");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(StrTab_FindEntry(t, "A", "K0"), nullptr);
    EXPECT_STREQ(StrTab_GetEntry(t, 0)->text, "only");
    // A section whose count reaches past the entries: hand-made.
    compile(folder, "[S]\nA = a\nB = b\n", "s.bin");
    std::string bin = folder.read("s.bin");
    // Section S still lists two keys. A stands for entry 0, which is below the new count of 1 and
    // is found. B stands for entry 1, which is not, so its lookup must give null instead of an
    // entry past the end.
    le_Put32((uint8_t*)bin.data() + 12, 1);  // the table says one entry only
    folder.write("short.bin", bin);
    // The key texts now lie in what the header calls the string area: still sound.
    StringTable* s = StrTab_Load("short.bin");
    ASSERT_NE(s, nullptr);
    EXPECT_NE(StrTab_FindEntry(s, "S", "A"), nullptr);
    EXPECT_EQ(StrTab_FindEntry(s, "S", "B"), nullptr);
}

// Each row spoils one word, or the length, of a fresh copy of a good table. The words used are the
// section index's offset at 4 and the entry count at 12; 16-byte entries follow from 16, so 16 +
// 16 * 3 is the text offset of entry 3. The wrapping count is 0x10000000 because times 16 it is
// 2^32, which is 0 in 32 bits and would pass a plain size check.
TEST_F(StrTabTest, DamagedTablesAreRefused) {
    compile(folder, kSource, "good.bin");
    const std::string good = folder.read("good.bin");
    // The section index begins with the section count. The first section's record follows, with
    // its keys offset at index + 4 and its key count at index + 8.
    uint32_t index = le_Get32((const uint8_t*)good.data() + 4);
    struct Row {
        const char* what;
        uint32_t at;      // where a word is put, or ~0 to cut the file
        uint32_t value;   // the word, or the length to cut to
        const char* reason;
    } rows[] = {
        {"cut inside the header", ~0u, 10, "the header is cut short"},
        {"no entries", 12, 0, "it has no entries"},
        {"entry count past the file", 12, 100000, "the entries run past the end"},
        {"entry count that wraps", 12, 0x10000000, "the entries run past the end"},
        {"text offset past the file", 16 + 16 * 3, 5000, "a text lies outside the file"},
        {"section index past the file", 4, 100000, "the section index lies outside the file"},
        {"section index inside the entries", 4, 20, "the section index lies outside the file"},
        {"section count past the file", index, 100000, "the section records run past the end"},
        {"keys offset past the file", index + 4, 100000, "a section's key names lie outside the file"},
        {"key count past the file", index + 8, 0xFFFFFFFF, "a section's key names lie outside the file"},
        {"cut in the key names", ~0u, (uint32_t)good.size() - 2, "a section's key names lie outside the file"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string bad = good;
        if (r.at == ~0u)
            bad.resize(r.value);
        else
            le_Put32((uint8_t*)bad.data() + r.at, r.value);
        folder.write("bad.bin", bad);
        // Cleared for each row, so that the size of 1 below means exactly one box for this one
        // load.
        plat_ClearMessageBoxLog();
        EXPECT_EQ(StrTab_Load("bad.bin"), nullptr);
        ASSERT_EQ(plat_MessageBoxLog().size(), 1u);
        EXPECT_EQ(plat_MessageBoxLog()[0].caption, "StrTab_Load");
        EXPECT_EQ(plat_MessageBoxLog()[0].text, std::string("The string table bad.bin is damaged: ") + r.reason + ".");
        // The check is also run straight on the bytes, without the file layer; a damaged table
        // gives a non-null result.
        EXPECT_EQ(StrTab_Check((const uint8_t*)bad.data(), (uint32_t)bad.size()) != nullptr, true);
    }
    plat_ClearMessageBoxLog();
    EXPECT_EQ(StrTab_Load("missing.bin"), nullptr);
    ASSERT_EQ(plat_MessageBoxLog().size(), 1u);
    // A file that cannot be read is reported by the file layer under its own caption, and
    // StrTab_Load adds no second box.
    EXPECT_EQ(plat_MessageBoxLog()[0].caption, "file_RawLoadFileEx");
}

// This test has no fixture, so it sets up the arenas and the file layer itself before it opens the
// archive.
TEST(StrTabData, TheGamesTablesHoldTheirNamedTexts) {
    std::string dir = std::string(GYRFIN_GAME_DIR);
    TestFolder folder;
    test_InitArenas(1 << 20, 65536, 65536);
    file_Init();
    PffArchive* a = pff_Open((dir + "/gyrfin.pff").c_str());
    ASSERT_NE(a, nullptr);
    file_SetArchive(a);
    StringTable* menu = StrTab_Load("Q47MENU.BIN");
    StringTable* game = StrTab_Load("q47game.bin");
    StringTable* keys = StrTab_Load("KEYMENU.BIN");
    StringTable* camp = StrTab_Load("CAMP01.BIN");
    ASSERT_TRUE(menu && game && keys && camp);
    // A non-null entry is not enough here, since a gap in the numbering also has an entry. The
    // first character must be there too.
    for (int n : {64, 65, 66, 67, 68, 69, 70, 109, 175, 199, 202, 205, 211, 219, 223, 226, 238, 290, 295, 349,
                  353, 376, 381, 407, 408, 433, 474}) {
        const StringTableEntry* e = StrTab_GetEntry(menu, n);
        ASSERT_NE(e, nullptr) << n;
        EXPECT_NE(e->text[0], 0) << "menu text " << n << " is empty";
    }
    for (int i = 1; i <= 5; i++)
        for (const char* corner : {"_UL", "_LR"})
            EXPECT_NE(StrTab_FindEntry(menu, "MEDALS", ("MD_BOX" + std::to_string(i) + corner).c_str()), nullptr);
    EXPECT_NE(StrTab_GetEntry(game, 0xe3), nullptr);
    EXPECT_GT(StrTab_Count(keys), 1u);
    EXPECT_NE(StrTab_FindEntry(camp, "MISS 1 HEADERS", "TITLE"), nullptr);
    EXPECT_NE(StrTab_FindEntry(camp, "MISS 1 BRIEF", "LINE 1"), nullptr);
    EXPECT_NE(StrTab_FindEntry(camp, "MISS 1 GOALS", "PRIMARY 1"), nullptr);
    // The archive is detached before it is closed, so the file layer is not left pointing at a
    // closed one.
    file_SetArchive(nullptr);
    pff_Close(a);
}

}  // namespace
