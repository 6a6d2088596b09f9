/*
 * Drives the dispatch timer on a manual clock, so the tests state exact tick times without waiting
 * for them. Advance moves the clock on, runs the handler at each due time passed on the way and
 * returns how many ticks ran. The handlers note the clock's time in a list, which is then compared
 * with the expected times. A handler is installed with TakeOver under an owner's address, and
 * Release with that address, or with none, gives the timer up.
 */
#include "API/External/DispatchTimer.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "tests/Support/TempDir.h"

using namespace std::chrono_literals;

namespace {

// The timers run on the fixture's clock and t0 is read from it, so clock has to stay declared
// first.
class ManualTimer : public ::testing::Test {
protected:
    // Ms since the start of the test, on the manual clock.
    int64_t At() const { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - t0).count(); }
    // Called inside a tick it notes the time the tick was due, not the end of the Advance: 250,
    // not 1000.
    void Record() { ticks.push_back(At()); }

    platform::ManualClock clock;
    platform::TimePoint t0 = clock.Now();
    TTimers timers{clock};
    CDispatchTimer& timer = timers.DispatchTimer;
    std::vector<int64_t> ticks;
    // Only its address matters, as the owner's identity.
    int owner = 0;
};

TEST_F(ManualTimer, CreatedDisabledWithoutHandler) {
    EXPECT_FALSE(timer.GetEnabled());
    EXPECT_EQ(timer.GetInterval(), CDispatchTimer::kInitialIntervalMs);
    timer.SetEnabled(true);
    EXPECT_EQ(timer.Advance(60s), 0) << "no handler: nothing ticks";
}

// A tick due exactly at the end of the span still runs: 1000 / 250 = 4 ticks.
TEST_F(ManualTimer, RepeatsAtItsInterval) {
    timer.TakeOver(&owner, [&] { Record(); }, 250);
    EXPECT_TRUE(timer.GetEnabled());
    EXPECT_EQ(timer.GetOwner(), &owner);
    EXPECT_EQ(timer.Advance(1000ms), 4);
    EXPECT_EQ(ticks, (std::vector<int64_t>{250, 500, 750, 1000}));
    EXPECT_EQ(At(), 1000);
}

// From 340 the handler picks 140, 340, 140 in turn: 340, 480, 820, 960. The next would be due at
// 1300, past the 1000 ms advanced.
TEST_F(ManualTimer, PodStyleHandlerPacesItsOwnTicks) {
    // Disable on entry, alternate 140 and 340 ms, enable again.
    bool poll = true;
    timer.TakeOver(&owner, [&] {
        timer.SetEnabled(false);
        Record();
        timer.SetInterval(poll ? 140 : 340);
        poll = !poll;
        timer.SetEnabled(true);
    }, 340);
    EXPECT_EQ(timer.Advance(1000ms), 4);
    EXPECT_EQ(ticks, (std::vector<int64_t>{340, 480, 820, 960}));
    EXPECT_EQ(timer.GetTickCount(), 4u);
}

TEST_F(ManualTimer, EnableIntervalAndStopRules) {
    timer.TakeOver(&owner, [&] { Record(); }, 100);
    timer.Advance(50ms);
    timer.SetInterval(100);  // re-interval restarts from now
    timer.Advance(120ms);
    // The interval was set again at 50, so the tick falls at 50 + 100 = 150 and not at 100; the
    // clock now stands at 170.
    EXPECT_EQ(ticks, (std::vector<int64_t>{150}));

    timer.SetEnabled(false);  // pause
    timer.Advance(500ms);
    EXPECT_EQ(ticks.size(), 1u);
    timer.SetEnabled(true);  // resume: a fresh interval from now (670)
    timer.Advance(100ms);
    EXPECT_EQ(ticks.back(), 770);

    timer.SetInterval(0);  // interval 0 means stopped
    EXPECT_EQ(timer.Advance(10s), 0);
    // A new interval is enough to start it again, with no SetEnabled call: two ticks of 30 ms fit
    // in 60 ms.
    timer.SetInterval(30);
    EXPECT_EQ(timer.Advance(60ms), 2);
}

TEST_F(ManualTimer, ReleaseRulesAndReleaseInsideATick) {
    timer.TakeOver(&owner, [&] {
        Record();
        if (ticks.size() == 2) {
            EXPECT_TRUE(timer.Release(&owner));  // returns at once from inside
        }
    }, 100);
    int stranger = 0;
    EXPECT_FALSE(timer.Release(&stranger)) << "only the owner (or anyone, with null) releases";
    // The ticks at 100 and 200 run; the second one releases the timer, so the rest of the second
    // passes without any.
    EXPECT_EQ(timer.Advance(1s), 2);
    EXPECT_FALSE(timer.GetEnabled());
    EXPECT_EQ(timer.GetInterval(), 0u);
    EXPECT_EQ(timer.GetOwner(), nullptr);

    // The next link takes it over.
    int next = 0;
    timer.TakeOver(&next, [&] { ticks.push_back(-1); }, 480);
    EXPECT_EQ(timer.Advance(1s), 2);
    EXPECT_TRUE(timer.Release());
}

TEST_F(ManualTimer, AFailingHandlerIsReportedAndTheClockGoesOn) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    timer.TakeOver(&owner, [&] {
        Record();
        throw std::runtime_error("frame build failed");
    }, 20);
    // A tick whose handler throws still counts and the next one still comes: 100 / 20 = 5.
    EXPECT_EQ(timer.Advance(100ms), 5);
    EXPECT_NE(LastErrorText().find("frame build failed"), std::string::npos);
}

}  // namespace
