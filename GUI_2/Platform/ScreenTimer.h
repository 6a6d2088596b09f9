#pragma once
// The screens' timers, stopwatches and sleeps, all on one platform::Clock.
//
//   TScreenTimer t;                       // on the process's screen clock
//   t.OnTimer = [this] { Tick(); };
//   t.SetInterval(200); t.SetEnabled(true);
//
// Interval 0 means stopped (a 0 ms QTimer would fire on every loop pass);
// setting a different interval, or enabling, starts a fresh interval from now.
// With a real clock a QTimer runs the ticks from the event loop. On a manual
// clock nothing runs by itself: TScreenClock::Advance moves the clock and runs
// every tick that falls due, in deadline order, each at its own deadline.
// Every tick body is caught and reported (AV_REPORT_EXCEPTION()).
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "API/Platform/Clock.h"

class TScreenTimer;

class TScreenClock {
public:
    // The real clock (platform::SystemClock).
    TScreenClock();
    // Manual: timers tick only inside Advance / RunDue.
    explicit TScreenClock(platform::ManualClock& clock);
    ~TScreenClock();
    TScreenClock(const TScreenClock&) = delete;
    TScreenClock& operator=(const TScreenClock&) = delete;

    platform::Clock& Clock() const { return *clock_; }
    bool IsManual() const { return manual_ != nullptr; }
    int64_t NowMs() const { return clock_->NowMs(); }

    // Manual only: moves the clock forward, running the ticks that fall due.
    // Returns the number of ticks run.
    int Advance(std::chrono::milliseconds d);
    int RunDue();
    // Blocks the screen thread: a real sleep, or on a manual clock an advance
    // that runs no tick (timers that fell due tick once at the next Advance).
    void Sleep(int ms);

private:
    friend class TScreenTimer;
    void Register(TScreenTimer* t);
    void Unregister(TScreenTimer* t);
    int RunUntil(platform::TimePoint target);

    platform::Clock* clock_;
    platform::ManualClock* manual_ = nullptr;
    std::vector<TScreenTimer*> timers_;
};

// The process's screen clock: the one installed by SetScreenClock (start-up,
// tests), else a real one made on first use.
TScreenClock& ScreenClock();
void SetScreenClock(TScreenClock* clock);

class TScreenTimer : public QObject {
    Q_OBJECT
public:
    explicit TScreenTimer(QObject* parent = nullptr, TScreenClock* clock = nullptr);
    ~TScreenTimer() override;

    std::function<void()> OnTimer;

    void SetInterval(uint32_t ms);
    uint32_t GetInterval() const { return interval_; }
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return enabled_; }
    // Ticks run so far.
    uint64_t TickCount() const { return ticks_; }
    // Manual mode: when the next tick falls due (meaningless when not armed).
    platform::TimePoint Deadline() const { return deadline_; }
    bool Armed() const { return enabled_ && interval_ > 0; }

private:
    friend class TScreenClock;
    void Rearm();
    void Fire();

    TScreenClock* clock_;
    QTimer qtimer_;
    uint32_t interval_ = 1000;
    bool enabled_ = true;
    platform::TimePoint deadline_{};
    uint64_t ticks_ = 0;
};
