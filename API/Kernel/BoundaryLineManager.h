#pragma once
// Records field boundaries while the machine works: follows the outer boom
// end (the end away from the run-line side), thins its track into polygon
// vertices, stores each vertex as a boundary record of the open job and
// tells the run screen by map-update messages. A boundary closes by itself
// when the boom end comes back into a start zone laid out behind the boom
// where recording began, or when it enters a boundary that already exists;
// the operator can also ask it to finish at the next point, and parallel
// guidance ends it where it stands. With the global option CreateBoundaries
// on, recording starts by itself while the job has no boundary.
//
// Kernel thread only: other threads reach StartNewBoundary, FinishBoundary
// and EndRecording through kernel commands.
#include <cstdint>
#include <memory>

#include "API/Geometry/Coordinate.h"
#include "API/Geometry/Point.h"
#include "API/Geometry/Polygon.h"
#include "API/Kernel/KernelContext.h"

class CBoundaryLineManager {
public:
    // Within this of the first vertex no second one is recorded (m).
    static constexpr double kFirstSpan = 1.0;
    // Steps shorter than this (m) count as no step in the bend test.
    static constexpr double kShortStep = 0.1;
    // Sine of the bend at the last vertex above which a new vertex is
    // recorded at once (about 5.7 degrees).
    static constexpr double kBendSine = 0.1;
    // Start zone: from kZoneGap behind the boom centre, kZoneLength long,
    // kZoneWidths implement widths wide (m, m, widths).
    static constexpr double kZoneGap = 2.0;
    static constexpr double kZoneLength = 10.0;
    static constexpr double kZoneWidths = 3.0;

    explicit CBoundaryLineManager(const CKernelContext& context);
    ~CBoundaryLineManager();
    CBoundaryLineManager(const CBoundaryLineManager&) = delete;
    CBoundaryLineManager& operator=(const CBoundaryLineManager&) = delete;

    // One step per accepted fix while application is on and the machine
    // moves. Never throws.
    void ProcessFix();
    // Settings from the current rig; starts a boundary by itself when the
    // option asks for it and the job has none.
    void LoadSettings();
    // Begins a new polygon under the job's next free key; the next step lays
    // out the start zone.
    void StartNewBoundary();
    // The boundary ends at the next recorded point, which is still added.
    void FinishBoundary() { finishRequested_ = true; }
    // The boundary being recorded ends where it stands (parallel guidance
    // starts): finished as a reopened job holds it. Never throws.
    void EndRecording();
    // Thins and records one boom-end point; closes the boundary in the start
    // zone or inside another boundary. Never throws.
    void AddBoundaryPoint(const CPoint& p);

    int32_t GetPolygonId() const { return polygonId_; }
    bool IsClosed() const { return closed_; }
    bool IsFinishRequested() const { return finishRequested_; }
    bool HasStartZone() const { return startFix_ != nullptr; }
    const CPolygon& GetStartZone() const { return startZone_; }

private:
    // The key the next new polygon gets: 0 in a job without boundaries,
    // else past the largest key in use.
    int32_t NextPolygonKey() const;
    // The job's polygon with the highest key (the one being recorded), or
    // null.
    CPolygon* NewestPolygon() const;
    // The boom end the boundary follows.
    CPoint BoomEndPoint() const;
    bool CreateBoundariesOn() const;
    void StopRecording();
    void LayOutStartZone();
    void AppendVertex(CPolygon* polygon, const CPoint& p);
    void AddOrMoveVertex(const CPoint& a, const CPoint& b, const CPoint& c);
    void Post(uint8_t operation, int32_t key, const CPoint& p) const;
    void Store(int32_t key, const CPoint& p, bool update) const;

    CKernelContext context_;
    int32_t polygonId_ = 0;
    bool closed_ = false;
    bool finishRequested_ = false;
    double implementWidth_ = 0.0;
    uint8_t direction_ = 0;  // 0: the right boom end, else the left one
    double maxBoundaryLine_ = 10.0;
    CPolygon startZone_;
    // The fix before the newest when the start zone was laid out; none
    // until then.
    std::unique_ptr<CCoordinate> startFix_;
};
