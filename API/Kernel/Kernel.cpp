#include "API/Kernel/Kernel.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "API/Config_Stuff/RigParams.h"
#include "API/GPS_Interface/GPSFilterManager.h"
#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/BoundaryLineManager.h"
#include "API/Kernel/CoverageLineManager.h"
#include "API/Kernel/GuidanceManager.h"
#include "API/Kernel/MachinePositionManager.h"
#include "API/Kernel/PRunLineManager.h"
#include "API/Kernel/SteeringManager.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/Line.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Interfaces/Packets73V1.h"
#include "API/Interfaces/Rate7300Packet.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/RunLineManager.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/Platform/Numbers.h"
#include "API/VRC/VRCPackets.h"

namespace {

bool IsPodType(int32_t type) { return ControllerLinkFor(type) == eControllerLink::SprayerPod; }

// The port of the rig's controller record for its type; empty for types
// without a port of their own.
std::string ControllerPortOf(const CRigParams& rig, int32_t type) {
    switch (type) {
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6120: return rig.Mistbox6106Params.CommsPort.Get();
        case ect_AUTO_SPRAY_BOOM_6107: return rig.Mistbox6107Params.CommsPort.Get();
        case ect_AUTO_SPRAY_BOOM_6110: return rig.Mistbox6110Params.CommsPort.Get();
        case ect_AUTO_SPRAY_BOOM_6107H: return rig.Mistbox6107HParams.CommsPort.Get();
        case ect_AUTO_SPRAY_BOOM_6109H: return rig.Mistbox6109HParams.CommsPort.Get();
        case ect_7300: return rig.SprayController7300Params.CommsPort.Get();
        case ect_73V1: return rig.SprayController73V1Params.CommsPort.Get();
        default: return std::string();
    }
}

std::string VrcPortOf(const CRigParams& rig, int32_t type) {
    if (type == ect_VRC_8000) return rig.VRC8000Params.CommsPort.Get();
    if (type == ect_VRC_8500) return rig.VRC8500Params.CommsPort.Get();
    return std::string();
}

// The port alarm of a controller that did not come up.
uint8_t ControllerPortAlarm(int32_t type) {
    const auto kind = ControllerLinkFor(type);
    return (kind == eControllerLink::VRC8000 || kind == eControllerLink::VRC8500) ? eai_VRC_PORT_OPEN_FAILED
                                                                                   : eai_MISTBOX_PORT_OPEN_FAILED;
}

const char* const kStepNames[] = {"commands", "line offset", "reconfigure", "GPS source", "GPS watchdog",
                                  "controller watchdog", "Rowlink watchdog", "switch-box watchdog",
                                  "brightness", "VRC watchdog", "status line", "no-GPS reset", "job store",
                                  "packet"};

}  // namespace

CKernel::CKernel(const CKernelContext& context, IKernelLinkFactory& links, SKernelOptions options)
    : context_(context),
      managerContext_(context),
      options_(std::move(options)),
      linkFactory_(links),
      gpsWatchdog_(context.GetClock()),
      controllerWatchdog_(context.GetClock()),
      rowlinkWatchdog_(context.GetClock()),
      switchBoxWatchdog_(context.GetClock()),
      steerInterval_(context.GetClock()),
      disengageRepeat_(context.GetClock()),
      runningClock_(context.GetClock()),
      commands_([this] { wake_.Set(); }),
      dropLog_(1000, &context.GetClock()) {
    if (!context_.Work || !context_.Job) throw std::invalid_argument("kernel needs a work state and an open job");
    managerContext_.Updates = this;
    runLines_ = std::make_unique<CRunLineManager>(managerContext_);
    for (auto& l : stepLogs_) l = CRateLimitedLog(1000, &context_.GetClock());
    runningClock_.Start();
}

CKernel::~CKernel() {
    try {
        Stop();
        if (gps_.Link) {
            gps_.Link->Unsubscribe(kGpsMask | kRowlinkMask, &CKernel::KernelPacketObserver, this);
            gps_.Link->TerminateAndWait();
        }
        // By the type it was made for, whatever the rig says now.
        StopControllerLink();
    } catch (...) {
        AV_REPORT_KERNEL_EXCEPTION();
    }
    machinePosition_.reset();
    boomSections_.reset();
    steering_.reset();
    guidance_.reset();
    parallelLines_.reset();
    boundaries_.reset();
    coverage_.reset();
    gpsFilter_.reset();
    // Control adapters refer to their links: drop them first.
    gps_.Control.reset();
    gps_.Position = nullptr;
    gps_.Link.reset();
}

bool CKernel::RestartRunLineRecording() {
    return commands_.Post([this] {
        runLines_->Reset();
        runLines_->StartNewLine();
    });
}

// ---- lifecycle -----------------------------------------------------------------

