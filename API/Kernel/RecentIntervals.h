#pragma once
// When a recurring event last happened on the kernel clock, and the median
// of its latest intervals: one outage or one burst does not move it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

class CRecentIntervals {
public:
    // The event happened now; a clock that did not advance adds no interval.
    void Mark(int64_t nowUs) {
        if (lastUs_ >= 0 && nowUs > lastUs_) {
            intervalsUs_[next_] = nowUs - lastUs_;
            next_ = (next_ + 1) % intervalsUs_.size();
            count_ = std::min(count_ + 1, intervalsUs_.size());
        }
        lastUs_ = nowUs;
    }
    // The event happened again as part of the one before (a burst): the
    // next interval counts from here, none is added.
    void Continue(int64_t nowUs) { lastUs_ = std::max(lastUs_, nowUs); }
    // -1 before the first event.
    int64_t LastUs() const { return lastUs_; }
    size_t Count() const { return count_; }
    // The latest interval; -1 while none is known.
    int64_t LatestUs() const {
        return count_ == 0 ? -1 : intervalsUs_[(next_ + intervalsUs_.size() - 1) % intervalsUs_.size()];
    }
    // The longest of the latest intervals; -1 while none is known.
    int64_t LongestUs() const {
        if (count_ == 0) return -1;
        return *std::max_element(intervalsUs_.begin(), intervalsUs_.begin() + count_);
    }
    // The median of the latest intervals; -1 while none is known.
    int64_t MedianUs() const {
        if (count_ == 0) return -1;
        std::array<int64_t, kKept> recent{};
        std::copy_n(intervalsUs_.begin(), count_, recent.begin());
        auto mid = recent.begin() + count_ / 2;
        std::nth_element(recent.begin(), mid, recent.begin() + count_);
        return *mid;
    }

private:
    static constexpr size_t kKept = 5;
    std::array<int64_t, kKept> intervalsUs_{};
    size_t count_ = 0;
    size_t next_ = 0;
    int64_t lastUs_ = -1;
};
