#include "API/Kernel/MotionTrack.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "API/Geometry/Units.h"

namespace {

// Where the places of CMotionTrack::kWindow show one steady turn or none,
// the places of CMotionTrack::kLongWindow are read too: a gentle curve (1-2
// km at 1-2 Hz) or a long spiral stands out of the scatter over twice the
// length where it does not over kWindow, and the steady turn read over
// kWindow lags a spiral by 6 m.
// Metres between the places read over kLongWindow at least: places closer
// share their errors (see motion::kCorrelated) and would add more work
// than knowledge.
constexpr double kWideSpacing = 1.0;
// The share of kWindow a track must span before its turn is read: over
// the first metres the boom is still settling behind the antenna.
constexpr double kMinSpan = 1.0;
// Travel (metres) that adds a place; a longer step than kJumpMetres is a
// jump of the receiver or a new run, and starts the track again.
constexpr double kSampleStep = 0.25;
// Places kept at most (0.25 m apart over the window, with room to spare).
constexpr size_t kMaxSamples = 200;
// Metres between the places whose chords the headland-turn test compares.
constexpr double kTightChord = 2.0;
// Metres past the window's start over which a step is still read from
// the window reaching back over it (a boom on its tow rope settles on a
// new turn over some 3 m), and the metres before the step it then keeps.
constexpr double kSettling = 3.0;
constexpr double kBeforeChange = 2.0;
// Places read since a change: a steady turn's three terms and one more
// to show they lie on one turn. Twice as many before it must lie on one
// turn too: a receiver's scatter lines four places up on one turn now and
// then, never four and eight on either side of a place.
constexpr size_t kSinceChangePlaces = 4;
constexpr size_t kBeforeChangePlaces = 8;
// Metres: the places since a change, and those before it, lie within this
// of one steady turn (root mean square over the places the fit leaves
// free). Noise-free places do to a small fraction of it; looser, the
// places just before a gentle exit's corner pass as past it and bend the
// straight after it by a tenth of a degree a metre.
constexpr double kSinceChangeFit = 0.0003;
// Metres those places span at least: closer ones (fixes at 20 Hz) leave
// a receiver's scatter room to line up by chance.
constexpr double kSinceChangeSpan = 1.0;
// Metres back a change is sought: further past one the boom on its rope
// has turned onto the new turn, and the readings over the window serve.
constexpr double kSinceChangeReach = 8.0;
// A gap in the fixes whose far end lies on the arc read before it, within
// this many metres and this share of its length, is no jump: the places
// before it stay for the fit. The arc read from places with 2 cm of
// scatter and carried over a 25 m gap on a 60 m curve strays up to half a
// metre; a new run elsewhere lands metres off it.
constexpr double kGapOffArc = 0.2;
constexpr double kGapOffArcShare = 0.03;
// Metres of places before such a gap read with those after it.
constexpr double kBeforeGap = 2.0;

}  // namespace

void CMotionTrack::Reset() {
    samples_.clear();
    since_ = gap_ = 0.0;
    changeKnown_ = false;
    shownScatter_ = 0.0;
    shownScatters_ = nextScatter_ = 0;
    receiverScatters_ = nextReceiverScatter_ = 0;
    motion_ = SPathMotion();
}

namespace {

// The third lowest of a ring's nine readings (of fewer, as low a share).
template <size_t N>
double LowShare(std::array<double, N> readings, size_t count) {
    if (count == 0) return 0.0;
    const auto end = readings.begin() + static_cast<std::ptrdiff_t>(count);
    const auto rank = readings.begin() + static_cast<std::ptrdiff_t>(count * 3 / 10);
    std::nth_element(readings.begin(), rank, end);
    return *rank;
}

// The share of a place's scatter that the third lowest of nine readings
// over `freedom` (1 or more) free places reads: each reading's squares
// spread as a chi-square of that many, whose 30th percentile is
// (Wilson-Hilferty) k (1 - 2/9k + z sqrt(2/9k))^3 with z = -0.524: 0.15
// of the scatter at one free place, 0.47 at three (1-2 Hz, six places a
// window), 0.9 at forty (20 Hz).
double LowShareRatio(double freedom) {
    const double a = 2.0 / (9.0 * freedom);
    const double c = 1.0 - a - 0.5244 * std::sqrt(a);
    return c * c * c;
}

}  // namespace

