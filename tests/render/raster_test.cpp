// The triangle rasteriser and its span routines, on memory frames whose
// clip rectangle sits inside a border of guard bytes (and whose buffers and
// tables are exact-size vectors, so that the sanitizers see any read or
// write outside them).
#include "render/raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/math/random.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "render/pak.h"
#include "render/raster_local.h"

namespace {

constexpr int32_t kPx = 128;  // one pixel in vertex coordinates
constexpr uint8_t kGuard = 0xEE;
constexpr int32_t kBorder = 4;  // guard pixels around the clip rectangle
// Shade 16.0 in 16.16 fixed point. In shade_Adding() level 16 adds 16 - 16 = 0, so a vertex left
// at this default keeps its colour under flat or Gouraud shading with that table.
constexpr int32_t kLevel16 = 16 << 16;

// Rounds to the nearest 16.16 step instead of truncating, so positive and negative inputs are
// treated alike: 0.3 * 65536 = 19660.8 becomes 19661, and -0.3 becomes -19661.
int32_t fixed(double f) { return (int32_t)std::lround(f * 65536.0); }

// A vertex at x, y in 1/128 pixel.
RenderVertex vtx(int32_t x, int32_t y, int32_t u = 0, int32_t v = 0, int32_t shade = kLevel16) {
    RenderVertex r{};
    // A value far outside the frame in these six fields, so that a rasteriser that took its
    // positions from them would give a visibly different picture.
    r.model_x = r.model_y = r.model_z = 0x7EADBEEF;  // never read
    r.view_x = r.view_y = r.view_z = 0x7EADBEEF;
    r.screen_x = x;
    r.screen_y = y;
    r.u = u;
    r.v = v;
    r.shade = shade;
    return r;
}

// A vertex on a pixel corner.
RenderVertex pix(int32_t x, int32_t y, int32_t u = 0, int32_t v = 0, int32_t shade = kLevel16) {
    // Multiplying by 128 puts the vertex exactly on a sample point, because a pixel is sampled at
    // its top-left corner (see oracle_Covers()). pix(6, 6) is 768, 768, the sample of pixel 6, 6
    // itself, so such vertices exercise the tie rules.
    return vtx(x * kPx, y * kPx, u, v, shade);
}

// The screen area sign: negative for the front-face order.
int64_t cross(const RenderVertex& a, const RenderVertex& b, const RenderVertex& c) {
    // The operands are widened before the subtraction, so a difference of two far-apart
    // coordinates cannot overflow 32 bits. Worked in whole pixels for (6, 6), (6, 30), (30, 18): 0
    // * 12 - 24 * 24 = -576, which is negative. Front order is thus top left, bottom left, right,
    // with y pointing down.
    return ((int64_t)b.screen_x - a.screen_x) * ((int64_t)c.screen_y - a.screen_y) -
           ((int64_t)b.screen_y - a.screen_y) * ((int64_t)c.screen_x - a.screen_x);
}

// Shade table whose level L adds L - 16 to a colour (kept in 0..255).
std::vector<uint8_t> shade_Adding() {
    // Laid out as one row of 256 colours for each level, so an entry is found at level * 256 +
    // colour. Level 20 turns colour 9 into 13, and level 0 turns colour 10 into 0 because of the
    // clamp.
    std::vector<uint8_t> t(kRasterShadeLevels * 256);
    for (int l = 0; l < 32; l++)
        for (int c = 0; c < 256; c++) t[l * 256 + c] = (uint8_t)std::clamp(c + l - 16, 0, 255);
    return t;
}

// Shade table whose level L gives L whatever the colour.
std::vector<uint8_t> shade_Levels() {
    // A frame drawn through this table shows which level the rasteriser looked up at each pixel.
    // The texture or colour has no influence, so tests of the shade arithmetic can compare pixels
    // with levels directly.
    std::vector<uint8_t> t(kRasterShadeLevels * 256);
    for (int l = 0; l < 32; l++)
        for (int c = 0; c < 256; c++) t[l * 256 + c] = (uint8_t)l;
    return t;
}

// Translucency whose entry counts: [source][frame] = frame + 1.
std::vector<uint8_t> trans_Counting() {
    // Starting from a frame of zeros, a pixel ends up holding the number of times it was filled,
    // whichever source colours were used. The count wraps from 255 back to 0.
    std::vector<uint8_t> t(256 * 256);
    for (int s = 0; s < 256; s++)
        for (int d = 0; d < 256; d++) t[s * 256 + d] = (uint8_t)(d + 1);
    return t;
}

// Translucency that mixes source and frame so that neither alone decides it.
std::vector<uint8_t> trans_Mix() {
    // The sum is cut to a byte, so entries wrap: source 9 on frame 5 gives 27 + 25 + 1 = 53, and
    // source 3 on frame 100 gives 510 - 256 = 254. The unequal factors make swapped indices show.
    std::vector<uint8_t> t(256 * 256);
    for (int s = 0; s < 256; s++)
        for (int d = 0; d < 256; d++) t[s * 256 + d] = (uint8_t)(s * 3 + d * 5 + 1);
    return t;
}

// Fixture around the global Raster state. A test sizes the frame with frame(), sets the mode and
// tables in Raster, draws with draw() and compares buf. Raster holds raw pointers to the tables
// below, so they have to live as long as the drawing does.
class RasterTest : public ::testing::Test {
protected:
    // Width and height count the inside alone, while pitch counts the guard border on both sides.
    // For a 32 x 32 frame the pitch is 40 and buf holds 40 * 40 = 1600 bytes.
    int32_t width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> buf;
    std::vector<uint8_t> adding = shade_Adding();
    std::vector<uint8_t> levels = shade_Levels();
    std::vector<uint8_t> mix = trans_Mix();

    // The reset comes first because span_table, clip and pitch are all members of Raster. Done
    // later, it would undo the choice of spans, the table pointers and what frame() sets.
    void SetUp() override {
        Raster = RasterState{};
        Raster_UsePlainSpans();
        Raster.tri_shade_table = adding.data();
        Raster.shade_table = adding.data();
        Raster.trans_table = mix.data();
        frame(32, 32);
    }
    // Replaces the pointers into this fixture's vectors before those are destroyed. The span table
    // is then set again, after the reset, because the assignment overwrites that member too.
    void TearDown() override {
        Raster = RasterState{};
        Raster.span_table = &SpanTablePlain;
    }
    // A frame of w x h pixels (absolute coordinates kBorder up to kBorder +
    // w) inside the guard border; the clip rectangle is that inside.
    void frame(int32_t w, int32_t h, uint8_t fill = 0) {
        width = w;
        height = h;
        // The pitch has to be known before the fill loop below, since at() multiplies by it.
        pitch = w + 2 * kBorder;
        // The entire buffer becomes guard bytes and the loop then overwrites the inside. The
        // assignment may move the storage, so draw() asks for buf.data() on each call and no test
        // may keep an older pointer.
        buf.assign((size_t)pitch * (h + 2 * kBorder), kGuard);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) at(x + kBorder, y + kBorder) = fill;
        // The rectangle is half open: left, top, right, bottom, with the last two just past the
        // inside. A 32 x 32 frame gives 4, 4, 36, 36. A test that wants a narrower rectangle must
        // set it after frame(), which would otherwise widen it again.
        Raster.clip[0] = kBorder;
        Raster.clip[1] = kBorder;
        Raster.clip[2] = kBorder + w;
        Raster.clip[3] = kBorder + h;
        Raster.pitch = pitch;
    }
    // Takes absolute coordinates that count the border, and checks nothing: x must lie in 0..pitch
    // - 1 and y in 0..height + 2 * kBorder - 1.
    uint8_t& at(int32_t x, int32_t y) { return buf[(size_t)y * pitch + x]; }
    // Reads the clip rectangle as it stands now. Once a test narrows it, the pixels between the
    // new rectangle and the border count as outside too.
    bool in_clip(int32_t x, int32_t y) const {
        return x >= Raster.clip[0] && x < Raster.clip[2] && y >= Raster.clip[1] && y < Raster.clip[3];
    }
    // Every byte outside the clip rectangle still holds the guard value.
    ::testing::AssertionResult guards_Intact() {
        // This holds only if all bytes outside the current clip rectangle were guard bytes before
        // drawing. After narrowing the rectangle, a test has to repaint the strip it gave up, or
        // compare against a saved frame instead.
        for (int32_t y = 0; y < height + 2 * kBorder; y++)
            for (int32_t x = 0; x < pitch; x++)
                if (!in_clip(x, y) && at(x, y) != kGuard)
                    return ::testing::AssertionFailure() << "guard pixel " << x << "," << y << " written";
        return ::testing::AssertionSuccess();
    }
    // Passes the corners on in the order given, since that order decides whether the triangle
    // faces front. The last argument is the address of the texels in a textured mode and a plain
    // colour number in the others.
    void draw(const RenderVertex& a, const RenderVertex& b, const RenderVertex& c, uintptr_t texture = 0) {
        Raster_FillTriangle(&a, &b, &c, buf.data(), texture);
    }
    void draw(const RenderVertex& a, const RenderVertex& b, const RenderVertex& c, const std::vector<uint8_t>& tex) {
        draw(a, b, c, reinterpret_cast<uintptr_t>(tex.data()));
    }
    // The pixels a triangle covers, found by filling it in a solid colour
    // on a copy of the frame.
    std::vector<std::pair<int32_t, int32_t>> covered(const RenderVertex& a, const RenderVertex& b,
                                                     const RenderVertex& c) {
        // Both the pixels and the complete state are saved, so a test can ask for the coverage
        // between its own setup and its own draw. The orientation flip, the clip rectangle and the
        // vertices stay those of the caller.
        const std::vector<uint8_t> saved = buf;
        const RasterState state = Raster;
        // Clearing the inside first keeps a background pixel that happens to hold 1 from being
        // taken for a covered one.
        for (int32_t y = 0; y < height + 2 * kBorder; y++)
            for (int32_t x = 0; x < pitch; x++)
                if (in_clip(x, y)) at(x, y) = 0;
        // The mode is replaced, not extended: a leftover shading or blending bit would turn colour
        // 1 into something else and the search below would miss pixels.
        Raster.mode = RASTER_COLOUR;
        draw(a, b, c, 1);
        std::vector<std::pair<int32_t, int32_t>> out;
        // The scan goes down the rows and from left to right in each. The dither and shimmer tests
        // walk the list as the drawing order of the pixels, so this order must not change.
        for (int32_t y = 0; y < height + 2 * kBorder; y++)
            for (int32_t x = 0; x < pitch; x++)
                if (in_clip(x, y) && at(x, y) == 1) out.push_back({x, y});
        buf = saved;
        Raster = state;
        return out;
    }
    // Fills the inside with a pattern that differs from pixel to pixel.
    void background() {
        // One step right changes the value by 7 and one step down by 13, modulo 256. Pixel 4, 4
        // gets 28 + 52 + 40 = 120. A blend that reads a neighbouring pixel by mistake therefore
        // shows up.
        for (int32_t y = 0; y < height + 2 * kBorder; y++)
            for (int32_t x = 0; x < pitch; x++)
                if (in_clip(x, y)) at(x, y) = (uint8_t)(x * 7 + y * 13 + 40);
    }
};

// ---- Row selection ----

