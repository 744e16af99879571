// The update item list over copies from a folder (the drive mode): which
// items are dropped, what is fetched, checked, put in place, stamped,
// started and removed, and which names are refused at every step.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/update/update_harness.h"
#include "update/items.h"
#include "update/restool.h"
#include "update/updcfg.h"
#include "update/update_local.h"
#include "update/verify.h"
#include "update/xfer.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t T_LIST = 1700000000u;
// An installed file counts as current when its time equals T_LIST; this is a different, earlier
// time, so a file that has it is still to be fetched.
constexpr uint32_t T_OTHER = 1600000000u;

unsigned mode_of(const std::string& name) {
    unsigned m = 0;
    EXPECT_TRUE(upd_GetMode(name.c_str(), &m)) << name;
    return m;
}

// rfind with 0 as its start tests only the beginning of the name. Sub-folders are not entered.
bool temp_files_left(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("WIZ", 0) == 0) return true;
    return false;
}

std::string item_value(const std::string& name, uint32_t time, size_t size) {
    return name + "," + std::to_string(time) + "," + std::to_string(size);
}

// A wizard folder (the current folder) and a server folder beside it,
// copied from in the drive mode.
struct DriveRun {
    TestFolder f;
    UpdHarness h;
    std::string server;
    // drive_mode is set before FileChangeDir, which here is given a folder of this machine and not
    // a path on an FTP server.
    DriveRun() {
        server = f.dir + "/server";
        fs::create_directories(server + "/english");
        Transfer.drive_mode = true;
        std::snprintf(UpdConf.dir, sizeof UpdConf.dir, "%s/", server.c_str());
        FileChangeDir(h.window, server.c_str());
    }
    void serve(const std::string& name, const std::string& bytes) { f.write("server/" + name, bytes); }
    // What is served before this call is in the manifest; a file added or changed on the server
    // afterwards fails verification. The manifest is loaded here as well, since ItemProcess checks
    // the fetched files against it.
    void sign() {
        upd_SignWithTestKey(server);
        upd_LoadManifestOf(server);
    }
};

// The sizes double from row to row, so the total alone tells which items were counted: 220 can
// only be 20 + 40 + 160. The member already current, the pre-check item, the removal and the bad
// name add nothing, though they stay in the list.
TEST(UpdateItems, PruneDropsCurrentFilesAndCountsWhatIsLeftToFetch) {
    DriveRun r;
    r.f.write("cur.dat", "c");
    upd_Touch("cur.dat", T_LIST);
    r.f.write("old.dat", "o");
    upd_Touch("old.dat", T_OTHER);
    r.f.write("mem.pcx", "m");
    upd_Touch("mem.pcx", T_LIST);
    r.f.write("gone.dat", "g");
    upd_Touch("gone.dat", T_LIST);
    // The list calls the wizard UPDATE.EXE while its program file here is "update"; the time of
    // this file decides whether that item is current.
    r.f.write("update", "the wizard");
    upd_Touch("update", T_LIST);
    struct Row {
        const char* value;
        uint32_t kind;
    } rows[] = {
        {"cur.dat,1700000000,10", ITEM_COPY},       {"old.dat,1700000000,20", ITEM_COPY},
        {"new.dat,1700000000,40", ITEM_EXECUTE},    {"mem.pcx,1700000000,80", ITEM_RESOURCE},
        {"mem2.pcx,1700000000,160", ITEM_RESOURCE}, {"tool,1700000000,320", ITEM_PRECHECK},
        {"gone.dat,1700000000,640", ITEM_REMOVE},   {"UPDATE.EXE,1700000000,1280", ITEM_PRECHECK},
        {"../x,1700000000,2560", ITEM_COPY},
    };
    for (const Row& row : rows) ASSERT_NE(ADDLINK(row.value, row.kind), nullptr);
    ItemPrune();
    std::vector<std::string> left;
    // The number after the colon is the kind: mem.pcx went in as ITEM_RESOURCE (2) and comes out
    // as ITEM_RESOURCE_CURRENT (7).
    for (const UpdateItem* i = ItemFirst(); i; i = i->next) left.push_back(std::string(i->name) + ":" + std::to_string(i->kind));
    EXPECT_EQ(left, (std::vector<std::string>{"old.dat:0", "new.dat:1", "mem.pcx:7", "mem2.pcx:2", "tool:4", "gone.dat:5",
                                              "../x:0"}))
        << "current files go, a current member is only encoded, a removal stays whatever its time, the wizard's own "
           "item is current when its program file has the list's time";
    EXPECT_EQ(Transfer.total.load(), 20u + 40u + 160u);
    EXPECT_EQ(ItemCountKind(ITEM_RESOURCE_CURRENT), 1u);
}

