// The resource tool and the string-table compiler, run as programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/le.h"
#include "engine/files/pff.h"
#include "engine/files/pff_write.h"
#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

// Puts the program's full path in front of the arguments and runs it in the test's folder, so the
// file names in args are relative to that folder.
PlatProcessResult tool(const TestFolder& f, const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(GYRFIN_TOOLS_DIR) + "/" + name);
    return plat_RunProcess(args, {}, f.dir, 20000);
}

TEST(PackTool, BuildListExtractRoundTrip) {
    TestFolder f;
    // More than 65535 bytes, so a size kept in 16 bits would come out wrong, and a pattern that
    // runs through all byte values, including 0 and line ends.
    std::string binary(70000, 0);
    for (size_t i = 0; i < binary.size(); i++) binary[i] = (char)(i * 31 + 7);
    f.write("Mainmnu.pcx", binary);
    f.write("empty.bin", "");
    f.write("gyrfin.cfg", "[A]\r\nX=1\r\n");
    // The folder part of "./gyrfin.cfg" is not kept; the listing below shows the bare name.
    PlatProcessResult b = tool(f, "pack", {"build", "out.pff", "Mainmnu.pcx", "empty.bin", "./gyrfin.cfg"});
    ASSERT_TRUE(b.exited && b.exit_code == 0) << b.output;
    PlatProcessResult l = tool(f, "pack", {"list", "out.pff"});
    ASSERT_EQ(l.exit_code, 0) << l.output;
    // The whole text is compared, so the column widths are part of the test. The last size is 10
    // because the carriage returns and line feeds count.
    EXPECT_EQ(l.output,
              "Mainmnu.pcx          70000\n"
              "empty.bin                0\n"
              "gyrfin.cfg              10\n");
    // The member was stored as "Mainmnu.pcx": names are found whatever the case of their letters.
    PlatProcessResult x = tool(f, "pack", {"extract", "out.pff", "MAINMNU.PCX", "back.pcx"});
    ASSERT_EQ(x.exit_code, 0) << x.output;
    EXPECT_EQ(f.read("back.pcx"), binary);
    // The game's reader sees the same members.
    std::vector<PffMember> members;
    std::string why;
    ASSERT_TRUE(pff_ReadArchive((f.dir + "/out.pff").c_str(), &members, &why)) << why;
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(std::string(members[2].data.begin(), members[2].data.end()), "[A]\r\nX=1\r\n");
}

