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

SImplementPlace PullImplement(const SImplementLayout& layout, const SImplementPlace& before, const CPoint& antenna,
                              double heading)
{
    SImplementPlace at;
    // The tow rope: a point dragged 2 m behind the antenna gives the
    // direction of the machine body, free of the receiver's heading noise.
    CLine rope(IsSet(before.TrailPoint) ? before.TrailPoint : Moved(antenna, heading - 180.0, kTowRope), antenna);
    rope.ExtendTo(false, kTowRope);
    at.TrailPoint = rope.Start;

    if (layout.FixedBoom) {
        if (layout.AntToBoom < 0.0) {
            at.Heading = heading;
            at.BoomCentre = Moved(antenna, heading, std::fabs(layout.AntToBoom));
        } else {
            at.Heading = rope.GetHeading();
            at.BoomCentre = Moved(antenna, at.Heading + 180.0, std::fabs(layout.AntToBoom));
        }
        at.Hitch = at.Axle = at.BoomCentre;
        at.BoomHeading = at.Heading;
        return at;
    }
    // Pursuit: the hitch follows the antenna on a rigid drawbar, the
    // implement follows the hitch, each pulled along the line to what
    // pulls it.
    const double reach = layout.AntToHitch + layout.BodyLength() + kUnplacedExtra;
    const CPoint unplaced = Moved(antenna, heading - 180.0, reach);
    CLine drawbar(IsSet(before.Hitch) ? before.Hitch : unplaced, antenna);
    at.Heading = drawbar.GetHeading();
    drawbar.ExtendTo(false, layout.AntToHitch);
    at.Hitch = drawbar.Start;

    CLine body(IsSet(before.BoomCentre) ? before.BoomCentre : unplaced, at.Hitch);
    body.ExtendTo(false, layout.BodyLength());
    at.BoomCentre = body.Start;
    at.BoomHeading = body.GetHeading();
    at.Axle = Moved(at.Hitch, at.BoomHeading + 180.0, layout.HitchToAxle);
    return at;
}
