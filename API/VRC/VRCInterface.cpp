/*
 * Runs the link to a four-bin rate controller, with the record as the shared state. Requests set
 * fields and a transmit mode; the send methods turn the record into frames. A live packet goes the
 * other way through ProcessLiveData, whose order counts: stored and converted values first, then
 * drive states, then the alarms that compare them, and last the sums of distance, area and bin
 * content. Thin Check methods pick this controller's limits and alarm ids and mostly leave the
 * decision to shared rules.
 */
#include "API/VRC/VRCInterface.h"

#include <algorithm>
#include <cmath>

#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/VRC/VRCLinkRules.h"

using namespace vrclink;

namespace {
constexpr uint8_t kDriveGateAct = 2;
constexpr uint8_t kDriveGearbox = 3;
}  // namespace

CVRCInterface::CVRCInterface(IVrcLinkEnvironment& env, CVRC8000Params& record, CDispatchTimer& timer,
                             CAlarmRegistry* alarms, platform::PortMap& portMap, const std::filesystem::path& dataRoot)
    : CVRCLinkBase(kId, "VRCInterface", env, timer, alarms, portMap, dataRoot, "VRC8000Comms.Log", kCycleMs,
                   kControlTypeVRC8000, vrcframe::kLive8000),
      m_Record(record) {
    DeclareKinds();
    ChoosePort(m_Record.CommsPort);
}

// Ends the thread while the overrides it calls still belong to a whole object.
CVRCInterface::~CVRCInterface() { TerminateAndWait(); }

bool CVRCInterface::DeclareKinds() {
    DeclareKind(emk_VRC8000_LIVE);
    DeclareKind(emk_VRC_DRIVE_CAL);
    DeclareKind(emk_VRC_PRODUCT_CAL);
    return true;
}

// ---------------------------------------------------------------------------
// Kernel side

void CVRCInterface::RequestDriveCalibration(int drive) {
    if (drive < 1 || drive > 4) return;
    // Set before the mode, so a transmit step that sees the mode finds this drive and not the one
    // chosen before.
    m_Record.SelectedDrive = uint8_t(drive);
    m_TransmitMode = kModeDriveCalibration;
}

void CVRCInterface::SendDriveSetup(int drive) {
    if (drive < 1 || drive > 4) return;
    m_Record.SelectedDrive = uint8_t(drive);
    ++m_Record.SetupCount;
    m_TransmitMode = kModeDriveSetup;
}

void CVRCInterface::SetSectionsActive() {
    m_Record.Hold = false;
    m_Record.SectionsActive = true;
}

void CVRCInterface::SetSectionsInactive() {
    m_Record.Hold = true;
    m_Record.SectionsActive = false;
}

void CVRCInterface::StartPrime() {
    // The fan alarms count while the fan is enabled; a refused prime is dropped and has to be
    // asked for again.
    if (m_Record.FanEnabled && (IsAlarmActive(eai_VRC_FAN_STOPPED) || IsAlarmActive(eai_VRC_FAN_SLOW))) return;
    m_Record.PrimeRequest = true;
}

double CVRCInterface::RequiredRate(int bin) const { return Bin(bin).RequiredRate; }

double CVRCInterface::AirPressureFromRaw(uint8_t raw) {
    // Raw 255 gives 200 and so 20.0, raw 128 gives 100 and so 10.0. Integer division leaves steps
    // of 0.1, and a result up to 4 is cut to 0: raw 6 gives 0, raw 7 gives 0.5.
    int32_t v = int32_t(raw) * 200000 / 255000;
    v = v > 4 ? v * 10 : 0;
    return v * 0.01;
}

int32_t CVRCInterface::DepthFromRaw(uint8_t raw) {
    if (raw == 0) return 99;
    // Raw 128 gives 50 and so 49. Raw 255 gives 100, which the cap turns into 99, so the result
    // ends at 0 and not at -1.
    return 99 - std::min(int32_t(raw) * 100 / 255, 99);
}

// ---------------------------------------------------------------------------
// Transmit

void CVRCInterface::SendFinalMessage() {
    m_Record.Hold = true;
    // The last word to the controller is hold, even with a prime or test
    // pending or running: nobody is left to stop it.
    m_FinalMessage = true;
    SendRunMessage();
}

uint8_t CVRCInterface::RunState() {
    if (m_FinalMessage) return 1;
    return RunStateRule(m_Record, !m_FanLow, m_Record.Hold ? 1 : 0);
}