double CMotionTrack::ShownScatter() const {
    return LowShare(recentScatter_, shownScatters_);
}

void CMotionTrack::Feed(const CPoint& place) {
    if (place.IsUnset() || !std::isfinite(place.x) || !std::isfinite(place.y)) return;
    if (!samples_.empty()) {
        const double step = place.DistanceTo(samples_.back().Place);
        if (step < kSampleStep) return;
        if (step > kJumpMetres && !BridgesGap(place, step)) {
            Reset();
        } else if (step > kJumpMetres) {
            samples_.push_back({place, samples_.back().Distance + step});
            since_ = samples_.back().Distance;
            gap_ = step;
        } else {
            // A step back against the last one (by more than a right angle)
            // is a reversal: the path now runs from the last place, since
            // the places before it lie ahead and would give the old
            // direction and turn.
            const auto last = samples_.rbegin();
            if (std::next(last) != samples_.rend() &&
                (last->Place - std::next(last)->Place).Dot(place - last->Place) < 0.0) {
                samples_.erase_before(std::prev(samples_.end()));
                since_ = gap_ = 0.0;
            }
            samples_.push_back({place, samples_.back().Distance + step});
        }
    }
    if (samples_.empty()) samples_.push_back({place, 0.0});
    const double newest = samples_.back().Distance;
    // While the window reaches into a gap carried over, the places
    // kBeforeGap before it stay too.
    double oldest = newest - kLongWindow;
    if (since_ > 0.0 && newest - since_ < kWindow) oldest = std::min(oldest, since_ - gap_ - kBeforeGap);
    while (samples_.size() > kMaxSamples || (samples_.size() > kMinSamples && samples_[1].Distance <= oldest))
        samples_.pop_front();
    if (fits_) {
        Estimate();
    } else {
        motion_.Travelled = newest - since_;
    }
}

bool CMotionTrack::Bridged() const {
    return since_ > 0.0 && !samples_.empty() && samples_.back().Distance - since_ < kLongWindow;
}

bool CMotionTrack::ReadsTurns() const {
    return !samples_.empty() && samples_.back().Distance - samples_.front().Distance >= kWindow * kMinSpan;
}

bool CMotionTrack::HoldsHeadlandTurn() const {
    return samples_.size() >= 3 && HoldsTightTurn(WindowStart(kWindow + 2.0 * kTightChord));
}

bool CMotionTrack::BridgesGap(const CPoint& place, double step) {
    if (!fits_ && !samples_.empty()) Estimate();
    // Only a turn read over a full window is carried across.
    if (!motion_.Known || !ReadsTurns()) return false;
    const CPoint onArc = motion::AlongArc(samples_.back().Place, motion_.Tangent, motion_.Curvature, step);
    return onArc.DistanceTo(place) <= kGapOffArc + kGapOffArcShare * step;
}

