/*
 * Finds circles through three points and intersects circles with circles and segments, all in
 * plain double arithmetic. The three-point constructor tries the orders of the points until one
 * has usable chord slopes, then solves that one; failure shows only as the radius staying at its
 * initial -1. The intersection functions work on squared distances and on fractions along a line,
 * and report through a count beside the points array, of which only the first count entries are
 * written for the caller to read.
 */
#include "API/Kernel/Circle.h"

#include <cmath>

namespace {
constexpr double kVerticalTolerance = 1e-9;  // a chord's dx counted as 0
constexpr double kLevelTolerance = 1e-7;     // a chord's dy counted as 0
constexpr double kSlopeTolerance = 1e-9;     // equal slopes: collinear
}  // namespace

CCircle::CCircle(const CPoint& p1, const CPoint& p2, const CPoint& p3)
{
    // Only the first usable order is solved, whatever it gives.
    const CPoint* orders[6][3] = {
        {&p1, &p2, &p3}, {&p1, &p3, &p2}, {&p2, &p1, &p3},
        {&p2, &p3, &p1}, {&p3, &p2, &p1}, {&p3, &p1, &p2},
    };
    for (const auto& o : orders) {
        if (!HasAxisAlignedChord(*o[0], *o[1], *o[2])) {
            ComputeFromPoints(*o[0], *o[1], *o[2]);
            return;
        }
    }
}

// Must accept exactly what ComputeFromPoints can solve, since that method divides by both dx
// values and by the first slope. The first test lets a vertical chord followed by a level one
// through, and it has to match the special case there; otherwise a zero dx would reach the
// division.
bool CCircle::HasAxisAlignedChord(const CPoint& a, const CPoint& b, const CPoint& c)
{
    const double dxa = b.x - a.x, dya = b.y - a.y;
    const double dxb = c.x - b.x, dyb = c.y - b.y;
    if (std::fabs(dxa) <= kVerticalTolerance && std::fabs(dyb) <= kVerticalTolerance) return false;
    if (std::fabs(dya) <= kLevelTolerance) return true;
    if (std::fabs(dyb) <= kLevelTolerance) return true;
    if (std::fabs(dxa) <= kVerticalTolerance) return true;
    if (std::fabs(dxb) <= kVerticalTolerance) return true;
    return false;
}

void CCircle::ComputeFromPoints(const CPoint& a, const CPoint& b, const CPoint& c)
{
    const double dxa = b.x - a.x, dya = b.y - a.y;
    const double dxb = c.x - b.x, dyb = c.y - b.y;
    // The right angle is at b, so a-c is a diameter. For (0,0), (0,4), (3,4) the centre is (1.5,
    // 2) and the radius 2.5.
    if (std::fabs(dxa) <= kVerticalTolerance && std::fabs(dyb) <= kVerticalTolerance) {
        // Vertical chord then horizontal chord: the centre is at the middle
        // of each.
        centre_.Set(0.5 * (b.x + c.x), 0.5 * (a.y + b.y));
        radius_ = centre_.DistanceTo(a);
        return;
    }
    const double ma = dya / dxa;
    const double mb = dyb / dxb;
    // Parallel chords have parallel bisectors that never meet. Returning here leaves the radius at
    // -1.
    if (std::fabs(ma - mb) <= kSlopeTolerance) return;  // collinear
    // The centre is where the perpendicular bisectors of the two chords cross. For (0,0), (1,2),
    // (4,3) the slopes are 2 and 1/3, giving cx = 3.5 and cy = -3 / 2 + 1 = -0.5, at about 3.54
    // from all three points.
    const double cx = (ma * mb * (a.y - c.y) + mb * (a.x + b.x) - ma * (b.x + c.x)) / (2.0 * (mb - ma));
    const double cy = -1.0 * (cx - (a.x + b.x) / 2.0) / ma + (a.y + b.y) / 2.0;
    centre_.Set(cx, cy);
    radius_ = centre_.DistanceTo(a);
}

bool CCircle::IntersectCircle(const CCircle& other, int& count, CPoint points[2]) const
{
    return IntersectCircles(centre_, radius_, other.centre_, other.radius_, count, points);
}

