#pragma once
// What a kernel manager gets instead of the kernel: the shared objects it
// reads and writes, so each manager is built and tested alone.
//
//   CKernelContext ctx;                       // the kernel fills one for its managers
//   ctx.Work = WorkCollection;                // required
//   ctx.Job = JobCollection;                  // required
//   ctx.JobStore = CurrentJobPersistenceEngine;   // may be null: saves answer false
//   ctx.CurrentRig = [] { return ConfigParams->CurrentRig.Get(); };   // may give null
//   ctx.Globals = [] { return ConfigParams->Globals.get(); };        // may give null
//   ctx.Flags = KernelFlagsFrom(*ConfigParams);
//   ctx.Alarms = nullptr;                     // null: the program-wide registry
//   ctx.Clock = &platform::SystemClock();     // null: the system clock
//   ctx.Updates = kernel;                     // map-update poster; null: messages dropped
//   ctx.ConfigWritesRefused = [] { return ConfigParams->RunWritesRefused(); };   // may be empty
//   CGuidanceManager guidance(ctx);
//
// Tests build one over real objects with testsupport::KernelFixture
// (tests/Support/KernelFixture.h): a work state, an open job on a real job
// file in a temporary folder, a running job store, a rig, a ManualClock and
// a recording update poster.
//
// Rules for the managers (all run on the kernel thread only):
// - Rig() may be null (no job loaded): a step that needs a rig does nothing.
// - Every stopwatch is a CPrecisionTimer on GetClock().
// - Never post an update, call a link or send a sentence while holding the
//   work-state lock (the screen takes its update-queue lock before the
//   work-state lock; a link takes its own lock first).
// - Real-to-integer conversions go through CheckedTruncate (below).
// - Catch blocks report by the log hub convention: AV_REPORT_EXCEPTION() in
//   API/Kernel/<Manager>.cpp gives the source "API/Kernel/<Manager>"; the
//   kernel's own steps use AV_REPORT_KERNEL_EXCEPTION() ("API/Kernel/Kernel")
//   wherever the code lives.
// Other threads never call a manager: they post a command to the kernel
// (KernelCommandQueue.h), which runs it at the top of its next pass.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "API/Geometry/LogHub.h"
#include "API/Platform/Clock.h"

class CAlarmRegistry;
class CConfigGlobals;
class CConfigParams;
class CJobCollection;
class CJobPersistObject;
class CJobStoreHolder;
class CRigParams;
class CUpdatePacket;
class CWorkCollection;

// Source path of the kernel's catch blocks.
inline constexpr const char* kKernelSource = "API/Kernel/Kernel";
// Reports the exception being handled with the kernel's source path; use
// inside a catch block. Returns the reported text.
#define AV_REPORT_KERNEL_EXCEPTION() ::ReportCaughtException(::kKernelSource, __LINE__)

// The command-line flags the kernel and its managers read.
struct SKernelFlags {
    bool SimulatePod = false;     // "-s": the sprayer pod is simulated
    bool ReplayGpsFile = false;   // a recorded GPS file replaces the receiver
    std::string GpsFileName;      // the recorded file (may be empty)
};
SKernelFlags KernelFlagsFrom(const CConfigParams& config);

// Publishes a map-update message: every subscriber runs before PostUpdate
// returns (kernel thread). The kernel forwards to its CUpdateManager; tests
// record.
class IUpdatePoster {
public:
    virtual ~IUpdatePoster() = default;
    virtual void PostUpdate(CUpdatePacket* packet) = 0;
};

struct CKernelContext {
    CWorkCollection* Work = nullptr;
    CJobCollection* Job = nullptr;
    CJobStoreHolder* JobStore = nullptr;
    std::function<CRigParams*()> CurrentRig;
    std::function<CConfigGlobals*()> Globals;
    SKernelFlags Flags;
    CAlarmRegistry* Alarms = nullptr;
    const platform::Clock* Clock = nullptr;
    IUpdatePoster* Updates = nullptr;
    // The configuration refuses the run's writes (tank figures, job list);
    // null: never.
    std::function<bool()> ConfigWritesRefused;

    // The rig in use, or null.
    CRigParams* Rig() const { return CurrentRig ? CurrentRig() : nullptr; }
    // The global options, or null.
    CConfigGlobals* GetGlobals() const { return Globals ? Globals() : nullptr; }
    const platform::Clock& GetClock() const { return Clock ? *Clock : platform::SystemClock(); }

    // Through Alarms, or the program-wide registry when it is null.
    void RaiseAlarm(uint8_t alarmId, uint8_t category, uint8_t priority) const;
    void ClearAlarm(uint8_t alarmId) const;
    bool IsAlarmActive(uint8_t alarmId) const;
    // The alarm's detail (CAlarmRegistry::SetDetail).
    void SetAlarmDetail(uint8_t alarmId, const std::string& detail) const;

    // To the poster; nothing without one.
    void PostUpdate(CUpdatePacket& packet) const;

    // The job store's Save / Update; false without a store or an open job file.
    bool SaveRecord(const CJobPersistObject& record) const;
    bool UpdateRecord(const CJobPersistObject& record) const;
};

// ---- checked real-to-integer conversion ----------------------------------

// Truncates toward zero into I. False (out untouched) when the value is not
// finite or its truncation lies outside I's range.
template <class I>
bool TryTruncate(double value, I& out) {
    static_assert(std::numeric_limits<I>::is_integer);
    if (!std::isfinite(value)) return false;
    const double t = std::trunc(value);
    // 2^digits is exact in a double; the range is [-2^digits, 2^digits) for
    // signed types and [0, 2^digits) for unsigned ones.
    const double limit = std::ldexp(1.0, std::numeric_limits<I>::digits);
    const double lowest = std::numeric_limits<I>::is_signed ? -limit : 0.0;
    if (t < lowest || t >= limit) return false;
    out = static_cast<I>(t);
    return true;
}

// Logs a refused conversion ("<what>: <value> is not a valid whole number"),
// at most one line per second (later ones are counted into the next line).
void LogRefusedConversion(const char* what, double value);

// TryTruncate that logs a refusal; the caller refuses its step on false.
template <class I>
bool CheckedTruncate(double value, I& out, const char* what) {
    if (TryTruncate(value, out)) return true;
    LogRefusedConversion(what, value);
    return false;
}

// ---- rate-limited log lines -----------------------------------------------

// At most one "AVLog.Log" line per interval; lines in between are counted
// and the count is appended to the next line written (" (N more)").
class CRateLimitedLog {
public:
    explicit CRateLimitedLog(int64_t intervalMs = 1000, const platform::Clock* clock = nullptr)
        : intervalMs_(intervalMs), clock_(clock) {}
    // True when the line was written. Not thread-safe: one owner thread.
    bool Write(const std::string& text);
    int64_t Suppressed() const { return suppressed_; }

private:
    int64_t intervalMs_;
    const platform::Clock* clock_;
    bool written_ = false;
    int64_t lastMs_ = 0;
    int64_t suppressed_ = 0;
};
