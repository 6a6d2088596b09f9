// Screen timers on a manual clock; the real-clock path through the event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <stdexcept>

#include "API/Geometry/LogHub.h"
#include "GUI_2/Platform/ScreenTimer.h"

using namespace std::chrono_literals;

namespace {
// The clock is declared first because the screen is built on it: members are constructed in this
// order and destroyed in reverse. Each test gets a fresh pair, and time moves only when the test
// moves it.
struct ManualScreen : testing::Test {
    platform::ManualClock clock;
    TScreenClock screen{clock};
};
}  // namespace

TEST_F(ManualScreen, IntervalDecidesHowOftenItFires) {
    // (interval, enabled, ticks in one second)
    struct Case {
        uint32_t interval;
        bool enabled;
        int ticks;
    };
    // A deadline that falls exactly on the end of the advance still fires: 200 ticks at 200, 400,
    // 600, 800 and 1000. 300 stops after 900, and 0 never fires although enabled.
    for (const Case k : {Case{200, true, 5}, Case{0, true, 0}, Case{300, true, 3}, Case{200, false, 0}, Case{1000, true, 1}}) {
        // Created inside the loop so that it is gone before the next case advances the shared
        // clock.
        TScreenTimer t(nullptr, &screen);
        int n = 0;
        t.OnTimer = [&] { ++n; };
        t.SetInterval(k.interval);
        t.SetEnabled(k.enabled);
        screen.Advance(1000ms);
        EXPECT_EQ(n, k.ticks) << "interval " << k.interval << (k.enabled ? "" : " disabled");
    }
}

TEST_F(ManualScreen, TicksRunAtTheirOwnDeadlinesInOrder) {
    TScreenTimer fast(nullptr, &screen), slow(nullptr, &screen);
    std::vector<std::pair<char, int64_t>> log;
    const int64_t t0 = clock.NowMs();
    fast.OnTimer = [&] { log.push_back({'f', clock.NowMs() - t0}); };
    slow.OnTimer = [&] { log.push_back({'s', clock.NowMs() - t0}); };
    fast.SetInterval(200);
    slow.SetInterval(500);
    // Advance stops the clock at each deadline on the way, so a handler reads its own due time,
    // not the end of the step. At 1000 both are due and the fast one runs first.
    screen.Advance(1000ms);
    const std::vector<std::pair<char, int64_t>> expected = {{'f', 200}, {'f', 400}, {'s', 500},  {'f', 600},
                                                            {'f', 800}, {'f', 1000}, {'s', 1000}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(clock.NowMs() - t0, 1000);
}

TEST_F(ManualScreen, ANewIntervalOrEnablingRestartsFromNow) {
    TScreenTimer t(nullptr, &screen);
    int n = 0;
    t.OnTimer = [&] { ++n; };
    t.SetInterval(200);
    screen.Advance(150ms);
    t.SetInterval(300);  // restarts: next at 450
    // The time is now 400, past the old deadline of 200, which the new interval dropped.
    screen.Advance(250ms);
    EXPECT_EQ(n, 0);
    screen.Advance(50ms);
    EXPECT_EQ(n, 1);
    t.SetInterval(300);  // the same interval changes nothing
    screen.Advance(300ms);
    EXPECT_EQ(n, 2);
    t.SetEnabled(false);
    screen.Advance(1000ms);
    EXPECT_EQ(n, 2);
    // Time spent disabled earns no credit: a full 300 ms must pass from here, hence nothing at 299
    // and a tick at 300.
    t.SetEnabled(true);
    screen.Advance(299ms);
    EXPECT_EQ(n, 2);
    screen.Advance(1ms);
    EXPECT_EQ(n, 3);
}

TEST_F(ManualScreen, AHandlerMayStopOrDeleteTimersAndExceptionsAreReported) {
    auto* other = new TScreenTimer(nullptr, &screen);
    int otherTicks = 0;
    other->OnTimer = [&] { ++otherTicks; };
    other->SetInterval(100);
    TScreenTimer killer(nullptr, &screen);
    killer.SetInterval(150);
    killer.OnTimer = [&] {
        delete other;
        // The handler runs again at 300, 450, 600, 750 and 900; with the pointer cleared, those
        // later deletes do nothing. The deleted timer had ticked once, at 100, and its deadline at
        // 200 must vanish with it.
        other = nullptr;
        throw std::runtime_error("tick failed");
    };
    screen.Advance(1000ms);
    EXPECT_EQ(otherTicks, 1);
    EXPECT_EQ(killer.TickCount(), 6u) << "an exception does not stop the timer";
    EXPECT_NE(LastErrorText().find("tick failed"), std::string::npos);
}

TEST_F(ManualScreen, SleepMovesTheClockAndTicksOnceAfterwards) {
    TScreenTimer t(nullptr, &screen);
    int n = 0;
    t.OnTimer = [&] { ++n; };
    t.SetInterval(200);
    const int64_t t0 = clock.NowMs();
    // Five deadlines pass during the sleep, at 200 to 1000, yet RunDue delivers a single tick,
    // whereas Advance would have run all five.
    screen.Sleep(1000);
    EXPECT_EQ(clock.NowMs() - t0, 1000);
    EXPECT_EQ(n, 0) << "nothing runs during a sleep";
    screen.RunDue();
    EXPECT_EQ(n, 1) << "missed ticks come once";
}

TEST(RealScreenTimer, FiresFromTheEventLoop) {
    TScreenClock real;
    TScreenTimer t(nullptr, &real);
    QEventLoop loop;
    int n = 0;
    t.OnTimer = [&] {
        if (++n == 2) loop.quit();
    };
    t.SetInterval(5);
    // Blocks until the second tick quits the loop, so the ticks can only come from real events.
    loop.exec();
    EXPECT_EQ(n, 2);
    // An interval of 0 also disarms a timer that is already running.
    t.SetInterval(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.Armed());
}
