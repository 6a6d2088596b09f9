/*
 * Turns each fix into a steering command and screens that command before it is sent. A step copies
 * the work state, derives a wheel angle from the guidance points, and converts the angle error
 * into valve value, on-time and direction in the rig's autosteer record. The target angle and the
 * last error carry over, feeding the smoothing and path prediction of a later fix. CommandSentence
 * has to follow Update or a set-up step, because it judges the record and the computed flag they
 * leave behind. The set-up stages share that record, flag and fix copy, so they run in place of
 * Update.
 */
#include "API/Kernel/SteeringManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Circle.h"
#include "API/Kernel/GuidanceGeometry.h"
#include "API/Platform/Numbers.h"

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
// Errors below this are no command at all.
constexpr double kNoError = 0.01;
// Close band below 2 km/h: a tenth of guidance's 0.25 m.
constexpr double kSlowCloseBand = 0.025;
constexpr double kSlowSpeed = 2.0;
// Fixes on the line before the sensor centre may move.
constexpr int kDynamicCentreFixes = 10;
// Stands for a continuously driven valve; shorter pulses are scaled up towards it, and
// CheckCommand rejects anything above it.
constexpr double kFullOnTime = 200.0;

double UsableWheelBase(double wheelbase) { return wheelbase == 0.0 ? 1.0 : wheelbase; }

}  // namespace

// ---- formulas -------------------------------------------------------------------

double CurvatureFromWheelAngle(double angle, double wheelbase)
{
    if (angle == 0.0) return 0.0;
    // Working on the magnitude and restoring the sign afterwards keeps left and right symmetric.
    // With 10 degrees and a wheelbase of 3 m, tan gives 0.1763 and the curvature is 0.0588, a
    // radius of about 17 m.
    const double k = std::tan(std::fabs(angle) * kDegToRad) / UsableWheelBase(wheelbase);
    return angle < 0.0 ? -k : k;
}

double RadiusFromCurvature(double k) { return k == 0.0 ? 0.0 : 1.0 / std::fabs(k); }

double WheelAngleFromCurvature(double k, double wheelbase)
{
    return std::atan(UsableWheelBase(wheelbase) * k) * kRadToDeg;
}

double Blend(double t, double a, double b) { return (1.0 - t) * a + t * b; }

double PurePursuitCurvature(const CPoint& v, const CPoint& target, double heading)
{
    // The offset is rotated into the vehicle's frame. From (0, 0) with heading 0 to (1, 10), right
    // is 1, ahead is 10 and d2 is 101, so the curvature is 2 / 101 = 0.0198; a 3 m wheelbase makes
    // that about 3.4 degrees. A target exactly behind also has right = 0 and therefore yields no
    // turn.
    const double dx = target.x - v.x;
    const double dy = target.y - v.y;
    const double h = heading * kDegToRad;
    const double right = dx * std::cos(h) - dy * std::sin(h);
    const double ahead = dx * std::sin(h) + dy * std::cos(h);
    const double d2 = right * right + ahead * ahead;
    if (d2 == 0.0) return 0.0;
    return 2.0 * right / d2;
}

// ---- the manager ------------------------------------------------------------------

