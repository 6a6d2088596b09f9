#pragma once
// The guidance kernel: one worker thread that owns the GPS source, the rig's
// controller link and the managers, takes every packet the links publish
// from a bounded queue, and runs the link watchdogs.
//
//   CKernel kernel(context, linkFactory);      // context: see KernelContext.h
//   kernel.Initialize();                       // GPS link made and subscribed
//   kernel.Start();                            // links started, thread running
//   kernel.Pause(); ... kernel.Start();        // cooperative pause, resume
//   kernel.Stop();                             // also done by the destructor
//
// One pass (RunPass) is one function. The thread calls it in a loop; tests
// call PrepareLoop once and then RunPass on their own thread with a
// ManualClock and no kernel thread. A pass runs, in order: the queued
// commands, the pending line offset, reconfiguration, the GPS-source-ended
// check, the GPS, controller, Rowlink and switch-box watchdogs, the pending
// brightness, the variable-rate watchdog, the status-line clear every 50
// passes, the no-GPS reset, then a wait of at most 200 ms on the wake event
// and either one packet's dispatch or, on time-out, the boom-section update.
// Each step is caught and reported (source "API/Kernel/Kernel") on its own,
// so a failing step never ends the kernel.
//
// Packets: a GGA and the VTG of its own epoch make a fix, and each fix runs
// the per-fix pipeline once (ProcessFix: work state, the job's zone,
// machine position, map rate, the GPS filter, then sections, guidance,
// recording and steering). Which sentences make a fix, and when the rig's
// autosteer controller's sentence takes a fix's steering step, is the fix
// assembly's (FixAssembly.h). Each queued packet keeps its arrival time and,
// for a GGA or VTG, the receiver's coordinate then (so a burst's fixes run
// at their own positions) and the idle line before it as the link saw it. The controller link of the rig's
// type is made, replaced and stopped by Reconfigure, every pass; its packets
// become work-state values, alarms and job records (KernelControllers.cpp).
//
// Threads: links call KernelPacketObserver on their own thread; other
// threads reach kernel-owned state only through Commands(). Initialize,
// Start, Pause, Stop and the observer operations run on the screen thread.
// Pause parks the kernel at the top of its pass holding no lock. Never call
// Pause or Stop from inside a map-update callback (the kernel thread is the
// caller there). The kernel never holds the work-state lock while it posts
// an update, calls a link or sends a sentence.
// Lock order: a link's observer lock, then the queue lock; the queue lock,
// then the update manager's lock.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "API/Geometry/Coordinate.h"
#include "API/Geometry/Point.h"
#include "API/Geometry/PrecisionTimer.h"
#include "API/Kernel/KernelCommandQueue.h"
#include "API/Kernel/KernelContext.h"
#include "API/Kernel/KernelLinks.h"
#include "API/Kernel/FixAssembly.h"
#include "API/Kernel/VtgSupply.h"
#include "API/Kernel/RecentIntervals.h"
#include "API/Kernel/UpdateManager.h"
#include "API/Platform/Event.h"

class CAutoSteerPacket;
class CBoomSectionManager;
class CBoundaryLineManager;
class CCoverageLineManager;
class CGPSFilterManager;
class CGPS_GGAPacket;
class CGuidanceManager;
class CMachinePositionManager;
class CPRunLineManager;
class CRigParams;
class CSteeringManager;
class CGPS_VTGPacket;
class CKV_D70Interface;
class CKV_D70_PodDataPacket;
class CRL_NG_Packet;
class CRunLineManager;
class CRate7300Packet;
class CRunStatePacket;
class CSwitchBoxPacket;
class C73V1PacketBase;
class CVRCPacketBase;
class CVRCLiveDataPacket;
class CVRC8500LiveDataPacket;
namespace platform {
class PortMap;
}

struct SKernelOptions {
    // Longest wait for a packet in one pass.
    int WaitMs = 200;
    // Queued packets beyond this drop the oldest (counted, logged).
    size_t QueueLimit = 512;
    // Longest wait for a link's initialised flag at start; then the kernel
    // goes on with the port alarm raised.
    int LinkStartTimeoutMs = 5000;
    // Longest wait for the kernel to park in Pause (logged when passed).
    int PauseTimeoutMs = 10000;
    // Status lines (channel, text); empty: the log hub's SendFeedback.
    std::function<void(uint32_t channel, const std::string& text)> Feedback;
    // Where "COM1" (the terminal controller's port) is found; null:
    // platform::DefaultPortMap().
    platform::PortMap* PortMap = nullptr;
};

