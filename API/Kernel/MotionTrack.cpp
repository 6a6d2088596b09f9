#include "API/Kernel/MotionTrack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "API/Geometry/Units.h"

namespace {

// Metres of travel whose places tell the present turn, and the fewest
// places read however far apart the fixes are (a fix every 7 m at 1 Hz and
// 25 km/h). Where they show one steady turn or none, the places of
// kLongWindow are read too: a gentle curve or a long spiral stands out of
// the scatter over twice the length where it does not over kWindow.
constexpr double kWindow = 12.0;
constexpr double kLongWindow = 24.0;
// Metres between the places read over kLongWindow at least: places closer
// share their errors (see kCorrelated) and would add more work than
// knowledge.
constexpr double kWideSpacing = 1.0;
constexpr size_t kMinSamples = 4;
// The share of kWindow a track must span before its turn is read.
constexpr double kMinSpan = 1.0;
// Travel (metres) that adds a place; a longer step than kJumpMetres is a
// jump of the receiver or a new run, and starts the track again.
constexpr double kSampleStep = 0.25;
// Places kept at most (0.25 m apart over the window, with room to spare).
constexpr size_t kMaxSamples = 200;
// A change of the turn along the window is told by how much better than
// one steady turn (a parabola) the places fit a turn that steps at one of
// them (an entry, exit or S-curve's flip), or one that changes evenly (a
// spiral: a cubic): by this many times the places' own uncertainty.
constexpr double kChangeSignificance = 4.0;
constexpr double kCubicSignificance = 3.0;
// Metres of travel over which the places' errors are alike: a receiver's
// drift, and the tow rope that places a fixed boom.
constexpr double kCorrelated = 2.0;
// Metres: the least scatter of a receiver's places about the path that the
// fit's uncertainty assumes, so a noise-free run of few fixes does not
// count as certain.
constexpr double kNoiseFloor = 0.005;
// Degrees a metre: gentler than this (a radius of about 5,700 m) is
// straight; a turn counts only beyond this many times its uncertainty,
// and more where few places leave the uncertainty itself poorly known.
constexpr double kStraightCurvature = 0.01;
constexpr double kTurnSignificance = 4.0;
constexpr double kFewPlacesFactor = 2.0;
// Degrees a metre of the tightest curve followed (a radius of 22 m); a
// stretch of the window turning a fifth more is a headland turn.
constexpr double kTightestCurve = 2.6;
constexpr double kTightSlack = 1.2;
// Metres between the places whose chords the headland-turn test compares.
constexpr double kTightChord = 2.0;
// Golden-section steps that place a step between two places (to a third
// of a millimetre over 7 m).
constexpr int kStepSearch = 16;
// Metres past the window's start over which a step is still read from
// the window reaching back over it (a boom on its tow rope settles on a
// new turn over some 3 m), and the metres before the step it then keeps.
constexpr double kSettling = 3.0;
constexpr double kBeforeChange = 2.0;
// How far (in the shorter reading's scatter) the longer window's spiral may
// leave the places of the shorter one and still agree with them.
constexpr double kAgreement = 2.0;
// Metres: places lying this close to one fit of a turn that steps and then
// changes evenly (a spiral out of a straight, a curve's entry) show it
// without the receiver's scatter, and its turn is read with this floor.
constexpr double kCleanScatter = 0.001;

// A least-squares fit of up to five terms, from its normal equations, and
// what is needed to judge it at a place.
constexpr int kMaxTerms = 5;
struct SFit {
    bool Ok = false;
    int Terms = 0;
    std::array<double, kMaxTerms> Coef{};
    std::array<std::array<double, kMaxTerms>, kMaxTerms> Inverse{};  // of the normal matrix
    double Squares = 0.0;                            // residual sum of squares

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

// Gauss-Jordan on [normal | identity | moments]; `squares` is the sum of
// the observations' squares.
SFit Solve(const double normal[kMaxTerms][kMaxTerms], const double* moment, int terms, double squares) {
    SFit fit;
    fit.Terms = terms;
    double a[kMaxTerms][2 * kMaxTerms + 1] = {};
    for (int i = 0; i < terms; ++i) {
        for (int j = 0; j < terms; ++j) a[i][j] = normal[i][j];
        a[i][terms + i] = 1.0;
        a[i][2 * terms] = moment[i];
    }
    const int width = 2 * terms + 1;
    for (int c = 0; c < terms; ++c) {
        int pivot = c;
        for (int r = c + 1; r < terms; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        if (!(std::fabs(a[pivot][c]) > 1e-12)) return fit;
        if (pivot != c)
            for (int j = 0; j < width; ++j) std::swap(a[c][j], a[pivot][j]);
        const double d = a[c][c];
        for (int j = 0; j < width; ++j) a[c][j] /= d;
        for (int r = 0; r < terms; ++r) {
            if (r == c || a[r][c] == 0.0) continue;
            const double f = a[r][c];
            for (int j = 0; j < width; ++j) a[r][j] -= f * a[c][j];
        }
    }
    double explained = 0.0;
    for (int i = 0; i < terms; ++i) {
        fit.Coef[static_cast<size_t>(i)] = a[i][2 * terms];
        explained += a[i][2 * terms] * moment[i];
        for (int j = 0; j < terms; ++j) fit.Inverse[static_cast<size_t>(i)][static_cast<size_t>(j)] = a[i][terms + j];
    }
    fit.Squares = std::max(0.0, squares - explained);
    fit.Ok = true;
    return fit;
}

}  // namespace

void CMotionTrack::Reset() {
    samples_.clear();
    changeKnown_ = false;
    motion_ = SPathMotion();
}

void CMotionTrack::Feed(const CPoint& place) {
    if (place.IsUnset() || !std::isfinite(place.x) || !std::isfinite(place.y)) return;
    if (!samples_.empty()) {
        const double step = place.DistanceTo(samples_.back().Place);
        if (step < kSampleStep) return;
        if (step > kJumpMetres) {
            Reset();
        } else {
            // A step back against the last one (by more than a right angle)
            // is a reversal: the path now runs from the last place, since
            // the places before it lie ahead and would give the old
            // direction and turn.
            const auto last = samples_.rbegin();
            if (std::next(last) != samples_.rend() &&
                (last->Place - std::next(last)->Place).Dot(place - last->Place) < 0.0)
                samples_.erase_before(std::prev(samples_.end()));
            samples_.push_back({place, samples_.back().Distance + step});
        }
    }
    if (samples_.empty()) samples_.push_back({place, 0.0});
    const double newest = samples_.back().Distance;
    while (samples_.size() > kMaxSamples ||
           (samples_.size() > kMinSamples && samples_[1].Distance <= newest - kLongWindow))
        samples_.pop_front();
    if (fits_) {
        Estimate();
    } else {
        motion_.Travelled = newest;
    }
}

bool CMotionTrack::HeadingOver(const CPoint& present, double metres, double& heading) const {
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
        if (it->Place.DistanceTo(present) > metres) {
            heading = it->Place.GetHeadingTo(present);
            return true;
        }
    }
    return false;
}

bool CMotionTrack::NewestPlace(CPoint& place) const {
    if (samples_.empty()) return false;
    place = samples_.back().Place;
    return true;
}

void CMotionTrack::Fit() {
    if (!samples_.empty()) Estimate();
}

bool CMotionTrack::HoldsTightTurn(size_t from) const {
    // Places about kTightChord apart, newest first; each pair of chords
    // between them turns no more than the tightest field curve would. The
    // angle between two chords from their cross and dot products: one arc
    // tangent a pair, not a heading for each chord.
    CPoint last = samples_.back().Place;
    double lastDistance = samples_.back().Distance;
    CPoint previous;
    double previousLength = 0.0;
    bool havePrevious = false;
    const auto oldest = samples_.rend() - static_cast<std::ptrdiff_t>(from);
    for (auto it = samples_.rbegin() + 1; it != oldest; ++it) {
        if (lastDistance - it->Distance < kTightChord) continue;
        const CPoint chord = last - it->Place;
        const double length = chord.Length();
        if (length <= 0.0) continue;
        if (havePrevious) {
            const double cross = std::fabs(chord.x * previous.y - chord.y * previous.x);
            const double dot = chord.Dot(previous);
            const double limit = kTightestCurve * kTightSlack * (length + previousLength) / 2.0;
            // The angle is at most cross / dot (its tangent): most pairs
            // are told without the arc tangent.
            if (!(dot > 0.0 && cross <= dot * limit * DegToRad) && std::atan2(cross, dot) * RadToDeg > limit)
                return true;
        }
        previous = chord;
        previousLength = length;
        havePrevious = true;
        last = it->Place;
        lastDistance = it->Distance;
    }
    return false;
}

size_t CMotionTrack::WindowStart(double metres) const {
    // The newest place at least `metres` back (the distances grow along
    // the track).
    const double start = samples_.back().Distance - metres;
    const auto first = std::upper_bound(samples_.begin(), samples_.end(), start,
                                        [](double d, const SSample& s) { return d < s.Distance; });
    const size_t from = first == samples_.begin() ? 0 : static_cast<size_t>(first - samples_.begin()) - 1;
    return std::min(from, samples_.size() > kMinSamples ? samples_.size() - kMinSamples : 0);
}

CMotionTrack::SReading CMotionTrack::Read(size_t from, double spacing, bool changes, bool between, double recent) {
    SReading r;
    // Every `stride`th place back from the present one.
    const size_t last = samples_.size() - 1;
    const double travelled = samples_.back().Distance - samples_[from].Distance;
    const double each = travelled / static_cast<double>(std::max<size_t>(1, last - from));
    const size_t stride = each > 0.0 ? std::max<size_t>(1, static_cast<size_t>(spacing / each)) : 1;
    const size_t n = (last - from) / stride + 1;
    from = last - (n - 1) * stride;
    const CPoint& present = samples_.back().Place;
    const CPoint& oldest = samples_[from].Place;
    const CPoint chord = present - oldest;
    const double length = std::hypot(chord.x, chord.y);
    if (!(length > 0.0)) return r;
    r.Known = true;
    r.From = from;
    if (n < 3) return r;

    // The chord's frame: along it (t, centred on the window) and to its
    // right (y); headings grow clockwise, so a path bending right has y'' > 0.
    const double ux = chord.x / length, uy = chord.y / length;
    std::vector<double>& t = along_;
    std::vector<double>& y = across_;
    t.resize(n);
    y.resize(n);
    // t is taken from the chord's middle, which keeps the powers of t small.
    const double middle = length / 2.0;
    // The sums in locals: this loop is most of the estimate's cost.
    double p1 = 0.0, p2 = 0.0, p3 = 0.0, p4 = 0.0, p5 = 0.0, p6 = 0.0;
    double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0, squares = 0.0;
    const SSample* place = &samples_[from];
    for (size_t k = 0; k < n; ++k, place += stride) {
        const double dx = place->Place.x - present.x, dy = place->Place.y - present.y;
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
    const double power[7] = {static_cast<double>(n), p1, p2, p3, p4, p5, p6};
    const double moment[4] = {m0, m1, m2, m3};
    const double t0 = middle;  // the present place

    // One steady turn (a parabola); where it leaves more scatter than the
    // floor could explain, a turn changing evenly (a cubic) and a steady
    // turn that steps at one of the places (the parabola and a hinge,
    // (t - tb)^2 past tb).
    double normal[kMaxTerms][kMaxTerms] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) normal[i][j] = power[i + j];
    const SFit steady = Solve(normal, moment, 3, squares);
    if (!steady.Ok) return r;
    constexpr double kFloor = kNoiseFloor * kNoiseFloor;
    SFit spiral, step;
    double stepAt = 0.0;
    // Neither can stand out where the parabola leaves no more than the
    // floor's scatter.
    if (changes && n > 4 && steady.Squares > kCubicSignificance * kCubicSignificance * kFloor)
        spiral = Solve(normal, moment, 4, squares);
    if (spiral.Ok) {
        // The parabola and a hinge at tb, from the sums of the powers of t
        // (and of t y) over the places past tb.
        auto hingeAt = [&](double tb, const double* tail, const double* tailY) {
            const double tb2 = tb * tb;
            double hinge[kMaxTerms][kMaxTerms];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) hinge[i][j] = power[i + j];
                hinge[i][3] = hinge[3][i] = tail[i + 2] - 2.0 * tb * tail[i + 1] + tb2 * tail[i];
            }
            hinge[3][3] = tail[4] - 4.0 * tb * tail[3] + 6.0 * tb2 * tail[2] - 4.0 * tb2 * tb * tail[1] + tb2 * tb2 * tail[0];
            const double m[4] = {moment[0], moment[1], moment[2], tailY[2] - 2.0 * tb * tailY[1] + tb2 * tailY[0]};
            return Solve(hinge, m, 4, squares);
        };
        auto addPlace = [&](size_t k, double* tail, double* tailY) {
            double p = 1.0;
            for (int e = 0; e <= 4; ++e) {
                tail[e] += p;
                if (e < 3) tailY[e] += p * y[k];
                p *= t[k];
            }
        };
        // The turn changes between places, not at one: the best step
        // between places b and b + 1 (golden section), from the sums over
        // the places past b, where two places or more lie past it to show
        // the new turn.
        auto stepBetween = [&](size_t b, const double* part, const double* partY) {
            if (b + 2 >= n) return;
            auto squaresAt = [&](double tb) {
                const SFit h = hingeAt(tb, part, partY);
                return h.Ok ? h.Squares : std::numeric_limits<double>::infinity();
            };
            constexpr double kGolden = 0.6180339887498949;
            double lo = t[b], hi = t[b + 1];
            double c = hi - kGolden * (hi - lo), d = lo + kGolden * (hi - lo);
            double fc = squaresAt(c), fd = squaresAt(d);
            for (int i = 0; i < kStepSearch; ++i) {
                if (fc < fd) {
                    hi = d;
                    d = c;
                    fd = fc;
                    c = hi - kGolden * (hi - lo);
                    fc = squaresAt(c);
                } else {
                    lo = c;
                    c = d;
                    fc = fd;
                    d = lo + kGolden * (hi - lo);
                    fd = squaresAt(d);
                }
            }
            const double tb = fc < fd ? c : d;
            const SFit h = hingeAt(tb, part, partY);
            if (h.Ok && (!step.Ok || h.Squares < step.Squares)) {
                step = h;
                stepAt = tb;
            }
        };
        // A step at each place from the second to the last but one; places
        // far apart (`between`) leave it anywhere between two of them.
        double tail[5] = {}, tailY[3] = {};
        size_t best = 0;
        for (size_t b = n - 1; b-- > 1;) {
            addPlace(b + 1, tail, tailY);
            const SFit f = hingeAt(t[b], tail, tailY);
            if (f.Ok && (!step.Ok || f.Squares < step.Squares)) {
                step = f;
                stepAt = t[b];
                best = b;
            }
            if (between) stepBetween(b, tail, tailY);
        }
        // Elsewhere it is sought on either side of the best place (at 5 Hz
        // the places lie 1.4 m apart, and a step put up to 0.7 m early
        // reads the new turn a fifth short).
        if (step.Ok && !between) {
            for (size_t b = std::max<size_t>(best, 2) - 1; b <= best; ++b) {
                double part[5] = {}, partY[3] = {};
                for (size_t k = b + 1; k < n; ++k) addPlace(k, part, partY);
                stepBetween(b, part, partY);
            }
        }
    }
    // The places' scatter about a fit, shared by the places within
    // kCorrelated metres of travel, and never below the floor. A fit that
    // was picked among several has spent more of the places on itself:
    // the cubic one more, the step two more (its place).
    const double span = samples_.back().Distance - samples_[from].Distance;
    const double inflation = span > 0.0 ? std::max(1.0, static_cast<double>(n) * kCorrelated / span) : 1.0;
    auto freedomOf = [n](int spent) { return static_cast<double>(n) - spent; };
    double floor = kFloor;
    auto scatter = [&](const SFit& f, double freedom) {
        return std::max(freedom > 0.0 ? f.Squares / freedom * inflation : 0.0, floor);
    };
    constexpr int kSteadySpent = 3, kSpiralSpent = 5, kStepSpent = 6, kRampSpent = 7;

    // What a fit tells at the present place: its slope and its turn there,
    // with the turn's uncertainty. `meanFrom`: where the fit is a steady
    // turn from there on (a circle), whose bend grows away from the
    // chord's direction: the fit's bend is the mean of it over those
    // places, so the turn is that over their mean rise.
    struct SAt {
        double Slope = 0.0, Curvature = 0.0, Uncertainty = 0.0, Significance = 0.0;
        bool Turns = false;
    };
    auto readAt = [&](const SFit& f, const double* slopeOf, const double* bendOf, double freedom, bool circle,
                      double meanFrom) {
        SAt a;
        const double slope = f.Value(slopeOf), bend = f.Value(bendOf);
        double rise = (1.0 + slope * slope) * std::sqrt(1.0 + slope * slope);
        if (circle && &f == &steady) {
            // From the powers of t: (1 + s^2)^1.5 to its s^4 term, s = b + 2 c t
            // (a slope of 0.25 leaves it 1e-5 short).
            const double b = f.Coef[1], c2 = 2.0 * f.Coef[2];
            const double s2 = (b * b * power[0] + 2.0 * b * c2 * power[1] + c2 * c2 * power[2]) / power[0];
            const double s4 = (b * b * b * b * power[0] + 4.0 * b * b * b * c2 * power[1] +
                               6.0 * b * b * c2 * c2 * power[2] + 4.0 * b * c2 * c2 * c2 * power[3] +
                               c2 * c2 * c2 * c2 * power[4]) /
                              power[0];
            rise = 1.0 + 1.5 * s2 + 0.375 * s4;
        } else if (circle) {
            double sum = 0.0;
            int count = 0;
            for (size_t k = 0; k < n; ++k) {
                if (t[k] < meanFrom) continue;
                double g[kMaxTerms] = {0.0, 1.0, 2.0 * t[k], 2.0 * std::max(0.0, t[k] - meanFrom), 0.0};
                const double sl = f.Value(g);
                sum += (1.0 + sl * sl) * std::sqrt(1.0 + sl * sl);
                ++count;
            }
            if (count > 0) rise = sum / count;
        }
        a.Slope = slope;
        a.Curvature = bend / rise * RadToDeg;
        a.Uncertainty = std::sqrt(f.Variance(bendOf, scatter(f, freedom))) / rise * RadToDeg;
        a.Significance = kTurnSignificance * (1.0 + kFewPlacesFactor / std::max(freedom, 1.0));
        a.Turns = std::fabs(a.Curvature) >= kStraightCurvature && std::fabs(a.Curvature) >= a.Significance * a.Uncertainty;
        return a;
    };

    // The derivatives of each term at the present place: slope and bend.
    double slopeOf[kMaxTerms] = {0.0, 1.0, 2.0 * t0, 3.0 * t0 * t0};
    double bendOf[kMaxTerms] = {0.0, 0.0, 2.0, 6.0 * t0};
    const SFit* fit = &steady;
    double freedom = freedomOf(kSteadySpent);
    if (step.Ok && (!spiral.Ok || step.Squares < spiral.Squares) &&
        steady.Squares - step.Squares >
            kChangeSignificance * kChangeSignificance * scatter(step, freedomOf(kStepSpent))) {
        fit = &step;
        freedom = freedomOf(kStepSpent);
        slopeOf[3] = 2.0 * (t0 - stepAt);
        bendOf[3] = 2.0;
    } else if (spiral.Ok &&
               steady.Squares - spiral.Squares >
                   kCubicSignificance * kCubicSignificance * scatter(spiral, freedomOf(kSpiralSpent)) &&
               (!step.Ok || spiral.Squares - step.Squares <= scatter(step, freedomOf(kStepSpent)))) {
        // A turn that steps within the window (an entry's) and is not
        // clear enough to be read as one is no spiral: the cubic bent
        // over the step would read the turn past it too tight.
        fit = &spiral;
        freedom = freedomOf(kSpiralSpent);
    }
    SAt at = readAt(*fit, slopeOf, bendOf, freedom, fit != &spiral, fit == &step ? stepAt : t[0]);
    // The terms' values, slopes and bends at t: of a spiral (1, t, t^2,
    // t^3), and of a steady turn that steps at tb and changes evenly past
    // it (1, t, t^2, d^2, d^3, d the metres past tb).
    struct STerms {
        double Value[kMaxTerms], Slope[kMaxTerms], Bend[kMaxTerms];
    };
    auto spiralTerms = [](double at) {
        return STerms{{1.0, at, at * at, at * at * at, 0.0}, {0.0, 1.0, 2.0 * at, 3.0 * at * at, 0.0},
                      {0.0, 0.0, 2.0, 6.0 * at, 0.0}};
    };
    auto rampTerms = [](double at, double tb) {
        const double d = std::max(0.0, at - tb);
        return STerms{{1.0, at, at * at, d * d, d * d * d}, {0.0, 1.0, 2.0 * at, 2.0 * d, 3.0 * d * d},
                      {0.0, 0.0, 2.0, d > 0.0 ? 2.0 : 0.0, 6.0 * d}};
    };
    // A steady turn that steps at tb and changes evenly past it.
    auto rampFrom = [&](double tb) {
        double normal5[kMaxTerms][kMaxTerms] = {}, moment5[kMaxTerms] = {};
        for (size_t k = 0; k < n; ++k) {
            const STerms g = rampTerms(t[k], tb);
            for (int i = 0; i < kMaxTerms; ++i) {
                moment5[i] += g.Value[i] * y[k];
                for (int j = 0; j < kMaxTerms; ++j) normal5[i][j] += g.Value[i] * g.Value[j];
            }
        }
        return Solve(normal5, moment5, kMaxTerms, squares);
    };
    SFit ramp;
    if (fit == &step && freedomOf(kRampSpent) > 0.0) {
        // A fixed boom on its tow rope turns over some metres after the
        // antenna's turn changes, so after a step the turn may still be
        // settling: the step and a turn changing evenly after it, read
        // where that tells the present turn.
        ramp = rampFrom(stepAt);
        if (ramp.Ok) {
            const STerms present = rampTerms(t0, stepAt);
            const SAt rampAt = readAt(ramp, present.Slope, present.Bend, freedomOf(kRampSpent), false, 0.0);
            if (rampAt.Turns) {
                at = rampAt;
                fit = &ramp;
            }
        }
    }
    if (recent > 0.0 && fit != &steady && step.Ok && freedomOf(kRampSpent) > 0.0) {
        // Where the longer window's places lie within a millimetre of one
        // turn that steps at one of them and changes evenly past it (a
        // spiral out of a straight, an entry), that is read, its
        // uncertainty taken with a millimetre's scatter: the steady turn,
        // step or spiral taken over 24 m would read the turn metres late,
        // and the 5 mm floor meant for a receiver's scatter would leave the
        // first metres past the step unread.
        SFit best;
        double bestAt = 0.0;
        for (size_t b = 1; b + 3 < n; ++b) {
            const SFit f = rampFrom(t[b]);
            if (f.Ok && (!best.Ok || f.Squares < best.Squares)) {
                best = f;
                bestAt = t[b];
            }
        }
        constexpr double kClean = kCleanScatter * kCleanScatter;
        if (best.Ok && best.Squares < fit->Squares && best.Squares / freedomOf(kRampSpent) * inflation <= kClean) {
            ramp = best;
            stepAt = bestAt;
            fit = &ramp;
            freedom = freedomOf(kRampSpent);
            floor = kClean;
            const STerms present = rampTerms(t0, stepAt);
            at = readAt(ramp, present.Slope, present.Bend, freedom, false, 0.0);
            r.Clean = true;
        }
    }
    r.Steady = fit == &steady;
    r.Spiral = fit == &spiral;
    r.Step = !r.Steady && !r.Spiral;
    r.StepDistance = samples_.back().Distance - (t0 - stepAt);
    r.Slope = at.Slope;
    r.Curvature = at.Curvature;
    r.Uncertainty = at.Uncertainty;
    r.Significance = at.Significance;
    r.Turns = at.Turns;
    r.Scatter = scatter(*fit, freedom);
    if (recent > 0.0 && (fit == &spiral || r.Clean)) {
        // How the spiral (or the clean step and even change) fits the
        // places of the last `recent` metres, and its turn at their middle.
        auto terms = [&](double at) { return r.Clean ? rampTerms(at, stepAt) : spiralTerms(at); };
        double sum = 0.0;
        int count = 0;
        for (size_t k = 0; k < n; ++k) {
            if (t[k] < t0 - recent) continue;
            const double off = y[k] - fit->Value(terms(t[k]).Value);
            sum += off * off;
            ++count;
        }
        r.RecentSquare = count > 0 ? sum / count : 0.0;
        const STerms middle = terms(t0 - recent / 2.0);
        r.RecentCurvature = readAt(*fit, middle.Slope, middle.Bend, freedom, false, 0.0).Curvature;
    }
    // A fit that bends like a headland turn anywhere along the window (the
    // last metres of one, too short for the chords to tell) is no field
    // curve: the metres after it are straight.
    const double oldestBendOf[kMaxTerms] = {0.0, 0.0, 2.0, fit == &spiral ? 6.0 * t[0] : 0.0};
    if (std::fabs(fit->Value(oldestBendOf)) > kTightestCurve * kTightSlack * DegToRad) r.Turns = false;
    return r;
}

