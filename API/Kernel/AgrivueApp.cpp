/*
 * Stands between the callers and the kernel: it owns the kernel, passes commands to it and answers
 * questions about its state. CreateKernel comes before StartKernel, and StopKernel destroys the
 * kernel, so a new start needs a new CreateKernel. Commands that touch run lines, boundaries, the
 * job header or steering are queued and run on the kernel thread; rates, VRC tests and pod
 * commands are called directly. RunJobEdit is the queued path that waits for its result. Without a
 * kernel queued commands are dropped and queries give a default, yet RunJobEdit still runs its
 * edit and SetApplicationOn still sets its flag.
 */
#include "API/Kernel/AgrivueApp.h"

#include <atomic>
#include <future>
#include <string>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/BoundaryLineManager.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/RunLineManager.h"
#include "API/Mistbox/KV_D70Interface.h"

CAgrivueApp::CAgrivueApp(const CKernelContext& context, TKernelFactory factory, std::function<int64_t()> wallSeconds)
    : context_(context), factory_(std::move(factory)), wallSeconds_(std::move(wallSeconds)) {
    // The kernel's clock, as the records it writes: a replay's header times
    // follow the drive.
    if (!wallSeconds_) wallSeconds_ = [this] { return context_.GetClock().CalendarSeconds(); };
}

// An exception that left a destructor would end the program, so a failing stop is reported here
// and goes no further.
CAgrivueApp::~CAgrivueApp() {
    try {
        StopKernel();
    } catch (...) {
        AV_REPORT_KERNEL_EXCEPTION();
    }
}

// ---- lifecycle -------------------------------------------------------------------

bool CAgrivueApp::CreateKernel() {
    // One kernel at a time: a second call is refused until StopKernel has dropped the first. A
    // factory that returns null leaves kernel_ empty, so a later call may try again.
    if (kernel_ || !factory_) return false;
    kernel_ = factory_();
    if (!kernel_) return false;
    kernel_->Initialize();  // a link that cannot be built is reported there
    return true;
}

int CAgrivueApp::StartKernel() { return kernel_ && kernel_->Start() ? 1 : 0; }

// Stop comes before the reset because queued commands hold a raw pointer to the kernel. A second
// call finds kernel_ empty and returns false.
bool CAgrivueApp::StopKernel() {
    if (!kernel_) return false;
    kernel_->Stop();
    kernel_.reset();
    return true;
}

void CAgrivueApp::PauseKernel() {
    if (kernel_) kernel_->Pause();
}

// Uses the same Start as the first start; its result is not passed on, so a caller that must know
// has to ask the kernel's state.
void CAgrivueApp::ResumeKernel() {
    if (kernel_) kernel_->Start();
}

