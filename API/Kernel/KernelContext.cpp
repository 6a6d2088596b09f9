/*
 * Gives kernel managers one way to reach alarms, map updates and the job store, whichever of these
 * the context holds. Alarm calls go to the context's own registry when it has one and otherwise to
 * the program-wide functions, while updates and saves without a target are dropped or answer
 * false. The rate-limited log at the end also serves the checked conversions, which share one
 * limiter.
 */
#include "API/Kernel/KernelContext.h"

#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/Kernel/UpdateManager.h"
#include "API/Platform/Numbers.h"

SKernelFlags KernelFlagsFrom(const CConfigParams& config) {
    SKernelFlags f;
    f.SimulatePod = config.SimulatePod.load();
    f.ReplayGpsFile = config.ReplayGPSFile.load();
    f.GpsFileName = config.GPSFileName;
    return f;
}

void CKernelContext::RaiseAlarm(uint8_t alarmId, uint8_t category, uint8_t priority) const {
    if (Alarms) Alarms->Raise(alarmId, category, priority);
    else ::RaiseAlarm(alarmId, category, priority);
}

void CKernelContext::ClearAlarm(uint8_t alarmId) const {
    if (Alarms) Alarms->Clear(alarmId);
    else ::ClearAlarm(alarmId);
}

void CKernelContext::SetAlarmDetail(uint8_t alarmId, const std::string& detail) const {
    CAlarmRegistry* registry = Alarms ? Alarms : ::AlarmRegistry();
    if (registry) registry->SetDetail(alarmId, detail);
}

bool CKernelContext::IsAlarmActive(uint8_t alarmId) const {
    return Alarms ? Alarms->IsActive(alarmId) : ::IsAlarmActive(alarmId);
}

void CKernelContext::PostUpdate(CUpdatePacket& packet) const {
    if (Updates) Updates->PostUpdate(&packet);
}

bool CKernelContext::SaveRecord(const CJobPersistObject& record) const {
    return JobStore && JobStore->Save(&record);
}

bool CKernelContext::UpdateRecord(const CJobPersistObject& record) const {
    return JobStore && JobStore->Update(&record);
}

void LogRefusedConversion(const char* what, double value) {
    // The limiter is not thread-safe, hence the mutex. Since callers share it, a refusal of one
    // value can hold back the line for another.
    static std::mutex lock;
    static CRateLimitedLog log(1000);
    std::lock_guard<std::mutex> g(lock);
    log.Write(std::string(what ? what : "value") + ": " + platform::FormatDouble(value) +
              " is not a valid whole number; step refused");
}

bool CRateLimitedLog::Write(const std::string& text) {
    const int64_t now = (clock_ ? *clock_ : platform::SystemClock()).NowMs();
    // written_ lets the first line out whatever the clock reads. With a 1000 ms interval, lines at
    // 0, 400, 900 and 1000 ms give two written lines, the second ending in " (2 more)".
    if (written_ && now - lastMs_ < intervalMs_) {
        ++suppressed_;
        return false;
    }
    std::string line = text;
    if (suppressed_ > 0) line += " (" + platform::FormatInt(suppressed_) + " more)";
    WriteToLogFile(line);
    written_ = true;
    lastMs_ = now;
    suppressed_ = 0;
    return true;
}
