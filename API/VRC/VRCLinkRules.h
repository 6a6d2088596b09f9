#pragma once
// The live-data rules the VRC8000 and VRC8500 links share, over either
// model's records. Included by the two links' sources only.
#include <algorithm>
#include <cmath>

#include "API/Geometry/Alarms.h"
#include "API/VRC/VRCLinkBase.h"

namespace vrclink {
constexpr double kCounterLimit = 99999999.0;
inline void AddLimited(std::atomic<double>& counter, double amount) {
    counter = std::min(counter.load() + amount, kCounterLimit);
}
inline bool IsClutchDrive(int driveType) { return driveType == 7 || driveType == 8; }
inline bool IsRateDrive(int driveType) { return driveType != 0 && !IsClutchDrive(driveType); }
inline bool IsRpmLimitedDrive(int t) { return t == 1 || t == 4 || t == 5 || t == 6 || t == 9; }
}  // namespace vrclink

template <class Bin>
void CVRCLinkBase::RateAlarmRule(int i, Bin& bin, const CVRCLivePacketBase& p, bool sectionsActive) {
    const uint8_t id = uint8_t(i);
    const uint8_t status = p.GetBinStatus(i);
    const int64_t a = p.GetBinRate(i) / 10;
    const int64_t t = int64_t(vrclink::Saturated(m_TargetRates[size_t(i)].load(), 1.0, 0x7FFFFFFF));
    const int64_t c = std::max<int64_t>(t - (t >> 3), 0);
    const int64_t d = std::max<int64_t>({t + (t >> 3), 2, c + 2});
    const double actual = bin.ActualRate;
    int32_t count = 0;
    if (sectionsActive) {
        const bool out = (actual > double(d) && a > d) || (actual < double(c) && a < c);
        count = out ? bin.RateAlarmCount + 1 : 0;
    }
    count = std::min(count, 15);
    bin.RateAlarmCount = count;

    SetAlarm(uint8_t(eai_VRC_BIN1_RATE_ZERO + id), status == 3 && a == 0 && t != 0);
    if (count > 5 && a > d && status == 3) RaiseAlarm(uint8_t(eai_VRC_BIN1_RATE_HIGH + id));
    else if (a <= d || status != 3) ClearAlarm(uint8_t(eai_VRC_BIN1_RATE_HIGH + id));
    if (count > 5 && a < c && a > 0 && status == 3) RaiseAlarm(uint8_t(eai_VRC_BIN1_RATE_LOW + id));
    else if (a >= c || a == 0 || status != 3) ClearAlarm(uint8_t(eai_VRC_BIN1_RATE_LOW + id));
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
    SetAlarm(slow, r > bin.RatioAlarmHigh && watch);
    SetAlarm(fast, r < bin.RatioAlarmLow && watch);
    SetAlarm(stopped, r == 999 && watch);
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
        if (p.GetBinRate(i) <= 5) continue;
        anyRunning = true;
        if (p.GetBinStatus(i) == 3) vrclink::AddLimited(r.GetBin(i + 1)->BinArea, double(area));
    }
    if (anyRunning) {
        vrclink::AddLimited(r.TripArea, double(area));
        vrclink::AddLimited(r.LoadArea, double(area));
    }
}

template <class Record, class TankAlarm>
void CVRCLinkBase::BinContentRule(Record& r, TankAlarm tankAlarm, const CVRCLivePacketBase& p) {
    const bool reset = m_ResetLevels;
    for (int i = 0; i < 4; ++i) {
        auto& bin = *r.GetBin(i + 1);
        const uint8_t id = uint8_t(eai_VRC_BIN1_LEVEL_LOW + i);
        if (reset) bin.BinLevel = bin.BinMax * 1000.0;
        const uint8_t status = p.GetBinStatus(i);
        if ((status == 2 || status == 3) && p.GetBinRate(i) != 0) {
            const double weight = p.GetBinWeight(i);
            vrclink::AddLimited(bin.BinWeight, weight);
            bin.BinLevel = bin.BinLevel.load() - weight;
            // BinLevel is kept in thousandths of BinMax's unit: the alarm
            // level must be too, or it would fire only when the bin is all
            // but empty.
            const double alarmLevel = bin.BinMax * double(tankAlarm) * 0.01 * 1000.0;
            SetAlarm(id, alarmLevel > std::max(bin.BinLevel.load(), 0.0));
        } else {
            ClearAlarm(id);
        }
    }
    m_ResetLevels = false;
}
