#include "API/Kernel/MotionTrack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

#include "API/Geometry/Units.h"

namespace {

// Metres of travel the fit reads, and the fewest places it keeps however
// far apart the fixes are (a fix every 7 m at 1 Hz and 25 km/h).
constexpr double kWindow = 12.0;
constexpr size_t kMinSamples = 4;
// The share of the window a track must span before its turn is read.
constexpr double kMinSpan = 1.0;
// Travel (metres) that adds a place; a longer step than kJump is a jump
// of the receiver or a new run, and starts the track again.
constexpr double kSampleStep = 0.25;
constexpr double kJump = 15.0;
// Places kept at most (0.25 m apart over the window, with room to spare).
constexpr size_t kMaxSamples = 200;
// The cubic is fitted from this many places on; its cubic term standing
// out this many times its own uncertainty tells a turn that changes along
// the window (a noisy straight so read is still judged by the turn's own
// uncertainty below).
constexpr size_t kMinCubicSamples = 6;
constexpr double kCubicSignificance = 3.0;
// Where it does, the turn is read over the newest metres only (and at
// least this many places).
constexpr double kRecentWindow = 6.0;
constexpr size_t kMinRecentSamples = 5;
// Metres of travel over which the places' errors are alike: a receiver's
// drift, and the tow rope that places a fixed boom.
constexpr double kCorrelated = 2.0;
// Metres: the least scatter of a receiver's places about the path that the
// fit's uncertainty assumes, so a noise-free run of few fixes does not
// count as certain.
constexpr double kNoiseFloor = 0.005;
// Degrees a metre: gentler than this (a radius of about 1,150 m) is
// straight; a turn counts only beyond this many times its uncertainty,
// and more where few places leave the uncertainty itself poorly known.
constexpr double kStraightCurvature = 0.05;
constexpr double kTurnSignificance = 4.0;
constexpr double kFewPlacesFactor = 2.0;
// Degrees a metre of the tightest curve followed (a radius of 22 m); a
// stretch of the window turning a fifth more is a headland turn.
constexpr double kTightestCurve = 2.6;
constexpr double kTightSlack = 1.2;
// Metres between the places whose chords the headland-turn test compares.
constexpr double kTightChord = 2.0;

// The least-squares polynomial y(t) of `terms` coefficients (3 or 4) and
// what is needed to judge it at t0.
struct SFit {
    bool Ok = false;
    std::array<double, 4> Coef{};
    std::array<std::array<double, 4>, 4> Inverse{};  // of the normal matrix
    double Variance = 0.0;                           // of a place about the fit