bool CKernel::Initialize() {
    if (initialised_.load()) return false;
    try {
        gps_ = linkFactory_.CreateGpsLink(context_.Flags);
        if (!gps_.Link) throw std::runtime_error("no GPS link");
        gps_.Link->Subscribe(kGpsMask, &CKernel::KernelPacketObserver, this);
        CRigParams* rig = context_.Rig();
        // What the link was made with: a change from here on is handed over.
        if (rig) {
            gpsPort_ = rig->GPSParams.CommsPort.Get();
            gpsBaudIndex_ = rig->GPSParams.BaudRateEnum;
        }
        machinePosition_ = std::make_unique<CMachinePositionManager>(managerContext_);
        boundaries_ = std::make_unique<CBoundaryLineManager>(managerContext_);
        boomSections_ = std::make_unique<CBoomSectionManager>(managerContext_);
        coverage_ = std::make_unique<CCoverageLineManager>(managerContext_, boomSections_.get());
        parallelLines_ = std::make_unique<CPRunLineManager>(managerContext_);
        gpsFilter_ = std::make_unique<CGPSFilterManager>(context_.Work, rig ? rig->GPSParams.HDOP_Alarm : 3.0);
        guidance_ = std::make_unique<CGuidanceManager>(managerContext_, parallelLines_.get());
        steering_ = std::make_unique<CSteeringManager>(managerContext_);
        boomSections_->SetPodLink(nullptr);  // given when a pod link is made
        boomSections_->SetSectionsActiveReporter([this](bool active) { SetVrcSectionsActive(active); });
    } catch (...) {
        AV_REPORT_KERNEL_EXCEPTION();
        if (gps_.Link) gps_.Link->Unsubscribe(kGpsMask, &CKernel::KernelPacketObserver, this);
        machinePosition_.reset();
        boundaries_.reset();
        coverage_.reset();
        steering_.reset();
        boomSections_.reset();
        parallelLines_.reset();
        gpsFilter_.reset();
        guidance_.reset();
        gps_.Control.reset();
        gps_ = SGpsLink{};
        return false;
    }
    gpsWatchdog_.Start();
    rowlinkWatchdog_.Start();
    switchBoxWatchdog_.Start();
    initialised_.store(true);
    return true;
}

bool CKernel::Start() {
    if (!initialised_.load()) {
        WriteToLogFile("Kernel not initialized");
        return false;
    }
    if (stopped_.load() || OnKernelThread()) return false;

    std::unique_lock<std::mutex> g(stateLock_);
    if (started_) {
        if (threadDone_) return false;
        const bool parked = parked_;
        g.unlock();
        if (parked) {
            // Parked at the top of its pass, holding nothing: this thread may
            // work on the kernel's state until the kernel is let go below.
            RunStep(es_RECONFIGURE, [&] { Reconfigure(); });
            RunStep(es_COMMANDS, [&] { commands_.RunPending(); });
        }
        if (gps_.Link) gps_.Link->Start();
        if (auto link = GetControllerLinkShared()) link->Start();
        g.lock();
        pauseRequested_ = false;
        // Let go here, not when the kernel thread next runs: until then a
        // job edit would still see it parked and work beside it.
        parked_ = false;
        stateChanged_.notify_all();
        return true;
    }
    g.unlock();

    // First start: no kernel thread runs yet.
    RunStep(es_RECONFIGURE, [&] { Reconfigure(); });
    gps_.Link->Start();
    if (controller_.Link) {
        controller_.Link->Start();
        if (!WaitForLinkStart(*controller_.Link)) {
            context_.RaiseAlarm(ControllerPortAlarm(controller_.ControlType), kAlarmCategoryLink, 1);
            WriteToLogFile("Kernel: controller link " + controller_.Link->GetName() +
                           " did not start; going on without it");
        }
    }
    g.lock();
    if (started_ || stopped_.load()) return false;
    started_ = true;
    pauseRequested_ = false;
    thread_ = std::thread([this] { ThreadBody(); });
    threadId_ = thread_.get_id();
    return true;
}

bool CKernel::OnKernelThread() const {
    std::lock_guard<std::mutex> g(stateLock_);
    return threadId_ == std::this_thread::get_id();
}

void CKernel::Pause() {
    if (OnKernelThread()) {
        WriteToLogFile("Kernel: Pause from the kernel thread ignored");
        return;
    }
    if (gps_.Link) gps_.Link->Pause();
    if (auto link = GetControllerLinkShared()) link->Pause();
    std::unique_lock<std::mutex> g(stateLock_);
    if (!started_ || threadDone_) return;
    pauseRequested_ = true;
    g.unlock();
    wake_.Set();
    g.lock();
    const bool parked = stateChanged_.wait_for(g, std::chrono::milliseconds(options_.PauseTimeoutMs),
                                               [&] { return parked_ || threadDone_; });
    if (!parked) WriteToLogFile("Kernel: did not park within the pause time-out");
}

void CKernel::Stop() {
    if (OnKernelThread()) {
        terminated_.store(true);  // the loop ends after this pass
        return;
    }
    terminated_.store(true);
    stopped_.store(true);
    commands_.Close();
    {
        std::lock_guard<std::mutex> g(stateLock_);
        pauseRequested_ = false;
        stateChanged_.notify_all();
    }
    wake_.Set();
    if (thread_.joinable()) thread_.join();
}

void CKernel::Wake() { wake_.Set(); }

bool CKernel::IsRunning() const {
    std::lock_guard<std::mutex> g(stateLock_);
    return started_ && !threadDone_;
}

bool CKernel::IsParked() const {
    std::lock_guard<std::mutex> g(stateLock_);
    return parked_;
}

bool CKernel::ParkIfPaused() {
    std::unique_lock<std::mutex> g(stateLock_);
    // Start lets it go by clearing parked_; a pause asked again before this
    // thread woke parks it again at once.
    while (pauseRequested_ && !terminated_.load()) {
        parked_ = true;
        stateChanged_.notify_all();
        stateChanged_.wait(g, [&] { return !parked_ || terminated_.load(); });
    }
    parked_ = false;
    return !terminated_.load();
}

bool CKernel::WaitForLinkStart(CInterfaceBase& link) {
    std::unique_lock<std::mutex> g(stateLock_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.LinkStartTimeoutMs);
    // The link has no notification of its own: look every 20 ms.
    while (!link.IsInitialised() && !link.IsTerminated() && !link.IsFinished() && !terminated_.load()) {
        if (std::chrono::steady_clock::now() >= until) break;
        stateChanged_.wait_for(g, std::chrono::milliseconds(20));
    }
    return link.IsInitialised();
}