class CKernel : public IUpdatePoster, private CFixAssembly::IRunner {
public:
    // GPS watchdog: about 2.5 of the receiver's delivery gaps (the median of
    // the recent ones, or the latest where it is longer, so a receiver that
    // slows down is followed at once), at least 800 ms and at most 3 s. A
    // delivery is the fixes that arrive together: each one within
    // kSameDeliveryUs of the one before, or sooner than half the interval of
    // their GGA time stamps (a receiver's epochs held back by a radio link
    // or an adapter), so a burst counts as one. Until two gaps are known,
    // and before the first fix (a 1 Hz receiver's first second), it waits
    // the 3 s. A sentence that came after the silence became a loss (while
    // the pass waited) is kept for its pair.
    static constexpr int64_t kGpsTimeoutMs = 800;
    static constexpr int64_t kGpsTimeoutMaxMs = 3000;
    static constexpr size_t kKnownFixIntervals = 2;
    static constexpr int64_t kSameDeliveryUs = 20000;
    // The steering controller's window (CFixAssembly).
    static constexpr int kSteeringWindowFixes = CFixAssembly::kWindowFixes;
    static constexpr int64_t kSteeringWindowMinUs = CFixAssembly::kWindowMinUs;
    static constexpr int64_t kControllerTimeoutMs = 5000;
    static constexpr int64_t kRowlinkTimeoutMs = 5000;
    static constexpr int64_t kSwitchBoxTimeoutMs = 5000;
    static constexpr int64_t kDisengageRepeatMs = 200;
    static constexpr double kSteerCutOutKmh = 40.0;
    static constexpr double kSteerResumeKmh = 35.0;
    static constexpr int32_t kGpsMask = 0x306;      // kinds 1, 2, 8, 9
    static constexpr int32_t kRowlinkMask = 0x100;  // kind 8
    static constexpr int kStatusClearPasses = 50;
    static constexpr uint32_t kLinkStatusChannel = 0;
    static constexpr uint32_t kControllerStatusChannel = 2;
    static constexpr uint32_t kIdleStatusChannel = 3;
    static constexpr uint32_t kSteerValueChannel = 11;
    static constexpr uint32_t kSteerIntervalChannel = 20;
    // Guidance and recording need more than these speeds (km/h).
    static constexpr double kRecordSpeedKmh = 0.5;
    static constexpr double kMovingSpeedKmh = 1.0;
    // A fix is a path from the last good one when it lies no farther from
    // it than the machine moves over their time apart (the faster of its
    // own VTG speeds at both ends and the speed the fixes before showed,
    // times kSpeedMargin, plus kSpeedSlackKmh), plus the scatter the
    // receiver's quality allows (QualityScatterM). Without a speed the
    // machine is taken at kTopSpeedKmh, which no field machine, nor a
    // tractor on the road, reaches. A fix beyond is left out of every record
    // and the guidance until the fix after it confirms the move.
    static constexpr double kTopSpeedKmh = 200.0;
    static constexpr double kSpeedMargin = 1.5;
    static constexpr double kSpeedSlackKmh = 5.0;
    // Two fixes under one whole-second stamp lie up to this far apart.
    static constexpr double kStampResolutionS = 1.0;
    // Metres two good fixes of these GGA qualities may step beside the
    // path: RTK steps of centimetres to decimetres, a change between DGPS
    // and an autonomous fix of a few metres.
    static double QualityScatterM(int quality);
    // A loss of the receiver no longer than this many of its time-outs (at
    // 2 Hz 3.1 s: six epochs),
    // whose two ends agree with the machine's own speed (kBridgeSpeedShare,
    // plus the quality's scatter) and heading (kBridgeHeadingDeg), keeps
    // the strip as one lost fix does; a longer one, or one whose ends
    // disagree, ends it and tells the driver.
    static constexpr double kBridgeTimeouts = 2.5;
    static constexpr double kBridgeSpeedShare = 0.25;
    static constexpr double kBridgeHeadingDeg = 15.0;
    // A bin or controller applies at this actual rate or more.
    static constexpr double kApplyingRate = 0.5;
    // Two disengage sentences on fixes at least this far apart (running clock).
    static constexpr int64_t kDisengageSpacingUs = 200;
    // A pod that measures its own speed is sent this GPS speed.
    static constexpr double kPodOwnSpeedMarker = 65535.0;
    // The terminal controller's port.
    static constexpr const char* kTerminalPort = "COM1";
    static constexpr int kTerminalBaud = 19200;

