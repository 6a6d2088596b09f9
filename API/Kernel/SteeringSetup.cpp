// The automatic set-up of the autosteer: two state machines, one step per
// fix. The centre stage walks the sensor value the controller's own
// position loop holds until the machine turns neither way, then measures
// the arcs 50 counts either side for the counts per degree. The valve stage
// finds the smallest valve value that moves the wheel, both steering locks,
// the valve value above which the wheel turns no faster, and the shortest
// useful valve shot. Results go into the rig's records in memory only.
#include <algorithm>
#include <cmath>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Circle.h"
#include "API/Kernel/SteeringManager.h"
#include "API/Platform/Numbers.h"

namespace {

constexpr int kSamplesPerCycle = 30;
constexpr int32_t kSideCounts = 50;     // sensor counts either side of centre
constexpr int32_t kCentreTolerance = 2;
constexpr int kValveSteps = 19;         // valve 0, 50, ..., 900
constexpr double kValveStep = 50.0;
constexpr int kTryTicks = 20;

bool InSensorRange(int64_t v)
{
    return v >= CSteeringManager::kSensorLowest && v <= CSteeringManager::kSensorHighest;
}

}  // namespace

void CSteeringManager::RunSetup(SMachine& machine, bool (CWorkCollection::*getInit)() const,
                                void (CWorkCollection::*setInit)(bool), eSetupState start)
{
    RefreshSettings();
    if (steer_ == nullptr) return;
    running_ = &machine;
    // Set-up commands do not come from a steering step: an earlier step
    // that could not steer says nothing about them.
    commandComputed_ = true;
    if ((work_.*getInit)()) {
        SetProgress(0);
        (work_.*setInit)(false);
        machine.Current = start;
        machine.Next = start;
        waiting_ = false;
        halted_ = false;
    }
    if (halted_) {
        HoldValve();
        return;
    }
    (this->*kStateTable[machine.Current])();
}

// ---- helpers ------------------------------------------------------------------------

int32_t CSteeringManager::Progress() const { return steer_->SetupStage.load(); }
void CSteeringManager::SetProgress(int32_t v) { steer_->SetupStage = v; }

void CSteeringManager::AddProgressUpTo(int32_t limit)
{
    if (Progress() < limit) SetProgress(Progress() + 1);
}

int32_t CSteeringManager::Estimate() const { return TruncTo32(estimate_); }

int32_t CSteeringManager::HalfDegreeCounts() const
{
    const double v = steer_->ValuesPerDegree.load();
    return std::isfinite(v) ? TruncTo32(v * 0.5) : 0;
}

void CSteeringManager::Goto(eSetupState current, eSetupState next)
{
    running_->Current = current;
    running_->Next = next;
}

bool CSteeringManager::SetupSteeringEnabled(int32_t failureCode)
{
    if (work_.GetSteeringEnabled()) return true;
    SetProgress(failureCode);
    return false;
}

void CSteeringManager::Refuse(int32_t failureCode)
{
    SetProgress(failureCode);
    halted_ = true;
    waiting_ = false;
    steer_->SteerWheelTarget = 0;
    HoldValve();
}

void CSteeringManager::SetSetupTarget(int32_t n)
{
    steer_->ValveActuation = std::trunc(steer_->DefaultValveActuation);
    steer_->SteerWheelTarget = n;
    steer_->SteerLineHeading = 0.0;
    steer_->SteerCrossTrack = 0.0;
    SendFeedback(kSetupTargetChannel, platform::FormatInt(n));
}

void CSteeringManager::Sample()
{
    ++samples_;
    if (samples_ == 10) samplePoints_[0] = fix_.Position.Antenna;
    else if (samples_ == 20) samplePoints_[1] = fix_.Position.Antenna;
    else if (samples_ == 30) samplePoints_[2] = fix_.Position.Antenna;
}

void CSteeringManager::SetSamplePoints(const CPoint& p1, const CPoint& p2, const CPoint& p3)
{
    samplePoints_[0] = p1;
    samplePoints_[1] = p2;
    samplePoints_[2] = p3;
}

