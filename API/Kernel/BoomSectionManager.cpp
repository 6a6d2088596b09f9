#include "API/Kernel/BoomSectionManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/CoverageBox.h"
#include "API/Kernel/ImplementPlacement.h"
#include "API/Kernel/MotionReadings.h"
#include "API/Kernel/MotionTrack.h"
#include "API/Mistbox/KV_D70Interface.h"

namespace {

constexpr uint16_t kAllBoomSections = 0x7fff;
// Below this ground speed (km/h) a pod's sections close unless the
// operator holds them open by manual override.
constexpr double kMinSectionSpeed = 0.5;
// Look-ahead time of a controller record set to 0 s.
constexpr double kMinLookAhead = 0.05;
// Covered ground reaching at most this far (metres) in from one end of a
// section's stretch is a seam with a neighbouring pass, not overlap: two
// passes laid by a receiver good to 2 cm either way cross by up to 4 cm
// where they meet. Each end has its own seam: a fill-in pass meets one on
// either side.
constexpr double kSeamAllowance = 0.04;
// Covered pieces closer than this (metres) are one: neighbouring strips and
// the two halves of one strip meet with rounding in between.
constexpr double kSpanJoin = 1e-6;
// A share is measured to the millimetre: a section over exactly the share
// its setting allows stays open whatever the rounding of the coordinates.
constexpr double kShareSlack = 0.0005;
// Fixes the look-ahead steps the implement over at most: past that it
// takes longer steps.
constexpr int kMostLookAheadFixes = 200;
// Degrees a metre within which the antenna's turn and the boom's agree on
// a settled turn (at 1 Hz a boom on its tow rope reads an R100 curve some
// 0.01 off the antenna's; a flip parts them by twice the turn).
constexpr double kSettledTurn = 0.05;
// Share by which the boom's reading of a turn's growth may differ from the
// antenna's on one spiral (the two lie metres apart along it and read
// over windows of their own).
constexpr double kSpiralGrowthAgreement = 0.5;
// m^2: the least scatter a motion reading assumes (a clean receiver's);
// above it the places carry the receiver's noise.
constexpr double kScatterFloor = motion::kNoiseFloor * motion::kNoiseFloor;
// Share of a fix interval by which a fix may come early: a look-ahead of a
// whole number of intervals reaches that many fixes, though a USB adapter,
// the kernel's pass or a fix waiting for the controller moves it by a
// millisecond or more. A look-ahead that lasts a fifth of an interval past
// a fix (1.2 s at 1 Hz, 0.6 s at 2 Hz) still reaches the next.
constexpr double kFixJitter = 0.1;
// Share of the interval by which a gap between two fixes, or a new median
// reading, differs from a whole number of intervals before it is no
// jitter: the receiver set to another rate, or a stall.
constexpr double kRateChange = 0.25;
// A count holds while the look-ahead time over the rate lies within this
// many times the rate's own error (the mean delay over the span) past the
// count's bounds: a rate read closer than the delays tell moves no count.
// Three: the rate is read from the span's end fixes, each as far off the
// beat as the span's largest delay, which the mean delay only estimates
// (fixes early or late by 1-3 ms at random, as the jitter drive sends them
// at 1-20 Hz, move no mask to another fix with it).
constexpr double kCountHold = 3.0;
// Seconds: fixes this far apart (1-2 Hz) carry the walk ahead up to an
// interval past the look-ahead time, 7-14 m at 25 km/h.
constexpr double kLongFixInterval = 0.4;
// Share of the boom's turn by which the antenna's may differ from it (taken
// back over the metres between them) where the walk goes on at such fixes:
// on a steady turn the two read within a thousandth of it once the boom
// follows the antenna, on a clothoid from R400 to R200 over 83 m 1.4 %.
constexpr double kLongFixTurnAgreement = 0.005;
// Seconds between fixes (1 Hz) and degrees a metre (R80) from which the
// walk on the antenna's path stands on scattered places too: the boom's
// own turn, read over places 7 m apart on R50-R60, misplaced the line more
// than the walk (2 cm noise over 1 cm seams at 25 km/h, ten seeds of four
// curves: 131 wrong records carried, 53 walked); on gentler turns and at
// exits the noise the walk carries past the known path costs more. From
// it too a fixed boom rides its own turn where that and the antenna's
// disagree (kLongFixTurnAgreement); faster, it walks on.
constexpr double kSlowFixInterval = 0.75;
constexpr double kTightTurn = 0.7;
// The look-ahead walks the antenna's path or carries the boom along its
// own turn, whichever line's error at the walk's reach (metres) is the
// smaller; StepAlongAntennaPath sums each. The antenna's turn is read over
// the track's window, and over its fewest places at least
// (CMotionTrack::kWindow, kMinSamples): three fix steps at 1 Hz and
// 25 km/h, 21 m.
// Metres off at the reach, per metre of the places' scatter past the floor
// and per window length reached: a walked line's error from a receiver's
// noise. The places' errors are shared over motion::kCorrelated metres, so
// a window reads its tangent and turn from a handful of them, and the walk
// carries both up to an interval past the look-ahead time: at 1-2 Hz
// walked lines on scattered places opened sections over 10 cm overlaps and
// closed them over seams. Tuned on the seam sweep: from 15 a scatter of a
// few millimetres outweighs most of the lag a settled turn leaves the
// carry (kSettledTurn); at 10 the walk won clothoids at 2 Hz but lost a
// noisy spiral at 2 Hz. Checked at look-ahead times of 0.3/0.3, 1.2/0.6,
// 1/1, 2/1.5 and 3/2 s over the noisy drives, clothoids and spirals: at 10
// twelve clean 2 Hz clothoids and spirals at 1.2/0.6 s lose their one wrong
// record and three noisy drives one each, but a noisy 3 x 1 m boom on R50
// at 2 Hz and 2/1.5 s gains one; at 20 a noisy R200 at 1 Hz and 3/2 s
// gains one and nothing is better.
constexpr double kNoiseReach = 15.0;
// Times the carry's lag per degree a metre, the walk's lag on a clothoid
// at 1-2 Hz per degree a metre the two turns differ past
// kLongFixTurnAgreement: over so few places no reading tells a clothoid
// from a steady turn, each lags it by half its window, and the walk
// carries that 7-14 m on to the recording fix (a 36 m boom's end section
// closed over a 2 cm seam, a 15 m one's stayed open over an 8 cm overlap);
// the boom's own turn serves there, as before the walk existed.
// A factor, not a length: the lengths alone give too little. Read as the
// growth over the metres between antenna and boom, the difference lags
// the walk's turn by half the window over those metres, 1.1-5.2 times
// the carry's lag (a 6-10 m half window over 2 m to a fixed boom, 5.5 m to
// a trailed one's centre); there the walk won flips it lost and lost
// entries it won. Over the sweep's clothoids, spirals, entries, exits and
// flips at 1-2 Hz, wrong records at 0.3/0.3, 1.2/0.6, 1/1, 2/1.5 and 3/2 s
// went 570, 772, 1006, 1688, 1529 -> 579, 778, 1006, 1688, 1520: 26
// drives worse (22 trailed 15 and 36 m booms over R50 flips, four 1 Hz
// entries to R200), 18 better; over every drive the term acts on (fixed
// booms at 1 Hz, trailed at 1-2 Hz) 31 worse (five more noisy 3 x 1 m
// fixed booms on R60) and 52 better. With the fit's tangent lag at the
// newest place too (0.4 times the growth times the half window squared,
// over the reach) every drive the term acts on gave 12 worse (flips and a
// noisy entry) and 20 better. What parts the two turns there is a flip or
// an entry read as growth, not a clothoid's lag. The factor measured over
// the clothoids, spirals, entries, exits and flips at all five settings:
// 20 and 30 read alike at each; at 15 a noisy 3 x 1 m fixed boom's entry
// to R200 at 1 Hz gains a record at 0.3/0.3 and at 1.2/0.6; at 45 and 60
// 3 m and 3 x 1 m fixed booms' clothoids R400 -> R150 at 1 Hz and 25 km/h
// gain one each at 0.3/0.3 (four drives), and a trailed 15 m boom's R50
// flips at 2 Hz one each at 3/2 (two).
constexpr double kClothoidLag = 30.0;
// Metres a strip's edge, laid straight from fix to fix, sags off the turn
// between them, up to which the walk at such fixes places each line where
// the boom is at its look-ahead time (when the valves act), between the
// fix before and the one its mask is recorded with. Its reach past the
// antenna's newest place is then the carry's before the walk: at 2 Hz and
// 12 km/h the recording fix lies 1.3 m further on, and at an exit from a
// curve, not yet in the fixes, the line walked there along the arc closed
// a 15 m boom's end section over a 2 cm seam. Where fixes lie further apart
// on a tighter turn (R50 at 1 Hz and 25 km/h: 12 cm) the strips beside sag
// as much between their fixes, and the line counts at the fix alone.
constexpr double kFixChordSag = 0.016;
// Below this ground speed (km/h) the look-ahead goes straight ahead.
constexpr double kTurnMinSpeed = 2.0;
// Metres between a trailed boom's centre and its hitch below which the two
// give no axis.
constexpr double kMinAxis = 0.01;
// A fixed boom's direction on a straight is the chord of its own path
// over the last metres, where that path went straight: the tow rope's
// heading carries the receiver's scatter whole (2 cm across a 2 m rope is
// 0.6 degrees, 3 cm across 3.3 m of look-ahead), while the boom it pulls
// moves a few millimetres for it. Places are kept kChordMetres apart; the
// chord runs from the oldest of three to the present place.
constexpr double kChordMetres = 2.5;
// Metres off the chord of the antenna's places within which they lie on a
// straight, and within which the boom on its rope lies on that straight.
// A clean receiver's places on a straight lie on their chord to a small
// share of a millimetre; with 2 cm of receiver noise a place lies within
// 3 mm of the chord through two others about one time in six, and the
// antenna within 3 mm of the straight the rope points along as seldom. A
// curve of R1000 bends a 9.5 m chord (kLongestChord) 11 mm off at its
// middle.
constexpr double kAntennaStraight = 0.003;
// Metres beyond which the chord lags a gentle curve read as straight by
// more than its scatter (fixes 5 m apart at 2 Hz and 35 km/h).
constexpr double kLongestChord = 9.5;
// Metres off the chord within which the boom's places between lie on a
// straight (their scatter on the rope is a few millimetres): a boom
// swinging in behind the antenna, or leaving a curve, bends away further.
constexpr double kChordStraight = 0.01;
// Times the offset of a place between off the chord, over its length, by
// which the chord lags the tangent at its newest end where the path bent
// under it: on a steady bend the lag is half the bend, the offset at most
// an eighth of it times the length (at the middle place; nearer an end it
// is less, and the lag over it more). At the first fix the chord may
// stand behind a headland turn (clean 2 Hz entries into R600-R1000 at
// 18 km/h, the antenna 1.5-4.4 m short of the curve) the swing's tail
// reads as a lag 1.115 times the heading's scatter, whichever way the
// curve ahead turns, so no factor tells a chord bent towards the curve
// from one bent away: over the sweep's fixed booms driven through U-turns,
// at 3.5 thirteen such entries gained a record and fourteen with the
// turn's tail bent away from their curve lost one; at 1 (the offset over
// the length alone) 16 drives gained and 127 lost.
constexpr double kChordBendLag = 4.0;
// Times the receiver's place scatter past the floor (metres) over the tow
// rope's length, in radians, that the heading's scatter (headingJitter_,
// a mean change of a step's heading change) reads. With 2 cm noise at
// 5-20 Hz (straights after a U-turn, fixed 3 x 1 m boom) the antenna's
// places scatter 9-10 mm, 7.5-8.5 mm past the floor; the rope's heading
// lies 0.23-0.28 degrees about the line (the places' scatter over the 2 m
// rope) and headingJitter_ settles at 0.46-0.58 degrees, twice that.
// headingJitter_ starts from nothing past each headland turn and reaches
// half that 30-40 m in; the receiver's scatter, read over the antenna's
// places, lasts across the turn.
constexpr double kRopeJitter = 2.0;
// Share of the heading's scatter within which the mean of the rope's
// heading less the chord's (read at each fix past the settling, corrected
// for its start from zero) lies on a straight: there the chord's middle
// place may lie as far off it as the receiver's scatter past a clean
// one's and still be no bend. A gentle curve the boom reads as straight
// leaves the chord lagging one way (R1000: 0.14-0.26 degrees over its
// 5-9.5 m), a curve's exit too, and a single offset within the scatter
// cannot tell either from noise (8-9 mm at the middle place with 2 cm of
// noise, read as a 0.3 degree lag, left noisy straights after a headland
// turn to the rope's heading). Measured on the seam sweep's noisy fixed
// booms over straights, R1000 curves and R100 exits at all five look-ahead
// settings: at 0.25 nine noisy R1000 drives gained a record, at 0.12
// three, at 0.08 none, and noisy straights after a U-turn none worse than
// before the chord's bend test existed.
constexpr double kChordLeadShare = 0.08;
constexpr int kLeastLeads = 2;
// Degrees within which the chord and the rope's heading differ by the
// receiver's scatter alone; further apart the path bent under the chord,
// and the heading is the boom's.
constexpr double kChordAgreement = 1.0;
// Degrees of heading change in one boom step past which the boom turns (a
// headland turn, a reversal): the chord starts again.
constexpr double kTurningStep = 2.0;
// Degrees of heading between the boom's places at which it turned (a
// headland turn, not the scatter of a straight's), and metres past such a
// turn before the chord may start and the heading's scatter is read: the
// tow rope's heading swings in behind the turn a tenth of a degree a
// place, and a chord over that bends short.
constexpr double kPlaceTurn = 5.0;
constexpr double kSettleMetres = 10.0;
// Weight of each boom step in the heading's scatter (a mean over some ten).
constexpr double kJitterWeight = 0.1;
// The scatter is also read from the steps where the change of the heading
// step turns its sign alone, as the receiver's scatter does at most steps;
// the swing in behind a headland turn and a curve's entry move it one way
// over several steps. That mean is corrected for its start from zero (at
// 1-2 Hz, places 3-6 m apart, the plain mean is still half the scatter
// 30-40 m past the settling, and a noisy straight was left to the rope's
// heading there), and stands once kLeastReversals are read: the first may
// be a curve's entry met as the swing-in ends (a 2 Hz entry at R800, 23 m
// past the turn: 0.11 degrees against the chord's 0.14 degree lag). Once
// kJitterCapFrom are read, each is taken up to kJitterCap times the mean
// so far: on noisy straights at 1-20 Hz the largest change is 2.3-3.8
// times the mean, the tenth largest of a hundred twice it, and a step
// beyond that is a one-off turn. The changes that turn their sign are the
// larger ones: their mean is kReversalExcess times the mean over every
// step (noisy straights 30 m and more past the turn: 1.15, 1.12, 1.10,
// 1.16 and 1.19 at 1, 2, 5, 10 and 20 Hz), and stands for that mean over
// it.
constexpr int kLeastReversals = 2;
constexpr int kJitterCapFrom = 3;
constexpr double kJitterCap = 3.0;
constexpr double kReversalExcess = 1.15;
// The machine's own newest trail is left out of the section test up to the
// look-ahead distance and this much more (metres) behind the boom centre.
constexpr double kOwnTrailMargin = 0.5;
// Metres below which the look-ahead line lies on the boom, which stands.
constexpr double kStandingLookAhead = 0.01;

// The boom's ends a share of the way from its place `from` to the next,
// `to`, along the turn between them: the chord between places metres apart
// runs inside it.
void AlongTurnBetween(const CPoint from[2], const CPoint to[2], double share, double width, CPoint& left,
                      CPoint& right) {
    const CPoint c0 = (from[0] + from[1]) * 0.5, c1 = (to[0] + to[1]) * 0.5;
    const double h0 = from[0].GetHeadingTo(from[1]) - 90.0;
    const double turn = std::remainder(to[0].GetHeadingTo(to[1]) - 90.0 - h0, 360.0);
    const double arc = c0.DistanceTo(c1) / motion::ArcChord(turn, 1.0);
    const CPoint centre =
        Moved(c0, c0.GetHeadingTo(c1) - turn / 2.0 + share * turn / 2.0, motion::ArcChord(share * turn, share * arc));
    const double heading = h0 + share * turn;
    left = Moved(centre, heading + 270.0, width * 0.5);
    right = Moved(centre, heading + 90.0, width * 0.5);
}

double EffectiveLookAhead(double seconds) {
    return seconds == 0.0 ? kMinLookAhead : seconds;
}

// Metres of covered ground on the stretch from `from` to `to` (fractions of
// a line `length` metres long) that count against its section: all of it
// but a seam of up to `seam` metres at either end.
double OverlapWithin(const std::vector<SLineSpan>& spans, double from, double to, double length, double seam) {
    const double join = kSpanJoin / length;
    double total = 0.0;
    double runFrom = 0.0, runTo = 0.0;
    bool inRun = false;
    auto close = [&] {
        const double depth = (runTo - runFrom) * length;
        const bool atEnd = runFrom - from <= join || to - runTo <= join;
        if (!(atEnd && depth <= seam)) total += depth;
    };
    for (const SLineSpan& span : spans) {
        if (span.From >= to) break;
        const double lo = std::max(span.From, from), hi = std::min(span.To, to);
        if (!(hi > lo)) continue;
        if (inRun && lo - runTo <= join) {
            runTo = std::max(runTo, hi);
            continue;
        }
        if (inRun) close();
        runFrom = lo;
        runTo = hi;
        inRun = true;
    }
    if (inRun) close();
    return total;
}

// `p` carried with a rigid boom whose point `pivot` travels `distance`
// metres from `heading` along an arc turning `curvature` degrees a metre.
CPoint CarriedAlongArc(const CPoint& p, const CPoint& pivot, double heading, double curvature, double distance) {
    const double turn = curvature * distance * DegToRad;
    const CPoint moved = motion::AlongArc(pivot, heading, curvature, distance);
    // Compass headings grow clockwise: the boom turns clockwise by `turn`.
    const double c = std::cos(turn), s = std::sin(turn);
    const CPoint v = p - pivot;
    return moved + CPoint(v.x * c + v.y * s, v.y * c - v.x * s);
}

int64_t SecondsToUs(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0 ? static_cast<int64_t>(std::llround(seconds * 1e6)) : 0;
}

}  // namespace

