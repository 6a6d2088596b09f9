#pragma once
// Whether the receiver's VTG keeps up with its GGA (kernel thread only). A
// fix needs both, so a receiver set up to send no VTG makes no fix at all,
// and one whose VTG comes at a lower rate than its GGA makes a fix only as
// often as its VTG: the driver is told the receiver's set-up is at fault,
// not that the receiver is silent.
//
//   supply.OnGga(atUs);  supply.OnVtg(atUs);   // each as it is taken
//   supply.TalksWithoutVtg(nowUs, withinUs);   // GGAs lately, no VTG since
//   supply.SendsNoVtg(nowUs, withinUs);        // ... nor for several epochs
//   supply.VtgSlower();                        // fewer VTGs than GGAs
#include <algorithm>
#include <array>
#include <cstdint>

class CVtgSupply {
public:
    // The GGAs before each of the last kWindow VTGs. A VTG at a lower rate
    // than the GGA's never comes after a single GGA (half the rate: after
    // two each time), while one at the GGA's rate does whenever the VTG
    // before it was not lost: none of the last kWindow after one GGA (or
    // none) is a slower VTG, however many a noisy line lost in between;
    // kKeptUpVtgs of them keep up again (two GGAs lost at the slower rate
    // give only two).
    static constexpr int kWindow = 4;
    static constexpr int kKeptUpVtgs = 3;

    void OnGga(int64_t atUs) {
        if (lastGgaUs_ >= 0 && atUs > lastGgaUs_) ggaGapUs_ = atUs - lastGgaUs_;
        lastGgaUs_ = atUs;
        ++ggasSinceVtg_;
    }

    void OnVtg(int64_t atUs) {
        if (lastVtgUs_ >= 0) {
            gaps_[next_] = ggasSinceVtg_;
            next_ = (next_ + 1) % gaps_.size();
            if (gapsSeen_ < kWindow) ++gapsSeen_;
        }
        lastVtgUs_ = atUs;
        ggasSinceVtg_ = 0;
        if (gapsSeen_ < kWindow) return;
        const auto keptUp = std::count_if(gaps_.begin(), gaps_.end(), [](int ggas) { return ggas <= 1; });
        if (keptUp == 0) slower_ = true;
        else if (keptUp >= kKeptUpVtgs) slower_ = false;
    }

    // A receiver that has sent VTGs sends none only once none has come for
    // kNoVtgUs and kNoVtgGgas of its GGAs: a few VTGs lost on the line (a
    // cut, a bad checksum) are a short loss of fixes, not its set-up.
    static constexpr int64_t kNoVtgUs = 5000000;
    static constexpr int kNoVtgGgas = 5;

    // The receiver talks without VTG: more than one GGA since its last VTG
    // (or since it started), the last within three of its GGA intervals,
    // 300 ms at least, and withinUs.
    bool TalksWithoutVtg(int64_t nowUs, int64_t withinUs) const {
        if (lastGgaUs_ < 0 || ggasSinceVtg_ < 2) return false;
        const int64_t talkUs = std::min(withinUs, std::max<int64_t>(3 * ggaGapUs_, 300000));
        return nowUs - lastGgaUs_ <= talkUs;
    }

    // It talks and sends no VTG: none at all within withinUs, or none for
    // more than withinUs, kNoVtgUs and kNoVtgGgas GGAs since its last.
    bool SendsNoVtg(int64_t nowUs, int64_t withinUs) const {
        if (!TalksWithoutVtg(nowUs, withinUs)) return false;
        if (lastVtgUs_ < 0) return true;
        return ggasSinceVtg_ >= kNoVtgGgas && nowUs - lastVtgUs_ > std::max(withinUs, kNoVtgUs);
    }

    bool VtgSlower() const { return slower_; }

    // Another port or rate: another receiver, perhaps.
    void Reset() { *this = CVtgSupply(); }

private:
    int64_t lastGgaUs_ = -1;
    int64_t ggaGapUs_ = 0;
    int64_t lastVtgUs_ = -1;
    int ggasSinceVtg_ = 0;
    std::array<int, kWindow> gaps_{};
    size_t next_ = 0;
    int gapsSeen_ = 0;
    bool slower_ = false;
};
