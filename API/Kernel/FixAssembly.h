#pragma once
// How the receiver's sentences become fixes, and when a fix runs the
// pipeline and its steering step: the kernel's one place for it (kernel
// thread only).
//
//   CFixAssembly fixes(runner);               // runner: the kernel's pipeline
//   fixes.OnGga(std::move(gga), sentence, selected, now);
//   fixes.OnVtg(std::move(vtg), sentence, selected, now);
//   fixes.OnControllerSentence(selected, now);
//
// A fix is a GGA and the VTG of its own epoch, whichever the receiver sends
// first. The order is learned from the quiet line before each sentence
// (CSentenceOrder); a second sentence after a quiet longer than an epoch's
// sentences ever leave between them (three quarters of the receiver's
// epoch, from its GGA time stamps where it has them, so a receiver that
// slows down keeps its pairs from its second slower epoch on; at least a
// stall of kStallUs) belongs to another epoch: the first one's partner was
// lost, and no fix is made of two epochs; so is one after a quiet
// clearly (CSentenceOrder::kTurnClearly) longer than its partner's and as
// long as the receiver's pauses (it follows the epoch's pause: the receiver
// has turned its order; see Outweighs). Where the
// line's quiet casts no vote (or casts them wrong) the fixes themselves
// tell: each VTG's speed and heading against the motion the GGA positions
// show around the GGA before it and the one after it (a central difference
// over two epochs). Once kMotionJudged VTGs in a row, on a line that cast
// no vote meanwhile, clearly match one GGA, the order is taken from them
// (CSentenceOrder::Adopt); on a straight line at a steady speed, or with
// positions that scatter, they tell nothing and decide nothing.
// Which order is taken, and why, is written to the log. The fix is complete with its second
// sentence: the receiver's fix for the GPS watchdog (IRunner::FixCompleted),
// and it runs at once (sections, coverage and guidance never wait for the
// steering controller).
// With the rig's autosteer selected and its controller not silent, each fix
// takes one steering step on the controller's wheel-angle reading: the
// controller's next sentence runs it on the newest fix (IRunner::SteerFix);
// a sentence that finds the newest fix steered already (or none yet) is
// kept, and the next fix steers as it runs. A fix the controller never
// answers before the next one runs is not steered; none is steered twice.
// The controller counts as silent once the receiver has sent more than
// kWindowFixes GGAs and kWindowMinUs have passed since it last spoke (its
// window follows the receiver's rate and stands still while the receiver is
// out); a silent controller's fixes take no steering step.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Geometry/Coordinate.h"
#include "API/Kernel/SentenceOrder.h"

class CFixAssembly {
public:
    static constexpr int kWindowFixes = 5;
    static constexpr int64_t kWindowMinUs = 500000;
    // One stall of the line between an epoch's two sentences keeps its fix.
    static constexpr int64_t kStallUs = 300000;
    // Silent this long (and two epochs), the receiver may be another.
    static constexpr int64_t kSwapUs = 2000000;
    // The VTGs whose match with the motion decides the order, on a line
    // that cast no vote meanwhile: all but one match the motion at one
    // GGA, within kMotionMatchMps (root mean square; noisier positions tell
    // nothing), and the other GGA's kMotionClearly times worse in squares,
    // by kMotionSpreadMps at least (the motion changed enough to tell).
    static constexpr int kMotionJudged = 10;
    static constexpr double kMotionMatchMps = 0.3;
    static constexpr double kMotionClearly = 4.0;
    static constexpr double kMotionSpreadMps = 0.6;

    class IRunner {
    public:
        virtual ~IRunner() = default;
        // The receiver's fix is complete (once a fix, just before it runs);
        // it arrived at atUs.
        virtual void FixCompleted(const CGPS_GGAPacket& gga, int64_t atUs, bool controllerSilent) = 0;
        // The complete fix runs the pipeline (Gga, Vtg, TakeCoordinate read
        // it meanwhile); steered: its steering step too, on the controller's
        // sentence that came before it.
        virtual void RunFix(bool steered) = 0;
        // The controller's sentence steers the newest fix (which ran
        // without its steering step).
        virtual void SteerFix() = 0;
    };

