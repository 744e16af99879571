// The browser's pictures: PCX decoding over small hand-made files (odd
// widths, transparency, damaged and foreign files), the run-length
// expansion's bounds, and the lookup order with its cache: the current
// folder first, then the page's server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lobby/http.h"
#include "lobby/image.h"
#include "platform/plat_socket.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// The colour of palette index i in the test files.
uint32_t colour_of(int i) { return ((uint32_t)(i * 3 & 255) << 16) | ((uint32_t)(255 - i) << 8) | (uint32_t)(i * 7 & 255); }

// An 8-bit version-5 PCX of w x h with pixels index(x, y), rows of bpl
// bytes (the pad bytes 0xEE), run-length coded.
std::vector<uint8_t> make_pcx(int w, int h, int bpl, int (*index)(int, int), uint8_t version = 5) {
    // The header starts as zeros, so the bytes not set below stay 0. The damaged-file cases patch
    // this header by index afterwards, so the offsets here and there must stay in step.
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = version;
    f[2] = 1;
    f[3] = 8;
    auto put16 = [&](size_t at, int v) {
        f[at] = (uint8_t)(v & 255);
        f[at + 1] = (uint8_t)(v >> 8);
    };
    put16(4, 0);
    put16(6, 0);
    // The header holds the last column and row, not the size: a width of 5 from left edge 0 is
    // stored as 4.
    put16(8, w - 1);
    put16(10, h - 1);
    f[65] = 1;
    put16(66, bpl);
    for (int y = 0; y < h; ++y) {
        // bpl must be at least w, because w pixels are written into a row of bpl bytes. The pad
        // bytes are coded along with the pixels, so a reader that ignored bpl would take the first
        // 0xEE for the start of the next row.
        std::vector<uint8_t> row(bpl, 0xEE);
        for (int x = 0; x < w; ++x) row[x] = (uint8_t)index(x, y);
        for (int x = 0; x < bpl;) {
            // A run stops at 63, since 192 + 63 = 255 is the largest count byte, and at the row's
            // end, so no run spans two rows.
            int run = 1;
            while (x + run < bpl && run < 63 && row[x + run] == row[x]) ++run;
            // A lone value of 192 or more would read as a count, so it is written as a run of one:
            // 200 becomes 0xC1 0xC8.
            if (run > 1 || row[x] >= 192) {
                f.push_back((uint8_t)(192 + run));
                f.push_back(row[x]);
            } else {
                f.push_back(row[x]);
            }
            x += run;
        }
    }
    // The marker byte and 256 three-byte colours make the last 769 bytes of the file, the piece
    // that the short-data test copies whole.
    f.push_back(12);
    for (int i = 0; i < 256; ++i) {
        uint32_t c = colour_of(i);
        f.push_back((uint8_t)(c >> 16));
        f.push_back((uint8_t)(c >> 8));
        f.push_back((uint8_t)c);
    }
    return f;
}

// Mixes transparent pixels with indices from 1 to 250: (5, 0) gives 0, and (1, 0) gives 1 + 37 =
// 38. The slope of the zeros differs from row to row, so a row that starts at the wrong byte shows
// up as a mismatch.
int pattern(int x, int y) { return (x + 3 * y) % 5 == 0 ? 0 : 1 + (x * 37 + y * 11) % 250; }
int solid7(int, int) { return 7; }
int solid9(int, int) { return 9; }

TEST(LobbyImage, OddWidthsDecodeWithoutShearing) {
    struct {
        int w, h, bpl;
    } sizes[] = {{3, 4, 4}, {5, 3, 6}, {1, 1, 2}, {64, 2, 64}, {130, 3, 130}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> f = make_pcx(s.w, s.h, s.bpl, pattern);
        PlatBitmap pic, mask;
        ASSERT_TRUE(Pcx_Decode(f.data(), (uint32_t)f.size(), &pic, &mask)) << s.w << "x" << s.h;
        ASSERT_EQ(pic.width, s.w);
        ASSERT_EQ(pic.height, s.h);
        ASSERT_EQ(mask.width, s.w);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                int i = pattern(x, y);
                // Palette entry 0 is green here (0x00FF00), yet the picture must hold 0 at those
                // pixels, so index 0 has to be blanked rather than looked up. The mask is white
                // there and black elsewhere.
                EXPECT_EQ(plat_BitmapPixel(pic, x, y), i ? colour_of(i) : 0u) << s.w << " at " << x << "," << y;
                EXPECT_EQ(plat_BitmapPixel(mask, x, y), i ? 0u : 0xFFFFFFu) << s.w << " at " << x << "," << y;
            }
    }
}

