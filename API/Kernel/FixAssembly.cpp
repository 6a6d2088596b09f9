// The receiver's sentences into fixes and the steering controller's answers
// (see FixAssembly.h).
#include "API/Kernel/FixAssembly.h"

#include <algorithm>
#include <utility>

#include "API/GPS_Interface/GpsFixUpdate.h"

int64_t CFixAssembly::QuietBefore(bool gga, const SSentence& s) {
    int64_t quiet = s.QuietUs;
    if (!s.LineTimed) quiet = lastSentenceUs_ >= 0 && s.AtUs >= lastSentenceUs_ ? s.AtUs - lastSentenceUs_ : -1;
    lastSentenceUs_ = s.AtUs;
    // A silence the kernel would call a loss is no rhythm of the receiver's.
    if (quiet > s.LossUs) {
        order_.Break();
        order_.Mark(gga, -1);
    } else {
        order_.Mark(gga, quiet);
    }
    return quiet;
}

bool CFixAssembly::StartsAnEpoch(int64_t quietUs, const SSentence& s) {
    // The same three tenths as DropAfterLoss.
    return quietUs > std::max(s.EpochUs / 2, s.LossUs * 3 / 10);
}

void CFixAssembly::OnGga(std::unique_ptr<CGPS_GGAPacket> gga, SSentence s, bool selected, int64_t nowUs) {
    const int64_t quiet = QuietBefore(true, s);
    // A VTG from before the GGA held last belongs to no later epoch.
    if (leadVtg_ && gga_ && leadVtgAtUs_ < ggaAtUs_) leadVtg_.reset();
    gga_ = std::move(gga);
    vtg_.reset();
    fixCoordinate_.reset();
    ggaAtUs_ = s.AtUs;
    ggaStartsAnEpoch_ = StartsAnEpoch(quiet, s);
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
    if (!gga_ || vtg_) {
        // No GGA waits for it: the first of the next epoch when the VTG
        // leads, else one whose GGA was lost (dropped by the next GGA).
        leadVtg_ = std::move(vtg);
        leadVtgAtUs_ = s.AtUs;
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
        return;
    }
    leadVtg_.reset();  // a lost GGA's
    if (StartsAnEpoch(quiet, s)) {
        // The GGA's own VTG was lost (an outage or a cut), this one's GGA too.
        gga_.reset();
        leadVtg_ = std::move(vtg);
        leadVtgAtUs_ = s.AtUs;
        return;
    }
    Complete(std::move(vtg), std::move(s.Coordinate), ggaAtUs_, s.AtUs, selected, nowUs);
}

void CFixAssembly::Complete(std::unique_ptr<CGPS_VTGPacket> vtg, std::optional<CCoordinate> coordinate,
                            int64_t /*epochUs*/, int64_t atUs, bool selected, int64_t nowUs) {
    if (coordinate) {
        // The VTG came second: the link's coordinate then has both.
        fixCoordinate_ = std::move(coordinate);
    } else {
        // The VTG came first: the GGA's coordinate with its course and speed.
        fixCoordinate_ = ggaCoordinate_ ? std::move(ggaCoordinate_) : std::optional<CCoordinate>(CCoordinate());
        gpsfix::ApplyVtg(*fixCoordinate_, *vtg);
    }
    ggaCoordinate_.reset();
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
    if (newLine) {
        order_.Reset();
        lastSentenceUs_ = -1;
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