double CSteeringManager::MeasureDrivenAngle() const
{
    const CCircle circle(samplePoints_[0], samplePoints_[1], samplePoints_[2]);
    const double r = circle.GetRadius();
    if (!(r > 0.0) || !std::isfinite(r)) return 0.0;
    const double angle = WheelAngleFromCurvature(1.0 / r, WheelBase());
    const double turn = SignedHeadingDifference(samplePoints_[0].GetHeadingTo(samplePoints_[1]),
                                                samplePoints_[1].GetHeadingTo(samplePoints_[2]));
    return turn < 0.0 ? -angle : angle;
}

double CSteeringManager::SensorToAngle(double x) const
{
    return (x - steer_->WheelSensorCenter.load()) / steer_->ValuesPerDegree.load();
}

void CSteeringManager::WaitForCentre()
{
    if (!waiting_) {
        steer_->ValveDirection = 0;
        steer_->ValveActuation = steer_->DefaultValveActuation;
        steer_->SteerWheelTarget = steer_->WheelSensorCenter.load();
        waiting_ = true;
    }
    const int64_t centre = steer_->WheelSensorCenter.load();
    const int64_t adc = steer_->AdcValue.load();
    if (adc >= centre - kCentreTolerance && adc <= centre + kCentreTolerance) {
        running_->Current = running_->Next;
        waiting_ = false;
    }
}

// ---- centre stage ---------------------------------------------------------------------

void CSteeringManager::CentreSetupStart()
{
    const int32_t adc = steer_->AdcValue.load();
    oldCentre_ = steer_->WheelSensorCenter.load();
    steer_->WheelSensorCenter = adc;
    estimate_ = adc;
    steer_->ValveActuation = steer_->DefaultValveActuation;
    steer_->ValveDirection = 0;
    steer_->ValveShotTime = 200;
    steer_->SteerWheelTarget = Estimate();
    steer_->SteerLineHeading = 0.0;
    steer_->SteerCrossTrack = 0.0;
    SendFeedback(kSetupTargetChannel, platform::FormatInt(Estimate()));
    samples_ = 0;
    firstSide_ = true;
    reached_ = false;
    SetProgress(0);
    SendFeedback(kSetupFlagsChannel, "1000000");
    Goto(ess_CENTRE_WAIT, ess_CENTRE_STEER_LEFT);
}

void CSteeringManager::CentreSetupWait()
{
    if (!SetupSteeringEnabled(esf_CENTRE_WAIT)) return;
    WaitForCentre();
}

void CSteeringManager::CentreSetupSteerLeft()
{
    if (!SetupSteeringEnabled(esf_STEER_LEFT)) return;
    if (samples_ <= kSamplesPerCycle) {
        Sample();
        if (Progress() == 0) SetProgress(1);
        return;
    }
    const double m = MeasureDrivenAngle();
    if (Progress() <= 8) SetProgress(Progress() + 1);
    samples_ = 0;
    const int32_t n = std::max<int32_t>(1, TruncTo32(4.0 * std::fabs(m)));
    if (m < 0.0) {
        estimate_ += n;
        SetProgress(10);
        Goto(ess_CENTRE_STEER_RIGHT, running_->Next);
    } else {
        estimate_ -= n;
    }
    SetSetupTarget(Estimate());
}

void CSteeringManager::CentreSetupSteerRight()
{
    if (!SetupSteeringEnabled(esf_STEER_RIGHT)) return;
    if (samples_ < kSamplesPerCycle + 1) {
        Sample();
        if (Progress() == 10) SetProgress(11);
    }
    if (samples_ != kSamplesPerCycle) return;
    if (Progress() <= 18) SetProgress(Progress() + 1);
    const double m = MeasureDrivenAngle();
    samples_ = 0;
    if (m > 0.0) {
        rightAngle_ = m;
        estimate_ -= 1.0;
        SetProgress(20);
        Goto(ess_CENTRE_FIND_CENTRE, running_->Next);
    } else {
        estimate_ += std::max<int32_t>(1, TruncTo32(4.0 * std::fabs(m)));
    }
    SetSetupTarget(Estimate());
}