    // Nothing runs and no link exists until Initialize. The running clock
    // starts here.
    CKernel(const CKernelContext& context, IKernelLinkFactory& links, SKernelOptions options = {});
    // Stops the thread, then the GPS link and the controller link; frees
    // every queued packet. A class derived from the kernel calls Stop in its
    // own destructor (the thread calls the overridden hooks).
    ~CKernel() override;
    CKernel(const CKernel&) = delete;
    CKernel& operator=(const CKernel&) = delete;

    // Builds and subscribes the GPS source and starts the watchdogs. True
    // the first time; false when already initialised or the link could not
    // be built (reported).
    bool Initialize();
    // First call: reconfigures, starts the links (waiting a bounded time for
    // the controller link) and the thread. On a paused kernel: reconfigures,
    // runs the queued commands, resumes the links and the kernel. False
    // when not initialised or stopped.
    bool Start();
    // Pauses both links and parks the kernel at the top of its pass; returns
    // once it is parked (bounded, logged). Nothing from the kernel thread.
    void Pause();
    // Ends the thread (running, paused or never started); twice is harmless.
    void Stop();
    // Sets the wake event.
    void Wake();

    bool IsInitialised() const { return initialised_.load(); }
    bool IsRunning() const;
    // Parked at the top of its pass by Pause.
    bool IsParked() const;
    bool IsStopped() const { return stopped_.load(); }
    // The caller is the kernel thread.
    bool IsKernelThread() const { return OnKernelThread(); }

    // ---- the pass -----------------------------------------------------------
    // Takes the controller ports from the current rig and starts the
    // watchdogs (the thread body does it before its first pass). The GPS
    // port and rate are those the link was made with (Initialize), so a
    // change made before the first pass still reaches the link.
    void PrepareLoop();
    // One pass waiting at most the options' WaitMs, or `wait`.
    void RunPass();
    void RunPass(std::chrono::milliseconds wait);
    uint64_t GetPassCount() const { return passCount_.load(); }
    // The pass's rig check (controller link, GPS zone, autosteer record) run
    // now, from the kernel thread (a job edit) or while the kernel is parked;
    // elsewhere nothing (the next pass or Start runs it). A caller that
    // acts on a change of the rig after it comes after the clear a new
    // controller type makes, not before.
    void CheckRigNow();

    // ---- packets ------------------------------------------------------------
    // The observer every link is subscribed with; userData is the kernel.
    static void KernelPacketObserver(void* userData, int32_t kind, CMessagePacketBase* packet);
    // Copies the packet into the queue and sets the wake event (link thread).
    void QueuePacket(int32_t kind, CMessagePacketBase* packet);
    // Takes the oldest packet and hands it to its handler; clears the wake
    // event when the queue and the command queue are empty. True when a
    // packet was handled.
    bool DispatchNextPacket();
    size_t GetQueueLength() const;
    uint64_t GetDroppedPackets() const { return dropped_.load(); }
    uint64_t GetRefusedPackets() const { return refused_.load(); }
    // The queue lock (tests check that a paused kernel holds it not).
    std::mutex& GetQueueLock() const { return queueLock_; }

    // ---- commands, updates, raw text ----------------------------------------
    CKernelCommandQueue& Commands() { return commands_; }
    // The managers' context: the kernel's, with this kernel as update poster.
    const CKernelContext& Context() const { return managerContext_; }
    void AddUpdateObserver(TUpdateCallback callback);
    void RemoveUpdateObserver(TUpdateCallback callback);
    void PostUpdate(CUpdatePacket* packet) override;
    CUpdateManager& GetUpdateManager() { return updates_; }
    void AddRawObserver(TRawObserverCallback callback, void* form);
    void RemoveRawObserver(TRawObserverCallback callback, void* form);

    // ---- managers (kernel thread only) --------------------------------------
    // The run-line recorder; the per-fix pipeline calls its ProcessFix.
    CRunLineManager& RunLines() { return *runLines_; }
    // Any thread: the run-line recording restarts (Reset, then StartNewLine)
    // on the kernel thread at the top of its next pass, as when application
    // is switched off. False when the command queue is closed.
    bool RestartRunLineRecording();

