#include "API/Kernel/MotionReadings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "API/Geometry/Units.h"

namespace motion {

// ---- least squares ----------------------------------------------------------------------

namespace {

// A pivot smaller than this leaves the normal equations singular (places
// too few or too close for the terms).
constexpr double kSingular = 1e-12;

// Gauss-Jordan on the rows of `a`, the normal matrix at their left, from
// column C on; false where a pivot is too small. A column left of the
// pivot's is eliminated and never read again, so only the columns right
// of it are worked; the columns fixed, the loops unroll.
template <int C, int Terms, int Width>
bool Eliminate(double (&a)[Terms][Width]) {
    if constexpr (C == Terms) {
        return true;
    } else {
        int pivot = C;
        for (int r = C + 1; r < Terms; ++r)
            if (std::fabs(a[r][C]) > std::fabs(a[pivot][C])) pivot = r;
        if (!(std::fabs(a[pivot][C]) > kSingular)) return false;
        if (pivot != C)
            for (int j = C; j < Width; ++j) std::swap(a[C][j], a[pivot][j]);
        const double d = a[C][C];
        for (int j = C + 1; j < Width; ++j) a[C][j] /= d;
        for (int r = 0; r < Terms; ++r) {
            if (r == C || a[r][C] == 0.0) continue;
            const double f = a[r][C];
            for (int j = C + 1; j < Width; ++j) a[r][j] -= f * a[C][j];
        }
        return Eliminate<C + 1>(a);
    }
}

// The fit of `Terms` terms: [normal | identity | moments] eliminated;
// `squares` is the sum of the observations' squares.
template <int Terms>
SFit Solve(const double normal[kMaxTerms][kMaxTerms], const double* moment, double squares) {
    SFit fit;
    fit.Terms = Terms;
    double a[Terms][2 * Terms + 1] = {};
    for (int i = 0; i < Terms; ++i) {
        for (int j = 0; j < Terms; ++j) a[i][j] = normal[i][j];
        a[i][Terms + i] = 1.0;
        a[i][2 * Terms] = moment[i];
    }
    if (!Eliminate<0>(a)) return fit;
    double explained = 0.0;
    for (int i = 0; i < Terms; ++i) {
        fit.Coef[static_cast<size_t>(i)] = a[i][2 * Terms];
        explained += a[i][2 * Terms] * moment[i];
        for (int j = 0; j < Terms; ++j) fit.Inverse[static_cast<size_t>(i)][static_cast<size_t>(j)] = a[i][Terms + j];
    }
    fit.Squares = std::max(0.0, squares - explained);
    fit.Ok = true;
    return fit;
}

// What a fit leaves, where only that is wanted (a search among places):
// [normal | moments] eliminated as Solve does, each column on its own, so
// it is the very number Solve gives.
struct SLeft {
    bool Ok = false;
    double Squares = 0.0;
    // As a search compares them: no fit leaves infinitely much.
    double Value() const { return Ok ? Squares : std::numeric_limits<double>::infinity(); }
};
template <int Terms>
SLeft Left(const double normal[kMaxTerms][kMaxTerms], const double* moment, double squares) {
    double a[Terms][Terms + 1];
    for (int i = 0; i < Terms; ++i) {
        for (int j = 0; j < Terms; ++j) a[i][j] = normal[i][j];
        a[i][Terms] = moment[i];
    }
    if (!Eliminate<0>(a)) return SLeft();
    double explained = 0.0;
    for (int i = 0; i < Terms; ++i) explained += a[i][Terms] * moment[i];
    return SLeft{true, std::max(0.0, squares - explained)};
}

}  // namespace

// ---- one steady turn, a turn changing evenly ---------------------------------------------

SFit SteadyTurn(const SPlaces& p) { return Solve<3>(p.Normal, p.Moment, p.Squares); }

SFit EvenChange(const SPlaces& p) { return Solve<4>(p.Normal, p.Moment, p.Squares); }

// ---- a step -----------------------------------------------------------------------------

namespace {

// Golden-section steps that place a step between two places: to a third
// of a millimetre over 7 m (1 Hz at 25 km/h), for little work a fix.
constexpr int kStepSearch = 16;
constexpr double kGolden = 0.6180339887498949;

// The hinge's fits from the sums of the powers of T (and of T Y) over the
// places past it: the best kept.
class CStepSearch {
public:
    explicit CStepSearch(const SPlaces& p) : p_(p) {}

