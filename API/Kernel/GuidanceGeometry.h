#pragma once
// Plain geometry and formulas of guidance and of the parallel-line sets,
// free of any kernel state so that both managers and the tests share them.
// Headings are compass degrees (0 north, clockwise), distances metres,
// speeds km/h.
#include <cstdint>
#include <vector>

#include "API/Geometry/Line.h"
#include "API/Geometry/Point.h"

// Signed perpendicular distance from p to the straight line through start
// and end, positive on the left of start->end. 0 for a line of no length.
double SignedDistanceToLine(const CPoint& p, const CPoint& start, const CPoint& end);

// The foot of the perpendicular from p on the straight line through start
// and end (start for a line of no length).
CPoint FootOnLine(const CPoint& p, const CPoint& start, const CPoint& end);

// ---- Parallel-line sets ---------------------------------------------------

inline constexpr int kParallelLineCount = 1000;
// Line kParallelBaseNumber runs through A and B.
inline constexpr int kParallelBaseNumber = 500;
// An A-B shorter than this points almost anywhere: no set is made from it.
inline constexpr double kMinABLength = 5.0;
// Below this spacing (implement width - overlap) no set is made and no line
// is searched: the number of a line is a distance divided by it.
inline constexpr double kMinParallelSpacing = 0.1;

// Why a set could not be made.
enum class eParallelSetRefusal { None, ShortAB, NarrowSpacing };

// The 1000 lines of a set: the A-B line lengthened by addOn at both ends;
// line k (1-based, out[k - 1]) lies (k - 500) spacings from it, towards the
// right of A->B for direction 0 and towards the left for direction 1. Each
// line runs in the A->B direction. Nothing is made (out empty) and the
// reason returned for an A-B shorter than kMinABLength or a spacing below
// kMinParallelSpacing (non-finite values count as both).
eParallelSetRefusal MakeParallelLineSet(const CPoint& a, const CPoint& b, double addOn, double spacing,
                                        uint8_t direction, std::vector<CLine>& out);

// The same set from its line 500 as it lies (the A-B line already
// lengthened): what MakeParallelLineSet gives for that A-B, line for line.
// Refused, with out empty, for a spacing below kMinParallelSpacing.
eParallelSetRefusal MakeParallelLinesAround(const CLine& base, double spacing, uint8_t direction,
                                            std::vector<CLine>& out);

// The spacing a set was made with, as its lines show it: the distance from
// its lowest line `first` to its highest `last` over the numbers between
// them. 0 for fewer than two numbers or a line of no length.
double ParallelSetSpacing(const CLine& first, const CLine& last, int firstNumber, int lastNumber);

// A set measured at `measured` was made at `spacing`: they differ by no
// more than the rounding of the lines' coordinates.
bool IsSameSpacing(double measured, double spacing);

// Number of the line of a set nearest to p, counted from the set's lowest
// line `first` (numbered firstNumber) with `last` its highest line:
// firstNumber + floor(d / spacing + 0.5), d the distance of p from `first`
// towards the set's numbering side. -1 when the spacing is below
// kMinParallelSpacing, or p does not lie between the line through the
// start points of first and last and the line through their end points
// (beyond either end of the set). Whether that line exists is the
// caller's question.
int ParallelLineNumberAt(const CPoint& p, const CLine& first, const CLine& last, int firstNumber,
                         double spacing, uint8_t direction);

// ---- Guidance formulas ----------------------------------------------------

// Settings of the autosteer record that shape the look-ahead.
struct SLookAheadSettings {
    double MinLookAhead = 2.0;          // seconds
    double MaxLookAhead = 4.0;          // seconds
    double CloseBandProportion = 0.125; // band = speed x this, metres
    double CloseHeadingDegrees = 3.0;
};

// Number of run-line Ids the follow scan may look ahead: 25 / trunc(d),
// d = metres driven in 0.2 s, at least 1. 25 below 36 km/h, 12 below 54,
// 8 below 72.
int FollowWindow(double speedKmh);

// Cross-track band within which the machine counts as close to its line:
// 0.25 m, above 2 km/h speed x proportion.
double CloseBand(double speedKmh, double proportion);

// Look-ahead distance of the guidance point: shorter close to the line
// (error and heading error small against the band and the close heading),
// longer away from it. A band or close heading of 0 or less counts as far
// from the line.
double GuidanceLookAheadDistance(double speedKmh, double crossTrackError, double headingError,
                                 const SLookAheadSettings& s);

// Look-ahead distance of the steering point: the longest look-ahead time.
double SteeringLookAheadDistance(double speedKmh, double maxLookAhead);

// h when it lies strictly within 90 degrees of ref, else h turned by 180
// and brought into 0..360.
double AlignLineHeading(double ref, double h);

// p lies ahead of `from` looking along heading: the heading from -> p is
// strictly within 90 degrees of it.
bool IsAheadOf(const CPoint& from, double heading, const CPoint& p);