    // ---- links --------------------------------------------------------------
    CInterfaceBase* GetGpsLink() const { return gps_.Link.get(); }
    IGpsPositionSource* GetGpsPosition() const { return gps_.Position; }
    // The receiver link when it is a CGPS_Interface; null for the replay.
    CGPS_Interface* GetGpsInterface() const;
    bool IsReplay() const { return gps_.IsReplay; }
    // Kernel thread only (the controller link is replaced there).
    CInterfaceBase* GetControllerLink() const { return controller_.Link.get(); }
    // The rig type the controller link was made for (0 without one).
    int32_t GetControllerLinkType() const { return controller_.ControlType; }
    // Kernel thread only: the pod link while the rig's type is a pod type.
    CKV_D70Interface* GetPodInterface() const;
    // Any thread: the controller link, held (see SControllerLink).
    std::shared_ptr<CInterfaceBase> GetControllerLinkShared() const;
    // Any thread: the pod link held for pod commands; null without one.
    std::shared_ptr<CKV_D70Interface> GetPodLinkShared() const;
    // km/h: the pod's speed (types 2, 12), the variable-rate controller's
    // (9, 11), else the work state's. Kernel thread only.
    double GetGroundSpeed() const;
    // Writes the text to the GPS port once autosteer was heard (any thread).
    void SendSentence(const std::string& text);
    // The current rig's disengage sentence through SendSentence.
    void SendDisengage();
    // Kernel thread: the driver engages steering (the engage sentence); a
    // release after a loss ends.
    void EngageSteering();

    // Nudge: added to the pending offset, applied by the next pass (any thread).
    void SetLineOffset(int32_t offsetMm);
    int32_t GetPendingLineOffset() const;

    // ---- rate and variable-rate commands (any thread) -------------------------
    // Each goes to the controller link running now, by its class (pod, 7300,
    // 73V1, VRC8000, VRC8500); nothing (0) without one. Bins 0 to 3.
    void SetTargetRate(double rate, int bin);
    double GetTargetRate(int bin) const;
    // 0 the controller record's target, 2 the application map.
    void SetRateMode(uint8_t mode, int bin);
    uint8_t GetRateMode(int bin) const;
    void StartVrcPrime();
    void StopVrcTest();
    void StartVrcDriveTest(int bin);
    void StartVrcCalibrationTest(int bin);
    void ResetVrcBinLevels();
    // Kernel thread (the boom-section manager): the variable-rate controller
    // runs (true) or holds its output.
    void SetVrcSectionsActive(bool active);

    // ---- operations of the application object (kernel thread: it posts them
    // as commands; KernelOperations.cpp) ----------------------------------------
    // Point A (B) becomes the antenna of the last processed fix; nothing
    // before the first fix. Point B then builds the parallel lines when A
    // exists, or clears parallel mode without A.
    void SetPointA();
    void SetPointB();
    // Empties the parallel lines of the work state and the open job, keeps
    // copies of A and B and builds the lines from them; parallel mode on.
    void BuildParallelLines(const CPoint& a, const CPoint& b);
    void StartNewBoundary();
    void FinishBoundary();
    // The rig's layout Direction 0 <-> 1 (other values kept); not saved.
    void ToggleDirection();
    void FindNearestRunLine();
    // Once autosteer was heard: the record's centre increments take the
    // ones the controller last reported.
    void AdoptCentreIncrements();
    // Forgets A and B, so a line of the next job never starts from this
    // job's A.
    void ClearPointsAB();
    bool HasPointA() const { return pointA_ != nullptr; }
    bool HasPointB() const { return pointB_ != nullptr; }

    // ---- the terminal controller's brightness frame ---------------------------
    // STX 'D' 0F level 00 00 00 CS ETX with level = (brightness AND 0x0F)
    // OR 0x10, bytes after 'D' stuffed.
    static std::vector<uint8_t> BrightnessFrame(int32_t screenBrightness);
    // Writes it to COM1 (exclusive, bounded write); true when written.
    bool WriteBrightnessFrame();

    // ---- managers (kernel thread; exist from Initialize on) -------------------
    CMachinePositionManager* GetMachinePositionManager() const { return machinePosition_.get(); }
    CBoundaryLineManager* GetBoundaryLineManager() const { return boundaries_.get(); }
    CCoverageLineManager* GetCoverageLineManager() const { return coverage_.get(); }
    CPRunLineManager* GetPRunLineManager() const { return parallelLines_.get(); }
    CGPSFilterManager* GetGpsFilterManager() const { return gpsFilter_.get(); }
    CGuidanceManager* GetGuidanceManager() const { return guidance_.get(); }
    CBoomSectionManager* GetBoomSectionManager() const { return boomSections_.get(); }
    CSteeringManager* GetSteeringManager() const { return steering_.get(); }
    // Pipeline runs so far (fixes taken through ProcessFix with a GGA and a VTG).
    uint64_t GetProcessedFixes() const { return processedFixes_.load(); }
    // GGAs dropped as the same epoch's fix under a second talker ($GPGGA
    // and $GNGGA of one receiver): no fix is missing for them.
    uint64_t GetOtherTalkerGgas() const { return otherTalkerGgas_.load(); }
    // The newest fix waits for its steering step, the controller's next
    // sentence (kernel thread).
    bool AwaitsSteering() const { return fixes_.AwaitsSteering(); }

