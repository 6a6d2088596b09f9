#pragma once
// Automatic boom-section control. Each step looks ahead of the boom by the
// distance the machine covers while the section valves open (on time) and
// while they close (off time), measures how much of each section's stretch
// of those look-ahead lines lies on applied ground, combines
// that with the operator's section switches and the automatic-section
// button, and writes the section mask to the work state and to the sprayer
// pod (or reports it to the variable-rate controller).
//
//   CBoomSectionManager sections(context);
//   sections.SetPodLink(podLink);            // sprayer-pod rigs; null otherwise
//   sections.SetSectionsActiveReporter([&](bool on) { on ? vrc.SetSectionsActive() : vrc.SetSectionsInactive(); });
//   sections.Update();                       // once per accepted fix and per idle pass
//
// Every step's on and off masks are kept with the kernel clock's time
// (GetMaskHistory) and the fix count its look-ahead placed the boom at: the
// coverage recorder takes at each fix the masks worked out for it, which
// describe the ground under the boom now, whatever the fix rate and the
// jitter in when fixes come. The work state's two look-ahead queues are
// still fed for the screens.
//
// Kernel thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "API/Geometry/CoverageLine.h"
#include "API/Kernel/ImplementPlacement.h"
#include "API/Kernel/KernelContext.h"

class CCoverageStrips;
class CKV_D70Interface;
class CMachinePosition;
class CRigParams;

// Section masks by the kernel-clock time they were computed at.
class CSectionMaskHistory {
public:
    struct SEntry {
        int64_t TimeUs = 0;
        uint16_t OnMask = 0x7fff;
        uint16_t OffMask = 0x7fff;
        // Seconds between fixes when the masks were worked out (0: not known).
        double FixInterval = 0.0;
        // The fixes on at which the look-ahead placed the boom for each mask
        // (0: not counted; the mask applies once its look-ahead time has
        // passed).
        int OnFixes = 0;
        int OffFixes = 0;
    };
    // Longest history kept whatever the look-ahead times (about 200 s at
    // 20 fixes a second).
    static constexpr size_t kMaxEntries = 4096;

    // The fixes on that a look-ahead of `seconds` reaches at `interval`
    // seconds between fixes (one at least): the first at or after it, or
    // one a tenth of an interval before it.
    static int LookAheadFixes(double seconds, double interval);

    // Appends a step; entries no longer needed for a look-back of
    // `keepSeconds` (or of their own fix counts) are dropped.
    void Push(const SEntry& entry, double keepSeconds);
    // A step worked out at `interval` seconds between fixes (0 when not
    // known), its masks applying once their look-ahead times have passed.
    void Push(int64_t timeUs, uint16_t onMask, uint16_t offMask, double keepSeconds, double interval = 0.0) {
        Push(SEntry{timeUs, onMask, offMask, interval}, keepSeconds);
    }
    // The on mask of the newest entry whose on-time look-ahead applies by
    // `nowUs` and the off mask of the newest whose off-time one does; the
    // oldest entry stands in while none does. A counted mask applies at the
    // fix its count reaches: fixes are counted by the entry's interval,
    // to the nearest, so a fix processed some milliseconds early or late,
    // and the fixes a gap left out, count as at their time. False when
    // there is no entry at all.
    bool MasksAt(int64_t nowUs, double onSeconds, double offSeconds, uint16_t& onMask, uint16_t& offMask) const;
    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }

private:
    std::deque<SEntry> entries_;
};

