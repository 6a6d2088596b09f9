#include "API/Kernel/AutoSteerSetupFlags.h"

#include "API/JobPersist/WorkCollection.h"

bool CAutoSteerSetupFlags::Start(double speedKmh)
{
    valvePending_ = false;
    if (speedKmh >= kCentreStartKmh) {
        StartCentre();
        return true;
    }
    centrePending_ = true;
    return false;
}

void CAutoSteerSetupFlags::StartCentre()
{
    centrePending_ = false;
    centreStarted_ = true;
    work_.SetAutoSetupValveActive(false);
    work_.SetAutoSetupCentreInit(true);
    work_.SetAutoSetupValveInit(true);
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
    if (valvePending_ && speedKmh < kValveStartKmh) {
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
    return centreStarted_ && !work_.GetAutoSetupCentreActive();
}

std::string CAutoSteerSetupFlags::SpeedPrompt(bool usUnits)
{
    return usUnits ? "INCREASE SPEED TO GREATER THAN 6 MPH" : "INCREASE SPEED TO GREATER THAN 10 KPH";
}

std::string CAutoSteerSetupFlags::ProgressText(int32_t p)
{
    switch (p) {
        case 101: return "FAILED AUTO SETUP(STEER LEFT) -- PLEASE RESTART";
        case 102: return "FAILED AUTO SETUP(STEER RIGHT) -- PLEASE RESTART";
        case 103: return "FAILED AUTO SETUP(DO CENTER) -- PLEASE RESTART";
        case 104: return "FAILED AUTO SETUP(VALUES PER DEGREE) -- PLEASE RESTART";
        case 105: return "FAILED AUTO SETUP(VALVE MIN) -- PLEASE RESTART";
        case 106: return "FAILED AUTO SETUP(LEFT LOCK) -- PLEASE RESTART";
        case 107: return "FAILED AUTO SETUP(RIGHT LOCK) -- PLEASE RESTART";
        case 108: return "FAILED AUTO SETUP(VALVE MAX) -- PLEASE RESTART";
        case 109: return "FAILED AUTO SETUP(MIN SHOT) -- PLEASE RESTART";
        case 110: return "FAILED AUTO SETUP -- PLEASE RESTART";
        default: break;
    }
    if (p == 0) return "STARTED AUTO CALIBRATION";
    if (p >= 1 && p <= 10) return "STEERING LEFT";
    if (p >= 11 && p <= 20) return "STEERING RIGHT";
    if (p >= 21 && p <= 35) return "GETTING CENTER VALUE";
    if (p >= 36 && p <= 50) return "CALCULATING VALUES PER DEGREE";
    if (p == 51) return "SETTING UP FOR VALVE CALIBRATION";
    if (p >= 52 && p <= 65) return "FINDING MINIMUM VALVE VALUE";
    if (p >= 66 && p <= 70) return "FINDING LEFT LOCK";
    if (p >= 71 && p <= 75) return "FINDING RIGHT LOCK";
    if (p >= 76 && p <= 90) return "FINDING MAXIMUM VALVE VALUE";
    if (p >= 91 && p <= 99) return "FINDING MINIMUM VALVE SHOT VALUE";
    if (p == 100) return "COMPLETED AUTO SETUP";
    return std::string();
}
