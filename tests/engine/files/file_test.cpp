// The file layer and the resource archive: the disk-first rule, reads by
// handle, by block and whole, and damaged archives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/le.h"
#include "engine/files/pff.h"
#include "engine/files/pff_write.h"
#include "engine/memory/mem.h"
#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

// Checks whether a named file is taken from the disk or from the resource archive, and what the
// different ways of reading it return. The fixture sets up the memory arenas and the file layer,
// then tests write loose files or build archives and open them with pff_Open. The Ex calls find
// archive members only after file_SetArchive has handed the archive over. Failures show in return
// values, in the state of FileLayer and in the log of message boxes, which is cleared before the
// boxes of a new case are counted.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct FileLayerTest : testing::Test {
    TestFolder folder;
    // Owned by the fixture and closed in TearDown. A test that closes it early must set it back to
    // null, or it would be closed twice.
    PffArchive* archive = nullptr;
    void SetUp() override {
        // The first size limits the blocks that hold loaded files; an opened archive takes its
        // memory from the system arena.
        test_InitArenas(1 << 20, 65536, 65536);
        file_Init();
        // Switched on again for each test, because SaveCreateAndBoxes turns the boxes off.
        file_SetErrorBoxes(1);
        plat_ClearMessageBoxLog();
    }
    void TearDown() override {
        if (archive) pff_Close(archive);
    }
    // Replaces the pointer without closing an earlier archive. A failed ASSERT leaves only this
    // helper, so the calling test would run on.
    void make_archive(std::vector<PffMember> members, const char* name = "gyrfin.pff") {
        std::string why;
        ASSERT_TRUE(pff_WriteArchive(name, members, &why)) << why;
        archive = pff_Open(name);
        ASSERT_NE(archive, nullptr);
    }
    size_t boxes() const { return plat_MessageBoxLog().size(); }
};

// Without an archive only the disk is searched. With one, only the archive is searched, unless
// disk_first is set; then the disk comes first and the archive second.
TEST_F(FileLayerTest, DiskFirstRule) {
    struct Row {
        bool archive_set, disk_first, on_disk, in_archive;
        const char* expect;  // the bytes loaded, or null for none
        const char* block;   // the block's name
    } rows[] = {
        {false, false, true, false, "disk", "LOADED FILE"},
        {false, false, false, false, nullptr, nullptr},
        {true, false, true, false, nullptr, nullptr},  // loose files are not read without /D
        {true, false, false, true, "pff", "PFF LOADED FILE"},
        {true, false, true, true, "pff", "PFF LOADED FILE"},
        {true, true, true, true, "disk", "LOADED FILE"},  // a loose file hides the member
        {true, true, false, true, "pff", "PFF LOADED FILE"},
        {true, true, true, false, "disk", "LOADED FILE"},
        {true, true, false, false, nullptr, nullptr},
    };
    make_archive({{"MAINMNU.PCX", bytes("pff")}, {"OTHER.BIN", bytes("x")}});
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "archive " << r.archive_set << " /D " << r.disk_first << " disk "
                                        << r.on_disk << " archive " << r.in_archive);
        // The archive's content is the same for all rows, so a file that is not in it is played by
        // a name it does not hold.
        const char* name = r.in_archive ? "mainmnu.pcx" : "LOOSE.PCX";
        if (r.on_disk) folder.write(name, "disk");
        // Null detaches the archive from the file layer but leaves it open for the next rows.
        file_SetArchive(r.archive_set ? archive : nullptr);
        file_SetDiskFirst(r.disk_first);
        plat_ClearMessageBoxLog();
        uint8_t* b = file_RawLoadFileEx(name);
        int32_t size = file_FileSizeEx(name);
        int exists = file_ExistsEx(name);
        if (r.expect) {
            ASSERT_NE(b, nullptr);
            // The stored bytes bring no terminator of their own, so the length has to come from
            // last_size.
            EXPECT_EQ(std::string((char*)b, FileLayer.last_size), r.expect);
            EXPECT_STREQ(mem_BlockName(b), r.block);
            EXPECT_EQ(size, (int32_t)std::strlen(r.expect));
            EXPECT_EQ(exists, 1);
            EXPECT_EQ(boxes(), 0u);
            mem_Free(b);
        } else {
            EXPECT_EQ(b, nullptr);
            EXPECT_EQ(size, -1);
            EXPECT_EQ(exists, 0);
            // The load and the size query log one box each, while the existence check logs none.
            // ASSERT stops the test before the log is indexed past its end.
            ASSERT_EQ(boxes(), 2u);  // one a call, from the last place tried
            EXPECT_EQ(plat_MessageBoxLog()[0].caption, "file_RawLoadFileEx");
            EXPECT_EQ(plat_MessageBoxLog()[0].text, std::string("Cannot open file ") + name);
            EXPECT_EQ(plat_MessageBoxLog()[1].caption, "file_FileSizeEx");
        }
        // The plain calls see the disk alone, whatever the rule.
        EXPECT_EQ(file_Exists(name), r.on_disk ? 1 : 0);
        // The next row may expect the same name to be missing from the disk.
        std::remove((folder.dir + "/" + name).c_str());
    }
}

