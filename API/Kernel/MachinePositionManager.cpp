#include "API/Kernel/MachinePositionManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"

namespace {

// Degrees between the antenna's chords over the window before and past a
// tight turn beyond which the turn brought the machine round onto a pass
// the other way: over the seam sweep's U-turns they read 160-180 degrees
// (a bulb, or two quarter turns one straight step apart); a wide U-turn's
// two quarter turns, 18 m apart, read 60-90 each, and the kinks the test
// finds where a trailed boom's antenna enters, leaves or flips a curve
// under 60.
constexpr double kTurnedRound = 120.0;
// Body lengths over which a trailed implement swings in behind such a
// turn: the boom centre pursues the hitch a body length behind it, and
// its offset off the straight falls by e over each, to a thousandth of
// where it started over seven. The boom's track reads the swing's turn
// over its long window (CMotionTrack::kLongWindow) past that: a 4 m
// body's boom read 0.017 degrees a metre 40 m past the turn, and the line
// carried 3 s along it at 2 Hz lay 5 cm off.
constexpr double kSwingBodies = 7.0;

constexpr double kTravelHeadingSpeed = 10.0;   // km/h: above it the path travelled gives the heading
constexpr double kFastMinStep = 0.25;          // m back along that path to the antenna it is taken from
constexpr double kSlowMinStep = 0.5;           // m to a history entry below it
constexpr double kSlowPreviousMinStep = 0.1;   // m to the previous fix when the history runs out
// m of travel at a start over which the receiver's own course stands: a
// heading from places centimetres apart is mostly the receiver's scatter,
// and the first placement lays the tow rope, the boom and the first
// records along it.
constexpr double kStartTravel = 1.0;
constexpr double kPlacementSpeed = 0.5;        // km/h before the implement is first placed
constexpr double kStraightBand = 0.2;          // degrees of heading change per fix
constexpr double kTiltLimit = 2.0;             // m: larger tilt shifts are sensor faults
constexpr double kForwardReach = 4.0;          // m from the implement to the forward point

// Set: neither coordinate is the unset -1.
bool IsSet(const CPoint& p) { return p.x != -1.0 && p.y != -1.0; }

}  // namespace

CMachinePositionManager::CMachinePositionManager(const CKernelContext& context)
    : context_(context), work_(*context_.Work)
{
    LoadLayout();
}

void CMachinePositionManager::LoadLayout()
{
    CRigParams* rig = context_.Rig();
    if (!rig) return;
    const CLayoutParams& l = rig->LayoutParams;
    layout_.FixedBoom = l.FixedBoom;
    layout_.AntToBoom = l.AntToBoom;
    layout_.AntToHitch = l.AntToHitch;
    layout_.HitchToAxle = l.HitchToAxle;
    layout_.AxleToBoom = l.AxleToBoom;
    antennaOffset_ = l.AntOffset;
    layout_.Width = rig->SectionParams.GetTotalWidth();
}

