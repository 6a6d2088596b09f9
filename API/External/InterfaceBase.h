#pragma once
// Base of every device link: a worker thread with packet and raw-text
// observers, the kinds it produces and the DLE-aware frame checksum.
//
// A link derives from CInterfaceBase, declares its kinds in its constructor
// (DeclareKind), and implements InternalInit (once, on the link's thread) and
// InternalExecute (its receive loop). The loop must look like
//     while (!IsTerminated()) {
//         if (!ParkIfPaused()) break;          // cooperative Pause point
//         ... one pass: read, parse, NotifyObservers / NotifyRaw ...
//     }
// and may wait with WaitForWake(ms), which returns early on Wake, Terminate
// or Pause. A link that blocks in its port's ReadPass overrides OnTerminate
// and OnPauseRequested to call the port's Interrupt().
// The owner: new link -> Subscribe -> Start -> ... -> Terminate -> WaitFor ->
// delete. A derived destructor must call TerminateAndWait() first
// (the thread calls virtual functions of the derived class).
// eMessageKind comes with MessagePacketBase.h.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/External/MessagePacketBase.h"
#include "API/Platform/Files.h"

// Packet observer: (user data, kind, packet). Runs on the link's thread with
// the list locked; the packet stays the link's and is reused after the call.
using TObserverCallback = void (*)(void* userData, int32_t kind, CMessagePacketBase* packet);
// Raw-text observer: (subscriber form, code, text). The code is the text's
// length unless the link says otherwise; the text stays the link's.
using TRawObserverCallback = void (*)(void* form, int32_t code, const char* text);

struct TObserverStruct {
    TObserverCallback Callback = nullptr;
    void* UserData = nullptr;
    int32_t Mask = 0;
};
using TObserverVector = std::vector<TObserverStruct>;

struct TRawObserverStruct {
    TRawObserverCallback Callback = nullptr;
    void* Form = nullptr;
};
using TRawObserverVector = std::vector<TRawObserverStruct>;

// Packet observers. The list only grows: removal clears an entry in place.
// Notify holds the lock during the callbacks, so an Unsubscribe on another
// thread waits for a running notification to end.
class CObserverManager {
public:
    // Same callback and user data: masks ORed; otherwise a new entry.
    void Subscribe(int32_t mask, TObserverCallback callback, void* userData);
    // Clears the mask bits of every matching entry; an entry left with mask 0
    // is cleared.
    void Unsubscribe(int32_t mask, TObserverCallback callback, void* userData);
    // Calls every set entry whose mask holds the kind's bit, in order.
    void Notify(int32_t kind, CMessagePacketBase* packet);
    // A copy of the list (diagnostics and tests).
    TObserverVector Entries() const;

private:
    mutable std::recursive_mutex m_Lock;
    TObserverVector m_Observers;
};

// Raw-text observers; same list rules.
class CRawObserverManager {
public:
    // Appended unless an entry with both equal exists.
    void Subscribe(TRawObserverCallback callback, void* form);
    void Unsubscribe(TRawObserverCallback callback, void* form);
    void Notify(int32_t code, const char* text);
    TRawObserverVector Entries() const;

private:
    mutable std::recursive_mutex m_Lock;
    TRawObserverVector m_Observers;
};

class CInterfaceBase {
public:
    // Created "suspended": no thread runs until Start. Error.Log is written
    // under dataRoot.
    CInterfaceBase(uint32_t id, const std::string& name, const std::filesystem::path& dataRoot = platform::DataRoot());
    virtual ~CInterfaceBase();
    CInterfaceBase(const CInterfaceBase&) = delete;
    CInterfaceBase& operator=(const CInterfaceBase&) = delete;

    // Signals the link's event (WaitForWake returns).
    virtual void Wake();
    virtual int32_t GetRxCount() { return 0; }
    virtual int32_t GetTxCount() { return 0; }
    // Writes raw bytes to the device; nothing in the base.
    virtual void SendData(const uint8_t* /*data*/, int /*length*/) {}
    // Asks the link to park at the top of its pass and returns once it is
    // parked (at once when the thread is not running or when called from the
    // link's own thread; after 10 s at most, logged, when the link never gets
    // there). Never suspends a thread that may hold a lock.
    virtual void Pause();
    // First call starts the thread; later calls resume a paused link.
    virtual void Start();