    // The parabola and a hinge at tb, from the sums over the places past
    // tb: its fit, or only what it leaves (the search's measure).
    SFit HingeAt(double tb, const double* tail, const double* tailY) const {
        double hinge[kMaxTerms][kMaxTerms], m[4];
        HingeSums(tb, tail, tailY, hinge, m);
        return Solve<4>(hinge, m, p_.Squares);
    }
    SLeft LeftAt(double tb, const double* tail, const double* tailY) const {
        double hinge[kMaxTerms][kMaxTerms], m[4];
        HingeSums(tb, tail, tailY, hinge, m);
        return Left<4>(hinge, m, p_.Squares);
    }
    // Adds place k to the sums past a hinge.
    void AddPlace(size_t k, double* tail, double* tailY) const {
        double power = 1.0;
        for (int e = 0; e <= 4; ++e) {
            tail[e] += power;
            if (e < 3) tailY[e] += power * p_.Y[k];
            power *= p_.T[k];
        }
    }
    // True where the hinge at tb, leaving `left`, fits better than the best
    // so far (and is kept, with its sums: only the best one's fit is worked
    // out, at the end).
    bool Keep(double tb, const SLeft& left, const double* tail, const double* tailY) {
        if (!(left.Ok && (!least_.Ok || left.Squares < least_.Squares))) return false;
        least_ = left;
        at_ = tb;
        std::copy(tail, tail + 5, tail_);
        std::copy(tailY, tailY + 3, tailY_);
        return true;
    }
    // The turn changes between places, not at one: the best step between
    // places b and b + 1 (golden section), from the sums over the places
    // past b, where two places or more lie past it to show the new turn.
    void Between(size_t b, const double* part, const double* partY) {
        if (b + 2 >= p_.N) return;
        double lo = p_.T[b], hi = p_.T[b + 1];
        double c = hi - kGolden * (hi - lo), d = lo + kGolden * (hi - lo);
        SLeft fc = LeftAt(c, part, partY), fd = LeftAt(d, part, partY);
        for (int i = 0; i < kStepSearch; ++i) {
            if (fc.Value() < fd.Value()) {
                hi = d;
                d = c;
                fd = fc;
                c = hi - kGolden * (hi - lo);
                fc = LeftAt(c, part, partY);
            } else {
                lo = c;
                c = d;
                fc = fd;
                d = lo + kGolden * (hi - lo);
                fd = LeftAt(d, part, partY);
            }
        }
        if (fc.Value() < fd.Value()) Keep(c, fc, part, partY);
        else Keep(d, fd, part, partY);
    }
    bool Found() const { return least_.Ok; }
    SStep Best() const {
        SStep best;
        if (least_.Ok) {
            best.Fit = HingeAt(at_, tail_, tailY_);
            best.At = at_;
        }
        return best;
    }

private:
    void HingeSums(double tb, const double* tail, const double* tailY, double hinge[kMaxTerms][kMaxTerms],
                   double m[4]) const {
        const double tb2 = tb * tb;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) hinge[i][j] = p_.Normal[i][j];
            hinge[i][3] = hinge[3][i] = tail[i + 2] - 2.0 * tb * tail[i + 1] + tb2 * tail[i];
        }
        hinge[3][3] = tail[4] - 4.0 * tb * tail[3] + 6.0 * tb2 * tail[2] - 4.0 * tb2 * tb * tail[1] + tb2 * tb2 * tail[0];
        m[0] = p_.Moment[0];
        m[1] = p_.Moment[1];
        m[2] = p_.Moment[2];
        m[3] = tailY[2] - 2.0 * tb * tailY[1] + tb2 * tailY[0];
    }

