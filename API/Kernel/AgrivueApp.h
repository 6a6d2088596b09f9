#pragma once
// The one door from the screens into the kernel. Runs on the caller's thread
// (the screen thread). Whatever changes kernel-owned state (points A and B,
// the parallel lines, boundaries, the run-line recorder, the job header,
// controller-link replacement) is posted as a kernel command and runs at the
// top of the kernel's next pass; work-state flags are set at once. Without a
// kernel (before CreateKernel, after StopKernel) every operation does nothing
// and returns its default.
//
//   CAgrivueApp app(context, [&] { return std::make_unique<CKernel>(context, links); });
//   app.CreateKernel();
//   app.StartKernel();
//   app.SetApplicationOn(true, true);
//   app.StopKernel();                       // also done by the destructor
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "API/External/InterfaceBase.h"
#include "API/Kernel/KernelContext.h"
#include "API/Kernel/KernelLinks.h"
#include "API/Kernel/UpdateManager.h"

class CKernel;
class CKV_D70Interface;

class CAgrivueApp {
public:
    using TKernelFactory = std::function<std::unique_ptr<CKernel>()>;

    // `context` gives the work state, the open job, its store, the rig and
    // the clock; `factory` makes the kernel (suspended) in CreateKernel.
    // `wallSeconds` gives the job header's times (seconds since 1970;
    // default: the calendar of the context's clock).
    CAgrivueApp(const CKernelContext& context, TKernelFactory factory,
                std::function<int64_t()> wallSeconds = {});
    ~CAgrivueApp();
    CAgrivueApp(const CAgrivueApp&) = delete;
    CAgrivueApp& operator=(const CAgrivueApp&) = delete;

    // ---- kernel lifecycle ----------------------------------------------------
    bool CreateKernel();
    int StartKernel();
    bool StopKernel();
    void PauseKernel();
    void ResumeKernel();
    CKernel* GetKernel() const { return kernel_.get(); }

    // ---- job edits -------------------------------------------------------------
    // How long a page waits for the kernel to run its edit.
    static constexpr std::chrono::milliseconds kJobEditBound{2000};
    // Runs `edit` on the kernel thread, between passes, and waits for it at
    // most `bound` (real time). Without a kernel, with one that is not
    // running, while it is parked, or from the kernel thread itself, the edit
    // runs at once on the calling thread. True when the edit ran to its end;
    // false when it timed out (it then never runs: the caller keeps its
    // working copy) or threw (reported). Never while holding a lock the
    // kernel may want.
    bool RunJobEdit(const std::function<void()>& edit, std::chrono::milliseconds bound = kJobEditBound);
    // Points A and B forgotten (a job closes); through the job edit.
    bool ClearPointsAB();
    // The kernel's rig check run now through the job edit (a rig changed
    // from the menu); false when the edit timed out or failed.
    bool CheckRigNow();

    // ---- forwarding ----------------------------------------------------------
    void AddUpdateObserver(TUpdateCallback callback);
    void RemoveUpdateObserver(TUpdateCallback callback);
    void AddRawObserver(TRawObserverCallback callback, void* form);
    void RemoveRawObserver(TRawObserverCallback callback, void* form);
    CGPS_Interface* GetGpsInterface() const;
    double GetGroundSpeed() const;
    int GetGpsRxCount() const;
    int GetGpsTxCount() const;
    // The receiver link's refused and cut sentences (0 while replaying).
    int GetGpsBadCount() const;
    int GetInterfaceRxCount() const;
    int GetInterfaceTxCount() const;
    bool IsApplicationOn() const;
    void SetPointA();
    void SetPointB();
    void FindNearestRunLine();
    void SetLineOffset(int offsetMm);
    void StartNewBoundary();
    void FinishBoundary();
    void ToggleDirection();
    void SetTargetRate(double rate, int bin);
    double GetTargetRate(int bin) const;
    void SetRateMode(uint8_t mode, int bin);
    uint8_t GetRateMode(int bin) const;
    // Bins whose rate mode the rig's controller takes: 4 on a variable-rate
    // rig, else 1 (bin 0).
    int RateModeBins() const;
    void StartVrcPrime();
    void StopVrcTest();
    void StartVrcDriveTest(int bin);
    void StartVrcCalibrationTest(int bin);
    void ResetVrcBinLevels();
    bool HasPodInterface() const;
    bool IsRowlinkRig() const;
    bool IsScreenOnlyRig() const;
    bool Is73V1Rig() const;
    bool Is7300Rig() const;

    // ---- pod commands (only with a pod link) ---------------------------------
    void SetPodMaster(bool on);
    void SetPodManual();
    void ClearPodManual();
    void SetPodManualSections(bool on);
    void SetPodFlushLine1(bool on);
    void SetPodFlushLine2(bool on);
    void SetPodSection(int section, bool on);
    void SetPodSectionOverride(int index, uint8_t state);
    uint8_t GetPodSectionOverride(int index) const;
    void ClearPodSections();
    void SetPodMode(uint8_t mode);
    bool IsPodMasterOn() const;
    bool IsPodManual() const;
    bool IsPodAuto() const;

    // ---- with logic of their own ---------------------------------------------
    // The master application switch (also with on = false at the end).
    void SetApplicationOn(bool on, bool newBoundary);
    void SetParallelMode(bool on);
    // The rate source the open job's rate map asks for (RateSourceFromMap)
    // on bin 0 and, on a VRC, on bins 1..3 too; bin 0's source afterwards
    // (0 without a rate controller).
    uint8_t SetRateSourceFromMap();
    // What a job just opened asks of the kernel, whichever way it was opened
    // (start-up, the job pages, the headless run): the guidance mode of its
    // header (parallel when its LastModeParallel is set, refused without an
    // A-B line; run lines otherwise) and the rate source from its rate map
    // on every bin the rig has. Returns what took effect.
    struct SJobRunModes {
        bool Parallel = false;
        uint8_t RateSource = 0;
    };
    SJobRunModes ApplyJobRunModes();
    bool IsSectionOn(int section) const;
    // Engage below this speed (km/h); at or above, alarm 101 instead.
    static constexpr double kEngageLimitKmh = 35.0;
    void EngageAutoSteer();
    void DisengageAutoSteer();
    void SendAutoSteerConfig(bool withTest);
    // 1 while the autosteer controller, once heard, last reported steering
    // enabled (the HAPPY FLAG of its latest reply, kept by the GPS link in
    // the work state); 0 otherwise and without a kernel. The reply carries
    // no status byte of its own, so this is the one state the STEER button
    // can toggle on.
    uint8_t GetAutoSteerState() const;

private:
    // Posts to the kernel's command queue; false without a kernel.
    bool Post(std::function<void()> command);
    int32_t RigType() const;
    std::shared_ptr<CKV_D70Interface> Pod() const;

    CKernelContext context_;
    TKernelFactory factory_;
    std::function<int64_t()> wallSeconds_;
    std::unique_ptr<CKernel> kernel_;
};
