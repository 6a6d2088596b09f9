/*
 * Runs the dispatch timer in real time, where handlers tick on a thread of the timer's own while
 * the test and helper threads release, re-arm or take it over. The central rule is that Release
 * returns only after a tick in progress has ended, unless it is called from inside that tick.
 * Promises bring the threads to a known point first; short sleeps then give an unwanted tick or an
 * early return the time to show itself.
 */
#include "API/External/DispatchTimer.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Polls once a millisecond and gives up after the limit. The last look after the loop counts a
// condition that came true during the final sleep.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

// The first tick stays in its handler for 80 ms, and the test calls Release only once that tick
// has reported itself, so the two are meant to overlap.
TEST(DispatchTimerThreads, ReleaseFromAnotherThreadWaitsOutTheRunningTick) {
    CDispatchTimer timer;
    int owner = 0;
    std::atomic<int> ticks{0};
    std::atomic<bool> inTick{false};
    std::promise<void> entered;
    timer.TakeOver(&owner, [&] {
        inTick = true;
        // Only the first tick sets the promise, as setting it a second time would throw.
        if (++ticks == 1) {
            entered.set_value();
            std::this_thread::sleep_for(80ms);
        }
        inTick = false;
    }, 5);
    entered.get_future().wait();
    EXPECT_TRUE(timer.Release(&owner));
    EXPECT_FALSE(inTick.load()) << "Release returned while the tick still ran";
    const int after = ticks.load();
    // Twelve intervals of 5 ms, time enough for a stray tick to be counted.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks.load(), after) << "no tick after the release";
}

// The running tick belongs to a handler that is no longer installed. Release must wait for it all
// the same, since it still uses the owner's data.
TEST(DispatchTimerThreads, ReleaseWaitsOutATickOfAHandlerTheOwnerReplaced) {
    CDispatchTimer timer;
    int owner = 0;
    std::atomic<bool> inOldTick{false};
    std::promise<void> entered;
    std::promise<void> go;
    std::shared_future<void> goFuture = go.get_future().share();
    timer.TakeOver(&owner, [&, goFuture] {
        inOldTick = true;
        entered.set_value();
        goFuture.wait();
        inOldTick = false;
    }, 2);
    entered.get_future().wait();
    // Disabled before the swap, with the old handler still blocked, so that handler runs once and
    // sets its promise once.
    timer.SetEnabled(false);
    timer.SetOnTimer(&owner, [] {});  // the owner swaps its handler mid-tick
    std::atomic<bool> released{false};
    std::thread other([&] {
        timer.Release(&owner);
        released = true;
    });
    // Gives the other thread time to reach Release and block there.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(released.load()) << "Release returned while the owner's tick still ran";
    // Has to come before the join: the other thread waits for the tick, and the tick waits for
    // this.
    go.set_value();
    other.join();
    EXPECT_FALSE(inOldTick.load());
}

// A Release that waited for its own tick would never return, so the result comes through a promise
// with a time limit.
TEST(DispatchTimerThreads, ReleaseFromInsideATickDoesNotDeadlock) {
    CDispatchTimer timer;
    int owner = 0;
    std::atomic<int> ticks{0};
    std::promise<bool> released;
    timer.TakeOver(&owner, [&] {
        if (++ticks == 1) released.set_value(timer.Release(&owner));
    }, 2);
    auto f = released.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(f.get());
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), 1);
}

TEST(DispatchTimerThreads, OneTickAtATimeOnOneThread) {
    CDispatchTimer timer;
    int owner = 0;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> ticks{0};
    std::set<std::thread::id> threads;
    std::mutex m;
    timer.TakeOver(&owner, [&] {
        // The count goes above 1 only if a second handler starts before the first has left.
        if (++running > 1) ++overlaps;
        {
            std::lock_guard<std::mutex> lock(m);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(3ms);  // longer than the interval
        ++ticks;
        --running;
    }, 1);
    // Other threads keep re-arming it meanwhile.
    std::thread a([&] {
        // The interval goes round 1, 2 and 3 ms while the other thread switches the timer off at
        // every fifth step.
        for (int i = 0; i < 50; ++i) {
            timer.SetInterval(1 + i % 3);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread b([&] {
        for (int i = 0; i < 50; ++i) {
            timer.SetEnabled(i % 5 != 0);
            std::this_thread::sleep_for(1ms);
        }
        timer.SetEnabled(true);
    });
    a.join();
    b.join();
    ASSERT_TRUE(WaitUntil([&] { return ticks.load() >= 10; }));
    // Without an owner it releases whoever holds the timer. The handler uses locals that are
    // destroyed before the timer, so it must be stopped here.
    timer.Release();
    EXPECT_EQ(overlaps.load(), 0);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// The flag is set only after Release has returned, so a pod tick that sees it has started too
// late.
TEST(DispatchTimerThreads, AnotherLinkTakesOverAfterRelease) {
    CDispatchTimer timer;
    int pod = 0, vrc = 0;
    std::atomic<int> podTicks{0}, vrcTicks{0};
    std::atomic<bool> released{false};
    std::atomic<bool> podAfterRelease{false};
    timer.TakeOver(&pod, [&] {
        if (released) podAfterRelease = true;
        ++podTicks;
    }, 1);
    ASSERT_TRUE(WaitUntil([&] { return podTicks.load() >= 3; }));
    std::thread link([&] {  // the release comes from a link's own thread
        timer.Release(&pod);
        released = true;
        timer.TakeOver(&vrc, [&] { ++vrcTicks; }, 2);
    });
    link.join();
    ASSERT_TRUE(WaitUntil([&] { return vrcTicks.load() >= 3; }));
    EXPECT_FALSE(podAfterRelease.load());
    EXPECT_FALSE(timer.Release(&pod)) << "the old owner no longer releases the new one";
    EXPECT_TRUE(timer.Release(&vrc));
}

}  // namespace