TEST(RasterRows, ModeBitsPickTheRowAndThePair) {
    // The modes are written as numbers, so the table fixes the value of each flag along with the
    // priorities between them. Rows that set several flags at once show which one wins.
    struct Case {
        uint32_t mode, row, pair;
    } cases[] = {
        {0x8, RASTER_ROW_TEXTURE, RASTER_PAIR_NONE},
        {0x8 | 0x2, RASTER_ROW_TEXTURE, RASTER_PAIR_FLAT},
        {0x8 | 0x1, RASTER_ROW_TEXTURE, RASTER_PAIR_GOURAUD},
        {0x8 | 0x1 | 0x2, RASTER_ROW_TEXTURE, RASTER_PAIR_GOURAUD},  // Gouraud wins over flat
        {0x8 | 0x10, RASTER_ROW_TEXTURE_KEY0, RASTER_PAIR_NONE},
        {0x8 | 0x2000, RASTER_ROW_JITTER, RASTER_PAIR_NONE},
        {0x8 | 0x2000 | 0x10 | 0x2, RASTER_ROW_JITTER_KEY0, RASTER_PAIR_FLAT},
        {0x8 | 0x80 | 0x2000, RASTER_ROW_JITTER_SHADE_IMAGE, RASTER_PAIR_NONE},
        {0x8 | 0x200 | 0x1, RASTER_ROW_TEXTURE_TRANSLUCENT, RASTER_PAIR_GOURAUD},
        {0x8 | 0x200 | 0x10, RASTER_ROW_TEXTURE_TRANSLUCENT_KEY0, RASTER_PAIR_NONE},
        {0x8 | 0x80, RASTER_ROW_SHADE_IMAGE, RASTER_PAIR_NONE},
        // With a texture, key 0 is looked at first and hides the shade image.
        {0x8 | 0x10 | 0x80, RASTER_ROW_TEXTURE_KEY0, RASTER_PAIR_NONE},
        {0x8 | 0x10 | 0x80 | 0x2000, RASTER_ROW_JITTER_KEY0, RASTER_PAIR_NONE},
        {0x8 | 0x10 | 0x80 | 0x200 | 0x2000, RASTER_ROW_TEXTURE_TRANSLUCENT_KEY0, RASTER_PAIR_NONE},
        // The shade image comes before translucency, translucency before jitter.
        {0x8 | 0x80 | 0x200, RASTER_ROW_SHADE_IMAGE, RASTER_PAIR_NONE},
        {0x8 | 0x80 | 0x200 | 0x2000, RASTER_ROW_JITTER_SHADE_IMAGE, RASTER_PAIR_NONE},
        {0x8 | 0x200 | 0x2000, RASTER_ROW_TEXTURE_TRANSLUCENT, RASTER_PAIR_NONE},
        // Shadow and shimmer mean nothing to a texture.
        {0x8 | 0x100 | 0x4000, RASTER_ROW_TEXTURE, RASTER_PAIR_NONE},
        // Without a texture.
        {0x0, RASTER_ROW_SOLID, RASTER_PAIR_NONE},
        {0x4 | 0x2, RASTER_ROW_SOLID, RASTER_PAIR_FLAT},
        {0x4 | 0x1, RASTER_ROW_SOLID, RASTER_PAIR_GOURAUD},
        {0x10 | 0x2000, RASTER_ROW_SOLID, RASTER_PAIR_NONE},
        {0x100, RASTER_ROW_SHADOW, RASTER_PAIR_NONE},
        {0x100 | 0x1, RASTER_ROW_SHADOW, RASTER_PAIR_GOURAUD},
        {0x4000, RASTER_ROW_SHIMMER, RASTER_PAIR_NONE},
        {0x200 | 0x2, RASTER_ROW_TRANSLUCENT, RASTER_PAIR_FLAT},
        {0x80, RASTER_ROW_SHADE_COLOUR, RASTER_PAIR_NONE},
        {0x80 | 0x100 | 0x4000 | 0x200, RASTER_ROW_SHADE_COLOUR, RASTER_PAIR_NONE},
        {0x100 | 0x4000 | 0x200, RASTER_ROW_SHADOW, RASTER_PAIR_NONE},
        {0x4000 | 0x200, RASTER_ROW_SHIMMER, RASTER_PAIR_NONE},
    };
    for (const Case& c : cases) {
        const RasterChoice got = Raster_ChooseRow(c.mode);
        EXPECT_EQ(got.row, c.row) << "mode " << std::hex << c.mode;
        EXPECT_EQ(got.pair, c.pair) << "mode " << std::hex << c.mode;
    }
}

TEST(RasterRows, OtherBitsDoNotChangeTheChoice) {
    // These nine flags and the mask in others have no bit in common and together make up all 32
    // bits: 0x639B + 0x9C64 = 0xFFFF in the low half, and the high half lies entirely in others. A
    // flag that gains a meaning has to move from others to this list.
    const uint32_t meaningful[] = {0x1, 0x2, 0x8, 0x10, 0x80, 0x100, 0x200, 0x2000, 0x4000};
    const uint32_t others = 0x4 | 0x20 | 0x40 | 0x400 | 0x800 | 0x1000 | 0x8000 | 0xFFFF0000u;
    // Runs through all 2^9 subsets of the nine flags. Bit b of combo switches meaningful[b] on:
    // combo 5 has bits 0 and 2, which gives 0x1 | 0x8 = 0x9.
    for (uint32_t combo = 0; combo < 512; combo++) {
        uint32_t mode = 0;
        for (int b = 0; b < 9; b++)
            if (combo & (1u << b)) mode |= meaningful[b];
        const RasterChoice plain = Raster_ChooseRow(mode), noisy = Raster_ChooseRow(mode | others);
        EXPECT_EQ(plain.row, noisy.row) << std::hex << mode;
        EXPECT_EQ(plain.pair, noisy.pair) << std::hex << mode;
        // The row is used as an index into the rows of a span table, so a choice of RASTER_ROWS or
        // more would read past its end.
        EXPECT_LT(plain.row, (uint32_t)RASTER_ROWS);
    }
}

TEST(RasterRows, EveryRowOfBothTablesHasItsRoutines) {
    for (const SpanTable* t : {&SpanTablePlain, &SpanTableMmx}) {
        // Fatal on purpose: the loop below dereferences the pointer.
        ASSERT_NE(t->rows, nullptr) << t->name;
        for (uint32_t r = 0; r < RASTER_ROWS; r++) {
            EXPECT_NE(t->rows[r].setup, nullptr) << t->name << " row " << r;
            EXPECT_NE(t->rows[r].row, nullptr) << t->name << " row " << r;
            // A row carries several stepper and span pairs, one of which is picked by the mode's
            // shading bits. All of them are looked at, including combinations that no drawing test
            // reaches.
            for (const RasterPair& p : t->rows[r].pairs) {
                EXPECT_NE(p.stepper, nullptr) << t->name << " row " << r;
                EXPECT_NE(p.span, nullptr) << t->name << " row " << r;
            }
        }
    }
}

TEST_F(RasterTest, SwitchingTablesKeepsThePicture) {
    frame(24, 24);
    background();
    // The comparison needs a jitter that starts alike on both draws, so this also checks that the
    // noise does not carry over from one triangle to the next.
    Raster.mode = RASTER_TEXTURED | RASTER_GOURAUD | RASTER_JITTER;
    Raster.tex_width_log2 = Raster.tex_height_log2 = 2;
    Raster.jitter_level = 1;
    std::vector<uint8_t> tex(16);
    for (int i = 0; i < 16; i++) tex[i] = (uint8_t)(i * 11 + 3);
    const RenderVertex a = vtx(500, 520, 0, 0, 10 << 16), b = vtx(700, 3400, fixed(0.3), fixed(2.0), 20 << 16),
                       c = vtx(3300, 1900, fixed(3.1), fixed(0.7), 26 << 16);
    // A triangle in the other order would be skipped, and two untouched frames would compare equal
    // without testing any span.
    ASSERT_LT(cross(a, b, c), 0);
    Raster_UseMmxSpans();
    EXPECT_EQ(Raster.span_table, &SpanTableMmx);
    draw(a, b, c, tex);
    // Copied before the second frame() call, which repaints buf.
    const std::vector<uint8_t> with_mmx = buf;
    // Frame and background are made afresh so that both draws start from the same bytes. Drawing
    // the second picture over the first could hide pixels that the plain spans leave out.
    frame(24, 24);
    background();
    Raster_UsePlainSpans();
    EXPECT_EQ(Raster.span_table, &SpanTablePlain);
    draw(a, b, c, tex);
    EXPECT_EQ(buf, with_mmx);
}

