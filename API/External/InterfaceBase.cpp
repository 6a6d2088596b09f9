/*
 * Gives a controller link its thread, its pause, wake and stop control, and its lists of
 * observers. Start launches ThreadBody, which runs Execute: InternalInit first, then
 * InternalExecute, with a failure of either kept as the last error and logged. Control calls from
 * other threads set flags under m_StateLock and signal m_StateChanged; the link sees them in
 * WaitForWake and ParkIfPaused. Packets and raw text reach subscribers through the two observer
 * managers, which hold their own lock during callbacks.
 */
#include "API/External/InterfaceBase.h"

#include <stdexcept>

#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"

namespace {

// What Error.Log shows for a failed link body: a fixed source position per
// kind of failure, in the file's established form, whatever the build.
constexpr const char* kErrorSource = "API\\External\\InterfaceBase";
constexpr const char* kKnownFailureLine = "119";
constexpr const char* kUnknownFailureLine = "125";
constexpr uint64_t kErrorLogCap = 1024u * 1024u;
constexpr int kPauseLimitMs = 10000;
// One bit for each message kind: a count of 5 would give 0x1F.
constexpr int32_t kKindBits = (int32_t(1) << kMessageKindCount) - 1;

}  // namespace

// ---------------------------------------------------------------------------
// CObserverManager

void CObserverManager::Subscribe(int32_t mask, TObserverCallback callback, void* userData) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (auto& o : m_Observers) {
        if (o.Callback && o.Callback == callback && o.UserData == userData) {
            // The same callback and userData keep a single entry, so one packet calls them once:
            // masks 1 and then 4 become 5.
            o.Mask |= mask;
            return;
        }
    }
    m_Observers.push_back({callback, userData, mask});
}

void CObserverManager::Unsubscribe(int32_t mask, TObserverCallback callback, void* userData) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (auto& o : m_Observers) {
        if (!o.Callback || o.Callback != callback || o.UserData != userData) continue;
        o.Mask &= ~mask;
        // The slot is blanked and not erased, because a Notify further up the same thread's stack
        // may be walking the list by index.
        if (o.Mask == 0) o = TObserverStruct{};
    }
}

void CObserverManager::Notify(int32_t kind, CMessagePacketBase* packet) {
    const int32_t bit = MessageKindBit(kind);
    if (bit == 0) return;
    // Held through the callbacks, so an Unsubscribe from another thread returns only after a
    // running Notify is over, and the subscriber may then free its userData. The lock is recursive
    // so that a callback can unsubscribe itself.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // By index and on a copy: the list may grow under a callback that breaks
    // the rule and subscribes from inside.
    for (size_t i = 0; i < m_Observers.size(); ++i) {
        TObserverStruct o = m_Observers[i];
        if (!o.Callback || (o.Mask & bit) == 0) continue;
        try {
            o.Callback(o.UserData, kind, packet);
        } catch (...) {
            // A throwing observer is reported and the ones after it still get the packet.
            AV_REPORT_EXCEPTION();
        }
    }
}

TObserverVector CObserverManager::Entries() const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Observers;
}

// ---------------------------------------------------------------------------
// CRawObserverManager

void CRawObserverManager::Subscribe(TRawObserverCallback callback, void* form) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (const auto& o : m_Observers)
        if (o.Callback && o.Callback == callback && o.Form == form) return;
    m_Observers.push_back({callback, form});
}

void CRawObserverManager::Unsubscribe(TRawObserverCallback callback, void* form) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (auto& o : m_Observers)
        if (o.Callback && o.Callback == callback && o.Form == form) o = TRawObserverStruct{};
}

void CRawObserverManager::Notify(int32_t code, const char* text) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (size_t i = 0; i < m_Observers.size(); ++i) {
        TRawObserverStruct o = m_Observers[i];
        if (!o.Callback) continue;
        try {
            o.Callback(o.Form, code, text);
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
    }
}

TRawObserverVector CRawObserverManager::Entries() const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Observers;
}

// ---------------------------------------------------------------------------
// CInterfaceBase

CInterfaceBase::CInterfaceBase(uint32_t id, const std::string& name, const std::filesystem::path& dataRoot)
    : m_Id(id), m_Name(name), m_EventName(name + platform::FormatUInt(id)), m_DataRoot(dataRoot) {
    ClearKinds();
    DeclareKinds();
}