void CKernel::ThreadBody() {
    try {
        gps_.Link->Start();
        if (!WaitForLinkStart(*gps_.Link) && !terminated_.load()) {
            context_.RaiseAlarm(eai_GPS_PORT_OPEN_FAILED, kAlarmCategoryLink, 1);
            WriteToLogFile("Kernel: GPS link " + gps_.Link->GetName() + " did not start; going on without it");
        }
        PrepareLoop();
    } catch (...) {
        AV_REPORT_KERNEL_EXCEPTION();
    }
    while (!terminated_.load()) {
        if (!ParkIfPaused()) break;
        RunPass();
    }
    try {
        gps_.Link->Unsubscribe(kGpsMask, &CKernel::KernelPacketObserver, this);
    } catch (...) {
        AV_REPORT_KERNEL_EXCEPTION();
    }
    std::lock_guard<std::mutex> g(stateLock_);
    threadDone_ = true;
    parked_ = false;
    stateChanged_.notify_all();
}

// ---- the pass -------------------------------------------------------------------

void CKernel::PrepareLoop() {
    if (CRigParams* rig = context_.Rig()) {
        const int32_t type = rig->ControlType.load();
        controllerPort_ = ControllerPortOf(*rig, type);
        vrcPort_ = VrcPortOf(*rig, type);
    }
    gpsWatchdog_.Start();
    controllerWatchdog_.Start();
    steerInterval_.Start();
    rowlinkWatchdog_.Start();
    switchBoxWatchdog_.Start();
}

void CKernel::ReportStepFailure(eStep step, int line) {
    // The last error is always kept; the log gets one line a second per step.
    std::string text;
    try {
        text = FormatCaughtException(kKernelSource, line, std::current_exception());
        SetLastErrorText(text);
        stepLogs_[step].Write(text + " (" + kStepNames[step] + ")");
    } catch (...) {
    }
}

template <class F>
void CKernel::RunStep(eStep step, F&& f) {
    try {
        f();
    } catch (...) {
        ReportStepFailure(step, __LINE__);
    }
}

void CKernel::RunPass() { RunPass(std::chrono::milliseconds(options_.WaitMs)); }

void CKernel::CheckRigNow() {
    if (!OnKernelThread() && !IsParked()) return;
    RunStep(es_RECONFIGURE, [&] { Reconfigure(); });
}

void CKernel::RunPass(std::chrono::milliseconds wait) {
    passCount_.fetch_add(1);
    RunStep(es_COMMANDS, [&] { commands_.RunPending(); });
    RunStep(es_LINE_OFFSET, [&] { ApplyLineOffset(); });
    RunStep(es_RECONFIGURE, [&] { Reconfigure(); });
    RunStep(es_GPS_ENDED, [&] { CheckGpsSourceEnded(); });
    RunStep(es_GPS, [&] { CheckGpsLink(); });
    RunStep(es_CONTROLLER, [&] { CheckControllerLink(); });
    RunStep(es_ROWLINK, [&] { CheckRowlinkLink(); });
    RunStep(es_SWITCH_BOX, [&] { CheckSwitchBox(); });
    RunStep(es_BRIGHTNESS, [&] { SendPendingBrightness(); });
    RunStep(es_VRC, [&] { CheckVrcLink(); });
    RunStep(es_STATUS, [&] { ClearIdleStatusLine(); });
    RunStep(es_NO_GPS, [&] { ResetWhileGpsMissing(); });
    RunStep(es_JOB_STORE, [&] { CheckJobStore(); });
    RunStep(es_WAIT, [&] {
        const bool signalled = wake_.WaitFor(wait);
        SendLinkStatus();
        if (signalled) {
            if (terminated_.load()) return;
            DispatchNextPacket();
        } else {
            UpdateBoomSections();
        }
    });
}

void CKernel::ApplyLineOffset() {
    int32_t offset;
    {
        std::lock_guard<std::mutex> g(lineOffsetLock_);
        offset = pendingLineOffset_;
        pendingLineOffset_ = 0;
    }
    if (offset == 0) return;
    const double d = offset * 0.001;
    // Readers of the open job's lines hold the work-state lock.
    std::lock_guard<std::recursive_mutex> w(context_.Work->GetLock());
    auto& tree = context_.Job->ParRunLineRecords;
    std::lock_guard<std::recursive_mutex> t(tree.GetLock());
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) {
        CParRunLineData* r = n->data;
        if (!r) continue;
        CPoint l(r->LEasting, r->LNorthing);
        CPoint rt(r->REasting, r->RNorthing);
        const double heading = l.GetHeadingTo(rt) + 90.0;
        l.MoveByHeading(heading, d);
        rt.MoveByHeading(heading, d);
        r->LEasting = l.x;
        r->LNorthing = l.y;
        r->REasting = rt.x;
        r->RNorthing = rt.y;
    }
}

void CKernel::CheckGpsSourceEnded() {
    if (gpsSourceEnded_.load() || !gps_.Link || terminated_.load()) return;
    if (!gps_.Link->IsFinished()) return;
    // Nothing steers or applies on a position that no longer comes.
    gpsSourceEnded_.store(true);
    context_.RaiseAlarm(eai_GPS_NO_COMMS, kAlarmCategoryLink, 1);
    SendDisengage();
    context_.Work->SetApplicationOn(false);
    context_.Work->SetSectionMask(0);
    CloseControllerSections();  // last: watchers take it as the end of the make-safe
    std::string why = gps_.Link->GetLastErrorText();
    WriteToLogFile("Kernel: the GPS source " + gps_.Link->GetName() + " has ended" +
                   (why.empty() ? std::string() : ": " + why) + "; application off, steering disengaged");
}

int64_t CKernel::GpsTimeoutMs() const {
    return GpsTimeoutMs(fixTimes_.Count() < kKnownFixIntervals ? -1 : fixTimes_.MedianUs());
}