void CSteeringManager::CentreSetupFindCentre()
{
    if (!SetupSteeringEnabled(esf_FIND_CENTRE)) return;
    if (samples_ < kSamplesPerCycle + 1) {
        Sample();
        if (Progress() == 20) SetProgress(21);
        else if (samples_ % 10 == 0) AddProgressUpTo(34);
    }
    if (samples_ != kSamplesPerCycle) return;
    const double m = MeasureDrivenAngle();
    samples_ = 0;
    if (m >= 0.0) {
        estimate_ -= 1.0;
        rightAngle_ = m;
        SetSetupTarget(Estimate());
        return;
    }
    // Of the last right-turning value and this left-turning one, the one
    // whose arc was nearer straight.
    if (rightAngle_ <= std::fabs(m)) estimate_ += 1.0;
    const int32_t centre = Estimate();
    if (!InSensorRange(centre)) {
        // A centre outside the sensor's travel would make every wheel angle wrong.
        steer_->WheelSensorCenter = oldCentre_;
        Refuse(esf_FIND_CENTRE);
        return;
    }
    steer_->WheelSensorCenter = centre;
    Goto(ess_CENTRE_WAIT, ess_CENTRE_VALUES_PER_DEGREE);
    SetProgress(35);
    firstSide_ = true;
    SendFeedback(kSetupTargetChannel, platform::FormatInt(centre));
    SendFeedback(kSetupFlagsChannel, "1100000");
}

void CSteeringManager::CentreSetupValuesPerDegree()
{
    if (!SetupSteeringEnabled(esf_VALUES_PER_DEGREE)) return;
    const int64_t centre = steer_->WheelSensorCenter.load();
    const int64_t target = firstSide_ ? centre - kSideCounts : centre + kSideCounts;
    if (!waiting_) {
        steer_->ValveDirection = 0;
        steer_->ValveActuation = steer_->DefaultValveActuation;
        steer_->SteerWheelTarget = static_cast<int32_t>(target);
        samples_ = 0;
        waiting_ = true;
        if (Progress() == 35) SetProgress(36);
    }
    const int64_t adc = steer_->AdcValue.load();
    if (!reached_) reached_ = firstSide_ ? adc <= target + kCentreTolerance : adc >= target - kCentreTolerance;
    if (!reached_) return;
    Sample();
    if (samples_ % 10 == 0) AddProgressUpTo(49);
    if (samples_ != kSamplesPerCycle) return;
    const double angle = MeasureDrivenAngle();
    const double v = angle == 0.0 ? 0.0 : kSideCounts / std::fabs(angle);
    SendFeedback(kValuesPerDegreeChannel, platform::FormatFixed(v, 3));
    samples_ = 0;
    waiting_ = false;
    if (firstSide_) {
        sum_ = v;
        firstSide_ = false;
        reached_ = false;
        Goto(ess_CENTRE_WAIT, ess_CENTRE_VALUES_PER_DEGREE);
        return;
    }
    // A side without an arc measures nothing: half of the mean (or all of it)
    // would be 0, and every wheel angle after it infinite or wrong.
    const double perDegree = (sum_ + v) / 2.0;
    if (!(sum_ > 0.0) || !(v > 0.0) || !std::isfinite(perDegree)) {
        Refuse(esf_VALUES_PER_DEGREE);
        return;
    }
    steer_->ValuesPerDegree = perDegree;
    SendFeedback(kValuesPerDegreeChannel, platform::FormatFixed(perDegree, 3));
    Goto(ess_CENTRE_WAIT, ess_FINISH);
    SetProgress(50);
}

// ---- valve stage ----------------------------------------------------------------------

void CSteeringManager::ValveSetupStart()
{
    minValve_ = 0.0;
    maxValve_ = 0.0;
    travelTimes_.fill(0);
    index_ = 0;
    samples_ = 0;
    firstSide_ = true;
    waiting_ = false;
    steer_->ValveActuation = steer_->DefaultValveActuation;
    steer_->ValveDirection = 0;
    // Every try but the minimum-shot one drives the valve continuously; a
    // pulsed on-time left over from steering would slow it.
    steer_->ValveShotTime = 200;
    const int32_t centre = steer_->WheelSensorCenter.load();
    steer_->SteerWheelTarget = centre;
    SendFeedback(kSetupTargetChannel, platform::FormatInt(centre));
    steer_->SteerLineHeading = 0.0;
    steer_->SteerCrossTrack = 0.0;
    SetProgress(51);
    SendFeedback(kSetupFlagsChannel, "1000000");
    Goto(ess_VALVE_WAIT, ess_VALVE_FIND_MIN_VALVE);
}

void CSteeringManager::ValveSetupWait() { WaitForCentre(); }