// The fix rate the look-ahead counts its fixes by and the two counts, held
// steady while fixes come a millisecond or two off their time: the median
// gap moves by twice that, which at 20 Hz and 1 s is two fixes' worth, and
// a count that changes from fix to fix leaves a fix no mask was worked out
// for. The rate is the mean over the last fixes' span, each fix's delay
// counting once at the span's ends.
class CLookAheadCount {
public:
    // A new fix at `nowUs`, the rate read as `interval` seconds between
    // fixes (a median; 0 while not known), and the two look-ahead times.
    void Fix(int64_t nowUs, double interval, double onSeconds, double offSeconds);
    void Reset() { *this = CLookAheadCount(); }
    // Seconds between fixes (0 while not known).
    double Interval() const { return interval_; }
    // The fixes on for the on (true) or off look-ahead (0 while the rate is
    // not known).
    int Fixes(bool on) const { return held_[on].Fixes; }

private:
    // Fixes the rate is read over.
    static constexpr size_t kSpanFixes = 32;
    struct SFixAt {
        int64_t Us;
        int64_t Index;  // the receiver's fixes since the span started
    };
    struct SHeld {
        double Seconds = 0.0;
        int Fixes = 0;
    };
    std::deque<SFixAt> span_;
    double interval_ = 0.0;
    // The rate's own error, in look-ahead fixes a second of look-ahead.
    double error_ = 0.0;
    SHeld held_[2];
};

class CBoomSectionManager {
public:
    explicit CBoomSectionManager(const CKernelContext& context);
    ~CBoomSectionManager();
    CBoomSectionManager(const CBoomSectionManager&) = delete;
    CBoomSectionManager& operator=(const CBoomSectionManager&) = delete;

    // The sprayer pod of rig types 2 to 6 and 12 (not owned); null for
    // other rigs. Set at set-up and on every reconfiguration.
    void SetPodLink(CKV_D70Interface* link) { pod_ = link; }
    CKV_D70Interface* GetPodLink() const { return pod_; }
    // Tells the variable-rate controller (rig types 9 and 11) to run (true)
    // or hold (false) its output.
    void SetSectionsActiveReporter(std::function<void(bool active)> reporter) { reportActive_ = std::move(reporter); }

    // The current rig's settings and the work state's queue lengths.
    void LoadSettings();
    // One decision step. Never throws.
    void Update();

    // The coverage mask at the on-time (on) or off-time look-ahead: the
    // boom's line at the fix the mask will be recorded with, stepped there
    // along the antenna's path ahead as the machine position places it
    // (straight ahead when it drives straight or slowly). The mask is
    // untouched at the start of a job (fewer than three fixes or two
    // coverage records).
    void LookAheadMask(uint16_t& mask, bool on);
    // The sections whose part of the line still needs product: each
    // section's share over applied ground, measured on the coverage strips
    // themselves, against the coverage control. Under the overlap settings
    // a neighbouring pass that meets the section (to within a seam's 4 cm at
    // that end) is no overlap at any heading, and neither are two, one at
    // each end; "AVOID GAPS" counts every covered piece. Strips of records
    // numbered `paintBelow` and up are not seen (the machine's own newest
    // trail).
    void ComputeSectionMask(const CCoverageLine& line, uint16_t& mask, uint32_t paintBelow = UINT32_MAX);
    // The first record of the current run's newest trail that lies within
    // `reach` metres of the boom centre and not ahead of it within its
    // swath towards `lookAhead`, the look-ahead line's middle (UINT32_MAX
    // when none does).
    uint32_t OwnTrailStart(const CPoint& boomCentre, double reach, const CPoint& lookAhead) const;
    // The same for two reaches at once ([0] into first0, [1] into first1).
    void OwnTrailStarts(const CPoint& boomCentre, const CPoint& lookAhead, const double reach[2], uint32_t& first0,
                        uint32_t& first1) const;
    // The width of the sections that are on, to the pod, in millimetres
    // (65535 at most: the pod's field is 16 bits).
    void SendActiveWidth(uint16_t mask);

    // The sections that apply under the boom at `nowUs` by this manager's
    // decisions: the off mask of one off time ago with the on mask of one on
    // time ago added (below the section count). False while nothing was
    // decided yet.
    bool AppliedMaskAt(int64_t nowUs, uint16_t& mask) const;

