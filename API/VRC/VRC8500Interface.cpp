/*
 * Drives one four-bin rate controller over a serial link, with the record m_Record as the meeting
 * point of both directions. Kernel calls do not send: they set fields of the record and the
 * transmit mode, and the send methods read those when they build a frame. In the other direction
 * ProcessLiveData stores a live packet, converts its analog inputs, answers a reset request, and
 * then judges alarms and adds up distance, area and bin content. Its findings flow back out: the
 * depth hold through RunState, the reset acknowledgement straight into the run message.
 */
#include "API/VRC/VRC8500Interface.h"

#include <algorithm>
#include <cmath>

#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/VRC/VRCLinkRules.h"

using namespace vrclink;

namespace {
constexpr uint8_t k8500DriveGearbox = 3;
constexpr uint8_t kDriveClutchSol = 7;
constexpr uint8_t kRunMessageLength = 75;

void Hex16(std::string& s, uint16_t v, const char* after = "-") {
    AppendHex(s, uint8_t(v >> 8));
    AppendHex(s, uint8_t(v & 0xFF), after);
}
}  // namespace

CVRC8500Interface::CVRC8500Interface(IVrcLinkEnvironment& env, CVRC8500Params& record, CDispatchTimer& timer,
                                     CAlarmRegistry* alarms, platform::PortMap& portMap,
                                     const std::filesystem::path& dataRoot)
    : CVRCLinkBase(kId, "VRC8500Interface", env, timer, alarms, portMap, dataRoot, "VRC8500Comms.Log", kCycleMs,
                   kControlTypeVRC8500, vrcframe::kLive8500),
      m_Record(record) {
    DeclareKinds();
    ChoosePort(m_Record.CommsPort);
}

// The thread must end while this object is still whole: it calls overrides of this class, which
// are out of reach once the base destructor runs.
CVRC8500Interface::~CVRC8500Interface() { TerminateAndWait(); }

bool CVRC8500Interface::DeclareKinds() {
    DeclareKind(emk_VRC8500_LIVE);
    DeclareKind(emk_VRC_DRIVE_CAL);
    DeclareKind(emk_VRC_PRODUCT_CAL);
    return true;
}

// ---------------------------------------------------------------------------
// Kernel side

void CVRC8500Interface::RequestDriveCalibration(int drive) {
    // The drive goes in before the mode, so a transmit step that acts on the mode finds the new
    // number. Calibration and set-up share both fields: a second request replaces one not yet
    // served.
    if (drive < 1 || drive > 4) return;
    m_Record.CalDriveNumber = uint8_t(drive);
    m_TransmitMode = kModeDriveCalibration;
}

void CVRC8500Interface::SendDriveSetup(int drive) {
    if (drive < 1 || drive > 4) return;
    m_Record.CalDriveNumber = uint8_t(drive);
    // The count travels in the set-up message, so two requests for the same drive with the same
    // values still differ on the wire.
    ++m_Record.tReadyCount;
    m_TransmitMode = kModeDriveSetup;
}

void CVRC8500Interface::SetSectionsActive() {
    m_Record.tPodState = 0;
    m_Record.SectionsActive = true;
}

void CVRC8500Interface::SetSectionsInactive() {
    m_Record.tPodState = 1;
    m_Record.SectionsActive = false;
}

void CVRC8500Interface::StartPrime() {
    // The fan state comes from alarms raised for earlier packets, not from a reading here. Alarms
    // of a fan that is not enabled do not block the prime, and a refused request is dropped, not
    // kept for later.
    const bool fan1Bad = IsAlarmActive(eai_VRC_FAN_STOPPED) || IsAlarmActive(eai_VRC_FAN_SLOW);
    const bool fan2Bad = IsAlarmActive(eai_VRC_FAN2_STOPPED) || IsAlarmActive(eai_VRC_FAN2_SLOW);
    if (m_Record.FanEnabled1 && fan1Bad) return;
    if (m_Record.FanEnabled2 && fan2Bad) return;
    m_Record.PrimeRequest = true;
}

