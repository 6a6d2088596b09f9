#pragma once
// The alarm sound sinks: the ALSA one plays a short built-in tone on the
// default device; without a device it writes one log line (once) and stays
// silent. Tests use the null sink, which counts.
#include <atomic>

#include "API/Geometry/Alarms.h"

class TAlsaAlarmSound : public IAlarmSound {
public:
    explicit TAlsaAlarmSound(const char* device = "default");
    void Play() override;
    // Tones played to the end.
    int Played() const { return played_.load(); }

private:
    const char* device_;
    std::atomic<bool> reported_{false};
    std::atomic<int> played_{0};
};

class TNullAlarmSound : public IAlarmSound {
public:
    void Play() override { count_.fetch_add(1); }
    int Count() const { return count_.load(); }

private:
    std::atomic<int> count_{0};
};
