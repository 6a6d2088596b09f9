/*
 * Keeps the alarms that are up, hands their texts out in rotation and has a thread of its own play
 * the alarm sound. Raise enters the alarm under mutex_, lets go of it, and only then queues a
 * sound under soundMutex_, so the two locks are never nested here. The free functions at the end
 * forward to one shared registry, which InitAlarmTable creates and FreeAlarmTable drops; without
 * it they do nothing or return an empty result.
 */
#include "API/Geometry/Alarms.h"

#include "API/Geometry/LogHub.h"

namespace {

// Indexed by alarm id, so the order is fixed: id 0 is the failed GPS port, id 3 "GPS Autonomous".
// A new text goes in at the place of its id. One left out would leave a null pointer at the end,
// which the string assignment in GetNextText cannot take.
const char* const kAlarmTexts[kAlarmCount] = {
    "GPS Failed to open Communications port",
    "GPS No Communications",
    "GPS No Valid Position",
    "GPS Autonomous",
    "GPS Poor HDOP",
    "GPS Insufficient Satellites",
    "MISTBOX Failed to open Communications port",
    "MISTBOX No Communications",
    "MISTBOX On Hold",
    "MISTBOX Slow Hold",
    "MISTBOX Pressure High",
    "MISTBOX Pressure Low",
    "MISTBOX Rate Alarm",
    "MISTBOX Tank Low",
    "VRC eeprom will not program",
    "VRC eeprom cals were corrupt",
    "VRC No Communications",
    "VRC Failed to open Communications port",
    "VRC Unit On Hold",
    "VRC Slow To Engage",
    "VRC Bin 1 Rate at Maximum Limit",
    "VRC Bin 2 Rate at Maximum Limit",
    "VRC Bin 3 Rate at Maximum Limit",
    "VRC Bin 4 Rate at Maximum Limit",
    "VRC Bin 1 Low",
    "VRC Bin 2 Low",
    "VRC Bin 3 Low",
    "VRC Bin 4 Low",
    "VRC Depth Hold",
    "VRC Fan Stopped",
    "VRC Fan Slow",
    "VRC Fan Fast",
    "VRC Air Pressure Low",
    "VRC Air Press High",
    "VRC Drive 1 Slow",
    "VRC Drive 2 Slow",
    "VRC Drive 3 Slow",
    "VRC Drive 4 Slow",
    "VRC Drive 1 Fast",
    "VRC Drive 2 Fast",
    "VRC Drive 3 Fast",
    "VRC Drive 4 Fast",
    "VRC Drive 1 Stopped",
    "VRC Drive 2 Stopped",
    "VRC Drive 3 Stopped",
    "VRC Drive 4 Stopped",
    "VRC Gps Failed",
    "VRC CARD REMOVED",
    "VRC MEM CARD FULL",
    "VRC CARD ERROR",
    "VRC Bin 1 Rate High",
    "VRC Bin 2 Rate High",
    "VRC Bin 3 Rate High",
    "VRC Bin 4 Rate High",
    "VRC Bin 1 Rate Low",
    "VRC Bin 2 Rate Low",
    "VRC Bin 3 Rate Low",
    "VRC Bin 4 Rate Low",
    "VRC Bin 1 Rate Zero",
    "VRC Bin 2 Rate Zero",
    "VRC Bin 3 Rate Zero",
    "VRC Bin 4 Rate Zero",
    "VRC Reset Load Area",
    "VRC Oil Filter Alarm",
    "VRC Liquid Pressure",
    "VRC Bin 1 No Feedback",
    "VRC Bin 2 No Feedback",
    "VRC Bin 3 No Feedback",
    "VRC Bin 4 No Feedback",
    "VRC Fan2 Stopped",
    "VRC Fan2 Slow",
    "VRC Fan2 Fast",
    "VRC Air2 Pressure Low",
    "VRC Air2 Pressure High",
    "VRC Blockage1",
    "VRC Blockage2",
    "VRC Liquid1 Low",
    "VRC Liquid1 High",
    "VRC Liquid2 Low",
    "VRC Liquid2 High",
    "VRC Liquid3 Low",
    "VRC Liquid3 High",
    "VRC Liquid4 Low",
    "VRC Liquid4 High",
    "VRC Pump1 Stop",
    "VRC Pump1 Slow",
    "VRC Pump1 Fast",
    "VRC Pump2 Stop",
    "VRC Pump2 Slow",
    "VRC Pump2 Fast",
    "VRC Lost GPS lock",
    "VRC GPS disabled",
    "VRC GPS AUTONOMOUS",
    "VRC Bin 1 Level Low",
    "VRC Bin 2 Level Low",
    "VRC Bin 3 Level Low",
    "VRC Bin 4 Level Low",
    "NG No Communications",
    "Steering selected but no Steering messages received",
    "Steering messages received but Steering not selected",
    "HDOP High Steering Disabled",
    "Must be below 25kph to engage steering",
    "JOB FILE WRITE FAILED",
    "CONFIG DATABASE WRITE FAILED",
    "GPS SENDS NO VTG - SET THE RECEIVER TO SEND VTG",
    "GPS VTG SLOWER THAN GGA - SET VTG TO THE GGA RATE",
    "GPS GGA REFUSED",
};

}  // namespace