// Runs `edit` where it cannot collide with the kernel's own work, and returns true only when it
// ran to its end without throwing. False covers an empty edit, one that threw and one given up
// after `bound`. The bound limits the wait in the queue, not the edit: one that starts just before
// the limit keeps the caller here until it is finished.
bool CAgrivueApp::RunJobEdit(const std::function<void()>& edit, std::chrono::milliseconds bound) {
    if (!edit) return false;
    CKernel* k = kernel_.get();
    try {
        // No kernel thread is at work in these cases, or the caller is that thread itself.
        // Queueing from the kernel thread would wait for a command that only the waiting thread
        // could run.
        if (!k || !k->IsRunning() || k->IsParked() || k->IsKernelThread()) {
            edit();
            return true;
        }
        // phase 0 queued, 1 running, 2 given up: an edit the caller gave up on
        // never runs later, so its captures may go with the caller.
        struct SEditState {
            std::atomic<int> phase{0};
            bool failed = false;  // read after the future is ready
        };
        // Shared, because after a timeout the queued command outlives this call and still reads
        // the phase. `edit` itself is captured by reference, which holds only because a given-up
        // command returns before touching it.
        auto state = std::make_shared<SEditState>();
        std::future<void> done = k->Commands().Submit([state, &edit] {
            int queued = 0;
            // Both sides try to move the phase away from 0 and just one can succeed. If the caller
            // has already set 2, the exchange fails here and the command ends without running the
            // edit.
            if (!state->phase.compare_exchange_strong(queued, 1)) return;
            try {
                edit();
            } catch (...) {
                // Reported here, not handed over: an exception object that
                // crosses threads is freed by whichever lets go last, through
                // a count the thread checker cannot see.
                AV_REPORT_KERNEL_EXCEPTION();
                state->failed = true;
            }
        });
        if (done.wait_for(bound) != std::future_status::ready) {
            int queued = 0;
            // Success means the edit had not begun and now never will. Failure means the command
            // took phase 1 first, for example between the timeout and this line, so returning now
            // would pull the captured data from under it.
            if (state->phase.compare_exchange_strong(queued, 2)) {
                WriteToLogFile("Kernel: a job edit was not run within " + std::to_string(bound.count()) + " ms");
                return false;
            }
            // Already running: it uses the caller's data, so it is waited for.
            done.wait();
        }
        // Rethrows whatever the future holds instead of a result; the outer catch turns that into
        // false. An exception of the edit itself arrives through `failed` instead.
        done.get();
        return !state->failed;
    } catch (...) {
        AV_REPORT_KERNEL_EXCEPTION();
        return false;
    }
}

// Without a kernel there are no points to clear, which counts as success; false means the clearing
// was not completed.
bool CAgrivueApp::ClearPointsAB() {
    CKernel* k = kernel_.get();
    return !k || RunJobEdit([k] { k->ClearPointsAB(); });
}

bool CAgrivueApp::CheckRigNow() {
    CKernel* k = kernel_.get();
    return !k || RunJobEdit([k] { k->CheckRigNow(); });
}

// False when there is no kernel. The methods below rely on this: they capture a kernel pointer
// that may be null, and the command that would use it is then never queued.
bool CAgrivueApp::Post(std::function<void()> command) { return kernel_ && kernel_->Commands().Post(std::move(command)); }

// -1 stands for no rig parameters, so comparisons with a rig type fail without a null test of
// their own.
int32_t CAgrivueApp::RigType() const {
    CRigParams* rig = context_.Rig();
    return rig ? rig->ControlType.load() : -1;
}

// Returns a shared pointer, and callers keep it in a local for the length of their call, so the
// link cannot be destroyed under them even if the kernel lets go of it meanwhile.
std::shared_ptr<CKV_D70Interface> CAgrivueApp::Pod() const { return kernel_ ? kernel_->GetPodLinkShared() : nullptr; }

// ---- forwarding ------------------------------------------------------------------

void CAgrivueApp::AddUpdateObserver(TUpdateCallback callback) {
    if (kernel_) kernel_->AddUpdateObserver(callback);
}
void CAgrivueApp::RemoveUpdateObserver(TUpdateCallback callback) {
    if (kernel_) kernel_->RemoveUpdateObserver(callback);
}
void CAgrivueApp::AddRawObserver(TRawObserverCallback callback, void* form) {
    if (kernel_) kernel_->AddRawObserver(callback, form);
}
void CAgrivueApp::RemoveRawObserver(TRawObserverCallback callback, void* form) {
    if (kernel_) kernel_->RemoveRawObserver(callback, form);
}
CGPS_Interface* CAgrivueApp::GetGpsInterface() const { return kernel_ ? kernel_->GetGpsInterface() : nullptr; }

