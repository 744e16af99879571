// The movie player on the headless screen: the block codec, movies made by
// the encoder decoded to their exact frames, palettes and sound, the place
// of the picture in each mode, frame timing on the clock, the sound queue,
// the loop's key skip and quit, replays, and corrupt files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/movie.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/sound/mixer.h"
#include "platform/plat_display.h"
#include "tests/engine/sound/sound_fixture.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"
#include "tools/kdvenc/kdv_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// The codec on a 12x8 frame: three blocks a row, six in all, so the second
// control byte is read in the middle of the second block row.

struct Block {
    // A value from 0 to 3. pack shifts it into a two-bit field, so a larger value would spill into
    // the next block's code.
    uint32_t code;
    // The bytes this block takes after the control byte. It may be empty, as for code 3 after a
    // fill.
    Bytes data;
};

// Control bytes and block data interleaved as the decoder reads them.
Bytes pack(const std::vector<Block>& blocks) {
    // Takes the blocks in groups of four, one control byte to a group, then the data of those
    // blocks in the same order. Six blocks give two control bytes, and the unused upper half of
    // the second stays 0.
    Bytes out;
    for (size_t g = 0; g < blocks.size(); g += 4) {
        uint8_t control = 0;
        // The first block of a group sits in the lowest two bits: codes 2, 2, 2, 3 give 2 + 8 + 32
        // + 192 = 0xEA.
        for (size_t k = 0; k < 4 && g + k < blocks.size(); k++) control |= (uint8_t)(blocks[g + k].code << (2 * k));
        out.push_back(control);
        for (size_t k = 0; k < 4 && g + k < blocks.size(); k++)
            out.insert(out.end(), blocks[g + k].data.begin(), blocks[g + k].data.end());
    }
    return out;
}

// Gives 100 to 136, values that no codec case writes, so a pixel that was kept cannot be mistaken
// for one that was drawn.
uint8_t prev_Pixel(size_t i) { return (uint8_t)(100 + i % 37); }

// Pixel i of block b in the 12x8 frame.
size_t at(int b, int i) { return (size_t)((b / 3) * 4 + i / 4) * 12 + (b % 3) * 4 + i % 4; }

const Bytes kKeep = {0};  // code 2 data: a fill that leaves the block

// One frame of blocks and what it should leave behind. `blocks` needs all six entries, because the
// decoder fails when data for a block of the 12x8 frame is missing.
struct CodecCase {
    const char* name;
    std::vector<Block> blocks;
    int block;               // the block whose pixels are checked; the others are kept
    std::vector<int> pixels;  // 16 values; -1: the previous frame's pixel
    // The default -1 equals no block number, since the check counts from 0 to 5.
    int also = -1;            // a block that takes the same pixels
};

