#pragma once
// Line segments between two CPoints: run lines, coverage strips, boundary
// edges. Values without a lock of their own.
#include <cstdint>

#include "API/Geometry/Point.h"

using TColor = uint32_t;  // 0x00BBGGRR

// CLine::Intersect result codes.
enum : uint8_t {
    kIntersectCrossing = 1,      // segments cross; point written
    kIntersectParallel = 2,
    kIntersectCollinear = 3,
    kIntersectBeforeStart = 4,   // crossing lies before this segment's start
    kIntersectBeyondEnd = 5,     // ... beyond this segment's end
    kIntersectBeforeOther = 6,   // ... before the other segment's start
    kIntersectBeyondOther = 7,   // ... beyond the other segment's end
};

class CLine {
public:
    // Owned by the users: a run line stores them as status bit 0 and bit 1.
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 0;
    TColor Colour = 0;
    CPoint Start;
    CPoint End;

    CLine() = default;
    CLine(const CPoint& start, const CPoint& end) : Start(start), End(end) {}
    CLine(double x1, double y1, double x2, double y2) : Start(x1, y1), End(x2, y2) {}
    CLine(const CLine&) = default;
    CLine& operator=(const CLine&) = default;

    void SetStart(const CPoint& p) { Start = p; }
    void SetEnd(const CPoint& p) { End = p; }
    const CPoint& GetStart() const { return Start; }
    const CPoint& GetEnd() const { return End; }

    // Points compared with CPoint::operator==; flags and colour are ignored.
    bool operator==(const CLine& o) const { return Start == o.Start && End == o.End; }
    bool operator!=(const CLine& o) const { return !(*this == o); }

    // One of the kIntersect* codes; only kIntersectCrossing writes `at`.
    uint8_t Intersect(const CLine& other, CPoint& at) const;
    void GetMidPoint(CPoint& out) const;
    double GetLength() const;
    double GetHeading() const { return Start.GetHeadingTo(&End); }
    // Gives the segment `length` metres by moving one end along its heading.
    void ExtendTo(bool atEnd, double length);
};