int64_t CKernel::GpsTimeoutMs(int64_t medianUs) const {
    // The receiver's rate is not known yet: a 1 Hz receiver must not time
    // out before its first fix or between its first fixes.
    if (fixTimes_.Count() < kKnownFixIntervals) return kGpsTimeoutMaxMs;
    // The median of the recent gaps between deliveries, so one short gap
    // does not shorten it; the latest where longer, so a receiver that slows
    // down is not lost again on each of its next fixes (one outage
    // stretches it for one delivery).
    // The receiver's own epoch from its GGA time stamps counts too: one that
    // slows down says so before its first slower fix is complete.
    const int64_t scaled = std::max({medianUs, fixTimes_.LatestUs(), fixes_.ReceiverEpochUs()}) * 5 / 2 / 1000;
    return std::clamp(scaled, kGpsTimeoutMs, kGpsTimeoutMaxMs);
}

void CKernel::CheckGpsLink() {
    CWorkCollection& work = *context_.Work;
    CRigParams* rig = context_.Rig();
    bool changed = false;
    if (!gps_.IsReplay && gps_.Control && rig) {
        // With the terminal controller the link keeps its fixed port and
        // rate: a changed record is only stored and must not cost the fix.
        const bool fixedPort = work.GetRQ9000Present();
        const std::string port = rig->GPSParams.CommsPort.Get();
        if (port != gpsPort_) {
            if (!fixedPort) {
                gps_.Control->SetCommPort(port);
                changed = true;
            }
            gpsPort_ = port;
        }
        const int32_t baud = rig->GPSParams.BaudRateEnum;
        if (baud != gpsBaudIndex_) {
            if (!fixedPort) {
                gps_.Control->SetBaudRateIndex(baud);
                changed = true;
            }
            gpsBaudIndex_ = baud;
        }
    }

    const int64_t timeoutMs = GpsTimeoutMs();
    const int64_t silentUs = gpsWatchdog_.GetElapsedUs();
    if (silentUs > timeoutMs * 1000 || changed) {
        // A sentence that came after the silence had become a loss (while the
        // pass waited) is the receiver back: it stays for its pair.
        const int64_t lostAtUs = context_.GetClock().NowUs() - silentUs + timeoutMs * 1000;
        // No controller sentence after the loss steers a fix from before it.
        fixes_.EndSteering();
        if (!changed) {
            receiverOut_ = true;
            disengageRepeat_.Start();
        }
        for (uint8_t id : {eai_GPS_NO_VALID_POSITION, eai_GPS_AUTONOMOUS, eai_GPS_POOR_HDOP,
                           eai_GPS_INSUFFICIENT_SATELLITES, eai_STEERING_NO_MESSAGES, eai_STEERING_NOT_SELECTED})
            context_.ClearAlarm(id);
        if (changed) vtgSupply_.Reset();
        std::string refusal;
        if (!changed && gps_.Control && gps_.Control->RefusesEveryGga(timeoutMs * 1000, refusal)) {
            // The receiver talks, but the link refuses its every GGA: the
            // driver is told what is refused and why, not that it is silent
            // (the link's log names the sentence).
            vtgAwaited_ = false;
            work.SetGpsCommsOk(true);
            work.SetGpsHaveFix(false);
            context_.ClearAlarm(eai_GPS_NO_COMMS);
            context_.ClearAlarm(eai_GPS_NO_VTG);
            context_.SetAlarmDetail(eai_GPS_GGA_REFUSED, refusal);
            context_.RaiseAlarm(eai_GPS_GGA_REFUSED, kAlarmCategoryLink, 1);
        } else if (!changed && vtgSupply_.TalksWithoutVtg(context_.GetClock().NowUs(), timeoutMs * 1000)) {
            // The receiver talks, but without VTG it makes no fix: a loss
            // of fixes, not of comms. The driver is told its set-up only
            // once it sends no VTG for several epochs (a few VTGs lost on
            // the line are no set-up of its); the VTG alarm says so where
            // its VTG is only slow.
            work.SetGpsCommsOk(true);
            work.SetGpsHaveFix(false);
            context_.ClearAlarm(eai_GPS_NO_COMMS);
            vtgAwaited_ = true;
            if (vtgSupply_.SendsNoVtg(context_.GetClock().NowUs(), timeoutMs * 1000) &&
                !context_.IsAlarmActive(eai_GPS_VTG_SLOWER_THAN_GGA))
                context_.RaiseAlarm(eai_GPS_NO_VTG, kAlarmCategoryLink, 1);
        } else {
            vtgAwaited_ = false;
            work.SetGpsCommsOk(false);
            context_.ClearAlarm(eai_GPS_NO_VTG);
            context_.ClearAlarm(eai_GPS_VTG_SLOWER_THAN_GGA);
            context_.ClearAlarm(eai_GPS_GGA_REFUSED);
            context_.RaiseAlarm(eai_GPS_NO_COMMS, kAlarmCategoryLink, 1);
        }
        work.SetGuiding(false);
        work.SetActiveRunLineId(-1);
        if (work.GetSteeringEnabled()) SendDisengage();
        // The controller's own report: steering it reports on is released.
        if (!changed && work.GetSteeringReported()) ReleaseSteering();
        fixes_.DropAfterLoss(lostAtUs, timeoutMs * 1000, changed);
        if (changed) gps_.Control->ResetLink();
        gpsWatchdog_.Start();
    } else if (gps_.Control) {
        if (gps_.Control->IsPortOpen()) context_.ClearAlarm(eai_GPS_PORT_OPEN_FAILED);
        else context_.RaiseAlarm(eai_GPS_PORT_OPEN_FAILED, kAlarmCategoryLink, 1);
    } else {
        context_.ClearAlarm(eai_GPS_PORT_OPEN_FAILED);  // the replay has no port
    }

    const double speed = GetGroundSpeed();
    // The controller's own report: it is told to let go until it says it has.
    const bool steering = work.GetSteeringReported();
    if (speed > kSteerCutOutKmh && steering) SendDisengage();
    if (released_) {
        // A cleared work state (a job change) does not end the release.
        work.SetSteeringReleased(true);
        // It is told to let go until it says it has.
        if (!releaseConfirmed_ && disengageRepeat_.GetElapsedMs() >= kDisengageRepeatMs) {
            SendDisengage();
            disengageRepeat_.Start();
        }
    }
    if (speed < kSteerResumeKmh && context_.IsAlarmActive(eai_STEERING_SPEED_TOO_HIGH))
        context_.ClearAlarm(eai_STEERING_SPEED_TOO_HIGH);
}