    // One GGA or VTG as the kernel took it from its queue.
    struct SSentence {
        // Arrival on the kernel clock.
        int64_t AtUs = 0;
        // The idle line before its first byte where the link measured it
        // (-1: the link could not tell); without LineTimed the gap between
        // arrivals is taken.
        int64_t QuietUs = -1;
        bool LineTimed = false;
        // The receiver's coordinate as the link had it then.
        CCoordinate Coordinate;
        // A quiet longer than this is a loss, no rhythm of the receiver's.
        int64_t LossUs = 3000000;
        // The receiver's usual interval between fixes (-1: not known).
        int64_t EpochUs = -1;
    };

    // A GGA's time stamp in hundredths of a second into the day; 0 where it
    // has none.
    static int64_t StampHundredths(const CGPS_GGAPacket& gga);
    // The day's wrap: a stamp may go back only across midnight, from the
    // day's last kMidnightWrapHundredths to its first.
    static constexpr int64_t kHundredthsPerDay = 24 * 3600 * 100;
    static constexpr int64_t kMidnightWrapHundredths = 1000;
    // How far stamp `later` lies after stamp `earlier` (hundredths): a stamp
    // that goes back is the day's wrap only across midnight; else, or where
    // either has no stamp (0), -1: the stamps do not tell the time apart
    // (recordings joined, a receiver's clock reset, a corrupt stamp).
    static int64_t StampStep(int64_t earlier, int64_t later);

    explicit CFixAssembly(IRunner& runner) : runner_(runner) {}
    CFixAssembly(const CFixAssembly&) = delete;
    CFixAssembly& operator=(const CFixAssembly&) = delete;

    // selected: the rig's autosteer is selected (its fixes take a steering
    // step); nowUs: the kernel clock.
    void OnGga(std::unique_ptr<CGPS_GGAPacket> gga, SSentence sentence, bool selected, int64_t nowUs);
    void OnVtg(std::unique_ptr<CGPS_VTGPacket> vtg, SSentence sentence, bool selected, int64_t nowUs);
    // The steering controller spoke.
    void OnControllerSentence(bool selected, int64_t nowUs);

    // The receiver was lost: no sentence after it steers a fix from before
    // (EndSteering), and every part of an epoch that
    // arrived before lostAtUs, longer ago than an epoch's sentences may lie
    // apart (StartsAnEpoch with lossUs), is dropped; a later one may still
    // get its partner (a receiver that slowed down). A new port or rate
    // (newLine) drops everything and forgets the order; a loss only cuts
    // the order's chain.
    void EndSteering();
    void DropAfterLoss(int64_t lostAtUs, int64_t lossUs, bool newLine);

    // The controller's window has closed (kernel clock nowUs); it stays
    // silent until it speaks.
    bool ControllerSilent(int64_t nowUs);
    bool IsControllerSilent() const { return silent_; }

    // The newest fix ran without its steering step and the controller's
    // next sentence takes it.
    bool AwaitsSteering() const { return awaitsSteering_; }
    bool VtgLeads() const { return order_.VtgLeads(); }
    // Why the order is what it is, for the log ("" before anything told).
    const std::string& OrderReason() const { return orderReason_; }
    // The receiver's epoch from the time stamps of its last two GGAs (-1:
    // not known), whether or not they became fixes.
    int64_t ReceiverEpochUs() const { return stampEpochUs_; }
    // The fix being run (null outside RunFix).
    const CGPS_GGAPacket* Gga() const { return gga_.get(); }
    const CGPS_VTGPacket* Vtg() const { return vtg_.get(); }
    // Its position as it was when its pair was complete (once).
    std::optional<CCoordinate> TakeCoordinate() { return std::exchange(fixCoordinate_, std::nullopt); }

private:
    // The quiet before a sentence, and the order's vote from it.
    int64_t QuietBefore(bool gga, const SSentence& s);
    // A sentence after this quiet is no second of an epoch.
    bool StartsAnEpoch(int64_t quietUs, const SSentence& s) const;
    void MarkStamp(const CGPS_GGAPacket& gga, int64_t atUs);
    // A second sentence after this quiet, its partner's before it, follows
    // the epoch's pause rather than its partner: clearly longer than its
    // partner's, and itself a pause of the receiver's (at least half the
    // median of the pauses before the last kPauses fixes, where three are
    // known). On a busy line an epoch sent late leaves the next almost no
    // pause, and a few milliseconds' gap later in it would be three times
    // that.
    bool Outweighs(int64_t quietUs, int64_t partnerQuietUs) const;
    void NotePause(int64_t quietUs);
    int64_t TypicalPauseUs() const;
    void Complete(std::unique_ptr<CGPS_VTGPacket> vtg, std::optional<CCoordinate> coordinate, int64_t epochUs,
                  int64_t atUs, bool selected, int64_t nowUs);
    void Run(bool steered);
    // The motion check (see above): a GGA's position, a VTG's velocity.
    void MotionGga(const CGPS_GGAPacket& gga, int64_t atUs);
    void MotionVtg(const CGPS_VTGPacket& vtg);
    void MotionForget();
    // Logs the order when it is taken or turned.
    void NoteOrder(bool wasKnown, bool wasVtgLeads, const char* why);