    const SPlaces& p_;
    SLeft least_;
    double at_ = 0.0, tail_[5] = {}, tailY_[3] = {};
};

}  // namespace

SStep Step(const SPlaces& p, bool between) {
    CStepSearch search(p);
    // A step at each place from the second to the last but one; places
    // far apart (`between`) leave it anywhere between two of them.
    double tail[5] = {}, tailY[3] = {};
    size_t best = 0;
    for (size_t b = p.N - 1; b-- > 1;) {
        search.AddPlace(b + 1, tail, tailY);
        if (search.Keep(p.T[b], search.LeftAt(p.T[b], tail, tailY), tail, tailY)) best = b;
        if (between) search.Between(b, tail, tailY);
    }
    // Elsewhere it is sought on either side of the best place (at 5 Hz the
    // places lie 1.4 m apart, and a step put up to 0.7 m early reads the
    // new turn a fifth short).
    if (search.Found() && !between) {
        for (size_t b = std::max<size_t>(best, 2) - 1; b <= best; ++b) {
            double part[5] = {}, partY[3] = {};
            for (size_t k = b + 1; k < p.N; ++k) search.AddPlace(k, part, partY);
            search.Between(b, part, partY);
        }
    }
    return search.Best();
}

// ---- a step and an even change past it ---------------------------------------------------

namespace {

// Two sums side by side, each added to as on its own (the same sums, in
// half the instructions).
typedef double V2 __attribute__((vector_size(16)));

// The normal equations of a step at `at` and an even change past it. Its
// first three terms are the parabola's, whose sums the places hold; the
// rest are 0 up to the step, so only the places past it are summed (each
// product as the terms give it, in the places' order: the same sums).
// `from`: the first place that may lie past it.
void StepThenEvenChangeSums(const SPlaces& p, double at, size_t from, double normal[kMaxTerms][kMaxTerms],
                            double moment[kMaxTerms]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) normal[i][j] = p.Normal[i][j];
        moment[i] = p.Moment[i];
    }
    V2 s3 = {0.0, 0.0}, s3Upper = {0.0, 0.0}, s4 = {0.0, 0.0}, s4Upper = {0.0, 0.0}, m = {0.0, 0.0};
    double s44 = 0.0;
    for (size_t k = from; k < p.N; ++k) {
        const double d = std::max(0.0, p.T[k] - at);
        if (d == 0.0) continue;
        const double t = p.T[k], d2 = d * d, d3 = d2 * d;
        const V2 lower = {1.0, t}, upper = {t * t, d2}, byD2 = {d2, d2}, byD3 = {d3, d3}, y = {p.Y[k], p.Y[k]};
        s3 += byD2 * lower;  // 1 d^2, T d^2
        s3Upper += byD2 * upper;  // T^2 d^2, d^2 d^2
        s4 += byD3 * lower;
        s4Upper += byD3 * upper;
        m += V2{d2, d3} * y;
        s44 += d3 * d3;
    }
    normal[0][3] = normal[3][0] = s3[0];
    normal[1][3] = normal[3][1] = s3[1];
    normal[2][3] = normal[3][2] = s3Upper[0];
    normal[3][3] = s3Upper[1];
    normal[0][4] = normal[4][0] = s4[0];
    normal[1][4] = normal[4][1] = s4[1];
    normal[2][4] = normal[4][2] = s4Upper[0];
    normal[3][4] = normal[4][3] = s4Upper[1];
    normal[4][4] = s44;
    moment[3] = m[0];
    moment[4] = m[1];
}

}  // namespace

SFit StepThenEvenChange(const SPlaces& p, double at) {
    double normal[kMaxTerms][kMaxTerms], moment[kMaxTerms];
    StepThenEvenChangeSums(p, at, 0, normal, moment);
    return Solve<kMaxTerms>(normal, moment, p.Squares);
}