    // Results of the last step and the settings in force.
    uint16_t GetOnMask() const { return onMask_; }
    uint16_t GetOffMask() const { return offMask_; }
    uint16_t GetResultMask() const { return resultMask_; }
    int GetSectionCount() const { return sectionCount_; }
    double GetOnTime() const { return onTime_; }
    double GetOffTime() const { return offTime_; }
    uint8_t GetCoverageControl() const { return coverageControl_; }
    const CSectionMaskHistory& GetMaskHistory() const { return history_; }
    // The look-ahead line of the last LookAheadMask call (diagnostics).
    const CCoverageLine& GetLastLookAheadLine() const { return lastLookAhead_; }
    // The turn the look-ahead follows, degrees a metre (0 straight): the
    // boom centre's, as the machine-position step read it this fix.
    double GetTurnCurvature() const { return turnCurvature_; }

private:
    // The machine position the look-ahead lines start from and the Id of
    // the section layout they are split by; false at the start of a job
    // (fewer than three fixes or two coverage records).
    bool LookAheadPosition(CMachinePosition& position, uint32_t& layoutId) const;
    // The look-ahead line from `position` at the on time (on) or off time,
    // and the reach from its boom centre its own newest trail is sought
    // within (OwnTrailStart).
    void LookAheadLine(const CMachinePosition& position, uint32_t layoutId, bool on, CCoverageLine& line,
                       double& reach);
    // Gathers the coverage near both look-ahead lines once for the two
    // LookAheadMask calls of a step; Release drops it.
    void GatherLookAhead();
    // The boom's heading on straight ground: the machine's for a fixed
    // boom; for a trailed one its own axis, from the boom centre to the
    // hitch that pulls it (the antenna where the two coincide).
    double BoomHeading(const CMachinePosition& position) const;
    // The direction the straight look-ahead moves the boom's ends: a fixed
    // boom's own path over the last metres where it agrees with the
    // machine heading, else BoomHeading.
    double StraightHeading(const CMachinePosition& position) const;
    void ReadTurn();
    // Whether the look-ahead goes along the straight behind a headland
    // turn, where the antenna reads no turn: the antenna's places since its
    // turn lie on one straight up to its present place; `heading` is the
    // straight's. A fixed boom's own turn read there is its swing in once
    // the boom on its rope lies on that straight; a trailed implement
    // swinging in behind a U-turn is pulled along the straight read over
    // the walk's `window`.
    bool SwungInOntoStraight(const CMachinePosition& position, double window, double& heading) const;
    // The heading's scatter from one more change of the boom's heading
    // step (degrees), and afresh.
    void ReadJitter(double change);
    void ResetJitter();
    // The boom's ends ([0] off, [1] on time) at the fix each look-ahead's
    // mask is recorded with, where the implement, pulled along the
    // antenna's path ahead at the receiver's rate, records them, into
    // stepped_; false where the antenna's motion (read on a turn) or the
    // fix rate is not known, or its places carry a receiver's noise.
    bool StepAlongAntennaPath(const CMachinePosition& position);
    // Whether the walk goes along the antenna's own readings (`path`, the
    // turn growing by `rate`) rather than the boom along its own turn:
    // each line's error at the walk's `reach` (metres), its readings over
    // `window` metres.
    bool WalkOnReadings(const CMachinePosition& position, double interval, double reach, double window,
                        SPathMotion& path, double& rate);
    void UpdatePod();
    void UpdateVariableRate();
    void ApplySwitches(uint16_t& mask, bool automatic) const;
    void Publish();
    uint16_t BelowCount() const;

    CKernelContext ctx_;
    CKV_D70Interface* pod_ = nullptr;
    std::function<void(bool)> reportActive_;

    int sectionCount_ = 0;
    double onTime_ = 0.0;
    double offTime_ = 0.0;
    uint8_t coverageControl_ = 0;
    bool autoShutOff_ = false;
    double implementWidth_ = 0.0;
    bool fixedBoom_ = true;
    SImplementLayout implement_;