    // ---- state shown to others ----------------------------------------------
    // Steering was released after a loss and the controller has not yet
    // said it let go: the disengage repeats.
    bool IsGpsLost() const { return gpsLost_.load(); }
    // The GPS source's thread has ended (replay at its end, a failed link).
    bool IsGpsSourceEnded() const { return gpsSourceEnded_.load(); }
    bool IsAutosteerHeard() const { return autosteerHeard_.load(); }
    int64_t GetLastDisengageUs() const { return lastDisengageUs_.load(); }

protected:
    // ---- steps of a pass (kernel thread) ------------------------------------
    void ApplyLineOffset();
    void CheckGpsSourceEnded();
    void CheckGpsLink();
    void CheckControllerLink();
    void CheckRowlinkLink();
    void CheckSwitchBox();
    void CheckVrcLink();
    void ClearVrcAlarms();
    void ClearIdleStatusLine();
    void ResetWhileGpsMissing();
    // Alarm 102 while the open job's store says its file refuses writes;
    // alarm 103 while the configuration has refused the run's writes for as
    // long as the job store waits for a busy file (kBusyTimeoutMs, on the
    // kernel clock): a refusal its retries outlast is not told.
    void CheckJobStore();
    void SendLinkStatus();

    // ---- hooks filled by the controller and per-fix parts ---------------------
    // Compares the rig with what runs: controller link, GPS zone, autosteer
    // record. Runs every pass, and in Start while the kernel is parked.
    virtual void Reconfigure();
    virtual void SendPendingBrightness();
    // The coverage-line manager's recording restarts (no GPS).
    virtual void ResetCoverageRecording();
    // Sections keep being commanded while no fix arrives (pass time-out).
    virtual void UpdateBoomSections();
    // The GPS source ended: the controller closes its sections.
    virtual void CloseControllerSections();

    // Packet handlers: each owns its packet (KernelPipeline.cpp,
    // KernelControllers.cpp).
    virtual void OnGgaPacket(std::unique_ptr<CGPS_GGAPacket> packet);
    virtual void OnVtgPacket(std::unique_ptr<CGPS_VTGPacket> packet);
    virtual void OnAutoSteerPacket(std::unique_ptr<CAutoSteerPacket> packet);
    virtual void OnPodData(std::unique_ptr<CKV_D70_PodDataPacket> packet);
    virtual void OnSwitchBox(std::unique_ptr<CSwitchBoxPacket> packet);
    virtual void OnRowlinkStatus(std::unique_ptr<CRL_NG_Packet> packet);
    virtual void On7300Rate(std::unique_ptr<CRate7300Packet> packet);
    virtual void On73V1Frame(std::unique_ptr<C73V1PacketBase> packet);
    virtual void On73V1RunState(std::unique_ptr<CRunStatePacket> packet);
    virtual void OnVrcLiveData(std::unique_ptr<CVRCLiveDataPacket> packet);
    virtual void OnVrc8500LiveData(std::unique_ptr<CVRC8500LiveDataPacket> packet);
    virtual void OnVrcCalibration(std::unique_ptr<CVRCPacketBase> packet);