void CMotionTrack::Estimate() {
    motion_ = SPathMotion();
    motion_.Travelled = samples_.back().Distance;
    if (samples_.size() < 2) return;
    // The last kWindow metres tell the present turn. Where they show one
    // steady turn or none, the longer window may still show what their few
    // places cannot, if it agrees with them: a turn that changes evenly (a
    // long spiral), or a gentle steady one.
    // Within a headland turn no turn is followed, so the steady fit's
    // tangent is all that is read.
    // After a step the window reaches back over it while the boom settles
    // on the new turn, where that still reads the step: a steady turn read
    // over the metres the boom turned over on would fall short.
    size_t from = WindowStart(kWindow);
    bool tight = HoldsTightTurn(from);
    SReading r;
    if (changeKnown_ && !tight) {
        const double lead = samples_.back().Distance - change_ + kBeforeChange;
        if (lead > kWindow && lead <= kWindow + kSettling) {
            const size_t back = WindowStart(lead);
            if (!HoldsTightTurn(back)) {
                r = Read(back, 0.0);
                if (r.Known && r.Step) from = back;
                else r = SReading();
            }
        }
    }
    if (!r.Known) r = Read(from, 0.0, !tight);
    if (!r.Known) return;
    motion_.Known = true;
    if (!tight && r.Step) {
        changeKnown_ = true;
        change_ = r.StepDistance;
    }
    // Fixes so far apart that the last kWindow metres hold the fewest
    // places leave them no change fit: the longer window's places are
    // the fewest that can show a step, and one it shows is taken.
    const bool few = samples_.size() - from <= kMinSamples;
    if (!tight && r.Steady && from > 0) {
        const double recent = samples_.back().Distance - samples_[from].Distance;
        const SReading wide = Read(0, kWideSpacing, true, few, recent);
        // A spiral's turn (or a clean step and even change past it) changes
        // along the shorter window too, whose steady fit reads it at its
        // middle: the longer reading agrees where it leaves the places of
        // the shorter one no further off than their own scatter, and turns
        // as they do at their middle.
        const bool changeAgrees =
            (wide.Spiral || wide.Clean) && wide.RecentSquare <= kAgreement * kAgreement * std::max(r.Scatter, kNoiseFloor * kNoiseFloor) &&
            std::fabs(wide.RecentCurvature - r.Curvature) <= r.Significance * r.Uncertainty;
        if ((few && wide.Step) ||
            (wide.Turns && (changeAgrees || ((wide.Spiral || (wide.Steady && !r.Turns)) &&
                                             std::fabs(wide.Curvature - r.Curvature) <= r.Significance * r.Uncertainty))))
            r = wide;
    }
    // A turn needs a full window behind it: over the first metres of a
    // track the boom is still settling behind the antenna.
    // The tangent of the reading taken: the chord's heading turned by the
    // fit's slope at the present place.
    const CPoint& present = samples_.back().Place;
    motion_.Tangent = NormalizeHeading(samples_[r.From].Place.GetHeadingTo(present) + std::atan(r.Slope) * RadToDeg);
    const bool turnKnown = samples_.back().Distance - samples_.front().Distance >= kWindow * kMinSpan;
    if (!turnKnown || !r.Turns) return;
    if (std::fabs(r.Curvature) > kTightestCurve || tight) return;
    motion_.Curvature = r.Curvature;
}
