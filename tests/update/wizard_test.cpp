// The update wizard as a program: its options, its progress figures, and
// whole headless runs of the real `update` (the test build, which accepts
// the tests' key) in a scratch folder, against a drive folder or a real
// FTP server on loopback, with the dialogs driven by the input script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/pff_write.h"
#include "platform/plat_hash.h"
#include "platform/plat_registry.h"
#include "platform/plat_socket.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/update/update_harness.h"
#include "update/updcfg.h"
#include "update/update_local.h"
#include "update/verify.h"
#include "update/wizard.h"
#include "update/xfer.h"

namespace fs = std::filesystem;

namespace {

// The time item() puts into a list entry by default. A local file with this time and the listed
// size counts as current, and fetched files are expected to carry it afterwards.
constexpr uint32_t T_LIST = 1700000000u;
constexpr uint32_t kDay = 86400;

// ---------------------------------------------------------------------------
// In-process: options and progress

TEST(UpdateWizardOptions, TheCommandLineGivesTheGameAndTheOptions) {
    // A blank line asks for a check, and so does /CHECK, but "/qa /log" does not, although it
    // names no game either. Digits are read up to the first other character, so "12abc" gives 12,
    // while 0 and a number past 32 bits give -1. Options match in either case, as /force and
    // /FORCE show, and /PACK turns on compress as well.
    const struct {
        const char* line;
        int64_t game;
        bool check, force, qa, log, local, pack, compress, run;
    } rows[] = {
        {"", -1, true, false, false, false, false, false, false, false},
        {"   ", -1, true, false, false, false, false, false, false, false},
        {"4711", 4711, false, false, false, false, false, false, false, false},
        {"4711 /force /run", 4711, false, true, false, false, false, false, false, true},
        {"0 /CHECK", -1, true, false, false, false, false, false, false, false},
        {"/qa /log", -1, false, false, true, true, false, false, false, false},
        {"12abc /LOCAL", 12, false, false, false, false, true, false, false, false},
        {"77 /PACK", 77, false, false, false, false, false, true, true, false},
        {"99999999999 /FORCE", -1, false, true, false, false, false, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        WizOptions o = Wiz_ParseCommandLine(r.line);
        EXPECT_EQ(o.game, r.game);
        EXPECT_EQ(o.check, r.check);
        EXPECT_EQ(o.force, r.force);
        EXPECT_EQ(o.qa, r.qa);
        EXPECT_EQ(o.log, r.log);
        EXPECT_EQ(o.local, r.local);
        EXPECT_EQ(o.pack, r.pack);
        EXPECT_EQ(o.compress, r.compress);
        EXPECT_EQ(o.run, r.run);
    }
}

TEST(UpdateWizardProgress, TheRateIsAllBytesOverAllTimeAndLargeFilesKeepTheirPercent) {
    // Transfer and Wiz are globals shared by the whole process, so they are reset here and again
    // at the end.
    Transfer_Reset();
    Wiz.progress = 0;
    Wiz_Reset();
    Transfer.total = 100000000;     // 100 MB: a 32-bit percentage would overflow
    Transfer.current_size = 100000000;
    wiz_ProgressAt(1000);           // the first call only records the time
    EXPECT_EQ(Wiz.prog.elapsed, 0u);
    Transfer.current_done = 1000;   // 1000 bytes in the first second
    wiz_ProgressAt(1001);
    wiz_ProgressAt(1001);           // the same second: nothing
    Transfer.current_done = 60000000;  // the rest of 60 MB over 9 seconds
    wiz_ProgressAt(1010);
    EXPECT_EQ(Wiz.prog.elapsed, 10u);
    EXPECT_EQ(Wiz.prog.done, 60000000u);
    // The two spans ran at 1000 and about 6666556 bytes a second, whose mean is about 3333778; all
    // bytes over all 10 seconds gives 6000000.
    EXPECT_DOUBLE_EQ(Wiz.prog.average, 6000000.0) << "60 MB in 10 s, not the mean of the two rates";
    // 60000000 times 100 is 6000000000, past the 32-bit limit of 4294967295, so the product needs
    // a wider type.
    EXPECT_EQ(Wiz.prog.file_percent, 60u);
    EXPECT_EQ(Wiz.prog.all_percent, 60u);
    // 40000000 / 6000000 is 6.67; the fraction is dropped.
    EXPECT_EQ(Wiz.prog.remaining_seconds, 6u) << "40 MB left at 6 MB/s";
    // A finished file joins the finished bytes: nothing is counted twice.
    Transfer.finished_bytes = 60000000;
    // Both fields change together when a file ends: with the old current_done left in place, done
    // would come to 120000000.
    Transfer.current_done = 0;
    wiz_ProgressAt(1011);
    EXPECT_EQ(Wiz.prog.done, 60000000u);
    EXPECT_EQ(Wiz.prog.file_percent, 0u);
    Transfer_Reset();
    Wiz_Reset();
}

// ---------------------------------------------------------------------------
// Running the program

std::string sha_hex(const std::string& bytes) {
    uint8_t d[32];
    plat_Sha256(bytes.data(), bytes.size(), d);
    return verify_Hex(d, 32);
}

// Builds one list entry of name, time and size: item("copy.dat", 4) gives "copy.dat,1700000000,4".
std::string item(const std::string& name, size_t size, uint32_t time = T_LIST) {
    return name + "," + std::to_string(time) + "," + std::to_string(size);
}

// Looks for names that start with "WIZ" directly in the folder, not in subfolders. rfind with
// position 0 matches only at the start, so UPDATE.WIZ, which ends in these letters, is not taken
// for a leftover.
bool temp_files_left(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("WIZ", 0) == 0) return true;
    return false;
}

// The schedule's time, or -1 when there is none.
int64_t schedule_of(const std::string& dir) {
    std::string text = test_ReadFile(dir + "/update.inf");
    size_t at = text.find("DAT=");
    if (at == std::string::npos) return -1;
    // The 64-bit result keeps -1 apart from every 32-bit time, 4294967295 included.
    return std::strtoll(text.c_str() + at + 4, nullptr, 10);
}

// A scratch folder with a wizard folder "wiz" (the program copied in as
// "update", with the self-update program beside it), a server folder
// "srv/gyrfin" and a registry folder.
struct WizFolder {
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the paths below are built from f.dir.
    TestFolder f;
    std::string wiz = f.dir + "/wiz", srv = f.dir + "/srv/gyrfin", rt = f.dir + "/rt";
    WizFolder() {
        fs::create_directories(wiz);
        fs::create_directories(srv);
        fs::create_directories(rt);
        fs::permissions(rt, fs::perms::owner_all, fs::perm_options::replace);
        // Copies, because a self-update replaces the program file and must not touch the built
        // tool that the other tests use.
        fs::copy_file(std::string(GYRFIN_TOOLS_DIR) + "/update_testkey", wiz + "/update");
        fs::copy_file(std::string(GYRFIN_TOOLS_DIR) + "/swapgate", wiz + "/swapgate");
    }
    void put(const std::string& name, const std::string& bytes) const { f.write("wiz/" + name, bytes); }
    std::string get(const std::string& name) const { return test_ReadFile(wiz + "/" + name); }
    bool has(const std::string& name) const { return fs::exists(fs::symlink_status(wiz + "/" + name)); }
    // The signature covers what was served before sign(). Serving a file again afterwards leaves
    // the manifest as it was, which is how the tests change a file on its way.
    void serve(const std::string& name, const std::string& bytes) const { f.write("srv/gyrfin/" + name, bytes); }
    void sign() const {
        fs::remove(srv + "/update.man");
        fs::remove(srv + "/update.sig");
        upd_SignWithTestKey(srv);
    }
    // "UPDATE.WIZ" for copies from the server folder, or for FTP.
    void drive_config(int period = 3) const {
        // DRIVE without URL makes the wizard copy from DIR, so DIR is the server folder's full
        // path here.
        put("UPDATE.WIZ", "[HEADER]\r\nCMD=gyrfin.upd\r\nDRIVE=X\r\nDIR=" + srv + "\r\nPRD=" + std::to_string(period) +
                              "\r\n");
    }
    // DIR is seen from the FTP root, which the tests set to "srv", so "/gyrfin/" is the folder
    // that serve() fills.
    void ftp_config(const std::string& address) const {
        put("UPDATE.WIZ", "[HEADER]\r\nCMD=gyrfin.upd\r\nURL=" + address + "\r\nDIR=/gyrfin/\r\nPRD=3\r\n");
    }
    void schedule(uint32_t dat) const { put("update.inf", "[UPDATE]\r\nDAT=" + std::to_string(dat) + "\r\n"); }
    // Runs the copied program with the wizard folder as working directory, the headless backend,
    // its own registry folder and the script as input. The time limit bounds a run that waits for
    // input that never comes, so callers check exited before they trust exit_code.
    PlatProcessResult run(const std::vector<std::string>& args, const std::string& script, uint32_t timeout_ms = 60000) const {
        f.write("script.txt", script);
        std::vector<std::string> argv = {wiz + "/update"};
        argv.insert(argv.end(), args.begin(), args.end());
        return plat_RunProcess(argv,
                               {"GYRFIN_BACKEND=headless", "GYRFIN_INPUT=" + f.dir + "/script.txt",
                                "GYRFIN_RUNTIME_DIR=" + rt},
                               wiz, timeout_ms);
    }
};

// The sanitizers write their findings into the captured output, and a finding need not change the
// exit code, so the text is searched. "runtime error" is the wording of
// UndefinedBehaviorSanitizer.
bool sanitizer_quiet(const PlatProcessResult& r) {
    return r.output.find("AddressSanitizer") == std::string::npos && r.output.find("runtime error") == std::string::npos &&
           r.output.find("LeakSanitizer") == std::string::npos;
}

// Next on the welcome page, then Finish once the progress page has it
// (the progress bar 1010 is on the progress page only).
const char kNextFinish[] = "0 press 1026\n0 press 1010\n0 press 1026\n";

// ---------------------------------------------------------------------------
// The schedule

TEST(UpdateWizardSchedule, WhenACheckIsMadeAndWhatTheScheduleBecomes) {
    const uint32_t now = (uint32_t)std::time(nullptr);
    // The period in drive_config is 3 days, so a new schedule lies at now + 259200 seconds. The
    // future time is only 2 days off, which tells a kept schedule from a renewed one.
    const uint32_t future = now + 2 * kDay, past = now - kDay;
    enum Inf { None, Future, Past, Zero };
    enum Dat { Absent, Kept, Next, Cleared };
    const struct {
        const char* name;
        Inf inf;
        std::vector<std::string> args;
        const char* script;  // the agreement refused or accepted; nothing else is shown
        int exit;
        int checked;  // the list was fetched (-1: not looked at)
        Dat dat;
        bool no_update_box;
    } rows[] = {
        {"first run, agreement refused", None, {}, "0 press 2\n", 1, 0, Absent, false},
        {"first run, agreement accepted", None, {"4711"}, "0 press 1\n", 0, 1, Next, false},
        {"by hand, not due: a check all the same", Future, {}, "", 0, 1, Next, true},
        {"by the game, not due: the schedule is kept", Future, {"4711"}, "", 0, 0, Kept, false},
        {"by the game, due", Past, {"4711"}, "", 0, 1, Next, false},
        {"by the game, DAT=0", Zero, {"4711"}, "", 0, 1, Next, false},
        {"by the game, forced", Future, {"4711", "/FORCE"}, "", 0, 1, Next, false},
        {"by the game, check", Future, {"4711", "/CHECK"}, "", 0, 1, Next, false},
        {"by the game, resource only", Future, {"4711", "/PACK"}, "", 0, 1, Next, false},
        {"local", Future, {"4711", "/LOCAL"}, "", 0, -1, Next, false},
        {"no configuration", Past, {"4711"}, "", 2, 0, Cleared, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        WizFolder w;
        // Nothing to do: the one copy is current.
        w.serve("copy.dat", "same");
        w.serve("gyrfin.upd", "[HEADER]\r\nPRODUCT=Gyrfin\r\n[COPY]\r\nCOPY=" + item("copy.dat", 4) + "\r\n");
        w.sign();
        w.put("copy.dat", "same");
        // Size and time now both match the list entry, so no page opens; a different time would
        // make the file due, and the scripts have no presses for the pages that follow.
        upd_Touch(w.wiz + "/copy.dat", T_LIST);
        if (std::string(r.name) != "no configuration") w.drive_config();
        // A local run reads the list already in the wizard folder. The file is there either way,
        // so its presence says nothing about a fetch and the row has -1.
        if (std::string(r.name) == "local") fs::copy_file(w.srv + "/gyrfin.upd", w.wiz + "/gyrfin.upd");
        if (r.inf == Future) w.schedule(future);
        if (r.inf == Past) w.schedule(past);
        if (r.inf == Zero) w.schedule(0);
        uint32_t before = (uint32_t)std::time(nullptr);
        PlatProcessResult p = w.run(r.args, r.script);
        uint32_t after = (uint32_t)std::time(nullptr);
        ASSERT_TRUE(p.exited) << p.output;
        EXPECT_EQ(p.exit_code, r.exit) << p.output;
        if (r.checked >= 0) {
            EXPECT_EQ(w.has("gyrfin.upd"), r.checked == 1);
        }
        int64_t dat = schedule_of(w.wiz);
        switch (r.dat) {
        case Absent: EXPECT_FALSE(w.has("update.inf")) << "a refused agreement leaves no schedule"; break;
        case Kept: EXPECT_EQ(dat, (int64_t)future); break;
        case Cleared: EXPECT_EQ(dat, 0); break;
        // The wizard reads the clock somewhere between before and after, so DAT must lie between
        // these two times plus the 3 days of PRD.
        case Next:
            EXPECT_GE(dat, (int64_t)before + 3 * kDay);
            EXPECT_LE(dat, (int64_t)after + 3 * kDay);
            break;
        }
        // Checks both ways: the box must appear in the run by hand and must not in the other rows.
        EXPECT_EQ(p.output.find("No update needed.") != std::string::npos, r.no_update_box) << p.output;
        EXPECT_EQ(w.get("copy.dat"), "same");
        EXPECT_TRUE(sanitizer_quiet(p)) << p.output;
    }
}

// ---------------------------------------------------------------------------
// Whole runs over FTP

TEST(UpdateWizardRun, AFailedItemAndADeleteWarningEndInAnErrorTheRestIsReplaced) {
    WizFolder w;
    std::string big;
    // Steps of 31 pass through all 256 byte values, and the shift by one every 512 bytes makes
    // neighbouring blocks differ, so a lost, doubled or swapped block or a text conversion would
    // show.
    for (int i = 0; i < 200000; i++) big.push_back((char)((i * 31 + (i >> 9)) & 0xFF));
    w.serve("copy.dat", "new copy");
    w.serve("busy.dat", "busy");
    w.serve("big.bin", big);
    // missing.dat is listed but never served, which brings the 550. It and busy.dat stand first,
    // so the later items prove that a failed one does not stop the run.
    w.serve("gyrfin.upd", "[HEADER]\r\nPRODUCT=Gyrfin\r\n[COPY]\r\nCOPY=" + item("missing.dat", 4) + "\r\nCOPY=" +
                              item("busy.dat", 4) + "\r\nCOPY=" + item("copy.dat", 8) + "\r\nCOPY=" +
                              item("big.bin", big.size()) + "\r\n[REMOVE]\r\nREMOVE=" + item("old.dat", 0) + "\r\n");
    w.sign();
    RealFtp ftp(w.f.dir + "/srv");
    ASSERT_TRUE(ftp.up) << "the FTP server did not start (python3-pyftpdlib)";
    w.ftp_config(ftp.address());
    // A run without update.inf is a first run and opens the agreement, for which this script has
    // no answer; DAT=0 means due instead.
    w.schedule(0);
    w.put("copy.dat", "old copy");
    // An unusual mode, so that it cannot turn up by chance on a newly made file.
    fs::permissions(w.wiz + "/copy.dat", fs::perms(0754), fs::perm_options::replace);
    w.put("old.dat", "to go");
    fs::create_directories(w.wiz + "/busy.dat/inside");  // cannot be deleted nor replaced
    PlatProcessResult p = w.run({"/FORCE"}, kNextFinish);
    ASSERT_TRUE(p.exited) << p.output;
    EXPECT_EQ(p.exit_code, 2) << p.output;
    EXPECT_NE(p.output.find("FTP_ERR: Server response 550"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("WARNING: Could not delete file. (busy.dat)"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("An error occured during the update process."), std::string::npos) << p.output;
    // It was 0 before as well: a failed run must not move it on by the 3 days.
    EXPECT_EQ(schedule_of(w.wiz), 0) << "the next start checks at once";
    EXPECT_EQ(w.get("copy.dat"), "new copy");
    EXPECT_EQ(upd_FileTime((w.wiz + "/copy.dat").c_str()), T_LIST);
    EXPECT_EQ(fs::status(w.wiz + "/copy.dat").permissions() & fs::perms::all, fs::perms(0754)) << "the mode is kept";
    EXPECT_EQ(w.get("big.bin"), big) << "byte-exact";
    EXPECT_FALSE(w.has("old.dat")) << "removed";
    EXPECT_FALSE(w.has("missing.dat"));
    EXPECT_FALSE(temp_files_left(w.wiz));
    EXPECT_FALSE(w.has("update.lst"));
    EXPECT_TRUE(sanitizer_quiet(p)) << p.output;
}

TEST(UpdateWizardRun, AFileThatDoesNotMatchTheSignedManifestIsRefused) {
    WizFolder w;
    w.serve("good.dat", "good bytes");
    w.serve("bad.dat", "bad bytes!");
    const std::string tool = "#!/bin/sh\necho ran > tool.ran\n";
    w.serve("tool.sh", tool);
    w.serve("gyrfin.upd", "[HEADER]\r\n[EXECUTE]\r\nEXE=" + item("tool.sh", tool.size()) + "\r\n[COPY]\r\nCOPY=" +
                              item("good.dat", 10) + "\r\nCOPY=" + item("bad.dat", 10) + "\r\n");
    w.sign();
    // Changed on the way: same size, other bytes.
    w.serve("bad.dat", "evil bytes");
    // The same length as the signed script, just as "evil bytes" matches "bad bytes!" with 10, so
    // sizes agree and only the digests differ.
    w.serve("tool.sh", "#!/bin/sh\necho bad > tool.ran\n");
    RealFtp ftp(w.f.dir + "/srv");
    ASSERT_TRUE(ftp.up);
    w.ftp_config(ftp.address());
    w.schedule(0);
    w.put("bad.dat", "old bytes.");
    PlatProcessResult p = w.run({"/FORCE"}, kNextFinish);
    ASSERT_TRUE(p.exited) << p.output;
    EXPECT_EQ(p.exit_code, 2) << p.output;
    EXPECT_NE(p.output.find("ERROR: File (bad.dat) failed verification"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("ERROR: File (tool.sh) failed verification"), std::string::npos) << p.output;
    EXPECT_EQ(w.get("good.dat"), "good bytes");
    EXPECT_EQ(w.get("bad.dat"), "old bytes.");
    EXPECT_FALSE(w.has("tool.sh"));
    // A program started by mistake could still be running after the wizard has ended, so it gets
    // time to leave its mark.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(w.has("tool.ran")) << "a program that fails the check is never started";
    EXPECT_FALSE(temp_files_left(w.wiz));
}

TEST(UpdateWizardRun, AnUpdateThatOnlyRemovesFilesStillRuns) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "the file is there: the pages are shown and it goes" : "already gone: nothing to do");
        WizFolder w;
        w.drive_config();
        w.serve("gyrfin.upd", "[HEADER]\r\n[REMOVE]\r\nREMOVE=" + item("old.dat", 0) + "\r\n");
        w.sign();
        w.schedule(0);
        if (present) w.put("old.dat", "to go");
        // With the file already gone no page opens, so the script is empty; an unexpected page
        // would find nobody to press its buttons.
        PlatProcessResult p = w.run({"/FORCE"}, present ? kNextFinish : "");
        ASSERT_TRUE(p.exited) << p.output;
        EXPECT_EQ(p.exit_code, 0) << p.output;
        EXPECT_FALSE(w.has("old.dat"));
        EXPECT_EQ(p.output.find("No update needed.") != std::string::npos, !present) << p.output;
    }
}

TEST(UpdateWizardRun, TheResourceStepRebuildsTheResourceFileWithThePackTool) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* script;
        const char* members;  // the resource file afterwards
        bool fetched;
    } rows[] = {
        // Compress chosen on the welcome page, then Next and Finish.
        {"members fetched, encoded and compacted", {"/FORCE"}, "0 press 1022\n0 press 1026\n0 press 1010\n0 press 1026\n",
         "a.pcx=alpha;b.pcx=BETA!;d.pcx=delta;", true},
        {"resource only: compacted, nothing fetched", {"/FORCE", "/PACK"}, kNextFinish, "a.pcx=alpha;b.pcx=beta;", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        WizFolder w;
        std::string pack = test_ReadFile(std::string(GYRFIN_TOOLS_DIR) + "/pack");
        ASSERT_FALSE(pack.empty());
        // Each FILE line gives name, time, size and digest of the member wanted. a.pcx already
        // matches the archive, b.pcx has other content there and d.pcx is new. a.pcx is not put on
        // the server, so trying to fetch it would fail the run.
        std::string source = "[RESOURCE]\r\nFILE=a.pcx,100,5," + sha_hex("alpha") + "\r\nFILE=b.pcx,200,5," +
                             sha_hex("BETA!") + "\r\nFILE=d.pcx,300,5," + sha_hex("delta") + "\r\n";
        w.serve("pack", pack);
        w.serve("source.lst", source);
        w.serve("b.pcx", "BETA!");
        w.serve("d.pcx", "delta");
        w.serve("gyrfin.upd", "[HEADER]\r\nDST=gyrfin.pff\r\nPRODUCT=Gyrfin\r\n[PRECHECK]\r\nRESEXE=" +
                                  item("pack", pack.size()) + "\r\nSRC=" + item("source.lst", source.size()) + "\r\n");
        w.sign();
        RealFtp ftp(w.f.dir + "/srv");
        ASSERT_TRUE(ftp.up);
        w.ftp_config(ftp.address());
        w.schedule(0);
        std::string why;
        const std::vector<PffMember> before = {PffMember{"a.pcx", {'a', 'l', 'p', 'h', 'a'}},
                                               PffMember{"b.pcx", {'b', 'e', 't', 'a'}}};
        ASSERT_TRUE(pff_WriteArchive((w.wiz + "/gyrfin.pff").c_str(), before, &why)) << why;
        // A known old time on the archive, so that a rewrite shows even where the contents come
        // out the same, as in the second row.
        upd_Touch(w.wiz + "/gyrfin.pff", T_LIST);
        PlatProcessResult p = w.run(r.args, r.script, 120000);
        ASSERT_TRUE(p.exited) << p.output;
        EXPECT_EQ(p.exit_code, 0) << p.output;
        std::vector<PffMember> members;
        ASSERT_TRUE(pff_ReadArchive((w.wiz + "/gyrfin.pff").c_str(), &members, &why)) << why;
        std::string got;
        for (const PffMember& m : members) got += m.name + "=" + std::string(m.data.begin(), m.data.end()) + ";";
        EXPECT_EQ(got, r.members);
        EXPECT_NE(upd_FileTime((w.wiz + "/gyrfin.pff").c_str()), T_LIST) << "the resource file was written anew";
        EXPECT_FALSE(w.has("b.pcx")) << (r.fetched ? "an encoded member lives in the resource file only" : "not fetched");
        EXPECT_FALSE(w.has("d.pcx"));
        EXPECT_FALSE(w.has("update.lst"));
        EXPECT_FALSE(w.has("!tmpexec.$$$"));
        EXPECT_FALSE(temp_files_left(w.wiz));
        EXPECT_TRUE(sanitizer_quiet(p)) << p.output;
    }
}

// ---------------------------------------------------------------------------
// Self-update

TEST(UpdateWizardSelfUpdate, OnlyASignedNewWizardIsSwappedInAndAFailureLeavesTheNextRunAble) {
    WizFolder w;
    // The new wizard is a script that writes each argument with a bar behind it, so "/FORCE|"
    // means one argument and no more.
    const std::string fresh = "#!/bin/sh\nprintf '%s|' \"$@\" > ran.txt\n";
    w.serve("UPDATE.EXE", fresh);
    w.serve("gyrfin.upd", "[HEADER]\r\nPRODUCT=Gyrfin\r\n[PRECHECK]\r\nUPD=" + item("UPDATE.EXE", fresh.size()) + "\r\n");
    w.sign();
    std::string tampered = fresh;
    tampered[tampered.find("ran.txt")] = 'R';  // same size, other bytes
    w.serve("UPDATE.EXE", tampered);
    RealFtp ftp(w.f.dir + "/srv");
    ASSERT_TRUE(ftp.up);
    w.ftp_config(ftp.address());
    w.schedule(0);
    const std::string old = w.get("update");
    // A welcome page would be cancelled: the self-update shows none.
    PlatProcessResult bad = w.run({"/FORCE"}, "0 press 1025\n");
    ASSERT_TRUE(bad.exited) << bad.output;
    // A cancelled run ends with 1, so the 2 here also shows that no page took the press of 1025.
    EXPECT_EQ(bad.exit_code, 2) << bad.output;
    EXPECT_NE(bad.output.find("ERROR: File (UPDATE.EXE) failed verification"), std::string::npos) << bad.output;
    EXPECT_FALSE(w.has("UPDATE.NEW"));
    EXPECT_EQ(w.get("update"), old);
    EXPECT_EQ(schedule_of(w.wiz), 0);
    // With the list's time on it the old program would pass for current, and the next run would
    // not fetch the new one.
    EXPECT_NE(upd_FileTime((w.wiz + "/update").c_str()), T_LIST) << "the wizard is not stamped as current";

    // The server mended: the next run swaps the new wizard in.
    w.serve("UPDATE.EXE", fresh);
    PlatProcessResult good = w.run({"/FORCE"}, "0 press 1025\n");
    ASSERT_TRUE(good.exited) << good.output;
    // 3 tells a run that hands over to a new wizard from one that is done (0), cancelled (1) or
    // failed (2).
    EXPECT_EQ(good.exit_code, 3) << good.output;
    EXPECT_NE(good.output.find("A new version of the Update Wizard has been downloaded."), std::string::npos);
    // The new wizard may start only after the old one has ended, so its output is polled for up to
    // 500 x 20 ms, 10 seconds.
    for (int i = 0; i < 500 && w.get("ran.txt").empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(w.get("ran.txt"), "/FORCE|") << "the new wizard runs with the same arguments";
    EXPECT_EQ(w.get("update"), fresh);
    EXPECT_FALSE(w.has("UPDATE.NEW"));
    EXPECT_TRUE(sanitizer_quiet(good)) << good.output;
}

TEST(UpdateWizardSelfUpdate, ALeftoverNewWizardThatIsNotSignedIsDeletedNotRun) {
    WizFolder w;
    w.drive_config();
    w.serve("gyrfin.upd", "[HEADER]\r\nPRODUCT=Gyrfin\r\n");
    w.sign();
    w.schedule(0);
    // The signed folder holds only the list, so the manifest has no entry that could vouch for
    // this file.
    w.put("UPDATE.NEW", "#!/bin/sh\necho run > ran.txt\n");
    PlatProcessResult p = w.run({"/FORCE"}, "");
    ASSERT_TRUE(p.exited) << p.output;
    EXPECT_EQ(p.exit_code, 2) << p.output;
    EXPECT_FALSE(w.has("UPDATE.NEW"));
    PlatProcessResult again = w.run({}, "");
    EXPECT_EQ(again.exit_code, 0) << again.output;
    EXPECT_NE(again.output.find("No update needed."), std::string::npos) << again.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(w.has("ran.txt"));
}

// ---------------------------------------------------------------------------
// With the game: a window of another process in the registry

// The fake game: a window that reports what reaches it, one line each,
// and goes when it is asked to close.
int32_t game_proc(const PlatMsg& m) {
    // wParam 1 is SIZE_MINIMIZED, so "size 1" is what minimising prints.
    switch (m.message) {
    case WM_SIZE: std::printf("size %u\n", m.wParam); break;
    case WM_USER: std::printf("user %u %d\n", m.wParam, m.lParam); break;
    case WM_CLOSE: std::printf("close\n"); break;
    default: break;
    }
    // Output to a pipe is buffered in blocks; without the flush the parent would wait for lines
    // that were already printed.
    std::fflush(stdout);
    // Destroying the window makes plat_IsWindow false, which ends the loop in game_main.
    if (m.message == WM_CLOSE) {
        plat_DestroyWindow(m.hwnd);
        return 0;
    }
    return plat_DefWindowProc(m);
}

// Runs in a forked child and leaves by _Exit, so it never returns into the test runner or runs its
// exit handlers. _Exit need not flush stdio either, hence the fflush before it.
void game_main(void*) {
    PlatOptions o;
    o.headless = true;
    if (!plat_InitWith(o)) std::_Exit(3);
    plat_RegisterClass("GyrfinGame", game_proc);
    PlatHandle w = plat_CreateWindow("GyrfinGame", "Gyrfin", 0, 0, 100, 100);
    // Printed only once the window exists: the parent takes the handle from this line and may use
    // it at once.
    std::printf("ready %u\n", w);
    std::fflush(stdout);
    // 6000 rounds of up to 10 ms bound the life of the child to about a minute, should nobody end
    // it.
    for (int i = 0; i < 6000 && plat_IsWindow(w); i++) {
        PlatMsg m;
        while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
        plat_WaitEvent(10);
    }
    std::printf("gone\n");
    std::fflush(stdout);
    plat_Shutdown();
    std::_Exit(0);
}

// Keeps the fake game in a child process for the length of a test. hwnd stays 0 when no "ready"
// line came, so tests check it before use. An empty old_rt stands for a variable that was not set.
struct FakeGame {
    PlatChild child;
    PlatHandle hwnd = 0;
    std::string old_rt;
    explicit FakeGame(const std::string& rt) {
        const char* o = std::getenv("GYRFIN_RUNTIME_DIR");
        old_rt = o ? o : "";
        // Set before the fork so that the child inherits it and registers its window where run()
        // makes the wizard look.
        setenv("GYRFIN_RUNTIME_DIR", rt.c_str(), 1);
        child = plat_ForkChild(game_main, nullptr);
        std::string line;
        while (plat_ReadChildLine(child, 10000, &line))
            if (line.rfind("ready ", 0) == 0) {
                hwnd = (PlatHandle)std::strtoul(line.c_str() + 6, nullptr, 10);
                break;
            }
    }
    ~FakeGame() {
        if (child.pid > 0) {
            // 15 is SIGTERM; the wait then collects the child, so that it is not left as a zombie.
            plat_SignalProcess(child, 15);
            plat_WaitProcess(child, 5000);
        }
        if (old_rt.empty()) unsetenv("GYRFIN_RUNTIME_DIR");
        else setenv("GYRFIN_RUNTIME_DIR", old_rt.c_str(), 1);
    }
    // Every line it printed until it ended (or the time ran out).
    std::string lines(uint32_t ms) {
        // The limit holds for each line, not for the whole: a game that keeps running costs one
        // full wait at the end, 1500 ms in the second case below.
        std::string all, line;
        while (plat_ReadChildLine(child, ms, &line)) {
            all += line + "\n";
            if (line == "gone") break;
        }
        return all;
    }
};

TEST(UpdateWizardGame, TheGameIsMinimisedClosedAndStartedAgainOrToldWhenNothingIsDue) {
    {
        SCOPED_TRACE("an update: the game is closed, the list's program started at the end");
        WizFolder w;
        w.serve("copy.dat", "new copy");
        w.serve("gyrfin.upd", "[HEADER]\r\nEXE=restart.sh --again\r\nPRODUCT=Gyrfin\r\n[COPY]\r\nCOPY=" +
                                  item("copy.dat", 8) + "\r\n");
        w.sign();
        RealFtp ftp(w.f.dir + "/srv");
        ASSERT_TRUE(ftp.up);
        w.ftp_config(ftp.address());
        w.schedule(0);
        w.put("restart.sh", "#!/bin/sh\necho \"$1\" > restarted.txt\n");
        fs::permissions(w.wiz + "/restart.sh", fs::perms(0755), fs::perm_options::replace);
        FakeGame game(w.rt);
        ASSERT_NE(game.hwnd, 0u);
        PlatProcessResult p = w.run({std::to_string(game.hwnd)}, kNextFinish);
        ASSERT_TRUE(p.exited) << p.output;
        EXPECT_EQ(p.exit_code, 0) << p.output;
        EXPECT_EQ(game.lines(3000), "size 1\nclose\ngone\n") << "minimised for the check, then closed";
        EXPECT_EQ(w.get("copy.dat"), "new copy");
        // The program is started at the very end and may still be running when the wizard has
        // exited, so its file is polled for up to 5 seconds.
        for (int i = 0; i < 250 && w.get("restarted.txt").empty(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(w.get("restarted.txt"), "--again\n") << "the product is started again";
        EXPECT_EQ(p.output.find("No update needed."), std::string::npos);
        EXPECT_TRUE(sanitizer_quiet(p)) << p.output;
    }
    {
        SCOPED_TRACE("nothing due: no dialog, the game is told and keeps running");
        WizFolder w;
        w.drive_config();
        w.serve("gyrfin.upd", "[HEADER]\r\n");
        w.sign();
        uint32_t future = (uint32_t)std::time(nullptr) + kDay;
        w.schedule(future);
        FakeGame game(w.rt);
        ASSERT_NE(game.hwnd, 0u);
        PlatProcessResult p = w.run({std::to_string(game.hwnd)}, "");
        ASSERT_TRUE(p.exited) << p.output;
        EXPECT_EQ(p.exit_code, 0) << p.output;
        // WM_USER carries 0 and the game's own handle. No size or close line may stand beside it:
        // a check that is not due leaves the game alone.
        EXPECT_EQ(game.lines(1500), "user 0 " + std::to_string(game.hwnd) + "\n");
        EXPECT_EQ(schedule_of(w.wiz), (int64_t)future);
    }
}

// ---------------------------------------------------------------------------
// Cancel

TEST(UpdateWizardCancel, CancelInTheMiddleOfADownloadEndsTheRunCleanly) {
    WizFolder w;
    std::string slow(600000, 'x');
    w.serve("slow.bin", slow);
    w.serve("gyrfin.upd", "[HEADER]\r\n[COPY]\r\nCOPY=" + item("slow.bin", slow.size()) + "\r\n");
    w.sign();
    RealFtp ftp(w.f.dir + "/srv", 40000);  // 15 s for the file
    ASSERT_TRUE(ftp.up);
    w.ftp_config(ftp.address());
    w.schedule(0);
    w.put("slow.bin", "old");
    auto start = std::chrono::steady_clock::now();
    // Next, then Cancel after 2 s on the progress page; the question takes Yes.
    PlatProcessResult p = w.run({"/FORCE"}, "0 answer yes\n0 press 1026\n0 press 1010\n80 press 1025\n", 60000);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(p.exited) << p.output;
    EXPECT_EQ(p.exit_code, 1) << p.output;
    // The whole file would take 15 seconds; 12 leaves room for the start and the 2 seconds before
    // Cancel, yet stays below that.
    EXPECT_LT(secs, 12.0) << "the download does not run on";
    EXPECT_NE(p.output.find("Are you sure you want to cancel?"), std::string::npos) << p.output;
    // The old file is only replaced by a complete download, so a cancelled one leaves it as it
    // was.
    EXPECT_EQ(w.get("slow.bin"), "old");
    EXPECT_FALSE(temp_files_left(w.wiz));
    EXPECT_EQ(schedule_of(w.wiz), 0);
    EXPECT_TRUE(sanitizer_quiet(p)) << p.output;
}

}  // namespace
