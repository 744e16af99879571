// The platform layer: the input script, file names, the fast clock, PNG
// snapshots and atomic saves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace {

// Exercises the platform layer through its public calls: script parsing and delivery, key data,
// timers on both clocks, path lookup, atomic writes, PNG output and child processes. Tests that
// need a running platform start it with plat_InitWith and end with plat_Shutdown, so each begins
// with its own clock and queue. With the fast clock, time moves when a test advances it or waits,
// which makes exact times and firing orders comparable. The file tests share a fixture that
// creates a temporary folder and removes it afterwards.
TEST(InputScript, ParsesEveryVerb) {
    std::vector<PlatScriptEvent> ev;
    std::string err;
    const char* script =
        "# a comment line\n"
        "40 key 0x1B\n"
        "41 down 65   # trailing comment\n"
        "42 up 0x41\r\n"
        "43 char 0xE9\n"
        "44 text Hello # world\n"
        "45 move 320 240\n"
        "46 click 10 20\n"
        "47 rclick 0x10 0x20\n"
        "48 close\n"
        "\n"
        "49 snap title_1\n";
    ASSERT_TRUE(plat_ParseInputScript(script, &ev, &err)) << err;
    // Twelve script lines give ten events, as the comment line and the blank line yield none.
    ASSERT_EQ(ev.size(), 10u);
    EXPECT_EQ(ev[0].tick, 40u);
    EXPECT_EQ(ev[0].verb, PlatScriptEvent::Key);
    EXPECT_EQ(ev[0].a, 0x1Bu);
    EXPECT_EQ(ev[1].a, 65u);
    EXPECT_EQ(ev[2].verb, PlatScriptEvent::Up);
    EXPECT_EQ(ev[3].a, 0xE9u);
    // The text verb keeps everything after it, including the # that starts a comment on the "down"
    // line.
    EXPECT_EQ(ev[4].text, "Hello # world");
    EXPECT_EQ(ev[5].a, 320u);
    EXPECT_EQ(ev[5].b, 240u);
    EXPECT_EQ(ev[7].verb, PlatScriptEvent::RClick);
    EXPECT_EQ(ev[7].b, 0x20u);
    EXPECT_EQ(ev[8].verb, PlatScriptEvent::Close);
    EXPECT_EQ(ev[9].text, "title_1");
}

TEST(InputScript, RejectsBadLinesNamingThem) {
    struct Row {
        const char* script;
        const char* error;
    } rows[] = {
        {"x key 1\n", "line 1"},           {"1 jump 3\n", "unknown verb"},
        {"1 key\n", "bad number"},         {"1 key 256\n", "bad number"},
        {"1 char 0x1FF\n", "bad number"},  {"1 move 10\n", "bad number"},
        {"1 close now\n", "too many"},     {"1 snap ../etc/x\n", "plain file name"},
        {"1 snap\n", "plain file name"},   {"\n\n1 key 0xZZ\n", "line 3"},
        {"99999999999 key 1\n", "tick"},
    };
    for (const Row& r : rows) {
        std::vector<PlatScriptEvent> ev;
        std::string err;
        EXPECT_FALSE(plat_ParseInputScript(r.script, &ev, &err)) << r.script;
        EXPECT_NE(err.find(r.error), std::string::npos) << r.script << " -> " << err;
    }
}

TEST(InputScript, EventsArriveAtTheirTickAsMessages) {
    PlatOptions o;
    o.fast_clock = true;
    // The events are listed out of tick order to show that delivery follows the tick: the click of
    // tick 1 arrives before the key of tick 2.
    ASSERT_TRUE(plat_InitWith(o, "2 key 0x1B\n1 click 5 6\n3 text ab\n"));
    static std::vector<PlatMsg> got;
    // A static outlives the test body, so messages from an earlier run in the same process are
    // dropped first.
    got.clear();
    ASSERT_TRUE(plat_RegisterClass("T", [](const PlatMsg& m) {
        got.push_back(m);
        return 0;
    }));
    PlatHandle w = plat_CreateWindow("T", "t", 0, 0, 640, 480);
    ASSERT_NE(w, 0u);
    PlatMsg m;
    EXPECT_FALSE(plat_PeekMessage(&m));  // nothing due at time 0
    plat_AdvanceClock(25);
    while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
    // At 25 ms just tick 1 is due. One click becomes a move, a press and a release, with x in the
    // low half of lParam and y in the high half: 5 | 6 << 16.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, (uint32_t)WM_MOUSEMOVE);
    EXPECT_EQ(got[1].message, (uint32_t)WM_LBUTTONDOWN);
    EXPECT_EQ(got[1].lParam, 5 | (6 << 16));
    EXPECT_EQ(got[2].message, (uint32_t)WM_LBUTTONUP);
    got.clear();
    plat_AdvanceClock(50);
    while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
    // By 75 ms ticks 2 and 3 are due: the key gives a press and a release, and the text gives one
    // WM_CHAR for each letter.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, (uint32_t)WM_KEYDOWN);
    EXPECT_EQ(got[0].wParam, 0x1Bu);
    EXPECT_EQ(got[1].message, (uint32_t)WM_KEYUP);
    EXPECT_EQ(got[2].message, (uint32_t)WM_CHAR);
    EXPECT_EQ(got[2].wParam, (uint32_t)'a');
    EXPECT_EQ(got[3].wParam, (uint32_t)'b');
    plat_Shutdown();
}

