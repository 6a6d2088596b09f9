/*
 * Runs a replaceable handler at a fixed interval, on its own thread or inside Advance when a
 * manual clock is given. The setters change the state under m_Lock and signal m_Changed;
 * ThreadLoop sleeps on that condition and looks at the state afresh after each wake. Both modes go
 * through RunTick, which drops the lock while the handler runs, so a handler may call the setters.
 * The generation number lets Release tell old ticks from those of a later owner.
 */
#include "API/External/DispatchTimer.h"

#include "API/Geometry/LogHub.h"

TTimers* Timers = nullptr;

CDispatchTimer::CDispatchTimer() = default;

CDispatchTimer::CDispatchTimer(platform::ManualClock& clock) : m_Manual(&clock) {}

CDispatchTimer::~CDispatchTimer() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Set under the lock so ThreadLoop cannot test m_Stop, miss the notify and then sleep on.
        m_Stop = true;
        m_Handler = nullptr;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
    else if (m_Thread.joinable()) m_Thread.detach();
}

platform::TimePoint CDispatchTimer::Now() const {
    if (m_Manual) return m_Manual->Now();
    return std::chrono::time_point_cast<platform::Duration>(std::chrono::steady_clock::now());
}

// Needs m_Lock held. The notify makes a sleeping ThreadLoop drop its old deadline and wait for the
// new one.
void CDispatchTimer::Rearm() {
    m_Deadline = Now() + std::chrono::milliseconds(m_Interval);
    m_Changed.notify_all();
}

void CDispatchTimer::EnsureThread() {
    if (m_Manual || m_Thread.joinable() || m_Stop) return;
    m_Thread = std::thread([this] { ThreadLoop(); });
}

void CDispatchTimer::TakeOver(const void* owner, THandler handler, uint32_t intervalMs) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Handler = std::move(handler);
    m_Owner = owner;
    ++m_Generation;
    m_Interval = intervalMs;
    m_Enabled = true;
    Rearm();
    EnsureThread();
}

bool CDispatchTimer::Release(const void* owner) {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (owner && owner != m_Owner) return false;
    // Taken before the bump below. If a tick runs at generation 3 and SetOnTimer has moved on to
    // 4, released is 4 and the tick is waited for; a TakeOver after this release gets 6, and its
    // ticks are not.
    const uint64_t released = m_Generation;
    m_Handler = nullptr;
    m_Owner = nullptr;
    ++m_Generation;
    m_Enabled = false;
    m_Interval = 0;
    m_Changed.notify_all();
    // From inside a tick the running tick is the caller itself.
    if (m_TickRunning && m_TickThread == std::this_thread::get_id()) return true;
    // Any tick that started before the release counts, also one of a handler
    // the owner replaced meanwhile (SetOnTimer): generations only grow.
    m_Changed.wait(lock, [&] { return !(m_TickRunning && m_RunningGeneration <= released); });
    return true;
}

void CDispatchTimer::SetOnTimer(const void* owner, THandler handler) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Handler = std::move(handler);
    m_Owner = owner;
    ++m_Generation;
    if (m_Enabled) Rearm();
    EnsureThread();
}

void CDispatchTimer::SetEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Enabling an enabled timer must not push its deadline back, so an unchanged state returns
    // before Rearm.
    if (enabled == m_Enabled) return;
    m_Enabled = enabled;
    if (enabled) {
        Rearm();
        EnsureThread();
    } else {
        m_Changed.notify_all();
    }
}

bool CDispatchTimer::GetEnabled() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Enabled;
}

void CDispatchTimer::SetInterval(uint32_t intervalMs) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Interval = intervalMs;
    if (m_Enabled) Rearm();
}

uint32_t CDispatchTimer::GetInterval() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Interval;
}

const void* CDispatchTimer::GetOwner() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Owner;
}

bool CDispatchTimer::InTick() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_TickRunning && m_TickThread == std::this_thread::get_id();
}

uint64_t CDispatchTimer::GetTickCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_TickCount;
}

void CDispatchTimer::RunTick(std::unique_lock<std::mutex>& lock) {
    // A copy, because the handler may be replaced or released while it is still running.
    THandler handler = m_Handler;
    m_TickRunning = true;
    m_RunningGeneration = m_Generation;
    m_TickThread = std::this_thread::get_id();
    // Repeat on the deadline grid unless the handler re-arms; never schedule
    // into the past after a late tick.
    const platform::TimePoint now = Now();
    // The next deadline is set before the handler runs, so a re-arm from inside it wins. With
    // interval 100 and deadline 1000, a tick at 1030 is followed by 1100, one at 1250 by 1350.
    m_Deadline += std::chrono::milliseconds(m_Interval);
    if (m_Deadline <= now) m_Deadline = now + std::chrono::milliseconds(m_Interval);
    lock.unlock();
    try {
        if (handler) handler();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    handler = nullptr;  // the handler's captures go outside the lock
    lock.lock();
    m_TickRunning = false;
    m_TickThread = std::thread::id();
    ++m_TickCount;
    m_Changed.notify_all();
}

void CDispatchTimer::ThreadLoop() {
    try {
        std::unique_lock<std::mutex> lock(m_Lock);
        while (!m_Stop) {
            if (!Armed()) {
                m_Changed.wait(lock);
                continue;
            }
            // A copy, since wait_until gives up the lock and m_Deadline may change during the
            // wait.
            const platform::TimePoint deadline = m_Deadline;
            if (Now() < deadline) {
                m_Changed.wait_until(lock, deadline);
                continue;
            }
            RunTick(lock);
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// From clock 0 with interval 100 and deadline 100, Advance(250) runs ticks at 100 and 200, leaves
// the clock at 250 and returns 2. A call from inside a tick returns 0, as it would otherwise wait
// for itself.
int CDispatchTimer::Advance(std::chrono::milliseconds d) {
    if (!m_Manual) return 0;
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_TickRunning && m_TickThread == std::this_thread::get_id()) return 0;
    const platform::TimePoint target = m_Manual->Now() + d;
    int ticks = 0;
    for (;;) {
        m_Changed.wait(lock, [&] { return !m_TickRunning; });
        if (!Armed() || m_Deadline > target) break;
        // An overdue tick runs at the present time; the clock is not set back to its deadline.
        if (m_Deadline > m_Manual->Now()) m_Manual->Set(m_Deadline);
        RunTick(lock);
        ++ticks;
    }
    if (target > m_Manual->Now()) m_Manual->Set(target);
    return ticks;
}

int CDispatchTimer::RunDue() { return Advance(std::chrono::milliseconds(0)); }
