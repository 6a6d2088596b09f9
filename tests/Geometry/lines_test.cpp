/*
 * Pins down the basic behaviour of a line: construction and copying, midpoint, length and heading,
 * the result codes of an intersection, and moving one end to reach a given length. The tests share
 * no state and build their lines from plain coordinates, with x pointing east and y north.
 * Intersections are driven by a table that pairs two lines with the expected code.
 */
#include <gtest/gtest.h>

#include "API/Geometry/Line.h"

namespace {

TEST(Line, ConstructionAndCopy) {
    const CLine empty;
    EXPECT_TRUE(empty.Start.IsUnset());
    EXPECT_TRUE(empty.End.IsUnset());
    EXPECT_EQ(empty.Flag1, 0);
    EXPECT_EQ(empty.Colour, 0u);

    CLine a(1, 2, 3, 4);
    a.Flag1 = 1;
    a.Flag2 = 1;
    a.Colour = 0xff0000;
    CLine b;
    b = a;
    EXPECT_EQ(b.Flag1, 1);
    EXPECT_EQ(b.Flag2, 1);
    EXPECT_EQ(b.Colour, 0xff0000u);
    EXPECT_EQ(b.GetEnd().GetY(), 4);

    // Equality looks at the end points only.
    CLine c(CPoint(1, 2), CPoint(3, 4));
    EXPECT_TRUE(c == a);
    c.SetEnd(CPoint(3, 5));
    EXPECT_TRUE(c != a);
    c.SetStart(CPoint(0, 0));
    EXPECT_EQ(c.GetStart().GetX(), 0);
}

TEST(Line, MidPointLengthHeading) {
    const CLine l(10, 10, 13, 14);
    CPoint mid;
    l.GetMidPoint(mid);
    EXPECT_DOUBLE_EQ(mid.x, 11.5);
    EXPECT_DOUBLE_EQ(mid.y, 12);
    // The offsets 3 and 4 make a right triangle with a long side of 5.
    EXPECT_DOUBLE_EQ(l.GetLength(), 5);
    // Headings run clockwise from north in degrees, so due west is 270 and south-east is 135.
    EXPECT_NEAR(CLine(0, 0, -5, 0).GetHeading(), 270, 1e-12);
    EXPECT_NEAR(CLine(0, 0, 1, -1).GetHeading(), 135, 1e-12);
}

TEST(Line, IntersectResultCodes) {
    struct Case {
        const char* what;
        CLine self, other;
        uint8_t code;
        double x, y;  // crossing point for code 1
    };
    // Outside a crossing or parallel lines, the code tells which segment the meeting point misses
    // and at which end. This line is judged before the other: with x = 20 past an end at 10, the
    // result is beyond this end even when the other segment misses too.
    const Case cases[] = {
        {"crossing", {0, 0, 10, 10}, {0, 10, 10, 0}, kIntersectCrossing, 5, 5},
        {"touching at an end", {0, 0, 10, 0}, {10, -5, 10, 5}, kIntersectCrossing, 10, 0},
        {"parallel", {0, 0, 10, 0}, {0, 1, 10, 1}, kIntersectParallel, 0, 0},
        {"collinear overlapping", {0, 0, 10, 0}, {5, 0, 15, 0}, kIntersectCollinear, 0, 0},
        {"collinear apart", {0, 0, 10, 0}, {20, 0, 30, 0}, kIntersectCollinear, 0, 0},
        {"beyond this end", {0, 0, 10, 0}, {20, -5, 20, 5}, kIntersectBeyondEnd, 0, 0},
        {"beyond this end, outside other too", {0, 0, 10, 0}, {20, 1, 20, 5}, kIntersectBeyondEnd, 0, 0},
        {"before this start", {0, 0, 10, 0}, {-5, -5, -5, 5}, kIntersectBeforeStart, 0, 0},
        {"beyond the other's end", {0, 0, 10, 0}, {5, -10, 5, -5}, kIntersectBeyondOther, 0, 0},
        {"before the other's start", {0, 0, 10, 0}, {5, 5, 5, 10}, kIntersectBeforeOther, 0, 0},
    };
    for (const auto& c : cases) {
        CPoint at(-7, -7);
        EXPECT_EQ(c.self.Intersect(c.other, at), c.code) << c.what;
        if (c.code == kIntersectCrossing) {
            EXPECT_NEAR(at.x, c.x, 1e-12) << c.what;
            EXPECT_NEAR(at.y, c.y, 1e-12) << c.what;
        } else {
            EXPECT_EQ(at.x, -7) << c.what << ": only a crossing writes the point";
        }
    }
}

TEST(Line, ExtendToEitherEnd) {
    CLine east(0, 0, 10, 0);
    // True moves End and false moves Start; the number is the new total length, not an amount to
    // add.
    east.ExtendTo(true, 20);
    EXPECT_NEAR(east.End.x, 20, 1e-9);
    EXPECT_NEAR(east.End.y, 0, 1e-9);
    EXPECT_EQ(east.Start.x, 0);

    CLine shorter(0, 0, 10, 0);
    // A length below the current 10 pulls Start forward to x = 5.
    shorter.ExtendTo(false, 5);
    EXPECT_NEAR(shorter.Start.x, 5, 1e-9);
    EXPECT_NEAR(shorter.Start.y, 0, 1e-9);
    EXPECT_EQ(shorter.End.x, 10);

    CLine diagonal(100, 100, 103, 104);  // 5 m heading north-east
    // Growing from 5 to 10 moves Start back 5 m along the direction (3/5, 4/5), which is 3 in x
    // and 4 in y.
    diagonal.ExtendTo(false, 10);
    EXPECT_NEAR(diagonal.GetLength(), 10, 1e-9);
    EXPECT_NEAR(diagonal.Start.x, 100 - 3, 1e-9);
    EXPECT_NEAR(diagonal.Start.y, 100 - 4, 1e-9);
    EXPECT_NEAR(diagonal.GetHeading(), CLine(100, 100, 103, 104).GetHeading(), 1e-9);
}

}  // namespace