// ---- CSectionMaskHistory ----------------------------------------------------

int CSectionMaskHistory::LookAheadFixes(double seconds, double interval) {
    if (!(interval > 0.0) || !std::isfinite(seconds)) return 1;
    const double fixes = std::ceil(seconds / interval - kFixJitter);
    return fixes >= 1.0 ? static_cast<int>(std::min(fixes, 1e6)) : 1;
}

namespace {

// Whether `e`'s mask for a look-ahead of `fixes` fixes (or, not counted,
// of `seconds`) applies at `nowUs`.
bool Reached(const CSectionMaskHistory::SEntry& e, int fixes, double seconds, int64_t nowUs) {
    if (fixes > 0 && e.FixInterval > 0.0) {
        const double passed = static_cast<double>(nowUs - e.TimeUs) / (e.FixInterval * 1e6);
        return std::floor(passed + 0.5) >= fixes;
    }
    return nowUs - e.TimeUs >= SecondsToUs(seconds);
}

}  // namespace

void CSectionMaskHistory::Push(const SEntry& entry, double keepSeconds) {
    entries_.push_back(entry);
    // The oldest entry goes once the next one applies itself for the
    // longest look-back.
    while (entries_.size() > 1) {
        const SEntry& next = entries_[1];
        if (!Reached(next, std::max(next.OnFixes, next.OffFixes), keepSeconds, entry.TimeUs)) break;
        entries_.pop_front();
    }
    while (entries_.size() > kMaxEntries) entries_.pop_front();
}

