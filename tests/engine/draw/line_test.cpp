// Clipped, shaded and dotted lines, shapes and rectangles.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "engine/draw/line.h"
#include "render/render.h"
#include "tests/engine/draw/draw_fixture.h"

namespace {

// Draws lines, dots, shapes and rectangles into small frames and compares the pixels with text
// pictures or sets of points. The drawing calls take no frame argument, so a TestFrame is made
// before them and read afterwards. Plain lines and shapes get their colour as an argument, while
// dots and rectangles use LineState.colour. LineState also carries the one-shot shading flag and
// the shape pen from one call to the next, so the order of calls matters.
TEST(Line, SegmentsAreWalkedAndClippedToEveryEdge) {
    struct Row {
        int32_t x0, y0, x1, y1;
        // For 3,0 to 9,3 the line falls 3 rows in 6 columns, so at the clipped end, x = 5, it is
        // on row 2 * 3 / 6 = 1.
        const char* art;  // 6 x 5
    } rows[] = {
        {2, 2, 2, 2, "......\n......\n..1...\n......\n......\n"},
        {0, 0, 5, 2, "11....\n..11..\n....11\n......\n......\n"},
        {5, 2, 0, 0, "11....\n..11..\n....11\n......\n......\n"},
        {-3, 1, 8, 1, "......\n111111\n......\n......\n......\n"},
        {1, -2, 1, 2, ".1....\n.1....\n.1....\n......\n......\n"},
        {-2, 0, 3, 5, "......\n......\n1.....\n.1....\n..1...\n"},
        {3, 0, 9, 3, "...11.\n.....1\n......\n......\n......\n"},
        {4, 3, 4, 9, "......\n......\n......\n....1.\n....1.\n"},
        {7, 0, 9, 4, "......\n......\n......\n......\n......\n"},
        {-5, -3, 10, -1, "......\n......\n......\n......\n......\n"},
    };
    for (const Row& r : rows) {
        TestFrame f(6, 5);
        Line_Draw(r.x0, r.y0, r.x1, r.y1, 1);
        EXPECT_EQ(f.art(), r.art) << r.x0 << "," << r.y0 << " to " << r.x1 << "," << r.y1;
    }
}

TEST(Line, FarEndPointsDoNotOverflowTheClipping) {
    TestFrame f(6, 5);
    // Both coordinate differences are 2^32 - 1, which does not fit in 32 signed bits.
    Line_Draw(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 3);
    Line_Draw(INT32_MAX, -7, INT32_MIN, 9, 3);
    // The first is the diagonal y = x, the second crosses row 1 near x = 0.
    EXPECT_EQ(f.art(), test_Art({"3.....", "333333", "..3...", "...3..", "....3."}));
}

TEST(Line, ShadingIsOneShotAndNeedsATable) {
    std::vector<uint8_t> table = test_AddingShadeTable();
    // Raster holds only a pointer, so the vector has to outlive the shaded drawing.
    Raster.shade_table = table.data();
    TestFrame f(5, 3, 4);
    LineState.shade_once = 1;
    // With the flag set the last argument is a shade level, not a colour: level 3 over the
    // background 4 gives 7.
    Line_Draw(0, 0, 4, 0, 3);
    Line_Draw(0, 1, 4, 1, 2);  // solid again
    LineState.shade_once = 1;
    Line_Draw(9, 9, 12, 9, 3);  // rejected by the clipping, still used up
    Line_Draw(0, 2, 1, 2, 6);
    EXPECT_EQ(f.art(), test_Art({"77777", "22222", "66444"}));
    EXPECT_EQ(LineState.shade_once, 0);
    // A level past 31, or no table: nothing changes.
    LineState.shade_once = 1;
    Line_Draw(0, 0, 4, 0, 32);
    Raster.shade_table = nullptr;
    LineState.shade_once = 1;
    Line_Draw(0, 0, 4, 0, 1);
    EXPECT_EQ(f.art(), test_Art({"77777", "22222", "66444"}));
}

// Pixels of value 0 count as empty. A set makes the drawing order and repeated stamps irrelevant.
std::set<std::pair<int, int>> inked(const TestFrame& f) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++)
            if (f.at(x, y)) s.insert({x, y});
    return s;
}

