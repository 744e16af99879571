// The crash path: hex dumps, the register and stack dump, and real faults
// in child processes that must leave their files and die by their signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/system/app.h"
#include "engine/net/net.h"
#include "engine/system/crash.h"
#include "engine/system/sysmgr.h"
#include "sim/game.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

// Checks the crash dumps at three levels: dump functions called directly and compared with exact
// text, faults raised in child processes, and the built game struck by a signal. Results come back
// through read_file, which gives "<missing>" for a file that cannot be opened, so absence is
// compared like any content. A FaultCase carries one child's settings into crash_child, which
// fills the globals, installs the fault handlers and only then faults. The parent afterwards
// judges the child by how it ended and by the files in its folder.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The folder exists from construction until the end of the scope, so files must be read before the
// object goes. The loops below that declare one per row give each child an empty folder, and a
// file from one row cannot satisfy the next.
struct Dir {
    std::string path = plat_MakeTempDir("gyrfin-crash");
    ~Dir() { plat_RunProcess({"/bin/rm", "-rf", path}, {}, "", 10000); }
    std::string operator/(const char* name) const { return path + "/" + name; }
};

TEST(HexDump, RowsPaddingAndBounds) {
    Dir d;
    uint8_t buf[64];
    // Bytes 0 to 31 are letters that wrap after Z, so byte 26 is A again. That is why the second
    // row reads QRSTUVWXYZ and then ABCDEF.
    for (int i = 0; i < 64; i++) buf[i] = (uint8_t)(i < 32 ? 'A' + i % 26 : i);
    buf[1] = 0x07;  // not printable
    struct Row {
        // The size is what the caller reports and the capacity is what the buffer really holds.
        // The smaller one goes into the heading: 5000 with capacity 16 prints 16. A size of 0
        // makes no file at all.
        uint32_t size, capacity;
        const char* expect;  // null: no file
    } rows[] = {
        {0, 64, nullptr},
        {16, 64,
         "PACKET SIZE = 16 bytes\n\n"
         "00000000    41074344 45464748 494a4b4c 4d4e4f50     A.CDEFGHIJKLMNOP\n\n"},
        // 17 bytes: two rows, the second shows the bytes that follow in the buffer
        {17, 64,
         "PACKET SIZE = 17 bytes\n\n"
         "00000000    41074344 45464748 494a4b4c 4d4e4f50     A.CDEFGHIJKLMNOP\n"
         "00000010    51525354 55565758 595a4142 43444546     QRSTUVWXYZABCDEF\n\n"},
        // a reported size past the buffer is cut to it
        {5000, 16,
         "PACKET SIZE = 16 bytes\n\n"
         "00000000    41074344 45464748 494a4b4c 4d4e4f50     A.CDEFGHIJKLMNOP\n\n"},
        // a buffer that ends inside the last row: blanks, never a read past it
        {3, 3, "PACKET SIZE = 3 bytes\n\n00000000    410743                                  A.C             \n\n"},
    };
    int n = 0;
    for (const Row& r : rows) {
        // All rows share one folder, so each needs its own name to avoid being judged on the dump
        // of an earlier row.
        std::string name = d.path + "/dump" + std::to_string(n++) + ".txt";
        app_HexDumpToFile(buf, r.size, r.capacity, name.c_str());
        if (!r.expect) EXPECT_EQ(read_file(name), "<missing>");
        else EXPECT_EQ(read_file(name), r.expect) << r.size;
    }
    // A null buffer leaves no file even though the size and capacity are not zero.
    app_HexDumpToFile(nullptr, 100, 100, (d / "null.txt").c_str());
    EXPECT_EQ(read_file(d / "null.txt"), "<missing>");
}

// Expected text for the first six entries of the register array in the next test, so the two must
// change together. Each value is a literal 0, sixteen hex digits and an h. The space after the
// colon stands only in the left column and is compared too.
std::string register_lines() {
    return "RAX: 0000000000000000ah\tRBX:0000000000000000bh\n"
           "RCX: 0000000000000000ch\tRDX:0000000000000000dh\n"
           "RSI: 00000000000000010h\tRDI:00000000000000011h\n\n";
}

