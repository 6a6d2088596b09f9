#pragma once
// Moves a screen clock on while modal pages wait (the load page's timers):
// 50 ms every 5 ms of real time while it lives.
//
//   { jobtest::ClockPump pump(f.ScreenClock); page->exec(); }
#include <QObject>
#include <QTimer>

#include <chrono>

#include "GUI_2/Platform/ScreenTimer.h"

namespace jobtest {

class ClockPump {
public:
    explicit ClockPump(TScreenClock& clock) : clock_(clock) { Next(); }
    ~ClockPump() { delete context_; }
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

private:
    // A fresh single shot each time: a page opened inside a tick runs its
    // own modal loop, in which the shot that opened it cannot fire again.
    void Next() {
        QTimer::singleShot(5, context_, [this] {
            Next();
            clock_.Advance(std::chrono::milliseconds(50));
        });
    }
    TScreenClock& clock_;
    QObject* context_ = new QObject;
};

}  // namespace jobtest