TEST_F(FileLayerTest, ArchiveMemberByHandleSeekAndBlock) {
    std::string data(2000, 0);
    // As 13 is odd, the byte values repeat only after 256 steps, so a read from a wrong offset
    // shows unless it is off by a multiple of 256.
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 13);
    // The order matters: PICTURE.PCX directly follows first.bin, which the block read past the end
    // of first.bin relies on.
    make_archive({{"first.bin", bytes("0123456789AB")}, {"PICTURE.PCX", bytes(data)}, {"tail.bin", bytes("TAIL")}});
    file_SetArchive(archive);
    ASSERT_EQ(file_RawOpenEx("picture.pcx"), 1);  // an archive entry gives 1, not a handle
    EXPECT_EQ(FileLayer.in_archive, 1u);
    char head[4];
    EXPECT_EQ(file_ReadEx(head, 4), 4);
    EXPECT_EQ(std::string(head, 4), data.substr(0, 4));
    // Plain disk work in between does not move the member.
    folder.write("loose.txt", "loose");
    EXPECT_EQ(file_FileSize("loose.txt"), 5);
    char palette[768];
    // Origin 2 counts from the end of the member, not of the archive file, and the result is
    // relative to the member's start: 2000 - 768 = 1232.
    EXPECT_EQ(file_SeekEx(-768, 2), 2000 - 768);
    EXPECT_EQ(file_ReadEx(palette, 768), 768);
    EXPECT_EQ(std::string(palette, 768), data.substr(2000 - 768));
    EXPECT_EQ(file_CloseEx(), 0);
    // The archive is still open afterwards.
    char block[4];
    // Offset 10 of a 12-byte member leaves only A and B; the other two bytes come from the next
    // member. The buffer must hold the full size asked for.
    EXPECT_EQ(file_RawLoadBlockEx("FIRST.BIN", block, 10, 4), 4);  // the size asked for, even past the member
    EXPECT_EQ(std::string(block, 2), "AB");
    EXPECT_EQ((uint8_t)block[2], (uint8_t)data[0]);  // what follows the member in the file
    // With a null destination the call only reports the size.
    EXPECT_EQ(file_RawLoaderEx("tail.bin", nullptr), 4);
    // After a failed open the reads go nowhere.
    EXPECT_EQ(file_RawOpenEx("none.bin"), 0);
    // The failed open also drops the member opened before, so a later read cannot go on in it by
    // mistake.
    EXPECT_EQ(archive->current, nullptr);
    EXPECT_EQ(file_ReadEx(block, 4), -1);
    EXPECT_EQ(file_SeekEx(0, 0), -1);
}

