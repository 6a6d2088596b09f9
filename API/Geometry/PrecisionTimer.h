#pragma once
// Microsecond stopwatch for timing the kernel's passes and redraws. Reads a
// platform::Clock so tests can drive it by hand.
#include <cstdint>

#include "API/Platform/Clock.h"

class CPrecisionTimer {
public:
    explicit CPrecisionTimer(const platform::Clock& clock = platform::SystemClock());

    void Start();
    // Stops and returns the elapsed microseconds.
    int64_t Stop();
    // While running, refreshes the reading first (the timer keeps running).
    int64_t GetElapsedUs();
    int64_t GetElapsedMs();
    void Reset();
    bool IsRunning() const { return running_; }

private:
    int64_t NowUs() const;
    void Refresh();

    const platform::Clock* clock_;
    bool running_ = false;
    int64_t start_ = 0;
    int64_t elapsed_ = 0;
    int64_t lastReading_ = 0;
};