TEST(KeyData, ExtendedKeysCarryBit24) {
    EXPECT_TRUE(plat_KeyLParam(VK_LEFT, false, false) & KF_EXTENDED_BIT);
    EXPECT_TRUE(plat_KeyLParam(VK_DELETE, false, false) & KF_EXTENDED_BIT);
    EXPECT_FALSE(plat_KeyLParam(VK_ESCAPE, false, false) & KF_EXTENDED_BIT);
    EXPECT_FALSE(plat_KeyLParam('A', false, false) & KF_EXTENDED_BIT);
    // Bits 16 to 23 carry the scan code, which is 1 for Escape.
    EXPECT_EQ((plat_KeyLParam(VK_ESCAPE, false, false) >> 16) & 0xFF, 0x01);
    EXPECT_LT(plat_KeyLParam('A', true, false), 0);  // release: bit 31
    // The third argument sets bit 29, which marks Alt as held.
    EXPECT_TRUE(plat_KeyLParam(VK_F4, false, true) & (1 << 29));
}

TEST(FastClock, TimersFireInDeadlineOrderAndCount) {
    PlatOptions o;
    o.fast_clock = true;
    ASSERT_TRUE(plat_InitWith(o));
    static std::string order;
    order.clear();
    uint32_t a = plat_TimerStart(25, [](uint32_t, uintptr_t) { order += 'a'; }, 0);
    uint32_t b = plat_TimerStart(100, [](uint32_t, uintptr_t) { order += 'b'; }, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    plat_AdvanceClock(200);
    // Timer a fires at 25, 50, 75 and 100, and b at 100. Both are due at 100, where a comes first.
    // The same pattern repeats up to 200, making 8 + 2 = 10 events.
    EXPECT_EQ(order, "aaaabaaaab");
    EXPECT_EQ(plat_TimerEventCount(), 10u);
    EXPECT_EQ(plat_TimeGetTime(), 200u);
    plat_TimerKill(a);
    plat_AdvanceClock(100);
    // With a killed, the step from 200 to 300 adds a single b.
    EXPECT_EQ(order, "aaaabaaaabb");
    // A wait with nothing queued jumps to the next deadline.
    plat_WaitEvent(1000);
    EXPECT_EQ(plat_TimeGetTime(), 400u);
    EXPECT_EQ(order, "aaaabaaaabbb");
    plat_TimerKill(b);
    plat_WaitEvent(1000);  // no timer left: the whole wait passes
    EXPECT_EQ(plat_TimeGetTime(), 1400u);
    plat_Shutdown();
}

TEST(RealClock, TimerWakesAWait) {
    PlatOptions o;
    ASSERT_TRUE(plat_InitWith(o));
    uint32_t t = plat_TimerStart(10, [](uint32_t, uintptr_t) {}, 0);
    ASSERT_NE(t, 0u);
    uint32_t before = plat_TimerEventCount();
    // Bounded at 200 waits of 100 ms, so a timer that does not fire fails the test after about 20
    // seconds instead of hanging it. The check below accepts more than three events, since real
    // time may let extra ones through.
    for (int i = 0; i < 200 && plat_TimerEventCount() < before + 3; i++) plat_WaitEvent(100);
    EXPECT_GE(plat_TimerEventCount(), before + 3);
    plat_TimerKill(t);
    plat_Shutdown();
}

class TempDir : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = plat_MakeTempDir("gyrfin-test");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000);
    }
    // Writes under the exact name given, without the case-blind lookup, so tests control the
    // spelling on disk. Parent folders are not created and have to exist already.
    void write(const std::string& rel, const std::string& text) {
        std::ofstream(dir + "/" + rel, std::ios::binary) << text;
    }
};

TEST_F(TempDir, NamesResolveWithoutRegardToCaseAndWithBackslashes) {
    plat_RunProcess({"/bin/mkdir", "-p", dir + "/Data/Sub"}, {}, "", 10000);
    write("Q47MENU.BIN", "m");
    write("Data/Sub/c1m1.orf", "o");
    // Existing parts of a path take the spelling found on disk. A missing last part keeps the name
    // as asked for, and a path whose folder is missing comes back unchanged.
    struct Row {
        std::string name, expect;
    } rows[] = {
        {dir + "/q47menu.bin", dir + "/Q47MENU.BIN"},
        {dir + "/Q47MENU.BIN", dir + "/Q47MENU.BIN"},
        {dir + "\\DATA\\SUB\\C1M1.ORF", dir + "/Data/Sub/c1m1.orf"},
        {dir + "/data/sub/new.sav", dir + "/Data/Sub/new.sav"},  // a new file keeps its name
        {dir + "/nothere/x.txt", dir + "/nothere/x.txt"},
    };
    for (const Row& r : rows) EXPECT_EQ(plat_ResolvePath(r.name.c_str()), r.expect) << r.name;
    EXPECT_TRUE(plat_FileExists((dir + "/data\\SUB/C1M1.orf").c_str()));
    EXPECT_FALSE(plat_FileExists((dir + "/data").c_str()));
    EXPECT_TRUE(plat_DirExists((dir + "/data").c_str()));
}

