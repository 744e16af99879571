// The resource tool's three command lines, run as the wizard runs them:
// our pack tool copied into the wizard's folder and checked against the
// signed manifest before it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/cfg.h"
#include "engine/files/pff_write.h"
#include "platform/plat_hash.h"
#include "tests/support/files.h"
#include "tests/update/update_harness.h"
#include "update/items.h"
#include "update/restool.h"
#include "update/updcfg.h"
#include "update/update_local.h"
#include "update/verify.h"

namespace fs = std::filesystem;

namespace {

// The source list holds digests as hex text, so the 32 raw bytes are turned into 64 digits.
std::string sha_hex(const std::string& bytes) {
    uint8_t d[32];
    plat_Sha256(bytes.data(), bytes.size(), d);
    return verify_Hex(d, 32);
}

PffMember member(const std::string& name, const std::string& bytes) {
    return PffMember{name, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// A failed read is recorded without ending the test, and a name that is not found gives "(none)",
// so the caller's comparison fails with a readable text.
std::string member_bytes(const char* archive, const char* name) {
    std::vector<PffMember> members;
    std::string why;
    EXPECT_TRUE(pff_ReadArchive(archive, &members, &why)) << why;
    for (const PffMember& m : members)
        if (m.name == name) return std::string(m.data.begin(), m.data.end());
    return "(none)";
}

// A wizard folder holding the resource tool (signed as a server would
// sign it) and a resource file.
struct ToolFolder {
    // Destroyed in reverse order: the harness drops the wizard's state and shuts the platform down
    // before the folder object goes.
    TestFolder f;
    UpdHarness h;
    ToolFolder() {
        fs::copy_file(std::string(GYRFIN_TOOLS_DIR) + "/pack", f.dir + "/pack");
        upd_SetMode("pack", 0644);  // as fetched: not yet executable
        std::string why;
        std::vector<PffMember> members = {member("a.pcx", "alpha"), member("b.pcx", "beta"), member("c.pcx", "gamma")};
        EXPECT_TRUE(pff_WriteArchive("gyrfin.pff", members, &why)) << why;
    }
    // Kept out of the constructor so that a test can try the tool with no manifest loaded. The
    // tool is copied to a folder of its own to keep the resource file and the lists out of what is
    // signed. Call it once per object: copy_file throws when signed/pack already exists.
    void sign() {
        fs::create_directories(f.dir + "/signed");
        fs::copy_file(f.dir + "/pack", f.dir + "/signed/pack");
        upd_SignWithTestKey(f.dir + "/signed");
        upd_LoadManifestOf(f.dir + "/signed");
    }
};

TEST(UpdateResourceTool, WorkListsTheMembersToFetchEncodePutsThemInCompactKeepsThem) {
    ToolFolder t;
    t.sign();
    // The source list: a.pcx as it is, b.pcx changed, d.pcx new.
    t.f.write("source.lst", "[RESOURCE]\r\nFILE=a.pcx,100,5," + sha_hex("alpha") + "\r\nFILE=b.pcx,200,5," +
                                sha_hex("BETA!") + "\r\nFILE=d.pcx,300,5," + sha_hex("delta") + "\r\n");
    // One vector serves all the commands here, so each call has to replace what the one before
    // left in it; the exact comparison for /COMPACT would show leftovers.
    std::vector<std::string> argv;
    ASSERT_TRUE(Res_WorkCommand("pack", "gyrfin.pff", "source.lst", &argv));
    EXPECT_EQ(argv, (std::vector<std::string>{"./pack", "gyrfin.pff", "source.lst", "/WORK"}));
    EXPECT_EQ(Res_CommandText(argv), "pack gyrfin.pff source.lst /WORK");
    ASSERT_EQ(Res_Run(argv, UPD_WORK_OUTPUT), 0) << t.f.read(UPD_WORK_OUTPUT);
    // a.pcx is left out because its digest matches the stored bytes; b.pcx differs and d.pcx is
    // not in the archive, which makes 2. c.pcx is stored but not listed, and is not counted.
    EXPECT_EQ(t.f.read(UPD_WORK_OUTPUT), "2 members to fetch\n") << "the tool's output goes to the file";
    EXPECT_EQ(t.f.read("update.lst"), "[ADD]\r\nFILE=b.pcx,200,5\r\nFILE=d.pcx,300,5\r\n");
    unsigned mode = 0;
    ASSERT_TRUE(upd_GetMode("pack", &mode));
    EXPECT_EQ(mode & 0111, 0111u) << "made executable once checked";
    // The wizard reads the list as resource members.
    ASSERT_EQ(cfg_OpenRaw("update.lst"), 1);
    EXPECT_EQ(updcfg_AddItems("ADD", "FILE", ITEM_RESOURCE), 2);
    cfg_Close();
    // Written straight into the folder in place of a fetch, under the name the member is to have.
    t.f.write("d.pcx", "delta");
    ASSERT_TRUE(Res_EncodeCommand("pack", "gyrfin.pff", "d.pcx", &argv));
    EXPECT_EQ(Res_Run(argv, "out.txt"), 0) << t.f.read("out.txt");
    t.f.write("b.pcx", "BETA!");
    ASSERT_TRUE(Res_EncodeCommand("pack", "gyrfin.pff", "b.pcx", &argv));
    EXPECT_EQ(Res_Run(argv, "out.txt"), 0) << t.f.read("out.txt");
    ASSERT_TRUE(Res_CompactCommand("pack", "gyrfin.pff", &argv));
    EXPECT_EQ(argv, (std::vector<std::string>{"./pack", "gyrfin.pff", "/COMPACT"}));
    EXPECT_EQ(Res_Run(argv, "out.txt"), 0) << t.f.read("out.txt");
    EXPECT_EQ(member_bytes("gyrfin.pff", "a.pcx"), "alpha");
    EXPECT_EQ(member_bytes("gyrfin.pff", "b.pcx"), "BETA!");
    EXPECT_EQ(member_bytes("gyrfin.pff", "d.pcx"), "delta");
    // The same list against the updated archive: all three digests now match, so update.lst
    // shrinks to its section header. The run must therefore rewrite the file, not add to it.
    ASSERT_TRUE(Res_WorkCommand("pack", "gyrfin.pff", "source.lst", &argv));
    ASSERT_EQ(Res_Run(argv, UPD_WORK_OUTPUT), 0);
    EXPECT_EQ(t.f.read("update.lst"), "[ADD]\r\n") << "nothing is left to fetch";
}

TEST(UpdateResourceTool, FailuresAndRefusals) {
    ToolFolder t;
    t.f.write("source.lst", "[RESOURCE]\r\nFILE=a.pcx,1,5\r\n");
    t.f.write("junk.pff", "not an archive");
    std::vector<std::string> argv;
    // This has to come before sign(): the harness has reset the manifest state, so pack has
    // nothing to be checked against yet.
    ASSERT_TRUE(Res_CompactCommand("pack", "gyrfin.pff", &argv));
    EXPECT_EQ(Res_Run(argv, "out.txt"), RES_NOT_VERIFIED) << "no manifest: the tool is not run";
    unsigned mode = 0;
    ASSERT_TRUE(upd_GetMode("pack", &mode));
    EXPECT_EQ(mode & 0111, 0u) << "nor made executable";
    t.sign();
    // The script would exit 0, but signed/ holds only pack, so the manifest does not cover it; a 0
    // from its row would mean it ran unchecked.
    t.f.write("other", "#!/bin/sh\nexit 0\n");
    // The first four rows name the signed pack properly and expect plain exit codes; the others
    // expect Res_Run's own. The last two show that the program must be given as "./" and a name:
    // neither a bare name nor a climb through ".." will do.
    struct Row {
        std::vector<std::string> argv;
        int32_t code;
    } rows[] = {
        {{"./pack", "junk.pff", "/COMPACT"}, 1},
        {{"./pack", "gyrfin.pff", "missing.pcx", "/ENCODE"}, 1},
        {{"./pack", "gyrfin.pff", "source.lst", "/WORK"}, 1},  // a source line without its digest
        {{"./pack", "gyrfin.pff", "/FROB"}, 2},
        {{"./other", "gyrfin.pff", "/COMPACT"}, RES_NOT_VERIFIED},
        {{"./absent", "gyrfin.pff", "/COMPACT"}, RES_NOT_STARTED},
        {{"./pack", "../gyrfin.pff", "/COMPACT"}, RES_BAD_NAME},
        {{"pack", "gyrfin.pff", "/COMPACT"}, RES_BAD_NAME},
        {{"./../pack", "gyrfin.pff", "/COMPACT"}, RES_BAD_NAME},
    };
    for (const Row& r : rows) EXPECT_EQ(Res_Run(r.argv, "out.txt"), r.code) << Res_CommandText(r.argv);
    EXPECT_EQ(member_bytes("gyrfin.pff", "a.pcx"), "alpha") << "the resource file is as it was";
    // These are refused while the command is built, before anything could run: an absolute path, a
    // name starting with a dash like an option, and one holding a space and a line break.
    EXPECT_FALSE(Res_CompactCommand("pack", "/tmp/x.pff", &argv));
    EXPECT_FALSE(Res_EncodeCommand("pack", "gyrfin.pff", "-rf", &argv));
    EXPECT_FALSE(Res_WorkCommand("pack", "gyrfin.pff", "a b\nc", &argv));
}

}  // namespace
