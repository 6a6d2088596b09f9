/*
 * Runs the screens' timers on either a real or a manual clock. Timers register with their clock on
 * construction; on a real one a QTimer calls Fire, on a manual one RunUntil picks the due timers
 * by deadline and calls it. The clock holds plain pointers to its timers and they to it, so it has
 * to outlive them.
 */
#include "GUI_2/Platform/ScreenTimer.h"

#include <QThread>
#include <algorithm>

#include "API/Geometry/LogHub.h"

namespace {
TScreenClock* g_installed = nullptr;
}

TScreenClock& ScreenClock() {
    if (g_installed) return *g_installed;
    static TScreenClock real;
    return real;
}

void SetScreenClock(TScreenClock* clock) { g_installed = clock; }

TScreenClock::TScreenClock() : clock_(&platform::SystemClock()) {}

TScreenClock::TScreenClock(platform::ManualClock& clock) : clock_(&clock), manual_(&clock) {}

TScreenClock::~TScreenClock() {
    if (g_installed == this) g_installed = nullptr;
}

void TScreenClock::Register(TScreenTimer* t) { timers_.push_back(t); }

void TScreenClock::Unregister(TScreenTimer* t) { timers_.erase(std::remove(timers_.begin(), timers_.end(), t), timers_.end()); }

// Timers of 200 and 300 ms armed at 0 and run to 600 tick at 200, 300, 400 and both at 600, five
// in all. On equal deadlines the one registered first goes first.
int TScreenClock::RunUntil(platform::TimePoint target) {
    int ran = 0;
    for (;;) {
        // Searched afresh each round, because a tick may have added or removed timers.
        TScreenTimer* next = nullptr;
        for (TScreenTimer* t : timers_)
            if (t->Armed() && t->deadline_ <= target && (!next || t->deadline_ < next->deadline_)) next = t;
        if (!next) break;
        // A deadline already passed, as after Sleep, ticks at the present time; the clock is not
        // set back.
        if (next->deadline_ > manual_->Now()) manual_->Set(next->deadline_);
        // Moved on before the tick, so a deadline set by the tick itself through Rearm is kept.
        // Armed guarantees an interval above 0, without which this loop would not end.
        next->deadline_ += std::chrono::milliseconds(next->interval_);
        next->Fire();  // may delete or change any timer
        ++ran;
    }
    if (target > manual_->Now()) manual_->Set(target);
    return ran;
}

int TScreenClock::Advance(std::chrono::milliseconds d) {
    if (!manual_) return 0;
    return RunUntil(manual_->Now() + d);
}

int TScreenClock::RunDue() {
    if (!manual_) return 0;
    return RunUntil(manual_->Now());
}

void TScreenClock::Sleep(int ms) {
    if (ms <= 0) return;
    if (!manual_) {
        QThread::msleep(ms);
        return;
    }
    const platform::TimePoint target = manual_->Now() + std::chrono::milliseconds(ms);
    // Timers that fell due meanwhile tick once, not once per missed interval.
    for (TScreenTimer* t : timers_)
        if (t->Armed() && t->deadline_ < target) {
            // Skips to the last deadline not after the target: with 200 ms due at 200 and a sleep
            // from 0 to 700, it moves to 400, then 600, and stops as 800 is too late. The next
            // Advance ticks once for 600, then goes on at 800.
            const auto step = std::chrono::milliseconds(t->interval_);
            while (t->deadline_ + step <= target) t->deadline_ += step;
        }
    manual_->Set(target);
}

// ---------------------------------------------------------------------------

TScreenTimer::TScreenTimer(QObject* parent, TScreenClock* clock)
    : QObject(parent), clock_(clock ? clock : &ScreenClock()) {
    qtimer_.setTimerType(Qt::PreciseTimer);
    connect(&qtimer_, &QTimer::timeout, this, [this] { Fire(); });
    clock_->Register(this);
    // Enabled with 1000 ms by default, so a new timer is already running.
    Rearm();
}

TScreenTimer::~TScreenTimer() { clock_->Unregister(this); }

void TScreenTimer::SetInterval(uint32_t ms) {
    // The same value leaves the running interval alone instead of restarting it.
    if (ms == interval_) return;
    interval_ = ms;
    Rearm();
}

void TScreenTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Rearm();
}

void TScreenTimer::Rearm() {
    deadline_ = clock_->Clock().Now() + std::chrono::milliseconds(interval_);
    if (clock_->IsManual()) {
        qtimer_.stop();
        return;
    }
    if (Armed())
        qtimer_.start(int(interval_));
    else
        qtimer_.stop();
}

void TScreenTimer::Fire() {
    // Counted before the body runs, so a tick that throws or has no OnTimer counts too.
    ++ticks_;
    try {
        if (OnTimer) OnTimer();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
