#pragma once
// Which of a receiver's GGA and VTG comes first in its epoch, from when they
// arrive: the sentences of one epoch come close together, so the one after
// the longer gap starts an epoch. The longest gap before each kind is kept
// over the last few dozen sentences, long enough to hold the gap between
// two bursts of epochs; a gap longer than the longest GPS time-out is an
// outage, not the receiver's rhythm, and is not learned. Until both gaps
// are known, and while neither is clearly the longer, the GGA is taken as
// first.
#include <algorithm>
#include <cstdint>

class CSentenceOrder {
public:
    // A GGA (or a VTG) arrived at nowUs.
    void Mark(bool gga, int64_t nowUs) {
        if (lastUs_ >= 0 && gga != lastGga_ && nowUs >= lastUs_ && nowUs - lastUs_ <= kOutageUs) {
            const double gap = static_cast<double>(nowUs - lastUs_);
            double& mine = gga ? beforeGga_ : beforeVtg_;
            double& other = gga ? beforeVtg_ : beforeGga_;
            mine = std::max(gap, mine * kKeep);
            other *= kKeep;
            (gga ? seenGga_ : seenVtg_) = true;
            if (seenGga_ && seenVtg_) {
                if (beforeVtg_ > kClearly * beforeGga_) vtgLeads_ = true;
                else if (beforeGga_ > kClearly * beforeVtg_) vtgLeads_ = false;
            }
        }
        lastGga_ = gga;
        lastUs_ = nowUs;
    }
    bool VtgLeads() const { return vtgLeads_; }
    // Another receiver (a new port or speed): nothing learned holds.
    void Reset() { *this = CSentenceOrder(); }

private:
    // Each sentence keeps this much of the longest gaps: after 40 (a burst
    // of 20 epochs) about a third.
    static constexpr double kKeep = 0.97;
    static constexpr double kClearly = 2.0;
    static constexpr int64_t kOutageUs = 3'000'000;
    double beforeGga_ = 0.0;
    double beforeVtg_ = 0.0;
    bool seenGga_ = false;
    bool seenVtg_ = false;
    bool vtgLeads_ = false;
    bool lastGga_ = false;
    int64_t lastUs_ = -1;
};