TEST(LobbyImage, ForeignAndDamagedFilesAreRefused) {
    // This 5x3 file is also one of the sizes decoded in the test above, so a refusal below comes
    // from the bytes each case changes.
    auto good = [] { return make_pcx(5, 3, 6, pattern); };
    struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"version 3", make_pcx(5, 3, 6, pattern, 3)},
        {"manufacturer byte", [&] { auto f = good(); f[0] = 0; return f; }()},
        {"4 bits per pixel", [&] { auto f = good(); f[3] = 4; return f; }()},
        {"right edge before the left", [&] { auto f = good(); f[4] = 9; return f; }()},
        {"bottom edge before the top", [&] { auto f = good(); f[6] = 9; return f; }()},
        {"a huge width", [&] { auto f = good(); f[8] = 0xFF; f[9] = 0xFF; f[66] = 0xFF; f[67] = 0xFF; return f; }()},
        {"a huge height", [&] { auto f = good(); f[10] = 0xFF; f[11] = 0xFF; return f; }()},
        {"lines shorter than the width", [&] { auto f = good(); f[66] = 4; return f; }()},
        {"a 100-byte file", [&] { auto f = good(); f.resize(100); return f; }()},
        {"no room for the palette", [&] { auto f = good(); f.resize(128 + 700); return f; }()},
        {"not a picture", std::vector<uint8_t>(2000, 'x')},
    };
    for (const auto& c : cases) {
        PlatBitmap pic, mask;
        EXPECT_FALSE(Pcx_Decode(c.file.data(), (uint32_t)c.file.size(), &pic, &mask)) << c.what;
    }
    PlatBitmap pic, mask;
    EXPECT_FALSE(Pcx_Decode(nullptr, 0, &pic, &mask));
}

// Missing pixel data is not a reason to refuse a file whose header and palette are sound: the
// pixels without data become index 0.
TEST(LobbyImage, ShortRunLengthDataLeavesTheRestTransparent) {
    std::vector<uint8_t> f = make_pcx(4, 4, 4, solid9);
    // Keep the header, one run and the palette: three rows have no data.
    std::vector<uint8_t> cut(f.begin(), f.begin() + 128);
    // The single run of four fills row 0, while the header still promises 16 pixels.
    cut.push_back(192 + 4);
    cut.push_back(9);
    cut.insert(cut.end(), f.end() - 769, f.end());
    PlatBitmap pic, mask;
    ASSERT_TRUE(Pcx_Decode(cut.data(), (uint32_t)cut.size(), &pic, &mask));
    EXPECT_EQ(plat_BitmapPixel(pic, 3, 0), colour_of(9));
    // The palette marker byte (12) is read as the next pixel, then nothing.
    EXPECT_EQ(plat_BitmapPixel(mask, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(plat_BitmapPixel(mask, 3, 3), 0xFFFFFFu);
}

TEST(LobbyImage, UnpackWritesExactlyTheCount) {
    struct {
        const char* what;
        std::vector<uint8_t> src;
        uint32_t count;
        std::vector<uint8_t> expect;
        // The number of source bytes consumed, where a caller would go on reading. A clipped run
        // still counts both its bytes, and an empty run counts two while writing nothing.
        uint32_t used;
    } cases[] = {
        {"literals", {1, 2, 3}, 3, {1, 2, 3}, 3},
        {"a run", {0xC3, 7, 4}, 4, {7, 7, 7, 4}, 3},
        {"a run clipped at the count", {0xFF, 5}, 4, {5, 5, 5, 5}, 2},
        {"a count with no value byte", {1, 0xC5}, 3, {1, 0, 0}, 2},
        {"source shorter than the count", {8}, 3, {8, 0, 0}, 1},
        {"an empty run", {0xC0, 9, 2}, 1, {2}, 3},
        {"a value of 192 and above needs a run", {0xC1, 0xC8}, 1, {0xC8}, 2},
    };
    for (const auto& c : cases) {
        // Four guard bytes follow the requested count; they must still be 0xAB after the call.
        std::vector<uint8_t> dst(c.count + 4, 0xAB);
        uint32_t used = Pcx_Unpack(c.src.data(), (uint32_t)c.src.size(), dst.data(), c.count);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + c.count), c.expect) << c.what;
        EXPECT_EQ(used, c.used) << c.what;
        for (uint32_t i = c.count; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xAB) << c.what << " wrote past the count";
    }
}