// The draws are first made up as a list and then replayed, once for each span table. Random
// numbers are taken only while the list is built, so both passes see the same triangles, states
// and textures.
TEST_F(RasterTest, MmxSpansGiveThePlainOnesBytes) {
    // Random triangles of every mode but the shimmer (whose noise comes
    // from the process's generator), random textures, shades in and out of
    // the tables, clip rectangles, flips, flat and jitter levels, drawn in
    // turn on one frame with each table.
    std::mt19937 rng(2024);
    const uint32_t bits[] = {RASTER_GOURAUD,     RASTER_FLAT,   RASTER_COLOUR,      RASTER_TEXTURED, RASTER_KEY0,
                             RASTER_SHADE_IMAGE, RASTER_SHADOW, RASTER_TRANSLUCENT, RASTER_JITTER};
    // Sides up to 2^10 wide, so that the jitter's range can be narrower
    // than its starting value.
    std::vector<std::vector<uint8_t>> textures;
    // The texture for sides 2^w and 2^h lands at index w * 11 + h, which the draws below rely on.
    // A size with w + h above 14 gets a single byte as a placeholder, to keep that index regular
    // without the memory.
    for (uint32_t w = 0; w <= 10; w++)
        for (uint32_t h = 0; h <= 10; h++) {
            std::vector<uint8_t> t((size_t)1 << (w + h > 14 ? 0 : w + h));  // larger ones are not drawn
            // At least a quarter of the texels are 0, so the keyed rows meet holes as well as runs
            // of solid texels.
            for (uint8_t& p : t) p = rng() % 4 == 0 ? 0 : (uint8_t)rng();
            textures.push_back(std::move(t));
        }
    struct Draw {
        RasterState state;
        RenderVertex v[3];
        uintptr_t texture;
    };
    std::vector<Draw> draws;
    // One distribution scatters points from 20 pixels left of the origin to 84 right of it, which
    // gives large and clipped triangles. The other keeps corners within 6 pixels of a common
    // centre, for small ones.
    std::uniform_int_distribution<int32_t> where(-20 * kPx, 84 * kPx), near(-6 * kPx, 6 * kPx);
    for (int i = 0; i < 3000; i++) {
        Draw d;
        d.state = Raster;
        d.state.mode = 0;
        // Each flag is set with a chance of one in three, so most triangles combine several,
        // including combinations where one flag hides another.
        for (uint32_t b : bits)
            if (rng() % 3 == 0) d.state.mode |= b;
        // Runs up to 39, past the 32 shade levels, so the limiting of the flat level is compared
        // too.
        d.state.flat_level = rng() % 40;
        d.state.jitter_level = rng() % 10;
        d.state.orientation_flip = (uint8_t)(rng() % 2);
        // Keeps w + h at 14 or less, so that no placeholder texture is ever drawn. For w = 7 the
        // height exponent is at most 7, and for w = 10 it is at most 13 - 10 - 1 = 2.
        const uint32_t w = rng() % 11, h = w > 7 ? rng() % (13 - w) : rng() % 8;
        d.state.tex_width_log2 = w;
        d.state.tex_height_log2 = h;
        // Without a texture the same argument carries a colour. Nine bits are given, more than a
        // pixel holds, so the handling of the bit above the byte is compared as well.
        d.texture = (d.state.mode & RASTER_TEXTURED) ? reinterpret_cast<uintptr_t>(textures[w * 11 + h].data())
                                                     : (uintptr_t)(rng() & 0x1FF);
        const bool small = rng() % 2;
        const int32_t cx = where(rng), cy = where(rng);
        // Now and then the attributes are the same at every corner: no
        // gradients, and u, v on texel edges.
        const bool level = rng() % 4 == 0;
        const int32_t u0 = (int32_t)(rng() % 8) << 13, v0 = -(int32_t)(rng() % 8) << 13;
        for (RenderVertex& v : d.v) {
            // One shade in eight is any 32-bit number. The others run from -1 to just under 33 in
            // 16.16, a little beyond both ends of the 0..31 levels, which is where clamping
            // matters.
            const int32_t shade = rng() % 8 == 0 ? (int32_t)rng() : (int32_t)(rng() % (34 << 16)) - (1 << 16);
            // The random right shift varies the size of u and v from the full 32-bit range down to
            // about one texture width: 2^31 >> 15 = 0x10000, which is 1.0. Steep and gentle
            // gradients are both met this way.
            v = vtx(small ? cx + near(rng) : where(rng), small ? cy + near(rng) : where(rng),
                    level ? u0 : (int32_t)rng() >> (rng() % 16), level ? v0 : (int32_t)rng() >> (rng() % 16),
                    level ? 15 << 16 : shade);
        }
        if (i % 10 == 0) {
            // Jitter whose range is narrower than the accumulator's start.
            d.state.mode = RASTER_TEXTURED | RASTER_JITTER | (rng() % 2 ? (uint32_t)RASTER_GOURAUD : 0u);
            // Widths of 256 to 1024 texels by 16 rows. The exponents add up to 14 at most, so
            // these entries of textures have their real size.
            d.state.tex_width_log2 = 8 + rng() % 3;
            d.state.tex_height_log2 = 4;
            d.state.jitter_level = rng() % 2;
            d.texture = reinterpret_cast<uintptr_t>(textures[d.state.tex_width_log2 * 11 + 4].data());
        }
        d.state.clip[0] = kBorder + (int32_t)(rng() % 8);
        d.state.clip[1] = kBorder + (int32_t)(rng() % 8);
        d.state.clip[2] = kBorder + 64 - (int32_t)(rng() % 8);
        d.state.clip[3] = kBorder + 48 - (int32_t)(rng() % 8);
        draws.push_back(d);
    }
    // The frame after each triangle, as a hash, so that a later triangle
    // cannot paint over a difference.
    std::vector<uint64_t> trail[2];
    for (int table = 0; table < 2; table++) {
        frame(64, 48);
        // Both passes start from the same patterned bytes. The pattern also covers the border,
        // which is part of the hash.
        for (size_t i = 0; i < buf.size(); i++) buf[i] = (uint8_t)(i * 2654435761u >> 13);
        for (const Draw& d : draws) {
            // The saved state brings its own span_table with it, so the choice of table has to
            // follow this assignment. The other way round, both passes would run the same spans
            // and the test would compare a table with itself.
            Raster = d.state;
            if (table)
                Raster_UseMmxSpans();
            else
                Raster_UsePlainSpans();
            Raster_FillTriangle(&d.v[0], &d.v[1], &d.v[2], buf.data(), d.texture);
            // The hash runs over the whole buffer and not just the clip rectangle, so a stray
            // write in one of the two tables counts as a difference.
            uint64_t h = 14695981039346656037ull;
            for (uint8_t p : buf) h = (h ^ p) * 1099511628211ull;
            trail[table].push_back(h);
        }
    }
    int changed = 0, differ = 0;
    for (size_t i = 0; i < draws.size(); i++) {
        // Compares each frame with the one before it to count the triangles that changed
        // something. The first triangle has no predecessor here and is left out.
        changed += i > 0 && trail[0][i] != trail[0][i - 1];
        // Only the first difference is reported. The frames are not cleared between triangles, so
        // one wrong pixel tends to make the following hashes differ as well, and their numbers
        // would say nothing new.
        if (trail[0][i] != trail[1][i] && differ++ == 0) ADD_FAILURE() << "triangle " << i << " first differs";
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(changed, 500);  // a good share of them draw something
}

// ---- The fill rule ----

struct Pt {
    int32_t x, y;  // 1/128 pixel
};

// Triangles over shared vertices, each in front-face order, none
// overlapping another; inner marks the vertices that lie inside the union.
struct Mesh {
    std::vector<Pt> pts;
    // One flag for each entry of pts, pushed in step with it. A sample lying on a flagged vertex
    // is surrounded by triangles, so exactly one of them has to fill it.
    std::vector<bool> inner;
    // Indices into pts. Neighbours share indices and not just equal coordinates, which is what
    // lets the mesh test count how many triangles use an edge.
    std::vector<std::array<int, 3>> tris;
};

// Tells which side of the edge from a to b the point p is on, as twice a signed area. Around a
// front-order triangle all three values are negative for a point strictly inside, and zero means p
// lies on the line of the edge.
int64_t cross_Pt(Pt a, Pt b, Pt p) {
    return ((int64_t)b.x - a.x) * ((int64_t)p.y - a.y) - ((int64_t)b.y - a.y) * ((int64_t)p.x - a.x);
}

// Whether the front-order triangle t fills the pixel whose top-left corner
// is p, by the top-left rule: p nudged right by e and down by e * e, e
// vanishingly small, lies strictly inside all three edges.
bool oracle_Covers(const Pt* t, Pt p) {
    for (int e = 0; e < 3; e++) {
        const Pt a = t[e], b = t[(e + 1) % 3];
        const int64_t s = cross_Pt(a, b, p);
        // These are the changes of s when p moves one unit right and one unit down. They decide
        // only when s is 0, and x comes first because the nudge to the right is the larger of the
        // two.
        const int64_t along_x = -((int64_t)b.y - a.y), along_y = (int64_t)b.x - a.x;
        // A left edge runs downwards in front order, so along_x is negative and a sample on it is
        // filled. A right edge runs upwards and its samples are not. On a level top edge, which
        // runs leftwards, along_x is 0 and along_y is negative, so the sample is filled, while on
        // a level bottom edge it is not.
        if ((s != 0 ? s : along_x != 0 ? along_x : along_y) >= 0) return false;
    }
    return true;
}

void mesh_AddFront(Mesh& m, int a, int b, int c) {
    // Swapping two corners changes the sign of the area and nothing else, so callers may give the
    // corners in either order. A triangle of zero area stays at 0 and is dropped on the next line.
    if (cross_Pt(m.pts[a], m.pts[b], m.pts[c]) > 0) std::swap(b, c);
    if (cross_Pt(m.pts[a], m.pts[b], m.pts[c]) != 0) m.tris.push_back({a, b, c});
}

// A point snapped to a pixel corner now and then, so that edges pass
// through sample points and run along rows and columns.
int32_t coord(std::mt19937& rng, double v) {
    // One value in three is moved to the nearest whole pixel: 700 is 5.47 pixels and becomes 5 *
    // 128 = 640. One random number is taken on each call, snapped or not, so the sequence stays in
    // step for a given seed.
    int32_t c = (int32_t)std::lround(v);
    if (rng() % 3 == 0) c = (int32_t)std::lround(v / kPx) * kPx;
    return c;
}

// A fan around a centre that it closes around.
Mesh mesh_Fan(std::mt19937& rng, int32_t cx, int32_t cy) {
    Mesh m;
    // The centre has to be point 0, because the loop that adds the triangles names it by that
    // index. It is the only vertex of a fan with triangles all round it.
    m.pts.push_back({cx, cy});
    m.inner.push_back(true);
    const int n = 5 + (int)(rng() % 8);
    // An angle may move by 0.35 of a step, so two neighbours stay 0.3 to 1.7 steps apart. Their
    // order is kept, and even with five points the gap is at most 1.7 * 72 = 122 degrees, so the
    // rim still closes around the centre and the triangles do not overlap.
    std::uniform_real_distribution<double> jit(-0.35, 0.35), rad(10.0, 26.0);
    for (int i = 0; i < n; i++) {
        const double a = 6.283185307179586 * (i + jit(rng)) / n, r = rad(rng) * kPx;
        m.pts.push_back({coord(rng, cx + r * std::cos(a)), coord(rng, cy + r * std::sin(a))});
        m.inner.push_back(false);
    }
    // The remainder joins the last rim point to the first: with n = 5 the final triangle is 0, 5,
    // 1.
    for (int i = 0; i < n; i++) mesh_AddFront(m, 0, 1 + i, 1 + (i + 1) % n);
    return m;
}

// A convex polygon cut into a zigzag strip.
Mesh mesh_Strip(std::mt19937& rng, int32_t cx, int32_t cy) {
    Mesh m;
    const int n = 5 + (int)(rng() % 9);
    std::uniform_real_distribution<double> jit(-0.3, 0.3), rad(12.0, 28.0);
    const double rx = rad(rng) * kPx, ry = rad(rng) * kPx;
    for (int i = 0; i < n; i++) {
        const double a = 6.283185307179586 * (i + jit(rng)) / n;
        // The points lie on an ellipse and are only rounded to 1/128 pixel. Snapping some of them
        // with coord() could move a point by half a pixel and dent the convex outline, and the
        // strip would then overlap itself.
        m.pts.push_back({(int32_t)std::lround(cx + rx * std::cos(a)), (int32_t)std::lround(cy + ry * std::sin(a))});
        m.inner.push_back(false);
    }
    // Takes indices alternately from the two ends of the outline. For n = 6 the order is 0, 1, 5,
    // 2, 4, 3, and the triangles are (0, 1, 5), (1, 5, 2), (5, 2, 4) and (2, 4, 3).
    std::vector<int> order{0};
    for (int lo = 1, hi = n - 1; lo <= hi;) {
        order.push_back(lo++);
        if (lo <= hi) order.push_back(hi--);
    }
    // Each three consecutive indices make a triangle, n - 2 of them in all. Their direction
    // alternates along the strip, and mesh_AddFront() turns them all to the front.
    for (size_t k = 0; k + 2 < order.size(); k++) mesh_AddFront(m, order[k], order[k + 1], order[k + 2]);
    return m;
}

// A jittered grid, each cell cut along a random diagonal; some grid lines
// stay straight, so that some edges are level or upright.
Mesh mesh_Grid(std::mt19937& rng, int32_t x0, int32_t y0) {
    Mesh m;
    // Corners move less than a quarter of the cell's diagonal, snapping
    // included, so that every cell stays convex and either diagonal cuts it.
    const int n = 8;
    const int32_t cell = 8 * kPx;
    // A cell is 1024 units wide, so a corner moves by at most 170, and snapping in coord() adds at
    // most 64 to that.
    std::uniform_int_distribution<int32_t> jit(-cell / 6, cell / 6);
    std::vector<bool> level_row(n + 1), upright_col(n + 1);
    for (int i = 0; i <= n; i++) {
        level_row[i] = rng() % 4 == 0;
        upright_col[i] = rng() % 4 == 0;
    }
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            const double x = x0 + i * cell + (upright_col[i] ? 0 : jit(rng));
            const double y = y0 + j * cell + (level_row[j] ? 0 : jit(rng));
            m.pts.push_back({coord(rng, x), coord(rng, y)});
            // Vertices on the outer border of the grid are not surrounded by triangles, so a
            // sample on one of them may rightly stay empty.
            m.inner.push_back(i > 0 && i < n && j > 0 && j < n);
        }
    // There are n + 1 = 9 vertices in a row of the grid, one more than cells: id(1, 2) is 2 * 9 +
    // 1 = 19.
    auto id = [&](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // The corners in turn are top left, top right, bottom right and bottom left. The
            // random choice below cuts the cell either from a to c or from b to d. Both ways cover
            // the same area, so neighbouring cells need not agree.
            const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            if (rng() % 2) {
                mesh_AddFront(m, a, b, c);
                mesh_AddFront(m, a, c, d);
            } else {
                mesh_AddFront(m, a, b, d);
                mesh_AddFront(m, b, c, d);
            }
        }
    return m;
}

