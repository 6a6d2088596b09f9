#pragma once
// What the places of one stretch of a CMotionTrack tell of the turn at the
// present place (the newest). The places are read in the frame of their
// chord (oldest to present) and fitted by least squares four ways, each a
// function below with its constants beside it in MotionReadings.cpp:
//
//   SteadyTurn            one steady turn (a parabola)
//   EvenChange            a turn changing evenly (a cubic: a spiral)
//   Step                  a steady turn that steps at one place or between
//                         two (an entry, exit or S-curve's flip: a hinge)
//   StepThenEvenChange    a step and a turn changing evenly past it (a
//                         boom settling on its tow rope, a spiral out of a
//                         straight)
//
// TurnAt reads a fit's slope and turn at a place, with the turn's
// uncertainty. Which fit counts is chosen in one place: ReadPlaces within
// one stretch, LongerReadingCounts between the track's two windows (the
// track itself only picks which places are read). Kernel thread only.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "API/Geometry/Point.h"

namespace motion {

// Metres: the least scatter of a receiver's places about the path that a
// fit's uncertainty assumes, so a noise-free run of few fixes does not
// count as certain.
inline constexpr double kNoiseFloor = 0.005;
// Degrees a metre of the tightest curve followed (a radius of 22 m: a
// field's curves are gentler; a headland turn ends within the look-ahead,
// and following it into the next pass would lay the line over the pass
// beside). A stretch turning a fifth more is a headland turn: the fifth
// keeps the tightest curve followed from being taken for one by its
// places' scatter.
inline constexpr double kTightestCurve = 2.6;
inline constexpr double kTightSlack = 1.2;

// ---- least squares ----------------------------------------------------------------------

// A fit of up to five terms, from its normal equations, and what is
// needed to judge it at a place.
inline constexpr int kMaxTerms = 5;
struct SFit {
    bool Ok = false;
    int Terms = 0;
    std::array<double, kMaxTerms> Coef{};
    std::array<std::array<double, kMaxTerms>, kMaxTerms> Inverse{};  // of the normal matrix
    double Squares = 0.0;                                            // residual sum of squares

    // The value of gradient `g` (the terms' derivatives at a place) and its
    // variance for places scattered by `variance`.
    double Value(const double* g) const {
        double v = 0.0;
        for (int i = 0; i < Terms; ++i) v += g[i] * Coef[static_cast<size_t>(i)];
        return v;
    }
    double Variance(const double* g, double variance) const {
        double v = 0.0;
        for (int i = 0; i < Terms; ++i)
            for (int j = 0; j < Terms; ++j)
                v += g[i] * Inverse[static_cast<size_t>(i)][static_cast<size_t>(j)] * g[j];
        return v * variance;
    }
};

// ---- the places of one stretch ----------------------------------------------------------

// Metres of travel over which the places' errors are alike: a receiver's
// drift, and the tow rope that places a fixed boom. Places closer than
// this count as one in a fit's uncertainty.
inline constexpr double kCorrelated = 2.0;

// The places in the frame of their chord: along it (T, from the chord's
// middle, which keeps the powers of T small) and to its right (Y); headings
// grow clockwise, so a path bending right has Y'' > 0. The sums of the
// powers of T (and of T Y) are all the steady, spiral and step fits need.
struct SPlaces {
    size_t N = 0;
    const double* T = nullptr;
    const double* Y = nullptr;
    double Power[7] = {};  // sums of T^0..T^6
    // The powers' normal matrix up to T^3 (the spiral's terms, the steady
    // turn's at its top left).
    double Normal[kMaxTerms][kMaxTerms] = {};
    double Moment[4] = {};  // sums of T^0..T^3 times Y
    double Squares = 0.0;   // sum of Y^2
    double Present = 0.0;   // T of the present place (half the chord)
    // How many places share one error: those within kCorrelated metres of
    // travel (at least 1).
    double Inflation = 1.0;