// The mask is drawn first with AND, which keeps the background under white and clears it under
// black; the picture is then added with OR. In the opposite order the black mask would wipe out
// the pixels just drawn.
TEST(LobbyImage, MaskAndPictureShowTheBackgroundThroughIndexZero) {
    std::vector<uint8_t> f = make_pcx(3, 2, 4, [](int x, int) { return x == 1 ? 0 : 40; });
    PlatBitmap pic, mask;
    ASSERT_TRUE(Pcx_Decode(f.data(), (uint32_t)f.size(), &pic, &mask));
    PlatBitmap target = plat_MakeBitmap32(5, 4);
    PlatDC* dc = plat_CreateBitmapDC(&target);
    ASSERT_NE(dc, nullptr);
    const int32_t all[4] = {0, 0, 5, 4};
    plat_FillRect(dc, all, 0x00123456);  // COLORREF: blue 0x12, green 0x34, red 0x56
    Image_Draw(dc, mask, 1, 1, SRCAND);
    Image_Draw(dc, pic, 1, 1, SRCPAINT);
    plat_DeleteDC(dc);
    // Taken from a corner outside the drawn area, so the checks need not know how the fill colour
    // is laid out in a pixel.
    const uint32_t background = plat_BitmapPixel(target, 0, 0);
    // Without the mask the red byte would be 0x78 | 0x56 = 0x7E instead of 0x78.
    EXPECT_EQ(plat_BitmapPixel(target, 1, 1), colour_of(40));
    EXPECT_EQ(plat_BitmapPixel(target, 2, 1), background);
    EXPECT_EQ(plat_BitmapPixel(target, 3, 2), colour_of(40));
    // The picture covers columns 1 to 3 and rows 1 to 2, so this pixel lies just past its lower
    // right corner.
    EXPECT_EQ(plat_BitmapPixel(target, 4, 3), background);
}

void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next lookup reads it.
    std::ofstream(name, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// Serves one file to each GET and notes the paths asked for.
struct PictureServer {
    PlatSocket listener;
    uint16_t port = 0;
    // file and asked are shared with the server thread without a lock. The test replaces file only
    // between requests and reads asked after joining the thread.
    std::vector<uint8_t> file;
    std::vector<std::string> asked;
    std::atomic<bool> stop{false};
    std::thread thread;
    PictureServer() {
        plat_SocketStartup();
        listener = plat_SocketOpen();
        // Port 0 lets the system choose a free port on the loopback address; the chosen one is
        // read back below for the page address.
        plat_SocketBind(listener, PlatSockAddr{0x7F000001u, 0});
        plat_SocketListen(listener, 4);
        PlatSockAddr a;
        plat_SocketLocalAddress(listener, &a);
        port = a.port;
        // Started last, once the listener is ready, because the thread uses it at once.
        thread = std::thread([this] {
            while (!stop) {
                // The bounded wait brings the loop back to look at stop, so that joining the
                // thread does not hang when no client connects.
                PlatSocket c = plat_SocketAccept(listener, nullptr, 100);
                if (c == PLAT_INVALID_SOCKET) continue;
                std::string req;
                char buf[2048];
                while (req.find("\r\n\r\n") == std::string::npos) {
                    int32_t r = plat_SocketRecv(c, buf, sizeof buf, 2000);
                    if (r <= 0) break;
                    req.append(buf, (size_t)r);
                }
                asked.push_back(req.substr(0, req.find("\r\n")));
                // The reply carries no Content-Length; closing the connection after the file marks
                // its end.
                std::string head = "HTTP/1.0 200 OK\r\nContent-Type: image/x-pcx\r\n\r\n";
                plat_SocketSend(c, head.data(), (uint32_t)head.size(), 2000);
                plat_SocketSend(c, file.data(), (uint32_t)file.size(), 2000);
                plat_SocketClose(c);
            }
        });
    }
    ~PictureServer() {
        stop = true;
        // The thread must finish before its listener is closed. The test may have joined it
        // already, hence the check.
        if (thread.joinable()) thread.join();
        plat_SocketClose(listener);
        plat_SocketCleanup();
    }
};

class LobbyImageLookup : public ::testing::Test {
protected:
    ScratchDir dir{"lobbyimg"};
    std::string here;
    void SetUp() override {
        PlatOptions o;
        o.headless = true;
        ASSERT_TRUE(plat_InitWith(o)) << plat_LastError();
        Http.initialised = false;
        ASSERT_EQ(Http_Init(), 0);
        Image_Reset();
        here = fs::current_path().string();
        ASSERT_TRUE(plat_SetCurrentDir(dir));
    }
    void TearDown() override {
        // Leaves the scratch folder before the dir member is destroyed, which happens after
        // TearDown.
        plat_SetCurrentDir(here);
        Image_Reset();
        Http_Shutdown();
        plat_Shutdown();
    }
};

TEST_F(LobbyImageLookup, LocalFolderFirstThenCache) {
    write_file("logo.pcx", make_pcx(5, 3, 6, solid7));
    // The folder and the extension of the name are dropped for the local lookup, so this finds
    // logo.pcx, while the entry keeps the name as it was asked for.
    int32_t a = Image_Get(nullptr, "pics/logo.gif");
    ASSERT_GE(a, 0);
    const ImageEntry* e = Image_Entry(a);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "pics/logo.gif");
    EXPECT_EQ(e->picture.width, 5);
    EXPECT_EQ(plat_BitmapPixel(e->picture, 4, 2), colour_of(7));

    // The same name later comes from the cache even when the file changed.
    write_file("logo.pcx", make_pcx(9, 9, 10, solid9));
    EXPECT_EQ(Image_Get(nullptr, "pics/logo.gif"), a);
    EXPECT_EQ(Image_Entry(a)->picture.width, 5);
    // Another name for the changed file is a new entry.
    int32_t b = Image_Get(nullptr, "LOGO.PNG");
    ASSERT_GE(b, 0);
    EXPECT_NE(b, a);
    EXPECT_EQ(Image_Entry(b)->picture.width, 9);

    // A file that is not a PCX shows nothing and takes no entry.
    write_file("notpcx.pcx", std::vector<uint8_t>(3000, 'n'));
    EXPECT_EQ(Image_Get(nullptr, "notpcx.jpg"), -1);
    EXPECT_EQ(Images.count, 2);
    // Nor does a picture that is nowhere (on a local page).
    EXPECT_EQ(Image_Get(nullptr, "nowhere.gif"), -1);
    EXPECT_EQ(Images.count, 2);
    // With two entries the valid numbers are 0 and 1, so the count itself is already out of range.
    EXPECT_EQ(Image_Entry(2), nullptr);
    EXPECT_EQ(Image_Entry(-1), nullptr);
}

