#include "API/Kernel/ImplementPlacement.h"

#include <cmath>

#include "API/Geometry/Line.h"

namespace {

// m beyond the implement when no point is known yet
constexpr double kUnplacedExtra = 5.0;
// m behind the boom at first placement
constexpr double kTrailBehind = 3.0;

// Set: neither coordinate is the unset -1.
bool IsSet(const CPoint& p) { return p.x != -1.0 && p.y != -1.0; }

}  // namespace

SImplementPlace PlaceImplement(const SImplementLayout& layout, const CPoint& antenna, double heading)
{
    SImplementPlace at;
    if (layout.FixedBoom) {
        at.Hitch = at.Axle = at.BoomCentre = Moved(antenna, heading + 180.0, layout.AntToBoom);
    } else {
        at.Hitch = Moved(antenna, heading + 180.0, layout.AntToHitch);
        at.Axle = Moved(at.Hitch, heading + 180.0, layout.HitchToAxle);
        at.BoomCentre = Moved(at.Axle, heading + 180.0, layout.AxleToBoom);
    }
    at.TrailPoint = Moved(at.BoomCentre, heading + 180.0, kTrailBehind);
    at.Heading = at.BoomHeading = heading;
    return at;
}

namespace {

// A pull: the start of the line from `from` to `to`, moved along it to lie
// `length` metres from `to`.
using Pull = CPoint (*)(const CPoint& from, const CPoint& to, double length);

// As the machine position places it: along the line's heading.
CPoint PulledTo(const CPoint& from, const CPoint& to, double length)
{
    CLine line(from, to);
    line.ExtendTo(false, length);
    return line.Start;
}

// The same by the ratio of the lengths: no heading, arc tangent or sine
// (a tenth of the work), rounded otherwise by some 1e-15 m a pull.
CPoint ScaledTo(const CPoint& from, const CPoint& to, double length)
{
    const CPoint d = from - to;
    const double now = std::sqrt(d.x * d.x + d.y * d.y);
    // Where the two meet the line has no direction of its own.
    if (!(now > 0.0)) return PulledTo(from, to, length);
    return to + d * (length / now);
}

// Where a trailed implement's points not placed yet are taken from.
CPoint Unplaced(const SImplementLayout& layout, const CPoint& antenna, double heading)
{
    return Moved(antenna, heading - 180.0, layout.AntToHitch + layout.BodyLength() + kUnplacedExtra);
}

// The points the next pull starts from, each pulled by `pull`.
SImplementPlace PullPoints(const SImplementLayout& layout, const SImplementPlace& before, const CPoint& antenna,
                           double heading, Pull pull)
{
    SImplementPlace at;
    // The tow rope: a point dragged 2 m behind the antenna gives the
    // direction of the machine body, free of the receiver's heading noise.
    at.TrailPoint = pull(IsSet(before.TrailPoint) ? before.TrailPoint : Moved(antenna, heading - 180.0, kTowRope),
                         antenna, kTowRope);
    if (layout.FixedBoom) return at;
    // Pursuit: the hitch follows the antenna on a rigid drawbar, the
    // implement follows the hitch, each pulled along the line to what
    // pulls it.
    at.Hitch = pull(IsSet(before.Hitch) ? before.Hitch : Unplaced(layout, antenna, heading), antenna, layout.AntToHitch);
    at.BoomCentre = pull(IsSet(before.BoomCentre) ? before.BoomCentre : Unplaced(layout, antenna, heading), at.Hitch,
                         layout.BodyLength());
    return at;
}

}  // namespace

SImplementPlace PullImplementPoints(const SImplementLayout& layout, const SImplementPlace& before,
                                    const CPoint& antenna, double heading)
{
    return PullPoints(layout, before, antenna, heading, ScaledTo);
}

SImplementPlace PullImplement(const SImplementLayout& layout, const SImplementPlace& before, const CPoint& antenna,
                              double heading)
{
    SImplementPlace at = PullPoints(layout, before, antenna, heading, PulledTo);
    if (layout.FixedBoom) {
        if (layout.AntToBoom < 0.0) {
            at.Heading = heading;
            at.BoomCentre = Moved(antenna, heading, std::fabs(layout.AntToBoom));
        } else {
            at.Heading = at.TrailPoint.GetHeadingTo(antenna);
            at.BoomCentre = Moved(antenna, at.Heading + 180.0, std::fabs(layout.AntToBoom));
        }
        at.Hitch = at.Axle = at.BoomCentre;
        at.BoomHeading = at.Heading;
        return at;
    }
    // The machine's heading along the drawbar as it was before the pull.
    at.Heading = (IsSet(before.Hitch) ? before.Hitch : Unplaced(layout, antenna, heading)).GetHeadingTo(antenna);
    at.BoomHeading = at.BoomCentre.GetHeadingTo(at.Hitch);
    at.Axle = Moved(at.Hitch, at.BoomHeading + 180.0, layout.HitchToAxle);
    return at;
}