CInterfaceBase::~CInterfaceBase() {
    // Last resort: the owner should have stopped the thread already, since it
    // runs the derived class's functions.
    TerminateAndWait();
}

void CInterfaceBase::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        // The flag stays set until it is consumed or reset, so a Wake that comes before the link
        // starts waiting is not lost.
        m_WakeSet = true;
    }
    m_StateChanged.notify_all();
}

void CInterfaceBase::ResetWake() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_WakeSet = false;
}

// True means a wake arrived, and it is consumed here. Timeout, pause and termination give false,
// so the caller has to look at those states itself. A negative ms counts as 0 and only polls.
bool CInterfaceBase::WaitForWake(int ms) {
    std::unique_lock<std::mutex> lock(m_StateLock);
    auto stop = [&] { return m_WakeSet || m_Terminated.load() || m_PauseRequested; };
    m_StateChanged.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), stop);
    if (m_WakeSet && !m_Terminated.load()) {
        m_WakeSet = false;
        return true;
    }
    return false;
}

void CInterfaceBase::Pause() {
    std::unique_lock<std::mutex> lock(m_StateLock);
    m_PauseRequested = true;
    m_StateChanged.notify_all();
    // With no running thread there is nothing to wait for, and the link's own thread cannot wait
    // for itself. The request stays set either way and takes effect at the next ParkIfPaused.
    if (!m_Started || m_Finished || std::this_thread::get_id() == m_ThreadId) return;
    // The hook runs unlocked because m_StateLock is not recursive: calling Wake or ResetWake from
    // it would otherwise deadlock.
    lock.unlock();
    try {
        OnPauseRequested();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    lock.lock();
    // A pass is bounded by the link's own waits; a link that never reaches
    // its pause point must not hang the caller (the screens) for good.
    if (!m_StateChanged.wait_for(lock, std::chrono::milliseconds(kPauseLimitMs),
                                 [&] { return m_Parked || m_Finished || m_Terminated.load() || !m_PauseRequested; })) {
        lock.unlock();
        WriteToLogFile(m_Name + " did not reach its pause point");
    }
}

// Serves as both first start and resume. Later calls just clear the pause request; m_Started stays
// set, so a finished thread is not started again.
void CInterfaceBase::Start() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_PauseRequested = false;
    m_StateChanged.notify_all();
    if (m_Started) return;
    m_Started = true;
    // Created with the lock held, so code on the new thread that takes m_StateLock waits until
    // m_ThreadId is set.
    m_Thread = std::thread([this] { ThreadBody(); });
    m_ThreadId = m_Thread.get_id();
}

// The link's thread calls this at its pause point. It blocks until Start or Terminate, and false
// tells the caller to leave its loop. Termination wins over a pending pause.
bool CInterfaceBase::ParkIfPaused() {
    std::unique_lock<std::mutex> lock(m_StateLock);
    if (m_PauseRequested && !m_Terminated.load()) {
        m_Parked = true;
        m_StateChanged.notify_all();
        m_StateChanged.wait(lock, [&] { return !m_PauseRequested || m_Terminated.load(); });
        m_Parked = false;
    }
    return !m_Terminated.load();
}

void CInterfaceBase::Terminate() {
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        // m_Terminated is atomic, yet it is stored under the lock: otherwise a waiter could test
        // its condition just before the store and sleep through the notify.
        m_Terminated.store(true);
        m_WakeSet = true;
    }
    m_StateChanged.notify_all();
    try {
        OnTerminate();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CInterfaceBase::WaitFor() {
    // Lets one caller join at a time; the next then finds the thread no longer joinable and
    // returns.
    std::lock_guard<std::mutex> join(m_JoinLock);
    {
        // Released again before the join, since ThreadBody needs m_StateLock to set m_Finished and
        // the join would not end.
        std::lock_guard<std::mutex> lock(m_StateLock);
        if (!m_Started || std::this_thread::get_id() == m_ThreadId) return;
    }
    if (m_Thread.joinable()) m_Thread.join();
}

bool CInterfaceBase::IsFinished() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_Finished;
}

std::string CInterfaceBase::GetLastErrorText() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_LastErrorText;
}

bool CInterfaceBase::ProducesKind(int kind) const {
    return kind >= 0 && kind < kMessageKindCount && m_ProducedKinds[kind] != 0;
}

void CInterfaceBase::DeclareKind(int kind) {
    if (kind >= 0 && kind < kMessageKindCount) m_ProducedKinds[kind] = 1;
}