int32_t CSteeringManager::TruncTo32(double v)
{
    // NaN has to go first: it fails both limit comparisons below, and converting it to an integer
    // is undefined.
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    // The limits are tested before the cast because converting an out-of-range double is undefined
    // behaviour.
    if (t <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (t >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

// RunSetup indexes this table with the machine's current state, so the order must match
// eSetupState entry by entry. A forgotten entry at the end would be a null member pointer.
const std::array<CSteeringManager::TState, CSteeringManager::ess_STATE_COUNT> CSteeringManager::kStateTable = {
    &CSteeringManager::CentreSetupStart,       &CSteeringManager::CentreSetupSteerLeft,
    &CSteeringManager::CentreSetupSteerRight,  &CSteeringManager::CentreSetupFindCentre,
    &CSteeringManager::CentreSetupWait,        &CSteeringManager::CentreSetupValuesPerDegree,
    &CSteeringManager::ValveSetupStart,        &CSteeringManager::ValveSetupFindMinValve,
    &CSteeringManager::ValveSetupFindMaxValve, &CSteeringManager::ValveSetupFindLeftLock,
    &CSteeringManager::ValveSetupFindRightLock, &CSteeringManager::ValveSetupWait,
    &CSteeringManager::ValveSetupFindMinShot,  &CSteeringManager::FinishSetup,
};

// work_ is bound through context_, which works because context_ is declared first in the class.
// context.Work must not be null.
CSteeringManager::CSteeringManager(const CKernelContext& context) : context_(context), work_(*context_.Work)
{
    RefreshSettings();
}

void CSteeringManager::ReadFix()
{
    // One lock spans the whole copy, so a writer holding the same lock cannot change the position
    // between reading it and reading its errors. The rest of the step works on fix_ without the
    // lock.
    std::lock_guard<std::recursive_mutex> g(work_.GetLock());
    fix_.Position = work_.MachinePosition;
    fix_.Parallel = work_.ParallelMode != 0;
    fix_.Guiding = work_.Guiding != 0;
    fix_.TurnState = work_.TurnState;
    fix_.CrossTrack = work_.CrossTrackError;
    fix_.SteeringEnabled = work_.GetSteeringEnabled();
    fix_.HeadingError = work_.GetHeadingError();
    fix_.GuidanceHeading = work_.GetGuidanceHeading();
    fix_.GuidancePoint = work_.GetGuidancePoint();
    fix_.SteeringPoint = work_.GetSteeringPoint();
}

void CSteeringManager::RefreshSettings()
{
    // The rig is fetched anew on every call since the current one may change; steer_ points into
    // it and is null without a rig. ReadFix precedes the centre adjustment, which reads fix_. Each
    // call counts as one fix there, so call this once per fix.
    rig_ = context_.Rig();
    steer_ = rig_ != nullptr ? &rig_->AutoSteerParams : nullptr;
    ReadFix();
    AdjustSensorCentre();
}

double CSteeringManager::WheelBase() const
{
    return rig_ != nullptr ? UsableWheelBase(rig_->LayoutParams.GetWheelBase()) : 1.0;
}

void CSteeringManager::AdjustSensorCentre()
{
    if (steer_ == nullptr || !steer_->UseDynamicADCCenter) return;
    // Leaving the line restarts the count but keeps the accumulated fraction. The old
    // previousCrossTrack_ does no harm: it is overwritten on the counted fixes before it is
    // compared again.
    if (!fix_.SteeringEnabled || fix_.TurnState != 1 || !fix_.Guiding) {
        dynamicCount_ = 0;
        return;
    }
    const double x = fix_.CrossTrack;
    if (std::fabs(fix_.HeadingError) < steer_->CloseHeadingDegrees) ++dynamicCount_;
    else dynamicCount_ = 0;

    if (dynamicCount_ > kDynamicCentreFixes) {
        const double p = previousCrossTrack_;
        // Only an error that grows on the same side counts; crossing the line or closing in on it
        // leaves the accumulator alone.
        const bool drifting = (x < 0.0 && p < 0.0 && x < p) || (x > 0.0 && p > 0.0 && x > p);
        if (drifting) {
            const double speed = fix_.Position.GroundSpeed;
            const double ax = std::fabs(x);
            double step = 0.0;
            // The thresholds scale with speed. At 10 km/h an error above 0.25 m adds 0.25 per fix,
            // above 0.075 m adds 0.1 and above 0.025 m adds 0.05; smaller errors add nothing.
            if (ax > speed * 0.025) step = 0.25;
            else if (ax > speed * 0.0075) step = 0.1;
            else if (ax > speed * 0.0025) step = 0.05;
            // A higher centre makes the same sensor reading count as a smaller wheel angle, so the
            // two sides of the line push the centre in opposite directions.
            if (x < 0.0) centreAccumulator_ = std::min(2.0, centreAccumulator_ + step);
            else centreAccumulator_ = std::max(-2.0, centreAccumulator_ - step);
            if (centreAccumulator_ <= -1.0 || centreAccumulator_ >= 1.0) {
                // Only whole counts can be applied. Four steps of 0.25 reach 1.0 and move the
                // centre by one count; whatever exceeds the whole count is dropped by the reset.
                steer_->WheelSensorCenter.fetch_add(static_cast<int32_t>(std::trunc(centreAccumulator_)));
                centreAccumulator_ = 0.0;
            }
        }
    }
    previousCrossTrack_ = x;
}

void CSteeringManager::Update()
{
    try {
        RefreshSettings();
        if (steer_ == nullptr) return;
        // Assumed true here, then cleared by whichever later part of the step fails, including
        // CommandFrom.
        commandComputed_ = true;
        if (!fix_.Position.WheelAngleValid) {
            // No usable wheel angle: every error would be a guess.
            commandComputed_ = false;
            HoldValve();
        } else if (fix_.Parallel) {
            SteerParallelLines();
        } else {
            SteerRunLines();
        }
        // Whoever builds the sentence from the record never finds a value
        // that is not a number in it.
        const bool finite = std::isfinite(fix_.GuidanceHeading) && std::isfinite(fix_.CrossTrack);
        // Against a parallel line the guidance heading runs up to 540: the
        // sentence carries the direction, 0..360.
        steer_->SteerLineHeading = std::isfinite(fix_.GuidanceHeading) ? NormalizeHeading(fix_.GuidanceHeading) : 0.0;
        steer_->SteerCrossTrack = std::isfinite(fix_.CrossTrack) ? fix_.CrossTrack : 0.0;
        // Has to come after the steering call, which has already written a valve command; holding
        // the valve earlier would be overwritten.
        if (!finite) {
            commandComputed_ = false;
            HoldValve();
        }
    } catch (...) {
        // The exception may have left a half-written command in the record. With the flag cleared,
        // CheckCommand zeroes the valve and the disengage sentence goes out.
        commandComputed_ = false;
        AV_REPORT_EXCEPTION();
    }
}

void CSteeringManager::SteerRunLines()
{
    if (fix_.SteeringPoint.IsUnset() || fix_.GuidancePoint.IsUnset()) {
        CommandWheelAngleSmoothed(fix_.Position.WheelAngle);
        return;
    }
    CPoint p = fix_.Position.Antenna;
    double h = fix_.Position.MachineHeading;
    // Replaces both p and h, so the axle position and the pursuit below start from the predicted
    // pose and not from the measured one.
    PredictPath(p, h);
    // The curvature formulas describe the drive axle's path, so the antenna point is moved
    // backwards along the heading to that axle.
    const CPoint v = Moved(p, h + 180.0, rig_->LayoutParams.AntToDriveAxle);
    CommandWheelAngleSmoothed(WheelAngleFromCurvature(PurePursuitCurvature(v, fix_.GuidancePoint, h), WheelBase()));
}

void CSteeringManager::PredictPath(CPoint& point, double& heading) const
{
    const CMachinePosition& mp = fix_.Position;
    // Distance covered in 0.02 s: at 9 km/h that is 2.5 m/s, or 0.05 m per step and 0.2 m over the
    // four steps.
    const double s = mp.GroundSpeed / 3.6 * 0.02;
    // angleStep_ is still the error of an earlier command, as CommandFrom updates it after the
    // prediction. An error of 5 degrees turns the wheel 0.5 degrees per step, 2 degrees in total.
    const double increment = 0.1 * angleStep_;
    const double wheelbase = WheelBase();
    double a = mp.WheelAngle;
    double h = mp.MachineHeading;
    CPoint p = point;
    for (int i = 0; i < 4; ++i) {
        a += increment;
        const CPoint before = p;
        // Near zero the turning circle becomes huge, and at exactly zero RadiusFromCurvature
        // returns 0, so the step is taken straight.
        if (a > -kNoError && a < kNoError) {
            p.MoveByHeading(h, s);
        } else {
            const double r = RadiusFromCurvature(CurvatureFromWheelAngle(a, wheelbase));
            // The turning centre lies square to the heading, on the left for negative angles and
            // on the right otherwise.
            const CPoint centre = Moved(p, a < 0.0 ? h + 270.0 : h + 90.0, r);
            int count = 0;
            CPoint points[2];
            // The turning circle meets the circle of one step's length both ahead of and behind
            // the vehicle; the point ahead is the next position. If neither qualifies, the point
            // stays where it is.
            if (CCircle(r, centre).IntersectCircle(CCircle(s, p), count, points)) {
                if (count >= 1 && IsAheadOf(p, h, points[0])) p = points[0];
                else if (count == 2 && IsAheadOf(p, h, points[1])) p = points[1];
            }
        }
        // Two equal points define no direction, so the heading is kept when the step did not move,
        // for instance at standstill.
        if (p != before) h = before.GetHeadingTo(p);
    }
    point = p;
    // The body's heading: from the tow-rope point behind the antenna.
    if (!mp.TrailPoint.IsUnset() && mp.TrailPoint.DistanceTo(p) > 0.0) heading = mp.TrailPoint.GetHeadingTo(p);
    else heading = h;
}

double CSteeringManager::LookAheadTime() const
{
    if (steer_ == nullptr) return 0.0;
    const double speed = fix_.Position.GroundSpeed;
    const double band = speed > kSlowSpeed ? speed * steer_->CloseBandProportion : kSlowCloseBand;
    const double close = steer_->CloseHeadingDegrees;
    double f = 1.0;
    // A band or close heading of 0 or less counts as far from the line.
    if (band > 0.0 && close > 0.0) {
        // Each error is capped at its limit before squaring, so either one alone can bring f to 1.
        // With half the band and half the close heading, f is 0.25 + 0.25 = 0.5, halfway between
        // the two look-ahead times.
        const double x = std::min(std::fabs(fix_.CrossTrack), band);
        const double e = std::min(std::fabs(fix_.HeadingError), close);
        f = std::min(1.0, e * e / (close * close) + x * x / (band * band));
    }
    if (!std::isfinite(f)) f = 1.0;
    return steer_->MinLookAhead + (steer_->MaxLookAhead - steer_->MinLookAhead) * f;
}

double CSteeringManager::WheelAngleToGuidancePoint(const CPoint& v) const
{
    // The test compares the whole look-ahead time, minimum included, with the span. With times 0.5
    // and 4.5 the span is 4, so the machine heading takes over from 1.6 s upwards and the GPS
    // heading serves closer to the line.
    const double span = steer_->MaxLookAhead - steer_->MinLookAhead;
    // Equal look-ahead times: the quotient is infinite, so the machine heading.
    const bool machineHeading = span == 0.0 || 100.0 * LookAheadTime() / span >= 40.0;
    const double h = machineHeading ? fix_.Position.MachineHeading : fix_.Position.GpsHeading;
    return WheelAngleFromCurvature(PurePursuitCurvature(v, fix_.GuidancePoint, h), WheelBase());
}

double CSteeringManager::WheelAngleToSteeringPoint(const CPoint& v) const
{
    return WheelAngleFromCurvature(PurePursuitCurvature(v, fix_.SteeringPoint, fix_.Position.MachineHeading),
                                   WheelBase());
}

void CSteeringManager::SteerParallelLines()
{
    // Without a guide path the points are unset (-1, -1): steering towards
    // them would turn the machine towards the grid's origin.
    if (fix_.SteeringPoint.IsUnset() || fix_.GuidancePoint.IsUnset()) {
        // Command and reference are the same angle here, so the error is 0 and CommandFrom sets
        // the valve value to 0.
        CommandWheelAngle(fix_.Position.WheelAngle);
        return;
    }
    const CMachinePosition& mp = fix_.Position;
    const CPoint v = Moved(mp.Antenna, mp.MachineHeading + 180.0, rig_->LayoutParams.AntToDriveAxle);
    const double a = WheelAngleToGuidancePoint(v);
    const double b = WheelAngleToSteeringPoint(v);
    // The larger of the two turns wins, and a tie goes to the guidance point: 8 and -3 degrees
    // command 8.
    CommandWheelAngle(std::fabs(b) <= std::fabs(a) ? a : b);
}

void CSteeringManager::CommandWheelAngle(double angle) { CommandFrom(angle, fix_.Position.WheelAngle); }

void CSteeringManager::CommandWheelAngleSmoothed(double angle)
{
    // The reference is one fifth measured angle and four fifths previous target. With the wheel at
    // 2, the target at 5 and a new angle of 6, the reference is 4.4 and the error 1.6 instead of
    // 4.
    CommandFrom(angle, Blend(0.8, fix_.Position.WheelAngle, fix_.Position.TargetWheelAngle));
}

void CSteeringManager::CommandFrom(double angle, double reference)
{
    // Reset first, because SetValveCommand leaves ValveShotTime alone for large errors and a short
    // pulse from an earlier fix would otherwise remain.
    steer_->ValveShotTime = static_cast<int32_t>(kFullOnTime);
    work_.SetSteerValveValue(static_cast<int32_t>(kFullOnTime));
    const double d = angle - reference;
    if (!std::isfinite(d)) {
        // A wheel angle or target that is not a number: the table would
        // answer with its top valve value, i.e. full lock.
        commandComputed_ = false;
        HoldValve();
        return;
    }
    // Stored only after the finite check, so a bad angle cannot enter the next smoothing blend.
    SetTargetWheelAngle(angle);
    SetValveCommand(d);
    // Must follow SetValveCommand, which sets a valve value of at least the table's point 3 even
    // for a tiny error.
    if (std::fabs(d) < kNoError) steer_->ValveActuation = 0.0;
    angleStep_ = d;
}

void CSteeringManager::SetValveCommand(double d)
{
    const CHydTableParams& table = rig_->HydTableParams;
    const double e = std::fabs(d);
    const double x3 = table.GetX(3);
    const double v = table.GetXForY(e);
    steer_->ValveDirection = d < 0.0 ? 1 : 2;
    steer_->SteerWheelTarget = 0;
    // Large errors drive the valve continuously at the table's value. Below point 3 the value
    // stays at x3 and the on-time is shortened instead.
    if (v >= x3) {
        work_.SetSteerValveValue(static_cast<int32_t>(kFullOnTime));
        steer_->ValveActuation = v;
        return;
    }
    steer_->ValveActuation = x3;
    double y3 = table.GetY(3);
    // Keeps a zero error from becoming 0 / 0 in the next line.
    if (y3 == 0.0) y3 = 0.01;
    const double r = std::min(1.0, e / y3);
    // The pulse runs from MinValveShot at no error to the full on-time at y3. With a minimum of
    // 40, y3 = 2 and an error of 0.5, r is 0.25 and the on-time 40 + 160 x 0.25 = 80.
    const int32_t onTime = TruncTo32(steer_->MinValveShot + (kFullOnTime - steer_->MinValveShot) * r);
    steer_->ValveShotTime = onTime;
    work_.SetSteerValveValue(onTime);
}

void CSteeringManager::HoldValve()
{
    if (steer_ == nullptr) return;
    // Only value and direction are cleared; the on-time and wheel target keep their last values.
    steer_->ValveActuation = 0.0;
    steer_->ValveDirection = 0;
}

void CSteeringManager::SetTargetWheelAngle(double angle)
{
    std::lock_guard<std::recursive_mutex> g(work_.GetLock());
    // The shared copy is what ReadFix picks up again; the local copy keeps the current step
    // consistent with it.
    work_.MachinePosition.TargetWheelAngle = angle;
    fix_.Position.TargetWheelAngle = angle;
}

// ---- the command check ---------------------------------------------------------

bool CSteeringManager::CheckCommand()
{
    // Asks the context again rather than using steer_, so the check applies to the rig that is
    // current now.
    CRigParams* rig = context_.Rig();
    if (rig == nullptr) return false;
    CAutoSteerParams& s = rig->AutoSteerParams;
    const double valveTop = std::max({kValveScale, rig->HydTableParams.GetMaxValve(), s.DefaultValveActuation});
    const int32_t target = s.SteerWheelTarget;
    const double heading = s.SteerLineHeading;
    const double crossTrack = s.SteerCrossTrack;
    const int32_t onTime = s.ValveShotTime;
    const double valve = s.ValveActuation;
    const int32_t direction = s.ValveDirection;
    int32_t millimetres = 0;
    const char* fault = nullptr;
    // The first failing test names the fault. The negated range tests are deliberate in form: NaN
    // fails every comparison, so it lands in the fault branch. Cross-track must fit an int32 in
    // millimetres, roughly 2,147 km either way.
    if (!commandComputed_) fault = "no usable wheel angle or steering error";
    else if (target < kSensorLowest || target > kSensorHighest) fault = "wheel sensor target out of range";
    else if (!(heading >= 0.0 && heading <= 360.0)) fault = "line heading not finite or out of range";
    else if (!TryTruncate(crossTrack * 1000.0, millimetres)) fault = "cross-track error not finite or out of range";
    else if (onTime < 0 || onTime > static_cast<int32_t>(kFullOnTime)) fault = "valve on-time out of range";
    else if (!(valve >= 0.0 && valve <= valveTop)) fault = "valve value not finite or out of range";
    else if (direction < 0 || direction > 2) fault = "valve direction out of range";
    if (fault == nullptr) {
        // A passing command ends the episode, so the next failure is logged again.
        faultLogged_ = false;
        return true;
    }
    // The record itself is cleared, so anything else reading it also sees a held valve.
    s.ValveActuation = 0.0;
    s.ValveDirection = 0;
    if (!faultLogged_) {
        faultLogged_ = true;
        WriteToLogFile(std::string("Steering: ") + fault + "; valve held and steering disengaged");
    }
    return false;
}

std::string CSteeringManager::CommandSentence()
{
    CRigParams* rig = context_.Rig();
    if (rig == nullptr) return std::string();
    // The check may rewrite the valve fields, so it has to run before a sentence is built.
    if (CheckCommand()) return rig->AutoSteerParams.BuildSteerSentence();
    return rig->AutoSteerParams.BuildDisengageSentence();
}

// ---- set-up entry points (the states live in SteeringSetup.cpp) -------------------

void CSteeringManager::RunCentreSetup()
{
    try {
        // Both stages share RunSetup and differ in their machine, init flag and start state.
        RunSetup(centre_, &CWorkCollection::GetAutoSetupCentreInit, &CWorkCollection::SetAutoSetupCentreInit,
                 ess_CENTRE_START);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CSteeringManager::RunValveSetup()
{
    try {
        // waiting_ and halted_ are shared with the centre stage: a refusal there also holds the
        // valve here until an init flag restarts one of the stages.
        RunSetup(valve_, &CWorkCollection::GetAutoSetupValveInit, &CWorkCollection::SetAutoSetupValveInit,
                 ess_VALVE_START);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