    // Sets the terminated flag and wakes a paused or waiting link.
    void Terminate();
    // Joins the thread (returns at once when it never started or from the
    // link's own thread).
    void WaitFor();
    void TerminateAndWait() {
        Terminate();
        WaitFor();
    }

    bool IsInitialised() const { return m_Initialised.load(); }
    bool IsTerminated() const { return m_Terminated.load(); }
    // True once the thread body has returned.
    bool IsFinished() const;
    uint32_t GetId() const { return m_Id; }
    const std::string& GetName() const { return m_Name; }
    // The link's event name: its name followed by its id in decimal.
    const std::string& GetEventName() const { return m_EventName; }
    // Text of the failure that ended the thread body (empty otherwise).
    std::string GetLastErrorText() const;
    std::filesystem::path GetErrorLogPath() const { return m_DataRoot / "Error.Log"; }
    bool ProducesKind(int kind) const;

    // Accepted (and true) when the mask holds a declared kind; the whole
    // mask is stored.
    bool Subscribe(int32_t mask, TObserverCallback callback, void* userData);
    bool Unsubscribe(int32_t mask, TObserverCallback callback, void* userData);
    // Copies of the observer lists (diagnostics and tests).
    TObserverVector GetObservers() const { return m_Observers.Entries(); }
    TRawObserverVector GetRawObservers() const { return m_RawObservers.Entries(); }
    void SubscribeRaw(TRawObserverCallback callback, void* form);
    void UnsubscribeRaw(TRawObserverCallback callback, void* form);

    // Sums bytes[position..] up to the logical index `end` as if every
    // doubled DLE (0x10) were single: the first DLE of each pair (and a lone
    // DLE) is skipped; 8-bit addition with end-around carry. Never reads at or
    // past rawLength. position is left behind the raw bytes consumed.
    static uint8_t Checksum(uint8_t seed, const uint8_t* bytes, int& position, int end, int rawLength);
    static constexpr uint8_t DLE = 0x10;

protected:
    // The thread body: InternalInit, initialised flag, "User Abort" check,
    // InternalExecute; a failure is written to Error.Log.
    virtual void Execute();
    virtual bool InternalExecute() = 0;
    virtual bool InternalInit() = 0;
    // Sets the produced-kind flags; the base declares nothing.
    virtual bool DeclareKinds() { return true; }
    void DeclareKind(int kind);
    void ClearKinds();

    // The link's pause point: parks while a pause is asked for. False when
    // the link is terminated (the loop should end).
    bool ParkIfPaused();
    // Waits up to ms for Wake, Terminate or a pause request. True when woken
    // by Wake (the wake is consumed), false on time-out or terminate/pause.
    bool WaitForWake(int ms);
    // Manual-reset event: cleared only here.
    void ResetWake();

    // Called from Terminate (any thread) so a link can interrupt a blocking
    // read of its own; must not block.
    virtual void OnTerminate() {}
    // Called from Pause (other threads) for the same reason: a link blocked
    // in a long read parks sooner when it interrupts that read.
    virtual void OnPauseRequested() {}

    void NotifyObservers(int32_t kind, CMessagePacketBase* packet) { m_Observers.Notify(kind, packet); }
    void NotifyRaw(int32_t code, const char* text) { m_RawObservers.Notify(code, text); }
    // Raw observers with the text's length as the code.
    void NotifyRaw(const std::string& text) { m_RawObservers.Notify(static_cast<int32_t>(text.size()), text.c_str()); }

    CObserverManager m_Observers;
    CRawObserverManager m_RawObservers;

private:
    void ThreadBody();
    void WriteErrorLog(const std::string& text);

    const uint32_t m_Id;
    const std::string m_Name;
    const std::string m_EventName;
    const std::filesystem::path m_DataRoot;
    std::atomic<bool> m_Initialised{false};
    std::atomic<bool> m_Terminated{false};
    uint8_t m_ProducedKinds[kMessageKindCount] = {};

    mutable std::mutex m_StateLock;
    std::condition_variable m_StateChanged;
    bool m_Started = false;
    bool m_Finished = false;
    bool m_PauseRequested = false;
    bool m_Parked = false;
    bool m_WakeSet = false;
    std::string m_LastErrorText;
    std::thread m_Thread;
    std::thread::id m_ThreadId;
    std::mutex m_JoinLock;
};

// The links' namespace.
namespace Agrivue {
using ::CInterfaceBase;
using ::CObserverManager;
using ::CRawObserverManager;
}  // namespace Agrivue
