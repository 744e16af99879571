// Whole update runs against a real FTP server on loopback: the manifest
// and every item fetched over FTP, checked, put in place and stamped; an
// item the server does not have and one whose place is taken fail, and
// the others still arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/update/update_harness.h"
#include "update/ftp.h"
#include "update/items.h"
#include "update/updcfg.h"
#include "update/update_local.h"
#include "update/verify.h"
#include "update/xfer.h"

namespace fs = std::filesystem;

namespace {

// Files just written or fetched have the current time, so a file that reads this time has been
// stamped.
constexpr uint32_t T_LIST = 1700000000u;

bool temp_files_left(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("WIZ", 0) == 0) return true;
    return false;
}

// i * 7 repeats every 256 bytes; adding i >> 8 shifts each block, so byte 256 is 1 where byte 0 is
// 0, and a lost or doubled block would show.
std::string binary_fixture() {
    std::string b;
    for (int i = 0; i < 70000; i++) b.push_back((char)((i * 7 + (i >> 8)) & 0xFF));
    b += std::string("\x0d\x0a\x00\x1a\xff\x0a\x0d", 7);  // what a text transfer would change
    return b;
}

TEST(UpdateFtpServer, AWholeRunFetchesChecksAndPlacesEveryItem) {
    TestFolder f;
    const std::string server = f.dir + "/srv/gyrfin";
    fs::create_directories(server + "/english");
    fs::create_directories(f.dir + "/wiz");
    const std::string binary = binary_fixture();
    f.write("srv/gyrfin/bin.dat", binary);
    f.write("srv/gyrfin/copy.dat", "new copy");
    f.write("srv/gyrfin/busy.dat", "busy");
    f.write("srv/gyrfin/empty.dat", "");
    f.write("srv/gyrfin/english/loc.dat", "english text");
    f.write("srv/gyrfin/gyrfin.upd", "[HEADER]\r\nDST=gyrfin.pff\r\n");
    // Signing comes after the last write to the server folder, since a file changed later no
    // longer matches the manifest. The FTP root is one level up, which is why the update folder is
    // "/gyrfin/".
    upd_SignWithTestKey(server);
    RealFtp ftp(f.dir + "/srv");
    ASSERT_TRUE(ftp.up) << "the FTP server did not start (python3-pyftpdlib)";

    ASSERT_TRUE(plat_SetCurrentDir(f.dir + "/wiz"));
    f.write("wiz/copy.dat", "old copy");
    upd_SetMode("copy.dat", 0754);
    f.write("wiz/language.dat", "english/\r\n");
    // A folder with something in it can be neither deleted as a file nor replaced by one, so
    // busy.dat is fetched but cannot be put in place.
    fs::create_directories(f.dir + "/wiz/busy.dat/inside");
    UpdHarness h;
    std::snprintf(UpdConf.dir, sizeof UpdConf.dir, "/gyrfin/");
    std::snprintf(UpdConf.cmd, sizeof UpdConf.cmd, "gyrfin.upd");
    // The two items that fail come first, so the later ones show that the run goes on. A value
    // reads name, time, size.
    ADDLINK(("missing.dat," + std::to_string(T_LIST) + ",4").c_str(), ITEM_COPY);
    ADDLINK(("busy.dat," + std::to_string(T_LIST) + ",4").c_str(), ITEM_COPY);
    ADDLINK(("copy.dat," + std::to_string(T_LIST) + ",8").c_str(), ITEM_COPY);
    ADDLINK(("bin.dat," + std::to_string(T_LIST) + "," + std::to_string(binary.size())).c_str(), ITEM_COPY);
    ADDLINK(("empty.dat," + std::to_string(T_LIST) + ",0").c_str(), ITEM_COPY);
    ADDLINK(("loc.dat," + std::to_string(T_LIST) + ",12").c_str(), ITEM_LOCALISED);
    int64_t list = 0, manifest = 0, sig = 0;
    bool loaded = false;
    ASSERT_TRUE(h.RunWorker(
        [&] {
            ASSERT_EQ(FileInit(h.window), 1);
            ASSERT_EQ(FileConnect(h.window, ftp.address().c_str()), 1);
            ASSERT_EQ(FileChangeDir(h.window, UpdConf.dir), 1);
            // No list gives the size of these three files, so each call names an upper limit in
            // place of an exact size.
            list = FileGetUpTo(h.window, UpdConf.cmd, UpdConf.cmd, UPD_LIST_MAX);
            manifest = FileGetUpTo(h.window, VERIFY_MANIFEST_NAME, VERIFY_MANIFEST_NAME, VERIFY_MAX_MANIFEST);
            sig = FileGetUpTo(h.window, VERIFY_SIGNATURE_NAME, VERIFY_SIGNATURE_NAME, VERIFY_SIG_SIZE);
            std::string why;
            // The order counts: Verify_Load has to accept the manifest and its signature before
            // Verify_File can check the list against it, and && skips the second when the first
            // fails.
            loaded = Verify_Load(VERIFY_MANIFEST_NAME, VERIFY_SIGNATURE_NAME, &why) &&
                     Verify_File(UpdConf.cmd, UpdConf.cmd, &why);
            EXPECT_TRUE(loaded) << why;
            ItemPrune();
            ItemProcess(ITEM_COPY, 0);
            ItemProcess(ITEM_LOCALISED, 0);
            FileDisconnect();
            FileExit();
        },
        60000));
    // "[HEADER]" and "DST=gyrfin.pff" with their line ends make 10 + 16 bytes.
    EXPECT_EQ(list, 26);
    EXPECT_GT(manifest, 0);
    EXPECT_EQ(sig, 64);
    EXPECT_TRUE(loaded);
    std::vector<std::string> m = UpdHarness::Messages();
    // The messages follow the order of the list: one for missing.dat, then a warning and an error
    // for busy.dat.
    ASSERT_EQ(m.size(), 3u) << (m.empty() ? "" : m[0]);
    EXPECT_EQ(m[0].rfind("FTP_ERR: Server response 550", 0), 0u) << m[0];
    EXPECT_EQ(m[1].rfind("WARNING: Could not delete file. (busy.dat)", 0), 0u) << m[1];
    EXPECT_EQ(m[2].rfind("ERROR: Could not move file. (busy.dat)", 0), 0u) << m[2];
    EXPECT_TRUE(Transfer.error) << "the run ends with an error";
    EXPECT_FALSE(Transfer.abort) << "a missing file does not end the run";
    EXPECT_EQ(f.read("wiz/copy.dat"), "new copy");
    EXPECT_EQ(upd_FileTime("copy.dat"), T_LIST);
    unsigned mode = 0;
    upd_GetMode("copy.dat", &mode);
    EXPECT_EQ(mode, 0754u);
    EXPECT_EQ(f.read("wiz/bin.dat"), binary) << "byte-exact";
    EXPECT_TRUE(upd_Exists("empty.dat")) << "an empty file is a file";
    EXPECT_EQ(upd_FileTime("empty.dat"), T_LIST);
    EXPECT_EQ(f.read("wiz/loc.dat"), "english text");
    EXPECT_FALSE(upd_Exists("missing.dat"));
    EXPECT_FALSE(temp_files_left(f.dir + "/wiz"));
    // After the list, manifest and signature come busy.dat with 4, copy.dat with 8, bin.dat, and
    // loc.dat with 12; missing.dat and empty.dat add nothing.
    EXPECT_EQ(Transfer.finished_bytes.load(), 26u + manifest + 64u + 4u + 8u + binary.size() + 12u)
        << "the bytes of every file fetched, the refused one too";
    ASSERT_TRUE(plat_SetCurrentDir(f.dir));
}

}  // namespace