bool CMotionTrack::HeadingOver(const CPoint& present, double metres, double& heading) const {
    for (auto it = samples_.rbegin(); it != samples_.rend() && it->Distance >= since_; ++it) {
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

double CMotionTrack::ReceiverScatter() {
    if (samples_.size() >= 3) {
        // The headland-turn test compares chords kTightChord long: the last
        // metres of a turn leaving the window pass it, and bend the fit.
        const size_t from = WindowStart(kWindow);
        const bool turned = HoldsTightTurn(WindowStart(kWindow + 2.0 * kTightChord));
        const motion::SReading r = turned ? motion::SReading() : Read(from, 0.0);
        if (r.Known && r.Freedom >= 1.0) {
            // The scatter read is inflated by the places sharing an error
            // (motion::SPlaces::Inflation): taken back out, it is the mean
            // square a place lies off the fit.
            const double n = static_cast<double>(samples_.size() - from);
            const double span = samples_.back().Distance - samples_[from].Distance;
            const double inflation = span > 0.0 ? std::max(1.0, n * motion::kCorrelated / span) : 1.0;
            constexpr double kFloor = motion::kNoiseFloor * motion::kNoiseFloor;
            const double reading = r.Scatter / inflation;
            receiverScatter_[nextReceiverScatter_] = std::max(reading, kFloor);
            // A reading at the floor is a clean receiver's, not a low draw.
            placeScatter_[nextReceiverScatter_] = reading > kFloor ? reading / LowShareRatio(r.Freedom) : kFloor;
            nextReceiverScatter_ = (nextReceiverScatter_ + 1) % kShownScatters;
            receiverScatters_ = std::min(receiverScatters_ + 1, kShownScatters);
        }
    }
    return LowShare(receiverScatter_, receiverScatters_);
}

double CMotionTrack::PlaceScatter() const {
    return LowShare(placeScatter_, receiverScatters_);
}

void CMotionTrack::Fit() {
    if (!samples_.empty()) Estimate();
}

namespace {

// A steady turn (a parabola, y = c0 + c1 t + c2 t^2) fitted to places in a
// frame of their own, from the sums of the powers of t (and of t y) added
// a place at a time.
class CSteadySums {
public:
    CSteadySums(const CPoint& origin, double heading)
        : origin_(origin), ux_(std::sin(heading * DegToRad)), uy_(std::cos(heading * DegToRad)) {}
    // `place` along the frame's axis (t) and to its right (y).
    void InFrame(const CPoint& place, double& t, double& y) const {
        const double dx = place.x - origin_.x, dy = place.y - origin_.y;
        t = dx * ux_ + dy * uy_;
        y = dx * uy_ - dy * ux_;
    }
    // Adds the place at (t, y), or takes it away again (`weight` -1).
    void Add(double t, double y, double weight = 1.0) {
        double power = weight;
        for (int e = 0; e <= 4; ++e) {
            s_[e] += power;
            if (e < 3) m_[e] += power * y;
            power *= t;
        }
        yy_ += weight * y * y;
    }
    // Solves for the coefficients; false where the places give none.
    bool Solve(double c[3]) const {
        const double a = s_[0], b = s_[1], d = s_[2], e = s_[3], f = s_[4];
        // The normal matrix [[a b d] [b d e] [d e f]] by its cofactors.
        const double k00 = d * f - e * e, k01 = d * e - b * f, k02 = b * e - d * d;
        const double det = a * k00 + b * k01 + d * k02;
        if (!(std::fabs(det) > 1e-12)) return false;
        const double k11 = a * f - d * d, k12 = b * d - a * e, k22 = a * d - b * b;
        c[0] = (k00 * m_[0] + k01 * m_[1] + k02 * m_[2]) / det;
        c[1] = (k01 * m_[0] + k11 * m_[1] + k12 * m_[2]) / det;
        c[2] = (k02 * m_[0] + k12 * m_[1] + k22 * m_[2]) / det;
        return true;
    }
    // The mean square of the places about the fit, over the places it left
    // free (`places` of them in all).
    double MeanSquare(const double c[3], size_t places) const {
        const double rest = yy_ - c[0] * m_[0] - c[1] * m_[1] - c[2] * m_[2];
        return std::max(0.0, rest) / static_cast<double>(places - 3);
    }

private:
    CPoint origin_;
    double ux_, uy_;
    double s_[5] = {}, m_[3] = {}, yy_ = 0.0;
};

}  // namespace

SPathMotion CMotionTrack::ReadSinceChange() const {
    SPathMotion m;
    const size_t n = samples_.size();
    if (n < 2 * kSinceChangePlaces) return m;
    constexpr double kClean = kSinceChangeFit * kSinceChangeFit;
    // Back from the present place while the places lie on one steady turn,
    // in the frame of the newest ones' chord.
    const CPoint& present = samples_.back().Place;
    const CPoint& chordStart = samples_[n - kSinceChangePlaces].Place;
    if (!(chordStart.DistanceTo(present) > 0.0)) return m;
    const double axis = chordStart.GetHeadingTo(present);
    const size_t from = WindowStart(kSinceChangeReach);
    CSteadySums newest(present, axis);
    double c[3] = {};
    size_t since = 0;  // the places since the change
    bool fitted = false;
    for (size_t k = n; k-- > from;) {
        double t, y;
        newest.InFrame(samples_[k].Place, t, y);
        newest.Add(t, y);
        const size_t count = n - k;
        if (count < kSinceChangePlaces || samples_.back().Distance - samples_[k].Distance < kSinceChangeSpan) continue;
        // A place on the turn fitted so far keeps it clean without a new
        // fit (most places of a curve, at every fix).
        if (!(fitted && std::fabs(y - (c[0] + (c[1] + c[2] * t) * t)) <= kSinceChangeFit)) {
            double fit[3];
            if (!newest.Solve(fit) || newest.MeanSquare(fit, count) > kClean) {
                newest.Add(t, y, -1.0);
                break;
            }
            std::copy(fit, fit + 3, c);
            fitted = true;
        }
        since = count;
    }
    // No change: all the places sought lie on one turn, or not even the
    // newest ones do.
    if (since < kSinceChangePlaces || n - since <= from || n - since < kSinceChangePlaces || !newest.Solve(c) ||
        newest.MeanSquare(c, since) > kClean)
        return m;
    // The places before them lie on a turn of their own.
    const size_t last = n - since - 1;
    if (last + 1 < kBeforeChangePlaces) return m;
    size_t before = last + 1 - kBeforeChangePlaces;
    while (before > 0 && samples_[last].Distance - samples_[before].Distance < kSinceChangeSpan) --before;
    const CPoint& oldest = samples_[before].Place;
    if (!(oldest.DistanceTo(samples_[last].Place) > 0.0)) return m;
    CSteadySums older(samples_[last].Place, oldest.GetHeadingTo(samples_[last].Place));
    for (size_t k = before; k <= last; ++k) {
        double t, y;
        older.InFrame(samples_[k].Place, t, y);
        older.Add(t, y);
    }
    double o[3];
    if (!older.Solve(o) || older.MeanSquare(o, last + 1 - before) > kClean) return m;
    // The slope and bend at the present place (t = 0).
    const double rise = std::pow(1.0 + c[1] * c[1], 1.5);
    const double curvature = 2.0 * c[2] / rise * RadToDeg;
    if (std::fabs(curvature) > motion::kTightestCurve) return m;
    m.Known = true;
    m.Tangent = NormalizeHeading(axis + std::atan(c[1]) * RadToDeg);
    m.Curvature = curvature;
    m.Travelled = samples_.back().Distance - since_;
    return m;
}

bool CMotionTrack::StaysOnTurn(const SPathMotion& read, const CPoint& place) const {
    if (!read.Known || samples_.empty() || place.IsUnset()) return false;
    const CPoint& newest = samples_.back().Place;
    return motion::AlongArc(place, read.Tangent, read.Curvature, place.DistanceTo(newest)).DistanceTo(newest) <=
           kSinceChangeFit;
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
            const double limit = motion::kTightestCurve * motion::kTightSlack * (length + previousLength) / 2.0;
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
    // A window reaching into a gap the track carried on over reaches
    // kBeforeGap past it: the place at its near end alone would leave the
    // turn to the few places past its far end.
    double start = samples_.back().Distance - metres;
    if (since_ > 0.0 && start < since_) start = std::min(start, since_ - gap_ - kBeforeGap);
    const auto first = std::upper_bound(samples_.begin(), samples_.end(), start,
                                        [](double d, const SSample& s) { return d < s.Distance; });
    const size_t from = first == samples_.begin() ? 0 : static_cast<size_t>(first - samples_.begin()) - 1;
    return std::min(from, samples_.size() > kMinSamples ? samples_.size() - kMinSamples : 0);
}

motion::SReading CMotionTrack::Read(size_t from, double spacing, bool changes, bool between, double recent) {
    motion::SReading r;
    // Every `stride`th place back from the present one.
    const size_t last = samples_.size() - 1;
    const double travelled = samples_.back().Distance - samples_[from].Distance;
    const double each = travelled / static_cast<double>(std::max<size_t>(1, last - from));
    const size_t stride = each > 0.0 ? std::max<size_t>(1, static_cast<size_t>(spacing / each)) : 1;
    const size_t n = (last - from) / stride + 1;
    from = last - (n - 1) * stride;
    motion::SPlaces places;
    const double span = samples_.back().Distance - samples_[from].Distance;
    auto at = [&](size_t k) -> const CPoint& { return samples_[from + k * stride].Place; };
    if (!places.Frame(n, at, span, along_, across_)) return r;
    if (n >= 3) r = motion::ReadPlaces(places, changes, between, recent);
    r.Known = true;
    r.From = from;
    return r;
}

void CMotionTrack::Estimate() {
    motion_ = SPathMotion();
    motion_.Travelled = samples_.back().Distance - since_;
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
    motion::SReading r;
    if (changeKnown_ && !tight) {
        const double lead = samples_.back().Distance - change_ + kBeforeChange;
        if (lead > kWindow && lead <= kWindow + kSettling) {
            const size_t back = WindowStart(lead);
            if (!HoldsTightTurn(back)) {
                r = Read(back, 0.0);
                if (r.Known && r.Steps()) from = back;
                else r = motion::SReading();
            }
        }
    }
    if (!r.Known) r = Read(from, 0.0, !tight);
    if (!r.Known) return;
    motion_.Known = true;
    if (!tight && r.Steps()) {
        changeKnown_ = true;
        change_ = samples_.back().Distance - r.StepBehind;
    }
    // Fixes so far apart that the last kWindow metres hold the fewest
    // places leave them no change fit; the longer window's places are the
    // fewest that can show a step.
    const bool few = samples_.size() - from <= kMinSamples;
    if (!tight && r.Fit == motion::SReading::Steady && from > 0) {
        const double recent = samples_.back().Distance - samples_[from].Distance;
        const motion::SReading wide = Read(0, kWideSpacing, true, few, recent);
        if (motion::LongerReadingCounts(r, wide, few)) r = wide;
    }
    // A turn needs a full window behind it: over the first metres of a
    // track the boom is still settling behind the antenna.
    // The tangent of the reading taken: the chord's heading turned by the
    // fit's slope at the present place.
    const CPoint& present = samples_.back().Place;
    // A receiver's scatter is its own and lasts: a fit that spends every
    // place on its terms (four fixes at 1 Hz read as a step) shows none of
    // it and reads the floor whatever the noise, so the scatter last shown
    // by a fit with places to spare stands.
    // A fit with few places free (fixes metres apart) also reads a
    // receiver's scatter at the floor now and then by chance, and the walk
    // ahead then took its noisy tangent as clean (at 2 Hz on gentle curves
    // it opened sections over 10 cm overlaps). So the scatter is at least
    // the third lowest the last nine fits with places free read: two
    // chance readings among noisy ones leave it above the floor, while a
    // change read over on a clean track (a few high readings among clean
    // ones) lifts it only where it fills seven of the nine.
    if (r.Freedom >= 1.0) {
        shownScatter_ = r.Scatter;
        recentScatter_[nextScatter_] = r.Scatter;
        nextScatter_ = (nextScatter_ + 1) % kShownScatters;
        shownScatters_ = std::min(shownScatters_ + 1, kShownScatters);
    }
    motion_.Scatter = std::max(r.Freedom >= 1.0 ? r.Scatter : std::max(r.Scatter, shownScatter_), ShownScatter());
    motion_.Tangent = NormalizeHeading(samples_[r.From].Place.GetHeadingTo(present) + std::atan(r.Slope) * RadToDeg);
    if (!ReadsTurns() || !r.Turns) return;
    if (std::fabs(r.Curvature) > motion::kTightestCurve || tight) return;
    motion_.Curvature = r.Curvature;
    motion_.CurvatureRate = r.CurvatureRate;
}
