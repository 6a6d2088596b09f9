// The plain formulas that guidance and the parallel-line sets share.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "API/Kernel/GuidanceGeometry.h"

namespace {

TEST(SignedDistanceToLine, PositiveOnTheLeftOfTheLineDirection)
{
    struct Case {
        CPoint p, s, e;
        double want;
    } cases[] = {
        {{-3, 50}, {0, 0}, {0, 100}, 3.0},     // west of a line running north
        {{3, 50}, {0, 0}, {0, 100}, -3.0},
        {{3, 50}, {0, 100}, {0, 0}, 3.0},      // the same point, line reversed
        {{50, 7}, {0, 0}, {100, 0}, 7.0},      // north of a line running east
        {{500, -2}, {0, 0}, {10, 0}, -2.0},    // beyond the segment: the infinite line counts
        {{1, 1}, {1, 1}, {1, 1}, 0.0},         // no length: 0, not a division by 0
        {{5, 5}, {3, 3}, {3, 3}, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(SignedDistanceToLine(c.p, c.s, c.e), c.want, 1e-12)
            << c.p.x << "," << c.p.y << " from " << c.s.x << "," << c.s.y << "->" << c.e.x << "," << c.e.y;
    }
    const CPoint foot = FootOnLine({3, 50}, {0, 0}, {0, 10});
    EXPECT_NEAR(foot.x, 0.0, 1e-12);
    EXPECT_NEAR(foot.y, 50.0, 1e-12);
}

// A-B 100 m due north, spacing 11.5 m.
const CPoint kA(600000.0, 6000000.0);
const CPoint kB(600000.0, 6000100.0);

TEST(ParallelLineSet, ThousandLinesOneSpacingApartAroundTheABLine)
{
    std::vector<CLine> set;
    ASSERT_EQ(MakeParallelLineSet(kA, kB, 2000.0, 11.5, 0, set), eParallelSetRefusal::None);
    ASSERT_EQ(set.size(), 1000u);
    const CLine& l500 = set[499];
    EXPECT_NEAR(l500.Start.x, kA.x, 1e-6);
    EXPECT_NEAR(l500.Start.y, kA.y - 2000.0, 1e-6);
    EXPECT_NEAR(l500.End.x, kB.x, 1e-6);
    EXPECT_NEAR(l500.End.y, kB.y + 2000.0, 1e-6);
    // Direction 0: numbers grow from left to right looking from A to B.
    EXPECT_NEAR(set[500].Start.x, kA.x + 11.5, 1e-6);
    EXPECT_NEAR(set[498].Start.x, kA.x - 11.5, 1e-6);
    EXPECT_NEAR(set[0].Start.x, kA.x - 499 * 11.5, 1e-6);
    EXPECT_NEAR(set[999].End.x, kA.x + 500 * 11.5, 1e-6);
    for (const CLine& l : set) {
        EXPECT_NEAR(l.GetHeading(), 0.0, 1e-9);
        EXPECT_NEAR(l.GetLength(), 4100.0, 1e-6);
    }
    // Direction 1: right to left.
    ASSERT_EQ(MakeParallelLineSet(kA, kB, 2000.0, 11.5, 1, set), eParallelSetRefusal::None);
    EXPECT_NEAR(set[500].Start.x, kA.x - 11.5, 1e-6);
    EXPECT_NEAR(set[499].Start.x, kA.x, 1e-6);
}

TEST(ParallelLineSet, SpacingThatDoesNotAddUpExactlyStillGivesThousandLines)
{
    std::vector<CLine> set;
    ASSERT_EQ(MakeParallelLineSet(kA, kB, 2000.0, 0.1, 0, set), eParallelSetRefusal::None);
    ASSERT_EQ(set.size(), 1000u);
    EXPECT_NEAR(set[999].Start.x - set[0].Start.x, 99.9, 1e-6);
}

TEST(ParallelLineSet, DegenerateInputsMakeNothing)
{
    const CPoint nan(std::nan(""), 0.0);
    struct Case {
        CPoint a, b;
        double spacing;
        eParallelSetRefusal want;
    } cases[] = {
        {kA, kA, 11.5, eParallelSetRefusal::ShortAB},
        {kA, CPoint(kA.x, kA.y + 4.9), 11.5, eParallelSetRefusal::ShortAB},
        {nan, kB, 11.5, eParallelSetRefusal::ShortAB},
        {kA, CPoint(kA.x + 3.0, kA.y + 4.0), 11.5, eParallelSetRefusal::None},  // exactly 5 m
        {kA, kB, 0.0, eParallelSetRefusal::NarrowSpacing},
        {kA, kB, -3.0, eParallelSetRefusal::NarrowSpacing},
        {kA, kB, 0.099, eParallelSetRefusal::NarrowSpacing},
        {kA, kB, std::nan(""), eParallelSetRefusal::NarrowSpacing},
        {kA, kB, INFINITY, eParallelSetRefusal::NarrowSpacing},
    };
    for (const auto& c : cases) {
        std::vector<CLine> set(3);
        EXPECT_EQ(MakeParallelLineSet(c.a, c.b, 2000.0, c.spacing, 0, set), c.want) << c.spacing;
        if (c.want != eParallelSetRefusal::None) {
            EXPECT_TRUE(set.empty());
        }
    }
}

TEST(ParallelLineNumberAt, NearestLineWithinTheLengthOfTheSet)
{
    std::vector<CLine> set;
    ASSERT_EQ(MakeParallelLineSet(kA, kB, 2000.0, 11.5, 0, set), eParallelSetRefusal::None);
    const CLine& first = set.front();
    const CLine& last = set.back();
    struct Case {
        double east, north;
        double spacing;
        int want;
    } cases[] = {
        {0.0, 50.0, 11.5, 500},
        {17.0, 50.0, 11.5, 501},      // 5755.5 m right of line 1: 500.48 + 0.5
        {17.3, 50.0, 11.5, 502},      // past half a spacing
        {-5.7, 50.0, 11.5, 500},
        {-5.8, 50.0, 11.5, 499},
        {0.0, -1999.0, 11.5, 500},    // within the lengthened ends
        {0.0, -2001.0, 11.5, -1},     // beyond the start
        {0.0, 2101.0, 11.5, -1},      // beyond the end
        {0.0, 50.0, 0.0, -1},         // no spacing: no division
        {0.0, 50.0, std::nan(""), -1},
    };
    for (const auto& c : cases) {
        const CPoint p(kA.x + c.east, kA.y + c.north);
        EXPECT_EQ(ParallelLineNumberAt(p, first, last, 1, c.spacing, 0), c.want) << c.east << "," << c.north;
    }
    // Numbered right to left, the same place counts from the other side.
    ASSERT_EQ(MakeParallelLineSet(kA, kB, 2000.0, 11.5, 1, set), eParallelSetRefusal::None);
    EXPECT_EQ(ParallelLineNumberAt(CPoint(kA.x + 17.0, kA.y), set.front(), set.back(), 1, 11.5, 1), 499);
    // A set whose lowest number is not 1 counts from that number.
    EXPECT_EQ(ParallelLineNumberAt(CPoint(kA.x + 17.0, kA.y), set.front(), set.back(), 11, 11.5, 1), 509);
}

TEST(GuidanceFormulas, FollowWindowBySpeed)
{
    struct Case {
        double kmh;
        int want;
    } cases[] = {{0.0, 25}, {30.0, 25}, {35.9, 25}, {36.0, 12}, {50.0, 12}, {54.0, 8},
                 {70.0, 8}, {72.0, 6}, {1e6, 0}, {std::nan(""), 25}, {-20.0, 25}};
    for (const auto& c : cases) EXPECT_EQ(FollowWindow(c.kmh), c.want) << c.kmh;
}

TEST(GuidanceFormulas, LookAheadDistances)
{
    SLookAheadSettings s;  // 2 s .. 4 s, band 0.125 x speed, 3 degrees
    EXPECT_DOUBLE_EQ(CloseBand(2.0, 0.125), 0.25);
    EXPECT_DOUBLE_EQ(CloseBand(10.0, 0.125), 1.25);
    // On the line: the short time; far off: the long one.
    EXPECT_DOUBLE_EQ(GuidanceLookAheadDistance(36.0, 0.0, 0.0, s), 10.0 * 2.0 + 2.0);
    EXPECT_DOUBLE_EQ(GuidanceLookAheadDistance(36.0, 20.0, 0.0, s), 10.0 * 4.0 + 2.0);
    EXPECT_DOUBLE_EQ(GuidanceLookAheadDistance(36.0, 0.0, -10.0, s), 10.0 * 4.0 + 2.0);
    // Half the band and no heading error: f = 0.25.
    EXPECT_DOUBLE_EQ(GuidanceLookAheadDistance(36.0, -2.25, 0.0, s), 10.0 * 2.5 + 2.0);
    EXPECT_DOUBLE_EQ(SteeringLookAheadDistance(36.0, 4.0), 42.0);
    // A band or close heading of 0 counts as far from the line, never NaN.
    for (double band : {0.0, -0.1}) {
        SLookAheadSettings z = s;
        z.CloseBandProportion = band;
        EXPECT_DOUBLE_EQ(GuidanceLookAheadDistance(36.0, 0.0, 0.0, z), 42.0);
    }
    SLookAheadSettings zh = s;
    zh.CloseHeadingDegrees = 0.0;
    EXPECT_DOUBLE_EQ(GuidanceLookAheadDistance(36.0, 0.0, 0.0, zh), 42.0);
}

TEST(GuidanceFormulas, AlignLineHeadingAndAhead)
{
    struct Case {
        double ref, h, want;
    } cases[] = {
        {0.0, 10.0, 10.0},     {0.0, 89.9, 89.9},   {0.0, 90.0, 270.0},  // exactly 90: turned
        {0.0, 270.0, 90.0},    {350.0, 20.0, 20.0}, {180.0, 0.0, 180.0}, {10.0, 450.0, 450.0},
        {0.0, -90.0, 90.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(AlignLineHeading(c.ref, c.h), c.want) << c.ref << " " << c.h;

    const CPoint o(100, 100);
    EXPECT_TRUE(IsAheadOf(o, 0.0, CPoint(100, 101)));
    EXPECT_TRUE(IsAheadOf(o, 0.0, CPoint(150, 100.001)));
    EXPECT_FALSE(IsAheadOf(o, 0.0, CPoint(150, 100)));  // exactly abeam
    EXPECT_FALSE(IsAheadOf(o, 0.0, CPoint(100, 99)));
    EXPECT_TRUE(IsAheadOf(o, 350.0, CPoint(95, 110)));
}

}  // namespace
