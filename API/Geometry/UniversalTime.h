#pragma once
// A time stamp of a GPS fix: seconds since 1970 (UTC) and hundredths.
// Only differences of two stamps are used.
#include <cstdint>
#include <ctime>

class CUniversalTime {
public:
    // The stamp; hundredths 0.
    explicit CUniversalTime(int64_t secondsSince1970);
    // A UTC time of day as sent by the receiver, placed on the UTC date that
    // brings it nearest to the system clock (so a fix just before midnight
    // read just after it stays on the day before).
    CUniversalTime(int hour, int minute, int second, int hundredths);
    // The same, placed relative to the given moment (seconds since 1970).
    CUniversalTime(int hour, int minute, int second, int hundredths, int64_t nowSince1970);

    // The current second.
    static CUniversalTime Now();

    int64_t GetTime() const { return time_; }
    uint8_t GetHundredths() const { return hundredths_; }
    void SetHundredths(uint8_t hundredths) { hundredths_ = hundredths; }
    // The stamp's local broken-down time (worked out when asked for).
    std::tm GetLocalTime() const;
    bool IsTimeOfDay() const { return fromTimeOfDay_; }

    // other - this in whole seconds. Between two stamps built from a time of
    // day the difference is unwrapped into -12 h..+12 h, because the
    // receiver sends no date and both may have been placed on different days.
    int64_t SecondsTo(const CUniversalTime& other) const;

private:
    int64_t time_ = 0;
    uint8_t hundredths_ = 0;
    bool fromTimeOfDay_ = false;
};
