#pragma once
// Guidance: on every fix, which guide line the machine follows and how far
// it is from it. In run-line mode the guide lines are the recorded run
// lines of the open job (short segments by Id, with a grid index); in
// parallel mode the parallel lines of the open job. Results go into the
// work state: guiding, active line Id, cross-track error (positive right of
// the line as driven), with-line direction, line heading, heading error,
// the guidance and steering points ahead on the guide path and the
// guidance heading.
//
//   CGuidanceManager guidance(context);
//   guidance.Update();                 // kernel thread, once per fix
//   guidance.RequestNearestSearch();   // any thread
//
// Run lines are found by following the active line along the chain, by a
// search of the grid cells around the machine, or, when asked, by the
// nearest crossing within about 40 m. Only live lines (status 0) guide.
// Record Ids may have gaps (imports, a skipped row): the chain walks step
// over missing Ids. Parallel lines are numbered with the spacing and side
// the set was made with (the set manager's measure of it), and guide only
// when the set was made for the rig's present spacing and side (the set
// manager, when given, makes it so first).
#include <cstdint>
#include <mutex>
#include <optional>

#include "API/Geometry/Line.h"
#include "API/Geometry/MachinePosition.h"
#include "API/Geometry/Point.h"
#include "API/Kernel/GuidanceGeometry.h"
#include "API/Kernel/KernelContext.h"

class CPRunLineManager;

class CGuidanceManager {
public:
    // The follow scan and the nearest-line search need more lines than this.
    static constexpr int kMinRunLinesToFollow = 10;

    // parallelLines, when given, is made to follow the rig's spacing before
    // each parallel pass (the kernel's set; it outlives this manager).
    explicit CGuidanceManager(const CKernelContext& context, CPRunLineManager* parallelLines = nullptr);
    ~CGuidanceManager() = default;
    CGuidanceManager(const CGuidanceManager&) = delete;
    CGuidanceManager& operator=(const CGuidanceManager&) = delete;

    // Any thread: the next run-line pass searches for the nearest line.
    void RequestNearestSearch();
    bool IsSearchRequested() const;

    // One guidance pass for the current fix. Never throws.
    void Update();
    // Half width from the rig; a change of mode drops the active line.
    void RefreshSettings();

    int GetActiveRunLine() const { return activeRunLine_; }
    double GetHalfWidth() const { return halfWidth_; }

private:
    // A copy of a run line of the open job.
    struct SRunLine {
        int Id = -1;
        CLine Segment;
        int32_t Status = 0;
    };
    // What one pass works from, and mirrors of what it has written.
    struct SPass {
        CMachinePosition Position;
        bool Parallel = false;
        CPoint Reference;
        CLine Cross;
        // Settings.
        bool FixedBoom = true;
        double AntToBoom = 0.0;
        double AxleOffset = 0.0;  // |the nearer of the drive and steer axle|
        SLookAheadSettings LookAhead;
        // Work-state values as this pass leaves them.
        bool Guiding = false;
        bool WithLine = true;
        int ActiveId = -1;
        double CrossTrack = 0.0;
        double LineHeading = 0.0;
        double HeadingError = 0.0;
    };

    bool BeginPass();
    void GuideRunLines();
    void GuideParallelLines();
    bool FollowActiveLine(int n, int count, CPoint& x, double& heading);
    bool SearchNearbyCells(CPoint& x, double& heading);
    bool FindNearestRunLine(int count, CPoint& x, double& heading);
    void SetCrossTrack(const CPoint& x, int number);
    std::optional<double> GuideAlongLine(int k, int n);
    void UpdateLookAheadPoints(const CPoint& x);
    // The points at the guidance and the steering look-ahead distance along
    // the run lines ahead, and the line heading found at each.
    void PointsAlongRunLines(int startId, const double (&distance)[2], CPoint (&point)[2], double (&heading)[2]);
    CPoint PointAlongParallelLine(double distance, const CPoint& x);
    int FindParallelLine(CPoint& x);
    void Stop();

    bool GetRunLine(int id, SRunLine& out) const;
    // The cross line meets the segment (crossing, or overlapping on one
    // straight line); x = the crossing point, or the reference point's foot
    // on the segment's line when they overlap.
    static bool Meets(const CLine& cross, const CLine& segment, const CPoint& reference, CPoint& x);
    bool IsAhead(const CPoint& p) const;

    void SetGuiding(bool v);
    void SetActiveId(int v);
    void SetCrossTrackError(double v);
    void SetWithLine(bool v);
    void SetLineHeading(double v);
    void SetHeadingError(double v);

    CKernelContext context_;
    CPRunLineManager* parallelLines_ = nullptr;
    mutable std::mutex searchLock_;
    bool searchRequested_ = false;
    bool lastParallelMode_ = false;
    int activeRunLine_ = -1;
    double halfWidth_ = 0.0;
    SPass pass_;
};