const char* AlarmText(int alarmId) {
    if (alarmId < 0 || alarmId >= kAlarmCount) return "";
    return kAlarmTexts[alarmId];
}

// Started in the body, when the members are all initialized, because the thread uses the mutex and
// the flags at once.
CAlarmRegistry::CAlarmRegistry() { player_ = std::thread([this] { PlayerLoop(); }); }

CAlarmRegistry::~CAlarmRegistry() {
    {
        // Set under the lock the player tests it with; otherwise the wake could fall between its
        // test and its wait and be lost, and join would hang.
        std::lock_guard<std::mutex> lock(soundMutex_);
        stopping_ = true;
    }
    soundWake_.notify_all();
    if (player_.joinable()) player_.join();
}

void CAlarmRegistry::Enable() { enabled_.store(true); }

// Null silences the alarms. Blocks until a sound playing on the old sink has ended, so a sink's
// Play must not replace itself through here: it would wait for its own return.
void CAlarmRegistry::SetSoundSink(IAlarmSound* sink) {
    std::unique_lock<std::mutex> lock(soundMutex_);
    IAlarmSound* const old = sink_;
    sink_ = sink;  // no new sound starts on the old sink from here on
    // The screen frees its sink when it closes: never while it plays.
    if (old != nullptr && old != sink) soundIdle_.wait(lock, [&] { return playingSink_ != old; });
}

// 0 or 1; the sound being played is no longer counted.
int CAlarmRegistry::QueuedSounds() const {
    std::lock_guard<std::mutex> lock(soundMutex_);
    return pendingSounds_;
}

// An entry is known by id and category together. Raising the same pair again changes nothing, not
// even its priority, and makes no sound.
void CAlarmRegistry::Raise(uint8_t alarmId, uint8_t category, uint8_t priority) {
    if (!enabled_.load() || alarmId >= kAlarmCount) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bool active = false;
        for (const auto& a : active_) {
            if (a.AlarmId == alarmId && a.Category == category) return;
            active = active || a.AlarmId == alarmId;
        }
        active_.push_back(CAlarm{priority, alarmId, category});
        // Counts the id going from down to up, not entries: id 3 raised in category 1 and then in
        // category 2 gives two entries but one raise.
        if (!active) ++raises_[alarmId];
        count_.store(static_cast<int>(active_.size()));
    }
    // With the timer off the alarm is still listed and counted, just not heard.
    if (timerEnabled_.load()) {
        // The sound plays on the player thread, outside every lock. One
        // sound waiting is enough: an alarm that flaps must not leave a
        // queue the cab hears long after the condition ended.
        {
            std::lock_guard<std::mutex> lock(soundMutex_);
            if (pendingSounds_ > 0) return;
            pendingSounds_ = 1;
        }
        soundWake_.notify_one();
    }
}

void CAlarmRegistry::Clear(uint8_t alarmId) {
    if (!enabled_.load()) return;
    // None up (the count is stored under the lock with every change): most fixes clear alarms that are not up.
    if (count_.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = active_.begin(); it != active_.end(); ++it) {
        if (it->AlarmId == alarmId) {
            active_.erase(it);
            break;
        }
    }
    count_.store(static_cast<int>(active_.size()));
}

int CAlarmRegistry::RaiseCount(uint8_t alarmId) const {
    if (alarmId >= kAlarmCount) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return raises_[alarmId];
}

// Ids never raised are left out of the map. Clearing an alarm does not lower its count.
std::map<int, int> CAlarmRegistry::RaiseCounts() const {
    std::map<int, int> counts;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int id = 0; id < kAlarmCount; ++id)
        if (raises_[static_cast<size_t>(id)] > 0) counts[id] = raises_[static_cast<size_t>(id)];
    return counts;
}

bool CAlarmRegistry::IsActive(uint8_t alarmId) const {
    if (!enabled_.load()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& a : active_)
        if (a.AlarmId == alarmId) return true;
    return false;
}

// The detail belongs to the id, not to an entry: it can be set before the alarm is raised and
// outlives Clear. An empty string takes the suffix off again.
void CAlarmRegistry::SetDetail(uint8_t alarmId, const std::string& detail) {
    if (alarmId >= kAlarmCount) return;
    std::lock_guard<std::mutex> lock(mutex_);
    details_[alarmId] = detail;
}

std::string CAlarmRegistry::Detail(uint8_t alarmId) const {
    if (alarmId >= kAlarmCount) return std::string();
    std::lock_guard<std::mutex> lock(mutex_);
    return details_[alarmId];
}