// The source follows the rig type: the pod for the two spray booms, the controller's raw figure
// for the VRC types, otherwise the work state. A boom rig with no pod link also falls through to
// the work state.
double CAgrivueApp::GetGroundSpeed() const {
    if (!kernel_) return 0.0;
    // The kernel's own getter reads its controller link (kernel thread);
    // here the pod is held through its shared pointer.
    CRigParams* rig = context_.Rig();
    // A missing rig counts as ect_SCREEN, which keeps the branches below that dereference `rig`
    // out of reach.
    const int32_t type = rig ? rig->ControlType.load() : ect_SCREEN;
    if (type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_AUTO_SPRAY_BOOM_6120) {
        if (auto pod = Pod()) return pod->GetPodSpeed();
    } else if (type == ect_VRC_8000) {
        // The raw value is in tenths: 123 gives 12.3.
        return rig->VRC8000Params.GroundSpeedRaw.load() * 0.1;
    } else if (type == ect_VRC_8500) {
        return rig->VRC8500Params.GroundSpeedRaw.load() * 0.1;
    }
    return context_.Work->GetGroundSpeed();
}

int CAgrivueApp::GetGpsRxCount() const {
    CInterfaceBase* link = kernel_ ? kernel_->GetGpsLink() : nullptr;
    return link ? link->GetRxCount() : 0;
}
int CAgrivueApp::GetGpsTxCount() const {
    CInterfaceBase* link = kernel_ ? kernel_->GetGpsLink() : nullptr;
    return link ? link->GetTxCount() : 0;
}
int CAgrivueApp::GetGpsBadCount() const {
    CGPS_Interface* link = GetGpsInterface();
    return link ? link->GetFailedCount() : 0;
}
int CAgrivueApp::GetInterfaceRxCount() const {
    auto link = kernel_ ? kernel_->GetControllerLinkShared() : nullptr;
    return link ? link->GetRxCount() : 0;
}
// Counted on the pod link only, while the receive count above takes whichever controller link the
// kernel has; a rig without a pod shows 0 here.
int CAgrivueApp::GetInterfaceTxCount() const {
    auto pod = Pod();
    return pod ? pod->GetTxCount() : 0;
}

bool CAgrivueApp::IsApplicationOn() const {
    if (!kernel_) return false;
    // ApplicationOn is a bare member with no getter, so the reader has to take the work-state lock
    // itself.
    std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
    return context_.Work->ApplicationOn != 0;
}

// Returns once the command is queued, so the point is not yet set when the caller continues.
void CAgrivueApp::SetPointA() {
    CKernel* k = kernel_.get();
    Post([k] { k->SetPointA(); });
}
void CAgrivueApp::SetPointB() {
    CKernel* k = kernel_.get();
    Post([k] { k->SetPointB(); });
}
void CAgrivueApp::FindNearestRunLine() {
    CKernel* k = kernel_.get();
    Post([k] { k->FindNearestRunLine(); });
}
// Called on the caller's thread, not queued like its neighbours.
void CAgrivueApp::SetLineOffset(int offsetMm) {
    if (kernel_) kernel_->SetLineOffset(offsetMm);
}
void CAgrivueApp::StartNewBoundary() {
    CKernel* k = kernel_.get();
    Post([k] { k->StartNewBoundary(); });
}
void CAgrivueApp::FinishBoundary() {
    CKernel* k = kernel_.get();
    Post([k] { k->FinishBoundary(); });
}
void CAgrivueApp::ToggleDirection() {
    CKernel* k = kernel_.get();
    Post([k] { k->ToggleDirection(); });
}
void CAgrivueApp::SetTargetRate(double rate, int bin) {
    if (kernel_) kernel_->SetTargetRate(rate, bin);
}
double CAgrivueApp::GetTargetRate(int bin) const { return kernel_ ? kernel_->GetTargetRate(bin) : 0.0; }
void CAgrivueApp::SetRateMode(uint8_t mode, int bin) {
    if (kernel_) kernel_->SetRateMode(mode, bin);
}
uint8_t CAgrivueApp::GetRateMode(int bin) const { return kernel_ ? kernel_->GetRateMode(bin) : 0; }
// Bins are numbered from 0: the two VRC types use 0 to 3, other rigs only bin 0.
// SetRateSourceFromMap loops over this count.
int CAgrivueApp::RateModeBins() const {
    const int32_t type = RigType();
    return type == ect_VRC_8000 || type == ect_VRC_8500 ? 4 : 1;
}
void CAgrivueApp::StartVrcPrime() {
    if (kernel_) kernel_->StartVrcPrime();
}
void CAgrivueApp::StopVrcTest() {
    if (kernel_) kernel_->StopVrcTest();
}
void CAgrivueApp::StartVrcDriveTest(int bin) {
    if (kernel_) kernel_->StartVrcDriveTest(bin);
}
void CAgrivueApp::StartVrcCalibrationTest(int bin) {
    if (kernel_) kernel_->StartVrcCalibrationTest(bin);
}
void CAgrivueApp::ResetVrcBinLevels() {
    if (kernel_) kernel_->ResetVrcBinLevels();
}
bool CAgrivueApp::HasPodInterface() const { return Pod() != nullptr; }
// Without a kernel this and the three tests below are false whatever the rig parameters say.
bool CAgrivueApp::IsRowlinkRig() const { return kernel_ && RigType() == ect_ROWLINK_NG_6300; }
bool CAgrivueApp::IsScreenOnlyRig() const { return kernel_ && RigType() == ect_SCREEN; }
bool CAgrivueApp::Is73V1Rig() const { return kernel_ && RigType() == ect_73V1; }
bool CAgrivueApp::Is7300Rig() const { return kernel_ && RigType() == ect_7300; }

