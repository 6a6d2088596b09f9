/*
 * Turns a received live frame into stored values, alarms and totals, and builds parts of the
 * message sent back. StoreLiveData must run before RateAlarmRule, which reads the stored
 * ActualRate and then replaces it. RateAlarmRule and BinLowRule compare with earlier frames
 * through RateAlarmCount and m_PreviousBinLow, so each belongs to one run per bin and frame. When
 * sending, RunStateRule has to see the prime and test requests before PutRunControls clears them.
 * Packets count bins from 0, GetBin from 1.
 */
#pragma once
// The live-data rules the VRC8000 and VRC8500 links share, over either
// model's records. Included by the two links' sources only.
#include <algorithm>
#include <cmath>

#include "API/Geometry/Alarms.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/VRC/VRCLinkBase.h"

namespace vrclink {
constexpr double kCounterLimit = 99999999.0;
// The sum stops at the limit: 99999990 plus 20 is stored as 99999999.
inline void AddLimited(std::atomic<double>& counter, double amount) {
    counter = std::min(counter.load() + amount, kCounterLimit);
}
inline bool IsClutchDrive(int driveType) { return driveType == 7 || driveType == 8; }
inline bool IsRateDrive(int driveType) { return driveType != 0 && !IsClutchDrive(driveType); }
inline bool IsRpmLimitedDrive(int t) { return t == 1 || t == 4 || t == 5 || t == 6 || t == 9; }
constexpr const char* kPrimeLine = "-------------- Starting Prime ---------------------------\n";
constexpr const char* kTestLine = "-------------- Starting 2/10 ha test ---------------------------\n";

// The drive (1 to 4) a calibration reply speaks of, or 0 when it is not the
// selected one.
template <class Packet>
int ReportedDrive(const Packet& p, int selectedDrive) {
    // The frame counts drives from 0: a reply of 2 is drive 3 and passes only while drive 3 is
    // selected. The sum is an int, so 255 gives 256 and does not wrap to 0.
    const int drive = p.GetDriveNumber() + 1;
    return drive != selectedDrive || drive > 4 ? 0 : drive;
}

template <class Record>
void StoreDriveCalibration(Record& r, int selectedDrive, const CVRCDriveCalibrationDataPacket& p) {
    const int drive = ReportedDrive(p, selectedDrive);
    if (drive == 0) return;
    auto& bin = *r.GetBin(drive);
    bin.ReportedMaxRpm = p.GetMaxRpm();
    bin.ReportedCalFactor = p.GetCalFactor();
    // Last: whoever sees the count raised finds both values stored.
    bin.DriveCalReplies.fetch_add(1);
}
}  // namespace vrclink

template <class Record>
void CVRCLinkBase::StoreLiveData(Record& r, const CVRCLivePacketBase& p) {
    r.ClutchState = p.GetClutchState();
    r.GroundSpeedRaw = p.GetGroundSpeed();
    r.WheelCounts = p.GetWheelCounts();
    m_Env.AddVrcWheelPulses(int32_t(p.GetWheelCounts()));
    r.FanSpeed = p.GetFanSpeed();
    r.PressureRaw = p.GetPressure();
    r.DepthRaw = p.GetDepth();
    r.AuxData = p.GetAuxData();
    r.PodState = p.GetPodState();
    r.AreaCount = p.GetArea();
    r.DistanceCount = p.GetDistance();
    r.VersionText.Set(p.GetVersionText());
    for (int i = 0; i < 4; ++i) {
        auto& bin = *r.GetBin(i + 1);
        // The frame carries tenths: 905 is stored as 90.5.
        bin.ActualRate = p.GetBinRate(i) * 0.1;
        bin.LevelLow = p.IsBinLow(i) ? 1 : 0;
        // Bit 15 is the ratio-alarm flag, not part of the number; RatioRule reads it from the
        // packet instead.
        bin.Ratio = p.GetBinRatio(i) & 0x7FFF;
        bin.BinRawData = p.GetBinRawData(i);
        bin.ShaftRawData = p.GetShaftRawData(i);
        bin.BinStatus = p.GetBinStatus(i);
        bin.WeightCount = p.GetBinWeight(i);
    }
}

template <class Record>
uint8_t CVRCLinkBase::RunStateRule(Record& r, bool free, uint8_t idle) {
    // Prime wins when both requests are set. The requests stay set here, and a started prime or
    // test gives 0 on later calls while free holds.
    if (r.PrimeRequest && free) {
        LogOnly(vrclink::kPrimeLine);
        r.PrimeActive = true;
        return 2;
    }
    if (r.TestRequest && free) {
        LogOnly(vrclink::kTestLine);
        r.TestActive = true;
        return 2;
    }
    if ((r.PrimeActive || r.TestActive) && free) return 0;
    if (!free) return 1;
    return idle;
}