double CVRC8500Interface::RequiredRate(int bin) const { return Bin(bin).RequiredRate; }

// y = x - 573 above 572; the sensor's first counts are its offset.
double CVRC8500Interface::AirPressureFromAnalog(uint16_t x) {
    // Example: x = 1392 gives y = 819 and 819 * 200000 / 163800 = 1000, so 10.0. v is in
    // hundredths and anything below 50 becomes 0: 613 counts give 0, 614 give 0.5. The cap is met
    // at 2211 counts, and higher counts stay at 20.0.
    const int64_t y = x > 572 ? int64_t(x) - 573 : 0;
    int64_t v = std::min<int64_t>(y * 200000 / 163800, 2000);
    if (v < 50) v = 0;
    return double(v) * 0.01;
}

double CVRC8500Interface::LiquidPressureFromAnalog(uint16_t x) {
    // Same offset as the air inputs, steeper scale: x = 1392 gives y = 819 and 819 * 60000 / 1638
    // = 30000, so 300.0; from 2211 counts on it stays at 600.0. The product needs 64 bits, since x
    // = 65535 gives 64962 * 60000, too large for a signed 32-bit value.
    const int64_t y = x > 572 ? int64_t(x) - 573 : 0;
    int64_t v = std::min<int64_t>(y * 60000 / 1638, 60000);
    if (v < 50) v = 0;
    return double(v) * 0.01;
}

int32_t CVRC8500Interface::DepthFromAnalog(uint16_t x) {
    if (x == 0) return 99;
    // The scale runs backwards: 2048 counts give 204800 >> 12 = 50 and so 49, 4095 give 99 and so
    // 0. The cap keeps counts from 4096 up at 0 instead of a negative percentage.
    return 99 - std::min<int32_t>((int32_t(x) * 100) >> 12, 99);
}

// ---------------------------------------------------------------------------
// Transmit

void CVRC8500Interface::SendFinalMessage() {
    // The hold also stays in the record. The flag below must be set before the send, because
    // RunState reads it while the frame is built; nothing in this class clears it again.
    m_Record.tPodState = 1;
    // The last word to the controller is hold, even with a prime or test
    // pending or running: nobody is left to stop it.
    m_FinalMessage = true;
    SendRunMessage();
}

uint8_t CVRC8500Interface::RunState() {
    if (m_FinalMessage) return 1;
    return RunStateRule(m_Record, !m_FanLow && !m_DepthHold, m_Record.tPodState);
}

void CVRC8500Interface::SendRunMessage() {
    CVRC8500Params& r = m_Record;
    std::vector<uint8_t> d;
    d.reserve(kRunMessageLength);
    // The order of the pushes is the wire layout, and RunMessageLine labels the same bytes by
    // fixed offsets (payload byte 0 is frame byte 3). A field added or moved here has to be moved
    // there too.
    PutBinSettings(d, r);
    // One speed source is sent: the wheel factor when SpeedSensing is 1, the GPS speed further
    // down when it is 0. The field of the other source goes out as 0.
    Put16(d, r.SpeedSensing == 1 ? r.tWheelFactor.load() : 0);
    Put16(d, r.tMachineWidth);
    d.push_back(RunState());
    PutRunControls(d, r);
    d.push_back(r.tResetAck);
    d.push_back(0);
    d.push_back(0);
    Put16(d, r.SpeedSensing == 0 ? r.tGPSSpeed.load() : 0);
    for (uint8_t b : {r.tBlockageSeekFlags, r.tBlockageAlarm1, r.tBlockageAlarm2, r.tBlockageVoltage1,
                      r.tBlockageVoltage2, r.tBlockageHoldFlags, r.tSpareChannelControl})
        d.push_back(b);
    d.push_back(r.ValveOutputEnabled5 ? uint8_t(r.ValveOutputType5 & 0x0F) : 0);
    d.push_back(r.ValveOutputEnabled6 ? uint8_t(r.ValveOutputType6 & 0x0F) : 0);
    d.push_back(r.ValveOutputEnabled5 ? uint8_t((r.ValveOutputRelatedBin5 - 1) & 0x0F) : 0);
    d.push_back(r.ValveOutputEnabled6 ? uint8_t((r.ValveOutputRelatedBin6 - 1) & 0x0F) : 0);
    // Two values share a byte: the control type in bits 0 and 1, the control in bits 2 and 3. Type
    // 2 with control 1 gives 2 | 4 = 6.
    for (int i = 0; i < 4; ++i)
        d.push_back(uint8_t((Bin(i).ValveControlType & 3) | ((Bin(i).ValveControl * 4) & 0x0C)));
    const auto frame = BuildFrame(vrcframe::kRunMessage8500, d);
    SendFrame(frame, RunMessageLine(frame));
}

