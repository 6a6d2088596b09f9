// SIGTERM, SIGINT and SIGHUP reach the screen thread through the route,
// whichever thread the kernel delivers them to.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "GUI_2/Platform/SignalRoute.h"

namespace {
// Runs the screen thread's loop until the condition holds (the bound only
// guards against a hang).
template <class F>
bool ProcessUntil(F cond) {
    QDeadlineTimer deadline(10000);
    while (!cond() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return cond();
}

sighandler_t CurrentHandler(int sig) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}
}  // namespace

TEST(SignalRoute, SignalsArriveOnTheScreenThreadAndHandlersAreRestored) {
    const auto screenThread = std::this_thread::get_id();
    {
        TSignalRoute route;
        ASSERT_TRUE(route.Installed());
        std::vector<int> got;
        bool offThread = false;
        route.OnSignal = [&](int sig) {
            got.push_back(sig);
            offThread |= std::this_thread::get_id() != screenThread;
        };
        // Nothing runs inside the handler: the call waits for the loop.
        raise(SIGTERM);
        raise(SIGHUP);
        EXPECT_TRUE(got.empty());
        std::thread([] { kill(getpid(), SIGINT); }).join();
        ASSERT_TRUE(ProcessUntil([&] { return got.size() >= 3; }));
        EXPECT_EQ(got[0], SIGTERM);
        EXPECT_EQ(got[1], SIGHUP);
        EXPECT_EQ(got[2], SIGINT);
        EXPECT_FALSE(offThread);

        // A second route while one exists takes nothing over.
        TSignalRoute second;
        EXPECT_FALSE(second.Installed());
    }
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) EXPECT_EQ(CurrentHandler(sig), SIG_DFL) << sig;
    // And a new route can be made afterwards.
    TSignalRoute again({SIGHUP});
    EXPECT_TRUE(again.Installed());
    int hups = 0;
    again.OnSignal = [&](int) { ++hups; };
    raise(SIGHUP);
    EXPECT_TRUE(ProcessUntil([&] { return hups == 1; }));
}

// The screen thread held in a wait (no loop runs) asks Arrived() from
// another thread as the close's wait does: signals are counted as they
// come, and each still reaches OnSignal once, in order, when the loop runs.
TEST(SignalRoute, ArrivedCountsSignalsWhileTheLoopIsHeldAndEachIsDeliveredOnce) {
    TSignalRoute route;
    ASSERT_TRUE(route.Installed());
    std::vector<int> got;
    route.OnSignal = [&](int sig) { got.push_back(sig); };
    EXPECT_EQ(route.Arrived(), 0);
    raise(SIGINT);
    int seen = 0;
    std::thread asker([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((seen = route.Arrived()) < 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    asker.join();
    EXPECT_EQ(seen, 1);
    raise(SIGTERM);
    EXPECT_EQ(route.Arrived(), 2);
    EXPECT_TRUE(got.empty()) << "nothing runs before the loop";
    ASSERT_TRUE(ProcessUntil([&] { return got.size() >= 2; }));
    // Anything more the loop had would come now.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(got, (std::vector<int>{SIGINT, SIGTERM}));
    EXPECT_EQ(route.Arrived(), 2);
}