// ---- pod commands ----------------------------------------------------------------

void CAgrivueApp::SetPodMaster(bool on) {
    if (auto pod = Pod()) pod->SetMaster(on);
}
void CAgrivueApp::SetPodManual() {
    if (auto pod = Pod()) pod->SetManualOverride();
}
void CAgrivueApp::ClearPodManual() {
    if (auto pod = Pod()) pod->ClearManualOverride();
}
void CAgrivueApp::SetPodManualSections(bool on) {
    if (auto pod = Pod()) pod->SetManualSections(on);
}
void CAgrivueApp::SetPodFlushLine1(bool on) {
    if (auto pod = Pod()) pod->SetLine1(on);
}
void CAgrivueApp::SetPodFlushLine2(bool on) {
    if (auto pod = Pod()) pod->SetLine2(on);
}
void CAgrivueApp::SetPodSection(int section, bool on) {
    if (auto pod = Pod()) pod->SetSection(section, on);
}
void CAgrivueApp::SetPodSectionOverride(int index, uint8_t state) {
    if (auto pod = Pod()) pod->SetSwitchState(index, state);
}
// 2 is also the answer when there is no pod.
uint8_t CAgrivueApp::GetPodSectionOverride(int index) const {
    auto pod = Pod();
    return pod ? pod->GetSwitchState(index) : 2;
}
void CAgrivueApp::ClearPodSections() {
    if (auto pod = Pod()) pod->CloseAllSections();
}
void CAgrivueApp::SetPodMode(uint8_t mode) {
    if (auto pod = Pod()) pod->SendValveCommand(mode);
}
bool CAgrivueApp::IsPodMasterOn() const {
    auto pod = Pod();
    return pod && pod->GetMaster();
}
bool CAgrivueApp::IsPodManual() const {
    auto pod = Pod();
    return pod && pod->IsManualOverride();
}
bool CAgrivueApp::IsPodAuto() const {
    auto pod = Pod();
    return pod && pod->IsAutomatic();
}

// ---- operations with logic of their own ------------------------------------------

namespace {

// Inside any of the open job's boundary polygons.
bool InJobBoundary(CJobCollection& job, const CPoint& p) {
    auto& tree = job.Boundaries.Boundaries;
    // Held for the whole walk, since GetNext steps from a node that another thread could otherwise
    // remove.
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n))
        if (n->data && n->data->Contains(p)) return true;
    return false;
}

}  // namespace