void CKernel::CheckControllerLink() {
    CWorkCollection& work = *context_.Work;
    static constexpr uint8_t kPodAlarms[] = {eai_MISTBOX_ON_HOLD, eai_MISTBOX_SLOW_HOLD, eai_MISTBOX_PRESSURE_HIGH,
                                             eai_MISTBOX_PRESSURE_LOW, eai_MISTBOX_RATE_ALARM, eai_MISTBOX_TANK_LOW};
    if (context_.Flags.SimulatePod) {
        work.SetPodCommsOk(true);
        podSilent_ = false;
        context_.ClearAlarm(eai_MISTBOX_NO_COMMS);
        context_.ClearAlarm(eai_MISTBOX_PORT_OPEN_FAILED);
        for (uint8_t id : kPodAlarms)
            if (id != eai_MISTBOX_TANK_LOW) context_.ClearAlarm(id);
        return;
    }
    CRigParams* rig = context_.Rig();
    const int32_t type = rig ? rig->ControlType.load() : ect_SCREEN;
    const auto kind = ControllerLinkFor(type);
    const bool handled = kind == eControllerLink::SprayerPod || kind == eControllerLink::SprayController7300 ||
                         kind == eControllerLink::SprayController73V1;
    if (!rig || !handled || !controller_.Link || !controller_.Port) {
        podSilent_ = false;
        context_.ClearAlarm(eai_MISTBOX_NO_COMMS);
        context_.ClearAlarm(eai_MISTBOX_PORT_OPEN_FAILED);
        for (uint8_t id : kPodAlarms) context_.ClearAlarm(id);
        return;
    }
    bool changed = false;
    const std::string port = ControllerPortOf(*rig, type);
    if (port != controllerPort_) {
        controller_.Port->SetCommPort(port);
        controllerPort_ = port;
        changed = true;
    }
    if (controllerWatchdog_.GetElapsedMs() > kControllerTimeoutMs || changed) {
        work.SetPodCommsOk(false);
        for (uint8_t id : kPodAlarms) context_.ClearAlarm(id);
        context_.ClearAlarm(eai_MISTBOX_PORT_OPEN_FAILED);
        context_.RaiseAlarm(eai_MISTBOX_NO_COMMS, kAlarmCategoryLink, 1);
        // Its last rate is no longer known to be applied.
        podSilent_ = true;
        context_.Work->SetActualRate(0, 0.0);
        // The 73V1 link is restarted on every silence, the others only on a new port.
        if (changed || kind == eControllerLink::SprayController73V1) controller_.Port->RestartLink();
        controllerWatchdog_.Start();
    } else if (controller_.Port->IsPortOpen()) {
        context_.ClearAlarm(eai_MISTBOX_PORT_OPEN_FAILED);
    } else {
        context_.RaiseAlarm(eai_MISTBOX_PORT_OPEN_FAILED, kAlarmCategoryLink, 1);
    }
}

void CKernel::CheckRowlinkLink() {
    CRigParams* rig = context_.Rig();
    if (!rig || rig->ControlType.load() != ect_ROWLINK_NG_6300) {
        context_.ClearAlarm(eai_NG_NO_COMMS);
        return;
    }
    // The alarm stands until the module's next sentence clears it: the
    // watchdog restarts on the raise, so reading it is no sign of life.
    if (rowlinkWatchdog_.GetElapsedMs() <= kRowlinkTimeoutMs) return;
    context_.RaiseAlarm(eai_NG_NO_COMMS, kAlarmCategoryLink, 1);
    rowlinkWatchdog_.Start();
    context_.Work->SetSectionMask(0);
    context_.Work->SetApplicationOn(false);
    // Its last master report is stale: the screen's master would switch
    // application straight back on from it.
    context_.Work->SetRowlinkMasterOn(false);
}

void CKernel::CheckSwitchBox() {
    if (switchBoxWatchdog_.GetElapsedMs() > kSwitchBoxTimeoutMs) {
        context_.Work->SetSwitchBoxPresent(false);
        switchBoxWatchdog_.Start();
    }
}

void CKernel::ClearVrcAlarms() {
    for (int id = eai_VRC_EEPROM_WILL_NOT_PROGRAM; id <= eai_VRC_GPS_AUTONOMOUS; ++id)
        context_.ClearAlarm(static_cast<uint8_t>(id));
}

