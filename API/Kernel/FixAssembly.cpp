// The receiver's sentences into fixes and the steering controller's answers
// (see FixAssembly.h).
#include "API/Kernel/FixAssembly.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "API/GPS_Interface/GpsFixUpdate.h"
#include "API/Geometry/LogHub.h"

int64_t CFixAssembly::StampHundredths(const CGPS_GGAPacket& p) {
    return ((int64_t(p.GetHours()) * 60 + p.GetMinutes()) * 60 + p.GetSeconds()) * 100 + p.GetHundredths();
}

int64_t CFixAssembly::StampStep(int64_t earlier, int64_t later) {
    if (earlier <= 0 || later <= 0) return -1;
    const int64_t d = later - earlier;
    if (d >= 0) return d;
    const int64_t wrapped = d + kHundredthsPerDay;
    return wrapped <= kMidnightWrapHundredths ? wrapped : -1;
}

int64_t CFixAssembly::QuietBefore(bool gga, const SSentence& s) {
    const int64_t sinceUs = lastSentenceUs_ >= 0 && s.AtUs >= lastSentenceUs_ ? s.AtUs - lastSentenceUs_ : -1;
    const int64_t quiet = s.LineTimed ? s.QuietUs : sinceUs;
    lastSentenceUs_ = s.AtUs;
    // Away long enough to be swapped for another receiver (which may send
    // the other order): its first clear vote decides.
    if (sinceUs > std::max(kSwapUs, 2 * std::max(stampEpochUs_, s.EpochUs))) order_.Relearn();
    // A silence the kernel would call a loss is no rhythm of the receiver's.
    const bool wasKnown = order_.Known(), wasVtgLeads = order_.VtgLeads();
    if (quiet > s.LossUs) {
        order_.Break();
        order_.Mark(gga, -1);
    } else {
        order_.Mark(gga, quiet);
    }
    NoteOrder(wasKnown, wasVtgLeads, "the quiet line before each sentence");
    return quiet;
}

void CFixAssembly::NoteOrder(bool wasKnown, bool wasVtgLeads, const char* why) {
    if (!order_.Known() || (wasKnown && wasVtgLeads == order_.VtgLeads())) return;
    orderReason_ = order_.VtgLeads() ? "VTG before GGA" : "GGA before VTG";
    orderReason_ += wasKnown ? ", turned by " : ", taken from ";
    orderReason_ += why;
    WriteToLogFile("GPS sentence order: " + orderReason_);
}

void CFixAssembly::MotionForget() {
    motionGgaCount_ = 0;
    motionVtgs_.clear();
    motionJudged_.clear();
}