std::string CVRC8500Interface::RunMessageLine(const std::vector<uint8_t>& f) {
    std::string s = "$TX-";
    // The offsets below fit the 80-byte frame alone; a frame of another size falls back to the
    // plain line, so no index runs past its end.
    if (f.size() != 80) return TxLine(f);
    auto bytes = [&](size_t from, size_t count, const char* after) {
        for (size_t i = from; i < from + count; ++i) AppendHex(s, f[i], after);
    };
    bytes(0, 3, "-");
    s += "DRIVE TYPES->";
    bytes(3, 4, "- ");
    s += "MOTOR FACTORS->";
    for (size_t b = 0; b < 4; ++b) {
        AppendHex(s, f[7 + 2 * b]);
        AppendHex(s, f[8 + 2 * b], b == 3 ? "-\n" : "- ");
    }
    s += "PROD CALS->";
    for (size_t b = 0; b < 4; ++b) {
        bytes(15 + 4 * b, 3, "-");
        AppendHex(s, f[18 + 4 * b], "- ");
    }
    s += "RATIO ALARMS->";
    for (size_t b = 0; b < 4; ++b) {
        AppendHex(s, f[31 + 2 * b]);
        AppendHex(s, f[32 + 2 * b], b == 3 ? "-" : "- ");
    }
    s += "WHEEL->";
    bytes(39, 2, "-");
    s += "WIDTH->";
    bytes(41, 2, "-");
    s += "POD STATE->";
    bytes(43, 1, "-");
    s += "DRIVE STATE->";
    bytes(44, 4, "-");
    s += "REQ RATE->";
    for (size_t b = 0; b < 4; ++b) {
        AppendHex(s, f[48 + 2 * b]);
        AppendHex(s, f[49 + 2 * b], "- ");
    }
    const struct {
        const char* label;
        size_t from, count;
    } tail[] = {{"PRIME->", 56, 1},      {"2/10 HA->", 57, 1},    {"RESET ACK->", 58, 1},   {"UNUSED->", 59, 2},
                {"GPS SPEED->", 61, 2},  {"BLOCKAGE->", 63, 7},   {"OUTPUT5->", 70, 1},     {"OUTPUT6->", 71, 1},
                {"OUTPUT5_Bin->", 72, 1}, {"OUTPUT6_Bin->", 73, 1}, {"VALVES->", 74, 4},     {"CHECKSUM->", 78, 1},
                {"ETX->", 79, 1}};
    for (const auto& t : tail) {
        s += t.label;
        bytes(t.from, t.count, "- ");
    }
    s += "\n";
    return s;
}