bool CSectionMaskHistory::MasksAt(int64_t nowUs, double onSeconds, double offSeconds, uint16_t& onMask,
                                  uint16_t& offMask) const {
    if (entries_.empty()) return false;
    auto newestApplying = [&](bool on) -> const SEntry& {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (Reached(*it, on ? it->OnFixes : it->OffFixes, on ? onSeconds : offSeconds, nowUs)) return *it;
        }
        return entries_.front();
    };
    onMask = newestApplying(true).OnMask;
    offMask = newestApplying(false).OffMask;
    return true;
}

// ---- CLookAheadCount ----------------------------------------------------------

void CLookAheadCount::Fix(int64_t nowUs, double interval, double onSeconds, double offSeconds) {
    if (!(interval > 0.0) || !std::isfinite(interval)) {
        Reset();
        return;
    }
    // A missed fix is a whole interval more; anything else starts again.
    const double expectUs = (interval_ > 0.0 ? interval_ : interval) * 1e6;
    int64_t index = 0;
    bool restart = span_.empty() || std::fabs(interval - interval_) > kRateChange * interval_;
    if (!restart) {
        const double gap = static_cast<double>(nowUs - span_.back().Us);
        index = std::llround(gap / expectUs);
        restart = index < 1 || std::fabs(gap - static_cast<double>(index) * expectUs) > kRateChange * expectUs;
        index += span_.back().Index;
    }
    if (restart) {
        span_.clear();
        index = 0;
    }
    span_.push_back(SFixAt{nowUs, index});
    while (span_.size() > kSpanFixes) span_.pop_front();
    const SFixAt& first = span_.front();
    const SFixAt& last = span_.back();
    error_ = 0.0;
    if (last.Index == first.Index) {
        interval_ = interval;
    } else {
        const double fixes = static_cast<double>(last.Index - first.Index);
        const double us = static_cast<double>(last.Us - first.Us) / fixes;
        interval_ = us * 1e-6;
        // The mean delay of a fix off the span's even beat: the two ends'
        // delays over the span are the rate's error.
        double delay = 0.0;
        for (const SFixAt& f : span_)
            delay += std::fabs(static_cast<double>(f.Us - first.Us) - static_cast<double>(f.Index - first.Index) * us);
        delay /= static_cast<double>(span_.size());
        error_ = 2.0 * delay / fixes / us / interval_;
    }
    const double seconds[2] = {offSeconds, onSeconds};
    for (int side = 0; side < 2; ++side) {
        SHeld& held = held_[side];
        int fixes = CSectionMaskHistory::LookAheadFixes(seconds[side], interval_);
        const double reach = seconds[side] / interval_ - kFixJitter;
        const double hold = kCountHold * error_ * seconds[side];
        if (held.Fixes > 0 && held.Seconds == seconds[side] && reach > held.Fixes - 1 - hold &&
            reach <= held.Fixes + hold)
            fixes = held.Fixes;
        held = SHeld{seconds[side], fixes};
    }
}

// ---- CBoomSectionManager ------------------------------------------------------

CBoomSectionManager::CBoomSectionManager(const CKernelContext& context) : ctx_(context) {
    LoadSettings();
    onKey_ = onLength_;
    offKey_ = offLength_;
}

CBoomSectionManager::~CBoomSectionManager() {
    pod_ = nullptr;
}

void CBoomSectionManager::GatherLookAhead() {
    gathered_.reset();
    // Both lines start from one reading of the machine position and the section layout.
    CMachinePosition position;
    uint32_t layoutId = 0;
    const bool started = LookAheadPosition(position, layoutId);
    double reach[2] = {};
    for (const bool side : {false, true}) {
        SLookAheadLine& g = gatheredLines_[side];
        g.PaintBelow = UINT32_MAX;
        g.Valid = started;
        if (started) LookAheadLine(position, layoutId, side, g.Line, reach[side]);
    }
    // One scan back over the own trail serves both lines (one boom centre).
    if (started) {
        const CCoverageLine& onLine = gatheredLines_[1].Line;
        OwnTrailStarts(position.BoomCentre, (onLine.Start + onLine.End) * 0.5, reach, gatheredLines_[0].PaintBelow,
                       gatheredLines_[1].PaintBelow);
    }
    linesGathered_ = true;
    if (!gatheredLines_[1].Valid || !gatheredLines_[0].Valid) return;
    const CCoverageLine& on = gatheredLines_[1].Line;
    const CCoverageLine& off = gatheredLines_[0].Line;
    const uint32_t onBelow = gatheredLines_[1].PaintBelow, offBelow = gatheredLines_[0].PaintBelow;
    const SGridRange a = CCoverageStrips::RangeNear(on, implementWidth_);
    const SGridRange b = CCoverageStrips::RangeNear(off, implementWidth_);
    const SGridRange both{std::min(a.Column0, b.Column0), std::min(a.Row0, b.Row0), std::max(a.Column1, b.Column1),
                          std::max(a.Row1, b.Row1)};
    gathered_ = std::make_unique<CCoverageStrips>(ctx_.Job->CoverageGrid, *ctx_.Job, both, std::max(onBelow, offBelow));
}

uint16_t CBoomSectionManager::BelowCount() const {
    return static_cast<uint16_t>((1u << sectionCount_) - 1u);
}

void CBoomSectionManager::LoadSettings() {
    if (ctx_.Work != nullptr) {
        std::lock_guard<std::recursive_mutex> hold(ctx_.Work->GetLock());
        onLength_ = std::max(1, ctx_.Work->SectionOnLookAhead);
        offLength_ = std::max(1, ctx_.Work->SectionOffLookAhead);
    }
    CRigParams* rig = ctx_.Rig();
    if (rig == nullptr) return;
    sectionCount_ = std::clamp<int>(rig->SectionParams.NumberOfSections, 0, kMaxBoomSections);
    implementWidth_ = rig->SectionParams.GetTotalWidth();
    fixedBoom_ = rig->LayoutParams.FixedBoom;
    const CLayoutParams& l = rig->LayoutParams;
    implement_ = SImplementLayout{l.FixedBoom, l.AntToBoom, l.AntToHitch, l.HitchToAxle, l.AxleToBoom, implementWidth_};

    auto pod = [&](const auto& record) {
        onTime_ = record.LookAheadOn;
        offTime_ = record.LookAheadOff;
        coverageControl_ = record.CoverageControl;
    };
    auto vrc = [&](const auto& record) {
        onTime_ = record.LookAheadOn;
        offTime_ = record.LookAheadOff;
        coverageControl_ = 0;
        autoShutOff_ = record.AutoShutOff;
    };
    switch (rig->ControlType.load()) {
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6120: pod(rig->Mistbox6106Params); break;
        case ect_AUTO_SPRAY_BOOM_6107: pod(rig->Mistbox6107Params); break;
        case ect_AUTO_SPRAY_BOOM_6110: pod(rig->Mistbox6110Params); break;
        case ect_AUTO_SPRAY_BOOM_6107H: pod(rig->Mistbox6107HParams); break;
        case ect_AUTO_SPRAY_BOOM_6109H: pod(rig->Mistbox6109HParams); break;
        case ect_AUTO_SPRAY_BOOM_XXXX: pod(rig->MistboxXXXXParams); break;
        case ect_VRC_8000: vrc(rig->VRC8000Params); break;
        case ect_VRC_8500: vrc(rig->VRC8500Params); break;
        default:
            onTime_ = offTime_ = 0.0;
            coverageControl_ = 0;
            break;
    }
}

