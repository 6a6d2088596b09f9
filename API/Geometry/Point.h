#pragma once
// Planar points in UTM metres (x easting, y northing) and the compass-heading
// rules shared by guidance, coverage and boundaries. Headings are degrees,
// 0 along +y (north), 90 along +x (east), clockwise.
#include <atomic>
#include <string>

// Tolerance of CPoint::operator==. 0 (exact comparison) until the run screen's
// set-up stores kRunPointTolerance; never changed after that. Atomic because
// the job store's thread may already be comparing points when it is set.
extern std::atomic<double> PointTolerance;
// 0.0001 as the single-precision constant it is given as, widened.
inline constexpr double kRunPointTolerance = static_cast<double>(0.0001f);

class CPoint {
public:
    double x = -1.0;
    double y = -1.0;

    CPoint() = default;
    CPoint(double px, double py) : x(px), y(py) {}
    CPoint(const CPoint&) = default;
    CPoint& operator=(const CPoint&) = default;

    void Set(double px, double py) { x = px; y = py; }
    double GetX() const { return x; }
    double GetY() const { return y; }
    // (-1, -1) exactly is the system-wide "no point yet".
    bool IsUnset() const { return x == -1.0 && y == -1.0; }

    bool operator==(const CPoint& other) const;
    bool operator!=(const CPoint& other) const { return !(*this == other); }
    CPoint operator+(const CPoint& o) const { return CPoint(x + o.x, y + o.y); }
    CPoint operator-(const CPoint& o) const { return CPoint(x - o.x, y - o.y); }
    CPoint operator*(double s) const { return CPoint(x * s, y * s); }

    double Dot(const CPoint& o) const { return x * o.x + y * o.y; }
    double InnerProduct(const CPoint& o) const { return Dot(o); }
    double Length() const;
    double DistanceTo(const CPoint& o) const { return (*this - o).Length(); }

    // Compass heading from this point to *other, 0..360; -1 for null.
    double GetHeadingTo(const CPoint* other) const;
    double GetHeadingTo(const CPoint& other) const { return GetHeadingTo(&other); }

    void MoveByHeading(double headingDeg, double distance);
    void MoveBySpeedAndTime(double headingDeg, double speedKmh, double seconds);
};

class CMarkedPoint : public CPoint {
public:
    std::string Tag;

    CMarkedPoint() = default;
    CMarkedPoint(double px, double py) : CPoint(px, py) {}
};

double PointToPointDistance(const CPoint& a, const CPoint& b);

// `p` moved `distance` metres along the compass heading.
inline CPoint Moved(CPoint p, double headingDeg, double distance) {
    p.MoveByHeading(headingDeg, distance);
    return p;
}

// Brings a heading into 0..360 (360 itself stays 360, as the repeated
// add/subtract rule gives). Non-finite input gives NaN instead of looping.
double NormalizeHeading(double heading);
// Unsigned difference of two headings, 0..180.
double HeadingDifference(double a, double b);
// to - from brought into -180..180.
double SignedHeadingDifference(double from, double to);