void CVRC8500Interface::SendDriveCalibrationRequest() {
    CVRC8500Params& r = m_Record;
    const int drive = r.CalDriveNumber;
    // No drive chosen: there is nothing to calibrate.
    if (drive < 1 || drive > 4) return;
    const auto& bin = Bin(drive - 1);
    uint8_t v5 = 0, v6 = 0, v7 = 0;
    // In v7 output 5 has the drive index in the low nibble and output 6 has it in the high one,
    // and the other nibble is made to differ from it. Drive 3 on output 5 gives 0x02; drive 1
    // gives 0x10, since its index 0 would otherwise equal the empty nibble.
    if (r.ValveOutputEnabled5 && r.ValveOutputRelatedBin5 == drive) {
        v5 = uint8_t(bin.ValveControlType);
        v6 = r.ValveOutputType5;
        v7 = uint8_t((drive - 1) | (drive == 1 ? 0x10 : 0));
    }
    if (r.ValveOutputEnabled6 && r.ValveOutputRelatedBin6 == drive) {
        v5 = uint8_t(bin.ValveControlType);
        v6 = uint8_t((r.ValveOutputType6 * 16) & 0xFF);
        v7 = uint8_t((((drive - 1) * 16) & 0xF0) | (drive == 1 ? 0x01 : 0));
    }
    const std::vector<uint8_t> d = {uint8_t(drive - 1), uint8_t(bin.DriveType), v5, v6, v7, 0};
    const auto frame = BuildFrame(vrcframe::kDriveCalibrationRequest, d);
    SendFrame(frame, TxLine(frame));
}

void CVRC8500Interface::SendDriveSetupMessage() {
    const int drive = m_Record.CalDriveNumber;
    if (drive < 1 || drive > 4) return;
    const auto& bin = Bin(drive - 1);
    std::vector<uint8_t> d = {uint8_t(drive - 1), uint8_t(bin.DriveType)};
    Put16(d, bin.Counts.load());
    Put16(d, bin.DriveType == k8500DriveGearbox ? 0 : bin.CalRPM.load());
    d.push_back(0);
    d.push_back(m_Record.tReadyCount);
    d.push_back(bin.ManualControl);
    d.push_back(uint8_t(bin.ValveControl));
    const auto frame = BuildFrame(vrcframe::kDriveSetup, d);
    SendFrame(frame, TxLine(frame));
}

// ---------------------------------------------------------------------------
// Receive (link thread)

std::string CVRC8500Interface::ReceivedText(const CMessagePacketBase& packet) {
    if (packet.IsComplete() && packet.GetKind() == emk_VRC8500_LIVE)
        return LiveDump(static_cast<const CVRC8500LiveDataPacket&>(packet)) + "-GOOD";
    return CVRCLinkBase::ReceivedText(packet);
}

std::string CVRC8500Interface::LiveDump(const CVRC8500LiveDataPacket& p) {
    std::string s;
    AppendHex(s, vrcframe::STX);
    AppendHex(s, vrcframe::kLive8500);
    AppendHex(s, p.GetLength());
    s += "RATE->";
    for (int i = 0; i < 4; ++i) Hex16(s, p.GetBinRate(i));
    s += "RATIO->";
    for (int i = 0; i < 4; ++i) Hex16(s, p.GetBinRatio(i));
    s += "BIN RAW->";
    for (int i = 0; i < 4; ++i) Hex16(s, p.GetBinRawData(i));
    s += "SHAFT RAW->";
    for (int i = 0; i < 4; ++i) Hex16(s, p.GetShaftRawData(i));
    s += "CLUTCH->";
    AppendHex(s, p.GetClutchState());
    s += "SPEED->";
    Hex16(s, p.GetGroundSpeed());
    s += "WHEEL->";
    Hex16(s, p.GetWheelCounts());
    s += "FAN1->";
    Hex16(s, p.GetFanSpeed());
    s += "PRESSURE->";
    AppendHex(s, p.GetPressure());
    s += "DEPTH->";
    AppendHex(s, p.GetDepth());
    s += "AUXDATA->";
    AppendHex(s, p.GetAuxData());
    s += "POD STATE->";
    AppendHex(s, p.GetPodState());
    s += "BIN STATUS->";
    for (int i = 0; i < 4; ++i) AppendHex(s, p.GetBinStatus(i));
    s += "BIN WEIGHT->";
    for (int i = 0; i < 4; ++i) Hex16(s, p.GetBinWeight(i));
    s += "AREA->";
    Hex16(s, p.GetArea());
    s += "DISTANCE->";
    Hex16(s, p.GetDistance());
    s += "VERSION->";
    s += p.GetVersionText();
    s += "UNUSED->00-00-";
    s += "FAN2->";
    Hex16(s, p.GetFanSpeed2());
    s += "ANALOGS->";
    for (int i = 0; i < 8; ++i) AppendHex(s, uint8_t(p.GetAnalogInput(i) & 0xFF));
    s += "DIGITAL->";
    for (int i = 0; i < 4; ++i) Hex16(s, p.GetSpareDigital(i));
    s += "BLOCKAGE->";
    AppendHex(s, p.GetBlockAlarmFlags());
    AppendHex(s, p.GetBlockSeekFlags());
    AppendHex(s, p.GetBlockSeekValue1());
    AppendHex(s, p.GetBlockSeekValue2());
    for (const auto& [label, value] : {std::pair{"SPARE1->", p.GetSpare1()}, std::pair{"SPARE2->", p.GetSpare2()}}) {
        s += label;
        for (int shift = 24; shift >= 0; shift -= 8) AppendHex(s, uint8_t((value >> shift) & 0xFF));
    }
    s += "CHECKSUM->";
    AppendHex(s, p.GetComputedChecksum());
    return s;
}