bool IntersectCircles(CPoint c0, double r0, CPoint c1, double r1, int& count, CPoint points[2])
{
    const CPoint u = c1 - c0;
    const double d = u.Dot(u);
    const double sum = (r0 + r1) * (r0 + r1);
    const double diff = (r0 - r1) * (r0 - r1);
    // Must come first: with d and diff both 0 the circles would otherwise pass for touching from
    // inside, and r0 - r1 would be a division by 0.
    if (d == 0.0 && r0 == r1) {
        count = -1;
        return true;
    }
    if (d > sum || d < diff) {
        count = 0;
        return false;
    }
    if (d >= sum) {
        count = 1;
        points[0] = c0 + u * (r0 / (r0 + r1));
        return true;
    }
    if (diff >= d) {
        count = 1;
        // Touching from inside. With r0 = 5, r1 = 2 and centres 3 apart along x the factor is 5/3
        // and the point lies at x = 5; with the radii swapped it is -2/3, which gives x = -2, on
        // the far side of c0.
        points[0] = c0 + u * (r0 / (r0 - r1));
        return true;
    }
    const double inv = 1.0 / d;
    // The fraction of the way from c0 to c1 at which the common chord crosses. Two circles of
    // radius 5 whose centres are 6 apart along x give s = 0.5 and t = 2/3, so the points are (3,
    // 4) and (3, -4): the first lies to the left of the direction from c0 to c1.
    const double s = 0.5 * ((r0 * r0 - r1 * r1) * inv + 1.0);
    const CPoint m = c0 + u * s;
    // Rounding can take the radicand just below 0 for circles that almost
    // touch; the root is then 0, never NaN.
    const double radicand = r0 * r0 * inv - s * s;
    const double t = radicand > 0.0 ? std::sqrt(radicand) : 0.0;
    const CPoint v(u.y, -u.x);
    points[0] = m - v * t;
    points[1] = m + v * t;
    count = 2;
    return true;
}

bool IntersectSegmentWithCircle(CPoint origin, CPoint direction, CPoint centre, double radius, int& count,
                                CPoint points[2])
{
    count = 0;
    const double a2 = direction.Dot(direction);
    // A segment without length crosses nothing (and would divide by 0).
    if (a2 == 0.0) return false;
    const CPoint diff = origin - centre;
    const double a0 = diff.Dot(diff) - radius * radius;
    const double a1 = direction.Dot(diff);
    // A quarter of the discriminant of a2 t^2 + 2 a1 t + a0 = 0, whose roots are fractions of the
    // segment. The negated test below also turns away NaN.
    const double disc = a1 * a1 - a0 * a2;
    if (!(disc >= 0.0)) return false;

    double t[2];
    int roots;
    if (disc > 0.0) {
        const double root = std::sqrt(disc);
        // The cancelling form is avoided: one root from the stable quotient,
        // the other from their product a0 / a2.
        if (std::fabs(a0) <= std::fabs(a2)) {
            t[0] = (-a1 - root) / a2;
            t[1] = (-a1 + root) / a2;
        } else if (a1 >= 0.0) {
            t[1] = a0 * (-1.0 / (a1 + root));
            t[0] = a0 / (a2 * t[1]);
        } else {
            t[0] = a0 * (-1.0 / (a1 - root));
            t[1] = a0 / (a2 * t[0]);
        }
        roots = 2;
        // In each branch t[0] is the smaller root. From (0,0) to (10,0) against radius 5 round the
        // origin the roots are -0.5 and 0.5: the first is off the segment, so the second moves
        // into slot 0 and the one point is (5, 0). A segment wholly inside the circle has roots on
        // both sides of its range and gets none.
        if (t[1] < 0.0 || t[0] > 1.0) {
            roots = 0;
        } else if (t[1] <= 1.0 && t[0] < 0.0) {
            t[0] = t[1];
            roots = 1;
        } else if (t[1] > 1.0) {
            roots = t[0] >= 0.0 ? 1 : 0;
        }
    } else {
        t[0] = -a1 / a2;
        roots = (t[0] >= 0.0 && t[0] <= 1.0) ? 1 : 0;
    }
    for (int i = 0; i < roots; ++i) points[i] = origin + direction * t[i];
    count = roots;
    return count > 0;
}

bool IntersectLineWithCircle(const CLine& line, const CCircle& circle, int& count, CPoint points[2])
{
    return IntersectSegmentWithCircle(line.Start, line.End - line.Start, circle.GetCentre(), circle.GetRadius(),
                                      count, points);
}