// Draws through the counting table onto zeros, so each pixel holds its number of fills. That
// number is held against two separate expectations: a geometric one, which demands a fill only
// where the mesh surrounds the sample, and the top-left rule summed over all triangles.
TEST_F(RasterTest, MeshesFillEveryPixelOfTheirUnionOnce) {
    const std::vector<uint8_t> counting = trans_Counting();
    // A single texel with both size exponents at 0. Whatever u and v are, this is the only texel
    // that may be read, and the counting table ignores its value.
    std::vector<uint8_t> one_texel{7};
    struct Family {
        const char* name;
        uint32_t mode;
    } families[] = {
        {"translucent colour", RASTER_TRANSLUCENT | RASTER_GOURAUD},
        {"translucent texture", RASTER_TEXTURED | RASTER_TRANSLUCENT | RASTER_FLAT},
    };
    for (const Family& fam : families)
        for (int kind = 0; kind < 3; kind++)
            for (uint32_t seed = 1; seed <= 24; seed++) {
                // Each mesh has its own seed, made from the seed number and the kind, so a failure
                // named by its message can be repeated without the meshes before it.
                std::mt19937 rng(seed * 7919 + kind);
                frame(48, 48);
                // A clip rectangle inside the frame that cuts the meshes.
                Raster.clip[0] = kBorder + (int32_t)(rng() % 12);
                Raster.clip[1] = kBorder + (int32_t)(rng() % 12);
                Raster.clip[2] = kBorder + 48 - (int32_t)(rng() % 12);
                Raster.clip[3] = kBorder + 48 - (int32_t)(rng() % 12);
                // Repaints everything, because the rectangle has just been narrowed: the strip it
                // gave up was filled with zeros by frame() and becomes guard bytes here.
                for (int32_t y = 0; y < 48 + 2 * kBorder; y++)
                    for (int32_t x = 0; x < pitch; x++) at(x, y) = in_clip(x, y) ? 0 : kGuard;
                // The start varies by single units and not by whole pixels, so the edges meet the
                // samples at varying fractions. The grid starts 10 pixels further up and left, so
                // it reaches over the clip rectangle.
                const int32_t ox = (int32_t)(rng() % (40 * kPx)), oy = (int32_t)(rng() % (40 * kPx));
                const Mesh m = kind == 0   ? mesh_Fan(rng, ox + 8 * kPx, oy + 8 * kPx)
                               : kind == 1 ? mesh_Strip(rng, ox + 8 * kPx, oy + 8 * kPx)
                                           : mesh_Grid(rng, ox - 10 * kPx, oy - 10 * kPx);
                Raster.mode = fam.mode;
                Raster.trans_table = counting.data();
                Raster.tex_width_log2 = Raster.tex_height_log2 = 0;
                std::vector<RenderVertex> vs;
                // Texture coordinates and shades are random 32-bit values. Coverage must not
                // depend on them, and the counting table hides their effect on the colour.
                for (const Pt& p : m.pts) vs.push_back(vtx(p.x, p.y, (int32_t)rng(), (int32_t)rng(), (int32_t)rng()));
                for (const auto& t : m.tris) {
                    // Any rotation; half of them given back to front with the flip asked for.
                    const int r = (int)(rng() % 3);
                    // Starts at a random corner but keeps the cyclic order, so the front stays the
                    // front. When the flip is set, two corners are swapped on the next lines, and
                    // the reversed order together with the flip has to be drawn as well.
                    const RenderVertex* v[3] = {&vs[t[r]], &vs[t[(r + 1) % 3]], &vs[t[(r + 2) % 3]]};
                    Raster.orientation_flip = (uint8_t)(rng() % 2);
                    if (Raster.orientation_flip) std::swap(v[1], v[2]);
                    Raster_FillTriangle(v[0], v[1], v[2], buf.data(),
                                        fam.mode & RASTER_TEXTURED ? reinterpret_cast<uintptr_t>(one_texel.data()) : 0);
                }
                // Edges shared by two triangles, and the test of one pixel.
                std::map<std::pair<int, int>, int> edge_uses;
                // The smaller index comes first in the key, since two neighbours run along their
                // common edge in opposite directions. A count of 2 marks an edge inside the mesh,
                // a count of 1 one on its outline.
                for (const auto& t : m.tris)
                    for (int e = 0; e < 3; e++)
                        edge_uses[{std::min(t[e], t[(e + 1) % 3]), std::max(t[e], t[(e + 1) % 3])}]++;
                int filled = 0;
                for (int32_t y = 0; y < 48 + 2 * kBorder; y++)
                    for (int32_t x = 0; x < pitch; x++) {
                        const uint8_t got = at(x, y);
                        if (!in_clip(x, y)) {
                            ASSERT_EQ(got, kGuard) << fam.name << " kind " << kind << " seed " << seed;
                            continue;
                        }
                        const Pt p{x * kPx, y * kPx};
                        // Set when the geometry alone demands a fill, without any tie rule:
                        // strictly inside a triangle, on an edge between two, or on an inner
                        // vertex.
                        bool must = false;
                        int rule = 0;
                        for (const auto& t : m.tris) {
                            const Pt corners[3] = {m.pts[t[0]], m.pts[t[1]], m.pts[t[2]]};
                            rule += oracle_Covers(corners, p);
                            int64_t s[3];
                            for (int e = 0; e < 3; e++) s[e] = cross_Pt(m.pts[t[e]], m.pts[t[(e + 1) % 3]], p);
                            // One positive value puts the sample outside this triangle, so it can
                            // demand nothing.
                            if (s[0] > 0 || s[1] > 0 || s[2] > 0) continue;
                            // On a sample that is not outside, the number of zeros tells where it
                            // lies: 0 is strictly inside, 1 is on an edge, 2 is on a vertex.
                            const int zeros = (s[0] == 0) + (s[1] == 0) + (s[2] == 0);
                            if (zeros == 0) must = true;  // strictly inside
                            for (int e = 0; e < 3 && zeros == 1; e++)
                                if (s[e] == 0 &&
                                    edge_uses[{std::min(t[e], t[(e + 1) % 3]), std::max(t[e], t[(e + 1) % 3])}] == 2)
                                    must = true;  // on a shared edge
                            // With two zeros the sample is one of the corners, which is found by
                            // comparing coordinates. The demand is made only for vertices that the
                            // mesh marks as inner.
                            for (int k = 0; k < 3 && zeros == 2; k++)
                                if (m.pts[t[k]].x == p.x && m.pts[t[k]].y == p.y && m.inner[t[k]])
                                    must = true;  // on an inner vertex
                        }
                        ASSERT_LE(got, 1) << fam.name << " kind " << kind << " seed " << seed << " pixel " << x << ","
                                          << y << " filled twice";
                        if (must) {
                            ASSERT_EQ(got, 1) << fam.name << " kind " << kind << " seed " << seed << " pixel " << x
                                              << "," << y << " left out";
                        }
                        // The strictest of the three checks, since it also covers the outline,
                        // where must stays false. The two before it come first because their
                        // messages name the kind of failure: filled twice or left out.
                        ASSERT_EQ(got, rule) << fam.name << " kind " << kind << " seed " << seed << " pixel " << x
                                             << "," << y << " against the top-left rule";
                        filled += got;
                    }
                EXPECT_GT(filled, 0) << fam.name << " kind " << kind << " seed " << seed;
            }
}

TEST_F(RasterTest, CoverageFollowsTheTopLeftRule) {
    const std::vector<uint8_t> counting = trans_Counting();
    // An edge whose error term reaches its modulus exactly on its second
    // row: 1/635 of a unit right of a pixel corner there.
    const Pt e0{115 + 8 * kPx, 127 + 8 * kPx}, e1{179 + 8 * kPx, 762 + 8 * kPx};
    struct Case {
        std::string what;
        Pt t[3];
        bool clipped;
    };
    std::vector<Case> cases = {
        {"an edge that carries exactly, on the left", {e0, e1, {20 * kPx, 12 * kPx}}, false},
        {"the same edge on the right", {e0, {2 * kPx, 14 * kPx}, e1}, false},
        {"corners on pixel corners", {{6 * kPx, 6 * kPx}, {6 * kPx, 30 * kPx}, {30 * kPx, 18 * kPx}}, false},
        {"level top", {{6 * kPx, 6 * kPx}, {18 * kPx, 30 * kPx}, {30 * kPx, 6 * kPx}}, false},
        {"level bottom", {{18 * kPx, 6 * kPx}, {6 * kPx, 30 * kPx}, {30 * kPx, 30 * kPx}}, false},
        {"one pixel", {{10 * kPx - 5, 10 * kPx - 5}, {10 * kPx - 5, 10 * kPx + 7}, {10 * kPx + 9, 10 * kPx}}, false},
        {"steep and shallow",
         {{5 * kPx + 3, 5 * kPx + 77}, {9 * kPx + 1, 40 * kPx - 3}, {40 * kPx, 7 * kPx + 1}},
         false},
    };
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int32_t> where(-4 * kPx, 44 * kPx);
    for (int i = 0; i < 400; i++) {
        Case c{"random " + std::to_string(i), {}, true};
        for (Pt& p : c.t) p = {coord(rng, where(rng)), coord(rng, where(rng))};
        cases.push_back(c);
    }
    for (Case& c : cases) {
        // The triangle is turned in place, because the same corners are given to the rasteriser
        // and to oracle_Covers(), and the oracle works only for front order.
        if (cross_Pt(c.t[0], c.t[1], c.t[2]) > 0) std::swap(c.t[1], c.t[2]);
        if (cross_Pt(c.t[0], c.t[1], c.t[2]) == 0) continue;
        frame(40, 40);
        if (c.clipped) {
            // Moves each side inwards by up to 9 pixels, after frame() has set the full rectangle.
            // The loop below then marks the strip that was given up as guard.
            Raster.clip[0] += (int32_t)(rng() % 10);
            Raster.clip[1] += (int32_t)(rng() % 10);
            Raster.clip[2] -= (int32_t)(rng() % 10);
            Raster.clip[3] -= (int32_t)(rng() % 10);
            for (int32_t y = 0; y < 40 + 2 * kBorder; y++)
                for (int32_t x = 0; x < pitch; x++) at(x, y) = in_clip(x, y) ? 0 : kGuard;
        }
        // Translucent drawing with the counting table makes a pixel that is filled twice read 2,
        // so it fails against the oracle's 1. A solid colour would hide that.
        Raster.mode = RASTER_TRANSLUCENT;
        Raster.trans_table = counting.data();
        draw(vtx(c.t[0].x, c.t[0].y), vtx(c.t[1].x, c.t[1].y), vtx(c.t[2].x, c.t[2].y));
        for (int32_t y = 0; y < 40 + 2 * kBorder; y++)
            for (int32_t x = 0; x < pitch; x++) {
                const int want = in_clip(x, y) ? oracle_Covers(c.t, {x * kPx, y * kPx}) : kGuard;
                ASSERT_EQ(at(x, y), want) << c.what << " at " << x << "," << y;
            }
    }
}

TEST_F(RasterTest, ClippingCutsThePictureWithoutMovingIt) {
    std::vector<uint8_t> tex(64);
    // Each fifth texel is 0, so the keyed mode leaves gaps that have to fall on the same pixels
    // with either rectangle.
    for (int i = 0; i < 64; i++) tex[i] = (uint8_t)(i % 5 ? i * 3 + 1 : 0);
    const uint32_t modes[] = {
        RASTER_TEXTURED,
        RASTER_TEXTURED | RASTER_FLAT,
        RASTER_TEXTURED | RASTER_KEY0,
        RASTER_TEXTURED | RASTER_TRANSLUCENT,
        RASTER_TEXTURED | RASTER_SHADE_IMAGE,
        RASTER_COLOUR,
        RASTER_TRANSLUCENT,
        RASTER_SHADOW | RASTER_FLAT,
    };
    const RenderVertex a = vtx(600, 500, fixed(0.1), fixed(-0.3)), b = vtx(900, 4500, fixed(1.7), fixed(2.2)),
                       c = vtx(4600, 2100, fixed(-1.2), fixed(0.9));
    ASSERT_LT(cross(a, b, c), 0);
    for (uint32_t mode : modes) {
        Raster.mode = mode;
        Raster.flat_level = 11;
        Raster.tex_width_log2 = Raster.tex_height_log2 = 3;
        frame(40, 40);
        background();
        draw(a, b, c, (mode & RASTER_TEXTURED) ? reinterpret_cast<uintptr_t>(tex.data()) : 99);
        const std::vector<uint8_t> whole = buf;
        frame(40, 40);
        background();
        const std::vector<uint8_t> before = buf;
        // Cuts the picture to 7 x 17 pixels in the middle of the triangle. On the rows where the
        // left edge lies outside the rectangle, u and v have to start with the values they would
        // have reached at column 15.
        Raster.clip[0] = 15;
        Raster.clip[1] = 13;
        Raster.clip[2] = 22;
        Raster.clip[3] = 30;
        draw(a, b, c, (mode & RASTER_TEXTURED) ? reinterpret_cast<uintptr_t>(tex.data()) : 99);
        int changed = 0;
        for (int32_t y = 0; y < 40 + 2 * kBorder; y++)
            for (int32_t x = 0; x < pitch; x++) {
                const size_t i = (size_t)y * pitch + x;
                // Inside the narrow rectangle the pixel must equal the one drawn with the full
                // rectangle, and outside it the frame must be as it was. Colour, texture position
                // and coverage are all compared at once.
                ASSERT_EQ(buf[i], in_clip(x, y) ? whole[i] : before[i])
                    << std::hex << mode << std::dec << " at " << x << "," << y;
                changed += buf[i] != before[i];
            }
        EXPECT_GT(changed, 30) << std::hex << mode;
    }
}