TEST_F(FileLayerTest, DiskReadsByHandleBlockAndWhole) {
    folder.write("Q47Menu.Bin", "abcdefghij");
    ASSERT_GE(file_RawOpenEx("Q47MENU.BIN"), 0);  // case does not matter on disk
    EXPECT_EQ(FileLayer.in_archive, 0u);
    char buf[16] = {};
    EXPECT_EQ(file_SeekEx(3, 0), 3);
    // From offset 3 of 10 bytes only 7 are left, and a short read returns that count.
    EXPECT_EQ(file_ReadEx(buf, 16), 7);
    EXPECT_EQ(std::string(buf, 7), "defghij");
    EXPECT_EQ(file_CloseEx(), 0);
    char part[8] = {};
    EXPECT_EQ(file_RawLoadBlockEx("q47menu.bin", part, 8, 8), 2);  // from disk, the bytes read
    EXPECT_EQ(std::string(part, 2), "ij");
    char whole[10];
    EXPECT_EQ(file_RawLoader("q47menu.bin", whole), 10);
    folder.write("empty.bin", "");
    uint8_t* e = file_RawLoadFileEx("empty.bin");
    // An empty file still gives a block, so null keeps its meaning of a failed load.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(FileLayer.last_size, 0u);
    mem_Free(e);
    // A folder is no file.
    EXPECT_EQ(file_Exists(folder.dir.c_str()), 0);
    EXPECT_EQ(file_RawLoadFile(folder.dir.c_str()), nullptr);
}

TEST_F(FileLayerTest, NoMemoryIsNoMissingFile) {
    // The arena is smaller than the 8192-byte file: the file is found, but its block cannot be
    // allocated. That must raise neither a box nor the failed flag.
    test_InitArenas(4096, 65536, 65536);
    folder.write("big.bin", std::string(8192, 'x'));
    EXPECT_EQ(file_RawLoadFileEx("big.bin"), nullptr);
    EXPECT_EQ(boxes(), 0u);
    EXPECT_EQ(FileLayer.failed, 0u);
}

TEST_F(FileLayerTest, SaveCreateAndBoxes) {
    EXPECT_EQ(file_Save("no such folder/x.sav", "abc", 3), -1);
    ASSERT_EQ(boxes(), 1u);
    // The caption shows that file_Save reports through file_Create.
    EXPECT_EQ(plat_MessageBoxLog()[0].caption, "file_Create");
    EXPECT_EQ(file_Create("no such folder/x.sav"), -1);
    EXPECT_EQ(FileLayer.failed, 1u);
    EXPECT_EQ(boxes(), 2u);
    EXPECT_EQ(file_Save("out.sav", "abc", 3), 0);
    EXPECT_EQ(folder.read("out.sav"), "abc");
    // A long name is cut to fit the box.
    std::string long_name(200, 'n');
    file_RawLoadFileEx(long_name.c_str());
    ASSERT_EQ(boxes(), 3u);
    // The box text holds 127 characters and "Cannot open file " takes 17, which leaves 110 for the
    // name.
    EXPECT_EQ(plat_MessageBoxLog()[2].text, "Cannot open file " + long_name.substr(0, 127 - 17));
    file_SetErrorBoxes(0);
    // A failed open on disk gives -1, whereas a failed open in an archive gives 0.
    EXPECT_EQ(file_RawOpenEx("missing.bin"), -1);
    EXPECT_EQ(boxes(), 3u);
}

TEST_F(FileLayerTest, ArchiveLookup) {
    // A name of all 16 bytes has no terminator in the directory.
    std::vector<uint8_t> image;
    std::string why;
    ASSERT_TRUE(pff_BuildImage(std::vector<PffMember>{{"mainmnu.pcx", bytes("1")}, {"dup.bin", bytes("first")},
                                                       {"x", bytes("")}},
                               &image, &why));
    uint32_t dir = le_Get32(image.data() + 16);
    // Directory entries are 32 bytes long with the name in the last 16. This overwrites the name
    // of the third entry, "x", and fills the field completely.
    std::memcpy(image.data() + dir + 2 * 32 + 16, "ABCDEFGHIJKLMNOP", 16);
    // A second entry of the same name: the first one wins.
    image.resize(image.size() + 32);
    // The directory ends the image, so the added 32 bytes become its fourth entry, a copy of the
    // entry for dup.bin.
    std::memcpy(image.data() + image.size() - 32, image.data() + dir + 32, 32);
    // The copy gets size 3 while the first entry keeps 5, so the size reported below tells which
    // one was found.
    le_Put32(image.data() + image.size() - 32 + 8, 3);
    // The entry count in the header has to grow too, or the added entry would not belong to the
    // directory.
    le_Put32(image.data() + 8, 4);
    folder.write("g.pff", std::string(image.begin(), image.end()));
    archive = pff_Open("g.pff");
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(pff_Exists("MAINMNU.PCX", archive), 1);
    EXPECT_EQ(pff_Exists("DATA\\MAINMNU.PCX", archive), 0);
    EXPECT_EQ(archive->failed, 1u);
    EXPECT_EQ(pff_FileSize("DUP.BIN", archive), 5);
    EXPECT_EQ(pff_Exists("abcdefghijklmnop", archive), 1);
    // Names of 15 and 17 characters must both miss: neither a prefix nor a name cut to the field's
    // length counts as a match.
    EXPECT_EQ(pff_Exists("ABCDEFGHIJKLMNO", archive), 0);
    EXPECT_EQ(pff_Exists("ABCDEFGHIJKLMNOPQ", archive), 0);
    pff_Close(archive);
    archive = nullptr;
    make_archive({}, "empty.pff");
    EXPECT_EQ(pff_RawOpen("anything", archive), 0);
    EXPECT_EQ(pff_RawLoadFile("anything", archive), nullptr);
}