void CKernel::CheckVrcLink() {
    CRigParams* rig = context_.Rig();
    const int32_t type = rig ? rig->ControlType.load() : ect_SCREEN;
    if (!rig || (type != ect_VRC_8000 && type != ect_VRC_8500) || !controller_.Link || !controller_.Port) {
        ClearVrcAlarms();
        vrcSilent_ = false;
        return;
    }
    bool changed = false;
    const std::string port = VrcPortOf(*rig, type);
    if (port != vrcPort_) {
        controller_.Port->SetCommPort(port);
        vrcPort_ = port;
        changed = true;
    }
    if (controllerWatchdog_.GetElapsedMs() > kControllerTimeoutMs || changed) {
        context_.Work->SetVrcCommsOk(false);
        ClearVrcAlarms();
        context_.RaiseAlarm(eai_VRC_NO_COMMS, kAlarmCategoryLink, 1);
        // Its last live rates are no longer known to be applied.
        vrcSilent_ = true;
        for (int bin = 0; bin < 4; ++bin) context_.Work->SetActualRate(bin, 0.0);
        if (changed) controller_.Port->RestartLink();
        controllerWatchdog_.Start();
    } else if (controller_.Port->IsPortOpen()) {
        context_.ClearAlarm(eai_VRC_PORT_OPEN_FAILED);
    } else {
        context_.RaiseAlarm(eai_VRC_PORT_OPEN_FAILED, kAlarmCategoryLink, 1);
    }
}

void CKernel::ClearIdleStatusLine() {
    ++passCounter_;
    if (passCounter_ % kStatusClearPasses == 0) {
        passCounter_ = 0;
        std::string idle;
        GetEmptyText(idle);
        SendStatus(kIdleStatusChannel, idle);
    }
}

void CKernel::ResetWhileGpsMissing() {
    const bool portFailed = context_.IsAlarmActive(eai_GPS_PORT_OPEN_FAILED);
    const bool lost =
        vtgAwaited_ || context_.IsAlarmActive(eai_GPS_NO_COMMS) || context_.IsAlarmActive(eai_GPS_NO_VTG);
    if (!lost && !portFailed) return;
    if (lost && !portFailed && !gpsSourceEnded_.load() && coverage_ && coverage_->GetCurrentLine()) {
        // The strip is held over a few lost fixes (the fix after them says
        // whether it goes on); past that it ends, and the driver is told
        // while the receiver is still out.
        stripHeld_ = true;
        const int64_t silentUs = context_.GetClock().NowUs() - lastCoordinateAtUs_;
        if (lastCoordinateAtUs_ < 0 || silentUs > BridgeWindowUs())
            EndHeldStrip("no GPS position for " + platform::FormatFixed(static_cast<double>(silentUs) * 1e-6, 1) + " s");
    } else {
        stripHeld_ = false;
        ResetCoverageRecording();
    }
    if (CRigParams* rig = context_.Rig()) rig->VRC8500Params.tGPSSpeed.store(0);
    context_.Work->SetGroundSpeed(0.0);
}

void CKernel::CheckJobStore() {
    // The store's failures are lasting for its job: the alarm stays until
    // the job closes, so the driver is not told the records are safe again.
    const bool failing = context_.JobStore && context_.JobStore->IsFailing();
    if (failing != context_.IsAlarmActive(eai_JOB_FILE_WRITE_FAILED)) {
        if (failing) context_.RaiseAlarm(eai_JOB_FILE_WRITE_FAILED, kAlarmCategoryMeasured, 1);
        else context_.ClearAlarm(eai_JOB_FILE_WRITE_FAILED);
    }
    // The configuration's refusals last only until a write goes through
    // again: the figures are then in the file. One that lasts no longer than
    // the job file's writes are waited for (a backup reading the file for a
    // few seconds, the saver's retries getting through after it) is not a
    // failure to tell; the job file's alarm keeps the same bound.
    const bool refusing = context_.ConfigWritesRefused && context_.ConfigWritesRefused();
    const int64_t now = context_.GetClock().NowMs();
    if (!refusing) configRefusedSinceMs_ = -1;
    else if (configRefusedSinceMs_ < 0) configRefusedSinceMs_ = now;
    const bool refused = refusing && now - configRefusedSinceMs_ >= CJobPersistenceEngine::kBusyTimeoutMs;
    if (refused == context_.IsAlarmActive(eai_CONFIG_WRITE_FAILED)) return;
    if (refused) context_.RaiseAlarm(eai_CONFIG_WRITE_FAILED, kAlarmCategoryMeasured, 1);
    else context_.ClearAlarm(eai_CONFIG_WRITE_FAILED);
}

void CKernel::SendLinkStatus() {
    if (gps_.Link) {
        gpsRx_ = gps_.Link->GetRxCount();
        gpsTx_ = gps_.Link->GetTxCount();
        SendStatus(kLinkStatusChannel,
                   "GPS Tx=" + platform::FormatInt(gpsTx_) + " Rx=" + platform::FormatInt(gpsRx_));
    }
    controllerRx_ = 0;
    controllerTx_ = 0;
    if (!controller_.Link) return;
    controllerRx_ = controller_.Link->GetRxCount();
    controllerTx_ = controller_.Link->GetTxCount();
    SendStatus(kControllerStatusChannel,
               "POD Tx=" + platform::FormatInt(controllerTx_) + " Rx=" + platform::FormatInt(controllerRx_));
}

void CKernel::SendStatus(uint32_t channel, const std::string& text) {
    if (options_.Feedback) options_.Feedback(channel, text);
    else SendFeedback(channel, text);
}

// ---- queue ------------------------------------------------------------------------

void CKernel::KernelPacketObserver(void* userData, int32_t kind, CMessagePacketBase* packet) {
    if (!userData || !packet) return;
    try {
        static_cast<CKernel*>(userData)->QueuePacket(kind, packet);
    } catch (...) {
        AV_REPORT_KERNEL_EXCEPTION();  // never into the link's thread
    }
}