    // ---- the per-fix pipeline (KernelPipeline.cpp) ---------------------------
    // What a fix is to the last good one (see kSpeedMargin): a step of the
    // path, one left out, or a move the fix confirms (after one left out):
    // the strip and the run line start again at it.
    enum class EFixStep { Path, LeftOut, Moved };
    EFixStep JudgeFix(CCoordinate& fix, int64_t utc, int64_t atUs, double kmh);
    // Seconds between two fixes (their GGA stamps, the kernel clock where
    // either has none or it is longer); -1 where the stamps go back other
    // than across midnight: the time apart is not known.
    static double SecondsApart(int64_t utcFrom, int64_t atFrom, int64_t utcTo, int64_t atTo);
    // Seconds the receiver's fixes were missing between two fixes: their
    // stamps' step, or the kernel clock where it is shorter (a fix held up
    // on the line) or the stamps tell none; -1 as SecondsApart.
    static double GapSeconds(int64_t utcFrom, int64_t atFrom, int64_t utcTo, int64_t atTo);
    // The longest loss of the receiver a strip is held over.
    int64_t BridgeWindowUs() const;
    // How far a fix may lie from another `seconds` later (see kSpeedMargin).
    double ReachM(double seconds, double kmhFrom, double kmhTo, int qualityFrom, int qualityTo) const;
    // After a loss of the receiver (the strip held): whether this fix goes
    // on from the last good one as after one lost fix.
    bool BridgesLoss(CCoordinate& fix, double seconds, double kmh, double heading) const;
    // The strip held over a loss of the receiver ends (the driver is told).
    void EndHeldStrip(const std::string& why);
    void ProcessFix();
    void RunGuidance();
    void RunAutoSetupCentre();
    void RunAutoSetupValve();
    void RunSteeringDiagnostics();
    void ApplyMapRate();
    void SendSteerCommand();
    // The fix-quality alarms (no position, autonomous, HDOP, satellites) and
    // the HDOP disengage of a selected autosteer, from the fix just filtered:
    // they follow processed fixes, never a GGA that no fix came from.
    void SetFixQualityAlarms(const CCoordinate& fix);
    // Zone, zone-set flag and hemisphere of the job header from the first
    // fix of a job, and every fix into that one plane: the link forces only
    // the zone, and fixes it made before it was told keep their own.
    void FixJobZone(CCoordinate& fix);
    // Whether coverage is recorded on this fix (the set-up branches test
    // fewer controller types).
    enum class eApplyingTest { Guidance, CentreSetup, ValveSetup };
    bool IsApplying(eApplyingTest test) const;
    // Pod sections closed and the mask 0, unless sections are kept by hand
    // or the manual override drives them.
    void ClosePodSections();
    // The disengage sentence, at most once per kDisengageSpacingUs.
    void SendSpacedDisengage();
    // Autosteer heard and selected on the rig (Type 1), and the controller
    // not silent.
    bool SteeringSelected() const;
    // Which sentences make a fix and when it runs (read only).
    const CFixAssembly& Fixes() const { return fixes_; }
    // The fix assembly's steps: a complete fix (the receiver's activity and
    // the steering alarms), a fix run (with its steering step when the
    // controller's sentence came before it), and the steering step of the
    // newest fix on the controller's sentence.
    void FixCompleted(const CGPS_GGAPacket& gga, int64_t atUs, bool controllerSilent) override;
    void RunFix(bool steered) override;
    void SteerFix() override;
    void RunSteeringStep();
    // The rig's autosteer is selected (Type 1).
    bool AutosteerSelected() const;
    // The packet being dispatched as a sentence of the fix assembly.
    CFixAssembly::SSentence PacketSentence();
    // When the packet being dispatched arrived (now when called directly),
    // and the receiver's coordinate then.
    int64_t PacketTimeUs() const;
    CCoordinate PacketCoordinate();
    // The steering and run-line recorder steps.
    void RecordRunLines();
    void UpdateSteering();
    void RunCentreSetupStep();
    void RunValveSetupStep();

    // ---- controller link (kernel thread, or Start while parked) --------------
    // Holds the link, subscribes it with its mask and the raw observers.
    // The caller starts it.
    void InstallControllerLink(SControllerLink link);
    // Unsubscribes, terminates, waits for and frees the controller link (it
    // is stopped as the type it was made for); the boom-section manager lets
    // go of a pod link first.
    void StopControllerLink();
    // Makes, loads and starts the link of a rig type (none for types without one).
    void CreateControllerLink(int32_t type);
    void LoadPodSettings(CKV_D70Interface& pod);
    // The GPS link is told the open job's zone once it is fixed.
    void ForceJobZone();

    // The receiver is lost while the controller says it steers, and it was
    // heard (so told to let go): steering is released (not enabled, no
    // steer sentence, the disengage repeated) until the driver engages with
    // fixes coming or the controller, having let go, reports engaged. The
    // release is the kernel's own: a cleared work state does not end it.
    void ReleaseSteering();
    void EndRelease();
    // A controller sentence's report while steering is released: disabled
    // ends the repeat, enabled after it had let go ends the release.
    void FollowSteeringReport(bool enabled);
    void SendStatus(uint32_t channel, const std::string& text);
    void RestartGpsWatchdog() { gpsWatchdog_.Start(); }
    // The GPS watchdog's time-out for the fix intervals seen lately.
    int64_t GpsTimeoutMs() const;
    // The same from the fix gaps' median (MedianUs) read already.
    int64_t GpsTimeoutMs(int64_t medianUs) const;
    // A complete fix arrived at atUs: receiver activity, once per fix; a new
    // delivery unless it came together with the fix before.
    void MarkReceiverFix(const CGPS_GGAPacket& gga, int64_t atUs);
    void RestartControllerWatchdog() { controllerWatchdog_.Start(); }
    // A frame of the sprayer pod or spray controller: the link is alive.
    void PodLinkAnswered();
    void RestartRowlinkWatchdog() { rowlinkWatchdog_.Start(); }
    void RestartSwitchBoxWatchdog() { switchBoxWatchdog_.Start(); }
    void SetAutosteerHeard() { autosteerHeard_.store(true); }
    int32_t CurrentControlType() const;