TEST_F(LobbyImageLookup, PicturesOfServerPagesComeFromTheirFolder) {
    PictureServer srv;
    srv.file = make_pcx(3, 3, 4, pattern);
    const std::string page = "HTTP://127.0.0.1:" + std::to_string(srv.port) + "/lobby/list.htm";
    // From here on, names are resolved against this page, so a picture missing locally is asked
    // for under /lobby/.
    Url_KeepBase(&PageBases, page.c_str());

    int32_t a = Image_Get(nullptr, "art/Banner.GIF");
    ASSERT_GE(a, 0) << Http.last_error;
    EXPECT_EQ(Image_Entry(a)->picture.width, 3);
    // A leading slash starts at the server's root instead of the page's folder.
    int32_t root = Image_Get(nullptr, "/top.jpg");
    ASSERT_GE(root, 0) << Http.last_error;

    // A local file of the base name is used before the server is asked.
    write_file("local.pcx", make_pcx(2, 2, 2, solid7));
    ASSERT_GE(Image_Get(nullptr, "art/local.png"), 0);

    // A server page cannot make the browser read local files by address.
    fs::create_directory("secret");
    // The file exists and is a valid picture, so the -1 below is a refusal and not a missing file.
    write_file("secret/key.pcx", make_pcx(2, 2, 2, solid7));
    EXPECT_EQ(Image_Get(nullptr, "FILE://secret/key.pcx"), -1);
    EXPECT_EQ(Image_Get(nullptr, "file://secret\\..\\secret/nokey.pcx"), -1);

    // A picture larger than the page buffer shows nothing.
    srv.file = make_pcx(400, 400, 400, pattern);
    ASSERT_GT(srv.file.size(), HTTP_PAGE_SIZE);
    EXPECT_EQ(Image_Get(nullptr, "huge.gif"), -1);
    EXPECT_EQ(Images.count, 3);

    // Joining first makes asked complete and ends the other thread's use of it.
    srv.stop = true;
    srv.thread.join();
    std::vector<std::string> want = {"GET /lobby/art/Banner.pcx HTTP/1.0", "GET /top.pcx HTTP/1.0",
                                     "GET /lobby/huge.pcx HTTP/1.0"};
    // The exact list also shows that neither the local picture nor the FILE names caused a
    // request, and that the oversized one was fetched before it was turned down.
    EXPECT_EQ(srv.asked, want);
}

TEST_F(LobbyImageLookup, NamesBeyondTheFieldAreRefused) {
    const std::string long_name(IMAGE_NAME_MAX + 1, 'p');
    EXPECT_EQ(Image_Get(nullptr, long_name.c_str()), -1);
    EXPECT_EQ(Image_Get(nullptr, ""), -1);
    EXPECT_EQ(Image_Get(nullptr, nullptr), -1);
    EXPECT_EQ(Images.count, 0);
}

}  // namespace
