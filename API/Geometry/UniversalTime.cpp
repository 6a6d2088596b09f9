/*
 * Builds time stamps from second counts or bare UTC times of day and takes the difference of two.
 * A time of day borrows its date from a reference moment and is then moved by one day if it lies
 * more than half a day away. Such a stamp remembers that its date was inferred, and SecondsTo
 * wraps the difference only when both stamps do.
 */
#include "API/Geometry/UniversalTime.h"

#include <chrono>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kHalfDay = kSecondsPerDay / 2;

// Rounds down where C++ division truncates toward zero: -1 / 86400 gives -1, so a moment before
// 1970 still finds its own midnight.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t SystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CUniversalTime::CUniversalTime(int64_t secondsSince1970) : time_(secondsSince1970) {}

CUniversalTime::CUniversalTime(int hour, int minute, int second, int hundredths)
    : CUniversalTime(hour, minute, second, hundredths, SystemNow()) {}

CUniversalTime::CUniversalTime(int hour, int minute, int second, int hundredths, int64_t nowSince1970)
    : hundredths_(static_cast<uint8_t>(hundredths)), fromTimeOfDay_(true) {
    // UTC throughout: no local-time conversion, so no daylight-saving jumps.
    const int64_t timeOfDay = int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
    const int64_t midnight = FloorDiv(nowSince1970, kSecondsPerDay) * kSecondsPerDay;
    int64_t stamp = midnight + timeOfDay;
    // With now at 00:00:10 and a fix of 23:59:58 the gap is 86388 s, so a day comes off and the
    // stamp lies 12 s back.
    if (stamp - nowSince1970 > kHalfDay)
        stamp -= kSecondsPerDay;
    else if (nowSince1970 - stamp > kHalfDay)
        stamp += kSecondsPerDay;
    time_ = stamp;
}

CUniversalTime CUniversalTime::Now() { return CUniversalTime(SystemNow()); }

std::tm CUniversalTime::GetLocalTime() const {
    std::tm local{};
    const std::time_t t = static_cast<std::time_t>(time_);
    if (!localtime_r(&t, &local)) return std::tm{};
    return local;
}

int64_t CUniversalTime::SecondsTo(const CUniversalTime& other) const {
    int64_t d = other.time_ - time_;
    if (fromTimeOfDay_ && other.fromTimeOfDay_) {
        // The double remainder brings a negative d into 0..86399 too; 86390 then becomes -10, and
        // exactly half a day becomes -43200.
        d = ((d % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
        if (d >= kHalfDay) d -= kSecondsPerDay;
    }
    return d;
}