SStep BestStepThenEvenChange(const SPlaces& p) {
    // At each place with three or more past it to show the change: by what
    // each leaves, the best one's fit worked out alone.
    // Places in order along the chord (as a path's are) lie past a step
    // at one of them from the next on.
    bool ordered = true;
    for (size_t k = 1; k < p.N && ordered; ++k) ordered = p.T[k - 1] < p.T[k];
    SLeft least;
    size_t best = 0;
    for (size_t b = 1; b + 3 < p.N; ++b) {
        double normal[kMaxTerms][kMaxTerms], moment[kMaxTerms];
        StepThenEvenChangeSums(p, p.T[b], ordered ? b + 1 : 0, normal, moment);
        const SLeft left = Left<kMaxTerms>(normal, moment, p.Squares);
        if (left.Ok && (!least.Ok || left.Squares < least.Squares)) {
            least = left;
            best = b;
        }
    }
    SStep step;
    if (least.Ok) {
        step.Fit = StepThenEvenChange(p, p.T[best]);
        step.At = p.T[best];
    }
    return step;
}

// ---- the turn at a place ----------------------------------------------------------------

namespace {

// Degrees a metre: gentler than this (a radius of about 5,700 m) is
// straight; it bends a 5 m look-ahead by 2 mm.
constexpr double kStraightCurvature = 0.01;
// A turn counts beyond this many times its uncertainty (2 cm of a
// receiver's noise on a straight at 1-20 Hz never reaches it), and more
// where few places leave the uncertainty itself poorly known: by
// (1 + kFewPlacesFactor / the places the fit left free).
constexpr double kTurnSignificance = 4.0;
constexpr double kFewPlacesFactor = 2.0;

}  // namespace

double RiseAt(double slope) { return (1.0 + slope * slope) * std::sqrt(1.0 + slope * slope); }