template <class Record>
void CVRCLinkBase::PutBinSettings(std::vector<uint8_t>& d, const Record& r) {
    using namespace vrclink;
    // The values go out grouped by field, not by bin: four types, four PWM and motor factor pairs,
    // four calibrations, then four alarm points.
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(r.GetBin(i + 1)->DriveType));
    for (int i = 0; i < 4; ++i) {
        const auto& bin = *r.GetBin(i + 1);
        d.push_back(PwmNotSent(bin.DriveType) ? 0 : uint8_t(bin.PWM));
        d.push_back(uint8_t(bin.MotorFactor));
    }
    for (int i = 0; i < 4; ++i) Put32(d, Saturated(r.GetBin(i + 1)->ProdCal->CalValue, 100.0, 0xFFFFFFFFu));
    for (int i = 0; i < 4; ++i) Put16(d, r.GetBin(i + 1)->RatioAlarmPoint);
}

template <class Record>
void CVRCLinkBase::PutRunControls(std::vector<uint8_t>& d, Record& r) {
    using namespace vrclink;
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(r.GetBin(i + 1)->DriveState));
    for (int i = 0; i < 4; ++i) Put16(d, Saturated(m_TargetRates[size_t(i)].load(), 10.0, 0xFFFF));
    d.push_back(r.tPrimeTimer);
    r.PrimeRequest = false;
    if (r.TestRequest) {
        // The speed goes out in one message per request; without a new request the next one
        // carries 0 in this place.
        d.push_back(TestSpeedByte(r.tTenthHaSpeed));
        r.TestRequest = false;
    } else {
        d.push_back(0);
    }
}

template <class Record>
void CVRCLinkBase::SwitchBoxRule(Record& r, const CMessagePacketBase& packet) {
    // The cast is unchecked, so the caller must pass a switch box packet.
    const auto& box = static_cast<const CSwitchBoxPacket&>(packet);
    for (int i = 0; i < 4; ++i) {
        auto& bin = *r.GetBin(i + 1);
        bin.DriveState = (box.GetSwitch(i + 1) == 2 && bin.DriveEnabled && bin.DriveType != 0) ? 3 : 0;
    }
}

template <class Bin>
void CVRCLinkBase::RateAlarmRule(int i, Bin& bin, const CVRCLivePacketBase& p, bool sectionsActive) {
    const uint8_t id = uint8_t(i);
    const uint8_t status = p.GetBinStatus(i);
    // Whole units, rounded down: raw 905 gives 90, and raw 1 to 9 give 0, which counts as no flow
    // below.
    const int64_t a = p.GetBinRate(i) / 10;
    const int64_t t = int64_t(vrclink::Saturated(m_TargetRates[size_t(i)].load(), 1.0, 0x7FFFFFFF));
    // The band is an eighth either side: t = 80 gives c = 70 and d = 90. For small targets the
    // eighth is 0, so d is kept at least 2 above c: t = 3 gives 3 and 5.
    const int64_t c = std::max<int64_t>(t - (t >> 3), 0);
    const int64_t d = std::max<int64_t>({t + (t >> 3), 2, c + 2});
    const double actual = bin.ActualRate;
    int32_t count = 0;
    if (sectionsActive) {
        const bool out = (actual > double(d) && a > d) || (actual < double(c) && a < c);
        // One frame inside the band, or with the sections inactive, starts the count again.
        count = out ? bin.RateAlarmCount + 1 : 0;
    }
    count = std::min(count, 15);
    bin.RateAlarmCount = count;

    // Not delayed by the count: one frame without flow is enough when the target is not 0.
    SetAlarm(uint8_t(eai_VRC_BIN1_RATE_ZERO + id), status == 3 && a == 0 && t != 0);
    // Needs six frames in a row outside the band. With a above d but a lower count neither branch
    // runs, so the alarm stays as it was.
    if (count > 5 && a > d && status == 3) RaiseAlarm(uint8_t(eai_VRC_BIN1_RATE_HIGH + id));
    else if (a <= d || status != 3) ClearAlarm(uint8_t(eai_VRC_BIN1_RATE_HIGH + id));
    // A rate of 0 clears this alarm, as the rate-zero alarm covers that case.
    if (count > 5 && a < c && a > 0 && status == 3) RaiseAlarm(uint8_t(eai_VRC_BIN1_RATE_LOW + id));
    else if (a >= c || a == 0 || status != 3) ClearAlarm(uint8_t(eai_VRC_BIN1_RATE_LOW + id));
    // Replaces the tenths from StoreLiveData with whole units, so 90.5 becomes 90; the count above
    // needed the finer value.
    bin.ActualRate = double(a);
    const bool atMax = vrclink::IsRpmLimitedDrive(bin.DriveType) && int64_t(bin.BinRawData) * 60 >= bin.MaxRPM &&
                       a > 0 && status == 3;
    SetAlarm(uint8_t(eai_VRC_BIN1_RATE_AT_MAX + id), atMax);
}