// Decodes each case over a known previous frame and compares all six blocks, so a write into a
// neighbouring block fails the case as surely as a wrong pixel in the tested one.
TEST(MovieCodec, EachCodeGivesItsPixels) {
    // Sixteen times -1: the whole block is expected to keep the previous frame's pixels.
    std::vector<int> prev(16, -1);
    // Index words and masks are read from the low bits up. In the first case 0xE4 is 11 10 01 00,
    // giving indexes 0, 1, 2, 3 and so 10, 20, 30, 40; 0x1B gives the reverse. In a mask a set bit
    // picks the second colour, so 0x0F with colours 5 and 6 is four 6s, then four 5s. Two equal
    // colours under code 1 announce sixteen raw pixels instead of a mask. Colour 0 leaves the
    // pixel alone in all of these forms.
    const std::vector<CodecCase> cases = {
        {"four colours",
         {{0, {10, 20, 30, 40, 0xE4, 0xE4, 0x1B, 0x1B}}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}},
         0, {10, 20, 30, 40, 10, 20, 30, 40, 40, 30, 20, 10, 40, 30, 20, 10}},
        {"two colours by mask",
         {{2, kKeep}, {1, {5, 6, 0x0F, 0xF0}}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}},
         1, {6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6}},
        {"raw pixels",
         {{1, {7, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}, {2, kKeep}, {2, kKeep}, {2, kKeep},
          {2, kKeep}, {2, kKeep}},
         0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"fill", {{2, kKeep}, {2, kKeep}, {2, {77}}, {2, kKeep}, {2, kKeep}, {2, kKeep}}, 2, std::vector<int>(16, 77)},
        {"fill with 0 keeps", {{2, {0}}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}}, 0, prev},
        {"four colours of 0 keep",
         {{0, {0, 0, 0, 0, 0x55, 0xAA, 0xFF, 0x00}}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}}, 0,
         prev},
        {"raw zeros keep", {{1, {9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {2, kKeep}, {2, kKeep},
                            {2, kKeep}, {2, kKeep}, {2, kKeep}},
         0, prev},
        {"0 in a two-colour block keeps its pixels",
         {{1, {0, 3, 0x33, 0x33}}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}}, 0,
         {3, 3, -1, -1, 3, 3, -1, -1, 3, 3, -1, -1, 3, 3, -1, -1}},
        {"code 3 after four colours reads a new index word",
         {{0, {0, 20, 30, 40, 0, 0, 0, 0}}, {3, {0xFF, 0xFF, 0xFF, 0xFF}}, {2, kKeep}, {2, kKeep}, {2, kKeep},
          {2, kKeep}},
         1, std::vector<int>(16, 40)},
        {"code 3 after two colours reads only a mask",
         {{1, {0, 6, 0, 0}}, {3, {0x01, 0x80}}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}}, 1,
         {6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 6}},
        {"code 3 after a fill reads nothing",
         {{2, {0}}, {2, {88}}, {3, {}}, {2, kKeep}, {2, kKeep}, {2, kKeep}}, 2, std::vector<int>(16, 88), 1},
        {"a raw block is not reused",
         {{1, {0, 6, 0x00, 0x00}}, {1, {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {3, {0xFF, 0xFF}},
          {2, kKeep}, {2, kKeep}, {2, kKeep}},
         2, std::vector<int>(16, 6)},
        {"the second control byte comes in the second block row",
         {{2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {2, kKeep}, {0, {1, 2, 3, 4, 0x1B, 0x1B, 0x1B, 0x1B}}}, 5,
         {4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1}},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame(96);
        // The decoder draws over the previous frame in place, so the buffer has to hold that frame
        // before the call.
        for (size_t i = 0; i < frame.size(); i++) frame[i] = prev_Pixel(i);
        Bytes data = pack(c.blocks);
        ASSERT_EQ(Anim_DecodeFrame(data.data(), (uint32_t)data.size(), frame.data(), 12, 8), 1);
        for (int b = 0; b < 6; b++)
            for (int i = 0; i < 16; i++) {
                // The conditional binds more loosely than ||, so both the tested block and its
                // twin take the listed pixels, and the remaining blocks get -1.
                int want = b == c.block || b == c.also ? c.pixels[i] : -1;
                // Turns -1 into the previous pixel at that very place in the frame, which differs
                // from block to block.
                if (want < 0) want = prev_Pixel(at(b, i));
                ASSERT_EQ(frame[at(b, i)], want) << "block " << b << " pixel " << i;
            }
    }
}

// The bytes bypass pack, so a mistake in pack's bit order cannot hide one in the decoder. 0xEA
// holds codes 2, 2, 2, 3 from the low end, and 0x04 holds code 0, then code 1.
TEST(MovieCodec, ControlBytesInterleaveWithTheData) {
    // Written out by hand: fill 1, fill 2, fill 3, code 3 (fill 3 again),
    // then control byte 2: code 0 and code 1.
    const Bytes data = {0xEA, 1, 2, 3, 0x04, 4, 5, 6, 7, 0x00, 0x00, 0x00, 0x00, 8, 9, 0xFF, 0xFF};
    // 50 is none of the expected values, so a block that was skipped shows up.
    Bytes frame(96, 50);
    ASSERT_EQ(Anim_DecodeFrame(data.data(), (uint32_t)data.size(), frame.data(), 12, 8), 1);
    // Block 4 has index word 0 and takes its first colour, 4, throughout. Block 5 has all mask
    // bits set and takes its second colour, 9.
    const int fills[] = {1, 2, 3, 3, 4, 9};
    for (int b = 0; b < 6; b++)
        for (int i = 0; i < 16; i++) EXPECT_EQ(frame[at(b, i)], fills[b]) << "block " << b;
}

// Cuts the data at the different places where the decoder has to ask for more bytes. The result
// must be 0; what was already drawn into the frame is not checked.
TEST(MovieCodec, DataThatEndsTooSoonStopsInsideItsBytes) {
    // Code 0 needs four colours and four index bytes, a mask block two colours and two mask bytes,
    // a raw block two equal colours and sixteen pixels. The raw case has fifteen pixels, one
    // short. In 0x0C the first block is code 0 and complete, and the second is code 3 with three
    // of its four index bytes.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"no control byte", {}},
        {"four colours short of the word", {0x00, 1, 2, 3, 4, 0, 0}},
        {"two colours short of the mask", {0x01, 1, 2, 0}},
        {"raw short of its pixels", {0x01, 3, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"fill without its colour", {0x02}},
        {"code 3 with nothing before it", {0x03}},
        {"code 3 after four colours short of the word", {0x0C, 1, 2, 3, 4, 0, 0, 0, 0, 1, 2, 3}},
        {"second control byte missing", {0xAA, 1, 2, 3, 4}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Exactly the bytes given, on the heap, so a read past them is seen.
        uint8_t* data = new uint8_t[bytes.size() + 1];
        // An empty vector may give a null pointer, which memcpy does not allow even for a length
        // of 0.
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        Bytes frame(96, 50);
        EXPECT_EQ(Anim_DecodeFrame(data, (uint32_t)bytes.size(), frame.data(), 12, 8), 0);
        delete[] data;
    }
}

// ---------------------------------------------------------------------------
// Whole movies on the headless screen, in the game's window.

void test_Palette(uint8_t rgb[768], int seed) {
    // The seed changes red and blue but not green. Red of colour 9, at byte 27, is 9 * 7 + 1 = 64
    // for seed 1 and 65 for seed 2, which is how the playback test tells its two palettes apart.
    for (int i = 0; i < 256; i++) {
        rgb[i * 3] = (uint8_t)(i * 7 + seed);
        rgb[i * 3 + 1] = (uint8_t)(255 - i);
        rgb[i * 3 + 2] = (uint8_t)(i ^ seed);
    }
}

// A frame with every kind of block: flat, two colours, four, many, and a
// moving square so that later frames keep most blocks.
Bytes test_Frame(uint32_t w, uint32_t h, int k) {
    Bytes f((size_t)w * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            // The kind of block depends on the block column alone, so the four kinds repeat across
            // every 16 pixels.
            uint32_t bx = x / 4;
            uint8_t v;
            switch (bx % 4) {
            case 0: v = 3; break;
            case 1: v = (uint8_t)((x + y) % 2 ? 4 : 5); break;
            case 2: v = (uint8_t)(10 + (x + 2 * y) % 4); break;
            // In a 32x16 frame this reaches at most 20 + 31 + 75 = 126 and no pixel is 0. That
            // matters for exact comparison, because the codec takes 0 as "keep the old pixel".
            // Wider frames can wrap round to 0.
            default: v = (uint8_t)(20 + x + 5 * y); break;
            }
            f[(size_t)y * w + x] = v;
        }
    // The square is 6 wide and 8 high and moves 5 pixels a frame, so its edges cut through blocks.
    // In a movie 32 wide it is clipped at k = 5 and gone from k = 6, where it would start at
    // column 33.
    for (uint32_t y = 2; y < 10 && y < h; y++)
        for (uint32_t x = 3 + 5 * (uint32_t)k; x < 9 + 5 * (uint32_t)k && x < w; x++) f[(size_t)y * w + x] = 200;
    return f;
}

// Samples run from 78 to 177 around 128, the silent level. The first is always 78, so a ramp
// starts with an audible value, which the search for the first sound in the playback test relies
// on.
Bytes ramp(size_t n, int step) {
    Bytes s(n);
    for (size_t i = 0; i < n; i++) s[i] = (uint8_t)(128 + ((int)(i * step) % 100) - 50);
    return s;
}

// A chunk by hand.
void put_Chunk(Bytes& b, uint32_t token, const Bytes& payload) {
    size_t at = b.size();
    b.resize(at + 8);
    kdv_Put32(b, at, token);
    // The stored length counts the 8 header bytes too: a payload of 768 is written as 776.
    kdv_Put32(b, at + 4, (uint32_t)(8 + payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
}

// Just the header chunk, without kdv_Finish, so that the corrupt cases can append chunks of their
// own or give a size or version the player must refuse.
Bytes header_Chunk(uint32_t w, uint32_t h, uint32_t period = 8, uint32_t version = 0x22) {
    KdvWriter k;
    kdv_Begin(k, w, h, period, version);
    return k.bytes;
}

// A plain movie of `frames` frames of w x h, one mono sound chunk each.
Bytes plain_Movie(uint32_t w, uint32_t h, int frames, uint32_t period = 8, size_t samples = 1470) {
    KdvWriter k;
    kdv_Begin(k, w, h, period);
    uint8_t rgb[768];
    test_Palette(rgb, 1);
    kdv_Palette(k, rgb);
    for (int f = 0; f < frames; f++) {
        // The step changes with the frame, so successive sound chunks differ. `samples` of 0
        // leaves sound out altogether, which the timing tests use.
        if (samples) kdv_AudioMono(k, ramp(samples, f + 1));
        // The picture repeats after eight frames, which keeps the square's offset small in long
        // movies.
        Bytes px = test_Frame(w, h, f % 8);
        kdv_Frame(k, px.data());
    }
    return kdv_Finish(k);
}

// Building from iterators keeps zero bytes, where a C string would end at the first one.
std::string as_Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The fixture for whole movies. A test calls open_Screen first, with a script of timed input if it
// needs one, then writes its movie into the folder and plays it. count_Presents adds a record of
// the clock at each present.
class Movie : public ::testing::Test {
protected:
    TestFolder folder;

    // Each script line is a tick number and an event, such as "8 key 0x20".
    void open_Screen(const std::string& script = {}) {
        ASSERT_TRUE(test_OpenGameWindow(script));
        test_InitArenas(8u << 20, 65536, 2u << 20);
        file_Init();
        key_Init();
        display_Init();
        display_SetPageFlipping(0);
        pal_ClearImagePalette();
        pal_Init();
        mixer_Fresh();
        display_SetModeWindowedEx(640, 480, 1, 640, 544);
        test_StartClock();
        // Set last: if the window fails to open, the assertion leaves this function early and
        // TearDown does not close a screen that was never set up.
        opened = true;
    }
    // The list is static and outlives the fixture object, so the presents of the previous test
    // must be dropped here.
    void SetUp() override { g_presents.clear(); }
    void TearDown() override {
        // Runs even where the test has closed the movie itself, so closing twice has to be
        // harmless. The player goes before the screen it draws on.
        Anim_Close();
        display_SetPostPresentHook(nullptr);
        if (opened) test_Close();
    }
    // Static because the hook is given without an object, and the list it fills is static for the
    // same reason.
    static void on_Present(int32_t, int32_t) { g_presents.push_back(SysTimer.clock_120hz.load()); }
    void count_Presents() { display_SetPostPresentHook(on_Present); }
    // The movie's picture in the locked surface.
    Bytes shown(uint32_t w, uint32_t h) {
        // Reads w * h bytes in one piece, which is the picture only while the surface is exactly
        // as wide as the movie. If the lock fails the result is empty and the comparison in the
        // test fails.
        uint8_t* s = display_Lock();
        Bytes out;
        if (s) out.assign(s + AnimPlayer.frame_offset, s + AnimPlayer.frame_offset + (size_t)w * h);
        display_Unlock();
        return out;
    }

    bool opened = false;
    static std::vector<uint32_t> g_presents;
};
std::vector<uint32_t> Movie::g_presents;

TEST_F(Movie, DecodesToTheExactFramesPalettesAndSound) {
    open_Screen();
    const uint32_t w = 32, h = 16;
    KdvWriter k;
    kdv_Begin(k, w, h, 8);
    uint8_t pal1[768], pal2[768];
    test_Palette(pal1, 1);
    test_Palette(pal2, 2);
    kdv_Palette(k, pal1);
    std::vector<Bytes> frames;
    for (int f = 0; f < 3; f++) frames.push_back(test_Frame(w, h, f));
    // Frame 1 after a mono chunk, frame 2 after a stereo chunk and a new palette.
    const Bytes mono = ramp(300, 3), left = ramp(200, 5), right = ramp(200, 7);
    kdv_AudioMono(k, mono, 0);
    kdv_Frame(k, frames[0].data());
    kdv_Palette(k, pal2);
    // The last two numbers are the shifts of the left and right blocks: 1 on the right halves its
    // gain from 127 to 63.
    kdv_AudioStereo(k, left, right, 0, 1);
    kdv_Frame(k, frames[1].data());
    kdv_Frame(k, frames[2].data());
    folder.write("tiny.kdv", as_Text(kdv_Finish(k)));

    Anim_Open("tiny.kdv");
    ASSERT_FALSE(AnimPlayer.failed) << AnimPlayer.error;
    EXPECT_EQ(AnimPlayer.frame_count, 3u);
    // The palette ahead of the first frame is already in place after opening, before any frame is
    // played.
    EXPECT_EQ(std::memcmp(Palette.rgb, pal1, 768), 0);

    // What the mixer plays: acc = out - previous/2, one pair an output
    // frame, from the first sound after the idle stream's silence.
    auto heard = [](size_t pairs, std::vector<int>* l, std::vector<int>* r) {
        std::vector<int16_t> out;
        // The extra 1100 output frames leave room for the silence that comes first and for at
        // least one pair after the last sample.
        mix_frames(&out, (uint32_t)pairs + 1100);
        int pl = 0, pr = 0;
        for (size_t i = 0; i + 1 < out.size(); i += 2) {
            // Undoes the mixer's feedback. Inputs 100 and 50 come out as 100 and 50 + 50 = 100;
            // taking off half of the previous output gives 100 and 50 again.
            int a = out[i] - (pl >> 1), b = out[i + 1] - (pr >> 1);
            // Skips silence only until the first sound. Later zeros are kept, since a sample of
            // 128 is a true 0 and dropping it would shift those behind it.
            if (!l->empty() || a || b) {
                l->push_back(a);
                r->push_back(b);
            }
            pl = out[i];
            pr = out[i + 1];
        }
        // The callers also read the entry just after the last sample, so one more than `pairs` is
        // needed.
        ASSERT_GT(l->size(), pairs);
    };
    const int gain = 127;  // full master volume, halved

    ASSERT_EQ(Anim_PlayFrame(), 1);
    EXPECT_EQ(shown(w, h), frames[0]);
    EXPECT_EQ(Mixer_StreamPending(), 1u);
    std::vector<int> l, r;
    heard(mono.size(), &l, &r);
    for (size_t i = 0; i < mono.size(); i++) {
        // Mono goes to both sides alike. The first sample, 78, gives (78 - 128) * 127 = -6350.
        ASSERT_EQ(l[i], (mono[i] - 128) * gain) << i;
        ASSERT_EQ(r[i], (mono[i] - 128) * gain) << i;
    }
    EXPECT_EQ(l[mono.size()], 0) << "the mono chunk is 2n bytes long";
    // The palette of frame 1 took effect after it was presented.
    EXPECT_EQ(Display.dib_info.colours[9].red, pal1[27]);

    ASSERT_EQ(Anim_PlayFrame(), 1);
    EXPECT_EQ(shown(w, h), frames[1]);
    EXPECT_EQ(std::memcmp(Palette.rgb, pal2, 768), 0);
    EXPECT_EQ(Display.dib_info.colours[9].red, pal2[27]);
    // heard appends, and takes an empty list as the sign that the sound has not begun, so both
    // lists must be emptied before it is used again.
    l.clear();
    r.clear();
    heard(left.size(), &l, &r);
    for (size_t i = 0; i < left.size(); i++) {
        ASSERT_EQ(l[i], (left[i] - 128) * gain) << i;
        // The first right sample gives -50 * 63 = -3150, against -6350 on the left.
        ASSERT_EQ(r[i], (right[i] - 128) * (gain >> 1)) << i << ": the right block's own shift";
    }
    EXPECT_EQ(l[left.size()], 0) << "the stereo chunk is 2n bytes long";

    ASSERT_EQ(Anim_PlayFrame(), 1);
    EXPECT_EQ(shown(w, h), frames[2]);
    EXPECT_EQ(Mixer_StreamPending(), 0u) << "no sound chunk came before frame 3";
    // 0 marks the end of the movie here; that `failed` is still clear tells it from a movie that
    // broke off.
    EXPECT_EQ(Anim_PlayFrame(), 0);
    EXPECT_FALSE(AnimPlayer.failed);
}

// Opens movies of four sizes in turn and checks the chosen mode, the offset of the picture and the
// rows above and below it.
TEST_F(Movie, ThePictureSitsInTheMiddleOfItsMode) {
    open_Screen();
    struct Case {
        uint32_t w, h, mode_w, rows_down;
    };
    // rows_down is half of the mode's spare height: (240 - 200) / 2 = 20 and (480 - 400) / 2 = 40.
    // The offset is that many whole rows, so 20 * 320 = 6400 and 40 * 640 = 25600.
    for (const Case& c : {Case{320, 200, 320, 20}, Case{320, 240, 320, 0}, Case{640, 480, 640, 0},
                          Case{640, 400, 640, 40}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Two frames in one colour each, the second over the first.
        KdvWriter k;
        kdv_Begin(k, c.w, c.h, 8);
        // 7 differs from the cleared 0, so movie rows and border rows can be told apart from one
        // pixel in each.
        Bytes f(c.w * c.h, 7);
        kdv_Frame(k, f.data());
        folder.write("m.kdv", as_Text(kdv_Finish(k)));
        Anim_Open("m.kdv");
        ASSERT_FALSE(AnimPlayer.failed) << AnimPlayer.error;
        EXPECT_EQ(Display.width, c.mode_w);
        EXPECT_EQ(AnimPlayer.frame_offset, (int32_t)(c.rows_down * c.mode_w));
        // The mode's surface starts cleared: the rows around the movie stay 0.
        ASSERT_EQ(Anim_PlayFrame(), 1);
        uint8_t* s = display_Lock();
        ASSERT_NE(s, nullptr);
        uint32_t mode_h = c.mode_w == 320 ? 240 : 480;
        for (uint32_t y = 0; y < mode_h; y++) {
            bool in = y >= c.rows_down && y < c.rows_down + c.h;
            ASSERT_EQ(s[(size_t)y * c.mode_w + 1], in ? 7 : 0) << "row " << y;
        }
        display_Unlock();
        Anim_Close();
    }
}

TEST_F(Movie, FramesAreShownOnceLessThanThreeQuartersOfAPeriodRemain) {
    open_Screen();
    folder.write("m.kdv", as_Text(plain_Movie(32, 16, 6, 8, 0)));
    count_Presents();
    Anim_Open("m.kdv");
    ASSERT_FALSE(AnimPlayer.failed) << AnimPlayer.error;
    uint32_t start = SysTimer.clock_120hz.load();
    // Each call waits for its frame's time, so this loop plays the movie at its own speed on the
    // test clock.
    while (Anim_PlayFrame()) {
    }
    ASSERT_EQ(g_presents.size(), 6u);
    for (uint32_t k = 0; k < 6; k++) {
        // The clock moves 3 a tick: the first value with due - clock <= 5.
        uint32_t due = start + 8 * (k + 1);
        // Three quarters of 8 is 6, so a frame goes out when 5 or less remain. Frame 0 is due at
        // start + 8 and shown at +3, frame 1 due at +16 and shown at +12, frame 2 due at +24 and
        // shown at +21. Due times count from the start and not from the last present, so early
        // frames do not make the movie drift.
        uint32_t c = start;
        while ((int32_t)(due - c) > 5) c += 3;
        EXPECT_EQ(g_presents[k], c) << "frame " << k;
    }
}

TEST_F(Movie, FiveLateFramesAreDroppedAndTheSixthRestartsTheSchedule) {
    open_Screen();
    folder.write("m.kdv", as_Text(plain_Movie(32, 16, 12, 8, 0)));
    count_Presents();
    Anim_Open("m.kdv");
    ASSERT_EQ(Anim_PlayFrame(), 1);
    ASSERT_EQ(g_presents.size(), 1u);
    // 200 is 25 periods of 8, far past the due times of the next six frames.
    SysTimer.clock_120hz.fetch_add(200);  // the game stalled
    for (int k = 0; k < 5; k++) {
        // A dropped frame still returns 1: it has been consumed, and 0 would end the caller's
        // loop.
        ASSERT_EQ(Anim_PlayFrame(), 1);
        EXPECT_EQ(g_presents.size(), 1u) << "late frame " << k << " is not presented";
    }
    uint32_t before = SysTimer.clock_120hz.load();
    ASSERT_EQ(Anim_PlayFrame(), 1);
    ASSERT_EQ(g_presents.size(), 2u);
    EXPECT_EQ(g_presents[1], before) << "the sixth is shown at once";
    // Without moving the schedule to the present moment, the frames after this one would still
    // count as late.
    EXPECT_EQ(AnimPlayer.due_time, before);
    ASSERT_EQ(Anim_PlayFrame(), 1);
    ASSERT_EQ(g_presents.size(), 3u);
    // The next frame is due at before + 8 and may go out with 5 left, so before + 3 is the
    // earliest it can appear.
    EXPECT_GE((int32_t)(g_presents[2] - before), 3) << "the next waits for its time again";
    EXPECT_LE((int32_t)(before + 8 - g_presents[2]), 5);
}

TEST_F(Movie, SoundIsDroppedWhileTheMixerHoldsTenBuffers) {
    open_Screen();  // no sound output: nothing takes the queue
    folder.write("m.kdv", as_Text(plain_Movie(32, 16, 14)));
    Anim_Open("m.kdv");
    for (int k = 0; k < 14; k++) {
        ASSERT_EQ(Anim_PlayFrame(), 1);
        // The count rises from 1 to 10 over the first ten frames and stays there for the last
        // four, while the pictures play on.
        EXPECT_EQ(Mixer_StreamPending(), (uint32_t)std::min(k + 1, 10)) << "frame " << k;
    }
    Anim_Close();
    EXPECT_EQ(Mixer_StreamPending(), 0u) << "closing takes the movie's buffers back from the mixer";
}

TEST_F(Movie, PlaysToTheEndAndAgainWithoutKeepingMemory) {
    open_Screen();
    folder.write("m.kdv", as_Text(plain_Movie(320, 200, 8)));
    uint32_t blocks0, total0, wasted;
    // The baseline is taken after the screen is up and before the first play, so what is compared
    // is the movie's own memory. Three plays also show a loss that builds up.
    mem_GetStats(&blocks0, &total0, &wasted);
    for (int play = 0; play < 3; play++) {
        EXPECT_EQ(movie_Play("m.kdv", 1), 0);
        EXPECT_EQ(Mixer_StreamPending(), 0u);
        uint32_t blocks, total;
        mem_GetStats(&blocks, &total, &wasted);
        EXPECT_EQ(blocks, blocks0) << "play " << play;
        EXPECT_EQ(total, total0) << "play " << play;
    }
    // A file that cannot be opened gives -1; a corrupt one gives -2.
    EXPECT_EQ(movie_Play("missing.kdv", 1), -1);
}

TEST_F(Movie, AKeySkipsTheMovieOnlyWhenAllowed) {
    // The key comes at tick 8 (0.2 s) of a 3-second movie.
    open_Screen("8 key 0x20\n");
    folder.write("m.kdv", as_Text(plain_Movie(32, 16, 45, 8, 0)));
    count_Presents();
    EXPECT_EQ(movie_Play("m.kdv", 1), 0);
    EXPECT_GT(g_presents.size(), 0u);
    // Tick 8 is 24 on the clock, three periods of 8, so about three of the 45 frames appear; ten
    // leaves some slack.
    EXPECT_LT(g_presents.size(), 10u);
    EXPECT_EQ(key_GetEvent(), 0u) << "the skipping key is taken";
}

TEST_F(Movie, KeysStayQueuedWhenSkippingIsOff) {
    open_Screen("8 key 0x20\n");
    folder.write("m.kdv", as_Text(plain_Movie(32, 16, 20, 8, 0)));
    count_Presents();
    EXPECT_EQ(movie_Play("m.kdv", 0), 0);
    // The movie lasts 20 * 8 = 160 on the clock and the key arrives at 24, well inside it, yet all
    // frames are shown.
    EXPECT_EQ(g_presents.size(), 20u);
    EXPECT_EQ(key_EventVirtualKey(key_GetEvent()), 0x20u);
}

TEST_F(Movie, ClosingTheWindowEndsTheMovie) {
    open_Screen("6 close\n");
    folder.write("m.kdv", as_Text(plain_Movie(32, 16, 45, 8, 0)));
    count_Presents();
    uint32_t start = SysTimer.clock_120hz.load();
    EXPECT_EQ(movie_Play("m.kdv", 0), 0);
    // The player leaves the quit flag set, so the code that called it can see that the game is to
    // end.
    EXPECT_EQ(SysMgr.quit, 1u);
    EXPECT_LT(g_presents.size(), 10u);
    // The close comes at tick 6, which is 18 on the clock. The whole movie would take 45 * 8 =
    // 360.
    EXPECT_LT(SysTimer.clock_120hz.load() - start, 60u);
}

TEST_F(Movie, AHugeFramePeriodIsHeldToASecond) {
    open_Screen();
    // As a signed number this period is -16, so it tests both an endless wait and a due time in
    // the past.
    folder.write("m.kdv", as_Text(plain_Movie(32, 16, 3, 0xFFFFFFF0u, 0)));
    count_Presents();
    uint32_t start = SysTimer.clock_120hz.load();
    EXPECT_EQ(movie_Play("m.kdv", 1), 0);
    EXPECT_EQ(g_presents.size(), 3u);
    // Three frames at the longest period allowed, plus two clock steps of 3.
    EXPECT_LE(SysTimer.clock_120hz.load() - start, 3u * KDV_MAX_FRAME_PERIOD + 6);
}

// Corrupt movies: each stops with its text, inside its buffers.
struct Corrupt {
    const char* name;
    Bytes file;
    // Compared character for character, so a change to the player's wording must be made here too.
    const char* error;
};

// Takes its bytes by value, so the caller's movie stays whole and can be damaged again in another
// way.
Bytes with(Bytes b, size_t at, uint32_t v) {
    kdv_Put32(b, at, v);
    return b;
}

std::vector<Corrupt> corrupt_Cases() {
    // The damage is mostly done at this movie's first frame chunk, at 28 + 776 + 1494 = 2298.
    // Header, palette and sound have been accepted by then, and the player must give up with all
    // its buffers in use.
    const Bytes good = plain_Movie(32, 16, 3);
    const Bytes head = header_Chunk(32, 16);
    uint8_t rgb[768] = {};
    Bytes palette_first;
    put_Chunk(palette_first, KDV_TOKEN_PALETTE, Bytes(rgb, rgb + 768));
    palette_first.insert(palette_first.end(), head.begin(), head.end());
    // The first frame chunk of `good`: header 28, palette 776, sound 1494.
    const size_t frame_at = 28 + 776 + 1494;
    Bytes short_frame = good;
    {
        // The frame's data cut to 10 bytes, its chunk length made to agree.
        Bytes f(good.begin() + (long)frame_at + 8, good.begin() + (long)frame_at + 18);
        // The rest of the movie is dropped and the chunk length fits the ten bytes, so the chunk
        // itself is valid and the fault is found while decoding blocks.
        short_frame = Bytes(good.begin(), good.begin() + (long)frame_at);
        put_Chunk(short_frame, KDV_TOKEN_FRAME, f);
    }
    Bytes code3_first = head;
    // 0xFF is four times code 3. Forty bytes are ample, so it is the missing earlier block that
    // stops it and not a lack of data.
    put_Chunk(code3_first, KDV_TOKEN_FRAME, Bytes(40, 0xFF));
    Bytes taller = head;
    // The width matches the first header and 244 is a multiple of 4, so the height is what must be
    // refused.
    Bytes later = header_Chunk(32, 244);
    taller.insert(taller.end(), later.begin(), later.end());
    Bytes mono_long = head;
    // Raises the length in the block from 100 to 101, one sample more than the chunk holds.
    put_Chunk(mono_long, KDV_TOKEN_AUDIO_MONO, with(kdv_SoundBlock(Bytes(100, 128), 0), 4, 101));
    Bytes stereo_long = head;
    {
        Bytes b = kdv_SoundBlock(Bytes(100, 128), 0), r = kdv_SoundBlock(Bytes(100, 128), 0);
        // Leaves off the last byte of the right block, while the chunk length written below agrees
        // with the shorter data.
        b.insert(b.end(), r.begin(), r.end() - 1);
        put_Chunk(stereo_long, KDV_TOKEN_AUDIO_STEREO, b);
    }
    Bytes tiny_palette = head;
    put_Chunk(tiny_palette, KDV_TOKEN_PALETTE, Bytes(100, 1));
    Bytes short_header;
    put_Chunk(short_header, KDV_TOKEN_HEADER, Bytes(8, 0));
    Bytes unknown = good;
    // Changes the first byte in the file, which is the last letter of the token as the error text
    // prints it.
    unknown[frame_at] = 'q';
    Bytes trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    // The texts tell which check stopped the movie. The [BRE] form belongs to the two cases where
    // a chunk's length runs past the end of the file.
    return {
        {"a palette first", palette_first, "ANIMMGR: Invalid KDV File"},
        {"a file shorter than a chunk header", Bytes{'x', 'V', 'D'}, "ANIMMGR: Invalid KDV File"},
        {"version 0x21", header_Chunk(32, 16, 8, 0x21), "ANIMMGR: Mismatched Player and KDV file"},
        {"a token that does not end in K", with(good, frame_at, 0x4A445669), "ANIMMGR: Invalid KDV File"},
        {"a chunk length below 8", with(good, frame_at + 4, 7), "ANIMMGR: Invalid KDV File"},
        {"a file cut inside a frame", Bytes(good.begin(), good.end() - 20), "ANIMMGR: [BRE] Invalid KDV File"},
        {"a chunk length of nearly 4 GB", with(good, frame_at + 4, 0xFFFFFFF0u), "ANIMMGR: [BRE] Invalid KDV File"},
        {"an unknown letter", unknown, "ANIMMGR: \"KDVq\" Invalid Digital Video Token"},
        {"a header chunk too short", short_header, "ANIMMGR: Invalid KDV File"},
        {"a width above 640", header_Chunk(644, 480), "ANIMMGR: Invalid KDV File"},
        {"a width not a multiple of 4", header_Chunk(318, 200), "ANIMMGR: Invalid KDV File"},
        {"a height of 0", header_Chunk(320, 0), "ANIMMGR: Invalid KDV File"},
        {"taller than the 320-wide mode", header_Chunk(320, 480), "ANIMMGR: Invalid KDV File"},
        {"a later header taller than the mode", taller, "ANIMMGR: Invalid KDV File"},
        {"frame data that ends before its blocks", short_frame, "ANIMMGR: Invalid KDV File"},
        {"code 3 with nothing to reuse", code3_first, "ANIMMGR: Invalid KDV File"},
        {"a mono block longer than its chunk", mono_long, "ANIMMGR: Invalid KDV File"},
        {"stereo blocks longer than their chunk", stereo_long, "ANIMMGR: Invalid KDV File"},
        {"a palette chunk too short", tiny_palette, "ANIMMGR: Invalid KDV File"},
        {"bytes after the last chunk", trailing, "ANIMMGR: Invalid KDV File"},
    };
}

// All cases run one after another on the same screen, so anything a failed movie leaves behind
// would disturb the next one.
TEST_F(Movie, ACorruptMovieStopsWithItsError) {
    open_Screen();
    for (const Corrupt& c : corrupt_Cases()) {
        SCOPED_TRACE(c.name);
        folder.write("bad.kdv", as_Text(c.file));
        EXPECT_EQ(movie_Play("bad.kdv", 1), -2);
        ASSERT_NE(AnimPlayer.error, nullptr);
        EXPECT_STREQ(AnimPlayer.error, c.error);
        EXPECT_EQ(AnimPlayer.buffer, nullptr) << "the player let its buffer go";
        EXPECT_EQ(AnimPlayer.file_open, 0u);
    }
    // A sound movie plays after all of them.
    folder.write("good.kdv", as_Text(plain_Movie(32, 16, 3)));
    EXPECT_EQ(movie_Play("good.kdv", 1), 0);
    // The error text stays readable after a failed play, so a new play has to clear it.
    EXPECT_EQ(AnimPlayer.error, nullptr);
}

}  // namespace
