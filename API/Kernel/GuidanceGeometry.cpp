#include "API/Kernel/GuidanceGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "API/Kernel/KernelContext.h"

double SignedDistanceToLine(const CPoint& p, const CPoint& start, const CPoint& end)
{
    const double length = start.DistanceTo(end);
    if (!(length > 0.0)) return 0.0;
    return ((start.y - end.y) * (p.x - end.x) + (end.x - start.x) * (p.y - end.y)) / length;
}

CPoint FootOnLine(const CPoint& p, const CPoint& start, const CPoint& end)
{
    const CPoint d = end - start;
    const double len2 = d.Dot(d);
    if (!(len2 > 0.0)) return start;
    const double t = (p - start).Dot(d) / len2;
    return start + d * t;
}

eParallelSetRefusal MakeParallelLineSet(const CPoint& a, const CPoint& b, double addOn, double spacing,
                                        uint8_t direction, std::vector<CLine>& out)
{
    out.clear();
    if (!(a.DistanceTo(b) >= kMinABLength)) return eParallelSetRefusal::ShortAB;
    CLine base(a, b);
    base.ExtendTo(false, base.GetLength() + addOn);
    base.ExtendTo(true, base.GetLength() + addOn);
    return MakeParallelLinesAround(base, spacing, direction, out);
}

eParallelSetRefusal MakeParallelLinesAround(const CLine& base, double spacing, uint8_t direction,
                                            std::vector<CLine>& out)
{
    out.clear();
    if (!(spacing >= kMinParallelSpacing) || !std::isfinite(spacing)) return eParallelSetRefusal::NarrowSpacing;
    const double h = base.GetHeading();
    const double towards = direction == 0 ? 90.0 : 270.0;  // side of the higher numbers

    // Each line from the base directly: 1000 repeated moves would add up
    // their rounding, and a summed offset can make one line more or less.
    out.reserve(kParallelLineCount);
    for (int k = 1; k <= kParallelLineCount; ++k) {
        const double offset = (k - kParallelBaseNumber) * spacing;
        CPoint s = base.Start;
        CPoint e = base.End;
        s.MoveByHeading(h + towards, offset);
        e.MoveByHeading(h + towards, offset);
        out.emplace_back(s, e);
    }
    return eParallelSetRefusal::None;
}

double ParallelSetSpacing(const CLine& first, const CLine& last, int firstNumber, int lastNumber)
{
    if (lastNumber <= firstNumber) return 0.0;
    const double d = std::fabs(SignedDistanceToLine(last.Start, first.Start, first.End));
    return d / (static_cast<double>(lastNumber) - firstNumber);
}

bool IsSameSpacing(double measured, double spacing)
{
    // Relative: the lines' coordinates carry about 1e-16 of their size.
    return std::fabs(measured - spacing) <= 1e-6 * std::max(1.0, std::fabs(spacing));
}

int ParallelLineNumberAt(const CPoint& p, const CLine& first, const CLine& last, int firstNumber,
                         double spacing, uint8_t direction)
{
    if (!(spacing >= kMinParallelSpacing) || !std::isfinite(spacing)) return -1;
    double d = SignedDistanceToLine(p, first.Start, first.End);
    if (direction == 0) d = -d;
    int steps = 0;
    // Floor, not truncation: half a spacing and more outside the lowest
    // line is no line of the set, as on the other side.
    if (!CheckedTruncate(std::floor(d / spacing + 0.5), steps, "parallel line number")) return -1;
    const double dL = SignedDistanceToLine(p, first.Start, last.Start);
    const double dR = SignedDistanceToLine(p, first.End, last.End);
    if (!(dL * dR < 0.0)) return -1;
    const long long k = static_cast<long long>(firstNumber) + steps;
    if (k < INT_MIN + 1 || k > INT_MAX) return -1;
    return static_cast<int>(k);
}

int FollowWindow(double speedKmh)
{
    double d = speedKmh / 3.6 * 0.2;
    if (!(d >= 1.0)) d = 1.0;  // NaN too
    int metres = 0;
    if (!TryTruncate(d, metres)) return 0;  // beyond any speed: no look ahead
    return 25 / metres;
}

double CloseBand(double speedKmh, double proportion)
{
    return speedKmh > 2.0 ? speedKmh * proportion : 0.25;
}

double GuidanceLookAheadDistance(double speedKmh, double crossTrackError, double headingError,
                                 const SLookAheadSettings& s)
{
    const double b = CloseBand(speedKmh, s.CloseBandProportion);
    const double hb = s.CloseHeadingDegrees;
    double f = 1.0;
    // A band or close heading of 0 (editable on the autosteer pages) would
    // divide by 0: such a setting counts as far from the line.
    if (b > 0.0 && hb > 0.0 && std::isfinite(b) && std::isfinite(hb)) {
        const double x = std::min(std::fabs(crossTrackError), b);
        const double a = std::min(std::fabs(headingError), hb);
        f = x * x / (b * b) + a * a / (hb * hb);
        if (!(f <= 1.0)) f = 1.0;
    }
    const double t = s.MinLookAhead + (s.MaxLookAhead - s.MinLookAhead) * f;
    return speedKmh / 3.6 * t + 2.0;
}

double SteeringLookAheadDistance(double speedKmh, double maxLookAhead)
{
    return speedKmh / 3.6 * maxLookAhead + 2.0;
}

double AlignLineHeading(double ref, double h)
{
    const double s = SignedHeadingDifference(ref, h);
    if (s > -90.0 && s < 90.0) return h;
    return NormalizeHeading(h + 180.0);
}

bool IsAheadOf(const CPoint& from, double heading, const CPoint& p)
{
    const double s = SignedHeadingDifference(heading, from.GetHeadingTo(p));
    return s > -90.0 && s < 90.0;
}
