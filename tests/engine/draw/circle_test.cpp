// Circle outlines and discs.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "engine/draw/circle.h"
#include "tests/engine/draw/draw_fixture.h"

namespace {

// Gives the non-zero pixels as offsets from (8, 8), the centre of the 17 x 17 frames below, so
// outlines compare whatever order their points were plotted in.
std::set<std::pair<int, int>> inked(const TestFrame& f) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++)
            if (f.at(x, y)) s.insert({x - 8, y - 8});
    return s;
}

// Radius 0 is still one pixel. For radius 4 the points (0, 4), (1, 4), (2, 3) and (3, 3), mirrored
// across both axes and the diagonals, make the 24 listed.
TEST(Circle, OutlinesOfSmallRadii) {
    struct Row {
        int32_t r;
        std::set<std::pair<int, int>> points;  // relative to the centre
    } rows[] = {
        {0, {{0, 0}}},
        {1, {{0, 1}, {0, -1}, {1, 0}, {-1, 0}}},
        {4, {{0, 4},  {1, 4},  {2, 3},  {3, 3},  {0, -4}, {1, -4}, {2, -3}, {3, -3},
             {-1, 4}, {-2, 3}, {-3, 3}, {-1, -4}, {-2, -3}, {-3, -3}, {4, 0}, {4, 1},
             {3, 2},  {4, -1}, {3, -2}, {-4, 0}, {-4, 1}, {-3, 2}, {-4, -1}, {-3, -2}}},
    };
    for (const Row& r : rows) {
        TestFrame f(17, 17);
        Circle_Draw(8, 8, r.r, 3);
        EXPECT_EQ(inked(f), r.points) << "radius " << r.r;
    }
}

TEST(Circle, OutlineKeepsItsInsidePoints) {
    TestFrame f(6, 6);
    Viewport.clip[2] = 5;  // x 5 is outside
    Viewport.clip[3] = 4;  // y 4 is outside
    // Points are clipped one by one: (5, 3) and (4, 4) are dropped, (4, 2) and (3, 3) stay.
    Circle_Draw(4, 3, 1, 7);
    EXPECT_EQ(f.art(), test_Art({"......", "......", "....7.", "...7..", "......", "......"}));
}

TEST(Circle, DiscStopsShortOfItsRightAndBottomPoints) {
    TestFrame f(14, 14);
    // Building records the row spans in the shared CircleSpans and filling paints them, so the
    // build comes first. The fill starts at row 10 - 2 = 8 and takes 2 * 2 = 4 rows, leaving out
    // row 12, and the widest rows stop at x 11, short of 12.
    Circle_BuildSpans(10, 10, 2, 5);
    Circle_FillSpans(8, 4, 5);
    EXPECT_EQ(f.art(), test_Art({"..............", "..............", "..............", "..............",
                                 "..............", "..............", "..............", "..............",
                                 ".........55...", "........5555..", "........5555..", "........5555..",
                                 "..............", ".............."}));
}

TEST(Circle, DiscIsCutAtTheClipRectangle) {
    TestFrame f(8, 8);
    Viewport.clip[0] = 2;
    Viewport.clip[1] = 2;
    Viewport.clip[2] = 6;
    Viewport.clip[3] = 6;
    // Crossing all four edges: each row runs from x0 to x1 - 1.
    Circle_BuildSpans(4, 4, 3, 4);
    Circle_FillSpans(1, 6, 4);
    EXPECT_EQ(f.art(), test_Art({"........", "........", "..4444..", "..4444..", "..4444..", "..4444..",
                                 "........", "........"}));
    // Crossing the left and top edges.
    TestFrame g(8, 8);
    Viewport.clip[0] = 2;
    Viewport.clip[1] = 2;
    // Rows -1 to 4 are asked for and 2 to 4 remain. Row 2 would end at 2 + 3 = 5, so it fills x 2
    // to 4, while row 4 is narrower and fills x 2 and 3.
    Circle_BuildSpans(2, 2, 3, 4);
    Circle_FillSpans(-1, 6, 4);
    EXPECT_EQ(g.art(), test_Art({"........", "........", "..444...", "..444...", "..44....", "........",
                                 "........", "........"}));
}

TEST(Circle, SpanTableIsNeverIndexedPastItsRows) {
    // A clip rectangle deeper than the span table: rows from 650 on are
    // neither recorded nor filled.
    TestFrame f(12, 700);
    Circle_BuildSpans(5, 648, 5, 1);
    Circle_FillSpans(643, 10, 1);
    int filled_rows = 0;
    for (int y = 0; y < 700; y++) {
        bool any = false;
        for (int x = 0; x < 12; x++) any |= f.at(x, y) != 0;
        if (any) {
            filled_rows++;
            EXPECT_LT(y, kCircleSpanRows);
        }
    }
    // Rows 643 to 652 are asked for and 643 to 649 fit the table, which makes 7. The frame is 700
    // rows high, so its clip can't be what stops the rest.
    EXPECT_EQ(filled_rows, 7);
}

TEST(Circle, NothingForADiscOutsideTheRows) {
    TestFrame f(8, 8, 0);
    // A leftover span is planted in a visible row, so a fill that wrongly reached row 3 would show
    // up in the picture.
    CircleSpans[3] = {1, 6};
    Circle_BuildSpans(4, -20, 3, 1);
    Circle_FillSpans(-23, 6, 1);
    // A disc of radius 0 has 2 * 0 = 0 rows and paints nothing, unlike the outline of radius 0,
    // which plots its centre.
    Circle_BuildSpans(4, 4, 0, 1);
    Circle_FillSpans(4, 0, 1);
    EXPECT_EQ(f.art(), test_Art({"........", "........", "........", "........", "........", "........",
                                 "........", "........"}));
}

}  // namespace
