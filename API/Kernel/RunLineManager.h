#pragma once
// Records, while the machine works, the guide line for the next pass: a
// chain of short straight run lines (run-line records of the open job, at
// most 10 m each while the chain grows, shorter on curves so that none
// strays more than 2 cm from the path fitted through the points it was
// drawn through, whatever the noise on single fixes) one swath
// (implement width minus overlap) beside the path, on the side the rig's
// layout Direction names.
// Each record is saved through the job store, filed in the job's run-line
// grid and announced to the map (kind euc_RUN_LINE).
//
//   CRunLineManager runLines(context);
//   runLines.ProcessFix();                          // kernel thread, per fix while applying and moving
//   runLines.Reset(); runLines.StartNewLine();      // application switched off
//
// Three refinements make the line drivable:
// - a sideways probe that crosses one of the recent probes (the inside of a
//   curve tighter than the swath) gives no point, so the line never folds;
// - a turn towards the recording side is rounded: once the line after the
//   turn has been recorded past the corner, the corner becomes an arc of the
//   rig's TurnRadius made of chords of about 2 m;
// - lines the machine has since driven over (more than 90 % of the coverage
//   raster along them covered) get status bit 0 and no longer guide.
//
// New records take the job's next free Id (never a count: imported lines
// leave gaps), and every walk over the chain follows the Ids in use.
//
// Kernel thread only: the application object reaches Reset and StartNewLine
// through the kernel's command queue (CKernel::RestartRunLineRecording).
// Records of the open job are changed under their tree's lock; messages
// are posted with no lock held.
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "API/Geometry/Line.h"
#include "API/Geometry/Point.h"
#include "API/Kernel/CoverageBox.h"
#include "API/Kernel/KernelContext.h"

class CRunLineData;

class CRunLineManager {
public:
    static constexpr double kMaxSegment = 10.0;       // m: a chain segment's length before the next one starts
    static constexpr double kProbeExtra = 1.0;        // m: probes reach this far past the recorded line
    // m: a chain segment never lies farther than this from the path it was
    // drawn along; a curve starts a new one sooner than kMaxSegment.
    static constexpr double kMaxDeviation = 0.02;
    // The bend is judged on the path fitted through at least kMinFitPoints
    // of them, and must pass the bound by kBendMargin standard errors of
    // the fit, so that fix noise does not end a segment; before that only a
    // point farther than kMaxPointDeviation from it does.
    static constexpr size_t kMinFitPoints = 5;
    static constexpr double kBendMargin = 1.0;
    static constexpr double kMaxPointDeviation = 0.04;
    // m: a bend ends no line shorter than this (its bend and fix noise
    // cannot be told apart).
    static constexpr double kMinBendLength = 1.5;
    // The turn test's samples lie TurnRadius / kTurnSampleRadii metres
    // apart along the path (at least kMinTurnSampleSpacing, and at least the
    // newest fix step); two spans in a
    // row turning more than kTurnAngle degrees make a corner, so a path
    // tighter than about twice the turn radius is one and a wider curve,
    // however slowly driven, is not.
    static constexpr double kTurnSampleRadii = 6.0;
    static constexpr double kMinTurnSampleSpacing = 1.0;  // m
    static constexpr double kTurnAngle = 5.0;             // degrees
    static constexpr double kTurnEndAngle = 2.5;          // degrees: a turn ends below this
    static constexpr size_t kMaxTrail = 1000;             // trail points at most
    static constexpr uint32_t kLineColour = 0xFF0000;
    // Turn kinds of the turn test.
    enum eTurnKind : uint8_t { etk_NONE = 0, etk_LEFT = 1, etk_RIGHT = 2 };

    explicit CRunLineManager(const CKernelContext& context);
    ~CRunLineManager() = default;
    CRunLineManager(const CRunLineManager&) = delete;
    CRunLineManager& operator=(const CRunLineManager&) = delete;

    // Width, overlap, turn radius and direction from the current rig; a new
    // direction drops the probes and restarts the chain. Without a rig the
    // stored values stay. Never throws.
    void LoadSettings();
    // One step per accepted fix (needs three fixes in the work state's
    // history and a rig): trail and turn test, probe and chain, corner,
    // covered marking. Never throws.
    void ProcessFix();
    // LoadSettings, probes dropped, the chain restarts with the next point.
    void Reset();
    // The chain restarts with the next point (probes kept).
    void StartNewLine();

    // ---- state shown to tests and diagnostics --------------------------------
    double GetSpacing() const { return spacing_; }
    double GetTurnRadius() const { return turnRadius_; }
    uint8_t GetDirection() const { return direction_; }
    const CPoint& GetLastPoint() const { return lastPoint_; }
    bool IsNewLinePending() const { return newLinePending_; }
    bool IsGapNext() const { return gapNext_; }
    bool IsTurnInProgress() const { return turnInProgress_; }
    bool IsTurnEndKnown() const { return turnEndKnown_; }
    size_t GetProbeCount() const { return probes_.size(); }
    size_t GetTrailCount() const { return trail_.size(); }
    // Corners rounded, and corners left as they were because the line after
    // the turn had already grown past its tangent line by more than its
    // newest record (logged), since construction.
    int GetCornersRounded() const { return cornersRounded_; }
    int GetCornersLeftUnrounded() const { return cornersLeftUnrounded_; }

private:
    // A copy of a run-line record's geometry.
    struct SRecordLine {
        uint32_t Id = 0;
        CLine Line;
        int32_t Status = 0;
    };