TEST_F(RasterTest, VertexOrderTiesAndTheFlip) {
    struct Case {
        const char* what;
        RenderVertex a, b, c;  // front-face order
    } cases[] = {
        {"general", vtx(1300, 600), vtx(700, 3300), vtx(3500, 2000)},
        {"level top", pix(6, 6), pix(14, 30), pix(30, 6)},
        {"level bottom", pix(16, 5), pix(6, 30), pix(30, 30)},
        {"middle level with the top within a pixel", vtx(1000, 1000), vtx(600, 3900), vtx(3900, 1050)},
        {"sample points on every edge", pix(6, 6), pix(6, 30), pix(30, 18)},
        {"thin", vtx(600, 600), vtx(700, 4000), vtx(900, 4000)},
    };
    for (const Case& c : cases) {
        ASSERT_LT(cross(c.a, c.b, c.c), 0) << c.what;
        // The first three orders are rotations of the front order and the last three are the
        // reversed ones. The value of front below depends on this split at index 3.
        const RenderVertex* orders[6][3] = {{&c.a, &c.b, &c.c}, {&c.b, &c.c, &c.a}, {&c.c, &c.a, &c.b},
                                            {&c.a, &c.c, &c.b}, {&c.c, &c.b, &c.a}, {&c.b, &c.a, &c.c}};
        Raster.mode = RASTER_COLOUR;
        Raster.orientation_flip = 0;
        frame(32, 32);
        draw(c.a, c.b, c.c, 9);
        const std::vector<uint8_t> expected = buf;
        int inked = 0;
        for (uint8_t p : buf) inked += p == 9;
        EXPECT_GT(inked, 0) << c.what;
        // frame() repaints buf while this runs, which is harmless only because expected was copied
        // before.
        const std::vector<uint8_t> blank = [&] {
            frame(32, 32);
            return buf;
        }();
        for (int o = 0; o < 6; o++)
            for (uint8_t flip = 0; flip < 2; flip++) {
                frame(32, 32);
                Raster.orientation_flip = flip;
                Raster_FillTriangle(orders[o][0], orders[o][1], orders[o][2], buf.data(), 9);
                // A triangle is drawn when exactly one of two things holds: its order is the front
                // one, or the flip is unset for a reversed order being false. Order 0 is drawn
                // with flip 0, order 3 with flip 1, and the other two pairings leave the frame
                // blank.
                const bool front = (o < 3) != (flip != 0);
                EXPECT_EQ(buf, front ? expected : blank) << c.what << " order " << o << " flip " << (int)flip;
            }
    }
}

// ---- Textures ----

