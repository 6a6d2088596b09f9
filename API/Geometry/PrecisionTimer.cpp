/*
 * Measures elapsed microseconds between a stored start reading and the clock's present one. The
 * reading is renewed only while the timer runs; once stopped, the last result is kept until a
 * later refresh or Reset.
 */
#include "API/Geometry/PrecisionTimer.h"

#include <limits>

CPrecisionTimer::CPrecisionTimer(const platform::Clock& clock) : clock_(&clock) {}

int64_t CPrecisionTimer::NowUs() const { return clock_->NowUs(); }

void CPrecisionTimer::Refresh() {
    lastReading_ = NowUs();
    if (lastReading_ >= start_) {
        elapsed_ = lastReading_ - start_;
    } else {
        // The source wrapped.
        elapsed_ = lastReading_ + (std::numeric_limits<int64_t>::max() - start_);
    }
}

void CPrecisionTimer::Start() {
    start_ = NowUs();
    running_ = true;
}

int64_t CPrecisionTimer::Stop() {
    // Must come before the flag is cleared; a second Stop then returns the same time.
    if (running_) Refresh();
    running_ = false;
    return elapsed_;
}

int64_t CPrecisionTimer::GetElapsedUs() {
    if (running_) Refresh();
    return elapsed_;
}

int64_t CPrecisionTimer::GetElapsedMs() { return GetElapsedUs() / 1000; }

void CPrecisionTimer::Reset() {
    start_ = 0;
    elapsed_ = 0;
    running_ = false;
}