void CFixAssembly::MotionGga(const CGPS_GGAPacket& gga, int64_t atUs) {
    const double lat = gga.GetLatitude(), lon = gga.GetLongitude();
    if (!std::isfinite(lat) || !std::isfinite(lon)) {
        MotionForget();
        return;
    }
    // Time from the receiver's stamps where they step on (arrivals may
    // have waited); a stamp that does not step on starts again.
    const int64_t stamp = StampHundredths(gga);
    const int64_t timeUs = stamp > 0 ? stamp * 10000 : atUs;
    if (motionGgaCount_ > 0 && timeUs <= motionGgas_[(motionGgaCount_ - 1) % 4].TimeUs) MotionForget();
    if (motionGgaCount_ == 0) {
        motionLat0_ = lat;
        motionLon0_ = lon;
    }
    constexpr double kPi = 3.14159265358979323846;
    SMotionGga g;
    g.East = (lon - motionLon0_) * std::cos(motionLat0_ * kPi / 180.0) * 111320.0;
    g.North = (lat - motionLat0_) * 110574.0;
    g.TimeUs = timeUs;
    if (std::abs(g.East) > 50000.0 || std::abs(g.North) > 50000.0) {
        // Far from where the positions were counted from: count afresh.
        MotionForget();
        MotionGga(gga, atUs);
        return;
    }
    const int64_t index = motionGgaCount_++;
    motionGgas_[index % 4] = g;
    if (index < 3) return;
    // The VTG after the GGA two before this one: the GGAs before and after
    // it each have a GGA on both sides now.
    const int64_t a = index - 2;
    auto at = [&](int64_t i) -> const SMotionGga& { return motionGgas_[i % 4]; };
    for (const SMotionVtg& v : motionVtgs_) {
        if (v.GgaBefore != a || !v.Alone) continue;
        const int64_t s1 = at(a).TimeUs - at(a - 1).TimeUs, s2 = at(a + 1).TimeUs - at(a).TimeUs,
                      s3 = at(a + 2).TimeUs - at(a + 1).TimeUs;
        // Only an even run of epochs (no GGA lost among them).
        if (std::max({s1, s2, s3}) * 2 > std::min({s1, s2, s3}) * 3) break;
        const double d1 = double(s1 + s2) / 1e6, d2 = double(s2 + s3) / 1e6;
        const double beforeE = (at(a + 1).East - at(a - 1).East) / d1, beforeN = (at(a + 1).North - at(a - 1).North) / d1;
        const double afterE = (at(a + 2).East - at(a).East) / d2, afterN = (at(a + 2).North - at(a).North) / d2;
        // A vote of the line's since the window began: the line speaks,
        // and decides.
        if (motionJudged_.empty() || order_.Votes() != motionVotes_) {
            motionJudged_.clear();
            motionVotes_ = order_.Votes();
        }
        SMotionJudged j;
        j.Before = std::hypot(v.East - beforeE, v.North - beforeN);
        j.After = std::hypot(v.East - afterE, v.North - afterN);
        motionJudged_.push_back(j);
        break;
    }
    motionVtgs_.erase(std::remove_if(motionVtgs_.begin(), motionVtgs_.end(),
                                     [&](const SMotionVtg& v) { return v.GgaBefore <= a; }),
                      motionVtgs_.end());
    if (int(motionJudged_.size()) < kMotionJudged || order_.Votes() != motionVotes_) return;
    double before = 0, after = 0;
    int afterWins = 0, beforeWins = 0;
    for (const SMotionJudged& j : motionJudged_) {
        before += j.Before * j.Before;
        after += j.After * j.After;
        afterWins += j.After < j.Before ? 1 : 0;
        beforeWins += j.Before < j.After ? 1 : 0;
    }
    // Windows apart: each verdict on VTGs of its own.
    motionJudged_.clear();
    // Nearly every VTG matches one side, closely (positions too noisy for
    // it tell nothing), and the other clearly worse (the motion changed
    // more than the positions scatter).
    auto tells = [](double right, double wrong, int wins) {
        return wins >= kMotionJudged - 1 && right <= kMotionMatchMps * kMotionMatchMps * kMotionJudged &&
               wrong >= kMotionClearly * right && wrong - right >= kMotionSpreadMps * kMotionSpreadMps;
    };
    bool vtgLeads;
    if (tells(after, before, afterWins)) vtgLeads = true;
    else if (tells(before, after, beforeWins)) vtgLeads = false;
    else return;
    if (order_.Known() && order_.VtgLeads() == vtgLeads) return;
    const bool wasKnown = order_.Known(), wasVtgLeads = order_.VtgLeads();
    order_.Adopt(vtgLeads);
    NoteOrder(wasKnown, wasVtgLeads,
              vtgLeads ? "the fixes (each VTG's speed and heading match the positions around the GGA after it)"
                       : "the fixes (each VTG's speed and heading match the positions around the GGA before it)");
}

void CFixAssembly::MotionVtg(const CGPS_VTGPacket& vtg) {
    if (motionGgaCount_ < 2) return;
    constexpr double kPi = 3.14159265358979323846;
    const double mps = vtg.SpeedKph / 3.6, heading = vtg.TrueHeading * kPi / 180.0;
    if (!std::isfinite(mps) || !std::isfinite(heading)) return;
    SMotionVtg v;
    v.GgaBefore = motionGgaCount_ - 1;
    v.East = mps * std::sin(heading);
    v.North = mps * std::cos(heading);
    // Two VTGs between the same GGAs (one lost): neither is judged.
    for (SMotionVtg& other : motionVtgs_) {
        if (other.GgaBefore == v.GgaBefore) other.Alone = v.Alone = false;
    }
    motionVtgs_.push_back(v);
}

bool CFixAssembly::StartsAnEpoch(int64_t quietUs, const SSentence& s) const {
    // The receiver's own epoch, from its time stamps where it has them (the
    // shorter of the last two steps: a lost GGA makes one step two epochs
    // long; a receiver that slows down has two slow steps by its second
    // slower epoch), else from the fixes; a second sentence may come as late
    // as three quarters into it, or after one stall.
    int64_t epochUs = stampEpochUs_ > 0 ? stampEpochUs_ : s.EpochUs;
    if (stampEpochUs_ > 0 && previousStampEpochUs_ > 0) epochUs = std::min(stampEpochUs_, previousStampEpochUs_);
    if (epochUs > 0) return quietUs > std::max(epochUs * 3 / 4, kStallUs);
    // Nothing known of the receiver: the same three tenths as DropAfterLoss.
    return quietUs > std::max(kStallUs, s.LossUs * 3 / 10);
}

