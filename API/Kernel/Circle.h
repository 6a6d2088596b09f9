#pragma once
// Circles in the field plane (UTM metres, x easting, y northing) and their
// intersections with other circles and with segments. Guidance intersects a
// look-ahead circle with run lines, steering intersects two circles, the
// steering set-up measures a driven curve through three samples, and the
// run-line recorder finds the centre of a corner arc. A value type: no
// state beyond centre and radius, no locks.
#include "API/Geometry/Line.h"
#include "API/Geometry/Point.h"

class CCircle {
public:
    CCircle(double radius, const CPoint& centre) : radius_(radius), centre_(centre) {}
    CCircle(double x, double y, double radius) : radius_(radius), centre_(x, y) {}
    // The circle through three points; radius -1 and an unset centre when
    // the points are collinear or every order of them has an axis-aligned
    // chord.
    CCircle(const CPoint& p1, const CPoint& p2, const CPoint& p3);
    CCircle(const CCircle&) = default;
    CCircle& operator=(const CCircle&) = default;
    virtual ~CCircle() = default;

    CPoint GetCentre() const { return centre_; }
    double GetRadius() const { return radius_; }

    // See IntersectCircles.
    bool IntersectCircle(const CCircle& other, int& count, CPoint points[2]) const;

private:
    // True when this order of the points cannot be solved by the chord
    // slopes (a chord parallel to an axis), except the vertical-then-
    // horizontal pair that ComputeFromPoints handles on its own.
    static bool HasAxisAlignedChord(const CPoint& a, const CPoint& b, const CPoint& c);
    void ComputeFromPoints(const CPoint& a, const CPoint& b, const CPoint& c);

    double radius_ = -1.0;
    CPoint centre_;
};

// Two circles. count -1 and true when they coincide; count 0 and false when
// they are apart or one lies inside the other; otherwise true with one
// point (touching) or two (crossing) in points. Entries beyond count are
// left as they were.
bool IntersectCircles(CPoint c0, double r0, CPoint c1, double r1, int& count, CPoint points[2]);

// The segment origin + t x direction, 0 <= t <= 1, against a circle: the
// crossings in the order of t. True when there is at least one.
bool IntersectSegmentWithCircle(CPoint origin, CPoint direction, CPoint centre, double radius, int& count,
                                CPoint points[2]);

// The same for a line from its start to its end.
bool IntersectLineWithCircle(const CLine& line, const CCircle& circle, int& count, CPoint points[2]);