TEST(SysDump, RegistersAndEightRowsOfStack) {
    Dir d;
    // SysMgr is global, so fields left by an earlier test are cleared before the ones this dump
    // needs are set.
    SysMgr = SystemRecord{};
    SysMgr.app_name = "Q47 Gyrfin";
    SysMgr.version = "1.00.21.00L";
    // At eight words to a row, 64 words give the eight rows built below.
    SysMgr.dump_stack_dwords = 64;
    uint32_t stack[64];
    for (uint32_t i = 0; i < 64; i++) stack[i] = 0xA0000000u + i;
    // The stack pointer entry is the address of the local array, so the dump walks known words
    // instead of the real stack. Each word carries its own index, which shows up a skipped or
    // repeated one.
    uint64_t regs[PLAT_REG_COUNT] = {0xA, 0xB, 0xC, 0xD, 0x10, 0x11, 0x12, (uint64_t)(uintptr_t)stack,
                                     0xDEADBEEFCAFEull, 0x246, 0x33, 0x2B};
    sys_DumpRegisters(regs, (d / "SYSDUMP.TXT").c_str());
    std::string text = read_file(d / "SYSDUMP.TXT");
    ASSERT_EQ(text.rfind("Context dump of Q47 Gyrfin (1.00.21.00L) on ", 0), 0u) << text;
    // The heading ends in a part that changes from run to run, so only its start is compared. This
    // marker finds where it stops, and the three characters skipped below are the marker itself.
    size_t regs_at = text.find(" \n\n");
    ASSERT_NE(regs_at, std::string::npos);
    std::ostringstream sp;
    // The array's address differs between runs, so its sixteen digits are formatted here instead
    // of being written out.
    sp << std::hex;
    sp.width(16);
    sp.fill('0');
    sp << (uintptr_t)stack;
    std::string expect = register_lines() + "RBP: 00000000000000012h\tRSP:0" + sp.str() + "h\n" +
                         "RIP: 00000deadbeefcafeh\tEFlags:000000246h\n" + "SegCS: 000000033h\nSegSs: 00000002bh\n\n" +
                         "Stack:";
    // The line break comes before each row and a space follows each word, so the dump ends in a
    // space with no final line break. The last word is 7 * 8 + 7 = 63, printed as a000003f.
    for (int row = 0; row < 8; row++) {
        expect += "\n";
        for (int k = 0; k < 8; k++) {
            char w[16];
            std::snprintf(w, sizeof w, "%08x ", 0xA0000000u + row * 8 + k);
            expect += w;
        }
    }
    EXPECT_EQ(text.substr(regs_at + 3), expect);
}

TEST(SysDump, StackEndsWithErrorAtUnreadableMemory) {
    Dir d;
    SysMgr = SystemRecord{};
    SysMgr.dump_stack_dwords = 64;
    // Forty bytes are ten words. Of the 64 asked for, one full row and two more words can be read
    // before the guard page, and the dump must then report the error and return.
    uint8_t* sp = plat_AllocBeforeGuardPage(40);
    ASSERT_NE(sp, nullptr);
    std::memset(sp, 0x11, 40);
    uint64_t regs[PLAT_REG_COUNT] = {};
    regs[PLAT_REG_SP] = (uint64_t)(uintptr_t)sp;
    sys_DumpRegisters(regs, (d / "SYSDUMP.TXT").c_str());
    std::string text = read_file(d / "SYSDUMP.TXT");
    size_t at = text.find("Stack:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at), "Stack:\n11111111 11111111 11111111 11111111 11111111 11111111 11111111 11111111 "
                               "\n11111111 11111111 \nSTACK ERROR\n");
}

TEST(SysDump, UnopenableFileGivesTheBox) {
    // The log is shared by the process, so it is emptied first; otherwise the last entry could be
    // a box from earlier.
    plat_ClearMessageBoxLog();
    uint64_t regs[PLAT_REG_COUNT] = {};
    sys_DumpRegisters(regs, "/no/such/folder/SYSDUMP.TXT");
    ASSERT_FALSE(plat_MessageBoxLog().empty());
    EXPECT_EQ(plat_MessageBoxLog().back().caption, "SysMgr sys_DumpException");
    EXPECT_EQ(plat_MessageBoxLog().back().text, "System Dump file could not be opened.");
}

// --- real faults in children

enum Fault { NullWrite, Abort, DivideByZero };
// The directory pointer borrows from the test's Dir, which has to outlive the child's run.
struct FaultCase {
    Fault fault;
    const char* dir;
    bool stats;
    uint32_t single_player, local_client;
};

// The volatile operands keep the division from being worked out or dropped at compile time. The
// attribute keeps an instrumented build from reporting it before the processor raises its signal.
__attribute__((no_sanitize("undefined"))) int divide(int a, int b) {
    volatile int x = a, y = b;
    return x / y;
}

__attribute__((no_sanitize("undefined"))) void write_null() { *(volatile int*)nullptr = 1; }

void crash_child(void* arg) {
    const FaultCase& c = *(const FaultCase*)arg;
    // The dumps are written to the current folder, so this must come first. The exit codes 20, 21
    // and 22 tell which step went wrong, and the parent sees them as a normal exit instead of a
    // signal.
    if (!plat_SetCurrentDir(c.dir)) _Exit(20);
    if (!test_OpenGameWindow()) _Exit(21);
    sys_SetExceptionHook(app_OnException);
    sys_stats_files = c.stats ? 1 : 0;
    GameMode.single_player = c.single_player;
    GameMode.local_client = c.local_client;
    static uint8_t packet[LOOPBACK_BUFFER_SIZE];
    // Copies the sixteen letters without the terminator. The first four, "serv", are the 73657276
    // that the statistics test looks for.
    std::memcpy(packet, "server to client", 16);
    Loopback.to_client = packet;
    Loopback.to_client_size = 100000;  // larger than its buffer: cut to it
    static uint8_t message[NET_MESSAGE_MAX];
    Net.last_message = message;
    Net.last_size = 20;
    // From here on a fault enters the filter, so the globals that decide which files are written
    // have to be set above.
    plat_InstallFaultHandlers(sys_ExceptionFilter);
    switch (c.fault) {
    case NullWrite: write_null(); break;
    case Abort: std::abort();
    case DivideByZero: std::printf("%d", divide(1, 0)); break;
    }
    // Reached only when the fault did not end the process.
    _Exit(22);
}