    double Slope(double t) const { return Coef[1] + 2.0 * Coef[2] * t + 3.0 * Coef[3] * t * t; }
    double Bend(double t) const { return 2.0 * Coef[2] + 6.0 * Coef[3] * t; }
    // Variance of the second derivative at t.
    double BendVariance(double t, int terms) const {
        const double g[4] = {0.0, 0.0, 2.0, terms > 3 ? 6.0 * t : 0.0};
        double v = 0.0;
        for (int i = 0; i < terms; ++i)
            for (int j = 0; j < terms; ++j) v += g[i] * Inverse[i][j] * g[j];
        return v * Variance;
    }
};

// `inflation`: how many places share one independent error (the scatter of
// neighbouring places is alike over the metres a tow rope smooths).
SFit FitPolynomial(const double* t, const double* y, size_t n, int terms, double inflation) {
    SFit fit;
    double power[7] = {};
    double moment[4] = {};
    for (size_t k = 0; k < n; ++k) {
        double p = 1.0;
        for (int e = 0; e <= 2 * (terms - 1); ++e) {
            power[e] += p;
            if (e < terms) moment[e] += p * y[k];
            p *= t[k];
        }
    }
    // Gauss-Jordan on [normal | identity | moments].
    double a[4][9] = {};
    for (int i = 0; i < terms; ++i) {
        for (int j = 0; j < terms; ++j) a[i][j] = power[i + j];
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
    for (int i = 0; i < terms; ++i) {
        fit.Coef[static_cast<size_t>(i)] = a[i][2 * terms];
        for (int j = 0; j < terms; ++j) fit.Inverse[static_cast<size_t>(i)][static_cast<size_t>(j)] = a[i][terms + j];
    }
    double squares = 0.0;
    for (size_t k = 0; k < n; ++k) {
        double p = 1.0, model = 0.0;
        for (int e = 0; e < terms; ++e) {
            model += fit.Coef[static_cast<size_t>(e)] * p;
            p *= t[k];
        }
        squares += (y[k] - model) * (y[k] - model);
    }
    const double dof = static_cast<double>(n) - terms;
    fit.Variance = std::max(dof > 0.0 ? squares / dof * inflation : 0.0, kNoiseFloor * kNoiseFloor);
    fit.Ok = true;
    return fit;
}

}  // namespace

void CMotionTrack::Reset() {
    samples_.clear();
    motion_ = SPathMotion();
}

void CMotionTrack::Feed(const CPoint& place) {
    if (place.IsUnset() || !std::isfinite(place.x) || !std::isfinite(place.y)) return;
    if (!samples_.empty()) {
        const double step = place.DistanceTo(samples_.back().Place);
        if (step < kSampleStep) return;
        if (step > kJump) {
            Reset();
        } else {
            // A step back against the last one (by more than a right angle)
            // is a reversal: the path now runs from the last place, since
            // the places before it lie ahead and would give the old
            // direction and turn.
            const auto last = samples_.rbegin();
            if (std::next(last) != samples_.rend() &&
                (last->Place - std::next(last)->Place).Dot(place - last->Place) < 0.0)
                samples_.erase(samples_.begin(), std::prev(samples_.end()));
            samples_.push_back({place, samples_.back().Distance + step});
        }
    }
    if (samples_.empty()) samples_.push_back({place, 0.0});
    const double newest = samples_.back().Distance;
    while (samples_.size() > kMaxSamples ||
           (samples_.size() > kMinSamples && samples_[1].Distance <= newest - kWindow))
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

bool CMotionTrack::HoldsTightTurn() const {
    // Places about kTightChord apart, newest first; each pair of chords
    // between them turns no more than the tightest field curve would.
    CPoint last = samples_.back().Place;
    double lastDistance = samples_.back().Distance;
    double previousHeading = 0.0, previousLength = 0.0;
    bool havePrevious = false;
    for (auto it = samples_.rbegin() + 1; it != samples_.rend(); ++it) {
        if (lastDistance - it->Distance < kTightChord) continue;
        const double length = it->Place.DistanceTo(last);
        if (length <= 0.0) continue;
        const double heading = it->Place.GetHeadingTo(last);
        if (havePrevious) {
            const double turned = std::fabs(SignedHeadingDifference(heading, previousHeading));
            if (turned > kTightestCurve * kTightSlack * (length + previousLength) / 2.0) return true;
        }
        previousHeading = heading;
        previousLength = length;
        havePrevious = true;
        last = it->Place;
        lastDistance = it->Distance;
    }
    return false;
}

double CMotionTrack::Inflation(size_t from) const {
    const double span = samples_.back().Distance - samples_[from].Distance;
    const double places = static_cast<double>(samples_.size() - from);
    return span > 0.0 ? std::max(1.0, places * kCorrelated / span) : 1.0;
}

void CMotionTrack::Estimate() {
    motion_ = SPathMotion();
    motion_.Travelled = samples_.back().Distance;
    const size_t n = samples_.size();
    if (n < 2) return;
    const CPoint& present = samples_.back().Place;
    const CPoint chord = present - samples_.front().Place;
    const double length = std::hypot(chord.x, chord.y);
    if (!(length > 0.0)) return;
    const double chordHeading = samples_.front().Place.GetHeadingTo(present);
    motion_.Known = true;
    motion_.Tangent = chordHeading;
    if (n < 3) return;
    // A turn needs the whole window behind it: over the first metres of a
    // track the boom is still settling behind the antenna.
    const bool turnKnown = samples_.back().Distance - samples_.front().Distance >= kWindow * kMinSpan;

    // The chord's frame: along it (t, centred on the window) and to its
    // right (y); headings grow clockwise, so a path bending right has y'' > 0.
    const double ux = chord.x / length, uy = chord.y / length;
    std::vector<double>& t = along_;
    std::vector<double>& y = across_;
    t.resize(n);
    y.resize(n);
    double mean = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const CPoint d = samples_[k].Place - present;
        t[k] = d.x * ux + d.y * uy;
        y[k] = d.x * uy - d.y * ux;
        mean += t[k];
    }
    mean /= static_cast<double>(n);
    for (double& v : t) v -= mean;
    const double t0 = -mean;  // the present place

    const int terms = 3;
    size_t from = 0;  // the first place fitted
    if (n >= kMinCubicSamples) {
        // The turn plainly changes along the window: only its newest metres
        // tell the present turn (a cubic over the whole window overshoots a
        // curve's entry by half).
        const SFit cubic = FitPolynomial(t.data(), y.data(), n, 4, Inflation(0));
        if (cubic.Ok && std::fabs(cubic.Coef[3]) > kCubicSignificance * std::sqrt(cubic.Inverse[3][3] * cubic.Variance)) {
            const double recent = samples_.back().Distance - kRecentWindow;
            while (n - from > kMinRecentSamples && samples_[from + 1].Distance <= recent) ++from;
        }
    }
    const SFit fit = FitPolynomial(t.data() + from, y.data() + from, n - from, terms, Inflation(from));
    if (!fit.Ok) return;
    const double slope = fit.Slope(t0);
    const double rise = std::pow(1.0 + slope * slope, 1.5);
    motion_.Tangent = NormalizeHeading(chordHeading + std::atan(slope) * RadToDeg);
    const double curvature = fit.Bend(t0) / rise * RadToDeg;
    const double uncertainty = std::sqrt(fit.BendVariance(t0, terms)) / rise * RadToDeg;
    const double freedom = static_cast<double>(n - from) - terms;
    const double significance = kTurnSignificance * (1.0 + kFewPlacesFactor / std::max(freedom, 1.0));
    if (!turnKnown || std::fabs(curvature) < kStraightCurvature || std::fabs(curvature) < significance * uncertainty) return;
    if (std::fabs(curvature) > kTightestCurve || HoldsTightTurn()) return;
    motion_.Curvature = curvature;
}
