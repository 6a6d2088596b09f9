/*
 * Gives the planar point its comparison, distance and compass arithmetic. Headings go through
 * NormalizeHeading, so GetHeadingTo and HeadingDifference work on one range, while
 * SignedHeadingDifference leaves its inputs as given. Point comparison depends on the shared
 * PointTolerance; the rest uses only its arguments.
 */
#include "API/Geometry/Point.h"

#include "API/Geometry/Units.h"

#include <cmath>
#include <limits>

std::atomic<double> PointTolerance{0.0};

namespace {
constexpr double kKmhToMs = 0.2777777777777778;
// Up to this many turns the plain add/subtract loop runs, so ordinary values
// round exactly as they always did; beyond it fmod gives the same range.
constexpr double kLoopLimit = 360.0 * 64.0;
}  // namespace

bool CPoint::operator==(const CPoint& other) const
{
    // Read once, so both coordinates are judged by the same tolerance even if another thread
    // stores it meanwhile.
    const double tol = PointTolerance.load(std::memory_order_relaxed);
    if (tol == 0.0) return x == other.x && y == other.y;
    // Written as <= so that a NaN coordinate equals nothing, as with tol 0.
    return std::fabs(x - other.x) <= tol && std::fabs(y - other.y) <= tol;
}

double CPoint::Length() const { return std::sqrt(InnerProduct(*this)); }

double CPoint::GetHeadingTo(const CPoint* other) const
{
    if (other == nullptr) return -1.0;
    const double dx = other->x - x;
    const double dy = other->y - y;
    double heading;
    if (dx != 0.0 && dy != 0.0) {
        // The steepness from the x axis, 0 to 90, without its sign; the quadrant then decides how
        // it becomes a compass angle. With dx = 1 and dy = -1, e is 45 and the heading 135.
        const double e = std::fabs(std::atan(dy / dx) * RadToDeg);
        if (dx > 0.0 && dy > 0.0) heading = 90.0 - e;
        else if (dx > 0.0) heading = e + 90.0;
        else if (dy < 0.0) heading = 270.0 - e;
        else heading = e + 270.0;
    } else if (dx == 0.0 && dy == 0.0) {
        // Coinciding points give 0, the same answer as due north.
        heading = 0.0;
    } else if (dy == 0.0) {
        heading = other->x > x ? 90.0 : 270.0;
    } else {
        heading = other->y > y ? 0.0 : 180.0;
    }
    return NormalizeHeading(heading);
}

void CPoint::MoveByHeading(double headingDeg, double distance)
{
    // Turns the clockwise-from-north heading into the anticlockwise-from-x angle that cos and sin
    // expect: heading 90 gives 0, so the whole distance goes into x.
    const double a = (90.0 - headingDeg) * DegToRad;
    x += std::cos(a) * distance;
    y += std::sin(a) * distance;
}

void CPoint::MoveBySpeedAndTime(double headingDeg, double speedKmh, double seconds)
{
    MoveByHeading(headingDeg, speedKmh * kKmhToMs * seconds);
}

double PointToPointDistance(const CPoint& a, const CPoint& b) { return a.DistanceTo(b); }

double NormalizeHeading(double h)
{
    if (!std::isfinite(h)) return std::numeric_limits<double>::quiet_NaN();
    if (std::fabs(h) <= kLoopLimit) {
        while (h < 0.0) h += 360.0;
        while (h > 360.0) h -= 360.0;
        return h;
    }
    double r = std::fmod(h, 360.0);  // exact; sign of h
    if (r < 0.0) r += 360.0;
    else if (r == 0.0 && h > 0.0) r = 360.0;  // the loop stops at 360, not 0
    return r;
}

double HeadingDifference(double a, double b)
{
    a = NormalizeHeading(a);
    b = NormalizeHeading(b);
    if ((a < 180.0 && b < 180.0) || (a >= 180.0 && b >= 180.0)) return std::fabs(a - b);
    // Across the halves the short way may pass north: 350 and 10 differ by 340 here, which becomes
    // 20.
    const double d = a > b ? a - b : b - a;
    return d > 180.0 ? 360.0 - d : d;
}

double SignedHeadingDifference(double from, double to)
{
    // Corrects by one turn at most, so both headings should already lie in 0..360: from 350 to 10
    // is -340, giving 20.
    const double diff = to - from;
    if (diff > 180.0) return diff - 360.0;
    if (diff < -180.0) return diff + 360.0;
    return diff;
}