// Moves on from the alarm shown last, found by its id because indexes shift as alarms are cleared.
// With ids 3, 2, 5 up and 2 shown last, 5 comes next, then 3 again. Returns the index shown; with
// nothing up or alarms not enabled it returns -1, an empty text, id 1 and priority 0.
int CAlarmRegistry::GetNextText(std::string& text, uint8_t& alarmId, uint8_t& priority) {
    text.clear();
    alarmId = 1;
    priority = 0;
    if (!enabled_.load()) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    const int size = static_cast<int>(active_.size());
    int show = -1;
    int found = -1;
    for (int i = 0; i < size; ++i) {
        if (active_[i].AlarmId == lastShownId_) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        lastShownIndex_ = 0;
        show = (found + 1 < size) ? found + 1 : 0;
    } else if (size == 0) {
        lastShownIndex_ = 0;
        return -1;
    } else {
        // The alarm shown last has been cleared, so whatever moved into its place is next: 2
        // cleared from 3, 2, 5 at index 1 leaves 5 there. Past the end it starts over at 0.
        show = (lastShownIndex_ >= 0 && lastShownIndex_ < size) ? lastShownIndex_ : 0;
    }
    const CAlarm& a = active_[static_cast<size_t>(show)];
    text = AlarmText(a.AlarmId);
    if (a.AlarmId < kAlarmCount && !details_[a.AlarmId].empty()) text += " - " + details_[a.AlarmId];
    alarmId = a.AlarmId;
    priority = a.Priority;
    lastShownId_ = a.AlarmId;
    lastShownIndex_ = show;
    return show;
}

// A copy, so the caller can walk it without holding the lock.
std::vector<CAlarm> CAlarmRegistry::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

// Holds soundMutex_ except while a sound plays, so Raise and SetSoundSink do not wait on the lock
// for the length of a sound.
void CAlarmRegistry::PlayerLoop() {
    std::unique_lock<std::mutex> lock(soundMutex_);
    for (;;) {
        soundWake_.wait(lock, [&] { return stopping_ || pendingSounds_ > 0; });
        // Tested before the queue: a sound still waiting at shutdown is dropped.
        if (stopping_) return;
        // Taken off before playing, so an alarm raised during a sound can queue one more. Without
        // a sink the sound is used up, not kept for a later one.
        --pendingSounds_;
        IAlarmSound* sink = sink_;
        if (!sink) continue;
        // Noted before the lock is released, so SetSoundSink sees that this sink is in use and
        // waits.
        playingSink_ = sink;
        lock.unlock();
        // An exception leaving the thread would end the process.
        try {
            sink->Play();
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
        lock.lock();
        playingSink_ = nullptr;
        soundIdle_.notify_all();
    }
}

namespace {

// Allocated once and never deleted, as is the slot below, so alarm calls made while static objects
// are being destroyed still find both.
std::mutex& GlobalMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<CAlarmRegistry>& GlobalSlot() {
    static auto* p = new std::shared_ptr<CAlarmRegistry>;
    return *p;
}

// Hands out a shared copy: the registry stays alive for the length of the caller's call even if
// FreeAlarmTable runs meanwhile.
std::shared_ptr<CAlarmRegistry> Global() {
    std::lock_guard<std::mutex> lock(GlobalMutex());
    return GlobalSlot();
}

}  // namespace

// A second call keeps the existing registry and its alarms; after FreeAlarmTable it makes a new
// one.
void InitAlarmTable() {
    std::lock_guard<std::mutex> lock(GlobalMutex());
    if (!GlobalSlot()) GlobalSlot() = std::make_shared<CAlarmRegistry>();
}

void FreeAlarmTable() {
    // Declared outside the locked block so that the destructor, which waits for the player thread,
    // runs with GlobalMutex released. A sink calling an alarm function from Play would otherwise
    // block it for good.
    std::shared_ptr<CAlarmRegistry> old;
    {
        std::lock_guard<std::mutex> lock(GlobalMutex());
        old.swap(GlobalSlot());
    }
    // Freed here, or by the last caller still holding it.
}

// Null without a table. The pointer does not keep the registry alive, so it must not be used past
// FreeAlarmTable.
CAlarmRegistry* AlarmRegistry() { return Global().get(); }

void EnableAlarms() {
    if (auto r = Global()) r->Enable();
}

// Without a table the setting is lost, not remembered for the next InitAlarmTable; the same goes
// for the sink below.
void SetAlarmTimerEnabled(bool enabled) {
    if (auto r = Global()) r->SetAlarmTimerEnabled(enabled);
}

void SetAlarmSoundSink(IAlarmSound* sink) {
    if (auto r = Global()) r->SetSoundSink(sink);
}

void RaiseAlarm(uint8_t alarmId, uint8_t category, uint8_t priority) {
    if (auto r = Global()) r->Raise(alarmId, category, priority);
}

void ClearAlarm(uint8_t alarmId) {
    if (auto r = Global()) r->Clear(alarmId);
}

bool IsAlarmActive(uint8_t alarmId) {
    auto r = Global();
    return r && r->IsActive(alarmId);
}

int GetAlarmCount() {
    auto r = Global();
    return r ? r->Count() : 0;
}

// Without a table the outputs are those of an empty list, so callers need only test for -1.
int GetNextAlarmText(std::string& text, uint8_t& alarmId, uint8_t& priority) {
    if (auto r = Global()) return r->GetNextText(text, alarmId, priority);
    text.clear();
    alarmId = 1;
    priority = 0;
    return -1;
}
