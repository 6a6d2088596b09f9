#pragma once
// Parallel run lines: an A-B pair becomes a set of 1000 straight lines one
// swath (implement width - overlap) apart, kept as parallel-line records of
// the open job (Ids 1..1000, line 500 through A and B), saved through the
// job store and announced to the map. Only the nine lines around the
// machine are shown (status 0); the others are hidden (status 2), and the
// window follows the antenna from fix to fix.
//
//   CPRunLineManager lines(context);
//   lines.CreateParallelLines(a, b);   // kernel thread; false: refused, old set kept
//   lines.ProcessFix();                // per fix in parallel mode
//
// Kernel thread only (other threads post a kernel command). Records of the
// open job are touched under their tree's lock and never kept; messages are
// posted with no lock held.
#include <cstdint>
#include <string>
#include <vector>

#include "API/Geometry/Line.h"
#include "API/Geometry/Point.h"
#include "API/Kernel/KernelContext.h"

class CJobCollection;
class CRigParams;

class CPRunLineManager {
public:
    static constexpr double kDefaultAddOn = 4000.0;  // without a rig
    static constexpr int kNearHalfWindow = 4;       // lines shown each side of the nearest
    static constexpr uint32_t kLineColour = 0xFF0000;

    // The job's set as its records lie: the lowest and highest line with
    // their numbers, and the spacing and side the set was made with,
    // measured from those two lines. Lines are numbered with these alone.
    struct SSetFrame {
        CLine First, Last;
        int FirstNumber = 0, LastNumber = 0;
        double Spacing = 0.0;
        uint8_t Direction = 0;
        // The number of the line nearest to p (ParallelLineNumberAt); -1
        // beyond either end of the set or with a spacing below 0.1 m.
        int NumberAt(const CPoint& p) const;
        // Made at this spacing and on this side.
        bool IsMadeWith(double spacing, uint8_t direction) const;
    };
    // False (out untouched) when the job holds no parallel line.
    static bool ReadSetFrame(CJobCollection& job, SSetFrame& out);
    // What a set made for `rig` now takes: spacing = implement width -
    // overlap, and the side (0, 0 without a rig).
    static void RigSpacing(const CRigParams* rig, double& spacing, uint8_t& direction);

    explicit CPRunLineManager(const CKernelContext& context);
    ~CPRunLineManager() = default;
    CPRunLineManager(const CPRunLineManager&) = delete;
    CPRunLineManager& operator=(const CPRunLineManager&) = delete;

    // Implement width, overlap and direction from the current rig (0, 0, 0
    // without one); spacing = width - overlap.
    void LoadSettings();

    // Replaces every parallel line of the job by the set made from A and B.
    // False, with the previous set left as it was and the reason told to
    // the driver, for an A-B shorter than 5 m or a spacing below 0.1 m.
    bool CreateParallelLines(const CPoint& a, const CPoint& b);

    // The set follows the rig: when the rig's spacing (or side) differs
    // from the one the set was made with, the set is made again around its
    // line 500 (the A-B line stays where it is) at the rig's spacing, saved
    // and announced as a new set is, and the driver is told the new spacing
    // once. True when set and rig then share one spacing, or there is no
    // set. False when no line 500 is left to make it from or the rig's
    // spacing is refused (told once each time guidance stops for it, not on
    // every fix).
    bool FollowRigSpacing();

    // With at least one recent fix in the work state: LoadSettings,
    // FollowRigSpacing (unless it ran for this rig since the last
    // ProcessFix: guidance runs it first in a pass), then UpdateNearLines.
    // Never throws.
    void ProcessFix();

    // Moves the shown window to the line nearest to the antenna.
    void UpdateNearLines();
    // Number of the line nearest to the antenna, counted with the set's own
    // spacing and side; -1 without lines, beyond either end of the set, or
    // while the set is not the one the rig's spacing and side make (a
    // refused spacing).
    int FindNearLine();
    // Status 2 (hidden) or 0 in memory, and an update message. Ignored for
    // a number the job does not hold.
    void SetLineHidden(int number, bool hidden);

    int GetLineCount() const { return lineCount_; }
    int GetNearLine() const { return nearLine_; }
    double GetSpacing() const { return spacing_; }

    // What the driver is told of a refused set.
    static constexpr const char* kShortABText = "A-B LINE SHORTER THAN 5 M - NO PARALLEL LINES MADE";
    static constexpr const char* kNarrowSpacingText = "SWATH WIDTH UNDER 0.1 M - NO PARALLEL LINES MADE";
    // ... and of a set made again: "PARALLEL LINES REMADE: 23.00 M APART,
    // NEXT RUNLINE RIGHT" (feet with US units).
    static std::string RemadeText(double spacing, uint8_t direction, bool usUnits);

private:
    // The job's set replaced by `set` (kParallelLineCount lines by number),
    // in the job file in one request.
    void ReplaceSet(const std::vector<CLine>& set);
    void PostLine(uint8_t operation, int number, const CPoint& start, const CPoint& end, bool hidden);
    // On the status line, the message bar and in the log.
    static void Tell(const std::string& text);

    CKernelContext context_;
    int lineCount_ = 0;
    double implementWidth_ = 0.0;
    uint8_t direction_ = 0;
    double overlap_ = 0.0;
    double spacing_ = 0.0;
    int nearLine_ = -1;
    // The last remake refused: (rig spacing, set spacing), not tried again
    // until the set matches the rig once more.
    double refusedSpacing_ = -1.0;
    double refusedSetSpacing_ = -1.0;
    // The rig FollowRigSpacing last looked at, until the next ProcessFix.
    double followedSpacing_ = -1.0;
    uint8_t followedDirection_ = 0;
};