// Swapped end points give the same dots, so the pattern does not depend on which end is named
// first.
TEST(Line, DottedLinesStampEveryThirdPixelFromTheSecond) {
    LineState.colour = 5;
    struct Row {
        int32_t x0, y0, x1, y1;
        std::set<std::pair<int, int>> dots;
    } rows[] = {
        {0, 0, 9, 0, {{1, 0}, {4, 0}, {7, 0}}},
        {0, 0, 0, 9, {{0, 1}, {0, 4}, {0, 7}}},
        {9, 0, 0, 0, {{1, 0}, {4, 0}, {7, 0}}},
        // Rising to the right, less steep than 45 degrees: every second from the first.
        {0, 3, 9, 0, {{0, 3}, {2, 2}, {4, 2}, {6, 1}, {8, 0}}},
        // Clipped: the pattern starts at the clipped end.
        {-4, 0, 6, 0, {{1, 0}, {4, 0}}},
    };
    for (const Row& r : rows) {
        TestFrame f(10, 10);
        Line_DrawDotted(r.x0, r.y0, r.x1, r.y1, 1, 2, 0);
        EXPECT_EQ(inked(f), r.dots) << r.x0 << "," << r.y0 << " to " << r.x1 << "," << r.y1;
    }
}

TEST(Line, DotsNearTheFrameEdgeStayInsideIt) {
    TestFrame f(5, 4);
    LineState.colour = 2;
    // Dots at x = 1 and 4 are three pixels wide, so they cover 0 to 2 and 3 to 5; column 5 and row
    // -1 are cut off.
    Line_DrawDotted(0, 0, 4, 0, 3, 2, 0);
    Line_DrawDotted(4, 3, 4, 0, 3, 0, 0);
    EXPECT_EQ(f.art(), test_Art({"22222", "22222", "...22", "...22"}));
}

TEST(Line, ShapesSkipUnknownOpsAndKeepTheirPen) {
    TestFrame f(8, 6);
    const ShapeCommand first[] = {{0, 1, 1, 0}, {1, 3, 1, 0}, {7, 0, 0, 0}, {2, 0, 0, 0}};
    const ShapeCommand second[] = {{1, 3, 4, 0}, {2, 0, 0, 0}};
    const int32_t origin[2] = {0, 0};
    Line_DrawShape(first, origin, 2, 4);
    // The pen is kept in frame pixels, after scaling: the point 3,1 at scale 2 is 6,2.
    EXPECT_EQ(LineState.pen_x, 6);
    EXPECT_EQ(LineState.pen_y, 2);
    Line_DrawShape(second, origin, 1, 6);  // starts where the first ended
    EXPECT_EQ(f.art(), test_Art({"........", "........", "..44446.", "....66..", "...6....", "........"}));
}

TEST(Line, RectanglesAreTheSameFromAnyCornerAndStayInTheFrame) {
    const char* outline = "......\n.1111.\n.1..1.\n.1111.\n......\n";
    for (auto c : {std::tuple{1, 1, 4, 3}, {4, 3, 1, 1}, {4, 1, 1, 3}, {1, 3, 4, 1}}) {
        TestFrame f(6, 5);
        LineState.colour = 1;
        Line_DrawRect(std::get<0>(c), std::get<1>(c), std::get<2>(c), std::get<3>(c));
        EXPECT_EQ(f.art(), outline);
    }
    TestFrame f(4, 3);
    LineState.colour = 9;
    Line_FillRect(-50, 1, 80, 90);
    // Only the bottom edge, y = 0, lies in the frame; it fills the row that the filled rectangle
    // left empty.
    Line_DrawRect(-1, -1, 4, 0);
    EXPECT_EQ(f.art(), test_Art({"9999", "9999", "9999"}));
}

}  // namespace