void CInterfaceBase::ClearKinds() {
    for (auto& k : m_ProducedKinds) k = 0;
}

// One declared kind in the mask is enough, and the whole mask is then stored. False means that no
// kind matched or the callback is null, and nothing was registered.
bool CInterfaceBase::Subscribe(int32_t mask, TObserverCallback callback, void* userData) {
    bool declared = false;
    for (int k = 0; k < kMessageKindCount; ++k)
        if ((mask & kKindBits & MessageKindBit(k)) && m_ProducedKinds[k]) declared = true;
    if (!declared || !callback) return false;
    m_Observers.Subscribe(mask, callback, userData);
    return true;
}

// The result tells whether the mask names a declared kind, not whether the callback was
// subscribed.
bool CInterfaceBase::Unsubscribe(int32_t mask, TObserverCallback callback, void* userData) {
    bool declared = false;
    for (int k = 0; k < kMessageKindCount; ++k)
        if ((mask & kKindBits & MessageKindBit(k)) && m_ProducedKinds[k]) declared = true;
    if (!declared) return false;
    m_Observers.Unsubscribe(mask, callback, userData);
    return true;
}

void CInterfaceBase::SubscribeRaw(TRawObserverCallback callback, void* form) {
    if (callback) m_RawObservers.Subscribe(callback, form);
}

void CInterfaceBase::UnsubscribeRaw(TRawObserverCallback callback, void* form) { m_RawObservers.Unsubscribe(callback, form); }

// Sums logical bytes, skipping escapes, and leaves position behind the last raw byte used. The
// limit end counts logical bytes from the starting position, while rawLength bounds the raw
// buffer. For raw 10 10 05 (hex) with seed 0, position 0, end 2 and rawLength 3, the first 10 is
// skipped, the sum is 15 and position ends at 3.
uint8_t CInterfaceBase::Checksum(uint8_t seed, const uint8_t* bytes, int& position, int end, int rawLength) {
    unsigned sum = seed;
    int run = 0;
    int logical = position;
    if (!bytes || position < 0) return static_cast<uint8_t>(sum & 0xFF);
    while (logical < end && position < rawLength) {
        uint8_t b = bytes[position];
        run = (b == DLE) ? run + 1 : 0;
        // The odd DLE of a run is the escape and the even one is data, so a DLE that was sent
        // doubled counts once.
        if (!(b == DLE && (run & 1))) {
            sum += b;
            // Adds the carry back in: F0 + 20 = 110 in hex becomes 11.
            sum = (sum & 0xFF) + (sum >> 8);
            ++logical;
        }
        ++position;
    }
    return static_cast<uint8_t>(sum & 0xFF);
}

void CInterfaceBase::Execute() {
    // Stays empty when InternalExecute returns normally, and then nothing is logged. A failed init
    // gives "API\External\InterfaceBase:119 -- Failed internal init"; a stop during init is logged
    // in the same way as "User Abort".
    std::string failure;
    try {
        if (!InternalInit()) throw std::runtime_error("Failed internal init");
        // A link stopped before it got going is not reported initialised.
        if (IsTerminated()) throw std::runtime_error("User Abort");
        m_Initialised.store(true);
        InternalExecute();
    } catch (const std::exception& e) {
        failure = std::string(kErrorSource) + ":" + kKnownFailureLine + " -- " + e.what();
    } catch (...) {
        failure = std::string(kErrorSource) + ":" + kUnknownFailureLine + " -- Exception Occurred";
    }
    if (failure.empty()) return;
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        m_LastErrorText = failure;
    }
    WriteErrorLog(failure);
}

void CInterfaceBase::WriteErrorLog(const std::string& text) {
    try {
        platform::AppendToFileCapped(GetErrorLogPath(), text + "\n", kErrorLogCap);
        // The program-wide record of failures as well.
        SetLastErrorText(text);
        WriteToLogFile(text);
    } catch (...) {
        // A line that cannot be written is dropped; the thread still ends.
    }
}

// An exception leaving a thread function would end the whole program, so whatever escapes Execute
// is caught here.
void CInterfaceBase::ThreadBody() {
    try {
        Execute();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        // Set after success and failure alike; the notify below then frees a Pause that is still
        // waiting for the link to park.
        m_Finished = true;
        m_Parked = false;
    }
    m_StateChanged.notify_all();
}