void CSteeringManager::ValveSetupFindMinValve()
{
    if (!SetupSteeringEnabled(esf_MIN_VALVE)) return;
    if (!waiting_) {
        // A new try at the next valve step, alternating sides.
        steer_->ValveActuation = index_ * kValveStep;
        steer_->SteerWheelTarget = 0;
        steer_->SteerLineHeading = 0.0;
        steer_->SteerCrossTrack = 0.0;
        steer_->ValveDirection = firstSide_ ? 1 : 2;
        firstSide_ = !firstSide_;
        ++index_;
        tick_ = 0;
        waiting_ = true;
        if (Progress() <= 63) SetProgress(Progress() + 1);
        return;
    }
    ++tick_;
    const int64_t moved = std::llabs(int64_t(steer_->WheelSensorCenter.load()) - steer_->AdcValue.load());
    if (moved >= HalfDegreeCounts()) {
        minValve_ = steer_->ValveActuation.load();
        SetProgress(65);
        Goto(ess_VALVE_WAIT, ess_VALVE_FIND_LEFT_LOCK);
        waiting_ = false;
    } else if (tick_ >= kTryTicks) {
        steer_->ValveActuation = 0.0;
        Goto(ess_VALVE_WAIT, index_ >= kValveSteps ? ess_VALVE_START : ess_VALVE_FIND_MIN_VALVE);
        waiting_ = false;
    }
}

void CSteeringManager::ValveSetupFindLeftLock() { FindLock(true); }

void CSteeringManager::ValveSetupFindRightLock() { FindLock(false); }

void CSteeringManager::FindLock(bool left)
{
    if (!SetupSteeringEnabled(left ? esf_LEFT_LOCK : esf_RIGHT_LOCK)) return;
    // Towards the lock: to the left lower sensor values and angles.
    const int32_t towards = left ? -1 : 1;
    if (!waiting_) {
        steer_->ValveActuation = minValve_;
        steer_->SteerWheelTarget = 0;
        steer_->ValveDirection = left ? 1 : 2;
        lastSensor_ = steer_->AdcValue.load();
        if (left) {
            lastAngle_ = 0.0;  // (kept from the left lock for the right one)
            leftLock_ = 900;
        } else {
            rightLock_ = 0;
        }
        tick_ = 0;
        waiting_ = true;
        return;
    }
    ++tick_;
    const int32_t start = left ? 65 : 70;
    if (Progress() == start) SetProgress(start + 1);
    else if (tick_ % 2 == 0) AddProgressUpTo(start + 4);
    if (tick_ % 2 == 0) {
        // Keep the wheel moving at a steady pace: more than a degree per two
        // fixes is too fast, less than half a degree too slow.
        const double moved = towards * (fix_.Position.WheelAngle - lastAngle_);
        const double valve = steer_->ValveActuation.load();
        if (moved > 1.0 && valve > minValve_ + kValveStep) steer_->ValveActuation = valve - kValveStep;
        else if (moved < 0.5 && valve < minValve_ + 500.0) steer_->ValveActuation = valve + kValveStep;
        lastAngle_ = fix_.Position.WheelAngle;
    }
    if (tick_ <= 5) return;
    // Every six fixes: no more movement, well away from centre, is the lock.
    const int64_t adc = steer_->AdcValue.load();
    const int64_t centre = steer_->WheelSensorCenter.load();
    if (towards * (adc - lastSensor_) <= 0 && towards * (adc - centre) > kSideCounts) {
        if (left) {
            leftLock_ = lastSensor_;
            SetProgress(70);
            Goto(ess_VALVE_WAIT, ess_VALVE_FIND_RIGHT_LOCK);
        } else {
            rightLock_ = lastSensor_;
            index_ = kValveSteps - 1;
            baseline_ = 0;
            SetProgress(75);
            Goto(ess_VALVE_WAIT, ess_VALVE_FIND_MAX_VALVE);
        }
        waiting_ = false;
    }
    tick_ = 0;
    lastSensor_ = static_cast<int32_t>(adc);
}

