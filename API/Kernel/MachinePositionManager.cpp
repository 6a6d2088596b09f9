#include "API/Kernel/MachinePositionManager.h"

#include <cmath>
#include <mutex>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Line.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"

namespace {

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
constexpr double kTowRope = 2.0;               // m from the trail point to the antenna
constexpr double kTrailBehind = 3.0;           // m behind the boom at first placement
constexpr double kForwardReach = 4.0;          // m from the implement to the forward point
constexpr double kUnplacedExtra = 5.0;         // m beyond the implement when no point is known yet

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
    layout_.AntOffset = l.AntOffset;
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
        boomTrack_.Reset();
    }

    // The antenna sits AntOffset to the right of the centre line (left when
    // negative): moving it to the left by that much puts it on the line.
    mp.Antenna = Moved(mp.Antenna, mp.GpsHeading + 270.0, layout_.AntOffset);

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
    work_.SetMachineHeading(h);
    if (implementPlacementState_ == 2) boomTrack_.Feed(mp.BoomCentre);
    mp.BoomMotion = boomTrack_.Motion();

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

double CMachinePositionManager::ForwardDistance(double d)
{
    if (std::fabs(d) >= kForwardReach) return 0.0;
    return d >= 0.0 ? kForwardReach - d : -kForwardReach - d;
}

void CMachinePositionManager::PlaceBoomEnds(const CPoint& centre, double heading)
{
    work_.SetBoomLeftPoint(Moved(centre, heading + 270.0, layout_.Width * 0.5));
    work_.SetBoomRightPoint(Moved(centre, heading + 90.0, layout_.Width * 0.5));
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
        previousAntenna.DistanceTo(antenna) > kJumpMetres)
        implementPlacementState_ = 1;
    if (implementPlacementState_ == 2) return TrackImplement(mp, antenna);
    if (implementPlacementState_ != 1) return 0.0;

    implementPlacementState_ = 2;
    work_.SetForwardPoint(Moved(antenna, g, ForwardDistance(ImplementDistance())));
    CPoint p;
    if (layout_.FixedBoom) {
        p = Moved(antenna, g + 180.0, layout_.AntToBoom);
        work_.SetHitchPoint(p);
        work_.SetImplementAxlePoint(p);
        work_.SetBoomCentrePoint(p);
    } else {
        p = Moved(antenna, g + 180.0, layout_.AntToHitch);
        work_.SetHitchPoint(p);
        p.MoveByHeading(g + 180.0, layout_.HitchToAxle);
        work_.SetImplementAxlePoint(p);
        p.MoveByHeading(g + 180.0, layout_.AxleToBoom);
        work_.SetBoomCentrePoint(p);
    }
    PlaceBoomEnds(p, g);
    mp.TrailPoint = Moved(p, g + 180.0, kTrailBehind);
    return g;
}

double CMachinePositionManager::TrackImplement(CMachinePosition& mp, const CPoint& antenna)
{
    // The tow rope: a point dragged 2 m behind the antenna gives the
    // direction of the machine body, free of the receiver's heading noise.
    CLine rope(IsSet(mp.TrailPoint) ? mp.TrailPoint : Moved(antenna, mp.GpsHeading - 180.0, kTowRope), antenna);
    rope.ExtendTo(false, kTowRope);
    mp.TrailPoint = rope.Start;

    double h;
    if (layout_.FixedBoom) {
        CPoint p;
        if (layout_.AntToBoom < 0.0) {
            h = mp.GpsHeading;
            p = Moved(antenna, h, std::fabs(layout_.AntToBoom));
        } else {
            h = rope.GetHeading();
            p = Moved(antenna, h + 180.0, std::fabs(layout_.AntToBoom));
        }
        work_.SetHitchPoint(p);
        work_.SetImplementAxlePoint(p);
        work_.SetBoomCentrePoint(p);
        PlaceBoomEnds(p, h);
    } else {
        // Pursuit: the hitch follows the antenna on a rigid drawbar, the
        // implement follows the hitch, each pulled along the line to what
        // pulls it.
        const double reach = layout_.AntToHitch + layout_.HitchToAxle + layout_.AxleToBoom + kUnplacedExtra;
        const CPoint unplaced = Moved(antenna, mp.GpsHeading - 180.0, reach);
        CLine drawbar(IsSet(mp.Hitch) ? mp.Hitch : unplaced, antenna);
        h = drawbar.GetHeading();
        drawbar.ExtendTo(false, layout_.AntToHitch);
        const CPoint hitch = drawbar.Start;

        CLine body(IsSet(mp.BoomCentre) ? mp.BoomCentre : unplaced, hitch);
        body.ExtendTo(false, layout_.HitchToAxle + layout_.AxleToBoom);
        const CPoint boom = body.Start;
        const double bodyHeading = body.GetHeading();

        work_.SetHitchPoint(hitch);
        work_.SetImplementAxlePoint(Moved(hitch, bodyHeading + 180.0, layout_.HitchToAxle));
        work_.SetBoomCentrePoint(boom);
        PlaceBoomEnds(boom, bodyHeading);
    }
    work_.SetForwardPoint(Moved(antenna, h, ForwardDistance(ImplementDistance())));
    return h;
}