void CMachinePositionManager::Update()
{
    try {
        const std::string turn = Step();
        // Outside the work-state lock: the hub's callback takes the screen's
        // own locks.
        SendFeedback(kTurnTextChannel, turn);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

std::string CMachinePositionManager::Step()
{
    LoadLayout();
    CRigParams* rig = context_.Rig();

    std::lock_guard<std::recursive_mutex> g(work_.GetLock());
    CMachinePosition& mp = work_.MachinePosition;
    // A new start (first fix, work-state reset): the paths begin again.
    if (!IsSet(mp.PreviousAntenna)) {
        antennaTrack_.Reset();
        antennaScattered_ = CPoint();
        antennaScatter_ = antennaPlaceScatter_ = 0.0;
        headlandAt_ = -1.0;
        holdingTurn_ = turnedRound_ = false;
        headlandFits_ = 0;
        boomTrack_.Reset();
        fixIntervals_.clear();
        lastFixUs_ = -1;
    }
    ReadFixInterval(mp);

    // The antenna sits AntOffset to the right of the centre line (left when
    // negative): moving it to the left by that much puts it on the line.
    mp.Antenna = Moved(mp.Antenna, mp.GpsHeading + 270.0, antennaOffset_);

    const uint64_t sentences = rig ? rig->AutoSteerParams.SentenceCount.load() : lastSentenceCount_;
    if (rig && sentences != lastSentenceCount_) {
        ApplyAntennaTilt(mp, *rig);
        UpdateTravelHeading(mp);
        lastSentenceCount_ = sentences;
        UpdateWheelAngle(mp, *rig);
    } else {
        UpdateTravelHeading(mp);
    }

    const double gps = mp.GpsHeading;
    for (int i = 0; i + 1 < kHistorySize; ++i) antennaHistory_[i] = antennaHistory_[i + 1];
    antennaHistory_[kHistorySize - 1] = mp.Antenna;

    double h = UpdateImplementPoints(mp, mp.Antenna, mp.PreviousAntenna, gps);
    if (h < 0.0 || h > 360.0 || std::isnan(h)) h = 0.0;
    mp.MachineHeading = h;  // the work-state lock is held: no setter takes it again
    if (implementPlacementState_ == 2) boomTrack_.Feed(mp.BoomCentre);
    mp.BoomMotion = boomTrack_.Motion();
    ReadAntennaMotion(mp);

    double change = 0.0;
    if (mp.PreviousMachineHeading != UNSET_HEADING)
        change = SignedHeadingDifference(mp.PreviousMachineHeading, mp.MachineHeading);
    const char* turn = change < -kStraightBand ? "LEFT" : change > kStraightBand ? "RIGHT" : "STRAIGHT";

    mp.PreviousMachineHeading = mp.MachineHeading;
    mp.PreviousAntenna = mp.Antenna;
    mp.PreviousGpsHeading = mp.GpsHeading;
    return turn;
}

void CMachinePositionManager::ApplyAntennaTilt(CMachinePosition& mp, const CRigParams& rig)
{
    const CAutoSteerParams& as = rig.AutoSteerParams;
    if (!work_.GetAutoSteerCommsOk() || as.Type != 1 || !as.UseAntennaTilt) return;
    const double t = as.AntennaTilt.load();
    CPoint p = mp.Antenna;
    if (t >= 0.0 && t < kTiltLimit) p.MoveByHeading(mp.GpsHeading + 90.0, t);
    else if (t < 0.0 && t > -kTiltLimit) p.MoveByHeading(mp.GpsHeading + 270.0, -t);
    mp.Antenna = p;
}

void CMachinePositionManager::UpdateTravelHeading(CMachinePosition& mp)
{
    const CPoint& antenna = mp.Antenna;
    antennaTrack_.Feed(antenna);
    double h = 0.0;
    // A heading taken from two positions is real even when it is 0 (due
    // north); only the receiver's own 0 stands for "no heading".
    bool fromPositions = false;
    if (!IsSet(mp.PreviousAntenna) || antennaTrack_.Motion().Travelled < kStartTravel) {
        h = mp.GpsHeading;
    } else if (mp.GroundSpeed > kTravelHeadingSpeed) {
        // Over the distance travelled, not over one fix step: at 20 Hz a
        // machine at 10-18 km/h moves less than the threshold a fix.
        fromPositions = antennaTrack_.HeadingOver(antenna, kFastMinStep, h);
    } else {
        // Three fixes back and older: the first one far enough away gives
        // the direction of travel, so a slow machine does not take its
        // heading from receiver noise.
        for (int i = kHistorySize - 3; i >= 0; --i) {
            const CPoint& past = antennaHistory_[i];
            if (!IsSet(past)) {
                if (IsSet(mp.PreviousAntenna)) {
                    fromPositions = mp.PreviousAntenna.DistanceTo(antenna) > kSlowPreviousMinStep;
                    h = fromPositions ? mp.PreviousAntenna.GetHeadingTo(antenna) : mp.GpsHeading;
                } else {
                    h = mp.GpsHeading;
                }
                break;
            }
            if (past.DistanceTo(antenna) > kSlowMinStep) {
                h = past.GetHeadingTo(antenna);
                fromPositions = true;
                break;
            }
        }
    }
    // No heading (the machine stands, or the receiver gave 0): keep the last.
    mp.GpsHeading = fromPositions || h != 0.0 ? h : mp.PreviousGpsHeading;
}

void CMachinePositionManager::UpdateWheelAngle(CMachinePosition& mp, const CRigParams& rig)
{
    const CAutoSteerParams& as = rig.AutoSteerParams;
    const double perDegree = as.ValuesPerDegree.load();
    // A scale of 0 (or a damaged value) gives an infinite angle that would
    // ask the valve table for full lock: keep the last angle and say it is
    // not usable.
    if (perDegree == 0.0 || !std::isfinite(perDegree)) {
        mp.WheelAngleValid = false;
        return;
    }
    const double adc = static_cast<double>(as.AdcValue.load());
    const double centre = static_cast<double>(as.WheelSensorCenter.load());
    mp.WheelAngle = (adc - centre) / perDegree;
    mp.WheelAngleValid = true;
}

void CMachinePositionManager::ReadFixInterval(CMachinePosition& mp)
{
    const int64_t now = context_.GetClock().NowUs();
    if (lastFixUs_ >= 0 && now > lastFixUs_) {
        if (fixIntervals_.size() == kFixIntervals) fixIntervals_.pop_front();
        fixIntervals_.push_back(now - lastFixUs_);
    }
    lastFixUs_ = now;
    if (fixIntervals_.empty()) {
        mp.FixInterval = 0.0;
        return;
    }
    // The middle one: a gap in the fixes, or one held up, is not the rate.
    std::array<int64_t, kFixIntervals> sorted{};
    std::copy(fixIntervals_.begin(), fixIntervals_.end(), sorted.begin());
    const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(fixIntervals_.size());
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(fixIntervals_.size() / 2);
    std::nth_element(sorted.begin(), middle, end);
    mp.FixInterval = static_cast<double>(*middle) * 1e-6;
}

void CMachinePositionManager::ReadAntennaMotion(CMachinePosition& mp)
{
    // Only the look-ahead on a turn reads it (on straight ground it goes
    // straight ahead): the antenna's places are fitted only while the boom
    // reads a turn, once for each new place. Over the metres past a gap in
    // the fixes the antenna's track carried on over, the implement, placed
    // afresh behind the antenna, swings in onto its path: the boom's own
    // track reads no turn before it spans a full window, and then reads it
    // over the swing. The antenna's turn is read then too, unless the
    // boom's track reads straight ground.
    const bool swingingIn =
        antennaTrack_.Bridged() && (!boomTrack_.ReadsTurns() || mp.BoomMotion.Curvature != 0.0);
    mp.SwingingIn = false;
    CPoint newest;
    if (antennaTrack_.NewestPlace(newest) && (newest.x != antennaScattered_.x || newest.y != antennaScattered_.y)) {
        antennaScatter_ = antennaTrack_.ReceiverScatter();
        antennaPlaceScatter_ = antennaTrack_.PlaceScatter();
        antennaScattered_ = newest;
    }
    mp.AntennaScatter = antennaScatter_;
    mp.AntennaPlaceScatter = antennaPlaceScatter_;
    // Behind a U-turn a trailed implement swings in onto the antenna's
    // straight over kSwingBodies body lengths, counted from where the
    // antenna's window leaves the turn (over it the window's tangent is no
    // straight's), and its boom's track reads that swing a long window
    // further: the antenna's motion is read there, straight or not.
    bool afterHeadland = false;
    if (!layout_.FixedBoom) {
        const double travelled = antennaTrack_.Motion().Travelled;
        const bool holding = antennaTrack_.HoldsHeadlandTurn();
        if (holding) {
            headlandAt_ = travelled;
            headlandFits_ = 0;
        } else if (headlandAt_ > travelled) {
            headlandAt_ = -1.0;  // the track started again
        }
        double chord = 0.0;
        const bool chordKnown = antennaTrack_.HeadingOver(mp.Antenna, CMotionTrack::kWindow, chord);
        if (holding && !holdingTurn_) headingBeforeTurn_ = chordKnown ? chord : UNSET_HEADING;
        if (!holding && holdingTurn_)
            turnedRound_ = chordKnown && headingBeforeTurn_ != UNSET_HEADING &&
                           !(std::fabs(SignedHeadingDifference(headingBeforeTurn_, chord)) <= kTurnedRound);
        holdingTurn_ = holding;
        afterHeadland = turnedRound_ && headlandAt_ >= 0.0 && travelled > headlandAt_ &&
                        travelled - headlandAt_ < kSwingBodies * layout_.BodyLength() + CMotionTrack::kLongWindow;
    }
    mp.AfterHeadlandTurn = false;
    mp.HeadlandSwing = 0.0;
    if ((mp.BoomMotion.Curvature == 0.0 && !swingingIn && !afterHeadland) || !antennaTrack_.NewestPlace(newest)) {
        mp.AntennaMotion = mp.AntennaSinceChange = SPathMotion();
        antennaFitted_ = CPoint();
        return;
    }
    if (newest.x != antennaFitted_.x || newest.y != antennaFitted_.y) {
        // A new place on the turn read at the last one brings no change:
        // the places since one are sought only where it leaves that turn,
        // or while one is read (on a curve most fixes seek none).
        const bool stays = antennaTrack_.StaysOnTurn(antennaTrack_.Motion(), antennaFitted_);
        antennaTrack_.Fit();
        if (!stays || antennaSinceChange_.Known) antennaSinceChange_ = antennaTrack_.ReadSinceChange();
        antennaFitted_ = newest;
        if (afterHeadland && antennaTrack_.Motion().Known)
            headlandScatter_[headlandFits_++ % headlandScatter_.size()] = antennaTrack_.Motion().Scatter;
    }
    // The track reads its newest place, up to a sample step behind the
    // antenna: its tangent is carried along the turn to the antenna.
    const double d = newest.DistanceTo(mp.Antenna);
    auto carried = [d](SPathMotion m) {
        if (m.Known) {
            m.Tangent = NormalizeHeading(m.Tangent + m.Curvature * d);
            m.Travelled += d;
        }
        return m;
    };
    SPathMotion m = antennaTrack_.Motion();
    // Past the turn the receiver's scatter is read afresh, from the fits
    // over the places since: the highest of the last kMinSamples. Fits
    // over few places read the floor by chance: with 2 cm of noise two
    // running at 1 Hz, three at 2 Hz, and the scatter kept from before
    // the turn (the third lowest of nine) is a clean pass's for longer.
    if (afterHeadland)
        for (size_t i = 0; i < std::min(headlandFits_, headlandScatter_.size()); ++i)
            m.Scatter = std::max(m.Scatter, headlandScatter_[i]);
    // Nor where neither reads a turn: the straight look-ahead stands, but
    // for a swing in behind a U-turn.
    if (mp.BoomMotion.Curvature == 0.0 && m.Curvature == 0.0 && !afterHeadland) m = SPathMotion();
    mp.SwingingIn = swingingIn && m.Known;
    mp.AfterHeadlandTurn = afterHeadland && m.Known;
    // The boom centre's offset off the antenna's path, against the chord
    // from the antenna's place it passed (the chord's scatter there is one
    // place's, where the tangent's, carried back to the boom, is metres').
    double chord = 0.0;
    if (mp.AfterHeadlandTurn &&
        antennaTrack_.HeadingOver(mp.Antenna, layout_.AntToHitch + layout_.BodyLength(), chord)) {
        const CPoint across = Moved(CPoint(0.0, 0.0), chord + 90.0, 1.0);
        const CPoint off = mp.BoomCentre - mp.Antenna;
        mp.HeadlandSwing = std::fabs(off.x * across.x + off.y * across.y);
    } else {
        mp.AfterHeadlandTurn = false;
    }
    mp.AntennaMotion = carried(m);
    mp.AntennaSinceChange = carried(antennaSinceChange_);
}

double CMachinePositionManager::ForwardDistance(double d)
{
    if (std::fabs(d) >= kForwardReach) return 0.0;
    return d >= 0.0 ? kForwardReach - d : -kForwardReach - d;
}

double CMachinePositionManager::UpdateImplementPoints(CMachinePosition& mp, const CPoint& antenna,
                                                      const CPoint& previousAntenna, double g)
{
    if (mp.GroundSpeed > kPlacementSpeed && implementPlacementState_ == 0 && g != UNSET_HEADING) {
        implementPlacementState_ = 1;
        machinePositionReady_ = true;
    }
    // After a jump (the receiver's, or a new run after a gap in the fixes)
    // the implement is placed behind the antenna afresh: dragged across
    // from where it stood a trailed one would lie crosswise, or point back,
    // and swing in over some seven body lengths, and a fixed boom's tow
    // rope would point to where the antenna was, jack-knifing the boom
    // round over the first metres, while the sections record it there.
    if (implementPlacementState_ == 2 && g != UNSET_HEADING && IsSet(previousAntenna) &&
        previousAntenna.DistanceTo(antenna) > kJumpMetres) {
        implementPlacementState_ = 1;
        // The boom's places before are another placement's.
        boomTrack_.Reset();
    }
    if (implementPlacementState_ == 0) return 0.0;

    SImplementPlace at;
    if (implementPlacementState_ == 2) {
        SImplementPlace before;
        before.TrailPoint = mp.TrailPoint;
        before.Hitch = mp.Hitch;
        before.BoomCentre = mp.BoomCentre;
        at = PullImplement(layout_, before, antenna, mp.GpsHeading);
    } else {
        implementPlacementState_ = 2;
        at = PlaceImplement(layout_, antenna, g);
    }
    // `mp` is the work state's, under its lock (Step): set directly, not through a setter taking the lock again.
    mp.TrailPoint = at.TrailPoint;
    mp.Hitch = at.Hitch;
    mp.ImplementAxle = at.Axle;
    mp.BoomCentre = at.BoomCentre;
    mp.BoomLeft = at.BoomLeft(layout_.Width);
    mp.BoomRight = at.BoomRight(layout_.Width);
    mp.ForwardPoint = Moved(antenna, at.Heading, ForwardDistance(ImplementDistance()));
    return at.Heading;
}