TEST(CrashRoad, FaultsLeaveTheirDumpAndDieByTheirSignal) {
    struct Row {
        Fault fault;
        int signal;
    } rows[] = {{NullWrite, SIGSEGV}, {Abort, SIGABRT}, {DivideByZero, SIGFPE}};
    for (const Row& r : rows) {
        Dir d;
        FaultCase c{r.fault, d.path.c_str(), false, 1, 1};
        PlatProcessResult res = plat_RunInChild(crash_child, &c, 30000);
        // A handler that wrote the dump and then exited normally would fail here: the process has
        // to die by the signal that started it.
        EXPECT_FALSE(res.exited) << res.exit_code << " " << res.output;
        EXPECT_EQ(res.signal, r.signal) << res.output;
        std::string dump = read_file(d / "SYSDUMP.TXT");
        // Register values vary from run to run, so only fixed labels and the leading zero of some
        // values are looked for.
        for (const char* section : {"Context dump of Q47 Gyrfin (1.00.21.00L)", "RAX: 0", "\tEFlags:0", "SegSs: 0", "Stack:\n"})
            EXPECT_NE(dump.find(section), std::string::npos) << section << " in\n" << dump;
        EXPECT_EQ(read_file(d / "SYSSTATS.TXT"), "<missing>");  // no HXSTATS
    }
}

TEST(CrashRoad, StatisticsFilesFollowTheGameMode) {
    struct Row {
        uint32_t single_player, local_client;
        // netdata.txt appears when single_player is 0, and cl_data.txt when local_client is 1. The
        // row {0, 1} therefore expects both.
        bool netdata, cl_data;
    } rows[] = {{1, 1, false, true}, {0, 0, true, false}, {0, 1, true, true}};
    for (const Row& r : rows) {
        Dir d;
        FaultCase c{NullWrite, d.path.c_str(), true, r.single_player, r.local_client};
        PlatProcessResult res = plat_RunInChild(crash_child, &c, 30000);
        EXPECT_EQ(res.signal, SIGSEGV) << res.output;
        EXPECT_NE(read_file(d / "SYSDUMP.TXT"), "<missing>");
        EXPECT_NE(read_file(d / "SYSSTATS.TXT"), "<missing>");
        EXPECT_NE(read_file(d / "MEMSTATS.TXT"), "<missing>");
        EXPECT_EQ(read_file(d / "netdata.txt") != "<missing>", r.netdata);
        std::string cl = read_file(d / "cl_data.txt");
        EXPECT_EQ(cl != "<missing>", r.cl_data);
        if (r.cl_data) {
            // The heading must give the buffer's size and not the 100000 that crash_child
            // reported, which shows that the cut was made on this path too.
            std::string head = "PACKET SIZE = " + std::to_string(LOOPBACK_BUFFER_SIZE) + " bytes\n\n00000000    73657276";
            EXPECT_EQ(cl.rfind(head, 0), 0u) << cl.substr(0, 80);
        }
    }
}

TEST(CrashRoad, SignalFromOutsideTakesTheSameRoadInTheGame) {
    Dir d;
    test_LinkGameFolder(d.path);
    std::ofstream(d / "input.txt") << "4000 key 0x1B\n";
    PlatChild child = plat_SpawnProcess({std::string(GYRFIN_GAME_DIR) + "/gyrfin"},
                                        {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=real", "GYRFIN_INPUT=" + (d / "input.txt")},
                                        d.path);
    ASSERT_GT(child.pid, 0);
    // A fresh folder gets its default settings written during start-up,
    // inside the guarded region: once they are there, take them away again
    // and fault the game from outside.
    for (int i = 0; i < 3000 && read_file(d / "gyrfin.sav") == "<missing>"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait gives up after 3000 tries of 10 ms, about 30 seconds. A game that wrote no settings
    // by then fails here and is not signalled.
    ASSERT_NE(read_file(d / "gyrfin.sav"), "<missing>") << "the game did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // on to its first screen
    // Without this the last check would pass on the file written during start-up and prove nothing
    // about the way out.
    std::remove((d / "gyrfin.sav").c_str());
    ASSERT_TRUE(plat_SignalProcess(child, SIGSEGV));
    PlatProcessResult res = plat_WaitProcess(child, 30000);
    EXPECT_FALSE(res.exited) << res.output;
    EXPECT_EQ(res.signal, SIGSEGV) << res.output;
    std::string dump = read_file(d / "SYSDUMP.TXT");
    EXPECT_EQ(dump.rfind("Context dump of Q47 Gyrfin (1.00.21.00L)", 0), 0u) << dump;
    EXPECT_NE(dump.find("Stack:\n"), std::string::npos);
    EXPECT_NE(read_file(d / "gyrfin.sav"), "<missing>");  // saved again on the way out
}

}  // namespace