TEST_F(RasterTest, TextureCoordinatesWrap) {
    // Texel (column, row) of a texture holds 1 + row * 16 + column.
    struct Case {
        const char* what;
        uint32_t w, h;
        double u, v;
        uint32_t col, row;
    } cases[] = {
        {"a quarter", 3, 2, 0.25, 0.0, 2, 0},
        {"one and a quarter", 3, 2, 1.25, 0.0, 2, 0},
        {"minus three quarters", 3, 2, -0.75, 0.0, 2, 0},
        {"v wraps too", 3, 2, 0.25, 2.5, 2, 2},
        {"just short of a texel", 3, 2, 0.125 - 1.0 / 65536, 0.75 - 1.0 / 65536, 0, 2},
        {"last texel", 3, 2, -1.0 / 65536, -1.0 / 65536, 7, 3},
        {"one texel wide", 0, 2, 0.8, 0.5, 0, 2},
        {"one texel high", 3, 0, 0.5, 0.9, 4, 0},
        {"one texel", 0, 0, 0.3, 0.6, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> tex((size_t)1 << (c.w + c.h));
        // Counting from 1 leaves 0 to mean an untouched pixel. The largest texture here, 8 x 4,
        // reaches 1 + 3 * 16 + 7 = 56, so the values still fit a byte.
        for (uint32_t r = 0; r < (1u << c.h); r++)
            for (uint32_t k = 0; k < (1u << c.w); k++) tex[(r << c.w) | k] = (uint8_t)(1 + r * 16 + k);
        frame(16, 16);
        Raster.mode = RASTER_TEXTURED;
        Raster.tex_width_log2 = c.w;
        Raster.tex_height_log2 = c.h;
        // All corners get the same u and v, so there is no gradient and each pixel must show the
        // same texel. For u = 1.25 and a width of 8 this is 10, which wraps to column 2, and v =
        // 2.5 with a height of 4 is also 10 and wraps to row 2.
        const int32_t u = fixed(c.u), v = fixed(c.v);
        draw(pix(4, 4, u, v), pix(4, 20, u, v), pix(20, 12, u, v), tex);
        int inked = 0;
        for (int32_t y = 4; y < 20; y++)
            for (int32_t x = 4; x < 20; x++)
                if (at(x, y)) {
                    inked++;
                    ASSERT_EQ(at(x, y), 1 + c.row * 16 + c.col) << c.what << " at " << x << "," << y;
                }
        EXPECT_GT(inked, 50) << c.what;
        EXPECT_TRUE(guards_Intact()) << c.what;
    }
}

TEST_F(RasterTest, TextureFollowsThePixelGrid) {
    // u and v run from 0 to 1 over 32 pixels: each texel of an 8 x 8
    // texture covers 4 x 4 pixels, left of and above the long edge.
    frame(40, 40);
    std::vector<uint8_t> tex(64);
    for (int i = 0; i < 64; i++) tex[i] = (uint8_t)(i + 1);
    for (uint32_t shading : {0u, (uint32_t)RASTER_FLAT, (uint32_t)RASTER_GOURAUD}) {
        frame(40, 40);
        Raster.mode = RASTER_TEXTURED | shading;
        Raster.flat_level = 16;
        Raster.tex_width_log2 = Raster.tex_height_log2 = 3;
        // One texture width over 32 pixels is 0x800 a pixel, half a texel's eighth of the way per
        // two pixels: after 4 pixels u is 0x2000, which is 1/8 of the texture and the start of
        // column 1.
        draw(pix(4, 4, 0, 0), pix(4, 36, 0, 0x10000), pix(36, 4, 0x10000, 0), tex);
        int inked = 0;
        for (int32_t y = 4; y < 44; y++)
            for (int32_t x = 4; x < 44; x++) {
                const int32_t dx = x - 4, dy = y - 4;
                // The samples with dx + dy = 32 lie exactly on the long edge. It is a right edge
                // in front order, so they are not filled.
                const uint8_t want = dx + dy < 32 ? (uint8_t)(1 + (dy / 4) * 8 + dx / 4) : 0;
                ASSERT_EQ(at(x, y), want) << "shading " << shading << " at " << x << "," << y;
                inked += want != 0;
            }
        // The rows hold 32, 31, and so on down to 1 pixels, 528 in all.
        EXPECT_EQ(inked, 32 * 33 / 2);
    }
}

TEST_F(RasterTest, TexelZeroLeavesTheFrameWhenKeyed) {
    // A checkerboard of texels 0 and 9 on a frame of 5s.
    std::vector<uint8_t> tex(16);
    // In a 4 x 4 texture bit 0 of i is the parity of the column and bit 2 that of the row. Texel 9
    // stands where they differ and texel 0 where they agree.
    for (int i = 0; i < 16; i++) tex[i] = ((i ^ (i >> 2)) & 1) ? 9 : 0;
    struct Case {
        const char* what;
        uint32_t mode;
        uint8_t nine;  // what texel 9 makes of a 5
        bool keyed;
    } cases[] = {
        {"texture", RASTER_TEXTURED, 9, false},
        {"keyed texture", RASTER_TEXTURED | RASTER_KEY0, 9, true},
        {"keyed flat texture", RASTER_TEXTURED | RASTER_KEY0 | RASTER_FLAT, 9 + 4, true},
        {"keyed jittered texture", RASTER_TEXTURED | RASTER_KEY0 | RASTER_JITTER, 9, true},
        {"keyed translucent texture", RASTER_TEXTURED | RASTER_KEY0 | RASTER_TRANSLUCENT, (uint8_t)(9 * 3 + 5 * 5 + 1),
         true},
    };
    for (const Case& c : cases) {
        frame(24, 24, 5);
        Raster.mode = c.mode;
        // Only the flat case uses this level: 20 adds 4 to texel 9, which is the 9 + 4 in the
        // table above.
        Raster.flat_level = 20;
        Raster.tex_width_log2 = Raster.tex_height_log2 = 2;
        const RenderVertex a = pix(4, 4, 0, 0), b = pix(4, 28, 0, fixed(3.0)), cc = pix(28, 16, fixed(3.0), 0);
        const auto cover = covered(a, b, cc);
        draw(a, b, cc, tex);
        int keyed = 0, inked = 0, zero = 0;
        for (auto [x, y] : cover) {
            const uint8_t p = at(x, y);
            keyed += p == 5;
            inked += p == c.nine;
            zero += p == 0;
            ASSERT_TRUE(p == c.nine || p == (c.keyed ? 5 : 0)) << c.what << " at " << x << "," << y << ": " << (int)p;
        }
        EXPECT_GT(inked, 20) << c.what;
        // The holes are looked for as 5, the frame showing through, when the mode is keyed, and as
        // a written 0 when it is not. A sufficient number of them proves that the triangle really
        // met texel 0.
        EXPECT_GT(c.keyed ? keyed : zero, 20) << c.what;
        EXPECT_TRUE(guards_Intact()) << c.what;
    }
}

TEST_F(RasterTest, JitterStaysWithinItsRange) {
    // Texel (column, row) of a 16 x 16 texture holds row * 16 + column.
    std::vector<uint8_t> tex(256);
    // The pixel itself tells which texel was read: the low four bits are its column and the high
    // four its row.
    for (int i = 0; i < 256; i++) tex[i] = (uint8_t)i;
    struct Case {
        uint32_t jitter_level;
        uint32_t lo, hi;  // the columns and rows reached around the centre texel 8
    } cases[] = {
        {0, 7, 8},   // a one-texel range, half a texel lower
        {1, 7, 8},   // two texels, one lower
        {2, 6, 9},   // four texels, two lower
        {9, 0, 15},  // beyond the texture's width: the whole texture
    };
    for (const Case& c : cases) {
        frame(40, 40);
        Raster.mode = RASTER_TEXTURED | RASTER_JITTER;
        Raster.tex_width_log2 = Raster.tex_height_log2 = 4;
        Raster.jitter_level = c.jitter_level;
        // In a texture 16 texels wide this is 8.0, exactly on the edge between two texels. Level 0
        // reaches from 7.5 to 8.5, which gives columns 7 and 8. Level 2 reaches from 6 to 10,
        // which gives columns 6 to 9.
        const int32_t h = 0x8000;  // the middle of the texture
        draw(pix(4, 4, h, h), pix(4, 44, h, h), pix(44, 4, h, h), tex);
        // The second triangle completes a 40 x 40 square, so the loops below may expect a texture
        // value at each pixel of the clip rectangle.
        draw(pix(44, 4, h, h), pix(4, 44, h, h), pix(44, 44, h, h), tex);
        std::set<uint32_t> cols, rows;
        for (int32_t y = 4; y < 44; y++)
            for (int32_t x = 4; x < 44; x++) {
                const uint32_t col = at(x, y) & 15, row = at(x, y) >> 4;
                ASSERT_TRUE(col >= c.lo && col <= c.hi && row >= c.lo && row <= c.hi)
                    << "jitter level " << c.jitter_level << " at " << x << "," << y << ": " << (int)at(x, y);
                cols.insert(col);
                rows.insert(row);
            }
        // Every column and row of the range is reached.
        EXPECT_EQ(cols.size(), c.hi - c.lo + 1) << "jitter level " << c.jitter_level;
        EXPECT_EQ(rows.size(), c.hi - c.lo + 1) << "jitter level " << c.jitter_level;
        EXPECT_TRUE(guards_Intact());
    }
}

// ---- Blends into the frame ----

TEST_F(RasterTest, BlendsReadTheirTableWithTheFrame) {
    // In a 4 x 4 texture 0.3 * 4 = 1.2 is column and row 1, index 5, and 0.6 * 4 = 2.4 is column
    // and row 2, index 10. The other texels stay 0, so reading the wrong one gives a different
    // blend.
    std::vector<uint8_t> tex(16, 0);
    tex[5] = 3;     // the texel at u = v = 0.3 of a 4 x 4 texture
    tex[10] = 200;  // at 0.6: beyond the levels of a shade table
    struct Case {
        const char* what;
        uint32_t mode;
        double uv;
        uintptr_t colour;
        // Some cases give shades other than 16 along with a shading flag. The expected values do
        // not take them into account, because the blending rows ignore the shading.
        int32_t shade;  // every vertex
        // Takes the translucency table and the old frame pixel and gives the new one. The lambdas
        // capture nothing, which is what lets them be stored as plain function pointers.
        int (*expect)(const uint8_t* mix, int frame_pixel);
    } cases[] = {
        {"translucent texture", RASTER_TEXTURED | RASTER_TRANSLUCENT | RASTER_GOURAUD, 0.3, 0, 5 << 16,
         [](const uint8_t* m, int d) { return (int)m[3 * 256 + d]; }},
        {"keyed translucent texture", RASTER_TEXTURED | RASTER_TRANSLUCENT | RASTER_KEY0, 0.3, 0, kLevel16,
         [](const uint8_t* m, int d) { return (int)m[3 * 256 + d]; }},
        {"translucent colour", RASTER_TRANSLUCENT | RASTER_FLAT, 0, 0x1F7, kLevel16,
         [](const uint8_t* m, int d) { return (int)m[0xF7 * 256 + d]; }},
        {"shade image", RASTER_TEXTURED | RASTER_SHADE_IMAGE, 0.3, 0, kLevel16,
         [](const uint8_t*, int d) { return std::clamp(d + 3 - 16, 0, 255); }},
        {"shade image past the levels", RASTER_TEXTURED | RASTER_SHADE_IMAGE | RASTER_FLAT, 0.6, 0, kLevel16,
         [](const uint8_t*, int d) { return std::clamp(d + 31 - 16, 0, 255); }},
        {"jittered shade image", RASTER_TEXTURED | RASTER_SHADE_IMAGE | RASTER_JITTER, 0.3, 0, kLevel16,
         [](const uint8_t*, int d) { return std::clamp(d + 3 - 16, 0, 255); }},
        {"colour as a shade level", RASTER_SHADE_IMAGE | RASTER_GOURAUD, 0, 12, 2 << 16,
         [](const uint8_t*, int d) { return std::clamp(d + 12 - 16, 0, 255); }},
        {"colour past the levels", RASTER_SHADE_IMAGE, 0, 77, kLevel16,
         [](const uint8_t*, int d) { return std::clamp(d + 31 - 16, 0, 255); }},
    };
    for (const Case& c : cases) {
        frame(24, 24);
        background();
        const std::vector<uint8_t> before = buf;
        Raster.mode = c.mode;
        Raster.flat_level = 3;
        Raster.tex_width_log2 = Raster.tex_height_log2 = 2;
        Raster.jitter_level = 0;
        // The jittered row stays on texel (1, 1): its one-texel range starts
        // half a texel below 0.375.
        const int32_t uv = (c.mode & RASTER_JITTER) ? 0x6000 : fixed(c.uv);
        const RenderVertex a = pix(5, 4, uv, uv, c.shade), b = pix(4, 27, uv, uv, c.shade),
                           cc = pix(27, 15, uv, uv, c.shade);
        const auto cover = covered(a, b, cc);
        ASSERT_GT(cover.size(), 100u) << c.what;
        if (c.mode & RASTER_TEXTURED)
            draw(a, b, cc, tex);
        else
            draw(a, b, cc, c.colour);
        // The expectation is built from the frame before drawing and the pixels listed by
        // covered(). Comparing complete buffers checks the blended pixels, the uncovered ones and
        // the border together.
        std::vector<uint8_t> expected = before;
        for (auto [x, y] : cover)
            expected[(size_t)y * pitch + x] = (uint8_t)c.expect(mix.data(), before[(size_t)y * pitch + x]);
        EXPECT_EQ(buf, expected) << c.what;
    }
}

TEST_F(RasterTest, ShadowShadesTheFrame) {
    // The two tables must differ here: the flat shadow goes through shade_table and darkens the
    // pixel by 8, while the Gouraud shadow goes through this one and yields the bare level 5.
    Raster.tri_shade_table = levels.data();  // apart from the frame's table, to see which is read
    struct Case {
        const char* what;
        uint32_t mode;
        int32_t shade;
        int (*expect)(int frame_pixel);
    } cases[] = {
        {"no shading: nothing", RASTER_SHADOW, 8 << 16, [](int d) { return d; }},
        {"flat: the frame table at the flat level", RASTER_SHADOW | RASTER_FLAT, kLevel16,
         [](int d) { return std::clamp(d + 8 - 16, 0, 255); }},
        {"Gouraud: the triangle table", RASTER_SHADOW | RASTER_GOURAUD, 5 << 16, [](int) { return 5; }},
    };
    for (const Case& c : cases) {
        frame(24, 24);
        background();
        const std::vector<uint8_t> before = buf;
        Raster.mode = c.mode;
        Raster.flat_level = 8;
        const RenderVertex a = pix(4, 4, 0, 0, c.shade), b = pix(4, 28, 0, 0, c.shade), cc = pix(28, 10, 0, 0, c.shade);
        const auto cover = covered(a, b, cc);
        draw(a, b, cc, 0);
        std::vector<uint8_t> expected = before;
        for (auto [x, y] : cover) expected[(size_t)y * pitch + x] = (uint8_t)c.expect(before[(size_t)y * pitch + x]);
        EXPECT_EQ(buf, expected) << c.what;
    }
}

TEST_F(RasterTest, ShimmerShiftsPixelsAlongTheRow) {
    frame(48, 10);
    // Pixels next to each other in a row differ by 4, so a shift by even one column is visible.
    // The lowest bit holds the parity of the row, which shows a read from the row above or below.
    for (int32_t y = 0; y < 10 + 2 * kBorder; y++)
        for (int32_t x = 0; x < pitch; x++)
            if (in_clip(x, y)) at(x, y) = (uint8_t)(x * 4 + (y & 1));
    const std::vector<uint8_t> before = buf;
    Raster.mode = RASTER_SHIMMER | RASTER_FLAT;
    // Wider than the clip rectangle on both sides.
    const RenderVertex a = pix(0, 4), b = pix(0, 14), c = pix(60, 4), d = pix(60, 14);
    // A triangle's noise seed is drawn from the engine's generator, and
    // each pixel steps it on as the generator does: the generator's next
    // values after a triangle are the noise of its pixels in drawing order.
    std::vector<uint8_t> expected = before;
    int moved = 0;
    std::map<int, int> offsets;
    // The two triangles share the edge from b to c and make up one rectangle. After the first one,
    // expected carries its result over to the second.
    for (const auto& [p, q, r] : {std::array{a, b, c}, std::array{c, b, d}}) {
        // The coverage is taken before the real draw, so that nothing comes between that draw and
        // the Util_Random() calls that follow its noise.
        const auto cover = covered(p, q, r);
        draw(p, q, r);
        for (auto [x, y] : cover) {
            // Pixels this close to either side take no random number, so they have to be skipped
            // before Util_Random() is called. Otherwise all later pixels would be matched with the
            // wrong noise.
            if (x < Raster.clip[0] + 2 || x >= Raster.clip[2] - 2) continue;
            const uint32_t s = Util_Random();
            // The low four bits less 4 run from -4 to 11, and the shift rounds down, so the
            // offsets are -1, 0, 1 and 2, four values of s & 15 for each. The largest offset is
            // the reason a pixel needs two columns of room on its right.
            const int32_t off = ((int32_t)(s & 15) - 4) >> 2;
            // Works in place and from left to right, as the drawing does. With offset -1 it reads
            // a pixel that may already have been shifted, and reading from before instead would
            // give a different result.
            expected[(size_t)y * pitch + x] = expected[(size_t)y * pitch + x + off];
            offsets[off]++;
            moved += off != 0;
        }
        EXPECT_EQ(buf, expected);
    }
    EXPECT_EQ(offsets.size(), 4u);
    EXPECT_GT(moved, 100);
    // The two pixels next to each side of the clip rectangle keep theirs.
    for (int32_t y = kBorder; y < kBorder + 10; y++)
        for (int32_t x : {kBorder, kBorder + 1, kBorder + 46, kBorder + 47})
            EXPECT_EQ(at(x, y), before[(size_t)y * pitch + x]);
}

// ---- Gouraud shading ----

TEST_F(RasterTest, GouraudDitherMixesTheTwoNearestLevels) {
    Raster.tri_shade_table = levels.data();
    std::vector<uint8_t> tex(4, 50);
    for (uint32_t textured : {0u, (uint32_t)RASTER_TEXTURED}) {
        frame(20, 12);
        Raster.mode = RASTER_GOURAUD | RASTER_COLOUR | textured;
        Raster.tex_width_log2 = Raster.tex_height_log2 = 1;
        // Halfway between levels 15 and 16. The check below works with 8 fractional bits, where
        // this shade is 0x0F80.
        const int32_t s = 0x0F8000;  // 15.5
        // The texture coordinates vary from corner to corner, but all texels are equal and the
        // levels table ignores the colour, so only the dither can change a pixel.
        const RenderVertex a = pix(4, 4, 0, 0, s), b = pix(4, 16, 0, 0, s), c = pix(24, 16, fixed(1.7), fixed(0.4), s),
                           d = pix(24, 4, fixed(0.2), fixed(1.3), s);
        // One triangle of several rows: the dither carries from row to row.
        const auto cover = covered(a, b, c);
        draw(a, b, c, textured ? reinterpret_cast<uintptr_t>(tex.data()) : 33);
        ASSERT_GT(cover.size(), 100u);
        // The dither starts at 0 and grows by 163 modulo 256 for each pixel: 0, 163, 70, 233, 140.
        // The shade then gives levels 15, 16, 15, 16, 16. As 163 is odd, all 256 values come up
        // before any repeats.
        uint32_t dither = 0;
        int sixteen = 0;
        for (auto [x, y] : cover) {
            const uint8_t want = (uint8_t)((0x0F80 + dither) >> 8);
            ASSERT_EQ(at(x, y), want) << "textured " << textured << " at " << x << "," << y;
            sixteen += want == 16;
            dither = (dither + 163) & 255;
        }
        // With a shade of 15.5 about half of the pixels should round up. The wide limits allow for
        // a triangle whose pixel count is not a multiple of 256.
        EXPECT_GT(sixteen, (int)cover.size() / 3);
        EXPECT_LT(sixteen, (int)cover.size() * 2 / 3);
        // The next triangle starts its dither over.
        const auto cover2 = covered(a, c, d);
        draw(a, c, d, textured ? reinterpret_cast<uintptr_t>(tex.data()) : 33);
        dither = 0;
        for (auto [x, y] : cover2) {
            ASSERT_EQ(at(x, y), (uint8_t)((0x0F80 + dither) >> 8)) << "second triangle at " << x << "," << y;
            dither = (dither + 163) & 255;
        }
    }
}

TEST_F(RasterTest, GouraudFollowsTheVertexShades) {
    Raster.tri_shade_table = levels.data();
    // The second pass begins the clip rectangle 17 pixels into the ramp, so the shade has to be
    // stepped forward to the clip edge before the first pixel.
    for (int32_t clip_x0 : {kBorder, 21}) {
        frame(40, 8);
        Raster.clip[0] = clip_x0;
        Raster.mode = RASTER_GOURAUD | RASTER_COLOUR;
        // Level 4 at the left, 28 at the right, over 32 pixels: 0.75 a pixel.
        draw(pix(4, 4, 0, 0, 4 << 16), pix(4, 12, 0, 0, 4 << 16), pix(36, 4, 0, 0, 28 << 16), 1);
        draw(pix(36, 4, 0, 0, 28 << 16), pix(4, 12, 0, 0, 4 << 16), pix(36, 12, 0, 0, 28 << 16), 1);
        for (int32_t y = 4; y < 12; y++)
            for (int32_t x = clip_x0; x < 36; x++) {
                // At column 21 this is 4 + 0.75 * 17 = 16.75, so the dither may give 16 or 17.
                // Since it adds less than one whole level, nothing beyond these two is allowed.
                const double exact = 4 + 0.75 * (x - 4);
                ASSERT_GE(at(x, y), (int)exact) << x << "," << y << " clip " << clip_x0;
                ASSERT_LE(at(x, y), (int)exact + 1) << x << "," << y << " clip " << clip_x0;
            }
    }
}

TEST_F(RasterTest, ShadesOutsideTheTableAreClamped) {
    // The tables are exact-size vectors: a read past them is caught.
    Raster.tri_shade_table = levels.data();
    Raster.shade_table = levels.data();
    // A one-texel texture. Its value is not 0, so the keyed case draws too, and the levels table
    // makes the value itself irrelevant.
    std::vector<uint8_t> tex(1, 200);
    struct Case {
        const char* what;
        uint32_t mode;
        uint32_t flat_level;
        // The shades of the three corners in 16.16. The value 0x1FE666 used below is about 31.9,
        // so the dither alone can push it to level 32, one past the end of the table.
        int32_t s0, s1, s2;
        uintptr_t colour;  // 0: the texture
        uint8_t lo, hi;    // the levels every pixel must lie in
        bool both_ends;    // and both of them are reached
    } cases[] = {
        {"just under the top level, dithered over it", RASTER_GOURAUD | RASTER_COLOUR, 0, 0x1FE666, 0x1FE666, 0x1FE666,
         1, 31, 31, false},
        {"down from just under the top level", RASTER_GOURAUD | RASTER_COLOUR, 0, 0x1FE666, 0x1FE666, 20 << 16, 1, 20,
         31, true},
        {"above the table", RASTER_GOURAUD | RASTER_COLOUR, 0, 40 << 16, 40 << 16, 40 << 16, 1, 31, 31, false},
        {"below the table", RASTER_GOURAUD | RASTER_COLOUR, 0, -(3 << 16), -(3 << 16), -(3 << 16), 1, 0, 0, false},
        {"steep across the table", RASTER_GOURAUD | RASTER_COLOUR, 0, -(80 << 16), 120 << 16, 40 << 16, 1, 0, 31, true},
        {"wrapping shades", RASTER_GOURAUD | RASTER_COLOUR, 0, INT32_MIN, INT32_MAX, 0, 1, 0, 31, false},
        {"steep textured", RASTER_GOURAUD | RASTER_TEXTURED, 0, 90 << 16, -(70 << 16), 10 << 16, 0, 0, 31, true},
        {"steep keyed jitter", RASTER_GOURAUD | RASTER_TEXTURED | RASTER_KEY0 | RASTER_JITTER, 0, 90 << 16, -(70 << 16),
         10 << 16, 0, 0, 31, true},
        {"shadow steep", RASTER_GOURAUD | RASTER_SHADOW, 0, 90 << 16, -(70 << 16), 10 << 16, 1, 0, 31, true},
        {"flat level past the table", RASTER_FLAT | RASTER_COLOUR, 40, 0, 0, 0, 1, 31, 31, false},
        {"flat level far past the table", RASTER_FLAT | RASTER_TEXTURED, 0xFFFF, 0, 0, 0, 0, 31, 31, false},
        {"flat shadow past the table", RASTER_FLAT | RASTER_SHADOW, 1000, 0, 0, 0, 1, 31, 31, false},
    };
    for (const Case& c : cases) {
        frame(24, 24);
        Raster.mode = c.mode;
        Raster.flat_level = c.flat_level;
        Raster.tex_width_log2 = Raster.tex_height_log2 = 0;
        const RenderVertex a = pix(5, 4, 0, 0, c.s0), b = pix(4, 27, 0, 0, c.s1), cc = pix(27, 15, 0, 0, c.s2);
        const auto cover = covered(a, b, cc);
        if (c.colour)
            draw(a, b, cc, c.colour);
        else
            draw(a, b, cc, tex);
        std::map<int, int> seen;
        for (auto [x, y] : cover) {
            ASSERT_GE(at(x, y), c.lo) << c.what << " at " << x << "," << y;
            ASSERT_LE(at(x, y), c.hi) << c.what << " at " << x << "," << y;
            seen[at(x, y)]++;
        }
        // Where a ramp crosses the table, reaching both the lowest and the highest level shows
        // that the shades are cut off at the ends and do not collapse onto a single level.
        if (c.both_ends) {
            EXPECT_GT(seen[c.lo], 0) << c.what;
            EXPECT_GT(seen[c.hi], 0) << c.what;
        }
        EXPECT_TRUE(guards_Intact()) << c.what;
    }
}

// ---- Triangles that draw nothing ----

TEST_F(RasterTest, DegenerateAndOutsideTrianglesDrawNothing) {
    const int32_t big = INT32_MAX, small = INT32_MIN;
    struct Case {
        const char* what;
        RenderVertex a, b, c;
    } cases[] = {
        {"collinear", pix(6, 6), pix(12, 12), pix(20, 20)},
        {"collinear, fractional", vtx(777, 801), vtx(1777, 1802), vtx(3777, 3804)},
        {"collinear, middle last", pix(6, 6), pix(20, 20), pix(12, 12)},
        {"one point", vtx(1500, 1500), vtx(1500, 1500), vtx(1500, 1500)},
        {"two points the same", pix(8, 8), pix(8, 8), pix(20, 26)},
        {"level line", pix(5, 10), pix(15, 10), pix(26, 10)},
        {"upright line", pix(10, 5), pix(10, 26), pix(10, 15)},
        {"within one row", vtx(800, 1290), vtx(700, 1340), vtx(3000, 1300)},
        {"within one column", vtx(1290, 800), vtx(1300, 3000), vtx(1340, 1500)},
        {"left of the clip rectangle", pix(-30, 6), pix(-30, 26), pix(3, 16)},
        {"right edge on the clip's left", pix(0, 6), pix(0, 26), pix(4, 16)},
        {"right of the clip rectangle", pix(36, 6), pix(36, 26), pix(60, 16)},
        {"above the clip rectangle", pix(6, -20), pix(6, 4), pix(26, -20)},
        {"below the clip rectangle", pix(6, 36), pix(6, 60), pix(26, 36)},
        {"bottom row on the clip's top", vtx(6 * kPx, 2 * kPx), vtx(6 * kPx, 4 * kPx), vtx(26 * kPx, 3 * kPx)},
        {"far off at the limits", vtx(small, small), vtx(small, small + 9000), vtx(big, small + 100)},
        {"far off right", vtx(big - 5000, 0), vtx(big - 5000, big), vtx(big, 1000)},
        {"collinear at the limits", vtx(small, small), vtx(0, 0), vtx(big, big)},
    };
    std::vector<uint8_t> tex(256, 77);
    const uint32_t modes[] = {
        RASTER_COLOUR,
        RASTER_COLOUR | RASTER_GOURAUD,
        RASTER_TEXTURED | RASTER_GOURAUD,
        RASTER_TEXTURED | RASTER_JITTER | RASTER_KEY0 | RASTER_FLAT,
        RASTER_TEXTURED | RASTER_TRANSLUCENT,
        RASTER_SHIMMER,
        RASTER_SHADOW | RASTER_GOURAUD,
    };
    for (const Case& c : cases)
        for (uint32_t mode : modes)
            for (uint8_t flip = 0; flip < 2; flip++) {
                frame(32, 32, 3);
                // The copy includes the guard border, so the single comparison after the draw
                // covers stray writes as well as wrongly filled pixels.
                const std::vector<uint8_t> before = buf;
                Raster.mode = mode;
                Raster.orientation_flip = flip;
                Raster.tex_width_log2 = Raster.tex_height_log2 = 4;
                draw(c.a, c.b, c.c, (mode & RASTER_TEXTURED) ? reinterpret_cast<uintptr_t>(tex.data()) : 200);
                EXPECT_EQ(buf, before) << c.what << " mode " << std::hex << mode << " flip " << (int)flip;
            }
}

// The triangle is 20 pixels high and at most 1/128 pixel wide, with the corners' attributes at
// opposite ends of the 32-bit range. The colours are not predicted here, only that no pixel
// outside column 6 changes.
TEST_F(RasterTest, SliversWithHugeGradientsStayInTheirPixels) {
    // Nearly no area: the gradients run far past 32 bits and saturate.
    std::vector<uint8_t> tex(256, 77);
    const RenderVertex a = vtx(6 * kPx, 6 * kPx, 0, 0, 0),
                       b = vtx(6 * kPx + 1, 26 * kPx, INT32_MAX, INT32_MIN, INT32_MAX),
                       c = vtx(6 * kPx, 26 * kPx, INT32_MIN, INT32_MAX, INT32_MIN);
    for (uint32_t mode : {RASTER_TEXTURED | RASTER_GOURAUD, RASTER_TEXTURED | RASTER_JITTER | RASTER_GOURAUD,
                          RASTER_COLOUR | RASTER_GOURAUD}) {
        frame(32, 32, 3);
        Raster.mode = mode;
        Raster.tex_width_log2 = Raster.tex_height_log2 = 4;
        // The gradients push shades far out of range, and this exact-size table makes any level
        // that is not limited to 0..31 a read outside the vector.
        Raster.tri_shade_table = levels.data();
        // Picks the front order by the sign of the area. Here it is 1 * 2560 - 2560 * 0 = 2560, so
        // the corners are drawn as a, c, b.
        if (cross(a, b, c) < 0)
            draw(a, b, c, tex);
        else
            draw(a, c, b, tex);
        EXPECT_TRUE(guards_Intact());
        for (int32_t y = kBorder; y < kBorder + 32; y++)
            for (int32_t x = kBorder; x < kBorder + 32; x++)
                if (x != 6) {
                    EXPECT_EQ(at(x, y), 3) << std::hex << mode << " at " << std::dec << x << "," << y;
                }
    }
}

// One thing is taken away in each case while the rest stays in place, so the case shows that this
// mode checks the very table it reads. A draw without it has to leave the frame as it was.
TEST_F(RasterTest, MissingTablesDrawNothing) {
    std::vector<uint8_t> tex(16, 9);
    struct Case {
        const char* what;
        uint32_t mode;
        int missing;  // 0 texture, 1 triangle shades, 2 frame shades, 3 translucency
    } cases[] = {
        {"texture", RASTER_TEXTURED, 0},
        {"shaded texture", RASTER_TEXTURED | RASTER_GOURAUD, 1},
        {"flat texture", RASTER_TEXTURED | RASTER_KEY0 | RASTER_FLAT, 1},
        {"shade image", RASTER_TEXTURED | RASTER_SHADE_IMAGE, 2},
        {"translucent texture", RASTER_TEXTURED | RASTER_TRANSLUCENT, 3},
        {"flat colour", RASTER_COLOUR | RASTER_FLAT, 1},
        {"Gouraud colour", RASTER_COLOUR | RASTER_GOURAUD, 1},
        {"flat shadow", RASTER_SHADOW | RASTER_FLAT, 2},
        {"Gouraud shadow", RASTER_SHADOW | RASTER_GOURAUD, 1},
        {"translucent colour", RASTER_TRANSLUCENT, 3},
        {"colour as a shade level", RASTER_SHADE_IMAGE, 2},
    };
    for (const Case& c : cases) {
        frame(24, 24, 3);
        const std::vector<uint8_t> before = buf;
        Raster.mode = c.mode;
        Raster.tex_width_log2 = Raster.tex_height_log2 = 2;
        Raster.tri_shade_table = c.missing == 1 ? nullptr : adding.data();
        Raster.shade_table = c.missing == 2 ? nullptr : adding.data();
        Raster.trans_table = c.missing == 3 ? nullptr : mix.data();
        // A textured mode gets the texel address, or 0 when the texture is the missing part. The
        // other modes get colour 5, which differs from the fill of 3, so a triangle drawn by
        // mistake would show.
        const uintptr_t texture =
            (c.mode & RASTER_TEXTURED) ? (c.missing == 0 ? 0 : reinterpret_cast<uintptr_t>(tex.data())) : 5;
        draw(pix(4, 4), pix(4, 28), pix(28, 16), texture);
        EXPECT_EQ(buf, before) << c.what;
    }
}

// ---- Golden frames ----
//
// Small frames of each family of rows, made once by this code and kept in
// tests/render/golden/ as grey PNG pictures (grey level = palette index).
// After a deliberate change of look, regenerate them with
//   GYRFIN_UPDATE_GOLDEN=1 ./tests/gyrfin_tests --gtest_filter='RasterGolden*'
// and look at the pictures before keeping them.

struct GoldenTri {
    // Coordinates count from the corner of the 64 x 64 picture, and scene() adds the border.
    uint32_t mode;
    uint32_t flat_level, jitter_level;
    RenderVertex a, b, c;
    // Because 0 stands for the texture, colour 0 itself cannot be asked for in a scene.
    uintptr_t colour;  // 0: the scene's texture
};

// Draws fixed scenes and compares them with stored pictures. A test hands its triangles to
// check(), which renders them through scene() and compares through compare(), once for each span
// table.
class RasterGolden : public RasterTest {
protected:
    std::vector<uint8_t> tex = std::vector<uint8_t>(32 * 16);
    std::vector<uint8_t> ramp = std::vector<uint8_t>(kRasterShadeLevels * 256);

    void SetUp() override {
        // The base class comes first: it resets Raster and installs its own shade tables, which
        // are then replaced below. The translucency table stays the one it set.
        RasterTest::SetUp();
        // A 32 x 16 texture: bands, a diagonal and holes of texel 0.
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 32; x++) {
                // The sum runs from 64 to 64 + 48 + 31 = 143, so it never gives 0 by itself. The
                // only holes are those made by the next line.
                uint8_t t = (uint8_t)(64 + ((x / 4 + y / 4) & 1) * 48 + (x * 3 + y * 5) % 32);
                if ((x + y) % 7 == 0) t = 0;
                tex[y * 32 + x] = t;
            }
        // Levels from dark (0) to bright (31); level 16 leaves a colour.
        for (int l = 0; l < 32; l++)
            for (int c = 0; c < 256; c++) ramp[l * 256 + c] = (uint8_t)std::clamp(c * (l + 8) / 24, 0, 255);
        // The ramp scales a colour by (level + 8) / 24. Level 0 leaves a third of it, level 16
        // gives 24 / 24 and so the colour itself, and level 31 brightens it by 39 / 24, cut off at
        // 255.
        Raster.tri_shade_table = ramp.data();
        Raster.shade_table = ramp.data();
    }

    void scene(const std::vector<GoldenTri>& tris) {
        frame(64, 64);
        // Squares of 8 pixels alternate between 20 and 110, with the row number added. The highest
        // value is 20 + 90 + 67 = 177, so nothing wraps, and shadows and blends have a background
        // that varies.
        for (int32_t y = kBorder; y < kBorder + 64; y++)
            for (int32_t x = kBorder; x < kBorder + 64; x++) at(x, y) = (uint8_t)(20 + ((x / 8 + y / 8) & 1) * 90 + y);
        Raster.tex_width_log2 = 5;
        Raster.tex_height_log2 = 4;
        // Each triangle is copied, because its corners are moved below. check() renders the same
        // list twice, and moving the originals would shift the second picture by another 4 pixels.
        for (GoldenTri t : tris) {
            for (RenderVertex* v : {&t.a, &t.b, &t.c}) {
                v->screen_x += kBorder * kPx;
                v->screen_y += kBorder * kPx;
            }
            Raster.mode = t.mode;
            Raster.flat_level = t.flat_level;
            Raster.jitter_level = t.jitter_level;
            // The flip follows the sign of the area, so a scene may list its corners in either
            // order and the triangle is still drawn.
            Raster.orientation_flip = cross(t.a, t.b, t.c) > 0;
            draw(t.a, t.b, t.c, t.colour ? t.colour : reinterpret_cast<uintptr_t>(tex.data()));
        }
        ASSERT_TRUE(guards_Intact());
    }

    std::vector<uint8_t> clip_Pixels() {
        std::vector<uint8_t> out;
        for (int32_t y = kBorder; y < kBorder + 64; y++)
            for (int32_t x = kBorder; x < kBorder + 64; x++) out.push_back(at(x, y));
        return out;
    }

    // The scene with each table, against the one picture.
    void check(const char* name, const std::vector<GoldenTri>& tris) {
        // The plain spans come first, and they alone may write the picture. On an update the MMX
        // pass is then compared with what the plain pass has just stored, so the two still have to
        // agree.
        for (bool mmx : {false, true}) {
            if (mmx)
                Raster_UseMmxSpans();
            else
                Raster_UsePlainSpans();
            scene(tris);
            compare(name, !mmx);
        }
    }

    void compare(const char* name, bool may_update) {
        // The guard border is left out, so a stored picture is exactly 64 x 64. scene() has
        // already checked the border.
        const std::vector<uint8_t> got = clip_Pixels();
        const std::string path = std::string(GYRFIN_SOURCE_DIR) + "/tests/render/golden/" + name + ".png";
        const char* update = std::getenv("GYRFIN_UPDATE_GOLDEN");
        // Only the value 1 starts an update. Any other setting, or none, leaves the stored picture
        // alone.
        if (may_update && update && std::string(update) == "1") {
            std::vector<uint8_t> rgb;
            // Equal red, green and blue keep the palette index as a grey level, which can be read
            // back from any one channel.
            for (uint8_t p : got) rgb.insert(rgb.end(), {p, p, p});
            const std::vector<uint8_t> png = plat_EncodePngRgb(rgb.data(), 64, 64);
            // The stream is a temporary and is closed at the end of this statement, so the file is
            // complete before it is opened for reading below.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), (std::streamsize)png.size());
        }
        // The picture is read back even when it was just written, so an update also checks that
        // encoding and decoding return the same values.
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        PlatRgbaImage img;
        std::string error;
        ASSERT_TRUE(plat_DecodePng(file, &img, &error)) << path << ": " << error;
        ASSERT_EQ(img.width, 64);
        ASSERT_EQ(img.height, 64);
        std::vector<uint8_t> want;
        // Takes the first of the four channels, which is enough because the pictures are grey.
        for (size_t i = 0; i < img.rgba.size(); i += 4) want.push_back(img.rgba[i]);
        // Must come before the loop below, which indexes want by the positions of got.
        ASSERT_EQ(want.size(), got.size());
        int differ = 0;
        for (size_t i = 0; i < got.size(); i++) differ += got[i] != want[i];
        EXPECT_EQ(differ, 0) << name << " (" << Raster.span_table->name << "): " << differ << " pixels differ from "
                             << path;
    }
};