    CKernelContext context_;
    CKernelContext managerContext_;
    SKernelOptions options_;
    IKernelLinkFactory& linkFactory_;

    SGpsLink gps_;
    SControllerLink controller_;

    // Managers, made by Initialize (kernel thread afterwards).
    std::unique_ptr<CMachinePositionManager> machinePosition_;
    std::unique_ptr<CBoundaryLineManager> boundaries_;
    std::unique_ptr<CCoverageLineManager> coverage_;
    std::unique_ptr<CPRunLineManager> parallelLines_;
    std::unique_ptr<CGPSFilterManager> gpsFilter_;
    std::unique_ptr<CGuidanceManager> guidance_;
    std::unique_ptr<CBoomSectionManager> boomSections_;
    std::unique_ptr<CSteeringManager> steering_;

    // The fix being assembled, and the last processed one (per-fix part).
    CFixAssembly fixes_{*this};
    std::unique_ptr<CCoordinate> lastCoordinate_;
    // When the last fix ran: its GGA's stamp (hundredths into the day, 0:
    // none) and the kernel clock.
    int64_t lastCoordinateUtc_ = 0;
    int64_t lastCoordinateAtUs_ = -1;
    // Its VTG speed and course, and the speed over ground it and the good
    // fix before it show (-1: not known).
    double lastKmh_ = -1.0;
    double lastHeading_ = 0.0;
    double lastTrackKmh_ = -1.0;
    // The fix left out last (none once one goes on from the last good
    // one), its stamp and kernel time, and VTG speed; whether its episode
    // is logged.
    std::unique_ptr<CCoordinate> leftOut_;
    int64_t leftOutUtc_ = 0;
    int64_t leftOutAtUs_ = -1;
    double leftOutKmh_ = -1.0;
    // The strip is held over a loss of the receiver, a run open in it.
    bool stripHeld_ = false;
    std::unique_ptr<CPoint> pointA_;
    std::unique_ptr<CPoint> pointB_;

    // Managers, over managerContext_.
    std::unique_ptr<CRunLineManager> runLines_;

    CPrecisionTimer gpsWatchdog_;
    // The receiver's complete fixes (a GGA with its VTG) on the kernel clock, by their arrival: the gaps
    // between deliveries.
    CRecentIntervals fixTimes_;
    // The GGA time stamp of the last fix, hundredths of a second into the
    // day (-1: none).
    int64_t lastFixUtc_ = -1;
    CPrecisionTimer controllerWatchdog_;
    CPrecisionTimer rowlinkWatchdog_;
    CPrecisionTimer switchBoxWatchdog_;
    CPrecisionTimer steerInterval_;
    CPrecisionTimer disengageRepeat_;
    CPrecisionTimer runningClock_;

    // Remembered settings.
    std::string gpsPort_;
    int32_t gpsBaudIndex_ = -1;
    std::string controllerPort_;
    std::string vrcPort_;
    std::string rigName_;
    uint8_t controlType_ = 0;
    CRigParams* linkRig_ = nullptr;  // the rig of the last reconfiguration
    // The variable-rate controller, or the sprayer pod or spray controller,
    // stopped answering: nothing counts as applied until it answers again.
    bool vrcSilent_ = false;
    bool podSilent_ = false;
    bool podAscii_ = false;  // the pod link was made for the ASCII 6110
    bool rowlinkSubscribed_ = false;
    // Autosteer Type 1 as last seen with a fix or a pass.
    bool steeringWasSelected_ = false;
    std::atomic<uint64_t> processedFixes_{0};
    std::atomic<uint64_t> otherTalkerGgas_{0};