void CBoomSectionManager::Update() {
    try {
        CRigParams* rig = ctx_.Rig();
        if (rig == nullptr || ctx_.Work == nullptr || ctx_.Job == nullptr) return;
        const int32_t type = rig->ControlType.load();
        if (pod_ != nullptr) {
            UpdatePod();
        } else if (type == ect_VRC_8000 || type == ect_VRC_8500) {
            UpdateVariableRate();
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CBoomSectionManager::ApplySwitches(uint16_t& mask, bool automatic) const {
    // The switches read at once, not under a lock each.
    const auto states = pod_->GetSwitchStates();
    for (int i = 0; i < sectionCount_; ++i) {
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        const uint8_t state = i < kPodSwitchCount ? states[static_cast<size_t>(i)] : 2;
        if (state == 0) mask = static_cast<uint16_t>(mask & ~bit);
        else if (state == 1 && automatic) mask = static_cast<uint16_t>(mask | bit);
    }
}

double CBoomSectionManager::BoomHeading(const CMachinePosition& position) const {
    if (fixedBoom_) return position.MachineHeading;
    // A trailed boom travels along its own axis, towards the hitch, and its
    // ends are laid square to it. The line to the antenna bends away from
    // that axis by the drawbar's angle, so while the implement swings in
    // behind a turn it would lay the look-ahead beside the boom's path.
    const CPoint& centre = position.BoomCentre;
    if (!position.Hitch.IsUnset() && centre.DistanceTo(position.Hitch) > kMinAxis)
        return centre.GetHeadingTo(position.Hitch);
    return centre.GetHeadingTo(position.Antenna);
}

double CBoomSectionManager::StraightHeading(const CMachinePosition& position) const {
    const double heading = BoomHeading(position);
    const CPoint& present = position.BoomCentre;
    if (!fixedBoom_ || chord_.front().IsUnset() || present.IsUnset()) return heading;
    // The path under the chord went straight: the places between lie on it.
    const CPoint ahead = present - chord_.front();
    const double length = ahead.Length();
    // Until the chord stands behind a headland turn the rope's heading,
    // still carrying the swing's tail, serves. Walking the antenna's
    // straight there instead puts a straight's line on it (a 15 m boom at
    // 2 Hz, 3 s ahead: 3.4 cm off along the rope), but a gentle curve
    // entered 20 m past the turn reads the same in every fix up to then:
    // over the seam sweep's clean 2 Hz entries 124 drives lost a record
    // 5-10 m into the curve, their masks worked out 1-12 m before the
    // antenna reached it, where the tail had bent the old line its way.
    if (!(length <= kLongestChord) || !(sinceTurn_ >= length + kSettleMetres)) return heading;
    double off = 0.0;
    for (size_t i = 1; i < chord_.size(); ++i) {
        const CPoint p = chord_[i] - chord_.front();
        off = std::max(off, std::fabs(p.x * ahead.y - p.y * ahead.x) / length);
    }
    // The chord's own error against the heading's scatter: where the path
    // bends under it (a gentle curve's entry), it lags the tangent by
    // kChordBendLag times its places' offset over its length, and at the
    // look-ahead distance that lag moved the line centimetres outside the
    // curve. A heading steadier than that (a boom set square to a steady
    // course, not pulled on a rope) stays.
    // The heading's scatter is at least what the receiver's own scatter
    // past a clean one's gives it over the rope (none on a clean receiver,
    // where the test stands as it was).
    const double noise = std::sqrt(std::max(0.0, position.AntennaScatter - kScatterFloor));
    const double jitter = std::max(headingJitter_, kRopeJitter * noise / kTowRope * RadToDeg);
    // The middle place's offset within the scatter a place carries past a
    // clean receiver's is that scatter, no bend, while the chord has not
    // lagged the heading one way over the fixes since the settling
    // (kChordLeadShare). That is the place's own scatter: at 1 Hz the
    // receiver's, the third lowest reading over fits leaving one to three
    // places free, lay 3 mm past the floor where the places carry 8.7 mm
    // (1 cm across the path), and a 9 mm offset at the middle place, read
    // as a 0.23 degree lag, left a noisy straight after a U-turn to the
    // rope's heading: an end section opened over a 12.8 cm overlap. The
    // heading's scatter and the lead's share of it stay on the receiver's
    // low reading: fits straddling a gentle curve's entry read its bend as
    // scatter (R1000 at 2 Hz: 18 mm past the floor, read as a place's
    // own), and with that the chord lagging the curve passed for straight.
    double bend = off;
    if (leadCount_ >= kLeastLeads && std::fabs(leadMean_) <= kChordLeadShare * jitter)
        bend = std::max(0.0, off - std::sqrt(std::max(0.0, position.AntennaPlaceScatter - kScatterFloor)));
    if (!(bend <= kChordStraight) || !(kChordBendLag * bend / length * RadToDeg < jitter)) return heading;
    const double chord = chord_.front().GetHeadingTo(present);
    return std::fabs(SignedHeadingDifference(heading, chord)) <= kChordAgreement ? chord : heading;
}

bool CBoomSectionManager::SwungInOntoStraight(const CMachinePosition& position, double window, double& heading) const {
    const SPathMotion& antenna = position.AntennaMotion;
    const SPathMotion& boom = position.BoomMotion;
    const CPoint& present = position.Antenna;
    // A fixed boom on its rope swings in behind a headland turn over the
    // settling, and its track reads that swing as a turn for as long as the
    // longest window it reads reaches back over it: at 5 Hz, 14 m into the
    // pass, a turn of R700 over its 12 m window where the antenna on the
    // pass read none, and the line carried 2-3 s along it lay 4-6 cm off.
    // A trailed implement swings in behind a U-turn for some seven body
    // lengths (AfterHeadlandTurn), and the antenna's fits over the window
    // take in the turn's end for metres past it: 20 m past a U-turn at
    // 10 Hz they read its bend as scatter 3 mm past a clean receiver's,
    // the walk's noise from it (7 cm at 3 s) outweighed the swing (4.7
    // cm), and the line went on along the boom's axis, still swung across
    // the straight, 3.7 cm off.
    const bool fixedSwing = fixedBoom_ && !turnAtJump_ && sinceTurn_ < kSettleMetres + CMotionTrack::kLongWindow &&
                            boom.Curvature != 0.0;
    const bool trailedSwing = !fixedBoom_ && position.AfterHeadlandTurn;
    if (!(fixedSwing || trailedSwing) || antenna.Curvature != 0.0 || present.IsUnset()) return false;
    // The chord from the oldest place within `longest` of the present one,
    // over the places between: those a step or more from either end, and
    // with `every` also those nearer (each tells the receiver's scatter
    // apart from a clean one's, though not a bend).
    auto straight = [&](const auto& places, double longest, bool every) {
        size_t from = 0;
        while (from < places.size() && !(places[from].DistanceTo(present) <= longest)) ++from;
        if (from == places.size()) return false;
        const CPoint ahead = present - places[from];
        const double length = ahead.Length();
        int between = 0;
        for (size_t i = from + 1; i < places.size(); ++i) {
            const bool apart = places[i].DistanceTo(present) >= kChordMetres &&
                               (!every || places[i].DistanceTo(places[from]) >= kChordMetres);
            if (!apart && !every) continue;
            const CPoint p = places[i] - places[from];
            if (!(std::fabs(p.x * ahead.y - p.y * ahead.x) / length <= kAntennaStraight)) return false;
            if (apart) ++between;
        }
        if (between == 0) return false;
        heading = places[from].GetHeadingTo(present);
        return true;
    };
    // A trailed implement's chord spans the walk's window (at 1 Hz three
    // fix steps: within kLongestChord no fix lies between) through every
    // fix past the turn: through places 2.5 m apart, 2 cm of noise lay
    // within 3 mm of the chord now and then (a 3 x 1 m boom at 5 Hz, the
    // chord 0.12 degrees off, a record worse), through every fix on the
    // sweep's noisy straights after a U-turn never. The walk pulls the
    // implement along the straight from where it lies, swung in or not.
    if (!fixedBoom_) return straight(antennaFixes_, window, true);
    if (!straight(antennaPlaces_, kLongestChord, false)) return false;
    // The boom on its rope lies on that straight as closely as the places
    // do: it has swung in, and will follow the antenna along it. (While it
    // still swings in, it leans off the straight, and the walk on the
    // antenna's readings or the boom's own turn serves as before.)
    const double lean = SignedHeadingDifference(heading, BoomHeading(position)) * DegToRad;
    return std::fabs(implement_.AntToBoom * std::sin(lean)) <= kAntennaStraight;
}

void CBoomSectionManager::ResetJitter() {
    headingJitter_ = stepJitter_ = reversalMean_ = reversalJitter_ = lastHeadingChange_ = 0.0;
    reversals_ = 0;
    leadSum_ = leadMean_ = 0.0;
    leadCount_ = 0;
}

void CBoomSectionManager::ReadJitter(double change) {
    const double size = std::fabs(change);
    stepJitter_ += (size - stepJitter_) * kJitterWeight;
    if (change * lastHeadingChange_ < 0.0) {
        const double reading = reversals_ >= kJitterCapFrom ? std::min(size, kJitterCap * reversalJitter_) : size;
        reversalMean_ += (reading - reversalMean_) * kJitterWeight;
        ++reversals_;
        reversalJitter_ = reversalMean_ / (1.0 - std::pow(1.0 - kJitterWeight, reversals_));
    }
    lastHeadingChange_ = change;
    // The mean of every step keeps what it read of the swing-in: over it
    // the rope's heading is no steadier than the chord, which stands for
    // it on a clean pass (read from the reversals alone, fifteen clean 2 Hz
    // entries after a U-turn were one record worse).
    headingJitter_ =
        reversals_ >= kLeastReversals ? std::max(stepJitter_, reversalJitter_ / kReversalExcess) : stepJitter_;
}

void CBoomSectionManager::ReadTurn() {
    std::lock_guard<std::recursive_mutex> hold(ctx_.Work->GetLock());
    turnCurvature_ = ctx_.Work->MachinePosition.BoomMotion.Curvature;
    fixInterval_ = ctx_.Work->MachinePosition.FixInterval;
    const CPoint& centre = ctx_.Work->MachinePosition.BoomCentre;
    if (centre.x != boomCentre_.x || centre.y != boomCentre_.y) {
        // A new fix (idle passes repeat the last one's place).
        count_.Fix(ctx_.GetClock().NowUs(), fixInterval_, EffectiveLookAhead(onTime_), EffectiveLookAhead(offTime_));
        const double step = boomCentre_.IsUnset() || centre.IsUnset() ? 0.0 : centre.DistanceTo(boomCentre_);
        boomStep_ = step <= kJumpMetres ? step : 0.0;
        boomCentre_ = centre;
        // The antenna's places since its heading turned between two of
        // them: a headland turn's arc turns it by tens of degrees from one
        // place to the next, so the places kept after the last such step
        // (its far end on) lie past the arc.
        const CPoint& antenna = ctx_.Work->MachinePosition.Antenna;
        bool restarted = false;
        if (antenna.IsUnset() || antennaPlaces_.empty() || !(antenna.DistanceTo(antennaPlaces_.back()) <= kJumpMetres)) {
            antennaPlaces_.assign(1, antenna);
            antennaStep_ = UNSET_HEADING;
            restarted = true;
        } else if (antenna.DistanceTo(antennaPlaces_.back()) >= kChordMetres) {
            const double heading = antennaPlaces_.back().GetHeadingTo(antenna);
            if (antennaStep_ != UNSET_HEADING && !(std::fabs(SignedHeadingDifference(antennaStep_, heading)) <= kPlaceTurn)) {
                antennaPlaces_.clear();
                restarted = true;
            }
            antennaPlaces_.push_back(antenna);
            antennaStep_ = heading;
            // Only the places a chord may span are kept.
            while (antennaPlaces_.size() > 2 && antennaPlaces_[1].DistanceTo(antenna) > kLongestChord)
                antennaPlaces_.erase(antennaPlaces_.begin());
        }
        // Every fix's place since the same turning step, over the longest
        // window a turn is read over (a trailed implement's straight behind
        // a U-turn, SwungInOntoStraight).
        if (restarted) antennaFixes_.clear();
        antennaFixes_.push_back(antenna);
        while (antennaFixes_.size() > 2 && antennaFixes_[1].DistanceTo(antenna) > CMotionTrack::kLongWindow)
            antennaFixes_.pop_front();
        const double heading = BoomHeading(ctx_.Work->MachinePosition);
        const double headingStep = SignedHeadingDifference(lastHeading_, heading);
        lastHeading_ = heading;
        sinceTurn_ += boomStep_;
        const bool turning = !(std::fabs(headingStep) <= kTurningStep);
        bool placed = false;
        if (centre.IsUnset() || !(step <= kJumpMetres) || chord_.back().IsUnset() || turning) {
            chord_ = {CPoint(), CPoint(), centre};
            lastHeadingStep_ = 0.0;
            ResetJitter();
            // A start or a jump is no turn: the heading there starts afresh.
            if (!turning) placeHeading_ = heading;
            placed = turning;
        } else {
            // The heading's scatter is read on settled ground: its swing in
            // behind a headland turn is no scatter, and counted as such it
            // let a chord lagging a curve's entry stand for the heading.
            if (sinceTurn_ >= kSettleMetres)
                ReadJitter(headingStep - lastHeadingStep_);
            else
                ResetJitter();
            lastHeadingStep_ = headingStep;
        }
        if (centre.DistanceTo(chord_.back()) >= kChordMetres) {
            chord_ = {chord_[1], chord_[2], centre};
            placed = true;
        }
        if (placed) {
            if (!(std::fabs(SignedHeadingDifference(placeHeading_, heading)) <= kPlaceTurn)) {
                sinceTurn_ = 0.0;
                turnAtJump_ = !(step <= kJumpMetres);
            }
            placeHeading_ = heading;
        }
        // The rope's heading less the chord's, once the chord spans its
        // places (kChordLeadShare).
        if (sinceTurn_ >= kSettleMetres && !chord_.front().IsUnset() && !centre.IsUnset() &&
            centre.DistanceTo(chord_.front()) >= kChordMetres) {
            const double lead = SignedHeadingDifference(chord_.front().GetHeadingTo(centre), heading);
            leadSum_ += (lead - leadSum_) * kJitterWeight;
            ++leadCount_;
            leadMean_ = leadSum_ / (1.0 - std::pow(1.0 - kJitterWeight, leadCount_));
        }
    }
}

void CBoomSectionManager::UpdatePod() {
    LoadSettings();
    ReadTurn();
    onMask_ = offMask_ = resultMask_ = kAllBoomSections;
    const bool automatic = ctx_.Work->GetAutoSectionControl();
    if (automatic) GatherLookAhead();
    if (automatic) LookAheadMask(onMask_, true);
    ApplySwitches(onMask_, automatic);
    if (automatic) LookAheadMask(offMask_, false);
    ApplySwitches(offMask_, automatic);
    gathered_.reset();
    linesGathered_ = false;
    resultMask_ = static_cast<uint16_t>(offMask_ | (onMask_ & BelowCount()));

    bool applicationOn;
    double speed;
    {
        std::lock_guard<std::recursive_mutex> hold(ctx_.Work->GetLock());
        applicationOn = ctx_.Work->ApplicationOn != 0;
        speed = ctx_.Work->MachinePosition.GroundSpeed;
    }
    const bool manualSections = pod_->GetManualSections();
    if (!applicationOn) {
        if (manualSections) {
            resultMask_ = 0;
            for (int i = 0; i < sectionCount_; ++i) {
                if (pod_->IsSectionOn(i + 1)) resultMask_ = static_cast<uint16_t>(resultMask_ | (1u << i));
            }
        } else {
            pod_->CloseAllSections();
            pod_->SetSectionsClosed(true);
            resultMask_ = 0;
        }
    } else if (!manualSections) {
        if (speed < kMinSectionSpeed && !pod_->IsManualOverride()) resultMask_ = 0;
        pod_->SetSections(sectionCount_, resultMask_);
        SendActiveWidth(resultMask_);
    }
    Publish();
}

void CBoomSectionManager::UpdateVariableRate() {
    LoadSettings();
    ReadTurn();
    onMask_ = offMask_ = resultMask_ = kAllBoomSections;
    if (autoShutOff_) {
        GatherLookAhead();
        LookAheadMask(onMask_, true);
        LookAheadMask(offMask_, false);
        gathered_.reset();
        linesGathered_ = false;
    } else {
        offMask_ = BelowCount();
    }
    resultMask_ = static_cast<uint16_t>(offMask_ | (onMask_ & BelowCount()));
    bool applicationOn;
    {
        std::lock_guard<std::recursive_mutex> hold(ctx_.Work->GetLock());
        applicationOn = ctx_.Work->ApplicationOn != 0;
    }
    if (!applicationOn) resultMask_ = 0;
    if (reportActive_) reportActive_(applicationOn && resultMask_ != 0);
    Publish();
}

void CBoomSectionManager::Publish() {
    CWorkCollection& work = *ctx_.Work;
    work.SetSectionMask(resultMask_);
    auto feed = [](CLList<uint16_t>& queue, int32_t& key, int32_t length, uint16_t mask) {
        std::lock_guard<std::recursive_mutex> hold(queue.GetLock());
        queue.Add(key++, mask);
        while (queue.GetCount() > length) queue.Remove(queue.GetHead()->key);
    };
    {
        std::lock_guard<std::recursive_mutex> hold(work.GetLock());
        feed(work.SectionOnQueue, onKey_, onLength_, onMask_);
        feed(work.SectionOffQueue, offKey_, offLength_, offMask_);
    }
    // Each mask applies at the fix the look-ahead placed the boom at.
    const CSectionMaskHistory::SEntry entry{ctx_.GetClock().NowUs(), onMask_,          offMask_,
                                            count_.Interval(),        count_.Fixes(true), count_.Fixes(false)};
    history_.Push(entry, std::max(EffectiveLookAhead(onTime_), EffectiveLookAhead(offTime_)));
}

bool CBoomSectionManager::AppliedMaskAt(int64_t nowUs, uint16_t& mask) const {
    uint16_t on = 0, off = 0;
    if (!history_.MasksAt(nowUs, EffectiveLookAhead(onTime_), EffectiveLookAhead(offTime_), on, off)) return false;
    mask = static_cast<uint16_t>(off | (on & BelowCount()));
    return true;
}

void CBoomSectionManager::LookAheadMask(uint16_t& mask, bool on) {
    CCoverageLine line;
    uint32_t paintBelow = UINT32_MAX;
    if (linesGathered_) {
        const SLookAheadLine& g = gatheredLines_[on];
        if (!g.Valid) return;
        line = g.Line;
        paintBelow = g.PaintBelow;
    } else {
        CMachinePosition position;
        uint32_t layoutId = 0;
        double reach = 0.0;
        if (!LookAheadPosition(position, layoutId)) return;
        LookAheadLine(position, layoutId, on, line, reach);
        paintBelow = OwnTrailStart(position.BoomCentre, reach, (line.Start + line.End) * 0.5);
    }
    lastLookAhead_ = line;
    ComputeSectionMask(line, mask, paintBelow);
}

bool CBoomSectionManager::LookAheadPosition(CMachinePosition& position, uint32_t& layoutId) const {
    {
        std::lock_guard<std::recursive_mutex> hold(ctx_.Work->GetLock());
        if (ctx_.Work->FixHistory.GetCount() < 3) return false;
        position = ctx_.Work->MachinePosition;
    }
    if (ctx_.Job->CoverageRecords.GetCount() < 2) return false;
    const CSectionData* layout = ctx_.Job->GetLatestSectionData();
    layoutId = layout != nullptr ? layout->Id : 0;
    return true;
}

void CBoomSectionManager::LookAheadLine(const CMachinePosition& position, uint32_t layoutId, bool on,
                                        CCoverageLine& line, double& reach) {
    const double t = EffectiveLookAhead(on ? onTime_ : offTime_);
    CPoint left = position.BoomLeft, right = position.BoomRight;
    // The boom stepped along the antenna's path ahead; before the fix rate
    // and the antenna's motion are known, and on straight ground, the boom
    // carried rigidly. On a curve a straight line ahead would leave the boom's path by
    // (v t)^2 / 2r, enough to find a neighbouring pass's seam deep under it.
    // The arc starts along the tangent at the boom's present place: the
    // last fix step, or the chord to the antenna of a trailed boom, lies
    // behind it or inside the turn, and carries the line off the path. A
    // trailed boom's tangent is its own axis, exact where a fit over the
    // metres behind lags while the implement swings in after a turn.
    if (StepAlongAntennaPath(position)) {
        left = stepped_.Left[on];
        right = stepped_.Right[on];
    } else {
        const SPathMotion& motion = position.BoomMotion;
        const double curvature = position.GroundSpeed >= kTurnMinSpeed && motion.Known ? motion.Curvature : 0.0;
        if (curvature == 0.0) {
            const double heading = StraightHeading(position);
            left.MoveBySpeedAndTime(heading, position.GroundSpeed, t);
            right.MoveBySpeedAndTime(heading, position.GroundSpeed, t);
        } else {
            const CPoint pivot = (left + right) * 0.5;
            const double distance = position.GroundSpeed / 3.6 * t;
            // The axis is the chord of the boom's last step, half a step's turn
            // behind the tangent.
            const double tangent = fixedBoom_ ? motion.Tangent : BoomHeading(position) + curvature * boomStep_ / 2.0;
            left = CarriedAlongArc(left, pivot, tangent, curvature, distance);
            right = CarriedAlongArc(right, pivot, tangent, curvature, distance);
        }
    }
    line = CCoverageLine(left, right);
    line.SectionDataId = layoutId;
    // The strips just laid behind the boom are the machine's own: a short
    // look-ahead would otherwise find them under its line.
    reach = std::fabs(position.GroundSpeed) / 3.6 * t + kOwnTrailMargin;
}

bool CBoomSectionManager::WalkOnReadings(const CMachinePosition& position, double interval, double reach,
                                         double window, SPathMotion& path, double& rate) {
    const SPathMotion& antenna = position.AntennaMotion;
    const SPathMotion& boom = position.BoomMotion;
    // Noise: places scattered beyond the floor a clean receiver leaves put
    // the tangent and turn read from them off, and the line off by that
    // times the reach (kNoiseReach).
    const double noise = kNoiseReach * std::sqrt(std::max(0.0, antenna.Scatter - kScatterFloor)) * reach / window;
    // Behind a U-turn a trailed implement swings in onto the antenna's
    // straight, its offset off it falling by e over each body length: its
    // axis points across the straight by the offset over the body length,
    // and the turn its track reads is the swing's, no path. Carried along
    // either, the line lies off the straight by about that offset times
    // the reach over the body length (a 4 m body's 15 m boom at 21 km/h,
    // masks worked out 12-27 m past the turn at 2 s and 3 s: straight on
    // along its axis 3-21 cm off, along the swing's turn 3-35 cm); the
    // walk pulls the implement along the straight as it will go, off by
    // the receiver's noise alone. Where that is the larger, the
    // look-ahead stands as it was.
    bool swingWalk = false;
    if (position.AfterHeadlandTurn && antenna.Curvature == 0.0) {
        const double swing = position.HeadlandSwing * reach / implement_.BodyLength();
        swingWalk = noise <= swing;
        if (!swingWalk && boom.Curvature == 0.0) return false;
    }
    // The turn the antenna reads, taken back over the metres between it
    // and the boom by the turn's growth: the turn the boom should read.
    const double behind = fixedBoom_ ? std::max(0.0, implement_.AntToBoom) : implement_.AntToHitch + implement_.BodyLength();
    // The antenna's growth counts where the boom, following it, reads the
    // same growth within a half: at a curve's entry the antenna's window
    // can read its step as growth the boom's does not, and the line grown
    // on from it lay outside the curve (on R50 at 25 km/h an end section
    // open over a 10 cm overlap).
    const double growth = antenna.CurvatureRate;
    const bool spiral = growth * boom.CurvatureRate > 0.0 &&
                        std::fabs(boom.CurvatureRate - growth) <= kSpiralGrowthAgreement * std::fabs(growth);
    const double antennaRate = spiral ? growth : 0.0;
    // The turn grows over the metres between the two by the growth both
    // read, or else by the boom's own: the boom reads the turn the antenna
    // had that far back, so where the boom's turn grows the antenna's is
    // its turn grown on. An antenna window that reads no such growth there
    // straddles a spiral's start (at 2 Hz, 12 m into an R400 -> R50
    // spiral, it read the boom's turn and no growth, and the line walked
    // on along it closed a trailed boom's end section over a 2 cm seam).
    const double growthBehind = spiral ? growth : boom.CurvatureRate;
    const double leads = antenna.Curvature - growthBehind * behind - boom.Curvature;
    const double apart = std::fabs(leads);
    // Within kSettledTurn the two differ by what the boom on its rope
    // reads behind a steady turn; past it the antenna's path changed. Where
    // its newest places show a change the boom's turn does not (yet), the
    // walk reads the path from the places since the change alone.
    const bool settled = position.SwingingIn || apart <= kSettledTurn;
    const SPathMotion& since = position.AntennaSinceChange;
    const bool changed = since.Known && (!settled || std::fabs(since.Curvature - boom.Curvature) > kSettledTurn);
    // On a clean receiver (its own scatter at the floor) the antenna's
    // places lie off its fit because the path changed under its window
    // (the long window reaching back over a gentle curve's entry), not from
    // noise: the fit reads a turn between the two. A window half over the
    // change reads half the turn, within kSettledTurn of the boom's on a
    // turn up to twice that (R570 and wider), so there the test above
    // cannot tell it, and the boom's own turn serves as for any change.
    // Into R1000 at 5 Hz and 25 km/h, 15 m past the entry, the antenna's
    // fit read 0.045 of the curve's 0.057 degrees a metre (its places 5.3
    // mm about it, the boom's 1 mm about its own), and the line walked
    // along it lay 3.6 cm outside the curve 2 s ahead and 7.2 cm 3 s
    // ahead, carried along the boom's turn 0.8 and 1.5 cm; a trailed 36 m
    // boom's antenna fit there read no turn at all (7.2 mm about it, the
    // boom's 5 mm), walked 2 cm outside, carried 1 cm. Where the boom's fit
    // lies off its places as far (a 36 m boom at 2 Hz into R1000 past a
    // U-turn: 7.3 mm against the antenna's 5.0) its window straddles the
    // change as much, and its turn is no surer. On tighter turns a reading
    // half way differs from the boom's by more than kSettledTurn, and one
    // within it lies near the turn (at 5 Hz on R50, 12 m in, the antenna's
    // places 5.7 mm about its fit: walked, the line lay 1 cm nearer the
    // boom than carried). Where the newest places show the change
    // (AntennaSinceChange), they serve as before.
    const bool straddles = !position.SwingingIn && !since.Known && std::fabs(boom.Curvature) <= 2.0 * kSettledTurn &&
                           position.AntennaScatter <= kScatterFloor &&
                           antenna.Scatter > std::max(kScatterFloor, boom.Scatter);
    // While the implement, placed afresh after a gap in the fixes, swings
    // in onto the antenna's path, its own turn is no path at all; nor is
    // the turn the boom's track reads over its swing in behind a headland
    // turn, where the antenna past it reads none: carried along that turn,
    // a 3 m boom's line 3 s ahead lay 0.27 m off the straight it was
    // pulled onto. The boom's track reads it over its window past the
    // settling; over its long window too, that reach took in curves
    // entered 20 m into a pass, where the antenna's reading of a noisy
    // turn lapsed to none, and the walk along it closed sections over
    // seams. A jump onto a pass heading elsewhere reads as such a turn,
    // but nothing swings in behind it: the implement is placed afresh on
    // the new pass and the boom's track starts there. Walked along a noisy
    // antenna's lapse to no turn 2 m into a 50 m curve, a 3 x 1 m boom's
    // line 3 s ahead lay 2.9 m off the curve at 10 Hz, carried along the
    // boom's turn 0.12 m.
    const bool swingAfterTurn =
        !turnAtJump_ && sinceTurn_ < kSettleMetres + CMotionTrack::kWindow && antenna.Curvature == 0.0;
    const bool noCarry = position.SwingingIn || swingAfterTurn;
    // The walk on the window: a fit over a change of the path (a curve's
    // entry, an exit, a flip) reads its turn anywhere between the two, off
    // as far as the boom's, and its tangent off by the turn's difference
    // over half the window: the walk's line lies further off than the
    // carry's whatever else (walked on to the recording fix half a degree
    // moved the line 6 cm at 1 Hz), so there the boom goes along its own
    // turn.
    if (!swingWalk && !changed && !(settled && !straddles) && !noCarry) return false;
    // Each line's error at the look-ahead's distance, in metres; the walk
    // goes where its error is no larger than the carry's.
    // The boom's own turn, read from places a fix step apart on a tight
    // turn at 1 Hz, carries that noise as much.
    const bool tight = interval >= kSlowFixInterval && std::fabs(boom.Curvature) >= kTightTurn;
    // The carry: the boom's turn off the path's by `apart`, over the reach.
    const double lag = apart * DegToRad * reach * reach / 2.0;
    // At 1-2 Hz the walk's readings lag a clothoid's turn by half their
    // window (kClothoidLag, a measured factor on the carry's lag), told by
    // the antenna's and the boom's turns differing by more than a steady
    // turn leaves between them (kLongFixTurnAgreement); but not where the
    // antenna's turn has just closed most of that gap (a curve's entry,
    // where the boom swings onto the turn the antenna reads and the walk
    // follows the swing as it is pulled along chords fixes apart). At 2 Hz
    // a fixed boom's lines lie at their look-ahead time on such turns
    // (kFixChordSag), and the boom's own turn, read over the metres behind,
    // lags the clothoid further (fixed booms of 3-36 m over clothoids at
    // 20-25 km/h: 550 wrong records carried, 254 walked): there the walk
    // has no such error. A trailed boom's own turn still serves it at 2 Hz:
    // walked, its end section closed over a 2 cm seam past an S-bend's flip.
    const double turned = antennaTurns_.Read[0] - antennaTurns_.Read[1];
    const bool closing = turned * leads < 0.0 && apart < std::fabs(turned);
    const double carriedFrom = fixedBoom_ ? kSlowFixInterval : kLongFixInterval;
    const double unsure = std::max(0.0, apart - kLongFixTurnAgreement * std::fabs(boom.Curvature));
    const double clothoid =
        interval >= carriedFrom && !changed && !closing ? kClothoidLag * unsure * DegToRad * reach * reach / 2.0 : 0.0;
    // Newest places past a change are clean: there the window's scatter is
    // the change's, not noise.
    const double walkError = (since.Known ? 0.0 : noise) + clothoid;
    const double carryError = noCarry ? std::numeric_limits<double>::infinity() : lag + (tight ? noise : 0.0);
    if (!swingWalk && !(walkError <= carryError)) return false;
    path = changed ? since : antenna;
    rate = changed ? since.CurvatureRate : antennaRate;
    return true;
}

bool CBoomSectionManager::StepAlongAntennaPath(const CMachinePosition& position) {
    const SPathMotion& antenna = position.AntennaMotion;
    const SPathMotion& boom = position.BoomMotion;
    // The rate the look-ahead counts fixes by; the one read this fix where
    // none is counted yet.
    const double interval = count_.Interval() > 0.0 ? count_.Interval() : position.FixInterval;
    if (position.Antenna.x != antennaTurns_.At.x || position.Antenna.y != antennaTurns_.At.y) {
        // Once for each new place of the antenna (each look-ahead line asks).
        antennaTurns_.At = position.Antenna;
        antennaTurns_.Read[1] = antennaTurns_.Read[0];
        antennaTurns_.Read[0] = antenna.Known ? antenna.Curvature : std::numeric_limits<double>::quiet_NaN();
    }
    // On straight ground (the boom reads no turn, and the antenna's motion
    // is not read) the look-ahead goes straight ahead along the boom's
    // heading: the antenna's tangent read over a headland turn just left
    // is no heading.
    if (!(position.GroundSpeed >= kTurnMinSpeed) || !antenna.Known || !(interval > 0.0) ||
        position.TrailPoint.IsUnset() || position.BoomCentre.IsUnset() || (!fixedBoom_ && position.Hitch.IsUnset()))
        return false;
    // The look-ahead's distance: the walk reaches the fix the mask is
    // recorded with (CSectionMaskHistory::LookAheadFixes), up to an
    // interval past the look-ahead time.
    const double seconds[2] = {EffectiveLookAhead(offTime_), EffectiveLookAhead(onTime_)};
    int fixes[2];
    for (int i = 0; i < 2; ++i) {
        fixes[i] = count_.Fixes(i == 1);
        if (fixes[i] == 0) fixes[i] = CSectionMaskHistory::LookAheadFixes(seconds[i], interval);
    }
    const int most = std::max(fixes[0], fixes[1]);
    const double fixStep = position.GroundSpeed / 3.6 * interval;
    const double reach = fixStep * most;
    const double window =
        std::max(CMotionTrack::kWindow, static_cast<double>(CMotionTrack::kMinSamples - 1) * fixStep);
    // The boom's turn behind a headland turn, where it has swung in onto
    // the antenna's straight, is its track's memory of the swing: it is
    // pulled along the straight.
    SPathMotion path;
    double rate = 0.0;
    path.Known = SwungInOntoStraight(position, window, path.Tangent);
    if (!path.Known && !WalkOnReadings(position, interval, reach, window, path, rate)) return false;
    // Both lines come from one walk along the path; the two look-ahead
    // lines of a step ask for it in turn.
    const SteppedKey key{position.Antenna.x, position.Antenna.y, position.BoomCentre.x, position.BoomCentre.y,
                         position.TrailPoint.x, position.TrailPoint.y, position.Hitch.x, position.Hitch.y,
                         antenna.Tangent, antenna.Curvature, antenna.CurvatureRate, boom.Tangent, boom.Curvature,
                         boom.CurvatureRate, position.SwingingIn ? 1.0 : 0.0, interval,
                         position.GroundSpeed, seconds[0], seconds[1], boomStep_,
                         position.AntennaSinceChange.Known ? 1.0 : 0.0, position.AntennaSinceChange.Tangent,
                         position.AntennaSinceChange.Curvature, static_cast<double>(count_.Fixes(false)),
                         static_cast<double>(count_.Fixes(true)), path.Tangent};
    if (stepped_.Valid && stepped_.Key == key) return true;
    // The mask worked out now is recorded with the boom's place at the
    // fix the look-ahead time reaches (CSectionMaskHistory::LookAheadFixes,
    // the one rule both use): the boom is stepped along the fixes to come,
    // one interval apart, up to that one (in fewer, longer steps where a
    // long look-ahead at a high rate would take many).
    const int steps = std::min(most, kMostLookAheadFixes);
    const double step = position.GroundSpeed / 3.6 * interval * most / steps;
    int stopAt[2];
    for (int i = 0; i < 2; ++i) stopAt[i] = std::max(1, static_cast<int>(std::lround(static_cast<double>(fixes[i]) * steps / most)));
    // Fixes far apart on a gentle turn: each line lies at its look-ahead
    // time, that share of the step to its fix (kFixChordSag). Not behind a
    // U-turn, where a trailed implement swings in across each step (its
    // offset falling by e over each body length: by three quarters over a
    // 4 m body at 1 Hz and 21 km/h) onto straight passes that sag nowhere:
    // its line at the look-ahead time lies where the swing was, not where
    // the mask is recorded (at 0.3 s, 3.4 cm off the line where the boom
    // recorded 1.9, an end section open over 5.1 cm of the pass beside).
    const bool between = interval >= kLongFixInterval && steps == most && !position.AfterHeadlandTurn &&
                         step * step * std::fabs(path.Curvature) * DegToRad / 8.0 <= kFixChordSag;
    double share[2] = {1.0, 1.0};
    if (between)
        for (int i = 0; i < 2; ++i) share[i] = std::clamp(seconds[i] / interval - (fixes[i] - 1), 0.0, 1.0);
    SImplementPlace at;
    at.TrailPoint = position.TrailPoint;
    at.Hitch = position.Hitch;
    at.Axle = position.ImplementAxle;
    at.BoomCentre = position.BoomCentre;
    CPoint before[2] = {position.BoomLeft, position.BoomRight};
    for (int i = 1; i <= steps; ++i) {
        const double along = step * i;
        // The heading's turn to a place on a spiral, and the chord's (half
        // the turn's steady part, a third of its growth).
        const double turn = (path.Curvature + rate * along / 2.0) * along;
        const double chord = (path.Curvature / 2.0 + rate * along / 6.0) * along;
        const CPoint place = Moved(position.Antenna, path.Tangent + chord, motion::ArcChord(turn, along));
        const double heading = path.Tangent + turn;
        // The boom's ends are read only at the two fixes looked at (and the
        // fixes before them where a line lies between).
        const bool looked = stopAt[0] == i || stopAt[1] == i || (between && (stopAt[0] == i + 1 || stopAt[1] == i + 1));
        at = looked ? PullImplement(implement_, at, place, heading) : PullImplementPoints(implement_, at, place, heading);
        if (!looked) continue;
        const CPoint ends[2] = {at.BoomLeft(implementWidth_), at.BoomRight(implementWidth_)};
        for (int side = 0; side < 2; ++side) {
            if (stopAt[side] != i) continue;
            stepped_.Left[side] = ends[0];
            stepped_.Right[side] = ends[1];
            if (share[side] < 1.0)
                AlongTurnBetween(before, ends, share[side], implementWidth_, stepped_.Left[side], stepped_.Right[side]);
        }
        before[0] = ends[0];
        before[1] = ends[1];
    }
    stepped_.Key = key;
    stepped_.Valid = true;
    return true;
}

uint32_t CBoomSectionManager::OwnTrailStart(const CPoint& boomCentre, double reach, const CPoint& lookAhead) const {
    const double reaches[2] = {reach, reach};
    uint32_t first = UINT32_MAX, same = UINT32_MAX;
    OwnTrailStarts(boomCentre, lookAhead, reaches, first, same);
    return first;
}

void CBoomSectionManager::OwnTrailStarts(const CPoint& boomCentre, const CPoint& lookAhead, const double reach[2],
                                         uint32_t& first0, uint32_t& first1) const {
    CJobCollection& job = *ctx_.Job;
    auto& tree = job.CoverageRecords;
    uint32_t* first[2] = {&first0, &first1};
    first0 = first1 = UINT32_MAX;
    bool within[2] = {true, true};
    // The way the look-ahead carries the boom (none while it stands): the
    // trail just laid lies behind along it. A record ahead, within the
    // boom's swath, was laid before the machine turned round onto its own
    // pass, which the look-ahead is to find (it hid the pass for the on
    // time's reach and the on time after it, 13 m at 20 km/h). The pass
    // beside, turned from at a headland, stays left out near the boom as
    // before.
    CPoint ahead(0.0, 0.0);
    const double towards = lookAhead.IsUnset() || boomCentre.IsUnset() ? 0.0 : boomCentre.DistanceTo(lookAhead);
    if (towards > kStandingLookAhead) ahead = (lookAhead - boomCentre) * (1.0 / towards);
    std::lock_guard<std::recursive_mutex> hold(tree.GetLock());
    const uint32_t next = job.NextCoverageId();
    const CAvlNode<CCoverageData*>* node = nullptr;
    for (uint32_t id = next - 1; id >= 1 && id < next && (within[0] || within[1]); --id) {
        // Ids run on one by one: the node before is the next one back, without a search.
        node = tree.GetPrevHeld(node);
        if (node == nullptr || node->key1 != id || node->key2 != 0) node = tree.FindNodeHeld(id, 0, kAvlExact);
        const CCoverageData* r = node != nullptr ? node->data : nullptr;
        // A run's start marker (nothing applied) ends its trail.
        if (r == nullptr || (r->SectionsStatus & kAllBoomSections) == 0) break;
        const CPoint mid((r->LEasting + r->REasting) / 2.0, (r->LNorthing + r->RNorthing) / 2.0);
        const CPoint off = mid - boomCentre;
        if (off.x * ahead.x + off.y * ahead.y > kOwnTrailMargin &&
            std::fabs(off.x * ahead.y - off.y * ahead.x) < implementWidth_ / 2.0)
            break;
        const double distance = mid.DistanceTo(boomCentre);
        for (int k = 0; k < 2; ++k) {
            if (!within[k]) continue;
            within[k] = distance <= reach[k];
            if (within[k]) *first[k] = id;
        }
    }
}

void CBoomSectionManager::ComputeSectionMask(const CCoverageLine& line, uint16_t& mask, uint32_t paintBelow) {
    mask = 0;
    CJobCollection& job = *ctx_.Job;
    // Measured on the strips themselves, not on a raster: a raster's
    // staircase along a slanted seam reads as overlap, and its rounding can
    // hide an overlap of a few centimetres just as well.
    std::optional<CCoverageStrips> near;
    if (!gathered_) near.emplace(job.CoverageGrid, job, CCoverageStrips::RangeNear(line, implementWidth_), paintBelow);
    const std::vector<SLineSpan> spans = CoveredSpans(line, gathered_ ? *gathered_ : *near, job, paintBelow);
    if (spans.empty()) {
        mask = BelowCount();
        return;
    }
    const double length = std::hypot(line.End.x - line.Start.x, line.End.y - line.Start.y);
    SSectionLayout layout;
    if (!job.FindSectionLayout(line.SectionDataId, layout) || !layout.HasSpan()) {
        // Nothing to split the line by: open only over fresh ground.
        if (OverlapWithin(spans, 0.0, 1.0, length, kSeamAllowance) == 0.0) mask = BelowCount();
        return;
    }
    static constexpr int kPercent[8] = {0, 0, 5, 10, 20, 30, 40, 50};
    // "AVOID GAPS" leaves a section open only over ground left uncovered:
    // a seam is covered ground like any other.
    const double seam = coverageControl_ == 0 ? 0.0 : kSeamAllowance;
    for (int i = 0; i < sectionCount_ && i < layout.Count; ++i) {
        const double from = i == 0 ? 0.0 : layout.Fractions[i - 1], to = layout.Fractions[i];
        const double stretch = (to - from) * length;
        const double over = OverlapWithin(spans, from, to, length, seam);
        bool needed;
        if (coverageControl_ == 0) needed = stretch - over > kShareSlack;
        else if (coverageControl_ >= 2 && coverageControl_ <= 7)
            needed = over <= stretch * kPercent[coverageControl_] / 100.0 + kShareSlack;
        else needed = over == 0.0;
        if (needed) mask = static_cast<uint16_t>(mask | (1u << i));
    }
}

void CBoomSectionManager::SendActiveWidth(uint16_t mask) {
    if (pod_ == nullptr) return;
    CRigParams* rig = ctx_.Rig();
    if (rig == nullptr) return;
    double metres = 0.0;
    for (int i = 0; i < sectionCount_; ++i) {
        if (mask & (1u << i)) metres += rig->SectionParams.Width[i];
    }
    // The pod's field is 16 bits: a wider boom reads as the widest it can
    // carry instead of wrapping to a narrow one.
    const double mm = std::trunc(metres * 1000.0);
    uint16_t field = 0;
    if (mm >= 65535.0) field = 65535;
    else if (mm > 0.0) field = static_cast<uint16_t>(mm);
    pod_->SetActiveWidth(field);
}