TEST(UpdateItems, ProcessFetchesChecksPlacesStampsAndStarts) {
    DriveRun r;
    const std::string binary("\x00\x0d\x0a\x1a\xff\x00\x7f", 7);
    const std::string prog = "#!/bin/sh\necho started > started.txt\n";
    r.serve("copy.dat", "new copy");
    r.serve("bin.dat", binary);
    r.serve("prog.sh", prog);
    r.serve("english/loc.dat", "english text");
    r.serve("UPDATE.EXE", "#!/bin/sh\nexit 0\n");
    r.sign();
    r.f.write("copy.dat", "old copy");
    // A new file would not get this mode (bin.dat ends as 0644), so finding 0750 afterwards shows
    // that it was carried over from the old file.
    upd_SetMode("copy.dat", 0750);
    upd_Touch("copy.dat", T_OTHER);
    r.f.write("junk.dat", "junk");
    r.f.write("language.dat", "english/\r\n");
    r.f.write("update", "the running wizard");
    upd_SetMode("update", 0755);
    upd_Touch("update", T_OTHER);
    ADDLINK(item_value("copy.dat", T_LIST, 8).c_str(), ITEM_COPY);
    ADDLINK(item_value("bin.dat", T_LIST, binary.size()).c_str(), ITEM_COPY);
    ADDLINK(item_value("prog.sh", T_LIST, prog.size()).c_str(), ITEM_EXECUTE);
    ADDLINK(item_value("loc.dat", T_LIST, 12).c_str(), ITEM_LOCALISED);
    ADDLINK(item_value("UPDATE.EXE", T_LIST, 17).c_str(), ITEM_PRECHECK);
    ADDLINK("junk.dat,0,0", ITEM_REMOVE);
    ItemPrune();
    for (uint32_t kind : {ITEM_PRECHECK, ITEM_EXECUTE, ITEM_COPY, ITEM_LOCALISED, ITEM_REMOVE}) ItemProcess(kind, 0);
    EXPECT_FALSE(Transfer.error) << (UpdHarness::Messages().empty() ? "" : UpdHarness::Messages()[0]);
    EXPECT_EQ(r.f.read("copy.dat"), "new copy");
    EXPECT_EQ(mode_of("copy.dat"), 0750u) << "the replaced file's mode is kept";
    EXPECT_EQ(upd_FileTime("copy.dat"), T_LIST);
    EXPECT_EQ(r.f.read("bin.dat"), binary);
    EXPECT_EQ(mode_of("bin.dat"), 0644u) << "a new file is not executable";
    EXPECT_EQ(r.f.read("loc.dat"), "english text") << "from the language's folder";
    EXPECT_EQ(mode_of("prog.sh") & 0111, 0111u) << "a checked program to start is made executable";
    EXPECT_FALSE(upd_Exists("junk.dat"));
    // The wizard's new copy waits beside it; the running program is not
    // stamped, so a failed swap fetches it again.
    EXPECT_EQ(r.f.read("UPDATE.NEW"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(upd_FileTime("UPDATE.NEW"), T_LIST);
    EXPECT_EQ(mode_of("UPDATE.NEW"), 0755u);
    EXPECT_EQ(r.f.read("update"), "the running wizard");
    EXPECT_EQ(upd_FileTime("update"), T_OTHER);
    EXPECT_FALSE(temp_files_left(r.f.dir));
    // The program runs as a process of its own and ItemProcess does not wait for it, so the test
    // looks for its output every 10 ms for up to 2 seconds.
    for (int i = 0; i < 200 && !upd_Exists("started.txt"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(r.f.read("started.txt"), "started\n") << "the program was started";
    EXPECT_EQ(Transfer.total.load(), 0u) << "drive copies take their size off the total";
}

// The line counts with or without its closing slash; with an empty file or none, the item comes
// from the server folder itself. A line with ".." is refused even when it starts with a good
// folder, as "english/../.." does: the error is set and the old loc.dat stays.
TEST(UpdateItems, TheLanguageLineChoosesTheFolderOfLocalisedFiles) {
    struct Row {
        const char* language;  // the text of "language.dat"; null for none
        bool ok;
        const char* arrives;
    } rows[] = {
        {"english/\r\n", true, "english text"},
        {"english\r\n", true, "english text"},
        {"", true, "plain text"},
        {nullptr, true, "plain text"},
        {"../\r\n", false, "old"},
        {"english/../..\r\n", false, "old"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language ? row.language : "(no file)");
        DriveRun r;
        r.serve("english/loc.dat", "english text");
        r.serve("loc.dat", "plain text");
        r.sign();
        r.f.write("loc.dat", "old");
        if (row.language) r.f.write("language.dat", row.language);
        ADDLINK(item_value("loc.dat", T_LIST, std::string(row.arrives).size()).c_str(), ITEM_LOCALISED);
        ItemProcess(ITEM_LOCALISED, 0);
        EXPECT_EQ(Transfer.error.load(), !row.ok);
        EXPECT_EQ(r.f.read("loc.dat"), row.arrives);
    }
}

// Verification stands between the fetch and the move, so a failure must leave the old file and its
// mode as they were, no temporary file behind, and one message.
TEST(UpdateItems, AFileThatDoesNotMatchTheManifestIsNeverPutInPlace) {
    struct Row {
        const char* what;
        uint32_t kind;
        std::string served;  // what the server holds after signing (the list gives its size)
    } rows[] = {
        {"changed after signing", ITEM_COPY, "evil!"},
        {"a program changed after signing", ITEM_EXECUTE, "#!/bin/sh\necho started > started.txt\n"},
        {"not in the manifest", ITEM_COPY, ""},
        {"the wizard's new copy changed", ITEM_PRECHECK, "evil!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DriveRun r;
        const char* name = row.kind == ITEM_EXECUTE ? "prog.sh" : row.kind == ITEM_PRECHECK ? "UPDATE.EXE" : "a.dat";
        // An empty text marks the row whose file is missing from the manifest: only other.dat is
        // there when sign() runs, and the file itself reaches the server afterwards with size 0.
        if (row.served.empty()) {
            r.serve("other.dat", "x");
            r.sign();
            r.serve(name, "");
        } else {
            // The signed file is as long as the one served later, so the sizes agree and only the
            // content can give the change away.
            r.serve(name, std::string(row.served.size(), 'g'));
            r.sign();
            r.serve(name, row.served);
        }
        r.f.write("a.dat", "old");
        r.f.write("prog.sh", "old");
        ADDLINK(item_value(name, T_LIST, row.served.size()).c_str(), row.kind);
        ItemProcess(row.kind, 0);
        EXPECT_TRUE(Transfer.error);
        EXPECT_EQ(r.f.read("a.dat"), "old");
        EXPECT_EQ(r.f.read("prog.sh"), "old");
        EXPECT_EQ(mode_of("prog.sh") & 0111, 0u) << "not made executable";
        EXPECT_FALSE(upd_Exists("UPDATE.NEW"));
        EXPECT_FALSE(temp_files_left(r.f.dir));
        EXPECT_EQ(Transfer.abort.load(), row.kind == ITEM_PRECHECK) << "a failed pre-check item ends the run";
        std::vector<std::string> m = UpdHarness::Messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_NE(m[0].find("failed verification"), std::string::npos) << m[0];
        // A started program would need a moment to write its file, so its absence means something
        // only after a short wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(upd_Exists("started.txt")) << "nothing was started";
    }
}

// The names are tried against real targets: victim.txt lies one folder above the wizard's,
// link.dat points to it, and several control files hold known text, so a name that got through
// could change what the checks below read. A line feed or carriage return in a name would end one
// FTP command and begin another; "-rf" would reach a program as an option.
TEST(UpdateItems, BadNamesAreRefusedAtEveryStep) {
    TestFolder outer;
    fs::create_directories(outer.dir + "/wiz/server");
    outer.write("victim.txt", "keep me");
    outer.write("wiz/UPDATE.WIZ", "[HEADER]\r\nCMD=gyrfin.upd\r\n");
    outer.write("wiz/update.inf", "[UPDATE]\r\nDAT=0\r\n");
    outer.write("wiz/gyrfin.upd", "[HEADER]\r\n");
    fs::create_symlink(outer.dir + "/victim.txt", outer.dir + "/wiz/link.dat");
    const char* names[] = {"/etc/x",     "../victim.txt", "a/../../victim.txt", "C:x",          "a\\b",
                           "-rf",        "x\nDELE y",     "x\rRETR y",          "link.dat",     "UPDATE.WIZ",
                           "Update.Inf", "language.dat",  "update.man",         "update.sig",   "gyrfin.upd",
                           "..",         " lead.dat",     "",                   "UPDATE.NEW"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(plat_SetCurrentDir(outer.dir + "/wiz"));
        UpdHarness h;
        Transfer.drive_mode = true;
        FileChangeDir(h.window, (outer.dir + "/wiz/server").c_str());
        std::snprintf(UpdConf.cmd, sizeof UpdConf.cmd, "gyrfin.upd");
        EXPECT_NE(item_NameProblem(name), nullptr);
        for (uint32_t kind : {ITEM_COPY, ITEM_REMOVE, ITEM_EXECUTE, ITEM_RESOURCE}) {
            // One harness serves all four kinds, so the error is cleared and the list emptied each
            // time; otherwise a kind could pass on what the one before it left.
            Transfer.error = false;
            ASSERT_TRUE(ItemFreeAll());
            UpdateItem* item = ADDLINK((std::string(name) + ",1,1").c_str(), kind);
            ASSERT_NE(item, nullptr);
            // ItemPrune leaves a badly named item in the list, so ItemFirst() below still finds it
            // when both steps are done.
            ItemPrune();
            ItemProcess(kind, 0);
            EXPECT_TRUE(Transfer.error) << "kind " << kind;
            EXPECT_FALSE(ItemUsable(ItemFirst())) << "later steps pass it over";
        }
        std::vector<std::string> argv;
        // Names also reach the command lines of the resource tool, and these calls try the bad one
        // in three places, the last of them as the program itself.
        EXPECT_FALSE(Res_EncodeCommand("pack", "gyrfin.pff", name, &argv));
        EXPECT_FALSE(Res_WorkCommand("pack", name, "src.lst", &argv));
        EXPECT_FALSE(Res_WorkCommand(name, "gyrfin.pff", "src.lst", &argv));
        EXPECT_EQ(outer.read("victim.txt"), "keep me");
        EXPECT_TRUE(fs::is_symlink(outer.dir + "/wiz/link.dat"));
        EXPECT_EQ(outer.read("wiz/UPDATE.WIZ"), "[HEADER]\r\nCMD=gyrfin.upd\r\n");
        EXPECT_EQ(outer.read("wiz/update.inf"), "[UPDATE]\r\nDAT=0\r\n");
        EXPECT_TRUE(UpdHarness::Messages().empty()) << "nothing was fetched for them";
    }
    ASSERT_TRUE(plat_SetCurrentDir(outer.dir));
    // A space or a dash inside a name is fine, though both are refused at its start, and
    // UPDATE.EXE passes where UPDATE.NEW does not.
    for (const char* good : {"a.dat", "UPDATE.EXE", "gyrfin", "Data File.txt", "x-y.bin"})
        EXPECT_EQ(item_NameProblem(good), nullptr) << good;
}

// The 2 is the system's number for a file that does not exist. In the drive mode there is no
// server reply to quote, so the message carries this code.
TEST(UpdateItems, DriveCopiesOfMissingFilesSayTheSystemCode) {
    DriveRun r;
    r.sign();
    ADDLINK("nofile.dat,1,4", ITEM_COPY);
    ItemProcess(ITEM_COPY, 0);
    EXPECT_TRUE(Transfer.error);
    EXPECT_EQ(UpdHarness::Messages(), std::vector<std::string>{"ERROR: File (nofile.dat) could not be found or opened. (2)"});
}

// "A.DAT" differs from the first name only in case, and the server has no such file: where the
// file system tells case apart, fetching it would add a third message. busy.dat matches the
// manifest and fails only when it is put in place, which gives the warning and the error.
TEST(UpdateItems, ARepeatedNameIsDoneOnceAndAFailedReplaceIsReported) {
    DriveRun r;
    r.serve("a.dat", "first");
    r.serve("busy.dat", "busy");
    r.sign();
    fs::create_directories(r.f.dir + "/busy.dat/inside");  // the name is taken by a folder that cannot go
    ADDLINK(item_value("a.dat", T_LIST, 5).c_str(), ITEM_COPY);
    ADDLINK(item_value("A.DAT", T_LIST, 5).c_str(), ITEM_COPY);
    ADDLINK(item_value("busy.dat", T_LIST, 4).c_str(), ITEM_COPY);
    ItemProcess(ITEM_COPY, 0);
    std::vector<std::string> m = UpdHarness::Messages();
    ASSERT_EQ(m.size(), 2u) << "the repeated name was passed over, not fetched";
    EXPECT_EQ(m[0].rfind("WARNING: Could not delete file. (busy.dat) (", 0), 0u) << m[0];
    EXPECT_EQ(m[1].rfind("ERROR: Could not move file. (busy.dat) (", 0), 0u) << m[1];
    EXPECT_TRUE(Transfer.error) << "the warning leaves the failure standing";
    EXPECT_EQ(r.f.read("a.dat"), "first");
    EXPECT_FALSE(temp_files_left(r.f.dir));
}

// copy.dat differs from the file in the manifest, yet it is stamped without a message: in this
// mode an ITEM_COPY file is not checked. An ITEM_EXECUTE file is, because it is about to be
// started, and so bad.sh gives the one message.
TEST(UpdateItems, TheLocalModeFetchesNothingButStampsChecksAndStarts) {
    DriveRun r;
    const std::string prog = "#!/bin/sh\necho started > started.txt\n";
    r.f.write("prog.sh", prog);
    r.f.write("bad.sh", "#!/bin/sh\necho started > bad.txt\n");
    r.f.write("copy.dat", "local copy");
    r.serve("prog.sh", prog);
    r.serve("bad.sh", "#!/bin/sh\nexit 0\n");
    r.serve("copy.dat", "server copy");
    r.sign();
    Transfer.local = true;
    ADDLINK(item_value("copy.dat", T_LIST, 11).c_str(), ITEM_COPY);
    ADDLINK(item_value("prog.sh", T_LIST, prog.size()).c_str(), ITEM_EXECUTE);
    ADDLINK(item_value("bad.sh", T_LIST, 10).c_str(), ITEM_EXECUTE);
    ItemProcess(ITEM_COPY, 0);
    ItemProcess(ITEM_EXECUTE, 0);
    EXPECT_EQ(r.f.read("copy.dat"), "local copy") << "nothing is fetched";
    EXPECT_EQ(upd_FileTime("copy.dat"), T_LIST);
    for (int i = 0; i < 200 && !upd_Exists("started.txt"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(upd_Exists("started.txt")) << "a program that matches the manifest starts";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(upd_Exists("bad.txt")) << "one that does not is not started";
    EXPECT_TRUE(Transfer.error);
    std::vector<std::string> m = UpdHarness::Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("File (bad.sh) failed verification"), std::string::npos) << m[0];
}

// The three spellings all mean the program file "update", so neither case nor the ".EXE" ending
// may hide it. other.dat comes last, so its removal shows that the loop goes on after three
// refusals.
TEST(UpdateItems, TheWizardsOwnProgramIsNeverRemoved) {
    DriveRun r;
    r.f.write("update", "the running wizard");
    r.f.write("other.dat", "other");
    for (const char* name : {"UPDATE.EXE", "Update", "update"}) ADDLINK((std::string(name) + ",0,0").c_str(), ITEM_REMOVE);
    ADDLINK("other.dat,0,0", ITEM_REMOVE);
    ItemProcess(ITEM_REMOVE, 0);
    EXPECT_EQ(r.f.read("update"), "the running wizard");
    EXPECT_TRUE(Transfer.error);
    EXPECT_FALSE(upd_Exists("other.dat")) << "other removals go on";
}

TEST(UpdateItems, ThePoolAndTheListWhileInUse) {
    UpdHarness h;
    for (uint32_t i = 0; i < ITEM_POOL_SIZE; i++) ASSERT_NE(ADDLINK("a,1,1", ITEM_COPY), nullptr) << i;
    EXPECT_EQ(ADDLINK("a,1,1", ITEM_COPY), nullptr) << "the pool is used up";
    EXPECT_EQ(ItemCount(), ITEM_POOL_SIZE);
    UpdateItem* second = ItemFirst()->next;
    // ItemRemove returns the item that followed the removed one, so a loop can go on from there
    // without reading the freed item.
    EXPECT_EQ(ItemRemove(ItemFirst()), second);
    EXPECT_NE(ADDLINK("b,2,2", ITEM_EXECUTE), nullptr) << "a freed item is used again";
    EXPECT_EQ(ItemCountKind(ITEM_EXECUTE), 1u);
    // Raised by hand to stand for a running loop. It has to be lowered again, since ItemFreeAll
    // refuses while it is raised.
    ItemList.in_use++;
    EXPECT_FALSE(ItemFreeAll()) << "not while an item loop runs";
    EXPECT_EQ(ItemCount(), ITEM_POOL_SIZE);
    ItemList.in_use--;
    EXPECT_TRUE(ItemFreeAll());
    EXPECT_EQ(ItemCount(), 0u);
    // 130 characters are more than an item can hold. ADDLINK still adds the item, so the caller
    // gets no null here and has to ask ItemUsable.
    std::string long_name(130, 'n');
    UpdateItem* item = ADDLINK((long_name + ",1,1").c_str(), ITEM_COPY);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(ItemUsable(item)) << "a name cut short would name another file";
}

}  // namespace