void CKernel::QueuePacket(int32_t kind, CMessagePacketBase* packet) {
    if (!packet) return;
    // Copied before the lock: the link keeps and reuses its own packet.
    std::unique_ptr<CMessagePacketBase> copy = CopyKernelPacket(kind, *packet);
    if (!copy) {
        refused_.fetch_add(1);
        return;
    }
    // The link has just taken this sentence into its coordinate (outside the
    // queue lock: the link's own lock comes first).
    std::optional<CCoordinate> position;
    if ((kind == emk_GGA || kind == emk_VTG) && gps_.Position) {
        // Made from a blank copy: a new coordinate would read the clock.
        static const CCoordinate kBlank;
        position.emplace(kBlank);
        gps_.Position->GetCoordinate(*position);
    }
    std::unique_ptr<CMessagePacketBase> oldest;  // freed outside the lock
    bool droppedOne = false;
    {
        std::lock_guard<std::mutex> g(queueLock_);
        if (options_.QueueLimit > 0 && queue_.size() >= options_.QueueLimit) {
            oldest = std::move(queue_.front().Packet);
            queue_.pop_front();
            droppedOne = true;
        }
        queue_.push_back(SQueued{kind, sequence_++, std::move(copy), context_.GetClock().NowUs(), std::move(position),
                                 packet->GetQuietBeforeUs(), packet->GetFirstByteAgeUs() >= 0});
        wake_.Set();
    }
    if (droppedOne) {
        const uint64_t total = dropped_.fetch_add(1) + 1;
        if (dropLogLock_.try_lock()) {
            std::lock_guard<std::mutex> g(dropLogLock_, std::adopt_lock);
            dropLog_.Write("Kernel: packet queue full, oldest packets dropped (" + platform::FormatUInt(total) +
                           " in all)");
        }
    }
}

bool CKernel::DispatchNextPacket() {
    SQueued entry{0, 0, nullptr, -1, std::nullopt};
    bool have = false;
    {
        std::lock_guard<std::mutex> g(queueLock_);
        if (!queue_.empty()) {
            entry = std::move(queue_.front());
            queue_.pop_front();
            have = true;
        }
    }
    if (have) {
        try {
            Dispatch(entry);
        } catch (...) {
            AV_REPORT_KERNEL_EXCEPTION();  // the packet is lost, the kernel goes on
        }
    }
    {
        std::lock_guard<std::mutex> g(queueLock_);
        // A command posts first and wakes afterwards, so a wake is never lost.
        if (queue_.empty() && commands_.Size() == 0) wake_.Reset();
    }
    return have;
}

size_t CKernel::GetQueueLength() const {
    std::lock_guard<std::mutex> g(queueLock_);
    return queue_.size();
}

namespace {
template <class P>
std::unique_ptr<P> As(std::unique_ptr<CMessagePacketBase>& p) {
    // CopyKernelPacket made the packet of exactly this class.
    return std::unique_ptr<P>(static_cast<P*>(p.release()));
}
}  // namespace

void CKernel::Dispatch(SQueued& e) {
    auto& p = e.Packet;
    struct SDispatched {
        CKernel& k;
        ~SDispatched() {
            k.packetAtUs_ = -1;
            k.packetPosition_.reset();
            k.packetQuietUs_ = -1;
            k.packetLineTimed_ = false;
        }
    } dispatched{*this};
    packetAtUs_ = e.AtUs;
    packetPosition_ = std::move(e.Position);
    packetQuietUs_ = e.QuietUs;
    packetLineTimed_ = e.LineTimed;
    switch (e.Kind) {
        case emk_GGA: OnGgaPacket(As<CGPS_GGAPacket>(p)); break;
        case emk_VTG: OnVtgPacket(As<CGPS_VTGPacket>(p)); break;
        case emk_AUTOSTEER: OnAutoSteerPacket(As<CAutoSteerPacket>(p)); break;
        case emk_POD_DATA: OnPodData(As<CKV_D70_PodDataPacket>(p)); break;
        case emk_SWITCH_BOX: OnSwitchBox(As<CSwitchBoxPacket>(p)); break;
        case emk_RL_NG: OnRowlinkStatus(As<CRL_NG_Packet>(p)); break;
        case emk_RATE7300: On7300Rate(As<CRate7300Packet>(p)); break;
        case emk_REQ_TO_SEND:
        case emk_RATE_ACK:
        case emk_SECTIONS: On73V1Frame(As<C73V1PacketBase>(p)); break;
        case emk_RUN_STATE: On73V1RunState(As<CRunStatePacket>(p)); break;
        case emk_VRC8000_LIVE: OnVrcLiveData(As<CVRCLiveDataPacket>(p)); break;
        case emk_VRC8500_LIVE: OnVrc8500LiveData(As<CVRC8500LiveDataPacket>(p)); break;
        case emk_VRC_DRIVE_CAL:
        case emk_VRC_PRODUCT_CAL: OnVrcCalibration(As<CVRCPacketBase>(p)); break;
        default: break;  // never queued
    }
}

// ---- updates, raw text, links ---------------------------------------------------------

void CKernel::AddUpdateObserver(TUpdateCallback callback) {
    std::lock_guard<std::mutex> g(queueLock_);
    updates_.Subscribe(callback);
}

void CKernel::RemoveUpdateObserver(TUpdateCallback callback) {
    std::lock_guard<std::mutex> g(queueLock_);
    updates_.Unsubscribe(callback);
}

void CKernel::PostUpdate(CUpdatePacket* packet) { updates_.Notify(packet); }

void CKernel::SubscribeRaw(CInterfaceBase& link) {
    for (const auto& [cb, form] : rawObservers_) link.SubscribeRaw(cb, form);
}

void CKernel::AddRawObserver(TRawObserverCallback callback, void* form) {
    std::lock_guard<std::mutex> g(rawLock_);
    rawObservers_.emplace_back(callback, form);
    if (gps_.Link) gps_.Link->SubscribeRaw(callback, form);
    if (auto link = GetControllerLinkShared()) link->SubscribeRaw(callback, form);
}