template <class Bin>
void CVRCLinkBase::BinLowRule(int i, Bin& bin, const CVRCLivePacketBase& p) {
    const uint8_t id = uint8_t(eai_VRC_BIN1_LOW + i);
    if (bin.DriveState != 0 && bin.BinLowEnabled) {
        const int32_t low = p.IsBinLow(i) ? 1 : 0;
        int32_t& previous = m_PreviousBinLow[size_t(i)];
        // Only a change acts: going low raises the alarm once, and a refill clears it and raises
        // the load area reset.
        if (previous == 0 && low) {
            RaiseAlarm(id);
        } else if (previous != 0 && !low) {
            ClearAlarm(id);
            RaiseAlarm(eai_VRC_RESET_LOAD_AREA);
        }
        previous = low;
    } else {
        ClearAlarm(id);
    }
}

template <class Bin>
void CVRCLinkBase::RatioRule(int i, Bin& bin, const CVRCLivePacketBase& p, bool quiet) {
    const uint8_t slow = uint8_t(eai_VRC_DRIVE1_SLOW + i), fast = uint8_t(eai_VRC_DRIVE1_FAST + i),
                  stopped = uint8_t(eai_VRC_DRIVE1_STOPPED + i);
    if (bin.DriveState == 0 || !bin.RatioEnabled) {
        ClearAlarm(slow);
        ClearAlarm(fast);
        ClearAlarm(stopped);
        return;
    }
    const int32_t r = p.GetBinRatio(i);
    const bool watch = !quiet && p.GetBinStatus(i) != 0;
    // A ratio of 999 can raise both slow and stopped, when RatioAlarmHigh is below 999.
    SetAlarm(slow, r > bin.RatioAlarmHigh && watch);
    SetAlarm(fast, r < bin.RatioAlarmLow && watch);
    SetAlarm(stopped, r == 999 && watch);
    // The controller's own flag raises slow even when quiet or at status 0. It must follow the
    // SetAlarm for slow, which could otherwise undo it.
    if (r & 0x8000) RaiseAlarm(slow);
}

template <class Bin>
void CVRCLinkBase::NoFeedbackRule(int i, Bin& bin, const CVRCLivePacketBase& p) {
    SetAlarm(uint8_t(eai_VRC_BIN1_NO_FEEDBACK + i), bin.DriveState != 0 && p.GetBinStatus(i) == 6);
}

template <class Record>
void CVRCLinkBase::AreaRule(Record& r, uint32_t area, const CVRCLivePacketBase& p) {
    bool anyRunning = false;
    for (int i = 0; i < 4; ++i) {
        // Raw tenths: a bin at 0.5 or less does not count as running.
        if (p.GetBinRate(i) <= 5) continue;
        anyRunning = true;
        if (p.GetBinStatus(i) == 3) vrclink::AddLimited(r.GetBin(i + 1)->BinArea, double(area));
    }
    if (anyRunning) {
        // Added once per frame however many bins run, and at any status, while BinArea needs
        // status 3.
        vrclink::AddLimited(r.TripArea, double(area));
        vrclink::AddLimited(r.LoadArea, double(area));
    }
}

template <class Record, class TankAlarm>
void CVRCLinkBase::BinContentRule(Record& r, TankAlarm tankAlarm, const CVRCLivePacketBase& p) {
    // Read once and cleared after the loop, so one request refills all four bins. The refill comes
    // before this frame's weight is taken off.
    const bool reset = m_ResetLevels;
    for (int i = 0; i < 4; ++i) {
        auto& bin = *r.GetBin(i + 1);
        const uint8_t id = uint8_t(eai_VRC_BIN1_LEVEL_LOW + i);
        if (reset) bin.BinLevel = bin.BinMax * 1000.0;
        const uint8_t status = p.GetBinStatus(i);
        if ((status == 2 || status == 3) && p.GetBinRate(i) != 0) {
            const double weight = p.GetBinWeight(i);
            vrclink::AddLimited(bin.BinWeight, weight);
            m_Env.AddAppliedVolume(i, weight);
            bin.BinLevel = bin.BinLevel.load() - weight;
            // BinLevel is kept in thousandths of BinMax's unit: the alarm
            // level must be too, or it would fire only when the bin is all
            // but empty.
            const double alarmLevel = bin.BinMax * double(tankAlarm) * 0.01 * 1000.0;
            // With BinMax 500 and tankAlarm 10 the alarm level is 50000 of a full 500000. BinLevel
            // may fall below 0 and is compared as 0, so a tankAlarm of 0 does not fire.
            SetAlarm(id, alarmLevel > std::max(bin.BinLevel.load(), 0.0));
        } else {
            ClearAlarm(id);
        }
    }
    m_ResetLevels = false;
}