TEST(PackTool, ErrorsAreRefusedWithAMessage) {
    TestFolder f;
    f.write("a.bin", "a");
    f.write("A.BIN", "b");
    f.write("averyveryverylongname.bin", "c");
    f.write("junk.pff", "not an archive at all");
    // Exit code 1 stands for input the tool refuses, 2 for a command line it does not understand.
    // The first row is a duplicate because a.bin and A.BIN differ only in case.
    struct Row {
        std::vector<std::string> args;
        int code;
        const char* says;
    } rows[] = {
        {{"build", "o.pff", "a.bin", "A.BIN"}, 1, "is given twice"},
        {{"build", "o.pff", "averyveryverylongname.bin"}, 1, "1 to 15 characters"},
        {{"build", "o.pff", "missing.bin"}, 1, "cannot read missing.bin"},
        {{"list", "junk.pff"}, 1, "runs past the end"},
        {{"list", "none.pff"}, 1, "cannot open"},
        {{"extract", "junk.pff", "a", "b"}, 1, "junk.pff"},
        {{"frobnicate", "x"}, 2, "usage"},
    };
    for (const Row& r : rows) {
        PlatProcessResult p = tool(f, "pack", r.args);
        EXPECT_EQ(p.exit_code, r.code) << r.args[0] << " " << p.output;
        EXPECT_NE(p.output.find(r.says), std::string::npos) << p.output;
    }
    EXPECT_FALSE(plat_FileExists((f.dir + "/o.pff").c_str()));  // nothing half-written
    ASSERT_EQ(tool(f, "pack", {"build", "ok.pff", "a.bin"}).exit_code, 0);
    // Asks a valid archive for a name it lacks, so the error is about the member and not about the
    // file.
    PlatProcessResult missing = tool(f, "pack", {"extract", "ok.pff", "b.bin", "x"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.output.find("has no member b.bin"), std::string::npos);
}

TEST(StrtabTool, SourceErrorsNameTheLine) {
    TestFolder f;
    // Line numbers start at 1 and point at the entry that breaks a rule: in "5 = a" followed by "3
    // = b" the second line is at fault, since numbers must rise.
    struct Row {
        const char* source;
        const char* says;
    } rows[] = {
        {"", "no entries"},
        {"KEY = x\n", "line 1: key \"KEY\" outside a section"},
        {"5 = a\n3 = b\n", "line 2: text 3 comes after text 5"},
        {"1 = a\n[S]\nK = b\n", "line 2: sections must come before numbered texts"},
        {"[S]\nK = a\nK = b\n", "line 3: key \"K\" is given twice"},
        {"[S]\n[S]\n", "line 2: section \"S\" is given twice"},
        {"1 @12 = a\n", "line 1: bad position"},
        {"1 @1,70000 = a\n", "line 1: bad position"},
        {"1 = a\\q\n", "line 1: unknown escape"},
        {"just words\n", "line 1: an entry is LABEL"},
    };
    for (const Row& r : rows) {
        f.write("s.txt", r.source);
        PlatProcessResult p = tool(f, "strtab", {"s.txt", "s.bin"});
        EXPECT_EQ(p.exit_code, 1) << r.source;
        EXPECT_NE(p.output.find(r.says), std::string::npos) << r.source << " -> " << p.output;
    }
}

// Text n of compiled table bytes, or "?" when the table has no such entry.
std::string table_text(const std::string& bin, uint32_t n) {
    // The table is a 16-byte header with the entry count at 12, then entries of 16 bytes, then the
    // texts. An entry's first word is the offset of its text from the end of the entries: with 13
    // entries, entry 2 is at 48 and the texts start at 224.
    const uint8_t* b = (const uint8_t*)bin.data();
    if (bin.size() < 16) return "?";
    uint32_t count = le_Get32(b + 12);
    if (n >= count || bin.size() < 16 + 16 * (size_t)count) return "?";
    size_t at = 16 + 16 * (size_t)count + le_Get32(b + 16 + 16 * n);
    // A std::string has a zero behind its last byte, so the copy ends inside the buffer even for a
    // last text without a terminator.
    return at < bin.size() ? std::string(bin.c_str() + at) : "?";
}

TEST(StrtabTool, LaterSourcesAddNumberedTexts) {
    TestFolder f;
    f.write("main.txt", "[S]\nK = keyed\n2 = two\n9 = nine\n");
    f.write("more.txt", "4 = four\n12 = twelve\n");
    ASSERT_EQ(tool(f, "strtab", {"main.txt", "more.txt", "t.bin"}).exit_code, 0);
    std::string bin = f.read("t.bin");
    // The table reaches the highest number used, 12, and counts from 0, which makes 13 entries.
    EXPECT_EQ(le_Get32((const uint8_t*)bin.data() + 12), 13u);
    // The keyed text took number 0, and the numbers nobody gave hold empty texts. That is also why
    // "0 = over the key" below counts as a duplicate.
    const char* want[] = {"keyed", "", "two", "", "four", "", "", "", "", "nine", "", "", "twelve"};
    for (uint32_t n = 0; n < 13; n++) EXPECT_EQ(table_text(bin, n), want[n]) << n;

    struct Row {
        const char* more;
        const char* says;
    } rows[] = {
        {"9 = again\n", "text 9 is given twice"},
        {"0 = over the key\n", "text 0 is given twice"},
        {"[T]\nK = x\n", "only the first source may hold sections"},
    };
    for (const Row& r : rows) {
        f.write("bad.txt", r.more);
        PlatProcessResult p = tool(f, "strtab", {"main.txt", "bad.txt", "u.bin"});
        EXPECT_EQ(p.exit_code, 1) << r.more;
        EXPECT_NE(p.output.find(r.says), std::string::npos) << r.more << " -> " << p.output;
        // With two sources a line number alone would be ambiguous, so the message must name the
        // file as well.
        EXPECT_NE(p.output.find("bad.txt"), std::string::npos) << p.output;
    }
}

}  // namespace