    IRunner& runner_;
    CSentenceOrder order_;
    std::string orderReason_;

    // The last four GGAs (metres east and north of the first, its time in
    // microseconds from its stamp or its arrival), counted; the VTGs waiting
    // for the two GGAs after them (each with the count of the GGA before it
    // and its velocity); the judged VTGs' errors against the GGA before
    // them and after them and the motion's difference between the two.
    struct SMotionGga {
        double East = 0;
        double North = 0;
        int64_t TimeUs = 0;
    };
    struct SMotionVtg {
        int64_t GgaBefore = 0;
        double East = 0;
        double North = 0;
        bool Alone = true;
    };
    struct SMotionJudged {
        double Before = 0;
        double After = 0;
    };
    SMotionGga motionGgas_[4];
    int64_t motionGgaCount_ = 0;
    double motionLat0_ = 0;
    double motionLon0_ = 0;
    std::vector<SMotionVtg> motionVtgs_;
    std::vector<SMotionJudged> motionJudged_;
    // The line's votes when the window of judged VTGs began.
    int64_t motionVotes_ = 0;
    // The arrival of the last GGA or VTG (for sentences the line did not time).
    int64_t lastSentenceUs_ = -1;
    // The last GGA time stamp (hundredths into the day; 0: none) and its
    // arrival, the epoch it and the one before it tell, and the one before
    // that.
    // A step of the stamps (up to 10 s: more is an outage, no epoch) tells
    // the epoch only where the GGAs came at least three quarters of it
    // apart: stamps coarser than the epoch (whole seconds at 2 Hz, 0.5 s
    // apart) step by at least twice the time between their GGAs, and a GGA
    // held up on the line or by the link by up to a quarter of its step
    // still counts. A burst (GGAs that waited) tells nothing.
    static constexpr int64_t kStampArrivals = 3;
    static constexpr int64_t kStampSteps = 4;
    int64_t lastStamp_ = 0;
    int64_t lastStampAtUs_ = 0;
    int64_t stampEpochUs_ = -1;
    int64_t previousStampEpochUs_ = -1;

    // The GGA of the epoch under way, and its VTG once paired.
    std::unique_ptr<CGPS_GGAPacket> gga_;
    int64_t ggaAtUs_ = -1;
    int64_t ggaQuietUs_ = -1;
    bool ggaStartsAnEpoch_ = false;
    std::optional<CCoordinate> ggaCoordinate_;
    std::unique_ptr<CGPS_VTGPacket> vtg_;
    std::optional<CCoordinate> fixCoordinate_;
    // A VTG no GGA was waiting for: the first of the next epoch when the
    // receiver sends its VTG first, else the stale one of a lost GGA.
    std::unique_ptr<CGPS_VTGPacket> leadVtg_;
    int64_t leadVtgAtUs_ = -1;
    int64_t leadVtgQuietUs_ = -1;
    // The quiet before the first sentence of each of the last fixes (the
    // receiver's pause between epochs as the line showed it; -1: not known).
    static constexpr int kPauses = 5;
    int64_t pauses_[kPauses] = {-1, -1, -1, -1, -1};
    int pauseNext_ = 0;


    // The steering controller: when it last spoke (or the receiver's first
    // GGA before it did; -1: neither) and the receiver's GGAs since; the
    // newest fix waits for its steering step; a sentence of its has steered
    // nothing yet (the next fix steers as it runs).
    int64_t heardUs_ = -1;
    int ggasSinceHeard_ = 0;
    bool silent_ = false;
    bool awaitsSteering_ = false;
    bool answered_ = false;
};