void CSteeringManager::ValveSetupFindMaxValve()
{
    if (!SetupSteeringEnabled(esf_MAX_VALVE)) return;
    if (!waiting_) {
        // A try: to the left lock first, then timed across to the right one.
        steer_->ValveActuation = index_ * kValveStep;
        steer_->SteerWheelTarget = leftLock_ + 20;
        steer_->ValveDirection = 0;
        reached_ = false;
        tick_ = 0;
        waiting_ = true;
        return;
    }
    const int32_t adc = steer_->AdcValue.load();
    if (!reached_) {
        if (adc <= leftLock_ + 23) {
            steer_->SteerWheelTarget = rightLock_ - 20;
            reached_ = true;
            tick_ = 0;
        }
        return;
    }
    ++tick_;
    if (Progress() == 75) SetProgress(76);
    else if (tick_ % 10 == 0) AddProgressUpTo(89);
    if (adc < rightLock_ - 23) return;

    waiting_ = false;
    reached_ = false;
    if (index_ == kValveSteps - 1) {
        baseline_ = tick_;
        travelTimes_[index_] = tick_;
        --index_;
        Goto(ess_VALVE_WAIT, ess_VALVE_FIND_MAX_VALVE);
        return;
    }
    if (tick_ > baseline_ + 1) {
        // Slower than at full valve: the step above is the last one that
        // still turned the wheel at full speed.
        int top = index_ + 1;
        while (top < kValveSteps - 1 && travelTimes_[top] > baseline_) ++top;
        const double maxValve = top * kValveStep;
        const double minValve = std::max(0.0, minValve_ - (maxValve - minValve_) / 9.0);
        const double steeringMax =
            (std::fabs(SensorToAngle(leftLock_ + 20.0)) + SensorToAngle(rightLock_ - 20.0)) / baseline_;
        CHydTableParams& table = rig_->HydTableParams;
        // Validate all three first: a half-written table is worse than none.
        if (!(maxValve > minValve) || !std::isfinite(minValve) || !(steeringMax > 0.0 && steeringMax < 45.0)) {
            Refuse(esf_MAX_VALVE);
            return;
        }
        maxValve_ = maxValve;
        minValve_ = minValve;
        // The bottom first when the new bottom lies above the old top, else
        // the top first, so neither setter sees the points out of order.
        if (minValve < table.GetMaxValve()) {
            table.SetMinValve(minValve);
            table.SetMaxValve(maxValve);
        } else {
            table.SetMaxValve(maxValve);
            table.SetMinValve(minValve);
        }
        table.SetSteeringMax(steeringMax);
        SetProgress(90);
        index_ = 0;
        Goto(ess_VALVE_WAIT, ess_VALVE_FIND_MIN_SHOT);
        return;
    }
    travelTimes_[index_] = tick_;
    --index_;
    Goto(ess_VALVE_WAIT, index_ < 0 ? ess_VALVE_START : ess_VALVE_FIND_MAX_VALVE);
}

void CSteeringManager::ValveSetupFindMinShot()
{
    if (!SetupSteeringEnabled(esf_MIN_SHOT)) return;
    if (!waiting_) {
        if (index_ >= kValveSteps) {
            steer_->MinValveShot = 200;
            SetProgress(100);
            Goto(ess_VALVE_WAIT, ess_FINISH);
            return;
        }
        steer_->ValveActuation = rig_->HydTableParams.GetX(3);
        steer_->SteerWheelTarget = 0;
        steer_->ValveShotTime = index_ * 10;
        steer_->ValveDirection = 1;
        lastSensor_ = steer_->AdcValue.load();
        tick_ = 0;
        waiting_ = true;
        if (Progress() == 90) SetProgress(91);
        else if (Progress() <= 98) SetProgress(Progress() + 1);
        return;
    }
    ++tick_;
    const int64_t moved = std::llabs(int64_t(lastSensor_) - steer_->AdcValue.load());
    if (moved > HalfDegreeCounts() + 1) {
        steer_->MinValveShot = index_ * 10;
        SetProgress(100);
        Goto(ess_VALVE_WAIT, ess_FINISH);
        waiting_ = false;
    } else if (tick_ > kTryTicks) {
        ++index_;
        waiting_ = false;
    }
}

void CSteeringManager::FinishSetup()
{
    work_.SetAutoSetupCentreActive(false);
    work_.SetAutoSetupValveActive(false);
    SendFeedback(kSetupFlagsChannel, "1111111");
    centre_ = {ess_CENTRE_START, ess_CENTRE_START};
    valve_ = {ess_VALVE_START, ess_VALVE_START};
    waiting_ = false;
}