void CVRCInterface::SendRunMessage() {
    std::vector<uint8_t> d;
    d.reserve(56);
    PutBinSettings(d, m_Record);
    Put16(d, m_Record.tWheelFactor);
    Put16(d, m_Record.tMachineWidth);
    d.push_back(RunState());
    PutRunControls(d, m_Record);
    d.push_back(m_Record.ResetAck);
    const auto frame = BuildFrame(vrcframe::kRunMessage8000, d);
    SendFrame(frame, TxLine(frame));
}

void CVRCInterface::SendDriveCalibrationRequest() {
    const int drive = m_Record.SelectedDrive;
    // No drive chosen yet: there is nothing to calibrate.
    if (drive < 1 || drive > 4) return;
    // Drives are 1 to 4 in the record but 0 to 3 on the wire and in Bin: drive 4 is sent as 3. The
    // last four bytes are 0 because this link sends no valve data.
    std::vector<uint8_t> d = {uint8_t(drive - 1), uint8_t(Bin(drive - 1).DriveType), 0, 0, 0, 0};
    const auto frame = BuildFrame(vrcframe::kDriveCalibrationRequest, d);
    SendFrame(frame, TxLine(frame));
}

void CVRCInterface::SendDriveSetupMessage() {
    const int drive = m_Record.SelectedDrive;
    if (drive < 1 || drive > 4) return;
    const auto& bin = Bin(drive - 1);
    std::vector<uint8_t> d = {uint8_t(drive - 1), uint8_t(bin.DriveType)};
    Put16(d, bin.Counts.load());
    // The drive types share one 16-bit field: a gearbox sends 0, a gate actuator its product
    // calibration value with a limit of 0xFFFF, the others the calibration RPM.
    if (bin.DriveType == kDriveGearbox) Put16(d, 0);
    else if (bin.DriveType == kDriveGateAct) Put16(d, Saturated(bin.ProdCal->CalValue, 1.0, 0xFFFF));
    else Put16(d, bin.CalRPM.load());
    d.push_back(0);
    d.push_back(m_Record.SetupCount);
    d.push_back(0);
    d.push_back(0);
    const auto frame = BuildFrame(vrcframe::kDriveSetup, d);
    SendFrame(frame, TxLine(frame));
}

// ---------------------------------------------------------------------------
// Receive (link thread)

void CVRCInterface::ProcessLiveData(CVRCLivePacketBase& p) {
    std::lock_guard<std::mutex> lock(m_LiveLock);
    CVRC8000Params& r = m_Record;
    StoreLiveData(r, p);
    r.AirPressure = AirPressureFromRaw(p.GetPressure());
    r.DepthPercent = DepthFromRaw(p.GetDepth());
    ApplyRateSources();
    r.ResetAck = HandleResetRequest(p.GetAuxData(), r.ResetAckCount);
    // During a reset countdown the drive states keep their values; the alarm checks and sums below
    // are called all the same.
    if (m_ResetCountdown == 0)
        for (int i = 0; i < 4; ++i) UpdateDriveState(i, p.GetBinStatus(i));
    CheckAlarms(p);
    r.WorkRate = double(uint32_t(p.GetGroundSpeed()) * uint32_t(r.tMachineWidth));
    if (p.GetDistance() != 0 && !r.Hold) r.Distance = r.Distance.load() + p.GetDistance();
    AccumulateArea(p);
    UpdateBinContent(p);
}

void CVRCInterface::UpdateDriveState(int i, uint8_t status) {
    auto& bin = Bin(i);
    if (!IsRateDrive(bin.DriveType) || !bin.DriveEnabled) return;
    // State 0 is not left here, whatever the status. From another state, status 3 takes a set-up
    // drive to 3 and one without set-up to 5, while status 6 gives 6 in both cases.
    if (status == 6) {
        if (bin.DriveState != 0) bin.DriveState = 6;
    } else if (bin.ProdCal->IsSetup && bin.DriveState != 0) {
        bin.DriveState = status;
    } else if (bin.DriveState != 0) {
        bin.DriveState = 5;
    }
}

