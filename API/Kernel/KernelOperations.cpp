// What the application object asks of the kernel. Every function here runs
// on the kernel thread: the application object posts them as commands, so
// the screen thread never touches the points, the parallel lines or the
// managers while a fix is processed.
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/BoundaryLineManager.h"
#include "API/Kernel/GuidanceManager.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/PRunLineManager.h"

void CKernel::SetPointA() {
    if (!lastCoordinate_) return;
    pointA_ = std::make_unique<CPoint>(context_.Work->GetMachinePosition().Antenna);
}

void CKernel::SetPointB() {
    if (!lastCoordinate_) return;
    pointB_ = std::make_unique<CPoint>(context_.Work->GetMachinePosition().Antenna);
    if (!parallelLines_) return;
    if (pointA_) {
        const CPoint a = *pointA_;
        const CPoint b = *pointB_;
        BuildParallelLines(a, b);
    } else {
        context_.Work->SetParallelMode(false);
    }
    // The pass's own reconfiguration follows the commands.
}

void CKernel::ClearPointsAB() {
    pointA_.reset();
    pointB_.reset();
}

void CKernel::BuildParallelLines(const CPoint& a, const CPoint& b) {
    pointA_ = std::make_unique<CPoint>(a);
    pointB_ = std::make_unique<CPoint>(b);
    // A refused A-B keeps the previous set; parallel mode only with lines.
    if (!parallelLines_->CreateParallelLines(a, b)) return;
    context_.Work->SetParallelMode(true);
    if (boundaries_) boundaries_->EndRecording();
    // The job reopens (and exports) in the mode it was left in.
    CJobData& header = context_.Job->JobHeader;
    if (header.LastModeParallel == 0) {
        header.LastModeParallel = 1;
        context_.UpdateRecord(header);
    }
}

void CKernel::StartNewBoundary() {
    if (boundaries_) boundaries_->StartNewBoundary();
}

void CKernel::FinishBoundary() {
    if (boundaries_) boundaries_->FinishBoundary();
}

void CKernel::ToggleDirection() {
    CRigParams* rig = context_.Rig();
    if (!rig) return;
    const uint8_t d = rig->LayoutParams.Direction.load();
    if (d == 0) rig->LayoutParams.Direction.store(1);
    else if (d == 1) rig->LayoutParams.Direction.store(0);
}

void CKernel::FindNearestRunLine() {
    if (guidance_) guidance_->RequestNearestSearch();
}

void CKernel::AdoptCentreIncrements() {
    CRigParams* rig = context_.Rig();
    if (!rig || !autosteerHeard_.load()) return;
    CAutoSteerParams& s = rig->AutoSteerParams;
    s.CenterIncX.store(s.LiveCenterIncX.load());
    s.CenterIncY.store(s.LiveCenterIncY.load());
}
