#pragma once
// Which of a receiver's GGA and VTG comes first in its epoch. The sentences
// of one epoch follow each other closely and the line is quiet between
// epochs, so of two neighbouring sentences of different kinds the one after
// the clearly longer quiet starts an epoch: each such pair is a vote. The
// quiet is the idle line before a sentence's first byte where the link saw
// it (on a busy line the gap between arrivals is mostly sending time), else
// the gap between arrivals. The first vote decides; a learned order turns
// only after kTurnVotes votes against it in a row, each with a quiet
// kTurnClearly times the other's, so one odd gap (a stall, the end of a short
// outage: at most two votes) never turns it, nor does a receiver that has
// slowed down and sends its second sentence late in the epoch (a VTG 700 ms
// after its GGA at 1 Hz leaves 300 ms before the next GGA). An order that
// fewer than kSettledVotes votes have borne out yet is young: it turns after
// kYoungTurnVotes plain votes against it in a row, so a first vote cast
// wrong (a thread held up on a loaded machine, the odd gaps of the first
// epochs) costs a few epochs, not the run. A gap the caller
// took for a loss is cut off with Break and compared with nothing; after a
// silence long enough to swap receivers (Relearn) the next vote decides
// again. Until the first vote the GGA is taken as first.
#include <algorithm>
#include <cstdint>

class CSentenceOrder {
public:
    // Votes against a learned order, in a row, that turn it: two epochs.
    static constexpr int kTurnVotes = 4;
    static constexpr int64_t kTurnClearly = 3;
    // Four epochs of votes settle an order; three votes against a young
    // one are more than one stall gives.
    static constexpr int kSettledVotes = 8;
    static constexpr int kYoungTurnVotes = 3;

    // A GGA (or a VTG) after gapUs of quiet (-1: not known).
    void Mark(bool gga, int64_t gapUs) {
        if (havePrevious_ && gga != previousGga_) {
            // The earlier of the two leads when its quiet was the longer.
            int vote = 0;  // 1: the VTG leads, -1: the GGA
            bool clear = false;
            if (ClearlyLonger(previousGapUs_, gapUs)) {
                vote = previousGga_ ? -1 : 1;
                clear = ClearlyLonger(previousGapUs_, gapUs, kTurnClearly);
            } else if (ClearlyLonger(gapUs, previousGapUs_)) {
                vote = gga ? -1 : 1;
                clear = ClearlyLonger(gapUs, previousGapUs_, kTurnClearly);
            }
            if (vote != 0) Vote(vote > 0, clear);
        }
        havePrevious_ = true;
        previousGga_ = gga;
        previousGapUs_ = gapUs;
    }
    // The line broke off (a loss): the next sentence has nothing to be
    // compared with.
    void Break() { havePrevious_ = false; }
    // The receiver was away long enough to be another: the next vote decides
    // (what was learned holds until then).
    void Relearn() {
        Break();
        known_ = false;
        against_ = 0;
        borne_ = 0;
    }
    bool VtgLeads() const { return vtgLeads_; }
    // A vote has decided (or the order was adopted) since the last Relearn.
    bool Known() const { return known_; }
    // Votes cast since the last Reset.
    int64_t Votes() const { return votes_; }
    // The order the fixes themselves showed: taken as settled, so only
    // clear votes against it turn it.
    void Adopt(bool vtgLeads) {
        known_ = true;
        vtgLeads_ = vtgLeads;
        against_ = 0;
        borne_ = kSettledVotes;
    }
    // Another receiver (a new port or speed): nothing learned holds.
    void Reset() { *this = CSentenceOrder(); }

    // A quiet of aUs is clearly longer than one of bUs (both known); a few
    // milliseconds are no difference (a USB adapter's or the reader's own
    // delays).
    static bool ClearlyLonger(int64_t aUs, int64_t bUs, int64_t times = kClearly) {
        return aUs >= 0 && bUs >= 0 && aUs > times * bUs + kMarginUs;
    }

private:
    static constexpr int64_t kClearly = 2;
    static constexpr int64_t kMarginUs = 2000;

    void Vote(bool vtgLeads, bool clear) {
        ++votes_;
        if (!known_ || vtgLeads == vtgLeads_) {
            if (!known_) borne_ = 0;
            known_ = true;
            vtgLeads_ = vtgLeads;
            against_ = 0;
            borne_ = std::min(borne_ + 1, kSettledVotes);
            return;
        }
        const bool young = borne_ < kSettledVotes;
        if (!young && !clear) return;
        if (++against_ < (young ? kYoungTurnVotes : kTurnVotes)) return;
        // The votes that turned it bear the new order out.
        vtgLeads_ = vtgLeads;
        borne_ = against_;
        against_ = 0;
    }

    bool known_ = false;
    bool vtgLeads_ = false;
    int64_t votes_ = 0;
    int against_ = 0;
    // Votes for the order since it was learned or turned (up to kSettledVotes).
    int borne_ = 0;
    bool havePrevious_ = false;
    bool previousGga_ = false;
    int64_t previousGapUs_ = -1;
};