void CVRC8500Interface::ProcessLiveData(CVRCLivePacketBase& packet) {
    auto& p = static_cast<CVRC8500LiveDataPacket&>(packet);
    std::lock_guard<std::mutex> lock(m_LiveLock);
    CVRC8500Params& r = m_Record;
    StoreLiveData(r, p);
    for (int i = 0; i < 8; ++i) r.AnalogInputs[size_t(i)] = p.GetAnalogInput(i);
    r.FanSpeed2 = p.GetFanSpeed2();
    for (int i = 0; i < 4; ++i) r.SpareDigital[size_t(i)] = p.GetSpareDigital(i);
    r.BlockageAlarmFlags = p.GetBlockAlarmFlags();
    r.BlockageSeekFlags = p.GetBlockSeekFlags();
    r.BlockageSeekValue1 = p.GetBlockSeekValue1();
    r.BlockageSeekValue2 = p.GetBlockSeekValue2();
    // The analog inputs have fixed uses: 0 to 3 are the liquid pressures, 5 is depth, 6 and 7 are
    // air. The converted values must be stored before CheckAlarms compares them with the limits.
    r.AirPressure1 = AirPressureFromAnalog(p.GetAnalogInput(6));
    r.AirPressure2 = AirPressureFromAnalog(p.GetAnalogInput(7));
    for (int i = 0; i < 4; ++i) r.LiquidPressure[size_t(i)] = LiquidPressureFromAnalog(p.GetAnalogInput(i));
    r.DepthPercent = DepthFromAnalog(p.GetAnalogInput(5));
    ApplyRateSources();
    // Comes before the return below, so the acknowledgement is still updated while a reset counts
    // down.
    r.tResetAck = HandleResetRequest(p.GetAuxData(), r.ResetAckCount);
    // While the controller resets, nothing is judged or counted.
    if (m_ResetCountdown != 0) return;
    for (int i = 0; i < 4; ++i) UpdateDriveState(i, p.GetBinStatus(i));
    CheckClutchAlarm(p);
    CheckAlarms(p);
    // The factors are unsigned 32-bit because 65535 * 65535 = 4294836225 fits there but would
    // overflow a signed int.
    r.WorkRate = double(uint32_t(p.GetGroundSpeed()) * uint32_t(r.tMachineWidth));
    if (p.GetDistance() != 0 && r.tPodState == 0) r.Distance = r.Distance.load() + p.GetDistance();
    AccumulateArea(p);
    BinContentRule(r, r.TankAlarm.load(), p);
}