    bool ProbeEdgePoint(CPoint& point);
    void AddEdgePoint(const CPoint& p);
    void ExtendChain(const CPoint& p);
    // Ends the newest line where it is and starts the next one from its end
    // to p.
    void StartLineAfter(const CPoint& p);
    void AddRunLine(const CPoint& a, const CPoint& b);
    void MoveRunLineEnd(uint32_t id, const CPoint& p);
    void RewriteRunLine(uint32_t id, const CLine& line);
    void IndexRunLine(uint32_t id, const CLine& line);
    void PostLine(uint8_t operation, uint32_t id, const CLine& line, int32_t status);
    // A line made or extended now is a gap (status 2): gap next was set
    // (it is cleared here), application is off, or the autosteer centre or
    // valve set-up or the autosteer diagnostics run.
    bool TakeGapCondition();

    double TurnSampleSpacing() const;
    // P0..P4 of the turn test: the points 5, 3, 2, 1 and 0 sample spacings
    // of path behind the newest trail point, between fixes where they fall.
    // False when the trail is shorter; else `oldestUsed` is the index of
    // the oldest trail point they need.
    bool SampleTrail(CPoint (&samples)[5], size_t& oldestUsed) const;
    void DetectTurn();
    void HandleTurnKind(uint8_t kind, const CPoint (&samples)[5]);
    void BeginTurn(uint8_t side, const CPoint& p0, const CPoint& p1);
    void EndTurn(const CPoint& p3, const CPoint& p4);
    void CompleteTurn();
    void ClearTurn();
    // Newest first: the Id of the first line the probe crosses; -1 when the
    // lengths walked reach `limit` first or the lines run out.
    int64_t FindCrossedRunLine(const CLine& probe, double limit) const;
    void RoundCorner(uint32_t f, uint32_t l, double a);

    // Open lines near the boom are counted again only when they moved or
    // coverage was added near them (their counts could not change else).
    void MarkCoveredRunLines();
    // Logs a strip or line the count refused (too large), each once.
    void LogRefusedCount(uint32_t id, const SCoverageCount& n);
    // Counts each line's cells and those covered (kept in counted_).
    void CountCoverage(const std::vector<std::pair<uint32_t, CLine>>& lines);
    struct SBox {
        double MinX = 0.0, MinY = 0.0, MaxX = 0.0, MaxY = 0.0;
    };
    // The corner boxes of the coverage strips added since the last call;
    // forgets every count when records went or came other than at the end.
    std::vector<SBox> NewCoverage();
    // Forgets the counts of lines near any of the boxes.
    void ForgetCountsUnder(const std::vector<SBox>& boxes);
    // More than 90 % (99 % with the boom ahead of the antenna) of the cells.
    bool IsRunLineCovered(const SCoverageCount& count) const;
    int CoveredPercentNeeded() const;
    void MarkRunLineCovered(uint32_t id);

    // Records of the open job (copies). False when the Id is not held.
    bool GetRecord(uint32_t id, SRecordLine& out) const;
    bool GetNewestRecord(SRecordLine& out) const;
    // Ids of the open job's run lines, ascending.
    std::vector<uint32_t> RunLineIds() const;
    int32_t RunLineCount() const;

    CKernelContext context_;
    std::deque<CLine> probes_;     // recent sideways probes, oldest first
    std::deque<CPoint> trail_;     // recent antenna positions, oldest first
    bool trailSpare_ = false;      // the turn test did not reach the oldest trail point
    // Points the newest segment (Id pathPointsId_) was stretched over, to
    // keep it on the path.
    std::vector<CPoint> pathPoints_;
    uint32_t pathPointsId_ = 0;
    uint8_t lastTurnKind_ = etk_NONE;
    double implementWidth_ = 0.0;
    uint8_t direction_ = 0;
    double overlap_ = 0.0;
    double turnRadius_ = 12.0;
    double spacing_ = 0.0;
    bool turnInProgress_ = false;
    bool turnEndKnown_ = false;
    CPoint lastPoint_;             // unset: (-1, -1)
    bool newLinePending_ = true;
    bool gapNext_ = false;
    CLine lineBeforeTurn_;
    CLine lineAfterTurn_;
    // Our copies of the work state's four turn lines.
    CLine turnLineBefore_, turnLineAfter_, turnProbeBefore_, turnProbeAfter_;
    int cornersRounded_ = 0;
    int cornersLeftUnrounded_ = 0;
    // The last counts of the open lines near the boom, with the line as
    // counted and the pass (countStamp_) that last saw it there.
    struct SCountedLine {
        CLine Line;
        SCoverageCount Count;
        uint64_t Stamp = 0;
    };
    std::unordered_map<uint32_t, SCountedLine> counted_;
    uint32_t refusedStripLogged_ = 0;  // newest strip and line whose refusal was logged
    uint32_t refusedLineLogged_ = 0;
    uint64_t countStamp_ = 0;
    uint32_t coverageSeenId_ = 0;    // newest coverage record when last counted
    int32_t coverageSeenCount_ = 0;  // coverage records then
    double countedWidth_ = -1.0;     // implement width then
    int countedNeeded_ = 0;          // and the share needed
};
