#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "API/Kernel/Circle.h"

namespace {

constexpr double kPi = std::numbers::pi;

CPoint OnCircle(const CPoint& c, double r, double angle) {
    return CPoint(c.x + r * std::cos(angle), c.y + r * std::sin(angle));
}

// Distance from p to the infinite line through a and b.
double DistanceToLine(const CPoint& p, const CPoint& a, const CPoint& b) {
    const CPoint d = b - a;
    return std::fabs(d.x * (p.y - a.y) - d.y * (p.x - a.x)) / d.Length();
}

TEST(Circle, ThreePoints) {
    // Vertical then horizontal chord: solved directly, no reordering.
    const CCircle right(CPoint(0, 0), CPoint(0, 2), CPoint(2, 2));
    EXPECT_DOUBLE_EQ(right.GetCentre().x, 1.0);
    EXPECT_DOUBLE_EQ(right.GetCentre().y, 1.0);
    EXPECT_DOUBLE_EQ(right.GetRadius(), std::sqrt(2.0));

    // Axis-aligned chords in the given order: another order is solved.
    const CCircle reordered(CPoint(2, 2), CPoint(0, 2), CPoint(0, 0));
    EXPECT_NEAR(reordered.GetCentre().x, 1.0, 1e-12);
    EXPECT_NEAR(reordered.GetCentre().y, 1.0, 1e-12);
    EXPECT_NEAR(reordered.GetRadius(), std::sqrt(2.0), 1e-12);

    // Collinear, on a slope and on an axis: no circle.
    for (const CCircle& none : {CCircle(CPoint(0, 0), CPoint(1, 1), CPoint(3, 3)),
                                CCircle(CPoint(0, 5), CPoint(1, 5), CPoint(4, 5)),
                                CCircle(CPoint(5, 0), CPoint(5, 1), CPoint(5, 4))}) {
        EXPECT_EQ(none.GetRadius(), -1.0);
        EXPECT_TRUE(none.GetCentre().IsUnset());
    }
}

TEST(Circle, ThreePointsGiveBackTheCircle) {
    std::mt19937_64 rng(20);
    std::uniform_real_distribution<double> centre(-1000.0, 1000.0), radius(0.5, 500.0), angle(0.0, 2 * kPi);
    // Local coordinates and UTM-sized ones (the field plane as guidance sees it).
    for (const CPoint offset : {CPoint(0, 0), CPoint(500000.0, 6200000.0)}) {
        for (int i = 0; i < 2000; ++i) {
            const CPoint c = CPoint(centre(rng), centre(rng)) + offset;
            const double r = radius(rng);
            // Spread the samples: three points bunched within a degree fix no
            // circle in any arithmetic.
            const double a0 = angle(rng);
            const double a1 = a0 + 0.2 + angle(rng) * 0.4;
            const double a2 = a1 + 0.2 + angle(rng) * 0.4;
            const CCircle got(OnCircle(c, r, a0), OnCircle(c, r, a1), OnCircle(c, r, a2));
            const double tol = (offset.x == 0 ? 1e-9 : 1e-6) * std::max(1.0, r);
            ASSERT_NEAR(got.GetRadius(), r, tol) << i;
            ASSERT_NEAR(got.GetCentre().x, c.x, tol) << i;
            ASSERT_NEAR(got.GetCentre().y, c.y, tol) << i;
        }
    }
}

TEST(Circle, TwoCirclesSpecialCases) {
    CPoint pts[2] = {CPoint(42, 42), CPoint(43, 43)};
    int count = 7;

    // The same circle twice.
    EXPECT_TRUE(IntersectCircles(CPoint(3, 4), 5, CPoint(3, 4), 5, count, pts));
    EXPECT_EQ(count, -1);
    // Same centre, other radius; apart; one inside the other.
    struct None { CPoint c1; double r1; };
    for (const None& n : {None{CPoint(3, 4), 2}, None{CPoint(20, 4), 5}, None{CPoint(4, 4), 1}}) {
        count = 7;
        EXPECT_FALSE(IntersectCircles(CPoint(3, 4), 5, n.c1, n.r1, count, pts));
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(pts[0], CPoint(42, 42));  // untouched

    // Touching from outside: the point between the centres.
    EXPECT_TRUE(IntersectCircles(CPoint(0, 0), 2, CPoint(5, 0), 3, count, pts));
    ASSERT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(pts[0].x, 2.0);
    EXPECT_DOUBLE_EQ(pts[0].y, 0.0);
    EXPECT_EQ(pts[1], CPoint(43, 43));  // beyond count: untouched

    // Touching from inside, either circle the larger.
    EXPECT_TRUE(IntersectCircles(CPoint(0, 0), 5, CPoint(0, 2), 3, count, pts));
    ASSERT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(pts[0].x, 0.0);
    EXPECT_DOUBLE_EQ(pts[0].y, 5.0);
    EXPECT_TRUE(IntersectCircles(CPoint(0, 2), 3, CPoint(0, 0), 5, count, pts));
    ASSERT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(pts[0].y, 5.0);

    // Crossing: the member form gives the same as the free one.
    const CCircle a(0, 0, 5), b(CCircle(5, CPoint(6, 0)));
    EXPECT_TRUE(a.IntersectCircle(b, count, pts));
    ASSERT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(pts[0].x, 3.0);
    EXPECT_DOUBLE_EQ(pts[1].x, 3.0);
    EXPECT_DOUBLE_EQ(std::fabs(pts[0].y), 4.0);
    EXPECT_DOUBLE_EQ(pts[0].y, -pts[1].y);
}

TEST(Circle, TwoCrossingCirclesMeetOnBoth) {
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const CPoint offset : {CPoint(0, 0), CPoint(500000.0, 6200000.0)}) {
        for (int i = 0; i < 5000; ++i) {
            const CPoint c0 = CPoint(unit(rng) * 200 - 100, unit(rng) * 200 - 100) + offset;
            const double r0 = 0.5 + unit(rng) * 100, r1 = 0.5 + unit(rng) * 100;
            // A centre distance strictly between |r0 - r1| and r0 + r1.
            const double lo = std::fabs(r0 - r1), hi = r0 + r1;
            const double dist = lo + (hi - lo) * (0.001 + 0.998 * unit(rng));
            CPoint c1 = c0;
            c1.MoveByHeading(unit(rng) * 360, dist);
            CPoint pts[2];
            int count = 0;
            ASSERT_TRUE(IntersectCircles(c0, r0, c1, r1, count, pts));
            ASSERT_EQ(count, 2);
            const double scale = std::max({r0, r1, 1.0});
            const double tol = (offset.x == 0 ? 1e-9 : 1e-6) * scale;
            for (const CPoint& p : pts) {
                ASSERT_NEAR(p.DistanceTo(c0), r0, tol) << i;
                ASSERT_NEAR(p.DistanceTo(c1), r1, tol) << i;
            }
        }
    }
}

TEST(Circle, NearTangencyNeverGivesNaN) {
    // Centres exactly 5 m apart; radii that touch (from outside or inside)
    // nudged a few units in the last place towards crossing, where rounding
    // takes the root's argument just below 0 for some of them.
    std::mt19937_64 rng(22);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const CPoint c0(500000.0, 6200000.0), c1(500003.0, 6200004.0);
    int crossing = 0;
    for (int i = 0; i < 20000; ++i) {
        const bool outside = (i % 2) == 0;
        const double r0 = 0.1 + unit(rng) * 4.8;
        double r1 = outside ? 5.0 - r0 : 5.0 + r0;
        for (int ulp = 0; ulp < i % 7; ++ulp) r1 = std::nextafter(r1, outside ? 10.0 : 0.0);
        CPoint pts[2];
        int count = 0;
        if (!IntersectCircles(c0, r0, c1, r1, count, pts)) continue;
        crossing += count == 2;
        ASSERT_GE(count, 1);
        for (int k = 0; k < count; ++k) {
            ASSERT_TRUE(std::isfinite(pts[k].x) && std::isfinite(pts[k].y)) << i;
            ASSERT_NEAR(pts[k].DistanceTo(c0), r0, 1e-6) << i;
            ASSERT_NEAR(pts[k].DistanceTo(c1), r1, 1e-6) << i;
        }
    }
    EXPECT_GT(crossing, 1000);
}

TEST(Circle, SegmentCases) {
    const CPoint centre(10, 10);
    const double r = 5;
    struct Case {
        const char* what;
        CLine seg;
        int count;
        CPoint first, second;
    };
    const Case cases[] = {
        {"through both sides", CLine(0, 10, 20, 10), 2, CPoint(5, 10), CPoint(15, 10)},
        {"reversed: order of travel", CLine(20, 10, 0, 10), 2, CPoint(15, 10), CPoint(5, 10)},
        {"starts inside: the exit", CLine(10, 10, 10, 30), 1, CPoint(10, 15), {}},
        {"ends inside: the entry", CLine(10, -10, 10, 11), 1, CPoint(10, 5), {}},
        {"wholly inside", CLine(8, 9, 12, 11), 0, {}, {}},
        {"short of the circle", CLine(0, 10, 4, 10), 0, {}, {}},
        {"beyond the circle", CLine(16, 10, 30, 10), 0, {}, {}},
        {"tangent, touch within", CLine(0, 15, 20, 15), 1, CPoint(10, 15), {}},
        {"tangent, touch outside", CLine(11, 15, 20, 15), 0, {}, {}},
        {"zero length on the circle", CLine(15, 10, 15, 10), 0, {}, {}},
        {"zero length inside", CLine(10, 10, 10, 10), 0, {}, {}},
        {"ends exactly on the circle", CLine(0, 10, 5, 10), 1, CPoint(5, 10), {}},
    };
    for (const Case& c : cases) {
        CPoint pts[2] = {CPoint(99, 99), CPoint(98, 98)};
        int count = -5;
        const bool hit = IntersectLineWithCircle(c.seg, CCircle(r, centre), count, pts);
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(hit, c.count > 0) << c.what;
        if (c.count >= 1) {
            EXPECT_NEAR(pts[0].x, c.first.x, 1e-12) << c.what;
            EXPECT_NEAR(pts[0].y, c.first.y, 1e-12) << c.what;
        }
        if (c.count == 2) {
            EXPECT_NEAR(pts[1].x, c.second.x, 1e-12) << c.what;
            EXPECT_NEAR(pts[1].y, c.second.y, 1e-12) << c.what;
        } else {
            EXPECT_EQ(pts[1], CPoint(98, 98)) << c.what;
        }
        if (c.count == 0) {
            EXPECT_EQ(pts[0], CPoint(99, 99)) << c.what;
        }
    }
}

TEST(Circle, SegmentPointsLieOnSegmentAndCircle) {
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int seen[3] = {};
    for (const CPoint offset : {CPoint(0, 0), CPoint(500000.0, 6200000.0)}) {
        for (int i = 0; i < 20000; ++i) {
            const CPoint centre = CPoint(unit(rng) * 100, unit(rng) * 100) + offset;
            const double r = 0.5 + unit(rng) * 60;
            // Ends scattered around the circle, some inside, some outside,
            // some segments tiny next to the circle and some far longer.
            const double reach = (i % 3 == 0) ? 4 * r : 1.5 * r;
            const CPoint a = centre + CPoint(unit(rng) * 2 - 1, unit(rng) * 2 - 1) * reach;
            const CPoint b = centre + CPoint(unit(rng) * 2 - 1, unit(rng) * 2 - 1) * reach;
            CPoint pts[2];
            int count = 0;
            IntersectSegmentWithCircle(a, b - a, centre, r, count, pts);
            ASSERT_GE(count, 0);
            ASSERT_LE(count, 2);
            ++seen[count];
            const double len = a.DistanceTo(b);
            const double tol = (offset.x == 0 ? 1e-9 : 1e-6) * std::max({r, len, 1.0});
            for (int k = 0; k < count; ++k) {
                ASSERT_NEAR(pts[k].DistanceTo(centre), r, tol) << i;
                ASSERT_LE(DistanceToLine(pts[k], a, b), tol) << i;
                // Within the segment, and in the order of travel.
                ASSERT_LE(a.DistanceTo(pts[k]) + pts[k].DistanceTo(b), len + tol) << i;
            }
            if (count == 2) {
                ASSERT_LT(a.DistanceTo(pts[0]), a.DistanceTo(pts[1])) << i;
            }
            // The number of crossings agrees with the ends: one end inside
            // and one outside cross once.
            const bool aIn = a.DistanceTo(centre) < r - tol, bIn = b.DistanceTo(centre) < r - tol;
            const bool aOut = a.DistanceTo(centre) > r + tol, bOut = b.DistanceTo(centre) > r + tol;
            if ((aIn && bOut) || (aOut && bIn)) {
                ASSERT_EQ(count, 1) << i;
            }
            if (aIn && bIn) {
                ASSERT_EQ(count, 0) << i;
            }
        }
    }
    // The scatter reached every outcome.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

}  // namespace