int32_t F(double f) { return fixed(f); }

// Four separate areas show the plain, flat, Gouraud and keyed Gouraud texture rows. Some
// coordinates are negative or above 1, so wrapping is part of the picture. The positions are in
// 1/128 pixel, and 8192 would be the far side of the frame.
TEST_F(RasterGolden, Textures) {
    check("raster_textures",
          {
              {RASTER_TEXTURED, 0, 0, vtx(300, 300, 0, 0), vtx(500, 3900, F(0.1), F(2.0)),
               vtx(3950, 700, F(1.5), F(-0.2)), 0},
              {RASTER_TEXTURED | RASTER_FLAT, 9, 0, vtx(4300, 300, 0, 0), vtx(4400, 3700, 0, F(1.3)),
               vtx(8100, 2000, F(0.9), F(0.6)), 0},
              {RASTER_TEXTURED | RASTER_GOURAUD, 0, 0, vtx(350, 4300, F(0.2), F(0.1), 4 << 16),
               vtx(600, 8150, F(0.1), F(1.9), 30 << 16), vtx(4000, 6000, F(2.2), F(1.0), 18 << 16), 0},
              {RASTER_TEXTURED | RASTER_KEY0 | RASTER_GOURAUD, 0, 0, vtx(4100, 8000, 0, F(1.0), 24 << 16),
               vtx(8150, 8100, F(3.0), F(1.0), 8 << 16), vtx(6000, 3900, F(1.5), 0, 16 << 16), 0},
          });
}

