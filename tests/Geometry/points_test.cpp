/*
 * Checks the point type and the heading functions against values worked out by hand. Headings are
 * in degrees, clockwise from north, with x to the east and y to the north. Point equality depends
 * on the global PointTolerance, so the test that changes it uses a fixture that puts the old value
 * back. The heading tests cover the seam between 0 and 360 as well as infinite and NaN input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "API/Geometry/Point.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// PointTolerance is program-wide: every test leaves it as it found it.
class PointToleranceGuard : public ::testing::Test {
protected:
    void TearDown() override { PointTolerance = saved_; }
    // Read when the fixture is built, before the test body runs, so TearDown restores the earlier
    // value even if an assertion ends the body early.
    double saved_ = PointTolerance;
};

TEST(Point, DefaultIsUnsetOnlyAtMinusOneMinusOne) {
    EXPECT_TRUE(CPoint().IsUnset());
    // One coordinate of -1 is still a real point; only both together mean unset.
    EXPECT_FALSE(CPoint(-1, 5).IsUnset());
    EXPECT_FALSE(CPoint(5, -1).IsUnset());
    EXPECT_TRUE(CPoint(-1, -1).IsUnset());
    CPoint p(3, 4);
    p = p;  // self-assignment keeps the point
    EXPECT_EQ(p.GetX(), 3);
    EXPECT_EQ(p.GetY(), 4);
    CMarkedPoint m(7, 8);
    EXPECT_TRUE(m.Tag.empty());
    EXPECT_EQ(m.GetX(), 7);
}

TEST(Point, VectorOperations) {
    const CPoint a(3, 4), b(1, -2);
    EXPECT_EQ((a + b).x, 4);
    EXPECT_EQ((a + b).y, 2);
    EXPECT_EQ((a - b).x, 2);
    EXPECT_EQ((a - b).y, 6);
    EXPECT_EQ((a * 2.5).x, 7.5);
    EXPECT_EQ((a * 2.5).y, 10);
    EXPECT_EQ(a.Dot(b), -5);
    EXPECT_EQ(a.InnerProduct(b), a.Dot(b));
    EXPECT_DOUBLE_EQ(a.Length(), 5);
    // The differences are 2 and 6, so the distance is the root of 4 + 36 = 40.
    EXPECT_DOUBLE_EQ(a.DistanceTo(b), std::sqrt(40.0));
    EXPECT_DOUBLE_EQ(PointToPointDistance(a, b), std::sqrt(40.0));
}

TEST_F(PointToleranceGuard, EqualityFollowsTheTolerance) {
    // The tolerance is the float 0.0001f widened to double, a little under 1e-4. Writing it as the
    // double 0.0001 would fail here.
    EXPECT_EQ(kRunPointTolerance, 9.999999747378752e-05);
    EXPECT_EQ(static_cast<float>(kRunPointTolerance), 0.0001f);

    // With tolerance 0 a difference of exactly 0 must still count as equal, so a plain "less than"
    // would not do.
    PointTolerance = 0;
    EXPECT_NE(CPoint(100, 200), CPoint(100.00001, 200));
    EXPECT_EQ(CPoint(100, 200), CPoint(100, 200));

    PointTolerance = kRunPointTolerance;
    EXPECT_EQ(CPoint(100, 200), CPoint(100.00001, 200));
    EXPECT_EQ(CPoint(100, 200), CPoint(100, 200.00009));
    EXPECT_NE(CPoint(100, 200), CPoint(100.0002, 200));
    EXPECT_NE(CPoint(100, 200), CPoint(100, 199.9998));
    // Differences with NaN fail every ordered comparison, so equality must be stated as "within
    // tolerance"; "not beyond tolerance" would call these points equal.
    EXPECT_FALSE(CPoint(100, 200) == CPoint(kNaN, 200));
}

TEST(Point, HeadingToEveryDirection) {
    struct Case { double dx, dy, want; };
    // The wanted value is the angle whose tangent is dx / dy: {1, sqrt(3)} gives 30. A step of
    // 0.001 east over 1000 north is 1e-6 radians, or 0.0000573 degrees. Coinciding points give 0.
    const Case cases[] = {
        {0, 1, 0},    {1, 0, 90},    {0, -1, 180},  {-1, 0, 270}, {1, 1, 45},
        {1, -1, 135}, {-1, -1, 225}, {-1, 1, 315},  {0, 0, 0},
        {1, std::sqrt(3.0), 30},     {-1, -std::sqrt(3.0), 210},
        {0.001, 1000, 0.0000572957795},  // just east of north
        {-0.001, 1000, 359.9999427042},  // just west of north, never negative
    };
    // Coordinates of this size round the small offsets slightly, hence the tolerance of 1e-6
    // rather than exact equality.
    const CPoint from(500000, 6000000);
    for (const auto& c : cases) {
        const CPoint to(from.x + c.dx, from.y + c.dy);
        EXPECT_NEAR(from.GetHeadingTo(&to), c.want, 1e-6) << c.dx << "," << c.dy;
        EXPECT_NEAR(from.GetHeadingTo(to), c.want, 1e-6);
    }
    // -1 lies outside the heading range, so it cannot be mistaken for a direction.
    EXPECT_EQ(from.GetHeadingTo(nullptr), -1);
}

TEST(Point, MoveByHeadingAndSpeed) {
    CPoint p(10, 20);
    p.MoveByHeading(90, 10);
    EXPECT_NEAR(p.x, 20, 1e-12);
    EXPECT_NEAR(p.y, 20, 1e-12);
    // South-west by sqrt(2) is one unit back on each axis, from (20, 20) to (19, 19).
    p.MoveByHeading(225, std::sqrt(2.0));
    EXPECT_NEAR(p.x, 19, 1e-12);
    EXPECT_NEAR(p.y, 19, 1e-12);

    CPoint q(0, 0);
    // Speed in km/h and time in seconds: 36 / 3.6 * 1 = 10 metres north.
    q.MoveBySpeedAndTime(0, 36, 1);
    EXPECT_NEAR(q.x, 0, 1e-12);
    EXPECT_NEAR(q.y, 10, 1e-12);

    // Moving along the heading between two points lands on the other point.
    const CPoint a(1000, 2000), b(1003, 1996);
    CPoint m = a;
    m.MoveByHeading(a.GetHeadingTo(&b), a.DistanceTo(b));
    EXPECT_NEAR(m.x, b.x, 1e-9);
    EXPECT_NEAR(m.y, b.y, 1e-9);
}

TEST(Heading, NormalizeAcrossZeroAnd360) {
    struct Case { double in, want; };
    // Both ends of the range occur: positive whole turns end at 360 (720 gives 360), negative ones
    // at 0 (-360 gives 0). Otherwise whole turns are added or taken off, as in -370 + 720 = 350.
    const Case cases[] = {
        {0, 0}, {359.5, 359.5}, {360, 360}, {360.25, 0.25}, {-0.25, 359.75},
        {-360, 0}, {-370, 350}, {720, 360}, {725, 5}, {-725, 355},
        {360.0 * 1e6 + 45, 45}, {-(360.0 * 1e6) - 45, 315},
        {360.0 * 1e9, 360}, {-360.0 * 1e9, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(NormalizeHeading(c.in), c.want, 1e-6) << c.in;

    // Huge or non-finite values end at once with an answer in range or NaN.
    const double huge = NormalizeHeading(1e300);
    // Neighbouring doubles near 1e300 are far more than one turn apart, so no particular heading
    // is meaningful and only the range is checked.
    EXPECT_GE(huge, 0);
    EXPECT_LE(huge, 360);
    EXPECT_TRUE(std::isnan(NormalizeHeading(kInf)));
    EXPECT_TRUE(std::isnan(NormalizeHeading(-kInf)));
    EXPECT_TRUE(std::isnan(NormalizeHeading(kNaN)));
}

TEST(Heading, DifferencesInEveryQuadrant) {
    struct Case { double a, b, unsignedDiff, signedDiff; };
    // The unsigned result is the shorter way round, at most 180: 100 to 290 is 190 one way and 170
    // the other. Arguments beyond one turn are accepted, so 725 counts as 5 and lies 5 from 10.
    const Case cases[] = {
        {350, 10, 20, 20},     {10, 350, 20, -20},    {-10, 10, 20, 20},
        {0, 180, 180, 180},    {180, 0, 180, -180},   {90, 270, 180, 180},
        {359, 1, 2, 2},        {1, 359, 2, -2},       {45, 135, 90, 90},
        {200, 300, 100, 100},  {170, 190, 20, 20},    {100, 290, 170, 190 - 360},
        {725, 10, 5, 10 - 725 + 720},                 {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(HeadingDifference(c.a, c.b), c.unsignedDiff, 1e-9) << c.a << " " << c.b;
        // Swapping the arguments must not change the unsigned result.
        EXPECT_NEAR(HeadingDifference(c.b, c.a), c.unsignedDiff, 1e-9) << c.b << " " << c.a;
    }
    // The signed form only folds one turn: arguments are 0..360 headings.
    const Case signedCases[] = {{350, 10, 0, 20}, {10, 350, 0, -20}, {0, 180, 0, 180},
                                {180, 0, 0, -180}, {0, 181, 0, -179}, {181, 0, 0, 179},
                                {90, 45, 0, -45}};
    // The sign is that of b minus a, folded into -180..180: 10 - 350 = -340 becomes 20, and 181 -
    // 0 becomes -179. Exactly half a turn is not folded, so 180 and -180 both occur.
    for (const auto& c : signedCases)
        EXPECT_NEAR(SignedHeadingDifference(c.a, c.b), c.signedDiff, 1e-9) << c.a << " " << c.b;

    EXPECT_TRUE(std::isnan(HeadingDifference(kInf, 10)));  // ends, no hang
}

}  // namespace