bool CFixAssembly::Outweighs(int64_t quietUs, int64_t partnerQuietUs) const {
    if (!CSentenceOrder::ClearlyLonger(quietUs, partnerQuietUs, CSentenceOrder::kTurnClearly)) return false;
    const int64_t pauseUs = TypicalPauseUs();
    return pauseUs < 0 || 2 * quietUs >= pauseUs;
}

void CFixAssembly::NotePause(int64_t quietUs) {
    pauses_[pauseNext_] = quietUs;
    pauseNext_ = (pauseNext_ + 1) % kPauses;
}

int64_t CFixAssembly::TypicalPauseUs() const {
    int64_t known[kPauses];
    int n = 0;
    for (int64_t p : pauses_)
        if (p >= 0) known[n++] = p;
    if (n < 3) return -1;
    std::nth_element(known, known + n / 2, known + n);
    return known[n / 2];
}

void CFixAssembly::MarkStamp(const CGPS_GGAPacket& gga, int64_t atUs) {
    const int64_t stamp = StampHundredths(gga);
    if (stamp > 0 && lastStamp_ > 0) {
        const int64_t d = StampStep(lastStamp_, stamp);
        const int64_t arrivedUs = atUs - lastStampAtUs_;
        if (d == 0 && arrivedUs > 0) {
            // Two GGAs of one talker under one stamp: its stamps are coarser
            // than its epoch (whole seconds at 2 Hz) and tell none; the
            // arrivals do.
            stampEpochUs_ = previousStampEpochUs_ = -1;
        } else if (d > 0 && d <= 1000 && kStampArrivals * d * 10000 <= kStampSteps * arrivedUs) {
            previousStampEpochUs_ = stampEpochUs_;
            stampEpochUs_ = d * 10000;
        }
    }
    if (stamp > 0) {
        lastStamp_ = stamp;
        lastStampAtUs_ = atUs;
    }
}

void CFixAssembly::OnGga(std::unique_ptr<CGPS_GGAPacket> gga, SSentence s, bool selected, int64_t nowUs) {
    const int64_t quiet = QuietBefore(true, s);
    MarkStamp(*gga, s.AtUs);
    MotionGga(*gga, s.AtUs);
    // A VTG from before the GGA held last belongs to no later epoch.
    if (leadVtg_ && gga_ && leadVtgAtUs_ < ggaAtUs_) leadVtg_.reset();
    gga_ = std::move(gga);
    vtg_.reset();
    fixCoordinate_.reset();
    ggaAtUs_ = s.AtUs;
    ggaQuietUs_ = quiet;
    // After a quiet clearly longer than its VTG's, this GGA follows the
    // pause: it is no second of that VTG's epoch (the receiver has turned
    // its order, and the order has not followed yet).
    ggaStartsAnEpoch_ = StartsAnEpoch(quiet, s) || (leadVtg_ && Outweighs(quiet, leadVtgQuietUs_));
    ggaCoordinate_ = std::move(s.Coordinate);
    // A controller not heard yet gets its window from the receiver's first fix.
    if (heardUs_ < 0) {
        heardUs_ = nowUs;
        ggasSinceHeard_ = 0;
    } else if (ggasSinceHeard_ <= kWindowFixes) {
        ++ggasSinceHeard_;
    }
    if (!leadVtg_ || !order_.VtgLeads()) return;
    // The receiver sends its VTG first: the one just before is this GGA's,
    // unless this GGA came after an epoch's quiet (its own VTG was lost,
    // that one's GGA too).
    if (ggaStartsAnEpoch_) {
        leadVtg_.reset();
        return;
    }
    const int64_t epochUs = leadVtgAtUs_;
    Complete(std::move(leadVtg_), std::nullopt, epochUs, ggaAtUs_, selected, nowUs);
}