// Switches application on or off. The flag changes at once, even without a kernel; closing the run
// line, starting a boundary and stamping the job times follow on the kernel thread.
void CAgrivueApp::SetApplicationOn(bool on, bool newBoundary) {
    // Flag first: the command below runs before the next packet.
    context_.Work->SetApplicationOn(on);
    if (!kernel_) return;
    CKernel* k = kernel_.get();
    CKernelContext ctx = context_;
    // Taken when the caller switches, not when the command runs, so time spent in the queue does
    // not shift the job's times.
    const int64_t now = wallSeconds_();
    Post([k, ctx, on, newBoundary, now] {
        CWorkCollection& work = *ctx.Work;
        // Switching off closes the current run line and opens a fresh one, in that order.
        if (!on) {
            k->RunLines().Reset();
            k->RunLines().StartNewLine();
        }
        // Decided on the kernel thread, against the open job's boundaries
        // (the work state's copies are the screen's and lag a redraw).
        bool mayStart = on && newBoundary;
        // A job with no boundary skips the test and starts one. Otherwise a new one starts only if
        // none is being recorded and the antenna lies outside the existing polygons.
        if (mayStart && ctx.Job->Boundaries.Boundaries.GetCount() > 0) {
            mayStart = !work.GetBoundaryRecording() && !InJobBoundary(*ctx.Job, work.GetMachinePosition().Antenna);
        }
        if (mayStart) k->StartNewBoundary();
        CJobData& header = ctx.Job->JobHeader;
        if (on) {
            // 0 means not started yet: the first switch-on sets the start and later ones leave it.
            // The end time is overwritten at each switch-off, so on at 100, off at 200, on at 300,
            // off at 400 leaves 100 and 400.
            if (header.StartTime == 0) header.StartTime = static_cast<uint32_t>(now);
        } else {
            header.EndTime = static_cast<uint32_t>(now);
        }
    });
}

// Can refuse to switch on, and says nothing when it does; a caller that needs the outcome reads
// ParallelMode back, as ApplyJobRunModes does.
void CAgrivueApp::SetParallelMode(bool on) {
    if (!kernel_) return;
    CWorkCollection& work = *context_.Work;
    // No A-B line yet (neither shown nor in the open job): stays off.
    if (on && work.ParallelRunLines.GetCount() == 0 && context_.Job->ParRunLineRecords.GetCount() == 0) return;
    // Drops the active line before the mode changes, so a number chosen in the old mode is not
    // taken for one of the parallel lines.
    if (on) work.SetActiveRunLineId(-1);
    work.SetParallelMode(on);
    CKernelContext ctx = context_;
    CKernel* k = kernel_.get();
    // Only an update: the header row exists, a save would insert it again.
    Post([k, ctx, on] {
        if (on) {
            // A boundary still being recorded is ended when parallel mode comes on; switching off
            // leaves recording as it is.
            if (CBoundaryLineManager* boundaries = k->GetBoundaryLineManager()) boundaries->EndRecording();
        }
        ctx.Job->JobHeader.LastModeParallel = on ? 1 : 0;
        ctx.UpdateRecord(ctx.Job->JobHeader);
    });
}

// Gives every bin of the rig the source that suits the loaded rate map, then returns bin 0's mode
// as the kernel holds it, which may be asked for display.
uint8_t CAgrivueApp::SetRateSourceFromMap() {
    if (!kernel_) return 0;
    const uint8_t source = RateSourceFromMap(*context_.Work);
    for (int bin = 0; bin < RateModeBins(); ++bin) kernel_->SetRateMode(source, bin);
    return kernel_->GetRateMode(0);
}

// Brings the work state into line with the mode the open job was last used in, and returns what
// really took effect.
CAgrivueApp::SJobRunModes CAgrivueApp::ApplyJobRunModes() {
    SJobRunModes modes;
    if (!kernel_) return modes;
    CWorkCollection& work = *context_.Work;
    if (context_.Job && context_.Job->JobHeader.LastModeParallel != 0) {
        // Done here too because SetParallelMode returns before its own reset when the job has no
        // A-B line.
        work.SetActiveRunLineId(-1);
        SetParallelMode(true);
    } else {
        // The header says run lines already: nothing to write back.
        work.SetParallelMode(false);
    }
    {
        std::lock_guard<std::recursive_mutex> hold(work.GetLock());
        // Read back, not copied from the header: a header that asks for parallel mode in a job
        // without lines does not switch it on.
        modes.Parallel = work.ParallelMode != 0;
    }
    modes.RateSource = SetRateSourceFromMap();
    return modes;
}

