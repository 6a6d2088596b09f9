#pragma once
// Replaceable monotonic clock. Production code takes a Clock& (default:
// SystemClock()); tests pass a ManualClock and advance it by hand.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
    // Microseconds since the clock's epoch.
    int64_t NowUs() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(Now().time_since_epoch()).count();
    }
    int64_t NowMs() const { return NowUs() / 1000; }
    // Calendar time (seconds since 1970) as this clock sees it: the
    // system's for the real clock. What records carry as their time.
    virtual int64_t CalendarSeconds() const { return SystemCalendarSeconds(); }
    static int64_t SystemCalendarSeconds() {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

class SteadyClock final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that moves only when told to. Waiters registered through
// WaitUntil wake when the time is advanced past their deadline.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint(std::chrono::seconds(1000)))
        : now_(start), start_(start), calendarStart_(SystemCalendarSeconds()) {}
    TimePoint Now() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }
    // The system's calendar when the clock was made, moved on only as far
    // as the clock was: a replay on it dates its records by its own time.
    int64_t CalendarSeconds() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return calendarStart_ + std::chrono::floor<std::chrono::seconds>(now_ - start_).count();
    }
    void Advance(Duration d) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now_ += d;
        }
        changed_.notify_all();
    }
    void Set(TimePoint t) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now_ = t;
        }
        changed_.notify_all();
    }
    // Blocks until Now() >= deadline or the predicate-less wake of Advance.
    // Returns true when the deadline was reached.
    bool WaitUntil(TimePoint deadline, std::chrono::milliseconds realTimeout) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, realTimeout, [&] { return now_ >= deadline; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    TimePoint now_;
    const TimePoint start_;
    const int64_t calendarStart_;
};

// The process-wide real clock.
Clock& SystemClock();

}  // namespace platform