TEST_F(FileLayerTest, DamagedArchivesAreRefused) {
    std::vector<uint8_t> good;
    std::string why;
    ASSERT_TRUE(pff_BuildImage(std::vector<PffMember>{{"a.bin", bytes("alpha")}, {"b.bin", bytes("beta")}}, &good,
                               &why));
    uint32_t dir = le_Get32(good.data() + 16);
    struct Row {
        const char* what;
        // Damages a copy of the good image; dir is the offset of its directory. For the huge
        // count, 0x10000000 * 32 is 2^33, which becomes 0 in 32 bits, so the size check must not
        // wrap.
        void (*spoil)(std::vector<uint8_t>&, uint32_t dir);
        const char* reason;
    } rows[] = {
        {"truncated header", [](std::vector<uint8_t>& v, uint32_t) { v.resize(12); }, "the header is cut short"},
        {"directory past the end", [](std::vector<uint8_t>& v, uint32_t d) { le_Put32(v.data() + 16, d + 40); },
         "the directory runs past the end of the file"},
        {"huge entry count", [](std::vector<uint8_t>& v, uint32_t) { le_Put32(v.data() + 8, 0x10000000); },
         "the directory runs past the end of the file"},
        {"directory cut short", [](std::vector<uint8_t>& v, uint32_t) { v.resize(v.size() - 1); },
         "the directory runs past the end of the file"},
        {"member past the end", [](std::vector<uint8_t>& v, uint32_t d) { le_Put32(v.data() + d + 32 + 8, 1000); },
         "a member runs past the end of the file"},
        {"member offset wraps", [](std::vector<uint8_t>& v, uint32_t d) { le_Put32(v.data() + d + 4, 0xFFFFFFF0u); },
         "a member runs past the end of the file"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh copy for each row keeps one row's damage out of the next, so the reason given
        // belongs to this row alone.
        std::vector<uint8_t> v = good;
        r.spoil(v, dir);
        folder.write("bad.pff", std::string(v.begin(), v.end()));
        plat_ClearMessageBoxLog();
        EXPECT_EQ(pff_Open("bad.pff"), nullptr);
        ASSERT_EQ(boxes(), 1u);
        EXPECT_EQ(plat_MessageBoxLog()[0].caption, "pff_Open");
        EXPECT_EQ(plat_MessageBoxLog()[0].text, std::string("The resource file bad.pff is damaged: ") + r.reason + ".");
        std::vector<PffMember> members;
        // The parser for images in memory must refuse the same bytes as pff_Open.
        EXPECT_FALSE(pff_ParseImage(v, &members, &why));
        // Nothing of the refused archive stays in the system arena.
        void* probe = mem_SysAlloc(4);
        // The probe lands 32 bytes past the base only if no earlier block is left in the arena.
        EXPECT_EQ(probe, MemArenas[MEM_SYSTEM].base + 32);
        // Freed so that the next row's probe finds the arena empty again.
        mem_SysFree(probe);
    }
    plat_ClearMessageBoxLog();
    EXPECT_EQ(pff_Open("missing.pff"), nullptr);
    EXPECT_EQ(boxes(), 0u);  // a missing archive is no damage: the game works from the disk
}

}  // namespace