    uint16_t onMask_ = 0x7fff;
    uint16_t offMask_ = 0x7fff;
    uint16_t resultMask_ = 0x7fff;
    int32_t onKey_ = 0;
    int32_t offKey_ = 0;
    int32_t onLength_ = 1;
    int32_t offLength_ = 1;

    CSectionMaskHistory history_;
    CLookAheadCount count_;
    double turnCurvature_ = 0.0;
    // Seconds between fixes as the machine position read them this step.
    double fixInterval_ = 0.0;
    // The boom centre at the newest fix and its step from the one before
    // (metres; idle passes repeat a fix's place).
    CPoint boomCentre_;
    double boomStep_ = 0.0;
    // Places of the boom centre's own path, oldest first, each kChordMetres
    // or more from the one before (unset until the boom has come that far
    // since a start or a jump); the newest is where the present place is
    // measured from.
    std::array<CPoint, 3> chord_;
    // The boom heading at the newest boom place, its change from the one
    // before, and the mean size of how that change changes from place to
    // place (degrees): the heading's own scatter, which a steady turn
    // leaves out.
    double lastHeading_ = 0.0, lastHeadingStep_ = 0.0, headingJitter_ = 0.0;
    // What headingJitter_ is read from (ReadJitter): the mean over every
    // step, the mean over the steps whose change turned its sign and that
    // mean corrected for its start from zero, the last change, and how
    // many such steps were read.
    double stepJitter_ = 0.0, reversalMean_ = 0.0, reversalJitter_ = 0.0, lastHeadingChange_ = 0.0;
    int reversals_ = 0;
    // The mean of the rope's heading less the chord's since the settling
    // (degrees): its sum from zero, that corrected for the start, and how
    // many fixes it holds.
    double leadSum_ = 0.0, leadMean_ = 0.0;
    int leadCount_ = 0;
    // The boom heading at its newest place (or where the chord last started
    // again on a turning step), and the metres it has gone since its
    // heading turned between two such places: the chord starts that far
    // past a headland turn.
    double placeHeading_ = 0.0, sinceTurn_ = std::numeric_limits<double>::infinity();
    // Whether that turn was read across a jump in the fixes (a pass
    // started afresh elsewhere), not driven.
    bool turnAtJump_ = false;
    // Places of the antenna's own path since its heading last turned
    // between two of them, oldest first, each kChordMetres or more from the
    // one before, and the heading of the step to the newest.
    std::vector<CPoint> antennaPlaces_;
    double antennaStep_ = 0.0;
    // The antenna's place at each fix since the same turning step, oldest
    // first, over CMotionTrack::kLongWindow.
    std::deque<CPoint> antennaFixes_;
    CCoverageLine lastLookAhead_;
    std::unique_ptr<CCoverageStrips> gathered_;
    // This fix's two look-ahead lines ([0] off, [1] on), worked out once by
    // GatherLookAhead and used by both masks while linesGathered_ holds.
    struct SLookAheadLine {
        bool Valid = false;
        CCoverageLine Line;
        uint32_t PaintBelow = UINT32_MAX;
    };
    SLookAheadLine gatheredLines_[2];
    // The last walk of StepAlongAntennaPath and what it started from (the
    // places' coordinates, the motions, rate, speed, times, fix counts and
    // the heading walked along).
    using SteppedKey = std::array<double, 26>;
    struct SStepped {
        bool Valid = false;
        SteppedKey Key{};
        CPoint Left[2], Right[2];
    };
    SStepped stepped_;
    // The antenna's turn as read at its last two places, newest first (NaN
    // where none was read): at 1-2 Hz the walk stands where the newest has
    // just closed most of the gap to the boom's turn.
    struct SAntennaTurns {
        CPoint At;
        std::array<double, 2> Read{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    };
    SAntennaTurns antennaTurns_;
    bool linesGathered_ = false;
};
