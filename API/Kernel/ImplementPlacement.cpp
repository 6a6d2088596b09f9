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

// The start of the line from `from` to `to`, pulled along it to lie
// `length` metres from `to`.
CPoint PulledTo(const CPoint& from, const CPoint& to, double length)
{
    CLine line(from, to);
    line.ExtendTo(false, length);
    return line.Start;
}

// Where a trailed implement's points not placed yet are taken from.
CPoint Unplaced(const SImplementLayout& layout, const CPoint& antenna, double heading)
{
    return Moved(antenna, heading - 180.0, layout.AntToHitch + layout.BodyLength() + kUnplacedExtra);
}

}  // namespace

SImplementPlace PullImplementPoints(const SImplementLayout& layout, const SImplementPlace& before,
                                    const CPoint& antenna, double heading)
{
    SImplementPlace at;
    // The tow rope: a point dragged 2 m behind the antenna gives the
    // direction of the machine body, free of the receiver's heading noise.
    at.TrailPoint = PulledTo(IsSet(before.TrailPoint) ? before.TrailPoint : Moved(antenna, heading - 180.0, kTowRope),
                             antenna, kTowRope);
    if (layout.FixedBoom) return at;
    // Pursuit: the hitch follows the antenna on a rigid drawbar, the
    // implement follows the hitch, each pulled along the line to what
    // pulls it.
    at.Hitch = PulledTo(IsSet(before.Hitch) ? before.Hitch : Unplaced(layout, antenna, heading), antenna,
                        layout.AntToHitch);
    at.BoomCentre = PulledTo(IsSet(before.BoomCentre) ? before.BoomCentre : Unplaced(layout, antenna, heading),
                             at.Hitch, layout.BodyLength());
    return at;
}

SImplementPlace PullImplement(const SImplementLayout& layout, const SImplementPlace& before, const CPoint& antenna,
                              double heading)
{
    SImplementPlace at = PullImplementPoints(layout, before, antenna, heading);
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