void CKernel::RemoveRawObserver(TRawObserverCallback callback, void* form) {
    std::lock_guard<std::mutex> g(rawLock_);
    std::erase_if(rawObservers_, [&](const auto& o) { return o.first == callback && o.second == form; });
    if (gps_.Link) gps_.Link->UnsubscribeRaw(callback, form);
    if (auto link = GetControllerLinkShared()) link->UnsubscribeRaw(callback, form);
}

void CKernel::InstallControllerLink(SControllerLink link) {
    StopControllerLink();
    if (!link.Link) return;
    link.Link->Subscribe(link.Mask, &CKernel::KernelPacketObserver, this);
    std::lock_guard<std::mutex> r(rawLock_);
    {
        std::lock_guard<std::mutex> g(controllerLock_);
        controller_ = std::move(link);
    }
    SubscribeRaw(*controller_.Link);
}

void CKernel::StopControllerLink() {
    SControllerLink old;
    {
        std::lock_guard<std::mutex> g(controllerLock_);
        old = std::move(controller_);
        controller_ = SControllerLink{};
    }
    if (!old.Link) return;
    if (boomSections_ && old.Pod && boomSections_->GetPodLink() == old.Pod) boomSections_->SetPodLink(nullptr);
    old.Link->Unsubscribe(old.Mask, &CKernel::KernelPacketObserver, this);
    old.Link->Terminate();
    old.Link->Wake();
    old.Link->WaitFor();
    old.Port.reset();
    // Freed here, or by the last screen-thread call that still holds it.
    old.Link.reset();
}

CKernel::SControllerView CKernel::ControllerView() const {
    std::lock_guard<std::mutex> g(controllerLock_);
    SControllerView v;
    v.Link = controller_.Link;
    v.Pod = controller_.Pod;
    v.Spray7300 = controller_.Spray7300;
    v.Spray73V1 = controller_.Spray73V1;
    v.Vrc8000 = controller_.Vrc8000;
    v.Vrc8500 = controller_.Vrc8500;
    return v;
}

std::shared_ptr<CInterfaceBase> CKernel::GetControllerLinkShared() const {
    std::lock_guard<std::mutex> g(controllerLock_);
    return controller_.Link;
}

std::shared_ptr<CKV_D70Interface> CKernel::GetPodLinkShared() const {
    std::lock_guard<std::mutex> g(controllerLock_);
    if (!controller_.Pod) return nullptr;
    return std::shared_ptr<CKV_D70Interface>(controller_.Link, controller_.Pod);
}

CGPS_Interface* CKernel::GetGpsInterface() const {
    return gps_.IsReplay ? nullptr : dynamic_cast<CGPS_Interface*>(gps_.Link.get());
}

int32_t CKernel::CurrentControlType() const {
    CRigParams* rig = context_.Rig();
    return rig ? rig->ControlType.load() : ect_SCREEN;
}

CKV_D70Interface* CKernel::GetPodInterface() const {
    if (!IsPodType(CurrentControlType())) return nullptr;
    return controller_.Pod;
}

double CKernel::GetGroundSpeed() const {
    CRigParams* rig = context_.Rig();
    const int32_t type = rig ? rig->ControlType.load() : ect_SCREEN;
    if (type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_AUTO_SPRAY_BOOM_6120) {
        if (CKV_D70Interface* pod = GetPodInterface()) return pod->GetPodSpeed();
    } else if (type == ect_VRC_8000) {
        return rig->VRC8000Params.GroundSpeedRaw.load() * 0.1;
    } else if (type == ect_VRC_8500) {
        return rig->VRC8500Params.GroundSpeedRaw.load() * 0.1;
    }
    return context_.Work->GetGroundSpeed();
}

void CKernel::SendSentence(const std::string& text) {
    if (!autosteerHeard_.load() || !gps_.Link || text.empty()) return;
    gps_.Link->SendData(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

void CKernel::SendDisengage() {
    CRigParams* rig = context_.Rig();
    if (!rig) return;  // no rig, no autosteer
    SendSentence(rig->AutoSteerParams.BuildDisengageSentence());
    lastDisengageUs_.store(runningClock_.GetElapsedUs());
    disengagesSent_.fetch_add(1);
}

void CKernel::ReleaseSteering() {
    // Nothing reached a controller not heard yet.
    if (!autosteerHeard_.load()) return;
    released_ = true;
    releaseConfirmed_ = false;
    gpsLost_.store(true);
    context_.Work->SetSteeringReleased(true);
}

void CKernel::EndRelease() {
    released_ = false;
    releaseConfirmed_ = false;
    gpsLost_.store(false);
    context_.Work->SetSteeringReleased(false);
}

void CKernel::FollowSteeringReport(bool enabled) {
    if (!released_) return;
    if (!enabled) {
        releaseConfirmed_ = true;
        gpsLost_.store(false);
    } else if (releaseConfirmed_) {
        // Engaged again after it let go: the driver engaged at the controller.
        EndRelease();
    }
}

void CKernel::EngageSteering() {
    CRigParams* rig = context_.Rig();
    if (!rig) return;
    SendSentence(rig->AutoSteerParams.BuildEngageSentence());
    // While the receiver is still out the loss holds: the controller just
    // told to engage is told to let go again on the loss's repeat. With
    // fixes coming the driver takes steering back: it shows the
    // controller's report again and the repeated disengage ends.
    if (receiverOut_) ReleaseSteering();
    else EndRelease();
}

void CKernel::SetLineOffset(int32_t offsetMm) {
    std::lock_guard<std::mutex> g(lineOffsetLock_);
    // Nudges between two passes add up: the screen has moved its lines by
    // each of them. Held to the int range.
    const int64_t sum = int64_t(pendingLineOffset_) + offsetMm;
    pendingLineOffset_ = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t CKernel::GetPendingLineOffset() const {
    std::lock_guard<std::mutex> g(lineOffsetLock_);
    return pendingLineOffset_;
}