void CVRC8500Interface::UpdateDriveState(int i, uint8_t status) {
    // State 0 of a rate drive is left alone whatever the controller reports. From another state,
    // status 6 wins over missing set-up (5), and a set-up drive with a different status keeps its
    // state. An enabled clutch solenoid copies the status instead, even out of 0, and takes 6 as
    // no feedback.
    auto& bin = Bin(i);
    if (IsRateDrive(bin.DriveType) && bin.DriveState != 0) {
        if (status == 6) bin.DriveState = 6;
        else if (!bin.ProdCal->IsSetup) bin.DriveState = 5;
    } else if (bin.DriveType == kDriveClutchSol && bin.DriveEnabled) {
        bin.ClutchFeedback = false;
        if (status != 6) {
            bin.ClutchFeedback = true;
            bin.DriveState = status;
        } else if (bin.DriveState != 0) {
            bin.DriveState = 6;
        }
    }
}

void CVRC8500Interface::CheckClutchAlarm(const CVRCLivePacketBase& p) {
    bool clutchDrive = false;
    for (int i = 0; i < 4; ++i)
        if (IsClutchDrive(Bin(i).DriveType) && Bin(i).DriveEnabled) clutchDrive = true;
    SetAlarm(eai_VRC_SLOW_TO_ENGAGE, p.GetClutchState() == 2 && clutchDrive);
}

void CVRC8500Interface::CheckAlarms(const CVRC8500LiveDataPacket& p) {
    CVRC8500Params& r = m_Record;
    const bool quiet = (r.tPodState & 0x01) != 0 || (p.GetPodState() & 0x03) != 0;
    for (int i = 0; i < 4; ++i) {
        auto& bin = Bin(i);
        if (IsRateDrive(bin.DriveType) && bin.DriveEnabled) RateAlarmRule(i, bin, p, r.SectionsActive);
        BinLowRule(i, bin, p);
        RatioRule(i, bin, p, quiet);
        NoFeedbackRule(i, bin, p);
    }
    FanRule(r.FanEnabled1, p.GetFanSpeed(), r.LowFan1Alarm, r.HighFan1Alarm, eai_VRC_FAN_STOPPED, eai_VRC_FAN_SLOW,
            eai_VRC_FAN_FAST);
    FanRule(r.FanEnabled2, p.GetFanSpeed2(), r.LowFan2Alarm, r.HighFan2Alarm, eai_VRC_FAN2_STOPPED,
            eai_VRC_FAN2_SLOW, eai_VRC_FAN2_FAST);
    LimitRule(r.AirEnabled1, r.AirPressure1, r.LowAir1Alarm, r.HighAir1Alarm, eai_VRC_AIR_PRESSURE_LOW,
              eai_VRC_AIR_PRESSURE_HIGH);
    LimitRule(r.AirEnabled2, r.AirPressure2, r.LowAir2Alarm, r.HighAir2Alarm, eai_VRC_AIR2_PRESSURE_LOW,
              eai_VRC_AIR2_PRESSURE_HIGH);
    AuxRule(r.AuxAlarm, p.GetAuxData());
    CheckLiquidPressureAlarms();
    CheckPumpAlarms(p);
    CheckHoldAlarms(p);
}

void CVRC8500Interface::CheckLiquidPressureAlarms() {
    for (int n = 1; n <= 4; ++n) {
        // The alarm ids are computed in pairs of low and high: bin 1 uses 76 and 77, bin 4 uses 82
        // and 83. These eight ids have to stay consecutive and in this order.
        const auto& bin = Bin(n - 1);
        LimitRule(bin.LiquidPressureEnabled, m_Record.LiquidPressure[size_t(n - 1)], bin.LiquidPressureLowAlarm,
                  bin.LiquidPressureHighAlarm, uint8_t(74 + 2 * n), uint8_t(75 + 2 * n));
    }
}