TEST_F(TempDir, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    write("gyrfin.sav", "old contents that are longer");
    // Spelled in capitals while the file on disk is in lower case: the write has to land in the
    // existing file and not create a second one.
    std::string path = dir + "/GYRFIN.SAV";
    const uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(plat_WriteFileAtomic(path.c_str(), data));
    std::ifstream in(dir + "/gyrfin.sav", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), std::string("\x01\x02\x03", 3));
    PlatProcessResult ls = plat_RunProcess({"/bin/ls", "-a", dir}, {}, "", 10000);
    // The listing would show a leftover temporary as well as a second file under the capital
    // spelling.
    EXPECT_EQ(ls.output, ".\n..\ngyrfin.sav\n");
    EXPECT_FALSE(plat_WriteFileAtomic((dir + "/no/such/dir/f").c_str(), data));
}

// Inflates the stored blocks that the encoder writes.
std::vector<uint8_t> unstore(const std::vector<uint8_t>& z) {
    std::vector<uint8_t> out;
    // Skips the two-byte zlib header. Each stored block then has one header byte, a little-endian
    // length, the complement of that length, and the bytes themselves. The checksum after the last
    // block is not read.
    size_t p = 2;
    for (;;) {
        uint8_t hdr = z.at(p);
        size_t n = z.at(p + 1) | (z.at(p + 2) << 8);
        EXPECT_EQ((n ^ 0xFFFF), (size_t)(z.at(p + 3) | (z.at(p + 4) << 8)));
        out.insert(out.end(), z.begin() + (long)p + 5, z.begin() + (long)(p + 5 + n));
        p += 5 + n;
        // Bit 0 of the header byte marks the final block.
        if (hdr & 1) break;
    }
    return out;
}

TEST(Png, EncodesRgbRowsBehindFilterBytes) {
    // A row takes 1 + 300 * 3 = 901 bytes, so 250 rows make 225250. A stored block holds at most
    // 65535 bytes, so at least four are needed.
    const int w = 300, h = 250;  // more than one stored block
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    // Row starts differ: 900 * 7 is 156 modulo 256, so a row copied from its neighbour would not
    // match.
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> png = plat_EncodePngRgb(rgb.data(), w, h);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    auto be32 = [&](size_t at) {
        return (uint32_t)png[at] << 24 | (uint32_t)png[at + 1] << 16 | (uint32_t)png[at + 2] << 8 | png[at + 3];
    };
    EXPECT_EQ(be32(16), (uint32_t)w);
    EXPECT_EQ(be32(20), (uint32_t)h);
    // The 8-byte signature and the 25-byte IHDR chunk come first. Within IHDR the width lies at 8
    // + 8 = 16 and the height at 20. The test expects all pixel data in one IDAT chunk directly
    // behind it.
    size_t idat = 33;
    ASSERT_EQ(std::string(png.begin() + (long)idat + 4, png.begin() + (long)idat + 8), "IDAT");
    uint32_t len = be32(idat);
    std::vector<uint8_t> z(png.begin() + (long)idat + 8, png.begin() + (long)(idat + 8 + len));
    std::vector<uint8_t> raw = unstore(z);
    ASSERT_EQ(raw.size(), (size_t)(w * 3 + 1) * h);
    for (int y = 0; y < h; y++) {
        // Filter byte 0 means the row is stored as it is, so the bytes after it can be compared
        // directly with the input.
        EXPECT_EQ(raw[(size_t)y * (w * 3 + 1)], 0);
        EXPECT_EQ(0, std::memcmp(&raw[(size_t)y * (w * 3 + 1) + 1], &rgb[(size_t)y * w * 3], (size_t)w * 3));
    }
}

TEST(Process, ReportsExitCodesSignalsAndTimeouts) {
    PlatProcessResult ok = plat_RunProcess({"/bin/sh", "-c", "echo hi; exit 3"}, {}, "", 10000);
    EXPECT_TRUE(ok.exited);
    EXPECT_EQ(ok.exit_code, 3);
    EXPECT_EQ(ok.output, "hi\n");
    PlatProcessResult env = plat_RunProcess({"/bin/sh", "-c", "echo $GYRFIN_X"}, {"GYRFIN_X=42"}, "", 10000);
    EXPECT_EQ(env.output, "42\n");
    PlatProcessResult slow = plat_RunProcess({"/bin/sleep", "10"}, {}, "", 200);
    EXPECT_TRUE(slow.timed_out);
    // abort would end the test program itself, so it runs in a child. Signal 6 is SIGABRT, and a
    // death by signal does not count as exited.
    PlatProcessResult crash = plat_RunInChild([](void*) { std::abort(); }, nullptr, 10000);
    EXPECT_FALSE(crash.exited);
    EXPECT_EQ(crash.signal, 6);
}

}  // namespace
