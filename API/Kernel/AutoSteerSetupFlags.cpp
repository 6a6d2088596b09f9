/*
 * Moves the autosteer set-up through its centre and valve stages by setting flags in the shared
 * work state, and turns progress codes into page text. Start either begins the centre stage at
 * once or leaves it pending for OnTimer; Continue leaves the valve stage pending in the same way.
 * At most one stage is pending at a time, because Start and Continue each drop the other's
 * request.
 */
#include "API/Kernel/AutoSteerSetupFlags.h"

#include "API/JobPersist/WorkCollection.h"

bool CAutoSteerSetupFlags::Start(double speedKmh)
{
    // Drops an earlier CONTINUE, which would otherwise let the timer start the valve stage during
    // a restart.
    valvePending_ = false;
    if (speedKmh >= kCentreStartKmh) {
        StartCentre();
        return true;
    }
    centrePending_ = true;
    // A stage still running must not go on while the machine is too slow.
    work_.SetAutoSetupCentreActive(false);
    work_.SetAutoSetupValveActive(false);
    work_.SetAutoSetupCentreInit(true);
    work_.SetAutoSetupValveInit(true);
    return false;
}

void CAutoSteerSetupFlags::StartCentre()
{
    centrePending_ = false;
    centreStarted_ = true;
    work_.SetAutoSetupValveActive(false);
    work_.SetAutoSetupCentreInit(true);
    work_.SetAutoSetupValveInit(true);
    // Raised last: each setter takes the lock separately, so a reader between calls must not find
    // the stage active before its init flag is set.
    work_.SetAutoSetupCentreActive(true);
}

void CAutoSteerSetupFlags::Continue()
{
    centrePending_ = false;
    valvePending_ = true;
}

bool CAutoSteerSetupFlags::OnTimer(double speedKmh)
{
    if (centrePending_ && speedKmh >= kCentreStartKmh) {
        StartCentre();
        return true;
    }
    // Between the two limits nothing starts: at 7 km/h a pending stage of either kind keeps
    // waiting.
    if (valvePending_ && speedKmh < kValveStartKmh && !work_.GetAutoSetupCentreActive()) {
        valvePending_ = false;
        work_.SetAutoSetupValveActive(true);
        return true;
    }
    return false;
}

void CAutoSteerSetupFlags::Stop()
{
    centrePending_ = false;
    valvePending_ = false;
    centreStarted_ = false;
    work_.SetAutoSetupCentreActive(false);
    work_.SetAutoSetupValveActive(false);
}

bool CAutoSteerSetupFlags::CentreStageDone() const
{
    // The active flag is also clear before any start, so centreStarted_ tells a finished stage
    // from one never begun.
    return centreStarted_ && !work_.GetAutoSetupCentreActive();
}

std::string CAutoSteerSetupFlags::SpeedPrompt(bool usUnits)
{
    return usUnits ? "INCREASE SPEED TO GREATER THAN 6 MPH" : "INCREASE SPEED TO GREATER THAN 10 KPH";
}

std::string CAutoSteerSetupFlags::ProgressText(int32_t p, int stage, bool usUnits)
{
    // Exact codes come first, since 50, 51 and 100 would otherwise fall into the ranges below.
    switch (p) {
        case 0: return "STARTED AUTO CALIBRATION";
        case 50:
            if (stage == 3) return "REPOSITION VEHICLE AND THEN PRESS CONTINUE";
            if (stage == 4)
                return usUnits ? "SLOW VEHICLE TO UNDER 3mph TO DO NEXT STEP" : "SLOW VEHICLE TO UNDER 5kph TO DO NEXT STEP";
            return "SETTING UP FOR VALVE CALIBRATION";
        case 51: return "SETTING UP FOR VALVE CALIBRATION";
        case 100: return "COMPLETED AUTO SETUP";
        case 101: return "FAILED AUTO SETUP(STEER LEFT) -- PLEASE RESTART";
        case 102: return "FAILED AUTO SETUP(STEER RIGHT) -- PLEASE RESTART";
        case 103: return "FAILED AUTO SETUP(DO CENTER) -- PLEASE RESTART";
        case 104: return "FAILED AUTO SETUP(VALUES PER DEGREE) -- PLEASE RESTART";
        case 105: return "FAILED AUTO SETUP(VALVE MIN) -- PLEASE RESTART";
        case 106: return "FAILED AUTO SETUP(LEFT LOCK) -- PLEASE RESTART";
        case 107: return "FAILED AUTO SETUP(RIGHT LOCK) -- PLEASE RESTART";
        case 108: return "FAILED AUTO SETUP(VALVE MAX) -- PLEASE RESTART";
        case 109: return "FAILED AUTO SETUP(MIN SHOT) -- PLEASE RESTART";
        default: break;
    }
    if (p > 109) return "FAILED AUTO SETUP -- PLEASE RESTART";
    // Limits must stay ascending: 36 fails the test for 35 and stops at 49, while 91 to 99 reach
    // the last return.
    if (p <= 10) return "STEERING LEFT";
    if (p <= 20) return "STEERING RIGHT";
    if (p <= 35) return "GETTING CENTER VALUE";
    if (p <= 49) return "CALCULATING VALUES PER DEGREE";
    if (p <= 65) return "FINDING MINIMUM VALVE VALUE";
    if (p <= 70) return "FINDING LEFT LOCK";
    if (p <= 75) return "FINDING RIGHT LOCK";
    if (p <= 90) return "FINDING MAXIMUM VALVE VALUE";
    return "FINDING MINIMUM VALVE SHOT VALUE";
}