// The jitter has to repeat from run to run for this picture to stay valid. In the last triangle
// the texels serve as shade levels: those of 64 and more are cut to level 31 and brighten the
// frame, while the holes of texel 0 darken it to a third.
TEST_F(RasterGolden, JitteredTextures) {
    check("raster_jitter",
          {
              {RASTER_TEXTURED | RASTER_JITTER, 0, 1, vtx(300, 300, 0, 0), vtx(500, 3900, F(0.1), F(1.0)),
               vtx(3950, 700, F(0.8), F(-0.1)), 0},
              {RASTER_TEXTURED | RASTER_JITTER | RASTER_GOURAUD, 0, 2, vtx(4300, 300, 0, 0, 28 << 16),
               vtx(4400, 3700, 0, F(1.3), 10 << 16), vtx(8100, 2000, F(0.9), F(0.6), 20 << 16), 0},
              {RASTER_TEXTURED | RASTER_JITTER | RASTER_KEY0 | RASTER_FLAT, 20, 1, vtx(350, 4300, F(0.2), F(0.1)),
               vtx(600, 8150, F(0.1), F(1.9)), vtx(4000, 6000, F(2.2), F(1.0)), 0},
              {RASTER_TEXTURED | RASTER_JITTER | RASTER_SHADE_IMAGE, 0, 3, vtx(4100, 8000, 0, F(1.0)),
               vtx(8150, 8100, F(0.3), F(1.0)), vtx(6000, 3900, F(0.15), 0), 0},
          });
}

// The translucent triangles use the mix table, whose entries wrap, so small errors in the source
// or the frame pixel give large differences. The last triangle overlaps the one before it and
// shades its result, so the order of the list matters.
TEST_F(RasterGolden, BlendedTextures) {
    check("raster_blends", {
                               {RASTER_TEXTURED | RASTER_TRANSLUCENT, 0, 0, vtx(300, 300, 0, 0),
                                vtx(500, 6900, F(0.1), F(2.0)), vtx(6950, 700, F(1.5), F(-0.2)), 0},
                               {RASTER_TEXTURED | RASTER_TRANSLUCENT | RASTER_KEY0, 0, 0, vtx(4300, 3300, 0, 0),
                                vtx(1400, 8100, 0, F(1.3)), vtx(8100, 5000, F(0.9), F(0.6)), 0},
                               {RASTER_TEXTURED | RASTER_SHADE_IMAGE, 0, 0, vtx(350, 6300, F(0.2), F(0.1)),
                                vtx(600, 8150, F(0.1), F(0.3)), vtx(8000, 7000, F(0.5), F(0.2)), 0},
                           });
}

// The shadow triangles ignore their colour, and 1 is given there merely because 0 would stand for
// the texture. The last triangle uses its colour 24 as a shade level, which brightens the frame by
// (24 + 8) / 24.
TEST_F(RasterGolden, Colours) {
    check("raster_colours",
          {
              {RASTER_COLOUR, 0, 0, vtx(300, 300), vtx(500, 3900), vtx(3950, 700), 200},
              {RASTER_COLOUR | RASTER_FLAT, 6, 0, vtx(4300, 300), vtx(4400, 3700), vtx(8100, 2000), 200},
              {RASTER_COLOUR | RASTER_GOURAUD, 0, 0, vtx(350, 4300, 0, 0, 2 << 16), vtx(600, 8150, 0, 0, 31 << 16),
               vtx(4000, 6000, 0, 0, 12 << 16), 180},
              {RASTER_SHADOW | RASTER_FLAT, 8, 0, vtx(4100, 8000), vtx(8150, 8100), vtx(6000, 3900), 1},
              {RASTER_SHADOW | RASTER_GOURAUD, 0, 0, vtx(1000, 1000, 0, 0, 0), vtx(3000, 7500, 0, 0, 16 << 16),
               vtx(7500, 3000, 0, 0, 28 << 16), 1},
              {RASTER_TRANSLUCENT, 0, 0, vtx(2000, 2500), vtx(2500, 5000), vtx(7000, 4000), 90},
              {RASTER_SHADE_IMAGE, 0, 0, vtx(5000, 200), vtx(5300, 2600), vtx(7800, 1000), 24},
          });
}

}  // namespace