void CVRCInterface::CheckAlarms(const CVRCLivePacketBase& p) {
    for (int i = 0; i < 4; ++i) {
        CheckRateAlarms(i, p);
        CheckBinLowAlarm(i, p);
        CheckRatioAlarms(i, p);
        CheckNoFeedbackAlarm(i, p);
    }
    CheckFanAlarms(p);
    CheckAirPressureAlarms();
    CheckClutchAlarm(p);
    CheckAuxAlarms(p);
    CheckHoldAlarms(p);
}

void CVRCInterface::CheckRateAlarms(int i, const CVRCLivePacketBase& p) {
    auto& bin = Bin(i);
    // UpdateDriveState ran earlier in the same pass, so outside a reset countdown the state tested
    // here already reflects this packet's status.
    if (!IsRateDrive(bin.DriveType) || bin.DriveState != 3) return;
    RateAlarmRule(i, bin, p, m_Record.SectionsActive);
}

void CVRCInterface::CheckBinLowAlarm(int i, const CVRCLivePacketBase& p) { BinLowRule(i, Bin(i), p); }

void CVRCInterface::CheckRatioAlarms(int i, const CVRCLivePacketBase& p) {
    const bool quiet = m_Record.Hold || (p.GetPodState() & 0x03) != 0;
    RatioRule(i, Bin(i), p, quiet);
}

void CVRCInterface::CheckNoFeedbackAlarm(int i, const CVRCLivePacketBase& p) { NoFeedbackRule(i, Bin(i), p); }

void CVRCInterface::CheckFanAlarms(const CVRCLivePacketBase& p) {
    FanRule(m_Record.FanEnabled, p.GetFanSpeed(), m_Record.LowFanAlarm, m_Record.HighFanAlarm, eai_VRC_FAN_STOPPED,
            eai_VRC_FAN_SLOW, eai_VRC_FAN_FAST);
}

void CVRCInterface::CheckAirPressureAlarms() {
    LimitRule(m_Record.AirEnabled, m_Record.AirPressure, m_Record.LowAirAlarm, m_Record.HighAirAlarm,
              eai_VRC_AIR_PRESSURE_LOW, eai_VRC_AIR_PRESSURE_HIGH);
}

void CVRCInterface::CheckClutchAlarm(const CVRCLivePacketBase& p) {
    // Bin 4 alone is looked at for a clutch on this controller; clutch state 2 raises the alarm,
    // other states pass false.
    const auto& bin4 = Bin(3);
    SetAlarm(eai_VRC_SLOW_TO_ENGAGE, IsClutchDrive(bin4.DriveType) && bin4.DriveEnabled && p.GetClutchState() == 2);
}

void CVRCInterface::CheckAuxAlarms(const CVRCLivePacketBase& p) { AuxRule(m_Record.AuxAlarm, p.GetAuxData()); }

void CVRCInterface::CheckHoldAlarms(const CVRCLivePacketBase& p) {
    CVRC8000Params& r = m_Record;
    const bool fanLow = r.FanEnabled && r.LowFanAlarm != 0 && p.GetFanSpeed() < r.LowFanAlarm;
    const bool depthHold = r.DepthEnabled && r.DepthHoldPoint != 0 && p.GetDepth() < r.DepthHoldPoint;
    HoldRule(p, r.SectionsActive, fanLow, depthHold);
}

void CVRCInterface::AccumulateArea(const CVRCLivePacketBase& p) {
    const uint16_t area = p.GetArea();
    // Area reported under hold is dropped, not saved up for the next run.
    if (area == 0 || m_Record.Hold) return;
    AreaRule(m_Record, area, p);
}

void CVRCInterface::UpdateBinContent(const CVRCLivePacketBase& p) { BinContentRule(m_Record, m_Record.TankAlarm.load(), p); }

void CVRCInterface::ProcessDriveCalibration(const CVRCDriveCalibrationDataPacket& p) {
    StoreDriveCalibration(m_Record, m_Record.SelectedDrive, p);
}

void CVRCInterface::ProcessProductCalibration(const CVRCProductCalibrationDataPacket& p) {
    const int drive = ReportedDrive(p, m_Record.SelectedDrive);
    // 0 means no drive, and Bin would then be called with -1, so the report is dropped before
    // anything is stored.
    if (drive == 0) return;
    m_Env.SetVrcCalibrationCount(p.GetPulses());
    Bin(drive - 1).CalPulses = p.GetPulses();
    Bin(drive - 1).CalPercent = p.GetPercent();
}

void CVRCInterface::ProcessSwitchBox(const CMessagePacketBase& packet) { SwitchBoxRule(m_Record, packet); }