namespace {

// A circle about the middle of its chord rises as k T^2 / 2 + k^3 T^4 / 8
// (k its turn, radians a metre): the parabola takes the quartic into its
// own terms, by `quartic` (the fit's answer to T^4), and over a chord of a
// quarter of the radius (fixes 7 m apart at 1 Hz on a 50 m curve) its bend
// reads the turn 2.4 % gentle and its slope at the present place a tenth
// of a degree short. The circle's turn from the parabola's bend, by a few
// rounds of k = bend - quartic k^3 / 4.
struct SCircle {
    double Turn = 0.0;
    double Quartic[3] = {};  // [1] and [2]: the linear and square terms' shares
};
SCircle CircleOfSteadyTurn(const SFit& steady, const SPlaces& p) {
    SCircle c;
    for (int i = 1; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c.Quartic[i] += steady.Inverse[static_cast<size_t>(i)][static_cast<size_t>(j)] * p.Power[4 + j];
    const double bend = 2.0 * steady.Coef[2];
    c.Turn = bend;
    for (int round = 0; round < 3; ++round) c.Turn = bend - c.Quartic[2] * c.Turn * c.Turn * c.Turn / 4.0;
    return c;
}

double RiseOfCircle(const SCircle& c, const SFit& steady) {
    const double bend = 2.0 * steady.Coef[2];
    return c.Turn != 0.0 && bend != 0.0 ? bend / c.Turn : 1.0;
}

// The circle's slope at the present place: its tilt against the chord
// (the fit's linear term less the quartic's share) and k T + k^3 T^3 / 2.
double SlopeOfCircle(const SCircle& c, const SFit& steady, const SPlaces& p) {
    const double k = c.Turn, k3 = k * k * k, t = p.Present;
    return steady.Coef[1] - c.Quartic[1] * k3 / 8.0 + k * t + k3 * t * t * t / 2.0;
}

}  // namespace

double RiseOfSteadyTurn(const SFit& steady, const SPlaces& p) {
    return RiseOfCircle(CircleOfSteadyTurn(steady, p), steady);
}

double SlopeOfSteadyTurn(const SFit& steady, const SPlaces& p) {
    return SlopeOfCircle(CircleOfSteadyTurn(steady, p), steady, p);
}

double RiseOfStep(const SFit& step, double at, const SPlaces& p) {
    // The mean rise over the places past the step, where the turn is steady
    // (0 where none lies past it: the rise at the place is taken).
    double sum = 0.0;
    int count = 0;
    for (size_t k = 0; k < p.N; ++k) {
        if (p.T[k] < at) continue;
        double g[kMaxTerms] = {0.0, 1.0, 2.0 * p.T[k], 2.0 * std::max(0.0, p.T[k] - at), 0.0};
        const double sl = step.Value(g);
        sum += (1.0 + sl * sl) * std::sqrt(1.0 + sl * sl);
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

STurn TurnAt(const SFit& f, const double* slopeOf, const double* bendOf, double rise, double scatter, double freedom) {
    STurn a;
    const double slope = f.Value(slopeOf), bend = f.Value(bendOf);
    if (rise == 0.0) rise = RiseAt(slope);
    a.Slope = slope;
    a.Curvature = bend / rise * RadToDeg;
    a.Uncertainty = std::sqrt(f.Variance(bendOf, scatter)) / rise * RadToDeg;
    a.Significance = kTurnSignificance * (1.0 + kFewPlacesFactor / std::max(freedom, 1.0));
    a.Turns = std::fabs(a.Curvature) >= kStraightCurvature && std::fabs(a.Curvature) >= a.Significance * a.Uncertainty;
    return a;
}

// ---- the choice -------------------------------------------------------------------------

namespace {

// A change of the turn along the stretch is told by how much less scatter
// than one steady turn its fit leaves: by this many times the places' own
// scatter. A step (an entry, exit or flip) is told at 4 (its place is a
// free term, and noise alone finds some place to hinge at); a spiral's one
// more term at 3.
constexpr double kChangeSignificance = 4.0;
constexpr double kCubicSignificance = 3.0;
// The places each fit spends on itself (its terms; a fit picked among
// several has spent more): the spiral one more than its terms, the step two
// more (its place), the step and even change past it likewise.
constexpr int kSteadySpent = 3, kSpiralSpent = 5, kStepSpent = 6, kRampSpent = 7;
// Metres: places lying this close to one step and even change past it (a
// spiral out of a straight, a curve's entry) show it without a receiver's
// scatter; its turn is then read with this floor, not kNoiseFloor, which
// would leave the first metres past the step unread.
constexpr double kCleanScatter = 0.001;
// How far the longer window's spiral (or clean step and change) may leave
// the shorter window's places and still agree with them: two of their own
// standard deviations.
constexpr double kAgreement = 2.0;

// The places' scatter about a fit (a variance): the mean square they left,
// shared by the places within kCorrelated metres of travel, never below
// the floor.
struct SScatter {
    double Places = 0.0, Inflation = 1.0, Floor = 0.0;
    double Freedom(int spent) const { return Places - spent; }
    double Of(const SFit& f, double freedom) const {
        return std::max(freedom > 0.0 ? f.Squares / freedom * Inflation : 0.0, Floor);
    }
};

}  // namespace

SReading ReadPlaces(const SPlaces& p, bool changes, bool between, double recent) {
    SReading r;
    const SFit steady = SteadyTurn(p);
    if (!steady.Ok) return r;
    constexpr double kFloor = kNoiseFloor * kNoiseFloor;
    SScatter scatter{static_cast<double>(p.N), p.Inflation, kFloor};
    // Where the parabola leaves no more than the floor's scatter neither
    // change can stand out; a step is sought only where a spiral could be
    // fitted.
    SFit spiral;
    SStep step;
    if (changes && p.N > 4 && steady.Squares > kCubicSignificance * kCubicSignificance * kFloor) spiral = EvenChange(p);
    if (spiral.Ok) step = Step(p, between);

    // The fit taken, by how much less scatter than the steady turn it
    // leaves. A turn that steps within the stretch (an entry's) and is not
    // clear enough to be read as one is no spiral: the cubic bent over the
    // step would read the turn past it too tight.
    const double t0 = p.Present;
    double slopeOf[kMaxTerms] = {0.0, 1.0, 2.0 * t0, 3.0 * t0 * t0};
    double bendOf[kMaxTerms] = {0.0, 0.0, 2.0, 6.0 * t0};
    const SFit* fit = &steady;  // the fits are not copied: the estimate runs once a fix
    SReading::EFit kind = SReading::Steady;
    double freedom = scatter.Freedom(kSteadySpent), rise = 0.0, stepAt = step.At;
    const double stepScatter = step.Fit.Ok ? scatter.Of(step.Fit, scatter.Freedom(kStepSpent)) : 0.0;
    if (step.Fit.Ok && (!spiral.Ok || step.Fit.Squares < spiral.Squares) &&
        steady.Squares - step.Fit.Squares > kChangeSignificance * kChangeSignificance * stepScatter) {
        fit = &step.Fit;
        kind = SReading::Step;
        freedom = scatter.Freedom(kStepSpent);
        slopeOf[3] = 2.0 * (t0 - stepAt);
        bendOf[3] = 2.0;
        rise = RiseOfStep(*fit, stepAt, p);
    } else if (spiral.Ok &&
               steady.Squares - spiral.Squares >
                   kCubicSignificance * kCubicSignificance * scatter.Of(spiral, scatter.Freedom(kSpiralSpent)) &&
               (!step.Fit.Ok || spiral.Squares - step.Fit.Squares <= stepScatter)) {
        fit = &spiral;
        kind = SReading::Spiral;
        freedom = scatter.Freedom(kSpiralSpent);
    }
    // A steady turn is read as the circle its places lie on (one working
    // out for its rise and its slope).
    const SCircle circle = kind == SReading::Steady ? CircleOfSteadyTurn(steady, p) : SCircle();
    if (kind == SReading::Steady) rise = RiseOfCircle(circle, steady);
    STurn at = TurnAt(*fit, slopeOf, bendOf, rise, scatter.Of(*fit, freedom), freedom);
    if (kind == SReading::Steady) at.Slope = SlopeOfCircle(circle, steady, p);

    SFit ramp;
    if (kind == SReading::Step && scatter.Freedom(kRampSpent) > 0.0) {
        // A fixed boom on its tow rope turns over some metres after the
        // antenna's turn changes, so after a step the turn may still be
        // settling: the step and a turn changing evenly past it, read where
        // that turn stands out.
        ramp = StepThenEvenChange(p, stepAt);
        if (ramp.Ok) {
            const STerms present = StepThenEvenChangeTerms(t0, stepAt);
            const double rampFreedom = scatter.Freedom(kRampSpent);
            const STurn rampAt = TurnAt(ramp, present.Slope, present.Bend, 0.0, scatter.Of(ramp, rampFreedom), rampFreedom);
            if (rampAt.Turns) {
                at = rampAt;
                fit = &ramp;
                kind = SReading::StepThenChange;
                freedom = rampFreedom;
            }
        }
    }
    if (recent > 0.0 && kind != SReading::Steady && step.Fit.Ok && scatter.Freedom(kRampSpent) > 0.0) {
        // Where the longer window's places lie within kCleanScatter of one
        // step and even change past it, that is read: the steady turn, step
        // or spiral taken over 24 m would read the turn metres late.
        const SStep best = BestStepThenEvenChange(p);
        constexpr double kClean = kCleanScatter * kCleanScatter;
        if (best.Fit.Ok && best.Fit.Squares < fit->Squares &&
            best.Fit.Squares / scatter.Freedom(kRampSpent) * p.Inflation <= kClean) {
            ramp = best.Fit;
            fit = &ramp;
            stepAt = best.At;
            kind = SReading::StepThenChange;
            freedom = scatter.Freedom(kRampSpent);
            scatter.Floor = kClean;
            const STerms present = StepThenEvenChangeTerms(t0, stepAt);
            at = TurnAt(*fit, present.Slope, present.Bend, 0.0, scatter.Of(*fit, freedom), freedom);
            r.Clean = true;
        }
    }
    r.Fit = kind;
    r.StepBehind = t0 - stepAt;
    r.Slope = at.Slope;
    r.Curvature = at.Curvature;
    r.Uncertainty = at.Uncertainty;
    r.Significance = at.Significance;
    r.Turns = at.Turns;
    r.Scatter = scatter.Of(*fit, freedom);
    r.Freedom = freedom;
    if (kind == SReading::Spiral || (kind == SReading::StepThenChange && t0 > stepAt)) {
        // The turn's growth along the path: the cubic's third derivative,
        // one for the whole stretch. Where the path is steep against the
        // chord the rise changes the turn too, but over the stretch that
        // averages out, as the slope does: its mean against the chord is 0.
        r.CurvatureRate = 6.0 * fit->Coef[kind == SReading::Spiral ? 3 : 4] * RadToDeg;
    }
    if (recent > 0.0 && (kind == SReading::Spiral || r.Clean)) {
        // How the spiral (or the clean step and even change) fits the
        // places of the last `recent` metres, and its turn at their middle.
        auto terms = [&](double t) { return r.Clean ? StepThenEvenChangeTerms(t, stepAt) : SpiralTerms(t); };
        double sum = 0.0;
        int count = 0;
        for (size_t k = 0; k < p.N; ++k) {
            if (p.T[k] < t0 - recent) continue;
            const double off = p.Y[k] - fit->Value(terms(p.T[k]).Value);
            sum += off * off;
            ++count;
        }
        r.RecentSquare = count > 0 ? sum / count : 0.0;
        const STerms middle = terms(t0 - recent / 2.0);
        r.RecentCurvature = TurnAt(*fit, middle.Slope, middle.Bend, 0.0, scatter.Of(*fit, freedom), freedom).Curvature;
    }
    // A fit that bends like a headland turn anywhere along the stretch (the
    // last metres of one, too short for the track's chords to tell) is no
    // field curve: the metres after it are straight.
    const double oldestBendOf[kMaxTerms] = {0.0, 0.0, 2.0, kind == SReading::Spiral ? 6.0 * p.T[0] : 0.0};
    if (std::fabs(fit->Value(oldestBendOf)) > kTightestCurve * kTightSlack * DegToRad) r.Turns = false;
    return r;
}

bool LongerReadingCounts(const SReading& shorter, const SReading& longer, bool few) {
    // Fixes so far apart that the shorter window holds the fewest places
    // (1 Hz above some 15 km/h) leave it no change fit: a step the longer
    // one shows is taken, placed between its places (at 1 Hz and 25 km/h
    // an entry reads from the third fix in the curve, a flip from the
    // second past it).
    if (few && longer.Steps()) return true;
    if (!longer.Turns) return false;
    // A spiral's turn (or a clean step and even change past it) changes
    // along the shorter window too, whose steady fit reads it at its
    // middle: the longer reading agrees where it leaves the places of the
    // shorter one no further off than their own scatter, and turns as they
    // do at their middle.
    const double room = shorter.Significance * shorter.Uncertainty;
    const bool changeAgrees =
        (longer.Fit == SReading::Spiral || longer.Clean) &&
        longer.RecentSquare <= kAgreement * kAgreement * std::max(shorter.Scatter, kNoiseFloor * kNoiseFloor) &&
        std::fabs(longer.RecentCurvature - shorter.Curvature) <= room;
    // A spiral, or a gentle steady turn the shorter window does not show,
    // counts where it turns as the shorter window's steady fit does.
    return changeAgrees || ((longer.Fit == SReading::Spiral || (longer.Fit == SReading::Steady && !shorter.Turns)) &&
                            std::fabs(longer.Curvature - shorter.Curvature) <= room);
}

double ArcChord(double turn, double length) {
    const double half = turn / 2.0 * DegToRad;
    return half == 0.0 ? length : length * std::sin(half) / half;
}

CPoint AlongArc(const CPoint& from, double tangent, double curvature, double distance) {
    const double turn = curvature * distance;
    return Moved(from, tangent + turn / 2.0, ArcChord(turn, distance));
}

}  // namespace motion
