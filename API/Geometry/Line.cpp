/*
 * Segment geometry on plane coordinates: crossings are solved as fractions along both segments,
 * and resizing moves one endpoint by the missing length.
 */
#include "API/Geometry/Line.h"

#include <cmath>

uint8_t CLine::Intersect(const CLine& other, CPoint& at) const
{
    const double x1 = Start.x, y1 = Start.y, x2 = End.x, y2 = End.y;
    const double x3 = other.Start.x, y3 = other.Start.y, x4 = other.End.x, y4 = other.End.y;
    const double d = (x2 - x1) * (y4 - y3) - (y2 - y1) * (x4 - x3);
    const double na = (x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3);
    const double nb = (x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3);
    // Exact zero test; collinear says nothing about overlap, and a zero-length other segment also
    // lands here.
    if (d == 0.0) return na == 0.0 ? kIntersectCollinear : kIntersectParallel;
    // (0,0)-(10,0) against (5,-5)-(5,5): d = 100, na = 50, so ua = 0.5 and x = 5.
    const double ua = na / d;
    const double ub = nb / d;
    if (ua >= 0.0 && ua <= 1.0 && ub >= 0.0 && ub <= 1.0) {
        at.Set(x1 + ua * (x2 - x1), y1 + ua * (y2 - y1));
        return kIntersectCrossing;
    }
    // This segment's miss is reported first, even when ub is out of range too.
    if (ua > 1.0) return kIntersectBeyondEnd;
    if (ua < 0.0) return kIntersectBeforeStart;
    if (ub > 1.0) return kIntersectBeyondOther;
    return kIntersectBeforeOther;
}

void CLine::GetMidPoint(CPoint& out) const
{
    out.Set((Start.x + End.x) * 0.5, (Start.y + End.y) * 0.5);
}

double CLine::GetLength() const
{
    const double dx = Start.x - End.x;
    const double dy = Start.y - End.y;
    return std::sqrt(dx * dx + dy * dy);
}

void CLine::ExtendTo(bool atEnd, double length)
{
    double h = GetHeading();
    // Negative when shortening: 100 to 80 gives -20.
    const double move = length - GetLength();
    if (atEnd) {
        End.MoveByHeading(h, move);
    } else {
        h += 180.0;
        Start.MoveByHeading(h, move);
    }
}