// Sections count from 1. A pod answers for itself; otherwise the rig type decides between the
// section mask and the controller's hold state.
bool CAgrivueApp::IsSectionOn(int section) const {
    if (!kernel_) return false;
    if (auto pod = Pod()) return pod->IsSectionOn(section);
    CRigParams* rig = context_.Rig();
    if (!rig) return false;
    switch (rig->ControlType.load()) {
    case ect_ROWLINK_NG_6300:
    case ect_SCREEN:
    case ect_73V1:
    case ect_7300: {
        if (section < 1 || section > 15) return false;
        if (!IsApplicationOn()) return false;
        // Bit 0 is section 1: with mask 0x0004, section 3 shifts by 2 and gives 1, section 2
        // shifts by 1 and gives 0 after the mask with 1.
        return (context_.Work->GetSectionMask() >> (section - 1)) & 1u;
    }
    case ect_VRC_8000:
        // The VRC types are on or off as a whole, so `section` plays no part; a hold from either
        // source turns them off.
        return !rig->VRC8000Params.Hold.load() && !context_.Work->GetPodOnHold();
    case ect_VRC_8500:
        return rig->VRC8500Params.tPodState.load() == 0 && !context_.Work->GetPodOnHold();
    default:
        return false;
    }
}

void CAgrivueApp::EngageAutoSteer() {
    CKernel* k = kernel_.get();
    CKernelContext ctx = context_;
    // The speed is read on the kernel thread, where its sources live.
    Post([k, ctx] {
        CRigParams* rig = ctx.Rig();
        if (!rig || rig->AutoSteerParams.Type != 1) return;
        // The limit itself is already too fast: only a speed below it engages, anything else
        // raises the alarm and sends nothing.
        if (k->GetGroundSpeed() < kEngageLimitKmh) k->EngageSteering();
        else ctx.RaiseAlarm(eai_STEERING_SPEED_TOO_HIGH, 1, 1);
    });
}

void CAgrivueApp::DisengageAutoSteer() {
    CKernel* k = kernel_.get();
    CKernelContext ctx = context_;
    Post([k, ctx] {
        if (CRigParams* rig = ctx.Rig()) k->SendSentence(rig->AutoSteerParams.BuildDisengageSentence());
    });
}

void CAgrivueApp::SendAutoSteerConfig(bool withTest) {
    CKernel* k = kernel_.get();
    CKernelContext ctx = context_;
    Post([k, ctx, withTest] {
        CRigParams* rig = ctx.Rig();
        if (!rig) return;
        CAutoSteerParams& s = rig->AutoSteerParams;
        // The flag is up only while the sentence is built and down again before it is sent, so the
        // next ordinary configuration does not repeat the calibration. Both stores run on the
        // kernel thread within one command.
        if (withTest) s.CalibrateTilt.store(true);
        const std::string sentence = s.BuildConfigSentence();
        if (withTest) s.CalibrateTilt.store(false);
        k->SendSentence(sentence);
        // Follows the send, and only for the test: a plain configuration leaves the centre
        // increments alone.
        if (withTest) k->AdoptCentreIncrements();
    });
}

// 1 only while the autosteer is being heard and steering is enabled. GetSteeringEnabled already
// leaves out a released state, so a controller that still reports itself engaged shows 0 after a
// release.
uint8_t CAgrivueApp::GetAutoSteerState() const {
    if (!kernel_ || !kernel_->IsAutosteerHeard() || !context_.Work) return 0;
    return context_.Work->GetSteeringEnabled() ? 1 : 0;
}