void CVRC8500Interface::CheckPumpAlarms(const CVRC8500LiveDataPacket& p) {
    auto pump = [this](bool enabled, uint16_t rpm, uint16_t slow, uint16_t fast, uint8_t stopId, uint8_t slowId,
                       uint8_t fastId) {
        // Stop and slow exclude each other: with a slow limit of 300, 0 RPM is stopped, 299 is
        // slow and 300 is neither. A slow limit of 0 switches both off, a fast limit of 0 the fast
        // alarm.
        SetAlarm(slowId, enabled && slow != 0 && rpm != 0 && rpm < slow);
        SetAlarm(fastId, enabled && fast != 0 && rpm > fast);
        SetAlarm(stopId, enabled && slow != 0 && rpm == 0);
    };
    const CVRC8500Params& r = m_Record;
    pump(r.PumpEnabled1, p.GetFanSpeed(), r.SlowPump1Alarm, r.FastPump1Alarm, eai_VRC_PUMP1_STOP, eai_VRC_PUMP1_SLOW,
         eai_VRC_PUMP1_FAST);
    pump(r.PumpEnabled2, p.GetFanSpeed2(), r.SlowPump2Alarm, r.FastPump2Alarm, eai_VRC_PUMP2_STOP, eai_VRC_PUMP2_SLOW,
         eai_VRC_PUMP2_FAST);
}

void CVRC8500Interface::CheckHoldAlarms(const CVRC8500LiveDataPacket& p) {
    CVRC8500Params& r = m_Record;
    // A limit of 0 takes that fan out of the test. The comparison is strict: with a limit of 3000,
    // 3000 RPM is not low, while a stopped fan is.
    const bool fanLow = (r.FanEnabled1 && r.LowFan1Alarm != 0 && p.GetFanSpeed() < r.LowFan1Alarm) ||
                        (r.FanEnabled2 && r.LowFan2Alarm != 0 && p.GetFanSpeed2() < r.LowFan2Alarm);
    const bool depthHold = r.DepthEnabled && r.DepthHoldPoint != 0 &&
                           DepthFromAnalog(p.GetAnalogInput(5)) < int32_t(r.DepthHoldPoint);
    // Kept for RunState, which reads it when the next run message is built. This method is not
    // reached during a reset, so the last value stands until the countdown is over.
    m_DepthHold = depthHold;
    HoldRule(p, r.SectionsActive, fanLow, depthHold);
}

void CVRC8500Interface::AccumulateArea(const CVRCLivePacketBase& p) {
    CVRC8500Params& r = m_Record;
    uint32_t area = p.GetArea();
    // Other speed sources use the area the controller reports. Here speed 100 and width 10 give
    // 100 * 0.1 / 3.6 = 2.77, times 1000 * 10 * 0.001 is 27.7, cut to 27.
    if (r.SpeedSensing == 0) {
        // No wheel sensor: the area comes from the GPS speed and the width.
        const double a = std::trunc(r.tGPSSpeed * 0.1 * (1.0 / 3.6) * 1000.0 * r.tMachineWidth * 0.001);
        area = uint32_t(Saturated(a, 1.0, 0xFFFFFFFFu) & 0xFFFF);
    }
    if (area == 0 || r.tPodState != 0) return;
    AreaRule(r, area, p);
}

void CVRC8500Interface::ProcessDriveCalibration(const CVRCDriveCalibrationDataPacket& p) {
    StoreDriveCalibration(m_Record, m_Record.CalDriveNumber, p);
}

void CVRC8500Interface::ProcessProductCalibration(const CVRCProductCalibrationDataPacket& p) {
    // 0 stands for no drive, and the pulse count is then dropped.
    if (ReportedDrive(p, m_Record.CalDriveNumber) == 0) return;
    m_Env.SetVrcCalibrationCount(p.GetPulses());
}

void CVRC8500Interface::ProcessSwitchBox(const CMessagePacketBase& packet) { SwitchBoxRule(m_Record, packet); }