void CFixAssembly::OnVtg(std::unique_ptr<CGPS_VTGPacket> vtg, SSentence s, bool selected, int64_t nowUs) {
    const int64_t quiet = QuietBefore(false, s);
    MotionVtg(*vtg);
    if (!gga_ || vtg_) {
        // No GGA waits for it: the first of the next epoch when the VTG
        // leads, else one whose GGA was lost (dropped by the next GGA).
        leadVtg_ = std::move(vtg);
        leadVtgAtUs_ = s.AtUs;
        leadVtgQuietUs_ = quiet;
        return;
    }
    if (order_.VtgLeads()) {
        // This VTG starts the next epoch: the GGA held pairs with the one
        // before it (its order was not known when it came) or has none.
        if (leadVtg_ && !ggaStartsAnEpoch_) {
            const int64_t epochUs = leadVtgAtUs_;
            Complete(std::move(leadVtg_), std::nullopt, epochUs, ggaAtUs_, selected, nowUs);
        } else {
            gga_.reset();
        }
        leadVtg_ = std::move(vtg);
        leadVtgAtUs_ = s.AtUs;
        leadVtgQuietUs_ = quiet;
        return;
    }
    leadVtg_.reset();  // a lost GGA's
    // The GGA's own VTG was lost (an outage or a cut), this one's GGA too;
    // or this VTG follows the pause, not its GGA (the receiver has turned
    // its order).
    if (StartsAnEpoch(quiet, s) || Outweighs(quiet, ggaQuietUs_)) {
        gga_.reset();
        leadVtg_ = std::move(vtg);
        leadVtgAtUs_ = s.AtUs;
        leadVtgQuietUs_ = quiet;
        return;
    }
    Complete(std::move(vtg), std::move(s.Coordinate), ggaAtUs_, s.AtUs, selected, nowUs);
}

void CFixAssembly::Complete(std::unique_ptr<CGPS_VTGPacket> vtg, std::optional<CCoordinate> coordinate,
                            int64_t /*epochUs*/, int64_t atUs, bool selected, int64_t nowUs) {
    const bool ggaFirst = coordinate.has_value();
    if (coordinate) {
        // The VTG came second: the link's coordinate then has both.
        fixCoordinate_ = std::move(coordinate);
    } else {
        // The VTG came first: the GGA's coordinate with its course and speed.
        fixCoordinate_ = ggaCoordinate_ ? std::move(ggaCoordinate_) : std::optional<CCoordinate>(CCoordinate());
        gpsfix::ApplyVtg(*fixCoordinate_, *vtg);
    }
    ggaCoordinate_.reset();
    // The first sentence of the fix followed the receiver's pause.
    NotePause(ggaFirst ? ggaQuietUs_ : leadVtgQuietUs_);
    vtg_ = std::move(vtg);
    const bool silent = ControllerSilent(nowUs);
    runner_.FixCompleted(*gga_, atUs, silent);
    // The fix runs now whatever the controller does; a sentence of its since
    // the fix before steers it at once, else its next one will.
    const bool answered = std::exchange(answered_, false);
    const bool steered = selected && !silent && answered;
    awaitsSteering_ = false;
    Run(steered);
    awaitsSteering_ = selected && !silent && !steered;
}

void CFixAssembly::OnControllerSentence(bool selected, int64_t nowUs) {
    heardUs_ = nowUs;
    ggasSinceHeard_ = 0;
    silent_ = false;
    if (!selected) return;
    if (awaitsSteering_) {
        awaitsSteering_ = false;
        runner_.SteerFix();
        return;
    }
    // The newest fix has its step (or there is none): the next one steers
    // on this sentence's reading as it runs.
    answered_ = true;
}

void CFixAssembly::EndSteering() {
    awaitsSteering_ = false;
    answered_ = false;
}

void CFixAssembly::DropAfterLoss(int64_t lostAtUs, int64_t lossUs, bool newLine) {
    // A sentence that came after the silence had become a loss (while the
    // pass waited), or just before, is the receiver back: it stays for its
    // pair.
    const int64_t staleUs = lostAtUs - lossUs * 3 / 10;
    if (newLine || vtg_ || ggaAtUs_ <= staleUs) gga_.reset();
    vtg_.reset();
    fixCoordinate_.reset();
    if (newLine || leadVtgAtUs_ <= staleUs) leadVtg_.reset();
    MotionForget();
    if (newLine) {
        order_.Reset();
        orderReason_.clear();
        std::fill(std::begin(pauses_), std::end(pauses_), int64_t(-1));
        lastSentenceUs_ = -1;
        lastStamp_ = 0;
        stampEpochUs_ = previousStampEpochUs_ = -1;
    } else {
        order_.Break();
    }
}

bool CFixAssembly::ControllerSilent(int64_t nowUs) {
    if (silent_ || heardUs_ < 0) return silent_;
    silent_ = ggasSinceHeard_ > kWindowFixes && nowUs - heardUs_ > kWindowMinUs;
    return silent_;
}

void CFixAssembly::Run(bool steered) {
    // Run once, also when the pipeline throws.
    struct SClear {
        CFixAssembly& a;
        ~SClear() {
            a.gga_.reset();
            a.vtg_.reset();
            a.fixCoordinate_.reset();
        }
    } clear{*this};
    runner_.RunFix(steered);
}