    std::atomic<bool> autosteerHeard_{false};
    // The steering step the newest fix asks for, run on the controller's
    // sentence (the pipeline records it; nothing steers on a silent
    // controller's fix).
    struct SSteerStep {
        bool Steer = false;        // CSteeringManager::Update
        bool CentreSetup = false;  // a step of the automatic set-up
        bool ValveSetup = false;
        bool Command = false;  // the steer sentence
    };
    SSteerStep steerStep_;
    // Whether the receiver's VTG keeps up with its GGA (alarms 104, 105).
    CVtgSupply vtgSupply_;
    // The talker ("GP", "GN") and time stamp of the last GGA taken: a
    // receiver that sends each epoch's GGA under two talkers has the second
    // dropped (one fix an epoch, its GGAs counted once).
    std::string lastGgaTalker_;
    int64_t lastGgaStamp_ = 0;
    std::atomic<uint64_t> disengagesSent_{0};
    // The receiver is out: lost, and no fix since.
    bool receiverOut_ = false;
    // The receiver's GGAs come without VTG past the GPS time-out: its fixes
    // are lost as in an outage (alarm 104 only once it sends none at all).
    bool vtgAwaited_ = false;
    // Steering released after a loss, and the controller reported steering
    // disabled since; gpsLost_: released and not yet let go.
    bool released_ = false;
    bool releaseConfirmed_ = false;
    std::atomic<bool> gpsLost_{false};
    std::atomic<bool> gpsSourceEnded_{false};
    std::atomic<int64_t> lastDisengageUs_{0};
    int32_t gpsRx_ = 0, gpsTx_ = 0, controllerRx_ = 0, controllerTx_ = 0;
    // When the configuration began refusing the run's writes (-1: it takes them).
    int64_t configRefusedSinceMs_ = -1;

private:
    struct SQueued {
        int32_t Kind;
        int32_t Sequence;
        std::unique_ptr<CMessagePacketBase> Packet;
        // Kernel clock at arrival; for a GGA or VTG the receiver's coordinate
        // then (a burst's later fixes have moved the link's on since).
        int64_t AtUs = -1;
        std::optional<CCoordinate> Position;
        // The link's line timing of a GGA or VTG (MessagePacketBase.h).
        int64_t QuietUs = -1;
        bool LineTimed = false;
    };
    enum eStep : int {
        es_COMMANDS, es_LINE_OFFSET, es_RECONFIGURE, es_GPS_ENDED, es_GPS, es_CONTROLLER, es_ROWLINK,
        es_SWITCH_BOX, es_BRIGHTNESS, es_VRC, es_STATUS, es_NO_GPS, es_JOB_STORE, es_WAIT, es_STEP_COUNT
    };

    // The controller link as the screen thread may hold it.
    struct SControllerView {
        std::shared_ptr<CInterfaceBase> Link;
        CKV_D70Interface* Pod = nullptr;
        CInterface7300* Spray7300 = nullptr;
        CInterface73V1* Spray73V1 = nullptr;
        CVRCInterface* Vrc8000 = nullptr;
        CVRC8500Interface* Vrc8500 = nullptr;
    };
    SControllerView ControllerView() const;

    template <class F>
    void RunStep(eStep step, F&& f);
    void ReportStepFailure(eStep step, int line);
    void Dispatch(SQueued& entry);
    void ThreadBody();
    // False when terminated while waiting.
    bool ParkIfPaused();
    bool OnKernelThread() const;
    // Waits (real time, bounded) for the link's initialised, terminated or
    // finished flag; false when it is not initialised then.
    bool WaitForLinkStart(CInterfaceBase& link);
    void SubscribeRaw(CInterfaceBase& link);

    // The packet being dispatched (AtUs -1 outside a dispatch).
    int64_t packetAtUs_ = -1;
    std::optional<CCoordinate> packetPosition_;
    int64_t packetQuietUs_ = -1;
    bool packetLineTimed_ = false;

    CUpdateManager updates_;
    CKernelCommandQueue commands_;
    platform::Event wake_{true, false};

    mutable std::mutex queueLock_;
    std::deque<SQueued> queue_;
    int32_t sequence_ = 0;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> refused_{0};
    std::mutex dropLogLock_;
    CRateLimitedLog dropLog_{1000};

    mutable std::mutex lineOffsetLock_;
    int32_t pendingLineOffset_ = 0;

    // Guards the controller link's shared pointer and typed views against
    // the screen thread's snapshots; the kernel thread is the only writer.
    mutable std::mutex controllerLock_;

    std::mutex rawLock_;
    std::vector<std::pair<TRawObserverCallback, void*>> rawObservers_;

    std::array<CRateLimitedLog, es_STEP_COUNT> stepLogs_;
    int passCounter_ = -1;
    std::atomic<uint64_t> passCount_{0};

    std::atomic<bool> initialised_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> stopped_{false};
    mutable std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool started_ = false;
    bool pauseRequested_ = false;
    bool parked_ = false;
    bool threadDone_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};
