#pragma once
// Where the implement stands behind the antenna: the first placement and
// the step that pulls it along once a fix (a fixed boom on its tow rope, a
// trailed implement on its drawbar and body). The machine-position step
// places the boom with it at each fix, and the section look-ahead steps it
// along the antenna's path ahead, so the line a section tests is the one
// the boom will record.
//
//   SImplementPlace at = PlaceImplement(layout, antenna, heading);  // first fix, after a jump
//   at = PullImplement(layout, at, antenna, heading);              // each fix after
#include "API/Geometry/Point.h"

struct SImplementLayout {
    bool FixedBoom = true;
    double AntToBoom = 2.0;  // fixed boom: metres behind the antenna (ahead when negative)
    double AntToHitch = 2.0;
    double HitchToAxle = 8.0;
    double AxleToBoom = 1.0;
    double Width = 0.0;  // boom, metres

    double BodyLength() const { return HitchToAxle + AxleToBoom; }
};

struct SImplementPlace {
    CPoint TrailPoint;  // the tow rope's point behind the antenna
    CPoint Hitch, Axle, BoomCentre;
    double Heading = 0.0;      // the machine's, from what pulls the implement
    double BoomHeading = 0.0;  // the boom's ends lie square to it

    CPoint BoomLeft(double width) const { return Moved(BoomCentre, BoomHeading + 270.0, width * 0.5); }
    CPoint BoomRight(double width) const { return Moved(BoomCentre, BoomHeading + 90.0, width * 0.5); }
};

// Metres of the tow rope from its point to the antenna.
inline constexpr double kTowRope = 2.0;

// Laid out straight behind the antenna along `heading`.
SImplementPlace PlaceImplement(const SImplementLayout& layout, const CPoint& antenna, double heading);
// From `before` pulled to follow the antenna at `antenna`, travelling along
// `heading` (it stands in for points `before` does not hold yet).
SImplementPlace PullImplement(const SImplementLayout& layout, const SImplementPlace& before, const CPoint& antenna,
                              double heading);
// The part of PullImplement the next pull starts from, for the look-ahead's
// steps between the fixes it looks at: the tow rope's point, and a trailed
// implement's hitch and boom centre; nothing else is placed (the headings
// and the rest cost as much again). Each point is pulled by the ratio of
// the lengths, not along the line's heading: the same pull for a tenth of
// the work, within some 1e-15 m a pull of PullImplement's rounding.
SImplementPlace PullImplementPoints(const SImplementLayout& layout, const SImplementPlace& before,
                                    const CPoint& antenna, double heading);