    // The n places `at(0)` (the oldest) .. `at(n - 1)` (the present one),
    // `span` metres of travel apart end to end, into `t` and `y` (the sums
    // only from three places on: fewer fit nothing). False where oldest and
    // present coincide.
    template <class At>
    bool Frame(size_t n, const At& at, double span, std::vector<double>& t, std::vector<double>& y);
};

// ---- the readings -----------------------------------------------------------------------

// One steady turn: Y = c0 + c1 T + c2 T^2.
SFit SteadyTurn(const SPlaces& p);
// A turn changing evenly (a spiral): Y = c0 + c1 T + c2 T^2 + c3 T^3.
SFit EvenChange(const SPlaces& p);
// A steady turn that steps at At: the parabola and a hinge c3 (T - At)^2
// past At. `between`: At anywhere between two places (where they lie far
// apart), not only at one and either side of the best one.
struct SStep {
    SFit Fit;
    double At = 0.0;
};
SStep Step(const SPlaces& p, bool between);
// A steady turn stepping at `at` and changing evenly past it: the parabola
// and c3 D^2 + c4 D^3, D the metres past `at`.
SFit StepThenEvenChange(const SPlaces& p, double at);
// The StepThenEvenChange stepping at the place that fits best.
SStep BestStepThenEvenChange(const SPlaces& p);

// The terms' values, slopes and bends at T of a spiral (which holds the
// steady turn's three), and of a steady turn that steps at `at` and
// changes evenly past it.
struct STerms {
    double Value[kMaxTerms], Slope[kMaxTerms], Bend[kMaxTerms];
};
// (Inline: the fits take them at every place.)
inline STerms SpiralTerms(double at) {
    return STerms{{1.0, at, at * at, at * at * at, 0.0}, {0.0, 1.0, 2.0 * at, 3.0 * at * at, 0.0}, {0.0, 0.0, 2.0, 6.0 * at, 0.0}};
}
inline STerms StepThenEvenChangeTerms(double at, double step) {
    const double d = std::max(0.0, at - step);
    return STerms{{1.0, at, at * at, d * d, d * d * d}, {0.0, 1.0, 2.0 * at, 2.0 * d, 3.0 * d * d},
                  {0.0, 0.0, 2.0, d > 0.0 ? 2.0 : 0.0, 6.0 * d}};
}

// What a fit tells at a place: its slope against the chord, its turn
// (degrees a metre, positive right) with the turn's uncertainty, and
// whether the turn stands out from that.
struct STurn {
    double Slope = 0.0, Curvature = 0.0, Uncertainty = 0.0, Significance = 0.0;
    bool Turns = false;
};
// `rise` turns the fit's bend into the path's: (1 + slope^2)^1.5 at the
// place, that of the circle a steady turn's places lie on
// (RiseOfSteadyTurn), or the mean over the places past a step (RiseOfStep). `scatter`: of the places about the fit (a variance, m^2);
// `freedom`: the places the fit left free.
STurn TurnAt(const SFit& f, const double* slopeOf, const double* bendOf, double rise, double scatter, double freedom);
double RiseAt(double slope);
double RiseOfSteadyTurn(const SFit& steady, const SPlaces& p);
// The slope at `t` of the circle the steady turn's places lie on.
double SlopeOfSteadyTurn(const SFit& steady, const SPlaces& p, double t);
double RiseOfStep(const SFit& step, double at, const SPlaces& p);

// ---- the choice -------------------------------------------------------------------------

// What the places of one stretch tell, from the fit chosen.
struct SReading {
    enum EFit { None, Steady, Spiral, Step, StepThenChange };
    bool Known = false;  // the stretch has a chord
    EFit Fit = None;     // None: too few places, or no fit
    bool Clean = false;  // a step and an even change past it, the places within kCleanScatter of it
    bool Turns = false;  // the turn stands out from its uncertainty and is no headland turn
    size_t From = 0;     // the oldest place read (the track's index), the chord's start
    double Slope = 0.0;  // of the fit against the chord at the present place
    double Curvature = 0.0, Uncertainty = 0.0, Significance = 0.0;
    // Of a spiral, or a step and an even change past it: how fast the turn
    // grows along the stretch (past the step), degrees a metre a metre (0
    // otherwise).
    double CurvatureRate = 0.0;
    double StepBehind = 0.0;  // metres along the chord from a step read to the present place
    double Scatter = 0.0;     // of the places about the fit taken (a variance, m^2)
    // Where asked (`recent`) and the fit is a spiral or clean: the places
    // of the last `recent` metres, their mean square off it, and its turn at
    // their middle.
    double RecentSquare = 0.0, RecentCurvature = 0.0;

    bool Steps() const { return Fit == Step || Fit == StepThenChange; }
};
// `changes`: also try the turn changing evenly or stepping (not worth
// their cost where only the tangent is wanted); `between`: see Step.
SReading ReadPlaces(const SPlaces& p, bool changes, bool between, double recent);
// Whether the reading of the longer window counts over the shorter one's
// (which read one steady turn or none); `few`: the shorter window holds
// the fewest places, too few to show a change.
bool LongerReadingCounts(const SReading& shorter, const SReading& longer, bool few);

template <class At>
bool SPlaces::Frame(size_t n, const At& at, double span, std::vector<double>& t, std::vector<double>& y) {
    const CPoint& present = at(n - 1);
    const CPoint chord = present - at(0);
    const double length = std::hypot(chord.x, chord.y);
    if (!(length > 0.0)) return false;
    N = n;
    if (n < 3) return true;
    const double ux = chord.x / length, uy = chord.y / length;
    t.resize(n);
    y.resize(n);
    const double middle = length / 2.0;
    // The sums in locals: this loop is most of the estimate's cost.
    double p1 = 0.0, p2 = 0.0, p3 = 0.0, p4 = 0.0, p5 = 0.0, p6 = 0.0;
    double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0, squares = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const CPoint& place = at(k);
        const double dx = place.x - present.x, dy = place.y - present.y;
        const double tk = dx * ux + dy * uy + middle, yk = dx * uy - dy * ux;
        t[k] = tk;
        y[k] = yk;
        const double t2 = tk * tk, t3 = t2 * tk;
        p1 += tk;
        p2 += t2;
        p3 += t3;
        p4 += t2 * t2;
        p5 += t2 * t3;
        p6 += t3 * t3;
        m0 += yk;
        m1 += tk * yk;
        m2 += t2 * yk;
        m3 += t3 * yk;
        squares += yk * yk;
    }
    T = t.data();
    Y = y.data();
    const double power[7] = {static_cast<double>(n), p1, p2, p3, p4, p5, p6};
    for (int i = 0; i < 7; ++i) Power[i] = power[i];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) Normal[i][j] = power[i + j];
    Moment[0] = m0;
    Moment[1] = m1;
    Moment[2] = m2;
    Moment[3] = m3;
    Squares = squares;
    Present = middle;
    Inflation = span > 0.0 ? std::max(1.0, static_cast<double>(n) * kCorrelated / span) : 1.0;
    return true;
}

// The chord of an arc `length` metres long turning `turn` degrees.
double ArcChord(double turn, double length);
// The place `distance` metres along the arc that leaves `from` on
// `tangent` turning `curvature` degrees a metre.
CPoint AlongArc(const CPoint& from, double tangent, double curvature, double distance);

}  // namespace motion
