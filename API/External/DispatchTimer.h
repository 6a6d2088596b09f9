#pragma once
// The transmit clock of the pod and variable-rate links. Any thread may take
// it over, release it, enable it and change its interval; its handler runs on
// one thread, one tick at a time (the clock's own thread, or in manual mode
// the thread that calls Advance).
//
//   CDispatchTimer& t = timers.DispatchTimer;
//   t.TakeOver(this, [this] { OnDispatchTimer(); }, 340);   // handler, interval, enabled
//   // inside the handler: t.SetEnabled(false); ... t.SetInterval(140); t.SetEnabled(true);
//   t.Release(this);            // interval 0, disabled, no handler; waits out a running tick
//   t.SetEnabled(false/true);   // pause / resume
//
// Enabling a disabled timer, or setting the interval of an enabled one, starts
// a fresh interval from now (like a screen timer). Interval 0 means stopped.
// Tests: construct with a platform::ManualClock and call Advance(d), which runs
// every tick that falls due on the calling thread, each at its own deadline.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "API/Platform/Clock.h"

class CDispatchTimer {
public:
    using THandler = std::function<void()>;

    // Real clock: ticks run on the timer's own thread (started on first use).
    CDispatchTimer();
    // Manual clock: no thread; ticks run inside Advance/RunDue.
    explicit CDispatchTimer(platform::ManualClock& clock);
    ~CDispatchTimer();
    CDispatchTimer(const CDispatchTimer&) = delete;
    CDispatchTimer& operator=(const CDispatchTimer&) = delete;

    // Installs the handler of `owner`, sets the interval and enables.
    void TakeOver(const void* owner, THandler handler, uint32_t intervalMs);
    // Interval 0, disabled, no handler - when owner is null or owns the
    // handler now. Returns once no tick of the released handler runs any more;
    // at once when called from inside a tick. True when it released.
    bool Release(const void* owner = nullptr);
    // Handler without changing enabled/interval (owner may be null).
    void SetOnTimer(const void* owner, THandler handler);
    void SetEnabled(bool enabled);
    bool GetEnabled() const;
    void SetInterval(uint32_t intervalMs);
    uint32_t GetInterval() const;
    const void* GetOwner() const;
    // True on the thread that is running a tick right now.
    bool InTick() const;
    // Ticks run so far (diagnostics, tests).
    uint64_t GetTickCount() const;

    // Manual mode only: moves the clock forward by d, running each tick that
    // falls due at its deadline. Returns the number of ticks run.
    int Advance(std::chrono::milliseconds d);
    // Manual mode only: runs the ticks due at the clock's present time.
    int RunDue();

    // Interval of the timer when the module is created.
    static constexpr uint32_t kInitialIntervalMs = 10000;

private:
    bool Armed() const { return m_Enabled && m_Interval > 0 && m_Handler; }
    void Rearm();
    platform::TimePoint Now() const;
    void ThreadLoop();
    void EnsureThread();
    // Runs one tick (lock held on entry and exit; released around the handler).
    void RunTick(std::unique_lock<std::mutex>& lock);

    platform::ManualClock* m_Manual = nullptr;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    THandler m_Handler;
    const void* m_Owner = nullptr;
    bool m_Enabled = false;
    uint32_t m_Interval = kInitialIntervalMs;
    platform::TimePoint m_Deadline{};
    uint64_t m_Generation = 0;  // bumped on every handler change
    bool m_TickRunning = false;
    uint64_t m_RunningGeneration = 0;
    std::thread::id m_TickThread;
    uint64_t m_TickCount = 0;
    bool m_Stop = false;
    std::thread m_Thread;
};

// The timers module: the entry point creates one after the run screen and
// hands DispatchTimer to the controller link of the rig.
class TTimers {
public:
    TTimers() = default;
    explicit TTimers(platform::ManualClock& clock) : DispatchTimer(clock) {}
    CDispatchTimer DispatchTimer;
};

// The program's module; null until main creates it.
extern TTimers* Timers;
